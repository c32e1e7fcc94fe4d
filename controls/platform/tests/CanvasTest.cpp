/*
 * Checks the canvas pixel by pixel, on small in-memory surfaces whose expected contents can be
 * worked out by hand. Most tests draw on a Paper and compare single pixels, rows written as
 * strings of '#' and '.', or the number of pixels of one colour. Between them they fix the edge
 * rules (right and bottom out, end points left out), clipping, pen patterns, raster modes, paths,
 * gradients, copies and the sharing of a surface with cairo. The tests do not depend on one
 * another.
 */
#include "controls/platform/Canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/platform/tests/PixelCheck.h"
#include "foundation/Errors.h"

namespace zn {
namespace {

using testing::CountColor;
using testing::MakeSurface;
using testing::PixelAt;

// A small white surface with a canvas over it.
struct Paper {
  // Must stay declared before the canvas: members are built in this order, and the canvas is made
  // over this surface.
  TPixelSurface surface;
  TCanvas canvas;
  explicit Paper(int32_t w = 16, int32_t h = 16, TColor color = clWhite)
      : surface(MakeSurface(w, h, color)), canvas(surface) {}
  TColor At(int32_t x, int32_t y) const { return PixelAt(surface, x, y); }
  // The pixels of a row as a string: '#' for the colour, '.' for anything else.
  std::string Row(int32_t y, TColor color, int32_t from = 0, int32_t to = -1) const {
    // A negative end stands for the surface's width, so by default the whole row is read.
    std::string s;
    for (int32_t x = from; x < (to < 0 ? surface.Width : to); ++x) s += At(x, y) == color ? '#' : '.';
    return s;
  }
};

// Colours are written blue, green, red from the high byte down, so the highlight 0xD77800 is red
// 0, green 0x78, blue 0xD7. An index outside the table, 200 or -1, gives black, and a high byte of
// 0x02 is dropped.
TEST(ColorTest, SystemColoursResolveThroughTheTableAndOtherHighBytesAreIgnored) {
  const struct {
    TColor color;
    TColor resolved;
  } cases[] = {
      {SystemColor(COLOR_WINDOW), 0xFFFFFF},     {SystemColor(COLOR_WINDOWTEXT), 0x000000},
      {SystemColor(COLOR_HIGHLIGHT), 0xD77800},  {SystemColor(COLOR_HIGHLIGHTTEXT), 0xFFFFFF},
      {SystemColor(COLOR_BTNFACE), 0xF0F0F0},    {SystemColor(COLOR_GRAYTEXT), 0x6D6D6D},
      {SystemColor(COLOR_INFOBK), 0xE1FFFF},     {0x00123456, 0x123456},
      {0x02123456, 0x123456},                    {SystemColor(200), 0x000000},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveColor(c.color), c.resolved) << std::hex << c.color;
  EXPECT_EQ(GetSysColor(-1), clBlack);
}

TEST(ColorTest, PixelsAreBlueGreenRedAlphaInMemory) {
  Paper p(2, 1);
  p.canvas.FillRect(TRect{0, 0, 1, 1}, 0x00332211);  // red 0x11, green 0x22, blue 0x33
  const uint8_t* px = p.surface.Pixels.data();
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x22);
  EXPECT_EQ(px[2], 0x11);
  EXPECT_EQ(px[3], 0xFF);
  EXPECT_EQ(p.canvas.GetPixel(0, 0), 0x332211u);
  // All bits set cannot be mistaken for white, which reads as 0x00FFFFFF.
  EXPECT_EQ(p.canvas.GetPixel(5, 0), 0xFFFFFFFFu);  // outside
}

TEST(CanvasRectTest, FillRectColoursExactlyItsPixelsRightAndBottomOut) {
  Paper p(8, 6);
  p.canvas.Brush.Color = clRed;
  p.canvas.FillRect(TRect{1, 1, 4, 3});
  // Columns 1 to 3 in rows 1 and 2: 3 x 2 = 6 pixels.
  EXPECT_EQ(CountColor(p.surface, clRed), 6);
  EXPECT_EQ(p.Row(0, clRed), "........");
  EXPECT_EQ(p.Row(1, clRed), ".###....");
  EXPECT_EQ(p.Row(2, clRed), ".###....");
  EXPECT_EQ(p.Row(3, clRed), "........");
  // A clear brush fills nothing; an inverted or empty rectangle neither.
  p.canvas.Brush = TBrush{clLime, TBrushStyle::bsClear};
  p.canvas.FillRect(TRect{0, 0, 8, 6});
  // The right edge 2 lies left of the left edge 5: an inverted rectangle is not turned round but
  // draws nothing.
  p.canvas.FillRect(TRect{5, 5, 2, 2}, clLime);
  EXPECT_EQ(CountColor(p.surface, clLime), 0);
}

TEST(CanvasRectTest, RectangleOutlinesItsOuterRowsAndColumnsAndFillsTheInside) {
  Paper p(12, 12);
  p.canvas.Pen.Color = clBlue;
  p.canvas.Brush.Color = clLime;
  p.canvas.Rectangle(0, 0, 10, 10);
  EXPECT_EQ(p.Row(0, clBlue), "##########..");
  EXPECT_EQ(p.Row(9, clBlue), "##########..");
  EXPECT_EQ(p.Row(5, clBlue), "#........#..");
  EXPECT_EQ(p.Row(5, clLime), ".########...");
  // The rectangle covers 10 x 10 pixels; without the one-pixel outline 8 x 8 = 64 are left for the
  // brush.
  EXPECT_EQ(CountColor(p.surface, clLime), 64);
  EXPECT_EQ(p.Row(10, clWhite), "############");

  // A clear brush keeps the inside; FrameRect draws the same outline with the brush.
  Paper q(12, 12);
  q.canvas.Brush.Style = TBrushStyle::bsClear;
  q.canvas.Rectangle(0, 0, 10, 10);
  // The outline alone: 4 sides of 10 less the 4 corners counted twice, 36 pixels.
  EXPECT_EQ(CountColor(q.surface, clBlack), 36);
  Paper f(12, 12);
  f.canvas.Brush.Color = clBlack;
  f.canvas.FrameRect(TRect{0, 0, 10, 10});
  EXPECT_TRUE(testing::SamePixels(f.surface, q.surface));
}

TEST(CanvasRectTest, AThreePixelPenIsCentredOnTheOutline) {
  Paper p(14, 14);
  p.canvas.Pen.Width = 3;
  p.canvas.Brush.Style = TBrushStyle::bsClear;
  // The outline runs through rows and columns 2 and 11. A pen of 3 adds one pixel on either side,
  // so it covers 1 to 3 and 10 to 12, and row 4 is the first with an open middle.
  p.canvas.Rectangle(2, 2, 12, 12);
  EXPECT_EQ(p.Row(1, clBlack), ".############.");
  EXPECT_EQ(p.Row(3, clBlack), ".############.");
  EXPECT_EQ(p.Row(4, clBlack), ".###......###.");
  EXPECT_EQ(p.Row(12, clBlack), ".############.");
  EXPECT_EQ(p.Row(13, clBlack), "..............");
}

TEST(CanvasClipTest, OriginClipRectangleAndBaseRegionAllNarrowWhatIsDrawn) {
  Paper p(20, 10);
  p.canvas.SetOrigin(TPoint{5, 2});
  p.canvas.FillRect(TRect{0, 0, 2, 1}, clRed);  // device (5, 2) and (6, 2)
  EXPECT_EQ(p.Row(2, clRed), ".....##.............");

  TRegion base(TRect{0, 0, 20, 10});
  base.Subtract(TRect{10, 0, 12, 10});  // a hole in the owner's region
  p.canvas.SetBaseClip(base);
  p.canvas.IntersectClipRect(TRect{0, 0, 10, 5});  // logical: device 5..14, 2..6
  // In device coordinates this is the whole 20 x 10 paper, so what stays unpainted is the work of
  // the clip alone: columns 5 to 14 without the hole at 10 and 11.
  p.canvas.FillRect(TRect{-5, -2, 15, 8}, clBlue);
  EXPECT_EQ(p.Row(4, clBlue), ".....#####..###.....");
  EXPECT_EQ(p.Row(7, clBlue), "....................");
  // The answer is the bounding box in logical coordinates; the hole inside it does not show.
  EXPECT_EQ(p.canvas.ClipRect(), (TRect{0, 0, 10, 5}));
  EXPECT_FALSE(p.canvas.RectVisible(TRect{5, 0, 7, 5}));  // device 10..11: the hole

  // Save/Restore bring the clip back; ResetClip leaves only the base.
  p.canvas.Save();
  p.canvas.SelectClipRect(TRect{0, 0, 1, 1});
  EXPECT_EQ(p.canvas.ClipRect(), (TRect{0, 0, 1, 1}));
  p.canvas.Restore();
  EXPECT_EQ(p.canvas.ClipRect(), (TRect{0, 0, 10, 5}));
  p.canvas.ResetClip();
  // The base region's box, device (0, 0, 20, 10), moved back by the origin (5, 2).
  EXPECT_EQ(p.canvas.ClipRect(), (TRect{-5, -2, 15, 8}));
  // Takes out device columns 5 to 19 from row 2 down, so in row 3 only columns 0 to 4 can still be
  // painted.
  p.canvas.ExcludeClipRect(TRect{0, 0, 15, 8});
  p.canvas.FillRect(TRect{-5, -2, 15, 8}, clLime);
  EXPECT_EQ(p.Row(3, clLime), "#####...............");
}

// Leaving the end point out lets joined lines draw their common pixel once, which matters for
// inverting pens. The pen position still moves to the end point.
TEST(CanvasLineTest, LineToLeavesItsEndPointOut) {
  Paper p(10, 10);
  p.canvas.MoveTo(1, 1);
  p.canvas.LineTo(6, 1);
  EXPECT_EQ(p.Row(1, clBlack), ".#####....");
  p.canvas.LineTo(6, 5);  // from the end point, which the next line draws
  EXPECT_EQ(p.Row(1, clBlack), ".######...");
  EXPECT_EQ(p.At(6, 4), clBlack);
  EXPECT_EQ(p.At(6, 5), clWhite);
  EXPECT_EQ(p.canvas.PenPos(), (TPoint{6, 5}));
  // A diagonal takes one pixel a step.
  Paper d(10, 10);
  d.canvas.MoveTo(0, 0);
  d.canvas.LineTo(4, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.At(i, i), clBlack);
  // Exactly 4: the steps (0, 0) to (3, 3) and no neighbours, with (4, 4) left out as the end
  // point.
  EXPECT_EQ(CountColor(d.surface, clBlack), 4);
}

// The dash, dash-dot and dash-dot-dot patterns repeat after 24 pixels and the dot pattern after 6,
// so 48 pixels show at least two full rounds of each.
TEST(CanvasLineTest, PenStylesRunByPixels) {
  const struct {
    TPenStyle style;
    const char* pixels;  // the first 48 pixels of a horizontal line
  } cases[] = {
      {TPenStyle::psSolid, "################################################"},
      {TPenStyle::psDash, "##################......##################......"},
      {TPenStyle::psDot, "###...###...###...###...###...###...###...###..."},
      {TPenStyle::psDashDot, "#########......###......#########......###......"},
      {TPenStyle::psDashDotDot, "#########...###...###...#########...###...###..."},
      {TPenStyle::psClear, "................................................"},
  };
  for (const auto& c : cases) {
    Paper p(48, 1);
    p.canvas.Pen.Style = c.style;
    p.canvas.MoveTo(0, 0);
    // The line runs past the surface, so the missing end point cannot disturb the last compared
    // pixel.
    p.canvas.LineTo(60, 0);
    EXPECT_EQ(p.Row(0, clBlack), c.pixels) << static_cast<int>(c.style);
  }
  // The pattern goes on from one LineTo to the next.
  Paper p(48, 1);
  p.canvas.Pen.Style = TPenStyle::psDot;
  p.canvas.MoveTo(0, 0);
  p.canvas.LineTo(4, 0);
  // The first line used pattern steps 0 to 3, so this one starts at step 4, still in the gap. A
  // pattern started afresh at x = 4 would give "###.###...##".
  p.canvas.LineTo(12, 0);
  EXPECT_EQ(p.Row(0, clBlack, 0, 12), "###...###...");
}

TEST(CanvasLineTest, XorTwiceRestoresAndNotInverts) {
  Paper p(10, 3, 0x00336699);
  const TPixelSurface before = p.surface;
  p.canvas.Pen.Mode = TPenMode::pmXor;
  p.canvas.Pen.Color = 0x00FF00FF;
  p.canvas.MoveTo(0, 1);
  p.canvas.LineTo(10, 1);
  // Xor works on the stored bits of each channel, so drawing the same line again brings the old
  // colour back.
  EXPECT_EQ(p.At(3, 1), 0x00336699u ^ 0x00FF00FFu);
  p.canvas.MoveTo(0, 1);
  p.canvas.LineTo(10, 1);
  EXPECT_TRUE(testing::SamePixels(p.surface, before));
  p.canvas.Pen.Mode = TPenMode::pmNot;
  p.canvas.MoveTo(0, 0);
  p.canvas.LineTo(10, 0);
  // Each channel is 255 minus the old one: 0x33, 0x66, 0x99 become 0xCC, 0x99, 0x66. The pen's
  // colour plays no part, and row 0 was not touched by the xor lines.
  EXPECT_EQ(p.At(5, 0), 0x00CC9966u);
  // An inverting outline touches each corner once.
  Paper r(6, 6);
  r.canvas.Pen.Mode = TPenMode::pmNot;
  r.canvas.Brush.Style = TBrushStyle::bsClear;
  r.canvas.Rectangle(0, 0, 6, 6);
  // 4 sides of 6 less 4 shared corners are 20. A corner inverted twice would be white again, and
  // the count would be 16.
  EXPECT_EQ(CountColor(r.surface, clBlack), 20);
}

TEST(CanvasShapeTest, EllipseStaysInsideItsRectangleAndIsSymmetric) {
  Paper p(24, 16);
  p.canvas.Brush.Color = clLime;
  p.canvas.Ellipse(TRect{2, 2, 22, 14});
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const bool inside = x >= 2 && x < 22 && y >= 2 && y < 14;
      if (!inside) {
        EXPECT_EQ(p.At(x, y), clWhite) << x << "," << y;
      }
      // The rectangle spans columns 2 to 21 and rows 2 to 13, so the mirror of x is 23 - x and
      // that of y is 15 - y.
      EXPECT_EQ(p.At(x, y), p.At(23 - x, y)) << x << "," << y;
      EXPECT_EQ(p.At(x, y), p.At(x, 15 - y)) << x << "," << y;
    }
  EXPECT_EQ(p.At(2, 8), clBlack);   // outline at the ends of the middle row
  EXPECT_EQ(p.At(21, 8), clBlack);
  EXPECT_EQ(p.At(12, 8), clLime);   // the inside
  EXPECT_EQ(p.At(2, 2), clWhite);   // the corners stay
  // The shape has no smoothing: only the three colours.
  EXPECT_EQ(CountColor(p.surface, clWhite) + CountColor(p.surface, clBlack) +
                CountColor(p.surface, clLime),
            24 * 16);
}

