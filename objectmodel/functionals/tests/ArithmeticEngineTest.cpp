// The arithmetic functionals driven by the data engine: the choice between a delta and
// a full recalculation that the cached properties make from the precisions, the iterative
// reverse of a total through a list, and a reverse refused through a zero divisor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// The sum that counts the runs of each mode.
class TCountingAdditive : public TInFunc_NumAdditive {
  ZN_CLASS(TCountingAdditive, TInFunc_NumAdditive)

 public:
  using TInFunc_NumAdditive::CalcResult;
  void CalcResult(TInFrame& frame, int32_t mode) override {
    ++Runs()[mode == 1 ? 1 : 0];
    TInFunc_NumAdditive::CalcResult(frame, mode);
  }
  static int32_t* Runs() {
    static int32_t runs[2] = {0, 0};
    return runs;
  }
};

// The sum that, while it computes, dumps the session's trace labels to its log.
class TTracingAdditive : public TInFunc_NumAdditive {
  ZN_CLASS(TTracingAdditive, TInFunc_NumAdditive)

 public:
  using TInFunc_NumAdditive::CalcResult;
  void CalcResult(TInFrame& frame, int32_t mode) override {
    ThreadContextImpl().DumpLogLabels();
    TInFunc_NumAdditive::CalcResult(frame, mode);
  }
};

// The registry of these tests: the real one, with the counting sum at 90 and the
// tracing sum at 91.
class TArithRegistry : public test::TRegistryOverlay {
 public:
  TArithRegistry() : TRegistryOverlay(test::RealRegistry()) {
    PutIn<TCountingAdditive>(90);
    PutIn<TTracingAdditive>(91);
  }
};

class ArithmeticEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TCountingAdditive::Runs()[0] = TCountingAdditive::Runs()[1] = 0;
  }
  TFuncManager* Registry() override { return &arith_; }

  TAttr& Number(std::string_view name, uint16_t precision, int32_t calc = 0) {
    TAttr& attr = Attr(name, calc);
    attr.Exactness = precision;
    return attr;
  }

  TArithRegistry arith_;
};

TEST_F(ArithmeticEngineTest, ASourceFinerThanTheSumIsRecalculatedAndACoarseOneAddsADelta) {
  TAttr& fine = Number("F", 2);
  TAttr& coarse = Number("C", 0);
  TAttr& sum = Number("S", 0, 90);
  TSocket* fromFine = Feed(fine, sum, 1);
  TSocket* fromCoarse = Feed(coarse, sum, 2);
  CalcAndInstall();
  EXPECT_TRUE(fromFine->isCalcAgain);
  EXPECT_FALSE(fromCoarse->isCalcAgain);

  TStructValImpl& object = Begin();
  Set(object, coarse, 1);
  Set(object, fine, 1.4L);
  EXPECT_EQ(Get(object, sum), 0) << "1.4 - 1, at precision 0";
  const int32_t fullBefore = TCountingAdditive::Runs()[1];
  const int32_t deltaBefore = TCountingAdditive::Runs()[0];
  // A delta would carry 0 + 0.4 and round it away; the recalculation gives 1.8 - 1.
  Set(object, fine, 1.8L);
  EXPECT_EQ(Get(object, sum), 1);
  EXPECT_EQ(TCountingAdditive::Runs()[1], fullBefore + 1);
  EXPECT_EQ(TCountingAdditive::Runs()[0], deltaBefore);
  Set(object, coarse, 4);
  EXPECT_EQ(Get(object, sum), -2);
  EXPECT_EQ(TCountingAdditive::Runs()[0], deltaBefore + 1) << "the coarse source as a delta";
  EXPECT_EQ(TCountingAdditive::Runs()[1], fullBefore + 1);
}

TEST_F(ArithmeticEngineTest, ModAndDivAlwaysRecalculate) {
  TAttr& a = Number("A", 0);
  TAttr& b = Number("B", 0);
  TAttr& mod = Number("M", 0, 15);
  TAttr& div = Number("D", 0, 14);
  std::vector<TSocket*> sockets = {Feed(a, mod, 1), Feed(b, mod, 2), Feed(a, div, 1), Feed(b, div, 2)};
  CalcAndInstall();
  for (const TSocket* socket : sockets) EXPECT_TRUE(socket->isCalcAgain);
  TStructValImpl& object = Begin();
  Set(object, b, 2);
  Set(object, a, -7);
  EXPECT_EQ(Get(object, mod), -1);
  EXPECT_EQ(Get(object, div), -3);
  Set(object, a, 9);
  EXPECT_EQ(Get(object, mod), 1);
  EXPECT_EQ(Get(object, div), 4);
  Set(object, b, 0);
  EXPECT_EQ(Get(object, mod), 0);
  EXPECT_EQ(Get(object, div), 0);
}

