/*
 * Gives scripts a log line, a pause and a block that survives its own errors. The log line and the
 * pause return null, that is no value, while the block hands on its body's value or null after an
 * error. The errors log is the state shared here: it is opened before the ERRORS unit is
 * registered and closed after the unit is taken out, so it is open for as long as the unit can be
 * found in the registries.
 */
#include "script/library/FunctionUnitDebug.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionRootContext.h"
#include "script/values/ScriptTree.h"

namespace zn {

namespace {

// Constant-initialised, so it exists before any dynamic initialiser runs; opening the channel is
// left to the start-up call.
constinit TUnitLog gErrorsLog(kErrorsLogChannel);

// The text of an argument of any kind: an atom's text, empty for nothing.
std::string ParamText(const TParams& params, TContext& context, std::string_view name) {
  // A value that is not an atom gives an empty text and no error, so a MODULE of the wrong kind
  // cannot cost the script its log line.
  TValueRef value(EvaluateParam(params, name, context));
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get());
  if (atomValue == nullptr || atomValue->GetAtom() == nullptr) return {};
  return atomValue->GetAtom()->GetAsString();
}

}  // namespace

TFD_SysLog::TFD_SysLog() {
  Declare("SYSLOG",
          "Вывести сообщение MSG в системный лог. Можно указать имя модуля MODULE, породившего это "
          "сообщение."_cp,
          {{"MSG", StringPhys()}, {"MODULE", UncheckedPhys()}}, UncheckedPhys());
}

TValue* TFD_SysLog::Execute(TContext& context, TParams& params) {
  std::string message = GetParamAsString(params, context, "MSG");
  std::string module = ParamText(params, context, "MODULE");
  if (message.empty()) message = "no message";
  if (module.empty()) module = "no module";
  // Without the outside log library the line is dropped, and nothing fails.
  TSysLog::WriteTo(module, message);
  return nullptr;
}

TFD_Sleep::TFD_Sleep() {
  Declare("SLEEP", "Засыпание на MSEC милисекунд."_cp, {{"MSEC", FloatPhys()}}, UncheckedPhys());
}

// The wait blocks the calling thread and cannot be cut short from here; on the main thread no
// messages are processed meanwhile.
TValue* TFD_Sleep::Execute(TContext& context, TParams& params) {
  const int32_t msec = ParamCut(params, context, "MSEC");
  // A negative count is no wait at all, never an endless one.
  if (msec > 0) std::this_thread::sleep_for(std::chrono::milliseconds(msec));
  return nullptr;
}

TFD_SkipWrite::TFD_SkipWrite() {
  Declare("SKIP", "Игнорировать ошибке в скриптовом блоке"_cp, {{"BODY", AnyPhys()}}, AnyPhys());
}

TValue* TFD_SkipWrite::Execute(TContext& context, TParams& params) {
  try {
    // BODY must be evaluated inside the try block, or its errors would pass by the handlers.
    return EvaluateParam(params, "BODY", context);
  } catch (const EScriptHidden&) {
    // Handlers are tried in order, so this one has to stay ahead of the general one; the signals
    // of BREAK, CONTINUE and RETURN must reach the script construct that waits for them.
    throw;
  } catch (const std::exception& e) {
    // The error's text survives only in this log line, as the script just gets null. Nothing is
    // rolled back: what BODY did before the error stays done.
    gErrorsLog.WriteOrByName("Ошибка в блоке игнорировани ошибок: "_cp + std::string(e.what()));
    return nullptr;
  }
}

void TFuncUnitDebug::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_SysLog>());
  RegisterFunction(context, std::make_unique<TFD_Sleep>());
}

void TFuncUnitErrors::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_SkipWrite>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDebug() {
  return std::make_unique<TFuncUnitDebug>();
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitErrors() {
  return std::make_unique<TFuncUnitErrors>();
}

void RegisterFunctionUnitDebug() {
  SetRootUnitSlot(TRootUnitSlot::Debug, &CreateFuncUnitDebug);
  SetScriptFuncUnit("TFuncUnitDebug", &CreateFuncUnitDebug);
}

void UnregisterFunctionUnitDebug() {
  SetScriptFuncUnit("TFuncUnitDebug", nullptr);
  SetRootUnitSlot(TRootUnitSlot::Debug, nullptr);
}

void RegisterFunctionUnitErrors() {
  gErrorsLog.Open();
  SetRootUnitSlot(TRootUnitSlot::Errors, &CreateFuncUnitErrors);
  SetScriptFuncUnit("TFuncUnitErrors", &CreateFuncUnitErrors);
}

void UnregisterFunctionUnitErrors() {
  SetScriptFuncUnit("TFuncUnitErrors", nullptr);
  SetRootUnitSlot(TRootUnitSlot::Errors, nullptr);
  gErrorsLog.Close();
}

}  // namespace zn
