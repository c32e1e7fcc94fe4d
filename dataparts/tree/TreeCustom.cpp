/*
 * Runs a tree view whose rows come from a designed hierarchy of kinds, the TDPTreeItemCustom
 * objects, and loads and saves that hierarchy with its fields and columns. Rebuild clears the
 * control and lets the root's children create the top rows; opening a row lets the child kinds add
 * rows below it. A row points back to its kind through TagReference, so selecting, expanding and
 * double-clicking reach the kind. In run mode a timer rechecks collapsed rows whose record holds
 * an outdated stamp. Kinds need SetEntity before they can reach the session or control, which
 * ItemsChanged does before rebuilding.
 */
#include "dataparts/tree/TreeCustom.h"

#include <algorithm>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/tree/TreeDSList.h"
#include "dataparts/tree/TreeItemFields.h"
#include "dataparts/tree/TreePages.h"
#include "dataparts/tree/TreeUpdateBracket.h"
#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn {

namespace {

// These names are part of the saved form: loading looks entries up by them, so a renamed one is
// not found in data saved earlier. "Options" holds the hierarchy of kinds, "Items" the fields of
// one kind.
constexpr std::string_view kItemsEntry = "Items";
constexpr std::string_view kTextEntry = "Text";
constexpr std::string_view kWidthEntry = "Width";
constexpr std::string_view kOptionsEntry = "Options";
constexpr std::string_view kColumnsEntry = "Columns";
constexpr uint32_t kChildCheckInterval = 50;

int gStarts = 0;
TTreeConfirm gConfirm;

// A packed block of what the step writes into a new maker.
template <typename Step>
PCell BlockOf(Step step) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  step(*maker);
  return maker->ExtractObj(true);
}

}  // namespace

// Empties the root level from the end. An item is taken out of the menu before it is deleted, and
// that removal is what lowers Count and ends the loop.
void ClearMenu(TPopupMenu& menu) {
  TMenuItem& root = menu.Items();
  while (root.Count() > 0) {
    TMenuItem* item = root.Items(root.Count() - 1);
    root.Remove(item);
    delete item;
  }
}

namespace {

// The form that holds the control; nil when there is none.
TZnCustomForm* FormOf(TZnCustomTree* tree) {
  if (tree == nullptr) return nullptr;
  return dynamic_cast<TZnCustomForm*>(FindParentForm(tree));
}

}  // namespace

// --- Hooks ------------------------------------------------------------------------------

void SetTreeConfirm(TTreeConfirm confirm) { gConfirm = std::move(confirm); }

bool TreeConfirm(std::string_view caption, std::string_view text, TObject* place) {
  // A confirm function set through SetTreeConfirm replaces the dialog completely; with an empty
  // one the question goes to AskConfirmation.
  if (gConfirm) return gConfirm(caption, text, place);
  return AskConfirmation(caption, text, place);
}

// --- TDPTreeItemCustom ------------------------------------------------------------------

TDPTreeItemCustom::TDPTreeItemCustom() : TCoreComponent(nullptr) {}

TDPTreeItemCustom::~TDPTreeItemCustom() {
  items_.clear();
  fields_.clear();
}

// Takes ownership and sets the parent link, but leaves the entity of the new child alone. A child
// added to a live tree gets its entity when ItemsChanged walks the kinds.
void TDPTreeItemCustom::AddChild(std::unique_ptr<TDPTreeItemCustom> kind) {
  if (!kind) return;
  kind->parent_ = this;
  items_.push_back(std::move(kind));
}

// Hands ownership back to the caller with the parent link cleared. Only direct children are
// searched; for another kind the result is nil and nothing changes.
std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::RemoveChild(TDPTreeItemCustom* kind) {
  auto it = std::find_if(items_.begin(), items_.end(), [kind](const auto& item) { return item.get() == kind; });
  if (it == items_.end()) return nullptr;
  std::unique_ptr<TDPTreeItemCustom> taken = std::move(*it);
  items_.erase(it);
  taken->parent_ = nullptr;
  return taken;
}

bool TDPTreeItemCustom::HasChild(const TDPTreeItemCustom* kind) const {
  return std::any_of(items_.begin(), items_.end(), [kind](const auto& item) { return item.get() == kind; });
}

