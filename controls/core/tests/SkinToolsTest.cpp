// The skin framework: binding, state colours, frame lines and their patterns, caption
// boxes, colour texts, gradients and the manager.
#include "controls/core/SkinTools.h"

#include <gtest/gtest.h>

#include "controls/core/tests/PanelFixture.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn::testing {
namespace {

// Exercises the painting tools on surfaces in memory and the manager that makes, swaps and
// announces skins. A tool has to be bound to a canvas by BeginPaint before it draws, and
// TToolCanvas does this on a white surface, so untouched pixels stay recognisable. The manager
// tests register small skin classes whose factories count their calls in gMade. The last test goes
// through a real panel and the shared manager instead. ErrorOf turns an exception into its text
// and gives an empty string when nothing was thrown, so a missing refusal fails the comparison.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A canvas over a white surface, with a bound base tool.
struct TToolCanvas {
  // Members are built in the order of their declaration, so surface must stay declared before
  // canvas, which is made from it.
  explicit TToolCanvas(int32_t w, int32_t h) : surface(MakeSurface(w, h, clWhite)), canvas(surface) {
    tool.BeginPaint(canvas);
  }
  ~TToolCanvas() {
    // A test may have unbound the tool itself. EndPaint throws on an unbound tool, and an
    // exception leaving a destructor would end the program.
    if (tool.Canvas() != nullptr) tool.EndPaint();
  }
  TColor At(int32_t x, int32_t y) const { return PixelAt(surface, x, y); }
  TPixelSurface surface;
  TCanvas canvas;
  TSkinToolCustom tool;
};

TEST(SkinToolTest, BindingTwiceOrUnbindingUnboundIsRefused) {
  TPixelSurface s = MakeSurface(4, 4);
  TCanvas canvas(s);
  TSkinToolCustom tool;
  EXPECT_EQ(ErrorOf([&] { tool.EndPaint(); }), "Повторный вызов метода"_cp);
  tool.BeginPaint(canvas);
  EXPECT_EQ(ErrorOf([&] { tool.BeginPaint(canvas); }), "Попытка выполнить двойной BeginPaint"_cp);
  // The refused second call must leave the first binding in place.
  EXPECT_EQ(tool.Canvas(), &canvas);
  tool.EndPaint();
  EXPECT_EQ(tool.Canvas(), nullptr);
}

TEST(SkinToolTest, StateColoursLightenTintAndGreyOut) {
  TSkinToolCustom tool;
  struct Case {
    TColor Color;
    TVisualState State;
    // Scales the weight of the focus tint: 1 gives 200/256, 0.5 gives 100/256 and 0 none.
    double Focus;
    TColor Expected;
  };
  // Hot adds 20 to a channel: 128 + 20 = 148, or 0x94. Blocked then mixes in 192 at 100/256: (128
  // * 156 + 192 * 100) / 256 = 153, or 0x99. The order matters, since blocking black first and
  // lightening after would give 95 instead of 87. Fractions are cut: the tint's 0xE0 at weight 100
  // is 87.5 and becomes 0x57.
  const Case cases[] = {
      {0x000000, 0, 1, 0x000000},
      {0x000000, vsHot | vsBlocked, 1, 0x575757},  // 20 * 156 / 256 + 192 * 100 / 256 = 87
      {0x808080, vsHot, 0, 0x949494},
      {0xF0F0F0, vsHot, 0, 0xFFFFFF},             // clamped at 255
      {0x000000, vsFocused, 1, 0xAF511F},         // 0xE06828 at 200/256
      {0x808080, vsFocused, 0, 0x808080},         // the background is not tinted
      {0x000000, vsFocused, 0.5, 0x57280F},       // weight 100
      {0x808080, vsBlocked, 0, 0x999999},
      {0x000000, vsDown, 1, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%x state %d", {static_cast<int32_t>(c.Color), c.State}));
    EXPECT_EQ(tool.StateColor(c.Color, c.State, c.Focus), c.Expected);
  }
}

TEST(SkinToolTest, PatternedLinesRepeatTheirEightStepsStretchedToTheThickness) {
  struct Case {
    TFrameStyle Style;
    // One character a step: '1' takes FrameColor and '0' takes Color. A step is as long as the
    // line is thick.
    const char* Steps;
  };
  const Case cases[] = {
      {fsDot, "10101010"}, {fsDash, "11110000"}, {fsLongDash, "11111100"}, {fsDashDot, "11110110"}};
  for (const Case& c : cases) {
    for (int32_t t : {1, 3}) {
      SCOPED_TRACE(Format("%s thickness %d", {c.Steps, t}));
      TToolCanvas tc(100, 12);
      tc.tool.FrameColor = 0x0000FF;
      tc.tool.Color = 0x00FF00;
      tc.tool.DrawFrameLine(2, 1, c.Style, false, t, 90);
      for (int32_t x = 0; x < 100; ++x) {
        TColor expected = clWhite;
        // With thickness 3, fsDot gives x 2 to 4 the frame colour and 5 to 7 the other, and the
        // pattern starts again at x = 2 + 24 = 26. The length of 90 is no multiple of the period
        // of 8 or 24 pixels, so the last repeat is cut short at x = 92.
        if (x >= 2 && x < 92) expected = c.Steps[((x - 2) / t) % 8] == '1' ? 0x0000FF : 0x00FF00;
        for (int32_t y = 1; y < 1 + t; ++y) ASSERT_EQ(tc.At(x, y), expected) << x << "," << y;
        // The row just below the line must be untouched, or the line is thicker than asked.
        ASSERT_EQ(tc.At(x, 1 + t), clWhite) << "thickness " << x;
      }
      // Vertical lines run the same pattern downwards.
      TToolCanvas tv(12, 100);
      tv.tool.FrameColor = 0x0000FF;
      tv.tool.Color = 0x00FF00;
      // The origin is swapped to (1, 2), so the line occupies columns 1 to t. The loop below reads
      // column t, its far edge.
      tv.tool.DrawFrameLine(1, 2, c.Style, true, t, 90);
      for (int32_t y = 2; y < 92; ++y)
        ASSERT_EQ(tv.At(1 + t - 1, y), c.Steps[((y - 2) / t) % 8] == '1' ? 0x0000FF : 0x00FF00) << y;
      EXPECT_EQ(tv.At(1, 92), clWhite) << "cut to the length";
    }
  }
}

TEST(SkinToolTest, PatternBitmapsAreBuiltOnlyWhenStyleOrOrientationChange) {
  TToolCanvas tc(80, 80);
  tc.tool.DrawFrameLine(0, 0, fsDot, false, 1, 70);
  tc.tool.DrawFrameLine(0, 5, fsDot, false, 2, 70);
  tc.tool.FrameColor = 0x123456;
  tc.tool.DrawFrameLine(0, 9, fsDot, false, 1, 70);
  // Three lines were drawn with one style and orientation, differing in thickness and colour, and
  // they share the first bitmap.
  EXPECT_EQ(tc.tool.PatternBuilds(), 1) << "thickness and colours reuse the pattern";
  EXPECT_EQ(tc.At(0, 9), 0x123456u) << "the new colour all the same";
  tc.tool.DrawFrameLine(0, 0, fsDot, true, 1, 70);
  EXPECT_EQ(tc.tool.PatternBuilds(), 2);
  tc.tool.DrawFrameLine(0, 0, fsDash, true, 1, 70);
  EXPECT_EQ(tc.tool.PatternBuilds(), 3);
  // A solid line neither builds a pattern nor discards the kept one, so the vertical dash that
  // follows costs no new build.
  tc.tool.DrawFrameLine(0, 0, fsSolid, false, 1, 70);
  tc.tool.DrawFrameLine(0, 0, fsDash, true, 4, 70);
  EXPECT_EQ(tc.tool.PatternBuilds(), 3);
}

TEST(SkinToolTest, FramesDrawOnlyTheirSidesAndInnerRectanglesFollow) {
  struct Case {
    TSkinBoxSides Sides;
    int32_t Width;
    TRect Inner;
  };
  // A side left out of the set keeps the inner rectangle at the outer edge: without fsTop its top
  // stays 0 while the other sides move in by 2. A width of 0 leaves the whole rectangle and paints
  // nothing.
  const Case cases[] = {
      {kAllSides, 2, TRect{2, 2, 18, 18}},
      {kAllSides & ~fsTop, 2, TRect{2, 0, 18, 18}},
      {fsLeft, 3, TRect{3, 0, 20, 20}},
      {kAllSides, 0, TRect{0, 0, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("sides %d width %d", {c.Sides, c.Width}));
    TToolCanvas tc(20, 20);
    TRect inner;
    // Asked for with a dashed style but compared with a solid frame below, so the inner rectangle
    // may not depend on which of the two is used.
    tc.tool.GetInnerRect(TRect{0, 0, 20, 20}, fsDash, inner, c.Width, c.Sides);
    EXPECT_EQ(inner, c.Inner);
    tc.tool.PaintFrame(TRect{0, 0, 20, 20}, fsSolid, c.Width, c.Sides, 0);
    // PtInRect leaves out the right and bottom edges, so for the inner rectangle 2..18 the pixel
    // at 17 is white and the one at 18 belongs to the frame.
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x)
        ASSERT_EQ(tc.At(x, y), PtInRect(c.Inner, TPoint{x, y}) ? clWhite : clBlack) << x << "," << y;
  }
  for (TFrameStyle style : {fsRaised, fsSunken}) {
    TToolCanvas tc(20, 20);
    tc.tool.PaintFrame(TRect{0, 0, 20, 20}, style, 2, kAllSides, 0);
    EXPECT_EQ(CountColor(tc.surface, clWhite), 400) << "the base tool draws nothing";
  }
}

TEST(SkinToolTest, CaptionBoxesFollowTheirAlignment) {
  TCustomGroupBoxSkin tool;
  tool.CaptionWidth = 100;
  tool.CaptionHeight = 20;
  // In a width of 300 a caption of 100 starts at the margin of 10, at (300 - 100) / 2 = 100, or at
  // 300 - 10 - 100 = 190.
  const int32_t lefts[] = {10, 100, 190};
  for (uint8_t alignment = 0; alignment < 3; ++alignment) {
    tool.CaptionAlignment = alignment;
    TRect caption;
    tool.GetCaptionRect(TRect{0, 0, 300, 100}, caption);
    EXPECT_EQ(caption, (TRect{lefts[alignment], 0, lefts[alignment] + 100, 20})) << int(alignment);
  }
}

TEST(SkinHelpersTest, ColourTextsReadSevenCharactersAsRedGreenBlue) {
  // The text runs red, green, blue while the colour keeps red in its low byte, so the pairs change
  // places. The second argument is the fallback.
  EXPECT_EQ(ParseColorText("#FF0000", 7), 0x0000FFu);
  // Eleven characters fall short of nothing here: the outer spaces go before the length is
  // compared with seven.
  EXPECT_EQ(ParseColorText(" #00FF00 ", 7), 0x00FF00u);
  EXPECT_EQ(ParseColorText("x0000ff", 7), 0xFF0000u) << "the first character is not checked";
  // Any other length gives the fallback without an error. Seven characters with bad digits throw
  // instead, as the last check shows.
  EXPECT_EQ(ParseColorText("#F00", 7), 7u);
  EXPECT_EQ(ParseColorText("", 7), 7u);
  EXPECT_EQ(ErrorOf([] { ParseColorText("#GG0000", 7); }), "'$GG' is not a valid integer value");
}

TEST(SkinHelpersTest, GradientsRunLeftToRightOrTopToBottomAndNothingElse) {
  TPixelSurface s = MakeSurface(64, 8, clWhite);
  TCanvas canvas(s);
  FillGradient(canvas, TRect{0, 0, 64, 8}, 0x000000, 0, 0xFF0000);
  EXPECT_EQ(PixelAt(s, 0, 4), 0x000000u);
  // The last column may stop a little short of the end colour, so only a lower bound of 0xF0 is
  // asked of the blue byte.
  EXPECT_GE(PixelAt(s, 63, 4) >> 16, 0xF0u);
  // Blue is the one channel that changes, so comparing whole colours compares blue.
  EXPECT_LT(PixelAt(s, 20, 4), PixelAt(s, 40, 4)) << "rising blue";
  EXPECT_EQ(PixelAt(s, 30, 0), PixelAt(s, 30, 7)) << "one colour a column";
  TPixelSurface untouched = MakeSurface(16, 16, clWhite);
  TCanvas c2(untouched);
  // Direction 2 is neither of the known ones and must leave the 16 * 16 = 256 pixels white.
  FillGradient(c2, TRect{0, 0, 16, 16}, 0x000000, 2, 0xFF0000);
  EXPECT_EQ(CountColor(untouched, clWhite), 256);
  TPixelSurface bitmap = MakeSurface(4, 32, clWhite);
  FillBitmapGradient(0x0000FF, 0x00FF00, bitmap);
  // This helper runs from top to bottom, and here both end rows are exact.
  EXPECT_EQ(PixelAt(bitmap, 2, 0), 0x0000FFu);
  EXPECT_EQ(PixelAt(bitmap, 2, 31), 0x00FF00u);
  EXPECT_EQ(PixelAt(bitmap, 0, 10), PixelAt(bitmap, 3, 10));
}

class TNamedSkin : public TSkinCustom {
 public:
  // Copies the name, so the view from GetName stays valid for as long as the skin lives.
  explicit TNamedSkin(std::string_view name) : name_(name) {}
  std::string_view GetName() const override { return name_; }

 private:
  std::string name_;
};

// Shared by the factories below and never cleared by them; a test sets it to 0 before counting.
int32_t gMade = 0;
std::unique_ptr<TSkinCustom> MakeAlpha() {
  ++gMade;
  return std::make_unique<TNamedSkin>("alpha");
}
std::unique_ptr<TSkinCustom> MakeBeta() {
  ++gMade;
  auto skin = std::make_unique<TNamedSkin>("beta");
  // This button tool is what tells the skin apart from the one MakeBeta2 makes under the same
  // name.
  skin->SetTool(skButton, std::make_unique<TSkinToolCustom>());
  return skin;
}
std::unique_ptr<TSkinCustom> MakeBeta2() {
  ++gMade;
  return std::make_unique<TNamedSkin>("beta");
}
// The manager hands back the address of the registered class, so these live at namespace scope and
// outlast it.
const TSkinClass kAlpha{"alpha", &MakeAlpha};
const TSkinClass kBeta{"beta", &MakeBeta};
const TSkinClass kBeta2{"beta", &MakeBeta2};

class TSkinWatcher : public TObject {
 public:
  void Changed(TObject*, intptr_t) { ++Count; }
  int32_t Count = 0;
};

TEST(SkinManagerTest, SkinsAreRegisteredByNameAndSelectedOnlyWhenKnown) {
  TSkinManager manager;
  EXPECT_EQ(manager.GetSkinName(), "");
  EXPECT_EQ(manager.GetTool(skPanel), nullptr);
  manager.RegisterSkin(kBeta);
  manager.RegisterSkin(kAlpha);
  manager.RegisterSkin(kBeta2);  // the later class of a name wins
  // Three registrations leave two entries, because the second beta takes the place of the first.
  ASSERT_EQ(manager.GetSkinCount(), 2);
  EXPECT_EQ(&manager.GetSkinClass(0), &kAlpha);
  EXPECT_EQ(&manager.GetSkinClass(1), &kBeta2);

  TSkinWatcher watcher;
  manager.OnSkinChanged().Connect(SignalMethod<&TSkinWatcher::Changed>(&watcher));
  gMade = 0;
  manager.SelectSkin("beta");
  EXPECT_EQ(manager.GetSkinName(), "beta");
  EXPECT_EQ(gMade, 1);
  EXPECT_EQ(manager.GetTool(skButton), nullptr) << "made by the later class";
  manager.SelectSkin("beta");
  EXPECT_EQ(gMade, 1) << "the current skin is not made again";
  manager.SelectSkin("gamma");
  EXPECT_EQ(manager.GetSkinName(), "beta") << "an unknown name keeps the skin";
  EXPECT_EQ(gMade, 1);
  // One signal for three selections: choosing the current name or an unknown one notifies nobody.
  EXPECT_EQ(watcher.Count, 1);
  // A skin handed over directly is taken although its name equals the current one, and the
  // watchers are told again.
  manager.SetSkin(MakeBeta());
  EXPECT_NE(manager.GetTool(skButton), nullptr);
  EXPECT_EQ(watcher.Count, 2);
}

TEST(SkinManagerTest, DeclarationsNameTheKindsAndStopAfterTheSplitter) {
  TSkinManager manager;
  EXPECT_EQ(manager.GetDeclCount(), 12);
  EXPECT_EQ(manager.GetDecl(0).Name, "Панель"_cp);
  EXPECT_EQ(manager.GetDecl(11).Name, "Панель группировки (легкий стиль)"_cp);
  EXPECT_EQ(manager.GetDecl(12).Name, "Разделитель"_cp);
  EXPECT_EQ(manager.GetDecl(12).Kind, 12);
  EXPECT_EQ(&manager.GetDecl(5), &manager.GetDecl(5)) << "made once and kept";
  EXPECT_EQ(ErrorOf([&] { manager.GetDecl(13); }), "Неопределенный тип скина"_cp);
}

// Painting through the skin: the next paint after a change of skin uses the new tools.
class SkinPaintTest : public PanelTest {};

class TRedSkin : public TSkinCustom {
 public:
  class TRedTool : public TSkinToolCustom {
   public:
    void PaintBackground(const TRect& rect, TVisualState) override {
      // Ignores the visual state, so the red does not depend on hot or down looks.
      Canvas()->FillRect(rect, 0x0000FF);
    }
  };
  TRedSkin() { SetTool(skPanel, std::make_unique<TRedTool>()); }
  std::string_view GetName() const override { return "red"; }
};

TEST_F(SkinPaintTest, TheNextPaintTakesTheNewSkinsTools) {
  TZnCustomPanel* p = Make(TRect{10, 10, 50, 50});
  p->SetColor(0x808080);
  Pump();
  EXPECT_EQ(At(*p, 20, 20), 0x808080u);
  SkinManager().SetSkin(std::make_unique<TRedSkin>());
  // The test asks for the repaint itself; the new tools are picked up when the panel paints next.
  p->Invalidate();
  Pump();
  EXPECT_EQ(At(*p, 20, 20), 0x0000FFu);
  SkinManager().SetSkin(nullptr);
  // A green root would show if the parent painted through. The pixel staying red proves that
  // neither the root nor the panel drew there.
  Root().SetColor(0x00FF00);
  p->Invalidate();
  Pump();
  EXPECT_EQ(At(*p, 20, 20), 0x0000FFu) << "no skin: nothing painted, the old pixels stay";
}

}  // namespace
}  // namespace zn::testing
