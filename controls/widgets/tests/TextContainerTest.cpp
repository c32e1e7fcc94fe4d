// The text container: lines and layout, measuring and rectangles, editing driven by
// input of the headless backend through a bare owner window, display formats, stored
// keys and the text scale.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/images/tests/ImageFixture.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Control.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "controls/platform/tests/FontCheck.h"
#include "controls/platform/tests/PixelCheck.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/ZnMask.h"

namespace zn {
namespace {

using testing::MakeSurface;

// Checks a text container's line layout, measuring, painting, editing and storage against the
// fonts of the headless window layer. SetUp builds a window and a canvas, gives both to the
// container as its owner, and sends the window's messages through Forward while the container
// edits. Key and Type queue input and pump it; Edit starts a session, LinesOf lays a text out, and
// endCodes_ collects the reported ends. Line starts and caret indexes count from 1, columns and
// line numbers from 0. Expected sizes are mostly measured on the same canvas.
struct TLine {
  int32_t Start, Length;
  friend bool operator==(const TLine&, const TLine&) = default;
};

// The container's owner: a window of the headless window layer with a canvas of its own
// pixels, which forwards its messages to the container while it edits (a key-down first
// as CN_KEYDOWN, then, when that was not consumed, as WM_KEYDOWN).
class TextContainerTest : public test::ImageTest {
 protected:
  void SetUp() override {
    test::ImageTest::SetUp();
    // Widths and wrap points depend on the fonts, so the test stops here if the fonts are not the
    // recorded ones.
    ASSERT_TRUE(testing::LayerFontsAreTheRecordedOnes());
    auto backend = std::make_unique<THeadlessBackend>();
    // Ownership of the backend moves to the window layer in the next line; the plain pointer is
    // kept so that the tests can queue input.
    backend_ = backend.get();
    InitializeWindowLayer(std::move(backend));
    RegisterTextContainer();
    RegisterValueTemplates();
    surface_ = MakeSurface(200, 100);
    canvas_ = std::make_unique<TCanvas>(surface_);
    TCreateParams p;
    p.Bounds = TRect{0, 0, 200, 100};
    p.Style = WS_VISIBLE;
    p.Proc = [this](TWindowHandle w, TMessage& m) { Forward(w, m); };
    window_ = CreateWindow(p);
    // Queued keys go to the window with the focus, so without this the typed input would not reach
    // Forward.
    SetFocus(window_);
    text_ = std::make_unique<TZnTextContainer>();
    // A new container has borders of 2 at the left and right. Without them the text starts at the
    // edge of the rectangle, and the expected positions need no offset.
    text_->SetBorders(TRect{0, 0, 0, 0});
    TTextOwnerInfo& info = text_->OwnerInfo();
    info.Canvas = canvas_.get();
    info.Handle = window_;
    // ownerRect_ is read at each call, so a test that changes it later is seen by the container.
    info.OnGetRect = [this](TObject*, TRect& r) { r = ownerRect_; };
    text_->OnEditEnd = [this](TObject*, uint8_t code) { endCodes_.push_back(code); };
  }
  void TearDown() override {
    // The container goes first, while the window and the canvas it points to still exist.
    text_.reset();
    DestroyWindow(window_);
    UnregisterTextContainer();
    FinalizeWindowLayer();
    canvas_.reset();
    test::ImageTest::TearDown();
  }

  void Forward(TWindowHandle w, TMessage& m) {
    // The null test is needed because the window can get messages while no container exists: on
    // creation, before text_ is made, and on destruction, after it is reset.
    if (text_ != nullptr && text_->IsEditing()) {
      if (m.Msg == WM_KEYDOWN) {
        TMessage notify{CN_KEYDOWN, m.WParam, m.LParam, 0, nullptr};
        text_->HandleMessage(notify);
        // A nonzero result means that the container has used the key, so it must not see the same
        // press again as WM_KEYDOWN.
        if (notify.Result != 0) return;
      }
      text_->HandleMessage(m);
      // Key-downs and characters end here while editing. Other messages have been shown to the
      // container and still get the default handling.
      if (m.Msg == WM_KEYDOWN || m.Msg == WM_CHAR) return;
    }
    DefWindowProc(w, m);
  }
  void Pump() { MainLoop().ProcessMessages(); }
  // The modifiers are pressed before the key and released after it, in reverse order, as on a real
  // keyboard, so code that asks for the key state and code that reads the shift bits see the same
  // thing.
  void Key(uint16_t key, uint8_t shift = 0) {
    if ((shift & kCtrlBit) != 0) backend_->QueueKeyDown(VK_CONTROL, shift);
    if ((shift & kShiftBit) != 0) backend_->QueueKeyDown(VK_SHIFT, shift);
    backend_->QueueKey(key, shift);
    if ((shift & kShiftBit) != 0) backend_->QueueKeyUp(VK_SHIFT, 0);
    if ((shift & kCtrlBit) != 0) backend_->QueueKeyUp(VK_CONTROL, 0);
    Pump();
  }
  void Type(std::string_view utf8) {
    backend_->QueueUtf8Text(utf8);
    Pump();
  }
  void Edit(std::string_view text, TTextStyle style = 0) {
    text_->SetText(text);
    text_->SetTextStyle(style);
    text_->BeginEdit();
  }
  // The place after the last character is the size plus 1, so for "ab" the caret goes to 3.
  void SetCaretIndexAtEnd() { text_->SetCaretIndex(static_cast<int32_t>(text_->Text().size()) + 1); }

