/*
 * Builds the client's runtime and tears it down again: transports and channels in the constructor,
 * the main form in Initialize, then a user's session between StartSession and EndSession. Deferred
 * work goes through the loop-back transport: an object or callback is stored under a ticket, the
 * ticket is posted, and HandleLoopBack takes the entry out when the loop delivers the message.
 * Failed starts, lost connections and destruction share EndSession, which therefore copes with any
 * mix of parts being present. Initialize must run before code that needs the main form, and
 * StartSession needs the previous session ended first.
 */
#include "session/client/ClientApplication.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "controls/core/ZnControls.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageStore.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Application.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/WindowLayer.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExceptionText.h"
#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ScopeExit.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "session/client/ClientSession.h"
#include "session/core/SC_Plugins.h"
#include "session/core/SC_Server.h"
#include "session/transport/AppSignals.h"
#include "shell/core/ErrorSnap.h"
#include "shell/core/ZnMainForm.h"
#include "store/blobs/ZnImageImport.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// Constant-initialized, so the object exists before any dynamic initializer runs; opening and
// closing the channel is left to RegisterClientApplication and UnregisterClientApplication.
constinit TUnitLog gClientLog("SC_Client");

TClientApplication* ClientApplication = nullptr;

namespace {

// The picture of the file at side x side pixels: an icon's entry of that size, else the
// picture scaled to it (nearest pixel).
TPixelSurface LoadIconPicture(const std::string& path, int32_t side) {
  // The side is passed on so that an icon file can supply its own entry of that size; the scaling
  // below handles any other size that comes back.
  TPixelSurface source = TZnImageImport::LoadIconFile(path, side).Surface;
  if (source.Width == side && source.Height == side) return source;
  TPixelSurface scaled;
  scaled.Width = side;
  scaled.Height = side;
  // Four bytes per pixel; the cast comes first so that the product is computed in std::size_t and
  // not in int32_t.
  scaled.Pixels.resize(static_cast<std::size_t>(side) * side * 4);
  for (int32_t y = 0; y < side; ++y) {
    // The quotient stays below Height because y is below side. From 48 rows to 32, row 31 reads 31
    // * 48 / 32 = 46. The 64-bit product cannot overflow for int32_t sizes.
    const uint8_t* from = source.Row(static_cast<int32_t>(int64_t{y} * source.Height / side));
    uint8_t* to = scaled.Row(y);
    // The column is divided down to a whole pixel before the multiplication by 4, so a copy starts
    // on a pixel boundary: from width 48 to 32, x = 5 reads pixel 7, byte 28. Multiplying by 4
    // first would give byte 30, the middle of a pixel.
    for (int32_t x = 0; x < side; ++x)
      std::memcpy(to + x * 4, from + int64_t{x} * source.Width / side * 4, 4);
  }
  return scaled;
}

// Runs one step of an ending; its failure is logged and the ending goes on, so that a
// faulty plug-in or session cannot leave the rest of the session behind.
template <typename F>
void EndingStep(F step) {
  // Catches every type, not just std::exception, because the destructor runs steps through here
  // and an exception leaving a destructor ends the process.
  try {
    step();
  } catch (...) {
    gClientLog.WriteOrByName(ExceptionMessage(std::current_exception()));
  }
}

}  // namespace

// The upper bound is the midnight after 31.12.9999 and is itself excluded, so 23:59 of that last
// day still passes. One day is 1.0 in this value.
bool IsAcceptedServerTime(TDateTime value) {
  return std::isfinite(value) && value >= EncodeDate(1900, 1, 1) &&
         value < EncodeDate(9999, 12, 31) + 1.0;
}

// --- Construction ------------------------------------------------------------------------

