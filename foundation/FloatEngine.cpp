#include "foundation/FloatEngine.h"

#include <atomic>
#include <cmath>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("FloatEngine");
// The third candidate of StrToFloatAnySep: the locale's separator at start-up.
std::atomic<char> gLocaleSeparator{','};

const std::string& Hundreds(int d) {
  static const std::string* t[10] = {
      &""_cp,         &"сто "_cp,      &"двести "_cp,  &"триста "_cp,    &"четыреста "_cp,
      &"пятьсот "_cp, &"шестьсот "_cp, &"семьсот "_cp, &"восемьсот "_cp, &"девятьсот "_cp};
  return *t[d];
}

const std::string& Tens(int d) {
  static const std::string* t[10] = {
      &""_cp,           &"десять "_cp,     &"двадцать "_cp,  &"тридцать "_cp,    &"сорок "_cp,
      &"пятьдесят "_cp, &"шестьдесят "_cp, &"семьдесят "_cp, &"восемьдесят "_cp, &"девяносто "_cp};
  return *t[d];
}

const std::string& TeenStems(int d) {
  static const std::string* t[10] = {&""_cp,    &"один"_cp, &"две"_cp, &"три"_cp,   &"четыр"_cp,
                                     &"пят"_cp, &"шест"_cp, &"сем"_cp, &"восем"_cp, &"девят"_cp};
  return *t[d];
}

const std::string& Units(int wordClass, int d) {
  static const std::string* t[2][10] = {
      {&""_cp, &"один "_cp, &"два "_cp, &"три "_cp, &"четыре "_cp, &"пять "_cp, &"шесть "_cp,
       &"семь "_cp, &"восемь "_cp, &"девять "_cp},
      {&""_cp, &"одна "_cp, &"две "_cp, &"три "_cp, &"четыре "_cp, &"пять "_cp, &"шесть "_cp,
       &"семь "_cp, &"восемь "_cp, &"девять "_cp}};
  return *t[wordClass == 1 ? 1 : 0][d];
}

const std::string& OrderEnding(int wordClass, int d) {
  static const std::string* t[2][10] = {{&"ов "_cp, &" "_cp, &"а "_cp, &"а "_cp, &"а "_cp,
                                         &"ов "_cp, &"ов "_cp, &"ов "_cp, &"ов "_cp, &"ов "_cp},
                                        {&" "_cp, &"а "_cp, &"и "_cp, &"и "_cp, &"и "_cp, &" "_cp,
                                         &" "_cp, &" "_cp, &" "_cp, &" "_cp}};
  return *t[wordClass == 1 ? 1 : 0][d];
}

const std::string& RoubleEnding(int d) {
  static const std::string* t[10] = {&"ей"_cp, &"ь"_cp,  &"я"_cp,  &"я"_cp,  &"я"_cp,
                                     &"ей"_cp, &"ей"_cp, &"ей"_cp, &"ей"_cp, &"ей"_cp};
  return *t[d];
}

const std::string& KopeckEnding(int d) {
  static const std::string* t[10] = {&"ек"_cp, &"йка"_cp, &"йки"_cp, &"йки"_cp, &"йки"_cp,
                                     &"ек"_cp, &"ек"_cp,  &"ек"_cp,  &"ек"_cp,  &"ек"_cp};
  return *t[d];
}

// Order words of the groups 1..5 and their classes.
const std::string& OrderWord(int group) {
  static const std::string* t[6] = {&""_cp,         &"тысяч"_cp,    &"миллион"_cp,
                                    &"миллиард"_cp, &"триллион"_cp, &"квадраллион"_cp};
  return *t[group];
}

int GroupClass(int group) {
  return group == 1 ? 1 : 0;
}

int DigitOf(char c) {
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The digit that chooses an ending: the last one, or 0 in the teens.
int EndingDigit(std::string_view number) {
  if (number.empty()) return 0;
  if (number.size() >= 2 && number[number.size() - 2] == '1') return 0;
  return DigitOf(number.back());
}

}  // namespace