TDPTreeItemCustom* TDPTreeItemCustom::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) throw EListError("Индекс выходит за пределы"_cp);
  return items_[static_cast<size_t>(index)].get();
}

void TDPTreeItemCustom::AddField(std::unique_ptr<TDPItemField> field) {
  if (!field) return;
  fields_.push_back(std::move(field));
  FieldsChanged();
}

void TDPTreeItemCustom::RemoveField(TDPItemField* field) {
  auto it = std::find_if(fields_.begin(), fields_.end(), [field](const auto& item) { return item.get() == field; });
  if (it != fields_.end()) fields_.erase(it);
}

TDPItemField* TDPTreeItemCustom::GetField(int32_t index) const {
  if (index < 0 || index >= GetFieldCount()) throw EListError("Индекс выходит за пределы"_cp);
  return fields_[static_cast<size_t>(index)].get();
}

void TDPTreeItemCustom::SetEntity(TDPTreeCustom* entity) {
  // Setting the same entity again does nothing, so it does not bind the fields anew;
  // BindFieldsToSession has to be called for that.
  if (entity == entity_) return;
  entity_ = entity;
  EntityChanged();
}

void TDPTreeItemCustom::EntityChanged() {
  if (entity_ != nullptr) BindFieldsToSession();
}

void TDPTreeItemCustom::BindFieldsToSession() {
  if (entity_ == nullptr) return;
  TClientSession* session = entity_->GetSession();
  for (auto& field : fields_) field->SetSession(session);
}

TZnCustomTree* TDPTreeItemCustom::GetTreeControl() const {
  if (entity_ == nullptr) return nullptr;
  // The attached tree comes first; without one the entity's general control serves, provided it is
  // a tree.
  if (entity_->Tree() != nullptr) return entity_->Tree();
  return dynamic_cast<TZnCustomTree*>(entity_->GetControl());
}

TZnCustomTreeItem* TDPTreeItemCustom::GetSelectedItem() const {
  TZnCustomTree* tree = GetTreeControl();
  return tree != nullptr ? tree->GetSelected() : nullptr;
}

void TDPTreeItemCustom::StartChildCheck() {
  if (entity_ != nullptr) entity_->StartChildCheck();
}

// Works from the bottom up: the descendants of a child are deactivated before the child itself.
// The kind it is called on stays as it is.
void TDPTreeItemCustom::DeactivateChildren() {
  for (auto& child : items_) {
    child->DeactivateChildren();
    child->Deactivate();
  }
}

bool TDPTreeItemCustom::IsRunMode() const {
  return entity_ != nullptr && entity_->IsRunMode();
}

std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::Clone() const {
  // The instance is made from the run-time class, so a copy of a label is again a label. Assign
  // then copies the kind's own data and the loop copies the children, whose parent links lead into
  // the new hierarchy.
  std::unique_ptr<TObject> made = ClassType().CreateInstance();
  auto* kind = dynamic_cast<TDPTreeItemCustom*>(made.get());
  if (kind == nullptr) throw EInvalidCast(std::string(ClassName()));
  // The cast is checked before ownership moves: on a wrong class the exception leaves made as
  // owner, and the object is freed.
  made.release();
  std::unique_ptr<TDPTreeItemCustom> copy(kind);
  copy->Assign(*this);
  for (const auto& child : items_) copy->AddChild(child->Clone());
  return copy;
}

// Copies the entity and clones the fields, but not the children, which Clone adds. The entity is
// stored directly, without EntityChanged, so the new fields are bound to the session here.
void TDPTreeItemCustom::Assign(const TDPTreeItemCustom& source) {
  entity_ = source.entity_;
  fields_.clear();
  for (const auto& field : source.fields_) fields_.push_back(field->Clone());
  BindFieldsToSession();
}

// Writes the fields as cells numbered from 1, each with the class name in slot 1 and the field's
// own data in slot 2. Child kinds are not written here but by WriteItemTree, in slot 3 of the
// kind's node.
void TDPTreeItemCustom::SaveToMaker(TObjMaker& tree) {
  PCell items = BlockOf([this](TObjMaker& list) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      TDPItemField& field = *fields_[i];
      PCell node = BlockOf([&field](TObjMaker& entry) {
        entry.WriteStr(1, field.ClassName());
        entry.WriteObj(2, BlockOf([&field](TObjMaker& named) { field.SaveToMaker(named); }));
      });
      list.WriteObj(static_cast<int32_t>(i + 1), node);
    }
  });
  TComponentSaver::StoreValue(tree, kItemsEntry, items);
}

