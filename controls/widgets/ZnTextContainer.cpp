/*
 * Holds one string with its font, style and borders, and measures, draws and edits it in place on
 * a canvas. Work that measures or draws runs between BeginDraw and EndDraw, which may nest. Inside
 * them the text is split into line records, kept until the text, font, style, borders or wrapping
 * width change; painting and the caret read those same records. During an edit, HandleMessage
 * passes messages to the key, character and mouse handlers, which change the text, lay it out
 * again and then place the caret and selection. Text positions count from 1, caret columns and
 * lines from 0.
 */
#include "controls/widgets/ZnTextContainer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/platform/Colors.h"
#include "controls/platform/Control.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/ZnMask.h"

namespace zn {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
// Text that begins so is drawn turned (whole-text mode), without these characters.
constexpr std::string_view kVerticalPrefix = "VeRt:";

// Bytes above 64 count as word characters. That takes in Latin letters and the Cyrillic ones of
// CP1251, but also signs such as '_' and '['. Space, '-' and '@' (64) separate words.
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || u > 64;
}

// Joins the bytes with the lowest first, so 34 12 (hex) gives 0x1234. A cell shorter than maxBytes
// leaves the upper bits zero, and a cell without data gives 0.
uint32_t ReadFlagBytes(PCell cell, int32_t maxBytes) {
  const uint8_t* data = CellGetData(cell);
  const int32_t size = std::min(CellGetDataSize(cell), maxBytes);
  uint32_t value = 0;
  for (int32_t i = 0; i < size && data != nullptr; ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
  return value;
}

// Round of a percentage of a size: halves to even.
int32_t ScaledSize(int32_t size, int32_t scale) {
  // A size of 10 at 125 gives 12.5 and so 12, while 14 at 125 gives 17.5 and so 18.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(size) * scale / 100.0));
}

// The plain format's edit of the text at the index (from 1).
void PlainEditKey(std::string& text, int32_t key, int32_t count, int32_t& index) {
  // The position size + 1 is valid: it stands after the last character, where typing appends.
  index = std::clamp(index, 1, static_cast<int32_t>(text.size()) + 1);
  // The selected range goes first, then the key acts at its start. The erase stops by itself at
  // the end of the text if count reaches past it.
  if (count > 0) text.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  if (key >= 32 || key == 10 || key == 13) {
    text.insert(text.begin() + (index - 1), static_cast<char>(key));
    // With a count above zero the range is already gone, and Delete must not take one more
    // character after it.
    ++index;
  } else if (key == kMaskKeyDelete && count == 0) {
    if (index <= static_cast<int32_t>(text.size())) {
      const size_t at = static_cast<size_t>(index - 1);
      // CR LF is removed as one unit, so that no half of a line break stays in the text.
      const bool pair = text[at] == kCR && at + 1 < text.size() && text[at + 1] == kLF;
      text.erase(at, pair ? 2 : 1);
    }
  } else if (key == kMaskKeyBackspace && index > 1) {
    --index;
    const size_t at = static_cast<size_t>(index - 1);
    const bool lf = text[at] == kLF;
    text.erase(at, 1);
    // Takes the CR that stood before the removed LF. In "a\r\nb" with the index at 4, the LF goes
    // at 3, then the CR at 2, leaving "ab" with the index at 2, before the b.
    if (lf && index > 1 && text[at - 1] == kCR) {
      --index;
      text.erase(at - 1, 1);
    }
  }
}

}  // namespace

// Serves whole-text mode, where measuring and drawing must pass the same flags to agree on the
// size. DT_NOPREFIX keeps '&' as an ordinary character instead of an underline mark. Left
// alignment needs no flag.
uint32_t TextStyleToDrawFlags(TTextStyle style) {
  uint32_t flags = DT_NOPREFIX;
  if ((style & tsHorizAlignCenter) != 0) flags |= DT_CENTER;
  if ((style & tsHorizAlignRight) != 0) flags |= DT_RIGHT;
  if ((style & tsWordWrap) != 0) flags |= DT_WORDBREAK;
  if ((style & tsEllipsis) != 0) flags |= DT_WORD_ELLIPSIS;
  return flags;
}

// --- TZnFont ------------------------------------------------------------------------------

void TZnFont::Changed() {
  if (OnChange) OnChange();
}

void TZnFont::SetName(std::string_view name) { Store(value_.Name, std::string(name)); }

void TZnFont::SetSize(int32_t size) { Store(value_.Size, size); }

void TZnFont::SetHeight(int32_t height) { Store(value_.Height, height); }

void TZnFont::SetColor(TColor color) { Store(value_.Color, color); }

void TZnFont::SetStyle(uint8_t style) { Store(value_.Style, style); }

void TZnFont::SetOrientation(int32_t orientation) { Store(value_.Orientation, orientation); }

void TZnFont::SetCharset(uint8_t charset) { Store(charset_, charset); }

// Copies the value and the charset before one single report, so a listener does not see a
// half-copied font.
void TZnFont::Assign(const TZnFont& other) {
  if (&other == this) return;
  value_ = other.value_;
  charset_ = other.charset_;
  Changed();
}

// Turns the pixel limit into points at 72 points and 96 pixels to the inch, so 96 pixels would
// allow 72 points. Negative values have the same limit. The fields are written without a report,
// so call this before the font is attached to a container, as both callers here do.
void TZnFont::Bound() {
  const int32_t maxSize = kMaxFontPixels * 72 / 96;
  value_.Size = std::clamp(value_.Size, -maxSize, maxSize);
  value_.Height = std::clamp(value_.Height, -kMaxFontPixels, kMaxFontPixels);
}

// --- Construction ---------------------------------------------------------------------------

TZnTextContainer::TZnTextContainer() : textScale_(GlobalInfo().GetTextCoef()) {}

// The listener is cleared first because StopEdit and SetFont both notify about changes.
// SetFont(nullptr) then unhooks the font, whose callback holds this object's address, and deletes
// it if it is owned. An edit still open is closed without OnEditEnd.
TZnTextContainer::~TZnTextContainer() {
  OnChange = nullptr;
  if (edit_ != nullptr) StopEdit();
  SetFont(nullptr);
  OnTextChanged = nullptr;
  OnEditEnd = nullptr;
}

void TZnTextContainer::DoTextChanged() {
  if (OnTextChanged) OnTextChanged(this);
}

void TZnTextContainer::Changed() {
  lines_.reset();
  TZnCustomContainer::Changed();
}

void TZnTextContainer::ResetLayout() {
  lines_.reset();
  NotifyChange();
}

// Called by the font itself through the callback that SetFont installs, since new glyph sizes make
// the measured lines useless.
void TZnTextContainer::FontChanged() {
  lines_.reset();
  NotifyChange();
}

void TZnTextContainer::SetText(std::string_view text) {
  // Equal text leaves everything as it is, including the modified mark and the layout.
  if (text == text_) return;
  text_ = text;
  // Text set by a call is not a user's edit; TextEdited sets this mark for typed changes.
  modified_ = false;
  // The layout goes at once, also inside an update block that holds the report back.
  lines_.reset();
  // This report goes out inside an update block too, unlike the one in TextEdited.
  DoTextChanged();
  NotifyChange();
}

