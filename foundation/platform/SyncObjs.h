// The runtime's event object: a flag that threads wait on, over a mutex and a condition
// variable. It is TSyncEvent, since TEvent is the time engine's event record
// (foundation/TimeEngine.h), which the atoms include beside it.
//
// A manual-reset event stays signalled until ResetEvent; an automatic-reset event lets
// exactly one waiter through and clears itself as that waiter returns. Waits are measured
// on the steady clock, so changes of the wall clock do not lengthen or shorten them.
// An event is shared by the threads that wait on it and those that signal it; it must
// outlive all of them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zn {

// The timeout that waits for ever.
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum class TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TSyncEvent {
 public:
  TSyncEvent(bool manualReset, bool initialState)
      : manualReset_(manualReset), signalled_(initialState) {}
  TSyncEvent(const TSyncEvent&) = delete;
  TSyncEvent& operator=(const TSyncEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until the event is signalled (wrSignaled) or the timeout in milliseconds has
  // passed (wrTimeout); INFINITE waits for ever. Timeout 0 only tests the state.
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);
  // The state without waiting and without consuming an automatic-reset signal.
  bool IsSet() const;

 private:
  const bool manualReset_;
  bool signalled_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace zn
