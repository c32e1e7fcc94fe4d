/*
 * Gives a form a help reference made of a file, an anchor and a browser flag, and opens it for the
 * user. TUserHelpPlugin listens for opened forms once a client session has started and attaches a
 * TUserHelpFormPlugin to a form that has none. That add-on keeps the reference, loads and saves it
 * with the form, and shows or hides its actions by the session's mode and the presence of a file.
 * In design mode TUserHelpPropPanel edits a copy of the reference. A separate design action,
 * offered by TUserHelpActionMapper, places a help button on the selected entity.
 */
#include "shell/plugins/DP_UserHelp.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnEdit.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "session/client/ClientSession.h"
#include "shell/plugins/UserHelpCommon.h"

namespace zn {

namespace {

// The combo box of the file names: an accepted edit counts as a choice.
class THelpFileCombo : public TZnComboBox {
  ZN_CLASS(THelpFileCombo, TZnComboBox)

 public:
  explicit THelpFileCombo(TComponent* owner = nullptr) : TZnComboBox(owner) {}
  std::function<void()> OnCommitted;
  void EditEnded(uint8_t code) override {
    TZnComboBox::EditEnded(code);
    // Bit 0 of the code marks an accepted edit: codes 1 and 3 report a choice, 0 and 2 do not. The
    // base class runs first, so the handler reads the text after the edit has ended.
    if ((code & 1) != 0 && OnCommitted) OnCommitted();
  }
};

// Takes both CR LF and LF line ends and drops empty lines, so "a", an empty line and "b" give two
// names. The line end that ApplyChanges writes after the last name therefore adds no blank one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// --- TUserHelpPropPanel ----------------------------------------------------------------

TUserHelpPropPanel::TUserHelpPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Настройка файла помощи"_cp;
  ImageName = "res>help";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  column->SetMargin(4);
  // The Add calls below name no parent; this target directs them into the column.
  TBuilderTarget target(*column);
  auto* combo = AddCaptionedControl<THelpFileCombo>(
      "Файл помощи (используйте \"#1\"-\"#n\" для файлов, заданных по умолчанию в ini-файле)"_cp, ckTop);
  file_ = combo;
  file_->SetEditable(true);
  // The combo works without the button as well, so a nil button only skips its set-up.
  if (TZnButton* choose = file_->AddButton(1)) {
    choose->Image().SetImageName("view");
    choose->SetHint("Выбрать файл"_cp);
    choose->SetShowHint(true);
    choose->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { ChooseFile(); };
  }
  combo->OnCommitted = [this] { FileChosen(file_->Text().Text()); };
  // Also fires while the list is being refilled, and FileChosen refills it; without the loading_
  // test a choice would call itself again.
  file_->OnItemChange = [this](TObject*) {
    if (!loading_ && file_->Selected() != nullptr) FileChosen(file_->Selected()->GetText().Text());
  };
  anchor_ = AddEdit("Закладка (якорь)"_cp, ckTop);
  anchor_->OnChange = [this](TObject*, TObject*) { UpdateCommandText(); };
  browser_ = AddCheckBox("Режим браузера"_cp, [this](TObject*) { UpdateCommandText(); });
  command_ = AddMemo(false, "Строка запуска"_cp, ckTop);
  test_ = AddButton(1, "Проверка загрузки файла"_cp, "view", [this](TObject*, const TZnClickRecord&) {
    // Opens what the controls show now, so a reference can be tried before it is applied.
    const THelpReference values = Current();
    ShowHelp(values.FileName, values.Anchor, values.BrowserMode);
  }, "", ckLeft);
}

TUserHelpPropPanel::~TUserHelpPropPanel() {
  // The controls outlive this part of the panel, and their handlers capture it. Clearing them
  // keeps a late change event from running on a panel already destroyed.
  file_->OnItemChange = nullptr;
  // The cast holds because the constructor stores a THelpFileCombo in file_.
  static_cast<THelpFileCombo*>(file_)->OnCommitted = nullptr;
  anchor_->OnChange = nullptr;
}

// Reads the controls, not Values. File and anchor are trimmed, so a file name of blanks counts as
// empty.
THelpReference TUserHelpPropPanel::Current() const {
  THelpReference values;
  values.FileName = Trim(file_->Text().Text());
  values.Anchor = Trim(anchor_->Text().Text());
  values.BrowserMode = browser_->IsChecked();
  return values;
}

// The combo's own items are the history, newest first; no second list is kept.
std::vector<std::string> TUserHelpPropPanel::History() const {
  std::vector<std::string> names;
  file_->GetStrings(names);
  return names;
}

void TUserHelpPropPanel::LoadControls() {
  // Holds back the handlers while the controls are filled, so that loading neither reorders the
  // history nor builds the command text from half-set values.
  loading_ = true;
  file_->Clear();
  TConfigStore store(kUserHelpStore);
  // Without a stored entry the list stays empty. The text is set separately below, so a file that
  // is not in the history still appears.
  if (PCell cell = store.ReadCell(kUserHelpHistoryEntry)) file_->AddStrings(SplitLines(CellToStr(cell)));
  file_->Text().SetText(Values.FileName);
  anchor_->SetTextNoEvent(Values.Anchor);
  browser_->SetChecked(Values.BrowserMode ? 1 : 0);
  loading_ = false;
  // Has to follow the reset of loading_, since it returns at once while the flag is set.
  UpdateCommandText();
}

void TUserHelpPropPanel::ApplyChanges() {
  TZnPropPanelCustom::ApplyChanges();
  Values = Current();
  std::string lines;
  // One name per line, each ended by CR LF. FileChosen changes just the combo's list, so choices
  // made in a panel that is not applied are not written by it.
  for (const std::string& name : History()) lines += name + "\r\n";
  TConfigStore store(kUserHelpStore);
  store.WriteCell(kUserHelpHistoryEntry, StrToCell(lines));
}

void TUserHelpPropPanel::FileChosen(std::string_view name) {
  // Makes an own copy first: the name may be a view into an item or text that the refill below
  // replaces.
  const std::string text = Trim(name);
  if (!text.empty()) {
    std::vector<std::string> names = History();
    // Moves the name to the front instead of repeating it: choosing c in the list a, b, c gives c,
    // a, b. The comparison is exact, so names that differ in case stay separate.
    names.erase(std::remove(names.begin(), names.end(), text), names.end());
    names.insert(names.begin(), text);
    loading_ = true;
    file_->Clear();
    file_->AddStrings(names);
    file_->Text().SetText(text);
    loading_ = false;
  }
  // Runs for an empty name too, which leaves the history alone but must still refresh the command
  // text.
  UpdateCommandText();
}

void TUserHelpPropPanel::UpdateCommandText() {
  if (loading_) return;
  const THelpReference values = Current();
  // Set without an event, as this text is derived from the other controls and is not read back.
  command_->SetTextNoEvent(HelpCommandText(values.FileName, values.Anchor, values.BrowserMode));
}

void TUserHelpPropPanel::ChooseFile() {
  TFileDialogParams params;
  params.Filter = "Все файлы (*.*)|*.*"_cp;
  const std::string current = Trim(file_->Text().Text());
  params.FileName = current;
  // The path is expanded only to find the starting folder; the dialog's file name stays as it was
  // typed. With no current file the folder is left to the dialog.
  if (!current.empty()) params.InitialDir = ExtractFilePath(ExpandStartPath(current));
  std::string chosen;
  if (!OpenFileDialog(params, chosen)) return;
  file_->Text().SetText(chosen);
  // Called directly because the file came from the dialog and not from an accepted edit of the
  // combo.
  FileChosen(chosen);
}

// --- TUserHelpFormPlugin ---------------------------------------------------------------

TUserHelpFormPlugin::TUserHelpFormPlugin(TClientSession* session)
    : session_(session), holder_(std::make_unique<TComponent>(nullptr)) {
  Name = std::string(kUserHelpAddonName);
  // The actions and the menu belong to holder_, a component without an owner, so their life ends
  // with this add-on.
  question_ = TZnAction::CreateInCategory(holder_.get(), "", "", "Инструкция"_cp, "whatsthis",
                                          [this](TObject*) { Question(); });
  help_ = TZnAction::CreateInCategory(holder_.get(), "", "Инструкция"_cp, "Инструкция"_cp, "res>help",
                                      [this](TObject*) { ShowHelp(Help.FileName, Help.Anchor, Help.BrowserMode); });
  help_->SetShortCut(VK_F1);
  configure_ = TZnAction::CreateInCategory(holder_.get(), "", "Настройка инструкции"_cp,
                                           "Настройка инструкции"_cp, "configure", [this](TObject*) { Configure(); });
  menu_ = new TZnPopupMenu(holder_.get());
  TZnMenuItem::CreateForAction(menu_, help_);
  TZnMenuItem::CreateForAction(menu_, configure_);
  // Without a session there is no mode signal to follow, and DesignMode answers false.
  if (session_ != nullptr) {
    connections_.reset(TSignalConnections::CreateFor(this));
    connections_->Connect(session_->EditModeSignal(), SignalMethod<&TUserHelpFormPlugin::OnEditMode>(this));
  }
  UpdateVisibility();
}

TUserHelpFormPlugin::~TUserHelpFormPlugin() {
  // The signal goes first: a mode change arriving after holder_ is gone would reach destroyed
  // actions.
  connections_.reset();
  holder_.reset();
}

bool TUserHelpFormPlugin::DesignMode() const { return session_ != nullptr && !session_->RunMode(); }

void TUserHelpFormPlugin::LoadSettings(TComponentSaver& reader) {
  // A missing file name or anchor keeps the value already held, while a missing browser mode sets
  // it to false.
  if (PCell value = reader.ReadValue("FileName")) Help.FileName = CellToStr(value);
  if (PCell value = reader.ReadValue("Anchor")) Help.Anchor = CellToStr(value);
  PCell mode = reader.ReadValue("BrowserMode");
  Help.BrowserMode = mode != nullptr && CellToBool(mode, false);
  UpdateVisibility();
}

void TUserHelpFormPlugin::SaveSettings(TComponentSaver& writer) {
  // The file decides whether anything is stored: an anchor or browser mode without a file is not
  // written.
  if (Help.FileName.empty()) return;
  writer.WriteValue("FileName", StrToCell(Help.FileName));
  if (!Help.Anchor.empty()) writer.WriteValue("Anchor", StrToCell(Help.Anchor));
  writer.WriteValue("BrowserMode", BoolToCell(Help.BrowserMode ? 1 : 0));
}

// Must run after each change of the reference or the mode. Design mode without a file shows the
// question and the settings, run mode with a file the question and the help, run mode without a
// file nothing.
void TUserHelpFormPlugin::UpdateVisibility() {
  const bool design = DesignMode();
  const bool hasFile = !Help.FileName.empty();
  question_->SetVisible(design || hasFile);
  help_->SetVisible(hasFile);
  configure_->SetVisible(design);
}

void TUserHelpFormPlugin::OnEditMode(TObject*, intptr_t) { UpdateVisibility(); }

void TUserHelpFormPlugin::Question() {
  // One action serves both modes: when running it opens the help at once, in design mode it offers
  // a menu of help and settings at the cursor.
  if (!DesignMode()) {
    help_->Execute();
    return;
  }
  const TPoint point = GetCursorPos();
  if (session_ != nullptr) {
    session_->ShowContextMenu(*menu_, point);
  } else {
    menu_->Popup(point.X, point.Y);
  }
}

void TUserHelpFormPlugin::Configure() {
  auto dialog = std::make_unique<TZnPropHostDialog>();
  auto panel = std::make_unique<TUserHelpPropPanel>();
  // The panel edits a copy, so closing the dialog without accepting leaves the add-on's reference
  // as it was.
  panel->Values = Help;
  TZnCustomPanel* main = nullptr;
  if (session_ != nullptr)
    if (auto* host = dynamic_cast<TClientSessionHost*>(session_->Application())) main = host->GetMainPanel();
  // The client's main panel is preferred as parent; without a session or such a host the dialog is
  // attached to the main form.
  if (main != nullptr) {
    dialog->SetParent(main);
  } else {
    AttachToMainForm(*dialog);
  }
  dialog->SetPropPanel(panel.get());
  dialog->SetPlaceAction(configure_);
  if (dialog->ShowModal() == 1) {
    Help = panel->Values;
    UpdateVisibility();
  }
  // The panel is declared after the dialog and so destroyed before it; detaching keeps the dialog
  // from holding a pointer to a destroyed panel.
  dialog->SetPropPanel(nullptr);
}

// Returns the first add-on of this class; AttachTo uses it to avoid adding a second one.
TUserHelpFormPlugin* FindUserHelp(const TCustomFormEntity& form) {
  for (int32_t i = 0; i < form.FormPluginCount(); ++i)
    if (auto* help = dynamic_cast<TUserHelpFormPlugin*>(form.FormPlugin(i))) return help;
  return nullptr;
}

// --- TUserHelpPlugin -------------------------------------------------------------------

TUserHelpPlugin::TUserHelpPlugin()
    : Caption("Помощь пользователя"_cp),
      Description("Предоставляет функциональность помощи по программе"_cp),
      Category("Дизайн"_cp) {
  placeButton_ = TDesignAction::Create(this, kPlaceHelpButtonAction, "Кнопка \"Помощь\""_cp,
                                       "Кнопка \"Помощь\""_cp, "button:res>help", 0,
                                       [this](TObject*) { PlaceHelpButton(); }, {});
  placeButton_->FormKinds = 4;
}

TUserHelpPlugin::~TUserHelpPlugin() { connections_.reset(); }

void TUserHelpPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // With another kind of session, or none, neither the action nor the signal is set up, so forms
  // get no help from this plug-in.
  if (session == nullptr) return;
  session->RegisterAction(placeButton_);
  connections_.reset(TSignalConnections::CreateFor(this));
  connections_->Connect(session->FormOpenedSignal(), SignalMethod<&TUserHelpPlugin::OnFormOpened>(this));
}

