// The runtime's date and time routines over `TDateTime`.
//
// `TDateTime` is a double of days since 30.12.1899 00:00; its fraction is the time of
// day. For days before that date the value is negative and the fraction still counts
// forward from midnight (-1.25 is 29.12.1899 06:00), so the date part is the value
// truncated toward zero and the time part its absolute fraction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;

bool IsLeapYear(int32_t year);
// 28..31; 0 for a month outside 1..12.
int32_t DaysInAMonth(int32_t year, int32_t month);

// Years 1..9999, valid months and days / hours 0..23 and the rest in range; the strict
// forms raise EConvertError "Invalid argument to date encode" / "... time encode".
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& result);
bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec, TDateTime& result);
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t msec);
// A date value plus a time of day, with the time counted forward for negative dates.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decomposition as described above; milliseconds are rounded, and a time that rounds to
// 24:00 belongs to the next day.
void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day);
void DecodeTime(TDateTime value, int32_t& hour, int32_t& minute, int32_t& second, int32_t& msec);
void DecodeDateTime(TDateTime value, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                    int32_t& minute, int32_t& second, int32_t& msec);

// Days from 01.01.0001 (day 0) of the Gregorian calendar extended backwards, and the
// date of such a day number (n >= 0).
void DayNumberToYMD(int64_t dayNumber, int32_t& year, int32_t& month, int32_t& day);

// 1 Sunday .. 7 Saturday, as the runtime counts.
int32_t DayOfWeek(TDateTime value);

// The local date and time of this process: the system clock's plus the process's clock
// offset. The offset (days, 0 until set) lets every local time of the process follow
// another clock, such as a server's, without touching the machine's clock; any thread
// may read and set it. The waits and timers run on the monotonic clock and ignore it.
TDateTime Now();
TDateTime Date();
// The local date and time of the system clock alone.
TDateTime SystemNow();
TDateTime ClockOffset();
void SetClockOffset(TDateTime offset);

// The runtime's date-time formatting with the process format settings: the tokens d, dd,
// m, mm (minutes right after an hour token), yy, yyyy, h, hh, n, nn, s, ss, "/" for the
// date separator, ":" for the time separator, text in single or double quotes as it
// stands, and c for the short date and the long time (the time left out at midnight
// exactly). Any other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
// FormatDateTime("c"): "dd.mm.yyyy hh:nn:ss" with the default settings.
std::string DateTimeToStr(TDateTime value);

// The runtime's text-to-date conversions with the process format settings, blanks
// around the text ignored. A date is two or three numbers joined by the date separator,
// in the order of day, month and year that the short date format gives; without a year
// it is the current one, and a year of one or two digits falls in the hundred years
// around the current year. A time is an hour, a minute and optionally seconds and
// milliseconds ("hh:nn", "hh:nn:ss", "hh:nn:ss.zzz") joined by the time separator. A
// date and time is a date, then after blanks a time; either alone is accepted too. The
// strict forms raise EConvertError "'%s' is not a valid date", "... time" or "... date
// and time"; the Try forms answer false and leave the value as it was.
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text);

}  // namespace zn
