// The REGEXP unit: expressions compiled into values, runs on texts and the groups of the
// last run, shared by every holder of the value; the Russian letters of the runtime's
// syntax; the errors of bad expressions and arguments.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/RegExpr.h"
#include "script/library/FunctionUnitRegExp.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Runs short scripts against the REGEXP unit and compares the text of their outcome, so most tests
// are tables of script and expected result. Scripts are put together from shared pieces: kUse
// brings the unit into use, kPair makes an expression in $r, and kCopy puts a copy of it into a
// list. A match is state kept in the value: EXEC sets it and MATCH reads it, so the order of calls
// within a script decides the result. The last test makes TValueRegExp directly, without a script.
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;
const std::string kUse = "USE REGEXP; ";
// $l: a copy of a list holding $r.
const std::string kCopy = "$l := LIST::NEW(SRCLIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: $r)); ";
// Escaped twice, for C++ and for the script's own string: four backslashes here are two in the
// script and one in the expression, which becomes (\d+)-(\d+).
const std::string kPair = "$r := REGEXP::NEW(STR: \"(\\\\d+)-(\\\\d+)\"); ";

class RegExpUnitTest : public LibraryTest {
 protected:
  // Adds the USE line that the qualified names need. Calls to RawOutcome bypass this helper and
  // have to add kUse themselves.
  std::string Of(const std::string& text) { return Outcome(kUse + text); }
};

// An outcome of "result " with nothing after it is an empty text, not an error. MATCH gives it for
// a group number out of range, before the first run and after a run that found nothing.
TEST_F(RegExpUnitTest, GroupsOfTheLastRun) {
  const std::string run = kPair + "$ok := REGEXP::EXEC(REGEXP: $r, STR: \"a 12-34 b\"); ";
  // Runs the same $r a second time, on a text without digits, so that anything left of 12-34 would
  // show.
  const std::string failed = run + "REGEXP::EXEC(REGEXP: $r, STR: \"no digits\"); ";
  const TScriptCase cases[] = {
      {kPair + "REGEXP::EXEC(REGEXP: $r, STR: \"a 12-34 b\")", "result true"},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 0)", "result 12-34"},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 1)", "result 12"},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 2)", "result 34"},
      {run + "REGEXP::MATCH(REGEXP: $r)", "result 12-34"},
      // NUM rounds halves to the even neighbour.
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 0.5)", "result 12-34"},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 1.5)", "result 34"},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 3)", "result "},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 15)", "result "},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: -1)", "result "},
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 1000000000000)", "result "},
      // A run that fails leaves nothing of the earlier match.
      {failed + "$r", "result RX=(\\d+)-(\\d+)"},
      {kPair + "REGEXP::EXEC(REGEXP: $r, STR: \"no digits\")", "result false"},
      {failed + "REGEXP::MATCH(REGEXP: $r, NUM: 0)", "result "},
      {failed + "REGEXP::MATCH(REGEXP: $r, NUM: 1)", "result "},
      {kPair + "REGEXP::MATCH(REGEXP: $r, NUM: 0)", "result "},
      // 16 groups: only 0 to 14 are given.
      {"$r := REGEXP::NEW(STR: \"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)\"); "
       "REGEXP::EXEC(REGEXP: $r, STR: \"abcdefghijklmnop\"); "
       "REGEXP::MATCH(REGEXP: $r, NUM: 14) + REGEXP::MATCH(REGEXP: $r, NUM: 15)",
       "result n"},
      // A group that took no part in the match.
      {"$r := REGEXP::NEW(STR: \"(x)|(y)\"); REGEXP::EXEC(REGEXP: $r, STR: \"y\"); "
       "\"[\" + REGEXP::MATCH(REGEXP: $r, NUM: 1) + \"]\" + REGEXP::MATCH(REGEXP: $r, NUM: 2)",
       "result []y"},
      // Without STR the text is empty.
      {"$r := REGEXP::NEW(STR: \"^$\"); REGEXP::EXEC(REGEXP: $r)", "result true"},
      {"REGEXP::NEW()", "result RX="},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
}

