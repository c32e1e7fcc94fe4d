// The standard and lite skins: what each tool paints into a white surface, its inner
// rectangles, and the skins' registration and choice by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/images/ZnLiteSkin.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/platform/PngFile.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

constexpr TColor kWhite = 0xFFFFFF;

// A tool bound to a canvas over a white surface of the size.
template <class Tool>
struct TToolOn {
  // The tool stays bound to the canvas for the object's whole life. The destructor's body calls
  // EndPaint before the members are destroyed, so the canvas still exists at that point.
  TToolOn(int32_t w, int32_t h) : surface(MakeSurface(w, h, kWhite)), canvas(surface) { tool.BeginPaint(canvas); }
  ~TToolOn() { tool.EndPaint(); }
  TColor At(int32_t x, int32_t y) const { return PixelAt(surface, x, y); }
  // Compares the three low bytes of each pixel in row y separately. A difference equal to the
  // tolerance still passes, and 0 demands an exact match. The signed casts let a difference fall
  // below zero before abs is taken.
  bool RowWithin(int32_t y, TColor c, int32_t tolerance) const {
    for (int32_t x = 0; x < surface.Width; ++x)
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int32_t>((At(x, y) >> shift) & 0xFF) - static_cast<int32_t>((c >> shift) & 0xFF)) >
            tolerance)
          return false;
    return true;
  }
  bool AllOf(TColor c) const {
    for (int32_t y = 0; y < surface.Height; ++y)
      if (!RowWithin(y, c, 0)) return false;
    return true;
  }
  // The order of these members matters: the canvas is built from the surface, so the surface must
  // be declared, and thus constructed, before it.
  TPixelSurface surface;
  TCanvas canvas;
  Tool tool;
};

struct TPixel {
  int32_t X, Y;
  TColor Color;
};

// A wrong pixel does not stop the check. Each mismatch is reported with its own coordinates, and
// the text in what tells which drawing it belongs to.
template <class Tool>
void ExpectPixels(const TToolOn<Tool>& on, std::initializer_list<TPixel> pixels, const char* what) {
  for (const TPixel& p : pixels)
    EXPECT_EQ(on.At(p.X, p.Y), p.Color) << what << " at (" << p.X << ", " << p.Y << ")";
}

// Returns what GetInnerRect writes into its output argument, so that a result can be compared in
// one expression. It needs no canvas, and some tests below call it on a tool that was never bound
// to one.
TRect Inner(TSkinToolCustom& tool, const TRect& r, TFrameStyle style, int32_t width, TSkinBoxSides sides) {
  TRect inner;
  tool.GetInnerRect(r, style, inner, width, sides);
  return inner;
}

// --- Panel and form -----------------------------------------------------------------------

template <class Tool>
void CheckPanelBevel() {
  // Light is the colour expected on the left and top edges, Dark the one on the right and bottom
  // edges. For a sunken frame the two values therefore change places.
  struct Case {
    TFrameStyle Style;
    TVisualState State;
    TColor Light, Dark;
  };
  // Hot adds 20 to each channel: 0x80 becomes 0x94, while 0xF0 would pass 0xFF and is held there.
  const Case cases[] = {{fsRaised, 0, 0xF0F0F0, 0x808080},
                        {fsSunken, 0, 0x808080, 0xF0F0F0},
                        {fsRaised, vsHot, 0xFFFFFF, 0x949494}};
  for (const Case& c : cases) {
    TToolOn<Tool> on(10, 10);
    on.tool.PaintFrame(TRect{0, 0, 10, 10}, c.Style, 3, kAllSides, c.State);
    // The top right and bottom left corners belong to the dark edges. The pixels at distance 1
    // must still be white although a width of 3 was asked for, which shows that the bevel is one
    // pixel wide.
    ExpectPixels(on, {{0, 5, c.Light}, {5, 0, c.Light}, {9, 5, c.Dark}, {5, 9, c.Dark}, {9, 0, c.Dark},
                      {0, 9, c.Dark}, {1, 5, kWhite}, {5, 1, kWhite}},
                 typeid(Tool).name());
    EXPECT_EQ(Inner(on.tool, TRect{0, 0, 10, 10}, c.Style, 3, kAllSides), (TRect{1, 1, 9, 9}));
  }
  // A fresh surface, because the check below needs one on which nothing has been drawn.
  TToolOn<Tool> on(10, 10);
  on.tool.PaintFrame(TRect{0, 0, 10, 10}, static_cast<TFrameStyle>(9), 1, kAllSides, 0);
  EXPECT_TRUE(on.AllOf(kWhite)) << "a style outside the known ones draws nothing";
  // A solid frame does honour width and sides: left and top move in by 3, while right and bottom
  // stay at 10.
  EXPECT_EQ(Inner(on.tool, TRect{0, 0, 10, 10}, fsSolid, 3, fsLeft | fsTop), (TRect{3, 3, 10, 10}));
}