void TUserHelpPlugin::OnFormOpened(TObject*, intptr_t param) {
  // The signal carries the address of the load parameters as an integer; nil and forms of another
  // class are ignored.
  auto* params = reinterpret_cast<TFormLoadParams*>(param);
  auto* form = params != nullptr ? dynamic_cast<TCustomFormEntity*>(params->FormEntity) : nullptr;
  if (form != nullptr) AttachTo(*form);
}

void TUserHelpPlugin::AttachTo(TCustomFormEntity& form) {
  // A form without a control gets no add-on, and a form announced twice keeps the one it has.
  if (form.GetControl() == nullptr || FindUserHelp(form) != nullptr) return;
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  auto addon = std::make_unique<TUserHelpFormPlugin>(session);
  // The plain pointer is taken before ownership passes to the form, because the actions are still
  // needed below.
  TUserHelpFormPlugin* help = addon.get();
  form.AddFormPlugin(addon.release());
  help->UpdateVisibility();
  form.AddFormAction(&help->QuestionAction());
  form.AddFormAction(&help->HelpAction());
}

namespace {

// The help button's class when it is registered; nil otherwise.
const TClassInfo* HelpButtonClass() {
  // Searches by name and answers nil, so that MapActions can test for the class without an attempt
  // to create it.
  TClassList& registry = GetScenarioEntityClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (registry.GetItem(i).Name == kUserHelpButtonClass) return &registry.GetItem(i);
  return nullptr;
}

}  // namespace

