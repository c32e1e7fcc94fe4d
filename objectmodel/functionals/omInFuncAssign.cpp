/*
 * Computes an attribute from the values of its parameters and writes the result as the new value
 * of the frame's single modifier. FillDecl describes a functional, each subclass starting from its
 * base's declaration; the Calc_ methods then answer the impulses. A recalculation or event rereads
 * parameters with GetParamValueAt, while a direct or data impulse may use the value it delivers.
 * Checked copies pass AssignDomainAccepts, and a refusal falls back to Keep or to no value. Two
 * functionals differ: one postpones the copy to a queued recalculation, one only reads its
 * parameters.
 */
#include "objectmodel/functionals/omInFuncAssign.h"

#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// Standard types a declaration names: "Типы данных" (any type), "Атомарные", "Число".
constexpr uint8_t kAnyTypeIDT = 1;
constexpr uint8_t kAtomicIDT = 2;
constexpr uint8_t kNumberIDT = 15;
// Non-array, single, base and complex; the same without complex.
constexpr uint8_t kAtomTargetShapes = 172;
constexpr uint8_t kPlainAtomShapes = 168;
// Every shape.
constexpr uint8_t kAnyShapes = 252;

// Replaces the class and the texts of a declaration that a base FillDecl has already filled;
// result type, shapes, image and parameters stay as inherited.
void FillTexts(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
               std::string_view symbol, std::string_view description) {
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = symbol;
  decl.Fields.Description = description;
}

// The texts, the image and what the class computes for.
void DeclareClass(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                  std::string_view symbol, std::string_view image, std::string_view description,
                  uint8_t resultType, uint8_t targetShapes) {
  decl.Declare(funcClass, caption, symbol, image, description, resultType, targetShapes);
}

// A value that exists and whose atom, if it has one, is not null.
bool HasValue(const TCustomVal* value) {
  if (value == nullptr) return false;
  const TAtomValue* atom = GetAtomOfOrNil(value);
  return atom == nullptr || !atom->IsNull();
}

// "keep": the new value is a copy of the target's current one.
void Keep(TInFrame& frame) {
  TSingleModifier& modifier = frame.Single();
  // The old value stays with the modifier, so the new one must be a copy of its own.
  modifier.SetNewValue(TCustomVal::Clone(modifier.GetOldValue(), true));
}

void SetCopy(TInFrame& frame, const TCustomVal* value) {
  frame.Single().SetNewValue(TCustomVal::Clone(value, true));
}

// A copy of the value when the domain check accepts it, else keep.
void SetChecked(TInFrame& frame, const TCustomVal* value) {
  if (AssignDomainAccepts(frame.Attr(), value))
    SetCopy(frame, value);
  else
    Keep(frame);
}

}  // namespace

// The tests run from cheap to costly: only a class value for an attribute that has a domain
// reaches the engine, everything else is accepted before that. A value whose type is no class, for
// instance, passes at the second test.
bool AssignDomainAccepts(const TAttr& attr, const TCustomVal* value) {
  if (value == nullptr) return true;
  const TType* type = value->GetType();
  if (type == nullptr || !type->isClass()) return true;
  if (!TDataEngineImpl::HasValueDomain(attr)) return true;
  // The check only reads the attribute.
  return ThreadContextImpl().Engine().CheckValueDomain(const_cast<TAttr&>(attr), value, true);
}

// --- TCopyFuncBase -------------------------------------------------------------------

TType* TCopyFuncBase::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.AType();
}

void TCopyFuncBase::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                   const TCustomVal* source) const {
  // The assignment replaces what earlier sources left, so the last source decides. With source A
  // accepted and then B refused the result is nothing, not A.
  accumulated = AssignDomainAccepts(target, source) ? TCustomVal::Clone(source, true) : nullptr;
}

