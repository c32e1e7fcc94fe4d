// Named locks: registration by group, tracing to the log, and the report of locks that
// outlive the table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/SyncObjs.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "session/transport/ZnSync.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn {
namespace {

// Drives named critical sections against the one process-wide table that SyncTable() returns and
// reads back what they wrote to the log. Setting a lock's group name files it under that group in
// the table, and the group decides whether entering and leaving are traced. Groups stay in the
// table after their locks are gone, so the tests use different group names to keep counts and
// trace switches apart. The last test frees the table and has to make it again, since SetUp
// requires one.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start();
    InitSysLog(0, "sync-test.log", "");
    ASSERT_NE(SyncTable(), nullptr) << "the transport's start-up makes the table";
  }
  void TearDown() override { log_.Stop(); }

  std::vector<std::string> Lines() const { return log_.Lines("ZnSync"); }
  // The prefix of a trace line of a critical section written by the given thread.
  static std::string Prefix(int tid, std::string_view group, std::string_view name) {
    // For thread 7, group "Busy" and name "S" this gives "7 TZnCriticalSection (Busy.S) : ".
    return std::to_string(tid) + " TZnCriticalSection (" + std::string(group) + "." +
           std::string(name) + ") : ";
  }
  // FindGroup answers -1 for an unknown name and the index is passed on unchecked, so name a group
  // that some lock has already joined.
  static TSyncGroup* GroupOf(std::string_view name) {
    return SyncTable()->GetGroup(SyncTable()->FindGroup(name));
  }

  test::LogRecorder log_;
};

TEST_F(SyncTest, ANewNameMovesTheLockAndTheOldGroupStays) {
  TZnCriticalSection lock;
  lock.SetGroupName("MoveA");
  lock.SetName("L");
  ASSERT_GE(SyncTable()->FindGroup("MoveA"), 0);
  EXPECT_EQ(lock.Group(), GroupOf("MoveA"));
  // Still 1 and not 2: SetName renames the entry the lock already has and does not file it a
  // second time.
  EXPECT_EQ(GroupOf("MoveA")->Count(), 1) << "a new object name keeps the group";

  lock.SetGroupName("MoveB");
  EXPECT_EQ(lock.Group(), GroupOf("MoveB"));
  EXPECT_EQ(GroupOf("MoveB")->Count(), 1);
  ASSERT_GE(SyncTable()->FindGroup("MoveA"), 0) << "the old group stays";
  // The move took the lock out of its old group, so it is counted in one group at a time.
  EXPECT_EQ(GroupOf("MoveA")->Count(), 0);
  EXPECT_EQ(SyncTable()->FindGroup("moveb"), -1) << "names compare exactly";
  EXPECT_EQ(SyncTable()->FindGroup("MoveB"), SyncTable()->FindGroup("MoveB"));
  EXPECT_LT(SyncTable()->FindGroup("MoveA"), SyncTable()->FindGroup("MoveB"))
      << "groups keep their creation order";
}

TEST_F(SyncTest, EnterAndLeaveTraceOnlyWhileTheGroupTraces) {
  TZnCriticalSection lock, quiet;
  lock.SetGroupName("TraceG");
  lock.SetName("N");
  quiet.SetGroupName("TraceG");
  quiet.SetName("Q");
  quiet.SetQuiet(true);

  lock.Enter();
  lock.Leave();
  EXPECT_TRUE(Lines().empty()) << "tracing is off in a new group";

  // The switch belongs to the group, yet the quiet lock in the same group still reports that it
  // does not trace.
  GroupOf("TraceG")->SetTrace(true);
  EXPECT_TRUE(lock.IsTracing());
  EXPECT_FALSE(quiet.IsTracing());
  quiet.Enter();
  quiet.Leave();
  // Each Enter writes two lines, before and after taking the section, and each Leave writes one,
  // so this nested pair gives the six lines expected below.
  lock.Enter();
  lock.Enter();
  lock.Leave();
  lock.Leave();
  // The group outlives this test, so its trace switch is turned back off.
  GroupOf("TraceG")->SetTrace(false);

  const std::string p = Prefix(CurrentThreadId(), "TraceG", "N");
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{p + "входим..."_cp, p + "вошли"_cp, p + "входим..."_cp,
                                      p + "вошли"_cp, p + "выходим"_cp, p + "выходим"_cp}))
      << "the holder enters again without a warning; a quiet lock writes nothing";
}

TEST_F(SyncTest, EnteringAHeldSectionWarnsFirst) {
  TZnCriticalSection lock;
  lock.SetGroupName("Busy");
  lock.SetName("S");
  GroupOf("Busy")->SetTrace(true);

  // These two events fix the order: the waiter starts only once the section is held, and the
  // holder lets go only once the waiter has logged that it is blocked.
  TSyncEvent held(true, false), release(true, false);
  std::thread holder([&] {
    lock.Enter();
    held.SetEvent();
    // The limit lets the holder thread end by itself if the release never comes.
    release.WaitFor(10000);
    lock.Leave();
  });
  ASSERT_EQ(held.WaitFor(10000), TWaitResult::wrSignaled);
  // The holder has finished Enter and now waits for the release, so lines beyond this count come
  // from the waiter.
  const size_t before = Lines().size();

  std::atomic<int> waiterId{0};
  std::thread waiter([&] {
    waiterId = CurrentThreadId();
    lock.Enter();
    lock.Leave();
  });
  // The two lines are the warning and the "entering" line, both written before the waiter blocks.
  // Releasing earlier could let it find the section free and skip the warning.
  ASSERT_TRUE(test::Eventually([&] { return Lines().size() >= before + 2; }));
  release.SetEvent();
  holder.join();
  waiter.join();
  GroupOf("Busy")->SetTrace(false);

  const std::string p = Prefix(waiterId, "Busy", "S");
  std::vector<std::string> waiterLines;
  // The holder's own leaving line may fall among the waiter's, so lines are picked by the waiter's
  // thread id, which starts the prefix.
  for (const std::string& line : Lines())
    if (line.rfind(p, 0) == 0) waiterLines.push_back(line);
  EXPECT_EQ(waiterLines,
            (std::vector<std::string>{p + "возможна блокировка при входе!!!"_cp, p + "входим..."_cp,
                                      p + "вошли"_cp, p + "выходим"_cp}));
}

