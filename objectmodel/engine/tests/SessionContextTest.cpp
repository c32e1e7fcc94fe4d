// The session context's own services: blocks over states, the loop trap, the wave
// count, the session numbering, the value stack and the log labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {
namespace {

using test::ErrorOf;

// Runs the session context's services inside real engine sessions. A test opens a read or modify
// session on the engine, takes the context from it, drives one service and checks the return
// values, the error texts or the captured log, then ends the session. Entries and exits are paired
// by hand throughout, because depths, waves, numbering sets and labels are state that lasts
// between calls on the same context. The value stack is the exception: it is tested alone, without
// a session.
class SessionContextTest : public test::TransactionTest {};

TEST_F(SessionContextTest, NestedBlocksStandOnModifyingStatesOnly) {
  Engine().BeginModify(0, false, 0.0);
  TSessionContextImpl& context = Context();
  EXPECT_TRUE(context.IsWriteState());
  EXPECT_FALSE(context.IsInNestedAction());
  context.OpenState(false);
  EXPECT_EQ(context.BlockDepth(), 2);
  EXPECT_TRUE(context.IsInNestedAction());
  EXPECT_TRUE(context.CurrentBlock().Nested());
  context.CloseBlock(false);
  EXPECT_EQ(context.BlockDepth(), 1);
  Engine().EndModify(false);

  Engine().BeginRead(0, 0);
  EXPECT_FALSE(Context().IsWriteState());
  // The state opens without trouble as the argument; it is PushBlock that refuses to stack it on a
  // read block. OpenState on the context, two lines down, fails with a different message.
  EXPECT_EQ(ErrorOf([&] { Context().PushBlock(Engine().ObjService()->OpenState(true)); }),
            "попытка открыть вложенный блок в немодифицирующем блоке"_cp);
  EXPECT_EQ(ErrorOf([&] { Context().OpenState(true); }), "AParent is...");
  // Both refusals must leave the stack as it was, with just the session's own block, so EndRead
  // still finds what it expects.
  EXPECT_EQ(Context().BlockDepth(), 1);
  Engine().EndRead();
}

TEST_F(SessionContextTest, TheLoopTrapWarnsAtFiftyAndTwoHundredAndStopsAfter) {
  Engine().BeginRead(0, 0);
  TSessionContextImpl& context = Context();
  // The 200th entry still succeeds. The log must hold exactly two lines, so the depths between 50
  // and 200 pass silently.
  for (int32_t i = 1; i <= 200; ++i) context.EnterLoopTrap();
  EXPECT_EQ(LogLines("omSessionContext"),
            (std::vector<std::string>{"предупреждение: глубина стека = 50",
                                      "предупреждение: глубина стека = 200"}));
  try {
    context.EnterLoopTrap();
    FAIL();
  } catch (const ETransactError& e) {
    EXPECT_EQ(e.Message(), "ловушка зацикливания прерывает отработку N = 201"_cp);
    EXPECT_EQ(e.Code(), 0);
  }
  // Leaves 200 times, not 201: the entry that threw gets no matching leave.
  for (int32_t i = 1; i <= 200; ++i) context.LeaveLoopTrap();
  context.EnterLoopTrap();  // the depth went back
  context.LeaveLoopTrap();

  context.WaveEnter();
  context.WaveLeave();
  // One enter and one leave bring the wave count back to zero, so a second leave is the first to
  // take it below zero.
  EXPECT_EQ(ErrorOf([&] { context.WaveLeave(); }),
            "алгоритимическая ошибка ... FModifyWaveCount < 0"_cp);
  Engine().EndRead();
}

TEST_F(SessionContextTest, TheLoopTrapsDepthSetAsideStartsAFreshCountAndComesBack) {
  Engine().BeginRead(0, 0);
  TSessionContextImpl& context = Context();
  // Probes whether the next entry would be the 201st. A successful entry is undone at once, so the
  // probe leaves the depth unchanged either way.
  auto trapped = [&] {
    try {
      context.EnterLoopTrap();
    } catch (const ETransactError&) {
      return true;
    }
    context.LeaveLoopTrap();
    return false;
  };
  context.PopLoopGuard();  // nothing put aside: nothing changes
  for (int32_t i = 1; i <= 200; ++i) context.EnterLoopTrap();
  ASSERT_TRUE(trapped());
  context.PushLoopGuard();
  EXPECT_FALSE(trapped()) << "a fresh count";
  // Nested: each level counts on its own and gets its own back.
  for (int32_t i = 1; i <= 150; ++i) context.EnterLoopTrap();
  // Puts 150 aside on top of the 200 already there. Two depths are now saved and must come back in
  // reverse order: 150 first, then 200.
  context.PushLoopGuard();
  for (int32_t i = 1; i <= 200; ++i) context.EnterLoopTrap();
  EXPECT_TRUE(trapped());
  for (int32_t i = 1; i <= 200; ++i) context.LeaveLoopTrap();
  context.PopLoopGuard();
  for (int32_t i = 1; i <= 50; ++i) context.EnterLoopTrap();
  EXPECT_TRUE(trapped()) << "150 + 50 of the outer level";
  for (int32_t i = 1; i <= 200; ++i) context.LeaveLoopTrap();
  context.PopLoopGuard();
  EXPECT_TRUE(trapped()) << "the depth put aside came back";
  for (int32_t i = 1; i <= 200; ++i) context.LeaveLoopTrap();
  EXPECT_FALSE(trapped());
  Engine().EndRead();
}

TEST_F(SessionContextTest, NumberingRestartsForAnotherObject) {
  Engine().BeginRead(0, 0);
  TSessionContextImpl& context = Context();
  std::unique_ptr<TAtomDataAddr> x = TAtomDataAddr::CreateIdo(10);
  std::unique_ptr<TAtomDataAddr> y = TAtomDataAddr::CreateIdo(11);
  std::vector<int32_t> numbers;
  // The name stays the same and the object changes at the third call, so the count goes 1, 2 and
  // then starts over at 1, 2.
  for (const TAtomDataAddr* object : {x.get(), x.get(), y.get(), y.get()})
    numbers.push_back(context.GetSessionNumber("A", object));
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 1, 2}));
  EXPECT_EQ(context.GetSessionNumber("B", nullptr), 1);
  EXPECT_EQ(context.GetSessionNumber("B", nullptr), 2);
  EXPECT_EQ(context.GetSessionNumber("B", nullptr), 3);

  context.PushNumbering();
  EXPECT_EQ(context.GetSessionNumber("B", nullptr), 1) << "a new set";
  context.PopNumbering();
  EXPECT_EQ(context.GetSessionNumber("B", nullptr), 4) << "the set put aside";
  context.PopNumbering();  // none put aside: nothing
  // "A" had reached 2 for y. Getting 3 shows that neither the calls for "B" nor the surplus pop
  // disturbed its count.
  EXPECT_EQ(context.GetSessionNumber("A", y.get()), 3);
  Engine().EndRead();
}

