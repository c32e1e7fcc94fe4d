/*
 * Checks moving dates, times and events by whole or fractional counts of a unit, and measuring
 * them in units from the start of an enclosing period. The shifts carry into coarser parts, and
 * going below the minimum either clamps or raises, as the caller asks. The expected values also
 * fix where the engine leaves an impossible day in place and where it normalises it. Each test
 * builds its own values, so order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Errors.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TimeTestSupport.h"

namespace zn {
namespace {

using timetest::D;
using timetest::E;
using timetest::MessageOf;

// A month shift changes only month and year, so the result may be a day that does not exist; a
// caller that needs a real date has to check it with IsValidDate.
TEST(ShiftDate, MonthsKeepTheDay) {
  EXPECT_EQ(ShiftDateMonths(D(2005, 1, 31), 1), D(2005, 2, 31));
  EXPECT_FALSE(IsValidDate(ShiftDateMonths(D(2005, 1, 31), 1), false));
  EXPECT_EQ(ShiftDateMonths(D(2004, 12, 15), 0), D(2004, 12, 15));
  EXPECT_EQ(ShiftDateMonths(D(2004, 12, 15), -12), D(2003, 12, 15));
  EXPECT_EQ(ShiftDateMonths(D(2004, 1, 15), -1), D(2003, 12, 15));
  // Month 11 + 14 = 25 is two years and month 1.
  EXPECT_EQ(ShiftDateMonths(D(2004, 11, 15), 14), D(2006, 1, 15));
  // Going back rounds the year down: 3 - 27 = -24 is month 12 of three years earlier.
  EXPECT_EQ(ShiftDateMonths(D(2004, 3, 15), -27), D(2001, 12, 15));
}

TEST(ShiftDate, YearsCarryIntoCenturiesWithinTheirRange) {
  // The year in century wraps from 99 to 0 and the century byte goes from 19 to 20.
  EXPECT_EQ(ShiftDateYears(D(1999, 5, 1), 1), D(2000, 5, 1));
  EXPECT_EQ(ShiftDateYears(D(2000, 5, 1), -1), D(1999, 5, 1));
  EXPECT_EQ(ShiftDateYears(D(2004, 2, 29), 1), D(2005, 2, 29));  // left invalid
  EXPECT_EQ(ShiftDateYears(D(1950, 1, 1), 275), D(2225, 1, 1));
  // Year 25600 would need century 256, which does not fit in a byte.
  EXPECT_EQ(MessageOf([] { ShiftDateYears(MaxDate, 1); }), "попытка превысить предел даты"_cp);
  EXPECT_EQ(MessageOf([] { ShiftDateYears(D(50, 1, 1), -51); }),
            "попытка превысить предел даты"_cp);
  // The count times 100 years would overflow 64 bits, so it has to be refused before it can wrap
  // into a plausible year.
  EXPECT_THROW(ShiftDate(D(2000, 1, 1), etnCentury, false, nullptr, INT64_MAX / 50), EZnException);
}

TEST(ShiftDate, DaysWithinTheDayRange) {
  EXPECT_EQ(ShiftDateDays(MaxDate, 0), MaxDate);
  EXPECT_EQ(ShiftDateDays(D(25599, 12, 30), 1), MaxDate);
  EXPECT_EQ(ShiftDateDays(D(2004, 2, 28), 2), D(2004, 3, 1));
  // Unlike a month or year shift, even a zero day shift goes through the day number, so 31
  // February comes out 31 - 28 = 3 days into March.
  EXPECT_EQ(ShiftDateDays(D(2005, 2, 31), 0), D(2005, 3, 3));  // normalised by its day number
  EXPECT_EQ(MessageOf([] { ShiftDateDays(MaxDate, 1); }), "Days > DayLimit");
  EXPECT_THROW(ShiftDateDays(MaxDate, 1), ETimeLimitError);
  EXPECT_EQ(MessageOf([] { ShiftDateDays(MinDate, -1); }), "Days <= 0");
  // Counts beyond 32 bits are not cut to their low bits.
  EXPECT_EQ(MessageOf([] { ShiftDateDays(MinDate, (int64_t{1} << 32) + 1); }), "Days > DayLimit");
  // INT64_MIN has no positive counterpart, so negating the count on the way would overflow.
  EXPECT_EQ(MessageOf([] { ShiftDateDays(MaxDate, INT64_MIN); }), "Days <= 0");
}

// With the third argument true, a result before MinDate is clamped to it and the status is -1;
// with false the call raises. Landing exactly on MinDate is a normal result with status 0. The odd
// starting value of the status shows that the call writes it.
TEST(ShiftDate, BelowTheMinimum) {
  int32_t status = 7;
  EXPECT_EQ(ShiftDate(D(1, 1, 1), etnDay, true, &status, -1), MinDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(ShiftDate(D(1, 1, 5), etnDay, true, &status, -4), MinDate);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ShiftDate(D(2004, 3, 5), etnMonth, false, &status, -3), D(2003, 12, 5));
  EXPECT_EQ(status, 0);
  // The status pointer may be null.
  EXPECT_EQ(MessageOf([] { ShiftDate(D(1, 1, 1), etnYear, false, nullptr, -1); }),
            "задано недопустимое смещение"_cp);
  EXPECT_THROW(ShiftDate(D(1, 1, 1), etnYear, false, nullptr, -1), ETimeLimitError);
  // Farther back than the whole range: clamped, not an error of the range check.
  EXPECT_EQ(ShiftDate(D(2004, 1, 1), etnDay, true, &status, -20000000), MinDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(ShiftDate(D(2004, 1, 1), etnYear, true, &status, INT64_MIN), MinDate);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(ShiftDate(D(2004, 1, 1), etnCentury, false, nullptr, 1), D(2104, 1, 1));
  // A date has no hours to shift, so levels finer than the day are refused.
  EXPECT_EQ(MessageOf([] { ShiftDate(MinDate, etnHour, false, nullptr, 1); }),
            "CASE OUT OF RANGE: Exactness");
}

TEST(ShiftEvent, HoursMinutesSecondsCarry) {
  EXPECT_EQ(ShiftEventHours(E(2004, 1, 1), -1), E(2003, 12, 31, 23));
  EXPECT_EQ(ShiftEventHours(E(2004, 1, 1, 23), 1), E(2004, 1, 2, 0));
  // Hour 5 - 53 = -48, exactly two days back at hour 0.
  EXPECT_EQ(ShiftEventHours(E(2004, 1, 1, 5), -53), E(2003, 12, 30, 0));
  EXPECT_EQ(ShiftEventMinutes(E(2004, 1, 1, 0, 0), -1), E(2003, 12, 31, 23, 59));
  // Minute 30 + 1470 = 1500 is 25 hours, so the day moves on by one and the hour becomes 1.
  EXPECT_EQ(ShiftEventMinutes(E(2004, 1, 1, 0, 30), 1470), E(2004, 1, 2, 1, 0));
  EXPECT_EQ(ShiftEventSeconds(E(2004, 1, 1, 0, 0, 0), -1), E(2003, 12, 31, 23, 59, 59));
  // One second reaches midnight of 29 February, and the remaining 86400 are the whole leap day.
  EXPECT_EQ(ShiftEventSeconds(E(2004, 2, 28, 23, 59, 59), 86401), E(2004, 3, 1, 0, 0, 0));

  TEvent r;
  int32_t status = 5;
  ShiftEvent(E(2004, 1, 31, 10, 0, 0), etnMonth, false, r, &status, 1);
  EXPECT_EQ(r, E(2004, 2, 31, 10));  // the time is kept, the day too
  EXPECT_EQ(status, 0);
  // 31 minutes back from 0:30 is one minute before MinEvent, so the result is clamped.
  ShiftEvent(E(1, 1, 1, 0, 30, 0), etnMinute, true, r, &status, -31);
  EXPECT_EQ(r, MinEvent);
  EXPECT_EQ(status, -1);
  // The message carries the event, the count and the level as a number, here 5 for etnMinute.
  EXPECT_EQ(MessageOf([&] { ShiftEvent(E(1, 1, 1, 0, 30, 0), etnMinute, false, r, nullptr, -31); }),
            "Задано недопустимое смещение: Event=01.01.1 0:30:0 Count=-31 Etn=5"_cp);
  EXPECT_EQ(MessageOf([&] { ShiftEvent(MinEvent, IntToEnum(7), false, r, nullptr, 1); }),
            "CASE OUT OF RANGE: Exactness");
}

TEST(ShiftEvent, FractionsContinueInFinerUnits) {
  TEvent r;
  int32_t status = 5;
  // The whole part moves by the given unit and the rest by its finer parts: one day, then half a
  // day as 12 hours.
  ShiftEventFrac(E(2004, 1, 1), etnDay, false, r, &status, 1.5L);
  EXPECT_EQ(r, E(2004, 1, 2, 12));
  EXPECT_EQ(status, 0);
  // The fraction is taken of the actual month: 15.5 days after 1 January is the 16th at 12:00.
  ShiftEventFrac(E(2004, 1, 1), etnMonth, false, r, nullptr, 0.5L);  // half of 31 days
  EXPECT_EQ(r, E(2004, 1, 16, 12));
  // 183 days after 1 January of a leap year is 2 July.
  ShiftEventFrac(E(2004, 1, 1), etnYear, false, r, nullptr, 0.5L);  // half of 366 days
  EXPECT_EQ(r, E(2004, 7, 2));
  ShiftEventFrac(E(2004, 1, 1), etnCentury, false, r, nullptr, 0.25L);
  EXPECT_EQ(r, E(2029, 1, 1));
  ShiftEventFrac(E(2004, 1, 1), etnHour, false, r, nullptr, -1.75L);
  EXPECT_EQ(r, E(2003, 12, 31, 22, 15));
  ShiftEventFrac(E(2004, 1, 1), etnSecond, false, r, nullptr, 2.9L);  // below a second dropped
  EXPECT_EQ(r, E(2004, 1, 1, 0, 0, 2));
  // 36 hours back from 6:00 on the first day falls before MinEvent.
  ShiftEventFrac(E(1, 1, 1, 6), etnDay, true, r, &status, -1.5L);
  EXPECT_EQ(r, MinEvent);
  EXPECT_EQ(status, -1);

  // A date cannot hold the remaining 0.9 of a day, so it is dropped.
  EXPECT_EQ(ShiftDateFrac(D(2004, 1, 1), etnDay, false, nullptr, 2.9L), D(2004, 1, 3));
  // 22 + 3.5 = 25.5 hours, which wraps to 1:30; a time alone has no day to carry into.
  EXPECT_EQ(ShiftTimeFrac(TPackedTime{22, 0, 0}, etnHour, false, nullptr, 3.5L),
            (TPackedTime{1, 30, 0}));
  // Going back wraps around midnight as going forward does.
  EXPECT_EQ(ShiftTimeFrac(TPackedTime{1, 0, 0}, etnHour, false, nullptr, -2.5L),
            (TPackedTime{22, 30, 0}));
  EXPECT_EQ(ShiftTimeFrac(TPackedTime{1, 0, 0}, etnDay, false, nullptr, -0.25L),
            (TPackedTime{19, 0, 0}));
}

// Whole units are counted from the start of the period one level above the base: the month for
// etnDay, the year for etnMonth, the year 2000 for etnYear. So day and hour give 14 * 24 + 10 =
// 346, and year and month give 4 * 12 + 2 = 50. With etnCentury the count covers the whole
// calendar, and the year count is the year number itself.
TEST(UnitCounts, WholeUnitsTable) {
  const TEvent e = E(2004, 3, 15, 10);
  struct Case {
    TValueExactness base, unit;
    int64_t expected;
  };
  const Case cases[] = {
      {etnMonth, etnMonth, 2},
      {etnYear, etnMonth, 50},
      {etnDay, etnHour, 346},
      {etnCentury, etnCentury, 20},
      {etnCentury, etnYear, 2004},
      {etnCentury, etnMonth, 2004 * 12 + 2},
      {etnCentury, etnDay, DayNumberOfDate(D(2004, 3, 15))},
      {etnYear, etnYear, 4},
      {etnYear, etnDay, DayNumberOfDate(D(2004, 3, 15)) - DayNumberOfDate(D(2000, 1, 1))},
      {etnMonth, etnDay, 31 + 29 + 14},
      {etnDay, etnDay, 14},
      {etnDay, etnSecond, (14 * 24 + 10) * 3600},
      {etnHour, etnMinute, 600},
      {etnMinute, etnSecond, 0},
      {etnSecond, etnSecond, 0},
      {etnDay, etnMonth, 0},  // base finer than unit
  };
  for (const Case& c : cases)
    EXPECT_EQ(WholeUnits(e, c.base, c.unit), c.expected) << int(c.base) << "," << int(c.unit);

  // Both arguments are out of range here, and the base is the one reported.
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, IntToEnum(7), IntToEnum(8)); }),
            "CASE OUT OF RANGE: ABase");
  // The number closing the message differs with the base, so the bases are checked one by one.
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, etnCentury, IntToEnum(7)); }),
            "CASE OUT OF RANGE: AUnit 4");
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, etnDay, IntToEnum(7)); }), "CASE OUT OF RANGE: AUnit 1");
  EXPECT_EQ(MessageOf([&] { WholeUnits(e, etnHour, IntToEnum(9)); }), "CASE OUT OF RANGE: AUnit 2");
  EXPECT_EQ(MessageOf([] { WholeUnitsOfTime(etnSecond, etnMinute, MinTime); }),
            "CASE OUT OF RANGE: AUnit 1");
  EXPECT_EQ(MessageOf([] { WholeUnitsOfTime(etnDay, etnDay, MinTime); }),
            "CASE OUT OF RANGE: WholeUnits_Time");
}

TEST(UnitCounts, FractionsAndMeasures) {
  // The expected fractions are sums of powers of two, which long double holds exactly, so plain
  // equality is enough.
  EXPECT_EQ(Units(E(2004, 3, 15, 12), etnDay, etnDay), 14.5L);
  EXPECT_EQ(Units(E(2004, 3, 15, 12, 30), etnDay, etnHour), 14 * 24 + 12.5L);
  EXPECT_EQ(Units(E(2004, 3, 15, 12, 30, 30), etnSecond, etnSecond), 30.0L);
  // WholeUnits answers 0 for this same pair of levels, but Units raises.
  EXPECT_EQ(MessageOf([] { Units(MinEvent, etnDay, etnMonth); }), "ABase > AUnit");

  // The parent is the next coarser period, measured in seconds at its real length: February 2004
  // for a day, all 366 days for a month.
  EXPECT_EQ(ParentLength(E(2004, 2, 1), etnDay), 29 * 86400);
  EXPECT_EQ(ParentLength(E(2004, 2, 1), etnMonth), 366 * 86400);
  EXPECT_EQ(ParentLength(E(2004, 2, 1), etnSecond), 60);
  // 2 February at 1:00 is 31 + 1 whole days and one hour into the year.
  EXPECT_EQ(ElapsedInParent(E(2004, 2, 2, 1), etnMonth), (31 + 1) * 86400 + 3600);
  EXPECT_EQ(ElapsedInParent(E(2004, 1, 1), etnYear),
            (DayNumberOfDate(D(2004, 1, 1)) - DayNumberOfDate(D(2000, 1, 1))) * int64_t{86400});
  // The century level starts at 1.1.2000 just as the year level does, not at year 1 as in
  // WholeUnits.
  EXPECT_EQ(ElapsedInParent(E(2004, 1, 1), etnCentury),
            (DayNumberOfDate(D(2004, 1, 1)) - DayNumberOfDate(D(2000, 1, 1))) * int64_t{86400});
  EXPECT_EQ(FractionInParent(E(2004, 2, 1, 6), etnHour), 0.25L);
  // 45 of the hour's 60 minutes have passed.
  EXPECT_EQ(FractionInParentOfTime(etnMinute, TPackedTime{0, 45, 0}), 0.75L);
  // A time alone has nothing above the day, so etnDay is refused.
  EXPECT_EQ(MessageOf([] { FractionInParentOfTime(etnDay, MinTime); }),
            "CASE OUT OF RANGE: "_cp + "недопустимая case ветка"_cp);
  EXPECT_EQ(MessageOf([] { ParentLength(MinEvent, IntToEnum(7)); }), "CASE OUT OF RANGE: AEtn");

  EXPECT_EQ(UnitsOfTime(TPackedTime{6, 30, 0}, etnHour, etnHour), 6.5L);
  EXPECT_EQ(UnitsOfDate(D(2004, 3, 15), etnDay, etnDay), 14.0L);
  // The difference keeps its fraction: one day and 6 of 24 hours is 1.25.
  EXPECT_EQ(UnitsBetweenEvents(E(2004, 3, 15), E(2004, 3, 16, 6), etnDay), 1.25L);
  EXPECT_EQ(UnitsBetweenDates(D(2004, 1, 1), D(2005, 1, 1), etnDay), 366.0L);
  EXPECT_EQ(UnitsBetweenTimes(TPackedTime{1, 0, 0}, TPackedTime{3, 30, 0}, etnHour), 2.5L);
}

}  // namespace
}  // namespace zn
