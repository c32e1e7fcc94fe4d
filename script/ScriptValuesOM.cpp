/*
 * Presents object-model nodes as script values, one class over a single atom node and one over a
 * list node, each through a holder it owns. List elements and clones are handed out as copies of
 * atoms, while GetAtom lends the node's own. The list wrapper moves the node's own position and
 * then reads there, so reading an element by index or key also shifts the place of an iterator
 * walking the same list. Adding, inserting and deleting are refused.
 */
#include "script/ScriptValuesOM.h"

#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

namespace {

// A new TValueAtom over a copy of the atom (none for nil).
TValue* AtomCopy(const TAtomValue* atom) {
  return new TValueAtom(TAtomValue::Clone(atom));
}

}  // namespace

// --- TValueAtomOM ----------------------------------------------------------------------

TValueAtomOM::TValueAtomOM(std::unique_ptr<TSharedObj> holder) : holder_(std::move(holder)) {}

TValueAtomOM::~TValueAtomOM() = default;

TAtomValue* TValueAtomOM::GetAtom() const {
  const auto* node = holder_ ? dynamic_cast<const TAtomVal*>(holder_->GetObj()) : nullptr;
  return node != nullptr ? node->GetAtom() : nullptr;
}

TValue* TValueAtomOM::Clone() const {
  return AtomCopy(GetAtom());
}

// --- TValueListOM ----------------------------------------------------------------------

TValueListOM::TValueListOM(std::unique_ptr<TSharedObj> holder, const TAtomClass* elementClass)
    : holder_(std::move(holder)), list_(nullptr), elementClass_(elementClass) {
  // list_ only borrows from holder_. A null holder or an object of another class ends construction
  // here, and unwinding frees the holder already taken.
  list_ = holder_ ? dynamic_cast<TListVal*>(holder_->GetObj()) : nullptr;
  if (list_ == nullptr) throw EInvalidCast();
}

TValueListOM::~TValueListOM() = default;

TValue* TValueListOM::Clone() const {
  auto* copy = new TValueListSimple();
  // Frees the half-filled copy if cloning or adding an element throws; Detach then passes it to
  // the caller.
  TValueRef guard(copy);
  TValueListIteratorOM iterator(*list_);
  while (iterator.Next()) copy->Add(CloneOf(iterator.Current()));
  return guard.Detach();
}

void TValueListOM::GetPhys(TContext&, TValuePhys& phys) {
  phys.Kind = vpkList;
  phys.TypeName = elementClass_ != nullptr ? std::string(elementClass_->Name) : std::string();
}

int32_t TValueListOM::GetCount() const {
  return list_->Count();
}

// With 3 elements, places 0 to 2 are accepted, while -1 and 3 raise.
void TValueListOM::Locate(int32_t index) const {
  // The node itself accepts the place past the last element, which holds no element.
  if (index < 0 || index >= list_->Count())
    RaiseError("невозможно установить заданную позицию"_cp);
  list_->SetPosition(index);
}

TValue* TValueListOM::GetItem(int32_t index) const {
  Locate(index);
  return AtomCopy(list_->GetValueAtom());
}

TValue* TValueListOM::GetKey(int32_t index) const {
  Locate(index);
  return AtomCopy(list_->GetKeyAtom());
}

// A hit leaves the list positioned on the element, which GetItemByKey and IndexOfKey read straight
// afterwards. A key without an atom counts as not found.
bool TValueListOM::LocateKey(const TValue* key) const {
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(key);
  if (atomValue == nullptr || atomValue->GetAtom() == nullptr) return false;
  return list_->Find(0, atomValue->GetAtom(), nullptr);
}

TValue* TValueListOM::GetItemByKey(const TValue* key) const {
  if (!LocateKey(key)) return nullptr;
  return AtomCopy(list_->GetValueAtom());
}

int32_t TValueListOM::IndexOfKey(const TValue* key) const {
  if (!LocateKey(key)) return -1;
  return list_->GetPosition();
}

std::unique_ptr<TValueListIteratorCustom> TValueListOM::CreateIterator() {
  return std::make_unique<TValueListIteratorOM>(*list_);
}

void TValueListOM::Add(TValue* value) {
  // Ownership came with the call, so the value is released before the throw.
  Release(value);
  throw Exception("Запрещено добавление в списки OM"_cp);
}

void TValueListOM::Insert(int32_t, TValue* value) {
  Release(value);
  throw Exception("Запрещено добавление в списки OM"_cp);
}

void TValueListOM::Delete(int32_t) {
  throw Exception("Запрещено удаление из списков OM напрямую"_cp);
}

// --- TValueListIteratorOM --------------------------------------------------------------

TValueListIteratorOM::~TValueListIteratorOM() {
  TValue::Release(current_);
}

TValue* TValueListIteratorOM::Current() {
  if (current_ == nullptr) current_ = AtomCopy(list_.GetValueAtom());
  return current_;
}

// Releases the value Current lent, so a caller that keeps it must clone it first. On an empty list
// started_ stays false, and a later call checks the count again.
bool TValueListIteratorOM::Next() {
  TValue::Release(current_);
  current_ = nullptr;
  if (!started_) {
    if (list_.Count() == 0) return false;
    list_.SetPosition(0);
    started_ = true;
    return true;
  }
  // One on, stopping at the last element.
  return list_.Move(1) == 1;
}

}  // namespace zn