// A value node of the tests: only its identity matters.
class TMarkVal : public TCustomVal {
 public:
  // The counter is borrowed, so it must outlive every node that points to it.
  explicit TMarkVal(int* freed) : freed_(freed) {}
  ~TMarkVal() override { ++*freed_; }
  void ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) override {}
  void WriteToPoint(THDSPoint&) override {}
  std::unique_ptr<TCustomVal> NewInstance() const override { return nullptr; }

 private:
  int* freed_;
};

TEST_F(SessionContextTest, TheValueStackFindsTheInnermostValueOfAKey) {
  int freed = 0;
  {
    // The inner scope destroys the stack before the last check, while the counter is still alive.
    TCloseCtxStack stack;
    int keyA = 0;
    int keyB = 0;
    EXPECT_EQ(stack.Find(&keyA), nullptr);
    auto outer = std::make_unique<TMarkVal>(&freed);
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards and Find
    // has to be compared by identity.
    TCustomVal* outerRaw = outer.get();
    stack.Push(&keyA, std::move(outer));
    stack.Push(&keyB, std::make_unique<TMarkVal>(&freed));
    auto inner = std::make_unique<TMarkVal>(&freed);
    TCustomVal* innerRaw = inner.get();
    stack.Push(&keyA, std::move(inner));
    EXPECT_EQ(stack.Find(&keyA), innerRaw);
    stack.Pop(0);
    EXPECT_EQ(stack.Count(), 3);
    // The stack holds A, B, A. Popping one frees the inner A, and the next search has to go past B
    // to reach the outer one.
    stack.Pop(1);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(stack.Find(&keyA), outerRaw);
    // Asking for three with two left throws and removes nothing, as the count afterwards confirms.
    EXPECT_THROW(stack.Pop(3), EListError);
    EXPECT_EQ(stack.Count(), 2);
  }
  EXPECT_EQ(freed, 3) << "the stack frees its values";
}

