// The STR unit: one table of texts and results, and the behaviours a table does not
// show well: in-place changes through shared values, the per-line and per-element
// expressions, the code pages, case tables, GUIDs and value templates.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/ZnMask.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// The tables are written in the source's UTF-8 and turned into CP1251 when they run.
const std::string kInternal = "EScript Внутренняя ошибка скрипта";
// FORMAT puts this text where a placeholder has no usable value: a number outside the list, a list
// as the element, or an element whose evaluation fails. It is UTF-8 like the table, so an expected
// result holding it must go through Cp before it is compared.
const std::string kMark = "#ошибка#";

// Takes UTF-8 only; a text already made with the _cp suffix must not pass through it a second
// time. The conversion matters for lengths too: "абв" is six bytes in the source and three in
// CP1251, which is what STR::LEN counts.
std::string Cp(std::string_view utf8) {
  return Utf8ToCp1251(utf8);
}

// The scripts read what SetText stores as variables: a text stored under "T" is read as $t. This
// way line feeds, quotes and control bytes reach a function without being written in a script
// literal.
class StrUnitTest : public LibraryTest {
 protected:
  // Stores a text (any bytes) in the variable of the tests' base context.
  void SetText(std::string_view name, std::string_view text) {
    SetScriptVar(*base_, name, new TValueAtom(TAtomString::CreateValue(text)), true);
  }
};

