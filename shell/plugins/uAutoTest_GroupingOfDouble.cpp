/*
 * Checks grouping where one two-element reference carries both the owner and the key. Run gives
 * RunFrame its declaring, filling, checking and deleting steps, which share the relation ids and
 * object lists through captured locals. No fourth class is needed, as objects of A serve both as
 * owners and as keys.
 */
#include "shell/plugins/uAutoTest_GroupingOfDouble.h"

#include <memory>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

namespace {

constinit TUnitLog gLog("uAutoTest_GroupingOfDouble");

constexpr int32_t kObjectsA = 5;
// Four possible owners and five possible keys make at most 20 different pairs, so 910 elements put
// about 45 on average into each.
constexpr int32_t kObjectsC = 910;
// The two elements of a transfer reference: the owner and the key.
constexpr int32_t kOwnerElement = 1;
constexpr int32_t kKeyElement = 2;

}  // namespace

std::string TOMAutoTestGroupingOfDouble::GetCaption() { return "Группировка двойной"_cp; }

bool TOMAutoTestGroupingOfDouble::Run(TObject*) {
  int32_t toA = 0, groupToA = 0;
  std::vector<uint32_t> objectsA, groups;
  return RunFrame(
      [&](TAutoTestState& s) {
        TType* a = NewClass("A");
        TType* b = NewClass("B");
        TType* c = NewClass("C");
        s.A = a->IDT;
        s.B = b->IDT;
        s.C = c->IDT;
        const int32_t toB = Relate(c, b, 1, rkSingle);
        // The group's reference to A has the same layout as the C's, owner in element 1 and key in
        // element 2, so the same element constants apply to both.
        groupToA = Relate(b, a, 2, rkTransfer);
        s.OwnerGroupsIda = InverseIda(b, a);
        toA = Relate(c, a, 2, rkTransfer);
        s.GroupElementsIda = InverseIda(c, b);
        TGroupingSpec spec;
        spec.TargetIda = toB;
        spec.OwnerIda = toA;
        spec.OwnerElement = kOwnerElement;
        // The argument order is key element first, then owner element; swapping them would match
        // groups by owner instead of by key.
        spec.SortingIda = SortOwnerGroups(s, groupToA, kKeyElement, kOwnerElement);
        // The key and owner ids are the same relation here; only KeyElement and OwnerElement tell
        // the two roles apart.
        spec.KeyIda = toA;
        spec.KeyElement = kKeyElement;
        spec.MustDel = true;
        BuildGrouping(s, spec);
      },
      [&](TAutoTestState& s) {
        for (int32_t i = 0; i < kObjectsA; ++i) objectsA.push_back(AutoTestNewObject(s.A));
        s.Owners = objectsA;
        for (int32_t i = 0; i < kObjectsC; ++i) {
          const uint32_t ido = AutoTestNewObject(s.C);
          s.Elements.push_back(ido);
          // The fifth A owns no elements; any A may be a key.
          AutoTestSetRef(ido, toA, kOwnerElement,
                         objectsA[static_cast<std::size_t>(AutoTestRandom(kObjectsA - 1))]);
          AutoTestSetRef(ido, toA, kKeyElement, objectsA[static_cast<std::size_t>(AutoTestRandom(kObjectsA))]);
        }
      },
      [&](const TAutoTestState& s) {
        // Each C has one owner and one key, so it counts once: 910 memberships in all.
        groups = CheckGroups(
            s, kObjectsC,
            [&](uint32_t element, uint32_t, const TAtomValue*) {
              return AutoTestAtom(element, toA, kKeyElement);
            },
            [&](uint32_t group) { return AutoTestAtom(group, groupToA, kKeyElement); });
      },
      [&](const TAutoTestState& s) {
        // Elements, then groups, then the A objects that both refer to.
        AutoTestDelete(s.Elements);
        AutoTestDelete(groups);
        AutoTestDelete(objectsA);
      });
}

void RegisterAutoTestGroupingOfDouble() {
  gLog.Open();
  AutoTestList().push_back({"TOMAutoTestGroupingOfDouble", [] {
                              return std::unique_ptr<TOMAutoTestCustom>(
                                  std::make_unique<TOMAutoTestGroupingOfDouble>());
                            }});
}

void UnregisterAutoTestGroupingOfDouble() { gLog.Close(); }

}  // namespace zn
