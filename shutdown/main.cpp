// sundown: powers the machine off at a time of day the user enters.
//
//   sundown [--dry-run]
//
// With --dry-run the power-off requests are only written to standard error and taken as
// accepted; without it they go to systemctl. The program ends when its window is closed
// or on SIGTERM and SIGINT.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "controls/core/Controls.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/platform/Application.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Foundation.h"
#include "foundation/StopSignalWaiter.h"
#include "foundation/platform/MainLoop.h"
#include "shutdown/ShutdownForm.h"

namespace {

int Run(bool dryRun) {
  using namespace zn;
  TStopSignalWaiter::BlockSignals();
  InitializeFoundation();
  InitializeWindowLayer(std::make_unique<TSdlBackend>());
  InitializeControls();
  if (!dryRun) SetPowerOffRoutine(SystemPowerOff);
  MainLoop().SetExceptionHook([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      ShowErrorMessage(e.what(), "sundown");
    }
  });
  {
    auto form = std::make_unique<TForm1>();
    Application().SetMainForm(form.get());
    form->Show();
    TStopSignalWaiter stopSignals([] { Application().Terminate(); });
    Application().Run();
    Application().SetMainForm(nullptr);
  }
  MainLoop().SetExceptionHook(nullptr);
  FinalizeControls();
  FinalizeWindowLayer();
  FinalizeFoundation();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool dryRun = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dry-run") == 0) {
      dryRun = true;
    } else {
      std::fprintf(stderr, "usage: sundown [--dry-run]\n");
      return 2;
    }
  }
  try {
    return Run(dryRun);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sundown: %s\n", e.what());
    return 1;
  }
}
