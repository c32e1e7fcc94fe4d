/*
 * Converts numbers to text and back and does small text jobs, taking separators and currency
 * layout from a TFormatSettings. A float first becomes a decimal digit string with an exponent
 * (ToDecimal, RoundDigits), which FloatToStrF then lays out as general, exponent, fixed, number or
 * currency text. Format walks its pattern, takes arguments in order or by index, and hands numbers
 * to those converters. In the other direction the strict parsers wrap the Try forms and build
 * their EConvertError text with Format. Overloads without a settings parameter read the one shared
 * object behind FormatSettings().
 */
#include "foundation/platform/SysUtils.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

TFormatSettings::TFormatSettings()
    : CurrencyString("р."_cp),
      LongMonthNames{"Январь"_cp, "Февраль"_cp, "Март"_cp,     "Апрель"_cp,  "Май"_cp,    "Июнь"_cp,
                     "Июль"_cp,   "Август"_cp,  "Сентябрь"_cp, "Октябрь"_cp, "Ноябрь"_cp, "Декабрь"_cp} {}

TFormatSettings& FormatSettings() {
  // Built on the first call. The language makes that construction thread-safe, but changes made
  // through the returned reference are not synchronised.
  static TFormatSettings settings;
  return settings;
}

// ---------------------------------------------------------------------------
// Decimal digits of a float

