/*
 * Turns calendar dates and clock times into day-count doubles and back, formats them as text and
 * parses text into them. Conversions meet in an integer day number counted from 01.01.0001:
 * encoding sums days up to a date, while decoding first splits the double into day number and
 * milliseconds, then walks the calendar cycles. Formatting decodes once and interprets the format
 * string character by character. Parsing scans numbers, validates them through the same encoders
 * and joins date and time at the end. The format settings steer both text directions, and the one
 * piece of mutable state held here is the atomic clock offset that shifts the current time.
 */
#include "foundation/platform/DateUtils.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include <sys/time.h>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Day 0 here is 01.01.0001 of the proleptic Gregorian calendar, 693593 days before the
// zero of TDateTime.
constexpr int64_t kDateDelta = 693593;

// Days from 01.01.0001 (day 0) to the date; the date is valid.
int64_t DaysFromEpoch(int32_t year, int32_t month, int32_t day) {
  // Whole years before this one are counted first, with the leap days among them. For 01.01.2000,
  // y is 1999 and the sum is 729635 + 499 - 19 + 4 = 730119; less kDateDelta that is 36526.
  int64_t y = year - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int32_t m = 1; m < month; ++m) days += DaysInAMonth(year, m);
  return days + day - 1;
}

}  // namespace

// Inverse of DaysFromEpoch. The day number must not be negative, which DecodeDate checks before
// calling.
void DayNumberToYMD(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
  // 400-, 100-, 4- and 1-year cycles; a 4th 100-year or 1-year cycle is the last day
  // of the 3rd.
  int64_t n400 = days / 146097;
  int64_t r = days % 146097;
  int64_t n100 = r / 36524;
  r %= 36524;
  // Four centuries of 36524 days are one day short of 146097, so the quotient reaches 4 on the
  // last day of the 400-year cycle, 31 December of its leap year. Day 146096 would otherwise come
  // out in year 401 instead of 400.
  if (n100 == 4) {
    n100 = 3;
    r += 36524;
  }
  int64_t n4 = r / 1461;
  r %= 1461;
  int64_t n1 = r / 365;
  r %= 365;
  // The same correction for 31 December of a leap year: remainder 1460 gives n1 = 4, which becomes
  // year index 3 with day index 365.
  if (n1 == 4) {
    n1 = 3;
    r += 365;
  }
  year = static_cast<int32_t>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
  month = 1;
  // Here r is a zero-based day of the year and smaller than the year's length, so the loop stops
  // by December. Past month 12 DaysInAMonth answers 0 and the loop could not end.
  while (true) {
    int32_t dim = DaysInAMonth(year, month);
    if (r < dim) break;
    r -= dim;
    ++month;
  }
  day = static_cast<int32_t>(r + 1);
}

namespace {

// Whole days since 01.01.0001 and milliseconds of the day.
void Split(TDateTime value, int64_t& days, int64_t& msec) {
  // Truncation toward zero plus the absolute fraction keeps the time counting forward for negative
  // values: -1.25 gives day -1 and 21600000 ms, that is 06:00.
  double whole = std::trunc(value);
  days = static_cast<int64_t>(whole) + kDateDelta;
  msec = std::llround(std::fabs(value - whole) * MSecsPerDay);
  // Rounding can yield a full 86400000 ms. Carrying it into the day keeps msec below 24:00, so
  // DecodeDate and DecodeTime agree on the same value.
  if (msec >= static_cast<int64_t>(MSecsPerDay)) {
    msec -= static_cast<int64_t>(MSecsPerDay);
    days += 1;  // the time counts forward from the date's midnight
  }
}

}  // namespace

bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DaysInAMonth(int32_t year, int32_t month) {
  static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& result) {
  // The month is tested before the day, whose limit depends on it. On failure result stays
  // untouched, which the Try parsers rely on.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  result = static_cast<double>(DaysFromEpoch(year, month, day) - kDateDelta);
  return true;
}

bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  // The largest input, 23:59:59.999, gives 86399999 / 86400000, so the result stays below 1 and
  // cannot spill into the next day.
  result = ((hour * 3600 + minute * 60 + second) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, minute, second, msec, r))
    throw EConvertError("Invalid argument to time encode");
  return r;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // A negative date needs its time subtracted so that Split recovers both parts: -1 and 0.25 make
  // -1.25, whereas adding would give -0.75, which decodes as 30.12.1899 18:00.
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day) {
  int64_t days, msec;
  Split(value, days, msec);
  // Dates before 01.01.0001 come back as 0, 0, 0 rather than as an error; DecodeTime still yields
  // the time for such values.
  if (days < 0) {
    year = month = day = 0;
    return;
  }
  DayNumberToYMD(days, year, month, day);
}

void DecodeTime(TDateTime value, int32_t& hour, int32_t& minute, int32_t& second, int32_t& msec) {
  int64_t days, ms;
  Split(value, days, ms);
  hour = static_cast<int32_t>(ms / 3600000);
  minute = static_cast<int32_t>(ms / 60000 % 60);
  second = static_cast<int32_t>(ms / 1000 % 60);
  msec = static_cast<int32_t>(ms % 1000);
}

void DecodeDateTime(TDateTime value, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                    int32_t& minute, int32_t& second, int32_t& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
}

int32_t DayOfWeek(TDateTime value) {
  int64_t days, msec;
  Split(value, days, msec);
  // 01.01.0001 was a Monday.
  int64_t w = (days + 1) % 7;
  // The C++ remainder takes the sign of the dividend, so days before the epoch need shifting into
  // 0..6. Day 0 gives w = 1 and the result 2, Monday.
  if (w < 0) w += 7;
  return static_cast<int32_t>(w + 1);
}

namespace {

// The offset that Now adds; a double stored in an atomic so that any thread reads it whole.
std::atomic<double> gClockOffset{0.0};

}  // namespace

TDateTime ClockOffset() { return gClockOffset.load(); }

void SetClockOffset(TDateTime offset) { gClockOffset.store(offset); }

TDateTime Now() { return SystemNow() + gClockOffset.load(); }

TDateTime SystemNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t t = tv.tv_sec;
  localtime_r(&t, &local);
  // Date and time both come from the single clock reading above, so they cannot straddle midnight.
  TDateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second reported as 60 is held at 59, because EncodeTime raises an error for anything
  // above 59.
  TDateTime tm = EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                            static_cast<int32_t>(tv.tv_usec / 1000));
  return ComposeDateTime(d, tm);
}

TDateTime Date() {
  // Built on Now, so the clock offset can move the result to a different day from the system's.
  return std::trunc(Now());
}

