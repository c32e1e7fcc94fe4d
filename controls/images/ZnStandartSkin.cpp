/*
 * Paints controls as flat fills, gradients and one-pixel lines worked out from a rectangle, a
 * frame style and a state mask. The tool methods draw on the bound canvas themselves or hand over
 * to the skinpaint functions, which take the tool as a parameter. PaintFrame and GetInnerRect work
 * as a pair: the second leaves out the pixels the first covers, so a new thickness has to go into
 * both. Rectangles are half-open, hence r - 1 and b - 1 for the last column and row. The
 * TSkinStandart constructor assigns the tools to their slots, and RegisterStandardSkin makes such
 * a skin current.
 */
#include "controls/images/ZnStandartSkin.h"

#include <algorithm>
#include <cmath>

#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace skinpaint {

void Line(TCanvas& canvas, TColor color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Chain(canvas, color, {TPoint{x1, y1}, TPoint{x2, y2}});
}

// Sets the pen in full and leaves it that way, so callers need no pen setup before the call and
// can't count on their own pen after it. To close a ring, repeat the first point at the end: it
// was already painted by the first segment, so the unpainted end leaves no gap.
void Chain(TCanvas& canvas, TColor color, const std::vector<TPoint>& points) {
  if (points.empty()) return;
  canvas.Pen.Color = color;
  canvas.Pen.Width = 1;
  canvas.Pen.Style = TPenStyle::psSolid;
  canvas.Pen.Mode = TPenMode::pmCopy;
  canvas.MoveTo(points[0].X, points[0].Y);
  for (std::size_t i = 1; i < points.size(); ++i) canvas.LineTo(points[i].X, points[i].Y);
}

void PanelFrame(TSkinToolCustom& tool, TCanvas& canvas, const TRect& rect, TFrameStyle style,
                int32_t width, TSkinBoxSides sides, TVisualState state) {
  // Depends on the enum order: the styles up to fsDashDot are the ones the base tool draws. The
  // qualified call skips virtual dispatch; a plain tool.PaintFrame would come back here through
  // TNewPanelSkin::PaintFrame and recurse without end.
  if (style <= fsDashDot) {
    tool.TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
    return;
  }
  if (style != fsRaised && style != fsSunken) return;
  TColor light = tool.StateColor(0xF0F0F0, state, 1);
  TColor dark = tool.StateColor(0x808080, state, 1);
  // Sunken is the same bevel with the two colours exchanged, so the drawing below needs no second
  // case.
  if (style == fsSunken) std::swap(light, dark);
  const auto [l, t, r, b] = rect;
  // Lines end at b or r because the end point stays unpainted; the last pixel is b - 1 or r - 1.
  // Right and bottom come last, so with four sides the top right and bottom left corners end up in
  // the second colour.
  if ((sides & fsLeft) != 0) Line(canvas, light, l, t, l, b);
  if ((sides & fsTop) != 0) Line(canvas, light, l, t, r, t);
  if ((sides & fsRight) != 0) Line(canvas, dark, r - 1, t, r - 1, b);
  if ((sides & fsBottom) != 0) Line(canvas, dark, l, b - 1, r, b - 1);
}

void PanelInnerRect(TSkinToolCustom& tool, const TRect& rect, TFrameStyle style, TRect& inner,
                    int32_t width, TSkinBoxSides sides) {
  // A bevel is one pixel thick in PanelFrame whatever width was asked for, so the caller's width
  // counts for the other styles alone.
  const bool bevel = style == fsRaised || style == fsSunken;
  tool.TSkinToolCustom::GetInnerRect(rect, style, inner, bevel ? 1 : width, sides);
}

void FormBackground(TCanvas& canvas, const TRect& rect) { canvas.FillRect(rect, 0xC0C0C0); }

