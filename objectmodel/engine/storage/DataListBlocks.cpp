/*
 * Reads and edits list blocks: cell objects with a fixed record in their properties and entries
 * under a root node, each with its key at child 1 and its data at child 2. The count of an entry
 * lies apart from it, in the record's slot of the same index, so inserting and deleting must shift
 * both the cells and the slots. Writes and inserts end in StoreEntry, which owns the new cells
 * until the block takes them over. Cells read from a block stay the block's own.
 */
#include "objectmodel/engine/storage/DataListBlocks.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/Routes.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr uint32_t kLeafFlag = 0xFFFFFFFFu;

void CheckWritable(PCell block) {
  if (block == nullptr) RaiseError("Передан пустой указатель"_cp);
  if (CellObjIsProtected(block)) RaiseError("Объект защищен от записи"_cp);
}

// Guards the slot arithmetic only: a slot past the last entry is valid here, which the shifting
// loops need.
void CheckCountSlot(int32_t index) {
  if (index < 0 || index >= kListCountSlots) {
    RaiseErrorFmt("Неверный индекс счётчика блока списка: %d"_cp, {index});
  }
}

void CheckEntryIndex(PCell block, int32_t index) {
  if (index < 0 || index >= ListEntryCount(block) || index >= kListCountSlots) {
    RaiseErrorFmt("Неверный индекс записи блока списка: %d"_cp, {index});
  }
}

// The root NODE of the block; nil when the block has none.
PCell RootNode(PCell block) {
  PCell root = CellObjFind(block, EmptyRoute);
  return root != nullptr && CellGetType(root) == CELL_NODE ? root : nullptr;
}

// Puts the cell at (entry index, child) of the block; the block takes it over, or it is
// freed when the block refuses it.
void PutEntryCell(PCell block, int32_t index, int32_t child, TCellPtr cell) {
  // Entry indexes start at 0 and route steps at 1, so the data of entry 0 is at route {1, 2}.
  PRoute route = RouteMake({index + 1, child});
  TScopeExit free([&] { RouteFree(route); });
  CellObjSetCell(block, route, cell.get());
  // Ownership is given up only after the call returns; if it raises, the cell is still held here
  // and gets freed.
  cell.release();
}

PCell EntryCell(PCell block, int32_t index, int32_t child) {
  PRoute route = RouteMake({index + 1, child});
  TScopeExit free([&] { RouteFree(route); });
  return CellObjFind(block, route);
}

// Stores the parts of an entry whose cells the block takes over.
void StoreEntry(PCell block, int32_t index, uint8_t parts, TListEntryCells&& entry) {
  // Taking the cells into a local first means that they are freed if one of the checks below
  // raises.
  TListEntryCells cells = std::move(entry);
  CheckWritable(block);
  CheckEntryIndex(block, index);
  if ((parts & lepCount) != 0) TListBlockRecordW(block).SetCount(index, cells.Count);
  if (parts == lepCount) return;
  if ((parts & lepKey) != 0) PutEntryCell(block, index, 1, std::move(cells.Key));
  if ((parts & lepData) != 0) PutEntryCell(block, index, 2, std::move(cells.Data));
}

TListEntryCells CopyOfEntry(const TListEntry& entry, uint8_t parts) {
  TListEntryCells cells;
  if ((parts & lepKey) != 0) cells.Key.reset(CellCopy(entry.Key));
  if ((parts & lepData) != 0) cells.Data.reset(CellCopy(entry.Data));
  cells.Count = entry.Count;
  return cells;
}

// Makes an empty entry at index, moving the later entries and counts up one place.
void MakeRoom(PCell block, int32_t index) {
  CheckWritable(block);
  const int32_t count = ListEntryCount(block);
  if (count >= kListCountSlots) RaiseError("Блок списка переполнен"_cp);
  if (index < 0 || index > count) {
    RaiseErrorFmt("Неверный индекс вставки в блок списка: %d"_cp, {index});
  }
  if (RootNode(block) != nullptr) {
    // The index may equal the entry count, which appends.
    CellObjInsertAt(block, EmptyRoute, index + 1);
  } else if (CellObjFind(block, EmptyRoute) == nullptr) {
    // A block without a root has no entries, so the index can only be 0 here and the new node's
    // single child is the room asked for.
    CellObjNewNode(block, EmptyRoute, 1);
  } else {
    RaiseError("Блок списка поврежден: корень не контейнер"_cp);
  }
  TListBlockRecordW record(block);
  // Runs from the top down so that each count is read before it is overwritten. With counts 3, 5,
  // 9 and index 1 the result is 3, 5, 5, 9: slot 1 keeps its former count until the caller stores
  // one.
  for (int32_t i = kListCountSlots - 2; i >= index; --i) record.SetCount(i + 1, record.Count(i));
}

}  // namespace

// --- The record ----------------------------------------------------------------------

TListBlockRecord::TListBlockRecord(PCell block) : data_(CellObjGetProps(block)) {
  // Checked once at construction, so the getters and setters can use fixed offsets without testing
  // the size again.
  if (CellObjGetPropsSize(block) < kListRecordSize) {
    RaiseError("Запись блока списка короче 160 байт"_cp);
  }
}

uint32_t TListBlockRecord::Idl() const {
  return GetU32(data_ + kListRecIdl);
}

uint32_t TListBlockRecord::Tag() const {
  return GetU32(data_ + kListRecTag);
}

bool TListBlockRecord::IsLeaf() const {
  // Any nonzero value reads as a leaf, though SetLeaf writes all bits set.
  return GetU32(data_ + kListRecLeaf) != 0;
}

