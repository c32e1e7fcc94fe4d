// The runtime's event object and the thread priority step.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/platform/SyncObjs.h"
#include "foundation/platform/Thread.h"

namespace zn {
namespace {

using namespace std::chrono_literals;

TEST(EventTest, AManualResetEventStaysSetForEveryWaiter) {
  TSyncEvent event(true, true);
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
  // The zero wait above must not have cleared the event, or this endless wait would hang the test.
  EXPECT_EQ(event.WaitFor(INFINITE), TWaitResult::wrSignaled);
  event.ResetEvent();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.WaitFor(10), TWaitResult::wrTimeout);

  std::atomic<int> woken{0};
  std::thread a([&] { if (event.WaitFor() == TWaitResult::wrSignaled) ++woken; });
  std::thread b([&] { if (event.WaitFor() == TWaitResult::wrSignaled) ++woken; });
  // Time for both threads to reach their wait. One that comes later is still counted, since the
  // event stays set.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), 0);
  event.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_TRUE(event.IsSet());
}

TEST(EventTest, AnAutomaticResetEventLetsOneWaiterThrough) {
  TSyncEvent event(false, false);
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
  event.SetEvent();
  EXPECT_TRUE(event.IsSet()) << "looking does not consume it";
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout) << "cleared by the waiter it let through";

  std::atomic<int> woken{0};
  // The wait is bounded because a single SetEvent frees one thread; the other has to time out, or
  // its join would never return.
  std::thread a([&] { if (event.WaitFor(300) == TWaitResult::wrSignaled) ++woken; });
  std::thread b([&] { if (event.WaitFor(300) == TWaitResult::wrSignaled) ++woken; });
  std::this_thread::sleep_for(20ms);
  event.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST(ThreadPriorityTest, LoweringRaisesOnlyTheCallingThreadsNiceValue) {
  auto nice = [] {
    // On Linux the nice value belongs to a thread, so the thread's id is passed instead of the
    // process id.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  };
  const int mine = nice();
  int before = 0, after = 0;
  std::thread worker([&] {
    before = nice();
    LowerCurrentThreadPriority();
    after = nice();
  });
  // The join makes the worker's writes visible here, so plain ints are enough.
  worker.join();
  // 19 is the highest nice value. From there a further step changes nothing and before + 1 could
  // not be reached.
  if (before >= 19) GTEST_SKIP() << "already at the lowest priority";
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(nice(), mine);
}

}  // namespace
}  // namespace zn
