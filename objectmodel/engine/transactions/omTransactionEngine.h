// The transaction engine: the gate through which every read and every modification of
// data passes.
//
// Accesses nest per thread on one session context of the engine, kept as the thread's
// context (CurrentSessionContext) while access is open: a read nests in a read or a
// modify, a modify in a modify; a modify inside an open read without a modify is
// refused. The outermost close frees a read context, and applies a modify context: under
// the process-wide commit lock the root block closes (its post actions run and its write
// state is committed into the object service), the last action number moves on, and the
// record's stored form goes to the object service's journal; a discarded transaction
// gives its action numbers back. A transaction with no recorded action stores nothing.
// Contexts of different engines may be held by one thread at once: each access saves the
// context that was current before and the close puts it back. With automatic clean-up a
// committing close whose context's recycle bin grew past its limits then cleans the bin
// in a transaction of its own (nested in the one still open after an inner close).
//
// A kept context (omSessionContext.h) made the thread's by its maker takes the accesses
// opened over it as any context of the engine does, by the same nesting rules, but is
// never freed by them: a modify at its modify depth 0 is hosted in it (a new write state
// and record, the context's user and session number) and applied by the outermost close
// like any transaction, and the context then goes on with its own blocks.
//
// Threads: each thread works on its own contexts only. The commit lock serialises the
// applies of every engine of the process; modify transactions are serialised further by
// the object service, which has one top-level write state at a time, so a waiting
// BeginModify blocks while its write state is made. A new modify context reads the last
// action number under the commit lock once its write state is open, so it never starts
// from a number a commit has not yet moved on. The counters are atomic; the data engine,
// the object service, the parameters and the script store change only while the data
// layer is set up.
//
// Metadata scripts: the runner executes one file of the script store in a modify
// transaction of the built-in user "system". Runs of one engine never overlap: the
// counter of running scripts is tested and raised in one atomic step, and a refused run
// only logs. The periodic timer's event runs "PeriodicScript"; the server's starter
// suspends the event around its own script runs (StopTimerAndWait, ResumeTimer) from its
// thread through an atomic flag, so that only the main thread touches the timer itself.
//
// Re-execution: in its re-execution mode the engine replays stored transactions, one
// modify transaction each; nothing is recorded, and a committed replay hands the stored
// block itself to the journal under the record's own data version. A replay that is
// rolled back hands nothing over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "objectmodel/declarations/omTransactionEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "script/vfs/VFS.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TDeclaration;

class TTransactionEngineParams {
 public:
  // Clean the recycle bin after committed transactions.
  bool AutoTrashClear = false;
  // Run the periodic timer.
  bool PeriodicTimer = false;
};

// Access modes of OpenAccess and CloseAccess.
inline constexpr int32_t amRead = 0;
inline constexpr int32_t amModify = 1;

// The interval of the periodic timer, milliseconds.
inline constexpr uint32_t kPeriodicalTimerInterval = 60000;

class TTransactionEngineImpl : public TTransactionEngine {
  ZN_CLASS(TTransactionEngineImpl, TTransactionEngine)

 public:
  // Takes the data engine, the parameters (nil: the defaults) and the object service
  // over. With the periodic-timer parameter the engine takes the process's timer over,
  // disabled, with its interval. The declaration check switch is meta\checknum.
  TTransactionEngineImpl(std::unique_ptr<TDataEngineImpl> dataEngine,
                         std::unique_ptr<TTransactionEngineParams> params,
                         uint8_t metadataWatchFlags, std::unique_ptr<TCustomObjService> service);
  // Disables the timer when the engine holds it; frees the file-system root, the data
  // engine, the object service, the parameters and the script store; last puts
  // "РАЗРУШЕНО!!! " before its identity.
  ~TTransactionEngineImpl() override;
  TTransactionEngineImpl(const TTransactionEngineImpl&) = delete;
  TTransactionEngineImpl& operator=(const TTransactionEngineImpl&) = delete;

  // --- Access of the calling thread ---