void TDPTreeItemCustom::LoadFromMaker(TObjMaker& tree) {
  // The old fields go even when the entry is missing, so loading replaces them and does not merge.
  fields_.clear();
  PCell items = TComponentSaver::FindValue(tree, kItemsEntry);
  if (items == nullptr) return;
  std::unique_ptr<TObjMaker> list = TObjMaker::CreateOn(items, false);
  const int32_t count = list->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    PCell node = list->GetCell(i);
    if (node == nullptr) continue;
    std::unique_ptr<TObjMaker> entry = TObjMaker::CreateOn(node, false);
    // The stored class name picks the concrete field class, so that class has to be in the global
    // registry before a tree is loaded; RegisterTreeCustom sees to this for the text and image
    // fields.
    const TClassInfo& cls = GlobalClassRegistry()->ClassByName(entry->ReadStr(1));
    std::unique_ptr<TObject> made = cls.CreateInstance();
    auto* field = dynamic_cast<TDPItemField*>(made.get());
    if (field == nullptr) throw EInvalidCast(std::string(cls.Name));
    made.release();
    std::unique_ptr<TDPItemField> owned(field);
    if (PCell named = entry->GetCell(2)) {
      std::unique_ptr<TObjMaker> fieldTree = TObjMaker::CreateOn(named, false);
      owned->LoadFromMaker(*fieldTree);
    }
    fields_.push_back(std::move(owned));
  }
  // The loop fills fields_ directly and not through AddField, so the change is reported once for
  // the whole list.
  FieldsChanged();
}

std::string TDPTreeItemCustom::GetDebugText() {
  return Format("%s: %s", {std::string(ClassName()), GetKindCaption()});
}

std::string TDPTreeItemCustom::GetKindCaption() const { return std::string(ClassName()); }

void TDPTreeItemCustom::ExpandItem(TZnCustomTreeItem& row) {
  for (auto& child : items_) child->CreateItems(row.Children());
}

void TDPTreeItemCustom::UpdateHasChildren(TZnCustomTreeItem& row) {
  bool has = false;
  // Stops at the first child kind that reports items, as one is enough to mark the row as having
  // children.
  for (size_t i = 0; i < items_.size() && !has; ++i) has = items_[i]->HasItems(row.Children());
  row.SetHasChildren(has);
}

// --- Labels ------------------------------------------------------------------------------

void TDPTreeItemLabel::Assign(const TDPTreeItemCustom& source) {
  TDPTreeItemCustom::Assign(source);
  // A source of another kind passes on just the common part, and Text keeps its value.
  if (const auto* label = dynamic_cast<const TDPTreeItemLabel*>(&source)) Text = label->Text;
}

void TDPTreeItemLabel::SaveToMaker(TObjMaker& tree) {
  TDPTreeItemCustom::SaveToMaker(tree);
  TComponentSaver::StoreValue(tree, kTextEntry, StrToCell(Text));
}

void TDPTreeItemLabel::LoadFromMaker(TObjMaker& tree) {
  TDPTreeItemCustom::LoadFromMaker(tree);
  PCell text = TComponentSaver::FindValue(tree, kTextEntry);
  Text = text != nullptr ? CellToStr(text) : std::string();
}

// Adds at most one row for this label to a list. The scan for a row already tagged with this kind
// lets the method run again on the same list, for example when a row is opened a second time,
// without doubling the label.
void TDPTreeItemLabel::CreateItems(TZnTreeItemList& list) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (KindOfRow(list.GetItem(i)) == this) return;
  TZnTreeItem* row = TZnTreeItem::Create(list.Owner(), Text, "");
  // This is the link KindOfRow follows; without it selecting or opening the row would not reach
  // the label.
  row->TagReference = this;
  row->SetHasChildren(HasChildKinds());
}

void TDPTreeItemLabel::FillEditorItem(TZnCustomTreeItem& row) {
  if (auto* item = dynamic_cast<TZnTreeItem*>(&row)) item->GetFirstValue().GetText().SetText(Text);
}

bool TDPTreeItemLabel::EditProperties(TObject* action) {
  return RunLabelPropDialog(*this, action);
}

