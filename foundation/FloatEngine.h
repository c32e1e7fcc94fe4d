// Numbers of the object model: decimal rounding helpers over DecimalRound, tolerant
// comparison, short and sortable number texts, lenient parsing of number texts, and
// Russian number and amount words for printed documents.
//
// Every rounding entry point takes the 80-bit `long double`: the double nearest 2.675
// lies further below it than the error allowance and rounds to 2.67. The module is free
// of shared state but for the decimal separator candidates, set once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/RoundToXReplacement.h"

namespace zn {

// Halves away from zero with an allowance of two error steps.
long double RoundToDigits(int16_t decimals, long double value);
int32_t RoundToInt(long double value);
bool IsNaNOrInf(long double value);
// Equal, or closer than 1e-10.
bool SameFloat(long double a, long double b);
// 10^-n (1 for n = 0) and value x 10^-n, from the exact powers; |n| > 27 raises
// EZnException "Power10: exponent must be in -27 to +27 range.".
long double Power10Inverse(int16_t n);
long double ScaleByPower10(long double value, int16_t n);
// One unit of a number precision of p decimal digits: 1 for p = 0, else 10^-p (p = 2
// gives 0.01, p = -3 gives 1000); the range of Power10Inverse.
inline long double PrecisionUnit(int16_t precision) {
  return Power10Inverse(precision);
}

// "%0.10f" without trailing zeros and without a trailing separator: 1.5 -> "1,5". The
// text reads back to the value at every magnitude: from 10^18 on "%0.10f" gives the
// exponent form, whose mantissa alone loses its trailing zeros (2.5e20 -> "2,5E+020"),
// and a value below 10^-10 in magnitude, which has no digit among ten decimals, is
// written in that form too (1e-300 -> "1E-300").
std::string FloatToShortText(long double value);
// A text whose character order follows the numeric order (the integer part must fit in
// 32 bits), for keys.
std::string FloatToKeyText(long double value);
// The first of ".", "," or the locale's separator in the text becomes the locale's
// separator; then the runtime's conversion (EConvertError for a bad text).
long double StrToFloatAnySep(std::string_view text);
// Drops quotes, angle and square brackets, guillemets, blanks, no-break blanks and every
// "-" but a leading one; an empty remainder gives 0, else StrToFloatAnySep.
long double ParseLooseNumber(std::string_view text);

inline char IfThenChar(bool condition, char a, char b) {
  return condition ? a : b;
}
inline std::string IfThenText(bool condition, std::string_view a, std::string_view b) {
  return std::string(condition ? a : b);
}

// Three digit characters of one group in words; class 0 masculine, 1 feminine.
std::string ThreeDigitsToWords(std::string_view digits, int32_t wordClass);
// A text of decimal digits, optionally with a leading "-", in lower-case Russian words
// (each word followed by a blank); "ноль" for zero. At most 18 digits are worded.
std::string NumberToWords(std::string_view digits);
// The value in words, first letter upper-cased; with currency as roubles and kopecks
// ("Двадцать один рубль 01 копейка").
std::string AmountToWords(bool withCurrency, long double value);

// Module start-up and shutdown: the "FloatEngine" log channel and the separator
// candidates.
void RegisterFloatEngine();
void UnregisterFloatEngine();

}  // namespace zn
