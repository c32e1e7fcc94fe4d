/*
 * Turns user actions on a client data source into commands for its server half and brings the
 * resulting rows back as selections. Most actions follow one order: open modifications of the
 * slaves are applied, the command is called and waits for its reply, then Requery fetches the new
 * state. Columns, filters, sorting and variables change locally first, and PrepareRequery pushes
 * them out before a command that depends on them. A re-query goes through the group, which
 * prepares the sources, makes one call, stores every returned selection and only then lets each
 * source announce it. Report rows take another path: they arrive as messages, wait in a queue, and
 * WaitReport turns the front one into the current selection.
 */
#include "session/datasource/SC_ClientDS.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/ScopeExit.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DSWireFormat.h"
#include "session/transport/CoreTransport.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

constinit TUnitLog gLog("SC_ClientDS");

// The long job of a group re-query.
constexpr std::string_view kRequeryJobId = "8A991882-4678-43E1-8581-9303BBA5008E";
// The class type whose attribute 1 (TYPE) holds an object's type identifier.
constexpr int32_t kClassTypeIdt = 29;
constexpr int32_t kTypeAttrIda = 1;

// A new cell of the address (nil for nil), for a call's argument.
PCell AddrCell(const TOMAddr* addr) {
  return addr != nullptr ? SaveToCell(addr) : nullptr;
}

// A copy of the reply's child (nil when it is empty), before the next call reuses the tree.
TCellPtr ReplyCell(TObjMaker& reply, int32_t index) {
  PCell cell = reply.GetCell(index);
  return TCellPtr(cell != nullptr ? CellCopy(cell) : nullptr);
}

// Nil for a nil pointer and for a source of another class, so callers that walk links test the
// result. RequeryList dereferences it directly because OrderSources puts in only TClDataSource
// objects.
TClDataSource* AsClient(TCustomDataSource* source) {
  return dynamic_cast<TClDataSource*>(source);
}

// Marks the source visited; false, with a log line, when it was met before on this walk.
bool Visit(std::set<const TCustomDataSource*>& visited, const TCustomDataSource& source) {
  // This is what ends a walk over links that form a ring: with A -> B -> A, the second meeting
  // with A answers false. A slave reached through two masters is likewise handled once, at the
  // first meeting.
  if (visited.insert(&source).second) return true;
  gLog.Write(Format("Источник данных %s встречен повторно при обходе связей, пропущен"_cp,
                    {source.GetDebugCaption()}));
  return false;
}

// The client slaves of unblocked (or, with blocked, all) slave links of the source, in
// list order, taken before anything runs: what runs may change the lists.
std::vector<TClDataSource*> SlavesOf(const TCustomDataSource& source, bool withBlocked) {
  // A slave joined by two links appears twice in the result; walks that must not repeat it pass
  // each entry through Visit.
  std::vector<TClDataSource*> slaves;
  for (TDSLink* link : source.SlaveLinks()) {
    if (!withBlocked && link->GetBlocked()) continue;
    if (TClDataSource* slave = AsClient(link->Slave())) slaves.push_back(slave);
  }
  return slaves;
}

// The error notice of a message from the server half.
void ShowServerNotice(std::string_view text) {
  ShowErrorNotice(text, "Сервер :"_cp);
}

}  // namespace

// --- TDSList -----------------------------------------------------------------------

TDSList::~TDSList() {
  // The items are moved out before the first delete, so a Remove called from a source's destructor
  // works on an empty list and not on the one being iterated. A list that does not own its sources
  // leaves them alone.
  if (!owning_) return;
  std::vector<TCustomDataSource*> held;
  held.swap(items_);
  for (TCustomDataSource* source : held) delete source;
}

// Compares addresses at the TComponent level, because the caller may hold no more than the base
// pointer handed to a removal notification. Drops every occurrence; an absent component changes
// nothing.
void TDSList::Remove(const TComponent* source) {
  std::erase_if(items_, [source](TCustomDataSource* item) {
    return static_cast<const TComponent*>(item) == source;
  });
}

// --- TClDataSource -----------------------------------------------------------------

TClDataSource::TClDataSource(TComponent* owner)
    : TCustomDataSource(owner, false),
      OnSelectionChanged(*new TSignal(this)),
      OnBeforeEndModify(*new TSignal(this)),
      OnEndModify(*new TSignal(this)),
      OnBeforeMove(*new TSignal(this)),
      OnFinish(*new TSignal(this)),
      OnBeforeDestruction(*new TSignal(this)),
      OnRequiredMissing(*new TSignal(this)),
      OnApplyAndClose(*new TSignal(this)),
      OnClassChanged(*new TSignal(this)),
      OnDestroy(*new TSignal(this)),
      reader_(std::make_unique<TCortegeReader>()),
      selection_(std::make_unique<TDSSelection>()),
      sortingProps_(std::make_unique<TDSSortingProps>()) {}

// The steps share one try block, so the first that raises skips the ones after it, OnDestroy
// included.
TClDataSource::~TClDataSource() {
  // Nothing of the destruction may escape a destructor; what fails is logged.
  try {
    OnBeforeDestruction.Fire();
    // The loop-back handler captures this, so its channel goes before the re-query of the master,
    // during which other code runs.
    loopBackChannel_.reset();
    RequeryMasterOnDestruction();
    OnDestroy.Fire();
  } catch (const std::exception& e) {
    gLog.Write(Format("Ошибка при уничтожении источника данных %s: %s"_cp,
                      {GetDebugCaption(), std::string(e.what())}));
  }
  // ReadColumnValue leaves the reader pointing at a key inside the current selection. The pointer
  // is cleared outside the try block, so this happens whatever failed above.
  reader_->SetResult(nullptr);
}

// Follows the first master link only. For a chain where C is a slave of B and B of A, destroying C
// re-queries B, and then A as well if cascading is on and B has no static link. The visited set
// starts with this source, so a ring leading back here ends the walk.
void TClDataSource::RequeryMasterOnDestruction() {
  if (!GlobalInfo().GetUpdateParentForm()) return;
  if (!HasNoStaticLink() || MasterLinks().empty()) return;
  const bool cascade = GlobalInfo().GetUpdateParentCascadeForm();
  std::set<const TCustomDataSource*> visited{this};
  TClDataSource* master = AsClient(MasterLinks().front()->Master());
  // Nothing to re-query once the group itself is going.
  while (master != nullptr && master->ClGroup() != nullptr && Visit(visited, *master)) {
    master->Requery(false);
    if (!cascade || master->MasterLinks().empty() || !master->HasNoStaticLink()) break;
    master = AsClient(master->MasterLinks().front()->Master());
  }
}