// FORMAT does not scan inserted text again: with "%2" as the first element, "%1|%2" gives "%2|b".
// JOIN writes a delimiter only once the joined text is not empty, so a leading empty element
// leaves no trace while one in the middle gives "a,,b". Its COND runs for each element with $CUR
// set; BREAK ends the joining there and CONTINUE drops only that element.
TEST_F(StrUnitTest, FunctionsOnTexts) {
  // PAST overwrites and never inserts: at most COUNT characters and no more than PAST holds, so
  // "XY" at 3 with COUNT 5 turns "abcdef" into "abXYef". A position behind the end is reached with
  // blanks, as in "ab  X" for position 5, and position 0 is an error, while COPY takes 0 as 1.
  // HEX2NUM works in 32 signed bits: "FFFFFFFF" is -1, and one digit more gives 0 like any
  // unreadable text. CHR keeps the low byte: 321 - 256 and -191 + 256 are both 65, the letter A.
  const TScriptCase cases[] = {
      // FORMAT
      {R"(STR::FORMAT(STR: "%1-%2", LIST: ["a", "b"]))", "result a-b"},
      {R"(STR::FORMAT(STR: "<%3>", LIST: ["a", "b"]))", "result <" + kMark + ">"},
      {R"(STR::FORMAT(STR: "<%0>", LIST: ["a"]))", "result <" + kMark + ">"},
      {R"(STR::FORMAT(STR: "100%% %x %", LIST: ["a"]))", "result 100% %x %"},
      {R"(STR::FORMAT(STR: "%%1"))", "result %1"},
      {R"(STR::FORMAT(STR: "%1 %2"))", "result " + kMark + " " + kMark},
      {R"(STR::FORMAT(STR: "%1|%2", LIST: ["%2", "b"]))", "result %2|b"},
      {R"(STR::FORMAT(STR: "%99999999999", LIST: ["a"]))", "result " + kMark},
      {R"(STR::FORMAT(STR: "%0000000001", LIST: ["a"]))", "result a"},
      {R"(STR::FORMAT(STR: "%1+%2", LIST: [2.5, TRUE]))", "result 2,5+true"},
      {R"(STR::FORMAT(STR: "<%1>", LIST: [LIST::LAST(LIST: LIST::MAKE())]))", "result <>"},
      {R"(STR::FORMAT(STR: "<%1>", LIST: [[1]]))", "result <" + kMark + ">"},
      {R"(STR::FORMAT(STR: "<%1>", LIST: [ERROR(MSG: "x")]))", "result <" + kMark + ">"},
      {R"($l := LIST::PUSH(LIST: LIST::MAKE()); STR::FORMAT(STR: "<%1>", LIST: $l))", "result <" + kMark + ">"},
      {R"($x := 5; STR::FORMAT(STR: "%1", LIST: $x))", kInternal},
      // JOIN
      {R"(STR::JOIN(LIST: ["", "a", "b"], DELIM: ","))", "result a,b"},
      {R"(STR::JOIN(LIST: ["a", "", "b"], DELIM: ","))", "result a,,b"},
      {R"(STR::JOIN(LIST: [1, 2.5], DELIM: "+"))", "result 1+2,5"},
      {R"(STR::JOIN(LIST: ["a", "b", "c"], DELIM: ";", COND: $CUR <> "b"))", "result a;c"},
      {R"(STR::JOIN(LIST: ["a", "b", "c"], DELIM: ";", COND: IF $CUR = "b" THEN BREAK() ELSE TRUE))", "result a"},
      {R"(STR::JOIN(LIST: ["a", "b", "c"], DELIM: ";", COND: IF $CUR = "b" THEN CONTINUE() ELSE TRUE))",
       "result a;c"},
      {R"($l := LIST::PUSH(LIST: LIST::PUSH(VALUE: "a")); STR::JOIN(LIST: LIST::PUSH(LIST: $l, VALUE: "b"), DELIM: "-"))",
       "result a--b"},
      {R"(STR::JOIN(DELIM: ","))", "result <nil>"},
      {R"(STR::JOIN(LIST: ["a", [1]], DELIM: ","))", kInternal},
      // SPLIT and LINESPLIT
      {R"(STR::SPLIT(STR: "a,,b", DELIM: ","))", "result [a, , b]"},
      {R"(STR::SPLIT(STR: "a,,b", DELIM: ",", ALLOWEMPTY: FALSE))", "result [a, b]"},
      {R"(STR::SPLIT(STR: "a,,,b", DELIM: ",,"))", "result [a, , b]"},
      {R"(STR::SPLIT(STR: "a,,,b", DELIM: ",,", ALLOWEMPTY: FALSE))", "result [a, b]"},
      {R"(STR::SPLIT(STR: ",a,", DELIM: ","))", "result [, a, ]"},
      {R"(LIST::COUNT(LIST: STR::SPLIT(STR: "", DELIM: ",")))", "result 1"},
      {R"(LIST::COUNT(LIST: STR::SPLIT(STR: "", DELIM: ",", ALLOWEMPTY: FALSE)))", "result 0"},
      {R"(STR::SPLIT(STR: "a,b", DELIM: ""))", "result [a,b]"},
      // Case, length, search, parts
      {R"(STR::LEN(STR: "абв"))", "result 3"},
      {R"(STR::LEN())", "result 0"},
      {R"(STR::CHAR(STR: "abc", POS: 1))", "result a"},
      {R"(STR::CHAR(STR: "abc", POS: 4))", "result "},
      {R"(STR::CHAR(STR: "", POS: 1))", "result "},
      {R"(STR::POS(SUBSTR: "cd", STR: "abcdcd"))", "result 3"},
      {R"(STR::POS(SUBSTR: "x", STR: "abc"))", "result 0"},
      {R"(STR::POS(SUBSTR: "", STR: "abc"))", "result 0"},
      {R"(STR::IFS(SUBSTR: "b", STR: "abc"))", "result true"},
      {R"(STR::IFS(SUBSTR: "", STR: "abc"))", "result false"},
      {R"(STR::COPY(STR: "abcdef", POS: 3, COUNT: 100))", "result cdef"},
      {R"(STR::COPY(STR: "abcdef", POS: 0, COUNT: 2))", "result ab"},
      {R"(STR::COPY(STR: "abcdef", POS: 2, COUNT: -1))", "result "},
      {R"(STR::COPY(STR: "abcdef", POS: 7, COUNT: 2))", "result "},
      {R"(STR::PAST(STR: "abcdef", PAST: "XY", POS: 3, COUNT: 5))", "result abXYef"},
      {R"(STR::PAST(STR: "abcdef", PAST: "XY", POS: 6, COUNT: 2))", "result abcdeXY"},
      {R"(STR::PAST(STR: "ab", PAST: "XY", POS: 5, COUNT: 1))", "result ab  X"},
      {R"(STR::PAST(STR: "abcdef", PAST: "XY", POS: 1, COUNT: 0))", "result abcdef"},
      {R"(STR::PAST(STR: "abcdef", PAST: "XY", POS: 0, COUNT: 2))", kInternal},
      {R"(STR::MAKE(COUNT: 3, CHAR: "xy"))", "result xxx"},
      {R"(STR::MAKE(COUNT: 0, CHAR: "x"))", "result "},
      {R"(STR::MAKE(COUNT: -2, CHAR: "x"))", "result "},
      {R"(STR::MAKE(COUNT: 2))", "result   "},
      {R"(STR::TRIM(STR: "  a b  "))", "result a b"},
      {R"(STR::REPLACE(STR: "aXbx", STR_FOR_DELETE: "X", STR_FOR_INSERT: "yy"))", "result ayybx"},
      {R"(STR::REPLACE(STR: "abc", STR_FOR_DELETE: "", STR_FOR_INSERT: "y"))", "result abc"},
      {R"(STR::STRTRANS(STR: "AbAb", SUBSTR1: "ab", SUBSTR2: "x"))", "result xx"},
      {R"(STR::STRTRANS(STR: "ПриВЕТ", SUBSTR1: "вет", SUBSTR2: "!"))", "result При!"},
      // Numbers, hexadecimal, characters
      {R"(STR::NUM(STR: " 1 234,5 "))", "result 1234,5"},
      {R"(STR::NUM(STR: "-12.25"))", "result -12,25"},
      {R"(STR::NUM(STR: "«7»"))", "result 7"},
      {R"(STR::NUM(STR: "  "))", "result 0"},
      {R"(STR::NUM(STR: "abc"))", kInternal},
      {R"(STR::NUM2HEX(NUM: 255))", "result FF"},
      {R"(STR::NUM2HEX(NUM: -1))", "result FFFFFFFF"},
      {R"(STR::NUM2HEX(NUM: 0))", "result 0"},
      {R"(STR::HEX2NUM(STR: "  ff  "))", "result 255"},
      {R"(STR::HEX2NUM(STR: "0x1F"))", "result 0"},
      {R"(STR::HEX2NUM(STR: "$1F"))", "result 0"},
      {R"(STR::HEX2NUM(STR: ""))", "result 0"},
      {R"(STR::HEX2NUM(STR: "zz"))", "result 0"},
      {R"(STR::HEX2NUM(STR: "FFFFFFFF"))", "result -1"},
      {R"(STR::HEX2NUM(STR: "100000000"))", "result 0"},
      {R"(STR::CHR(ORDER: 321))", "result A"},
      {R"(STR::CHR(ORDER: -191))", "result A"},
  };
  // Script and expected result are converted together; a failure prints the UTF-8 form of the
  // script.
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(Cp(c.Text)), Cp(c.Expected)) << c.Text;
}

