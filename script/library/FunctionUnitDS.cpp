#include "script/library/FunctionUnitDS.h"

#include <set>
#include <string>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_ServerDS.h"

namespace zn {

namespace ds {

namespace {

// The source under "datasource"; a chain without one raises a script error.
TCustomDataSource& CurrentSource(const TContext& context, std::string_view function) {
  const auto* ref = dynamic_cast<const TRefObjCustom*>(context.FindValue("datasource"));
  auto* source = ref != nullptr ? dynamic_cast<TCustomDataSource*>(ref->GetObj()) : nullptr;
  if (source == nullptr)
    throw EScript("Функция DS::"_cp + std::string(function) + ": скрипт исполняется вне источника данных"_cp, 0);
  return *source;
}

// The client source; a server source raises the value model's cast error.
TClDataSource& ClientSource(const TContext& context, std::string_view function) {
  auto* source = dynamic_cast<TClDataSource*>(&CurrentSource(context, function));
  if (source == nullptr) throw EInvalidCast();
  return *source;
}

// The server source, nil for a client one.
TSrvDataSource* ServerSource(const TContext& context, std::string_view function) {
  return dynamic_cast<TSrvDataSource*>(&CurrentSource(context, function));
}

TValue* RunOnServer(TContext& context, TParams& params, bool later) {
  TClDataSource& source = ClientSource(context, later ? "SCRIPTEXECASYNC" : "SCRIPTEXEC");
  TValueRef param(EvaluateParam(params, "PARAM", context));
  const std::string script = TFunctionDecl::GetParamAsString(params, context, "SCRIPT");
  return later ? source.EvalScriptLater(script, param.Get()) : source.EvalScript(script, param.Get());
}

}  // namespace

TFD_ScriptExec::TFD_ScriptExec() {
  Declare("SCRIPTEXEC",
          "Исполнить скрипт SCRIPT на сервере. Параметр PARAM на сервере доступен в переменной $PARAM. "
          "Возвращает результат исполнения скрипта."_cp,
          {{"SCRIPT", StringPhys()}, {"PARAM", AnyPhys()}}, AnyPhys());
}

TValue* TFD_ScriptExec::Execute(TContext& context, TParams& params) {
  return RunOnServer(context, params, false);
}

TFD_ScriptExecAsync::TFD_ScriptExecAsync() {
  Declare("SCRIPTEXECASYNC",
          "АСИНХРОННО Исполнить скрипт SCRIPT на сервере. Параметр PARAM на сервере доступен в "
          "переменной $PARAM. Возвращает результат TRUE."_cp,
          {{"SCRIPT", StringPhys()}, {"PARAM", AnyPhys()}}, AnyPhys());
}

TValue* TFD_ScriptExecAsync::Execute(TContext& context, TParams& params) {
  return RunOnServer(context, params, true);
}

TFD_Update::TFD_Update() {
  Declare("UPDATE",
          "Обновить данные источника данных. ALL: Boolean - обновить все источники данных формы (по "
          "умолчанию false). Ничего не возвращает."_cp,
          {{"ALL", LogicPhys()}, {"FORCERESELECT", UncheckedPhys()}}, UncheckedPhys());
}

TValue* TFD_Update::Execute(TContext& context, TParams& params) {
  TClDataSource& source = ClientSource(context, "UPDATE");
  const bool full = GetParamAsBool(params, context, "FORCERESELECT", true);
  const bool all = GetParamAsBool(params, context, "ALL", false);
  if (!all) {
    source.Requery(full);
    return nullptr;
  }
  // Every client source of the source's form (its directory), in one group call.
  std::vector<TClDataSource*> list;
  if (TDSDirectory* directory = source.Directory()) {
    for (int32_t n = 1; n <= directory->Count(); ++n)
      if (auto* member = dynamic_cast<TClDataSource*>(directory->GetSource(n))) list.push_back(member);
  } else {
    list.push_back(&source);
  }
  TDSClGroup* group = source.ClGroup();
  if (group == nullptr) throw Exception("Источник данных не входит в группу"_cp);
  group->RequeryList(list, full, false, false);
  return nullptr;
}

TFD_UpdateCascade::TFD_UpdateCascade() {
  Declare("UPDATECASCADE",
          "Обновить данные в каскаде источников данных до рабочего стола.  Ничего не возвращает."_cp,
          {{"FORCERESELECT", UncheckedPhys()}}, UncheckedPhys());
}

TValue* TFD_UpdateCascade::Execute(TContext& context, TParams& params) {
  TClDataSource& source = ClientSource(context, "UPDATECASCADE");
  const bool full = GetParamAsBool(params, context, "FORCERESELECT", true);
  // Masters linked in a circle would lead back: each source is re-queried once at most.
  std::set<const TCustomDataSource*> visited{&source};
  const TCustomDataSource* current = &source;
  for (;;) {
    const TDSLinkList& links = current->MasterLinks();
    if (links.empty()) break;
    bool hasStatic = false;
    for (const TDSLink* link : links) hasStatic = hasStatic || link->HasStaticMaster();
    if (hasStatic) break;
    auto* master = dynamic_cast<TClDataSource*>(links.front()->Master());
    if (master == nullptr || !visited.insert(master).second) break;
    master->Requery(full);
    current = master;
  }
  return nullptr;
}

TFD_Close::TFD_Close() {
  Declare("CLOSE", "Закрывает DS вместе с формой."_cp, {{"APPLY", UncheckedPhys()}}, UncheckedPhys());
}

TValue* TFD_Close::Execute(TContext& context, TParams& params) {
  TClDataSource& source = ClientSource(context, "CLOSE");
  const bool apply = GetParamAsBool(params, context, "APPLY", false);
  // The signal's handlers apply or cancel; CLOSE itself does neither.
  source.OnFinish.Fire(apply ? dsfOk : dsfCancel);
  return nullptr;
}

TFD_Apply::TFD_Apply() {
  Declare("APPLY", "Применить. Ничего не возвращает."_cp, {}, UncheckedPhys());
}

TValue* TFD_Apply::Execute(TContext& context, TParams&) {
  TClDataSource& source = ClientSource(context, "APPLY");
  source.ApplyOpenMasters();
  if (source.IsModifying()) source.EndModify(true, false);
  source.OnFinish.Fire(dsfApply);
  return nullptr;
}

TFD_RepRecursLevel::TFD_RepRecursLevel() {
  Declare("REPRECURSLEVEL", "Возвращает уровень вложенности при печати в отчете рекурсивного списка."_cp, {},
          FloatPhys());
}

TValue* TFD_RepRecursLevel::Execute(TContext& context, TParams&) {
  TSrvDataSource* source = ServerSource(context, "REPRECURSLEVEL");
  if (source == nullptr) throw EScript("Исполнение этой функции возможно только на серверной стороне"_cp, 0);
  return new TValueAtom(TAtomFloat::CreateValue(source->ReportDepth()));
}

TFD_SetCurrentObject::TFD_SetCurrentObject() {
  Declare("SETCURRENTOBJECT", "Установить текущий объект."_cp, {{"OBJECT", AnyPhys()}}, UncheckedPhys());
}

TValue* TFD_SetCurrentObject::Execute(TContext& context, TParams& params) {
  TSrvDataSource* source = ServerSource(context, "SETCURRENTOBJECT");
  if (source == nullptr)
    throw EScript("DSS::SetCurrentObject - Исполнение этой функции возможно только на серверной стороне "_cp, 0);
  std::unique_ptr<TAtomDataAddr> address = GetParamAsObjAddr(params, context, "OBJECT");
  if (address == nullptr) throw EScript("DSS::SetCurrentObject - адрес объекта не получен 3"_cp, 0);
  source->SetCurrentObject(TOMDObjAddr::CreateByAddr(std::move(address)));
  return nullptr;
}

TFD_ClearMasterLinks::TFD_ClearMasterLinks() {
  Declare("CLEARMASTERLINKS", "Отвязка источника данных от родительских источниках."_cp, {}, UncheckedPhys());
}

TValue* TFD_ClearMasterLinks::Execute(TContext& context, TParams&) {
  TSrvDataSource* source = ServerSource(context, "CLEARMASTERLINKS");
  if (source == nullptr)
    throw EScript("DSS::ClearMasterLinks - Исполнение этой функции возможно только на серверной стороне "_cp, 0);
  while (!source->MasterLinks().empty()) {
    const size_t before = source->MasterLinks().size();
    source->RemoveMasterLink(source->MasterLinks().back());
    if (source->MasterLinks().size() >= before) throw Exception("Связь источника данных не удалена"_cp);
  }
  return nullptr;
}

}  // namespace ds

void TFuncUnitDS::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<ds::TFD_ScriptExec>());
  RegisterFunction(context, std::make_unique<ds::TFD_ScriptExecAsync>());
  RegisterFunction(context, std::make_unique<ds::TFD_Update>());
  RegisterFunction(context, std::make_unique<ds::TFD_UpdateCascade>());
  RegisterFunction(context, std::make_unique<ds::TFD_Close>());
  RegisterFunction(context, std::make_unique<ds::TFD_Apply>());
  RegisterFunction(context, std::make_unique<ds::TFD_RepRecursLevel>());
  RegisterFunction(context, std::make_unique<ds::TFD_SetCurrentObject>());
  RegisterFunction(context, std::make_unique<ds::TFD_ClearMasterLinks>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDS() {
  return std::make_unique<TFuncUnitDS>();
}

void RegisterFunctionUnitDS() {
  SetRootUnitSlot(TRootUnitSlot::DS, &CreateFuncUnitDS);
}

void UnregisterFunctionUnitDS() {
  SetRootUnitSlot(TRootUnitSlot::DS, nullptr);
}

}  // namespace zn
