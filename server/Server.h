// The server host's units, started after the session layer and ended before it.
#pragma once

namespace zn {

void InitializeServer();
void FinalizeServer();

}  // namespace zn
