// The data engine's work counters: step logging read back through the recording logging
// library, nil counters, counting from many threads and the per-thread slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/engine/values/DataCounter.h"

namespace zn::dataengine {
namespace {

// Equality is memberwise, so comparing two lists of these fixes channel, text and order of the log
// lines at once.
struct TLine {
  std::string channel;
  std::string text;
  friend bool operator==(const TLine&, const TLine&) = default;
};

// The text is held as Windows-1251 bytes. It becomes UTF-8 only for printing a failed expectation,
// and comparisons still run on the original bytes.
std::ostream& operator<<(std::ostream& out, const TLine& line) {
  return out << line.channel << ": " << Cp1251ToUtf8(line.text);
}

// Logging bound to the recording library for the test's duration.
class DataCounterTest : public test::SysLogTest {
 protected:
  // The base fixture is set up first and torn down last, so the logging started here lives
  // entirely inside it.
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/counters.log", "");
  }
  void TearDown() override {
    // The dumper is set through a free function and would outlast the test that installed it, so
    // it is taken out before the next one runs.
    SetCounterTraceDumper(nullptr);
    SysLogTest::TearDown();
  }
  std::vector<TLine> Lines() {
    std::vector<TLine> lines;
    for (const test::TWrite& w : Writes()) lines.push_back({w.channel, w.line});
    return lines;
  }
};

TEST_F(DataCounterTest, LogsEveryStepthCountAndNeverInBetween) {
  TCounter counter("actions", false, 3);
  std::vector<bool> logged;
  // Step 3 over seven increments: Inc returns true at counts 3 and 6, and count 7 leaves no line.
  for (int i = 0; i < 7; ++i) logged.push_back(counter.Inc());
  EXPECT_EQ(logged, (std::vector<bool>{false, false, true, false, false, true, false}));
  EXPECT_EQ(counter.GetCount(), 7);
  EXPECT_EQ(Lines(), (std::vector<TLine>{{"omDataEngine", "cnt actions = 3"},
                                         {"omDataEngine", "cnt actions = 6"}}));
}

// The division-free test answers what the remainder answers, for the steps in use, small
// and large steps, powers of two and counts at both ends of the range.
TEST(DataCounterStep, TheStepTestAgreesWithTheRemainder) {
  // Step 0 must never match. Negative steps match the same counts as their positive twins, since a
  // remainder of zero has no sign.
  const int32_t steps[] = {0,    1,    2,    3,     7,         100,       1000,      4096,
                           5000, 65537, 1 << 30, INT32_MAX, -1, -3, -1000, INT32_MIN};
  std::vector<int32_t> counts = {0, 1, 2, 3, 4999, 5000, 5001, INT32_MAX, INT32_MAX - 1,
                                 1 << 30, (1 << 30) + 1, -1, -3, -5000, INT32_MIN,
                                 INT32_MIN + 1};
  for (int32_t k = 1; k <= 3; ++k)
    for (int32_t s : {3, 7, 1000, 5000, 65537}) {
      // The largest multiple of s that fits the type, e.g. 2147483000 for s = 1000. Subtracting k
      // then probes the counts just below it.
      counts.push_back(INT32_MAX / s * s);
      counts.push_back(INT32_MAX / s * s - k);
      counts.push_back(s * k);
      counts.push_back(s * k + 1);
    }
  for (int32_t i = 0; i < 20000; ++i) counts.push_back(i);
  for (int32_t step : steps) {
    TCounter counter("c", false, step);
    for (int32_t count : counts) {
      // The zero test comes first because a remainder by 0 is undefined. Widening to 64 bits keeps
      // INT32_MIN % -1 defined, as its quotient does not fit 32 bits.
      const bool expected = step != 0 && static_cast<int64_t>(count) % step == 0;
      ASSERT_EQ(counter.IsStepCount(count), expected) << "step " << step << ", count " << count;
    }
  }
}

TEST_F(DataCounterTest, MessageFollowsTheCountLine) {
  TCounter counter("детализация"_cp, false, 2);
  // Count 1 is no step, so its message is dropped. Count 2 writes the count line and then the
  // message line.
  EXPECT_FALSE(counter.IncWithMessage("first"));
  EXPECT_TRUE(counter.IncWithMessage("Товар set: path=1"_cp));
  EXPECT_EQ(Lines(),
            (std::vector<TLine>{{"omDataEngine", "cnt детализация = 2"_cp},
                                {"omDataEngine", "cnt детализация msg: Товар set: path=1"_cp}}));
}

TEST_F(DataCounterTest, StepZeroCountsSilentlyAndResetStartsAgain) {
  TCounter silent("silent", false, 0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(silent.Inc());
  EXPECT_EQ(silent.GetCount(), 10);
  // Checked before the second counter exists, because both write to the same recording.
  EXPECT_TRUE(Lines().empty());

  TCounter counter("c", false, 2);
  counter.Inc();
  // Without the reset the next increment would be count 2 and would log. The false that follows
  // shows that counting began again at 1.
  counter.Reset();
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_FALSE(counter.Inc());
  EXPECT_TRUE(counter.Inc());
  EXPECT_EQ(Lines(), (std::vector<TLine>{{"omDataEngine", "cnt c = 2"}}));
}

TEST_F(DataCounterTest, NilCounterCountsNothing) {
  EXPECT_FALSE(CounterInc(nullptr));
  EXPECT_FALSE(CounterIncWithMessage(nullptr, "x"));
  CounterReset(nullptr);
  // Step 1 makes each increment a step, so true here stands against the false that a nil counter
  // gives for the same calls.
  TCounter counter("n", false, 1);
  EXPECT_TRUE(CounterInc(&counter));
  EXPECT_TRUE(CounterIncWithMessage(&counter, "m"));
  CounterReset(&counter);
  EXPECT_EQ(counter.GetCount(), 0);
}

// Static storage lets the captureless dumper lambda reach it.
std::atomic<int> gDumps{0};

TEST_F(DataCounterTest, DumpFlagWritesOutTheSessionTraceAtEachStep) {
  // The value outlives the test, so it is zeroed for runs that repeat the test in one process.
  gDumps = 0;
  SetCounterTraceDumper([] { ++gDumps; });
  TCounter dumping("d", true, 2);
  TCounter plain("p", false, 2);
  for (int i = 0; i < 5; ++i) {
    dumping.Inc();
    plain.Inc();
  }
  // The dumping counter meets its step at counts 2 and 4. The plain one does too, but with its
  // flag off it adds no dump.
  EXPECT_EQ(gDumps.load(), 2);
  // Without a trace writer the line is still logged.
  SetCounterTraceDumper(nullptr);
  dumping.Inc();
  // Three lines from the dumping counter, at 2, 4 and 6, and two from the plain one, at 2 and 4.
  EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(DataCounterTest, ThreadsCountEveryIncrementAndLogEachStepOnce) {
  TCounter counter("shared", false, 1000);
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i)
        if (counter.Inc()) ++logged;
    });
  // The workers hold references to the locals above, so they must be joined before the totals are
  // read or the test returns.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter.GetCount(), 40000);
  // 8 threads of 5000 increments make 40000 counts, which holds 40 multiples of 1000.
  EXPECT_EQ(logged.load(), 40);
  const std::vector<TLine> lines = Lines();
  ASSERT_EQ(lines.size(), 40u);
  // Each multiple of the step exactly once, in whatever order the threads wrote them.
  std::vector<std::string> texts, expected;
  for (const TLine& line : lines) texts.push_back(line.text);
  for (int k = 1; k <= 40; ++k) expected.push_back("cnt shared = " + std::to_string(k * 1000));
  // The sort is textual, so 10000 comes before 2000. That is harmless because both lists are
  // sorted the same way.
  std::sort(texts.begin(), texts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
}

TEST(DataCounterSlots, TheStartingThreadHasTheThreeCountersOthersNone) {
  // The test program's environment started the library on this thread.
  ASSERT_NE(DetailCounter, nullptr);
  ASSERT_NE(DetailIterCounter, nullptr);
  ASSERT_NE(APlusIterCounter, nullptr);
  EXPECT_EQ(DetailCounter->Name, "детализация"_cp);
  EXPECT_EQ(DetailCounter->Step, 100);
  EXPECT_EQ(DetailIterCounter->Name, "итераций детализации"_cp);
  EXPECT_EQ(DetailIterCounter->Step, 1000);
  EXPECT_EQ(APlusIterCounter->Name, "итераций A+"_cp);
  EXPECT_EQ(APlusIterCounter->Step, 1000);
  for (TCounter* c : {DetailCounter, DetailIterCounter, APlusIterCounter}) EXPECT_EQ(c->Dump, 0);

  bool otherHasNone = false;
  std::thread([&] {
    // The new thread reads its own slots. A plain bool is enough for the result, as it is read
    // after the join.
    otherHasNone = DetailCounter == nullptr && DetailIterCounter == nullptr &&
                   APlusIterCounter == nullptr && !CounterInc(DetailCounter);
  }).join();
  EXPECT_TRUE(otherHasNone);
}

TEST(DataCounterSlots, ShutdownOnAnotherThreadClearsTheStartingThreadsSlots) {
  // A nested start-up only counts.
  TCounter* before = DetailCounter;
  // Start-ups are counted: this second one keeps the existing counters, and the first shutdown
  // merely takes it back.
  RegisterDataCounters();
  EXPECT_EQ(DetailCounter, before);
  UnregisterDataCounters();
  EXPECT_EQ(DetailCounter, before);

  // This shutdown is the last one due. It must clear the slots of the thread that registered,
  // although it runs on another.
  std::thread([] { UnregisterDataCounters(); }).join();
  EXPECT_EQ(DetailCounter, nullptr);
  EXPECT_EQ(DetailIterCounter, nullptr);
  EXPECT_EQ(APlusIterCounter, nullptr);
  UnregisterDataCounters();  // one shutdown too many does nothing
  // Registration must still work after the surplus shutdown. It also leaves live counters for
  // tests that run later in the program.
  RegisterDataCounters();
  EXPECT_NE(DetailCounter, nullptr);
  EXPECT_EQ(DetailCounter->GetCount(), 0);
}

}  // namespace
}  // namespace zn::dataengine
