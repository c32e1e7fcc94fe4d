/*
 * Shares objects between holders by slot number: a holder looks for a match with FindAndLock,
 * places a new object with Add when there is none, and gives its lock back with Release. The order
 * of reuse is a doubly linked chain of slot numbers kept in the records, from first_ as the oldest
 * to last_ as the newest. Objects are freed through FinalizeRecord, which passes them to the
 * descendant's FreeObject when a slot is reused or the array is cleared.
 */
#include "controls/images/Cache.h"

#include <type_traits>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

static_assert(std::is_trivially_copyable_v<TCacheSlot>, "slots live in a record array");

TCustomCache::TSlots::TSlots(TCustomCache& owner)
    : TCustomRecordArray(static_cast<int32_t>(sizeof(TCacheSlot))), owner_(owner) {}

void TCustomCache::TSlots::FinalizeRecord(void* record) {
  auto& slot = *static_cast<TCacheSlot*>(record);
  if (slot.Object != nullptr) owner_.FreeObject(slot);
  // The pointer is cleared so that finalizing the record again frees nothing twice.
  slot.Object = nullptr;
}

TCustomCache::TCustomCache(int32_t softLimit, int32_t hardLimit)
    : slots_(*this), softLimit_(softLimit), hardLimit_(hardLimit) {}

TCustomCache::~TCustomCache() { Clear(); }

void TCustomCache::Clear() {
  slots_.Clear();
  // The chain ends must go with the slots, or the next Add would link to a slot that no longer
  // exists.
  first_ = last_ = 0;
}

TCacheSlot& TCustomCache::At(int32_t slot) const {
  return slots_.ItemAs<TCacheSlot>(slot - 1);
}

void TCustomCache::CheckSlot(int32_t slot) const {
  if (slot <= 0 || slot > slots_.Count()) RaiseErrorFmt("Некорректный ID=%d"_cp, {slot});
}

// A neighbour of 0 marks an end of the chain, so first_ or last_ moves instead. In the chain 1, 2,
// 3, unlinking 2 makes slot 1 point to 3 and slot 3 back to 1.
void TCustomCache::Unlink(int32_t slot) {
  TCacheSlot& s = At(slot);
  if (s.Prev != 0) At(s.Prev).Next = s.Next;
  else first_ = s.Next;
  if (s.Next != 0) At(s.Next).Prev = s.Prev;
  else last_ = s.Prev;
  s.Prev = s.Next = 0;
}

int32_t TCustomCache::Add(TObject* object) {
  int32_t slot = 0;
  if (slots_.Count() < softLimit_) {
    slots_.Add(nullptr);
    slot = slots_.Count();
  } else {
    for (int32_t s = first_; s != 0; s = At(s).Next) {
      if (At(s).LockCount == 0) {
        slot = s;
        break;
      }
    }
    if (slot != 0) {
      // Unlinked while Prev and Next still hold the neighbours; ClearItem then frees the old
      // object before the record is filled again.
      Unlink(slot);
      slots_.ClearItem(slot - 1);
    } else if (slots_.Count() < hardLimit_) {
      slots_.Add(nullptr);
      slot = slots_.Count();
    }
  }
  // Raised before the object is stored, so it still belongs to the caller.
  if (slot == 0) RaiseError("Не удалось разместить данные / Переполнение КЭШ объектов"_cp);
  TCacheSlot& s = At(slot);
  s.Object = object;
  s.LockCount = 1;
  s.Prev = last_;
  s.Next = 0;
  if (last_ != 0) At(last_).Next = slot;
  else first_ = slot;
  last_ = slot;
  return slot;
}

int32_t TCustomCache::Find(const void* key) {
  for (int32_t i = 0; i < slots_.Count(); ++i) {
    TCacheSlot& s = slots_.ItemAs<TCacheSlot>(i);
    if (s.Object != nullptr && Match(s.Object, key)) return i + 1;
  }
  return 0;
}

int32_t TCustomCache::FindAndLock(const void* key) {
  const int32_t slot = Find(key);
  if (slot != 0) ++At(slot).LockCount;
  return slot;
}

TObject* TCustomCache::GetObject(int32_t slot, bool lock) {
  CheckSlot(slot);
  TCacheSlot& s = At(slot);
  if (lock) ++s.LockCount;
  return s.Object;
}

void TCustomCache::Release(int32_t& slot) {
  CheckSlot(slot);
  TCacheSlot& s = At(slot);
  if (s.LockCount <= 0) RaiseError("Счетчик объекта уже равен 0"_cp);
  --s.LockCount;
  // The holder's number is zeroed, so a second Release through the same variable fails in
  // CheckSlot instead of taking another holder's lock.
  slot = 0;
}

bool TCustomCache::IsShared(int32_t slot) {
  CheckSlot(slot);
  return At(slot).LockCount > 1;
}

int32_t TCustomCache::UsedCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < slots_.Count(); ++i)
    if (slots_.ItemAs<TCacheSlot>(i).Object != nullptr) ++n;
  return n;
}

int32_t TCustomCache::LockCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < slots_.Count(); ++i) n += slots_.ItemAs<TCacheSlot>(i).LockCount;
  return n;
}

int64_t TCustomCache::MemorySize() const {
  int64_t n = 0;
  for (int32_t i = 0; i < slots_.Count(); ++i) {
    const TCacheSlot& s = slots_.ItemAs<TCacheSlot>(i);
    if (s.Object != nullptr) n += ObjectSize(s.Object);
  }
  return n;
}

const TCacheSlot& TCustomCache::Slot(int32_t index) const {
  return slots_.ItemAs<TCacheSlot>(index);
}

void TCustomCache::FreeObject(TCacheSlot&) {}

bool TCustomCache::Match(TObject*, const void*) { return false; }

int64_t TCustomCache::ObjectSize(TObject*) const { return 0; }

}  // namespace zn