// Creates the button inside the primary selected entity, at the selection's click point, and
// returns it. Without a client session or a selection it does nothing and returns nil.
TCustomScenarioEntity* TUserHelpPlugin::PlaceHelpButton() {
  auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
  if (session == nullptr) return nullptr;
  TScenarioSelection& selection = session->Selection();
  TCustomScenarioEntity* owner = selection.Primary();
  if (owner == nullptr) return nullptr;
  const TClassInfo& cls = GetScenarioEntityClasses().ClassByName(kUserHelpButtonClass);
  std::unique_ptr<TObject> instance = cls.CreateInstance();
  auto* button = dynamic_cast<TScenarioEntity*>(instance.get());
  // The instance is still held by its unique_ptr here, so a wrong class is freed when the error is
  // raised.
  if (button == nullptr) RaiseError("Неверный класс сущности"_cp);
  (void)instance.release();
  try {
    // The button gets its owner and session before Realize, and is placed before it is shown and
    // focused. The unique_ptr has given it up by now, so the handler below must release it when a
    // step fails.
    owner->InsertComponent(button);
    button->SetOwnerEntity(owner);
    button->SetSession(session);
    button->Realize();
    PlaceEntity(*button, selection.ClickPoint);
    button->ShowControl();
    button->FocusControl();
  } catch (...) {
    button->Release();
    throw;
  }
  return button;
}

