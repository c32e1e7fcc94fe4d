// The DEBUG, ERRORS, MATH and Ean13 units in scripts: EAN-13 codes and their bar-code
// font text, decimal rounding, the log line and the pause of DEBUG, and the errors that
// ERRORS::SKIP swallows and logs while the loop and return signals pass through it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "script/library/FunctionUnitDebug.h"
#include "script/library/FunctionUnitMath.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

// Checks the service units through whole scripts, each put behind this USE line by the fixture's
// Of and RawOf. Of shows the error as a script sees it and RawOf the one raised beneath, so a bad
// code can be kInternal in one table and a precise message in the next. The later fixture adds a
// log recorder, and its tests run a script first and then read the lines back by channel.
const std::string kUse = "USE MATH, EAN13, DEBUG, ERRORS; ";
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

class ServiceUnitsTest : public LibraryTest {
 protected:
  std::string Of(const std::string& text) { return Outcome(kUse + text); }
  std::string RawOf(const std::string& text) { return RawOutcome(kUse + text); }
};

TEST_F(ServiceUnitsTest, ArticulToEan13) {
  // The article is padded on the left to twelve digits or cut to its first twelve, then a check
  // digit with weights 1 and 3 is added. For "123" the sum is 1*3 + 2*1 + 3*3 = 14, so the check
  // digit is 6. With EX each letter becomes its two-digit place in the alphabet: "ab-1" turns into
  // 01, 02 and 1, that is 01021, and the sum 1 + 2 + 3 = 6 gives 4. DUMP replaces the zero used
  // for padding: eleven nines and a 5 add up to 204, which gives 6.
  const TScriptCase cases[] = {
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"400638133393\")", "result 4006381333931"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"123\")", "result 0000000001236"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"12345678901234\")", "result 1234567890128"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"1234567890123\")", "result 1234567890128"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"ab-1\", EX: TRUE)", "result 0000000010214"},
      // Capital and small letters share their codes; the dropped characters go.
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"AB (1)\", EX: TRUE)", "result 0000000010214"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"я\", EX: TRUE)"_cp, "result 0000000000321"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"Я\", EX: TRUE)"_cp, "result 0000000000321"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"а\", EX: TRUE)"_cp, "result 0000000000017"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"z\", EX: TRUE)", "result 0000000000260"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"5\", DUMP: \"9\")", "result 9999999999956"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"\")", "result 0000000000000"},
      // Errors that are not script errors.
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"ab-1\")", kInternal},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"Ё1\", EX: TRUE)"_cp, kInternal},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"1\", DUMP: \"x\")", kInternal},
  };
  // The scripts hold CP1251 bytes, so the label is converted to UTF-8 to be readable in the test
  // output.
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
}

