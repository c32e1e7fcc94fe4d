#include "foundation/platform/Thread.h"

namespace zn {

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
    if (thread_.get_id() == std::this_thread::get_id()) return ReturnValue.load();
    thread_.join();
  }
  return ReturnValue.load();
}

}  // namespace zn
