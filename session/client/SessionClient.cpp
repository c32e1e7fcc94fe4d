#include "session/client/SessionClient.h"

#include "session/client/ClientSession.h"

namespace zn {

namespace {

bool gStarted = false;

}  // namespace

void InitializeSessionClient() {
  if (gStarted) return;
  RegisterClientSession();
  gStarted = true;
}

void FinalizeSessionClient() {
  if (!gStarted) return;
  gStarted = false;
  UnregisterClientSession();
}

}  // namespace zn