// Nil without a group or in a group of another class. It is also nil while the base destructor of
// a client group runs, since by then the object is no longer a TDSClGroup.
TDSClGroup* TClDataSource::ClGroup() const {
  return dynamic_cast<TDSClGroup*>(Group());
}

const TClassInfo* TClDataSource::GetPeerClass() const {
  TClassList* registry = GlobalClassRegistry();
  if (registry == nullptr) return nullptr;
  try {
    return &registry->ClassByName(kServerDSClassName);
  } catch (const EZnException&) {
    // Not registered: Connect refuses the source for want of a peer class.
    return nullptr;
  }
}

// The group's own object model, when it has one, takes precedence over the one the base class
// finds.
TOMGlobal* TClDataSource::AccessObject() const {
  TDSClGroup* group = ClGroup();
  if (group != nullptr && group->Global != nullptr) return group->Global;
  return TCustomDataSource::AccessObject();
}

// For commands that make no sense without a server: raises where CommandChannel would give nil, so
// callers use the result untested.
TTransportConnection& TClDataSource::Channel() const {
  TTransportConnection* channel = CommandChannel();
  if (channel == nullptr) RaiseError("Источник данных не подключен к серверу"_cp);
  return *channel;
}

TObjMaker& TClDataSource::Call(int32_t command, TTransportArgs args) {
  return Channel().SendCall(command, args);
}

// --- Commands ---------------------------------------------------------------------

void TClDataSource::RebuildReaderQuery() {
  // The query depends on the columns and on the active master link. It is rebuilt after changed
  // columns are sent, or on the first read when there is none yet.
  reader_->SetQuery(BuildQuery(kAllRowKinds, GetSelectionLink()));
}

void TClDataSource::SendColumns() {
  TASCList& columns = GetColumns();
  // Unchanged columns cost no message, so callers may call this before every command that refers
  // to a column.
  if (!columns.IsChanged()) return;
  Channel().Post(kDSCmdSetColumns, {columns.SaveToBlock().release()});
  // The mark is cleared only after the post, so a post that raises leaves the columns to be sent
  // next time.
  columns.SetChanged(false);
  if (AccessObject() != nullptr) RebuildReaderQuery();
}

// The column travels as its number alone, so changed columns have to reach the server first for
// that number to mean the same column there. Changed is set only once the call has succeeded.
void TClDataSource::SetColumnValue(TAttrSelectionContext& column, TCellPtr valueBlock,
                                   bool directEdit, bool rawValue) {
  ApplyOpenDetails();
  SendColumns();
  Call(kDSCmdSetColumnValue, {column.Number(), valueBlock.release(), directEdit, rawValue});
  Changed = true;
}

// The server is told first, so an unconnected source raises before any local link is made. Links
// are later named to the server by their position, hence both halves must add and remove them in
// step.
TDSLink* TClDataSource::CreateLink() {
  Channel().PostNoArgs(kDSCmdAddMasterLink);
  return TCustomDataSource::CreateLink();
}

void TClDataSource::RemoveMasterLink(TDSLink* link) {
  const auto& links = MasterLinks();
  const auto found = std::find(links.begin(), links.end(), link);
  if (found == links.end()) return;
  // The zero-based position is taken before the base class removes the link, because afterwards it
  // can no longer be found. Removing the third of four links posts index 2.
  const int32_t index = static_cast<int32_t>(found - links.begin());
  TCustomDataSource::RemoveMasterLink(link);
  Channel().Post(kDSCmdDeleteMasterLink, {index});
}

// Uses SendEndModify and not EndModify, so that applying and moving together cost one re-query, at
// the end. If a required field is missing, the apply raises and no move is sent.
void TClDataSource::Move(int32_t kind, int32_t amount) {
  ApplyOpenDetails();
  const bool wasModifying = IsModifying();
  // The open modification is checked and applied before the move.
  if (wasModifying) SendEndModify(true, false);
  OnBeforeMove.Fire();
  Call(kDSCmdMove, {kind, amount, !wasModifying});
  Requery(false);
}

// Details, and masters where forced, are applied before the checks, so a refused call may already
// have ended their modifications. The settings are pushed out before the command so that the
// server begins with the current ones.
void TClDataSource::BeginModify(uint8_t mode, const TOMTypeAddr* typeEntity, bool skipLinkFill) {
  ApplyOpenDetails();
  if (GetForceMasterModifyApply()) ApplyOpenMasters();
  if (IsModifying()) RaiseError("Модификации уже идет"_cp);
  if (mode == kDSModifyEdit && !HasCurrentObject()) RaiseError("Нет объекта для модификации"_cp);
  Changed = false;
  PrepareRequery();
  Call(kDSCmdBeginModify, {static_cast<int32_t>(mode), AddrCell(typeEntity), skipLinkFill});
  // Set only after the server has accepted the command. The re-query replaces it with the mode
  // stored in the new selection, but under an update lock no selection arrives and this value
  // stays.
  ModifyMode = mode;
  Requery(false);
}

// Ends the modification without fetching rows; the caller re-queries. A cancel skips the
// required-field check, since nothing is being stored.
void TClDataSource::SendEndModify(bool apply, bool keepCurrent) {
  if (!IsModifying()) RaiseError("Модификации не было"_cp);
  // An editor still open writes its value first, so that the required check sees it.
  OnBeforeEndModify.Fire(apply ? 1 : 0);
  if (apply) CheckRequiredFields();
  Call(kDSCmdEndModify, {apply, keepCurrent});
  // Both are reset before the event, so that its handlers see a source with no open modification
  // and can begin another.
  ModifyMode = 0;
  Changed = false;
  OnEndModify.Fire(apply ? 1 : 0);
  if (apply && AutoApplyMode == aamApplyAndClose) {
    bool closed = false;
    // The handler gets the address of a local bool as an integer and may write true to it. The
    // address is valid only while Fire runs, so it must not be kept.
    OnApplyAndClose.Fire(reinterpret_cast<intptr_t>(&closed));
    if (closed) ClosedByApply = true;
  }
}

// A cancel re-queries in every auto-apply mode; only an apply in the apply-and-close mode ends
// without new rows.
void TClDataSource::EndModify(bool apply, bool keepCurrent) {
  SendEndModify(apply, keepCurrent);
  // After an apply that closes the form the form is expected to go away.
  if (apply && AutoApplyMode == aamApplyAndClose) return;
  Requery(false);
}

// An invalid address sends no command, but the rows are still fetched again.
void TClDataSource::GoToObject(const TOMDObjAddr* addr) {
  ApplyOpenDetails();
  if (TOMAddr::IsValid(addr)) Call(kDSCmdSetCurrent, {AddrCell(addr)});
  Requery(false);
}

