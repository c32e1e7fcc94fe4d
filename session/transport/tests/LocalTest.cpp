// The client transport in local mode, the loop-back transport and the application's
// message hook on a loop of the test's own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "session/transport/AppSignals.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn {
namespace {

using test::TClientOnLoop;

// One transport plays both halves: the tests register the server's handler "Srv" and the client's
// handler "Cl" on the same object and never connect it.
class LocalModeTest : public ::testing::Test {
 protected:
  // Runs before each test, so local mode is on before any handler is registered or called.
  void SetUp() override { client_.Transport.LocalMode = true; }
  TClientOnLoop client_;
  std::vector<std::string> order_;
};

// The exception leaves Call with its own type and contents, both for EZnException with its
// UserError flag and for a plain standard exception. A transport that wrapped it or passed on only
// the text would fail here.
TEST_F(LocalModeTest, ACallGetsTheExceptionOfTheServerHalfsHandlerItself) {
  client_.Transport.RegisterHandler(
      "Srv", [](int32_t, TObjMaker&, TObjMaker*) { throw EZnException("отказ"_cp, true); },
      nullptr);
  try {
    client_.Transport.Call("Srv", 1, {});
    ADD_FAILURE() << "no exception";
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "отказ"_cp);
    EXPECT_TRUE(e.UserError);
  }
  client_.Transport.RegisterHandler(
      "Std", [](int32_t, TObjMaker&, TObjMaker*) { throw std::out_of_range("range"); }, nullptr);
  EXPECT_THROW(client_.Transport.Call("Std", 1, {}), std::out_of_range);
  // The failed calls must not leave a message behind in the loop.
  EXPECT_EQ(client_.Loop.PostedCount(), 0);
}

// The handler posts while its own request is still running. The message is only queued at that
// point, so "request done" comes before "one-way news"; the queue is then worked off inside Call,
// before "returned" is noted. No loop is run by the test.
TEST_F(LocalModeTest, AOneWayMessageOfTheHandlerArrivesAfterTheRequestAndBeforeTheCallReturns) {
  client_.Transport.RegisterHandler(
      "Srv",
      [this](int32_t, TObjMaker& params, TObjMaker* result) {
        order_.push_back("request " + params.ReadStr(1));
        client_.Transport.Post("Cl", 2, {"news"});
        order_.push_back("request done");
        result->WriteInt(1, 42);
      },
      nullptr);
  client_.Transport.RegisterHandler(
      "Cl",
      [this](int32_t, TObjMaker& params, TObjMaker* result) {
        // A one-way message has no reply, so its handler gets a null result and must not write to
        // it.
        EXPECT_EQ(result, nullptr);
        order_.push_back("one-way " + params.ReadStr(1));
      },
      nullptr);
  EXPECT_EQ(client_.Transport.Call("Srv", 1, {"q"}).ReadInt(1), 42);
  order_.push_back("returned");
  EXPECT_EQ(order_,
            (std::vector<std::string>{"request q", "request done", "one-way news", "returned"}));
  EXPECT_EQ(client_.Transport.QueuedCount(), 0);
}

// The server's handler calls the client while the outer call is still open. The 1 goes to "Cl" as
// 2, comes back as 3 and is multiplied by 10, giving 30.
TEST_F(LocalModeTest, CallsNestBetweenTheHalves) {
  client_.Transport.RegisterHandler(
      "Srv",
      [this](int32_t, TObjMaker& params, TObjMaker* result) {
        const int32_t n = params.ReadInt(1);
        const int32_t back = client_.Transport.Call("Cl", 1, {n + 1}).ReadInt(1);
        result->WriteInt(1, back * 10);
      },
      nullptr);
  client_.Transport.RegisterHandler(
      "Cl",
      [](int32_t, TObjMaker& params, TObjMaker* result) {
        result->WriteInt(1, params.ReadInt(1) + 1);
      },
      nullptr);
  EXPECT_EQ(client_.Transport.Call("Srv", 1, {int32_t{1}}).ReadInt(1), 30);
}

// With no call in progress nothing works off the queue, so the message counts as queued until
// ProcessMessages delivers it.
TEST_F(LocalModeTest, AOneWayMessageOutsideACallWaitsForTheLoop) {
  int got = 0;
  client_.Transport.RegisterHandler(
      "Cl", [&](int32_t, TObjMaker&, TObjMaker*) { ++got; }, nullptr);
  client_.Transport.Post("Cl", 1, {});
  EXPECT_EQ(got, 0);
  EXPECT_EQ(client_.Transport.QueuedCount(), 1);
  client_.Loop.ProcessMessages();
  EXPECT_EQ(got, 1);
  EXPECT_EQ(client_.Transport.QueuedCount(), 0);
}

