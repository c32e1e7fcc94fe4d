// The order of list elements as the data engine changes them: while the transaction runs,
// after it is committed and when a later transaction reads them back from the store. An
// inner list puts an element with a key behind the equal keys and an element without a
// key in front of all; an outer list keeps its elements sorted by key and value. Every
// modification works on a copy of the list, so a copy that changed the order would turn
// the list round at each step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/engine/tests/WaveFixture.h"

namespace zn {
namespace {

class ListOrderTest : public test::WaveTest {
 protected:
  // A list of numbers (list kind 1 inner, 2 outer), with keyed set keyed by number.
  TAttr& List(std::string_view name, uint8_t listKind, bool keyed) {
    TAttr& list = *test::AddAttr(*type_, name, number_, MakePhysics(false, listKind, listKind == 2, false));
    if (keyed) list.KeyType = number_;
    return list;
  }
  // Inserts (key, value) into the current object's list in a recorded action of its own;
  // a list without keys gets no key.
  void Insert(const TAttr& list, long double key, long double value) {
    std::unique_ptr<TAtomValue> keyAtom = TAtomFloat::CreateValue(key);
    std::unique_ptr<TAtomValue> valueAtom = TAtomFloat::CreateValue(value);
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
    const bool keyed = list.KeyType != nullptr;
    test::TTestAction::OnExecute = [&](test::TTestAction&) {
      Data().ListInsert(*path, keyed ? keyAtom->GetData() : nullptr, keyed ? keyAtom->GetDataSize() : 0,
                        valueAtom->GetData(), valueAtom->GetDataSize(), 0);
    };
    test::TTestAction action("insert", 0, 0);
    Context().ExecuteAction(action);
    test::TTestAction::OnExecute = nullptr;
  }
  // The values of the list's elements from the first.
  static std::vector<long double> Values(TListVal& list) {
    std::vector<long double> values;
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      values.push_back(list.GetValueAtom()->GetAsFloat());
    }
    return values;
  }
  static std::vector<long double> ValuesOf(TStructValImpl& object, const TAttr& list) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(list.IDA, 0);
    auto* elements = dynamic_cast<TListVal*>(value.get());
    return elements != nullptr ? Values(*elements) : std::vector<long double>{};
  }
};

TEST_F(ListOrderTest, AListKeepsItsOrderThroughChangesCopiesCommitAndReadingBack) {
  struct TCase {
    const char* Name;
    uint8_t ListKind;
    bool Keyed;
    // After inserting 4, then 2, then 3 (all with the key 1).
    std::vector<std::vector<long double>> Steps;
  };
  const std::vector<TCase> cases = {
      {"inner, no key: the newest in front", 1, false, {{4}, {2, 4}, {3, 2, 4}}},
      {"inner, equal keys: in the order added", 1, true, {{4}, {4, 2}, {4, 2, 3}}},
      {"outer, no key: by value", 2, false, {{4}, {2, 4}, {2, 3, 4}}},
      {"outer, equal keys: by value", 2, true, {{4}, {2, 4}, {2, 3, 4}}},
  };
  std::vector<TAttr*> lists;
  for (const TCase& c : cases) lists.push_back(&List(c.Name, c.ListKind, c.Keyed));
  Install();
  TStructValImpl& object = Begin();
  const uint32_t ido = object.GetIdo();
  const long double values[] = {4, 2, 3};
  for (size_t step = 0; step < 3; ++step)
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].Name) + ", step " + std::to_string(step));
      Insert(*lists[i], 1, values[step]);
      EXPECT_EQ(ValuesOf(object, *lists[i]), cases[i].Steps[step]);
    }
  // A copy of each list holds its elements in the same order.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(lists[i]->IDA, 0);
    std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(value.get(), true);
    EXPECT_EQ(Values(dynamic_cast<TListVal&>(*copy)), cases[i].Steps.back());
  }
  Engine().EndModify(true);

  Engine().BeginRead(0, 0);
  {
    std::unique_ptr<TStructValImpl> stored = TStructValImpl::CreateByIdo(ido);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].Name);
      EXPECT_EQ(ValuesOf(*stored, *lists[i]), cases[i].Steps.back());
    }
  }
  Engine().EndRead();
}

}  // namespace
}  // namespace zn
