// Start-up and shutdown of the attribute functionals: the log channels of the incoming
// bases ("omIncomingFuncs") and of the simple functionals ("omInFuncSimplest").
// Programs call InitializeFunctionals after the engine's start-up and
// FinalizeFunctionals before its shutdown.
#pragma once

namespace zn {

void InitializeFunctionals();
void FinalizeFunctionals();

}  // namespace zn
