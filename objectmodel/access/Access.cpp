/*
 * Brings the units of the access layer up and takes them down as one group. InitializeAccess runs
 * each unit's registration, hands the local services object to the data layer and sets a flag.
 * FinalizeAccess tests that flag, withdraws the services pointer before any unit goes, and then
 * unregisters in the reverse of the start-up order.
 */
#include "objectmodel/access/Access.h"

#include "objectmodel/access/DataStoreConvertor.h"
#include "objectmodel/access/DataVersionAlteration.h"
#include "objectmodel/access/StallgateTaskDVAlt.h"
#include "objectmodel/access/ERPTaskDVAlt.h"
#include "objectmodel/access/PostSendingTaskDVAlt.h"
#include "objectmodel/access/omAccessServices.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/access/omPasswords.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/access/omScriptDBServices.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/omVars.h"

namespace zn {

namespace {

TAccessServices gServices;
// Set by a start-up that ran.
bool gStarted = false;

}  // namespace

void InitializeAccess() {
  RegisterPasswords();
  RegisterQActions();
  RegisterUsers();
  RegisterDataStoreConvertor();
  // Creates the task list; a TTaskDVAlt that registers itself before this call gets an error.
  RegisterDataVersionAlteration();
  RegisterStallgateTaskDVAlt();
  RegisterOMGlobal();
  RegisterOMVars();
  RegisterAddrs();
  RegisterFormConf();
  RegisterScriptDBServices();
  RegisterERPTaskDVAlt();
  RegisterPostSendingTaskDVAlt();
  RegisterAtomCodes();
  RegisterImageTypePlugin();
  RegisterRefValSelector();
  SetAccessLayerServices(&gServices);
  // Set last, so it is true only after every registration above has returned.
  gStarted = true;
}

void FinalizeAccess() {
  if (!gStarted) return;
  // Cleared before the teardown, so a second call returns at once.
  gStarted = false;
  SetAccessLayerServices(nullptr);
  UnregisterRefValSelector();
  UnregisterAtomCodes();
  UnregisterPostSendingTaskDVAlt();
  UnregisterERPTaskDVAlt();
  UnregisterScriptDBServices();
  UnregisterFormConf();
  UnregisterOMVars();
  UnregisterOMGlobal();
  UnregisterStallgateTaskDVAlt();
  UnregisterDataVersionAlteration();
  UnregisterDataStoreConvertor();
  UnregisterUsers();
  UnregisterQActions();
}

}  // namespace zn
