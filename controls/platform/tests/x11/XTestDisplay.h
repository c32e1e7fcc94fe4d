// A test's own X display for the SDL backend: starts the virtual X server, points SDL at
// it and opens a connection that has the XTest extension, for synthetic clicks and for
// reading the server's pixels. Include it after every header of the project: X11's headers
// define macros (None, Status, Bool) that nothing below may meet.
#pragma once

#include <cstdlib>
#include <string>

#include "controls/platform/tests/x11/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zn::testing {

// Starts server and opens display on it; the error text when a step failed (display is
// then nullptr, or open without XTest and to be closed by the caller).
inline std::string StartXTestDisplay(TXvfb& server, Display*& display) {
  display = nullptr;
  const std::string error = server.Start();
  if (!error.empty()) return error;
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  display = XOpenDisplay(server.Display().c_str());
  if (display == nullptr) return "no connection to " + server.Display();
  int event = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor))
    return "the X server " + server.Display() + " has no XTest extension";
  return std::string();
}

}  // namespace zn::testing
