// The list kinds of the data tree: item kinds whose rows are the objects of a list data
// source of the form (the template source).
//
// Groups. For every row list in which a list kind shows objects, the kind makes a group:
// its own copy of the template source, linked to the objects of the rows above it, and
// copies of the kind's item fields bound to that copy. A row list owns its groups (the
// control's grouping object, a `TDSListGroups`), the kind only lists them; freeing
// either side takes the group out of the other's reach. A group that goes clears the
// Group of the records it made, leaves every group list and frees its source and field
// copies.
//
// Merging. When a group's source brings a selection, the kind merges it into the row
// list inside the control's update bracket: rows of objects still listed are kept (with
// their expanded state and children) and moved to their new index, new objects get
// rows, rows of vanished objects are freed. The rows are found through an index of the
// level's rows by object, built once per merge, so a merge costs a pass over the rows
// and not a scan per row; the answer is the same as a scan from the row's new index.
//
// Following the selection. The kinds on the path of the selected row make its objects
// the current objects of their template sources; the kinds below are told the template
// source has none.
//
// Stored entries of a list kind: "DSIndex" INT and "DeleteEnabled" BOOL always,
// "FormLoadOpts" when options exist and are not empty, "RecursiveRef" when set.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tree/TreeCustom.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TClDataSource;
class TCustomDataPart;
class TDPTreeItemDSListCustom;
class TDSListGroups;
class TFormLoadOptions;
class TOMAttrAddr;
class TSCModalFormCaller;
class TSignalConnections;

class TDSListGroup : public TObject {
  ZN_CLASS(TDSListGroup, TObject)

 public:
  TDSListGroup();
  ~TDSListGroup() override;

  TClDataSource* Source() const { return source_; }
  // The previous source is freed (after dropping its free subscription).
  void SetSource(TClDataSource* source);
  void AddTo(TDSListGroups& list);
  void ForgetOwner(TDSListGroups* list);

  TZnTreeItemList* ItemList = nullptr;
  TDPTreeItemDSListCustom* Kind = nullptr;
  std::vector<std::unique_ptr<TDPItemField>> Fields;
  // Copies of data parts that the kind's row elements read, made per group; keyed by
  // the element's number and the part's name. They go before the source.
  std::map<std::string, std::unique_ptr<TCustomDataPart>, std::less<>> Parts;

 private:
  void SourceFreed(TObject* sender, intptr_t param);

  TClDataSource* source_ = nullptr;  // owned; forgotten when freed elsewhere
  std::vector<TDSListGroups*> owners_;
  TSignalConnections* connections_ = nullptr;  // owned
};

class TDSListGroups : public TObject {
  ZN_CLASS(TDSListGroups, TObject)

 public:
  explicit TDSListGroups(bool owning) : owning_(owning) {}
  // An owning list frees its groups; either kind leaves the Owners of those it keeps.
  ~TDSListGroups() override;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TDSListGroup* Get(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  TDSListGroup* FindBySource(const TClDataSource* source) const;
  TDSListGroup* FindByKind(const TDPTreeItemDSListCustom* kind) const;

 private:
  friend class TDSListGroup;
  bool owning_;
  std::vector<TDSListGroup*> items_;
};

class TDPTreeItemDSListCustom : public TDPTreeItemCustom {
  ZN_CLASS(TDPTreeItemDSListCustom, TDPTreeItemCustom)

 public:
  TDPTreeItemDSListCustom();
  ~TDPTreeItemDSListCustom() override;

  int32_t DSIndex = 0;
  bool DeleteEnabled = false;
  bool Ready() const { return ready_; }
  TClDataSource* Source() const { return source_; }
  const TOMAttrAddr* RecursiveRef() const { return recursiveRef_.get(); }
  TFormLoadOptions* FormLoadOpts() const { return formLoadOpts_.get(); }
  TSCModalFormCaller* Caller() const { return caller_; }
  TDSListGroups* Groups() const { return groups_.get(); }

  TZnAction& CreateInsideAction() const { return *createInside_; }
  TZnAction& CreateHereAction() const { return *createHere_; }
  TZnAction& EditAction() const { return *edit_; }
  TZnAction& DeleteAction() const { return *delete_; }
  TZnAction& PropertiesAction() const { return *properties_; }
  TZnAction& ChooseAction() const { return *choose_; }

