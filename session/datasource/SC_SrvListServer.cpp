// The server data source's side of its list: what the list access sees of the source
// (its sorting properties, dynamic filters, last selection, lock, group and scopes), and
// the window and command 29 over it.
#include <memory>
#include <utility>

#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvListWindow.h"
#include "session/datasource/SC_SrvScripts.h"

namespace zn {

// Keeps nothing but the reference to its source and reads the source's members at the moment of a
// call, so a selection or filter slot replaced in between is seen at once.
class TSrvDSListHost final : public TSrvListHost {
 public:
  explicit TSrvDSListHost(TSrvDataSource& source) : source_(source) {}

  TCustomDataSource& ListSource() override { return source_; }
  const TDSSortingProps* ListSortingProps() override { return source_.sorting_.get(); }
  // Without a selection the key attribute is dropped and freed here; none is created to hold it.
  void SetSelectionKeyAttr(std::unique_ptr<TOMAttrAddr> addr) override {
    if (source_.selection_ != nullptr) source_.selection_->SetKeyAttr(std::move(addr));
  }
  TDSSelection* LastSelection() override { return source_.selection_.get(); }
  // Creates the missing selection, where LastSelection answers nil instead; a caller of this one
  // can rely on a reference.
  TDSSelection& WindowSelection() override {
    if (source_.selection_ == nullptr) source_.selection_ = std::make_unique<TDSSelection>();
    return *source_.selection_;
  }
  void BeginListRead() override { source_.BeginRead(); }
  void EndListRead() override { source_.EndRead(); }
  int32_t PreviousRowCount() override {
    return source_.selection_ != nullptr ? source_.selection_->RowCount() : 0;
  }
  // The index must lie in 0 to PreviousRowCount() - 1. With no selection that count is 0, so no
  // index is valid and the pointer is not tested here.
  const TOMDObjAddr* PreviousRow(int32_t index) override {
    return source_.selection_->GetRow(index).Main().ObjAddr();
  }
  int32_t PreviousCurrentIndex() override {
    return source_.selection_ != nullptr ? source_.selection_->CurrentIndex : 0;
  }
  void LockSource() override { source_.Lock(); }
  void UnlockSource() override { source_.Unlock(); }
  // A source outside a group has nobody to queue the requery with, and the request is dropped.
  void RequestRequery() override {
    if (TDSSrvGroup* group = source_.SrvGroup()) group->AddPending(source_);
  }
  void BeginListModify() override { source_.BeginModifyTx(); }
  void EndListModify(bool commit) override { source_.EndModifyTx(commit); }
  int32_t DynamicFilterCount() override {
    return static_cast<int32_t>(source_.dynamicFilters_.size());
  }
  TDSFilter* DynamicFilter(int32_t k) override {
    // Slots count from 1, so k = 1 reads element 0; at() throws for 0 or a slot beyond the size.
    return source_.dynamicFilters_.at(static_cast<size_t>(k - 1)).get();
  }
  bool ModificationOpen() override { return source_.ModifyMode() != TDSModifyType::dmtNone; }
  bool NewModificationOpen() override { return source_.ModifyMode() == TDSModifyType::dmtNew; }
  bool SingleNewApplied() override { return source_.SingleNewApplied(); }
  // The source's script filter (SC_SrvScripts.h); a check on keys alone has no object
  // to run it on and lets it pass.
  bool HasScriptFilter() override { return source_.HasScriptFilter(); }
  bool ScriptFilterPasses(TStructValImpl* object) override {
    return object == nullptr || source_.CheckScriptFilter(*object);
  }

 private:
  TSrvDataSource& source_;
};

TSrvListHost& TSrvDataSource::ListHost() {
  if (listHost_ == nullptr) listHost_ = std::make_unique<TSrvDSListHost>(*this);
  return *listHost_;
}

TSrvList& TSrvDataSource::ListAccess() {
  if (list_ == nullptr) list_ = std::make_unique<TSrvList>(ListHost());
  // Set on every call, not just at creation, because the list access is kept while direction_ may
  // change.
  list_->SetDirection(direction_);
  return *list_;
}

TSrvListWindow& TSrvDataSource::ListWindow() {
  // Goes through ListAccess even when the window exists, so the kept list takes over the current
  // direction first.
  TSrvList& list = ListAccess();
  if (window_ == nullptr) window_ = std::make_unique<TSrvListWindow>(list, ListHost());
  return *window_;
}

std::unique_ptr<TAtomValue> TSrvDataSource::FilterValue(TDataFormulaItem& item) {
  return ListAccess().Filters().FilterValue(item);
}

// The window is built even when result is nil, and HasItems sets the selection to one row at index
// 0.
void TSrvDataSource::CmdHasObjects(TObjMaker&, TObjMaker* result) {
  // The script filter of the objects looked at sees the session's shared memory.
  TSrvShMemScope shMem(*this);
  const bool any = ListWindow().HasItems();
  if (result != nullptr) result->WriteBool(kDSReplyResult, any);
}

// A server source answers with its own host, made on demand; another source must implement the
// host itself. Nil comes back for a nil source or one that does neither.
TSrvListHost* TSrvList::HostOf(TCustomDataSource* source) {
  if (auto* server = dynamic_cast<TSrvDataSource*>(source)) return &server->ListHost();
  return dynamic_cast<TSrvListHost*>(source);
}

}  // namespace zn
