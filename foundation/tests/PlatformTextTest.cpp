/*
 * Checks the platform layer's text routines with single calls and small tables: conversion between
 * UTF-8, CP1251 and CP866, case and order of Russian letters, Format, and numbers turned into text
 * and back. Most text under test is CP1251, one byte a character, made from UTF-8 literals with
 * the _cp suffix. Fractions are written with a decimal comma in both directions, so a point is an
 * error when a number is read.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {
namespace {

TEST(Cp1251Literal, GivesCodePageBytesAtCompileTime) {
  const std::string& s = "Ёж яд"_cp;
  ASSERT_EQ(s.size(), 5u);
  // The cast matters where char is signed: я is 0xFF and would otherwise compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(s[0]), 0xA8);
  EXPECT_EQ(static_cast<unsigned char>(s[1]), 0xE6);
  EXPECT_EQ(s[2], ' ');
  EXPECT_EQ(static_cast<unsigned char>(s[3]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(s[4]), 0xE4);
  // A zero follows the five bytes, so data() can be handed to C functions.
  EXPECT_EQ(s.data()[5], '\0');
}

TEST(Cp1251Conversion, RoundTripsEveryByteThroughUtf8) {
  std::string all;
  // Zero is left out. 0x98, which CP1251 leaves unassigned, is in the string and must come back
  // unchanged as well.
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  std::string utf8 = Cp1251ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp1251(utf8), all);
  EXPECT_EQ(Cp1251ToUtf8("Привет"_cp), "Привет");
  // One question mark stands for each character, not for each of the six UTF-8 bytes.
  EXPECT_EQ(Utf8ToCp1251("日本"), "??");
}

TEST(Cp1251Conversion, Cp866RoundTripOfRussianLetters) {
  std::string ru = "АБВЯабвяЁё№"_cp;
  std::string dos = Cp1251ToCp866(ru);
  // А starts the Cyrillic letters at 0x80 and я, at index 7, ends them at 0xEF. Ё, at index 8,
  // comes right after at 0xF0, apart from the alphabetical run.
  EXPECT_EQ(static_cast<unsigned char>(dos[0]), 0x80);
  EXPECT_EQ(static_cast<unsigned char>(dos[7]), 0xEF);
  EXPECT_EQ(static_cast<unsigned char>(dos[8]), 0xF0);
  EXPECT_EQ(Cp866ToCp1251(dos), ru);
}

TEST(Cp1251Case, MapsCyrillicAndYo) {
  EXPECT_EQ(AnsiUpperCase("ёлка abc"_cp), "ЁЛКА ABC"_cp);
  EXPECT_EQ(AnsiLowerCase("ЁЛКА ЇІ"_cp), "ёлка їі"_cp);
  // UpperCase changes ASCII letters alone and leaves ё, where AnsiUpperCase maps the Russian
  // letters too.
  EXPECT_EQ(UpperCase("ёabc"_cp), "ёABC"_cp);
}

TEST(Cp1251Compare, RussianAlphabeticalOrder) {
  // Comparing bytes would fail here: ё is 0xB8 and е is 0xE5, yet ё must sort after е and before
  // ж.
  EXPECT_LT(AnsiCompareText("ель"_cp, "ёж"_cp), 0);
  EXPECT_LT(AnsiCompareText("ёж"_cp, "жук"_cp), 0);
  EXPECT_LT(AnsiCompareText("zebra", "арбуз"_cp), 0);
  EXPECT_LT(AnsiCompareText("9", "a"), 0);
  EXPECT_EQ(AnsiCompareText("ЯБЛОКО"_cp, "яблоко"_cp), 0);
  // With the letters equal, case decides and the small letter comes first.
  EXPECT_LT(AnsiCompareStr("яблоко"_cp, "Яблоко"_cp), 0);
  EXPECT_NE(AnsiCompareStr("a", "A"), 0);
  EXPECT_LT(AnsiCompareText("ab", "abc"), 0);
}

TEST(FormatRoutine, PlaceholdersTable) {
  struct Case {
    std::string fmt;
    std::string expected;
    std::string got;
  };
  // The first column is a label for failures; the result is computed as the row is built.
  // Precision means least digits for %d and %x, so 7 under %.3d gives 007, but most characters for
  // %s. %*d takes its width from the arguments: {3, 7} puts 7 in three places. 2.5 under %.0f
  // gives 3, not the even 2.
  Case cases[] = {
      {"%d", "-42", Format("%d", {-42})},
      {"%5d|%-5d|", "   42|42   |", Format("%5d|%-5d|", {42, 42})},
      {"%.3d", "007", Format("%.3d", {7})},
      {"%x", "FF", Format("%x", {255})},
      {"%.4x", "00FF", Format("%.4x", {255})},
      {"%x of -1", "FFFFFFFF", Format("%x", {-1})},
      {"%s.%d", "1.2", Format("%s.%d", {"1", 2})},
      {"%1:s %0:s", "b a", Format("%1:s %0:s", {"a", "b"})},
      {"%.2f", "3,14", Format("%.2f", {3.14159})},
      {"%.0f half", "3", Format("%.0f", {2.5})},
      {"%e", "1,50000000000000E+000", Format("%e", {1.5})},
      {"%%", "100%", Format("%d%%", {100})},
      {"%*d", "  7", Format("%*d", {3, 7})},
      {"%.2s", "ab", Format("%.2s", {"abc"})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.fmt;
}

TEST(FormatRoutine, BadArgumentsRaiseConvertError) {
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
}

TEST(FloatText, GeneralFormTable) {
  struct Case {
    long double v;
    const char* expected;
  };
  // The general form keeps 15 significant digits. 1e14 has 15 digits and is written out, while
  // 1e15 needs 16 and turns to an exponent; at the small end the change falls between 0,0001 and
  // 1E-5.
  const Case cases[] = {
      {1.5L, "1,5"},          {0, "0"},          {-2, "-2"},       {0.1L, "0,1"},
      {1e15L, "1E15"},        {1e14L, "100000000000000"},          {0.0001L, "0,0001"},
      {0.00001L, "1E-5"},     {1.0L / 3, "0,333333333333333"},     {123456.789L, "123456,789"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.expected) << static_cast<double>(c.v);
}

TEST(FloatText, FixedNumberAndCurrency) {
  EXPECT_EQ(FloatToStrF(1234567.891L, TFloatFormat::ffFixed, 15, 2), "1234567,89");
  // The literal is split because a hex escape takes in all hex digits after it: "\xA0234" would be
  // one escape.
  EXPECT_EQ(FloatToStrF(1234567.891L, TFloatFormat::ffNumber, 15, 2),
            "1\xA0" "234\xA0" "567,89");
  // The value rounds to zero and must lose its minus sign.
  EXPECT_EQ(FloatToStrF(-0.004L, TFloatFormat::ffFixed, 15, 2), "0,00");
  EXPECT_EQ(FloatToStrF(12.5L, TFloatFormat::ffCurrency, 15, 2), std::string("12,50 ") + std::string("р."_cp));
}

TEST(TextToNumber, StrictAndLenientForms) {
  EXPECT_EQ(StrToInt(" -12"), -12);
  EXPECT_EQ(StrToInt("$FF"), 255);
  // Hex digits may fill all 32 bits, so the top bit becomes the sign. Decimal 4294967296 is 2^32
  // and needs a 33rd bit, so it is refused.
  EXPECT_EQ(StrToInt("0xFFFFFFFF"), -1);
  EXPECT_THROW(StrToInt("12a"), EConvertError);
  EXPECT_THROW(StrToInt("4294967296"), EConvertError);
  EXPECT_EQ(StrToIntDef("", 5), 5);
  EXPECT_EQ(StrToFloat("1,25"), 1.25L);
  EXPECT_EQ(StrToFloat(" -2,5E2 "), -250.0L);
  EXPECT_THROW(StrToFloat("1.25"), EConvertError);
  EXPECT_THROW(StrToFloat(","), EConvertError);
}

TEST(TextHelpers, TrimPosCopyReplace) {
  EXPECT_EQ(Trim("\t a b \x01"), "a b");
  EXPECT_EQ(Pos("b", "abcb"), 2);
  // Positions count from 1, and the third argument is where the search begins. The answer still
  // counts from the start of the whole text: 4, not 2.
  EXPECT_EQ(Pos("b", "abcb", 3), 4);
  EXPECT_EQ(Pos("z", "abc"), 0);
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  // A count that runs past the end is cut short, and a start just past the end gives an empty
  // string.
  EXPECT_EQ(Copy("abc", 3, 10), "c");
  EXPECT_EQ(Copy("abc", 4, 1), "");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  EXPECT_EQ(StringReplace("axbxc", "x", "-", 0), "a-bxc");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}

}  // namespace
}  // namespace zn
