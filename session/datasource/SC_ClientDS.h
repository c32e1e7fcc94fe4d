// The client half of a data source, the client half of the session's data-source group
// and the list of sources they pass around.
//
// `TClDataSource` lives in the client session next to a form. It owns no data: it keeps
// the source's settings, asks its server half to move, modify, search and evaluate over
// the command channel, and shows the last selection the server sent. Selections arrive
// only in the reply of the group's re-query (`TDSClGroup::RequeryList`), which re-queries
// any number of sources in one round trip; report rows arrive one by one as messages and
// wait in the report queue until a report reads them.
//
// Invariants:
// - ModifyMode changes only after a successful begin or end call, and is then taken from
//   every selection: a call that fails leaves the client as it was.
// - Walks over the links (applying the details' open modifications, the slaves of a full
//   re-query, the preparation of a source and its slaves) visit each source once, so
//   that cyclic links end; a source met again is skipped and logged.
// - A source freed while the selections of a re-query are handed out leaves every list
//   of sources still to be told (free notification), so no freed source is called.
// - The report queue keeps each entry (a report row block, or nil: the end of a report)
//   until DropReport; a wait that times out leaves queue and state as they were.
//
// All of it runs on the main thread; calls and waits handle the loop's messages while
// they wait, so the messages of the source's channels can arrive inside them.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "script/omDataReader.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/StrTree.h"
#include "session/transport/Transport.h"

namespace zn {

class TAtomValue;
class TCustomVal;
class TOMType;
class TValue;
class TDSClGroup;

enum TAutoApplyMode : uint8_t { aamOff = 0, aamApply = 1, aamApplyAndClose = 2 };

// The kinds of Finish: the form's OK, Apply and Cancel buttons.
enum : int32_t { dsfOk = 0, dsfApply = 1, dsfCancel = 2 };

// The name under which the server half's class is registered.
inline constexpr std::string_view kServerDSClassName = "TSrvDataSource";
// The channels of the group.
inline constexpr std::string_view kClientGroupChannel = "ClDSGroup";
inline constexpr std::string_view kServerGroupChannel = "SrvDSGroup";

// Sources in order; it frees them only when made owning.
class TDSList : public TObject {
  ZN_CLASS(TDSList, TObject)

 public:
  explicit TDSList(bool owning = false) : owning_(owning) {}
  ~TDSList() override;
  TDSList(const TDSList&) = delete;
  TDSList& operator=(const TDSList&) = delete;

  void Add(TCustomDataSource* source) { items_.push_back(source); }
  // Every entry of the source goes; nothing is freed.
  void Remove(const TComponent* source);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TCustomDataSource* Get(int32_t i) const { return items_.at(static_cast<size_t>(i)); }
  const std::vector<TCustomDataSource*>& Items() const { return items_; }

 private:
  bool owning_;
  std::vector<TCustomDataSource*> items_;
};

class TClDataSource : public TCustomDataSource {
  ZN_CLASS(TClDataSource, TCustomDataSource)

 public:
  // Bits of ReportState.
  static constexpr uint8_t kReportDelivered = 0x01;
  static constexpr uint8_t kReportEnded = 0x02;
  static constexpr uint8_t kReportKept = 0x04;

  // The column list does not own its columns: the data parts do.
  explicit TClDataSource(TComponent* owner = nullptr);
  // Fires OnBeforeDestruction, frees the loop-back channel, re-queries the master when
  // the settings ask for it, fires OnDestroy, then the base destructor.
  ~TClDataSource() override;

  // --- Commands to the server half ---------------------------------------------------

