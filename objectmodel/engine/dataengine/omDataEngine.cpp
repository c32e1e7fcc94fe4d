/*
 * Runs data actions inside the session's transaction blocks, keeps a record of them, and holds the
 * engine's metadata, parameters and a few object services. An action passes through ExecuteAction,
 * which picks the list to record into, lets RunAction execute it and then whatever it queued, and
 * finally restores the earlier list and files a copy of the action. Queued actions come back
 * through ExecuteAction, so nesting follows the block's action stack. The state shared by these
 * steps lives in the thread's session context: the current block, the current recording list and
 * the current object. RegisterDataEngine has to run before the reserved addresses are asked for.
 */
#include "objectmodel/engine/dataengine/omDataEngine.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <typeinfo>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDataAction.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omReexecTransactions.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omDObjTrash.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

// constinit makes the log ready before any dynamic initialiser runs, so static set-up in another
// unit can refer to it whatever the order.
constinit TUnitLog gDataEngineLog("omDataEngine");

namespace {

void Log(std::string_view text) {
  gDataEngineLog.Write(text);
}

// Made by the unit's start-up, read by every thread afterwards.
std::array<std::unique_ptr<TAtomDataAddr>, 3> gReservedAddrs;

}  // namespace

// The array keeps ownership of the address. The result is null for an ido outside the reserved
// range, and also before RegisterDataEngine and after UnregisterDataEngine.
const TAtomDataAddr* ReservedObjectAddr(uint32_t ido) {
  if (ido < kRootObjectIdo || ido > kReservedObjectIdo) return nullptr;
  return gReservedAddrs[ido - 1].get();
}

// Two conditions must hold: the action is a transaction action, and its exact class is in the
// registry. Index 0 counts as not found, and without a registry nothing is recordable.
bool IsRecordableAction(const TOMDataAction& action) {
  if (dynamic_cast<const TCustomTransactionAction*>(&action) == nullptr) return false;
  const TTransactionActionList* registry = TransactionActionList();
  return registry != nullptr && registry->IndexOf(action.ClassType()) > 0;
}

// Null has two meanings here: the thread has no context, or its context is of a class unrelated to
// the engine's.
TSessionContextImpl* ThreadContextImplOrNil() {
  TSessionContext* context = CurrentSessionContext();
  // A context of exactly the engine's class needs no type test: the wave asks for it at
  // every target. Identical type-info objects mean identical classes; another one (a
  // derived class, a copy from another module) takes the full test.
  if (context != nullptr && &typeid(*context) == &typeid(TSessionContextImpl))
    return static_cast<TSessionContextImpl*>(context);
  return dynamic_cast<TSessionContextImpl*>(context);
}

TSessionContextImpl& ThreadContextImpl() {
  TSessionContextImpl* context = ThreadContextImplOrNil();
  if (context == nullptr) RaiseError("нет контекста сессии"_cp);
  return *context;
}

// --- Life ----------------------------------------------------------------------------

TDataEngineImpl::TDataEngineImpl(std::unique_ptr<TDataEngineParams> params) {
  // The parameters come first because the trash is built from params_. During this call bin_ is
  // still empty, so Trash() gives null and SetParams skips the trash.
  SetParams(std::move(params));
  bin_ = std::make_unique<TDObjTrash>(
      TDObjTrashParams{params_->TrashKeepMinimum, params_->TrashClearMinimum});
}

// Null while bin_ is empty or holds some other kind of bin; callers have to test for it.
TDObjTrash* TDataEngineImpl::Trash() const { return dynamic_cast<TDObjTrash*>(bin_.get()); }

TDataEngineImpl::~TDataEngineImpl() = default;

void TDataEngineImpl::SetParams(std::unique_ptr<TDataEngineParams> params) {
  // A null argument becomes default parameters, so the rest of the engine reads params_ without
  // testing it.
  params_ = params ? std::move(params) : std::make_unique<TDataEngineParams>();
  // A cached answer, taken again at each change of parameters; altering params_ in place would
  // leave it stale.
  modifyLog_ = params_->LogsModifications();
  modifyLocker_.Reset();
  if (TDObjTrash* trash = Trash())
    trash->SetParams(TDObjTrashParams{params_->TrashKeepMinimum, params_->TrashClearMinimum});
}