// The sides argument reaches the base frame but not the bevel, which is drawn around the whole
// rectangle. From the edge inwards a bevel takes one outer ring, one inner ring and then width
// silver rings: for width 2 these lie at offsets 0, 1, 2 and 3, and FormInnerRect starts at offset
// 4.
void FormFrame(TSkinToolCustom& tool, TCanvas& canvas, const TRect& rect, TFrameStyle style,
               int32_t width, TSkinBoxSides sides, TVisualState state) {
  tool.TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
  if (style != fsRaised && style != fsSunken) return;
  const bool raised = style == fsRaised;
  const auto [l, t, r, b] = rect;
  const TColor outerLight = raised ? 0xC0C0C0 : 0x808080;
  const TColor outerDark = raised ? 0x000000 : 0xF0F0F0;
  const TColor innerLight = raised ? 0xF0F0F0 : 0x000000;
  const TColor innerDark = raised ? 0x808080 : 0xC0C0C0;
  // The two outer chains share their end points. The first paints the bottom left corner and stops
  // short of the top right one, where the second begins; the second stops short of the bottom
  // left. The inner pair does the same one pixel further in.
  Chain(canvas, outerLight, {{l, b - 1}, {l, t}, {r - 1, t}});
  Chain(canvas, outerDark, {{r - 1, t}, {r - 1, b - 1}, {l, b - 1}});
  Chain(canvas, innerLight, {{l + 1, b - 2}, {l + 1, t + 1}, {r - 2, t + 1}});
  Chain(canvas, innerDark, {{r - 2, t + 1}, {r - 2, b - 2}, {l + 1, b - 2}});
  for (int32_t k = 0; k < width; ++k) {
    const int32_t x1 = l + k + 2, y1 = t + k + 2, x2 = r - k - 3, y2 = b - k - 3;
    // Stops once a ring would turn inside out. In an 8 x 8 rectangle at 0,0 the rings run from 2
    // to 5 and from 3 to 4; the third would run from 4 to 3, so a large width draws just two.
    if (x2 < x1 || y2 < y1) break;
    Chain(canvas, 0xC0C0C0, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}});
  }
}

void FormInnerRect(TSkinToolCustom& tool, const TRect& rect, TFrameStyle style, TRect& inner,
                   int32_t width, TSkinBoxSides sides) {
  tool.TSkinToolCustom::GetInnerRect(rect, style, inner, width, sides);
  // Replaces the base result for bevels: two pixels for the light and dark rings plus width for
  // the silver ones, on four sides regardless of sides, as FormFrame draws them.
  if (style == fsRaised || style == fsSunken)
    inner = TRect{rect.Left + width + 2, rect.Top + width + 2, rect.Right - width - 2,
                  rect.Bottom - width - 2};
}

namespace {

// The caption box and the height of the frame line beside it.
int32_t CaptionLine(TCustomGroupBoxSkin& tool, const TRect& rect, TRect& cap, int32_t least) {
  tool.GetCaptionRect(rect, cap);
  // Halves the caption height in integers: a box from 0 to 13 puts the line at 6. For a box
  // without height at 0 the lower bound wins, which leaves room above the line.
  return std::max(cap.Top + (cap.Bottom - cap.Top) / 2, least);
}

}  // namespace

// Fills a band behind the caption and two-pixel strips along the other edges, then draws the
// outline over them; the reverse order would wipe the outline out. The middle is not touched, so
// its content is left to whoever paints the background.
void GroupBoxFrame(TCustomGroupBoxSkin& tool, TCanvas& canvas, const TRect& rect, bool cutCorners) {
  TRect cap;
  const int32_t y = CaptionLine(tool, rect, cap, 2);
  const auto [l, t, r, b] = rect;
  const TColor back = ResolveColor(tool.BackgroundColor);
  canvas.FillRect(TRect{l, t, r, std::max(cap.Bottom, 2)}, back);
  canvas.FillRect(TRect{l, t, l + 2, b}, back);
  canvas.FillRect(TRect{l, b - 2, r, b}, back);
  canvas.FillRect(TRect{r - 2, t, r, b}, back);
  const TColor frame = ResolveColor(tool.FrameColor);
  // Both outlines run from the caption's left edge down, along the bottom and back up to its right
  // edge, which leaves the gap for the text. Cut corners swap each right angle for a two-pixel
  // diagonal: with l = 0 and y = 6 the line goes from (2, 6) to (0, 8).
  if (cutCorners) {
    Chain(canvas, frame,
          {{cap.Left, y}, {l + 2, y}, {l, y + 2}, {l, b - 3}, {l + 2, b - 1}, {r - 3, b - 1},
           {r - 1, b - 3}, {r - 1, y + 2}, {r - 3, y}, {cap.Right, y}});
  } else {
    Chain(canvas, frame, {{cap.Left, y}, {l, y}, {l, b - 1}, {r - 1, b - 1}, {r - 1, y}, {cap.Right, y}});
  }
}

