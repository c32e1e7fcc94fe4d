// The range incoming functionals over a frame double: the intersection, union and
// difference of the sources, the assembly and its write-back into each parameter, the
// tests of values against ranges, the list that refuses overlapping ranges, and their
// declarations.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncRanges.h"
#include "objectmodel/functionals/omOutFuncRanges.h"
#include "objectmodel/functionals/tests/RangeFixture.h"

namespace zn::test {
namespace {

// The first two constants are type numbers handed to Type() and RangeFrame(). The third is a
// precision at which date ends fall on the first of their month: 17.03.2023 comes out of the
// assembly as 01.03.2023.
constexpr int32_t kDate = 11;
constexpr int32_t kNumber = 15;
constexpr uint16_t kMonths = 2;

// Tests prepare the frame first with RangeFrame and Source, then let Calc run one functional over
// it. Calc connects nothing itself, so whatever the frame holds at that moment is the complete
// input.
class RangeInFuncsTest : public RangeTest {
 protected:
  template <typename T>
  std::string Calc() {
    // The result is read back from the target's new value and not from a return value, so a
    // functional that writes nothing is also visible in the text.
    MakeIn<T>()->CalcResult(*frame_, 1);
    return TextOf(NewValue());
  }
};

TEST_F(RangeInFuncsTest, IntersectionAndUnionOfTheSources) {
  // An intersection shares touching ends (1..5 and 5..9 give 5..5) and turns null when a source is
  // inverted or has a null end. A union spans gaps (1..2 and 5..6 give 1..6), passes over inverted
  // sources and counts a null low end as 0, so 3..5 with ..8 gives 0..8.
  const struct {
    bool intersection;
    std::vector<const char*> sources;
    const char* result;
  } cases[] = {
      {true, {"1..5", "3..9"}, "3..5"},
      {true, {"1..5", "5..9"}, "5..5"},
      {true, {"1..2", "3..4"}, "<null>"},
      {true, {"1..5", "..7"}, "<null>"},
      {true, {"4..2", "1..5"}, "<null>"},
      {true, {"1..5", "7..6"}, "<null>"},
      {true, {nullptr, "", "1..5", nullptr}, "1..5"},
      {true, {}, "<null>"},
      {true, {"1..9", "2..8", "3..12"}, "3..8"},
      {false, {"1..2", "5..6"}, "1..6"},
      {false, {"9..7", "1..2"}, "1..2"},
      {false, {"1..2", "9..7", "3..4"}, "1..4"},
      {false, {"3..5", "..8"}, "0..8"},
      {false, {nullptr}, "<null>"},
  };
  for (const auto& c : cases) {
    // The target starts as 1..3, which no case expects, so a functional that merely left the old
    // value in place would fail here, also where the expected result is null.
    RangeFrame(kNumber, 0, "1..3");
    // A nullptr still connects a source, one without a value, while an empty text connects a null
    // range. Both are passed over: with 1..5 beside them the intersection stays 1..5.
    for (const char* text : c.sources) Source(1, text != nullptr ? R(text) : nullptr);
    const std::string result =
        c.intersection ? Calc<TInFunc_RangeIntersection>() : Calc<TInFunc_RangeUnion>();
    EXPECT_EQ(result, c.result) << (c.intersection ? "intersection " : "union ") << c.sources.size();
  }
}

TEST_F(RangeInFuncsTest, SubtractionOfTheSecondParameterFromTheFirst) {
  // The result is a single range, so when the subtrahend lies inside the minuend just the lower
  // remainder is kept: 1..10 minus 3..4 gives 1..3, and 4..10 is dropped. The upper remainder
  // appears when nothing is left below, as in 1..10 minus 0..3, which gives 3..10.
  const struct {
    const char* minuend;     // nullptr: no source
    const char* subtrahend;  // nullptr: no source
    const char* result;
  } cases[] = {
      {"1..10", "3..4", "1..3"},  {"1..10", "0..20", "<null>"}, {"1..10", "1..20", "<null>"},
      {"1..10", "0..3", "3..10"}, {"1..10", "1..9", "9..10"},   {"1..10", "4..3", "3..4"},
      {"1..10", nullptr, "1..10"}, {"1..10", "", "1..10"},      {"", "1..2", "<none>"},
      {nullptr, "1..2", "<none>"}, {"0..0", "1..2", "0..0"},
  };
  for (const auto& c : cases) {
    RangeFrame(kNumber, 0, "7..8");
    // Unlike the intersection cases, nullptr here leaves the parameter without a source. A missing
    // or null minuend gives no value at all, not the old 7..8; a missing or null subtrahend leaves
    // the minuend unchanged.
    if (c.minuend != nullptr) Source(1, R(c.minuend));
    if (c.subtrahend != nullptr) Source(2, R(c.subtrahend));
    EXPECT_EQ(Calc<TInFunc_RangeSubtraction>(), c.result)
        << (c.minuend ? c.minuend : "nil") << " - " << (c.subtrahend ? c.subtrahend : "nil");
  }
}

TEST_F(RangeInFuncsTest, AssemblyFromEndsDurationAndOffset) {
  // Ends given directly replace those of the base, and the offset is added afterwards: base 1..5
  // with second end 9 and offset -1 becomes 1..9, then 0..8. A duration counts only when no second
  // end is given, so 5 months beside 01.04.2023 change nothing. A duration without a value closes
  // the range on its first end, unless parameter 6 allows an empty second one.
  const struct {
    int32_t idt;
    uint16_t precision;
    const char* first;
    const char* second;
    const char* base;
    std::optional<long double> duration;  // kNull: connected without value
    std::optional<long double> offset;
    std::optional<bool> allowEmptySecond;
    const char* result;
  } cases[] = {
      {kDate, kMonths, "01.03.2023", nullptr, nullptr, 2, {}, {}, "01.03.2023..01.05.2023"},
      {kDate, kMonths, "01.03.2023", nullptr, nullptr, kNull, {}, {}, "01.03.2023..01.03.2023"},
      {kDate, kMonths, "01.03.2023", nullptr, nullptr, kNull, {}, true, "01.03.2023.."},
      {kDate, kMonths, "01.03.2023", nullptr, nullptr, 2, {}, true, "01.03.2023..01.05.2023"},
      {kDate, kMonths, "17.03.2023", nullptr, nullptr, {}, {}, {}, "01.03.2023.."},
      {kDate, kMonths, "01.03.2023", "01.04.2023", nullptr, 5, {}, {}, "01.03.2023..01.04.2023"},
      {kNumber, 0, nullptr, nullptr, "1..5", {}, 10, {}, "11..15"},
      {kNumber, 0, "3", nullptr, "1..5", {}, {}, {}, "3..5"},
      {kNumber, 0, nullptr, "9", "1..5", {}, -1, {}, "0..8"},
      {kNumber, 0, "3", "7", nullptr, {}, {}, {}, "3..7"},
      {kNumber, 1, "3,14", "7,77", nullptr, {}, {}, {}, "3,1..7,8"},
      {kNumber, 0, nullptr, nullptr, nullptr, {}, {}, true, "1..2"},
  };
  for (const auto& c : cases) {
    // Only number cases start with a current value. The last of them connects just parameter 6 and
    // expects the old 1..2 to survive, because that flag alone supplies nothing to assemble.
    RangeFrame(c.idt, c.precision, c.idt == kNumber ? "1..2" : nullptr);
    if (c.first != nullptr) Source(1, V(c.first));
    if (c.second != nullptr) Source(2, V(c.second));
    if (c.base != nullptr) Source(3, R(c.base));
    if (c.duration) Source(4, Number(Type(kNumber), *c.duration));
    if (c.offset) Source(5, Num(*c.offset));
    if (c.allowEmptySecond) Source(6, Logic(*c.allowEmptySecond));
    EXPECT_EQ(Calc<TInFunc_RangeAssembly>(), c.result) << (c.first ? c.first : "") << " / " << c.precision;
  }
  RangeFrame(kNumber, 0, "1..2");
  // The duration is connected but has no value, and there is no first end to count from, so the
  // result is the target's current range and not a null one.
  Source(4, nullptr);
  EXPECT_EQ(Calc<TInFunc_RangeAssembly>(), "1..2") << "nothing given: the target stays";
}

TEST_F(RangeInFuncsTest, AssemblyWritesTheRangeBackIntoEachParameter) {
  // Plays a user's edit of the target: the new range is set to 20..30 and the functional is asked
  // what parameter n must become to produce it. The new value is set again on each call, while the
  // sources stay as the test connected them.
  const auto reverse = [&](int32_t n) {
    exec_->single.SetNewValue(R("20..30"));
    TReverseRec rec{*frame_, n, exec_->single};
    return TextOf(MakeIn<TInFunc_RangeAssembly>()->GetReverseValue(rec).get());
  };
  RangeFrame(kNumber, 0);
  // With base 1..5 and offset 10, the ends go back as 20 - 10 = 10 and 30 - 10 = 20, the whole
  // range as 10..20, and the duration as 30 - 20 = 10, which the offset does not affect.
  Source(3, R("1..5"));
  Source(5, Num(10));
  EXPECT_EQ(reverse(1), "10") << "the offset undone";
  EXPECT_EQ(reverse(2), "20");
  EXPECT_EQ(reverse(3), "10..20");
  EXPECT_EQ(reverse(4), "10");
  // The present offset of 10 is not subtracted here, since it is the very value being replaced: 20
  // - 1 = 19.
  EXPECT_EQ(reverse(5), "19") << "the distance from the first end of parameter 3";
  EXPECT_EQ(RaisedBy([&] { reverse(7); }), "CASE OUT OF RANGE: Param");
  RangeFrame(kNumber, 0);
  // Both a first end and a base range are connected, and the first end wins: 20 - 4 = 16, where
  // the base range would have given 19.
  Source(1, V("4"));
  Source(3, R("1..5"));
  EXPECT_EQ(reverse(5), "16") << "parameter 1 is the base first";
  RangeFrame(kNumber, 0);
  EXPECT_EQ(reverse(5), "<none>") << "without a base nothing is written";
  EXPECT_EQ(reverse(1), "20");

  RangeFrame(kDate, kMonths);
  // The base 17.01.2023 counts as 01.01.2023 at month precision, and the new first end is
  // 01.04.2023, so the offset is a whole 3 months.
  Source(1, V("17.01.2023"));
  exec_->single.SetNewValue(R("01.04.2023..01.05.2023"));
  TReverseRec rec{*frame_, 5, exec_->single};
  EXPECT_EQ(TextOf(MakeIn<TInFunc_RangeAssembly>()->GetReverseValue(rec).get()), "3")
      << "months from the base cut to its month";
}

TEST_F(RangeInFuncsTest, ValuesInRanges) {
  // A range value must lie wholly inside, so 5..11 fails against 1..10. The fallback answers when
  // no ranges are connected, and without a fallback that answer is true. It does not override a
  // real comparison: 2 against 1..10 and 3..4 is false although the fallback is true.
  const struct {
    bool any;
    std::vector<const char*> ranges;
    std::vector<const char*> values;  // "a..b" a range value, else a number
    std::optional<bool> fallback;
    bool result;
  } cases[] = {
      {false, {}, {"2"}, {}, true},
      {false, {}, {"2"}, false, false},
      {false, {"1..10"}, {"2", "5..9"}, {}, true},
      {false, {"1..10"}, {"2", "11"}, {}, false},
      {false, {"1..10"}, {"5..11"}, {}, false},
      {false, {"1..10", "3..4"}, {"2"}, true, false},
      {false, {"1.."}, {"2"}, false, false},
      {false, {"1..10"}, {}, false, false},
      {true, {"1..3", "8..9"}, {"8"}, {}, true},
      {true, {"1..3", "8..9"}, {"5"}, true, false},
      {true, {}, {"5"}, {}, true},
      {true, {"1.."}, {"5"}, false, false},
      {true, {"1..3"}, {"4", "2..3"}, {}, true},
  };
  for (const auto& c : cases) {
    RangeFrame(kNumber, 0);
    // The target has to hold a yes or no, so the attribute's type and physics are replaced after
    // RangeFrame. The element type stays a number, which R and V still need to read the sources.
    attr_->AType = Type(4);
    attr_->Physic = PhysPlain;
    for (const char* range : c.ranges) Source(1, R(range));
    for (const char* value : c.values)
      Source(2, std::string_view(value).find("..") != std::string_view::npos ? R(value) : V(value));
    if (c.fallback) Source(3, Logic(*c.fallback));
    if (c.any)
      MakeIn<TInFunc_RangeAnySubvalues>()->CalcResult(*frame_, 1);
    else
      MakeIn<TInFunc_RangeSubvalues>()->CalcResult(*frame_, 1);
    // The opposite of the expected answer is passed as the second argument, so falling back on it
    // cannot make a case pass by accident.
    EXPECT_EQ(ValAsLogic(NewValue(), !c.result), c.result)
        << (c.any ? "any " : "all ") << c.ranges.size() << " ranges, " << c.values.size() << " values";
  }
}

TEST_F(RangeInFuncsTest, AListOfRangesIsWalkedBetweenItsPositions) {
  // The list keeps its own order: the element numbers are looked up.
  const auto numberOf = [](TListVal& list, long double first) {
    // Returns the element number counted from 1, or 0 when no range starts with the given value.
    // Positions in the list count from 0, hence the added one.
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      if (static_cast<const TAtomRange*>(list.GetValueAtom())->Low()->GetAsFloat() == first) return i + 1;
    }
    return 0;
  };
  // The cases are rebuilt on every pass because they depend on element numbers looked up in that
  // pass's new list. The loop bound must be kept equal to the number of cases.
  for (int32_t c = 0; c < 6; ++c) {
    RangeFrame(kNumber, 0);
    attr_->AType = Type(4);
    attr_->Physic = PhysPlain;
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(element_, 0, 1, vmInside, vcInterval);
    auto* list = dynamic_cast<TListVal*>(node.get());
    ASSERT_NE(list, nullptr);
    for (const char* range : {"1..3", "5..9"}) list->Insert(nullptr, RangeAtom(range).get());
    // The value tested is 6, which lies in 5..9 but not in 1..3. Without limits both ranges must
    // hold it and the answer is false; limited to this element it becomes true.
    const long double holding = numberOf(*list, 5);  // the range that holds the value
    const long double other = numberOf(*list, 1);
    // Fractional limits are rounded: for element 2, the limits 2.4 and 1.6 both mean 2. A minimum
    // of 3 lies past the two elements, so no range is left to check and the answer is true.
    const struct {
      std::optional<long double> min, max;
      bool result;
    } cases[] = {
        {{}, {}, false},
        {holding, holding, true},
        {other, other, false},
        {holding + 0.4L, holding - 0.4L, true},
        {3, {}, true},
        {{}, 0, false},  // element 0 is position -1: no limit either
    };
    // The list passes into the frame here, so the element numbers must be looked up before this
    // line.
    Source(1, std::move(node));
    Source(2, V("6"));
    if (cases[c].min) Source(4, Num(*cases[c].min));
    if (cases[c].max) Source(5, Num(*cases[c].max));
    MakeIn<TInFunc_RangeSubvalues>()->CalcResult(*frame_, 1);
    EXPECT_EQ(ValAsLogic(NewValue(), !cases[c].result), cases[c].result) << "case " << c;
  }
}

// The target "L": a list of number ranges holding 1..5 and 6..9.
class RangeListTest : public RangeInFuncsTest {
 protected:
  void SetUp() override {
    RangeInFuncsTest::SetUp();
    // Sets the element type that RangeAtom reads. It has to come before Reset, which builds the
    // two initial ranges through RangeAtom.
    Range(kNumber, 0);
    list_ = AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, true));
    Reset();
  }
  // A new point over L holding 1..5 and 6..9, its parameters without sources.
  void Reset() {
    // The frame is built over this point, so both are replaced together and the frame comes last.
    // Sources connected to the old frame are gone afterwards.
    exec_ = std::make_unique<TTestExec>(type_, list_);
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(number_, 0, 1, vmInside, vcInterval);
    exec_->list = std::make_unique<TListModifier>(std::unique_ptr<TListVal>(dynamic_cast<TListVal*>(node.release())));
    // These go straight into the list and not through the functional, so the overlap check plays
    // no part in preparing it.
    for (const char* range : {"1..5", "6..9"}) List().Insert(nullptr, RangeAtom(range).get());
    frame_ = std::make_unique<TTestFrame>(*exec_);
  }
  TListVal& List() { return *exec_->list->GetList(); }
  // What inserting the range does: "" when it is taken, else the refusal.
  std::string Insert(const char* range) {
    const int32_t before = List().Count();
    std::unique_ptr<TAtomRange> atom = RangeAtom(range);
    std::string refusal;
    try {
      MakeIn<TInFunc_ListOfNonIntersectionRange>()->InsertElement(*frame_, nullptr, atom.get());
    } catch (const ETransactError& e) {
      refusal = Cp1251ToUtf8(e.what());
      EXPECT_EQ(e.Code(), 1);
      EXPECT_EQ(e.Attr(), list_);
    }
    // Ties the message to the effect: a range that is taken adds exactly one element, and a
    // refused one leaves the count as it was.
    EXPECT_EQ(List().Count(), before + (refusal.empty() ? 1 : 0)) << range;
    return refusal;
  }
  std::string Overlap() const { return "Атрибут " + Cp1251ToUtf8(list_->GetFullName()) + ": интервалы пересекаются"; }

  TAttr* list_ = nullptr;
};

