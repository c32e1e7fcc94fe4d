/*
 * Does calendar and clock arithmetic on dates and times packed one part to a byte, with the year
 * split into century and year in century. Text is parsed into these parts and printed from them,
 * and day numbers link them to plain counts: a date becomes a day number for differences and day
 * shifts, then is split into parts again. Shifts of a time carry from seconds to minutes, hours
 * and days, so the range checks on dates also bound them. Unit counts add a whole number of units
 * to the fraction of the unit under way. Apart from the log channel, the functions share no
 * changing state and may be called in any order.
 */
#include "foundation/TimeEngine.h"

#include <cmath>

#include "foundation/Scaner.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("TimeEngine");

constexpr int64_t kSecondsPerDay = 86400;

// Day number of any year, month 1..13 and day; months above 13 raise.
int64_t DayNumberOf(int64_t year, int32_t month, int32_t day) {
  if (month > 13) CaseOutOfRange("AMonth");
  return detail::DayNumber(year, month, day);
}

int64_t DayNumberOfYearStart(int64_t year) {
  return detail::DayNumber(year, 1, 1);
}

TPackedDate DateOfDayNumber(int64_t n) {
  int32_t year, month, day;
  DayNumberToYMD(n, year, month, day);
  return MakePackedDate(year, month, day);
}

int64_t SecondsOfDay(const TPackedTime& t) {
  return t.Hour * 3600 + t.Minute * 60 + t.Second;
}

std::string PartText(uint8_t b) {
  return b == kUnknownPart ? std::string("#") : IntToStr(b);
}

// An unknown part becomes "0#", the padded form that ReadDatePart recognises for a day or a month.
std::string TwoDigits(uint8_t b) {
  std::string s = PartText(b);
  return s.size() < 2 ? "0" + s : s;
}

// ---------------------------------------------------------------------------
// Parsing

[[noreturn]] void TranslationError() {
  RaiseError("Ошибка перевода"_cp);
}

// One part: "#" is unknown, anything else an integer that must fit in a byte.
uint8_t PartValue(const std::string& text) {
  // Only the byte range is checked here, so day 99 or hour 77 passes; IsValidDate and IsValidTime
  // judge the calendar and the clock.
  if (text == "#") return kUnknownPart;
  const int32_t v = StrToInt(text);
  if (v < 0 || v > 255) TranslationError();
  return static_cast<uint8_t>(v);
}

// A try at the parser's position: Fail goes back to it, Succeed keeps the new one.
class TAttempt {
 public:
  // Each attempt ends in one Fail or Succeed, since either takes the saved position off the
  // parser. Both return their outcome so that a reader can end with "return attempt.Fail()".
  explicit TAttempt(TZnParser& parser) : parser_(parser) { parser_.PushPos(); }
  bool Fail() {
    parser_.PopPos();
    return false;
  }
  bool Succeed() {
    parser_.PopPos(true);
    return true;
  }

 private:
  TZnParser& parser_;
};

// The date part at the parser's position; on failure the position is restored and the
// parts already read keep their values.
bool ReadDatePart(TZnParser& p, TPackedDate& date) {
  const std::string& text = p.Text;
  // A colon without a point means a time alone, so "12:30" is left untouched for ReadTimePart,
  // while "15", having neither, is read as a day.
  if (text.find('.') == std::string::npos && text.find(':') != std::string::npos) return false;
  static const TCharSet dot(".");
  TAttempt attempt(p);
  std::string day = p.ReadUntil({".", " "});
  if (day.empty()) return attempt.Fail();
  // "0#" keeps the value the caller put in the field, whereas a bare "#" stores kUnknownPart.
  if (day != "0#") date.Day = PartValue(day);
  // A date may end after the day or the month: "15" and "15.03" succeed and the later parts keep
  // the caller's values. Once a point has been skipped, an empty next part fails.
  if (p.SkipChars(dot) == 0) return attempt.Succeed();

  std::string month = p.ReadUntil({".", " "});
  if (month.empty()) return attempt.Fail();
  if (month != "0#") date.Month = PartValue(month);
  if (p.SkipChars(dot) == 0) return attempt.Succeed();

  std::string year = p.ReadUntil({" "});
  if (year.empty()) return attempt.Fail();
  if (year != "0#") {
    // From the end: the year in century, then the century, each "#" or up to two
    // characters without "#"; characters before them are ignored.
    std::size_t end = year.size();
    // Takes one part off the end of the year and moves end before it. "2024" gives 24, then 20;
    // "20#" gives an unknown year in century, then 20; "0#05" gives 5, then an unknown century,
    // and its leading zero is left over.
    auto readFromEnd = [&]() -> uint8_t {
      if (year[end - 1] == '#') {
        --end;
        return kUnknownPart;
      }
      std::size_t begin = end;
      while (begin > 0 && end - begin < 2 && year[begin - 1] != '#') --begin;
      const uint8_t v = PartValue(year.substr(begin, end - begin));
      end = begin;
      return v;
    };
    date.YearInCentury = readFromEnd();
    // Nothing left means a short year: "24" is year 24 of century 0, not of the current century.
    date.Century = end > 0 ? readFromEnd() : 0;
  }
  return attempt.Succeed();
}

// Works as ReadDatePart does, with colons: the hour alone is enough, and a missing minute or
// second keeps the caller's value. There is no "0#" case, because PackedTimeToText prints an
// unknown part as a bare "#".
bool ReadTimePart(TZnParser& p, TPackedTime& time) {
  static const TCharSet colon(":");
  TAttempt attempt(p);
  std::string hour = p.ReadUntil({":", " "});
  if (hour.empty()) return attempt.Fail();
  time.Hour = PartValue(hour);
  if (p.SkipChars(colon) == 0) return attempt.Succeed();

  std::string minute = p.ReadUntil({":", " "});
  if (minute.empty()) return attempt.Fail();
  time.Minute = PartValue(minute);
  if (p.SkipChars(colon) == 0) return attempt.Succeed();

  std::string second = p.ReadUntil({" "});
  if (second.empty()) return attempt.Fail();
  time.Second = PartValue(second);
  return attempt.Succeed();
}

