/*
 * Carries one data session: the stack of open blocks with their states, the record of the
 * transaction being built, and the counters and helpers that go with them. OpenState or PushBlock
 * puts a block on top; CloseBlock takes it off, running its queued post-actions first if it is to
 * commit. ExecuteAction passes an action to the attached engine, then stamps the changed object
 * and adds the action to the record. Rollback resets the current block and replays that record, so
 * an action enters it only after it has succeeded. AttachEngine must come before work that needs
 * the engine or the object service.
 */
#include "objectmodel/engine/transactions/omSessionContext.h"

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omReexecTransactions.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/transactions/omLateTransactions.h"
#include "foundation/StartDir.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omDObjTrash.h"
#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

constinit TUnitLog gSessionContextLog("omSessionContext");

namespace {

void Log(std::string_view text) {
  gSessionContextLog.Write(text);
}

// The switch of the replay's trace lines.
bool LogReexecTransactions() {
  return AppConfigValue("debug", "LogReexecTransactions").ReadBool(false);
}

// The object's last change becomes the action number, now and the user; answers the
// change number it had.
int32_t StampPoint(HDSPServiceImpl& object, int32_t actionNumber, uint32_t user) {
  // Read before the record is changed: the old number is the caller's key for the action and is
  // lost once the new one is written.
  const int32_t previous = static_cast<int32_t>(object.Record().ChangeNumber());
  TObjRecord record = object.RecordForWrite();
  record.SetChangeNumber(static_cast<uint32_t>(actionNumber));
  record.SetChangeTime(Now());
  record.SetUserIdo(user);
  return previous;
}

// The trace of the thread's session for the data engine's counters.
void DumpThreadLogLabels() {
  // The cast answers null both for a thread without a session and for another kind of context, and
  // then nothing is written.
  if (auto* context = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext()))
    context->DumpLogLabels();
}

}  // namespace

// --- TSessionBlock -------------------------------------------------------------------

TSessionBlock::TSessionBlock(std::unique_ptr<TState2> state, bool nested)
    : state_(std::move(state)),
      temp_(dynamic_cast<TTempState2*>(state_.get()) != nullptr),
      nested_(nested) {}

TSessionBlock::~TSessionBlock() = default;

TOMDataActionList& TSessionBlock::RecordedList() {
  if (!recorded_) recorded_ = std::make_unique<TOMDataActionList>();
  return *recorded_;
}

void TSessionBlock::SetCurrentObject(std::unique_ptr<TStructValImpl> object) {
  // Setting the object already held must not retire it, and the argument must give up its
  // ownership, or the same object would have two owners.
  if (object != nullptr && object.get() == currentObject_.GetVal()) {
    object.release();  // already held
    return;
  }
  // The replaced object is kept in retired_ rather than freed, so pointers to it taken earlier in
  // the block stay valid until Reset or the block's end.
  if (std::unique_ptr<TStructValImpl> old = currentObject_.Take())
    retired_.push_back(std::move(old));
  currentObject_.SetVal(object.release());
  currentObject_.SetOwns(true);
}

// Returns the block to an empty start without closing it. The retired and current objects are let
// go before the state is rolled back, and queued post-actions are dropped unrun.
void TSessionBlock::Reset() {
  retired_.clear();
  currentObject_.SetVal(nullptr);
  if (auto* write = dynamic_cast<TCustomWriteState2*>(state_.get())) write->Rollback();
  actionStack_.Clear();
  postActions_.Clear();
  modifyWaveCount_ = 0;
}

// --- TCloseCtxStack ------------------------------------------------------------------

void TCloseCtxStack::Push(const void* key, std::unique_ptr<TCustomVal> value) {
  pairs_.emplace_back(key, std::move(value));
}

void TCloseCtxStack::Pop(int32_t count) {
  // The check comes before the subtraction, so a count above the stack's size raises instead of
  // wrapping round. Zero is allowed and changes nothing; Count() empties the stack.
  if (count < 0 || count > Count())
    throw EListError(Format("List index out of bounds (%d)", {count}));
  pairs_.resize(pairs_.size() - static_cast<std::size_t>(count));
}

TCustomVal* TCloseCtxStack::Find(const void* key) const {
  // Searched from the newest pair down, so a key pushed again hides its earlier value until the
  // newer pair is popped.
  for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it)
    if (it->first == key) return it->second.get();
  return nullptr;
}