TClientApplication::TClientApplication(TComponent* owner, TMainLoop* loop)
    : TCustomApplication(owner, loop), loop_(Loop()) {
  TSignalConnections* connections = GetConnections();
  connections->Connect(AppSignals().MessageSignal(),
                       SignalMethod<&TClientApplication::OnAppMessage>(this));
  connections->Connect(AppSignals().ExitSignal(),
                       SignalMethod<&TClientApplication::OnExitSignal>(this));
  windowMessage_ = new TSignal(this);

  loopBack_ = new TLoobBackTransport(this, &loop_);
  loopBackChannel_ = TTransportConnection::CreateLoopBack(
      *loopBack_,
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleLoopBack(command, params, result);
      },
      this, this);

  // Ownership passes to the base through SetTransport. The application channel below is built on
  // *Transport(), so it can only be made after that call.
  auto transport = std::make_unique<TClientCoreTransport>(nullptr, &loop_);
  transport->OnDisconnect = [this] { ConnectionLost(); };
  SetTransport(std::move(transport));
  appChannel_ = std::make_unique<TTransportConnection>(
      *Transport(),
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleServerMessage(command, params, result);
      },
      this, kServerAppChannel, kClientAppChannel);

  painter_ = std::make_unique<TDesktopPainterImage>();
  // From here on a change signalled by the painter is written to the configuration through
  // OnPainterChanged.
  connections->Connect(painter_->OnChange(),
                       SignalMethod<&TClientApplication::OnPainterChanged>(this));

  StopFileFolder = ExtractFilePath(ExeFileName());
  stopTimer_ = loop_.SetTimer(kStopFileIntervalMs, [this] { CheckStopFile(); });
  // The transports get the messages of the application window: the loop-back frames
  // (1035), the network frames and the loss of the connection (1034).
  loop_.SetWindowProc([this](TLoopMessage& message) {
    // The flag is used only inside HandleWindowMessage, to stop the second transport from seeing a
    // message that the first has taken; the loop is not told of it.
    bool handled = false;
    HandleWindowMessage(message, handled);
  });
  // Set last, once the transports and channels exist. A later instance replaces the pointer, which
  // is why the destructor clears it only when it still names this object.
  ClientApplication = this;
}

// The order matters. The timer and the window procedure go first, since both call into this
// object; the channels go while their transports still live; the session ends before the main
// form, and the form before the painter it shows.
TClientApplication::~TClientApplication() {
  if (ClientApplication == this) ClientApplication = nullptr;
  loop_.KillTimer(stopTimer_);
  loop_.SetWindowProc(nullptr);
  appChannel_.reset();
  serverPlugins_.clear();
  loopBackChannel_.reset();
  EndingStep([this] { EndSession(); });
  // The main form shows the painter, so it goes first. The loop has ended or belongs to
  // someone else by now: freeing the main window must not end it once more.
  if (mainForm_ != nullptr) {
    TZnMainForm* form = mainForm_;
    // Cleared before the delete, so that code running during the form's destruction gets nil from
    // GetMainPanel and not a half-destroyed form.
    mainForm_ = nullptr;
    if (WindowLayerRunning() && Application().MainWindow() == form->HandleOrZero())
      Application().SetMainWindow(0);
    delete form;
  }
  painter_.reset();
  for (auto& [ticket, object] : pendingObjects_) {
    // The notification is withdrawn before the delete. Otherwise Notification would erase this
    // entry from the map while the loop stands on it.
    if (auto* component = dynamic_cast<TComponent*>(object)) RemoveFreeNotification(component);
    delete object;
  }
  pendingObjects_.clear();
  // Callbacks still waiting are dropped without being run.
  pendingCallbacks_.clear();
}

// --- Start -------------------------------------------------------------------------------

void TClientApplication::Initialize() {
  TCustomApplication::Initialize();
  if (mainForm_ != nullptr) RaiseError("Форма уже создана"_cp);
  // Read before the form exists, so the form is given a painter that already has its stored
  // settings.
  LoadPainter();
  mainForm_ = new TZnMainForm(nullptr);
  // Lets Notification set mainForm_ to nil if the form is freed by someone else; the destructor
  // would otherwise delete it a second time.
  FreeNotification(mainForm_);
  Application().SetMainForm(mainForm_);
  const TWindowHandle window = mainForm_->Handle();
  Application().SetMainWindow(window);
  LoadAppIcon(window);
  mainForm_->OnActivate = [this](TZnStdForm&) { MainFormActivate(); };
  mainForm_->OnClose = [this](TZnStdForm&, TCloseAction& action) { MainFormClose(action); };
  mainForm_->SetDesktopPainter(painter_.get());
  // Applies a title that was set before the form existed, when SetTitle could only remember it.
  SetTitle(title_);
  RegisterImageStores();
  // Comes after the main form is made because a plug-in that calls AddMainActions without one gets
  // an exception.
  CreatePlugins(TCoreCustomPlugin::StaticClass());
  if (TLongJobMan* jobs = LongJobMan()) jobs->SetMainWindow(static_cast<int32_t>(window));
}

