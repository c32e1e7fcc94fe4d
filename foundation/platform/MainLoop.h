// The event loop of a thread: the stand-in for the window messages that the system posts
// to its windows, for its timers, its input and its repainting, and for the application's
// message hooks.
//
// A loop holds a FIFO of posted messages (target window, number, wParam, lParam). Any
// thread may post; the loop's thread takes the messages out in order and dispatches each
// one: the pre-dispatch hook sees it first and may mark it handled, otherwise a message
// for window 0 (the application window) goes to the window procedure that the loop's
// owner installed, and a message for another window goes to the window layer (the loop's
// targets), which drops it when the window no longer exists. An exception that escapes
// goes to the exception hook, and the loop goes on.
//
// One turn of the loop does the first of: the first posted message; one input event of
// the source (the window layer's backend), which passes the hook like a posted message;
// a paint pass of the source; one due timer. Paint passes and timers do not pass the
// hook. Without a source a turn is a posted message or a timer.
//
// Time comes from the loop's clock: the system's monotonic clock, or a virtual clock that
// a test steps. Timers, waits and `TickCount` all read it. With the virtual clock a wait
// never sleeps: a bounded wait with nothing due moves the clock to its end, a wait for
// ever moves it to the next due timer, and a wait for ever with nothing that could ever
// come (no message, input, invalid window, timer or idle action) is a stall, which the
// clock reports instead of hanging.
//
// A posted message may own what its wParam points at (a frame, a record): it is then
// posted with a release function, which runs when the message leaves the loop unless the
// handler took the wParam over (`TakeWParam`). A message that is never handled (the loop
// is destroyed with it queued, or its window is gone) is released all the same.
//
// Invariants:
// - Messages are dispatched in the order in which they were posted, one at a time.
// - `ProcessMessages` and `HandleMessage` are re-entrant: a handler may call them to let
//   later messages run inside it (a waiting call or a modal loop does so); the queue's
//   lock is never held while a message is dispatched.
// - Hooks, the window procedure, the clock, the source, the targets and timers are set
//   and changed on the loop's thread only; `PostMessage`, `PostMessageTo`, `PostedCount`,
//   `Terminate` and `TickCount` may be called from any thread.
//
// The process's main loop is `MainLoop()`; a test or a worker thread may run a loop of its
// own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

namespace zn {

// The first private window message number.
inline constexpr uint32_t WM_USER = 0x0400;

class TLoopMessage {
 public:
  using TReleaseParam = void (*)(uintptr_t wParam);

  TLoopMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, TReleaseParam release)
      : TLoopMessage(0, msg, wParam, lParam, release) {}
  TLoopMessage(uint32_t window, uint32_t msg, uintptr_t wParam, intptr_t lParam,
               TReleaseParam release)
      : Window(window), Msg(msg), WParam(wParam), LParam(lParam), release_(release) {}
  TLoopMessage(TLoopMessage&& other) noexcept
      : Window(other.Window),
        Msg(other.Msg),
        WParam(other.WParam),
        LParam(other.LParam),
        release_(other.release_) {
    other.release_ = nullptr;
  }
  TLoopMessage& operator=(TLoopMessage&&) = delete;
  TLoopMessage(const TLoopMessage&) = delete;
  ~TLoopMessage() {
    if (release_) release_(WParam);
  }

  // Hands what the wParam owns to the caller: the message no longer releases it.
  uintptr_t TakeWParam() {
    release_ = nullptr;
    return WParam;
  }
  bool OwnsWParam() const { return release_ != nullptr; }

  // The target window's handle; 0 is the application window.
  const uint32_t Window;
  const uint32_t Msg;
  const uintptr_t WParam;
  const intptr_t LParam;

 private:
  TReleaseParam release_;
};

class TMainLoop;
class TVirtualClock;

// Milliseconds on a monotonic count: what timers, waits and `TickCount` read.
class TLoopClock {
 public:
  static constexpr uint64_t kForEver = std::numeric_limits<uint64_t>::max();