void TClDataSource::DeleteCurrent() {
  ApplyOpenDetails();
  Call(kDSCmdDeleteCurrent, {});
  Requery(false);
}

bool TClDataSource::Search(const TOMAttrAddr& attr, std::string_view text) {
  // The answer is copied into a bool before Requery, so it does not depend on what later calls do
  // with the reply tree.
  const bool ran = Call(kDSCmdSearch, {AddrCell(&attr), text}).ReadBool(kDSReplyResult);
  Requery(false);
  return ran;
}

void TClDataSource::SetAttrValue(const TOMAttrAddr& attr, TCellPtr valueBlock, bool keepUnchanged,
                                 int32_t outFunc) {
  ApplyOpenDetails();
  Call(kDSCmdSetAttrValue, {AddrCell(&attr), valueBlock.release(), keepUnchanged, outFunc});
  // With keepUnchanged the flag keeps its earlier value; it is not reset to false.
  if (!keepUnchanged) Changed = true;
}

// Merges requests: AsyncRequery(false) followed by AsyncRequery(true) before the message comes
// back posts one message, and its handler runs a full re-query. Under an update lock the request
// is dropped, not remembered.
void TClDataSource::AsyncRequery(bool full) {
  if (UpdateLock > 0) return;
  asyncFull_ = asyncFull_ || full;
  if (asyncPending_) return;
  if (loopBackChannel_ == nullptr) {
    gLog.Write(
        Format("Источнику данных %s не задан канал обратной связи: перезапрос не "
               "отправлен"_cp,
               {GetDebugCaption()}));
    return;
  }
  loopBackChannel_->PostNoArgs(kDSMsgRequery);
  // Set after the post, so that a failed post does not block later requests.
  asyncPending_ = true;
}

void TClDataSource::CheckRequiredFields() {
  // An empty reply means that nothing is missing; otherwise it holds the address of one attribute.
  // That object lives until this method ends, so a handler of OnRequiredMissing must copy what it
  // wants to keep. The error is raised whatever the handlers do.
  TCellPtr named = ReplyCell(Call(kDSCmdCheckRequired, {}), kDSReplyResult);
  if (named == nullptr) return;
  auto attr = TCustomValue::CreateFromCell<TOMAttrAddr>(named.get());
  OnRequiredMissing.Fire(reinterpret_cast<intptr_t>(attr.get()));
  RaiseErrorFmt("Применение невозможно:\rПоле \"%s\" не заполнено"_cp,
                {GetEntityCaption(attr.get(), AccessObject())});
}

void TClDataSource::ClearAttrValue(const TOMAttrAddr& attr) {
  ApplyOpenDetails();
  SendColumns();
  Call(kDSCmdClearAttr, {AddrCell(&attr), true});
  Changed = true;
}

// Does not re-query: the caller has to ask for the rows itself to show recalculated values. A nil
// attr travels as an empty argument.
void TClDataSource::Recalc(int32_t kind, const TOMAttrAddr* attr) {
  if (IsModifying()) RaiseError("Завершите модификацию перед пересчетом"_cp);
  Call(kDSCmdRecalc, {kind, AddrCell(attr)});
}

void TClDataSource::FlushAll() {
  std::set<const TCustomDataSource*> visited;
  // Settings of this source and of all slaves below it, blocked links included, go out before the
  // request. The request is posted, so this method does not wait for rows.
  PrepareWithSlaves(visited);
  Channel().PostNoArgs(kDSCmdReport);
}

// Answers nil when the reply is empty. A nil objAddr is passed on as an empty argument.
std::unique_ptr<TCustomVal> TClDataSource::GetAttrValue(const TOMAttrAddr& attr, int32_t outFunc,
                                                        const TOMDObjAddr* objAddr) {
  TCellPtr block = ReplyCell(Call(kDSCmdGetValue, {AddrCell(&attr), outFunc, AddrCell(objAddr)}),
                             kDSReplyResult);
  if (block == nullptr) return nullptr;
  TOMValue value;
  // The cell came from the other side, so its form is checked before it is loaded. TakeVal then
  // moves the result out of the local holder, which is destroyed on return.
  TOMValue::CheckCell(block.get());
  LoadFromCell(value, block.get());
  return value.TakeVal();
}

// Never answers nil: an empty reply gives a reader with no cell attached. The reader owns its
// copy, so it outlives the reply tree.
std::unique_ptr<TStrTreeRead> TClDataSource::GetDescription() {
  TCellPtr block = ReplyCell(Call(kDSCmdDescribe, {}), kDSReplyResult);
  auto reader = std::make_unique<TStrTreeRead>();
  reader->AttachCell(std::move(block));
  return reader;
}

// Names the link to the server as a list and a zero-based position: the second slave link is sent
// as false and 1. Both halves must therefore keep their links in the same order. The master list
// is searched first.
void TClDataSource::SetLinkObject(const TDSLink& link, const TOMDObjAddr* objAddr) {
  int32_t index = -1;
  bool isMaster = false;
  for (const TDSLinkList* list : {&MasterLinks(), &SlaveLinks()}) {
    const auto found = std::find(list->begin(), list->end(), &link);
    if (found == list->end()) continue;
    index = static_cast<int32_t>(found - list->begin());
    isMaster = list == &MasterLinks();
    break;
  }
  if (index < 0) RaiseError("Связь не относится к этому источнику"_cp);
  Call(kDSCmdSetLinkObject, {isMaster, index, AddrCell(objAddr)});
}

bool TClDataSource::HasNewObject() {
  return Call(kDSCmdIsNewObject, {}).ReadBool(kDSReplyResult);
}

// Both script commands take the same arguments and differ only in the command number. Nil means an
// empty reply.
TValue* TClDataSource::RunScript(int32_t command, std::string_view script, const TValue* value) {
  TCellPtr block =
      ReplyCell(Call(command, {script, ScriptValueToCell(value).release()}), kDSReplyResult);
  return block != nullptr ? CellToScriptValue(block.get()) : nullptr;
}

TValue* TClDataSource::EvalScript(std::string_view script, const TValue* value) {
  return RunScript(kDSCmdRunScript, script, value);
}

TValue* TClDataSource::EvalScriptLater(std::string_view script, const TValue* value) {
  return RunScript(kDSCmdDeferScript, script, value);
}

// Unlike GoToObject, this sends the command for a nil address too.
void TClDataSource::SetInsertedObject(const TOMDObjAddr* addr) {
  ApplyOpenDetails();
  Call(kDSCmdSetShownObject, {AddrCell(addr)});
  Requery(false);
}