  // The layout is computed between BeginDraw and EndDraw because it needs a canvas to measure on.
  // The default width of 1000 is far more than the short test texts need, so lines end there just
  // at their breaks. Without a layout the result is empty.
  std::vector<TLine> LinesOf(std::string_view text, TTextStyle style = 0, int32_t width = 1000) {
    text_->SetText(text);
    text_->BeginDraw(*canvas_);
    text_->LayoutLines(width, style);
    text_->EndDraw();
    std::vector<TLine> out;
    const TZnLinesInfo* lines = text_->Lines();
    for (int32_t i = 0; lines != nullptr && i < lines->Count(); ++i)
      out.push_back({lines->Line(i).Start, lines->Line(i).Length});
    return out;
  }
  int32_t Extent(std::string_view s) { return canvas_->TextExtent(s).cx; }
  int32_t LineHeight() { return canvas_->TextExtent("A").cy; }

  THeadlessBackend* backend_ = nullptr;
  TPixelSurface surface_;
  std::unique_ptr<TCanvas> canvas_;
  TWindowHandle window_ = 0;
  TRect ownerRect_{0, 0, 200, 100};
  std::unique_ptr<TZnTextContainer> text_;
  std::vector<uint8_t> endCodes_;
};

// --- Lines and layout --------------------------------------------------------------------

TEST_F(TextContainerTest, SourceLinesBreakAtCrLfCrAndLf) {
  // In "a\r\n\r\nb" the letter is character 1 and the first break takes 2 and 3, so the empty line
  // starts at 4; its break takes 4 and 5, and b stands at 6. A final CR opens one more, empty
  // line, while a final LF does not.
  struct Case {
    std::string text;
    std::vector<TLine> lines;
  } cases[] = {
      {"", {}},
      {"a\r\n\r\nb", {{1, 1}, {4, 0}, {6, 1}}},
      {"a\r", {{1, 1}, {3, 0}}},
      {"a\n", {{1, 1}}},
      {"ab\ncd", {{1, 2}, {4, 2}}},
  };
  for (const Case& c : cases) {
    // The text is traced as hex because its line breaks would not be visible in a failure message.
    SCOPED_TRACE(CellToHex(TCellPtr(StrToCell(c.text)).get()));
    EXPECT_EQ(LinesOf(c.text), c.lines);
  }
}

TEST_F(TextContainerTest, AnEmptyTextMeasuresOneLineHighAndNoWidth) {
  text_->SetText("");
  text_->BeginDraw(*canvas_);
  EXPECT_EQ(text_->MeasureText(TRect{0, 0, 100, 50}, 0), (TSize{0, LineHeight()}));
  text_->EndDraw();
  EXPECT_EQ(text_->MeasureSize(*canvas_), (TSize{0, LineHeight()}));
  // The width is that of the longest line and the height that of both lines.
  text_->SetText("ab\r\nabcd");
  EXPECT_EQ(text_->MeasureSize(*canvas_), (TSize{Extent("abcd"), 2 * LineHeight()}));
}

TEST_F(TextContainerTest, WordWrapKeepsOverlongWordsAndTrailingSpacesOnTheirLine) {
  // Narrower than the first word: the word overflows with one following space.
  auto narrow = LinesOf("abcdef  gh", tsWordWrap, Extent("ab"));
  ASSERT_FALSE(narrow.empty());
  EXPECT_EQ(narrow[0], (TLine{1, 7}));
  // A first word that exactly fits: all three spaces stay with it.
  auto exact = LinesOf("abc   def", tsWordWrap, Extent("abc"));
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[0], (TLine{1, 6}));
  EXPECT_EQ(exact[1], (TLine{7, 3}));
  // A break inside the fitting part ends just after its last space.
  auto inside = LinesOf("ab cd ef", tsWordWrap, Extent("ab cd e"));
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(inside[0], (TLine{1, 6}));
  EXPECT_EQ(inside[1], (TLine{7, 2}));
}

TEST_F(TextContainerTest, VerticalCentreTruncatesAndActiveShiftsByOnePixel) {
  text_->SetText("abc");
  const int32_t h = LineHeight();
  text_->SetTextStyle(tsVertAlignCenter);
  text_->BeginDraw(*canvas_);
  // The rectangle is 3 pixels higher than the line. Half of 3 is cut to 1, which is the gap above
  // and leaves 2 below; bottom alignment puts all 3 above.
  const TRect centred = text_->GetTextRect(TRect{0, 0, 50, h + 3});
  EXPECT_EQ(centred.Top, 1) << "the odd pixel goes below";
  EXPECT_EQ(centred.Bottom, 1 + h);
  text_->SetTextStyle(tsVertAlignBottom);
  EXPECT_EQ(text_->GetTextRect(TRect{0, 0, 50, h + 3}).Top, 3);
  text_->SetTextStyle(0);
  const TRect plain = text_->GetTextRect(TRect{0, 0, 50, 40});
  text_->SetTextStyle(tsActive);
  const TRect active = text_->GetTextRect(TRect{0, 0, 50, 40});
  text_->EndDraw();
  EXPECT_EQ(active, (TRect{plain.Left + 1, plain.Top + 1, plain.Right + 1, plain.Bottom + 1}));

  // The right and bottom edges do not belong to a rectangle, so this corner point lies just
  // outside it. The active style moves the text rectangle by one pixel, which brings the point
  // inside.
  EXPECT_TRUE(text_->HitTest(*canvas_, TRect{0, 0, 50, h}, TPoint{50, h}));
  text_->SetTextStyle(0);
  EXPECT_FALSE(text_->HitTest(*canvas_, TRect{0, 0, 50, h}, TPoint{50, h}));

  text_->SetTextStyle(tsActive);
  text_->BeginEdit();
  // The caret has to follow the same shift, or it would stand one pixel away from the drawn text.
  EXPECT_EQ(GetCaretPos(), (TPoint{1, 1}));
  text_->CancelEdit();
  text_->SetTextStyle(0);
  text_->BeginEdit();
  EXPECT_EQ(GetCaretPos(), (TPoint{0, 0}));
  text_->CancelEdit();
}

TEST_F(TextContainerTest, PasswordCharactersAreWhatIsMeasured) {
  text_->PasswordChar = '*';
  // The call is made for the layout it leaves behind. The line break is not masked, so there are
  // still two lines, of three and two stars.
  LinesOf("WWi\r\nab");
  const TZnLinesInfo* lines = text_->Lines();
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->Count(), 2);
  EXPECT_EQ(lines->Line(0).Width, Extent("***"));
  EXPECT_EQ(lines->Line(1).Width, Extent("**"));
  EXPECT_EQ(lines->LineHeight, LineHeight());
}

