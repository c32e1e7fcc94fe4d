// Packed dates, times and events of the object model.
//
// Formats (stored in this byte order; comparing two values of one form byte by byte
// orders them in time, unknown parts after every known value):
//   date   4 bytes: century (year div 100), year in century (0..99), month, day
//   time   3 bytes: hour, minute, second
//   event  7 bytes: a date followed by a time
// A byte of 255 is an unknown part, written "#". Year = century x 100 + year in century.
// Day numbers count days from 01.01.0001 (day 0) in the Gregorian calendar extended
// backwards. Every operation is a pure function of its arguments; none keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Errors.h"
#include "foundation/ValueExactness.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

inline constexpr uint8_t kUnknownPart = 255;

struct TPackedDate {
  uint8_t Century = 0;
  uint8_t YearInCentury = 1;
  uint8_t Month = 1;
  uint8_t Day = 1;

  void WriteBytes(uint8_t* bytes) const;
  static TPackedDate FromBytes(const uint8_t* bytes);
  friend bool operator==(const TPackedDate&, const TPackedDate&) = default;
};

struct TPackedTime {
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;

  void WriteBytes(uint8_t* bytes) const;
  static TPackedTime FromBytes(const uint8_t* bytes);
  friend bool operator==(const TPackedTime&, const TPackedTime&) = default;
};

struct TEvent {
  TPackedDate Date;
  TPackedTime Time;

  void WriteBytes(uint8_t* bytes) const;
  static TEvent FromBytes(const uint8_t* bytes);
  friend bool operator==(const TEvent&, const TEvent&) = default;
};

inline constexpr TPackedDate MinDate{0, 1, 1, 1};
inline constexpr TPackedDate MaxDate{255, 99, 12, 31};
inline constexpr TPackedTime MinTime{0, 0, 0};
inline constexpr TPackedTime MaxTime{23, 59, 59};
inline constexpr TEvent MinEvent{MinDate, MinTime};
inline constexpr TEvent MaxEvent{MaxDate, MaxTime};

namespace detail {

constexpr bool IsLeap(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// y x 365 + y div 4 - y div 100 + y div 400 with y = year - 1 (divisions toward zero),
// plus the days of the months before, plus day - 1; month 1..13.
constexpr int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
  const int64_t y = year - 1;
  int64_t n = y * 365 + y / 4 - y / 100 + y / 400;
  const int64_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int64_t m = 1; m < month && m <= 12; ++m) n += m == 2 && IsLeap(year) ? 29 : days[m - 1];
  return n + day - 1;
}

}  // namespace detail

// The day number of MaxDate.
inline constexpr int32_t DayLimit = static_cast<int32_t>(
    detail::DayNumber(MaxDate.Century * 100 + MaxDate.YearInCentury, MaxDate.Month, MaxDate.Day));
static_assert(DayLimit == 9349841);

// Errors of the time engine.
class ETimeError : public EZnException {
 public:
  using EZnException::EZnException;
};
class ETimeLimitError : public ETimeError {
 public:
  using ETimeError::ETimeError;
};

// Byte order of two values of one form: negative, 0 or positive.
int32_t CompareDates(const TPackedDate& a, const TPackedDate& b);
int32_t CompareTimes(const TPackedTime& a, const TPackedTime& b);
int32_t CompareEvents(const TEvent& a, const TEvent& b);

// ---------------------------------------------------------------------------
// Text

// "dd.mm.year": the year unpadded when century and year in century are known, else the
// two of them in two digits each; an unknown two-digit part is "0#".
std::string PackedDateToText(const TPackedDate& date);
// "h:m:s" without padding.
std::string PackedTimeToText(const TPackedTime& time);
std::string EventToText(const TEvent& event);
// Form 0 nominative, 1 genitive month names. Level 0 "20 век", 1 "2004 г.", 2 "января
// 2004 г." (in the form), 3 and finer "05 января 2004 г.".
std::string PackedDateToWords(const TPackedDate& date, int32_t form, TValueExactness level);
// Month names 1..12 in the form; "#" for another month.
const std::string& MonthName(int32_t month, int32_t form);

// Parsing: "d.m.y h:m:s" with any part "#" (unknown), optional trailing parts. Failure
// raises EZnException "Ошибка перевода"; a part that is not an integer the runtime's
// conversion error.
TEvent StrToEvent(std::string_view text);
TPackedDate StrToPackedDate(std::string_view text);
TPackedTime StrToPackedTime(std::string_view text);

