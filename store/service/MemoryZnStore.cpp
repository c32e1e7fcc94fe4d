/*
 * Holds blocks in memory in two tables, one for objects and one for lists, each indexed by slot
 * minus one. Blocks are copied on the way in and on the way out, so callers never share one with a
 * table. Writing and freeing reject slot 0, while reading and the existence test treat it as
 * absent.
 */
#include "store/service/MemoryZnStore.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {

namespace {

// Slot 0 names nothing.
void CheckSlot(uint32_t id) {
  if (IdoSlot(id) == 0) RaiseErrorFmt("TMemoryZnStore: неверный идентификатор %u"_cp, {id});
}

}  // namespace

TMemoryZnStore::TMemoryZnStore(const TZnSParams& params) : TCustomZnStore(params) {
  SetNextIds(IdoMake(idtObject, 1), IdoMake(idtList, 1));
}

std::vector<TCellPtr>& TMemoryZnStore::TableOf(uint32_t id) {
  return IdoIsObject(id) ? objects_ : lists_;
}

TCellPtr& TMemoryZnStore::Entry(uint32_t id) {
  std::vector<TCellPtr>& table = TableOf(id);
  const uint32_t slot = IdoSlot(id);
  // Growth fills skipped slots with null and may move the entries, so a reference from here or
  // from Find holds only while lock_ is held.
  if (slot > table.size()) table.resize(slot);
  return table[slot - 1];
}

TCellPtr* TMemoryZnStore::Find(uint32_t id) {
  std::vector<TCellPtr>& table = TableOf(id);
  const uint32_t slot = IdoSlot(id);
  // List 0x7FFFFFFE has slot 2, hence lists_[1].
  return slot >= 1 && slot <= table.size() ? &table[slot - 1] : nullptr;
}

PCell TMemoryZnStore::DoObjRead(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  TCellPtr* entry = Find(id);
  return entry != nullptr ? CellObjCopy(entry->get()) : nullptr;
}

void TMemoryZnStore::DoObjWrite(uint32_t id, PCell block) {
  // Copying before locking keeps the lock to the table change alone.
  TCellPtr copy(CellObjCopy(block));
  CheckSlot(id);
  std::lock_guard<std::mutex> guard(lock_);
  Entry(id) = std::move(copy);
}

bool TMemoryZnStore::DoObjExists(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  TCellPtr* entry = Find(id);
  return entry != nullptr && *entry != nullptr;
}

void TMemoryZnStore::DoObjFree(uint32_t id) {
  CheckSlot(id);
  std::lock_guard<std::mutex> guard(lock_);
  // The emptied slot stays in place, because a position encodes an identifier.
  Entry(id).reset();
}

void TMemoryZnStore::DoErase() {
  std::lock_guard<std::mutex> guard(lock_);
  objects_.clear();
  lists_.clear();
}

void TMemoryZnStore::DoClearWorkArea() {
  DoErase();
}

}  // namespace zn
