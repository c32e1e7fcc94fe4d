/*
 * Builds three property dialogs and moves their values between controls and data. The constructors
 * only create the controls; LoadControls copies the current values into them, and ApplyChanges
 * reads them back, each calling the base class's version first. The connect dialog keeps its
 * result in its own public fields and also stores the recent lists in its ini file. The two
 * options dialogs hold a reference to the caller's object and write straight into it, so that
 * object must outlive the form.
 */
#include "console/ConsoleForms.h"

#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "server/ServerOptions.h"

namespace zn {

namespace {

// The narrowest the dialogs are, so that their captions and texts fit on one line.
constexpr int32_t kConsoleDialogWidth = 420;

// Clearing first keeps a second load from doubling the items. A non-empty value wins even when it
// is not among the items: with items "a", "b" and value "c" the box shows "c", with an empty value
// it selects "a". When both are empty, nothing is selected.
void FillBox(TZnComboBox& box, const std::vector<std::string>& items, const std::string& value) {
  box.Clear();
  box.AddStrings(items);
  if (!value.empty()) {
    box.Text().SetText(value);
  } else if (!items.empty()) {
    box.SelectFirst();
  }
}

TZnEdit* AddPasswordEdit(std::string_view caption) {
  TZnEdit* edit = AddEdit(caption, ckLeft);
  // The mask changes only what is shown; the edit's text stays the real password, which
  // ApplyChanges reads back.
  edit->Text().PasswordChar = kPasswordMask;
  return edit;
}

}  // namespace

// --- TConnectForm ----------------------------------------------------------------------------

TConnectForm::TConnectForm(std::string iniFile, TComponent* owner)
    : TZnStdPropDialog(owner), iniFile_(std::move(iniFile)) {
  GetCaption()->SetText("Подключение к серверу"_cp);
  Constraints().SetMinWidth(kConsoleDialogWidth);
  hostBox_ = AddComboBox("Сервер"_cp, ckLeft, nullptr);
  // Editable, so that a host missing from the recent list can be typed in.
  hostBox_->SetEditable(true);
  loginBox_ = AddComboBox("Логин администратора"_cp, ckLeft, nullptr);
  loginBox_->SetEditable(true);
  passwordEdit_ = AddPasswordEdit("Пароль"_cp);
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::LoadControls() {
  TZnStdPropDialog::LoadControls();
  // Without the ini file there are no recent items to offer, so the boxes get just the fields'
  // texts, and an empty Host leaves its box empty.
  if (FileExists(iniFile_)) {
    FillBox(*hostBox_, ReadRecentList(iniFile_, kRecentHostsKey), Host);
    FillBox(*loginBox_, ReadRecentList(iniFile_, kRecentLoginsKey), Login);
  } else {
    hostBox_->Text().SetText(Host);
    loginBox_->Text().SetText(Login);
  }
  passwordEdit_->Text().SetText(Password);
}

void TConnectForm::ApplyChanges() {
  TZnStdPropDialog::ApplyChanges();
  // The fields are set before the lists are written, because the trimmed Host and Login are what
  // RecentWithChosen receives below: " srv " goes in as "srv".
  Host = Trim(hostBox_->GetText());
  Login = Trim(loginBox_->GetText());
  Password = Trim(passwordEdit_->Text().Text());
  std::vector<std::string> hosts, logins;
  hostBox_->GetStrings(hosts);
  loginBox_->GetStrings(logins);
  // Only hosts and logins go to the ini file here; the password stays in its field.
  WriteRecentList(iniFile_, kRecentHostsKey, RecentWithChosen(Host, hosts));
  WriteRecentList(iniFile_, kRecentLoginsKey, RecentWithChosen(Login, logins));
}

// --- TOptionsForm ----------------------------------------------------------------------------

TOptionsForm::TOptionsForm(TConsoleOptions& options, TComponent* owner)
    : TZnStdPropDialog(owner), options_(options) {
  GetCaption()->SetText("Настройки консоли"_cp);
  Constraints().SetMinWidth(kConsoleDialogWidth);
  autorun_ = AddCheckBox("Поместить в автозагрузку"_cp, nullptr);
  startHidden_ = AddCheckBox("Скрывать при старте"_cp, nullptr);
  // gbPush makes the group the current layout, so the three edits that follow land inside it until
  // PopLayout returns to the outer one.
  group_ = AddGroupBox("Подключение при запуске"_cp, gbColumn | gbPush);
  host_ = AddEdit("Имя хоста сервера"_cp, ckLeft);
  login_ = AddEdit("Пользователь"_cp, ckLeft);
  password_ = AddPasswordEdit("Пароль"_cp);
  PopLayout();
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::LoadControls() {
  TZnStdPropDialog::LoadControls();
  autorun_->SetChecked(options_.Autorun ? 1 : 0);
  startHidden_->SetChecked(options_.StartHidden ? 1 : 0);
  host_->Text().SetText(options_.Host);
  login_->Text().SetText(options_.Login);
  password_->Text().SetText(options_.Password);
}

void TOptionsForm::ApplyChanges() {
  TZnStdPropDialog::ApplyChanges();
  options_.Autorun = autorun_->IsChecked();
  options_.StartHidden = startHidden_->IsChecked();
  // The texts are taken as typed, without the trimming the connect dialog does.
  options_.Host = host_->Text().Text();
  options_.Login = login_->Text().Text();
  options_.Password = password_->Text().Text();
}

// --- TServerOptionsForm ----------------------------------------------------------------------

TServerOptionsForm::TServerOptionsForm(TServerOptions& options, TComponent* owner)
    : TZnStdPropDialog(owner), options_(options) {
  GetCaption()->SetText("Настройки сервера"_cp);
  Constraints().SetMinWidth(kConsoleDialogWidth);
  enabled_ = AddCheckBox("Использовать авто перегрузку сервиса данных"_cp, nullptr);
  times_ = AddEdit("Время перегрузки (hh:mm:ss)"_cp, ckLeft);
}

TServerOptionsForm::~TServerOptionsForm() = default;

void TServerOptionsForm::LoadControls() {
  TZnStdPropDialog::LoadControls();
  enabled_->SetChecked(options_.AutoRestartEnabled ? 1 : 0);
  times_->Text().SetText(options_.AutoRestartTimes);
}

void TServerOptionsForm::ApplyChanges() {
  TZnStdPropDialog::ApplyChanges();
  options_.AutoRestartEnabled = enabled_->IsChecked();
  // The times are kept as one text; this form does not parse them.
  options_.AutoRestartTimes = times_->Text().Text();
}

}  // namespace zn
