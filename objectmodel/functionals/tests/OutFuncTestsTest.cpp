// The value tests and conversions over call records built by hand: the logic answers,
// the steps by one and their write back, the case and code-page conversions and the
// texts of any value.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncTests.h"
#include "objectmodel/functionals/tests/NodeFixture.h"
#include "objectmodel/functionals/tests/OutReverseFixture.h"

namespace zn::test {
namespace {

// Functionals are made by name for a single call and dropped again, so no state passes from one
// row of a table to the next. Reading goes through a call record that carries just the stored
// value, and writing goes through a reverse point whose modifier receives the inverse. ReadLogic
// and ResultOf turn a missing result into something a comparison can show. The last test needs
// none of this and asks the registry directly.
class OutFuncTestsTest : public NodeTest {
 protected:
  static std::unique_ptr<TOutgoingFunc> Make(std::string_view name) { return MakeOutgoing(name); }
  // Reduces a missing result, a result without value and an empty value holder to one null
  // pointer, which the readers below can take.
  static const TCustomVal* ResultOf(const std::unique_ptr<TOutResult>& result) {
    return result != nullptr && result->Value != nullptr ? result->Value->GetVal() : nullptr;
  }
  std::unique_ptr<TOutResult> Read(std::string_view name, const TCustomVal* stored) {
    TOutCallRec call;
    call.Value = const_cast<TCustomVal*>(stored);
    // The functional is gone when this returns while the result lives on in the caller. A result
    // may therefore refer to the stored node, which the caller owns, but not to the functional.
    return Make(name)->Calculate(call);
  }
  std::optional<bool> ReadLogic(std::string_view name, const TCustomVal* stored) {
    std::unique_ptr<TOutResult> result = Read(name, stored);
    const TCustomVal* value = ResultOf(result);
    // Without this test the default of ValAsLogic would turn a missing answer into false, and the
    // rows that expect false would pass for a functional that answered nothing.
    if (GetAtomOfOrNil(value) == nullptr) return std::nullopt;
    return ValAsLogic(value, false);
  }
  // What a write of the value through the functional stores.
  std::unique_ptr<TCustomVal> Write(std::string_view name, const TCustomVal* written) {
    TTestReverse reverse(const_cast<TCustomVal*>(written));
    Make(name)->Reverse(reverse);
    // The modifier is part of the local reverse point and goes away with it, so the caller is
    // given a clone of its own.
    return TCustomVal::Clone(reverse.modifier.GetNewValue(), true);
  }
  // Makes a list holding the numbers 1 to count. With count 0 the node exists but has no elements,
  // which is a different input from a null stored value.
  std::unique_ptr<TCustomVal> List(int32_t count) {
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(number_, 0, 1, vmInside, vcSimple);
    auto* list = dynamic_cast<TListVal*>(node.get());
    // The atom is a temporary freed at the end of the statement, so this works only as long as
    // Insert does not hold on to the bare pointer.
    for (int32_t i = 1; i <= count; ++i) list->Insert(nullptr, TAtomFloat::CreateValue(i).get());
    return node;
  }
};

// A missing value is taken as the neutral one: as zero for the number test, as false for the
// negation, which then answers true, and as no data elsewhere. A stored zero is the telling row:
// HaveData says false to it, whereas AtomStoredValueInitialized says true, since a zero has been
// set.
TEST_F(OutFuncTestsTest, LogicAnswersAboutTheStoredValue) {
  const std::unique_ptr<TCustomVal> zero = Number(number_, 0);
  const std::unique_ptr<TCustomVal> five = Number(number_, 5);
  // This node exists and holds a null number, so it separates a value that was never set from a
  // zero and from no node at all.
  const std::unique_ptr<TCustomVal> null = Number(number_, kNull);
  const std::unique_ptr<TCustomVal> empty = List(0);
  const std::unique_ptr<TCustomVal> two = List(2);
  const std::unique_ptr<TCustomVal> yes = Logic(true);
  const std::unique_ptr<TCustomVal> no = Logic(false);
  const struct {
    const char* func;
    const TCustomVal* stored;
    bool answer;
  } cases[] = {
      {"TOutFunc_HaveData", zero.get(), false},
      {"TOutFunc_HaveData", five.get(), true},
      {"TOutFunc_HaveData", nullptr, false},
      {"TOutFunc_NotHaveData", nullptr, true},
      {"TOutFunc_NotHaveData", zero.get(), true},
      {"TOutFunc_NotHaveData", five.get(), false},
      {"TOutFunc_HaveDataInList", empty.get(), false},
      {"TOutFunc_HaveDataInList", two.get(), true},
      {"TOutFunc_NotHaveDataInList", empty.get(), true},
      {"TOutFunc_NotHaveDataInList", nullptr, true},
      {"TOutFunc_AtomStoredValueInitialized", null.get(), false},
      {"TOutFunc_AtomStoredValueInitialized", zero.get(), true},
      {"TOutFunc_AtomStoredValueInitialized", nullptr, false},
      {"TOutFunc_NumberEqualZero", zero.get(), true},
      {"TOutFunc_NumberEqualZero", nullptr, true},
      {"TOutFunc_NumberEqualZero", five.get(), false},
      {"TOutFunc_LogicNot", nullptr, true},
      {"TOutFunc_LogicNot", yes.get(), false},
      {"TOutFunc_LogicNot", no.get(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLogic(c.func, c.stored), c.answer) << c.func;
}

// A write has to store what a later read turns back into the written value. NumberInc adds one on
// reading, so writing 10 stores 9, and NumberDec takes one away, so writing 10 stores 11.
TEST_F(OutFuncTestsTest, NegationAndStepsWriteBackTheInverse) {
  std::unique_ptr<TCustomVal> no = Logic(false);
  // The default is false, so a write that stored nothing fails this check too.
  EXPECT_TRUE(ValAsLogic(Write("TOutFunc_LogicNot", no.get()).get(), false)) << "writing false stores true";
  std::unique_ptr<TCustomVal> ten = Number(number_, 10);
  EXPECT_EQ(Held(Write("TOutFunc_NumberInc", ten.get()).get()), 9);
  EXPECT_EQ(Held(Write("TOutFunc_NumberDec", ten.get()).get()), 11);
  EXPECT_EQ(Held(ten.get()), 10) << "the written value stays";
  // A missing number counts as 0, and one step up from it gives 1.
  EXPECT_EQ(Held(ResultOf(Read("TOutFunc_NumberInc", nullptr))), 1);
  EXPECT_EQ(Held(ResultOf(Read("TOutFunc_NumberDec", ten.get()))), 9);
  // Reading the written value again gives what was written.
  std::unique_ptr<TCustomVal> stored = Write("TOutFunc_NumberInc", ten.get());
  EXPECT_EQ(Held(ResultOf(Read("TOutFunc_NumberInc", stored.get()))), 10);
}

// The upper and lower case rows share one mixed text, so each direction has bytes to change and
// bytes to leave: 0xC1 stays in the first and becomes 0xE1 in the second.
TEST_F(OutFuncTestsTest, TextConversions) {
  const auto convert = [&](std::string_view func, const std::string& text) {
    std::unique_ptr<TCustomVal> stored = Text(text);
    std::unique_ptr<TOutResult> result = Read(func, stored.get());
    // The text is copied out before the stored node and the result are freed. A missing result
    // would read as an empty text, and no row expects one.
    return ValAsString(ResultOf(result), "");
  };
  // Most pairs here lie 0x20 apart, as 0xE0 and 0xC0 do, but 0xB8 and 0xA8 differ by 0x10. A
  // conversion with one fixed offset would fail the single-byte rows. The code-page rows turn one
  // byte into two and back again.
  const struct {
    const char* func;
    std::string text, result;
  } cases[] = {
      {"TOutFunc_StrUpperCase", "\xE0\xC1\xE2", "\xC0\xC1\xC2"},
      {"TOutFunc_StrUpperCase", "\xB8", "\xA8"},
      {"TOutFunc_StrUpperCase", "abc", "ABC"},
      {"TOutFunc_StrLowerCase", "\xE0\xC1\xE2", "\xE0\xE1\xE2"},
      {"TOutFunc_StrLowerCase", "\xA8", "\xB8"},
      {"TOutFunc_StrAnsiToUtf8", "\xC6", "\xD0\x96"},
      {"TOutFunc_StrUtf8ToAnsi", "\xD0\x96", "\xC6"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.func, c.text), c.result) << c.func;
  std::unique_ptr<TOutResult> none = Read("TOutFunc_StrUpperCase", nullptr);
  // The default "x" tells an empty text from a missing value, which would come back as "x".
  EXPECT_EQ(ValAsString(ResultOf(none), "x"), "") << "no stored value: the empty text";
}

TEST_F(OutFuncTestsTest, TextsOfAnyValue) {
  std::unique_ptr<TCustomVal> list = List(2);
  std::unique_ptr<TOutResult> text = Read("TOutFunc_ToStr", list.get());
  EXPECT_EQ(ValAsString(ResultOf(text), ""), AsText(list.get()));
  // Without this check the comparison above would also hold if both texts were empty.
  EXPECT_FALSE(AsText(list.get()).empty());
  std::unique_ptr<TOutResult> sorting = Read("TOutFunc_ToSortingStr", list.get());
  EXPECT_EQ(Cp1251ToUtf8(ValAsString(ResultOf(sorting), "")), "[не реализовано]");
  std::unique_ptr<TCustomVal> number = Number(number_, 7);
  EXPECT_EQ(ValAsString(ResultOf(Read("TOutFunc_ToStr", number.get())), ""), "7");
  EXPECT_EQ(ValAsString(ResultOf(Read("TOutFunc_ToStr", nullptr)), "x"), "");
}

// The shapes are sums. The readers of single values have 4 + 8 + 32 = 44, or 8 + 32 = 40 for
// numbers; the list test has 4 + 8 + 16 = 28, with 16 in place of 32; the sorting text takes both
// and has 60. The reversible rows, LogicNot and NumberInc, are ones whose write back is tested
// above.
TEST_F(OutFuncTestsTest, Declarations) {
  const struct {
    const char* func;
    int32_t sourceType;
    uint8_t sourceShapes;
    bool reversible, notActive;
    uint8_t comparison;
  } cases[] = {
      {"TOutFunc_AtomStoredValueInitialized", 1, 44, false, false, 4},
      {"TOutFunc_LogicNot", 4, 44, true, false, 0},
      {"TOutFunc_HaveData", 1, 44, false, false, 0},
      {"TOutFunc_HaveDataInList", 1, 28, false, true, 0},
      {"TOutFunc_NumberInc", 15, 40, true, false, 0},
      {"TOutFunc_NumberEqualZero", 15, 40, false, false, 4},
      {"TOutFunc_StrUtf8ToAnsi", 10, 44, false, true, 0},
      {"TOutFunc_ToSortingStr", 2, 60, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func);
    // The functional is a temporary here, so the declaration has to outlive it for the checks
    // below to be valid.
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(Make(c.func)->GetDecl());
    ASSERT_NE(decl, nullptr);
    // Ties the two lookups together: the name used to make the functional must be the name its
    // declaration gives for its class.
    EXPECT_EQ(decl->GetFuncClass().Name, c.func);
    EXPECT_EQ(decl->SourceType(), c.sourceType);
    EXPECT_EQ(decl->SourceShapes(), c.sourceShapes);
    EXPECT_EQ(decl->Reversible(), c.reversible);
    EXPECT_EQ(decl->NotActive(), c.notActive);
    EXPECT_EQ(decl->ComparisonKind, c.comparison);
  }
  const auto* upper = dynamic_cast<const TOutFuncDeclImpl*>(Make("TOutFunc_StrUpperCase")->GetDecl());
  EXPECT_EQ(Cp1251ToUtf8(upper->Caption()), "Верхний регистр (аБв->АБВ)");
  EXPECT_EQ(upper->Fields.Symbol, "UpperCase");
  // The result types: logic answers of the standard logic type.
  Target(15);
  const TFuncPnt point = Point();
  // A test answers in the logic type even though the target was set to a number. The step keeps
  // the number type 15, and the text conversion gives type 10.
  EXPECT_EQ(Make("TOutFunc_HaveData")->GetResultTypeFor(point), Type(4));
  EXPECT_EQ(Make("TOutFunc_NumberInc")->GetResultTypeFor(point), Type(15));
  EXPECT_EQ(Make("TOutFunc_ToStr")->GetResultTypeFor(point), Type(10));
}

// Every class of these units enters the registry at its fixed number, under its name.
TEST(FuncNumbersTest, TheClassesEnterAtTheirNumbers) {
  // The two kinds are numbered separately: 10, 12 and 13 each occur once as incoming and once as
  // outgoing. A number therefore means something only together with its kind.
  const struct {
    int32_t kind, number;
    const char* name;
  } entries[] = {
      {fkIncoming, 9, "TInFunc_Case"},
      {fkIncoming, 10, "TInFunc_OdnoIliDrugoe"},
      {fkIncoming, 12, "TInFunc_AtomMinimum"},
      {fkIncoming, 13, "TInFunc_AtomMaximum"},
      {fkIncoming, 16, "TInFunc_AnyComparison"},
      {fkIncoming, 26, "TInFunc_LogicNot"},
      {fkIncoming, 27, "TInFunc_LogicAND"},
      {fkIncoming, 28, "TInFunc_LogicOR"},
      {fkIncoming, 40, "TInFunc_ListMaxValue"},
      {fkIncoming, 43, "TInFunc_StrConcatenation"},
      {fkIncoming, 44, "TInFunc_StrFormat"},
      {fkIncoming, 45, "TInFunc_StringReduction"},
      {fkIncoming, 46, "TInFunc_StringUnion"},
      {fkIncoming, 47, "TInFunc_StrCopy"},
      {fkIncoming, 48, "TInFunc_StrCopyByDelim"},
      {fkIncoming, 49, "TInFunc_RegExpr"},
      {fkIncoming, 68, "TInFunc_NotSmalle"},
      {fkIncoming, 74, "TInFunc_TextFromFile"},
      {fkIncoming, 79, "TInFunc_CRC"},
      {fkIncoming, 84, "TInFunc_StringAutoInc"},
      {fkOutgoing, 4, "TOutFunc_HaveData"},
      {fkOutgoing, 5, "TOutFunc_NotHaveData"},
      {fkOutgoing, 7, "TOutFunc_LogicNot"},
      {fkOutgoing, 10, "TOutFunc_NumberEqualZero"},
      {fkOutgoing, 12, "TOutFunc_NumberInc"},
      {fkOutgoing, 13, "TOutFunc_NumberDec"},
      {fkOutgoing, 18, "TOutFunc_HaveDataInList"},
      {fkOutgoing, 19, "TOutFunc_NotHaveDataInList"},
      {fkOutgoing, 20, "TOutFunc_AtomStoredValueInitialized"},
      {fkOutgoing, 76, "TOutFunc_StrUpperCase"},
      {fkOutgoing, 77, "TOutFunc_StrLowerCase"},
      {fkOutgoing, 83, "TOutFunc_ToStr"},
      {fkOutgoing, 107, "TOutFunc_StrAnsiToUtf8"},
      {fkOutgoing, 108, "TOutFunc_StrUtf8ToAnsi"},
      {fkOutgoing, 109, "TOutFunc_ToSortingStr"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    // Goes from number to class, and the last check of the loop goes from class back to number, so
    // a class entered at a second place would not go unnoticed if the lookup found that place.
    std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFunc(e.kind, e.number);
    ASSERT_NE(func, nullptr) << "built, not a placeholder";
    EXPECT_EQ(func->ClassType().Name, e.name);
    // A placeholder is also a functional and not null, so the pointer alone proves little. An
    // empty placeholder name shows that the real class was built.
    EXPECT_TRUE(func->PlaceholderClassName().empty());
    EXPECT_EQ(FunctionalRegistry()->IndexOfClass(&func->ClassType(), e.kind), e.number);
  }
}

}  // namespace
}  // namespace zn::test
