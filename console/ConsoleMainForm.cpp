/*
 * Runs the console window around one asynchronous connection: user actions and a timer send
 * messages, and the server's answers come back through HandleFrame, which settles the login,
 * refills the client list or opens the server options dialog. Connected() is the state behind the
 * look of the window; RefreshActions and RefreshListLook turn it into enabled buttons, list colour
 * and rows. The actions must exist before the tool bar and menus that show them, and the transport
 * before anything that asks Connected(). Dialogs and questions can outlast the connection, so the
 * code asks again before it sends.
 */
#include "console/ConsoleMainForm.h"

#include <exception>
#include <utility>
#include <vector>

#include "console/ConsoleForms.h"
#include "console/ZnStdDialogs.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/platform/Application.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Colors.h"
#include "controls/platform/Windows.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "server/ConsoleMessages.h"
#include "session/transport/AppSignals.h"
#include "session/transport/SockTransport.h"

namespace zn {

namespace {

constinit TUnitLog gConsoleLog("halvane");

// The living main window: a posted call finds its window only while it lives.
TMainForm* gLivingForm = nullptr;

// One entry per list column. RebuildList fills the cells by index in this same order, with the row
// number in column 0, so reordering the table means changing the cell numbers there too.
struct TColumn {
  std::string_view Caption;
  int32_t Width;
};

// Default widths where none is given.
const TColumn kColumns[kConsoleColumns] = {
    {"№"_cp, 30},        {"Имя хоста"_cp, 120},  {"IP", 100},
    {"Подключен"_cp, 120}, {"Принято"_cp, 100},    {"Отправлено"_cp, 100},
    {"Ошибки (кл/срв)"_cp, 100},
};

TPixelSurface ConsoleTrayPicture() {
  // A grey screen with a blue window on it, on a clear ground.
  TPixelSurface picture;
  picture.Width = picture.Height = 16;
  // Four bytes a pixel, 1024 in all; zero everywhere is the clear ground.
  picture.Pixels.assign(16 * 16 * 4, 0);
  TCanvas canvas(picture);
  canvas.FillRect(TRect{1, 2, 15, 12}, 0x606060);
  canvas.FillRect(TRect{2, 3, 14, 11}, 0xA05020);
  canvas.FillRect(TRect{6, 12, 10, 14}, 0x606060);
  // Sets the fourth byte to opaque wherever a fill left some colour. Pixels whose three colour
  // bytes are zero stay clear, so a pure black shape would vanish from the icon.
  for (size_t i = 0; i < picture.Pixels.size(); i += 4)
    if (picture.Pixels[i] != 0 || picture.Pixels[i + 1] != 0 || picture.Pixels[i + 2] != 0)
      picture.Pixels[i + 3] = 0xFF;
  return picture;
}

// A null action stands for a separator line, which lets CreateTrayIcon describe its whole menu as
// one list.
void AddMenuItem(TPopupMenu& menu, TZnAction* action) {
  auto* item = new TMenuItem(&menu);
  if (action != nullptr) {
    item->SetAction(action);
  } else {
    item->SetCaption("-");
  }
  menu.Items().Add(item);
}

}  // namespace

// Divides as double to keep the fraction: 3 frames and 1536 bytes give 1536 / 1024 = 1.5, shown as
// "3 (1.50 Кб)" where the separator is a point.
std::string ConsoleTrafficText(int32_t frames, int32_t bytes) {
  return Format("%d (%2.2f Кб)"_cp, {frames, static_cast<double>(bytes) / 1024.0});
}

TMainForm::TMainForm(TPlaces places, TComponent* owner) : TZnStdForm(owner), places_(std::move(places)) {
  SetCaption(kConsoleTitle);
  SetPosition(TFormPosition::ScreenCenter);
  SetFormOptions(0);  // Escape does not hide it
  SetBounds(0, 0, 700, 400);
  BuildActions();
  BuildControls();
  // caNone keeps the form alive and Hide takes its place. The connection and the timer are left
  // alone, so the list goes on refreshing while the window is hidden.
  OnClose = [this](TZnStdForm&, TCloseAction& action) {
    action = caNone;
    Hide();
  };
  transport_ = std::make_unique<TAsyncTransportClient>(AppSignals());
  transport_->SetPort(kDefaultNetworkPort);
  // Both callbacks are in place before any Connect, so no frame or disconnect can arrive unheard.
  transport_->OnFrame = [this](PCell frame) { HandleFrame(frame); };
  transport_->OnDisconnect = [this] { Disconnected(); };
  CreateTrayIcon();
  timer_ = new TTimer(this);
  // Stays off until LoginAnswered sees an accepted login; Disconnected turns it off again.
  timer_->SetEnabled(false);
  timer_->SetInterval(kConsoleRefreshInterval);
  timer_->SetOnTimer([this](TTimer&) {
    if (Connected()) Send(MakeConsoleMessage(kConsoleGetClients, {}));
  });
  gLivingForm = this;
  options_.Load(places_.IniFile);
  // These two dereference transport_ through Connected(), so they can run only after it has been
  // created above.
  RefreshListLook();
  RefreshActions();
}

TMainForm::~TMainForm() {
  if (gLivingForm == this) gLivingForm = nullptr;
  if (timer_ != nullptr) timer_->SetEnabled(false);
  // An exception must not leave a destructor, so a failed save, of the ini file or of the autorun
  // entry, ends up in the log.
  try {
    SaveOptions();
  } catch (const std::exception& e) {
    gConsoleLog.WriteOrByName("Настройки не сохранены: "_cp + e.what());
  }
  if (transport_) {
    // Cleared before the transport goes, so that its shutdown cannot call Disconnected() or
    // HandleFrame() on a form that is half torn down.
    transport_->OnDisconnect = nullptr;
    transport_->OnFrame = nullptr;
    transport_.reset();
  }
  // The icon points at trayMenu_ and calls back into this form, so it goes while both are still
  // whole.
  tray_.reset();
}

// Each action is one object shared by the tool bar and the menus that show it, so RefreshActions
// needs to set its state in one place only.
void TMainForm::BuildActions() {
  TZnActionList& actions = GetClientPanel().GetActionList();
  connectAction_ = TZnAction::CreateShortCut(this, "Подключиться к серверу"_cp, "res>img_connect", 0,
                                             [this](TObject*) { ConnectDialog(); });
  disconnectAction_ = TZnAction::CreateShortCut(this, "Отключить"_cp, "res>img_personal::::res>cancel", 0,
                                                [this](TObject*) { DisconnectSelectedClient(); });
  closeAction_ = TZnAction::CreateShortCut(this, "Закрыть консоль"_cp, "res>img_exit", 0,
                                           [this](TObject*) { CloseConsole(); });
  optionsAction_ = TZnAction::CreateShortCut(this, "Настройки консоли"_cp,
                                             "res>img_console::::res>img_configure", 0,
                                             [this](TObject*) { EditConsoleOptions(); });
  serverOptionsAction_ = TZnAction::CreateShortCut(
      this, "Настройки сервера"_cp, "res>img_server::::res>img_configure", 0,
      [this](TObject*) { Send(MakeConsoleMessage(kConsoleGetOptions, {})); });
  showAction_ = TZnAction::CreateShortCut(this, "Показать консоль"_cp, "res>img_console", 0,
                                          [this](TObject*) { ShowConsole(); });
  actions.AddActions({connectAction_, disconnectAction_, closeAction_, optionsAction_,
                      serverOptionsAction_, showAction_});
}

void TMainForm::BuildControls() {
  TZnLayout* column = TZnLayout::CreateFor(&GetClientPanel(), false, lkColumn);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, 4);
  toolBar_->AddActionButton(connectAction_);
  toolBar_->AddActionButton(disconnectAction_);
  toolBar_->AddActionButton(serverOptionsAction_);
  toolBar_->AddActionButton(optionsAction_);
  toolBar_->AddSpacer();
  toolBar_->AddActionButton(closeAction_);
  list_ = AddTree(true, "", ckTop);
  list_->Constraints().SetMinHeight(100);
  for (const TColumn& c : kColumns) list_->AddColumn(c.Caption, "", c.Width);
  // Whether a client can be disconnected depends on the selected row, so each change of selection
  // refreshes the actions.
  list_->OnSelectionChange = [this](TZnCustomTree&) { RefreshActions(); };
  listMenu_ = new TPopupMenu(this);
  AddMenuItem(*listMenu_, disconnectAction_);
  list_->SetPopupMenu(listMenu_);
}

