// Composition on exact pixels: blending, effects, resizing, what is never drawn and where,
// and drawing through a child window's canvas.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "controls/images/tests/ImageFixture.h"
#include "controls/images/znImageCache.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/tests/HeadlessFixture.h"
#include "controls/platform/tests/PixelCheck.h"

namespace zn {
namespace {

using testing::MakeSurface;
using testing::PixelAt;

// Draws small generated pictures onto pixel surfaces of known content and compares the resulting
// pixels with exact or closely bounded values. The helpers turn a colour into a picture cell, the
// cell into an image with that cell on its base part, and surface bytes into comparable numbers.
// DrawAt is used for the natural size and Draw for a target rectangle, in which layer edges are
// thousandths of the area. Two colour orders meet here: pictures are written 0xAARRGGBB, surfaces
// are read 0x00BBGGRR. DrawTest works on bare surfaces with the image fixture, while
// WindowDrawTest registers the image manager on top of the headless window fixture and draws
// during a paint pass.
constexpr TColor kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0x0000FF;

// Blue, green, red of a pixel.
std::array<int, 3> Bgr(const TPixelSurface& s, int32_t x, int32_t y) {
  // A surface pixel takes four bytes in the order blue, green, red, alpha, so the fourth byte is
  // left out here and checked separately where it matters.
  const uint8_t* p = s.Row(y) + x * 4;
  return {p[0], p[1], p[2]};
}

// The cell is passed as a bare pointer and the caller keeps the owning TCellPtr. DrawTest's
// fixture compares the cell heap's block count at tear-down, so a cell without an owner would fail
// the test there.
std::unique_ptr<TZnImage> ImageOf(PCell cell) {
  auto image = std::make_unique<TZnImage>();
  image->BasePart().SetSourceCell(cell);
  return image;
}

// With the default flags of 0 the picture's alpha byte is ignored, so the colour is drawn as
// opaque whatever its top byte says.
std::unique_ptr<TZnImage> SolidImage(int32_t w, int32_t h, test::TArgb colour, uint8_t flags = 0) {
  TCellPtr cell(test::SolidCell(w, h, colour, flags));
  return ImageOf(cell.get());
}

// A background whose every pixel differs, so that a stale copy would show.
TPixelSurface Pattern(int32_t w, int32_t h) {
  TPixelSurface s = MakeSurface(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = s.Row(y) + x * 4;
      // Green identifies the row and blue then identifies the column, so no two pixels match. At
      // the 12 x 12 used below the largest values are 88, 124 and 130, so none wraps in its byte.
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 11 + 3);
      p[2] = static_cast<uint8_t>(x * y + 9);
    }
  return s;
}

// A picture's 0xAARRGGBB pixel as a surface colour (0x00BBGGRR).
TColor AsColor(test::TArgb argb) {
  // Swaps red and blue and drops alpha: 0xFFFF0000 becomes 0x0000FF, which is kRed.
  return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}

class DrawTest : public test::ImageTest {};

TEST_F(DrawTest, AnOpaquePictureAtItsSizeCoversExactlyItsPixels) {
  auto image = SolidImage(4, 4, 0xFFFF0000u);
  TPixelSurface s = MakeSurface(10, 10, kWhite);
  TCanvas canvas(s);
  // A 4 x 4 picture at (2, 3) fills columns 2 to 5 and rows 3 to 6. Each pixel of the surface is
  // checked, so a shift or an extra row shows up as well.
  image->DrawAt(canvas, TPoint{2, 3});
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 5 && y >= 3 && y <= 6;
      ASSERT_EQ(PixelAt(s, x, y), inside ? kRed : kWhite) << x << "," << y;
    }
}

