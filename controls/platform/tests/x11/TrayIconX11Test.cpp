// The tray icon of the SDL2 backend under a virtual X server, with the test as the tray:
// it owns the tray selection, takes the dock request, embeds the icon and clicks it
// through XTest; then it goes, and a new tray announced on the root window gets the icon
// again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/platform/SdlBackend.h"
#include "controls/platform/TrayIcon.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/X11TrayIcon.h"
#include "controls/platform/tests/x11/TestTray.h"
#include "controls/platform/tests/x11/Xvfb.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"

// Last: X11's headers define macros (None, Status, Bool) that nothing below may meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "controls/platform/tests/x11/XTestDisplay.h"

namespace zn::testing {
namespace {

TEST(XvfbTray, TheIconDocksInTheTestsTrayTakesItsClickAndDocksAgainInANewTray) {
  TXvfb server;
  Display* display = nullptr;
  const std::string error = StartXTestDisplay(server, display);
  ASSERT_TRUE(error.empty()) << error;
  InitializeWindowLayer(std::make_unique<TSdlBackend>());
  {
    TTrayIcon icon;
    ASSERT_TRUE(icon.HasHost());
    int presses = 0;
    icon.OnLeftPress = [&] { ++presses; };
    icon.SetHint("ZnHost / Учёт"_cp);
    TPixelSurface red;  // 8 x 8 opaque red, drawn at the tray's size
    red.Width = red.Height = 8;
    for (int i = 0; i < 64; ++i) red.Pixels.insert(red.Pixels.end(), {0, 0, 0xFF, 0xFF});
    icon.SetPicture(red);
    // No tray yet: shown but not visible.
    icon.SetVisible(true);
    EXPECT_FALSE(icon.Visible());

    auto tray = std::make_unique<TTestTray>(display);
    const Window docked = tray->WaitForDock([] { MainLoop().HandleMessage(25); });
    ASSERT_NE(docked, 0u);
    EXPECT_TRUE(icon.Visible());
    // The icon window carries the embedding info and the hint as its name.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, docked, XInternAtom(display, "_XEMBED_INFO", False), 0,
                                 2, False, AnyPropertyType, &type, &format, &items, &after, &data),
              Success);
    ASSERT_EQ(items, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1], 1);  // mapped
    XFree(data);
    ASSERT_EQ(XGetWindowProperty(display, docked, XInternAtom(display, "_NET_WM_NAME", False), 0,
                                 64, False, AnyPropertyType, &type, &format, &items, &after, &data),
              Success);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), Cp1251ToUtf8("ZnHost / Учёт"_cp));
    XFree(data);

    // The picture fills the 24 x 24 the tray gave.
    unsigned long corner = 0;
    for (int i = 0; i < 400; ++i) {
      MainLoop().HandleMessage(25);
      XSync(display, False);
      XImage* image = XGetImage(display, docked, 23, 23, 1, 1, AllPlanes, ZPixmap);
      ASSERT_NE(image, nullptr);
      corner = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      if (corner == 0xFF0000) break;
    }
    EXPECT_EQ(corner, 0xFF0000u);

    // A left click on the embedded icon (the tray at 100, 100; the icon at 10, 5 in it).
    XTestFakeMotionEvent(display, 0, 100 + 10 + 12, 100 + 5 + 12, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    for (int i = 0; i < 400 && presses == 0; ++i) MainLoop().HandleMessage(25);
    EXPECT_EQ(presses, 1);

    // The tray goes; a new one gets the icon again.
    tray.reset();
    for (int i = 0; i < 400 && icon.Visible(); ++i) MainLoop().HandleMessage(25);
    EXPECT_FALSE(icon.Visible());
    tray = std::make_unique<TTestTray>(display);
    EXPECT_EQ(tray->WaitForDock([] { MainLoop().HandleMessage(25); }), docked);
    EXPECT_TRUE(icon.Visible());
    tray.reset();
  }
  FinalizeWindowLayer();
  XCloseDisplay(display);
  server.Stop();
}

}  // namespace
}  // namespace zn::testing