// --- TUserHelpActionMapper -------------------------------------------------------------

void TUserHelpActionMapper::MapActions() {
  // Allows the place-button action only when four things hold: the session lists it, the button's
  // class is registered, the selection's form kind is 2 and its layout kind is 1 or 2.
  TClientSession* session = Session();
  TCustomScenarioEntity* selected = session != nullptr ? session->Selection().Primary() : nullptr;
  if (selected == nullptr) return;
  // The session lists the action once the plug-in's session started.
  TZnCustomAction* action = session->Actions().FindByName(kPlaceHelpButtonAction);
  const int32_t layout = selected->GetLayoutKind();
  if (action != nullptr && HelpButtonClass() != nullptr && TCustomScenarioEntity::GetEntityFormKind(selected) == 2 &&
      (layout == 1 || layout == 2))
    AllowAction(action);
}

namespace {

// Counts starts not yet matched by a stop; the classes are registered on the step from 0 to 1.
int32_t gUserHelpStarts = 0;

void RegisterClassOnce(TClassList& registry, const TClassInfo& cls) {
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &cls) return;
  registry.RegisterClass(cls);
}

}  // namespace

void RegisterUserHelp() {
  // The count rises even when the call returns here, so two starts need two stops before a later
  // start goes through the registration again.
  if (gUserHelpStarts++ > 0) return;
  RegisterClassOnce(GetPluginClasses(), TUserHelpPlugin::StaticClass());
  RegisterClassOnce(GetActionMapperClasses(), TUserHelpActionMapper::StaticClass());
}

void UnregisterUserHelp() {
  // Lowers the count but leaves the classes registered, which is why the next start must check for
  // existing entries. Surplus calls stop at 0.
  if (gUserHelpStarts > 0) --gUserHelpStarts;
}

}  // namespace zn