std::string TDPTreeItemLabel::GetKindCaption() const { return "Текстовая метка"_cp; }

// --- Records --------------------------------------------------------------------------------

TDSListItemRec::TDSListItemRec() = default;
TDSListItemRec::~TDSListItemRec() = default;

TDPTreeItemCustom* KindOfRow(const TZnCustomTreeItem* row) {
  return row != nullptr ? dynamic_cast<TDPTreeItemCustom*>(row->TagReference) : nullptr;
}

TDSListItemRec* RecordOfRow(const TZnCustomTreeItem* row) {
  // Gives nil for a row whose data is not such a record, as with the rows labels create, so
  // callers have to test the result.
  return row != nullptr ? dynamic_cast<TDSListItemRec*>(row->GetData()) : nullptr;
}

// --- Kind nodes ------------------------------------------------------------------------------

std::unique_ptr<TDPTreeItemCustom> ReadItemTree(PCell node) {
  // Reads a node in the layout WriteItemTree produces: slot 1 is the class name, slot 2 the kind's
  // named entries, slot 3 the list of child nodes, read by recursion. A nil node gives no kind,
  // and AddChild ignores that.
  if (node == nullptr) return nullptr;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(node, false);
  const TClassInfo& cls = GlobalClassRegistry()->ClassByName(maker->ReadStr(1));
  std::unique_ptr<TObject> made = cls.CreateInstance();
  auto* raw = dynamic_cast<TDPTreeItemCustom*>(made.get());
  if (raw == nullptr) throw EInvalidCast(std::string(cls.Name));
  made.release();
  std::unique_ptr<TDPTreeItemCustom> kind(raw);
  if (PCell named = maker->GetCell(2)) {
    std::unique_ptr<TObjMaker> entries = TObjMaker::CreateOn(named, false);
    kind->LoadFromMaker(*entries);
  }
  if (PCell children = maker->GetCell(3)) {
    std::unique_ptr<TObjMaker> list = TObjMaker::CreateOn(children, false);
    const int32_t count = list->ChildCount(0);
    for (int32_t i = 1; i <= count; ++i)
      if (PCell child = list->GetCell(i)) kind->AddChild(ReadItemTree(child));
  }
  return kind;
}

// Writes a kind with its whole subtree. For a root with two children, slot 3 becomes a list whose
// cells 1 and 2 are nodes of this same layout; a kind without children gets an empty list.
PCell WriteItemTree(TDPTreeItemCustom& kind) {
  return BlockOf([&kind](TObjMaker& node) {
    node.WriteStr(1, kind.ClassName());
    node.WriteObj(2, BlockOf([&kind](TObjMaker& named) { kind.SaveToMaker(named); }));
    node.WriteObj(3, BlockOf([&kind](TObjMaker& list) {
      for (int32_t i = 0; i < kind.GetCount(); ++i) list.WriteObj(i + 1, WriteItemTree(*kind.GetItem(i)));
    }));
  });
}

// --- Columns ------------------------------------------------------------------------------

TDPTreeColumn::TDPTreeColumn() : text_(std::make_unique<TZnTextContainer>()) {
  text_->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
}

TDPTreeColumn::~TDPTreeColumn() = default;

TDPTreeColumn& TDPTreeColumns::Add(std::unique_ptr<TDPTreeColumn> column) {
  items_.push_back(std::move(column));
  return *items_.back();
}

void TDPTreeColumns::Remove(TDPTreeColumn* column) {
  auto it = std::find_if(items_.begin(), items_.end(), [column](const auto& item) { return item.get() == column; });
  if (it != items_.end()) items_.erase(it);
}

// Replaces the present columns; a nil block leaves none. An empty cell still adds a column with
// default width and text, so the columns after it keep their positions.
void TDPTreeColumns::LoadFromCell(PCell block) {
  Clear();
  if (block == nullptr) return;
  std::unique_ptr<TObjMaker> list = TObjMaker::CreateOn(block, false);
  const int32_t count = list->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    auto column = std::make_unique<TDPTreeColumn>();
    if (PCell node = list->GetCell(i)) {
      std::unique_ptr<TObjMaker> entries = TObjMaker::CreateOn(node, false);
      if (PCell width = TComponentSaver::FindValue(*entries, kWidthEntry)) column->Width = CellToInt(width);
      if (PCell text = TComponentSaver::FindValue(*entries, kTextEntry)) column->Text().LoadFromCell(text);
    }
    Add(std::move(column));
  }
}