TEST_F(TextContainerTest, CentredAndRightAlignedLinesStayInsideTheTextRectangle) {
  text_->SetText("ab");
  text_->BeginDraw(*canvas_);
  text_->SetTextStyle(tsHorizAlignCenter);
  const TRect t = text_->GetTextRect(TRect{0, 0, 41, 20});
  const int32_t w = Extent("ab");
  // The free space is halved and the fraction cut, so an odd pixel goes to the right of the text.
  EXPECT_EQ(text_->GetLineRect(0, t).Left, (41 - w) / 2);
  text_->SetTextStyle(tsHorizAlignRight);
  const TRect right = text_->GetTextRect(TRect{0, 0, 41, 20});
  EXPECT_EQ(text_->GetLineRect(0, right).Left, 41 - w);
  // In 3 pixels the right-aligned text would start left of the rectangle; the line is limited to 0
  // .. 3 instead.
  const TRect narrow = text_->GetTextRect(TRect{0, 0, 3, 20});
  EXPECT_EQ(text_->GetLineRect(0, narrow), (TRect{0, 0, 3, LineHeight()}))
      << "a line wider than the rectangle is clipped to it";
  text_->EndDraw();
}

// Pixels of the colour inside the rectangle.
int CountColour(const TPixelSurface& s, const TRect& r, TColor colour) {
  int n = 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      if (testing::PixelAt(s, x, y) == colour) ++n;
  return n;
}

