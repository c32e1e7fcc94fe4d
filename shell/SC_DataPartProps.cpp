/*
 * Lets form elements take their look and behaviour from data by giving each named slot an optional
 * data part whose value can be read as a flag, date, number or text. A change announced by a part
 * travels through its slot's PartChanged to the list's OnPropChanged, while a data source set on
 * the list travels down to the parts. Loading builds each part apart from its slot and swaps it in
 * only when complete. The designer page shows one row per slot and keeps the slot's address in the
 * row's tag, so rows must be rebuilt with LoadControls when the set of slots changes.
 */
#include "shell/SC_DataPartProps.h"

#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/SC_DSBase.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

namespace {

// LoadFrom looks for this name and SaveHostedDataPart writes it, so the two must stay equal or
// stored parts would be skipped on loading.
constexpr std::string_view kPartClassEntry = "DataPartClass";

// The atom of the slot's value, refreshed; nil without a part, a node or an atom.
TAtomValue* SlotAtom(TCustomDataPart* part) {
  return part != nullptr ? part->GetAtomValue() : nullptr;
}

}  // namespace

// --- TDPProp -----------------------------------------------------------------------------

TDPProp::TDPProp(std::string_view guid, std::string_view imageName, std::string_view caption)
    : imageName_(imageName), caption_(caption), guid_(guid) {}

TDPProp::~TDPProp() = default;

std::unique_ptr<TDPProp> TDPProp::Clone() const {
  auto clone = std::make_unique<TDPProp>(guid_, imageName_, caption_);
  // The clone has no list yet, so its part is bound to a nil source here; AddProps supplies the
  // list and the real source later.
  clone->SetDataPart(CloneDataPart(dataPart_.get()));
  return clone;
}

void TDPProp::Assign(const TDPProp& source) {
  if (&source == this) return;
  // Cloning comes first because it can fail; the texts and the old part are then still untouched.
  // The slot's own list is not copied, so the new part is bound to this list's source.
  std::unique_ptr<TCustomDataPart> part = CloneDataPart(source.dataPart_.get());
  guid_ = source.guid_;
  imageName_ = source.imageName_;
  caption_ = source.caption_;
  SetDataPart(std::move(part));
}

// The old part is freed even when the new one is nil, and replacing a part does not itself raise
// OnPropChanged. The handler captures the slot's address, which stays valid because lists hold
// slots by pointer and never move the objects. It is hooked before the binding, so a change
// announced while binding already reaches the list.
void TDPProp::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  dataPart_ = std::move(part);
  if (!dataPart_) return;
  dataPart_->OnChanged = [this](TCustomDataPart*) { PartChanged(); };
  dataPart_->SetDataSource(list_ != nullptr ? list_->DataSource() : nullptr);
}

void TDPProp::PartChanged() {
  if (list_ != nullptr && list_->OnPropChanged) list_->OnPropChanged(this, 0);
}

bool TDPProp::GetBoolean(bool defaultValue) {
  try {
    TAtomValue* atom = SlotAtom(dataPart_.get());
    // The class test must precede the static_cast, which checks nothing at run time.
    if (atom == nullptr || !atom->AtomClass().InheritsFrom(TAtomLogic::StaticClass())) return defaultValue;
    return static_cast<const TAtomLogic*>(atom)->GetValue();
  } catch (const std::exception&) {
    // A property that cannot be read keeps its default look.
    return defaultValue;
  }
}

// A result of 0 can mean no part, a value of another class or a stored 0; callers cannot tell
// these apart. Unlike GetBoolean, read errors pass through to the caller.
double TDPProp::GetDate() {
  TAtomValue* atom = SlotAtom(dataPart_.get());
  if (atom == nullptr || !atom->AtomClass().InheritsFrom(TAtomDate::StaticClass())) return 0;
  return static_cast<const TAtomDate*>(atom)->GetDateTime();
}

