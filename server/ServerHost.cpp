/*
 * Carries the server process from its start to its exit code. ZnHostMain brings up the foundation,
 * then the layers in a fixed order, hands over to RunSequence, and runs the finalizers whether or
 * not the layers came up. RunSequence performs the start-up steps, keeps two timers alive around
 * the main loop and stops the starter once the loop ends. Window code plugs in through hooks held
 * under one mutex and copied out before use, so a hook must be set before the step that reads it.
 */
#include "server/ServerHost.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "dataparts/net/DP_BlobStore.h"
#include "dataparts/net/DP_BlobType.h"
#include "dataparts/net/DP_Users.h"
#include "devices/Devices.h"
#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/Foundation.h"
#include "foundation/Helpers.h"
#include "foundation/RegistryStartup.h"
#include "foundation/StopSignalWaiter.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/Script.h"
#include "script/db/FunctionUnitDB.h"
#include "script/db/ScriptDB.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptLibrary.h"
#include "script/values/ScriptRun.h"
#include "server/MetaFly.h"
#include "server/Server.h"
#include "server/ZnHostStarter.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "session/web/ZnWebServer.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"
#include "store/Store.h"
#include "store/blobs/StoreBlobs.h"

namespace zn {

namespace {

constexpr std::string_view kSequenceChannel = "znhost";
constexpr std::string_view kErrorChannel = "ZnHost";

std::mutex gHooksLock;
// Guarded by gHooksLock:
TServerWindowHooks gWindowHooks;
std::function<void()> gCheckHook;

// Returns a copy, so the hooks run with the mutex released and may themselves call the setters,
// which take the same non-recursive mutex.
TServerWindowHooks WindowHooks() {
  std::lock_guard<std::mutex> guard(gHooksLock);
  return gWindowHooks;
}

void Step(std::string_view text) { TSysLog::WriteTo(kSequenceChannel, text); }

// Runs a window's creation; one that raises is logged and left out (false).
bool CreateWindowLogged(const std::function<void()>& create, std::string_view failureLine) {
  try {
    create();
    return true;
  } catch (const std::exception& e) {
    Step(std::string("EXCEPTION: ") + e.what());
    Step(failureLine);
  }
  return false;
}

}  // namespace

void InitializeServerHostLayers() {
  InitializeEngineValues();
  InitializeDeclarations();
  InitializeStore();
  InitializeSessionTransport();
  InitializeDevices();
  InitializeEngine();
  InitializeFunctionals();
  InitializeStoreBlobs();
  InitializeScript();
  InitializeScriptDB();
  SetRootUnitSlot(TRootUnitSlot::DB, &CreateFuncUnitDB);
  InitializeScriptLibrary();
  InitializeAccess();
  InitializeSession();
  RegisterWebServer();
  RegisterDPLogin();
  // The document store and current-user plug-ins' server halves, and the document type
  // that the server's metadata records as the client's does.
  RegisterDPBlobStore();
  RegisterDPUsers();
  RegisterBlobTypePlugin();
  // The transaction browser's server half.
  RegisterTransactBrowserSrv();
  InitializeServer();
  // After every subsystem's start-up and before data start-up, whose scripts run in it.
  InitRootScriptContext();
}

void FinalizeServerHostLayers() {
  // The shutdowns do nothing when their start-up did not run.
  FinalizeServer();
  // The client threads have ended by now, so none of them dispatches a request while the layers
  // below are taken down.
  FreeWebServer();
  FreeRootContext();
  UnregisterDPUsers();
  UnregisterDPBlobStore();
  UnregisterDPLogin();
  UnregisterWebServer();
  FinalizeSession();
  FinalizeAccess();
  FinalizeScriptLibrary();
  FinalizeScriptDB();
  FinalizeScript();
  FinalizeStoreBlobs();
  FinalizeFunctionals();
  FinalizeEngine();
  FinalizeDevices();
  FinalizeSessionTransport();
  FinalizeStore();
  FinalizeDeclarations();
  FinalizeEngineValues();
}

namespace {

// Steps 3 to 11 of the sequence; answers whether the main window exists.
bool StartUp() {
  Step("starting...");
  SetProcessPriority(GlobalInfo().GetPriority());
  const TServerWindowHooks hooks = WindowHooks();
  if (hooks.InitApplication) hooks.InitApplication();
  Step(" - application initialized");
  if (hooks.SetTitle) hooks.SetTitle(ServerTitleFromSettings());
  Step(" - application title");
  bool mainWindow = false, trayVisible = false;
  if (hooks.CreateMainWindow)
    mainWindow = CreateWindowLogged([&] { trayVisible = hooks.CreateMainWindow(); },
                                    "Can-t create main form");
  // The sequence lines are written even when a hook is empty or its window failed, so this one
  // does not prove that a window exists.
  Step(" - main form created");
  if (hooks.CreateDebugWindow)
    CreateWindowLogged(hooks.CreateDebugWindow, "Can-t create debug form");
  Step(" - debug form created");
  // mainWindow means that the creation did not throw, while trayVisible is what the hook returned:
  // a hook returning false gives true and false here, and so the warning.
  if (mainWindow && !trayVisible)
    Step(" WARNING: tray icon not visible (Скорее всего, запущено под системным пользователем)"_cp);
  if (mainWindow && hooks.HideMainWindow) hooks.HideMainWindow();
  // The HTTP query gateway: the data start opens it at its end when common\WebServerHost
  // is set, and its stop closes it.
  CreateWebServer();
  Step(" - web server inited");
  ZnHostStarter()->Start();
  Step(" - ZnSrv.Start started");
  return mainWindow;
}

int RunSequence() {
  const bool mainWindow = StartUp();
  // The hook is copied once, here; one set later does not reach this timer. With no hook the timer
  // is never armed.
  TCheckTimer timer(ServerCheckHook(), kServerCheckIntervalMs);
  // The main window's tick applies new metadata; without it a timer of its own does.
  TCheckTimer flyTimer(mainWindow ? std::function<void()>() : [] { RunMetadataOnTheFly(); },
                       kMetaFlyIntervalMs);
  // An exception_ptr cannot be inspected directly, so it is rethrown to reach its text; the
  // catch-all keeps other thrown types from leaving the hook.
  MainLoop().SetExceptionHook([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kErrorChannel, e.what());
    } catch (...) {
      TSysLog::WriteTo(kErrorChannel, "unknown exception");
    }
  });
  int code = 0;
  try {
    MainLoop().Run();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kErrorChannel, e.what());
    // A failed loop only changes the exit code: the starter is still stopped below.
    code = 1;
  }
  Step(" - befor stopped");
  ZnHostStarter()->Stop();
  Step(" - stopped");
  return code;
}

