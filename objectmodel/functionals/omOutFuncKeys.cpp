/*
 * Picks one element of a stored keyed list by a key, or passes a stored value on to the object at
 * one end of a given list. For the key functionals, Calculate leads to Lookup, which searches with
 * SearchKey, steps down with MoveBelowKey when the flags ask for it, and copies the element under
 * the cursor. The month and year variants go through LookupByDateKey, which first replaces the
 * key. The list cursor is the state these helpers share: one leaves it where the next starts
 * reading, so their order matters. FAR adds a relation number and a fallback for lists of objects.
 */
#include "objectmodel/functionals/omOutFuncKeys.h"

#include <string_view>
#include <utility>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constexpr int32_t kDataTypesIDT = 1;
constexpr int32_t kDateIDT = 11;
constexpr int32_t kClassIDT = 29;
// Shape values are sums of bits: 40 is 32 + 8, and 44 is the same with bit 4 added, the bit
// GetShapes sets for an interval point.
constexpr uint8_t kSingleBase = 40;
constexpr uint8_t kListBase = 24;
constexpr uint8_t kSingleBaseOrComplex = 44;

// caption = description = symbol.
void SameTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) {
  // The declaration keeps the address, so the class info must outlive it; callers pass their
  // StaticClass().
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = caption;
  decl.Fields.Symbol = caption;
}

// The key of the call: nil without a target value or with a null atom.
const TAtomValue* KeyOf(const TOutCallRec& call) {
  // A null atom and an absent key become the same nil here, so callers need one test to tell that
  // no key was given.
  const TAtomValue* key = GetAtomOfOrNil(call.TargetValue);
  return key != nullptr && !key->IsNull() ? key : nullptr;
}

// Nil when the stored value is absent or is not a list; Lookup and FAR test for it before they
// touch the cursor.
TListVal* ListOf(const TOutCallRec& call) {
  return dynamic_cast<TListVal*>(call.Value);
}

// "Nothing found" is a result object with an empty Value, not a null pointer, so FAR can read
// result->Value without a test.
std::unique_ptr<TOutResult> NoValue() {
  return std::make_unique<TOutResult>();
}

// A result owning a copy of the element at the cursor.
std::unique_ptr<TOutResult> CurrentCopy(TListVal& list) {
  // Reads whatever element the cursor is on, so the caller must have placed it on the chosen one
  // first.
  return TOutgoingFuncBase::Own(CreateValueNode(list, true));
}

bool KeyAtCursorIs(TListVal& list, const TAtomValue& key) {
  return TAtomValue::CompareOp(list.GetKeyAtom(), coEqual, &key);
}

// From the first element with the key on, while the key stays, the first element whose
// data is an object address of the relation number; the cursor stays where the walk
// ended (on the last element when the list ends).
bool FindRelation(TListVal& list, const TAtomValue& key, int32_t relation) {
  // Starts at the cursor, so a successful Find has to come first. With keys 5, 5, 5, 7 and
  // relations 1, 2, 1 in the first three, key 5 and relation 2 stop at position 1; relation 3
  // walks on to the 7 and fails there.
  const int32_t count = list.Count();
  for (int32_t i = list.GetPosition(); i < count; ++i) {
    list.SetPosition(i);
    // Equal keys stand next to each other in the list, so the first different key ends the walk.
    if (!KeyAtCursorIs(list, key)) return false;
    const auto* addr = dynamic_cast<const TAtomDataAddr*>(list.GetValueAtom());
    // An element that is no object address, or a null one, is skipped and does not end the walk;
    // the null test comes before GetLayer.
    if (addr != nullptr && !addr->IsNull() && addr->GetLayer() == relation) return true;
  }
  return false;
}

// The search of step 3: the exact key, then (relation not 0) the relation among the
// elements of that key.
bool SearchKey(TListVal& list, const TAtomValue& key, int32_t relation) {
  // FindRelation and MoveBelowKey count on the cursor standing on the first of several equal keys:
  // further in, the walk would miss earlier relations and one step back could land on the same key
  // again.
  if (!list.Find(0, &key, nullptr)) return false;
  return relation == 0 || FindRelation(list, key, relation);
}

