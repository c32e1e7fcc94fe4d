/*
 * Names declaration entities by number and turns those numbers into live objects on request.
 * Resolution runs in a chain: the type number and its path give a type, the type gives an
 * attribute, and the attribute gives a socket; a null at one stage is handed on to the next. Each
 * address class extends the assignment and comparison of its parent with its own number. The lists
 * own their addresses, count from 1, and search either by stored numbers or by resolving against a
 * declaration.
 */
#include "objectmodel/declarations/omDeclEntityAddr.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

// Builds a T from an address of another class in the type address family. The virtual Assign
// copies the numbers both classes have and leaves the rest at 0: an attribute address with IDT 5
// and IDA 3 copied as an element address gives 5, 3 and Element 0.
template <typename T>
std::unique_ptr<T> CopyAs(const TTypeAddr* addr) {
  if (addr == nullptr) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(*addr);
  return copy;
}

}  // namespace

// --- Meta paths --------------------------------------------------------------------

void TMetaPathElem::Assign(const TMetaPathElem& source) {
  IDA = source.IDA;
  IDT = source.IDT;
}

std::unique_ptr<TMetaPathElem> TMetaPathElem::Clone() const {
  return std::make_unique<TMetaPathElem>(IDA, IDT);
}

void TMetaPath::Assign(const TMetaPath& source) {
  // Without this test, assigning a path to itself would clear the steps before they could be
  // copied.
  if (&source == this) return;
  steps_.Clear();
  for (int32_t i = 1; i <= source.Count(); ++i) Add(source.GetItem(i)->Clone());
}

std::unique_ptr<TMetaPath> TMetaPath::Clone(const TMetaPath* path) {
  if (path == nullptr) return nullptr;
  auto clone = std::make_unique<TMetaPath>();
  clone->Assign(*path);
  return clone;
}

int32_t TMetaPath::Add(std::unique_ptr<TMetaPathElem> elem) {
  return AddOwned(steps_, std::move(elem));
}

int32_t TMetaPath::AddStep(int32_t ida, int32_t idt) {
  return Add(std::make_unique<TMetaPathElem>(ida, idt));
}

bool TMetaPath::Same(const TMetaPath* a, const TMetaPath* b) {
  // Null paths count as 0 steps. Once the counts agree, the loop runs only if both paths have
  // steps, so neither pointer is null inside it.
  const int32_t count = Count(a);
  if (count != Count(b)) return false;
  for (int32_t i = 1; i <= count; ++i)
    if (!(*a->GetItem(i) == *b->GetItem(i))) return false;
  return true;
}

// --- TDeclEntityAddr ---------------------------------------------------------------

std::string TDeclEntityAddr::GetText(const TDeclaration&) const {
  return std::string();
}

// Role addresses use this version, so they are compared by number without reading the declaration.
bool TDeclEntityAddr::SameEntity(const TDeclaration&, const TDeclEntityAddr& other) const {
  return IsEqual(other);
}

// The new object gets the dynamic class of this one, and the virtual Assign then copies the fields
// of that class too.
std::unique_ptr<TDeclEntityAddr> TDeclEntityAddr::Clone() const {
  std::unique_ptr<TDeclEntityAddr> clone = NewOfOwnClass(*this);
  clone->Assign(*this);
  return clone;
}

// --- TTypeAddr ---------------------------------------------------------------------

std::string TTypeAddr::GetText(const TDeclaration& declaration) const {
  if (IDT == 0) return "[тип не задан]"_cp;
  return NameOf(GetType(declaration));
}

void TTypeAddr::Assign(const TDeclEntityAddr& source) {
  const auto& addr = CheckedCast<TTypeAddr>(source);
  if (&addr == this) return;
  IDT = addr.IDT;
  Path = TMetaPath::Clone(addr.Path.get());
}

bool TTypeAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TTypeAddr>(other);
  return IDT == addr.IDT && TMetaPath::Same(Path.get(), addr.Path.get());
}

TDeclEntity* TTypeAddr::GetEntity(const TDeclaration& declaration) const {
  return GetType(declaration);
}