  // Sends the column block (one-way) when the columns are marked changed; clears the
  // marks and rebuilds the reader's query.
  void SendColumns();
  void SetColumnValue(TAttrSelectionContext& column, TCellPtr valueBlock, bool directEdit,
                      bool rawValue);
  TDSLink* CreateLink() override;
  // Deletes the link from MasterLinks, then tells the server its former index.
  void RemoveMasterLink(TDSLink* link) override;
  void Move(int32_t kind, int32_t amount);
  // Mode 1 edits the current object, mode 2 creates one (of typeEntity when given).
  void BeginModify(uint8_t mode, const TOMTypeAddr* typeEntity, bool skipLinkFill);
  void SendEndModify(bool apply, bool keepCurrent);
  void GoToObject(const TOMDObjAddr* addr);
  void DeleteCurrent();
  bool Search(const TOMAttrAddr& attr, std::string_view text);
  void SetAttrValue(const TOMAttrAddr& attr, TCellPtr valueBlock, bool keepUnchanged,
                    int32_t outFunc);
  // Posts a re-query of this source to itself on the loop-back channel; calls made while
  // one is on its way are merged into it, full when any of them asked for full.
  void AsyncRequery(bool full);
  // Raises "Применение невозможно:\rПоле "<caption>" не заполнено" when the server names
  // a required attribute that is empty, after OnRequiredMissing with its address.
  void CheckRequiredFields();
  void ClearAttrValue(const TOMAttrAddr& attr);
  void Recalc(int32_t kind, const TOMAttrAddr* attr);
  // Prepares this source and its slaves, then asks the server for the report rows.
  void FlushAll();
  // Outgoing functional 0 reads the attribute's own value; nil objAddr the current
  // object. Nil when the server has no value.
  std::unique_ptr<TCustomVal> GetAttrValue(const TOMAttrAddr& attr, int32_t outFunc,
                                           const TOMDObjAddr* objAddr);
  std::unique_ptr<TStrTreeRead> GetDescription();
  void SetLinkObject(const TDSLink& link, const TOMDObjAddr* objAddr);
  bool HasNewObject();
  // The answer belongs to the caller (one reference); nil for nil.
  TValue* EvalScript(std::string_view script, const TValue* value);
  TValue* EvalScriptLater(std::string_view script, const TValue* value);
  void SetInsertedObject(const TOMDObjAddr* addr);
  void SetObjectAttrValue(const TOMDObjAddr& obj, const TOMAttrAddr& attr, TCellPtr valueBlock,
                          int32_t outFunc);
  bool HasItems();

  // --- Re-query and modification ---------------------------------------------------

  // The group re-queries this source unless updates are locked.
  void Requery(bool full = false);
  void BeginUpdate() { ++UpdateLock; }
  void EndUpdate() { --UpdateLock; }
  bool IsUpdateLocked() const { return UpdateLock != 0; }
  // SendEndModify, then a re-query unless it applied under aamApplyAndClose.
  void EndModify(bool apply, bool keepCurrent);
  void ApplyModify() { EndModify(true, false); }
  // Ends the form edit with the kind (dsfOk, dsfApply, dsfCancel): the details' open
  // modifications are applied, an open modification ends (the closing flag set for OK
  // and Cancel, and cleared again when the end fails, whose error goes on), then
  // OnFinish fires with the kind.
  void Finish(int32_t kind);
  // Ends, with apply, the open modifications of the sources below this one through
  // unblocked links, depth first.
  void ApplyOpenDetails();
  // Ends, with apply and keeping the current object, the open modifications of the
  // masters (one level).
  void ApplyOpenMasters();
  // The settings changes of a re-query, sent as one batch.
  void PrepareRequery();
  // A new selection arrived.
  virtual void SelectionChanged();

  bool IsModifying() const { return ModifyMode != 0; }
  bool IsChanged() const { return Changed; }
  bool HasCurrentObject() const;
  // Nil without a current row.
  const TOMDObjAddr* GetCurrentObjAddr() const;
  TDSLink* GetSelectionLink() const;
  bool CanCreate() const { return (selection_->Access & kDSAccessCreate) != 0; }
  bool CanModify() const { return (selection_->Access & kDSAccessEdit) != 0; }
  bool CanDelete() const { return (selection_->Access & kDSAccessDelete) != 0; }

  // --- Values of the rows ----------------------------------------------------------

