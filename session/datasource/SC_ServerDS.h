// The server half of the data sources: `TSrvDataSource`, the twin of one client data
// source, and `TDSSrvGroup`, the server end of a session's group channel that makes the
// twins and answers the client's re-queries.
//
// A server source answers the commands of its client half (DSWireFormat.h) inside the
// frame of SC_DSServerFrame.h, keeps the current object, opens and ends modifications of
// objects and runs the data actions that change the store. Every read runs in a read
// transaction and every change in a modify transaction of the transaction engine,
// opened for the user and client number of the group's seance. The thread never opens a
// modify while it holds a read of its own, so every read scope is closed before an
// action runs.
//
// Invariants:
// - While a modification is open (ModifyMode is not dmtNone) ModifiedObject is the
//   object edited or created, and GetCurrentObject answers it, so that values, actions
//   and the slaves see the object being edited.
// - A read-only seance changes nothing: BeginModifyTx refuses it before any transaction
//   is opened, whatever the client sends.
// - No selection is built while LockCount is above 0.
// - The group's pending list holds only sources of the group, masters before their
//   slaves; a source leaves it when it is built, freed or removed.
// - The walks over slave links (LockTree, ApplyDetailModifications) keep a set of the
//   sources already met, so that cyclic links end; a source met again is skipped and
//   logged.
//
// The group, its sources and its pending list are used by the thread of the session's
// connection only (the main thread in local mode); nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/Lists.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSServerFrame.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvListWindow.h"

namespace zn {

class TAtomDataAddr;
class TAtomValue;
class TCachedReader;
class TContext;
class TDSAttrOption;
class TSrvScriptState;
class TStructValImpl;
class TValue;
class TDSSrvGroup;
class TOMDataAction;
class TSCSeance;
class TSrvBuildState;
class TSrvDSListHost;
class TTransactionEngineImpl;

// The modification a server source has open.
enum class TDSModifyType : uint8_t { dmtNone = 0, dmtEdit = 1, dmtNew = 2 };

// "dmtNone", "dmtEdit" or "dmtNew".
const char* DSModifyTypeName(TDSModifyType mode);

// --- TSrvDataSource ----------------------------------------------------------------

class TSrvDataSource : public TCustomDataSource, public TDSServerCommandSource {
  ZN_CLASS(TSrvDataSource, TCustomDataSource)

 public:
  // The source owns its column objects; no modification, direction +1.
  explicit TSrvDataSource(TComponent* owner = nullptr);
  // Locks itself for good, ends an open modification without applying it, then frees
  // its own state and the inherited one.
  ~TSrvDataSource() override;

  // --- Overrides of the base ------------------------------------------------------

  // The class registered by the name "TClDataSource"; nil while none is.
  const TClassInfo* GetPeerClass() const override;
  void NodeChanged(PRoute path) override;
  // Runs the command in the server frame (DispatchServerCommand).
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;
  void MasterObjectChanged(TDSLink& link) override;
  void LinkMasterChanged(TDSLink& link) override;
  // Refreshes the slave links from the last to the first; while QuietCurrentChange is
  // set only those whose slave is pending in the group.
  void CurrentChanged() override;
  // The modified object while a modification is open, else the current object.
  TOMDObjAddr* GetCurrentObject() const override;
  // The group's access object when it has one, else the process-wide one.
  TOMGlobal* AccessObject() const override;

  // --- The frame's interface ------------------------------------------------------

  bool IsClosing() const override { return GetClosingFlag(); }
  void Lock() override { ++lockCount_; }
  // Below 0 the counter becomes 0 and "Лишний вызов" is raised.
  void Unlock() override;
  // ApplyDetailModifications.
  void EndSlaveModifications() override { ApplyDetailModifications(); }
  TDSCommandHandler HandlerOf(int32_t code) override;
  // Posts on the command channel; nothing without one.
  void PostToClient(int32_t code, TTransportArgs args) override;
  // The group's engine; without a group or an engine of the group the global one (none
  // raises EZnException).
  TTransactionEngineImpl& TransactionEngine() override;

  // --- Scopes ---------------------------------------------------------------------