TEST_F(RangeListTest, RefusesARangeThatOverlapsOrTouchesAnElement) {
  // Touching counts as overlapping, so 5..6 and 9..9 are refused. Ends are compared at the
  // attribute's precision of whole numbers: 9,6 becomes 10 and clears 6..9, while 9,4 becomes 9
  // and touches it. The inverted 8..7 is taken even though both its ends lie within 6..9.
  const struct {
    const char* range;
    bool taken;
  } cases[] = {
      {"10..12", true}, {"5..6", false}, {"9..9", false}, {"-3..0", true},  {"2..3", false},
      {"0..20", false}, {"8..7", true},  {"9,6..11", true}, {"9,4..11", false},
  };
  for (const auto& c : cases) {
    // A range taken in one case would stand in the way of later ones, so each case starts from the
    // two initial elements.
    Reset();
    EXPECT_EQ(Insert(c.range), c.taken ? "" : Overlap()) << c.range;
  }
  Reset();
  // Insert cannot be used here: it expects the count to grow whenever nothing is thrown, but an
  // empty range is passed over silently.
  std::unique_ptr<TAtomRange> empty = RangeAtom("");
  MakeIn<TInFunc_ListOfNonIntersectionRange>()->InsertElement(*frame_, nullptr, empty.get());
  EXPECT_EQ(List().Count(), 2) << "an empty element is not inserted";
}

