/*
 * Runs a stored list of recalculation requests against data sources and lets a designer edit that
 * list. The button reads its options in LoadFromMaker, walks them in Execute and writes them in
 * SaveToMaker. The settings page clones the button's list into working_, its rows point straight
 * into that clone, and ApplyChanges hands a second clone back, so edits that are not applied leave
 * the button as it was. Adding and editing go through one editor function shared by all pages,
 * which RegisterRecalc installs. The plug-in creates the placing action, and the mapper finds it
 * again by name.
 */
#include "dataparts/fields/DP_Recalc.h"

#include <exception>
#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/fields/DP_DataFields.h"
#include "dataparts/fields/RecalcOptionDialog.h"
#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

namespace {

constinit TUnitLog gLog("DP_Recalc");
// Balance of RegisterRecalc over UnregisterRecalc calls; the set-up runs on the step from 0 to 1
// and the clean-up on the step from 1 to 0.
int32_t gStarts = 0;
// Shared by all settings pages. While it is empty, UpdateActions disables adding and editing, and
// AddOption and EditOption return at once.
TRecalcOptionEditor gOptionEditor;

// Clone returns the base type, so ownership is released and wrapped again as TOMAttrAddr. The
// static_cast relies on the clone having the class of its source.
std::unique_ptr<TOMAttrAddr> CopyOf(const TOMAttrAddr* addr) {
  std::unique_ptr<TCustomValue> copy = Clone(addr);
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(copy.release()));
}

}  // namespace

std::string RecalcKindCaption(int32_t kind) {
  switch (kind) {
    case 0:
      return "Реинициализация"_cp;
    case 1:
      return "Пересчет одиночного значния"_cp;
    case 2:
      return "Пересчет списка значений"_cp;
    default:
      return std::string();
  }
}

// --- TRecalcOption -------------------------------------------------------------------------

void TRecalcOption::SaveTo(TObjMaker& block) const {
  block.WriteInt(1, Kind);
  block.WriteInt(2, DSIndex);
  if (attr_) block.WriteCell(3, SaveToCell(attr_.get()));
}

void TRecalcOption::LoadFrom(TObjMaker& block) {
  const int32_t kind = block.ReadInt(1);
  // Checked before the narrowing to uint8_t below: 256 would otherwise become 0 and turn silently
  // into a re-initialisation. Values from 3 to 255 pass, although RecalcKindCaption has no text
  // for them.
  if (kind < 0 || kind > 255) RaiseError("Неверный тип перерасчета"_cp);
  // The address is built aside before any field changes, so an address that fails to load leaves
  // the option as it was. Without child 3 the pointer stays null and clears an address the option
  // had before.
  std::unique_ptr<TOMAttrAddr> attr;
  if (PCell stored = block.GetCell(3)) {
    attr = std::make_unique<TOMAttrAddr>();
    zn::LoadFromCell(*attr, stored);
  }
  Kind = static_cast<uint8_t>(kind);
  DSIndex = block.ReadInt(2);
  attr_ = std::move(attr);
}

void TRecalcOption::Assign(const TStoredListItem& source) {
  // A source of another class makes this reference cast throw std::bad_cast before any field is
  // touched.
  const auto& other = dynamic_cast<const TRecalcOption&>(source);
  Kind = other.Kind;
  DSIndex = other.DSIndex;
  attr_ = CopyOf(other.attr_.get());
}

// --- TRecalcButton -------------------------------------------------------------------------

TRecalcButton::TRecalcButton(TComponent* owner) : TDActionButton(owner) {}

TRecalcButton::~TRecalcButton() = default;

std::string TRecalcButton::DefaultCaption() const {
  return "Пересчет"_cp;
}