// ---------------------------------------------------------------------------
// Shifts

TPackedDate ShiftDateUnit(const TPackedDate& date, TValueExactness unit, int64_t count) {
  switch (unit) {
    case etnCentury:
      // Tested before the multiplication by 100, which would overflow for such counts. The error
      // is the one ShiftDateYears raises for a century outside its byte.
      if (count > INT64_MAX / 100 || count < INT64_MIN / 100)
        RaiseError("попытка превысить предел даты"_cp);
      return ShiftDateYears(date, count * 100);
    case etnYear:
      return ShiftDateYears(date, count);
    case etnMonth:
      return ShiftDateMonths(date, count);
    case etnDay:
      return ShiftDateDays(date, count);
    default:
      CaseOutOfRange("Exactness");
  }
}

TEvent ShiftEventUnit(const TEvent& event, TValueExactness unit, int64_t count) {
  switch (unit) {
    case etnCentury:
    case etnYear:
    case etnMonth:
    case etnDay:
      // Units of a day or coarser move the date alone; the time of day is carried over as it is.
      return MakeEvent(ShiftDateUnit(event.Date, unit, count), event.Time);
    case etnHour:
      return ShiftEventHours(event, count);
    case etnMinute:
      return ShiftEventMinutes(event, count);
    case etnSecond:
      return ShiftEventSeconds(event, count);
    default:
      CaseOutOfRange("Exactness");
  }
}