TEST_F(TextContainerTest, PaintDrawsTheLinesTheShadowAndTheSelection) {
  const int32_t h = LineHeight();
  text_->SetText("WW");
  text_->UseTextColor = true;
  text_->TextColor = 0x0000FF;
  text_->Paint(*canvas_, TRect{0, 0, 100, h});
  const TRect cell{0, 0, Extent("WW"), h};
  EXPECT_GT(CountColour(surface_, cell, 0x0000FF), 0) << "drawn in the text colour";
  // The expected number is the full area of the rectangle, so one pixel of another colour there
  // fails the test. It starts one column past the measured width and covers all 100 rows.
  EXPECT_EQ(CountColour(surface_, TRect{Extent("WW") + 1, 0, 100, 100}, clWhite), (100 - Extent("WW") - 1) * 100)
      << "nothing beyond the line";

  // The surface is painted white between the steps, since ink left from the earlier paint would be
  // counted again.
  canvas_->FillRect(TRect{0, 0, 200, 100}, clWhite);
  text_->SetTextStyle(tsShadow);
  text_->Paint(*canvas_, TRect{0, 0, 100, h});
  int dark = 0;
  // One row below the line is searched too. All three channels must be below 64, so the text
  // itself, with one channel at 255, does not count as shadow.
  for (int32_t y = 0; y <= h; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const TColor c = testing::PixelAt(surface_, x, y);
      if ((c & 0xFF) < 64 && ((c >> 8) & 0xFF) < 64 && ((c >> 16) & 0xFF) < 64) ++dark;
    }
  EXPECT_GT(dark, 0) << "the black shadow";

  canvas_->FillRect(TRect{0, 0, 200, 100}, clWhite);
  text_->SetTextStyle(0);
  text_->BeginEdit();
  text_->SelectAll();
  // The selection is painted while the editing is still on, so CancelEdit has to wait until after
  // this call.
  text_->Paint(*canvas_, TRect{0, 0, 100, h});
  text_->CancelEdit();
  EXPECT_GT(CountColour(surface_, cell, GetSysColor(COLOR_HIGHLIGHT)), 0) << "the selection's background";
}

TEST_F(TextContainerTest, ChangesInsideAnUpdateBlockDropTheLayoutButHoldTheReport) {
  int changes = 0, texts = 0;
  text_->OnChange = [&](TObject*) { ++changes; };
  text_->OnTextChanged = [&](TObject*) { ++texts; };
  text_->SetText("a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(texts, 1);
  text_->BeginDraw(*canvas_);
  EXPECT_EQ(text_->MeasureText(TRect{0, 0, 100, 50}, 0).cx, Extent("a"));
  text_->BeginUpdate();
  text_->SetText("abc");
  // Only the report waits for the end of the block. The layout is dropped at once, or this
  // measurement would still give the width of "a".
  EXPECT_EQ(text_->MeasureText(TRect{0, 0, 100, 50}, 0).cx, Extent("abc"));
  text_->SetBorders(TRect{5, 0, 5, 0});
  text_->SetTextStyle(tsWordWrap);
  EXPECT_EQ(changes, 1) << "held back";
  // A new text, new borders and a new style inside the block make one OnChange and one
  // OnTextChanged.
  text_->EndUpdate(true);
  text_->EndDraw();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(texts, 2);
  text_->SetText("abc");
  EXPECT_EQ(changes, 2) << "an unchanged value reports nothing";
}

TEST_F(TextContainerTest, PreferredSizesByStyle) {
  text_->SetBorders(TRect{2, 1, 2, 1});
  const int32_t lh = LineHeight();
  // The borders add 2 + 2 across and 1 + 1 down. The two natural lines therefore need the width of
  // "abc" plus 4 and two line heights plus 2. With word wrap the width is that of the widest word
  // with its space, "ab ", and not that of the whole text.
  struct Case {
    const char* name;
    TTextStyle style;
    std::string text;
    TSize size;
  } cases[] = {
      {"ignore size", tsIgnoreSize, "ab", {0, 0}},
      {"natural", 0, "ab\r\nabc", {Extent("abc") + 4, 2 * lh + 2}},
      {"ellipsis: borders only across", tsEllipsis, "abc", {4, lh + 2}},
      {"word wrap: the widest word with its space", tsWordWrap, "ab cd", {Extent("ab ") + 4, lh + 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_->SetText(c.text);
    text_->SetTextStyle(c.style);
    EXPECT_EQ(text_->GetPreferredSize(*canvas_, TRect{0, 0, 100, 50}), c.size);
  }
}

// The bounding box of the pixels that are not white.
TRect Inked(const TPixelSurface& s) {
  TRect box{s.Width, s.Height, 0, 0};
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x) {
      if (testing::PixelAt(s, x, y) == clWhite) continue;
      box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1)};
    }
  return box;
}

