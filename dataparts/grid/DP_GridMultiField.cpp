/*
 * Implements a grid column whose cell shows a list of values side by side, with a data part,
 * template and text options kept for each sub-cell. The column keeps no lasting data part of its
 * own: one that gets attached or was stored is cloned into a first sub-cell if there are none,
 * then dropped, at once or on a later turn of the loop. Filling a cell points the sub-cells' parts
 * at the row and writes their texts by index. A designer page lists the sub-cells and edits them
 * through a dialog that writes back on apply. Start-up and shutdown registration is counted.
 */
#include "dataparts/grid/DP_GridMultiField.h"

#include <algorithm>
#include <set>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/images/ZnImage.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/GridPages.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/transport/AppSignals.h"
#include "shell/DataFieldDialogs.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

using ZnGridCtrl::TGridCell;

namespace {

// The stored key of a sub-cell's data part. The block under it holds the part's class name at 1
// and the part's own data at 2.
constexpr std::string_view kValuePartEntry = "DataPart";
constexpr std::string_view kKindImage = "attr_store_mode#1";
// A stored column with more sub-cells than this is refused as damaged.
constexpr int32_t kMaxSubCells = 256;

// Counts nested registrations: the first one registers and the last matching unregister undoes it.
int32_t gStarts = 0;

// The columns that live: a posted drop of the own part reaches only these.
std::set<TDGridMultiField*>& LiveColumns() {
  static std::set<TDGridMultiField*> live;
  return live;
}

// The accept callback of the sub-cells' parts. The host class is the one handed over in BindPart,
// so a part is offered the value kinds that the column's class accepts.
bool ColumnAccepts(const TClassInfo& hostClass, const TDPTypeFilterRec& rec) {
  return DataFieldClassOps(hostClass).AcceptsValueKind(hostClass, rec);
}

}  // namespace

// --- TGMFValue --------------------------------------------------------------------------------

TGMFValue::TGMFValue(TDGridMultiField* column)
    : textOpts_(std::make_unique<TZnTextContainer>()), column_(column) {
  // The default look. The modify flags are cleared after both setters, so these defaults leave no
  // flag set in the options.
  textOpts_->SetBorders(TRect{4, 0, 4, 0});
  textOpts_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  textOpts_->SetModifyFlags(0);
}

// Goes through SetDataPart so that the part loses its callback and host before it is freed.
TGMFValue::~TGMFValue() { SetDataPart(nullptr); }

// Takes ownership of the part. The old one is unhooked from the column before it is freed, so it
// can't call back into its host while going away; nil just leaves the sub-cell without a part.
void TGMFValue::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  if (part_) {
    part_->SetAcceptCallback(TDPAcceptCallback());
    part_->SetHostEntity(nullptr);
    part_.reset();
  }
  part_ = std::move(part);
  BindPart();
}

void TGMFValue::SetColumn(TDGridMultiField* column) {
  column_ = column;
  BindPart();
}

// Ties the part to the column's source, session and class. It runs again whenever the part or the
// column changes, as either may be set first.
void TGMFValue::BindPart() {
  if (!part_) return;
  part_->SetActive(true);
  if (column_ == nullptr) return;
  part_->SetDataSource(column_->DataSource());
  part_->SetSession(column_->GetSession());
  part_->SetHostEntity(column_);
  part_->SetAcceptCallback(TDPAcceptCallback{&column_->ClassType(), &ColumnAccepts});
  // Without a header the part stays bound but not activated; AfterCreateControl activates it once
  // the view exists.
  if (column_->Header() != nullptr) part_->Activate();
}

// The sub-cell's own template wins; an empty one falls back to the part's, and without a part the
// result is empty.
std::string TGMFValue::EffectiveTemplate() {
  if (!Template.empty()) return Template;
  return part_ ? part_->GetTemplate() : std::string();
}

// The row text of the designer list: a part bound to Name gives Ячейка "Name", while no part or an
// empty binding gives the bare word.
std::string TGMFValue::ItemCaption() {
  const std::string binding = part_ ? part_->GetBindingText() : std::string();
  if (binding.empty()) return "Ячейка"_cp;
  return Format("Ячейка \"%s\""_cp, {binding});
}

