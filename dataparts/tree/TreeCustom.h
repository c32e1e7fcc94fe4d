// The data tree: a scenario entity that shows a tree control whose rows come from a
// hierarchy of item kinds instead of fixed items.
//
// Kinds. `TDPTreeItemCustom` describes one level of rows: the invisible root
// (`TDPTreeItemRoot`), a fixed text label (`TDPTreeItemLabel`) or a list of objects of a
// data source (the list kinds, TreeDSList.h). A kind has child kinds (shown under each of
// its rows) and item fields that fill the cells of its rows, column by column.
//
// Rows. A control row refers to the kind that made it through its tag reference; an
// object row owns a `TDSListItemRec` as its data object, a label row owns nothing. Rows
// live only in the control: every rebuild frees them and asks the root's child kinds
// for the top level again; deeper levels are asked for only when their parent row
// expands (run mode), or built all at once, one row per kind, in design mode.
//
// Stored form. The entity's block holds, beside the base keys and the published look
// properties, "Options" (the kind hierarchy as one kind node, only with a root kind) and
// "Columns" (only with columns: children 1..n, each with "Width" INT and "Text", the
// stored block of the column's text container). A kind node is a block of three
// children: 1 the kind's class name (STR), 2 its named entries ("Items": its item fields,
// each a block of the class name and the field's named entries; a label adds "Text"),
// 3 the kind nodes of its child kinds in order.
//
// Invariants:
// - A kind's Parent is the kind whose child list holds it; the root has none.
// - SelectPending is set by a rebuild that had a root kind and cleared by the first
//   SelectFirstOnce after it.
// - The child check runs only in run mode with CheckChilds set; every tick ends the
//   form's busy mark it began, also on failure.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "session/client/ScenarioEntity.h"

namespace zn {

class TClientSession;
class TDPItemField;
class TDPTreeCustom;
class TObjMaker;
class TTimer;
class TZnAction;
class TZnActionList;
class TZnCustomTree;
class TZnCustomTreeItem;
class TZnPopupMenu;
class TZnTextContainer;
class TZnTreeItemList;
class TDSListGroup;
class TOMDObjAddr;

// --- Item kinds ---------------------------------------------------------------------------

class TDPTreeItemCustom : public TCoreComponent {
  ZN_CLASS(TDPTreeItemCustom, TCoreComponent)

 public:
  TDPTreeItemCustom();
  // Child kinds and fields go with the kind.
  ~TDPTreeItemCustom() override;

  // --- Hierarchy ---
  // Appends the kind (taken over) and becomes its parent.
  void AddChild(std::unique_ptr<TDPTreeItemCustom> kind);
  // Takes the kind out without freeing it; the caller owns it then. Nil when it is no
  // child.
  std::unique_ptr<TDPTreeItemCustom> RemoveChild(TDPTreeItemCustom* kind);
  bool HasChild(const TDPTreeItemCustom* kind) const;
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  TDPTreeItemCustom* GetItem(int32_t index) const;
  TDPTreeItemCustom* Parent() const { return parent_; }

  // --- Fields ---
  // Appends the field (taken over), then FieldsChanged.
  void AddField(std::unique_ptr<TDPItemField> field);
  // Removes and frees the field.
  void RemoveField(TDPItemField* field);
  int32_t GetFieldCount() const { return static_cast<int32_t>(fields_.size()); }
  TDPItemField* GetField(int32_t index) const;

  // --- Entity ---
  TDPTreeCustom* Entity() const { return entity_; }
  // When different: stored, then EntityChanged.
  void SetEntity(TDPTreeCustom* entity);
  void BindFieldsToSession();
  TZnCustomTree* GetTreeControl() const;
  TZnCustomTreeItem* GetSelectedItem() const;
  void StartChildCheck();
  // Each child kind's DeactivateChildren, then its Deactivate.
  void DeactivateChildren();
  bool IsRunMode() const;

  // A new kind of the same class, assigned from this one, with clones of the child kinds.
  std::unique_ptr<TDPTreeItemCustom> Clone() const;
  // Entity and copies of the fields; child kinds are not copied.
  virtual void Assign(const TDPTreeItemCustom& source);

