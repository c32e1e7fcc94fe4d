/*
 * Finds the objects that a reference attribute may be given, one list at a time, and the
 * conditions a candidate must meet. Exec_Begin opens the first list from a context, the current
 * value or the far end of CallPath; Select_Exec and Up_Exec then move from level to level. After a
 * move is stored, the filters are rebuilt and then switched on or off for the new CurCallPos,
 * which also tells them where on their path a candidate stands. The walks over socket links that
 * find fixed values serve both the filters and IsChoiceAvailable. Objects are read anew from
 * PrimeObjAddr by each operation.
 */
#include "objectmodel/access/omRefValSelector.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omSocketIterators.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/functionals/omInFuncRefs.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omRefValSelector");

// Recursions over socket links stop at this depth: metadata may hold cycles.
constexpr int32_t kMaxLinkDepth = 15;

void Log(std::string_view text) { gLog.WriteOrByName(text); }

[[noreturn]] void NoOpposite() { RaiseError("Оппозитный атрибут не получен"_cp); }

// The live attribute of the type with that IDA; nil when it has none.
TAttr* SafeAttr(const TType* type, int32_t ida) {
  // HasIDA and the hole test come before GetAttr, so the table is asked only for an attribute it
  // really holds. A deleted attribute counts as missing, which lets callers compare the result
  // with an attribute pointer to learn whether it is live on the type.
  if (type == nullptr || !type->HasIDA(ida) || type->Attrs()->isHole(ida)) return nullptr;
  TAttr* attr = type->Attrs()->GetAttr(ida);
  return attr != nullptr && !attr->isDeleted ? attr : nullptr;
}

TAttr& OppositeOf(const TAttr* attr) {
  // Callers take the IDA of the result at once to build a list path, so a missing reverse
  // attribute must raise here instead of returning nil.
  if (attr == nullptr || attr->OppositeAttr == nullptr) NoOpposite();
  return *attr->OppositeAttr;
}

bool IsInMain(const TSocket& socket) { return socket.isIn() && socket.isMain(); }
bool IsOutMain(const TSocket& socket) { return socket.isOut() && socket.isMain(); }

// The socket stands for the element: with package access for any, else its own element
// (0: the whole value).
bool Applies(const TSocket& socket, int32_t element) {
  return socket.HasOption(TSocket::PackageAccess) || socket.Element == 0 || socket.Element == element;
}

std::unique_ptr<TAtomPath> OneStep(int32_t ida, int32_t element) {
  return AtomPathFromArrays({ida}, {element});
}

std::unique_ptr<TAtomDataAddr> CopyAddr(const TAtomDataAddr* address) {
  return CloneAsDataAddr(address);
}

std::unique_ptr<TStructValImpl> Open(const TAtomDataAddr& address) {
  return TStructValImpl::CreateByAddr(address);
}

// The element's value as the data engine reads it, through the object's own attribute
// of that IDA (a type without it raises).
std::unique_ptr<TCustomVal> ValueOf(TStructValImpl& object, const TAttr& attr, int32_t element) {
  return TDataEngineImpl::ReadValue(object, *object.GetAttr(attr.IDA), nullptr, nullptr, element);
}

// The object a reference element holds; nil when it holds none.
std::unique_ptr<TAtomDataAddr> RefOf(TStructValImpl& object, const TAttr& attr, int32_t element) {
  std::unique_ptr<TCustomVal> value = ValueOf(object, attr, element);
  // The cast gives nil both for a missing atom and for an atom that is no address; together with
  // IDO 0 these three cases all mean that no object is held.
  const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
  if (address == nullptr || address->GetIdo() == 0) return nullptr;
  return CopyAddr(address);
}

bool HasValue(TStructValImpl& object, const TAttr& attr, int32_t element) {
  std::unique_ptr<TCustomVal> value = ValueOf(object, attr, element);
  return value != nullptr && !value->IsEmpty();
}

// Two atoms name the same value: both empty, the same object for addresses, else equal
// atoms of one class.
bool SameValue(const TAtomValue* a, const TAtomValue* b) {
  // Emptiness is settled first, so a nil atom and an empty address count as the same value. After
  // that an address equals only an address: one with IDO 5 does not match a number 5, and two
  // addresses are compared by IDO alone. The class test stands before IsEqual, so atoms of
  // different classes never reach that comparison.
  const bool aEmpty = TAtomValue::IsNullOrEmpty(a);
  const bool bEmpty = TAtomValue::IsNullOrEmpty(b);
  if (aEmpty || bEmpty) return aEmpty == bEmpty;
  const auto* aAddr = dynamic_cast<const TAtomDataAddr*>(a);
  const auto* bAddr = dynamic_cast<const TAtomDataAddr*>(b);
  if (aAddr != nullptr || bAddr != nullptr)
    return aAddr != nullptr && bAddr != nullptr && aAddr->GetIdo() == bAddr->GetIdo();
  return TAtomValue::CheckSameClass(a, b, false) && a->IsEqual(b);
}

// Whether the list element of the object holds an element keyed by the atom.
bool ListHoldsKey(TStructValImpl& object, int32_t ida, int32_t element, const TAtomValue* key) {
  const TAttr* attr = SafeAttr(object.GetType(), ida);
  if (attr == nullptr) return false;
  std::unique_ptr<TCustomVal> value = ValueOf(object, *attr, element);
  auto* list = dynamic_cast<TListVal*>(value.get());
  // A missing value, a value that is no list and a list without keys all answer false, which the
  // key restrictions read as no conflict.
  if (list == nullptr || !list->HasKey()) return false;
  const int32_t count = list->Count();
  for (int32_t i = 0; i < count; ++i) {
    // GetKeyAtom speaks for the current position, so the position must be moved before each read.
    // The search is linear and runs from 0 to Count() - 1.
    list->SetPosition(i);
    if (SameValue(list->GetKeyAtom(), key)) return true;
  }
  return false;
}

std::string AtomText(const TAtomValue* atom) { return atom != nullptr ? atom->GetAsString() : "nil"; }

std::string TypeText(const TType* type) {
  return type != nullptr ? Format("%s(%d)", {type->Name, type->IDT}) : "nil";
}

// The elements a context socket is read at: the partner's element, unless the partner
// reads with package access (and, in the selector's rule, has an attribute): then e when
// the socket itself has package access, else every element of the socket's attribute.
std::vector<int32_t> ContextElements(const TSocket& socket, int32_t element, bool partnerNeedsAttr) {
  const TSocket* partner = socket.GetS;
  const bool byPackage = partner != nullptr && partner->HasOption(TSocket::PackageAccess) &&
                         (!partnerNeedsAttr || partner->GetA != nullptr);
  // Element 0 stands for the whole value and is used when there is no partner. With package access
  // on the partner's side alone and an attribute of 3 elements the answer is 1, 2, 3; with an
  // ElementCount of 0 it is empty and the caller's loop does nothing.
  if (!byPackage) return {partner != nullptr ? partner->Element : 0};
  if (socket.HasOption(TSocket::PackageAccess)) return {element};
  std::vector<int32_t> all;
  const int32_t count = socket.GetA != nullptr ? socket.GetA->ElementCount : 0;
  for (int32_t e = 1; e <= count; ++e) all.push_back(e);
  return all;
}

bool IsDirect(const TFunctional* functional) {
  return dynamic_cast<const TInFunc_Direct*>(functional) != nullptr;
}

bool FixedIdoAt(TStructValImpl& object, const TAttr& attr, uint32_t& ido, int32_t element,
                int32_t depth);

}  // namespace

void RegisterRefValSelector() { gLog.Open(); }
void UnregisterRefValSelector() { gLog.Close(); }

// --- TRVSFilterCustom ----------------------------------------------------------------

