/*
 * Provides the designer's pages and dialogs for a Gantt tree: its scale, its current date part,
 * and the bands and graphs of its item kinds. Each page copies the edited object into its controls
 * in LoadControls and writes them back in ApplyChanges, so the object must be set before loading.
 * The bands page opens a dialog on a new element or on a copy, and the kind changes only when that
 * dialog is accepted. RegisterGanttPages connects all this to the designer and to the Gantt
 * classes.
 */
#include "dataparts/design/DP_GanttPages.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/design/DP_GanttPropAdapters.h"
#include "dataparts/gantt/GanttRowElements.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/gantt/GanttTreeItem.h"
#include "dataparts/tree/TreeCustom.h"
#include "dataparts/tree/TreePages.h"
#include "designer/properties/ZnPropEditor.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/ScenarioEntity.h"
#include "shell/SC_DataPart.h"

namespace zn {

using ZnPropEditor::TPropEditorSimplePanel;

namespace {

// A chooser page of a definition: the part name it edits and its caption.
struct TPartChooser {
  // The key given to GetPart and SetPart.
  std::string_view Name;
  std::string_view Caption;  // of a static literal
};

// The caption is passed twice, so one text fills both places of the action. The step is captured
// by value and called without the sender.
TZnAction* PageAction(TComponent* owner, std::string_view caption, std::string_view image,
                      std::function<void()> step) {
  return TZnAction::CreateInCategory(owner, "", caption, caption, image, [step](TObject*) { step(); });
}

// The tag holds the element's address as an integer, written by ShowElementRow. The row does not
// own the element, so the pointer is good only as long as the element exists.
TGanttItemElem* ElementOfRow(const TZnCustomTreeItem* row) {
  return row != nullptr ? reinterpret_cast<TGanttItemElem*>(row->TagObject) : nullptr;
}

// The binding text of a definition's part; empty without the part.
std::string BindingText(const TGanttItemElem& element, std::string_view name) {
  TCustomDataPart* part = element.GetPart(name);
  return part != nullptr ? part->GetBindingText() : std::string();
}

// The first column's dot: Wingdings "l" at size 14 in the colour, centred without
// borders, since the narrow column would otherwise cut it to an ellipsis.
void ShowDot(TZnTreeItem& row, TColor color) {
  TZnTextContainer& text = row.GetValue(0).GetText();
  text.SetBorders(TRect{0, 0, 0, 0});
  text.SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  auto font = std::make_unique<TZnFont>();
  font->SetName("Wingdings");
  font->SetSize(14);
  font->SetColor(color);
  text.SetFont(font.release());
  // The font was released from its unique_ptr just above; this flag makes the text container its
  // owner.
  text.FontOwned = true;
  text.SetText("l");
}

// A page of the look of a definition: a property sheet over its adapter, without header.
template <typename Adapter>
TPropEditorSimplePanel* AddLookPage(TZnTreePageControl& pages) {
  // The page knows only this one adapter class. It stays without an object until the dialog's
  // LoadControls calls SelectObject.
  auto* page = pages.AddPage<TPropEditorSimplePanel>(nullptr, "Визуальные свойства"_cp);
  page->RegisterAdapters({&ComProps::AdapterClassOf<Adapter>()});
  page->ShowHeader(false);
  page->SetFrame(fsSunken);
  page->SetSkinType(1);
  return page;
}

// A chooser of a definition's part under the parent page's item.
TSelectDataPartPropPanel* AddPartPage(TZnTreePageControl& pages, TZnTreeItem* parent, std::string_view caption) {
  return pages.AddPage<TSelectDataPartPropPanel>(parent, caption);
}

// The chooser shows the definition's part; a new part gets the kind's template source.
void LoadChooser(TSelectDataPartPropPanel& chooser, TGanttItemElem& element, std::string_view name) {
  // An element without an owner kind gives a nil source, which is why new elements get their
  // OwnerKind before a dialog is opened on them.
  TCustomDataSource* source = element.OwnerKind != nullptr ? element.OwnerKind->GetDataSource() : nullptr;
  chooser.SetDataSource(source);
  chooser.SetEditedPart(element.GetPart(name));
}

// The main panel of the client application the kind's tree runs in; nil when none.
TZnCustomPanel* MainPanelOf(TDPTreeItemCustom& kind) {
  // Each link of the chain may be missing, and the caller then opens its dialog without a parent.
  TClientSession* session = kind.Entity() != nullptr ? kind.Entity()->GetSession() : nullptr;
  auto* app = session != nullptr ? dynamic_cast<TClientApplication*>(session->GetApplication()) : nullptr;
  return app != nullptr ? app->GetMainPanel() : nullptr;
}

// The page's form's parent, where its dialogs open.
void ParentToPage(TZnCustomForm& dialog, TControl& page) {
  // Without a form, or with a form that has no parent, the dialog is left as it is.
  TWinControl* form = FindParentForm(&page);
  if (form != nullptr && form->Parent() != nullptr) dialog.SetParent(form->Parent());
}

}  // namespace

// --- TGanttTreePropPanel ---------------------------------------------------------------------------

TGanttTreePropPanel::TGanttTreePropPanel(TComponent* owner) : TTreeItemsPropPanelCustom(owner) {
  Caption = "Свойства диаграммы Гантта"_cp;
  // Limits the kinds that can be created on this page to labels and Gantt items.
  CreatableClasses().RegisterClasses({&TDPTreeItemLabel::StaticClass(), &TDPTreeItemGantt::StaticClass()});
  TZnLayout* column = OwnLayout();
  TBuilderTarget target(*column);
  scale_ = AddComboBox("Текущий масштаб"_cp, ckLeft, nullptr);
  // The scale row comes first, above the kinds.
  TObject* row = scale_->Layout() != column && scale_->Layout() != nullptr ? static_cast<TObject*>(scale_->Layout())
                                                                          : static_cast<TObject*>(scale_);
  // If the combo box was put into a layout of its own, that layout is the column's direct item and
  // must be moved in place of the box.
  column->MoveItem(row, 0);
  const std::string_view names[] = {"Минуты"_cp,           "Часы точно"_cp,          "Часы"_cp,
                                    "Дни"_cp,              "По два дня"_cp,          "Недели"_cp,
                                    "Месяцы и кварталы"_cp, "Месяцы и полугодия"_cp, "Кварталы"_cp,
                                    "Полугодия"_cp};
  // The position in the list is the stored scale value: "Дни" is the fourth name, has data 3 and
  // is applied as SetScale(3). A name inserted in the middle would therefore change the meaning of
  // all values after it.
  for (size_t i = 0; i < std::size(names); ++i) scale_->AddItem(names[i], "", static_cast<intptr_t>(i));
}

TGanttTreePropPanel::~TGanttTreePropPanel() { MarkDestroying(); }

// Nil when the edited entity is no Gantt tree; loading and applying then leave the scale alone.
TDPGanttTree* TGanttTreePropPanel::GanttTree() const { return dynamic_cast<TDPGanttTree*>(Entity()); }

void TGanttTreePropPanel::LoadControls() {
  TTreeItemsPropPanelCustom::LoadControls();
  if (TDPGanttTree* tree = GanttTree()) scale_->SelectByData(tree->Scale());
}

void TGanttTreePropPanel::ApplyChanges() {
  TTreeItemsPropPanelCustom::ApplyChanges();
  TDPGanttTree* tree = GanttTree();
  // With nothing selected in the combo box the tree keeps its scale.
  if (tree == nullptr || scale_->Selected() == nullptr) return;
  tree->SetScale(static_cast<uint8_t>(scale_->SelectedData()));
}

// --- TGanttTreeCurDatePropPanel ----------------------------------------------------------------------

TGanttTreeCurDatePropPanel::TGanttTreeCurDatePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Текущая дата диаграммы Гантта"_cp;
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  part_ = AddControl<TSelectDataPartPropPanel>();
}

