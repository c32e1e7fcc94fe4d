// A clock of the service flow that moves only when the test lets the flow's next sleep
// pass: each Step hands one sleep over, moves the time by its length and waits until the
// flow sleeps again, so that whatever the flow did after that sleep is done when Step
// returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "server/AutoRestart.h"

namespace zn::test {

class TSteppedClock : public TServiceClock {
 public:
  explicit TSteppedClock(TDateTime now) : now_(now) {}

  TDateTime Now() override {
    std::lock_guard<std::mutex> guard(lock_);
    return now_;
  }
  void Set(TDateTime now) {
    std::lock_guard<std::mutex> guard(lock_);
    now_ = now;
  }
  void Sleep(uint32_t ms, const std::function<bool()>& stopped) override {
    std::unique_lock<std::mutex> guard(lock_);
    sleeps_.push_back(ms);
    ++asleep_;
    woken_.notify_all();
    woken_.wait(guard, [&] { return granted_ > 0 || stopped(); });
    --asleep_;
    if (granted_ > 0) {
      --granted_;
      now_ += ms / 86400000.0;
      ++passed_;
    }
    woken_.notify_all();
  }

  // Lets n sleeps pass one by one; false when the flow did not sleep again within 20 s.
  bool Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      std::unique_lock<std::mutex> guard(lock_);
      if (!woken_.wait_for(guard, std::chrono::seconds(20), [&] { return asleep_ > 0; }))
        return false;
      const int64_t before = passed_;
      ++granted_;
      woken_.notify_all();
      if (!woken_.wait_for(guard, std::chrono::seconds(20),
                           [&] { return passed_ > before && asleep_ > 0; }))
        return false;
    }
    return true;
  }
  // Lets the next n sleeps pass without waiting for them.
  void Grant(int n) {
    std::lock_guard<std::mutex> guard(lock_);
    granted_ += n;
    woken_.notify_all();
  }
  // The flow sleeps now (within 20 s).
  bool Asleep() {
    std::unique_lock<std::mutex> guard(lock_);
    return woken_.wait_for(guard, std::chrono::seconds(20), [&] { return asleep_ > 0; });
  }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> guard(lock_);
    return sleeps_;
  }

 private:
  // Guarded by lock_ (the base's):
  TDateTime now_;
  std::vector<uint32_t> sleeps_;
  int32_t asleep_ = 0;
  int32_t granted_ = 0;
  int64_t passed_ = 0;
};

}  // namespace zn::test