void GroupBoxInnerRect(TCustomGroupBoxSkin& tool, const TRect& rect, TFrameStyle style, TRect& inner,
                       TSkinBoxSides sides) {
  tool.TSkinToolCustom::GetInnerRect(rect, style, inner, 2, sides);
  // The top inset is the larger of the caption height and the frame's own inset. With a caption
  // height of 16 and an inset of 2 the content starts 16 below rect.Top; with no caption height
  // the inset of 2 remains.
  inner.Top = rect.Top + std::max(tool.CaptionHeight, inner.Top - rect.Top);
}

// Fills just the caption band, with 4 pixels below it, and the left indent; nothing is painted at
// the right and bottom, where this style has no frame. The title line is two pieces, so the
// caption's own width stays free of it.
void LightGroupBoxFrame(TCustomGroupBoxSkin& tool, TCanvas& canvas, const TRect& rect) {
  TRect cap;
  const int32_t y = CaptionLine(tool, rect, cap, 1);
  const auto [l, t, r, b] = rect;
  const TColor back = ResolveColor(tool.BackgroundColor);
  canvas.FillRect(TRect{l, t, r, std::max(cap.Bottom, 1) + 4}, back);
  canvas.FillRect(TRect{l, t, l + tool.CaptionIndent, b}, back);
  const TColor frame = ResolveColor(tool.FrameColor);
  Line(canvas, frame, l, y, cap.Left, y);
  Line(canvas, frame, cap.Right, y, r, y);
}

// Uses the same indent and the same 4 pixels below the caption as LightGroupBoxFrame, so change
// them together. With rect.Top 0 and a caption bottom of 13 the content starts at 17; right and
// bottom are not reduced.
void LightGroupBoxInnerRect(TCustomGroupBoxSkin& tool, const TRect& rect, TRect& inner) {
  TRect cap;
  tool.GetCaptionRect(rect, cap);
  inner = TRect{rect.Left + tool.CaptionIndent, rect.Top + std::max(cap.Bottom, 1) + 4, rect.Right,
                rect.Bottom};
}

}  // namespace skinpaint