namespace {

std::string Padded(int32_t value, int32_t width) {
  std::string text = std::to_string(value);
  // The width is a minimum: 5 at width 2 becomes "05", while 12 at width 1 stays "12".
  if (static_cast<int32_t>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width - static_cast<int32_t>(text.size())), '0');
  return text;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void AppendFormatted(std::string& out, std::string_view format, TDateTime value, int32_t depth) {
  int32_t year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  const TFormatSettings& settings = FormatSettings();
  bool afterHour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char lower = LowerAscii(c);
    // The run ignores letter case. Each token below trims it to the length it consumes, and the
    // remainder is read as a new token: "ddd" on the 5th is "dd" then "d" and prints "055".
    size_t run = 1;
    while (i + run < format.size() && LowerAscii(format[i + run]) == lower) ++run;
    switch (lower) {
      case '\'':
      case '"': {
        // The quoted text ends at the same kind of quote, so the other kind may stand inside it.
        // Without a closing quote the rest of the format is taken literally, and i moves past the
        // end, which stops the loop.
        size_t end = format.find(c, i + 1);
        if (end == std::string_view::npos) end = format.size();
        out.append(format.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case 'c':
        // Nested "c" inside the settings' own formats is not expanded again.
        if (depth == 0) {
          AppendFormatted(out, settings.ShortDateFormat, value, 1);
          // The test is on the exact fraction, not on rounded milliseconds, so a fraction too
          // small to show still prints a time.
          if (std::fabs(value - std::trunc(value)) > 0) {
            out += ' ';
            AppendFormatted(out, settings.LongTimeFormat, value, 1);
          }
        }
        i += 1;
        continue;
      case 'd':
        out += Padded(day, run >= 2 ? 2 : 1);
        run = run >= 2 ? 2 : 1;
        break;
      case 'y':
        if (run >= 4) {
          out += Padded(year, 4);
          run = 4;
        } else {
          out += Padded(year % 100, 2);
          run = run >= 2 ? 2 : 1;
        }
        break;
      case 'm':
        run = run >= 2 ? 2 : 1;
        // Minutes if an hour token came before with nothing but colons, blanks or quoted text
        // between; otherwise the month. The flag is then used up, so in "hh:mm mm" the second "mm"
        // is the month.
        out += Padded(afterHour ? minute : month, static_cast<int32_t>(run));
        afterHour = false;
        break;
      case 'h':
        run = run >= 2 ? 2 : 1;
        out += Padded(hour, static_cast<int32_t>(run));
        afterHour = true;
        // Advances here and skips the reset below the switch, leaving the flag set for a following
        // "m".
        i += run;
        continue;
      case 'n':
        run = run >= 2 ? 2 : 1;
        out += Padded(minute, static_cast<int32_t>(run));
        break;
      case 's':
        run = run >= 2 ? 2 : 1;
        out += Padded(second, static_cast<int32_t>(run));
        break;
      case '/':
        out += settings.DateSeparator;
        run = 1;
        break;
      case ':':
        out += settings.TimeSeparator;
        run = 1;
        break;
      default:
        out += c;
        run = 1;
        break;
    }
    // Other tokens and characters that reach this point clear the flag: in "hh:nn mm" the "n"
    // makes "mm" the month.
    if (lower != 'm' && lower != ':' && lower != ' ') afterHour = afterHour && lower == 'h';
    i += run;
  }
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  std::string out;
  AppendFormatted(out, format, value, 0);
  return out;
}

std::string DateTimeToStr(TDateTime value) {
  return FormatDateTime("c", value);
}

namespace {

// Reads the decimal number at pos (at most maxDigits digits); false when none is there.
bool ReadNumber(std::string_view text, size_t& pos, int32_t maxDigits, int32_t& value,
                int32_t& digits) {
  value = 0;
  digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // A longer run of digits is refused, not split, so "20245" with a limit of 4 fails. The
    // callers' limits of 2 to 4 digits also keep value from overflowing.
    if (digits == maxDigits) return false;
    value = value * 10 + (text[pos] - '0');
    ++digits;
    ++pos;
  }
  return digits > 0;
}

// The order of the day, month and year in the short date format: 0 day first, 1 month
// first, 2 year first.
int32_t DateOrder(std::string_view format) {
  // The first d, m or y found decides, so "yyyy-mm-dd" gives 2; a format with none of them counts
  // as day first.
  for (char c : format) {
    switch (LowerAscii(c)) {
      case 'd':
        return 0;
      case 'm':
        return 1;
      case 'y':
        return 2;
      default:
        break;
    }
  }
  return 0;
}

// A date at pos; pos moves past it.
bool ScanDate(std::string_view text, size_t& pos, TDateTime& value) {
  const TFormatSettings& settings = FormatSettings();
  int32_t parts[3] = {0, 0, 0};
  int32_t widths[3] = {0, 0, 0};
  int32_t count = 0;
  while (count < 3) {
    if (count > 0) {
      // A missing separator ends the date, but one that is present must be followed by a number:
      // "12.05" passes this loop with two parts and "12.05." fails.
      if (pos >= text.size() || text[pos] != settings.DateSeparator) break;
      ++pos;
    }
    if (!ReadNumber(text, pos, 4, parts[count], widths[count])) return false;
    ++count;
  }
  if (count < 2) return false;
  int32_t currentYear = 0, currentMonth = 0, currentDay = 0;
  // Taken from Date, so the default year and the century window follow the clock offset.
  DecodeDate(Date(), currentYear, currentMonth, currentDay);
  // Positions of the day, month and year among the parts; without a year the two parts
  // are the day and the month in their order.
  int32_t dayAt = 0, monthAt = 1, yearAt = 2;
  switch (DateOrder(settings.ShortDateFormat)) {
    case 1:
      monthAt = 0, dayAt = 1, yearAt = 2;
      break;
    case 2:
      // With two parts in a year-first format the year is the one left out, so they are read as
      // month and day.
      if (count == 3)
        yearAt = 0, monthAt = 1, dayAt = 2;
      else
        monthAt = 0, dayAt = 1;
      break;
    default:
      break;
  }
  const int32_t month = parts[monthAt];
  const int32_t day = parts[dayAt];
  int32_t year = currentYear;
  int32_t yearWidth = 4;
  if (count == 3) {
    year = parts[yearAt];
    yearWidth = widths[yearAt];
  }
  // The number of digits typed decides, not the value: "24" is placed in the window, while "0024"
  // means year 24.
  if (yearWidth <= 2) {
    // The hundred years around the current one: 50 years back, 49 ahead.
    year += currentYear / 100 * 100;
    // With 2024 as the current year, 73 stays 2073, but 74 becomes 2074 and drops to 1974.
    if (year > currentYear + 49) year -= 100;
    // Matters late in a century: in 2060, 05 first becomes 2005, which is not above 2009, and
    // moves to 2105.
    if (year <= currentYear - 51) year += 100;
  }
  return TryEncodeDate(year, month, day, value);
}

// A time at pos; pos moves past it.
bool ScanTime(std::string_view text, size_t& pos, TDateTime& value) {
  const char separator = FormatSettings().TimeSeparator;
  int32_t hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
  if (!ReadNumber(text, pos, 2, hour, digits)) return false;
  // Minutes are required, so a lone "12" is not a time.
  if (pos >= text.size() || text[pos] != separator) return false;
  ++pos;
  if (!ReadNumber(text, pos, 2, minute, digits)) return false;
  if (pos < text.size() && text[pos] == separator) {
    ++pos;
    if (!ReadNumber(text, pos, 2, second, digits)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      if (!ReadNumber(text, pos, 3, msec, digits)) return false;
    }
  }
  return TryEncodeTime(hour, minute, second, msec, value);
}

// The unsigned cast matters where char is signed: CP1251 letters above 127 would be negative there
// and pass as blanks.
void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= ' ') ++pos;
}

