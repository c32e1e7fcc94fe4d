/*
 * Pairs the verdict of a limit's rule with the error text kept in its parameter 1. Both kinds of
 * check run the subclass's rule first and then collect the text through an engine frame, which a
 * value check builds from the execution point it is given and a condition check from one it makes
 * itself. A rule that throws therefore leaves the caller's text unchanged.
 */
#include "objectmodel/functionals/omLimitFuncs.h"

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"

namespace zn {

// The qualified call goes straight to TIncomingFunc, so an override in a class between is not run.
void TLimitFuncBase::CalcParamValue(TParamAccumRec& record) const {
  TIncomingFunc::CalcParamValue(record);
}

void TStdLimitIncomingFunc::FillDecl(TInFuncDeclImpl& decl) const {
  TLimitFuncBase::FillDecl(decl);
  // Clearing what the base declared makes the error text parameter 1, the index ErrorTextParam
  // relies on.
  decl.Params_.Clear();
  decl.Params_.AddParam("Текст ошибки"_cp,
                        "Текст ошибки, который будет сгенерирован при нарушении ограничения"_cp,
                        true, false);
}

// A subclass with further parameters must answer for them before falling back here, since any
// other index raises.
TType* TStdLimitIncomingFunc::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == ErrorTextParam) return point.StringType();
  throw EAbstractError();
}

void TStdLimitIncomingFunc::CalcParamValue(TParamAccumRec& record) const {
  if (record.ParamIndex != ErrorTextParam) {
    TLimitFuncBase::CalcParamValue(record);
    return;
  }
  const TCustomVal* source = record.Source != nullptr ? record.Source->Value() : nullptr;
  // A null accumulator marks the first source. Sources "A" and "B" first give a clone of "A", then
  // "AB", so the order of the sources shows in the message.
  if (record.Accumulated == nullptr) {
    record.Accumulated = TCustomVal::Clone(source, true);
    return;
  }
  const std::string joined = ValAsString(record.Accumulated.get(), "") + ValAsString(source, "");
  ValSetString(record.Accumulated.get(), joined);
}

// Joins the texts as CalcParamValue does, but reads the sources directly through a cursor, without
// an accumulated value.
std::string TStdLimitIncomingFunc::ErrorText(TInFrame& frame) {
  std::string text;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(ErrorTextParam, ifkLimit, false);
  while (sources->Next()) text += ValAsString(sources->Value(), "");
  return text;
}

TEngineInFrame LimitValueFrame(TInExec& exec) {
  auto* full = dynamic_cast<TFullInExec*>(&exec);
  if (full == nullptr) throw EAbstractError();
  return TEngineInFrame(*full);
}

namespace {

// Being a function, this check can run inside the constructor's initializer list, before exec is
// built on the point.
TModifyCustom& ModifyPointOf(TWavePnt& point) {
  auto* modify = dynamic_cast<TModifyCustom*>(&point);
  if (modify == nullptr) throw EAbstractError();
  return *modify;
}

}  // namespace

// The engine's impulse, which the engine holds as a variable: through it the sources
// read take the triggering value from the impulse.
TLimitConditionExec::TLimitConditionExec(TWavePnt& point, const TIncomingImpulse* impulse)
    : exec(ModifyPointOf(point), ifkLimit,
           const_cast<TFullIncomingImpulse*>(dynamic_cast<const TFullIncomingImpulse*>(impulse))) {}

// The text is replaced even when the value passes, so callers must go by the returned answer and
// not by whether the text is empty.
bool TStdLimitIncomingFunc::CheckValue(TInFrame& frame, TModifier& modifier, std::string& text) {
  const bool passes = DoCheckValue(frame, modifier);
  text = ErrorText(frame);
  return passes;
}

bool TStdLimitIncomingFunc::CheckValue(TInExec& exec, TModifier& modifier, std::string& text) {
  TEngineInFrame frame = LimitValueFrame(exec);
  return CheckValue(frame, modifier, text);
}

// The rule sees the point and impulse as they came; a point of the wrong kind raises only
// afterwards, when the execution point is built. An impulse that is not a TFullIncomingImpulse
// reaches that execution point as null. The condition is declared before the frame, so it outlives
// the frame built over it.
bool TStdLimitIncomingFunc::CheckCondition(TWavePnt& point, const TIncomingImpulse* impulse,
                                           const TCustomVal* value, std::string& text) {
  const bool passes = DoCheckCondition(point, impulse, value);
  TLimitConditionExec condition(point, impulse);
  TEngineInFrame frame(condition.exec);
  text = ErrorText(frame);
  return passes;
}

}  // namespace zn
