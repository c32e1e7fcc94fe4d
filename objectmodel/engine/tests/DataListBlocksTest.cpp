// The list block primitives on blocks in memory: entries and their running counts,
// splits, write protection, and damaged blocks, which raise instead of being read past
// their cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/storage/DataListBlocks.h"

namespace zn {
namespace {

using test::ErrorOf;

// A block with entries (key i, data 10 i, the given running counts).
TCellPtr BlockWith(const std::vector<int32_t>& counts, bool leaf = true) {
  TCellPtr block(NewListBlock(0x7FFFFFF0, leaf));
  // The counts are stored as given, not added up: BlockWith({5, 9}) makes the entries (0, 0, 5)
  // and (1, 10, 9). Insertion takes over the key and data cells.
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const auto key = static_cast<int32_t>(i);
    InsertListEntry(block.get(), key, lepKey | lepData | lepCount,
                    TListEntryCells{TCellPtr(IntToCell(key)), TCellPtr(IntToCell(10 * key)),
                                    counts[i]});
  }
  return block;
}

// One part of every entry: the running counts, or the INT keys.
std::vector<int32_t> Column(PCell block, uint8_t part) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < ListEntryCount(block); ++i) {
    TListEntry entry;
    // Just the part asked for is read. The cells in a TListEntry still belong to the block, so
    // they are turned into numbers at once.
    ReadListEntry(block, i, part, entry);
    values.push_back(part == lepCount ? entry.Count : CellToInt(entry.Key));
  }
  return values;
}

std::vector<int32_t> Counts(PCell block) {
  return Column(block, lepCount);
}

std::vector<int32_t> Keys(PCell block) {
  return Column(block, lepKey);
}

class DataListBlocksTest : public ::testing::Test {
 protected:
  // The cells held by the test body are released before TearDown runs, so the heap must be back at
  // the number taken when the fixture was constructed. A leaked cell fails the test.
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), cells_); }
  int64_t cells_ = CellHeapBlockCount();
};

TEST_F(DataListBlocksTest, EntriesMoveWithTheirCountsOnInsertAndDelete) {
  TCellPtr block = BlockWith({5, 9});
  // The neighbours' counts move with their entries but are not recomputed: 9 stays 9 after 6 is
  // inserted before it. Keeping the sums right is the caller's task.
  InsertListEntry(block.get(), 1, lepKey | lepData | lepCount,
                  TListEntryCells{TCellPtr(IntToCell(7)), TCellPtr(IntToCell(70)), 6});
  EXPECT_EQ(Keys(block.get()), (std::vector<int32_t>{0, 7, 1}));
  EXPECT_EQ(Counts(block.get()), (std::vector<int32_t>{5, 6, 9}));
  DeleteListEntry(block.get(), 0);
  EXPECT_EQ(Keys(block.get()), (std::vector<int32_t>{7, 1}));
  EXPECT_EQ(Counts(block.get()), (std::vector<int32_t>{6, 9}));
  // A copy leaves the given cells with the caller.
  TCellPtr key(IntToCell(3));
  WriteListEntry(block.get(), 1, lepKey, TListEntry{key.get()});
  EXPECT_EQ(Keys(block.get()), (std::vector<int32_t>{7, 3}));
  TListEntry entry;
  ReadListEntry(block.get(), 1, lepData, entry);
  // Writing with lepKey alone has left the data that came with the old key 1, which is 10.
  EXPECT_EQ(CellToInt(entry.Data), 10);
  SetListEntryCount(block.get(), 0);
  EXPECT_EQ(ListEntryCount(block.get()), 0);
}

TEST_F(DataListBlocksTest, ASplitMovesTheUpperHalfWithItsCountsReduced) {
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < 31; ++i) counts.push_back(3 * (i + 1));
  TCellPtr node = BlockWith(counts, false);
  // The counts run 3, 6 and so on to 93. Sixteen entries stay, the last with 48, and 48 is taken
  // from the fifteen moved ones: 51 becomes 3 and 93 becomes 45.
  TCellPtr upper(SplitListBlock(node.get()));
  EXPECT_EQ(ListEntryCount(node.get()), 16);
  EXPECT_EQ(ListEntryCount(upper.get()), 15);
  EXPECT_FALSE(TListBlockRecord(upper.get()).IsLeaf());
  // The upper block has no id yet, but it has taken the kind of its source, here a node.
  EXPECT_EQ(TListBlockRecord(upper.get()).Idl(), 0u);
  EXPECT_EQ(Keys(upper.get()).front(), 16);
  EXPECT_EQ(Counts(upper.get()).front(), 3) << "51 less the 48 kept";
  EXPECT_EQ(Counts(upper.get()).back(), 45);
}

