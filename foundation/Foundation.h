// Start-up and shutdown of the foundation library.
//
// `InitializeFoundation` runs the registration function of every foundation module in a
// fixed order (stored data depends on that order); `FinalizeFoundation` undoes them in
// the reverse order. Each program calls them first and last.
#pragma once

namespace zn {

void InitializeFoundation();
void FinalizeFoundation();

}  // namespace zn