// Writes three things into the sub-cell's block: the part with its class name, the published
// properties and the text options. Without a part its entry is left out, which LoadFromMaker reads
// as no part.
void TGMFValue::SaveToMaker(TObjMaker& tree) {
  if (part_) {
    std::unique_ptr<TObjMaker> block = TObjMaker::CreateNew<TObjMaker>();
    block->WriteStr(1, part_->ClassType().Name);
    block->WriteObj(2, SaveDataPart(*part_));
    TComponentSaver::StoreValue(tree, kValuePartEntry, block->ExtractObj(true));
  }
  TComponentSaver(*this, tree).SaveProperties();
  std::unique_ptr<TObjMaker> opts = TObjMaker::CreateNew<TObjMaker>();
  TComponentSaver optsSaver(*opts);
  textOpts_->SaveProps(optsSaver);
  TComponentSaver::StoreValue(tree, kGridTextOptsEntry, opts->ExtractObj(true));
}

void TGMFValue::LoadFromMaker(TObjMaker& tree) {
  // The old part goes first, so a block without a stored part leaves the sub-cell empty instead of
  // keeping the earlier one.
  SetDataPart(nullptr);
  if (PCell stored = TComponentSaver::FindValue(tree, kValuePartEntry)) {
    std::unique_ptr<TObjMaker> block = TObjMaker::CreateOn<TObjMaker>(stored, false);
    // An unregistered class raises here, before anything is made.
    std::unique_ptr<TCustomDataPart> part = CreateDataPartOfClass(block->ReadStr(1));
    // Set before the part reads its data and is bound. The flag stays on after this method; the
    // column's AfterLoad clears it and prepares the part.
    part->SetLoading(true);
    if (PCell own = block->ReadObj(2)) LoadDataPart(*part, own);
    SetDataPart(std::move(part));
  }
  TComponentSaver(*this, tree).LoadProperties();
  if (PCell opts = TComponentSaver::FindValue(tree, kGridTextOptsEntry)) {
    std::unique_ptr<TObjMaker> sub = TObjMaker::CreateOn<TObjMaker>(opts, false);
    TComponentSaver saver(*sub);
    textOpts_->LoadProps(saver);
  }
}

// --- TDGridMultiField -------------------------------------------------------------------------

TDGridMultiField::TDGridMultiField(TComponent* owner) : TDGridColumn(owner) { LiveColumns().insert(this); }

TDGridMultiField::~TDGridMultiField() {
  // Leaves the live set first, so a drop still waiting in the signal queue finds no column. The
  // values then go while the column is still whole, since their parts are unhooked from it.
  LiveColumns().erase(this);
  ClearValues();
}

// Takes ownership. The values are held by pointer, so the returned reference, and the pointers in
// the designer's rows, stay valid when the list grows, until the value is deleted.
TGMFValue& TDGridMultiField::AddValue(std::unique_ptr<TGMFValue> value) {
  TGMFValue& added = *value;
  added.SetColumn(this);
  values_.push_back(std::move(value));
  Redraw();
  return added;
}

// A pointer that isn't in the list changes nothing. The value leaves the list before it is
// destroyed, so whatever its part triggers on the way out sees a list without it.
void TDGridMultiField::DeleteValue(TGMFValue* value) {
  auto it = std::find_if(values_.begin(), values_.end(), [value](const auto& v) { return v.get() == value; });
  if (it == values_.end()) return;
  std::unique_ptr<TGMFValue> taken = std::move(*it);
  values_.erase(it);
  taken.reset();
  Redraw();
}

void TDGridMultiField::ClearValues() { values_.clear(); }

void TDGridMultiField::Redraw() {
  UpdateControl();
  TDGrid* grid = GetGrid();
  // Without a grid control there are no cells to make again, and while loading the list is still
  // incomplete.
  if (grid == nullptr || grid->Grid() == nullptr || IsLoading()) return;
  // The cells hold one value per sub-cell: they are made again for the new count.
  grid->Grid()->ClearCells();
  grid->DataChanged();
}

