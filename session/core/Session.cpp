#include "session/core/Session.h"

#include "session/core/ClientTable.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DataValueFormula.h"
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
  RegisterClientTable();
  RegisterDataValueFormula();
}

void FinalizeSession() {
  if (!gStarted) return;
  UnregisterDataValueFormula();
  UnregisterClientTable();
  gStarted = false;
  UnregisterCommonDS();
  UnregisterDistributedMaker();
}

}  // namespace zn
