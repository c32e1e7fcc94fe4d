// Shifting range bounds: float steps of a decimal precision, calendar units of dates,
// the four ways of applying the shift to a range, null bounds and refused kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omRangeShift.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::ErrorOf;

// Kinds derived from the date and the float kind shift as their bases do.
class TAtomTestDay : public TAtomDate {
  ZN_ATOM_CLASS(TAtomTestDay, TAtomDate)
};
class TAtomTestAmount : public TAtomFloat {
  ZN_ATOM_CLASS(TAtomTestAmount, TAtomFloat)
};

long double Day(int32_t year, int32_t month, int32_t day) {
  return DayNumberOfDate(MakePackedDate(year, month, day));
}

std::string DateText(long double dayNumber) {
  return TAtomDate::CreateValue(static_cast<uint32_t>(dayNumber))->GetAsString();
}

std::unique_ptr<TAtomRange> FloatRange(long double low, long double high) {
  auto range = TAtomRange::CreateOfClass(TAtomFloat::StaticClass());
  range->Low()->SetAsFloat(low);
  range->High()->SetAsFloat(high);
  return range;
}

std::unique_ptr<TAtomRange> DateRange(const std::string& low, const std::string& high) {
  auto range = TAtomRange::CreateOfClass(TAtomDate::StaticClass());
  range->SetAsString(low + ".." + high);
  return range;
}

// The raw bytes of a range, to show it unchanged.
std::vector<uint8_t> RawOf(const TAtomRange& range) {
  const auto* data = static_cast<const uint8_t*>(range.GetData());
  return std::vector<uint8_t>(data, data + range.GetDataSize());
}

constexpr uint16_t kDay = etnDay;
constexpr uint16_t kMonth = etnMonth;

TEST(RangeShift, FloatBoundsMoveBySteps) {
  struct Case {
    const char* name;
    const TAtomClass* kind;
    uint16_t exactness;
    long double amount;
    long double value;
    long double expected;
  } cases[] = {
      {"hundredths", &TAtomFloat::StaticClass(), 2, 7, 1, 1.07L},
      {"units", &TAtomFloat::StaticClass(), 0, -2.5L, 5, 2.5L},
      // A negative precision is read from the word as a signed number.
      {"hundreds", &TAtomFloat::StaticClass(), static_cast<uint16_t>(-2), 1, 5, 105},
      {"derived kind", &TAtomTestAmount::StaticClass(), 1, 3, 1.5L, 1.8L},
      {"zero amount", &TAtomFloat::StaticClass(), 3, 0, 42.125L, 42.125L},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(static_cast<double>(ShiftBound(c.kind, c.exactness, c.amount, c.value)),
                static_cast<double>(c.expected), 1e-15)
        << c.name;
  }
  // The step is the exact power of ten, not its double.
  EXPECT_EQ(ShiftBound(&TAtomFloat::StaticClass(), 1, 3, 0), 3.0L / 10.0L);
}

