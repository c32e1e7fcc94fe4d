// The console's main window: the client table of the server it is connected to, refreshed
// every second, with actions to connect, disconnect a client, edit the server's restart
// options and the console's own options, and close the console; a tray icon toggles it.
//
// Session. Log in: disconnect when connected, connect, send the hello "console" and
// message 1. The answer 2 true starts the refresh timer (each tick sends 3), refreshes
// the actions and the list's look, sends 3 and shows the window; 2 false disconnects and
// shows "Ошибка авторизации". 4 rebuilds the list, 7 opens the server options dialog and
// sends 8 on OK. The connection's end (either side) stops the timer and greys the list.
//
// Start. The options come from the ini file; the program shows the window at once unless
// StartHidden. The first showing (posted, so that its dialog shows over a visible window)
// connects at start when Host is set: with Login and Password too it logs in at once,
// else the connect dialog opens filled with Host and Login.
//
// Closing the window only hides it; the program ends through "Закрыть консоль" (after a
// question) or a stop signal, and the options are saved when the window is freed
// (failures ignored).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/ConsoleOptions.h"
#include "console/ZnTransportAsync.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Menus.h"
#include "controls/platform/Timers.h"
#include "controls/platform/TrayIcon.h"
#include "foundation/Cells.h"
#include "server/ServerOptions.h"
#include "shell/core/znform.h"

namespace zn {

class TZnToolBar;

inline constexpr std::string_view kConsoleTitle = "ZnHost Console";
inline constexpr int32_t kConsoleRefreshInterval = 1000;
inline constexpr int32_t kConsoleColumns = 7;

// "<frames> (<kilobytes with two decimals> Кб)" with the format settings' separator.
std::string ConsoleTrafficText(int32_t frames, int32_t bytes);

class TMainForm : public TZnStdForm {
  ZN_CLASS(TMainForm, TZnStdForm)

 public:
  struct TPlaces {
    // The options file ("halvane.ini" in the program's folder by default).
    std::string IniFile;
    // The program's full path, for the autorun entry.
    std::string ProgramPath;
  };

  explicit TMainForm(TPlaces places, TComponent* owner = nullptr);
  // Saves the options; failures are ignored.
  ~TMainForm() override;

  // Whether the program shows the window at run.
  bool ShowAtRun() const { return !options_.StartHidden; }
  TConsoleOptions& Options() { return options_; }
  const TServerOptions& ServerOptions() const { return serverOptions_; }

  // --- What the window does ---
  void LogIn(const std::string& host, const std::string& login, const std::string& password);
  void Disconnect();
  bool Connected() const { return transport_->Connected(); }
  // The options to the ini file, then the autorun entry.
  void SaveOptions();
  // The list from a client list block (not taken over).
  void RebuildList(PCell block);
  void RefreshActions();
  void RefreshListLook();
  void ShowConsole();
  void TrayClick();
  // The slot of the selected row when it holds a client, else 0.
  int32_t SelectedSlot() const;
  // Ends the program: Application().Terminate() unless replaced.
  std::function<void()> Terminate;

  // --- Its parts, for the program and the tests ---
  TAsyncTransportClient& Transport() const { return *transport_; }
  TZnTree& List() const { return *list_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }
  TTimer& Timer() const { return *timer_; }
  TTrayIcon* Tray() const { return tray_.get(); }
  bool TrayVisible() const { return tray_ && tray_->Visible(); }
  TPopupMenu& TrayMenu() const { return *trayMenu_; }
  TPopupMenu& ListMenu() const { return *listMenu_; }
  TZnAction& ConnectAction() const { return *connectAction_; }
  TZnAction& DisconnectClientAction() const { return *disconnectAction_; }
  TZnAction& CloseConsoleAction() const { return *closeAction_; }
  TZnAction& ConsoleOptionsAction() const { return *optionsAction_; }
  TZnAction& ServerOptionsAction() const { return *serverOptionsAction_; }
  TZnAction& ShowConsoleAction() const { return *showAction_; }

 protected:
  void FirstShow() override;

 private:
  void BuildActions();
  void BuildControls();
  void CreateTrayIcon();
  void ConnectAtStart();
  static void ConnectAtStartPosted(TObject* self, TObject* sender, intptr_t param);
  void Send(PCell message);
  void HandleFrame(PCell frame);
  void LoginAnswered(bool accepted);
  void ServerOptionsArrived(PCell block);
  void Disconnected();
  void ConnectDialog();
  void DisconnectSelectedClient();
  void CloseConsole();
  void EditConsoleOptions();

  TPlaces places_;
  TConsoleOptions options_;
  TServerOptions serverOptions_;
  std::unique_ptr<TAsyncTransportClient> transport_;
  TZnTree* list_ = nullptr;  // children and components of the form
  TZnToolBar* toolBar_ = nullptr;
  TTimer* timer_ = nullptr;
  TPopupMenu* trayMenu_ = nullptr;
  TPopupMenu* listMenu_ = nullptr;
  std::unique_ptr<TTrayIcon> tray_;
  TZnAction* connectAction_ = nullptr;
  TZnAction* disconnectAction_ = nullptr;
  TZnAction* closeAction_ = nullptr;
  TZnAction* optionsAction_ = nullptr;
  TZnAction* serverOptionsAction_ = nullptr;
  TZnAction* showAction_ = nullptr;
};

}  // namespace zn
