// The propagation wave over the test model: changes reaching dependents, the change test,
// the traps and the wave's bound, calculation, reverse writes and parameter values.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/dataengine/omDebugEvent.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::Seen;

class PropagationTest : public test::WaveTest {};

TEST_F(PropagationTest, AChangeReachesEveryDependentOnce) {
  TAttr& a = Attr("A");
  TAttr& s1 = Attr("S1", 1);
  TAttr& s2 = Attr("S2", 1);
  TAttr& t = Attr("T", 1);
  Connect(a, s1);
  Connect(s1, s2);
  Connect(a, t);
  Install();
  TStructValImpl& object = Begin();
  EXPECT_TRUE(Set(object, a, 5));
  EXPECT_EQ(Get(object, a), 5);
  EXPECT_EQ(Get(object, s1), 5);
  EXPECT_EQ(Get(object, s2), 5);
  EXPECT_EQ(Get(object, t), 5);
  EXPECT_TRUE(Set(object, a, 7));
  EXPECT_EQ(Get(object, s2), 7);
  EXPECT_EQ(Get(object, t), 7);
  EXPECT_EQ(a.ModifyCount(), 2);
  EXPECT_EQ(a.ApplyCount(), 2);

  // Raw data through the path from the current object, as the set-value action gives it;
  // size 0 sets no data.
  std::unique_ptr<TAtomValue> eight = TAtomFloat::CreateValue(8);
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(a.IDA)}, {});
  bool changed = false;
  Data().SetAtomValue(*path, eight->GetData(), &changed, 0, eight->GetDataSize());
  EXPECT_TRUE(changed);
  EXPECT_EQ(Get(object, t), 8);
  Data().SetAtomValue(*path, nullptr, nullptr, 0, 0);
  EXPECT_EQ(object.GetState(a.IDA, 0), 2);
  EXPECT_EQ(Get(object, s2), 0);
  EXPECT_TRUE(Set(object, a, 7));

  // The same value again: nothing propagates and the flag stays false.
  Seen().clear();
  EXPECT_FALSE(Set(object, a, 7));
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(a.ModifyCount(), 6);
  EXPECT_EQ(a.ApplyCount(), 5);
  Engine().EndModify(true);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

TEST_F(PropagationTest, ASecondDifferentModifierIsRefusedAtTheFirstSocket) {
  // A feeds B and B feeds A back: A's sum of B differs from the value A was set to.
  TAttr& a = Attr("A", 1);
  TAttr& b = Attr("B", 1);
  Connect(a, b);
  Connect(b, a);
  // C feeds D and D feeds C back, whose functional keeps C's value: no second change.
  TAttr& c = Attr("C", 2);
  TAttr& d = Attr("D", 1);
  Connect(c, d);
  Connect(d, c);
  Install();
  TStructValImpl& object = Begin();
  const std::string error = ErrorOf([&] { Set(object, a, 5); });
  EXPECT_EQ(error.rfind("попытка записи второго модификатора... OLDM: "_cp, 0), 0u) << Cp1251ToUtf8(error);
  EXPECT_NE(error.find("new=5"), std::string::npos) << "the first modifier's text";
  EXPECT_NE(error.find("    / NEWM:TSingleModifier: old=5 new=10"), std::string::npos);
  // The failed wave wrote nothing.
  EXPECT_EQ(Get(object, a), 0);
  EXPECT_EQ(Get(object, b), 0);
  EXPECT_EQ(object.GetState(a.IDA, 0), 0);

  EXPECT_TRUE(Set(object, c, 5));
  EXPECT_EQ(Get(object, d), 5);
  EXPECT_EQ(Get(object, c), 5);
}

TEST_F(PropagationTest, TheLoopTrapCountsOpenPointsNotChains) {
  std::vector<TAttr*> attrs;
  for (int32_t i = 0; i < 201; ++i) attrs.push_back(&Attr("P" + std::to_string(i)));
  Install();
  TStructValImpl& object = Begin();
  std::vector<std::unique_ptr<TModifyCustom>> open;
  for (int32_t i = 0; i < 200; ++i) open.push_back(Data().BeginModify(object, *attrs[i], false, 0));
  std::string error;
  try {
    Data().BeginModify(object, *attrs[200], false, 0);
  } catch (const ETransactError& e) {
    error = e.BaseMessage();
  }
  EXPECT_EQ(error, "ловушка зацикливания прерывает отработку N = 201"_cp);
  EXPECT_TRUE(Logged("omSessionContext", "предупреждение: глубина стека = 50"));
  EXPECT_TRUE(Logged("omSessionContext", "предупреждение: глубина стека = 200"));
  while (!open.empty()) {
    Data().EndModify(open.back(), false, nullptr, nullptr, false);
    open.pop_back();
  }
  EXPECT_EQ(Context().CurrentBlock().ModifyWaveCount(), 0);
}

// A chain of n sums over the source: n + 1 nested points in one wave.
class WaveDepthTest : public PropagationTest {
 protected:
  std::vector<TAttr*> Chain(int32_t n) {
    std::vector<TAttr*> chain{&Attr("A")};
    for (int32_t i = 1; i <= n; ++i) {
      chain.push_back(&Attr("S" + std::to_string(i), 1));
      Connect(*chain[i - 1], *chain[i]);
    }
    Install();
    return chain;
  }
};

TEST_F(WaveDepthTest, ALongChainNeverReachesTheLoopTrap) {
  std::vector<TAttr*> chain = Chain(500);
  TStructValImpl& object = Begin();
  EXPECT_TRUE(Set(object, *chain[0], 3));
  EXPECT_EQ(Get(object, *chain[500]), 3);
}

