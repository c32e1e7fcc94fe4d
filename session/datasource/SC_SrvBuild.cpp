/*
 * Builds the rows a data source shows its client and sends the rows of a report. A build goes from
 * CollectRows, which settles the row addresses and the current index, to ReadRows, which reads
 * them into the window selection, and then computes the allowed operations and column marks before
 * the current object changes. A report walks the list itself instead of a window, posting one row
 * at a time and descending into child lists when the source has a recursive reference. Builds
 * leave their rows, state numbers and last three durations in TSrvBuildState, where CheckRequery
 * later finds what it needs to decide whether a new build is due.
 */
#include "session/datasource/SC_SrvBuild.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "script/omDataReader.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvListWindow.h"
#include "session/datasource/SC_SrvScripts.h"

namespace zn {

namespace {

// Written by name: the channel belongs to the server data source's unit.
constinit TUnitLog gLog("SC_ServerDS");

// Reports now running in the whole process, on whatever thread; a report started from within
// another one counts as well.
std::atomic<int32_t> gReportNesting{0};

// Guarded by gClockLock:
std::mutex gClockLock;
// Empty until SetBuildClock supplies a clock; BuildClockNow uses the steady clock meanwhile.
TBuildClock gClock;

// The steady clock does not follow changes of the system time, so a difference of two readings is
// a true duration.
int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<TOMDObjAddr> CopyAddr(const TOMDObjAddr& addr) {
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(addr);
  return copy;
}

// The state number of the stored object: the version of its record.
int32_t StateNumberOf(TStructValImpl& object) {
  return static_cast<int32_t>(TObjRecord(object.GetRecordPtr()).Version());
}

// A part of the thread's session context put aside for the scope and brought back, also
// on failure.
template <void (TSessionContextImpl::*Push)(), void (TSessionContextImpl::*Pop)()>
class TContextAsideScope {
 public:
  TContextAsideScope() {
    // Nil when the thread has no context or one of another class; the scope then does nothing at
    // either end.
    context_ = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext());
    if (context_ != nullptr) (context_->*Push)();
  }
  ~TContextAsideScope() {
    // Pops from the context remembered at the start, so the pair stays matched even if the
    // thread's current context has changed.
    if (context_ != nullptr) (context_->*Pop)();
  }
  // A copy would pop a second time for a single push.
  TContextAsideScope(const TContextAsideScope&) = delete;
  TContextAsideScope& operator=(const TContextAsideScope&) = delete;

 private:
  TSessionContextImpl* context_ = nullptr;
};

// The session's numbering: session numbers read in a build start anew.
using TNumberingScope =
    TContextAsideScope<&TSessionContextImpl::PushNumbering, &TSessionContextImpl::PopNumbering>;
// The loop trap's depth: a report counts the nesting of its own evaluations, whatever
// depth the thread had reached when it began.
using TLoopGuardScope =
    TContextAsideScope<&TSessionContextImpl::PushLoopGuard, &TSessionContextImpl::PopLoopGuard>;

// Gathers the refusals in one place: no access object or an invalid address gives nil, like an
// attribute the model does not find, so callers test once.
std::shared_ptr<TOMAttr> AttrOf(TOMGlobal* global, const TOMAttrAddr* addr) {
  if (global == nullptr || !TOMAddr::IsValid(addr)) return nullptr;
  return global->GetAttr(*addr);
}

}  // namespace

// An empty clock brings the steady clock back.
void SetBuildClock(TBuildClock clock) {
  std::lock_guard<std::mutex> lock(gClockLock);
  gClock = std::move(clock);
}

int64_t BuildClockNow() {
  TBuildClock clock;
  {
    std::lock_guard<std::mutex> lock(gClockLock);
    // The clock is copied under the lock and called outside it, so a slow clock holds nobody up
    // and one that calls SetBuildClock does not deadlock.
    clock = gClock;
  }
  return clock ? clock() : MonotonicMs();
}

int32_t ReportNestingCount() { return gReportNesting.load(); }

// --- The builder ---------------------------------------------------------------------

// The steps of a build and of a report over one source.
class TSrvBuilder {
 public:
  // BuildState creates the state on first use, so the reference is good from the builder's start.
  explicit TSrvBuilder(TSrvDataSource& source) : source_(source), state_(source.BuildState()) {}

  bool Build(bool rederive, bool quiet);
  void Report();

 private:
  using TRows = std::vector<std::unique_ptr<TOMDObjAddr>>;

  // Steps 6 to 9 of the build: the window's rows with the inserted and the new object.
  TRows CollectRows(TDSSelection& selection, bool rederive, int32_t& current,
                    std::unique_ptr<TOMDObjAddr>& shown);
  void PutInserted(TRows& rows, int32_t& current);
  void PutModified(TDSSelection& selection, TRows& rows, int32_t& current,
                   std::unique_ptr<TOMDObjAddr>& shown);
  // Step 11: reads each fresh row and keeps the window's rows.
  void ReadRows(TDSSelection& selection, TRows& rows, int32_t current);
  // Reads the object into the row (key, typed address, script columns); the object's
  // state number.
  int32_t ReadRow(TDSSelectionRow& row, const TOMDObjAddr& addr, TCortegeReader& reader);
  // Whether the list is reached through a transfer link, noted once the readers are
  // prepared; the side of the transfer the reader reads for the object.
  void NoteTransferLink();
  int32_t TransferSide(const TOMDObjAddr& addr) const;
  void MakeCurrent(std::unique_ptr<TOMDObjAddr> shown, bool hadCurrent);

