// Start-up and shutdown of the shell's core: its units join their registries in a fixed
// order in InitializeShellCore and leave them in reverse in FinalizeShellCore. Programs
// call it after the control set's and the session layer's start-ups; the shutdown does
// nothing for a start-up that did not run.
#pragma once

namespace zn {

void InitializeShellCore();
void FinalizeShellCore();

}  // namespace zn
