/*
 * Carries out the commands of a data source on the server: it reads, edits, creates and deletes
 * objects through the transaction engine. HandleCommand passes a command to the frame, which asks
 * HandlerOf for a handler; the handler unpacks the parameters and calls a method that works inside
 * InRead or InModify. Between BeginModify and EndModify the source holds modifiedObject_, and
 * GetCurrentObject answers with it. Each change commits in a transaction of its own, so cancelling
 * a creation means deleting the object. Changes of the current object pass along the links to the
 * slave sources.
 */
#include "session/datasource/SC_ServerDS.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/core/SC_Seance.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_SrvScripts.h"
#include "session/datasource/StrTree.h"

namespace zn {

namespace {

// Initialised at compile time, so it exists before any dynamic initialiser runs. RegisterServerDS
// opens it and UnregisterServerDS closes it.
constinit TUnitLog gLog("SC_ServerDS");

std::string TransactErrorChannel() { return "SC_ServerDS: транзакционная ошибка: "_cp; }

// Answers 0 for no address, so two absent objects compare equal in EndModify. The cast is needed
// because GetDataAddr is not a const method.
uint32_t IdoOf(const TOMDObjAddr* addr) {
  if (addr == nullptr) return 0;
  return const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo();
}

std::unique_ptr<TOMDObjAddr> CopyObjAddr(const TOMDObjAddr* addr) {
  if (addr == nullptr) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(*addr);
  return copy;
}

// Gives an owned copy, which an action can take over while the source keeps its own address. The
// cast is for the non-const GetDataAddr.
std::unique_ptr<TAtomDataAddr> CopyDataAddr(const TOMDObjAddr& addr) {
  return CloneAsDataAddr(&const_cast<TOMDObjAddr&>(addr).GetDataAddr());
}

// The IDA of the first full step: the path's first attribute, or the attribute itself.
int32_t FirstIda(const TOMAttrAddr& addr) { return addr.GetFullStep(1).IDA; }

}  // namespace

// Returns string literals, so the caller frees nothing. dmtNone and any value outside the
// enumeration both give "dmtNone".
const char* DSModifyTypeName(TDSModifyType mode) {
  switch (mode) {
    case TDSModifyType::dmtEdit:
      return "dmtEdit";
    case TDSModifyType::dmtNew:
      return "dmtNew";
    case TDSModifyType::dmtNone:
      break;
  }
  return "dmtNone";
}

// --- Life ----------------------------------------------------------------------------

TSrvDataSource::TSrvDataSource(TComponent* owner)
    : TCustomDataSource(owner), sorting_(std::make_unique<TDSSortingProps>()) {}

// The open modification is cancelled while the source still belongs to its group, because
// EndModify needs the group's seance and engine for its transactions. An error there is logged,
// since an exception must not leave a destructor.
TSrvDataSource::~TSrvDataSource() {
  // Locked for good: nothing built from here on.
  lockCount_ = 1;
  if (modifyMode_ != TDSModifyType::dmtNone) {
    try {
      EndModify(false, false);
    } catch (const std::exception& e) {
      gLog.Write(e.what());
    }
  }
  if (TDSSrvGroup* group = SrvGroup()) group->RemoveSource(*this);
  dynamicFilters_.clear();
  selection_.reset();
  sorting_.reset();
  newObject_.reset();
  modifiedObject_.reset();
}

// --- Overrides ---------------------------------------------------------------------

const TClassInfo* TSrvDataSource::GetPeerClass() const {
  // The client class is found by its registered name, so this unit needs no header of it. Nil
  // means that the class is not registered in this process.
  TClassList* registry = GlobalClassRegistry();
  if (registry == nullptr) return nullptr;
  for (int32_t i = 0; i < registry->GetCount(); ++i) {
    const TClassInfo& info = registry->GetItem(i);
    if (info.Name == "TClDataSource") return &info;
  }
  return nullptr;
}

// While a modification is open, the actions and reads that are given no object work on
// modifiedObject_. It is nil from the moment the mode is set until a creation has succeeded. Code
// that wants the kept current object calls the base method by name.
TOMDObjAddr* TSrvDataSource::GetCurrentObject() const {
  if (modifyMode_ != TDSModifyType::dmtNone) return modifiedObject_.get();
  return TCustomDataSource::GetCurrentObject();
}

// The group's Global comes first; the base answer is used when the source has no server group or
// the group has none.
TOMGlobal* TSrvDataSource::AccessObject() const {
  TDSSrvGroup* group = SrvGroup();
  if (group != nullptr && group->Global != nullptr) return group->Global;
  return TCustomDataSource::AccessObject();
}

// Drops or rebuilds what the source derived from the changed node of its settings tree. The base
// class hears of the change first. Nodes tested with a length of 1 react to the node itself and
// not to changes below it.
void TSrvDataSource::NodeChanged(PRoute path) {
  TCustomDataSource::NodeChanged(path);
  const int32_t length = RouteLength(path);
  if (length < 1) return;
  const int32_t node = RouteAt(path, 0);
  if (node == kDSNodeUserFilter || node == kDSNodeUserFilterUsed ||
      node == kDSNodeScriptFilter) {
    // The script filter has a prepared tree besides the flags, and that tree must go too, or the
    // old filter text would still be applied.
    if (node == kDSNodeScriptFilter && scripts_ != nullptr) scripts_->FilterTree.Reset();
    ForgetFilterFlags();
  } else if (node == kDSNodeDynamicFilters && length == 2) {
    // Slots count from 1: a change of slot 3 in an empty list grows it to three and fills index 2.
    // An absent or empty block puts nil into the slot, so the other filters keep their numbers.
    const int32_t slot = RouteAt(path, 1);
    if (slot < 1 || slot > kMaxDSNumber) return;
    std::unique_ptr<TDSFilter> filter;
    PCell child = Tree().FindCell(path);
    if (child != nullptr && CellGetDataSize(child) > 0) filter = CreateFilter(child);
    if (static_cast<int32_t>(dynamicFilters_.size()) < slot)
      dynamicFilters_.resize(static_cast<size_t>(slot));
    dynamicFilters_[static_cast<size_t>(slot - 1)] = std::move(filter);
    ForgetFilterFlags();
  } else if (node == kDSNodeSortingProps && length == 1) {
    // Loaded into a new object, so an absent block gives the default sorting and a failed load
    // keeps the old one.
    auto sorting = std::make_unique<TDSSortingProps>();
    if (PCell block = Tree().GetCell(kDSNodeSortingProps)) sorting->LoadFromBlock(block);
    sorting_ = std::move(sorting);
    if (GetIsList()) ForgetListState();
  } else if ((node == kDSNodeDefSortingAttrAddr || node == kDSNodeActiveLink) && length == 1) {
    ForgetListState();
  } else if (node == kDSNodeInvertList && length == 1) {
    // The direction is kept as a factor, -1 for an inverted list and 1 otherwise.
    direction_ = GetInvertList() ? -1 : 1;
  }
}

void TSrvDataSource::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  // Nothing a command of a read-only session runs opens a modification.
  TModifyRefusalScope refusal(RefusesModify());
  DispatchServerCommand(*this, command, params, result);
  // Runs after the frame has closed the contexts the command left open. A call that failed leaves
  // through its exception and schedules nothing.
  if (command == kDSCmdDeferScript) ScheduleDeferredRun();
}

// A blocked link stops here, after the base class has been told. Otherwise a list forgets its
// state if the link is its active one, and a single-object source drops its current object. Unless
// ReportWithMaster takes care of it, the source then joins the group's pending ones.
void TSrvDataSource::MasterObjectChanged(TDSLink& link) {
  TCustomDataSource::MasterObjectChanged(link);
  if (link.GetBlocked()) return;
  if (&link == GetActiveLink()) ForgetListState();
  if (!GetIsList()) ClearCurrentObject();
  if (ReportWithMaster(link)) return;
  if (TDSSrvGroup* group = SrvGroup()) group->AddPending(*this);
}

