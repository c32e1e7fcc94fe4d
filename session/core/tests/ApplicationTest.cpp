// Applications and sessions: starting, replacing and freeing sessions, opening and
// closing them, the order of destruction and the loop's exception hook.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "session/core/tests/CoreTestSupport.h"
#include "session/datasource/Variables.h"

namespace zn::test {
namespace {

using ApplicationTest = CoreTest;
// Sessions, with the lines the session layer logs read back.
class SessionTest : public SysLogTest {
 protected:
  // This fixture does not derive from CoreTest, so it registers the plug-ins and empties the event
  // list itself.
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/session-tests.log", "");
    RegisterTestPlugins();
    gCoreEvents.clear();
  }
  std::vector<std::string> CoreLines() { return rec_.Lines("SC_Core"); }
};
using Strings = std::vector<std::string>;

// Counts the firings of the signals it is connected to.
class TSignalCounter : public TComponent {
 public:
  void OnFired(TObject* sender, intptr_t) {
    ++Count;
    LastSender = sender;
  }
  void Listen(TSignal& signal) { signal.Connect(SignalMethod<&TSignalCounter::OnFired>(this)); }

  int32_t Count = 0;
  TObject* LastSender = nullptr;
};

// A component whose method listens to a signal through its connections.
class TListener : public TCoreComponent {
 public:
  void OnFired(TObject*, intptr_t) { ++Count; }
  int32_t Count = 0;
};

TEST(CoreComponent, ItsConnectionsAreMadeOnceAndLetGoOfEverySignalWithIt) {
  TSignal signal;
  auto listener = std::make_unique<TListener>();
  TSignalConnections* connections = listener->GetConnections();
  ASSERT_NE(connections, nullptr);
  // A second call must give the same object, or connections made through the first would be lost
  // from view.
  EXPECT_EQ(listener->GetConnections(), connections);
  connections->Connect(signal, SignalMethod<&TListener::OnFired>(listener.get()));
  signal.Fire();
  EXPECT_EQ(listener->Count, 1);

  // Destroying the listener must take its handler out of the signal; otherwise the Fire below
  // would call a method of a freed object.
  listener.reset();
  EXPECT_FALSE(signal.HasHandlers());
  EXPECT_NO_THROW(signal.Fire());
}

TEST_F(ApplicationTest, StartSetsTheFlagOnceAndAFailedStartLeavesItClear) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "DoStarted fails" : "DoStarted succeeds");
    TTestApp app;
    TSignalCounter state, started;
    state.Listen(app.StateChangedSignal());
    started.Listen(app.StartedSignal());
    app.FailStarted = fail;

    EXPECT_EQ(ExceptionTextOf([&] { app.Start(); }), fail ? "started failed" : "");
    EXPECT_EQ(app.IsStarted(), !fail);
    // One firing is expected in the failing run too: TTestApp::DoStarted raises only after the
    // inherited step has returned.
    EXPECT_EQ(started.Count, 1);
    EXPECT_EQ(started.LastSender, &app);
    EXPECT_EQ(state.Count, fail ? 2 : 1) << "set, and cleared again after a failure";
    if (!fail) {
      // The refused second start must not reach the listeners either, so the started count stays
      // at 1.
      EXPECT_EQ(ExceptionTextOf([&] { app.Start(); }), "Приложение уже запущено"_cp);
      EXPECT_EQ(started.Count, 1);
    }
  }
}

TEST_F(ApplicationTest, SetStateSignalsOnlyAChange) {
  TTestApp app;
  TSignalCounter state;
  state.Listen(app.StateChangedSignal());
  // The first call changes the state to 4 and fires; the second finds 4 already there and stays
  // silent, so two calls give one firing.
  app.SetState(4);
  app.SetState(4);
  EXPECT_EQ(state.Count, 1);
  EXPECT_EQ(app.State(), 4u);
}

TEST_F(ApplicationTest, SetSessionFreesTheOldSessionAndSignalsOnlyAReplacement) {
  TTestApp app;
  TSignalCounter changed;
  changed.Listen(app.SessionChangedSignal());
  // Made without an owner, so SetSession has to adopt it. The second session below names the
  // application as its owner from the start, which covers the other way in.
  auto* first = new TTestSession("S1");
  app.SetSession(first);
  EXPECT_EQ(changed.Count, 1);
  EXPECT_EQ(first->Owner(), &app) << "the application owns its session";
  // Opened so that the later replacement has something to close; the list is then emptied, leaving
  // only the events of the SetSession calls.
  first->Open();
  gCoreEvents.clear();

  app.SetSession(first);
  EXPECT_EQ(changed.Count, 1) << "the current session again changes nothing";
  EXPECT_TRUE(gCoreEvents.empty());

  auto* second = new TTestSession("S2", &app);
  app.SetSession(second);
  EXPECT_EQ(gCoreEvents, (Strings{"close S1", "free S1"})) << "closed while whole, then freed";
  // The running count is 1 after the first session, still 1 after setting it again, 2 after its
  // replacement and 3 after the null below.
  EXPECT_EQ(changed.Count, 2);
  EXPECT_EQ(app.Session(), second);

  app.SetSession(nullptr);
  EXPECT_EQ(gCoreEvents.back(), "free S2");
  EXPECT_EQ(changed.Count, 3);
  EXPECT_EQ(app.Session(), nullptr);
  EXPECT_EQ(app.ComponentCount(), 5) << "only the five signals are left";
}