TEST_F(ServiceUnitsTest, Ean13ErrorsUnderneath) {
  // The two similar messages come from different steps. The one ending in 0 belongs to the letter
  // coding of EX, which has no code for ё in either case and does not drop a dot as it drops a
  // hyphen, a space or brackets. The other comes when a non-digit is left in the article or the
  // padding. The font function checks the length first: "400638133393a" has thirteen characters,
  // so it gets past that and fails on its last one.
  const TScriptCase cases[] = {
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"Ё1\", EX: TRUE)"_cp, "raised uncorrect articul char 0"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"ё\", EX: TRUE)"_cp, "raised uncorrect articul char 0"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"1.5\", EX: TRUE)", "raised uncorrect articul char 0"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"ab-1\", EX: FALSE)", "raised uncorrect articul char"},
      {"EAN13::ARTICULTOEAN13(ARTICUL: \"1\", DUMP: \"xyz\")", "raised uncorrect articul char"},
      {"EAN13::EAN13TOFONT(EAN13: \"400638133393\")", "raised length(code) <> 13"},
      {"EAN13::EAN13TOFONT(EAN13: \"400638133393a\")", "raised uncorrect code char"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(RawOf(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
}

TEST_F(ServiceUnitsTest, Ean13ToFont) {
  // The first digit is written as itself and chooses the parity pattern of the next six. In one
  // parity 0 to 9 are A to J, in the other K to T; the six digits after the star are a to j, and a
  // plus ends the text. For 4006381333931 the leading 4 gives LGLLGG, so 0 0 6 3 8 1 become A K G
  // D S L, and 333931 becomes dddjdb. An empty code gives an empty text, while any other wrong
  // length is an error.
  const TScriptCase cases[] = {
      {"EAN13::EAN13TOFONT(EAN13: \"4006381333931\")", "result 4AKGDSL*dddjdb+"},
      // Leading 0: six left-hand digits of one parity; leading 9: LGGLGL.
      {"EAN13::EAN13TOFONT(EAN13: \"0123456789012\")", "result 0BCDEFG*hijabc+"},
      {"EAN13::EAN13TOFONT(EAN13: \"9000000000000\")", "result 9AKKAKA*aaaaaa+"},
      {"EAN13::EAN13TOFONT(EAN13: \"\")", "result "},
      {"EAN13::EAN13TOFONT(EAN13: \"123\")", kInternal},
      {"EAN13::EAN13TOFONT(EAN13: EAN13::ARTICULTOEAN13(ARTICUL: \"400638133393\"))",
       "result 4AKGDSL*dddjdb+"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
}

TEST_F(ServiceUnitsTest, MathRound) {
  // VALUE rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The work is decimal:
  // 2.675 gives 2,68, although the nearest binary double lies just below the half. A negative
  // EXACTNESS rounds to the left of the point: 1250 at -2 is 12.5 hundreds, hence 1300. EXACTNESS
  // itself follows the other rule, halves to even, so 2.5 and 1.5 both mean two digits. The last
  // row fails on size: 10^17 scaled by two digits is 10^19.
  const TScriptCase cases[] = {
      {"MATH::ROUND(VALUE: 2.345, EXACTNESS: 2)", "result 2,35"},
      {"MATH::ROUND(VALUE: 2.675, EXACTNESS: 2)", "result 2,68"},
      {"MATH::ROUND(VALUE: -2.5, EXACTNESS: 0)", "result -3"},
      {"MATH::ROUND(VALUE: 2.5)", "result 3"},
      {"MATH::ROUND(VALUE: 1234, EXACTNESS: -2)", "result 1200"},
      {"MATH::ROUND(VALUE: 1250, EXACTNESS: -2)", "result 1300"},
      // EXACTNESS is a whole number, halves to even.
      {"MATH::ROUND(VALUE: 1.23456, EXACTNESS: 2.5)", "result 1,23"},
      {"MATH::ROUND(VALUE: 1.23456, EXACTNESS: 1.5)", "result 1,23"},
      {"MATH::ROUND(EXACTNESS: 2)", "result 0"},
      {"MATH::ROUND(VALUE: 1, EXACTNESS: 30)", kInternal},
      {"MATH::ROUND(VALUE: 1, EXACTNESS: -70000)", kInternal},
      {"MATH::ROUND(VALUE: 100000000000000000, EXACTNESS: 2)", kInternal},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
  // The limit on the digits and the limit on the scaled value look alike from a script, so only
  // the raw messages tell them apart. The count 70000 gets the same range error as 30, so a large
  // count is not wrapped into a valid one.
  EXPECT_EQ(RawOf("MATH::ROUND(VALUE: 1, EXACTNESS: 30)"), "raised DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_EQ(RawOf("MATH::ROUND(VALUE: 1, EXACTNESS: 70000)"),
            "raised DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_EQ(RawOf("MATH::ROUND(VALUE: 100000000000000000, EXACTNESS: 2)"),
            "raised DecimalRound: Scaled value is too large to round.");
}

TEST_F(ServiceUnitsTest, SleepWaitsTheCutCountAndNeverForNegatives) {
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps a change of the system time out of the measurement. The nil result is
  // checked inside as well, so each timed call also proves that SLEEP returned normally.
  auto elapsedMs = [&](const std::string& text) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Of(text), "result <nil>") << text;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  // Only the lower bound is checked, since a busy machine may wake the process later than asked.
  EXPECT_GE(elapsedMs("DEBUG::SLEEP(MSEC: 150.9)"), 150);
  // "At once": far below the smallest wait the test could mistake for one of these.
  EXPECT_LT(elapsedMs("DEBUG::SLEEP(MSEC: -5)"), 100);
  // A missing MSEC counts as no wait.
  EXPECT_LT(elapsedMs("DEBUG::SLEEP()"), 100);
  // Read as an unsigned 32-bit count, this number would be 3294967296 milliseconds, a wait of
  // about 38 days; a negative count must be caught before any such conversion.
  EXPECT_LT(elapsedMs("DEBUG::SLEEP(MSEC: -1000000000)"), 100);
}

// The tests that read the log back: the recording library is bound before the root is
// built.
class LoggedUnitsTest : public ServiceUnitsTest {
 protected:
  void SetUp() override {
    // The recorder has to be running when InitSysLog opens the log; started afterwards, it would
    // come too late for the log's opening.
    rec_.Start();
    InitSysLog(0, "", "");
  }
  void TearDown() override { rec_.Stop(); }
  // ERRORS::SKIP writes to a channel of its own, so lines that other units log do not disturb
  // these checks.
  std::vector<std::string> SkipLines() { return rec_.Lines(kErrorsLogChannel); }

  LogRecorder rec_;
};

TEST_F(LoggedUnitsTest, SysLogWritesUnderTheModuleOrItsStandIns) {
  EXPECT_EQ(Of("DEBUG::SYSLOG()"), "result <nil>");
  EXPECT_EQ(rec_.Lines("no module"), (std::vector<std::string>{"no message"}));
  EXPECT_EQ(Of("DEBUG::SYSLOG(MSG: \"hello\", MODULE: \"Mine\")"), "result <nil>");
  // Positional arguments fill MSG first and MODULE second. The number 42 is turned into text and
  // so names the channel that is read back below.
  EXPECT_EQ(Of("DEBUG::SYSLOG(\"second\", 42)"), "result <nil>");
  EXPECT_EQ(rec_.Lines("Mine"), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(rec_.Lines("42"), (std::vector<std::string>{"second"}));
}

TEST_F(LoggedUnitsTest, SkipSwallowsAndLogsErrors) {
  const std::string prefix = "Ошибка в блоке игнорировани ошибок: "_cp;
  // Each row gives the value of the script and the one line it should log. The EAN13 row logs the
  // general internal error and not the length message, because the failing call has already been
  // turned into a script error when SKIP sees it. In the last row the body stops at ERROR: the
  // assignment of 2 before it stays, the assignment of 3 after it does not run, and the script
  // goes on to read 2.
  const struct {
    std::string Text;
    std::string Expected;
    std::string Logged;  // empty: nothing logged
  } cases[] = {
      {"ERRORS::SKIP(BODY: 1 + 2)", "result 3", ""},
      {"ERRORS::SKIP(BODY: [1, 2])", "result [1, 2]", ""},
      {"ERRORS::SKIP(BODY: ERROR(MSG: \"broken\"))", "result <nil>", prefix + "broken"},
      {"ERRORS::SKIP(BODY: EAN13::EAN13TOFONT(EAN13: \"1\"))", "result <nil>",
       prefix + "Внутренняя ошибка скрипта"_cp},
      {"$x := 1; ERRORS::SKIP(BODY: ($x := 2; ERROR(MSG: \"late\"); $x := 3)); $x", "result 2", prefix + "late"},
  };
  for (const auto& c : cases) {
    // Without the reset the lines of earlier rows would still be recorded, and both the empty
    // check and the one-line check would fail.
    rec_.Reset();
    EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
    const std::vector<std::string> lines = SkipLines();
    if (c.Logged.empty()) {
      EXPECT_TRUE(lines.empty()) << c.Text;
    } else {
      // Comparing the whole list also catches an error that is logged twice.
      EXPECT_EQ(lines, std::vector<std::string>{c.Logged}) << c.Text;
    }
  }
}

TEST_F(LoggedUnitsTest, LoopAndReturnSignalsPassThroughSkip) {
  // The numbers show whether a signal got out of SKIP. BREAK ends the loop after the first count,
  // so $n is 1; swallowed, it would let the loop reach 3. CONTINUE jumps over the increment on
  // each pass, so $n stays 0 instead of 3. RETURN leaves the function with 7 before the 8 behind
  // it can become the result.
  const TScriptCase cases[] = {
      {"$n := 0; FOREACH [1, 2, 3] DO ($n := $n + 1; ERRORS::SKIP(BODY: (BREAK))); $n", "result 1"},
      {"$n := 0; FOREACH [1, 2, 3] DO (ERRORS::SKIP(BODY: (CONTINUE)); $n := $n + 1); $n", "result 0"},
      {"FUNC f() (ERRORS::SKIP(BODY: (RETURN(VAL: 7))); 8); f()", "result 7"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
  // The recorder was not reset between the rows, so this one check covers all three scripts: a
  // passing signal is not logged as an error.
  EXPECT_TRUE(SkipLines().empty());
}

}  // namespace
}  // namespace zn::test