void TSrvDataSource::LinkMasterChanged(TDSLink& link) {
  TCustomDataSource::LinkMasterChanged(link);
  if (GetIsList()) ForgetListState();
}

// Tells the slaves in the reverse of the link order. With QuietCurrentChange set, the slaves told
// are those server sources that are already pending in the group.
void TSrvDataSource::CurrentChanged() {
  TDSSrvGroup* group = SrvGroup();
  // A copy: a slave may change the links while it hears of the change.
  const TDSLinkList links = SlaveLinks();
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    TDSLink* link = *it;
    // The link may have been removed by a slave told earlier. The pointer is just compared with
    // the present list and not followed until it is found there.
    if (std::find(SlaveLinks().begin(), SlaveLinks().end(), link) == SlaveLinks().end()) continue;
    if (QuietCurrentChange) {
      auto* slave = dynamic_cast<TSrvDataSource*>(link->Slave());
      if (group == nullptr || slave == nullptr || !group->IsPending(*slave)) continue;
    }
    link->MasterCurrentChanged();
  }
}

// --- The frame's interface ---------------------------------------------------------

void TSrvDataSource::Unlock() {
  // Each Unlock needs a Lock before it. An extra call puts the counter back to 0 before raising,
  // so a later Lock still counts from a proper value.
  if (--lockCount_ >= 0) return;
  lockCount_ = 0;
  RaiseError("Лишний вызов"_cp);
}

// The first match wins: script commands, then the commands that build selections, then the table
// below. A new command needs a case here and a member with the common signature.
TDSCommandHandler TSrvDataSource::HandlerOf(int32_t code) {
  if (TDSCommandHandler scripted = ScriptHandlerOf(code)) return scripted;
  if (TDSCommandHandler built = BuildHandlerOf(code)) return built;
  using TMember = void (TSrvDataSource::*)(TObjMaker&, TObjMaker*);
  TMember member = nullptr;
  switch (code) {
    case kDSCmdSetColumns: member = &TSrvDataSource::CmdSetColumns; break;
    case kDSCmdAddMasterLink: member = &TSrvDataSource::CmdAddMasterLink; break;
    case kDSCmdDeleteMasterLink: member = &TSrvDataSource::CmdDeleteMasterLink; break;
    case kDSCmdSetLinkObject: member = &TSrvDataSource::CmdSetLinkObject; break;
    case kDSCmdSetColumnValue: member = &TSrvDataSource::CmdSetColumnValue; break;
    case kDSCmdMove: member = &TSrvDataSource::CmdMove; break;
    case kDSCmdBeginModify: member = &TSrvDataSource::CmdBeginModify; break;
    case kDSCmdEndModify: member = &TSrvDataSource::CmdEndModify; break;
    case kDSCmdSetCurrent: member = &TSrvDataSource::CmdSetCurrent; break;
    case kDSCmdDeleteCurrent: member = &TSrvDataSource::CmdDeleteCurrent; break;
    case kDSCmdSetAttrValue: member = &TSrvDataSource::CmdSetAttrValue; break;
    case kDSCmdClearAttr: member = &TSrvDataSource::CmdClearAttr; break;
    case kDSCmdRecalc: member = &TSrvDataSource::CmdRecalc; break;
    case kDSCmdGetValue: member = &TSrvDataSource::CmdGetValue; break;
    case kDSCmdDescribe: member = &TSrvDataSource::CmdDescribe; break;
    case kDSCmdIsNewObject: member = &TSrvDataSource::CmdIsNewObject; break;
    case kDSCmdSetObjectAttrValue: member = &TSrvDataSource::CmdSetObjectAttrValue; break;
    case kDSCmdHasObjects: member = &TSrvDataSource::CmdHasObjects; break;
    default: return {};
  }
  // The handler holds a bare pointer to the source, so it must not be kept longer than the source
  // lives.
  return [this, member](TObjMaker& params, TObjMaker* result) { (this->*member)(params, result); };
}

// Without a command channel the message is dropped and the caller is not told.
void TSrvDataSource::PostToClient(int32_t code, TTransportArgs args) {
  if (TTransportConnection* channel = CommandChannel()) channel->Post(code, args);
}

// The group's engine goes before the global one. With neither the call raises, so callers can use
// the reference without a check.
TTransactionEngineImpl& TSrvDataSource::TransactionEngine() {
  TDSSrvGroup* group = SrvGroup();
  TTransactionEngineImpl* engine =
      group != nullptr && group->Engine != nullptr ? group->Engine : GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("Нет механизма транзакций"_cp);
  return *engine;
}

// --- Scopes ------------------------------------------------------------------------

TDSSrvGroup* TSrvDataSource::SrvGroup() const { return dynamic_cast<TDSSrvGroup*>(Group()); }

// Raises when the source has no server group or the group no seance, so a source outside a group
// can open no read or modify.
TSCSeance& TSrvDataSource::Seance() const {
  TDSSrvGroup* group = SrvGroup();
  if (group == nullptr || group->Seance == nullptr)
    RaiseError("Сеанс источника данных не задан"_cp);
  return *group->Seance;
}

// The engine gets the user and the client number from the seance. Each BeginRead needs one
// EndRead; the code here pairs them through InRead.
void TSrvDataSource::BeginRead() {
  TSCSeance& seance = Seance();
  TransactionEngine().BeginRead(seance.UserAddr, seance.ClientNumber);
}

void TSrvDataSource::EndRead() { TransactionEngine().EndRead(); }

void TSrvDataSource::BeginModifyTx() {
  TSCSeance& seance = Seance();
  // Decided by the server from the login alone: nothing the client sends lifts it. The
  // engine refuses it as it refuses every modify of a read-only session's commands.
  TModifyRefusalScope refusal(seance.ReadOnly);
  TransactionEngine().BeginModify(seance.UserAddr, false, 0.0, seance.ClientNumber);
}

void TSrvDataSource::EndModifyTx(bool commit) { TransactionEngine().EndModify(commit); }

namespace {

// The body in a read scope of the source, closed also when the body fails.
template <typename TBody>
auto InRead(TSrvDataSource& source, TBody&& body) {
  // The scope is opened before the try, so a begin that fails is not closed. The body's result is
  // taken before EndRead and outlives the scope, so it must not point into data that is readable
  // just inside it. The void case has a branch of its own because there is no result to hold.
  source.BeginRead();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      source.EndRead();
    } else {
      auto result = body();
      source.EndRead();
      return result;
    }
  } catch (...) {
    source.EndRead();
    throw;
  }
}

// The body in a modify scope of the source: committed when it answers true, rolled back
// when it answers false or raises. A transaction error is logged on its channel first.
template <typename TBody>
bool InModify(TSrvDataSource& source, TBody&& body) {
  // As in InRead, a begin that fails is not rolled back, since it stands before the try.
  source.BeginModifyTx();
  bool commit = false;
  try {
    commit = body();
  } catch (const ETransactError& e) {
    TSysLog::WriteTo(TransactErrorChannel(), e.what());
    source.EndModifyTx(false);
    throw;
  } catch (...) {
    source.EndModifyTx(false);
    throw;
  }
  // Outside the try, so that an error raised by the commit itself does not lead to a second end of
  // the same transaction.
  source.EndModifyTx(commit);
  return commit;
}

}  // namespace

// --- Locks and slaves --------------------------------------------------------------

void TSrvDataSource::LockTree() {
  // Must be paired with UnlockTree while the links are the same. With a slave added or removed in
  // between, the counters of the two walks would not match.
  std::set<const TSrvDataSource*> seen;
  LockTreeWalk(seen, true);
}

