/*
 * Builds the pages and dialogs that set up a data tree: its look, its columns, its nested item
 * kinds, and the source and fields of a list kind. A page fills its controls from the edited
 * object in LoadControls and writes them back in ApplyChanges, so the object has to be set before
 * the dialog runs. The kinds page edits a clone of the tree's root and hands back another clone,
 * while the column and field lists change their owner as soon as a step completes. The dialogs
 * opened here go through RunTreeDialog. Four replaceable hooks supply the runner and some
 * controls, and the code has a fallback for each one left unset.
 */
#include "dataparts/tree/TreePages.h"

#include <cmath>
#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/tree/TreeCustom.h"
#include "dataparts/tree/TreeDSList.h"
#include "dataparts/tree/TreeItemFields.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Lists.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/FormLoadOptions.h"
#include "shell/SC_DataPart.h"

namespace zn {

namespace {

// An empty hook tests false, which selects the fallback. The runner is looked up at each dialog
// run, but the other three are read while a page or dialog is being constructed, so setting them
// later does not change pages that already exist.
TTreeDialogRunner gDialogRunner;
TDSSelectComboFactory gComboFactory;
TFormLoadOptPanelFactory gOptionsFactory;
TTextSelectorsFactory gSelectorsFactory;

// The text selectors through the hook; without it the box is disabled.
void AddSelectors(TZnGroupBox& box, TZnTextContainer& text, uint8_t selectors) {
  if (gSelectorsFactory) {
    gSelectorsFactory(box, text, selectors);
  } else {
    box.SetEnabled(false);
  }
}

// A tool bar and a popup menu action of a page.
TZnAction* PageAction(TComponent* owner, std::string_view caption, std::string_view image,
                      std::function<void()> step) {
  // The step is captured by value because the action runs it long after this call has returned.
  // The sender is dropped here; an action whose step needs the sender has to set OnExecute itself,
  // as BuildActions does.
  return TZnAction::CreateInCategory(owner, "", caption, caption, image, [step](TObject*) { step(); });
}

// Places a dialog opened from a page next to the action that opened it.
void PlaceDialog(TZnCustomForm& dialog, TObject* action) {
  if (action != nullptr) dialog.SetPlaceAction(action);
}

}  // namespace

// --- Hooks ------------------------------------------------------------------------------

void SetTreeDialogRunner(TTreeDialogRunner runner) { gDialogRunner = std::move(runner); }
void SetDSSelectComboFactory(TDSSelectComboFactory factory) { gComboFactory = std::move(factory); }
void SetFormLoadOptPanelFactory(TFormLoadOptPanelFactory factory) { gOptionsFactory = std::move(factory); }
void SetTextSelectorsFactory(TTextSelectorsFactory factory) { gSelectorsFactory = std::move(factory); }

// Returns true when the dialog was accepted. Callers store a new object or refresh a row only on
// true, so a replacement runner has to keep that meaning.
bool RunTreeDialog(TZnCustomForm& dialog) {
  if (gDialogRunner) return gDialogRunner(dialog);
  return dialog.Execute();
}

// Maps a value class to the number that the template editor takes as its kind. Descendants count
// as their ancestor: a class derived from TAtomFloat gives 2, one derived from TAtomDate gives 3.
// No class, or a class outside the tested families, gives 0.
uint8_t AtomValueFormatKind(const TClassInfo* valueClass) {
  if (valueClass == nullptr) return 0;
  if (valueClass->InheritsFrom(TAtomString::StaticClass())) return 1;
  if (valueClass->InheritsFrom(TAtomFloat::StaticClass()) || valueClass->InheritsFrom(TAtomIndex::StaticClass()))
    return 2;
  if (valueClass->InheritsFrom(TAtomDate::StaticClass()) || valueClass->InheritsFrom(TAtomTime::StaticClass()) ||
      valueClass->InheritsFrom(TAtomEvent::StaticClass()))
    return 3;
  return 0;
}

// --- TTreeVisiblePropPanel ----------------------------------------------------------------

TTreeVisiblePropPanel::TTreeVisiblePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Визуальные свойства дерева"_cp;
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  // While this target is in scope, the Add calls below put their controls into the column layout,
  // so the order of the calls is the order of the controls on the page.
  TBuilderTarget target(*column);
  header_ = AddCheckBox("Показывать шапку"_cp, nullptr);
  headerHeight_ = AddSpinEdit("Высота шапки"_cp, ckLeft);
  itemHeight_ = AddSpinEdit("Высота итема"_cp, ckLeft);
  lines_ = AddCheckBox("Показывать линии"_cp, nullptr);
  grayRows_ = AddCheckBox("Выделять нечётные строки серым"_cp, nullptr);
  selectLine_ = AddCheckBox("Выделять всю строку"_cp, nullptr);
  indent_ = AddSpinEdit("Ширина отступа между уровнями"_cp, ckLeft);
  checkChilds_ = AddCheckBox("Автоматически проверять наличие дочерних элементов"_cp, nullptr);
}

TTreeVisiblePropPanel::~TTreeVisiblePropPanel() { MarkDestroying(); }

// Null when the page has no entity or the entity is not a data tree; loading and applying then
// leave the tree part out.
TDPTreeCustom* TTreeVisiblePropPanel::Tree() const { return dynamic_cast<TDPTreeCustom*>(Entity()); }

void TTreeVisiblePropPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return;
  header_->SetChecked(tree->ColumnsVisible() ? 1 : 0);
  headerHeight_->SetValueSilently(tree->ColumnsHeight());
  itemHeight_->SetValueSilently(tree->ItemHeight());
  lines_->SetChecked(tree->ShowLines() ? 1 : 0);
  grayRows_->SetChecked(tree->ShowGrayRows() ? 1 : 0);
  selectLine_->SetChecked(tree->SelectLine() ? 1 : 0);
  indent_->SetValueSilently(tree->Indent());
  checkChilds_->SetChecked(tree->CheckChilds ? 1 : 0);
}

void TTreeVisiblePropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return;
  // The spin edits hold a floating-point value while the tree takes whole numbers. The fraction is
  // cut, not rounded: 20.7 becomes 20.
  auto whole = [](const TZnSpinEdit& spin) { return static_cast<int32_t>(std::trunc(spin.Value)); };
  tree->SetShowGrayRows(grayRows_->IsChecked());
  tree->SetShowLines(lines_->IsChecked());
  tree->SetColumnsVisible(header_->IsChecked());
  tree->SetColumnsHeight(whole(*headerHeight_));
  tree->SetItemHeight(whole(*itemHeight_));
  tree->SetSelectLine(selectLine_->IsChecked());
  tree->SetIndent(whole(*indent_));
  tree->CheckChilds = checkChilds_->IsChecked();
}

// --- TTreeColumnsPropPanel ----------------------------------------------------------------

TTreeColumnsPropPanel::TTreeColumnsPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Колонки"_cp;
  // The three actions are made before the controls because the tool bar, the double click and
  // UpdateActions all use them.
  add_ = PageAction(this, "Добавить"_cp, "add", [this] { AddColumn(); });
  properties_ = PageAction(this, "Свойства"_cp, "view", [this] { EditColumn(); });
  delete_ = PageAction(this, "Удалить"_cp, "delete", [this] { DeleteColumn(); });
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, 0);
  for (TZnAction* action : {add_, properties_, delete_}) toolBar_->AddActionButton(action);
  list_ = AddTree(true, "", ckLeft);
  list_->DblClickAction = properties_;
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  UpdateActions();
}

TTreeColumnsPropPanel::~TTreeColumnsPropPanel() { MarkDestroying(); }

TDPTreeCustom* TTreeColumnsPropPanel::Tree() const { return dynamic_cast<TDPTreeCustom*>(Entity()); }

// Shows one column as a list row and ties the row to it. A column without a caption shows its
// 1-based position instead, so an unnamed third column reads "3". The row keeps the column's bare
// address, so it must not be used for the column once that column has been removed.
void TTreeColumnsPropPanel::ShowRow(TZnCustomTreeItem& row, TDPTreeColumn& column, int32_t position) {
  auto& item = dynamic_cast<TZnTreeItem&>(row);
  const std::string& caption = column.Text().Text();
  item.GetFirstValue().GetText().SetText(caption.empty() ? std::to_string(position) : caption);
  item.TagObject = reinterpret_cast<intptr_t>(&column);
}

void TTreeColumnsPropPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  // The rows are rebuilt from nothing, because a row left from an earlier load would still carry
  // the address of the column it was made for.
  list_->Items().Clear();
  if (TDPTreeCustom* tree = Tree()) {
    for (int32_t i = 0; i < tree->Columns().Count(); ++i)
      ShowRow(*TZnTreeItem::Create(list_, "", ""), tree->Columns().Get(i), i + 1);
  }
  UpdateActions();
}

// Turns the address stored by ShowRow back into a pointer. Both sides use exactly TDPTreeColumn*,
// which the cast through an integer requires.
TDPTreeColumn* TTreeColumnsPropPanel::SelectedColumn() const {
  TZnCustomTreeItem* row = list_->GetSelected();
  return row != nullptr ? reinterpret_cast<TDPTreeColumn*>(row->TagObject) : nullptr;
}

void TTreeColumnsPropPanel::UpdateActions() {
  const bool selected = list_ != nullptr && list_->GetSelected() != nullptr;
  properties_->SetEnabled(selected);
  delete_->SetEnabled(selected);
}

// The dialog edits a column that does not belong to the tree yet. On cancel the unique_ptr
// destroys it and the tree is untouched; on acceptance the tree takes it over and the row is made
// from the reference that Add returns.
void TTreeColumnsPropPanel::AddColumn() {
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return;
  auto column = std::make_unique<TDPTreeColumn>();
  TDPColumnPropDialog dialog(nullptr);
  PlaceDialog(dialog, add_);
  dialog.Column = column.get();
  if (!RunTreeDialog(dialog)) return;
  TDPTreeColumn& added = tree->Columns().Add(std::move(column));
  // The count is read after the addition, so it equals the new column's 1-based position: with two
  // columns before, the new one is number 3.
  ShowRow(*TZnTreeItem::Create(list_, "", ""), added, tree->Columns().Count());
  UpdateActions();
}

void TTreeColumnsPropPanel::EditColumn() {
  TDPTreeColumn* column = SelectedColumn();
  if (column == nullptr) return;
  TDPColumnPropDialog dialog(nullptr);
  PlaceDialog(dialog, properties_);
  dialog.Column = column;
  if (!RunTreeDialog(dialog)) return;
  // The caption may have changed in the dialog, so the row is filled again. GetIndex counts from 0
  // and ShowRow expects a position from 1.
  ShowRow(*list_->GetSelected(), *column, list_->GetSelected()->GetIndex() + 1);
}

