/*
 * Checks text measuring and drawing on TCanvas, from the font lookup up to DrawText. Tests under
 * FontTest look only at names, sizes and lists, while those on the TextTest fixture first confirm
 * the font files and then compare metrics and pixels. Drawn renders a string on a fresh white
 * surface, and InkBox and SolidRows reduce a surface to numbers. The layout of DrawText is judged
 * by redrawing the expected lines with TextRect. Cyrillic text for the canvas goes through _cp, as
 * it takes CP1251, one byte a character.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/Fonts.h"
#include "controls/platform/tests/FontCheck.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

using testing::MakeSurface;
using testing::PixelAt;
using testing::SamePixels;

// Text pixels are compared only over the recorded font files.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::LayerFontsAreTheRecordedOnes()); }
};

// The pixels of TextOut on a white surface of the size, clear brush, black text.
TPixelSurface Drawn(int32_t w, int32_t h, const TFont& font, int32_t x, int32_t y,
                    std::string_view text) {
  TPixelSurface s = MakeSurface(w, h);
  TCanvas c(s);
  c.Font = font;
  c.Font.Color = clBlack;
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut(x, y, text);
  return s;
}

TFont FontOf(const char* name, int32_t size, uint8_t style = 0) {
  TFont f;
  f.Name = name;
  f.Size = size;
  f.Style = style;
  return f;
}

// The bounding box of the pixels that are not white.
TRect InkBox(const TPixelSurface& s) {
  // Starts turned inside out so that the first inked pixel sets all four edges. Right and Bottom
  // are one past the ink, and a blank surface returns {Width, Height, 0, 0}.
  TRect box{s.Width, s.Height, 0, 0};
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x)
      if (PixelAt(s, x, y) != clWhite) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

TEST(FontTest, PointsBecomeAnEmOfRoundedPixelsAt96PerInch) {
  // With Height 0 the em is Size * 96 / 72, rounded: 8 gives 10.67 and so 11, 7 gives 9.33 and so
  // 9. A nonzero Height wins over Size and counts without its sign, so -20 gives 20.
  const struct {
    int32_t size, height, em;
  } cases[] = {{8, 0, 11}, {9, 0, 12}, {10, 0, 13}, {12, 0, 16}, {7, 0, 9}, {8, -20, 20}, {8, 15, 15}};
  for (const auto& c : cases) {
    TFont f;
    f.Size = c.size;
    f.Height = c.height;
    EXPECT_EQ(f.EmPixels(), c.em) << c.size << " " << c.height;
  }
}

TEST(FontTest, HabitualNamesGoToDejaVuAndOthersAsTheyStand) {
  // Written in lower case: the lookup ignores case.
  EXPECT_EQ(FontFamilyFor("tahoma"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor("MS Sans Serif"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor("Courier New"), "DejaVu Sans Mono");
  EXPECT_EQ(FontFamilyFor("Time New Roman"), "DejaVu Serif");
  EXPECT_EQ(FontFamilyFor("Liberation Sans"), "Liberation Sans");
  EXPECT_EQ(FontFamilyFor("Шрифт"_cp), "Шрифт");  // UTF-8 for fontconfig
  // An unknown name still gives a file to draw with.
  EXPECT_FALSE(ResolveFontFile("No Such Font At All", false).empty());
}

TEST(FontTest, TheFontListIsFontconfigsFamiliesSortedUnlessATestSetsIt) {
  const std::vector<std::string> fonts = ScreenFonts();
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "DejaVu Sans"), fonts.end());
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "DejaVu Sans Mono"), fonts.end());
  // Strictly less, so a family listed twice would fail as well.
  for (std::size_t i = 1; i < fonts.size(); ++i) EXPECT_LT(AnsiCompareText(fonts[i - 1], fonts[i]), 0);
  SetScreenFonts({"Arial", "Tahoma"});
  EXPECT_EQ(ScreenFonts(), (std::vector<std::string>{"Arial", "Tahoma"}));
  // An empty list brings back the real families; without this later tests would see the two names
  // set above.
  SetScreenFonts({});
  EXPECT_EQ(ScreenFonts(), fonts);
}

TEST_F(TextTest, TahomaAndDejaVuSansMeasureAndDrawAlike) {
  const std::string text = "Форма: Tahoma 8"_cp;
  TPixelSurface s = MakeSurface(1, 1);
  TCanvas c(s);
  c.Font = FontOf("Tahoma", 8);
  const TSize a = c.TextExtent(text);
  c.Font = FontOf("DejaVu Sans", 8);
  EXPECT_EQ(a, c.TextExtent(text));
  EXPECT_TRUE(SamePixels(Drawn(120, 20, FontOf("Tahoma", 8), 2, 2, text),
                         Drawn(120, 20, FontOf("DejaVu Sans", 8), 2, 2, text)));
}

TEST_F(TextTest, ExtentsAddUpCharacterByCharacterAndFollowTheFont) {
  TPixelSurface s = MakeSurface(1, 1);
  TCanvas c(s);
  c.Font = FontOf("Tahoma", 8);
  EXPECT_EQ(c.TextWidth("аб"_cp), c.TextWidth("а"_cp) + c.TextWidth("б"_cp));
  // Cut between V and A and between W and A, pairs that kerning would draw together. Positions
  // found by adding widths, as in later tests, depend on this sum being exact.
  EXPECT_EQ(c.TextWidth("AVAWAY"), c.TextWidth("AV") + c.TextWidth("AW") + c.TextWidth("AY"));
  EXPECT_EQ(c.TextWidth("fi"), c.TextWidth("f") + c.TextWidth("i"));  // no ligature
  EXPECT_EQ(c.TextExtent("").cx, 0);
  EXPECT_EQ(c.TextExtent("").cy, c.GetTextMetrics().Height);
  const int32_t regular = c.TextWidth("Форма"_cp);
  c.Font.Style = fsBold;
  EXPECT_GT(c.TextWidth("Форма"_cp), regular);
  c.Font = FontOf("Courier New", 10);
  const int32_t w = c.TextWidth("i");
  EXPECT_GT(w, 0);
  // Fixed pitch gives one width throughout. The Cyrillic letter is UTF-8 here, so its CP1251 form
  // is measured instead.
  for (std::string_view t : {"W", "m", ".", " ", "Ж"})
    EXPECT_EQ(c.TextWidth(std::string(t) == "Ж" ? "Ж"_cp : std::string(t)), w) << t;
}

TEST_F(TextTest, MetricsOfTheUsualFontsAreTheTestsConstants) {
  const struct {
    const char* name;
    int32_t size;
    int32_t height, ascent, avg;
  } cases[] = {
      {"Tahoma", 8, 13, 10, 7},
      {"Tahoma", 10, 15, 12, 8},
      {"Courier New", 10, 15, 12, 8},
      {"Time New Roman", 12, 19, 15, 9},
  };
  TPixelSurface s = MakeSurface(1, 1);
  TCanvas c(s);
  for (const auto& k : cases) {
    c.Font = FontOf(k.name, k.size);
    const TTextMetric m = c.GetTextMetrics();
    EXPECT_EQ(m.Height, k.height) << k.name << " " << k.size;
    EXPECT_EQ(m.Ascent, k.ascent) << k.name << " " << k.size;
    EXPECT_EQ(m.Descent, m.Height - m.Ascent);
    EXPECT_EQ(m.AveCharWidth, k.avg) << k.name << " " << k.size;
    // The line height beyond the em, as 13 - 11 = 2 for Tahoma 8 and 19 - 16 = 3 for Time New
    // Roman 12.
    EXPECT_EQ(m.InternalLeading, m.Height - c.Font.EmPixels());
  }
}

TEST_F(TextTest, ExtentExPointCountsWhatFitsAndGivesEachCharactersEnd) {
  TPixelSurface s = MakeSurface(1, 1);
  TCanvas c(s);
  c.Font = FontOf("Tahoma", 8);
  const int32_t w3 = c.TextWidth("абв"_cp);
  int32_t fit = -1;
  std::vector<int32_t> ends;
  // The limit affects only the count: size and ends cover all five characters, with ends holding
  // running totals from the text's start.
  const TSize size = c.GetTextExtentExPoint("абвгд"_cp, w3, &fit, &ends);
  EXPECT_EQ(fit, 3);
  EXPECT_EQ(size.cx, c.TextWidth("абвгд"_cp));
  ASSERT_EQ(ends.size(), 5u);
  EXPECT_EQ(ends[0], c.TextWidth("а"_cp));
  EXPECT_EQ(ends[2], w3);
  EXPECT_EQ(ends[4], size.cx);
  // One pixel short, and the third character no longer counts, as a character must fit whole. A
  // negative limit fits none.
  c.GetTextExtentExPoint("абвгд"_cp, w3 - 1, &fit, nullptr);
  EXPECT_EQ(fit, 2);
  c.GetTextExtentExPoint("абвгд"_cp, -1, &fit, nullptr);
  EXPECT_EQ(fit, 0);
}

// The symbol font draws its character 108 as the black circle of DejaVu Sans (the dot of
// password edits); its faces stay apart from those of the family it is drawn with.
TEST_F(TextTest, WingdingsDrawsItsDotWithDejaVuSans) {
  EXPECT_EQ(FontFamilyFor("Wingdings"), "DejaVu Sans");
  const TFont wingdings = FontOf("Wingdings", 8), sans = FontOf("DejaVu Sans", 8);
  TPixelSurface s = MakeSurface(1, 1);
  TCanvas c(s);
  c.Font = wingdings;
  const int32_t dot = c.TextWidth("l");
  const TRect ink = InkBox(Drawn(30, 20, wingdings, 2, 2, "l"));
  c.Font = sans;
  EXPECT_GT(dot, c.TextWidth("l"));
  // A round dot: about as wide as high, unlike the narrow letter.
  const int32_t w = ink.Right - ink.Left, h = ink.Bottom - ink.Top;
  EXPECT_GE(w, 4);
  EXPECT_LE(std::abs(w - h), 1);
  const TRect letter = InkBox(Drawn(30, 20, sans, 2, 2, "l"));
  EXPECT_LT(letter.Right - letter.Left, w / 2);
  // The lambda puts Wingdings back on the canvas before measuring; three dots advance exactly
  // three times one.
  EXPECT_EQ(dot * 3, [&] {
    c.Font = wingdings;
    return c.TextWidth("lll");
  }());
  // Other characters are the family's own.
  EXPECT_TRUE(SamePixels(Drawn(40, 20, wingdings, 2, 2, "ab"), Drawn(40, 20, sans, 2, 2, "ab")));
}

TEST_F(TextTest, GlyphsSitAtTheMeasuredAdvances) {
  // "l" twice: the second is the first moved by its advance, pixel for pixel.
  const TFont font = FontOf("Tahoma", 8);
  TPixelSurface s = MakeSurface(1, 1);
  TCanvas c(s);
  c.Font = font;
  const int32_t adv = c.TextWidth("l");
  const TPixelSurface one = Drawn(30, 16, font, 2, 1, "l");
  const TPixelSurface two = Drawn(30, 16, font, 2, 1, "ll");
  const TPixelSurface shifted = Drawn(30, 16, font, 2 + adv, 1, "l");
  TPixelSurface secondOnly = two;
  TCanvas sc(secondOnly);
  // Wipes the first l by filling columns up to its advance, which leaves the second for comparison
  // with a single l drawn at 2 + adv.
  sc.FillRect(TRect{0, 0, 2 + adv, 16}, clWhite);
  EXPECT_TRUE(SamePixels(secondOnly, shifted));
  // Grey smoothing: there are pixels between black and white, and no colour fringes.
  bool grey = false;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const TColor p = PixelAt(one, x, y);
      EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF)) << x << "," << y;
      if (p != clWhite && p != clBlack) grey = true;
    }
  EXPECT_TRUE(grey);
  // The ink stays within the cell the metrics give.
  const TRect ink = InkBox(Drawn(80, 20, font, 3, 2, "Hxlg"));
  EXPECT_GE(ink.Top, 2);
  EXPECT_LE(ink.Bottom, 2 + c.GetTextMetrics().Height);
  EXPECT_GE(ink.Left, 3);
  EXPECT_LE(ink.Right, 3 + c.TextWidth("Hxlg"));
}

TEST_F(TextTest, ASolidBrushFillsTheTextCellAndTextOutMovesThePen) {
  TPixelSurface s = MakeSurface(60, 20);
  TCanvas c(s);
  c.Font = FontOf("Tahoma", 8);
  c.Font.Color = clBlack;
  c.Brush.Color = clLime;
  c.TextOut(4, 3, "Ab");
  const TSize e = c.TextExtent("Ab");
  EXPECT_EQ(c.PenPos(), (TPoint{4 + e.cx, 3}));
  // Lime is not white, so the box found is the filled cell and not the glyphs. Its corner pixel
  // being lime shows it is background.
  const TRect ink = InkBox(s);
  EXPECT_EQ(ink, (TRect{4, 3, 4 + e.cx, 3 + e.cy}));
  EXPECT_EQ(PixelAt(s, 4, 3), clLime);
}

TEST_F(TextTest, TurnedTextHasThePixelsOfUprightTextTurned) {
  const std::string text = "Вверх"_cp;
  TFont font = FontOf("Tahoma", 8);
  const TPixelSurface upright = Drawn(50, 20, font, 0, 0, text);
  // Tenths of a degree, counterclockwise as in Windows fonts: a quarter turn.
  font.Orientation = 900;
  // Turned around (2, 48): the text runs up from row 47, its top side at column 2.
  const TPixelSurface turned = Drawn(20, 50, font, 2, 48, text);
  TPixelSurface expected = MakeSurface(20, 50);
  TCanvas ec(expected);
  // Upright pixel (u, v) goes to column 2 + v and row 47 - u: u = 0 lands in row 47 and u = 47 in
  // row 0, the last row there is, hence the limit of 48.
  for (int32_t v = 0; v < 20; ++v)
    for (int32_t u = 0; u < 48; ++u) ec.SetPixel(2 + v, 47 - u, PixelAt(upright, u, v));
  EXPECT_TRUE(SamePixels(turned, expected));
}

// The rows whose pixels are all dark across the columns.
std::vector<int32_t> SolidRows(const TPixelSurface& s, int32_t from, int32_t to) {
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < s.Height; ++y) {
    // One channel is enough, as black text on white is grey. A range with from not below to leaves
    // every row solid, so callers need a real width.
    bool solid = true;
    for (int32_t x = from; x < to && solid; ++x) solid = (PixelAt(s, x, y) & 0xFF) < 0x80;
    if (solid) rows.push_back(y);
  }
  return rows;
}

TEST_F(TextTest, UnderlineAndStrikeOutDrawLinesAcrossTheText) {
  const TFont plain = FontOf("Tahoma", 10);
  TPixelSurface probe = MakeSurface(1, 1);
  TCanvas pc(probe);
  pc.Font = plain;
  // The space in the text matters: no glyph inks those columns, so only a drawn line can make a
  // row dark all the way across.
  const int32_t w = pc.TextWidth("a b"), ascent = pc.GetTextMetrics().Ascent;
  TFont under = plain, strike = plain;
  under.Style = fsUnderline;
  strike.Style = fsStrikeOut;
  EXPECT_TRUE(SolidRows(Drawn(60, 24, plain, 2, 2, "a b"), 2, 2 + w).empty());
  const std::vector<int32_t> u = SolidRows(Drawn(60, 24, under, 2, 2, "a b"), 2, 2 + w);
  ASSERT_FALSE(u.empty());
  EXPECT_GE(u.front(), 2 + ascent);  // below the baseline
  const std::vector<int32_t> k = SolidRows(Drawn(60, 24, strike, 2, 2, "a b"), 2, 2 + w);
  ASSERT_FALSE(k.empty());
  EXPECT_LT(k.back(), 2 + ascent);  // above it
  // With the ascent of 12 the line must lie in rows 7 to 13: under the top third and above the
  // baseline at 14.
  EXPECT_GT(k.front(), 2 + ascent / 3);
}

TEST_F(TextTest, ALongLineDrawsOnlyWhatTheClipShowsWithTheSamePixels) {
  // 20,000 characters run far past any mask; the part in view is the part drawn alone.
  const TFont font = FontOf("Tahoma", 8);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  TPixelSurface probe = MakeSurface(1, 1);
  TCanvas pc(probe);
  pc.Font = font;
  const int32_t skipped = pc.TextWidth(text.substr(0, 15000));
  // Character 15000 lands at x = 40, with the text starting far off to the left.
  const TPixelSurface whole = Drawn(100, 16, font, 40 - skipped, 1, text);
  TPixelSurface part = MakeSurface(100, 16);
  TCanvas c(part);
  c.Font = font;
  c.Font.Color = clBlack;
  c.Brush.Style = TBrushStyle::bsClear;
  // Ten characters before x = 40 and thirty from there on; their start is measured back from 40,
  // which matches the long line because widths add up.
  c.TextOut(40 - pc.TextWidth(text.substr(14990, 10)), 1, text.substr(14990, 40));
  EXPECT_TRUE(SamePixels(whole, part));
}

// DrawText is checked against TextOut of what it should show where it should show it.
struct DrawTextCase {
  const char* label;
  std::string text;
  TRect rect;
  uint32_t format;
  // The lines expected, each with its left x (relative to rect.Left); the rows follow
  // from the line height.
  std::vector<std::pair<std::string, int32_t>> lines;
  int32_t top = 0;  // the first line's top, relative to rect.Top
};

class DrawTextTest : public TextTest {};

TEST_F(DrawTextTest, LaysOutLinesAsTextOutWouldDrawThem) {
  TPixelSurface probe = MakeSurface(1, 1);
  TCanvas pc(probe);
  pc.Font = FontOf("Tahoma", 8);
  const int32_t lh = pc.GetTextMetrics().Height;
  auto W = [&](const std::string& t) { return pc.TextWidth(t); };
  const std::string hello = "Привет"_cp, world = "мир"_cp;
  const std::string both = hello + " " + world;
  const int32_t wrapWidth = W(hello) + W(" ") + 2;  // fits "Привет " but not the world
  // The usual rectangle is 195 wide and 35 high, so with a line height of 13 the centred top is 11
  // and the bottom one 22. Ampersands are drawn as written. A CR LF pair, a lone LF and a lone CR
  // each end one line. A word wider than the rectangle is not split. DT_END_ELLIPSIS cuts between
  // characters, and DT_WORD_ELLIPSIS drops the broken word with the space before it. DT_SINGLELINE
  // overrules DT_WORDBREAK.
  std::vector<DrawTextCase> cases = {
      {"left", both, {5, 5, 200, 40}, DT_SINGLELINE, {{both, 0}}},
      {"centre", both, {5, 5, 200, 40}, DT_SINGLELINE | DT_CENTER, {{both, (195 - W(both)) / 2}}},
      {"right", both, {5, 5, 200, 40}, DT_SINGLELINE | DT_RIGHT, {{both, 195 - W(both)}}},
      {"vcentre", both, {5, 5, 200, 40}, DT_SINGLELINE | DT_VCENTER, {{both, 0}}, (35 - lh) / 2},
      {"bottom", both, {5, 5, 200, 40}, DT_SINGLELINE | DT_BOTTOM, {{both, 0}}, 35 - lh},
      {"ampersand", "&File a&&b", {5, 5, 200, 40}, DT_SINGLELINE, {{"&File a&&b", 0}}},
      {"line breaks", "ab\r\ncd\nef\rg", {5, 5, 200, 80}, 0, {{"ab", 0}, {"cd", 0}, {"ef", 0}, {"g", 0}}},
      {"word break", both, {5, 5, 5 + wrapWidth, 60}, DT_WORDBREAK, {{hello, 0}, {world, 0}}},
      {"word break centred", both, {5, 5, 5 + wrapWidth, 60}, DT_WORDBREAK | DT_CENTER,
       {{hello, (wrapWidth - W(hello)) / 2}, {world, (wrapWidth - W(world)) / 2}}},
      {"long word stays whole", "абвгдежзий к"_cp, {5, 5, 25, 60}, DT_WORDBREAK,
       {{"абвгдежзий"_cp, 0}, {"к"_cp, 0}}},
      {"end ellipsis", both, {5, 5, 5 + W(hello) + W(" м"_cp) + W("..."), 40},
       DT_SINGLELINE | DT_END_ELLIPSIS, {{hello + " м"_cp + "...", 0}}},
      {"word ellipsis", both, {5, 5, 5 + W(hello) + W(" м"_cp) + W("..."), 40},
       DT_SINGLELINE | DT_WORD_ELLIPSIS, {{hello + "...", 0}}},
      {"single line does not wrap", both, {5, 5, 5 + wrapWidth, 60},
       DT_SINGLELINE | DT_WORDBREAK, {{both, 0}}},
      {"fits without ellipsis", both, {5, 5, 5 + W(both), 40}, DT_SINGLELINE | DT_END_ELLIPSIS,
       {{both, 0}}},
  };
  for (const DrawTextCase& k : cases) {
    TPixelSurface actual = MakeSurface(220, 90);
    TCanvas ac(actual);
    ac.Font = pc.Font;
    ac.Brush.Style = TBrushStyle::bsClear;
    TRect r = k.rect;
    const int32_t height = ac.DrawText(k.text, r, k.format);
    EXPECT_EQ(r, k.rect) << k.label;  // drawing leaves the rectangle as it was
    TPixelSurface expected = MakeSurface(220, 90);
    TCanvas ec(expected);
    ec.Font = pc.Font;
    ec.Brush.Style = TBrushStyle::bsClear;
    // TextRect clips to the same rectangle as DrawText does, so a line too long for it, such as
    // the unwrapped one, is cut alike on both surfaces.
    for (std::size_t i = 0; i < k.lines.size(); ++i)
      ec.TextRect(k.rect, k.rect.Left + k.lines[i].second,
                  k.rect.Top + k.top + static_cast<int32_t>(i) * lh, k.lines[i].first);
    EXPECT_TRUE(SamePixels(actual, expected, k.label)) << k.label;
    // The height runs from the rectangle's top to the end of the last line, so it includes the
    // offset: 22 + 13 = 35 for the bottom case, 4 * 13 = 52 for four lines.
    EXPECT_EQ(height, k.top + static_cast<int32_t>(k.lines.size()) * lh) << k.label;
  }
}

TEST_F(DrawTextTest, CalcRectMeasuresWithoutDrawing) {
  TPixelSurface s = MakeSurface(100, 60);
  const TPixelSurface blank = s;
  TCanvas c(s);
  c.Font = FontOf("Tahoma", 8);
  const int32_t lh = c.GetTextMetrics().Height;
  TRect r{10, 10, 10, 10};
  EXPECT_EQ(c.DrawText("ab\r\nabcd"_cp, r, DT_CALCRECT), 2 * lh);
  // The rectangle keeps its corner and takes the widest line and the sum of the heights, even
  // though it came in empty.
  EXPECT_EQ(r, (TRect{10, 10, 10 + c.TextWidth("abcd"), 10 + 2 * lh}));
  TRect w{0, 0, c.TextWidth("ab cd"), 0};
  // The width given just holds "ab cd", so the second "ab" wraps; the height of 0 is no limit.
  EXPECT_EQ(c.DrawText("ab cd ab", w, DT_CALCRECT | DT_WORDBREAK), 2 * lh);
  EXPECT_EQ(w.Right, c.TextWidth("ab cd"));
  TRect e{3, 4, 50, 50};
  EXPECT_EQ(c.DrawText("", e, DT_CALCRECT), 0);
  EXPECT_EQ(e, (TRect{3, 4, 3, 4}));
  EXPECT_TRUE(SamePixels(s, blank));
}

TEST_F(DrawTextTest, TextIsClippedToTheRectangleUnlessNoClip) {
  TPixelSurface s = MakeSurface(100, 30);
  TCanvas c(s);
  c.Font = FontOf("Tahoma", 8);
  c.Brush.Style = TBrushStyle::bsClear;
  TRect r{2, 2, 12, 20};
  c.DrawText("WWWWWW", r, DT_SINGLELINE);
  EXPECT_LE(InkBox(s).Right, 12);
  // Drawn over the first text without clearing. That ink ended by column 12, so ink further right
  // can only come from this call.
  c.DrawText("WWWWWW", r, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(InkBox(s).Right, 12);
}

}  // namespace
}  // namespace zn