void TSrvDataSource::UnlockTree() {
  std::set<const TSrvDataSource*> seen;
  LockTreeWalk(seen, false);
}

// Visits each source once, so its counter moves by one however many links lead to it. If A leads
// to B and C and both lead to D, D is locked on the first visit; the second is logged as a cycle
// and ends there. Blocked links are followed as well, unlike in ApplyDetailWalk.
void TSrvDataSource::LockTreeWalk(std::set<const TSrvDataSource*>& seen, bool lock) {
  if (!seen.insert(this).second) {
    gLog.Write(Format("Циклическая связь источников: %s"_cp, {GetDebugCaption()}));
    return;
  }
  if (lock)
    Lock();
  else
    Unlock();
  const TDSLinkList links = SlaveLinks();
  for (TDSLink* link : links)
    if (auto* slave = dynamic_cast<TSrvDataSource*>(link->Slave())) slave->LockTreeWalk(seen, lock);
}

void TSrvDataSource::ApplyDetailModifications() {
  std::set<const TSrvDataSource*> seen;
  // The starting source counts as seen, so a cycle of links cannot lead back and end its own
  // modification.
  seen.insert(this);
  ApplyDetailWalk(seen);
}

// Goes below a slave before ending the slave's modification: for A, B, C in a chain, C is applied
// before B. A slave that refuses to apply raises and stops the walk, while the modifications
// already ended stay applied.
void TSrvDataSource::ApplyDetailWalk(std::set<const TSrvDataSource*>& seen) {
  const TDSLinkList links = SlaveLinks();
  for (TDSLink* link : links) {
    if (link->GetBlocked()) continue;
    auto* slave = dynamic_cast<TSrvDataSource*>(link->Slave());
    if (slave == nullptr) continue;
    if (!seen.insert(slave).second) {
      gLog.Write(Format("Циклическая связь источников: %s"_cp, {slave->GetDebugCaption()}));
      continue;
    }
    slave->ApplyDetailWalk(seen);
    if (slave->ModifyMode() != TDSModifyType::dmtNone) slave->EndModify(true, false);
  }
}

// --- Actions -----------------------------------------------------------------------

void TSrvDataSource::ExecuteOnObject(TOMDataAction& action, const TOMDObjAddr* object) {
  // The empty failure text makes RunChecked commit even when the action answers false; an
  // exception still rolls back and goes on to the caller.
  RunChecked(action, object, std::string());
}

void TSrvDataSource::RunChecked(TOMDataAction& action, const TOMDObjAddr* object,
                                const std::string& failure) {
  // No object means the current one, which is the modified object during a modification. If there
  // is none either, the action runs with no object set.
  if (object == nullptr) object = GetCurrentObject();
  TActionDObjSetCurrent setCurrent;
  if (object != nullptr) setCurrent.SetObjAddr(CopyDataAddr(*object));
  // Both actions run in one transaction and one session context: the first sets the object, the
  // second works on it. A false answer with a failure text makes the body answer false, which
  // rolls the transaction back.
  const bool committed = InModify(*this, [&] {
    TSessionContext* context = CurrentSessionContext();
    context->ExecuteAction(setCurrent);
    // Only a failure that has a message of its own is the caller's error.
    return context->ExecuteAction(action) || failure.empty();
  });
  // Raised after the rollback is complete. It is not reached with an empty text, since the body
  // then answers true.
  if (!committed) RaiseError(failure);
}

// Makes the last element number fit the attribute. For an array, element 0 becomes 1 and element 3
// stays 3; for any other attribute the number becomes 0. An attribute that is not found is treated
// as no array.
std::unique_ptr<TAtomPath> TSrvDataSource::FixedPath(const TOMAttrAddr& attr) {
  std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(attr);
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMAttr> entity = global != nullptr ? global->GetAttr(attr) : nullptr;
  const bool isArray = entity != nullptr && entity->Decl() != nullptr && entity->Decl()->isArray();
  if (path->GetCount() > 0) {
    if (!isArray)
      path->SetLastElem(0);
    else if (path->GetLastElem() == 0)
      path->SetLastElem(1);
  }
  return path;
}

// Writes to the current object, in a transaction of its own. The caller's value is not taken over.
void TSrvDataSource::SetValue(const TOMAttrAddr& attr, const TAtomValue& value, int32_t outFunc,
                              bool uncounted) {
  TActionSetAtomValue action;
  action.SetPath(FixedPath(attr));
  action.SetOutFunc(outFunc);
  action.SetData(TAtomValue::SafeData(&value), TAtomValue::SafeDataSize(&value));
  ExecuteOnObject(action, nullptr);
  // Counted after the transaction, so a write that raises does not count. MustDiscard reads the
  // number to tell whether a new single object has been filled in.
  if (!uncounted && modifyMode_ == TDSModifyType::dmtNew) ++valuesSet_;
}

// Writes to the named object, whatever the current one is, and leaves valuesSet_ alone even while
// a creation is open.
void TSrvDataSource::SetObjectValue(const TOMDObjAddr& object, const TOMAttrAddr& attr,
                                    const TAtomValue& value, int32_t outFunc) {
  TActionSetAtomValue action;
  action.SetPath(FixedPath(attr));
  action.SetOutFunc(outFunc);
  action.SetData(TAtomValue::SafeData(&value), TAtomValue::SafeDataSize(&value));
  ExecuteOnObject(action, &object);
}

void TSrvDataSource::SetColumnValue(int32_t column, PCell valueBlock, bool direct, bool raw) {
  // With direct set, a column may be written while no modification is open; the value then goes to
  // the kept current object.
  if (modifyMode_ == TDSModifyType::dmtNone && !direct)
    RaiseError("Не активен режим модификации"_cp);
  // Columns count from 1, so column 1 is item 0. A number out of range gives nil and raises below
  // with the same message as a column without an attribute.
  TAttrSelectionContext* context =
      column >= 1 && column <= Columns().Count() ? Columns().GetItem(column - 1) : nullptr;
  if (context == nullptr || !TOMAddr::IsValid(context->AttrAddr()))
    RaiseErrorFmt("Колонка %d не определена"_cp, {column});
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMAttr> attr = global != nullptr ? global->GetAttr(*context->AttrAddr()) : nullptr;
  if (attr == nullptr || attr->Decl() == nullptr) RaiseError("Атрибут колонки не найден"_cp);
  std::unique_ptr<TAtomValue> atom = UnpackAtomValueForAttr(*attr->Decl(), valueBlock);
  // A raw value bypasses the column's outgoing functional by passing 0. The write is counted, so a
  // column value entered by the user keeps a new object from being discarded.
  SetValue(*context->AttrAddr(), *atom, raw ? 0 : context->OutFunc(), false);
}

// Works on the current object through ExecuteOnObject, so an action that answers false raises
// nothing.
void TSrvDataSource::ClearValue(const TOMAttrAddr& attr) {
  TActionScenarioClear action;
  action.SetPath(FixedPath(attr));
  ExecuteOnObject(action, nullptr);
}

// During a modification the current object is the modified one, and that is how EndModify deletes
// an object it discards. It passes false for requeryOthers, the delete command true.
void TSrvDataSource::DeleteCurrent(bool requeryOthers) {
  TOMDObjAddr* current = GetCurrentObject();
  if (!TOMAddr::IsValid(current)) RaiseError("Текущий объект не определен"_cp);
  TActionDObjDelete action;
  action.SetObjAddr(CopyDataAddr(*current));
  // Deleted before a neighbour is chosen: when the deletion is refused, this raises and the
  // current object stays as it was.
  RunChecked(action, current, "Объект не может быть удален"_cp);
  // The row after the current one, or before it when the current row was the last.
  std::unique_ptr<TOMDObjAddr> next;
  // The selection still shows the rows from before the deletion. With five rows, current index 2
  // picks row 3 and current index 4 picks row 3 as well. With fewer than two rows nothing is
  // picked and the source is left without a current object.
  if (GetIsList() && selection_ != nullptr && selection_->RowCount() >= 2) {
    const int32_t row = selection_->CurrentIndex;
    const int32_t pick = row + 1 < selection_->RowCount() ? row + 1 : row - 1;
    if (pick >= 0) next = CopyObjAddr(selection_->GetRow(pick).Main().ObjAddr());
  }
  SetCurrentObject(std::move(next));
  if (requeryOthers) CheckOthersRequery();
}