double TDPProp::GetFloat() {
  TAtomValue* atom = SlotAtom(dataPart_.get());
  if (atom == nullptr) return 0;
  if (atom->AtomClass().InheritsFrom(TAtomFloat::StaticClass()))
    return static_cast<double>(static_cast<const TAtomFloat*>(atom)->GetValue());
  if (atom->AtomClass().InheritsFrom(TAtomIndex::StaticClass()))
    return static_cast<double>(static_cast<const TAtomIndex*>(atom)->GetValue());
  return 0;
}

// Works on the node itself rather than its atom, so nodes that are not atoms give text too.
// GetValue makes the node on first use and refreshes it on each call.
std::string TDPProp::GetText() {
  if (!dataPart_) return std::string();
  TCustomVal* value = dataPart_->GetValue();
  return value != nullptr ? value->GetText() : std::string();
}

void TDPProp::LoadFrom(TObjMaker& tree) {
  PCell className = TComponentSaver::FindValue(tree, kPartClassEntry);
  if (className == nullptr) return;
  // The part is loaded on the list's source before the slot takes it, so that a stored
  // part that fails to load leaves the slot as it was.
  std::unique_ptr<TCustomDataPart> made = CreateDataPartOfClass(CellToStr(className));
  made->SetDataSource(list_ != nullptr ? list_->DataSource() : nullptr);
  // The flag stays set until the slot holds the part. OnChanged is not hooked during loading, so
  // changes announced then do not reach the list, whereas those from Prepare do.
  made->SetLoading(true);
  if (PCell stored = TComponentSaver::FindValue(tree, "DataPart")) LoadDataPart(*made, stored);
  SetDataPart(std::move(made));
  dataPart_->SetLoading(false);
  dataPart_->Prepare();
}

void TDPProp::SaveTo(TObjMaker& tree) {
  if (dataPart_) SaveHostedDataPart(tree, *dataPart_);
}

// --- TDPPropList ---------------------------------------------------------------------------

TDPPropList::TDPPropList(TComponent* owner) : TComponent(owner) {}

TDPPropList::~TDPPropList() {
  // The parts go first: a part that announces its end must still find its slot.
  for (auto& prop : props_) prop->dataPart_.reset();
  // A source freed earlier has already been cleared by Notification, so a non-nil pointer here
  // still refers to a live object.
  if (dataSource_ != nullptr) RemoveFreeNotification(dataSource_);
}

void TDPPropList::AddProps(std::vector<std::unique_ptr<TDPProp>> props) {
  for (auto& prop : props) {
    // Nil entries take no position, and positions become child numbers in the stored form: {A,
    // nil, B} gives A position 1 and B position 2.
    if (!prop) continue;
    prop->list_ = this;
    if (prop->dataPart_) prop->dataPart_->SetDataSource(dataSource_);
    props_.push_back(std::move(prop));
  }
}

TDPProp* TDPPropList::FindByGuid(std::string_view guid) const {
  for (const auto& prop : props_)
    if (prop->Guid() == guid) return prop.get();
  return nullptr;
}

TDPProp* TDPPropList::GetProp(int32_t i) const {
  if (i < 0 || i >= GetCount()) RaiseError("Индекс выходит за пределы"_cp);
  return props_[static_cast<size_t>(i)].get();
}

void TDPPropList::SetDataSource(TCustomDataSource* source) {
  if (source != dataSource_) {
    if (dataSource_ != nullptr) RemoveFreeNotification(dataSource_);
    dataSource_ = source;
    if (dataSource_ != nullptr) FreeNotification(dataSource_);
  }
  // Runs even when the source is unchanged, so setting the same source again rebinds the parts.
  for (const auto& prop : props_)
    if (prop->dataPart_) prop->dataPart_->SetDataSource(source);
}

void TDPPropList::ActivateAll() {
  for (const auto& prop : props_)
    if (prop->dataPart_) prop->dataPart_->Activate();
}