TEST_F(ApplicationTest, DestructionFreesTheSessionThePluginsInListOrderThenTheTransport) {
  {
    // The inner block destroys the application before the events are compared. OpenClientSession
    // empties the list at its end, so what is read back comes from the destruction alone.
    TTestApp app;
    OpenClientSession(app);
  }
  // The session goes first, while plug-ins and transport still exist. The transport goes last
  // because TPlugA and TPlugB hold connections made on it.
  EXPECT_EQ(gCoreEvents, (Strings{"close S", "free S", "free TPlugA", "free TPlugB",
                                  "free TPlugC", "free transport"}));
}

TEST_F(ApplicationTest, SetTransportFreesTheOldOne) {
  TTestApp app;
  app.SetTransport(std::make_unique<TRecordingTransport>());
  // Null is accepted and leaves the application without a transport. The event is read while the
  // application still lives, so it is this call, not the destructor, that frees the old one.
  app.SetTransport(nullptr);
  EXPECT_EQ(gCoreEvents, (Strings{"free transport"}));
  EXPECT_EQ(app.Transport(), nullptr);
}

TEST_F(ApplicationTest, AnExceptionEscapingALoopMessageReachesHandleExceptionWhileTheAppLives) {
  // Declared outside the block so that it outlives the application and can be run again without
  // it.
  TMainLoop loop;
  loop.SetWindowProc([](TLoopMessage& message) {
    throw std::runtime_error("message " + std::to_string(message.Msg));
  });
  {
    TTestApp app(true, &loop);
    app.Initialize();
    // WM_USER is 1024, so the window procedure throws "message 1025", the text HandleException
    // stores in Handled.
    loop.PostMessage(WM_USER + 1, 0, 0);
    loop.ProcessMessages();
    EXPECT_EQ(app.Handled, (Strings{"message 1025"}));
  }
  // The application is gone: the loop reports the error itself and goes on.
  loop.PostMessage(WM_USER + 2, 0, 0);
  EXPECT_NO_THROW(loop.ProcessMessages());
  // The message whose handler threw must be gone from the queue, not left to be delivered again.
  EXPECT_EQ(loop.PostedCount(), 0);
}

TEST_F(SessionTest, OpenBindsTheGroupSetsTheFlagAndSignals) {
  TTestApp app;
  app.SetTransport(std::make_unique<TRecordingTransport>());
  TTestDSGroup group;
  auto* session = new TTestSession("S", &app);
  session->SetApplication(&app);
  session->UseGroup(&group);
  app.SetSession(session);
  TSignalCounter opened;
  opened.Listen(session->OpenedSignal());

  session->Open();
  EXPECT_TRUE(session->IsOpen());
  EXPECT_EQ(group.Bound, app.Transport());
  EXPECT_EQ(opened.Count, 1);
  EXPECT_EQ(opened.LastSender, session);
  // The binding comes before DoOpen, so the group already has its transport when the session's own
  // opening step runs.
  EXPECT_EQ(gCoreEvents, (Strings{"bind", "open S"}));

  EXPECT_EQ(session->Vars().Owner(), session) << "made with the session";

  session->Close();
  EXPECT_FALSE(session->IsOpen());
}

TEST_F(SessionTest, AFailingOpenClosesTheSessionAgain) {
  TTestApp app;
  auto* session = new TTestSession("S", &app);
  session->FailOpen = true;
  session->FailClose = true;  // the close's own failure does not hide the open's
  app.SetSession(session);
  TSignalCounter opened;
  opened.Listen(session->OpenedSignal());

  // DoOpen records "open S" and raises; the session then runs DoClose, which records "close S" and
  // raises as well. The caller gets the first error and the second goes to the log.
  EXPECT_EQ(ExceptionTextOf([&] { session->Open(); }), "open failed");
  EXPECT_FALSE(session->IsOpen());
  EXPECT_EQ(opened.Count, 0);
  EXPECT_EQ(gCoreEvents, (Strings{"open S", "close S"}));
  EXPECT_EQ(CoreLines(), (Strings{"close failed"})) << "the close's failure is logged";
}

TEST_F(SessionTest, AnOpenSessionWhoseCloseFailsIsFreedAllTheSame) {
  TTestApp app;
  auto* session = new TTestSession("S", &app);
  app.SetSession(session);
  session->Open();
  session->FailClose = true;
  gCoreEvents.clear();

  // DoClose records its event before it raises, so "close S" appears in spite of the failure, and
  // "free S" after it shows that the replacement went on to the destructor.
  EXPECT_NO_THROW(app.SetSession(nullptr));
  EXPECT_EQ(gCoreEvents, (Strings{"close S", "free S"}));
  EXPECT_EQ(CoreLines(), (Strings{"close failed"}));
  // Back to the application's five signals: the session has also left its owner's component list.
  EXPECT_EQ(app.ComponentCount(), 5);
}

}  // namespace
}  // namespace zn::test