TEST(RangeShift, DateBoundsMoveByCalendarUnits) {
  const TAtomClass* date = &TAtomDate::StaticClass();
  struct Case {
    const char* name;
    const TAtomClass* kind;
    uint16_t exactness;
    long double amount;
    long double value;
    const char* expected;
  } cases[] = {
      {"month", date, kMonth, 1, Day(2004, 1, 15), "15.02.2004"},
      {"days back", date, kDay, -20, Day(2004, 1, 15), "26.12.2003"},
      {"century", date, etnCentury, 1, Day(2004, 1, 15), "15.01.2104"},
      {"years", date, etnYear, -4, Day(2004, 2, 29), "29.02.2000"},
      // The day is kept: 29.02 of a year without one is the next day's number.
      {"missing day", date, etnYear, 1, Day(2004, 2, 29), "01.03.2005"},
      // Half a month of 31 days: 15 days and 12 hours; the hours fall away.
      {"half a month", date, kMonth, 0.5L, Day(2004, 1, 15), "30.01.2004"},
      {"day and a half", date, kDay, 1.5L, Day(2004, 1, 15), "16.01.2004"},
      // The fraction of the value (a time of day) is dropped before shifting.
      {"fraction of the value", date, kDay, 1, Day(2004, 1, 15) + 0.75L, "16.01.2004"},
      // Only the low byte of the word is the level.
      {"level in the low byte", date, 0x0100 | kDay, 7, Day(2004, 1, 15), "22.01.2004"},
      {"derived kind", &TAtomTestDay::StaticClass(), kDay, 7, Day(2004, 1, 15), "22.01.2004"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DateText(ShiftBound(c.kind, c.exactness, c.amount, c.value)), c.expected) << c.name;
  // The result is the moved date's day number itself.
  EXPECT_EQ(ShiftBound(date, kMonth, 1, Day(2004, 1, 15)), Day(2004, 2, 15));
}

TEST(RangeShift, DateShiftsLeavingTheCalendarRaise) {
  const TAtomClass* date = &TAtomDate::StaticClass();
  const long double first = 0;  // 01.01.0001
  struct Case {
    const char* name;
    std::function<void()> shift;
    std::string message;
  } cases[] = {
      {"whole amount below the minimum", [&] { ShiftBound(date, kDay, -1, first); },
       "задано недопустимое смещение"_cp},
      {"fraction below the minimum", [&] { ShiftBound(date, kDay, -0.5L, first); },
       "Задано недопустимое смещение: Event=01.01.1 0:0:0 Count=-12 Etn=4"_cp},
      {"beyond the last day", [&] { ShiftBound(date, kDay, 1, DayLimit); }, "Days > DayLimit"},
      {"amount beyond any count", [&] { ShiftBound(date, kDay, 1e30L, Day(2004, 1, 15)); },
       "Задано недопустимое смещение: Event=15.01.2004 0:0:0 Count=9223372036854775807 Etn=3"_cp},
      {"amount not a number",
       [&] { ShiftBound(date, kDay, std::numeric_limits<long double>::quiet_NaN(), first); },
       "Задано недопустимое смещение: Event=01.01.1 0:0:0 Count=0 Etn=3"_cp},
      {"value before the calendar", [&] { ShiftBound(date, kDay, 1, -1); }, "Days <= 0"},
      {"value beyond the calendar", [&] { ShiftBound(date, kDay, 1, 1e25L); }, "Days > DayLimit"},
      {"level finer than a day", [&] { ShiftBound(date, etnHour, 2, first); },
       "CASE OUT OF RANGE: Exactness"},
      {"fraction at a level finer than a day", [&] { ShiftBound(date, etnHour, 2.5L, first); },
       "CASE OUT OF RANGE: Exactness"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.shift), c.message) << c.name;
  // A float precision beyond the exact powers of ten is refused.
  EXPECT_EQ(ErrorOf([] { ShiftBound(&TAtomFloat::StaticClass(), 28, 1, 0); }),
            "Power10: exponent must be in -27 to +27 range.");
}

TEST(RangeShift, OtherKindsAreRefusedUnlessTheAmountIsZero) {
  const TAtomClass& text = TAtomString::StaticClass();
  EXPECT_EQ(ShiftBound(&text, 2, 0, 12.5L), 12.5L);
  EXPECT_EQ(ErrorOf([&] { ShiftBound(&text, 2, 1, 12.5L); }),
            "TAtomString - работа с данным типом не реализована."_cp);
  EXPECT_EQ(ErrorOf([] { ShiftBound(&TAtomTime::StaticClass(), 5, -1, 0); }),
            "TAtomTime - работа с данным типом не реализована."_cp);
  EXPECT_EQ(ShiftBound(nullptr, 2, 0, 3), 3);
  EXPECT_EQ(ErrorOf([] { ShiftBound(nullptr, 2, 1, 3); }), "Не задан класс границ интервала"_cp);
}

TEST(RangeShift, TheFourOperationsOnAFloatRange) {
  auto range = FloatRange(1.5L, 2.5L);
  ShiftRange(*range, 1, 3);
  EXPECT_NEAR(static_cast<double>(range->Low()->GetAsFloat()), 1.8, 1e-15);
  EXPECT_NEAR(static_cast<double>(range->High()->GetAsFloat()), 2.8, 1e-15);

  range = FloatRange(1, 2);
  ShiftEnd(*range, 1, 5);
  EXPECT_EQ(range->Low()->GetAsFloat(), 1);
  EXPECT_EQ(range->High()->GetAsFloat(), 2.5L);

  range = FloatRange(1, 2);
  SetEndFromStart(*range, 0, 10);
  EXPECT_EQ(range->Low()->GetAsFloat(), 1);
  EXPECT_EQ(range->High()->GetAsFloat(), 11);

  range = FloatRange(1, 2);
  SetStartFromEnd(*range, static_cast<uint16_t>(-1), -3);
  EXPECT_EQ(range->Low()->GetAsFloat(), -28);
  EXPECT_EQ(range->High()->GetAsFloat(), 2);

  // With no amount the end takes the start as it is.
  range = FloatRange(1, 2);
  SetEndFromStart(*range, 2, 0);
  EXPECT_EQ(range->GetAsString(), "1..1");
}

TEST(RangeShift, SetEndFromStartOfADateRangeIgnoresTheOldEnd) {
  for (const char* end : {"01.01.2010", "01.01.1990", ""}) {
    auto range = DateRange("15.01.2004", end);
    if (std::string(end).empty()) TAtomValue::SetNull(range->High());
    SetEndFromStart(*range, kDay, 7);
    EXPECT_EQ(range->GetAsString(), "15.01.2004..22.01.2004") << end;
  }
  auto range = DateRange("15.01.2004", "22.01.2004");
  SetStartFromEnd(*range, kMonth, -1);
  EXPECT_EQ(range->GetAsString(), "22.12.2003..22.01.2004");
  ShiftEnd(*range, etnYear, 1);
  EXPECT_EQ(range->GetAsString(), "22.12.2003..22.01.2005");
  ShiftRange(*range, kDay, -22);
  EXPECT_EQ(range->GetAsString(), "30.11.2003..31.12.2004");
}

TEST(RangeShift, NullBoundsStayNull) {
  // A null high bound is not shifted from 01.01.0001; the low one is.
  auto range = DateRange("15.01.2004", "22.01.2004");
  TAtomValue::SetNull(range->High());
  ShiftRange(*range, kDay, 1);
  EXPECT_EQ(range->Low()->GetAsString(), "16.01.2004");
  EXPECT_TRUE(range->High()->IsNull());
  // Going back from a null bound would pass the minimum were it read as day 0.
  ShiftEnd(*range, kDay, -1);
  EXPECT_TRUE(range->High()->IsNull());

  // A bound set from a null one becomes null.
  range = FloatRange(1, 2);
  TAtomValue::SetNull(range->Low());
  SetEndFromStart(*range, 0, 1);
  EXPECT_TRUE(range->IsNull());

  // A zero amount keeps a null bound null.
  range = FloatRange(1, 2);
  TAtomValue::SetNull(range->High());
  ShiftRange(*range, 0, 0);
  EXPECT_EQ(range->Low()->GetAsFloat(), 1);
  EXPECT_TRUE(range->High()->IsNull());
}

TEST(RangeShift, RefusedShiftsLeaveTheRangeAsItWas) {
  using Op = void (*)(TAtomRange&, uint16_t, long double);
  const struct {
    const char* name;
    Op op;
  } ops[] = {{"SetEndFromStart", SetEndFromStart},
             {"SetStartFromEnd", SetStartFromEnd},
             {"ShiftRange", ShiftRange},
             {"ShiftEnd", ShiftEnd}};
  for (const auto& o : ops) {
    auto events = TAtomRange::CreateOfClass(TAtomEvent::StaticClass());
    events->SetAsString("15.01.2004 10:00:00..16.01.2004 12:30:00");
    const std::vector<uint8_t> before = RawOf(*events);
    EXPECT_EQ(ErrorOf([&] { o.op(*events, etnHour, 1); }),
              "TAtomEvent - работа с данным типом не реализована."_cp)
        << o.name;
    EXPECT_EQ(RawOf(*events), before) << o.name;

    // Null bounds do not hide the refused kind.
    auto nulls = TAtomRange::CreateOfClass(TAtomEvent::StaticClass());
    EXPECT_EQ(ErrorOf([&] { o.op(*nulls, etnHour, 1); }),
              "TAtomEvent - работа с данным типом не реализована."_cp)
        << o.name;

    // No bounds at all: nothing to do with no amount, refused with one.
    TAtomRange bare;
    o.op(bare, kDay, 0);
    EXPECT_EQ(bare.GetItemClass(), nullptr) << o.name;
    EXPECT_EQ(ErrorOf([&] { o.op(bare, kDay, 1); }), "Не задан класс границ интервала"_cp)
        << o.name;
  }

  // A zero amount on a kind that cannot shift changes nothing and raises nothing.
  auto times = TAtomRange::CreateOfClass(TAtomTime::StaticClass());
  times->SetAsString("10:00..12:30");
  const std::vector<uint8_t> before = RawOf(*times);
  ShiftRange(*times, 5, 0);
  ShiftEnd(*times, 5, 0);
  EXPECT_EQ(RawOf(*times), before);

  // The high bound leaving the calendar keeps the low bound where it was.
  auto dates = DateRange("10.01.2004", "11.01.2004");
  dates->High()->SetAsFloat(DayLimit);
  const std::vector<uint8_t> dateBytes = RawOf(*dates);
  EXPECT_EQ(ErrorOf([&] { ShiftRange(*dates, kDay, 1); }), "Days > DayLimit");
  EXPECT_EQ(RawOf(*dates), dateBytes);
}

}  // namespace
}  // namespace zn
