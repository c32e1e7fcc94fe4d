// Start-up and shutdown of the client half of the session layer: its units join their
// registries in a fixed order in InitializeSessionClient and leave them in reverse in
// FinalizeSessionClient. Programs call it after the shell core's start-up; the shutdown
// does nothing for a start-up that did not run.
#pragma once

namespace zn {

void InitializeSessionClient();
void FinalizeSessionClient();

}  // namespace zn
