// The server options block, the application title and the request lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "server/RequestLock.h"
#include "server/ServerHost.h"
#include "server/ServerOptions.h"

namespace zn {
namespace {


// The 32-bit value that a BOOL cell holds.
int32_t BoolBits(PCell cell) {
  // The copy takes the raw four bytes, so a test can tell -1 from 1; read as a bool, both would
  // just be true.
  int32_t bits = 0;
  std::memcpy(&bits, CellGetData(cell), sizeof bits);
  return bits;
}

// A block in the stored form holding the given entries.
PCell MakeBlock(const std::vector<std::pair<std::string, PCell>>& entries) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  for (const auto& [name, cell] : entries) TComponentSaver::StoreValue(*maker, name, cell);
  // The caller owns the returned block and releases it with CellObjFree.
  return maker->ExtractObj(true);
}

// Each row loads a block into options that start as true and "01:00". A field whose entry is
// absent must keep that start value, so the row "only the times" ends with true and "03:00:00".
TEST(ServerOptionsTest, LoadingTakesThePresentEntriesAndKeepsTheOthers) {
  struct TCase {
    const char* what;
    bool hasEnabled;
    int32_t enabled;
    const char* times;  // nullptr: no entry
    bool expectedEnabled;
    std::string expectedTimes;
  } cases[] = {
      {"only the times", false, 0, "03:00:00", true, "03:00:00"},
      {"only the flag", true, 0, nullptr, false, "01:00"},
      {"both", true, 0, "", false, ""},
      {"none", false, 0, nullptr, true, "01:00"},
  };
  for (const TCase& c : cases) {
    std::vector<std::pair<std::string, PCell>> entries;
    if (c.hasEnabled) entries.emplace_back("AutoRestartEnabled", BoolToCell(c.enabled));
    // A null pointer adds no entry, while an empty text adds one that holds "". The row "both"
    // depends on this: its empty text must replace "01:00".
    if (c.times) entries.emplace_back("AutoRestartTimes", StrToCell(c.times));
    PCell block = MakeBlock(entries);
    TServerOptions options;
    options.AutoRestartEnabled = true;
    options.AutoRestartTimes = "01:00";
    options.Lock();
    options.LoadFromBlock(block);
    options.Unlock();
    // The block goes before the checks, so the loaded text must not depend on the block's memory.
    CellObjFree(block);
    EXPECT_EQ(options.AutoRestartEnabled, c.expectedEnabled) << c.what;
    EXPECT_EQ(options.AutoRestartTimes, c.expectedTimes) << c.what;
  }
}

TEST(ServerOptionsTest, SavingWritesBothEntriesInNameOrderAndLoadsBack) {
  TServerOptions options;
  options.AutoRestartEnabled = true;
  options.AutoRestartTimes = "03:00,15:30";
  PCell block = options.SaveToBlock();
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, true);
  // Two options give three children: the entries are children 2 and 3, and the test does not look
  // into child 1.
  ASSERT_EQ(maker->ChildCount(0), 3);
  // Inside an entry, child 1 is the name and child 2 the value. Leave must come before the next
  // Enter, because 2 and 3 count from the block's own level.
  maker->Enter(2);
  EXPECT_EQ(maker->ReadStr(1), "AutoRestartEnabled");
  EXPECT_EQ(CellGetType(maker->ReadCell(2)), CELL_BOOL);
  // True is stored as -1, with all 32 bits set, although the option itself is a plain bool.
  EXPECT_EQ(BoolBits(maker->ReadCell(2)), -1);
  maker->Leave();
  maker->Enter(3);
  EXPECT_EQ(maker->ReadStr(1), "AutoRestartTimes");
  EXPECT_EQ(CellGetType(maker->ReadCell(2)), CELL_STR);
  EXPECT_EQ(maker->ReadStr(2), "03:00,15:30");
  maker->Leave();

  TServerOptions loaded;
  loaded.LoadFromBlock(maker->Obj());
  EXPECT_TRUE(loaded.AutoRestartEnabled);
  EXPECT_EQ(loaded.AutoRestartTimes, "03:00,15:30");
}

// The second entry is well formed, yet its "04:00" must not arrive either: a load that raises
// leaves both fields at their initial false and "".
TEST(ServerOptionsTest, AnEntryOfAnotherTypeRaisesAndChangesNothing) {
  PCell block = MakeBlock({{"AutoRestartEnabled", StrToCell("yes")},
                           {"AutoRestartTimes", StrToCell("04:00")}});
  TServerOptions options;
  EXPECT_ANY_THROW(options.LoadFromBlock(block));
  CellObjFree(block);
  EXPECT_FALSE(options.AutoRestartEnabled);
  EXPECT_EQ(options.AutoRestartTimes, "");
}

// An empty caption falls back to "ZnHost", and the application title follows after " / " only when
// it is not empty. So "S" with no application title stays "S", without a separator.
TEST(ServerTitleTest, TheCaptionAndTheApplicationTitleMakeTheTitle) {
  struct TCase {
    const char* caption;
    const char* appTitle;
    const char* title;
  } cases[] = {
      {"", "", "ZnHost"},
      {"", "X", "ZnHost / X"},
      {"S", "X", "S / X"},
      {"S", "", "S"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MakeServerTitle(c.caption, c.appTitle), c.title) << c.caption << "|" << c.appTitle;
}

// The readers take the lock again without a pause, so their shared holds overlap almost
// constantly. A lock that let new readers pass a waiting writer could keep the writer out for as
// long as they loop.
TEST(RequestLockTest, AWriterGetsInAgainstEightLoopingReaders) {
  TRequestLock lock;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> rounds{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        lock.LockShared();
        ++rounds;
        lock.UnlockShared();
      }
    });
  }
  ASSERT_TRUE(test::Eventually([&] { return rounds.load() > 1000; }));
  // The async policy forces a thread of its own; a deferred task would not start until someone
  // waited for it.
  auto writer = std::async(std::launch::async, [&] {
    lock.Lock();
    lock.Unlock();
  });
  const bool inTime = writer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  // The readers stop before writer.wait(), whatever inTime says. With them still looping, a
  // starved writer would hang the test instead of failing it.
  stop = true;
  for (std::thread& t : readers) t.join();
  writer.wait();
  EXPECT_TRUE(inTime);
}

TEST(RequestLockTest, AReaderArrivingWhileAWriterWaitsComesAfterIt) {
  TRequestLock lock;
  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const char* who) {
    std::lock_guard<std::mutex> guard(orderLock);
    order.push_back(who);
  };
  lock.LockShared();  // a request in progress
  std::thread writer([&] {
    lock.Lock();
    note("writer");
    lock.Unlock();
  });
  // The writer must be waiting before the reader starts, or the reader could rightly enter first.
  ASSERT_TRUE(test::Eventually([&] { return lock.WriterPending(); }));
  std::atomic<bool> asking{false};
  std::thread reader([&] {
    asking = true;
    lock.LockShared();
    note("reader");
    lock.UnlockShared();
  });
  ASSERT_TRUE(test::Eventually([&] { return asking.load(); }));
  // Let the late reader reach the lock; with reader preference it would enter now.
  std::this_thread::yield();
  // Noted before the unlock, since afterwards the writer could run and write its own note first.
  note("first request ends");
  lock.UnlockShared();
  writer.join();
  reader.join();
  const std::vector<std::string> expected = {"first request ends", "writer", "reader"};
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace zn