TEST_F(SessionContextTest, LogLabelsIndentAndDumpInOrder) {
  Engine().BeginRead(0, 0);
  TSessionContextImpl& context = Context();
  context.PushLogLabel("first");
  // An empty label takes a place on the stack and needs its own pop, but it is left out of the
  // count and the dump.
  context.PushLogLabel("");
  context.PushLogLabel("second");
  EXPECT_EQ(context.LogIndent(), "      ");
  EXPECT_EQ(context.LogLabelCount(), 2);
  context.DumpLogLabels();
  EXPECT_EQ(LogLines("omSessionContext"),
            (std::vector<std::string>{".  2 - first", ".  1 - second"}));
  context.PopLogLabel();
  context.PopLogLabel();
  context.PopLogLabel();
  // The fourth pop has no label left to remove and must be harmless.
  context.PopLogLabel();
  EXPECT_EQ(context.LogIndent(), "");
  EXPECT_EQ(context.LogLabelCount(), 0);
  Engine().EndRead();
}

TEST_F(SessionContextTest, AContextCarriesTheEnginesPartsAndItsScriptContext) {
  Engine().BeginRead(5, 77);
  TSessionContextImpl& context = Context();
  EXPECT_EQ(context.User(), 5u);
  EXPECT_EQ(context.SessionNumber(), 77);
  EXPECT_EQ(&context.ObjService(), Engine().ObjService());
  EXPECT_EQ(&context.DataEngine(), &Engine().DataEngine());
  EXPECT_EQ(context.EngineIdentity(), Engine().Identity());
  EXPECT_EQ(context.GetDeclaration(), nullptr);
  EXPECT_EQ(context.ScriptContext().Level(), 0);
  EXPECT_EQ(context.ReadStoredMetadata(), nullptr) << "no metadata object stored";
  EXPECT_FALSE(context.IsObjectAlive(1));
  Engine().EndRead();
  EXPECT_EQ(Engine().ReadContextsCreated(), 2) << "the start read the last action number";
  Engine().ResetStatistics();
  EXPECT_EQ(Engine().ReadContextsCreated(), 0);
}

// The objects of the current state are the identifiers it handed out: a nested block sees
// its parent's and its own, and a read after the commit sees them all.
TEST_F(SessionContextTest, TheObjectCountFollowsTheCurrentStateAndTheActionCountIsSet) {
  Engine().BeginModify(0, false, 0.0);
  TSessionContextImpl& context = Context();
  // Later checks are relative to this baseline, so they don't depend on what the store already
  // holds.
  const int32_t before = context.GetObjectCount();
  auto& root = dynamic_cast<TCustomWriteState2&>(*context.GetState());
  root.NewId(idtObject);
  EXPECT_EQ(context.GetObjectCount(), before + 1);
  context.OpenState(false);
  // The state is fetched again because the nested block's state is now the current one; root still
  // refers to the parent's.
  dynamic_cast<TCustomWriteState2&>(*context.GetState()).NewId(idtObject);
  EXPECT_EQ(context.GetObjectCount(), before + 2);
  // Closing with true keeps the nested block's identifier, so the parent now counts both.
  context.CloseBlock(true);
  EXPECT_EQ(context.GetObjectCount(), before + 2);

  context.SetActionCount(41);
  test::TTestAction action("counted", 0, 0);
  EXPECT_TRUE(context.ExecuteAction(action));
  EXPECT_EQ(context.ExecutedActions(), 42) << "the count goes on from the one set";
  Engine().EndModify(true);

  Engine().BeginRead(0, 0);
  EXPECT_EQ(Context().GetObjectCount(), before + 2);
  Engine().EndRead();
}

}  // namespace
}  // namespace zn