// Used where the log may not be open yet or may already be closed, hence stderr; the text is
// converted from Windows-1251 to UTF-8.
void ShowStartError(const std::exception& e) {
  std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.what()).c_str());
}

}  // namespace

// --- The check timer ----------------------------------------------------------------

TCheckTimer::TCheckTimer(std::function<void()> check, uint32_t intervalMs)
    : check_(std::move(check)), intervalMs_(intervalMs) {
  // An empty check arms nothing; RunSequence relies on this to switch off the metadata timer when
  // a main window exists.
  if (check_) Arm();
}

TCheckTimer::~TCheckTimer() {
  // The loop's callback holds this object's address, so a pending timer must not outlive it.
  if (id_ != 0) MainLoop().KillTimer(id_);
}

void TCheckTimer::Arm() { id_ = MainLoop().SetTimer(intervalMs_, [this] { Tick(); }); }

void TCheckTimer::Tick() {
  // The timer is killed before the check and armed again after it, so a check that runs the loop
  // itself cannot be entered twice. The interval therefore counts from the end of a check: with
  // 1000 ms and a check taking 300 ms, checks start about 1300 ms apart.
  MainLoop().KillTimer(id_);
  id_ = 0;
  try {
    check_();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kErrorChannel, e.what());
  }
  Arm();
}

std::function<void()> ServerCheckHook() {
  std::lock_guard<std::mutex> guard(gHooksLock);
  return gCheckHook;
}

// Replaces the whole set: a member left empty clears the earlier hook. StartUp and the shutdown in
// ZnHostMain each take their own copy, at different times.
void SetServerWindowHooks(TServerWindowHooks hooks) {
  std::lock_guard<std::mutex> guard(gHooksLock);
  gWindowHooks = std::move(hooks);
}

void SetServerCheckHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(gHooksLock);
  gCheckHook = std::move(hook);
}

// An empty caption falls back to "ZnHost", and an empty application title drops the separator too:
// "" and "Shop" give "ZnHost / Shop", "Main" and "" give "Main".
std::string MakeServerTitle(std::string_view serverCaption, std::string_view appTitle) {
  std::string title = serverCaption.empty() ? "ZnHost" : std::string(serverCaption);
  if (!appTitle.empty()) title += " / " + std::string(appTitle);
  return title;
}

std::string ServerTitleFromSettings() {
  return MakeServerTitle(AppConfigValue("common", "ServerCaption").ReadString(""),
                         GlobalInfo().GetAppTitle());
}

int ZnHostMain() {
  try {
    // Comes before anything that could start a thread, because a new thread inherits the signal
    // mask of its creator.
    TStopSignalWaiter::BlockSignals(false);
    InitializeFoundation();
    RunRegistryStartup(slmMode0 | slmMode1 | slmMode2);
  } catch (const std::exception& e) {
    ShowStartError(e);
    try {
      FinalizeFoundation();
    } catch (const std::exception& again) {
      ShowStartError(again);
    }
    return 1;
  }
  int code = 1;
  try {
    // The waiter lives only inside this try block, so it is destroyed before the Finish hook and
    // the finalizers run.
    TStopSignalWaiter waiter([] { MainLoop().Terminate(); });
    InitializeServerHostLayers();
    code = RunSequence();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kErrorChannel, e.what());
    code = 1;
  }
  // Also reached after a failed start, so Finish must cope with windows that were never created.
  // Its own failure is logged and leaves the exit code alone.
  if (const TServerWindowHooks hooks = WindowHooks(); hooks.Finish) {
    try {
      hooks.Finish();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kErrorChannel, e.what());
    }
  }
  try {
    FinalizeServerHostLayers();
    // Closes the registry and the log.
    FinalizeFoundation();
  } catch (const std::exception& e) {
    ShowStartError(e);
    // A failed shutdown overrides a clean run: a code of 0 from RunSequence becomes 1.
    code = 1;
  }
  return code;
}

}  // namespace zn
