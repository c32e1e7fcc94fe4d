// The shape control: its fills, their placement and opacity, and its stored keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "controls/core/ZnShape.h"
#include "controls/core/tests/PanelFixture.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// Draws a shape control into test surfaces and judges it by single pixels, colour counts and
// whole-surface comparison, then saves and reloads its keys. MakeShape gives the pixel tests a
// known starting state, so a test changes just the property it examines. Setters invalidate and
// the painting comes later, so Pump has to run between a setter and the Shot or At that reads the
// result. Colours hold red in the low byte, so 0x0000FF is red.
constexpr TColor kRed = 0x0000FF;

// Each byte of two colours within the tolerance.
bool Near(TColor a, TColor b, int32_t tolerance) {
  // The shifts 0, 8 and 16 visit red, green and blue; a top byte is ignored. The casts to signed
  // let 0x7E minus 0x80 give -2, which abs turns into 2.
  for (int32_t shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)) >
        tolerance)
      return false;
  return true;
}

class ShapeTest : public PanelTest {
 protected:
  // A 60 x 40 frameless shape on white, opaque red, square, not smoothed.
  TZnShape* MakeShape() {
    auto* s = Make<TZnShape>(TRect{20, 20, 80, 60});
    // The panel's own colour differs from the fill, so a pixel the shape leaves out reads as
    // white.
    s->SetColor(clWhite);
    s->SetShapeColor(kRed);
    s->SetRoundSize(0);
    s->SetAntialiased(false);
    // Finishes the pending paint. SettersRepaintOnlyOnAChange depends on it, since it expects no
    // update region right after this call.
    Pump();
    return s;
  }
};

TEST_F(ShapeTest, AnOpaqueSquareFillsTheInnerRectangleTheSameDirectlyAndOffScreen) {
  TZnShape* s = MakeShape();
  const TPixelSurface direct = Shot(*s);
  // The rectangle 20..80 by 20..60 is 60 x 40 pixels. An exact count of 2400 catches both a gap at
  // an edge and a blended pixel.
  EXPECT_EQ(CountColor(direct, kRed), 60 * 40);
  s->SetAntialiased(true);
  Pump();
  EXPECT_TRUE(SamePixels(Shot(*s), direct, "smoothed")) << "the off-screen path places it alike";

  s->SetAntialiased(false);
  s->SetFrameWidth(2);
  Pump();
  // With a frame of 2 the shape covers x 2 to 57 and y 2 to 37. The four probes sit on either side
  // of two opposite corners, so an inner rectangle off by one pixel fails here.
  EXPECT_EQ(At(*s, 1, 1), s->FrameColor1()) << "the frame's place is left alone";
  EXPECT_EQ(At(*s, 2, 2), kRed);
  EXPECT_EQ(At(*s, 57, 37), kRed);
  EXPECT_EQ(At(*s, 58, 38), s->FrameColor1());
}

