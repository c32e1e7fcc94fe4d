/*
 * Exercises condition objects: single conditions, lists that join them with AND or OR, and the
 * functions CndCheck, CndText and CndClone. TTestCnd gives a fixed answer and counts its calls,
 * while TTxtCnd looks at the data pointer that it is handed. Add puts conditions into a list
 * together with a NOT flag for the item. A list's own NOT is not applied by its Check but by
 * CndCheck, and the expected values depend on that split.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Condition.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

// A condition named after a letter; it holds for data equal to its own value and counts
// how often it was asked.
class TTestCnd : public TCndCustom {
  ZN_CLASS(TTestCnd, TCndCustom)

 public:
  // ZN_CLASS gives a factory only to classes that can be constructed without arguments, so this
  // constructor must stay for the class to be creatable from its reference.
  TTestCnd() = default;
  TTestCnd(std::string name, bool value) : Name(std::move(name)), Value(value) {}

  std::string GetText() const override { return Name; }
  bool Check(const void*) const override {
    ++Calls;
    return Value;
  }
  // Copies the base part first, then its own fields. Calls is left out, so a copy keeps its own
  // count. The reference cast throws when the source is not a TTestCnd.
  void Assign(const TCndCustom& source) override {
    TCndCustom::Assign(source);
    const auto& s = dynamic_cast<const TTestCnd&>(source);
    Name = s.Name;
    Value = s.Value;
  }

  std::string Name;
  bool Value = false;
  mutable int Calls = 0;
};

// Holds for a path text that ends in ".txt": the data of the file scanner's conditions.
class TTxtCnd : public TCndCustom {
  ZN_CLASS(TTxtCnd, TCndCustom)

 public:
  bool Check(const void* data) const override {
    // The untyped pointer must point to a std::string; the cast cannot check that.
    const auto& path = *static_cast<const std::string*>(data);
    // The length is tested first because size() - 4 would wrap round for shorter texts. ".txt"
    // alone, with length 4, also holds.
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
  }
};

std::unique_ptr<TTestCnd> Cnd(const char* name, bool value) {
  return std::make_unique<TTestCnd>(name, value);
}

TEST(Conditions, TextsOfListsAndItems) {
  TCndList orList(cndOr);
  // A list that was never added to prints "(nil)", whereas one whose items were cleared prints
  // "()", as checked further down.
  EXPECT_EQ(orList.GetText(), "(nil)");
  orList.Add(Cnd("a", true), true);
  orList.Add(Cnd("b", true), false);
  EXPECT_EQ(orList.GetText(), "( [NOT a] OR [b])");
  EXPECT_EQ(CndText(&orList), "( [NOT a] OR [b])");

  // Without an argument the list joins with AND.
  TCndList andList;
  andList.Add(Cnd("a", true), false);
  EXPECT_EQ(andList.GetText(), "( [a])");
  andList.Add(Cnd("b", true), false);
  andList.SetNot(true);
  EXPECT_EQ(CndText(&andList), "NOT ( [a] AND [b])");

  TCndList emptied;
  emptied.Add(Cnd("a", true), false);
  emptied.Items->Clear();
  EXPECT_EQ(emptied.GetText(), "()");

  EXPECT_EQ(CndText(nullptr), "nil");
  // TTxtCnd has no GetText of its own, so this text is the one of the base class.
  TTxtCnd plain;
  EXPECT_EQ(CndText(&plain), "CUSTOM");
}

TEST(Conditions, CndCheckAppliesNotAndTheDefault) {
  const std::string txt = "/x/a.txt";
  const std::string log = "/x/a.log";
  TTxtCnd c;
  // For a real condition the default passed is always the opposite of the expected result, so an
  // answer taken from the default would fail. Only the null condition at the end gives the default
  // back.
  EXPECT_TRUE(CndCheck(&c, &txt, false));
  EXPECT_FALSE(CndCheck(&c, &log, true));
  c.SetNot(true);
  EXPECT_FALSE(CndCheck(&c, &txt, true));
  EXPECT_TRUE(CndCheck(&c, &log, false));
  EXPECT_TRUE(CndCheck(nullptr, &txt, true));
  EXPECT_FALSE(CndCheck(nullptr, &txt, false));
}

TEST(Conditions, ListsEvaluateInOrderAndStopEarly) {
  // firstNot is applied before the operation. In the third row the first condition holds, NOT
  // makes it false, so OR goes on to the second, is given false and ends with false after one
  // call.
  struct Case {
    uint8_t operation;
    bool first, firstNot, second;
    bool result;
    int secondCalls;
  } cases[] = {
      {cndOr, true, false, false, true, 0},    // first holds: the second is never asked
      {cndOr, false, false, true, true, 1},    //
      {cndOr, true, true, false, false, 1},    // NOT true, then false
      {cndAnd, false, false, true, false, 0},  // first fails: the second is never asked
      {cndAnd, true, false, true, true, 1},    //
      {cndAnd, false, true, false, false, 1},  // NOT false, then false
  };
  for (const Case& c : cases) {
    TCndList list(c.operation);
    list.Add(Cnd("a", c.first), c.firstNot);
    auto second = Cnd("b", c.second);
    // The list takes ownership of the condition, so a plain pointer is kept to read its counter;
    // it is valid only while the list lives.
    TTestCnd* b = second.get();
    list.Add(std::move(second), false);
    EXPECT_EQ(list.Check(nullptr), c.result) << list.GetText();
    EXPECT_EQ(b->Calls, c.secondCalls) << list.GetText();
  }
}

TEST(Conditions, EmptyListsHoldAndTheirOwnNotIsLeftToTheCaller) {
  for (uint8_t op : {cndAnd, cndOr}) {
    TCndList never(op);
    EXPECT_TRUE(never.Check(nullptr));
    TCndList emptied(op);
    // The item is false, so the true result after Clear cannot come from it.
    emptied.Add(Cnd("a", false), false);
    emptied.Items->Clear();
    EXPECT_TRUE(emptied.Check(nullptr));
    never.SetNot(true);
    EXPECT_TRUE(never.Check(nullptr));
    // The empty list's Check gives true, which CndCheck negates to false; the default of true
    // plays no part.
    EXPECT_FALSE(CndCheck(&never, nullptr, true));
  }
}

TEST(Conditions, AnUnknownOperationIsRefused) {
  // The constructor accepts an operation that is neither cndAnd nor cndOr; the error comes only
  // once items have to be combined.
  TCndList list(2);
  EXPECT_TRUE(list.Check(nullptr));  // nothing to evaluate yet
  list.Add(Cnd("a", true), false);
  EXPECT_EQ(test::ErrorOf([&] { list.Check(nullptr); }), "CASE OUT OF RANGE: Operation");
  // With two items GetText needs a word to join them, and an unknown operation has none.
  list.Add(Cnd("b", true), false);
  EXPECT_EQ(test::ErrorOf([&] { list.GetText(); }), "CASE OUT OF RANGE: Operation");
}

TEST(Conditions, PositionsCountFromOne) {
  TCndList list;
  EXPECT_EQ(list.FirstIndex(), 1);
  // The last index of an empty list lies below the first, so a loop from FirstIndex to LastIndex
  // runs zero times.
  EXPECT_EQ(list.LastIndex(), 0);
  EXPECT_EQ(test::ErrorOf([&] { list.Item(1); }), "TIndexList.CheckIndex: неверный индекс"_cp);
  list.Add(Cnd("a", true), false);
  list.Add(Cnd("b", true), true);
  EXPECT_EQ(list.LastIndex(), 2);
  // The NOT given to Add ends up on the condition itself: its text carries it even outside the
  // list.
  EXPECT_EQ(CndText(list.Item(2)), "NOT b");
  EXPECT_EQ(test::ErrorOf([&] { list.Item(3); }), "TIndexList.CheckIndex: неверный индекс"_cp);
}

TEST(Conditions, ClonesKeepClassNotAndNestedItems) {
  TCndList inner(cndOr);
  inner.Add(Cnd("x", true), true);
  inner.Add(Cnd("y", false), false);
  TCndList outer;
  // The list owns its items and inner lives on the stack, so a clone is added instead of inner.
  outer.Add(CndClone(&inner), true);
  outer.Add(Cnd("z", true), false);
  outer.SetNot(true);

  std::unique_ptr<TCndCustom> copy = CndClone(&outer);
  ASSERT_NE(dynamic_cast<TCndList*>(copy.get()), nullptr);
  EXPECT_EQ(CndText(copy.get()), "NOT ( [NOT ( [NOT x] OR [y])] AND [z])");
  // Both sides give false: NOT x and y are both false, so the inner list is false; its NOT makes
  // it true, z is true, and the outer NOT turns the AND into false.
  EXPECT_EQ(CndCheck(copy.get(), nullptr, false), CndCheck(&outer, nullptr, false));
  // A deep copy: changing the original leaves the copy alone.
  static_cast<TTestCnd*>(static_cast<TCndList*>(outer.Item(1))->Item(1))->Name = "changed";
  EXPECT_EQ(CndText(copy.get()), "NOT ( [NOT ( [NOT x] OR [y])] AND [z])");
  EXPECT_EQ(CndClone(nullptr), nullptr);
}

TEST(Conditions, AssignAppendsCopiesAfterOwnItems) {
  TCndList source(cndOr);
  source.Add(Cnd("b", true), true);
  TCndList target;
  target.Add(Cnd("a", true), false);
  target.Assign(source);
  // Assign takes over the source's operation as well, so the item that was there under AND is now
  // joined with OR.
  EXPECT_EQ(target.Operation, cndOr);
  EXPECT_EQ(target.GetText(), "( [a] OR [NOT b])");
  target.Assign(target);  // its own items once more, not endlessly
  EXPECT_EQ(target.GetText(), "( [a] OR [NOT b] OR [a] OR [NOT b])");

  TTestCnd other("c", true);
  EXPECT_EQ(test::ErrorOfClass<EInvalidCast>([&] { target.Assign(other); }),
            "Invalid class typecast");
}

// A class that does not name itself answers its parent's class reference.
class TUnnamedCnd : public TTestCnd {};

TEST(Conditions, ClassesThatCannotBeMadeAreNotCloned) {
  // Its class reference is that of TTestCnd, so an object created from it would have the wrong
  // class. The checks ask only that some error is raised, not which one.
  TUnnamedCnd unnamed;
  EXPECT_NE(test::ErrorOf([&] { CndClone(&unnamed); }), "<no error>");
  TCndList list;
  // The same refusal must come through when the condition sits inside a list that is being copied.
  list.Add(std::make_unique<TUnnamedCnd>(), false);
  TCndList copy;
  EXPECT_NE(test::ErrorOf([&] { copy.Assign(list); }), "<no error>");
}

}  // namespace
}  // namespace zn