// The standard and the lite panel tool go through the same checks, so a change to the look of one
// must be made in the other too.
TEST(SkinsTest, PanelToolsDrawAOnePixelBevelWhateverTheWidth) {
  CheckPanelBevel<TNewPanelSkin>();
  CheckPanelBevel<TSkinToolPanel>();
}

template <class Tool>
void CheckForm() {
  {
    // Form backgrounds ignore both the tool's BackgroundColor and the state. The colour set here
    // is far from silver, so any use of it would show.
    TToolOn<Tool> on(8, 8);
    on.tool.BackgroundColor = 0x0000FF;
    on.tool.PaintBackground(TRect{0, 0, 8, 8}, vsHot | vsFocused);
    EXPECT_TRUE(on.AllOf(0xC0C0C0));
  }
  const TColor silver = 0xC0C0C0;
  {
    TToolOn<Tool> on(20, 20);
    // Only the left side and the hot state are passed, yet all four sides are expected, in
    // unshifted colours: the form frame takes neither into account.
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsRaised, 3, fsLeft, vsHot);
    // Read inwards from the left: silver at 0, light at 1, then three silver pixels at 2 to 4 for
    // the width of 3, and the untouched surface at 5. From the right it is black at 19, grey at
    // 18, silver down to 15 and white at 14.
    ExpectPixels(on, {{19, 10, 0x000000}, {10, 19, 0x000000}, {0, 10, silver}, {10, 0, silver},
                      {1, 10, 0xF0F0F0}, {18, 10, 0x808080}, {2, 10, silver}, {3, 10, silver},
                      {4, 10, silver}, {5, 10, kWhite}, {15, 10, silver}, {14, 10, kWhite}},
                 "raised");
    // Two bevel rings plus the width of 3 give 5 on each side, so 20 pixels leave the range 5 to
    // 15.
    EXPECT_EQ(Inner(on.tool, TRect{0, 0, 20, 20}, fsRaised, 3, fsLeft), (TRect{5, 5, 15, 15}));
  }
  {
    TToolOn<Tool> on(20, 20);
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSunken, 1, kAllSides, 0);
    // With a width of 1 the silver ring is only the pixel at 2, and the surface begins at 3.
    ExpectPixels(on, {{0, 10, 0x808080}, {19, 10, 0xF0F0F0}, {1, 10, 0x000000}, {18, 10, silver},
                      {2, 10, silver}, {3, 10, kWhite}},
                 "sunken");
  }
}

TEST(SkinsTest, FormToolsPaintSilverWithATwoRingBevelAndSilverRings) {
  CheckForm<TPanelSkin>();
  CheckForm<TSkinToolForm>();
}

// --- Edit ----------------------------------------------------------------------------------