TInParamRec& TCopyFuncBase::AddEqualParam(TInFuncDeclImpl& decl) {
  TInParamRec& param = decl.Params_.AddParam("=", "простое равно"_cp, false, false);
  param.AllowsSetSource = true;
  param.AllowsReverseSource = true;
  return param;
}

// --- TInFunc_AnySimpleEqual ----------------------------------------------------------

void TInFunc_AnySimpleEqual::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  DeclareClass(decl, StaticClass(), "Присвоение (с опустошением)"_cp, "=", "func_equal",
               "Присвоение значения источника (с опустошением)"_cp, kAnyTypeIDT, kAtomTargetShapes);
  // Derived declarations call this method first and then alter the parameter as Item(1), so it has
  // to stay number 1.
  AddEqualParam(decl).IterativeReverse_ = true;
}

// There is no fallback to Keep here: a parameter without value empties the attribute.
void TInFunc_AnySimpleEqual::Calc_Again(TInFrame& frame) {
  frame.Single().SetNewValue(GetParamValueAt(frame, 1));
}

void TInFunc_AnySimpleEqual::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  SetChecked(frame, TValRef::GetVal(data.NewValue.get()));
}

void TInFunc_AnySimpleEqual::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  switch (data.GetPhase()) {
    case wpReset:
      SetChecked(frame, TValRef::GetVal(data.GetValue()));
      return;
    case wpUnset:
      // The source has left, so the attribute is emptied; TInFunc_AnySimpleEqualWithoutUnset
      // catches this phase before it gets here.
      frame.Single().SetNewValue(nullptr);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

// Of the event only the phase is used, so on a reset the value is read from parameter 1, where
// FoldParamValue has applied the domain check.
void TInFunc_AnySimpleEqual::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  switch (data.GetPhase()) {
    case wpReset:
      frame.Single().SetNewValue(GetParamValueAt(frame, 1));
      return;
    case wpUnset:
      frame.Single().SetNewValue(nullptr);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

std::unique_ptr<TCustomVal> TInFunc_AnySimpleEqual::GetReverseValue(TReverseRec& rec) {
  return TCustomVal::Clone(rec.Modifier.GetNewValue(), true);
}

// --- TInFunc_AnySimpleEqualWithoutUnset ----------------------------------------------

void TInFunc_AnySimpleEqualWithoutUnset::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  FillTexts(decl, StaticClass(), "Присвоение"_cp, "=[nil]", "Присвоение"_cp);
  decl.Fields.ImageName = "func_equal";
  decl.Params_.Item(1)->HandlesUnset = true;
}

void TInFunc_AnySimpleEqualWithoutUnset::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, 1);
  // A value refused by the domain check arrives here as nothing and so keeps the old one too.
  if (HasValue(value.get()))
    frame.Single().SetNewValue(std::move(value));
  else
    Keep(frame);
}

void TInFunc_AnySimpleEqualWithoutUnset::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  // Must come before the base call, which would empty the attribute in this phase.
  if (data.GetPhase() == wpUnset) {
    Keep(frame);
    return;
  }
  TInFunc_AnySimpleEqual::Calc_URData(frame, data);
}

void TInFunc_AnySimpleEqualWithoutUnset::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  if (data.GetPhase() == wpUnset) {
    Keep(frame);
    return;
  }
  TInFunc_AnySimpleEqual::Calc_UREvent(frame, data);
}

// --- TInFunc_AtomBack ----------------------------------------------------------------

void TInFunc_AtomBack::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_AnySimpleEqualWithoutUnset::FillDecl(decl);
  FillTexts(decl, StaticClass(), "Back [=* без опустошения инициализационное]"_cp, "Back",
            "Простое равно"_cp);
  TInParamRec& param = *decl.Params_.Item(1);
  param.MultiSource = true;
  param.AllowsReverseSource = true;
}

