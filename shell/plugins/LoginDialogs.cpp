/*
 * Handles the start of a session on screen: asking for server, user and password, choosing a
 * desktop, and showing a splash picture for a short time. The login dialog takes its layout from
 * the "Login" settings and its suggestions from a config store, then gathers the result into info_
 * when the changes are applied. The desktop dialog lists the root type's desktop forms and keeps
 * the last choice in its placement store, so that the next run can preselect it. The splash is a
 * panel that a timer keeps in front and then hides.
 */
#include "shell/plugins/LoginDialogs.h"

#include <algorithm>
#include <utility>

#include "controls/core/ZnImagePanel.h"
#include "controls/platform/Timers.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"

namespace zn {

namespace {

// Looked up on each call, so the settings below hold no copies. The argument of each Read call
// there is the fallback value.
const TACValue& LoginSetting(std::string_view key) { return AppConfigValue("Login", key); }

// Lines of a text, without empty ones.
std::vector<std::string> NonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound includes text.size(), so the piece after the last line break is handled too.
  // "a\r\n\r\nb" gives "a" and "b": the middle piece is only "\r" and is empty once that is
  // removed. When no break is left, end becomes text.size() and start passes it, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// --- TLoginConfig --------------------------------------------------------------------

bool TLoginConfig::AutoLogin() { return LoginSetting("AutoLogin").ReadBool(false); }
bool TLoginConfig::LocalLogin() { return LoginSetting("LocalLogin").ReadBool(false); }
std::string TLoginConfig::Server() { return LoginSetting("Server").ReadString(""); }
std::string TLoginConfig::User() { return LoginSetting("User").ReadString(""); }
std::string TLoginConfig::Password() { return LoginSetting("Password").ReadString(""); }
std::string TLoginConfig::Desktop() { return LoginSetting("Desktop").ReadString(""); }
std::string TLoginConfig::Image() { return LoginSetting("Image").ReadString("ext\\splash"); }
bool TLoginConfig::ShowUserButtons() { return LoginSetting("ShowUserButtons").ReadBool(true); }
// When this is false, ApplyChanges takes user and password from the settings above instead of from
// the input boxes.
bool TLoginConfig::ShowUserLogin() { return LoginSetting("ShowUserLogin").ReadBool(true); }
bool TLoginConfig::HideUserInput() { return LoginSetting("HideUserInput").ReadBool(false); }
bool TLoginConfig::HideServerInput() { return LoginSetting("HideServerInput").ReadBool(false); }

// --- TLoginDialog --------------------------------------------------------------------

TLoginDialog::TLoginDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetCaption()->SetText("");
  GetIcon()->SetImageName("accessuser");
  SetButtons(dbOk | dbCancel);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  banner_ = AddLayoutControl<TZnImagePanel>(*column);
  banner_->SetFrameWidth(0);
  banner_->SetDoubleBuffered(true);
  banner_->Image().SetImageName("ext\\login");
  banner_->SetBounds(0, 0, 320, 72);
  banner_->SetLayoutWidth(320);
  AddLayoutControl<TZnSpacer>(*column)->SetBounds(0, 0, 10, 8);
  TZnLayout* fields = NewSubLayout(*column, lkColumn, 8, 4);
  {
    // The Add calls build into the current target, so the braces matter: they end this target
    // before the button row gets its own.
    TBuilderTarget target(*fields);
    server_ = AddComboBox("Сервер"_cp, ckLeft, nullptr);
    name_ = AddComboBox("Имя"_cp, ckLeft, nullptr);
    password_ = AddEdit("Пароль"_cp, ckLeft);
  }
  // Editable, so that a name not yet in the history can be typed.
  server_->SetEditable(true);
  name_->SetEditable(true);
  // Every character of the password shows as one dot: Wingdings 108.
  password_->Text().PasswordChar = static_cast<char>(108);
  auto dots = std::make_unique<TZnFont>();
  dots->SetName("Wingdings");
  dots->SetSize(8);
  password_->Text().SetKFont(std::move(dots));

