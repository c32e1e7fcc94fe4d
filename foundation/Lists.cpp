// Owning lists and maps (see Lists.h for the free modes and the ownership rules).
//
// Invariants kept here:
// - an item is freed only after it has left its container, so a failing free never
//   leaves a dangling pointer inside it;
// - a record array's storage holds Capacity records, the first Count in use; Data is nil
//   exactly when Capacity is 0;
// - the maps stay sorted: every insertion position comes from the lower-bound search.
#include "foundation/Lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

// Accepts the modes numbered up to freeMemory, the highest one. The setters call this before
// storing a mode, so a bad value is reported there and not later, in the middle of freeing an
// item.
void CheckFreeMode(uint8_t freeMode) {
  if (freeMode > freeMemory) CaseOutOfRange("FreeMode");
}

// Releases one item in the way its mode prescribes. Null and the all-bits marker hold no storage
// and are skipped, so callers may pass a slot's content unchecked. The pointer comes by value, so
// the caller's own copy stays set and must be cleared or dropped by the caller.
void FreeByMode(void* item, uint8_t freeMode) {
  if (!item || IsAllBitsItem(item)) return;
  switch (freeMode) {
    case freeKeep:
      break;
    case freeObject:
      // The void pointer must have been made from a TObject pointer, since the cast back performs
      // no adjustment or check.
      delete static_cast<TObject*>(item);
      break;
    case freeCell: {
      PCell cell = static_cast<PCell>(item);
      CellFree(cell);
      break;
    }
    case freeCellObject: {
      PCell obj = static_cast<PCell>(item);
      CellObjFree(obj);
      break;
    }
    case freeMemory:
      // Items of this mode must come from malloc, calloc or realloc; memory obtained with new must
      // not be stored under it.
      std::free(item);
      break;
    default:
      CaseOutOfRange("FreeMode");
  }
}

// --- TObjList ----------------------------------------------------------------------

TObjList::TObjList(uint8_t freeMode) {
  SetFreeMode(freeMode);
}

TObjList::~TObjList() {
  Clear();
}

void TObjList::SetFreeMode(uint8_t freeMode) {
  CheckFreeMode(freeMode);
  freeMode_ = freeMode;
}

// The hook runs first, while the item is still intact. It may receive the pointer by reference, as
// the TStrMap hook does, and FreeByMode then works with whatever value the hook left there; a null
// means nothing more is freed.
void TObjList::FreeItem(void* item) {
  if (OnFreeItem) OnFreeItem(item);
  FreeByMode(item, freeMode_);
}

// Only a deletion frees. Other notifications, such as an extraction, leave the item alive and hand
// it to the caller.
void TObjList::Notify(void* item, TListNotification action) {
  if (action == TListNotification::lnDeleted && item && !IsAllBitsItem(item)) FreeItem(item);
}

void* TObjList::ItemOrNil(int32_t position) const {
  return position >= 0 && position < Count() ? Get(position) : nullptr;
}

// Grows the list but does not shrink it: with 5 items, a request for 3 changes nothing.
void TObjList::EnsureCount(int32_t n) {
  if (Count() < n) SetCount(n);
}

void* TObjList::ExtractAt(int32_t position) {
  return Extract(Get(position));
}

// Stores at a position that may lie beyond the end. For 2 items and position 4 the count becomes
// 5, and place 3 is left without an item of its own.
void TObjList::SetItemGrow(int32_t position, void* item) {
  if (position < 0) Error("List index out of bounds (%d)", position);
  EnsureCount(position + 1);
  Put(position, item);
}

// Hands the item over to the caller but keeps its place, now nil, so the positions of the other
// items do not shift. ExtractAt, by contrast, removes the place as well.
void* TObjList::TakeAt(int32_t position) {
  void* item = Get(position);
  // The place is cleared as a deletion (OnFreeItem sees it) with freeing switched off.
  struct TRestore {
    // The destructor puts the mode back on every way out, including an exception from Put or from
    // the hook; otherwise the list would stay in freeKeep and stop freeing its items.
    uint8_t& mode;
    uint8_t saved;
    ~TRestore() { mode = saved; }
  } restore{freeMode_, freeMode_};
  freeMode_ = freeKeep;
  Put(position, nullptr);
  return item;
}

// --- TIndexList --------------------------------------------------------------------

int32_t TIndexList::Add(void* item) {
  return TObjList::Add(item) + 1;
}