// Compares the resolved pointers, so different numbers or paths that lead to one type are the same
// here, though IsEqual tells them apart. Two addresses that both resolve to null also compare as
// the same.
bool TTypeAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TTypeAddr>(other);
  return GetType(declaration) == addr.GetType(declaration);
}

// Walks from the starting type along the path. With IDT 4 and the steps (IDA 2, IDT 0) and (IDA 0,
// IDT 9), the type goes from 4 to the value type of attribute 2, and then to type 9.
TType* TTypeAddr::GetType(const TDeclaration& declaration) const {
  TType* type = declaration.TypeOrNil(IDT);
  for (int32_t i = 1; i <= TMetaPath::Count(Path.get()); ++i) {
    const TMetaPathElem& step = *Path->GetItem(i);
    // A step with its own IDT does not depend on the type reached so far, so it can continue the
    // walk even after a null.
    if (step.IDT != 0) {
      type = declaration.GetType(step.IDT);
      continue;
    }
    // Only a step that follows an attribute needs a current type, so the walk ends here when there
    // is none.
    if (type == nullptr) return nullptr;
    const TAttr* attr = type->Attrs()->AttrOrNil(step.IDA);
    type = attr != nullptr ? attr->AType : nullptr;
  }
  return type;
}

int32_t TTypeAddr::ResolveIDT(const TDeclaration& declaration) const {
  return IDTOf(GetType(declaration));
}

std::unique_ptr<TTypeAddr> TTypeAddr::CopyAsTypeAddr() const {
  return CopyAs<TTypeAddr>(this);
}

// --- TAttrAddr ---------------------------------------------------------------------

TAttrAddr::TAttrAddr(const TTypeAddr& typeAddr, int32_t ida) : TTypeAddr(typeAddr.IDT), IDA(ida) {
  // The base constructor receives only the IDT; the path is cloned so that each address owns its
  // own.
  Path = TMetaPath::Clone(typeAddr.Path.get());
}

std::string TAttrAddr::GetText(const TDeclaration& declaration) const {
  std::string text = TTypeAddr::GetText(declaration);
  if (IDT == 0) return text;
  if (IDA == 0) return text + ".[атрибут не занан]"_cp;
  return text + "." + NameOf(GetAttr(declaration));
}

// The base part raises EInvalidCast for a source that is not a type address. The pointer cast
// below merely gives null for a plain type address, and IDA is then kept.
void TAttrAddr::Assign(const TDeclEntityAddr& source) {
  TTypeAddr::Assign(source);
  if (const auto* addr = dynamic_cast<const TAttrAddr*>(&source)) IDA = addr->IDA;
}

// The kind of the left operand decides what is compared. This raises for a plain type address,
// while a type address asked about an attribute address compares only IDT and path.
bool TAttrAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TAttrAddr>(other);
  return TTypeAddr::IsEqual(other) && IDA == addr.IDA;
}

TDeclEntity* TAttrAddr::GetEntity(const TDeclaration& declaration) const {
  return GetAttr(declaration);
}

bool TAttrAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TAttrAddr>(other);
  return TTypeAddr::SameEntity(declaration, other) && IDA == addr.IDA;
}

TAttr* TAttrAddr::GetAttr(const TDeclaration& declaration) const {
  return AttrOfType(GetType(declaration), IDA);
}

// --- TElemAddr ---------------------------------------------------------------------

TElemAddr::TElemAddr(const TAttrAddr& attrAddr, int32_t element)
    : TAttrAddr(attrAddr, attrAddr.IDA), Element(element) {}

void TElemAddr::Assign(const TDeclEntityAddr& source) {
  TAttrAddr::Assign(source);
  if (const auto* addr = dynamic_cast<const TElemAddr*>(&source)) Element = addr->Element;
}

bool TElemAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TElemAddr>(other);
  return TAttrAddr::IsEqual(other) && Element == addr.Element;
}

bool TElemAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TElemAddr>(other);
  return TAttrAddr::SameEntity(declaration, other) && Element == addr.Element;
}

