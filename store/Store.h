// Start-up and shutdown of the object stores and object services.
//
// `InitializeStore` runs the registration step of every store module in a fixed order:
// their log channels and the process-wide objects they own. `FinalizeStore` undoes them
// in the reverse order. Programs call them after the declarations' start-up and before
// the engine's, and in the reverse order at the end.
#pragma once

namespace zn {

void InitializeStore();
void FinalizeStore();

}  // namespace zn
