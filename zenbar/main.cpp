// The engine program: from the start of the process until the main window's loop ends.
//
// 1. SIGTERM and SIGINT are blocked before any thread exists; a waiter thread takes them
//    later and ends the loop, so that they end the program through the normal shutdown.
// 2. The foundation and the registry start-up, which opens the settings.
// 3. One instance per application name (common\appname, "zenbar" by default): a second
//    one asks the first to come to the front and ends at once with code 0, showing
//    nothing and starting no further layer; an empty name lets any number run.
// 4. Every other subsystem starts in the order of the subsystems: the engine's layers,
//    the window layer on the SDL2 backend, the control set, the shell's core, the
//    client half of the sessions, and the login with the file updater's client.
// 5. The process priority (common\Priority), the HTTP query gateway, then the client
//    application: made, initialised (the main form and the plug-ins), the main form shown
//    (its activation starts the application and with it the login), the loop run until
//    the login is cancelled, the exit is confirmed or a stop is asked for, the
//    application freed.
// 6. The singleton goes, then every subsystem ends in the reverse order.
//
// Exit codes: 0 for a normal end and for a second instance; 1 for a start-up or a loop
// that failed. A failure writes its message on the error output and into the log, except
// the abandoned start (EAbort), which has said what it had to say already. Without a
// display the message says so and names the command that runs zenbar under a virtual X
// server.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "controls/core/Controls.h"
#include "controls/platform/Application.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/DP_Blob.h"
#include "dataparts/DP_BlobStore.h"
#include "dataparts/DP_Users.h"
#include "dataparts/OmImagesStore.h"
#include "dataparts/browser/Browser.h"
#include "dataparts/browser/BrowserData.h"
#include "dataparts/browser/BrowserOMRoles.h"
#include "dataparts/browser/BrowserStartPage.h"
#include "designer/properties/DesignerCore.h"
#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/Foundation.h"
#include "foundation/Helpers.h"
#include "foundation/ProcessSingleton.h"
#include "foundation/RegistryStartup.h"
#include "foundation/StopSignalWaiter.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "script/editor/ZnActionEntityRef.h"
#include "script/editor/ZnActionScript.h"
#include "script/library/client/ScriptClient.h"
#include "session/client/ClientApplication.h"
#include "session/client/SessionClient.h"
#include "session/web/ZnWebServer.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/DP_Decor.h"
#include "shell/DataField.h"
#include "shell/FormLoadOptions.h"
#include "shell/SC_DataPart.h"
#include "shell/core/ShellCore.h"
#include "shell/core/ZnMainForm.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/DP_CalcExtPart.h"
#include "shell/plugins/DP_Calculator.h"
#include "shell/plugins/DP_FileUpdaterCl.h"
#include "shell/plugins/DP_LoginClient.h"
#include "shell/plugins/DP_ScenarioUndoRedo.h"
#include "shell/plugins/DP_TransactBrowser.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"
#include "shell/plugins/DP_UserHelp.h"
#include "shell/plugins/ServicePlugins.h"
#include "updater/EmbeddedUpdater.h"
#include "zenbar/EngineLayers.h"

using zn::operator""_cp;

namespace zn {
namespace {

constinit TUnitLog gZenbarLog("zenbar");

// What tools/run.sh offers too when there is no display.
constexpr const char* kVirtualDisplayCommand =
    "xvfb-run -a -s \"-screen 0 1280x1024x24\" tools/run.sh";

void ReportError(const std::exception& e) {
  std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.what()).c_str());
  gZenbarLog.WriteOrByName(e.what());
}

// The window layer on the SDL2 backend; a backend that finds no display ends the start
// with a message that says what is missing and how to run without a screen.
void StartWindowLayer() {
  std::unique_ptr<TSdlBackend> backend;
  try {
    backend = std::make_unique<TSdlBackend>();
  } catch (const std::exception& e) {
    throw EZnException(
        "Zenbar нужен экран X: переменная DISPLAY не задана или сервер X недоступен ("_cp +
        e.what() + "). Запуск на виртуальном сервере X: "_cp + kVirtualDisplayCommand);
  }
  InitializeWindowLayer(std::move(backend));
}

