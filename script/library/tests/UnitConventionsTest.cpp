// The conventions every unit of the library follows: how arguments become numbers, how
// a number outside 32 bits is refused instead of wrapped, how errors reach the script,
// and that the control signals pass through.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;
const std::string kRange = "raised Range check error";

class UnitConventionsTest : public LibraryTest {};

TEST_F(UnitConventionsTest, PositionsAndAmountsAreCutOtherNumbersRounded) {
  const TScriptCase cases[] = {
      {"LIST::GET(LIST: [10, 20, 30], NUM: 1.9)", "result 20"},
      {"LIST::GET(LIST: [10, 20, 30], NUM: -0.5)", "result 10"},
      {"LIST::GET2(LIST: [10, 20, 30], NUM: 2.99)", "result 30"},
      // Whole numbers round halves to the even neighbour.
      {"STR::NUM2HEX(NUM: 2.5)", "result 2"},
      {"STR::NUM2HEX(NUM: 3.5)", "result 4"},
      {"STR::COPY(STR: \"abcdef\", POS: 2.5, COUNT: 1.5)", "result bc"},
      {"STR::CHAR(STR: \"abc\", POS: 2.6)", "result c"},
      // Date amounts are cut: 2023.9 is 2023, not a leap year.
      {"DATE::DAYSINMONTH(YEAR: 2023.9, MONTH: 2)", "result 28"},
      {"DATE::DAYSINMONTH(YEAR: 2024.9, MONTH: 2.9)", "result 29"},
      {"DATE::DAY(DATE: DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"10.01.2024\"), DAYS: 1.9))", "result 11"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

TEST_F(UnitConventionsTest, AnArgumentOfAnotherKindIsTheScriptsInternalErrorAtTheCall) {
  const char* const scripts[] = {
      "$n := \"1\"; LIST::GET(LIST: [1, 2], NUM: $n)",  // a text for a number
      "$s := [1]; STR::LEN(STR: $s)",                    // a list for an atom
      "$s := 5; STR::LEN(STR: $s)",                      // a number read as text is fine...
      "$d := DATE::STRTOEVENT(STR: \"1.1.2020 1:2:3\"); DATE::DAY(DATE: $d)",  // an event for a date
      "$b := 1; STR::SPLIT(STR: \"a,b\", DELIM: \",\", ALLOWEMPTY: $b)",      // a number for a logic
  };
  EXPECT_EQ(Outcome(scripts[0]), kInternal);
  EXPECT_EQ(Outcome(scripts[1]), kInternal);
  EXPECT_EQ(Outcome(scripts[2]), "result 1") << "...since every atom has a text";
  EXPECT_EQ(Outcome(scripts[3]), kInternal);
  EXPECT_EQ(Outcome(scripts[4]), kInternal);
  // The value model's own error lies beneath.
  EXPECT_EQ(RawOutcome(scripts[0]), "raised Invalid class typecast");
  EXPECT_EQ(RawOutcome(scripts[1]), "raised Invalid class typecast");

  // The error carries the position of the call: just after its closing parenthesis.
  const std::string text = kUseUnits + "$n := \"1\"; LIST::GET(LIST: [1], NUM: $n)";
  try {
    TValueRef result(RunIn(*base_, text));
    ADD_FAILURE() << "no error";
  } catch (const EScript& e) {
    EXPECT_EQ(e.Position, static_cast<int32_t>(text.size()) + 1);
  }
}

TEST_F(UnitConventionsTest, ScriptErrorsAndSignalsPassThrough) {
  const TScriptCase cases[] = {
      {"STR::LEN(STR: ERROR(MSG: \"" + "своя ошибка"_cp + "\"))", "EScript " + "своя ошибка"_cp},
      {"LIST::GET(LIST: [1], NUM: ERROR(MSG: \"boom\"))", "EScript boom"},
      {"FUNC f() (STR::LEN(STR: RETURN(7)) + 100); f()", "result 7"},
      {"$n := 0; WHILE $n < 5 DO ($n := $n + 1; STR::LEN(STR: IF $n = 2 THEN BREAK() ELSE \"x\")); $n",
       "result 2"},
      {"$n := 0; $k := 0; WHILE $n < 3 DO ($n := $n + 1; DATE::DAY(DATE: IF $n = 2 THEN CONTINUE() ELSE "
       "DATE::STRTODATE(STR: \"1.1.2020\")); $k := $k + 1); $k",
       "result 2"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
}

// Numbers beyond 32 bits never wrap: positions raise the list index error, other whole
// numbers and amounts the range error, except where a function takes a low byte or a
// remainder by definition.
TEST_F(UnitConventionsTest, NumbersBeyondThirtyTwoBitsAreRefused) {
  const TScriptCase raw[] = {
      {"LIST::GET(LIST: [1, 2], NUM: 4294967297)", "raised List index out of bounds (4294967297)"},
      {"LIST::GET(LIST: [1, 2], NUM: -4294967296)", "raised List index out of bounds (-4294967296)"},
      {"$l := LIST::MAKE(); LIST::INSERT(LIST: $l, POS: 4294967296, VALUE: 1)",
       "raised List index out of bounds (4294967296)"},
      {"$l := LIST::NEW(SRCLIST: [1, 2]); LIST::DELETE(LIST: $l, NUM: 4294967297)",
       "raised List index out of bounds (4294967297)"},
      {"STR::MAKE(COUNT: 4294967297, CHAR: \"x\")", kRange},
      {"STR::COPY(STR: \"abc\", POS: 1, COUNT: 4294967299)", kRange},
      {"STR::CHAR(STR: \"abc\", POS: 4294967297)", kRange},
      {"STR::NUM2HEX(NUM: 4294967295)", kRange},
      {"STR::NUM2HEX(NUM: 2147483647)", "result 7FFFFFFF"},
      {"STR::NUM2HEX(NUM: -2147483648)", "result 80000000"},
      {"DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"1.1.2020\"), DAYS: 4294967296)", kRange},
      {"DATE::DAYSINMONTH(YEAR: 2024, MONTH: 4294967298)", kRange},
      // A low byte or a remainder by definition.
      {"STR::CHR(ORDER: 4294967361)", "result A"},
      {"DATE::DAYSINMONTH(YEAR: 67560, MONTH: 2)", "result 29"},
      {"DATE::YEAR(DATE: DATE::MAKE(DATE: DATE::STRTODATE(STR: \"15.03.2024\"), YEARS: 4294967297))", "result 1"},
      {"STR::CHR(ORDER: 1000000000000000000000000000000)", kRange},
  };
  for (const TScriptCase& c : raw) EXPECT_EQ(RawOutcome(c.Text), c.Expected) << c.Text;
  // The safe reads answer a far position as any other outside the list.
  EXPECT_EQ(Result("LIST::GET2(LIST: [1, 2], NUM: 4294967297)"), "(empty)");
  EXPECT_EQ(Result("LIST::GETKEY(LIST: [1, 2], NUM: -4294967295)"), "(empty)");
  // The script sees its internal error.
  EXPECT_EQ(Outcome("STR::MAKE(COUNT: 4294967297, CHAR: \"x\")"), kInternal);
}

}  // namespace
}  // namespace zn::test