// --- Actions -------------------------------------------------------------------------

void TDataEngineImpl::ExecuteAction(TOMDataAction& action, uint8_t flags) {
  TSessionContextImpl& context = ThreadContextImpl();
  if (params_->LogActions) Log("a: " + action.DescriptionText());
  // In re-execution mode nothing is recorded: the current list is neither switched here nor
  // restored below.
  const bool reexec = context.IsReexecMode();
  const bool optional = action.IsOptional();
  TOMDataActionList* remembered = context.CurrentActionList();
  // The failure is held rather than passed on at once, because the optional block must be closed
  // and the recording list restored first.
  std::exception_ptr failure;
  bool nestedOpen = false;
  try {
    // The check comes before the block is opened. A refusal therefore leaves no block to close and
    // reaches the caller even when the action is optional.
    modifyLocker_.Check(*this, GetDeclaration(), action);
    if (optional) {
      context.OpenState(false);
      nestedOpen = true;
    }
    if (!reexec) {
      // An optional action records into its own block, so that a failure drops what it
      // recorded together with its changes.
      if (optional)
        context.SetCurrentActionList(&context.CurrentBlock().RecordedList());
      else if ((flags & deCollect) != 0)
        context.SetCurrentActionList(&action.SubActions());
    }
    RunAction(context, action);
  } catch (...) {
    failure = std::current_exception();
  }

  std::unique_ptr<TOMDataActionList> nestedRecorded;
  // This may clear the failure (an optional action that failed) or set one (its commit failed), so
  // failure is tested only afterwards.
  if (nestedOpen) nestedRecorded = CloseOptionalBlock(context, failure);
  // Runs after a failure too, since it puts the remembered list back. It also has to follow the
  // closing of the optional block, so that CurrentBlock() is the outer one again.
  if (!reexec) FinishRecording(context, action, flags, remembered, std::move(nestedRecorded));
  if (failure) {
    LogFailure(action, failure);
    std::rethrow_exception(failure);
  }
  // An optional action whose failure was dropped gets here as well and is counted.
  CountAction(context, action);
}

// Returns what the block recorded if it commits, otherwise null. The failure parameter works both
// ways: an error of the action itself is erased, while an error during commit is stored for
// ExecuteAction to rethrow.
std::unique_ptr<TOMDataActionList> TDataEngineImpl::CloseOptionalBlock(
    TSessionContextImpl& context, std::exception_ptr& failure) {
  // Remembered so that, after a failed commit, an unchanged depth shows that the block is still
  // open and must be rolled back here.
  const int32_t depth = context.BlockDepth();
  if (failure != nullptr) {
    // A failing optional action is not the caller's failure: its block goes with its
    // changes and with what it recorded.
    failure = nullptr;
    try {
      context.CloseBlock(false);
      // The returned list is dropped on purpose: the recorded actions go together with the changes
      // they describe.
      context.TakeRecordedList();
    } catch (const std::exception& e) {
      Log("откат опционального действия: "_cp + e.what());
    }
    return nullptr;
  }
  try {
    context.CloseBlock(true);
    return context.TakeRecordedList();
  } catch (...) {
    failure = std::current_exception();
  }
  // The post actions failed before the block was taken off: it goes without commit.
  if (context.BlockDepth() == depth) {
    try {
      context.CloseBlock(false);
    } catch (const std::exception& e) {
      Log("откат опционального действия: "_cp + e.what());
    }
  }
  context.TakeRecordedList();
  return nullptr;
}

void TDataEngineImpl::RunAction(TSessionContextImpl& context, TOMDataAction& action) {
  TDataActionStack& stack = context.CurrentBlock().ActionStack();
  // From here on QueueAction adds to this action's own list. Both ways out pop the entry, which
  // keeps the stack in step with the nesting of calls.
  stack.Push(&action);
  try {
    const auto* transactionAction = dynamic_cast<const TCustomTransactionAction*>(&action);
    // An action already marked as applied is not executed again, but its queue is still looked at
    // below.
    if (transactionAction == nullptr || !transactionAction->Applied) {
      action.Flag = 0;
      action.ExecuteNow();
    }
    TOMDataActionList& queued = *stack.TopList();
    if (queued.Count() > 0) {
      // The queued actions leave the session's current object as they found it.
      TCurrentObjectKeeper keep(context);
      RunQueuedActions(queued);
    }
  } catch (...) {
    stack.Pop();
    throw;
  }
  stack.Pop();
}

