// The object cache: memory for the object blocks that the cells of the local object
// service hold.
//
// Blocks up to the largest arena block come from one preallocated arena; larger blocks,
// and requests the arena cannot serve even after evicting released objects, come from
// the heap. The arena is a doubly linked sequence of blocks, each behind a 9-byte header:
//
//   offset  width  field
//   0       4      offset of the next block's header from the arena start (0: none)
//   4       4      offset of the previous block's header (0 for the first block)
//   8       1      busy: 0 free, 1 in use
//   9       ...    payload, up to the next header
//
// Offsets are 32-bit, so an arena holds at most 1 GiB. The last 9 bytes are an end header
// that is never handed out. Invariants: two free blocks are never neighbours (a freed
// block merges with free neighbours at once); every free block whose payload is above 32
// bytes is in the size index (`TRangeTable`), a chain through the first 8 bytes of the
// free payloads (next and previous payload offsets), ordered by size class, with the
// first item of each class kept in a table of heads. Payloads are not aligned; every
// access to them is bytewise.
//
// The cache has no lock: it is used under the cell table's critical section, and the
// eviction callback runs inside it. Its counters are atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Cells.h"
#include "store/service/Chains.h"
#include "store/service/Counters.h"

namespace zn {

inline constexpr uint32_t CACHE_HEADER_SIZE = 9;
inline constexpr int32_t CACHE_SIZE_CLASSES = 70;
// The largest arena the 32-bit offsets reach.
inline constexpr int64_t CACHE_MAX_ARENA = int64_t{1} << 30;

// The chain of free arena blocks by size class. Items are payload offsets.
class TRangeTable : public TCustomTwoChainEx {
 public:
  explicit TRangeTable(uint8_t* arena) : arena_(arena) {}

  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;

  // Indexes a free block (payloads above 32 bytes only).
  void Insert(uint32_t block);
  // Takes an indexed block out (nothing for a block too small to be indexed).
  void RemoveBlock(uint32_t block);
  // Takes out and answers the first block of at least size bytes in the first class that
  // has one; 0 when none fits.
  uint32_t FindFit(uint32_t size);

  static int32_t SizeClass(uint32_t size);
  uint32_t PayloadSize(uint32_t block) const;
  TChainItem ClassHead(int32_t sizeClass) const { return heads_[sizeClass]; }

 private:
  uint8_t* const arena_;
  TChainItem heads_[CACHE_SIZE_CLASSES] = {};
};

class TCache {
 public:
  // Frees one released object; answers the bytes it freed (0: nothing left to evict) and
  // whether they went back to the arena.
  using TEvictCallback = std::function<int32_t(bool& returnedToArena)>;

  TCache() = default;
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;
  ~TCache();

  // The arena size is rounded up to a multiple of 8 (at most 1 GiB).
  void Init(int32_t arenaSize, int32_t largestArenaBlock, TEvictCallback evict);
  void Done();
  bool Initialized() const { return arena_ != nullptr; }

  // Memory of size bytes: with the wish for the arena from the arena when a block fits
  // (after evicting when needed), else from the heap (arena set to false). A heap block is
  // a cell block of its own, freed by Free. The bytes are not initialised, from either.
  uint8_t* Alloc(int32_t size, bool& arena);
  // A new block holding the packed copy of a cell object of that packed size; the wish for
  // the arena holds only for sizes up to the largest arena block. Nil for nil.
  PCell AllocCopy(bool& arena, PCell block, int32_t packedSize);
  // A heap copy of a cell object for a modification, not protected: the same tree under
  // the same references, made without walking it. An arena block is packed (only Put
  // places objects there), so its bytes are the whole object; a heap block is cloned
  // with its separately allocated cells. Nil for nil.
  // The modifiable copy that PutKeepingCopy kept, when the block is the one it placed:
  // the copy is handed over (the cache forgets it) instead of making another.
  PCell CopyForModify(PCell block);
  // A packed copy of the cell object, the object itself freed in every case.
  PCell Put(PCell block, bool& arena);
  // The same, but the object is kept as the modifiable copy of the block placed for it
  // (the same tree), so that the next modification of that version starts without a copy
  // of the whole object. One such copy is kept, the last one: the one kept before it is
  // freed here, and the copy goes when its block is freed and at Done. The object must be
  // a heap block made here (a modification's copy) that nothing else refers to.
  PCell PutKeepingCopy(PCell block, bool& arena);
  // Gives a block back: an arena block to the arena, any other block freed as a cell
  // object; nil does nothing. Answers whether it was an arena block.
  void Free(PCell block, bool& wasArena);
  void Free(PCell block) {
    bool wasArena;
    Free(block, wasArena);
  }
  bool InArena(const uint8_t* block) const;

  int32_t ArenaSize() const { return arenaSize_; }
  int32_t LargestArenaBlock() const { return largestArenaBlock_; }
  // The arena offset of a pointer into it (for diagnostics and tests).
  uint32_t OffsetOf(const uint8_t* block) const {
    return static_cast<uint32_t>(block - arena_.get());
  }
  const TRangeTable* Index() const { return index_.get(); }

  // Counters of the statistics (group "Кэш").
  std::unique_ptr<counters::TCounter> Total, FreeArena, UsedArena, UsedHeap, ArenaRefusals,
      FreeBlocks, UsedBlocks, AllBlocks;

 private:
  uint32_t NextOf(uint32_t header) const;
  uint32_t PrevOf(uint32_t header) const;
  bool BusyOf(uint32_t header) const;
  void SetNextOf(uint32_t header, uint32_t next);
  void SetPrevOf(uint32_t header, uint32_t prev);
  void SetBusyOf(uint32_t header, bool busy);
  bool EvictUntilFreed();
  void FreeArenaBlock(uint32_t payload);
  PCell Place(PCell block, bool& arena);
  void DropKeptCopy();

  std::unique_ptr<uint8_t[]> arena_;
  uint32_t endHeader_ = 0;
  uint32_t firstHeader_ = 0;
  std::unique_ptr<TRangeTable> index_;
  int32_t arenaSize_ = 0;
  int32_t minSplit_ = 16;
  int32_t largestArenaBlock_ = 0;
  TEvictCallback evict_;
  // The copy kept by PutKeepingCopy and the placed block it is a copy of (both nil when
  // none). Freeing that block drops the copy first, so a later block at the same address
  // never matches it.
  PCell kept_ = nullptr;
  PCell keptFor_ = nullptr;
};

void RegisterCache();
void UnregisterCache();

}  // namespace zn