// Sub-cells show their values as text, so the accepted kinds are those of the text column.
bool TDGridMultiField::ClassAcceptsValueKind(const TClassInfo& cls, const TDPTypeFilterRec& rec) {
  return TDGridEdit::ClassAcceptsValueKind(cls, rec);
}
std::string TDGridMultiField::ClassKindCaption(const TClassInfo&) { return "Мультиполе"_cp; }
std::string TDGridMultiField::ClassKindImage(const TClassInfo&) { return std::string(kKindImage); }

// Completes BindPart for parts that were bound before the header existed.
void TDGridMultiField::AfterCreateControl() {
  TDGridColumn::AfterCreateControl();
  for (const auto& value : values_)
    if (TCustomDataPart* part = value->DataPart()) part->Activate();
}

void TDGridMultiField::AfterLoad() {
  TDGridColumn::AfterLoad();
  // A column stored while it was a single-value one: its part, now read, is its first
  // sub-cell.
  if (DataPart() != nullptr && values_.empty()) ConvertOwnPart();
  // Runs after the conversion above, so the cloned part also leaves the loading state and gets
  // prepared.
  for (const auto& value : values_) {
    if (TCustomDataPart* part = value->DataPart()) {
      part->SetLoading(false);
      part->Prepare();
    }
  }
  // Covers a column that was stored with both sub-cells and an own part: the sub-cells stay and
  // the own part goes.
  DropOwnPart();
}

// The sub-cells' parts got their source in BindPart, so a later change has to be passed on to them
// here.
void TDGridMultiField::DataSourceChanged(TCustomDataSource* old) {
  TDGridColumn::DataSourceChanged(old);
  for (const auto& value : values_)
    if (TCustomDataPart* part = value->DataPart()) part->SetDataSource(DataSource());
}

void TDGridMultiField::LoadFromMaker(TObjMaker& tree) {
  TDGridColumn::LoadFromMaker(tree);
  // Clears before looking for the entry, so loading from a store without one ends with no
  // sub-cells.
  ClearValues();
  PCell stored = TComponentSaver::FindValue(tree, kGridMultiValuesEntry);
  if (stored == nullptr) return;
  std::unique_ptr<TObjMaker> block = TObjMaker::CreateOn<TObjMaker>(stored, false);
  const int32_t count = block->ChildCount(0);
  // Checked before anything is made, so a damaged count can't start a long run of allocations: 256
  // is still read, 257 raises.
  if (count > kMaxSubCells) RaiseError(Format("Слишком много под-ячеек: %d"_cp, {count}));
  for (int32_t i = 1; i <= count; ++i) {
    PCell child = block->ReadObj(i);
    // A missing child is skipped and the later ones move up: with children 1 and 3 stored, they
    // become sub-cells 0 and 1.
    if (child == nullptr) continue;
    std::unique_ptr<TObjMaker> sub = TObjMaker::CreateOn<TObjMaker>(child, false);
    auto value = std::make_unique<TGMFValue>(this);
    value->LoadFromMaker(*sub);
    // Added directly and not through AddValue, which would update the control after every
    // sub-cell; the constructor has already set the column.
    values_.push_back(std::move(value));
  }
}

void TDGridMultiField::SaveToMaker(TObjMaker& tree) {
  // A posted drop may still be waiting. Without this the base would store the own part beside the
  // sub-cell cloned from it.
  DropOwnPart();
  TDGridColumn::SaveToMaker(tree);
  if (values_.empty()) return;
  std::unique_ptr<TObjMaker> block = TObjMaker::CreateNew<TObjMaker>();
  for (size_t i = 0; i < values_.size(); ++i) {
    std::unique_ptr<TObjMaker> sub = TObjMaker::CreateNew<TObjMaker>();
    values_[i]->SaveToMaker(*sub);
    // Children are numbered from 1, so sub-cell 0 is written as child 1, matching the loop in
    // LoadFromMaker.
    block->WriteObj(static_cast<int32_t>(i + 1), sub->ExtractObj(true));
  }
  TComponentSaver::StoreValue(tree, kGridMultiValuesEntry, block->ExtractObj(true));
}

