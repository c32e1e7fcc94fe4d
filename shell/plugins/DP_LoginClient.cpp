/*
 * Takes the client from its start to a running session and back to the login after a logout.
 * RunLogin is entered when the application has started and, through a posted loop-back command,
 * after a session ended; it uses either AutoLogin or the dialog loop. Both go on to LocalLogin or
 * NetworkLogin, which call StartUserSession and then ChooseDesktop, while a designer has a shorter
 * way in PerformLogin. The flags loginRunning_ and sessionStarted_ tell OnSessionChanged whether a
 * vanished session calls for a new login.
 */
#include "shell/plugins/DP_LoginClient.h"

#include <memory>
#include <utility>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Application.h"
#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/ScopeExit.h"
#include "foundation/LongJobs.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/Transport.h"
#include "shell/plugins/DP_FileUpdaterCl.h"

namespace zn {

namespace {

// The data layer's start flags of the two local logins.
constexpr uint8_t kDesignerStartFlags = 3;
constexpr uint8_t kUserStartFlags = 2;
// The data layer's kind of an ordinary user.
constexpr uint8_t kDataKindUser = 3;

// The entries of a comma-separated text, blanks around them dropped, empty ones left out.
std::vector<std::string> SplitDesktops(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  // For "a, ,b" the pieces are "a", " " and "b", and the blank one is dropped after Trim. At the
  // last piece end equals the text's size, so start moves past it and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string entry = Trim(std::string(text.substr(start, end - start)));
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = end + 1;
  }
  return entries;
}

// A GUID of exactly 32 hexadecimal digits.
bool ReadGUID(std::string_view text, TGUID& guid) {
  // Text with braces or dashes is longer than 32 characters and fails before the conversion, which
  // must yield all 16 bytes.
  return text.size() == 32 && HexToGUID(text, guid) == 16;
}

// Writes info only after the dialog was accepted. A false result makes RunLogin end the
// application.
bool DefaultRunDialog(TLoginInfoRec& info) {
  auto dialog = std::make_unique<TLoginDialog>();
  AttachToMainForm(*dialog);
  dialog->FitHeightToContent();
  if (!dialog->Execute()) return false;
  info = dialog->Info();
  return true;
}

// Null stands for a cancelled dialog or an empty selection, and ChooseDesktop turns it into an
// abort. Selected() gives a plain pointer and the dialog is destroyed on return, so a new address
// is built from its fields.
std::unique_ptr<TOMFormAddr> DefaultSelectDesktop(std::optional<std::vector<TGUID>> limit) {
  auto dialog = std::make_unique<TSelectDesktopDialog>(std::move(limit));
  AttachToMainForm(*dialog);
  if (!dialog->Execute()) return nullptr;
  const TOMFormAddr* selected = dialog->Selected();
  if (selected == nullptr) return nullptr;
  return std::make_unique<TOMFormAddr>(selected->IDT, selected->GUID);
}

// The desktop forms of the root type, in the type's form order.
std::vector<std::shared_ptr<TOMForm>> DesktopForms() {
  std::vector<std::shared_ptr<TOMForm>> forms;
  TOMGlobal* global = OMGlobal();
  std::shared_ptr<TOMType> root = global != nullptr ? global->GetRootType() : nullptr;
  // Without a root type the list is empty, and the searches by GUID or caption then raise their
  // "not found" error.
  if (!root) return forms;
  for (const std::shared_ptr<TOMForm>& form : root->Forms()) {
    std::shared_ptr<const TFormDecl> decl = form->GetDecl();
    if (decl && !decl->Deleted && decl->FormType == ftDesktop) forms.push_back(form);
  }
  return forms;
}

// Ends the long job when it goes, also on failure.
using TJob = std::unique_ptr<TLongJob>;
TJob NewJob(std::string_view id, std::string_view caption) {
  return std::make_unique<TLongJob>(id, caption, ljkUncounted, 0, 0);
}

}  // namespace

// --- Life ------------------------------------------------------------------------------