TEST(LoopBackTransport, APostToAComponentArrivesThroughTheLoop) {
  TMainLoop loop;
  TLoobBackTransport loopBack(nullptr, &loop);
  // The loop does not know the transport: the window procedure has to pass each message on, and
  // handled tells whether the transport took it.
  loop.SetWindowProc([&](TLoopMessage& m) {
    bool handled = false;
    loopBack.HandleWindowMessage(m, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(m.Msg, WM_TRANSPORT_LOOPBACK);
  });
  TComponent component;
  std::vector<std::string> got;
  loopBack.RegisterComponent(
      &component,
      [&](int32_t command, TObjMaker& params, TObjMaker*) {
        // Joins the command and the first parameter, so "7x" proves that both arrived.
        got.push_back(std::to_string(command) + params.ReadStr(1));
      },
      nullptr);
  loopBack.PostToComponent(&component, 7, {"x"});
  // Posting must not call the handler directly; it leaves one message in the loop.
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(loop.PostedCount(), 1);
  loop.ProcessMessages();
  EXPECT_EQ(got, std::vector<std::string>{"7x"});
  loopBack.UnregisterComponent(&component);
  // The component is also the key of its channel name, so the lookup shows that unregistering
  // removed the handler.
  EXPECT_EQ(loopBack.FindHandler(TLoobBackTransport::ChannelName(&component)), nullptr);
}

// --- The application's message hook --------------------------------------------------------

class TProbe : public TObject {
 public:
  void Deferred(TObject* sender, intptr_t) {
    calls.push_back(sender);
    // Kept so that a test can compare the thread that ran the call with its own.
    threads.push_back(std::this_thread::get_id());
  }
  void Message(TObject*, intptr_t param) {
    // param carries a pointer to the loop's message as an integer. Only the number is copied out,
    // so the probe keeps no pointer to the message.
    messages.push_back(reinterpret_cast<TLoopMessage*>(param)->Msg);
  }
  std::vector<TObject*> calls;
  std::vector<std::thread::id> threads;
  std::vector<uint32_t> messages;
};

TEST(AppSignals, ADeferredCallFromAnotherThreadRunsOnTheLoopsThread) {
  TMainLoop loop;
  TAppSignals signals(loop);
  TProbe probe;
  TObject data;
  std::thread other([&] { signals.PostSignal(SignalMethod<&TProbe::Deferred>(&probe), &data); });
  // Joining first means the call is already posted when the loop runs and the other thread is
  // gone, so the probe needs no lock.
  other.join();
  EXPECT_TRUE(loop.HandleMessage(5000));
  ASSERT_EQ(probe.calls.size(), 1u);
  EXPECT_EQ(probe.calls[0], &data);
  EXPECT_EQ(probe.threads[0], std::this_thread::get_id());
}

// A pair is a handler together with its data object. The result -1 means newly posted, while 0 or
// more is the position of the same pair still waiting: a stands at 0, so its second post adds
// nothing. Two calls run in the first round and one more in the second, which makes 3.
TEST(AppSignals, ThePairPostedOnceTwiceBeforeTheLoopRunsIsCalledOnce) {
  TMainLoop loop;
  TAppSignals signals(loop);
  TProbe probe;
  TObject a, b;
  const TSignalHandler call = SignalMethod<&TProbe::Deferred>(&probe);
  EXPECT_EQ(signals.PostSignalOnce(call, &a), -1);
  EXPECT_EQ(signals.PostSignalOnce(call, &b), -1) << "another pair";
  EXPECT_EQ(signals.PostSignalOnce(call, &a), 0) << "pending: its position";
  loop.ProcessMessages();
  EXPECT_EQ(probe.calls, (std::vector<TObject*>{&a, &b}));
  EXPECT_EQ(signals.PendingCount(), 0);
  EXPECT_EQ(signals.PostSignalOnce(call, &a), -1) << "no longer pending once run";
  loop.ProcessMessages();
  EXPECT_EQ(probe.calls.size(), 3u);
}

// Three entries go into the loop with the deferred call in the middle. The signal and the window
// procedure both see 1034 and 1035 in the order posted, while the call's own message, 32439,
// reaches neither.
TEST(AppSignals, TheMessageSignalSeesEveryMessageButTheDeferredCalls) {
  TMainLoop loop;
  TAppSignals signals(loop);
  TProbe probe;
  signals.MessageSignal().Connect(SignalMethod<&TProbe::Message>(&probe));
  std::vector<uint32_t> windowed;
  loop.SetWindowProc([&](TLoopMessage& m) { windowed.push_back(m.Msg); });
  loop.PostMessage(WM_TRANSPORT_NETWORK, 0, kNetworkLost);
  signals.PostSignal(SignalMethod<&TProbe::Deferred>(&probe), nullptr);
  loop.PostMessage(WM_TRANSPORT_LOOPBACK, 0, 0);
  loop.ProcessMessages();
  EXPECT_EQ(probe.messages, (std::vector<uint32_t>{1034, 1035}));
  EXPECT_EQ(windowed, (std::vector<uint32_t>{1034, 1035})) << "32439 is handled by the hook";
  EXPECT_EQ(probe.calls.size(), 1u);
  // The probe is destroyed before signals, so the connection is taken back while the object it
  // points to still exists.
  signals.MessageSignal().Disconnect(SignalMethod<&TProbe::Message>(&probe));
}

// The first message throws and the second must still run. The counter goes up before the throw, so
// handled reaches 2 while the hook gets exactly one error.
TEST(AppSignals, AnExceptionOfAHandledMessageReachesTheLoopsHookAndTheLoopGoesOn) {
  TClientOnLoop client;
  TAppSignals signals(client.Loop);
  std::vector<std::string> errors;
  client.Loop.SetExceptionHook([&](std::exception_ptr e) {
    try {
      // An exception_ptr cannot be read directly; it is thrown again here to get at its text.
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  });
  client.Transport.LocalMode = true;
  int handled = 0;
  client.Transport.RegisterHandler(
      "Cl",
      [&](int32_t command, TObjMaker&, TObjMaker*) {
        ++handled;
        if (command == 1) throw EZnException("сбой"_cp);
      },
      nullptr);
  client.Transport.Post("Cl", 1, {});
  client.Transport.Post("Cl", 2, {});
  client.Loop.ProcessMessages();
  EXPECT_EQ(errors, std::vector<std::string>{"сбой"_cp});
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(client.Transport.QueuedCount(), 0) << "a failed frame is counted out too";
}

TEST(AppSignals, TheProcessHasOneInstanceOverTheMainLoop) {
  TAppSignals& signals = AppSignals();
  // Compares addresses, so two equal but separate instances would not pass.
  EXPECT_EQ(&signals, &AppSignals());
}

}  // namespace
}  // namespace zn
