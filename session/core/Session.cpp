#include "session/core/Session.h"

#include "session/core/ClientTable.h"

namespace zn {

namespace {

// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeSession() {
  gStarted = true;
  RegisterClientTable();
}

void FinalizeSession() {
  if (!gStarted) return;
  UnregisterClientTable();
  gStarted = false;
}

}  // namespace zn