void TTreeColumnsPropPanel::DeleteColumn() {
  TDPTreeCustom* tree = Tree();
  TDPTreeColumn* column = SelectedColumn();
  if (tree == nullptr || column == nullptr) return;
  if (!TreeConfirm("Удаление"_cp, "Продолжить ?"_cp, delete_)) return;
  // The row is fetched before the column is removed, and afterwards only deleted. Its stored
  // address is no longer valid at that point, so SelectedColumn must not be used between the two
  // steps.
  TZnCustomTreeItem* row = list_->GetSelected();
  tree->Columns().Remove(column);
  delete row;
  UpdateActions();
}

// --- TDPColumnPropDialog --------------------------------------------------------------------

TDPColumnPropDialog::TDPColumnPropDialog(TComponent* owner)
    : TZnPropDialog(owner), text_(std::make_unique<TZnTextContainer>()) {
  // The dialog edits its own text container, created in the initializer list because AddSelectors
  // below already needs it. The column's text changes only in ApplyChanges, so cancelling leaves
  // it as it was.
  GetCaption()->SetText("Свойства колонки"_cp);
  GetIcon()->SetImageName("view");
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  TBuilderTarget target(*column);
  width_ = AddSpinEdit("Ширина колонки"_cp, ckLeft);
  width_->MaxValue = 10000;
  width_->Increment = 10;
  textBox_ = AddGroupBox("Настройка текста"_cp, gbColumn | gbPush);
  AddSelectors(*textBox_, *text_, kSelectFont | kSelectAlign | kSelectBorder | kSelectText);
  // Ends the group that gbPush made current; a control added before this call would land inside
  // the group box.
  PopLayout();
}

TDPColumnPropDialog::~TDPColumnPropDialog() = default;

void TDPColumnPropDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  if (Column == nullptr) return;
  text_->Assign(&Column->Text());
  width_->SetValueSilently(Column->Width);
}

void TDPColumnPropDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  if (Column == nullptr) return;
  // The width is cut to a whole number: 120.9 is stored as 120.
  Column->Width = static_cast<int32_t>(std::trunc(width_->Value));
  Column->Text().Assign(text_.get());
}

// --- TTreeItemsPropPanelCustom --------------------------------------------------------------

TTreeItemsPropPanelCustom::TTreeItemsPropPanelCustom(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Содержимое дерева"_cp;
  properties_ = PageAction(this, "Свойства"_cp, "view", [this] { EditKind(); });
  delete_ = PageAction(this, "Удалить"_cp, "res>cancel", [this] { DeleteKind(); });
  menu_ = new TZnPopupMenu(this);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, 0);
  kindTree_ = AddTree(false, "", ckLeft);
  kindTree_->DblClickAction = properties_;
  kindTree_->SetPopupMenu(menu_);
  kindTree_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
}

TTreeItemsPropPanelCustom::~TTreeItemsPropPanelCustom() {
  MarkDestroying();
  workingRoot_.reset();
}

TDPTreeCustom* TTreeItemsPropPanelCustom::Tree() const { return dynamic_cast<TDPTreeCustom*>(Entity()); }

TDPTreeItemCustom* TTreeItemsPropPanelCustom::SelectedKind() const {
  return KindOfRow(kindTree_->GetSelected());
}

// Walks the kinds depth first and makes one row for each child, passing that row on as the owner
// of the rows below it, so the rows nest just as the kinds do. The kind passed in first gets no
// row of its own, which is why the root never appears. Each row refers to its kind without owning
// it.
void TTreeItemsPropPanelCustom::FillRows(TDPTreeItemCustom& kind, TObject* owner) {
  for (int32_t i = 0; i < kind.GetCount(); ++i) {
    TDPTreeItemCustom* child = kind.GetItem(i);
    TZnTreeItem* row = TZnTreeItem::Create(owner, "", child->GetImageName());
    row->TagReference = child;
    child->FillEditorItem(*row);
    FillRows(*child, row);
  }
}

void TTreeItemsPropPanelCustom::LoadControls() {
  TSEPropPanel::LoadControls();
  // The creatable classes are fixed once the page exists: the actions are made once.
  if (createActions_.empty()) BuildActions();
  // The rows refer to kinds in the previous working copy, so they have to go before the next
  // statement replaces that copy and destroys those kinds.
  kindTree_->Items().Clear();
  TDPTreeCustom* tree = Tree();
  // Editing happens on a clone, so the tree keeps its kinds until ApplyChanges. A tree without a
  // root gets an empty one below, which lets CreateKind and UpdateActions count on a parent even
  // when no row is selected.
  workingRoot_ = tree != nullptr && tree->RootItem() != nullptr ? tree->RootItem()->Clone() : nullptr;
  if (workingRoot_) {
    FillRows(*workingRoot_, kindTree_);
    kindTree_->FullExpand();
  } else {
    workingRoot_ = std::make_unique<TDPTreeItemRoot>();
    workingRoot_->SetEntity(tree);
  }
  UpdateActions();
}