void TDPPropList::PrepareAll() {
  for (const auto& prop : props_) {
    if (!prop->dataPart_) continue;
    // Flags are cleared one part at a time, so while one part prepares, later ones may still be
    // marked as loading.
    prop->dataPart_->SetLoading(false);
    prop->dataPart_->Prepare();
  }
}

void TDPPropList::LoadFromCell(PCell cell) {
  if (cell == nullptr) return;
  // Reading works on a copy, which leaves the caller's cell alone. Slots that the cell does not
  // mention keep their present parts, since nothing is cleared beforehand.
  auto tree = TObjMaker::CreateOn(CellCopy(cell), true);
  const int32_t count = tree->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (tree->GetCell(i) == nullptr) continue;
    TMakerLevel level(*tree, i);
    TDPProp* prop = FindByGuid(tree->ReadStr(1));
    // A slot the entity no longer has is left out.
    if (prop == nullptr) continue;
    TMakerLevel part(*tree, 2);
    prop->LoadFrom(*tree);
  }
}

PCell TDPPropList::SaveToCell() {
  auto tree = TObjMaker::CreateNew();
  bool any = false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TDPProp& prop = *props_[static_cast<size_t>(i)];
    if (!prop.HasDataPart()) continue;
    // The child number follows the slot's position, not the count of parts: with parts only in
    // slots 0 and 2, children 1 and 3 are written and 2 stays empty, which LoadFromCell skips.
    TMakerLevel level(*tree, i + 1);
    tree->WriteStr(1, prop.Guid());
    TMakerLevel part(*tree, 2);
    prop.SaveTo(*tree);
    any = true;
  }
  return any ? tree->ExtractObj(true) : nullptr;
}

void TDPPropList::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == dataSource_) dataSource_ = nullptr;
}

// --- TDPListPropPanel ---------------------------------------------------------------------

TDPListPropPanel::TDPListPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Список получателей свойств"_cp;
  ImageName = "scroll";
  // Both actions are made before the tool bar, tree and menu that refer to them. Sharing them
  // means that one SetEnabled call governs the button and the menu item alike.
  editAction_ = TZnAction::CreateWithDefaults(this, "Изменить"_cp, "edit", 0,
                                              [this](TObject* sender) { EditExecute(sender); });
  clearAction_ = TZnAction::CreateWithDefaults(this, "Очистить"_cp, "eraser", 0,
                                               [this](TObject* sender) { ClearExecute(sender); });
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  TZnToolBar* bar = AddToolBar(0, 0, -1);
  bar->AddActionButton(editAction_);
  bar->AddActionButton(clearAction_);
  list_ = AddTree(true, "", ckLeft);
  list_->SetShowHeader(true);
  list_->AddColumn("Свойство"_cp, "", 100);
  list_->AddColumn("Получатель"_cp, "", 200);
  list_->DblClickAction = editAction_;
  list_->DefaultAction = editAction_;
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  popup_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(popup_, editAction_);
  TZnMenuItem::CreateForAction(popup_, clearAction_);
  list_->SetPopupMenu(popup_);
  UpdateActions();
}

TDPListPropPanel::~TDPListPropPanel() {
  // The tree and the menu are both released after this body, so the link is cut first and the tree
  // cannot be left pointing at a freed menu.
  if (list_ != nullptr) list_->SetPopupMenu(nullptr);
}

TDPPropList* TDPListPropPanel::PropList() const {
  // The cast gives nil both for no entity and for an entity that does not implement the interface,
  // so one test covers both.
  auto* owner = dynamic_cast<IDPPropListOwner*>(Entity());
  return owner != nullptr ? owner->GetPropList() : nullptr;
}

TDPProp* TDPListPropPanel::SelectedProp() const {
  TZnCustomTreeItem* item = list_->GetSelected();
  return item != nullptr ? reinterpret_cast<TDPProp*>(item->TagObject) : nullptr;
}

