// The console's dialogs, all property dialogs of the console's standard family: the
// connect dialog with its recent hosts and logins, the console's options, and the
// server's restart options. Each fills its controls in LoadControls (its first showing)
// and writes them back in ApplyChanges; the password edits mask what they show.
//
// Main thread only.
#pragma once

#include <string>

#include "console/ConsoleOptions.h"
#include "console/ZnStdDialogs.h"

namespace zn {

class TServerOptions;
class TZnCheckBox;
class TZnComboBox;
class TZnEdit;
class TZnGroupBox;

inline constexpr std::string_view kRecentHostsKey = "RecentHosts";
inline constexpr std::string_view kRecentLoginsKey = "RecentLogins";
// What the password edits show in place of each character.
inline constexpr char kPasswordMask = '*';

class TConnectForm : public TZnStdPropDialog {
  ZN_CLASS(TConnectForm, TZnStdPropDialog)

 public:
  // The recent lists come from and go to the ini file.
  explicit TConnectForm(std::string iniFile, TComponent* owner = nullptr);
  ~TConnectForm() override;

  // Shown when the dialog shows (empty: the list's first item); the trimmed texts after
  // it was confirmed.
  std::string Host;
  std::string Login;
  std::string Password;

  TZnComboBox& HostBox() const { return *hostBox_; }
  TZnComboBox& LoginBox() const { return *loginBox_; }
  TZnEdit& PasswordEdit() const { return *passwordEdit_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  std::string iniFile_;
  TZnComboBox* hostBox_ = nullptr;  // children
  TZnComboBox* loginBox_ = nullptr;
  TZnEdit* passwordEdit_ = nullptr;
};

class TOptionsForm : public TZnStdPropDialog {
  ZN_CLASS(TOptionsForm, TZnStdPropDialog)

 public:
  // Edits the options in place when confirmed.
  explicit TOptionsForm(TConsoleOptions& options, TComponent* owner = nullptr);
  ~TOptionsForm() override;

  TZnCheckBox& AutorunBox() const { return *autorun_; }
  TZnCheckBox& StartHiddenBox() const { return *startHidden_; }
  TZnGroupBox& ConnectGroup() const { return *group_; }
  TZnEdit& HostEdit() const { return *host_; }
  TZnEdit& LoginEdit() const { return *login_; }
  TZnEdit& PasswordEdit() const { return *password_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TConsoleOptions& options_;
  TZnCheckBox* autorun_ = nullptr;  // children
  TZnCheckBox* startHidden_ = nullptr;
  TZnGroupBox* group_ = nullptr;
  TZnEdit* host_ = nullptr;
  TZnEdit* login_ = nullptr;
  TZnEdit* password_ = nullptr;
};

class TServerOptionsForm : public TZnStdPropDialog {
  ZN_CLASS(TServerOptionsForm, TZnStdPropDialog)

 public:
  // Edits the options (not locked: a copy of the console's own) when confirmed.
  explicit TServerOptionsForm(TServerOptions& options, TComponent* owner = nullptr);
  ~TServerOptionsForm() override;

  TZnCheckBox& EnabledBox() const { return *enabled_; }
  TZnEdit& TimesEdit() const { return *times_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TServerOptions& options_;
  TZnCheckBox* enabled_ = nullptr;  // children
  TZnEdit* times_ = nullptr;
};

}  // namespace zn
