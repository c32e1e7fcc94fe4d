// The runtime's thread class: a thread whose body is the virtual `Execute`.
//
// A thread is created idle and runs its body after `Start`. `Terminate` only sets the
// flag that the body polls. An error that escapes the body is kept in `FatalException`
// instead of ending the process. The owner must let the body finish (`Terminate`, then
// `WaitFor`) before a derived object is destroyed; the base destructor does the same as
// a last resort, when the derived part is already gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

namespace zn {

// Lowers the calling thread's scheduling priority by one step (its nice value by one), as
// a thread of priority "lower" runs; failures are ignored, the thread runs on as it was.
void LowerCurrentThreadPriority();

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the body once; later calls do nothing.
  void Start();
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return started_; }
  bool Finished() const { return finished_.load(); }
  // Waits for the body to end (at once when it never started); answers ReturnValue.
  int32_t WaitFor();

  std::atomic<int32_t> ReturnValue{0};
  std::exception_ptr FatalException;

 protected:
  virtual void Execute() = 0;

 private:
  void Run();
  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace zn
