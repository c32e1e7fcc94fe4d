// The script values over shared value nodes: a live atom, and a read-only keyed list
// whose elements come out as copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptValuesOM.h"
#include "script/db/tests/DBFixture.h"

namespace zn::test {
namespace {

// Each test builds a node, wraps it in a script value and reads it back through that value, so the
// checks cover the wrapper and the node under it together.
class OMValuesTest : public DBTest {
 protected:
  // A list of the texts keyed 1, 2, 3 ... in a holder of its own.
  std::unique_ptr<TSharedObj> ListHolder(const std::vector<std::string>& texts) {
    std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
    list->SetType(decl_->GetType(10));
    list->SetKeyType(number_);
    // Keys count from 1 while indexes count from 0: for "a", "b", "c" the key of "c" is 3 and its
    // index is 2.
    for (std::size_t i = 0; i < texts.size(); ++i)
      list->Add(TAtomFloat::CreateValue(static_cast<long double>(i + 1)).get(),
                TAtomString::CreateValue(texts[i]).get());
    // Taken before release() hands the node to the holder.
    list_ = list.get();
    return std::make_unique<TSharedObj>(list.release());
  }
  TValueListOM* NewList(const std::vector<std::string>& texts) {
    return new TValueListOM(ListHolder(texts), &TAtomString::StaticClass());
  }
  // Holds the value while its text is read, so the result of GetItem or GetKey can be passed
  // straight in.
  static std::string TextOf(TValue* value) {
    TValueRef held(value);
    return ScriptValueText(held.Get());
  }

  // Not owning: good only while some holder keeps the node, and overwritten by each ListHolder
  // call.
  TListVal* list_ = nullptr;  // the holder's node
};

TEST_F(OMValuesTest, TheListRefusesChangesAndGivesIndependentCopies) {
  TValueRef value(NewList({"a", "b", "c"}));
  auto& list = static_cast<TValueListOM&>(*value.Get());
  // ADD_FAILURE is reached only when the call did not throw; it records the failure without
  // throwing, so the catch cannot hide it.
  try {
    list.Add(new TValueAtom(TAtomString::CreateValue("d")));
    ADD_FAILURE() << "Add went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Запрещено добавление в списки OM"_cp);
  }
  try {
    list.Insert(0, new TValueAtom(TAtomString::CreateValue("d")));
    ADD_FAILURE() << "Insert went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Запрещено добавление в списки OM"_cp);
  }
  try {
    list.Delete(0);
    ADD_FAILURE() << "Delete went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Запрещено удаление из списков OM напрямую"_cp);
  }
  // The three refused calls must leave the list as it was.
  EXPECT_EQ(list.GetCount(), 3);

  std::vector<std::string> seen;
  std::unique_ptr<TValueListIteratorCustom> iterator = list.CreateIterator();
  while (iterator->Next()) {
    auto* element = dynamic_cast<TValueAtom*>(iterator->Current());
    ASSERT_NE(element, nullptr);
    seen.push_back(element->GetAtom()->GetAsString());
    // Writes to the element just handed out. Its text is already in seen, so the proof that the
    // node is untouched is the fresh read of index 0 below, still "a".
    element->GetAtom()->SetAsString("changed");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(TextOf(list.GetItem(0)), "a");
  EXPECT_EQ(TextOf(list.GetKey(2)), "3");

  // The clone is a plain list of copies.
  TValueRef clone(list.Clone());
  auto* simple = dynamic_cast<TValueListSimple*>(clone.Get());
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->GetCount(), 3);
  EXPECT_EQ(ScriptValueText(simple->ItemAt(1)), "b");

  TValuePhys phys;
  TContext context(nullptr);
  list.GetPhys(context, phys);
  EXPECT_EQ(phys.Kind, vpkList);
  // The type name is that of the element class NewList passes to the constructor.
  EXPECT_EQ(phys.TypeName, "TAtomString");
}

TEST_F(OMValuesTest, KeyLookupsAndIndexesMoveTheOneCursor) {
  TValueRef value(NewList({"a", "b", "c"}));
  auto& list = static_cast<TValueListOM&>(*value.Get());
  TValueRef two(new TValueAtom(TAtomFloat::CreateValue(2)));
  TValueRef absent(new TValueAtom(TAtomFloat::CreateValue(9)));
  // A list is no usable key: the lookup gives null, as it does for an absent or null key, and does
  // not throw.
  TValueRef listKey(new TValueListSimple());
  EXPECT_EQ(TextOf(list.GetItemByKey(two.Get())), "b");
  EXPECT_EQ(list.IndexOfKey(two.Get()), 1);
  EXPECT_EQ(list.GetItemByKey(absent.Get()), nullptr);
  EXPECT_EQ(list.IndexOfKey(absent.Get()), -1);
  EXPECT_EQ(list.GetItemByKey(listKey.Get()), nullptr);
  EXPECT_EQ(list.GetItemByKey(nullptr), nullptr);

  // The nearest indexes outside 0..2. Unlike an absent key, a bad index throws.
  for (int32_t index : {-1, 3}) {
    try {
      TValueRef item(list.GetItem(index));
      ADD_FAILURE() << "index " << index;
    } catch (const EZnException& e) {
      EXPECT_EQ(e.Message(), "невозможно установить заданную позицию"_cp);
    }
  }

  // A read by index in the middle of an iteration moves it on from there.
  std::unique_ptr<TValueListIteratorCustom> iterator = list.CreateIterator();
  ASSERT_TRUE(iterator->Next());
  EXPECT_EQ(ScriptValueText(iterator->Current()), "a");
  // Next stood on index 0, this read moves the cursor to 1, so the following Next lands on 2, "c",
  // and "b" is never seen by the loop.
  TValueRef item(list.GetItem(1));
  ASSERT_TRUE(iterator->Next());
  EXPECT_EQ(ScriptValueText(iterator->Current()), "c");
  EXPECT_FALSE(iterator->Next());

  // With no elements the first Next already returns false.
  TValueRef empty(NewList({}));
  EXPECT_FALSE(static_cast<TValueListOM&>(*empty.Get()).CreateIterator()->Next());
}

TEST_F(OMValuesTest, TheAtomValueShowsItsNodeLiveAndItsCloneIsASnapshot) {
  auto holder = std::make_unique<TSharedObj>(
      TAtomValImpl::Create(TAtomFloat::CreateValue(5), number_).release());
  auto* node = static_cast<TAtomVal*>(holder->GetObj());
  // The value gets a share of its own in the same node, so the SetAtom below shows through it.
  TValueRef value(new TValueAtomOM(TSharedObj::CreateShared(*holder)));
  // Cloned before the change, so it must keep 5 while the live value turns to 6.
  TValueRef before(value->Clone());
  node->SetAtom(TAtomFloat::CreateValue(6));
  EXPECT_EQ(ScriptValueText(value.Get()), "6");
  EXPECT_EQ(ScriptValueText(before.Get()), "5");
  EXPECT_NE(dynamic_cast<TValueAtom*>(before.Get()), nullptr);
  // The value keeps the node alive after the other holder let go.
  holder.reset();
  EXPECT_EQ(ScriptValueText(value.Get()), "6");
}

}  // namespace
}  // namespace zn::test
