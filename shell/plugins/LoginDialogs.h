// The dialogs of the login: the login dialog, the desktop choice and the splash window of
// the automatic login.
//
// TLoginDialog: a banner picture, then the rows "Сервер" and "Имя" (editable combo boxes
// with a history) and "Пароль" (an edit that draws every character as a dot); before OK
// and Cancel two 25 x 25 picture buttons: "Пользователь" logs in as "user" with an empty
// password, "Дизайнер" as "designer". The histories live in the configuration store
// "TLoginDialog": "<combo>List" holds the items as lines, "<combo>" the last text; the
// password is kept nowhere.
//
// TSelectDesktopDialog: the root type's desktop forms (form type 3) in the type's form
// order, limited to the given GUIDs when a limit is given; OK while one is selected; the
// chosen address is kept as "Selected" of its placement and preselected next time.
//
// TSplashWindow: a frameless picture over the desktop, put on top again at each of the
// first 19 ticks of its 100 ms timer and hidden at the 20th, or at once on a mouse press.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "foundation/platform/Types.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TTimer;

// One login attempt.
struct TLoginInfoRec {
  std::string User;
  std::string Password;
  std::string Server;
  std::string Desktop;
};

inline constexpr std::string_view kLoginDialogStore = "TLoginDialog";
inline constexpr std::string_view kServerComboName = "ServerCombo";
inline constexpr std::string_view kNameComboName = "NameCombo";

// The settings of the login's section "Login", read at the moment of use.
struct TLoginConfig {
  static bool AutoLogin();
  static bool LocalLogin();
  static std::string Server();
  static std::string User();
  static std::string Password();
  static std::string Desktop();
  static std::string Image();
  static bool ShowUserButtons();
  static bool ShowUserLogin();
  static bool HideUserInput();
  static bool HideServerInput();
};

class TLoginDialog : public TZnPropDialog {
  ZN_CLASS(TLoginDialog, TZnPropDialog)

 public:
  explicit TLoginDialog(TComponent* owner = nullptr);
  ~TLoginDialog() override;

  TZnImagePanel& Banner() const { return *banner_; }
  TZnComboBox& ServerCombo() const { return *server_; }
  TZnComboBox& NameCombo() const { return *name_; }
  TZnEdit& PasswordEdit() const { return *password_; }
  TZnButton& UserButton() const { return *userButton_; }
  TZnButton& DesignerButton() const { return *designerButton_; }

  // What OK took: server, user and password.
  const TLoginInfoRec& Info() const { return info_; }

  // The histories, then what the settings hide, then the height fitted to what shows.
  void LoadControls() override;
  // Takes the texts (the settings' user and password when the rows are hidden) and saves
  // the histories.
  void ApplyChanges() override;

  // The two buttons' work: the name (and for the user an empty password), then OK.
  void LoginAs(std::string_view user, bool clearPassword);

 private:
  void RestoreHistory(TZnComboBox& combo, std::string_view name);
  void SaveHistory(TZnComboBox& combo, std::string_view name);
  static void ShowRow(TZnCustomPanel& control, bool visible);

  TZnImagePanel* banner_ = nullptr;  // children of the dialog's panels
  TZnComboBox* server_ = nullptr;
  TZnComboBox* name_ = nullptr;
  TZnEdit* password_ = nullptr;
  TZnButton* userButton_ = nullptr;
  TZnButton* designerButton_ = nullptr;
  TLoginInfoRec info_;
};

class TSelectDesktopDialog : public TZnCustomListDialog {
  ZN_CLASS(TSelectDesktopDialog, TZnCustomListDialog)

 public:
  // limit: the GUIDs the list may show; none: every desktop form.
  explicit TSelectDesktopDialog(std::optional<std::vector<TGUID>> limit = std::nullopt,
                                TComponent* owner = nullptr);
  ~TSelectDesktopDialog() override;

  // The addresses listed, in list order.
  const std::vector<std::unique_ptr<TOMFormAddr>>& Addresses() const { return addresses_; }
  // The selected address; nil when none.
  const TOMFormAddr* Selected() const;

  void LoadControls() override;
  // Keeps the chosen address as "Selected" of the placement's store.
  void ApplyChanges() override;
  void LoadPlacement(TConfigStore& store) override;

 private:
  void UpdateOkState();
  void SelectAddress(const TOMFormAddr& addr);

  std::optional<std::vector<TGUID>> limit_;
  std::vector<std::unique_ptr<TOMFormAddr>> addresses_;
  std::vector<TZnCustomTreeItem*> items_;
  std::unique_ptr<TOMFormAddr> stored_;
};

class TSplashWindow : public TZnCustomPanel {
  ZN_CLASS(TSplashWindow, TZnCustomPanel)

 public:
  // A picture of the image's size (the image panel's, when the picture is missing) over
  // the parent, centred.
  TSplashWindow(TWinControl& parent, std::string_view imageName);
  ~TSplashWindow() override;

  TZnImagePanel& Picture() const { return *picture_; }
  TTimer& Timer() const { return *timer_; }
  int32_t Ticks() const { return ticks_; }

  // Shows it on top and starts the timer.
  void ShowSplash();
  void HideSplash();
  void Tick();

 private:
  TZnImagePanel* picture_ = nullptr;  // a child
  std::unique_ptr<TTimer> timer_;
  int32_t ticks_ = 0;
};

}  // namespace zn