  // Decodes the column's value of the row from the row's key block into the node; the
  // node is cleared when the row or its block is missing.
  void ReadColumnValue(const TAttrSelectionContext& column, int32_t row, TCustomVal& value);
  void GetCurrentColumnValue(const TAttrSelectionContext& column, TCustomVal& value);
  // The value the server computed for the column in the row; nil when there is none.
  std::unique_ptr<TAtomValue> GetColumnCell(const TAttrSelectionContext& column, int32_t row);
  std::unique_ptr<TAtomValue> GetCurrentColumnCell(const TAttrSelectionContext& column);
  // The type of the object reached through attr (nil: the object itself), of objAddr
  // (nil: the current object); nil when the server has no value.
  std::shared_ptr<TOMType> GetRefObjectType(const TOMAttrAddr* attr, const TOMDObjAddr* objAddr);

  // --- Filters ---------------------------------------------------------------------

  std::string GetUserFilterText();
  // A parse error goes on and leaves node 8 as it was.
  void SetUserFilterText(std::string_view text);
  // The filter stays the caller's; its slot k is child k + 1 of node 13.
  void AddDynamicFilter(TDSFilter& filter);
  void UpdateDynamicFilter(TDSFilter& filter);
  void RemoveDynamicFilter(TDSFilter& filter);
  const std::vector<TDSFilter*>& DynamicFilters() const { return dynamicFilters_; }

  // --- Loop-back and messages ------------------------------------------------------

  // Frees the loop-back channel; with a transport, opens the one whose own and remote
  // names are the source's loop-back channel name.
  void SetLoopBack(TCustomTransport* transport);
  TTransportConnection* LoopBackChannel() const { return loopBackChannel_.get(); }
  // Messages from the server half (14, 21) and from the source itself (16).
  void HandleServerCommand(int32_t command, TObjMaker& params, TObjMaker* result);
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;

  // --- Report rows -----------------------------------------------------------------

  bool WaitReport();
  void DropReport();
  bool NextReport();
  void KeepReport() { ReportState |= kReportKept; }
  int32_t ReportQueueCount() const { return static_cast<int32_t>(reportQueue_.size()); }
  // Milliseconds; read from common\NetworkTimeout on the first wait unless set before.
  void SetReportTimeout(int32_t ms) {
    reportTimeout_ = ms;
    reportTimeoutRead_ = true;
  }
  int32_t ReportTimeout() const { return reportTimeout_; }
  // The loop the waits handle messages of: the command transport's loop, else the
  // process's main loop.
  TMainLoop& WaitLoop() const;

  // --- Overrides of the base -------------------------------------------------------

  const TClassInfo* GetPeerClass() const override;
  // The group's access object, else the process-wide one.
  TOMGlobal* AccessObject() const override;
  void ClassChanged() override;
  void AdaptToClass() override;
  void Open() override;
  void SaveSettings(TObjMaker& maker) override;
  void LoadSettings(TObjMaker& maker) override;
  // The base copy and, from another client source, AutoApplyMode, DefInvertList, the
  // user filter and the sorting, all inside one update block.
  void Assign(const TObject& source);

  // --- State -----------------------------------------------------------------------

  TDSSelection& Selection() const { return *selection_; }
  TDSSortingProps& SortingProps() const { return *sortingProps_; }
  TCortegeReader& Reader() const { return *reader_; }
  TDSClGroup* ClGroup() const;

  TSignal& OnSelectionChanged;
  TSignal& OnBeforeEndModify;
  // Fired once the server ended a modification, with 1 when it was applied, else 0.
  TSignal& OnEndModify;
  TSignal& OnBeforeMove;
  TSignal& OnFinish;
  TSignal& OnBeforeDestruction;
  TSignal& OnRequiredMissing;
  // Fired with a pointer to a bool that a handler sets when it closed the form.
  TSignal& OnApplyAndClose;
  TSignal& OnClassChanged;
  TSignal& OnDestroy;

  bool ApplyDefInvert = true;
  int32_t UpdateLock = 0;
  int32_t SelectionCount = 0;
  TAutoApplyMode AutoApplyMode = aamOff;
  uint8_t ModifyMode = 0;
  bool Changed = false;
  bool DefInvertList = false;
  uint8_t ReportState = 0;
  bool ClosedByApply = false;
  std::string ObjCreateString;
  bool CreateAutoApply = false;
  // The session's loop-back transport (not owned).
  TCustomTransport* LoopBackTransport = nullptr;

