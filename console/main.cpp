// halvane: the server console. It connects to a znhost or znwarden, shows its client
// table, disconnects clients, edits the server's restart options and keeps its own
// options in "halvane.ini" beside the program. It lives in the tray until "Закрыть
// консоль" or a stop signal (SIGTERM, SIGINT) ends it; the options are saved then.
#include <cstdio>
#include <exception>
#include <memory>

#include "console/ConsoleMainForm.h"
#include "controls/core/Controls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/platform/Application.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "foundation/Foundation.h"
#include "foundation/RegistryStartup.h"
#include "foundation/StartDir.h"
#include "foundation/StopSignalWaiter.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/Process.h"
#include "session/transport/AppSignals.h"

namespace {

void RunConsole() {
  using namespace zn;
  TMainForm::TPlaces places;
  places.IniFile = ExpandExePath(kConsoleIniName);
  places.ProgramPath = ExpandExePath("halvane");
  auto form = std::make_unique<TMainForm>(places);
  Application().SetMainForm(form.get());
  if (form->ShowAtRun()) {
    form->Show();
  } else if (!form->TrayVisible()) {
    // No tray holds the icon: the task bar is the way back to the window.
    form->Show();
    MinimizeWindow(form->Handle(), true);
  }
  {
    TStopSignalWaiter stopSignals([] { Application().Terminate(); });
    Application().Run();
  }
  Application().SetMainForm(nullptr);
  form.reset();  // saves the options
}

}  // namespace

int main() {
  using namespace zn;
  int code = 0;
  bool layer = false;
  try {
    TStopSignalWaiter::BlockSignals();
    InitializeFoundation();
    RunRegistryStartup(slmMode0 | slmMode1);
    InitializeWindowLayer(std::make_unique<TSdlBackend>());
    layer = true;
    InitializeControls();
    RegisterAppSignals();
    MainLoop().SetExceptionHook([](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        ShowErrorMessage(e.what(), kConsoleTitle);
      }
    });
    RunConsole();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvane: %s\n", Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  MainLoop().SetExceptionHook(nullptr);
  UnregisterAppSignals();
  if (layer) {
    FinalizeControls();
    FinalizeWindowLayer();
  }
  FinalizeFoundation();
  return code;
}