// --- TSessionNumIncs -----------------------------------------------------------------

TSessionNumIncs::TSessionNumIncs() = default;

TSessionNumIncs::~TSessionNumIncs() = default;

// Counts calls per key and starts again when the object changes. For one key, object X gives 1, 2,
// then Y gives 1, and X again gives 1, since only the last address is kept. A call without an
// object goes on counting from the last number.
int32_t TSessionNumIncs::Next(std::string_view key, const TAtomDataAddr* object) {
  for (TSessionNumInc& entry : entries_) {
    if (entry.Key != key) continue;
    // Both addresses must be present to compare. An entry first made without an object therefore
    // never takes one later, and counts on whatever object is passed.
    if (entry.Object && object != nullptr && !entry.Object->IsEqual(object)) {
      entry.Object = CloneAsDataAddr(object);
      entry.Counter = 0;
    }
    return ++entry.Counter;
  }
  TSessionNumInc entry;
  entry.Key = key;
  entry.Object = CloneAsDataAddr(object);
  entry.Counter = 1;
  entries_.push_back(std::move(entry));
  return 1;
}

// --- TSessionContextImpl: life -------------------------------------------------------

TSessionContextImpl::TSessionContextImpl(uint32_t user, int32_t sessionNumber,
                                         bool tolerateErrors)
    : tolerateErrors_(tolerateErrors), user_(user), sessionNumber_(sessionNumber) {}

// The order matters: whatever was opened in a state goes before the blocks, and the blocks go from
// the innermost outwards. Blocks still open are dropped without a commit and without running their
// post-actions.
TSessionContextImpl::~TSessionContextImpl() {
  // The bin's list was opened in a state of the blocks.
  trashState_.reset();
  dataListMan_.reset();
  recorded_.reset();
  transaction_.reset();
  // A nested state refers to the one below it: the innermost goes first.
  current_.reset();
  while (!blockStack_.empty()) blockStack_.pop_back();
  numbering_.reset();
  savedNumbering_.clear();
  valueStack_.Pop(valueStack_.Count());
  engineIdentity_.insert(0, "РАЗРУШЕНО! "_cp);
  scriptContext_.reset();
}

int32_t TSessionContextImpl::GetObjectCount() const {
  // Object identifiers are handed out densely from 1: the last one is the count.
  return current_ ? static_cast<int32_t>(current_->State().GetLastObjId()) : 0;
}

void TSessionContextImpl::AttachEngine(std::string_view identity, TDataEngineImpl& dataEngine,
                                       TCustomObjService& service, bool reexec) {
  // The identity is assigned, but of the engine and the service only the addresses are kept, so
  // both must outlive their use by this context.
  engineIdentity_ = identity;
  dataEngine_ = &dataEngine;
  objService_ = &service;
  reexec_ = reexec;
}

TDObjTrashState& TSessionContextImpl::TrashState() {
  if (!trashState_) trashState_ = std::make_unique<TDObjTrashState>();
  return *trashState_;
}

int32_t TSessionContextImpl::TrashCount() {
  // An engine whose bin is not the recycle bin keeps no deleted objects waiting.
  TDObjTrash* bin = Engine().Trash();
  if (bin == nullptr) return 0;
  // Open and Close must stay paired, so the bin is closed on the error path too before the
  // exception goes on.
  bin->Open();
  int32_t count = 0;
  try {
    count = bin->Count();
  } catch (...) {
    bin->Close();
    throw;
  }
  bin->Close();
  return count;
}

int32_t TSessionContextImpl::TrashRelease(int32_t count) {
  TDObjTrash* bin = Engine().Trash();
  return bin != nullptr ? bin->Release(count) : 0;
}

TDataEngineImpl& TSessionContextImpl::Engine() const {
  // An accessor used before AttachEngine ends in an algorithmic error here rather than in a null
  // dereference.
  if (dataEngine_ == nullptr) AlgorithmicError("контекст сессии без движка данных"_cp);
  return *dataEngine_;
}

TDataEngine& TSessionContextImpl::DataEngine() const {
  return Engine();
}

TCustomObjService& TSessionContextImpl::ObjService() const {
  if (objService_ == nullptr) AlgorithmicError("контекст сессии без сервиса объектов"_cp);
  return *objService_;
}

