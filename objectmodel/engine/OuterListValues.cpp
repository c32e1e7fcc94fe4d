/*
 * Implements a list whose elements live in the session's list storage under a list id, with an
 * open TDataList as the cursor. Id 0 means that there is no stored list: reading then finds
 * nothing, and the first Add creates one. The data list is opened at first use and dropped
 * whenever the id changes. Lists tagged kSortedListTag are searched here by bisection over key and
 * value, others by the data list's own Find, which calls back into this class to compare cells.
 * Each search leaves the cursor where the following insert is to happen.
 */
#include "objectmodel/engine/OuterListValues.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"

namespace zn {

namespace {

// cmpLess, cmpEqual, cmpGreater as -1, 0, 1.
int32_t Signed(uint8_t comparison) {
  // The comparison codes 0, 1 and 2 become -1, 0 and 1, the form that CompareAtomCells returns.
  return static_cast<int32_t>(comparison) - 1;
}

TSessionContext& Context() {
  return CurrentContextOrRaise();
}

TState2& ContextState() {
  TState2* state = Context().GetState();
  if (state == nullptr) RaiseError("нет состояния сессии"_cp);
  return *state;
}

}  // namespace

TOuterListValImpl::~TOuterListValImpl() = default;

std::unique_ptr<TOuterListValImpl> TOuterListValImpl::CreateOfId(uint32_t idl) {
  auto list = std::make_unique<TOuterListValImpl>();
  list->listId_ = idl;
  return list;
}

void TOuterListValImpl::SetListId(uint32_t idl) {
  if (idl == listId_) return;
  // The open data list belongs to the old id and must go with it; the new list is opened when it
  // is first needed. An equal id keeps the open list and its position.
  dataList_.reset();
  listId_ = idl;
  InvalidateCaches();
}

void TOuterListValImpl::EnsureOpen() const {
  // The method is const because reading calls it too; opening just fills the data list kept for
  // the current id.
  if (dataList_ || listId_ == 0) return;
  std::unique_ptr<TDataList> list =
      TDataList::CreateOpen(ContextState(), Context().DataListMan(), listId_);
  list->Name = GetCaption();
  SetDataList(std::move(list));
}

TDataList& TOuterListValImpl::Open() const {
  EnsureOpen();
  if (!dataList_) RaiseError("список не открыт"_cp);
  return *dataList_;
}

void TOuterListValImpl::EnsureCreated() {
  if (listId_ != 0) return;
  std::unique_ptr<TDataList> list = TDataList::CreateNew(ContextState(), Context().DataListMan());
  list->Name = GetCaption();
  // A list created here is tagged as sorted, so it takes the bisection path in Find and Add from
  // the start.
  list->SetTag(kSortedListTag);
  listId_ = list->ListId();
  SetDataList(std::move(list));
}

void TOuterListValImpl::SetDataList(std::unique_ptr<TDataList> list) const {
  dataList_ = std::move(list);
  if (dataList_) {
    // The callbacks hold a pointer to this object, so the data list must not be used after it or
    // handed to another list value.
    dataList_->KeyCompare = [this](PCell a, PCell b) { return CompareCells(a, b); };
    dataList_->DataEqual = [this](PCell a, PCell b) { return SameValueCells(a, b); };
  }
  // The comparison atoms are dropped with the old data list and built again from the value and key
  // types at the next comparison.
  cmpValue1_.reset();
  cmpValue2_.reset();
  cmpKey1_.reset();
  cmpKey2_.reset();
}

void TOuterListValImpl::DropStorage() {
  if (listId_ == 0) return;
  // The stored list is dropped through its open data list, so this must happen before the data
  // list and the id are given up.
  Open().Drop();
  dataList_.reset();
  listId_ = 0;
  InvalidateCaches();
}

bool TOuterListValImpl::IsSorted() const {
  return listId_ != 0 && Open().GetTag() == kSortedListTag;
}

void TOuterListValImpl::SetCaption(std::string_view caption) {
  TOuterListVal::SetCaption(caption);
  if (dataList_) dataList_->Name = caption;
}

// --- Cursor --------------------------------------------------------------------------

int32_t TOuterListValImpl::Count() const {
  return listId_ == 0 ? 0 : Open().Count();
}

bool TOuterListValImpl::IsSimple() const {
  // A sorted list never counts as simple, even without a key type: its value stays in the data
  // cell and its key cell is empty.
  if (IsSorted()) return false;
  return !HasKey();
}

int32_t TOuterListValImpl::GetPosition() const {
  return listId_ == 0 ? 0 : Open().Position();
}

void TOuterListValImpl::SetPosition(int32_t n) {
  if (listId_ == 0) return;
  Open().SetPosition(n);
}

int32_t TOuterListValImpl::Move(int32_t delta) {
  if (listId_ == 0) return 0;
  const int32_t moved = Open().MoveClamped(delta);
  if (moved != 0) InvalidateCaches();
  return moved;
}

void TOuterListValImpl::PushPosition() {
  if (listId_ != 0) Open().PushPath();
}

void TOuterListValImpl::PopPosition() {
  if (listId_ != 0) Open().PopPath();
}

void TOuterListValImpl::LoadCell(TAtomValue& atom, PCell cell) {
  atom.SetData(cell != nullptr ? CellGetData(cell) : nullptr,
               cell != nullptr ? CellGetDataSize(cell) : 0);
}

TAtomValue* TOuterListValImpl::GetValueAtom() {
  if (listId_ == 0) return nullptr;
  TDataList& list = Open();
  if (!valueAtom_) valueAtom_ = NewValueAtom(*this, false);
  // The atom is reloaded just when the cursor stands elsewhere than at the last load. Changes that
  // leave the position number alone therefore need InvalidateCaches.
  if (valuePosition_ != list.Position()) {
    // A simple list of another tag keeps the value in its key cell.
    LoadCell(*valueAtom_, IsSimple() ? list.GetKey() : list.GetData());
    valuePosition_ = list.Position();
  }
  return valueAtom_.get();
}

TAtomValue* TOuterListValImpl::GetKeyAtom() {
  if (listId_ == 0) return nullptr;
  if (IsSimple() || !HasKey()) {
    keyAtom_.reset();
    return nullptr;
  }
  TDataList& list = Open();
  if (!keyAtom_) keyAtom_ = NewKeyAtom(*this, false);
  if (keyPosition_ != list.Position()) {
    LoadCell(*keyAtom_, list.GetKey());
    keyPosition_ = list.Position();
  }
  return keyAtom_.get();
}

// --- Comparisons ---------------------------------------------------------------------

int32_t TOuterListValImpl::CompareAtomCells(PCell a, PCell b, bool values) const {
  // A nil cell sorts before any other, and two nil cells are equal.
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  std::unique_ptr<TAtomValue>& first = values ? cmpValue1_ : cmpKey1_;
  std::unique_ptr<TAtomValue>& second = values ? cmpValue2_ : cmpKey2_;
  // Without a key type all keys count as equal, so a sorted list without keys is ordered by its
  // values alone.
  if (!values && !HasKey()) return 0;
  // Each pair of comparison atoms is created together, so testing the first is enough. They are
  // separate from the cached atoms of the current element, which a comparison thus leaves
  // untouched.
  if (!first) {
    first = values ? CreateTypeAtom(GetType(), GetComplex(), nullptr, 0)
                   : CreateTypeAtom(GetKeyType(), GetKeyComplex(), nullptr, 0);
    second = TAtomValue::Clone(first.get());
  }
  LoadCell(*first, a);
  LoadCell(*second, b);
  return Signed(TAtomValue::Compare(first.get(), second.get()));
}

int32_t TOuterListValImpl::CompareCells(PCell a, PCell b) const {
  // In a simple list the cells compared as keys hold values, so they are compared with the value
  // type.
  return CompareAtomCells(a, b, IsSimple());
}

bool TOuterListValImpl::SameValueCells(PCell a, PCell b) const {
  if (a == nullptr || b == nullptr) return a == b;
  if (!cmpValue1_) {
    cmpValue1_ = CreateTypeAtom(GetType(), GetComplex(), nullptr, 0);
    cmpValue2_ = TAtomValue::Clone(cmpValue1_.get());
  }
  LoadCell(*cmpValue1_, a);
  LoadCell(*cmpValue2_, b);
  return cmpValue1_->IsEqual(cmpValue2_.get());
}

int32_t TOuterListValImpl::KeyDataCompare(const TAtomValue* key, const TAtomValue* value) {
  TDataList& list = Open();
  TCellPtr keyCell = AtomToCell(key);
  // The result is the sought element's order against the current one: -1 means it belongs before,
  // 1 behind. The value decides only between equal keys, and a nil value leaves it at the key.
  int32_t order = CompareAtomCells(keyCell.get(), list.GetKey(), false);
  if (order == 0 && value != nullptr) {
    TCellPtr valueCell = AtomToCell(value);
    order = CompareAtomCells(valueCell.get(), list.GetData(), true);
  }
  return order;
}

bool TOuterListValImpl::StepForward() {
  TDataList& list = Open();
  // The place past the last element can be reached, as an insert at the end needs it.
  if (list.Position() >= list.Count()) return false;
  list.SetPosition(list.Position() + 1);
  InvalidateCaches();
  return true;
}

bool TOuterListValImpl::StepBack() {
  TDataList& list = Open();
  if (list.Position() <= 0) return false;
  list.SetPosition(list.Position() - 1);
  InvalidateCaches();
  return true;
}

bool TOuterListValImpl::FindSorted(uint8_t mode, const TAtomValue* key, const TAtomValue* value) {
  TDataList& list = Open();
  InvalidateCaches();
  int32_t low = 0;
  int32_t high = list.Count() - 1;
  int32_t lastCmp = 0;
  bool found = false;
  while (low <= high) {
    // After an unsuccessful search the cursor stands on the last element probed, and lastCmp tells
    // on which side of it the sought one belongs. With keys 10, 20, 30 and 25 sought, the probes
    // are 1 and 2, ending on 30 with -1. In an empty list lastCmp stays 0.
    const int32_t middle = (low + high) / 2;
    list.SetPosition(middle);
    lastCmp = KeyDataCompare(key, value);
    if (lastCmp == -1) {
      high = middle - 1;
    } else if (lastCmp == 1) {
      low = middle + 1;
    } else if (lastCmp == 0) {
      found = true;
      break;
    } else {
      CaseOutOfRange("KeyDataCompare");
    }
  }
  InvalidateCaches();
  // Whether the key cell at the position equals the key.
  auto keyEqualAt = [&](int32_t position) {
    list.SetPosition(position);
    TCellPtr keyCell = AtomToCell(key);
    return CompareAtomCells(keyCell.get(), list.GetKey(), false) == 0;
  };
  switch (mode) {
    case 0:
    case 1:
      if (found) {
        // Bisection may hit any element of a run of equal keys. With 10, 20, 20, 20 it hits
        // position 1 for key 20; mode 0 stays there and mode 1 goes on to 3. Given a value as
        // well, the element hit is taken as it is.
        if (value == nullptr) {
          int32_t position = list.Position();
          if (mode == 0)
            while (position > 0 && keyEqualAt(position - 1)) --position;
          else
            while (position < list.Count() - 1 && keyEqualAt(position + 1)) ++position;
          // The probe that ended the loop has moved the cursor one place too far, so it is set
          // back to the last equal key.
          list.SetPosition(position);
          InvalidateCaches();
        }
        return true;
      }
      // Without a match, mode 1 steps back to the last smaller element and mode 0 forward to the
      // first greater one: for 25 among 10, 20, 30 these are 20 and 30.
      if (mode == 1 && lastCmp == -1) StepBack();
      if (mode == 0 && lastCmp == 1) StepForward();
      return false;
    case 2:
      if (lastCmp == -1 || lastCmp == 0) return StepBack();
      if (lastCmp == 1) return true;
      CaseOutOfRange("LastCmp");
    case 3:
      // This is the insertion place: 25 among 10, 20, 30 stops on 30 at position 2 and stays,
      // while 35 stops there too but steps to 3, past the end.
      if (lastCmp == -1) return true;
      if (lastCmp == 0 || lastCmp == 1) return StepForward();
      CaseOutOfRange("LastCmp");
    default:
      AlgorithmicError("KeyDataMode_Find");
  }
}

bool TOuterListValImpl::Find(uint8_t mode, const TAtomValue* key, const TAtomValue* value) {
  if (listId_ == 0) return false;
  if (IsSorted()) return FindSorted(mode, key, value);
  InvalidateCaches();
  // In a simple list the value is sought in the key cell, where such a list stores it, and there
  // is no data cell to compare.
  TCellPtr keyCell = IsSimple() ? AtomToCellOrNil(value) : AtomToCellOrNil(key);
  TCellPtr dataCell = IsSimple() ? TCellPtr() : AtomToCellOrNil(value);
  const bool found = Open().Find(mode, keyCell.get(), dataCell.get());
  InvalidateCaches();
  return found;
}

// --- Changes -------------------------------------------------------------------------

void TOuterListValImpl::Add(const TAtomValue* key, const TAtomValue* value) {
  CheckListUnique(*this, key, value);
  InvalidateCaches();
  EnsureCreated();
  TDataList& list = Open();
  if (IsSorted()) {
    // Searching with the value too keeps elements with equal keys in the order of their values.
    FindSorted(3, key, value);
    list.Insert(AtomToCell(key), AtomToCell(value));
  } else if (IsSimple()) {
    TCellPtr cell = AtomToCell(value);
    // The search borrows the cell, so it has to run before the cell is moved into Insert.
    list.Find(3, cell.get(), nullptr);
    list.Insert(std::move(cell), TCellPtr());
  } else {
    TCellPtr keyCell = AtomToCell(key);
    TCellPtr dataCell = AtomToCell(value);
    list.Find(3, keyCell.get(), nullptr);
    list.Insert(std::move(keyCell), std::move(dataCell));
  }
  InvalidateCaches();
}

void TOuterListValImpl::DeleteCurrent() {
  InvalidateCaches();
  EnsureCreated();
  Open().Delete();
}

void TOuterListValImpl::FindAndDelete(const TAtomValue* key, const TAtomValue* data,
                                      bool mustExist) {
  Remove(key, data, mustExist);
}

void TOuterListValImpl::FreeStorage() {
  if (Count() != 0) RaiseError("count <> 0");
  if (listId_ == 0) return;
  // Only a list with a tag below kSortedListTag is dropped. One made by EnsureCreated carries that
  // tag, so it keeps its storage and id here even when empty.
  if (Open().GetTag() < kSortedListTag) {
    Open().Drop();
    dataList_.reset();
    listId_ = 0;
    InvalidateCaches();
  }
}

void TOuterListValImpl::LockList() {
  if (listId_ != 0) Open().Lock();
}

void TOuterListValImpl::UnlockList() {
  if (listId_ != 0) Open().Unlock();
}

uint32_t TOuterListValImpl::GetChangeStamp() const {
  TSessionContext* context = CurrentSessionContext();
  // A missing context gives 0 here instead of an error, the same as a list without storage.
  if (listId_ == 0 || context == nullptr) return 0;
  return static_cast<uint32_t>(context->DataListMan().ChangeCount(listId_));
}

// --- Slots ---------------------------------------------------------------------------

void TOuterListValImpl::ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>*) {
  int32_t size = 0;
  const auto* data = static_cast<const uint8_t*>(point.ReadRaw(size));
  // The slot holds the list id in its first four bytes; a missing or shorter value means no list.
  SetListId(data != nullptr && size >= 4 ? static_cast<uint32_t>(GetI32(data)) : 0);
}