TGanttTreeCurDatePropPanel::~TGanttTreeCurDatePropPanel() { MarkDestroying(); }

TDPGanttTree* TGanttTreeCurDatePropPanel::GanttTree() const { return dynamic_cast<TDPGanttTree*>(Entity()); }

void TGanttTreeCurDatePropPanel::LoadControls() {
  TSEPropPanel::LoadControls();
  TDPGanttTree* tree = GanttTree();
  if (tree == nullptr) return;
  // The chooser gets its source and part first and is loaded last, so that its controls are filled
  // from the current date part.
  part_->SetDataSource(tree->DataSource());
  part_->SetEditedPart(tree->CurrentDatePart());
  part_->LoadControls();
}

void TGanttTreeCurDatePropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  TDPGanttTree* tree = GanttTree();
  if (tree == nullptr) return;
  // The chooser applies its own controls before its part is taken, so the part given to the tree
  // has the user's latest input.
  part_->ApplyChanges();
  tree->SetCurrentDatePart(part_->TakePanelDataPart());
  // The chooser shows the part the tree now holds.
  part_->SetEditedPart(tree->CurrentDatePart());
  part_->LoadControls();
}

// --- TDPGanttItemBandsPropPanel -------------------------------------------------------------------

TDPGanttItemBandsPropPanel::TDPGanttItemBandsPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Диапазоны"_cp;
  ImageName = "vector_active";
  addBand_ = PageAction(this, "Добавить полоску"_cp, "add", [this] { AddBand(); });
  addGraph_ = PageAction(this, "Добавить график"_cp, "func_minmax::::add", [this] { AddGraph(); });
  edit_ = PageAction(this, "Изменить"_cp, "view", [this] { EditElement(); });
  delete_ = PageAction(this, "Удалить"_cp, "delete", [this] { DeleteElement(); });
  up_ = PageAction(this, "Вверх"_cp, "up", [this] { MoveUp(); });
  down_ = PageAction(this, "Вниз"_cp, "down", [this] { MoveDown(); });
  auto* menu = new TZnPopupMenu(this);
  TZnLayout* row = TZnLayout::CreateFor(this, false, lkRow);
  row->SetSpacing(0);
  row->SetMargin(4);
  TBuilderTarget target(*row);
  list_ = AddTree(true, "", ckLeft);
  list_->AddColumn("", "colors", 20);
  list_->AddColumn("Название"_cp, "", 100);
  list_->AddColumn("Описание"_cp, "", 200);
  list_->SetShowHeader(true);
  toolBar_ = AddToolBar(1, 0, 0);
  // The toolbar and the popup menu share the same action objects, so enabling or disabling an
  // action once affects both.
  for (TZnAction* action : {addBand_, addGraph_, edit_, delete_, up_, down_}) {
    toolBar_->AddActionButton(action);
    TZnMenuItem::CreateForAction(&menu->Items(), action);
  }
  list_->SetPopupMenu(menu);
  list_->DblClickAction = edit_;
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateElementActions(); };
  // The column widths are kept with the dialog's placement.
  AddExtraControl(list_);
  // No row is selected yet, so editing and deleting start disabled.
  UpdateElementActions();
}