TEST_F(TextContainerTest, WholeTextModeMeasuresAndDrawsThroughDrawText) {
  text_->WholeTextMode = true;
  text_->BeginDraw(*canvas_);
  // In this mode an empty text has no height either, unlike the line layout, which gives it one
  // line.
  EXPECT_EQ(text_->MeasureText(TRect{0, 0, 100, 50}, 0), (TSize{0, 0})) << "an empty text";
  text_->SetText("ab cd");
  TRect expected{0, 0, 100, 50};
  // DT_CALCRECT draws nothing; it changes the rectangle to the size the text needs, which gives
  // the expected measure.
  canvas_->DrawText("ab cd", expected, DT_NOPREFIX | DT_CALCRECT);
  EXPECT_EQ(text_->MeasureText(TRect{0, 0, 100, 50}, 0),
            (TSize{expected.Right - expected.Left, expected.Bottom - expected.Top}));
  text_->EndDraw();

  // A text that begins with this mark is drawn turned, so its ink is higher than it is wide; the
  // same letters without it come out wider than high.
  text_->SetText("VeRt:abcdef");
  text_->Paint(*canvas_, TRect{0, 0, 100, 100});
  const TRect turned = Inked(surface_);
  EXPECT_GT(turned.Bottom - turned.Top, turned.Right - turned.Left) << "the text runs upwards";
  canvas_->FillRect(TRect{0, 0, 200, 100}, clWhite);
  text_->SetText("abcdef");
  text_->Paint(*canvas_, TRect{0, 0, 100, 100});
  const TRect plain = Inked(surface_);
  EXPECT_LT(plain.Bottom - plain.Top, plain.Right - plain.Left);
}

// --- Editing -----------------------------------------------------------------------------

TEST_F(TextContainerTest, TypedUtf8ArrivesAsCp1251) {
  Edit("");
  // Each typed character arrives as several or single UTF-8 bytes but is stored as one CP1251
  // byte: Ё becomes A8, ж E6, the space 20, № B9 and 5 becomes 35.
  Type("Ёж №5");
  EXPECT_EQ(text_->Text(), std::string("\xA8\xE6\x20\xB9\x35"));
  Type("ä");
  EXPECT_EQ(text_->Text(), std::string("\xA8\xE6\x20\xB9\x35")) << "no CP1251 code: nothing typed";
  // This letter has the code FF, the highest there is, and must still go in as a character.
  Type("я");
  EXPECT_EQ(text_->Text(), std::string("\xA8\xE6\x20\xB9\x35\xFF"));
  EXPECT_TRUE(text_->Modified());
  EXPECT_EQ(text_->ModifyFlags() & kTextModified, kTextModified);
}

TEST_F(TextContainerTest, WordMovesCompareCodesAsUnsignedBytes) {
  // Cyrillic codes lie above 127. Compared as signed bytes they would be negative, and so below
  // the space, and the letters would be taken for gaps between words.
  Edit("мир дом"_cp);
  Key(VK_RIGHT, kCtrlBit);
  // The word takes indexes 1 to 3 and the space 4, so the next word starts at 5; the end of the
  // seven characters is 8.
  EXPECT_EQ(text_->CaretIndex(), 5) << "after the word and its space";
  Key(VK_RIGHT, kCtrlBit);
  EXPECT_EQ(text_->CaretIndex(), 8);
  Key(VK_LEFT, kCtrlBit);
  EXPECT_EQ(text_->CaretIndex(), 5);
  Key(VK_LEFT);
  EXPECT_EQ(text_->CaretIndex(), 4);
}

TEST_F(TextContainerTest, BackspaceAndDeleteTakeALineBreakAsOneUnit) {
  Edit("ab\r\ncd", tsMultiline);
  // The arguments are the column and then the line. The start of the second line is index 5,
  // because a, b, CR and LF come before it.
  text_->SetCaretPos(0, 1);
  EXPECT_EQ(text_->CaretIndex(), 5);
  // Both characters of the break go with one key, which moves the caret back from 5 to 3; removing
  // one would leave half a break in the text.
  Key(VK_BACK);
  EXPECT_EQ(text_->Text(), "abcd");
  EXPECT_EQ(text_->CaretIndex(), 3);
  text_->CancelEdit();

  Edit("ab\r\ncd", tsMultiline);
  text_->SetCaretPos(2, 0);
  Key(VK_DELETE);
  EXPECT_EQ(text_->Text(), "abcd");
  // Left and Right now step over b and back to 3, so nothing of the break is left between b and c.
  Key(VK_LEFT);
  Key(VK_RIGHT);
  EXPECT_EQ(text_->CaretIndex(), 3);
}

TEST_F(TextContainerTest, VerticalMovesReturnToTheColumnWhereTheyBegan) {
  Edit("aaaaaaaaaa\r\na\r\naaaaaaaaaa", tsMultiline);
  text_->SetCaretPos(8, 0);
  // The middle line has one character, so the caret is held at column 1 there. The starting column
  // 8 is remembered, and the next Down goes back to it instead of staying at 1.
  Key(VK_DOWN);
  EXPECT_EQ(text_->CaretLine(), 1);
  EXPECT_EQ(text_->CaretCol(), 1);
  Key(VK_DOWN);
  EXPECT_EQ(text_->CaretLine(), 2);
  EXPECT_EQ(text_->CaretCol(), 8);
  Key(VK_END);
  EXPECT_EQ(text_->CaretCol(), 10);
  Key(VK_HOME);
  EXPECT_EQ(text_->CaretCol(), 0);
}

