// Work counters of the data engine.
//
// A counter counts events of one kind (modifications, actions, iterations) across all
// threads and logs every step-th count on the "omDataEngine" channel, so that a long
// run shows its progress in the log without a line per event. A nil counter counts
// nothing: the per-thread counters (foundation/Signals.h) are nil on every thread but
// the starting one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace zn::dataengine {

class TCounter {
 public:
  TCounter(std::string_view name, bool dump, int32_t step)
      : Name(name), Dump(dump ? 1 : 0), Step(step), stepInverse_(InverseOf(step)) {}
  TCounter(const TCounter&) = delete;
  TCounter& operator=(const TCounter&) = delete;

  // Adds one atomically. When the step is not 0 and the new count is a multiple of it,
  // logs "cnt <name> = <count>", writes out the session's trace when the dump flag is
  // set, and answers true; otherwise false.
  // The engine counts every modification point: the common count is an add and a test
  // here, the logging a call.
  bool Inc() {
    const int32_t count = count_.fetch_add(1) + 1;
    return IsStepCount(count) && LogStep(count);
  }
  // Inc; when it logged, also "cnt <name> msg: <message>".
  bool IncWithMessage(std::string_view message);
  void Reset() { count_.exchange(0); }
  int32_t GetCount() const { return count_.load(); }
  // Whether Inc logs at this count: the step is not 0 and the count is a multiple of it.
  // For a positive step and a count of 0 or more it is answered without a division: n
  // is a multiple of d exactly when n * ceil(2^64 / d), taken modulo 2^64, is below
  // ceil(2^64 / d) (for every 32-bit n).
  bool IsStepCount(int32_t count) const {
    if (Step > 0 && count >= 0)
      return static_cast<uint64_t>(static_cast<uint32_t>(count)) * stepInverse_ <=
             stepInverse_ - 1;
    return Step != 0 && count % static_cast<int64_t>(Step) == 0;
  }

  const std::string Name;
  const uint8_t Dump;
  const int32_t Step;

 private:
  // ceil(2^64 / step) modulo 2^64 for a positive step (0 for a step of 1), else 0.
  static constexpr uint64_t InverseOf(int32_t step) {
    return step > 0 ? UINT64_MAX / static_cast<uint64_t>(step) + 1 : 0;
  }
  // Logs the step's line (and the trace when the dump flag is set); answers true.
  bool LogStep(int32_t count);

  std::atomic<int32_t> count_{0};
  const uint64_t stepInverse_;
};

// The nil-safe forms.
bool CounterInc(TCounter* counter);
bool CounterIncWithMessage(TCounter* counter, std::string_view message);
void CounterReset(TCounter* counter);

// Writes out the calling thread's session trace; the session context installs it at
// its start-up. Without one, a counter with the dump flag only logs its line.
using TTraceDumper = void (*)();
void SetCounterTraceDumper(TTraceDumper dumper);

// Start-up: the three per-thread counters of the calling (starting) thread; shutdown
// frees them and clears that thread's slots. Nested calls only count.
void RegisterDataCounters();
void UnregisterDataCounters();

}  // namespace zn::dataengine
