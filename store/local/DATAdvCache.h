// The object cache of the simple data service: readers share one copy of every stored
// object, and the data store is read once per object while it stays cached.
//
// A record holds the object (owned), its use count and its place in the displaceable
// list. Invariants: a record is in the displaceable list exactly when its use count is
// 0; the list runs from the record released longest ago to the one released last; the
// size is the sum of the packed sizes of the cached objects. Objects in use are never
// evicted: when all of them are in use the cache grows beyond its budget.
//
// Records are found through a radix table of four levels indexed by the identifier's
// bits 30-31, 20-29, 10-19 and 0-9; its lists are made on demand and kept.
//
// The cache is not thread-safe: the service calls it under its cache lock. The figures
// the statistics read (uses, count, size, index memory) are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Cells.h"

namespace zn {

class TDOCacheCustom {
 public:
  // Loads an object: a copy for the cache, nil when the store has none.
  using TLoader = std::function<TCellPtr(uint32_t id)>;

  TDOCacheCustom() = default;
  TDOCacheCustom(const TDOCacheCustom&) = delete;
  TDOCacheCustom& operator=(const TDOCacheCustom&) = delete;
  virtual ~TDOCacheCustom() = default;

  // The cached object (shared, not a copy; nil when the store has none); one use more.
  virtual PCell Get(uint32_t id) = 0;
  // One use less.
  virtual void Release(uint32_t id) = 0;
  // Drops an object that is not in use.
  virtual void Remove(uint32_t id) = 0;
  virtual int64_t GetSize() const { return 0; }
  virtual int32_t GetCount() const { return 0; }

  TLoader OnLoad;
  // The uses handed out through the service and not given back.
  std::atomic<int32_t> Uses{0};
};

// One cached object.
struct TAdvCacheRec {
  TCellPtr Obj;
  int32_t UseCount = 0;
  uint32_t Id = 0;
  int32_t Size = 0;
  TAdvCacheRec* Prev = nullptr;
  TAdvCacheRec* Next = nullptr;
};

// The radix table from identifiers to records.
class TDatList {
 public:
  TAdvCacheRec* Find(uint32_t id) const;
  // Stores the record, making the lists on the way; the table owns it.
  TAdvCacheRec* Put(uint32_t id, std::unique_ptr<TAdvCacheRec> record);
  // Frees the record of the identifier.
  void Clear(uint32_t id);
  // 20 bytes for the root list and 4100 for every list below it.
  int64_t IndexMemory() const { return indexMemory_; }

 private:
  static constexpr int kRootBits = 2;
  static constexpr int kBits = 10;
  using TLeaf = std::array<std::unique_ptr<TAdvCacheRec>, 1 << kBits>;
  using TLevel2 = std::array<std::unique_ptr<TLeaf>, 1 << kBits>;
  using TLevel1 = std::array<std::unique_ptr<TLevel2>, 1 << kBits>;

  // The record's place; nil when a list on the way is missing and create is not set.
  std::unique_ptr<TAdvCacheRec>* Place(uint32_t id, bool create);
  const std::unique_ptr<TAdvCacheRec>* Place(uint32_t id) const;

  std::array<std::unique_ptr<TLevel1>, 1 << kRootBits> root_;
  std::atomic<int64_t> indexMemory_{20};
};

class TDATAdvCache : public TDOCacheCustom {
 public:
  static constexpr int64_t kDefaultMaxSize = 0x2000000;

  explicit TDATAdvCache(TLoader loader, int64_t maxSize = kDefaultMaxSize);

  PCell Get(uint32_t id) override;
  // "Объект IDO=%d в КЭШ не найден" without a record, "Объект IDO=%d уже освобожден" at
  // use count 0.
  void Release(uint32_t id) override;
  // Nothing without a record; "Объект используется" for one in use.
  void Remove(uint32_t id) override;
  int64_t GetSize() const override { return size_; }
  int32_t GetCount() const override { return count_; }
  int64_t IndexMemory() const { return table_.IndexMemory(); }
  int64_t MaxSize() const { return maxSize_; }
  // The use count of a cached identifier; -1 when it is not cached.
  int32_t UseCountOf(uint32_t id) const;

 private:
  // Evicts released records, oldest release first, until needed more bytes fit.
  void Evict(int64_t needed);
  void AppendDisplaceable(TAdvCacheRec* record);
  void Unlink(TAdvCacheRec* record);

  TDatList table_;
  const int64_t maxSize_;
  std::atomic<int64_t> size_{0};
  TAdvCacheRec* firstDispl_ = nullptr;
  TAdvCacheRec* lastDispl_ = nullptr;
  std::atomic<int32_t> count_{0};
};

}  // namespace zn
