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
      : Name(name), Dump(dump ? 1 : 0), Step(step) {}
  TCounter(const TCounter&) = delete;
  TCounter& operator=(const TCounter&) = delete;

  // Adds one atomically. When the step is not 0 and the new count is a multiple of it,
  // logs "cnt <name> = <count>", writes out the session's trace when the dump flag is
  // set, and answers true; otherwise false.
  bool Inc();
  // Inc; when it logged, also "cnt <name> msg: <message>".
  bool IncWithMessage(std::string_view message);
  void Reset() { count_.exchange(0); }
  int32_t GetCount() const { return count_.load(); }

  const std::string Name;
  const uint8_t Dump;
  const int32_t Step;

 private:
  std::atomic<int32_t> count_{0};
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
