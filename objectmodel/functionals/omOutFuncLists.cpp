/*
 * Answers questions about a stored list and, for the pass-through functional, writes element
 * changes back into it. The reading functionals narrow the call's value to a list; those that need
 * an element or key then move the list's cursor, and the shared helpers build the result from
 * wherever the cursor stands. The cursor is therefore shared state: it must be placed before a
 * helper reads it, and a call leaves it moved. Scanning and position functionals keep the common
 * walk in a base class and leave one step, Combine or FindPosition, to the derived class. Derived
 * declarations are filled base first, then overwritten with their own texts.
 */
#include "objectmodel/functionals/omOutFuncLists.h"

#include <string>
#include <utility>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constexpr int32_t kDataTypesIDT = 1;
constexpr int32_t kAtomicTypesIDT = 2;
constexpr uint8_t kSingleBase = 40;  // single, base

// The texts of a list functional: the description equals the caption; source type 1.
void ListTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
               std::string_view symbol) {
  // The static class is passed in because a derived FillDecl runs its parent's first; the second
  // call to this helper replaces the parent's class and texts with the derived ones.
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = caption;
  decl.Fields.Symbol = symbol;
  // Overwrites whatever source type was set before, so a functional with another source type has
  // to assign it after calling this helper.
  decl.SourceType_ = kDataTypesIDT;
}

// The list the call reads; nil when the stored value is none.
TListVal* ListOf(const TOutCallRec& call) {
  // The cast gives null both for a missing value and for a value that is not a list, so callers
  // treat the two alike.
  return dynamic_cast<TListVal*>(call.Value);
}

// Callers may dereference the list once this returns true; the null test comes first so that Count
// is not called on a missing list.
bool HasElements(const TListVal* list) {
  return list != nullptr && list->Count() > 0;
}

// Without a point there is no type to ask for, and the null type is passed on to the node creation
// as it is.
TType* NumberTypeAt(const TOutCallRec& call) {
  return call.Point != nullptr ? call.Point->NumberType() : nullptr;
}

std::unique_ptr<TOutResult> NumberResult(const TOutCallRec& call, long double value) {
  return TOutgoingFuncBase::Own(CreateAtomValOf(NumberTypeAt(call), TAtomFloat::CreateValue(value), vcSimple));
}

// The element at the cursor with its key as Second (none for a list without keys).
std::unique_ptr<TOutResult> CurrentElement(TListVal& list) {
  // Requires the cursor to stand on an element: callers reject an empty list and call First or
  // Last beforehand. Element and key are built as two separate nodes from the same cursor
  // position, so nothing may move it in between.
  std::unique_ptr<TOutResult> result = TOutgoingFuncBase::Own(CreateValueNode(list, true));
  if (list.HasKey()) result->SetSecond(std::make_unique<TValRef>(CreateKeyNode(list, true)));
  return result;
}

// The key at the cursor; no value for a list without keys.
std::unique_ptr<TOutResult> CurrentKey(TListVal& list) {
  // The keyless case is answered before the key node is built, so a list with elements but no keys
  // still gives a result without a value.
  if (!list.HasKey()) return std::make_unique<TOutResult>();
  return TOutgoingFuncBase::Own(CreateKeyNode(list, true));
}

// The shapes of one element of the point's attribute: non-array, single, base or
// complex.
uint8_t ElementShapes(const TFuncPnt& point) {
  // An interval attribute gives 128 + 32 + 4 = 164, another one 128 + 32 + 8 = 168.
  return static_cast<uint8_t>(128 | 32 | (point.isInterval() ? 4 : 8));
}

// The 0-based position of the first element whose key passes the comparison with K;
// -1 when none does. A list without keys has none.
int32_t FirstKeyWhere(TListVal& list, uint8_t operation, const TAtomValue& key) {
  // Scans in list order and does not rely on sorted keys. With keys 5, 9, 7 and K = 6 under "more
  // or equal", 5 fails and 9 passes, so the answer is 1, although 7 is nearer to K. On success the
  // cursor stays on the match; after a miss it stands on the last element.
  if (!list.HasKey()) return -1;
  const int32_t count = list.Count();
  for (int32_t i = 0; i < count; ++i) {
    list.SetPosition(i);
    // The list's key is the left operand and K the right one; swapping them would turn "greater
    // than K" into "less than K".
    if (TAtomValue::CompareOp(list.GetKeyAtom(), operation, &key)) return i;
  }
  return -1;
}

}  // namespace

