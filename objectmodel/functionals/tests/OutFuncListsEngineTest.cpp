// A keyed list of texts written and read by the data engine through the registry's list
// functionals: the write back of each list operation through the default list
// equality, the figures read through the others, and a refused delete that leaves the
// list as it was.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

using TElements = std::vector<std::string>;
using TListOp = void (TDataEngineImpl::*)(const TAtomPath&, const void*, int32_t, const void*, int32_t,
                                          int32_t);

class OutFuncListsEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    text_ = declaration_->GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    list_ = test::AddAttr(*type_, "L", text_, MakePhysics(false, 1, false, false));
    list_->KeyType = number_;
    Install();
  }

  // The list operation on the current object's list, through the default functional.
  void Write(TListOp op, long double key, std::string_view text) {
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list_->IDA)}, {});
    std::unique_ptr<TAtomValue> k = TAtomFloat::CreateValue(key);
    std::unique_ptr<TAtomValue> d = TAtomString::CreateValue(text);
    (Data().*op)(*path, k->GetData(), k->GetDataSize(), d->GetData(), d->GetDataSize(), 0);
  }
  // "key:data" of every element of the object's list.
  TElements Elements(TStructValImpl& object) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(list_->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    TElements elements;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      list->SetPosition(i);
      elements.push_back(list->GetKeyAtom()->GetAsString() + ":" + list->GetValueAtom()->GetAsString());
    }
    return elements;
  }
  // The list read through outgoing functional N (with K as the target parameter);
  // nullopt when the engine's read gives nothing.
  std::optional<std::string> Read(TStructValImpl& object, int32_t n, std::optional<long double> key = {}) {
    std::unique_ptr<TCustomVal> target = key ? test::NumberNode(number_, *key) : nullptr;
    std::unique_ptr<TCustomVal> value =
        TDataEngineImpl::GetOutFuncValue(object, list_->IDA, nullptr, target.get(), n, 0);
    if (value == nullptr) return std::nullopt;
    return AsText(value.get());
  }

  TType* text_ = nullptr;
  TAttr* list_ = nullptr;
};

TEST_F(OutFuncListsEngineTest, AListIsWrittenBackAndReadThroughTheListFunctionals) {
  TStructValImpl& object = Begin();
  EXPECT_EQ(Read(object, 8), "0") << "the count of an empty list is a value";
  EXPECT_EQ(Read(object, 29), std::nullopt) << "no first element: no value at all";

  Write(&TDataEngineImpl::ListInsert, 1, "b");
  Write(&TDataEngineImpl::ListInsert, 2, "a");
  Write(&TDataEngineImpl::ListInsert, 3, "c");
  ASSERT_EQ(Elements(object), (TElements{"1:b", "2:a", "3:c"}));
  const struct {
    int32_t number;
    std::optional<long double> key;
    std::optional<std::string> read;
  } reads[] = {
      {8, {}, "3"},    {29, {}, "b"},  {28, {}, "c"},  {66, {}, "1"},   {25, {}, "3"},
      {106, {}, "a"},  {105, {}, "c"}, {57, 2, "2"},   {58, 2.5L, "3"}, {59, 2, "3"},
      {59, 3, std::nullopt},
  };
  for (const auto& r : reads)
    EXPECT_EQ(Read(object, r.number, r.key), r.read) << r.number;
  std::unique_ptr<TCustomVal> whole = TDataEngineImpl::GetOutFuncValue(object, list_->IDA, nullptr, nullptr, 0, 0);
  auto* list = dynamic_cast<TListVal*>(whole.get());
  ASSERT_NE(list, nullptr) << "the default read hands the list on";
  EXPECT_EQ(list->Count(), 3);

  Write(&TDataEngineImpl::ListTotalize, 1, "x");
  Write(&TDataEngineImpl::ListTotalize, 4, "d");
  Write(&TDataEngineImpl::ListUpdate, 2, "z");
  Write(&TDataEngineImpl::ListErase, 3, "c");
  EXPECT_EQ(Elements(object), (TElements{"1:bx", "2:z", "4:d"}));
  try {
    Write(&TDataEngineImpl::ListDelete, 9, "q");
    ADD_FAILURE() << "a missing element was deleted";
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_EQ(e.Attr(), list_);
    EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), "Элемент списка не найден Key=TAtomFloat: 9 Val=TAtomString: q");
  }
  EXPECT_EQ(Elements(object), (TElements{"1:bx", "2:z", "4:d"}));
  Write(&TDataEngineImpl::ListDelete, 2, "z");
  EXPECT_EQ(Elements(object), (TElements{"1:bx", "4:d"}));
  EXPECT_EQ(Read(object, 57, 4), "2");
}

}  // namespace
}  // namespace zn