// Positions start at 1 and Count() is read anew at each turn, so an action appended meanwhile is
// still reached. An exception abandons the remaining ones; a failed optional action raises none,
// so the next one runs.
void TDataEngineImpl::RunQueuedActions(TOMDataActionList& queued) {
  // Actions queued while these run go to their own lists; this list only grows at its
  // end while its action is on top of the stack.
  for (int32_t i = 1; i <= queued.Count(); ++i) {
    TOMDataAction& next = *queued.Get(i);
    const auto* transactionAction = dynamic_cast<const TCustomTransactionAction*>(&next);
    const bool engineMode = transactionAction != nullptr && transactionAction->Recorded;
    // Only an action marked Recorded gets a copy of itself filed. With flags of 0, whatever is
    // recorded beneath it goes straight to the list already in force.
    ExecuteAction(next, engineMode ? deCollect : 0);
  }
}

// Settles where recorded actions end up. Suppose an optional action run with deCollect recorded
// two others in its block: both move into its SubActions, then over to its copy, and the target
// list gains one entry with two beneath it. Without deCollect the two are appended directly to the
// remembered list, or to the current block's list if none was remembered.
void TDataEngineImpl::FinishRecording(TSessionContextImpl& context, TOMDataAction& action,
                                      uint8_t flags, TOMDataActionList* remembered,
                                      std::unique_ptr<TOMDataActionList> nestedRecorded) {
  const bool collect = (flags & deCollect) != 0;
  if (nestedRecorded) {
    if (collect)
      action.SubActions().MoveAllFrom(std::move(nestedRecorded));
    else if (remembered != nullptr)
      remembered->MoveAllFrom(std::move(nestedRecorded));
    else
      context.CurrentBlock().RecordedList().MoveAllFrom(std::move(nestedRecorded));
  }
  // Must precede the early return below, or later actions would go on recording into this action's
  // list.
  context.SetCurrentActionList(remembered);
  // With deNoCopy the collected sub-actions stay in the action itself, where the caller can take
  // them.
  if (!collect || (flags & deNoCopy) != 0 || !IsRecordableAction(action)) return;
  std::unique_ptr<TOMDataAction> copy = TOMDataAction::Clone(action, true);
  copy->SetSubActions(action.TakeSubActions());
  TOMDataActionList& target =
      remembered != nullptr ? *remembered : context.CurrentBlock().RecordedList();
  target.Add(std::move(copy));
}

// Rethrows the stored exception only to learn its class; a transaction error is not logged.
// Nothing derived from std::exception leaves the logging part, so the original failure is the one
// the caller sees.
void TDataEngineImpl::LogFailure(TOMDataAction& action, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ETransactError&) {
    return;  // a refusal of the data, explained by its own text
  } catch (...) {
  }
  try {
    Log(Format("действие [%s]: %s"_cp, {action.GetCaption(), action.GetHint()}));
    // Uses a plain cast instead of ThreadContextImpl(), which would raise a second error when
    // there is no context.
    if (const TSessionContextImpl* context =
            dynamic_cast<const TSessionContextImpl*>(CurrentSessionContext()))
      if (const TStructValImpl* current = context->GetCurrentObject())
        Log(Format("текущий объект: ido=%s type=%s"_cp,
                   {current->Addr().GetAsString(), NameOf(current->GetType())}));
  } catch (const std::exception&) {
    // The lines only explain a failure that passes on anyway.
  }
}

