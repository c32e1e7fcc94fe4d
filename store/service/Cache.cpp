/*
 * Hands out and takes back blocks of one arena, with the heap as fallback, and keeps its free
 * blocks findable by size. A request goes from AllocCopy to Alloc, which asks the size index for a
 * block, evicts and asks once more, then splits what it got; Free merges the block with its free
 * neighbours and indexes the result. The headers in the arena and the index share the same bytes,
 * and payload sizes are computed from the headers, so a block must leave the index before its
 * header links change and enter it after they are final.
 */
#include "store/service/Cache.h"

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constinit TUnitLog gLog("Cache");

// Only free payloads above this size are indexed (they hold the two chain links).
constexpr uint32_t kIndexedMin = 32;

}  // namespace

// --- TRangeTable ---------------------------------------------------------------------

TChainItem TRangeTable::GetNext(TChainItem item) {
  // A link of 0 ends the chain. It can't be mistaken for a block, because the first payload starts
  // at offset 9, behind the first header.
  return GetU32(arena_ + item);
}

void TRangeTable::SetNext(TChainItem item, TChainItem next) {
  PutU32(arena_ + item, static_cast<uint32_t>(next));
}

TChainItem TRangeTable::GetPrev(TChainItem item) {
  return GetU32(arena_ + item + 4);
}

void TRangeTable::SetPrev(TChainItem item, TChainItem prev) {
  PutU32(arena_ + item + 4, static_cast<uint32_t>(prev));
}

int32_t TRangeTable::SizeClass(uint32_t size) {
  // Classes here are 8 bytes wide: 40 to 47 give 4, and 48 to 55 give 5. From 512 on each class
  // spans a doubling, so 600 gives 64, and 16384 and above share 69.
  if (size >= 32 && size <= 511) return static_cast<int32_t>(size / 8) - 1;
  if (size >= 512 && size <= 1023) return 64;
  if (size >= 1024 && size <= 2047) return 65;
  if (size >= 2048 && size <= 4095) return 66;
  if (size >= 4096 && size <= 8191) return 67;
  if (size >= 8192 && size <= 16383) return 68;
  return 69;
}

uint32_t TRangeTable::PayloadSize(uint32_t block) const {
  // The next header's offset minus the payload's own: a header at 0 with next 57 has its payload
  // at 9 and 48 bytes in it.
  return GetU32(arena_ + block - CACHE_HEADER_SIZE) - block;
}

void TRangeTable::Insert(uint32_t block) {
  const uint32_t size = PayloadSize(block);
  if (size <= kIndexedMin) return;
  PutU32(arena_ + block, 0);
  PutU32(arena_ + block + 4, 0);
  const int32_t c = SizeClass(size);
  // The block goes in front of the first block of its own class or, if that is empty, of the
  // nearest higher class with one. This keeps the chain ordered by class, and the newest block
  // becomes its class head.
  TChainItem before = heads_[c];
  for (int32_t k = c + 1; before == 0 && k < CACHE_SIZE_CLASSES; ++k) before = heads_[k];
  InsertBefore(block, before);
  heads_[c] = block;
}

void TRangeTable::RemoveBlock(uint32_t block) {
  const uint32_t size = PayloadSize(block);
  if (size <= kIndexedMin) return;
  const int32_t c = SizeClass(size);
  if (heads_[c] == block) {
    const TChainItem next = GetNext(block);
    // The chain runs on into higher classes, so the next block takes over as head only if it is of
    // the same class; otherwise the class is now empty. The size read here must still be the one
    // the block was inserted with, or the wrong head is checked.
    heads_[c] = next != 0 && SizeClass(PayloadSize(static_cast<uint32_t>(next))) == c ? next : 0;
  }
  Remove(block);
}

uint32_t TRangeTable::FindFit(uint32_t size) {
  TChainItem item = 0;
  // Blocks of one class differ in size: a request for 600 starts in class 64, where a block of 520
  // is passed over. Following the chain then leads into the higher classes by itself.
  for (int32_t k = SizeClass(size); item == 0 && k < CACHE_SIZE_CLASSES; ++k) item = heads_[k];
  while (item != 0 && PayloadSize(static_cast<uint32_t>(item)) < size) item = GetNext(item);
  if (item == 0) return 0;
  RemoveBlock(static_cast<uint32_t>(item));
  return static_cast<uint32_t>(item);
}

// --- TCache --------------------------------------------------------------------------

TCache::~TCache() {
  Done();
}

uint32_t TCache::NextOf(uint32_t header) const {
  return GetU32(arena_.get() + header);
}

uint32_t TCache::PrevOf(uint32_t header) const {
  return GetU32(arena_.get() + header + 4);
}

bool TCache::BusyOf(uint32_t header) const {
  return GetU8(arena_.get() + header + 8) != 0;
}

void TCache::SetNextOf(uint32_t header, uint32_t next) {
  PutU32(arena_.get() + header, next);
}

void TCache::SetPrevOf(uint32_t header, uint32_t prev) {
  PutU32(arena_.get() + header + 4, prev);
}

void TCache::SetBusyOf(uint32_t header, bool busy) {
  PutU8(arena_.get() + header + 8, busy ? 1 : 0);
}