TEST_F(WaveDepthTest, AWaveAtTheLimitCompletesAndOneBeyondRaisesAndWritesNothing) {
  std::vector<TAttr*> chain = Chain(60);
  Data().MutableParams().MaxWaveDepth = 61;
  TStructValImpl& object = Begin();
  EXPECT_TRUE(Set(object, *chain[0], 3));
  EXPECT_EQ(Get(object, *chain[60]), 3);

  Data().MutableParams().MaxWaveDepth = 60;
  std::string error;
  try {
    Set(object, *chain[0], 4);
  } catch (const ETransactError& e) {
    error = e.BaseMessage();
    EXPECT_EQ(e.Code(), 0);
    EXPECT_EQ(e.Attr(), chain[60]);
  }
  EXPECT_EQ(error, "превышена глубина волны изменений: 61 > 60"_cp);
  for (TAttr* attr : chain) EXPECT_EQ(Get(object, *attr), 3) << attr->Name;
  EXPECT_EQ(Context().CurrentBlock().ModifyWaveCount(), 0);
}

TEST_F(WaveDepthTest, ACycleThatKeepsChangingIsStoppedByTheBound) {
  // Dynamic attributes are never under modification, so nothing but the bound stops a
  // cycle of them whose functionals keep producing new values.
  TAttr& source = Attr("S");
  TAttr& a = Attr("A", 3);
  TAttr& b = Attr("B", 3);
  a.Store = sf_dynamic;
  b.Store = sf_dynamic;
  Connect(source, a);
  Connect(a, b);
  Connect(b, a);
  Install();
  Data().MutableParams().MaxWaveDepth = 100;
  TStructValImpl& object = Begin();
  std::string error;
  try {
    Set(object, source, 1);
  } catch (const ETransactError& e) {
    error = e.BaseMessage();
  }
  EXPECT_EQ(error, "превышена глубина волны изменений: 101 > 100"_cp);
  EXPECT_EQ(Get(object, source), 0);
  EXPECT_EQ(object.GetState(source.IDA, 0), 0);
  EXPECT_EQ(Context().CurrentBlock().ModifyWaveCount(), 0);
}

// The stack that one level of a wave takes, measured in this build: the debug handler
// sees each point open one level deeper than the one before.
struct TStackProbe {
  std::uintptr_t High = 0;
  std::uintptr_t Low = UINTPTR_MAX;
  int32_t Opened = 0;
};

void ProbeStack(void* receiver, const TDEDebugEvent& event) {
  if (event.kind != 4 || event.begin != 1) return;
  auto& probe = *static_cast<TStackProbe*>(receiver);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  probe.High = std::max(probe.High, here);
  probe.Low = std::min(probe.Low, here);
  ++probe.Opened;
}

