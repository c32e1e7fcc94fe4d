// Owning lists and maps: the containers the system uses instead of bare lists.
//
// Free modes. Every owning container has a free mode (one byte) that says what happens
// to an item, or a map's value, when it leaves the container by deletion (Delete,
// Remove, Clear, lowering the count, overwriting a place, destruction):
//   0 freeKeep         nothing: the container does not own its items
//   1 freeObject       the item is a TObject and is destroyed (delete through its
//                      virtual destructor)
//   2 freeCell         the item is a cell, freed with CellFree
//   3 freeCellObject   the item is a cell object, freed with CellObjFree
//   4 freeMemory       the item is a raw block from the C allocator (std::malloc or
//                      WinHeapAlloc), freed with std::free
// Items taken out by ExtractAt, Extract, TakeAt and TakeItem are never freed: ownership
// passes to the caller. An item stored in an owning container belongs to it from then
// on; on a refusal (an error raised before the item was stored) it stays the caller's.
//
// Objects enter a list as `TObject*`: an item of free mode 1 must be the `void*` made
// from a `TObject*` (AsItem), since it is destroyed through that pointer. ItemAs turns
// an item back into the class the caller knows it to be.
//
// The value nil and the value "all bits set" (-1) are never freed: they are markers.
//
// Positions: `TObjList`, record arrays, matrices and maps count from 0; `TIndexList`
// counts from 1, with NO_INDEX (0) for "no position".
//
// The containers are used by one thread at a time and keep no state outside
// themselves. Subclasses that override FreeItem or FinalizeRecord empty the container
// in their own destructor: a base destructor no longer reaches an override.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/BinaryFind.h"
#include "foundation/Cells.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Rtti.h"

namespace zn {

enum : uint8_t {
  freeKeep = 0,
  freeObject = 1,
  freeCell = 2,
  freeCellObject = 3,
  freeMemory = 4,
};

inline constexpr int32_t NO_INDEX = 0;

// Items of free mode 1 are TObject pointers; these convert without losing the base
// class's address.
inline void* AsItem(TObject* object) {
  return object;
}
template <typename T>
T* ItemAs(void* item) {
  return static_cast<T*>(static_cast<TObject*>(item));
}

// Integers kept as items (lists of positions, index lists of value blocks).
inline void* IntToItem(int32_t value) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}
inline int32_t ItemToInt(const void* item) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(item));
}

// True for the marker value that is never freed.
inline bool IsAllBitsItem(const void* item) {
  return reinterpret_cast<uintptr_t>(item) == ~uintptr_t{0};
}

// Frees one item by a free mode (nothing for nil and for the all-bits marker).
void FreeByMode(void* item, uint8_t freeMode);
// Raises for a free mode outside 0..4.
void CheckFreeMode(uint8_t freeMode);

// --- TObjList ----------------------------------------------------------------------

// A pointer list (0-based) that frees what is deleted from it by its free mode.
class TObjList : public TList {
  ZN_CLASS(TObjList, TList)

 public:
  // Create: free mode 0.
  TObjList() = default;
  // CreateOwning.
  explicit TObjList(uint8_t freeMode);
  ~TObjList() override;

  uint8_t FreeMode() const { return freeMode_; }
  void SetFreeMode(uint8_t freeMode);

  // Runs for every item about to be freed, before the free mode applies; a handler that
  // sets the item to nil takes it over (in every free mode).
  std::function<void(void*& item)> OnFreeItem;

  // OnFreeItem, then the free mode for an item that is still not nil.
  virtual void FreeItem(void* item);

  // The item, nil for a position outside the list.
  void* ItemOrNil(int32_t position) const;
  // Raises the count to n (new places nil); never lowers it.
  void EnsureCount(int32_t n);
  bool IsEmpty() const { return Count() == 0; }
  // Extract of the item at the position: the first place holding that same item is
  // removed, not freed, and the item returned to the caller.
  void* ExtractAt(int32_t position);
  // EnsureCount(position + 1), then Put: the item it replaces is freed.
  void SetItemGrow(int32_t position, void* item);
  // Answers the item and leaves nil in its place without freeing it (OnFreeItem still
  // runs for it).
  void* TakeAt(int32_t position);

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  uint8_t freeMode_ = freeKeep;
};

// --- TIndexList --------------------------------------------------------------------

// The same list with positions 1..Count. The 0-based operations of TObjList are hidden
// by the 1-based ones of the same name.
class TIndexList : public TObjList {
  ZN_CLASS(TIndexList, TObjList)

