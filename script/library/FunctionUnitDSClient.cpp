/*
 * Implements two script functions that open a stored form for one object and then show it or run
 * it as a report. A call first reads its arguments into a request, then obtains the client
 * services and the calling element, then has the services open the form and acts on the one that
 * comes back. A null form means nothing to show for the data form, but a script error for the
 * report. The start-up call puts the unit's factory into the root context's slot, and the shutdown
 * call puts null there.
 */
#include "script/library/FunctionUnitDSClient.h"

#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptClientServices.h"

namespace zn {

namespace dscl {

namespace {

// The object, the form's type and GUID, in the order the functions read them.
TScriptFormRequest ReadRequest(const TParams& params, TContext& context) {
  TScriptFormRequest request;
  // Arguments are evaluated when they are asked for, so this order is also the order in which
  // their errors appear: a failing OBJECT raises before CLASSINDEX is looked at.
  request.Object = TFunctionDecl::GetParamAsObjAddr(params, context, "OBJECT");
  request.ClassIndex = ParamWhole(params, context, "CLASSINDEX");
  HexToGUID(TFunctionDecl::GetParamAsString(params, context, "FORMUID"), request.FormGuid);
  return request;
}

// An unchecked whole-number parameter; -1 when the call gives none.
int32_t EdgeParam(const TParams& params, TContext& context, std::string_view name) {
  return WholeNumber(TFunctionDecl::GetParamAsFloat(params, context, name, -1));
}

// The services and the calling element; without either "Доступ к сущности не возможен".
TObject& CallerHere(const TContext& context, IScriptClientServices*& services) {
  // CallingElement is asked only when services exist, so both missing cases end in the same error.
  // After a normal return the services pointer is not null, and the callers use it without a test.
  services = ScriptClientServicesHere();
  TObject* caller = services != nullptr ? CallingElement(context) : nullptr;
  if (caller == nullptr) RaiseNoEntity();
  return *caller;
}

TValue* FalseValue() {
  return new TValueAtom(TAtomLogic::CreateValue(false));
}

}  // namespace

TFD_DataFormExecModify::TFD_DataFormExecModify() {
  Declare("DATAFORMEXECMODIFY", "Исполнить форму. Вызывать на клиентской стороне."_cp,
          {{"CLASSINDEX", FloatPhys()},
           {"FORMUID", StringPhys()},
           {"OBJECT", AnyPhys()},
           {"MODAL", LogicPhys()},
           {"PARAMS", StringPhys()},
           {"LEFT", UncheckedPhys()},
           {"TOP", UncheckedPhys()}},
          AnyPhys());
}

// The arguments are all read before the client is touched, so a wrong one raises before any form
// is opened. The result is false whether or not a form was shown, so a script cannot tell the
// outcome from it.
TValue* TFD_DataFormExecModify::Execute(TContext& context, TParams& params) {
  TScriptFormRequest request = ReadRequest(params, context);
  const int32_t left = EdgeParam(params, context, "LEFT");
  const int32_t top = EdgeParam(params, context, "TOP");
  // Read for their kinds; they change nothing.
  (void)GetParamAsBool(params, context, "MODAL", false);
  (void)GetParamAsString(params, context, "PARAMS");
  IScriptClientServices* services = nullptr;
  TObject& caller = CallerHere(context, services);
  TObject* form = services->OpenFormForObject(caller, request);
  if (form != nullptr) services->ShowOpenedDataForm(*form, left, top);
  return FalseValue();
}

TFD_ReportFormExec::TFD_ReportFormExec() {
  Declare("REPORTFORMEXEC", "Выполнить отёт. Вызывать на клиентской стороне."_cp,
          {{"CLASSINDEX", FloatPhys()},
           {"FORMUID", StringPhys()},
           {"OBJECT", AnyPhys()},
           {"QPRINT", LogicPhys()},
           {"PARAMS", StringPhys()}},
          AnyPhys());
}

TValue* TFD_ReportFormExec::Execute(TContext& context, TParams& params) {
  TScriptFormRequest request = ReadRequest(params, context);
  const bool quickPrint = GetParamAsBool(params, context, "QPRINT", false);
  (void)GetParamAsString(params, context, "PARAMS");
  IScriptClientServices* services = nullptr;
  TObject& caller = CallerHere(context, services);
  TObject* form = services->OpenFormForObject(caller, request);
  // The null test has to come first, because the form is dereferenced for the second one. No form
  // and a form of another sort give the script the same error.
  if (form == nullptr || !services->IsReportForm(*form))
    throw EScript("Форма не является отчётной."_cp, 0);
  services->RunReportForm(*form, quickPrint);
  return FalseValue();
}

}  // namespace dscl

void TFuncUnitDSClient::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<dscl::TFD_DataFormExecModify>());
  RegisterFunction(context, std::make_unique<dscl::TFD_ReportFormExec>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDSClient() {
  return std::make_unique<TFuncUnitDSClient>();
}

void RegisterFunctionUnitDSClient() {
  // Only the factory is handed over here; the unit object is built when the factory is called.
  SetRootUnitSlot(TRootUnitSlot::DSClient, &CreateFuncUnitDSClient);
}

void UnregisterFunctionUnitDSClient() {
  SetRootUnitSlot(TRootUnitSlot::DSClient, nullptr);
}

}  // namespace zn
