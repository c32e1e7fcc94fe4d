// The code editor coloured by the ZnL highlighter, on the headless screen: the gutter, the
// active-line band, the colours of the tokens, the marked line and the tab cells; and the
// ranges an edit scans again.
#include <gtest/gtest.h>

#include <string>

#include "controls/core/tests/PanelFixture.h"
#include "controls/platform/tests/FontCheck.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "foundation/Helpers.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "script/editor/SynHighlighterZnL.h"

namespace zn::testing {
namespace {

struct TRgb {
  int r, g, b;
};

TRgb Rgb(TColor c) { return TRgb{static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)}; }

class CodeEditScreenTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(MoveWindow(TopWindow(), 0, 0, 400, 200));
    Root().SetBounds(0, 0, 400, 200);
    edit_ = Make<TZnCodeEdit>(TRect{0, 0, 400, 200});
    edit_->SetHighlighter(&highlighter_);
    edit_->SetActiveLineColor(BlendColors(clWhite, clBlue, 10));
    edit_->SetText("if x\r\n(* c *)\r\n");
    Pump();
  }

  // The client panel's pixels.
  TPixelSurface Screen() {
    Pump();
    return Shot(edit_->ClientPanel());
  }
  int32_t TextLeft() const { return edit_->PointOfPos(TZnCaretPos{0, 0}).X; }
  // The rectangle of cells [from, to) of a line.
  TRect Cells(int32_t line, int32_t from, int32_t to) const {
    const int32_t cw = edit_->CharWidth();
    const int32_t y = line * edit_->LineHeight();
    return TRect{TextLeft() + from * cw, y, TextLeft() + to * cw, y + edit_->LineHeight()};
  }
  // Counts the pixels of the rectangle that differ from the background, failing on any
  // that is no blend of the background and the ink.
  int InkPixels(const TPixelSurface& s, const TRect& r, TColor background, TColor ink) {
    const TRgb bg = Rgb(background);
    const TRgb fg = Rgb(ink);
    int count = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        const TColor c = PixelAt(s, x, y);
        if (c == background) continue;
        ++count;
        // Each channel lies between the background's and the ink's at one weight.
        const TRgb p = Rgb(c);
        // A channel where the two barely differ says nothing of the weight.
        auto weight = [](int v, int from, int to) {
          if (std::abs(to - from) < 16) {
            EXPECT_LE(std::abs(v - from), std::abs(to - from) + 1);
            return -1.0;
          }
          return double(v - from) / (to - from);
        };
        const double w[3] = {weight(p.r, bg.r, fg.r), weight(p.g, bg.g, fg.g), weight(p.b, bg.b, fg.b)};
        double lo = 2, hi = -2;
        for (double v : w)
          if (v >= -0.5) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        EXPECT_LE(hi - lo, 0.05) << "pixel " << x << "," << y << " = " << std::hex << c << " is no blend of "
                                 << background << " and " << ink;
      }
    return count;
  }
  // The last column of the rectangle holding a pixel other than the background's.
  int32_t LastInkColumn(const TPixelSurface& s, const TRect& r) {
    int32_t last = -1;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        if (Rgb(PixelAt(s, x, y)).r < 200) last = std::max(last, x);
    return last;
  }

  TSynZnLSyn highlighter_;
  TZnCodeEdit* edit_ = nullptr;
};

TEST_F(CodeEditScreenTest, GutterBandAndTokenColours) {
  ASSERT_TRUE(LayerFontsAreTheRecordedOnes());
  const TColor band = BlendColors(clWhite, clBlue, 10);
  ASSERT_EQ(band, 0xFEF5F5u) << "RGB(245, 245, 254)";
  const TPixelSurface s = Screen();
  Dump(edit_->ClientPanel(), "code-edit");
  const int32_t cw = edit_->CharWidth();
  const int32_t lh = edit_->LineHeight();

  // The line numbers are right-aligned in a gutter of one digit.
  EXPECT_EQ(edit_->GutterWidth(), cw + 8);
  const TRect gutter1{0, 0, edit_->GutterWidth(), lh};
  const TRect gutter2{0, lh, edit_->GutterWidth(), 2 * lh};
  const int32_t end1 = LastInkColumn(s, gutter1);
  const int32_t end2 = LastInkColumn(s, gutter2);
  EXPECT_GT(end1, 0);
  EXPECT_LE(end1, edit_->GutterWidth() - 4);
  EXPECT_NEAR(end1, end2, 1);

  // The caret's line is banded, the next white.
  EXPECT_EQ(PixelAt(s, 350, lh / 2), band);
  EXPECT_EQ(PixelAt(s, 350, lh + lh / 2), clWhite);

  // "if" blue, "x" black, the comment green: every pixel of each a blend of ink and band.
  EXPECT_GT(InkPixels(s, Cells(0, 0, 2), band, 0xFF0000), 10);
  EXPECT_GT(InkPixels(s, Cells(0, 3, 4), band, clBlack), 10);
  EXPECT_GT(InkPixels(s, Cells(1, 0, 7), clWhite, 0x008000), 20);

  // A tenth line widens the gutter by one digit.
  edit_->SetText("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni");
  EXPECT_EQ(edit_->GutterWidth(), cw + 8);
  edit_->SetCaretXY(TZnCaretPos{1, 8});
  edit_->InsertText("\r\nj");
  EXPECT_EQ(edit_->GutterWidth(), 2 * cw + 8);
  EXPECT_EQ(TextLeft(), 2 * cw + 8 + 2);
}

