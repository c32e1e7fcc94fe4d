/*
 * Checks the date, time and rounding helpers of the platform layer against fixed values. A date
 * and time is one floating-point number: whole days counted from 30.12.1899, with the time of day
 * as the fraction. The clock offset belongs to the process, so the test that sets it puts it back
 * to zero. The expected texts hold for the process format settings, with day, month and year split
 * by dots, and writing and reading are checked against each other through those settings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {
namespace {

TEST(RuntimeDates, EncodeDecodeAroundTheZero) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  int32_t y, m, d, h, n, s, ms;
  // Below zero the fraction still counts forward from midnight: -1.25 is day -1, which is
  // 29.12.1899, plus a quarter of a day, so 6 hours. It is not a quarter before that day.
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  DecodeDateTime(EncodeDate(2004, 2, 29) + EncodeTime(23, 59, 59, 999), y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20040229);
  EXPECT_EQ(h * 10000 + n * 100 + s, 235959);
  EXPECT_EQ(ms, 999);
  // A time that rounds to midnight belongs to the next day.
  DecodeDateTime(EncodeDate(2004, 2, 29) + 0.9999999999, y, m, d, h, n, s, ms);
  // The value lies about 0.009 ms short of midnight, less than the millisecond the decoder
  // resolves. The carry must reach the date as well: 29 February 2004 turns into 1 March.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20040301);
  EXPECT_EQ(h + n + s + ms, 0);
  // The reverse of the decoding above: with a negative day the time is subtracted, since plain
  // addition would give -0.75.
  EXPECT_DOUBLE_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_THROW(EncodeDate(2005, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 18)), 6);  // Friday, counted from Sunday
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  // A month out of range yields 0 here, while EncodeDate throws on a bad part.
  EXPECT_EQ(DaysInAMonth(2004, 13), 0);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
  EXPECT_EQ(Date(), std::trunc(Date()));
}

TEST(RuntimeDates, TheProcessClockOffsetMovesNowAndDateButNotTheSystemClock) {
  ASSERT_EQ(ClockOffset(), 0);
  const TDateTime day = 1.0;
  // A day and a half, so the shift shows both in the day and in the time.
  SetClockOffset(day + 0.5);
  const TDateTime system = SystemNow();
  const TDateTime shifted = Now();
  const TDateTime today = Date();
  const TDateTime systemAfter = SystemNow();
  // The offset goes back before the checks, because the last one compares SystemNow with an
  // unshifted Now, to within one second (1/86400 of a day).
  SetClockOffset(0);
  // Now lies between the two system readings, moved by the offset; a second at most passes.
  EXPECT_GE(shifted, system + 1.5);
  EXPECT_LE(shifted, systemAfter + 1.5);
  EXPECT_GE(today, std::trunc(shifted));  // midnight may pass between the readings
  EXPECT_LE(today, std::trunc(shifted) + 1);
  EXPECT_LT(std::fabs(SystemNow() - Now()), 1.0 / 86400);
}

TEST(RuntimeDates, FormatDateTimeUsesTheProcessSettings) {
  // One-digit parts show which formats pad with a zero, and month 3 differs from minute 5, so a
  // wrong reading of "mm" shows in the text.
  const TDateTime at = EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 4, 0);
  struct TCase {
    const char* format;
    const char* text;
  } cases[] = {
      {"c", "07.03.2024 09:05:04"},
      {"d/m/yy h:n:s", "7.3.24 9:5:4"},
      {"hh:mm", "09:05"},  // minutes right after an hour
      {"mm.yyyy", "03.2024"},
      {"'at' hh \"h\"", "at 09 h"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatDateTime(c.format, at), c.text) << c.format;
  // The time of a value at midnight exactly is left out.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 7)), "07.03.2024");
  EXPECT_EQ(DateTimeToStr(at), "07.03.2024 09:05:04");
}

// A tie goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4. 2.6 is no tie and goes to the
// nearest. Trunc cuts towards zero, so -2.7 gives -2, not -3.
TEST(RuntimeRounding, HalvesToEven) {
  EXPECT_EQ(Round(2.5L), 2);
  EXPECT_EQ(Round(3.5L), 4);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(2.6L), 3);
  EXPECT_EQ(Trunc(-2.7L), -2);
}

TEST(RuntimeDates, TextsReadAsDatesAndTimesInTheProcessFormats) {
  int32_t year = 0, month = 0, day = 0;
  // A text without a year, such as "07.03", is read in the current year, so the expected value has
  // to be built from today's date.
  DecodeDate(Date(), year, month, day);
  struct TCase {
    const char* text;
    bool date, time;  // accepted by StrToDate, by StrToTime
    TDateTime value;
  };
  const TDateTime noon = EncodeTime(12, 0, 0, 0);
  const TCase cases[] = {
      {"07.03.2024", true, false, EncodeDate(2024, 3, 7)},
      {" 7.3.2024 ", true, false, EncodeDate(2024, 3, 7)},
      {"29.02.2023", false, false, 0},
      {"07.03", true, false, EncodeDate(year, 3, 7)},
      {"07.03.24", true, false, EncodeDate(2024, 3, 7)},
      {"30.12.1899", true, false, 0},
      {"12:00", false, true, noon},
      {"09:05:04", false, true, EncodeTime(9, 5, 4, 0)},
      {"09:05:04.250", false, true, EncodeTime(9, 5, 4, 250)},
      {"24:00:00", false, false, 0},
      {"07.03.2024x", false, false, 0},
      {"", false, false, 0},
      {"12", false, false, 0},
      {"07/03/2024", false, false, 0},
  };
  for (const TCase& c : cases) {
    // A start value that no case expects shows whether the call wrote its result. Zero would not
    // do, as 30.12.1899 is itself 0.
    TDateTime value = -7;
    EXPECT_EQ(TryStrToDate(c.text, value), c.date) << c.text;
    if (c.date) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    value = -7;
    EXPECT_EQ(TryStrToTime(c.text, value), c.time) << c.text;
    if (c.time) {
      // Times are fractions of a day with mostly no exact binary form, so they are compared with a
      // small tolerance. Dates are whole numbers and compared exactly.
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    // A date and time takes either part alone as well.
    value = -7;
    EXPECT_EQ(TryStrToDateTime(c.text, value), c.date || c.time) << c.text;
    if (!c.date && !c.time) {
      EXPECT_EQ(value, -7) << c.text;
    }
  }
  EXPECT_DOUBLE_EQ(StrToDateTime("07.03.2024 09:05:04"),
                   EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 4, 0));
  // What FormatDateTime writes in the short date and long time formats reads back.
  const TDateTime at = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0);
  // The short date format drops the time, so only the whole day comes back.
  EXPECT_EQ(StrToDate(FormatDateTime(FormatSettings().ShortDateFormat, at)), std::trunc(at));
  EXPECT_DOUBLE_EQ(StrToTime(FormatDateTime(FormatSettings().LongTimeFormat, at)),
                   EncodeTime(23, 59, 58, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(at)), at);
  try {
    StrToDate("31.02.2024");
    // Reached only if nothing was thrown.
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31.02.2024' is not a valid date");
  }
  EXPECT_THROW(StrToTime("25:00"), EConvertError);
  EXPECT_THROW(StrToDateTime("x"), EConvertError);
}

}  // namespace
}  // namespace zn
