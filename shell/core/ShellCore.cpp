#include "shell/core/ShellCore.h"

#include "shell/core/SC_ScenarioEntity.h"
#include "shell/core/SC_ToolBars.h"

namespace zn {

namespace {

bool gStarted = false;

}  // namespace

void InitializeShellCore() {
  if (gStarted) return;
  RegisterScenarioEntity();
  RegisterToolBars();
  gStarted = true;
}

void FinalizeShellCore() {
  if (!gStarted) return;
  gStarted = false;
  UnregisterScenarioEntity();
}

}  // namespace zn