TDPGanttItemBandsPropPanel::~TDPGanttItemBandsPropPanel() { MarkDestroying(); }

TGanttItemElem* TDPGanttItemBandsPropPanel::SelectedElement() const { return ElementOfRow(list_->GetSelected()); }

void TDPGanttItemBandsPropPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  FillElements();
  UpdateElementActions();
}

// Rebuilds all rows in the order of the kind's elements, so the row at position i shows element i;
// MoveSelected relies on this. The rebuild also drops the selection, so callers update the actions
// or select a row again. Without a kind the list is just emptied.
void TDPGanttItemBandsPropPanel::FillElements() {
  list_->BeginUpdate();
  try {
    list_->Items().Clear();
    if (EditedKind != nullptr)
      for (int32_t i = 0; i < EditedKind->GanttElementCount(); ++i)
        ShowElementRow(*TZnTreeItem::Create(list_, "", ""), *EditedKind->GanttElementAt(i));
  } catch (...) {
    // Closes the update on an error as well, then passes the error on.
    list_->EndUpdate();
    throw;
  }
  list_->EndUpdate();
}

// Fills both a new row and an existing one after an edit. An element that is neither a band nor a
// graph shows its own name, no description and colour 0.
void TDPGanttItemBandsPropPanel::ShowElementRow(TZnCustomTreeItem& row, TGanttItemElem& element) {
  // The cast to a reference throws std::bad_cast for a row of another class.
  auto& item = dynamic_cast<TZnTreeItem&>(row);
  item.TagObject = reinterpret_cast<intptr_t>(&element);
  std::string name = element.ElemName;
  std::string description;
  TColor color = 0;
  if (auto* band = dynamic_cast<TGanttBand*>(&element)) {
    // An unnamed band is shown by its number: index 2 gives "Диапазон 2". The number is copied
    // into the text, so rows must be shown anew after elements are moved or removed.
    if (name.empty()) name = "Диапазон "_cp + std::to_string(element.Index);
    // The description needs both ends: bindings A and B give "A - B", while a band with only one
    // of them has no description.
    if (element.GetPart(kStartDP) != nullptr && element.GetPart(kEndDP) != nullptr)
      description = BindingText(element, kStartDP) + " - " + BindingText(element, kEndDP);
    color = band->BandColor;
  } else if (auto* graphic = dynamic_cast<TGanttGraphic*>(&element)) {
    if (name.empty()) name = "График "_cp + std::to_string(element.Index);
    description = BindingText(element, kDataDP);
    color = graphic->FillColor;
  }
  ShowDot(item, color);
  item.GetValue(1).GetText().SetText(name);
  item.GetValue(2).GetText().SetText(description);
}