TEST(SkinsTest, EditMarksFocusWithATriangleAndTheHighlightOutline) {
  {
    TToolOn<TRoundedEditSkin> on(20, 20);
    on.tool.BackgroundColor = 0x00FF00;
    on.tool.PaintBackground(TRect{0, 0, 20, 20}, vsFocused);
    // The expected back colour comes from the tool's own StateColor, so this check is about the
    // shape of the triangle and not about how focus tints the background.
    const TColor back = on.tool.StateColor(0x00FF00, vsFocused, 0);
    // The triangle sits in the bottom right corner with legs of five pixels, 15 to 19. Both leg
    // ends are painted, while (14, 19) just beyond one of them and (15, 15) on the inner side of
    // the slope keep the back colour.
    ExpectPixels(on, {{19, 19, 0xE06828}, {18, 18, 0xE06828}, {15, 15, back}, {15, 19, 0xE06828},
                      {19, 15, 0xE06828}, {14, 19, back}},
                 "focused background");
  }
  // This is 0x808080 moved about 200/256 of the way to 0xE06828. From the low byte up, 128 goes
  // towards 40 and gives 59, towards 104 and gives 109, and towards 224 and gives 203.
  const TColor focusedOutline = TColor{59 | (109 << 8) | (203 << 16)};
  struct Case {
    TVisualState State;
    TColor Outline;
  };
  // Blocked alone looks like the plain state, and focus wins over blocked when both are set. Hot
  // shifts the grey by 20, from 0x80 to 0x94.
  const Case cases[] = {{0, 0x808080},
                        {vsFocused, focusedOutline},
                        {vsHot, 0x949494},
                        {vsBlocked, 0x808080},
                        {vsFocused | vsBlocked, focusedOutline}};
  for (const Case& c : cases) {
    TToolOn<TEditSkin> on(20, 20);
    // Only fsLeft is passed, but the outline is expected on all four sides.
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSunken, 1, fsLeft, c.State);
    ExpectPixels(on, {{10, 0, c.Outline}, {0, 10, c.Outline}, {19, 10, c.Outline}, {10, 19, c.Outline}},
                 "outline");
    // The second ring starts from 0xC8C8C8, is shifted by 20 when hot and blended with the
    // highlight by 200 when focused, the same weight as the outline.
    EXPECT_EQ(on.At(1, 10), BlendColors(ShiftColor(0xC8C8C8, (c.State & vsHot) ? 20 : 0), 0xE06828,
                                        (c.State & vsFocused) ? 200 : 0));
  }
  struct CornerCase {
    TSkinBoxSides Sides;
    TColor Outer, Inner;
  };
  // A corner is rounded only when both sides that meet in it are present. Then its pixel takes
  // ParentColor and the outline steps in to (1, 1). Without the top side the corner stays square
  // and (1, 1) belongs to the second ring.
  const CornerCase corners[] = {{kAllSides, 0x123456, 0x808080}, {kAllSides & ~fsTop, 0x808080, 0xC8C8C8}};
  for (const CornerCase& c : corners) {
    TToolOn<TRoundedEditSkin> on(20, 20);
    on.tool.ParentColor = 0x123456;
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSunken, 1, c.Sides, 0);
    ExpectPixels(on, {{0, 0, c.Outer}, {1, 1, c.Inner}}, "top left corner");
    // The bottom corners have both their sides in either case.
    ExpectPixels(on, {{0, 19, 0x123456}, {19, 19, 0x123456}}, "bottom corners");
  }
  TRoundedEditSkin tool;
  // Sunken and raised edits reserve the width plus one at left and top but only the width at right
  // and bottom: width 1 gives 2 and 19, width 3 gives 4 and 17. The sides are ignored, even when
  // 0. A solid frame follows both width and sides.
  EXPECT_EQ(Inner(tool, TRect{0, 0, 20, 20}, fsSunken, 1, kAllSides), (TRect{2, 2, 19, 19}));
  EXPECT_EQ(Inner(tool, TRect{0, 0, 20, 20}, fsRaised, 3, 0), (TRect{4, 4, 17, 17}));
  EXPECT_EQ(Inner(tool, TRect{0, 0, 20, 20}, fsSolid, 3, fsLeft), (TRect{3, 0, 20, 20}));
}

// --- Button --------------------------------------------------------------------------------

