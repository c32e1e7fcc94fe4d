// The assignment functionals driven by the data engine with the library's registry: a
// copied value and its write-back, a source that leaves, the first value kept, the copy
// on event, the noise filter that posts one recalculation per action (also when the
// transaction is executed again), and the polling functional that never changes its
// attribute.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

using test::TTestAction;

class AssignEngineTest : public test::RegistryWaveTest {
 protected:
  // A number attribute calculated by the registry's class of that name.
  TAttr& Calc(std::string_view name, const char* className) {
    const int32_t number = FunctionalRegistry()->IndexOfClassName(fkIncoming, className);
    EXPECT_NE(number, 0) << className;
    return Attr(name, number);
  }
  // The main socket of parameter n of the target fed by the source, with the options of
  // the source's outgoing socket.
  TSocket* Feed(TAttr& source, TAttr& target, int32_t n,
                std::initializer_list<int32_t> options = {TSocket::SET}) {
    TSocket* in = Connect(source, target, skMain, options).second;
    in->INParam = n;
    return in;
  }
  bool Held(TStructValImpl& object, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    return atom != nullptr && !atom->IsNull();
  }
  void Clear(TStructValImpl& object, TAttr& attr) {
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, nullptr, 0);
  }
};

TEST_F(AssignEngineTest, TheSourceIsCopiedAndAWrittenValueGoesBackToIt) {
  TAttr& a = Attr("A");
  TAttr& e = Calc("E", "TInFunc_AnySimpleEqual");
  Feed(a, e, 1)->SetOption(TSocket::REVERSE, true);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  EXPECT_EQ(Get(object, e), 5);
  Set(object, a, 7);
  EXPECT_EQ(Get(object, e), 7);
  Set(object, e, 9);
  EXPECT_EQ(Get(object, a), 9) << "the source takes the written value";
  EXPECT_EQ(Get(object, e), 9);
  Clear(object, a);
  EXPECT_FALSE(Held(object, e));
}

// A source whose value leaves sends an unset impulse through a socket that asks for it.
TEST_F(AssignEngineTest, ASourceThatLeavesEmptiesTheAssignmentAndNotTheOneWithoutUnset) {
  TAttr& a = Attr("A");
  TAttr& emptied = Calc("E", "TInFunc_AnySimpleEqual");
  TAttr& kept = Calc("K", "TInFunc_AnySimpleEqualWithoutUnset");
  Connect(a, emptied, skParam, {TSocket::UNSET});
  Connect(a, kept, skParam, {TSocket::UNSET});
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  Data().Recalc(object, emptied, 0);
  Data().Recalc(object, kept, 0);
  EXPECT_EQ(Get(object, emptied), 5);
  EXPECT_EQ(Get(object, kept), 5);
  Clear(object, a);
  EXPECT_FALSE(Held(object, emptied));
  EXPECT_EQ(Get(object, kept), 5);
}

// An object outside the attribute's domain is not copied: no error, the attribute keeps
// what it held.
TEST_F(AssignEngineTest, AnObjectOutsideTheDomainIsNotCopied) {
  const uint8_t reference = MakePhysics(false, 0, true, false);
  TAttr& ref = *test::AddAttr(*type_, "R", type_, reference);
  TAttr& open = *test::AddAttr(*type_, "O", type_, reference);
  TAttr& narrowed = *test::AddAttr(*type_, "N", type_, reference);
  narrowed.VTL_TABOO.Add(type_);
  for (TAttr* target : {&open, &narrowed}) {
    target->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 3));
    Feed(ref, *target, 1);
  }
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TStructValImpl> p = TStructValImpl::CreateNewObject(*type_, 0);
  Data().SetValue(object, ref, nullptr, 0, 0, nullptr, &p->Addr(), 0);
  const auto ido = [&](const TAttr& attr) -> int64_t {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    return address != nullptr && !address->IsNull() ? static_cast<int64_t>(address->GetIdo()) : -1;
  };
  EXPECT_EQ(ido(open), p->GetIdo());
  EXPECT_EQ(ido(narrowed), -1);
  Data().Recalc(object, narrowed, 0);
  EXPECT_EQ(ido(narrowed), -1) << "refused as a parameter value too";
}

TEST_F(AssignEngineTest, SeveralSourcesGiveTheLastOneWithAValue) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& m = Calc("M", "TInFunc_AnyMultySimpleEqualWithClearing");
  Feed(a, m, 1);
  Feed(b, m, 1);
  Install();
  TStructValImpl& object = Begin();
  Set(object, b, 7);
  EXPECT_EQ(Get(object, m), 7) << "A has no value";
  Clear(object, b);
  EXPECT_FALSE(Held(object, m)) << "no source has a value";
  Set(object, a, 4);
  EXPECT_EQ(Get(object, m), 4);
}