  void WalkReportRows(const TOMAttrAddr* recursive, bool inverted, TListVal* list, int32_t depth,
                      std::set<uint32_t>& descended);
  void DescendReport(const TOMAttrAddr& recursive, bool inverted, TStructValImpl& object,
                     int32_t depth, std::set<uint32_t>& descended);
  void SendReportRow(const TOMDObjAddr& addr);
  void PostReportRow(PCell row);

  TSrvDataSource& source_;
  TSrvBuildState& state_;
  // Set by NoteTransferLink and read by TransferSide for each row, so it must be noted before the
  // first ReadRow of a build or report.
  bool transferLink_ = false;
};

// Answers false, with nothing touched, while the source is locked or has no valid class. A failure
// on the way closes the read, drops the scroll map, clears the quiet flag and goes on to the
// caller.
bool TSrvBuilder::Build(bool rederive, bool quiet) {
  if (source_.LockCount() > 0 || !TOMAddr::IsValid(source_.GetClassAddr())) return false;
  const int64_t start = BuildClockNow();
  const bool isList = source_.GetIsList();
  source_.ListWindow().StartBuild();
  source_.QuietCurrentChange = quiet;
  if (!source_.RefVarsPushed()) source_.PushRefVars();
  if (isList) source_.ListAccess().RunQueuedBuilds();
  // Taken before the build changes anything: MakeCurrent needs to know whether there was a current
  // object at the outset.
  const bool hadCurrent = TOMAddr::IsValid(source_.GetCurrentObject());
  TDSSelection& selection = source_.ListHost().WindowSelection();
  // Tells the handler below whether BeginRead succeeded, so that EndRead is called only for a read
  // that was opened.
  bool readOpen = false;
  try {
    // This scope and the shared memory scope live inside the try block, so both are closed before
    // EndRead, on success as on failure.
    TNumberingScope numbering;
    source_.BeginRead();
    readOpen = true;
    TSrvShMemScope shMem(source_);
    int32_t current = 0;
    std::unique_ptr<TOMDObjAddr> shown;
    TRows rows = CollectRows(selection, rederive, current, shown);
    ReadRows(selection, rows, current);
    TSrvList& list = source_.ListAccess();
    // The position of the list's link among the master links, counted from 1; 0 stands for none.
    // For the third link the iterator distance is 2 and ActiveLink becomes 3.
    selection.ActiveLink = 0;
    if (TDSLink* link = list.ListLink()) {
      const TDSLinkList& links = source_.MasterLinks();
      auto it = std::find(links.begin(), links.end(), link);
      if (it != links.end()) selection.ActiveLink = static_cast<int32_t>(it - links.begin()) + 1;
    }
    selection.CurrentIndex = current;
    selection.ModifyMode = static_cast<uint8_t>(source_.ModifyMode());
    selection.Filtered = isList && list.Filters().FiltersActive();
    if (isList) {
      uint8_t edge = source_.ListWindow().EdgeFlags();
      // The two low bits are kept from the window and the next two derived anew: 0x04 when a row
      // precedes the current one in the block or bit 0x01 is set, 0x08 when a row follows it or
      // bit 0x02 is set. With 10 rows, current 0 and an incoming 0x02 the result is 0x0A.
      edge = static_cast<uint8_t>(edge & 0x03);
      if (current > 0 || (edge & 0x01) != 0) edge |= 0x04;
      if (current < selection.BlockRowCount - 1 || (edge & 0x02) != 0) edge |= 0x08;
      source_.ListWindow().SetEdgeFlags(edge);
      selection.EdgeFlags = edge;
    }
    source_.ComputeAllowedOps(TOMAddr::IsValid(shown.get()));
    TOMDObjAddr* modified = source_.ModifiedObject();
    // During a modification the marks describe the object being modified, which CollectRows may
    // have taken out of shown; otherwise they describe the shown one.
    source_.ComputeColumnMarks(source_.ModifyMode() != TDSModifyType::dmtNone &&
                                       TOMAddr::IsValid(modified)
                                   ? modified
                                   : shown.get());
    selection.Stamp = NextSelectionStamp();
    // Comes last because it moves shown away, and because the selection should be complete, stamp
    // included, when the current object changes.
    MakeCurrent(std::move(shown), hadCurrent);
  } catch (...) {
    selection.SetScrollMap(nullptr);
    if (readOpen) source_.EndRead();
    source_.QuietCurrentChange = false;
    throw;
  }
  selection.SetScrollMap(nullptr);
  source_.EndRead();
  source_.QuietCurrentChange = false;
  // The newest duration goes first and the oldest drops out: 30 ms after {10, 20, 5} gives {30,
  // 10, 20}. A failed build does not get here and so leaves the average of CheckRequery alone.
  state_.Durations = {BuildClockNow() - start, state_.Durations[0], state_.Durations[1]};
  return true;
}

