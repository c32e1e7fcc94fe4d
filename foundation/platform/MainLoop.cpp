/*
 * Runs a thread's event loop: posted messages go into a locked queue, and the loop's thread takes
 * them out one at a time, gives input, painting and timers their turn, and sleeps when nothing is
 * pending. HandleMessage drives it: it tries a turn with ProcessMessage, then an idle action, then
 * waits until the nearer of its own deadline and the next timer, and looks again. A virtual clock
 * moves time forward in place of that sleep. Dispatch and RunDueTimer hand a handler's exception
 * to Report, so it does not unwind the loop.
 */
#include "foundation/platform/MainLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/platform/Cp1251.h"

namespace zn {

// ---------------------------------------------------------------------------
// Clocks

uint64_t TSystemClock::Now() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

TVirtualClock::TVirtualClock(TMainLoop& loop, uint64_t start) : loop_(loop), now_(start) {
  loop_.SetClock(this);
}

TVirtualClock::~TVirtualClock() {
  // SetClock still asks this clock for the time, to work out what each timer had left, so it must
  // run while now_ exists. The loop has to outlive the clock.
  loop_.SetClock(nullptr);
}

void TVirtualClock::JumpTo(uint64_t time) {
  if (time > now_.load()) now_.store(time);
}

// A timer of interval 10 set at time 0 runs at 10 and 20 in a span of 25, and the clock stops at
// 25 with the next tick due at 30. ProcessMessages leaves no timer due at the current time, so
// each further round moves the clock on.
void TVirtualClock::Advance(uint32_t ms) {
  const uint64_t end = now_.load() + ms;
  for (;;) {
    loop_.ProcessMessages();
    const uint64_t due = loop_.NextTimerDue();
    if (due > end) break;
    JumpTo(due);
  }
  JumpTo(end);
  loop_.ProcessMessages();
}

void TVirtualClock::Stall() {
  if (stall_) {
    TStallHandler handler = stall_;
    handler();
    return;
  }
  std::fprintf(stderr,
               "virtual clock: a wait for ever with no message, input, invalid window, "
               "timer or idle action pending would never end\n");
  std::abort();
}

// ---------------------------------------------------------------------------
// The loop

TMainLoop::~TMainLoop() {
  // Emptied under the lock but destroyed after it is given up, so release functions do not run
  // with lock_ held.
  std::deque<TLoopMessage> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    left.swap(queue_);
    queued_.store(0);
  }
  // The messages release what they own as they go.
}

void TMainLoop::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            TLoopMessage::TReleaseParam release) {
  PostMessageTo(0, msg, wParam, lParam, release);
}

void TMainLoop::PostMessageTo(uint32_t window, uint32_t msg, uintptr_t wParam,
                              intptr_t lParam, TLoopMessage::TReleaseParam release) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.emplace_back(window, msg, wParam, lParam, release);
    queued_.store(queue_.size());
    // SetSource takes the same lock, so the source cannot be exchanged during this call. In
    // return, Wake must not call back into methods that take lock_.
    if (source_) source_->Wake();
  }
  posted_.notify_all();
}

int32_t TMainLoop::PostedCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(queue_.size());
}

void TMainLoop::Terminate() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    terminated_ = true;
    if (source_) source_->Wake();
  }
  posted_.notify_all();
}

bool TMainLoop::Terminated() const {
  std::lock_guard<std::mutex> guard(lock_);
  return terminated_;
}

void TMainLoop::SetClock(TLoopClock* clock) {
  if (clock == nullptr) clock = &systemClock_;
  const uint64_t oldNow = clock_.load()->Now();
  const uint64_t newNow = clock->Now();
  // Each timer keeps the time it had left.
  for (auto& entry : timers_) {
    // With 300 on the old clock and 0 on the new one, a timer due at 500 becomes due at 200. An
    // overdue timer has 0 left and is due at once, where a plain subtraction would wrap round.
    const uint64_t left = entry.second.Due > oldNow ? entry.second.Due - oldNow : 0;
    entry.second.Due = newNow + left;
  }
  clock_.store(clock);
}

void TMainLoop::SetSource(TLoopSource* source) {
  std::lock_guard<std::mutex> guard(lock_);
  source_ = source;
}

bool TMainLoop::ProcessMessage() {
  if (queued_.load() != 0) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!queue_.empty()) {
      TLoopMessage message(std::move(queue_.front()));
      queue_.pop_front();
      queued_.store(queue_.size());
      guard.unlock();
      Dispatch(message);
      return true;
    }
  }
  if (source_) {
    if (source_->ProcessInput()) return true;
    if (source_->ProcessPaint()) return true;
  }
  return RunDueTimer();
}

void TMainLoop::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