TEST(SkinsTest, ButtonBackgroundIsAGradientThatFollowsDownAndFlatWhenBlocked) {
  const TColor b = 0xF0F0F0;
  {
    TToolOn<TRoundedButtonSkin> on(20, 20);
    on.tool.BackgroundColor = b;
    // Blocked overrides focus here: the whole area must be one flat colour, with no gradient and
    // no mark.
    on.tool.PaintBackground(TRect{0, 0, 20, 20}, vsBlocked | vsFocused);
    EXPECT_TRUE(on.AllOf(0xDDDDDD));
  }
  // A darker colour as well, whose shifts are not clamped.
  for (const TColor base : {b, TColor{0x606060}}) {
    struct Case {
      TVisualState State;
      TColor Top, Bottom;
    };
    // Hot shifts the base first, and the gradient ends are then taken from the shifted colour.
    // From 0x606060 this gives 0x747474, so the top is 0x888888 and the bottom 0x6F6F6F. Down
    // swaps the two ends, and focus changes nothing.
    const TColor hotBase = ShiftColor(base, 20);
    const Case cases[] = {{0, ShiftColor(base, 20), ShiftColor(base, -5)},
                          {vsFocused, ShiftColor(base, 20), ShiftColor(base, -5)},
                          {vsDown, ShiftColor(base, -5), ShiftColor(base, 20)},
                          {vsHot, ShiftColor(hotBase, 20), ShiftColor(hotBase, -5)},
                          {vsDown | vsHot, ShiftColor(hotBase, -5), ShiftColor(hotBase, 20)}};
    for (const Case& c : cases) {
      TToolOn<TButtonSkin> on(20, 20);
      on.tool.BackgroundColor = base;
      on.tool.PaintBackground(TRect{0, 0, 20, 20}, c.State);
      // The tolerance of 3 allows for rounding in the gradient and still tells its ends apart. The
      // narrowest case, hot 0xF0F0F0, runs from 0xFF to 0xFA, a difference of 5.
      EXPECT_TRUE(on.RowWithin(0, c.Top, 3)) << int(c.State) << " top " << std::hex << on.At(0, 0);
      EXPECT_TRUE(on.RowWithin(19, c.Bottom, 3)) << int(c.State) << " bottom " << std::hex << on.At(0, 19);
    }
  }
}

TEST(SkinsTest, ButtonFrameHasAGreyEdgeAndALightOrPressedInnerRing) {
  {
    TToolOn<TButtonSkin> on(20, 20);
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsRaised, 5, kAllSides, 0);
    // The outer edge is the same grey all round, and the inner ring is light at left and top and
    // darker at right and bottom. The surface at 2 stays white in spite of the width of 5.
    ExpectPixels(on, {{0, 10, 0x808080}, {19, 10, 0x808080}, {1, 10, 0xF0F0F0}, {10, 1, 0xF0F0F0},
                      {18, 10, 0xA8A8A8}, {10, 18, 0xA8A8A8}, {2, 10, kWhite}},
                 "up");
  }
  {
    TToolOn<TRoundedButtonSkin> on(20, 20);
    on.tool.ParentColor = 0x123456;
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsRaised, 1, kAllSides, vsDown);
    // When pressed, the inner ring has one colour on both sides. The rounded corner shows
    // ParentColor, with the grey edge moved in to (1, 1).
    ExpectPixels(on, {{0, 10, 0x808080}, {1, 10, 0xE0E0E0}, {18, 10, 0xE0E0E0}, {0, 0, 0x123456},
                      {1, 1, 0x808080}},
                 "down, rounded");
  }
  TButtonSkin tool;
  // The width of 7 is ignored in both styles. Raised leaves out only the grey edge, so the inner
  // ring lies within the result, while solid leaves out both rings.
  EXPECT_EQ(Inner(tool, TRect{0, 0, 20, 20}, fsRaised, 7, kAllSides), (TRect{1, 1, 19, 19}));
  EXPECT_EQ(Inner(tool, TRect{0, 0, 20, 20}, fsSolid, 7, kAllSides), (TRect{2, 2, 18, 18}));
}