TEST_F(SyncTest, IsFreeIsTrueForTheHolderAndFalseForOthers) {
  TZnCriticalSection lock;
  // IsFree answers for the calling thread, whether it could enter now, while IsLocked tells
  // whether the section is held at all. That is why both are true for the holder below.
  EXPECT_TRUE(lock.IsFree());
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(lock.GetStateText(), "Секция не используется"_cp);

  lock.Enter();
  EXPECT_TRUE(lock.IsFree()) << "the holder may take it again";
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_EQ(lock.GetStateText(), "Секция используется"_cp);
  // Starts as true so that the false expected below can only come from the other thread. The join
  // makes the plain bool fit to read here.
  bool freeForOther = true;
  std::thread other([&] { freeForOther = lock.IsFree(); });
  other.join();
  EXPECT_FALSE(freeForOther);
  lock.Leave();

  // The variable is still false from the first thread, so true now proves a fresh answer after
  // Leave.
  std::thread after([&] { freeForOther = lock.IsFree(); });
  after.join();
  EXPECT_TRUE(freeForOther);
  EXPECT_FALSE(lock.IsLocked());
}

TEST_F(SyncTest, ThreadsRegisterAndRenameLocksAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kLocks = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kLocks; ++i) {
        TZnCriticalSection lock;
        lock.SetGroupName("ParA");
        // The eight threads use the same names 0 to 199, so up to eight locks with equal names can
        // be in a group at once.
        lock.SetName(std::to_string(i));
        // Moves the lock between groups while other threads add, move and remove theirs. In all
        // 1,600 locks make this move, and both counts must come back to 0.
        lock.SetGroupName("ParB");
        lock.Enter();
        lock.Leave();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(GroupOf("ParA"), nullptr);
  ASSERT_NE(GroupOf("ParB"), nullptr);
  EXPECT_EQ(GroupOf("ParA")->Count(), 0);
  EXPECT_EQ(GroupOf("ParB")->Count(), 0);
  // A destructor that does not find its lock in the table logs a line, as the next test shows, so
  // an empty log means no entry was lost.
  EXPECT_TRUE(Lines().empty()) << "every lock was found in its group";
}

TEST_F(SyncTest, AnUnregisteredLockIsRefusedByTheTableAndOnlyLoggedByItsDestructor) {
  auto lock = std::make_unique<TZnCriticalSection>();
  lock->SetGroupName("Gone");
  SyncTable()->Unregister(lock.get());
  EXPECT_EQ(lock->Group(), nullptr);
  // The first Unregister cleared the lock's group, so a second one raises an error.
  EXPECT_EQ(test::ErrorOf([&] { SyncTable()->Unregister(lock.get()); }),
            "Синхронизатор в таблице не найден"_cp);

  // The destructor meets the same condition but logs the text instead of letting an exception out.
  lock.reset();
  EXPECT_EQ(Lines(), std::vector<std::string>{"Синхронизатор в таблице не найден"_cp});
}

TEST_F(SyncTest, ALockAliveWhenTheTableIsFreedIsReportedOnce) {
  auto alive = std::make_unique<TZnCriticalSection>();
  alive->SetGroupName("ZnLeft");
  alive->SetName("Obj");
  {
    // Destroyed while the table still exists, so it has left the group by then and must not appear
    // in the report.
    TZnCriticalSection freed;
    freed.SetGroupName("ZnLeft");
    freed.SetName("Freed");
  }

  // Freeing the table reports the locks still in it and clears their group, so that they do not
  // point into freed memory.
  UnregisterZnSync();
  EXPECT_EQ(SyncTable(), nullptr);
  EXPECT_EQ(alive->Group(), nullptr);
  alive->Enter();  // still an ordinary lock, with nothing to trace to
  alive->Leave();
  alive.reset();
  // With no table, constructing a lock raises an error, unlike using or destroying one that
  // already exists.
  EXPECT_EQ(test::ErrorOf([] { TZnCriticalSection none; }),
            "Таблица объектов синхронизации не создана"_cp);
  // Makes a new table for whatever test runs next; without it the assertion in SetUp would fail.
  RegisterZnSync();

  EXPECT_EQ(Lines(),
            std::vector<std::string>{
                "Не освобожден объект синхронизации \"ZnLeft.Obj\" до закрытия таблицы"_cp})
      << "one line for the lock alive then, none when it is destroyed after the table";
}

}  // namespace
}  // namespace zn