// The nearest element below the key: before the first element of the key when one was
// found, else before the place the key would be inserted at (behind every smaller key).
// False when there is none below.
bool MoveBelowKey(TListVal& list, const TAtomValue& key, bool found) {
  // With keys 10, 20, 20, 30: key 20 is found at position 1, so the result is position 0; key 25
  // is not found, would be inserted at 3, and gives position 2; key 5 would go to 0, which has
  // nothing below it.
  if (!found) list.Find(3, &key, nullptr);
  const int32_t place = list.GetPosition();
  if (place <= 0) return false;
  list.SetPosition(place - 1);
  return true;
}

// A copy of the date key as the step prepares it, of the key's own type.
std::unique_ptr<TCustomVal> PreparedKey(const TCustomVal& target, const TAtomDate& key,
                                        TPackedDate (*prepare)(const TPackedDate&)) {
  // Keeping the target's type lets the new key stand in for the old one in the search. The step
  // returns a new packed date, so the caller's key is unchanged.
  return CreateAtomValOf(target.GetType(), TAtomDate::CreatePacked(prepare(key.GetPacked())), vcSimple);
}

TPackedDate MonthStart(const TPackedDate& key) {
  TPackedDate date = key;
  date.Day = 1;
  return date;
}

// Goes through MonthStart so that the day is 1 as well: 15.08.2023 becomes 01.01.2023.
TPackedDate YearStart(const TPackedDate& key) {
  TPackedDate date = MonthStart(key);
  date.Month = 1;
  return date;
}

}  // namespace

// --- The common lookup ---------------------------------------------------------------

void TOutFunc_ValByKeyCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  // The inherited declaration is filled first because the lines below overwrite parts of it.
  // Descendants do the same with this one, and their KeyTexts call replaces the FuncClass set here
  // with their own class.
  TListOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.SourceType_ = kDataTypesIDT;
  decl.NotActive_ = true;
  decl.TargetParam_ = 2;
  decl.TargetParamCaption = "ключ"_cp;
}

void TOutFunc_ValByKeyCustom::KeyTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                       std::string_view caption) const {
  SameTexts(decl, funcClass, caption);
}

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::Calculate(const TOutCallRec& call) {
  return Lookup(call, LookupFlags(), 0);
}

// Gives 164 for an interval point and 168 for another one: exactly one of the bits 4 and 8 is set.
uint8_t TOutFunc_ValByKeyCustom::GetShapes(const TFuncPnt& point) const {
  return static_cast<uint8_t>(128 | 32 | (point.isInterval() ? 4 : 8));
}

void TOutFunc_ValByKeyCustom::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TListOutgoingFunc::GetTargetParamSpec(point, spec);
  spec.TypeIDT = IDTOf(point.KeyType());
  spec.Shapes = kSingleBase;
}

// With keys 10, 20, 30: key 20 gives 20 under klAcceptEqual and 10 under klTakeSmaller alone; key
// 25 gives 20 under klTakeSmaller and nothing under klAcceptEqual alone. With both flags the equal
// element wins. The empty list is ruled out first, so the moves that follow have an element to
// land on.
std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::Lookup(const TOutCallRec& call, uint8_t flags,
                                                            int32_t relation) {
  TListVal* list = ListOf(call);
  if (list == nullptr || list->Count() == 0) return NoValue();
  const TAtomValue* key = KeyOf(call);
  if (key == nullptr) {
    if ((flags & klLastByNil) == 0) return NoValue();
    list->Last();
    return CurrentCopy(*list);
  }
  // Searched even when an equal element is not accepted, since the hit tells MoveBelowKey where to
  // step down from.
  const bool found = SearchKey(*list, *key, relation);
  if ((flags & klAcceptEqual) != 0 && found) return CurrentCopy(*list);
  if ((flags & klTakeSmaller) != 0 && MoveBelowKey(*list, *key, found)) return CurrentCopy(*list);
  return NoValue();
}

std::unique_ptr<TOutResult> TOutFunc_ValByKeyCustom::LookupByDateKey(const TOutCallRec& call, uint8_t flags,
                                                                     TPackedDate (*prepare)(const TPackedDate&)) {
  const auto* key = dynamic_cast<const TAtomDate*>(KeyOf(call));
  // A missing key or one of another type is left to Lookup, so the rule for a nil key stays in one
  // place.
  if (key == nullptr) return Lookup(call, flags, 0);
  const std::unique_ptr<TCustomVal> prepared = PreparedKey(*call.TargetValue, *key, prepare);
  // The copy of the call borrows the prepared key, which must live until Lookup returns; the
  // caller's call record keeps its own key.
  TOutCallRec shifted = call;
  shifted.TargetValue = prepared.get();
  return Lookup(shifted, flags, 0);
}