namespace {

// AtomBack: a current value that is there stays; otherwise the delivered one is copied,
// unchecked.
void TakeIfEmpty(TInFrame& frame, const TCustomVal* delivered) {
  // With a current value of 3 and a delivered 5 the attribute stays 3; with no current value or a
  // null atom it becomes 5.
  if (HasValue(frame.Single().GetOldValue()))
    Keep(frame);
  else
    SetCopy(frame, delivered);
}

}  // namespace

void TInFunc_AtomBack::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  TakeIfEmpty(frame, TValRef::GetVal(data.NewValue.get()));
}

void TInFunc_AtomBack::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  TakeIfEmpty(frame, TValRef::GetVal(data.GetValue()));
}

// --- TInFunc_AnyMultySimpleEqualWithClearing -----------------------------------------

void TInFunc_AnyMultySimpleEqualWithClearing::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  // The "c" of the caption is a Latin letter, as it has always been stored and shown.
  FillTexts(
      decl, StaticClass(), "Присвоение (c опустошением, из множества источников)"_cp, "=[nil]*",
      "Позволяет строить множество источников данных. Реагирует на выемку значения по Unset. "_cp);
  TInParamRec& param = *decl.Params_.Item(1);
  param.MultiSource = true;
  param.HandlesUnset = false;
}

void TInFunc_AnyMultySimpleEqualWithClearing::FoldParamValue(
    const TAttr& target, std::unique_ptr<TCustomVal>& accumulated, const TCustomVal* source) const {
  // A source without value must not wipe out what an earlier one gave: 7, none, 9, none folds to
  // 9. If all are without value, the accumulated value is left as it came.
  if (!HasValue(source)) return;
  TInFunc_AnySimpleEqual::FoldParamValue(target, accumulated, source);
}

// The delivered value is that of one source only, while the result depends on all of them; so this
// and the two methods below reread the whole parameter. A source that leaves thus uncovers the
// value of an earlier one.
void TInFunc_AnyMultySimpleEqualWithClearing::Calc_Direct(TInFrame& frame, const TDirectIID&) {
  Calc_Again(frame);
}

void TInFunc_AnyMultySimpleEqualWithClearing::Calc_URData(TInFrame& frame, const TURDataIID&) {
  Calc_Again(frame);
}

void TInFunc_AnyMultySimpleEqualWithClearing::Calc_UREvent(TInFrame& frame, const TUREventIID&) {
  Calc_Again(frame);
}

// --- TInFunc_SignalEqual -------------------------------------------------------------

void TInFunc_SignalEqual::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_AnySimpleEqual::FillDecl(decl);
  const std::string caption = "Равно по событию"_cp;
  DeclareClass(decl, StaticClass(), caption, caption, "func_equal", caption, kAtomicIDT,
               kAtomTargetShapes);
  // Added after the parent's "=", so the events are parameter 2, the number tested by GetParamType
  // and GetParamShapes.
  decl.Params_.AddParam("События"_cp, "", true, false).AllowsSetSource = true;
}

TType* TInFunc_SignalEqual::GetParamType(int32_t n, const TFuncPnt& point) const {
  return n == 2 ? point.RootType() : TCopyFuncBase::GetParamType(n, point);
}

uint8_t TInFunc_SignalEqual::GetParamShapes(int32_t n, const TFuncPnt& point) const {
  return n == 2 ? kAnyShapes : TAtomIncomingFunc::GetParamShapes(n, point);
}

void TInFunc_SignalEqual::CalcResult(TInFrame& frame, int32_t) {
  frame.Single().SetNewValue(GetParamValueAt(frame, 1));
}

// --- TInFunc_BlinkLocker -------------------------------------------------------------

void TInFunc_BlinkLocker::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  DeclareClass(
      decl, StaticClass(), "Шумовой фильтр"_cp, "Фильтр"_cp, "filter",
      "Передает изменение атрибута 1 раз, когда источник его значения меняется несколько раз за одно транзакционное действие."_cp,
      kAnyTypeIDT, kAtomTargetShapes);
  AddEqualParam(decl);
}

