// The session context: the state of one read or modify transaction of one thread.
//
// The transaction engine (omTransactionEngine.h) makes a context when a thread opens
// access, makes it the thread's context while access is open and applies or frees it at
// the end. Everything that runs inside the transaction finds its surroundings through
// it: the data engine and the object service, the object-service state that reads and
// writes go to, the transaction record that collects the executed actions, the user, the
// nesting of blocks, the numbering of the session, the value stack of context-bound
// attributes and the script variables. The context also executes single actions with its
// error policy and replays recorded actions (rollback and re-execution).
//
// Blocks. The root block holds the state the context was opened over: a read state, or
// the one top-level write state of the object service (whose writer lock it holds until
// the block closes). Nested blocks (optional actions) hold a state nested in the one
// below and are opened only over a modifying state. Closing a block with commit first
// runs its queued post actions, then commits its write state into the state below (for
// the root block into the object service); the state is freed either way, innermost
// first.
//
// Error policy of ExecuteAction: a tolerant context rolls back to the state before the
// failed action (the block's uncommitted changes are discarded and the recorded actions
// replayed without being recorded again) and goes on; a strict one marks its block with
// the data-error mark, so that the engine refuses to commit, and passes the failure on.
// An action that cannot be saved into the record also marks the block: the record never
// misses an action whose changes are in the state.
//
// Kept contexts. A context its maker keeps (a server session's own) outlives the accesses
// opened in it: reads nest in its blocks and closing the last level frees nothing. A
// modify opened in it at modify depth 0 is hosted: the one top-level write state becomes
// a block of its own above the context's blocks, with a new transaction record; the
// outermost close applies it like any transaction and then ends it, which closes what is
// left above the kept blocks, forgets the record and the transaction's bookkeeping and
// puts back the state number and tolerance of the kept blocks. The context's user,
// session number, numbering, value stack and script context (its shared script memory)
// carry on across its transactions.
//
// A context belongs to the thread that holds it as its context; none of its parts lock.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "objectmodel/declarations/omDataAction.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/engine/dataengine/omValueIterators.h"
#include "objectmodel/engine/storage/DataListAccess.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "script/values/ScriptValues.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TAtomDataAddr;
class TCustomVal;
class TDataEngineImpl;
class TCustomTransactionAction;
class TLateTransactionsFile;
class TModifyCustom;
class TStructValImpl;
struct TDObjTrashState;

// The unit's channel "omSessionContext".
extern constinit TUnitLog gSessionContextLog;

// --- TSessionBlock -------------------------------------------------------------------

class TSessionBlock {
 public:
  TSessionBlock(std::unique_ptr<TState2> state, bool nested);
  ~TSessionBlock();
  TSessionBlock(const TSessionBlock&) = delete;
  TSessionBlock& operator=(const TSessionBlock&) = delete;

  TState2& State() const { return *state_; }
  // Whether the block's state is a temporary one (told once, when the block is made).
  bool IsTemp() const { return temp_; }
  // Hands the state to the caller; the block holds none afterwards.
  std::unique_ptr<TState2> TakeState() { return std::move(state_); }
  bool Nested() const { return nested_; }
  TDataActionStack& ActionStack() { return actionStack_; }
  // The actions run when the block closes with commit.
  TOMDataActionList& PostActions() { return postActions_; }
  // The actions recorded while the block was current; made on first use.
  TOMDataActionList& RecordedList();
  std::unique_ptr<TOMDataActionList> TakeRecordedList() { return std::move(recorded_); }
  int32_t ModifyWaveCount() const { return modifyWaveCount_; }
  void SetModifyWaveCount(int32_t count) { modifyWaveCount_ = count; }

  // The object that actions without an explicit target work on (owned); nil for none.
  // Callers borrow the pointer across what they run (a wave on the current object may
  // reach a functional that makes another object current), so an object replaced here is
  // retired, not freed: it stays alive until the block is reset or goes.
  TStructValImpl* CurrentObject() const { return currentObject_.GetVal(); }
  void SetCurrentObject(std::unique_ptr<TStructValImpl> object);
  // Hands the current object over to the caller; the block keeps none.
  std::unique_ptr<TStructValImpl> TakeCurrentObject() { return currentObject_.Take(); }

