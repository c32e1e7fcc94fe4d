/*
 * Hands stored values on, either as they are or held back by a key, an element number, a logic
 * lock or a condition, and fetches values from the top of an object hierarchy or from a numbered
 * array element. Each Calculate reads its parameters, then answers with Refer for a value the call
 * already holds, or with Own for one obtained during the call. A blocked transfer yields nil or an
 * emptied copy, depending on the functional. In FillDecl the base runs first and Texts next,
 * because Texts resets fields that the lines after it set. Writes go through WriteSingle, after
 * the lock test where there is one.
 */
#include "objectmodel/functionals/omOutFuncSimplest.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"

namespace zn {

// constinit makes the compiler reject any run-time initialisation, so the log can be used from
// static initialisers elsewhere, whatever their order.
constinit TUnitLog gOutFuncSimplestLog("omOutFuncSimplest");

TUnitLog& OutFuncSimplestLog() {
  return gOutFuncSimplestLog;
}

namespace {

constexpr int32_t kDataTypesIDT = 1;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kSingleBase = 40;           // single, base
constexpr uint8_t kSingleBaseOrComplex = 44;  // single, base, complex
// 232 is kSingleBase (40) with the bits 128 and 64 added, which lets a source-side locker be an
// array as well.
constexpr uint8_t kLockerSourceShapes = 232;  // non-array or array, single, base

// A result owning an emptied copy of the value.
std::unique_ptr<TOutResult> Emptied(const TCustomVal* value) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(value, true);
  // Clearing acts on the clone, so the stored value keeps its content. A nil copy skips this step
  // and goes to Own as it is.
  if (copy != nullptr) copy->Clear();
  return TOutgoingFuncBase::Own(std::move(copy));
}

// Whether the call carries the (second) source parameter: flagged by the caller or
// routed by the socket.
bool HasSource(const TOutgoingFunc& func, const TOutCallRec& call) {
  // A parameter can be connected and still have no value. The two states must stay apart, since a
  // connected but empty locker blocks while an unconnected one does not.
  return func.HasSourceValue() || call.SourceValue != nullptr ||
         (call.Socket != nullptr && call.Socket->GetCtxS != nullptr);
}
// The second source parameter has no flag to ask, so only its value or its socket routing shows
// that it is connected.
bool HasSource2(const TOutCallRec& call) {
  return call.SourceValue2 != nullptr || (call.Socket != nullptr && call.Socket->GetCtxS2 != nullptr);
}
bool HasTarget(const TOutgoingFunc& func, const TOutCallRec& call) {
  return func.HasTargetValue() || call.TargetValue != nullptr;
}

// The key parameter: the point's key type and key shape, else type 1 single base or
// complex.
void KeySpec(const TFuncPnt& point, TOutParamSpec& spec) {
  if (const TType* key = point.KeyType(); key != nullptr) {
    spec.TypeIDT = key->IDT;
    spec.Shapes = TOutgoingFuncBase::KeyShapes(point.KeyComplex());
    return;
  }
  spec.TypeIDT = kDataTypesIDT;
  spec.Shapes = kSingleBaseOrComplex;
}

// The texts of a functional whose symbol and description equal its caption.
void Texts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) {
  // Besides the texts it sets the source type and comparison kind 2, so a functional that needs
  // another symbol, description or kind has to assign it after this call.
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = caption;
  decl.Fields.Symbol = caption;
  decl.SourceType_ = kDataTypesIDT;
  decl.ComparisonKind = 2;
}

// The modifier of the write takes a copy of the written single value.
void WriteSingle(TOutReverseExec& exec) {
  const auto* single = dynamic_cast<const TSingleReverseImpulse*>(&ReverseImpulseOf(exec));
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  // Both casts must succeed before anything is written: an impulse or a modifier that is not for a
  // single value raises here and leaves the modifier untouched.
  if (single == nullptr || modifier == nullptr) AlgorithmicError("not (Impulse is TSingleReverseImpulse)");
  // The modifier gets its own clone, so the impulse keeps the value it carries.
  modifier->SetNewValue(TCustomVal::Clone(single->GetValue(), true));
}

}  // namespace

