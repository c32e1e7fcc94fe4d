// The arithmetic and totalling functionals against frames of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

using test::kNull;
using test::RaisedBy;
using test::TSrc;

// Runs the arithmetic functionals straight on hand-built frames, with no data engine behind them.
// A check starts a fresh frame, puts sources or one impulse into it, calls the functional and
// reads what it left as the new value; mode 1 recalculates from the sources, mode 0 answers the
// impulse. Frame and modifier are shared through the fixture, so NewFrame has to come before
// anything is fed, or the values of the previous row would take part. Writing back is checked in
// its two halves: the value wanted from a whole parameter, then what remains of it for one source.
class ArithmeticTest : public test::FrameTest {
 protected:
  // The result of a full recalculation over the sources of parameters 1 and 2.
  TSrc Again(TCalcFuncBase& func, const std::vector<TSrc>& p1, const std::vector<TSrc>& p2 = {}) {
    NewFrame();
    Sources(1, p1);
    Sources(2, p2);
    func.CalcResult(*frame_, 1);
    return Result();
  }
  // The reverse value for parameter n of the wished result with those sources.
  long double Reverse(TCalcFuncBase& func, int32_t n, long double wished,
                      const std::vector<TSrc>& p1, const std::vector<TSrc>& p2 = {}) {
    NewFrame();
    Sources(1, p1);
    Sources(2, p2);
    // The wished result travels as the modifier's new value, the same place a forward calculation
    // writes its result to.
    exec_->single.SetNewValue(test::Number(number_, wished));
    TReverseRec rec{*frame_, n, exec_->single};
    return ValAsFloat(func.GetReverseValue(rec).get(), 0);
  }
  // Takes one other source's contribution out of a reverse value. The functional changes the value
  // through the record, so the answer is read from `reverse` after the call.
  long double Pass(TCalcFuncBase& func, long double value, long double source) {
    NewFrame();
    std::unique_ptr<TCustomVal> reverse = test::Number(number_, value);
    std::unique_ptr<TCustomVal> src = test::Number(number_, source);
    TReversePassRec rec{*frame_, 1, reverse, src.get(), nullptr};
    func.ReverseSourcePass(rec);
    return ValAsFloat(reverse.get(), 0);
  }

  // One object of each functional serves all the rows of a test, so a result may depend on the
  // frame alone and not on earlier calls.
  TInFunc_NumAdditive sum_;
  TInFunc_NumTotalize total_;
  TInFunc_NumMultiplicative product_;
  TInFunc_NumDivision quotient_;
  TInFunc_Mod mod_;
  TInFunc_Div div_;
};

TEST_F(ArithmeticTest, TheSumIsTheFirstParameterLessTheSecond) {
  struct TRow {
    std::vector<TSrc> p1, p2;
    TSrc result;
  };
  // Missing and null sources are both skipped, and with nothing left the sum has no value; a
  // source holding 0 does count and gives 0. The mixed row is 3 + 4 - 2 = 5, and a lone second
  // parameter gives 0 - 2 = -2.
  const std::vector<TRow> rows = {
      {{}, {}, std::nullopt},
      {{std::nullopt, kNull}, {kNull}, std::nullopt},
      {{0}, {}, 0},
      {{3, std::nullopt, 4}, {2}, 5},
      {{}, {2}, -2},
  };
  for (const TRow& row : rows) EXPECT_EQ(Again(sum_, row.p1, row.p2), row.result);
}

