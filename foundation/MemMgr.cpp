#include "foundation/MemMgr.h"

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

void RegionDamaged() { RaiseError("Нарушена структура области памяти"_cp); }

TMemMgr::TMemMgr(TMemGrowEvent onGrow) : OnGrow(std::move(onGrow)) {}

uint32_t TMemMgr::Get(uint32_t offset) const {
  if (base_ == nullptr || size_ < 4 || offset > RegionSize() - 4) RegionDamaged();
  return GetU32(base_ + offset);
}

void TMemMgr::Put(uint32_t offset, uint32_t value) {
  if (base_ == nullptr || size_ < 4 || offset > RegionSize() - 4) RegionDamaged();
  PutU32(base_ + offset, value);
}

uint32_t TMemMgr::FreeSizeAt(uint32_t block) const {
  if (block < kHeadSize || uint64_t{block} + kBlockHeader > RegionSize()) RegionDamaged();
  uint32_t size = Get(block + 4);
  if (size < kBlockHeader || uint64_t{block} + size > RegionSize()) RegionDamaged();
  return size;
}

uint32_t TMemMgr::NextFree(uint32_t block) const {
  uint32_t next = Get(block);
  // Ascending, non-overlapping links are what makes every walk of the list finite.
  if (next != 0 && next < uint64_t{block} + FreeSizeAt(block)) RegionDamaged();
  return next;
}

void TMemMgr::Format() {
  if (base_ == nullptr || size_ < static_cast<int32_t>(kHeadSize + kBlockHeader)) RegionDamaged();
  Put(0, kHeadSize);
  Put(kHeadSize, 0);
  Put(kHeadSize + 4, RegionSize() - kHeadSize);
}

bool TMemMgr::Grow(int32_t newSize) {
  if (!OnGrow || newSize < 0) return false;
  int32_t granted = newSize;
  uint8_t* newBase = OnGrow(base_, granted);
  if (newBase == nullptr) return false;
  // The region may have moved even when it did not grow enough.
  base_ = newBase;
  if (granted >= newSize) {
    size_ = granted;
    return true;
  }
  if (granted > size_) size_ = granted;
  return false;
}

uint32_t TMemMgr::Alloc(uint32_t n) {
  // A request whose block could never fit a region is refused outright (its size would
  // wrap the 32-bit whole size).
  if (n > kMaxRegionSize - kBlockHeader) return 0;
  uint32_t b = n + kBlockHeader;

  // First fit; `link` is where the reference to `cur` is stored (0: the list head).
  uint32_t link = 0;
  uint32_t cur = Get(0);
  while (cur != 0) {
    if (FreeSizeAt(cur) >= b) break;
    uint32_t next = NextFree(cur);
    if (next == 0) break;
    link = cur;
    cur = next;
  }

  if (cur == 0 || FreeSizeAt(cur) < b) {
    uint32_t oldEnd = RegionSize();
    if (cur != 0 && cur + FreeSizeAt(cur) == oldEnd) {
      // The last free block ends the region: grow just enough to make it b bytes long.
      uint64_t want = uint64_t{b} + oldEnd - FreeSizeAt(cur);
      if (want > kMaxRegionSize || !Grow(static_cast<int32_t>(want))) return 0;
      Put(cur + 4, RegionSize() - cur);
    } else {
      uint64_t want = uint64_t{oldEnd} + b;
      if (want > kMaxRegionSize || !Grow(static_cast<int32_t>(want))) return 0;
      Put(oldEnd, 0);
      Put(oldEnd + 4, RegionSize() - oldEnd);
      if (cur != 0) {
        NextFree(cur);  // cur is the last free block: its link is 0
        Put(cur, oldEnd);
        link = cur;
      } else {
        Put(0, oldEnd);
        link = 0;
      }
      cur = oldEnd;
    }
  }

  uint32_t size = FreeSizeAt(cur);
  uint32_t next = NextFree(cur);
  if (size - b < kBlockHeader) {
    Put(link, next);
    b = size;
  } else {
    uint32_t rest = cur + b;
    Put(rest, next);
    Put(rest + 4, size - b);
    Put(link, rest);
  }
  Put(cur, b);
  Put(cur + 4, n);
  return cur + kBlockHeader;
}