// --- Equality ------------------------------------------------------------------------

void TOutFunc_ListEqual::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Равно"_cp, "=");
  // Has to follow ListTexts, which sets the description to the caption.
  decl.Fields.Description = "Дублирование хранимого значения"_cp;
  decl.KeyEqual = true;
  decl.ListPassThrough = true;
}

std::unique_ptr<TOutResult> TOutFunc_ListEqual::Calculate(const TOutCallRec& call) {
  if (call.ListImpulseMark) RaiseError("недопустимый вызов"_cp);
  // The value goes on without being narrowed to a list, so a missing value is not turned into an
  // empty result here, unlike in the reading functionals.
  return Refer(call.Value);
}

// Applies one element impulse to the stored list. The impulse's class selects the operation,
// tested in a fixed order, so an impulse class derived from two of the tested ones would take the
// earlier branch. Erase and delete differ in two ways: with elements (1, 5), (1, 5), (2, 5) and
// impulse key 1, data 5, erase removes both matches unless keys are unique, while delete removes
// one; and when nothing matches, erase does nothing while delete raises.
void TOutFunc_ListEqual::ReverseList(TOutListFrame& frame) {
  const auto* item = dynamic_cast<const TIterateListReverseImpulse*>(&frame.Impulse());
  if (item == nullptr) IfElseOutOfRange("LI is ...");
  const TAtomValue* key = item->GetKey();
  const TAtomValue* data = item->GetData();
  TListVal& list = *frame.List().GetList();
  if (dynamic_cast<const TInsertListReverseImpulse*>(item) != nullptr) {
    InsertElement(frame, key, data);
  } else if (dynamic_cast<const TEraseListReverseImpulse*>(item) != nullptr) {
    // Each round deletes one element, so the loop ends with the list.
    const bool unique = frame.Attr() != nullptr && frame.Attr()->HasOption(TAttr::KeyUnique);
    // Searches from position 0 again each time, because a deletion shifts the elements behind it.
    // A successful Find leaves the cursor on the match, which is what DeleteCurrent then removes.
    // Without an attribute keys count as not unique and the loop runs until no match is left.
    while (list.Find(0, key, data)) {
      DeleteCurrent(frame);
      if (unique) break;
    }
  } else if (dynamic_cast<const TDeleteListReverseImpulse*>(item) != nullptr) {
    // The error is raised before anything is deleted, so a failed delete leaves the list as it
    // was. Key and data are both put into the message, along with the element, attribute and
    // object address.
    if (!list.Find(0, key, data))
      throw ETransactError(Format("Элемент списка не найден Key=%s Val=%s"_cp,
                                  {TAtomValue::GetDebugText(key, false), TAtomValue::GetDebugText(data, false)}),
                           1, frame.Element(), frame.Attr(), frame.ObjectAddr());
    DeleteCurrent(frame);
  } else if (dynamic_cast<const TUpdateListReverseImpulse*>(item) != nullptr) {
    ReplaceElement(frame, key, data);
  } else if (dynamic_cast<const TTotalizeListReverseImpulse*>(item) != nullptr) {
    AccumulateElement(frame, key, data);
  } else {
    IfElseOutOfRange("ILI is ...");
  }
}

// The base version is not called, so only these two fields are written here; others keep what the
// caller put in.
void TOutFunc_ListEqual::GetKeySpec(const TFuncPnt& point, TOutKeySpec& spec) const {
  spec.TypeIDT = IDTOf(point.KeyType());
  spec.KeyComplex = point.KeyComplex();
}

// --- Count and presence --------------------------------------------------------------

void TOutFunc_ListElementCount::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Количество элементов в списке"_cp, "Count");
  decl.NotActive_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_ListElementCount::Calculate(const TOutCallRec& call) {
  const TListVal* list = ListOf(call);
  // A missing list counts as 0 and still yields a number, whereas the element and key functionals
  // yield no value in that case.
  return NumberResult(call, list != nullptr ? list->Count() : 0);
}

uint8_t TOutFunc_ListElementCount::GetShapes(const TFuncPnt&) const {
  return kSingleBase;
}

void TOutFunc_ListElementCountMoreZero::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Количество элементов в списке больше нуля"_cp, "Count > 0");
  decl.NotActive_ = true;
  decl.ComparisonKind = 4;
}

