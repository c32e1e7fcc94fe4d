// The event loop of a thread: the stand-in for the window messages that the system posts
// to its main window, for its timers and for the application's message hooks.
//
// A loop holds a FIFO of posted messages (number, wParam, lParam). Any thread may post;
// the loop's thread takes the messages out in order and dispatches each one: the
// pre-dispatch hook sees it first and may mark it handled, otherwise the window procedure
// that the loop's owner installed gets it. An exception that escapes either goes to the
// exception hook, and the loop goes on. Timers run their procedure on the loop's thread
// when they are due and no posted message is waiting.
//
// A posted message may own what its wParam points at (a frame, a record): it is then
// posted with a release function, which runs when the message leaves the loop unless the
// handler took the wParam over (`TakeWParam`). A message that is never handled (the loop
// is destroyed with it queued) is released all the same.
//
// Invariants:
// - Messages are dispatched in the order in which they were posted, one at a time.
// - `ProcessMessages` and `HandleMessage` are re-entrant: a handler may call them to let
//   later messages run inside it (a waiting call does so); the queue's lock is never held
//   while a message is dispatched.
// - Hooks, the window procedure and timers are set and changed on the loop's thread only;
//   `PostMessage`, `PostedCount` and `Terminate` may be called from any thread.
//
// The process's main loop is `MainLoop()`; a test or a worker thread may run a loop of its
// own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>

namespace zn {

// The first private window message number.
inline constexpr uint32_t WM_USER = 0x0400;

class TLoopMessage {
 public:
  using TReleaseParam = void (*)(uintptr_t wParam);

  TLoopMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, TReleaseParam release)
      : Msg(msg), WParam(wParam), LParam(lParam), release_(release) {}
  TLoopMessage(TLoopMessage&& other) noexcept
      : Msg(other.Msg), WParam(other.WParam), LParam(other.LParam), release_(other.release_) {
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

  const uint32_t Msg;
  const uintptr_t WParam;
  const intptr_t LParam;

 private:
  TReleaseParam release_;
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

  // Queues a message; release, when given, frees what wParam owns (see above).
  void PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                   TLoopMessage::TReleaseParam release = nullptr);
  // The number of messages posted and not yet taken out.
  int32_t PostedCount() const;
  // Makes Run return and every wait of HandleMessage end.
  void Terminate();
  bool Terminated() const;

  // --- The loop's thread ------------------------------------------------------------

  // Dispatches the first queued message, or else runs one due timer; false when there
  // was nothing to do.
  bool ProcessMessage();
  // ProcessMessage until there is nothing to do (messages posted meanwhile included).
  void ProcessMessages();
  // Waits up to timeoutMs (INFINITE of SyncObjs.h: 0xFFFFFFFF waits for ever) for a
  // message or a due timer and handles it; false when nothing came in time or the loop
  // was terminated.
  bool HandleMessage(uint32_t timeoutMs = 0xFFFFFFFFu);
  // HandleMessage until Terminate.
  void Run();

  // A timer whose procedure runs every intervalMs (at least 1) from now on; answers its
  // id (never 0).
  uint32_t SetTimer(uint32_t intervalMs, TTimerProc proc);
  // Nothing for an unknown id.
  void KillTimer(uint32_t id);

  void SetMessageHook(TMessageHook hook) { messageHook_ = std::move(hook); }
  void SetWindowProc(TWindowProc proc) { windowProc_ = std::move(proc); }
  // Without a hook an escaping exception is written to standard error.
  void SetExceptionHook(TExceptionHook hook) { exceptionHook_ = std::move(hook); }

 private:
  using TClock = std::chrono::steady_clock;
  struct TTimer {
    std::chrono::milliseconds Interval;
    TClock::time_point Due;
    TTimerProc Proc;
  };

  void Dispatch(TLoopMessage& message);
  // Runs the earliest due timer; false when none is due.
  bool RunDueTimer();
  void Report(std::exception_ptr error);

  mutable std::mutex lock_;
  std::condition_variable posted_;
  // Guarded by lock_:
  std::deque<TLoopMessage> queue_;
  bool terminated_ = false;

  // The loop's thread only:
  std::map<uint32_t, TTimer> timers_;
  uint32_t lastTimerId_ = 0;
  TMessageHook messageHook_;
  TWindowProc windowProc_;
  TExceptionHook exceptionHook_;
};

// The process's main loop, made at first use.
TMainLoop& MainLoop();

}  // namespace zn