bool TElemAddr::isWholeArray(const TDeclaration& declaration) const {
  // A single element is answered by its number alone, without resolving the attribute.
  if (Element != 0) return false;
  const TAttr* attr = GetAttr(declaration);
  return attr != nullptr && attr->isArray();
}

// --- TSocketAddr -------------------------------------------------------------------

TSocketAddr::TSocketAddr(const TAttrAddr& attrAddr, int32_t ids)
    : TAttrAddr(attrAddr, attrAddr.IDA), IDS(ids) {}

void TSocketAddr::Assign(const TDeclEntityAddr& source) {
  TAttrAddr::Assign(source);
  if (const auto* addr = dynamic_cast<const TSocketAddr*>(&source)) IDS = addr->IDS;
}

bool TSocketAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TSocketAddr>(other);
  return TAttrAddr::IsEqual(other) && IDS == addr.IDS;
}

TDeclEntity* TSocketAddr::GetEntity(const TDeclaration& declaration) const {
  return GetSocket(declaration);
}

bool TSocketAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& addr = CheckedCast<TSocketAddr>(other);
  return TAttrAddr::SameEntity(declaration, other) && IDS == addr.IDS;
}

// A type or attribute that does not resolve arrives here as a null attribute, and the result is
// null.
TSocket* TSocketAddr::GetSocket(const TDeclaration& declaration) const {
  return SocketOfAttr(GetAttr(declaration), IDS);
}

// --- TRoleAddr ---------------------------------------------------------------------

std::string TRoleAddr::GetText(const TDeclaration& declaration) const {
  return NameOf(GetRole(declaration));
}

// Unlike the type addresses, a source of another kind raises nothing and leaves RoleID as it was.
void TRoleAddr::Assign(const TDeclEntityAddr& source) {
  if (const auto* addr = dynamic_cast<const TRoleAddr*>(&source)) RoleID = addr->RoleID;
}

bool TRoleAddr::IsEqual(const TDeclEntityAddr& other) const {
  return RoleID == CheckedCast<TRoleAddr>(other).RoleID;
}

TDeclEntity* TRoleAddr::GetEntity(const TDeclaration& declaration) const {
  return GetRole(declaration);
}

TRoleEntity* TRoleAddr::GetRole(const TDeclaration& declaration) const {
  // Number 0 means no role and is answered before the role table is asked.
  return RoleID == 0 ? nullptr : declaration.Roles().GetRole(RoleID);
}

// --- Copies ------------------------------------------------------------------------

std::unique_ptr<TAttrAddr> CopyAsAttrAddr(const TTypeAddr* addr) {
  return CopyAs<TAttrAddr>(addr);
}

std::unique_ptr<TElemAddr> CopyAsElemAddr(const TTypeAddr* addr) {
  return CopyAs<TElemAddr>(addr);
}

std::unique_ptr<TSocketAddr> CopyAsSocketAddr(const TTypeAddr* addr) {
  return CopyAs<TSocketAddr>(addr);
}

// --- TAddrList ---------------------------------------------------------------------

int32_t TAddrList::Add(std::unique_ptr<TDeclEntityAddr> addr) {
  return AddOwned(items_, std::move(addr));
}

// The address is taken by reference so that a refused one stays with the caller. A null address is
// refused as well.
bool TAddrList::AddUnique(std::unique_ptr<TDeclEntityAddr>& addr) {
  int32_t index = 0;
  if (addr == nullptr || IndexOf(*addr, index)) return false;
  Add(std::move(addr));
  return true;
}

bool TAddrList::IndexOf(const TDeclEntityAddr& addr, int32_t& index) const {
  // The item's own IsEqual runs, so an address of a kind that an item does not accept raises
  // EInvalidCast instead of being passed over.
  for (int32_t i = 1; i <= Count(); ++i)
    if (GetItem(i)->IsEqual(addr)) {
      index = i;
      return true;
    }
  index = NO_INDEX;
  return false;
}

