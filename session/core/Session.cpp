#include "session/core/Session.h"

namespace zn {

namespace {

// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeSession() {
  gStarted = true;
}

void FinalizeSession() {
  if (!gStarted) return;
  gStarted = false;
}

}  // namespace zn