// With no pen and a black brush on white, any other colour can only be a blended edge pixel. Pure
// black and white must therefore fill all 576 pixels without smoothing, and fewer with it.
TEST(CanvasShapeTest, SmoothingIsOffUnlessAskedFor) {
  for (bool smooth : {false, true}) {
    Paper p(24, 24);
    p.canvas.SetSmoothing(smooth);
    p.canvas.Pen.Style = TPenStyle::psClear;
    p.canvas.Brush.Color = clBlack;
    p.canvas.Ellipse(TRect{1, 1, 23, 23});
    const int32_t pure = CountColor(p.surface, clWhite) + CountColor(p.surface, clBlack);
    if (smooth) EXPECT_LT(pure, 24 * 24);
    else EXPECT_EQ(pure, 24 * 24);
  }
}

// Polygon points name the pixels the outline runs through, while a rectangle's right and bottom
// lie one past it. Corners at 1 and 9 therefore match Rectangle(1, 1, 10, 10).
TEST(CanvasShapeTest, PolygonThroughPixelsCoversWhatRectangleCovers) {
  Paper a(12, 12), b(12, 12);
  a.canvas.Brush.Color = b.canvas.Brush.Color = clRed;
  a.canvas.Polygon({{1, 1}, {9, 1}, {9, 9}, {1, 9}});
  b.canvas.Rectangle(1, 1, 10, 10);
  EXPECT_TRUE(testing::SamePixels(a.surface, b.surface));
}

