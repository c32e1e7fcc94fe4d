/*
 * Gives a thread nested read and modify access to the object store and commits, journals or rolls
 * back the work when the outermost level closes. A Begin call finds or creates the thread's
 * context and raises a depth; the matching End lowers it, and at zero a modify context goes
 * through ApplyAndRelease, CommitContext and JournalContext. Engines share the commit lock and the
 * periodic timer, and each keeps the last action number from which new records are numbered.
 * RegisterTransactionEngine must run before the first modification, and an object service must be
 * set before a context opens.
 */
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/transactions/omLateTransactions.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omReexecTransactions.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omDObjTrash.h"
#include "objectmodel/engine/transactions/omPeriodicalTimer.h"

namespace zn {

namespace {

void Log(std::string_view text) {
  gDataEngineLog.Write(text);
}

bool LogReexecTransactions() {
  // Read from the configuration at each call, so each replayed transaction sees the current
  // setting; off by default.
  return AppConfigValue("debug", "LogReexecTransactions").ReadBool(false);
}

// Configurations whose embedded objects are addressed by IDA.
constexpr std::string_view kIdaConfigurations[] = {"{7821EEAF-007A-4A01-910D-9E8843719B7D}",
                                                   "{2FE918CC-6466-4435-A0F5-A45F4434E49C}"};

// Recursive, because code that runs under the lock during a commit may need it again on the same
// thread, as LastActionNumberForWrite does.
std::unique_ptr<std::recursive_mutex> gCommitLock;
// The engine that took the periodic timer over last; nil when none holds it.
std::atomic<const TTransactionEngineImpl*> gTimerOwner{nullptr};

// The engines alive in the process, so that a session context can be traced to its engine
// without trusting a pointer that may have outlived it.
struct TLiveEngines {
  std::mutex lock;
  // Guarded by lock.
  std::vector<TTransactionEngineImpl*> engines;
};

TLiveEngines& LiveEngines() {
  // Built on first use, so it is ready whichever engine is constructed first.
  static TLiveEngines live;
  return live;
}

// A context that an open access holds: the outermost close frees it.
TSessionContextImpl& HandToAccess(std::unique_ptr<TSessionContextImpl> context) {
  // From here the context is reachable just through the thread's current context; CloseAccess
  // returns it, and EndRead or EndModify wraps it in a unique_ptr again to free it.
  return *context.release();
}

}  // namespace

std::recursive_mutex& CommitLock() {
  if (!gCommitLock) AlgorithmicError("блокировка применения транзакций не создана"_cp);
  return *gCommitLock;
}

// --- Life ----------------------------------------------------------------------------

TTransactionEngineImpl::TTransactionEngineImpl(std::unique_ptr<TDataEngineImpl> dataEngine,
                                               std::unique_ptr<TTransactionEngineParams> params,
                                               uint8_t metadataWatchFlags,
                                               std::unique_ptr<TCustomObjService> service)
    : dataEngine_(std::move(dataEngine)),
      service_(std::move(service)),
      metadataWatchFlags_(metadataWatchFlags),
      params_(params ? std::move(params) : std::make_unique<TTransactionEngineParams>()),
      identity_(NewGUIDString()),
      fsRoot_(std::make_unique<TVFSRoot>()) {
  if (!dataEngine_) RaiseError("Передан пустой указатель"_cp);
  // The engine constructed last takes the timer from an earlier one. It stays off here, and
  // ZnBStart turns it on once the store is ready.
  if (params_->PeriodicTimer) {
    if (TPeriodicalTimer* timer = PeriodicalTimer()) {
      timer->SetEnabled(false);
      // The event runs on the main loop: a failure of the script ends there.
      timer->SetOnTimer([this] {
        try {
          DoPeriodicalTimer();
        } catch (const std::exception& e) {
          Log("Ошибка периодического скрипта: "_cp + e.what());
        }
      });
      timer->SetInterval(kPeriodicalTimerInterval);
      gTimerOwner.store(this);
    }
  }
  checkDeclaration_ = AppConfigValue("meta", "checknum").ReadBool(false);
  // Listed as the last step, so a constructor that raised earlier leaves no pointer to a dead
  // engine behind.
  TLiveEngines& live = LiveEngines();
  std::lock_guard<std::mutex> guard(live.lock);
  live.engines.push_back(this);
}

TTransactionEngineImpl::~TTransactionEngineImpl() {
  {
    // Unlisted first, so EngineOfContext finds no engine that is already being taken apart.
    TLiveEngines& live = LiveEngines();
    std::lock_guard<std::mutex> guard(live.lock);
    std::erase(live.engines, this);
  }
  DisableTimer();
  // A copy is needed because a failed exchange overwrites its expected value. If another engine
  // has taken the timer since, its handler stays in place.
  const TTransactionEngineImpl* self = this;
  if (gTimerOwner.compare_exchange_strong(self, nullptr)) {
    // The event must not reach a freed engine.
    if (TPeriodicalTimer* timer = PeriodicalTimer()) timer->SetOnTimer({});
  }
  // Freed before omScripts_, because the mount under "om" was given a plain pointer to the
  // scripts.
  fsRoot_.reset();
  dataEngine_.reset();
  service_.reset();
  blobStore_.reset();
  params_.reset();
  omScripts_.reset();
  // Last: no context that outlives the engine matches it any more.
  identity_.insert(0, "РАЗРУШЕНО!!! "_cp);
}

bool TTransactionEngineImpl::TimerEnabled() const {
  // The timer is shared by the process, so its state counts for this engine only while it is the
  // owner and has not suspended it.
  if (gTimerOwner.load() != this || timerSuspended_.load()) return false;
  const TPeriodicalTimer* timer = PeriodicalTimer();
  return timer != nullptr && timer->Enabled();
}

void TTransactionEngineImpl::DisableTimer() {
  // An engine that lost the timer must not stop it for the engine that now owns it.
  if (gTimerOwner.load() != this) return;
  if (TPeriodicalTimer* timer = PeriodicalTimer()) timer->SetEnabled(false);
}

void TTransactionEngineImpl::SetDataEngine(std::unique_ptr<TDataEngineImpl> dataEngine) {
  // Checked before the move, so a refused call leaves the present data engine in place.
  if (!dataEngine) RaiseError("Передан пустой указатель"_cp);
  dataEngine_ = std::move(dataEngine);
}

void TTransactionEngineImpl::SetObjService(std::unique_ptr<TCustomObjService> service) {
  // Null is accepted here; opening a context or a hosted transaction then raises until a service
  // is set.
  service_ = std::move(service);
}

void TTransactionEngineImpl::SetParams(std::unique_ptr<TTransactionEngineParams> params) {
  params_ = params ? std::move(params) : std::make_unique<TTransactionEngineParams>();
}

void TTransactionEngineImpl::SetOMScripts(std::unique_ptr<TVFSCustom> scripts) {
  // The new scripts are mounted first, and the assignment after it frees the old ones.
  fsRoot_->Mount("om", scripts.get());
  omScripts_ = std::move(scripts);
}

void TTransactionEngineImpl::ResetStatistics() {
  readContexts_.store(0);
  modifyContexts_.store(0);
  transactions_.store(0);
}

// --- Contexts ------------------------------------------------------------------------

bool TTransactionEngineImpl::OwnsContext(const TSessionContext* context) const {
  // A null context casts to null and so belongs to no engine. Comparing the identity string
  // instead of an address means that a new engine at a reused address does not claim an old
  // context.
  const auto* own = dynamic_cast<const TSessionContextImpl*>(context);
  return own != nullptr && own->EngineIdentity() == identity_;
}

TTransactionEngineImpl* EngineOfContext(const TSessionContext* context) {
  if (context == nullptr) return nullptr;
  // The lock keeps engines from being listed or unlisted during the walk; it is released before
  // the caller uses the answer.
  TLiveEngines& live = LiveEngines();
  std::lock_guard<std::mutex> guard(live.lock);
  for (TTransactionEngineImpl* engine : live.engines)
    if (engine->OwnsContext(context)) return engine;
  return nullptr;
}

TSessionContextImpl* TTransactionEngineImpl::OwnContextOfThread() const {
  TSessionContext* context = CurrentSessionContext();
  // The static cast is valid because OwnsContext has already proved the type with a dynamic cast.
  return OwnsContext(context) ? static_cast<TSessionContextImpl*>(context) : nullptr;
}

void TTransactionEngineImpl::PrepareContext(TSessionContextImpl& context) {
  if (!service_) RaiseError("нет сервиса объектов"_cp);
  // The context is given the re-execution mode as it stands at this moment.
  context.AttachEngine(identity_, *dataEngine_, *service_, reexec_.load());
  context.SetBlobStore(blobStore_.get());
}

void TTransactionEngineImpl::OpenContext(TSessionContextImpl& context, bool read) {
  PrepareContext(context);
  // The state has to be open before its version can be read as the state number below.
  context.OpenState(read);
  // A writer takes the number under the commit lock and so waits for a commit in progress; a
  // reader takes the atomic as it is.
  context.SetActionNumbers(read ? lastActionNumber_.load() : LastActionNumberForWrite());
  context.SetStateNumber(context.CurrentBlock().State().GetDBVersion());
}

std::unique_ptr<TSessionContextImpl> TTransactionEngineImpl::CreateModifyContext(
    uint32_t user, bool tolerateErrors, double time, int32_t sessionNumber) {
  auto context = std::make_unique<TSessionContextImpl>(user, sessionNumber, tolerateErrors);
  OpenContext(*context, false);
  // A time of 0.0 stands for the present moment; replay passes the stored time instead.
  if (time == 0.0) time = Now();
  // The record is numbered after its first action: opened at last number 100, it gets 101.
  std::unique_ptr<TTransaction> record =
      TTransaction::CreateNew(context->NumberAtOpen() + 1, time);
  record->SetUser(user);
  context->SetTransaction(std::move(record));
  ++modifyContexts_;
  return context;
}

int32_t TTransactionEngineImpl::LastActionNumberForWrite() {
  // CommitContext holds the same lock until it has settled the number, so no half-finished commit
  // is seen here.
  std::lock_guard<std::recursive_mutex> lock(CommitLock());
  return lastActionNumber_.load();
}

void TTransactionEngineImpl::OpenHostedTransaction(TSessionContextImpl& context,
                                                   bool tolerateErrors, double time) {
  // Checked again because this path does not go through PrepareContext: the kept context is
  // already attached and just receives a write state and a record.
  if (!service_) RaiseError("нет сервиса объектов"_cp);
  std::unique_ptr<TState2> state = service_->OpenState(false);
  const int32_t last = LastActionNumberForWrite();
  if (time == 0.0) time = Now();
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(last + 1, time);
  record->SetUser(context.User());
  // The state and the record pass to the context together; until this call both are still owned
  // here and are freed if a step above raises.
  context.BeginHostedTransaction(std::move(state), std::move(record), last, tolerateErrors);
  ++modifyContexts_;
}

std::unique_ptr<TSessionContextImpl> TTransactionEngineImpl::CreateReadContext(
    uint32_t user, int32_t sessionNumber) {
  // No transaction record is set on a read context, and errors are not tolerated.
  auto context = std::make_unique<TSessionContextImpl>(user, sessionNumber, false);
  OpenContext(*context, true);
  ++readContexts_;
  return context;
}

void TTransactionEngineImpl::OpenAccess(TSessionContextImpl& context, int32_t mode) {
  if (!OwnsContext(&context))
    RaiseError("Открытие доступа к сессии ZnB: передан чужой контекст"_cp);
  // Both checks come before the first change, so a refused call leaves the context and the thread
  // as they were.
  if (mode != amRead && mode != amModify) CaseOutOfRange("AMode");
  // Each level saves what was current before it. Two nested reads push null and then the context
  // itself; the first close brings the context back and the second brings null.
  context.PushSavedContext(CurrentSessionContext());
  SetCurrentSessionContext(&context);
  if (mode == amRead)
    context.SetDepths(context.ReadDeep() + 1, context.ModifyDeep());
  else
    context.SetDepths(context.ReadDeep(), context.ModifyDeep() + 1);
}

TSessionContextImpl& TTransactionEngineImpl::CloseAccess(int32_t mode) {
  TSessionContextImpl* context = OwnContextOfThread();
  if (context == nullptr) RaiseError("Закрытие доступа к сессии ZnB: передан чужой контекст"_cp);
  if (mode == amModify) {
    // Depth zero means an End without its Begin; it is refused before the depth or the current
    // context changes.
    if (context->ModifyDeep() == 0) RaiseError("FModifyDeep = 0");
    context->SetDepths(context->ReadDeep(), context->ModifyDeep() - 1);
  } else if (mode == amRead) {
    if (context->ReadDeep() == 0) RaiseError("FReadDeep = 0");
    context->SetDepths(context->ReadDeep() - 1, context->ModifyDeep());
  } else {
    CaseOutOfRange("AMode");
  }
  // The thread may have no current context after this, so callers go on with the returned
  // reference.
  SetCurrentSessionContext(context->PopSavedContext());
  return *context;
}

// --- Access --------------------------------------------------------------------------

void TTransactionEngineImpl::BeginRead(uint32_t user, int32_t sessionNumber) {
  // A nested read joins the open context and sees its state, also inside a modification; user and
  // sessionNumber then have no effect.
  if (TSessionContextImpl* context = OwnContextOfThread()) {
    OpenAccess(*context, amRead);
    return;
  }
  std::unique_ptr<TSessionContextImpl> context = CreateReadContext(user, sessionNumber);
  // Opened while the unique_ptr still owns the context, so a failure here frees it.
  OpenAccess(*context, amRead);
  HandToAccess(std::move(context));
}

void TTransactionEngineImpl::EndRead() {
  CheckDeclaration();
  TSessionContextImpl& context = CloseAccess(amRead);
  // A context with modify levels still open lives on, and a kept one belongs to its holder and is
  // not freed here.
  if (context.ReadDeep() == 0 && context.ModifyDeep() == 0 && !context.Kept())
    FreeReadContext(std::unique_ptr<TSessionContextImpl>(&context));
}

namespace {

// The refusal of the thread (TModifyRefusalScope).
thread_local bool tModifyRefused = false;

}  // namespace

// A scope built with false changes nothing, so it cannot lift the refusal of a scope around it.
TModifyRefusalScope::TModifyRefusalScope(bool refuse) : previous_(tModifyRefused) {
  if (refuse) tModifyRefused = true;
}

// Restores the earlier value instead of false, so nested scopes must end in reverse order on the
// thread that made them.
TModifyRefusalScope::~TModifyRefusalScope() { tModifyRefused = previous_; }

bool ModifyRefusedOnThread() { return tModifyRefused; }

void TTransactionEngineImpl::BeginModify(uint32_t user, bool tolerateErrors, double time,
                                        int32_t sessionNumber) {
  // Tested before anything is opened, so a refused call needs no matching EndModify.
  if (tModifyRefused) throw EModifyRefused();
  // Runs outside any access of this engine, because the check opens a read and perhaps a
  // modification of its own.
  if (OwnContextOfThread() == nullptr) CheckMetadataChanged();
  if (TSessionContextImpl* context = OwnContextOfThread()) {
    // A read cannot turn into a modification halfway. The opposite nesting is allowed, since
    // ModifyDeep is then above zero.
    if (context->ReadDeep() > 0 && context->ModifyDeep() == 0)
      RaiseError("модификация при незакрытом чтении"_cp);
    // A kept context at rest has no write state yet, so the transaction is opened inside it; the
    // test above has already ruled out open read levels.
    if (context->Kept() && context->ModifyDeep() == 0) {
      OpenHostedTransaction(*context, tolerateErrors, time);
      // If the level does not open, no EndModify will follow, so the hosted transaction is ended
      // here.
      try {
        OpenAccess(*context, amModify);
      } catch (...) {
        context->EndHostedTransaction();
        throw;
      }
      return;
    }
    // A nested level joins the running transaction; user, tolerateErrors and time of the outermost
    // call stay in force.
    OpenAccess(*context, amModify);
    return;
  }
  std::unique_ptr<TSessionContextImpl> context =
      CreateModifyContext(user, tolerateErrors, time, sessionNumber);
  OpenAccess(*context, amModify);
  HandToAccess(std::move(context));
}

void TTransactionEngineImpl::EndModify(bool commit) {
  CheckDeclaration();
  // Decided before the level closes, while the context still sees its bin.
  const bool cleanUp = commit && TrashNeedsCleaning();
  TSessionContextImpl& context = CloseAccess(amModify);
  // The deferred actions run after the level closed, in transactions of the same user;
  // those of a level that was rolled back are dropped with it.
  std::unique_ptr<TLateTransactionsFile> late = context.TakeLateFile();
  // Copied now, because the release below may free the context.
  const uint32_t user = context.User();
  // The transaction is applied or rolled back only by the level that brings both depths to zero;
  // an inner level merely lowers its depth.
  if (context.ReadDeep() == 0 && context.ModifyDeep() == 0) {
    if (context.Kept())
      ApplyAndRelease(context, commit, [&context] { context.EndHostedTransaction(); });
    else
      ApplyContext(std::unique_ptr<TSessionContextImpl>(&context), commit);
  }
  // Both follow-ups come after the transaction has been applied; an exception from applying it
  // skips them.
  if (cleanUp) CleanTrash();
  if (late && commit) ProcessLateTransactions(*this, late.get(), user);
}

bool TTransactionEngineImpl::TrashNeedsCleaning() {
  if (!params_->AutoTrashClear) return false;
  TSessionContextImpl* context = OwnContextOfThread();
  // The mark is set by CleanTrash, so the EndModify that closes a clean-up does not start another
  // one.
  if (context == nullptr || !context->HasBlock() || context->IsReexecMode() ||
      context->CleanUpMark())
    return false;
  TDObjTrash* bin = dataEngine_->Trash();
  if (bin == nullptr) return false;
  // A failed check is logged and counts as nothing to clean, so it cannot stop the commit that is
  // about to run.
  try {
    return bin->NeedsCleaning();
  } catch (const std::exception& e) {
    Log("Ошибка проверки корзины: "_cp + e.what());
    return false;
  }
}

void TTransactionEngineImpl::CleanTrash() {
  // The committed transaction stays committed whatever the clean-up meets: its failures
  // are logged here and never reach the caller.
  try {
    BeginModify(0, false, 0.0);
  } catch (const std::exception& e) {
    Log("Ошибка зачистки корзины: "_cp + e.what());
    return;
  }
  bool removed = false;
  try {
    // Set before the bin is touched, so that the closing EndModify below sees it.
    OwnContextOfThread()->SetCleanUpMark();
    TDObjTrash* bin = dataEngine_->Trash();
    removed = bin != nullptr && bin->Clean() > 0;
  } catch (const std::exception& e) {
    Log("Ошибка зачистки корзины: "_cp + e.what());
  }
  // Reached also when cleaning failed: the level opened above must be closed. removed is then
  // still false, which rolls the transaction back, as it does when the bin had nothing to remove.
  try {
    EndModify(removed);
  } catch (const std::exception& e) {
    Log("Ошибка зачистки корзины: "_cp + e.what());
  }
}

void TTransactionEngineImpl::FreeReadContext(std::unique_ptr<TSessionContextImpl> context) {
  // A read state has nothing to commit; a modify context that ends here (its levels
  // were closed out of order) keeps nothing.
  if (context->HasBlock()) context->CloseBlock(!context->IsWriteState());
}

// Closes whatever levels the thread still holds, reads first. The context is asked for again
// before each step, because closing the last level may free it.
void TTransactionEngineImpl::EmergencyClose() {
  TSessionContextImpl* context = OwnContextOfThread();
  if (context == nullptr) return;
  Log("+++++++++++++++++++++++++++++++++++++++++++++++++");
  Log("ВНИМАНИЕ: аварийное закрытие сессии"_cp);
  Log(Format("Количество открытий на чтение = %d"_cp, {context->ReadDeep()}));
  Log(Format("Количество открытий на модификацию = %d"_cp, {context->ModifyDeep()}));
  while ((context = OwnContextOfThread()) != nullptr && context->ReadDeep() > 0) EndRead();
  // Closed without commit, so the unfinished work is rolled back.
  while ((context = OwnContextOfThread()) != nullptr && context->ModifyDeep() > 0)
    EndModify(false);
  Log("ВНИМАНИЕ: ВЫПОЛНЕНО аварийное закрытие сессии"_cp);
}

// --- Apply ---------------------------------------------------------------------------

void TTransactionEngineImpl::ApplyContext(std::unique_ptr<TSessionContextImpl> context,
                                          bool commit) {
  // The reference is taken first, since the callback resets the unique_ptr in the middle of
  // ApplyAndRelease.
  TSessionContextImpl& applied = *context;
  ApplyAndRelease(applied, commit, [&context] { context.reset(); });
}

void TTransactionEngineImpl::ApplyAndRelease(TSessionContextImpl& context, bool commit,
                                             const std::function<void()>& release) {
  // The caller has closed its last level, so the context is made current again for the commit:
  // post actions and checks need to find it on the thread.
  OpenAccess(context, amModify);
  bool committed = false;
  // A failure is held back until the access is closed and the context released, and only then
  // thrown on.
  std::exception_ptr failure;
  try {
    committed = CommitContext(context, commit);
  } catch (...) {
    failure = std::current_exception();
  }
  CloseAccess(amModify);
  // Read before release(), which may free the context.
  const bool metadataChanged = context.MetadataChanged();
  release();
  // A discarded new-metadata action left its metadata installed; the store's goes back.
  if (!committed && metadataChanged) {
    // An earlier commit failure takes precedence: the reload error is then just logged. Without
    // one, the reload error itself reaches the caller.
    try {
      ReloadMetadata();
    } catch (const std::exception& e) {
      if (!failure) throw;
      Log("Ошибка восстановления метаданных: "_cp + e.what());
    }
  }
  if (failure) std::rethrow_exception(failure);
}

bool TTransactionEngineImpl::CommitContext(TSessionContextImpl& context, bool commit) {
  TSessionBlock& block = context.CurrentBlock();
  // Data errors turn a commit into a rollback without an exception: the block is reset and the
  // method answers false.
  if (block.DataError && commit) {
    commit = false;
    block.Reset();
    Log("Применение сессии данных отменено, так как при исполнении действий были ошибки данных."_cp);
  }
  // Held to the end, through post actions, commit and journalling, so the action numbers and the
  // journal advance one transaction at a time.
  std::lock_guard<std::recursive_mutex> lock(CommitLock());
  const bool reexec = context.IsReexecMode();
  try {
    // The queued post actions are changes the block asked for: they run before the
    // record is judged empty, so that a transaction whose only change is one of them is
    // stored, and what they record counts.
    if (commit) context.RunPostActions();
    // Fetched after the post actions, so that what they recorded is counted.
    TTransaction* record = context.Transaction();
    // An empty record is rolled back and takes no journal entry or action numbers. Replay is
    // exempt, because its journal entry is the stored block and not this record.
    if (!reexec && (record == nullptr || (record->MainList().Count() == 0 &&
                                          record->DeferredList().Count() == 0 &&
                                          block.RecordedList().Count() == 0)))
      commit = false;
    // The deferred actions join the record before the state commits: a record that
    // cannot take them leaves the data as they were.
    // A block that still refers to a modifier in memory never reaches the store.
    const bool checked = commit && context.PendingModifiers().EverUsed();
    if (checked) CheckNoPendingCells(context.PendingModifiers());
    // The merge is handed over as a callback so that it runs while the block closes. Replay skips
    // it, since the stored record already has its deferred list.
    context.CloseBlock(commit, [&context, reexec] {
      if (!reexec) context.MergeRecordedList();
    });
    // The objects checked hold no pending cell in the state the block left: the next
    // commit looks only at what is written from now on.
    if (checked) context.PendingModifiers().ForgetObjects();
  } catch (...) {
    // The failure may have come before the block closed or during it; a rollback is tried only
    // while a transaction block remains.
    if (context.HasTransactionBlock()) {
      // An error of the rollback is logged, so that the original failure is the one that leaves
      // this method.
      try {
        context.CloseBlock(false);
      } catch (const std::exception& e) {
        Log("Ошибка отката сессии данных: "_cp + e.what());
      }
    }
    // Numbers used by the failed transaction are given back: opened at 100 and run up to 105, the
    // counter returns to 100 and the next record starts at 101.
    lastActionNumber_.store(context.NumberAtOpen());
    throw;
  }
  // With commit the counter moves on to the last number used, say 105; after a rollback it stays
  // at 100.
  lastActionNumber_.store(commit ? context.RunningActionNumber() : context.NumberAtOpen());
  // Follows CloseBlock, so the merged deferred actions are in the record that is stored.
  if (commit) JournalContext(context);
  // Counts rolled-back transactions as well as committed ones; those that raised are not counted.
  ++transactions_;
  return commit;
}

void TTransactionEngineImpl::JournalContext(TSessionContextImpl& context) {
  if (context.IsReexecMode()) {
    // Replay journals the very block being replayed, set by ApplyStoredTransaction; other
    // modifications made in this mode leave no journal entry.
    if (reexecBlock_ != nullptr)
      service_->CommitTransaction(context.StateNumber(), reexecBlock_, false);
    return;
  }
  std::unique_ptr<TTransaction> record = context.TakeTransaction();
  // The point stays alive in this scope until the service has taken the block through GetData().
  std::unique_ptr<HDSPPtrImpl> point = record->ExtractPoint();
  service_->CommitTransaction(context.StateNumber(), point->GetData(), false);
}

// --- Start and stop ------------------------------------------------------------------

void TTransactionEngineImpl::ZnBStart(bool clearData, bool replay, PCell container,
                                      bool startOptimizer) {
  Log("TTransactionEngine.ZnBStart");
  service_->Start();
  // Cleared before the replay, which fills the store again from the container.
  if (clearData) service_->ClearData();
  if (replay) {
    TReexecTransactions job;
    // A replay that did not complete ends the start here: no optimisation, no action number and no
    // timer.
    if (!job.Execute(container, *this)) return;
  }
  if (startOptimizer) service_->StartOptimization();
  // Read after the replay, so numbering goes on from the last transaction the store now holds.
  lastActionNumber_.store(ReadLastActionNumber());
  if (!params_->PeriodicTimer) return;
  TPeriodicalTimer* timer = PeriodicalTimer();
  // Switched on last, so the periodic script meets a started store, and only by the engine that
  // owns the timer.
  if (timer != nullptr && gTimerOwner.load() == this) timer->SetEnabled(true);
  if (timer == nullptr || !timer->Enabled()) Log("not FPeriodicalTimer.Enabled");
}

int32_t TTransactionEngineImpl::ReadLastActionNumber() {
  BeginRead(0, 0);
  int32_t result = 0;
  try {
    // A store without data has state number 0 (a fresh store -1).
    if (OwnContextOfThread()->StateNumber() > 0) {
      // The cursor's block is only borrowed, and the temporary transaction over it ends within the
      // statement. A last record numbered 101 with three main actions yields 103.
      service_->FetchLast();
      if (PCell last = service_->Cursor())
        result = TTransaction::CreateOver(last, false)->LastActionNumber();
      else
        Log("Внимание! Стартер не получил последнюю транзакцию."_cp);
    }
  } catch (...) {
    // The read level must be closed on this path too, or the thread would keep the context.
    EndRead();
    throw;
  }
  EndRead();
  return result;
}

bool TTransactionEngineImpl::IsStoreEmpty() {
  BeginRead(0, 0);
  bool empty = false;
  try {
    // Covers both 0, a store without data, and -1, a fresh one.
    empty = OwnContextOfThread()->StateNumber() <= 0;
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  return empty;
}

void TTransactionEngineImpl::ZnBStop() {
  Log("  TTransactionEngine.ZnBStop begin...");
  DisableTimer();
  Log("  TTransactionEngine.ZnBStop P1");
  // On a thread without a context, opening and rolling back an empty transaction passes through
  // the commit lock, so a commit running elsewhere finishes first.
  BeginModify(0, false, 0.0);
  EndModify(false);
  Log("  TTransactionEngine.ZnBStop end");
}

// --- Metadata ------------------------------------------------------------------------

void TTransactionEngineImpl::SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) {
  dataEngine_->SetMetadata(std::move(metadata), byTransaction);
  // Comes after the metadata is installed, because the choice reads the GUID of the current
  // declaration.
  ChoosePathMethod();
}

void TTransactionEngineImpl::SetMetadataFromDeclaration(std::unique_ptr<TDeclaration> declaration,
                                                        bool byTransaction) {
  // The holder is built before the release, so a failed allocation leaves the declaration owned
  // here.
  auto holder = std::make_unique<TMetaObj>(declaration.get(), true);
  declaration.release();
  SetMetadata(std::move(holder), byTransaction);
}

void TTransactionEngineImpl::ShareMetadata(TMetaObj* holder) {
  TMetaObjectRef* ref = dataEngine_->MetaRef();
  if (ref == nullptr) {
    dataEngine_->SetMetaRef(std::make_unique<TMetaObjectRef>(holder, false));
  } else {
    // An owned earlier holder is kept until the scope ends, after the reference has moved to the
    // new one. Passing the holder already in place must not free it.
    std::unique_ptr<TMetaObj> previous(ref->OwnsMeta() && ref->Meta() != holder ? ref->Meta()
                                                                                : nullptr);
    ref->SetOwnsMeta(false);
    ref->SetMeta(holder);
  }
  ChoosePathMethod();
}

void TTransactionEngineImpl::ChoosePathMethod() {
  const TDeclaration* declaration = GetDeclaration();
  // Without a declaration there is no GUID to compare, so the parameters stay as they are.
  if (declaration == nullptr) return;
  for (std::string_view guid : kIdaConfigurations) {
    if (declaration->GUID == guid) {
      Log("Выбран старый метод формирования пути вложения - IDA"_cp);
      dataEngine_->MutableParams().IDVAddressing = false;
      return;
    }
  }
  Log("Выбран новый метод формирования пути вложения - IDV"_cp);
}

void TTransactionEngineImpl::ReloadMetadata() {
  PCell stored = nullptr;
  BeginRead(0, 0);
  try {
    stored = OwnContextOfThread()->ReadStoredMetadata();
  } catch (...) {
    EndRead();
    throw;
  }
  TCellPtr container(stored);
  EndRead();
  // Nothing stored leaves the installed metadata in place.
  if (!container) return;
  std::unique_ptr<TDeclaration> declaration = TomDeclarationKeeper::LoadFromCellObj(container.get());
  // The cache is calculated before the declaration is installed, so the engine does not work with
  // an unfinished one.
  TMetaConstructor::CalcDeclarationCache(*declaration);
  SetMetadataFromDeclaration(std::move(declaration), true);
}

std::string TTransactionEngineImpl::GetMetadataVersion() const {
  const TDeclaration* declaration = GetDeclaration();
  return declaration != nullptr ? declaration->Version : std::string();
}

PCell TTransactionEngineImpl::GetScriptFileStore() const {
  const TDeclaration* declaration = GetDeclaration();
  return declaration != nullptr ? declaration->PropObject() : nullptr;
}

void TTransactionEngineImpl::CheckDeclaration() {
  // The self-check runs at each EndRead and EndModify, so it is off unless the setting was on when
  // the engine was built. A fault is shown as a message and does not raise.
  if (!checkDeclaration_) return;
  const TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr) return;
  std::string fault;
  if (!declaration->SelfCheck(fault)) ShowMessage("Find decl Error: " + fault);
}