  void BeginRead(uint32_t user, int32_t sessionNumber);
  void EndRead();
  void BeginModify(uint32_t user, bool tolerateErrors, double time,
                   int32_t sessionNumber = 0) override;
  void EndModify(bool commit) override;
  // Closes every level the thread's context of this engine has open, reads first, then
  // modifies without commit; the lines go to the log. Nothing without a context.
  void EmergencyClose();

  // --- Contexts ---

  // New contexts of this engine, not yet entered: over a new write state with a new
  // transaction record (time 0 is now), or over a read state.
  std::unique_ptr<TSessionContextImpl> CreateModifyContext(uint32_t user, bool tolerateErrors,
                                                            double time, int32_t sessionNumber);
  std::unique_ptr<TSessionContextImpl> CreateReadContext(uint32_t user, int32_t sessionNumber);
  // Makes the context the thread's and raises the depth of the mode; the context that
  // was current is saved on it. A foreign context raises "Открытие доступа к сессии ZnB:
  // передан чужой контекст", another mode "CASE OUT OF RANGE: AMode".
  void OpenAccess(TSessionContextImpl& context, int32_t mode);
  // Lowers the depth of the mode of the thread's context and makes the saved one
  // current again; answers the closed context. Raises "Закрытие доступа к сессии ZnB:
  // передан чужой контекст" when the thread has no context of this engine, "FModifyDeep
  // = 0" or "FReadDeep = 0" when that depth is 0; a refusal changes nothing.
  TSessionContextImpl& CloseAccess(int32_t mode);
  // Ends the modify context and frees it: commits (or discards) as the head says.
  void ApplyContext(std::unique_ptr<TSessionContextImpl> context, bool commit);
  // Opens a modify transaction hosted in the kept context: a new write state and record
  // of the context's user (time 0 is now).
  void OpenHostedTransaction(TSessionContextImpl& context, bool tolerateErrors, double time);
  // The last committed action number, read once a write state is open: every commit
  // before it has freed its state, and one may still be moving the number on under the
  // commit lock.
  int32_t LastActionNumberForWrite();
  // Ends the read context and frees it.
  void FreeReadContext(std::unique_ptr<TSessionContextImpl> context);
  bool OwnsContext(const TSessionContext* context) const;
  // Gives the context this engine's identity, data engine, object service, re-execution
  // flag and blob store: what every context of the engine gets before its first block
  // opens, also one that a caller keeps and opens blocks in itself. Raises "нет сервиса
  // объектов" without an object service.
  void PrepareContext(TSessionContextImpl& context);

  // --- Start and stop ---

  // Starts the object service; with clearData erases the data; with replay runs the
  // transactions waiting for re-execution (with the container's declaration when one is
  // given) and stops here when the service still reports a pending replay; with
  // startOptimizer starts the store's optimiser; then reads the last action number and
  // enables the periodic timer when the parameters ask for it.
  void ZnBStart(bool clearData, bool replay, PCell container, bool startOptimizer);
  // Stops the periodic timer, then waits until no other modify transaction holds the
  // object service.
  void ZnBStop();
  // In a read transaction: 0 for a store without data; otherwise the last action number
  // of the journal's last record (0, with "Внимание! Стартер не получил последнюю
  // транзакцию." logged, when there is none).
  int32_t ReadLastActionNumber();

  // In a read transaction: the store holds no data yet (state number 0 or below).
  bool IsStoreEmpty();

  // --- Metadata scripts ---