// Probes the middle of all four sides for the pen and two opposite corners for untouched paper.
TEST(CanvasShapeTest, RoundRectLeavesItsCornersAndKeepsItsSides) {
  Paper p(20, 20);
  p.canvas.Brush.Color = clLime;
  p.canvas.RoundRect(TRect{0, 0, 20, 20}, 8, 8);
  EXPECT_EQ(p.At(0, 0), clWhite);
  EXPECT_EQ(p.At(19, 19), clWhite);
  EXPECT_EQ(p.At(10, 0), clBlack);
  EXPECT_EQ(p.At(0, 10), clBlack);
  EXPECT_EQ(p.At(19, 10), clBlack);
  EXPECT_EQ(p.At(10, 19), clBlack);
  EXPECT_EQ(p.At(10, 10), clLime);
}

TEST(CanvasPathTest, ARectanglePathCoversItsPixelsAndArcsRoundTheCorners) {
  Paper p(12, 8);
  p.canvas.SetOrigin(TPoint{1, 1});
  p.canvas.BeginPath();
  p.canvas.PathRectangle(0, 0, 10, 6);
  p.canvas.EndPath();
  p.canvas.Brush.Color = clRed;
  p.canvas.FillPath();
  // A path is filled without an outline and with right and bottom out: 10 x 6 = 60 pixels, moved
  // by the origin to columns 1 to 10 and rows 1 to 6.
  EXPECT_EQ(CountColor(p.surface, clRed), 60);
  EXPECT_EQ(p.At(1, 1), clRed);
  EXPECT_EQ(p.At(10, 6), clRed);
  EXPECT_EQ(p.At(11, 7), clWhite);
  p.canvas.FillPath();  // the path is dropped once drawn
  EXPECT_EQ(CountColor(p.surface, clRed), 60);

  // Four arcs of diameter 8 round a 20 x 20 square, as a shape panel draws it.
  Paper r(20, 20);
  r.canvas.BeginPath();
  // The arguments are the box of the ellipse, the start angle and the sweep, in degrees and
  // clockwise on the screen. This arc goes from the left point (0, 4) to the top (4, 0); the next
  // starts at (16, 0), and the straight top side joins them. CloseFigure adds the left side.
  r.canvas.PathArc(0, 0, 8, 8, 180, 90);
  r.canvas.PathArc(12, 0, 8, 8, 270, 90);
  r.canvas.PathArc(12, 12, 8, 8, 0, 90);
  r.canvas.PathArc(0, 12, 8, 8, 90, 90);
  r.canvas.CloseFigure();
  r.canvas.EndPath();
  r.canvas.FillPathAlpha(clBlack, 255);
  EXPECT_EQ(r.At(0, 0), clWhite);
  EXPECT_EQ(r.At(10, 0), clBlack);
  EXPECT_EQ(r.At(0, 10), clBlack);
  EXPECT_EQ(r.At(19, 10), clBlack);
  EXPECT_EQ(r.At(10, 10), clBlack);
  EXPECT_EQ(r.At(19, 19), clWhite);
}

