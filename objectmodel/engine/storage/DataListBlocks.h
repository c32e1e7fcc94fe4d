// List blocks: the stored form of data lists.
//
// A data list is a counted B+-tree whose every block is a list object of the object
// service: a cell object (foundation/Cells.h) with a 160-byte property record,
// little-endian:
//
//   offset  width     field
//   0       u32       IDL of this block
//   4       u32       tag; used in the root block only
//   8       20 bytes  zero
//   28      u32       leaf flag: all bits set for a leaf, 0 for a node; any value other
//                     than 0 reads as a leaf
//   32      32 x u32  running counts of entries 0 to 31
//
// Under the root of the block lies a NODE with one child per entry, in order (entry i is
// child i + 1); a block that never had entries has none. Each entry is a NODE of two
// cells: child 1 the key, child 2 the data. In a node block the data cell is an INT cell
// holding the IDL of the child block and the key cell a copy of the largest key under
// that child. Running counts: in a leaf the count of entry i is i + 1; in a node it is
// the number of elements in children 0 to i, so the count of the root's last entry is
// the number of elements of the list.
//
// A block holds at most 31 entries: an insertion that brings it to 32 splits it at once
// into two blocks of 16, and the count array has room for the 32nd entry until then.
// Every entry index is checked against the block's entry count and the count array, so
// a damaged block raises instead of being read outside its cells. Record fields are
// written only through the writable view, which refuses a protected block (a version
// shared with other states) with "Объект защищен от записи", as every write here does.
#pragma once

#include <cstdint>

#include "foundation/Cells.h"

namespace zn {

inline constexpr int32_t kListRecordSize = 160;
inline constexpr int32_t kListMaxEntries = 31;
inline constexpr int32_t kListCountSlots = 32;

inline constexpr int32_t kListRecIdl = 0;
inline constexpr int32_t kListRecTag = 4;
inline constexpr int32_t kListRecLeaf = 28;
inline constexpr int32_t kListRecCounts = 32;

// The record of a list block, for reading; borrowed from the block. A block whose record
// is shorter than 160 bytes raises "Запись блока списка короче 160 байт".
class TListBlockRecord {
 public:
  explicit TListBlockRecord(PCell block);

  uint32_t Idl() const;
  uint32_t Tag() const;
  bool IsLeaf() const;
  // The running count of entry index (0 .. 31); another index raises.
  int32_t Count(int32_t index) const;

 protected:
  uint8_t* data_;
};

// The record of a list block for writing; a protected block raises "Объект защищен от
// записи" when the view is made.
class TListBlockRecordW : public TListBlockRecord {
 public:
  explicit TListBlockRecordW(PCell block);

  void SetIdl(uint32_t idl);
  void SetTag(uint32_t tag);
  void SetLeaf(bool leaf);
  void SetCount(int32_t index, int32_t count);
};

// The parts of an entry, as a set.
enum : uint8_t { lepKey = 1, lepData = 2, lepCount = 4 };

// An entry as read: the cells are borrowed from the block (nil where there is none).
struct TListEntry {
  PCell Key = nullptr;
  PCell Data = nullptr;
  int32_t Count = 0;
};

// An entry to be stored whose cells the block takes over.
struct TListEntryCells {
  TCellPtr Key;
  TCellPtr Data;
  int32_t Count = 0;
};

// A new block (the caller's) with a zero-filled record, word 0 the IDL and the leaf flag
// set when asked.
PCell NewListBlock(uint32_t idl, bool leaf);
// The number of entries: the children of the root NODE, 0 without one. More than 32
// raises: no block of a list holds that many.
int32_t ListEntryCount(PCell block);
// Cuts the block to count entries; the cut ones are freed.
void SetListEntryCount(PCell block, int32_t count);
// The asked parts of entry index (0 .. count - 1); parts left out stay as they were in
// the entry. An index outside raises "Неверный индекс записи блока списка".
void ReadListEntry(PCell block, int32_t index, uint8_t parts, TListEntry& entry);
// Stores the asked parts at entry index: byte copies of the given cells, or the cells
// themselves taken over (the entry's cells are moved out then, also on a refusal they
// are freed).
void WriteListEntry(PCell block, int32_t index, uint8_t parts, const TListEntry& entry);
void WriteListEntry(PCell block, int32_t index, uint8_t parts, TListEntryCells&& entry);
// Makes room for a new entry at index (0 .. count) and writes it: the counts of the
// entries from index on move up one place. A block with 32 entries raises.
void InsertListEntry(PCell block, int32_t index, uint8_t parts, const TListEntry& entry);
void InsertListEntry(PCell block, int32_t index, uint8_t parts, TListEntryCells&& entry);
// Removes entry index; the later entries and their counts move down one place.
void DeleteListEntry(PCell block, int32_t index);
// Keeps the first n - n / 2 entries and moves the other n / 2 into a new block (the
// caller's, IDL 0, leaf flag as the old block's), whose counts are reduced by the count
// of the last kept entry.
PCell SplitListBlock(PCell block);

}  // namespace zn