// Makes a creation action for each registered class that is a tree item kind, and offers the same
// action object in the tool bar and the popup menu, so enabling it once covers both. It runs at
// the first load and not in the constructor, because a derived page such as TTreePropPanel
// registers its classes only after the base constructor has finished.
void TTreeItemsPropPanelCustom::BuildActions() {
  for (int32_t i = 0; i < creatable_.GetCount(); ++i) {
    const TClassInfo& cls = creatable_.GetItem(i);
    // Caption and image come from virtual methods of the kind, so an instance is needed to ask for
    // them; it is dropped at the end of the pass.
    std::unique_ptr<TObject> sample = cls.CreateInstance();
    auto* kind = dynamic_cast<TDPTreeItemCustom*>(sample.get());
    if (kind == nullptr) continue;
    TZnAction* action =
        PageAction(this, Format("Создать \"%s\""_cp, {kind->GetKindCaption()}), kind->GetImageName(), [] {});
    // Replaces the empty step given above, since CreateKind needs the sender to place its dialog.
    // The class info is captured by reference and so has to live as long as the action, which
    // holds for the static class objects registered by TTreePropPanel.
    action->OnExecute = [this, &cls](TObject* sender) { CreateKind(cls, sender); };
    createActions_.push_back(action);
    toolBar_->AddActionButton(action);
    TZnMenuItem::CreateForAction(&menu_->Items(), action);
  }
  TZnMenuItem::CreateSeparator(&menu_->Items());
  TZnMenuItem::CreateForAction(&menu_->Items(), properties_);
  TZnMenuItem::CreateSeparator(&menu_->Items());
  TZnMenuItem::CreateForAction(&menu_->Items(), delete_);
  toolBar_->AddSpacer();
  toolBar_->AddActionButton(properties_);
  toolBar_->AddSpacer();
  toolBar_->AddActionButton(delete_);
}

// Enables a creation action when its kind may stand under the selected kind, or under the root
// when nothing is selected. The action at position i is matched with the class at position i, so
// both lists have to keep the same order. The rule itself lies in CanCreateUnder, asked of a
// temporary instance.
void TTreeItemsPropPanelCustom::UpdateActions() {
  TDPTreeItemCustom* selected = SelectedKind();
  TDPTreeItemCustom* parent = selected != nullptr ? selected : workingRoot_.get();
  for (size_t i = 0; i < createActions_.size(); ++i) {
    std::unique_ptr<TObject> sample = creatable_.GetItem(static_cast<int32_t>(i)).CreateInstance();
    auto* kind = dynamic_cast<TDPTreeItemCustom*>(sample.get());
    createActions_[i]->SetEnabled(kind != nullptr && kind->CanCreateUnder(parent));
  }
  properties_->SetEnabled(selected != nullptr);
  delete_->SetEnabled(selected != nullptr);
}

// Creates a kind, lets the user edit it and only then adds it to the working copy and the view.
// Until AddChild the unique_ptr owns it, so a cancelled dialog simply destroys it.
void TTreeItemsPropPanelCustom::CreateKind(const TClassInfo& kindClass, TObject* action) {
  std::unique_ptr<TObject> made = kindClass.CreateInstance();
  auto* raw = dynamic_cast<TDPTreeItemCustom*>(made.get());
  if (raw == nullptr) return;
  // Ownership moves from the TObject pointer to one of the kind's type. It is released only after
  // the cast succeeded; on a failed cast the first pointer still frees the instance.
  made.release();
  std::unique_ptr<TDPTreeItemCustom> kind(raw);
  // The entity is set before the dialog opens because the dialogs reach the session, the main
  // panel and the list of data sources through it.
  kind->SetEntity(Tree());
  if (!kind->EditProperties(action)) return;
  TZnCustomTreeItem* selectedRow = kindTree_->GetSelected();
  TDPTreeItemCustom* parent = selectedRow != nullptr ? KindOfRow(selectedRow) : workingRoot_.get();
  // The plain pointer is taken before the move, since the unique_ptr is empty afterwards and the
  // new row still needs the kind.
  TDPTreeItemCustom* added = kind.get();
  parent->AddChild(std::move(kind));
  // The row hangs where the kind hangs: under the selected row, or at the top level when the
  // parent is the root. The casts give both branches one type.
  TObject* owner = selectedRow != nullptr ? static_cast<TObject*>(selectedRow) : static_cast<TObject*>(kindTree_);
  TZnTreeItem* row = TZnTreeItem::Create(owner, "", added->GetImageName());
  row->TagReference = added;
  added->FillEditorItem(*row);
  if (selectedRow != nullptr) selectedRow->SetExpanded(true);
  UpdateActions();
}

void TTreeItemsPropPanelCustom::EditKind() {
  TZnCustomTreeItem* row = kindTree_->GetSelected();
  TDPTreeItemCustom* kind = KindOfRow(row);
  if (kind == nullptr) return;
  if (kind->EditProperties(properties_)) kind->FillEditorItem(*row);
}

// Detaches the kind first, then deletes its row, and destroys the kind last. Holding it in a local
// pointer keeps it alive while the row that refers to it goes away, so a selection change during
// the deletion still finds a valid object.
void TTreeItemsPropPanelCustom::DeleteKind() {
  TZnCustomTreeItem* row = kindTree_->GetSelected();
  TDPTreeItemCustom* kind = KindOfRow(row);
  if (kind == nullptr || kind->Parent() == nullptr) return;
  if (!TreeConfirm("Удаление"_cp, "Продолжить?"_cp, delete_)) return;
  std::unique_ptr<TDPTreeItemCustom> taken = kind->Parent()->RemoveChild(kind);
  delete row;
  taken.reset();
  UpdateActions();
}