void TOuterListValImpl::WriteToPoint(THDSPoint& point) {
  // The elements themselves are written, in the form of an inner list, and not the id that
  // ReadFromPoint expects.
  std::unique_ptr<TInnerListValImpl> target = TInnerListValImpl::CreateOverClone(point);
  target->AssignHeader(*this);
  target->CopyElementsFrom(*this);
}

std::string TOuterListValImpl::GetText() const {
  return ListText(const_cast<TOuterListValImpl&>(*this));
}

void TOuterListValImpl::SetText(std::string_view text) {
  ListSetText(*this, text);
}

void TOuterListValImpl::Clear() {
  ListClear(*this);
}

void TOuterListValImpl::Assign(const TCustomVal& source, bool) {
  const auto& other = CheckedCast<TOuterListValImpl>(source);
  AssignHeader(source);
  // Only the id is taken, not the elements: both nodes then refer to the same stored list, each
  // opening its own data list on it.
  SetListId(other.listId_);
}

void TOuterListValImpl::Refresh() {
  InvalidateCaches();
  // The id is kept, so the next access opens the list afresh from storage.
  dataList_.reset();
}

void TOuterListValImpl::Detach() {
  TOuterListVal::Detach();
  // This lets go of the stored list without deleting it, unlike DropStorage.
  SetListId(0);
}

std::unique_ptr<TCustomVal> TOuterListValImpl::NewInstance() const {
  return std::make_unique<TOuterListValImpl>();
}

}  // namespace zn
