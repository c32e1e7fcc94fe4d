// The store optimiser's thread. Records are never placed into free space by the writer;
// this thread gives the space back, one small step at a time under the work area's lock
// (the steps themselves are the work area's, ZnsOptimizer.cpp).
//
// Loop: wait for a wake-up; mark busy; run the callback; mark idle; again. A wake-up that
// comes while the callback runs is kept for the next round. The callback wakes the
// thread itself when its step did work, so steps follow each other until one finds
// nothing to do. Stop sets the stop flag and joins the thread: the loop looks at the
// flag between two callbacks, so a step that runs is always finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "foundation/Utils.h"

namespace zn {

class TIterateTread : public TNamedThread {
 public:
  // The callback runs on the thread; an error it raises is logged and ends that run (the
  // thread waits for the next wake-up).
  explicit TIterateTread(std::function<void()> callback);
  ~TIterateTread() override;

  // Lets the loop run the callback once more.
  void Wake();
  // Waits until the loop is idle (not inside the callback, no wake-up pending); false
  // when the time ran out first.
  bool WaitIdle(uint32_t timeoutMs);
  // Ends the loop and waits for the thread; nothing when it never started.
  void Stop();

 protected:
  void Execute() override;

 private:
  const std::function<void()> callback_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_:
  bool pending_ = false;  // a wake-up not yet taken by the loop
  bool busy_ = false;     // the callback runs
  bool stop_ = false;
};

}  // namespace zn