// The object is named explicitly, so open details are not applied, Changed is not set and nothing
// is re-queried; the caller does what it needs of these.
void TClDataSource::SetObjectAttrValue(const TOMDObjAddr& obj, const TOMAttrAddr& attr,
                                       TCellPtr valueBlock, int32_t outFunc) {
  Call(kDSCmdSetObjectAttrValue, {AddrCell(&obj), AddrCell(&attr), valueBlock.release(), outFunc});
}

bool TClDataSource::HasItems() {
  return Call(kDSCmdHasObjects, {}).ReadBool(kDSReplyResult);
}

// --- Re-query and modification -----------------------------------------------------

void TClDataSource::Requery(bool full) {
  // A re-query under an update lock is skipped without being remembered, so whoever lifts the lock
  // has to ask again.
  if (UpdateLock > 0) return;
  TDSClGroup* group = ClGroup();
  if (group == nullptr) RaiseError("Источник данных не входит в группу клиента"_cp);
  group->RequerySource(*this, full, false);
}

// Kinds below dsfCancel apply the modification, dsfCancel and those above it discard it, so the
// order of these constants carries meaning. Without an open modification no closing flag is set
// and the method just fires OnFinish.
void TClDataSource::Finish(int32_t kind) {
  ApplyOpenDetails();
  if (IsModifying()) {
    const bool closing = kind == dsfOk || kind == dsfCancel;
    // Must be set before EndModify, so that the commands it sends already find the source marked
    // as closing.
    if (closing) SetClosingFlag(true);
    try {
      EndModify(kind < dsfCancel, false);
    } catch (...) {
      // The form stays open: a closing flag left set would make the server lock the
      // source for every later command, so the form would show no new data.
      if (closing) SetClosingFlag(false);
      throw;
    }
  }
  OnFinish.Fire(kind);
}

void TClDataSource::ApplyOpenDetails() {
  // Starting with this source in the set keeps a ring of links from ending the source's own
  // modification as if it were a detail.
  std::set<const TCustomDataSource*> visited{this};
  ApplyDetailsOf(visited);
}

// Goes on below a slave whether or not it was modifying, so an edit open in a grandchild is
// applied even when the child has none. Slaves behind blocked links are left as they are.
void TClDataSource::ApplyDetailsOf(std::set<const TCustomDataSource*>& visited) {
  for (TClDataSource* slave : SlavesOf(*this, false)) {
    if (!Visit(visited, *slave)) continue;
    if (slave->IsModifying()) slave->EndModify(true, false);
    slave->ApplyDetailsOf(visited);
  }
}

// Reaches the direct masters only and asks each to keep its current object. The link list is
// copied because ending a modification runs event handlers, which may change it.
void TClDataSource::ApplyOpenMasters() {
  for (TDSLink* link : std::vector<TDSLink*>(MasterLinks())) {
    TClDataSource* master = AsClient(link->Master());
    if (master != nullptr && master != this && master->IsModifying()) master->EndModify(true, true);
  }
}

void TClDataSource::PrepareRequery() {
  // Tree writes made inside this block leave as one batch when the outermost block closes, and the
  // scope guard closes it on an error as well. Columns do not belong to the tree: SendColumns
  // posts them at once, ahead of that batch.
  Tree().BeginUpdate();
  TScopeExit end([this] { Tree().EndUpdate(); });
  if (TSCVarList* global = GlobalVars()) global->FlushValues();
  Vars().FlushValues();
  // ApplyDefInvert is not cleared here but by RequeryList after the preparation, so the call from
  // BeginModify leaves it set for the re-query that follows.
  if (ApplyDefInvert) SetInvertList(DefInvertList);
  FlushAttrOptions();
  SendColumns();
  if (sortingProps_->Changed) {
    // Packed, so that the node is one self-contained cell; the tree takes it over.
    PCell block = sortingProps_->SaveToBlock().release();
    CellObjPack(block);
    Tree().WriteNode(kDSNodeSortingProps, block);
    sortingProps_->Changed = false;
  }
  // Serves as a fallback: it is used only while the source has no valid default sorting address.
  // The setter takes ownership, so it is given a copy and the sorting properties keep theirs.
  const TOMAttrAddr* defaultSort = sortingProps_->DefaultSortAttr();
  if (defaultSort != nullptr && !TOMAddr::IsValid(GetDefSortingAttrAddr())) {
    auto copy = std::make_unique<TOMAttrAddr>();
    copy->Assign(*defaultSort);
    SetDefSortingAttrAddr(std::move(copy));
  }
}

// Slaves behind blocked links are prepared too, unlike in ApplyDetailsOf. A source met twice is
// prepared once.
void TClDataSource::PrepareWithSlaves(std::set<const TCustomDataSource*>& visited) {
  if (!Visit(visited, *this)) return;
  PrepareRequery();
  for (TClDataSource* slave : SlavesOf(*this, true)) slave->PrepareWithSlaves(visited);
}

void TClDataSource::SelectionChanged() {
  // The arrived selection decides the mode, replacing what BeginModify or SendEndModify set
  // locally. This keeps the client in step when the server itself opened or ended a modification.
  ModifyMode = selection_->ModifyMode;
  if (ModifyMode == 0) Changed = false;
  ++SelectionCount;
  // Fresh data has arrived, so a later AsyncRequery may post again. asyncFull_ is kept: a full
  // request not yet handled must still run as full when its message comes.
  asyncPending_ = false;
  OnSelectionChanged.Fire();
}

bool TClDataSource::HasCurrentObject() const {
  return selection_->CurrentRow() != nullptr;
}

const TOMDObjAddr* TClDataSource::GetCurrentObjAddr() const {
  TDSSelectionRow* row = selection_->CurrentRow();
  return row != nullptr ? row->Main().ObjAddr() : nullptr;
}

TDSLink* TClDataSource::GetSelectionLink() const {
  // ActiveLink counts from 1 and the list position from 0: an active link of 1 looks up position
  // 0.
  return DSLinkAt(MasterLinks(), selection_->ActiveLink - 1);
}

// --- Values of the rows ------------------------------------------------------------