TEST_F(ArithmeticTest, TheSumAppliesAnImpulseAsADelta) {
  struct TRow {
    const char* name;
    int32_t param;
    int kind;  // 0 direct 5 -> 8, 1 reset, 2 unset of 4; 3 and 4 the reset and unset event
    long double result;
  };
  // All rows start from a current value of 10. A change moves it by new less old, 8 - 5 = 3, a
  // reset adds the 4 and an unset takes it away; parameter 2 turns each sign round, so its unset
  // gives 10 + 4 = 14.
  const std::vector<TRow> rows = {
      {"+ changed 5 -> 8", 1, 0, 13}, {"- changed 5 -> 8", 2, 0, 7},
      {"+ reset 4", 1, 1, 14},        {"- reset 4", 2, 1, 6},
      {"+ unset 4", 1, 2, 6},         {"- unset 4", 2, 2, 14},
      {"- reset event 4", 2, 3, 6},   {"- unset event 4", 2, 4, 14},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    NewFrame(10);
    switch (row.kind) {
      case 0:
        Direct(row.param, 5, 8);
        break;
      case 1:
      case 2:
        URData(row.param, row.kind == 1 ? wpReset : wpUnset, 4);
        break;
      default:
        UREvent(row.param, row.kind == 3 ? wpReset : wpUnset);
        // The event's values come through the impulse's own socket alone.
        Sources(row.param, {4}, true);
        // These sources belong to the same parameter but not to the impulse's socket. Folding the
        // whole parameter would move the sum by 304 instead of 4.
        Sources(row.param, {100, 200});
    }
    sum_.CalcResult(*frame_, 0);
    EXPECT_EQ(Result(), row.result);
    EXPECT_EQ(test::Held(exec_->single.GetOldValue()), 10) << "the current value stays";
  }
  // The total counts every change as its one parameter's.
  NewFrame(10);
  // For the total the same moves give 10 + 3 = 13 and, for the unset below, 10 - 4 = 6.
  Direct(1, 5, 8);
  total_.CalcResult(*frame_, 0);
  EXPECT_EQ(Result(), 13);
  NewFrame(10);
  URData(1, wpUnset, 4);
  total_.CalcResult(*frame_, 0);
  EXPECT_EQ(Result(), 6);
}

TEST_F(ArithmeticTest, ImpulsesTheSumDoesNotHandleAreRefused) {
  struct TRow {
    TCalcFuncBase* func;
    int kind;  // 0 direct, 1 data, 2 event
    int32_t param;
    uint8_t phase;
    const char* error;
  };
  // Each row has just one thing wrong, so the order of the checks is not fixed here. Data and
  // event impulses accept a reset or an unset but no set. The phase in the direct row is not used.
  const std::vector<TRow> rows = {
      {&sum_, 0, 3, wpSet, "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex"},
      {&sum_, 1, 3, wpReset, "CASE OUT OF RANGE: ARec.InImpulse.ParamIndex"},
      {&sum_, 1, 1, wpSet, "CASE OUT OF RANGE: D.Phase"},
      {&sum_, 2, 1, wpSet, "CASE OUT OF RANGE: UR.Phase"},
      {&sum_, 2, 3, wpReset, "CASE OUT OF RANGE: ARec.InImpulse.ParamIndex"},
      {&total_, 1, 1, wpSet, "CASE OUT OF RANGE: D.Phase"},
      {&total_, 2, 1, wpSet, "CASE OUT OF RANGE: UR.Phase"},
  };
  for (const TRow& row : rows) {
    NewFrame(10);
    if (row.kind == 0) Direct(row.param, 1, 2);
    if (row.kind == 1) URData(row.param, row.phase, 1);
    if (row.kind == 2) UREvent(row.param, row.phase);
    EXPECT_EQ(RaisedBy([&] { row.func->CalcResult(*frame_, 0); }), row.error);
  }
}