TState2* TSessionContextImpl::GetState() const {
  return current_ ? &current_->State() : nullptr;
}

TDataListMan& TSessionContextImpl::DataListMan() const {
  // Made at first use, even from a const method; later calls get the same object.
  if (!dataListMan_) dataListMan_ = std::make_unique<TDataListMan>();
  return *dataListMan_;
}

TContext& TSessionContextImpl::ScriptContext() const {
  if (!scriptContext_) scriptContext_ = std::make_unique<TContext>(nullptr);
  return *scriptContext_;
}

TSessionContext* TSessionContextImpl::PopSavedContext() {
  if (savedContexts_.empty()) AlgorithmicError("стек сохранённых контекстов пуст"_cp);
  TSessionContext* context = savedContexts_.back();
  savedContexts_.pop_back();
  return context;
}

// --- Metadata ------------------------------------------------------------------------

TDeclaration* TSessionContextImpl::GetDeclaration() const {
  return dataEngine_ != nullptr ? dataEngine_->GetDeclaration() : nullptr;
}

void TSessionContextImpl::SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) {
  // Set before the engine is called, so the mark stands even if the engine's call throws.
  // EndHostedTransaction clears it.
  metadataChanged_ = true;
  Engine().SetMetadata(std::move(metadata), byTransaction);
}

std::unique_ptr<TMetaObj> TSessionContextImpl::ExchangeMetadata(std::unique_ptr<TMetaObj> metadata,
                                                                 bool byTransaction,
                                                                 bool& previousByTransaction) {
  metadataChanged_ = true;
  return Engine().ExchangeMetadata(std::move(metadata), byTransaction, previousByTransaction);
}

PCell TSessionContextImpl::ReadStoredMetadata() {
  // State number 0 is tested first, and then no block is needed. With any other number
  // IsObjectAlive looks in the current block's state, so a block must be open.
  if (stateNumber_ == 0 || !IsObjectAlive(kMetadataObjectIdo)) return nullptr;
  TMDObj metadata(std::make_unique<TDObjHandle>());
  metadata.OpenObject(kMetadataObjectIdo);
  return metadata.GetMeta();
}

// --- Blocks and states ---------------------------------------------------------------

void TSessionContextImpl::OpenState(bool read) {
  // Inside an open block the new state is nested in the current one and the read argument has no
  // effect; it counts only for the first block.
  if (current_) {
    PushBlock(ObjService().CreateNestedState(current_->State()));
    return;
  }
  PushBlock(ObjService().OpenState(read));
}

void TSessionContextImpl::PushBlock(std::unique_ptr<TState2> state) {
  if (!current_) {
    current_ = std::make_unique<TSessionBlock>(std::move(state), false);
    return;
  }
  // Only a writing state may have a block nested in it. The check stands before any change, so a
  // refusal leaves the stack as it was, though the passed state is freed.
  if (dynamic_cast<TCustomWriteState2*>(&current_->State()) == nullptr)
    RaiseError("попытка открыть вложенный блок в немодифицирующем блоке"_cp);
  auto nested = std::make_unique<TSessionBlock>(std::move(state), true);
  // The nested block works on its own copy, so replacing the current object inside it leaves the
  // outer block's object in place. It must be read before current_ is moved to the stack.
  if (const TStructValImpl* object = current_->CurrentObject())
    nested->SetCurrentObject(object->Copy());
  blockStack_.push_back(std::move(current_));
  current_ = std::move(nested);
}

void TSessionContextImpl::CloseBlock(bool commit, const std::function<void()>& beforeCommit) {
  std::unique_ptr<TSessionBlock> closed = PopBlock(commit);
  // The state is taken out so that it outlives its block: the block's objects and action lists are
  // freed first, and the commit comes after them.
  std::unique_ptr<TState2> state = closed->TakeState();
  closed.reset();
  if (!commit) return;
  // At this point the outer block, if there is one, is current again, while the closed state is
  // still uncommitted. An exception from the callback therefore prevents the commit.
  if (beforeCommit) beforeCommit();
  if (auto* write = dynamic_cast<TWriteState2*>(state.get())) write->Commit();
}

