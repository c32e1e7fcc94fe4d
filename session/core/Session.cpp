#include "session/core/Session.h"

#include "session/core/SC_Core.h"
#include "session/core/SC_Plugins.h"

namespace zn {

namespace {

// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeSession() {
  RegisterCore();
  RegisterPluginRegistries();
  gStarted = true;
}

void FinalizeSession() {
  if (!gStarted) return;
  gStarted = false;
  UnregisterPluginRegistries();
  UnregisterCore();
}

}  // namespace zn
