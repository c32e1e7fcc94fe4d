/*
 * Runs the server's operator window: a list of client slots, a status line, a tool bar and a tray
 * icon, all driven by one shared set of actions. A timer calls Tick, which copies the client table
 * into the list under the table's lock and then runs the metadata step. A row's TagObject links
 * the list back to the table: it holds the slot number of a connected client or 0, and the
 * disconnect action depends on it. Closing the window hides it; ending the server goes through
 * AskExit.
 */
#include "server/windows/ServerMainForm.h"

#include <exception>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "foundation/AppConfig.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/SysUtils.h"
#include "server/MetaFly.h"
#include "server/ServerClientThread.h"
#include "server/windows/StatisticForm.h"
#include "session/core/ClientTable.h"
#include "session/transport/SockTransport.h"

namespace zn {

namespace {

// Initialised at compile time, so it is usable no matter in which order other globals are built.
constinit TUnitLog gMainLog("f_main");

constexpr std::string_view kCaptionDesign = "ZnHost";

}  // namespace

// The order is tied to RefreshList, which writes cells 1 to 5 by number; column 0 holds the slot
// number given when the row is made. Moving an entry here means changing the indexes there.
const TClientListColumn TMainForm::kColumns[kClientListColumns] = {
    {"N", 30},          {"Хост"_cp, 100},      {"IP", 100},
    {"Принято"_cp, 100}, {"Отправлено"_cp, 100}, {"Ошибки (кл/серв)"_cp, 110},
};

// Port 0 stands for a setting that is absent, as the constructor reads it with 0 as the default;
// the text then names the default port.
std::string ServerStatusText(int32_t port, std::string_view folder) {
  return Format("Порт: %d"_cp, {port != 0 ? port : kDefaultNetworkPort}) + ";  Путь: "_cp +
         std::string(folder);
}

// The cast keeps the fraction: 1536 bytes give 1.5, shown with two decimals, where integer
// division would give 1.
std::string TrafficText(int32_t frames, int32_t bytes) {
  return Format("%d (%2.2f Кб)"_cp, {frames, static_cast<double>(bytes) / 1024.0});
}

TPixelSurface ServerTrayPicture() {
  // A dark blue rack of two units with green lamps on a clear ground.
  TPixelSurface picture;
  picture.Width = picture.Height = 16;
  // Four bytes a pixel, all zero, so whatever is not drawn on stays transparent.
  picture.Pixels.assign(16 * 16 * 4, 0);
  TCanvas canvas(picture);
  for (int32_t unit = 0; unit < 2; ++unit) {
    // The units start at rows 2 and 8 and are five rows high, so their lower edges are 7 and 13,
    // and the foot drawn afterwards begins at 13. Colours are written blue, green, red: 0x803000
    // has 0x80 of blue.
    const int32_t top = 2 + unit * 6;
    canvas.FillRect(TRect{2, top, 14, top + 5}, 0x803000);
    canvas.FillRect(TRect{4, top + 2, 6, top + 3}, 0x00E000);
    canvas.FillRect(TRect{8, top + 2, 12, top + 3}, 0xC0C0C0);
  }
  canvas.FillRect(TRect{7, 13, 9, 15}, 0x803000);
  // Opaque where drawn.
  for (size_t i = 0; i < picture.Pixels.size(); i += 4)
    if (picture.Pixels[i] != 0 || picture.Pixels[i + 1] != 0 || picture.Pixels[i + 2] != 0)
      picture.Pixels[i + 3] = 0xFF;
  return picture;
}

// The order matters: the tool bar and menus take actions that must exist, the first fill and the
// status text need the controls, and the timer comes last so that a tick finds everything built.
TMainForm::TMainForm(std::string_view title, TComponent* owner) : TZnStdForm(owner), title_(title) {
  SetCaption(kCaptionDesign);
  SetPosition(TFormPosition::ScreenCenter);
  // The window stays where the operator can read it; Escape does not close it.
  SetFormOptions(0);
  SetBounds(0, 0, 600, 360);
  BuildActions();
  BuildControls();
  // The close request is refused and turned into hiding, so the window and its timer live on and
  // the server keeps running.
  OnClose = [this](TZnStdForm&, TCloseAction& action) {
    action = caNone;
    Hide();
  };
  RefreshList();
  status_->Text().SetText(ServerStatusText(
      AppConfigValue("common", "NetworkPort").ReadInteger(0), GetStartDir()));
  CreateTrayIcon();
  timer_ = new TTimer(this);
  timer_->SetOnTimer([this](TTimer&) { Tick(); });
}

// Ticks stop first, then the icon goes while the menu and the actions its handlers use still
// exist.
TMainForm::~TMainForm() {
  if (timer_ != nullptr) timer_->SetEnabled(false);
  tray_.reset();
}

void TMainForm::BuildActions() {
  TZnActionList& actions = GetClientPanel().GetActionList();
  statisticsAction_ = TZnAction::CreateShortCut(this, "Статистика"_cp, "res>info", 0,
                                                [this](TObject*) { OpenStatistics(); });
  disconnectAction_ = TZnAction::CreateShortCut(this, "Отключить клиента"_cp, "res>cancel", 0,
                                                [this](TObject*) { DisconnectSelected(); });
  exitAction_ = TZnAction::CreateShortCut(this, "Завершить работу"_cp, "res>ctl_close", 0,
                                          [this](TObject*) { AskExit(); });
  openAction_ = TZnAction::CreateShortCut(this, "Открыть"_cp, "", 0, [this](TObject*) { Open(); });
  // The hook is looked up at the click, so it may be set after the window is built; without one
  // the click does nothing.
  debugAction_ = TZnAction::CreateShortCut(this, "Окно отладки"_cp, "", 0, [this](TObject*) {
    if (ShowDebugWindow) ShowDebugWindow();
  });
  statisticsWindowAction_ = TZnAction::CreateShortCut(this, "Окно статистики"_cp, "", 0, nullptr);
  actions.AddActions({statisticsAction_, disconnectAction_, exitAction_, openAction_, debugAction_,
                      statisticsWindowAction_});
  // Nothing is selected yet; UpdateDisconnectEnabled turns it on when a row with a client is
  // selected.
  disconnectAction_->SetEnabled(false);
}

void TMainForm::BuildControls() {
  TZnLayout* column = TZnLayout::CreateFor(&GetClientPanel(), false, lkColumn);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, 4);
  toolBar_->AddActionButton(statisticsAction_);
  toolBar_->AddActionButton(disconnectAction_);
  toolBar_->AddActionButton(exitAction_);
  list_ = AddTree(true, "", ckTop);
  list_->Constraints().SetMinWidth(500);
  list_->Constraints().SetMinHeight(100);
  for (const TClientListColumn& c : kColumns) list_->AddColumn(c.Caption, "", c.Width);
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateDisconnectEnabled(); };
  listMenu_ = new TPopupMenu(this);
  auto* item = new TMenuItem(listMenu_);
  // The menu item shares the tool bar's action, so enabling or disabling that one action covers
  // both.
  item->SetAction(disconnectAction_);
  listMenu_->Items().Add(item);
  list_->SetPopupMenu(listMenu_);
  status_ = AddLabel("", "", tsHorizAlignLeft | tsVertAlignCenter);
  status_->SetHeightMode(1);  // one line along the bottom; the list takes the rest
}