TEST(SkinsTest, LiteButtonAndHeaderAreOnePixelBevels) {
  struct Case {
    TVisualState State;
    TColor Left, Right;
  };
  // The style passed is fsSolid in both cases, so it is the state alone that turns the bevel from
  // raised to pressed.
  const Case cases[] = {{0, 0xF0F0F0, 0x808080}, {vsDown, 0x808080, 0xF0F0F0}};
  for (const Case& c : cases) {
    TToolOn<TSkinToolButton> on(20, 20);
    on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSolid, 4, kAllSides, c.State);
    ExpectPixels(on, {{0, 10, c.Left}, {19, 10, c.Right}, {1, 10, kWhite}}, "lite button");
    EXPECT_EQ(Inner(on.tool, TRect{0, 0, 20, 20}, fsSolid, 4, kAllSides), (TRect{1, 1, 19, 19}));
  }
  TToolOn<TSkinToolHeader> on(20, 20);
  // The header gets a sunken style and the down state and must still come out raised, since it
  // follows neither.
  on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSunken, 4, kAllSides, vsDown);
  ExpectPixels(on, {{0, 10, 0xF0F0F0}, {19, 10, 0x808080}, {1, 10, kWhite}}, "lite header");
}

// --- Items ---------------------------------------------------------------------------------

TEST(SkinsTest, ItemShowsTheSelectedGradientOnlyWhenFocusedAndRebuildsItForANewColour) {
  {
    TToolOn<TItemSkin> on(30, 20);
    on.tool.BackgroundColor = 0xE06828;
    on.tool.PaintBackground(TRect{0, 0, 30, 20}, 0);
    on.tool.PaintFrame(TRect{0, 0, 30, 20}, fsSolid, 1, kAllSides, 0);
    // Without focus, neither the background nor the frame of an item may touch the surface.
    EXPECT_TRUE(on.AllOf(kWhite));
    on.tool.PaintBackground(TRect{0, 0, 30, 20}, vsFocused);
    EXPECT_TRUE(on.RowWithin(0, 0xE06828, 3)) << std::hex << on.At(0, 0);
    // The gradient ends 40 above the base in each channel: 0x28 becomes 0x50, 0x68 becomes 0x90,
    // and 0xE0 is held at 0xFF.
    EXPECT_TRUE(on.RowWithin(19, 0xFF9050, 3)) << std::hex << on.At(0, 19);
    // The unfocused paint above must not have built a gradient, so the count is 1 and not 2.
    EXPECT_EQ(on.tool.SelectedBuilds(), 1);
    on.tool.BackgroundColor = 0x404040;
    on.tool.PaintBackground(TRect{0, 0, 30, 20}, vsFocused);
    EXPECT_TRUE(on.RowWithin(0, 0x404040, 3)) << std::hex << on.At(0, 0);
    EXPECT_TRUE(on.RowWithin(19, 0x686868, 3)) << std::hex << on.At(0, 19);
    on.tool.PaintBackground(TRect{0, 0, 30, 20}, vsFocused);
    // The colour change costs one rebuild. The last paint has the same size and colour as the one
    // before it and must reuse that gradient.
    EXPECT_EQ(on.tool.SelectedBuilds(), 2);
  }
  {
    TToolOn<TItemSkin> on(30, 20);
    on.tool.BackgroundColor = 0xE06828;
    on.tool.PaintBackground(TRect{0, 0, 30, 20}, vsDown);
    EXPECT_TRUE(on.RowWithin(0, 0xB4B4B4, 3));
    // The sides are 0, but the focused frame still draws both vertical edges: the base colour
    // outermost, then a lighter pixel at the left and a darker one at the right.
    on.tool.PaintFrame(TRect{0, 0, 30, 20}, fsSolid, 1, 0, vsFocused);
    ExpectPixels(on, {{0, 10, 0xE06828}, {29, 10, 0xE06828}, {1, 10, ShiftColor(0xE06828, 100)},
                      {28, 10, ShiftColor(0xE06828, -50)}},
                 "focused item frame");
  }
  TToolOn<TSkinToolItem> on(20, 20);
  on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSolid, 2, kAllSides, 0);
  EXPECT_TRUE(on.AllOf(kWhite)) << "a lite item draws no line frame in state 0";
  // The same surface can be used again because the solid frame left it white. The raised frame
  // draws its bevel even with a width of 0.
  on.tool.PaintFrame(TRect{0, 0, 20, 20}, fsRaised, 0, kAllSides, 0);
  EXPECT_EQ(on.At(0, 10), 0xF0F0F0u);
}