void TClientApplication::LoadAppIcon(TWindowHandle window) {
  const TACValue& setting = AppConfigValue("common", "AppIcon");
  if (setting.IsMissing() || setting.Value.empty()) return;
  const std::string path = ExpandStartPath(setting.Value);
  try {
    // Both pictures are loaded before the first one is set, so a file that fails on either size
    // leaves the window's icons untouched.
    const TPixelSurface small = LoadIconPicture(path, GetSystemMetrics(SM_CXSMICON));
    const TPixelSurface standard = LoadIconPicture(path, GetSystemMetrics(SM_CXICON));
    SetWindowIcon(window, ICON_SMALL, small);
    SetWindowIcon(window, ICON_BIG, small);
    SetClassIcon(window, standard);
  } catch (const std::exception& e) {
    // A program without its icon still runs: the failure is only logged.
    gClientLog.WriteOrByName(
        Format("Значок приложения %s не загружен: %s"_cp, {path, std::string(e.what())}));
  }
}

void TClientApplication::RegisterImageStores() {
  TZnImageMan* images = ImageMan();
  if (images == nullptr) return;
  // A store registered once stays for the life of the image manager.
  if (images->Stores(kSystemImagesStore) == nullptr)
    images->RegisterStore(
        std::make_unique<TImageRegStore>("Системные иконы"_cp, "SystemImages", "sys"),
        kSystemImagesStore);
  if (images->Stores(kImageCollectionStore) == nullptr)
    images->RegisterStore(
        std::make_unique<TImageRegStore>("Коллекция изображений"_cp, "ImageCollection", "col"),
        kImageCollectionStore);
}

void TClientApplication::MainFormActivate() {
  if (TZnCustomPanel* panel = GetMainPanel()) {
    panel->Show();
    panel->BringToFront();
  }
  // The form can be activated again before the posted command is handled. IsStarted is still false
  // in that gap, and startPosted_ prevents a second post.
  if (IsStarted() || startPosted_) return;
  startPosted_ = true;
  loopBack_->PostToComponent(this, kLoopBackStart, TTransportArgs());
}

void TClientApplication::MainFormClose(TCloseAction& action) {
  if (OnMainFormClose) OnMainFormClose(action);
}

// --- Sessions ----------------------------------------------------------------------------

TClientSession* TClientApplication::GetSession() const {
  // Gives nil both without a session and for a session of another class.
  return dynamic_cast<TClientSession*>(Session());
}

TCustomSession* TClientApplication::InProcessServerSession() const { return serverSession_; }

void TClientApplication::StartSession(bool local, const TUserLoginInfo& login) {
  if (Session() != nullptr || serverSession_ != nullptr)
    RaiseError("Повторный запуск сессии"_cp);
  // Set before SyncClock, which reads it through IsLocal and does nothing in local mode.
  localMode_ = local;
  try {
    if (!AppConfigValue("common", "LockSyncTime").ReadBool(false)) SyncClock();
    TClientSession* session = nullptr;
    {
      // The session-changed signal fires once, when both sessions are in place.
      SessionChangedSignal().Lock();
      // Releases the signal when the block is left by an exception too; a lock left behind would
      // silence later session changes.
      TScopeExit unlock([this] { SessionChangedSignal().Unlock(false); });
      if (local) {
        serverSession_ = NewServerSession();
        serverSession_->SetApplication(this);
        serverSession_->LoginInfo = login;
      }
      session = NewClientSession();
      SetSession(session);
      session->SetApplication(this);
      session->LoginInfo = login;
    }
    TClientCoreTransport* transport = GetTransport();
    // EndSession leaves the transport inactive, so each start has to switch it on again.
    transport->Active = true;
    transport->LocalMode = IsLocal();
    session->Painter().Assign(painter_.get());
    session->Open();
    if (local) {
      // The server plug-ins are created and activated before the server session opens, so they are
      // in place during its Open.
      CreateServerPlugins(login.UserKind == kUserKindDesigner);
      serverSession_->Open();
    }
    DoSessionStarted();
    session->Started();
    // Set as the last step: EndSession runs DoSessionEnding only for a start that got this far.
    sessionStarted_ = true;
  } catch (...) {
    // Undoes whatever the start had built, and then the caller gets the original exception.
    EndSession();
    throw;
  }
}

