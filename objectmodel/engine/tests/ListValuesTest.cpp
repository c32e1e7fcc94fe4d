// List values: the order, search and cursor of inner lists, the uniqueness of keys, outer
// lists over stored data lists, the names lists get from their attribute and the nodes
// made for a physics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/engine/ArrayValues.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/tests/ValueFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"

namespace zn::test {
namespace {

using ListValuesTest = ValueTest;

// (key, value) of every element from the first, as texts.
std::vector<std::pair<std::string, std::string>> Elements(TListVal& list) {
  // Walking the list moves its cursor and leaves it on the last element. A caller that goes on to
  // use the current element must set the position again.
  std::vector<std::pair<std::string, std::string>> elements;
  for (int32_t i = 0; i < list.Count(); ++i) {
    list.SetPosition(i);
    // A list without keys gives a null key atom, which is shown as "-" to tell it from an empty
    // text key.
    const TAtomValue* key = list.GetKeyAtom();
    elements.emplace_back(key != nullptr ? key->GetAsString() : "-",
                          list.GetValueAtom()->GetAsString());
  }
  return elements;
}

using TPairs = std::vector<std::pair<std::string, std::string>>;

// Builds inner lists with number keys and text values. The lists live in memory, so most of these
// tests need no transaction.
class InnerList : public ListValuesTest {
 protected:
  std::unique_ptr<TInnerListValImpl> Keyed() {
    std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
    list->SetType(text_);
    list->SetKeyType(number_);
    return list;
  }
  // Both atoms are temporaries that die at the end of the statement, so the list has to hold the
  // data itself and not the pointers.
  void Add(TListVal& list, long double key, std::string_view value) {
    list.Add(TAtomFloat::CreateValue(key).get(), TAtomString::CreateValue(value).get());
  }
};

TEST_F(InnerList, ANotANumberKeyKeepsItsPlaceWhenTheListIsCopied) {
  // Not-a-number sorts behind every number: each copy (a write of the list) keeps the
  // order, which otherwise changed at every write.
  std::unique_ptr<TInnerListValImpl> keyed = Keyed();
  const long double nan = std::nanl("");
  // An ordinary comparison with a not-a-number is false both ways, so such a key needs a place
  // fixed by rule. Here b goes behind 2, 1 goes in front of both, d goes behind b as an equal key,
  // and 3 lands between 2 and b.
  Add(*keyed, 2, "a");
  Add(*keyed, nan, "b");
  Add(*keyed, 1, "c");
  Add(*keyed, nan, "d");
  Add(*keyed, 3, "e");
  const TPairs ordered{{"1", "c"}, {"2", "a"}, {"3", "e"}, {"NAN", "b"}, {"NAN", "d"}};
  EXPECT_EQ(Elements(*keyed), ordered);
  // The order is checked after each of two copies, because a copy that reversed the equal keys
  // would restore them the second time and hide the change.
  std::unique_ptr<TInnerListValImpl> copy = TInnerListValImpl::CreateEmpty();
  copy->Assign(*keyed, true);
  EXPECT_EQ(Elements(*copy), ordered);
  std::unique_ptr<TInnerListValImpl> again = TInnerListValImpl::CreateEmpty();
  again->Assign(*copy, true);
  EXPECT_EQ(Elements(*again), ordered);
}

TEST_F(InnerList, KeysGoInOrderEqualOnesBehindAndASimpleListInFront) {
  std::unique_ptr<TInnerListValImpl> keyed = Keyed();
  // The second 5 goes behind the first, and 4 goes between 3 and the fives. The positions used
  // below are therefore 0 for 3, 1 for 4, and 2 and 3 for the fives.
  Add(*keyed, 5, "a");
  Add(*keyed, 3, "b");
  Add(*keyed, 5, "c");
  Add(*keyed, 4, "d");
  EXPECT_EQ(Elements(*keyed), (TPairs{{"3", "b"}, {"4", "d"}, {"5", "a"}, {"5", "c"}}));

  std::unique_ptr<TAtomValue> five = TAtomFloat::CreateValue(5);
  // The first argument selects what is searched for: 0 finds the first equal key and 1 the last.
  // Modes 3 and 2 give a place relative to the key, and here they return false although 4 is in
  // the list, so their result lies in the position, not in the return value.
  EXPECT_TRUE(keyed->Find(1, five.get(), nullptr));
  EXPECT_EQ(keyed->GetPosition(), 3) << "the last 5";
  EXPECT_TRUE(keyed->Find(0, five.get(), nullptr));
  EXPECT_EQ(keyed->GetPosition(), 2) << "the first 5";
  std::unique_ptr<TAtomValue> four = TAtomFloat::CreateValue(4);
  EXPECT_FALSE(keyed->Find(3, four.get(), nullptr));
  EXPECT_EQ(keyed->GetPosition(), 2) << "the insertion point behind the 4";
  EXPECT_FALSE(keyed->Find(2, four.get(), nullptr));
  EXPECT_EQ(keyed->GetPosition(), 0) << "the last key below 4";
  EXPECT_EQ(ErrorOf([&] { keyed->Find(7, four.get(), nullptr); }), "CASE OUT OF RANGE: Mode");

  // Without keys each new element goes to the front, so adding a, b, c reads back as c, b, a.
  std::unique_ptr<TInnerListValImpl> simple = TInnerListValImpl::CreateEmpty();
  simple->SetType(text_);
  for (const char* value : {"a", "b", "c"})
    simple->Add(nullptr, TAtomString::CreateValue(value).get());
  EXPECT_EQ(Elements(*simple), (TPairs{{"-", "c"}, {"-", "b"}, {"-", "a"}}));

  // Removing takes the element out; the others move down.
  keyed->FindAndDelete(four.get(), nullptr, true);
  EXPECT_EQ(Elements(*keyed), (TPairs{{"3", "b"}, {"5", "a"}, {"5", "c"}}));
  // The 4 is already gone, so a second removal with true as the last argument raises instead of
  // passing silently.
  EXPECT_EQ(ErrorOf([&] { keyed->FindAndDelete(four.get(), nullptr, true); }),
            "элемент не найден"_cp);
}

TEST_F(InnerList, TheCursorStepsPastTheEndAndBack) {
  std::unique_ptr<TInnerListValImpl> list = Keyed();
  EXPECT_EQ(list->GetText(), "Count=0");
  EXPECT_EQ(ErrorOf([&] { list->First(); }), "Count = 0");
  Add(*list, 1, "x");
  Add(*list, 2, "y");
  list->Last();
  EXPECT_EQ(list->GetPosition(), 1) << "the last element is current";
  // With false the cursor may move to position Count, here 2, where the value reads as empty text.
  // A further step from there returns false and puts the cursor back on 1. With true the step from
  // the last element already returns false.
  EXPECT_TRUE(ListValNext(*list, false));
  EXPECT_EQ(list->GetPosition(), 2) << "past the end";
  EXPECT_EQ(list->GetValueAtom()->GetAsString(), "");
  EXPECT_FALSE(ListValNext(*list, false));
  EXPECT_EQ(list->GetPosition(), 1) << "back on the last element";
  EXPECT_FALSE(ListValNext(*list, true));
  EXPECT_TRUE(ListValPrior(*list));
  // Position 2 is the place past the end of this list of two, and 3 lies beyond even that.
  EXPECT_EQ(ErrorOf([&] { list->SetPosition(3); }), "невозможно установить заданную позицию"_cp);
  EXPECT_EQ(list->GetText(), "Count=2\r\n1  /  x\r\n2  /  y");
  // Prior had moved the cursor from 1 to 0. Neither the refused SetPosition nor the walk made for
  // the text changes that.
  EXPECT_EQ(list->GetPosition(), 0) << "the position comes back after the text";

  // The text form reads one element per line: value, tab, key.
  std::unique_ptr<TInnerListValImpl> parsed = Keyed();
  // The second line has no tab and so no key, yet it still becomes an element.
  parsed->SetText("b\t7\r\nq");
  EXPECT_EQ(Elements(*parsed).size(), 2u);
  EXPECT_TRUE(parsed->Find(0, TAtomFloat::CreateValue(7).get(), nullptr));
  EXPECT_EQ(parsed->GetValueAtom()->GetAsString(), "b");
}

TEST_F(InnerList, ARepeatedUniqueKeyIsRefusedExceptInReexecution) {
  std::unique_ptr<TInnerListValImpl> list = Keyed();
  list->SetKeyUnique(true);
  Add(*list, 5, "a");
  try {
    // The check comes before the insertion: the exception carries the refused value, and the list
    // still has one element afterwards.
    Add(*list, 5, "b");
    ADD_FAILURE() << "no error";
  } catch (const TTR_List_Unique_Violation& e) {
    EXPECT_EQ(e.Code(), 1);
    EXPECT_EQ(e.Message(), "Повтор значения"_cp);
    EXPECT_EQ(e.ElementValue()->GetAsString(), "b");
  }
  EXPECT_EQ(list->Count(), 1) << "nothing added";
  list->Add(nullptr, TAtomString::CreateValue("n").get());
  EXPECT_EQ(list->Count(), 2) << "an element without key is never checked";

  // In re-execution a repeated key is accepted and logged rather than refused, so the count
  // becomes 3: the first 5, the element without key and the second 5. The mode encloses the whole
  // transaction and must be left again, or later uniqueness checks would be relaxed too.
  Engine().EnterReexecMode();
  Engine().BeginModify(0, false, 0.0);
  Add(*list, 5, "b");
  Engine().EndModify(true);
  Engine().LeaveReexecMode();
  EXPECT_EQ(list->Count(), 3);
  EXPECT_TRUE(Logged("ValueEngine", "Нарушение уникальности списка... key=5 val=b"));
}

TEST_F(InnerList, ACopyOfAListHoldsItsElementsInABlockOfItsOwn) {
  std::unique_ptr<TInnerListValImpl> list = Keyed();
  Add(*list, 2, "b");
  Add(*list, 1, "a");
  // Even with false as the second argument the copy is independent: adding 3 to it leaves the
  // original with two elements. An outer list assigned with false shares its stored list instead.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(list.get(), false);
  auto& inner = dynamic_cast<TInnerListValImpl&>(*copy);
  Add(inner, 3, "c");
  EXPECT_EQ(Elements(inner), (TPairs{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
  EXPECT_EQ(list->Count(), 2);
  std::unique_ptr<TInnerListVal> made = EngineFactory().NewInnerList();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Count(), 0);
}

// --- Outer lists ---------------------------------------------------------------------

class OuterList : public ListValuesTest {
 protected:
  // An id of 0 stands for a list that has nothing stored yet; its first Add creates the stored
  // list.
  std::unique_ptr<TOuterListValImpl> Keyed(uint32_t idl = 0) {
    std::unique_ptr<TOuterListValImpl> list = TOuterListValImpl::CreateOfId(idl);
    list->SetType(text_);
    list->SetKeyType(number_);
    return list;
  }
  void Add(TListVal& list, long double key, std::string_view value) {
    list.Add(TAtomFloat::CreateValue(key).get(), TAtomString::CreateValue(value).get());
  }
};

TEST_F(OuterList, TheFirstAddCreatesASortedStoredList) {
  // Adding to an outer list writes to the store and so takes place in a transaction. The inner
  // block destroys the list values before the transaction ends, and the final rollback discards
  // the stored list.
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TOuterListValImpl> list = Keyed();
    // Until something is added there is no data list behind the value, so Count and Find must cope
    // with its absence: they give 0 and false.
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->DataList(), nullptr);
    EXPECT_FALSE(list->Find(0, TAtomFloat::CreateValue(1).get(), nullptr));
    Add(*list, 3, "c");
    ASSERT_NE(list->GetListId(), 0u);
    EXPECT_EQ(list->DataList()->GetTag(), kSortedListTag);
    Add(*list, 1, "a");
    Add(*list, 2, "b");
    EXPECT_EQ(Elements(*list), (TPairs{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
    // A repeated key is kept, and among equal keys the value decides the order, so b stands before
    // z.
    Add(*list, 2, "z");
    EXPECT_EQ(Elements(*list), (TPairs{{"1", "a"}, {"2", "b"}, {"2", "z"}, {"3", "c"}}));

    std::unique_ptr<TAtomValue> two = TAtomFloat::CreateValue(2);
    EXPECT_TRUE(list->Find(0, two.get(), nullptr));
    EXPECT_EQ(list->GetValueAtom()->GetAsString(), "b");
    EXPECT_TRUE(list->Find(1, two.get(), nullptr));
    EXPECT_EQ(list->GetValueAtom()->GetAsString(), "z");
    // A search that misses still moves the cursor. For 2.5 it stops at the element with key 3, so
    // a caller must look at the return value before using the current element.
    EXPECT_FALSE(list->Find(0, TAtomFloat::CreateValue(2.5).get(), nullptr));
    EXPECT_EQ(list->GetKeyAtom()->GetAsString(), "3") << "the next greater key";
  }
  Engine().EndModify(false);
}

TEST_F(OuterList, ASimpleListCreatedHereIsOrderedByValue) {
  Engine().BeginModify(0, false, 0.0);
  {
    // No key type is set, so the value alone decides the order: m, c, x reads back as c, m, x. An
    // inner list without keys would put the newest in front.
    std::unique_ptr<TOuterListValImpl> list = TOuterListValImpl::CreateOfId(0);
    list->SetType(text_);
    for (const char* value : {"m", "c", "x"})
      list->Add(nullptr, TAtomString::CreateValue(value).get());
    EXPECT_EQ(Elements(*list), (TPairs{{"-", "c"}, {"-", "m"}, {"-", "x"}}));
    // Elements left the cursor on the last element, so the position is set again before the stored
    // key is read. The stored list has a key cell even for an element without key, and its data is
    // empty.
    list->SetPosition(0);
    EXPECT_EQ(CellGetDataSize(list->DataList()->GetKey()), 0) << "an empty key cell";
  }
  Engine().EndModify(false);
}

TEST_F(OuterList, ValuesAssignedFromOneAnotherShareTheStoredList) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TOuterListValImpl> first = Keyed();
    Add(*first, 1, "a");
    auto second = std::make_unique<TOuterListValImpl>();
    // Assigning takes over the id of the stored list, not a copy of its elements. Both values then
    // look at the same data, and second is refreshed after the Add through first before it is read
    // again.
    second->Assign(*first, false);
    EXPECT_EQ(second->GetListId(), first->GetListId());
    EXPECT_EQ(second->Count(), 1);
    Add(*first, 2, "b");
    second->Refresh();
    EXPECT_EQ(Elements(*second), (TPairs{{"1", "a"}, {"2", "b"}}));

    // An empty list of tag 1 keeps its storage; one with elements refuses.
    EXPECT_EQ(ErrorOf([&] { second->FreeStorage(); }), "count <> 0");
    const uint32_t idl = first->GetListId();
    // Emptying the list removes the reason for the refusal, so this FreeStorage passes, yet the id
    // and the tag stay as they were.
    ListClear(*first);
    first->FreeStorage();
    EXPECT_EQ(first->GetListId(), idl);
    EXPECT_EQ(first->DataList()->GetTag(), kSortedListTag);
  }
  Engine().EndModify(false);
}

TEST_F(OuterList, AListInAnObjectIsNamedAfterItsAttributeAndSurvivesTheCommit) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(8, 0);
    auto& links = dynamic_cast<TOuterListValImpl&>(*node);
    EXPECT_EQ(links.GetCaption(), "Item(idt=33).Item_Links(ida=8)");
    links.Add(nullptr, TAtomDataAddr::CreateIdo(42).get());
    // The node is a value separate from the object, so it is written back after the Add. The read
    // transaction below then reaches the stored list through the object with IDO 10.
    object->WriteValue(8, 0, &links);
  }
  Commit();
  Engine().BeginRead(0, 0);
  {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(10);
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(8, 0);
    auto& links = dynamic_cast<TOuterListValImpl&>(*node);
    ASSERT_EQ(links.Count(), 1);
    links.First();
    // The text of an address that has just an IDO ends with a blank.
    EXPECT_EQ(links.GetValueAtom()->GetAsString(), "42 ");
  }
  Engine().EndRead();
}

// A model of its own: "Goods" is type 12.
TEST(ListNames, AListReadFromAnObjectIsNamedAfterItsTypeAndAttribute) {
  // Declared before the object, so it is destroyed after it: the object and its list refer to
  // types that belong to this declaration.
  TDeclaration decl;
  AddStandardTypes(decl, 11);
  decl.GetType(10)->SetAtomClass(&TAtomString::StaticClass());
  TType* goods = AddType(decl, "Goods", tkClass, {});
  ASSERT_EQ(goods->IDT, 12);
  // Four plain attributes come first so that Prices gets the number 5, which the caption and the
  // calls below rely on.
  for (int32_t i = 1; i <= 4; ++i) AddAttr(*goods, "A" + std::to_string(i), decl.GetType(10));
  AddAttr(*goods, "Prices", decl.GetType(10), kPhysInnerList);
  // IDO 0 means no stored object, so the values are written and read in memory without a
  // transaction.
  std::unique_ptr<TStructValImpl> object =
      TStructValImpl::CreateEmpty(TAtomDataAddr::CreateIdo(0), goods);
  std::unique_ptr<TCustomVal> node = object->GetAttrVal(5, 0);
  auto* list = dynamic_cast<TInnerListValImpl*>(node.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCaption(), "Goods(idt=12).Prices(ida=5)");
  list->Add(nullptr, TAtomString::CreateValue("p").get());
  object->WriteValue(5, 0, list);
  // The list is read back through a new node, which shows that WriteValue put the elements into
  // the object. A missing key appears as [nil] in the text.
  EXPECT_EQ(object->GetAttrVal(5, 0)->GetText(), "Count=1\r\n[nil]  /  p");
}

TEST_F(ListValuesTest, ThePhysicsOfAListOrAnArrayGivesItsNode) {
  struct TCase {
    uint8_t array;
    uint8_t listKind;
    const char* className;
  };
  // The array flag takes precedence: with it set, list kind 2 still gives an array. Without it,
  // list kind 1 gives an inner list and 2 an outer one.
  for (const TCase& c : {TCase{1, 0, "TArrayVal"}, TCase{1, 2, "TArrayVal"},
                         TCase{0, 1, "TInnerListVal"}, TCase{0, 2, "TOuterListVal"}}) {
    std::unique_ptr<TCustomVal> node =
        CreateValByPhysics(number_, c.array, c.listKind, vmOutside, 0);
    // ClassName gives the declared name without Impl, although the casts below show that the list
    // nodes are of the Impl classes.
    EXPECT_EQ(std::string(node->ClassName()), c.className);
    EXPECT_EQ(node->GetType(), number_);
    EXPECT_EQ(node->GetMethod(), vmOutside);
  }
  auto array = CreateValByPhysics(number_, 1, 2, vmInside, 0);
  // The list kind passed with the array flag is not lost; the array keeps it in ListKind.
  EXPECT_EQ(dynamic_cast<TArrayVal&>(*array).ListKind, 2);
  EXPECT_EQ(dynamic_cast<TArrayVal&>(*array).Count(), 0) << "no point";
  auto inner = CreateValByPackedPhysics(number_, kPhysInnerList);
  EXPECT_EQ(dynamic_cast<TInnerListValImpl&>(*inner).Count(), 0);
  // An inner list has its block from the start, while an outer list begins with id 0 and nothing
  // stored.
  EXPECT_NE(dynamic_cast<TInnerListValImpl&>(*inner).Point(), nullptr) << "a block of its own";
  auto outer = CreateValByPackedPhysics(number_, kPhysOuterList);
  EXPECT_EQ(dynamic_cast<TOuterListValImpl&>(*outer).GetListId(), 0u);
  // Values outside the known ranges raise an error that names the argument at fault: Struct for
  // array flag 2, AElem for list kind 3.
  EXPECT_EQ(ErrorOf([&] { CreateValByPhysics(number_, 2, 0, 0, 0); }), "CASE OUT OF RANGE: Struct");
  EXPECT_EQ(ErrorOf([&] { CreateValByPhysics(number_, 0, 3, 0, 0); }), "CASE OUT OF RANGE: AElem");
}

}  // namespace
}  // namespace zn::test
