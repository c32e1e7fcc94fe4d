// The DATE unit: parts of dates, building dates by shifting and by replacing parts,
// the weekday of the calendar atoms, the days of a month, and texts read as dates,
// times and events.
#include <gtest/gtest.h>

#include <string>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Runs short scripts against the DATE unit and compares what comes out with a table. Outcome and
// RawOutcome show two levels of the same failure: the first gives the error as a script meets it,
// the second the error raised underneath. So STRTODATE of "12:30" appears in one table as
// kInternal and in another as the conversion error. The last test goes below the printed text and
// checks the atom class and the stored number, which the text cannot show.
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;
// 15 March 2024, a Friday.
const std::string kDate = "DATE::STRTODATE(STR: \"15.03.2024\")";

class DateUnitTest : public LibraryTest {};

TEST_F(DateUnitTest, PartsShiftsAndMadeDates) {
  // In MAKE a part that is missing or cut to zero leaves the date's own part alone: YEARS 0.9 and
  // MONTHS -0.9 both cut to 0, so 15.03.2024 stays. SHIFT moves by months without clamping the
  // day: 31.03.2024 less one month is 31.02.2024, and with 29 days in that February the two left
  // over give 02.03.2024. DAYSINMONTH cuts its year too: 2023.9 counts as 2023 and gives 28, where
  // rounding up to 2024 would give 29. The last row shows that DAY does not accept an event.
  const TScriptCase cases[] = {
      {"DATE::YEAR(DATE: " + kDate + ")", "result 24"},
      {"DATE::MONTH(DATE: " + kDate + ")", "result 3"},
      {"DATE::DAY(DATE: " + kDate + ")", "result 15"},
      {"DATE::DAYSINMONTH2(DATE: " + kDate + ")", "result 31"},
      {"DATE::DAYSINMONTH2(DATE: DATE::STRTODATE(STR: \"10.02.2024\"))", "result 29"},
      {"DATE::DAYSINMONTH2(DATE: DATE::STRTODATE(STR: \"10.02.1900\"))", "result 28"},
      // Without DATE: day 0, 1 January of year 1.
      {"DATE::DAY()", "result 1"},
      {"DATE::MONTH()", "result 1"},
      {"DATE::YEAR()", "result 1"},
      {"DATE::MAKE(DATE: " + kDate + ", YEARS: 25)", "result 15.03.2025"},
      {"DATE::MAKE(DATE: " + kDate + ", MONTHS: 7, DAYS: 4)", "result 04.07.2024"},
      {"DATE::MAKE(DATE: " + kDate + ")", "result 15.03.2024"},
      {"DATE::MAKE(DATE: " + kDate + ", YEARS: 0.9, MONTHS: -0.9)", "result 15.03.2024"},
      // YEARS 2025 writes its low byte, 233, as the year in the century; the century (20)
      // stays, so the day number is that of 2233, whose year in the century is 33.
      {"DATE::MAKE(DATE: " + kDate + ", YEARS: 2025)", "result 15.03.2233"},
      {"DATE::YEAR(DATE: DATE::MAKE(DATE: " + kDate + ", YEARS: 2025))", "result 33"},
      // No calendar check: 31 February counts on into March, month 13 into the next year.
      {"DATE::MAKE(DATE: " + kDate + ", MONTHS: 2, DAYS: 31)", "result 02.03.2024"},
      {"DATE::MAKE(DATE: " + kDate + ", MONTHS: 13)", "result 15.01.2025"},
      {"DATE::DAYSINMONTH2(DATE: DATE::MAKE(DATE: " + kDate + ", MONTHS: 13))", "result 31"},
      {"DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"31.01.2024\"), DAYS: -1)", "result 30.01.2024"},
      {"DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"31.01.2024\"), YEARS: 1, DAYS: 1)", "result 01.02.2025"},
      // Years, then months, then days: 29.02.2024 + 1 year is 29.02.2025, then - 1 day.
      {"DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"29.02.2024\"), YEARS: 1, DAYS: -1)", "result 28.02.2025"},
      {"DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"31.03.2024\"), MONTHS: -1, DAYS: 0)", "result 02.03.2024"},
      {"DATE::SHIFT(DATE: " + kDate + ")", "result 15.03.2024"},
      {"DATE::DAYSINMONTH(YEAR: 1900, MONTH: 2)", "result 28"},
      {"DATE::DAYSINMONTH(YEAR: 2000, MONTH: 2)", "result 29"},
      {"DATE::DAYSINMONTH(YEAR: 2023.9, MONTH: 2)", "result 28"},
      {"DATE::DAYSINMONTH(YEAR: 2023, MONTH: 12)", "result 31"},
      {"DATE::DAYSINMONTH(YEAR: 2023, MONTH: 13)", kInternal},
      {"DATE::DAYSINMONTH(YEAR: 2023)", kInternal},
      {"DATE::STRTODATE(STR: \"12:30\")", kInternal},
      {"DATE::STRTODATE(STR: \"abc\")", kInternal},
      {"DATE::STRTOTIME(STR: \"15.03.2024\")", kInternal},
      {"DATE::STRTOEVENT(STR: \"abc\")", kInternal},
      {"DATE::STRTOTIME(STR: \"15.03.2024 10:20:30\")", "result 10:20:30"},
      {"DATE::STRTOTIME(STR: \"10:20\")", "result 10:20:0"},
      {"$e := DATE::STRTOEVENT(STR: \"15.03.2024 10:20:30\"); DATE::DAY(DATE: $e)", kInternal},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed script text tells which
  // row failed.
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

TEST_F(DateUnitTest, ErrorsOfTheTimeEngineLieBeneath) {
  // SHIFT without DATE starts from day 0, so one day or one year back would fall before the first
  // date and is refused; 30000 years forward passes the other end of the range. Month 0 and month
  // 13 stand just outside the valid months on either side.
  const TScriptCase cases[] = {
      {"DATE::STRTODATE(STR: \"12:30\")", "raised " + "Ошибка перевода"_cp},
      {"DATE::STRTOTIME(STR: \"15.03.2024\")", "raised " + "Ошибка перевода"_cp},
      {"DATE::STRTOEVENT(STR: \"\")", "raised " + "Ошибка перевода"_cp},
      {"DATE::SHIFT(DAYS: -1)", "raised " + "задано недопустимое смещение"_cp},
      {"DATE::SHIFT(YEARS: -1)", "raised " + "задано недопустимое смещение"_cp},
      {"DATE::SHIFT(DATE: " + kDate + ", YEARS: 30000)", "raised " + "попытка превысить предел даты"_cp},
      {"DATE::DAYSINMONTH(YEAR: 2023, MONTH: 13)", "raised CASE OUT OF RANGE: AMonth"},
      {"DATE::DAYSINMONTH(YEAR: 2023, MONTH: 0)", "raised CASE OUT OF RANGE: AMonth"},
      {"DATE::DAYOFWEEK(DATE: \"15.03.2024\")", "raised " + "Несоответствие типов"_cp},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(RawOutcome(c.Text), c.Expected) << c.Text;
}

TEST_F(DateUnitTest, DayOfWeekTakesEventsDatesAndTimes) {
  // Weekdays run from 1 for Monday to 7 for Sunday, so Sunday must not come out as 0. The
  // neighbours 12.01.2025 and 13.01.2025 pin the step from 7 back to 1, and the event at 23:59:59
  // shows that a late hour does not push the weekday on to the next day.
  const TScriptCase cases[] = {
      // 12 January 2025 is a Sunday.
      {"DATE::DAYOFWEEK(DATE: DATE::STRTODATE(STR: \"12.01.2025\"))", "result 7"},
      {"DATE::DAYOFWEEK(DATE: DATE::STRTOEVENT(STR: \"12.01.2025 23:59:59\"))", "result 7"},
      {"DATE::DAYOFWEEK(DATE: DATE::STRTODATE(STR: \"13.01.2025\"))", "result 1"},
      {"DATE::DAYOFWEEK(DATE: " + kDate + ")", "result 5"},
      // A time of day lies on the empty date, day 0, a Monday; so does a missing DATE.
      {"DATE::DAYOFWEEK(DATE: DATE::STRTOTIME(STR: \"10:00\"))", "result 1"},
      {"DATE::DAYOFWEEK()", "result 1"},
      {"DATE::DAYOFWEEK(DATE: \"15.03.2024\")", kInternal},
      {"DATE::DAYOFWEEK(DATE: [1])", kInternal},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

TEST_F(DateUnitTest, TextsBecomeEventsDatesAndTimes) {
  // Gives the caller a copy of the atom because the value reference releases the script's result
  // when the lambda returns; a pointer to the inner atom would then have no owner behind it. A
  // result that is no atom records a failure and yields null, which the callers' dynamic_cast
  // assertions turn into a stop.
  auto atomOf = [this](std::string_view text) {
    TValueRef value(Run(text));
    const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get());
    EXPECT_NE(atomValue, nullptr) << text;
    return atomValue != nullptr ? TAtomValue::Clone(atomValue->GetAtom()) : nullptr;
  };
  std::unique_ptr<TAtomValue> event = atomOf("DATE::STRTOEVENT(STR: \"12:30\")");
  // The class must be asserted before the static_cast below, which does no check of its own; the
  // assertion also catches the null that atomOf returns on failure.
  ASSERT_NE(dynamic_cast<TAtomEvent*>(event.get()), nullptr);
  // A text with a time only becomes an event on MinDate, and the date-only text further down
  // becomes one at MinTime, so the half that is absent has a fixed value.
  EXPECT_EQ(static_cast<TAtomEvent&>(*event).GetPacked(), MakeEvent(MinDate, MakePackedTime(12, 30, 0)));
  event = atomOf("DATE::STRTOEVENT(STR: \"15.03.2024\")");
  ASSERT_NE(dynamic_cast<TAtomEvent*>(event.get()), nullptr);
  EXPECT_EQ(static_cast<TAtomEvent&>(*event).GetPacked(), MakeEvent(MakePackedDate(2024, 3, 15), MinTime));
  event = atomOf("DATE::STRTOEVENT(STR: \"15.03.2024 10:20:30\")");
  ASSERT_NE(dynamic_cast<TAtomEvent*>(event.get()), nullptr);
  EXPECT_EQ(static_cast<TAtomEvent&>(*event).GetPacked(),
            MakeEvent(MakePackedDate(2024, 3, 15), MakePackedTime(10, 20, 30)));

  std::unique_ptr<TAtomValue> date = atomOf(kDate);
  ASSERT_NE(dynamic_cast<TAtomDate*>(date.get()), nullptr);
  // A date atom keeps a plain day number, not the packed year, month and day, so the expected date
  // is converted before it is compared.
  EXPECT_EQ(static_cast<TAtomDate&>(*date).GetValue(), static_cast<uint32_t>(DayNumberOfDate(MakePackedDate(2024, 3, 15))));
  std::unique_ptr<TAtomValue> time = atomOf("DATE::STRTOTIME(STR: \"01.02.2003 04:05:06\")");
  ASSERT_NE(dynamic_cast<TAtomTime*>(time.get()), nullptr);
  // The date in the text is dropped and the time is held as seconds since midnight: 4 * 3600 + 5 *
  // 60 + 6 = 14706.
  EXPECT_EQ(static_cast<TAtomTime&>(*time).GetValue(), 4u * 3600 + 5 * 60 + 6);
}

}  // namespace
}  // namespace zn::test