// Whether shifting by a negative count passes below the minimum: the value lies before
// the minimum shifted forward by the same amount. A count so large that the minimum
// cannot be shifted that far passes it too.
template <typename T, typename Shift>
bool PassesMinimum(const T& value, const T& minimum, int64_t count, Shift shift,
                   int32_t (*compare)(const T&, const T&)) {
  // INT64_MIN has no positive counterpart in int64_t, so negating it below would overflow. A shift
  // back that far passes the minimum in any unit.
  if (count == INT64_MIN) return true;
  try {
    // Moving the minimum up avoids computing a date below it. For 15.02.0001 and a count of -3
    // months, the minimum 01.01.0001 moves to 01.04.0001; the date lies before that, so the shift
    // would pass the minimum.
    return compare(value, shift(minimum, -count)) < 0;
  } catch (const EZnException& e) {
    // A refused shift of the minimum means the range is exceeded; a bad unit is not.
    if (e.Message().rfind("CASE OUT OF RANGE: ", 0) == 0) throw;
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte forms and order

void TPackedDate::WriteBytes(uint8_t* bytes) const {
  // The coarsest part goes first because CompareDates compares these bytes: the century decides
  // before the year, the year before the month, the month before the day.
  bytes[0] = Century;
  bytes[1] = YearInCentury;
  bytes[2] = Month;
  bytes[3] = Day;
}

TPackedDate TPackedDate::FromBytes(const uint8_t* bytes) {
  // The bytes are taken as they come, without a range check. Their order must match WriteBytes and
  // the order of the fields in the type.
  return TPackedDate{bytes[0], bytes[1], bytes[2], bytes[3]};
}

void TPackedTime::WriteBytes(uint8_t* bytes) const {
  bytes[0] = Hour;
  bytes[1] = Minute;
  bytes[2] = Second;
}

TPackedTime TPackedTime::FromBytes(const uint8_t* bytes) {
  return TPackedTime{bytes[0], bytes[1], bytes[2]};
}

void TEvent::WriteBytes(uint8_t* bytes) const {
  Date.WriteBytes(bytes);
  // The date takes bytes 0 to 3 and the time bytes 4 to 6; FromBytes uses the same offset, and
  // CompareEvents needs the date in front so that the time decides only within one day.
  Time.WriteBytes(bytes + 4);
}

TEvent TEvent::FromBytes(const uint8_t* bytes) {
  return TEvent{TPackedDate::FromBytes(bytes), TPackedTime::FromBytes(bytes + 4)};
}

int32_t CompareDates(const TPackedDate& a, const TPackedDate& b) {
  uint8_t x[4], y[4];
  a.WriteBytes(x);
  b.WriteBytes(y);
  return CompareBytes(x, 4, y, 4);
}

int32_t CompareTimes(const TPackedTime& a, const TPackedTime& b) {
  uint8_t x[3], y[3];
  a.WriteBytes(x);
  b.WriteBytes(y);
  return CompareBytes(x, 3, y, 3);
}

int32_t CompareEvents(const TEvent& a, const TEvent& b) {
  uint8_t x[7], y[7];
  a.WriteBytes(x);
  b.WriteBytes(y);
  return CompareBytes(x, 7, y, 7);
}

// ---------------------------------------------------------------------------
// Text

std::string PackedDateToText(const TPackedDate& date) {
  // With both halves known the year prints as a plain number, so year 5 is "5" and not "0005".
  // Otherwise each half prints by itself: century 20 with an unknown year in century gives "200#".
  std::string year = date.Century != kUnknownPart && date.YearInCentury != kUnknownPart
                         ? IntToStr(YearOf(date))
                         : TwoDigits(date.Century) + TwoDigits(date.YearInCentury);
  return TwoDigits(date.Day) + "." + TwoDigits(date.Month) + "." + year;
}

std::string PackedTimeToText(const TPackedTime& time) {
  return PartText(time.Hour) + ":" + PartText(time.Minute) + ":" + PartText(time.Second);
}

std::string EventToText(const TEvent& event) {
  return PackedDateToText(event.Date) + " " + PackedTimeToText(event.Time);
}

const std::string& MonthName(int32_t month, int32_t form) {
  // The tables keep addresses and the function returns a reference, so the strings behind the _cp
  // literals must live as long as the program.
  static const std::string* nominative[12] = {
      &"январь"_cp, &"февраль"_cp, &"март"_cp,     &"апрель"_cp,  &"май"_cp,    &"июнь"_cp,
      &"июль"_cp,   &"август"_cp,  &"сентябрь"_cp, &"октябрь"_cp, &"ноябрь"_cp, &"декабрь"_cp};
  static const std::string* genitive[12] = {
      &"января"_cp, &"февраля"_cp, &"марта"_cp,    &"апреля"_cp,  &"мая"_cp,    &"июня"_cp,
      &"июля"_cp,   &"августа"_cp, &"сентября"_cp, &"октября"_cp, &"ноября"_cp, &"декабря"_cp};
  static const std::string unknown = "#";
  // An unknown or damaged month gives "#" rather than an error, so text can still be made from an
  // incomplete date.
  if (month < 1 || month > 12) return unknown;
  return form == 1 ? *genitive[month - 1] : *nominative[month - 1];
}

// The level is the finest part shown. For 15.03.2024 with form 1, etnMonth gives "марта 2024 г.",
// while etnDay and the finer levels give "15 марта 2024 г.".
std::string PackedDateToWords(const TPackedDate& date, int32_t form, TValueExactness level) {
  const int32_t year = YearOf(date);
  switch (level) {
    case etnCentury:
      return IntToStr(date.Century) + " век"_cp;
    case etnYear:
      return Format("%d г."_cp, {year});
    case etnMonth:
      return Format("%s %d г."_cp, {MonthName(date.Month, form), year});
    default:
      return Format("%s %s %d г."_cp, {TwoDigits(date.Day), MonthName(date.Month, form), year});
  }
}

// Starts from MinEvent, so parts absent from the text keep its values: "10:30" is that time on the
// minimal date, and "15.03.2024" is that day at the minimal time. One part is enough; an error is
// raised when neither can be read.
TEvent StrToEvent(std::string_view text) {
  TEvent event = MinEvent;
  TZnParser p(text);
  const bool datePart = ReadDatePart(p, event.Date);
  p.SkipBlanks();
  const bool timePart = ReadTimePart(p, event.Time);
  if (!datePart && !timePart) TranslationError();
  return event;
}

TPackedDate StrToPackedDate(std::string_view text) {
  TPackedDate date = MinDate;
  TZnParser p(text);
  if (!ReadDatePart(p, date)) TranslationError();
  return date;
}

TPackedTime StrToPackedTime(std::string_view text) {
  TPackedDate date = MinDate;
  TPackedTime time = MinTime;
  TZnParser p(text);
  // The date is read just to move past it, and its result is ignored, since a time may stand
  // alone. A lone "10" is consumed here as a day, so no time remains and the call raises.
  ReadDatePart(p, date);
  p.SkipBlanks();
  if (!ReadTimePart(p, time)) TranslationError();
  return time;
}

// ---------------------------------------------------------------------------
// Calendar

int32_t YearOf(const TPackedDate& date) {
  // Century 20 and year in century 24 give 2024. An unknown part is not recognised here and enters
  // the sum as its byte value.
  return date.Century * 100 + date.YearInCentury;
}
int32_t YearOf(const TEvent& event) {
  return YearOf(event.Date);
}
int32_t MonthNumberOf(const TEvent& event) {
  // Consecutive months get consecutive numbers across a year's end: December 2023 is 24288 and
  // January 2024 is 24289. It is one more than WholeUnits gives for months from etnCentury, which
  // counts January as 0.
  return YearOf(event) * 12 + event.Date.Month;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  // A zero or unknown month stops here with an error, so callers that must not raise have to test
  // the month first, as IsValidDate does.
  if (month < 1 || month > 12) CaseOutOfRange("AMonth");
  return DaysInAMonth(year, month);
}

int32_t DaysInMonth(const TPackedDate& date) {
  return DaysInMonth(YearOf(date), date.Month);
}
int32_t DaysInMonth(const TEvent& event) {
  return DaysInMonth(event.Date);
}
int32_t DaysInMonthOfDay(int32_t dayNumber) {
  return DaysInMonth(DayNumberToDate(dayNumber));
}

int32_t DaysInYear(int32_t year) {
  int32_t days = 0;
  for (int32_t m = 1; m <= 12; ++m) days += DaysInMonth(year, m);
  return days;
}

int32_t DaysInYear(const TPackedDate& date) {
  return DaysInYear(YearOf(date));
}
int32_t DaysInYear(const TEvent& event) {
  return DaysInYear(event.Date);
}

int32_t DaysInCentury(uint8_t century) {
  return static_cast<int32_t>(DayNumberOfYearStart((century + 1) * 100 + 1) -
                              DayNumberOfYearStart(century * 100 + 1));
}

int32_t DaysInCentury(const TPackedDate& date) {
  return DaysInCentury(date.Century);
}
int32_t DaysInCentury(const TEvent& event) {
  return DaysInCentury(event.Date.Century);
}

int32_t DaysInMillennium(int32_t millennium) {
  // Widened before the multiplication, as the argument may be any int32_t. Millennium 2 is
  // measured from the start of year 2000 to the start of year 3000.
  return static_cast<int32_t>(DayNumberOfYearStart((static_cast<int64_t>(millennium) + 1) * 1000) -
                              DayNumberOfYearStart(static_cast<int64_t>(millennium) * 1000));
}

int32_t DaysInMillennium(const TEvent& event) {
  return DaysInMillennium(event.Date.Century / 10);
}

int32_t DayOfYear(const TPackedDate& date) {
  // Counts from zero: 1 January is 0 and 1 February is 31. WholeUnits and ElapsedInParent rely on
  // this, because they need the days already past.
  return static_cast<int32_t>(DayNumberOfDate(date) - DayNumberOfYearStart(YearOf(date)));
}

int32_t DayOfYear(const TEvent& event) {
  return DayOfYear(event.Date);
}

int32_t DayOfWeek(const TPackedDate& date) {
  // The result runs from 1 to 7, with day number 0 falling on 1.
  return DayNumberOfDate(date) % 7 + 1;
}
int32_t DayOfWeek(const TEvent& event) {
  return DayOfWeek(event.Date);
}

bool IsAfternoon(const TPackedTime& time) {
  return TimeIsAfterNoon(TimeOfDayToSeconds(time));
}

// ---------------------------------------------------------------------------
// Day numbers and second counts

int32_t PackedDateToDays(const TPackedDate& date) {
  // A month above 13 raises in DayNumberOf; the day itself is not checked there.
  return static_cast<int32_t>(DayNumberOf(YearOf(date), date.Month, date.Day));
}

int32_t DayNumberOfDate(const TPackedDate& date) {
  return PackedDateToDays(date);
}
int32_t DayNumberOfEvent(const TEvent& event) {
  return PackedDateToDays(event.Date);
}
TPackedDate DayNumberToDate(int32_t dayNumber) {
  // Going through the shift brings its range checks along, so a negative number or one above
  // DayLimit raises ETimeLimitError.
  return ShiftDateDays(MinDate, dayNumber);
}

int32_t DaysBetween(const TPackedDate& a, const TPackedDate& b) {
  return DayNumberOfDate(b) - DayNumberOfDate(a);
}

int64_t EventToHours(const TEvent& event) {
  // Widened here because EventToMinutes and EventToSeconds build on the result: a date in 2024 is
  // more than 63,000,000,000 seconds from the start, far beyond 32 bits.
  return static_cast<int64_t>(DayNumberOfEvent(event)) * 24 + event.Time.Hour;
}

int64_t EventToMinutes(const TEvent& event) {
  return EventToHours(event) * 60 + event.Time.Minute;
}
int64_t EventToSeconds(const TEvent& event) {
  return EventToMinutes(event) * 60 + event.Time.Second;
}

int32_t TimeToMinutes(const TPackedTime& time) {
  return time.Hour * 60 + time.Minute;
}
int32_t TimeOfDayToSeconds(const TPackedTime& time) {
  return TimeToMinutes(time) * 60 + time.Second;
}

TEvent SecondsToEvent(int64_t seconds) {
  // The inverse of EventToSeconds. A negative count borrows all the way up to the day and raises
  // there.
  return ShiftEventSeconds(MinEvent, seconds);
}

TPackedTime SecondsToTime(int64_t seconds) {
  return AddSecondsToTime(MinTime, seconds);
}

TPackedTime AddSecondsToTime(const TPackedTime& time, int64_t seconds) {
  // A zero shift returns the time exactly as given, unknown parts included, whereas the arithmetic
  // below would normalise them.
  if (seconds == 0) return time;
  // Reduced modulo one day first, so that going back wraps like going forward.
  int64_t s = seconds % kSecondsPerDay + SecondsOfDay(time);
  s %= kSecondsPerDay;
  // The remainder keeps the sign of its left operand, hence the correction. 00:00:10 with -20
  // seconds gives -10, then 86390, which is 23:59:50.
  if (s < 0) s += kSecondsPerDay;
  return MakePackedTime(static_cast<int32_t>(s / 3600 % 24), static_cast<int32_t>(s / 60 % 60),
                        static_cast<int32_t>(s % 60));
}

int32_t SecondsToDayNumber(int64_t seconds) {
  return DayNumberOfEvent(SecondsToEvent(seconds));
}

int32_t SecondsToTimeSeconds(int64_t seconds) {
  return TimeOfDayToSeconds(SecondsToEvent(seconds).Time);
}

int64_t DaysAndSecondsToSeconds(int64_t days, int64_t seconds) {
  return days * kSecondsPerDay + seconds;
}

TPackedDate MakePackedDate(int32_t year, int32_t month, int32_t day) {
  // The parts are narrowed to bytes without a check: 2024 becomes century 20 and year 24, and only
  // years from 0 to 25599 keep their value.
  return TPackedDate{static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100),
                     static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

TPackedTime MakePackedTime(int32_t hour, int32_t minute, int32_t second) {
  return TPackedTime{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                     static_cast<uint8_t>(second)};
}

TEvent MakeEventFromParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                          int32_t second) {
  return TEvent{MakePackedDate(year, month, day), MakePackedTime(hour, minute, second)};
}

TEvent MakeEvent(const TPackedDate& date, const TPackedTime& time) {
  return TEvent{date, time};
}

// ---------------------------------------------------------------------------
// Limits and validity

TPackedDate DateLimit(const TPackedDate& date, TValueExactness level, uint8_t kind) {
  // The level names the finest part that is kept; finer ones go to their first or last value.
  TPackedDate d = date;
  if (kind == tlkLower) {
    if (level < etnDay) d.Day = 1;
    if (level < etnMonth) d.Month = 1;
    if (level == etnCentury) d.YearInCentury = 1;
  } else if (kind == tlkUpper) {
    if (level == etnCentury) d.YearInCentury = 99;
    if (level < etnMonth) d.Month = 12;
    // The day comes last because DaysInMonth reads the year and month just set: 10.02.2024 becomes
    // 29.02.2024 at etnMonth and 31.12.2024 at etnYear.
    if (level < etnDay) d.Day = static_cast<uint8_t>(DaysInMonth(d));
  } else {
    CaseOutOfRange("Unknown Date Limit Type");
  }
  return d;
}

TPackedTime TimeLimit(const TPackedTime& time, TValueExactness level, uint8_t kind) {
  // At etnHour, 10:20:30 becomes 10:00:00 or 10:59:59. Every level coarser than the hour widens to
  // the whole day, 00:00:00 or 23:59:59.
  TPackedTime t = time;
  if (kind == tlkLower) {
    if (level < etnSecond) t.Second = 0;
    if (level < etnMinute) t.Minute = 0;
    if (level < etnHour) t.Hour = 0;
  } else if (kind == tlkUpper) {
    if (level < etnSecond) t.Second = 59;
    if (level < etnMinute) t.Minute = 59;
    if (level < etnHour) t.Hour = 23;
  } else {
    CaseOutOfRange("Unknown Date Limit Type");
  }
  return t;
}

TEvent EventLimit(const TEvent& event, TValueExactness level, uint8_t kind) {
  return TEvent{DateLimit(event.Date, level, kind), TimeLimit(event.Time, level, kind)};
}

bool IsValidDate(const TPackedDate& date, bool raise) {
  // The month is tested before DaysInMonth is called, since that raises outside 1..12; with this
  // order a bad month gives a plain false when raise is off.
  const bool valid = date.YearInCentury <= 99 && date.Month >= 1 && date.Month <= 12 &&
                     date.Day >= 1 && date.Day <= DaysInMonth(date);
  if (!valid && raise) throw ETimeLimitError("некорректная дата"_cp);
  return valid;
}

bool IsValidTime(const TPackedTime& time, bool raise) {
  const bool valid =
      time.Hour <= MaxTime.Hour && time.Minute <= MaxTime.Minute && time.Second <= MaxTime.Second;
  if (!valid && raise) throw ETimeLimitError("некорректная дата"_cp);
  return valid;
}

bool IsValidEvent(const TEvent& event, bool raise) {
  return IsValidDate(event.Date, raise) && IsValidTime(event.Time, raise);
}

// ---------------------------------------------------------------------------
// The runtime's date-time

TEvent DateTimeToEvent(TDateTime value) {
  // Zero is taken as MinEvent here, and so by DateTimeToSeconds too. DateTimeToPackedDate and
  // DateTimeToDayNumber have no such case and decode zero like any other value.
  if (value == 0) return MinEvent;
  int32_t y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  // The milliseconds are dropped, not rounded, as an event is no finer than a second.
  return MakeEventFromParts(y, m, d, h, n, s);
}

TPackedDate DateTimeToPackedDate(TDateTime value) {
  int32_t y, m, d;
  DecodeDate(value, y, m, d);
  return MakePackedDate(y, m, d);
}

TPackedTime DateTimeToPackedTime(TDateTime value) {
  int32_t h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return MakePackedTime(h, n, s);
}

int64_t DateTimeToSeconds(TDateTime value) {
  return EventToSeconds(DateTimeToEvent(value));
}
int32_t DateTimeToDayNumber(TDateTime value) {
  return DayNumberOfDate(DateTimeToPackedDate(value));
}
int32_t DateTimeToTimeSeconds(TDateTime value) {
  return TimeOfDayToSeconds(DateTimeToPackedTime(value));
}

TDateTime EventToDateTime(const TEvent& event) {
  return ComposeDateTime(PackedDateToDateTime(event.Date),
                         EncodeTime(event.Time.Hour, event.Time.Minute, event.Time.Second, 0));
}

TDateTime PackedDateToDateTime(const TPackedDate& date) {
  return EncodeDate(YearOf(date), date.Month, date.Day);
}

// ---------------------------------------------------------------------------
// Shifts

TPackedDate ShiftDateYears(const TPackedDate& date, int64_t years) {
  int64_t century = date.Century + years / 100;
  if (century < 0 || century > 255) RaiseError("попытка превысить предел даты"_cp);
  // The remainder has the sign of years, so one carry or borrow is enough. 2024 minus 30 gives 24
  // - 30 = -6, which becomes year 94 of century 19, that is 1994.
  int64_t year = date.YearInCentury + years % 100;
  if (year >= 100) {
    year -= 100;
    ++century;
  } else if (year < 0) {
    year += 100;
    --century;
  }
  // The carry can itself leave the byte: century 255, year 99 plus one year reaches century 256.
  // Without this second test the cast would wrap it to 0.
  if (century < 0 || century > 255) RaiseError("попытка превысить предел даты"_cp);
  // The copy carries the month and day over unchanged.
  TPackedDate d = date;
  d.Century = static_cast<uint8_t>(century);
  d.YearInCentury = static_cast<uint8_t>(year);
  return d;
}

TPackedDate ShiftDateMonths(const TPackedDate& date, int64_t months) {
  // Whole years go first, so the month is added to a remainder between -11 and 11 and the sum
  // cannot overflow.
  TPackedDate d = ShiftDateYears(date, months / 12);
  int64_t m = months % 12 + date.Month;
  d = ShiftDateYears(d, m / 12);
  m %= 12;
  // Months run from 1 to 12, so 0 means December of the year before. January 2024 minus one month
  // gives 0 and becomes December 2023; November plus one month went a year ahead through m / 12
  // and comes back here.
  if (m <= 0) {
    d = ShiftDateYears(d, -1);
    m += 12;
  }
  d.Month = static_cast<uint8_t>(m);
  return d;
}

TPackedDate ShiftDateDays(const TPackedDate& date, int64_t days) {
  const int64_t base = DayNumberOfDate(date);
  // Counts beyond the whole range of day numbers are refused before the sum can
  // overflow.
  constexpr int64_t kFar = int64_t{1} << 40;
  // A far count is replaced by a value just outside the range, so the two tests below raise the
  // same errors for it as for a near miss. Day numbers 0 and DayLimit are themselves allowed.
  const int64_t d = days < -kFar ? -1 : days > kFar ? int64_t{DayLimit} + 1 : base + days;
  if (d < 0) throw ETimeLimitError("Days <= 0");
  if (d > DayLimit) throw ETimeLimitError("Days > DayLimit");
  return DateOfDayNumber(d);
}

namespace {

// Shifts one time part by n of its units, `perCoarser` of which make one unit of the
// coarser part: the whole coarser units first, then the rest added to the part, the
// carry (or borrow) going to the coarser part again.
template <typename ShiftCoarser>
TEvent ShiftPart(const TEvent& event, int64_t n, int64_t perCoarser, uint8_t TPackedTime::*part,
                 ShiftCoarser shiftCoarser) {
  // Dividing first keeps the later sum small for any n. 10:50 plus 75 minutes goes to 11:50,
  // leaves 15 + 50 = 65, carries once more to 12:50 and ends at 12:05.
  TEvent e = shiftCoarser(event, n / perCoarser);
  int64_t v = n % perCoarser + event.Time.*part;
  e = shiftCoarser(e, v / perCoarser);
  v %= perCoarser;
  // The borrow for going back: 10:05 minus 10 minutes leaves -5, so one hour is taken and the
  // minute becomes 55, giving 9:55.
  if (v < 0) {
    e = shiftCoarser(e, -1);
    v += perCoarser;
  }
  e.Time.*part = static_cast<uint8_t>(v);
  return e;
}

}  // namespace

TEvent ShiftEventHours(const TEvent& event, int64_t hours) {
  // The end of the chain from seconds and minutes: whole days go to ShiftDateDays, whose limits
  // thereby hold for every time shift.
  return ShiftPart(event, hours, 24, &TPackedTime::Hour, [](const TEvent& e, int64_t days) {
    return MakeEvent(ShiftDateDays(e.Date, days), e.Time);
  });
}

TEvent ShiftEventMinutes(const TEvent& event, int64_t minutes) {
  return ShiftPart(event, minutes, 60, &TPackedTime::Minute, ShiftEventHours);
}

TEvent ShiftEventSeconds(const TEvent& event, int64_t seconds) {
  return ShiftPart(event, seconds, 60, &TPackedTime::Second, ShiftEventMinutes);
}

TPackedDate ShiftDate(const TPackedDate& date, TValueExactness unit, bool failSoft, int32_t* status,
                      int64_t count) {
  // The status is optional and is set before anything can raise, so it is 0 even when an exception
  // leaves the function.
  if (status != nullptr) *status = 0;
  if (unit > etnDay) CaseOutOfRange("Exactness");
  auto shift = [unit](const TPackedDate& d, int64_t n) { return ShiftDateUnit(d, unit, n); };
  // Only the lower limit can fail softly, giving MinDate and status -1. A shift past the upper
  // limit raises from ShiftDateUnit whatever failSoft says.
  if (count < 0 && PassesMinimum(date, MinDate, count, shift, CompareDates)) {
    if (!failSoft) throw ETimeLimitError("задано недопустимое смещение"_cp);
    if (status != nullptr) *status = -1;
    return MinDate;
  }
  return ShiftDateUnit(date, unit, count);
}

void ShiftEvent(const TEvent& event, TValueExactness unit, bool failSoft, TEvent& result,
                int32_t* status, int64_t count) {
  if (status != nullptr) *status = 0;
  if (unit > etnSecond) CaseOutOfRange("Exactness");
  auto shift = [unit](const TEvent& e, int64_t n) { return ShiftEventUnit(e, unit, n); };
  if (count < 0 && PassesMinimum(event, MinEvent, count, shift, CompareEvents)) {
    if (!failSoft)
      throw ETimeLimitError(Format("Задано недопустимое смещение: Event=%s Count=%d Etn=%d"_cp,
                                   {EventToText(event), count, static_cast<int32_t>(unit)}));
    if (status != nullptr) *status = -1;
    result = MinEvent;
    return;
  }
  // Assigned only after the shift has succeeded, so an exception leaves the caller's result as it
  // was.
  result = ShiftEventUnit(event, unit, count);
}

void ShiftEventFrac(const TEvent& event, TValueExactness unit, bool failSoft, TEvent& result,
                    int32_t* status, long double count) {
  if (status != nullptr) *status = 0;
  // The bound lies below INT64_MAX, about 9.22e18, which keeps the cast to int64_t further down
  // within range. NaN and infinities stop here as well; of these counts, only negative ones can
  // fail softly.
  if (!std::isfinite(count) || std::fabs(count) >= 9.0e18L) {
    // Far beyond every limit.
    if (count < 0 && failSoft) {
      if (status != nullptr) *status = -1;
      result = MinEvent;
      return;
    }
    // The message needs an integer, so NaN is shown as 0 and the others as the nearest end of
    // int64_t.
    const int64_t shown = std::isnan(count) ? 0 : count < 0 ? INT64_MIN : INT64_MAX;
    throw ETimeLimitError(Format("Задано недопустимое смещение: Event=%s Count=%d Etn=%d"_cp,
                                 {EventToText(event), shown, static_cast<int32_t>(unit)}));
  }
  // The cast cuts towards zero, so both pieces keep the sign of the count: -1.5 splits into -1 and
  // -0.5.
  const int64_t whole = static_cast<int64_t>(count);
  int32_t st = 0;
  TEvent shifted;
  ShiftEvent(event, unit, failSoft, shifted, &st, whole);
  // The result is written before the event is read again for the size of its year or month, so for
  // those units the two must be different objects.
  result = shifted;
  if (status != nullptr) *status = st;
  // After a soft failure the result stays at MinEvent; applying the fraction would shift it again.
  if (st != 0) return;
  const long double fraction = count - static_cast<long double>(whole);
  if (fraction == 0) return;
  // The fraction continues in finer units; the sizes of a year and a month are those of
  // the event before this shift.
  TValueExactness finer;
  long double factor;
  switch (unit) {
    case etnCentury:
      finer = etnYear;
      factor = 100;
      break;
    case etnYear:
      finer = etnDay;
      // For 1.5 years from 01.01.2023 the whole year leads to 01.01.2024, and half of the 365 days
      // of 2023 is 182.5 days; those lead to 01.07.2024, and their half day to 12:00.
      factor = DaysInYear(event);
      break;
    case etnMonth:
      finer = etnDay;
      factor = DaysInMonth(event);
      break;
    case etnDay:
      finer = etnHour;
      factor = 24;
      break;
    case etnHour:
      finer = etnMinute;
      factor = 60;
      break;
    case etnMinute:
      finer = etnSecond;
      factor = 60;
      break;
    default:
      return;  // below a second the fraction is dropped
  }
  // Each round works in a finer unit and ends on a zero fraction or at seconds. It writes the
  // result and status anew, so a finer step that passes the minimum still reports -1.
  ShiftEventFrac(shifted, finer, failSoft, result, status, fraction * factor);
}

TPackedDate ShiftDateFrac(const TPackedDate& date, TValueExactness unit, bool failSoft,
                          int32_t* status, long double count) {
  TEvent result;
  ShiftEventFrac(MakeEvent(date, MinTime), unit, failSoft, result, status, count);
  // The time of day reached is dropped, so the date rounds down: from 10.03.2024, half a day
  // forward stays on the 10th, while half a day back gives the 9th.
  return result.Date;
}

TPackedTime ShiftTimeFrac(const TPackedTime& time, TValueExactness unit, bool failSoft,
                          int32_t* status, long double count) {
  // The time is shifted on 01.01.0001. Going back, the day 01.01.2001 serves instead,
  // so that the time wraps around midnight rather than hitting the minimum: its year and
  // month have the same lengths as those of 01.01.0001 (as have the years x01 that whole
  // centuries lead to), so the finer units come out the same.
  const TPackedDate base = count < 0 ? TPackedDate{20, 1, 1, 1} : MinDate;
  TEvent result;
  ShiftEventFrac(MakeEvent(base, time), unit, failSoft, result, status, count);
  // The day reached is dropped, which makes the time wrap: 23:00 plus 2 hours is 01:00, and 00:30
  // minus 1 hour is 23:30.
  return result.Time;
}

// ---------------------------------------------------------------------------
// Unit counts

int64_t WholeUnitsOfTime(TValueExactness base, TValueExactness unit, const TPackedTime& time) {
  const int64_t h = time.Hour, m = time.Minute, s = time.Second;
  // The base is the coarsest part counted: for 10:20:30 in seconds, etnMinute gives 20 * 60 + 30 =
  // 1230 and leaves the hour out.
  switch (base) {
    case etnHour:
      switch (unit) {
        case etnHour:
          return h;
        case etnMinute:
          return h * 60 + m;
        case etnSecond:
          return (h * 60 + m) * 60 + s;
        default:
          CaseOutOfRange("AUnit 2");
      }
    // Control cannot fall in from the case above, because each branch there returns or raises.
    case etnMinute:
      switch (unit) {
        case etnMinute:
          return m;
        case etnSecond:
          return m * 60 + s;
        default:
          CaseOutOfRange("AUnit 2");
      }
    case etnSecond:
      if (unit == etnSecond) return s;
      CaseOutOfRange("AUnit 1");
    default:
      CaseOutOfRange("WholeUnits_Time");
  }
}

int64_t WholeUnits(const TEvent& event, TValueExactness base, TValueExactness unit) {
  // Tested before the range checks, so a base finer than the unit gives 0 instead of an error;
  // Units and UnitsOfTime refuse the same pair themselves.
  if (base > unit) return 0;
  if (base > etnSecond) CaseOutOfRange("ABase");
  if (base >= etnHour) return WholeUnitsOfTime(base, unit, event.Time);
  if (unit > etnSecond) {
    // The base is coarser than an hour at this point, so it can index the four names.
    static const char* const names[4] = {"AUnit 4", "AUnit 3", "AUnit 2", "AUnit 1"};
    CaseOutOfRange(names[base]);
  }
  const TPackedDate& d = event.Date;
  switch (unit) {
    case etnHour:
      // Units of time build on the next coarser count. For 02.02.2024 05:00 with base etnMonth, 32
      // days have passed since 1 January, so the hours are 32 * 24 + 5 = 773.
      return WholeUnits(event, base, etnDay) * 24 + event.Time.Hour;
    case etnMinute:
      return WholeUnits(event, base, etnHour) * 60 + event.Time.Minute;
    case etnSecond:
      return WholeUnits(event, base, etnMinute) * 60 + event.Time.Second;
    default:
      break;
  }
  switch (base) {
    case etnCentury:
      switch (unit) {
        case etnCentury:
          return d.Century;
        case etnYear:
          return WholeUnits(event, etnCentury, etnCentury) * 100 + d.YearInCentury;
        case etnMonth:
          // The current month is not yet complete, hence the minus one: March 2024 gives 2024 * 12
          // + 2 = 24290 whole months.
          return WholeUnits(event, etnCentury, etnYear) * 12 + d.Month - 1;
        default:
          return DayNumberOfDate(d);
      }
    case etnYear:
      switch (unit) {
        case etnYear:
          return d.YearInCentury;
        case etnMonth:
          return WholeUnits(event, etnYear, etnYear) * 12 + d.Month - 1;
        default:
          return DayNumberOfDate(d) - DayNumberOfYearStart(d.Century * 100);
      }
    case etnMonth:
      if (unit == etnMonth) return d.Month - 1;
      return DayOfYear(d);
    default:
      return d.Day - 1;
  }
}

int64_t ParentLength(const TEvent& event, TValueExactness level) {
  // The length in seconds of the unit that contains the level, taken for this event's own date:
  // etnDay in February 2024 gives 29 * 86400 = 2505600.
  switch (level) {
    case etnCentury:
      return DaysInMillennium(event) * kSecondsPerDay;
    case etnYear:
      return DaysInCentury(event) * kSecondsPerDay;
    case etnMonth:
      return DaysInYear(event) * kSecondsPerDay;
    case etnDay:
      return DaysInMonth(event) * kSecondsPerDay;
    case etnHour:
      return kSecondsPerDay;
    case etnMinute:
      return 3600;
    case etnSecond:
      return 60;
    default:
      CaseOutOfRange("AEtn");
  }
}

int64_t ElapsedInParent(const TEvent& event, TValueExactness level) {
  const TPackedDate& d = event.Date;
  const int64_t ofDay = SecondsOfDay(event.Time);
  auto sinceYearStart = [&](int64_t year) {
    return (DayNumberOfDate(d) - DayNumberOfYearStart(year)) * kSecondsPerDay + ofDay;
  };
  switch (level) {
    case etnCentury:
      // Integer division rounds the century down to its millennium: 19 becomes 10, so the count
      // starts at year 1000.
      return sinceYearStart(static_cast<int64_t>(d.Century / 10 * 10) * 100);
    case etnYear:
      return sinceYearStart(static_cast<int64_t>(d.Century) * 100);
    case etnMonth:
      return DayOfYear(d) * kSecondsPerDay + ofDay;
    case etnDay:
      return (d.Day - 1) * kSecondsPerDay + ofDay;
    case etnHour:
      return ofDay;
    case etnMinute:
      return event.Time.Minute * 60 + event.Time.Second;
    case etnSecond:
      return event.Time.Second;
    default:
      CaseOutOfRange("AEtn");
  }
}

long double FractionInParent(const TEvent& event, TValueExactness level) {
  // Both calls must get the same level, as one measures the way through the parent that the other
  // sizes. At etnDay, 16.04.2024 00:00 gives 15 days of 30, or 0.5.
  return static_cast<long double>(ElapsedInParent(event, level)) /
         static_cast<long double>(ParentLength(event, level));
}

long double FractionInParentOfTime(TValueExactness level, const TPackedTime& time) {
  // A bare time has no month or year to be a part of, so levels coarser than the hour raise.
  if (level < etnHour) CaseOutOfRange("недопустимая case ветка"_cp);
  switch (level) {
    case etnHour:
      return SecondsOfDay(time) / static_cast<long double>(kSecondsPerDay);
    case etnMinute:
      return (time.Minute * 60 + time.Second) / 3600.0L;
    case etnSecond:
      return time.Second / 60.0L;
    default:
      CaseOutOfRange("AEtn");
  }
}

long double Units(const TEvent& event, TValueExactness base, TValueExactness unit) {
  if (base > unit) RaiseError("ABase > AUnit");
  long double units = static_cast<long double>(WholeUnits(event, base, unit));
  // The fraction of the unit under way is the share of it that its next finer level has passed:
  // 16.04.2024 in months from etnMonth is 3 + 0.5. Seconds have no finer level and stay whole.
  if (unit != etnSecond) units += FractionInParent(event, NextLevel(unit));
  return units;
}

long double UnitsOfDate(const TPackedDate& date, TValueExactness base, TValueExactness unit) {
  return Units(MakeEvent(date, MinTime), base, unit);
}

long double UnitsOfTime(const TPackedTime& time, TValueExactness base, TValueExactness unit) {
  if (base > unit) RaiseError("ABase > AUnit");
  // WholeUnitsOfTime raises for a base coarser than the hour. With etnHour for both levels, 06:30
  // gives 6 + 1800 / 3600 = 6.5.
  long double units = static_cast<long double>(WholeUnitsOfTime(base, unit, time));
  if (unit != etnSecond) units += FractionInParentOfTime(NextLevel(unit), time);
  return units;
}

long double UnitsBetweenEvents(const TEvent& a, const TEvent& b, TValueExactness unit) {
  // The result is negative when b is the earlier event. Each end is measured by the length of its
  // own month or year, so 16.04.2024 to 16.05.2024 is about 0.98 months: 15/31 of May against
  // 15/30 of April.
  return Units(b, etnCentury, unit) - Units(a, etnCentury, unit);
}

long double UnitsBetweenDates(const TPackedDate& a, const TPackedDate& b, TValueExactness unit) {
  return UnitsOfDate(b, etnCentury, unit) - UnitsOfDate(a, etnCentury, unit);
}

long double UnitsBetweenTimes(const TPackedTime& a, const TPackedTime& b, TValueExactness unit) {
  // Both times belong to one day and nothing wraps at midnight: 23:00 to 01:00 is -22 hours, not
  // 2.
  return UnitsOfTime(b, etnHour, unit) - UnitsOfTime(a, etnHour, unit);
}

void RegisterTimeEngine() {
  // The calculations do not depend on this step and work before it and after UnregisterTimeEngine.
  gLog.Open();
}

void UnregisterTimeEngine() {
  gLog.Close();
}

}  // namespace zn