int32_t TListBlockRecord::Count(int32_t index) const {
  CheckCountSlot(index);
  return GetI32(data_ + kListRecCounts + 4 * index);
}

TListBlockRecordW::TListBlockRecordW(PCell block) : TListBlockRecord(block) {
  CheckWritable(block);
}

void TListBlockRecordW::SetIdl(uint32_t idl) {
  PutU32(data_ + kListRecIdl, idl);
}

void TListBlockRecordW::SetTag(uint32_t tag) {
  PutU32(data_ + kListRecTag, tag);
}

void TListBlockRecordW::SetLeaf(bool leaf) {
  PutU32(data_ + kListRecLeaf, leaf ? kLeafFlag : 0);
}

void TListBlockRecordW::SetCount(int32_t index, int32_t count) {
  CheckCountSlot(index);
  PutI32(data_ + kListRecCounts + 4 * index, count);
}

// --- The primitives ------------------------------------------------------------------

PCell NewListBlock(uint32_t idl, bool leaf) {
  // The smart pointer frees the block if a setter raises; on success the caller becomes the owner.
  // The block has no root node yet, so it counts as empty.
  TCellPtr block(CellObjCreate(kListRecordSize));
  TListBlockRecordW record(block.get());
  record.SetIdl(idl);
  record.SetLeaf(leaf);
  return block.release();
}

int32_t ListEntryCount(PCell block) {
  if (RootNode(block) == nullptr) return 0;
  const int32_t count = CellObjChildCount(block, EmptyRoute);
  // An entry beyond the slots would have no place for its count, so such a block is refused.
  if (count > kListCountSlots) {
    RaiseErrorFmt("Блок списка поврежден: записей %d"_cp, {count});
  }
  return count;
}

void SetListEntryCount(PCell block, int32_t count) {
  CheckWritable(block);
  // Setting 0 on a block without a root ends here and makes no node. The count slots are not
  // changed by this function.
  if (count == ListEntryCount(block)) return;
  CellObjSetNodeCount(block, EmptyRoute, count);
}

void ReadListEntry(PCell block, int32_t index, uint8_t parts, TListEntry& entry) {
  CheckEntryIndex(block, index);
  if ((parts & lepCount) != 0) entry.Count = TListBlockRecord(block).Count(index);
  if (parts == lepCount) return;
  // The cells are borrowed from the block and must be copied to outlive a change of it. Fields
  // whose part is not asked for keep their former values.
  if ((parts & lepKey) != 0) entry.Key = EntryCell(block, index, 1);
  if ((parts & lepData) != 0) entry.Data = EntryCell(block, index, 2);
}

void WriteListEntry(PCell block, int32_t index, uint8_t parts, const TListEntry& entry) {
  StoreEntry(block, index, parts, CopyOfEntry(entry, parts));
}

void WriteListEntry(PCell block, int32_t index, uint8_t parts, TListEntryCells&& entry) {
  StoreEntry(block, index, parts, std::move(entry));
}

void InsertListEntry(PCell block, int32_t index, uint8_t parts, const TListEntry& entry) {
  // Copied before room is made, because the entry's cells may be borrowed from this same block,
  // whose cells are about to shift.
  TListEntryCells cells = CopyOfEntry(entry, parts);
  MakeRoom(block, index);
  StoreEntry(block, index, parts, std::move(cells));
}

void InsertListEntry(PCell block, int32_t index, uint8_t parts, TListEntryCells&& entry) {
  TListEntryCells cells = std::move(entry);
  MakeRoom(block, index);
  StoreEntry(block, index, parts, std::move(cells));
}

void DeleteListEntry(PCell block, int32_t index) {
  CheckWritable(block);
  CheckEntryIndex(block, index);
  PRoute route = RouteMake({index + 1});
  TScopeExit free([&] { RouteFree(route); });
  CellObjDeleteAt(block, route);
  TListBlockRecordW record(block);
  // Runs upwards so that each count is read before it is overwritten. Counts are moved, not
  // recomputed: deleting entry 1 of 3, 5, 9 leaves 3, 9.
  for (int32_t i = index; i < kListCountSlots - 1; ++i) record.SetCount(i, record.Count(i + 1));
}

// Moves the upper half of the entries to a new block of the same leaf kind, which the caller owns;
// with an odd number the extra entry stays. Moved counts are reduced by the last kept one, so they
// start afresh: counts 3, 5, 9, 12, 14 give moved = 2 and kept = 3, and after subtracting 9 the
// new block has 3, 5. The new block has idl 0, so the caller has to set it.
PCell SplitListBlock(PCell block) {
  CheckWritable(block);
  const int32_t count = ListEntryCount(block);
  const int32_t moved = count / 2;
  const int32_t kept = count - moved;
  TCellPtr upper(NewListBlock(0, TListBlockRecord(block).IsLeaf()));
  TListEntry last;
  if (kept > 0) ReadListEntry(block, kept - 1, lepCount, last);
  for (int32_t d = 0; d < moved; ++d) {
    TListEntry entry;
    ReadListEntry(block, kept + d, lepKey | lepData | lepCount, entry);
    entry.Count -= last.Count;
    InsertListEntry(upper.get(), d, lepKey | lepData | lepCount, entry);
  }
  // Cut only after the loop, since the moved entries are read from this block and copied; if a
  // copy raises, the block still has all its entries.
  SetListEntryCount(block, kept);
  return upper.release();
}

}  // namespace zn