TEST_F(DrawTest, BlendingAndEffectsPerPixel) {
  struct Case {
    const char* what;
    test::TArgb picture;
    uint8_t flags;
    std::vector<std::array<int32_t, 3>> effects;  // kind, value, parameter
    // Unlike the picture, the background is a surface colour: 0x203040 has blue 0x20, green 0x30
    // and red 0x40.
    TColor background;
    std::array<int, 3> bgr;
  };
  // Weights are out of 256 and fractions are dropped. Transparency 150 gives the picture 256 - 150
  // = 106, so white over black is 255 * 106 / 256 = 105. Tint 150 mixes the other way round, with
  // 150 parts of the tint: blue of white is (224 * 150 + 255 * 106) / 256 = 236. In the last row
  // that blue gains 10 from brightness, then is halved by transparency 128: 246 / 2 = 123.
  // Blending before the brightness step would give 128 instead.
  const Case cases[] = {
      {"alpha 0 leaves the target", 0x00FFFFFF, kPictureAlpha, {}, 0x203040, {0x20, 0x30, 0x40}},
      {"alpha 255 weighs 255/256", 0xFFFFFFFF, kPictureAlpha, {}, kBlack, {254, 254, 254}},
      {"alpha 128", 0x80FFFFFF, kPictureAlpha, {}, kBlack, {127, 127, 127}},
      {"no alpha flag: alpha ignored", 0x00FFFFFF, 0, {}, kBlack, {255, 255, 255}},
      {"transparency 150, white over black", 0xFFFFFFFF, 0, {{ekTransparency, 150, 0}}, kBlack,
       {105, 105, 105}},
      {"transparency 150, black over white", 0xFF000000, 0, {{ekTransparency, 150, 0}}, kWhite,
       {149, 149, 149}},
      {"transparency and alpha", 0x80FFFFFF, kPictureAlpha, {{ekTransparency, 128, 0}}, kBlack,
       {63, 63, 63}},
      {"tint 150 of white", 0xFFFFFFFF, 0, {{ekTint, 150, 0xE06828}}, kBlack, {236, 166, 129}},
      {"tint 150 of black", 0xFF000000, 0, {{ekTint, 150, 0xE06828}}, kWhite, {131, 60, 23}},
      {"brightness 50", 0xFF0064FA, 0, {{ekBrightness, 50, 0}}, kWhite, {255, 150, 50}},
      {"contrast 127", 0xFF000001, 0, {{ekContrast, 127, 0}}, kWhite, {255, 0, 0}},
      {"tint, then tone, then blend", 0xFFFFFFFF, 0,
       {{ekTint, 150, 0xE06828}, {ekBrightness, 10, 0}, {ekTransparency, 128, 0}}, kBlack,
       {123, 88, 69}},
  };
  for (const Case& c : cases) {
    auto image = SolidImage(2, 2, c.picture, c.flags);
    for (const auto& e : c.effects)
      image->SetEffect(static_cast<TImageEffectKind>(e[0]), e[1], e[2]);
    TPixelSurface s = MakeSurface(4, 4, c.background);
    TCanvas canvas(s);
    // The 2 x 2 picture in the middle of a 4 x 4 surface leaves a border one pixel wide, so the
    // same surface shows both the blended result and the untouched background.
    image->DrawAt(canvas, TPoint{1, 1});
    EXPECT_EQ(Bgr(s, 1, 1), c.bgr) << c.what;
    EXPECT_EQ(Bgr(s, 2, 2), c.bgr) << c.what;
    EXPECT_EQ(PixelAt(s, 0, 0), c.background) << c.what;
    EXPECT_EQ(PixelAt(s, 3, 3), c.background) << c.what;
    // The byte is expected to be 255 in each case, even where the picture's own alpha is 0 or 128:
    // source alpha steers the blend but does not end up in the surface.
    EXPECT_EQ(s.Row(1)[1 * 4 + 3], 0xFF) << c.what << ": the alpha written to the surface";
  }
}