// ---------------------------------------------------------------------------
// Calendar

int32_t YearOf(const TPackedDate& date);
int32_t YearOf(const TEvent& event);
// year x 12 + month.
int32_t MonthNumberOf(const TEvent& event);
// 28..31; a month outside 1..12 raises CaseOutOfRange.
int32_t DaysInMonth(int32_t year, int32_t month);
int32_t DaysInMonth(const TPackedDate& date);
int32_t DaysInMonth(const TEvent& event);
int32_t DaysInMonthOfDay(int32_t dayNumber);
int32_t DaysInYear(int32_t year);
int32_t DaysInYear(const TPackedDate& date);
int32_t DaysInYear(const TEvent& event);
// Days from 01.01 of year century x 100 + 1 to 01.01 of the next century's such year.
int32_t DaysInCentury(uint8_t century);
int32_t DaysInCentury(const TPackedDate& date);
int32_t DaysInCentury(const TEvent& event);
// Days from 01.01 of year m x 1000 to 01.01 of year (m + 1) x 1000; of an event
// m = century div 10.
int32_t DaysInMillennium(int32_t millennium);
int32_t DaysInMillennium(const TEvent& event);
// Days since 01.01 of its year (0 for 1 January).
int32_t DayOfYear(const TPackedDate& date);
int32_t DayOfYear(const TEvent& event);
// 1 Monday .. 7 Sunday.
int32_t DayOfWeek(const TPackedDate& date);
int32_t DayOfWeek(const TEvent& event);
// After 12:00:00 (noon itself is not).
bool IsAfternoon(const TPackedTime& time);
// The same for a time of day given as its seconds since midnight: above 43200.
inline bool TimeIsAfterNoon(int64_t secondsSinceMidnight) {
  return secondsSinceMidnight > 43200;
}

// ---------------------------------------------------------------------------
// Day numbers and second counts

int32_t PackedDateToDays(const TPackedDate& date);
int32_t DayNumberOfDate(const TPackedDate& date);
int32_t DayNumberOfEvent(const TEvent& event);
// MinDate shifted by n days.
TPackedDate DayNumberToDate(int32_t dayNumber);
int32_t DaysBetween(const TPackedDate& a, const TPackedDate& b);
int64_t EventToHours(const TEvent& event);
int64_t EventToMinutes(const TEvent& event);
int64_t EventToSeconds(const TEvent& event);
int32_t TimeToMinutes(const TPackedTime& time);
int32_t TimeOfDayToSeconds(const TPackedTime& time);
// MinEvent shifted by n seconds.
TEvent SecondsToEvent(int64_t seconds);
// The time of day n seconds after 00:00:00 / after the time, wrapping at 24 hours in
// both directions.
TPackedTime SecondsToTime(int64_t seconds);
TPackedTime AddSecondsToTime(const TPackedTime& time, int64_t seconds);
int32_t SecondsToDayNumber(int64_t seconds);
int32_t SecondsToTimeSeconds(int64_t seconds);
int64_t DaysAndSecondsToSeconds(int64_t days, int64_t seconds);

TPackedDate MakePackedDate(int32_t year, int32_t month, int32_t day);
TPackedTime MakePackedTime(int32_t hour, int32_t minute, int32_t second);
TEvent MakeEventFromParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                          int32_t second);
TEvent MakeEvent(const TPackedDate& date, const TPackedTime& time);

// ---------------------------------------------------------------------------
// Limits and validity

enum : uint8_t { tlkLower = 0, tlkUpper = 1 };

// The first (lower) or last (upper) value that the level leaves open; another kind
// raises CaseOutOfRange "Unknown Date Limit Type".
TPackedDate DateLimit(const TPackedDate& date, TValueExactness level, uint8_t kind);
TPackedTime TimeLimit(const TPackedTime& time, TValueExactness level, uint8_t kind);
TEvent EventLimit(const TEvent& event, TValueExactness level, uint8_t kind);

// A part 255 is never valid. Invalid and asked to raise: ETimeLimitError "некорректная
// дата".
bool IsValidDate(const TPackedDate& date, bool raise);
bool IsValidTime(const TPackedTime& time, bool raise);
bool IsValidEvent(const TEvent& event, bool raise);

