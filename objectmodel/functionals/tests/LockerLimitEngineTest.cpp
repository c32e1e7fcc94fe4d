// The data engine handing functionals their parameters over the real registry: a sum
// written back through a logic locker, which refuses the write while its lock is not
// true and leaves the source as it was; and a limit whose refusal carries the joined
// texts of its error-text sources, in the value check and in the condition check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/functionals/omLimitFuncs.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

constexpr int32_t kNumAdditive = 5;

using test::TransactErrorOf;

class LockerLimitEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    logic_ = declaration_->GetType(4);
    text_ = declaration_->GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
  }
  TAttr& Logic(std::string_view name) { return *test::AddAttr(*type_, name, logic_); }
  TAttr& Text(std::string_view name) { return *test::AddAttr(*type_, name, text_); }
  void SetLogic(TStructValImpl& object, TAttr& attr, bool value) {
    std::unique_ptr<TAtomValue> atom = TAtomLogic::CreateValue(value);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  void SetText(TStructValImpl& object, TAttr& attr, std::string_view value) {
    std::unique_ptr<TAtomValue> atom = TAtomString::CreateValue(value);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  std::string GetText(TStructValImpl& object, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    return ValAsString(value.get(), "");
  }

  // S sums A; its socket from A is a write-back one, and A hands its value on through
  // the logic locker whose source parameter is L, read at A's object.
  std::tuple<TAttr&, TAttr&, TAttr&> LockedSum() {
    TAttr& a = Attr("A");
    TAttr& lock = Logic("L");
    TAttr& s = Attr("S", kNumAdditive);
    auto [out, in] = Connect(a, s);
    in->SetOption(TSocket::REVERSE, true);
    out->SetFunc(test::RealRegistry().CreateFuncByName(fkOutgoing, "TOutFunc_EqualWithLogicLocker"));
    TSocket* route = test::AddSocket(lock);
    route->Vector = svIn;
    route->Kind = skMain;
    out->GetCtxA = &lock;
    out->GetCtxS = route;
    CalcAndInstall();
    return {a, lock, s};
  }

  TType* logic_ = nullptr;
  TType* text_ = nullptr;
};

TEST_F(LockerLimitEngineTest, AWriteBackThroughALockerIsRefusedWhileTheLockIsNotTrue) {
  auto [a, lock, s] = LockedSum();
  ASSERT_TRUE(s.HasReverse);

  TStructValImpl& object = Begin();
  SetLogic(object, lock, true);
  Set(object, a, 2);
  EXPECT_EQ(Get(object, s), 2);
  Set(object, s, 10);
  EXPECT_EQ(Get(object, a), 10) << "an open lock lets the write through";

  SetLogic(object, lock, false);
  std::optional<ETransactError> error = TransactErrorOf([&] { Set(object, s, 20); });
  ASSERT_TRUE(error.has_value()) << "the write passed a closed lock";
  EXPECT_EQ(Cp1251ToUtf8(error->BaseMessage()),
            "реверс не может отработать в данное значение, так как передача блокирована логическим "
            "значением");
  EXPECT_EQ(error->Code(), 1);
  EXPECT_EQ(error->Attr(), &a);
  ASSERT_NE(error->Object(), nullptr);
  EXPECT_TRUE(SameDataAddrPlace(error->Object(), &object.Addr()));
  EXPECT_EQ(Get(object, a), 10) << "the source is left as it was";
}

// A lock that was never written counts as not true: a given parameter without value.
TEST_F(LockerLimitEngineTest, ALockWithoutValueRefusesTheWriteBack) {
  auto [a, lock, s] = LockedSum();

  TStructValImpl& object = Begin();
  Set(object, a, 3);
  EXPECT_EQ(Get(object, s), 0) << "the closed lock hands nothing on";
  EXPECT_TRUE(TransactErrorOf([&] { Set(object, s, 7); }).has_value());
  EXPECT_EQ(Get(object, a), 3);
}

// Refuses negative values, and a condition while ConditionPasses is false.
class TTestLimit : public TStdLimitIncomingFunc {
  ZN_CLASS(TTestLimit, TStdLimitIncomingFunc)

 public:
  bool DoCheckValue(TInFrame&, TModifier& modifier) override {
    const auto* single = dynamic_cast<const TSingleModifier*>(&modifier);
    return single == nullptr || test::Num(single->GetNewValue()) >= 0;
  }
  bool DoCheckCondition(TWavePnt&, const TIncomingImpulse*, const TCustomVal*) override {
    return ConditionPasses;
  }
  static inline bool ConditionPasses = true;
};

class LimitEngineTest : public LockerLimitEngineTest {
 protected:
  void SetUp() override {
    LockerLimitEngineTest::SetUp();
    TTestLimit::ConditionPasses = true;
  }
  // A number limited by the test limit.
  TAttr& Limited(std::string_view name) {
    TAttr& attr = Attr(name);
    attr.SetLimitFunc(limitDecl_->CreateFunc());
    return attr;
  }
  // A source of the limit's error text.
  void FeedText(TAttr& source, TAttr& limited) {
    TSocket* in = Connect(source, limited).second;
    in->InFuncKind = ifkLimit;
    in->INParam = TStdLimitIncomingFunc::ErrorTextParam;
  }

  std::unique_ptr<TInFuncDeclImpl> limitDecl_ = CreateInDecl<TTestLimit>();
};

TEST_F(LimitEngineTest, ARefusalCarriesTheJoinedTextsOfTheErrorTextSources) {
  TAttr& first = Text("EA");
  TAttr& second = Text("EB");
  TAttr& x = Limited("X");
  TAttr& bare = Limited("Y");
  FeedText(first, x);
  FeedText(second, x);
  Install();

  TStructValImpl& object = Begin();
  SetText(object, first, "A");
  SetText(object, second, "B");
  Set(object, x, 5);
  Set(object, bare, 5);
  const struct {
    TAttr* attr;
    const char* message;
  } cases[] = {
      {&x, "Нарушение ограничения значения: AB"},
      {&bare, "Нарушение ограничения значения: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr->Name);
    std::optional<ETransactError> error = TransactErrorOf([&] { Set(object, *c.attr, -1); });
    ASSERT_TRUE(error.has_value()) << "a negative value passed the limit";
    EXPECT_EQ(Cp1251ToUtf8(error->BaseMessage()), c.message);
    EXPECT_EQ(error->Code(), 1);
    EXPECT_EQ(error->Attr(), c.attr);
    EXPECT_EQ(Get(object, *c.attr), 5);
  }

  // A changed error text is a condition check of the limit: its text reads the sources
  // at the point, the changed one with the value the change brings.
  TTestLimit::ConditionPasses = false;
  std::optional<ETransactError> error = TransactErrorOf([&] { SetText(object, first, "C"); });
  ASSERT_TRUE(error.has_value()) << "the refused condition passed";
  EXPECT_EQ(Cp1251ToUtf8(error->BaseMessage()), "Нарушение ограничения значения: CB");
  EXPECT_EQ(error->Attr(), &x);
  TTestLimit::ConditionPasses = true;
  EXPECT_EQ(GetText(object, first), "A") << "the refused change was not written";
}

}  // namespace
}  // namespace zn