TLoginClient::TLoginClient(TAppLoginPlugin& plugin)
    : TComponent(nullptr),
      plugin_(plugin),
      postAuthorization_(std::make_unique<TSignal>()),
      logoutSignal_(std::make_unique<TSignal>()),
      exitSignal_(std::make_unique<TSignal>()) {
  RunDialog = DefaultRunDialog;
  SelectDesktop = DefaultSelectDesktop;
  ShowLoginError = [](std::string_view text, std::string_view caption) {
    zn::ShowErrorMessage(text, caption);
  };
  DeleteLeftoverUpdaters();

  // The handler does not end the session itself: it posts a command, and HandleCommand ends the
  // session when that arrives.
  logoutAction_ = TZnAction::CreateInCategory(
      this, "Системные"_cp, "Завершить сеанс"_cp,
      "Завершение текущего сеанса и переход в режим авторизации"_cp, "logout", [this](TObject*) {
        logoutSignal_->Fire();
        if (TClientApplication* app = App())
          app->LoopBack().PostToComponent(&plugin_, kLoginLoopEndSession, {});
      });
  exitAction_ = TZnAction::CreateInCategory(this, "Системные"_cp, "Выйти из приложения"_cp,
                                            "Завершение работы приложения"_cp, "exit",
                                            [this](TObject*) {
                                              exitSignal_->Fire();
                                              ConfirmExit();
                                            });
  exitAction_->SetShortCut(ShortCut('Q', 4));

  TClientApplication* app = App();
  // Without a client application the two actions exist, but no signal, command handler or close
  // hook is set, and loopBackRegistered_ stays false for the destructor.
  if (app == nullptr) return;
  app->AddMainActions({logoutAction_, exitAction_});
  app->StartedSignal().Connect(SignalMethod<&TLoginClient::OnAppStarted>(this));
  app->SessionChangedSignal().Connect(SignalMethod<&TLoginClient::OnSessionChanged>(this));
  app->SessionStartedSignal().Connect(SignalMethod<&TLoginClient::OnSessionStarted>(this));
  // Registered under the plug-in and not under this object, so posting and unregistering have to
  // name &plugin_ as well.
  app->LoopBack().RegisterComponent(
      &plugin_,
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleCommand(command, params, result);
      },
      nullptr);
  loopBackRegistered_ = true;
  // Closing the main form asks the same question as the exit action; after a refusal caNone keeps
  // the form open.
  app->OnMainFormClose = [this](TCloseAction& action) {
    if (!ConfirmExit()) action = caNone;
  };
  UpdateActions();
}

TLoginClient::~TLoginClient() {
  if (TClientApplication* app = App()) {
    // The signals, the command handler and the close hook all refer to this object, so they are
    // taken back before it goes.
    app->StartedSignal().DisconnectObject(this);
    app->SessionChangedSignal().DisconnectObject(this);
    app->SessionStartedSignal().DisconnectObject(this);
    if (loopBackRegistered_) app->LoopBack().UnregisterComponent(&plugin_);
    app->OnMainFormClose = nullptr;
  }
  delete splash_;
  try {
    // An exception that left the destructor would end the program, so a failed stop is only
    // logged.
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
  } catch (const std::exception& e) {
    gLoginLog.WriteOrByName(e.what());
  }
}

TClientApplication* TLoginClient::App() const {
  // Null when the plug-in has no application or one of another class.
  return dynamic_cast<TClientApplication*>(plugin_.GetClientApp());
}

// Removes the programs that TFileUpdaterClient::StartUpdater wrote in earlier runs. A folder that
// cannot be listed is passed over without an error.
void TLoginClient::DeleteLeftoverUpdaters() {
  const std::string folder = GetStartDir();
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder, entries)) return;
  for (const TDirEntry& entry : entries) {
    const std::string& name = entry.Name;
    // The shortest match is "updater.$$$", 7 and 4 characters. The length is tested first, as
    // name.size() - 4 would wrap around for a very short name.
    if (entry.IsDir || name.size() < 11 || name.compare(0, 7, "updater") != 0 ||
        name.compare(name.size() - 4, 4, ".$$$") != 0)
      continue;
    DeleteFileWait(ConcatPath(folder, entry.Name), 1000);
  }
}

// --- Messages and signals --------------------------------------------------------------

void TLoginClient::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  // AutoLogin asks for this call through FreeNotification. Without it splash_ would still point to
  // a splash freed elsewhere, and the next delete would hit it again.
  if (operation == opRemove && component == splash_) splash_ = nullptr;
}

// Handles what is posted under plugin_: the logout action sends the end of the session,
// OnSessionChanged the new login.
void TLoginClient::HandleCommand(int32_t command, TObjMaker&, TObjMaker*) {
  switch (command) {
    case kLoginLoopEndSession:
      if (TClientApplication* app = App()) app->EndSession();
      break;
    case kLoginLoopRunLogin:
      RunLogin();
      break;
    default:
      gLoginLog.WriteOrByName("неизвестный запрос..."_cp);
      break;
  }
}