  TDSSrvGroup* SrvGroup() const;
  // The group's seance; none raises "Сеанс источника данных не задан".
  TSCSeance& Seance() const;
  // A read for the seance's user and client number.
  void BeginRead();
  void EndRead();
  // A read-only seance raises "user cant modify" before anything is opened; otherwise a
  // modify for the seance's user.
  void BeginModifyTx();
  void EndModifyTx(bool commit);

  // --- Locks and slaves -----------------------------------------------------------

  int32_t LockCount() const { return lockCount_; }
  // This source and every source below it through its slave links, each once.
  void LockTree();
  void UnlockTree();
  // For every unblocked slave link, depth first: the same for the slave, then, when the
  // slave has a modification open, EndModify(apply, keep current false) on it.
  void ApplyDetailModifications();

  // --- Modifications (commands 8, 9, 4, 15, 28, 18, 11, 19, 22, 23) ---------------

  // dmtEdit needs a current object ("Нет объекта для модификации", nothing opened);
  // dmtNew creates the object in the store at once. A failure ends the modification
  // without applying it and goes on.
  void BeginModify(TDSModifyType mode, const TOMTypeAddr* type, bool skipLinks);
  // Without a modification only logs "ModifyStop: Модификации не было".
  void EndModify(bool apply, bool keepCurrent);
  // The value block holds one atom's transfer block; the column is numbered from 1.
  void SetColumnValue(int32_t column, PCell valueBlock, bool direct, bool raw);
  // An array attribute's element 0 becomes 1, any other attribute's element 0; run on
  // the current object. Counted (ValuesSet) for dmtNew unless uncounted.
  void SetValue(const TOMAttrAddr& attr, const TAtomValue& value, int32_t outFunc,
                bool uncounted);
  void SetObjectValue(const TOMDObjAddr& object, const TOMAttrAddr& attr,
                      const TAtomValue& value, int32_t outFunc);
  void ClearValue(const TOMAttrAddr& attr);
  void DeleteCurrent(bool requeryOthers);
  void Recalc(int32_t kind, const TOMAttrAddr& attr);
  // Nil when there is no value.
  std::unique_ptr<TOMValue> GetValue(const TOMAttrAddr& attr, int32_t outFunc,
                                     const TOMDObjAddr* object);
  // The string-tree block of the description.
  TCellPtr Describe();
  // The set-current action for the object (nil: GetCurrentObject), then the action, in
  // one modify scope. A transaction error is logged on the channel
  // "SC_ServerDS: транзакционная ошибка: " and goes on.
  void ExecuteOnObject(TOMDataAction& action, const TOMDObjAddr* object);
  // The first required option of an attribute the source uses whose value is empty; nil
  // when none.
  const TDSAttrOption* FindUnfilledRequired();

  // --- Reference variables --------------------------------------------------------

  // Once per source: every reference variable of Vars takes its global's value (init
  // mode 0) or the nearest master's (mode 1, else the global's); the changed values are
  // published. A global value with no global list bound raises.
  void PushRefVars();
  bool RefVarsPushed() const { return refVarsPushed_; }

  // --- Scripts (SC_SrvScripts.h) -------------------------------------------------

  // A new evaluation context for the object (nil: none) with the reader (not owned).
  std::unique_ptr<TContext> MakeScriptContext(const TAtomDataAddr* object, TCachedReader* reader);
  // The cells of the row's script columns (cell i + 1 for slot i), each parsed once per
  // text; a failing script gives its cell the text ColumnScriptErrorText.
  void ComputeColumnScripts(const TAtomDataAddr* object, TCachedReader* reader,
                            TDSSelectionRow& row);
  // ScriptFilter is not empty.
  bool HasScriptFilter() const;
  // True without a filter or when the filter gives nothing; else the filter's logic
  // result (another result raises EInvalidCast). Parse and run errors pass on.
  bool CheckScriptFilter(TStructValImpl& object);
  // Command 26: the text run for the current object with PARAM set to the parameter
  // (shared); the result as a new reference, nil for none.
  TValue* EvalScript(std::string_view text, TValue* param);
  // Command 30: keeps the text and a copy of the parameter in place of any kept before;
  // a new script value holding the logic atom true.
  TValue* KeepDeferredScript(std::string_view text, const TValue* param);
  // Code -1: the kept script run (its result dropped) and cleared, also on failure.
  void RunDeferredScript();
  bool HasDeferredScript() const;
  // The scripts' state of the source, made on first use.
  TSrvScriptState& ScriptState();
  // The shared script memory of the source's session: the script context of the
  // seance's session context (made when the seance has none yet); nil without a seance.
  TObject* SessionShMem() const;
  // Whether the modify transactions of the source's commands are refused: the seance's
  // user may not change data.
  bool RefusesModify() const;
  // The seance names a user (IDO 0 is the built-in "system"): scripts open no
  // modification without one.
  bool SeanceHasUser() const;

