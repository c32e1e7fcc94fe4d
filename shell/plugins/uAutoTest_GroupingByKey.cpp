#include "shell/plugins/uAutoTest_GroupingByKey.h"

#include <memory>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

namespace {

constinit TUnitLog gLog("uAutoTest_GroupingByKey");

constexpr int32_t kObjectsA = 10;
constexpr int32_t kObjectsC = 270;

// The first atom of an attribute element, copied; nil without one.
std::unique_ptr<TAtomValue> AtomOf(uint32_t ido, int32_t ida, int32_t element) {
  const std::unique_ptr<TCustomVal> value = GetObjAttrValue(ido, ida, element);
  const TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  return node != nullptr ? TAtomValue::Clone(node->GetAtom()) : nullptr;
}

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
        keyOfC = MetaConstructor()->NewAttrSimple(c->IDT, "Key", types.DateType(), sf_std, 0)->IDA;
        keyOfB = MetaConstructor()->NewAttrSimple(b->IDT, "Key", types.DateType(), sf_std, 0)->IDA;
        const int32_t toB = Relate(c, b, 1, rkSingle);
        Relate(b, a, 1, rkSingle);
        s.OwnerGroupsIda = InverseIda(b, a);
        toA = Relate(c, a, 1, rkSingle);
        s.GroupElementsIda = InverseIda(c, b);
        // A's list of its B objects, sorted by the group key.
        const std::unique_ptr<TSorting> sorting = MetaConstructor()->NewSortingByIds(
            true, "сортировка"_cp, 0, 0, 0, 0, keyOfB, false, InverseIda(b, a), a->IDT);
        if (sorting == nullptr || sorting->GetSortAttr() == nullptr)
          RaiseError("сортировка не создана"_cp);
        auto grouping = std::make_unique<TGrouping>(MetaConstructor(), true);
        grouping->SetTargetElem(std::make_unique<TElemAddr>(c->IDT, toB, 0));
        grouping->InFuncKind = ifkCalculate;
        auto list = TMetaRoute::CreateTo(sorting->GetSortAttr()->IDA, false, nullptr, 0);
        list->Path().AddStep(toA, 0, false, 0, 0, false, 0);
        grouping->SetListRoute(std::move(list));
        grouping->SetKeyRoute(TMetaRoute::CreateTo(keyOfC, false, nullptr, 0));
        grouping->AutoCreateConst = true;
        grouping->AutoCreate = true;
        grouping->Apply();
      },
      [&](TAutoTestState& s) {
        for (int32_t i = 0; i < kObjectsA; ++i) objectsA.push_back(CreateObjectById(s.A));
        s.Owners = objectsA;
        for (int32_t i = 0; i < kObjectsC; ++i) {
          const uint32_t ido = CreateObjectById(s.C);
          s.Elements.push_back(ido);
          SetCurrentObject(ido);
          SetDateFromParts(2007, 6, 1 + AutoTestRandom(29), {keyOfC}, {0});
          // The tenth A gets no elements.
          SetObjRefValue(toA, 0, objectsA[static_cast<std::size_t>(AutoTestRandom(kObjectsA - 1))]);
        }
      },
      [&](const TAutoTestState& s) {
        CheckGroups(
            s, kObjectsC,
            [&](uint32_t element, uint32_t, const TAtomValue*) { return AtomOf(element, keyOfC, 0); },
            [&](uint32_t group) { return AtomOf(group, keyOfB, 0); });
      },
      [&](const TAutoTestState& s) {
        for (const uint32_t ido : s.Elements) DeleteDataObject(ido);
        for (const uint32_t ido : objectsA) DeleteDataObject(ido);
      });
}

void RegisterAutoTestGroupingByKey() {
  gLog.Open();
  AutoTestList().push_back({"TOMAutoTestGroupingByKey", [] {
                              return std::unique_ptr<TOMAutoTestCustom>(
                                  std::make_unique<TOMAutoTestGroupingByKey>());
                            }});
}

void UnregisterAutoTestGroupingByKey() { gLog.Close(); }

}  // namespace zn