TEST(CanvasPathTest, HalfTransparentFillsAndGradientsMixWithWhatIsThere) {
  Paper p(10, 10, clBlack);
  p.canvas.BeginPath();
  p.canvas.PathRectangle(0, 0, 10, 10);
  p.canvas.EndPath();
  p.canvas.FillPathAlpha(clWhite, 128);
  // White at 128 of 255 over black gives 128, that is 0x80, in each channel.
  EXPECT_EQ(p.At(5, 5), 0x808080u);

  // Opaque red at the top fading to nothing at the bottom over white.
  Paper g(4, 100);
  g.canvas.BeginPath();
  g.canvas.PathRectangle(0, 0, 4, 100);
  g.canvas.EndPath();
  g.canvas.FillPathGradient(TRect{0, 0, 4, 100}, clRed, 255, clRed, 0, true);
  const TColor top = g.At(0, 0), bottom = g.At(0, 99);
  // Red is full in both the gradient and the paper, so it stays 0xFF; the green channel shows how
  // much paper comes through. The bounds leave a little room because a pixel need not hit the
  // exact end of the gradient.
  EXPECT_EQ(top & 0xFF, 0xFFu);
  EXPECT_LE((top >> 8) & 0xFF, 3u);
  EXPECT_GE((bottom >> 8) & 0xFF, 0xFCu);
  EXPECT_LT(g.At(0, 10) & 0xFF00, g.At(0, 90) & 0xFF00);
}