void TMainForm::CreateTrayIcon() {
  trayMenu_ = new TPopupMenu(this);
  // The casts give the braced list a single element type; a bare nullptr beside the pointers would
  // not compile here.
  for (TZnAction* action : {showAction_, connectAction_, static_cast<TZnAction*>(nullptr), optionsAction_,
                            static_cast<TZnAction*>(nullptr), closeAction_})
    AddMenuItem(*trayMenu_, action);
  // A desktop without a notification area must not stop the console from starting, so a failure is
  // logged and the constructor goes on.
  try {
    tray_ = std::make_unique<TTrayIcon>();
    tray_->SetHint(kConsoleTitle);
    tray_->SetPicture(ConsoleTrayPicture());
    tray_->PopupMenu = trayMenu_;
    tray_->OnLeftPress = [this] { TrayClick(); };
    tray_->SetVisible(true);
  } catch (const std::exception& e) {
    gConsoleLog.WriteOrByName("Значок в области уведомлений не показан: "_cp + e.what());
  }
}

// --- Start ------------------------------------------------------------------------------------

void TMainForm::FirstShow() {
  TZnStdForm::FirstShow();
  RefreshActions();
  RefreshListLook();
  if (!options_.Host.empty()) AppSignals().PostSignal({&TMainForm::ConnectAtStartPosted, this}, this);
}