// Only editing and deleting follow the selection. The steps for adding and moving check by
// themselves for a missing kind or element and then do nothing.
void TDPGanttItemBandsPropPanel::UpdateElementActions() {
  const bool selected = list_ != nullptr && list_->GetSelected() != nullptr;
  addBand_->SetEnabled(true);
  addGraph_->SetEnabled(true);
  edit_->SetEnabled(selected);
  delete_->SetEnabled(selected);
}

// Runs the edit dialog on an element that is not yet in the kind. If there is no dialog or the
// user cancels, the function returns and the unique_ptr frees the element, so neither the kind nor
// the list has changed.
void TDPGanttItemBandsPropPanel::AddElement(std::unique_ptr<TGanttItemElem> element, TZnAction& action) {
  // Must be set before the dialog loads, because its part choosers take their data source from the
  // owner kind.
  element->OwnerKind = EditedKind;
  element->Activate();
  std::unique_ptr<TZnPropDialog> dialog(element->CreateEditDialog(nullptr));
  if (!dialog) return;
  ParentToPage(*dialog, *this);
  dialog->SetPlaceAction(&action);
  if (!RunTreeDialog(*dialog)) return;
  // The kind owns the element from here on and the local pointer is empty, so the row is filled
  // through the returned reference.
  TGanttItemElem& added = EditedKind->AddElement(std::move(element));
  TZnTreeItem* row = TZnTreeItem::Create(list_, "", "");
  ShowElementRow(*row, added);
  list_->SetSelected(row);
  UpdateElementActions();
}

void TDPGanttItemBandsPropPanel::AddBand() {
  if (EditedKind == nullptr) return;
  auto band = std::make_unique<TGanttBand>();
  band->OwnerKind = EditedKind;
  // The start and end choosers do not offer an empty choice, so a new band begins with an
  // attribute part for each of them.
  band->SetPart(kStartDP, std::make_unique<TDPAttr>());
  band->SetPart(kEndDP, std::make_unique<TDPAttr>());
  AddElement(std::move(band), *addBand_);
}

void TDPGanttItemBandsPropPanel::AddGraph() {
  if (EditedKind == nullptr) return;
  auto graphic = std::make_unique<TGanttGraphic>();
  graphic->OwnerKind = EditedKind;
  // The data and the maximum each begin with an attribute part, so both choosers have something to
  // edit.
  graphic->SetPart(kDataDP, std::make_unique<TDPAttr>());
  graphic->SetPart(kMaximumDP, std::make_unique<TDPAttr>());
  AddElement(std::move(graphic), *addGraph_);
}

// The dialog works on a clone, so cancelling leaves the element as it was. On acceptance the clone
// is assigned back into the same element, which keeps its address and thus the pointer in the
// row's tag. The clone is declared before the dialog and so outlives it, as the dialog points at
// it.
void TDPGanttItemBandsPropPanel::EditElement() {
  TGanttItemElem* element = SelectedElement();
  if (element == nullptr) return;
  std::unique_ptr<TGanttItemElem> copy = TGanttItemElem::CloneElem(*element);
  std::unique_ptr<TZnPropDialog> dialog(copy->CreateEditDialog(nullptr));
  if (!dialog) return;
  dialog->SetPlaceAction(edit_);
  if (!RunTreeDialog(*dialog)) return;
  element->AssignElem(*copy);
  ShowElementRow(*list_->GetSelected(), *element);
}

void TDPGanttItemBandsPropPanel::DeleteElement() {
  TGanttItemElem* element = SelectedElement();
  if (EditedKind == nullptr || element == nullptr) return;
  if (!TreeConfirm("Удаление"_cp, "Продолжить?"_cp, delete_)) return;
  // The row is fetched before the element is removed; after the removal the element pointer is no
  // longer used.
  TZnCustomTreeItem* row = list_->GetSelected();
  EditedKind->RemoveElement(element);
  delete row;
  // The rows after it show their new numbers.
  FillElements();
  UpdateElementActions();
}