void TTreeItemsPropPanelCustom::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TDPTreeCustom* tree = Tree();
  if (tree == nullptr) return;
  // The tree gets its own clone, so the page can go on editing and apply again without sharing
  // kinds with it. An empty root is stored as none, and LoadControls turns none back into an empty
  // root.
  tree->SetRootItem(workingRoot_ && workingRoot_->GetCount() > 0 ? workingRoot_->Clone() : nullptr);
}

// Only registers the classes; the base page builds their actions at its first load. The order
// given here is the order of the buttons and menu items.
TTreePropPanel::TTreePropPanel(TComponent* owner) : TTreeItemsPropPanelCustom(owner) {
  CreatableClasses().RegisterClasses({&TDPTreeItemLabel::StaticClass(), &TDPTreeItemDSList::StaticClass()});
}

// --- Labels -------------------------------------------------------------------------------

TDPLabelPropPanel::TDPLabelPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Свойства метки"_cp;
  ImageName = "caption";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  text_ = AddEdit("Текст"_cp, ckLeft);
}

TDPLabelPropPanel::~TDPLabelPropPanel() { MarkDestroying(); }

void TDPLabelPropPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  // The label is loaded without raising the edit's event, so filling the page is not taken for
  // typing.
  if (Kind != nullptr) text_->SetTextNoEvent(Kind->Text);
}

void TDPLabelPropPanel::ApplyChanges() {
  TZnPropPanelCustom::ApplyChanges();
  if (Kind != nullptr) Kind->Text = text_->Text().Text();
}

TDPLabelPropDialog::TDPLabelPropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства метки"_cp);
  GetIcon()->SetImageName("view");
  page_ = PageControl().AddPage<TDPLabelPropPanel>(nullptr, "");
}

// Has to be called before the dialog runs: a page without a kind loads and applies nothing. The
// kind is only referred to and must outlive the dialog.
void TDPLabelPropDialog::SetKind(TDPTreeItemLabel& kind) { page_->Kind = &kind; }

// --- TDPDSListPropPanel ---------------------------------------------------------------------

TDPDSListPropPanel::TDPDSListPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Свойства списка"_cp;
  ImageName = "list";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  // Without the factory a disabled box keeps the place of the source list and combo_ stays null,
  // so code that uses combo_ has to test it first. The chosen source still comes from the kind in
  // LoadControls.
  if (gComboFactory) {
    combo_ = gComboFactory(*this);
    combo_->OnChange = [this] { ChooseSource(combo_->Chosen()); };
  } else {
    comboStandIn_ = AddComboBox("Источник данных"_cp, ckLeft, nullptr);
    comboStandIn_->SetEnabled(false);
  }
  recursiveField_ = AddDataField("view", "Рекурсивная ссылка"_cp, ckLeft, [this](TObject*) { RecursiveRefButton(); });
  // The reference can only be set or cleared through the button; opReadOnly is added to the
  // field's other options, which stay as they are.
  recursiveField_->SetOptions(recursiveField_->Options() | opReadOnly);
  if (gOptionsFactory) optionsPanel_ = gOptionsFactory(*this);
  deleteCheck_ = AddCheckBox("Разрешить удаление"_cp, nullptr);
}

TDPDSListPropPanel::~TDPDSListPropPanel() { MarkDestroying(); }

// Takes the page's own working values from the kind: the chosen source, a copy of the recursive
// reference and a copy of the load options. The source is settled first, because showing the
// reference and creating missing options both depend on it.
void TDPDSListPropPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  if (Kind == nullptr) return;
  offered_.clear();
  if (TDPTreeCustom* tree = Kind->Entity()) {
    // Only sources that are lists are offered, since the kind shows one row for each element.
    for (TCustomDataSource* source : tree->GetDataSourceList(false))
      if (source->GetIsList()) offered_.push_back(source);
  }
  Kind->EnsureSource();
  // A kind that still has no source takes the first offered one, if that is a TClDataSource; later
  // entries are not tried.
  if (Kind->Source() == nullptr && !offered_.empty())
    if (auto* first = dynamic_cast<TClDataSource*>(offered_.front())) Kind->SetSource(first);
  chosen_ = Kind->Source();
  if (combo_) combo_->Show(offered_, chosen_);
  recursiveRef_ = CopyAttrAddr(Kind->RecursiveRef());
  ShowRecursiveRef();
  options_ = TFormLoadOptions::Clone(Kind->FormLoadOpts());
  // A kind without stored options starts with options made for the class of its source. With no
  // source, or a source without a class address, none can be made and the options panel is shown
  // disabled.
  if (!options_ && chosen_ != nullptr && chosen_->GetClassAddr() != nullptr)
    options_ = TFormLoadOptions::CreateForClass(*chosen_->GetClassAddr(), chosen_->AccessObject());
  optionsEnabled_ = options_ != nullptr;
  ShowOptions();
  deleteCheck_->SetChecked(Kind->DeleteEnabled ? 1 : 0);
}

// Brings the options panel in line with options_ and optionsEnabled_. It does nothing when no
// factory supplied a panel, so callers need not check.
void TDPDSListPropPanel::ShowOptions() {
  if (!optionsPanel_) return;
  optionsPanel_->Show(optionsEnabled_ ? options_.get() : nullptr);
  optionsPanel_->Control().SetEnabled(optionsEnabled_);
}

