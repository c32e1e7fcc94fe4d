/*
 * Implements the helpers that work on a list through its cursor and the inner list that keeps its
 * elements in a data block. Reading goes from the cursor position through LoadAtom into one cached
 * atom each for key and value. Add checks uniqueness, lets Find choose the place, shifts the later
 * elements up and writes the new one. Copying, writing to a point and assigning all go through
 * CopyElementsFrom and so through Add. The caches are keyed by position alone, so code that
 * changes elements in place must also invalidate them.
 */
#include "objectmodel/engine/ListValues.h"

#include <utility>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

namespace {

bool ThreadReexecutes() {
  // Without a session context, or with one of another class, the cast gives nil and the thread
  // counts as not re-executing.
  const auto* context = dynamic_cast<const TSessionContextImpl*>(CurrentSessionContext());
  return context != nullptr && context->IsReexecMode();
}

std::string AtomText(const TAtomValue* atom) {
  return atom != nullptr ? atom->GetAsString() : std::string("[nil]");
}

// Runs f(key, value) on every element from the first (backwards: from the last), the
// position restored afterwards.
template <typename F>
void ForEachElement(TListVal& list, F f, bool backwards = false) {
  // An empty list is left alone here, because First raises an error on an inner list without
  // elements.
  if (list.Count() <= 0) return;
  list.PushPosition();
  try {
    if (backwards)
      list.SetPosition(list.Count() - 1);
    else
      list.First();
    const int32_t step = backwards ? -1 : 1;
    do {
      f(list.GetKeyAtom(), list.GetValueAtom());
    } while (list.Move(step) == step);
  } catch (...) {
    // The saved position is popped on the error path too, otherwise it would stay on the list's
    // stack and the next pop would restore the wrong place.
    list.PopPosition();
    throw;
  }
  list.PopPosition();
}

}  // namespace

// --- What every list shares ----------------------------------------------------------

void CheckListUnique(TListVal& list, const TAtomValue* key, const TAtomValue* value) {
  // A nil or null key passes unchecked, so even a key-unique list can hold several elements with
  // null keys. The lookup comes last because the other tests can make it unnecessary.
  if (!list.GetKeyUnique() || key == nullptr || key->IsNull() || !list.ContainsKey(key)) return;
  if (!ThreadReexecutes())
    throw TTR_List_Unique_Violation(TAtomValue::Clone(key), 1, TAtomValue::Clone(value));
  ValueEngineLog(Format("Нарушение уникальности списка... key=%s val=%s"_cp,
                        {AtomText(key), AtomText(value)}));
}

std::unique_ptr<TAtomValue> NewValueAtom(TListVal& list, bool copy) {
  std::unique_ptr<TAtomValue> atom = CreateTypeAtom(list.GetType(), list.GetComplex(), nullptr, 0);
  if (copy) {
    const TAtomValue* current = list.GetValueAtom();
    // SetData receives the raw bytes of the current atom, so the new atom has the list's type and
    // the current element's content.
    atom->SetData(TAtomValue::SafeData(current), TAtomValue::SafeDataSize(current));
  }
  return atom;
}

std::unique_ptr<TAtomValue> NewKeyAtom(TListVal& list, bool copy) {
  if (!list.HasKey()) return nullptr;
  std::unique_ptr<TAtomValue> atom =
      CreateTypeAtom(list.GetKeyType(), list.GetKeyComplex(), nullptr, 0);
  if (copy) {
    const TAtomValue* current = list.GetKeyAtom();
    atom->SetData(TAtomValue::SafeData(current), TAtomValue::SafeDataSize(current));
  }
  return atom;
}

std::unique_ptr<TAtomVal> CreateValueNode(TListVal& list, bool copy) {
  return CreateValueNodeOf(list, NewValueAtom(list, copy));
}

std::unique_ptr<TAtomVal> CreateKeyNode(TListVal& list, bool copy) {
  std::unique_ptr<TAtomValImpl> node =
      TAtomValImpl::Create(NewKeyAtom(list, copy), list.GetKeyType());
  node->SetComplex(static_cast<TValComplex>(list.GetKeyComplex()));
  node->SetMethod(list.GetMethod());
  return node;
}