// Runs the work on a new thread with a stack of the given size and waits for it.
void RunOnStack(std::size_t stackSize, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The default bound fits the stack of a thread that runs transactions (the system's
// default of 8 MB). The need is counted from the frames a level takes in this build, so
// that a build whose frames are larger (a sanitizer's) runs the wave on a stack that holds
// it instead of overflowing, and only a product build is held to the 8 MB.
TEST_F(WaveDepthTest, TheDefaultBoundFitsAThreadsStack) {
  const int32_t depth = TDataEngineParams::kDefaultMaxWaveDepth;
  std::vector<TAttr*> chain = Chain(depth - 1);

  // The whole wave measured once on a stack far larger than any build needs.
  TStackProbe probe;
  std::string measured;
  RunOnStack(512u << 20, [&] {
    TStructValImpl& object = Begin();
    Data().SetDebugHandler(&ProbeStack, &probe);
    try {
      Set(object, *chain[0], 1);
      measured = "done";
    } catch (const std::exception& e) {
      measured = e.what();
    }
    Data().SetDebugHandler(nullptr, nullptr);
    Engine().EndModify(false);
  });
  ASSERT_EQ(measured, "done");
  ASSERT_EQ(probe.Opened, depth);
  ASSERT_GT(probe.High, probe.Low);
  const std::size_t perLevel = (probe.High - probe.Low) / static_cast<std::size_t>(depth - 1);
  // Besides the levels: the transaction's own frames below the wave and the way out of
  // an error raised at the bottom.
  const std::size_t need = perLevel * static_cast<std::size_t>(depth) + (1u << 20);
  constexpr std::size_t kThreadStack = 8u << 20;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LE(need, kThreadStack) << perLevel << " bytes a level";
#endif

  std::string outcome;
  RunOnStack(std::max(kThreadStack, 2 * need), [&] {
    try {
      TStructValImpl& object = Begin();
      Set(object, *chain[0], 2);
      outcome = Get(object, *chain.back()) == 2 ? "done" : "wrong";
      Engine().EndModify(true);
    } catch (const std::exception& e) {
      outcome = e.what();
      if (CurrentSessionContext() != nullptr) Engine().EndModify(false);
    }
  });
  EXPECT_EQ(outcome, "done");
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

TEST_F(PropagationTest, SocketFiltersKeepChangesFromWhereTheyDoNotBelong) {
  TAttr& a = Attr("A");
  TAttr& second = Attr("E2", 1);
  TAttr& package = Attr("P0", 1);
  TAttr& plain = Attr("S", 1);
  Connect(a, second).first->Element = 2;  // the socket listens to element 2 only
  TSocket* pkg = Connect(a, package).first;
  pkg->isPkgStart = true;  // wave kind 0 over no elements
  pkg->PackagePower = 0;
  Connect(a, plain);
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 4);
  EXPECT_TRUE(PhasesOf(second).empty());
  EXPECT_TRUE(PhasesOf(package).empty());
  EXPECT_EQ(PhasesOf(plain), std::vector<uint8_t>{wpSet});

  // A change of the value state reaches neither main nor parameter sockets.
  Seen().clear();
  Data().SetValueState(object, a.IDA, dsHidden, 0);
  EXPECT_TRUE(object.GetValueStateFlag(a.IDA, 0));
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(Get(object, a), 4) << "a hidden value is kept";
}

TEST_F(PropagationTest, ListChangesReachParameterSocketsInTheirPasses) {
  TAttr& list = RefList("L");
  list.isPrimary = true;
  TAttr& unset = Attr("U", 2);
  TAttr& reset = Attr("R", 2);
  TAttr& main = Attr("M", 2);
  Connect(list, unset, skParam, {TSocket::UNSET});
  Connect(list, reset, skParam, {TSocket::RESET});
  Connect(list, main, skMain, {TSocket::SET});
  Install();
  test::TWaveRecord::Watched = &list;
  TStructValImpl& object = Begin();
  auto passes = [&](const TAttr& target) {
    std::vector<long double> seen;
    for (const test::TSeen& s : Seen())
      if (s.Ida == target.IDA) seen.push_back(s.Result);
    return seen;
  };
  std::unique_ptr<TAtomDataAddr> item = CloneAsDataAddr(&object.Addr());
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  Data().ListInsert(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 0);
  EXPECT_EQ(passes(unset), std::vector<long double>{wpUnsetNil});
  EXPECT_EQ(passes(reset), std::vector<long double>{wpReset});
  EXPECT_EQ(passes(main), std::vector<long double>{wpSet});
  Seen().clear();
  Data().ListDelete(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 0);
  EXPECT_EQ(passes(unset), std::vector<long double>{wpUnset});
  EXPECT_EQ(passes(reset), std::vector<long double>{wpResetNil});
  EXPECT_EQ(passes(main), std::vector<long double>{wpSet});
}

// Every pass visits all the sockets that take it, in the sockets' order, before the next
// pass starts; the nil passes run for a primary attribute.
TEST_F(PropagationTest, EachPassVisitsEverySocketBeforeTheNextPassBegins) {
  TAttr& a = Attr("A");
  a.isPrimary = true;
  TAttr& both = Attr("UR", 2);
  TAttr& main = Attr("M", 2);
  TAttr& reset = Attr("R", 2);
  Connect(a, both, skParam, {TSocket::UNSET, TSocket::RESET});
  Connect(a, main, skMain, {TSocket::SET});
  Connect(a, reset, skParam, {TSocket::RESET});
  Install();
  test::TWaveRecord::Watched = &a;
  TStructValImpl& object = Begin();
  Set(object, a, 1);
  Seen().clear();
  Set(object, a, 5);
  std::vector<std::pair<int32_t, long double>> visits;
  for (const test::TSeen& s : Seen()) visits.emplace_back(s.Ida, s.Result);
  const std::vector<std::pair<int32_t, long double>> expected = {
      {both.IDA, wpUnset},    {both.IDA, wpResetNil}, {reset.IDA, wpResetNil}, {main.IDA, wpSet},
      {both.IDA, wpUnsetNil}, {both.IDA, wpReset},    {reset.IDA, wpReset}};
  EXPECT_EQ(visits, expected);
}

TEST_F(PropagationTest, ARecalculatedResultFirstEmptiesThenSets) {
  TAttr& a = Attr("A");
  TAttr& s = Attr("S", 1);
  TAttr& t = Attr("T", 1);
  Connect(a, s);
  Connect(s, t);
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 5);
  // A changes behind the wave's back; S is stale until it is recalculated.
  std::unique_ptr<TCustomVal> nine = test::NumberNode(number_, 9);
  object.WriteValue(a.IDA, 0, nine.get());
  EXPECT_EQ(Get(object, s), 5);

  // Calculated now: the value comes back, nothing is stored or propagated.
  Seen().clear();
  std::unique_ptr<TCustomVal> now = Data().CalcValueNow(object, s, 0);
  EXPECT_EQ(test::Num(now.get()), 9);
  EXPECT_EQ(Get(object, s), 5);
  EXPECT_EQ(object.GetState(s.IDA, 0), 1);
  EXPECT_TRUE(PhasesOf(t).empty());
  EXPECT_EQ(Get(object, t), 5);

  Seen().clear();
  EXPECT_TRUE(Data().Recalc(object, s, 0));
  EXPECT_EQ(Get(object, s), 9);
  // T lost the old 5 and then gained the new 9.
  std::vector<long double> results;
  for (const test::TSeen& seen : Seen())
    if (seen.Ida == t.IDA) results.push_back(seen.Result);
  EXPECT_EQ(results, (std::vector<long double>{0, 9}));
  EXPECT_EQ(Get(object, t), 9);
}

TEST_F(PropagationTest, WritingACalculatedAttributeWritesItsShareBackIntoTheSource) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& s = Attr("S", 1);
  Connect(a, s).second->SetOption(TSocket::REVERSE, true);
  Connect(b, s);
  s.HasReverse = true;
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 1);
  Set(object, b, 3);
  EXPECT_EQ(Get(object, s), 4);
  Seen().clear();
  EXPECT_TRUE(Set(object, s, 10));
  EXPECT_EQ(Get(object, a), 7) << "the share of A: 10 less B's 3";
  EXPECT_EQ(Get(object, s), 10);
  EXPECT_TRUE(PhasesOf(s).empty()) << "S is not recalculated from the source it wrote";
}