  {
    TBuilderTarget target(ButtonRow());
    // This button clears the password before it logs in; the designer button below keeps whatever
    // has been typed.
    userButton_ = AddButton(5, "", "user", [this](TObject*, const TZnClickRecord&) { LoginAs("user", true); },
                            "Пользователь"_cp, ckHint);
    designerButton_ = AddButton(5, "", "designer",
                                [this](TObject*, const TZnClickRecord&) { LoginAs("designer", false); },
                                "Дизайнер"_cp, ckHint);
  }
  // Before OK and Cancel.
  ButtonRow().MoveItem(userButton_, 0);
  // Index 1 is right only because the user button has already moved to 0; the final order is user,
  // designer, OK, Cancel.
  ButtonRow().MoveItem(designerButton_, 1);
  FitHeightToContent();
  SetFocusedControl(password_);
}

TLoginDialog::~TLoginDialog() = default;

// The caption label is a separate control, so it has to be switched together with its box or it
// would remain alone in the dialog. A control without a label is fine.
void TLoginDialog::ShowRow(TZnCustomPanel& control, bool visible) {
  control.SetVisible(visible);
  if (TZnImagePanel* label = CaptionLabelOf(control)) label->SetVisible(visible);
}

void TLoginDialog::RestoreHistory(TZnComboBox& combo, std::string_view name) {
  try {
    // Both cells are read before the combo is touched, so a failed read leaves it as it was. Cells
    // that are absent are no failure: they give an empty list and an empty text.
    TConfigStore store(kLoginDialogStore);
    const std::string listName = std::string(name) + "List";
    std::vector<std::string> items;
    if (PCell cell = store.ReadCell(listName)) items = NonEmptyLines(CellToStr(cell));
    std::string text;
    if (PCell cell = store.ReadCell(name)) text = CellToStr(cell);
    combo.Clear();
    combo.AddStrings(items);
    combo.Text().SetText(text);
  } catch (const std::exception&) {
    // A history that cannot be read is no reason to refuse the login.
  }
}

// The list goes under the name plus "List" and the current text under the name itself, the same
// two cells RestoreHistory reads. New names are added at the end.
void TLoginDialog::SaveHistory(TZnComboBox& combo, std::string_view name) {
  std::vector<std::string> items;
  combo.GetStrings(items);
  const std::string text = combo.Text().Text();
  // Case is ignored in the comparison. With "Srv1" in the list and "srv1" typed, the list stays as
  // it is, while the text cell stores "srv1" as typed.
  const bool known = std::any_of(items.begin(), items.end(),
                                 [&](const std::string& item) { return AnsiSameText(item, text); });
  if (!known && !text.empty()) items.push_back(text);
  std::string lines;
  // One entry per line, the form NonEmptyLines splits again; the break after the last entry yields
  // no extra item.
  for (const std::string& item : items) lines += item + "\r\n";
  TConfigStore store(kLoginDialogStore);
  store.WriteCell(std::string(name) + "List", StrToCell(lines));
  store.WriteCell(name, StrToCell(text));
}

void TLoginDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  RestoreHistory(*server_, kServerComboName);
  RestoreHistory(*name_, kNameComboName);
  const bool buttons = TLoginConfig::ShowUserButtons();
  userButton_->SetVisible(buttons);
  designerButton_->SetVisible(buttons);
  const bool userLogin = TLoginConfig::ShowUserLogin();
  // The name row needs both settings to allow it, while the password row depends on ShowUserLogin
  // alone.
  ShowRow(*name_, userLogin && !TLoginConfig::HideUserInput());
  ShowRow(*password_, userLogin);
  ShowRow(*server_, !TLoginConfig::HideServerInput());
  // The height is fitted only after all rows have their final visibility, so hidden rows leave no
  // empty space.
  FitHeightToContent();
  // The focus is moved only to a visible box; with ShowUserLogin off it is left alone.
  if (password_->Visible()) SetFocusedControl(password_);
}

void TLoginDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  // Starts from an empty record, so nothing from an earlier OK remains in fields not set here.
  info_ = TLoginInfoRec{};
  info_.Server = server_->Text().Text();
  if (TLoginConfig::ShowUserLogin()) {
    // With HideUserInput the name box is hidden but still read, so the user is the name restored
    // from the history or the one LoginAs put in.
    info_.User = name_->Text().Text();
    info_.Password = password_->Text().Text();
  } else {
    info_.User = TLoginConfig::User();
    info_.Password = TLoginConfig::Password();
  }
  // Server and name are remembered between runs; the password is not written to this store.
  SaveHistory(*server_, kServerComboName);
  SaveHistory(*name_, kNameComboName);
}

// The name goes through the input box and the normal OK action, so that a quick login takes the
// same path as a typed one. The boxes must be set before the action executes.
void TLoginDialog::LoginAs(std::string_view user, bool clearPassword) {
  name_->Text().SetText(user);
  if (clearPassword) password_->Text().SetText("");
  OkAction().Execute();
}

// --- TSelectDesktopDialog ------------------------------------------------------------

TSelectDesktopDialog::TSelectDesktopDialog(std::optional<std::vector<TGUID>> limit,
                                           TComponent* owner)
    : TZnCustomListDialog(owner), limit_(std::move(limit)) {
  GetCaption()->SetText("Выбор рабочего стола"_cp);
  GetIcon()->SetImageName("view");
  SetButtons(dbOk | dbCancel);
  StorePlacement = true;
  List().SetListStyle();
  // A double click and the list's default action both run OK, whose enabled state follows the
  // selection.
  List().DblClickAction = &OkAction();
  List().DefaultAction = &OkAction();
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  // OK starts disabled and is enabled once a row with a known address is selected.
  OkAction().SetEnabled(false);
  SetBounds(Left(), Top(), 300, Height());
}

// The handler uses items_ and addresses_, which are destroyed before the base class. It is removed
// first, so that a selection change during the teardown cannot reach them.
TSelectDesktopDialog::~TSelectDesktopDialog() { List().OnSelectionChange = nullptr; }

