// The number distribution walked as the data engine walks the targets of its socket:
// one first step, then one step per target, each share rounded and the remainders
// carried so that the shares add up to the sum; then the same walks made by the data
// engine itself, over the standard store.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/functionals/omOutFuncNumDistribution.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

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

// --- Through the data engine over the standard store ---------------------------------

// W's Sum spread over the lines W lists, into each line's Share (precision 0) and Fine
// (precision 2) in proportion to the line's Base, the total base read at W. The sockets
// are those a connection of a line's target to W's Sum builds: a main route of one step
// through the line's reference Owner (whose opposite is W's list Lines), a source
// parameter route to W's TotalBase and a target parameter route to the line's Base, both
// without steps. Each line totals what reaches it.
class NumDistributionEngineTest : public StoredRegistryWaveTest {
 protected:
  static constexpr int32_t kTotalize = 6;
  static constexpr int32_t kDistribution = 9;
  using TBases = std::vector<std::optional<long double>>;

  void SetUp() override {
    StoredRegistryWaveTest::SetUp();
    line_ = AddType(*declaration_, "L", tkClass, {31});
    AddAttr(*line_, "Тип"_cp, number_);
    AddAttr(*line_, "Удален"_cp, declaration_->GetType(4));
    AddAttr(*line_, "Сам"_cp, number_);
    sum_ = &Attr("Sum");
    totalBase_ = &Attr("TotalBase");
    lines_ = AddAttr(*type_, "Lines", line_, MakePhysics(false, 1, false, false));
    owner_ = AddAttr(*line_, "Owner", type_, PhysOuter);
    base_ = AddAttr(*line_, "Base", number_);
    share_ = &Target("Share", 0);
    fine_ = &Target("Fine", 2);
    TAttr* attr = nullptr;
    while (line_->NextAttr(attr)) attr->OrderSockets();
    CalcAndInstall();
  }