TEST_F(PropagationTest, ReverseAndReinitialisationRefusals) {
  TAttr& a = Attr("A");
  TAttr& s = Attr("S", 1);
  TSocket* in = Connect(a, s).second;
  in->SetOption(TSocket::REVERSE, true);
  in->isPkgStart = true;  // wave kind 0
  s.HasReverse = true;
  Install();
  TStructValImpl& object = Begin();
  EXPECT_EQ(ErrorOf([&] { Set(object, s, 2); }), "недопустимая ветка"_cp);
  EXPECT_EQ(Get(object, s), 0);

  Set(object, a, 1);
  std::unique_ptr<TModifyCustom> point = Data().BeginModify(object, a, false, 0);
  point->AttachModifier();
  std::string error;
  try {
    Data().BlinkElement(object, a, 0);
  } catch (const ETransactError& e) {
    error = e.BaseMessage();
  }
  EXPECT_EQ(error, "Реинициализация над модификатором"_cp);
  Data().EndModify(point, false, nullptr, nullptr, false);
  EXPECT_EQ(Get(object, a), 1) << "the point closed without applying put the value back";
  EXPECT_TRUE(Data().BlinkElement(object, a, 0));
  EXPECT_EQ(Get(object, a), 1);
}

TEST_F(PropagationTest, ListErasureTotalAndUpdateUseTheDefaultListFunctional) {
  TAttr& list = RefList("L");
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  std::unique_ptr<TAtomDataAddr> item = CloneAsDataAddr(&object.Addr());
  Data().ListInsert(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 3);
  EXPECT_EQ(test::ReverseCalls(1), 1) << "insert takes the functional asked for";
  Data().ListUpdate(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 3);
  Data().ListTotalize(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 3);
  Data().ListErase(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 3);
  EXPECT_EQ(test::ReverseCalls(1), 1);
  EXPECT_EQ(test::ReverseCalls(0), 3);
}

TEST_F(PropagationTest, ParameterValuesComeSocketBySocket) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& r = Attr("R", 2);
  Connect(a, r);
  Connect(b, r);
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 1);
  Set(object, b, 2);
  test::RecordedValues().clear();
  Data().Recalc(object, r, 0);
  // The first socket's values, then the second's.
  EXPECT_EQ(test::RecordedValues(), (std::vector<long double>{1, 2}));

  // A direct impulse through the first socket: its new value once, in place of the
  // socket's own item of the same object; the second socket's values follow.
  test::RecordedValues().clear();
  Set(object, a, 5);
  EXPECT_EQ(test::RecordedValues(), (std::vector<long double>{5, 2}));

  // The lookups of the socket feeding a parameter and of the chain's far end.
  int32_t element = -1;
  EXPECT_EQ(Data().FindParamSourceAttr(1, ifkCalculate, 0, r, element), &a);
  EXPECT_EQ(element, 0);
  EXPECT_EQ(Data().FindParamSourceAttr(2, ifkCalculate, 0, r, element), nullptr);
}

// Impulses of the unset and reset passes through a parameter socket: in the unset pass the
// impulse gives nothing of its own, in the reset pass its value comes once, first.
TEST_F(PropagationTest, UnsetAndResetImpulsesGiveTheirValuesOnlyInTheResetPass) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& r = Attr("R", 2);
  Connect(a, r, skParam, {TSocket::UNSET, TSocket::RESET});
  Connect(b, r);
  Install();
  TStructValImpl& object = Begin();
  Set(object, b, 2);
  Set(object, a, 1);
  Seen().clear();
  test::RecordedValues().clear();
  test::RecordedPhases().clear();
  Set(object, a, 5);
  EXPECT_EQ(PhasesOf(r), (std::vector<uint8_t>{wpUnset, wpReset}));
  EXPECT_EQ(test::RecordedPhases(), (std::vector<uint8_t>{wpUnset, wpReset, wpReset}));
  EXPECT_EQ(test::RecordedValues(), (std::vector<long double>{2, 5, 2}));
}

// A socket reading a hierarchy entry is an actual source only while the entry is filled
// and, with a layer asked for, holds a reference of that layer.
TEST_F(PropagationTest, AHierarchySourceIsActiveOnlyWhenItsEntryFits) {
  TAttr& list = RefList("L");
  TAttr& number = Attr("N");
  TAttr& r = Attr("R", 2);
  auto [out, in] = Connect(list, r);
  auto [numberOut, numberIn] = Connect(number, r);
  Install();
  in->isObjHierWorking = true;
  numberIn->isObjHierWorking = true;
  numberIn->Element = 7;  // not read for element 0
  TStructValImpl& object = Begin();
  EXPECT_TRUE(Data().HasActiveSource(nullptr, r, ifkCalculate, 0)) << "no object: no test";
  EXPECT_FALSE(Data().HasActiveSource(&object, r, ifkCalculate, 0)) << "the entry is empty";

  std::unique_ptr<TAtomDataAddr> item = CloneAsDataAddr(&object.Addr());
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  Data().ListInsert(*path, nullptr, 0, item->GetData(), item->GetDataSize(), 0);
  EXPECT_TRUE(Data().HasActiveSource(&object, r, ifkCalculate, 0));
  out->RelNum = item->GetLayer() + 1;
  EXPECT_FALSE(Data().HasActiveSource(&object, r, ifkCalculate, 0)) << "no item of the layer";
  out->RelNum = item->GetLayer();
  EXPECT_TRUE(Data().HasActiveSource(&object, r, ifkCalculate, 0));

  // A single value where a list is expected is no source, and says so.
  in->isObjHierWorking = false;
  in->Element = 9;
  numberIn->Element = 0;
  Set(object, number, 3);
  numberOut->RelNum = 1;
  EXPECT_FALSE(Data().HasActiveSource(&object, r, ifkCalculate, 0));
  EXPECT_TRUE(Logged("omDataEngine",
                     "WARNING: TDataEngine.Source_isActual._ObjHierWorking_Do_Elem.ожидался список"));
}