// Refused during a modification. Without an object to work on it returns quietly. A source that is
// no list has no use for the path from the master, so that kind becomes a recalculation of its own
// current object.
void TSrvDataSource::Recalc(int32_t kind, const TOMAttrAddr& attr) {
  if (modifyMode_ != TDSModifyType::dmtNone)
    RaiseError("При модификации недопустимо исполнение"_cp);
  if (kind == TDSRecalcParam::RecalcFromMaster && !GetIsList()) kind = TDSRecalcParam::RecalcAttr;
  std::unique_ptr<TActionAttrOfObjectCustom> action;
  const TOMDObjAddr* object = nullptr;
  switch (kind) {
    case TDSRecalcParam::Redisplay:
    case TDSRecalcParam::RecalcAttr: {
      object = GetCurrentObject();
      if (!TOMAddr::IsValid(object)) return;
      if (kind == TDSRecalcParam::Redisplay)
        action = std::make_unique<TActionBlinkValue>();
      else
        action = std::make_unique<TActionRecalc2>();
      action->SetPath(AttrAddrToAtomPath(attr));
      break;
    }
    case TDSRecalcParam::RecalcFromMaster: {
      TDSLink* link = GetActiveLink();
      // For this kind the action starts at the master object of the active link, not at the
      // current row.
      object = link != nullptr ? link->GetMasterObject() : nullptr;
      if (!TOMAddr::IsValid(object) || link->GetMasterRefAddr() == nullptr) return;
      auto pathAction = std::make_unique<TActionRecalcPath>();
      std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(attr);
      const TOMAttrAddr& masterRef = *link->GetMasterRefAddr();
      // The master's reference becomes the first step, so the path leads from the master through
      // the reference to the attribute: attr alone gives a path of two steps.
      path->InsertStepOf(0, static_cast<uint16_t>(masterRef.IDA), masterRef.Elem);
      if (path->GetCount() == 2) {
        // A list whose target is an ancestor of the class recalculates the class's
        // objects only.
        const int32_t filter = InRead(*this, [&]() -> int32_t {
          // Answers 0, no filter, when a class is unknown or the reference leads to the source's
          // own class. If the reference leads to class A and the source shows B, a descendant of
          // A, the answer is the IDT of B.
          TOMGlobal* global = AccessObject();
          std::shared_ptr<TOMType> own = GetClassType();
          if (global == nullptr || own == nullptr) return 0;
          std::shared_ptr<TOMType> masterType =
              global->GetObjectType(const_cast<TOMDObjAddr*>(object)->GetDataAddr());
          std::shared_ptr<TOMAttr> first = masterType ? masterType->GetAttr(path->GetStepAttr(1)) : nullptr;
          TOMType* target = first != nullptr ? first->Target() : nullptr;
          if (target == nullptr || target->Decl() == own->Decl()) return 0;
          return own->Decl()->GetISA(target->Decl()) ? own->Decl()->IDT : 0;
        });
        pathAction->SetTypeFilter(filter);
      }
      pathAction->SetPath(std::move(path));
      action = std::move(pathAction);
      break;
    }
    default:
      RaiseError("Неподдерживаемый тип пересчета"_cp);
  }
  // The object serves twice: as the start of the action and, through RunChecked, as the current
  // object of the transaction.
  action->SetObjAddr(CopyDataAddr(*object));
  RunChecked(*action, object, "Транзакция не исполнена"_cp);
}

// Nil is an answer here, not an error: there is no object, the attribute is unknown, or the path
// leads through an empty reference. Without an object given, the current one is read. The caller
// owns the value.
std::unique_ptr<TOMValue> TSrvDataSource::GetValue(const TOMAttrAddr& attr, int32_t outFunc,
                                                   const TOMDObjAddr* object) {
  if (object == nullptr) object = GetCurrentObject();
  if (!TOMAddr::IsValid(object)) return nullptr;
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMAttr> entity = global != nullptr ? global->GetAttr(attr) : nullptr;
  if (entity == nullptr || entity->Decl() == nullptr || entity->Decl()->AType == nullptr)
    return nullptr;
  const uint32_t ido = IdoOf(object);
  std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(attr);
  std::unique_ptr<TCustomVal> node = InRead(*this, [&]() -> std::unique_ptr<TCustomVal> {
    std::unique_ptr<TStructValImpl> owner = TStructValImpl::CreateByIdo(ido);
    // A path that runs through an empty reference (or one that leads nowhere) reaches
    // no value: that is an answer, not an error.
    for (int32_t i = 1; i < path->GetCount(); ++i) {
      const TPathStep step = path->GetStep(i);
      if (!owner->CanStepInto(step.Attr, step.Elem, step.Flag)) return nullptr;
      owner->StepInto(step.Attr, step.Elem, step.Flag);
    }
    // The test above has moved owner along the path, so the real read starts again from the object
    // itself.
    owner = TStructValImpl::CreateByIdo(ido);
    // The outgoing functional is applied to a path of a single step. A longer path gives the plain
    // value at its end, whatever outFunc says.
    if (outFunc == 0 || path->GetCount() != 1) return GetStructValueAtPath(*owner, *path);
    return TDataEngineImpl::GetOutFuncValue(*owner, path->GetLastAttr(), nullptr, nullptr,
                                            outFunc, path->GetLastElem());
  });
  if (node == nullptr) return nullptr;
  // One element travels: the array part of the physics is not carried.
  const uint8_t physics = static_cast<uint8_t>(entity->Decl()->Physic & ~MakePhysics(true, 0, false, false));
  auto value = std::make_unique<TOMValue>(entity->Decl()->AType->IDT, physics);
  value->SetVal(std::move(node));
  return value;
}

// Compares the first step alone: a column that shows an attribute through a reference counts as
// using that reference. The slave references of the master links count too.
bool TSrvDataSource::UsesAttr(const TOMAttrAddr& attr) const {
  const int32_t ida = FirstIda(attr);
  for (int32_t i = 0; i < Columns().Count(); ++i) {
    const TAttrSelectionContext* column = Columns().GetItem(i);
    if (column != nullptr && TOMAddr::IsValid(column->AttrAddr()) &&
        FirstIda(*column->AttrAddr()) == ida)
      return true;
  }
  for (TDSLink* link : MasterLinks()) {
    const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
    if (TOMAddr::IsValid(slaveRef) && slaveRef->IDA == ida) return true;
  }
  return false;
}

// Required attributes that no column or link uses are passed over. The values are read from the
// modified object, as the mode is still set when EndModify calls this. The pointer returned leads
// into AttrOptions and holds while the options stay unchanged.
const TDSAttrOption* TSrvDataSource::FindUnfilledRequired() {
  TDSAttrOptions& options = AttrOptions();
  for (int32_t i = 0; i < options.Count(); ++i) {
    const TDSAttrOption& option = options.GetItem(i);
    if (!option.Required() || !TOMAddr::IsValid(option.AttrAddr())) continue;
    if (!UsesAttr(*option.AttrAddr())) continue;
    std::unique_ptr<TOMValue> value = GetValue(*option.AttrAddr(), 0, nullptr);
    if (value == nullptr || value->IsEmpty()) return &option;
  }
  return nullptr;
}