TClientSession* TClientApplication::NewClientSession() { return new TClientSession(*this); }

TServerSession* TClientApplication::NewServerSession() { return new TServerSession(this); }

void TClientApplication::CreateServerPlugins(bool forDesigner) {
  TClassList& classes = GetServerPluginClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    std::unique_ptr<TObject> object = classes.GetItem(i).CreateInstance();
    auto* plugin = dynamic_cast<TServerPlugin*>(object.get());
    // The unique_ptr still owns the object here, so an instance of the wrong class is freed as the
    // exception leaves.
    if (plugin == nullptr) throw EInvalidCast();
    object.release();
    // Stored before Activate, so that a plug-in whose activation throws is still owned by the list
    // and goes when EndSession clears it.
    serverPlugins_.emplace_back(plugin);
    plugin->ForDesigner = forDesigner;
    plugin->Activate();
  }
}

// May be called in any state, also twice in a row: each part is checked or cleared on its own.
// Steps wrapped in EndingStep cannot keep the later ones from running.
void TClientApplication::EndSession() {
  TClientCoreTransport* transport = GetTransport();
  // The job is shown only while there is something to end.
  std::optional<TLongJob> job;
  // A repeated call, or one after a start refused early, finds none of these and shows no job. The
  // optional ends the job when the method returns.
  if (Session() != nullptr || serverSession_ != nullptr || sessionStarted_ ||
      !serverPlugins_.empty() || transport->IsConnected())
    job.emplace(kEndSessionJobId, "Завершение работы"_cp, ljkUnknown, 0, 0);
  // Nothing more is sent and no call waits while the halves go.
  transport->Active = false;
  if (serverSession_ != nullptr) {
    TServerSession* server = serverSession_;
    // The field is emptied first, so InProcessServerSession answers nil while the session closes
    // and is deleted.
    serverSession_ = nullptr;
    server->CloseForDestruction();
    delete server;
  }
  EndingStep([this] { SetSession(nullptr); });
  if (sessionStarted_) EndingStep([this] { DoSessionEnding(); });
  serverPlugins_.clear();
  // The connection is shut down after the sessions and plug-ins have gone, so they do not lose it
  // in the middle of their own ending.
  EndingStep([transport] { transport->Shutdown(); });
  sessionStarted_ = false;
}

// The static cast relies on the constructor having installed a TClientCoreTransport; a transport
// of another class given to SetTransport would break it.
TClientCoreTransport* TClientApplication::GetTransport() const {
  return static_cast<TClientCoreTransport*>(Transport());
}

// --- The main form's parts ---------------------------------------------------------------

TZnCustomPanel* TClientApplication::GetMainPanel() {
  return mainForm_ != nullptr ? &mainForm_->GetClientPanel() : nullptr;
}

TZnActionList* TClientApplication::GetActionList() {
  TZnCustomPanel* panel = GetMainPanel();
  return panel != nullptr ? &panel->GetActionList() : nullptr;
}

void TClientApplication::AddMainActions(const std::vector<TZnCustomAction*>& actions) {
  TZnActionList* list = GetActionList();
  if (list == nullptr) RaiseError("Главная форма не создана"_cp);
  list->AddActions(actions);
}

void TClientApplication::SetTitle(std::string_view text) {
  const TACValue& setting = AppConfigValue("common", "AppTitle");
  // The conditional builds a new string before title_ is assigned. This matters because Initialize
  // passes title_ itself as the text.
  title_ = setting.IsMissing() || setting.Value.empty() ? std::string(text) : setting.Value;
  if (mainForm_ != nullptr) mainForm_->SetCaption(title_);
}

// --- Deferred work -----------------------------------------------------------------------

void TClientApplication::PostSignal(const TSignalHandler& callback, TObject* component) {
  AppSignals().PostSignal(callback, component);
}

