/*
 * Runs the session layer's register functions one after another and its unregister functions in
 * exactly the opposite order; a flag private to this unit links the two halves, so that the
 * shutdown does its work once per completed start-up.
 */
#include "session/core/Session.h"

#include "session/core/ClientTable.h"
#include "session/core/SC_Core.h"
#include "session/core/SC_Plugins.h"
#include "session/core/SC_Server.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DataValueFormula.h"
#include "session/datasource/DistributedMaker.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSServerFrame.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn {

namespace {

// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeSession() {
  RegisterCore();
  RegisterPluginRegistries();
  RegisterDistributedMaker();
  RegisterCommonDS();
  RegisterClientTable();
  RegisterDSBase();
  RegisterDataValueFormula();
  RegisterDSServerFrame();
  RegisterDSLinks();
  RegisterServerDS();
  RegisterServer();
  RegisterClientDS();
  // Set last, so a registration that throws ends the start-up before the flag is touched.
  gStarted = true;
}

void FinalizeSession() {
  if (!gStarted) return;
  // Cleared before the first unregister call, so a repeated FinalizeSession returns at once.
  gStarted = false;
  UnregisterClientDS();
  UnregisterServer();
  UnregisterServerDS();
  UnregisterDSLinks();
  UnregisterDSServerFrame();
  UnregisterDataValueFormula();
  UnregisterDSBase();
  UnregisterClientTable();
  UnregisterCommonDS();
  UnregisterDistributedMaker();
  UnregisterPluginRegistries();
  UnregisterCore();
}

}  // namespace zn