void TDGridMultiField::GetPropPanelClasses(TPropPanelClasses& list) {
  TDGridColumn::GetPropPanelClasses(list);
  list.push_back(&TGMFSubCellsPanel::StaticClass());
  const TClassInfo* partPage = &TSEDataPartPropPanel::StaticClass();
  // The page is looked up by name and may be unregistered; the nil test below then leaves just the
  // data part page to remove.
  const TClassInfo* columnPage = FindDesignerPage("TDGridColumnPropPanel");
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TClassInfo* c) { return c == partPage || (columnPage != nullptr && c == columnPage); }),
             list.end());
}

// Turns an attached part into a sub-cell. It does nothing while DropOwnPart is at work, on an
// empty attach or during loading.
void TDGridMultiField::DataPartAttach() {
  TDGridColumn::DataPartAttach();
  // While loading the part's own block is read after this: AfterLoad converts it.
  if (converting_ || DataPart() == nullptr || IsLoading()) return;
  // A column that has sub-cells keeps them; the part goes all the same.
  if (values_.empty()) ConvertOwnPart();
  // Without a header no activation follows, so the part can go at once.
  if (Header() == nullptr) {
    DropOwnPart();
    return;
  }
  // With a view the field activates the part right after this returns: it goes on the
  // next turn of the loop (or before a save or a fill, whichever comes first).
  AppSignals().PostSignal(TSignalHandler{[](TObject*, TObject* sender, intptr_t) {
                            auto* column = static_cast<TDGridMultiField*>(sender);
                            // The column may have been destroyed before the signal arrives, so its
                            // pointer is looked up in the live set before it is used.
                            if (LiveColumns().count(column) != 0) column->DropOwnPart();
                          },
                                         nullptr},
                          this);
}

// Clones the part instead of taking it over, because the column still owns the original and may be
// in the middle of attaching it. DropOwnPart releases the original later.
void TDGridMultiField::ConvertOwnPart() {
  auto value = std::make_unique<TGMFValue>(this);
  value->SetDataPart(CloneDataPart(DataPart()));
  values_.push_back(std::move(value));
}

// May be called at any time and repeatedly: without an own part it returns at once. The flag keeps
// DataPartAttach from starting a conversion while the part is being removed, and is reset on
// failure too, as otherwise later parts would not be converted.
void TDGridMultiField::DropOwnPart() {
  if (DataPart() == nullptr || converting_) return;
  converting_ = true;
  try {
    SetDataPart(nullptr);
  } catch (...) {
    converting_ = false;
    throw;
  }
  converting_ = false;
  UpdateControl();
}

// Fills one cell for its row. The parts are shared by all rows and are moved to the row just
// before reading, so their state after this call is that of the last filled cell.
void TDGridMultiField::FillCell(TGridCell& cell) {
  // A fill can come before the posted drop.
  DropOwnPart();
  auto* source = dynamic_cast<TClDataSource*>(DataSource());
  if (source == nullptr) return;
  const int32_t row = cell.Coord.Y;
  // The current row reads the current object, the others read the row's element: with CurrentIndex
  // 3, row 3 follows the current object and row 4 reads element 4.
  const bool current = row == source->Selection().CurrentIndex;
  bool anyFailed = false;
  for (size_t i = 0; i < values_.size(); ++i) {
    TGMFValue& value = *values_[i];
    TZnTextContainer& text = cell.GetValue(static_cast<int32_t>(i)).GetText();
    TCustomDataPart* part = value.DataPart();
    if (part == nullptr) {
      // A sub-cell without a part shows a star through the display format while its text stays
      // empty; it does not count as failed.
      text.DisplayFormat.assign(1, '*');
      text.SetText("");
      continue;
    }
    part->SetUseCurrent(current);
    part->SetElement(row);
    const TGridTextLook look{value.HideZeroValue, value.EffectiveTemplate(), &value.TextOpts()};
    // A failure doesn't end the loop: that sub-cell shows "###", the rest still get their values,
    // and the whole cell is tinted afterwards.
    if (!ShowPartText(*part, text, look)) anyFailed = true;
  }
  if (anyFailed) {
    TDGrid* grid = GetGrid();
    const TColor base = grid != nullptr && grid->Grid() != nullptr ? grid->Grid()->Color() : clWhite;
    // The weight is 40 of 256, about 16 percent red: a white grid gives roughly (255, 215, 215).
    cell.SetColor(BlendColors(base, clRed, kGridErrorTint));
  }
}