void TDPDSListPropPanel::ChooseSource(TCustomDataSource* source) {
  chosen_ = source;
  // With no source chosen the panel is emptied and disabled, but options_ itself is kept.
  if (source == nullptr) {
    optionsEnabled_ = false;
    ShowOptions();
    return;
  }
  const TOMTypeAddr* classAddr = source->GetClassAddr();
  const TOMTypeAddr* optionsClass = options_ ? options_->ClassAddr() : nullptr;
  // Load options belong to one class. A source of another class gets new options built for it,
  // which drops the settings made for the old class; a source without a class address does not
  // replace anything.
  if (classAddr != nullptr && !SameAs(classAddr, optionsClass)) {
    options_ = TFormLoadOptions::CreateForClass(*classAddr, source->AccessObject());
    optionsEnabled_ = true;
  }
  // Another source of the options' class keeps the options and leaves the panel usable.
  ShowOptions();
}

// Shows the reference and sets the field's button to what RecursiveRefButton will do next: an
// eraser when there is something to clear, otherwise a choice.
void TDPDSListPropPanel::ShowRecursiveRef() {
  TOMGlobal* global = chosen_ != nullptr ? chosen_->AccessObject() : nullptr;
  if (TOMAddr::IsValid(recursiveRef_.get())) {
    ShowEntity(*recursiveField_, recursiveRef_.get(), seIcon | seCaption, global);
  } else {
    recursiveField_->SetTextNoEvent("");
    recursiveField_->Image().SetImage(nullptr);
  }
  if (TZnButton* button = recursiveField_->FirstButton()) {
    // Tests the pointer and not its validity, just as RecursiveRefButton does. An address that is
    // set but not valid shows an empty field, yet still offers the eraser to clear it.
    const bool shown = recursiveRef_ != nullptr;
    button->Image().SetImageName(shown ? "eraser" : "view");
    button->SetHint(shown ? "Очистить"_cp : "Выбрать"_cp);
  }
}

// Collects the attributes through which elements of the list can refer to one another: object
// references with a target type that the list's own type accepts in GetISA. A plain value
// attribute, or a reference to an unrelated type, is left out. Without a source or a class type
// the result is empty.
std::vector<std::unique_ptr<TOMAttrAddr>> TDPDSListPropPanel::RecursiveCandidates() const {
  std::vector<std::unique_ptr<TOMAttrAddr>> candidates;
  if (chosen_ == nullptr) return candidates;
  // The shared pointer is held for the whole method, because the plain declaration pointer taken
  // from it is used throughout the loop.
  std::shared_ptr<TOMType> type = chosen_->GetClassType();
  if (!type) return candidates;
  TType* own = type->Decl();
  std::shared_ptr<TOMAttr> attr;
  while (type->NextAttr(attr)) {
    if (!attr->IsObjectRef() || attr->Target() == nullptr) continue;
    if (!own->GetISA(attr->Target()->Decl())) continue;
    candidates.push_back(CopyAttrAddr(dynamic_cast<TOMAttrAddr*>(&attr->CreateAddr())));
  }
  return candidates;
}

// One button serves two purposes: a set reference is cleared at once without a dialog, and an
// empty one opens the selection. Cancelling the dialog leaves the reference empty.
void TDPDSListPropPanel::RecursiveRefButton() {
  if (recursiveRef_) {
    recursiveRef_.reset();
    ShowRecursiveRef();
    return;
  }
  std::vector<std::unique_ptr<TOMAttrAddr>> candidates = RecursiveCandidates();
  // The list does not own its entries (freeKeep); the candidates vector does. It is declared
  // before the list and the dialog, so it is destroyed after both and the addresses stay valid
  // while the dialog uses them.
  TObjList entities(freeKeep);
  for (auto& candidate : candidates) entities.Add(candidate.get());
  TOMSelectDialog dialog(nullptr, chosen_ != nullptr ? chosen_->AccessObject() : nullptr);
  dialog.GetCaption()->SetText("Укажите рекурсивную ссылку"_cp);
  dialog.Entities = &entities;
  if (!RunTreeDialog(dialog)) return;
  // The result is copied because the candidates and the dialog end with this call, while
  // recursiveRef_ has to last until it is applied.
  if (auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog.Result())) recursiveRef_ = CopyAttrAddr(chosen);
  ShowRecursiveRef();
}

void TDPDSListPropPanel::ApplyChanges() {
  TZnPropPanelCustom::ApplyChanges();
  if (Kind == nullptr) return;
  Kind->SetSource(dynamic_cast<TClDataSource*>(chosen_));
  // The kind gets copies of the options and the reference, so the page keeps its own and later
  // edits on it do not reach the kind before the next apply.
  Kind->SetFormLoadOptions(TFormLoadOptions::Clone(options_.get()));
  Kind->DeleteEnabled = deleteCheck_->IsChecked();
  Kind->SetRecursiveRef(CopyAttrAddr(recursiveRef_.get()));
}

// --- TDPFieldsPropPanel ---------------------------------------------------------------------

