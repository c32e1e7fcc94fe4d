#include "foundation/MemMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"

namespace zn {
namespace {

// A region in a vector that moves on every growth, as a remapped file does. The growth
// event records what it was asked for and can round up or refuse.
struct Region {
  explicit Region(int32_t size) : bytes(static_cast<std::size_t>(size)) {
    mm.OnGrow = [this](uint8_t*, int32_t& newSize) -> uint8_t* {
      asked.push_back(newSize);
      if (refuse) return nullptr;
      if (step > 0) newSize = (newSize + step - 1) / step * step;
      std::vector<uint8_t> moved(static_cast<std::size_t>(newSize));
      std::copy(bytes.begin(), bytes.end(), moved.begin());
      bytes.swap(moved);
      return bytes.data();
    };
    mm.SetBase(bytes.data());
    mm.SetSize(size);
    mm.Format();
  }
  uint32_t U32(uint32_t offset) const { return GetU32(bytes.data() + offset); }
  void SetU32(uint32_t offset, uint32_t v) { PutU32(bytes.data() + offset, v); }
  bool Consistent(int32_t* used = nullptr) {
    int32_t count = -1;
    bool ok = mm.Check(count);
    if (used != nullptr) *used = count;
    return ok;
  }

  std::vector<uint8_t> bytes;
  TMemMgr mm;
  std::vector<int32_t> asked;
  bool refuse = false;
  int32_t step = 0;
};

TEST(MemMgr, FormatLeavesOneFreeBlockBehindTheHead) {
  Region r(10228);
  EXPECT_EQ(r.U32(0), 4u);      // head
  EXPECT_EQ(r.U32(4), 0u);      // next
  EXPECT_EQ(r.U32(8), 10224u);  // whole size
  EXPECT_EQ(r.mm.UsedSize(), 0);
  TMemStatistics stat;
  r.mm.GetStatistics(stat);
  EXPECT_EQ(stat.UsedSize, 0);
  EXPECT_EQ(stat.FreeBlocks, 1);
  EXPECT_EQ(stat.FreeSize, 10224);
  int32_t used = -1;
  EXPECT_TRUE(r.Consistent(&used));
  EXPECT_EQ(used, 0);
}

TEST(MemMgr, RequestsThatLeaveLessThanAHeaderTakeTheBlockWhole) {
  const uint32_t f = 10224;
  for (uint32_t spare = 8; spare <= 16; ++spare) {
    SCOPED_TRACE(spare);
    Region r(10228);
    uint32_t n = f - spare;
    uint32_t p = r.mm.Alloc(n);
    ASSERT_EQ(p, 12u);
    EXPECT_EQ(r.mm.PayloadSize(p), n);
    if (spare < 16) {
      EXPECT_EQ(r.U32(0), 0u);  // nothing free is left
      EXPECT_EQ(r.U32(4), f);   // whole block, spare bytes included
    } else {
      EXPECT_EQ(r.U32(4), f - 8);
      uint32_t rest = 4 + f - 8;
      EXPECT_EQ(r.U32(0), rest);
      EXPECT_EQ(r.U32(rest), 0u);
      EXPECT_EQ(r.U32(rest + 4), 8u);
    }
    EXPECT_EQ(r.U32(8), n);
    EXPECT_TRUE(r.Consistent());
  }
}

TEST(MemMgr, ZeroByteRequestTakesAHeader) {
  Region r(100);
  uint32_t p = r.mm.Alloc(0);
  EXPECT_EQ(p, 12u);
  EXPECT_EQ(r.U32(4), 8u);
  EXPECT_EQ(r.U32(0), 12u);  // the free rest starts right behind it
}

TEST(MemMgr, ReleasedNeighboursMergeInEveryOrder) {
  // Three adjacent blocks followed by a fourth that keeps the region's tail apart.
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    Region r(1000);
    uint32_t p[4];
    for (uint32_t& q : p) q = r.mm.Alloc(40);
    ASSERT_EQ(p[0], 12u);
    for (int i : order) EXPECT_TRUE(r.mm.Release(p[i]));
    // One free block of 3 x 48 bytes at offset 4, then the tail behind the fourth block.
    EXPECT_EQ(r.U32(0), 4u);
    EXPECT_EQ(r.U32(8), 144u);
    EXPECT_EQ(r.U32(4), 4u + 4 * 48);
    TMemStatistics stat;
    r.mm.GetStatistics(stat);
    EXPECT_EQ(stat.FreeBlocks, 2);
    EXPECT_EQ(stat.UsedSize, 48);
    int32_t used = -1;
    EXPECT_TRUE(r.Consistent(&used));
    EXPECT_EQ(used, 1);
    EXPECT_TRUE(r.mm.Release(p[3]));
    EXPECT_EQ(r.mm.UsedSize(), 0);
    EXPECT_EQ(r.U32(8), 996u);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemMgr, GrowthExtendsATrailingFreeBlockByTheShortfall) {
  Region r(100);  // one free block of 96 bytes at the end
  uint32_t p = r.mm.Alloc(200);
  ASSERT_NE(p, 0u);
  ASSERT_EQ(r.asked.size(), 1u);
  EXPECT_EQ(r.asked[0], 208 + 100 - 96);  // exactly b + Size - last free size
  EXPECT_EQ(r.mm.Size(), 212);
  EXPECT_EQ(r.mm.UsedSize(), 208);
  EXPECT_EQ(r.U32(0), 0u);
  EXPECT_TRUE(r.Consistent());
}

TEST(MemMgr, GrowthBehindAUsedBlockAppendsAFreeBlock) {
  Region r(100);
  r.step = 64;
  uint32_t a = r.mm.Alloc(88);  // takes the whole region
  ASSERT_EQ(r.U32(0), 0u);
  uint32_t b = r.mm.Alloc(20);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(r.asked[0], 100 + 28);
  EXPECT_EQ(r.mm.Size(), 128);  // rounded up by the owner
  EXPECT_EQ(b, 108u);
  // The growth tail minus the new block remains free: 128 - 100 - 28 = 0 -> taken whole.
  EXPECT_EQ(r.U32(0), 0u);
  EXPECT_TRUE(r.mm.Release(a));
  EXPECT_EQ(r.U32(0), 4u);
  EXPECT_TRUE(r.Consistent());

  // A free block in the middle that is too small: the new space is linked after it.
  uint32_t c = r.mm.Alloc(200);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(r.asked[1], 128 + 208);
  EXPECT_EQ(r.U32(0), 4u);
  EXPECT_TRUE(r.Consistent());
}

TEST(MemMgr, RefusedGrowthChangesNothing) {
  Region r(100);
  r.refuse = true;
  std::vector<uint8_t> before = r.bytes;
  EXPECT_EQ(r.mm.Alloc(500), 0u);
  EXPECT_EQ(r.bytes, before);
  EXPECT_EQ(r.mm.Size(), 100);
  TMemMgr none;
  EXPECT_FALSE(none.Grow(10));
  // A request that could never fit a region is refused without asking.
  r.refuse = false;
  EXPECT_EQ(r.mm.Alloc(0xFFFFFFF8u), 0u);
  EXPECT_EQ(r.mm.Alloc(0x7FFFFFFFu), 0u);
  EXPECT_EQ(r.bytes, before);
}

TEST(MemMgr, ReleaseRefusesWhatIsNotAUsedBlock) {
  Region r(1000);
  uint32_t p = r.mm.Alloc(40);
  uint32_t q = r.mm.Alloc(40);
  r.SetU32(p - 8, 56);  // whole - payload = 16
  std::vector<uint8_t> before = r.bytes;
  struct Case {
    uint32_t offset;
    const char* what;
  } cases[] = {{p, "whole - payload = 16"}, {0, "none"},     {4, "the head"},
               {2000, "beyond the region"}, {q + 4, "inside a payload"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(r.mm.Release(c.offset));
    EXPECT_EQ(r.bytes, before);
  }
  r.SetU32(p - 8, 48);
  EXPECT_TRUE(r.mm.Release(q));
  before = r.bytes;
  EXPECT_FALSE(r.mm.Release(q)) << "a second release";
  EXPECT_EQ(r.bytes, before);
  EXPECT_TRUE(r.Consistent());
}

TEST(MemMgr, DamagedFreeListRaisesInsteadOfLeavingTheRegion) {
  struct Case {
    const char* what;
    void (*damage)(Region&);
  } cases[] = {
      {"head beyond the end", [](Region& r) { r.SetU32(0, 5000); }},
      {"free size beyond the end", [](Region& r) { r.SetU32(8, 5000); }},
      {"free size below a header", [](Region& r) { r.SetU32(8, 3); }},
      {"link back to itself", [](Region& r) {
         r.mm.Alloc(1000);  // leaves the rest free at 1012
         uint32_t p = r.mm.Alloc(10);
         r.mm.Release(12);  // free 4..1012, linked to the rest
         (void)p;
         r.SetU32(4, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Region r(2000);
    c.damage(r);
    std::vector<uint8_t> before = r.bytes;
    EXPECT_THROW(r.mm.Alloc(3000), EZnException);
    EXPECT_THROW(r.mm.UsedSize(), EZnException);
    EXPECT_FALSE(r.Consistent());
    EXPECT_EQ(r.bytes, before);
  }
  Region r(100);
  r.SetU32(8, 90);  // payload size of a block said to be there
  EXPECT_THROW(r.mm.PayloadSize(12), EZnException);
}

TEST(MemMgr, CheckFindsBrokenBlocksAndReportsProgress) {
  Region r(1000);
  uint32_t a = r.mm.Alloc(40);
  r.mm.Alloc(40);
  int32_t calls = 0;
  int32_t last = -1;
  r.mm.OnProgress = [&](TMemMgr&, int32_t& offset, int32_t& size) {
    ++calls;
    last = offset;
    EXPECT_EQ(size, 1000);
  };
  int32_t used = 0;
  EXPECT_TRUE(r.mm.Check(used));
  EXPECT_EQ(used, 2);
  EXPECT_EQ(calls, 4);  // before each of three blocks and once at the end
  EXPECT_EQ(last, 1000);
  r.mm.OnProgress = nullptr;

  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
  } cases[] = {
      {"used block shorter than a header", a - 8, 4},
      {"used block shorter than its payload", a - 4, 100},
      {"used block running past the end", a - 8, 5000},
      {"free block shorter than a header", 104, 4},
      {"free link beyond the region", 100, 996},
      {"free list head inside a block", 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t saved = r.U32(c.offset);
    r.SetU32(c.offset, c.value);
    EXPECT_FALSE(r.Consistent());
    r.SetU32(c.offset, saved);
    EXPECT_TRUE(r.Consistent());
  }
}

}  // namespace
}  // namespace zn
