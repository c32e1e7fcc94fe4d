// The one loop with the window layer: the order of a turn, the hook, dropped messages,
// the virtual clock inside modal loops, the application object and the foundation's hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "controls/platform/Application.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/tests/HeadlessFixture.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Checks how one loop shares its turns between posted messages, input, painting and timers, on a
// virtual clock that makes waiting take no real time. Posted messages and queued events wait for a
// turn, while a sent message calls the window's procedure at once. A modal loop is imitated by
// calling HandleMessage; when a turn finds nothing to do, the clock jumps to the next timer.
// Timers and signals that refer to a test's locals are removed before those locals go. The test of
// the layer's start and end uses no fixture, because it must find the layer not running.
class LoopTest : public THeadlessTest {};

// A plain function has no captures to count in, so the counter is global and a test sets it to 0
// before use.
std::atomic<int> gReleased{0};
void CountRelease(uintptr_t) {
  ++gReleased;
}

TEST_F(LoopTest, ATurnTakesAPostedMessageThenInputThenAPaintPassThenATimer) {
  TWindowHandle w = Make(0, TRect{0, 0, 50, 50});
  Pump();
  ClearSeen();
  std::vector<std::string> order;
  std::vector<uint32_t> hooked;
  MainLoop().SetMessageHook([&](TLoopMessage& m, bool&) { hooked.push_back(m.Msg); });
  On(w, [&](TMessage& m) {
    // Posted while the release of the same click already waits as input; it still comes before
    // that release, as posted messages go first.
    if (m.Msg == WM_LBUTTONDOWN) PostMessage(w, WM_USER + 2);
  });
  PostMessage(w, WM_USER + 1);
  Backend().QueueClick(THeadlessBackend::At(w, TPoint{5, 5}));
  InvalidateRect(w, nullptr, false);
  const uint32_t timer = MainLoop().SetTimer(10, [&] { order.push_back("timer"); });
  // Makes the timer due before the first turn, so its last place comes from the order of a turn
  // and not from the time. The clock then stands still, so it ticks once and the turns run out.
  Backend().VirtualClock().JumpTo(Backend().VirtualClock().Now() + 10);
  // One turn at a time, so that the timer's place in the order shows.
  while (MainLoop().ProcessMessage()) {
    for (uint32_t msg : SeenNumbers({WM_USER + 1, WM_USER + 2, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                     WM_PAINT}))
      order.push_back(std::to_string(msg));
    ClearSeen();
  }
  // WM_USER is 1024, so 1025 and 1026 are the posted messages; 513 and 514 are the left press and
  // release, and 15 is the paint.
  EXPECT_EQ(order, (std::vector<std::string>{"1025", "513", "1026", "514", "15", "timer"}));
  EXPECT_EQ(hooked, (std::vector<uint32_t>{WM_USER + 1, WM_LBUTTONDOWN, WM_USER + 2,
                                           WM_LBUTTONUP}))
      << "posted and input messages pass the hook; paints, timers and sent messages do not";
  // The hook refers to a local vector and the loop outlives this test, so it must be taken off.
  MainLoop().SetMessageHook(nullptr);
  MainLoop().KillTimer(timer);
}

TEST_F(LoopTest, AMessageForADestroyedWindowIsDroppedAndReleasedOnce) {
  TWindowHandle w = Make(0, TRect{0, 0, 10, 10});
  gReleased = 0;
  // The last argument is called to free what the message carries. It must run even if no window
  // ever gets the message, or the payload would leak.
  PostMessage(w, WM_USER, 0, 0, CountRelease);
  DestroyWindow(w);
  ClearSeen();
  Pump();
  EXPECT_TRUE(Seen({WM_USER}).empty());
  EXPECT_EQ(gReleased, 1);
}