const TReverseImpulse& ReverseImpulseOf(TOutReverseExec& exec) {
  return exec.Impulse();
}

// --- Equality ------------------------------------------------------------------------

void TOutFunc_AtomEqual::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Равно"_cp);
  // Set after Texts, which has just filled the description and symbol with the caption.
  decl.Fields.Description = "Дублирование хранимого значения"_cp;
  decl.Fields.Symbol = "=";
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqual::Calculate(const TOutCallRec& call) {
  return Refer(call.Value);
}

void TOutFunc_AtomEqual::Reverse(TOutReverseExec& exec) {
  WriteSingle(exec);
}

void TOutFunc_AtomEqualContext::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  // Texts is not called again, so source type, comparison kind and reversibility stay as
  // TOutFunc_AtomEqual set them; only the class and the wording need replacing.
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Равно с ключом"_cp;
  decl.Fields.Description = "Дублирование хранимого значения + ключом"_cp;
  decl.Fields.Symbol = "=+key";
  decl.SourceParam_ = 2;
  decl.SourceParamCaption = "ключ"_cp;
  decl.KeyEqual = true;
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualContext::Calculate(const TOutCallRec& call) {
  // The value is the same as for plain equality; the source parameter travels beside it as its
  // key.
  return Refer(call.Value, call.SourceValue);
}

void TOutFunc_AtomEqualContext::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                   bool second) const {
  TOutFunc_AtomEqual::GetSourceParamSpec(point, spec, second);
  KeySpec(point, spec);
}

void TOutFunc_AtomEqualByElem::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  Texts(decl, StaticClass(), "Равно с блокировкой по номеру элемента массива"_cp);
  decl.Fields.Description =
      "Применять для передачи значения в заданный номер элемента массива. Номер элемента - число."_cp;
  decl.Fields.Symbol = "= по номеру элемента"_cp;
  // The base switched this on and would also lend its Reverse, so it has to be switched off after
  // the base call.
  decl.Reversible_ = false;
  decl.KeyEqual = true;
  decl.SourceParam_ = 1;
  decl.TargetParam_ = 1;
  decl.SourceParamCaption = "Номер элемента массива"_cp;
  decl.TargetParamCaption = decl.SourceParamCaption;
}

// Zero stands for no number given: two zeros let every element through, and two different non-zero
// numbers let none. With 3 and 0, element 3 passes and element 2 does not; with 3 and 3, only
// element 3 passes.
bool TOutFunc_AtomEqualByElem::ElementPasses(long double source, long double target, int32_t element) {
  // Fractions are cut towards zero before the sign is tested, so 2.9 selects element 2, and -0.5
  // counts as no number rather than as a negative one.
  long double s = std::trunc(source);
  long double t = std::trunc(target);
  // A negative number always blocks: two different non-zero numbers.
  if (s < 0 || t < 0) {
    s = 1;
    t = 2;
  }
  if (s == 0 && t == 0) return true;
  if (s != 0 && t != 0 && s != t) return false;
  return element == s || element == t;
}

std::unique_ptr<TOutResult> TOutFunc_AtomEqualByElem::Calculate(const TOutCallRec& call) {
  const int32_t element = call.Point != nullptr ? call.Point->GetElem() : 0;
  if (ElementPasses(NumberOrZero(call.SourceValue), NumberOrZero(call.TargetValue), element))
    return Refer(call.Value);
  // A blocked element still produces a node, the emptied clone, where the logic locker for atoms
  // returns nil.
  return Emptied(call.Value);
}

void TOutFunc_AtomEqualByElem::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                  bool second) const {
  TOutFunc_AtomEqual::GetSourceParamSpec(point, spec, second);
  // Assigns the whole spec, so nothing the base call put there remains; KeySpec, in contrast, sets
  // just the type and the shapes.
  spec = {kNumericTypesIDT, kSingleBase};
}

