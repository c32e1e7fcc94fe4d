// The STRPARSER unit: a scanner value taken through a text by words, numbers, pieces up
// to a terminator and tested words, with saved positions to go back to; the scanner
// atom's own rules; the errors of a missing or wrong PARSER.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "script/library/FunctionUnitStrParser.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Outcome shows this one text for errors with quite different causes, so a case that must tell
// them apart asks RawOutcome as well.
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

// A scanner $p over the text, then the steps, each shown and joined with "|".
std::string Steps(const std::string& text, std::initializer_list<std::string> steps) {
  // The text goes into the script's literal as it is, so a double quote in it would end the
  // literal, and a tab has to be written as the script's own escape. The empty text at the end
  // makes every following "+" a joining of texts, and it is why the expected results begin with
  // "|".
  std::string script = "USE STRPARSER; $p := MAKE(TEXT: \"" + text + "\"); \"\"";
  // The steps share one scanner and run from left to right, so each starts where the one before it
  // stopped; changing their order changes the result.
  for (const std::string& step : steps) script += " + \"|\" + " + step;
  return script;
}

class StrParserUnitTest : public LibraryTest {};

TEST_F(StrParserUnitTest, StepsThroughTexts) {
  // No text in the table holds "#", so this takes everything up to the end. It also moves the
  // scanner there, which is why it stands last in a case.
  const std::string rest = "DOSTRTERM($p, \"#\")";  // the rest of the text
  // The second argument of DONUMBER asks for a whole number: with TRUE "3.5" gives 3 and leaves
  // ".5", with FALSE it gives 3,5. A failed attempt sets LASTNUMBER to 0 and leaves the position
  // alone: in "7 -" the 7 is read, one blank is skipped, and the lone "-" is no number and
  // remains. DOSTRTERM stops before its terminator, so a second call on "a;b" returns an empty
  // text and ";b" is still there.
  const TScriptCase cases[] = {
      {Steps("", {"EOF($p)", "GETWORD($p)", "DONUMBER($p)", "LASTNUMBER($p)"}), "result |true||false|0"},
      {Steps("abc12", {"GETWORD($p)", "DONUMBER($p, TRUE)", "LASTNUMBER($p)", "EOF($p)"}),
       "result |abc|true|12|true"},
      {Steps("3.5", {"DONUMBER($p, TRUE)", "LASTNUMBER($p)", rest}), "result |true|3|.5"},
      {Steps("3.5", {"DONUMBER($p, FALSE)", "LASTNUMBER($p)", "EOF($p)"}), "result |true|3,5|true"},
      {Steps("7 -", {"DONUMBER($p)", "SKIPCHARS($p, \" \")", "DONUMBER($p)", "LASTNUMBER($p)", rest}),
       "result |true|1|false|0|-"},
      // "$" reads hexadecimal digits, and its letters end the number.
      {Steps("$1F", {"DONUMBER($p)", "LASTNUMBER($p)", rest}), "result |true|1|F"},
      {Steps("$10", {"DONUMBER($p, TRUE)", "LASTNUMBER($p)"}), "result |true|16"},
      {Steps("-12x", {"DONUMBER($p)", "LASTNUMBER($p)", rest}), "result |true|-12|x"},
      {Steps(".5", {"DONUMBER($p)", "LASTNUMBER($p)", rest}), "result |false|0|.5"},
      {Steps("ABCdef", {"DOSTR($p, \"Abc\")", rest}), "result |true|def"},
      {Steps("ABCdef", {"DOSTR($p, \"Abc\", TRUE)", rest}), "result |false|ABCdef"},
      {Steps("ABCdef", {"DOSTR(PARSER: $p, STR: \"ABC\", CASESENS: TRUE)", rest}), "result |true|def"},
      // Only A to Z fold: Cyrillic letters compare exactly.
      {Steps("АБВ"_cp, {"DOSTR($p, \"абв\")"_cp, rest}), "result |false|АБВ"_cp},
      {Steps("ab", {"DOSTR($p, \"\")", rest}), "result |true|ab"},
      {Steps("ab", {"DOSTR($p, \"abc\")", rest}), "result |false|ab"},
      {Steps("Привет, мир"_cp, {"GETWORD($p)", "GETWORD($p)", rest}), "result |Привет||, мир"_cp},
      {Steps("_x{1", {"GETWORD($p)", rest}), "result |_x{|1"},
      {Steps("a;b", {"DOSTRTERM($p, \";\")", "DOSTRTERM($p, \";\")", rest}), "result |a||;b"},
      {Steps("a;b", {"DOSTRTERM($p, \"\")", rest}), "result ||a;b"},
      {Steps("ab", {"DOSTRTERM($p, \";\")", "EOF($p)"}), "result |ab|true"},
      {Steps(" \\t \\tx", {"SKIPCHARS($p, \" \\t\")", rest}), "result |4|x"},
      {Steps("xy", {"SKIPCHARS($p, \"\")", "SKIPCHARS(PARSER: $p)", rest}), "result |0|0|xy"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
}

// In the nested case positions are saved after "a" and after "abc". The first BLOCKEND returns to
// the later one, so "def" remains; the second returns to the earlier one, so "bcdef" remains.
// BLOCKEND answers true even when nothing was saved.
TEST_F(StrParserUnitTest, BlocksGoBackInLastInOrder) {
  // Here it may stand before other steps, because the BLOCKEND after it brings the scanner back
  // from the end.
  const std::string rest = "DOSTRTERM($p, \"#\")";
  const TScriptCase cases[] = {
      {Steps("abc def", {"BLOCKBEGIN($p)", "DOSTR($p, \"abc\")", "BLOCKEND($p)", rest}),
       "result |true|true|true|abc def"},
      {Steps("abc def", {"BLOCKBEGIN($p)", "DOSTR($p, \"abc\")", "BLOCKEND($p, TRUE)", rest}),
       "result |true|true|true| def"},
      // Nothing saved: back to the start; with APPLY the position stays.
      {Steps("abc", {"DOSTR($p, \"ab\")", "BLOCKEND($p)", rest}), "result |true|true|abc"},
      {Steps("abc", {"DOSTR($p, \"ab\")", "BLOCKEND($p, TRUE)", rest}), "result |true|true|c"},
      {Steps("abcdef", {"DOSTR($p, \"a\")", "BLOCKBEGIN($p)", "DOSTR($p, \"bc\")", "BLOCKBEGIN($p)",
                        "DOSTR($p, \"de\")", "BLOCKEND($p)", rest, "BLOCKEND($p)", rest}),
       "result |true|true|true|true|true|true|def|true|bcdef"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

// A missing PARSER is reported with the unit and function name even when the script calls the bare
// name. A literal or another unit's object is refused as EParse, while a wrong value held in a
// variable gets past that check and fails later.
TEST_F(StrParserUnitTest, AMissingOrWrongParser) {
  const std::string refused = "EParse " + "Недопустимый тип параметра"_cp;
  const TScriptCase cases[] = {
      {"USE STRPARSER; GETWORD()", "EScript " + "Функция STRPARSER::GETWORD: не задан параметр PARSER"_cp},
      {"USE STRPARSER; STRPARSER::DOSTR(STR: \"a\")",
       "EScript " + "Функция STRPARSER::DOSTR: не задан параметр PARSER"_cp},
      {"USE STRPARSER; GETWORD(PARSER: \"abc\")", refused},
      {"USE STRPARSER, REGEXP; EOF(PARSER: REGEXP::NEW(STR: \"a\"))", refused},
      {"USE STRPARSER; $x := \"abc\"; GETWORD(PARSER: $x)", kInternal},
      {"USE STRPARSER; $x := [1]; EOF(PARSER: $x)", kInternal},
      // A copy of the scanner cannot be made.
      {"USE STRPARSER, LIST; LIST::NEW(SRCLIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: STRPARSER::MAKE(TEXT: \"a\")))",
       kInternal},
      {"USE STRPARSER; MAKE(TEXT: \"a\")", "result "},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
  // The raw errors separate the two causes: a text in the variable fails in the typecast, a
  // scanner in a list fails when the list is copied.
  EXPECT_EQ(RawOutcome("USE STRPARSER; $x := \"abc\"; GETWORD(PARSER: $x)"), "raised Invalid class typecast");
  EXPECT_EQ(RawOutcome(
                "USE STRPARSER, LIST; LIST::NEW(SRCLIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: STRPARSER::MAKE(TEXT: \"a\")))"),
            "raised " + "Недопустимое действие"_cp);
}

// Compare answers cmpLess in both directions for two different scanners, so its result only tells
// the same from not the same and gives no order to sort by.
TEST(StrParserAtomTest, HasNoDataAndIsEqualOnlyToItself) {
  auto a = std::make_unique<TStrParserAtomValue>("abc");
  // Both hold the same text, so a difference between them can come only from their identity.
  auto b = std::make_unique<TStrParserAtomValue>("abc");
  EXPECT_EQ(a->GetAsString(), "");
  // The text is empty although the atom is neither null nor empty, so code that looks at the text
  // instead of asking IsNullOrEmpty would take a scanner for a missing value.
  EXPECT_FALSE(a->IsNull());
  EXPECT_FALSE(TAtomValue::IsNullOrEmpty(a.get()));
  EXPECT_EQ(a->GetDataSize(), 0);
  EXPECT_EQ(TAtomValue::Compare(a.get(), a.get()), cmpEqual);
  EXPECT_EQ(TAtomValue::Compare(a.get(), b.get()), cmpLess);
  EXPECT_EQ(TAtomValue::Compare(b.get(), a.get()), cmpLess);
  // The unary plus turns both lambdas into the same function pointer type; without it their types
  // differ and the list's type cannot be deduced.
  for (auto write : {+[](TAtomValue& atom) { atom.WriteData("x", 1); },
                     +[](TAtomValue& atom) { atom.SetAsString("x"); }}) {
    try {
      write(*a);
      // Reached only when the write returned without an error.
      ADD_FAILURE() << "no error";
    } catch (const EZnException& e) {
      EXPECT_EQ(e.Message(), "Недопустимое действие"_cp);
    }
  }
  // The refused writes must leave the scanner's text as it was.
  EXPECT_EQ(a->Parser.Text, "abc");
}

}  // namespace
}  // namespace zn::test