PCell TDPTreeColumns::SaveToCell() const {
  return BlockOf([this](TObjMaker& list) {
    for (size_t i = 0; i < items_.size(); ++i) {
      TDPTreeColumn& column = *items_[i];
      list.WriteObj(static_cast<int32_t>(i + 1), BlockOf([&column](TObjMaker& entries) {
                      TComponentSaver::StoreValue(entries, kWidthEntry, IntToCell(column.Width));
                      PCell text = column.Text().SaveToCell();
                      // A container with nothing to save gives nil; an empty block takes its place
                      // so that the entry is stored with a block.
                      if (text == nullptr) text = BlockOf([](TObjMaker&) {});
                      TComponentSaver::StoreValue(entries, kTextEntry, text);
                    }));
    }
  });
}

// --- TDPTreeCustom ------------------------------------------------------------------------

TDPTreeCustom::TDPTreeCustom(TComponent* owner) : TScenarioEntity(owner) {
  // The menu, the timer and the action are created with this entity as their owner, which frees
  // them. The timer starts switched off, so no check runs before the run state or an opened row
  // asks for it.
  popupMenu_ = new TZnPopupMenu(this);
  childTimer_ = new TTimer(this);
  childTimer_->SetEnabled(false);
  childTimer_->SetInterval(kChildCheckInterval);
  childTimer_->SetOnTimer([this](TTimer&) { CheckChildsTick(); });
  dblClickAction_ = new TZnAction(this);
  dblClickAction_->OnExecute = [this](TObject*) { TreeDblClick(); };
  SetIndent(24);
}

TDPTreeCustom::~TDPTreeCustom() {
  // The handlers and the timer call back into this object and its kinds, so they are silenced
  // before the kinds are destroyed.
  AttachTree(nullptr);
  if (childTimer_ != nullptr) childTimer_->SetEnabled(false);
  rootItem_.reset();
  columns_.Clear();
}

// Defines a setter that ignores an unchanged value and otherwise stores the new one and sends the
// full set of visual properties to the control.
#define ZN_TREE_SETTER(Name, Type, field)   \
  void TDPTreeCustom::Set##Name(Type value) { \
    if (value == field) return;               \
    field = value;                            \
    ApplyVisualProps();                       \
  }
ZN_TREE_SETTER(ColumnsHeight, int32_t, columnsHeight_)
ZN_TREE_SETTER(ColumnsVisible, bool, columnsVisible_)
ZN_TREE_SETTER(ItemHeight, int32_t, itemHeight_)
ZN_TREE_SETTER(ShowLines, bool, showLines_)
ZN_TREE_SETTER(ShowGrayRows, bool, showGrayRows_)
ZN_TREE_SETTER(Indent, int32_t, indent_)
ZN_TREE_SETTER(SelectLine, bool, selectLine_)
#undef ZN_TREE_SETTER

void TDPTreeCustom::SetRootItem(std::unique_ptr<TDPTreeItemCustom> root) {
  rootItem_ = std::move(root);
  ItemsChanged();
}

// Moves the event handlers from the old tree to the new one; nil just detaches. The tree is not
// owned here, so whoever deletes it has to detach it first, while it can still be written to.
void TDPTreeCustom::AttachTree(TZnCustomTree* tree) {
  if (tree == tree_) return;
  if (tree_ != nullptr) {
    tree_->OnExpanding = nullptr;
    tree_->OnSelectionChange = nullptr;
    // The action is cleared only while it is still ours, so one that other code has put there
    // stays.
    if (tree_->DblClickAction == dblClickAction_) tree_->DblClickAction = nullptr;
  }
  tree_ = tree;
  if (tree_ == nullptr) return;
  tree_->OnExpanding = [this](TZnCustomTreeItem& row, bool& expanded) { TreeExpanding(row, expanded); };
  tree_->OnSelectionChange = [this](TZnCustomTree&) { TreeSelectionChanged(); };
  tree_->DblClickAction = dblClickAction_;
}