// ---------------------------------------------------------------------------
// The runtime's date-time

// 0 gives the empty event; milliseconds are dropped.
TEvent DateTimeToEvent(TDateTime value);
// 0 gives 30.12.1899.
TPackedDate DateTimeToPackedDate(TDateTime value);
TPackedTime DateTimeToPackedTime(TDateTime value);
int64_t DateTimeToSeconds(TDateTime value);
int32_t DateTimeToDayNumber(TDateTime value);
int32_t DateTimeToTimeSeconds(TDateTime value);
// Years outside 1..9999 and invalid parts raise EConvertError.
TDateTime EventToDateTime(const TEvent& event);
TDateTime PackedDateToDateTime(const TPackedDate& date);

// ---------------------------------------------------------------------------
// Shifts. Status, when asked for, is 0, or -1 when a fail-soft shift was clamped to the
// minimum; without fail soft a shift below the minimum raises ETimeLimitError.

// Units 0 century .. 3 day.
TPackedDate ShiftDate(const TPackedDate& date, TValueExactness unit, bool failSoft, int32_t* status,
                      int64_t count);
// Units 0 century .. 6 second.
void ShiftEvent(const TEvent& event, TValueExactness unit, bool failSoft, TEvent& result,
                int32_t* status, int64_t count);
// Centuries must stay in 0..255 ("попытка превысить предел даты"). Month and day are
// kept, so the result may be an invalid date (31.02).
TPackedDate ShiftDateYears(const TPackedDate& date, int64_t years);
TPackedDate ShiftDateMonths(const TPackedDate& date, int64_t months);
// The day number must stay in 0..DayLimit ("Days <= 0", "Days > DayLimit").
TPackedDate ShiftDateDays(const TPackedDate& date, int64_t days);
TEvent ShiftEventHours(const TEvent& event, int64_t hours);
TEvent ShiftEventMinutes(const TEvent& event, int64_t minutes);
TEvent ShiftEventSeconds(const TEvent& event, int64_t seconds);
// A fractional count: the whole units, then the fraction in finer units (a fraction of
// a year in days of that year, of a month in days of that month, ...). Stops when a
// fail-soft shift was clamped.
void ShiftEventFrac(const TEvent& event, TValueExactness unit, bool failSoft, TEvent& result,
                    int32_t* status, long double count);
TPackedDate ShiftDateFrac(const TPackedDate& date, TValueExactness unit, bool failSoft,
                          int32_t* status, long double count);
// The time wraps around the day.
TPackedTime ShiftTimeFrac(const TPackedTime& time, TValueExactness unit, bool failSoft,
                          int32_t* status, long double count);

// ---------------------------------------------------------------------------
// Unit counts

// Whole units of `unit` since the start of the enclosing `base` unit (0 when base is
// finer than unit).
int64_t WholeUnits(const TEvent& event, TValueExactness base, TValueExactness unit);
int64_t WholeUnitsOfTime(TValueExactness base, TValueExactness unit, const TPackedTime& time);
// Seconds of the unit one level coarser than `level` that holds the event, and seconds
// from its start to the event.
int64_t ParentLength(const TEvent& event, TValueExactness level);
int64_t ElapsedInParent(const TEvent& event, TValueExactness level);
long double FractionInParent(const TEvent& event, TValueExactness level);
long double FractionInParentOfTime(TValueExactness level, const TPackedTime& time);
// WholeUnits plus the fraction of the current unit; base finer than unit raises
// EZnException "ABase > AUnit".
long double Units(const TEvent& event, TValueExactness base, TValueExactness unit);
long double UnitsOfDate(const TPackedDate& date, TValueExactness base, TValueExactness unit);
long double UnitsOfTime(const TPackedTime& time, TValueExactness base, TValueExactness unit);
long double UnitsBetweenEvents(const TEvent& a, const TEvent& b, TValueExactness unit);
long double UnitsBetweenDates(const TPackedDate& a, const TPackedDate& b, TValueExactness unit);
long double UnitsBetweenTimes(const TPackedTime& a, const TPackedTime& b, TValueExactness unit);

// Module start-up and shutdown: the "TimeEngine" log channel.
void RegisterTimeEngine();
void UnregisterTimeEngine();

}  // namespace zn