// --- Modifications -----------------------------------------------------------------

void TSrvDataSource::BeginModify(TDSModifyType mode, const TOMTypeAddr* type, bool skipLinks) {
  // One modification at a time. The checks down to the assignment of the mode change nothing, so a
  // refusal there leaves the source as it was.
  if (modifyMode_ != TDSModifyType::dmtNone) RaiseError("Модификация уже идет"_cp);
  // Left open by the client's protocol: an edit needs an object, and none is opened
  // without one.
  if (mode == TDSModifyType::dmtEdit && !TOMAddr::IsValid(TCustomDataSource::GetCurrentObject()))
    RaiseError("Нет объекта для модификации"_cp);
  if (mode == TDSModifyType::dmtNone) return;
  // A new object is a change: a read-only seance is refused before anything opens.
  if (mode == TDSModifyType::dmtNew && Seance().ReadOnly) RaiseError("user cant modify");
  // Set before the object exists, because the fill-in of a new object goes through SetValue, which
  // finds its object and decides about counting by this mode.
  modifyMode_ = mode;
  modifiedObject_.reset();
  try {
    if (mode == TDSModifyType::dmtNew) {
      // Reset before the creation, since the default values written during it already count.
      valuesSet_ = 0;
      CreateNewObject(type, skipLinks);
      // The slaves hear of the new object at once, although it is not yet the kept current one:
      // GetCurrentObject already answers with it.
      CurrentChanged();
      newObject_ = CopyDataAddr(*modifiedObject_);
    } else {
      modifiedObject_ = CopyObjAddr(TCustomDataSource::GetCurrentObject());
      // MustDiscard deletes the object of a cancelled edit when newObject_ is set. The mark is
      // therefore dropped as soon as an edit opens on any other object.
      if (newObject_ != nullptr && newObject_->GetIdo() != IdoOf(modifiedObject_.get()))
        newObject_.reset();
    }
    InRead(*this, [&] {
      if (TOMGlobal* global = AccessObject())
        modifiedObject_->ObjTypeId = global->GetObjectTypeId(modifiedObject_->GetDataAddr());
    });
  } catch (...) {
    // Brings the mode back to dmtNone and deletes an object already created. A failure of this
    // cleanup is just logged, so the caller gets the error that caused it.
    try {
      EndModify(false, false);
    } catch (const std::exception& e) {
      gLog.Write(e.what());
    }
    throw;
  }
}

// Gathers the classes allowed for a new object in the read scope, then picks one. The source's
// class stands first, so without a requested type it is chosen if the links leave it in.
int32_t TSrvDataSource::ChooseNewType(const TOMTypeAddr* requested) {
  std::vector<std::shared_ptr<TOMType>> types = InRead(*this, [&] {
    std::vector<std::shared_ptr<TOMType>> found;
    std::shared_ptr<TOMType> own = GetClassType();
    if (own == nullptr) return found;
    // The class first, then its descendants at any depth.
    found.push_back(own);
    // The list grows while it is walked, so it is addressed by index. The search for duplicates
    // keeps a class reached twice from being added again, and no further class is expanded once
    // there are more than kMaxDSNumber.
    for (size_t i = 0; i < found.size() && found.size() <= static_cast<size_t>(kMaxDSNumber); ++i) {
      std::shared_ptr<TOMType> child;
      while (found[i]->NextDescendant(child))
        if (std::find(found.begin(), found.end(), child) == found.end()) found.push_back(child);
    }
    TOMGlobal* global = AccessObject();
    for (TDSLink* link : MasterLinks()) {
      if (found.empty()) break;
      TOMDObjAddr* master = link->GetMasterObject();
      const TOMAttrAddr* masterRef = link->GetMasterRefAddr();
      const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
      if (!TOMAddr::IsValid(master) || !TOMAddr::IsValid(masterRef) ||
          !TOMAddr::IsValid(slaveRef) || link->IsClassCompatible() || global == nullptr)
        continue;
      std::shared_ptr<TOMAttr> slaveAttr = global->GetAttr(*slaveRef);
      if (slaveAttr == nullptr || !slaveAttr->IsObjectAttr()) continue;
      std::shared_ptr<TOMAttr> masterAttr = global->GetAttr(*masterRef);
      TOMType* target = masterAttr != nullptr ? masterAttr->Target() : nullptr;
      if (target == nullptr) continue;
      // The new object must be able to stand in the link: classes that do not derive from the
      // target of the master's reference are dropped. Each link narrows the list further.
      std::erase_if(found, [&](const std::shared_ptr<TOMType>& t) {
        return !t->Decl()->GetISA(target->Decl());
      });
    }
    return found;
  });
  // Zero means any type. A requested type that the links have ruled out raises; it is not replaced
  // by another one.
  const int32_t wanted = requested != nullptr && TOMAddr::IsValid(requested) ? requested->IDT : 0;
  for (const std::shared_ptr<TOMType>& type : types)
    if (wanted == 0 || type->Decl()->IDT == wanted) return type->Decl()->IDT;
  RaiseError("Невозможно создать объект из-за ссылочного конфликта"_cp);
}

void TSrvDataSource::CreateNewObject(const TOMTypeAddr* requested, bool skipLinks) {
  // Chosen before the modify opens, so a conflict raises without starting a transaction.
  const int32_t idt = ChooseNewType(requested);
  TActionCreateNewObject action;
  action.SetTypeId(idt);
  action.NoLateFill = 1;
  InModify(*this, [&] {
    CurrentSessionContext()->ExecuteAction(action);
    return true;
  });
  // Set after the commit. If the creation fails, modifiedObject_ stays nil and the cleanup in
  // BeginModify finds nothing to delete. From here on the object is stored, and the values below
  // are written to it in transactions of their own.
  modifiedObject_ = TOMDObjAddr::CreateByID(action.Ido());
  modifiedObject_->ObjTypeId = idt;
  if (!skipLinks) FillNewFromLinks();
  FillNewFromOptions();
}

// Points the new object's reference attributes at the master objects of its links. A reference
// that already holds a value is left, as is one whose option has NoLinkInit.
void TSrvDataSource::FillNewFromLinks() {
  TOMGlobal* global = AccessObject();
  if (global == nullptr) return;
  const TDSLinkList links = MasterLinks();
  for (TDSLink* link : links) {
    const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
    TOMDObjAddr* master = link->GetMasterObject();
    if (!TOMAddr::IsValid(slaveRef) || !TOMAddr::IsValid(master)) continue;
    std::shared_ptr<TOMAttr> attr = global->GetAttr(*slaveRef);
    if (attr == nullptr || !attr->IsObjectAttr()) continue;
    const TDSAttrOption* option = AttrOptions().Find(*slaveRef);
    if (option != nullptr && option->NoLinkInit) continue;
    std::unique_ptr<TOMValue> held = GetValue(*slaveRef, 0, nullptr);
    if (held != nullptr && !held->IsEmpty()) continue;
    std::unique_ptr<TAtomDataAddr> ref = CopyDataAddr(*master);
    // Not counted: a single object that has just its link references filled is still discarded by
    // EndModify, even with apply.
    SetValue(*slaveRef, *ref, 0, true);
  }
}

// Attributes known to be references are left out; the links fill those. A default is counted as a
// value, so it alone is enough for MustDiscard to keep a new single object on apply.
void TSrvDataSource::FillNewFromOptions() {
  TOMGlobal* global = AccessObject();
  TDSAttrOptions& options = AttrOptions();
  for (int32_t i = 0; i < options.Count(); ++i) {
    const TDSAttrOption& option = options.GetItem(i);
    const TAtomValue* value = option.DefaultValue();
    if (value == nullptr || TAtomValue::IsNullOrEmpty(value) || !TOMAddr::IsValid(option.AttrAddr()))
      continue;
    std::shared_ptr<TOMAttr> attr = global != nullptr ? global->GetAttr(*option.AttrAddr()) : nullptr;
    if (attr != nullptr && attr->IsObjectAttr()) continue;
    SetValue(*option.AttrAddr(), *value, 0, false);
  }
}