void TDPTreeCustom::ApplyVisualProps() {
  // Values set while loading or before a control exists are just stored; AfterLoad and
  // AfterCreateControl call this again to bring them to the control.
  if (IsLoading() || tree_ == nullptr) return;
  tree_->SetHeaderHeight(columnsHeight_);
  tree_->SetShowHeader(columnsVisible_);
  tree_->SetStripedRows(showGrayRows_);
  tree_->SetShowLines(showLines_);
  tree_->SetImageSize(itemHeight_);
  tree_->SetRowSelect(selectLine_);
  tree_->SetIndent(indent_);
}

// Visits the root first and a parent before its children. The step must not add or remove kinds,
// as the walk indexes the live lists.
void TDPTreeCustom::ForEachKind(const std::function<void(TDPTreeItemCustom&)>& step) {
  if (!rootItem_) return;
  std::function<void(TDPTreeItemCustom&)> walk = [&](TDPTreeItemCustom& kind) {
    step(kind);
    for (int32_t i = 0; i < kind.GetCount(); ++i) walk(*kind.GetItem(i));
  };
  walk(*rootItem_);
}

void TDPTreeCustom::Rebuild() {
  if (tree_ == nullptr) return;
  // The bracket spans the whole method, so clearing and refilling count as one update of the
  // control, and an early return or exception closes it too.
  TUpdateBracket bracket(tree_);
  tree_->ClearColumns();
  for (int32_t i = 0; i < columns_.Count(); ++i) {
    TDPTreeColumn& column = columns_.Get(i);
    TZnTreeColumn& control = tree_->AddColumn("", "", column.Width);
    control.Text().Assign(&column.Text());
  }
  tree_->Items().Clear();
  ClearMenu(*popupMenu_);
  if (!rootItem_) return;
  // The root itself gets no row: its children make the top level. Deeper rows are added later,
  // when ExpandItem is called for a row.
  for (int32_t i = 0; i < rootItem_->GetCount(); ++i) rootItem_->GetItem(i)->CreateItems(tree_->Items());
  TZnActionList& actions = tree_->GetActionList();
  actions.Clear();
  ForEachKind([this, &actions](TDPTreeItemCustom& kind) {
    kind.FillPopupMenu(*popupMenu_);
    kind.FillActionList(actions);
  });
  if (!IsRunMode()) tree_->FullExpand();
  // Just a request: the selection is made by the next SelectFirstOnce, which clears the flag, so
  // several rebuilds in a row lead to one selection.
  selectPending_ = true;
}

void TDPTreeCustom::SelectFirstOnce() {
  if (!selectPending_) return;
  selectPending_ = false;
  if (tree_ != nullptr) tree_->EnsureSelection();
}

void TDPTreeCustom::ItemsChanged() {
  // The entity is set before rebuilding because the kinds reach the session and the control
  // through it. While loading, the rows are left to a later Rebuild, such as the one in
  // UpdateRunState.
  ForEachKind([this](TDPTreeItemCustom& kind) { kind.SetEntity(this); });
  if (!IsLoading()) Rebuild();
}

void TDPTreeCustom::UpdateRunState() {
  TScenarioEntity::UpdateRunState();
  // Rebuilding comes first because it refills the popup menu and recreates the rows; after that
  // the menu is attached and the kinds are told about the selection.
  Rebuild();
  if (IsRunMode()) {
    if (tree_ != nullptr) tree_->SetPopupMenu(popupMenu_);
    NotifySelection();
    if (CheckChilds) childTimer_->SetEnabled(true);
  } else {
    if (tree_ != nullptr) tree_->SetPopupMenu(nullptr);
    childTimer_->SetEnabled(false);
  }
}

void TDPTreeCustom::StartChildCheck() {
  if (IsRunMode() && CheckChilds) childTimer_->SetEnabled(true);
}

void TDPTreeCustom::TreeExpanding(TZnCustomTreeItem& row, bool& expanded) {
  // Closing a row needs no work; its child rows stay in place.
  if (expanded) ExpandTreeItem(row);
}

void TDPTreeCustom::ExpandTreeItem(TZnCustomTreeItem& row) {
  if (TDPTreeItemCustom* kind = KindOfRow(&row)) kind->ExpandItem(row);
  // The run mode is not tested here: outside it CheckChildsTick switches the timer off and returns
  // without checking.
  if (CheckChilds) childTimer_->SetEnabled(true);
}

