// The server's request lock: many readers or one writer, with the writer preferred.
//
// Client requests hold it shared; the data restart and the scheduled script hold it
// exclusive. Once a writer asks, readers that arrive after it wait until it has had its
// turn, so a steady stream of overlapping requests cannot keep a restart waiting; the
// writer itself waits only for the readers already inside.
//
// Invariants (under lock_): writer_ implies readers_ == 0; a new reader enters only while
// no writer holds the lock or waits for it. A thread holding the lock shared must not ask
// for it exclusive (it would wait for itself).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zn {

class TRequestLock {
 public:
  void LockShared();
  void UnlockShared();
  void Lock();
  void Unlock();
  // A writer holds the lock or waits for it (for tests that order their threads).
  bool WriterPending() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_:
  int32_t readers_ = 0;
  int32_t writersWaiting_ = 0;
  bool writer_ = false;
};

}  // namespace zn
