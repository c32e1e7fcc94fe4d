/*
 * These tests cover how deep a script may nest and whether one parsed tree can serve many threads.
 * The nesting tests pass texts through Outcome, which turns a result or a script error into a
 * string, and some do so on a thread with a chosen stack size. The nesting limit is a shared
 * setting, so a test that changes it puts the old value back before its checks. The thread test
 * parses once and gives each thread its own contexts.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncParser.h"
#include "script/ScriptCall.h"
#include "script/tests/ScriptTestSupport.h"

namespace zn::test {
namespace {

// Runs the work on a new thread with a stack of the given size and waits for it.
void RunOnStack(std::size_t stackSize, const std::function<void()>& work) {
  // A failed ASSERT leaves only this function, not the calling test.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_t thread;
  // The thread gets a bare pointer to the caller's work, which stays valid because the join below
  // waits for it.
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The message of the error a run of the text raises, or its result.
std::string Outcome(std::string_view text) {
  // The prefix shows which kind of error ended the text, so a refusal while parsing cannot pass
  // for one while running.
  try {
    return "result " + RunToText(text);
  } catch (const EScript& e) {
    return "EScript " + Cp1251ToUtf8(e.Message());
  } catch (const EParse& e) {
    return "EParse " + Cp1251ToUtf8(e.Message());
  }
}

const std::string kNesting = "Превышен максимальный уровень вложенности контекстов исполнения";

TEST(NestingTest, EndlessRecursionEndsTheScriptOnASmallStack) {
  // Filled on the other thread and read only after it has been joined.
  std::string recursion, parens;
  RunOnStack(1 << 20, [&] {
    recursion = Outcome("FUNC f(x) (f(x)); f(1)");
    parens = Outcome(std::string(100000, '('));
  });
  EXPECT_EQ(recursion, "EScript " + kNesting);
  EXPECT_EQ(parens, "EParse " + kNesting);
}

TEST(NestingTest, DeepButFiniteRecursionRunsOnALargeStack) {
  std::string result;
  // Each of the 500 calls adds 1 to the final 0, so the result also proves that no level was
  // skipped.
  RunOnStack(64 << 20, [&] { result = Outcome("FUNC f(n) (IF n <= 0 THEN 0 ELSE 1 + f(n - 1)); f(500)"); });
  EXPECT_EQ(result, "result 500");
}

TEST(NestingTest, TheLimitIsASetting) {
  const int32_t limit = ScriptNestingLimit();
  SetScriptNestingLimit(40);
  const std::string shallow = Outcome("FUNC f(n) (IF n <= 0 THEN 0 ELSE 1 + f(n - 1)); f(3)");
  // 30 calls exceed a limit of 40 because one call of f takes more than one level.
  const std::string deep = Outcome("FUNC f(n) (IF n <= 0 THEN 0 ELSE 1 + f(n - 1)); f(30)");
  SetScriptNestingLimit(limit);
  EXPECT_EQ(shallow, "result 3");
  EXPECT_EQ(deep, "EScript " + kNesting);
}

// A function's body reads its variable from the frame kept between calls, the second
// time from what the first read remembered; called more deeply, the read is refused at
// the level where the call itself would be, at the read's position.
TEST(NestingTest, ARememberedReadIsRefusedAtTheSameLevel) {
  const int32_t limit = ScriptNestingLimit();
  SetScriptNestingLimit(6);
  // The first g() makes the read that is remembered; the second sits in three pairs of
  // parentheses, the deepest that fits a limit of 6. One more pair below goes over it.
  const std::string within = Outcome("$x := 1; FUNC g() ($x); g() + 0; (((g())))");
  int32_t position = 0;
  std::string beyond = "no error";
  try {
    TValueRef result(RunText("$x := 1; FUNC g() ($x); g() + 0; ((((g()))))"));
  } catch (const EScript& e) {
    beyond = Cp1251ToUtf8(e.Message());
    position = e.Position;
  }
  SetScriptNestingLimit(limit);
  EXPECT_EQ(within, "result 1");
  EXPECT_EQ(beyond, kNesting);
  // Character 22 is just past the $x in g's body, so the error points at the read and not at the
  // call.
  EXPECT_EQ(position, 22);
}

TEST(ThreadsTest, OneTreeRunsInManyThreadsAtOnce) {
  // The loop gives $s = (1 + 2 + 3) * t, f adds t and $i ends at 2, so a run yields 7t + 2: 23 for
  // t = 3.
  const std::string text =
      "$s := 0; FOREACH [1,2,3] DO ($s := $s + $CUR * $t); FUNC f(x) (x + $t); "
      "$i := 0; WHILE $i < 2 DO ($i := $i + 1); f($s) + $i";
  TValueRef tree;
  {
    TContext parse(GetRootContext());
    SetScriptVar(parse, "T", nullptr, true);
    tree.Reset(ParseScriptText(parse, text));
  }
  auto* block = static_cast<TValueFunction*>(tree.Get());
  TValue* statements = block->Params().Find("LIST");
  // Taken before the threads start; the same counts afterwards show that the runs neither kept nor
  // dropped a reference to the shared tree.
  const int32_t treeCount = tree->RefCount();
  const int32_t listCount = statements->RefCount();

  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  // Each thread writes only its own element, so no lock is needed, and the totals are read after
  // the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      TContext own(GetRootContext());
      SetScriptVar(own, "T", new TValueAtom(TAtomFloat::CreateValue(t)), true);
      for (int round = 0; round < kRounds; ++round) {
        // A new context each round, so $s, $i and f start afresh while T stays in the thread's own
        // parent context.
        TContext run(&own);
        TValueRef result(RunScriptValue(run, *tree.Get(), text));
        if (ScriptValueFloat(result.Get()) != 7.0L * t + 2) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
  EXPECT_EQ(tree->RefCount(), treeCount);
  EXPECT_EQ(statements->RefCount(), listCount);
}

}  // namespace
}  // namespace zn::test
