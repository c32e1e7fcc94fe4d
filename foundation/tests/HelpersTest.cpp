/*
 * Exercises the general helpers for text, regular expressions, GUIDs, bits, colours and system
 * queries, mostly through small tables of input and expected result. Character positions in texts
 * count from 1, with 0 meaning not found. Case folding and ranges are checked on single-byte
 * Cyrillic text, where one letter is one char. The system test depends on errno and on the
 * installed UI hooks, state that outlives a single call, so it sets both up itself and puts empty
 * hooks back at the end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::Lines;

// A separator is added only once the result holds some text, so the leading empty item of the
// first list leaves no comma, while an empty item in the middle gives "a,,b". The last argument
// drops empty items altogether.
TEST(TextJoinSplit, EmptyItemsAndSeparators) {
  const std::vector<std::string> a = {"", "a"};
  const std::vector<std::string> b = {"a", "", "b"};
  EXPECT_EQ(JoinStrings(a, ",", false), "a");
  EXPECT_EQ(JoinStrings(b, ",", false), "a,,b");
  EXPECT_EQ(JoinStrings(b, ",", true), "a,b");

  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> pieces;
  };
  // Splitting always yields one piece more than there are separators, so an empty text gives one
  // empty piece and a trailing comma an empty last one. The separator is case-sensitive.
  const Case cases[] = {
      {"a,b,", ",", {"a", "b", ""}}, {"", ",", {""}},      {"a<>b<>c", "<>", {"a", "b", "c"}},
      {"aXb", "x", {"aXb"}},         {",", ",", {"", ""}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.Duplicates = TDuplicates::dupAccept;
    SplitText(c.text, list, c.sep);
    EXPECT_EQ(Lines(list), c.pieces) << c.text;
  }
}

// Unlike SplitText, this enumeration ignores one leading delimiter and returns no empty piece
// after the last one. So ",," gives a single empty piece, the one between the two delimiters, and
// "," gives none.
TEST(TextEnumSubStr, SkipsLeadingDelimiterAndEmptyTail) {
  auto pieces = [](const char* text) {
    TEnumSubStrRec rec;
    InitEnumSubStr(rec, text, ',');
    std::vector<std::string> v;
    while (NextSubStr(rec)) v.push_back(rec.Current);
    return v;
  };
  EXPECT_EQ(pieces(",a,,b,"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(pieces("a,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(pieces(""), std::vector<std::string>{});
  EXPECT_EQ(pieces(","), std::vector<std::string>{});
  EXPECT_EQ(pieces(",,"), std::vector<std::string>{""});

  // The start value 5 must be ignored, because the true flag restarts the scan. After "ab" the
  // position is 4, just past the delimiter, and later calls with false carry on from there.
  int32_t pos = 5;
  std::string token;
  EXPECT_TRUE(NextToken("ab;cd", pos, true, token, ';'));
  EXPECT_EQ(token, "ab");
  EXPECT_EQ(pos, 4);
  EXPECT_TRUE(NextToken("ab;cd", pos, false, token, ';'));
  EXPECT_EQ(token, "cd");
  EXPECT_FALSE(NextToken("ab;cd", pos, false, token, ';'));
}

TEST(TextSearch, MatchAtFindWordsAndBeforeAfter) {
  // Positions count from 1, so 0 never matches. A pattern that would run past the end of the text
  // doesn't match either.
  EXPECT_TRUE(MatchAt("abc", "bc", 2, true));
  EXPECT_FALSE(MatchAt("ab", "bc", 2, true));
  EXPECT_TRUE(MatchAt("aBC", "bc", 2, false));
  EXPECT_FALSE(MatchAt("abc", "BC", 2, true));
  EXPECT_FALSE(MatchAt("abc", "a", 0, true));

  // The earliest place in the text wins, not the order of the list: "bcd" starts at 2 and beats
  // "cd" at 3. The position is both input and output, so starting from 3 hides "bcd" and finds
  // "cd". When nothing is found, the result is -1 and the position is left alone.
  const std::vector<std::string> words = {"cd", "bcd", "x"};
  int32_t len = 0, pos = 0;
  EXPECT_EQ(FindWords("abcdx", words, true, &len, &pos), 1);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(len, 3);
  pos = 3;
  EXPECT_EQ(FindWords("abcdx", words, true, &len, &pos), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(FindWords("ABCDX", words, false), 1);
  pos = 1;
  EXPECT_EQ(FindWords("none", words, true, &len, &pos), -1);
  EXPECT_EQ(pos, 1);

  // The first flag picks the side after the delimiter, the optional last one the final delimiter
  // instead of the first. Without a delimiter the result is emptied, not left with its earlier
  // text.
  std::string r;
  TextBeforeAfter("a=b=c", "=", false, r);
  EXPECT_EQ(r, "a");
  TextBeforeAfter("a=b=c", "=", true, r);
  EXPECT_EQ(r, "b=c");
  TextBeforeAfter("a=b=c", "=", true, r, true);
  EXPECT_EQ(r, "c");
  TextBeforeAfter("a=b=c", "=", false, r, true);
  EXPECT_EQ(r, "a=b");
  TextBeforeAfter("abc", "=", false, r);
  EXPECT_EQ(r, "");

  const std::vector<std::string> items = {"x", "y"};
  EXPECT_EQ(IndexOfText("y", items), 1);
  EXPECT_EQ(IndexOfText("Y", items), -1);
  EXPECT_TRUE(TextInArray("x", {"a", "x"}));
}

TEST(TextReplace, AllHashMarkAndNoCase) {
  EXPECT_EQ(ReplaceAll("aXbXc", "X", "--"), "a--b--c");
  // Matches are taken from the left and don't overlap: the first two letters become "b" and the
  // third stays. An empty search text changes nothing instead of matching everywhere.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
  EXPECT_EQ(ReplaceHashMark("# of #", "5"), "5 of 5");
  EXPECT_EQ(StrReplaceAll("abAB", "ab", "-"), "-AB");
  EXPECT_EQ(StrReplaceAllNoCase("abAB Жж"_cp, "ж"_cp, "-"), "abAB --");
  EXPECT_EQ(StrReplaceAllNoCase("abAB", "AB", "-"), "--");
  EXPECT_EQ(StrRepeat("ab", 3), "ababab");
  EXPECT_EQ(StrRepeat("ab", -1), "");
  // The result counts from the start of the whole text, not from the search position. "cb" starts
  // at 3, so a search from 4 misses it; an empty pattern or a start of 0 gives 0.
  EXPECT_EQ(StrPosFrom("b", "abcb", 3), 4);
  EXPECT_EQ(StrPosFrom("b", "abcb", 5), 0);
  EXPECT_EQ(StrPosFrom("cb", "abcb", 4), 0);
  EXPECT_EQ(StrPosFrom("", "abcb", 1), 0);
  EXPECT_EQ(StrPosFrom("a", "abcb", 0), 0);
}

TEST(TextEscape, RoundTripOfEveryByte) {
  // An escape is the marker and two hex digits in either case, so 41 gives "A".
  EXPECT_EQ(UnescapeChars("\\41", '\\'), "A");
  EXPECT_EQ(EscapeText("a\"b\n\\"), "a\\22b\\0a\\5c");
  // If the two characters after the marker aren't hex digits, the marker stays and both of them
  // are dropped. A marker too close to the end also stays and loses the rest.
  EXPECT_EQ(UnescapeChars("x\\zzy", '\\'), "x\\y");
  EXPECT_EQ(UnescapeChars("x\\4", '\\'), "x\\");
  EXPECT_EQ(UnescapeChars("%4a%4A", '%'), "JJ");
  // All 256 byte values go through, zero included, so neither direction may stop at a zero byte or
  // mistake a literal backslash for an escape.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(UnescapeText(EscapeText(all)), all);
  EXPECT_EQ(EscapeChars("a b", TCharSet(" "), '%'), "a%20b");
}

// Mode 0 cuts the start, 1 the middle and 2 the end. The three dots count towards the width: 7
// leaves four characters, and 8 leaves five, with the odd one going to the right half. At width 3
// there is no room for both, so plain characters are kept. An unknown mode matters only when the
// text has to be shortened.
TEST(TextShorten, EllipsisModesAndWidths) {
  EXPECT_EQ(EllipsisText("abcdefghij", 7, 0), "...ghij");
  EXPECT_EQ(EllipsisText("abcdefghij", 7, 1), "ab...ij");
  EXPECT_EQ(EllipsisText("abcdefghij", 7, 2), "abcd...");
  EXPECT_EQ(EllipsisText("abcdefghij", 8, 1), "ab...hij");
  EXPECT_EQ(EllipsisText("abcdefghij", 3, 2), "abc");
  EXPECT_EQ(EllipsisText("abcdefghij", 3, 0), "hij");
  EXPECT_EQ(EllipsisText("abcdefghij", 0, 1), "");
  EXPECT_EQ(EllipsisText("abcdefghij", 7, 5), "");
  EXPECT_EQ(EllipsisText("abc", 3, 5), "abc");

  // A number wider than its field becomes a row of exclamation marks rather than a cut, misleading
  // value. Zero padding goes in front of the minus sign, giving "00-7".
  EXPECT_EQ(IntToStrWidth(12345, 3, ' '), "!!!");
  EXPECT_EQ(IntToStrWidth(42, 5, ' '), "   42");
  EXPECT_EQ(IntToStrZero(-7, 4), "00-7");
  EXPECT_EQ(IntToStrZero(123, 3), "123");
}

TEST(TextPositions, LineAndColumn) {
  // Lines count from 1 but columns from 0. A CR LF pair and a lone LF each end one line, so
  // position 8 is on the third line. The -1 values show that both outputs get written.
  int32_t col = -1, line = -1;
  TextPosToLineCol("ab\r\ncd\nef", 1, col, line);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(col, 0);
  TextPosToLineCol("ab\r\ncd\nef", 6, col, line);  // at 'd'
  EXPECT_EQ(line, 2);
  EXPECT_EQ(col, 1);
  TextPosToLineCol("ab\r\ncd\nef", 8, col, line);  // at 'e'
  EXPECT_EQ(line, 3);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(CharToOemText("Привет"_cp).size(), 6u);
  EXPECT_EQ(OemToCharText(CharToOemText("Привет №1"_cp)), "Привет №1"_cp);
  EXPECT_EQ(GetCRLF(), "\r\n");
}

// The mask "*" becomes ".*", and other special characters are escaped, "?" included, so it stands
// for itself and not for any character. The expression is anchored only at the start and ignores
// case, but the letters yo and ye remain different.
TEST(TextRegExpr, MasksAndCyrillicCaseFolding) {
  EXPECT_EQ(MaskToRegExpr("*.LOG"), "(?i)^.*\\.LOG");
  EXPECT_EQ(MaskToRegExpr("a?б"_cp), "(?i)^a\\?\\б"_cp);
  EXPECT_TRUE(RegExprMatch("server.log", MaskToRegExpr("*.LOG")));
  EXPECT_TRUE(RegExprMatch("server.log.old", MaskToRegExpr("*.LOG")));  // no end anchor
  EXPECT_FALSE(RegExprMatch("serverXlog", MaskToRegExpr("*.LOG")));
  EXPECT_TRUE(RegExprMatch("ОТЧЁТ.txt"_cp, MaskToRegExpr("отчёт*"_cp)));
  EXPECT_FALSE(RegExprMatch("отчет.txt"_cp, MaskToRegExpr("отчёт*"_cp)));
  EXPECT_EQ(RegExprGroup("ключ=значение"_cp, "^(\\w+)=(\\w+)$", 2), "значение"_cp);
  EXPECT_EQ(RegExprGroup("abc", "(x)", 1), "");
  EXPECT_TRUE(RegExprMatch("a\nb", "a.b"));  // "." crosses line breaks
  EXPECT_THROW(RegExprMatch("x", "(unclosed"), ERegExpr);
}

// In code page 1251 the letter yo lies outside the run that holds the rest of the alphabet, so a
// plain range would miss it. A whole-alphabet range has to take it in, in the matching case, and a
// negated set has to leave it out: "[^а-я]+" stops before the small yo.
TEST(TextRegExpr, RussianRangesHoldYo) {
  struct Case {
    std::string text, expression, match;
  } cases[] = {
      {"ёж"_cp, "[а-я]+"_cp, "ёж"_cp},
      {"Ёлка"_cp, "[А-Я]"_cp, "Ё"_cp},
      {"Ёлка"_cp, "[А-я]+"_cp, "Ёлка"_cp},
      {"xЁё"_cp, "[^а-я]+"_cp, "xЁ"_cp},
      {"ё]"_cp, "[]а-я]+"_cp, "ё]"_cp},
      {"ЁЖ"_cp, "(?i)[а-я]+"_cp, "ЁЖ"_cp},
      // Only whole ranges: part of the alphabet, an escaped bracket and a quoted text
      // stay as they are.
      {"ёж"_cp, "[а-е]+"_cp, ""},
      {"ё"_cp, "\\[а-я]"_cp, ""},
      {"[а-я]ё"_cp, "\\Q[а-я]\\E"_cp, "[а-я]"_cp},
      {"ё"_cp, "[[:alpha:]а-я]"_cp, "ё"_cp},
      {"ё-"_cp, "[я-]+"_cp, "-"},
  };
  for (const Case& c : cases) {
    TRegExpr re(c.expression);
    // A failed match is reported as an empty text, which is what the cases with an empty
    // expectation rely on. The expression is turned into UTF-8 only to make a failure readable.
    EXPECT_EQ(re.Exec(c.text) ? re.Match(0) : "", c.match) << Cp1251ToUtf8(c.expression);
  }

  TRegExpr re("[0-9]+");
  // ASSERT ends the test here, since the match position and length mean nothing without a match.
  // ExecNext resumes after the previous match, finding "345" and then nothing.
  ASSERT_TRUE(re.Exec("ab12cd345"));
  EXPECT_EQ(re.MatchPos(0), 3);
  EXPECT_EQ(re.MatchLen(0), 2);
  ASSERT_TRUE(re.ExecNext());
  EXPECT_EQ(re.Match(0), "345");
  EXPECT_FALSE(re.ExecNext());
}

// Surrounding spaces and letter case don't matter, but an unknown word is an error rather than
// false.
TEST(TextBoolConst, RecognisedWordsAndRefusal) {
  EXPECT_TRUE(StrToBoolConst(" YES "));
  EXPECT_TRUE(StrToBoolConst("1"));
  EXPECT_FALSE(StrToBoolConst("n"));
  EXPECT_FALSE(StrToBoolConst("False"));
  try {
    StrToBoolConst("2");
    FAIL();
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "константа не распознана"_cp);
  }
  EXPECT_TRUE(IntInArray(3, {1, 3}));
  EXPECT_FALSE(IntInArray(2, {1, 3}));
  int x = 1, y = 2;
  void* a = &x;
  void* b = &y;
  SwapPointers(a, b);
  EXPECT_EQ(a, &y);
}

TEST(Guids, HexFormsInStoredByteOrder) {
  // Every byte differs, so any swap shows. The hex form follows the bytes in memory, low byte
  // first in the three leading fields, so 01020304 starts as 04030201. The braced form prints
  // those fields as numbers, high digit first.
  TGUID g{0x01020304u, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xF0}};
  EXPECT_EQ(GUIDToHex(g), "0403020106050807090A0B0C0D0E0FF0");
  EXPECT_EQ(GUIDToString(g), "{01020304-0506-0708-090A-0B0C0D0E0FF0}");
  TGUID back{};
  EXPECT_EQ(HexToGUID("0403020106050807090a0b0c0d0e0ff0", back), 16);
  EXPECT_TRUE(SameGUID(back, g));
  // Reading stops at the first pair that isn't hex and returns the number of bytes stored, here 2.
  // The earlier contents are cleared, which is why D2 is 0 and no longer 0506.
  EXPECT_EQ(HexToGUID("0403zz", back), 2);
  EXPECT_EQ(back.D1, 0x0304u);
  EXPECT_EQ(back.D2, 0);

  TGUID n = NewGUID();
  EXPECT_FALSE(IsNullGUID(n));
  // A random GUID carries version 4 in the top four bits of D3 and the variant bits 10 at the top
  // of D4[0].
  EXPECT_EQ(n.D3 >> 12, 4);
  EXPECT_EQ(n.D4[0] & 0xC0, 0x80);
  EXPECT_NE(NewGUID(), n);
  EXPECT_EQ(NewGUIDHex().size(), 32u);
  std::string s = NewGUIDString();
  // 32 hex digits, four dashes and two braces make 38 characters; the first dash follows the brace
  // and eight digits.
  ASSERT_EQ(s.size(), 38u);
  EXPECT_EQ(s[0], '{');
  EXPECT_EQ(s[9], '-');
  ClearGUID(n);
  EXPECT_TRUE(IsNullGUID(n));
}

TEST(NumbersAndBits, SmallArithmetic) {
  // The sign is dropped, and 0 with 0 gives 0, so LCM must not divide by that result. With 1 and
  // two billion, repeated subtraction would need about two billion steps.
  EXPECT_EQ(GCD(12, -18), 6);
  EXPECT_EQ(GCD(0, 7), 7);
  EXPECT_EQ(GCD(0, 0), 0);
  EXPECT_EQ(GCD(1, 2000000000), 1);
  EXPECT_EQ(LCM(4, 6), 12);
  EXPECT_EQ(LCM(0, 0), 0);
  EXPECT_EQ(LCM(0, 5), 0);
  EXPECT_EQ(ClampByte(-5), 0);
  EXPECT_EQ(ClampByte(300), 255);

  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {1, 5};
  // The first differing byte decides and its difference is returned, here -3. Only when the common
  // part is equal does length count, as 1 or -1.
  EXPECT_EQ(CompareBytes(a, 3, b, 2), 2 - 5);
  EXPECT_EQ(CompareBytes(a, 3, a, 2), 1);
  EXPECT_EQ(CompareBytes(a, 2, a, 3), -1);
  EXPECT_EQ(CompareBytes(a, 3, a, 3), 0);
  EXPECT_TRUE(AllBytesEqual("\7\7\7", 3, 7));
  EXPECT_FALSE(AllBytesEqual("\7\6", 2, 7));

  // A sum of 0 is replaced by 1, so even an empty buffer gives 1. For "AB", 0x41 rotates to 0x82,
  // xor 0x42 gives 0xC0, and rotating again gives 0x180 = 384.
  EXPECT_EQ(BufferChecksum(nullptr, 0), 1u);
  EXPECT_EQ(BufferChecksum("AB", 2), 384u);
  uint8_t high[25] = {0x80};
  EXPECT_EQ(BufferChecksum(high, 24), 0x80000000u);  // bit 7 rotated 24 times
  EXPECT_EQ(BufferChecksum(high, 25), 1u);           // and round to bit 0
  // Against the definition, byte at a time, for lengths around the 32-byte steps and
  // starts off any alignment.
  std::vector<uint8_t> bytes(5000);
  // A fixed seed gives the same bytes on each run. They come from the upper bits because the low
  // bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  const auto byDefinition = [](const uint8_t* p, int32_t length) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
      sum ^= p[i];
      sum = (sum << 1) | (sum >> 31);
    }
    return sum == 0 ? 1u : sum;
  };
  for (int32_t length : {1, 7, 31, 32, 33, 63, 64, 65, 96, 1000, 4099})
    for (int32_t start : {0, 1, 5, 8})
      EXPECT_EQ(BufferChecksum(bytes.data() + start, length), byDefinition(bytes.data() + start, length))
          << length << " from " << start;
  // After 32 rotations the first byte is back in its starting place, so the equal byte at index 32
  // cancels it. The sum becomes 0 and is reported as 1.
  const std::vector<uint8_t> twice = {0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A};
  EXPECT_EQ(BufferChecksum(twice.data(), 33), byDefinition(twice.data(), 33));

  // All requested bits must be set, and an empty mask counts as not set.
  EXPECT_TRUE(HasFlags(0b1110, 0b0110));
  EXPECT_FALSE(HasFlags(0b1110, 0b0011));
  EXPECT_FALSE(HasFlags(0b1110, 0));
  uint32_t v = 0b1000;
  SetFlags(&v, 0b0011, true);
  EXPECT_EQ(v, 0b1011u);
  SetFlags(&v, 0b1001, false);
  EXPECT_EQ(v, 0b0010u);
  SetFlags(nullptr, 1, true);

  // Numbers run from 1 to the given count. Indexes run from 0 to the given last index, which is
  // included, so index 0 with limit 0 is valid.
  EXPECT_TRUE(IsValidNumber(1, 1));
  EXPECT_FALSE(IsValidNumber(0, 1));
  EXPECT_TRUE(IsValidIndex(0, 0));
  EXPECT_FALSE(IsValidIndex(-1, 5));
  EXPECT_EQ(SwapOneTwo(1), 2);
  EXPECT_EQ(SwapOneTwo(2), 1);
  EXPECT_EQ(SwapOneTwo(3), 0);
  // Unsigned subtraction keeps the distance right when the counter wraps: from 0xFFFFFF00 to 0x10
  // is 0x100 + 0x10 = 0x110.
  EXPECT_EQ(TickDiff(0xFFFFFFFFu, 0), 1u);
  EXPECT_EQ(TickDiff(100, 250), 150u);
  EXPECT_EQ(TickDiff(0xFFFFFF00u, 0x10), 0x110u);
  EXPECT_EQ(TicksElapsed(0xFFFFF000u, 0x00004000u), 20480u);
  EXPECT_FALSE(IsSpecialBuild());
}

TEST(Colours, ChannelArithmetic) {
  // Red is the lowest byte. Each channel is shifted on its own and held within 0 to 255: F0 + 20
  // stops at FF, 10 becomes 24 hex, and nothing carries into the next channel.
  EXPECT_EQ(ShiftColor(0x00FF10F0u, 20), 0x00FF2400u | 0xFFu);
  EXPECT_EQ(ShiftColor(0x00102030u, -0x20), 0x00000010u);
  // A weight of 128 is half of 256, so each full channel gives 127.5, cut to 7F. A weight of 0
  // returns the first colour.
  EXPECT_EQ(BlendColors(0x000000FFu, 0x00FF0000u, 128), 0x007F007Fu);
  EXPECT_EQ(BlendColors(0x00123456u, 0x00FFFFFFu, 0), 0x00123456u);
  EXPECT_EQ(ColorToGray(0x00FFFFFFu), 255);
  EXPECT_EQ(ColorToGray(0x000000FFu), 76);
  EXPECT_EQ(ColorToGray(0x0000FF00u), 128);  // 127.5 rounds to even
  EXPECT_EQ(ColorToRGB(0xFF102030u), 0x00102030u);
  uint8_t bytes[3];
  MakeRGBBytes(bytes, 1, 2, 3);
  EXPECT_EQ(bytes[2], 3);

  uint8_t r, g, b;
  // The arguments are hue, lightness and saturation. Without saturation the hue has no effect and
  // all channels equal the lightness. A third of the hue circle, 85 of 255, leads from red to
  // green.
  HLSToRGB(10, 77, 0, r, g, b);
  EXPECT_EQ(r, 77);
  EXPECT_EQ(g, 77);
  EXPECT_EQ(b, 77);
  HLSToRGB(0, 127, 255, r, g, b);  // pure red
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  HLSToRGB(85, 127, 255, r, g, b);  // pure green
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 0);
}

TEST(SystemQueries, UserErrorTextPriorityAndHooks) {
  EXPECT_FALSE(GetCurrentUserName().empty());
  // errno is set right before each call because any library call in between could change it. The
  // prefix is seven characters long, so a longer text proves that a description follows.
  errno = 0;
  EXPECT_EQ(LastErrorText(), "");
  errno = ENOENT;
  const std::string text = LastErrorText();
  EXPECT_EQ(text.rfind("Win32: ", 0), 0u);
  EXPECT_GT(text.size(), 7u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_TRUE(IsWinNT());
  EXPECT_GE(WindowsMajorVersion(), 5);
  EXPECT_EQ(GetWallpaperFile(), "");
  try {
    SetProcessPriority(4);
    FAIL();
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Неверный приоритет"_cp);
  }
  // getpriority can return -1 as a real value, so errno is cleared first. Setting the priority is
  // tried only when the process is already at the normal level, because raising it back may need
  // extra rights.
  errno = 0;
  if (getpriority(PRIO_PROCESS, 0) == 0) {
    EXPECT_NO_THROW(SetProcessPriority(0));
  }

  // Neutral answers until the window layer installs its hooks.
  InstallUiHooks(TUiHooks{});
  EXPECT_EQ(GetCurrentShiftState(), 0);
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_EQ(GetScreenRect(true), TRect{});

  std::string posted;
  std::string clip;
  uint32_t locale = 0;
  bool cursorOk = true;
  // The hooks capture local variables by reference, so they must be replaced before this test
  // returns; the empty set installed further down does that.
  TUiHooks hooks;
  hooks.GetCursorPos = [&](TPoint& p) {
    if (!cursorOk) return false;
    p = TPoint{10, 20};
    return true;
  };
  hooks.PostChar = [&](TWindowHandle, char c) { posted += c; };
  hooks.SetClipboardText = [&](std::string_view t, uint32_t id) {
    clip = t;
    locale = id;
  };
  hooks.GetClipboardText = [&] { return clip; };
  std::string shown;
  hooks.ShowMessage = [&](std::string_view t) { shown = t; };
  InstallUiHooks(hooks);
  EXPECT_EQ(GetMousePos(), (TPoint{10, 20}));
  cursorOk = false;
  EXPECT_EQ(GetMousePos(), (TPoint{10, 20}));  // the last position obtained
  PostTextAsChars(0, "hi");
  EXPECT_EQ(posted, "hi");
  SetClipboardText("буфер"_cp);
  EXPECT_EQ(GetClipboardText(), "буфер"_cp);
  // The caller passes only the text; the locale id is supplied by SetClipboardText itself.
  EXPECT_EQ(locale, 0x0419u);
  ShowMessage("сообщение"_cp);
  EXPECT_EQ(shown, "сообщение"_cp);
  InstallUiHooks(TUiHooks{});

  // Two methods are the same only if both pointers of TMethod agree, so a shared first pointer
  // isn't enough.
  int o1 = 0, o2 = 0;
  EXPECT_TRUE(SameMethod(TMethod{&o1, &o2}, TMethod{&o1, &o2}));
  EXPECT_FALSE(SameMethod(TMethod{&o1, &o2}, TMethod{&o1, &o1}));
}

// With "a;b;c", the last delimiter splits off "c" after it and "a;b" before it, while the first
// one gives "a" and "b;c". A text without the delimiter gives an empty result rather than the
// whole text, and so does an empty delimiter.
TEST(TextSearch, DelimCopyTakesTheSideOfTheFirstOrLastDelimiter) {
  const struct {
    const char* text;
    const char* delimiter;
    bool after, last;
    const char* result;
  } cases[] = {
      {"a;b;c", ";", false, false, "a"}, {"a;b;c", ";", true, false, "b;c"},
      {"a;b;c", ";", true, true, "c"},   {"a;b;c", ";", false, true, "a;b"},
      {";b", ";", false, false, ""},     {"a;", ";", true, false, ""},
      {"a::b::c", "::", true, true, "c"}, {"abc", ";", false, false, ""},
      {"", ";", true, false, ""},        {"a;b", "", false, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DelimCopy(c.text, c.delimiter, c.after, c.last), c.result)
        << c.text << " / " << c.delimiter << " after=" << c.after << " last=" << c.last;
}

}  // namespace
}  // namespace zn