// A package-start socket read for element 0 gives the source's elements 1 to its
// PackagePower, in order.
TEST_F(PropagationTest, APackageStartSocketReadsItsElementsInOrder) {
  TAttr& a = *test::AddAttr(*type_, "A", number_, PhysArray);
  a.ElementCount = 4;
  TAttr& r = Attr("R", 2);
  auto [out, in] = Connect(a, r);
  out->SetOption(TSocket::PackageAccess, true);  // the chain reads the element it is given
  in->isPkgStart = true;
  in->PackagePower = 3;
  Install();
  TStructValImpl& object = Begin();
  for (int32_t e = 1; e <= 4; ++e) {
    std::unique_ptr<TCustomVal> value = test::NumberNode(number_, 10 * e);
    object.WriteValue(a.IDA, e, value.get());
  }
  test::RecordedValues().clear();
  Data().Recalc(object, r, 0);
  EXPECT_EQ(test::RecordedValues(), (std::vector<long double>{10, 20, 30}));
}

// The source of an embedded object's attribute read through references on the way up is
// actual only while every reference there is set and fits the layer and the type its
// transport asks for. Here the embedded "E" reads "Src" (a mount reference to a "W"),
// through a transport to that W's "Next" (a reference whose inverse is not outer) and a
// transport to the next W's "V".
TEST_F(PropagationTest, AnEmbeddedObjectsSourceIsActualOnlyAlongSetReferences) {
  TType* embeddedType = test::AddType(*declaration_, "E", tkClass, {31});
  test::AddAttr(*embeddedType, "Тип"_cp, number_);
  test::AddAttr(*embeddedType, "Удален"_cp, declaration_->GetType(4));
  test::AddAttr(*embeddedType, "Сам"_cp, number_);
  TAttr& src = *test::AddAttr(*embeddedType, "Src", type_, PhysOuter);
  src.SetOption(TAttr::isMount, true);
  TAttr& r = *test::AddAttr(*embeddedType, "R", number_);
  r.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 1));
  TAttr& v = Attr("V");
  TAttr& next = *test::AddAttr(*type_, "Next", type_, PhysOuter);
  TAttr& kids = RefList("Kids");
  TAttr& outerRef = *test::AddAttr(*type_, "Far", type_, PhysOuter);
  next.OppositeAttr = &kids;
  TAttr& part = *test::AddAttr(*type_, "P", embeddedType);
  auto transport = [](TAttr& owner, TAttr& reads, TSocket* next) {
    TSocket* socket = test::AddSocket(owner);
    socket->Vector = svOut;
    socket->Kind = skTrpGet;
    socket->GetA = &reads;
    socket->GetS = next;
    return socket;
  };
  TSocket* toV = transport(next, v, nullptr);
  TSocket* toNext = transport(src, next, toV);
  TSocket* in = test::AddSocket(r);
  in->Vector = svIn;
  in->Kind = skMain;
  in->InFuncKind = ifkCalculate;
  in->INParam = 1;
  in->GetA = &src;
  in->GetS = toNext;
  Install();

  TStructValImpl& owner = Begin();
  std::unique_ptr<TStructValImpl> made =
      TStructValImpl::CreateEmpty(TAtomDataAddr::CreateIdo(0), embeddedType);
  made->WriteValue(1, 0, test::NumberNode(number_, embeddedType->IDT).get());
  owner.WriteValue(part.IDA, 0, made.get());
  std::unique_ptr<TStructValImpl> embedded = owner.CreateStepInto(part.IDA, 0);
  ASSERT_TRUE(embedded->HasSteps());
  std::unique_ptr<TStructValImpl> first = TStructValImpl::CreateNewObject(*type_, 0);
  std::unique_ptr<TStructValImpl> second = TStructValImpl::CreateNewObject(*type_, 0);
  auto refer = [this](TStructValImpl& from, const TAttr& attr, const TStructValImpl& to,
                      int32_t layer) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(to.GetIdo());
    address->SetLayer(layer);
    from.WriteValue(attr.IDA, 0, TAtomValImpl::Create(std::move(address), type_).get());
  };
  auto actual = [&] { return Data().Source_isActual(*embedded, *in, 0); };

  std::unique_ptr<TStructValImpl> topLevel = TStructValImpl::CreateNewObject(*embeddedType, 0);
  EXPECT_TRUE(Data().Source_isActual(*topLevel, *in, 0)) << "a top-level object";
  EXPECT_FALSE(actual()) << "the mount reference is empty";
  in->Kind = skConstant;
  EXPECT_TRUE(actual()) << "a constant socket";
  in->Kind = skMain;

  refer(*embedded, src, *first, 0);
  EXPECT_FALSE(actual()) << "the reference of the second step is empty";
  refer(*first, next, *second, 0);
  EXPECT_TRUE(actual());

  // The layer and the type the transport of the first step asks for.
  toNext->RelNum = 2;
  EXPECT_FALSE(actual());
  refer(*embedded, src, *first, 2);
  EXPECT_TRUE(actual());
  toNext->Mst = embeddedType;
  EXPECT_FALSE(actual()) << "a W does not inherit E";
  toNext->Mst = type_;
  EXPECT_TRUE(actual());

  // A reference whose inverse is outer is no step up: the walk ends before it.
  next.OppositeAttr = &outerRef;
  std::unique_ptr<TStructValImpl> third = TStructValImpl::CreateNewObject(*type_, 0);
  refer(*embedded, src, *third, 2);
  EXPECT_TRUE(actual()) << "the empty Next of the third W is not read";
  next.OppositeAttr = &kids;
  EXPECT_FALSE(actual());
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// The user type's password attribute never shows its values in a log line.
TEST_F(PropagationTest, PasswordValuesAreMaskedInEveryLogLine) {
  TAttr& password = Attr("Password");
  password.GUID = "{169C5EE2-E754-4627-BFAA-C38835546F40}";
  TAttr& s = Attr("S", 1);
  Connect(password, s);
  Install();
  Data().MutableParams().LogDataModify = true;
  Data().MutableParams().LogModifyBegin = true;
  TStructValImpl& object = Begin();
  Set(object, password, 4242);
  Set(object, password, 4343);
  test::TWaveSum::Fail = true;
  EXPECT_EQ(ErrorOf([&] { Set(object, password, 4444); }), "сбой функционала"_cp);

  // The lines about the password attribute, and the block of its failed point.
  const std::vector<std::string> lines = LogLines("omDataEngine");
  int32_t masked = 0;
  bool block = false;
  for (const std::string& line : lines) {
    if (line == "Except_OnModifyEnd" + std::string(47, '.')) block = true;
    if (line.find("Password") == std::string::npos) continue;
    for (const char* secret : {"4242", "4343", "4444"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    if (line.find("***") != std::string::npos) ++masked;
  }
  EXPECT_TRUE(block);
  EXPECT_EQ(masked, 3) << "the modification lines of the three changes";
  EXPECT_TRUE(Logged("omDataEngine", "attr=Password Elem=0"));
  EXPECT_TRUE(Logged("omDataEngine", "Текущий модификатор / TSingleModifier: old=*** new=*** phase=wpSet"));
  // Other attributes keep their values in their lines.
  EXPECT_TRUE(Logged("omDataEngine", ".1 : W.()S: 4343 <- 4242"));
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// Transport sockets carry a reference's objects to their dependents: a get transport from
// a list of references (or a single one) to a calculation of the owner, whose functional
// notes the pass of the list's wave.
class TransportTest : public PropagationTest {
 protected:
  std::unique_ptr<TStructValImpl> Another() {
    return TStructValImpl::CreateNewObject(*type_, 0);
  }
  std::vector<long double> PassesOf(const TAttr& target) {
    std::vector<long double> passes;
    for (const test::TSeen& seen : Seen())
      if (seen.Ida == target.IDA &&
          std::find(passes.begin(), passes.end(), seen.Result) == passes.end())
        passes.push_back(seen.Result);
    return passes;
  }
};

TEST_F(TransportTest, ListChangesReachTransportTargetsInTheirPasses) {
  TAttr& list = RefList("L");
  list.isPrimary = true;
  TAttr& target = Attr("T", 2);
  Connect(list, target, skTrpGet, {TSocket::UNSET, TSocket::RESET});
  Install();
  test::TWaveRecord::Watched = &list;
  TStructValImpl& object = Begin();
  std::unique_ptr<TStructValImpl> p = Another();
  std::unique_ptr<TStructValImpl> q = Another();
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  auto insert = [&](const TStructValImpl& item) {
    Data().ListInsert(*path, nullptr, 0, item.Addr().GetData(), item.Addr().GetDataSize(), 0);
  };
  insert(*p);
  Seen().clear();
  insert(*q);
  EXPECT_EQ(PassesOf(target), (std::vector<long double>{wpUnsetNil, wpReset}));
  Seen().clear();
  Data().ListDelete(*path, nullptr, 0, q->Addr().GetData(), q->Addr().GetDataSize(), 0);
  EXPECT_EQ(PassesOf(target), (std::vector<long double>{wpUnset, wpResetNil}));
  // The list itself holds P alone again, and is no longer under modification.
  std::unique_ptr<TCustomVal> value = object.GetAttrVal(list.IDA, 0);
  auto* items = dynamic_cast<TListVal*>(value.get());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Count(), 1);
  EXPECT_EQ(object.GetState(list.IDA, 0), 1);
}

TEST_F(TransportTest, AHiddenSingleValueIsNotTransported) {
  TAttr& ref = *test::AddAttr(*type_, "R", type_, MakePhysics(false, 0, true, false));
  TAttr& target = Attr("T", 2);
  Connect(ref, target, skTrpGet, {TSocket::UNSET, TSocket::RESET});
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TStructValImpl> p = Another();
  std::unique_ptr<TStructValImpl> q = Another();
  Data().SetValue(object, ref, nullptr, 0, 0, nullptr, &p->Addr(), 0);
  EXPECT_FALSE(PassesOf(target).empty()) << "a visible reference is carried";
  Data().SetValueState(object, ref.IDA, dsHidden, 0);
  Seen().clear();
  Data().SetValue(object, ref, nullptr, 0, 0, nullptr, &q->Addr(), 0);
  EXPECT_TRUE(PassesOf(target).empty());
}

// A point that attached its modifier and then closed without applying puts back what the
// element held before: its value, its fill and its hidden flag, for every kind of
// element state.
TEST_F(PropagationTest, APointClosedWithoutApplyingLeavesTheElementAsItFoundIt) {
  TAttr& a = Attr("A");
  Install();
  Begin();
  struct TCase {
    const char* Name;
    bool HasValue;
    long double Value;
    bool Hidden;
  };
  const TCase cases[] = {
      {"a value", true, 5, false},
      {"a zero", true, 0, false},
      {"no value", false, 0, false},
      {"a hidden value", true, 7, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*type_, 0);
    if (c.HasValue) Set(*object, a, c.Value);
    if (c.Hidden) Data().SetValueState(*object, a.IDA, dsHidden, 0);
    const uint8_t fill = object->GetState(a.IDA, 0);
    const bool hidden = object->GetValueStateFlag(a.IDA, 0);
    std::unique_ptr<TCustomVal> before = object->GetAttrVal(a.IDA, 0);

    std::unique_ptr<TModifyCustom> point = Data().BeginModify(*object, a, false, 0);
    auto* single = ModifierAs<TSingleModifier>(&point->GetModifier());
    ASSERT_NE(single, nullptr);
    single->SetNewValue(TAtomValImpl::Create(TAtomFloat::CreateValue(9), number_));
    point->AttachModifier();
    EXPECT_EQ(object->GetState(a.IDA, 0), 3) << "under modification";
    Data().EndModify(point, false, nullptr, nullptr, false);

    EXPECT_EQ(object->GetState(a.IDA, 0), fill);
    EXPECT_EQ(object->GetValueStateFlag(a.IDA, 0), hidden);
    std::unique_ptr<TCustomVal> after = object->GetAttrVal(a.IDA, 0);
    EXPECT_EQ(after == nullptr, before == nullptr);
    if (before != nullptr && after != nullptr) {
      EXPECT_EQ(test::Num(after.get()), test::Num(before.get()));
    }
    if (c.HasValue && !c.Hidden) {
      EXPECT_EQ(test::Num(after.get()), c.Value);
    }
  }
}

// The targets of one source's plain sets, one after another, each see the source's own old
// and new values, also after a target's own wave set its dependents with other values
// in between (the records of plain sets are reused from target to target). With a growth
// of 1 per calculation, S1 changes by 3 where A changes by 2, and so do the values S2
// sees; T and U, visited after that wave, see A's change of 2.
TEST_F(PropagationTest, EachTargetOfAPlainSetSeesItsSourcesValuesAfterANestedWave) {
  TAttr& a = Attr("A");
  TAttr& s1 = Attr("S1", 1);
  TAttr& s2 = Attr("S2", 1);
  TAttr& t = Attr("T", 1);
  TAttr& u = Attr("U", 1);
  Connect(a, s1);
  Connect(s1, s2);
  Connect(a, t);
  Connect(a, u);
  Install();
  TStructValImpl& object = Begin();
  test::TWaveSum::Growth = 1;
  Set(object, a, 5);
  const long double before[] = {Get(object, s1), Get(object, s2), Get(object, t), Get(object, u)};
  for (int32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const long double start[] = {Get(object, s1), Get(object, s2), Get(object, t), Get(object, u)};
    EXPECT_TRUE(Set(object, a, 5 + 2 * round));
    EXPECT_EQ(Get(object, s1), start[0] + 3);
    EXPECT_EQ(Get(object, s2), start[1] + 4) << "S1's change of 3 and the growth";
    EXPECT_EQ(Get(object, t), start[2] + 3) << "A's change of 2 and the growth";
    EXPECT_EQ(Get(object, u), start[3] + 3);
  }
  EXPECT_EQ(Get(object, t), before[2] + 9);
  Engine().EndModify(true);
}

}  // namespace
}  // namespace zn