TEST_F(TextContainerTest, ShiftExtendsTheSelectionAndAPlainMoveEmptiesIt) {
  Edit("abcd");
  // The caret starts at 1 and each step moves the far end by one. The end is not part of the
  // selection, so 1 .. 3 covers "ab".
  Key(VK_RIGHT, kShiftBit);
  Key(VK_RIGHT, kShiftBit);
  EXPECT_EQ(text_->SelStart(), 1);
  EXPECT_EQ(text_->SelEnd(), 3);
  EXPECT_EQ(text_->GetSelText(), "ab");
  Key(VK_LEFT);
  EXPECT_EQ(text_->SelStart(), text_->SelEnd());
  EXPECT_EQ(text_->GetSelText(), "");

  Key('A', kCtrlBit);
  EXPECT_EQ(text_->GetSelText(), "abcd");
  Type("x");
  EXPECT_EQ(text_->Text(), "x") << "typing replaces the selection";
}

TEST_F(TextContainerTest, EndCodesByKeyAndStyle) {
  // Enter reports 7 after a change and 5 without one, and Escape reports 0. FinishEdit(3) below
  // gives 1 for an unchanged text, so there too the code is 2 less than the one for a change. An
  // empty list means that the key did not end the editing.
  struct Case {
    const char* name;
    TTextStyle style;
    std::string typed;
    uint16_t key;
    uint8_t shift;
    std::vector<uint8_t> codes;  // the end reported, none while editing goes on
    std::string text;
  } cases[] = {
      {"Escape restores the saved text", 0, "xyz", VK_ESCAPE, 0, {0}, "ab"},
      {"Enter after an edit", 0, "x", VK_RETURN, 0, {7}, "abx"},
      {"Enter on an unchanged text", 0, "", VK_RETURN, 0, {5}, "ab"},
      {"multi-line Enter breaks the line", tsMultiline, "", VK_RETURN, 0, {}, "ab\r\n"},
      {"multi-line Ctrl+Enter ends", tsMultiline, "x", VK_RETURN, kCtrlBit, {7}, "abx"},
      {"semi-multi-line Enter ends", tsSemiMultiline, "x", VK_RETURN, 0, {7}, "abx"},
      {"semi-multi-line Ctrl+Enter breaks the line once", tsSemiMultiline, "", VK_RETURN, kCtrlBit, {}, "ab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endCodes_.clear();
    Edit("ab", c.style);
    // Editing starts with the caret in front, so it is moved to the end for the typed text to come
    // after "ab".
    SetCaretIndexAtEnd();
    Type(c.typed);
    Key(c.key, c.shift);
    EXPECT_EQ(endCodes_, c.codes);
    EXPECT_EQ(text_->Text(), c.text);
    EXPECT_EQ(text_->IsEditing(), c.codes.empty());
    // Cases that go on editing must be ended before the next Edit. A code reported here does not
    // count, as the list is cleared at the top of the loop.
    text_->AcceptEdit();
  }

  endCodes_.clear();
  Edit("ab");
  EXPECT_TRUE(text_->FinishEdit(3));
  EXPECT_EQ(endCodes_, (std::vector<uint8_t>{1})) << "accepted, unchanged";
  EXPECT_EQ(text_->Text(), "ab");
  EXPECT_FALSE(text_->FinishEdit(3)) << "not editing any more";
}

TEST_F(TextContainerTest, SkipCharSwallowsExactlyOneEnter) {
  Edit("", tsMultiline);
  // 13 is the character of the Enter key. The mark is used up by the first one, so the second
  // breaks the line.
  text_->SkipChar = 13;
  Key(VK_RETURN);
  EXPECT_EQ(text_->Text(), "");
  Key(VK_RETURN);
  EXPECT_EQ(text_->Text(), "\r\n");
  text_->AcceptEdit();
}

TEST_F(TextContainerTest, BeginEditNeedsTheOwner) {
  // This container gets no owner canvas or window, unlike text_.
  TZnTextContainer bare;
  bare.SetText("ab");
  EXPECT_THROW(
      {
        try {
          bare.BeginEdit();
        } catch (const EZnException& e) {
          EXPECT_EQ(std::string(e.what()), "Для редакции необходима панель-владелец"_cp);
          // The exception is thrown on after its text is checked, so that EXPECT_THROW can still
          // check its type.
          throw;
        }
      },
      EZnException);
  // The refusal must come before any state changes: the container is not editing and its text is
  // as it was.
  EXPECT_FALSE(bare.IsEditing());
  EXPECT_EQ(bare.Text(), "ab");
}

TEST_F(TextContainerTest, MouseDragSelects) {
  Edit("abcd");
  const int32_t y = LineHeight() / 2;
  // Mouse messages carry x in the low 16 bits and y in the 16 above them.
  auto at = [](int32_t x, int32_t yy) { return static_cast<intptr_t>((yy << 16) | (x & 0xFFFF)); };
  // One pixel past the width of "a" falls between a and b, and one past "abc" between c and d, so
  // the drag covers "bc". The messages go straight to the container here, without the window.
  TMessage down{WM_LBUTTONDOWN, 0, at(Extent("a") + 1, y), 0, nullptr};
  text_->HandleMessage(down);
  TMessage move{WM_MOUSEMOVE, 0, at(Extent("abc") + 1, y), 0, nullptr};
  text_->HandleMessage(move);
  EXPECT_EQ(move.Result, 1);
  TMessage up{WM_LBUTTONUP, 0, at(Extent("abc") + 1, y), 0, nullptr};
  text_->HandleMessage(up);
  EXPECT_EQ(text_->GetSelText(), "bc");
  // The button is up again, so this move to the left edge must not stretch the selection.
  TMessage after{WM_MOUSEMOVE, 0, at(0, y), 0, nullptr};
  text_->HandleMessage(after);
  EXPECT_EQ(text_->GetSelText(), "bc") << "without the button the selection stays";
}

TEST_F(TextContainerTest, DisplayFormatShowsAndReadsValuesAndRefusesLetters) {
  text_->DisplayFormat = "|n|@999 999 999 990,00|";
  text_->SetValueText("1234,5");
  EXPECT_EQ(text_->Text(), "1 234,50");
  // Reading the value drops what the format added: the grouping space and the zero that fills the
  // second decimal place.
  EXPECT_EQ(text_->GetValueText(), "1234,5");
  text_->BeginEdit();
  Type("q");
  EXPECT_EQ(text_->Text(), "1 234,50");
  text_->CancelEdit();
}

TEST_F(TextContainerTest, ATemplateReplacesASelectionWithTheTypedCharacterOrKeepsIt) {
  text_->DisplayFormat = "|n|@999 999 990|";
  // The second case types two digits: the first takes the place of the selected number and the
  // second is added to it. A refused letter must not delete the selection on the way.
  const struct {
    const char* Typed;
    const char* After;
  } cases[] = {
      {"q", "1 234"},  // refused: the selected number stays
      {"12", "12"},    // the first digit replaces the whole number
  };
  for (const auto& c : cases) {
    text_->SetValueText("1234");
    text_->BeginEdit();
    text_->SelectAll();
    Type(c.Typed);
    EXPECT_EQ(text_->Text(), c.After) << c.Typed;
    text_->CancelEdit();
  }
}

// --- Storage and scale ---------------------------------------------------------------------

TEST_F(TextContainerTest, SavePropsWritesTheMarkedKeysAndLoadPropsReadsThemBack) {
  text_->SetText("Привет"_cp);
  text_->SetTextStyle(tsWordWrap | tsMultiline);
  text_->SetBorders(TRect{1, 2, 3, 4});
  auto* font = new TZnFont();
  font->SetName("Arial");
  font->SetSize(12);
  font->SetStyle(fsBold);
  // The container is made the owner of the font, so nothing in the test deletes it.
  text_->FontOwned = true;
  text_->SetFont(font);
  // The flags decide which parts are written. 15 sets the lowest four, which cover the borders,
  // the font, the text and the style; the flags themselves are stored as a fifth key.
  text_->SetModifyFlags(15);
  TCellPtr block(text_->SaveToCell());
  ASSERT_NE(block.get(), nullptr);
  {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block.get(), false);
    // The borders take 16 bytes, four 32-bit numbers. A size of -1 leaves out the size check for
    // the font and the text, whose length depends on their content.
    struct Key {
      const char* name;
      uint8_t type;
      int32_t size;  // -1: any
    } keys[] = {{"Borders", CELL_NONE, 16}, {"Font", CELL_OBJECT, -1}, {"ModifyFlags", CELL_FLAGS, 1},
                {"Text", CELL_STR, -1},     {"TextStyle", CELL_FLAGS, 2}};
    for (const Key& k : keys) {
      SCOPED_TRACE(k.name);
      PCell cell = TComponentSaver::FindValue(*maker, k.name);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(CellGetType(cell), k.type);
      if (k.size >= 0) {
        EXPECT_EQ(CellGetDataSize(cell), k.size);
      }
    }
  }
  TZnTextContainer loaded;
  loaded.LoadFromCell(block.get());
  EXPECT_EQ(loaded.Text(), "Привет"_cp);
  EXPECT_EQ(loaded.TextStyle(), tsWordWrap | tsMultiline);
  EXPECT_EQ(loaded.Borders(), (TRect{1, 2, 3, 4}));
  ASSERT_NE(loaded.Font(), nullptr);
  EXPECT_TRUE(loaded.FontOwned);
  EXPECT_EQ(loaded.Font()->Name(), "Arial");
  EXPECT_EQ(loaded.Font()->Size(), 12);
  EXPECT_EQ(loaded.Font()->Style(), fsBold);

  text_->SetModifyFlags(0);
  // With no part marked there is nothing to store, and the result is null instead of an empty
  // block, so callers have to expect that.
  EXPECT_EQ(text_->SaveToCell(), nullptr);
}

