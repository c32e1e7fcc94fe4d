#include "foundation/StopSignalWaiter.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <vector>

#include "foundation/tests/TestSupport.h"

namespace zn::testing {
namespace {

using zn::test::Eventually;

// What the handlers were given, written on the waiter's thread.
struct THandled {
  std::atomic<int> Stops{0};
  std::atomic<int> Pauses{0};
  std::atomic<int> LastPause{0};
};

TEST(StopSignalWaiterTest, EachSignalReachesItsHandlerAndTheWaiterGoesOnWaiting) {
  struct TCase {
    std::vector<int> Sent;
    int Stops;
    int Pauses;
    int LastPause;
  };
  const TCase cases[] = {
      {{SIGTERM}, 1, 0, 0},
      {{SIGINT}, 1, 0, 0},
      {{SIGUSR1}, 0, 1, SIGUSR1},
      {{SIGUSR2}, 0, 1, SIGUSR2},
      // A stop leaves the waiter waiting: a later pause and stop still come through.
      {{SIGTERM, SIGUSR1, SIGINT}, 2, 1, SIGUSR1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Sent));
    THandled handled;
    TStopSignalWaiter waiter([&handled] { ++handled.Stops; },
                             [&handled](int signal) {
                               handled.LastPause = signal;
                               ++handled.Pauses;
                             });
    int sent = 0;
    for (int signal : c.Sent) {
      // One at a time: two of one kind pending at once would merge into one.
      ASSERT_EQ(pthread_kill(waiter.NativeHandle(), signal), 0);
      ++sent;
      ASSERT_TRUE(Eventually([&] { return handled.Stops + handled.Pauses == sent; }));
    }
    EXPECT_EQ(handled.Stops, c.Stops);
    EXPECT_EQ(handled.Pauses, c.Pauses);
    EXPECT_EQ(handled.LastPause, c.LastPause);
  }
}

TEST(StopSignalWaiterTest, AWaiterEndedWithoutASignalCallsNoHandler) {
  THandled handled;
  {
    TStopSignalWaiter waiter([&handled] { ++handled.Stops; },
                             [&handled](int) { ++handled.Pauses; });
  }
  {
    // Without a pause handler, too (the wake is a SIGTERM of its own).
    TStopSignalWaiter waiter([&handled] { ++handled.Stops; });
  }
  EXPECT_EQ(handled.Stops, 0);
  EXPECT_EQ(handled.Pauses, 0);
}

}  // namespace
}  // namespace zn::testing