void TLoginClient::UpdateActions() {
  TClientApplication* app = App();
  logoutAction_->SetEnabled(app != nullptr && app->GetSession() != nullptr);
}

void TLoginClient::OnAppStarted(TObject*, intptr_t) {
  UpdateActions();
  RunLogin();
}

void TLoginClient::OnSessionChanged(TObject*, intptr_t) {
  UpdateActions();
  TClientApplication* app = App();
  // Goes on only when a session begun by StartUserSession is gone. Clearing the flag next makes
  // one ended session ask for one login.
  if (app == nullptr || app->GetSession() != nullptr || !sessionStarted_) return;
  sessionStarted_ = false;
  // While a login runs, its own loop or failure handling decides what follows, so no second login
  // is queued.
  if (loginRunning_ || app->Terminating()) return;
  app->LoopBack().PostToComponent(&plugin_, kLoginLoopRunLogin, {});
}

void TLoginClient::OnSessionStarted(TObject*, intptr_t) {
  TClientApplication* app = App();
  TClientSession* session = app != nullptr ? app->GetSession() : nullptr;
  if (session == nullptr) return;
  // The toolbar belongs to the session, so both actions are added again for every new one.
  session->ToolbarEmulator().AddAction(exitAction_);
  session->ToolbarEmulator().AddAction(logoutAction_);
}

// A refusal returns false and changes nothing; consent asks the application to terminate before
// true is returned.
bool TLoginClient::ConfirmExit() {
  if (!AskConfirmation("Выход из приложения"_cp, "Вы уверены ?"_cp)) return false;
  if (TClientApplication* app = App()) app->Terminate();
  return true;
}

// --- The login -------------------------------------------------------------------------

void TLoginClient::RunLogin() {
  TClientApplication* app = App();
  // A login already in progress turns a nested call into a no-op.
  if (app == nullptr || app->Terminating() || loginRunning_) return;
  if (TLoginConfig::AutoLogin()) {
    AutoLogin();
    return;
  }
  loginRunning_ = true;
  TScopeExit clear([this] { loginRunning_ = false; });
  // One pass is one attempt: a cancelled dialog ends the application, a successful login leaves
  // the loop, and an error is shown before the dialog comes back.
  while (!app->Terminating()) {
    TLoginInfoRec info;
    if (!RunDialog(info)) {
      app->Terminate();
      break;
    }
    info.Desktop.clear();
    // Remembers what was entered, apart from the password.
    lastInfo_ = info;
    lastInfo_.Password.clear();
    try {
      PerformLogin(info);
      break;
    } catch (const EAbort&) {
      // Silent: the dialog again, unless the abort ended the application.
    } catch (const std::exception& e) {
      ShowErrorNotice(e.what());
    }
  }
}

void TLoginClient::StartUserSession(const TLoginInfoRec& info, int32_t kind,
                                    const std::string& configuration, uint32_t) {
  TClientApplication* app = App();
  TUserLoginInfo login;
  login.UserName = info.User;
  login.Password = info.Password;
  login.UserKind = kind;
  login.FormConfName = configuration;
  // A designer's session is local whatever the configuration says.
  const bool local = kind == kLoginKindDesigner || TLoginConfig::LocalLogin();
  // Set before the start, so that a session change signalled from within StartSession already
  // finds it. A failed start takes it back, as there is no session whose end should bring up a
  // login.
  sessionStarted_ = true;
  try {
    app->StartSession(local, login);
  } catch (...) {
    sessionStarted_ = false;
    throw;
  }
}

// Without a session the address is simply freed on return.
void TLoginClient::ShowDesktop(std::unique_ptr<TOMFormAddr> addr) {
  TClientApplication* app = App();
  if (TClientSession* session = app != nullptr ? app->GetSession() : nullptr)
    session->SetDesktopAddr(std::move(addr));
}

// Restarts the local data layer for an ordinary user before Authorize is called. The context then
// supplies the user kind, the configuration and the desktops for the steps that follow.
void TLoginClient::LocalLogin(const TLoginInfoRec& info) {
  DataStarter()->Restart(dsmLocal, kDataKindUser, kUserStartFlags);
  TAuthorizeContext context;
  context.User = info.User;
  context.Password = info.Password;
  plugin_.Authorize(context);
  StartUserSession(info, context.UserKind, context.Configuration, context.UserIdo);
  try {
    ChooseDesktop(context.Desktops);
  } catch (...) {
    // The session already runs when the choice of a desktop fails or is cancelled, so it is ended
    // before the exception reaches the caller.
    App()->EndSession();
    throw;
  }
}