std::unique_ptr<TSessionBlock> TSessionContextImpl::PopBlock(bool commit) {
  CurrentBlock();
  // Post-actions run while their block is still current, so they work in its state. If one throws,
  // the block stays open and the commit does not happen.
  if (commit) RunPostActions();
  // Replaces the list left by the block closed before; MergeRecordedList must be called before the
  // next closing if that list is wanted.
  recorded_ = current_->TakeRecordedList();
  std::unique_ptr<TSessionBlock> closed = std::move(current_);
  if (!blockStack_.empty()) {
    current_ = std::move(blockStack_.back());
    blockStack_.pop_back();
  }
  return closed;
}

// Runs the queue from its head until it is empty, so post-actions queued by a running one are run
// as well. Positions count from 1.
void TSessionContextImpl::RunPostActions() {
  TOMDataActionList& post = CurrentBlock().PostActions();
  while (post.Count() > 0) {
    TOMDataAction& action = *post.Get(1);
    const auto* transactionAction = dynamic_cast<const TCustomTransactionAction*>(&action);
    const bool engineMode = transactionAction != nullptr && transactionAction->Recorded;
    Engine().ExecuteAction(action, engineMode ? deCollect : 0);
    // Removed only after it has run, because action refers into the list. An action that throws
    // stays at the head of the queue.
    post.DeleteFirst();
  }
}

int32_t TSessionContextImpl::QueuePostAction(std::unique_ptr<TOMDataAction> action) {
  return CurrentBlock().PostActions().Add(std::move(action));
}

bool TSessionContextImpl::HasRecordedActions() const {
  // Actions count as recorded whether they are still in the last closed block's list or already in
  // either list of the transaction.
  if (recorded_ && recorded_->Count() > 0) return true;
  return transaction_ &&
         (transaction_->MainList().Count() > 0 || transaction_->DeferredList().Count() > 0);
}

void TSessionContextImpl::MergeRecordedList() {
  if (!transaction_ || !recorded_) return;
  TTransaction::AddActions(*recorded_, transaction_->DeferredList());
}

void TSessionContextImpl::SetTransaction(std::unique_ptr<TTransaction> transaction) {
  transaction_ = std::move(transaction);
}

void TSessionContextImpl::NoCurrentBlock() {
  AlgorithmicError("нет текущего блока сессии"_cp);
}

bool TSessionContextImpl::IsWriteState() const {
  return current_ && dynamic_cast<TWriteState2*>(&current_->State()) != nullptr;
}

TCurrentObjectKeeper::TCurrentObjectKeeper(TSessionContextImpl& context) : context_(context) {
  // A copy is saved, because the block's own object may be changed or replaced before the keeper
  // ends. With no current object saved_ stays null, and the destructor then clears the current
  // object.
  if (const TStructValImpl* object = context.GetCurrentObject()) saved_ = object->Copy();
  depth_ = context.BlockDepth();
}

TCurrentObjectKeeper::~TCurrentObjectKeeper() {
  // A block closed meanwhile took its object with it; the one saved belongs to this one.
  if (context_.BlockDepth() == depth_ && context_.HasBlock())
    context_.CurrentBlock().SetCurrentObject(std::move(saved_));
}

TStructValImpl* TSessionContextImpl::GetCurrentObject() const {
  return current_ ? current_->CurrentObject() : nullptr;
}

void TSessionContextImpl::SetCurrentObject(std::unique_ptr<TStructValImpl> object) {
  CurrentBlock().SetCurrentObject(std::move(object));
}

std::unique_ptr<TStructValImpl> TSessionContextImpl::TakeCurrentObject() {
  return current_ ? current_->TakeCurrentObject() : nullptr;
}

bool TSessionContextImpl::IsInNestedAction() const {
  // Blocks kept below a hosted transaction do not count. With 2 kept blocks the transaction's own
  // block makes the depth 3, and 3 - 2 = 1 is not nested; one more block gives 2, which is.
  return BlockDepth() - baseBlocks_ > 1 || (current_ && current_->ActionStack().Count() > 1);
}