namespace {

using skinpaint::Chain;
using skinpaint::Line;

// The corner pixels of the rounded edit and button: each corner whose two sides are
// drawn gets the parent's colour outside and the state's grey one step inside.
void RoundCorners(TSkinToolCustom& tool, TCanvas& canvas, const TRect& rect, TSkinBoxSides sides,
                  TVisualState state) {
  const auto [l, t, r, b] = rect;
  const TColor outside = ResolveColor(tool.ParentColor);
  const TColor inside = tool.StateColor(0x808080, state, 1);
  struct Corner {
    TSkinBoxSides Sides;
    TPoint Outer, Inner;
  };
  const Corner corners[] = {
      {fsLeft | fsTop, {l, t}, {l + 1, t + 1}},
      {fsTop | fsRight, {r - 1, t}, {r - 2, t + 1}},
      {fsRight | fsBottom, {r - 1, b - 1}, {r - 2, b - 2}},
      {fsBottom | fsLeft, {l, b - 1}, {l + 1, b - 2}},
  };
  for (const Corner& c : corners) {
    // Both sides of a corner must be present, so the mask is compared with c.Sides and not with 0.
    // Left, top and bottom without right give two corners: top left and bottom left.
    if ((sides & c.Sides) != c.Sides) continue;
    canvas.SetPixel(c.Outer.X, c.Outer.Y, outside);
    canvas.SetPixel(c.Inner.X, c.Inner.Y, inside);
  }
}

// DrawFrameSides in one colour: the frame state is 0 here, so FrameColor is the colour.
void SolidSides(TSkinToolCustom& tool, const TRect& rect, TSkinBoxSides sides, TColor color) {
  // DrawFrameSides takes its colour from the tool and not from a parameter. The old value is put
  // back on an exception too, or the temporary colour would stay behind as the tool's own
  // FrameColor.
  const TColor kept = tool.FrameColor;
  tool.FrameColor = color;
  try {
    tool.DrawFrameSides(rect, fsSolid, sides, 1);
  } catch (...) {
    tool.FrameColor = kept;
    throw;
  }
  tool.FrameColor = kept;
}

// The button gradient's top and bottom colours for a state.
void ButtonColors(TColor b, TVisualState state, TColor& top, TColor& bottom) {
  const bool down = (state & vsDown) != 0, hot = (state & vsHot) != 0;
  // Hot lightens the base first, so both ends of the gradient move together; down then exchanges
  // them, which puts the darker end on top. The two states combine.
  const TColor base = hot ? ShiftColor(b, 20) : b;
  top = ShiftColor(base, 20);
  bottom = ShiftColor(base, -5);
  if (down) std::swap(top, bottom);
}

void ButtonBackground(TSkinToolCustom& tool, TCanvas& canvas, const TRect& rect, TVisualState state) {
  const TColor b = ResolveColor(tool.BackgroundColor);
  // Blocked is tested first and wins over down and hot: the fill is flat, without a gradient.
  if ((state & vsBlocked) != 0) {
    canvas.FillRect(rect, tool.StateColor(b, state, 0));
    return;
  }
  TColor top = 0, bottom = 0;
  ButtonColors(b, state, top, bottom);
  FillGradient(canvas, rect, top, 1, bottom);
}

constexpr int32_t kItemBitmapHeight = 40;
// TColor keeps blue in the high byte and red in the low one, so this is E0 blue, 68 green and 28
// red.
constexpr TColor kItemSelected = 0xE06828;
constexpr TColor kItemPressed = 0xB4B4B4;

// Builds a strip one pixel wide, which is enough because the gradient runs vertically and
// PaintBackground stretches it to the item. The buffer must have its size before the gradient is
// written: 1 x 40 pixels with 4 entries each make 160.
TPixelSurface ItemBitmap(TColor color) {
  TPixelSurface s;
  s.Width = 1;
  s.Height = kItemBitmapHeight;
  s.Pixels.assign(static_cast<std::size_t>(kItemBitmapHeight) * 4, 0);
  FillBitmapGradient(color, ShiftColor(color, 40), s);
  return s;
}

}  // namespace

// --- Panel ---------------------------------------------------------------------------------

void TNewPanelSkin::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                               TVisualState state) {
  skinpaint::PanelFrame(*this, BoundCanvas(), rect, style, width, sides, state);
}

void TNewPanelSkin::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                                 TSkinBoxSides sides) {
  skinpaint::PanelInnerRect(*this, rect, style, inner, width, sides);
}

// --- Form ----------------------------------------------------------------------------------

void TPanelSkin::PaintBackground(const TRect& rect, TVisualState) {
  skinpaint::FormBackground(BoundCanvas(), rect);
}

void TPanelSkin::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                            TVisualState state) {
  skinpaint::FormFrame(*this, BoundCanvas(), rect, style, width, sides, state);
}

void TPanelSkin::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                              TSkinBoxSides sides) {
  skinpaint::FormInnerRect(*this, rect, style, inner, width, sides);
}

// --- Edit ----------------------------------------------------------------------------------

