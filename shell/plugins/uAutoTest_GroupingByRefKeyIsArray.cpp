/*
 * Checks grouping by a reference key held in an array, on classes A, B, C and D declared for the
 * test. Run hands RunFrame four steps: declare the classes and the grouping, create the objects,
 * check the groups, delete everything. The steps share state through the frame's TAutoTestState
 * and through Run's locals, captured by reference, so the relation ids set while declaring must be
 * there before objects are filled or checked.
 */
#include "shell/plugins/uAutoTest_GroupingByRefKeyIsArray.h"

#include <memory>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

constinit TUnitLog gLog("uAutoTest_GroupingByRefKeyIsArray");

constexpr int32_t kObjectsA = 10;
constexpr int32_t kObjectsD = 10;
constexpr int32_t kObjectsC = 110;
constexpr int32_t kKeys = 5;

}  // namespace

std::string TOMAutoTestGroupingByRefKeyIsArray::GetCaption() {
  return "Группировка по ссылке (ключ - массив)"_cp;
}

bool TOMAutoTestGroupingByRefKeyIsArray::Run(TObject*) {
  int32_t toA = 0, toB = 0, keyOfC = 0, keyOfB = 0;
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
        // The array to B is as long as the key array to D, because the check pairs them by index:
        // element e of one is the group made for element e of the other.
        toB = Relate(c, b, kKeys, rkEnumeration);
        Relate(b, a, 1, rkSingle);
        s.OwnerGroupsIda = InverseIda(b, a);
        toA = Relate(c, a, 1, rkSingle);
        keyOfB = Relate(b, d, 1, rkSingle);
        keyOfC = Relate(c, d, kKeys, rkEnumeration);
        s.GroupElementsIda = InverseIda(c, b);
        TGroupingSpec spec;
        spec.TargetIda = toB;
        spec.OwnerIda = toA;
        spec.ListArray = true;
        spec.SortingIda = SortOwnerGroups(s, keyOfB, 0, 0);
        spec.KeyIda = keyOfC;
        spec.KeyArray = true;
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
          // AutoTestRandom stays below its argument, so owners come from indices 0 to 8 and the
          // tenth A never gets an element. Keys below are drawn from all ten D, and one C may draw
          // the same D twice.
          AutoTestSetRef(ido, toA, 0, objectsA[static_cast<std::size_t>(AutoTestRandom(kObjectsA - 1))]);
          for (int32_t e = 1; e <= kKeys; ++e)
            AutoTestSetRef(ido, keyOfC, e, objectsD[static_cast<std::size_t>(AutoTestRandom(kObjectsD))]);
        }
      },
      [&](const TAutoTestState& s) {
        // Memberships are counted per array element, not per distinct group: 110 objects with 5
        // keys each give 550, repeated keys included.
        groups = CheckGroups(
            s, kObjectsC * kKeys,
            [&](uint32_t element, uint32_t group, const TAtomValue*) {
              // The key of the membership: the D of the element of the C's array that
              // names this group. Two elements of one D name one group, with one key.
              for (int32_t e = 1; e <= kKeys; ++e) {
                const std::unique_ptr<TAtomValue> link = AutoTestAtom(element, toB, e);
                const auto* address = dynamic_cast<const TAtomDataAddr*>(link.get());
                if (address != nullptr && !address->IsNull() && address->GetIdo() == group)
                  return AutoTestAtom(element, keyOfC, e);
              }
              // Reached when no element of the C names the group; the null result stands for "no
              // key found".
              return std::unique_ptr<TAtomValue>();
            },
            [&](uint32_t group) { return AutoTestAtom(group, keyOfB, 0); });
      },
      [&](const TAutoTestState& s) {
        // Referrers go before what they refer to: C points to B, A and D, and B points to A and D.
        AutoTestDelete(s.Elements);
        AutoTestDelete(groups);
        AutoTestDelete(objectsA);
        AutoTestDelete(objectsD);
      });
}

void RegisterAutoTestGroupingByRefKeyIsArray() {
  gLog.Open();
  // The list keeps a factory rather than an instance, so a test object is made only when the
  // factory is called.
  AutoTestList().push_back({"TOMAutoTestGroupingByRefKeyIsArray", [] {
                              return std::unique_ptr<TOMAutoTestCustom>(
                                  std::make_unique<TOMAutoTestGroupingByRefKeyIsArray>());
                            }});
}

void UnregisterAutoTestGroupingByRefKeyIsArray() { gLog.Close(); }

}  // namespace zn