void TRVSFilterCustom::Assign(const TRVSFilterCustom& other) {
  // The classes must be exactly the same, not merely related. The overrides call this method first
  // and rely on it for the static_cast that follows.
  if (&other.ClassType() != &ClassType()) throw EInvalidCast();
  Active = other.Active;
}

std::unique_ptr<TRVSFilterCustom> TRVSFilterCustom::Clone(const TRVSFilterCustom* filter) {
  if (filter == nullptr) return nullptr;
  // The copy is created in the filter's own class and filled by the virtual Assign, so a new
  // filter class with fields of its own must override Assign or its clones lose them.
  std::unique_ptr<TRVSFilterCustom> copy = NewOfOwnClass(*filter);
  copy->Assign(*filter);
  return copy;
}

bool TRVSFilterCustom::CheckIfActive(TStructValImpl& candidate, const TRVSFilters& filters) {
  // A switched-off filter lets the candidate pass; it does not reject it.
  return !Active || Check(candidate, filters);
}

std::string TRVSFilterCustom::BaseText() const {
  const std::string name(ClassName());
  return Active ? name : name + " (off)";
}

// --- TRVSFilterDirect ----------------------------------------------------------------

TRVSFilterDirect::TRVSFilterDirect(std::unique_ptr<TAtomPath> path, std::unique_ptr<TAtomValue> value)
    : Path(std::move(path)), Value(std::move(value)) {}

bool TRVSFilterDirect::Check(TStructValImpl& candidate, const TRVSFilters& filters) {
  // The candidate of level k is the object reached after k - 1 steps of the path, so the check
  // resumes at step CurCallPos. With a path of 3 steps and CurCallPos 2, steps 2 and 3 are read
  // from the candidate. With CurCallPos 4 the path is already used up and the candidate itself is
  // compared with Value.
  const int32_t count = Path != nullptr ? Path->GetCount() : 0;
  const int32_t first = std::max(filters.CurCallPos, 1);
  if (first > count) return SameValue(&candidate.Addr(), Value.get());
  std::unique_ptr<TStructValImpl> held;
  TStructValImpl* object = &candidate;
  for (int32_t i = first; i <= count; ++i) {
    const TPathStep step = Path->GetStep(i);
    const TAttr* attr = SafeAttr(object->GetType(), step.Attr);
    // The filter has no say over a candidate whose type lacks the attribute, or whose attribute
    // lacks the element, so such a candidate passes.
    if (attr == nullptr) return true;
    if (step.Elem != 0 && (!attr->isArray() || step.Elem > attr->ElementCount)) return true;
    std::unique_ptr<TCustomVal> value = ValueOf(*object, *attr, step.Elem);
    const TAtomValue* atom = GetAtomOfOrNil(value.get());
    if (i == count) return SameValue(atom, Value.get());
    const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
    // An empty reference on the way reaches no object: only an empty Value matches.
    if (address == nullptr || address->GetIdo() == 0) return TAtomValue::IsNullOrEmpty(Value.get());
    // The held pointer keeps the opened object alive while object points to it; the first object
    // is the candidate, which belongs to the caller.
    held = Open(*address);
    object = held.get();
  }
  return true;
}

bool TRVSFilterDirect::IsActiveAt(const TRVSFilters& filters) const {
  const int32_t k = filters.CurCallPos;
  if (k == 0) {
    Log("ERROR: AFilters.CurCallPos = 0, нет вылета только по доброте душевной"_cp);
    return false;
  }
  // At level 1 no call step has been taken yet, so there is nothing to compare and the filter
  // applies.
  if (k == 1) return true;
  const TAtomPath* call = filters.GetCallPath();
  // Both paths need at least k - 1 steps. A filter path of exactly that length still counts: Check
  // then compares the candidate itself.
  if (Path == nullptr || call == nullptr || Path->GetCount() < k - 1 || call->GetCount() < k - 1)
    return false;
  // The filter speaks about candidates of level k only if it leads to them by the same route, so
  // attribute and element must agree on the steps already taken. For k = 3 these are steps 1 and
  // 2; the later steps of the two paths may differ.
  for (int32_t i = 1; i <= k - 1; ++i) {
    if (Path->GetStepAttr(i) != call->GetStepAttr(i) || Path->GetStepElem(i) != call->GetStepElem(i))
      return false;
  }
  return true;
}

void TRVSFilterDirect::Assign(const TRVSFilterCustom& other) {
  TRVSFilterCustom::Assign(other);
  const auto& source = static_cast<const TRVSFilterDirect&>(other);
  Path = CloneAsPath(source.Path.get());
  Value = TAtomValue::Clone(source.Value.get());
}

std::string TRVSFilterDirect::GetText() const {
  return Format("%s: Path=%s, Value=%s", {BaseText(), AtomText(Path.get()), AtomText(Value.get())});
}

// --- The other filters ---------------------------------------------------------------

std::string TRVSFilterLocker::GetText() const { return Format("%s: false", {BaseText()}); }

bool TRVSFilterListKeyRestriction::Check(TStructValImpl& candidate, const TRVSFilters&) {
  const TType* type = candidate.GetType();
  // The restriction concerns the objects of one type and its descendants; a candidate of another
  // type passes.
  if (DObjType == nullptr || type == nullptr || !type->GetISA(DObjType)) return true;
  // Here the candidate owns the list and the key is given: it is refused if its list already has
  // an element with KeyVal. TRVSFilterListKeyRestriction2 turns this round, with a given owner and
  // the candidate as the key.
  return !ListHoldsKey(candidate, ListIDA, ListElem, KeyVal.get());
}

bool TRVSFilterListKeyRestriction::IsActiveAt(const TRVSFilters& filters) const {
  return filters.CurCallPos == 1;
}

void TRVSFilterListKeyRestriction::Assign(const TRVSFilterCustom& other) {
  TRVSFilterCustom::Assign(other);
  const auto& source = static_cast<const TRVSFilterListKeyRestriction&>(other);
  ListIDA = source.ListIDA;
  ListElem = source.ListElem;
  KeyVal = TAtomValue::Clone(source.KeyVal.get());
  DObjType = source.DObjType;
}

std::string TRVSFilterListKeyRestriction::GetText() const {
  return Format("%s: ListIDA=%d, ListElem=%d, KeyVal=%s, DObjType=%s",
                {BaseText(), ListIDA, ListElem, AtomText(KeyVal.get()), TypeText(DObjType)});
}

bool TRVSFilterListKeyRestriction2::Check(TStructValImpl& candidate, const TRVSFilters&) {
  // As long as the owner of the list is not chosen there is no list to conflict with, so the
  // candidate passes.
  if (ListObj == nullptr || ListObj->GetIdo() == 0) return true;
  std::unique_ptr<TStructValImpl> owner = Open(*ListObj);
  return !ListHoldsKey(*owner, ListIDA, ListElem, &candidate.Addr());
}

bool TRVSFilterListKeyRestriction2::IsActiveAt(const TRVSFilters& filters) const {
  // The candidates of level 1 are the objects the reference itself may take. On higher levels the
  // list shows objects on the way to them, to which this rule does not apply.
  return filters.CurCallPos == 1;
}

void TRVSFilterListKeyRestriction2::Assign(const TRVSFilterCustom& other) {
  TRVSFilterCustom::Assign(other);
  const auto& source = static_cast<const TRVSFilterListKeyRestriction2&>(other);
  ListObj = CopyAddr(source.ListObj.get());
  ListIDA = source.ListIDA;
  ListElem = source.ListElem;
}

std::string TRVSFilterListKeyRestriction2::GetText() const {
  return Format("%s: ListObj=%s, ListIDA=%d, ListElem=%d",
                {BaseText(), AtomText(ListObj.get()), ListIDA, ListElem});
}