// items_ and addresses_ run in parallel: the row at index i belongs to the address at index i. The
// result points into addresses_ and is valid until LoadControls fills the list again.
const TOMFormAddr* TSelectDesktopDialog::Selected() const {
  TZnCustomTreeItem* selected = List().GetSelected();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == selected) return addresses_[i].get();
  return nullptr;
}

void TSelectDesktopDialog::UpdateOkState() { OkAction().SetEnabled(Selected() != nullptr); }

// An address that is no longer listed, such as that of a deleted desktop, leaves the selection
// unchanged.
void TSelectDesktopDialog::SelectAddress(const TOMFormAddr& addr) {
  for (size_t i = 0; i < addresses_.size(); ++i)
    if (addresses_[i]->IsEqual(addr)) {
      List().SetSelected(items_[i]);
      return;
    }
}

void TSelectDesktopDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  TZnTree& list = List();
  list.BeginUpdate();
  list.Items().Clear();
  // Both vectors are cleared together with the rows; otherwise the indexes would no longer match.
  items_.clear();
  addresses_.clear();
  TOMGlobal* global = OMGlobal();
  std::shared_ptr<TOMType> root = global != nullptr ? global->GetRootType() : nullptr;
  if (root) {
    for (const std::shared_ptr<TOMForm>& form : root->Forms()) {
      std::shared_ptr<const TFormDecl> decl = form->GetDecl();
      if (!decl || decl->Deleted || decl->FormType != ftDesktop) continue;
      // No limit admits each desktop, but a limit that is present and empty admits none. With
      // desktops G1 and G2 and the limit {G1}, only G1 is listed.
      if (limit_ && std::none_of(limit_->begin(), limit_->end(),
                                 [&](const TGUID& guid) { return guid == decl->GUID; }))
        continue;
      addresses_.push_back(std::make_unique<TOMFormAddr>(root->Id, decl->GUID));
      items_.push_back(TZnTreeItem::Create(&list, decl->Caption, "desktop"));
    }
  }
  list.EndUpdate();
  // The stored choice takes effect only if LoadPlacement has run before; it can be selected only
  // now that the rows exist.
  if (stored_) SelectAddress(*stored_);
  // Called directly, so that OK is right even if the filling raised no selection change.
  UpdateOkState();
}

void TSelectDesktopDialog::ApplyChanges() {
  TZnCustomListDialog::ApplyChanges();
  // The choice of an OK goes into the placement's store at once.
  if (const TOMFormAddr* selected = Selected()) {
    TConfigStore store(StoreName());
    store.WriteCell("Selected", SaveToCell(selected));
  }
}

void TSelectDesktopDialog::LoadPlacement(TConfigStore& store) {
  TZnCustomListDialog::LoadPlacement(store);
  if (PCell cell = store.ReadCell("Selected")) {
    // Loaded into a fresh object that becomes stored_ only on success, so a half-read address is
    // never used. A cell that cannot be read just means that no row is preselected.
    auto addr = std::make_unique<TOMFormAddr>();
    try {
      LoadFromCell(*addr, cell);
      stored_ = std::move(addr);
    } catch (const EZnException&) {
      stored_.reset();
    }
  }
}

// --- TSplashWindow -------------------------------------------------------------------

TSplashWindow::TSplashWindow(TWinControl& parent, std::string_view imageName)
    : TZnCustomPanel(nullptr), timer_(std::make_unique<TTimer>()) {
  SetVisible(false);
  SetFrameWidth(0);
  picture_ = new TZnImagePanel(this);
  picture_->SetFrameWidth(0);
  picture_->Image().SetImageName(imageName);
  picture_->SetParent(this);
  picture_->SetBounds(0, 0, 400, 240);
  // A click on the picture closes the splash before its time is over.
  picture_->OnMouseDown = [this](TControl&, TMouseButton, TShiftState, int32_t, int32_t) {
    HideSplash();
  };
  SetParent(&parent);
  // Centred in the parent as it is now: a client area of 1000 by 800 gives left 300 and top 280.
  // The position does not follow a later resize.
  SetBounds((parent.ClientWidth() - 400) / 2, (parent.ClientHeight() - 240) / 2, 400, 240);
  timer_->SetEnabled(false);
  timer_->SetInterval(100);
  timer_->SetOnTimer([this](TTimer&) { Tick(); });
}

TSplashWindow::~TSplashWindow() { timer_->SetEnabled(false); }

// The count starts at zero again, so a repeated call gives the splash its full time.
void TSplashWindow::ShowSplash() {
  ticks_ = 0;
  SetVisible(true);
  BringToFront();
  timer_->SetEnabled(true);
}

void TSplashWindow::HideSplash() {
  timer_->SetEnabled(false);
  SetVisible(false);
}

void TSplashWindow::Tick() {
  ++ticks_;
  // Twenty ticks of 100 ms hide the splash after about two seconds.
  if (ticks_ >= 20) {
    HideSplash();
    return;
  }
  // Repeated on each tick, so that controls added to the parent meanwhile do not stay on top of
  // the splash.
  BringToFront();
}

}  // namespace zn