TEST_F(LoopTest, SendMessageCallsTheProcedureAtOnceAndOnlyOnTheLoopThread) {
  TWindowHandle w = Make(0, TRect{0, 0, 10, 10});
  On(w, [](TMessage& m) {
    if (m.Msg == WM_USER) m.Result = static_cast<intptr_t>(m.WParam) * 2;
  });
  // The handler doubles 21 before SendMessage returns, without a turn of the loop.
  EXPECT_EQ(SendMessage(w, WM_USER, 21), 42);
  std::string error;
  std::thread other([&] {
    // The exception must be caught inside the thread, since one that leaves a thread's function
    // ends the program. The text is read after the join, so it needs no lock.
    try {
      SendMessage(w, WM_USER, 1);
    } catch (const EZnException& e) {
      error = e.what();
    }
  });
  other.join();
  EXPECT_EQ(error, "Окно вызвано не из потока цикла сообщений"_cp);
  // PostMessage from another thread is fine.
  std::thread poster([&] { PostMessage(w, WM_USER + 5, 7); });
  // The message is surely in the queue once the thread has ended, so one pump is enough.
  poster.join();
  ClearSeen();
  Pump();
  ASSERT_EQ(Seen({WM_USER + 5}).size(), 1u);
  EXPECT_EQ(Seen({WM_USER + 5})[0].WParam, 7u);
}

TEST_F(LoopTest, IdleActionsActInsideAModalLoopBeforeTheClockMoves) {
  TWindowHandle w = Make(0, TRect{0, 0, 10, 10});
  Pump();
  bool done = false;
  std::vector<uint64_t> at;
  Backend().AddIdleAction([&] { at.push_back(Backend().VirtualClock().Now()); });
  // This click ends the loop below. Had the clock moved first, the timer would have ticked and the
  // recorded time would be 1000 instead of 0.
  Backend().AddIdleAction([&] { Backend().QueueClick(THeadlessBackend::At(w, TPoint{1, 1})); });
  On(w, [&](TMessage& m) {
    if (m.Msg == WM_LBUTTONUP) done = true;
  });
  int ticks = 0;
  const uint32_t timer = MainLoop().SetTimer(1000, [&] { ++ticks; });
  Application().ModalStarted();
  while (!done) Application().HandleMessage();
  Application().ModalFinished();
  MainLoop().KillTimer(timer);
  EXPECT_EQ(at, (std::vector<uint64_t>{0})) << "the step ran before the clock jumped";
  EXPECT_EQ(ticks, 0);
}

TEST_F(LoopTest, AModalLoopWithNothingThatCouldComeStallsInsteadOfHanging) {
  int stalls = 0;
  Backend().VirtualClock().SetStallHandler([&] { ++stalls; });
  // No message, input or timer is there to wait for, so the clock calls the stall handler and the
  // turn returns.
  Application().HandleMessage();
  EXPECT_EQ(stalls, 1);
  // An armed timer is something to wait for: the clock jumps to it.
  int ticks = 0;
  const uint32_t timer = MainLoop().SetTimer(250, [&] { ++ticks; });
  Application().HandleMessage();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(Backend().VirtualClock().Now(), 250u);
  MainLoop().KillTimer(timer);
}

TEST_F(LoopTest, TheApplicationTracksModalRunsTheActiveStateAndItsMainWindow) {
  TApplication& app = Application();
  std::vector<intptr_t> modal, active;
  struct TProbe : TObject {
    std::vector<intptr_t>* Out = nullptr;
    void Got(TObject*, intptr_t p) { Out->push_back(p); }
  } modalProbe, activeProbe;
  modalProbe.Out = &modal;
  activeProbe.Out = &active;
  app.ModalSignal().Connect(SignalMethod<&TProbe::Got>(&modalProbe));
  app.ActiveSignal().Connect(SignalMethod<&TProbe::Got>(&activeProbe));
  app.ModalStarted();
  app.ModalStarted();
  EXPECT_EQ(app.ModalLevel(), 2);
  app.ModalFinished();
  app.ModalFinished();
  // The signal fires at each start and finish, nested ones too. It carries 1 or 0 and not the
  // level, which would have given 2 for the second start.
  EXPECT_EQ(modal, (std::vector<intptr_t>{1, 1, 0, 0}));
  app.SetActive(true);
  app.SetActive(true);
  app.SetActive(false);
  EXPECT_EQ(active, (std::vector<intptr_t>{1, 0})) << "only changes fire";
  // The application outlives the probes on the stack, so they must be disconnected before they go.
  app.ModalSignal().Disconnect(SignalMethod<&TProbe::Got>(&modalProbe));
  app.ActiveSignal().Disconnect(SignalMethod<&TProbe::Got>(&activeProbe));

  // Destroying the main window terminates (shown on a loop of its own, so that the main
  // loop of the other tests is not ended).
  TMainLoop loop;
  TApplication own(loop);
  // Only the number is compared, so no real window is needed. The end of window 76 changes
  // nothing; that of 77 terminates and clears the main window.
  own.SetMainWindow(77);
  own.WindowDestroyed(76);
  EXPECT_FALSE(own.Terminated());
  own.WindowDestroyed(77);
  EXPECT_TRUE(own.Terminated());
  EXPECT_EQ(own.MainWindow(), 0u);
}

