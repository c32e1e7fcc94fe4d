// The server's windowing side as znhost installs it (SetServerWindowHooks): the window
// layer on the SDL2 backend with the control set, the main window with its tray icon,
// and the debug window. Log channel of the start-up: "znhost".
//
// Without a display (no DISPLAY, or SDL2 cannot open one) the windowing application is
// not started and one line says why; the creation of both windows then raises, which the
// main sequence logs, and the server runs without windows. The end frees the windows
// and ends the layer. Main thread only.
#pragma once

#include <string>

namespace zn {

class TDebugForm;
class TMainForm;

void InstallServerWindowHooks();

// While the windows live (for tests): nil otherwise.
TMainForm* ServerMainForm();
TDebugForm* ServerDebugForm();

}  // namespace zn
