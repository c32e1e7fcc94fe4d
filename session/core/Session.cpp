#include "session/core/Session.h"

#include "session/datasource/CommonDS.h"
#include "session/datasource/DistributedMaker.h"

namespace zn {

namespace {

// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeSession() {
  RegisterDistributedMaker();
  RegisterCommonDS();
  gStarted = true;
}

void FinalizeSession() {
  if (!gStarted) return;
  gStarted = false;
  UnregisterCommonDS();
  UnregisterDistributedMaker();
}

}  // namespace zn