  void EnsureSource();
  void SetSource(TClDataSource* source);
  TFormLoadOptions* GetFormLoadOptions();
  void SetFormLoadOptions(std::unique_ptr<TFormLoadOptions> options);
  void SetRecursiveRef(std::unique_ptr<TOMAttrAddr> addr);
  // The list's group of this kind; made over a new group source when there is none.
  TDSListGroup* GetGroup(TZnTreeItemList& list);
  // A new group of this kind for the list over the source (taken over; nil: none), with
  // its field copies and its data notice.
  TDSListGroup* AttachGroup(TZnTreeItemList& list, TClDataSource* source);
  // A new source of the entity copying the template source, linked for the parent row.
  TClDataSource* CreateGroupSource(TZnCustomTreeItem* parent);
  void RefreshGroup(TObject* sender, intptr_t param);
  void UpdateActions(TDPTreeItemCustom* selectedKind);
  void BindFieldsToSource();
  TDPTreeItemDSListCustom* FindAncestorKind(const TCustomDataSource* source) const;
  static TZnCustomTreeItem* FindAncestorItem(const TDPTreeItemCustom* kind, TZnCustomTreeItem* row);
  static TZnCustomTreeItem* FindObjectItem(TZnTreeItemList& list, int32_t start, const TOMDObjAddr& addr);

  void CreateObject(TObject* sender);
  void EditObject(TObject* sender);
  void DeleteObject(TObject* sender);
  void ChooseObject(TObject* sender);
  void ShowProperties(TObject* sender);
  // Opens the modal form caller of the kind (one at a time); `prepare` adds to it before it runs.
  void RunCaller(uint8_t kind, TFormLoadOptions* options,
                 const std::function<void(TSCModalFormCaller&)>& prepare);
  void CallerClosed();

  // --- Overrides ---
  void Assign(const TDPTreeItemCustom& source) override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void FieldsChanged() override;
  void FillPopupMenu(TZnPopupMenu& menu) override;
  void FillActionList(TZnActionList& list) override;
  void SelectionChanged(TZnCustomTreeItem* row) override;
  void Deactivate() override;
  TCustomDataSource* GetDataSource() override;
  bool HasItems(TZnTreeItemList& list) override;
  std::string GetDebugText() override;
  void CreateItems(TZnTreeItemList& list) override;
  void FillEditorItem(TZnCustomTreeItem& row) override;
  bool HasChildKinds() override;
  void Activate(TZnCustomTreeItem& row) override;
  bool EditProperties(TObject* action) override;
  std::string GetKindCaption() const override;
  std::string GetImageName() const override { return "scroll"; }
  TZnAction* GetDefaultAction() override;
  void ExpandItem(TZnCustomTreeItem& row) override;
  void UpdateHasChildren(TZnCustomTreeItem& row) override;

  // --- New virtual operations ---
  virtual TZnCustomTreeItem* CreateTreeItem(TObject* owner) {
    (void)owner;
    return nullptr;
  }
  virtual void ItemFilled(TZnCustomTreeItem& row, int32_t index) {
    (void)row;
    (void)index;
  }
  virtual void SourceChanged();
  virtual void GroupCreated(TDSListGroup& group) { (void)group; }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  friend class TDSListGroup;
  void SourceDataChanged(TObject* sender, intptr_t param);
  void MergeGroup(TDSListGroup& group);
  void GroupGone(TDSListGroup* group);
  bool SourceEntityCaption(std::string& caption) const;

  TClDataSource* source_ = nullptr;  // not owned, free notification
  TZnAction* createInside_ = nullptr;  // the six are owned by the kind (components)
  TZnAction* createHere_ = nullptr;
  TZnAction* edit_ = nullptr;
  TZnAction* delete_ = nullptr;
  TZnAction* properties_ = nullptr;
  TZnAction* choose_ = nullptr;
  std::unique_ptr<TFormLoadOptions> formLoadOpts_;
  TSCModalFormCaller* caller_ = nullptr;  // owned by the kind (component)
  std::unique_ptr<TDSListGroups> groups_;  // not owning
  bool ready_ = false;
  TZnTreeItemList* itemList_ = nullptr;    // not owned
  std::unique_ptr<TOMAttrAddr> recursiveRef_;
  bool buildingRecursive_ = false;
};

class TDPTreeItemDSList : public TDPTreeItemDSListCustom {
  ZN_CLASS(TDPTreeItemDSList, TDPTreeItemDSListCustom)

 public:
  TDPTreeItemDSList() = default;
  TZnCustomTreeItem* CreateTreeItem(TObject* owner) override;
};

// The modal form caller's opening, replaceable by tests: runs the caller (its Execute
// in the shell). Empty: Execute.
using TTreeCallerRunner = std::function<void(TSCModalFormCaller& caller)>;
void SetTreeCallerRunner(TTreeCallerRunner runner);

}  // namespace zn
