/*
 * Keeps one process-wide pair of callbacks under a mutex and forwards set-up and reset calls to
 * whichever pair is installed at that moment.
 */
#include "script/library/valuestore/MstHook.h"

#include <mutex>
#include <utility>

namespace zn {

namespace {

struct THooks {
  std::mutex lock;
  // Guarded by lock:
  TMstInitHook init;
  TMstDoneHook done;
};

THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

}  // namespace

void SetMstHooks(TMstInitHook init, TMstDoneHook done) {
  THooks& hooks = Hooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.init = std::move(init);
  hooks.done = std::move(done);
}

bool MstInit(std::string_view path, std::string_view arcPath) {
  TMstInitHook init;
  {
    THooks& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    // Copied so that the call runs after the mutex is released: a hook that calls SetMstHooks
    // would otherwise lock it twice.
    init = hooks.init;
  }
  return init ? init(path, arcPath) : false;
}

void MstDone() {
  TMstDoneHook done;
  {
    THooks& hooks = Hooks();
    std::lock_guard<std::mutex> guard(hooks.lock);
    done = hooks.done;
  }
  if (done) done();
}

}  // namespace zn
