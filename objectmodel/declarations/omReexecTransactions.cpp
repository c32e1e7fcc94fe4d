/*
 * Replays the transactions that the object service holds for re-execution, and wraps a data object
 * handle so that its content is reached through a value point. Execute checks for pending work,
 * lets Replay install the metadata and run the loop, then restarts the service and asks it again.
 * One TReexecParam travels through the whole replay: its Action is preset before the begin, error
 * and progress signals, and what the listeners leave there decides whether the work goes on.
 * TMDObj stands apart from the replay and keeps one rule: a non-null point_ means that the handle
 * is open.
 */
#include "objectmodel/declarations/omReexecTransactions.h"

#include <exception>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/declarations/omTransactionEngine.h"
#include "store/local/IndexKeeper.h"
#include "store/service/CustomObjService.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omReexecTransactions");

void ReexecLog(std::string_view text) {
  gLog.Write(text);
}

// A transaction whose id is a multiple of this is logged.
constexpr int64_t kLoggedIdStep = 500;

TCustomObjService& ServiceOf(TTransactionEngine& engine) {
  TCustomObjService* service = engine.ObjService();
  if (service == nullptr) AlgorithmicError("TReexecTransactions: нет сервиса объектов"_cp);
  return *service;
}

}  // namespace

// --- TReexecTransactions -----------------------------------------------------------

TReexecTransactions::TReexecTransactions()
    : TComponent(nullptr),
      onBegin_(new TSignal(this)),
      onProgress_(new TSignal(this)),
      onError_(new TSignal(this)),
      onEnd_(new TSignal(this)) {}

bool TReexecTransactions::Execute(PCell container, TTransactionEngine& engine) {
  TCustomObjService& service = ServiceOf(engine);
  if (!service.IsReexecPending()) return true;
  // Only an exception out of Replay skips the steps below; a run that a listener ended early
  // returns normally and still reaches them.
  Replay(container, engine);
  // The service makes sure the replay does not run again, then starts afresh.
  service.ReexecFinished();
  service.Stop(1);
  service.Start();
  if (service.IsReexecPending()) {
    ReexecLog("Ошибка: режим переисполнения активен второй раз."_cp);
    return false;
  }
  return true;
}

void TReexecTransactions::Fire(TSignal& signal, TReexecParam& param) {
  // Listeners get the address of the caller's object, so what they write to Action is what the
  // caller reads after the call. The object is a local of Replay and must not be kept beyond it.
  signal.Fire(reinterpret_cast<intptr_t>(&param));
}

void TReexecTransactions::Replay(PCell container, TTransactionEngine& engine) {
  TCustomObjService& service = ServiceOf(engine);
  TReexecParam param("Переисполнение"_cp);
  param.LastID = service.GetReexecLastId();
  param.FirstID = service.GetReexecFirstId();
  param.CurrentID = 0;

  // The job lives as long as the replay, also when it fails.
  struct TJobScope {
    std::unique_ptr<TLongJob>& job;
    ~TJobScope() { job.reset(); }
  } jobScope{job_};
  // Progress is relative to the first ID: with FirstID 101 and LastID 105 the total is 4, and the
  // loop reports 0 for 101 and 4 for 105.
  job_ = std::make_unique<TLongJob>(kReexecJobID, "Переисполнение транзакций"_cp, ljkCounted, 0,
                                    param.LastID - param.FirstID);

  int32_t errors = 0;
  param.Action = raContinue;
  Fire(*onBegin_, param);
  // A listener that changes Action at the start skips both the metadata and the loop, yet the end
  // signal still fires.
  if (param.Action == raContinue) {
    InstallMetadata(container, engine);
    errors = ReplayLoop(engine, param);
  }
  Fire(*onEnd_, param);
  job_.reset();
  if (errors > 0) ReexecLog(Format("Ошибок переисполнения: %d"_cp, {errors}));
}