TEST(WindowLayerStart, TheLayerOwnsTheFoundationHooksWhileItRunsAndRestoresTheNeutralOnes) {
  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  HeadlessBackend().SetScreen(TRect{0, 0, 800, 600}, TRect{0, 0, 800, 560});
  EXPECT_EQ(GetScreenRect(false), (TRect{0, 0, 800, 600}));
  EXPECT_EQ(GetScreenRect(true), (TRect{0, 0, 800, 560}));
  HeadlessBackend().QueueMouseMove(TPoint{30, 40}, 0);
  HeadlessBackend().QueueKeyDown(VK_SHIFT, kShiftBit);
  MainLoop().ProcessMessages();
  EXPECT_EQ(GetMousePos(), (TPoint{30, 40}));
  EXPECT_EQ(GetCurrentShiftState(), kShiftBit);
  SetClipboardText("буфер"_cp);
  EXPECT_EQ(HeadlessBackend().ClipboardUtf8(), "буфер");
  // A second start is refused while the layer runs.
  EXPECT_THROW(InitializeWindowLayer(std::make_unique<THeadlessBackend>()), EZnException);
  FinalizeWindowLayer();
  EXPECT_FALSE(WindowLayerRunning());
  // Shift was never released and the clipboard held a text, so these empty answers come from the
  // neutral hooks and not from state left by the backend.
  EXPECT_EQ(GetScreenRect(false), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(GetCurrentShiftState(), 0);
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_THROW(CreateWindow(TCreateParams{}), EZnException);
}

TEST_F(LoopTest, ScreenAndSystemValues) {
  EXPECT_EQ(GetScreenBounds(), (TRect{0, 0, 1280, 1024}));
  EXPECT_EQ(GetWorkArea(), (TRect{0, 0, 1280, 984}));
  struct TCase {
    int32_t Index;
    int32_t Value;
  };
  // The full-screen height is that of the work area, 984, and not the screen's 1024. An unknown
  // index gives 0.
  for (const TCase& c : {TCase{SM_CXSCREEN, 1280}, TCase{SM_CYSCREEN, 1024},
                         TCase{SM_CXFULLSCREEN, 1280}, TCase{SM_CYFULLSCREEN, 984},
                         TCase{SM_CYHSCROLL, 17}, TCase{SM_CXDRAG, 4}, TCase{SM_CXDOUBLECLK, 4},
                         TCase{12345, 0}})
    EXPECT_EQ(GetSystemMetrics(c.Index), c.Value) << c.Index;
  Backend().SetScreen(TRect{0, 0, 640, 480}, TRect{0, 20, 640, 480});
  // The height counts from the top of the work area: 480 - 20 = 460. The values follow the screen
  // set last.
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 460);
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  uint32_t lines = 0;
  EXPECT_TRUE(SystemParametersInfo(SPI_GETWHEELSCROLLLINES, &lines));
  EXPECT_EQ(lines, 3u);
  TRect work;
  EXPECT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, &work));
  EXPECT_EQ(work, (TRect{0, 20, 640, 480}));
  // Colours keep blue in the high byte and red in the low one: 0xD77800 is blue 0xD7, green 0x78,
  // red 0. The first pair names its type so that the bare braces after it can take it over.
  for (auto [index, color] : {std::pair{COLOR_WINDOW, 0xFFFFFFu}, {COLOR_WINDOWTEXT, 0u},
                              {COLOR_HIGHLIGHT, 0xD77800u}, {COLOR_HIGHLIGHTTEXT, 0xFFFFFFu},
                              {COLOR_BTNFACE, 0xF0F0F0u}, {COLOR_GRAYTEXT, 0x6D6D6Du},
                              {COLOR_INFOBK, 0xE1FFFFu}})
    EXPECT_EQ(GetSysColor(index), color) << index;
}

}  // namespace
}  // namespace zn::testing