void TDPGanttItemBandsPropPanel::MoveSelected(bool up) {
  TGanttItemElem* element = SelectedElement();
  if (EditedKind == nullptr || element == nullptr) return;
  if (up)
    EditedKind->MoveElementUp(element);
  else
    EditedKind->MoveElementDown(element);
  FillElements();
  // The rebuild made new rows, so the moved element is found by its index: one that went up from 2
  // to 1 is selected at row 1. This relies on the kind updating Index when it moves an element.
  list_->SetSelected(list_->Items().GetItem(element->Index));
  UpdateElementActions();
}

void TDPGanttItemBandsPropPanel::MoveUp() { MoveSelected(true); }

void TDPGanttItemBandsPropPanel::MoveDown() { MoveSelected(false); }

// --- TDPGanttItemPropDialog ------------------------------------------------------------------------

TDPGanttItemPropDialog::TDPGanttItemPropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства списка объектов"_cp);
  GetIcon()->SetImageName("view");
  StorePlacement = true;
  listPage_ = PageControl().AddPage<TDPDSListPropPanel>(nullptr, "");
  fieldsPage_ = PageControl().AddPage<TDPFieldsPropPanel>(nullptr, "");
  bandsPage_ = PageControl().AddPage<TDPGanttItemBandsPropPanel>(nullptr, "");
  AddStoredPart(bandsPage_);
}

// The kind is handed to the pages before the base call, because the pages read it while they load.
void TDPGanttItemPropDialog::LoadControls() {
  listPage_->Kind = EditedKind;
  fieldsPage_->Kind = EditedKind;
  bandsPage_->EditedKind = EditedKind;
  TZnTreePageDialog::LoadControls();
}

// The dialog lives on the stack and must get its kind before it runs, since loading passes it on
// to the pages. The result is that of RunTreeDialog.
bool RunGanttItemPropDialog(TDPTreeItemGantt& kind, TObject* action) {
  TDPGanttItemPropDialog dialog(nullptr);
  if (TZnCustomPanel* main = MainPanelOf(kind)) dialog.SetParent(main);
  if (action != nullptr) dialog.SetPlaceAction(action);
  dialog.EditedKind = &kind;
  return RunTreeDialog(dialog);
}

// --- TDPGanttBandPropDialog ------------------------------------------------------------------------

namespace {

// The order matters: entry i belongs to parts_[i], and the first two entries, start and end, are
// the required ones. A new optional part must therefore come after them, and parts_ needs a place
// for it.
const TPartChooser kBandChoosers[] = {
    {kStartDP, "Начало"_cp},   {kEndDP, "Конец"_cp}, {kLabelDP, "Подпись"_cp}, {kColorDP, "Цвет"_cp},
    {kEnabledDP, "Разрешить перемещение"_cp},
};

}  // namespace

TDPGanttBandPropDialog::TDPGanttBandPropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства диапазона"_cp);
  GetIcon()->SetImageName("vector_active");
  StorePlacement = true;
  TZnPanel* main = PageControl().AddPanelPage("Основные"_cp, "object", nullptr);
  TZnLayout* column = TZnLayout::CreateFor(main, false, lkColumn);
  {
    TBuilderTarget target(*column);
    name_ = AddEdit("Название диапазона (Например, \"план\", \"факт\")"_cp, ckTop);
    addOneDay_ = AddCheckBox("Добавить 1 день к последней дате"_cp, nullptr);
    moveLeft_ = AddCheckBox("Разрешить двигать левую границу"_cp, nullptr);
    moveRight_ = AddCheckBox("Разрешить двигать правую границу"_cp, nullptr);
    transparent_ = AddCheckBox("Прозрачен для мышки"_cp, nullptr);
    // The group box becomes the current layout, so the controls up to PopLayout are placed inside
    // it.
    placeBox_ = AddGroupBox("Координаты по вертикали"_cp, gbColumn | gbPush);
    autoPlace_ = AddCheckBox("Располагать автоматически"_cp, [this](TObject*) { AutoPlaceClick(); });
    top_ = AddSpinEdit("Верхняя граница в %"_cp, ckLeft);
    bottom_ = AddSpinEdit("Нижняя граница в %"_cp, ckLeft);
    PopLayout();
  }
  // The vertical limits are percentages, hence the cap of 100.
  top_->MaxValue = 100;
  bottom_->MaxValue = 100;
  look_ = AddLookPage<TDPGanttBandPropAdapter>(PageControl());
  TZnPanel* range = PageControl().AddPanelPage("Диапазон"_cp, "vector_active", nullptr);
  // The item of the range page serves as the parent of the part choosers in the page tree.
  TZnTreeItem* rangeItem = TZnTreePageControl::ItemOf(*range);
  for (size_t i = 0; i < std::size(kBandChoosers); ++i)
    parts_[i] = AddPartPage(PageControl(), rangeItem, kBandChoosers[i].Caption);
  // The label, the colour and the condition are optional: the chooser offers none.
  for (size_t i = 2; i < std::size(kBandChoosers); ++i) parts_[i]->AllowNone = true;
}

