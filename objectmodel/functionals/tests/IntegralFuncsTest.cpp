// The integral functionals over a list keyed by date read by the data engine: the
// integral of the step function over periods, up to a date, and the date and the days
// at which it reaches a weight; and the walk's own edges.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <variant>

#include "foundation/ValuePhysic.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omOutFunc_Integral.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Drives the integral functionals in two ways: through the data engine, on a date-keyed list
// attribute, and by direct calls to the functions that walk a plain vector of steps. In the engine
// tests the fixture builds the list, steps are inserted once a transaction is open, and each
// functional is then read by its registry number with a source and a target parameter. Each key
// starts a period in which its value is the daily rate, lasting until the next key.
constexpr int32_t kByInterval = 81;
constexpr int32_t kSecondDate = 82;
constexpr int32_t kByDates = 98;
constexpr int32_t kUntil = 99;
constexpr int32_t kUntilAgain = 100;
// Unlike 82, this one takes the start date as its source parameter, and a null start gives no
// result.
constexpr int32_t kSecondDate2 = 101;
constexpr int32_t kGetDays = 102;

// Steps (day 10, 2.0), (day 20, 3.0) in a list of numbers keyed by date.
class IntegralFuncsTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    // The key type needs its date atom class before the list uses it; the same type later builds
    // the date parameters and is the expected result type.
    date_ = declaration_->GetType(11);
    date_->SetAtomClass(&TAtomDate::StaticClass());
    list_ = test::AddAttr(*type_, "L", number_, MakePhysics(false, 1, false, false));
    list_->KeyType = date_;
    Install();
  }
  // Takes no object: the path holds only the list's own step, so a transaction must already be
  // open through Begin().
  void Step(uint32_t day, long double value) {
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list_->IDA)}, {});
    std::unique_ptr<TAtomValue> key = TAtomDate::CreateValue(day);
    std::unique_ptr<TAtomValue> data = TAtomFloat::CreateValue(value);
    Data().ListInsert(*path, key->GetData(), key->GetDataSize(), data->GetData(), data->GetDataSize(), 0);
  }
  std::unique_ptr<TCustomVal> Date(std::optional<uint32_t> day) {
    std::unique_ptr<TAtomValue> atom = TAtomDate::CreateValue(day.value_or(0));
    // A missing day becomes a date value holding null, which is a different input from passing no
    // parameter at all.
    if (!day) TAtomValue::SetNull(atom.get());
    return CreateAtomValOf(date_, std::move(atom), vcSimple);
  }
  // A missing bound is passed as a null pointer, leaving the range open on that side.
  std::unique_ptr<TCustomVal> Range(std::optional<uint32_t> low, std::optional<uint32_t> high) {
    return CreateAtomValOf(date_,
                           TAtomRange::CreateBounds(TAtomDate::StaticClass(), low ? &*low : nullptr,
                                                    high ? &*high : nullptr),
                           vcInterval);
  }
  // The list read through functional N with the source and target parameters.
  std::optional<long double> Read(TStructValImpl& object, int32_t n, std::unique_ptr<TCustomVal> source,
                                  std::unique_ptr<TCustomVal> target) {
    std::unique_ptr<TCustomVal> value =
        TDataEngineImpl::GetOutFuncValue(object, list_->IDA, source.get(), target.get(), n, 0);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    // No value and a null atom both read as nullopt, so the tests do not tell them apart. Date
    // results come back as day numbers.
    if (atom == nullptr || atom->IsNull()) return std::nullopt;
    return atom->GetAsFloat();
  }

  TType* date_ = nullptr;
  TAttr* list_ = nullptr;
};