TEST(CanvasFillTest, GradientFillRunsFromTheFirstColourToTheSecond) {
  Paper h(11, 2), v(2, 11);
  h.canvas.GradientFill(TRect{0, 0, 11, 2}, 0x000000, 0x0000C8, false);
  v.canvas.GradientFill(TRect{0, 0, 2, 11}, SystemColor(COLOR_HIGHLIGHT), clWhite, true);
  EXPECT_EQ(h.At(0, 0), 0x000000u);
  // Eleven columns make ten steps, so both end colours are reached exactly and column 5 lies
  // halfway: 200 * 5 / 10 = 100, or 0x64.
  EXPECT_EQ(h.At(5, 1), 0x000064u);
  EXPECT_EQ(h.At(10, 0), 0x0000C8u);
  EXPECT_EQ(v.At(0, 0), 0xD77800u);
  EXPECT_EQ(v.At(1, 10), 0xFFFFFFu);
}

// The rectangle's outline runs over columns 1 to 6 and rows 1 to 4, and the pixels with an even x
// + y are inverted: (1, 1), (3, 1), (6, 2), (1, 3) and so on. 0x40 inverted is 0xBF.
TEST(CanvasFillTest, FocusRectangleInvertsEveryOtherOutlinePixelAndTwiceRestores) {
  Paper p(8, 6, 0x00404040);
  const TPixelSurface before = p.surface;
  p.canvas.DrawFocusRect(TRect{1, 1, 7, 5});
  EXPECT_EQ(p.Row(1, 0xBFBFBF), ".#.#.#..");
  EXPECT_EQ(p.Row(2, 0xBFBFBF), "......#.");
  EXPECT_EQ(p.Row(3, 0xBFBFBF), ".#......");
  EXPECT_EQ(p.Row(4, 0xBFBFBF), "..#.#.#.");
  p.canvas.DrawFocusRect(TRect{1, 1, 7, 5});
  EXPECT_TRUE(testing::SamePixels(p.surface, before));
}