void TOutFunc_ValByKeyCustom::DateKeySpec(const TFuncPnt&, TOutParamSpec& spec) {
  spec.TypeIDT = kDateIDT;
  spec.Shapes = kSingleBase;
}

// --- The registered lookups ----------------------------------------------------------

void TOutFunc_ValBySmalleKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "значение с меньшим ключом"_cp);
}

void TOutFunc_ValByEqualOrSmalleKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "значение с равным или меньшим ключом"_cp);
}

void TOutFunc_ValBySmalleKey_LastByNil::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(),
           "значение с равным ключом, при пустом ключе берется последний элемент списка"_cp);
}

void TOutFunc_ValByEqualOrSmalleKey_LastByNil::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(),
           "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка"_cp);
}

void TOutFunc_ValByEqualKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "значение с равным ключом"_cp);
}

// --- Months and years ----------------------------------------------------------------

void TOutFunc_ValBySmalleKeyMonth::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "текущее значение предыдущего месяца"_cp);
}

// For the key 15.03.2024 the search runs with 01.03.2024 and takes the nearest smaller key: an
// element of 29.02.2024 qualifies, one of 01.03.2024 does not. If February has no element, an
// earlier month supplies it.
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleKeyMonth::Calculate(const TOutCallRec& call) {
  return LookupByDateKey(call, LookupFlags(), MonthStart);
}

void TOutFunc_ValBySmalleKeyMonth::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  DateKeySpec(point, spec);
}

void TOutFunc_ValBySmalleEqualKeyMonth::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "текущее значение месяца"_cp);
}

// For the key 15.03.2024 the search runs with 01.04.2024, so an element of 31.03.2024 qualifies
// and one of 01.04.2024 does not.
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleEqualKeyMonth::Calculate(const TOutCallRec& call) {
  return LookupByDateKey(call, LookupFlags(), [](const TPackedDate& key) {
    // The day is set to 1 before the shift, so that a key such as 31 January does not ask for a
    // 31st of February.
    return ShiftDate(MonthStart(key), etnMonth, false, nullptr, 1);
  });
}

void TOutFunc_ValBySmalleEqualKeyMonth::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  DateKeySpec(point, spec);
}

void TOutFunc_ValBySmalleKeyYear::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "текущее значение предыдущего года"_cp);
}

// For a key in 2024 the search runs with 01.01.2024 and takes the nearest element before it.
std::unique_ptr<TOutResult> TOutFunc_ValBySmalleKeyYear::Calculate(const TOutCallRec& call) {
  return LookupByDateKey(call, LookupFlags(), YearStart);
}

void TOutFunc_ValBySmalleKeyYear::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  DateKeySpec(point, spec);
}

void TOutFunc_ValBySmalleEqualKeyYear::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "текущее значение года"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_ValBySmalleEqualKeyYear::Calculate(const TOutCallRec& call) {
  // The step is passed as a plain function pointer, so this lambda must not capture anything. A
  // key in 2024 becomes 01.01.2025.
  return LookupByDateKey(call, LookupFlags(), [](const TPackedDate& key) {
    return ShiftDate(YearStart(key), etnYear, false, nullptr, 1);
  });
}

void TOutFunc_ValBySmalleEqualKeyYear::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  DateKeySpec(point, spec);
}

// --- FAR -----------------------------------------------------------------------------

void TOutFunc_FAR::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ValByKeyCustom::FillDecl(decl);
  KeyTexts(decl, StaticClass(), "FAR (значение с равным ключом)"_cp);
  // Has the same value as GetCompareKind in the class; change the two together.
  decl.ComparisonKind = 1;
}