TEST_F(RangeListTest, TheCheckIsTurnedOffByParameterThreeOrTheAttribute) {
  frame_->sources[2].push_back(Text("пересечение"_cp));
  EXPECT_EQ(Insert("5..6"), "пересечение") << "parameter 2 is the text of the refusal";
  // A false value leaves the check on. The true one added next stands beside it as a second
  // source, and that is enough to turn the check off.
  frame_->sources[3].push_back(Logic(false));
  EXPECT_NE(Insert("5..6"), "");
  frame_->sources[3].push_back(Logic(true));
  EXPECT_EQ(Insert("5..6"), "");
  Reset();
  // The flag belongs to the attribute, which Reset does not recreate, so it must be set back by
  // hand before the check can be seen working again.
  list_->SuspendOverlapCheck = 1;
  EXPECT_EQ(Insert("5..6"), "");
  list_->SuspendOverlapCheck = 0;
  EXPECT_EQ(Insert("2..3"), Overlap());
}

TEST_F(RangeListTest, ARebuildRefusesOverlappingSources) {
  // The initial elements are removed so that the refusal can come only from the two sources, which
  // meet at 5.
  List().Clear();
  frame_->sources[1].push_back(R("1..5"));
  frame_->sources[1].push_back(R("5..7"));
  EXPECT_THROW(MakeIn<TInFunc_ListOfNonIntersectionRange>()->CalcResult(*frame_, 1), ETransactError);
  Reset();
  // Without this, the two initial elements could by themselves account for the expected count of
  // 2.
  List().Clear();
  frame_->sources[1].push_back(R("1..5"));
  frame_->sources[1].push_back(R("6..7"));
  frame_->sources[3].push_back(Logic(false));
  MakeIn<TInFunc_ListOfNonIntersectionRange>()->CalcResult(*frame_, 1);
  EXPECT_EQ(List().Count(), 2);
}