bool TMainLoop::HandleMessage(uint32_t timeoutMs) {
  const bool forEver = timeoutMs == 0xFFFFFFFFu;
  const uint64_t deadline = forEver ? TLoopClock::kForEver : Clock().Now() + timeoutMs;
  for (;;) {
    if (Terminated()) return false;
    if (ProcessMessage()) return true;
    if (source_ && source_->RunIdle()) return true;
    // Checked only after a turn was tried, so a timeout of 0 still takes one pending turn.
    if (!forEver && Clock().Now() >= deadline) return false;
    if (!WaitUntil(std::min(deadline, NextTimerDue()))) return false;
  }
}

void TMainLoop::Run() {
  while (!Terminated()) HandleMessage();
}

bool TMainLoop::WaitUntil(uint64_t deadline) {
  if (TVirtualClock* clock = Clock().AsVirtual()) return WaitOnVirtualClock(*clock, deadline);
  if (source_) {
    source_->Wait(deadline);
  } else {
    WaitForPost(deadline);
  }
  return true;
}

bool TMainLoop::WaitOnVirtualClock(TVirtualClock& clock, uint64_t deadline) {
  // Nothing was pending when the turn looked: a virtual wait moves the clock instead.
  if (deadline == TLoopClock::kForEver) {
    // Another thread may have posted since the turn looked; true sends HandleMessage round again
    // to take the message.
    if (PostedCount() > 0 || (source_ && source_->HasIdle())) return true;
    // Only another thread could still post; a virtual clock never waits for one.
    clock.Stall();
    return false;
  }
  clock.JumpTo(deadline);
  return true;
}

void TMainLoop::WaitForPost(uint64_t deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  // Posts and Terminate change these under the same lock, so an earlier one is seen here and a
  // later one finds the wait begun. A spurious wake-up only costs HandleMessage another round.
  if (terminated_ || !queue_.empty()) return;
  if (deadline == TLoopClock::kForEver) {
    posted_.wait(guard);
    return;
  }
  const uint64_t now = Clock().Now();
  if (deadline <= now) return;
  posted_.wait_for(guard, std::chrono::milliseconds(deadline - now));
}

uint32_t TMainLoop::SetTimer(uint32_t intervalMs, TTimerProc proc) {
  // An interval of 0 would leave the timer due again at the same moment, and ProcessMessages on a
  // virtual clock would never finish.
  const uint64_t interval = intervalMs == 0 ? 1 : intervalMs;
  do {
    ++lastTimerId_;
  } while (lastTimerId_ == 0 || timers_.count(lastTimerId_) != 0);
  timers_[lastTimerId_] = TTimer{interval, Clock().Now() + interval, std::move(proc)};
  return lastTimerId_;
}

void TMainLoop::KillTimer(uint32_t id) {
  timers_.erase(id);
}

uint64_t TMainLoop::NextTimerDue() const {
  uint64_t due = TLoopClock::kForEver;
  for (const auto& entry : timers_) due = std::min(due, entry.second.Due);
  return due;
}

void TMainLoop::Dispatch(TLoopMessage& message) {
  // A message for a window that is gone is dropped; its destructor releases what it owns.
  // Without a hook the delivery itself finds the window or drops the message.
  if (message.Window != 0 &&
      (targets_ == nullptr || (messageHook_ && !targets_->WindowExists(message.Window))))
    return;
  try {
    bool handled = false;
    if (messageHook_) {
      // A copy: the hook may replace itself while it runs.
      TMessageHook hook = messageHook_;
      hook(message, handled);
    }
    if (handled) return;
    if (message.Window != 0) {
      // Delivery drops it when the hook destroyed the window.
      if (targets_) targets_->DeliverToWindow(message);
    } else if (windowProc_) {
      TWindowProc proc = windowProc_;
      proc(message);
    }
  } catch (...) {
    Report(std::current_exception());
  }
}

void TMainLoop::DispatchInput(TLoopMessage& message) {
  Dispatch(message);
}

bool TMainLoop::RunDueTimer() {
  const uint64_t now = Clock().Now();
  auto due = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // Among timers due at the same time the lowest id wins, as the map is ordered by id.
    if (it->second.Due <= now && (due == timers_.end() || it->second.Due < due->second.Due))
      due = it;
  }
  if (due == timers_.end()) return false;
  // A late timer ticks once and counts its next interval from now.
  due->second.Due = now + due->second.Interval;
  // A copy: the procedure may kill its own timer.
  TTimerProc proc = due->second.Proc;
  // The iterator is not used from here on, since the procedure may erase its entry. The next due
  // time is already set, so a nested loop inside the procedure does not repeat this tick.
  try {
    proc();
  } catch (...) {
    Report(std::current_exception());
  }
  return true;
}

void TMainLoop::Report(std::exception_ptr error) {
  if (exceptionHook_) {
    TExceptionHook hook = exceptionHook_;
    try {
      hook(error);
      return;
    } catch (...) {
      // When the hook itself throws, its exception is printed in place of the first one.
      error = std::current_exception();
    }
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "unknown exception in a message handler\n");
  }
}

TMainLoop& MainLoop() {
  static TMainLoop loop;
  return loop;
}

}  // namespace zn