// Finds the element of the array reference through which the modified object points at the master:
// if element 3 holds the master's IDO, the answer is 3. Zero means that there is no such element,
// or that the link has no array reference.
int32_t TSrvDataSource::RelationNumber() {
  TDSLink* link = GetActiveLink();
  if (!GetIsList() || link == nullptr || !TOMAddr::IsValid(link->GetMasterRefAddr())) return 0;
  TOMDObjAddr* owner = link->GetMasterObject();
  if (!TOMAddr::IsValid(owner) || !TOMAddr::IsValid(modifiedObject_.get())) return 0;
  const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
  if (!TOMAddr::IsValid(slaveRef)) return 0;
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMAttr> attr = global != nullptr ? global->GetAttr(*slaveRef) : nullptr;
  if (attr == nullptr || attr->Decl() == nullptr || !attr->Decl()->isArray()) return 0;
  const uint32_t ownerIdo = IdoOf(owner);
  const uint32_t ido = IdoOf(modifiedObject_.get());
  const int32_t count = std::min<int32_t>(attr->Decl()->ElementCount, kMaxDSNumber);
  return InRead(*this, [&] {
    for (int32_t element = 1; element <= count; ++element)
      if (GetObjRefIdoOrNil(ido, slaveRef->IDA, element) == ownerIdo) return element;
    return 0;
  });
}

void TSrvDataSource::CheckNewPassesFilters() {
  // Tested on a copy, because the layer filled in below is for the filters alone and must not get
  // into modifiedObject_. A refusal raises while the modification is still open.
  std::unique_ptr<TOMDObjAddr> copy = CopyObjAddr(modifiedObject_.get());
  if (copy == nullptr) return;
  if (copy->GetDataAddr().GetLayer() == 0) copy->GetDataAddr().SetLayer(RelationNumber());
  const bool passes = InRead(*this, [&] { return PassesFilters(*copy); });
  if (!passes) RaiseError("Применяемая модификация не проходит по условиям фильтра"_cp);
}

// Tells whether ending means deleting the object. Apply with keepCurrent keeps it. A new object of
// a list is deleted on cancel; a new single object also on apply when valuesSet_ is 0. A cancelled
// edit deletes just when newObject_ is still set.
bool TSrvDataSource::MustDiscard(bool apply, bool keepCurrent) const {
  if (apply && keepCurrent) return false;
  if (modifyMode_ == TDSModifyType::dmtNew) {
    if (!GetIsList()) return !(apply && valuesSet_ > 0);
    return !apply;
  }
  return !apply && newObject_ != nullptr;
}

// Makes up for the late fill that CreateNewObject held back with NoLateFill, now that the values
// are in.
void TSrvDataSource::LateFillModified() {
  TActionObjReLateFill action;
  action.SetObjAddr(CopyDataAddr(*modifiedObject_));
  RunChecked(action, modifiedObject_.get(), "Объект не может быть удален"_cp);
}

// The source keeps modifiedObject_ for the open modification, so the current object gets a copy.
void TSrvDataSource::TakeModifiedAsCurrent() {
  std::unique_ptr<TOMDObjAddr> copy = CopyObjAddr(modifiedObject_.get());
  SetCurrentObject(std::move(copy));
}

// Works on a copy of the links and looks each one up before use, because a slave that hears of the
// change may remove links.
void TSrvDataSource::RefreshSlaveLinks() {
  const TDSLinkList links = SlaveLinks();
  for (TDSLink* link : links)
    if (std::find(SlaveLinks().begin(), SlaveLinks().end(), link) != SlaveLinks().end())
      link->MasterCurrentChanged();
}

void TSrvDataSource::EndModify(bool apply, bool keepCurrent) {
  // Ending without a modification is logged and ignored, so a repeated command from the client
  // does no harm.
  if (modifyMode_ == TDSModifyType::dmtNone) {
    gLog.Write("ModifyStop: Модификации не было"_cp);
    return;
  }
  if (apply) {
    // Checked before anything changes: the error leaves the modification open, and the client can
    // fill the field and apply again.
    if (const TDSAttrOption* unfilled = FindUnfilledRequired()) {
      TOMGlobal* global = AccessObject();
      std::shared_ptr<TOMAttr> attr = global != nullptr ? global->GetAttr(*unfilled->AttrAddr()) : nullptr;
      const std::string caption = GetEntityCaption(attr.get(), global);
      RaiseErrorFmt("Применение невозможно:\rПоле \"%s\" не заполнено"_cp, {caption});
    }
  }
  // Remembered now, because the mode is cleared halfway down while later steps still depend on it.
  const bool isNew = modifyMode_ == TDSModifyType::dmtNew;
  if (apply && isNew) CheckNewPassesFilters();
  if (apply) newObject_.reset();
  const bool discard = MustDiscard(apply, keepCurrent);
  if (discard && TOMAddr::IsValid(modifiedObject_.get())) {
    // The object to be deleted becomes the kept current one first. The mode is still set, so
    // DeleteCurrent finds the same object through GetCurrentObject.
    SetCurrentObject(CopyObjAddr(modifiedObject_.get()));
    DeleteCurrent(false);
  }
  // An object about to be discarded is not filled, since it is already deleted by this point.
  if (apply && isNew && !discard) LateFillModified();
  if (apply && isNew && !GetIsList()) singleNewApplied_ = true;
  // The relation number reads the list state, which step 13 forgets.
  const int32_t relation = apply && isNew && !discard ? RelationNumber() : 0;
  // From here GetCurrentObject answers with the kept object again. Everything above that relies on
  // the modified object must stay above this line.
  modifyMode_ = TDSModifyType::dmtNone;
  bool currentSet = false;
  // An edit of the object that is already current sets nothing. For a new object the relation
  // number goes into the layer of the copy, unless a layer is there already.
  if (apply && !discard && IdoOf(TCustomDataSource::GetCurrentObject()) != IdoOf(modifiedObject_.get())) {
    std::unique_ptr<TOMDObjAddr> copy = CopyObjAddr(modifiedObject_.get());
    if (isNew && copy->GetDataAddr().GetLayer() == 0) copy->GetDataAddr().SetLayer(relation);
    SetCurrentObject(std::move(copy));
    currentSet = true;
  }
  // A creation that failed discards nothing it made: the current object stays.
  if (discard && TOMAddr::IsValid(modifiedObject_.get())) {
    // Tells whether clearing the current object changes anything. If there was none, the links are
    // refreshed further down.
    currentSet = IdoOf(TCustomDataSource::GetCurrentObject()) != 0;
    SetCurrentObject(nullptr);
  }
  if (apply) {
    // The modification is already applied, so a failure to requery the other sources is logged and
    // does not turn the command into an error.
    try {
      CheckOthersRequery();
    } catch (const std::exception& e) {
      gLog.Write(e.what());
    }
  }
  if (GetIsList()) ForgetListState();
  // After a cancel, or when the current object was not replaced, the slaves are told here: the
  // object may be the same while its values have changed.
  if (!apply || !currentSet) RefreshSlaveLinks();
  if (apply && isNew && !discard) {
    for (TDSLink* link : SlaveLinks())
      if (auto* slave = dynamic_cast<TSrvDataSource*>(link->Slave())) slave->ForgetFilterFlags();
  }
  // Cleared last, because the steps above still compare and copy it.
  modifiedObject_.reset();
}

// --- Description -------------------------------------------------------------------