void TClDataSource::ReadColumnValue(const TAttrSelectionContext& column, int32_t row,
                                    TCustomVal& value) {
  // A negative row stands for no row and reads as empty. Any other value must be an index into the
  // current selection.
  if (row < 0) {
    value.Clear();
    return;
  }
  TDSSelectionRow& selRow = selection_->GetRow(row);
  // A column bound to a fixed object reads from that object's own value tuple in the row, and
  // other columns from the row's main object.
  TDSSelectionObj& obj =
      column.FixedObject() != nullptr ? selRow.GetExtra(*column.FixedObject()) : selRow.Main();
  const TAtomCustomPath* path = column.GetPath();
  TOMGlobal* global = AccessObject();
  // A column over an embedding is not in the reader's query (BuildColumnsQuery): it
  // reads as empty, where asking the reader for it would fail the whole hand-out.
  if (obj.Key() == nullptr || obj.ObjAddr() == nullptr || path == nullptr || global == nullptr ||
      (TOMAddr::IsValid(column.AttrAddr()) && IsEmbeddingAttrAddr(*global, *column.AttrAddr()))) {
    value.Clear();
    return;
  }
  // Covers a source whose columns were sent while it had no access object, when SendColumns could
  // not build the query.
  if (reader_->Query() == nullptr) RebuildReaderQuery();
  // The value comes from the row's value tuple alone, which the reader walks by the
  // column's path; the object's class is not needed, and asking the store for it fails
  // for an object the server created in a modification not yet applied, which no read
  // transaction of the client can see.
  reader_->SetResult(obj.Key());
  reader_->ReadValue(nullptr, value, column.QueryNumber(), column.OutFunc(), *path);
}

void TClDataSource::GetCurrentColumnValue(const TAttrSelectionContext& column, TCustomVal& value) {
  if (!HasCurrentObject()) {
    value.Clear();
    return;
  }
  ReadColumnValue(column, selection_->CurrentIndex, value);
}

// Takes the cell that came with the row instead of evaluating the column through the reader as
// ReadColumnValue does. Nil for a row outside the selection and for a column without a cell.
std::unique_ptr<TAtomValue> TClDataSource::GetColumnCell(const TAttrSelectionContext& column,
                                                         int32_t row) {
  if (row < 0 || row >= selection_->RowCount()) return nullptr;
  PCell cell = selection_->GetRow(row).GetCell(column.Number());
  if (cell == nullptr) return nullptr;
  return UnpackAtomValue(cell);
}

std::unique_ptr<TAtomValue> TClDataSource::GetCurrentColumnCell(
    const TAttrSelectionContext& column) {
  if (!HasCurrentObject()) return nullptr;
  return GetColumnCell(column, selection_->CurrentIndex);
}

std::shared_ptr<TOMType> TClDataSource::GetRefObjectType(const TOMAttrAddr* attr,
                                                         const TOMDObjAddr* objAddr) {
  // Every class inherits TYPE, so the source's class names it as well as "Класс" does,
  // and the server resolves it on the object's own class.
  const TOMTypeAddr* classAddr = GetClassAddr();
  // Without a valid class of its own the source falls back to type 29, so with no attr given the
  // address is attribute 1 of type 29.
  TOMAttrAddr typeAttr(TOMAddr::IsValid(classAddr) ? classAddr->IDT : kClassTypeIdt, 0,
                       kTypeAttrIda);
  if (attr != nullptr) {
    // The attribute's path and the attribute itself as its last step.
    static_cast<TOMTypeAddr&>(typeAttr).Assign(static_cast<const TOMTypeAddr&>(*attr));
    // For an attribute with IDA 12 and Elem 0, the step (12, 0) is added to its path and the
    // address then ends in attribute 1: the type of the object the attribute refers to. The step
    // must be added before IDA and Elem are overwritten.
    typeAttr.AddStep(attr->IDA, attr->Elem);
    typeAttr.IDA = kTypeAttrIda;
    typeAttr.Elem = 0;
  }
  std::unique_ptr<TCustomVal> value = GetAttrValue(typeAttr, 0, objAddr);
  TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  if (node == nullptr || node->IsNull()) return nullptr;
  // The identifier comes as a floating-point number, so 41.9999 becomes 42 before the conversion.
  const long double id = std::nearbyint(node->GetAtom()->GetAsFloat());
  TOMGlobal* global = AccessObject();
  // Written as a negated range so that a NaN, which fails both comparisons, is refused as well. 0
  // and 2147483648 are refused too, the latter because it would not fit the int32_t below.
  if (global == nullptr || !(id >= 1 && id <= 2147483647.0L)) return nullptr;
  return global->GetType(static_cast<int32_t>(id));
}

// --- Filters -----------------------------------------------------------------------

std::unique_ptr<TDSFilter> TClDataSource::MakeUserFilter(bool load) {
  // With load false the filter starts without the stored block, so SetUserFilterText replaces the
  // old filter as a whole instead of changing it.
  return CreateFilter(load ? Tree().GetCell(kDSNodeUserFilter) : nullptr);
}

std::string TClDataSource::GetUserFilterText() {
  return MakeUserFilter(true)->GetText();
}

void TClDataSource::SetUserFilterText(std::string_view text) {
  std::unique_ptr<TDSFilter> filter = MakeUserFilter(false);
  filter->SetText(text);
  TCellPtr block = filter->SaveToBlock();
  Tree().WriteNode(kDSNodeUserFilter, block.get());
  // Given up only after WriteNode has returned, because from then on the tree holds the cell.
  block.release();
}

// Filters are told apart by address, not by content, so two equal filters have separate slots. -1
// means not registered.
int32_t TClDataSource::DynamicSlot(const TDSFilter& filter) const {
  const auto found = std::find(dynamicFilters_.begin(), dynamicFilters_.end(), &filter);
  return found == dynamicFilters_.end() ? -1
                                        : static_cast<int32_t>(found - dynamicFilters_.begin());
}

// A nil filter clears the slot's node. Slots count from 0 and tree children from 1, so slot 2 is
// child 3. The scope guard brings the tree's cursor back up even when the write raises; otherwise
// later writes would land under the wrong node.
void TClDataSource::WriteDynamicSlot(int32_t slot, const TDSFilter* filter) {
  TCellPtr block = filter != nullptr ? filter->SaveToBlock() : nullptr;
  Tree().Enter(kDSNodeDynamicFilters);
  TScopeExit leave([this] { Tree().Leave(); });
  Tree().WriteNode(slot + 1, block.get());
  block.release();
}

void TClDataSource::AddDynamicFilter(TDSFilter& filter) {
  // An emptied slot is reused before the list grows: with A, empty, C, a new filter takes slot 1
  // and is written to child 2. The list stores plain pointers, so a filter has to be removed
  // before it is destroyed.
  auto free = std::find(dynamicFilters_.begin(), dynamicFilters_.end(), nullptr);
  // Computed before push_back, which invalidates the iterator.
  const int32_t slot = static_cast<int32_t>(free - dynamicFilters_.begin());
  if (free == dynamicFilters_.end())
    dynamicFilters_.push_back(&filter);
  else
    *free = &filter;
  WriteDynamicSlot(slot, &filter);
}

void TClDataSource::UpdateDynamicFilter(TDSFilter& filter) {
  const int32_t slot = DynamicSlot(filter);
  // A filter that was never added, or was already removed, is ignored.
  if (slot >= 0) WriteDynamicSlot(slot, &filter);
}

