// The server's main window: the client table as a list with its traffic and error
// counters, a tool bar for the statistics window, disconnecting a client and ending the
// server, a status line with the port and the start folder, and the tray icon. Log
// channel "f_main".
//
// Each tick of its timer (1,000 ms) refreshes the list from the client table, under the
// table's lock, and then runs the metadata step of the running server (MetaFly.h). The
// list has one row per slot; a cell is written only when its text changed, so a tick
// without changes repaints nothing. Closing the window hides it: the server goes on.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Menus.h"
#include "controls/platform/Timers.h"
#include "controls/platform/TrayIcon.h"
#include "shell/core/znform.h"

namespace zn {

class TZnImagePanel;
class TZnToolBar;

// The list's columns: caption and width.
struct TClientListColumn {
  std::string_view Caption;
  int32_t Width;
};
inline constexpr int32_t kClientListColumns = 6;

class TMainForm : public TZnStdForm {
  ZN_CLASS(TMainForm, TZnStdForm)

 public:
  // The title goes to the caption when the window shows and to the tray icon's hint.
  explicit TMainForm(std::string_view title, TComponent* owner = nullptr);
  ~TMainForm() override;

  // --- What the window does ---
  // The list from the client table (under its lock).
  void RefreshList();
  // A tick of the timer: the list, then the metadata step.
  void Tick();
  // "Открыть": shown (restored when minimized) and active.
  void Open();
  // Hidden when the tray icon is visible, else minimized to the task bar.
  void HideToTray();
  bool TrayVisible() const { return tray_ && tray_->Visible(); }

  // --- Its parts, for the hooks and the tests ---
  TZnTree& List() const { return *list_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }
  TZnImagePanel& Status() const { return *status_; }
  TTimer& Timer() const { return *timer_; }
  TTrayIcon* Tray() const { return tray_.get(); }
  TPopupMenu& TrayMenu() const { return *trayMenu_; }
  TZnAction& StatisticsAction() const { return *statisticsAction_; }
  TZnAction& DisconnectAction() const { return *disconnectAction_; }
  TZnAction& ExitAction() const { return *exitAction_; }
  TZnAction& OpenAction() const { return *openAction_; }
  TZnAction& DebugWindowAction() const { return *debugAction_; }
  TZnAction& StatisticsWindowAction() const { return *statisticsWindowAction_; }
  // The slot of the selected row when it is in use, else 0.
  int32_t SelectedSlot() const;
  // Ends the server through its normal stop: the main loop's Terminate unless replaced.
  std::function<void()> Terminate;
  // Shows the debug window ("Окно отладки"); empty: nothing.
  std::function<void()> ShowDebugWindow;
  // Text cells written since the window was made, for tests of the refresh.
  int64_t CellWrites() const { return cellWrites_; }

  void SetVisible(bool visible) override;

  static const TClientListColumn kColumns[kClientListColumns];

 protected:
  // Kept on top of the other windows.
  void CreateParams(TControlParams& params) override;

 private:
  void BuildControls();
  void BuildActions();
  void CreateTrayIcon();
  void UpdateDisconnectEnabled();
  void DisconnectSelected();
  void AskExit();
  void OpenStatistics();
  // Writes the cell when its text differs.
  void SetCell(TZnTreeItem& row, int32_t column, std::string_view text);

  std::string title_;
  TZnTree* list_ = nullptr;
  TZnToolBar* toolBar_ = nullptr;
  TZnImagePanel* status_ = nullptr;
  TTimer* timer_ = nullptr;
  TPopupMenu* trayMenu_ = nullptr;
  TPopupMenu* listMenu_ = nullptr;
  std::unique_ptr<TTrayIcon> tray_;
  TZnAction* statisticsAction_ = nullptr;
  TZnAction* disconnectAction_ = nullptr;
  TZnAction* exitAction_ = nullptr;
  TZnAction* openAction_ = nullptr;
  TZnAction* debugAction_ = nullptr;
  TZnAction* statisticsWindowAction_ = nullptr;
  int64_t cellWrites_ = 0;
};

// "Порт: <port>;  Путь: <folder>", the port 11000 when the setting is 0.
std::string ServerStatusText(int32_t port, std::string_view folder);
// "<frames> (<kilobytes with two decimals> Кб)" with the format settings' separator.
std::string TrafficText(int32_t frames, int32_t bytes);
// The tray icon's picture, drawn by the canvas.
TPixelSurface ServerTrayPicture();

}  // namespace zn