  // --- Selections and the list (small forms replaced by the list access) ----------

  // The selection of this source built anew and kept as Selection(); false (nothing
  // built) for a locked source or one without a valid class address.
  bool BuildSelection(bool rederive, bool quiet);
  // The last selection built; nil before the first.
  TDSSelection* Selection() const { return selection_.get(); }
  // Whether the object passes the source's filters.
  bool PassesFilters(const TOMDObjAddr& object);
  // Command 104's question: a source that is not modifying becomes pending.
  void CheckRequery();
  // After a change: asks the other sources of the group whether they must be re-queried.
  void CheckOthersRequery();
  // The next selection opens the list anew.
  void ForgetListState();
  // The filter flags are computed again.
  void ForgetFilterFlags();
  // Command 10: a valid address becomes the current object.
  void GoTo(const TOMDObjAddr& object);

  // The list, its cursor and its filters (SC_SrvList.h), made on first use.
  TSrvList& ListAccess();
  TSrvListHost& ListHost();
  // The window and the moves over the list, made on first use.
  TSrvListWindow& ListWindow();
  // The value provider of the source's filters: the list's filters answer it.
  std::unique_ptr<TAtomValue> FilterValue(TDataFormulaItem& item) override;

  // --- Builds, freshness, report rows and search (SC_SrvBuild.h, SC_SrvSearch.h) --

  // The selection's Access byte: bit 0 create, 1 edit, 2 delete.
  void ComputeAllowedOps(bool hasCurrent);
  // The selection's column marks for the object (nil: none).
  void ComputeColumnMarks(const TOMDObjAddr* object);
  // Command 20: the list (recursively over RecursiveRef) as messages 21, then nil.
  void GenerateReportRows();
  bool InReportMode() const;
  int32_t ReportDepth() const;
  // Command 27: the object shown at the current row of every later build.
  void SetShownObject(std::unique_ptr<TOMDObjAddr> object);
  // Command 13: the first object of the list whose attribute value matches the text
  // becomes current; true.
  bool Search(const TOMAttrAddr& attr, std::string_view text);
  TSrvBuildState& BuildState();

  // --- State ----------------------------------------------------------------------

  TDSModifyType ModifyMode() const { return modifyMode_; }
  TOMDObjAddr* ModifiedObject() const { return modifiedObject_.get(); }
  TAtomDataAddr* NewObject() const { return newObject_.get(); }
  int32_t ValuesSet() const { return valuesSet_; }
  bool SingleNewApplied() const { return singleNewApplied_; }
  int32_t Direction() const { return direction_; }
  // The dynamic filter of slot k (from 1); nil for an empty slot or one never set.
  const TDSFilter* DynamicFilter(int32_t slot) const {
    const auto index = static_cast<size_t>(slot - 1);
    return slot >= 1 && index < dynamicFilters_.size() ? dynamicFilters_[index].get() : nullptr;
  }
  const TDSSortingProps& Sorting() const { return *sorting_; }