void TClDataSource::RemoveDynamicFilter(TDSFilter& filter) {
  const int32_t slot = DynamicSlot(filter);
  if (slot < 0) return;
  WriteDynamicSlot(slot, nullptr);
  // The slot is emptied, not erased: erasing would shift the later filters to other numbers while
  // their tree nodes stayed where they were.
  dynamicFilters_[static_cast<size_t>(slot)] = nullptr;
}

// --- Loop-back and messages --------------------------------------------------------

void TClDataSource::SetLoopBack(TCustomTransport* transport) {
  // The old channel goes first, so that this source never has two registered. With a nil transport
  // none replaces it, and AsyncRequery then only logs.
  loopBackChannel_.reset();
  LoopBackTransport = transport;
  if (transport == nullptr) return;
  // Named after the source's 32-bit channel id, never after its address in memory.
  loopBackChannel_ = TTransportConnection::CreateLoopBack(
      *transport,
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleServerCommand(command, params, result);
      },
      this, this);
}

// Messages from the server and those the source posts to itself share one handler, so a re-query
// message acts the same from either side.
void TClDataSource::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  HandleServerCommand(command, params, result);
}

void TClDataSource::HandleServerCommand(int32_t command, TObjMaker& params, TObjMaker*) {
  switch (command) {
    case kDSMsgError:
      ShowServerNotice(params.ReadStr(TDSErrorMsgParam::Text));
      break;
    case kDSMsgRequery: {
      // The flags are taken and cleared before Requery runs, so an AsyncRequery made by a handler
      // during it posts a new message and is not lost.
      const bool full = asyncFull_;
      asyncPending_ = false;
      asyncFull_ = false;
      Requery(full);
      break;
    }
    case kDSMsgReportRow: {
      PCell row = params.GetCell(TDSReportRowParam::Row);
      // A row counts as empty when its cell is absent or is a CELL_NONE without data. It is queued
      // as nil, which WaitReport reads as the end of the report.
      const bool empty =
          row == nullptr || (CellGetType(row) == CELL_NONE && CellGetDataSize(row) == 0);
      // Copied because the parameters belong to the message, while the row may wait long after
      // this handler returns.
      reportQueue_.emplace_back(empty ? nullptr : CellCopy(row));
      break;
    }
    default:
      break;
  }
}

// --- Report rows -------------------------------------------------------------------

TMainLoop& TClDataSource::WaitLoop() const {
  // Waiting has to run the loop of the transport that delivers this source's messages, or the
  // queue would never fill. For other transports, or without a channel, the main loop is used.
  TTransportConnection* channel = CommandChannel();
  if (channel != nullptr) {
    if (auto* client = dynamic_cast<TClientCoreTransport*>(&channel->Transport()))
      return client->Loop();
  }
  return MainLoop();
}

void TClDataSource::TakeReportRow(PCell block) {
  // The row is read completely before the old selection is replaced, so a damaged block leaves the
  // rows on show as they were.
  std::unique_ptr<TDSSelection> row = ReadReportRow(block);
  selection_ = std::move(row);
  selection_->FromReport = true;
}

// Keeps the delivered and ended marks mutually exclusive and leaves the other bits of ReportState,
// such as the kept mark, untouched.
bool TClDataSource::AnswerReport(bool delivered) {
  if (delivered) {
    ReportState = static_cast<uint8_t>((ReportState | kReportDelivered) & ~kReportEnded);
  } else {
    ReportState = static_cast<uint8_t>((ReportState | kReportEnded) & ~kReportDelivered);
  }
  return delivered;
}

// Makes the front row current but leaves it in the queue; DropReport takes it out. A kept row
// repeats the last answer without waiting. On a time-out or a terminated loop the answer is false
// and ReportState is unchanged, so these differ from a report that has ended.
bool TClDataSource::WaitReport() {
  if ((ReportState & kReportKept) != 0) return (ReportState & kReportDelivered) != 0;
  if (!reportTimeoutRead_) SetReportTimeout(GlobalInfo().GetNetworkTimeout());
  TMainLoop& loop = WaitLoop();
  const auto start = std::chrono::steady_clock::now();
  // The limit covers the whole wait, not each message, so unrelated traffic cannot extend it. A
  // negative time-out counts as 0.
  const auto limit = std::chrono::milliseconds(std::max(reportTimeout_, 0));
  while (reportQueue_.empty()) {
    if (loop.Terminated()) return false;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > limit) {
      gLog.Write("Время ожидания отчетного ответа истекло"_cp);
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - waited);
    // The cast cuts off fractions: with 0.4 ms left it gives 0, and the added 1 makes the loop
    // wait 1 ms instead of spinning with a zero wait.
    loop.HandleMessage(static_cast<uint32_t>(left.count()) + 1);
  }
  PCell entry = reportQueue_.front().get();
  if (entry == nullptr) return AnswerReport(false);
  try {
    TakeReportRow(entry);
  } catch (...) {
    // A damaged row would stop every later read: it leaves the queue with its error.
    reportQueue_.erase(reportQueue_.begin());
    throw;
  }
  SelectionChanged();
  return AnswerReport(true);
}

// For a kept row only the mark is used up and the queue stays as it is, so the next call after it
// goes on with the queue.
void TClDataSource::DropReport() {
  if ((ReportState & kReportKept) != 0) {
    ReportState = static_cast<uint8_t>(ReportState & ~kReportKept);
    return;
  }
  if (!reportQueue_.empty()) reportQueue_.erase(reportQueue_.begin());
}

bool TClDataSource::NextReport() {
  // Read before DropReport, which clears the mark. Repeating a kept row must not step the details,
  // or they would run ahead of their master.
  const bool kept = (ReportState & kReportKept) != 0;
  const bool delivered = WaitReport();
  DropReport();
  if (delivered && !kept) {
    // One-object details follow their master row by row.
    for (TClDataSource* slave : SlavesOf(*this, true)) {
      if (!slave->GetIsList() && slave != this) slave->NextReport();
    }
  }
  return delivered;
}

// --- Overrides of the base ---------------------------------------------------------

void TClDataSource::ClassChanged() {
  TCustomDataSource::ClassChanged();
  OnClassChanged.Fire();
  // The event comes before the adaptation, so its handlers still see the old filter and sorting.
  // While Loading the step is left out; Open performs it on its own.
  if (!Loading) AdaptToClass();
}