// Lays a transaction over a context that may already hold blocks. The state number, the error
// tolerance and the depth are put aside for EndHostedTransaction; only one transaction can be
// hosted at a time.
void TSessionContextImpl::BeginHostedTransaction(std::unique_ptr<TState2> state,
                                                 std::unique_ptr<TTransaction> record,
                                                 int32_t numberAtOpen, bool tolerateErrors) {
  if (hosting_) RaiseError("транзакция уже открыта в сохраняемом контексте"_cp);
  // Read now, because the state is moved into its block below.
  const int32_t stateNumber = state->GetDBVersion();
  // The write state is a top-level one: its block commits into the object service, so
  // it stands above the kept blocks without being nested in them.
  auto block = std::make_unique<TSessionBlock>(std::move(state), false);
  keptStateNumber_ = stateNumber_;
  keptTolerateErrors_ = tolerateErrors_;
  // Counted before the current block goes to the stack and the new one takes its place, so it
  // covers the kept blocks alone.
  baseBlocks_ = BlockDepth();
  if (current_) blockStack_.push_back(std::move(current_));
  current_ = std::move(block);
  hosting_ = true;
  tolerateErrors_ = tolerateErrors;
  recorded_.reset();
  transaction_ = std::move(record);
  SetActionNumbers(numberAtOpen);
  stateNumber_ = stateNumber;
}

void TSessionContextImpl::EndHostedTransaction() {
  // Without a hosted transaction the call does nothing, so a repeated call leaves the kept blocks
  // alone.
  if (!hosting_) return;
  // The bin's list was opened in the transaction's state: it goes before the state.
  trashState_.reset();
  // Closes just the blocks above the kept ones, without commit: with baseBlocks_ 2 and a depth of
  // 4, two are closed. After a transaction closed its own block the count is 0. A failure is
  // logged and the loop goes on, so the kept values are still restored.
  for (int32_t open = BlockDepth() - baseBlocks_; open > 0; --open) {
    try {
      CloseBlock(false);
    } catch (const std::exception& e) {
      Log("Ошибка закрытия блока транзакции: "_cp + e.what());
    }
  }
  transaction_.reset();
  recorded_.reset();
  pending_ = TPendingModifiers();
  cleanUpMark_ = false;
  metadataChanged_ = false;
  rollingBack_ = false;
  stateNumber_ = keptStateNumber_;
  tolerateErrors_ = keptTolerateErrors_;
  baseBlocks_ = 0;
  hosting_ = false;
}

TOMDataAction* TSessionContextImpl::TopAction() const {
  return current_ ? current_->ActionStack().Top() : nullptr;
}

void TSessionContextImpl::MarkObjectGone(uint32_t ido) {
  auto* write = dynamic_cast<TCustomWriteState2*>(&CurrentBlock().State());
  // A state that cannot be written raises a cast error instead of ignoring the deletion.
  if (write == nullptr) throw EInvalidCast();
  write->DeleteObj(ido);
}

bool TSessionContextImpl::IsObjectAlive(uint32_t ido) const {
  return ObjService().ObjExists(CurrentBlock().State(), ido);
}

// --- Actions -------------------------------------------------------------------------

void TSessionContextImpl::AddLateAction(const TCustomTransactionAction& action, int32_t group) {
  // The file is made with the first late action. TakeLateFile hands it to the caller and leaves
  // none here, so a later action starts a new file.
  if (!lateFile_) lateFile_ = TLateTransactionsFile::Create(GetTempFolder(), Now());
  lateFile_->AddAction(action, group);
}

std::unique_ptr<TLateTransactionsFile> TSessionContextImpl::TakeLateFile() {
  return std::move(lateFile_);
}

// Answers true when the action was carried out, and false when it failed but the session tolerates
// errors and has been rolled back to its recorded actions. Otherwise the failure is thrown on,
// with the block marked by DataError.
bool TSessionContextImpl::ExecuteAction(TOMDataAction& action) {
  try {
    Engine().ExecuteAction(action, deCollect | deNoCopy);
  } catch (const std::exception& e) {
    LogActionFailure(action, e);
    if (!tolerateErrors_) {
      if (current_) current_->DataError = true;
      throw;
    }
    Log("откат..."_cp);
    // The failed action is not in the record yet, so the replay restores the actions before it and
    // leaves this one out. A failure during that replay comes here again, and the second Rollback
    // raises instead of recursing.
    Rollback();
    return false;
  }
  // In a rollback the action comes from the record itself, and adding it again would double it; a
  // context attached for re-execution does not record either.
  if (rollingBack_ || reexec_) return true;
  const auto* transactionAction = dynamic_cast<const TCustomTransactionAction*>(&action);
  if (transactionAction != nullptr && transactionAction->NoEffect) return true;
  RecordAction(action);
  return true;
}