TEST_F(RangeInFuncsTest, DeclarationsInTheRegistry) {
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  const struct {
    int32_t number;
    const char* name;
    const char* caption;
    const char* symbol;
    const char* image;
    uint8_t resultType;
    uint8_t shapes;
    std::vector<const char*> params;
  } cases[] = {
      {50, "TInFunc_RangeAssembly", "Сборка интервала", "|-|<=", "list:new", 2, 164,
       {"Первое значение", "Второе значение", "Интервал", "Продолжительность интервала", "Смещение интервала",
        "Разрешить nil во втором значении"}},
      {51, "TInFunc_RangeIntersection", "Пересечение интервалов", "|-|*", "func_mult", 2, 164, {"*"}},
      {52, "TInFunc_RangeUnion", "Объединение интервалов", "|-|U", "func_totalize", 2, 164, {"U"}},
      {53, "TInFunc_RangeSubtraction", "Вычетание интервалов", "|-|", "func_add", 2, 164, {"[=]", "[-]"}},
      {62, "TInFunc_RangeSubvalues", "Вхождение всех значений во все интервалы", "|-|?vals", "res>help", 4, 168,
       {"Интервалы", "Значения", "По-умолчанию, если интервалов нет", "Интервалы Min Pos", "Интервалы Max Pos"}},
      {64, "TInFunc_ListOfNonIntersectionRange", "Список непересекающихся интервалов",
       "Список непересекающихся интервалов", "scroll", 1, 156, {"интервалы", "Строка ошибки", "НЕ контролировать[false]"}},
      {65, "TInFunc_RangeAnySubvalues", "Вхождение любого из значений в любой интервал", "|-|?vals", "res>help", 4,
       168,
       {"Интервалы", "Значения", "По-умолчанию, если интервалов нет", "Интервалы Min Pos", "Интервалы Max Pos"}},
  };
  for (const auto& c : cases) {
    const auto* decl = dynamic_cast<const TInFuncDeclImpl*>(registry.InDecls().GetItem(c.number));
    ASSERT_NE(decl, nullptr) << c.name;
    EXPECT_EQ(decl->GetFuncClass().Name, c.name);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), c.symbol);
    EXPECT_EQ(decl->Fields.ImageName, c.image);
    EXPECT_EQ(decl->ResultType, c.resultType) << c.name;
    EXPECT_EQ(decl->TargetShapes(), c.shapes) << c.name;
    // Stops the test on a mismatch, because the loop below uses the expected count to index the
    // declared parameters, which are numbered from 1.
    ASSERT_EQ(decl->Params().Count(), static_cast<int32_t>(c.params.size())) << c.name;
    for (size_t i = 0; i < c.params.size(); ++i)
      EXPECT_EQ(Cp1251ToUtf8(decl->Params().GetParam(static_cast<int32_t>(i + 1))->Caption()), c.params[i]);
  }
  const auto* assembly = dynamic_cast<const TInFuncDeclImpl*>(registry.InDecls().GetItem(50));
  EXPECT_EQ(Cp1251ToUtf8(assembly->Params_.Item(4)->Hint),
            "Задается в текущей точности интервала, можно передавать нецелое число (например -  1,5 месяца).");
  // Parameters 1 to 5 are the ones GetReverseValue can compute a value for in the write-back test;
  // the flag in parameter 6 takes none.
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(assembly->Params_.Item(n)->AllowsReverseSource, n <= 5) << n;
  const auto* list = dynamic_cast<const TInFuncDeclImpl*>(registry.InDecls().GetItem(64));
  EXPECT_TRUE(list->Params_.Item(1)->IsList);
  EXPECT_TRUE(list->Params_.Item(3)->HandlesUnset && list->Params_.Item(3)->HandlesReset &&
              list->Params_.Item(3)->AllowsSetSource);
}