int32_t TClientApplication::NextTicket() {
  // Tickets wrap after 2^31 posts; one still pending under a number is skipped.
  do {
    // Numbers run from 1 to INT32_MAX and 0 is never given out. Both maps share the sequence, so a
    // ticket names either an object or a callback: with 7 still pending, the ticket after 6 is 8.
    lastTicket_ = lastTicket_ == INT32_MAX ? 1 : lastTicket_ + 1;
  } while (pendingObjects_.count(lastTicket_) != 0 || pendingCallbacks_.count(lastTicket_) != 0);
  return lastTicket_;
}

void TClientApplication::PostFreeEntity(TObject* entity) {
  if (entity == nullptr) return;
  const int32_t ticket = NextTicket();
  // Recorded before the message is posted, so the entry is there whenever the command arrives.
  pendingObjects_[ticket] = entity;
  // One freed elsewhere meanwhile is forgotten, not freed twice.
  if (auto* component = dynamic_cast<TComponent*>(entity)) FreeNotification(component);
  loopBack_->PostToComponent(this, kLoopBackFreeObject, {ticket});
}

void TClientApplication::PostCallback(std::function<void()> callback) {
  // An empty std::function throws when called, so it is refused here and not later in the loop.
  if (!callback) return;
  const int32_t ticket = NextTicket();
  pendingCallbacks_[ticket] = std::move(callback);
  loopBack_->PostToComponent(this, kLoopBackCallback, {ticket});
}

void TClientApplication::HandleLoopBack(int32_t command, TObjMaker& params, TObjMaker*) {
  switch (command) {
    case kLoopBackFreeObject: {
      auto found = pendingObjects_.find(params.ReadInt(1));
      // No entry means that the object was destroyed elsewhere and Notification has already
      // removed its ticket.
      if (found == pendingObjects_.end()) return;
      TObject* object = found->second;
      // The entry leaves the map before the delete, because the object's destructor may post more
      // work and so change the map.
      pendingObjects_.erase(found);
      if (auto* component = dynamic_cast<TComponent*>(object)) RemoveFreeNotification(component);
      delete object;
      return;
    }
    case kLoopBackStart:
      if (!IsStarted()) Start();
      return;
    case kLoopBackCallback: {
      auto found = pendingCallbacks_.find(params.ReadInt(1));
      if (found == pendingCallbacks_.end()) return;
      // Moved out and erased before the call: the callback may post further callbacks, and one
      // that throws is not left pending.
      std::function<void()> callback = std::move(found->second);
      pendingCallbacks_.erase(found);
      callback();
      return;
    }
    default:
      return;
  }
}

// The application channel serves outgoing calls and posts; a message that the server sends to it
// is ignored.
void TClientApplication::HandleServerMessage(int32_t, TObjMaker&, TObjMaker*) {}

void TClientApplication::Notification(TComponent* component, TComponentOperation operation) {
  TCustomApplication::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == mainForm_) mainForm_ = nullptr;
  // Walks the whole map, since the same component may be held under more than one ticket.
  for (auto it = pendingObjects_.begin(); it != pendingObjects_.end();) {
    if (it->second == component)
      it = pendingObjects_.erase(it);
    else
      ++it;
  }
}

// --- Errors ------------------------------------------------------------------------------

void TClientApplication::HandleException(std::exception_ptr error) {
  bool snapshot = true;
  try {
    // Rethrown only to sort the error by type. EAbort ends the handling before the base sees it,
    // and types not caught by name keep the snapshot.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (const EZnException& e) {
    snapshot = !e.UserError;
  } catch (...) {
  }
  TCustomApplication::HandleException(error);
  // The snapshot and the notice are separate steps, so a snapshot that cannot be saved or sent
  // does not keep the error from the user.
  if (snapshot) EndingStep([this] { SendErrorSnapshot(); });
  EndingStep([&error] { ShowErrorNotice(ExceptionMessage(error)); });
}

void TClientApplication::SendErrorSnapshot() {
  TErrorSnap snap;
  CreateSnapshot(snap, "Ошибка"_cp, TServerApplication::GetLogFileName(), "Client");
  TClientCoreTransport* transport = GetTransport();
  // Active is tested as well as the connection: EndSession clears it while the connection may
  // still be up, and an error in that phase is then saved locally.
  if (IsLocal() || !transport->IsConnected() || !transport->Active) {
    snap.Save();
    return;
  }
  appChannel_->Post(kSrvAppErrorSnapshot, {snap.ToBlock()});
}

