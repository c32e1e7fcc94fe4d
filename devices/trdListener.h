// The device listener's unit: a log channel, a critical section and an empty list of
// client threads, made at start-up and freed at the end. No operation of the system
// uses them yet; they are the unit's state for a listener that serves device clients.
//
// The names live in a namespace of their own, since the server host has a
// `TClientThreads` of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace zn::devicelistener {

// An owning list of threads, guarded by a multi-reader, single-writer lock.
class TClientThreads {
 public:
  TClientThreads() = default;
  TClientThreads(const TClientThreads&) = delete;
  TClientThreads& operator=(const TClientThreads&) = delete;
  // Joins the threads still held.
  ~TClientThreads();

  // Takes the thread over.
  void Add(std::unique_ptr<std::thread> thread);
  int32_t Count() const;

 private:
  // Guarded by lock_: the threads.
  mutable std::shared_mutex lock_;
  std::vector<std::unique_ptr<std::thread>> threads_;
};

// The unit's critical section and list; they raise EZnException outside its lifetime.
std::recursive_mutex& ListenerSection();
TClientThreads& ClientThreads();

// Start-up of the unit: the log channel "trdListener", the critical section and the
// empty list.
void RegisterTrdListener();
void UnregisterTrdListener();

}  // namespace zn::devicelistener