// Works out which objects the window holds and which is current, without reading them.
// BlockRowCount is first the number of rows wanted and then, after PutInserted, the number there
// are, which PutModified compares with the wanted one to see whether there is room.
TSrvBuilder::TRows TSrvBuilder::CollectRows(TDSSelection& selection, bool rederive,
                                            int32_t& current,
                                            std::unique_ptr<TOMDObjAddr>& shown) {
  TRows rows;
  if (source_.GetIsList()) {
    const int32_t rowCount = source_.GetRowCount();
    selection.BlockRowCount = rowCount;
    // The test for an empty window also protects clamp, whose upper bound would otherwise be -1,
    // below the lower one. With 20 rows an index of 25 becomes 19.
    selection.CurrentIndex =
        rowCount < 1 ? 0 : std::clamp(selection.CurrentIndex, 0, rowCount - 1);
    rows = source_.ListWindow().BuildWindow(selection);
  } else {
    rows = source_.ListAccess().DeriveObject(rederive);
    // A source that is no list counts as a list of one row standing at position 0.
    selection.ListLength = 1;
    selection.ListPosition = 0;
  }
  current = selection.CurrentIndex;
  PutInserted(rows, current);
  selection.BlockRowCount = static_cast<int32_t>(rows.size());
  if (!rows.empty()) {
    current = std::clamp(current, 0, static_cast<int32_t>(rows.size()) - 1);
    // Copied before PutModified rearranges the rows, so shown is the object that was current
    // without the modified one.
    shown = CopyAddr(*rows[static_cast<size_t>(current)]);
  }
  if (source_.ModifyMode() == TDSModifyType::dmtNew && TOMAddr::IsValid(source_.ModifiedObject()))
    PutModified(selection, rows, current, shown);
  // The derived object stays current, but its row is shown only when it passes the
  // script filter.
  if (!source_.GetIsList() && !rows.empty() && source_.HasScriptFilter()) {
    std::unique_ptr<TStructValImpl> object =
        TStructValImpl::CreateByAddr(rows.front()->GetDataAddr());
    if (!source_.CheckScriptFilter(*object)) {
      rows.clear();
      selection.BlockRowCount = 0;
      current = 0;
    }
  }
  return rows;
}

// Applies what SetShownObject left: a valid address replaces the row at the current index, an
// invalid one removes that row. In both cases current is moved to fit the rows that remain.
void TSrvBuilder::PutInserted(TRows& rows, int32_t& current) {
  if (!state_.HasInserted) return;
  const auto at = static_cast<size_t>(std::max(current, 0));
  if (TOMAddr::IsValid(state_.Inserted.get())) {
    // Rows added by resize are nil pointers, which the loop below takes out again.
    if (rows.size() < at + 1) rows.resize(at + 1);
    rows[at] = CopyAddr(*state_.Inserted);
    // Rows the window did not fill stand for nothing: they are dropped before the
    // inserted one.
    TRows kept;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == nullptr) {
        // Each dropped row before the inserted one shifts it down by one. With one row A and
        // current 3, the rows become A, nil, nil, X; two are dropped, current goes from 3 to 1 and
        // the result is A, X.
        if (i < at) --current;
        continue;
      }
      kept.push_back(std::move(rows[i]));
    }
    rows = std::move(kept);
    current = std::max(current, 0);
  } else {
    if (at < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
    // Removing the last row leaves current one past the end: for three rows and current 2, two
    // rows remain and current becomes 1.
    if (!rows.empty()) current = std::min(current, static_cast<int32_t>(rows.size()) - 1);
  }
}

// Takes the new object out of the rows if it is among them, then puts it right after the current
// row and makes it current, without letting the rows outgrow BlockRowCount.
void TSrvBuilder::PutModified(TDSSelection& selection, TRows& rows, int32_t& current,
                              std::unique_ptr<TOMDObjAddr>& shown) {
  TOMDObjAddr& modified = *source_.ModifiedObject();
  TAtomDataAddr& data = modified.GetDataAddr();
  bool found = false;
  for (size_t j = 0; j < rows.size(); ++j) {
    TAtomDataAddr& row = rows[j]->GetDataAddr();
    // The modified address borrows the row's layer for the comparison, so that a difference of
    // layer alone does not hide a match; the layer goes back to 0 after the loop.
    data.SetLayer(row.GetLayer());
    if (!modified.IsEqual(*rows[j])) continue;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(j));
    // Removing a row before the current one moves the current one down.
    if (static_cast<int32_t>(j) < current) --current;
    found = true;
    break;
  }
  // An object not yet in the window may enlarge it by one row, up to the source's row count.
  if (!found && selection.BlockRowCount < source_.GetRowCount()) ++selection.BlockRowCount;
  data.SetLayer(0);
  if (rows.empty()) {
    current = 0;
    rows.push_back(CopyAddr(modified));
  } else {
    current = std::clamp(current, 0, static_cast<int32_t>(rows.size()) - 1);
    rows.insert(rows.begin() + current + 1, CopyAddr(modified));
    // In a full window the first row makes way, and the new object, inserted at current + 1,
    // slides to current: with 10 rows and current 4 it goes in at 5 and ends at 4. With room to
    // spare nothing is dropped and current moves on to it.
    if (static_cast<int32_t>(rows.size()) > selection.BlockRowCount)
      rows.erase(rows.begin());
    else
      ++current;
  }
  // The modified object stands for the current object while the modification is open.
  if (shown != nullptr && modified.IsEqual(*shown)) shown.reset();
  // The modified object is in the rows at this point, so the block must hold at least one.
  selection.BlockRowCount = std::max(selection.BlockRowCount, 1);
  if (static_cast<int32_t>(rows.size()) > selection.BlockRowCount)
    rows.resize(static_cast<size_t>(selection.BlockRowCount));
  current = std::clamp(current, 0, static_cast<int32_t>(rows.size()) - 1);
}