void TMainForm::CreateTrayIcon() {
  trayMenu_ = new TPopupMenu(this);
  for (TZnAction* action : {openAction_, exitAction_}) {
    auto* item = new TMenuItem(trayMenu_);
    item->SetAction(action);
    trayMenu_->Items().Add(item);
  }
  // The icon is optional: a failure is logged and the window is still built. The menu and the
  // press handler are set before the icon is shown, so an early click finds them.
  try {
    tray_ = std::make_unique<TTrayIcon>();
    tray_->SetHint(title_);
    tray_->SetPicture(ServerTrayPicture());
    tray_->PopupMenu = trayMenu_;
    tray_->OnLeftPress = [this] { openAction_->Execute(); };
    tray_->SetVisible(true);
  } catch (const std::exception& e) {
    gMainLog.WriteOrByName("EXCEPTION: "_cp + e.what() + " (Can-t create or set visible tray icon)");
  }
}

void TMainForm::CreateParams(TControlParams& params) {
  TZnStdForm::CreateParams(params);
  // Added after the base class has filled the parameters, so its own style bits are kept.
  params.ExStyle |= WS_EX_TOPMOST;
}

void TMainForm::SetVisible(bool visible) {
  // The design caption gives way to the real title when the window is first shown.
  if (visible) SetCaption(title_);
  TZnStdForm::SetVisible(visible);
}

// Undoes both outcomes of HideToTray: Show brings back a hidden window, and the minimized state is
// lifted before the window is raised.
void TMainForm::Open() {
  Show();
  if (IsWindowMinimized(Handle())) MinimizeWindow(Handle(), false);
  RestoreAndRaise();
}