namespace {

// The text of one attribute of the object, as the description shows it.
std::string AttrValueText(TOMGlobal& global, TOMAttr& attr, uint32_t ido) {
  if (attr.IsObjectAttr() && attr.GetRelKind() == rkEmbedding) return "[embedding]";
  std::unique_ptr<TCustomVal> node;
  try {
    // One unreadable attribute must not spoil the whole description, so an error becomes the text
    // "nil". A list shows just its number of elements, and an empty reference or a null atom gives
    // an empty text.
    node = GetObjAttrValue(ido, attr.Decl()->IDA, 0);
  } catch (const std::exception&) {
    return "nil";
  }
  if (node == nullptr) return "nil";
  if (auto* list = dynamic_cast<TListVal*>(node.get()))
    return Format("List of %d elem", {list->Count()});
  auto* atomNode = dynamic_cast<TAtomVal*>(node.get());
  TAtomValue* atom = atomNode != nullptr ? atomNode->GetAtom() : nullptr;
  if (atom == nullptr) return node->IsEmpty() ? std::string() : node->GetDisplayText();
  if (auto* ref = dynamic_cast<TAtomDataAddr*>(atom); ref != nullptr && attr.IsObjectAttr()) {
    if (ref->GetIdo() == 0) return std::string();
    std::string typeName;
    std::string caption;
    try {
      std::shared_ptr<TOMType> type = global.GetObjectType(*ref);
      typeName = type ? type->Decl()->Name : std::string();
      std::unique_ptr<TOMDObjAddr> addr = TOMDObjAddr::CreateByID(ref->GetIdo());
      caption = GetEntityCaption(addr.get(), &global);
    } catch (const std::exception&) {
      return "nil";
    }
    return Format("IDO: %d, Class: %s, Name: %s",
                  {static_cast<int64_t>(ref->GetIdo()), typeName, caption});
  }
  return atom->IsNull() ? std::string() : atom->GetAsString();
}

std::string NonEmpty(std::string text) { return text.empty() ? std::string(" ") : text; }

}  // namespace

TCellPtr TSrvDataSource::Describe() {
  TStrTreeWrite tree;
  // The early return stands before BeginChildren, so each level opened is also closed, and a
  // source without an object still gives its mode and an empty CurObject entry.
  InRead(*this, [&] {
    tree.Add("ModifyType", DSModifyTypeName(modifyMode_));
    tree.Add("CurObject", "");
    TOMDObjAddr* object = GetCurrentObject();
    TOMGlobal* global = AccessObject();
    if (!TOMAddr::IsValid(object) || global == nullptr) return;
    std::shared_ptr<TOMType> type = global->GetObjectType(object->GetDataAddr());
    tree.BeginChildren();
    std::unique_ptr<TStructValImpl> stored = TStructValImpl::CreateByIdo(IdoOf(object));
    PCell cell = stored->HasPoint() ? stored->Point()->GetData() : nullptr;
    if (cell != nullptr) tree.Add("Size", IntToStr(CellGetSize(cell)));
    tree.Add("Addr", NonEmpty(object->GetText()));
    if (type != nullptr) {
      tree.Add("Type", Format("%s(%d)", {type->Decl()->Name, type->Decl()->IDT}));
      tree.Add("Attrs", "");
      tree.BeginChildren();
      std::shared_ptr<TOMAttr> attr;
      const uint32_t ido = IdoOf(object);
      while (type->NextAttr(attr)) {
        tree.Add(Format("%d. %s", {attr->Decl()->IDA, attr->Decl()->GetFullName()}),
                 NonEmpty(AttrValueText(*global, *attr, ido)));
      }
      tree.EndChildren();
    }
    tree.EndChildren();
  });
  // The list adds its part in a read scope of its own, after the one for the object is closed.
  if (GetIsList()) InRead(*this, [&] { ListAccess().Describe(tree); });
  return tree.TakeCell();
}

// --- Reference variables -----------------------------------------------------------

TOMValue* TSrvDataSource::MasterRefValue(const TOMVarAddr& globalAddr,
                                         std::set<const TCustomDataSource*>& seen) {
  // Searches depth first, in link order: a master's own variables, then that master's masters. The
  // shared set stops cycles and repeated visits. The value returned still belongs to the master's
  // list, so the caller copies it.
  for (TDSLink* link : MasterLinks()) {
    TCustomDataSource* master = link->Master();
    if (master == nullptr || !seen.insert(master).second) continue;
    if (TOMVarAddr* addr = TSCVarList::FindRefVarOf(master->Vars(), globalAddr))
      return &master->Vars().GetValue(*addr);
    if (auto* srv = dynamic_cast<TSrvDataSource*>(master))
      if (TOMValue* value = srv->MasterRefValue(globalAddr, seen)) return value;
  }
  return nullptr;
}

void TSrvDataSource::PushRefVars() {
  if (refVarsPushed_) return;
  // Set before the work, so the push is done once even if it raises halfway or is entered again.
  refVarsPushed_ = true;
  TOMGlobal* global = AccessObject();
  if (global == nullptr) return;
  TSCVarList& vars = Vars();
  for (int32_t slot = 0; slot < vars.Count(); ++slot) {
    TOMVarAddr* addr = vars.GetAddr(slot);
    if (addr == nullptr) continue;
    auto ref = std::dynamic_pointer_cast<TOMRefVar>(global->GetVar(*addr));
    if (ref == nullptr || ref->GetGlobalVar() == nullptr) continue;
    TOMVarAddr globalAddr;
    globalAddr.VarId = ref->GetGlobalVar()->Id;
    const TOMValue* from = nullptr;
    // A variable of this mode looks to the masters first. When none of them has it, and for the
    // other modes, the value comes from the global list, whose absence is an error.
    if (ref->InitMode == TOMRefVar::imEnvironment) {
      // This source counts as seen, so a cycle of links cannot make it read its own variable.
      std::set<const TCustomDataSource*> seen{this};
      from = MasterRefValue(globalAddr, seen);
    }
    if (from == nullptr) {
      if (GlobalVars() == nullptr)
        RaiseError("Источнику данных не передан список глобальных переменных"_cp);
      from = &GlobalVars()->GetValue(globalAddr);
    }
    vars.GetValue(*addr).Assign(*from);
    vars.ValueChanged(*addr);
  }
  // The changes are reported one by one above and flushed together, once all the variables have
  // their values.
  vars.FlushValues();
}

// --- Command handlers --------------------------------------------------------------

namespace {

// For parameters that a command cannot do without: a missing address raises here, so the handlers
// can use the result without a check.
template <typename TAddr>
std::unique_ptr<TAddr> RequireAddrParam(TObjMaker& params, int32_t index) {
  std::unique_ptr<TAddr> addr = ReadAddrParam<TAddr>(params, index);
  if (addr == nullptr) RaiseError("Адрес не передан"_cp);
  return addr;
}

}  // namespace

void TSrvDataSource::CmdSetColumns(TObjMaker& params, TObjMaker*) {
  // The list checks the block whole and keeps its columns when the block is damaged.
  if (PCell block = params.GetCell(TDSSetColumnsParam::Columns)) {
    GetColumns().LoadFromBlock(block);
    // The list's readers were built for the old columns: the next selection reads the
    // new ones.
    ListAccess().MarkColumnsChanged();
  }
}

void TSrvDataSource::CmdAddMasterLink(TObjMaker&, TObjMaker*) {
  // Each message makes a link: their number is bounded like the sources'.
  if (static_cast<int32_t>(MasterLinks().size()) >= kMaxDSNumber)
    RaiseError("Слишком много связей источника данных"_cp);
  CreateLink();
}

void TSrvDataSource::CmdDeleteMasterLink(TObjMaker& params, TObjMaker*) {
  TDSLink* link = DSLinkAt(MasterLinks(), params.ReadInt(TDSDeleteMasterLinkParam::Index));
  if (link == nullptr) return;
  // Asked before the removal, since afterwards the pointer may no longer be used and the active
  // link may be another one.
  const bool listLink = link == GetActiveLink();
  RemoveMasterLink(link);
  if (listLink) ForgetListState();
}