  // A line's attribute that totals its share of the sum at the precision.
  TAttr& Target(std::string_view name, uint16_t precision) {
    TAttr& target = *AddAttr(*line_, name, number_);
    target.Exactness = precision;
    target.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, kTotalize));
    TSocket* in = AddSocket(target);
    in->Vector = svIn;
    in->Kind = skMain;
    in->InFuncKind = ifkCalculate;
    in->INParam = 1;
    TSocket* out = AddSocket(*sum_);
    out->Vector = svOut;
    out->Kind = skMain;
    out->SetOption(TSocket::SET, true);
    out->SetFunc(FuncManager().CreateFunc(fkOutgoing, kDistribution));
    TSocket* get = AddSocket(*owner_);
    get->Vector = svOut;
    get->Kind = skTrpGet;
    TSocket* set = AddSocket(*lines_);
    set->Vector = svOut;
    set->Kind = skTrpSet;
    in->GetA = owner_;
    in->GetS = get;
    get->GetA = sum_;
    get->GetS = out;
    get->SetA = &target;
    get->SetS = in;
    out->SetA = lines_;
    out->SetS = set;
    set->SetA = &target;
    set->SetS = in;
    set->GetA = sum_;
    set->GetS = out;
    // The parameters, whose changes go on as the sum's (the total base) or as an event of
    // the line's target (its base).
    out->GetCtxA = totalBase_;
    out->GetCtxS = Parameter(*totalBase_, *sum_, *out);
    in->GetCtxA = base_;
    in->GetCtxS = Parameter(*base_, target, *in);
    return target;
  }
  static TSocket* Parameter(TAttr& attr, TAttr& setA, TSocket& setS) {
    TSocket* socket = AddSocket(attr);
    socket->Vector = svOut;
    socket->Kind = skParam;
    socket->SetOption(TSocket::UNSET, true);
    socket->SetOption(TSocket::RESET, true);
    socket->SetA = &setA;
    socket->SetS = &setS;
    return socket;
  }

  struct TInvoice {
    uint32_t ido = 0;
    std::vector<uint32_t> lines;
  };
  // A committed W with its total base (absent: never set) and one line per base, listed
  // in that order.
  TInvoice MakeInvoice(std::optional<long double> totalBase, const TBases& bases) {
    TInvoice made;
    Committed([&] {
      std::unique_ptr<TStructValImpl> invoice = TStructValImpl::CreateNewObject(*type_, 0);
      made.ido = invoice->GetIdo();
      if (totalBase) Set(*invoice, *totalBase_, *totalBase);
      std::unique_ptr<TCustomVal> node = invoice->GetAttrVal(lines_->IDA, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      for (const std::optional<long double>& base : bases) {
        std::unique_ptr<TStructValImpl> line = TStructValImpl::CreateNewObject(*line_, 0);
        made.lines.push_back(line->GetIdo());
        std::unique_ptr<TAtomDataAddr> owner = TAtomDataAddr::CreateIdo(made.ido);
        Data().SetValue(*line, *owner_, nullptr, 0, 0, nullptr, owner.get(), 0);
        if (base) Set(*line, *base_, *base);
      }
      // A list without keys takes each new element first: the last line goes in first.
      for (auto line = made.lines.rbegin(); line != made.lines.rend(); ++line)
        list.Add(nullptr, TAtomDataAddr::CreateIdo(*line).get());
      invoice->WriteValue(lines_->IDA, 0, &list);
    });
    EXPECT_EQ(Listed(made.ido), made.lines) << "the walk's order";
    return made;
  }
  // The lines W lists, in the list's order.
  std::vector<uint32_t> Listed(uint32_t ido) {
    std::vector<uint32_t> lines;
    Read([&] {
      std::unique_ptr<TCustomVal> node = TStructValImpl::CreateByIdo(ido)->GetAttrVal(lines_->IDA, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      for (int32_t i = 0; i < list.Count(); ++i) {
        list.SetPosition(i);
        lines.push_back(dynamic_cast<const TAtomDataAddr&>(*list.GetValueAtom()).GetIdo());
      }
    });
    return lines;
  }
  void SetNumber(uint32_t ido, TAttr& attr, long double value) {
    Committed([&] { Set(*TStructValImpl::CreateByIdo(ido), attr, value); });
  }
  // The target of every line, as the store holds it.
  std::vector<long double> Shares(const TInvoice& invoice, const TAttr& target) {
    std::vector<long double> shares;
    for (uint32_t line : invoice.lines) shares.push_back(Stored(line, target));
    return shares;
  }
  static void ExpectShares(const std::vector<long double>& shares, const std::vector<long double>& expected) {
    ASSERT_EQ(shares.size(), expected.size());
    for (size_t i = 0; i < shares.size(); ++i)
      EXPECT_NEAR(static_cast<double>(shares[i]), static_cast<double>(expected[i]), 1e-12) << "line " << i;
  }

  TType* line_ = nullptr;
  TAttr* sum_ = nullptr;
  TAttr* totalBase_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* owner_ = nullptr;
  TAttr* base_ = nullptr;
  TAttr* share_ = nullptr;
  TAttr* fine_ = nullptr;
};

// The shares of the walk above reach the lines through the wave, each at its target's
// precision, and are what the store keeps after the commit.
TEST_F(NumDistributionEngineTest, TheSharesOfASumAreStoredInTheLines) {
  const struct {
    long double sum;
    std::optional<long double> total;
    TBases bases;
    std::vector<long double> shares;  // precision 0
    std::vector<long double> fine;    // precision 2
  } cases[] = {
      {100, 3, {1, 1, 1}, {33, 34, 33}, {33.33L, 33.34L, 33.33L}},
      {-10, 2, {1, 1}, {-5, -5}, {-5, -5}},
      {1, 3, {1, 1, 1}, {0, 1, 0}, {0.33L, 0.34L, 0.33L}},
      {10, 4, {1, 3}, {3, 7}, {2.5L, 7.5L}},
      {7, 2, {std::nullopt, 2}, {0, 7}, {0, 7}},
      {5, 0, {1}, {0}, {0}},
      {5, std::nullopt, {1}, {0}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.sum));
    const TInvoice invoice = MakeInvoice(c.total, c.bases);
    SetNumber(invoice.ido, *sum_, c.sum);
    ExpectShares(Shares(invoice, *share_), c.shares);
    ExpectShares(Shares(invoice, *fine_), c.fine);
  }
}

// A change of the sum or of the total base spreads the sum anew; a line recalculated in
// full reads its share through the same walk.
TEST_F(NumDistributionEngineTest, AChangedSumOrTotalBaseIsSpreadAnew) {
  const TInvoice invoice = MakeInvoice(3, {1, 1, 1});
  SetNumber(invoice.ido, *sum_, 100);
  SetNumber(invoice.ido, *sum_, 10);
  ExpectShares(Shares(invoice, *share_), {3, 4, 3});
  ExpectShares(Shares(invoice, *fine_), {3.33L, 3.34L, 3.33L});
  SetNumber(invoice.ido, *totalBase_, 4);
  ExpectShares(Shares(invoice, *share_), {3, 2, 3});
  ExpectShares(Shares(invoice, *fine_), {2.5L, 2.5L, 2.5L});
  Committed([&] {
    for (uint32_t line : invoice.lines)
      for (TAttr* target : {share_, fine_}) Data().Recalc(*TStructValImpl::CreateByIdo(line), *target, 0);
  });
  ExpectShares(Shares(invoice, *share_), {3, 2, 3});
  ExpectShares(Shares(invoice, *fine_), {2.5L, 2.5L, 2.5L});
}

}  // namespace
}  // namespace zn::test
