/*
 * Checks the packed date, time and event values: byte layout, text form, parsing, day and second
 * counts, limits, validity and exchange with the runtime's TDateTime. D and E build the inputs,
 * and refused input is checked by its exception class or by the text that MessageOf returns.
 * Russian texts go through _cp first, so they are compared in the code page the engine answers in.
 * The tests share no fixture or state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Errors.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TimeTestSupport.h"

namespace zn {
namespace {

using timetest::D;
using timetest::E;
using timetest::MessageOf;

// The byte order is century, year in century, month, day, hour, minute, second, so 2004 is stored
// as 20 and 4. Writing and reading are both held to one literal array, because a round trip alone
// would still pass if both changed the order together.
TEST(PackedForms, BytesAndOrder) {
  uint8_t bytes[7];
  E(2004, 3, 5, 12, 7, 9).WriteBytes(bytes);
  const uint8_t expected[7] = {20, 4, 3, 5, 12, 7, 9};
  EXPECT_EQ(std::memcmp(bytes, expected, 7), 0);
  EXPECT_EQ(TEvent::FromBytes(expected), E(2004, 3, 5, 12, 7, 9));
  EXPECT_LT(CompareDates(D(2004, 3, 5), D(2004, 3, 6)), 0);
  EXPECT_LT(CompareDates(D(1999, 12, 31), D(2000, 1, 1)), 0);
  TPackedDate unknownDay = D(2004, 3, 1);
  unknownDay.Day = kUnknownPart;
  EXPECT_GT(CompareDates(unknownDay, D(2004, 3, 31)), 0);  // unknown sorts after
  EXPECT_GT(CompareEvents(E(2004, 1, 1, 0, 0, 1), E(2004, 1, 1)), 0);
  // Day numbers start at 0, so the limit is one less than the number of days in years 1 to 25599:
  // 25599 * 365 + 6399 - 255 + 63 = 9349842.
  EXPECT_EQ(DayLimit, 9349841);
  EXPECT_EQ(DayNumberOfDate(MaxDate), DayLimit);
}

// Day and month are padded to two digits; time parts and the year are not. An unknown part prints
// as #, after a 0 where the part is padded, so 2004 with an unknown year in century reads 200#.
TEST(PackedText, DatesTimesAndUnknownParts) {
  EXPECT_EQ(EventToText(E(2004, 3, 5, 12, 7, 9)), "05.03.2004 12:7:9");
  TPackedDate d = D(2004, 3, 5);
  d.YearInCentury = kUnknownPart;
  EXPECT_EQ(PackedDateToText(d), "05.03.200#");
  d = D(2004, 3, 5);
  d.Month = kUnknownPart;
  EXPECT_EQ(PackedDateToText(d), "05.0#.2004");
  TPackedTime t{11, kUnknownPart, 0};
  EXPECT_EQ(PackedTimeToText(t), "11:#:0");
  EXPECT_EQ(PackedDateToText(D(4, 1, 2)), "02.01.4");

  EXPECT_EQ(PackedDateToWords(D(2004, 1, 5), 1, etnDay), "05 января 2004 г."_cp);
  // A level finer than the day adds nothing to the words.
  EXPECT_EQ(PackedDateToWords(D(2004, 1, 5), 1, etnSecond), "05 января 2004 г."_cp);
  // The century is the stored byte, 2004 / 100 = 20, not the ordinal 21.
  EXPECT_EQ(PackedDateToWords(D(2004, 1, 5), 0, etnCentury), "20 век"_cp);
  EXPECT_EQ(PackedDateToWords(D(2004, 1, 5), 0, etnYear), "2004 г."_cp);
  // The second argument picks the form of the month name: 0 gives the nominative, 1 the genitive.
  EXPECT_EQ(PackedDateToWords(D(2004, 5, 5), 0, etnMonth), "май 2004 г."_cp);
  EXPECT_EQ(PackedDateToWords(D(2004, 5, 5), 1, etnMonth), "мая 2004 г."_cp);
  EXPECT_EQ(ExactnessName(etnMonth), "Месяца"_cp);
  EXPECT_EQ(ExactnessCode(etnCentury), "С"_cp);
  EXPECT_EQ(ExactnessCode(etnMinute), "MM");
  EXPECT_EQ(NextLevel(etnDay), etnHour);
}

// Left-out date parts become 1 and left-out time parts 0, so "5.3" is 5 March of year 1. A lone
// number is a day, and repeated separators count as one. For a whole day or year, 0# also gives 1,
// while 20# keeps century 20 and marks only the year within it unknown.
TEST(PackedParse, DatesTimesAndEvents) {
  struct Case {
    const char* text;
    TEvent expected;
  };
  TEvent unknownHour = E(2004, 3, 5);
  unknownHour.Time.Hour = kUnknownPart;
  TEvent unknownYear = E(1, 3, 5);
  unknownYear.Date.Century = 20;
  unknownYear.Date.YearInCentury = kUnknownPart;
  const Case cases[] = {
      {"05.03.2004 12:07:09", E(2004, 3, 5, 12, 7, 9)},
      {"5.3.2004", E(2004, 3, 5)},
      {"5.3", E(1, 3, 5)},
      {"5", E(1, 1, 5)},
      {"12:30", E(1, 1, 1, 12, 30, 0)},
      {"12:30:15", E(1, 1, 1, 12, 30, 15)},
      {"5..3...04", E(4, 3, 5)},
      {"5.3.04", E(4, 3, 5)},
      {"5.3.0#", E(1, 3, 5)},
      {"0#.3.2004", E(2004, 3, 1)},
      {"5.3.20#", unknownYear},
      {"5.3.12004", E(2004, 3, 5)},  // characters before the century are ignored
      {"05.03.2004 #", unknownHour},
      {"05.03.2004  10", E(2004, 3, 5, 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToEvent(c.text), c.expected) << c.text;

  // Without a year the date gets year 1, stored as bytes 0 and 1. A two-digit year is taken
  // literally: 04 is year 4 of century 0, not 2004.
  EXPECT_EQ(StrToPackedDate("5.3"), D(1, 3, 5));
  uint8_t bytes[4];
  StrToPackedDate("5.3").WriteBytes(bytes);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 5);
  EXPECT_EQ(StrToPackedDate("5.3.04").Century, 0);
  EXPECT_EQ(StrToPackedDate("5.3.04").YearInCentury, 4);
  // A date in front of the time is accepted and left out of the result.
  EXPECT_EQ(StrToPackedTime("05.03.2004 12:07:09"), (TPackedTime{12, 7, 9}));
  EXPECT_EQ(StrToPackedTime("8:05"), (TPackedTime{8, 5, 0}));
}

// One trailing dot fails in two ways: the date parser gives its general message, while the event
// parser raises EConvertError quoting the input. Callers that show the message see different
// texts.
TEST(PackedParse, Failures) {
  EXPECT_EQ(MessageOf([] { StrToPackedDate("5.3."); }), "Ошибка перевода"_cp);
  EXPECT_THROW(StrToPackedDate("5.3."), EZnException);
  EXPECT_EQ(MessageOf([] { StrToEvent("5.3."); }), "'5.3.' is not a valid integer value");
  EXPECT_THROW(StrToEvent("5.3."), EConvertError);
  // Empty text is an error, not an event with its parts defaulted.
  EXPECT_EQ(MessageOf([] { StrToEvent(""); }), "Ошибка перевода"_cp);
  EXPECT_EQ(MessageOf([] { StrToPackedDate("12:30"); }), "Ошибка перевода"_cp);
  EXPECT_EQ(MessageOf([] { StrToPackedTime("05.03.2004"); }), "Ошибка перевода"_cp);
  EXPECT_EQ(MessageOf([] { StrToEvent("x.3.2004"); }), "'x' is not a valid integer value");
  // A part that does not fit in its byte is refused, not cut.
  EXPECT_EQ(MessageOf([] { StrToEvent("300.3.2004"); }), "Ошибка перевода"_cp);
}

// Weekdays run from 1 for Monday to 7 for Sunday. DayOfYear counts from 0, so 1 March 2004 is 31 +
// 29 = 60.
TEST(Calendar, DaysWeeksAndYears) {
  EXPECT_EQ(DayOfWeek(D(1, 1, 1)), 1);
  EXPECT_EQ(DayOfWeek(D(2026, 12, 18)), 5);
  EXPECT_EQ(DayOfWeek(E(2024, 6, 9)), 7);
  EXPECT_EQ(DayNumberOfDate(MinDate), 0);
  EXPECT_EQ(DayNumberToDate(DayLimit), MaxDate);
  EXPECT_EQ(DaysBetween(D(2004, 2, 28), D(2004, 3, 1)), 2);
  EXPECT_EQ(DaysInMonth(2004, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonthOfDay(DayNumberOfDate(D(2001, 4, 10))), 30);
  EXPECT_EQ(DaysInYear(2004), 366);
  EXPECT_EQ(DaysInYear(D(2003, 1, 1)), 365);
  EXPECT_EQ(DaysInCentury(uint8_t{20}), 36524);  // 2001..2100: 2100 is no leap year
  EXPECT_EQ(DaysInCentury(uint8_t{19}), 36525);  // 1901..2000 holds 29.02.2000
  // Millennium 2 is 1001..2000, counted from one unlike the century byte: 365000 + 250 - 10 + 3 =
  // 365243.
  EXPECT_EQ(DaysInMillennium(2), 365243);
  EXPECT_EQ(DayOfYear(D(2004, 3, 1)), 60);
  EXPECT_EQ(DayOfYear(D(2004, 1, 1)), 0);
  EXPECT_EQ(YearOf(E(2004, 3, 5)), 2004);
  // The month stays 1 to 12 in the sum: 24048 + 3 = 24051.
  EXPECT_EQ(MonthNumberOf(E(2004, 3, 5)), 2004 * 12 + 3);
  // Noon itself, second 12 * 3600 = 43200, is not yet afternoon.
  EXPECT_FALSE(IsAfternoon(TPackedTime{12, 0, 0}));
  EXPECT_TRUE(IsAfternoon(TPackedTime{12, 0, 1}));
  EXPECT_FALSE(TimeIsAfterNoon(43200));
  EXPECT_TRUE(TimeIsAfterNoon(43201));
  // rfind from position 0 answers 0 only when the message begins with this text; the rest is left
  // open.
  EXPECT_EQ(MessageOf([] { DaysInMonth(2004, 13); }).rfind("CASE OUT OF RANGE: ", 0), 0u);

  // The day numbers agree with the runtime's calendar over a long stretch.
  const int32_t base = DayNumberOfDate(D(1899, 12, 30));
  // Subtracting base gives the runtime's count from 30.12.1899, negative for older dates. The
  // prime step of 997 keeps the loop to some 3,660 rounds while landing on varied days and months.
  for (int32_t n = DayNumberOfDate(D(1, 1, 1)); n < DayNumberOfDate(D(9999, 12, 31)); n += 997) {
    int32_t y, m, d;
    DecodeDate(n - base, y, m, d);
    ASSERT_EQ(DayNumberToDate(n), D(y, m, d)) << n;
    ASSERT_EQ(DayNumberOfDate(D(y, m, d)), n);
  }
}

TEST(Counts, SecondsAndWrapping) {
  const TEvent e = E(1, 1, 2, 1, 2, 3);
  EXPECT_EQ(EventToHours(e), 25);
  EXPECT_EQ(EventToMinutes(e), 25 * 60 + 2);
  EXPECT_EQ(EventToSeconds(e), (25 * 60 + 2) * 60 + 3);
  // This count is over 63 billion, so it needs 64 bits both ways.
  EXPECT_EQ(SecondsToEvent(EventToSeconds(E(2004, 3, 5, 12, 7, 9))), E(2004, 3, 5, 12, 7, 9));
  EXPECT_EQ(SecondsToDayNumber(86400 * 3 + 5), 3);
  EXPECT_EQ(SecondsToTimeSeconds(86400 * 3 + 5), 5);
  EXPECT_EQ(DaysAndSecondsToSeconds(2, 7), 172807);
  EXPECT_EQ(TimeToMinutes(TPackedTime{2, 3, 4}), 123);
  EXPECT_EQ(TimeOfDayToSeconds(TPackedTime{2, 3, 4}), 7384);
  // Whole days are dropped: 90061 - 86400 = 3661 seconds, which is 1:01:01.
  EXPECT_EQ(SecondsToTime(90061), (TPackedTime{1, 1, 1}));
  EXPECT_EQ(AddSecondsToTime(TPackedTime{23, 59, 59}, 2), (TPackedTime{0, 0, 1}));
  EXPECT_EQ(AddSecondsToTime(TPackedTime{0, 0, 0}, -1), (TPackedTime{23, 59, 59}));
  // Five whole days back change nothing, leaving one minute before 1:00:00.
  EXPECT_EQ(AddSecondsToTime(TPackedTime{1, 0, 0}, -86400 * 5 - 60), (TPackedTime{0, 59, 0}));
  EXPECT_EQ(AddSecondsToTime(TPackedTime{1, 2, 3}, 0), (TPackedTime{1, 2, 3}));
}

// A limit is the first or last moment of the period that the level names. For century 20 these are
// 1.1.2001 and 31.12.2099, the last day whose century byte is still 20.
TEST(Limits, LevelsAndKinds) {
  EXPECT_EQ(DateLimit(D(2004, 2, 15), etnMonth, tlkUpper), D(2004, 2, 29));
  EXPECT_EQ(DateLimit(D(2004, 2, 15), etnCentury, tlkLower), D(2001, 1, 1));
  EXPECT_EQ(DateLimit(D(2004, 2, 15), etnCentury, tlkUpper), D(2099, 12, 31));
  EXPECT_EQ(DateLimit(D(2004, 2, 15), etnDay, tlkUpper), D(2004, 2, 15));
  EXPECT_EQ(DateLimit(D(2004, 2, 15), etnYear, tlkLower), D(2004, 1, 1));
  EXPECT_EQ(TimeLimit(TPackedTime{10, 20, 30}, etnDay, tlkUpper), (TPackedTime{23, 59, 59}));
  EXPECT_EQ(TimeLimit(TPackedTime{10, 20, 30}, etnHour, tlkLower), (TPackedTime{10, 0, 0}));
  EXPECT_EQ(EventLimit(E(2004, 2, 15, 10, 20, 30), etnMinute, tlkUpper),
            E(2004, 2, 15, 10, 20, 59));
  // The kind is checked even at the day level, where the date is its own limit.
  const std::string m = MessageOf([] { DateLimit(MinDate, etnDay, 2); });
  EXPECT_EQ(m, "CASE OUT OF RANGE: Unknown Date Limit Type");
  EXPECT_THROW(TimeLimit(MinTime, etnDay, 7), EZnException);
}

// The last argument chooses how a bad value is reported: false answers false, true raises. An
// unknown part makes a value invalid, although it can be sorted and printed.
TEST(Validity, DatesTimesAndUnknownParts) {
  EXPECT_TRUE(IsValidDate(D(2004, 2, 29), false));
  EXPECT_FALSE(IsValidDate(D(2005, 2, 29), false));
  EXPECT_FALSE(IsValidDate(D(2005, 0, 1), false));
  EXPECT_FALSE(IsValidDate(D(2005, 1, 0), false));
  TPackedDate unknown = D(2005, 1, 1);
  unknown.Month = kUnknownPart;
  EXPECT_FALSE(IsValidDate(unknown, false));
  unknown = D(2005, 1, 1);
  unknown.YearInCentury = kUnknownPart;
  EXPECT_FALSE(IsValidDate(unknown, false));
  EXPECT_TRUE(IsValidDate(MaxDate, false));
  EXPECT_TRUE(IsValidTime(MaxTime, false));
  EXPECT_FALSE(IsValidTime(TPackedTime{24, 0, 0}, false));
  EXPECT_FALSE(IsValidTime(TPackedTime{0, 0, kUnknownPart}, false));
  EXPECT_TRUE(IsValidEvent(E(2004, 1, 1, 1, 1, 1), true));
  EXPECT_EQ(MessageOf([] { IsValidDate(D(2005, 2, 30), true); }), "некорректная дата"_cp);
  EXPECT_THROW(IsValidEvent(MakeEvent(MinDate, TPackedTime{1, 60, 0}), true), ETimeLimitError);
}

TEST(RuntimeDateTime, ConversionsBothWays) {
  // Zero becomes MinEvent as an event, but the date-only conversion reads it as 30.12.1899.
  EXPECT_EQ(DateTimeToEvent(0), MinEvent);
  EXPECT_EQ(DateTimeToPackedDate(0), D(1899, 12, 30));
  // The 600 milliseconds are there to show that parts of a second are dropped, not rounded up to
  // 10.
  const TDateTime x = EncodeDate(2004, 3, 5) + EncodeTime(12, 7, 9, 600);
  EXPECT_EQ(DateTimeToEvent(x), E(2004, 3, 5, 12, 7, 9));
  EXPECT_EQ(DateTimeToPackedTime(x), (TPackedTime{12, 7, 9}));
  EXPECT_EQ(DateTimeToDayNumber(x), DayNumberOfDate(D(2004, 3, 5)));
  EXPECT_EQ(DateTimeToTimeSeconds(x), 12 * 3600 + 7 * 60 + 9);
  EXPECT_EQ(DateTimeToSeconds(x), EventToSeconds(E(2004, 3, 5, 12, 7, 9)));
  EXPECT_DOUBLE_EQ(EventToDateTime(E(2004, 3, 5, 12, 0, 0)), EncodeDate(2004, 3, 5) + 0.5);
  // Before 30.12.1899 the time still counts forward from midnight.
  const TDateTime old = EventToDateTime(E(1899, 12, 29, 6, 0, 0));
  // The fraction is added away from zero: day -1 and 6 hours give -1 - 0.25, where a plain sum
  // would give -0.75.
  EXPECT_DOUBLE_EQ(old, -1.25);
  EXPECT_EQ(DateTimeToEvent(old), E(1899, 12, 29, 6, 0, 0));
  EXPECT_EQ(PackedDateToDateTime(D(1899, 12, 30)), 0);
  // Year 12000 fits the packed form, which reaches 25599, but has no runtime value.
  EXPECT_THROW(EventToDateTime(E(12000, 1, 1)), EConvertError);
  EXPECT_THROW(PackedDateToDateTime(D(2005, 2, 29)), EConvertError);
  EXPECT_THROW(EventToDateTime(MakeEvent(D(2005, 2, 1), TPackedTime{kUnknownPart, 0, 0})),
               EConvertError);
}

}  // namespace
}  // namespace zn