void TClDataSource::AdaptToClass() {
  TCustomDataSource::AdaptToClass();
  const TOMTypeAddr* classAddr = GetClassAddr();
  TOMGlobal* global = AccessObject();
  if (!TOMAddr::IsValid(classAddr) || global == nullptr) return;
  if (Tree().GetCell(kDSNodeUserFilter) != nullptr) {
    std::unique_ptr<TDSFilter> filter = MakeUserFilter(true);
    // The node is written again only if retargeting reports a change, which spares the server a
    // needless tree message.
    if (filter->RetargetToClass()) {
      TCellPtr block = filter->SaveToBlock();
      Tree().WriteNode(kDSNodeUserFilter, block.get());
      block.release();
    }
  }
  sortingProps_->AdaptToClass(*global, *classAddr);
}

void TClDataSource::Open() {
  TCustomDataSource::Open();
  AdaptToClass();
}

void TClDataSource::SaveSettings(TObjMaker& maker) {
  TCustomDataSource::SaveSettings(maker);
  // The tree keeps its own cell and the settings get a copy. Without a user filter no entry is
  // written, and LoadSettings then leaves the filter of the loading source alone.
  if (PCell filter = Tree().GetCell(kDSNodeUserFilter))
    TComponentSaver::StoreValue(maker, "UserFilter", CellObjCopy(filter));
  TComponentSaver::StoreValue(maker, "SortingProps", sortingProps_->SaveToBlock().release());
}

void TClDataSource::LoadSettings(TObjMaker& maker) {
  TCustomDataSource::LoadSettings(maker);
  if (PCell filter = TComponentSaver::FindValue(maker, "UserFilter")) {
    TCellPtr copy(CellObjCopy(filter));
    Tree().WriteNode(kDSNodeUserFilter, copy.get());
    copy.release();
  }
  if (PCell sorting = TComponentSaver::FindValue(maker, "SortingProps"))
    sortingProps_->LoadFromBlock(sorting);
  // Read after SortingProps, so when both entries are present this address becomes the default
  // sort attribute.
  if (PCell old = TComponentSaver::FindValue(maker, "DefSortingAttrAddr"))
    sortingProps_->SetDefaultSortAttr(TCustomValue::CreateFromCell<TOMAttrAddr>(old));
}

void TClDataSource::Assign(const TObject& source) {
  // The whole assignment forms one update block, so the tree changes reach the server together and
  // not node by node.
  Tree().BeginUpdate();
  TScopeExit end([this] { Tree().EndUpdate(); });
  TCustomDataSource::Assign(source);
  const auto* other = dynamic_cast<const TClDataSource*>(&source);
  if (other == nullptr) return;
  AutoApplyMode = other->AutoApplyMode;
  DefInvertList = other->DefInvertList;
  PCell filter = other->Tree().GetCell(kDSNodeUserFilter);
  TCellPtr copy(filter != nullptr ? CellObjCopy(filter) : nullptr);
  // Written even when the other source has no filter: the nil cell then clears this source's
  // filter, where skipping the write would leave the old one in force.
  Tree().WriteNode(kDSNodeUserFilter, copy.get());
  copy.release();
  sortingProps_->Assign(*other->sortingProps_);
}

// --- TDSClGroup --------------------------------------------------------------------

TDSClGroup::TDSClGroup(TComponent* owner) : TDSGroup(owner) {}

TDSClGroup::~TDSClGroup() = default;

TClDataSource* TDSClGroup::AddSource() {
  auto* source = static_cast<TClDataSource*>(
      TDSGroup::AddSource(TClDataSource::StaticClass(), Sources().FirstFreeNumber()));
  try {
    if (GroupChannel() == nullptr) RaiseError("Группа источников данных не подключена"_cp);
    // The two halves are paired by number alone, so the server is asked to create its source under
    // the number just taken here.
    GroupChannel()->SendCall(kDSGroupCreateSource, {source->Number()});
  } catch (...) {
    // The server has no twin for it: the new source leaves the group first, so that
    // nothing asks the server to free a twin it never made.
    TDSGroup::RemoveSource(*source);
    delete source;
    throw;
  }
  return source;
}

void TDSClGroup::RemoveSource(TCustomDataSource& source) {
  // Checked before the base class takes the source out. If the number belongs to another source,
  // the server must not be asked to free that one's twin.
  const bool held = GetSource(source.Number()) == &source;
  TDSGroup::RemoveSource(source);
  if (!held || GroupChannel() == nullptr) return;
  try {
    GroupChannel()->SendCall(kDSGroupFreeSource, {source.Number()});
  } catch (const std::exception& e) {
    // The server's twin goes with its session at the latest.
    gLog.Write(Format("Сервер не освободил источник данных %d: %s"_cp,
                      {source.Number(), std::string(e.what())}));
  }
}

void TDSClGroup::RequerySource(TClDataSource& source, bool full, bool pendingOnly) {
  RequeryList({&source}, full, false, pendingOnly);
}

// Slaves are added only for a full re-query that is not limited to pending sources. With B a slave
// of A and the list A, B, the walk from A already takes B, and its own entry is skipped. A locked
// A is left out while the walk still goes on to B.
std::vector<TCustomDataSource*> TDSClGroup::OrderSources(const std::vector<TClDataSource*>& list,
                                                         bool full, bool pendingOnly) const {
  std::vector<TCustomDataSource*> ordered;
  std::set<const TCustomDataSource*> visited;
  // Inserts the source unless it is update-locked; with slaves, walks on below it.
  auto add = [&](auto& self, TClDataSource& source, bool slaves) -> void {
    if (!source.IsUpdateLocked()) TCustomDataSource::InsertOrdered(ordered, source);
    if (!slaves) return;
    for (TClDataSource* slave : SlavesOf(source, true)) {
      if (Visit(visited, *slave)) self(self, *slave, true);
    }
  };
  const bool withSlaves = full && !pendingOnly;
  for (TClDataSource* source : list) {
    if (source == nullptr) continue;
    if (withSlaves && !Visit(visited, *source)) continue;
    add(add, *source, withSlaves);
  }
  return ordered;
}