// Each item is resolved afresh, so the answer depends on the declaration given; items that resolve
// to null are skipped.
bool TAddrList::FindByUID(const TDeclaration& declaration, int32_t uid, int32_t& index) const {
  for (int32_t i = Count(); i >= 1; --i) {
    const TDeclEntity* entity = GetItem(i)->GetEntity(declaration);
    if (entity != nullptr && entity->UID == uid) {
      index = i;
      return true;
    }
  }
  index = NO_INDEX;
  return false;
}

// --- TTypeAddrL --------------------------------------------------------------------

int32_t TTypeAddrL::Add(std::unique_ptr<TTypeAddr> addr) {
  return AddOwned(items_, std::move(addr));
}

void TTypeAddrL::AddIDT(int32_t idt) {
  if (idt != 0) Add(std::make_unique<TTypeAddr>(idt));
}

void TTypeAddrL::AddType(const TType* type) {
  if (type != nullptr) AddIDT(type->IDT);
}

void TTypeAddrL::Assign(const TTypeAddrL& source) {
  if (&source == this) return;
  Clear();
  for (int32_t i = 1; i <= source.Count(); ++i) {
    // Each clone keeps the class of its item, so an attribute address in the list stays an
    // attribute address.
    std::unique_ptr<TDeclEntityAddr> clone = source.GetItem(i)->Clone();
    auto* addr = dynamic_cast<TTypeAddr*>(clone.get());
    if (addr == nullptr) throw EInvalidCast();
    // Ownership moves to the typed pointer only after the cast has been checked; a throw above
    // still frees the clone.
    clone.release();
    Add(std::unique_ptr<TTypeAddr>(addr));
  }
}

std::unique_ptr<TTypeAddrL> TTypeAddrL::Clone() const {
  std::unique_ptr<TTypeAddrL> clone = NewOfOwnClass(*this);
  clone->Assign(*this);
  return clone;
}

// Matches the stored IDT, not the type a path leads to. Only one item goes: removing 7 from 7, 3,
// 7 leaves 3, 7.
void TTypeAddrL::Remove(int32_t idt, bool mustExist) {
  const int32_t position = IndexOfIDT(idt);
  if (position != NO_INDEX) {
    Delete(position);
    return;
  }
  if (mustExist) RaiseError("тип в списке не найден"_cp);
}

void TTypeAddrL::LoadFrom(const TTypeList* list) {
  Clear();
  if (list == nullptr) return;
  // Null types and types with IDT 0 are skipped by AddType, so the result can be shorter than the
  // source list.
  for (int32_t i = 1; i <= list->Count(); ++i) AddType(list->GetItem(i));
}

int32_t TTypeAddrL::IndexOfIDT(int32_t idt) const {
  for (int32_t i = 1; i <= Count(); ++i)
    if (GetItem(i)->IDT == idt) return i;
  return NO_INDEX;
}

bool TTypeAddrL::SameAs(const TTypeList& list) const {
  if (Count() != list.Count()) return false;
  // Two empty lists must be answered here, because the search below would find no type to take a
  // declaration from.
  if (Count() == 0) return true;
  const TDeclaration* declaration = nullptr;
  // The declaration comes from the first type in the list that is not null; if all are null,
  // nothing can be resolved and the answer is false.
  for (int32_t i = 1; i <= list.Count() && declaration == nullptr; ++i)
    if (const TType* type = list.GetItem(i)) declaration = type->Declaration();
  if (declaration == nullptr) return false;
  for (int32_t i = 1; i <= Count(); ++i)
    if (!list.Contains(GetItem(i)->GetType(*declaration))) return false;
  return true;
}

void TTypeAddrL::ApplyTo(const TDeclaration& declaration, TTypeList& list) const {
  list.Clear();
  // Only the stored IDT is passed on and paths are not followed: an item with IDT 4 and a path to
  // type 9 adds type 4.
  for (int32_t i = 1; i <= Count(); ++i) list.AddByIDT(declaration, GetItem(i)->IDT);
}

}  // namespace zn