 private:
  // The command handlers by code.
  void CmdSetColumns(TObjMaker& params, TObjMaker* result);
  void CmdAddMasterLink(TObjMaker& params, TObjMaker* result);
  void CmdDeleteMasterLink(TObjMaker& params, TObjMaker* result);
  void CmdSetLinkObject(TObjMaker& params, TObjMaker* result);
  void CmdSetColumnValue(TObjMaker& params, TObjMaker* result);
  void CmdMove(TObjMaker& params, TObjMaker* result);
  void CmdBeginModify(TObjMaker& params, TObjMaker* result);
  void CmdEndModify(TObjMaker& params, TObjMaker* result);
  void CmdSetCurrent(TObjMaker& params, TObjMaker* result);
  void CmdDeleteCurrent(TObjMaker& params, TObjMaker* result);
  void CmdSetAttrValue(TObjMaker& params, TObjMaker* result);
  void CmdClearAttr(TObjMaker& params, TObjMaker* result);
  void CmdRecalc(TObjMaker& params, TObjMaker* result);
  void CmdGetValue(TObjMaker& params, TObjMaker* result);
  void CmdDescribe(TObjMaker& params, TObjMaker* result);
  void CmdIsNewObject(TObjMaker& params, TObjMaker* result);
  void CmdSetObjectAttrValue(TObjMaker& params, TObjMaker* result);

  // The walks over the slave links, each source once.
  void LockTreeWalk(std::set<const TSrvDataSource*>& seen, bool lock);
  void ApplyDetailWalk(std::set<const TSrvDataSource*>& seen);
  // The new object of BeginModify dmtNew: its type, its creation and its first values.
  int32_t ChooseNewType(const TOMTypeAddr* requested);
  void CreateNewObject(const TOMTypeAddr* requested, bool skipLinks);
  void FillNewFromLinks();
  void FillNewFromOptions();
  // The steps of EndModify after the checks.
  void CheckNewPassesFilters();
  bool MustDiscard(bool apply, bool keepCurrent) const;
  void LateFillModified();
  void TakeModifiedAsCurrent();
  void RefreshSlaveLinks();
  // The element number under which the list's owner holds the modified object; 0 when
  // none.
  int32_t RelationNumber();
  // The attribute's path, its last element fixed: 1 for an array attribute whose
  // element is 0, 0 for any other attribute.
  std::unique_ptr<TAtomPath> FixedPath(const TOMAttrAddr& attr);
  // Runs the action in a modify scope; false from the action raises the message.
  void RunChecked(TOMDataAction& action, const TOMDObjAddr* object, const std::string& failure);
  // The attribute of an option or link is one the source uses.
  bool UsesAttr(const TOMAttrAddr& attr) const;
  // The master sources' value of the reference variable to the global, depth first; nil
  // when none has one.
  TOMValue* MasterRefValue(const TOMVarAddr& globalAddr, std::set<const TCustomDataSource*>& seen);

  // The handlers of the script commands and the run of a kept script after the reply
  // to command 30 (SC_SrvScripts.cpp).
  TDSCommandHandler ScriptHandlerOf(int32_t code);
  void ScheduleDeferredRun();
  // The row's object passes the script filter (read in a read scope of its own).
  bool ScriptFilterPassesAt(const TOMDObjAddr& object);
  // The row's script columns, in a read scope of their own.
  void ComputeRowScripts(const TOMDObjAddr& object, TDSSelectionRow& row);

  std::unique_ptr<TSrvScriptState> scripts_;
  int32_t lockCount_ = 0;
  TDSModifyType modifyMode_ = TDSModifyType::dmtNone;
  std::unique_ptr<TOMDObjAddr> modifiedObject_;
  std::unique_ptr<TAtomDataAddr> newObject_;
  int32_t valuesSet_ = 0;
  bool singleNewApplied_ = false;
  bool refVarsPushed_ = false;
  int32_t direction_ = 1;
  bool filterFlagsKnown_ = false;
  bool listOpen_ = false;
  std::unique_ptr<TDSSortingProps> sorting_;
  std::vector<std::unique_ptr<TDSFilter>> dynamicFilters_;
  std::unique_ptr<TDSSelection> selection_;
  // The list access and what it sees of this source (SC_SrvListServer.cpp).
  friend class TSrvDSListHost;
  std::unique_ptr<TSrvListHost> listHost_;
  std::unique_ptr<TSrvList> list_;
  std::unique_ptr<TSrvListWindow> window_;
  // Command 29.
  void CmdHasObjects(TObjMaker& params, TObjMaker* result);
  // Commands 20, 27 and 13 and the report rows a master in report mode asks for
  // (SC_SrvBuild.cpp, SC_SrvSearch.cpp).
  TDSCommandHandler BuildHandlerOf(int32_t code);
  void CmdReport(TObjMaker& params, TObjMaker* result);
  void CmdSetShownObject(TObjMaker& params, TObjMaker* result);
  void CmdSearch(TObjMaker& params, TObjMaker* result);
  bool ReportWithMaster(TDSLink& link);
  std::shared_ptr<TSrvBuildState> build_;
};

// --- TDSSrvGroup -------------------------------------------------------------------

class TDSSrvGroup : public TDSGroup {
  ZN_CLASS(TDSSrvGroup, TDSGroup)