void TZnTextContainer::SetTextStyle(TTextStyle style) {
  if (style == style_) return;
  style_ = style;
  lines_.reset();
  NotifyChange();
}

void TZnTextContainer::SetBorders(const TRect& borders) {
  if (borders == borders_) return;
  borders_ = borders;
  lines_.reset();
  NotifyChange();
}

void TZnTextContainer::SetFont(TZnFont* font) {
  // Setting the font already held must stop here, or an owned font would be deleted and then used.
  if (font == font_) return;
  TZnFont* old = font_;
  font_ = nullptr;
  if (old != nullptr) {
    old->OnChange = nullptr;
    // FontOwned is read here for the old font. A caller that sets it for a new font must do so
    // while no font is held, as Assign and LoadProps do.
    if (FontOwned) delete old;
  }
  font_ = font;
  // The callback captures this object, so it has to be removed before the font or the container
  // goes; the replacement code above and the destructor see to that.
  if (font_ != nullptr) font_->OnChange = [this] { FontChanged(); };
  lines_.reset();
  NotifyChange();
}

void TZnTextContainer::SetValueText(std::string_view value) {
  // The format "*" means plain text, stored as given. With another format the value is first
  // turned into its displayed form, and GetValueText turns it back.
  if (DisplayFormat == "*") {
    SetText(value);
    return;
  }
  std::string text;
  FormatByMask(value, DisplayFormat, text);
  SetText(text);
}

std::string TZnTextContainer::GetValueText() const {
  if (DisplayFormat == "*") return text_;
  std::string value;
  ParseByMask(text_, DisplayFormat, value);
  return value;
}