void TCache::Init(int32_t arenaSize, int32_t largestArenaBlock, TEvictCallback evict) {
  if (arena_) RaiseError("TCache.Init: кэш уже создан"_cp);
  int64_t size = arenaSize;
  if (size % 8 != 0) size += 8 - size % 8;
  if (size < 2 * CACHE_HEADER_SIZE || size > CACHE_MAX_ARENA) {
    RaiseErrorFmt("TCache.Init: недопустимый размер кэша %d"_cp, {arenaSize});
  }
  // The zeroed bytes also mark both headers as not busy.
  arena_.reset(new uint8_t[static_cast<std::size_t>(size)]());
  arenaSize_ = static_cast<int32_t>(size);
  largestArenaBlock_ = largestArenaBlock;
  evict_ = std::move(evict);
  firstHeader_ = 0;
  // An arena size of 1001 becomes 1008, with the end header at 999 and one free block of 990
  // payload bytes from offset 9.
  endHeader_ = static_cast<uint32_t>(size) - CACHE_HEADER_SIZE;
  SetNextOf(firstHeader_, endHeader_);
  SetPrevOf(firstHeader_, 0);
  SetPrevOf(endHeader_, firstHeader_);
  SetNextOf(endHeader_, 0);
  index_ = std::make_unique<TRangeTable>(arena_.get());
  index_->Insert(firstHeader_ + CACHE_HEADER_SIZE);

  const std::string group = "Кэш"_cp;
  Total = counters::NewCounter("Всего выделено памяти"_cp, group, arenaSize_);
  FreeArena = counters::NewCounter("Свободная статическая память"_cp, group, arenaSize_);
  UsedArena = counters::NewCounter("Занятая статическая память"_cp, group, 0);
  UsedHeap = counters::NewCounter("Занятая динамическая память"_cp, group, 0);
  ArenaRefusals = counters::NewCounter("Количество отказов запросов стат памяти "_cp, group, 0);
  FreeBlocks = counters::NewCounter("Количество блоков свободной памяти"_cp, group, 1);
  UsedBlocks = counters::NewCounter("Количество блоков занятой памяти"_cp, group, 0);
  AllBlocks = counters::NewCounter("Общее количество блоков"_cp, group, 1);
}

void TCache::Done() {
  // The kept copy is a heap object that the arena's release would not free. Pointers to arena
  // blocks are invalid after this call. With the arena gone, Init may be called again.
  DropKeptCopy();
  index_.reset();
  arena_.reset();
  arenaSize_ = 0;
  Total.reset();
  FreeArena.reset();
  UsedArena.reset();
  UsedHeap.reset();
  ArenaRefusals.reset();
  FreeBlocks.reset();
  UsedBlocks.reset();
  AllBlocks.reset();
}

bool TCache::InArena(const uint8_t* block) const {
  const uint8_t* base = arena_.get();
  return base != nullptr && block >= base + CACHE_HEADER_SIZE && block < base + endHeader_;
}

bool TCache::EvictUntilFreed() {
  if (!evict_) return false;
  // Objects freed to the heap don't help an arena request, so eviction goes on until one goes back
  // to the arena or the callback answers 0.
  for (;;) {
    bool returnedToArena = false;
    if (evict_(returnedToArena) == 0) return false;
    if (returnedToArena) return true;
  }
}

uint8_t* TCache::Alloc(int32_t size, bool& arena) {
  if (size < CELL_HEADER_SIZE) size = CELL_HEADER_SIZE;
  if (!arena || !arena_) {
    arena = false;
    return CellAllocate(CELL_NONE, size - CELL_HEADER_SIZE);
  }
  // Always the next multiple of 8 above the size.
  const uint32_t rounded = static_cast<uint32_t>(size) + 8 - static_cast<uint32_t>(size) % 8;
  uint32_t payload = index_->FindFit(rounded);
  // Eviction promises only that some arena block came back, not that it is large enough. The index
  // is asked once more, and a second miss goes to the heap.
  if (payload == 0 && EvictUntilFreed()) payload = index_->FindFit(rounded);
  if (payload == 0) {
    uint8_t* heap = CellAllocate(CELL_NONE, static_cast<int32_t>(rounded) - CELL_HEADER_SIZE);
    arena = false;
    ArenaRefusals->Add(1);
    UsedHeap->Add(static_cast<int32_t>(rounded));
    Total->Add(static_cast<int32_t>(rounded));
    return heap;
  }
  const uint32_t header = payload - CACHE_HEADER_SIZE;
  const uint32_t next = NextOf(header);
  // With 48 wanted, a block of 64 is handed out whole, while one of 65 is split: 48 bytes, a
  // 9-byte header and 8 bytes of rest. A rest of 32 bytes or less is not indexed and becomes
  // usable only by merging with a freed neighbour.
  bool split = next - payload > rounded + static_cast<uint32_t>(minSplit_);
  if (split) {
    const uint32_t rest = payload + rounded;
    SetNextOf(rest, next);
    SetPrevOf(rest, header);
    SetBusyOf(rest, false);
    SetPrevOf(next, rest);
    SetNextOf(header, rest);
    index_->Insert(rest + CACHE_HEADER_SIZE);
  }
  SetBusyOf(header, true);
  // Read after the split, so it is the payload really given, which may exceed the rounded size
  // when the block was not split.
  const int32_t taken = static_cast<int32_t>(NextOf(header) - payload);
  UsedArena->Add(taken);
  FreeArena->Sub(taken);
  Total->Add(taken);
  if (split) {
    // The rest replaces the free block that was taken, so the number of free blocks stays the
    // same.
    UsedBlocks->Add(1);
    AllBlocks->Add(1);
  } else {
    FreeBlocks->Sub(1);
    UsedBlocks->Add(1);
  }
  return arena_.get() + payload;
}