void TInFunc_BlinkLocker::Calc_Again(TInFrame& frame) {
  // A TActionRecalc2 on top means a recalculation is running, and now the source is copied.
  // Without this test the posted recalculation would merely post another one and the value would
  // not arrive.
  if (dynamic_cast<const TActionRecalc2*>(ThreadContextImpl().TopAction()) != nullptr) {
    frame.Single().SetNewValue(GetParamValueAt(frame, 1));
    return;
  }
  PostRecalc(frame);
}

// The recalculation is not recorded on its own: re-executing the transaction replays the
// change of the source, which posts it again.
void TInFunc_BlinkLocker::PostRecalc(TInFrame& frame) {
  // The attribute shows its old value until the recalculation runs. If the source goes 1, 2, 3
  // within one action, the attribute stays at 1 and then takes 3.
  Keep(frame);
  std::unique_ptr<TAtomDataAddr> object = frame.ObjectAddr();
  // The recalculation finds its attribute by object address and path, so it cannot be posted
  // without the object.
  if (object == nullptr) RaiseError("нет объекта точки"_cp);
  auto recalc = std::make_unique<TActionRecalc2>();
  recalc->SetObjAddr(std::move(object));
  recalc->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(frame.Attr().IDA)},
                                         {frame.Exec().GetElemNum()}));
  ThreadContextImpl().Engine().QueueAction(std::move(recalc));
}

// --- TInFunc_Sequence ----------------------------------------------------------------

void TInFunc_Sequence::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  DeclareClass(decl, StaticClass(), "Последовательный вызов источников"_cp, "Sequence",
               "create_peer_to_peer", "Последовательно опрашиваются входные параметры"_cp,
               kNumberIDT, kPlainAtomShapes);
  // The five parameters match the loop in Calc_Again; the two counts have to change together.
  for (int32_t n = 1; n <= 5; ++n) {
    TInParamRec& param = decl.Params_.AddParam(std::to_string(n), "", true, false);
    param.AllowsSetSource = true;
    param.HandlesUnset = true;
    param.HandlesReset = true;
  }
}

TType* TInFunc_Sequence::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.RootType();
}

void TInFunc_Sequence::Calc_Again(TInFrame& frame) {
  Keep(frame);
  // The values are dropped; reading them is what evaluates the sources, and the rising number
  // gives the order.
  for (int32_t n = 1; n <= 5; ++n) GetParamValueAt(frame, n);
}

// A change of a source does not start the polling; in these three impulses the attribute is only
// kept.
void TInFunc_Sequence::Calc_Direct(TInFrame& frame, const TDirectIID&) {
  Keep(frame);
}

void TInFunc_Sequence::Calc_URData(TInFrame& frame, const TURDataIID&) {
  Keep(frame);
}

void TInFunc_Sequence::Calc_UREvent(TInFrame& frame, const TUREventIID&) {
  Keep(frame);
}

// --- TInFunc_FirstActualValue --------------------------------------------------------

void TInFunc_FirstActualValue::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const std::string caption = "Первое актуальное значение"_cp;
  DeclareClass(decl, StaticClass(), caption, caption, "func_case",
               "Берет первое не nil значение"_cp, kAtomicIDT, kAtomTargetShapes);
  for (int32_t n = 1; n <= 10; ++n)
    decl.Params_.AddParam("Значение №"_cp + std::to_string(n), "", false, false).AllowsSetSource =
        true;
}

TType* TInFunc_FirstActualValue::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.AType();
}

void TInFunc_FirstActualValue::CalcResult(TInFrame& frame, int32_t) {
  // Stops at the first hit, so later parameters are not read: with 1 empty, 2 a null atom and 3
  // holding 8 the result is 8 and 4 to 10 stay unread. If none has a value, no new value is set.
  for (int32_t n = 1; n <= 10; ++n) {
    std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, n);
    if (HasValue(value.get())) {
      frame.Single().SetNewValue(std::move(value));
      return;
    }
  }
}

}  // namespace zn
