// Eight threads run scripts over the three units at once for a bounded time, each in its
// own child of the shared root context: the units' contexts are built while they race,
// one parsed tree (with its constant lists) is run by all of them, and every result must
// be the single-threaded one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

const std::string kWork =
    "$l := LIST::MAKE(); $i := 0; "
    "WHILE $i < 50 DO ($l := LIST::PUSH(LIST: $l, VALUE: $i); $i := $i + 1); "
    "$parts := STR::SPLIT(STR: STR::JOIN(LIST: $l, DELIM: \",\"), DELIM: \",\"); "
    "$pos := LIST::INDEXOF(LIST: $parts, COND: $CUR = \"42\"); "
    "$d := DATE::SHIFT(DATE: DATE::STRTODATE(STR: \"31.01.2024\"), YEARS: 1, DAYS: 1); "
    "$copy := LIST::NEW(SRCLIST: [\"x\", [\"y\"]]); LIST::PUSH(LIST: LIST::GET(LIST: $copy, NUM: 1), VALUE: \"z\"); "
    "STR::FORMAT(STR: \"%1|%2|%3|%4|%5|%6\", LIST: [LIST::COUNT(LIST: $parts), $pos, DATE::DAY(DATE: $d), "
    "STR::UPPER(STR: \"abc\"), STR::JOIN(LIST: LIST::GET(LIST: $copy, NUM: 1), DELIM: \"+\"), "
    "DATE::DAYOFWEEK(DATE: $d)])";
const std::string kExpected = "50|42|1|ABC|y+z|6";

TEST(UnitThreadsTest, EightThreadsRunTheUnitsAtOnce) {
  TLibraryRoot root;
  // One tree for all, parsed on the side; its units' contexts stay unbuilt until the
  // threads first reach them.
  TContext shared(GetRootContext());
  TValueRef tree;
  {
    TContext parse(&shared);
    tree.Reset(ParseScriptText(parse, kUseUnits + kWork));
  }
  constexpr int kThreads = 8;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<int> rounds(kThreads, 0);
  std::vector<std::string> firstWrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TContext base(GetRootContext());
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      do {
        std::string results[2];
        try {
          // A parse of its own and a run of the shared tree.
          TValueRef own(RunIn(base, kUseUnits + kWork));
          results[0] = ShowValue(own.Get());
          TContext run(&base);
          TValueRef common(RunScriptValue(run, *tree.Get(), ""));
          results[1] = ShowValue(common.Get());
        } catch (const std::exception& e) {
          results[0] = std::string("raised ") + e.what();
        }
        for (const std::string& result : results)
          if (result != kExpected) {
            if (wrong.fetch_add(1) == 0) firstWrong[t] = result;
          }
        ++rounds[t];
      } while (std::chrono::steady_clock::now() < deadline);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_GE(rounds[t], 1);
    if (!firstWrong[t].empty()) ADD_FAILURE() << "thread " << t << ": " << Cp1251ToUtf8(firstWrong[t]);
  }
}

}  // namespace
}  // namespace zn::test