void TDPTreeCustom::TreeSelectionChanged() {
  if (tree_ != nullptr)
    if (TZnCustomTreeItem* row = tree_->GetSelected()) ItemSelected(*row);
  NotifySelection();
}

// With rows A > B > C, selecting B activates A and then B, and deactivates the kinds below B's
// kind, since no row of theirs is on the path.
void TDPTreeCustom::ItemSelected(TZnCustomTreeItem& row) {
  ActivatePath(row);
  if (TDPTreeItemCustom* kind = KindOfRow(&row)) kind->DeactivateChildren();
}

void TDPTreeCustom::ActivatePath(TZnCustomTreeItem& row) {
  // The recursion climbs to the top row first, so a kind is activated after the kinds of the rows
  // above it.
  if (TZnCustomTreeItem* parent = row.GetParentItem()) ActivatePath(*parent);
  if (TDPTreeItemCustom* kind = KindOfRow(&row)) kind->Activate(row);
}

void TDPTreeCustom::NotifySelection() {
  TZnCustomTreeItem* selected = tree_ != nullptr ? tree_->GetSelected() : nullptr;
  // Without a selection the kinds receive nil and have to cope with it.
  ForEachKind([selected](TDPTreeItemCustom& kind) { kind.SelectionChanged(selected); });
}

void TDPTreeCustom::TreeDblClick() {
  TZnCustomTreeItem* row = tree_ != nullptr ? tree_->GetSelected() : nullptr;
  if (row == nullptr) return;
  // Activates the path again, so that the default action runs with the kinds set to the
  // double-clicked row even if the selection did not change.
  ItemSelected(*row);
  TDPTreeItemCustom* kind = KindOfRow(row);
  TZnAction* action = kind != nullptr ? kind->GetDefaultAction() : nullptr;
  if (action != nullptr) action->ExecuteFor(row);
}

uint32_t TDPTreeCustom::GroupStamp() {
  TClientSession* session = GetSession();
  return session != nullptr ? static_cast<uint32_t>(session->GetDSGroup().LastStateNumber) : 0;
}

// Refreshes at most one outdated collapsed row in this list, then returns; lists under expanded
// rows met on the way get the same treatment. With A expanded and B and C collapsed and outdated,
// one call handles a row under A and then B, and C waits for the next tick. This spreads the
// queries over several ticks.
bool TDPTreeCustom::CheckList(TZnTreeItemList& list, uint32_t stamp, bool& changed) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TZnCustomTreeItem* row = list.GetItem(i);
    if (row->Expanded()) {
      if (TZnTreeItemList* children = row->ChildrenOrNil()) CheckList(*children, stamp, changed);
      continue;
    }
    TDSListItemRec* record = RecordOfRow(row);
    // A row without a record has no stamp to compare, and an equal stamp means it was checked at
    // this data state.
    if (record == nullptr || record->Stamp == stamp) continue;
    {
      TUpdateBracket bracket(tree_);
      if (TDPTreeItemCustom* kind = KindOfRow(row)) kind->UpdateHasChildren(*row);
    }
    // Stamped after the check, so a row whose check throws keeps its old stamp and still counts as
    // outdated.
    record->Stamp = stamp;
    changed = true;
    return true;
  }
  return false;
}

void TDPTreeCustom::CheckChildsTick() {
  if (!childTimer_->Enabled()) return;
  // The timer rests during the work, so no further tick starts in the middle of it. It is switched
  // on again below only if a row was refreshed; once a pass finds nothing outdated it stays off
  // until a row is opened, StartChildCheck is called or the run state is updated.
  childTimer_->SetEnabled(false);
  if (!IsRunMode() || tree_ == nullptr) return;
  TZnCustomForm* form = FormOf(tree_);
  if (form != nullptr) form->BeginBusy();
  bool changed = false;
  // Both ways out have to call EndBusy once to match BeginBusy. After an exception the timer stays
  // off.
  try {
    CheckList(tree_->Items(), GroupStamp(), changed);
    NotifySelection();
  } catch (...) {
    if (form != nullptr) form->EndBusy();
    throw;
  }
  if (form != nullptr) form->EndBusy();
  if (changed) childTimer_->SetEnabled(true);
}

void TDPTreeCustom::AfterCreateControl() {
  TScenarioEntity::AfterCreateControl();
  ApplyVisualProps();
}