// With result = p1 - p2, parameter 1 needs 10 + 5 = 15 and parameter 2 needs 12 - 10 = 2. Where a
// parameter has several sources, the pass then subtracts the others: 15 - 5 = 10 is left for the
// one written back.
TEST_F(ArithmeticTest, TheSumWrittenBackGivesEachParameterItsShare) {
  EXPECT_EQ(Reverse(sum_, 1, 10, {}, {5}), 15);
  EXPECT_EQ(Reverse(sum_, 2, 10, {12}, {}), 2);
  EXPECT_EQ(RaisedBy([&] { Reverse(sum_, 3, 10, {}); }), "CASE OUT OF RANGE: AParams.ParamNum");
  EXPECT_EQ(Pass(sum_, 15, 5), 10);
  EXPECT_EQ(Pass(total_, 15, 5), 10);
  EXPECT_EQ(Reverse(total_, 1, 42, {1, 2}), 42) << "the wished total itself";
  // The declaration's flag tells the engine which parameter is spread source by source.
  std::unique_ptr<TInFuncDeclImpl> totalDecl = CreateInDecl<TInFunc_NumTotalize>();
  std::unique_ptr<TInFuncDeclImpl> sumDecl = CreateInDecl<TInFunc_NumAdditive>();
  EXPECT_TRUE(dynamic_cast<TCalcIncomingFunc&>(*totalDecl->CreateFunc()).ParamIsIterative(1));
  EXPECT_FALSE(dynamic_cast<TCalcIncomingFunc&>(*sumDecl->CreateFunc()).ParamIsIterative(1));
}

TEST_F(ArithmeticTest, APrecisionCoarserThanTheSourceLosesPrecision) {
  // The second argument is the source's precision, compared with the attribute's own. A true
  // answer makes the engine recalculate in full, since a delta could be rounded away.
  attr_->Exactness = 0;
  EXPECT_TRUE(sum_.LosesPrecision(Point(), 2));
  EXPECT_FALSE(sum_.LosesPrecision(Point(), 0));
  EXPECT_TRUE(total_.LosesPrecision(Point(), 2));
  attr_->Exactness = 2;
  // Read as unsigned, -3 would be 65533 and look finer than 2; as a signed word it is coarser, so
  // nothing is lost.
  EXPECT_FALSE(sum_.LosesPrecision(Point(), static_cast<uint16_t>(-3))) << "precision words are signed";
  // The product and the quotient answer false even for a finer source, while mod and div answer
  // true even for a coarser one.
  EXPECT_FALSE(product_.LosesPrecision(Point(), 4));
  EXPECT_FALSE(quotient_.LosesPrecision(Point(), 4));
  EXPECT_TRUE(mod_.LosesPrecision(Point(), 0));
  EXPECT_TRUE(div_.LosesPrecision(Point(), 0));
  EXPECT_TRUE(sum_.ParamJoinsSources(2));
  EXPECT_FALSE(total_.ParamJoinsSources(2));
  EXPECT_TRUE(product_.ParamAcceptsUnsetSource(1));
  EXPECT_EQ(mod_.GetParamType(1, Point()), number_);
  EXPECT_EQ(mod_.GetParamShapes(2, Point()), 168);
}

// Unlike the sum, the total of no sources is 0 rather than no value.
TEST_F(ArithmeticTest, TheTotalCountsEverySourceANullOneAsZero) {
  EXPECT_EQ(Again(total_, {}), 0);
  EXPECT_EQ(Again(total_, {kNull}), 0);
  EXPECT_EQ(Again(total_, {1, std::nullopt, kNull, 2.5}), 3.5);
  // Folding into a parameter value: only a missing node is skipped.
  NewFrame();
  Sources(1, {kNull});
  EXPECT_EQ(test::Held(total_.GetParamValue(*frame_, 1).get()), 0);
  EXPECT_EQ(sum_.GetParamValue(*frame_, 1), nullptr);
}