// --- Grid header, group boxes, splitter ----------------------------------------------------

TEST(SkinsTest, GridHeaderDrawsLinesAndSideStrips) {
  TToolOn<TGridHeaderSkin> on(40, 20);
  // Nothing has set this colour yet, so it is the tool's own default.
  EXPECT_EQ(on.tool.BackgroundColor, 0xE0E0E0u);
  on.tool.PaintFrame(TRect{0, 0, 40, 20}, fsSolid, 1, kAllSides, 0);
  ExpectPixels(on, {{10, 0, 0xF0F0F0}, {10, 1, 0xE0E0E0}, {10, 18, 0xA8A8A8}, {10, 19, 0x808080},
                    {1, 10, 0x808080}, {39, 10, 0x808080}, {3, 3, kWhite}, {10, 10, kWhite}},
               "header");
  // A width of 1 still moves each side in by 2, whereas a width of 5 with only the left side gives
  // exactly 5.
  EXPECT_EQ(Inner(on.tool, TRect{0, 0, 40, 20}, fsSolid, 1, kAllSides), (TRect{2, 2, 38, 18}));
  EXPECT_EQ(Inner(on.tool, TRect{0, 0, 40, 20}, fsSolid, 5, fsLeft), (TRect{5, 0, 40, 20}));
}

TEST(SkinsTest, GroupBoxFramesCutSquareOrLight) {
  const TColor frame = 0xE06828, back = 0x00FF00;
  {
    TToolOn<TGroupBoxSkin> on(40, 30);
    on.tool.BackgroundColor = back;
    on.tool.PaintFrame(TRect{0, 0, 40, 30}, fsSolid, 1, kAllSides, 0);
    // The top line runs at row 2, not at the upper edge. The corner is cut: (0, 2) shows the back
    // colour and the line passes through (1, 3). The inside is not filled.
    ExpectPixels(on, {{5, 2, frame}, {0, 10, frame}, {1, 3, frame}, {0, 2, back}, {39, 10, frame},
                      {20, 29, frame}, {10, 10, kWhite}},
                 "standard");
  }
  {
    TToolOn<TSkinToolGroupBox> on(40, 30);
    on.tool.BackgroundColor = back;
    on.tool.PaintFrame(TRect{0, 0, 40, 30}, fsSolid, 1, kAllSides, 0);
    ExpectPixels(on, {{0, 2, frame}, {39, 29, frame}, {20, 2, frame}}, "square");
  }
  for (int light = 0; light < 2; ++light) {
    // A generic lambda, because the two light tools are unrelated template arguments of TToolOn
    // and must pass identical checks.
    auto check = [&](auto& on) {
      on.tool.BackgroundColor = back;
      on.tool.PaintFrame(TRect{0, 0, 40, 30}, fsSolid, 1, kAllSides, 0);
      EXPECT_TRUE(on.RowWithin(1, frame, 0));
      ExpectPixels(on, {{20, 4, back}, {5, 29, back}, {20, 5, kWhite}}, "light");
      // The light box keeps ten columns at the left and five rows at the top, and nothing at right
      // or bottom.
      EXPECT_EQ(Inner(on.tool, TRect{0, 0, 40, 30}, fsSolid, 1, kAllSides), (TRect{10, 5, 40, 30}));
    };
    if (light == 0) {
      TToolOn<TLiteGroupBoxSkin> on(40, 30);
      check(on);
    } else {
      TToolOn<TSkinToolGroupBoxLite> on(40, 30);
      check(on);
    }
  }
  TGroupBoxSkin tool;
  tool.CaptionHeight = 14;
  // A caption height of 14 sets the top of the inner rectangle. With 0 the top falls back to 2,
  // like the other sides.
  EXPECT_EQ(Inner(tool, TRect{0, 0, 40, 30}, fsSolid, 1, kAllSides), (TRect{2, 14, 38, 28}));
  tool.CaptionHeight = 0;
  EXPECT_EQ(Inner(tool, TRect{0, 0, 40, 30}, fsSolid, 1, kAllSides), (TRect{2, 2, 38, 28}));
}