  // Runs the file of the script store and puts its result text in result: the text
  // form of an atom result, "[script did not return a value]" for another; "" for a file
  // that is missing or blank, which commits nothing. Refused, with a warning logged and
  // the result untouched, while another run of the engine is under way, without script
  // store, and on a thread that holds a session context. A script that raises still
  // commits what it changed unless a data error marked the block; the error passes on.
  // Answers whether the script store was read.
  bool executeOmScript(std::string_view fileName, std::string& result);
  // The timer's event: "PeriodicScript" while the timer is enabled, else a warning.
  void DoPeriodicalTimer();
  // Server program: the scripts "SheduleScript" and "BeforRestartEngine" with the event
  // suspended around them; the second answers true for "" and "true" (any case).
  std::string RunScheduleScript();
  bool RunBeforeRestartScript();
  // Suspends the timer's event and waits for a running script: 1 s, then while one runs
  // "wait for script completed" and 1 s, then 3 s, then while one runs "wait for script
  // completed 2" and 1 s.
  void StopTimerAndWait();
  void ResumeTimer();
  // The timer is held by this engine, enabled and not suspended.
  bool TimerEnabled() const;
  int32_t PeriodicalScriptExecuting() const { return periodicalScriptExecuting_.load(); }
  // The waits of StopTimerAndWait (empty: the thread sleeps).
  using TWaitFn = std::function<void(uint32_t ms)>;
  void SetTimerWait(TWaitFn wait) { timerWait_ = std::move(wait); }

  // --- Metadata ---

  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) override;
  // SetMetadata of a holder that owns the declaration.
  void SetMetadataFromDeclaration(std::unique_ptr<TDeclaration> declaration, bool byTransaction);
  void ReloadMetadata() override;
  // Makes the holder, which stays its owner's, the current metadata (nil: none); the
  // holder the engine owned before is freed.
  void ShareMetadata(TMetaObj* holder);
  TDeclaration* GetDeclaration() const { return dataEngine_->GetDeclaration(); }
  bool HasMetadata() const { return GetDeclaration() != nullptr; }
  // The declaration's version stamp; empty without metadata.
  std::string GetMetadataVersion() const;
  TMetaObjectRef* GetMetaObjectRef() const { return dataEngine_->MetaRef(); }
  PCell GetScriptFileStore() const override;

  // --- Re-execution ---

  void EnterReexecMode() override;
  void LeaveReexecMode() override;
  bool IsReexecMode() const { return reexec_.load(); }
  // When the write state's number differs from the record's data version, logs
  // "Версия состояния = %d, ID транзакции = %d" and "Будет произведена корректировка
  // версии данных." and sets the state's number, and the context's, to it.
  int32_t ApplyStoredTransaction(PCell storedTransaction, bool skipSecondList) override;
  PCell CurrentTransaction() const override { return reexecBlock_; }

  // --- Parts and counters ---

  TCustomObjService* ObjService() const override { return service_.get(); }
  TDataEngineImpl& DataEngine() const { return *dataEngine_; }
  const TTransactionEngineParams& Params() const { return *params_; }
  uint8_t MetadataWatchFlags() const { return metadataWatchFlags_; }
  const std::string& Identity() const { return identity_; }
  bool ChecksDeclaration() const { return checkDeclaration_; }
  // The script store (the "om" file store; not owned by the root), mounted as "om".
  TVFSCustom* OMScripts() const { return omScripts_.get(); }
  TVFSRoot& FileSystemRoot() const { return *fsRoot_; }
  // Each frees what it held and takes the new part over.
  void SetDataEngine(std::unique_ptr<TDataEngineImpl> dataEngine);
  void SetObjService(std::unique_ptr<TCustomObjService> service);
  void SetParams(std::unique_ptr<TTransactionEngineParams> params);
  void SetOMScripts(std::unique_ptr<TVFSCustom> scripts);
  // The blob store the engine owns for the data layer (nil: none); freed after the
  // object service.
  void SetBlobStore(std::unique_ptr<TObject> store) { blobStore_ = std::move(store); }
  TObject* BlobStore() const { return blobStore_.get(); }

  int32_t GetLastActionNumber() const { return lastActionNumber_.load(); }
  int32_t ReadContextsCreated() const { return readContexts_.load(); }
  int32_t ModifyContextsCreated() const { return modifyContexts_.load(); }
  int32_t TransactionsApplied() const { return transactions_.load(); }
  void ResetStatistics();

 private:
  // The thread's context when it is one of this engine; nil otherwise.
  TSessionContextImpl* OwnContextOfThread() const;
  // Opens the context's root block and gives it its numbers.
  void OpenContext(TSessionContextImpl& context, bool read);
  // ApplyContext's work; release frees the context or ends its hosted transaction once
  // its access is closed.
  void ApplyAndRelease(TSessionContextImpl& context, bool commit,
                       const std::function<void()>& release);
  // Steps of ApplyContext under the commit lock; answers whether the block committed.
  bool CommitContext(TSessionContextImpl& context, bool commit);
  void JournalContext(TSessionContextImpl& context);
  void CheckStateVersion(TSessionContextImpl& context, const TTransaction& record);
  void CheckDeclaration();
  // With automatic clean-up, outside re-execution and outside a clean-up: whether the
  // recycle bin of the thread's context needs cleaning (a failure to tell is logged).
  bool TrashNeedsCleaning();
  // Cleans the bin in a modify transaction of its own, marked as clean-up, committed
  // when it removed objects and rolled back otherwise; failures are logged.
  void CleanTrash();
  // The metadata watch (bit 0 of the watch flags), run by an outermost BeginModify once
  // per metadata installed: the super-object's attributes that are calculated at
  // initialisation (option isAutoFill with a calculation functional) and still empty are
  // recalculated in a transaction of their own, through the access layer's services
  // (nothing without them). One thread at a time runs it; the others pass.
  void CheckMetadataChanged();
  // Logs the embedding path method of the declaration's configuration and sets the
  // data engine's addressing to match.
  void ChoosePathMethod();
  void DisableTimer();

  std::atomic<int32_t> lastActionNumber_{0};
  std::atomic<int32_t> readContexts_{0};
  std::atomic<int32_t> modifyContexts_{0};
  std::atomic<int32_t> transactions_{0};
  std::unique_ptr<TDataEngineImpl> dataEngine_;
  std::unique_ptr<TCustomObjService> service_;
  uint8_t metadataWatchFlags_;
  std::atomic<bool> reexec_{false};
  PCell reexecBlock_ = nullptr;  // the caller's, while a stored transaction replays
  std::unique_ptr<TTransactionEngineParams> params_;
  std::string identity_;
  std::unique_ptr<TVFSCustom> omScripts_;
  std::unique_ptr<TVFSRoot> fsRoot_;
  bool checkDeclaration_ = false;
  bool ownsTimer_ = false;
  std::atomic<bool> watchBusy_{false};
  // The metadata stamp last checked; the data engine's stamps start at 0.
  std::atomic<int64_t> watchedStamp_{-1};
  std::unique_ptr<TObject> blobStore_;
  // The scripts running now; tested and raised in one step, polled from other threads.
  std::atomic<int32_t> periodicalScriptExecuting_{0};
  std::atomic<bool> timerSuspended_{false};
  TWaitFn timerWait_;
};

