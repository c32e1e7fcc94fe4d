// Start-up and shutdown of the session layer: the units of the applications, seances,
// replicated trees, variable lists and data sources join their registries in a fixed
// order in InitializeSession and leave them in reverse in FinalizeSession. Programs call
// InitializeSession after the access layer's start-up and FinalizeSession before its
// shutdown; the shutdown does nothing for a start-up that did not run.
#pragma once

namespace zn {

void InitializeSession();
void FinalizeSession();

}  // namespace zn