namespace zn {
namespace {

// The passes visit their sockets in the sockets' order whatever the number of outgoing
// sockets: a few are gathered on the stack, more in a vector, and the order and the passes
// must be the same either way. The sockets cycle through the three kinds of the test
// above; the expected visits follow the rule: the unset pass, the reset-nil pass, the set
// pass, the unset-nil pass, the reset pass, each over its sockets in their order.
TEST_F(PropagationTest, EveryPassVisitsItsSocketsInOrderForAnyNumberOfSockets) {
  const std::size_t counts[] = {1, 3, 4, 5, 9};
  struct TCase {
    std::size_t count;
    TAttr* source;
    std::vector<TAttr*> targets;
  };
  std::vector<TCase> cases;
  for (std::size_t count : counts) {
    TCase c{count, &Attr("A" + std::to_string(count)), {}};
    c.source->isPrimary = true;
    for (std::size_t i = 0; i < count; ++i) {
      TAttr& target = Attr("D" + std::to_string(count) + "_" + std::to_string(i), 2);
      if (i % 3 == 0)
        Connect(*c.source, target, skParam, {TSocket::UNSET, TSocket::RESET});
      else if (i % 3 == 1)
        Connect(*c.source, target, skMain, {TSocket::SET});
      else
        Connect(*c.source, target, skParam, {TSocket::RESET});
      c.targets.push_back(&target);
    }
    cases.push_back(std::move(c));
  }
  Install();
  TStructValImpl& object = Begin();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.count);
    test::TWaveRecord::Watched = c.source;
    Set(object, *c.source, 1);
    Seen().clear();
    Set(object, *c.source, 5);
    std::vector<std::pair<int32_t, long double>> visits;
    for (const test::TSeen& s : Seen()) visits.emplace_back(s.Ida, s.Result);
    std::vector<std::pair<int32_t, long double>> expected;
    const struct {
      uint8_t phase;
      std::size_t kinds;  // bits of i % 3 that take the pass
    } passes[] = {{wpUnset, 1}, {wpResetNil, 5}, {wpSet, 2}, {wpUnsetNil, 1}, {wpReset, 5}};
    for (const auto& pass : passes)
      for (std::size_t i = 0; i < c.count; ++i)
        if ((pass.kinds >> (i % 3)) & 1) expected.emplace_back(c.targets[i]->IDA, pass.phase);
    EXPECT_EQ(visits, expected);
  }
  Engine().EndModify(true);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// An emission in which no socket takes part leaves the modifier in the phase of the last
// pass that runs for it, as the passes leave it: the reset pass, or the set pass for a list
// element's removal (the reset passes carry no removal); the nil passes of a primary
// attribute change nothing in that. The three attributes of each kind take the three
// ways there: one feeds nothing, one feeds a socket that takes no pass, one feeds a
// parameter socket of the unset and reset passes (which a value-state modifier skips).
TEST_F(PropagationTest, AnEmissionLeavesEachKindOfModifierInThePhaseOfItsLastPass) {
  enum TKind { kSingle, kState, kListNone, kListInsert, kListDelete };
  struct TAttrs {
    TAttr* Nothing;
    TAttr* NoPass;
    TAttr* Param;
  };
  auto three = [&](bool list, const std::string& name) {
    auto make = [&](const std::string& suffix) -> TAttr& {
      return list ? RefList(name + suffix) : Attr(name + suffix);
    };
    TAttrs attrs{&make("N"), &make("Z"), &make("P")};
    Connect(*attrs.NoPass, Attr(name + "Zt", 2), skMain, {});
    Connect(*attrs.Param, Attr(name + "Pt", 2), skParam, {TSocket::UNSET, TSocket::RESET});
    return attrs;
  };
  const TAttrs numbers = three(false, "V");
  const TAttrs lists = three(true, "L");
  Install();
  TStructValImpl& object = Begin();
  const struct {
    TKind Kind;
    uint8_t Phase;
  } cases[] = {{kSingle, wpReset},    {kState, wpReset},     {kListNone, wpReset},
               {kListInsert, wpReset}, {kListDelete, wpSet}};
  for (const auto& c : cases) {
    const TAttrs& attrs = c.Kind == kSingle || c.Kind == kState ? numbers : lists;
    for (bool primary : {false, true}) {
      for (TAttr* attr : {attrs.Nothing, attrs.NoPass, attrs.Param}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << ", primary " << primary << ", "
                                        << attr->Name);
        attr->isPrimary = primary;
        std::unique_ptr<TModifyCustom> point =
            c.Kind == kState ? Data().BeginModify(std::make_unique<TStateModify>(&object, *attr, 0, false))
                             : Data().BeginModify(object, *attr, false, 0);
        TModifier& modifier = point->GetModifier();
        if (auto* list = ModifierAs<TListModifier>(&modifier))
          list->Kind = c.Kind == kListInsert ? lmkInsert : c.Kind == kListDelete ? lmkDelete : lmkNone;
        ASSERT_EQ(ModifierAs<TValueStateModifier>(&modifier) != nullptr, c.Kind == kState);
        modifier.Phase = 99;
        Data().Emit(*point, false, nullptr);
        EXPECT_EQ(modifier.Phase, c.Phase);
        Data().EndModify(point, false, nullptr, nullptr, false);
        attr->isPrimary = false;
      }
    }
  }
  Engine().EndModify(false);
}