TEST_F(RangeInFuncsTest, ParameterKindsAndFullRecalculation) {
  Range(kDate, kMonths);
  // The range parameter follows the target's type, here dates, while the duration and the flag
  // keep types of their own whatever the target is.
  const TFuncPnt point(type_, attr_, ifkCalculate, 0);
  std::unique_ptr<TInFunc_RangeAssembly> assembly = MakeIn<TInFunc_RangeAssembly>();
  EXPECT_EQ(assembly->GetParamType(3, point), Type(kDate));
  EXPECT_EQ(assembly->GetParamType(4, point), Type(14));
  EXPECT_EQ(assembly->GetParamType(6, point), Type(4));
  EXPECT_EQ(assembly->GetParamShapes(3, point), 164);
  EXPECT_EQ(assembly->GetParamShapes(5, point), 168);
  // An unknown parameter number raises in both queries, but the messages differ: the type query
  // names Param and the shapes query names index.
  EXPECT_EQ(RaisedBy([&] { assembly->GetParamType(7, point); }), "CASE OUT OF RANGE: Param");
  EXPECT_EQ(RaisedBy([&] { assembly->GetParamShapes(0, point); }), "CASE OUT OF RANGE: index");
  std::unique_ptr<TInFunc_RangeSubvalues> subvalues = MakeIn<TInFunc_RangeSubvalues>();
  EXPECT_EQ(subvalues->GetParamType(1, point), Type(2));
  EXPECT_EQ(subvalues->GetParamShapes(1, point), 188);
  EXPECT_EQ(subvalues->GetParamShapes(2, point), 172);
  EXPECT_EQ(RaisedBy([&] { subvalues->GetParamType(6, point); }), "CASE OUT OF RANGE: Param");
  std::unique_ptr<TInFunc_ListOfNonIntersectionRange> list = MakeIn<TInFunc_ListOfNonIntersectionRange>();
  EXPECT_EQ(list->GetParamType(2, point), Type(10));
  EXPECT_EQ(list->GetParamShapes(1, point), 180);
  std::unique_ptr<TInFunc_RangeUnion> unite = MakeIn<TInFunc_RangeUnion>();
  for (TCalcIncomingFunc* func : std::initializer_list<TCalcIncomingFunc*>{assembly.get(), subvalues.get(), unite.get()}) {
    EXPECT_TRUE(func->LosesPrecision(point, 6)) << func->ClassName();
  }
  EXPECT_TRUE(assembly->ParamAcceptsUnsetSource(2));
  EXPECT_FALSE(subvalues->ParamAcceptsUnsetSource(1));
  // An impulse recomputes in full.
  RangeFrame(kNumber, 0);
  Source(1, R("1..5"));
  Source(1, R("3..9"));
  Direct(1, 1, 2);
  // Calc passes 1 as the last argument, this call 0. Working from one source alone would give 1..5
  // or 3..9, so 3..5 shows that both were read again.
  MakeIn<TInFunc_RangeIntersection>()->CalcResult(*frame_, 0);
  EXPECT_EQ(TextOf(NewValue()), "3..5");
}

}  // namespace
}  // namespace zn::test