// Chooses one of three ways. The name "designer", in any letter case, is tested first and
// therefore logs in locally even where network login is configured.
void TLoginClient::PerformLogin(const TLoginInfoRec& info) {
  if (AnsiSameText(info.User, "designer")) {
    TJob job = NewJob(kLoginJobId, "Вход дизайнера"_cp);
    DataStarter()->Restart(dsmLocal, kDesignerUserKind, kDesignerStartFlags);
    StartUserSession(info, kLoginKindDesigner, {}, 0);
    // A designer is not asked for a desktop; only a configured caption opens one.
    const std::string desktop = TLoginConfig::Desktop();
    if (!desktop.empty()) ShowDesktop(FindDesktopByCaption(desktop));
    return;
  }
  if (TLoginConfig::LocalLogin()) {
    TJob job = NewJob(kLoginJobId, "Локальный вход"_cp);
    LocalLogin(info);
    return;
  }
  NetworkLogin(info);
}

// Keeps a fixed order: connect, authorize, post-authorization signal, build and metadata checks,
// the server's session, the client's session, the desktop. Any failure after the connect shuts the
// transport down and is passed on to the caller.
void TLoginClient::NetworkLogin(const TLoginInfoRec& info) {
  TClientApplication* app = App();
  TJob job = NewJob(kConnectJobId, "Подключение к серверу"_cp);
  TClientCoreTransport* transport = app->GetTransport();
  transport->Connect(info.Server);
  try {
    TTransportConnection& channel = *plugin_.Connection();
    int32_t userIdo = 0, kind = 0, build = 0;
    std::string desktops, configuration;
    {
      // The values are copied out within this block, since reply is only a reference and the
      // channel is called again below.
      TObjMaker& reply = channel.SendCall(kLoginAuthorize, {info.User, info.Password, kLoginBuildStamp});
      userIdo = reply.ReadInt(1);
      kind = reply.ReadInt(2);
      build = reply.ReadInt(3);
      desktops = reply.ReadStr(4);
      configuration = reply.ReadStr(5);
    }
    if (userIdo == 0) RaiseError("UserIDO = 0");
    bool cancel = false;
    // TFileUpdaterPlugin::OnPostAuthorization answers this signal and may set cancel through the
    // address. It is fired ahead of the build and metadata checks, so files are updated before a
    // mismatch can stop the login. The flag is a local variable, so a handler must not keep its
    // address.
    postAuthorization_->Fire(reinterpret_cast<intptr_t>(&cancel));
    if (cancel) {
      // The client application's end is the end of its loop, the program's.
      app->Terminate();
      // Raises EAbort: the outer catch shuts the transport down, and the loop in RunLogin ends
      // because the application is terminating.
      Abort();
    }
    if (build != kLoginBuildStamp) {
      // Takes the progress job away before the question appears. The reset further down then meets
      // an empty pointer and does nothing.
      job.reset();
      if (!AskConfirmation("Внимание"_cp, "Сборка сервера и клиента разнятся.\r\rПродолжить ?"_cp))
        Abort();
    }
    {
      TObjMaker& reply =
          channel.SendCall(kLoginCheckMetadata, {DataStarter()->GetClientMetadataVersion(), ""});
      if (!reply.ReadBool(1)) RaiseError("Метаданные не совместимы с метаданными на сервере"_cp);
    }
    channel.SendCall(kLoginStartSession, {info.User, info.Password, kind, userIdo});
    StartUserSession(info, kind, configuration, static_cast<uint32_t>(userIdo));
    job.reset();
    try {
      ChooseDesktop(desktops);
    } catch (...) {
      // Only from this point is there a client session to end; the outer catch then closes the
      // transport as for the earlier failures.
      app->EndSession();
      throw;
    }
  } catch (...) {
    transport->Shutdown();
    throw;
  }
}