TDPFieldsPropPanel::TDPFieldsPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Список полей"_cp;
  ImageName = "attribute";
  addText_ = PageAction(this, "Добавить текстовое поле"_cp, "caption", [this] { AddTextField(); });
  addImage_ = PageAction(this, "Добавить изображение"_cp, "image", [this] { AddImageField(); });
  properties_ = PageAction(this, "Свойства"_cp, "view", [this] { EditField(); });
  delete_ = PageAction(this, "Удалить"_cp, "res>cancel", [this] { DeleteField(); });
  auto* menu = new TZnPopupMenu(this);
  for (TZnAction* action : {addText_, addImage_, properties_}) TZnMenuItem::CreateForAction(&menu->Items(), action);
  TZnMenuItem::CreateSeparator(&menu->Items());
  TZnMenuItem::CreateForAction(&menu->Items(), delete_);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, 0);
  for (TZnAction* action : {addText_, addImage_, properties_}) toolBar_->AddActionButton(action);
  toolBar_->AddSpacer();
  toolBar_->AddActionButton(delete_);
  list_ = AddTree(true, "", ckLeft);
  list_->SetPopupMenu(menu);
  list_->DblClickAction = properties_;
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  UpdateActions();
}

TDPFieldsPropPanel::~TDPFieldsPropPanel() { MarkDestroying(); }

// The stored integer was made from a TDPItemField*, so it may only be cast back to that type; a
// text field is then found by dynamic_cast, as RunFieldPropDialog does.
TDPItemField* TDPFieldsPropPanel::SelectedField() const {
  TZnCustomTreeItem* row = list_->GetSelected();
  return row != nullptr ? reinterpret_cast<TDPItemField*>(row->TagObject) : nullptr;
}

// Selecting the new row leaves the refresh of the actions to OnSelectionChange. LoadControls
// passes false and refreshes them once after the last row.
void TDPFieldsPropPanel::AddRow(TDPItemField& field, bool select) {
  TZnTreeItem* row = TZnTreeItem::Create(list_, field.GetDisplayName(), "");
  row->TagObject = reinterpret_cast<intptr_t>(&field);
  if (select) list_->SetSelected(row);
}

void TDPFieldsPropPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  list_->Items().Clear();
  if (Kind != nullptr)
    for (int32_t i = 0; i < Kind->GetFieldCount(); ++i) AddRow(*Kind->GetField(i), false);
  UpdateActions();
}

void TDPFieldsPropPanel::UpdateActions() {
  TDPItemField* field = list_ != nullptr ? SelectedField() : nullptr;
  // Fields without a property dialog, such as the image field, can be deleted but not opened.
  properties_->SetEnabled(field != nullptr && field->HasPropDialog());
  delete_->SetEnabled(field != nullptr);
}

// Prepares a complete field with an attribute part, has it edited, and adds it to the kind only on
// acceptance. A cancelled field is destroyed along with its part.
void TDPFieldsPropPanel::AddTextField() {
  if (Kind == nullptr) return;
  auto field = std::make_unique<TDPTextField>();
  // Source and session come before the part, because SetDataPart hands both to the new part and
  // then activates it; in this order the part is active with its data in place.
  field->SetDataSource(Kind->GetDataSource());
  if (Kind->Entity() != nullptr) field->SetSession(Kind->Entity()->GetSession());
  field->SetDataPart(std::make_unique<TDPAttr>());
  if (!RunFieldPropDialog(*field, addText_)) return;
  // The reference is taken before the move, which empties the pointer but leaves the field at its
  // address.
  TDPItemField& added = *field;
  Kind->AddField(std::move(field));
  AddRow(added, true);
}

// Adds the field straight away: an image field has no property dialog, and RunFieldPropDialog
// would answer false for it.
void TDPFieldsPropPanel::AddImageField() {
  if (Kind == nullptr) return;
  auto field = std::make_unique<TDPImageField>();
  TDPItemField& added = *field;
  Kind->AddField(std::move(field));
  AddRow(added, true);
}

void TDPFieldsPropPanel::EditField() {
  TDPItemField* field = SelectedField();
  if (field == nullptr) return;
  // The dialog can replace the data part or the template, so the row asks the field for its
  // display name again. On cancel the row stays as it is.
  if (RunFieldPropDialog(*field, properties_))
    dynamic_cast<TZnTreeItem&>(*list_->GetSelected()).GetFirstValue().GetText().SetText(field->GetDisplayName());
}

void TDPFieldsPropPanel::DeleteField() {
  TDPItemField* field = SelectedField();
  if (Kind == nullptr || field == nullptr) return;
  if (!TreeConfirm("Удаление"_cp, "Продолжить?"_cp, delete_)) return;
  TZnCustomTreeItem* row = list_->GetSelected();
  Kind->RemoveField(field);
  delete row;
  UpdateActions();
}

TDPDSListPropDialog::TDPDSListPropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства списка объектов"_cp);
  GetIcon()->SetImageName("view");
  listPage_ = PageControl().AddPage<TDPDSListPropPanel>(nullptr, "");
  fieldsPage_ = PageControl().AddPage<TDPFieldsPropPanel>(nullptr, "");
}

// Both pages work on the same kind, which has to be given before the dialog runs and must outlive
// it.
void TDPDSListPropDialog::SetKind(TDPTreeItemDSListCustom& kind) {
  listPage_->Kind = &kind;
  fieldsPage_->Kind = &kind;
}

// --- Field dialogs ----------------------------------------------------------------------------

TDPFieldPropDialog::TDPFieldPropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства поля"_cp);
  GetIcon()->SetImageName("view");
  partPage_ = PageControl().AddPage<TSelectDataPartPropPanel>(nullptr, "");
}

// The part page gets the data source and the part before the base class loads, so it already has
// them when its own controls are filled.
void TDPFieldPropDialog::LoadControls() {
  if (Field != nullptr) {
    partPage_->SetDataSource(Field->DataSource());
    partPage_->SetEditedPart(Field->DataPart());
  }
  TZnTreePageDialog::LoadControls();
}