void TOutFunc_AtomEqualByElem::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TOutFunc_AtomEqual::GetTargetParamSpec(point, spec);
  spec = {kNumericTypesIDT, kSingleBase};
}

// --- The top of the hierarchy --------------------------------------------------------

void TOutFunc_ObjHierTopVal::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AtomEqual::FillDecl(decl);
  Texts(decl, StaticClass(), "значение из вершины объектной иерархии"_cp);
  // Turned off after the base call, since the value comes from another object than the one at the
  // point.
  decl.Reversible_ = false;
}

std::unique_ptr<TOutResult> TOutFunc_ObjHierTopVal::Calculate(const TOutCallRec& call) {
  auto* object = call.Point != nullptr ? dynamic_cast<TStructValImpl*>(call.Point->GetObj()) : nullptr;
  const TType* type = object != nullptr ? object->GetType() : nullptr;
  // Without a structured object, or with a type that has no object hierarchy, it works as plain
  // equality.
  if (type == nullptr || !type->isObjHier()) return TOutFunc_AtomEqual::Calculate(call);
  TAttr* link = type->ObjHierAttr;
  // The climb uses its own instance opened by address, because StepInto moves that instance and
  // the caller's object must stay where it is.
  std::unique_ptr<TStructValImpl> current = TStructValImpl::CreateByAddr(object->Addr());
  // Every object climbed through, by its address text: a repeat is a cycle.
  std::set<std::string> visited;
  // The starting object counts as visited, so a chain that leads back to it is caught as well.
  visited.insert(current->Addr().GetAsString());
  // The top is the object whose hierarchy link is empty. A to B to C stops at C; a start without a
  // link is its own top and skips the loop.
  while (!current->HierAttrEmpty()) {
    current->StepInto(link->IDA, 0, 0);
    std::string address = current->Addr().GetAsString();
    // insert reports false for an address already present. With A to B to A the second A raises,
    // where the loop would otherwise never end. The address is cloned for the error because
    // current is destroyed as the exception leaves.
    if (!visited.insert(address).second)
      throw ETransactError("Циклическая ссылка в объектной иерархии: объект ["_cp + address +
                               "] встречен повторно по атрибуту ["_cp + link->Name + "]",
                           1, 0, link, CloneAsDataAddr(&current->Addr()));
  }
  // Reads the attribute and element the point names, but from the top object.
  return Own(current->GetAttrVal(call.Point->GetAttr()->IDA, call.Point->GetElem()));
}

// --- Logic lockers -------------------------------------------------------------------

bool TOutFunc_EqualWithLogicLocker::Blocks(bool hasSource, const TCustomVal* source, bool hasTarget,
                                           const TCustomVal* target) {
  // An unconnected locker never blocks; a connected one must be true, and an empty value counts as
  // false. Source true with no target passes; source true with target false blocks. Being static,
  // the rule also serves the list functional.
  return (hasSource && !LogicOrFalse(source)) || (hasTarget && !LogicOrFalse(target));
}

namespace {

// Shared by the atom and list lockers, which differ only in the class passed in. Each caller runs
// its own base FillDecl first.
void FillLockerDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass) {
  Texts(decl, funcClass, "Передача значения с логической блокировкой"_cp);
  decl.SourceParam_ = 1;
  decl.TargetParam_ = 1;
  decl.SourceParamCaption = "значение для блокирования передачи у источника"_cp;
  decl.TargetParamCaption = "значение для блокирования передачи у цели"_cp;
}

void LockerSourceSpec(TOutParamSpec& spec) {
  spec = {kLogicIDT, kLockerSourceShapes};
}

// Also used for the second source parameter of the functional that combines a key with a lock.
void LockerTargetSpec(TOutParamSpec& spec) {
  spec = {kLogicIDT, kSingleBase};
}

}  // namespace

