/*
 * Checks decimal rounding, scaling by powers of ten, and the conversion of long double values to
 * number texts, sort keys and Russian words. Most expected values are compared with plain
 * equality, so a result that is off in its last bit fails. Number texts are written with a comma,
 * while the parsers take a comma or a dot. Literals marked _cp hold the single-byte Cyrillic text
 * that the wording functions return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {
namespace {

// Halves go away from zero, so 0.5 gives 1 and -0.5 gives -1. Values such as 2.675L have no exact
// binary form, so a scaled value a hair below 267.5 must still count as the half and become 268.
TEST(RoundToDigits, AbsorbsTheBinaryErrorOfDecimalHalves) {
  EXPECT_EQ(RoundToDigits(2, 2.675L), 2.68L);
  EXPECT_EQ(RoundToDigits(2, -2.675L), -2.68L);
  EXPECT_EQ(RoundToDigits(0, 0.5L), 1.0L);
  EXPECT_EQ(RoundToDigits(0, -0.5L), -1.0L);
  EXPECT_EQ(RoundToDigits(2, 1.005L), 1.01L);
  // The double nearest 2.675 lies too far below the half for the allowance.
  EXPECT_EQ(RoundToDigits(2, static_cast<long double>(2.675)), 2.67L);
  // 2.5 tells this rule apart from rounding halves to even, which would give 2; -3.5 gives -4
  // under both rules.
  EXPECT_EQ(RoundToInt(2.5L), 3);
  EXPECT_EQ(RoundToInt(-3.5L), -4);
}

// The arguments are digits, mode, relative error allowance and value. With an allowance of 0 only
// a true half counts as one, and 2.5 and 3.5 are exact in binary, so these cases show the tie rule
// alone.
TEST(DecimalRound, ModesAtZeroDigitsWithoutAllowance) {
  struct Case {
    uint8_t mode;
    long double value;
    long double expected;
  };
  // Negative halves separate modes that agree on positive ones: for -2.5, half up gives -2, half
  // down gives -3 and half away from zero gives -3. Mode 11 has no name here and yields the
  // truncated value, while drNone hands the value back with its fraction.
  const Case cases[] = {
      {drHalfEven, 2.5L, 2},       {drHalfEven, 3.5L, 4},     {drHalfEven, -2.5L, -2},
      {drHalfOdd, 2.5L, 3},        {drHalfOdd, 3.5L, 3},      {drHalfUp, -2.5L, -2},
      {drHalfDown, 2.5L, 2},       {drHalfDown, -2.5L, -3},   {drHalfTowardZero, -2.5L, -2},
      {drHalfAwayZero, -2.5L, -3}, {drHalfAwayZero, 2.4L, 2}, {drFloor, -2.1L, -3},
      {drCeil, -2.9L, -2},         {drTowardZero, -2.7L, -2}, {drAwayZero, -2.1L, -3},
      {drAwayZero, 2.1L, 3},       {11, -2.7L, -2},           {drNone, 2.7L, 2.7L},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecimalRound(0, c.mode, 0, c.value), c.expected)
        << "mode " << int(c.mode) << " value " << static_cast<double>(c.value);
}

// Negative digits round to the left of the separator: 1250 with -2 becomes 12.5, then 13, then
// 1300. Half even takes 125 with -1 through 12.5 to 12 and so to 120. At the limit of -27, 6e26 is
// 0.6 of the unit and rounds up to one whole 1e27.
TEST(DecimalRound, NegativeDigitsRoundToTensAndHundreds) {
  EXPECT_EQ(DecimalRound(-2, drHalfAwayZero, 0, 1250), 1300);
  EXPECT_EQ(DecimalRound(-1, drHalfEven, 0, 125), 120);
  EXPECT_EQ(DecimalRound(-27, drHalfAwayZero, 0, 6e26L), 1e27L);
}

TEST(DecimalRound, Refusals) {
  // EZnException is caught ahead of Exception and turned into a fixed marker, so matching a real
  // message below also proves that the refusal was not raised as an EZnException.
  auto message = [](auto f) {
    try {
      f();
    } catch (const EZnException&) {
      return std::string("EZnException");
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { DecimalRound(28, drHalfEven, 0, 1); }),
            "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_EQ(message([] { DecimalRound(-28, drFloor, 0, 1); }),
            "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_EQ(message([] { DecimalRound(2, drHalfEven, -1e-9, 1); }),
            "DecimalRound: MaxRelErr must be >= 0.");
  // Two digits scale 1e18 to 1e20, which is past the signed 64-bit maximum of about 9.22e18.
  EXPECT_EQ(message([] { DecimalRound(2, drHalfEven, 0, 1e18L); }),
            "DecimalRound: Scaled value is too large to round.");
  // Mode 0 and values that are not numbers return before any check.
  EXPECT_EQ(DecimalRound(28, drNone, 0, 1.5L), 1.5L);
  EXPECT_TRUE(
      std::isnan(DecimalRound(28, drHalfEven, -1, std::numeric_limits<long double>::quiet_NaN())));
  EXPECT_TRUE(
      std::isinf(DecimalRound(2, drHalfEven, 0, std::numeric_limits<long double>::infinity())));
}

// Truncation alone would turn -2.5 into -2 and 2.1 into 2, so a further step of one is needed when
// a fraction was cut off in the wrong direction. -3.0 has no fraction and must not be stepped to
// -4.
TEST(FloorCeil64, TruncateAndStep) {
  EXPECT_EQ(Floor64(-2.5L), -3);
  EXPECT_EQ(Floor64(2.5L), 2);
  EXPECT_EQ(Ceil64(2.1L), 3);
  EXPECT_EQ(Ceil64(-2.9L), -2);
  EXPECT_EQ(Floor64(-3.0L), -3);
}

// ScaleByPower10 divides by the given power, so 1234 with 2 is 12.34 and 1 with -12 is 1e12, a
// value that would overflow 32-bit arithmetic. Power10Inverse and PrecisionUnit follow the same
// sign: 2 digits mean a unit of 0.01, -3 a unit of 1000.
TEST(Power10, ExactBeyondThirtyTwoBitsAndRangeChecked) {
  EXPECT_EQ(ScaleByPower10(1, -12), 1e12L);
  EXPECT_EQ(Power10Inverse(10), 1e-10L);
  EXPECT_EQ(Power10Inverse(0), 1.0L);
  EXPECT_EQ(Power10Inverse(-27), 1e27L);
  EXPECT_EQ(ScaleByPower10(1234, 2), 12.34L);
  EXPECT_EQ(PrecisionUnit(0), 1.0L);
  EXPECT_EQ(PrecisionUnit(2), 0.01L);
  EXPECT_EQ(PrecisionUnit(-3), 1000.0L);
  // A try block is used because EXPECT_THROW can't look at the message. FAIL() leaves the test if
  // nothing was thrown.
  try {
    Power10Inverse(28);
    FAIL();
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Power10: exponent must be in -27 to +27 range.");
  }
  EXPECT_THROW(ScaleByPower10(1, -28), EZnException);
}

// The tolerance near 1 lies between 1e-11, which still counts as equal, and 1e-9, which doesn't.
TEST(FloatCompare, SameFloatAndNaN) {
  EXPECT_TRUE(SameFloat(1, 1 + 1e-11L));
  EXPECT_FALSE(SameFloat(1, 1 + 1e-9L));
  EXPECT_TRUE(IsNaNOrInf(std::numeric_limits<long double>::infinity()));
  EXPECT_TRUE(IsNaNOrInf(std::numeric_limits<long double>::quiet_NaN()));
  EXPECT_FALSE(IsNaNOrInf(0));
}

TEST(FloatToShortText, DropsTrailingZerosAndSeparator) {
  EXPECT_EQ(FloatToShortText(1.5L), "1,5");
  EXPECT_EQ(FloatToShortText(3), "3");
  EXPECT_EQ(FloatToShortText(0), "0");
  EXPECT_EQ(FloatToShortText(-0.125L), "-0,125");
  EXPECT_EQ(FloatToShortText(100), "100");
}

TEST(FloatToShortText, WholeNumbersReadAsTheGeneralFormWrites) {
  // The general form, "%0.10f" without its trailing zeros and separator.
  auto general = [](long double value) {
    // 42 prints as "42,0000000000", loses its zeros and then the comma. The comma stops the loop,
    // so the zeros of a whole number such as 100 are never reached.
    std::string s = Format("%0.10f", {value});
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == ',') s.pop_back();
    return s;
  };
  // The long values lie around 2^53 = 9007199254740992, up to which a double holds every whole
  // number. 1234567.5 is the one value with a fraction.
  const long double values[] = {0.0L, -0.0L, 1, -1, 42, -65536, 1e15L, -1e15L,
                                9007199254740991.0L, -9007199254740991.0L, 9007199254740992.0L,
                                -9007199254740994.0L, 1234567.5L};
  for (long double value : values) EXPECT_EQ(FloatToShortText(value), general(value)) << static_cast<double>(value);
}

TEST(FloatToShortText, LargeAndTinyNumbersKeepTheirExponent) {
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {1e17L, "100000000000000000"},  // the last power the fixed form writes out
      {1e18L, "1E+018"},
      {2.5e20L, "2,5E+020"},
      {-1e300L, "-1E+300"},
      {1.25e4000L, "1,25E+4000"},
      {1e-10L, "0,0000000001"},  // the smallest with a digit among the ten decimals
      {9.5e-11L, "9,5E-011"},
      {-3e-300L, "-3E-300"},
  };
  // Each text is also read back and must give exactly the same value, so no form may lose digits.
  // Exponents have at least three digits, as in "E-011", and four when needed.
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToShortText(c.value), c.text);
    EXPECT_EQ(StrToFloatAnySep(c.text), c.value) << c.text;
  }
  // The largest value's eighteen digits would round beyond it: its text still reads back.
  const long double top = std::numeric_limits<long double>::max();
  // The value read back need not equal the maximum, so the checks are that it is finite and that
  // it prints the same text again.
  const long double back = StrToFloatAnySep(FloatToShortText(top));
  EXPECT_TRUE(std::isfinite(back)) << FloatToShortText(top);
  EXPECT_EQ(FloatToShortText(back), FloatToShortText(top));
  // Key texts keep the fixed form of their parts.
  EXPECT_EQ(FloatToKeyText(5 + 1e-12L), "000000000000005");
}

// Keys must sort as plain text. A positive key is the zero-padded whole part followed by the
// fraction digits, so 1.5 ends in "15". A negative key starts with "-", which sorts before digits,
// and holds nine minus each digit, so a larger magnitude gives a smaller text. Its zero decimals
// stay as nines: without them the key of -1 would be a prefix of the key of -1.5 and sort before
// it.
TEST(FloatToKeyText, TextOrderFollowsNumericOrder) {
  EXPECT_EQ(FloatToKeyText(1.5L), "0000000000000015");
  EXPECT_EQ(FloatToKeyText(0), "000000000000000");
  EXPECT_EQ(FloatToKeyText(-1), "-999999999999989999999999");
  EXPECT_THROW(FloatToKeyText(3e9L), EZnException);
  const long double values[] = {-123456.5L, -2, -1.5L, -1.25L, -1, -0.75L, -0.5L,  0,   0.25L,
                                0.5L,       1,  1.25L, 1.5L,   2,  10,     99.99L, 100, 123456.5L};
  // The values are listed in ascending order, so comparing neighbours with a strict less-than
  // covers the whole order and also rules out equal keys.
  for (std::size_t i = 0; i + 1 < std::size(values); ++i)
    EXPECT_LT(FloatToKeyText(values[i]), FloatToKeyText(values[i + 1]))
        << static_cast<double>(values[i]) << " vs " << static_cast<double>(values[i + 1]);
}

TEST(NumberParsing, AnySeparatorAndLooseTexts) {
  EXPECT_EQ(StrToFloatAnySep("1.5"), 1.5L);
  EXPECT_EQ(StrToFloatAnySep("1,5"), 1.5L);
  EXPECT_EQ(StrToFloatAnySep("-2"), -2.0L);
  EXPECT_THROW(StrToFloatAnySep("1.5.5"), EConvertError);
  EXPECT_THROW(StrToFloatAnySep("abc"), EConvertError);

  EXPECT_EQ(ParseLooseNumber("\"1 234,5\""), 1234.5L);
  EXPECT_EQ(ParseLooseNumber("«12»"_cp), 12.0L);
  // The no-break space is added as a separate char because a hex escape inside the literal would
  // swallow the digits that follow it.
  EXPECT_EQ(ParseLooseNumber(std::string("[1") + static_cast<char>(0xA0) + "000.25]"), 1000.25L);
  // Only the leading minus sets the sign; the inner one is dropped like a separator. A text with
  // nothing left after the quotes and brackets counts as 0, but a letter is an error.
  EXPECT_EQ(ParseLooseNumber("-12-34"), -1234.0L);
  EXPECT_EQ(ParseLooseNumber(" -5"), -5.0L);
  EXPECT_EQ(ParseLooseNumber("<''>"), 0.0L);
  EXPECT_THROW(ParseLooseNumber("x1"), EConvertError);
}

// Digits are worded in groups of three, each word followed by a space, so every result but the
// bare zero word ends in one. Thousands take feminine forms of one and two, millions masculine
// ones. A group of zeros adds nothing: 1000001 goes straight from the million to the one.
TEST(NumberToWords, GroupsOrdersAndEndings) {
  struct Case {
    const char* digits;
    std::string expected;
  };
  const Case cases[] = {
      {"1012", "одна тысяча двенадцать "_cp},
      {"2000000", "два миллиона "_cp},
      {"0", "ноль"_cp},
      {"", "ноль"_cp},
      {"11", "одиннадцать "_cp},
      {"10", "десять "_cp},
      {"-5", "минус пять "_cp},
      {"21", "двадцать один "_cp},
      {"2002", "две тысячи два "_cp},
      {"5000", "пять тысяч "_cp},
      {"11000", "одиннадцать тысяч "_cp},
      {"999", "девятьсот девяносто девять "_cp},
      {"1000001", "один миллион один "_cp},
      {"3000000000", "три миллиарда "_cp},
      {"1000000000000000", "один квадраллион "_cp},
      // Groups above the sixth are not worded.
      {"1000000000000000000", "ноль"_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberToWords(c.digits), c.expected) << c.digits;
  // The second argument is the group's order: 0 for units, 1 for thousands, where two takes its
  // feminine form.
  EXPECT_EQ(ThreeDigitsToWords("114", 0), "сто четырнадцать "_cp);
  EXPECT_EQ(ThreeDigitsToWords("002", 1), "две "_cp);
}

// The noun ending follows the last digits: 1 and 21 take the singular, 2 the paucal, 5 the plural,
// and 111 the plural too because it ends in 11. Kopecks stay as two digits. With false, only the
// capitalised whole part is worded and the .99 is dropped.
TEST(AmountToWords, RoublesAndKopecks) {
  EXPECT_EQ(AmountToWords(true, 1), "Один рубль 00 копеек"_cp);
  EXPECT_EQ(AmountToWords(true, 21.01L), "Двадцать один рубль 01 копейка"_cp);
  EXPECT_EQ(AmountToWords(true, 111.11L), "Сто одиннадцать рублей 11 копеек"_cp);
  EXPECT_EQ(AmountToWords(true, -5), "Минус пять рублей 00 копеек"_cp);
  EXPECT_EQ(AmountToWords(true, 2.03L), "Два рубля 03 копейки"_cp);
  EXPECT_EQ(AmountToWords(true, 0), "Ноль рублей 00 копеек"_cp);
  EXPECT_EQ(AmountToWords(false, 1012.99L), "Одна тысяча двенадцать "_cp);
  // Too large for fixed notation: the printed value as it stands.
  EXPECT_NE(AmountToWords(true, 1e30L).find('E'), std::string::npos);
}

}  // namespace
}  // namespace zn