TEST_F(AssignEngineTest, AtomBackKeepsItsFirstValueUntilItIsCleared) {
  TAttr& a = Attr("A");
  TAttr& back = Calc("B", "TInFunc_AtomBack");
  Feed(a, back, 1);
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  EXPECT_EQ(Get(object, back), 5);
  Set(object, a, 7);
  EXPECT_EQ(Get(object, back), 5);
  Clear(object, back);
  EXPECT_FALSE(Held(object, back));
  Set(object, a, 9);
  EXPECT_EQ(Get(object, back), 9);
}

TEST_F(AssignEngineTest, SignalEqualCopiesItsValueOnEachEvent) {
  TAttr& a = Attr("A");
  TAttr& event = Attr("Ev");
  TAttr& s = Calc("S", "TInFunc_SignalEqual");
  // Parameter 1 is read, not followed: its changes send no impulse.
  Feed(a, s, 1, {});
  Feed(event, s, 2);
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  EXPECT_FALSE(Held(object, s));
  Set(object, event, 1);
  EXPECT_EQ(Get(object, s), 5);
  Set(object, a, 6);
  EXPECT_EQ(Get(object, s), 5);
  Set(object, event, 2);
  EXPECT_EQ(Get(object, s), 6);
}

TEST_F(AssignEngineTest, SequenceNeverChangesItsAttribute) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& q = Calc("Q", "TInFunc_Sequence");
  Feed(a, q, 1);
  Feed(b, q, 2);
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  EXPECT_FALSE(Held(object, q));
  Set(object, q, 4);
  Set(object, b, 6);
  Data().Recalc(object, q, 0);
  EXPECT_EQ(Get(object, q), 4);
}

class BlinkLockerTest : public AssignEngineTest {
 protected:
  void SetUp() override {
    AssignEngineTest::SetUp();
    a_ = &Attr("A");
    f_ = &Calc("F", "TInFunc_BlinkLocker");
    Feed(*a_, *f_, 1);
    Install();
  }
  void TearDown() override {
    TTestAction::OnExecute = nullptr;
    AssignEngineTest::TearDown();
  }
  // One recorded action that sets A to 1, 2 and 3 on the current object; answers what F
  // held after each change, -1 for nothing.
  std::vector<long double> ThreeChangesInOneAction() {
    std::vector<long double> during;
    TTestAction::OnExecute = [&](TTestAction&) {
      TStructValImpl& object = *Context().GetCurrentObject();
      for (long double value : {1.0L, 2.0L, 3.0L}) {
        Set(object, *a_, value);
        during.push_back(Held(object, *f_) ? Get(object, *f_) : -1);
      }
    };
    TTestAction action("blink", 0, 0);
    EXPECT_TRUE(Context().ExecuteAction(action));
    TTestAction::OnExecute = nullptr;
    return during;
  }

  // The posted actions leave a copy of the current object behind.
  long double Filtered() { return Get(*Context().GetCurrentObject(), *f_); }

  TAttr* a_ = nullptr;
  TAttr* f_ = nullptr;
};

TEST_F(BlinkLockerTest, ChangesInOneActionReachTheAttributeOnceWithTheFinalValue) {
  Begin();
  EXPECT_EQ(ThreeChangesInOneAction(), (std::vector<long double>{-1, -1, -1}));
  EXPECT_EQ(Filtered(), 3);
  // The recalculations are posted, not recorded: the record holds the action alone.
  const TOMDataActionList& recorded = Context().CurrentBlock().RecordedList();
  for (int32_t i = 1; i <= recorded.Count(); ++i)
    EXPECT_EQ(dynamic_cast<const TActionRecalc2*>(recorded.Get(i)), nullptr) << i;
}

// Executed again, the transaction replays the changes of the source; the filter posts
// its recalculation again, so the attribute gets the same final value.
TEST_F(BlinkLockerTest, ReexecutionGivesTheSameFinalValue) {
  Engine().EnterReexecMode();
  Begin();
  EXPECT_EQ(ThreeChangesInOneAction(), (std::vector<long double>{-1, -1, -1}));
  EXPECT_EQ(Filtered(), 3);
  Engine().EndModify(false);
  Engine().LeaveReexecMode();
}

}  // namespace
}  // namespace zn