void TDGridMultiField::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  // The default action belongs to the grid and not to the column, so a column without the focus
  // must leave it alone.
  if (!IsFocusedColumn()) return;
  if (TDGrid* grid = GetGrid()) grid->SetDefaultAction(&grid->Action(gaEdit));
}

// Joins the bindings and skips sub-cells that have none: Name, an unbound one and Price give
// "Name, Price". Without any binding the name is empty.
std::string TDGridMultiField::GetDisplayName() {
  std::string names;
  for (const auto& value : values_) {
    TCustomDataPart* part = value->DataPart();
    const std::string binding = part != nullptr ? part->GetBindingText() : std::string();
    if (binding.empty()) continue;
    if (!names.empty()) names += ", ";
    names += binding;
  }
  return names;
}

std::string TDGridMultiField::GetDesignHint() { return "Мультиполе"_cp; }

TZnImage* TDGridMultiField::GetIcon() {
  // The icon is made on the first request and then kept by the base.
  if (TDGridColumn::GetIcon() == nullptr) SetIcon(TZnImage::CreateByName(kKindImage, 0));
  return TDGridColumn::GetIcon();
}

// --- TGMFSubCellsPanel ------------------------------------------------------------------------

namespace {

// The action is a component of the owner. The steps capture the page, so the owner must be that
// same page for them not to outlive it.
TZnAction* PageAction(TComponent* owner, std::string_view name, std::string_view caption, std::string_view image,
                      std::function<void()> step) {
  TZnAction* action =
      TZnAction::CreateInCategory(owner, "", caption, caption, image, [step](TObject*) { step(); });
  action->SetName(name);
  return action;
}

}  // namespace

// The actions come first because the menu, the tool bar and the tree's double click all refer to
// them. The closing UpdateActions disables the two that need a selected row.
TGMFSubCellsPanel::TGMFSubCellsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Список под-ячеек"_cp;
  ImageName = "list:apply";
  add_ = PageAction(this, "add", "Добавить"_cp, "add", [this] { AddValue(); });
  properties_ = PageAction(this, "view", "Свойства"_cp, "view", [this] { EditValue(); });
  delete_ = PageAction(this, "delete", "Удалить"_cp, "delete", [this] { DeleteValue(); });
  menu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(&menu_->Items(), add_);
  TZnMenuItem::CreateForAction(&menu_->Items(), properties_);
  TZnMenuItem::CreateSeparator(&menu_->Items());
  TZnMenuItem::CreateForAction(&menu_->Items(), delete_);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, 0);
  toolBar_->AddActionButton(add_);
  toolBar_->AddActionButton(properties_);
  toolBar_->AddSpacer();
  toolBar_->AddActionButton(delete_);
  list_ = AddTree(true, "", ckLeft);
  list_->DblClickAction = properties_;
  list_->SetPopupMenu(menu_);
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  UpdateActions();
}

TGMFSubCellsPanel::~TGMFSubCellsPanel() { MarkDestroying(); }

// Nil when the edited entity is of another class; the callers test for it.
TDGridMultiField* TGMFSubCellsPanel::Column() const { return dynamic_cast<TDGridMultiField*>(Entity()); }

TGMFValue* TGMFSubCellsPanel::SelectedValue() const {
  TZnCustomTreeItem* row = list_->GetSelected();
  // The row carries a bare pointer that ShowValueRow put there and does not own the value, so a
  // row must not stay in the list after its value is deleted.
  return row != nullptr ? reinterpret_cast<TGMFValue*>(row->TagObject) : nullptr;
}

