// znhost as a child on a virtual X server of the test's own: with a tray played by the
// test its windows are made, its icon docks and a click on the icon shows the main
// window; without a tray the warning is logged and the main window stays reachable on
// the screen. Both runs end with a stop signal and exit code 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/platform/tests/x11/Xvfb.h"
#include "server/tests/ChildHostFixture.h"

// Last: X11's headers define macros (None, Status, Bool) that nothing below may meet.
#include "controls/platform/tests/x11/TestTray.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zn::test {
namespace {

using testing::TTestTray;
using testing::TXvfb;

// What the start-up logs on "znhost" when both windows are made.
const std::vector<std::string> kWindowedSteps = {
    "starting...",          " - application initialized", " - application title",
    " - main form created", " - debug form created",       " - web server inited",
    " - ZnSrv.Start started"};

class ZnHostX11Test : public ZnHostChildTest {
 protected:
  void SetUp() override {
    ZnHostChildTest::SetUp();
    const std::string error = server_.Start();
    ASSERT_TRUE(error.empty()) << error;
    display_ = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(display_, nullptr) << "no connection to " << server_.Display();
    // znhost's windows may go between listing the windows and reading one of them: the
    // failed request then answers nothing instead of ending the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int ev = 0, err = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display_, &ev, &err, &major, &minor));
  }
  void TearDown() override {
    tray_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    ZnHostChildTest::TearDown();
    server_.Stop();
  }

  // The mapped top-level window whose name is the text, 0 when none.
  Window ViewableNamed(std::string_view name) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
      return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* text = nullptr;
      XWindowAttributes attributes;
      if (XFetchName(display_, children[i], &text) != 0 && text != nullptr) {
        if (name == text && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable)
          found = children[i];
        XFree(text);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  void StopChild() {
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    EXPECT_EQ(ExitCode(), 0) << Text("err");
    EXPECT_TRUE(LogLines("ZnHost").empty()) << Text("znhost.log");
  }
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(25)); }

  TXvfb server_;
  Display* display_ = nullptr;
  std::unique_ptr<TTestTray> tray_;
};

TEST_F(ZnHostX11Test, TheIconDocksInTheTrayAndItsClickShowsTheMainWindow) {
  PrepareFolderForChild(true);
  tray_ = std::make_unique<TTestTray>(display_);
  Spawn(server_.Display());
  const Window icon = tray_->WaitForDock([] { Pause(); });
  ASSERT_NE(icon, 0u) << Text("znhost.log") << Text("err");
  ASSERT_TRUE(Eventually([&] { return Logged("znhost", " - ZnSrv.Start started"); },
                         std::chrono::seconds(60)))
      << Text("znhost.log") << Text("err");
  EXPECT_EQ(LogLines("znhost"), kWindowedSteps);
  // Hidden once the icon is visible.
  EXPECT_EQ(ViewableNamed("ZnHost"), 0u);

  // A left click on the icon (the tray at 100, 100, the icon at 10, 5 in it).
  XTestFakeMotionEvent(display_, 0, 100 + 10 + 12, 100 + 5 + 12, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeButtonEvent(display_, 1, False, 0);
  XFlush(display_);
  EXPECT_TRUE(Eventually([&] { return ViewableNamed("ZnHost") != 0; }, std::chrono::seconds(20)))
      << Text("znhost.log");
  StopChild();
}

TEST_F(ZnHostX11Test, WithoutATrayTheWarningIsLoggedAndTheMainWindowStaysOnTheScreen) {
  PrepareFolderForChild(true);
  Spawn(server_.Display());
  ASSERT_TRUE(Eventually([&] { return Logged("znhost", " - ZnSrv.Start started"); },
                         std::chrono::seconds(60)))
      << Text("znhost.log") << Text("err");
  std::vector<std::string> steps = kWindowedSteps;
  steps.insert(steps.begin() + 5,
               " WARNING: tray icon not visible (Скорее всего, запущено под системным пользователем)");
  EXPECT_EQ(LogLines("znhost"), steps);
  // Minimized instead of hidden: without a window manager it stays mapped.
  EXPECT_TRUE(Eventually([&] { return ViewableNamed("ZnHost") != 0; }, std::chrono::seconds(20)));
  StopChild();
}

}  // namespace
}  // namespace zn::test
