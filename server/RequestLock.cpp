/*
 * A shared and exclusive lock built on one mutex and one condition variable, where waiting writers
 * go before new readers.
 */
#include "server/RequestLock.h"

namespace zn {

void TRequestLock::LockShared() {
  std::unique_lock<std::mutex> guard(lock_);
  // A waiting writer holds back new readers, so a thread must not take the shared lock twice.
  changed_.wait(guard, [this] { return !writer_ && writersWaiting_ == 0; });
  ++readers_;
}

void TRequestLock::UnlockShared() {
  std::lock_guard<std::mutex> guard(lock_);
  if (--readers_ == 0) changed_.notify_all();
}

void TRequestLock::Lock() {
  std::unique_lock<std::mutex> guard(lock_);
  ++writersWaiting_;
  changed_.wait(guard, [this] { return !writer_ && readers_ == 0; });
  --writersWaiting_;
  writer_ = true;
}

void TRequestLock::Unlock() {
  std::lock_guard<std::mutex> guard(lock_);
  writer_ = false;
  changed_.notify_all();
}

bool TRequestLock::WriterPending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return writer_ || writersWaiting_ > 0;
}

}  // namespace zn
