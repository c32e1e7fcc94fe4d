#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncDecl.h"
#include "script/FuncParser.h"
#include "script/SystemOperators.h"
#include "script/tests/ScriptTestSupport.h"

namespace zn::test {
namespace {

struct TRunCase {
  const char* text;    // UTF-8
  const char* result;  // the result's info text, UTF-8
};

void ExpectRuns(const TRunCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    try {
      EXPECT_EQ(Cp1251ToUtf8(RunToText(Utf8ToCp1251(cases[i].text))), cases[i].result) << cases[i].text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << cases[i].text << ": " << Cp1251ToUtf8(e.what());
    }
  }
}

// The script error of a run: its message (UTF-8) and position.
std::pair<std::string, int32_t> RunError(std::string_view text) {
  try {
    TValueRef result(RunText(Utf8ToCp1251(text)));
  } catch (const EScript& e) {
    return {Cp1251ToUtf8(e.Message()), e.Position};
  } catch (const EParse& e) {
    return {"EParse: " + Cp1251ToUtf8(e.Message()), e.Position};
  }
  return {"no error", 0};
}

TEST(RunTest, VariablesBlocksLoopsAndFunctions) {
  const TRunCase cases[] = {
      {"$x := 1; $x", "1"},
      {"NEWVAR(NAME: \"a\", VALUE: 1); (NEWVAR(NAME: \"a\", VALUE: 2)); $a", "1"},
      {"NEWVAR(NAME: \"a\", VALUE: 1); ($a := 2); $a", "2"},
      {"FOREACH [1,2,3] DO ($RESULT := $CUR)", "3"},
      {"FOREACH [1,2,3] DO BREAK", "<nil>"},
      {"FOREACH [] DO ($RESULT := ISNIL(VALUE: $CUR))", "true"},
      {"FOREACH [1,2,3] DO ($RESULT := $CUR; IF $CUR = 2 THEN BREAK)", "2"},
      {"$s := 0; FOREACH [1,2,3] DO (IF $CUR = 2 THEN CONTINUE; $s := $s + $CUR); $s", "4"},
      {"$i := 0; WHILE $i < 3 DO ($i := $i + 1; $RESULT := $i)", "3"},
      {"WHILE TRUE DO (BREAK)", "<nil>"},
      {"FUNC f(x) (x + 1); f(2)", "3"},
      {"FUNC g(x) (RETURN(x); 5); g(1)", "1"},
      {"$n := 0; FUNC t(x) (x; x); t($n := $n + 1); $n", "2"},
      {"$v := 1; FUNC peek() ($v); (NEWVAR(NAME: \"v\", VALUE: 2); peek())", "1"},
      {"FUNC f(n) (IF n <= 0 THEN 0 ELSE 1 + f(n - 1)); f(5)", "5"},
      {"FUNC h(a, b) (a - b); h(b: 1, a: 5)", "4"},
      // Every call starts from its parameters only: what a call stored, or a function it
      // defined over a parameter's name, is gone in the next.
      {"FUNC f(x) ($seen := ISNIL(VALUE: $w); NEWVAR(NAME: \"w\", VALUE: x); $seen); f(1); f(2)",
       "true"},
      {"FUNC f(x) ($r := x; NEWFUNC(NAME: \"x\", PARAMLIST: [], FUNCLIST: [10]); $r); f(1); f(2)",
       "2"},
      {"FUNC f(n) (IF n <= 0 THEN 0 ELSE n * 10 + f(n - 1)); FUNC g(n) (f(n) + f(n - 1)); g(3)",
       "90"},
      {"RETURN(7); 8", "7"},
      {"BREAK; 8", "<nil>"},
      {"IF FALSE THEN 1", "<nil>"},
      {"SCRIPTEXEC(SCRIPT: \"$PARAM + 1\", PARAM: \"a\")", "a1"},
      {"VAR(NAME: \"none\")", "<nil>"},
      {"NEWVAR(NAME: \"сумма\", VALUE: 1); VAR(NAME: \"СУММА\")", "1"},
      {"NEWVAR(NAME: \"сумма\", VALUE: 1); $x := VAR(NAME: \"сумма\"); $x", "1"},
      {"LITEBLOCK(LIST: [NEWVAR(NAME: \"q\", VALUE: 3)]); $q", "3"},
      // The same call after a nearer definition of its name finds the nearer one.
      {"FUNC f() (1); $s := 0; FOREACH [1,2,3] DO LITEBLOCK(LIST: [$s := $s * 10 + f(), "
       "IF $CUR = 1 THEN NEWFUNC(NAME: \"f\", PARAMLIST: [], FUNCLIST: [2])]); $s",
       "122"},
      // The same variable reference after a nearer variable of its name appears.
      {"$x := 1; $s := 0; FOREACH [1,2] DO LITEBLOCK(LIST: [$s := $s * 10 + $x, "
       "NEWVAR(NAME: \"x\", VALUE: 2)]); $s",
       "12"},
      {"$x := 1; FOREACH [1,2] DO LITEBLOCK(LIST: [$x := $x + 1, NEWVAR(NAME: \"x\", VALUE: 10)]); $x",
       "2"},
  };
  ExpectRuns(cases, std::size(cases));
}

TEST(RunTest, OperatorsAndTests) {
  const TRunCase cases[] = {
      {"2 + 3", "5"},
      {"\"a\" + 1", "a1"},
      {"1 + \"a\"", "1a"},
      {"\"a\" + 1.5", "a1,5"},
      {"\"a\" + TRUE", "atrue"},
      {"$none + 1", "1"},
      {"$none + $none", "<nil>"},
      {"7 - 2 * 3", "1"},
      {"-(2 + 3)", "-5"},
      {"MOD(A: 7, B: 2)", "1"},
      {"MOD(A: -7, B: 2)", "-1"},
      {"MOD(A: 7.9, B: 2.9)", "1"},
      {"MOD(A: -9223372036854775808, B: -1)", "0"},
      {"MAX(A: 2, B: 3)", "3"},
      {"MIN(A: 1, B: 2)", "1"},
      {"1 < 2", "true"},
      {"\"b\" > \"a\"", "true"},
      {"2 <= 1", "false"},
      {"FALSE AND ERROR(MSG: \"x\")", "false"},
      {"TRUE OR ERROR(MSG: \"x\")", "true"},
      {"NOT $none", "true"},
      {"ISEMPTY(VALUE: [])", "false"},
      {"ISEMPTY(VALUE: \"\")", "true"},
      {"ISEMPTY(VALUE: 0)", "true"},
      {"ISNIL(VALUE: 0)", "false"},
      {"RANDOM(RANGE: 1)", "0"},
      {"RANDOM(RANGE: 0)", "0"},
      {"RANDOM(RANGE: -5)", "0"},
      {"RANDOM(RANGE: 3) < 3", "true"},
  };
  ExpectRuns(cases, std::size(cases));
}

// An operand read from a variable is the value the variable held when it was read, also
// when the other operand changes the variable, and through a parameter of a function; a
// comparison gives the same logic value as an operand, a condition or a stored result.
TEST(RunTest, OperandsKeepTheValueTheyReadWhileTheOtherOperandRuns) {
  const TRunCase cases[] = {
      {"\"a\" + (1 < 2)", "atrue"},
      {"\"a\" + (2 < 1)", "afalse"},
      {"$f := 1 < 2; IF $f THEN 1 ELSE 2", "1"},
      {"FUNC lt(a, b) (a < b); IF lt(2, 1) THEN 1 ELSE 2", "2"},
      {"$i := 5; WHILE $i > 2 DO ($i := $i - 1); $i", "2"},
      {"$a := 1; $a + ($a := 10)", "11"},
      {"$a := 1; ($a := 10) + $a", "20"},
      {"$a := 1; $a < ($a := 0)", "false"},
      {"$a := \"x\"; $a + ($a := \"y\")", "xy"},
      {"$a := 2; $a * 3 + $a", "8"},
      {"$s := 1; FUNC f(x) (x + ($s := 5)); f($s)", "6"},
      {"$s := 1; FUNC f(x) (($s := 5) + x); f($s)", "10"},
      {"$s := 1; FUNC f(x) (x + 1); f($s + 1)", "3"},
      // An assignment gives the value it stored, also as an operand, a condition, an
      // argument read twice and a statement before the last.
      {"$a := 5; ($a := $a + 1) + 1", "7"},
      {"$a := 1; IF ($a := 2) > 1 THEN $a ELSE 0", "2"},
      {"FUNC f(x) (x + x); f($y := 3)", "6"},
      {"$a := 1; ($a := 2; $a := $a + 1); $a", "3"},
      {"$x := ($y := 4); $y := 0; $x", "4"},
      // An empty statement after the last gives nothing: the last one there is the result.
      {"$x := 4;", "4"},
      {"$y := 1; ($y := $y + 1;)", "2"},
      {"$y := 1; $x := $y; $y := 2; $x + $y", "3"},
  };
  ExpectRuns(cases, std::size(cases));
}

// A call node remembers what its lookups found: the function of its name and, for a
// variable read, the variable's holder. In a loop, in recursion and across calls of one
// function, every change since (a nearer variable, a replaced variable-reading function,
// a value of another kind in the holder) shows in the next read; a block or a branch
// whose value comes from its own variable hands it on safely.
TEST(RunTest, RememberedLookupsFollowEveryChange) {
  const TRunCase cases[] = {
      // A nearer variable appears in the third round.
      {"$x := 1; $s := 0; $i := 0; WHILE $i < 3 DO LITEBLOCK(LIST: [$s := $s * 10 + $x, $i := $i + 1, "
       "IF $i = 2 THEN NEWVAR(NAME: \"x\", VALUE: 5)]); $s",
       "115"},
      // The holder's value changes kind: a number, a text, a list, nothing.
      {"$x := 1; $s := \"\"; FOREACH [1,2,3] DO ($s := $s + $x; $x := IF $CUR = 1 THEN \"a\" ELSE 2); $s",
       "1a2"},
      {"$x := 1; $s := \"\"; FOREACH [1,2,3] DO ($s := $s + ISNIL(VALUE: $x); "
       "$x := IF $CUR = 1 THEN [] ELSE $none); $s",
       "falsefalsetrue"},
      // The variable-reading function replaced: in the round's own block only, or in the
      // loop's context, where it serves every read after it ($s too).
      {"$x := 1; $s := 0; FOREACH [1,2,3] DO ($s := $s * 10 + $x; IF $CUR = 1 THEN "
       "NEWFUNC(NAME: \"SYSTEM::VAR\", PARAMLIST: [\"NAME\"], FUNCLIST: [7])); $s",
       "111"},
      {"$x := 1; $s := 0; FOREACH [1,2,3] DO LITEBLOCK(LIST: [$s := $s * 10 + $x, IF $CUR = 1 THEN "
       "NEWFUNC(NAME: \"SYSTEM::VAR\", PARAMLIST: [\"NAME\"], FUNCLIST: [7])]); $s",
       "77"},
      // Recursion: each level reads its own variable, or the one they share.
      {"FUNC f(n) (NEWVAR(NAME: \"m\", VALUE: n); IF n <= 0 THEN 0 ELSE f(n - 1) * 10 + $m); f(4)", "1234"},
      {"$acc := 0; FUNC f(n) (IF n <= 0 THEN $acc ELSE ($acc := $acc + n; f(n - 1) * 10 + $acc)); f(3)",
       "6666"},
      // A function's kept frame reads the variable as it is at each call.
      {"$y := 3; FUNC g() ($y); $s := 0; FOREACH [1, 2] DO ($s := $s * 10 + g(); $y := $y + 1); $s", "34"},
      // A value held by a variable of the block's own context, used as an operand, a
      // branch, a condition and a loop body's last value.
      {"\"a\" + (NEWVAR(NAME: \"q\", VALUE: \"b\" + \"c\"); $q)", "abc"},
      {"1 + IF TRUE THEN (NEWVAR(NAME: \"q\", VALUE: 2); $q)", "3"},
      {"$r := 0; WHILE (NEWVAR(NAME: \"q\", VALUE: $r < 2); $q) DO ($r := $r + 1); $r", "2"},
      {"$i := 0; WHILE $i < 3 DO (NEWVAR(NAME: \"k\", VALUE: $i * 2); $i := $i + 1; $k); $i", "3"},
      {"$i := 0; $t := \"\"; WHILE $i < 3 DO ($t := $t + IF $i = 1 THEN ($u := \"x\"; $u) ELSE \"y\"; "
       "$i := $i + 1); $t + $u",
       "yxy"},
      {"$i := 0; $t := \"\"; WHILE $i < 3 DO ($t := $t + (IF $i = 1 THEN ($i := 5; $i) ELSE $i); "
       "$i := $i + 1); $t",
       "05"},
  };
  ExpectRuns(cases, std::size(cases));
}

TEST(RunTest, DatesMoveByWholeDays) {
  TContext base(GetRootContext());
  auto date = std::make_unique<TAtomDate>();
  date->SetAsString("18.12.2026");
  SetScriptVar(base, "D", new TValueAtom(std::move(date)), true);
  EXPECT_EQ(RunToText("$d + 1.9", &base), "19.12.2026");
  EXPECT_EQ(RunToText("$d - 1.9", &base), "17.12.2026");
  EXPECT_EQ(RunToText("$d - ($d - 3)", &base), "3");
}

TEST(RunTest, ErrorsCarryThePositionOfTheirCall) {
  EXPECT_EQ(RunError("1 = \"1\""), std::make_pair(std::string("Внутренняя ошибка скрипта"), 8));
  EXPECT_EQ(RunError("ERROR(MSG: \"x\")"), std::make_pair(std::string("x"), 16));
  EXPECT_EQ(RunError("SCRIPTEXEC(SCRIPT: \"$PARAM + 1\", PARAM: 5)").first,
            "EParse: Недопустимый тип параметра");
  EXPECT_EQ(RunError("SCRIPTEXEC(SCRIPT: \"1 +\")").first, "Внутренняя ошибка скрипта");
  EXPECT_EQ(RunError("$l := [1]; $l + 2"), std::make_pair(std::string("Внутренняя ошибка скрипта"), 18));
  EXPECT_EQ(RunError("nosuch()").first, "EParse: В конце лиший текст");
}

TEST(RunTest, ArithmeticWithoutAResultFails) {
  const char* failing[] = {
      "DIV(A: 1, B: 0)", "1 / 0", "MOD(A: 1, B: 0.5)", "MOD(A: 1, B: 0)",
      "MOD(A: 100000000000000000000, B: 3)", "MOD(A: 3, B: 100000000000000000000)",
      "RANDOM(RANGE: 100000000000000000000)",
  };
  for (const char* text : failing)
    EXPECT_EQ(RunError(text).first, "Внутренняя ошибка скрипта") << text;
  EXPECT_EQ(RunToText("6 / 4"), "1,5");
}

// The truncation that MOD, RANDOM, date moves and the list positions use: toward zero,
// exact next to whole numbers and at the ends of the 64-bit range, nothing outside; and
// the same as the plain truncation over a spread of numbers.
TEST(RunTest, TruncationTowardZeroIsExact) {
  const long double two53 = 9007199254740992.0L;
  const long double two63 = 9223372036854775808.0L;
  const struct {
    long double number;
    bool fits;
    int64_t whole;
  } cases[] = {
      {0.0L, true, 0},
      {-0.0L, true, 0},
      {2.5L, true, 2},
      {-2.5L, true, -2},
      {std::nextafter(3.0L, 0.0L), true, 2},
      {-std::nextafter(3.0L, 0.0L), true, -2},
      {std::nextafter(3.0L, 4.0L), true, 3},
      {1e-30L, true, 0},
      {two53 - 0.5L, true, 9007199254740991},
      {two53 + 0.5L, true, 9007199254740992},
      {-(two53 + 0.5L), true, -9007199254740992},
      {two63 - 1.0L, true, INT64_MAX},
      {-two63, true, INT64_MIN},
      {two63, false, 0},
      {-two63 - 1.0L, false, 0},
      {std::numeric_limits<long double>::infinity(), false, 0},
      {-std::numeric_limits<long double>::infinity(), false, 0},
      {std::numeric_limits<long double>::quiet_NaN(), false, 0},
  };
  for (const auto& c : cases) {
    int64_t whole = 0;
    EXPECT_EQ(TruncatedToInt64(c.number, whole), c.fits) << static_cast<double>(c.number);
    if (c.fits) {
      EXPECT_EQ(whole, c.whole) << static_cast<double>(c.number);
    }
  }
  // Tenths and the neighbours of whole numbers, small and near 2^53.
  for (int k = -1000; k <= 1000; ++k) {
    for (long double base : {0.0L, two53 - 2000.0L}) {
      const long double integral = base + k;
      for (long double number : {integral, integral / 10.0L, std::nextafter(integral, -two63),
                                 std::nextafter(integral, two63)}) {
        int64_t whole = 0;
        ASSERT_TRUE(TruncatedToInt64(number, whole));
        EXPECT_EQ(whole, static_cast<int64_t>(std::trunc(number))) << static_cast<double>(number);
      }
    }
  }
}

TEST(RunTest, CompareScriptAtomsRefusesDifferentKinds) {
  auto one = TAtomFloat::CreateValue(1);
  auto text = TAtomString::CreateValue("1");
  try {
    CompareScriptAtoms(one.get(), text.get());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.Message()),
              "Невозможно сравнить переданные аргументы: [TAtomFloat и TAtomString] \"1\" и \"1\"");
  }
  auto two = TAtomFloat::CreateValue(2);
  EXPECT_EQ(CompareScriptAtoms(one.get(), two.get()), cmpLess);
}

}  // namespace
}  // namespace zn::test