TEST_F(DrawTest, TheToneTableFollowsContrastAndBrightness) {
  TZnImage image;
  image.SetEffect(ekBrightness, 50);
  // The table is read only after PrepareTable has run, so each change of an effect below is
  // followed by another call before the next check.
  image.PrepareTable();
  ASSERT_EQ(image.ToneTable().size(), 256u);
  EXPECT_EQ(image.ToneTable()[0], 50);
  // Brightness is added and capped at 255: entry 100 becomes 150, and entries from 205 upwards all
  // read 255.
  for (int i = 1; i < 256; ++i) EXPECT_EQ(image.ToneTable()[i], std::min(255, 50 + i)) << i;
  // Brightness goes back to 0 first, so that the next table shows contrast alone.
  image.SetEffect(ekBrightness, 0);
  image.SetEffect(ekContrast, 127);
  image.PrepareTable();
  EXPECT_EQ(image.ToneTable()[0], 0);
  // At the highest contrast tried, 0 stays 0 and even 1 jumps to 255, which is what the "contrast
  // 127" row above relies on.
  for (int i = 1; i < 256; ++i) EXPECT_EQ(image.ToneTable()[i], 255) << i;
  image.SetEffect(ekContrast, -128);
  image.PrepareTable();
  EXPECT_EQ(image.ToneTable()[128], 0);
  EXPECT_EQ(image.ToneTable()[255], 255);
  image.SetEffect(ekContrast, 0);
  image.PrepareTable();
  // With both contrast and brightness at 0 there is no table at all, rather than one that maps
  // each value to itself; code that indexes it has to check for empty first.
  EXPECT_TRUE(image.ToneTable().empty());
  // Other entries leave the table as it is.
  image.SetEffect(ekBrightness, 20);
  image.PrepareTable();
  image.SetEffect(ekTint, 100, 0xFF);
  image.PrepareTable();
  // Brightness 20 makes entry 1 equal 21, and it must still be so after a tint was set and the
  // table prepared again.
  EXPECT_EQ(image.ToneTable()[1], 21);
}

// Draw passes through the resampling filter even when the target has the picture's own size, so a
// sharp line softens. The white column keeps 16/18 of its value and gives 1/18 to each neighbour:
// 255 * 16 / 18 = 226 and 255 / 18 = 14, fractions dropped.
TEST_F(DrawTest, DrawResizesEvenAtTheSameSize) {
  TCellPtr cell(test::MakePicture(10, 10, 1, 0, [](int32_t, int32_t x, int32_t) {
                  return x == 5 ? 0xFFFFFFFFu : 0xFF000000u;
                })->SaveToCell());
  auto image = ImageOf(cell.get());
  TPixelSurface s = MakeSurface(10, 10, kRed);
  TCanvas canvas(s);
  image->Draw(canvas, TRect{0, 0, 10, 10});
  for (int32_t y = 0; y < 10; ++y) {
    EXPECT_EQ(Bgr(s, 4, y), (std::array<int, 3>{14, 14, 14})) << y;
    EXPECT_EQ(Bgr(s, 5, y), (std::array<int, 3>{226, 226, 226})) << y;
    EXPECT_EQ(Bgr(s, 6, y), (std::array<int, 3>{14, 14, 14})) << y;
    EXPECT_EQ(Bgr(s, 0, y), (std::array<int, 3>{0, 0, 0})) << y;
  }
  // Another size: a uniform picture stays within 1 of its colour.
  auto flat = SolidImage(6, 6, 0xFF4080C0u);
  TPixelSurface big = MakeSurface(20, 20, kWhite);
  TCanvas bigCanvas(big);
  flat->Draw(bigCanvas, TRect{2, 3, 15, 12});
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const auto got = Bgr(big, x, y);
      // Right and bottom edges are exclusive, so the rectangle covers 13 x 9 pixels; outside it
      // the match must be exact, with no tolerance for filter spill.
      if (x >= 2 && x < 15 && y >= 3 && y < 12) {
        ASSERT_LE(std::abs(got[0] - 0xC0), 1) << x << "," << y;
        ASSERT_LE(std::abs(got[1] - 0x80), 1) << x << "," << y;
        ASSERT_LE(std::abs(got[2] - 0x40), 1) << x << "," << y;
      } else {
        ASSERT_EQ(PixelAt(big, x, y), kWhite) << x << "," << y;
      }
    }
}