 private:
  friend class TDSClGroup;

  TTransportConnection& Channel() const;
  TObjMaker& Call(int32_t command, TTransportArgs args);
  TObjMaker& Call(int32_t command, std::initializer_list<TMakerArg> args) {
    return Call(command, TTransportArgs(args.begin(), args.size()));
  }
  void RebuildReaderQuery();
  // The walks of ApplyOpenDetails, FlushAll and the non-full re-query.
  void ApplyDetailsOf(std::set<const TCustomDataSource*>& visited);
  void PrepareWithSlaves(std::set<const TCustomDataSource*>& visited);
  // The slot of the filter in DynamicFilters; -1 when it is in none.
  int32_t DynamicSlot(const TDSFilter& filter) const;
  void WriteDynamicSlot(int32_t slot, const TDSFilter* filter);
  // A filter of this source, loaded from node 8 when asked and it holds a block.
  std::unique_ptr<TDSFilter> MakeUserFilter(bool load);
  void TakeReportRow(PCell block);
  void RequeryMasterOnDestruction();
  bool AnswerReport(bool delivered);
  TValue* RunScript(int32_t command, std::string_view script, const TValue* value);

  std::unique_ptr<TCortegeReader> reader_;
  std::unique_ptr<TDSSelection> selection_;
  std::unique_ptr<TDSSortingProps> sortingProps_;
  std::vector<TDSFilter*> dynamicFilters_;  // not owned; nil: a free slot
  std::unique_ptr<TTransportConnection> loopBackChannel_;
  // Report rows (owned) and end marks (nil), oldest first.
  std::vector<TCellPtr> reportQueue_;
  int32_t reportTimeout_ = 0;
  bool reportTimeoutRead_ = false;
  // A posted re-query is on its way, and whether it is to be full.
  bool asyncPending_ = false;
  bool asyncFull_ = false;
};

class TDSClGroup : public TDSGroup {
  ZN_CLASS(TDSClGroup, TDSGroup)

 public:
  explicit TDSClGroup(TComponent* owner = nullptr);
  ~TDSClGroup() override;

  // A new client source with the next free number; the server is asked to make its
  // twin (100), and when that fails the new source is freed and the error goes on.
  TClDataSource* AddSource();
  // The base step, then the server frees the twin (101); a failing call is ignored.
  void RemoveSource(TCustomDataSource& source) override;
  void RequerySource(TClDataSource& source, bool full, bool pendingOnly);
  // Re-queries the sources (and, full, their slaves) in one call (102).
  void RequeryList(const std::vector<TClDataSource*>& list, bool full, bool skipApply,
                   bool pendingOnly);
  void RequeryAll();
  // The server collects its changed sources (104), then RequeryAll.
  void RefreshAll();
  bool IsAnyModifying() const;
  TClDataSource* GetClSource(int32_t number) const;
  // Opens "ClDSGroup" to "SrvDSGroup" on the transport; its handler ignores everything.
  void Connect() override;
  void Notification(TComponent* component, TComponentOperation operation) override;

  int32_t LastStateNumber = 0;
  // The access object the sources look their model up in (not owned); nil: the
  // process-wide one.
  TOMGlobal* Global = nullptr;
  // The sources of the innermost re-query whose selections are being handed out; nil
  // outside one.
  TDSList* RequeryListNow() const { return handing_.empty() ? nullptr : handing_.back(); }

 private:
  // Masters before slaves; with full (and not pendingOnly) their slaves too.
  std::vector<TCustomDataSource*> OrderSources(const std::vector<TClDataSource*>& list, bool full,
                                               bool pendingOnly) const;
  // Hands the selections of the reply out in reply order.
  void HandOut(TDSList& list);

  // The lists of the re-queries handing out selections now, outermost first; a nested
  // re-query (from a handler) has a list of its own.
  std::vector<TDSList*> handing_;
};

// Start-up of the unit: its log channel "SC_ClientDS", the class in the global class
// registry and the published properties.
void RegisterClientDS();
void UnregisterClientDS();

}  // namespace zn
