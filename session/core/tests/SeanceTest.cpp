// The seance over the transaction engine on the memory store: nested reads on one read
// state and one context, the refused modify levels, and the thread's context around the
// outermost close and between PushContext and PopContext.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "session/core/SC_Seance.h"

namespace zn::test {
namespace {

// Tests build a seance on the fixture's engine and watch it from two sides: the number of open
// read states, compared with a count taken beforehand, and the context that is current on the
// thread. The outermost Leave has to bring both back to where they were, whether or not the close
// raises.
class SeanceTest : public TransactionTest {
 protected:
  int32_t ReadStates() const { return service_->OpenReadStates.load(); }

  // The exception's message, or "" when the body raised none.
  template <typename F>
  static std::string ErrorOf(F&& body) {
    // An exception with an empty message would look the same as no exception here.
    try {
      body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(SeanceTest, NestedReadsShareOneReadStateAndTheContextOfTheFirstEnter) {
  TSCSeance seance(&Engine());
  seance.UserAddr = 7;
  seance.ClientNumber = 3;
  const int32_t before = ReadStates();

  seance.Enter(false);
  // The pointer is kept past the outermost Leave, so the seance must hold on to its context while
  // no read state is open.
  TSessionContextImpl* context = seance.Context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->User(), 7u);
  EXPECT_EQ(context->SessionNumber(), 3);
  EXPECT_TRUE(Engine().OwnsContext(context)) << "prepared by the engine";
  ASSERT_NE(seance.ReadState(), nullptr);
  EXPECT_EQ(&context->CurrentBlock().State(), seance.ReadState());
  seance.Enter(false);
  seance.Enter(false);
  EXPECT_EQ(seance.Level(), 3);
  EXPECT_EQ(ReadStates(), before + 1);
  EXPECT_EQ(seance.Context(), context);

  // Leave and LeaveRead each take one level off a read, 3 to 2 to 1, and the shared state stays
  // open until the third step reaches 0.
  seance.Leave();
  seance.LeaveRead();
  EXPECT_EQ(ReadStates(), before + 1);
  EXPECT_NE(seance.ReadState(), nullptr);
  seance.Leave();
  EXPECT_EQ(seance.Level(), 0);
  EXPECT_EQ(ReadStates(), before);
  EXPECT_EQ(seance.ReadState(), nullptr);
  EXPECT_FALSE(context->HasBlock());
  // A Leave without a matching Enter raises, and the seance remains usable: the Enter below opens
  // a state as usual.
  EXPECT_EQ(ErrorOf([&] { seance.Leave(); }), "Ошибка счетчика"_cp);

  seance.Enter(false);
  EXPECT_EQ(seance.Context(), context) << "the context serves every later Enter";
  EXPECT_EQ(ReadStates(), before + 1);
  seance.Leave();
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

TEST_F(SeanceTest, ModifyLevelsAreRefused) {
  struct Case {
    const char* what;
    bool readOnly;
    bool insideRead;
    std::string message;
  };
  // The read-only refusal wins over the other two: inside a read it gives the access message, not
  // the one about modifying in a read state.
  const Case cases[] = {
      {"read-only, outermost", true, false, "User have not modify access"},
      {"read-only, inside a read", true, true, "User have not modify access"},
      {"outermost", false, false, "попытка нетранзакционного открытия сессии модификации..."_cp},
      {"inside a read", false, true, "Недопустимо модифицировать в состоянии чтения"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSCSeance seance(&Engine());
    seance.ReadOnly = c.readOnly;
    if (c.insideRead) seance.Enter(false);
    // Level is 1 inside a read and 0 outside; a refused Enter must not count as a level, or the
    // single Leave below would not close the read.
    const int32_t level = seance.Level();
    const int32_t states = ReadStates();

    EXPECT_EQ(ErrorOf([&] { seance.Enter(true); }), c.message);
    EXPECT_EQ(seance.Level(), level);
    EXPECT_EQ(ReadStates(), states) << "no state opened";
    if (c.insideRead) {
      seance.Leave();
    } else {
      EXPECT_EQ(seance.ReadState(), nullptr);
    }
  }
}

TEST_F(SeanceTest, TheOutermostLeaveClosesWithItsContextAndPutsTheThreadsBack) {
  TSessionContextImpl previous(0, 0, false);
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the close fails" : "the close succeeds");
    TSCSeance seance(&Engine());
    const int32_t before = ReadStates();
    SetCurrentSessionContext(&previous);
    seance.Enter(false);
    EXPECT_EQ(CurrentSessionContext(), &previous) << "Enter leaves the thread's context";

    TSessionContext* duringClose = nullptr;
    // The hook is static and captures a local of this loop pass by reference, so it has to be
    // cleared before the pass ends.
    TTestAction::OnExecute = [&](TTestAction&) { duringClose = CurrentSessionContext(); };
    // The queued action runs when the outermost Leave closes the read state; with Fail set it
    // raises "x", which comes out of Leave after the cleanup is done.
    auto pending = std::make_unique<TTestAction>("pending", 0, 1);
    pending->Fail = fail;
    seance.Context()->QueuePostAction(std::move(pending));

    EXPECT_EQ(ErrorOf([&] { seance.Leave(); }), fail ? "x" : "");
    EXPECT_EQ(duringClose, seance.Context()) << "the pending action ran in the seance's context";
    EXPECT_EQ(CurrentSessionContext(), &previous);
    EXPECT_EQ(seance.Level(), 0);
    EXPECT_EQ(ReadStates(), before) << "the read state is freed";
    EXPECT_EQ(seance.ReadState(), nullptr);

    seance.Enter(false);
    EXPECT_EQ(ReadStates(), before + 1) << "the seance opens afresh";
    seance.Leave();
    TTestAction::OnExecute = nullptr;
  }
  // previous is a local of the test, so the thread must not keep pointing to it afterwards.
  SetCurrentSessionContext(nullptr);
}

TEST_F(SeanceTest, PushedContextIsCurrentUntilTheLastPopWhichClearsTheCurrentObject) {
  CreateObject(10, 1);
  TSessionContextImpl previous(0, 0, false);
  SetCurrentSessionContext(&previous);
  TSCSeance seance(&Engine());
  seance.Enter(false);

  // Pushes are counted: two of them need two pops, and the context to restore is the one current
  // before the first push.
  seance.PushContext();
  seance.PushContext();
  EXPECT_EQ(seance.PushCount(), 2);
  EXPECT_EQ(CurrentSessionContext(), seance.Context());
  seance.Context()->SetCurrentObject(TStructValImpl::CreateByIdo(10));

  // Going from 2 to 1 changes neither the thread's context nor the current object; the step from 1
  // to 0 restores one and clears the other.
  seance.PopContext();
  EXPECT_EQ(CurrentSessionContext(), seance.Context());
  EXPECT_NE(seance.Context()->GetCurrentObject(), nullptr);
  seance.PopContext();
  EXPECT_EQ(CurrentSessionContext(), &previous);
  EXPECT_EQ(seance.Context()->GetCurrentObject(), nullptr);
  EXPECT_EQ(ErrorOf([&] { seance.PopContext(); }), "Ошибка счетчика"_cp);

  // With nothing pushed any more, closing the read must leave the restored context alone.
  seance.Leave();
  EXPECT_EQ(CurrentSessionContext(), &previous);
  SetCurrentSessionContext(nullptr);
}

TEST_F(SeanceTest, ASeanceFreedWhileItsContextIsPushedLeavesTheThreadWithThePreviousOne) {
  TSessionContextImpl previous(0, 0, false);
  SetCurrentSessionContext(&previous);
  {
    // The scope ends with level 1 and one push outstanding, so the destructor alone has to put the
    // previous context back.
    TSCSeance seance(&Engine());
    seance.Enter(false);
    seance.PushContext();
  }
  EXPECT_EQ(CurrentSessionContext(), &previous);
  SetCurrentSessionContext(nullptr);
}

}  // namespace
}  // namespace zn::test
