// The runtime's text and number routines: the process-wide format settings, the
// printf-like Format of the system, and conversions between numbers and text.
//
// Every conversion between numbers, dates and text goes through `FormatSettings()`
// (Russian defaults: decimal separator ",", short date "dd.mm.yyyy", long time
// "hh:nn:ss"), never through the C locale. Texts are CP1251.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace zn {

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = static_cast<char>(0xA0);  // no-break space
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string CurrencyString;  // set to "р." at start-up (CP1251)
  uint8_t CurrencyFormat = 3;     // "1 р." : number, space, currency
  uint8_t NegCurrFormat = 8;      // "-1 р."
  uint8_t CurrencyDecimals = 2;
  // The months' names in the nominative, capitalised ("Январь" .. "Декабрь", CP1251),
  // January first.
  std::array<std::string, 12> LongMonthNames;
  TFormatSettings();
};

// The process-wide settings. They are set up once before threads start and then only
// read; code that needs other settings passes its own copy.
TFormatSettings& FormatSettings();

// One argument of Format: an integer, a float, a text, a pointer or a character.
class FmtArg {
 public:
  enum class Kind { Int, UInt, Float, Text, Pointer, Char };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                             !std::is_same_v<T, char> && !std::is_same_v<T, bool>,
                                         int> = 0>
  FmtArg(T v) : kind_(Kind::Int), i_(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                             !std::is_same_v<T, bool>,
                                         int> = 0>
  FmtArg(T v) : kind_(Kind::UInt), u_(v) {}
  FmtArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
  FmtArg(char c) : kind_(Kind::Char), c_(c) {}
  FmtArg(float v) : kind_(Kind::Float), f_(v) {}
  FmtArg(double v) : kind_(Kind::Float), f_(v) {}
  FmtArg(long double v) : kind_(Kind::Float), f_(v) {}
  FmtArg(const char* s) : kind_(Kind::Text), s_(s ? std::string_view(s) : std::string_view()) {}
  FmtArg(std::string_view s) : kind_(Kind::Text), s_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::Text), s_(s) {}
  FmtArg(const void* p) : kind_(Kind::Pointer), p_(p) {}

  Kind kind() const { return kind_; }
  int64_t asInt() const { return i_; }
  uint64_t asUInt() const { return u_; }
  long double asFloat() const { return f_; }
  std::string_view asText() const { return s_; }
  const void* asPointer() const { return p_; }
  char asChar() const { return c_; }

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
    long double f_;
    const void* p_;
    char c_;
  };
  std::string_view s_;
};

using FmtArgs = std::initializer_list<FmtArg>;

// Formats like the runtime's Format: "%[index:][-][width][.precision]type" with the
// types d u x (upper-case hexadecimal) e f g n m p s c and "%%"; "*" takes a width or
// precision from the arguments. A bad format or argument raises EConvertError.
std::string Format(std::string_view fmt, FmtArgs args);
std::string Format(std::string_view fmt, FmtArgs args, const TFormatSettings& settings);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(uint64_t value, int digits);
// The value of a hexadecimal digit of either case; -1 for another character.
int HexDigitValue(char c);
// Two upper-case hexadecimal digits per byte, in order.
std::string BinToHex(const void* data, std::size_t size);
// The general text form: up to 15 significant digits, the settings' decimal separator.
std::string FloatToStr(long double value);
std::string FloatToStr(long double value, const TFormatSettings& settings);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);

// The runtime's rounding: Round takes a half to the even neighbour (2.5 -> 2, 3.5 -> 4),
// Trunc cuts toward zero. The value must fit in 64 bits.
int64_t Round(long double value);
int64_t Trunc(long double value);

// Text to number. The strict forms raise EConvertError ("'x' is not a valid integer
// value", "'x' is not a valid floating point value"); the Try forms answer false.
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
long double StrToFloat(std::string_view s);
long double StrToFloat(std::string_view s, const TFormatSettings& settings);
long double StrToFloatDef(std::string_view s, long double def);
bool TryStrToFloat(std::string_view s, long double& value);
bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& settings);

// Whitespace trimming: every character up to 0x20 is removed.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Text positions count from 1; 0 means not found.
int Pos(std::string_view sub, std::string_view s, int offset = 1);
// Copy(s, index, count) with index counted from 1, clipped to the text.
std::string Copy(std::string_view s, int index, int count);
std::string StringOfChar(char c, int count);
std::string QuotedStr(std::string_view s, char quote = '\'');

enum TReplaceFlags : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          unsigned flags);

// Milliseconds of a steady clock, as a 32-bit counter that wraps about every 49.7 days;
// differences are taken with TickDiff (foundation/Helpers.h).
uint32_t GetTickCount();
// A short audible signal: the bell on the terminal when standard error is one, nothing
// otherwise (the window layer has its own).
void Beep();

}  // namespace zn