std::unique_ptr<TAtomVal> CreateValueNodeOf(TListVal& list, std::unique_ptr<TAtomValue> atom) {
  std::unique_ptr<TAtomValImpl> node = TAtomValImpl::Create(std::move(atom), list.GetType());
  node->SetComplex(list.GetComplex());
  node->SetMethod(list.GetMethod());
  return node;
}

bool ListValNext(TListVal& list, bool stopAtLast) {
  const int32_t count = list.Count();
  // With three elements and the cursor at 2, the position becomes 3, the place past the end. Move
  // alone could not get there, since it clamps to the last element.
  if (!stopAtLast && count > 0 && list.GetPosition() == count - 1) {
    list.SetPosition(count);
    return true;
  }
  return list.Move(1) == 1;
}

bool ListValPrior(TListVal& list) {
  return list.Move(-1) == -1;
}

TCellPtr AtomToCell(const TAtomValue* atom) {
  return TCellPtr(
      CellCreate(CELL_NONE, TAtomValue::SafeData(atom), TAtomValue::SafeDataSize(atom)));
}

TCellPtr AtomToCellOrNil(const TAtomValue* atom) {
  return atom != nullptr ? AtomToCell(atom) : TCellPtr();
}

std::string ListText(TListVal& list) {
  std::string text = Format("Count=%d", {list.Count()});
  ForEachElement(list, [&text](const TAtomValue* key, const TAtomValue* value) {
    text += "\r\n" + Format("%s  /  %s", {AtomText(key), AtomText(value)});
  });
  return text;
}

void ListSetText(TListVal& list, std::string_view text) {
  std::size_t start = 0;
  // Elements already in the list stay. A line break at the end of the text adds no further
  // element, but an empty line in between does, with an empty string as its value.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    std::unique_ptr<TAtomValue> value = NewValueAtom(list, false);
    std::unique_ptr<TAtomValue> key = NewKeyAtom(list, false);
    // The value stands before the tab and the key behind it, the other way round from ListText:
    // "5<tab>red" gives value 5 and key red. Both parts are trimmed, whereas a line without a tab
    // is taken as it stands. Any further tab belongs to the key part.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      value->SetAsString(line);
    } else {
      value->SetAsString(Trim(line.substr(0, tab)));
      if (key != nullptr) key->SetAsString(Trim(line.substr(tab + 1)));
    }
    list.Add(key.get(), value.get());
  }
}

void ListClear(TListVal& list) {
  while (list.Count() > 0) {
    // The cursor is set anew in each round, because DeleteCurrent acts on the current element and
    // the deletion changes which one that is.
    list.First();
    list.DeleteCurrent();
  }
}

// --- TInnerListValImpl ---------------------------------------------------------------

TInnerListValImpl::~TInnerListValImpl() = default;

std::unique_ptr<TInnerListValImpl> TInnerListValImpl::CreateOver(std::unique_ptr<THDSPoint> point) {
  auto list = std::make_unique<TInnerListValImpl>();
  list->point_ = std::move(point);
  return list;
}

std::unique_ptr<TInnerListValImpl> TInnerListValImpl::CreateOverClone(const THDSPoint& point) {
  return CreateOver(point.Clone());
}

std::unique_ptr<TInnerListValImpl> TInnerListValImpl::CreateEmpty() {
  return CreateOver(HDSPPtrImpl::Create(true));
}

std::unique_ptr<TInnerListValImpl> TInnerListValImpl::CreateCopyOf(const THDSPoint& point) {
  std::unique_ptr<TInnerListValImpl> list = CreateEmpty();
  // The tree is copied into the new block, so later changes to the list do not reach the source
  // point.
  CopyTree(point, *list->point_);
  return list;
}

int32_t TInnerListValImpl::Count() const {
  return point_ != nullptr ? point_->ChildCount() : 0;
}

TAtomValue* TInnerListValImpl::LoadAtom(std::unique_ptr<TAtomValue>& atom, int32_t& cachedPosition,
                                        int32_t item, bool isKey) {
  if (point_ == nullptr) return nullptr;
  if (!atom) atom = isKey ? NewKeyAtom(*this, false) : NewValueAtom(*this, false);
  // The same atom object is refilled whenever the position has changed, so a pointer obtained
  // earlier shows the new element after the next load. Position 0 reads child 1, since children
  // count from 1.
  if (cachedPosition != position_) {
    int32_t size = 0;
    const void* data = point_->ReadRawAt(position_ + 1, item, size);
    atom->SetData(data, size);
    cachedPosition = position_;
  }
  return atom.get();
}