bool TRVSFilterRedefinedReference::Check(TStructValImpl& candidate, const TRVSFilters&) {
  const TType* type = candidate.GetType();
  // With no type set there is no narrowing; otherwise a candidate without a type is refused, and a
  // descendant of RedefinedType is accepted.
  return RedefinedType == nullptr || (type != nullptr && type->GetISA(RedefinedType));
}

bool TRVSFilterRedefinedReference::IsActiveAt(const TRVSFilters& filters) const {
  return filters.CurCallPos == 1;
}

void TRVSFilterRedefinedReference::Assign(const TRVSFilterCustom& other) {
  TRVSFilterCustom::Assign(other);
  RedefinedType = static_cast<const TRVSFilterRedefinedReference&>(other).RedefinedType;
}

std::string TRVSFilterRedefinedReference::GetText() const {
  return Format("%s: RedefinedType=%s", {BaseText(), TypeText(RedefinedType)});
}

bool TRVSFilterConcreteObject::Check(TStructValImpl& candidate, const TRVSFilters&) {
  const bool same = SameValue(&candidate.Addr(), Obj.get());
  // One class serves both uses: Equal true admits only Obj, Equal false admits anything but Obj.
  return Equal ? same : !same;
}

void TRVSFilterConcreteObject::Assign(const TRVSFilterCustom& other) {
  TRVSFilterCustom::Assign(other);
  const auto& source = static_cast<const TRVSFilterConcreteObject&>(other);
  Obj = CopyAddr(source.Obj.get());
  Equal = source.Equal;
}

std::string TRVSFilterConcreteObject::GetText() const {
  return Format("%s: Obj %s %s ", {BaseText(), std::string(Equal ? "=" : "<>"), AtomText(Obj.get())});
}

bool TRVSFilterRelNum::Check(TStructValImpl& candidate, const TRVSFilters&) {
  // The number is compared with the layer part of the candidate's address, so the object itself
  // need not be read further.
  return candidate.Addr().GetLayer() == Number;
}

void TRVSFilterRelNum::Assign(const TRVSFilterCustom& other) {
  TRVSFilterCustom::Assign(other);
  Number = static_cast<const TRVSFilterRelNum&>(other).Number;
}

std::string TRVSFilterRelNum::GetText() const {
  return Format("%s: разрешена реляция=%d "_cp, {BaseText(), Number});
}

// --- TRVSFilters ---------------------------------------------------------------------

void TRVSFilters::Add(std::unique_ptr<TRVSFilterCustom> filter) {
  if (filter == nullptr) return;
  // Ownership is released only after the list has taken the pointer; if the insertion raises, the
  // unique_ptr still deletes the filter.
  items_.Add(AsItem(filter.get()));
  filter.release();
}

void TRVSFilters::Assign(const TRVSFilters& other) {
  // Without this test an assignment to itself would clear the list before copying it.
  if (&other == this) return;
  Clear();
  for (int32_t i = 1; i <= other.Count(); ++i) Add(TRVSFilterCustom::Clone(other.Item(i)));
  CurCallPos = other.CurCallPos;
  CallPath = CloneAsPath(other.CallPath.get());
}

std::unique_ptr<TRVSFilters> TRVSFilters::Copy(const TRVSFilters* filters) {
  if (filters == nullptr) return nullptr;
  auto copy = std::make_unique<TRVSFilters>();
  copy->Assign(*filters);
  return copy;
}

bool TRVSFilters::PassesAll(TStructValImpl& candidate) const {
  // The filters are joined by "and": the first active one that refuses ends the search, and an
  // empty list accepts any candidate. Passing the whole set along gives each filter the current
  // position.
  for (int32_t i = 1; i <= Count(); ++i)
    if (!Item(i)->CheckIfActive(candidate, *this)) return false;
  return true;
}

// --- TRefValSelector: fixed values ---------------------------------------------------

bool TRefValSelector::FixedByCount(int32_t count, TStructValImpl& object, const TAttr& attr,
                                   int32_t depth, uint32_t& ido, const TSocket* excluded,
                                   uint8_t funcKind, int32_t element) {
  // Asks whether at least count sources of one function kind settle the attribute's value. A
  // source counts if it delivers a non-empty value, or if its own attribute is in turn fixed by
  // one source. With count 2, one filled source and one empty source that is fixed further up are
  // enough for true.
  if (count != 1 && count != 2) RaiseError("not (AFixByCount in [1, 2])");
  // The depth is shared with FixedIdoAt, which calls this method with its own depth plus one, so a
  // cycle through both walks still ends.
  if (depth >= kMaxLinkDepth) return false;
  int32_t counted = 0;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    // Excluded lets the caller leave out the link it came by, so that an attribute is not taken as
    // fixed by the very reference under question. The exclusion holds on this level only; the
    // recursion passes nil.
    if (socket == excluded || !IsInMain(*socket)) continue;
    if (socket->InFuncKind != ifkCalculate && socket->InFuncKind != ifkLimit) continue;
    if (socket->InFuncKind != funcKind || !Applies(*socket, element)) continue;
    // A socket that names no upstream socket reads nothing (the walk would hand back the
    // attribute's own value).
    if (socket->GetS == nullptr) continue;
    TGetIterator sources(&object, nullptr, nullptr, &object, element, socket, &attr);
    while (sources.Next()) {
      const TCustomVal* value = sources.Value();
      // Zero stands for a source that counts but names no object, for example a value that is no
      // address. Callers must therefore treat true with ido 0 as fixed to something unknown.
      uint32_t found = 0;
      bool counts = false;
      if (value != nullptr && !value->IsEmpty()) {
        counts = true;
        if (const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value)))
          found = address->GetIdo();
      } else if (sources.CurrentObject() != nullptr && sources.CurrentAttr() != nullptr) {
        // The element number is translated through the socket the iterator stands on, since the
        // element of the upstream attribute need not be the one asked for here.
        const TSocket* current = sources.CurrentSocket();
        counts = FixedByCount(1, *sources.CurrentObject(), *sources.CurrentAttr(), depth + 1, found,
                              nullptr, funcKind,
                              current != nullptr ? current->ElementFor(element) : element);
      }
      if (!counts) continue;
      // The object of the latest counting source is stored before the count is complete, so with
      // count 2 ido may have been changed although the answer is false.
      ido = found;
      if (++counted >= count) return true;
    }
  }
  return false;
}