void TClientApplication::ConnectionLost() {
  // Wrapped so that a failure to show the message cannot keep EndSession from running.
  EndingStep([] { ShowErrorMessage("Произошел разрыв соединения с сервером."_cp); });
  EndSession();
}

// --- Clock -------------------------------------------------------------------------------

void TClientApplication::SyncClock() {
  // In local mode both halves run in this process and share its clock, so there is nothing to
  // compare.
  if (IsLocal()) return;
  TObjMaker& reply = appChannel_->SendCallNoArgs(kSrvAppClock);
  PCell cell = reply.ReadCell(1);
  if (cell == nullptr) return;
  // The time has to arrive as exactly eight raw bytes, because the line below reinterprets them as
  // a double. Anything else is logged and leaves the offset as it was.
  if (CellGetType(cell) != CELL_NONE || CellGetDataSize(cell) != 8) {
    gClientLog.WriteOrByName("Время сервера не принято: ячейка не из 8 байт"_cp);
    return;
  }
  const auto serverTime = std::bit_cast<double>(GetU64(CellGetData(cell)));
  if (!IsAcceptedServerTime(serverTime)) {
    gClientLog.WriteOrByName(
        Format("Время сервера не принято: %s не дата от 1900 до 9999 года"_cp,
               {FloatToStr(serverTime)}));
    return;
  }
  // Measured against the system clock and not the already shifted one, so repeated calls do not
  // add up. A server at 45000.5 and a system clock at 45000.25 give 0.25, six hours ahead.
  SetClockOffset(serverTime - SystemNow());
}

// --- Stopping ----------------------------------------------------------------------------

void TClientApplication::Terminate() {
  // The flag is set before the loop is told to end, so code that still runs on the way out can see
  // it.
  terminating_ = true;
  loop_.Terminate();
}

void TClientApplication::CheckStopFile() {
  for (std::string_view name : kStopFileNames) {
    const std::string path = IncludeTrailingPathDelimiter(StopFileFolder) + std::string(name);
    if (!FileExists(path)) continue;
    gClientLog.WriteOrByName("stop file found... try close application" + path);
    // The file is removed so that it does not also stop the next run. If that fails, the program
    // still ends.
    if (!DeleteFile(path)) gClientLog.WriteOrByName("  can-t delete stop file " + path);
    Terminate();
    // One look takes the first name found; a second stop file in the folder stays there.
    return;
  }
}

// --- Painter -----------------------------------------------------------------------------

void TClientApplication::LoadPainter() {
  TConfigStore store(ClassName());
  // Without a stored block the painter keeps the settings it was made with.
  if (PCell block = store.ReadCell(kPainterKey)) painter_->LoadFromBlock(block);
}

void TClientApplication::StorePainter() {
  // The store is named by ClassName, as in LoadPainter; the two must agree or the saved settings
  // are not found again.
  TConfigStore store(ClassName());
  store.WriteCell(kPainterKey, painter_->SaveToBlock());
}

void TClientApplication::OnPainterChanged(TObject*, intptr_t) { StorePainter(); }

// --- Messages ----------------------------------------------------------------------------

void TClientApplication::OnAppMessage(TObject*, intptr_t param) {
  windowMessage_->Fire(param);
}

void TClientApplication::OnExitSignal(TObject*, intptr_t) { Terminate(); }

void TClientApplication::HandleWindowMessage(TLoopMessage& message, bool& handled) {
  if (message.Msg == WM_CLIENT_TERMINATE) {
    handled = true;
    Terminate();
    return;
  }
  // The loop-back transport is asked first, and a message it takes never reaches the network
  // transport.
  loopBack_->HandleWindowMessage(message, handled);
  if (!handled) GetTransport()->HandleWindowMessage(message, handled);
}

// Only posts to a loop and does not touch ClientApplication, so a thread waiting for signals can
// call it while the application itself is changed on the main thread alone.
void PostClientTerminate(TMainLoop* loop) {
  (loop != nullptr ? *loop : MainLoop()).PostMessage(WM_CLIENT_TERMINATE, 0, 0);
}

// --- Start-up ----------------------------------------------------------------------------

void RegisterClientApplication() { gClientLog.Open(); }

void UnregisterClientApplication() { gClientLog.Close(); }

}  // namespace zn