void TSessionContextImpl::RecordAction(TOMDataAction& action) {
  if (!transaction_ || !IsRecordableAction(action)) return;
  // Raised before stamping, so the object and the action share the new number. With 41 before and
  // an object last changed by 17, the object gets 42 and the record receives 17 as the action's
  // key.
  ++runningActionNumber_;
  try {
    const int32_t stamp = RecordKey(action);
    transaction_->AddAction(static_cast<TCustomTransactionAction&>(action), stamp);
  } catch (...) {
    // The action's changes are in the state but not in the record: the transaction may
    // only roll back.
    if (current_) current_->DataError = true;
    throw;
  }
}

void TSessionContextImpl::LogActionFailure(TOMDataAction& action, const std::exception& error) {
  // Counted outside the try, so the failure counts even if its description cannot be made.
  ++failedActions_;
  try {
    Log(Format("Действие [%s] не выполнено. Причина - [%s]"_cp,
               {action.DescriptionText(), std::string(error.what())}));
  } catch (const std::exception&) {
    // The line is a diagnostic aid; the failure being reported goes on regardless.
  }
}

// Stamps the object the action changed and answers its earlier change number. The current object
// has priority over the action's target; 0 means that nothing was stamped, as for an action that
// is not re-executable.
int32_t TSessionContextImpl::RecordKey(TOMDataAction& action) {
  const auto* transactionAction = dynamic_cast<const TCustomTransactionAction*>(&action);
  if (transactionAction == nullptr || !transactionAction->isReexecutable()) return 0;
  if (TStructValImpl* current = GetCurrentObject()) return StampObject(*current);
  const TAtomDataAddr* target = transactionAction->GetTargetObj();
  if (target == nullptr || target->IsNull() || target->GetIdo() == 0) {
    Log("not assigned(ThreadContext.TransactObject)");
    return 0;
  }
  return StampObject(target->GetIdo());
}

int32_t TSessionContextImpl::StampObject(TStructValImpl& object) {
  auto* point = dynamic_cast<HDSPServiceImpl*>(object.Point());
  // An object already open is stamped through its own point; otherwise it is opened by its
  // identifier for the stamp.
  if (point == nullptr || !point->IsOpen()) return StampObject(object.GetIdo());
  return StampPoint(*point, runningActionNumber_, user_);
}

int32_t TSessionContextImpl::StampObject(uint32_t ido) {
  std::unique_ptr<HDSPServiceImpl> object = HDSPServiceImpl::CreateByIdo(ido);
  return StampPoint(*object, runningActionNumber_, user_);
}

// --- Replay --------------------------------------------------------------------------

void TSessionContextImpl::Rollback() {
  if (rollingBack_) RaiseError("попытка двойного отката"_cp);
  rollingBack_ = true;
  // Clears the mark on each way out, including a replay that throws; a mark left set would stop
  // recording and refuse later rollbacks.
  TScopeExit clear([this] { rollingBack_ = false; });
  // The bin's state is told while the block's state still holds its changes, before Reset discards
  // them.
  if (trashState_ != nullptr) trashState_->BeforeReset();
  CurrentBlock().Reset();
  if (transaction_) ReplayTransaction(*transaction_, false);
}

void TSessionContextImpl::ReplayTransaction(TTransaction& record, bool skipSecondList) {
  if (LogReexecTransactions())
    Log("TRANSACTION:" + IntToStr(static_cast<int64_t>(record.GetDataVersion())) + "/" +
        IntToStr(record.GetNumber()));
  // The actions run, and later stamps are made, under the user of the record, not the one the
  // context was made with.
  user_ = record.GetUser();
  ReplayActionList(record.MainList(), skipSecondList);
  // The flag leaves out the deferred list here and, in ReplayActionList, the nested lists of the
  // main one.
  if (!skipSecondList) ReplayActionList(record.DeferredList(), skipSecondList);
}