 public:
  // The Sources array owns its sources.
  explicit TDSSrvGroup(TComponent* owner = nullptr);
  // Frees the pending list and the sources, then the inherited state.
  ~TDSSrvGroup() override;

  // The group channel: 100 makes a source, 101 frees one, 102 builds the selections of
  // the listed and the pending sources, 104 asks every source whether it must be
  // re-queried; any other code does nothing.
  void HandleCommand(int32_t code, TObjMaker& params, TObjMaker* result);
  // Masters before their slaves; a source already pending stays where it is.
  void AddPending(TSrvDataSource& source);
  bool IsPending(const TSrvDataSource& source) const;
  const std::vector<TCustomDataSource*>& Pending() const { return pending_; }
  // A new raw cell holding the group reply: the state number read, then each pending
  // source's number and selection in turn, until none is pending. A failure drops the
  // reply; the source being built is no longer pending, the others stay.
  TCellPtr BuildSelections(bool rederive, bool quiet);
  // Also takes the source off the pending list.
  void RemoveSource(TCustomDataSource& source) override;
  // The server source in that slot; nil when none.
  TSrvDataSource* GetSource(int32_t number) const;
  // The inherited steps, then a channel "SrvDSGroup" to "ClDSGroup" on the transport
  // (none without one).
  void Connect() override;

  // The session's seance (not owned), set by the session that makes the group.
  TSCSeance* Seance = nullptr;
  // The engine of the reads and modifications (not owned); nil: the global one.
  TTransactionEngineImpl* Engine = nullptr;
  // The access object of the sources (not owned); nil: the process-wide one.
  TOMGlobal* Global = nullptr;

 private:
  void CmdCreateSource(TObjMaker& params);
  void CmdFreeSource(TObjMaker& params);
  void CmdRequery(TObjMaker& params, TObjMaker* result);
  void CmdCollectPending();
  // The listed numbers (INT children of the list's current node) that name a source.
  void AddListedPending(TObjMaker& list);
  // The state number of the store state a read of the seance sees.
  int32_t ReadStateNumber();

  std::vector<TCustomDataSource*> pending_;  // not owned
};

// --- TSelectionList ------------------------------------------------------------------

// One row of a window as a server source keeps it: the object shown (owned) and its
// state number when the row was built (0 when kept from the previous window).
struct TSelectionRecord {
  TOMDObjAddr* Object;
  int32_t StateNumber;
};

// The rows of a server source's last window; a record that leaves the array frees its
// object address.
class TSelectionList : public TCustomRecordArray {
  ZN_CLASS(TSelectionList, TCustomRecordArray)

 public:
  TSelectionList();
  // Clears here: the base's destructor would finalize the records as its own, leaving
  // their addresses behind.
  ~TSelectionList() override;
  TSelectionRecord& First() const { return Item(0); }
  TSelectionRecord& Item(int32_t index) const { return ItemAs<TSelectionRecord>(index); }
  TSelectionRecord& Last() const { return Item(Count() - 1); }

 protected:
  void FinalizeRecord(void* record) override;
};

// Start-up of the unit: the class "TSrvDataSource" joins the global class registry.
// An address of the class in a command parameter's value cell; nil for an absent or empty
// child. A cell of another class is refused.
template <typename TAddr>
std::unique_ptr<TAddr> ReadAddrParam(TObjMaker& params, int32_t index) {
  PCell cell = params.GetCell(index);
  if (cell == nullptr || CellGetDataSize(cell) == 0) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  auto* addr = dynamic_cast<TAddr*>(value.get());
  if (addr == nullptr) RaiseError("Параметр не является адресом нужного класса"_cp);
  value.release();
  return std::unique_ptr<TAddr>(addr);
}

void RegisterServerDS();
void UnregisterServerDS();

}  // namespace zn
