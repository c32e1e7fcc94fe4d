// The login's client half: the only way a user's session starts in the client.
//
// Made by the login plug-in (shell/login/DP_Login.h) on the client side through the
// factory that RegisterDPLoginClient installs. It deletes the leftover updater copies of
// the start folder, adds the actions "Завершить сеанс" and "Выйти из приложения" to the
// main panel (and to each session's tool bar, exit first), asks before the main window
// closes, and runs the login when the application has started and again after every
// logout: the login dialog (or the automatic login of the settings), the authorization
// in this process or against a server, the session's start and the desktop choice.
//
// Loop-back messages to itself: 1 ends the session (the logout), 4 runs the login.
//
// Invariants:
// - At most one login procedure runs (LoginRunning); the session it started ending
//   brings the login back, through message 4 after the current message, unless a login
//   runs or the application ends.
// - A login that failed after it started a session ends that session again; a network
//   login that failed after the connection shuts the transport down.
// - The password is never logged, shown or kept beyond the attempt.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/Types.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/LoginDialogs.h"

namespace zn {

class TClientApplication;
class TOMFormAddr;
class TZnAction;

// Loop-back messages of the client half.
inline constexpr int32_t kLoginLoopEndSession = 1;
inline constexpr int32_t kLoginLoopRunLogin = 4;

inline constexpr std::string_view kLoginJobId = "A7978C27-B2CC-4F4C-9BD1-714BB1EF87F1";
inline constexpr std::string_view kConnectJobId = "5A6A4D96-069A-4A5D-B934-AE9025D308C5";

class TLoginClient : public TComponent, public TLoginClientHalf {
  ZN_CLASS(TLoginClient, TComponent)

 public:
  explicit TLoginClient(TAppLoginPlugin& plugin);
  ~TLoginClient() override;

  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

  // Fired with a pointer to the login's cancel flag (bool) once a server accepted the
  // user; the logout signal before a logout, the exit signal before the exit question.
  TSignal& PostAuthorization() const { return *postAuthorization_; }
  TSignal& LogoutSignal() const { return *logoutSignal_; }
  TSignal& ExitSignal() const { return *exitSignal_; }
  TZnAction& LogoutAction() const { return *logoutAction_; }
  TZnAction& ExitAction() const { return *exitAction_; }

  // The login procedure (see the head of the file).
  void RunLogin();
  void PerformLogin(const TLoginInfoRec& info);
  void NetworkLogin(const TLoginInfoRec& info);
  void AutoLogin();
  // "Выход из приложения" / "Вы уверены ?"; Yes ends the application and answers true.
  bool ConfirmExit();
  void ChooseDesktop(std::string_view desktops);
  // The root type's desktop form of the GUID; raises "Рабочий стол c UID=%s не найден".
  std::unique_ptr<TOMFormAddr> FindDesktopByGUID(const TGUID& guid);
  // The first desktop form captioned so (letter case aside); raises "Рабочий стол \"%s\"
  // не найден".
  std::unique_ptr<TOMFormAddr> FindDesktopByCaption(std::string_view caption);

  bool LoginRunning() const { return loginRunning_; }
  const TLoginInfoRec& LastInfo() const { return lastInfo_; }
  TSplashWindow* Splash() const { return splash_; }

  // The dialogs, replaceable by tests: the login dialog (false: Cancel), the desktop
  // choice (nil: Cancel; the GUIDs limit the list), and the error message of the
  // automatic login (text, caption).
  std::function<bool(TLoginInfoRec& info)> RunDialog;
  std::function<std::unique_ptr<TOMFormAddr>(std::optional<std::vector<TGUID>> limit)>
      SelectDesktop;
  std::function<void(std::string_view text, std::string_view caption)> ShowLoginError;

 private:
  TClientApplication* App() const;
  void StartUserSession(const TLoginInfoRec& info, int32_t kind, const std::string& configuration,
                        uint32_t userIdo);
  void LocalLogin(const TLoginInfoRec& info);
  void ShowDesktop(std::unique_ptr<TOMFormAddr> addr);
  void UpdateActions();
  void DeleteLeftoverUpdaters();
  void OnAppStarted(TObject* sender, intptr_t param);
  void OnSessionChanged(TObject* sender, intptr_t param);
  void OnSessionStarted(TObject* sender, intptr_t param);

  TAppLoginPlugin& plugin_;
  std::unique_ptr<TSignal> postAuthorization_;
  std::unique_ptr<TSignal> logoutSignal_;
  std::unique_ptr<TSignal> exitSignal_;
  TZnAction* logoutAction_ = nullptr;  // components of this object
  TZnAction* exitAction_ = nullptr;
  bool loopBackRegistered_ = false;
  bool loginRunning_ = false;
  // A session this half started is current: its end brings the login back.
  bool sessionStarted_ = false;
  TLoginInfoRec lastInfo_;
  // The automatic login's, until it is freed: by the next automatic login, by this
  // object's end, or with its parent (a free notification clears the pointer).
  TSplashWindow* splash_ = nullptr;
};

// The unit's start-up: the client half's factory, and the file updater's client
// plug-in class; the end removes the factory.
void RegisterDPLoginClient();
void UnregisterDPLoginClient();

}  // namespace zn
