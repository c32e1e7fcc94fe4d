/*
 * Runs a virtual body on its own std::thread: Start launches Run, Run calls Execute and keeps
 * whatever escapes it, and WaitFor or the destructor joins.
 */
#include "foundation/platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zn {

// Linux keeps a nice value per thread: PRIO_PROCESS with a thread id changes only that
// thread.
void LowerCurrentThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  // A nice value of -1 is a valid answer, so only a cleared errno tells it from a failure.
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, tid, current + 1);
}

TThread::~TThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    FatalException = std::current_exception();
  }
  finished_.store(true);
}

int32_t TThread::WaitFor() {
  if (thread_.joinable()) {
    // A body that waits for itself would deadlock in join, so it gets the current value.
    if (thread_.get_id() == std::this_thread::get_id()) return ReturnValue.load();
    thread_.join();
  }
  return ReturnValue.load();
}

}  // namespace zn