// A sum that, after its run, does one thing to the record of the impulse it was handed.
class TWaveTamper : public test::TWaveSum {
 public:
  enum TDeed { kNothing, kReplace, kTake, kOwnOld, kSecond, kRepoint };
  void Execute(TInExec& exec, bool full) override {
    test::TWaveSum::Execute(exec, full);
    TFullIncomingImpulse* impulse = static_cast<TFullInExec&>(exec).Impulse();
    auto* direct = impulse != nullptr ? dynamic_cast<TDirectIID*>(impulse->GetData()) : nullptr;
    if (direct == nullptr) return;
    switch (Deed) {
      case kNothing:
        break;
      case kReplace:
        impulse->SetData(std::make_unique<TURDataIID>(wpUnset, false, nullptr, nullptr));
        break;
      case kTake:
        impulse->TakeData();
        break;
      case kOwnOld:
        direct->OldValue->MakeOwned();
        break;
      case kSecond:
        direct->Second = std::make_unique<TValRef>(Stray(), false);
        break;
      case kRepoint:
        direct->OldValue->SetVal(Stray());
        direct->NewValue->SetVal(Stray());
        break;
    }
  }
  // A value of the tamperer's own, 1000.
  static TCustomVal* Stray() {
    static std::unique_ptr<TCustomVal> value = test::NumberNode(nullptr, 1000);
    return value.get();
  }
  static inline TDeed Deed = kNothing;
};