// A carriage return is dropped only in front of a line feed, so "a\rb" stays one line. A line feed
// at the end opens one more, empty line: "a\n" counts 2, or 1 when empty lines are not allowed.
TEST_F(StrUnitTest, LinesEndAtLineFeedsOnly) {
  SetText("T", "a\r\nb\nc");
  SetText("CR", "a\rb");
  SetText("END", "a\n");
  EXPECT_EQ(Result("STR::LINESPLIT(STR: $t)"), "[a, b, c]");
  EXPECT_EQ(Result("LIST::COUNT(LIST: STR::LINESPLIT(STR: $cr))"), "1");
  EXPECT_EQ(Result("LIST::COUNT(LIST: STR::LINESPLIT(STR: $end))"), "2");
  EXPECT_EQ(Result("LIST::COUNT(LIST: STR::LINESPLIT(STR: $end, ALLOWEMPTY: FALSE))"), "1");
  EXPECT_EQ(Result("LIST::COUNT(LIST: STR::LINESPLIT(STR: \"\", ALLOWEMPTY: FALSE))"), "0");
}

// FUNCTOR is handed over as an expression and evaluated anew for each line with $CUR set to it. It
// works on the script's own variables, which is how $acc collects the lines.
TEST_F(StrUnitTest, EachLineRunsTheFunctorForTheNonEmptyLines) {
  // Between the letters stand an empty line and one holding only a carriage return; both count as
  // empty and must not reach the functor.
  SetText("T", "x\n\ny\r\n\r\nz\n");
  // The two "true" at the end say that EACHLINE returned nil and that $CUR is gone after the loop.
  EXPECT_EQ(Result(R"($acc := ""; $r := STR::EACHLINE(STR: $t, FUNCTOR: $acc := $acc + "[" + $CUR + "]"); )"
                   R"($acc + ISNIL($r) + ISNIL($CUR))"),
            "[x][y][z]truetrue");
  // BREAK ends the loop at "y", so "z" is never seen; the CONTINUE case below skips "y" alone and
  // gives "xz".
  EXPECT_EQ(Result(R"($acc := ""; STR::EACHLINE(STR: $t, FUNCTOR: IF $CUR = "y" THEN BREAK() ELSE $acc := $acc + $CUR); )"
                   R"($acc)"),
            "x");
  EXPECT_EQ(Result(R"($acc := ""; STR::EACHLINE(STR: $t, FUNCTOR: IF $CUR = "y" THEN CONTINUE() ELSE )"
                   R"($acc := $acc + $CUR); $acc)"),
            "xz");
  // A blank text: an atom value without an atom, and the functor never runs.
  EXPECT_EQ(Result(R"($n := 0; $r := STR::EACHLINE(STR: " \t ", FUNCTOR: $n := 1); $n)"), "0");
  EXPECT_EQ(Result(R"(STR::EACHLINE(STR: "  ", FUNCTOR: ""))"), "(no atom)");
}