// The layers above the foundation and its registry, in the order of the subsystems.
void StartLayers() {
  InitializeEngineLayers();
  StartWindowLayer();
  InitializeControls();
  InitializeShellCore();
  InitializeSessionClient();
  InitializeDesignerCore();
  // The form plug-ins' log channels, the data-part kinds and the user action kinds, which
  // stored forms name by class.
  RegisterScenarioCommon();
  RegisterDataParts();
  // The field kinds' registry and the decor entities with their designer plug-in.
  RegisterDataFields();
  RegisterDecor();
  // The form data parts (the attribute part with its designer plug-in), after the shell's.
  InitializeDataParts();
  RegisterDPCalcExt();
  RegisterZnActionScript();
  RegisterZnActionEntityRef();
  // The no-form marker of the form load options.
  RegisterFormLoadOptions();
  // The desk calculator joins each session's tool bars.
  RegisterCalcPlugin();
  // The system browser with its pages, and the class icons as the "om" image store.
  RegisterBrowser();
  RegisterBrowserData();
  RegisterBrowserOMRoles();
  RegisterBrowserStartPage();
  RegisterOmImagesStore();
  // The window units of the scripts act through the client program from here on.
  InstallScriptClient();
  // The login (both halves) and the file updater's client, which carries the updater.
  RegisterDPLogin();
  RegisterDPLoginClient();
  // The documents: the document store and current-user plug-ins (both halves), the
  // document data part and the document type.
  RegisterDPBlobStore();
  RegisterDPBlobStoreClient();
  RegisterDPUsers();
  RegisterDPUsersClient();
  RegisterDPBlob();
  SetUpdaterProgram(EmbeddedUpdaterBytes());
  // The service plug-ins of the shell.
  RegisterServicePlugins();
  // The transaction browser (both halves).
  RegisterTransactBrowserSrv();
  RegisterTransactBrowser();
  // Undo and redo of form edits.
  RegisterScenarioUndo();
  // User help of forms.
  RegisterUserHelp();
}

// Each shutdown does nothing when its start-up did not run.
void StopLayers() {
  UnregisterUserHelp();
  UnregisterServicePlugins();
  SetUpdaterProgram({});
  UnregisterDPBlob();
  UnregisterDPUsersClient();
  UnregisterDPUsers();
  UnregisterDPBlobStoreClient();
  UnregisterDPBlobStore();
  UnregisterDPLoginClient();
  UnregisterDPLogin();
  UninstallScriptClient();
  UnregisterBrowser();
  FinalizeDataParts();
  UnregisterDecor();
  UnregisterDataFields();
  UnregisterFormLoadOptions();
  UnregisterDataParts();
  UnregisterScenarioCommon();
  FinalizeDesignerCore();
  FinalizeSessionClient();
  FinalizeShellCore();
  if (WindowLayerRunning()) {
    FinalizeControls();
    FinalizeWindowLayer();
  }
  FreeWebServer();
  FinalizeEngineLayers();
  FinalizeFoundation();
}

// The client application around the loop. A request of a second instance, which comes on
// the singleton's thread, is posted to the main form's window.
void RunClientApplication(TProcessSingleton& singleton) {
  auto application = std::make_unique<TClientApplication>();
  application->Initialize();
  TZnMainForm* form = application->MainForm();
  const TWindowHandle window = form->Handle();
  singleton.SetOnActivate([window] {
    gZenbarLog.WriteOrByName("Другой экземпляр программы просит показать окно"_cp);
    PostMessage(window, CM_RESTOREANDRAISE);
  });
  form->Show();
  {
    TStopSignalWaiter stopSignals([] { PostClientTerminate(); });
    Application().Run();
  }
  singleton.SetOnActivate(nullptr);
  application.reset();
}

int Run() {
  int code = 0;
  std::unique_ptr<TProcessSingleton> singleton;
  try {
    InitializeFoundation();
    RunRegistryStartup();
    // The check comes as soon as the settings can be read, so that a second instance
    // starts no further layer: it shares the running one's registry file and must not
    // write into it.
    const std::string appName = AppConfigValue("common", "appname").ReadString("zenbar");
    singleton = std::make_unique<TProcessSingleton>(appName);
    if (!singleton->ActivateOtherInstance()) {
      StartLayers();
      SetProcessPriority(AppConfigValue("common", "Priority").ReadInteger(0));
      CreateWebServer();
      RunClientApplication(*singleton);
    }
  } catch (const EAbort&) {
    code = 1;
  } catch (const std::exception& e) {
    ReportError(e);
    code = 1;
  }
  try {
    singleton.reset();
    StopLayers();
  } catch (const std::exception& e) {
    ReportError(e);
    code = 1;
  }
  return code;
}

}  // namespace
}  // namespace zn

int main() {
  // Before any thread: every thread to come inherits the mask, so that only the waiter
  // takes the two signals.
  zn::TStopSignalWaiter::BlockSignals();
  return zn::Run();
}