void TIndexList::Insert(int32_t position, void* item) {
  TObjList::Insert(position - 1, item);
}

void* TIndexList::GetItem(int32_t position) const {
  return Get(position - 1);
}

void TIndexList::SetItem(int32_t position, void* item) {
  Put(position - 1, item);
}

void TIndexList::Delete(int32_t position) {
  TObjList::Delete(position - 1);
}

void* TIndexList::Extract(int32_t position) {
  return ExtractAt(position - 1);
}

// Positions here count from 1, so 0 and Count() + 1 both give nil, while Count() is the last valid
// one.
void* TIndexList::ItemOrNil(int32_t position) const {
  return CheckIndex(position, false, false) ? Get(position - 1) : nullptr;
}

// The order of the tests matters: Get is reached only after the position has proved to be in
// range. With notNil an empty place counts as invalid too.
bool TIndexList::CheckIndex(int32_t position, bool notNil, bool raiseError) const {
  bool ok = position >= 1 && position <= Count() && (!notNil || Get(position - 1) != nullptr);
  if (!ok && raiseError) RaiseError("TIndexList.CheckIndex: неверный индекс"_cp);
  return ok;
}

void* TIndexList::First() const {
  return IsEmpty() ? nullptr : Get(0);
}

void* TIndexList::Last() const {
  return IsEmpty() ? nullptr : Get(Count() - 1);
}

// Adding 1 turns the zero-based result into a position from 1, and a base result of -1 into 0.
int32_t TIndexList::IndexOf(const void* item) const {
  return TObjList::IndexOf(item) + 1;
}

int32_t TIndexList::Remove(const void* item) {
  return TObjList::Remove(item) + 1;
}

// No shift by 1 is needed: the highest position counted from 1 equals the count required.
void TIndexList::EnsureIndex(int32_t position) {
  if (position == NO_INDEX) RaiseError("некорректный индекс (NO_INDEX)"_cp);
  EnsureCount(position);
}

// Under an owning mode Delete has already released the item, so nil is returned in place of a
// dangling pointer. The pointer comes back to the caller only with freeKeep. With check set, an
// empty list gives nil before any position is looked at.
void* TIndexList::Pop(int32_t position, bool check) {
  if (check && IsEmpty()) return nullptr;
  void* item = GetItem(position);
  Delete(position);
  return FreeMode() == freeKeep ? item : nullptr;
}

void* TIndexList::PopLast(bool check) {
  return Pop(Count(), check);
}

void* TIndexList::PopFirst(bool check) {
  return Pop(1, check);
}

// --- TObjMatrix --------------------------------------------------------------------

TObjMatrix::TObjMatrix(uint8_t freeMode) {
  SetFreeMode(freeMode);
}

void TObjMatrix::CheckBounds(int32_t col, int32_t row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_)
    RaiseError("Обращение за пределы матрицы"_cp);
}

TObjList* TObjMatrix::Row(int32_t row) const {
  void* item = rows_.ItemOrNil(row);
  return item ? ItemAs<TObjList>(item) : nullptr;
}

// Rows are created on first write and are only as long as their last write required. A missing row
// or a short one therefore reads as nil inside the bounds, not as an error.
void* TObjMatrix::GetItem(int32_t col, int32_t row) const {
  CheckBounds(col, row);
  TObjList* list = Row(row);
  return list ? list->ItemOrNil(col) : nullptr;
}

// The bounds must have been set by SetSize or SetMinSize beforehand; storing an item does not
// widen the matrix.
void TObjMatrix::SetItem(int32_t col, int32_t row, void* item) {
  CheckBounds(col, row);
  TObjList* list = Row(row);
  if (!list) {
    auto made = std::make_unique<TObjList>(freeMode_);
    // The unique_ptr keeps the new row until the row list has taken it, so an exception while
    // growing does not leak it.
    rows_.SetItemGrow(row, AsItem(made.get()));
    list = made.release();
  }
  list->SetItemGrow(col, item);
}

void* TObjMatrix::TakeItem(int32_t col, int32_t row) {
  CheckBounds(col, row);
  TObjList* list = Row(row);
  return list && col < list->Count() ? list->TakeAt(col) : nullptr;
}