namespace {

// An outgoing main socket of the attribute feeds a TInFunc_Direct calculation of an
// attribute X of the same object; X fixed otherwise (by its own fixed object, or by a
// source other than this one) fixes the attribute to that object.
bool FixedIdoAt(TStructValImpl& object, const TAttr& attr, uint32_t& ido, int32_t element,
                int32_t depth) {
  if (depth >= kMaxLinkDepth) return false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    if (!IsOutMain(*socket) || !Applies(*socket, element)) continue;
    const TSocket* partner = socket->SetS;
    const TAttr* target = socket->SetA;
    // The link is followed only into a calculation, and the next test demands a TInFunc_Direct
    // one: there the target takes over the value unchanged, so what fixes the target also names
    // the object for this attribute.
    if (partner == nullptr || target == nullptr || partner->InFuncKind != ifkCalculate) continue;
    if (!IsDirect(target->GetInFunc(partner->InFuncKind))) continue;
    // The target must be the live attribute of this very object's type, because the walk goes on
    // with the same object.
    if (SafeAttr(object.GetType(), target->IDA) != target) continue;
    const int32_t targetElem = partner->ElementFor(element);
    uint32_t found = 0;
    // The target is first followed further along its own outgoing links and then checked for
    // incoming sources. Partner is excluded there, as it is the link from this attribute and would
    // otherwise prove the target fixed by itself.
    if (FixedIdoAt(object, *target, found, targetElem, depth + 1) ||
        TRefValSelector::FixedByCount(1, object, *target, depth + 1, found, partner, ifkCalculate,
                                      targetElem)) {
      ido = found;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TRefValSelector::FixedIdo(TStructValImpl& object, const TAttr& attr, uint32_t& ido,
                               int32_t element) {
  return FixedIdoAt(object, attr, ido, element, 0);
}

// --- TRefValSelector: fields ---------------------------------------------------------

// One level of the choice, as a step computes it before it is stored.
struct TRefValSelector::TLevel {
  // Level 1 lists the objects for the reference itself; with a CallPath of n steps, level k lists
  // the objects reached by k - 1 steps, up to n + 1. If the prime attribute is a list, the number
  // is a position on the prime path instead.
  int32_t CurCallPos = 0;
  std::unique_ptr<TAtomDataAddr> ListOwner;
  std::unique_ptr<TAtomPath> ListPath;
  // The object to be shown under the cursor in the list; nil when there is none.
  std::unique_ptr<TAtomDataAddr> PosObject;

  // Points the level at the list of all objects of the type, kept on the root object. PosObject is
  // not touched, so callers that want a cursor set it themselves. A nil type or a missing reverse
  // list raises.
  void SetRootList(TType* type) {
    if (type == nullptr) NoOpposite();
    ListOwner = TAtomDataAddr::CreateIdo(kRootObjectIdo);
    ListPath = OneStep(OppositeOf(type->SuperObjectAttr()).IDA, 0);
  }
};

// The owner O of the reference, R and its element.
struct TRefValSelector::TPrime {
  std::unique_ptr<TStructValImpl> O;
  // Points into the metadata and is not owned here, unlike O, which lives as long as this
  // structure.
  TAttr* R = nullptr;
  int32_t E = 0;
  TType* OType = nullptr;
};

// Both paths and ExtraFilters exist from the start, and the setters replace nil by an empty path,
// so the other methods ask for the step count without a nil test.
TRefValSelector::TRefValSelector()
    : CallPath(std::make_unique<TAtomPath>()),
      PrimeRefPath(std::make_unique<TAtomPath>()),
      ExtraFilters(std::make_unique<TRVSFilters>()) {}

TRefValSelector::TRefValSelector(std::unique_ptr<TAtomDataAddr> primeObject, bool direction,
                                 std::unique_ptr<TAtomPath> callPath,
                                 std::unique_ptr<TAtomPath> primeRefPath)
    : TRefValSelector() {
  PrimeObjAddr = std::move(primeObject);
  Direction = direction;
  SetCallPath(std::move(callPath));
  SetPrimeRefPath(std::move(primeRefPath));
}

TRefValSelector::~TRefValSelector() = default;

void TRefValSelector::SetPrimeRefPath(std::unique_ptr<TAtomPath> path) {
  PrimeRefPath = path != nullptr ? std::move(path) : std::make_unique<TAtomPath>();
}

void TRefValSelector::SetCallPath(std::unique_ptr<TAtomPath> path) {
  CallPath = path != nullptr ? std::move(path) : std::make_unique<TAtomPath>();
}

TRefValSelector::TPrime TRefValSelector::ResolvePrime() const {
  if (PrimeObjAddr == nullptr) RaiseError("PrimeObjAddr = nil");
  if (PrimeRefPath->GetCount() == 0) RaiseError("PrimeRefPath = nil");
  TPrime prime;
  prime.O = Open(*PrimeObjAddr);
  // O is opened at PrimeObjAddr and then moved along the path to the object that holds the last
  // step, so O may be another object than PrimeObjAddr names. R and E receive that last step.
  prime.O->GoToPathOwner(*PrimeRefPath, prime.R, prime.E);
  prime.OType = prime.O->GetType();
  return prime;
}

bool TRefValSelector::WalkCallPath(TType* ownerType, int32_t steps, TAttr*& attr, int32_t& element,
                                   TType*& holder) const {
  // The walk uses metadata alone and opens no object. Zero steps give the reference itself with
  // ownerType as holder; with a CallPath of a and b, two steps give b, held by the type that a
  // refers to. After false the outputs are not to be used, since they may be nil or belong to a
  // step in the middle.
  holder = ownerType;
  attr = SafeAttr(ownerType, PrimeRefPath->GetCount() > 0 ? PrimeRefPath->GetLastAttr() : 0);
  element = PrimeRefPath->GetCount() > 0 ? PrimeRefPath->GetLastElem() : 0;
  if (attr == nullptr || steps < 0 || steps > CallPath->GetCount()) return false;
  for (int32_t k = 1; k <= steps; ++k) {
    holder = attr->GetRefType();
    attr = SafeAttr(holder, CallPath->GetStepAttr(k));
    element = CallPath->GetStepElem(k);
    if (attr == nullptr) return false;
  }
  return true;
}

TType* TRefValSelector::LevelType(TPrime& prime, int32_t k) const {
  TAttr* attr = nullptr;
  int32_t element = 0;
  TType* holder = nullptr;
  // The type of the objects listed at level k: the one referred to by the attribute reached after
  // k - 1 steps. Level 1 gives the reference's own type, and a level outside 1 to n + 1 gives nil.
  if (k < 1 || !WalkCallPath(prime.OType, k - 1, attr, element, holder)) return nullptr;
  return attr->GetRefType();
}

void TRefValSelector::Apply(TLevel& level) {
  // The whole level is replaced at once and the given one is emptied by the moves, so it must be
  // complete before it is passed in.
  CurCallPos = level.CurCallPos;
  ListOwner = std::move(level.ListOwner);
  ListPath = std::move(level.ListPath);
  PosObject = std::move(level.PosObject);
}

// --- TRefValSelector: the first level ------------------------------------------------

bool TRefValSelector::ContextStart(TPrime& prime, const TAtomDataAddr* value, TLevel& level) {
  // Tries to start from a list that the owner's own context supplies. The first usable context
  // socket wins, and true means that level is filled; on false the caller chooses another start.
  const int32_t n = CallPath->GetCount();
  TSocket* socket = nullptr;
  while (prime.R->NextSocket(socket, 0)) {
    if (!IsInMain(*socket) || socket->InFuncKind != ifkCloseCtx || !Applies(*socket, prime.E))
      continue;
    const TAttr* ctx = socket->GetA;
    const TSocket* partner = socket->GetS;
    const TAttr* partnerAttr = partner != nullptr ? partner->GetA : nullptr;
    if (ctx == nullptr) continue;
    // With a partner attribute the candidates come from that attribute of the context object;
    // without one they come from the context attribute of the owner itself. The type is taken from
    // the same place.
    const TType* source = (partnerAttr != nullptr ? partnerAttr : ctx)->GetRefType();
    int32_t at = 0;
    // The lowest level whose type is related to the source is used. With two call steps, levels 1,
    // 2 and 3 are tried in that order, so a source that fits the reference directly shortens the
    // choice to level 1.
    for (int32_t k = 1; k <= n + 1 && at == 0; ++k)
      if (TType::isRelated(LevelType(prime, k), source)) at = k;
    if (at == 0) continue;
    for (const int32_t element : ContextElements(*socket, prime.E, true)) {
      if (partnerAttr == nullptr) {
        level.ListOwner = CopyAddr(&prime.O->Addr());
        level.ListPath = OneStep(ctx->IDA, element);
      } else {
        std::unique_ptr<TAtomDataAddr> owner = RefOf(*prime.O, *ctx, element);
        // An empty context reference supplies no list, so the next element, and after it the next
        // socket, is tried.
        if (owner == nullptr) continue;
        level.ListOwner = std::move(owner);
        level.ListPath = OneStep(partnerAttr->IDA, 0);
        // If the partner itself reads one element of a relation, the list is narrowed to that
        // relation number. The filter waits in ExtraFilters, because BuildFilters clears Filters
        // before it fills them.
        const TSocket* relation = partner->GetS;
        if (partnerAttr->isList() && !partnerAttr->isArray() && relation != nullptr &&
            relation->Element != 0)
          ExtraFilters->Add(std::make_unique<TRVSFilterRelNum>(relation->Element));
      }
      level.CurCallPos = at;
      // The current value is an object of level 1, so it can serve as the cursor there and nowhere
      // else.
      level.PosObject = at == 1 ? CopyAddr(value) : nullptr;
      return true;
    }
  }
  return false;
}

// Begins with the root list at the far end of the route, then goes nearer as long as the owner
// object already determines the next step. With two call steps it begins at level 3; if a
// calculated reference names the object of that level, level 2 opens with this object's list, and
// so on down to 1.
void TRefValSelector::StartAtTop(TPrime& prime, TLevel& level) {
  const int32_t n = CallPath->GetCount();
  level.CurCallPos = n + 1;
  level.SetRootList(LevelType(prime, n + 1));
  // Down the route while the object's own calculated references name the owner of the
  // next level's list.
  for (int32_t k = n + 1; k > 1; --k) {
    TAttr* step = nullptr;
    int32_t element = 0;
    TType* holder = nullptr;
    // Step k - 1 is the reference from an object of level k - 1 to one of level k. Its opposite on
    // the level k object is therefore the list of level k - 1.
    if (!WalkCallPath(prime.OType, k - 1, step, element, holder)) break;
    const TType* listed = step->GetRefType();
    std::unique_ptr<TAtomDataAddr> owner;
    TSocket* socket = nullptr;
    while (owner == nullptr && step->NextSocket(socket, 0)) {
      if (!IsOutMain(*socket)) continue;
      const TSocket* partner = socket->SetS;
      const TAttr* target = socket->SetA;
      if (partner == nullptr || target == nullptr || !partner->isIn() ||
          partner->InFuncKind != ifkCalculate)
        continue;
      if (SafeAttr(prime.OType, target->IDA) != target) continue;
      // The calculated reference must be able to name an object of level k; one of an unrelated
      // type says nothing about the owner of the next list.
      if (!TType::isRelated(target->GetRefType(), listed)) continue;
      owner = RefOf(*prime.O, *target, partner->Element);
    }
    // The levels are narrowed in sequence: without an owner at this step a nearer level is not
    // looked for, and the list found last remains.
    if (owner == nullptr) break;
    level.CurCallPos = k - 1;
    level.ListOwner = std::move(owner);
    level.ListPath = OneStep(OppositeOf(step).IDA, 0);
  }
}

void TRefValSelector::StartAtValue(TPrime& prime, const TAtomDataAddr& value, TLevel& level) {
  level.CurCallPos = 1;
  if (CallPath->GetCount() == 0) {
    // Without a route the reference chooses directly from all objects of its type, with the
    // current value under the cursor.
    level.SetRootList(prime.R->GetRefType());
    level.PosObject = CopyAddr(&value);
    return;
  }
  std::unique_ptr<TStructValImpl> current = Open(value);
  TAttr* step = current->GetAttr(CallPath->GetStepAttr(1));
  // The value's own first call step names the object in whose list the value stands. If that step
  // is empty, the list of all objects of the value's actual type is used.
  std::unique_ptr<TAtomDataAddr> owner = RefOf(*current, *step, CallPath->GetStepElem(1));
  if (owner == nullptr) {
    level.SetRootList(current->GetType());
    return;
  }
  level.ListOwner = std::move(owner);
  level.ListPath = OneStep(OppositeOf(step).IDA, 0);
}

void TRefValSelector::Exec_Begin() {
  try {
    // The extra filters of an earlier start must go before ContextStart adds new ones;
    // BuildFilters then moves them into Filters.
    ExtraFilters->Clear();
    TPrime prime = ResolvePrime();
    // A list attribute is itself what is shown: its elements are offered on the owner, and there
    // is neither a route nor a start value to work out.
    if (prime.R->isList()) {
      CurCallPos = PrimeRefPath->GetCount();
      ListOwner = CopyAddr(PrimeObjAddr.get());
      ListPath = OneStep(prime.R->IDA, prime.E);
      PosObject.reset();
      return;
    }
    std::unique_ptr<TAtomDataAddr> value = RefOf(*prime.O, *prime.R, prime.E);
    TLevel level;
    if (!ContextStart(prime, value.get(), level)) {
      // A forward one-to-one reference starts from the top even when it has a value, because
      // BuildFilters offers only unpaired objects for it.
      const bool forwardOneToOne = TMetaConstructor::GetRefKind(prime.R) == rkAccordance &&
                                   !TMetaConstructor::GetRefInverse(prime.R);
      if (Direction && value != nullptr && !forwardOneToOne)
        StartAtValue(prime, *value, level);
      else
        StartAtTop(prime, level);
    }
    // The level is stored before the filters, and UpdateActivity stays last, since the activity
    // depends on the final CurCallPos, which the block below may still change.
    Apply(level);
    BuildFilters();
    // A Direct filter whose path is shorter than the route fixes the level it starts at.
    int32_t shortest = 0;
    for (int32_t i = 1; i <= Filters->Count(); ++i)
      if (const auto* direct = dynamic_cast<const TRVSFilterDirect*>(Filters->Item(i))) {
        const int32_t steps = direct->Path != nullptr ? direct->Path->GetCount() : 0;
        if (shortest == 0 || steps < shortest) shortest = steps;
      }
    // Example: with three call steps and direct filters of one and two steps, the shortest is 1,
    // so the choice moves to level 1 and its root list. Without a route the minimum is 0, which
    // leaves the level as it is.
    shortest = std::min(shortest, CallPath->GetCount());
    if (shortest != 0 && shortest != CurCallPos) {
      TLevel fixed;
      fixed.CurCallPos = shortest;
      fixed.SetRootList(LevelType(prime, shortest));
      // PosObject is copied, not moved, because it is read from the selector that Apply is about
      // to overwrite.
      fixed.PosObject = shortest == 1 ? CopyAddr(value.get()) : CopyAddr(PosObject.get());
      Apply(fixed);
    }
    UpdateActivity();
  } catch (...) {
    DumpState("Exec_Begin");
    throw;
  }
}

// --- TRefValSelector: moves ----------------------------------------------------------

bool TRefValSelector::PlanSelect(const TAtomDataAddr& object, int32_t position, TLevel& level) {
  TPrime prime = ResolvePrime();
  // Works out the level that opens when the object is picked at this position and changes nothing
  // in the selector. False means that no list lies below, so the pick cannot be opened further.
  if (position < 1) return false;
  if (prime.R->isList()) {
    // The list of the previous step of the prime path; below position 1 there is none.
    const int32_t stepNo = PrimeRefPath->GetCount() - position + 2;
    // With a prime path of 3 steps, position 3 leads to step 2 and position 2 to step 3; position
    // 1 has no list below it.
    if (position - 1 <= 0 || stepNo < 1 || stepNo > PrimeRefPath->GetCount()) return false;
    level.CurCallPos = position - 1;
    level.ListOwner = CopyAddr(&object);
    level.ListPath = OneStep(PrimeRefPath->GetStepAttr(stepNo), PrimeRefPath->GetStepElem(stepNo));
    return true;
  }
  std::unique_ptr<TStructValImpl> chosen = Open(object);
  const TType* chosenType = chosen->GetType();
  const TType* standard = prime.OType != nullptr ? prime.OType->Declaration()->Types().StandardClassType() : nullptr;
  if (ObjHierAvail && standard != nullptr && prime.OType->GetISA(standard) && chosenType != nullptr &&
      chosenType->isObjHier()) {
    // An object in a hierarchy that has children opens them at the same position, since they are
    // candidates of the same level. An object without children falls through to the route below.
    const TAttr* children = chosenType->ObjHierAttr->OppositeAttr;
    std::unique_ptr<TCustomVal> list =
        children != nullptr ? ValueOf(*chosen, *children, 0) : nullptr;
    const auto* items = dynamic_cast<const TListVal*>(list.get());
    if (items != nullptr && items->Count() > 0) {
      level.CurCallPos = position;
      level.ListOwner = CopyAddr(&object);
      level.ListPath = OneStep(children->IDA, 0);
      return true;
    }
  }
  if (position - 1 <= 0) return false;
  TAttr* step = nullptr;
  int32_t element = 0;
  TType* holder = nullptr;
  // Going down from level k follows step k - 1 backwards: from position 3 the list is the opposite
  // of step 2, read on the chosen object, and the level becomes 2.
  if (!WalkCallPath(prime.OType, position - 1, step, element, holder)) return false;
  level.CurCallPos = position - 1;
  level.ListOwner = CopyAddr(&object);
  level.ListPath = OneStep(OppositeOf(step).IDA, 0);
  return true;
}

bool TRefValSelector::PlanUp(const TAtomDataAddr& object, int32_t position, TLevel& level) {
  TPrime prime = ResolvePrime();
  // There is no way up from the elements of a list attribute, in contrast to PlanSelect, which
  // does handle them.
  if (prime.R->isList() || position < 1) return false;
  const int32_t n = CallPath->GetCount();
  std::unique_ptr<TStructValImpl> chosen = Open(object);
  const TType* chosenType = chosen->GetType();
  const TType* standard = prime.OType != nullptr ? prime.OType->Declaration()->Types().StandardClassType() : nullptr;
  TAttr* routeStep = nullptr;
  int32_t routeElem = 0;
  TType* holder = nullptr;
  // Step number position leads from the object of this level to the one above. At the top level, n
  // + 1, there is no such step.
  const bool hasRouteStep = position <= n && WalkCallPath(prime.OType, position, routeStep, routeElem, holder);
  // Within a hierarchy: the parent's siblings, the parent under the cursor.
  if (ObjHierAvail && standard != nullptr && prime.OType->GetISA(standard) && chosenType != nullptr &&
      chosenType->isObjHier()) {
    TAttr* hier = chosenType->ObjHierAttr;
    if (std::unique_ptr<TAtomDataAddr> parent = RefOf(*chosen, *hier, 0)) {
      std::unique_ptr<TStructValImpl> parentObj = Open(*parent);
      const TAttr* via = nullptr;
      int32_t viaElem = 0;
      // Looks for the object whose list contains the parent: the parent's own parent if it has
      // one, else the object named by the route step, else the super-object. The reference used is
      // kept in via, because its opposite is the list to show.
      if (RefOf(*parentObj, *hier, 0) != nullptr)
        via = hier;
      else if (hasRouteStep) {
        via = routeStep;
        viaElem = routeElem;
      } else
        via = parentObj->GetType() != nullptr ? parentObj->GetType()->SuperObjectAttr() : nullptr;
      std::unique_ptr<TAtomDataAddr> grand = via != nullptr ? RefOf(*parentObj, *via, viaElem) : nullptr;
      if (grand != nullptr) {
        level.CurCallPos = position;
        level.ListOwner = std::move(grand);
        level.ListPath = OneStep(OppositeOf(via).IDA, 0);
        level.PosObject = std::move(parent);
        return true;
      }
    }
  }
  // From here on the move leaves the hierarchy, or there was none, and goes to the next level of
  // the route. At the top level nothing is left above.
  if (!hasRouteStep) return false;
  level.CurCallPos = position + 1;
  std::unique_ptr<TAtomDataAddr> owner = RefOf(*chosen, *routeStep, routeElem);
  // The chosen object names nothing above it, so the next level shows the root list of the type
  // without a cursor.
  if (owner == nullptr) {
    level.SetRootList(routeStep->GetRefType());
    return true;
  }
  std::unique_ptr<TStructValImpl> ownerObj = Open(*owner);
  const TAttr* next = nullptr;
  int32_t nextElem = 0;
  // To show the owner among its siblings, its own owner is needed: by the next route step while
  // there is one, otherwise by the super-object reference of the owner's type.
  if (position + 1 <= n) {
    TAttr* found = nullptr;
    if (!WalkCallPath(prime.OType, position + 1, found, nextElem, holder)) return false;
    next = found;
  } else {
    next = ownerObj->GetType() != nullptr ? ownerObj->GetType()->SuperObjectAttr() : nullptr;
  }
  std::unique_ptr<TAtomDataAddr> grand = next != nullptr ? RefOf(*ownerObj, *next, nextElem) : nullptr;
  if (grand == nullptr) {
    // The owner has no owner of its own: it is found in the root list of its class.
    level.SetRootList(routeStep->GetRefType());
    level.PosObject = std::move(owner);
    return true;
  }
  level.ListOwner = std::move(grand);
  level.ListPath = OneStep(OppositeOf(next).IDA, 0);
  level.PosObject = std::move(owner);
  return true;
}

bool TRefValSelector::Move(std::string_view name, bool up, bool store, const TAtomDataAddr& object,
                           int32_t position) {
  try {
    TLevel level;
    const bool possible = up ? PlanUp(object, position, level) : PlanSelect(object, position, level);
    // The plan is made in a local level, so the Avail calls share all rules with the Exec calls
    // and yet leave the selector unchanged. An impossible move likewise leaves the old level and
    // its filters in place.
    if (!possible || !store) return possible;
    Apply(level);
    BuildFilters();
    UpdateActivity();
    return true;
  } catch (...) {
    DumpState(Format("%s ACurOA=%s ACurPos=%d", {name, object.GetAsString(), position}));
    throw;
  }
}

bool TRefValSelector::Select_Exec(const TAtomDataAddr& object, int32_t position) {
  return Move("Select_Exec", false, true, object, position);
}
bool TRefValSelector::Select_Avail(const TAtomDataAddr& object, int32_t position) {
  return Move("Select_Avail", false, false, object, position);
}
bool TRefValSelector::Up_Exec(const TAtomDataAddr& object, int32_t position) {
  return Move("Up_Exec", true, true, object, position);
}
bool TRefValSelector::Up_Avail(const TAtomDataAddr& object, int32_t position) {
  return Move("Up_Avail", true, false, object, position);
}

// --- TRefValSelector: availability ---------------------------------------------------

bool TRefValSelector::IsChoiceAvailable() {
  // A selector without an object or a reference path answers false here, whereas ResolvePrime
  // raises for the same state.
  if (PrimeObjAddr == nullptr || PrimeRefPath->GetCount() == 0) return false;
  std::unique_ptr<TStructValImpl> owner = Open(*PrimeObjAddr);
  const int32_t count = PrimeRefPath->GetCount();
  // Steps into the path up to the owner of the last step: with a path of 3 steps, steps 1 and 2
  // are entered. Each is tested first, so an unreachable owner means that no choice is available.
  for (int32_t i = 1; i < count; ++i) {
    const TPathStep step = PrimeRefPath->GetStep(i);
    if (!owner->CanStepInto(step.Attr, step.Elem, step.Flag)) return false;
    owner->StepInto(step.Attr, step.Elem, step.Flag);
  }
  const TAttr* reference = SafeAttr(owner->GetType(), PrimeRefPath->GetLastAttr());
  if (reference == nullptr) return false;
  const int32_t e = PrimeRefPath->GetLastElem();
  TStructValImpl& o = *owner;
  uint32_t ido = 0;
  // Computed by one source.
  if (FixedByCount(1, o, *reference, 0, ido, nullptr, ifkCalculate, e)) return false;
  // Tied to a fixed object that is unknown, or already chosen.
  ido = 0;
  // A fixed and known object with the reference still empty leaves the choice open: BuildFilters
  // then admits just that object.
  if (FixedIdo(o, *reference, ido, e) && (ido == 0 || HasValue(o, *reference, e))) return false;

  // The context object is of a type the context does not accept.
  struct TRecord {
    const TAttr* Attr;
    int32_t Element;
    bool Wrong;
  };
  std::vector<TRecord> records;
  TSocket* socket = nullptr;
  while (reference->NextSocket(socket, 0)) {
    if (!IsInMain(*socket) || socket->InFuncKind != ifkCloseCtx || !Applies(*socket, e)) continue;
    const TSocket* partner = socket->GetS;
    const TAttr* ctx = socket->GetA;
    if (partner == nullptr || partner->Mst == nullptr || ctx == nullptr) continue;
    for (const int32_t element : ContextElements(*socket, e, false)) {
      bool wrong = false;
      // An empty context is not wrong; only a held object of an unsuitable type is.
      if (std::unique_ptr<TAtomDataAddr> held = RefOf(o, *ctx, partner->Element)) {
        const TType* heldType = Open(*held)->GetType();
        wrong = heldType == nullptr || !heldType->GetISA(partner->Mst);
      }
      records.push_back({ctx, element, wrong});
    }
  }
  for (const TRecord& record : records) {
    if (!record.Wrong) continue;
    // Several sockets may accept different types for the same context attribute and element. One
    // that accepts the object's type is enough to cancel the refusal of another.
    bool rescued = false;
    for (const TRecord& other : records)
      rescued = rescued || (!other.Wrong && other.Attr == record.Attr && other.Element == record.Element);
    if (!rescued) return false;
  }

  // The context is not known yet but will be fixed by another source.
  socket = nullptr;
  while (reference->NextSocket(socket, 0)) {
    if (!IsInMain(*socket) || socket->InFuncKind != ifkCloseCtx || !Applies(*socket, e)) continue;
    const TAttr* ctx = socket->GetA;
    if (ctx == nullptr) continue;
    const TSocket* partner = socket->GetS;
    const int32_t element = partner != nullptr && partner->HasOption(TSocket::PackageAccess) &&
                                    socket->HasOption(TSocket::PackageAccess)
                                ? e
                                : 0;
    // A context that already has a value was judged by the type test above. Only an empty one is
    // examined here, and if another source will fill it, the choice has to wait.
    if (HasValue(o, *ctx, element)) continue;
    uint32_t found = 0;
    if (FixedByCount(1, o, *ctx, 0, found, socket, ifkCalculate, element) ||
        FixedIdo(o, *ctx, found, element))
      return false;
  }
  return true;
}

// --- TRefValSelector: filters --------------------------------------------------------

void TRefValSelector::AddDirectFilters(TPrime& prime, const TAttr& from, const TAtomPath& path,
                                       bool fixed, int32_t depth) {
  // Follows the direct calculations that start from the reference and turns each fixed result into
  // a condition on the candidate. If R feeds X through its attribute a, and X feeds Y through b,
  // the filters are "path a equals the value of X" and "path a, b equals the value of Y", as far
  // as X and Y are fixed.
  if (depth >= kMaxLinkDepth) return;
  TSocket* socket = nullptr;
  while (from.NextSocket(socket, 0)) {
    if (!socket->isTrpGet() || !Applies(*socket, prime.E)) continue;
    const TSocket* partner = socket->SetS;
    const TAttr* target = socket->SetA;
    const TAttr* read = socket->GetA;
    if (partner == nullptr || target == nullptr || read == nullptr || !partner->isIn() ||
        partner->InFuncKind != ifkCalculate || !IsDirect(target->CalcFunc()))
      continue;
    // The target's value is read on the prime object, so the target must be a live attribute of
    // that object's type.
    if (SafeAttr(prime.OType, target->IDA) != target) continue;
    // The path is cloned because several sockets may branch from the same attribute, and each
    // branch has to grow its own.
    std::unique_ptr<TAtomPath> grown = CloneAsPath(&path);
    grown->AddStepOf(static_cast<uint16_t>(read->IDA),
                     socket->GetS != nullptr ? socket->GetS->Element : 0, 0);
    const int32_t element = partner->ElementFor(prime.E);
    std::unique_ptr<TCustomVal> value = ValueOf(*prime.O, *target, element);
    // Fixedness is inherited down the chain: what is calculated from a fixed attribute counts as
    // fixed without another search.
    bool isFixed = fixed;
    uint32_t ido = 0;
    // The source the reference itself feeds does not fix the value.
    if (!isFixed)
      isFixed = FixedByCount(1, *prime.O, *target, 0, ido, partner, ifkCalculate, element) ||
                (value != nullptr && !value->IsEmpty() && FixedIdo(*prime.O, *target, ido, element));
    if (isFixed)
      Filters->Add(std::make_unique<TRVSFilterDirect>(CloneAsPath(grown.get()),
                                                      TAtomValue::Clone(GetAtomOfOrNil(value.get()))));
    AddDirectFilters(prime, *target, *grown, isFixed, depth + 1);
  }
}

void TRefValSelector::AddUniqueKeyFilters(TPrime& prime) {
  TMetaConstructor* constructor = Constructor != nullptr ? Constructor : GetMetaConstructor();
  // Keeps the choice from producing a second element with the same key in a list whose keys must
  // be unique. Without a constructor the sortings cannot be found, and no such filter is added.
  if (constructor == nullptr) return;
  struct TSource {
    TAttr* List;     // the inverse list on its owner type
    TType* Owner;    // the type that holds it
    const TAttr* Via;  // the base reference the list is held through; nil for R's own
  };
  std::vector<TSource> sources;
  // The reference's own reverse list is held by the candidate. The lists found below are held by
  // an object that another reference of the owner names, and there the candidate is the key.
  if (prime.R->OppositeAttr != nullptr) sources.push_back({prime.R->OppositeAttr, prime.R->GetRefType(), nullptr});
  TSocket* socket = nullptr;
  while (prime.R->NextSocket(socket, 0)) {
    const TSocket* partner = socket->GetS;
    const TAttr* via = socket->GetA;
    if (partner == nullptr || via == nullptr || !IsOutMain(*partner) ||
        dynamic_cast<const TOutFunc_AtomEqualContext*>(partner->Func()) == nullptr ||
        !TMetaConstructor::isBaseRefAttr(via) || via->OppositeAttr == nullptr)
      continue;
    sources.push_back({via->OppositeAttr, via->GetRefType(), via});
  }
  for (const TSource& source : sources) {
    if (!TMetaConstructor::isBaseListRefAttr(source.List) || source.Owner == nullptr) continue;
    // The owner type and its descendants, each once.
    std::vector<TType*> types{source.Owner};
    std::set<TType*> seen{source.Owner};
    // The vector grows while it is walked, so an index is used: push_back may move the elements
    // and would invalidate iterators. The set keeps a type with several ancestors from being
    // entered twice.
    for (size_t i = 0; i < types.size(); ++i) {
      TType* child = nullptr;
      while (types[i]->NextChild(child))
        if (seen.insert(child).second) types.push_back(child);
    }
    for (TType* type : types) {
      std::unique_ptr<TIndexList> sortings = constructor->GetSortingsOfBase(type, source.List);
      for (int32_t i = 1; i <= sortings->Count(); ++i) {
        const int32_t ida = ItemToInt(sortings->GetItem(i));
        TAttr* sorting = SafeAttr(type, ida);
        if (sorting == nullptr || !sorting->HasOption(TAttr::KeyUnique)) continue;
        int32_t unit = 0;
        TAttr* key = constructor->GetSortingKeyTarget(type, ida, unit);
        // The key must be an attribute of the prime object, because its present value is read from
        // there; if it is empty, there is no key to protect yet.
        if (key == nullptr || SafeAttr(prime.OType, key->IDA) != key) continue;
        std::unique_ptr<TCustomVal> keyValue = ValueOf(*prime.O, *key, unit);
        if (keyValue == nullptr || keyValue->IsEmpty()) continue;
        if (source.Via == nullptr) {
          auto filter = std::make_unique<TRVSFilterListKeyRestriction>();
          filter->ListIDA = ida;
          filter->SetKeyVal(TAtomValue::Clone(GetAtomOfOrNil(keyValue.get())));
          filter->DObjType = type;
          Filters->Add(std::move(filter));
          continue;
        }
        std::unique_ptr<TAtomDataAddr> holder = RefOf(*prime.O, *source.Via, 0);
        // The whole list, and once more the key's own element when the key is R at its
        // element (a key route without an element would only repeat the first).
        std::vector<int32_t> elements{0};
        if (unit != 0 && unit == prime.E && key == prime.R) elements.push_back(unit);
        for (const int32_t element : elements) {
          auto filter = std::make_unique<TRVSFilterListKeyRestriction2>();
          // The holder may be nil when that reference is empty; the filter then passes every
          // candidate.
          filter->SetListObj(CopyAddr(holder.get()));
          filter->ListIDA = ida;
          filter->ListElem = element;
          Filters->Add(std::move(filter));
        }
      }
    }
  }
}

void TRefValSelector::BuildFilters() {
  if (Filters == nullptr)
    Filters = std::make_unique<TRVSFilters>();
  else
    Filters->Clear();
  TPrime prime = ResolvePrime();
  if (prime.R->isList()) {
    // For a list attribute Filters stay empty, and waiting extra filters are dropped so that they
    // do not reach a later build.
    ExtraFilters->Clear();
    return;
  }
  // The direct filters compare their path with this copy in IsActiveAt, so it must be set before
  // UpdateActivity runs.
  Filters->SetCallPath(CloneAsPath(CallPath.get()));
  AddDirectFilters(prime, *prime.R, TAtomPath(), false, 0);
  // A one-to-one reference offers only the candidates not yet paired.
  if (TMetaConstructor::GetRefKind(prime.R) == rkAccordance && !TMetaConstructor::GetRefInverse(prime.R)) {
    auto empty = std::make_unique<TAtomDataAddr>();
    // The candidate's reverse reference is compared with an empty address, which SameValue matches
    // only with an empty value; a candidate that is already paired therefore fails.
    Filters->Add(std::make_unique<TRVSFilterDirect>(OneStep(OppositeOf(prime.R).IDA, 0), std::move(empty)));
  }
  if (!IsChoiceAvailable()) Filters->Add(std::make_unique<TRVSFilterLocker>());
  AddUniqueKeyFilters(prime);
  if (TType* narrowed = TTypeList::First(&prime.R->VTL_LEGAL)) {
    auto filter = std::make_unique<TRVSFilterRedefinedReference>();
    filter->RedefinedType = narrowed;
    Filters->Add(std::move(filter));
  }
  // A transfer may not join an object to itself.
  if (TMetaConstructor::GetRefKind(prime.R) == rkTransfer) {
    if (prime.E == 0) {
      Log("ссылка передаточная, а элемент не указан !!!"_cp);
    } else if (prime.E == 1 || prime.E == 2) {
      // The reference has two ends, elements 1 and 2; for one of them the other is read. While the
      // other end is empty there is nothing to exclude and no filter is added.
      if (std::unique_ptr<TAtomDataAddr> other = RefOf(*prime.O, *prime.R, prime.E == 1 ? 2 : 1)) {
        auto filter = std::make_unique<TRVSFilterConcreteObject>();
        filter->SetObj(std::move(other));
        Filters->Add(std::move(filter));
      }
    }
  }
  uint32_t ido = 0;
  if (FixedIdo(*prime.O, *prime.R, ido, prime.E)) {
    // Fixed to an unknown object cannot be written as a condition on one object, so it raises.
    if (ido == 0) RaiseError("FixedIDO = ni");
    auto filter = std::make_unique<TRVSFilterConcreteObject>();
    filter->SetObj(TAtomDataAddr::CreateIdo(ido));
    filter->Equal = true;
    Filters->Add(std::move(filter));
  }
  for (int32_t i = 1; i <= ExtraFilters->Count(); ++i)
    Filters->Add(TRVSFilterCustom::Clone(ExtraFilters->Item(i)));
  // The extra filters are used once: they belong to the list that Exec_Begin opened, and a later
  // Select_Exec or Up_Exec rebuilds the filters without them.
  ExtraFilters->Clear();
}

void TRefValSelector::UpdateActivity() {
  if (Filters == nullptr) return;
  // The position is set first, since IsActiveAt and later Check both read it from the set. Active
  // is overwritten for each filter, so a value set by hand does not survive a move.
  Filters->CurCallPos = CurCallPos;
  for (int32_t i = 1; i <= Filters->Count(); ++i) {
    TRVSFilterCustom* filter = Filters->Item(i);
    filter->Active = filter->IsActiveAt(*Filters);
  }
}

void TRefValSelector::DumpState(std::string_view text) const {
  Log("================ TRefValSelector ======================= ");
  if (!text.empty()) Log(text);
  Log(Format("PrimeObjAddr: %s", {AtomText(PrimeObjAddr.get())}));
  Log(Format("PrimeRefPath: %s", {AtomText(PrimeRefPath.get())}));
  Log(Format("CallPath: %s", {AtomText(CallPath.get())}));
  Log(Format("Direction: %d", {Direction ? 1 : 0}));
  Log(Format("ObjHierAvail: %d", {ObjHierAvail ? 1 : 0}));
}

// --- CollectDirectSources ------------------------------------------------------------

std::unique_ptr<TIndexList> TRefValSelector::CollectDirectSources(const TDeclaration& declaration,
                                                                  TType* type, int32_t element,
                                                                  int32_t ida) {
  (void)declaration;
  // The list owns its items, so the paths released into it below are freed with it. If the type
  // has no live attribute of that IDA, the list comes back empty.
  auto result = std::make_unique<TIndexList>(freeObject);
  std::vector<std::pair<const TAttr*, int32_t>> pending;
  std::set<std::pair<const TAttr*, int32_t>> seen;
  if (const TAttr* start = SafeAttr(type, ida)) pending.emplace_back(start, element);
  // Each (attribute, element) is followed once, so the walk ends on cyclic metadata.
  while (!pending.empty()) {
    const auto [attr, elem] = pending.back();
    pending.pop_back();
    TSocket* socket = nullptr;
    while (attr->NextSocket(socket, 0)) {
      if (!IsInMain(*socket) || (socket->InFuncKind != ifkInit && socket->InFuncKind != ifkCalculate))
        continue;
      // The function is tested for the socket's own kind, so an attribute may contribute through
      // its initial value, its calculation or both.
      if (!Applies(*socket, elem) || !IsDirect(attr->GetInFunc(socket->InFuncKind))) continue;
      const TAttr* source = socket->GetA;
      if (source == nullptr) continue;
      std::vector<int32_t> elements;
      // Package access to an array stands for its elements one by one: with an ElementCount of 3
      // the paths for elements 1, 2 and 3 are added. Otherwise the partner's element is used, or 0
      // without a partner.
      if (socket->HasOption(TSocket::PackageAccess) && source->isArray())
        for (int32_t e = 1; e <= source->ElementCount; ++e) elements.push_back(e);
      else
        elements.push_back(socket->GetS != nullptr ? socket->GetS->Element : 0);
      for (const int32_t e : elements) {
        // The first insertion decides both for the result and for the further walk, so a source
        // reached by two routes is listed once.
        if (!seen.insert({source, e}).second) continue;
        result->Add(AsItem(OneStep(source->IDA, e).release()));
        pending.emplace_back(source, e);
      }
    }
  }
  return result;
}

}  // namespace zn