void TSrvBuilder::ReadRows(TDSSelection& selection, TRows& rows, int32_t current) {
  TSrvList& list = source_.ListAccess();
  // The readers must be prepared before the loop takes one of them; NoteTransferLink relies on the
  // list link being settled by then.
  list.PrepareReaders();
  NoteTransferLink();
  TSelectionList& window = state_.Rows;
  window.Clear();
  TDSScrollMap* map = selection.ScrollMap();
  // The window already took what it needed of the previous rows.
  selection.SetRowCount(0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    TDSSelectionRow& row = selection.GetRow(index);
    int32_t stateNumber = 0;
    // The current row is read even when the scroll map does not call it fresh; without a map every
    // row is read.
    if (map != nullptr && index != current && !map->IsFresh(index)) {
      // The client keeps its row; the address stays for the next window's lookups.
      row.Main().SetObjAddr(CopyAddr(*rows[i]));
    } else {
      // The current row has a reader of its own, so it can be read differently from its
      // neighbours.
      TCortegeReader& reader = index == current ? list.CurrentRowReader() : list.RowReader();
      stateNumber = ReadRow(row, *rows[i], reader);
    }
    TSelectionRecord record{CopyAddr(*rows[i]).release(), stateNumber};
    window.Add(&record);
  }
}

int32_t TSrvBuilder::ReadRow(TDSSelectionRow& row, const TOMDObjAddr& addr,
                             TCortegeReader& reader) {
  // GetDataAddr is not const, hence the cast; the address is only read here.
  TAtomDataAddr& data = const_cast<TOMDObjAddr&>(addr).GetDataAddr();
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(data);
  const int32_t stateNumber = StateNumberOf(*object);
  std::unique_ptr<TOMDObjAddr> typed = CopyAddr(addr);
  // The row's address carries the class of the stored object, not the one the caller's address
  // came with; with no stored type the latter stays.
  if (TType* type = object->ReadStoredType()) typed->ObjTypeId = type->IDT;
  TCachedReader cached;
  // Runs whether or not the reader has a query, so script columns are filled even in a row without
  // a key.
  source_.ComputeColumnScripts(&typed->GetDataAddr(), &cached, row);
  if (reader.Query() != nullptr) {
    // Must be set before the read, since it tells the reader which side of a transfer to take.
    reader.CurrentElement = TransferSide(addr);
    PCell key = reader.ReadAndTake(*object);
    // A missing key is not packed but is still handed to the row, which then has none.
    if (key != nullptr) CellObjPack(key);
    row.Main().SetKey(TCellPtr(key));
  }
  // Moved last, because the script columns above work on the same address.
  row.Main().SetObjAddr(std::move(typed));
  return stateNumber;
}

void TSrvBuilder::NoteTransferLink() {
  TDSLink* link = source_.GetIsList() ? source_.ListAccess().ListLink() : nullptr;
  transferLink_ = link != nullptr && link->IsTransferLink();
}

int32_t TSrvBuilder::TransferSide(const TOMDObjAddr& addr) const {
  if (!transferLink_) return 0;
  // The list holds the object under the side it stands on (its address's layer); its row
  // shows the other side. An address without a side reads the attribute itself.
  const int32_t layer = const_cast<TOMDObjAddr&>(addr).GetDataAddr().GetLayer();
  // Subtracting from 3 swaps the two sides: layer 1 gives 2 and layer 2 gives 1. Any other layer
  // gives 0.
  return layer == 1 || layer == 2 ? 3 - layer : 0;
}

void TSrvBuilder::MakeCurrent(std::unique_ptr<TOMDObjAddr> shown, bool hadCurrent) {
  // Decided before the move, after which shown is empty.
  const bool none = !TOMAddr::IsValid(shown.get());
  source_.SetCurrentObject(std::move(shown));
  // An empty master tells its slaves all the same.
  if (!hadCurrent && none) source_.CurrentChanged();
}

// --- Report rows -------------------------------------------------------------------

