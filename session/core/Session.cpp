#include "session/core/Session.h"

#include "session/core/ClientTable.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DistributedMaker.h"
#include "session/datasource/SC_DSServerFrame.h"

namespace zn {

namespace {

// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeSession() {
  RegisterDistributedMaker();
  RegisterCommonDS();
  gStarted = true;
  RegisterClientTable();
  RegisterDSServerFrame();
}

void FinalizeSession() {
  if (!gStarted) return;
  UnregisterDSServerFrame();
  UnregisterClientTable();
  gStarted = false;
  UnregisterCommonDS();
  UnregisterDistributedMaker();
}

}  // namespace zn
