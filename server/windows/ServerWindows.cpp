/*
 * Gives the server's main sequence its window functions: start the layer, make the two windows,
 * take it all down. InstallServerWindowHooks only registers them. InitApplication has to succeed
 * before either window can be made, because both creators check gLayerStarted first. The windows
 * live in raw globals that the hooks share and Finish frees.
 */
#include "server/windows/ServerWindows.h"

#include <cstdlib>
#include <exception>
#include <memory>

#include "controls/core/Controls.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "server/ServerHost.h"
#include "server/windows/DebugForm.h"
#include "server/windows/ServerMainForm.h"

namespace zn {

namespace {

constexpr std::string_view kSequenceChannel = "znhost";

// Main thread only, between the hooks' calls.
bool gLayerStarted = false;
std::string gTitle;
TMainForm* gMainForm = nullptr;
TDebugForm* gDebugForm = nullptr;

void InitApplication() {
  const char* display = std::getenv("DISPLAY");
  std::string reason;
  if (display == nullptr || *display == '\0') {
    reason = "переменная DISPLAY не задана"_cp;
  } else {
    try {
      InitializeWindowLayer(std::make_unique<TSdlBackend>());
      try {
        InitializeControls();
      } catch (...) {
        // The layer is already up when the controls fail, so it is ended here; gLayerStarted stays
        // false and Finish will not end it a second time.
        FinalizeWindowLayer();
        throw;
      }
      gLayerStarted = true;
      return;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  TSysLog::WriteTo(kSequenceChannel,
                   "Экрана нет, оконное приложение не запущено: "_cp + reason);
}

void RequireLayer() {
  if (!gLayerStarted) RaiseError("Оконное приложение не запущено"_cp);
}

bool CreateMainWindow() {
  RequireLayer();
  auto form = std::make_unique<TMainForm>(gTitle);
  // Reads gDebugForm at the time of the call, so the main window may be made before the debug
  // window, or without one.
  form->ShowDebugWindow = [] {
    if (gDebugForm != nullptr) gDebugForm->Show();
  };
  gMainForm = form.release();
  return gMainForm->TrayVisible();
}

void CreateDebugWindow() {
  RequireLayer();
  gDebugForm = new TDebugForm();
}

void Finish() {
  // The windows go before the controls and the layer they stand on. Without a started layer both
  // pointers are null and the deletes do nothing.
  delete gDebugForm;
  gDebugForm = nullptr;
  delete gMainForm;
  gMainForm = nullptr;
  if (!gLayerStarted) return;
  gLayerStarted = false;
  FinalizeControls();
  FinalizeWindowLayer();
}

}  // namespace

void InstallServerWindowHooks() {
  TServerWindowHooks hooks;
  hooks.InitApplication = InitApplication;
  hooks.SetTitle = [](const std::string& title) { gTitle = title; };
  hooks.CreateMainWindow = CreateMainWindow;
  hooks.CreateDebugWindow = CreateDebugWindow;
  hooks.HideMainWindow = [] {
    if (gMainForm != nullptr) gMainForm->HideToTray();
  };
  hooks.Finish = Finish;
  SetServerWindowHooks(std::move(hooks));
}

TMainForm* ServerMainForm() { return gMainForm; }
TDebugForm* ServerDebugForm() { return gDebugForm; }

}  // namespace zn