TEST_F(DrawTest, WhatCannotBeDrawnLeavesTheTargetAsItWas) {
  TCellPtr thin(test::SolidCell(1, 8, 0xFFFF0000u));
  TCellPtr low(test::SolidCell(8, 1, 0xFFFF0000u));
  TCellPtr square(test::SolidCell(8, 8, 0xFFFF0000u));
  // natural: nothing is drawn at the natural size either (which resizes nothing).
  struct Case {
    const char* what;
    // False where the obstacle lies only in resizing, because DrawAt could still draw such an
    // image.
    bool natural;
    std::function<std::unique_ptr<TZnImage>()> make;
  };
  const Case cases[] = {
      {"a picture 1 pixel wide", false, [&] { return ImageOf(thin.get()); }},
      {"a picture 1 pixel high", false, [&] { return ImageOf(low.get()); }},
      {"a layer narrower than 2 pixels", false,
       [&] {
         auto i = ImageOf(square.get());
         // 100 thousandths of the 10 pixel wide area below is a single pixel, too narrow to resize
         // to.
         i->BasePart().SetRect(TRect{0, 0, 100, 1000});
         return i;
       }},
      {"an empty base layer", true,
       [&] {
         auto i = std::make_unique<TZnImage>();
         i->BasePart();
         return i;
       }},
      {"an image without parts", true, [&] { return std::make_unique<TZnImage>(); }},
      {"a base layer whose picture fails to load", true,
       [&] {
         auto i = std::make_unique<TZnImage>();
         i->SetName("sys>missing\\x", 2);
         return i;
       }},
  };
  for (const Case& c : cases) {
    // The shared work bitmap first holds other pixels, which must not reach the target.
    auto other = SolidImage(12, 12, 0xFF00FF00u);
    TPixelSurface scratch = MakeSurface(12, 12);
    TCanvas scratchCanvas(scratch);
    other->Draw(scratchCanvas, TRect{0, 0, 12, 12});

    auto image = c.make();
    const TPixelSurface before = Pattern(12, 12);
    // The surface starts as a copy of the pattern, and the final check compares the whole pixel
    // buffer, so one stray write anywhere fails the case.
    TPixelSurface s = before;
    TCanvas canvas(s);
    image->Draw(canvas, TRect{1, 1, 11, 11});
    if (c.natural) {
      image->DrawAt(canvas, TPoint{1, 1});
      image->DrawAtPrivate(canvas, TPoint{1, 1});
    }
    EXPECT_EQ(s.Pixels, before.Pixels) << c.what;
  }
}