// Cuts off surplus rows and columns at once, but growing only raises the bounds; storage follows
// in SetItem. The new bounds are stored last, so an exception during the cutting leaves the old
// ones in place.
void TObjMatrix::SetSize(int32_t cols, int32_t rows) {
  if (cols < 0 || rows < 0) RaiseError("Обращение за пределы матрицы"_cp);
  if (rows_.Count() > rows) rows_.SetCount(rows);
  for (int32_t r = 0; r < rows_.Count(); ++r) {
    TObjList* list = Row(r);
    if (list && list->Count() > cols) list->SetCount(cols);
  }
  colCount_ = cols;
  rowCount_ = rows;
}

// Enlarges each dimension separately: a 4 by 2 matrix asked for 3 by 5 becomes 4 by 5, and nothing
// is cut.
void TObjMatrix::SetMinSize(int32_t cols, int32_t rows) {
  SetSize(std::max(cols, colCount_), std::max(rows, rowCount_));
}

// Existing rows carry their own copy of the mode and must be updated here; rows made later take
// freeMode_ when SetItem creates them.
void TObjMatrix::SetFreeMode(uint8_t freeMode) {
  CheckFreeMode(freeMode);
  freeMode_ = freeMode;
  for (int32_t r = 0; r < rows_.Count(); ++r)
    if (TObjList* list = Row(r)) list->SetFreeMode(freeMode);
}

// --- TCustomRecordArray ------------------------------------------------------------

namespace {

[[noreturn]] void RaiseIndexError() {
  RaiseError("Индекс выходит за пределы массива"_cp);
}

}  // namespace

TCustomRecordArray::TCustomRecordArray(int32_t recordSize) {
  SetRecordSize(recordSize);
}

TCustomRecordArray::~TCustomRecordArray() {
  Clear();
}

// Pure address arithmetic without a check, because callers also need the address one past the last
// record. The product is formed in size_t to avoid 32-bit overflow.
uint8_t* TCustomRecordArray::At(int32_t i) const {
  return data_ + static_cast<std::size_t>(i) * static_cast<std::size_t>(recordSize_);
}

// Accepts 0 <= i < limit.
void TCustomRecordArray::CheckIndex(int32_t i, int32_t limit) const {
  if (i < 0 || i >= limit) RaiseIndexError();
}

// The size can change only while no storage exists, since capacity is counted in records. Removing
// all records with SetCount(0) is not enough, as it keeps the storage; Clear releases it.
void TCustomRecordArray::SetRecordSize(int32_t recordSize) {
  if (recordSize == recordSize_) return;
  if (data_)
    RaiseError("Недопустимо изменение размера записи когда уже есть элементы в массиве"_cp);
  if (recordSize < 0) RaiseError("Недопустимый размер записи массива"_cp);
  recordSize_ = recordSize;
}

// Shrinking finalizes the dropped records and keeps the capacity. Growing leaves the new records'
// bytes undefined unless ZeroFill is set.
void TCustomRecordArray::SetCount(int32_t n) {
  if (n < 0) RaiseIndexError();
  if (n < count_) {
    // The last record first; each leaves the count once it is finalized.
    for (int32_t i = count_ - 1; i >= n; --i) {
      FinalizeRecord(At(i));
      count_ = i;
    }
    return;
  }
  if (n == count_) return;
  if (n > capacity_) {
    // Growing by one record is the pattern of repeated adding, so it takes the growth step from
    // Grow; a larger jump allocates exactly the count asked for.
    if (n == count_ + 1)
      Grow();
    else
      SetCapacity(n);
  }
  int32_t first = count_;
  count_ = n;
  if (ZeroFill) InitRecords(first, n - 1);
}

void TCustomRecordArray::EnsureCount(int32_t n) {
  if (count_ < n) SetCount(n);
}

