// A system tray played by a test on a connection of its own to an X server: it owns
// "_NET_SYSTEM_TRAY_S0", announces itself with "MANAGER" on the root window, takes a dock
// request and embeds the icon window at (10, 5) in its own window at (100, 100); its end
// gives the icon back to the root window, as a tray that ends does.
#pragma once

#include <functional>

// Last: X11's headers define macros (None, Status, Bool) that nothing below may meet.
#include <X11/Xlib.h>

namespace zn::testing {

class TTestTray {
 public:
  explicit TTestTray(Display* display) : display_(display) {
    root_ = DefaultRootWindow(display);
    selection_ = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    opcode_ = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    window_ = XCreateSimpleWindow(display, root_, 100, 100, 200, 40, 0, 0, 0x808080);
    XSelectInput(display, window_, SubstructureNotifyMask);
    XMapWindow(display, window_);
    XSetSelectionOwner(display, selection_, window_, CurrentTime);
    // The announcement of a new tray.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root_;
    event.xclient.message_type = XInternAtom(display, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection_);
    event.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display, root_, False, StructureNotifyMask, &event);
    XSync(display, False);
  }
  // Gives the icon back to the root window, as a tray that ends does.
  ~TTestTray() {
    // The icon's program may have ended and its window gone with it.
    XSync(display_, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (docked_ != 0) XReparentWindow(display_, docked_, root_, 0, 0);
    XSync(display_, False);
    XSetErrorHandler(previous);
    XSetSelectionOwner(display_, selection_, 0, CurrentTime);
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }

  // Waits (bounded) for a dock request, running the step between looks (the program's
  // loop, or a pause while another process docks); answers the window it asked to dock,
  // embedded at (10, 5) with 24 x 24, or 0.
  Window WaitForDock(const std::function<void()>& step) {
    for (int i = 0; i < 400; ++i) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.message_type == opcode_ &&
            event.xclient.data.l[1] == 0) {
          docked_ = static_cast<Window>(event.xclient.data.l[2]);
          XReparentWindow(display_, docked_, window_, 10, 5);
          XResizeWindow(display_, docked_, 24, 24);
          XMapWindow(display_, docked_);
          XSync(display_, False);
          return docked_;
        }
      }
      step();
    }
    return 0;
  }

 private:
  Display* display_;
  Window root_ = 0, window_ = 0, docked_ = 0;
  Atom selection_ = 0, opcode_ = 0;
};

}  // namespace zn::testing
