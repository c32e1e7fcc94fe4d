#include "foundation/platform/MainLoop.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "foundation/platform/Cp1251.h"

namespace zn {

TMainLoop::~TMainLoop() {
  std::deque<TLoopMessage> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    left.swap(queue_);
  }
  // The messages release what they own as they go.
}

void TMainLoop::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            TLoopMessage::TReleaseParam release) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.emplace_back(msg, wParam, lParam, release);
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
  }
  posted_.notify_all();
}

bool TMainLoop::Terminated() const {
  std::lock_guard<std::mutex> guard(lock_);
  return terminated_;
}

bool TMainLoop::ProcessMessage() {
  std::unique_lock<std::mutex> guard(lock_);
  if (queue_.empty()) {
    guard.unlock();
    return RunDueTimer();
  }
  TLoopMessage message(std::move(queue_.front()));
  queue_.pop_front();
  guard.unlock();
  Dispatch(message);
  return true;
}

void TMainLoop::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

bool TMainLoop::HandleMessage(uint32_t timeoutMs) {
  const bool forEver = timeoutMs == 0xFFFFFFFFu;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      if (terminated_) return false;
      if (!queue_.empty()) break;
      // The earliest timer bounds the wait; timers change only on this thread.
      TClock::time_point wake = TClock::time_point::max();
      for (const auto& entry : timers_) wake = std::min(wake, entry.second.Due);
      const TClock::time_point now = TClock::now();
      if (wake <= now) break;
      if (!forEver) {
        if (now >= deadline) return false;
        wake = std::min(wake, deadline);
      }
      if (wake == TClock::time_point::max()) {
        posted_.wait(guard);
      } else {
        posted_.wait_until(guard, wake);
      }
    }
  }
  return ProcessMessage();
}

void TMainLoop::Run() {
  while (!Terminated()) HandleMessage();
}

uint32_t TMainLoop::SetTimer(uint32_t intervalMs, TTimerProc proc) {
  const std::chrono::milliseconds interval(intervalMs == 0 ? 1 : intervalMs);
  do {
    ++lastTimerId_;
  } while (lastTimerId_ == 0 || timers_.count(lastTimerId_) != 0);
  timers_[lastTimerId_] = TTimer{interval, TClock::now() + interval, std::move(proc)};
  return lastTimerId_;
}

void TMainLoop::KillTimer(uint32_t id) {
  timers_.erase(id);
}

void TMainLoop::Dispatch(TLoopMessage& message) {
  try {
    bool handled = false;
    if (messageHook_) {
      // A copy: the hook may replace itself while it runs.
      TMessageHook hook = messageHook_;
      hook(message, handled);
    }
    if (!handled && windowProc_) {
      TWindowProc proc = windowProc_;
      proc(message);
    }
  } catch (...) {
    Report(std::current_exception());
  }
}

bool TMainLoop::RunDueTimer() {
  const TClock::time_point now = TClock::now();
  auto due = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.Due <= now && (due == timers_.end() || it->second.Due < due->second.Due))
      due = it;
  }
  if (due == timers_.end()) return false;
  due->second.Due = now + due->second.Interval;
  // A copy: the procedure may kill its own timer.
  TTimerProc proc = due->second.Proc;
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