void TSrvDataSource::CmdSetLinkObject(TObjMaker& params, TObjMaker*) {
  // Just the master side of a link is set by this command; a message for the other side does
  // nothing. Without an address the link gets nil.
  if (!params.ReadBool(TDSSetLinkObjectParam::IsMaster)) return;
  TDSLink* link = DSLinkAt(MasterLinks(), params.ReadInt(TDSSetLinkObjectParam::Index));
  if (link == nullptr) return;
  link->SetKeptMasterObject(ReadAddrParam<TOMDObjAddr>(params, TDSSetLinkObjectParam::ObjAddr));
}

void TSrvDataSource::CmdSetColumnValue(TObjMaker& params, TObjMaker*) {
  SetColumnValue(params.ReadInt(TDSSetColumnValueParam::Column),
                 params.GetCell(TDSSetColumnValueParam::Value),
                 params.ReadBool(TDSSetColumnValueParam::DirectEdit),
                 params.ReadBool(TDSSetColumnValueParam::RawValue));
}

void TSrvDataSource::CmdMove(TObjMaker& params, TObjMaker*) {
  ListWindow().Move(params.ReadInt(TDSMoveParam::Kind), params.ReadInt(TDSMoveParam::Amount),
                    params.ReadBool(TDSMoveParam::KeepRows));
}

void TSrvDataSource::CmdBeginModify(TObjMaker& params, TObjMaker*) {
  const int32_t mode = params.ReadInt(TDSBeginModifyParam::Mode);
  // The number is checked before the cast, so no value outside the two modes gets into the
  // enumeration. dmtNone is refused here too. The type may be missing, which leaves the choice to
  // ChooseNewType.
  if (mode != kDSModifyEdit && mode != kDSModifyCreate)
    RaiseErrorFmt("Недопустимый режим модификации: %d"_cp, {mode});
  std::unique_ptr<TOMTypeAddr> type = ReadAddrParam<TOMTypeAddr>(params, TDSBeginModifyParam::TypeAddr);
  BeginModify(static_cast<TDSModifyType>(mode), type.get(),
              params.ReadBool(TDSBeginModifyParam::SkipLinkFill));
}

void TSrvDataSource::CmdEndModify(TObjMaker& params, TObjMaker*) {
  EndModify(params.ReadBool(TDSEndModifyParam::Apply),
            params.ReadBool(TDSEndModifyParam::KeepCurrent));
}

void TSrvDataSource::CmdSetCurrent(TObjMaker& params, TObjMaker*) {
  std::unique_ptr<TOMDObjAddr> addr = ReadAddrParam<TOMDObjAddr>(params, TDSSetCurrentParam::ObjAddr);
  // An absent or invalid address is ignored and the current object stays.
  if (TOMAddr::IsValid(addr.get())) GoTo(*addr);
}

void TSrvDataSource::CmdDeleteCurrent(TObjMaker&, TObjMaker*) { DeleteCurrent(true); }

void TSrvDataSource::CmdSetAttrValue(TObjMaker& params, TObjMaker*) {
  std::unique_ptr<TOMAttrAddr> attr = RequireAddrParam<TOMAttrAddr>(params, TDSSetAttrValueParam::AttrAddr);
  TOMGlobal* global = AccessObject();
  // The declaration is needed to unpack the value, so an unknown attribute raises before the
  // parameter cell is read.
  std::shared_ptr<TOMAttr> entity = global != nullptr ? global->GetAttr(*attr) : nullptr;
  if (entity == nullptr || entity->Decl() == nullptr) RaiseError("Атрибут не найден"_cp);
  std::unique_ptr<TAtomValue> atom =
      UnpackAtomValueForAttr(*entity->Decl(), params.GetCell(TDSSetAttrValueParam::Value));
  SetValue(*attr, *atom, params.ReadInt(TDSSetAttrValueParam::OutFunc), false);
}

void TSrvDataSource::CmdClearAttr(TObjMaker& params, TObjMaker*) {
  ClearValue(*RequireAddrParam<TOMAttrAddr>(params, TDSClearAttrParam::AttrAddr));
}

void TSrvDataSource::CmdRecalc(TObjMaker& params, TObjMaker*) {
  std::unique_ptr<TOMAttrAddr> attr = RequireAddrParam<TOMAttrAddr>(params, TDSRecalcParam::AttrAddr);
  Recalc(params.ReadInt(TDSRecalcParam::Kind), *attr);
}

void TSrvDataSource::CmdGetValue(TObjMaker& params, TObjMaker* result) {
  std::unique_ptr<TOMAttrAddr> attr = RequireAddrParam<TOMAttrAddr>(params, TDSGetValueParam::AttrAddr);
  std::unique_ptr<TOMDObjAddr> object = ReadAddrParam<TOMDObjAddr>(params, TDSGetValueParam::ObjAddr);
  std::unique_ptr<TOMValue> value =
      GetValue(*attr, params.ReadInt(TDSGetValueParam::OutFunc), object.get());
  // With no value the reply stays empty, which the client can tell from a value that is empty. The
  // cell made by SaveToCell goes over to the reply tree.
  if (result != nullptr && value != nullptr) result->WriteCell(kDSReplyResult, SaveToCell(value.get()));
}

void TSrvDataSource::CmdDescribe(TObjMaker&, TObjMaker* result) {
  TCellPtr cell = Describe();
  // The reply takes the cell over. For a one-way message the smart pointer frees it.
  if (result != nullptr) result->WriteCell(kDSReplyResult, cell.release());
}

void TSrvDataSource::CmdIsNewObject(TObjMaker&, TObjMaker* result) {
  // True while a creation is open and BeginModify has recorded the new object; false during an
  // edit, even an edit of that same object.
  const bool isNew = modifyMode_ == TDSModifyType::dmtNew && newObject_ != nullptr;
  if (result != nullptr) result->WriteBool(kDSReplyResult, isNew);
}

// Both addresses are required, since the write does not fall back on the current object. No
// modification has to be open.
void TSrvDataSource::CmdSetObjectAttrValue(TObjMaker& params, TObjMaker*) {
  std::unique_ptr<TOMDObjAddr> object =
      RequireAddrParam<TOMDObjAddr>(params, TDSSetObjectAttrValueParam::ObjAddr);
  std::unique_ptr<TOMAttrAddr> attr =
      RequireAddrParam<TOMAttrAddr>(params, TDSSetObjectAttrValueParam::AttrAddr);
  TOMGlobal* global = AccessObject();
  std::shared_ptr<TOMAttr> entity = global != nullptr ? global->GetAttr(*attr) : nullptr;
  if (entity == nullptr || entity->Decl() == nullptr) RaiseError("Атрибут не найден"_cp);
  std::unique_ptr<TAtomValue> atom =
      UnpackAtomValueForAttr(*entity->Decl(), params.GetCell(TDSSetObjectAttrValueParam::Value));
  SetObjectValue(*object, *attr, *atom, params.ReadInt(TDSSetObjectAttrValueParam::OutFunc));
}

// --- Start-up ----------------------------------------------------------------------

void RegisterServerDS() {
  // The log is opened even when there is no class registry. The class is compared by address with
  // those registered, so a second call does not register it twice.
  gLog.Open();
  TClassList* registry = GlobalClassRegistry();
  if (registry == nullptr) return;
  for (int32_t i = 0; i < registry->GetCount(); ++i)
    if (&registry->GetItem(i) == &TSrvDataSource::StaticClass()) return;
  registry->RegisterClass(TSrvDataSource::StaticClass());
}

void UnregisterServerDS() { gLog.Close(); }

}  // namespace zn