// The whole text (blanks around it aside) as a date, a time or both.
bool ScanWhole(std::string_view text, bool date, bool time, TDateTime& value) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  TDateTime datePart = 0, timePart = 0;
  bool haveDate = false;
  if (date) {
    // The date is scanned on a copy of the position, because ScanDate moves it even when it fails.
    // The time scan can then start again from the first character, as for a text holding just a
    // time.
    size_t at = pos;
    if (ScanDate(text, at, datePart)) {
      pos = at;
      haveDate = true;
      SkipBlanks(text, pos);
    } else if (!time) {
      return false;
    }
  }
  // Reaching the end after a date is fine, and the time stays 0. Empty or blank text has neither
  // part and fails in the branch below.
  if (time && pos < text.size()) {
    if (!ScanTime(text, pos, timePart)) return false;
    SkipBlanks(text, pos);
  } else if (!haveDate) {
    return false;
  }
  // Anything left over rejects the whole text. The caller's value is written after this last
  // check, so a failure leaves it as it was.
  if (pos != text.size()) return false;
  value = ComposeDateTime(datePart, timePart);
  return true;
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value) {
  return ScanWhole(text, true, false, value);
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  return ScanWhole(text, false, true, value);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  return ScanWhole(text, true, true, value);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToDate(text, value))
    throw EConvertError(Format("'%s' is not a valid date", {text}));
  return value;
}

TDateTime StrToTime(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToTime(text, value))
    throw EConvertError(Format("'%s' is not a valid time", {text}));
  return value;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value))
    throw EConvertError(Format("'%s' is not a valid date and time", {text}));
  return value;
}

}  // namespace zn
