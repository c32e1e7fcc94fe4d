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
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  DecodeDateTime(EncodeDate(2004, 2, 29) + EncodeTime(23, 59, 59, 999), y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20040229);
  EXPECT_EQ(h * 10000 + n * 100 + s, 235959);
  EXPECT_EQ(ms, 999);
  // A time that rounds to midnight belongs to the next day.
  DecodeDateTime(EncodeDate(2004, 2, 29) + 0.9999999999, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20040301);
  EXPECT_EQ(h + n + s + ms, 0);
  EXPECT_DOUBLE_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_THROW(EncodeDate(2005, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 18)), 6);  // Friday, counted from Sunday
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysInAMonth(2004, 13), 0);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
  EXPECT_EQ(Date(), std::trunc(Date()));
}

TEST(RuntimeDates, FormatDateTimeUsesTheProcessSettings) {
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

TEST(RuntimeRounding, HalvesToEven) {
  EXPECT_EQ(Round(2.5L), 2);
  EXPECT_EQ(Round(3.5L), 4);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(2.6L), 3);
  EXPECT_EQ(Trunc(-2.7L), -2);
}

}  // namespace
}  // namespace zn