// The refusal of modify transactions on the calling thread: while a refusal is active
// on the thread, BeginModify of every engine raises EModifyRefused "user cant modify"
// before it opens or nests anything. A session whose user may not change data sets it
// for each of its commands, so that whatever a command runs (scripts of the client
// among them) cannot open a modification.
class EModifyRefused : public EZnException {
 public:
  EModifyRefused() : EZnException("user cant modify") {}
};

// Sets the refusal for its life when asked to (an inactive scope changes nothing) and
// puts the thread's previous state back when it goes; scopes nest.
class TModifyRefusalScope {
 public:
  explicit TModifyRefusalScope(bool refuse);
  ~TModifyRefusalScope();
  TModifyRefusalScope(const TModifyRefusalScope&) = delete;
  TModifyRefusalScope& operator=(const TModifyRefusalScope&) = delete;

 private:
  bool previous_;
};

// Whether a refusal is active on the calling thread.
bool ModifyRefusedOnThread();

// The live engine that owns the context (the thread's current one, say); nil for nil and
// for a context of no live engine.
TTransactionEngineImpl* EngineOfContext(const TSessionContext* context);

// The lock under which every engine of the process applies its transactions; made by
// the unit's start-up.
std::recursive_mutex& CommitLock();

// The unit's start-up and shutdown: the commit lock and the periodic timer.
void RegisterTransactionEngine();
void UnregisterTransactionEngine();

}  // namespace zn