std::unique_ptr<TOutResult> TOutFunc_ListElementCountMoreZero::Calculate(const TOutCallRec& call) {
  TType* logic = call.Point != nullptr ? call.Point->LogicType() : nullptr;
  // A missing list and an empty one both give false rather than a result without a value, so the
  // answer is always a definite logic value.
  return Own(CreateAtomValOf(logic, TAtomLogic::CreateValue(HasElements(ListOf(call))), vcSimple));
}

uint8_t TOutFunc_ListElementCountMoreZero::GetShapes(const TFuncPnt&) const {
  return kSingleBase;
}

// --- First and last ------------------------------------------------------------------

void TOutFunc_ListFirstElement::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Первый элемент списка"_cp, "1st");
  decl.NotActive_ = true;
  decl.KeyEqual = true;
}

std::unique_ptr<TOutResult> TOutFunc_ListFirstElement::Calculate(const TOutCallRec& call) {
  TListVal* list = ListOf(call);
  // Must precede First: on an empty list there is no element for the cursor to stand on.
  if (!HasElements(list)) return std::make_unique<TOutResult>();
  list->First();
  return CurrentElement(*list);
}

uint8_t TOutFunc_ListFirstElement::GetShapes(const TFuncPnt& point) const {
  return ElementShapes(point);
}

void TOutFunc_ListLastElement::FillDecl(TOutFuncDeclImpl& decl) const {
  // Runs the first-element declaration to inherit its flags; the ListTexts call after it is what
  // replaces the class and texts.
  TOutFunc_ListFirstElement::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Последний элемент списка"_cp, "Last");
}

std::unique_ptr<TOutResult> TOutFunc_ListLastElement::Calculate(const TOutCallRec& call) {
  TListVal* list = ListOf(call);
  if (!HasElements(list)) return std::make_unique<TOutResult>();
  list->Last();
  return CurrentElement(*list);
}

void TOutFunc_FirtsListKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Значение первого ключа"_cp, "First Key");
  decl.NotActive_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_FirtsListKey::Calculate(const TOutCallRec& call) {
  TListVal* list = ListOf(call);
  if (!HasElements(list)) return std::make_unique<TOutResult>();
  list->First();
  return CurrentKey(*list);
}

uint8_t TOutFunc_FirtsListKey::GetShapes(const TFuncPnt& point) const {
  return KeyShapes(point.KeyComplex());
}

void TOutFunc_LastListKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_FirtsListKey::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Значение последнего ключа"_cp, "Last Key");
}

std::unique_ptr<TOutResult> TOutFunc_LastListKey::Calculate(const TOutCallRec& call) {
  TListVal* list = ListOf(call);
  if (!HasElements(list)) return std::make_unique<TOutResult>();
  list->Last();
  return CurrentKey(*list);
}

// --- Smallest and largest ------------------------------------------------------------

void TOutFunc_CustomListScanning::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  // Only the texts common to a base are set: caption and description are emptied for the derived
  // functionals to fill.
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption.clear();
  decl.Fields.Description.clear();
  decl.SourceType_ = kAtomicTypesIDT;
  decl.NotActive_ = true;
}

// Folds the list into one atom. Ownership of the accumulator passes into Combine and back at every
// step, so an override must return the atom it wants kept. For the minimum of 4, 2, 2, 7: 4 is
// copied, 2 replaces it, the second 2 is equal and 7 is greater, so 2 remains.
std::unique_ptr<TOutResult> TOutFunc_CustomListScanning::Calculate(const TOutCallRec& call) {
  TListVal* list = ListOf(call);
  if (!HasElements(list)) return std::make_unique<TOutResult>();
  std::unique_ptr<TAtomValue> accumulator;
  const int32_t count = list->Count();
  for (int32_t i = 0; i < count; ++i) {
    list->SetPosition(i);
    accumulator = Combine(std::move(accumulator), list->GetValueAtom());
  }
  // Finish gets the element count, so a derived fold can use it without counting in Combine. It
  // may also return null, which gives a result without a value.
  accumulator = Finish(std::move(accumulator), count);
  if (accumulator == nullptr) return std::make_unique<TOutResult>();
  return Own(CreateValueNodeOf(*list, std::move(accumulator)));
}

uint8_t TOutFunc_CustomListScanning::GetShapes(const TFuncPnt& point) const {
  return ElementShapes(point);
}

