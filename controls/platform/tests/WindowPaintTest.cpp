// Painting: update regions, WM_PAINT and WM_ERASEBKGND, visible regions on exact pixels,
// hiding and showing, resizing, moving and scrolling.
#include <map>

#include <gtest/gtest.h>

#include "controls/platform/tests/HeadlessFixture.h"
#include "controls/platform/tests/PixelCheck.h"

namespace zn::testing {
namespace {

// Checks which parts of a window become invalid, who gets painted for them and in what order, and
// what pixels result. The tests follow one pattern: make windows, pump once so that the first
// paint is out of the way, change something, read the update region, then pump again and look at
// the recorded messages or the presented image. The read has to come before the second pump,
// because painting empties the region. The last test compares hit tests and pixels with a plain
// walk over the children through a run of pseudo-random changes.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;

class PaintTest : public THeadlessTest {
 protected:
  // Takes a fresh snapshot on each call, so it shows the state after the latest pump. Coordinates
  // are relative to w, and the image includes w's children.
  TColor At(TWindowHandle w, int32_t x, int32_t y) { return PixelAt(Backend().Snapshot(w), x, y); }
};

TEST_F(PaintTest, TwoInvalidRectanglesGiveOnePaintOfTheirUnionWithEraseOnlyWhenAsked) {
  TWindowHandle w = Make(0, TRect{0, 0, 100, 100});
  Pump();
  TRegion during;
  // Reads the region from inside WM_PAINT, the last moment it can be seen: once the paint is done
  // the window is valid again.
  On(w, [&](TMessage& m) {
    if (m.Msg == WM_PAINT) GetUpdateRgn(w, during);
  });
  ClearSeen();
  const TRect r1{0, 0, 10, 10}, r2{20, 0, 30, 10};
  InvalidateRect(w, &r1, false);
  InvalidateRect(w, &r2, false);
  TRegion update;
  EXPECT_TRUE(GetUpdateRgn(w, update));
  // The bounds also cover the gap from x = 10 to 20, which was never invalidated; the comparison
  // after the pump proves the gap is not part of the region.
  EXPECT_EQ(update.Bounds(), (TRect{0, 0, 30, 10}));
  Pump();
  EXPECT_EQ(SeenNumbers({WM_PAINT, WM_ERASEBKGND}), (std::vector<uint32_t>{WM_PAINT}));
  TRegion both(r1);
  both.Union(r2);
  EXPECT_TRUE(during == both) << "the paint sees the union, not its bounds";
  EXPECT_FALSE(GetUpdateRgn(w, update)) << "painted means valid";
  ClearSeen();
  InvalidateRect(w, &r1, true);
  Pump();
  // Asking for an erase in InvalidateRect adds WM_ERASEBKGND, and it arrives before the paint so
  // that the paint draws over the erased background.
  EXPECT_EQ(SeenNumbers({WM_PAINT, WM_ERASEBKGND}),
            (std::vector<uint32_t>{WM_ERASEBKGND, WM_PAINT}));
}

TEST_F(PaintTest, ChildrenStayValidUnderAClipChildrenParentOnly) {
  TWindowHandle clip = Make(0, TRect{0, 0, 100, 100}, WS_VISIBLE | WS_CLIPCHILDREN);
  TWindowHandle a = Make(clip, TRect{10, 10, 30, 30});
  TWindowHandle plain = Make(0, TRect{200, 0, 300, 100});
  TWindowHandle b = Make(plain, TRect{10, 10, 30, 30});
  Pump();
  InvalidateRect(clip, nullptr, false);
  InvalidateRect(plain, nullptr, false);
  TRegion r;
  EXPECT_FALSE(GetUpdateRgn(a, r));
  EXPECT_TRUE(GetUpdateRgn(b, r));
  // The parent's invalid area arrives in the child's own coordinates, cut to its 20 x 20 size.
  EXPECT_EQ(r.Bounds(), (TRect{0, 0, 20, 20}));
  UpdateWindow(plain);
  EXPECT_FALSE(GetUpdateRgn(b, r)) << "UpdateWindow paints the children at once too";
}

TEST_F(PaintTest, AChildCutsItsAreaOutOfItsParentUnlessItIsTransparent) {
  TWindowHandle parent = MakeFilled(0, TRect{0, 0, 100, 100}, kRed);
  MakeFilled(parent, TRect{10, 10, 30, 30}, kGreen);
  TWindowHandle glass = Make(parent, TRect{50, 50, 70, 70},
                             WS_VISIBLE | WS_CLIPSIBLINGS, WS_EX_TRANSPARENT);
  // Paints nothing but a one-pixel frame, so inside the frame the parent's pixels must show
  // through.
  OnPaint(glass, [&](TCanvas& c) {
    c.Brush.Color = clBlack;
    c.FrameRect(GetClientRect(glass));
  });
  Pump();
  EXPECT_EQ(At(parent, 15, 15), kGreen);
  EXPECT_EQ(At(parent, 5, 5), kRed);
  EXPECT_EQ(At(parent, 50, 50), clBlack);
  EXPECT_EQ(At(parent, 60, 60), kRed) << "the transparent child shows what lies below";
  // The parent alone repaints: the child is neither painted over nor repainted.
  ClearSeen();
  InvalidateRect(parent, nullptr, false);
  Pump();
  EXPECT_EQ(At(parent, 15, 15), kGreen);
  EXPECT_EQ(At(parent, 50, 50), clBlack) << "the transparent child repaints over it";
  std::vector<TWindowHandle> painted;
  for (const TSeen& s : Seen({WM_PAINT})) painted.push_back(s.Window);
  // The green child is missing from the list: the parent's paint was clipped around it, so it had
  // nothing to repair.
  EXPECT_EQ(painted, (std::vector<TWindowHandle>{parent, glass}));
}

TEST_F(PaintTest, APassPaintsParentsFirstAndSiblingsBackToFront) {
  TWindowHandle top = MakeFilled(0, TRect{0, 0, 100, 100}, kRed);
  TWindowHandle back = MakeFilled(top, TRect{0, 0, 60, 60}, 0x111111);
  TWindowHandle front = MakeFilled(top, TRect{40, 40, 100, 100}, 0x222222);
  // Created last but painted before front: the order follows the tree, a window's children coming
  // before its next sibling, and not the order of creation.
  TWindowHandle inner = MakeFilled(back, TRect{5, 5, 10, 10}, 0x333333);
  ClearSeen();
  Pump();
  std::vector<TWindowHandle> painted;
  for (const TSeen& s : Seen({WM_PAINT})) painted.push_back(s.Window);
  EXPECT_EQ(painted, (std::vector<TWindowHandle>{top, back, inner, front}));
  // (50, 50) lies where back (0 to 60) and front (40 to 100) overlap.
  EXPECT_EQ(At(top, 50, 50), 0x222222u) << "clip-siblings: the back one stays behind";
  EXPECT_EQ(At(top, 7, 7), 0x333333u);
  // Repainting the back sibling alone leaves the front one's pixels.
  InvalidateRect(back, nullptr, false);
  Pump();
  EXPECT_EQ(At(top, 50, 50), 0x222222u);
}

TEST_F(PaintTest, HiddenWindowsGetNoPaintAndAreWhollyInvalidWhenShownAgain) {
  TWindowHandle top = Make(0, TRect{0, 0, 100, 100});
  TWindowHandle w = Make(top, TRect{0, 0, 40, 40});
  Pump();
  ShowWindow(w, false);
  // Invalidating a hidden window must not lead to a paint in the pump below.
  InvalidateRect(w, nullptr, true);
  ClearSeen();
  Pump();
  for (const TSeen& s : Seen({WM_PAINT})) EXPECT_NE(s.Window, w);
  ShowWindow(w, true);
  TRegion r;
  ASSERT_TRUE(GetUpdateRgn(w, r));
  EXPECT_TRUE(r == TRegion(TRect{0, 0, 40, 40}));
}

TEST_F(PaintTest, GrowingInvalidatesOnlyTheNewStripsUnlessTheClassRedrawsOnSize) {
  TWindowHandle top = Make(0, TRect{0, 0, 300, 300});
  TWindowHandle w = Make(top, TRect{0, 0, 100, 50});
  TWindowHandle both = Make(top, TRect{0, 100, 100, 150}, WS_VISIBLE, 0, CS_HREDRAW | CS_VREDRAW);
  Pump();
  SetWindowPos(w, 0, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER);
  TRegion r;
  ASSERT_TRUE(GetUpdateRgn(w, r));
  // Growing from 100 x 50 to 120 x 60 adds an L shape: a right strip over the full new height and
  // a bottom strip under the old width.
  TRegion strips(TRect{100, 0, 120, 60});
  strips.Union(TRect{0, 50, 100, 60});
  EXPECT_TRUE(r == strips);
  Pump();
  SetWindowPos(w, 0, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_FALSE(GetUpdateRgn(w, r)) << "shrinking invalidates nothing in the window";
  // The window sits at (0, 0) in its parent, so the same strips hold in the parent's coordinates.
  // The pump before the shrink left the parent valid, so nothing else is in its region.
  ASSERT_TRUE(GetUpdateRgn(top, r));
  EXPECT_TRUE(r == strips) << "the parent gets what was uncovered";
  Pump();
  SetWindowPos(both, 0, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(GetUpdateRgn(both, r));
  // With CS_HREDRAW and CS_VREDRAW the old 100 x 50 part is invalid too, not just the strips.
  EXPECT_TRUE(r == TRegion(TRect{0, 0, 120, 60}));
}

TEST_F(PaintTest, AMoveCarriesTheVisiblePixelsAlongAndTheParentRepaintsTheUncovered) {
  TWindowHandle top = MakeFilled(0, TRect{0, 0, 100, 100}, kRed);
  TWindowHandle w = Make(top, TRect{10, 10, 30, 30}, WS_VISIBLE | WS_CLIPSIBLINGS);
  OnPaint(w, [](TCanvas& c) {
    // Gives each of the 20 x 20 pixels its own colour (x * 10 stays below 0x1000), so a copy
    // shifted by even one pixel would fail the comparison.
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) c.SetPixel(x, y, static_cast<TColor>(x * 10 + y * 0x1000));
  });
  Pump();
  const TPixelSurface before = Backend().Snapshot(w);
  ClearSeen();
  SetWindowPos(w, 0, 50, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  TRegion r;
  EXPECT_FALSE(GetUpdateRgn(w, r)) << "all its pixels came along";
  EXPECT_TRUE(SamePixels(Backend().Snapshot(w), before, "moved"));
  ASSERT_TRUE(GetUpdateRgn(top, r));
  // The old place (10 to 30) and the new one (50 to 70 by 40 to 60) don't overlap, so the parent
  // has the whole old rectangle to repaint.
  EXPECT_TRUE(r == TRegion(TRect{10, 10, 30, 30}));
  Pump();
  EXPECT_EQ(At(top, 15, 15), kRed);
  EXPECT_TRUE(SamePixels(Backend().Snapshot(w), before, "after the pass"));
}

TEST_F(PaintTest, ScrollingMovesPixelsAndRepaintsOnlyTheUncoveredStrip) {
  int32_t offset = 0;
  auto paintRows = [&](TCanvas& c) {
    for (int32_t y = 0; y < 100; ++y) {
      // 37 is odd, so the low byte differs between any two of the 100 rows and a row in the wrong
      // place is noticed.
      const int32_t v = (y + offset) * 37;
      c.FillRect(TRect{0, y, 100, y + 1}, static_cast<TColor>((v & 0xFF) | ((v * 3) & 0xFF) << 8));
    }
  };
  TWindowHandle top = Make(0, TRect{0, 0, 100, 100});
  OnPaint(top, paintRows);
  Pump();
  // Must change before the scroll is painted: the moved rows already show the content 7 rows
  // further on, and the uncovered strip has to continue it with rows 100 to 106.
  offset = 7;
  TRegion uncovered;
  ScrollWindowEx(top, 0, -7, nullptr, nullptr, &uncovered, SW_INVALIDATE);
  EXPECT_TRUE(uncovered == TRegion(TRect{0, 93, 100, 100}));
  TRegion r;
  ASSERT_TRUE(GetUpdateRgn(top, r));
  EXPECT_TRUE(r == uncovered);
  Pump();
  const TPixelSurface scrolled = Backend().Snapshot(top);
  // Repaints everything with the same offset; the image must equal the one put together from moved
  // pixels and the painted strip.
  InvalidateRect(top, nullptr, false);
  Pump();
  EXPECT_TRUE(SamePixels(scrolled, Backend().Snapshot(top), "scrolled against repainted"));
}

}  // namespace
}  // namespace zn::testing

namespace zn::testing {
namespace {

TEST_F(PaintTest, AWindowRegionLimitsWhatTheWindowPaints) {
  TWindowHandle parent = MakeFilled(0, TRect{0, 0, 60, 60}, kRed);
  TWindowHandle ring = MakeFilled(parent, TRect{10, 10, 50, 50}, kGreen);
  TRegion shape(TRect{0, 0, 40, 40});
  shape.Subtract(TRect{10, 10, 30, 30});
  SetWindowRgn(ring, &shape, true);
  Pump();
  EXPECT_EQ(At(parent, 12, 12), kGreen);
  // (30, 30) in the parent is (20, 20) in the ring, inside the hole from 10 to 30; (12, 12) is (2,
  // 2), on the ring itself.
  EXPECT_EQ(At(parent, 30, 30), kRed) << "the hole of the region is the parent's";
  InvalidateRect(ring, nullptr, false);
  Pump();
  EXPECT_EQ(At(parent, 30, 30), kRed);
}

// A parent with many children finds them through its sibling grid, which each move,
// resize, restack, hide, show and destroy updates for the one child changed. After a run
// of such changes every pixel and every hit test still follow the children's bounds
// and order, as a plain walk over the children gives them.
TEST_F(PaintTest, ManyChildrenKeepHitTestsAndClippingThroughEveryKindOfChange) {
  const TColor base = 0x010101;
  TWindowHandle parent = MakeFilled(0, TRect{0, 0, 200, 150}, base);
  std::vector<TWindowHandle> made;
  std::map<TWindowHandle, TColor> color;
  // A fixed seed, so a failing round comes back when the test is run again.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Gives 0 to n - 1 and needs n > 0. The upper bits are used because the low bits of such a
    // generator repeat after short cycles.
    return (seed >> 16) % n;
  };
  auto make = [&] {
    // x runs from -10 to 179 and y from -10 to 129, with sizes from 5 x 5 to 64 x 44, so some
    // children stick out of the parent.
    const int32_t x = static_cast<int32_t>(next(190)) - 10, y = static_cast<int32_t>(next(140)) - 10;
    // The colour comes from the number made so far, and made keeps destroyed handles too, so no
    // two children share a colour.
    const TColor c = 0x100000 + static_cast<TColor>(made.size()) * 0x101;
    made.push_back(MakeFilled(parent, TRect{x, y, x + 5 + static_cast<int32_t>(next(60)),
                                            y + 5 + static_cast<int32_t>(next(40))}, c));
    color[made.back()] = c;
  };
  for (int i = 0; i < 40; ++i) make();
  auto check = [&](int round) {
    Pump();
    const TRect client = GetClientRect(parent);
    const auto shot = Backend().Snapshot(parent);
    for (int32_t y = 1; y < client.Bottom; y += 7) {
      for (int32_t x = 2; x < client.Right; x += 7) {
        TWindowHandle expected = parent;
        // GetChildren lists back to front, so the last visible child that contains the point is
        // the one in front. The parent is at (0, 0) on the screen, which lets screen points and
        // child bounds be compared directly.
        for (TWindowHandle c : GetChildren(parent))
          if (IsWindowVisible(c) && PtInRect(GetWindowBounds(c), TPoint{x, y})) expected = c;
        ASSERT_EQ(WindowFromPoint(TPoint{x, y}), expected) << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(PixelAt(shot, x, y), expected == parent ? base : color[expected])
            << "round " << round << " at " << x << "," << y;
      }
    }
  };
  check(0);
  for (int round = 1; round <= 60; ++round) {
    std::vector<TWindowHandle> live = GetChildren(parent);
    const TWindowHandle w = live[next(static_cast<uint32_t>(live.size()))];
    const TRect b = GetWindowBounds(w);
    switch (next(6)) {
      case 0:
        MoveWindow(w, b.Left + static_cast<int32_t>(next(41)) - 20, b.Top + static_cast<int32_t>(next(31)) - 15,
                   b.Right - b.Left, b.Bottom - b.Top);
        break;
      case 1:
        // Width 0 to 69 and height 0 to 49: an empty child is possible and must then be hit
        // nowhere.
        MoveWindow(w, b.Left, b.Top, static_cast<int32_t>(next(70)), static_cast<int32_t>(next(50)));
        break;
      case 2:
        SetWindowPos(w, next(2) == 0 ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
      case 3:
        // The sibling is drawn from the same list as w, so it can be w itself.
        SetWindowPos(w, live[next(static_cast<uint32_t>(live.size()))], 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
      case 4:
        ShowWindow(w, !IsWindowVisible(w));
        break;
      default:
        DestroyWindow(w);
        // A replacement keeps the count at 40, so live is never empty and next never gets 0.
        make();
        break;
    }
    if (round == 30) MoveWindow(parent, 0, 0, 400, 300);  // outgrows the grid
    // Five changes pile up between checks, so the updates have to be right on top of one another.
    // The round that enlarges the parent is checked at once.
    if (round % 5 == 0) check(round);
  }
}

}  // namespace
}  // namespace zn::testing
