// The work area and the optimiser: where the writer places records (the boiling bank,
// copy-on-write, free runs), the DAT and the map in memory and on disk, the packing
// thresholds, one move of the optimiser, and the optimiser's thread compacting banks
// under writes without losing or miscounting anything.
#include "store/standard/ZnsWorkArea.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "store/standard/StandartZnStore.h"
#include "store/tests/StandardStoreFixture.h"

namespace zn {
namespace {

using test::FileBytes;
using test::HexBytes;

// A packed object block with the id in word 0 whose record takes exactly `clusters`
// clusters of 64 bytes; the text says which version it is.
// (A record of one cluster has room for no text: its block is the bare property record.)
TCellPtr ObjectOfClusters(uint32_t id, int32_t clusters, std::string_view tag = "v") {
  for (std::size_t length = 0;; ++length) {
    TCellPtr block(CellObjCreate(clusters == 1 ? 4 : 32));
    PutU32(CellObjGetProps(block.get()), id);
    std::string text(tag);
    text.resize(std::max(length, text.size()), '.');
    if (clusters > 1) CellObjSetCell(block.get(), EmptyRoute, StrToCell(text));
    TCellPtr packed(CellObjCopy(block.get()));
    const int64_t need = (int64_t{CellObjSize(packed.get())} + kPrefixSize + 63) / 64;
    if (need == clusters) return packed;
    if (need > clusters) ADD_FAILURE() << "no block of " << clusters << " clusters";
    if (need > clusters) return nullptr;
  }
}

std::string TextOfBlock(PCell block) {
  return block ? CellToStr(CellObjFind(block, EmptyRoute)) : std::string("<nil>");
}

std::vector<uint8_t> BytesAt(const std::string& path, std::size_t position, std::size_t count) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  const std::size_t at = kBankHeaderSize + position;
  if (at + count > bytes.size()) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// The live clusters of each object bank plus the map's free count make the bank's usable
// clusters: what the writer and the optimiser count matches what lies in the files.
void ExpectMapMatchesBanks(TZnsWorkArea& area) {
  TZnsCommunicator& comm = area.Communicator();
  std::map<int32_t, int64_t> live;
  for (uint32_t id = 1; id <= area.Dat().ObjectsInUse(); ++id) {
    const uint32_t address = area.Dat().Get(id);
    if (address == 0) continue;
    TZnPrefix prefix;
    ASSERT_TRUE(area.Objects().ReadPrefixOf(address, prefix, false));
    ASSERT_EQ(prefix.ObjID, id);
    live[comm.BankOfAddress(address)] +=
        comm.ClippedRun(comm.ClusterOfAddress(address), comm.ClustersOfRecord(prefix));
  }
  for (int32_t bank = 1; bank <= area.Objects().BankCount(); ++bank) {
    EXPECT_EQ(live[bank] + area.FreeClusters(bank), area.Objects().GetUsableClusters(bank))
        << "bank " << bank;
  }
}

class WorkAreaTest : public test::StandardStoreTest {
 protected:
  TZnSParams SmallBanks(int32_t clustersPerBank = 32) const {
    TZnSParams params = StoreParams();
    params.ClustersPerBank = clustersPerBank;
    return params;
  }
  static void Write(TStandartZnStore& store, uint32_t id, int32_t clusters,
                    std::string_view tag = "v") {
    TCellPtr block = ObjectOfClusters(id, clusters, tag);
    store.ObjWrite(id, block.get());
  }
  static std::string Read(TStandartZnStore& store, uint32_t id) {
    TCellPtr block(store.ObjRead(id));
    return TextOfBlock(block.get());
  }
};

TEST_F(WorkAreaTest, TheFirstObjectOfAFreshStoreGoesToClusterOneOfBankOne) {
  auto store = StartStore(StoreParams());
  Write(*store, 1, 3);
  EXPECT_TRUE(Logged("Кипящий банк теперь -> 1"_cp));
  EXPECT_EQ(store->WorkArea()->Dat().Get(1), 1u);
  EXPECT_EQ(store->WorkArea()->BoilingBank(), 1);
  EXPECT_TRUE(store->ObjExists(1));
  EXPECT_FALSE(store->ObjExists(2));
  EXPECT_EQ(Read(*store, 1).substr(0, 1), "v");
  // Lists have their own DAT: list id 0x7FFFFFFF is the first entry.
  TCellPtr list = ObjectOfClusters(0x7FFFFFFF, 1);
  store->ObjWrite(0x7FFFFFFF, list.get());
  EXPECT_EQ(store->WorkArea()->Dat().Get(0x7FFFFFFF), 4u);
  StopStore(store);
  EXPECT_EQ(FileBytes(W() + "/00001.znl").size(), kBankHeaderSize + 4u);
  EXPECT_EQ(BytesAt(W() + "/00001.znl", 0, 4), HexBytes("04 00 00 00"));
  EXPECT_EQ(BytesAt(W() + "/00001.zna", 0, 4), HexBytes("01 00 00 00"));
  store = StartStore(StoreParams());
  EXPECT_EQ(store->NextObjId(), 2u);
  EXPECT_EQ(store->NextListId(), 0x7FFFFFFEu);
  EXPECT_EQ(Read(*store, 1).substr(0, 1), "v");
  StopStore(store);
}

TEST_F(WorkAreaTest, AShrinkingRecordInAModifiedBankStaysAndLeavesAFreeRun) {
  auto store = StartStore(SmallBanks());
  // 16 data clusters per bank: six records of 3 clusters fill bank 1, the seventh opens
  // bank 2, which becomes the boiling bank.
  for (uint32_t id = 1; id <= 7; ++id) Write(*store, id, 3);
  TZnsWorkArea& area = *store->WorkArea();
  ASSERT_EQ(area.Objects().BankCount(), 2);
  ASSERT_EQ(area.BoilingBank(), 2);
  const uint32_t freeBefore = area.FreeClusters(1);
  Write(*store, 1, 2, "smaller");
  EXPECT_EQ(area.Dat().Get(1), 1u);
  EXPECT_EQ(BytesAt(W() + "/00001.zno", 2 * 64, 12),
            HexBytes("01 00 00 00 ED 7F 1C C5 13 80 E3 3A"));
  EXPECT_EQ(area.FreeClusters(1), freeBefore + 1);
  EXPECT_EQ(Read(*store, 1).substr(0, 7), "smaller");
  // Growing, it moves to the boiling bank and frees its two clusters.
  Write(*store, 1, 4, "larger");
  EXPECT_EQ(area.Dat().Get(1), store->Communicator().Address(2, 4));
  EXPECT_EQ(area.FreeClusters(1), freeBefore + 3);
  EXPECT_EQ(Read(*store, 1).substr(0, 6), "larger");
  StopStore(store);
}

TEST_F(WorkAreaTest, ARecordInABankUntouchedInThisRunMovesEvenAtEqualSize) {
  auto store = StartStore(SmallBanks());
  for (uint32_t id = 1; id <= 7; ++id) Write(*store, id, 3);
  StopStore(store);
  const std::vector<uint8_t> bank1 = FileBytes(W() + "/00001.zno");
  store = StartStore(SmallBanks());
  TZnsWorkArea& area = *store->WorkArea();
  const uint32_t freeBefore = area.FreeClusters(1);
  Write(*store, 2, 3, "same size");
  // Bank 1 is full, so bank 2 boils; the record follows bank 2's only record.
  EXPECT_EQ(area.BoilingBank(), 2);
  EXPECT_EQ(area.Dat().Get(2), store->Communicator().Address(2, 4));
  EXPECT_EQ(area.FreeClusters(1), freeBefore + 3);
  EXPECT_EQ(Read(*store, 2).substr(0, 9), "same size");
  // Bank 1 stays as it was on disk (its in-use mark aside, it is not even opened for
  // writing).
  EXPECT_EQ(FileBytes(W() + "/00001.zno"), bank1);
  // Now modified? No: a second rewrite in bank 2 stays in place.
  Write(*store, 2, 3, "again");
  EXPECT_EQ(area.Dat().Get(2), store->Communicator().Address(2, 4));
  StopStore(store);
}

TEST_F(WorkAreaTest, FreeingAPlaceCountsItsClustersAndASecondFreeOnlyWarns) {
  auto store = StartStore(StoreParams());
  Write(*store, 1, 3);
  Write(*store, 2, 2);
  TZnsWorkArea& area = *store->WorkArea();
  store->ObjFree(1);
  EXPECT_FALSE(store->ObjExists(1));
  EXPECT_EQ(area.FreeClusters(1), 3u);
  EXPECT_EQ(store->ObjRead(1), nullptr);
  store->ObjFree(1);
  EXPECT_TRUE(Logged("Warning. Освобождение дескриптора 1. Размещение объекта уже = 0."_cp));
  EXPECT_EQ(area.FreeClusters(1), 3u);
  StopStore(store);
  // The map went to disk with the free clusters of bank 1.
  EXPECT_EQ(BytesAt(W() + "/00001.znc", 0, 4), HexBytes("03 00 00 00"));
}

TEST_F(WorkAreaTest, PackingThresholdsDependOnTheBankNumber) {
  auto comm = MakeComm();
  auto area = TZnsStorage::Create<TZnsWorkArea>(Folder("area"), *comm);
  for (int i = 0; i < 4; ++i) area->Objects().NewBank();
  ASSERT_EQ(comm->DataClustersPerBank(), 262128);
  struct Case {
    int32_t bank;
    uint32_t freeClusters;
    bool qualifies;
  } cases[] = {{1, 13107, true}, {1, 13106, false}, {4, 62256, true}, {4, 62255, false},
               {2, 0, false},    {3, 262128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bank " << c.bank << ", free " << c.freeClusters);
    area->MapTable().Set(c.bank, c.freeClusters);
    EXPECT_EQ(area->QualifiesForPacking(c.bank), c.qualifies);
  }
  area->SetBoilingBank(3);
  EXPECT_FALSE(area->QualifiesForPacking(3));
  EXPECT_FALSE(area->QualifiesForDissolving(3));
  // An empty bank is all free, so it is not dissolved but cut when met.
  EXPECT_TRUE(area->IsAllFree(1));
  EXPECT_FALSE(area->QualifiesForDissolving(1));
}

TEST_F(WorkAreaTest, AMovedRecordLeavesTheRestOfItsFreeRunAfterIt) {
  auto store = StartStore(SmallBanks());
  TZnsWorkArea& area = *store->WorkArea();
  // Bank 1: object 1 at cluster 1 (written with 6 clusters, rewritten with 1: a free
  // run of 5 at clusters 2..6), object 2 of 2 clusters at 7..8, object 3 of 8 at 9..16;
  // object 4 opens bank 2, the boiling bank.
  Write(*store, 1, 6);
  Write(*store, 1, 1, "one");
  Write(*store, 2, 2, "two");
  Write(*store, 3, 8, "three");
  Write(*store, 4, 1, "four");
  ASSERT_EQ(area.BoilingBank(), 2);
  ASSERT_EQ(area.FreeClusters(1), 5u);
  ASSERT_TRUE(area.QualifiesForPacking(1));
  // Stepped by hand, without the thread: choose bank 1, pass object 1, find the free
  // run, pass it with the source, find object 2, move it.
  int steps = 0;
  while (area.Dat().Get(2) != 2u && steps < 20) {
    ASSERT_TRUE(area.OptimizerStep());
    ++steps;
  }
  EXPECT_EQ(area.Dat().Get(2), 2u) << "after " << steps << " steps";
  EXPECT_EQ(BytesAt(W() + "/00001.zno", 3 * 64, 12),
            HexBytes("03 00 00 00 ED 7F 1C C5 13 80 E3 3A"));
  EXPECT_EQ(area.FreeClusters(1), 5u);
  EXPECT_EQ(area.MoveCount(), 1);
  EXPECT_EQ(Read(*store, 2).substr(0, 3), "two");
  EXPECT_TRUE(Logged("Упаковка банка -> 1"_cp));
  StopStore(store);
  store = StartStore(SmallBanks());
  EXPECT_EQ(Read(*store, 2).substr(0, 3), "two");
  EXPECT_EQ(Read(*store, 3).substr(0, 5), "three");
  StopStore(store);
}

TEST_F(WorkAreaTest, ABankLeftWithNothingLiveIsCutToZeroLength) {
  auto store = StartStore(SmallBanks());
  TZnsWorkArea& area = *store->WorkArea();
  // Bank 1 holds objects 1..5 (3 clusters each) and 6 (1 cluster); objects 7 and 8 go
  // to bank 2, 9 and 10 to bank 3. Freeing most of bank 2 makes it a source.
  for (uint32_t id = 1; id <= 5; ++id) Write(*store, id, 3);
  Write(*store, 6, 1);
  for (uint32_t id = 7; id <= 12; ++id) Write(*store, id, 8);
  ASSERT_GE(area.Objects().BankCount(), 4);
  // Bank 1 gets room by freeing object 1; banks 2 holds 7 and 8, of which 8 goes.
  store->ObjFree(1);
  store->ObjFree(8);
  int steps = 0;
  while (area.OptimizerStep() && steps < 1000) ++steps;
  EXPECT_LT(steps, 1000);
  EXPECT_TRUE(LoggedStarting("Расформирование банка -> "_cp));
  int32_t cut = 0;
  for (int32_t bank = 1; bank <= area.Objects().BankCount(); ++bank) {
    if (area.Objects().GetBank(bank).GetDataSize() == 0) {
      ++cut;
      EXPECT_EQ(area.FreeClusters(bank), 0u);
    }
  }
  EXPECT_GE(cut, 1);
  auto expectObjects = [&] {
    for (uint32_t id = 2; id <= 12; ++id) {
      if (id == 8) continue;
      EXPECT_TRUE(store->ObjExists(id)) << id;
      if (id != 6) {
        EXPECT_EQ(Read(*store, id).substr(0, 1), "v") << id;
      }
    }
  };
  expectObjects();
  ExpectMapMatchesBanks(area);
  StopStore(store);
  store = StartStore(SmallBanks());
  expectObjects();
  StopStore(store);
}

TEST_F(WorkAreaTest, TheOptimiserCompactsUnderWritesWithoutLosingAnything) {
  const TZnSParams params = SmallBanks(64);
  auto store = StartStore(params);
  store->StartOptimization();
  std::mt19937 random(20240301);
  std::map<uint32_t, std::string> expected;
  for (int op = 0; op < 3000; ++op) {
    const uint32_t id = random() % 60 + 1;
    if (random() % 5 == 0 && expected.count(id)) {
      store->ObjFree(id);
      expected.erase(id);
      continue;
    }
    const std::string tag = "o" + std::to_string(id) + "." + std::to_string(op);
    Write(*store, id, static_cast<int32_t>(random() % 6 + 2), tag);
    expected[id] = tag;
    if (op % 500 == 499) {
      // A new run: the banks written so far are untouched again.
      store->StopOptimization();
      store->Stop();
      store->Start();
      store->StartOptimization();
    }
  }
  store->WorkArea()->WaitOptimizerIdle();
  EXPECT_TRUE(LoggedStarting("Упаковка банка -> "_cp));
  EXPECT_TRUE(LoggedStarting("Расформирование банка -> "_cp));
  for (const auto& [id, tag] : expected) {
    EXPECT_EQ(Read(*store, id).substr(0, tag.size()), tag) << id;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(store->WorkArea()->Lock());
    ExpectMapMatchesBanks(*store->WorkArea());
  }
  store->StopOptimization();
  StopStore(store);
  store = StartStore(params);
  EXPECT_EQ(store->State(), zssWorking);
  for (const auto& [id, tag] : expected) {
    EXPECT_EQ(Read(*store, id).substr(0, tag.size()), tag) << id;
  }
  ExpectMapMatchesBanks(*store->WorkArea());
  StopStore(store);
}

}  // namespace
}  // namespace zn