TEST(SkinsTest, SplitterGripDots) {
  {
    TToolOn<TSpacerSkin> on(6, 30);
    on.tool.PaintBackground(TRect{0, 0, 6, 30}, 0);
    // The dots are 8 rows apart, at 6, 14 and 22. Each is a single dark pixel with a light edge
    // two pixels to the right and below.
    ExpectPixels(on, {{2, 6, 0x707070}, {2, 14, 0x707070}, {2, 22, 0x707070}, {2, 8, 0xE8E8E8},
                      {3, 8, 0xE8E8E8}, {4, 8, 0xE8E8E8}, {4, 7, 0xE8E8E8}, {4, 6, 0xC0C0C0},
                      {2, 30 - 1, 0xC0C0C0}},
                 "grip");
  }
  struct Case {
    int32_t W, H, Dots;
  };
  // The grip runs along the longer side, so 40 x 6 has its dots in a row. A strip only 2 wide, or
  // only 9 long, has none.
  const Case cases[] = {{6, 30, 3}, {40, 6, 3}, {6, 100, 8}, {2, 100, 0}, {6, 9, 0}};
  for (const Case& c : cases) {
    TToolOn<TSpacerSkin> on(c.W, c.H);
    on.tool.PaintBackground(TRect{0, 0, c.W, c.H}, 0);
    int32_t dots = 0;
    // Counting dark pixels counts dots, since a dot has exactly one pixel of this colour.
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) dots += on.At(x, y) == 0x707070 ? 1 : 0;
    EXPECT_EQ(dots, c.Dots) << c.W << " x " << c.H;
  }
  TToolOn<TSpacerSkin> on(30, 30);
  on.tool.PaintFrame(TRect{0, 0, 30, 30}, fsSolid, 0, kAllSides, 0);
  EXPECT_TRUE(on.AllOf(kWhite));
  // A frame with only the left side paints a splitter strip of that width: the first dot is where
  // the 6 x 30 background had it, and column 6 is already outside.
  on.tool.PaintFrame(TRect{0, 0, 30, 30}, fsSolid, 6, fsLeft, 0);
  EXPECT_EQ(on.At(2, 6), 0x707070u);
  EXPECT_EQ(on.At(6, 6), kWhite);
}

// --- The skins -----------------------------------------------------------------------------

class SkinChoiceTest : public ::testing::Test {
 protected:
  // The tests below read and change the global SkinManager(), so each one runs between its own
  // set-up and tear-down.
  void SetUp() override { InitializeControls(); }
  void TearDown() override { FinalizeControls(); }
};

TEST_F(SkinChoiceTest, StandardIsCurrentAndLiteIsChosenByName) {
  EXPECT_EQ(SkinManager().GetSkinName(), "Стандартный"_cp);
  // An assertion that ends the test, since the loop below asks for classes 0 and 1. The names are
  // gathered in a set so that the order of registration does not matter.
  ASSERT_EQ(SkinManager().GetSkinCount(), 2);
  std::set<std::string> names;
  for (int32_t i = 0; i < 2; ++i) names.insert(std::string(SkinManager().GetSkinClass(i).Name));
  EXPECT_EQ(names, (std::set<std::string>{"Стандартный"_cp, "Легкий"_cp}));
  EXPECT_NE(dynamic_cast<TRoundedEditSkin*>(SkinManager().GetTool(skEditor)), nullptr);
  SkinManager().SelectSkin("Легкий"_cp);
  EXPECT_EQ(SkinManager().GetSkinName(), "Легкий"_cp);
  EXPECT_NE(dynamic_cast<TSkinLite*>(SkinManager().CurrentSkin()), nullptr);
}

