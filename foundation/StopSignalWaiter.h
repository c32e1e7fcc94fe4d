// Stopping a program by signal: SIGTERM and SIGINT (a service manager's stop, a person's
// Ctrl+C), optionally SIGUSR1 and SIGUSR2 (pause and continue).
//
// BlockSignals blocks the signals in the calling thread and so in every thread made
// after it (call it first thing in main). The waiter then takes them with sigwait on a
// thread of its own and hands each to a handler on that thread: a stop signal to the
// stop handler, a pause signal to the pause handler; it goes on waiting after either, so
// a handler that posts to a loop must be safe to call again. Without the block a signal
// ends the process as the system does by default.
//
// The waiter's thread starts with the signals blocked whatever its maker's mask, so the
// wake that the destructor sends it (a SIGTERM to that thread alone, after the done flag)
// never reaches it as a default action and never calls a handler.
#pragma once

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace zn {

class TStopSignalWaiter {
 public:
  // Blocks SIGTERM and SIGINT, with SIGUSR1 and SIGUSR2 too when asked.
  static void BlockSignals(bool withPauseSignals = false);

  // The pause handler, when given, takes SIGUSR1 and SIGUSR2 (its argument the signal).
  explicit TStopSignalWaiter(std::function<void()> onStop,
                             std::function<void(int signal)> onPause = {});
  ~TStopSignalWaiter();
  TStopSignalWaiter(const TStopSignalWaiter&) = delete;
  TStopSignalWaiter& operator=(const TStopSignalWaiter&) = delete;

  // The waiting thread, to which a test sends a signal.
  pthread_t NativeHandle() { return thread_.native_handle(); }

 private:
  static sigset_t Signals(bool withPauseSignals);
  void Wait();

  const std::function<void()> onStop_;
  const std::function<void(int signal)> onPause_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace zn
