// The range outgoing functionals over call records built by hand: the length in
// precision units and its write-back, the ends, the set operations with the source and
// target parameters, building and changing ranges, and their declarations.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncRanges.h"
#include "objectmodel/functionals/tests/OutReverseFixture.h"
#include "objectmodel/functionals/tests/RangeFixture.h"

namespace zn::test {
namespace {

constexpr int32_t kDate = 11;
constexpr int32_t kTime = 12;
constexpr int32_t kEvent = 13;
constexpr int32_t kNumber = 15;
// Date precision in calendar months: the span 01.01.2023..01.03.2023 measures 2 under it, but 59
// under precision 3, which counts days.
constexpr uint16_t kMonths = 2;

// Drives one functional per call, looked up by its registered name. Tests that calculate call
// Range(type, precision) first, because the helpers take type_ and attr_ from the fixture as they
// stand at that moment, and the precision decides what one unit of length means.
class RangeOutFuncsTest : public RangeTest {
 protected:
  static std::unique_ptr<TOutgoingFunc> Make(std::string_view name) { return MakeOutNamed(name); }
  // What the functional gives for the stored value: the text of the result, "<no
  // result>" without one. A parameter is connected when given (nil: connected, empty).
  std::string Read(std::string_view name, const TCustomVal* stored, const TCustomVal* const* source = nullptr,
                   const TCustomVal* const* target = nullptr) {
    // A connected parameter and a parameter with a value are separate facts, hence the double
    // pointers: an outer null leaves the flag off, while an outer pointer to a null value sets the
    // flag and passes nothing. The source maps to ocfNewValue and the target to ocfOldValue.
    std::unique_ptr<TOutgoingFunc> func = Make(name);
    func->CallFlags = static_cast<uint8_t>((source != nullptr ? ocfNewValue : 0) | (target != nullptr ? ocfOldValue : 0));
    TWavePnt point(nullptr, ifkNone, 0, attr_->IDA);
    point.Init(type_, attr_, ifkNone, 0);
    TOutCallRec call;
    call.Point = &point;
    // The call record takes non-const pointers, so constness is cast away here. Tests reuse one
    // stored value over several reads and so depend on the calculation leaving it unchanged.
    call.Value = const_cast<TCustomVal*>(stored);
    call.SourceValue = source != nullptr ? const_cast<TCustomVal*>(*source) : nullptr;
    call.TargetValue = target != nullptr ? const_cast<TCustomVal*>(*target) : nullptr;
    std::unique_ptr<TOutResult> result = func->Calculate(call);
    if (result == nullptr) return "<no result>";
    return TextOf(TValRef::GetVal(result->Value.get()));
  }
  // Reads with a target parameter (nil: connected, empty).
  std::string ReadWith(std::string_view name, const TCustomVal* stored, const TCustomVal* target) {
    // The address of the local parameter is never null, so the target counts as connected even
    // when the value passed is nil.
    return Read(name, stored, nullptr, &target);
  }
  // What a write of the value through the functional stores over the old value.
  std::string Write(std::string_view name, const TCustomVal* written, std::unique_ptr<TCustomVal> old) {
    // The written value goes in through the reverse record, the old one through its modifier, and
    // the outcome is read back from the modifier after Reverse. A null old value stands for an
    // attribute that holds no range yet.
    TTestReverse reverse(const_cast<TCustomVal*>(written));
    reverse.attr = attr_;
    reverse.modifier.SetOldValue(std::move(old));
    Make(name)->Reverse(reverse);
    return TextOf(reverse.modifier.GetNewValue());
  }
};

// The length is the distance between the ends divided by the unit of the precision. For numbers
// the precision is a count of decimals: 0,75 at precision 2 is 75 hundredths, and at -1 the unit
// is ten, so 30 gives 3. Days from 1 January to 1 March 2023 are 31 + 28 = 59; at precision 1 the
// 181 days to 1 July give 181/365 of a year.
TEST_F(RangeOutFuncsTest, LengthCountsPrecisionUnitsAndHasNoValueWhenZero) {
  const struct {
    int32_t idt;
    uint16_t precision;
    const char* range;
    const char* length;
  } cases[] = {
      {kNumber, 0, "1..1", "<none>"},
      {kNumber, 0, "", "<none>"},
      {kNumber, 2, "1,5..2,25", "75"},
      {kNumber, static_cast<uint16_t>(-1), "10..40", "3"},
      {kDate, kMonths, "01.01.2023..01.03.2023", "2"},
      {kDate, 3, "01.01.2023..01.03.2023", "59"},
      {kDate, 1, "01.01.2023..01.07.2023", "0,495890411"},
      {kTime, 5, "8:00:00..10:30:00", "150"},
      {kEvent, 4, "01.01.2023 00:00:00..02.01.2023 12:00:00", "36"},
  };
  for (const auto& c : cases) {
    // Each row sets its own type and precision before R parses the text, since the same text is
    // read according to the current attribute.
    Range(c.idt, c.precision);
    EXPECT_EQ(Read("TOutFunc_RangeLen", R(c.range).get()), c.length) << c.range;
  }
  Range(kNumber, 0);
  // Without a stored range there is no result object at all, unlike the zero length above, which
  // gives a result holding no value.
  EXPECT_EQ(Read("TOutFunc_RangeLen", nullptr), "<no result>");
  EXPECT_EQ(Read("TOutFunc_RangeLen", Num(3).get()), "<no result>") << "a plain value has no length";
}

// Writing a length keeps the first end and replaces the second with first end plus length in
// units: 3 months from 01.01.2023 give 01.04.2023, whatever the old second end was.
TEST_F(RangeOutFuncsTest, AWrittenLengthMovesTheSecondEndAfterTheFirst) {
  Range(kDate, kMonths);
  EXPECT_EQ(Write("TOutFunc_RangeLen", Num(3).get(), R("01.01.2023..01.03.2023")), "01.01.2023..01.04.2023");
  EXPECT_EQ(Write("TOutFunc_RangeLen", nullptr, R("01.01.2023..01.03.2023")), "01.01.2023..01.01.2023")
      << "an empty length is 0";
  Range(kTime, 4);
  EXPECT_EQ(Write("TOutFunc_RangeLen", Num(2).get(), R("8:00:00..9:00:00")), "8:0:0..10:0:0")
      << "times move too when a length is written";
  Range(kNumber, 2);
  // Write returns only the text of the new value, so the reverse is built by hand here to inspect
  // both ends as numbers and the old value too. The written number is kept in a local because the
  // reverse receives just a raw pointer to it.
  std::unique_ptr<TCustomVal> ten = Num(10);
  TTestReverse reverse(ten.get());
  reverse.attr = attr_;
  reverse.modifier.SetOldValue(R("1,5..2,25"));
  Make("TOutFunc_RangeLen")->Reverse(reverse);
  const TAtomRange* range = RangeOfVal(reverse.modifier.GetNewValue());
  ASSERT_NE(range, nullptr);
  // The first end is not recalculated and 1.5 is exact in binary, so it is compared exactly. The
  // second is 1.5 + 10 * 0.01, and 1.6 has no exact binary form, hence the tolerance.
  EXPECT_EQ(range->Low()->GetAsFloat(), 1.5L);
  EXPECT_NEAR(static_cast<double>(range->High()->GetAsFloat()), 1.6, 1e-12);
  EXPECT_EQ(TextOf(reverse.modifier.GetOldValue()), "1,5..2,25") << "the old value stays";
}

TEST_F(RangeOutFuncsTest, EndsReadAndWrittenOneAtATime) {
  Range(kDate, 3);
  std::unique_ptr<TCustomVal> stored = R("01.01.2023..01.03.2023");
  EXPECT_EQ(Read("TOutFunc_RangeFirstVal", stored.get()), "01.01.2023");
  EXPECT_EQ(Read("TOutFunc_RangeSecondVal", stored.get()), "01.03.2023");
  EXPECT_EQ(Read("TOutFunc_RangeFirstVal", nullptr), "<no result>");
  // Writing one end carries the other over from the old range unchanged.
  EXPECT_EQ(Write("TOutFunc_RangeFirstVal", V("15.01.2023").get(), R("01.01.2023..01.03.2023")),
            "15.01.2023..01.03.2023");
  EXPECT_EQ(Write("TOutFunc_RangeSecondVal", V("15.04.2023").get(), R("01.01.2023..01.03.2023")),
            "01.01.2023..15.04.2023");
  EXPECT_EQ(Write("TOutFunc_RangeSecondVal", V("15.04.2023").get(), nullptr), "..15.04.2023")
      << "without a stored range the written end starts one";
}

// Ends belong to the ranges, so 1..5 and 5..9 still meet in 5..5. A union spans any gap: 1..2 with
// 5..6 gives 1..6. A subtraction returns a single range, so cutting 3..4 out of 1..10 keeps just
// the part before it, 1..3. An empty, null or reversed parameter makes an intersection null but
// leaves the other two operations' source as it was.
TEST_F(RangeOutFuncsTest, SetOperationsWithTheSourceParameter) {
  Range(kNumber, 0);
  const struct {
    const char* func;
    const char* stored;
    const char* param;  // nullptr: connected without value; "": a null range
    const char* result;
  } cases[] = {
      {"TOutFunc_RangesIntersection", "1..5", "5..9", "5..5"},
      {"TOutFunc_RangesIntersection", "1..5", "3..9", "3..5"},
      {"TOutFunc_RangesIntersection", "1..5", "6..9", "<null>"},
      {"TOutFunc_RangesIntersection", "1..5", nullptr, "<null>"},
      {"TOutFunc_RangesIntersection", "1..5", "", "<null>"},
      {"TOutFunc_RangesIntersection", "1..5", "4..2", "<null>"},
      {"TOutFunc_RangesIntersection", "", "1..5", "<null>"},
      {"TOutFunc_RangesUnion", "1..2", "5..6", "1..6"},
      {"TOutFunc_RangesUnion", "1..2", nullptr, "1..2"},
      {"TOutFunc_RangesUnion", "1..2", "", "1..2"},
      {"TOutFunc_RangesUnion", "1..2", "6..5", "1..2"},
      {"TOutFunc_RangesSubtraction", "1..10", "3..4", "1..3"},
      {"TOutFunc_RangesSubtraction", "1..10", "0..20", "<null>"},
      {"TOutFunc_RangesSubtraction", "1..10", "1..20", "<null>"},
      {"TOutFunc_RangesSubtraction", "1..10", "0..10", "<null>"},
      {"TOutFunc_RangesSubtraction", "1..10", "1..10", "<null>"},
      {"TOutFunc_RangesSubtraction", "1..10", "0..3", "3..10"},
      {"TOutFunc_RangesSubtraction", "1..10", "1..9", "9..10"},
      {"TOutFunc_RangesSubtraction", "1..10", "9..20", "1..9"},
      {"TOutFunc_RangesSubtraction", "1..10", "12..20", "1..10"},
      {"TOutFunc_RangesSubtraction", "1..10", "4..3", "1..10"},
      {"TOutFunc_RangesSubtraction", "1..10", nullptr, "1..10"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TCustomVal> stored = R(c.stored);
    std::unique_ptr<TCustomVal> param = c.param != nullptr ? R(c.param) : nullptr;
    // Taking the address of this pointer keeps the source parameter connected even in the rows
    // where its value is nil.
    const TCustomVal* given = param.get();
    EXPECT_EQ(Read(c.func, stored.get(), &given), c.result) << c.func << " " << c.stored << " with "
                                                             << (c.param != nullptr ? c.param : "nil");
  }
}

TEST_F(RangeOutFuncsTest, SetOperationsTakeBothParametersAndOnlyWhenConnected) {
  Range(kNumber, 0);
  std::unique_ptr<TCustomVal> stored = R("1..10");
  std::unique_ptr<TCustomVal> second = R("2..8");
  std::unique_ptr<TCustomVal> third = R("4..12");
  const TCustomVal* s = second.get();
  const TCustomVal* t = third.get();
  // The parameters are applied together with the stored range: 1..10 cut by 2..8 and then by 4..12
  // leaves 4..8, while the union reaches from 1 to 12.
  EXPECT_EQ(Read("TOutFunc_RangesIntersection", stored.get(), &s, &t), "4..8");
  EXPECT_EQ(Read("TOutFunc_RangesUnion", stored.get(), &s, &t), "1..12");
  // With only the target connected the source slot is skipped, not treated as an empty range:
  // 1..10 less 4..12 leaves 1..4.
  EXPECT_EQ(Read("TOutFunc_RangesSubtraction", stored.get(), nullptr, &t), "1..4");
  EXPECT_EQ(Read("TOutFunc_RangesIntersection", stored.get()), "1..10") << "no parameter is connected";
  EXPECT_EQ(Read("TOutFunc_RangesUnion", nullptr, &s), "<none>") << "without a source value there is none";
  EXPECT_EQ(TextOf(stored.get()), "1..10") << "the stored value stays";
}

// Make2 takes the stored value as the first end and adds the length; Make3 takes it as the second
// end and subtracts. The length is in precision units, so 5 at one decimal is 0,5 and 3 becomes
// 3..3,5, while Make3 at precision 0 gives 3 - 5 = -2 as the first end.
TEST_F(RangeOutFuncsTest, BuildingRangesFromASingleValue) {
  const struct {
    const char* func;
    int32_t idt;
    uint16_t precision;
    const char* source;
    long double length;
    const char* result;
  } cases[] = {
      {"TOutFunc_RangesMake2", kDate, kMonths, "15.01.2023", 2, "15.01.2023..15.03.2023"},
      {"TOutFunc_RangesMake2", kDate, kMonths, "15.01.2023", 0, "15.01.2023..15.01.2023"},
      {"TOutFunc_RangesMake3", kDate, kMonths, "15.03.2023", 2, "15.01.2023..15.03.2023"},
      {"TOutFunc_RangesMake2", kNumber, 1, "3", 5, "3..3,5"},
      {"TOutFunc_RangesMake3", kNumber, 0, "3", 5, "-2..3"},
      {"TOutFunc_RangesMake2", kTime, 4, "8:00:00", 0, "8:0:0..8:0:0"},
  };
  for (const auto& c : cases) {
    Range(c.idt, c.precision);
    EXPECT_EQ(ReadWith(c.func, V(c.source).get(), Num(c.length).get()), c.result) << c.func << " " << c.source;
  }
  Range(kNumber, 0);
  EXPECT_EQ(ReadWith("TOutFunc_RangesMake1", V("3").get(), V("1").get()), "3..1") << "no check of the order";
  EXPECT_EQ(ReadWith("TOutFunc_RangesMake1", V("3").get(), nullptr), "3..") << "no second atom: a null end";
  EXPECT_EQ(ReadWith("TOutFunc_RangesMake2", nullptr, Num(2).get()), "<none>");
  // An offset moves both ends by the same amount, so the length of 4 is kept.
  EXPECT_EQ(ReadWith("TOutFunc_RangesOffset", R("1..5").get(), Num(10).get()), "11..15");
  EXPECT_EQ(ReadWith("TOutFunc_RangesOffset", nullptr, Num(10).get()), "<none>");
}

TEST_F(RangeOutFuncsTest, TimeRangesCannotBeShiftedByUnits) {
  Range(kTime, 4);
  std::unique_ptr<TCustomVal> stored = R("8:00:00..9:00:00");
  // Each of these has to add units to a time, which the atom refuses with an error. Writing a
  // length through TOutFunc_RangeLen is a different path and does move times.
  for (const char* func : {"TOutFunc_RangesOffset", "TOutFunc_RangesChangeLen", "TOutFunc_RangesChangeAddLen"})
    EXPECT_EQ(RaisedBy([&] { ReadWith(func, stored.get(), Num(1).get()); }),
              "TAtomTime - работа с данным типом не реализована.")
        << func;
  // The refusal depends on the amount as well as the type: a zero shift returns the range as it
  // was, which is also why Make2 accepts a time with length 0.
  EXPECT_EQ(ReadWith("TOutFunc_RangesOffset", stored.get(), Num(0).get()), "8:0:0..9:0:0") << "0 moves nothing";
  EXPECT_EQ(RaisedBy([&] { ReadWith("TOutFunc_RangesMake2", V("8:00:00").get(), Num(1).get()); }),
            "TAtomTime - работа с данным типом не реализована.");
}

// A missing value means different things here: the end replacements keep the old end, but
// ChangeLen takes it as length 0 and collapses 1..5 to 1..1. ChangeAddLen adds to the second end,
// so -1 gives 1..4. Replacing an end does not check the order, as 9..5 shows.
TEST_F(RangeOutFuncsTest, ChangingOneEndOrTheLength) {
  Range(kNumber, 0);
  const struct {
    const char* func;
    const char* param;  // nullptr: no value
    const char* result;
  } cases[] = {
      {"TOutFunc_RangesChangeV1", "3", "3..5"},     {"TOutFunc_RangesChangeV1", "9", "9..5"},
      {"TOutFunc_RangesChangeV1", nullptr, "1..5"}, {"TOutFunc_RangesChangeV2", "7", "1..7"},
      {"TOutFunc_RangesChangeV2", nullptr, "1..5"}, {"TOutFunc_RangesChangeLen", "2", "1..3"},
      {"TOutFunc_RangesChangeLen", nullptr, "1..1"}, {"TOutFunc_RangesChangeAddLen", "2", "1..7"},
      {"TOutFunc_RangesChangeAddLen", "-1", "1..4"},
  };
  // One stored range serves all rows, so a functional that changed its input would spoil the rows
  // after it.
  std::unique_ptr<TCustomVal> stored = R("1..5");
  for (const auto& c : cases) {
    std::unique_ptr<TCustomVal> param = c.param != nullptr ? V(c.param) : nullptr;
    EXPECT_EQ(ReadWith(c.func, stored.get(), param.get()), c.result) << c.func << " " << (c.param ? c.param : "nil");
  }
  EXPECT_EQ(ReadWith("TOutFunc_RangesChangeV1", nullptr, V("3").get()), "<none>");
  Range(kDate, kMonths);
  EXPECT_EQ(ReadWith("TOutFunc_RangesChangeAddLen", R("01.01.2023..01.03.2023").get(), Num(1).get()),
            "01.01.2023..01.04.2023");
}

// Declarations are looked up by number, so the number and the class name must stay paired. In
// these rows a target parameter kind of 0 goes with an empty caption, 1 with the set operations
// and 2 with the functionals that need a value or a length.
TEST_F(RangeOutFuncsTest, DeclarationsInTheRegistry) {
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  const struct {
    int32_t number;
    const char* name;
    const char* caption;
    const char* description;
    bool reversible;
    uint8_t sourceShapes;
    uint8_t targetParam;
    const char* targetCaption;
  } cases[] = {
      {31, "TOutFunc_RangeLen", "Длина интервала.", "Вычисляется в заданной точности значения.", true, 164, 0, ""},
      {32, "TOutFunc_RangeFirstVal", "Первое значение интервала", "Первое значение интервала", true, 164, 0, ""},
      {85, "TOutFunc_RangesIntersection", "Пересечение интервалов", "Пересечение интервалов", false, 172, 1,
       "Третий интервал"},
      {87, "TOutFunc_RangesSubtraction", "Вычетание интервалов", "Из источника вычетаются интервалы-параметры",
       false, 172, 1, "Третий интервал"},
      {89, "TOutFunc_RangesMake2", "Сборка интервала из Значения1 и длины",
       "Длина интервала прибавляется в единицах точности результата. Если результат в месяцах, то и прибавится "
       "заданное количество месяцев.",
       false, 168, 2, "Длина"},
      {91, "TOutFunc_RangesOffset", "Смещение интервала.", "На заданное количество единиц точности", false, 164, 2,
       "Смещение в единицах целевой точности."},
      {95, "TOutFunc_RangesChangeV2", "Замена ВТОРОГО значения в интервале.", "Замена ВТОРОГО значения в интервале.",
       false, 164, 2, "Новое ВТОРОЕ значение "},
      {97, "TOutFunc_RangesChangeAddLen", "Изменить длину интервала на дельту.",
       "Изменение производится в единицах точности целевого значения.", false, 164, 2, "Дельта длины"},
  };
  for (const auto& c : cases) {
    // The cast gives null both for an unknown number and for a declaration of another class; the
    // assertion then stops the test before the pointer is used.
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(registry.OutDecls().GetItem(c.number));
    ASSERT_NE(decl, nullptr) << c.name;
    EXPECT_EQ(decl->GetFuncClass().Name, c.name);
    // Registry texts are held in code page 1251 and the literals here are UTF-8, so they are
    // converted before comparing. The match is exact, down to the trailing space in the target
    // caption of number 95.
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), c.description);
    EXPECT_EQ(decl->Reversible(), c.reversible) << c.name;
    EXPECT_EQ(decl->SourceType(), 2) << c.name;
    EXPECT_EQ(decl->SourceShapes(), c.sourceShapes) << c.name;
    EXPECT_EQ(decl->TargetParam(), c.targetParam) << c.name;
    EXPECT_EQ(Cp1251ToUtf8(decl->TargetParamCaption), c.targetCaption) << c.name;
  }
}

// A parameter that is a range or an end has the attribute's own type, while a length has type 14
// even when the range is of dates. Shapes 164 goes with ranges and 168 with single values, for
// parameters and results alike.
TEST_F(RangeOutFuncsTest, ResultAndParameterKinds) {
  Range(kDate, kMonths);
  // The point is built after Range, since it takes the type and attribute that Range has prepared.
  const TFuncPnt point(type_, attr_, ifkNone, 0);
  const auto spec = [&](std::string_view name) {
    TOutParamSpec target;
    // The specification methods belong to TOutgoingFuncBase, so the functional is cast by
    // reference; a wrong class would throw instead of giving null.
    dynamic_cast<TOutgoingFuncBase&>(*Make(name)).GetTargetParamSpec(point, target);
    return std::pair<int32_t, int32_t>(target.TypeIDT, target.Shapes);
  };
  EXPECT_EQ(spec("TOutFunc_RangesUnion"), (std::pair<int32_t, int32_t>(kDate, 164)));
  EXPECT_EQ(spec("TOutFunc_RangesMake1"), (std::pair<int32_t, int32_t>(kDate, 168)));
  EXPECT_EQ(spec("TOutFunc_RangesMake3"), (std::pair<int32_t, int32_t>(14, 168)));
  EXPECT_EQ(spec("TOutFunc_RangesChangeV1"), (std::pair<int32_t, int32_t>(kDate, 168)));
  EXPECT_EQ(spec("TOutFunc_RangesChangeLen"), (std::pair<int32_t, int32_t>(14, 168)));
  // RangeLen takes no target parameter, so asking for its specification raises an error instead of
  // returning an empty one.
  EXPECT_EQ(RaisedBy([&] { spec("TOutFunc_RangeLen"); }), "исходящий функционал не требует наличия дальнего параметра");
  TOutParamSpec source;
  dynamic_cast<TOutgoingFuncBase&>(*Make("TOutFunc_RangesIntersection")).GetSourceParamSpec(point, source, false);
  EXPECT_EQ(source.TypeIDT, kDate);
  EXPECT_EQ(source.Shapes, 164);
  EXPECT_EQ(Make("TOutFunc_RangeLen")->GetResultTypeFor(point), decl_.GetType(14));
  EXPECT_EQ(Make("TOutFunc_RangeLen")->GetShapes(point), 168);
  EXPECT_EQ(Make("TOutFunc_RangesMake2")->GetShapes(point), 164);
  EXPECT_EQ(Make("TOutFunc_RangeSecondVal")->GetResultTypeFor(point), Type(kDate));
}

}  // namespace
}  // namespace zn::test