void TMainForm::ConnectAtStartPosted(TObject* self, TObject*, intptr_t) {
  // The posted call may arrive after the form was freed. The address is compared with the living
  // form first, and self is used only when they match.
  if (self != nullptr && self == gLivingForm) static_cast<TMainForm*>(self)->ConnectAtStart();
}

void TMainForm::ConnectAtStart() {
  // Both login and password are needed to skip the dialog. If the dialog is cancelled, the console
  // stays unconnected.
  if (!options_.Login.empty() && !options_.Password.empty()) {
    LogIn(options_.Host, options_.Login, options_.Password);
    return;
  }
  TConnectForm dialog(places_.IniFile);
  dialog.Host = options_.Host;
  dialog.Login = options_.Login;
  if (dialog.Execute()) LogIn(dialog.Host, dialog.Login, dialog.Password);
}

// --- Session ----------------------------------------------------------------------------------

void TMainForm::Send(PCell message) {
  // Takes over the message, so callers can pass a freshly made cell; it is released when this
  // method leaves, also by an exception.
  TCellPtr owned(message);
  transport_->Send(owned.get());
}

// Returns without waiting for the server's verdict, which arrives later in LoginAnswered. The
// hello must go out before the login message. An open connection is closed first, so the connect
// action can also be used to switch servers.
void TMainForm::LogIn(const std::string& host, const std::string& login, const std::string& password) {
  if (Connected()) Disconnect();
  transport_->Connect(host);
  Send(StrToCell(kConsoleHello));
  Send(MakeConsoleMessage(kConsoleLogin, {login, password}));
  RefreshActions();
}

// Stopping the timer and greying the list is left to Disconnected(), which the transport calls
// through OnDisconnect.
void TMainForm::Disconnect() { transport_->Disconnect(); }

void TMainForm::HandleFrame(PCell frame) {
  // The frame is checked before the reader touches it. A faulty one is logged and dropped, and the
  // connection stays open.
  if (const std::string fault = CheckConsoleFrame(frame); !fault.empty()) {
    gConsoleLog.WriteOrByName("Сообщение сервера пропущено: "_cp + fault);
    return;
  }
  TConsoleMessageReader reader(frame);
  switch (reader.Code()) {
    case kConsoleLoginAnswer:
      LoginAnswered(reader.Params().ReadBool(1));
      break;
    case kConsoleClients:
      RebuildList(reader.Params().ReadObj(1));
      break;
    case kConsoleOptions:
      ServerOptionsArrived(reader.Params().ReadObj(1));
      break;
    default:
      break;
  }
}

void TMainForm::LoginAnswered(bool accepted) {
  if (!accepted) {
    // Closes the connection before the message box, which may stay open for a long time.
    Disconnect();
    ShowErrorMessage("Ошибка авторизации"_cp, kConsoleTitle);
    return;
  }
  timer_->SetEnabled(true);
  RefreshActions();
  RefreshListLook();
  // Fills the list at once instead of leaving it empty until the first tick, a second later.
  Send(MakeConsoleMessage(kConsoleGetClients, {}));
  Show();
}

void TMainForm::ServerOptionsArrived(PCell block) {
  if (block == nullptr) return;
  serverOptions_.LoadFromBlock(block);
  TServerOptionsForm dialog(serverOptions_);
  // The connection may have ended while the dialog was open, so it is checked again before
  // sending.
  if (!dialog.Execute() || !Connected()) return;
  Send(MakeConsoleMessage(kConsoleSetOptions, {serverOptions_.SaveToBlock()}));
}

void TMainForm::Disconnected() {
  timer_->SetEnabled(false);
  RefreshListLook();
  RefreshActions();
}

// --- The list ---------------------------------------------------------------------------------