TEST_F(SkinChoiceTest, EachSkinHoldsThirteenDistinctTools) {
  TSkinStandart standard;
  TSkinLite lite;
  for (TSkinCustom* skin : {static_cast<TSkinCustom*>(&standard), static_cast<TSkinCustom*>(&lite)}) {
    // The set merges kinds that share one tool, and null is taken out, so the count is of real,
    // separate objects. The kind just past the last must give null.
    std::set<TSkinToolCustom*> tools;
    for (uint8_t kind = 0; kind <= kLastSkinKind; ++kind) tools.insert(skin->GetTool(kind));
    tools.erase(nullptr);
    EXPECT_EQ(tools.size(), 13u) << skin->GetName();
    EXPECT_EQ(skin->GetTool(kLastSkinKind + 1), nullptr);
  }
}

// Under the lite skin, edits, tabs, pages, form headers, scroll bars and splitters paint
// as plain panels: a focused, hot and down paint of each equals a panel's.
TEST_F(SkinChoiceTest, LiteSkinPaintsPlainKindsAsPanels) {
  TSkinLite lite;
  // Each call paints background and frame on a new white surface with the same colour, so two
  // results can differ only through the tool or the state.
  auto paint = [](TSkinToolCustom& tool, TVisualState state) {
    TPixelSurface s = MakeSurface(40, 40, kWhite);
    TCanvas canvas(s);
    tool.BeginPaint(canvas);
    tool.BackgroundColor = 0xB0B0B0;
    tool.PaintBackground(TRect{0, 0, 40, 40}, state);
    tool.PaintFrame(TRect{0, 0, 40, 40}, fsRaised, 1, kAllSides, state);
    tool.EndPaint();
    return s;
  };
  TSkinToolPanel panel;
  for (TVisualState state : {TVisualState{0}, TVisualState{vsFocused | vsHot}, TVisualState{vsDown}}) {
    const TPixelSurface expected = paint(panel, state);
    for (uint8_t kind : {skEditor, skTab, skPage, skFormHeader, skScrollBar, skSplitter}) {
      const TPixelSurface actual = paint(*lite.GetTool(kind), state);
      EXPECT_TRUE(actual.Pixels == expected.Pixels) << "kind " << int(kind) << " state " << int(state);
    }
  }
  TSkinStandart standard;
  const TPixelSurface splitter = paint(*standard.GetTool(skSplitter), 0);
  // Shows that the comparison above can tell tools apart: a splitter with a grip must not match
  // the panel.
  EXPECT_FALSE(splitter.Pixels == paint(panel, 0).Pixels) << "the standard splitter shows its grip";
}

// The looks under the standard skin, written out when ZN_GUI_DUMP names a folder.
TEST_F(SkinChoiceTest, StandardLooksCanBeDumped) {
  const char* dump = std::getenv("ZN_GUI_DUMP");
  if (dump == nullptr) GTEST_SKIP() << "ZN_GUI_DUMP not set";
  TSkinStandart standard;
  // One cell of 50 pixels for each of 13 kinds; a further kind would need a wider surface.
  TPixelSurface s = MakeSurface(13 * 50, 50, kWhite);
  TCanvas canvas(s);
  for (uint8_t kind = 0; kind <= kLastSkinKind; ++kind) {
    TSkinToolCustom& tool = *standard.GetTool(kind);
    tool.BeginPaint(canvas);
    // A cell has a margin of 4 pixels: kind 2 spans 104 to 144 across.
    const TRect r{kind * 50 + 4, 4, kind * 50 + 44, 44};
    tool.PaintBackground(r, vsFocused);
    tool.PaintFrame(r, fsRaised, 1, kAllSides, vsFocused);
    tool.EndPaint();
  }
  SavePng(s, std::string(dump) + "/standard-skin.png");
}

}  // namespace
}  // namespace zn::testing