  // Frees the retired objects and forgets the current one, discards the write state's
  // uncommitted changes, clears the data-action stack and the post actions and zeroes the
  // wave count.
  void Reset();

  // An action failed in a context that does not tolerate errors.
  bool DataError = false;

 private:
  std::unique_ptr<TState2> state_;
  bool temp_;
  // After the state: the object's access goes before the state it was opened in.
  TDObjRef currentObject_{nullptr, true};
  // The objects that were current before, kept until Reset or the block's end; after the
  // state too, so they go before it. One is retired per change of the current object: a
  // detalization that makes many objects in one block retires about two per object made.
  // Each is a small handle (the object's address and an open access to a record the
  // block's state already holds), so the list is left unbounded: no earlier point is known
  // at which no caller still borrows one (waves run outside actions as well).
  std::vector<std::unique_ptr<TStructValImpl>> retired_;
  bool nested_;
  TDataActionStack actionStack_;
  TOMDataActionList postActions_;
  int32_t modifyWaveCount_ = 0;
  std::unique_ptr<TOMDataActionList> recorded_;
};

// --- TCloseCtxStack ------------------------------------------------------------------

// Pairs of a key (compared as it is, not owned) and a value (owned), innermost last.
class TCloseCtxStack {
 public:
  void Push(const void* key, std::unique_ptr<TCustomVal> value);
  // Frees the values of the last count pairs (0 does nothing); more pairs than there are
  // raise the list index error and change nothing.
  void Pop(int32_t count);
  // The value of the innermost pair of the key; nil when none.
  TCustomVal* Find(const void* key) const;
  int32_t Count() const { return static_cast<int32_t>(pairs_.size()); }

 private:
  std::vector<std::pair<const void*, std::unique_ptr<TCustomVal>>> pairs_;
};

// --- TSessionNumIncs -----------------------------------------------------------------

// The counters of the session's numbering, each under a key text and bound to the
// object it last counted for.
class TSessionNumIncs {
 public:
  TSessionNumIncs();
  ~TSessionNumIncs();
  TSessionNumIncs(const TSessionNumIncs&) = delete;
  TSessionNumIncs& operator=(const TSessionNumIncs&) = delete;

  // The next number of the key: a counter bound to another object than the one given
  // starts again; a key seen for the first time gives 1.
  int32_t Next(std::string_view key, const TAtomDataAddr* object);

 private:
  struct TSessionNumInc {
    std::string Key;
    std::unique_ptr<TAtomDataAddr> Object;
    int32_t Counter = 0;
  };
  std::vector<TSessionNumInc> entries_;
};

// --- TSessionContextImpl -------------------------------------------------------------

class TSessionContextImpl : public TSessionContext {
  ZN_CLASS(TSessionContextImpl, TSessionContext)

 public:
  // A closed context without blocks; AttachEngine gives it its engine's parts.
  TSessionContextImpl(uint32_t user, int32_t sessionNumber, bool tolerateErrors);
  // Frees, in this order, the recycle bin's state, the list manager, the recorded list,
  // the transaction record, the blocks from the innermost, the numbering sets and the
  // value stack; then puts "РАЗРУШЕНО! " before the engine identity it holds, so that
  // it matches no engine any more; then frees the script context and the saved contexts.
  ~TSessionContextImpl() override;
  TSessionContextImpl(const TSessionContextImpl&) = delete;
  TSessionContextImpl& operator=(const TSessionContextImpl&) = delete;

  // --- The declarations' interface ---