void TDPFieldPropDialog::ApplyChanges() {
  TZnTreePageDialog::ApplyChanges();
  // The part chosen on the page moves into the field, which owns it from then on; SetDataPart
  // destroys the previous part when the new one differs.
  if (Field != nullptr) Field->SetDataPart(partPage_->TakePanelDataPart());
}

TDPTextFieldPropDialog::TDPTextFieldPropDialog(TComponent* owner)
    : TDPFieldPropDialog(owner), text_(std::make_unique<TZnTextContainer>()) {
  GetCaption()->SetText("Свойства текстового поля"_cp);
  TZnPanel* page = PageControl().AddPanelPage("Отображение"_cp, "image", nullptr);
  TZnLayout* column = TZnLayout::CreateFor(page, false, lkColumn);
  TBuilderTarget target(*column);
  template_ = AddCaptionedControl<TTemplateField>("Шаблон"_cp, ckLeft);
  hideZero_ = AddCheckBox("Скрыть нулевые значения"_cp, nullptr);
  looks_ = AddGroupBox("Визуальные свойства"_cp, gbColumn | gbPush);
  AddSelectors(*looks_, *text_, kSelectFont | kSelectAlign | kSelectBorder);
  PopLayout();
}

TDPTextFieldPropDialog::~TDPTextFieldPropDialog() = default;

void TDPTextFieldPropDialog::LoadControls() {
  // The base runs first because it loads the part page, and the value kind below is taken from
  // that page's working part.
  TDPFieldPropDialog::LoadControls();
  auto* field = dynamic_cast<TDPTextField*>(Field);
  if (field == nullptr) return;
  TCustomDataPart* part = field->DataPart();
  template_->SetInheritedTemplate(part != nullptr ? part->GetTemplate() : std::string());
  template_->SetTemplateText(field->Template);
  // The template editor follows the part being worked on and falls back to the field's stored
  // part. A part with a TAtomFloat value gives kind 2; no part at all gives kind 0.
  TCustomDataPart* chosen = PartPage().WorkingPart() != nullptr ? PartPage().WorkingPart() : part;
  const TAtomClass* valueClass = chosen != nullptr ? chosen->ValueClass() : nullptr;
  template_->SetKind(AtomValueFormatKind(valueClass));
  hideZero_->SetChecked(field->HideZeroValue ? 1 : 0);
  text_->Assign(&field->TextOpts());
}

void TDPTextFieldPropDialog::ApplyChanges() {
  // The base puts the chosen part into the field first; template, zero hiding and text look
  // follow. A field that is not a text field gets only the part.
  TDPFieldPropDialog::ApplyChanges();
  auto* field = dynamic_cast<TDPTextField*>(Field);
  if (field == nullptr) return;
  field->Template = template_->GetTemplateText();
  field->HideZeroValue = hideZero_->IsChecked();
  field->TextOpts().Assign(text_.get());
}

// --- The kinds' dialogs ---------------------------------------------------------------------

namespace {

// The main panel of the client application the kind's tree runs in; nil when none.
TZnCustomPanel* MainPanelOf(TDPTreeItemCustom& kind) {
  // Each link may be missing: the kind can lack an entity, the entity a session, and the
  // application can be of another class. Any gap gives null, and ParentDialog then leaves the
  // dialog's parent as it is.
  TClientSession* session = kind.Entity() != nullptr ? kind.Entity()->GetSession() : nullptr;
  auto* app = session != nullptr ? dynamic_cast<TClientApplication*>(session->GetApplication()) : nullptr;
  return app != nullptr ? app->GetMainPanel() : nullptr;
}

void ParentDialog(TZnCustomForm& dialog, TDPTreeItemCustom& kind, TObject* action) {
  if (TZnCustomPanel* main = MainPanelOf(kind)) dialog.SetParent(main);
  PlaceDialog(dialog, action);
}

}  // namespace

bool RunLabelPropDialog(TDPTreeItemLabel& kind, TObject* action) {
  TDPLabelPropDialog dialog(nullptr);
  ParentDialog(dialog, kind, action);
  dialog.SetKind(kind);
  return RunTreeDialog(dialog);
}

bool RunDSListPropDialog(TDPTreeItemDSListCustom& kind, TObject* action) {
  TDPDSListPropDialog dialog(nullptr);
  ParentDialog(dialog, kind, action);
  dialog.SetKind(kind);
  return RunTreeDialog(dialog);
}

// Only text fields have a dialog. For any other field this returns false, which callers treat the
// same as a cancelled dialog. The field is edited in place, so it must outlive the call.
bool RunFieldPropDialog(TDPItemField& field, TObject* action) {
  if (dynamic_cast<TDPTextField*>(&field) == nullptr) return false;
  TDPTextFieldPropDialog dialog(nullptr);
  PlaceDialog(dialog, action);
  dialog.Field = &field;
  return RunTreeDialog(dialog);
}

void RegisterTreePages() {}

// Emptying the hooks also destroys whatever the stored functions captured. A page built afterwards
// uses the fallbacks.
void UnregisterTreePages() {
  // The designer that filled the hooks goes with the program.
  gDialogRunner = nullptr;
  gComboFactory = nullptr;
  gOptionsFactory = nullptr;
  gSelectorsFactory = nullptr;
}

}  // namespace zn
