// Start-up and shutdown of the object-model access layer, in a fixed order: the password
// library, the editing operations' channel "omQActions", the users' channel "omUsers",
// the convertor's channel "DataStoreConvertor", the data-version tasks (their channel
// "DP_DataVersionAlteration", the task list and TSysUserPasswVAlt), the Stallgate task
// with its imports, the access object (with its channel "ExtObjectModel"), the variable
// classes, the entity address classes (joining the value-class registry), the form
// configurations' channel "FormResMan", the services of the DB script unit
// (omScriptDBServices.h), the ERP and post-sending tasks, the atom class codes, the image
// type plug-in, and last the services the data layer calls (omAccessLayer.h of the
// engine). Programs call InitializeAccess after the engine's start-up and FinalizeAccess
// before its shutdown; the shutdown does nothing for a start-up that did not run.
#pragma once

namespace zn {

void InitializeAccess();
void FinalizeAccess();

}  // namespace zn