TEST_F(IntegralFuncsTest, TheIntegralsAndTheWalksOfTheSteps) {
  TStructValImpl& object = Begin();
  Step(10, 2);
  Step(20, 3);
  const auto none = [] { return std::unique_ptr<TCustomVal>(); };
  // The source is the end of the period and the target its start.
  EXPECT_EQ(Read(object, kByDates, Date(25), Date(15)), 25) << "2 x 5 + 3 x 5";
  EXPECT_EQ(Read(object, kByDates, Date(12), Date(5)), 4) << "nothing before the first key";
  EXPECT_EQ(Read(object, kByDates, Date(20), Date(25)), std::nullopt) << "a reversed period";
  EXPECT_EQ(Read(object, kByDates, Date(std::nullopt), Date(15)), std::nullopt) << "no end date";
  EXPECT_EQ(Read(object, kByDates, Date(40), Date(30)), 30) << "the last value holds without end";
  EXPECT_EQ(Read(object, kByInterval, none(), Range(15, 25)), 25);
  EXPECT_EQ(Read(object, kByInterval, none(), Range(15, std::nullopt)), std::nullopt);
  // From the first key: 2 x 10 up to day 20, then 3 x 5 up to day 25.
  EXPECT_EQ(Read(object, kUntil, none(), Date(25)), 35);
  EXPECT_EQ(Read(object, kUntilAgain, none(), Date(25)), 35) << "the second registration";
  EXPECT_EQ(Read(object, kUntil, none(), Date(5)), std::nullopt) << "0 is no value";

  // Day 20 has gathered 20; the remaining 10 at 3 a day takes 3.33 days, and day 23.33 comes back
  // as the whole date 23.
  EXPECT_EQ(Read(object, kSecondDate, none(), test::NumberNode(number_, 30)), 23);
  EXPECT_EQ(Read(object, kSecondDate2, Date(10), test::NumberNode(number_, 30)), 23);
  EXPECT_EQ(Read(object, kSecondDate2, Date(std::nullopt), test::NumberNode(number_, 30)), std::nullopt)
      << "no first limit";
  const std::optional<long double> days = Read(object, kGetDays, Date(10), test::NumberNode(number_, 30));
  ASSERT_TRUE(days);
  // The same walk as a number of days keeps its fraction, 13.33 counted from day 10.
  EXPECT_NEAR(static_cast<double>(*days), 10 + 10.0 / 3, 1e-9);
  EXPECT_EQ(Read(object, kGetDays, Date(std::nullopt), test::NumberNode(number_, 30)), std::nullopt);
}

TEST_F(IntegralFuncsTest, TheResultTypesFollowThePoint) {
  const TFuncPnt point(type_, list_, ifkNone, 0);
  const TFuncManagerImpl& registry = test::RealRegistry();
  EXPECT_EQ(registry.GetOutFuncResultType(kSecondDate, point), date_) << "the key type";
  EXPECT_EQ(registry.GetOutFuncResultType(kGetDays, point), point.NumericTypes());
  EXPECT_EQ(registry.GetOutFuncShapes(kByDates, point), 168);
}

TEST(IntegralWalkTest, TheWalkStopsInsideTheStepThatReachesTheWeight) {
  const TIntegralSteps steps = {{10, 2}, {20, 3}};
  const struct {
    // Without a start the walk begins at the first key.
    std::optional<long double> start;
    long double weight;
    // Counted from the start when there is one: from day 25, a weight of 9 at 3 a day takes 3
    // days.
    long double days;
    // The key of the step the walk begins in, not the start itself: 20 for a start of 25. A zero
    // weight leaves it empty.
    std::optional<long double> startDay;
  } cases[] = {
      {std::nullopt, 30, 10 + 10.0L / 3, 10},
      {std::nullopt, 10, 5, 10},      // inside the first step
      {std::nullopt, 20, 10, 10},     // exactly at the next key
      {25, 9, 3, 20},                 // from the step that covers the start
      {std::nullopt, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const TIntegralWalk walk = WalkIntegral(steps, c.start, c.weight);
    EXPECT_NEAR(static_cast<double>(walk.Days), static_cast<double>(c.days), 1e-12) << c.weight;
    EXPECT_EQ(walk.StartDay, c.startDay) << c.weight;
  }
  EXPECT_FALSE(WalkIntegral({}, std::nullopt, 5).StartDay) << "no steps: nothing walked";
  EXPECT_EQ(StepIntegral({}, 1, 5), 0);
}

}  // namespace
}  // namespace zn
