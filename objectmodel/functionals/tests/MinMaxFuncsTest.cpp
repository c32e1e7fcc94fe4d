// The extreme functionals against frames of their own: when the minimum and maximum
// rescan, the empty dates they skip, the lower bound and its write back, and the value
// at a list's greatest key.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "objectmodel/functionals/omInFuncMinMax.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {
namespace {

class MinMaxFuncsTest : public NodeTest {
 protected:
  // The day of the new date value; nullopt without one or for a null date.
  std::optional<uint32_t> NewDay() const {
    const TAtomValue* atom = GetAtomOfOrNil(NewValue());
    if (atom == nullptr || atom->IsNull()) return std::nullopt;
    return ValAsDate(NewValue(), 0);
  }

  TInFunc_AtomMinimum min_;
  TInFunc_AtomMaximum max_;
};

// Minimum over 5, 3, 8 (current 3): what each change gives and whether it rescans.
TEST_F(MinMaxFuncsTest, MinimumRescansOnlyWhenTheExtremeMayHaveGone) {
  const struct {
    const char* name;
    TInFunc_AtomMinMaxCustom* func;
    long double current;
    std::vector<TSrc> sources;  // after the change
    int kind;                   // 0 full, 1 direct old -> new, 2 unset, 3 reset
    TSrc oldValue, newValue;
    long double result;
    bool rescans;
  } rows[] = {
      {"min of 5, 3, 8", &min_, 0, {5, 3, 8}, 0, {}, {}, 3, true},
      {"min: 3 -> 9", &min_, 3, {5, 9, 8}, 1, 3, 9, 5, true},
      {"min: 8 -> 1", &min_, 3, {5, 3, 1}, 1, 8, 1, 1, false},
      {"min: 8 -> 4", &min_, 3, {5, 3, 4}, 1, 8, 4, 3, true},
      {"min: the 3 leaves", &min_, 3, {5, 8}, 2, {}, 3, 5, true},
      {"min: the 8 leaves", &min_, 3, {5, 3}, 2, {}, 8, 3, false},
      {"min: 2 comes back", &min_, 3, {5, 3, 8, 2}, 3, {}, 2, 2, false},
      {"max of 5, 3, 8", &max_, 0, {5, 3, 8}, 0, {}, {}, 8, true},
      {"max: 3 -> 9", &max_, 8, {5, 9, 8}, 1, 3, 9, 9, false},
      {"max: the 8 leaves", &max_, 8, {5, 3}, 2, {}, 8, 5, true},
      {"max: the 5 leaves", &max_, 8, {3, 8}, 2, {}, 5, 8, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NewFrame(row.kind == 0 ? TSrc() : TSrc(row.current));
    Sources(1, row.sources);
    switch (row.kind) {
      case 1:
        Direct(1, row.oldValue, row.newValue);
        break;
      case 2:
        URData(1, wpUnset, row.newValue);
        break;
      case 3:
        URData(1, wpReset, row.newValue);
        break;
    }
    row.func->CalcResult(*frame_, row.kind == 0 ? 1 : 0);
    EXPECT_EQ(Result(), row.result);
    EXPECT_EQ(Opened() > 0, row.rescans) << "the parameter cursor was opened";
  }
}

TEST_F(MinMaxFuncsTest, AbsentSourcesAreSkippedOnDatesAndEmptyNumbersElsewhere) {
  // A number target: an absent source stands as an empty number (0 for the order).
  NewFrame();
  Sources(1, {std::nullopt, -3});
  max_.CalcResult(*frame_, 1);
  ASSERT_NE(NewValue(), nullptr);
  EXPECT_TRUE(NewValue()->IsNull()) << "the empty number is the maximum";
  NewFrame();
  Sources(1, {-3});
  max_.CalcResult(*frame_, 1);
  EXPECT_EQ(Result(), -3);

  // A date target: nil sources are skipped and an empty date never wins.
  Target(11);
  NewFrame();
  Target(11);
  Source(1, nullptr);
  Source(1, nullptr);
  max_.CalcResult(*frame_, 1);
  ASSERT_NE(NewValue(), nullptr) << "an empty date";
  EXPECT_EQ(NewDay(), std::nullopt);
  EXPECT_EQ(NewValue()->GetType(), Type(11));
  NewFrame();
  Target(11);
  Source(1, Date(std::nullopt));
  Source(1, Date(40));
  Source(1, nullptr);
  Source(1, Date(30));
  min_.CalcResult(*frame_, 1);
  EXPECT_EQ(NewDay(), 30u);
  // A direct change to an empty date keeps the current minimum.
  NewFrame();
  Target(11);
  Current(Date(30));
  frame_->impulse = std::make_unique<TDirectIID>(std::make_unique<TValRef>(Date(40)), nullptr,
                                                 std::make_unique<TValRef>(Date(std::nullopt)));
  frame_->impulseParam = 1;
  Source(1, Date(30));
  min_.CalcResult(*frame_, 0);
  EXPECT_EQ(NewDay(), 30u);
}

TEST_F(MinMaxFuncsTest, OrderedTargetsAndPhases) {
  const struct {
    int32_t idt;
    bool accepted;
  } types[] = {{11, true}, {12, true}, {13, true}, {15, true}, {7, true}, {4, false}, {10, false}};
  for (const auto& t : types) {
    Target(t.idt);
    EXPECT_EQ(max_.AcceptsTarget(Point()), t.accepted) << t.idt;
  }
  Target(15);
  NewFrame(3);
  URData(1, wpSet, 4);
  EXPECT_EQ(RaisedBy([&] { min_.CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: D.Phase");
  // A source finer than the target recalculates.
  attr_->Exactness = 0;
  EXPECT_TRUE(min_.LosesPrecision(Point(), 2));
  EXPECT_FALSE(min_.LosesPrecision(Point(), 0));
}

TEST_F(MinMaxFuncsTest, NotSmallerKeepsTheBoundAndLowersTheSourceOnAWrite) {
  TInFunc_NotSmalle func;
  const struct {
    TSrc s, delta, current, result;
  } cases[] = {
      {10, 2, 15, 15}, {10, 2, 5, 12}, {10, std::nullopt, std::nullopt, 10}, {kNull, 2, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    NewFrame(c.current);
    Sources(1, {c.s});
    Sources(2, {c.delta});
    func.CalcResult(*frame_, 0);
    EXPECT_EQ(Result(), c.result);
  }
  // Writing 11 lowers S to 9.
  NewFrame(12);
  Sources(1, {10});
  Sources(2, {2});
  exec_->single.SetNewValue(Number(number_, 11));
  TReverseRec rec{*frame_, 1, exec_->single};
  EXPECT_EQ(Held(func.GetReverseValue(rec).get()), 9);
  TReverseRec second{*frame_, 2, exec_->single};
  EXPECT_EQ(RaisedBy([&] { func.GetReverseValue(second); }), "CASE OUT OF RANGE: AParams.ParamNum");
  std::unique_ptr<TCustomVal> reverse = Number(number_, 1);
  TReversePassRec pass{*frame_, 1, reverse, nullptr, nullptr};
  EXPECT_EQ(RaisedBy([&] { func.ReverseSourcePass(pass); }), "CASE OUT OF RANGE: Алгоритмическая ошибка");

  // On a date: day 100 + 1.6 is day 101.
  NewFrame();
  Target(11);
  Source(1, Date(100));
  Sources(2, {1.6L});
  func.CalcResult(*frame_, 1);
  EXPECT_EQ(NewDay(), 101u);
  // A string target is not supported.
  NewFrame();
  Target(10);
  Sources(1, {1});
  EXPECT_EQ(RaisedBy([&] { func.CalcResult(*frame_, 1); }), "Тип данных в функционале не поддерживается");
}

TEST_F(MinMaxFuncsTest, ListMaxValueTakesTheDataAtTheGreatestKey) {
  TInFunc_ListMaxValue func;
  const auto list = [&](std::vector<std::pair<long double, long double>> items) {
    std::unique_ptr<TCustomVal> node = CreateValByPhysics(number_, 0, 1, vmInside, vcSimple);
    auto* values = dynamic_cast<TListVal*>(node.get());
    values->SetKeyType(number_);
    for (auto [key, data] : items)
      values->Insert(TAtomFloat::CreateValue(key).get(), TAtomFloat::CreateValue(data).get());
    return node;
  };
  NewFrame();
  Source(1, list({}));
  func.CalcResult(*frame_, 1);
  ASSERT_NE(NewValue(), nullptr);
  EXPECT_TRUE(NewValue()->IsNull()) << "an empty value";
  NewFrame();
  Source(1, list({{1, 10}, {5, 50}, {3, 30}}));
  func.CalcResult(*frame_, 1);
  EXPECT_EQ(Result(), 50);
  // A direct change brings its list; an unset reads the parameter again.
  NewFrame();
  frame_->impulse = std::make_unique<TDirectIID>(nullptr, nullptr,
                                                 std::make_unique<TValRef>(list({{2, 20}, {7, 70}})));
  func.CalcResult(*frame_, 0);
  EXPECT_EQ(Result(), 70);
  EXPECT_EQ(Opened(), 0u);
  NewFrame();
  Source(1, list({{4, 40}}));
  URData(1, wpUnset, 1);
  func.CalcResult(*frame_, 0);
  EXPECT_EQ(Result(), 40);
  EXPECT_EQ(RaisedBy([&] { func.CalcResult(*frame_, 2); }), "CASE OUT OF RANGE: mode");
}

}  // namespace
}  // namespace zn::test