void TDataEngineImpl::CountAction(TSessionContextImpl& context, TOMDataAction& action) {
  try {
    const TStructValImpl* current = context.GetCurrentObject();
    actionsCounter_.IncWithMessage(
        (current != nullptr ? NameOf(current->GetType()) + " " : std::string()) +
        action.DescriptionText());
  } catch (const std::exception&) {
    // Counting never fails an action that went through.
  }
  // Stands outside the try, so the session's count goes up even if building the message failed.
  context.CountExecutedAction();
}

// Returns the 1-based position of the new action in the queue of the action on top of the stack.
// It does not run now: RunAction gets to it once that action's ExecuteNow has returned.
int32_t TDataEngineImpl::QueueAction(std::unique_ptr<TOMDataAction> action) {
  TDataActionStack& stack = ThreadContextImpl().CurrentBlock().ActionStack();
  stack.AddToTop(std::move(action));
  return stack.TopList()->Count();
}

// --- Metadata ------------------------------------------------------------------------

void TDataEngineImpl::SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) {
  // The former metadata is freed when this function ends, after the new one is in place. Callers
  // that need it back use ExchangeMetadata.
  bool previousByTransaction = false;
  std::unique_ptr<TMetaObj> previous =
      ExchangeMetadata(std::move(metadata), byTransaction, previousByTransaction);
}

// The caller becomes the owner of the former metadata, and can restore it by passing it back
// together with previousByTransaction.
std::unique_ptr<TMetaObj> TDataEngineImpl::ExchangeMetadata(std::unique_ptr<TMetaObj> metadata,
                                                            bool byTransaction,
                                                            bool& previousByTransaction) {
  if (!metaRef_) metaRef_ = std::make_unique<TMetaObjectRef>(nullptr, true);
  previousByTransaction = metadataByTransaction_;
  // The reference lets go of its holder without freeing it, then owns the new one.
  std::unique_ptr<TMetaObj> previous(metaRef_->Meta());
  metaRef_->SetOwnsMeta(false);
  metaRef_->SetMeta(metadata.release());
  metaRef_->SetOwnsMeta(true);
  metadataByTransaction_ = byTransaction;
  // Grows on a restoring exchange too, so an equal stamp means that no exchange has taken place in
  // between.
  ++metadataStamp_;
  return previous;
}

// Replaces the reference as a whole. Null is accepted: the next ExchangeMetadata creates a new
// one.
void TDataEngineImpl::SetMetaRef(std::unique_ptr<TMetaObjectRef> metaRef) {
  metaRef_ = std::move(metaRef);
}

void TDataEngineImpl::StartNewMetadata(PCell compressedCell, int32_t size) {
  TSessionContextImpl& context = ThreadContextImpl();
  // Read once before anything is written; the later steps rely on this answer. A new store needs
  // its declaration set beforehand, as its first type is used below.
  const bool newStore = context.IsStateNumberOne();
  if (newStore) {
    for (uint32_t expected = kRootObjectIdo; expected <= kReservedObjectIdo; ++expected) {
      // The reserved idos must be the first ones handed out, in ascending order. Any other number
      // means something was allocated earlier, and the fixed constants would no longer match.
      if (AllocateIdo() != expected)
        RaiseError("ошибка при резервировании дескрипторов "_cp + IntToStr(expected));
    }
  }
  TMDObj metadata(std::make_unique<TDObjHandle>());
  if (newStore) {
    const TDeclaration* declaration = GetDeclaration();
    TType* first = nullptr;
    if (declaration == nullptr || !declaration->NextType(first))
      RaiseError("нет типов в метаданных"_cp);
    // The object has to exist before OpenObject below can open it; in an existing store it is
    // already there.
    TDObjHandle::CreateNew(*first, kMetadataObjectIdo);
  }
  metadata.OpenObject(kMetadataObjectIdo);
  metadata.WriteData(compressedCell, size);
  // For an existing store, rewriting the metadata is the whole job.
  if (!newStore) return;
  const TDeclaration* declaration = GetDeclaration();
  TType* first = nullptr;
  declaration->NextType(first);
  TDObjHandle::CreateNew(*first, kReservedObjectIdo);
  TType* superClass = declaration->Types().SuperClassType();
  if (superClass == nullptr) RaiseError("нет суперкласса в метаданных"_cp);
  // The root object is made by an action, so that it is initialised as every object is.
  TActionCreateNewObject root;
  root.SetTypeId(superClass->IDT);
  // The ido is given explicitly because the loop above has already used it up.
  root.SetIdo(kRootObjectIdo);
  ExecuteAction(root, 0);
}