TDPGanttBandPropDialog::~TDPGanttBandPropDialog() = default;

// The limits can be edited only when placement is not automatic. Disabling them does not clear
// their values; ApplyChanges ignores the values and stores zeros.
void TDPGanttBandPropDialog::AutoPlaceClick() {
  const bool manual = !autoPlace_->IsChecked();
  top_->SetEnabled(manual);
  bottom_->SetEnabled(manual);
}

// Fills the controls and hands each chooser its part, then calls the base last, because the base
// loads the pages and they need the parts by then. Without a band only the base runs.
void TDPGanttBandPropDialog::LoadControls() {
  if (TGanttBand* band = EditedBand) {
    name_->SetTextNoEvent(band->ElemName);
    // AllowedMoves is a bit mask: 1 allows moving the left edge, 2 the right one, and 3 both.
    moveLeft_->SetChecked((band->AllowedMoves & 1) != 0 ? 1 : 0);
    moveRight_->SetChecked((band->AllowedMoves & 2) != 0 ? 1 : 0);
    transparent_->SetChecked(band->MouseTransparent ? 1 : 0);
    for (size_t i = 0; i < std::size(kBandChoosers); ++i) LoadChooser(*parts_[i], *band, kBandChoosers[i].Name);
    // There is no separate flag for automatic placement: both limits at zero stand for it. Limits
    // of 0 and 0 entered by hand therefore come back as automatic.
    autoPlace_->SetChecked(band->VertTop == 0 && band->VertBottom == 0 ? 1 : 0);
    top_->SetValueSilently(band->VertTop);
    bottom_->SetValueSilently(band->VertBottom);
    addOneDay_->SetChecked(band->AddOneDay ? 1 : 0);
    // Called directly to bring the spin edits in line with the check box just loaded, whether or
    // not setting it fired the click handler.
    AutoPlaceClick();
    look_->SelectObject(band);
  }
  TZnTreePageDialog::LoadControls();
}

// The base goes first so that the pages have applied their controls before the parts are taken
// from the choosers.
void TDPGanttBandPropDialog::ApplyChanges() {
  TZnTreePageDialog::ApplyChanges();
  TGanttBand* band = EditedBand;
  if (band == nullptr) return;
  band->ElemName = name_->Text().Text();
  // Each part passes from its chooser to the band and replaces what the band had under that name.
  for (size_t i = 0; i < std::size(kBandChoosers); ++i)
    band->SetPart(kBandChoosers[i].Name, parts_[i]->TakePanelDataPart());
  band->AddOneDay = addOneDay_->IsChecked();
  band->MouseTransparent = transparent_->IsChecked();
  // The reverse of loading: with only the right edge allowed the mask is 2, with both it is 2 | 1
  // = 3.
  band->AllowedMoves = static_cast<uint8_t>((moveRight_->IsChecked() ? 2 : 0) | (moveLeft_->IsChecked() ? 1 : 0));
  if (autoPlace_->IsChecked()) {
    band->VertTop = 0;
    band->VertBottom = 0;
  } else {
    // Fractions are cut, so 12.7 becomes 12.
    const auto top = static_cast<int32_t>(std::trunc(top_->Value));
    const auto bottom = static_cast<int32_t>(std::trunc(bottom_->Value));
    // The limits may be entered in either order: 70 as top and 30 as bottom are stored as 30 and
    // 70.
    band->VertTop = std::min(top, bottom);
    band->VertBottom = std::max(top, bottom);
  }
}

// --- TDPGanttGraphicPropDialog -----------------------------------------------------------------------

