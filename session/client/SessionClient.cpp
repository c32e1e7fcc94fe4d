/*
 * Registers the client session and application under one process-wide flag, set only after both
 * registrations return, so repeated starts and stops do nothing.
 */
#include "session/client/SessionClient.h"

#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"

namespace zn {

namespace {

bool gStarted = false;

}  // namespace

void InitializeSessionClient() {
  if (gStarted) return;
  RegisterClientSession();
  RegisterClientApplication();
  gStarted = true;
}

void FinalizeSessionClient() {
  if (!gStarted) return;
  gStarted = false;
  UnregisterClientApplication();
  UnregisterClientSession();
}

}  // namespace zn