void TMainForm::HideToTray() {
  if (TrayVisible()) {
    Hide();
    return;
  }
  // No tray holds the icon: the task bar is the way back to the window.
  Show();
  MinimizeWindow(Handle(), true);
}

// Equal text is skipped, so a refresh with no news writes no cell and leaves cellWrites_ as it
// was.
void TMainForm::SetCell(TZnTreeItem& row, int32_t column, std::string_view text) {
  TZnTextContainer& cell = row.GetValue(column).GetText();
  if (cell.Text() == text) return;
  cell.SetText(text);
  ++cellWrites_;
}

// Keeps one row per slot, used or not, with slot n in row n - 1. The number of rows follows the
// table's capacity first, so the loop over the slots can index both without a check. The records
// are read under the table's lock because other threads work with them.
void TMainForm::RefreshList() {
  TClientTable* table = ClientTable();
  if (table == nullptr) return;
  TZnTreeItemList& rows = list_->Items();
  list_->BeginUpdate();
  table->Lock();
  try {
    const int32_t capacity = table->Count();
    while (rows.Count() > capacity) rows.Delete(rows.Count() - 1);
    while (rows.Count() < capacity) {
      TZnTreeItem* row = TZnTreeItem::Create(list_, std::to_string(rows.Count() + 1), "");
      for (int32_t c = 1; c < kClientListColumns; ++c) row->GetValue(c);
    }
    for (int32_t slot = 1; slot <= capacity; ++slot) {
      auto& row = static_cast<TZnTreeItem&>(*rows.GetItem(slot - 1));
      const TClientSlot& record = table->GetSlot(slot);
      if (record.Used) {
        row.TagObject = slot;
        SetCell(row, 1, record.HostName());
        SetCell(row, 2, record.IP());
        SetCell(row, 3, TrafficText(record.ReceivedFrames, record.ReceivedBytes));
        SetCell(row, 4, TrafficText(record.SentFrames, record.SentBytes));
        SetCell(row, 5, Format("%d / %d", {record.HandlerErrors, record.LoopErrors}));
      } else {
        // A freed slot keeps its row but loses its texts and its link, so it can no longer be
        // picked for disconnecting.
        row.TagObject = 0;
        for (int32_t c = 1; c < kClientListColumns; ++c) SetCell(row, c, "");
      }
    }
  } catch (...) {
    // Both the lock and the update bracket must be released here too; a lock left behind would
    // block the threads that need the table.
    table->Unlock();
    list_->EndUpdate();
    throw;
  }
  table->Unlock();
  list_->EndUpdate();
  // The selected row may have gained or lost its client without a selection event, so the action
  // is checked again.
  UpdateDisconnectEnabled();
}

// Runs whether or not the window is visible, as the metadata step depends on this timer as well.
void TMainForm::Tick() {
  RefreshList();
  RunMetadataOnTheFly();
}

// Returns 0 both for no selection and for a row whose slot is free, so callers need one test.
int32_t TMainForm::SelectedSlot() const {
  const TZnCustomTreeItem* row = list_->GetSelected();
  return row != nullptr ? static_cast<int32_t>(row->TagObject) : 0;
}

void TMainForm::UpdateDisconnectEnabled() { disconnectAction_->SetEnabled(SelectedSlot() != 0); }

void TMainForm::DisconnectSelected() {
  const int32_t slot = SelectedSlot();
  TClientTable* table = ClientTable();
  if (slot == 0 || table == nullptr) return;
  // Under the table lock the slot's thread cannot release it and go.
  table->Lock();
  // The row shows the last refresh, so capacity and use are checked again under the lock. A record
  // whose thread is not a TClientThread is left alone, since the cast then gives null.
  if (slot <= table->Count()) {
    const TClientSlot& record = table->GetSlot(slot);
    if (record.Used)
      if (auto* thread = dynamic_cast<TClientThread*>(record.Thread)) thread->MarkTerminated();
  }
  table->Unlock();
}

void TMainForm::AskExit() {
  if (!AskConfirmation("Завершение работы сервера"_cp, "Вы уверены ?"_cp, nullptr)) return;
  // A handler set from outside takes charge of the shutdown; without one the main loop is ended
  // directly.
  if (Terminate)
    Terminate();
  else
    MainLoop().Terminate();
}

void TMainForm::OpenStatistics() {
  // Each call makes a new window, with this form as its owner.
  auto* form = new TfrmStatistic(this);
  form->Show();
}

}  // namespace zn