namespace {

// Entry i belongs to parts_[i], and the same index is used for creating, loading and applying.
const TPartChooser kGraphicChoosers[] = {{kDataDP, "Данные"_cp}, {kMaximumDP, "Максимум по данным"_cp}};

}  // namespace

TDPGanttGraphicPropDialog::TDPGanttGraphicPropDialog(TComponent* owner) : TZnTreePageDialog(owner) {
  GetCaption()->SetText("Свойства графика"_cp);
  GetIcon()->SetImageName("func_minmax");
  StorePlacement = true;
  TZnPanel* main = PageControl().AddPanelPage("Основные"_cp, "object", nullptr);
  TZnLayout* column = TZnLayout::CreateFor(main, false, lkColumn);
  {
    TBuilderTarget target(*column);
    name_ = AddEdit("Название графика"_cp, ckTop);
  }
  look_ = AddLookPage<TDPGanttGraphicPropAdapter>(PageControl());
  for (size_t i = 0; i < std::size(kGraphicChoosers); ++i) {
    // With no parent item these choosers are top-level pages, unlike those of a band.
    parts_[i] = AddPartPage(PageControl(), nullptr, kGraphicChoosers[i].Caption);
    parts_[i]->ShowEditCheck = false;
  }
}

TDPGanttGraphicPropDialog::~TDPGanttGraphicPropDialog() = default;

// The name, the parts and the look are set before the base call that loads the pages; without a
// graph only the base runs.
void TDPGanttGraphicPropDialog::LoadControls() {
  if (TGanttGraphic* graphic = EditedGraphic) {
    name_->SetTextNoEvent(graphic->ElemName);
    for (size_t i = 0; i < std::size(kGraphicChoosers); ++i)
      LoadChooser(*parts_[i], *graphic, kGraphicChoosers[i].Name);
    look_->SelectObject(graphic);
  }
  TZnTreePageDialog::LoadControls();
}

void TDPGanttGraphicPropDialog::ApplyChanges() {
  // The choosers must have applied their controls before their parts are moved into the graph
  // below.
  TZnTreePageDialog::ApplyChanges();
  TGanttGraphic* graphic = EditedGraphic;
  if (graphic == nullptr) return;
  graphic->ElemName = name_->Text().Text();
  for (size_t i = 0; i < std::size(kGraphicChoosers); ++i)
    graphic->SetPart(kGraphicChoosers[i].Name, parts_[i]->TakePanelDataPart());
}

// --- Start-up -------------------------------------------------------------------------------------

void RegisterGanttPages() {
  // The look pages of both element dialogs are built over these adapters, so they are registered
  // before any dialog can be created.
  RegisterGanttPropAdapters();
  RegisterDesignerPage("TGanttTreePropPanel", TGanttTreePropPanel::StaticClass());
  RegisterDesignerPage("TGanttTreeCurDatePropPanel", TGanttTreeCurDatePropPanel::StaticClass());
  // The factory returns a raw pointer that the caller must own; the bands page wraps it in a
  // unique_ptr. The element is set here because the dialog loads nothing without it, and it must
  // outlive the dialog, which keeps only a pointer.
  SetGanttElemDialogFactory(TGanttBand::StaticClass(), [](TGanttItemElem& element, TComponent* owner) -> TZnPropDialog* {
    auto* dialog = new TDPGanttBandPropDialog(owner);
    dialog->EditedBand = dynamic_cast<TGanttBand*>(&element);
    return dialog;
  });
  SetGanttElemDialogFactory(TGanttGraphic::StaticClass(),
                            [](TGanttItemElem& element, TComponent* owner) -> TZnPropDialog* {
                              auto* dialog = new TDPGanttGraphicPropDialog(owner);
                              dialog->EditedGraphic = dynamic_cast<TGanttGraphic*>(&element);
                              return dialog;
                            });
  SetGanttItemDialogRunner(RunGanttItemPropDialog);
}

// Undoes the connections in reverse order. The page names must match those used at registration,
// since a page is unregistered by its name alone.
void UnregisterGanttPages() {
  SetGanttItemDialogRunner(nullptr);
  SetGanttElemDialogFactory(TGanttGraphic::StaticClass(), nullptr);
  SetGanttElemDialogFactory(TGanttBand::StaticClass(), nullptr);
  UnregisterDesignerPage("TGanttTreeCurDatePropPanel");
  UnregisterDesignerPage("TGanttTreePropPanel");
}

}  // namespace zn