// PAST0 writes into the atom it is given and returns true instead of the text, so the change shows
// in each variable that shares the atom.
TEST_F(StrUnitTest, Past0ChangesTheSharedAtomInPlace) {
  // STR::COPY makes a fresh text that may be changed; a plain literal in its place would be
  // refused, as the end of this test shows. The assignment to $b shares the atom, so the write
  // through $b is read back from $a.
  EXPECT_EQ(Result(R"($a := STR::COPY(STR: "abcdef", POS: 1, COUNT: 6); $b := $a; )"
                   R"($r := STR::PAST0(STR: $b, PAST: "XY", POS: 1, COUNT: 2); $a + "/" + $r)"),
            "XYcdef/true");
  // Position 4 lies one past the place after "ab", so one blank fills the gap, and COUNT 9 is cut
  // to the three characters of "XYZ".
  EXPECT_EQ(Result(R"($a := STR::TRIM(STR: "ab"); STR::PAST0(STR: $a, PAST: "XYZ", POS: 4, COUNT: 9); $a)"),
            "ab XYZ");
  // Without a text to change the answer is still true, so true does not prove that something was
  // written. A value without an atom behaves the same, but a number is an error.
  EXPECT_EQ(Result(R"(STR::PAST0(PAST: "x", POS: 1, COUNT: 1))"), "true");
  EXPECT_EQ(Result(R"(STR::PAST0(STR: STR::EACHLINE(STR: ""), PAST: "x", POS: 1, COUNT: 1))"), "true");
  EXPECT_EQ(Outcome(R"($n := 5; STR::PAST0(STR: $n, PAST: "x", POS: 1, COUNT: 1))"), Cp(kInternal));
  // A text of the script itself is constant: changing it would change the parsed script
  // for every later run of it.
  const std::string literal = R"($s := "abcdef"; STR::PAST0(STR: $s, PAST: "XY", POS: 1, COUNT: 2))";
  EXPECT_EQ(Outcome(literal), Cp(kInternal));
  // Outcome hides the cause behind the general text; the raw error proves that the constant was
  // protected and that no other fault stopped the script.
  EXPECT_EQ(RawOutcome(literal), "raised " + "Недопустимо изменение константного значения"_cp);
}