TEST(CanvasCopyTest, StretchBltRepeatsEachPixelAsABlock) {
  TPixelSurface pattern = MakeSurface(32, 1);
  TCanvas pc(pattern);
  for (int32_t x = 0; x < 32; ++x) pc.SetPixel(x, 0, static_cast<TColor>(x * 8));
  Paper p(96, 3);
  p.canvas.StretchBlt(TRect{0, 0, 96, 3}, pattern, TRect{0, 0, 32, 1});
  // 96 / 32 = 3, so three target columns share a source pixel: x = 7 reads source 2 and expects
  // 16. Nothing is blended between neighbours.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 96; ++x) ASSERT_EQ(p.At(x, y), static_cast<TColor>(x / 3 * 8)) << x;
}

TEST(CanvasCopyTest, BitBltWithinOneCanvasMayOverlap) {
  Paper p(10, 1);
  for (int32_t x = 0; x < 10; ++x) p.canvas.SetPixel(x, 0, static_cast<TColor>(x));
  // Source and target share columns 2 to 7. Copying from left to right in place would read pixels
  // already overwritten and repeat 0, 1 along the row.
  p.canvas.BitBlt(2, 0, 8, 1, p.canvas, 0, 0);  // scroll right by two
  for (int32_t x = 2; x < 10; ++x) EXPECT_EQ(p.At(x, 0), static_cast<TColor>(x - 2));
  // A source partly outside leaves those target pixels alone.
  Paper q(4, 1, clRed);
  // After the scroll columns 8 and 9 of the source hold 6 and 7. Columns 10 and 11 do not exist,
  // so the red of the last two target pixels stays.
  q.canvas.BitBlt(0, 0, 4, 1, p.canvas, 8, 0);
  EXPECT_EQ(q.At(0, 0), 6u);
  EXPECT_EQ(q.At(1, 0), 7u);
  EXPECT_EQ(q.At(2, 0), clRed);
  // Xor with the source, and an unknown operation refused.
  q.canvas.BitBlt(0, 0, 1, 1, p.canvas, 9, 0, SRCINVERT);
  // The target still holds 6 from the copy above and the source's column 9 holds 7.
  EXPECT_EQ(q.At(0, 0), 6u ^ 7u);
  EXPECT_THROW(q.canvas.BitBlt(0, 0, 1, 1, p.canvas, 0, 0, 0x12345678), EZnException);
}

