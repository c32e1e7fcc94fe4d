/*
 * Gives scripts a regular expression as a value and three functions over it: NEW compiles a text,
 * EXEC runs the value on a string, MATCH reads one group of that run. The groups stay inside the
 * value, so MATCH answers for the latest EXEC on the same value, and the order of the two calls
 * matters. The unit reaches the root context through a factory placed in its slot at start-up.
 */
#include "script/library/FunctionUnitRegExp.h"

#include <cmath>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// The REGEXP argument: EScript when the call gives none, EInvalidCast for another value.
TValueRef RequireRegExp(const TParams& params, TContext& context, std::string_view function,
                        TValueRegExp*& value) {
  // `value` is a bare pointer into the returned reference, so the caller must keep that reference
  // for as long as it uses the pointer.
  TValueRef arg(EvaluateParam(params, "REGEXP", context));
  if (!arg) RaiseMissingParam(function, "REGEXP");
  value = dynamic_cast<TValueRegExp*>(arg.Get());
  if (value == nullptr) throw EInvalidCast();
  return arg;
}

}  // namespace

TValueRegExp::TValueRegExp(std::string_view source) : expression_(source) {
  expression_.Compile();
}

std::string TValueRegExp::GetInfo() const {
  return "RX=" + expression_.Expression();
}

TValue* TValueRegExp::Clone() const {
  return new TValueRegExp(expression_.Expression());
}

TValue* TValueRegExp::Evaluate(TContext&) {
  // The value is its own result. Handing out the same object with one more reference, and not a
  // clone, keeps the groups of an EXEC within reach of a later MATCH.
  return AddRef(this);
}

void TValueRegExp::GetPhys(TContext&, TValuePhys& phys) {
  phys = RegExpPhys();
}

const TValuePhys& RegExpPhys() {
  static const TValuePhys phys = PhysOf(vpkAny, "RegExp");
  return phys;
}

TFD_RegExpNew::TFD_RegExpNew() {
  Declare("NEW", "Создание нового рег. выражения из строки STR."_cp, {{"STR", StringPhys()}}, RegExpPhys());
}

TValue* TFD_RegExpNew::Execute(TContext& context, TParams& params) {
  return new TValueRegExp(GetParamAsString(params, context, "STR"));
}

TFD_RegExpExec::TFD_RegExpExec() {
  Declare("EXEC",
          "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, true - если выражение "
          "подошло."_cp,
          {{"REGEXP", RegExpPhys()}, {"STR", StringPhys()}}, LogicPhys());
}

TValue* TFD_RegExpExec::Execute(TContext& context, TParams& params) {
  TValueRegExp* value = nullptr;
  // Not read again, but it keeps the expression alive while STR is evaluated and the match runs.
  TValueRef hold = RequireRegExp(params, context, "REGEXP::EXEC", value);
  const std::string text = GetParamAsString(params, context, "STR");
  return new TValueAtom(TAtomLogic::CreateValue(value->Expression().Exec(text)));
}

TFD_RegExpMatch::TFD_RegExpMatch() {
  Declare("MATCH", "Взять NUM-результат выборки из регулярного выражения REGEXP."_cp,
          {{"REGEXP", RegExpPhys()}, {"NUM", FloatPhys()}}, StringPhys());
}

TValue* TFD_RegExpMatch::Execute(TContext& context, TParams& params) {
  TValueRegExp* value = nullptr;
  TValueRef hold = RequireRegExp(params, context, "REGEXP::MATCH", value);
  // Any number is an index: one outside the groups, however far, gives an empty text.
  const long double index = std::nearbyint(ParamNumber(params, context, "NUM"));
  // The range is tested on the long double before the cast, since casting a number that does not
  // fit int32_t is undefined. A NaN fails the test and leaves the text empty. Under the default
  // rounding mode halves go to the even number: NUM 2.5 reads group 2, 3.5 group 4.
  std::string text;
  // A value never run, or whose last run failed, holds no groups: every text is empty.
  if (index >= 0 && index < kRegExpMatchCount) text = value->Expression().Match(static_cast<int32_t>(index));
  return new TValueAtom(TAtomString::CreateValue(text));
}

void TFuncUnitRegExp::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_RegExpNew>());
  RegisterFunction(context, std::make_unique<TFD_RegExpExec>());
  RegisterFunction(context, std::make_unique<TFD_RegExpMatch>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitRegExp() {
  return std::make_unique<TFuncUnitRegExp>();
}

void RegisterFunctionUnitRegExp() {
  SetRootUnitSlot(TRootUnitSlot::RegExp, &CreateFuncUnitRegExp);
}

void UnregisterFunctionUnitRegExp() {
  SetRootUnitSlot(TRootUnitSlot::RegExp, nullptr);
}

}  // namespace zn
