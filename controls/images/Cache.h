// A cache of shared objects in numbered slots, with lock counts.
//
// Slots are numbered from 1. Each slot holds a lock count, its neighbours in the
// insertion chain and the object (nil for a free slot). Every slot that receives an
// object is linked at the end of the chain; finding an object does not move it. Add
// appends slots while there are fewer than the soft limit, then reuses the oldest slot
// (by insertion) whose lock count is 0, freeing its object, and appends again only when
// every slot is locked, up to the hard limit. A lock count never falls below 0; an object
// stays in its slot until the slot is reused or the cache is freed.
//
// No lock of its own: the owner serialises every call.
#pragma once

#include <cstdint>

#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"

namespace zn {

struct TCacheSlot {
  int32_t LockCount = 0;
  int32_t Prev = 0;  // slot number, 0 none
  int32_t Next = 0;
  TObject* Object = nullptr;  // owned through FreeObject
};

class TCustomCache : public TObject {
  ZN_CLASS(TCustomCache, TObject)

 public:
  TCustomCache() : TCustomCache(1000, 10000) {}
  TCustomCache(int32_t softLimit, int32_t hardLimit);
  TCustomCache(const TCustomCache&) = delete;
  TCustomCache& operator=(const TCustomCache&) = delete;
  // Frees every object. Descendants that free their objects call Clear in their own
  // destructor, while their FreeObject is still theirs.
  ~TCustomCache() override;

  // The object enters with one lock; raises "Не удалось разместить данные / Переполнение
  // КЭШ объектов" when every slot up to the hard limit is locked.
  int32_t Add(TObject* object);
  // The first slot (in slot order) whose object matches the key; 0 when none.
  int32_t Find(const void* key);
  // The same with one more lock on a found slot.
  int32_t FindAndLock(const void* key);
  TObject* GetObject(int32_t slot, bool lock);
  // One lock less ("Счетчик объекта уже равен 0" when there is none); slot becomes 0.
  void Release(int32_t& slot);
  bool IsShared(int32_t slot);
  // "Некорректный ID=%d" for 0 and for a number above the slot count.
  void CheckSlot(int32_t slot) const;

  int32_t SlotCount() const { return slots_.Count(); }
  int32_t UsedCount() const;
  int32_t LockCount() const;
  int64_t MemorySize() const;
  // The slot at a 0-based index.
  const TCacheSlot& Slot(int32_t index) const;
  int32_t SoftLimit() const { return softLimit_; }
  int32_t HardLimit() const { return hardLimit_; }

 protected:
  virtual void FreeObject(TCacheSlot& slot);
  virtual bool Match(TObject* object, const void* key);
  virtual int64_t ObjectSize(TObject* object) const;
  // Frees every object and every slot.
  void Clear();

 private:
  class TSlots : public TCustomRecordArray {
   public:
    explicit TSlots(TCustomCache& owner);

   protected:
    void FinalizeRecord(void* record) override;

   private:
    TCustomCache& owner_;
  };

  TCacheSlot& At(int32_t slot) const;
  void Unlink(int32_t slot);

  TSlots slots_;
  int32_t first_ = 0;
  int32_t last_ = 0;
  int32_t softLimit_;
  int32_t hardLimit_;
};

}  // namespace zn
