// The object cache's arena arithmetic: block headers, splitting, merging, the size index
// and the heap fallback, checked by its counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "store/service/Cache.h"
#include "store/tests/ServiceTestSupport.h"

namespace zn {
namespace {

struct TCounts {
  int32_t total, freeArena, usedArena, usedHeap, refusals, freeBlocks, usedBlocks, allBlocks;
  bool operator==(const TCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TCounts& c) {
  return out << "total " << c.total << " free " << c.freeArena << " used " << c.usedArena
             << " heap " << c.usedHeap << " refusals " << c.refusals << " blocks free/used/all "
             << c.freeBlocks << "/" << c.usedBlocks << "/" << c.allBlocks;
}

TCounts CountsOf(const TCache& cache) {
  return {cache.Total->Value(),      cache.FreeArena->Value(),  cache.UsedArena->Value(),
          cache.UsedHeap->Value(),   cache.ArenaRefusals->Value(), cache.FreeBlocks->Value(),
          cache.UsedBlocks->Value(), cache.AllBlocks->Value()};
}

// An arena whose eviction callback frees nothing, counting its calls.
class CacheTest : public test::CellTempFolder {
 protected:
  void Init(int32_t size) {
    cache_.Init(size, size, [this](bool& toArena) {
      ++evictions_;
      toArena = false;
      return 0;
    });
  }
  TCache cache_;
  int32_t evictions_ = 0;
};

TEST_F(CacheTest, AnAllocationSplitsTheFreeBlockAndFreeingRestoresIt) {
  Init(1024);
  const TCounts initial{1024, 1024, 0, 0, 0, 1, 0, 1};
  EXPECT_EQ(CountsOf(cache_), initial);
  bool arena = true;
  uint8_t* block = cache_.Alloc(64, arena);
  EXPECT_TRUE(arena);
  EXPECT_EQ(cache_.OffsetOf(block), 9u);
  EXPECT_EQ(CountsOf(cache_), (TCounts{1096, 952, 72, 0, 0, 1, 1, 2}));
  cache_.Free(block);
  EXPECT_EQ(CountsOf(cache_), initial);
  EXPECT_EQ(evictions_, 0);
}

TEST_F(CacheTest, ASmallRequestSearchesTheLastClassAndFallsBackToTheHeap) {
  EXPECT_EQ(TRangeTable::SizeClass(24), 69);
  EXPECT_EQ(TRangeTable::SizeClass(32), 3);
  EXPECT_EQ(TRangeTable::SizeClass(1006), 64);
  EXPECT_EQ(TRangeTable::SizeClass(16384), 69);
  Init(1024);
  EXPECT_EQ(cache_.Index()->PayloadSize(9), 1006u);
  bool arena = true;
  uint8_t* block = cache_.Alloc(20, arena);
  EXPECT_FALSE(arena);
  EXPECT_FALSE(cache_.InArena(block));
  EXPECT_EQ(evictions_, 1);
  EXPECT_EQ(CountsOf(cache_), (TCounts{1048, 1024, 0, 24, 1, 1, 0, 1}));
  // A heap block goes back without touching the counters; used heap never shrinks.
  bool wasArena = true;
  cache_.Free(block, wasArena);
  EXPECT_FALSE(wasArena);
  EXPECT_EQ(CountsOf(cache_), (TCounts{1048, 1024, 0, 24, 1, 1, 0, 1}));
  cache_.Free(nullptr, wasArena);
  EXPECT_FALSE(wasArena);

  TCache large;
  large.Init(32768, 32768, nullptr);
  EXPECT_EQ(large.Index()->PayloadSize(9), 32750u);
  arena = true;
  uint8_t* fits = large.Alloc(20, arena);
  EXPECT_TRUE(arena);
  EXPECT_TRUE(large.InArena(fits));
  large.Free(fits);
}

TEST_F(CacheTest, FreeingBetweenTwoFreeBlocksMergesThemAll) {
  Init(1024);
  bool arena = true;
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(cache_.Alloc(64, arena));
  cache_.Free(blocks[0]);
  cache_.Free(blocks[2]);
  const TCounts before = CountsOf(cache_);
  EXPECT_EQ(before.freeBlocks, 3);
  EXPECT_EQ(before.allBlocks, 5);
  cache_.Free(blocks[1]);
  EXPECT_EQ(CountsOf(cache_).freeBlocks, before.freeBlocks - 1);
  EXPECT_EQ(CountsOf(cache_).allBlocks, before.allBlocks - 2);
  // The merged block serves a request that none of the three could alone.
  uint8_t* big = cache_.Alloc(200, arena);
  EXPECT_TRUE(arena);
  EXPECT_EQ(big, blocks[0]);
  cache_.Free(big);
  cache_.Free(blocks[3]);
  EXPECT_EQ(CountsOf(cache_).allBlocks, 1);
  EXPECT_EQ(CountsOf(cache_).usedArena, 0);
}

TEST_F(CacheTest, ABlockOnlySixteenBytesLargerIsNotSplit) {
  Init(1024);
  bool arena = true;
  // Six blocks of 32 leave a free block of 760 bytes; 740 rounds up to 744.
  for (int i = 0; i < 6; ++i) cache_.Alloc(24, arena);
  ASSERT_EQ(CountsOf(cache_).allBlocks, 7);
  uint8_t* block = cache_.Alloc(740, arena);
  ASSERT_TRUE(arena);
  EXPECT_EQ(cache_.Index()->PayloadSize(cache_.OffsetOf(block)), 760u);
  EXPECT_EQ(CountsOf(cache_).allBlocks, 7);
  EXPECT_EQ(CountsOf(cache_).freeBlocks, 0);
}

TEST_F(CacheTest, EvictionMakesRoomInTheArena) {
  bool arena = true;
  uint8_t* held = nullptr;
  cache_.Init(1024, 1024, [&](bool& toArena) {
    if (held == nullptr) return 0;
    cache_.Free(held, toArena);
    held = nullptr;
    return 1;
  });
  held = cache_.Alloc(900, arena);
  ASSERT_TRUE(arena);
  uint8_t* next = cache_.Alloc(500, arena);
  EXPECT_TRUE(arena);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(CountsOf(cache_).refusals, 0);
  cache_.Free(next);
}

TEST_F(CacheTest, CopiesOfObjectsArePackedAndTheLargeOnesStayOnTheHeap) {
  cache_.Init(4096, 256, nullptr);
  TCellPtr small(test::MakeBlock(5, "малый"_cp));
  bool arena = true;
  PCell copy = cache_.AllocCopy(arena, small.get(), CellObjSize(small.get()));
  EXPECT_TRUE(arena);
  EXPECT_TRUE(CellObjIsPacked(copy));
  EXPECT_EQ(test::TextOf(copy), "малый"_cp);
  cache_.Free(copy);
  const TCounts before = CountsOf(cache_);
  PCell big = cache_.Put(test::MakeBlock(6, std::string(400, 'x')), arena);
  EXPECT_FALSE(arena);
  EXPECT_EQ(test::IdOf(big), 6u);
  // Above the largest arena block: heap memory, not counted.
  EXPECT_EQ(CountsOf(cache_), before);
  cache_.Free(big);
}

TEST_F(CacheTest, TheCopyKeptAtPlacingIsHandedToTheNextModificationOfThatBlockOnly) {
  // Both kinds of placed block: one in the arena, one above the largest arena block.
  cache_.Init(4096, 256, nullptr);
  for (const std::size_t length : {std::size_t{5}, std::size_t{400}}) {
    SCOPED_TRACE(length);
    const int64_t blocks = CellHeapBlockCount();
    bool arena = true;
    PCell first = cache_.PutKeepingCopy(test::MakeBlock(7, std::string(length, 'a')), arena);
    EXPECT_EQ(arena, length < 256);
    // Another block is copied as before; the kept copy stays.
    PCell other = cache_.Put(test::MakeBlock(8, "b"), arena);
    PCell otherCopy = cache_.CopyForModify(other);
    EXPECT_EQ(test::IdOf(otherCopy), 8u);
    CellObjFree(otherCopy);
    // The block's own modification gets the kept copy: the same tree, writable, and no
    // new block; changing it leaves the placed version as it was.
    CellObjSetProtected(first, true);
    const int64_t before = CellHeapBlockCount();
    PCell copy = cache_.CopyForModify(first);
    EXPECT_EQ(CellHeapBlockCount(), before);
    EXPECT_FALSE(CellObjIsProtected(copy));
    EXPECT_EQ(test::TextOf(copy), std::string(length, 'a'));
    CellObjSetCell(copy, EmptyRoute, StrToCell("changed"));
    EXPECT_EQ(test::TextOf(copy), "changed");
    EXPECT_EQ(test::TextOf(first), std::string(length, 'a'));
    // Handed over once: a second modification copies.
    PCell second = cache_.CopyForModify(first);
    EXPECT_NE(second, copy);
    EXPECT_EQ(test::TextOf(second), std::string(length, 'a'));
    CellObjFree(second);
    CellObjFree(copy);
    // A newer keep frees the older copy, so its block is copied again; a copy kept for a
    // block that is freed goes with it (the count at the end).
    PCell again = cache_.PutKeepingCopy(test::MakeBlock(7, "c"), arena);
    PCell newer = cache_.PutKeepingCopy(test::MakeBlock(9, "d"), arena);
    const int64_t kept = CellHeapBlockCount();
    PCell fresh = cache_.CopyForModify(again);
    EXPECT_GT(CellHeapBlockCount(), kept);
    EXPECT_EQ(test::TextOf(fresh), "c");
    CellObjFree(fresh);
    cache_.Free(newer);
    cache_.Free(again);
    cache_.Free(other);
    cache_.Free(first);
    EXPECT_EQ(CellHeapBlockCount(), blocks);
  }
}

}  // namespace
}  // namespace zn