// The shares a wished total gets over sources of a precision: the frame's sources are
// the current ones, the wished total the modifier's new value.
std::vector<long double> Spread(TInFunc_NumTotalize& total, test::TTestFrame& frame,
                                test::TTestExec& exec, long double wished,
                                const std::vector<long double>& sources, uint16_t precision,
                                TType* number) {
  exec.single.SetNewValue(test::Number(number, wished));
  TIterativeReverseParams params(&exec.single, precision, 1, &exec);
  // The steps are not given the frame, so whatever the spreading needs from the current sources
  // has to be gathered here, before the first step.
  total.BeginIterativeReverse(frame, params);
  std::vector<long double> shares;
  for (long double source : sources) {
    std::unique_ptr<TCustomVal> value = test::Number(number, source);
    // The step sees one source at a time through a borrowed pointer, valid for this pass of the
    // loop only. The result is cleared so that the previous share cannot be taken for this one.
    params.SourceValue = value.get();
    params.Result.reset();
    EXPECT_TRUE(total.IterativeReverseStep(params));
    shares.push_back(ValAsFloat(params.Result.get(), 0));
  }
  return shares;
}

TEST_F(ArithmeticTest, AWishedTotalIsSpreadByTheSourcesShares) {
  struct TRow {
    long double wished;
    std::vector<long double> sources;
    uint16_t precision;
    std::vector<long double> shares;
  };
  // The shares match taking each source's part of what is still left. For 100 over three ones:
  // 33.33, then 66.67 / 2 = 33.335 rounded to 33.34, then the remaining 33.33. For 10 over 2, 0,
  // 1: 6.67 becomes 7, then 0, then 3. Sources that are all zero have no proportions, so they stay
  // 0 and the wished total is not reached.
  const std::vector<TRow> rows = {
      {100, {1, 1, 1}, 2, {33.33L, 33.34L, 33.33L}},
      {-100, {1, 1, 1}, 2, {-33.33L, -33.34L, -33.33L}},
      {10, {2, 0, 1}, 0, {7, 0, 3}},
      {100, {0, 0}, 2, {0, 0}},
  };
  for (const TRow& row : rows) {
    NewFrame();
    for (long double source : row.sources) frame_->sources[1].push_back(test::Number(number_, source));
    const std::vector<long double> shares =
        Spread(total_, *frame_, *exec_, row.wished, row.sources, row.precision, number_);
    ASSERT_EQ(shares.size(), row.shares.size());
    for (size_t i = 0; i < shares.size(); ++i)
      EXPECT_NEAR(static_cast<double>(shares[i]), static_cast<double>(row.shares[i]), 1e-12)
          << "share " << i << " of " << static_cast<double>(row.wished);
  }
}

// 33.335 has no exact binary form, so a plain rounding could fall either way. The second share of
// 100 over three equal sources depends on this half going up.
TEST(RoundingContract, HalvesRoundAwayFromZeroDespiteTheirNoise) {
  EXPECT_EQ(RoundToDigits(2, 33.335L), 33.34L);
  EXPECT_EQ(RoundToDigits(2, -33.335L), -33.34L);
  EXPECT_EQ(RoundToDigits(0, 7.5L), 8);
}

// One missing or null source leaves the product without a value, yet no sources at all give 0, not
// 1.
TEST_F(ArithmeticTest, TheProductHasNoValueWhenASourceHasNone) {
  EXPECT_EQ(Again(product_, {2, std::nullopt, 3}), std::nullopt);
  EXPECT_EQ(Again(product_, {2, kNull}), std::nullopt);
  EXPECT_EQ(Again(product_, {}), 0);
  EXPECT_EQ(Again(product_, {2, 3, 4}), 24);
  // Every impulse recalculates in full.
  NewFrame(100);
  Sources(1, {2, 5});
  // The current 100 does not fit the sources on purpose: scaling it by 5 / 1 would give 500, while
  // the recalculation gives 2 * 5 = 10.
  Direct(1, 1, 5);
  product_.CalcResult(*frame_, 0);
  EXPECT_EQ(Result(), 10);
  EXPECT_EQ(Reverse(product_, 1, 6, {2}), 6);
  EXPECT_EQ(Pass(product_, 6, 2), 3);
  // Dividing out a zero source gives 0 and raises nothing.
  EXPECT_EQ(Pass(product_, 6, 0), 0);
}

