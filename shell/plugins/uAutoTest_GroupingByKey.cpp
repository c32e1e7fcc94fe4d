/*
 * Tests grouping by a date key: C objects with random days of June 2007 must land in B groups that
 * match their day under their owner A. Run hands RunFrame its steps as lambdas, which share the
 * key and owner IDAs and the A objects through captured locals. The model step sets the IDAs that
 * the data and check steps then use.
 */
#include "shell/plugins/uAutoTest_GroupingByKey.h"

#include <memory>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/ValueExactness.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

namespace {

constinit TUnitLog gLog("uAutoTest_GroupingByKey");

constexpr int32_t kObjectsA = 10;
// Nine owners and 29 days give 261 pairs, fewer than 270, so at least one group must take several
// elements.
constexpr int32_t kObjectsC = 270;

}  // namespace

std::string TOMAutoTestGroupingByKey::GetCaption() { return "Группировка по ключу"_cp; }

bool TOMAutoTestGroupingByKey::Run(TObject*) {
  int32_t keyOfC = 0, keyOfB = 0, toA = 0;
  std::vector<uint32_t> objectsA;
  return RunFrame(
      [&](TAutoTestState& s) {
        TType* a = NewClass("A");
        TType* b = NewClass("B");
        TType* c = NewClass("C");
        s.A = a->IDT;
        s.B = b->IDT;
        s.C = c->IDT;
        TTypes& types = MetaConstructor()->GetTypes();
        // The keys are days: a date kept to the century would put every day of 2007
        // into one group.
        keyOfC = MetaConstructor()->NewAttrSimple(c->IDT, "Key", types.DateType(), sf_std, etnDay)->IDA;
        keyOfB = MetaConstructor()->NewAttrSimple(b->IDT, "Key", types.DateType(), sf_std, etnDay)->IDA;
        const int32_t toB = Relate(c, b, 1, rkSingle);
        Relate(b, a, 1, rkSingle);
        s.OwnerGroupsIda = InverseIda(b, a);
        // A's list of its groups is an entity of the connection map (its entity flag 1).
        MetaConstructor()->SetAttrEntityFlag(a->IDT, s.OwnerGroupsIda);
        toA = Relate(c, a, 1, rkSingle);
        s.GroupElementsIda = InverseIda(c, b);
        TGroupingSpec spec;
        spec.TargetIda = toB;
        spec.OwnerIda = toA;
        // Needs keyOfB and s.OwnerGroupsIda from above. Groups are sorted by B's key, while the
        // grouping looks them up by C's.
        spec.SortingIda = SortOwnerGroups(s, keyOfB, 0, 0);
        spec.KeyIda = keyOfC;
        BuildGrouping(s, spec);
      },
      [&](TAutoTestState& s) {
        for (int32_t i = 0; i < kObjectsA; ++i) objectsA.push_back(AutoTestNewObject(s.A));
        s.Owners = objectsA;
        for (int32_t i = 0; i < kObjectsC; ++i) {
          const uint32_t ido = AutoTestNewObject(s.C);
          s.Elements.push_back(ido);
          // The date goes to the current object, hence the selection first. The day is 1 to 29,
          // valid in June.
          AutoTestRequire(SetCurrentObject(ido) &&
                              SetDateFromParts(2007, 6, 1 + AutoTestRandom(29), {keyOfC}, {0}),
                          "Key");
          // The tenth A gets no elements.
          AutoTestSetRef(ido, toA, 0, objectsA[static_cast<std::size_t>(AutoTestRandom(kObjectsA - 1))]);
        }
      },
      [&](const TAutoTestState& s) {
        // Each C has a single reference to B, so the memberships must equal the number of C
        // objects.
        CheckGroups(
            s, kObjectsC,
            [&](uint32_t element, uint32_t, const TAtomValue*) { return AutoTestAtom(element, keyOfC, 0); },
            [&](uint32_t group) { return AutoTestAtom(group, keyOfB, 0); });
      },
      [&](const TAutoTestState& s) {
        // The C objects go before the A objects they refer to.
        AutoTestDelete(s.Elements);
        AutoTestDelete(objectsA);
      });
}

void RegisterAutoTestGroupingByKey() {
  gLog.Open();
  // The lambda captures nothing, so it converts to the plain function pointer the list stores.
  // RegisterAutoTestList must have run before, as it clears the list.
  AutoTestList().push_back({"TOMAutoTestGroupingByKey", [] {
                              return std::unique_ptr<TOMAutoTestCustom>(
                                  std::make_unique<TOMAutoTestGroupingByKey>());
                            }});
}

void UnregisterAutoTestGroupingByKey() { gLog.Close(); }

}  // namespace zn