  virtual ~TLoopClock() = default;
  // Any thread.
  virtual uint64_t Now() const = 0;
  // A virtual clock is moved by the loop instead of being waited for; nullptr for a
  // real one.
  virtual TVirtualClock* AsVirtual() { return nullptr; }
};

// The system's monotonic clock.
class TSystemClock final : public TLoopClock {
 public:
  uint64_t Now() const override;
};

// A clock that only moves when the test or the loop moves it. It installs itself as the
// loop's clock while it lives (timers keep the time they had left).
class TVirtualClock final : public TLoopClock {
 public:
  using TStallHandler = std::function<void()>;

  explicit TVirtualClock(TMainLoop& loop, uint64_t start = 0);
  ~TVirtualClock() override;
  TVirtualClock(const TVirtualClock&) = delete;
  TVirtualClock& operator=(const TVirtualClock&) = delete;

  uint64_t Now() const override { return now_.load(); }
  TVirtualClock* AsVirtual() override { return this; }

  // Moves the clock forward to the time; never back.
  void JumpTo(uint64_t time);
  // Runs the loop over the next ms milliseconds: whatever is pending is handled, then the
  // clock moves to the next due timer within the span, which runs at its due time, and
  // so on; the clock ends at the span's end.
  void Advance(uint32_t ms);

  // Called when a wait for ever finds nothing that could ever come; the wait then fails.
  // The default handler writes the reason to standard error and aborts, which fails the
  // test at once instead of letting it hang.
  void SetStallHandler(TStallHandler handler) { stall_ = std::move(handler); }
  void Stall();

 private:
  TMainLoop& loop_;
  std::atomic<uint64_t> now_;
  TStallHandler stall_;
};

// What the window layer's backend gives the loop: input, paint passes, waits and wakes.
class TLoopSource {
 public:
  virtual ~TLoopSource() = default;
  // Takes the next input event and dispatches what it becomes (through
  // TMainLoop::DispatchInput); false when no input event was waiting.
  virtual bool ProcessInput() = 0;
  // Runs a paint pass when some window is invalid; false when none was.
  virtual bool ProcessPaint() = 0;
  // Runs one idle action (a test step of the headless backend) when one is waiting;
  // false when none was. The loop calls it when nothing else is pending, before a wait.
  virtual bool RunIdle() = 0;
  // Whether an idle action waits (a wait for ever on a virtual clock is then no stall).
  virtual bool HasIdle() const = 0;
  // Waits until the loop's clock reaches the deadline (TLoopClock::kForEver: no bound),
  // input arrives or Wake is called. Only with a clock that is not virtual.
  virtual void Wait(uint64_t deadline) = 0;
  // Any thread: ends a running or the next Wait.
  virtual void Wake() = 0;
};

// The windows that posted messages go to: the window layer.
class TLoopTargets {
 public:
  virtual ~TLoopTargets() = default;
  virtual bool WindowExists(uint32_t window) const = 0;
  // Gives a message for a window (never 0) to its window procedure; nothing when the
  // window no longer exists.
  virtual void DeliverToWindow(TLoopMessage& message) = 0;
};

class TMainLoop {
 public:
  // Sets handled to stop the message from reaching the window procedure.
  using TMessageHook = std::function<void(TLoopMessage& message, bool& handled)>;
  using TWindowProc = std::function<void(TLoopMessage& message)>;
  using TExceptionHook = std::function<void(std::exception_ptr error)>;
  using TTimerProc = std::function<void()>;

  TMainLoop() = default;
  TMainLoop(const TMainLoop&) = delete;
  TMainLoop& operator=(const TMainLoop&) = delete;
  // Releases what the messages still queued own.
  ~TMainLoop();

  // --- Any thread -------------------------------------------------------------------