// Logs in with the configured user instead of the login dialog, and makes a single attempt. A
// login that fails ends the application: the local way writes the error to the log, the network
// way shows it, except for an abort, which stays silent.
void TLoginClient::AutoLogin() {
  TClientApplication* app = App();
  loginRunning_ = true;
  TScopeExit clear([this] { loginRunning_ = false; });
  // The splash outlives the login: its timer hides it at its 20th tick (or a press on it
  // does), over the desktop the login opened.
  delete splash_;
  splash_ = nullptr;
  if (TZnCustomPanel* panel = app->GetMainPanel()) {
    splash_ = new TSplashWindow(*panel, TLoginConfig::Image());
    splash_->FreeNotification(this);
    splash_->ShowSplash();
    // Gives the splash a chance to be painted before the login occupies this thread.
    Application().ProcessMessages();
  }
  TLoginInfoRec info;
  info.User = TLoginConfig::User();
  if (info.User.empty()) RaiseError("Не указан пользователь"_cp);
  info.Password = TLoginConfig::Password();
  info.Desktop = TLoginConfig::Desktop();
  if (TLoginConfig::LocalLogin()) {
    try {
      LocalLogin(info);
    } catch (const std::exception& e) {
      gLoginLog.WriteOrByName(e.what());
      Application().ProcessMessages();
      app->Terminate();
    }
    return;
  }
  // A data layer still running from before is stopped ahead of the network login.
  if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
  info.Server = TLoginConfig::Server();
  if (info.Server.empty()) RaiseError("Не указан сервер"_cp);
  try {
    NetworkLogin(info);
  } catch (const EAbort&) {
    app->Terminate();
  } catch (const std::exception& e) {
    ShowLoginError(e.what(), "Вход в систему"_cp);
    app->Terminate();
  }
}

// --- Desktops --------------------------------------------------------------------------

std::unique_ptr<TOMFormAddr> TLoginClient::FindDesktopByGUID(const TGUID& guid) {
  for (const std::shared_ptr<TOMForm>& form : DesktopForms())
    if (form->GetDecl()->GUID == guid)
      return std::make_unique<TOMFormAddr>(form->OwnerType().Id, guid);
  RaiseErrorFmt("Рабочий стол c UID=%s не найден"_cp, {GUIDToHex(guid)});
}

// Letter case is ignored. If several forms share the caption, the first in the type's form order
// is taken; no match raises.
std::unique_ptr<TOMFormAddr> TLoginClient::FindDesktopByCaption(std::string_view caption) {
  for (const std::shared_ptr<TOMForm>& form : DesktopForms()) {
    std::shared_ptr<const TFormDecl> decl = form->GetDecl();
    if (AnsiSameText(decl->Caption, caption))
      return std::make_unique<TOMFormAddr>(form->OwnerType().Id, decl->GUID);
  }
  RaiseErrorFmt("Рабочий стол \"%s\" не найден"_cp, {std::string(caption)});
}

// Decides by the number of entries that authorization returned. One opens that desktop without
// asking, several offer a choice limited to them, and none falls back to the configured caption,
// then to an unlimited choice. A cancelled choice aborts, and the calling login ends the session.
void TLoginClient::ChooseDesktop(std::string_view desktops) {
  const std::vector<std::string> entries = SplitDesktops(desktops);
  if (entries.size() == 1) {
    TGUID guid{};
    // A single entry that is no GUID aborts, as there is no other desktop to offer.
    if (!ReadGUID(entries[0], guid)) Abort();
    ShowDesktop(FindDesktopByGUID(guid));
    return;
  }
  if (entries.size() > 1) {
    std::vector<TGUID> limit;
    for (const std::string& entry : entries) {
      TGUID guid{};
      // Unreadable entries are left out: of three entries with one bad, two are offered. If none
      // can be read, the limit is an empty vector, which differs from the std::nullopt passed
      // below for no limit.
      if (ReadGUID(entry, guid)) limit.push_back(guid);
    }
    std::unique_ptr<TOMFormAddr> chosen = SelectDesktop(std::move(limit));
    if (!chosen) Abort();
    ShowDesktop(std::move(chosen));
    return;
  }
  const std::string desktop = TLoginConfig::Desktop();
  if (!desktop.empty()) {
    ShowDesktop(FindDesktopByCaption(desktop));
    return;
  }
  std::unique_ptr<TOMFormAddr> chosen = SelectDesktop(std::nullopt);
  if (!chosen) Abort();
  ShowDesktop(std::move(chosen));
}

// --- Start-up --------------------------------------------------------------------------

void RegisterDPLoginClient() {
  // The halves made here are TLoginClient objects, which is what the file updater's dynamic_cast
  // needs to reach PostAuthorization.
  SetLoginClientFactory([](TAppLoginPlugin& plugin) -> std::unique_ptr<TLoginClientHalf> {
    return std::make_unique<TLoginClient>(plugin);
  });
  RegisterDPFileUpdaterCl();
}

void UnregisterDPLoginClient() {
  // Undoes RegisterDPLoginClient in reverse order.
  UnregisterDPFileUpdaterCl();
  SetLoginClientFactory(nullptr);
}

}  // namespace zn