PCell TCache::AllocCopy(bool& arena, PCell block, int32_t packedSize) {
  if (!block) return nullptr;
  if (packedSize > CELL_MAX_SIZE) {
    RaiseError("Размер копируемого объекта превышает максимальный для ячейки"_cp);
  }
  arena = arena && packedSize <= largestArenaBlock_;
  uint8_t* memory = Alloc(packedSize, arena);
  CellObjPackTo(block, memory, packedSize);
  return memory;
}

PCell TCache::CopyForModify(PCell block) {
  if (!block) return nullptr;
  if (block == keptFor_) {
    PCell copy = kept_;
    // Ownership passes to the caller. Forgetting both pointers makes the next call for the same
    // block produce a new copy.
    kept_ = keptFor_ = nullptr;
    CellObjSetProtected(copy, false);
    return copy;
  }
  if (!InArena(block)) return CellObjClone(block);
  PCell copy = CellCopy(block);
  CellObjSetProtected(copy, false);
  return copy;
}

PCell TCache::Place(PCell block, bool& arena) {
  const int32_t size = CellObjSize(block);
  // The incoming value of arena is ignored; size alone decides the wish, and Alloc may still turn
  // it to false.
  arena = size <= largestArenaBlock_;
  return AllocCopy(arena, block, size);
}

PCell TCache::Put(PCell block, bool& arena) {
  // Ownership is taken first, so the object is freed even when placing it raises.
  TCellPtr owned(block);
  if (!block) return nullptr;
  return Place(block, arena);
}

PCell TCache::PutKeepingCopy(PCell block, bool& arena) {
  TCellPtr owned(block);
  if (!block) return nullptr;
  // Placing comes before the old copy is dropped: if it raises, the new object is freed by its
  // owner and the members don't point to it. Placing may evict and thereby change the kept copy,
  // so the members are set only afterwards.
  PCell placed = Place(block, arena);
  DropKeptCopy();
  kept_ = owned.release();
  keptFor_ = placed;
  return placed;
}

void TCache::DropKeptCopy() {
  CellObjFree(kept_);
  kept_ = keptFor_ = nullptr;
}

void TCache::Free(PCell block, bool& wasArena) {
  wasArena = false;
  if (!block) return;
  if (block == keptFor_) DropKeptCopy();
  if (InArena(block)) {
    wasArena = true;
    FreeArenaBlock(OffsetOf(block));
    return;
  }
  CellObjFree(block);
}

void TCache::FreeArenaBlock(uint32_t payload) {
  uint32_t header = payload - CACHE_HEADER_SIZE;
  if (!BusyOf(header)) AlgorithmicError("TCache.Free: блок уже свободен"_cp);
  const int32_t size = static_cast<int32_t>(NextOf(header) - payload);
  UsedArena->Sub(size);
  FreeArena->Add(size);
  Total->Sub(size);
  UsedBlocks->Sub(1);
  FreeBlocks->Add(1);
  const uint32_t next = NextOf(header);
  // The end header is not marked busy, so it must be excluded by its offset or it would be merged
  // as a free block.
  if (next != endHeader_ && !BusyOf(next)) {
    index_->RemoveBlock(next + CACHE_HEADER_SIZE);
    const uint32_t after = NextOf(next);
    SetNextOf(header, after);
    SetPrevOf(after, header);
    AllBlocks->Sub(1);
    FreeBlocks->Sub(1);
  }
  if (header != firstHeader_) {
    const uint32_t prev = PrevOf(header);
    if (!BusyOf(prev)) {
      index_->RemoveBlock(prev + CACHE_HEADER_SIZE);
      const uint32_t after = NextOf(header);
      // The freed block's header becomes payload of the previous block: two payloads of 48 bytes
      // merge into 48 + 9 + 48 = 105. One step each way is enough, since free blocks are never
      // neighbours.
      SetNextOf(prev, after);
      SetPrevOf(after, prev);
      header = prev;
      AllBlocks->Sub(1);
      FreeBlocks->Sub(1);
    }
  }
  SetBusyOf(header, false);
  // Indexing comes last because it needs the merged size, and it overwrites the first 8 payload
  // bytes with chain links if the block is large enough.
  index_->Insert(header + CACHE_HEADER_SIZE);
}

void RegisterCache() {
  gLog.Open();
}

void UnregisterCache() {
  gLog.Close();
}

}  // namespace zn