 public:
  using TObjList::TObjList;

  // Appends; answers the new position (1 for the first item).
  virtual int32_t Add(void* item);
  // Inserts before the position; Count + 1 appends.
  virtual void Insert(int32_t position, void* item);

  void* GetItem(int32_t position) const;
  // Replaces the item; the old one is freed by the free mode.
  void SetItem(int32_t position, void* item);
  // Removes and frees by the free mode.
  void Delete(int32_t position);
  // Removes without freeing and answers the item (ExtractAt(position - 1)).
  void* Extract(int32_t position);
  void* ItemOrNil(int32_t position) const;
  // True when the position is in 1..Count and, with notNil, holds an item; otherwise
  // false, or with raiseError EZnException "TIndexList.CheckIndex: неверный индекс".
  bool CheckIndex(int32_t position, bool notNil, bool raiseError) const;
  int32_t LowIndex() const { return 1; }
  int32_t HighIndex() const { return Count(); }
  // nil for an empty list.
  void* First() const;
  void* Last() const;
  // The position of the first equal item; NO_INDEX when absent.
  int32_t IndexOf(const void* item) const;
  // Deletes the first equal item (freed) and answers its former position; NO_INDEX when
  // absent.
  int32_t Remove(const void* item);
  // Raises the count to position (new places nil); NO_INDEX raises "некорректный индекс
  // (NO_INDEX)".
  void EnsureIndex(int32_t position);
  // Take out the last (first) item by Delete. In free mode 0 the item is answered. In
  // another free mode Delete frees it and nil is answered, never a freed pointer. With
  // check an empty list answers nil; without it an empty list raises the list error.
  void* PopLast(bool check);
  void* PopFirst(bool check);

 private:
  void* Pop(int32_t position, bool check);
};

// Appends an owned object to an owning list (free mode 1), which takes it over only once
// it is stored; answers the position.
template <typename T>
int32_t AddOwned(TIndexList& list, std::unique_ptr<T> object) {
  const int32_t position = list.Add(AsItem(object.get()));
  object.release();
  return position;
}

// --- TObjMatrix --------------------------------------------------------------------

// A grid of owned items, Col and Row counted from 0, inside a declared size. Rows are
// made on demand; each row list has the matrix's free mode.
class TObjMatrix : public TObject {
  ZN_CLASS(TObjMatrix, TObject)

 public:
  TObjMatrix() = default;
  // CreateOwning.
  explicit TObjMatrix(uint8_t freeMode);

  // Access outside the declared size raises "Обращение за пределы матрицы".
  // nil where nothing was stored.
  void* GetItem(int32_t col, int32_t row) const;
  // Stores the item; the item it replaces is freed by the free mode.
  void SetItem(int32_t col, int32_t row, void* item);
  // Answers the item and empties its place without freeing it.
  void* TakeItem(int32_t col, int32_t row);

  int32_t ColCount() const { return colCount_; }
  int32_t RowCount() const { return rowCount_; }
  // Stored rows beyond rows and stored items beyond cols are cut off and freed.
  void SetSize(int32_t cols, int32_t rows);
  // SetSize with each dimension at least its current value.
  void SetMinSize(int32_t cols, int32_t rows);
  uint8_t FreeMode() const { return freeMode_; }
  // Passed on to every existing row.
  void SetFreeMode(uint8_t freeMode);

 private:
  void CheckBounds(int32_t col, int32_t row) const;
  TObjList* Row(int32_t row) const;

  TObjList rows_{freeObject};  // row lists (TObjList), nil where no row was made
  int32_t colCount_ = 0;
  int32_t rowCount_ = 0;
  uint8_t freeMode_ = freeKeep;
};

// --- Record arrays -----------------------------------------------------------------

// Contiguous storage of fixed-size records, counted from 0. Records are raw bytes: a
// record type must be trivially copyable. SaveToCell and LoadFromCell move the bytes as
// they lie in memory, so records that are stored consist of fixed-width little-endian
// fields without padding. Growth one record at a time follows the route growth step
// (+4 up to 8, +16 up to 64, then a quarter).
class TCustomRecordArray : public TObject {
  ZN_CLASS(TCustomRecordArray, TObject)