TEST_F(TextContainerTest, AWrongSizedBordersCellIsRefused) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  const uint8_t flags = kTextBordersModified;
  TComponentSaver::StoreValue(*maker, "ModifyFlags", FlagsToCell(&flags, 1));
  // Twelve bytes hold three numbers where a rectangle needs four.
  const uint8_t twelve[12] = {};
  TComponentSaver::StoreValue(*maker, "Borders", CellCreate(CELL_NONE, twelve, 12));
  TCellPtr block(maker->ExtractObj(true));
  TZnTextContainer loaded;
  EXPECT_THROW(
      {
        try {
          loaded.LoadFromCell(block.get());
        } catch (const EZnException& e) {
          EXPECT_EQ(std::string(e.what()), "Несовпадение размера данных"_cp);
          throw;
        }
      },
      EZnException);
  // The refused cell has not changed anything: these are the borders a new container starts with.
  EXPECT_EQ(loaded.Borders(), (TRect{2, 0, 2, 0}));
}

TEST_F(TextContainerTest, AStoredFontIsBoundedByTheCanvasLimits) {
  TZnFont huge;
  huge.SetSize(1000000);
  // Both the size and the height are set far too large, so whichever of them decides the pixel
  // size, the loaded font has to be limited.
  huge.SetHeight(-1000000);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  const uint8_t flags = kTextFontModified;
  TComponentSaver::StoreValue(*maker, "ModifyFlags", FlagsToCell(&flags, 1));
  TComponentSaver::StoreValue(*maker, "Font", TComponentSaver::SaveToCell(huge));
  TCellPtr block(maker->ExtractObj(true));
  TZnTextContainer loaded;
  loaded.LoadFromCell(block.get());
  ASSERT_NE(loaded.Font(), nullptr);
  EXPECT_LE(loaded.Font()->Value().EmPixels(), kMaxFontPixels);
}