namespace {

// Without an accumulator a copy of the element; else the element's value when it
// compares as wanted against the accumulator (equal ones keep the first).
std::unique_ptr<TAtomValue> KeepWhere(std::unique_ptr<TAtomValue> accumulator, const TAtomValue* element,
                                      uint8_t wanted) {
  // The first element is cloned because later steps assign into the accumulator; working on the
  // list's own atom would alter stored data.
  if (accumulator == nullptr) return TAtomValue::Clone(element);
  if (element != nullptr && TAtomValue::Compare(element, accumulator.get()) == wanted)
    accumulator->Assign(element);
  return accumulator;
}

}  // namespace

void TOutFunc_ListElementMin::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomListScanning::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Минимальный элемент списка"_cp, "min");
  // Repeated after ListTexts, which has just reset the source type to the data-types one.
  decl.SourceType_ = kAtomicTypesIDT;
}

std::unique_ptr<TAtomValue> TOutFunc_ListElementMin::Combine(std::unique_ptr<TAtomValue> accumulator,
                                                             const TAtomValue* element) const {
  return KeepWhere(std::move(accumulator), element, cmpLess);
}

void TOutFunc_ListElementMax::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomListScanning::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Максимальный элемент списка"_cp, "name");
  decl.SourceType_ = kAtomicTypesIDT;
}

std::unique_ptr<TAtomValue> TOutFunc_ListElementMax::Combine(std::unique_ptr<TAtomValue> accumulator,
                                                             const TAtomValue* element) const {
  return KeepWhere(std::move(accumulator), element, cmpGreater);
}

// --- Positions -----------------------------------------------------------------------

void TOutFunc_ListElementPosCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  ListTexts(decl, StaticClass(), "CUSTOM Позиция элемента в списке с заданым ключом"_cp, "Custom Pos");
  decl.NotActive_ = true;
  decl.TargetParam_ = 2;
  decl.TargetParamCaption = "Ключ"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_ListElementPosCustom::Calculate(const TOutCallRec& call) {
  TListVal* list = ListOf(call);
  const TAtomValue* key = GetAtomOfOrNil(call.TargetValue);
  // Guards FindPosition, which may rely on a non-empty list and is given the key by reference.
  if (!HasElements(list) || key == nullptr) return std::make_unique<TOutResult>();
  const int32_t position = FindPosition(*list, *key);
  if (position < 0) return std::make_unique<TOutResult>();
  // Turns the 0-based position into a 1-based one: a match on the first element is 0 inside and 1
  // in the result. Hence -1, not 0, has to mark a miss.
  return NumberResult(call, position + 1);
}

uint8_t TOutFunc_ListElementPosCustom::GetShapes(const TFuncPnt&) const {
  return kSingleBase;
}

void TOutFunc_ListElementPosCustom::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TListOutgoingFunc::GetTargetParamSpec(point, spec);
  // Without a key type the parameter takes the attribute's value type, so that it still has a type
  // to be entered in.
  spec.TypeIDT = IDTOf(point.KeyType() != nullptr ? point.KeyType() : point.AType());
  spec.Shapes = kSingleBase;
}

void TOutFunc_ListElementPosByKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Позиция элемента в списке с заданым ключом"_cp, "Pos");
}

int32_t TOutFunc_ListElementPosByKey::FindPosition(TListVal& list, const TAtomValue& key) const {
  // The position is read only after a successful search, since otherwise the cursor does not mark
  // a match.
  return list.Find(0, &key, nullptr) ? list.GetPosition() : -1;
}

void TOutFunc_ListElementPosByMoreEqualKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Позиция элемента в списке с большим или равным ключом"_cp, "Pos");
}

int32_t TOutFunc_ListElementPosByMoreEqualKey::FindPosition(TListVal& list, const TAtomValue& key) const {
  // With keys 3, 5, 8 and K = 5 this finds index 1, shown as position 2.
  return FirstKeyWhere(list, coMoreEqual, key);
}

void TOutFunc_ListElementPosByMoreKey::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_ListElementPosCustom::FillDecl(decl);
  ListTexts(decl, StaticClass(), "Позиция элемента в списке с большим ключом"_cp, "Pos");
}

int32_t TOutFunc_ListElementPosByMoreKey::FindPosition(TListVal& list, const TAtomValue& key) const {
  // Strictly greater: with keys 3, 5, 8 and K = 5 it finds index 2, shown as position 3; with K =
  // 8 no key passes and the result holds no value.
  return FirstKeyWhere(list, coMore, key);
}

}  // namespace zn