TEST_F(DataListBlocksTest, AProtectedBlockRefusesEveryWrite) {
  TCellPtr block = BlockWith({1, 2});
  CellObjSetProtected(block.get(), true);
  const std::string refused = "Объект защищен от записи"_cp;
  TCellPtr key(IntToCell(1));
  EXPECT_EQ(ErrorOf([&] { WriteListEntry(block.get(), 0, lepKey, TListEntry{key.get()}); }),
            refused);
  EXPECT_EQ(ErrorOf([&] { WriteListEntry(block.get(), 0, lepCount, TListEntry{}); }), refused);
  EXPECT_EQ(ErrorOf([&] {
              InsertListEntry(block.get(), 0, lepKey, TListEntryCells{TCellPtr(IntToCell(1)), nullptr, 0});
            }),
            refused);
  EXPECT_EQ(ErrorOf([&] { DeleteListEntry(block.get(), 0); }), refused);
  EXPECT_EQ(ErrorOf([&] { SetListEntryCount(block.get(), 1); }), refused);
  EXPECT_EQ(ErrorOf([&] { TListBlockRecordW(block.get()).SetTag(1); }), refused);
  EXPECT_EQ(ErrorOf([&] { SplitListBlock(block.get()); }), refused);
  CellObjSetProtected(block.get(), false);
  // The refused calls must have left nothing half done, so both entries still have their counts.
  EXPECT_EQ(Counts(block.get()), (std::vector<int32_t>{1, 2}));
}

TEST_F(DataListBlocksTest, IndicesOutsideTheEntriesAndDamagedBlocksRaise) {
  TCellPtr block = BlockWith({1, 2});
  TListEntry entry;
  // Two entries make 0 and 1 the valid indices, so 2 is the first one past the end.
  for (int32_t index : {-1, 2, 40}) {
    EXPECT_EQ(ErrorOf([&] { ReadListEntry(block.get(), index, lepKey, entry); }),
              "Неверный индекс записи блока списка: "_cp + std::to_string(index));
  }
  EXPECT_EQ(ErrorOf([&] { DeleteListEntry(block.get(), 2); }),
            "Неверный индекс записи блока списка: 2"_cp);
  // Taken-over cells of a refused insertion are freed (the fixture counts the cells).
  EXPECT_EQ(ErrorOf([&] {
              // An insertion may also go at the end, index 2 here, so 3 is the first index
              // refused.
              InsertListEntry(block.get(), 3, lepKey | lepData,
                              TListEntryCells{TCellPtr(IntToCell(1)), TCellPtr(IntToCell(2))});
            }),
            "Неверный индекс вставки в блок списка: 3"_cp);

  TCellPtr full = BlockWith(std::vector<int32_t>(32, 1));
  EXPECT_EQ(ErrorOf([&] {
              InsertListEntry(full.get(), 0, lepKey, TListEntryCells{TCellPtr(IntToCell(1)), nullptr, 0});
            }),
            "Блок списка переполнен"_cp);
  // 33 children under the root: no list block holds that many.
  CellObjInsertAt(full.get(), EmptyRoute, 0);
  EXPECT_EQ(ErrorOf([&] { ListEntryCount(full.get()); }), "Блок списка поврежден: записей 33"_cp);

  // The counts start at byte 32 and take 4 bytes for each of 32 entries, so a record needs 32 +
  // 128 = 160 bytes; this one has 32.
  TCellPtr small(CellObjCreate(32));
  EXPECT_EQ(ErrorOf([&] { TListBlockRecord record(small.get()); }),
            "Запись блока списка короче 160 байт"_cp);
  TCellPtr raw(NewListBlock(1, true));
  // An INT in place of the root container has no children, so reading sees an empty block.
  // Insertion has to test the kind of the root by itself.
  CellObjSetCell(raw.get(), EmptyRoute, IntToCell(5));
  EXPECT_EQ(ListEntryCount(raw.get()), 0);
  EXPECT_EQ(ErrorOf([&] {
              InsertListEntry(raw.get(), 0, lepKey, TListEntryCells{TCellPtr(IntToCell(1)), nullptr, 0});
            }),
            "Блок списка поврежден: корень не контейнер"_cp);
}

}  // namespace
}  // namespace zn