void TDSClGroup::RequeryList(const std::vector<TClDataSource*>& list, bool full, bool skipApply,
                             bool pendingOnly) {
  TLongJob job(kRequeryJobId, "Формирование выборки"_cp, ljkUnknown, 0, 0);
  std::vector<TCustomDataSource*> ordered = OrderSources(list, full, pendingOnly);
  // Runs for every source before any is prepared: applying a detail re-queries it and fires
  // events, which may change settings that the preparation must send.
  if (!skipApply) {
    for (TCustomDataSource* source : ordered) AsClient(source)->ApplyOpenDetails();
  }
  for (TCustomDataSource* source : ordered) {
    TClDataSource& client = *AsClient(source);
    // A full list normally holds the slaves already, so each source prepares itself alone.
    // Otherwise the slaves are not in the list, and each source also pushes out what is waiting
    // below it.
    if (full) {
      client.PrepareRequery();
    } else {
      std::set<const TCustomDataSource*> visited;
      client.PrepareWithSlaves(visited);
    }
    client.ApplyDefInvert = false;
  }
  if (GroupChannel() == nullptr) RaiseError("Группа источников данных не подключена"_cp);
  // The parameters are built whole and copied in: the numbers are a node of their own.
  auto params = TObjMaker::CreateNew<TObjMaker>();
  // The numbers become children 1, 2 and so on, in the order found above: sources 4 and 7 give
  // child 1 = 4 and child 2 = 7.
  params->Enter(TDSGroupRequeryParam::Sources);
  for (size_t i = 0; i < ordered.size(); ++i)
    params->WriteInt(static_cast<int32_t>(i + 1), ordered[i]->Number());
  params->Leave();
  params->WriteBool(TDSGroupRequeryParam::Rederive, full);
  params->WriteBool(TDSGroupRequeryParam::PendingOnly, pendingOnly);
  TCellPtr reply =
      ReplyCell(GroupChannel()->SendCall(kDSGroupRequery, {static_cast<TObject*>(params.get())}),
                kDSReplyResult);
  TDSGroupReply read = ReadGroupReply(reply.get());
  LastStateNumber = read.StateNumber;
  TDSList arrived;
  for (TDSGroupReplyEntry& entry : read.Entries) {
    TClDataSource* source = GetClSource(entry.SourceNumber);
    if (source == nullptr) {
      gLog.Write(Format("Выборка для неизвестного источника данных %d пропущена"_cp,
                        {entry.SourceNumber}));
      continue;
    }
    // If a handler destroys this source during the hand-out, the group hears of it in Notification
    // and takes it off the list.
    source->FreeNotification(this);
    arrived.Add(source);
    source->selection_ = std::move(entry.Selection);
    source->selection_->FromReport = false;
  }
  // Starts only after all selections are stored, so a handler of one source that looks at another
  // finds that one's new rows too.
  HandOut(arrived);
}

// A handler may re-query and start another hand-out inside this one, so the lists form a stack and
// the guard pops them in reverse order even on an error.
void TDSClGroup::HandOut(TDSList& list) {
  handing_.push_back(&list);
  TScopeExit done([this] { handing_.pop_back(); });
  while (list.Count() > 0) {
    // Each source is taken off before it is told, and the count is read afresh every round,
    // because a handler may destroy sources further down the list.
    TCustomDataSource* source = list.Get(0);
    list.Remove(source);
    AsClient(source)->SelectionChanged();
  }
}

void TDSClGroup::RequeryAll() {
  std::vector<TClDataSource*> all;
  // Numbers start at 1 and may have gaps, which read as nil. The re-query is not full: every
  // source is listed itself, so no walk to slaves is needed.
  for (int32_t i = 1; i <= Count(); ++i) {
    if (TClDataSource* source = GetClSource(i)) all.push_back(source);
  }
  RequeryList(all, false, false, false);
}

void TDSClGroup::RefreshAll() {
  if (GroupChannel() == nullptr) RaiseError("Группа источников данных не подключена"_cp);
  // A call and not a post: the server has finished collecting before the re-query asks for
  // results.
  GroupChannel()->SendCallNoArgs(kDSGroupCollectPending);
  RequeryAll();
}

bool TDSClGroup::IsAnyModifying() const {
  for (int32_t i = 1; i <= Count(); ++i) {
    TClDataSource* source = GetClSource(i);
    if (source != nullptr && source->IsModifying()) return true;
  }
  return false;
}

TClDataSource* TDSClGroup::GetClSource(int32_t number) const {
  return AsClient(GetSource(number));
}

void TDSClGroup::Connect() {
  // The old connection is dropped before a new one is made under the same channel names. Without a
  // transport the group stays unconnected, and later calls raise or skip the server. The handler
  // is empty, so commands arriving on this channel have no effect.
  SetConnection(nullptr);
  if (Transport() == nullptr) return;
  SetConnection(std::make_unique<TTransportConnection>(
      *Transport(), [](int32_t, TObjMaker&, TObjMaker*) {}, this, kServerGroupChannel,
      kClientGroupChannel));
}

void TDSClGroup::Notification(TComponent* component, TComponentOperation operation) {
  TDSGroup::Notification(component, operation);
  if (operation != opRemove) return;
  // Goes through all nested lists, not just the innermost, because an outer hand-out may still
  // have the destroyed source ahead of it.
  for (TDSList* list : handing_) list->Remove(component);
}

// --- Start-up ----------------------------------------------------------------------

void RegisterClientDS() {
  gLog.Open();
  if (TClassList* registry = GlobalClassRegistry()) {
    // A second start-up in the same process finds it registered.
    try {
      registry->ClassByName(TClDataSource::StaticClass().Name);
    } catch (const EZnException&) {
      registry->RegisterClass(TClDataSource::StaticClass());
    }
  }
  using DS = TClDataSource;
  // No stored defaults: all four are always stored.
  RegisterPublishedProps(
      DS::StaticClass(),
      {
          OrdinalProp<DS>(
              "AutoApplyMode", TPropKind::Enumeration, std::nullopt,
              [](const DS& o) { return static_cast<int32_t>(o.AutoApplyMode); },
              [](DS& o, int32_t v) {
                // Checked before the cast, so a damaged stored value raises instead of becoming a
                // mode the code does not know.
                if (v < aamOff || v > aamApplyAndClose)
                  RaiseErrorFmt("Недопустимое значение AutoApplyMode: %d"_cp, {v});
                o.AutoApplyMode = static_cast<TAutoApplyMode>(v);
              },
              {"aamOff", "aamApply", "aamApplyAndClose"}),
          OrdinalProp<DS>(
              "DefInvertList", TPropKind::Boolean, std::nullopt,
              [](const DS& o) { return o.DefInvertList ? 1 : 0; },
              [](DS& o, int32_t v) { o.DefInvertList = v != 0; }),
          TextProp<DS>(
              "ObjCreateString", [](const DS& o) { return o.ObjCreateString; },
              [](DS& o, std::string_view v) { o.ObjCreateString = std::string(v); }),
          OrdinalProp<DS>(
              "CreateAutoApply", TPropKind::Boolean, std::nullopt,
              [](const DS& o) { return o.CreateAutoApply ? 1 : 0; },
              [](DS& o, int32_t v) { o.CreateAutoApply = v != 0; }),
      });
}

// The class itself stays in the registry, which is why the start-up looks it up by name before
// registering it.
void UnregisterClientDS() {
  UnregisterPublishedProps(TClDataSource::StaticClass());
  gLog.Close();
}

}  // namespace zn
