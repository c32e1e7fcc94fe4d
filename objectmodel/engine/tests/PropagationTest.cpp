// The propagation wave over the test model: changes reaching dependents, the change test,
// the traps and the wave's bound, calculation, reverse writes and parameter values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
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

  // The same value again: nothing propagates and the flag stays false.
  Seen().clear();
  EXPECT_FALSE(Set(object, a, 7));
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(a.ModifyCount(), 3);
  EXPECT_EQ(a.ApplyCount(), 2);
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

// The default bound fits the stack of a thread that runs transactions.
TEST_F(WaveDepthTest, TheDefaultBoundFitsAThreadsStack) {
  const int32_t depth = TDataEngineParams::kDefaultMaxWaveDepth;
  std::vector<TAttr*> chain = Chain(depth - 1);
  std::string outcome;
  std::thread worker([&] {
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
  worker.join();
  EXPECT_EQ(outcome, "done");
}

}  // namespace
}  // namespace zn