TEST_F(DrawTest, LayersBlendInOrderAndAreClippedToTheArea) {
  // A layer covering only the left half of the area: the right half keeps the background.
  auto half = SolidImage(4, 4, 0xFFFF0000u);
  // 500 thousandths of 10 pixels is 5, so the layer ends after column 4.
  half->BasePart().SetRect(TRect{0, 0, 500, 1000});
  TPixelSurface s = MakeSurface(10, 10, kWhite);
  TCanvas canvas(s);
  half->Draw(canvas, TRect{0, 0, 10, 10});
  EXPECT_EQ(PixelAt(s, 4, 5), kRed);
  EXPECT_EQ(PixelAt(s, 5, 5), kWhite);

  // A second layer at the top-right, drawn over the first; a third far outside 0 .. 1000
  // is clipped to the area.
  TCellPtr blue(test::SolidCell(4, 4, 0xFF0000FFu));
  TCellPtr green(test::SolidCell(4, 4, 0xFF00FF00u));
  TZnImage layered;
  layered.BasePart().SetSourceCell(blue.get());
  TImagePart& corner = layered.AddPart();
  corner.SetSourceCell(green.get());
  // In the 20 x 20 area at (5, 5) this spans columns 13 to 24 and rows 5 to 16, so the point (5,
  // 15) checked below still shows the base.
  corner.SetRect(TRect{400, 0, 1000, 600});
  TImagePart& wild = layered.AddPart();
  wild.SetSourceCell(green.get());
  // This comes to columns -55 to 104 and rows 23 to 84 of a 30 x 30 surface. Only rows 23 and 24
  // lie inside the area, and the white frame checked below proves that the rest was cut.
  wild.SetRect(TRect{-3000, 900, 5000, 4000});
  TPixelSurface t = MakeSurface(30, 30, kWhite);
  TCanvas tc(t);
  layered.Draw(tc, TRect{5, 5, 25, 25});
  EXPECT_EQ(PixelAt(t, 5, 15), 0xFF0000u);  // blue base
  EXPECT_EQ(PixelAt(t, 24, 5), 0x00FF00u);  // green corner
  EXPECT_GE(PixelAt(t, 12, 24), 0x00FE00u);  // the wild layer's row, inside the area
  EXPECT_LE(PixelAt(t, 12, 24), 0x00FF00u);
  for (int32_t i = 0; i < 30; ++i) {
    ASSERT_EQ(PixelAt(t, i, 4), kWhite);
    ASSERT_EQ(PixelAt(t, i, 25), kWhite);
    ASSERT_EQ(PixelAt(t, 4, i), kWhite);
    ASSERT_EQ(PixelAt(t, 25, i), kWhite);
  }

  // The canvas's own clip and origin hold too.
  TPixelSurface u = MakeSurface(10, 10, kWhite);
  TCanvas uc(u);
  uc.SetOrigin(TPoint{3, 2});
  // The clip is given relative to the origin, so it must follow SetOrigin here: it becomes columns
  // 3 to 5 and rows 2 to 4 of the surface. The picture covers all of it, which gives 3 * 3 = 9 red
  // pixels.
  uc.IntersectClipRect(TRect{0, 0, 3, 3});
  SolidImage(6, 6, 0xFFFF0000u)->DrawAt(uc, TPoint{-1, -1});
  EXPECT_EQ(testing::CountColor(u, kRed), 9);
  EXPECT_EQ(PixelAt(u, 3, 2), kRed);
  EXPECT_EQ(PixelAt(u, 5, 4), kRed);
  EXPECT_EQ(PixelAt(u, 6, 4), kWhite);
  EXPECT_EQ(PixelAt(u, 2, 2), kWhite);
}

TEST_F(DrawTest, ALayerFarLargerThanTheAreaIsResampledOnlyWhereItShows) {
  // A layer 50 million thousandths wide (damaged bytes) over 16 x 16: 805,322 x 16 pixels
  // of which the first 16 columns show. They come out as that resample's pixels, and no
  // resized picture of that size is kept.
  auto noise = test::MakePicture(6, 6, 1, 0, [](int32_t, int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 40);
  });
  TCellPtr cell(noise->SaveToCell());
  auto wide = ImageOf(cell.get());
  wide->BasePart().SetRect(TRect{0, 0, 50332648, 1000});
  const int64_t kept = ImageModifyMan()->Cache().MemorySize();
  TPixelSurface s = MakeSurface(16, 16, kWhite);
  TCanvas canvas(s);
  wide->Draw(canvas, TRect{0, 0, 16, 16});
  // The whole layer would need 805,322 * 16 * 4 bytes, about 51 million, so a 64 KB allowance
  // leaves room for small entries but not for that picture.
  EXPECT_LT(ImageModifyMan()->Cache().MemorySize() - kept, 64 * 1024);
  auto shown = noise->ResampleWindow(0, 805322, 16, TRect{0, 0, 16, 16});
  ASSERT_NE(shown, nullptr);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(PixelAt(s, x, y), AsColor(test::PixelOf(*shown, 0, x, y))) << x << "," << y;

  // Edges at the ends of 32 bits over an area 2,000 wide: a side beyond the picture limits,
  // so nothing is drawn (and nothing overflows on the way).
  auto endless = ImageOf(cell.get());
  // Scaled to 2,000 pixels the left edge alone is -4,294,967,296, already outside 32 bits, so
  // edges and widths have to be computed in a wider type.
  endless->BasePart().SetRect(TRect{INT32_MIN, 0, INT32_MAX, 1000});
  TPixelSurface wideArea = MakeSurface(2000, 2, kWhite);
  const TPixelSurface untouched = wideArea;
  TCanvas wideCanvas(wideArea);
  endless->Draw(wideCanvas, TRect{0, 0, 2000, 2});
  EXPECT_EQ(wideArea.Pixels, untouched.Pixels);

  // A layer at most a few times the area keeps the cached path; both give the same pixels
  // where they overlap.
  auto twice = ImageOf(cell.get());
  twice->BasePart().SetRect(TRect{0, 0, 2000, 1000});
  TPixelSurface t = MakeSurface(16, 16, kWhite);
  TCanvas tc(t);
  twice->Draw(tc, TRect{0, 0, 16, 16});
  // 2000 thousandths of 16 pixels is 32, so the reference is resampled at 32 x 16 and its left
  // half is compared.
  auto full = noise->Resample(0, 32, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(PixelAt(t, x, y), AsColor(test::PixelOf(*full, 0, x, y))) << x << "," << y;
}