void TRecalcButton::Execute() {
  TDActionButton::Execute();
  if (!IsRunMode()) {
    ShowSettings();
    return;
  }
  // A button that never had options and one whose list was emptied behave alike: no job is opened
  // and nothing is refreshed.
  if (!recalcOptions_ || recalcOptions_->Count() == 0) return;
  TClientSession* session = GetSession();
  {
    // The job lives only in this inner block, so it ends before RefreshAll, and also when an
    // option raises.
    TLongJob job(kRecalcJobId, "Пересчёт"_cp, ljkUnknown, 0, 0);
    TDSDirectory* directory = GetDSDirectory();
    for (int32_t i = 0; i < recalcOptions_->Count(); ++i) {
      const TRecalcOption& option = *recalcOptions_->Option(i);
      // Checked per option, not up front: if the second of three options has an invalid address,
      // the first has already been recalculated and the third is not reached.
      if (!TOMAddr::IsValid(option.Attr())) RaiseError("Адрес атрибута некорректный"_cp);
      // A null directory, an index without a source and a source that is not a TClDataSource all
      // end as null here, and the loop goes on with the next option.
      auto* source = dynamic_cast<TClDataSource*>(directory != nullptr ? directory->GetSource(option.DSIndex) : nullptr);
      if (source == nullptr) {
        gLog.WriteOrByName("В настройках назначен отсутствующий источник данных"_cp);
        continue;
      }
      // An open modification is ended before the recalculation is requested, so the order of these
      // two calls matters.
      if (source->IsModifying()) source->EndModify(true, false);
      source->Recalc(option.Kind, option.Attr());
    }
  }
  if (session != nullptr) session->GetDSGroup().RefreshAll();
}

void TRecalcButton::ShowSettings() {
  auto dialog = std::make_unique<TZnPropHostDialog>(this);
  dialog->SetName(kRecalcDialogName);
  dialog->SetButtons(dbOk | dbCancel);
  AttachToMainForm(*dialog);
  // The page becomes a child of the dialog and goes with it.
  auto* panel = new TRecalcPropPanel();
  // The entity is set before the page is shown, since the page takes its options from it:
  // EntityChanged runs LoadControls.
  panel->SetEntity(this);
  dialog->SetPropPanel(panel);
  dialog->GetCaption()->SetText(panel->Caption);
  if (TZnButton* button = Button()) {
    // The point is the button's lower left corner in screen coordinates, so with a height of 24
    // the dialog opens 24 units below the button's top edge. Without a button control the dialog
    // keeps its own position.
    const TPoint corner = button->ClientToScreen(TPoint{0, button->Height()});
    dialog->SetBounds(corner.X, corner.Y, dialog->Width(), dialog->Height());
  }
  dialog->ShowModal();
}

void TRecalcButton::LoadFromMaker(TObjMaker& tree) {
  TDActionButton::LoadFromMaker(tree);
  // When the key is absent the current options stay. Otherwise the new list is loaded completely
  // before it replaces the old one, so a failed load keeps the old list.
  if (PCell stored = TComponentSaver::FindValue(tree, kRecalcOptionsKey)) {
    auto options = std::make_unique<TRecalcOptions>();
    options->LoadFromCell(stored);
    recalcOptions_ = std::move(options);
  }
}

void TRecalcButton::SaveToMaker(TObjMaker& tree) {
  TDActionButton::SaveToMaker(tree);
  // An empty list is not written, so a fresh button loaded from such a tree has null options,
  // which Execute treats like an empty list.
  if (recalcOptions_ && recalcOptions_->Count() > 0) TComponentSaver::StoreValue(tree, kRecalcOptionsKey, recalcOptions_->SaveToCell());
}

void TRecalcButton::GetPropPanelClasses(TPropPanelClasses& list) {
  TDActionButton::GetPropPanelClasses(list);
  list.push_back(&TRecalcPropPanel::StaticClass());
}

// --- TRecalcPropPanel ----------------------------------------------------------------------

TRecalcPropPanel::TRecalcPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Пересчёт"_cp;
  ImageName = "calc::::apply";
  add_ = TZnAction::CreateWithDefaults(this, "Добавить пересчет"_cp, "add", 0, [this](TObject*) { AddOption(); });
  edit_ = TZnAction::CreateWithDefaults(this, "Изменить пересчет"_cp, "edit", 0, [this](TObject*) { EditOption(); });
  delete_ =
      TZnAction::CreateWithDefaults(this, "Удалить пересчет"_cp, "delete", 0, [this](TObject*) { DeleteOption(); });
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  TZnToolBar* bar = AddToolBar(0, 0, -1);
  for (TZnAction* action : {add_, edit_, delete_}) bar->AddActionButton(action);
  list_ = AddTree(true, "", ckLeft);
  list_->SetShowHeader(true);
  // The column order is fixed by RefreshRow, which fills the cells by index: 0 kind, 1 data
  // source, 2 attribute, 3 attribute type.
  for (const std::string* title :
       {&"Тип перерасчета"_cp, &"Источник данных"_cp, &"Атрибут"_cp, &"Тип значения атрибута"_cp})
    list_->AddColumn(*title, "", 100);
  list_->DblClickAction = edit_;
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  popup_ = new TZnPopupMenu(this);
  for (TZnAction* action : {add_, edit_, delete_}) TZnMenuItem::CreateForAction(popup_, action);
  list_->SetPopupMenu(popup_);
  // Must come after the actions and the list exist, because UpdateActions dereferences them all.
  UpdateActions();
}