TEST_F(CodeEditScreenTest, MarkedLineIsWhiteOnRedAndTabsTakeTwoCells) {
  edit_->SetMarkedLine(2);
  TPixelSurface s = Screen();
  const int32_t lh = edit_->LineHeight();
  EXPECT_EQ(PixelAt(s, 350, lh + lh / 2), clRed);
  EXPECT_GT(InkPixels(s, Cells(1, 0, 7), clRed, clWhite), 20);
  edit_->SetMarkedLine(0);
  s = Screen();
  EXPECT_EQ(PixelAt(s, 350, lh + lh / 2), clWhite);

  edit_->SetText("\tx\r\nx");
  edit_->SetFocus();
  edit_->SetCaretXY(TZnCaretPos{1, 1});
  s = Screen();
  Dump(edit_->ClientPanel(), "code-edit-tab");
  EXPECT_EQ(edit_->PointOfPos(TZnCaretPos{1, 0}).X, TextLeft() + 2 * edit_->CharWidth());
  // The "x" after the tab lies where the "x" of the next line lies, two cells on.
  const TColor band = BlendColors(clWhite, clBlue, 10);
  EXPECT_EQ(InkPixels(s, Cells(0, 0, 2), clWhite, clBlack), 0);
  const int ink = InkPixels(s, Cells(0, 2, 3), clWhite, clBlack);
  EXPECT_GT(ink, 10);
  EXPECT_EQ(InkPixels(s, Cells(1, 0, 1), band, clBlack), ink) << "the same glyph, one line down";
  // The caret of the focused editor after the second line's "x".
  EXPECT_EQ(PixelAt(s, TextLeft() + edit_->CharWidth(), lh + 2), clBlack);
  EXPECT_EQ(PixelAt(s, TextLeft() + edit_->CharWidth() + 1, lh + lh - 1), clBlack);
}

TEST_F(CodeEditScreenTest, EditsScanUntilTheRangeSettlesAndPaintsScanTheWindow) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "x := 1;\r\n";
  edit_->SetText(text);
  Pump();
  const int32_t window = edit_->LinesInWindow() + 1;
  int64_t before = edit_->ScannedLines();
  edit_->SetCaretXY(TZnCaretPos{0, 1000});
  edit_->InsertText("y");
  EXPECT_EQ(edit_->ScannedLines() - before, 1) << "a plain edit scans its own line";
  before = edit_->ScannedLines();
  Pump();
  EXPECT_GT(edit_->ScannedLines() - before, 0);
  EXPECT_LE(edit_->ScannedLines() - before, window) << "a paint scans the visible lines";

  // An open comment runs to the end; closing it settles at once after its line.
  edit_->SetCaretXY(TZnCaretPos{0, 10});
  before = edit_->ScannedLines();
  edit_->InsertText("(*");
  EXPECT_EQ(edit_->LineRange(1999), rsBlockComment);
  EXPECT_EQ(edit_->LineRange(9), 0);
  EXPECT_EQ(edit_->ScannedLines() - before, 2001 - 10);
  edit_->SetCaretXY(TZnCaretPos{0, 12});
  before = edit_->ScannedLines();
  edit_->InsertText("*)");
  EXPECT_EQ(edit_->LineRange(11), rsBlockComment);
  EXPECT_EQ(edit_->LineRange(12), 0);
  EXPECT_EQ(edit_->LineRange(1999), 0);
  edit_->SetCaretXY(TZnCaretPos{0, 11});
  before = edit_->ScannedLines();
  edit_->InsertText("z");
  EXPECT_EQ(edit_->ScannedLines() - before, 1) << "the line inside the comment leaves range 1 as before";
  // Lines removed: the line that takes their place is scanned from the new range.
  edit_->SetSelection(TZnCaretPos{0, 10}, TZnCaretPos{0, 12});
  edit_->InsertText("");
  EXPECT_EQ(edit_->Line(10), "*)x := 1;");
  EXPECT_EQ(edit_->LineRange(10), 0);
  EXPECT_EQ(edit_->LineRange(1997), 0);
}

}  // namespace
}  // namespace zn::testing