namespace {

// A float as decimal digits: value = 0.d1 d2 d3 ... x 10^exponent. Digits hold no
// trailing zeros; zero has no digits.
struct DecimalFloat {
  bool negative = false;
  // The point stands before the first digit: 12.5 has digits "125" and exponent 2, while 0.05 has
  // digits "5" and exponent -1.
  int exponent = 0;
  std::string digits;
  bool special = false;  // NaN or infinity; `digits` then holds the text
};

// Rounds a digit string half away from zero, keeping `keep` digits (keep may be 0 or
// negative: then the result is either empty or "1" with the exponent raised).
void RoundDigits(DecimalFloat& d, int keep) {
  // With a negative count the value is below a tenth of the last kept place and cannot round up:
  // 0.004 at one decimal has exponent -2, so keep is -1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  if (static_cast<int>(d.digits.size()) <= keep) return;
  // One dropped digit decides, because half goes away from zero. With keep 0 it is the first
  // digit: 0.06 at one decimal becomes 0.1.
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') {
      d.digits[i] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[i];
    } else {
      // Every kept digit was 9, so the carry makes a new leading 1: "996" kept to two digits turns
      // into "10" with the exponent one higher, and the zero is then stripped.
      d.digits.insert(d.digits.begin(), '1');
      d.digits.resize(keep > 0 ? keep : 1);
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Decimal expansion rounded half away from zero to `precision` significant digits and,
// when decimals >= 0, to that many digits after the point.
DecimalFloat ToDecimal(long double value, int precision, int decimals) {
  DecimalFloat d;
  if (std::isnan(value)) {
    d.special = true;
    d.digits = "NAN";
    return d;
  }
  if (std::isinf(value)) {
    d.special = true;
    d.negative = value < 0;
    d.digits = "INF";
    return d;
  }
  d.negative = std::signbit(value);
  // Minus zero loses its sign here, so it prints as plain zero.
  if (value == 0) {
    d.negative = false;
    return d;
  }
  // 40 significant digits are exact enough to round by hand: a long double that is not
  // a tie differs from one in the first 22 digits.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.39Le", std::fabs(value));
  char* e = std::strchr(buf, 'e');
  // The printed form has one digit before the point, whereas this exponent counts from a point
  // before that digit, hence the added 1.
  d.exponent = std::atoi(e + 1) + 1;
  // Only digits are collected, so whatever point character printf writes is skipped.
  for (char* p = buf; p < e; ++p)
    if (*p >= '0' && *p <= '9') d.digits += *p;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  RoundDigits(d, precision);
  // Runs after the precision step because that step may raise the exponent: 99.97 at precision 3
  // becomes "1" with exponent 3, and the place of the last decimal is counted from the new
  // exponent.
  if (decimals >= 0 && !d.digits.empty()) RoundDigits(d, d.exponent + decimals);
  // A value rounded away to nothing drops its minus: -0.004 at two decimals prints as "0,00", not
  // "-0,00".
  if (d.digits.empty()) d.negative = false;
  return d;
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
  std::string s;
  s += 'E';
  if (exponent < 0) {
    s += '-';
    exponent = -exponent;
  } else if (plusSign) {
    s += '+';
  }
  std::string num = std::to_string(exponent);
  // Pads the number without its sign: exponent 5 with three digits and a plus gives "E+005", and
  // -7 with no minimum gives "E-7".
  if (static_cast<int>(num.size()) < minDigits) num.insert(0, minDigits - num.size(), '0');
  return s + num;
}

// Integer part digits of d with thousand separators (when sep != 0), and decimals.
std::string FixedText(const DecimalFloat& d, int decimals, char decSep, char thousandSep) {
  std::string intPart;
  if (d.exponent <= 0) {
    intPart = "0";
  } else {
    // Places beyond the stored digits are filled with zeros, since trailing zeros were stripped:
    // digits "12" with exponent 4 give "1200".
    for (int i = 0; i < d.exponent; ++i)
      intPart += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
  }
  if (thousandSep != 0 && intPart.size() > 3) {
    std::string grouped;
    int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
      // A separator goes where the digits still to come are a multiple of three: for 1234567 that
      // is before the 2 and before the 5.
      if (i > 0 && (n - i) % 3 == 0) grouped += thousandSep;
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  std::string s = intPart;
  if (decimals > 0) {
    s += decSep;
    for (int i = 0; i < decimals; ++i) {
      // A negative index stands for a zero between the point and the first digit: 0.05 has
      // exponent -1, so its decimals use indices -1 and 0 and come out as "05".
      int idx = d.exponent + i;
      s += (idx >= 0 && idx < static_cast<int>(d.digits.size())) ? d.digits[idx] : '0';
    }
  }
  return s;
}

// The number arrives without a sign, so the negative layouts place the minus or the brackets
// themselves. Codes above the listed ones fall into the last layout of each switch.
std::string CurrencyText(bool negative, const std::string& number, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    default: return "(" + number + " " + c + ")";
  }
}

}  // namespace

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  // The precision is held to 1..18 significant digits before anything is computed, so the padding
  // and the layout choices below can rely on that range.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  const char decSep = fs.DecimalSeparator;
  // This pass rounds to significant digits only (-1 sets no limit on decimals). It serves the
  // general and exponent forms and tells the fixed forms whether the value is too large for them.
  DecimalFloat d = ToDecimal(value, precision, -1);
  // NaN and the infinities come out as "NAN", "INF" or "-INF" in every format, without padding or
  // currency sign.
  if (d.special) return (d.negative ? "-" : "") + d.digits;

  // Writes one digit before the separator, so the shown exponent is one less than the stored one:
  // 12.5 at precision 4 gives "1,250E+001" with padding, a plus and three exponent digits. Zero
  // has no digits and is written as "0" with exponent 0.
  auto exponentForm = [&](const DecimalFloat& x, int minDigits, bool plusSign, bool padDigits) {
    std::string s = x.negative ? "-" : "";
    std::string ds = x.digits.empty() ? "0" : x.digits;
    if (padDigits && static_cast<int>(ds.size()) < precision) ds.append(precision - ds.size(), '0');
    s += ds[0];
    if (ds.size() > 1) {
      s += decSep;
      s.append(ds, 1, std::string::npos);
    }
    s += ExponentText(x.digits.empty() ? 0 : x.exponent - 1, minDigits, plusSign);
    return s;
  };