TRecalcPropPanel::~TRecalcPropPanel() {
  // Detaches the menu while both objects still exist, so the list does not hold a pointer to a
  // menu that is freed with the panel.
  if (list_ != nullptr) list_->SetPopupMenu(nullptr);
}

void TRecalcPropPanel::SetOptionEditor(TRecalcOptionEditor editor) {
  gOptionEditor = std::move(editor);
}

TRecalcButton* TRecalcPropPanel::Button() const {
  return dynamic_cast<TRecalcButton*>(Entity());
}

TRecalcOption* TRecalcPropPanel::SelectedOption() const {
  TZnCustomTreeItem* item = list_->GetSelected();
  // TagObject holds the address of an option owned by working_. It is valid only while that option
  // stays in the list, and a tag of 0 reads as no option.
  return item != nullptr ? reinterpret_cast<TRecalcOption*>(item->TagObject) : nullptr;
}

void TRecalcPropPanel::UpdateActions() {
  const bool editor = static_cast<bool>(gOptionEditor) && Button() != nullptr;
  add_->SetEnabled(editor);
  edit_->SetEnabled(editor && SelectedOption() != nullptr);
  // Deleting needs no editor, so it stays possible when adding and editing are disabled.
  delete_->SetEnabled(SelectedOption() != nullptr);
}

void TRecalcPropPanel::LoadControls() {
  TRecalcButton* button = Button();
  // The page edits a clone, never the button's own list. A missing button or missing options lead
  // to an empty list, so AddOption has somewhere to store its result.
  std::unique_ptr<TStoredList> copy = TStoredList::Clone(button != nullptr ? button->RecalcOptions() : nullptr);
  working_.reset(static_cast<TRecalcOptions*>(copy.release()));
  if (!working_) working_ = std::make_unique<TRecalcOptions>();
  list_->BeginUpdate();
  // The rows are rebuilt whenever working_ is replaced, because their tags point to options of the
  // previous copy.
  list_->Items().Clear();
  for (int32_t i = 0; i < working_->Count(); ++i) {
    TZnTreeItem* item = TZnTreeItem::Create(list_, "", "");
    item->TagObject = reinterpret_cast<intptr_t>(working_->Option(i));
    RefreshRow(*item);
  }
  list_->EndUpdate();
  UpdateActions();
}

void TRecalcPropPanel::RefreshRow(TZnTreeItem& item) {
  auto* option = reinterpret_cast<TRecalcOption*>(item.TagObject);
  TRecalcButton* button = Button();
  if (option == nullptr || button == nullptr) return;
  item.GetValue(0).GetText().SetText(RecalcKindCaption(option->Kind));
  TDSDirectory* directory = button->GetDSDirectory();
  TCustomDataSource* source = directory != nullptr ? directory->GetSource(option->DSIndex) : nullptr;
  TOMGlobal* global = source != nullptr ? source->AccessObject() : nullptr;
  item.GetValue(1).GetText().SetText(source != nullptr ? GetEntityCaption(source, global) : std::string());
  std::string attrText;
  std::string typeText;
  if (global != nullptr && TOMAddr::IsValid(option->Attr())) {
    try {
      // Captions come from the object model and may fail for a stored address, so an error blanks
      // the cells instead of stopping the whole list from loading.
      if (std::shared_ptr<TOMAttr> attr = global->GetAttr(*option->Attr())) {
        attrText = GetEntityCaption(attr.get(), global);
        if (attr->Target() != nullptr) {
          std::shared_ptr<TOMType> type = global->GetType(attr->Target()->Id);
          typeText = type != nullptr ? GetEntityCaption(type.get(), global) : std::string();
        }
      }
    } catch (const std::exception&) {
      // An attribute the model no longer has shows no caption.
      attrText.clear();
    }
  }
  item.GetValue(2).GetText().SetText(attrText);
  item.GetValue(3).GetText().SetText(typeText);
}