// Runs the container under different text scales. The scale comes from the application's
// configuration, which SetScale writes and loads anew and TearDown puts back, so that the setting
// does not reach later tests.
class TextScaleTest : public TextContainerTest {
 protected:
  // The setting scenario\text_coef, through the registry's ini text.
  void SetScale(std::string_view value) {
    TConfigStore(kIniFileStore).WriteCell(kIniFileValue, StrToCell(std::string("[scenario]\r\ntext_coef=") + std::string(value)));
    // The configuration is taken down and registered again so that it picks up the new text;
    // otherwise the earlier scale would stay in force.
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  void TearDown() override {
    TConfigStore(kIniFileStore).WriteCell(kIniFileValue, StrToCell(""));
    UnregisterAppConfig();
    RegisterAppConfig();
    // The base class comes last because it takes down the fixture that the steps above still run
    // in.
    TextContainerTest::TearDown();
  }
  // The size of the scaled font a container of this scale draws a font of the size with.
  int32_t DrawnSize(int32_t size) {
    TZnTextContainer container;
    TZnFont font;
    font.SetSize(size);
    container.SetFont(&font);
    container.SetText("a");
    // Painting is what makes the scaled font, so KFont is asked for after it. No scaled font is
    // reported as 0.
    container.Paint(*canvas_, TRect{0, 0, 50, 20});
    const int32_t drawn = container.KFont() != nullptr ? container.KFont()->Size() : 0;
    // The font is declared after the container and is therefore destroyed first; without this line
    // the container would be left pointing to a dead font.
    container.SetFont(nullptr);
    return drawn;
  }
};

TEST_F(TextScaleTest, TheScaleSettingMakesARoundedScaledFont) {
  // 150% of 10 is 15 and 125% of 12 is also 15. 125% of 10 is 12.5, which becomes 12 and not 13.
  // Scales of 100 and 0 both mean no scaling, so no second font is made.
  struct Case {
    const char* scale;
    int32_t size, drawn;  // drawn 0: no scaled font
  } cases[] = {{"150", 10, 15}, {"125", 12, 15}, {"125", 10, 12}, {"100", 10, 0}, {"0", 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << "% of " << c.size);
    SetScale(c.scale);
    EXPECT_EQ(DrawnSize(c.size), c.drawn);
  }
}

}  // namespace
}  // namespace zn