  switch (format) {
    case TFloatFormat::ffGeneral: {
      if (d.digits.empty()) return "0";
      // Small values stay in plain form down to exponent -3: 0.00012 prints as "0,00012", but
      // 0.000012 as "1,2E-5".
      if (d.exponent > precision || d.exponent < -3) {
        return exponentForm(d, digits < 0 ? 0 : (digits > 4 ? 4 : digits), false, false);
      }
      std::string s = d.negative ? "-" : "";
      // Shows just the decimals that exist: 12.5 has three digits and exponent 2, so one decimal;
      // 1200 gives a negative count and so none.
      int frac = static_cast<int>(d.digits.size()) - d.exponent;
      s += FixedText(d, frac > 0 ? frac : 0, decSep, 0);
      return s;
    }
    case TFloatFormat::ffExponent:
      return exponentForm(d, digits < 0 ? 0 : (digits > 4 ? 4 : digits), true, true);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      if (digits < 0) digits = 0;
      if (digits > 18) digits = 18;
      // The integer part has more digits than the precision can vouch for, so the exponent form is
      // used: 123456 at precision 3 gives "1,23E+005".
      if (d.exponent > precision) {
        return exponentForm(d, 3, true, true);
      }
      // Rounds the value again, now with the limit on decimals. Halves go away from zero, so 2.5
      // without decimals gives "3", where Round gives 2.
      DecimalFloat r = ToDecimal(value, precision, digits);
      char sep = format == TFloatFormat::ffFixed ? 0 : fs.ThousandSeparator;
      std::string number = FixedText(r, digits, decSep, sep);
      if (format == TFloatFormat::ffCurrency) return CurrencyText(r.negative, number, fs);
      return (r.negative ? "-" : "") + number;
    }
  }
  return {};
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStr(long double value, const TFormatSettings& settings) {
  // Fifteen digits hide the binary tail of a double: the sum of 0.1 and 0.2 prints as "0,3".
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStr(long double value) { return FloatToStr(value, FormatSettings()); }

std::string IntToStr(int64_t value) { return std::to_string(value); }
std::string UIntToStr(uint64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  // The test comes last so that zero still yields one digit.
  do {
    s.insert(s.begin(), hex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

std::string BinToHex(const void* data, std::size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string s;
  s.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half of the byte goes first, and each byte fills two places: 0x0A gives "0A".
    s += hex[p[i] >> 4];
    s += hex[p[i] & 15];
  }
  return s;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::string_view fmt) {
  // This pattern gets a text for its %s, so the nested Format call cannot end up here again.
  throw EConvertError(Format("Format '%s' invalid or incompatible with argument", {fmt}));
}

}  // namespace

std::string Format(std::string_view fmt, FmtArgs args, const TFormatSettings& fs) {
  // Copies the argument records but not their texts, which are views; the caller's strings must
  // live until the call returns.
  std::vector<FmtArg> list(args);
  std::string out;
  std::size_t argIndex = 0;
  std::size_t i = 0;
  const std::size_t n = fmt.size();
  auto nextArg = [&]() -> const FmtArg& {
    if (argIndex >= list.size()) {
      throw EConvertError("No argument for format '" + std::string(fmt) + "'");
    }
    return list[argIndex++];
  };
  // Reads a run of digits, or for "*" takes the next integer argument. When neither is there it
  // leaves the value untouched, so an absent width or precision stays -1.
  auto readNumber = [&](int& value) -> bool {
    if (i < n && fmt[i] == '*') {
      ++i;
      const FmtArg& a = nextArg();
      if (a.kind() != FmtArg::Kind::Int && a.kind() != FmtArg::Kind::UInt) FormatError(fmt);
      value = static_cast<int>(a.asInt());
      return true;
    }
    if (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      value = 0;
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') value = value * 10 + (fmt[i++] - '0');
      return true;
    }
    return false;
  };

  while (i < n) {
    char ch = fmt[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    ++i;
    if (i < n && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool leftAlign = false;
    int width = -1;
    int prec = -1;
    // Index "n:" comes first; a number followed by ':' is an index, not a width.
    {
      std::size_t save = i;
      int value;
      if (readNumber(value) && i < n && fmt[i] == ':') {
        // Indices count from 0, and the items that follow go on from there: "%1:s" takes the
        // second argument and a plain "%s" after it the third.
        argIndex = static_cast<std::size_t>(value);
        ++i;
      } else {
        // No colon followed, so the scan goes back: the 5 of "%5d" is read a second time as the
        // width.
        i = save;
        // Undo a "*" consumed by the look-ahead.
        if (save < n && fmt[save] == '*') --argIndex;
      }
    }
    if (i < n && fmt[i] == '-') {
      leftAlign = true;
      ++i;
    }
    readNumber(width);
    if (i < n && fmt[i] == '.') {
      ++i;
      // A point without a number means precision 0, not the default: "%.f" of 2.5 gives "3".
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= n) FormatError(fmt);
    // Setting this bit makes a letter lower-case, so "%D" works like "%d".
    char type = static_cast<char>(fmt[i] | 0x20);
    ++i;
    // The value is taken after any "*", so "%*.*f" expects width, precision and value in that
    // order.
    const FmtArg& a = nextArg();
    using K = FmtArg::Kind;
    bool isInt = a.kind() == K::Int || a.kind() == K::UInt;
    std::string s;
    switch (type) {
      case 'd': {
        if (!isInt) FormatError(fmt);
        bool neg = a.kind() == K::Int && a.asInt() < 0;
        // Negating the lowest 64-bit number directly would overflow. Adding 1 first, negating, and
        // adding 1 back as unsigned gives 9223372036854775808.
        std::string digits = a.kind() == K::Int
                                 ? std::to_string(neg ? -(a.asInt() + 1) + 1ULL
                                                      : static_cast<uint64_t>(a.asInt()))
                                 : std::to_string(a.asUInt());
        // Precision counts digits and not the sign, so "%.3d" of -5 gives "-005".
        if (prec > 0 && static_cast<int>(digits.size()) < prec)
          digits.insert(0, prec - digits.size(), '0');
        s = (neg ? "-" : "") + digits;
        break;
      }
      case 'u': {
        if (!isInt) FormatError(fmt);
        // A negative number that fits in 32 bits is shown as its 32-bit pattern, so -1 gives
        // 4294967295; one below that range uses all 64 bits.
        uint64_t v = a.kind() == K::UInt ? a.asUInt()
                     : (a.asInt() < 0 && a.asInt() >= INT32_MIN)
                         ? static_cast<uint32_t>(a.asInt())
                         : static_cast<uint64_t>(a.asInt());
        s = std::to_string(v);
        if (prec > 0 && static_cast<int>(s.size()) < prec) s.insert(0, prec - s.size(), '0');
        break;
      }
      case 'x': {
        if (!isInt) FormatError(fmt);
        // Follows the same rule as 'u': -1 gives "FFFFFFFF", not sixteen digits.
        uint64_t v = a.kind() == K::UInt ? a.asUInt()
                     : (a.asInt() < 0 && a.asInt() >= INT32_MIN)
                         ? static_cast<uint32_t>(a.asInt())
                         : static_cast<uint64_t>(a.asInt());
        s = IntToHex(v, prec > 0 ? prec : 0);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        long double v;
        // Integers are not converted: passing 1 to "%f" raises, so callers must pass 1.0.
        if (a.kind() == K::Float) {
          v = a.asFloat();
        } else {
          FormatError(fmt);
        }
        // Precision means significant digits for 'e' and 'g' but decimals for 'f', 'n' and 'm'.
        switch (type) {
          case 'e':
            s = FloatToStrF(v, TFloatFormat::ffExponent, prec < 0 ? 15 : prec, 3, fs);
            break;
          case 'f':
            // With precision 18, a value of 10^18 or more switches to the exponent form; 'n' and
            // 'm' behave alike.
            s = FloatToStrF(v, TFloatFormat::ffFixed, 18, prec < 0 ? 2 : prec, fs);
            break;
          case 'g':
            s = FloatToStrF(v, TFloatFormat::ffGeneral, prec < 0 ? 15 : prec, 3, fs);
            break;
          case 'n':
            s = FloatToStrF(v, TFloatFormat::ffNumber, 18, prec < 0 ? 2 : prec, fs);
            break;
          default:
            s = FloatToStrF(v, TFloatFormat::ffCurrency, 18, prec < 0 ? fs.CurrencyDecimals : prec,
                            fs);
            break;
        }
        break;
      }
      case 'p': {
        if (a.kind() != K::Pointer) FormatError(fmt);
        s = IntToHex(reinterpret_cast<uintptr_t>(a.asPointer()), 2 * sizeof(void*));
        break;
      }
      case 's': {
        if (a.kind() == K::Text) {
          s = std::string(a.asText());
        } else if (a.kind() == K::Char) {
          s = std::string(1, a.asChar());
        } else {
          FormatError(fmt);
        }
        // For texts the precision is a maximum length in bytes: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && static_cast<int>(s.size()) > prec) s.resize(prec);
        break;
      }
      default:
        FormatError(fmt);
    }
    // Width is a minimum: a longer text is kept whole, and padding is made of spaces even for
    // numbers.
    if (width > static_cast<int>(s.size())) {
      std::string pad(width - s.size(), ' ');
      s = leftAlign ? s + pad : pad + s;
    }
    out += s;
  }
  return out;
}

std::string Format(std::string_view fmt, FmtArgs args) {
  return Format(fmt, args, FormatSettings());
}

int64_t Round(long double value) {
  // nearbyint follows the rounding mode, which this process leaves at to-nearest-even.
  return static_cast<int64_t>(std::nearbyintl(value));
}

int64_t Trunc(long double value) { return static_cast<int64_t>(value); }

// ---------------------------------------------------------------------------
// Text to number

namespace {

// Accepts leading spaces, a sign, a "$" or "0x" prefix and then digits up to the end of the text;
// a trailing space makes it fail. The value is written only on success.
bool ParseInt64(std::string_view s, int64_t& value, int64_t lo, int64_t hi) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches texts with no digits at all, such as "", "-", "$" and "0x".
  if (i >= s.size()) return false;
  unsigned __int128 acc = 0;
  for (; i < s.size(); ++i) {
    int dgt;
    char c = s[i];
    if (c >= '0' && c <= '9') {
      dgt = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      dgt = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      dgt = c - 'A' + 10;
    } else {
      return false;
    }
    acc = acc * base + dgt;
    // Stopping just past 2^64 keeps the 128-bit accumulator from overflowing, however long the
    // text is.
    if (acc > (static_cast<unsigned __int128>(1) << 64)) return false;
  }
  // The signed 128-bit form holds both ends of the 64-bit range, so "-9223372036854775808" passes
  // the range test below.
  __int128 v = neg ? -static_cast<__int128>(acc) : static_cast<__int128>(acc);
  // Hexadecimal texts may give the bit pattern of a negative number.
  if (base == 16 && !neg && hi == INT32_MAX && v > hi && v <= 0xFFFFFFFF) v -= 0x100000000LL;
  // The upper limit tells which width the caller wants: "$FFFFFFFF" is -1 for TryStrToInt but
  // 4294967295 for TryStrToInt64, where sixteen F digits give -1.
  if (base == 16 && !neg && hi == INT64_MAX && v > hi &&
      v <= static_cast<__int128>(UINT64_MAX))
    v -= static_cast<__int128>(1) << 64;
  if (v < lo || v > hi) return false;
  value = static_cast<int64_t>(v);
  return true;
}

}  // namespace

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInt64(s, v, INT32_MIN, INT32_MAX)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
  return ParseInt64(s, value, INT64_MIN, INT64_MAX);
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError(Format("'%s' is not a valid integer value", {s}));
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError(Format("'%s' is not a valid integer value", {s}));
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  // The default also covers numbers out of range, not just malformed text.
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& fs) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t end = s.size();
  while (end > i && s[end - 1] == ' ') --end;
  // Collects a checked copy for strtold, with the settings' separator replaced by a point. With
  // the default settings "1,5" is accepted and "1.5" is not.
  std::string c;
  if (i < end && (s[i] == '+' || s[i] == '-')) c += s[i++];
  bool digits = false;
  while (i < end && s[i] >= '0' && s[i] <= '9') {
    c += s[i++];
    digits = true;
  }
  if (i < end && s[i] == fs.DecimalSeparator) {
    c += '.';
    ++i;
    while (i < end && s[i] >= '0' && s[i] <= '9') {
      c += s[i++];
      digits = true;
    }
  }
  // One digit on either side of the separator is enough: ",5" and "5," pass, a lone "," does not.
  if (!digits) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < end && (s[i] == '+' || s[i] == '-')) c += s[i++];
    bool expDigits = false;
    while (i < end && s[i] >= '0' && s[i] <= '9') {
      c += s[i++];
      expDigits = true;
    }
    // An exponent mark needs digits after it, so "1E" fails.
    if (!expDigits) return false;
  }
  // Anything left over fails the whole text, thousand separators included.
  if (i != end) return false;
  errno = 0;
  char* stop = nullptr;
  // strtold follows the C locale's numeric setting, so the copied point is understood only while
  // that locale uses ".".
  long double v = std::strtold(c.c_str(), &stop);
  if (stop == nullptr || *stop != 0) return false;
  // Overflow to infinity is refused, while a value too close to zero is accepted as the tiny
  // number or zero that strtold returns.
  if (errno == ERANGE && std::isinf(v)) return false;
  value = v;
  return true;
}