namespace {

// Serves new rows and edited ones alike: the caption comes from the part's binding, which the
// dialog can change.
void ShowValueRow(TZnCustomTreeItem& row, TGMFValue& value) {
  auto& item = dynamic_cast<TZnTreeItem&>(row);
  item.GetFirstValue().GetText().SetText(value.ItemCaption());
  item.TagObject = reinterpret_cast<intptr_t>(&value);
}

}  // namespace

void TGMFSubCellsPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  // The rows are made anew from the column, so no pointer from an earlier load stays behind.
  list_->Items().Clear();
  if (TDGridMultiField* column = Column())
    for (int32_t i = 0; i < column->ValueCount(); ++i)
      ShowValueRow(*TZnTreeItem::Create(list_, "", ""), column->Value(i));
  UpdateActions();
}

void TGMFSubCellsPanel::UpdateActions() {
  const bool selected = list_ != nullptr && list_->GetSelected() != nullptr;
  properties_->SetEnabled(selected);
  delete_->SetEnabled(selected);
}

void TGMFSubCellsPanel::AddValue() {
  TDGridMultiField* column = Column();
  if (column == nullptr) return;
  auto value = std::make_unique<TGMFValue>(column);
  // The new sub-cell starts with an attribute part, so the dialog has something to edit.
  value->SetDataPart(std::make_unique<TDPAttr>());
  TGMFValuePropDialog dialog(nullptr);
  dialog.SetPlaceAction(add_);
  dialog.Value = value.get();
  // Until the dialog is accepted the value belongs to this method, so cancelling frees it and
  // leaves the column untouched.
  if (!RunTreeDialog(dialog)) return;
  TGMFValue& added = column->AddValue(std::move(value));
  TZnTreeItem* row = TZnTreeItem::Create(list_, "", "");
  ShowValueRow(*row, added);
  list_->SetSelected(row);
  UpdateActions();
}

void TGMFSubCellsPanel::EditValue() {
  TGMFValue* value = SelectedValue();
  if (value == nullptr) return;
  TGMFValuePropDialog dialog(nullptr);
  dialog.SetPlaceAction(properties_);
  dialog.Value = value;
  // The dialog writes to the value on apply, so cancelling leaves the sub-cell as it was.
  if (!RunTreeDialog(dialog)) return;
  ShowValueRow(*list_->GetSelected(), *value);
  if (TDGridMultiField* column = Column()) column->UpdateControl();
}

void TGMFSubCellsPanel::DeleteValue() {
  TDGridMultiField* column = Column();
  TGMFValue* value = SelectedValue();
  if (column == nullptr || value == nullptr) return;
  if (!AskConfirmation("Удаление"_cp, "Продолжить ?"_cp)) return;
  // The value was read from the row beforehand. The row goes first, so a selection change caused
  // by its removal can't reach a pointer to a freed value.
  delete list_->GetSelected();
  column->DeleteValue(value);
  UpdateActions();
}

// --- TGMFValuePropDialog ----------------------------------------------------------------------

TGMFValuePropDialog::TGMFValuePropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства под-ячейки"_cp);
  GetIcon()->SetImageName("view");
  TZnPanel* page = PageControl().AddPanelPage("Основные"_cp, "object", nullptr);
  TZnLayout* column = TZnLayout::CreateFor(page, false, lkColumn);
  TBuilderTarget target(*column);
  template_ = AddCaptionedControl<TTemplateField>("Шаблон"_cp, ckLeft);
  hideZero_ = AddCheckBox("Скрыть нулевые значения"_cp, nullptr);
  looks_ = AddGroupBox("Визуальные свойства ячейки"_cp, gbColumn | gbPush);
  // The sample only carries the edited copy; the selectors show the look themselves.
  sample_ = new TZnLabel(this);
  // Stays hidden and serves as the working copy of the text options, which the selectors below
  // edit in place of the value's own.
  sample_->SetParent(page);
  sample_->SetVisible(false);
  AddGridTextSelectors(*looks_, sample_->Text(), kSelectFont | kSelectAlign | kSelectBorder);
  // Closes the group box that gbPush made the building target.
  PopLayout();
  partPage_ = PageControl().AddPage<TSelectDataPartPropPanel>(nullptr, "");
}