TEST_F(ArithmeticTest, TheQuotientOfNothingOrByZero) {
  struct TRow {
    std::vector<TSrc> p1, p2;
    TSrc result;
  };
  // Sources within a parameter are multiplied, so 2 and 3 over 4 give 1.5. A divisor of zero, or
  // as near to it as 1e-11, gives 0, and so does one with a missing source beside the 2; a
  // parameter with no sources gives no value.
  const std::vector<TRow> rows = {
      {{10}, {4}, 2.5},       {{10}, {0}, 0},          {{10}, {1e-11L}, 0},
      {{10}, {}, std::nullopt}, {{}, {2}, std::nullopt}, {{2, 3}, {4}, 1.5},
      {{10}, {2, std::nullopt}, 0},
  };
  for (const TRow& row : rows) EXPECT_EQ(Again(quotient_, row.p1, row.p2), row.result);
  NewFrame(7);
  quotient_.CalcResult(*frame_, 2);
  EXPECT_EQ(exec_->single.GetNewValue(), nullptr) << "a higher mode does nothing";
}

TEST_F(ArithmeticTest, TheQuotientWrittenBackRefusesADivisionByZero) {
  EXPECT_EQ(Reverse(quotient_, 1, 3, {1}, {4}), 12);
  EXPECT_EQ(Reverse(quotient_, 2, 4, {12}, {1}), 3);
  // Both refusals concern a zero: the dividend cannot be found through a divisor of 0, nor the
  // divisor from a wished quotient of 0, which would need 12 / 0.
  for (auto [n, wished, divisor] : {std::tuple{1, 3.0L, 0.0L}, std::tuple{2, 0.0L, 4.0L}}) {
    try {
      Reverse(quotient_, n, wished, {12}, {divisor});
      ADD_FAILURE() << "no failure for parameter " << n;
    } catch (const ETransactError& e) {
      EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), "реверс MUL через нуль => реверс не может быть отработан");
      EXPECT_EQ(e.Code(), 1);
      EXPECT_EQ(e.Attr(), attr_);
    }
  }
  EXPECT_EQ(RaisedBy([&] { Reverse(quotient_, 3, 1, {1}, {1}); }), "CASE OUT OF RANGE: AParams.ParamNum");
  EXPECT_EQ(Pass(quotient_, 6, 3), 2);
  EXPECT_EQ(Pass(quotient_, 6, 0), 0);
}

TEST_F(ArithmeticTest, ModAndDivWorkOnRoundedOperands) {
  struct TRow {
    TSrc a, b;
    long double mod, div;
  };
  // The lowest 64-bit integer. Divided by -1 it gives 2^63, one more than a signed 64-bit integer
  // holds, so the row catches a plain integer division.
  const long double big = -std::ldexp(1.0L, 63);
  // Operands are rounded first, halves away from zero: 7.5 becomes 8, and 6.4 over 2.5 becomes 6
  // over 3. Division truncates toward zero and the remainder takes the dividend's sign, so -7 over
  // 2 gives -3 and -1. A zero or missing operand gives 0 for both.
  const std::vector<TRow> rows = {
      {-7, 2, -1, -3}, {7, 2, 1, 3},     {7.5L, 2, 0, 4},  {7, 0, 0, 0},
      {7, std::nullopt, 0, 0}, {std::nullopt, 3, 0, 0}, {big, -1, 0, -big}, {6.4L, 2.5L, 0, 2},
  };
  for (const TRow& row : rows) {
    // The -0.5 only labels the row whose first operand is missing.
    SCOPED_TRACE(static_cast<double>(row.a.value_or(-0.5)));
    EXPECT_EQ(Again(mod_, {row.a}, {row.b}), row.mod);
    EXPECT_EQ(Again(div_, {row.a}, {row.b}), row.div);
  }
}

}  // namespace
}  // namespace zn