// Assignment shares the value: the run through $s on "7-8" is visible through $r, whose group 2 is
// 8. A copy keeps the expression but not the match. In the case expecting 17, the copy's group 1
// is "1" and that of $r is still "7", joined as texts.
TEST_F(RegExpUnitTest, HoldersShareTheLastResultAndCopiesStartWithout) {
  const std::string run = kPair + "$s := $r; REGEXP::EXEC(REGEXP: $s, STR: \"7-8\"); ";
  const TScriptCase cases[] = {
      {run + "REGEXP::MATCH(REGEXP: $r, NUM: 2)", "result 8"},
      {run + kCopy + "REGEXP::MATCH(REGEXP: LIST::GET(LIST: $l, NUM: 0), NUM: 2)", "result "},
      {run + kCopy + "$c := LIST::GET(LIST: $l, NUM: 0); "
             "REGEXP::EXEC(REGEXP: $c, STR: \"1-2\"); REGEXP::MATCH(REGEXP: $c, NUM: 1) + "
             "REGEXP::MATCH(REGEXP: $r, NUM: 1)",
       "result 17"},
      {run + kCopy + "LIST::GET(LIST: $l, NUM: 0)", "result RX=(\\d+)-(\\d+)"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
}

// In CP1251 the letter ё lies outside the range а-я, yet the class has to take it: otherwise "ёж"
// would give only "ж". The script's \n yields two characters, since one dot between a and b fails
// and two dots match.
TEST_F(RegExpUnitTest, CyrillicLettersAndLineBreaks) {
  const TScriptCase cases[] = {
      {"REGEXP::EXEC(REGEXP: REGEXP::NEW(STR: \"(?i)привет\"), STR: \"ПРИВЕТ\")"_cp, "result true"},
      {"REGEXP::EXEC(REGEXP: REGEXP::NEW(STR: \"привет\"), STR: \"ПРИВЕТ\")"_cp, "result false"},
      {"REGEXP::EXEC(REGEXP: REGEXP::NEW(STR: \"a.b\"), STR: \"a\\nb\")", "result false"},
      {"REGEXP::EXEC(REGEXP: REGEXP::NEW(STR: \"a..b\"), STR: \"a\\nb\")", "result true"},
      {"$r := REGEXP::NEW(STR: \"[а-я]+\"); REGEXP::EXEC(REGEXP: $r, STR: \"ёж\"); "
       "REGEXP::MATCH(REGEXP: $r)"_cp,
       "result ёж"_cp},
      {"$r := REGEXP::NEW(STR: \"[А-Я]\"); REGEXP::EXEC(REGEXP: $r, STR: \"Ё\"); "
       "REGEXP::MATCH(REGEXP: $r)"_cp,
       "result Ё"_cp},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
}

// The error depends on when the wrong kind is noticed: a literal "a" is refused while parsing, as
// EParse, but the same text in $x passes the parser and fails only when the call runs.
TEST_F(RegExpUnitTest, BadExpressionsAndArguments) {
  const std::string refused = "EParse " + "Недопустимый тип параметра"_cp;
  const TScriptCase cases[] = {
      {"REGEXP::NEW(STR: \"(\")", kInternal},
      {"REGEXP::EXEC(STR: \"a\")", "EScript " + "Функция REGEXP::EXEC: не задан параметр REGEXP"_cp},
      {"REGEXP::MATCH(NUM: 0)", "EScript " + "Функция REGEXP::MATCH: не задан параметр REGEXP"_cp},
      // Known at parse time: another kind of value, a text, an XML node.
      {"REGEXP::EXEC(REGEXP: \"a\", STR: \"a\")", refused},
      {"USE XML; REGEXP::EXEC(REGEXP: XML::LOAD_FROM_TEXT(STR: \"<a/>\"))", refused},
      // Known only when it runs.
      {"$x := \"a\"; REGEXP::EXEC(REGEXP: $x, STR: \"a\")", kInternal},
      {"$x := [1]; REGEXP::MATCH(REGEXP: $x)", kInternal},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
  // RawOutcome shows the exception that Outcome reports as the general internal error. rfind with
  // position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(RawOutcome(kUse + "REGEXP::NEW(STR: \"(\")").rfind("raised TRegExpr(comp): ", 0), 0u);
  EXPECT_EQ(RawOutcome(kUse + "$x := \"a\"; REGEXP::EXEC(REGEXP: $x)"), "raised Invalid class typecast");
}

TEST(RegExpValueTest, ABrokenExpressionRaisesItsOwnClassWhenTheValueIsMade) {
  // Here ERegExpr itself reaches the caller. The constructor throws, so the language frees the
  // memory taken by new and no value is left to release.
  EXPECT_THROW(new TValueRegExp("("), ERegExpr);
  TValueRef value(new TValueRegExp("a(b)"));
  TValueRef copy(value->Clone());
  EXPECT_EQ(copy->GetInfo(), "RX=a(b)");
}

}  // namespace
}  // namespace zn::test
