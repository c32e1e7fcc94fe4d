/*
 * Finds, loads and evicts the cached objects. Get looks a record up in the radix table or loads it
 * through OnLoad, evicting released records first when the new object would exceed the budget.
 * Release puts a record without uses at the tail of the displaceable list, and Evict takes victims
 * from its head. The table owns the records while the list only links them, so a record has to
 * leave the list before the table frees it.
 */
#include "store/local/DATAdvCache.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- TDatList ------------------------------------------------------------------------------

namespace {

// Bytes a list below the root counts: 1024 entries of 4 bytes and its count.
constexpr int64_t kListMemory = 4100;

// Each list made is charged once at a flat size, whatever its real size is here.
template <typename T>
T& Ensure(std::unique_ptr<T>& slot, std::atomic<int64_t>& memory) {
  if (!slot) {
    slot = std::make_unique<T>();
    memory += kListMemory;
  }
  return *slot;
}

}  // namespace

std::unique_ptr<TAdvCacheRec>* TDatList::Place(uint32_t id, bool create) {
  std::unique_ptr<TLevel1>& l1 = root_[id >> 30];
  if (!l1 && !create) return nullptr;
  // Identifier 0x40000C05 goes through root entry 1, then entries 0, 3 and 5. Without create,
  // Ensure is reached only for lists that exist, so a lookup makes none.
  std::unique_ptr<TLevel2>& l2 = Ensure(l1, indexMemory_)[(id >> 20) & 0x3FF];
  if (!l2 && !create) return nullptr;
  std::unique_ptr<TLeaf>& leaf = Ensure(l2, indexMemory_)[(id >> 10) & 0x3FF];
  if (!leaf && !create) return nullptr;
  return &Ensure(leaf, indexMemory_)[id & 0x3FF];
}

const std::unique_ptr<TAdvCacheRec>* TDatList::Place(uint32_t id) const {
  const std::unique_ptr<TLevel1>& l1 = root_[id >> 30];
  if (!l1) return nullptr;
  const std::unique_ptr<TLevel2>& l2 = (*l1)[(id >> 20) & 0x3FF];
  if (!l2) return nullptr;
  const std::unique_ptr<TLeaf>& leaf = (*l2)[(id >> 10) & 0x3FF];
  if (!leaf) return nullptr;
  return &(*leaf)[id & 0x3FF];
}

TAdvCacheRec* TDatList::Find(uint32_t id) const {
  const std::unique_ptr<TAdvCacheRec>* place = Place(id);
  return place ? place->get() : nullptr;
}

TAdvCacheRec* TDatList::Put(uint32_t id, std::unique_ptr<TAdvCacheRec> record) {
  // With create set, Place never returns nil. A record already in the place would be freed while
  // perhaps still linked, so Get calls this only after Find found nothing.
  std::unique_ptr<TAdvCacheRec>& place = *Place(id, true);
  place = std::move(record);
  return place.get();
}

void TDatList::Clear(uint32_t id) {
  if (std::unique_ptr<TAdvCacheRec>* place = Place(id, false)) place->reset();
}

// --- TDATAdvCache --------------------------------------------------------------------------

TDATAdvCache::TDATAdvCache(TLoader loader, int64_t maxSize) : maxSize_(maxSize) {
  OnLoad = std::move(loader);
}

int32_t TDATAdvCache::UseCountOf(uint32_t id) const {
  const TAdvCacheRec* record = table_.Find(id);
  return record ? record->UseCount : -1;
}

void TDATAdvCache::AppendDisplaceable(TAdvCacheRec* record) {
  if (record->Prev != nullptr || record->Next != nullptr) {
    RaiseError("(CR.Prev <> nil) or (CR.Next <> nil)");
  }
  if (lastDispl_ == nullptr) {
    if (firstDispl_ != nullptr) RaiseError("FFirstDispl <> nil");
    firstDispl_ = record;
  } else {
    lastDispl_->Next = record;
    record->Prev = lastDispl_;
  }
  lastDispl_ = record;
}

void TDATAdvCache::Unlink(TAdvCacheRec* record) {
  if (record->Prev) {
    record->Prev->Next = record->Next;
  } else {
    firstDispl_ = record->Next;
  }
  if (record->Next) {
    record->Next->Prev = record->Prev;
  } else {
    lastDispl_ = record->Prev;
  }
  record->Prev = nullptr;
  record->Next = nullptr;
}

void TDATAdvCache::Evict(int64_t needed) {
  // Stops when the list is empty even if the budget is still exceeded.
  while (firstDispl_ != nullptr && size_ + needed > maxSize_) {
    TAdvCacheRec* victim = firstDispl_;
    Unlink(victim);
    size_ -= victim->Size;
    --count_;
    // This frees the victim, so its size and links have to be dealt with before.
    table_.Clear(victim->Id);
  }
}

PCell TDATAdvCache::Get(uint32_t id) {
  TAdvCacheRec* record = table_.Find(id);
  if (record == nullptr) {
    // Loading comes before any change, so a loader that throws leaves the cache as it was. A nil
    // object gets a record too, and the store is not asked again while that stays cached.
    TCellPtr obj = OnLoad ? OnLoad(id) : nullptr;
    const int32_t size = CellObjSize(obj.get());
    // With a budget of 100, 90 in use and 30 to add, records go until at most 70 remain.
    if (size_ + size > maxSize_) Evict(size);
    auto made = std::make_unique<TAdvCacheRec>();
    made->Obj = std::move(obj);
    made->Id = id;
    made->Size = size;
    record = table_.Put(id, std::move(made));
    size_ += size;
    ++count_;
  } else if (record->UseCount == 0) {
    // Out of the list, the record cannot be evicted while the caller holds its object.
    Unlink(record);
  }
  ++record->UseCount;
  return record->Obj.get();
}

void TDATAdvCache::Release(uint32_t id) {
  TAdvCacheRec* record = table_.Find(id);
  if (record == nullptr) RaiseErrorFmt("Объект IDO=%d в КЭШ не найден"_cp, {id});
  if (record->UseCount == 0) RaiseErrorFmt("Объект IDO=%d уже освобожден"_cp, {id});
  if (--record->UseCount == 0) AppendDisplaceable(record);
}

void TDATAdvCache::Remove(uint32_t id) {
  TAdvCacheRec* record = table_.Find(id);
  if (record == nullptr) return;
  if (record->UseCount > 0) RaiseError("Объект используется"_cp);
  // A use count of 0 means the record is in the list, which is what Unlink relies on.
  Unlink(record);
  size_ -= record->Size;
  --count_;
  table_.Clear(id);
}

}  // namespace zn