bool TMemMgr::Release(uint32_t p) {
  if (p < kHeadSize + kBlockHeader || p > RegionSize()) return false;
  uint32_t block = p - kBlockHeader;
  uint32_t whole = Get(block);
  uint32_t payload = Get(block + 4);
  if (uint64_t{whole} < uint64_t{payload} + kBlockHeader || whole - payload - kBlockHeader > 7)
    return false;
  if (uint64_t{block} + whole > RegionSize()) return false;
  uint32_t end = block + whole;

  uint32_t before = 0;  // the last free block before the block
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t cur = Get(0);
  while (cur != 0) {
    uint32_t size = FreeSizeAt(cur);
    if (cur >= end) {
      if (cur == end) right = cur;
      break;
    }
    // A free block that overlaps this one: the block is not in use (a second release).
    if (cur + size > block) return false;
    if (cur + size == block) left = cur;
    before = cur;
    cur = NextFree(cur);
  }

  if (left == 0 && right == 0) {
    Put(block, cur);
    Put(block + 4, whole);
    Put(before, block);
  } else if (right == 0) {
    Put(left + 4, FreeSizeAt(left) + whole);
  } else if (left == 0) {
    uint32_t rightSize = FreeSizeAt(right);
    Put(block, NextFree(right));
    Put(block + 4, whole + rightSize);
    Put(before, block);
  } else {
    uint32_t rightSize = FreeSizeAt(right);
    uint32_t rightNext = NextFree(right);
    Put(left + 4, FreeSizeAt(left) + whole + rightSize);
    Put(left, rightNext);
  }
  return true;
}

uint32_t TMemMgr::PayloadSize(uint32_t p) const {
  if (p < kHeadSize + kBlockHeader || p > RegionSize()) RegionDamaged();
  uint32_t payload = Get(p - 4);
  // The payload bytes themselves must lie inside the region.
  if (uint64_t{p} + payload > RegionSize()) RegionDamaged();
  return payload;
}

int32_t TMemMgr::UsedSize() const {
  TMemStatistics stat;
  GetStatistics(stat);
  return stat.UsedSize;
}

void TMemMgr::GetStatistics(TMemStatistics& stat) const {
  int64_t freeSize = 0;
  int32_t freeBlocks = 0;
  for (uint32_t cur = Get(0); cur != 0; cur = NextFree(cur)) {
    freeSize += FreeSizeAt(cur);
    ++freeBlocks;
  }
  stat.FreeBlocks = freeBlocks;
  stat.FreeSize = static_cast<int32_t>(freeSize);
  stat.UsedSize = static_cast<int32_t>(int64_t{size_} - freeSize - kHeadSize);
}

bool TMemMgr::Check(int32_t& usedCount) {
  usedCount = 0;
  if (base_ == nullptr || size_ < static_cast<int32_t>(kHeadSize)) return false;
  const uint64_t size = RegionSize();
  uint64_t pos = kHeadSize;
  uint64_t expected = Get(0);
  auto progress = [&] {
    if (!OnProgress) return;
    int32_t offset = static_cast<int32_t>(pos);
    int32_t total = size_;
    OnProgress(*this, offset, total);
  };
  int32_t count = 0;
  bool ok = true;
  while (pos < size) {
    progress();
    if (pos + kBlockHeader > size) {
      ok = false;
      break;
    }
    uint32_t first = GetU32(base_ + pos);
    uint32_t second = GetU32(base_ + pos + 4);
    if (pos == expected) {
      // A free block: [0] next, [4] size.
      if (second < kBlockHeader) ok = false;
      if (first != 0 && first < pos + second + kBlockHeader) ok = false;
      if (static_cast<int64_t>(first) > static_cast<int64_t>(size) - kBlockHeader) ok = false;
      if (!ok) break;
      pos += second;
      expected = first;
    } else {
      // A free block that the walk stepped over lies inside another block.
      if (expected != 0 && expected < pos) {
        ok = false;
        break;
      }
      if (first < kBlockHeader || first < second) {
        ok = false;
        break;
      }
      pos += first;
      ++count;
    }
  }
  progress();
  if (!ok || pos != size || expected != 0) return false;
  usedCount = count;
  return true;
}

}  // namespace zn