void TRecalcPropPanel::AddOption() {
  TRecalcButton* button = Button();
  if (button == nullptr || !gOptionEditor || !working_) return;
  auto option = std::make_unique<TRecalcOption>();
  // Proposes the button's own data source, or 0 when it has none; the editor may change it.
  option->DSIndex = button->DataSource() != nullptr ? button->DataSource()->DirectoryIndex() : 0;
  // The option is still owned locally here, so a cancelled dialog frees it and neither the list
  // nor the tree has changed.
  if (!gOptionEditor(*button, *option)) return;
  TStoredListItem& added = working_->Add(std::move(option));
  TZnTreeItem* item = TZnTreeItem::Create(list_, "", "");
  item->TagObject = reinterpret_cast<intptr_t>(&added);
  RefreshRow(*item);
  list_->SetSelected(item);
  UpdateActions();
}

void TRecalcPropPanel::EditOption() {
  TRecalcButton* button = Button();
  TRecalcOption* option = SelectedOption();
  if (button == nullptr || option == nullptr || !gOptionEditor) return;
  // The editor works directly on the option in working_; the button sees the change only after
  // ApplyChanges.
  if (!gOptionEditor(*button, *option)) return;
  if (auto* item = dynamic_cast<TZnTreeItem*>(list_->GetSelected())) RefreshRow(*item);
}

void TRecalcPropPanel::DeleteOption() {
  TRecalcOption* option = SelectedOption();
  TZnCustomTreeItem* item = list_->GetSelected();
  if (option == nullptr || item == nullptr || !working_) return;
  // The row goes first, while its option still exists, so no row is left with a tag to a freed
  // option. The option pointer was read beforehand because the selection goes with the row.
  delete item;
  working_->Remove(option);
  UpdateActions();
}

void TRecalcPropPanel::ApplyChanges() {
  TRecalcButton* button = Button();
  if (button == nullptr || !working_) return;
  // The button gets its own clone, so the page can go on editing working_ after applying without
  // touching the button's list.
  std::unique_ptr<TStoredList> copy = TStoredList::Clone(working_.get());
  button->SetRecalcOptions(std::unique_ptr<TRecalcOptions>(static_cast<TRecalcOptions*>(copy.release())));
}

// --- TRecalcPlugin -------------------------------------------------------------------------

TRecalcPlugin::TRecalcPlugin() {
  // The name "PlaceRecalcButton" must match the one MapActions looks up, or the action is never
  // allowed there.
  place_ = TDesignAction::Create(this, "PlaceRecalcButton", "Перерасчет"_cp, "Перерасчет"_cp, "calc::::apply", 0,
                                 [this](TObject*) { PlaceButton(); }, {4});
}

std::string TRecalcPlugin::Caption() const {
  return "Перерасчет"_cp;
}

std::string TRecalcPlugin::Description() const {
  return "Предоставляет возможность перерасчета"_cp;
}

std::string TRecalcPlugin::Category() const {
  return "Дизайн"_cp;
}

void TRecalcPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this)) session->RegisterAction(place_);
}

TRecalcButton* TRecalcPlugin::PlaceButton() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return nullptr;
  TCustomScenarioEntity* owner = session->Selection().Primary();
  if (owner == nullptr) return nullptr;
  TCustomDataSource* source = session->GetSelectionDataSource();
  const TPoint point = session->Selection().ClickPoint;
  auto* button = new TRecalcButton(owner);
  try {
    // Until this set-up succeeds the button is only half placed, so an error deletes it before
    // going on to the caller.
    SetUpPlacedEntity(*button, *owner, *session, source, point);
  } catch (...) {
    delete button;
    throw;
  }
  return button;
}

void TRecalcActionMapper::MapActions() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  if (!IsOnDataForm(selected, true, true)) return;
  AllowAction(session->Actions().FindByName("PlaceRecalcButton"));
}

// --- Start-up ------------------------------------------------------------------------------

void RegisterRecalc() {
  // With two calls the first sees 0 and does the set-up, while the second sees 1 and only raises
  // the count to 2.
  if (gStarts++ > 0) return;
  gLog.Open();
  RegisterOnce(GetPluginClasses(), TRecalcPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TRecalcActionMapper::StaticClass());
  RegisterOnce(GetScenarioEntityClasses(), TRecalcButton::StaticClass());
  // The page edits options in the option dialog.
  gOptionEditor = &TRecalcOptionDialog::EditOption;
}

void UnregisterRecalc() {
  // A call at 0 is ignored, so the count cannot go negative. After two registrations the first
  // call here lowers 2 to 1 and returns, and the second reaches 0 and removes the editor and
  // closes the log.
  if (gStarts == 0 || --gStarts > 0) return;
  gOptionEditor = nullptr;
  gLog.Close();
}

}  // namespace zn