// May move the storage, which invalidates pointers obtained earlier from GetItem or Add.
void TCustomRecordArray::SetCapacity(int32_t n) {
  if (n == capacity_) return;
  if (n < count_)
    RaiseError("Невозможно уменьшить вместимость массива меньше количества записей"_cp);
  if (n <= 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(recordSize_);
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
  // A block of at least one byte, so that storage exists even for records of size 0.
  void* block = std::realloc(data_, std::max<std::size_t>(static_cast<std::size_t>(bytes), 1));
  // A failed realloc leaves the old block valid, and data_ has not been touched yet, so the array
  // stays usable after the exception.
  if (!block) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(block);
  capacity_ = n;
}

void TCustomRecordArray::Grow() {
  SetCapacity(RouteGrowCapacity(capacity_));
}

void* TCustomRecordArray::GetItem(int32_t i) const {
  if (!data_) RaiseError("Массив пуст"_cp);
  CheckIndex(i, count_);
  return At(i);
}

void* TCustomRecordArray::Add(const void* record) {
  Insert(count_, record);
  return At(count_ - 1);
}

// Position count_ is allowed and appends. A null record opens a place that is zeroed with ZeroFill
// and otherwise holds leftover bytes for the caller to overwrite, as Move does.
void TCustomRecordArray::Insert(int32_t i, const void* record) {
  CheckIndex(i, count_ + 1);
  // A record inside the storage is copied aside first: growing may move the storage.
  std::vector<uint8_t> copy;
  if (record && data_ && static_cast<const uint8_t*>(record) >= data_ &&
      static_cast<const uint8_t*>(record) < At(capacity_)) {
    const auto* from = static_cast<const uint8_t*>(record);
    copy.assign(from, from + recordSize_);
    record = copy.data();
  }
  SetCount(count_ + 1);
  const std::size_t size = static_cast<std::size_t>(recordSize_);
  // count_ already includes the new record. Inserting at 2 into 5 records gives count_ 6, so 6 - 1
  // - 2 = 3 records move up. The ranges overlap, hence memmove.
  std::memmove(At(i + 1), At(i), static_cast<std::size_t>(count_ - 1 - i) * size);
  if (record)
    std::memcpy(At(i), record, size);
  else if (ZeroFill)
    std::memset(At(i), 0, size);
}

void TCustomRecordArray::Delete(int32_t i) {
  FinalizeRecord(GetItem(i));
  Cut(i);
}

// Closes the gap without finalizing, for records whose content was finalized or moved elsewhere.
// Delete finalizes first and then comes here.
void TCustomRecordArray::Cut(int32_t i) {
  CheckIndex(i, count_);
  std::memmove(At(i), At(i + 1),
               static_cast<std::size_t>(count_ - 1 - i) * static_cast<std::size_t>(recordSize_));
  --count_;
}

// Finalizes the content but keeps the record's place and the count.
void TCustomRecordArray::ClearItem(int32_t i) {
  void* record = GetItem(i);
  FinalizeRecord(record);
  if (ZeroFill) std::memset(record, 0, static_cast<std::size_t>(recordSize_));
}

// Opens a place at newPos, copies the record's bytes there and cuts the old place without
// finalizing, since the content lives on. newPos counts before the removal: moving 1 to 3 in A B C
// D gives A C B D, with B at index 2, while moving 3 to 1 gives A D B C. newPos equal to the count
// moves to the end.
void TCustomRecordArray::Move(int32_t cur, int32_t newPos) {
  if (cur == newPos) return;
  CheckIndex(cur, count_);
  CheckIndex(newPos, count_ + 1);
  Insert(newPos, nullptr);
  // The place opened at or before cur has pushed the record up by one.
  int32_t from = newPos <= cur ? cur + 1 : cur;
  std::memcpy(At(newPos), At(from), static_cast<std::size_t>(recordSize_));
  Cut(from);
}

// Compares raw bytes: padding takes part, and pointers inside records match by address, not by
// what they point to.
int32_t TCustomRecordArray::IndexOf(const void* record) const {
  for (int32_t i = 0; i < count_; ++i)
    if (std::memcmp(At(i), record, static_cast<std::size_t>(recordSize_)) == 0) return i;
  return -1;
}

void TCustomRecordArray::Clear() {
  SetCount(0);
  SetCapacity(0);
}

// Clear releases the storage, without which SetRecordSize would refuse a different size. The copy
// is bytewise, so pointers inside the records are shared with the source; the finalize hook is not
// taken over.
void TCustomRecordArray::Assign(const TCustomRecordArray& source) {
  if (&source == this) return;
  Clear();
  SetRecordSize(source.recordSize_);
  SetCount(source.count_);
  if (count_ > 0)
    std::memcpy(data_, source.data_,
                static_cast<std::size_t>(count_) * static_cast<std::size_t>(recordSize_));
}

PCell TCustomRecordArray::SaveToCell() const {
  // Widened to 64 bits before multiplying, so the size test sees the true product.
  int64_t bytes = static_cast<int64_t>(count_) * recordSize_;
  if (bytes > CELL_MAX_SIZE) RaiseError("Размер ячейки >8Mb"_cp);
  return CellCreate(CELL_NONE, data_, static_cast<int32_t>(bytes));
}

void TCustomRecordArray::LoadFromCell(PCell cell) {
  if (recordSize_ <= 0) RaiseError("Недопустимый размер записи массива"_cp);
  // Integer division drops an incomplete record at the end: 10 bytes with records of 4 give 2
  // records.
  int32_t n = CellGetDataSize(cell) / recordSize_;
  SetCount(n);
  if (n > 0)
    std::memcpy(data_, CellGetData(cell),
                static_cast<std::size_t>(n) * static_cast<std::size_t>(recordSize_));
}

void TCustomRecordArray::FinalizeRecord(void* record) {
  if (OnFinalizeRecord) OnFinalizeRecord(record);
}

void TCustomRecordArray::InitRecords(int32_t first, int32_t last) {
  if (last < first) return;
  std::memset(At(first), 0,
              static_cast<std::size_t>(last - first + 1) * static_cast<std::size_t>(recordSize_));
}

// --- TSimpleStringList -------------------------------------------------------------

TSimpleStringList::TSimpleStringList(std::string_view text) {
  SetText(text);
}

// Records the start (from 1) and length of each line within text_ without copying the lines. CR,
// LF and CR LF each end a line. An unchanged text returns early, so the index is built once per
// text.
void TSimpleStringList::SetText(std::string_view text) {
  if (text == text_) return;
  text_ = text;
  lines_.SetCount(0);
  const int32_t n = static_cast<int32_t>(text_.size());
  int32_t pos = 0;  // 0-based
  while (pos < n) {
    int32_t start = pos;
    while (pos < n && text_[pos] != '\r' && text_[pos] != '\n') ++pos;
    // For "ab", CR, LF, "c" the entries are {1, 2} and {5, 1}.
    TSimpleLine line{start + 1, pos - start};
    lines_.Add(&line);
    if (pos >= n) break;
    bool endedWithCr = text_[pos] == '\r';
    ++pos;
    if (endedWithCr && pos < n && text_[pos] == '\n') ++pos;
    // A text ending in CR or CR LF gets a final empty line just behind its end: "ab", CR, LF gives
    // {1, 2} and {5, 0}. A text ending in a bare LF gets none.
    if (endedWithCr && pos >= n) {
      TSimpleLine empty{n + 1, 0};
      lines_.Add(&empty);
    }
  }
}

// --- TStrMap -----------------------------------------------------------------------

int32_t TStrMapFind::Compare(const void* key, int32_t index) {
  // The key must point to a string_view, as TStrMap::Search passes it. CompareStr defines the sort
  // order of the list, so changing it would break searches in maps already filled.
  const auto& name = *static_cast<const std::string_view*>(key);
  return CompareStr(name, ItemAs<TStrMapRec>(list_.Get(index))->Name);
}

// The hook captures this, so it stays bound to the map at its present address.
TStrMap::TStrMap(uint8_t freeMode) {
  SetFreeMode(freeMode);
  // The list destroys its entries; the map releases their values first.
  list_.OnFreeItem = [this](void*& item) { ReleaseValue(ItemAs<TStrMapRec>(item)->Value); };
}

TStrMap::~TStrMap() {
  Clear();
}

void TStrMap::SetFreeMode(uint8_t freeMode) {
  CheckFreeMode(freeMode);
  freeMode_ = freeMode;
}

// Shared by entry removal and value replacement. Removing an entry calls OnFreeValue even when its
// value is null; SetValue filters that case out itself.
void TStrMap::ReleaseValue(void*& value) {
  if (OnFreeValue) OnFreeValue(value);
  FreeByMode(value, freeMode_);
  value = nullptr;
}

// The finder is shared state: its mode is set before every search, so two searches on one map must
// not overlap. bfExact looks up an existing name; bfLowerBound also yields the place where a
// missing one belongs.
int32_t TStrMap::Search(std::string_view name, uint8_t mode, bool& found) const {
  int32_t index = 0;
  finder_.Mode = mode;
  found = finder_.Find(&name, index);
  return index;
}

TStrMapRec* TStrMap::GetRec(int32_t i) const {
  return ItemAs<TStrMapRec>(list_.Get(i));
}

TStrMapRec* TStrMap::FindRec(std::string_view name) const {
  bool found;
  int32_t index = Search(name, bfExact, found);
  return found ? GetRec(index) : nullptr;
}

void* TStrMap::GetValue(std::string_view name) const {
  TStrMapRec* rec = FindRec(name);
  return rec ? rec->Value : nullptr;
}

// A duplicate name raises before anything is stored, and the value then remains with the caller.
// The entry is released from the unique_ptr only once the list holds it.
void TStrMap::Add(std::string_view name, void* value) {
  bool found;
  int32_t index = Search(name, bfLowerBound, found);
  if (found) RaiseErrorFmt("В словаре уже имеется запись с таким именем '%s'"_cp, {name});
  auto rec = std::make_unique<TStrMapRec>();
  rec->Name = name;
  rec->Value = value;
  list_.Insert(index, AsItem(rec.get()));
  rec.release();
}

void TStrMap::Delete(std::string_view name) {
  bool found;
  int32_t index = Search(name, bfExact, found);
  if (!found) RaiseErrorFmt("Запись в словаре не найдена '%s'"_cp, {name});
  list_.Delete(index);
}

// Adds a missing name, otherwise replaces the value. The new value is stored before the old one is
// released, so the entry does not point to freed memory if the release fails. Setting the same
// pointer again frees nothing. A null value keeps the entry, unlike in TIntMap.
void TStrMap::SetValue(std::string_view name, void* value) {
  TStrMapRec* rec = FindRec(name);
  if (!rec) {
    Add(name, value);
    return;
  }
  void* old = rec->Value;
  rec->Value = value;
  if (old && old != value) ReleaseValue(old);
}

void TStrMap::Clear() {
  list_.Clear();
}

// --- TIntMap -----------------------------------------------------------------------

int32_t TIntMapFind::Compare(const void* key, int32_t index) {
  // Compares instead of subtracting, because a difference such as -2147483648 - 1 overflows and
  // would spoil the order.
  int32_t k = *static_cast<const int32_t*>(key);
  int32_t other = records_.ItemAs<TIntMapRec>(index).Key;
  return k < other ? -1 : (k > other ? 1 : 0);
}

// Values are released through the record array's finalize hook, which covers deletion, clearing
// and destruction. The mode is read at the time of release, so a later SetFreeMode also applies to
// values already stored.
TIntMap::TIntMap(uint8_t freeMode) {
  SetFreeMode(freeMode);
  records_.OnFinalizeRecord = [this](void* record) {
    FreeByMode(static_cast<TIntMapRec*>(record)->Value, freeMode_);
  };
}

TIntMap::~TIntMap() {
  Clear();
}

void TIntMap::SetFreeMode(uint8_t freeMode) {
  CheckFreeMode(freeMode);
  freeMode_ = freeMode;
}

int32_t TIntMap::Search(int32_t key, uint8_t mode, bool& found) const {
  int32_t index = 0;
  finder_.Mode = mode;
  found = finder_.Find(&key, index);
  return index;
}

// The address lies inside the array's storage, so a later Add or Delete can invalidate it or leave
// another key's record there.
TIntMapRec* TIntMap::GetRec(int32_t i) const {
  return &records_.ItemAs<TIntMapRec>(i);
}

TIntMapRec* TIntMap::FindRec(int32_t key) const {
  bool found;
  int32_t index = Search(key, bfExact, found);
  return found ? GetRec(index) : nullptr;
}

void* TIntMap::GetValue(int32_t key) const {
  TIntMapRec* rec = FindRec(key);
  return rec ? rec->Value : nullptr;
}

// The record is built on the stack and copied into the array at its sorted position; an existing
// key raises.
void TIntMap::Add(int32_t key, void* value) {
  bool found;
  int32_t index = Search(key, bfLowerBound, found);
  if (found) RaiseErrorFmt("В словаре уже имеется запись с таким ключом '%d'"_cp, {key});
  TIntMapRec rec{key, value};
  records_.Insert(index, &rec);
}

// A missing key is ignored, which lets SetValue pass a null value for any key; TStrMap raises
// here.
void TIntMap::Delete(int32_t key) {
  bool found;
  int32_t index = Search(key, bfExact, found);
  if (found) records_.Delete(index);
}

// Null means removal, so this route stores no null values. Otherwise the new value goes in before
// the old one is freed, and an identical pointer is left alone.
void TIntMap::SetValue(int32_t key, void* value) {
  if (!value) {
    Delete(key);
    return;
  }
  TIntMapRec* rec = FindRec(key);
  if (!rec) {
    Add(key, value);
    return;
  }
  void* old = rec->Value;
  rec->Value = value;
  if (old != value) FreeByMode(old, freeMode_);
}

void TIntMap::Clear() {
  records_.Clear();
}

}  // namespace zn