void TOutFunc_EqualWithLogicLocker::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillLockerDecl(decl, StaticClass());
  // Set here and not in FillLockerDecl, because the list locker shares that function but defines
  // no Reverse.
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithLogicLocker::Calculate(const TOutCallRec& call) {
  // The connection flags go in along with the values, so a connected locker without a value blocks
  // too.
  if (Blocks(HasSource(*this, call), call.SourceValue, HasTarget(*this, call), call.TargetValue))
    return nullptr;
  return Refer(call.Value);
}

void TOutFunc_EqualWithLogicLocker::Reverse(TOutReverseExec& exec) {
  // Applies the same rule as reading, and does so before WriteSingle, so a blocked write raises
  // with the modifier still unchanged.
  if (Blocks(exec.HasSourceParam(), exec.SourceParamValue(), exec.HasTargetParam(), exec.TargetParamValue())) {
    // The cast only serves the error's details. Another kind of exec still raises, with no
    // attribute or address and with element 0.
    const auto* full = dynamic_cast<const TFullOutReverseExec*>(&exec);
    TAttr* attr = full != nullptr ? &full->Point().Attribute() : nullptr;
    const int32_t element = full != nullptr ? full->Point().Element() : 0;
    throw ETransactError(
        "реверс не может отработать в данное значение, так как передача блокирована логическим значением"_cp,
        1, element, attr, full != nullptr ? CloneAsDataAddr(&full->Point().Object().Addr()) : nullptr);
  }
  WriteSingle(exec);
}

void TOutFunc_EqualWithLogicLocker::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                       bool second) const {
  TAtomOutgoingFunc::GetSourceParamSpec(point, spec, second);
  LockerSourceSpec(spec);
}

void TOutFunc_EqualWithLogicLocker::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  LockerTargetSpec(spec);
}

void TOutFunc_EqualWithKeyAndLogicLocker::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Передача значения с логической блокировкой и ключом"_cp);
  decl.KeyEqual = true;
  // The first source parameter carries the key and the second the lock; Calculate and
  // GetSourceParamSpec rely on this order.
  decl.SourceParam_ = 1;
  decl.SourceParamCaption = "ключ"_cp;
  decl.SourceParam2 = 1;
  decl.SourceParam2Caption = "значение для блокирования передачи"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_EqualWithKeyAndLogicLocker::Calculate(const TOutCallRec& call) {
  // Only a connected second parameter can block; if none is connected, the value passes.
  if (HasSource2(call) && !LogicOrFalse(call.SourceValue2)) return nullptr;
  return Refer(call.Value, HasSource(*this, call) ? call.SourceValue : nullptr);
}

void TOutFunc_EqualWithKeyAndLogicLocker::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                             bool second) const {
  TAtomOutgoingFunc::GetSourceParamSpec(point, spec, second);
  // One method describes both source parameters, and second tells which one is being asked for.
  if (second)
    LockerTargetSpec(spec);
  else
    KeySpec(point, spec);
}

void TListOutFunc_EqualWithLogicLocker::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  FillLockerDecl(decl, StaticClass());
}

std::unique_ptr<TOutResult> TListOutFunc_EqualWithLogicLocker::Calculate(const TOutCallRec& call) {
  if (!TOutFunc_EqualWithLogicLocker::Blocks(HasSource(*this, call), call.SourceValue,
                                             HasTarget(*this, call), call.TargetValue))
    return Refer(call.Value);
  const TType* type = call.Point != nullptr ? call.Point->AType() : nullptr;
  // When blocked, a value of a class type yields nil, while other types yield an emptied copy.
  if (type != nullptr && type->isClass()) return nullptr;
  return Emptied(call.Value);
}

void TListOutFunc_EqualWithLogicLocker::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                           bool second) const {
  TListOutgoingFunc::GetSourceParamSpec(point, spec, second);
  LockerSourceSpec(spec);
}

void TListOutFunc_EqualWithLogicLocker::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TListOutgoingFunc::GetTargetParamSpec(point, spec);
  LockerTargetSpec(spec);
}

// --- Choice and array element --------------------------------------------------------

