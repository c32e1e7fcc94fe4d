// The overlay of focus rectangles, the caret and the cursor, on the presented images.
#include <gtest/gtest.h>

#include "controls/platform/tests/HeadlessFixture.h"
#include "controls/platform/tests/PixelCheck.h"

namespace zn::testing {
namespace {

// Drives the calls that draw over windows without touching their own pixels, then reads back the
// images the headless backend presents. The fixture paints a window and its child in one flat
// colour and keeps that picture, so an overlay shows up as inverted pixels and its removal is
// proved by comparing whole images. Caret blinking runs on the backend's clock, which the test
// advances by hand; the cursor is checked through the kind and visibility the backend received.
constexpr TColor kFill = 0x204060;
// kFill with each channel complemented: 0xFF - 0x20 = 0xDF, 0xFF - 0x40 = 0xBF, 0xFF - 0x60 =
// 0x9F.
constexpr TColor kInverted = 0xDFBF9F;

class OverlayTest : public THeadlessTest {
 protected:
  void SetUp() override {
    THeadlessTest::SetUp();
    top_ = MakeFilled(0, TRect{40, 30, 140, 110}, kFill);
    // Same colour as the parent, so the expected image is uniform and an overlay may cross the
    // child's edge without changing the expected pixels.
    child_ = MakeFilled(top_, TRect{10, 10, 50, 50}, kFill);
    Pump();
    // Taken after the pump, when both windows have painted and no overlay exists yet.
    plain_ = Backend().Snapshot(top_);
  }
  TWindowHandle top_ = 0, child_ = 0;
  TPixelSurface plain_;
};

TEST_F(OverlayTest, AFocusRectangleInvertsEveryOtherOutlinePixelAndTwiceRestoresTheImage) {
  // (45, 35) to (55, 40) on the screen: (5, 5) to (15, 10) in the window.
  DrawFocusRectOnScreen(TRect{45, 35, 55, 40});
  const TPixelSurface once = Backend().Snapshot(top_);
  int inverted = 0;
  for (int32_t y = 0; y < once.Height; ++y)
    for (int32_t x = 0; x < once.Width; ++x) {
      const bool outline = (x >= 5 && x < 15 && (y == 5 || y == 9)) ||
                           (y >= 5 && y < 10 && (x == 5 || x == 14));
      // The pattern starts with an inverted pixel at the top left corner and alternates from
      // there, so the corner (5, 5) is inverted and (6, 5) is not.
      const bool expected = outline && ((x - 5) + (y - 5)) % 2 == 0;
      EXPECT_EQ(PixelAt(once, x, y), expected ? kInverted : kFill) << x << "," << y;
      inverted += expected;
    }
  // The 10 x 5 outline has 2 * 10 + 2 * 3 = 26 pixels, and half of them are inverted.
  EXPECT_EQ(inverted, 13);
  TRegion update;
  EXPECT_FALSE(GetUpdateRgn(top_, update)) << "window pixels are untouched";
  DrawFocusRectOnScreen(TRect{45, 35, 55, 40});
  EXPECT_TRUE(SamePixels(Backend().Snapshot(top_), plain_, "drawn twice"));
}

TEST_F(OverlayTest, RepaintsKeepTheOverlayAndTheScreenShowsItOverTheDesktopToo) {
  DrawFocusRectOnScreen(TRect{30, 20, 80, 60});  // partly off the window
  const TPixelSurface once = Backend().Snapshot(top_);
  InvalidateRect(top_, nullptr, true);
  InvalidateRect(child_, nullptr, true);
  Pump();
  EXPECT_TRUE(SamePixels(Backend().Snapshot(top_), once, "after a repaint"));
  const TPixelSurface screen = Backend().ScreenSnapshot();
  EXPECT_EQ(PixelAt(screen, 30, 20), 0xFFFFFFu) << "the black desktop inverted";
  EXPECT_EQ(PixelAt(screen, 31, 20), 0x000000u);
  EXPECT_EQ(PixelAt(screen, 40, 20 + 10), PixelAt(once, 0, 10));
  // The same rectangle again: inversion undoes itself, even after the repaint in between.
  DrawFocusRectOnScreen(TRect{30, 20, 80, 60});
  EXPECT_TRUE(SamePixels(Backend().Snapshot(top_), plain_, "erased"));
}

TEST_F(OverlayTest, TheCaretIsCountedBlinksAndIsInvertedInThePresentedImageOnly) {
  ASSERT_TRUE(CreateCaret(child_, 2, 10));
  EXPECT_FALSE(GetCaretState().Shown) << "a new caret is hidden";
  SetCaretPos(5, 3);
  ShowCaret(child_);
  TCaretState s = GetCaretState();
  EXPECT_TRUE(s.Shown);
  EXPECT_TRUE(s.On);
  // Position (5, 3) plus the 2 x 10 size from CreateCaret. Right and bottom are exclusive, so (6,
  // 12) is the last inverted pixel and (7, 12) is already outside.
  EXPECT_EQ(s.Bounds, (TRect{5, 3, 7, 13}));
  EXPECT_EQ(PixelAt(Backend().Snapshot(child_), 6, 12), kInverted);
  EXPECT_EQ(PixelAt(Backend().Snapshot(child_), 7, 12), kFill);
  // Blinking every 530 ms.
  Backend().Advance(529);
  EXPECT_TRUE(GetCaretState().On);
  Backend().Advance(1);
  EXPECT_FALSE(GetCaretState().On);
  EXPECT_TRUE(SamePixels(Backend().Snapshot(top_), plain_, "caret off"));
  Backend().Advance(530);
  EXPECT_TRUE(GetCaretState().On);
  // Placing turns it on at once and restarts the blink.
  Backend().Advance(530);
  SetCaretPos(1, 1);
  EXPECT_TRUE(GetCaretState().On);
  // A repaint keeps it inverted.
  InvalidateRect(child_, nullptr, true);
  Pump();
  EXPECT_EQ(PixelAt(Backend().Snapshot(child_), 1, 1), kInverted);
  // Counted: two hides need two shows.
  HideCaret(child_);
  // The caret was shown once, so the first show after these two hides still leaves it hidden.
  HideCaret(child_);
  ShowCaret(child_);
  EXPECT_FALSE(GetCaretState().Shown);
  ShowCaret(child_);
  EXPECT_TRUE(GetCaretState().Shown);
  // It goes with its window.
  DestroyWindow(child_);
  EXPECT_EQ(GetCaretState().Window, 0u);
  EXPECT_FALSE(SetCaretPos(0, 0));
}

TEST_F(OverlayTest, TheCursorKindAndItsCountedVisibilityReachTheBackend) {
  EXPECT_EQ(SetCursor(TCursorKind::IBeam), TCursorKind::Arrow);
  EXPECT_EQ(Backend().CursorKind(), TCursorKind::IBeam);
  // The result is the new display count, which starts at 0. The cursor shows while the count is
  // not negative, so two hides (-1, -2) need two shows (-1, 0).
  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_FALSE(Backend().CursorVisible());
  EXPECT_EQ(ShowCursor(false), -2);
  EXPECT_EQ(ShowCursor(true), -1);
  EXPECT_FALSE(IsCursorShown());
  EXPECT_EQ(ShowCursor(true), 0);
  EXPECT_TRUE(Backend().CursorVisible());
  SetCursor(TCursorKind::SizeWE);
  EXPECT_EQ(GetCursor(), TCursorKind::SizeWE);
  EXPECT_EQ(Backend().CursorKind(), TCursorKind::SizeWE);
}

}  // namespace
}  // namespace zn::testing