void TEditSkin::PaintBackground(const TRect& rect, TVisualState state) {
  TCanvas& canvas = BoundCanvas();
  canvas.FillRect(rect, StateColor(BackgroundColor, state, 0));
  if ((state & vsFocused) == 0) return;
  const auto [l, t, r, b] = rect;
  // Pen and brush get the same colour, so the triangle's outline and inside form one solid mark.
  // In a 100 x 20 edit at 0,0 its corners are (95, 19), (99, 15) and (99, 19). Both settings
  // remain on the canvas afterwards.
  canvas.Pen.Color = kItemSelected;
  canvas.Pen.Width = 1;
  canvas.Pen.Style = TPenStyle::psSolid;
  canvas.Pen.Mode = TPenMode::pmCopy;
  canvas.Brush.Color = kItemSelected;
  canvas.Brush.Style = TBrushStyle::bsSolid;
  canvas.Polygon({{r - 5, b - 1}, {r - 1, b - 5}, {r - 1, b - 1}});
}

void TEditSkin::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                           TVisualState state) {
  TSkinToolCustom::PaintFrame(rect, style, width, sides, state);
  if (style != fsRaised && style != fsSunken) return;
  // Hot shifts the two greys and focus blends the result towards the highlight colour; the effects
  // are independent and may both apply.
  const int32_t h = (state & vsHot) != 0 ? 20 : 0;
  const int32_t w = (state & vsFocused) != 0 ? 200 : 0;
  const TColor highlight = ResolveColor(HighlightColor);
  const auto [l, t, r, b] = rect;
  TCanvas& canvas = BoundCanvas();
  Chain(canvas, BlendColors(ShiftColor(0x808080, h), highlight, w),
        {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
  // The inner line covers just the left and top, one pixel inside the closed outline. The frame is
  // therefore two pixels thick there and one at the right and bottom, which GetInnerRect mirrors.
  Chain(canvas, BlendColors(ShiftColor(0xC8C8C8, h), highlight, w), {{l + 1, b - 2}, {l + 1, t + 1}, {r - 1, t + 1}});
}

void TEditSkin::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                             TSkinBoxSides sides) {
  TSkinToolCustom::GetInnerRect(rect, style, inner, width, sides);
  if (style != fsRaised && style != fsSunken) return;
  // The first pixel of width is already in the fixed 2 and 1 below, so widths 0 and 1 give the
  // same result: 2 off left and top, 1 off right and bottom. Width 3 gives 4 and 3.
  const int32_t w = width > 0 ? width - 1 : 0;
  inner = TRect{rect.Left + w + 2, rect.Top + w + 2, rect.Right - w - 1, rect.Bottom - w - 1};
}

void TRoundedEditSkin::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                                  TVisualState state) {
  // The corners go on after the frame because they overwrite its pixels; drawn first, they would
  // be covered by the outline.
  TEditSkin::PaintFrame(rect, style, width, sides, state);
  RoundCorners(*this, BoundCanvas(), rect, sides, state);
}

// --- Button --------------------------------------------------------------------------------

void TButtonSkin::PaintBackground(const TRect& rect, TVisualState state) {
  ButtonBackground(*this, BoundCanvas(), rect, state);
}

// Ignores style and width: the frame is two one-pixel rings on the requested sides. The outer one
// is plain; the inner one is a single colour when down and a light and dark bevel otherwise.
// GetInnerRect therefore passes on a fixed 2 in place of the caller's width.
void TButtonSkin::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides sides,
                             TVisualState state) {
  TCanvas& canvas = BoundCanvas();
  TRect inner;
  TSkinToolCustom::GetInnerRect(rect, fsSolid, inner, 1, sides);
  SolidSides(*this, rect, sides, StateColor(0x808080, state, 1));
  if ((state & vsDown) != 0) {
    SolidSides(*this, inner, sides, StateColor(0xE0E0E0, state, 1));
    return;
  }
  const TColor light = StateColor(0xF0F0F0, state, 1);
  const TColor dark = StateColor(0xA8A8A8, state, 1);
  const auto [l, t, r, b] = inner;
  if ((sides & fsLeft) != 0) Line(canvas, light, l, t, l, b);
  if ((sides & fsTop) != 0) Line(canvas, light, l, t, r, t);
  if ((sides & fsRight) != 0) Line(canvas, dark, r - 1, t, r - 1, b);
  if ((sides & fsBottom) != 0) Line(canvas, dark, l, b - 1, r, b - 1);
}

