// The SDL2 backend under a virtual X server: the test starts Xvfb itself, shows a window
// with solid, framed, transparent and text children, reads the server's pixels and
// compares their RGB bytes with the headless rendering of the same windows, then clicks
// a child through XTest. It fails, never skips, when Xvfb cannot start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "controls/platform/tests/PixelCheck.h"
#include "controls/platform/tests/x11/Xvfb.h"
#include "foundation/platform/Cp1251.h"

// Last: X11's headers define macros (None, Status, Bool) that nothing below may meet.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "controls/platform/tests/x11/XTestDisplay.h"

namespace zn::testing {
namespace {

constexpr TRect kTopBounds{60, 40, 300, 200};  // 240 x 160 on the screen

// The test's windows: a top-level of 240 x 160 with solid, framed, transparent and text
// children. Answers the top-level; *solid receives the solid child.
TWindowHandle BuildScene(TWindowHandle* solid) {
  auto painter = [](std::function<void(TCanvas&, TWindowHandle)> paint) {
    return [paint](TWindowHandle w, TMessage& m) {
      if (m.Msg == WM_PAINT) {
        if (TCanvas* c = BeginPaint(w)) paint(*c, w);
        EndPaint(w);
        return;
      }
      DefWindowProc(w, m);
    };
  };
  const uint32_t style = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  TCreateParams top;
  top.Bounds = kTopBounds;
  top.Style = WS_POPUP | style;
  top.Caption = "Окно"_cp;
  top.Proc = painter([](TCanvas& c, TWindowHandle w) { c.FillRect(GetClientRect(w), 0xF0F0F0); });
  const TWindowHandle t = CreateWindow(top);
  TCreateParams p;
  p.Parent = t;
  p.Style = style;
  p.Bounds = TRect{10, 10, 70, 50};
  p.Proc = painter([](TCanvas& c, TWindowHandle w) { c.FillRect(GetClientRect(w), 0x0000FF); });
  *solid = CreateWindow(p);
  p.Bounds = TRect{90, 10, 150, 50};
  p.Proc = painter([](TCanvas& c, TWindowHandle w) {
    c.Brush.Color = 0x00C000;
    c.Pen.Color = 0x800000;
    c.Rectangle(GetClientRect(w));
  });
  CreateWindow(p);
  p.Bounds = TRect{40, 30, 120, 90};
  p.ExStyle = WS_EX_TRANSPARENT;
  p.Proc = painter([](TCanvas& c, TWindowHandle w) {
    c.Brush.Color = clBlack;
    c.FrameRect(GetClientRect(w));
  });
  CreateWindow(p);
  p.ExStyle = 0;
  p.Bounds = TRect{10, 100, 230, 150};
  p.Proc = painter([](TCanvas& c, TWindowHandle w) {
    c.FillRect(GetClientRect(w), clWhite);
    c.Font.Name = "Tahoma";
    c.Font.Size = 8;
    c.Brush.Style = TBrushStyle::bsClear;
    c.TextOut(4, 4, "Проверка текста 123"_cp);
  });
  CreateWindow(p);
  return t;
}

// The RGB bytes of a screen rectangle of the X server, as blue, green, red, 0xFF pixels.
bool ReadServer(Display* display, const TRect& r, TPixelSurface& out) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), r.Left, r.Top,
                            static_cast<unsigned>(r.Right - r.Left),
                            static_cast<unsigned>(r.Bottom - r.Top), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  out = MakeSurface(r.Right - r.Left, r.Bottom - r.Top, clBlack);
  for (int32_t y = 0; y < out.Height; ++y)
    for (int32_t x = 0; x < out.Width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint8_t* d = out.Row(y) + x * 4;
      d[0] = static_cast<uint8_t>(p & 0xFF);
      d[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
      d[2] = static_cast<uint8_t>((p >> 16) & 0xFF);
      d[3] = 0xFF;
    }
  XDestroyImage(image);
  return true;
}

// Opaque copies, so that the alpha bytes do not take part in the comparison.
TPixelSurface Opaque(TPixelSurface s) {
  for (size_t i = 3; i < s.Pixels.size(); i += 4) s.Pixels[i] = 0xFF;
  return s;
}

// Polls (bounded) the server's pixels of the test's top-level until they equal expected.
bool ServerShows(Display* display, const TPixelSurface& expected, TPixelSurface& actual) {
  for (int i = 0; i < 400; ++i) {
    MainLoop().ProcessMessages();
    XSync(display, False);
    if (!ReadServer(display, kTopBounds, actual)) return false;
    if (actual.Pixels == expected.Pixels) return true;
    MainLoop().HandleMessage(25);
  }
  return false;
}

// A child moved within a shown window carries its pixels along: the server shows it at
// its new place, as the headless rendering of the same move does.
TEST(Xvfb, AChildMovedInAShownWindowShowsAtItsNewPlace) {
  auto moveSolid = [](TWindowHandle solid) {
    SetWindowPos(solid, 0, 150, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  TWindowHandle solid = 0;
  TWindowHandle top = BuildScene(&solid);
  MainLoop().ProcessMessages();
  const TPixelSurface before = Opaque(HeadlessBackend().Snapshot(top));
  moveSolid(solid);
  MainLoop().ProcessMessages();
  const TPixelSurface after = Opaque(HeadlessBackend().Snapshot(top));
  FinalizeWindowLayer();
  ASSERT_NE(before.Pixels, after.Pixels);

  TXvfb server;
  const std::string error = server.Start();
  ASSERT_TRUE(error.empty()) << error;
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Display* display = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(display, nullptr) << "no connection to " << server.Display();
  InitializeWindowLayer(std::make_unique<TSdlBackend>());
  top = BuildScene(&solid);
  TPixelSurface actual;
  EXPECT_TRUE(ServerShows(display, before, actual));
  EXPECT_TRUE(SamePixels(actual, before, "x-server-before"));
  moveSolid(solid);
  EXPECT_TRUE(ServerShows(display, after, actual));
  EXPECT_TRUE(SamePixels(actual, after, "x-server-moved"));
  FinalizeWindowLayer();
  XCloseDisplay(display);
  server.Stop();
}

TEST(Xvfb, AnSdlWindowShowsTheHeadlessPixelsAndTakesXTestClicks) {
  // The same windows off screen first.
  InitializeWindowLayer(std::make_unique<THeadlessBackend>());
  TWindowHandle solid = 0;
  TWindowHandle top = BuildScene(&solid);
  MainLoop().ProcessMessages();
  const TPixelSurface expected = Opaque(HeadlessBackend().Snapshot(top));
  FinalizeWindowLayer();

  TXvfb server;
  Display* display = nullptr;
  const std::string error = StartXTestDisplay(server, display);
  ASSERT_TRUE(error.empty()) << error;

  InitializeWindowLayer(std::make_unique<TSdlBackend>());
  std::vector<std::pair<uint32_t, TPoint>> clicks;
  top = BuildScene(&solid);
  SetWindowProc(solid, [&clicks](TWindowHandle w, TMessage& m) {
    if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONUP)
      clicks.emplace_back(m.Msg, TPoint{ParamX(m.LParam), ParamY(m.LParam)});
    if (m.Msg == WM_PAINT) {
      if (TCanvas* c = BeginPaint(w)) c->FillRect(GetClientRect(w), 0x0000FF);
      return;
    }
    DefWindowProc(w, m);
  });

  // Poll the server's pixels until they are the headless ones (bounded).
  TPixelSurface actual;
  bool same = false;
  for (int i = 0; i < 400 && !same; ++i) {
    MainLoop().ProcessMessages();
    XSync(display, False);
    ASSERT_TRUE(ReadServer(display, kTopBounds, actual));
    same = actual.Pixels == expected.Pixels;
    if (!same) MainLoop().HandleMessage(25);
  }
  EXPECT_TRUE(SamePixels(actual, expected, "x-server"));

  // The backend's own screen read gives the server's pixels at the window's place.
  TPixelSurface screen;
  ASSERT_TRUE(WindowBackend().ReadScreen(screen));
  const TRect whole = WindowBackend().ScreenRect();
  ASSERT_EQ(screen.Width, whole.Right - whole.Left);
  ASSERT_EQ(screen.Height, whole.Bottom - whole.Top);
  TPixelSurface part = MakeSurface(actual.Width, actual.Height, clBlack);
  for (int32_t y = 0; y < part.Height; ++y)
    std::memcpy(part.Row(y), screen.Row(kTopBounds.Top + y) + kTopBounds.Left * 4,
                static_cast<size_t>(part.RowBytes()));
  EXPECT_TRUE(SamePixels(part, actual, "screen-read"));

  // A click on the solid child at its client point (12, 7).
  const int x = kTopBounds.Left + 10 + 12, y = kTopBounds.Top + 10 + 7;
  XTestFakeMotionEvent(display, 0, x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
  for (int i = 0; i < 400 && clicks.size() < 2; ++i) {
    MainLoop().HandleMessage(25);
  }
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].first, WM_LBUTTONDOWN);
  EXPECT_EQ(clicks[1].first, WM_LBUTTONUP);
  EXPECT_EQ(clicks[0].second, (TPoint{12, 7}));
  EXPECT_EQ(clicks[1].second, (TPoint{12, 7}));

  FinalizeWindowLayer();
  XCloseDisplay(display);
  server.Stop();
}

}  // namespace
}  // namespace zn::testing