TAtomValue* TInnerListValImpl::GetValueAtom() {
  return LoadAtom(valueAtom_, valuePosition_, 2, false);
}

TAtomValue* TInnerListValImpl::GetKeyAtom() {
  if (IsSimple()) return nullptr;
  return LoadAtom(keyAtom_, keyPosition_, 1, true);
}

void TInnerListValImpl::SetPosition(int32_t n) {
  // Staying in place skips the range check and keeps the cached atoms.
  if (n == position_) return;
  if (n < 0 || n > Count()) RaiseError("невозможно установить заданную позицию"_cp);
  position_ = n;
  InvalidateCaches();
}

int32_t TInnerListValImpl::Move(int32_t delta) {
  const int32_t count = Count();
  if (count <= 0) return 0;
  const int32_t old = position_;
  // The sum is formed in 64 bits so that a large delta cannot overflow. With three elements and
  // the cursor at 1, a delta of 5 lands on 2 and returns 1; from the past-the-end place 3, a delta
  // of 1 lands on 2 and returns -1.
  const int64_t wanted = static_cast<int64_t>(position_) + delta;
  if (wanted < 0)
    SetPosition(0);
  else if (wanted > count - 1)
    SetPosition(count - 1);
  else
    SetPosition(static_cast<int32_t>(wanted));
  return position_ - old;
}

void TInnerListValImpl::First() {
  if (Count() == 0) RaiseError("Count = 0");
  SetPosition(0);
}

void TInnerListValImpl::Last() {
  const int32_t count = Count();
  if (count == 0) RaiseError("Count = 0");
  SetPosition(count - 1);
}

void TInnerListValImpl::PopPosition() {
  if (positions_.empty()) RaiseError("PopPosition: стек позиций пуст"_cp);
  // The entry leaves the stack before the position is set, so the stack stays balanced even if
  // SetPosition raises because the list has become shorter.
  const int32_t position = positions_.back();
  positions_.pop_back();
  // The position saved may be the one of no element (-1) that a new list starts with.
  if (position < 0) {
    position_ = position;
    InvalidateCaches();
    return;
  }
  SetPosition(position);
}

bool TInnerListValImpl::Matches(uint8_t operation, const TAtomValue* key, const TAtomValue* value) {
  // Given both atoms, the operation applies to the key alone and the value must be equal. Given
  // one atom, the operation applies to that one; given none, nothing matches.
  if (key != nullptr && value != nullptr)
    return TAtomValue::CompareOp(GetKeyAtom(), operation, key) &&
           TAtomValue::CompareOp(GetValueAtom(), coEqual, value);
  if (key != nullptr) return TAtomValue::CompareOp(GetKeyAtom(), operation, key);
  if (value != nullptr) return TAtomValue::CompareOp(GetValueAtom(), operation, value);
  return false;
}

int32_t TInnerListValImpl::Scan(int32_t start, uint8_t operation, const TAtomValue* key,
                                const TAtomValue* value) {
  const int32_t count = Count();
  for (int32_t i = start; i < count; ++i) {
    // Scanning moves the cursor itself, so after a scan without a match it stands on the last
    // element looked at.
    SetPosition(i);
    if (Matches(operation, key, value)) return i;
  }
  return -1;
}

// Mode 0 goes to the first equal element, mode 1 to the last equal one, mode 2 to the last smaller
// one and mode 3 to the place behind the last smaller or equal one. Modes 2 and 3 return false
// even when they have found a place; their result is the position.
bool TInnerListValImpl::Find(uint8_t mode, const TAtomValue* key, const TAtomValue* value) {
  if (mode > 3) CaseOutOfRange("Mode");
  if (mode == 0) return Scan(0, coEqual, key, value) >= 0;
  const uint8_t operation = mode == 1 ? coEqual : (mode == 2 ? coLess : coLessEqual);
  int32_t last = -1;
  // The scan continues after each match to reach the last one. The final scan runs past it to the
  // end of the list, which is why the position is set again below.
  for (int32_t found = Scan(0, operation, key, value); found >= 0;
       found = Scan(found + 1, operation, key, value))
    last = found;
  switch (mode) {
    case 1:
      if (last >= 0) SetPosition(last);
      return last >= 0;
    case 2:
      SetPosition(last >= 0 ? last : 0);
      return false;
    default:
      SetPosition(last >= 0 ? last + 1 : 0);
      return false;
  }
}

