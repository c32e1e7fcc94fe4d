// Start-up and shutdown of the object-model declarations.
//
// `InitializeDeclarations` runs the registration function of every module of the
// declarations in a fixed order; `FinalizeDeclarations` undoes them in the reverse
// order. Programs call them after the foundation's (and the engine values') start-up
// and before their shutdown.
#pragma once

namespace zn {

void InitializeDeclarations();
void FinalizeDeclarations();

}  // namespace zn