  // Queues a message for the application window; release, when given, frees what wParam
  // owns (see above).
  void PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                   TLoopMessage::TReleaseParam release = nullptr);
  // Queues a message for a window of the window layer (0: the application window).
  void PostMessageTo(uint32_t window, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                     TLoopMessage::TReleaseParam release = nullptr);
  // The number of messages posted and not yet taken out.
  int32_t PostedCount() const;
  // Makes Run return and every wait of HandleMessage end.
  void Terminate();
  bool Terminated() const;
  // The low 32 bits of the clock's milliseconds.
  uint32_t TickCount() const { return static_cast<uint32_t>(clock_.load()->Now()); }
  TLoopClock& Clock() const { return *clock_.load(); }

  // --- The loop's thread ------------------------------------------------------------

  // One turn (see above): the first queued message, else one input event, else a paint
  // pass, else one due timer; false when there was nothing to do.
  bool ProcessMessage();
  // ProcessMessage until there is nothing to do (messages posted meanwhile included).
  void ProcessMessages();
  // Waits up to timeoutMs (INFINITE of SyncObjs.h: 0xFFFFFFFF waits for ever) for a
  // turn and takes it; an idle action of the source also counts as the turn. False when
  // nothing came in time, the loop was terminated or the virtual clock stalled.
  bool HandleMessage(uint32_t timeoutMs = 0xFFFFFFFFu);
  // HandleMessage until Terminate.
  void Run();

  // A timer whose procedure runs every intervalMs (at least 1) from now on; answers its
  // id (never 0).
  uint32_t SetTimer(uint32_t intervalMs, TTimerProc proc);
  // Nothing for an unknown id.
  void KillTimer(uint32_t id);

  // The earliest due time of a timer on the clock; TLoopClock::kForEver without timers.
  uint64_t NextTimerDue() const;

  // Hook and delivery of a message that the source made from an input event.
  void DispatchInput(TLoopMessage& message);

  // nullptr restores the system clock; timers keep the time they had left.
  void SetClock(TLoopClock* clock);
  // nullptr: posted messages and timers only.
  void SetSource(TLoopSource* source);
  TLoopSource* Source() const { return source_; }
  // nullptr: messages for windows other than 0 are dropped.
  void SetTargets(TLoopTargets* targets) { targets_ = targets; }

  void SetMessageHook(TMessageHook hook) { messageHook_ = std::move(hook); }
  void SetWindowProc(TWindowProc proc) { windowProc_ = std::move(proc); }
  // Without a hook an escaping exception is written to standard error.
  void SetExceptionHook(TExceptionHook hook) { exceptionHook_ = std::move(hook); }
  // Hands an error that a nested loop caught to the hook, as an escaping one would go.
  void ReportError(std::exception_ptr error) { Report(error); }

 private:
  struct TTimer {
    uint64_t Interval;
    uint64_t Due;
    TTimerProc Proc;
  };

  void Dispatch(TLoopMessage& message);
  // Runs the earliest due timer; false when none is due.
  bool RunDueTimer();
  // Waits until the deadline, a post or input; false when a virtual clock stalled.
  bool WaitUntil(uint64_t deadline);
  bool WaitOnVirtualClock(TVirtualClock& clock, uint64_t deadline);
  void WaitForPost(uint64_t deadline);
  void Report(std::exception_ptr error);

  TSystemClock systemClock_;
  // Set on the loop's thread; read by TickCount on any thread.
  std::atomic<TLoopClock*> clock_{&systemClock_};

  mutable std::mutex lock_;
  std::condition_variable posted_;
  // Guarded by lock_:
  std::deque<TLoopMessage> queue_;
  bool terminated_ = false;
  // The queue's length, written under lock_ and read without it, so that a turn with
  // nothing posted (a stream of input) takes no lock.
  std::atomic<size_t> queued_{0};

  // Written under lock_ on the loop's thread (a post from another thread wakes it); read
  // freely on the loop's thread:
  TLoopSource* source_ = nullptr;

  // The loop's thread only:
  TLoopTargets* targets_ = nullptr;
  std::map<uint32_t, TTimer> timers_;
  uint32_t lastTimerId_ = 0;
  TMessageHook messageHook_;
  TWindowProc windowProc_;
  TExceptionHook exceptionHook_;
};

// The process's main loop, made at first use.
TMainLoop& MainLoop();

}  // namespace zn
