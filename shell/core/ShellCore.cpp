#include "shell/core/ShellCore.h"

#include "shell/core/SC_ToolBars.h"

namespace zn {

void InitializeShellCore() { RegisterToolBars(); }

}  // namespace zn
