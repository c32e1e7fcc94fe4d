// Space manager of one contiguous byte region that lives inside a memory-mapped file.
//
// Everything the manager keeps lies inside the region itself, and every reference is a
// byte offset from the region's start, so the region can be written to disk and mapped
// again at another address. An allocation may ask the owner to enlarge the region, which
// may move it: callers keep offsets and turn them into addresses again after each `Alloc`.
//
// Region layout (32-bit little-endian integers; offsets from the region's start):
//
//   0   4  offset of the first free block, 0 when no block is free
//   4   ..  blocks packed byte to byte up to the region's end, each with an 8-byte header:
//             free block: [0] offset of the next free block (0 = last), [4] whole size
//             used block: [0] whole size,                             [4] payload size
//
// Invariants: 8 <= whole - payload <= 15 for a used block (a block taken whole keeps up
// to 7 spare bytes); a block is named by its payload offset (block start + 8), 0 = none;
// the free list ascends by offset and no two free blocks touch.
//
// The manager reads the region as untrusted bytes: a free-list link or a header that
// points outside the region, or a list that does not ascend, raises EZnException
// (`RegionDamaged`) before anything is changed; no read goes outside the region.
#pragma once

#include <cstdint>
#include <functional>

namespace zn {

class TMemMgr;

struct TMemStatistics {
  int32_t UsedSize = 0;
  int32_t FreeBlocks = 0;
  int32_t FreeSize = 0;
};

// Enlarges the region: given the current base and, by reference, the wanted region size,
// answers the new base (nullptr on failure); it may raise the size (to its growth step).
using TMemGrowEvent = std::function<uint8_t*(uint8_t* base, int32_t& newSize)>;
// Progress of `Check`: the current offset and the region size.
using TMemProgressEvent = std::function<void(TMemMgr& sender, int32_t& offset, int32_t& size)>;

class TMemMgr {
 public:
  static constexpr uint32_t kHeadSize = 4;    // the free-list head at offset 0
  static constexpr uint32_t kBlockHeader = 8;
  // Largest region (and so largest request) the manager takes: offsets stay below 2^31.
  static constexpr uint32_t kMaxRegionSize = 0x7FFFFFFF;

  explicit TMemMgr(TMemGrowEvent onGrow = {});

  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  uint8_t* Base() const { return base_; }
  // Records the address at which the region is mapped now (after every mapping).
  void SetBase(uint8_t* base) { base_ = base; }

  // Makes the region empty: one free block from offset 4 to the end.
  void Format();
  // Payload offset of a new block of n bytes; 0 when the region cannot be enlarged.
  uint32_t Alloc(uint32_t n);
  // Takes a block back; false when p does not name a used block.
  bool Release(uint32_t p);
  // The payload size recorded for the block at payload offset p.
  uint32_t PayloadSize(uint32_t p) const;
  uint8_t* PtrOf(uint32_t offset) const { return offset == 0 ? nullptr : base_ + offset; }
  uint32_t OffsetOf(const uint8_t* address) const {
    return address == nullptr ? 0 : static_cast<uint32_t>(address - base_);
  }
  // Size minus all free blocks minus the free-list head.
  int32_t UsedSize() const;
  void GetStatistics(TMemStatistics& stat) const;
  // Walks the whole region; true when it is consistent, with the number of used blocks.
  bool Check(int32_t& usedCount);
  // Asks the owner for a region of newSize bytes (or more).
  bool Grow(int32_t newSize);

  TMemGrowEvent OnGrow;
  TMemProgressEvent OnProgress;

 private:
  uint32_t Get(uint32_t offset) const;
  void Put(uint32_t offset, uint32_t value);
  // The free block at the offset, checked: it lies inside the region.
  uint32_t FreeSizeAt(uint32_t block) const;
  // The next link of a free block, checked: 0, or a block beyond this one.
  uint32_t NextFree(uint32_t block) const;
  uint32_t RegionSize() const { return static_cast<uint32_t>(size_); }

  int32_t size_ = 0;
  uint8_t* base_ = nullptr;
};

// Raises EZnException for a region whose bytes are not those of a consistent region.
[[noreturn]] void RegionDamaged();

}  // namespace zn
