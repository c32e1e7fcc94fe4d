/*
 * Turns process signals into ordinary calls on one dedicated thread. The constructor masks the
 * signals, starts the thread and restores its caller's mask; the thread then loops in sigwait
 * until the destructor sets the flag and wakes it.
 */
#include "foundation/StopSignalWaiter.h"

#include <cstring>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

void SetSignalMask(int how, const sigset_t* set, sigset_t* old) {
  // pthread functions return the error number rather than set errno, so the text is made from the
  // result.
  if (int error = pthread_sigmask(how, set, old); error != 0)
    RaiseError(Format("pthread_sigmask: %s", {std::string(std::strerror(error))}));
}

}  // namespace

sigset_t TStopSignalWaiter::Signals(bool withPauseSignals) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (withPauseSignals) {
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
  }
  return set;
}

void TStopSignalWaiter::BlockSignals(bool withPauseSignals) {
  const sigset_t set = Signals(withPauseSignals);
  SetSignalMask(SIG_BLOCK, &set, nullptr);
}

TStopSignalWaiter::TStopSignalWaiter(std::function<void()> onStop,
                                     std::function<void(int signal)> onPause)
    : onStop_(std::move(onStop)), onPause_(std::move(onPause)) {
  const sigset_t set = Signals(static_cast<bool>(onPause_));
  sigset_t old;
  SetSignalMask(SIG_BLOCK, &set, &old);
  thread_ = std::thread([this] { Wait(); });
  SetSignalMask(SIG_SETMASK, &old, nullptr);
}

TStopSignalWaiter::~TStopSignalWaiter() {
  // The flag goes first: the thread reads it right after sigwait returns, so the other order could
  // leave join waiting.
  done_.store(true);
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void TStopSignalWaiter::Wait() {
  const sigset_t set = Signals(static_cast<bool>(onPause_));
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (done_.load()) return;
    if (signal == SIGTERM || signal == SIGINT) {
      if (onStop_) onStop_();
    } else {
      // SIGUSR1 and SIGUSR2 are in the set only when onPause_ holds a handler.
      onPause_(signal);
    }
  }
}

}  // namespace zn
