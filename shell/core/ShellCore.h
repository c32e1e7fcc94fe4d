// Start-up of the shell's core units.
#pragma once

namespace zn {

// Registers the classes of the shell's core units; main thread, at program start.
void InitializeShellCore();

}  // namespace zn