void TButtonSkin::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t,
                               TSkinBoxSides sides) {
  TNewPanelSkin::GetInnerRect(rect, style, inner, 2, sides);
}

void TRoundedButtonSkin::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width,
                                    TSkinBoxSides sides, TVisualState state) {
  TButtonSkin::PaintFrame(rect, style, width, sides, state);
  RoundCorners(*this, BoundCanvas(), rect, sides, state);
}

// --- Form header ---------------------------------------------------------------------------

void TFormCaptionSkin::PaintBackground(const TRect& rect, TVisualState) {
  const TColor b = ResolveColor(BackgroundColor);
  FillGradient(BoundCanvas(), rect, ShiftColor(b, 20), 1, ShiftColor(b, -50));
}

// --- Item ----------------------------------------------------------------------------------

TItemSkin::TItemSkin() {
  FrameColor = kItemSelected;
  // The gradient is built for kItemSelected, not for the tool's BackgroundColor. If the two differ
  // at the first paint, PaintBackground builds it again and SelectedBuilds goes from 1 to 2.
  BuildSelected(kItemSelected);
  pressed_ = ItemBitmap(kItemPressed);
}

void TItemSkin::BuildSelected(TColor color) {
  // Keeps the colour as given, before ResolveColor, because PaintBackground compares it with the
  // unresolved BackgroundColor. Storing the resolved value could make the two differ on every
  // paint and rebuild the strip each time.
  selectedFor_ = color;
  selected_ = ItemBitmap(ResolveColor(color));
  ++selectedBuilds_;
}

void TItemSkin::PaintBackground(const TRect& rect, TVisualState state) {
  if (BackgroundColor != selectedFor_) BuildSelected(BackgroundColor);
  const TPixelSurface* look = nullptr;
  // Focus wins over down when both are set. With neither, nothing is painted and whatever lies
  // beneath the item stays visible.
  if ((state & vsFocused) != 0) {
    look = &selected_;
  } else if ((state & vsDown) != 0) {
    look = &pressed_;
  }
  if (look == nullptr) return;
  BoundCanvas().StretchBlt(rect, *look, TRect{0, 0, look->Width, look->Height});
}

void TItemSkin::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides, TVisualState state) {
  // An item in its plain state has no frame, though GetInnerRect still reserves the two pixels, so
  // its content doesn't shift when the state changes.
  if (state == 0) return;
  TCanvas& canvas = BoundCanvas();
  const TColor b = (state & vsFocused) != 0 ? ResolveColor(FrameColor) : 0x808080;
  SolidSides(*this, rect, kAllSides, b);
  const auto [l, t, r, bottom] = rect;
  // The dark chain follows the right and bottom, the light one the left and top, one pixel inside
  // the outline. The light chain is drawn second and takes the two corners they share, top right
  // and bottom left.
  Chain(canvas, ShiftColor(b, -50), {{r - 2, t + 1}, {r - 2, bottom - 2}, {l - 1, bottom - 2}});
  Chain(canvas, ShiftColor(b, 100), {{l + 1, bottom - 2}, {l + 1, t + 1}, {r - 1, t + 1}});
}

void TItemSkin::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t,
                             TSkinBoxSides sides) {
  TSkinToolCustom::GetInnerRect(rect, style, inner, 2, sides);
}

// --- Grid header ---------------------------------------------------------------------------

TGridHeaderSkin::TGridHeaderSkin() { BackgroundColor = 0xE0E0E0; }