long double RoundToDigits(int16_t decimals, long double value) {
  return RoundToX(-decimals, drHalfAwayZero, 2, value);
}

int32_t RoundToInt(long double value) {
  return static_cast<int32_t>(RoundToDigits(0, value));
}

bool IsNaNOrInf(long double value) {
  return std::isnan(value) || std::isinf(value);
}

bool SameFloat(long double a, long double b) {
  return a == b || std::fabs(a - b) < 1e-10L;
}

long double Power10Inverse(int16_t n) {
  if (n < -kMaxPower10 || n > kMaxPower10)
    RaiseError("Power10: exponent must be in -27 to +27 range.");
  return n >= 0 ? 1.0L / Power10(n) : Power10(-n);
}

long double ScaleByPower10(long double value, int16_t n) {
  if (n < -kMaxPower10 || n > kMaxPower10)
    RaiseError("Power10: exponent must be in -27 to +27 range.");
  return n >= 0 ? value / Power10(n) : value * Power10(-n);
}

namespace {

// The smallest magnitude that has a digit among the ten decimals of the fixed form.
constexpr long double kSmallestFixed = 1e-10L;
// Above this magnitude the 18 digits of the exponent form may round beyond the largest
// extended value, so that the text would not read back.
constexpr long double kNearTop = 1e4932L;

// The text without the trailing zeros of its number and without a separator left at its
// end; an exponent ("E+020") stays whole behind the shortened mantissa.
std::string ShortenNumberText(std::string s) {
  const std::size_t e = s.find('E');
  const std::string exponent = e == std::string::npos ? std::string() : s.substr(e);
  if (e != std::string::npos) s.resize(e);
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (!s.empty() &&
      (s.back() == '.' || s.back() == ',' || s.back() == FormatSettings().DecimalSeparator))
    s.pop_back();
  return s + exponent;
}

// The fixed form: "%0.10f", shortened. Key texts are made of it for parts below 2^31,
// which it writes without an exponent.
std::string FixedShortText(long double value) {
  return ShortenNumberText(Format("%0.10f", {value}));
}

}  // namespace

std::string FloatToShortText(long double value) {
  // A whole number below 2^53 (counters, positions, keys: most values) is its digits,
  // which is all "%0.10f" leaves of it once the zeros are gone, at a fraction of the cost.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0L)
    return std::to_string(static_cast<int64_t>(value));
  if (value != 0 && std::fabs(value) < kSmallestFixed) {
    return ShortenNumberText(FloatToStrF(value, TFloatFormat::ffExponent, 18, 3));
  }
  std::string s = FixedShortText(value);
  long double back = 0;
  if (std::fabs(value) > kNearTop && !std::isinf(value) && !TryStrToFloat(s, back)) {
    // Rounded up beyond the largest value: the digits of the next value toward zero.
    s = FixedShortText(std::nextafter(value, 0.0L));
  }
  return s;
}

std::string FloatToKeyText(long double value) {
  if (!(std::fabs(value) < 2147483648.0L))
    RaiseError("FloatToKeyText: the integer part must fit in 32 bits");
  const int32_t n = static_cast<int32_t>(value);
  const long double f = std::fabs(value) - std::fabs(static_cast<long double>(n));
  const int sign = value < 0 ? -1 : value > 0 ? 1 : 0;
  auto complement = [](std::string& s) {
    for (char& c : s) c = c >= '0' && c <= '9' ? static_cast<char>('9' - (c - '0')) : '!';
  };

  std::string k = FixedShortText(std::fabs(static_cast<long double>(n)));
  if (k.size() < 15) k.insert(0, 15 - k.size(), '0');
  if (sign == -1 && f == 0) k += "0000000000";
  if (sign == -1) {
    complement(k);
    k = "-" + k.substr(1);
  }
  if (f > 0) {
    std::string g = FixedShortText(f);
    g = g.size() > 2 ? g.substr(2) : std::string();
    if (sign == -1) {
      // Fraction digits are padded on the right, where their value does not change, so
      // that the complemented digits of shorter fractions still sort by value.
      if (g.size() < 10) g.append(10 - g.size(), '0');
      complement(g);
    }
    k += g;
  }
  return k;
}