bool TryStrToFloat(std::string_view s, long double& value) {
  return TryStrToFloat(s, value, FormatSettings());
}

long double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  long double v;
  if (!TryStrToFloat(s, v, settings))
    throw EConvertError(Format("'%s' is not a valid floating point value", {s}));
  return v;
}

long double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }

long double StrToFloatDef(std::string_view s, long double def) {
  long double v;
  return TryStrToFloat(s, v) ? v : def;
}

// ---------------------------------------------------------------------------
// Text helpers

std::string Trim(std::string_view s) {
  // Bytes are compared as unsigned because CP1251 letters lie above 0x7F; as signed chars they
  // would be negative and count as blanks. The no-break space 0xA0 is kept.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(0, e));
}

int Pos(std::string_view sub, std::string_view s, int offset) {
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  // The search starts at the offset but the answer counts from the start of the text: Pos("b",
  // "abcb", 3) gives 4.
  std::size_t p = s.find(sub, static_cast<std::size_t>(offset - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(std::string_view s, int index, int count) {
  // A low index moves to 1 without shortening the count: Copy("abc", -1, 2) gives "ab".
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return {};
  return std::string(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

std::string StringOfChar(char c, int count) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

std::string QuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    // A quote inside the text is doubled, so it's becomes 'it''s'.
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          unsigned flags) {
  // An empty search text would match everywhere without moving on, and the loop would not end.
  if (from.empty()) return std::string(s);
  // Matches are found in upper-cased copies but cut from the original s, so this relies on
  // AnsiUpperCase keeping every byte position.
  std::string hay = (flags & rfIgnoreCase) ? AnsiUpperCase(s) : std::string(s);
  std::string needle = (flags & rfIgnoreCase) ? AnsiUpperCase(from) : std::string(from);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t f = hay.find(needle, pos);
    if (f == std::string::npos) break;
    out.append(s.substr(pos, f - pos));
    out.append(to);
    // Continues after the match in the source, so inserted text is not searched again: replacing
    // "a" by "aa" ends, and "aa" by "b" in "aaa" gives "ba".
    pos = f + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(pos));
  return out;
}

uint32_t GetTickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Computed in 64 bits and cut to 32 only at the end, so the counter runs through its full range
  // before it wraps to 0.
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void Beep() {
  if (::isatty(STDERR_FILENO) == 1) {
    const char bell = '\a';
    // The bell is optional, so a failed write is passed over in silence.
    ssize_t ignored = ::write(STDERR_FILENO, &bell, 1);
    (void)ignored;
  }
}

}  // namespace zn