void TGridHeaderSkin::PaintFrame(const TRect& rect, TFrameStyle, int32_t width, TSkinBoxSides sides,
                                 TVisualState state) {
  TCanvas& canvas = BoundCanvas();
  // Applies to the side strips; the top and bottom bands are two lines thick whatever the width.
  // GetInnerRect uses the same minimum, so both must change together.
  width = std::max(width, 2);
  const auto [l, t, r, b] = rect;
  int32_t top = 0, bottom = 0;
  if ((sides & fsTop) != 0) {
    Line(canvas, StateColor(0xF0F0F0, state, 1), l, t, r, t);
    Line(canvas, StateColor(0xE0E0E0, state, 1), l, t + 1, r, t + 1);
    top = 2;
  }
  if ((sides & fsBottom) != 0) {
    Line(canvas, StateColor(0xA8A8A8, state, 1), l, b - 2, r, b - 2);
    Line(canvas, StateColor(0x808080, state, 1), l, b - 1, r, b - 1);
    bottom = 2;
  }
  // Fills a side strip with the inherited button gradient and draws a separator on its right edge,
  // two pixels short at both ends. For a 100 x 20 header at 0,0 with four sides and width 4, the
  // left strip spans 0 to 4 by 2 to 18, and its separator stands at x = 3 from y = 4 to 15.
  auto strip = [&](const TRect& s) {
    PaintBackground(s, state);
    Line(canvas, StateColor(0x808080, state, 1), s.Right - 1, s.Top + 2, s.Right - 1, s.Bottom - 2);
  };
  // The strips begin below the top lines and end above the bottom ones, since their fill is
  // painted later and would cover them.
  if ((sides & fsLeft) != 0) strip(TRect{l, t + top, l + width, b - bottom});
  if ((sides & fsRight) != 0) strip(TRect{r - width, t + top, r, b - bottom});
}

void TGridHeaderSkin::GetInnerRect(const TRect& rect, TFrameStyle, TRect& inner, int32_t width,
                                   TSkinBoxSides sides) {
  width = std::max(width, 2);
  inner = rect;
  if ((sides & fsLeft) != 0) inner.Left += width;
  if ((sides & fsRight) != 0) inner.Right -= width;
  if ((sides & fsTop) != 0) inner.Top += 2;
  if ((sides & fsBottom) != 0) inner.Bottom -= 2;
}

// --- Group boxes ---------------------------------------------------------------------------

TGroupBoxSkin::TGroupBoxSkin() { FrameColor = kItemSelected; }

void TGroupBoxSkin::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides, TVisualState) {
  skinpaint::GroupBoxFrame(*this, BoundCanvas(), rect, true);
}

void TGroupBoxSkin::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t,
                                 TSkinBoxSides sides) {
  skinpaint::GroupBoxInnerRect(*this, rect, style, inner, sides);
}

TLiteGroupBoxSkin::TLiteGroupBoxSkin() { FrameColor = kItemSelected; }

void TLiteGroupBoxSkin::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides, TVisualState) {
  skinpaint::LightGroupBoxFrame(*this, BoundCanvas(), rect);
}

void TLiteGroupBoxSkin::GetInnerRect(const TRect& rect, TFrameStyle, TRect& inner, int32_t, TSkinBoxSides) {
  skinpaint::LightGroupBoxInnerRect(*this, rect, inner);
}

// --- Splitter ------------------------------------------------------------------------------