TGMFValuePropDialog::~TGMFValuePropDialog() = default;

void TGMFValuePropDialog::LoadControls() {
  if (Value != nullptr) {
    // The page needs the source and the part before the inherited call below loads the controls;
    // the code after that call can then ask the page for its working part.
    if (TDGridMultiField* column = Value->Column()) partPage_->SetDataSource(column->DataSource());
    partPage_->SetEditedPart(Value->DataPart());
  }
  TZnTreePageDialog::LoadControls();
  if (Value == nullptr) return;
  TCustomDataPart* part = Value->DataPart();
  template_->SetInheritedTemplate(part != nullptr ? part->GetTemplate() : std::string());
  template_->SetTemplateText(Value->Template);
  // The page's working part is preferred, as it is the one that apply hands over; the value's own
  // part stands in when the page has none.
  TCustomDataPart* shown = partPage_->WorkingPart() != nullptr ? partPage_->WorkingPart() : part;
  const TAtomClass* valueClass = shown != nullptr ? shown->ValueClass() : nullptr;
  // A part that declares no kind tells it by its value.
  if (valueClass == nullptr && shown != nullptr)
    if (TAtomValue* atom = shown->GetAtomValue()) valueClass = &atom->AtomClass();
  template_->SetKind(AtomValueFormatKind(valueClass));
  hideZero_->SetChecked(Value->HideZeroValue ? 1 : 0);
  // Copies the options, so changes in the selectors stay in the sample until apply.
  sample_->Text().Assign(&Value->TextOpts());
}

void TGMFValuePropDialog::ApplyChanges() {
  TZnTreePageDialog::ApplyChanges();
  if (Value == nullptr) return;
  // The page gives up its part to the sub-cell, which frees its previous one. Pointers to the old
  // part are invalid from here on.
  Value->SetDataPart(partPage_->TakePanelDataPart());
  Value->Template = template_->GetTemplateText();
  Value->HideZeroValue = hideZero_->IsChecked();
  Value->TextOpts().Assign(&sample_->Text());
}

// --- Start-up ---------------------------------------------------------------------------------

void RegisterGridMultiField() {
  if (gStarts++ > 0) return;
  using V = TGMFValue;
  // The properties that saving and loading a sub-cell go through, besides its part and text
  // options, which are stored under their own keys.
  RegisterPublishedProps(V::StaticClass(),
                         {OrdinalProp<V>(
                              "HideZeroValue", TPropKind::Boolean, 0, [](const V& o) { return o.HideZeroValue ? 1 : 0; },
                              [](V& o, int32_t v) { o.HideZeroValue = v != 0; }),
                          TextProp<V>(
                              "Template", [](const V& o) { return o.Template; },
                              [](V& o, std::string_view v) { o.Template = std::string(v); })});
  TClassList& classes = GetScenarioEntityClasses();
  // Unregistering leaves the class in both lists, so they are searched first; otherwise a second
  // start would add it twice.
  bool known = false;
  for (int32_t i = 0; i < classes.GetCount() && !known; ++i) known = &classes.GetItem(i) == &TDGridMultiField::StaticClass();
  if (!known) classes.RegisterClass(TDGridMultiField::StaticClass());
  // The field list may be absent; the column is then registered as an entity class alone.
  if (TClassList* fields = DataFieldClassList()) {
    const TClassInfo& cls = DataFieldClassOf<TDGridMultiField>();
    known = false;
    for (int32_t i = 0; i < fields->GetCount() && !known; ++i) known = &fields->GetItem(i) == &cls;
    if (!known) fields->RegisterClass(cls);
  }
  RegisterDesignerPage("TGMFSubCellsPanel", TGMFSubCellsPanel::StaticClass());
}

void UnregisterGridMultiField() {
  // A surplus call returns without touching the count, and an inner one of a nested pair just
  // lowers it.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterDesignerPage("TGMFSubCellsPanel");
  UnregisterPublishedProps(TGMFValue::StaticClass());
}

}  // namespace zn
