#include "foundation/platform/DateUtils.h"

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
  int64_t y = year - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int32_t m = 1; m < month; ++m) days += DaysInAMonth(year, m);
  return days + day - 1;
}

}  // namespace

void DayNumberToYMD(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
  // 400-, 100-, 4- and 1-year cycles; a 4th 100-year or 1-year cycle is the last day
  // of the 3rd.
  int64_t n400 = days / 146097;
  int64_t r = days % 146097;
  int64_t n100 = r / 36524;
  r %= 36524;
  if (n100 == 4) {
    n100 = 3;
    r += 36524;
  }
  int64_t n4 = r / 1461;
  r %= 1461;
  int64_t n1 = r / 365;
  r %= 365;
  if (n1 == 4) {
    n1 = 3;
    r += 365;
  }
  year = static_cast<int32_t>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
  month = 1;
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
  double whole = std::trunc(value);
  days = static_cast<int64_t>(whole) + kDateDelta;
  msec = std::llround(std::fabs(value - whole) * MSecsPerDay);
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
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day) {
  int64_t days, msec;
  Split(value, days, msec);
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
  if (w < 0) w += 7;
  return static_cast<int32_t>(w + 1);
}

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t t = tv.tv_sec;
  localtime_r(&t, &local);
  TDateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  TDateTime tm = EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                            static_cast<int32_t>(tv.tv_usec / 1000));
  return ComposeDateTime(d, tm);
}

TDateTime Date() {
  return std::trunc(Now());
}

namespace {

std::string Padded(int32_t value, int32_t width) {
  std::string text = std::to_string(value);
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
    size_t run = 1;
    while (i + run < format.size() && LowerAscii(format[i + run]) == lower) ++run;
    switch (lower) {
      case '\'':
      case '"': {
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
        out += Padded(afterHour ? minute : month, static_cast<int32_t>(run));
        afterHour = false;
        break;
      case 'h':
        run = run >= 2 ? 2 : 1;
        out += Padded(hour, static_cast<int32_t>(run));
        afterHour = true;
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

}  // namespace zn