void TSessionContextImpl::ReplayActionList(const TActionList& list, bool skipSecondList) {
  const bool trace = LogReexecTransactions();
  for (int32_t i = 1; i <= list.Count(); ++i) {
    std::unique_ptr<TCustomTransactionAction> action = list.LoadAction(i);
    if (trace) {
      const TAtomDataAddr* target = action->GetTargetObj();
      Log("  ACTION:" + (target != nullptr ? target->GetAsString() : std::string()));
    }
    try {
      // A false answer is turned into an exception, so both kinds of failure reach the same
      // handler.
      if (!ExecuteAction(*action)) RaiseError("действие не выполнено"_cp);
    } catch (const std::exception&) {
      // ExecuteAction has logged and counted the failure already, once.
      if (!reexec_) throw;
      continue;
    }
    if (skipSecondList || !list.HasNested(i)) continue;
    // A record read from outside nests as deep as the loop trap lets it; the nested
    // actions leave the current object as it was before them.
    EnterLoopTrap();
    TScopeExit leave([this] { LeaveLoopTrap(); });
    TCurrentObjectKeeper keep(*this);
    ReplayActionList(*list.NestedList(i), skipSecondList);
  }
}

// --- Counters and utilities ----------------------------------------------------------

void TSessionContextImpl::LoopDepthReached() {
  if (loopDepth_ == kLoopWarnFirst || loopDepth_ == kLoopWarnLast)
    Log(Format("предупреждение: глубина стека = %d"_cp, {loopDepth_}));
  if (loopDepth_ > kLoopWarnLast) {
    const int32_t depth = loopDepth_;
    // The entry being refused is taken back here, since a caller whose entry threw never reaches
    // its LeaveLoopTrap.
    --loopDepth_;
    throw ETransactError("ловушка зацикливания прерывает отработку N = "_cp + IntToStr(depth), 0,
                         0, nullptr, nullptr);
  }
}

void TSessionContextImpl::NegativeWaveCount() {
  RaiseError("алгоритимическая ошибка ... FModifyWaveCount < 0"_cp);
}

int32_t TSessionContextImpl::GetSessionNumber(std::string_view key, const TAtomDataAddr* object) {
  if (!numbering_) numbering_ = std::make_unique<TSessionNumIncs>();
  return numbering_->Next(key, object);
}

void TSessionContextImpl::PushNumbering() {
  // The move leaves no numbering, so GetSessionNumber starts a new one: a key that had reached 5
  // gives 1 inside, and 6 after PopNumbering.
  savedNumbering_.push_back(std::move(numbering_));
}

void TSessionContextImpl::PopNumbering() {
  if (savedNumbering_.empty()) return;
  numbering_ = std::move(savedNumbering_.back());
  savedNumbering_.pop_back();
}

void TSessionContextImpl::PushLoopGuard() {
  savedLoopDepths_.push_back(loopDepth_);
  // The guarded part gets the full depth allowance; PopLoopGuard brings back the outer depth.
  loopDepth_ = 0;
}

void TSessionContextImpl::PopLoopGuard() {
  if (savedLoopDepths_.empty()) return;
  loopDepth_ = savedLoopDepths_.back();
  savedLoopDepths_.pop_back();
}

void TSessionContextImpl::PushLogLabel(std::string_view label) {
  logIndent_ += "  ";
  if (!label.empty()) labels_.emplace_back(label);
}

void TSessionContextImpl::PopLogLabel() {
  if (logIndent_.size() > 1) logIndent_.resize(logIndent_.size() - 2);
  if (!labels_.empty()) labels_.pop_back();
}

void TSessionContextImpl::DumpLogLabels() const {
  const auto count = static_cast<int32_t>(labels_.size());
  // Written from the outermost label inwards and numbered downwards: three labels get 3, 2, 1, so
  // 1 is the innermost.
  for (int32_t i = 0; i < count; ++i)
    Log(".  " + IntToStr(count - i) + " - " + labels_[static_cast<std::size_t>(i)]);
}

// --- Module --------------------------------------------------------------------------

void RegisterSessionContext() {
  gSessionContextLog.Open();
  dataengine::SetCounterTraceDumper(&DumpThreadLogLabels);
}

void UnregisterSessionContext() {
  // The dumper is removed before the log closes, the reverse of registration, so that no counter
  // trace is written to a closed log.
  dataengine::SetCounterTraceDumper(nullptr);
  gSessionContextLog.Close();
}

}  // namespace zn
