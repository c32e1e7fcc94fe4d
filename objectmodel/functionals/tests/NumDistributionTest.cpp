// The number distribution walked as the data engine walks the targets of its socket:
// one first step, then one step per target, each share rounded and the remainders
// carried so that the shares add up to the sum.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/functionals/omOutFuncNumDistribution.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn::test {
namespace {

class NumDistributionTest : public FrameTest {
 protected:
  // The shares of the sum over the targets' bases at the precision.
  std::vector<long double> Shares(TSrc sum, TSrc totalBase, const std::vector<TSrc>& bases,
                                  uint16_t precision = 0) {
    std::unique_ptr<TOutgoingFunc> func = MakeOut<TOutFunc_NumDistribution>();
    std::unique_ptr<TCustomVal> total = Number(number_, totalBase);
    TMemIterateParams params;
    params.Value1 = Number(number_, sum);
    params.SourceParam = total.get();
    params.FarPrecision = precision;
    func->DistributionFirst(params);
    std::vector<long double> shares;
    for (const TSrc& base : bases) {
      std::unique_ptr<TCustomVal> target = Number(number_, base);
      params.TargetParam = target.get();
      ++params.Ordinal;
      EXPECT_TRUE(func->DistributionNext(params));
      shares.push_back(ValAsFloat(params.Value1.get(), -1));
    }
    return shares;
  }
};

TEST_F(NumDistributionTest, SharesAddUpToTheSum) {
  const struct {
    TSrc sum;
    TSrc total;
    std::vector<TSrc> bases;
    uint16_t precision;
    std::vector<long double> shares;
  } cases[] = {
      {100, 3, {1, 1, 1}, 0, {33, 34, 33}},
      {-10, 2, {1, 1}, 0, {-5, -5}},
      {1, 3, {1, 1, 1}, 0, {0, 1, 0}},
      {1, 3, {1, 1, 1}, 2, {0.33L, 0.34L, 0.33L}},
      {10, 4, {1, 3}, 0, {3, 7}},
      {5, 0, {1}, 0, {0}},
      {5, std::nullopt, {1}, 0, {0}},
      {std::nullopt, 2, {1, 1}, 0, {0, 0}},
      {7, 2, {std::nullopt, 2}, 0, {0, 7}},
  };
  for (const auto& c : cases) {
    const std::vector<long double> shares = Shares(c.sum, c.total, c.bases, c.precision);
    ASSERT_EQ(shares.size(), c.shares.size());
    for (size_t i = 0; i < shares.size(); ++i)
      EXPECT_NEAR(static_cast<double>(shares[i]), static_cast<double>(c.shares[i]), 1e-12)
          << "sum " << (c.sum ? static_cast<double>(*c.sum) : -1) << " share " << i;
  }
}

TEST_F(NumDistributionTest, DeclaresItselfWithIterativeMemory) {
  const int32_t number = FunctionalRegistry()->IndexOfClass(&TOutFunc_NumDistribution::StaticClass(), fkOutgoing);
  EXPECT_EQ(number, 9);
  const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(FunctionalRegistry()->OutDecls().GetItem(number));
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), "распределение");
  EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), "распределение");
  EXPECT_TRUE(decl->IterativeMemory());
  EXPECT_FALSE(decl->NotActive() || decl->KeyEqual);
  EXPECT_EQ(decl->SourceType(), 15);
  EXPECT_EQ(Cp1251ToUtf8(decl->SourceParamCaption), "База распределяемой суммы");
  EXPECT_EQ(Cp1251ToUtf8(decl->TargetParamCaption), "База итогового значения");
  TOutParamSpec spec;
  MakeOut<TOutFunc_NumDistribution, TOutFunc_NumDistribution>()->GetTargetParamSpec(Point(), spec);
  EXPECT_EQ(spec.TypeIDT, 14);
  EXPECT_EQ(spec.Shapes, 40);
}

// The second counter of the thread reports the remainders on its reporting steps.
TEST_F(NumDistributionTest, TheSecondCounterReportsTheRemainders) {
  dataengine::TCounter everyStep("шаги"_cp, false, 1);
  dataengine::TCounter* const saved = DetailIterCounter;
  DetailIterCounter = &everyStep;
  Shares(100, 3, {1, 1}, 0);
  DetailIterCounter = saved;
  std::vector<std::string> messages;
  for (const TWrite& write : Writes())
    if (write.line.find(" msg: ") != std::string::npos) messages.push_back(Cp1251ToUtf8(write.line));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "cnt шаги msg: ... BaseOstatok=3  ValOstatok=100");
  EXPECT_EQ(messages[1], "cnt шаги msg: ... BaseOstatok=2  ValOstatok=67");
}

}  // namespace
}  // namespace zn::test