void TSrvBuilder::Report() {
  gLog.WriteOrByName("RepSelectionGenerate_deep: " + std::to_string(gReportNesting.load()));
  // Counted just before the try block; finish takes the count back once, on whichever way the
  // report ends.
  gReportNesting.fetch_add(1);
  bool readOpen = false;
  // The common end of both ways out. The scopes opened in the try block are already closed when it
  // runs.
  auto finish = [&] {
    if (readOpen) source_.EndRead();
    state_.ReportMode = false;
    state_.ReportDepth = 0;
    // fetch_sub returns the value before the subtraction, so 1 is taken off again: a previous
    // value of 1 leaves 0, and the outermost report logs its end.
    const int32_t left = gReportNesting.fetch_sub(1) - 1;
    if (left == 0)
      gLog.WriteOrByName(" !!!!!!!!!!! RepSelectionGenerate_deep: " + std::to_string(left));
  };
  try {
    if (!source_.RefVarsPushed()) source_.PushRefVars();
    // Visible to others through InReportMode: ReportWithMaster of a slave source sends the slave's
    // own report rows while this is set.
    state_.ReportMode = true;
    source_.BeginRead();
    readOpen = true;
    TSrvShMemScope shMem(source_);
    TLoopGuardScope loopGuard;
    TDSSelection& selection = source_.ListHost().WindowSelection();
    selection.SetScrollMap(nullptr);
    selection.SetRowCount(0);
    // A report uses the window selection as a block of one row, which SendReportRow fills afresh
    // for each object.
    selection.BlockRowCount = 1;
    selection.CurrentIndex = 0;
    selection.ListLength = 1;
    selection.ListPosition = 0;
    TSrvList& list = source_.ListAccess();
    if (source_.GetIsList()) {
      list.OpenList(false);
      // A try of its own, so that a list once opened is closed before the failure reaches the
      // outer handler.
      try {
        list.PrepareReaders();
        NoteTransferLink();
        // Shared by all levels of the walk, so an object is descended into once per report and not
        // once per branch.
        std::set<uint32_t> descended;
        WalkReportRows(source_.GetRecursiveRef(), source_.GetInvertList(), list.List(), 0,
                       descended);
      } catch (...) {
        list.CloseList();
        throw;
      }
      list.CloseList();
      // A nil row follows the rows of a list, even when none were sent. The branch for a single
      // object posts nil only in place of a missing row.
      PostReportRow(nullptr);
    } else {
      list.PrepareReaders();
      source_.ClearCurrentObject();
      std::vector<std::unique_ptr<TOMDObjAddr>> derived = list.DeriveObject(false);
      if (derived.empty() || !TOMAddr::IsValid(derived.front().get())) {
        // An empty address is made current and the change announced, so that dependants of an
        // empty source are told as well.
        source_.SetCurrentObject(std::make_unique<TOMDObjAddr>());
        source_.CurrentChanged();
        PostReportRow(nullptr);
      } else {
        // Sent before the next line moves the address away.
        SendReportRow(*derived.front());
        source_.SetCurrentObject(std::move(derived.front()));
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Sends one row for each object of the list that passes the filters, and after each row descends
// into that object's child list when there is a valid recursive reference. The depth is published
// in the state for whoever asks ReportDepth meanwhile.
void TSrvBuilder::WalkReportRows(const TOMAttrAddr* recursive, bool inverted, TListVal* list,
                                 int32_t depth, std::set<uint32_t>& descended) {
  state_.ReportDepth = depth;
  if (list == nullptr || list->Count() == 0) return;
  TSrvList& access = source_.ListAccess();
  const int32_t count = list->Count();
  // The positions walked, [first, end): the source's own list only within the key range
  // its user filter narrowed it to (noted here: a descent forgets the filters), a list
  // below it whole.
  int32_t first = 0;
  int32_t end = count;
  if (list == access.List() && access.Filters().HasKeyRange()) {
    // The high key is exclusive and cannot fall below the low one: keys 5 and 8 walk positions 5,
    // 6 and 7, and with just 6 entries position 5 alone. A reversed range becomes empty.
    first = std::clamp(access.Filters().KeyLow(), 0, count);
    end = std::clamp(access.Filters().KeyHigh(), first, count);
  }
  if (first == end) return;
  // An inverted walk starts at the last position of the range. A forward one starts where the list
  // already stands, if that is inside the range, and otherwise at its first position.
  if (inverted) {
    list->SetPosition(end - 1);
  } else if (!list->HasCurrent() || list->GetPosition() < first || list->GetPosition() >= end) {
    list->SetPosition(first);
  }
  if (!list->HasCurrent()) return;
  while (true) {
    // Kept in a local because the step to the next entry must start from here even if the list has
    // been moved meanwhile.
    const int32_t position = list->GetPosition();
    if (position % 20 == 0)
      gLog.WriteOrByName("deep: " + std::to_string(gReportNesting.load()) + " List: " +
                         std::to_string(position) + "/" + std::to_string(count));
    // An entry that holds no object address is passed over; the walk goes on.
    auto* data = dynamic_cast<TAtomDataAddr*>(list->GetValueAtom());
    if (data != nullptr) {
      std::unique_ptr<TOMDObjAddr> addr = TOMDObjAddr::CreateByAddr(CloneAsDataAddr(data));
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(*data);
      // An object the filters refuse is not descended into either, so its children do not appear.
      if (!access.Filters().FiltersActive() || access.Filters().PassesFilters(object.get())) {
        // The row goes out before the object becomes current, so it precedes whatever that change
        // sends to the client.
        SendReportRow(*addr);
        source_.ClearCurrentObject();
        source_.SetCurrentObject(CopyAddr(*addr));
        if (TOMAddr::IsValid(recursive)) {
          DescendReport(*recursive, inverted, *object, depth, descended);
          // The walk below moved nothing of this list but the report depth.
          list->SetPosition(position);
        }
      }
    }
    const int32_t next = position + (inverted ? -1 : 1);
    // Checked before the list is moved, so it is not set to a position outside the range.
    if (next < first || next >= end) break;
    list->SetPosition(next);
  }
  state_.ReportDepth = 0;
}

// Finds the child list of one object and walks it one level deeper. Where the model has a sorting
// attribute that matches the recursive reference, the sort key and the filter key, the children
// are read through it and come in its order.
void TSrvBuilder::DescendReport(const TOMAttrAddr& recursive, bool inverted,
                                TStructValImpl& object, int32_t depth,
                                std::set<uint32_t>& descended) {
  const uint32_t ido = object.GetIdo();
  // Stops endless descent in circular data. If A contains B and B contains A, the rows sent are A,
  // B, A: the second A still gets its row, but its children are not walked again.
  if (!descended.insert(ido).second) {
    gLog.WriteOrByName(std::string("RepSelectionGenerate: объект уже пройден, не спускаемся: "_cp) +
                       std::to_string(ido));
    return;
  }
  // The recursive attribute itself serves unless a matching sorting is found below.
  int32_t ida = recursive.IDA;
  const TOMAttrAddr* sortAttr = source_.GetDefSortingAttrAddr();
  const TDSSortingProps* sorting = source_.ListHost().ListSortingProps();
  const TOMAttrAddr* filterAttr = sorting != nullptr ? sorting->FilterKeyAttr() : nullptr;
  TOMGlobal* global = source_.AccessObject();
  // Without a sort key or filter key there is nothing to look up, and the plain attribute is used.
  if ((TOMAddr::IsValid(sortAttr) || TOMAddr::IsValid(filterAttr)) && global != nullptr &&
      global->MetaConstructor() != nullptr) {
    std::shared_ptr<TOMAttr> base = AttrOf(global, &recursive);
    std::shared_ptr<TOMAttr> key = AttrOf(global, sortAttr);
    std::shared_ptr<TOMAttr> filter = AttrOf(global, filterAttr);
    std::shared_ptr<TOMType> type = source_.GetClassType();
    if (base != nullptr && type != nullptr) {
      if (TAttr* sorted = global->MetaConstructor()->FindSortingByAttrs(
              type->Decl(), base->Decl(), filter ? filter->Decl() : nullptr,
              key ? key->Decl() : nullptr))
        ida = sorted->IDA;
    }
  }
  // The value must outlive the walk, since child points into it. A value that is no list gives a
  // nil child, which WalkReportRows treats as empty.
  std::unique_ptr<TCustomVal> node = object.GetAttrVal(ida, 0);
  auto* child = dynamic_cast<TListVal*>(node.get());
  source_.ListAccess().Filters().InvalidateFilters();
  // The recursive reference is passed on, not the sorting found here, so every level looks for its
  // own.
  WalkReportRows(&recursive, inverted, child, depth + 1, descended);
  // The child walk leaves 0 behind, or depth + 1 if its list was empty, so this level's depth is
  // put back.
  state_.ReportDepth = depth;
}

void TSrvBuilder::SendReportRow(const TOMDObjAddr& addr) {
  TDSSelection& selection = source_.ListHost().WindowSelection();
  // Drops the previous report row, since row 0 is used for each one.
  selection.SetRowCount(0);
  TDSSelectionRow& row = selection.GetRow(0);
  ReadRow(row, addr, source_.ListAccess().CurrentRowReader());
  TCellPtr block = WriteReportRow(selection);
  // Ownership of the block is given up here and goes along with the message.
  PostReportRow(block.release());
}

void TSrvBuilder::PostReportRow(PCell row) {
  const TMakerArg arg(row);
  source_.PostToClient(kDSMsgReportRow, TTransportArgs(&arg, 1));
}

// --- The source's side ---------------------------------------------------------------

TSrvBuildState& TSrvDataSource::BuildState() {
  if (build_ == nullptr) build_ = std::make_shared<TSrvBuildState>();
  return *build_;
}

bool TSrvDataSource::BuildSelection(bool rederive, bool quiet) {
  return TSrvBuilder(*this).Build(rederive, quiet);
}

void TSrvDataSource::GenerateReportRows() { TSrvBuilder(*this).Report(); }

// Does not create the build state, unlike BuildState: a source that has built nothing is simply
// not reporting.
bool TSrvDataSource::InReportMode() const { return build_ != nullptr && build_->ReportMode; }

int32_t TSrvDataSource::ReportDepth() const { return build_ != nullptr ? build_->ReportDepth : 0; }

// Starts from all three operations and takes away what the links, the open modification or the
// lack of a current object forbid. A list with no master object and no current object ends with
// none; one with a valid master object and no current object can still create.
void TSrvDataSource::ComputeAllowedOps(bool hasCurrent) {
  TDSSelection& selection = ListHost().WindowSelection();
  uint8_t access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
  TDSLink* listLink = nullptr;
  if (GetIsList()) {
    TSrvList& list = ListAccess();
    listLink = list.ListLink();
    // Falls back on a search when the list has no link set yet.
    if (listLink == nullptr) listLink = list.FindListLink();
    // The link must fetch its master's object first, as the test below looks at what it holds.
    if (listLink != nullptr) listLink->TakeMasterObject();
    if (listLink == nullptr || !TOMAddr::IsValid(listLink->GetMasterObject()))
      access = kDSAccessEdit | kDSAccessDelete;
  }
  if (modifyMode_ == TDSModifyType::dmtNew) {
    access = 0;
  } else if (modifyMode_ == TDSModifyType::dmtEdit) {
    // While an edit is open deletion is the one operation left; the checks on master links and on
    // the current object are not made.
    access = static_cast<uint8_t>(access & ~(kDSAccessCreate | kDSAccessEdit));
  } else {
    for (TDSLink* link : MasterLinks()) {
      const TOMAttrAddr* slaveRef = link->GetSlaveRefAddr();
      if (!link->HasStaticMaster() || !TOMAddr::IsValid(slaveRef)) continue;
      std::shared_ptr<TOMAttr> attr = AttrOf(AccessObject(), slaveRef);
      if (attr == nullptr || !attr->IsOuterSingleRef()) continue;
      // The list's own link always counts. Another link is passed over when its attribute has an
      // option that does not require a value; with no option it counts as required.
      if (link != listLink) {
        const TDSAttrOption* option = AttrOptions().Find(*slaveRef);
        if (option != nullptr && !option->Required()) continue;
      }
      auto* master = dynamic_cast<TSrvDataSource*>(link->Master());
      const bool masterNew = master != nullptr && master->ModifyMode() == TDSModifyType::dmtNew;
      // A missing master object forbids creation, except where the master is itself a new object
      // and the source is set to force its modification to be applied.
      if (!TOMAddr::IsValid(link->GetMasterObject()) &&
          !(GetForceMasterModifyApply() && masterNew)) {
        access = static_cast<uint8_t>(access & ~kDSAccessCreate);
        // One such link is enough, as creation is already ruled out.
        break;
      }
    }
    if (!hasCurrent) access = static_cast<uint8_t>(access & ~(kDSAccessEdit | kDSAccessDelete));
  }
  selection.Access = access;
}

namespace {

// Whether the registry's outgoing functional of that number can write a value back; no
// registry or no such number: it cannot.
bool OutFuncReversible(int32_t number) {
  if (!HasFuncManager()) return false;
  const TFuncDelcList& decls = FuncManager().OutDecls();
  // Functionals are numbered from 1 up to and including Count.
  if (number < 1 || number > decls.Count()) return false;
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(decls.GetItem(number));
  return decl != nullptr && decl->Reversible();
}

// The mark of a column whose attribute is no single reference: every step of the path
// exists in the object's value, descending step by step; a column read through an
// outgoing functional needs one that writes back; and the data engine lets a value be
// entered into the last step's attribute of the value reached, at its element.
bool ValueEntryAvailable(TDataEngineImpl& engine, const TAtomDataAddr& object,
                         const TAtomPath& path, int32_t outFunc) {
  const int32_t count = path.GetCount();
  if (count == 0) return false;
  std::unique_ptr<TStructValImpl> owner = TStructValImpl::CreateByAddr(object);
  // All steps but the last are entered, the last is just examined: in a path of three, steps 1 and
  // 2 are entered and step 3 is the attribute to be edited.
  for (int32_t i = 1; i < count; ++i) {
    const TPathStep step = path.GetStep(i);
    // Tested before StepInto, so a broken path answers false.
    if (!owner->CanStepInto(step.Attr, step.Elem, step.Flag)) return false;
    owner->StepInto(step.Attr, step.Elem, step.Flag);
  }
  const TPathStep last = path.GetStep(count);
  const TType* type = owner->GetType();
  // The attribute number is checked against the type and for a hole before GetAttr is asked for
  // it.
  if (type == nullptr || !type->HasIDA(last.Attr) || type->Attrs()->isHole(last.Attr)) return false;
  TAttr* attr = type->Attrs()->GetAttr(last.Attr);
  if (attr == nullptr || attr->isDeleted) return false;
  // Element 0 skips this test. Any other needs an array and must lie in 1 to ElementCount: of 5
  // elements, 5 passes and 6 does not.
  if (last.Elem != 0 && (!attr->isArray() || last.Elem < 0 || last.Elem > attr->ElementCount))
    return false;
  if (outFunc != 0 && !OutFuncReversible(outFunc)) return false;
  return engine.IsEditable(owner.get(), *attr, 2, last.Elem);
}

}  // namespace

void TSrvDataSource::ComputeColumnMarks(const TOMDObjAddr* object) {
  TDSSelection& selection = ListHost().WindowSelection();
  // Cleared before the object is checked, so that without a valid object no marks of an earlier
  // one remain.
  selection.ClearMarks();
  if (!TOMAddr::IsValid(object)) return;
  const TAtomDataAddr& data = const_cast<TOMDObjAddr*>(object)->GetDataAddr();
  TOMGlobal* global = AccessObject();
  TDSLink* listLink = GetIsList() ? ListAccess().ListLink() : nullptr;
  // One selector serves every reference column of the call.
  std::unique_ptr<TRefValSelector> selector;
  for (int32_t slot = 0; slot < Columns().Count(); ++slot) {
    const TAttrSelectionContext* column = Columns().GetItem(slot);
    if (column == nullptr || !TOMAddr::IsValid(column->ChoiceAttr())) continue;
    bool mark = false;
    try {
      std::unique_ptr<TOMAttrAddr> linked = GetLinkedAttrAddr(listLink, *column->ChoiceAttr());
      // A column with no linked attribute gets no mark at all, which differs from a mark of false.
      if (!TOMAddr::IsValid(linked.get())) continue;
      std::shared_ptr<TOMAttr> attr = AttrOf(global, linked.get());
      std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(*linked);
      if (attr != nullptr && attr->IsOuterSingleRef()) {
        // A reference read through an outgoing functional keeps the mark at false.
        if (column->OutFunc() == 0) {
          if (selector == nullptr) selector = std::make_unique<TRefValSelector>();
          // The selector is shared by the columns, so both its object and its path are set anew
          // before it is asked.
          selector->SetPrimeObject(CloneAsDataAddr(&data));
          selector->SetPrimeRefPath(std::move(path));
          mark = selector->IsChoiceAvailable();
        }
      } else {
        mark = ValueEntryAvailable(TransactionEngine().DataEngine(), data, *path, column->OutFunc());
      }
    } catch (const std::exception&) {
      // A mark that cannot be decided offers no choice; the others are unaffected.
      mark = false;
    }
    selection.SetMark(column->ChoiceAttr(), column->OutFunc(), mark);
  }
}

// Decides whether the shown rows may be out of date and, if so, puts the source on its group's
// pending list; it does not build. A source being modified is left alone.
void TSrvDataSource::CheckRequery() {
  if (modifyMode_ != TDSModifyType::dmtNone) return;
  TSrvBuildState& state = BuildState();
  bool requery = false;
  BeginRead();
  try {
    TSrvList& list = ListAccess();
    if (GetIsList() && list.Filters().FiltersActive()) {
      // With active filters nothing is compared: the list is simply built again if the mean of the
      // last three builds is within the limit. Durations of 30, 10 and 20 average 20, which passes
      // a limit of 50.
      const int64_t average = (state.Durations[0] + state.Durations[1] + state.Durations[2]) / 3;
      requery = average <= GlobalInfo().GetDSSyncFilterMaxTime();
    } else {
      if (GetIsList()) {
        // Both states are noted before the list is opened and closed, so that they can be compared
        // with those found afterwards. The list's state decides, or the owner's if the list's was
        // 0.
        const uint32_t ownerBefore = list.OwnerState();
        const uint32_t listBefore = list.ListState();
        list.OpenList(false);
        list.CloseList();
        requery = listBefore != 0 ? list.ListState() != listBefore : list.OwnerState() != ownerBefore;
      }
      // Runs only while nothing has changed so far, and stops at the first row whose stored
      // version differs from the one the build noted.
      for (int32_t i = 0; !requery && i < state.Rows.Count(); ++i) {
        const TSelectionRecord& record = state.Rows.Item(i);
        if (!TOMAddr::IsValid(record.Object)) continue;
        std::unique_ptr<TStructValImpl> object =
            TStructValImpl::CreateByAddr(record.Object->GetDataAddr());
        requery = StateNumberOf(*object) != record.StateNumber;
      }
    }
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  // The read is already closed when the group is told.
  if (!requery) return;
  if (TDSSrvGroup* group = SrvGroup()) group->AddPending(*this);
}

void TSrvDataSource::CheckOthersRequery() {
  TDSSrvGroup* group = SrvGroup();
  if (group == nullptr) return;
  // The group numbers its sources from 1; this one is left out, as the caller asks about the
  // others.
  for (int32_t n = 1; n <= group->Count(); ++n) {
    TSrvDataSource* other = group->GetSource(n);
    if (other != nullptr && other != this) other->CheckRequery();
  }
}

// Just records the wish; PutInserted carries it out at the next build. An invalid address asks for
// the current row to be removed.
void TSrvDataSource::SetShownObject(std::unique_ptr<TOMDObjAddr> object) {
  TSrvBuildState& state = BuildState();
  state.HasInserted = true;
  state.Inserted = std::move(object);
}

void TSrvDataSource::CmdReport(TObjMaker&, TObjMaker*) { GenerateReportRows(); }

void TSrvDataSource::CmdSetShownObject(TObjMaker& params, TObjMaker* result) {
  std::unique_ptr<TOMDObjAddr> addr = ReadAddrParam<TOMDObjAddr>(params, TDSSetShownObjectParam::ObjAddr);
  // A missing parameter becomes an empty address, which PutInserted answers by dropping the
  // current row.
  SetShownObject(addr != nullptr ? std::move(addr) : std::make_unique<TOMDObjAddr>());
  if (result != nullptr) result->WriteBool(kDSReplyResult, true);
}

// True means that the slave has sent its own report rows because its master is in a report; false
// leaves the caller to proceed as usual.
bool TSrvDataSource::ReportWithMaster(TDSLink& link) {
  auto* master = dynamic_cast<TSrvDataSource*>(link.Master());
  if (master == nullptr || !master->InReportMode()) return false;
  GenerateReportRows();
  return true;
}

TDSCommandHandler TSrvDataSource::BuildHandlerOf(int32_t code) {
  using TMember = void (TSrvDataSource::*)(TObjMaker&, TObjMaker*);
  TMember member = nullptr;
  switch (code) {
    case kDSCmdReport: member = &TSrvDataSource::CmdReport; break;
    case kDSCmdSetShownObject: member = &TSrvDataSource::CmdSetShownObject; break;
    case kDSCmdSearch: member = &TSrvDataSource::CmdSearch; break;
    // An empty handler tells the caller that the code is not one of these commands.
    default: return {};
  }
  // The handler holds a plain pointer to this source and must not be called after the source is
  // gone.
  return [this, member](TObjMaker& params, TObjMaker* result) { (this->*member)(params, result); };
}

}  // namespace zn