 public:
  // Create: record size 0, ZeroFill set.
  TCustomRecordArray() = default;
  // CreateWithSize.
  explicit TCustomRecordArray(int32_t recordSize);
  TCustomRecordArray(const TCustomRecordArray&) = delete;
  TCustomRecordArray& operator=(const TCustomRecordArray&) = delete;
  // Clear (records finalized). Runs after a subclass is gone, so this finalizes them
  // as the base does: a subclass that overrides FinalizeRecord clears in its own
  // destructor.
  ~TCustomRecordArray() override;

  int32_t RecordSize() const { return recordSize_; }
  // While storage exists (even with Count 0) a different size raises "Недопустимо
  // изменение размера записи когда уже есть элементы в массиве".
  void SetRecordSize(int32_t recordSize);
  int32_t Count() const { return count_; }
  // Lowering finalizes the records cut off, the last one first; raising by one record
  // grows the capacity by a step, by more to exactly n; new records are zero-filled
  // with ZeroFill.
  void SetCount(int32_t n);
  void EnsureCount(int32_t n);
  int32_t Capacity() const { return capacity_; }
  // n below Count raises "Невозможно уменьшить вместимость массива меньше количества
  // записей"; n <= 0 frees the storage; bytes gained are not initialised.
  void SetCapacity(int32_t n);
  void Grow();
  // The storage: Capacity records; nil while Capacity is 0.
  void* Data() const { return data_; }

  // Record i inside the storage: "Массив пуст" without storage, "Индекс выходит за
  // пределы массива" outside 0..Count-1. The pointer is valid until the storage moves.
  void* GetItem(int32_t i) const;
  template <typename T>
  T& ItemAs(int32_t i) const {
    return *static_cast<T*>(GetItem(i));
  }
  // A new last record, copied from record when it is not nil; answers it.
  void* Add(const void* record);
  // Records i.. move up; record i is copied from record, or zero-filled when record is
  // nil and ZeroFill is set. i = Count appends.
  void Insert(int32_t i, const void* record);
  // FinalizeRecord, then Cut.
  void Delete(int32_t i);
  // Removes record i without finalizing it; later records move down.
  void Cut(int32_t i);
  // FinalizeRecord, then zero-filled with ZeroFill; the record stays.
  void ClearItem(int32_t i);
  // Moves record cur to position newPos, counted before the old place is cut out
  // (Move(0, 2) of A, B, C gives B, A, C); the record is not finalized.
  void Move(int32_t cur, int32_t newPos);
  // The first record whose bytes equal those at record; -1 when none.
  int32_t IndexOf(const void* record) const;
  // SetCount(0), then SetCapacity(0).
  void Clear();
  // Clear, then the source's record size, count and records.
  void Assign(const TCustomRecordArray& source);
  // An untyped cell (type 0) holding the Count records.
  PCell SaveToCell() const;
  // As many whole records as the cell's data holds (a rest shorter than a record is
  // ignored); the array's record size must be set.
  void LoadFromCell(PCell cell);

  // New records (SetCount, Add, Insert) are zero-filled.
  bool ZeroFill = true;
  // Called with every record that leaves the array (Delete, ClearItem, lowering the
  // count, Clear, destruction), before it goes.
  std::function<void(void* record)> OnFinalizeRecord;

 protected:
  // Calls OnFinalizeRecord when it is set.
  virtual void FinalizeRecord(void* record);
  // Zero-fills records first..last.
  virtual void InitRecords(int32_t first, int32_t last);

 private:
  uint8_t* At(int32_t i) const;
  void CheckIndex(int32_t i, int32_t limit) const;

  uint8_t* data_ = nullptr;
  int32_t recordSize_ = 0;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

class TRecordArray : public TCustomRecordArray {
  ZN_CLASS(TRecordArray, TCustomRecordArray)

 public:
  using TCustomRecordArray::TCustomRecordArray;
};

// --- TSimpleStringList -------------------------------------------------------------

// One line of a text: its start (from 1) and its length in characters.
struct TSimpleLine {
  int32_t Start;
  int32_t Length;
};

// A line index over a text. A line ends at CR, LF, CR LF or the end of the text; a text
// that ends with CR or CR LF has one more line of length 0 behind its end (a text
// ending with a lone LF has not).
class TSimpleStringList : public TObject {
  ZN_CLASS(TSimpleStringList, TObject)

 public:
  TSimpleStringList() = default;
  explicit TSimpleStringList(std::string_view text);

  const std::string& Text() const { return text_; }
  // Rebuilds the lines when the text differs from the stored one.
  void SetText(std::string_view text);
  int32_t Count() const { return lines_.Count(); }
  // Line i (0-based); outside the lines the record array's errors.
  TSimpleLine GetLine(int32_t i) const { return lines_.ItemAs<TSimpleLine>(i); }