TEST_F(ArithmeticEngineTest, AQuotientIsNotWrittenBackThroughAZeroDivisor) {
  TAttr& a = Number("A", 2);
  TAttr& b = Number("B", 2);
  TAttr& q = Number("Q", 2, 8);
  Feed(a, q, 1, true);
  Feed(b, q, 2);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, a, 10);
  Set(object, b, 4);
  EXPECT_EQ(Get(object, q), 2.5);
  Set(object, q, 3);
  EXPECT_EQ(Get(object, a), 12) << "the dividend takes what the quotient needs";
  EXPECT_EQ(Get(object, q), 3);
  Set(object, b, 0);
  EXPECT_EQ(Get(object, q), 0);
  try {
    Set(object, q, 5);
    ADD_FAILURE() << "no failure";
  } catch (const ETransactError& e) {
    EXPECT_EQ(Cp1251ToUtf8(e.BaseMessage()), "реверс MUL через нуль => реверс не может быть отработан");
    EXPECT_EQ(e.Code(), 1);
  }
}

TEST_F(ArithmeticEngineTest, TheSumWrittenBackChangesItsReverseSource) {
  TAttr& a = Number("A", 2);
  TAttr& b = Number("B", 2);
  TAttr& c = Number("C", 2);
  TAttr& sum = Number("S", 2, 5);
  Feed(a, sum, 1, true);
  Feed(b, sum, 1);
  Feed(c, sum, 2);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, a, 1);
  Set(object, b, 2);
  Set(object, c, 4);
  EXPECT_EQ(Get(object, sum), -1);
  Set(object, sum, 10);
  EXPECT_EQ(Get(object, a), 12) << "10 + 4 - 2";
  EXPECT_EQ(Get(object, sum), 10);
}

// The trace line of a calculation names the point and the functional, and shows a
// password's values masked.
TEST_F(ArithmeticEngineTest, TheTraceLineOfACalculationMasksAPassword) {
  TAttr& source = Number("A", 2);
  TAttr& password = Number("Password", 2, 91);
  password.GUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
  TAttr& plain = Number("P", 2, 91);
  Feed(source, password, 1);
  Feed(source, plain, 1);
  CalcAndInstall();
  Data().MutableParams().LogDataModify = true;
  Data().MutableParams().LogModifyBegin = false;
  TStructValImpl& object = Begin();
  Set(object, source, 4242);
  Set(object, source, 4343);
  EXPECT_EQ(Get(object, password), 4343);
  EXPECT_EQ(Context().LogIndent(), "") << "every entered line was left";
  int32_t traced = 0;
  for (const std::string& line : LogLines("omSessionContext")) {
    if (line.find("/ functional=TTracingAdditive") == std::string::npos) continue;
    ++traced;
    if (line.find("attr: W.Password") != std::string::npos) {
      EXPECT_EQ(line.find("4242"), std::string::npos) << line;
      EXPECT_NE(line.find("***"), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find("attr: W.P,"), std::string::npos) << line;
    }
    EXPECT_NE(line.find("Obj: "), std::string::npos) << line;
  }
  EXPECT_GE(traced, 4) << "two calculations of each of the two sums";
}