void TReexecTransactions::InstallMetadata(PCell container, TTransactionEngine& engine) {
  if (container != nullptr) {
    std::unique_ptr<TDeclaration> declaration = TomDeclarationKeeper::LoadFromCellObj(container);
    // Done before the engine gets the declaration, so a failure here leaves the engine's metadata
    // untouched.
    TMetaConstructor::CalcDeclarationCache(*declaration);
    engine.SetMetadata(std::make_unique<TMetaObj>(declaration.release(), true), true);
    return;
  }
  // Only a store that already holds transactions has metadata to reload.
  bool isNew = false;
  // The block is opened only to have a session context to ask. Nothing is changed in it, so both
  // ways out close it with false.
  engine.BeginModify(0, false, 0.0);
  try {
    TSessionContext* context = CurrentSessionContext();
    if (context == nullptr) AlgorithmicError("TReexecTransactions: нет контекста сессии"_cp);
    isNew = context->IsStateNumberOne();
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(false);
  if (!isNew) engine.ReloadMetadata();
}

int32_t TReexecTransactions::ReplayLoop(TTransactionEngine& engine, TReexecParam& param) {
  TCustomObjService& service = ServiceOf(engine);
  int32_t errors = 0;
  // Entered outside the try, so that the mode is left only after it was really entered, and once
  // on either way out.
  engine.EnterReexecMode();
  try {
    while (service.ReexecFetchNext()) {
      try {
        // Failures reported by the return value are added up and do not stop the loop; a
        // transaction that raises goes to the handler and adds nothing to the count.
        errors += engine.ApplyStoredTransaction(service.GetCurrentRecord(), false);
      } catch (const std::exception&) {
        ReexecLog("Ошибка на транзакции ID="_cp + IntToStr(service.GetCurrentRecordId()));
        // Stopping is the preset: unless a listener sets raContinue, the first transaction that
        // raises ends the loop. After raContinue control falls through, and the transaction moves
        // CurrentID and the progress like any other.
        param.Action = raStopError;
        Fire(*onError_, param);
        if (param.Action == raStopDone || param.Action == raStopError) break;
        if (param.Action != raContinue) CaseOutOfRange("reexec.Action");
      }
      param.CurrentID = service.GetCurrentRecordId();
      if (param.CurrentID % kLoggedIdStep == 0)
        ReexecLog(Format("выполнилась транзакция c ID = %d"_cp, {param.CurrentID}));
      if (job_) job_->SetProgress(static_cast<int32_t>(param.CurrentID - param.FirstID), "");
      // The last ID presets raStopDone, but a listener may still set raContinue, and the loop then
      // fetches again.
      param.Action = param.CurrentID == param.LastID ? raStopDone : raContinue;
      Fire(*onProgress_, param);
      if (param.Action == raStopDone || param.Action == raStopError) break;
    }
  } catch (...) {
    engine.LeaveReexecMode();
    throw;
  }
  engine.LeaveReexecMode();
  return errors;
}

// --- TMDObj ------------------------------------------------------------------------

TMDObj::TMDObj(std::unique_ptr<TDObjCustom> base) : base_(std::move(base)) {
  if (!base_) RaiseError("Передан пустой указатель"_cp);
}

TMDObj::~TMDObj() {
  if (!point_) return;
  point_.reset();
  try {
    base_->CloseObject();
  } catch (const std::exception& e) {
    // A destructor cannot raise; the failure is kept in the log.
    ReexecLog(std::string("TMDObj: ") + e.what());
  }
}

const void* TMDObj::GetHeader() {
  RaiseError("TMDObj.GetHeader - некорректный вызов"_cp);
}

void* TMDObj::GetHeaderW() {
  RaiseError("TMDObj.GetHeaderW - некорректный вызов"_cp);
}

void TMDObj::OpenObject(int32_t ido) {
  if (point_) return;
  base_->OpenObject(ido);
  try {
    point_ = EngineFactory().ServicePoint(*base_);
    if (!point_) RaiseError("TMDObj: нет точки данных объекта"_cp);
  } catch (...) {
    point_.reset();
    // Undoes the open, so a failed call leaves the handle closed and point_ null.
    base_->CloseObject();
    throw;
  }
}

void TMDObj::CloseObject() {
  if (!point_) return;
  // Cleared first: if closing the handle raises, the object already counts as closed and the
  // destructor does not try again.
  point_.reset();
  base_->CloseObject();
}

HDSPService& TMDObj::Point() const {
  if (!point_) RaiseError("TMDObj: объект не открыт"_cp);
  return *point_;
}

PCell TMDObj::GetData() const {
  return Point().GetData();
}

PCell TMDObj::GetMeta() const {
  return DecompressCellObject(GetData());
}

void TMDObj::WriteData(PCell cell, int32_t size) {
  Point().WriteData(cell, size);
}

// --- Module ------------------------------------------------------------------------

void RegisterReexecTransactions() {
  gLog.Open();
}

void UnregisterReexecTransactions() {
  gLog.Close();
}

}  // namespace zn