// The targets of a plain set share one direct record, which serves the next target only
// when it came back as it was lent; a target that emits in turn gives such a record back
// before its own emission, which lends it to its own targets. Whatever the first target's
// functional does to its record (replaces it, takes it, makes a value its own, adds a
// second value, or points its references at a value of its own), its own target sees
// its values, and each later target still sees the source's own old and new values, in
// every change.
TEST_F(PropagationTest, ALaterTargetOfAPlainSetSeesTheSourcesValuesWhateverAnEarlierDidToItsRecord) {
  TAttr& a = Attr("A");
  TAttr& first = Attr("T1");
  auto tamper = std::make_unique<TWaveTamper>();
  tamper->Bind(static_cast<const TInFuncDecl*>(registry_.GetDecls(fkIncoming).GetItem(1)));
  first.SetCalcFunc(std::move(tamper));
  TAttr& onward = Attr("T1b", 1);
  TAttr& second = Attr("T2", 1);
  TAttr& third = Attr("T3", 1);
  Connect(a, first);
  Connect(first, onward);
  Connect(a, second);
  Connect(a, third);
  Install();
  TStructValImpl& object = Begin();
  long double value = 1;
  Set(object, a, value);  // the targets' first values, calculated in full
  for (TWaveTamper::TDeed deed : {TWaveTamper::kNothing, TWaveTamper::kReplace, TWaveTamper::kTake,
                                  TWaveTamper::kOwnOld, TWaveTamper::kSecond, TWaveTamper::kRepoint}) {
    SCOPED_TRACE(deed);
    TWaveTamper::Deed = deed;
    for (int32_t change = 1; change <= 2; ++change) {
      value += 3 * change;
      Seen().clear();
      EXPECT_TRUE(Set(object, a, value));
      EXPECT_EQ(Get(object, first), value);
      EXPECT_EQ(Get(object, onward), value);
      EXPECT_EQ(Get(object, second), value);
      EXPECT_EQ(Get(object, third), value);
      ASSERT_EQ(Seen().size(), 4u);
      EXPECT_EQ(Seen()[1].Ida, onward.IDA) << "the first target's wave runs before the others";
      for (std::size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(Seen()[i].Full) << "the later targets take the change as a delta";
    }
  }
  TWaveTamper::Deed = TWaveTamper::kNothing;
  Engine().EndModify(true);
}

}  // namespace
}  // namespace zn