  // --- Virtual operations ---
  virtual void SaveToMaker(TObjMaker& tree);
  virtual void LoadFromMaker(TObjMaker& tree);
  virtual void FieldsChanged() { BindFieldsToSession(); }
  virtual void FillPopupMenu(TZnPopupMenu& menu) { (void)menu; }
  virtual void FillActionList(TZnActionList& list) { (void)list; }
  virtual void SelectionChanged(TZnCustomTreeItem* row) { (void)row; }
  virtual void EntityChanged();
  virtual void Deactivate() {}
  virtual TCustomDataSource* GetDataSource() { return nullptr; }
  virtual bool HasItems(TZnTreeItemList& list) {
    (void)list;
    return false;
  }
  virtual std::string GetDebugText();
  virtual void CreateItems(TZnTreeItemList& list) { (void)list; }
  // The designer's row of the kind (its value 0 text).
  virtual void FillEditorItem(TZnCustomTreeItem& row) { (void)row; }
  virtual bool HasChildKinds() { return GetCount() > 0; }
  virtual void Activate(TZnCustomTreeItem& row) { (void)row; }
  virtual bool EditProperties(TObject* action) {
    (void)action;
    return false;
  }
  // Class-level: whether a kind of this class may go under the parent kind.
  virtual bool CanCreateUnder(const TDPTreeItemCustom* parent) const {
    (void)parent;
    return true;
  }
  virtual std::string GetKindCaption() const;
  virtual std::string GetImageName() const { return "object"; }
  virtual TZnAction* GetDefaultAction() { return nullptr; }
  virtual void ExpandItem(TZnCustomTreeItem& row);
  virtual void UpdateHasChildren(TZnCustomTreeItem& row);

 private:
  std::vector<std::unique_ptr<TDPTreeItemCustom>> items_;
  std::vector<std::unique_ptr<TDPItemField>> fields_;
  TDPTreeItemCustom* parent_ = nullptr;  // not owned
  TDPTreeCustom* entity_ = nullptr;      // not owned
};

// The invisible root of a kind hierarchy.
class TDPTreeItemRoot : public TDPTreeItemCustom {
  ZN_CLASS(TDPTreeItemRoot, TDPTreeItemCustom)

 public:
  TDPTreeItemRoot() = default;
};

// A fixed text row.
class TDPTreeItemLabel : public TDPTreeItemCustom {
  ZN_CLASS(TDPTreeItemLabel, TDPTreeItemCustom)

 public:
  TDPTreeItemLabel() = default;

  std::string Text;

  void Assign(const TDPTreeItemCustom& source) override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;
  // One row of the kind in the list unless it holds one already.
  void CreateItems(TZnTreeItemList& list) override;
  void FillEditorItem(TZnCustomTreeItem& row) override;
  bool EditProperties(TObject* action) override;
  std::string GetKindCaption() const override;
  std::string GetImageName() const override { return "caption"; }
};

// The data object of an object row.
class TDSListItemRec : public TObject {
  ZN_CLASS(TDSListItemRec, TObject)

 public:
  TDSListItemRec();
  ~TDSListItemRec() override;

  // The group that produced the row; nil once it is gone.
  TDSListGroup* Group = nullptr;
  std::unique_ptr<TOMDObjAddr> ObjAddr;
  // The data-source group's stamp at the row's last child check.
  uint32_t Stamp = 0;
  bool ChildrenLoaded = false;
};

// The kind that made a row (nil for a row of no kind) and the row's record (nil for a
// label row).
TDPTreeItemCustom* KindOfRow(const TZnCustomTreeItem* row);
TDSListItemRec* RecordOfRow(const TZnCustomTreeItem* row);

// Reads and writes one kind node with its child kinds. Reading raises the class
// registry's error for an unknown class name, freeing what it built.
std::unique_ptr<TDPTreeItemCustom> ReadItemTree(PCell node);
PCell WriteItemTree(TDPTreeItemCustom& kind);

// --- Columns ------------------------------------------------------------------------------

class TDPTreeColumn : public TObject {
  ZN_CLASS(TDPTreeColumn, TObject)

 public:
  // The text vertically centred, left-aligned, with ellipsis; width 100.
  TDPTreeColumn();
  ~TDPTreeColumn() override;

  TZnTextContainer& Text() const { return *text_; }
  int32_t Width = 100;