void TMainForm::RebuildList(PCell block) {
  if (block == nullptr) return;
  std::vector<TConsoleClient> clients;
  // One row is shown per slot, taken or not, while clients holds the reported entries. A negative
  // capacity means the block could not be used, and the rows on screen stay as they are.
  const int32_t capacity = ReadClientListBlock(block, clients);
  if (capacity < 0) return;
  TZnTreeItemList& rows = list_->Items();
  list_->BeginUpdate();
  try {
    while (rows.Count() > capacity) rows.Delete(rows.Count() - 1);
    // Existing rows are reused and only the difference is added or deleted, so a refresh every
    // second does not replace the row the user has selected.
    while (rows.Count() < capacity) {
      TZnTreeItem* row = TZnTreeItem::Create(list_, std::to_string(rows.Count() + 1), "");
      for (int32_t c = 1; c < kConsoleColumns; ++c) row->GetValue(c);
    }
    // Walks slots and clients side by side, which needs clients in ascending Slot order. With
    // capacity 4 and clients in slots 2 and 4, row 1 is empty, row 2 takes the first, row 3 moves
    // next on but finds slot 4 and stays empty, and row 4 takes the second. An entry out of order
    // would be passed over.
    size_t next = 0;
    for (int32_t i = 1; i <= capacity; ++i) {
      auto& row = static_cast<TZnTreeItem&>(*rows.GetItem(i - 1));
      row.GetText().SetText(std::to_string(i));
      while (next < clients.size() && clients[next].Slot < i) ++next;
      const TConsoleClient* client = next < clients.size() && clients[next].Slot == i ? &clients[next] : nullptr;
      // A client entry without a connect time counts as an empty slot.
      if (client != nullptr && client->ConnectTime != 0) {
        // SelectedSlot() reads this tag back. Slots count from 1, which leaves 0 free to mean a
        // row without a client.
        row.TagObject = i;
        row.GetValue(1).GetText().SetText(client->Host);
        row.GetValue(2).GetText().SetText(client->IP);
        row.GetValue(3).GetText().SetText(DateTimeToStr(client->ConnectTime));
        row.GetValue(4).GetText().SetText(ConsoleTrafficText(client->ReceivedFrames, client->ReceivedBytes));
        row.GetValue(5).GetText().SetText(ConsoleTrafficText(client->SentFrames, client->SentBytes));
        row.GetValue(6).GetText().SetText(Format("%d / %d", {client->ReportedErrors, client->ServerErrors}));
      } else {
        row.TagObject = 0;
        for (int32_t c = 1; c < kConsoleColumns; ++c) row.GetValue(c).GetText().SetText("");
      }
    }
  } catch (...) {
    // Every BeginUpdate needs its EndUpdate, on the failing path too, before the exception travels
    // on.
    list_->EndUpdate();
    throw;
  }
  list_->EndUpdate();
  // The selected slot may have gained or lost its client in this refresh.
  RefreshActions();
}

void TMainForm::RefreshListLook() {
  const bool connected = Connected();
  list_->SetEnabled(connected);
  list_->SetColor(connected ? clWhite : clBtnFace);
  // Rows of a closed connection are dropped, so their slot numbers cannot be taken for those of
  // the next server.
  if (!connected) list_->Items().Clear();
  list_->Invalidate();
}

// Gives 0 both when nothing is selected and when the selected slot is empty; callers treat the two
// alike.
int32_t TMainForm::SelectedSlot() const {
  const TZnCustomTreeItem* row = list_->GetSelected();
  return row != nullptr ? static_cast<int32_t>(row->TagObject) : 0;
}

void TMainForm::RefreshActions() {
  const bool connected = Connected();
  // The connect action is not switched here: it stays usable while connected, because LogIn closes
  // the old connection itself.
  disconnectAction_->SetEnabled(connected && SelectedSlot() != 0);
  serverOptionsAction_->SetEnabled(connected);
}

// --- Actions ----------------------------------------------------------------------------------

void TMainForm::ConnectDialog() {
  TConnectForm dialog(places_.IniFile);
  if (dialog.Execute()) LogIn(dialog.Host, dialog.Login, dialog.Password);
}

void TMainForm::DisconnectSelectedClient() {
  const int32_t slot = SelectedSlot();
  if (slot == 0 || !Confirm("Отключение клиента"_cp, "Продолжить?"_cp)) return;
  // The connection may have ended while the question was open.
  if (!Connected()) return;
  Send(MakeConsoleMessage(kConsoleDisconnectClient, {slot}));
  // Asks for the list right away, so the change shows without waiting for the next tick.
  Send(MakeConsoleMessage(kConsoleGetClients, {}));
}

void TMainForm::CloseConsole() {
  if (!Confirm("Закрытие консоли"_cp, "Продолжить ?"_cp)) return;
  if (Terminate) {
    Terminate();
  } else {
    Application().Terminate();
  }
}

void TMainForm::EditConsoleOptions() {
  TOptionsForm dialog(options_);
  // Cancelling the dialog writes nothing.
  if (dialog.Execute()) SaveOptions();
}

void TMainForm::SaveOptions() {
  // The ini file comes first: if saving it raises, the autorun entry is left untouched.
  options_.Save(places_.IniFile);
  ApplyAutorun(options_.Autorun, places_.ProgramPath);
}

void TMainForm::ShowConsole() {
  // Brings a minimized window back to its normal state before it is shown and raised.
  SetWindowState(wsNormal);
  Show();
  RestoreAndRaise();
}

void TMainForm::TrayClick() {
  if (Visible()) {
    Hide();
  } else {
    ShowConsole();
  }
}

}  // namespace zn