void TInnerListValImpl::Add(const TAtomValue* key, const TAtomValue* value) {
  CheckListUnique(*this, key, value);
  InvalidateCaches();
  if (point_ == nullptr) point_ = HDSPPtrImpl::Create(true);
  // With keys 1, 3, 3, 5 and a new key 3, the last smaller or equal key is at 2 and the cursor
  // goes to 3. Child 4 then moves to child 5 and the new element becomes child 4. A nil key
  // matches nothing, so the position is 0.
  Find(3, key, nullptr);
  const int32_t count = Count();
  int32_t position = count == 0 ? 0 : (position_ < 0 ? 0 : position_);
  // The elements from the insertion point move up one place, the last first.
  for (int32_t j = count - 1; j >= position; --j) {
    std::unique_ptr<THDSPoint> from = point_->CloneAt(j + 1, 0);
    std::unique_ptr<THDSPoint> to = point_->CloneAt(j + 2, 0);
    CopyTree(*from, *to);
  }
  // The place gets a fresh element: nothing of the one that was there stays.
  point_->WriteRawAt(position + 1, nullptr, 0);
  if (key != nullptr)
    point_->WriteRawAt(position + 1, 1, TAtomValue::SafeData(key), TAtomValue::SafeDataSize(key));
  point_->WriteRawAt(position + 1, 2, TAtomValue::SafeData(value), TAtomValue::SafeDataSize(value));
  position_ = position;
  InvalidateCaches();
}

void TInnerListValImpl::DeleteCurrent() {
  // The position number stays the same after the deletion, so the caches would not notice by
  // themselves that the element is gone.
  InvalidateCaches();
  if (!HasCurrent()) RaiseError("невозможно установить заданную позицию"_cp);
  point_->DeleteChildAt(position_ + 1);
}

// A copy keeps the source's order. Add puts an element with a key behind the keys already
// there that are smaller or equal, so those go in from the first; it puts an element
// without a key in front of all, so the elements of a list without keys go in from the
// last. (Taken from the first, every copy of such a list, and so every modification and
// every write of it, would turn it round.)
void TInnerListValImpl::CopyElementsFrom(const TListVal& source) {
  auto& from = const_cast<TListVal&>(source);
  // Adding a list to itself would make it grow while it is being walked.
  if (&from == this) return;
  ForEachElement(
      from, [this](const TAtomValue* key, const TAtomValue* value) { Add(key, value); },
      !from.HasKey());
}

void TInnerListValImpl::ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) {
  InvalidateCaches();
  position_ = -1;
  if (take != nullptr && take->get() == &point)
    point_ = std::move(*take);
  else
    point_ = point.Clone();
}

void TInnerListValImpl::WriteToPoint(THDSPoint& point) {
  TInnerListValImpl target;
  // The header has to come first: Add builds its atoms and decides about keys by the target's
  // types. Nothing here clears the point, so the elements are added to what it already holds.
  target.AssignHeader(*this);
  target.point_ = point.Clone();
  target.CopyElementsFrom(*this);
}

std::string TInnerListValImpl::GetText() const {
  return ListText(const_cast<TInnerListValImpl&>(*this));
}

void TInnerListValImpl::Detach() {
  TInnerListVal::Detach();
  // Without a point Count is 0 and both atoms are nil; a later Add makes a new block.
  point_.reset();
  positions_.clear();
}

void TInnerListValImpl::Assign(const TCustomVal& source, bool) {
  // Any list kind is accepted as the source, since the elements are read through the common cursor
  // interface.
  const auto& list = CheckedCast<TListVal>(source);
  AssignHeader(source);
  if (point_ == nullptr) point_ = HDSPPtrImpl::Create(true);
  CopyElementsFrom(list);
}

std::unique_ptr<TCustomVal> TInnerListValImpl::NewInstance() const {
  return std::make_unique<TInnerListValImpl>();
}

}  // namespace zn