// A total over the objects of a reference list: one socket reaches every item's number,
// and a wished total is spread over them.
TEST_F(ArithmeticEngineTest, AWishedTotalIsSpreadOverTheItemsOfAList) {
  TAttr& list = RefList("L");
  TAttr& x = Number("X", 2);
  TAttr& total = Number("T", 2, 6);
  TSocket* in = test::AddSocket(total);
  in->Vector = svIn;
  in->Kind = skMain;
  in->InFuncKind = ifkCalculate;
  in->INParam = 1;
  in->SetOption(TSocket::REVERSE, true);
  TSocket* step = test::AddSocket(list);
  step->Vector = svOut;
  step->Kind = skTrpGet;
  TSocket* source = test::AddSocket(x);
  source->Vector = svOut;
  source->Kind = skMain;
  in->GetA = &list;
  in->GetS = step;
  step->GetA = &x;
  step->GetS = source;
  CalcAndInstall();

  TStructValImpl& object = Begin();
  std::vector<std::unique_ptr<TStructValImpl>> items;
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  for (int32_t i = 0; i < 3; ++i) {
    items.push_back(TStructValImpl::CreateNewObject(*type_, 0));
    Set(*items.back(), x, 1);
    const TAtomDataAddr& address = items.back()->Addr();
    Data().ListInsert(*path, nullptr, 0, address.GetData(), address.GetDataSize(), 0);
  }
  Data().Recalc(object, total, 0);
  ASSERT_EQ(Get(object, total), 3);

  Set(object, total, 100);
  std::vector<long double> shares;
  for (auto& item : items) shares.push_back(Get(*item, x));
  // The item the list visits second gets the rounded-up half (which one that is follows
  // the list's order); the shares add up to the total.
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(shares, (std::vector<long double>{33.33L, 33.33L, 33.34L}));
  EXPECT_EQ(Get(object, total), 100);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// The sum and the total give the engine the move of their number for a direct change;
// a class derived from them, another parameter and a full run do not.
TEST_F(ArithmeticEngineTest, TheSumAndTheTotalAnswerTheMoveOfADirectChange) {
  std::unique_ptr<TCustomVal> two = test::NumberNode(number_, 2);
  std::unique_ptr<TCustomVal> seven = test::NumberNode(number_, 7);
  const TDirectIID change(std::make_unique<TValRef>(two.get(), false), nullptr,
                          std::make_unique<TValRef>(seven.get(), false));
  std::unique_ptr<TFuncEx> additive = CreateInDecl<TInFunc_NumAdditive>()->CreateFunc();
  std::unique_ptr<TFuncEx> total = CreateInDecl<TInFunc_NumTotalize>()->CreateFunc();
  std::unique_ptr<TFuncEx> counting = CreateInDecl<TCountingAdditive>()->CreateFunc();
  struct TCase {
    const TFuncEx* Functional;
    int32_t Param;
    bool Moves;
    long double Amount;
  } cases[] = {
      {additive.get(), 1, true, 5},  {additive.get(), 2, true, -5}, {additive.get(), 3, false, 0},
      {total.get(), 1, true, 5},     {total.get(), 2, true, 5},     {counting.get(), 1, false, 0},
  };
  for (const TCase& c : cases) {
    const auto* calc = dynamic_cast<const TCalcIncomingFunc*>(c.Functional);
    ASSERT_NE(calc, nullptr);
    long double amount = 0;
    EXPECT_EQ(calc->DirectNumberMove(c.Param, change, amount), c.Moves)
        << c.Functional->ClassName() << " " << c.Param;
    if (c.Moves) {
      EXPECT_EQ(amount, c.Amount) << c.Functional->ClassName() << " " << c.Param;
    }
  }
}

// Moved in place or by their points, the sums of a wave end with the same values.
TEST_F(ArithmeticEngineTest, SumsMovedInPlaceAgreeWithSumsMovedByTheirPoints) {
  const int32_t additiveIndex =
      test::RealRegistry().IndexOfClass(&TInFunc_NumAdditive::StaticClass(), fkIncoming);
  const int32_t totalIndex =
      test::RealRegistry().IndexOfClass(&TInFunc_NumTotalize::StaticClass(), fkIncoming);
  ASSERT_NE(additiveIndex, 0);
  ASSERT_NE(totalIndex, 0);
  TAttr& a = Number("A", 2);
  TAttr& b = Number("B", 2);
  TAttr& difference = Number("D", 2, additiveIndex);
  TAttr& total = Number("T", 1, totalIndex);
  Feed(a, difference, 1);
  Feed(b, difference, 2);
  Feed(a, total, 1);
  CalcAndInstall();
  auto run = [&](bool generalOnly) {
    Data().MutableParams().LogInFuncCalcTime = generalOnly ? 1 << 30 : 0;
    std::vector<long double> values;
    TStructValImpl& object = Begin();
    const int32_t changed = difference.ApplyCount() + total.ApplyCount();
    for (const auto& [attr, value] : {std::pair{&a, 1.25L}, {&b, 0.5L}, {&a, 3.75L}, {&b, -2.25L},
                                      {&a, 3.75L}, {&a, 0.05L}}) {
      Set(object, *attr, value);
      values.push_back(Get(object, difference));
      values.push_back(Get(object, total));
    }
    values.push_back(difference.ApplyCount() + total.ApplyCount() - changed);
    Engine().EndModify(false);
    return values;
  };
  const std::vector<long double> general = run(true);
  EXPECT_EQ(run(false), general);
  EXPECT_EQ(general[6], 6) << "3.75 - -2.25";
}

}  // namespace
}  // namespace zn
