/*
 * Gives scripts four functions around one value type that owns a background job. The two creating
 * functions share NewJob, which reads the caption and the cancel flag and wraps a new job in a
 * TValueLongJob; the other two fetch that job back through RequireJob, one to read its cancelled
 * flag, the other to move its progress. The value travels by reference count and refuses to be
 * cloned, so its holders see the same job. Scripts reach the unit through the factory placed in
 * the root context's slot.
 */
#include "script/library/FunctionUnitLongJobs.h"

#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// The text starts with a space because it is appended to the finished first sentence of a creating
// function's help.
const std::string& JobHelpTail() {
  static const std::string tail =
      " Объект нужно сохранить в переменную, иначе он сразу освободится. CanCancel - возможность прервать "
      "работу (см. ф-ю LONGJOB::CANCELED)."_cp;
  return tail;
}

// A new job value of the kind, with the call's CAPTION and CANCANCEL.
TValue* NewJob(const TParams& params, TContext& context, uint8_t kind, int32_t stepCount) {
  const std::string caption = TFunctionDecl::GetParamAsString(params, context, "CAPTION");
  const bool canCancel = TFunctionDecl::GetParamAsBool(params, context, "CANCANCEL", false);
  // A fresh GUID identifies the job, so two jobs with the same caption stay distinct. The job
  // moves into the value, and the caller receives the value's first reference.
  auto job = std::make_unique<TLongJob>(NewGUIDHex(), caption, kind, canCancel ? ljfCancelable : 0, stepCount);
  return new TValueLongJob(std::move(job));
}

// The JOB argument with its job: EScript when the call gives none (or a value without a
// job), EInvalidCast for another value.
TValueRef RequireJob(const TParams& params, TContext& context, std::string_view function, TLongJob*& job) {
  // The caller must keep the returned reference for as long as it uses job, which is a bare
  // pointer into the value: if the argument was a temporary, dropping the reference frees the job
  // with it.
  TValueRef arg(EvaluateParam(params, "JOB", context));
  if (!arg) RaiseMissingParam(function, "JOB");
  auto* value = dynamic_cast<TValueLongJob*>(arg.Get());
  if (value == nullptr) throw EInvalidCast();
  job = value->Job();
  if (job == nullptr) RaiseMissingParam(function, "JOB");
  return arg;
}

}  // namespace

std::string TValueLongJob::GetInfo() const {
  return job_ != nullptr ? Format("TValueLongJob(%s)", {std::string_view(job_->Caption)}) : "TValueLongJob(nil)";
}

// job_ has a single owner, so a second value could not hold the same job.
TValue* TValueLongJob::Clone() const {
  throw EScript("Это значение не поддерживает копирование"_cp, 0);
}

// Gives this very value with one more reference instead of a new one, which is how a script passes
// a job around.
TValue* TValueLongJob::Evaluate(TContext&) {
  return AddRef(this);
}

void TValueLongJob::GetPhys(TContext&, TValuePhys& phys) {
  phys = LongJobPhys();
}

const TValuePhys& LongJobPhys() {
  static const TValuePhys phys = PhysOf(vpkAny, "TValueLongJob");
  return phys;
}

TFD_LongJobNewJob::TFD_LongJobNewJob() {
  Declare("NEWJOB",
          "Создает объект простой работы с неизвестным временем исполнения и количеством шагов."_cp + JobHelpTail(),
          {{"CAPTION", StringPhys()}, {"CANCANCEL", LogicPhys()}}, LongJobPhys());
}

TValue* TFD_LongJobNewJob::Execute(TContext& context, TParams& params) {
  return NewJob(params, context, ljkUnknown, 0);
}

TFD_LongJobNewCountedJob::TFD_LongJobNewCountedJob() {
  Declare("NEWCOUNTEDJOB", "Создает объект работы с известным количеством шагов COUNT."_cp + JobHelpTail(),
          {{"CAPTION", StringPhys()}, {"COUNT", FloatPhys()}, {"CANCANCEL", LogicPhys()}}, LongJobPhys());
}

TValue* TFD_LongJobNewCountedJob::Execute(TContext& context, TParams& params) {
  return NewJob(params, context, ljkCounted, ParamWhole(params, context, "COUNT"));
}

TFD_LongJobCanceled::TFD_LongJobCanceled() {
  Declare("CANCELED", "Возвращает true, если работа JOB прервана пользователем."_cp, {{"JOB", LongJobPhys()}},
          LogicPhys());
}

TValue* TFD_LongJobCanceled::Execute(TContext& context, TParams& params) {
  TLongJob* job = nullptr;
  // hold is not read again, but it keeps the job alive until the flag below has been loaded.
  TValueRef hold = RequireJob(params, context, "LONGJOB::CANCELED", job);
  return new TValueAtom(TAtomLogic::CreateValue(job->Cancelled.load()));
}

TFD_LongJobSetCount::TFD_LongJobSetCount() {
  Declare("SETCOUNT", "Установить очередной шаг в COUNT работы JOB. Возвращает переданную JOB."_cp,
          {{"JOB", LongJobPhys()}, {"COUNT", FloatPhys()}}, LongJobPhys());
}

TValue* TFD_LongJobSetCount::Execute(TContext& context, TParams& params) {
  TLongJob* job = nullptr;
  TValueRef hold = RequireJob(params, context, "LONGJOB::SETCOUNT", job);
  // COUNT is evaluated after hold is taken, so the job stays alive even if that evaluation drops
  // the script's own reference to it.
  TValueRef count(EvaluateParam(params, "COUNT", context));
  if (!count) RaiseMissingParam("LONGJOB::SETCOUNT", "COUNT");
  job->SetProgress(WholeNumber(ScriptValueFloat(count.Get())), "");
  // Passes on the reference that RequireJob took, so the count needs no further change.
  return hold.Detach();
}

void TFuncUnitLongJobs::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_LongJobNewJob>());
  RegisterFunction(context, std::make_unique<TFD_LongJobNewCountedJob>());
  RegisterFunction(context, std::make_unique<TFD_LongJobCanceled>());
  RegisterFunction(context, std::make_unique<TFD_LongJobSetCount>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitLongJobs() {
  return std::make_unique<TFuncUnitLongJobs>();
}

void RegisterFunctionUnitLongJobs() {
  SetRootUnitSlot(TRootUnitSlot::LongJobs, &CreateFuncUnitLongJobs);
}

void UnregisterFunctionUnitLongJobs() {
  SetRootUnitSlot(TRootUnitSlot::LongJobs, nullptr);
}

}  // namespace zn
