// Start-up and shutdown of the transport.
//
// `InitializeSessionTransport` runs the registration step of every transport module in a
// fixed order: the socket library, the log channel "Transport", the application's
// message hook on the main loop, the table of named locks. `FinalizeSessionTransport`
// undoes them in the reverse order. Programs call them after the store's start-up, and
// in the reverse order at the end.
#pragma once

namespace zn {

void InitializeSessionTransport();
void FinalizeSessionTransport();

}  // namespace zn