  // The action through the data engine with the error policy above; false when a
  // tolerant context rolled it back.
  bool ExecuteAction(TOMDataAction& action) override;
  TDeclaration* GetDeclaration() const override;
  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) override;
  std::unique_ptr<TMetaObj> ExchangeMetadata(std::unique_ptr<TMetaObj> metadata,
                                             bool byTransaction,
                                             bool& previousByTransaction) override;
  TDataEngine& DataEngine() const override;
  bool IsStateNumberOne() const override { return stateNumber_ == 1; }
  TCustomObjService& ObjService() const override;
  TState2* GetState() const override;
  // Made at first use, as the script context: most reads need neither.
  TDataListMan& DataListMan() const override;

  // --- The engine's parts ---

  // Copies the engine's identity, data engine, object service and re-execution mode.
  void AttachEngine(std::string_view identity, TDataEngineImpl& dataEngine,
                    TCustomObjService& service, bool reexec);
  TDataEngineImpl& Engine() const;
  const std::string& EngineIdentity() const { return engineIdentity_; }
  bool IsReexecMode() const { return reexec_; }

  // --- Blocks and states ---

  // A child state of the current block's state (nested write under write, temporary
  // under temporary; any other parent raises the service's error), or without a block a
  // root read or write state; then PushBlock.
  void OpenState(bool read);
  // Without a block the state becomes the root block; otherwise the current block must
  // hold a modifying state ("попытка открыть вложенный блок в немодифицирующем блоке")
  // and a nested block over the state becomes current. The state is freed on a refusal.
  void PushBlock(std::unique_ptr<TState2> state);
  // PopBlock, then with commit the write state (not a temporary one) is committed into
  // the state below or the object service; the state is freed either way. With commit,
  // beforeCommit runs between the two: a failure there leaves the state uncommitted.
  void CloseBlock(bool commit, const std::function<void()>& beforeCommit = {});
  // With commit RunPostActions first; the block's recorded list replaces the context's;
  // the block below becomes current. The closed block goes to the caller.
  std::unique_ptr<TSessionBlock> PopBlock(bool commit);
  // Executes the current block's post actions, first to last, each with the collect
  // flag equal to its engine mode, deleting each after its run.
  void RunPostActions();
  // Queues the action for the close of the current block; answers its index.
  int32_t QueuePostAction(std::unique_ptr<TOMDataAction> action);
  std::unique_ptr<TOMDataActionList> TakeRecordedList() { return std::move(recorded_); }
  // Adds the recorded list to the record's deferred list (nothing without either).
  void MergeRecordedList();
  TTransaction* Transaction() const { return transaction_.get(); }
  // The transaction recorded at least one action so far (in either list of its record,
  // or among the actions recorded for the deferred list): whether closing it commits
  // anything.
  bool HasRecordedActions() const;
  void SetTransaction(std::unique_ptr<TTransaction> transaction);
  std::unique_ptr<TTransaction> TakeTransaction() { return std::move(transaction_); }

  bool HasBlock() const { return current_ != nullptr; }
  // The number of open blocks.
  int32_t BlockDepth() const {
    return static_cast<int32_t>(blockStack_.size()) + (current_ ? 1 : 0);
  }
  // "нет текущего блока сессии" without one. Inline, as the next ones: every point of a
  // wave asks them.
  TSessionBlock& CurrentBlock() const {
    if (!current_) NoCurrentBlock();
    return *current_;
  }
  bool IsWriteState() const;
  bool IsTempState() const { return current_ && current_->IsTemp(); }
  // The number of objects in the current state (the object identifiers it has handed
  // out); 0 without a block.
  int32_t GetObjectCount() const;
  bool HasStateNumber() const { return stateNumber_ != 0; }
  // The blocks of the context's transaction are open: any block, or for a kept context
  // one above its own blocks.
  bool HasTransactionBlock() const { return BlockDepth() > baseBlocks_; }
  // A nested block of the transaction is open, or the current block executes an action
  // inside another.
  bool IsInNestedAction() const;
  // The action on top of the current block's data-action stack; nil when none.
  TOMDataAction* TopAction() const;
  // The current state, taken as a write state, deletes the object (EInvalidCast for
  // another state).
  void MarkObjectGone(uint32_t ido);
  bool IsObjectAlive(uint32_t ido) const;

  // --- Current object ---

  // The current block's current object; nil without a block or object.
  TStructValImpl* GetCurrentObject() const;
  // Takes the object over as the current block's current object.
  void SetCurrentObject(std::unique_ptr<TStructValImpl> object);
  // Hands the current object to the caller; the block keeps none.
  std::unique_ptr<TStructValImpl> TakeCurrentObject();

  // The modifiers that pending cells of the session refer to.
  TPendingModifiers& PendingModifiers() { return pending_; }

  // The list into which the data engine records the actions executing now (not owned);
  // nil outside an action.
  TOMDataActionList* CurrentActionList() const { return currentActionList_; }
  void SetCurrentActionList(TOMDataActionList* list) { currentActionList_ = list; }
  // The modification point whose change is being handled now (not owned): set by the data
  // engine while a point runs its checks and propagation, restored when it is done; nil
  // outside.
  TModifyCustom* CurrentPoint() const { return currentPoint_; }
  void SetCurrentPoint(TModifyCustom* point) { currentPoint_ = point; }

  // --- Replay ---

  // Raises "попытка двойного отката" inside a rollback; resets the current block and
  // replays the record with its second list; nothing it replays is recorded again.
  void Rollback();
  // With debug\LogReexecTransactions logs "TRANSACTION:<version>/<number>"; the record's
  // user becomes the context's; the main list and, unless skipped, the deferred list are
  // replayed.
  void ReplayTransaction(TTransaction& record, bool skipSecondList);
  // Executes every action of the list; one that is not executed raises "действие не
  // выполнено". A failure (logged and counted once, by ExecuteAction) passes on, except
  // in re-execution mode, where the action is skipped. Unless skipped, the nested list of
  // an action is replayed after it.
  void ReplayActionList(const TActionList& list, bool skipSecondList);
  // Counts the failure and logs "Действие [<description>] не выполнено. Причина -
  // [<message>]".
  void LogActionFailure(TOMDataAction& action, const std::exception& error);
  // The stamp of a recorded action: 0 for an action that is not re-executable;
  // otherwise StampObject of the current object, else of the action's target object;
  // without either "not assigned(ThreadContext.TransactObject)" is logged and the stamp
  // is 0.
  int32_t RecordKey(TOMDataAction& action);
  // Writes the running action number, the current time and the user into the record of
  // the object's block as its last change and answers the change number it had.
  int32_t StampObject(TStructValImpl& object);
  int32_t StampObject(uint32_t ido);
  // The metadata container stored in the data (a new cell object the caller owns); nil
  // when the state number is 0 or no metadata object is stored.
  PCell ReadStoredMetadata();
  // True once SetMetadata or ExchangeMetadata ran in this context.
  bool MetadataChanged() const { return metadataChanged_; }

  // --- Kept contexts ---

  // Marks the context as kept by its maker: the engine never frees it.
  void SetKept(bool kept) { kept_ = kept; }
  bool Kept() const { return kept_; }
  // Hosts a modify transaction: the write state becomes the current block above the open
  // ones (not nested in them), the record the context's, numberAtOpen its action numbers
  // and the state's number its state number; with tolerateErrors a failed action rolls
  // back only itself. Raises "транзакция уже открыта в сохраняемом контексте" while one is
  // hosted, freeing the state.
  void BeginHostedTransaction(std::unique_ptr<TState2> state, std::unique_ptr<TTransaction> record,
                              int32_t numberAtOpen, bool tolerateErrors);
  // Ends the hosted transaction (nothing when none is hosted): the blocks above the kept
  // ones close without commit, and the record, the recorded list, the recycle bin's
  // state, the pending modifiers and the clean-up and metadata marks are dropped; the
  // kept blocks' state number and tolerance come back.
  void EndHostedTransaction();
  bool HostsTransaction() const { return hosting_; }
  void SetSessionNumber(int32_t number) { sessionNumber_ = number; }

  // --- Counters and utilities ---

  // The depth of nested evaluations: a warning "предупреждение: глубина стека = %d" at
  // 50 and at 200; at 201 ETransactError "ловушка зацикливания прерывает отработку N = 201".
  void EnterLoopTrap() {
    if (++loopDepth_ >= kLoopWarnFirst) LoopDepthReached();
  }
  void LeaveLoopTrap() { --loopDepth_; }
  void WaveEnter() {
    TSessionBlock& block = CurrentBlock();
    block.SetModifyWaveCount(block.ModifyWaveCount() + 1);
  }
  // Below 0 raises "алгоритимическая ошибка ... FModifyWaveCount < 0".
  void WaveLeave() {
    TSessionBlock& block = CurrentBlock();
    block.SetModifyWaveCount(block.ModifyWaveCount() - 1);
    if (block.ModifyWaveCount() < 0) NegativeWaveCount();
  }
  // The next number of the session's numbering under the key.
  int32_t GetSessionNumber(std::string_view key, const TAtomDataAddr* object);
  // Puts the numbering aside (a new one starts at the next use), and brings back the one
  // put aside last (none: nothing).
  void PushNumbering();
  void PopNumbering();
  // Puts the loop trap's depth aside (a fresh count starts at 0), and brings back the one
  // put aside last (none: nothing).
  void PushLoopGuard();
  void PopLoopGuard();
  TCloseCtxStack& ValueStack() { return valueStack_; }
  void PushLogLabel(std::string_view label);
  void PopLogLabel();
  // Logs ".  <count - index> - <label>" for each label from the first.
  void DumpLogLabels() const;
  const std::string& LogIndent() const { return logIndent_; }
  int32_t LogLabelCount() const { return static_cast<int32_t>(labels_.size()); }

  // An empty context without parent at first.
  TContext& ScriptContext() const;

  // --- Fields the engine keeps ---

  int32_t ReadDeep() const { return readDeep_; }
  int32_t ModifyDeep() const { return modifyDeep_; }
  void SetDepths(int32_t readDeep, int32_t modifyDeep) {
    readDeep_ = readDeep;
    modifyDeep_ = modifyDeep;
  }
  // The contexts that were current on the thread before each open access.
  void PushSavedContext(TSessionContext* context) { savedContexts_.push_back(context); }
  TSessionContext* PopSavedContext();
  int32_t NumberAtOpen() const { return numberAtOpen_; }
  int32_t RunningActionNumber() const { return runningActionNumber_; }
  void SetActionNumbers(int32_t numberAtOpen) {
    numberAtOpen_ = numberAtOpen;
    runningActionNumber_ = numberAtOpen;
  }
  int32_t StateNumber() const { return stateNumber_; }
  void SetStateNumber(int32_t number) { stateNumber_ = number; }
  uint32_t User() const { return user_; }
  void SetUser(uint32_t user) { user_ = user; }
  // The engine's blob store (of the blob stores' layer above; nil: none), not owned.
  TObject* BlobStore() const { return blobStore_; }
  void SetBlobStore(TObject* store) { blobStore_ = store; }
  bool TolerateErrors() const { return tolerateErrors_; }
  bool RollingBack() const { return rollingBack_; }
  int32_t FailedActions() const { return failedActions_; }
  int32_t SessionNumber() const { return sessionNumber_; }
  int32_t ExecutedActions() const { return executedActions_; }
  void CountExecutedAction() { ++executedActions_; }
  void SetActionCount(int32_t count) { executedActions_ = count; }
  bool CleanUpMark() const { return cleanUpMark_; }
  void SetCleanUpMark() { cleanUpMark_ = true; }
  // Defers the action to the context's late-transactions file (made in the temp folder on
  // first use) under the group number.
  void AddLateAction(const TCustomTransactionAction& action, int32_t group);
  // The context's late-transactions file, handed over; nil when nothing was deferred.
  std::unique_ptr<TLateTransactionsFile> TakeLateFile();
  // The recycle bin of the engine as this context sees it (omDObjTrash.h); made at
  // first use.
  TDObjTrashState& TrashState();
  // The number of objects in the engine's recycle bin.
  int32_t TrashCount();
  // Destroys for good the first count objects of the bin; answers how many.
  int32_t TrashRelease(int32_t count);

 private:
  // The errors of CurrentBlock without a block and of WaveLeave below 0.
  [[noreturn]] static void NoCurrentBlock();
  [[noreturn]] static void NegativeWaveCount();
  // Records a successful action in the main list of the record.
  void RecordAction(TOMDataAction& action);
  // The loop trap's warning and trap once the depth reached the first warning.
  void LoopDepthReached();

  std::unique_ptr<TTransaction> transaction_;
  int32_t numberAtOpen_ = 0;
  std::vector<std::unique_ptr<TSessionBlock>> blockStack_;  // the enclosing blocks
  std::unique_ptr<TSessionBlock> current_;
  std::unique_ptr<TOMDataActionList> recorded_;
  TOMDataActionList* currentActionList_ = nullptr;
  TModifyCustom* currentPoint_ = nullptr;
  bool tolerateErrors_;
  bool rollingBack_ = false;
  int32_t stateNumber_ = 0;
  uint32_t user_;
  TCloseCtxStack valueStack_;
  // The loop trap's depths: a warning at the first and the last, the trap beyond it.
  static constexpr int32_t kLoopWarnFirst = 50;
  static constexpr int32_t kLoopWarnLast = 200;
  int32_t loopDepth_ = 0;
  std::vector<int32_t> savedLoopDepths_;
  std::unique_ptr<TSessionNumIncs> numbering_;
  std::vector<std::unique_ptr<TSessionNumIncs>> savedNumbering_;
  int32_t readDeep_ = 0;
  int32_t modifyDeep_ = 0;
  bool cleanUpMark_ = false;
  std::unique_ptr<TLateTransactionsFile> lateFile_;
  std::string logIndent_;
  std::vector<std::string> labels_;
  TDataEngineImpl* dataEngine_ = nullptr;    // the engine's
  TCustomObjService* objService_ = nullptr;  // the engine's
  int32_t runningActionNumber_ = 0;
  mutable std::unique_ptr<TContext> scriptContext_;
  bool reexec_ = false;
  std::string engineIdentity_;
  mutable std::unique_ptr<TDataListMan> dataListMan_;
  std::vector<TSessionContext*> savedContexts_;  // not owned
  int32_t failedActions_ = 0;
  int32_t sessionNumber_;
  int32_t executedActions_ = 0;
  bool metadataChanged_ = false;
  TPendingModifiers pending_;
  std::unique_ptr<TDObjTrashState> trashState_;
  TObject* blobStore_ = nullptr;  // the engine's
  // Kept contexts: the blocks below the hosted transaction, and what the kept blocks had
  // before it.
  bool kept_ = false;
  bool hosting_ = false;
  int32_t baseBlocks_ = 0;
  int32_t keptStateNumber_ = 0;
  bool keptTolerateErrors_ = false;
};

// Saves a copy of the context's current object and puts it back when it goes, so that
// what runs in its scope leaves the current object as it found it.
class TCurrentObjectKeeper {
 public:
  explicit TCurrentObjectKeeper(TSessionContextImpl& context);
  ~TCurrentObjectKeeper();
  TCurrentObjectKeeper(const TCurrentObjectKeeper&) = delete;
  TCurrentObjectKeeper& operator=(const TCurrentObjectKeeper&) = delete;

 private:
  TSessionContextImpl& context_;
  std::unique_ptr<TStructValImpl> saved_;
  int32_t depth_ = 0;
};

// The unit's start-up: the channel, and the dump of the thread's log labels for the data
// engine's counters.
void RegisterSessionContext();
void UnregisterSessionContext();

}  // namespace zn