void TDPTreeCustom::AfterLoad() {
  TScenarioEntity::AfterLoad();
  ApplyVisualProps();
}

void TDPTreeCustom::LoadFromMaker(TObjMaker& tree) {
  TScenarioEntity::LoadFromMaker(tree);
  // Without this entry the present root stays, whereas the columns are replaced in either case and
  // end up empty when their entry is missing.
  if (PCell options = TComponentSaver::FindValue(tree, kOptionsEntry)) SetRootItem(ReadItemTree(options));
  columns_.LoadFromCell(TComponentSaver::FindValue(tree, kColumnsEntry));
}

void TDPTreeCustom::SaveToMaker(TObjMaker& tree) {
  TScenarioEntity::SaveToMaker(tree);
  if (rootItem_) TComponentSaver::StoreValue(tree, kOptionsEntry, WriteItemTree(*rootItem_));
  if (columns_.Count() > 0) TComponentSaver::StoreValue(tree, kColumnsEntry, columns_.SaveToCell());
}

void TDPTreeCustom::GetPropPanelClasses(TPropPanelClasses& list) {
  TScenarioEntity::GetPropPanelClasses(list);
  AddDesignerPage(list, kDataSourcePropPage);
  list.push_back(&TTreeVisiblePropPanel::StaticClass());
  list.push_back(&TTreeColumnsPropPanel::StaticClass());
}

// --- Start-up --------------------------------------------------------------------------------

void RegisterTreeCustom() {
  if (gStarts++ > 0) return;
  RegisterClassList();
  TClassList* registry = GlobalClassRegistry();
  for (const TClassInfo* cls :
       {&TDPTreeItemRoot::StaticClass(), &TDPTreeItemLabel::StaticClass(), &TDPTreeItemDSList::StaticClass(),
        &TDPTextField::StaticClass(), &TDPImageField::StaticClass()}) {
    // Classes are compared by address, and one already in the registry is skipped so that it is
    // not registered twice.
    bool known = false;
    for (int32_t i = 0; i < registry->GetCount() && !known; ++i) known = &registry->GetItem(i) == cls;
    if (!known) registry->RegisterClass(*cls);
  }
  using T = TDPTreeCustom;
  // Both helpers turn a getter and a setter into a published property; the boolean one maps to 0
  // and 1 and reads any nonzero value as true. Since writing goes through the setters, a changed
  // value also reaches the control.
  auto intProp = [](const char* name, int32_t def, int32_t (T::*get)() const, void (T::*set)(int32_t)) {
    return OrdinalProp<T>(
        name, TPropKind::Integer, def, [get](const T& o) { return (o.*get)(); },
        [set](T& o, int32_t v) { (o.*set)(v); });
  };
  auto boolProp = [](const char* name, int32_t def, bool (T::*get)() const, void (T::*set)(bool)) {
    return OrdinalProp<T>(
        name, TPropKind::Boolean, def, [get](const T& o) { return (o.*get)() ? 1 : 0; },
        [set](T& o, int32_t v) { (o.*set)(v != 0); });
  };
  RegisterPublishedProps(
      T::StaticClass(),
      {
          intProp("ColumnsHeight", 20, &T::ColumnsHeight, &T::SetColumnsHeight),
          boolProp("ColumnsVisible", 0, &T::ColumnsVisible, &T::SetColumnsVisible),
          intProp("ItemHeight", 24, &T::ItemHeight, &T::SetItemHeight),
          boolProp("ShowLines", 1, &T::ShowLines, &T::SetShowLines),
          boolProp("ShowGrayRows", 0, &T::ShowGrayRows, &T::SetShowGrayRows),
          intProp("Indent", 24, &T::Indent, &T::SetIndent),
          boolProp("SelectLine", 0, &T::SelectLine, &T::SetSelectLine),
          OrdinalProp<T>(
              "CheckChilds", TPropKind::Boolean, 0, [](const T& o) { return o.CheckChilds ? 1 : 0; },
              [](T& o, int32_t v) { o.CheckChilds = v != 0; }),
      });
}

void UnregisterTreeCustom() {
  // Undoes the registration when the last user leaves: from 2 the count drops to 1 and nothing
  // happens, from 1 it reaches 0. A surplus call at 0 returns without making the count negative.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDPTreeCustom::StaticClass());
  UnregisterClassList();
}

}  // namespace zn