// The blanks around the text go first, then pairs are taken off as long as both ends hold the same
// quote character, so two nested pairs both go. "<x<" is such a pair, but "[x]" and "«x»" have
// different ends and stay. A pair needs two characters: a single "'" is kept, while "''" becomes
// empty.
TEST_F(StrUnitTest, TrimQmStripsPairsOfTheSameQuote) {
  SetText("Q", "  \"abc\"  ");
  SetText("QQ", "\"\"x\"\"");
  const TScriptCase cases[] = {
      {"STR::TRIMQM(STR: $q)", "result abc"},
      {"STR::TRIMQM(STR: $qq)", "result x"},
      {R"(STR::TRIMQM(STR: "'x'"))", "result x"},
      {R"(STR::TRIMQM(STR: "<x<"))", "result x"},
      {R"(STR::TRIMQM(STR: "[x]"))", "result [x]"},
      {R"(STR::TRIMQM(STR: "«x»"))", "result «x»"},
      {R"(STR::TRIMQM(STR: "'"))", "result '"},
      {R"(STR::TRIMQM(STR: "''"))", "result "},
      {R"(STR::TRIMQM(STR: "xax"))", "result xax"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(Cp(c.Text)), Cp(c.Expected)) << c.Text;
}

TEST_F(StrUnitTest, ToReportValEscapesControlsQuotesAndBackslashes) {
  // The length of 10 counts the bytes after C++ has read the escapes. Each escaped byte becomes a
  // backslash and two small hexadecimal digits, such as 09 for the tab and 5c for the backslash
  // itself, while the letter byte C0 passes unchanged.
  SetText("T", std::string("a\tb\"c\\d\n\x01\xC0", 10));
  EXPECT_EQ(Result("STR::TOREPORTVAL(STR: $t)"), "a\\09b\\22c\\5cd\\0a\\01\xC0");
}

TEST_F(StrUnitTest, DosAndWindowsCodePagesRoundTrip) {
  std::string high;
  // Index i of this text holds byte i + 128, so the checks below find the form of a byte at that
  // byte minus 128.
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  SetText("HIGH", high);
  const std::string dos = Result("STR::WINTODOS(STR: $high)");
  const std::string win = Result("STR::DOSTOWIN(STR: $high)");
  // The conversion must give one byte for one byte; the indexing below would otherwise read the
  // wrong place or past the end.
  ASSERT_EQ(dos.size(), 128u);
  ASSERT_EQ(win.size(), 128u);
  // The casts are needed where char is signed: 0x80 would otherwise compare as -128.
  EXPECT_EQ(static_cast<unsigned char>(dos[0xC0 - 128]), 0x80) << "А";
  EXPECT_EQ(static_cast<unsigned char>(dos[0xA8 - 128]), 0xF0) << "Ё";
  EXPECT_EQ(static_cast<unsigned char>(dos[0xFF - 128]), 0xEF) << "я";
  EXPECT_EQ(static_cast<unsigned char>(win[0x80 - 128]), 0xC0) << "А";
  SetText("DOS", dos);
  SetText("WIN", win);
  const std::string back = Result("STR::DOSTOWIN(STR: $dos)");
  const std::string forth = Result("STR::WINTODOS(STR: $win)");
  // Every byte that has a form in the other code page comes back as it was.
  int windowsBoth = 0, dosBoth = 0;
  for (int i = 0; i < 128; ++i) {
    // "?" stands for a byte with no form in the other page. It cannot be turned back, so such
    // bytes are left out of the round trip.
    if (dos[i] != '?') {
      ++windowsBoth;
      EXPECT_EQ(back[i], high[i]) << "CP1251 byte " << i + 128;
    }
    if (win[i] != '?') {
      ++dosBoth;
      EXPECT_EQ(forth[i], high[i]) << "CP866 byte " << i + 128;
    }
  }
  // The 66 letters of the Russian alphabet at least, and the no-break blank, the degree
  // sign and the others both pages hold.
  EXPECT_GE(windowsBoth, 70);
  // Each pair the pages share is counted once from either side, so unequal counts would mean that
  // one table holds a pair the other lacks.
  EXPECT_EQ(windowsBoth, dosBoth);
}

TEST_F(StrUnitTest, CaseFollowsTheCodePageTables) {
  // Both alphabets must list their letters in the same order, since the results are compared as
  // whole texts. Ё and ё lie outside the ranges of the other Russian letters in CP1251 and 16
  // apart instead of 32, so a fixed offset for all letters would fail here.
  const std::string upper = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯABCDEFGHIJKLMNOPQRSTUVWXYZ"_cp;
  const std::string lower = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz"_cp;
  SetText("U", upper + "0-9");
  SetText("L", lower + "0-9");
  EXPECT_EQ(Result("STR::LOWER(STR: $u)"), lower + "0-9");
  EXPECT_EQ(Result("STR::UPPER(STR: $l)"), upper + "0-9");
}

TEST_F(StrUnitTest, GuidsAreNewUpperCaseHexTexts) {
  std::set<std::string> seen;
  // Two separate scripts have to give different texts; the set would hold only one if they
  // repeated. The length of 32 also rules out dashes and braces.
  for (int i = 0; i < 2; ++i) {
    const std::string guid = Result("STR::GUID()");
    ASSERT_EQ(guid.size(), 32u);
    EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 2u);
}

// The expected text comes from FormatByMask itself, so this test does not fix what a template
// produces, only that the script function hands both arguments over correctly.
TEST_F(StrUnitTest, TemplateFormatsTheTextByTheTemplate) {
  struct TCase {
    std::string Templ, Value;
  };
  const TCase cases[] = {
      {"|s|*...|", "abc"},
      {"|n|@990.00|", "12,5"},
      {"|d|D.M.YC h:m:s|", "15.03.2024 10:20:30"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Templ);
    std::string expected;
    // The value comes first here, while STR::TEMPLATE takes the template first; mixing up the two
    // orders is the mistake these checks would catch.
    FormatByMask(c.Value, c.Templ, expected);
    SetText("TEMPL", c.Templ);
    SetText("VALUE", c.Value);
    EXPECT_EQ(Result("STR::TEMPLATE(TEMPL: $templ, STR: $value)"), expected);
    EXPECT_EQ(Result("STR::TEMPLATE($templ, $value)"), expected);
    // With the arguments swapped the outcome must differ, which shows for each case that the equal
    // results above depend on the right order.
    EXPECT_NE(Outcome("STR::TEMPLATE(TEMPL: $value, STR: $templ)"), "result " + expected);
  }
}

}  // namespace
}  // namespace zn::test