TEST_F(ShapeTest, FillsByKindRoundnessGradientAndOpacity) {
  // Set changes one fresh shape, Check reads the surface taken after the pump, and Name labels
  // both the trace and the dumped picture.
  struct TCase {
    const char* Name;
    std::function<void(TZnShape&)> Set;
    std::function<void(const TPixelSurface&)> Check;
  };
  const std::vector<TCase> cases{
      {"half transparent", [](TZnShape& s) { s.SetTransparency(128); },
       [](const TPixelSurface& p) {
         // At 128 of 255 about half the white shows through: red stays 255, green and blue become
         // 255 * 127 / 255 = 127, or 0x7F. The tolerance of 1 allows for rounding.
         EXPECT_TRUE(Near(PixelAt(p, 30, 20), 0x7F7FFF, 1)) << std::hex << PixelAt(p, 30, 20);
       }},
      {"ellipse", [](TZnShape& s) { s.SetShapeType(stEllipse); },
       [](const TPixelSurface& p) {
         EXPECT_EQ(PixelAt(p, 30, 20), kRed);
         for (TPoint c : {TPoint{0, 0}, TPoint{59, 0}, TPoint{0, 39}, TPoint{59, 39}})
           EXPECT_EQ(PixelAt(p, c.X, c.Y), clWhite) << c.X << "," << c.Y;
       }},
      {"round 20", [](TZnShape& s) { s.SetRoundSize(20); },
       [](const TPixelSurface& p) {
         EXPECT_EQ(PixelAt(p, 0, 0), clWhite);
         EXPECT_EQ(PixelAt(p, 30, 20), kRed);
         EXPECT_EQ(PixelAt(p, 30, 0), kRed) << "the straight edge between the arcs";
       }},
      {"round beyond half the size", [](TZnShape& s) { s.SetRoundSize(50); },
       [](const TPixelSurface& p) { EXPECT_EQ(PixelAt(p, 30, 20), kRed) << "the overlapping arcs still fill"; }},
      {"vertical gradient into nothing", [](TZnShape& s) { s.SetGradient(sgVertical); },
       [](const TPixelSurface& p) {
         // Transparency2 is still at its default of 0, so the far end fades into the white panel.
         // Over 40 rows one step is about 6.4 a channel, hence the tolerance of 8.
         EXPECT_TRUE(Near(PixelAt(p, 30, 0), kRed, 8)) << std::hex << PixelAt(p, 30, 0);
         EXPECT_TRUE(Near(PixelAt(p, 30, 39), clWhite, 8)) << std::hex << PixelAt(p, 30, 39);
         EXPECT_TRUE(Near(PixelAt(p, 0, 20), PixelAt(p, 59, 20), 0)) << "even across";
       }},
      {"horizontal gradient", [](TZnShape& s) { s.SetGradient(sgHorizontal); s.SetTransparency2(255); },
       [](const TPixelSurface& p) {
         // ShapeColor2 is left at its default 0, which is black; raising Transparency2 to 255
         // makes that end visible. One column is a step of about 4.
         EXPECT_TRUE(Near(PixelAt(p, 0, 20), kRed, 8));
         EXPECT_TRUE(Near(PixelAt(p, 59, 20), 0x000000, 8)) << "the second colour, opaque";
       }},
      {"unknown shape kind", [](TZnShape& s) { s.SetShapeType(2); },
       [](const TPixelSurface& p) { EXPECT_EQ(CountColor(p, clWhite), 60 * 40); }},
      {"unknown gradient kind", [](TZnShape& s) { s.SetGradient(3); },
       [](const TPixelSurface& p) { EXPECT_EQ(CountColor(p, clWhite), 60 * 40); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnShape* s = MakeShape();
    c.Set(*s);
    Pump();
    c.Check(Shot(*s));
    Dump(*s, std::string("shape-") + c.Name);
    // The next case makes its shape on the same rectangle, so this one must be gone first.
    delete s;
  }
}

TEST_F(ShapeTest, SettersRepaintOnlyOnAChange) {
  TZnShape* s = MakeShape();
  TRegion region;
  ASSERT_FALSE(GetUpdateRgn(s->Handle(), region));
  s->SetShapeColor(kRed);
  s->SetRoundSize(0);
  // Both calls repeat the values MakeShape set. A setter without an equality check would leave an
  // update region here.
  EXPECT_FALSE(GetUpdateRgn(s->Handle(), region)) << "unchanged values invalidate nothing";
  s->SetShapeColor2(0x00FF00);
  EXPECT_TRUE(GetUpdateRgn(s->Handle(), region));
  EXPECT_EQ(s->ShapeColor2(), 0x00FF00u);
}

TEST_F(ShapeTest, KeysAreWrittenWithTheirValuesAndLoadedThroughTheSetters) {
  // Nothing is set on this shape, so the values saved below are the defaults.
  auto* fresh = Make<TZnShape>(TRect{0, 0, 60, 40});
  auto maker = TObjMaker::CreateNew();
  fresh->SaveProps(*maker);
  ASSERT_NE(TComponentSaver::FindValue(*maker, "Color"), nullptr) << "the panel's keys come too";
  // Bound to the first maker, so it reads the defaults and not the values saved later.
  auto intOf = [&](const char* key) { return CellToInt(TComponentSaver::FindValue(*maker, key)); };
  EXPECT_EQ(intOf("ShapeColor"), 0x808080);
  EXPECT_EQ(intOf("Transparency"), 255);
  EXPECT_EQ(intOf("RoundSize"), 20);
  EXPECT_EQ(intOf("ShapeType"), 0);
  EXPECT_TRUE(CellToBool(TComponentSaver::FindValue(*maker, "Antialiased"), false));
  EXPECT_EQ(intOf("Gradient"), 0);
  EXPECT_EQ(intOf("ShapeColor2"), 0);
  EXPECT_EQ(intOf("Transparency2"), 0);

  // Every value from here on differs from its default checked above. A key that was not written or
  // not loaded would therefore show up as the default in the second shape.
  fresh->SetShapeColor(0x123456);
  fresh->SetTransparency(77);
  fresh->SetRoundSize(3);
  fresh->SetShapeType(stEllipse);
  fresh->SetAntialiased(false);
  fresh->SetGradient(sgHorizontal);
  fresh->SetShapeColor2(0x654321);
  fresh->SetTransparency2(99);
  auto changed = TObjMaker::CreateNew();
  fresh->SaveProps(*changed);
  auto* loaded = Make<TZnShape>(TRect{0, 0, 60, 40});
  loaded->LoadProps(*changed);
  EXPECT_EQ(loaded->ShapeColor(), 0x123456u);
  EXPECT_EQ(loaded->Transparency(), 77);
  EXPECT_EQ(loaded->RoundSize(), 3);
  EXPECT_EQ(loaded->ShapeType(), stEllipse);
  EXPECT_FALSE(loaded->Antialiased());
  EXPECT_EQ(loaded->Gradient(), sgHorizontal);
  EXPECT_EQ(loaded->ShapeColor2(), 0x654321u);
  EXPECT_EQ(loaded->Transparency2(), 99);

  auto partial = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*partial, "RoundSize", IntToCell(7));
  auto* kept = Make<TZnShape>(TRect{0, 0, 60, 40});
  // Set before loading and different from the default 0x808080, so the check can tell a value left
  // alone from one reset to the default.
  kept->SetShapeColor(0x111111);
  kept->LoadProps(*partial);
  EXPECT_EQ(kept->RoundSize(), 7);
  EXPECT_EQ(kept->ShapeColor(), 0x111111u) << "an absent key leaves the value";
  EXPECT_TRUE(kept->Antialiased());
}

}  // namespace
}  // namespace zn::testing
