/*
 * Drives value templates of the forms |n|, |d| and |s| (numbers, dates, strings) through
 * formatting, reading back, classification and key-by-key editing. Most tests are tables: a row
 * goes through one of the library calls and its result is compared with the expected text, while
 * refusals are checked by the exact exception message. Values and texts are single-byte strings,
 * so Cyrillic literals pass through _cp and a caret position counts bytes. The fixtures register
 * the templates before each test body runs, and the last fixture also captures log output.
 */
#include "objectmodel/engine/values/ZnMask.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/values/ZnMaskInt.h"

namespace zn {
namespace {

using test::ErrorOf;

class ValueTemplates : public ::testing::Test {
 protected:
  // The expected texts are written with a decimal comma, so a different separator would fail
  // nearly every number row. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    ASSERT_EQ(FormatSettings().DecimalSeparator, ',');
    RegisterValueTemplates();
  }
  // The result starts as "<unset>", so a call that returns without writing its output shows up as
  // a mismatch instead of passing for an empty text. Exceptions pass through to the caller, which
  // the ErrorOf checks depend on.
  static std::string Format(std::string_view value, std::string_view templ) {
    std::string text = "<unset>";
    FormatByMask(value, templ, text);
    return text;
  }
  static std::string Parse(std::string_view text, std::string_view templ) {
    std::string value = "<unset>";
    ParseByMask(text, templ, value);
    return value;
  }
};

// One table row. In formatting tests `in` is the value and `out` the laid-out text; in read-back
// tests the two swap roles.
struct Case {
  std::string templ, in, out;
};

// The rows show that 9 is an optional digit, 0 a required one, and @ the place for a sign. With
// "@999.99" the value 5 gives "5", without a separator because no fraction digit follows, while
// "@990.00" pads it to "5,00". Group blanks appear only between digits that are written: 123 stays
// "123" under "@999 999 990", but "00 00" turns 5 into "00 05".
TEST_F(ValueTemplates, NumbersAreLaidOutByTheirTemplate) {
  const Case cases[] = {
      {"|n|@990.00|", "34,5", "34,50"},
      {"|n|@990.00|", "-5", "-5,00"},
      {"|n|@990.00|", "0,5", "0,50"},
      {"|n|@990.00|", "0", "0,00"},
      {"|n|@990.00|", "2,345", "2,34"},  // halves to even
      {"|n|@990.00|", "2,355", "2,36"},
      {"|n|@999.99|", "5", "5"},
      {"|n|@999.99|", "5,1", "5,1"},
      {"|n|@999.99|", "5,1234", "5,12"},
      {"|n|@990.000|", "5,1", "5,100"},
      {"|n|999.00|", "-5", "5,00"},  // no sign position: the sign is dropped
      {"|n|@999 999 990|", "1234567", "1 234 567"},
      {"|n|@999 999 990|", "123", "123"},
      {"|n|@999 999 990|", "0", "0"},
      {"|n|@999 999 999 990,00|", "1234,5", "1 234,50"},
      {"|n|@99-99|", "12,3", "12-3"},
      {"|n|@99-00|", "12,3", "12-30"},
      {"|n|0000|", "12", "0012"},
      {"|n|00 00|", "5", "00 05"},
      {"Цена: |n|@990.00| руб."_cp, "7", "Цена: 7,00 руб."_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.in, c.templ), c.out) << c.templ << " " << c.in;
}

TEST_F(ValueTemplates, OutputSeparatorDependsOnThePointAndItsMode) {
  // "." without a point mode and "*" with one write the system separator; every other
  // point character writes itself.
  const Case cases[] = {
      {"|n|99.99|", "1,5", "1,5"}, {"|n5|99.99|", "1,5", "1.5"}, {"|n5|99*99|", "1,5", "1,5"},
      {"|n|99*99|", "1,5", "1*5"}, {"|n|99-99|", "1,5", "1-5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.in, c.templ), c.out) << c.templ;
}

TEST_F(ValueTemplates, NumbersThatDoNotFitAreRefused) {
  // 1234,5 has four integer digits and "@990" has places for three, so the value is refused
  // instead of being cut.
  EXPECT_EQ(ErrorOf([&] { Format("1234,5", "|n|@990.00|"); }),
            "Не удалось перевести из числа в шаблон"_cp);
  EXPECT_EQ(ErrorOf([&] { Format("1e300", "|n|@990.00|"); }),
            "Не удалось перевести из числа в шаблон"_cp);
  // Text that is no number at all is refused with a different message from a number that is too
  // large. The empty string belongs here when formatting, although reading back an empty text
  // yields "0".
  for (const char* bad : {"abc", "", "1,2,3", "--"}) {
    EXPECT_EQ(ErrorOf([&] { Format(bad, "|n|@990.00|"); }),
              "Error use FloatToStrF or StrToFloat in template!")
        << bad;
  }
}

// Reading back gives the shortest form of the number: group blanks, leading zeros and trailing
// fraction zeros go away. The template's own point becomes the decimal comma again, so "12-30"
// under "99-99" reads as "12,3".
TEST_F(ValueTemplates, NumbersAreReadBackFromTheirText) {
  const Case cases[] = {
      {"|n|@999 999 990.00|", "1 234,50", "1234,5"},
      {"|n|@999 999 990.00|", "000", "0"},
      {"|n|@999 999 990.00|", "12,00", "12"},
      {"|n|@999 999 990.00|", "0,50", "0,5"},
      {"|n|@999 999 990.00|", "-0,50", "-0,5"},
      {"|n|@999 999 990.00|", "", "0"},
      {"|n|@999 999 990.00|", "007", "7"},
      {"|n|99-99|", "12-30", "12,3"},
      {"Цена: |n|@990.00| руб."_cp, "Цена: 7,00 руб."_cp, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.in, c.templ), c.out) << c.templ << " " << c.in;
  // Formatting and reading back give the value again.
  for (const char* v : {"34,5", "-5", "0,5", "7", "1234567,25"}) {
    // This holds because the values are already in shortest form with at most two decimals: "7"
    // becomes "7,00" and returns as "7".
    EXPECT_EQ(Parse(Format(v, "|n|@999 999 990.00|"), "|n|@999 999 990.00|"), v);
  }
}

// C and Y are the two halves of the year, so 2026 is "2026" under CY and "2620" under YC. MM
// writes the month name, in the genitive when the template also has a day ("18 декабря") and in
// the nominative when it has none ("декабрь"). A backslash makes the next character literal, hence
// "D=05". An empty value is laid out as 01.01.0001.
TEST_F(ValueTemplates, DatesAreLaidOutByTheirFields) {
  const Case cases[] = {
      {"|d|D.M.CY|", "18.12.2026", "18.12.2026"},
      {"|d|D.M.YC|", "18.12.2026", "18.12.2620"},
      {"|d|D MM CY|", "18.12.2026", "18 декабря 2026"_cp},
      {"|d|MM CY|", "18.12.2026", "декабрь 2026"_cp},
      {"|d|D.M.CY h:m:s|", "01.02.2003 4:05:6", "01.02.2003 04:05:06"},
      {"|d|D.M.CY|", "", "01.01.0001"},
      {"|d|\\D=D|", "5.6.2007", "D=05"},
      {"на |d|D.M|г."_cp, "5.6.2007", "на 05.06г."_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.in, c.templ), c.out) << c.templ << " " << c.in;
  for (const char* bad : {"x.y", "nothing"}) {
    EXPECT_EQ(ErrorOf([&] { Format(bad, "|d|D.M.CY|"); }), "Ошибка перевода"_cp) << bad;
  }
}

// The result keeps a # for every part the template does not supply: without a time it ends in
// "#:#:#", and "MM CY" leaves the day as "0#". Hours and minutes lose their leading zero, so
// "04:05" becomes "4:5:#".
TEST_F(ValueTemplates, DatesAreReadBackAsEventTexts) {
  const Case cases[] = {
      {"|d|D.M.CY|", "18.12.2026", "18.12.2026 #:#:#"},
      {"|d|D.M.YC|", "18.12.2620", "18.12.2026 #:#:#"},
      {"|d|D MM CY|", "18 декабря 2026"_cp, "18.12.2026 #:#:#"},
      {"|d|MM CY|", "май 2026"_cp, "0#.05.2026 #:#:#"},
      {"|d|MM CY|", "мая 2026"_cp, "0#.05.2026 #:#:#"},  // the longer name wins over "май"
      {"|d|D.M.CY h:m|", "01.02.2003 04:05", "01.02.2003 4:5:#"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.in, c.templ), c.out) << c.templ << " " << c.in;
  for (const Case& c : {Case{"|d|D.M.CY|", "18.12.20", ""}, Case{"|d|D.M.CY|", "18-12.2026", ""},
                        Case{"|d|D MM CY|", "18 дек 2026"_cp, ""},
                        Case{"до |d|D.M.CY|"_cp, "до 1x.12.2026"_cp, ""}}) {
    // ParseByMask is called directly because the Parse helper would lose the output string when
    // the exception is thrown.
    std::string value = "<unset>";
    EXPECT_EQ(ErrorOf([&] { ParseByMask(c.in, c.templ, value); }),
              "Не удалось перевести шаблона в дату"_cp)
        << c.in;
    // The position of the first bar equals the prefix length, and a prefix stands unchanged in the
    // text. For "до |d|D.M.CY|" that is 3, so "1x.12.2026" is expected. This works only while the
    // rows have no suffix.
    EXPECT_EQ(value, c.in.substr(c.templ.find('|'))) << c.in;  // the body text is left
  }
}

// Formatting completes a short value: it appends literals that come next and fills required digits
// with 0, so "1" under "00-00" becomes "10-00". Characters beyond the last place are cut, as
// "abcdef" under "###" shows. An empty template passes the value through.
TEST_F(ValueTemplates, StringsAreMatchedAndCompleted) {
  const Case cases[] = {
      {"|s|###|", "abcdef", "abc"},
      {"|s|*|", "any text, 123", "any text, 123"},
      {"", "any text, 123", "any text, 123"},
      {"|s|*|", "", ""},
      {"|s|99-99|", "12", "12-"},
      {"|s|00-00|", "1", "10-00"},
      {"|s|+7(000)000-00-00|", "+7(912", "+7(912)000-00-00"},
      {"|s|AAA|", "ab", "ab"},  // the unfilled required letter is a blank, removed
      {"|s|*.txt|", "name", "name.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.in, c.templ), c.out) << c.templ << " " << c.in;
  EXPECT_EQ(ErrorOf([&] { Format("1a", "|s|00|"); }), "Строка не подходит для данного шаблона"_cp);

  EXPECT_EQ(Parse("12-34", "|s|99-99|"), "12-34");
  EXPECT_EQ(Parse("abc", "|s|*|"), "abc");
  EXPECT_EQ(ErrorOf([&] { Parse("1a", "|s|00|"); }), "Строка не коректна для данного шаблона"_cp);
  // Reading back does not fill up missing places as formatting does; an open required place is an
  // error.
  EXPECT_EQ(ErrorOf([&] { Parse("1", "|s|00|"); }), "Строка не закончена"_cp);
  // The explicit length keeps the NUL inside the string. It must count as the end of the input,
  // giving the same message as the plain "1".
  EXPECT_EQ(ErrorOf([&] { Parse(std::string("1\0", 2), "|s|00|"); }), "Строка не закончена"_cp);
}

TEST_F(ValueTemplates, TemplatesAreReadOrRefused) {
  for (const char* bad : {"abc", "|x|000|", "|n|", "|s|", "|n5x|99|"}) {
    EXPECT_EQ(ErrorOf([&] { MaskKind(bad); }), "Ошибка в синтаксисе шаблона"_cp) << bad;
  }
  // The frame of these templates is valid, but the number body is not: two points, no digit place,
  // nothing before or after the point, or a sign place that is not in front.
  for (const char* bad : {"|n|9.9.9|", "|n|@|", "|n|99.|", "|n|abc|", "|n|.99|", "|n|99@|"}) {
    EXPECT_EQ(ErrorOf([&] { MaskKind(bad); }), "Ошибка в числовом шаблоне"_cp) << bad;
  }
  // The kinds are 1 for strings, 2 for numbers and 3 for dates; an empty template counts as a
  // string.
  const std::pair<const char*, int32_t> kinds[] = {
      {"|s|*|", 1},  {"", 1},         {"|n|@990.00|", 2}, {"|d|D.M.CY|", 3},
      {"|xs|*|", 1}, {"|n12|99|", 2}, {"a|s|x|b|c", 1},   {"|s|a|d|b|", 3}};
  for (auto [templ, kind] : kinds) EXPECT_EQ(MaskKind(templ), kind) << templ;

  // The last complete block is the template; the body runs to the last bar.
  const mask::TMaskTemplate t = mask::ReadTemplate("a|s|x|b|c", ',');
  EXPECT_EQ(t.Prefix, "a");
  EXPECT_EQ(t.Body, "x|b");
  EXPECT_EQ(t.Suffix, "c");
  // Two blocks could be read here. The later one, "|d|b|", wins, and the bars and letters before
  // it become plain prefix text.
  const mask::TMaskTemplate last = mask::ReadTemplate("|s|a|d|b|", ',');
  EXPECT_EQ(last.Prefix, "|s|a");
  EXPECT_EQ(last.Body, "b");
  const mask::TMaskTemplate point = mask::ReadTemplate("|n|99-99|", ',');
  EXPECT_EQ(point.PointChar, '-');
  EXPECT_EQ(point.OutSeparator, '-');
}

TEST_F(ValueTemplates, OnlyLatinAndLowerCyrillicAreLetters) {
  // The counter is an int so that the loop can end after 255. The expectation is computed from
  // that int because the cast to char makes values from 128 up negative where char is signed.
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xE0;
    EXPECT_EQ(mask::IsLetter(static_cast<char>(c)), letter) << c;
  }
}

// --- Editing ---------------------------------------------------------------------------

struct EditCase {
  std::string templ, text;
  // The caret is 1-based, counts the prefix too, and stands in front of the character with that
  // number. `sel` is the number of characters selected from the caret onwards.
  int32_t key, sel, caret;
  std::string after;
  int32_t caretAfter;
  bool changed;
};

// MaskEditKey changes text and caret in place, so each row works on copies. Its return value does
// not mean "the text differs": the date and string rows expect false even after an edit, and true
// occurs only where a number was edited.
void CheckEdits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    std::string text = c.text;
    int32_t caret = c.caret;
    const bool changed = MaskEditKey(c.templ, text, c.key, c.sel, caret);
    EXPECT_EQ(text, c.after) << c.templ << " '" << c.text << "' key " << c.key << " at " << c.caret;
    EXPECT_EQ(caret, c.caretAfter)
        << c.templ << " '" << c.text << "' key " << c.key << " at " << c.caret;
    EXPECT_EQ(changed, c.changed) << c.templ << " '" << c.text << "' key " << c.key;
  }
}

// A typed digit replaces the one at the caret, then the field is pulled into range: '5' on "18"
// gives 58, which becomes 31. Literals are stepped over, so '7' typed at the first "." lands in
// the month as 72 and ends as 12. Deleting writes 0 instead of removing a digit, which keeps the
// length; a field that becomes 00 turns into 01.
TEST_F(ValueTemplates, DateEditingOverwritesDigitsAndKeepsFieldsInRange) {
  CheckEdits({
      {"|d|D.M.CY|", "18.12.2026", '5', 0, 1, "31.12.2026", 2, false},
      {"|d|D.M.CY|", "10.12.2026", '0', 0, 1, "01.12.2026", 2, false},  // 00 -> 01
      {"|d|D.M.CY|", "18.12.2026", '7', 0, 3, "18.12.2026", 5, false},  // 72 -> 12
      {"|d|D.M.CY|", "18.02.2026", '9', 0, 5, "18.09.2026", 7, false},
      {"|d|D.M.CY|", "18.12.2026", kMaskKeyBackspace, 0, 4, "10.12.2026", 2, false},
      {"|d|D.M.CY|", "18.12.2026", kMaskKeyDelete, 0, 3, "18.02.2026", 3, false},
      {"|d|D.M.CY|", "18.12.2026", kMaskKeyDelete, 5, 1, "01.01.2026", 1, false},
      {"|d|D.M.CY|", "18.12.2026", 'x', 0, 1, "18.12.2026", 1, false},
      {"|d|D.M.CY h:m|", "18.12.2026 10:10", '9', 0, 12, "18.12.2026 23:10", 13, false},
      {"|d|D.M.CY h:m|", "18.12.2026 10:10", '7', 0, 15, "18.12.2026 10:59", 16, false},
      {"с |d|D.M.CY|"_cp, "с 18.12.2026"_cp, '2', 0, 3, "с 28.12.2026"_cp, 4, false},
      {"с |d|D.M.CY|"_cp, "с 18.12.2026"_cp, '2', 0, 1, "с 18.12.2026"_cp, 1, false},
  });
}

// Group blanks move when the number is laid out again, so the caret follows its neighbouring
// digit, not its column. Backspace at 4 in "1 234,00" removes the 2; the caret stood before the 3
// and still does at position 2 of "134,00".
TEST_F(ValueTemplates, NumberEditingLaysTheNumberOutAgain) {
  CheckEdits({
      // Typing into the integer part.
      {"|n|@999 990.00|", "12,00", '3', 0, 3, "123,00", 4, true},
      {"|n|@999 990.00|", "123,00", '4', 0, 4, "1 234,00", 6, true},
      {"|n|@999 990.00|", "0,00", '5', 0, 1, "5,00", 2, true},
      {"|n|@999 990.00|", "0,00", '5', 0, 2, "5,00", 2, true},
      // Into the fraction; a digit that no longer fits overwrites the next digit.
      {"|n|@999 990.00|", "5,00", '7', 0, 3, "5,70", 4, true},
      {"|n|@999 990.00|", "999 999,00", '1', 0, 1, "199 999,00", 2, true},
      // A separator key jumps behind the separator.
      {"|n|@999 990.00|", "12,00", ',', 0, 1, "12,00", 4, false},
      {"|n|@999 990.00|", "12,00", '.', 0, 1, "12,00", 4, false},
      // Keys that are not digits, separators or "-" are ignored.
      {"|n|@999 990.00|", "12,00", 'x', 0, 2, "12,00", 2, false},
      // Deleting.
      {"|n|@999 990.00|", "1 234,00", kMaskKeyBackspace, 0, 4, "134,00", 2, true},
      {"|n|@999 990.00|", "1 234,00", kMaskKeyDelete, 0, 1, "234,00", 1, true},
      {"|n|@999 990.00|", "1 234,00", kMaskKeyDelete, 3, 1, "34,00", 1, true},
      // The sign at the front.
      {"|n|@999 990.00|", "12,00", '-', 0, 1, "-12,00", 2, true},
      // A template without digit places shows no character of the number: the caret
      // stays at the first place (the text is the body, empty, and the suffix).
      {"|n| |0", ".", '.', 2, 1, "0", 1, false},
      {"|n| |0", ".", '5', 0, 1, "0", 1, false},
  });
}

// Unlike in dates, deleting really shortens the text, and typing inserts while there is room. CR
// LF is removed as one unit. A selection that starts in the prefix affects only the body: six
// characters from position 2 of "id: ab" leave "id: " untouched.
TEST_F(ValueTemplates, StringEditingKeepsTheTemplate) {
  CheckEdits({
      {"|s|99-99|", "12-", '3', 0, 4, "12-3", 5, false},
      {"|s|99-99|", "1", '2', 0, 2, "12", 3, false},
      {"|s|99-99|", "12-3", 'x', 0, 5, "12-3", 5, false},
      {"|s|99-99|", "12-34", '5', 0, 1, "52-34", 2, false},               // no room: replaces
      {"|s|99-99|", "12-34", kMaskKeyBackspace, 0, 4, "1-34", 2, false},  // skips the "-"
      {"|s|99-99|", "12-34", kMaskKeyDelete, 0, 3, "12-4", 3, false},
      {"|s|*|", "a\r\nb", kMaskKeyBackspace, 0, 4, "ab", 2, false},
      // Delete between CR and LF takes the pair and puts the caret where it began.
      {"|s|*|", "a\r\nb", kMaskKeyDelete, 0, 3, "ab", 2, false},
      {"|s|*|", "\r\n", kMaskKeyDelete, 0, 2, "", 1, false},
      {"|s|*|", "abcd", kMaskKeyDelete, 2, 2, "ad", 2, false},
      {"|s|*|", "abcd", 'x', 2, 2, "axd", 3, false},
      {"id: |s|*|", "id: ab", 'x', 0, 1, "id: ab", 1, false},  // in the prefix
      {"id: |s|*|", "id: ab", 'x', 6, 2, "id: x", 6, false},   // from the prefix on
      {"id: |s|*|", "id: ab", 'x', 0, 9, "id: ab", 9, false},  // far behind the end
  });
}

// A caret may stand on an editable place or directly behind the body, so "abc" allows 4 but not 5.
// Prefix and literal positions are refused. An incomplete date still allows a caret, whereas one
// that contradicts the template does not.
TEST_F(ValueTemplates, CaretPlaces) {
  const std::tuple<std::string, std::string, int32_t, bool> cases[] = {
      {"|s|*|", "abc", 1, true},
      {"|s|*|", "abc", 4, true},
      {"|s|*|", "abc", 5, false},
      {"x: |s|*|", "x: abc", 2, false},
      {"x: |s|*|", "x: abc", 4, true},
      {"|d|D.M.CY|", "18.12.2026", 1, true},
      {"|d|D.M.CY|", "18.12.2026", 3, false},  // on the literal "."
      {"|d|D.M.CY|", "18.12.2026", 11, true},  // behind the body
      {"|d|D.M.CY|", "18.12.20", 1, true},
      {"|d|D.M.CY|", "18-12.2026", 1, false},    // the text does not match
      {"|d|D.M.CY!|", "18.12.2026!", 11, true},  // no editable place follows
  };
  for (const auto& [templ, text, caret, allowed] : cases) {
    EXPECT_EQ(MaskCaretAllowed(templ, text, caret), allowed)
        << templ << " '" << text << "' " << caret;
  }
}

TEST_F(ValueTemplates, CallsOnSeveralThreadsAgree) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is read after all joins, so no lock is
  // needed.
  std::vector<int> failures(4, 0);
  for (int k = 0; k < 4; ++k) {
    // k is captured by value because the loop variable changes while the threads run. Odd threads
    // format successfully and even ones provoke the refusal, so both paths run side by side.
    threads.emplace_back([k, &failures] {
      for (int i = 0; i < 500; ++i) {
        std::string text;
        try {
          FormatByMask("1234,5", k % 2 ? "|n|@999 999 990.00|" : "|n|99-99|", text);
          // "<no>" is a text that cannot come out, so an even thread that returns without an
          // exception is counted as a failure.
          if (text != (k % 2 ? "1 234,50" : "<no>")) ++failures[k];
        } catch (const EZnException&) {
          if (k % 2) ++failures[k];  // 1234,5 does not fit 99-99
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

class ValueTemplateLog : public test::SysLogTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, so that its log recording is in place before the log is
    // opened and the templates are registered.
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/znmask.log", "");
    RegisterValueTemplates();
  }
};

TEST_F(ValueTemplateLog, ABackslashAtTheEndOfTheBodyIsLoggedAndLaysOutNothing) {
  std::string text;
  // In the C++ literal the body is an asterisk followed by one backslash with nothing left to
  // escape. The call must not throw: the asterisk still takes "ab", and the backslash adds no
  // character.
  FormatByMask("ab", "|s|*\\|", text);
  EXPECT_EQ(text, "ab");
  std::vector<std::string> lines;
  // Joining channel and line lets one comparison check the channel, the wording and that exactly
  // one entry was written.
  for (const test::TWrite& w : Writes()) lines.push_back(w.channel + ": " + w.line);
  EXPECT_EQ(lines, std::vector<std::string>{"ZnMask: ZnMask error"});
}

}  // namespace
}  // namespace zn