std::unique_ptr<TOutResult> TOutFunc_FAR::Calculate(const TOutCallRec& call) {
  // Leaves before the fallback below, so a call without a key does not yield the reference to
  // object 0.
  if (KeyOf(call) == nullptr) return NoValue();
  // An unset parameter counts as 0, which accepts any relation; the parameter is held as a float
  // and rounded to a whole number.
  const int32_t relation = relation_ != nullptr ? RoundToInt(relation_->GetAsFloat()) : 0;
  std::unique_ptr<TOutResult> result = Lookup(call, LookupFlags(), relation);
  if (TValRef::GetVal(result->Value.get()) != nullptr) return result;
  // No element of the key (or of the relation), the list empty or not: for a list of
  // objects the empty reference to object 0, of the element type. A grouping reads it as
  // "no group of this key yet" and creates one of that type; the element the search
  // stopped at carries another key and would put the object into a wrong group.
  TListVal* list = ListOf(call);
  if (list == nullptr) return result;
  // This atom serves as a probe of the list's element type and is then dropped; a list of other
  // data keeps the result without a value.
  std::unique_ptr<TAtomValue> atom = NewValueAtom(*list, false);
  if (dynamic_cast<TAtomDataAddr*>(atom.get()) == nullptr) return result;
  return Own(CreateValueNodeOf(*list, TAtomDataAddr::CreateIdo(0)));
}

// The functional keeps ownership. The pointer is nil until a parameter is set and is no longer
// valid once SetParam replaces the value.
TAtomValue* TOutFunc_FAR::GetParam(int32_t n) const {
  if (n != 1) CaseOutOfRange("index");
  return relation_.get();
}

void TOutFunc_FAR::SetParam(int32_t, std::unique_ptr<TAtomValue> value) {
  relation_ = std::move(value);
}

std::unique_ptr<TAtomValue> TOutFunc_FAR::CreateDefaultParam(int32_t n) const {
  if (n != 1) CaseOutOfRange("index");
  return TAtomFloat::CreateValue(0);
}

std::string TOutFunc_FAR::GetParamCaption(int32_t n) const {
  if (n != 1) CaseOutOfRange("index");
  return "№ реляции"_cp;
}

std::string TOutFunc_FAR::GetParamDomain(int32_t) const {
  return "0 OR 1 OR 2";
}

// --- List selectors ------------------------------------------------------------------

void TOutFunc_SelByListCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.SourceType_ = kDataTypesIDT;
  decl.SourceShapes_ = kSingleBaseOrComplex;
  decl.SourceParam_ = 2;
  decl.SourceParamCaption = "адрес объекта"_cp;
  decl.TargetParam_ = 2;
  decl.TargetParamCaption = "список/сортировка"_cp;
  decl.Reversible_ = false;
}

void TOutFunc_SelByListCustom::SelTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                        std::string_view caption) const {
  SameTexts(decl, funcClass, caption);
}

// Three inputs meet here: Value is what gets passed on, SourceValue the object asked about,
// TargetValue the list. With the list A, B, C and skLast, object C receives the value, while A and
// B get a result without one.
std::unique_ptr<TOutResult> TOutFunc_SelByListCustom::Calculate(const TOutCallRec& call) {
  const TAtomValue* object = GetAtomOfOrNil(call.SourceValue);
  auto* list = dynamic_cast<TListVal*>(call.TargetValue);
  if (call.Value == nullptr || object == nullptr || object->IsNull() || list == nullptr || list->Count() == 0)
    return NoValue();
  // Moves the cursor of the list given as the target parameter; Count was tested above, so there
  // is an element at either end.
  switch (SelKind()) {
    case skLast:
      list->Last();
      break;
    case skFirst:
      list->First();
      break;
    default:
      CaseOutOfRange("AKind");
  }
  const TAtomValue* element = list->GetValueAtom();
  if (element == nullptr || !element->IsEqual(object)) return NoValue();
  // The result owns a clone, so the stored value stays with the caller.
  return Own(TCustomVal::Clone(call.Value, true));
}

void TOutFunc_SelByListCustom::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const {
  TAtomOutgoingFunc::GetSourceParamSpec(point, spec, second);
  spec.TypeIDT = kClassIDT;
  spec.Shapes = kSingleBase;
}

// The inherited spec is filled first, then type and shapes are narrowed to a list, which Calculate
// needs: a target that is not a TListVal gives no value.
void TOutFunc_SelByListCustom::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  spec.TypeIDT = kClassIDT;
  spec.Shapes = kListBase;
}

void TOutFunc_SelByListLast::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  SelTexts(decl, StaticClass(), "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку"_cp);
}

void TOutFunc_SelByListFirst::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_SelByListCustom::FillDecl(decl);
  SelTexts(decl, StaticClass(), "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку"_cp);
}

}  // namespace zn