 private:
  std::string text_;
  TRecordArray lines_{static_cast<int32_t>(sizeof(TSimpleLine))};
};

// --- Maps --------------------------------------------------------------------------

class TStrMapRec : public TObject {
  ZN_CLASS(TStrMapRec, TObject)

 public:
  std::string Name;
  void* Value = nullptr;
};

// Binary search over a map's entries; the key is a std::string_view of a name.
class TStrMapFind : public TCustomBinaryFind {
  ZN_CLASS(TStrMapFind, TCustomBinaryFind)

 public:
  explicit TStrMapFind(const TObjList& list) : list_(list) {}
  int32_t Compare(const void* key, int32_t index) override;
  int32_t GetCount() override { return list_.Count(); }

 private:
  const TObjList& list_;
};

// A dictionary from names to pointers, in name order. Names compare as CP1251 bytes,
// case-sensitive. Values are released by the map's free mode: OnFreeValue first, which
// may set the value to nil to take it over, then the free mode for a value still there.
class TStrMap : public TObject {
  ZN_CLASS(TStrMap, TObject)

 public:
  explicit TStrMap(uint8_t freeMode = freeKeep);
  ~TStrMap() override;

  int32_t Count() const { return list_.Count(); }
  // The i-th entry in name order.
  TStrMapRec* GetRec(int32_t i) const;
  // nil when there is no entry of that name.
  TStrMapRec* FindRec(std::string_view name) const;
  void* GetValue(std::string_view name) const;
  // Inserts at the name's place; an existing name raises "В словаре уже имеется запись с
  // таким именем '%s'" (the value stays the caller's).
  void Add(std::string_view name, void* value);
  // Removes the entry, releasing its value; a missing name raises "Запись в словаре не
  // найдена '%s'".
  void Delete(std::string_view name);
  // Replaces the value of an entry (the old one released when it is not nil and differs
  // from the new one) or adds an entry.
  void SetValue(std::string_view name, void* value);
  // Removes every entry, releasing the values.
  void Clear();

  uint8_t FreeMode() const { return freeMode_; }
  void SetFreeMode(uint8_t freeMode);
  std::function<void(void*& value)> OnFreeValue;

 private:
  void ReleaseValue(void*& value);
  int32_t Search(std::string_view name, uint8_t mode, bool& found) const;

  uint8_t freeMode_;
  TObjList list_{freeObject};  // TStrMapRec entries in name order
  mutable TStrMapFind finder_{list_};
};

struct TIntMapRec {
  int32_t Key;
  void* Value;
};

// Binary search over a map's records; the key is an int32_t.
class TIntMapFind : public TCustomBinaryFind {
  ZN_CLASS(TIntMapFind, TCustomBinaryFind)

 public:
  explicit TIntMapFind(const TCustomRecordArray& records) : records_(records) {}
  int32_t Compare(const void* key, int32_t index) override;
  int32_t GetCount() override { return records_.Count(); }

 private:
  const TCustomRecordArray& records_;
};

// A dictionary from 32-bit keys to pointers, in ascending key order. Values are released
// by the free mode (no event).
class TIntMap : public TObject {
  ZN_CLASS(TIntMap, TObject)

 public:
  explicit TIntMap(uint8_t freeMode = freeKeep);
  ~TIntMap() override;

  int32_t Count() const { return records_.Count(); }
  // The i-th record in key order; valid until the map changes.
  TIntMapRec* GetRec(int32_t i) const;
  // nil when there is no record of that key.
  TIntMapRec* FindRec(int32_t key) const;
  void* GetValue(int32_t key) const;
  // Inserts at the key's place; an existing key raises "В словаре уже имеется запись с
  // таким ключом '%d'" (the value stays the caller's).
  void Add(int32_t key, void* value);
  // Removes the record, releasing its value; a missing key is ignored.
  void Delete(int32_t key);
  // nil deletes the key; otherwise replaces the value (the old one released when it is
  // not nil and differs) or adds a record.
  void SetValue(int32_t key, void* value);
  void Clear();

  uint8_t FreeMode() const { return freeMode_; }
  void SetFreeMode(uint8_t freeMode);

 private:
  int32_t Search(int32_t key, uint8_t mode, bool& found) const;

  uint8_t freeMode_;
  TRecordArray records_{static_cast<int32_t>(sizeof(TIntMapRec))};
  mutable TIntMapFind finder_{records_};
};

}  // namespace zn
