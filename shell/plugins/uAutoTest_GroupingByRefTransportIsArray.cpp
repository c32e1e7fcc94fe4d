/*
 * Checks grouping when the reference from an element to its owner is an array, so that one C
 * belongs to groups of several A. Run passes RunFrame the declaring, filling, checking and
 * deleting steps. Relation ids and object lists live in Run's locals, which the steps capture by
 * reference; the later steps depend on what the earlier ones stored there.
 */
#include "shell/plugins/uAutoTest_GroupingByRefTransportIsArray.h"

#include <memory>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

namespace {

constinit TUnitLog gLog("uAutoTest_GroupingByRefTransportIsArray");

constexpr int32_t kObjectsA = 10;
constexpr int32_t kObjectsD = 10;
constexpr int32_t kObjectsC = 110;
constexpr int32_t kOwners = 5;

}  // namespace

std::string TOMAutoTestGroupingByRefTransportIsArray::GetCaption() {
  return "Группировка по ссылке (транспорт - массив)"_cp;
}

bool TOMAutoTestGroupingByRefTransportIsArray::Run(TObject*) {
  int32_t toA = 0, keyOfC = 0, keyOfB = 0;
  std::vector<uint32_t> objectsA, objectsD, groups;
  return RunFrame(
      [&](TAutoTestState& s) {
        TType* a = NewClass("A");
        TType* b = NewClass("B");
        TType* c = NewClass("C");
        TType* d = NewClass("D");
        s.A = a->IDT;
        s.B = b->IDT;
        s.C = c->IDT;
        s.D = d->IDT;
        // One slot for each owner element: five references to A need room for five groups. The id
        // stays local to this step, since the check never has to look up which slot names a group.
        const int32_t toB = Relate(c, b, kOwners, rkEnumeration);
        Relate(b, a, 1, rkSingle);
        s.OwnerGroupsIda = InverseIda(b, a);
        toA = Relate(c, a, kOwners, rkEnumeration);
        keyOfB = Relate(b, d, 1, rkSingle);
        keyOfC = Relate(c, d, 1, rkSingle);
        s.GroupElementsIda = InverseIda(c, b);
        TGroupingSpec spec;
        spec.TargetIda = toB;
        spec.OwnerIda = toA;
        spec.OwnerArray = true;
        // Groups are matched on the B's reference to D, the counterpart of the C's own reference
        // given in KeyIda.
        spec.SortingIda = SortOwnerGroups(s, keyOfB, 0, 0);
        spec.KeyIda = keyOfC;
        spec.MustDel = true;
        BuildGrouping(s, spec);
      },
      [&](TAutoTestState& s) {
        for (int32_t i = 0; i < kObjectsA; ++i) objectsA.push_back(AutoTestNewObject(s.A));
        for (int32_t i = 0; i < kObjectsD; ++i) objectsD.push_back(AutoTestNewObject(s.D));
        s.Owners = objectsA;
        for (int32_t i = 0; i < kObjectsC; ++i) {
          const uint32_t ido = AutoTestNewObject(s.C);
          s.Elements.push_back(ido);
          // Array elements are numbered from 1, while the single reference to D is written at
          // element 0. The same A may be drawn for two elements, and the last A is never drawn.
          for (int32_t e = 1; e <= kOwners; ++e)
            AutoTestSetRef(ido, toA, e, objectsA[static_cast<std::size_t>(AutoTestRandom(kObjectsA - 1))]);
          AutoTestSetRef(ido, keyOfC, 0, objectsD[static_cast<std::size_t>(AutoTestRandom(kObjectsD))]);
        }
      },
      [&](const TAutoTestState& s) {
        // With 110 objects and 5 owner elements each, 550 memberships are expected. The key
        // callback ignores the group because a C has a single D, which is the key in every group
        // it joins.
        groups = CheckGroups(
            s, kObjectsC * kOwners,
            [&](uint32_t element, uint32_t, const TAtomValue*) { return AutoTestAtom(element, keyOfC, 0); },
            [&](uint32_t group) { return AutoTestAtom(group, keyOfB, 0); });
      },
      [&](const TAutoTestState& s) {
        // The C objects refer to the groups and the groups to A and D, hence deletion in this
        // order.
        AutoTestDelete(s.Elements);
        AutoTestDelete(groups);
        AutoTestDelete(objectsA);
        AutoTestDelete(objectsD);
      });
}

void RegisterAutoTestGroupingByRefTransportIsArray() {
  gLog.Open();
  AutoTestList().push_back({"TOMAutoTestGroupingByRefTransportIsArray", [] {
                              return std::unique_ptr<TOMAutoTestCustom>(
                                  std::make_unique<TOMAutoTestGroupingByRefTransportIsArray>());
                            }});
}

void UnregisterAutoTestGroupingByRefTransportIsArray() { gLog.Close(); }

}  // namespace zn