void TZnTextContainer::Assign(const TZnCustomContainer* source) {
  const auto* other = dynamic_cast<const TZnTextContainer*>(source);
  // A source of another type, or the container itself, changes nothing.
  if (other == nullptr || other == this) return;
  BeginUpdate();
  try {
    SetText(other->text_);
    // Font values are copied into this container's own font object, so the two containers do not
    // share one. A source without a font leaves the font here as it was.
    if (other->font_ != nullptr) {
      if (font_ == nullptr) {
        FontOwned = true;
        SetFont(new TZnFont());
      }
      font_->Assign(*other->font_);
    }
    SetTextStyle(other->style_);
    SetBorders(other->borders_);
    // The flags are copied last as a whole, so SaveProps on this container writes the same set of
    // properties as on the source.
    modifyFlags_ = other->modifyFlags_;
  } catch (...) {
    // The update block must be closed on failure too, or the container would go on holding back
    // its reports.
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

// --- Drawing context ------------------------------------------------------------------------

void TZnTextContainer::BeginDraw(TCanvas& canvas) {
  // Only the outermost call saves the canvas state and selects the font; a nested one raises the
  // depth and goes on with the canvas already in use. Each call needs its own EndDraw, also when
  // an exception passes.
  if (draw_ == nullptr) {
    auto context = std::make_unique<TTextDrawContext>();
    context->Canvas = &canvas;
    context->OldFont = canvas.Font;
    context->OldBrushStyle = canvas.Brush.Style;
    if (font_ != nullptr) {
      // A scale of 0 or 100 means the font is used as it is. Otherwise a scaled copy is made, so
      // the container's own font keeps its real size, and Bound limits the copy after scaling.
      if (kFont_ == nullptr && textScale_ != 0 && textScale_ != 100) {
        kFont_ = std::make_unique<TZnFont>(font_->Value());
        kFont_->SetSize(ScaledSize(font_->Size(), textScale_));
        kFont_->Bound();
      }
      canvas.Font = kFont_ != nullptr ? kFont_->Value() : font_->Value();
      canvas.Font.Color = font_->Color();
      context->FontSelected = true;
    }
    // Text is drawn over what the owner painted; a selection fills its own cells.
    canvas.Brush.Style = TBrushStyle::bsClear;
    draw_ = std::move(context);
    // Lets the owner supply the rectangle for work outside Paint, such as placing the caret. Paint
    // replaces it with its own argument.
    if (ownerInfo_ != nullptr && ownerInfo_->OnGetRect) ownerInfo_->OnGetRect(this, draw_->DrawRect);
  }
  ++draw_->Depth;
}

void TZnTextContainer::EndDraw() {
  if (draw_ == nullptr) return;
  // Inner calls end here, so the font and brush stay selected until the outermost drawing is
  // finished.
  if (--draw_->Depth > 0) return;
  TCanvas& canvas = *draw_->Canvas;
  // The font is put back only if BeginDraw replaced it; without a font of its own the container
  // draws with the canvas's.
  if (draw_->FontSelected) canvas.Font = draw_->OldFont;
  canvas.Brush.Style = draw_->OldBrushStyle;
  draw_.reset();
}

// --- Extents --------------------------------------------------------------------------------

std::string TZnTextContainer::Shown(int32_t start, int32_t length) const {
  // Both arguments are brought into the text: in "abcd" a start of 3 with a length of 10 gives
  // "cd".
  const int32_t size = static_cast<int32_t>(text_.size());
  start = std::clamp(start, 1, size + 1);
  length = std::clamp(length, 0, size + 1 - start);
  // One password character stands for each real one, so positions stay the same. Measuring and
  // drawing both take their text from here, which keeps the caret in line with what is seen.
  if (PasswordChar != 0) return std::string(static_cast<size_t>(length), PasswordChar);
  return text_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
}

int32_t TZnTextContainer::ShownExtent(int32_t start, int32_t length) {
  // Without an open drawing there is no canvas to measure on, and the answer is 0.
  if (length <= 0 || draw_ == nullptr) return 0;
  return draw_->Canvas->TextExtent(Shown(start, length)).cx;
}

// Counts how many characters from the start fit into maxExtent pixels. A negative extent counts as
// 0, and the result stays between 0 and length.
int32_t TZnTextContainer::FitCount(int32_t start, int32_t length, int32_t maxExtent) {
  if (length <= 0 || draw_ == nullptr) return 0;
  int32_t fit = 0;
  draw_->Canvas->GetTextExtentExPoint(Shown(start, length), std::max(0, maxExtent), &fit, nullptr);
  return std::clamp(fit, 0, length);
}

int32_t TZnTextContainer::LineHeightNow() {
  // One sample letter gives the height for the whole layout, so an empty line is as tall as a full
  // one.
  return draw_ != nullptr ? draw_->Canvas->TextExtent("A").cy : 0;
}

// --- Layout ---------------------------------------------------------------------------------

void TZnTextContainer::LayoutLines(int32_t width, TTextStyle style) {
  // Unwrapped lines do not depend on the width, so an existing layout is reused; a wrapped one is
  // reused only for the same width. The style it was made with is not recorded, so a change of
  // style must drop it first.
  if (lines_ != nullptr && ((style & tsWordWrap) == 0 || width == lines_->LayoutWidth)) return;
  // Nothing can be measured outside a drawing. The layout then stays as it was, perhaps null,
  // which the callers check.
  if (draw_ == nullptr) return;
  // Built aside and moved in at the end, so a failure while measuring leaves the old layout whole.
  auto lines = std::make_unique<TZnLinesInfo>();
  lines->LineHeight = LineHeightNow();
  lines->LayoutWidth = width;
  int32_t maxWidth = 0;
  const TSimpleStringList source(text_);
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TSimpleLine line = source.GetLine(i);
    int32_t s = line.Start;
    int32_t rest = line.Length;
    if (rest == 0) {
      // An empty source line still gets a record, so that it takes up height and can hold the
      // caret.
      const TLineInfo empty{s, 0, 0};
      lines->Add(&empty);
      continue;
    }
    while (rest > 0) {
      int32_t fit = rest;
      if ((style & tsWordWrap) != 0) {
        // Finds how many characters fit, then moves the break to a space. With room for 5
        // characters, "one two three" first fits "one t", breaks after the space and gives "one ",
        // "two " and "three", starting at 1, 5 and 9.
        fit = FitCount(s, rest, width);
        if (fit < rest) {
          // Spaces are looked for in the real text, while widths come from the shown one, which
          // may consist of password characters.
          auto at = [&](int32_t k) { return text_[static_cast<size_t>(s - 1 + k)]; };
          if (at(fit) == ' ') {
            // Spaces at a break stay with the line they follow.
            while (fit < rest && at(fit) == ' ') ++fit;
          } else {
            int32_t lastSpace = -1;
            for (int32_t k = 0; k < fit; ++k)
              if (at(k) == ' ') lastSpace = k;
            if (lastSpace < 0) {
              // The first word alone is too wide: it overflows, with one space after it.
              fit = 0;
              while (fit < rest && at(fit) != ' ') ++fit;
              if (fit < rest) ++fit;
            } else {
              // The space belongs to the line it ends, so the next line starts with a word and no
              // character drops out between the records.
              fit = lastSpace + 1;
            }
          }
          // At least one character must be taken, or rest would not shrink and the loop would not
          // end.
          if (fit == 0) fit = 1;
        }
      }
      // The width includes the spaces at the end of the line, so it can exceed the wrapping width;
      // GetLineRect cuts it to the text rectangle.
      const TLineInfo record{s, fit, ShownExtent(s, fit)};
      maxWidth = std::max(maxWidth, record.Width);
      lines->Add(&record);
      rest -= fit;
      s += fit;
    }
  }
  lines->MaxWidth = maxWidth;
  lines_ = std::move(lines);
}

TSize TZnTextContainer::MeasureText(const TRect& rect, TTextStyle style) {
  if (draw_ == nullptr) return TSize{0, 0};
  if (WholeTextMode) {
    if (text_.empty()) return TSize{0, 0};
    TRect r = rect;
    // DT_CALCRECT makes DrawText fit the rectangle to the text instead of drawing it.
    draw_->Canvas->DrawText(Shown(1, static_cast<int32_t>(text_.size())), r,
                            TextStyleToDrawFlags(style_) | DT_CALCRECT);
    return TSize{r.Right - r.Left, r.Bottom - r.Top};
  }
  LayoutLines(std::max(0, rect.Right - rect.Left), style);
  if (lines_ == nullptr) return TSize{0, 0};
  // A layout without records still counts as one line, so the text area keeps a height.
  return TSize{lines_->MaxWidth, std::max(1, lines_->Count()) * lines_->LineHeight};
}

TSize TZnTextContainer::MeasureSize(TCanvas& canvas) {
  BeginDraw(canvas);
  TSize size{0, 0};
  try {
    // Empty text has no width but keeps the height of one line.
    if (text_.empty()) {
      size = TSize{0, LineHeightNow()};
    } else {
      // Without wrapping: the widest source line by the number of lines.
      lines_.reset();
      size = MeasureText(TRect{0, 0, 0, 0}, 0);
      // The layout made here ignores wrapping, and LayoutLines could later take it for a wrapped
      // one of width 0. The reset before measuring has the opposite reason: a wrapped layout would
      // be accepted as the unwrapped one.
      lines_.reset();
    }
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
  return size;
}

TSize TZnTextContainer::GetPreferredSize(TCanvas& canvas, const TRect& rect) {
  if ((style_ & tsIgnoreSize) != 0) return TSize{0, 0};
  // The borders are added to the text's size: a text 40 wide with side borders of 2 and 3 asks for
  // 45.
  const int32_t hb = borders_.Left + borders_.Right;
  const int32_t vb = borders_.Top + borders_.Bottom;
  if ((style_ & tsWordWrap) != 0) {
    BeginDraw(canvas);
    TSize size{0, 0};
    try {
      // At a width of 1 the lines break after each word, so the widest line shows the least width
      // that wrapping can do with. The height comes from the second pass, at the real width.
      const TSize narrow = MeasureText(TRect{rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, style_);
      // This width equals the one GetTextRect works out for the same rectangle, so the layout left
      // by this pass can serve the drawing.
      const TSize tall = MeasureText(TRect{rect.Left, rect.Top, rect.Right - hb, rect.Bottom}, style_);
      size = TSize{narrow.cx + hb, tall.cy + vb};
    } catch (...) {
      EndDraw();
      throw;
    }
    EndDraw();
    return size;
  }
  const TSize natural = MeasureSize(canvas);
  // Text that may be cut short with dots asks for no width beyond the borders.
  if ((style_ & tsEllipsis) != 0) return TSize{hb, natural.cy + vb};
  return TSize{natural.cx + hb, natural.cy + vb};
}

TRect TZnTextContainer::GetTextRect(const TRect& drawRect) {
  TRect r{drawRect.Left + borders_.Left, drawRect.Top + borders_.Top,
          drawRect.Right - borders_.Right, drawRect.Bottom - borders_.Bottom};
  // Measuring also builds the line layout, and several callers use this method for that effect. It
  // has to run between BeginDraw and EndDraw, or the height comes out as 0.
  const int32_t h = MeasureText(r, style_).cy;
  const int32_t available = std::max(0, r.Bottom - r.Top);
  if ((style_ & tsVertAlignCenter) != 0) {
    // With 100 available and a text 30 high the top moves down by 35. A text that is too tall
    // sticks out: 30 in 20 moves the top up by 5. Aligned to the bottom, the whole excess goes
    // above the top.
    r.Top += (available - h) / 2;
    r.Bottom = r.Top + h;
  } else if ((style_ & tsVertAlignBottom) != 0) {
    r.Top = r.Top + available - h;
    r.Bottom = r.Top + h;
  }
  // Active text is shifted one pixel right and down, after the alignment, and keeps its size.
  if ((style_ & tsActive) != 0) r = TRect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  return r;
}

TRect TZnTextContainer::GetLineRect(int32_t line, const TRect& textRect) const {
  int32_t w = 0;
  int32_t lineHeight = 0;
  if (lines_ != nullptr) {
    lineHeight = lines_->LineHeight;
    // A line number outside the layout gives a rectangle of no width, still at the height where
    // that line would stand.
    if (line >= 0 && line < lines_->Count()) w = lines_->Line(line).Width;
  }
  int32_t left = textRect.Left;
  if ((style_ & tsHorizAlignCenter) != 0) {
    left = textRect.Left + (std::max(0, textRect.Right - textRect.Left) - w) / 2;
  } else if ((style_ & tsHorizAlignRight) != 0) {
    left = textRect.Right - w;
  }
  TRect r{left, textRect.Top + line * lineHeight, left + w, textRect.Top + (line + 1) * lineHeight};
  // A line wider than the text rectangle is cut to it. A centred line of 140 in 0 to 100 would
  // start at -20 and so begins at 0.
  r.Left = std::max(r.Left, textRect.Left);
  r.Right = std::min(r.Right, textRect.Right);
  return r;
}

bool TZnTextContainer::HitTest(TCanvas& canvas, const TRect& drawRect, const TPoint& point) {
  BeginDraw(canvas);
  TRect r{0, 0, 0, 0};
  try {
    r = GetTextRect(drawRect);
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
  // The left and top edges belong to the text, the right and bottom ones do not. The test covers
  // the whole text rectangle, not the single lines.
  return point.X >= r.Left && point.X < r.Right && point.Y >= r.Top && point.Y < r.Bottom;
}

// --- Painting ---------------------------------------------------------------------------------

void TZnTextContainer::Paint(TCanvas& canvas, const TRect& rect) {
  BeginDraw(canvas);
  try {
    const TColor colour = canvas.Font.Color;
    // The shadow is drawn first, black and one pixel right and down, so that the text itself
    // covers most of it.
    if ((style_ & tsShadow) != 0) {
      canvas.Font.Color = clBlack;
      draw_->DrawRect = TRect{rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1};
      DrawBlock(GetTextRect(draw_->DrawRect));
      canvas.Font.Color = colour;
    }
    // Set again after the shadow, so that the text and later caret work use the unshifted
    // rectangle.
    draw_->DrawRect = rect;
    if (UseTextColor) canvas.Font.Color = TextColor;
    DrawBlock(GetTextRect(draw_->DrawRect));
    // EndDraw restores the font only if the container selected its own; with the canvas's font
    // this line undoes the colour.
    canvas.Font.Color = colour;
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
}

void TZnTextContainer::DrawVertical(const TRect& textRect, std::string_view text) {
  TCanvas& canvas = *draw_->Canvas;
  const TFont kept = canvas.Font;
  // The orientation is in tenths of a degree, so 900 turns the text by 90 and it runs upwards from
  // the lower left corner.
  canvas.Font.Orientation = 900;
  canvas.TextOut(textRect.Left, textRect.Bottom, text);
  canvas.Font = kept;
}

void TZnTextContainer::DrawBlock(const TRect& textRect) {
  TCanvas& canvas = *draw_->Canvas;
  if (WholeTextMode) {
    if (text_.empty()) return;
    std::string shown = Shown(1, static_cast<int32_t>(text_.size()));
    // The prefix is looked for in the real text but removed from the shown one. Both have the same
    // length, so with a password character the right number of marks goes.
    const bool prefixed = text_.size() >= kVerticalPrefix.size() && text_.starts_with(kVerticalPrefix);
    if ((style_ & tsVertical) != 0 || prefixed) {
      if (prefixed) shown.erase(0, kVerticalPrefix.size());
      DrawVertical(textRect, shown);
      return;
    }
    TRect r = textRect;
    canvas.DrawText(shown, r, TextStyleToDrawFlags(style_));
    return;
  }
  LayoutLines(std::max(0, textRect.Right - textRect.Left), style_);
  if (lines_ == nullptr) return;
  const TRect clip = canvas.ClipRect();
  // Alignment and wrapping are already in the line rectangles, so the flags carry neither.
  const uint32_t flags = DT_NOPREFIX | ((style_ & tsEllipsis) != 0 ? DT_END_ELLIPSIS : 0);
  for (int32_t i = 0; i < lines_->Count(); ++i) {
    const TRect lineRect = GetLineRect(i, textRect);
    const bool meets = lineRect.Left < clip.Right && lineRect.Right > clip.Left &&
                       lineRect.Top < clip.Bottom && lineRect.Bottom > clip.Top;
    // Lines outside the clipping rectangle are skipped, which spares the work for long text that
    // is mostly out of view.
    if (!meets) continue;
    const TLineInfo& line = lines_->Line(i);
    DrawLine(lineRect, line.Start, line.Length, flags);
  }
}

// The selection covers positions from low up to but not including high. For a line of positions 5
// to 10 and a selection from 7 to 20, 5 and 6 are drawn plain, 7 to 10 highlighted, and the third
// segment is empty.
void TZnTextContainer::DrawLine(const TRect& lineRect, int32_t start, int32_t length, uint32_t flags) {
  TCanvas& canvas = *draw_->Canvas;
  const int32_t low = SelStart();
  const int32_t high = SelEnd();
  const int32_t end = start + length;
  // Without an edit, or with a selection that does not touch this line, the text is drawn in one
  // piece.
  if (edit_ == nullptr || low >= high || high <= start || low >= end) {
    TRect r = lineRect;
    canvas.DrawText(Shown(start, length), r, flags);
    return;
  }
  TRect rest = lineRect;
  auto segment = [&](int32_t from, int32_t to, bool selected) {
    if (to <= from) return;
    const std::string text = Shown(from, to - from);
    const int32_t extent = canvas.TextExtent(text).cx;
    TRect r = rest;
    if (selected) {
      const TColor colour = canvas.Font.Color;
      const TBrush brush = canvas.Brush;
      canvas.Font.Color = GetSysColor(COLOR_HIGHLIGHTTEXT);
      canvas.Brush.Color = GetSysColor(COLOR_HIGHLIGHT);
      canvas.Brush.Style = TBrushStyle::bsSolid;
      canvas.FillRect(TRect{r.Left, r.Top, std::min(r.Right, r.Left + extent), r.Bottom});
      canvas.Brush.Style = TBrushStyle::bsClear;
      canvas.DrawText(text, r, flags);
      canvas.Font.Color = colour;
      // Puts back the whole brush, with the clear style that BeginDraw chose, for the segment that
      // follows.
      canvas.Brush = brush;
    } else {
      canvas.DrawText(text, r, flags);
    }
    // Each segment starts where the one before it ended.
    rest.Left += extent;
  };
  const int32_t a = std::max(low, start);
  const int32_t b = std::min(high, end);
  segment(start, a, false);
  segment(a, b, true);
  segment(b, end, false);
}

// --- Editing: caret ---------------------------------------------------------------------------

TTextOwnerInfo& TZnTextContainer::OwnerInfo() {
  // Created at the first request. BeginEdit needs its canvas and handle filled in by then.
  if (ownerInfo_ == nullptr) ownerInfo_ = std::make_unique<TTextOwnerInfo>();
  return *ownerInfo_;
}

const std::string& TZnTextContainer::SavedText() const {
  static const std::string kNone;
  // Outside an edit a static empty string is returned, so the reference has something to point to.
  // During an edit it is valid until the edit ends.
  return edit_ != nullptr ? edit_->SavedText : kNone;
}

// Needs an open drawing, since it reads the rectangle of the context. As a side effect it makes
// the layout current, and Relayout calls it just for that.
TRect TZnTextContainer::CurrentTextRect() { return GetTextRect(draw_->DrawRect); }

void TZnTextContainer::Relayout() {
  if (draw_ != nullptr) CurrentTextRect();
}

int32_t TZnTextContainer::CaretIndex() const {
  // Without a layout the answer is 1, whatever the caret's column. Code that drops the layout must
  // therefore save the index beforehand.
  if (edit_ == nullptr || lines_ == nullptr || lines_->Count() == 0) return 1;
  const int32_t line = std::clamp(edit_->CaretLine, 0, lines_->Count() - 1);
  // Starts count from 1 and columns from 0, so column 2 on a line starting at 5 is position 7.
  return lines_->Line(line).Start + edit_->CaretCol;
}

void TZnTextContainer::SetCaretIndex(int32_t index) {
  if (lines_ == nullptr || lines_->Count() == 0) {
    SetCaretPos(0, 0);
    return;
  }
  for (int32_t i = 0; i < lines_->Count(); ++i) {
    const TLineInfo& line = lines_->Line(i);
    if (line.Start + line.Length >= index) {
      SetCaretPos(std::max(0, index - line.Start), i);
      return;
    }
  }
  const int32_t last = lines_->Count() - 1;
  // An index past the text puts the caret at the end of the last line.
  SetCaretPos(lines_->Line(last).Length, last);
}

void TZnTextContainer::SetCaretPos(int32_t column, int32_t line) {
  if (edit_ == nullptr || ownerInfo_ == nullptr || ownerInfo_->Canvas == nullptr) return;
  BeginDraw(*ownerInfo_->Canvas);
  try {
    const TRect textRect = CurrentTextRect();
    const int32_t count = lines_ != nullptr ? lines_->Count() : 0;
    auto lineAt = [&](int32_t i) { return lines_->Line(i); };
    const int32_t target = count == 0 ? 0 : std::clamp(line, 0, count - 1);
    // A new column sets CaretX, the distance from the line's left that the caret tries to keep.
    // Moves that pass the old column leave it alone, so going down over a short line and on to a
    // long one returns to the same distance.
    if (column != edit_->CaretCol) {
      if (count == 0) {
        column = 0;
        edit_->CaretX = 0;
      } else {
        const TLineInfo info = lineAt(target);
        column = std::clamp(column, 0, info.Length);
        edit_->CaretX = ShownExtent(info.Start, column);
      }
    }
    if (line != edit_->CaretLine) {
      line = target;
      if (count == 0) {
        column = 0;
      } else {
        const TLineInfo info = lineAt(line);
        // On another line the column is found from CaretX, not from the number of characters,
        // because these differ in width.
        column = FitCount(info.Start, info.Length, edit_->CaretX);
        if (info.Length - column >= 2) {
          const int32_t before = ShownExtent(info.Start, column);
          const int32_t after = ShownExtent(info.Start, column + 1);
          // Rounds to the nearer side of a character: with edges at 10 and 20, a CaretX of 16
          // gives 32 against 30 and moves on to the next column. With fewer than two characters
          // left this is not done.
          if (edit_->CaretX * 2 >= before + after) ++column;
        }
      }
    } else {
      // The number is the same as before, but a new layout may have fewer lines.
      line = target;
    }
    if (count > 0) column = std::clamp(column, 0, lineAt(line).Length);
    const TRect lineRect = GetLineRect(line, textRect);
    const int32_t x = lineRect.Left + (count > 0 ? ShownExtent(lineAt(line).Start, column) : 0);
    // The qualified name is needed: inside the class the plain one means this method, not the
    // function that moves the system caret.
    zn::SetCaretPos(x, lineRect.Top);
    edit_->CaretCol = column;
    edit_->CaretLine = line;
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
}

TPoint TZnTextContainer::PointToCaret(const TPoint& point) {
  if (ownerInfo_ == nullptr || ownerInfo_->Canvas == nullptr) return TPoint{0, 0};
  BeginDraw(*ownerInfo_->Canvas);
  TPoint result{0, 0};
  try {
    const TRect textRect = CurrentTextRect();
    const int32_t count = lines_ != nullptr ? lines_->Count() : 0;
    if (count > 0 && lines_->LineHeight > 0) {
      const int32_t line = std::clamp((point.Y - textRect.Top) / lines_->LineHeight, 0, count - 1);
      const TLineInfo info = lines_->Line(line);
      const TRect lineRect = GetLineRect(line, textRect);
      result = TPoint{FitCount(info.Start, info.Length, std::max(0, point.X - lineRect.Left)), line};
    }
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
  return result;
}

// --- Editing: begin and end -----------------------------------------------------------------

void TZnTextContainer::BeginEdit() {
  // Measuring and the caret need the owner's canvas, so this is checked before anything changes.
  if (ownerInfo_ == nullptr || ownerInfo_->Canvas == nullptr)
    RaiseError("Для редакции необходима панель-владелец"_cp);
  // A second call during an edit keeps the text saved by the first.
  if (edit_ != nullptr) return;
  modified_ = false;
  BeginDraw(*ownerInfo_->Canvas);
  try {
    auto context = std::make_unique<TTextEditContext>();
    context->SavedText = text_;
    // Saved before the ellipsis is taken off below, so that StopEdit can restore it.
    context->SavedStyle = style_;
    edit_ = std::move(context);
    // Text cut short with dots would not match the caret positions, which are measured on the full
    // line.
    if ((style_ & tsEllipsis) != 0) {
      BeginUpdate();
      SetTextStyle(static_cast<TTextStyle>(style_ & ~tsEllipsis));
      lines_.reset();
      EndUpdate(false);
    }
    // Called for the layout it builds, which gives the caret its height and SetCaretPos its lines.
    const TRect textRect = CurrentTextRect();
    (void)textRect;
    const int32_t lineHeight = lines_ != nullptr ? lines_->LineHeight : LineHeightNow();
    CreateCaret(ownerInfo_->Handle, 1, lineHeight);
    ShowCaret(ownerInfo_->Handle);
    edit_->CaretCol = -1;  // the first placement computes the caret's x
    SetCaretPos(0, 0);
  } catch (...) {
    edit_.reset();
    EndDraw();
    throw;
  }
  EndDraw();
}

bool TZnTextContainer::FinishEdit(uint8_t code) {
  if (edit_ == nullptr) return false;
  EndEdit(code);
  return true;
}

void TZnTextContainer::EndEdit(uint8_t code) {
  if (edit_ == nullptr) return;
  // Bit 2 of the code means that the new text is kept. With unchanged text it is cleared, so a
  // code of 3 reaches OnEditEnd as 1.
  if (text_ == edit_->SavedText) code &= static_cast<uint8_t>(~2u);
  if ((code & 2) == 0) {
    BeginUpdate();
    SetText(edit_->SavedText);
    EndUpdate(false);
    modified_ = false;
    // Reports also when the text already equals the saved one, a case where SetText returns
    // without a report.
    DoTextChanged();
  }
  StopEdit();
  // Called last, when the edit is already closed, so the handler finds the container out of
  // editing.
  if (OnEditEnd) OnEditEnd(this, code);
}

void TZnTextContainer::StopEdit() {
  if (edit_ == nullptr) return;
  DestroyCaret();
  // The style is read before the context that holds it is destroyed.
  const TTextStyle saved = edit_->SavedStyle;
  edit_.reset();
  BeginUpdate();
  SetTextStyle(saved);
  EndUpdate(false);
  lines_.reset();
  // Needed even if the style did not change, so that the selection disappears from the drawing.
  NotifyChange();
}

// --- Editing: text changes ------------------------------------------------------------------

bool TZnTextContainer::IsCaretPosAllowed(int32_t index) const {
  if (DisplayFormat == "*") return true;
  return MaskCaretAllowed(DisplayFormat, text_, index);
}

int32_t TZnTextContainer::NearestCaretPos(int32_t index, int32_t fallback) const {
  const int32_t size = static_cast<int32_t>(text_.size());
  if (IsCaretPosAllowed(index)) return index;
  // Searches outwards and tries the left side first at equal distance: from 4, with 2 and 6
  // allowed, it gives 2. If no position is allowed, the fallback is returned.
  for (int32_t step = 1; index - step >= 1 || index + step <= size + 1; ++step) {
    if (index - step >= 1 && IsCaretPosAllowed(index - step)) return index - step;
    if (index + step <= size + 1 && IsCaretPosAllowed(index + step)) return index + step;
  }
  return fallback;
}

// Changes the text without reporting or dropping the layout, so the caller must go on to
// TextEdited. The new index is left in the selection, where the caller picks it up.
void TZnTextContainer::ApplyKey(int32_t key, int32_t count) {
  int32_t index = CaretIndex();
  if (DisplayFormat == "*") {
    PlainEditKey(text_, key, count, index);
  } else {
    MaskEditKey(DisplayFormat, text_, key, count, index);
  }
  edit_->SelAnchor = edit_->SelEnd = index;
}

void TZnTextContainer::TextEdited() {
  // Marks the text as one that SaveProps has to write.
  modifyFlags_ |= kTextModified;
  modified_ = true;
  // The caret cannot be placed until Relayout has rebuilt the lines.
  lines_.reset();
  if (!IsUpdating()) DoTextChanged();
  NotifyChange();
}

void TZnTextContainer::InsertText(std::string_view text) {
  // A template replaces the selection with the first character itself: a character it
  // refuses leaves the selected text, and a digit typed over a whole number stands alone
  // instead of before the zero that an emptied number shows.
  const bool masked = DisplayFormat != "*";
  int32_t selected = 0;
  if (masked && !text.empty() && SelStart() < SelEnd()) {
    selected = SelEnd() - SelStart();
  } else {
    // Plain text loses its selection in a separate edit, which reports its own change before the
    // insertion does.
    DeleteSelection();
  }
  BeginDraw(*ownerInfo_->Canvas);
  try {
    int32_t index = selected > 0 ? SelStart() : CaretIndex();
    for (char c : text) {
      // The cast keeps CP1251 letters above 127 positive; as negative keys they would not pass for
      // characters.
      const int32_t key = static_cast<unsigned char>(c);
      if (!masked) {
        PlainEditKey(text_, key, 0, index);
      } else {
        MaskEditKey(DisplayFormat, text_, key, selected, index);
        // The selection is replaced by the first character; the rest are inserted after it.
        selected = 0;
      }
    }
    TextEdited();
    // The order matters: TextEdited drops the layout, Relayout builds the new one, and
    // SetCaretIndex looks up its line there.
    Relayout();
    SetCaretIndex(index);
    SetSelection(index, index);
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
}

void TZnTextContainer::DeleteSelection() {
  const int32_t low = SelStart();
  const int32_t high = SelEnd();
  // An empty selection changes nothing, so callers need not test for one.
  if (low >= high) return;
  BeginDraw(*ownerInfo_->Canvas);
  try {
    int32_t index = low;
    if (DisplayFormat == "*") {
      // The count removes the range, and with a count above zero the Delete key itself takes
      // nothing more.
      PlainEditKey(text_, kMaskKeyDelete, high - low, index);
    } else {
      MaskEditKey(DisplayFormat, text_, kMaskKeyDelete, high - low, index);
    }
    TextEdited();
    Relayout();
    SetCaretIndex(low);
    SetSelection(low, low);
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
}

// --- Editing: selection -----------------------------------------------------------------------

int32_t TZnTextContainer::SelStart() const {
  // The anchor lies after the end when the selection was extended to the left, hence the minimum.
  // Outside an edit both bounds are 0, which reads as an empty selection.
  return edit_ != nullptr ? std::min(edit_->SelAnchor, edit_->SelEnd) : 0;
}

int32_t TZnTextContainer::SelEnd() const {
  return edit_ != nullptr ? std::max(edit_->SelAnchor, edit_->SelEnd) : 0;
}

std::string TZnTextContainer::GetSelText() const {
  const int32_t low = SelStart();
  const int32_t high = SelEnd();
  if (low >= high) return {};
  const int32_t size = static_cast<int32_t>(text_.size());
  // The bounds are limited to the text, so a selection reaching past its end gives the part that
  // exists.
  const int32_t from = std::clamp(low, 1, size + 1);
  const int32_t to = std::clamp(high, from, size + 1);
  return text_.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
}

void TZnTextContainer::SetSelection(int32_t anchor, int32_t end) {
  if (edit_->SelAnchor == anchor && edit_->SelEnd == end) return;
  const bool wasEmpty = edit_->SelAnchor == edit_->SelEnd;
  edit_->SelAnchor = anchor;
  edit_->SelEnd = end;
  // An empty selection that only moves changes nothing on screen and is not reported. Needs an
  // open edit.
  if (!(wasEmpty && anchor == end)) NotifyChange();
}

void TZnTextContainer::SelectAll() {
  if (edit_ == nullptr) return;
  BeginDraw(*ownerInfo_->Canvas);
  try {
    // The end is exclusive, so it lies one past the last character.
    const int32_t end = static_cast<int32_t>(text_.size()) + 1;
    edit_->SelAnchor = 1;
    edit_->SelEnd = end;
    NotifyChange();
    Relayout();
    SetCaretIndex(end);
  } catch (...) {
    EndDraw();
    throw;
  }
  EndDraw();
}

// --- Editing: caret moves ---------------------------------------------------------------------

bool TZnTextContainer::StepLeft(int32_t& index) const {
  // False means that the start is reached and the index is unchanged.
  if (index <= 1) return false;
  --index;
  // CR LF is one unit.
  if (index > 1 && text_[static_cast<size_t>(index - 1)] == kLF && text_[static_cast<size_t>(index - 2)] == kCR)
    --index;
  return true;
}

bool TZnTextContainer::StepRight(int32_t& index) const {
  const int32_t size = static_cast<int32_t>(text_.size());
  if (index > size) return false;
  // In "a\r\nb" a step from 2 goes to 4, and StepLeft goes from 4 back to 2, so the caret does not
  // stop inside a line break.
  const bool pair = text_[static_cast<size_t>(index - 1)] == kCR && index < size &&
                    text_[static_cast<size_t>(index)] == kLF;
  index += pair ? 2 : 1;
  return true;
}

int32_t TZnTextContainer::MoveHorizontally(int32_t index, bool right, bool word) const {
  const int32_t size = static_cast<int32_t>(text_.size());
  auto charAt = [&](int32_t i) { return text_[static_cast<size_t>(i - 1)]; };
  int32_t i = index;
  // Bounded by the text: every step moves at least one character.
  for (int32_t guard = 0; guard <= size + 1; ++guard) {
    // A word move to the right passes the rest of the word and the gap after it; to the left it
    // passes the gap and then the word. In "one two", 2 goes right to 5, and 5 goes left to 1.
    if (word) {
      if (right) {
        if (i > size) return index;
        while (i <= size && IsWordChar(charAt(i))) StepRight(i);
        while (i <= size && !IsWordChar(charAt(i))) StepRight(i);
      } else {
        if (i <= 1) return index;
        while (i > 1 && !IsWordChar(charAt(i - 1))) StepLeft(i);
        while (i > 1 && IsWordChar(charAt(i - 1))) StepLeft(i);
      }
    } else if (!(right ? StepRight(i) : StepLeft(i))) {
      return index;
    }
    // Positions that the format forbids are passed over by another step. If the text ends first,
    // the old index is returned and the caret stays.
    if (IsCaretPosAllowed(i)) return i;
  }
  return index;
}

void TZnTextContainer::CaretMoved(int32_t oldIndex, int32_t newIndex, bool extend) {
  // A position forbidden by the format is replaced by the nearest allowed one, or by the old one
  // if there is none.
  const int32_t nearest = NearestCaretPos(newIndex, oldIndex);
  if (nearest != CaretIndex()) SetCaretIndex(nearest);
  if (extend) {
    int32_t anchor = edit_->SelAnchor;
    // The anchor stays only if the selection ended at the old caret; otherwise a new selection
    // starts there. With the anchor at 3 and the caret at 5, a step right with Shift gives 3 to 6.
    if (edit_->SelEnd != oldIndex) anchor = oldIndex;
    SetSelection(anchor, nearest);
  } else if (edit_->SelAnchor != edit_->SelEnd) {
    SetSelection(nearest, nearest);
  } else {
    edit_->SelAnchor = edit_->SelEnd = nearest;
  }
}

// --- Editing: messages ------------------------------------------------------------------------

void TZnTextContainer::HandleMessage(TMessage& message) {
  // Messages count only during an edit; the handlers below rely on its context and on the owner's
  // canvas.
  if (edit_ == nullptr) return;
  const uint8_t shift = GetShiftState();
  // One drawing around the whole message: the layout the caret stands on is current.
  BeginDraw(*ownerInfo_->Canvas);
  try {
    Relayout();
    Dispatch(message, shift);
  } catch (...) {
    EndDraw();
    throw;
  }
  // The message may have ended the edit by now. EndDraw uses only the drawing context, so it works
  // all the same.
  EndDraw();
}

void TZnTextContainer::Dispatch(TMessage& message, uint8_t shift) {
  switch (message.Msg) {
    case CN_KEYDOWN:
      HandleKeyNotify(message, shift);
      break;
    case WM_KEYDOWN:
      HandleKeyDown(message, shift);
      break;
    case WM_CHAR:
      HandleChar(message);
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      HandleMouse(message);
      break;
    default:
      break;
  }
}

void TZnTextContainer::HandleKeyNotify(TMessage& message, uint8_t shift) {
  // A Result of 1 marks the key as handled. Enter depends on the style: multiline text ends the
  // edit with Ctrl+Enter and leaves plain Enter to HandleChar, semi-multiline text does the
  // reverse, and single-line text ends with Enter alone.
  const uint16_t key = static_cast<uint16_t>(message.WParam & 0xFFFF);
  const bool ctrlOnly = shift == kCtrlBit;
  if (ctrlOnly && key == 'A') {
    SelectAll();
    message.Result = 1;
  } else if (key == VK_ESCAPE && shift == 0) {
    message.Result = FinishEdit(kEditCancelled) ? 1 : 0;
  } else if (key == VK_RETURN) {
    if ((style_ & tsMultiline) != 0) {
      if (ctrlOnly) {
        FinishEdit(kEditEnter);
        message.Result = 1;
      }
    } else if ((style_ & tsSemiMultiline) != 0) {
      if (ctrlOnly) {
        InsertText("\r\n");
      } else {
        FinishEdit(kEditEnter);
      }
      message.Result = 1;
    } else if (shift == 0) {
      FinishEdit(kEditEnter);
      message.Result = 1;
    }
  }
}

void TZnTextContainer::HandleKeyDown(TMessage& message, uint8_t shift) {
  const uint16_t key = static_cast<uint16_t>(message.WParam & 0xFFFF);
  const bool ctrl = (shift & kCtrlBit) != 0;
  const bool extend = (shift & kShiftBit) != 0;
  // Read before anything moves, because CaretMoved needs the old position to extend a selection.
  const int32_t old = CaretIndex();
  switch (key) {
    case VK_BACK:
      if (SelStart() >= SelEnd()) {
        if (old > 1) {
          ApplyKey(kMaskKeyBackspace, 0);
          // Taken from the selection, where ApplyKey left it: TextEdited drops the layout, and
          // CaretIndex would then answer 1.
          const int32_t index = edit_->SelEnd;
          TextEdited();
          BeginDraw(*ownerInfo_->Canvas);
          Relayout();
          SetCaretIndex(index);
          EndDraw();
        }
      } else {
        DeleteSelection();
      }
      break;
    case VK_DELETE:
      if (SelStart() >= SelEnd()) {
        if (old <= static_cast<int32_t>(text_.size())) {
          ApplyKey(kMaskKeyDelete, 0);
          const int32_t index = edit_->SelEnd;
          TextEdited();
          BeginDraw(*ownerInfo_->Canvas);
          Relayout();
          SetCaretIndex(index);
          EndDraw();
        }
      } else {
        DeleteSelection();
      }
      break;
    case VK_HOME:
    case VK_END: {
      int32_t column = 0;
      // The end is that of the line as laid out, so in wrapped text it is the wrap and not the end
      // of the paragraph.
      if (key == VK_END && lines_ != nullptr && lines_->Count() > 0)
        column = lines_->Line(std::clamp(edit_->CaretLine, 0, lines_->Count() - 1)).Length;
      SetCaretPos(column, edit_->CaretLine);
      CaretMoved(old, CaretIndex(), extend);
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      const int32_t count = lines_ != nullptr ? lines_->Count() : 0;
      const int32_t line = key == VK_UP ? std::max(0, edit_->CaretLine - 1)
                                        : std::min(std::max(0, count - 1), edit_->CaretLine + 1);
      // Passing the column unchanged makes SetCaretPos look for the place under the remembered
      // CaretX. On the first or last line the number stays the same and the caret does not move.
      SetCaretPos(edit_->CaretCol, line);
      CaretMoved(old, CaretIndex(), extend);
      break;
    }
    case VK_LEFT:
    case VK_RIGHT: {
      const int32_t index = MoveHorizontally(old, key == VK_RIGHT, ctrl);
      if (index != old) SetCaretIndex(index);
      CaretMoved(old, index, extend);
      break;
    }
    default:
      // Other keys leave the Result alone, so they count as not handled.
      return;
  }
  message.Result = 1;
}

void TZnTextContainer::HandleChar(TMessage& message) {
  const char c = static_cast<char>(message.WParam & 0xFF);
  message.Result = 0;
  // Swallows one character equal to SkipChar and clears it. A different character is processed as
  // usual and leaves SkipChar set.
  if (SkipChar != 0 && c == SkipChar) {
    SkipChar = 0;
    return;
  }
  const auto code = static_cast<unsigned char>(c);
  // Control characters are dropped apart from Enter, which adds a CR LF pair in the two multiline
  // styles and nothing in single-line text.
  if (code < 32 && code != 13) return;
  if (code == 13) {
    if ((style_ & (tsMultiline | tsSemiMultiline)) == 0) return;
    InsertText("\r\n");
    return;
  }
  InsertText(std::string_view(&c, 1));
}

void TZnTextContainer::HandleMouse(TMessage& message) {
  // The signed 16-bit casts keep coordinates negative when the mouse is dragged left of or above
  // the window; PointToCaret then limits them to the text.
  const TPoint point{static_cast<int16_t>(message.LParam & 0xFFFF),
                     static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
  if (message.Msg == WM_LBUTTONUP) {
    edit_->MouseDown = false;
    return;
  }
  // Movement matters only while the button pressed in this text is held.
  if (message.Msg == WM_MOUSEMOVE && !edit_->MouseDown) return;
  const int32_t old = CaretIndex();
  const TPoint caret = PointToCaret(point);
  SetCaretPos(caret.X, caret.Y);
  const int32_t nearest = NearestCaretPos(CaretIndex(), old);
  if (nearest != CaretIndex()) SetCaretIndex(nearest);
  if (message.Msg == WM_LBUTTONDOWN) {
    edit_->MouseDown = true;
    SetSelection(nearest, nearest);
  } else {
    // The anchor stays where the button went down, so dragging back past it selects to the left.
    SetSelection(edit_->SelAnchor, nearest);
    message.Result = 1;
  }
}

// --- Storage ----------------------------------------------------------------------------------

void TZnTextContainer::SaveProps(TComponentSaver& saver) {
  // The flags tell LoadProps which of the other values to read, so a property without its flag is
  // neither written nor loaded.
  if (modifyFlags_ != 0) saver.WriteValue("ModifyFlags", FlagsToCell(&modifyFlags_, 1));
  if ((modifyFlags_ & kTextModified) != 0) saver.WriteValue("Text", StrToCell(text_));
  if ((modifyFlags_ & kTextStyleModified) != 0) {
    // The low byte goes first, the order in which ReadFlagBytes joins them: 0x0102 is stored as 02
    // 01.
    const uint8_t bytes[2] = {static_cast<uint8_t>(style_ & 0xFF), static_cast<uint8_t>(style_ >> 8)};
    saver.WriteValue("TextStyle", FlagsToCell(bytes, 2));
  }
  if ((modifyFlags_ & kTextBordersModified) != 0) saver.WriteValue("Borders", RectToCell(borders_));
  if ((modifyFlags_ & kTextFontModified) != 0 && font_ != nullptr)
    saver.WriteValue("Font", TComponentSaver::SaveToCell(*font_));
}

void TZnTextContainer::LoadProps(TComponentSaver& saver) {
  // Without a stored value the current flags stay and decide what is read below. A value that is
  // missing despite its flag leaves its property as it was.
  if (PCell cell = saver.ReadValue("ModifyFlags")) modifyFlags_ = static_cast<uint8_t>(ReadFlagBytes(cell, 1));
  if ((modifyFlags_ & kTextModified) != 0) {
    if (PCell cell = saver.ReadValue("Text")) SetText(CellToStr(cell));
  }
  if ((modifyFlags_ & kTextStyleModified) != 0) {
    if (PCell cell = saver.ReadValue("TextStyle")) SetTextStyle(static_cast<TTextStyle>(ReadFlagBytes(cell, 2)));
  }
  if ((modifyFlags_ & kTextFontModified) != 0) {
    if (PCell cell = saver.ReadValue("Font")) {
      // Read into a copy, so that a damaged font leaves the container's as it was.
      auto loaded = std::make_unique<TZnFont>();
      // Starting from the present font keeps its values for properties that the cell does not set.
      if (font_ != nullptr) loaded->Assign(*font_);
      TComponentSaver::LoadFromCell(*loaded, cell);
      // Limits the loaded sizes before the font is attached, since Bound itself reports nothing.
      loaded->Bound();
      if (font_ == nullptr) {
        FontOwned = true;
        loaded->SetCharset(DEFAULT_CHARSET);
        SetFont(loaded.release());
      } else {
        // The existing font object is kept and filled, so pointers to it stay valid and one change
        // is reported.
        font_->Assign(*loaded);
      }
    }
  }
  if ((modifyFlags_ & kTextBordersModified) != 0) {
    if (PCell cell = saver.ReadValue("Borders")) SetBorders(CellToRect(cell));
  }
}

// --- Start-up ---------------------------------------------------------------------------------

void RegisterTextContainer() {
  // Style is cut to its low four bits, one for each of the four names listed. Orientation is not
  // among the published properties.
  RegisterPublishedProps(
      TZnFont::StaticClass(),
      {
          OrdinalProp<TZnFont>("Charset", TPropKind::Integer, DEFAULT_CHARSET,
                               [](const TZnFont& f) { return f.Charset(); },
                               [](TZnFont& f, int32_t v) { f.SetCharset(static_cast<uint8_t>(v)); }),
          OrdinalProp<TZnFont>("Color", TPropKind::Integer, std::nullopt,
                               [](const TZnFont& f) { return static_cast<int32_t>(f.Color()); },
                               [](TZnFont& f, int32_t v) { f.SetColor(static_cast<TColor>(v)); }),
          OrdinalProp<TZnFont>("Height", TPropKind::Integer, 0, [](const TZnFont& f) { return f.Height(); },
                               [](TZnFont& f, int32_t v) { f.SetHeight(v); }),
          TextProp<TZnFont>("Name", [](const TZnFont& f) { return f.Name(); },
                            [](TZnFont& f, std::string_view v) { f.SetName(v); }),
          OrdinalProp<TZnFont>("Size", TPropKind::Integer, std::nullopt, [](const TZnFont& f) { return f.Size(); },
                               [](TZnFont& f, int32_t v) { f.SetSize(v); }),
          OrdinalProp<TZnFont>(
              "Style", TPropKind::Set, std::nullopt, [](const TZnFont& f) { return f.Style(); },
              [](TZnFont& f, int32_t v) { f.SetStyle(static_cast<uint8_t>(v & 0x0F)); },
              {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}),
      });
}

void UnregisterTextContainer() { UnregisterPublishedProps(TZnFont::StaticClass()); }

}  // namespace zn