TEST(CanvasCopyTest, AlphaBlendWeighsTheSourceByItsAlphaAndTheConstant) {
  TPixelSurface src = MakeSurface(2, 1, clWhite);
  // Byte 3 is the alpha of pixel 0; its colour stays white, which tells the two blends below
  // apart.
  src.Pixels[3] = 0;  // the first pixel fully transparent
  Paper p(2, 1, clBlack);
  p.canvas.AlphaBlend(TRect{0, 0, 2, 1}, src, TRect{0, 0, 2, 1}, 128, true);
  EXPECT_EQ(p.At(0, 0), clBlack);
  // An opaque white pixel at a constant of 128 over black: 255 * 128 / 255 = 128.
  EXPECT_EQ(p.At(1, 0), 0x808080u);
  Paper q(2, 1, clBlack);
  // With the last argument false the pixel's own alpha is ignored, so at 255 even the transparent
  // pixel is copied as plain white.
  q.canvas.AlphaBlend(TRect{0, 0, 2, 1}, src, TRect{0, 0, 2, 1}, 255, false);
  EXPECT_EQ(q.At(0, 0), clWhite);
}

TEST(CanvasSurfaceTest, ACanvasDrawsOntoACairoImageSurfaceAndCairoSeesItsPixels) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
  {
    TCanvas c(s);
    c.FillRect(TRect{0, 0, 8, 4}, clWhite);
    c.FillRect(TRect{2, 1, 4, 2}, clRed);
    cairo_t* cr = c.BeginCairo();
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 6, 0, 1, 1);
    cairo_fill(cr);
    // The cairo context is given back before the canvas reads pixels again; the checks below then
    // see cairo's blue next to the canvas's own red and white.
    c.EndCairo();
    EXPECT_EQ(c.GetPixel(6, 0), clBlue);
    EXPECT_EQ(c.GetPixel(3, 1), clRed);
    EXPECT_EQ(c.GetPixel(4, 1), clWhite);
  }
  const uint8_t* data = cairo_image_surface_get_data(s);
  uint32_t px;
  // Row 1, pixel 2, the left pixel of the red rectangle. The row offset uses cairo's stride, which
  // may be wider than 8 pixels need; memcpy reads the word as cairo stores it, alpha in the top
  // byte.
  std::memcpy(&px, data + cairo_image_surface_get_stride(s) * 1 + 2 * 4, 4);
  EXPECT_EQ(px, 0xFFFF0000u);  // opaque red as cairo keeps it
  cairo_surface_destroy(s);
  cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 4);
  // An A8 surface holds coverage only and no colours, so the constructor refuses it. The surface
  // remains the test's own to destroy.
  EXPECT_THROW(TCanvas{a8}, EZnException);
  cairo_surface_destroy(a8);
}

}  // namespace
}  // namespace zn
