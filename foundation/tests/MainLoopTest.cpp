/*
 * Exercises TMainLoop's message queue, hooks, timers, window targets and waits, on the real clock
 * and on a TVirtualClock. A typical test installs lambdas that record what they receive, posts
 * messages or sets timers, lets the loop run, and then compares the records. Handlers run inside
 * ProcessMessages, HandleMessage, Run or the clock's Advance, so nothing is recorded before one of
 * these is called. The tests share gReleased, and those that count releases set it to 0 first.
 */
#include "foundation/platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zn {
namespace {

// What a message owns: counts its releases.
std::atomic<int> gReleased{0};
// Ignores the parameter it is given, so the tests can tell how many releases happened but not
// which message caused them.
void CountRelease(uintptr_t) {
  ++gReleased;
}

TEST(MainLoop, MessagesFromOtherThreadsRunInPostingOrderOnTheLoopThread) {
  TMainLoop loop;
  std::vector<std::pair<uint32_t, intptr_t>> seen;
  std::vector<std::thread::id> threads;
  // The vectors need no lock because the handler runs on the thread that calls ProcessMessages,
  // which the recorded thread ids confirm.
  loop.SetWindowProc([&](TLoopMessage& m) {
    seen.emplace_back(m.Msg, m.LParam);
    threads.push_back(std::this_thread::get_id());
  });
  std::thread poster([&] {
    for (intptr_t i = 0; i < 100; ++i) loop.PostMessage(WM_USER + 1, 0, i);
  });
  // Joining first guarantees that all 100 messages are queued, so the exact count before and after
  // processing can be checked.
  poster.join();
  EXPECT_EQ(loop.PostedCount(), 100);
  loop.ProcessMessages();
  ASSERT_EQ(seen.size(), 100u);
  for (intptr_t i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].second, i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(loop.PostedCount(), 0);
}

TEST(MainLoop, AHandlerMayRunLaterMessagesInsideItself) {
  TMainLoop loop;
  std::vector<std::string> order;
  loop.SetWindowProc([&](TLoopMessage& m) {
    order.push_back("begin " + std::to_string(m.LParam));
    // Message 1 must already be off the queue here, or the nested call would run it again without
    // end. The nested call drains 2 and 3, so "end 1" comes last.
    if (m.LParam == 1) loop.ProcessMessages();
    order.push_back("end " + std::to_string(m.LParam));
  });
  for (intptr_t i = 1; i <= 3; ++i) loop.PostMessage(WM_USER, 0, i);
  loop.ProcessMessages();
  EXPECT_EQ(order,
            (std::vector<std::string>{"begin 1", "begin 2", "end 2", "begin 3", "end 3", "end 1"}));
}

TEST(MainLoop, TheHookSeesEveryMessageFirstAndMayKeepItFromTheWindowProcedure) {
  TMainLoop loop;
  std::vector<uint32_t> hooked, windowed;
  loop.SetMessageHook([&](TLoopMessage& m, bool& handled) {
    hooked.push_back(m.Msg);
    // Setting the flag keeps message 7 from the window procedure; for 8 it is false and the
    // message goes on.
    handled = m.Msg == 7;
  });
  loop.SetWindowProc([&](TLoopMessage& m) { windowed.push_back(m.Msg); });
  loop.PostMessage(7, 0, 0);
  loop.PostMessage(8, 0, 0);
  loop.ProcessMessages();
  EXPECT_EQ(hooked, (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(windowed, (std::vector<uint32_t>{8}));
}

TEST(MainLoop, OwnedParametersAreReleasedUnlessTakenAlsoWhenNeverHandled) {
  gReleased = 0;
  {
    TMainLoop loop;
    loop.SetWindowProc([&](TLoopMessage& m) {
      // Taking the parameter moves ownership to the handler, so the loop no longer calls
      // CountRelease for message 1.
      if (m.LParam == 1) m.TakeWParam();
    });
    loop.PostMessage(WM_USER, 1, 1, CountRelease);  // taken by the handler
    loop.PostMessage(WM_USER, 2, 2, CountRelease);  // handled, not taken
    loop.ProcessMessages();
    EXPECT_EQ(gReleased, 1);
    loop.PostMessage(WM_USER, 3, 3, CountRelease);  // never handled
    loop.PostMessage(WM_USER, 4, 4);                // owns nothing
  }
  // Message 2 was released after handling and message 3 when the loop was destroyed at the end of
  // the scope. Message 1 was taken and 4 has no release function, which leaves 2.
  EXPECT_EQ(gReleased, 2);
}

TEST(MainLoop, AnEscapingExceptionReachesTheHookAndTheLoopGoesOn) {
  TMainLoop loop;
  std::vector<std::string> errors;
  std::vector<intptr_t> handled;
  loop.SetExceptionHook([&](std::exception_ptr e) {
    try {
      // The hook receives only an exception_ptr, so rethrowing is the way to get at the text.
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  });
  loop.SetWindowProc([&](TLoopMessage& m) {
    if (m.LParam == 1) throw std::runtime_error("boom");
    handled.push_back(m.LParam);
  });
  gReleased = 0;
  loop.PostMessage(WM_USER, 0, 1, CountRelease);
  loop.PostMessage(WM_USER, 0, 2);
  loop.ProcessMessages();
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
  EXPECT_EQ(handled, (std::vector<intptr_t>{2}));
  EXPECT_EQ(gReleased, 1) << "the failed message still releases what it owns";
}

TEST(MainLoop, HandleMessageWaitsForAPostAndEndsOnTerminateOrTimeout) {
  TMainLoop loop;
  std::atomic<int> got{0};
  loop.SetWindowProc([&](TLoopMessage&) { ++got; });
  EXPECT_FALSE(loop.HandleMessage(20)) << "nothing came within the time";

  std::thread poster([&] { loop.PostMessage(WM_USER, 0, 0); });
  // The post may arrive before the wait begins or during it; the answer must be true either way,
  // with the handler already run.
  EXPECT_TRUE(loop.HandleMessage());
  poster.join();
  EXPECT_EQ(got, 1);

  // Terminate may come before Run has started, so the request has to persist until the loop looks
  // at it. It also has to wake a loop that is already waiting.
  std::thread stopper([&] { loop.Terminate(); });
  loop.Run();  // returns once terminated
  stopper.join();
  EXPECT_TRUE(loop.Terminated());
  EXPECT_FALSE(loop.HandleMessage());
}

TEST(MainLoop, TimersRunOnTheLoopUntilKilled) {
  TMainLoop loop;
  int fired = 0;
  // Declared before the timer so that the callback can capture it by reference and kill its own
  // timer. The callback reads it only when it fires, after SetTimer has returned the id.
  uint32_t id = 0;
  id = loop.SetTimer(1, [&] {
    if (++fired == 3) loop.KillTimer(id);
  });
  EXPECT_NE(id, 0u);
  // Each wait ends with the next due run; the bound only matters when it fails.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(loop.HandleMessage(5000));
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(loop.HandleMessage(20)) << "a killed timer no longer runs";
  EXPECT_EQ(fired, 3);
}

TEST(MainLoopVirtualClock, AdvanceRunsEachTimerAtItsDueTimes) {
  TMainLoop loop;
  TVirtualClock clock(loop);
  std::vector<uint64_t> at;
  // Records the time seen inside the callback: the clock must stand at each due time in turn, not
  // jump straight to the end of the advance. A run due exactly at the end, here 1000, is included.
  loop.SetTimer(100, [&] { at.push_back(clock.Now()); });
  clock.Advance(1000);
  EXPECT_EQ(at, (std::vector<uint64_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  EXPECT_EQ(clock.Now(), 1000u);
  clock.Advance(99);
  EXPECT_EQ(at.size(), 10u) << "the next run is due at 1100";
}

TEST(MainLoopVirtualClock, WaitsMoveTheClockInsteadOfSleeping) {
  TMainLoop loop;
  TVirtualClock clock(loop, 5000);
  // A bounded wait with nothing due ends at its bound, answering false.
  EXPECT_FALSE(loop.HandleMessage(250));
  EXPECT_EQ(clock.Now(), 5250u);
  // A wait for ever jumps to the next due timer and runs it.
  int fired = 0;
  // Set at 5250, so due at 5250 + 3000 = 8250 and next at 11250. The later wait of 100 therefore
  // ends at 8350 without a second run.
  loop.SetTimer(3000, [&] { ++fired; });
  EXPECT_TRUE(loop.HandleMessage());
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.Now(), 8250u);
  // A bounded wait that ends before the timer does not run it.
  EXPECT_FALSE(loop.HandleMessage(100));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.Now(), 8350u);
}

TEST(MainLoopVirtualClock, AWaitForEverWithNothingThatCouldComeStallsInsteadOfHanging) {
  TMainLoop loop;
  TVirtualClock clock(loop);
  int stalls = 0;
  clock.SetStallHandler([&] { ++stalls; });
  // No message is queued and no timer is set, so virtual time has nothing to move to. The stall
  // handler is called once and the wait answers false.
  EXPECT_FALSE(loop.HandleMessage());
  EXPECT_EQ(stalls, 1);
  loop.PostMessage(WM_USER, 0, 0);
  EXPECT_TRUE(loop.HandleMessage()) << "a posted message is something to wait for";
  EXPECT_EQ(stalls, 1);
}

TEST(MainLoopVirtualClock, TheTickCountIs32BitsAndWraps) {
  TMainLoop loop;
  TVirtualClock clock(loop, 0xFFFFF000u);
  EXPECT_EQ(loop.TickCount(), 0xFFFFF000u);
  std::vector<uint32_t> ticks;
  // The first run is at 0xFFFFF000 + 0x800 = 0xFFFFF800. The second is at 0x100000000, whose low
  // 32 bits are 0, while the timer itself keeps its order across the wrap.
  loop.SetTimer(0x800, [&] { ticks.push_back(loop.TickCount()); });
  clock.Advance(0x1000);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{0xFFFFF800u, 0u}));
}

TEST(MainLoopVirtualClock, TimersKeepTheTimeTheyHadLeftWhenTheClockChanges) {
  TMainLoop loop;
  int fired = 0;
  // Set before the virtual clock exists. Installing that clock at 10 moves the due time to 10 +
  // 60000 = 60010, so the timer neither fires at once nor loses its remaining wait.
  loop.SetTimer(60000, [&] { ++fired; });
  TVirtualClock clock(loop, 10);
  EXPECT_EQ(loop.NextTimerDue(), 60010u);
  clock.Advance(60000);
  EXPECT_EQ(fired, 1);
}

// Windows 1 and 2 exist; window 3 never did.
class TTwoWindows : public TLoopTargets {
 public:
  bool WindowExists(uint32_t window) const override { return window == 1 || window == 2; }
  // Keeps window and message together, so the test can check the routing as well as the order of
  // delivery.
  void DeliverToWindow(TLoopMessage& m) override { Got.emplace_back(m.Window, m.Msg); }
  std::vector<std::pair<uint32_t, uint32_t>> Got;
};

TEST(MainLoop, MessagesForWindowsGoToTheirTargetsAndForGoneOnesAreDroppedAndReleased) {
  TMainLoop loop;
  TTwoWindows targets;
  loop.SetTargets(&targets);
  std::vector<std::pair<uint32_t, uint32_t>> hooked;
  std::vector<uint32_t> application;
  // Leaves the handled flag alone, and the messages still reach their targets, so the flag starts
  // out false.
  loop.SetMessageHook(
      [&](TLoopMessage& m, bool&) { hooked.emplace_back(m.Window, m.Msg); });
  loop.SetWindowProc([&](TLoopMessage& m) { application.push_back(m.Msg); });
  gReleased = 0;
  loop.PostMessageTo(2, WM_USER + 1, 0, 0);
  // Window 3 does not exist, so neither the hook nor a target sees this message, yet its owned
  // parameter must still be released.
  loop.PostMessageTo(3, WM_USER + 2, 7, 0, CountRelease);
  loop.PostMessage(WM_USER + 3, 0, 0);
  loop.PostMessageTo(1, WM_USER + 4, 0, 0);
  loop.ProcessMessages();
  using P = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(targets.Got, (std::vector<P>{{2, WM_USER + 1}, {1, WM_USER + 4}}));
  EXPECT_EQ(application, (std::vector<uint32_t>{WM_USER + 3}));
  // A message posted without a window carries window 0 and goes to the window procedure instead of
  // the targets.
  EXPECT_EQ(hooked, (std::vector<P>{{2, WM_USER + 1}, {0, WM_USER + 3}, {1, WM_USER + 4}}))
      << "the dropped message never reaches the hook";
  EXPECT_EQ(gReleased, 1);
}

TEST(MainLoop, TheProcessHasOneMainLoop) {
  // Comparing addresses shows that repeated calls return the same object, not equal copies.
  EXPECT_EQ(&MainLoop(), &MainLoop());
}

}  // namespace
}  // namespace zn