// --- Services ------------------------------------------------------------------------

std::unique_ptr<TStructValImpl> TDataEngineImpl::GetRootObject() const {
  return TStructValImpl::CreateByIdo(kRootObjectIdo);
}

// Gives 0 whenever no version can be read: no declaration, superclass or attribute, or a number
// that does not fit. The fraction is cut off, so 3.9 gives 3.
int32_t TDataEngineImpl::GetDataVersion() const {
  const TDeclaration* declaration = GetDeclaration();
  const TType* superClass = declaration != nullptr ? declaration->Types().SuperClassType() : nullptr;
  const TAttr* attr = superClass != nullptr ? superClass->FindAttrByGUID(metastd::kDataVersionGUID) : nullptr;
  if (attr == nullptr) return 0;
  std::unique_ptr<TStructValImpl> root = GetRootObject();
  std::unique_ptr<TCustomVal> value = root->GetAttrVal(attr->IDA, 0);
  const long double number = ValAsFloat(value.get(), 0);
  // Tested before the cast, since converting a float beyond the range of int32_t is undefined
  // behaviour.
  if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(number);
}

void TDataEngineImpl::SetCurrentObject(std::unique_ptr<TStructValImpl> object) {
  ThreadContextImpl().SetCurrentObject(std::move(object));
}

bool TDataEngineImpl::SetCurrentByAddr(const TAtomDataAddr& address) {
  TSessionContextImpl& context = ThreadContextImpl();
  if (const TStructValImpl* current = context.GetCurrentObject())
    if (current->Addr().IsEqual(&address)) return false;
  context.SetCurrentObject(TStructValImpl::CreateByAddr(address));
  return true;
}

TType* TDataEngineImpl::TypeByValue(const TCustomVal* value) const {
  const auto* atomValue = dynamic_cast<const TAtomVal*>(value);
  if (atomValue == nullptr || atomValue->IsEmpty()) return nullptr;
  const TAtomValue* atom = atomValue->GetAtom();
  if (atom == nullptr || atom->IsNull()) return nullptr;
  const long double number = atom->GetAsFloat();
  if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<int32_t>::max())
    return nullptr;
  // Rounded, not truncated, so that 11.9999 finds type 12.
  const auto idt = static_cast<int32_t>(Round(number));
  const TDeclaration* declaration = GetDeclaration();
  // Type numbers run from 1 to Count(): with 40 types, 0 and 41 both give null.
  if (declaration == nullptr || idt <= 0 || idt > declaration->Types().Count()) return nullptr;
  return declaration->GetType(idt);
}

bool TDataEngineImpl::StatisticsEnabled() const {
  return !ThreadContextImpl().IsTempState();
}

uint32_t TDataEngineImpl::AllocateIdo() {
  // Numbers come from the current block's state, which must be a writable one; any other kind
  // raises EInvalidCast.
  auto* state = dynamic_cast<TCustomWriteState2*>(&ThreadContextImpl().CurrentBlock().State());
  if (state == nullptr) throw EInvalidCast();
  return state->NewId(idtObject);
}

void TDataEngineImpl::ClosePeriod(const TAtomEvent*, const TAtomEvent*) {
  RaiseError("пусто"_cp);
}

// --- Module --------------------------------------------------------------------------

void RegisterDataEngine() {
  gDataEngineLog.Open();
  // Slot ido - 1 matches the lookup in ReservedObjectAddr. The slots are filled without a lock, so
  // this must finish before other threads read them.
  for (uint32_t ido = kRootObjectIdo; ido <= kReservedObjectIdo; ++ido)
    gReservedAddrs[ido - 1] = TAtomDataAddr::CreateIdo(ido);
}

void UnregisterDataEngine() {
  // Pointers obtained earlier from ReservedObjectAddr dangle from here on.
  for (auto& addr : gReservedAddrs) addr.reset();
  gDataEngineLog.Close();
}

}  // namespace zn
