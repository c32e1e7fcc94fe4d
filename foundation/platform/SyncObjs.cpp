/*
 * Keeps the event as one flag under a mutex: SetEvent raises it and wakes waiters through the
 * condition variable, and WaitFor tests it again after each wake-up, so a stray wake-up releases
 * nobody.
 */
#include "foundation/platform/SyncObjs.h"

#include <chrono>

namespace zn {

void TSyncEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void TSyncEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

TWaitResult TSyncEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return signalled_; };
  if (timeoutMs == INFINITE) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return TWaitResult::wrTimeout;
  }
  // Cleared before the lock is released, so no second waiter can take the same signal.
  if (!manualReset_) signalled_ = false;
  return TWaitResult::wrSignaled;
}

bool TSyncEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

}  // namespace zn