void TSpacerSkin::PaintBackground(const TRect& rect, TVisualState state) {
  TCanvas& canvas = BoundCanvas();
  // The fill comes first and is painted even where the splitter turns out too small for grip
  // marks.
  TSkinToolCustom::PaintBackground(rect, state);
  const int32_t w = std::max(rect.Right - rect.Left, 0);
  const int32_t h = std::max(rect.Bottom - rect.Top, 0);
  // The marks follow the longer side; a square counts as horizontal.
  const bool vertical = w < h;
  const int32_t length = std::max(w, h), breadth = std::min(w, h);
  // From 40 pixels on, the marks take up a smaller share of the length. Length 39 gives 37 / 8 = 4
  // marks, length 40 gives 38 / 8 / 1.5 = 3, and length 100 gives 8.
  const double f = length >= 40 ? 1.5 : 1.0;
  const int32_t n = static_cast<int32_t>(std::trunc((length - 2) / 8.0 / f));
  // A mark is 3 x 3 pixels, so a narrower splitter gets none. Lengths below 10 give n = 0.
  if (breadth < 3 || n < 1) return;
  // Marks start 8 pixels apart, so from the first start to the far edge of the last is 8 * (n - 1)
  // + 2. For a 100 x 6 splitter at 0,0, n is 8 and span 58: x runs from 50 - 29 = 21 to 77, and y
  // is 2.
  const int32_t span = 8 * n - 6;
  const int32_t cx = rect.Left + (rect.Right - rect.Left) / 2;
  const int32_t cy = rect.Top + (rect.Bottom - rect.Top) / 2;
  const TColor b = ResolveColor(BackgroundColor);
  const TColor dot = ShiftColor(b, -80), shine = ShiftColor(b, 40);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = vertical ? cx - 1 : cx - span / 2 + 8 * i;
    const int32_t y = vertical ? cy - span / 2 + 8 * i : cy - 1;
    canvas.SetPixel(x, y, dot);
    // Three light pixels below the dot and one beside it at y + 1; the chain's end at (x + 2, y)
    // stays unpainted, so the upper right of the mark keeps the fill.
    Chain(canvas, shine, {{x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
  }
}

// Paints each requested side as a small splitter of its own, with grip marks where the strip is
// large enough. Strips overlap at the corners, and top and bottom, painted last, cover the ends of
// left and right.
void TSpacerSkin::PaintFrame(const TRect& rect, TFrameStyle, int32_t width, TSkinBoxSides sides,
                             TVisualState state) {
  if (width == 0) return;
  const auto [l, t, r, b] = rect;
  if ((sides & fsLeft) != 0) PaintBackground(TRect{l, t, l + width, b}, state);
  if ((sides & fsRight) != 0) PaintBackground(TRect{r - width, t, r, b}, state);
  if ((sides & fsTop) != 0) PaintBackground(TRect{l, t, r, t + width}, state);
  if ((sides & fsBottom) != 0) PaintBackground(TRect{l, b - width, r, b}, state);
}

// --- The skin ------------------------------------------------------------------------------

TSkinStandart::TSkinStandart() {
  // Ownership of the tools passes to the skin. Button and tab get separate objects of one class,
  // so a colour set on one doesn't change the other.
  SetTool(skPanel, std::make_unique<TNewPanelSkin>());
  SetTool(skEditor, std::make_unique<TRoundedEditSkin>());
  SetTool(skButton, std::make_unique<TRoundedButtonSkin>());
  SetTool(skForm, std::make_unique<TPanelSkin>());
  SetTool(skFormHeader, std::make_unique<TFormCaptionSkin>());
  SetTool(skTab, std::make_unique<TRoundedButtonSkin>());
  SetTool(skPage, std::make_unique<TSkinToolCustom>());
  SetTool(skItem, std::make_unique<TItemSkin>());
  SetTool(skScrollBar, std::make_unique<TScrollBarSkin>());
  SetTool(skGridHeader, std::make_unique<TGridHeaderSkin>());
  SetTool(skGroupBox, std::make_unique<TGroupBoxSkin>());
  SetTool(skGroupBoxLight, std::make_unique<TLiteGroupBoxSkin>());
  SetTool(skSplitter, std::make_unique<TSpacerSkin>());
}

// The view refers to text kept in static storage by SkinClass, so it stays valid after this skin
// object is gone.
std::string_view TSkinStandart::GetName() const { return SkinClass().Name; }

const TSkinClass& TSkinStandart::SkinClass() {
  // Declared before skinClass, so the text exists when the class record is built and is destroyed
  // after it. Both are created on the first call and shared by later ones.
  static const std::string name = "Стандартный"_cp;
  static const TSkinClass skinClass{name, []() -> std::unique_ptr<TSkinCustom> {
                                      return std::make_unique<TSkinStandart>();
                                    }};
  return skinClass;
}

void RegisterStandardSkin() {
  // The class record is registered before a skin of that class becomes current. The manager
  // receives a fresh instance here, separate from those the record's factory creates.
  SkinManager().RegisterSkin(TSkinStandart::SkinClass());
  SkinManager().SetSkin(std::make_unique<TSkinStandart>());
}

}  // namespace zn
