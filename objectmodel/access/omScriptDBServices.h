// The access layer's services of the DB script unit: recalculation of paths and lists
// and the read of keyed lists, installed by RegisterScriptDBServices (InitializeAccess)
// and removed by UnregisterScriptDBServices.
#pragma once

namespace zn {

void RegisterScriptDBServices();
void UnregisterScriptDBServices();

}  // namespace zn