long double StrToFloatAnySep(std::string_view text) {
  std::string s(text);
  const char localeSep = FormatSettings().DecimalSeparator;
  const char candidates[3] = {'.', ',', gLocaleSeparator.load()};
  for (char c : candidates) {
    std::size_t p = s.find(c);
    if (p != std::string::npos) {
      s[p] = localeSep;
      break;
    }
  }
  return StrToFloat(s);
}

long double ParseLooseNumber(std::string_view text) {
  static const std::string dropped = "\"'<>[] " + "«»"_cp + std::string(1, static_cast<char>(0xA0));
  std::string s;
  for (char c : text) {
    if (dropped.find(c) != std::string::npos) continue;
    if (c == '-' && !s.empty()) continue;  // only a leading minus is a sign
    s += c;
  }
  if (s.empty()) return 0;
  return StrToFloatAnySep(s);
}

std::string ThreeDigitsToWords(std::string_view digits, int32_t wordClass) {
  const int h = digits.size() > 0 ? DigitOf(digits[0]) : 0;
  const int t = digits.size() > 1 ? DigitOf(digits[1]) : 0;
  const int u = digits.size() > 2 ? DigitOf(digits[2]) : 0;
  std::string s = Hundreds(h);
  if (t == 1 && u != 0) {
    s += TeenStems(u) + "надцать "_cp;
  } else {
    s += Tens(t) + Units(wordClass, u);
  }
  return s;
}

std::string NumberToWords(std::string_view digits) {
  std::string text(digits);
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.erase(0, 1);
  }
  const int groups = static_cast<int>((text.size() + 2) / 3);
  if (text.size() % 3 != 0) text.insert(0, 3 - text.size() % 3, '0');
  std::string result;
  for (int g = 0; g < groups && g <= 5; ++g) {
    std::string group = text.substr(text.size() - 3 * (g + 1), 3);
    if (g > 0 && group != "000") {
      int d = group[1] == '1' ? 0 : DigitOf(group[2]);
      result = OrderWord(g) + OrderEnding(GroupClass(g), d) + result;
    }
    result = ThreeDigitsToWords(group, GroupClass(g)) + result;
  }
  if (result.empty()) result = "ноль"_cp;
  if (negative) result = "минус "_cp + result;
  return result;
}

std::string AmountToWords(bool withCurrency, long double value) {
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = '.';
  std::string t = FloatToStrF(value, TFloatFormat::ffFixed, 18, 2, fs);
  if (t.size() < 21) t.insert(0, 21 - t.size(), ' ');
  if (t.find('E') != std::string::npos) return t;

  const std::string whole = TrimLeft(t.substr(0, t.size() - 3));
  const std::string kopecks = t.substr(t.size() - 2);
  std::string result;
  if (!withCurrency) {
    result = NumberToWords(whole);
  } else {
    std::string words = NumberToWords(whole);
    if (!words.empty() && words.back() == ' ') words.pop_back();
    result = words + " " + "рубл"_cp + RoubleEnding(EndingDigit(whole)) + " " + kopecks + " " +
             "копе"_cp + KopeckEnding(EndingDigit(kopecks));
  }
  if (!result.empty()) result[0] = AnsiUpperChar(result[0]);
  return result;
}

void RegisterFloatEngine() {
  gLog.Open();
  gLocaleSeparator.store(FormatSettings().DecimalSeparator);
}

void UnregisterFloatEngine() {
  gLog.Close();
}

}  // namespace zn