 private:
  std::unique_ptr<TZnTextContainer> text_;
};

class TDPTreeColumns {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TDPTreeColumn& Get(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }
  TDPTreeColumn& Add(std::unique_ptr<TDPTreeColumn> column);
  void Remove(TDPTreeColumn* column);
  void Clear() { items_.clear(); }
  // Clear, then one column per child of the block.
  void LoadFromCell(PCell block);
  PCell SaveToCell() const;

 private:
  std::vector<std::unique_ptr<TDPTreeColumn>> items_;
};

// --- The tree entity ----------------------------------------------------------------------

class TDPTreeCustom : public TScenarioEntity {
  ZN_CLASS(TDPTreeCustom, TScenarioEntity)

 public:
  explicit TDPTreeCustom(TComponent* owner = nullptr);
  ~TDPTreeCustom() override;

  // --- Published look ---
  int32_t ColumnsHeight() const { return columnsHeight_; }
  void SetColumnsHeight(int32_t value);
  bool ColumnsVisible() const { return columnsVisible_; }
  void SetColumnsVisible(bool value);
  int32_t ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int32_t value);
  bool ShowLines() const { return showLines_; }
  void SetShowLines(bool value);
  bool ShowGrayRows() const { return showGrayRows_; }
  void SetShowGrayRows(bool value);
  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t value);
  bool SelectLine() const { return selectLine_; }
  void SetSelectLine(bool value);
  bool CheckChilds = false;

  // --- Structure ---
  TDPTreeItemCustom* RootItem() const { return rootItem_.get(); }
  // Frees the previous root, takes the new one, then ItemsChanged.
  void SetRootItem(std::unique_ptr<TDPTreeItemCustom> root);
  TDPTreeColumns& Columns() { return columns_; }
  TZnCustomTree* Tree() const { return tree_; }
  void AttachTree(TZnCustomTree* tree);
  TZnPopupMenu& PopupMenu() const { return *popupMenu_; }
  TTimer& ChildTimer() const { return *childTimer_; }
  bool SelectPending() const { return selectPending_; }

  // --- Operations ---
  void Rebuild();
  void ItemSelected(TZnCustomTreeItem& row);
  void ActivatePath(TZnCustomTreeItem& row);
  void NotifySelection();
  void SelectFirstOnce();
  void ExpandTreeItem(TZnCustomTreeItem& row);
  void TreeExpanding(TZnCustomTreeItem& row, bool& expanded);
  void TreeSelectionChanged();
  void TreeDblClick();
  // One tick of the child check.
  void CheckChildsTick();
  // The session's data-source group stamp (0 without a session).
  uint32_t GroupStamp();

  // --- Virtual operations added ---
  virtual void ItemsChanged();
  virtual void ApplyVisualProps();
  virtual void StartChildCheck();

  // --- Overrides ---
  void AfterCreateControl() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  void UpdateRunState() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;

 private:
  // Pre-order over the kinds, the root first.
  void ForEachKind(const std::function<void(TDPTreeItemCustom&)>& step);
  // Scans a row list; true when a row was checked.
  bool CheckList(TZnTreeItemList& list, uint32_t stamp, bool& changed);

  std::unique_ptr<TDPTreeItemCustom> rootItem_;
  TZnCustomTree* tree_ = nullptr;  // not owned
  TZnPopupMenu* popupMenu_ = nullptr;  // owned by the entity (component)
  TDPTreeColumns columns_;
  int32_t columnsHeight_ = 20;
  bool columnsVisible_ = false;
  bool showGrayRows_ = false;
  bool showLines_ = true;
  int32_t itemHeight_ = 24;
  int32_t indent_ = 24;
  bool selectLine_ = false;
  bool selectPending_ = false;
  TTimer* childTimer_ = nullptr;       // owned by the entity (component)
  TZnAction* dblClickAction_ = nullptr;  // owned by the entity (component)
};

// Frees every item of the menu.
void ClearMenu(class TPopupMenu& menu);

// --- Hooks ------------------------------------------------------------------------------

// The question before a deletion: true for Yes. Empty: the control set's confirmation
// box. Tests put scripted answers.
using TTreeConfirm = std::function<bool(std::string_view caption, std::string_view text, TObject* place)>;
void SetTreeConfirm(TTreeConfirm confirm);
bool TreeConfirm(std::string_view caption, std::string_view text, TObject* place);

// Start-up of the unit: the kind and field classes in the global class registry and the
// published properties of the tree entity. Nested calls count.
void RegisterTreeCustom();
void UnregisterTreeCustom();

}  // namespace zn