std::string TDPListPropPanel::ReceiverText(const TDPProp& prop) {
  if (!prop.HasDataPart()) return std::string();
  std::string text = prop.DataPart()->GetBindingText();
  return text.empty() ? "Назначен"_cp : text;
}

void TDPListPropPanel::LoadControls() {
  list_->BeginUpdate();
  try {
    list_->Items().Clear();
    if (TDPPropList* props = PropList()) {
      for (int32_t i = 0; i < props->GetCount(); ++i) {
        TDPProp* prop = props->GetProp(i);
        TZnTreeItem* item = TZnTreeItem::Create(list_, prop->Caption(), prop->ImageName());
        item->TagObject = reinterpret_cast<intptr_t>(prop);
        RefreshRow(*item);
      }
    }
  } catch (...) {
    // Every BeginUpdate needs its EndUpdate, also when filling fails; otherwise the tree would
    // stay in its updating state.
    list_->EndUpdate();
    throw;
  }
  list_->EndUpdate();
  UpdateActions();
}

void TDPListPropPanel::RefreshRow(TZnTreeItem& item) {
  auto* prop = reinterpret_cast<TDPProp*>(item.TagObject);
  // Value 1 is the second column, the receiver; the caption in column 0 was set when the row was
  // made.
  item.GetValue(1).GetText().SetText(prop != nullptr ? ReceiverText(*prop) : std::string());
}

// A selected slot without a part enables editing but not clearing; with no row selected both are
// off.
void TDPListPropPanel::UpdateActions() {
  TDPProp* prop = SelectedProp();
  editAction_->SetEnabled(prop != nullptr);
  clearAction_->SetEnabled(prop != nullptr && prop->HasDataPart());
}

bool TDPListPropPanel::EditProp(TDPProp& prop) {
  auto dialog = std::make_unique<TZnPropHostDialog>();
  dialog->SetName("EditDPPropDP");
  dialog->SetButtons(dbOk | dbCancel);
  AttachToMainForm(*dialog);
  // The page becomes a child of the dialog and goes with it.
  auto* panel = new TSelectDataPartPropPanel();
  // The page edits a clone, so closing the dialog by anything but OK leaves the slot's part as it
  // was. AllowNone keeps its default of false, so a slot is emptied through the clear action
  // instead.
  panel->SetEditedPart(prop.DataPart());
  panel->SetDataSource(Entity() != nullptr ? Entity()->DataSource() : nullptr);
  panel->ShowEditCheck = false;
  dialog->SetPropPanel(panel);
  dialog->GetCaption()->SetText(editAction_->Caption());
  if (dialog->ShowModal() != mrOk) return false;
  // The part must be taken while the dialog lives, because the page and any part it still owns are
  // freed with it.
  prop.SetDataPart(panel->TakePanelDataPart());
  return true;
}

void TDPListPropPanel::EditExecute(TObject* sender) {
  (void)sender;
  TZnCustomTreeItem* item = list_->GetSelected();
  TDPProp* prop = SelectedProp();
  if (prop == nullptr) return;
  if (EditProp(*prop)) {
    if (auto* row = dynamic_cast<TZnTreeItem*>(item)) RefreshRow(*row);
  }
  // A slot that has just received its first part now allows clearing, so the actions are worked
  // out again.
  UpdateActions();
}

void TDPListPropPanel::ClearExecute(TObject* sender) {
  (void)sender;
  TZnCustomTreeItem* item = list_->GetSelected();
  TDPProp* prop = SelectedProp();
  if (prop == nullptr) return;
  // This frees the part at once, without a confirmation; the row then shows an empty receiver.
  prop->SetDataPart(nullptr);
  if (auto* row = dynamic_cast<TZnTreeItem*>(item)) RefreshRow(*row);
  UpdateActions();
}

}  // namespace zn
