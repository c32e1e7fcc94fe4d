// The server's client table: slot numbers, zeroing on reuse, number checks, resizing.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "session/core/ClientTable.h"
#include "session/transport/ZnSync.h"

namespace zn {
namespace {

// Gives each test a fresh table and holds its lock from SetUp to TearDown.
class ClientTableTest : public ::testing::Test {
 protected:
  // The table of named locks, made here unless the program's start-up made it.
  void SetUp() override {
    // Remembered so that TearDown unregisters the table of locks only if this fixture made it.
    ownSyncTable_ = SyncTable() == nullptr;
    if (ownSyncTable_) RegisterZnSync();
    // The client table's lock is listed as a group in the sync table, which therefore has to exist
    // first; TearDown takes the two down in the opposite order.
    table_ = std::make_unique<TClientTable>();
    table_->Lock();
  }
  void TearDown() override {
    table_->Unlock();
    table_.reset();
    if (ownSyncTable_) UnregisterZnSync();
  }
  // Fills every slot.
  void AllocAll() {
    // Slots of an unused table come in rising order. A failed ASSERT leaves only this helper, not
    // the test that called it.
    for (int32_t i = 1; i <= table_->Count(); ++i) ASSERT_EQ(table_->Alloc(), i);
  }

  bool ownSyncTable_ = false;
  std::unique_ptr<TClientTable> table_;
};

TEST_F(ClientTableTest, SlotsAreNumberedFromOneAndAFullTableGivesZero) {
  EXPECT_EQ(table_->Count(), 20);
  EXPECT_EQ(table_->UsedCount(), 0);
  AllocAll();
  // A full table is no error: the answer is 0, which is never a slot number, and the used count
  // does not move.
  EXPECT_EQ(table_->Alloc(), 0);
  EXPECT_EQ(table_->UsedCount(), 20);
}

TEST_F(ClientTableTest, AReleasedSlotKeepsItsValuesUntilItIsHandedOutZeroed) {
  // With all slots taken, releasing number 7 makes it the only free one, so the next Alloc has to
  // return 7.
  AllocAll();
  TClientSlot& slot = table_->GetSlot(7);
  slot.ConnectTime = 45000.5;
  slot.ReceivedFrames = 1;
  slot.ReceivedBytes = 2;
  slot.SentFrames = 3;
  slot.SentBytes = 4;
  slot.LoopErrors = 5;
  slot.HandlerErrors = 6;
  slot.SetHostName("host");
  slot.SetIP("10.0.0.7");

  table_->Release(7);
  EXPECT_FALSE(table_->GetSlot(7).Used);
  EXPECT_EQ(table_->GetSlot(7).SentBytes, 4) << "values stay until the next Alloc";
  EXPECT_EQ(table_->UsedCount(), 19);

  ASSERT_EQ(table_->Alloc(), 7);
  const TClientSlot& reused = table_->GetSlot(7);
  EXPECT_TRUE(reused.Used);
  EXPECT_EQ(reused.ConnectTime, 0);
  EXPECT_EQ(reused.Thread, nullptr);
  for (int32_t counter : {reused.ReceivedFrames, reused.ReceivedBytes, reused.SentFrames,
                          reused.SentBytes, reused.LoopErrors, reused.HandlerErrors})
    EXPECT_EQ(counter, 0);
  EXPECT_EQ(reused.HostName(), "");
  EXPECT_EQ(reused.IP(), "");
}

TEST_F(ClientTableTest, NumbersOutsideTheTableAreRefused) {
  // With 20 slots, 0 and 21 are the nearest numbers outside the range on either side.
  for (int32_t number : {0, 21, -1}) {
    EXPECT_EQ(test::ErrorOf([&] { table_->GetSlot(number); }), "Неверный ClientID"_cp) << number;
    EXPECT_EQ(test::ErrorOf([&] { table_->Release(number); }), "Неверный ClientID"_cp) << number;
  }
  // Both ends of the range are valid; an exception here would fail the test.
  table_->CheckNumber(1);
  table_->CheckNumber(20);
}

TEST_F(ClientTableTest, ResizingKeepsSlotsAndNeverDropsAUsedOne) {
  ASSERT_EQ(table_->Alloc(), 1);
  ASSERT_EQ(table_->Alloc(), 2);
  table_->GetSlot(2).SentFrames = 9;
  table_->Release(1);

  table_->SetCount(20);
  EXPECT_EQ(table_->GetSlot(2).SentFrames, 9) << "the same count keeps the slots";
  table_->SetCount(25);
  EXPECT_EQ(table_->Count(), 25);
  EXPECT_FALSE(table_->GetSlot(25).Used);
  EXPECT_EQ(table_->GetSlot(2).SentFrames, 9);

  // Slot 2 is in use and each of these sizes would cut it off. A refused call must leave both the
  // count and the slot as they were.
  for (int32_t n : {1, 0, -1}) {
    EXPECT_NE(test::ErrorOf([&] { table_->SetCount(n); }), "<no error>") << n;
    EXPECT_EQ(table_->Count(), 25) << n;
    EXPECT_TRUE(table_->GetSlot(2).Used) << n;
  }
  // The smallest size allowed here, since the highest used slot is 2 and slots 3 to 25 are free.
  table_->SetCount(2);
  EXPECT_EQ(table_->Count(), 2);
  EXPECT_EQ(table_->GetSlot(2).SentFrames, 9);
  EXPECT_EQ(test::ErrorOf([&] { table_->GetSlot(3); }), "Неверный ClientID"_cp);
}

TEST_F(ClientTableTest, AddressesOfEitherFamilyAreKeptWholeAndHostNamesCutAt100) {
  const std::string longestIPv6 = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
  // Six groups of four digits, each with its colon, make 30 characters, and the dotted part adds
  // 15.
  ASSERT_EQ(longestIPv6.size(), 45u);
  struct TCase {
    std::string ip, keptIP;
  };
  const TCase cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"255.255.255.255", "255.255.255.255"},
      {"2001:db8:85a3:8d3:1319:8a2e:370:7348", "2001:db8:85a3:8d3:1319:8a2e:370:7348"},
      {"::ffff:192.168.100.200", "::ffff:192.168.100.200"},
      {longestIPv6, longestIPv6},
      {longestIPv6 + "%eth0", longestIPv6},
  };
  // The last case has 50 characters: the first 45 are kept, which drops exactly the "%eth0"
  // suffix.
  for (const TCase& c : cases) {
    TClientSlot slot;
    slot.SetIP(c.ip);
    EXPECT_EQ(slot.IP(), c.keptIP);
  }
  TClientSlot slot;
  slot.SetHostName(std::string(150, 'h'));
  EXPECT_EQ(slot.HostName(), std::string(100, 'h'));
  // Written over the 100 characters set before: nothing of the longer name may show behind the
  // shorter one.
  slot.SetHostName("короткое"_cp);
  EXPECT_EQ(slot.HostName(), "короткое"_cp);
}

TEST_F(ClientTableTest, TheLockIsNamedAndTheGlobalLivesBetweenStartAndEnd) {
  EXPECT_EQ(table_->TableLock().GroupName(), "ZnClientTable");
  EXPECT_EQ(table_->TableLock().Name(), "Section");
  EXPECT_EQ(table_->TableLock().Description(), "Основная блокировка на таблицу"_cp);
  EXPECT_TRUE(table_->TableLock().IsLocked());
  EXPECT_GE(SyncTable()->FindGroup("ZnClientTable"), 0);

  // The global table may already exist in this process, so the test ends only one that it started
  // itself; an existing one must still have 20 slots.
  const bool ownGlobal = ClientTable() == nullptr;
  if (ownGlobal) RegisterClientTable();
  ASSERT_NE(ClientTable(), nullptr);
  EXPECT_EQ(ClientTable()->Count(), 20);
  if (ownGlobal) {
    UnregisterClientTable();
    EXPECT_EQ(ClientTable(), nullptr);
  }
}

}  // namespace
}  // namespace zn