void TOutFunc_OdnoIliDrugoe::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Или (одно или другое значение)"_cp);
  decl.Fields.Symbol = "Или"_cp;
  // Texts has set 2, so the 0 has to come after it.
  decl.ComparisonKind = 0;
  decl.SourceParam_ = 2;
  decl.TargetParam_ = 2;
  decl.SourceParam2 = 2;
  decl.SourceParamCaption = "Значение, если НЕТ"_cp;
  decl.TargetParamCaption = "Условие"_cp;
}

std::unique_ptr<TOutResult> TOutFunc_OdnoIliDrugoe::Calculate(const TOutCallRec& call) {
  // A missing condition counts as false and selects the source parameter. The chosen value may be
  // nil and is passed to Refer as it is.
  return Refer(LogicOrFalse(call.TargetValue) ? call.Value : call.SourceValue);
}

void TOutFunc_OdnoIliDrugoe::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                bool second) const {
  TAtomOutgoingFunc::GetSourceParamSpec(point, spec, second);
  // The alternative takes the attribute's own type, so both branches yield the same type; 0 is
  // used when the point has none.
  spec.TypeIDT = point.AType() != nullptr ? point.AType()->IDT : 0;
  // An interval point gives 32 | 4 = 36, another point 32 | 8 = 40, which equals kSingleBase.
  spec.Shapes = static_cast<uint8_t>(32 | (point.isInterval() ? 4 : 8));
}

void TOutFunc_OdnoIliDrugoe::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  spec = {kLogicIDT, kSingleBase};
}

void TOutFunc_ArrayGetValByIndex::FillDecl(TOutFuncDeclImpl& decl) const {
  TArrayAtomOutgoingFunc::FillDecl(decl);
  // The base's symbol is saved as a copy because Texts overwrites that field with the caption; it
  // is put back right after.
  const std::string symbol = decl.Fields.Symbol;
  Texts(decl, StaticClass(), "Значение элемента массива по номеру"_cp);
  decl.Fields.Symbol = symbol;
  decl.ComparisonKind = 0;
  decl.TargetParam_ = 2;
  decl.TargetParamCaption = "Номер элемента массива"_cp;
}

int32_t TOutFunc_ArrayGetValByIndex::ElementOf(long double number, int32_t count) {
  // NaN and the infinities are turned away first, as they could not be rounded and converted to an
  // integer. 0 means no element throughout, since elements count from 1.
  if (!std::isfinite(number)) return 0;
  // To the nearest, ties to even.
  long double rounded = std::floor(number + 0.5L);
  // Exactly 0.5 above the number means a tie: 2.5 is first rounded to 3, which is odd, and drops
  // to 2, while 3.5 stays at 4. 2.4 is no tie and is already 2.
  if (rounded - number == 0.5L && std::fmod(rounded, 2.0L) != 0) rounded -= 1;
  // The range is tested before the cast, so the converted value fits. With 5 elements, 5.5 rounds
  // to 6 and gives 0; 0.5 rounds to 0 and gives 0 as well.
  return rounded >= 1 && rounded <= count ? static_cast<int32_t>(rounded) : 0;
}

std::unique_ptr<TOutResult> TOutFunc_ArrayGetValByIndex::Calculate(const TOutCallRec& call) {
  auto result = std::make_unique<TOutResult>();
  // Each failing case returns the same empty result object instead of nil: no point or attribute
  // here, no valid element or structured object below.
  if (call.Point == nullptr || call.Point->GetAttr() == nullptr) return result;
  // A missing number counts as 0 and therefore selects no element.
  const int32_t element = ElementOf(NumberOrZero(call.TargetValue), call.Point->ElementCount());
  auto* object = dynamic_cast<TStructValImpl*>(call.Point->GetObj());
  if (element == 0 || object == nullptr) return result;
  // The element is read from the object at the point; call.Value is not used.
  result->Value = std::make_unique<TValRef>(object->GetAttrVal(call.Point->GetAttr()->IDA, element));
  return result;
}

void TOutFunc_ArrayGetValByIndex::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TArrayAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  spec = {kNumericTypesIDT, kSingleBase};
}

}  // namespace zn