TEST_F(DrawTest, APixelSurfaceIsDrawnLikeACanvas) {
  auto image = SolidImage(3, 3, 0xFFFF0000u);
  TPixelSurface s = MakeSurface(8, 8, kWhite);
  // Called through the interface, Draw accepts the surface itself. The rectangle starts at -2, so
  // the part off the surface must be cut and the last red pixel is (3, 3).
  static_cast<IZnImage&>(*image).Draw(s, TRect{-2, -2, 4, 4});
  EXPECT_EQ(PixelAt(s, 0, 0), kRed);
  EXPECT_EQ(PixelAt(s, 3, 3), kRed);
  EXPECT_EQ(PixelAt(s, 4, 4), kWhite);
}

// Drawing inside a child window's paint pass.
class WindowDrawTest : public testing::THeadlessTest {
 protected:
  void SetUp() override {
    // The base fixture starts first and the image manager second; TearDown undoes them in reverse.
    THeadlessTest::SetUp();
    RegisterImageManager();
  }
  void TearDown() override {
    UnregisterImageManager();
    THeadlessTest::TearDown();
  }
};

TEST_F(WindowDrawTest, AChildWindowsCanvasKeepsItsOriginAndClip) {
  TWindowHandle top = MakeFilled(0, TRect{0, 0, 60, 40}, kWhite);
  TWindowHandle child = MakeFilled(top, TRect{20, 10, 40, 25}, kWhite);
  auto image = SolidImage(8, 8, 0xFFFF0000u);
  // The callback holds child and image by reference, so both must outlive any paint that runs it.
  OnPaint(child, [&](TCanvas& canvas) {
    canvas.FillRect(GetClientRect(child), kWhite);
    image->DrawAt(canvas, TPoint{-3, -3});       // over the child's top-left corner
    image->Draw(canvas, TRect{15, 10, 30, 25});  // over its bottom-right corner
  });
  Pump();
  const TPixelSurface shot = Backend().Snapshot(top);
  int32_t red = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const bool inChild = x >= 20 && x < 40 && y >= 10 && y < 25;
      const bool first = x >= 20 && x < 25 && y >= 10 && y < 15;
      const bool second = x >= 35 && x < 40 && y >= 20 && y < 25;
      if (PixelAt(shot, x, y) == kRed) ++red;
      // Positions here are those of the top window: the child's origin (20, 10) is added to what
      // the callback drew.
      ASSERT_EQ(PixelAt(shot, x, y), inChild && (first || second) ? kRed : kWhite)
          << x << "," << y;
    }
  // Each 8 x 8 or 15 x 15 drawing keeps only a 5 x 5 corner inside the 20 x 15 child, so 25 + 25
  // pixels are red.
  EXPECT_EQ(red, 50);
}

}  // namespace
}  // namespace zn