void TTransactionEngineImpl::CheckMetadataChanged() {
  // Bit 0 of the flags turns the watch on; replay is left out, since it must not add changes of
  // its own.
  if ((metadataWatchFlags_ & 1) == 0 || reexec_.load() || GetDeclaration() == nullptr) return;
  // Taken before the scan and stored at the end: if the metadata changes meanwhile, the stamps
  // differ and the next modification checks again.
  const auto stamp = static_cast<int64_t>(dataEngine_->MetadataStamp());
  if (watchedStamp_.load() == stamp) return;
  bool idle = false;
  // Keeps other threads out and also stops recursion: the BeginModify below comes back to this
  // method before the stamp is stored and returns here.
  if (!watchBusy_.compare_exchange_strong(idle, true)) return;
  TScopeExit release([this] { watchBusy_.store(false); });
  TAccessLayerServices* services = AccessLayerServices();
  std::vector<int32_t> empty;
  BeginRead(0, 0);
  try {
    // A store without data (state -1 or 0), with its first transaction only (1) or
    // without its root object is not watched yet.
    TSessionContextImpl& context = *OwnContextOfThread();
    // Returns without storing the stamp, so the check is repeated until the store has data and a
    // root object.
    if (context.StateNumber() <= 1 || !context.IsObjectAlive(kRootObjectIdo)) {
      EndRead();
      return;
    }
    std::unique_ptr<TStructValImpl> root = dataEngine_->GetRootObject();
    const TType* type = root->GetType();
    TAttr* attr = nullptr;
    // Starts from a null attr and lets NextAttr step through the type; the attributes kept are
    // those marked for auto-fill that have a calculation and no value yet.
    while (type != nullptr && type->NextAttr(attr))
      if (attr->HasOption(TAttr::isAutoFill) && attr->CalcFunc() != nullptr &&
          root->IsAttrEmpty(attr->IDA, 0))
        empty.push_back(attr->IDA);
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  if (!empty.empty() && services != nullptr) {
    // The filling needs a transaction of its own, opened after the read has closed, because
    // BeginModify refuses to start under an open read.
    BeginModify(0, false, 0.0);
    try {
      services->SetCurrentObjectAction(*ReservedObjectAddr(kRootObjectIdo));
      // Fetched anew in the write context, and emptiness is tested again: a value may have been
      // filled since the scan or by the recalculation of an earlier attribute.
      std::unique_ptr<TStructValImpl> root = dataEngine_->GetRootObject();
      for (int32_t ida : empty)
        if (services->IsValueEmpty(*root, ida, 0)) services->RecalcAttribute(ida, 0);
    } catch (...) {
      // The stamp is not stored on this path, so the next outermost modification tries again.
      EndModify(false);
      throw;
    }
    EndModify(true);
  }
  watchedStamp_.store(stamp);
}

// --- Re-execution --------------------------------------------------------------------

void TTransactionEngineImpl::EnterReexecMode() {
  // The mode does not nest: a second entry raises, so the first LeaveReexecMode always ends it.
  if (reexec_.load()) RaiseError("Попытка повторного входа в режим переисполнения"_cp);
  reexec_.store(true);
}

void TTransactionEngineImpl::LeaveReexecMode() {
  if (!reexec_.load()) RaiseError("Попытка повторного выхода из режима переисполнения"_cp);
  reexec_.store(false);
}

int32_t TTransactionEngineImpl::ApplyStoredTransaction(PCell storedTransaction,
                                                       bool skipSecondList) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateOver(storedTransaction, false);
  const bool trace = LogReexecTransactions();
  // Set before BeginModify and cleared by the guard on every way out, so JournalContext finds the
  // block during the commit and no pointer to it remains afterwards.
  reexecBlock_ = storedTransaction;
  TScopeExit forget([this] { reexecBlock_ = nullptr; });
  // The stored user and time are used, so the replayed work runs under the original author and
  // moment.
  BeginModify(record->GetUser(), false, record->GetTime());
  int32_t failed = 0;
  try {
    TSessionContextImpl& context = *OwnContextOfThread();
    // The version is aligned before the replay, so the commit and its journal entry use the
    // record's own number.
    CheckStateVersion(context, *record);
    context.ReplayTransaction(*record, skipSecondList);
    // Copied while the context exists; EndModify may free it.
    failed = context.FailedActions();
  } catch (...) {
    if (trace) Log("-CANCEL");
    EndModify(false);
    throw;
  }
  if (trace) Log("APPLY-");
  // Failed actions do not by themselves cancel the commit here; their count goes back to the
  // caller to judge.
  EndModify(true);
  return failed;
}

void TTransactionEngineImpl::CheckStateVersion(TSessionContextImpl& context,
                                               const TTransaction& record) {
  TState2& state = context.CurrentBlock().State();
  const int32_t stateNumber = state.GetDBVersion();
  const auto id = static_cast<int32_t>(record.GetDataVersion());
  if (stateNumber == id) return;
  Log(Format("Версия состояния = %d, ID транзакции = %d"_cp, {stateNumber, id}));
  Log("Будет произведена корректировка версии данных."_cp);
  // Both the state and the context take the record's id: with the state at 41 and the record at
  // 45, each becomes 45, and the journal entry is stored under 45.
  state.ExternalDBVersionset(id);
  context.SetStateNumber(id);
}

// --- Module --------------------------------------------------------------------------

void RegisterTransactionEngine() {
  // CommitLock raises until this has run, and an engine built before the timer is set does not get
  // it.
  gCommitLock = std::make_unique<std::recursive_mutex>();
  SetPeriodicalTimer(std::make_unique<TMainLoopTimer>());
}

void UnregisterTransactionEngine() {
  // The timer goes before the lock, so no periodic script can start a modification once the lock
  // is gone.
  SetPeriodicalTimer(nullptr);
  gCommitLock.reset();
}

}  // namespace zn
