/*
 * Holds the listener's log channel, lock and thread list between RegisterTrdListener and
 * UnregisterTrdListener. The accessors raise outside that span, so registration has to come first.
 */
#include "devices/trdListener.h"

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn::devicelistener {

namespace {

constinit TUnitLog gLog("trdListener");
std::unique_ptr<std::recursive_mutex> gSection;
std::unique_ptr<TClientThreads> gThreads;

}  // namespace

// Destroying a std::thread that is still joinable ends the process, so each is joined first; this
// blocks until they finish.
TClientThreads::~TClientThreads() {
  for (auto& thread : threads_)
    if (thread->joinable()) thread->join();
}

void TClientThreads::Add(std::unique_ptr<std::thread> thread) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  threads_.push_back(std::move(thread));
}

int32_t TClientThreads::Count() const {
  std::shared_lock<std::shared_mutex> guard(lock_);
  return static_cast<int32_t>(threads_.size());
}

std::recursive_mutex& ListenerSection() {
  if (!gSection) RaiseError("Модуль trdListener не запущен"_cp);
  return *gSection;
}

TClientThreads& ClientThreads() {
  if (!gThreads) RaiseError("Модуль trdListener не запущен"_cp);
  return *gThreads;
}

void RegisterTrdListener() {
  gLog.Open();
  gSection = std::make_unique<std::recursive_mutex>();
  gThreads = std::make_unique<TClientThreads>();
}

// The list goes first: its destructor waits for the threads, so the section and the log outlive
// them.
void UnregisterTrdListener() {
  gThreads.reset();
  gSection.reset();
  gLog.Close();
}

}  // namespace zn::devicelistener
