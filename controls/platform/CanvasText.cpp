// The canvas's text: measuring, TextOut and DrawText.
//
// A line of text is drawn in two steps: Pango draws its glyphs (at the face's whole-pixel
// advances) into a coverage mask of the line, upright; the mask is then laid onto the
// pixels in the text colour, turned by the font's orientation, through the canvas clip.
// So text turned by 90 degrees has exactly the pixels of upright text, turned, and
// underline and strike-out lines turn with it.
//
// DrawText lays text out itself from the advances: lines break at CR, LF and CR LF;
// DT_WORDBREAK breaks a line at the last space that lets it fit (the spaces at the break
// are dropped; a word wider than the rectangle stays whole and overflows); the ellipses
// cut a line that is still too wide and end it with "...".
#include <pango/pangocairo.h>

#include <algorithm>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/CanvasState.h"
#include "controls/platform/FontFace.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr std::string_view kEllipsis = "...";

int32_t Extent(const TFontFace& face, std::string_view text) {
  int32_t w = 0;
  for (char c : text) w += face.Advances[static_cast<unsigned char>(c)];
  return w;
}

// Turns a point of the upright line (u along the text, v down from the top of its cell,
// pixel units) into a device pixel for the orientation, around the device point (x, y).
inline void Turn(int32_t orientation, int32_t x, int32_t y, int32_t u, int32_t v, int32_t& dx,
                 int32_t& dy) {
  switch (orientation) {
    case 900: dx = x + v; dy = y - u - 1; break;
    case 1800: dx = x - u - 1; dy = y - v - 1; break;
    case 2700: dx = x - v - 1; dy = y + u; break;
    default: dx = x + u; dy = y + v; break;
  }
}

int32_t OrientationOf(const TFont& font) {
  const int32_t o = ((font.Orientation % 3600) + 3600) % 3600;
  return (o == 900 || o == 1800 || o == 2700) ? o : 0;
}

// The device rectangle that the upright cell (0, 0, width, height) turns into.
TRect TurnedRect(int32_t orientation, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t ax, ay, bx, by;
  Turn(orientation, x, y, 0, 0, ax, ay);
  Turn(orientation, x, y, width - 1, height - 1, bx, by);
  return TRect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
}

// The clip rectangles of the canvas, narrowed by an extra device rectangle when given.
std::vector<TRect> ClipWith(TCanvas::TState& s, const TRect* extra) {
  std::vector<TRect> rects;
  for (const TRect& c : s.Clip()) {
    const TRect r = extra ? IntersectRects(c, *extra) : c;
    if (!IsRectEmpty(r)) rects.push_back(r);
  }
  return rects;
}

void FillRects(TCanvas::TState& s, const std::vector<TRect>& clip, const TRect& device,
               uint32_t pixel) {
  for (const TRect& c : clip) {
    const TRect r = IntersectRects(c, device);
    for (int32_t y = r.Top; y < r.Bottom; ++y) std::fill(s.Row(y) + r.Left, s.Row(y) + r.Right, pixel);
  }
}

// Draws the glyphs of a piece of a line whose cell starts u0 pixels along the line from
// device (x, y), through the clip rectangles.
void DrawPiece(TCanvas::TState& s, const TFontFace& face, const TFont& font, int32_t orientation,
               int32_t x, int32_t y, int32_t u0, std::string_view text,
               const std::vector<TRect>& clip) {
  const int32_t width = Extent(face, text);
  const int32_t height = face.Metric.Height;
  // The mask: the piece's cell with room around it for glyphs that reach outside.
  const int32_t pad = face.Em + 2;
  const int32_t mw = width + 2 * pad, mh = height + 2 * pad;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    RaiseError("cairo: нет памяти для текста"_cp);
  }
  cairo_t* cr = cairo_create(mask);
  PangoLayout* layout = NewLineLayout(face, text);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, pad, pad + face.Metric.Ascent);
  if (PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0))
    pango_cairo_show_layout_line(cr, line);
  g_object_unref(layout);
  if (font.Style & fsUnderline) {
    cairo_rectangle(cr, pad, pad + face.UnderlineTop, width, face.UnderlineHeight);
    cairo_fill(cr);
  }
  if (font.Style & fsStrikeOut) {
    cairo_rectangle(cr, pad, pad + face.StrikeTop, width, face.StrikeHeight);
    cairo_fill(cr);
  }
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    RaiseError(std::string("cairo: ") + cairo_status_to_string(status));
  }

  const uint8_t* bits = cairo_image_surface_get_data(mask);
  const int32_t stride = cairo_image_surface_get_stride(mask);
  const TColor c = ResolveColor(font.Color);
  const uint32_t cr8 = c & 0xFF, cg8 = (c >> 8) & 0xFF, cb8 = (c >> 16) & 0xFF;
  for (int32_t my = 0; my < mh; ++my) {
    const uint8_t* row = bits + static_cast<std::size_t>(my) * stride;
    for (int32_t mx = 0; mx < mw; ++mx) {
      const uint32_t a = row[mx];
      if (a == 0) continue;
      int32_t dx, dy;
      Turn(orientation, x, y, u0 + mx - pad, my - pad, dx, dy);
      bool visible = false;
      for (const TRect& r : clip)
        if (dx >= r.Left && dx < r.Right && dy >= r.Top && dy < r.Bottom) {
          visible = true;
          break;
        }
      if (!visible) continue;
      uint32_t& p = s.Row(dy)[dx];
      auto mix = [a](uint32_t fg, uint32_t bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
      const uint32_t b = mix(cb8, p & 0xFF), g = mix(cg8, (p >> 8) & 0xFF),
                     r = mix(cr8, (p >> 16) & 0xFF);
      p = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_destroy(mask);
}

// The longest piece drawn through one mask, in pixels along the line.
constexpr int32_t kPieceWidth = 4096;

// Draws one line with the top-left of its cell at device (x, y). With a solid brush the
// cell is filled first unless backgroundDone says the caller filled the background. Only
// the characters that can reach the clip are drawn, in pieces of a bounded width.
void DrawLine(TCanvas::TState& s, const TFont& font, const TBrush& brush, int32_t x, int32_t y,
              std::string_view text, const TRect* extraClip, bool backgroundDone) {
  const TFontFace& face = FontFaceOf(font);
  const int32_t orientation = OrientationOf(font);
  const int32_t width = Extent(face, text);
  const int32_t height = face.Metric.Height;
  const std::vector<TRect> clip = ClipWith(s, extraClip);
  if (clip.empty() || text.empty()) return;
  if (brush.Style == TBrushStyle::bsSolid && !backgroundDone && width > 0)
    FillRects(s, clip, TurnedRect(orientation, x, y, width, height), PixelOf(brush.Color));

  // The span of the clip along the line, in pixels from the line's start.
  TRect box;
  for (const TRect& r : clip) box = UnionRects(box, r);
  int32_t from, to;
  switch (orientation) {
    case 900: from = y - box.Bottom; to = y - box.Top; break;
    case 1800: from = x - box.Right; to = x - box.Left; break;
    case 2700: from = box.Top - y; to = box.Bottom - y; break;
    default: from = box.Left - x; to = box.Right - x; break;
  }
  const int32_t reach = face.Em + 2;  // how far a glyph's ink may lie outside its cell
  int32_t u = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const int32_t advance = face.Advances[static_cast<unsigned char>(text[i])];
    if (u + advance + reach > from) break;
    u += advance;
    ++i;
  }
  while (i < text.size() && u - reach < to) {
    const std::size_t start = i;
    const int32_t u0 = u;
    while (i < text.size() && (i == start || u - u0 < kPieceWidth) && u - reach < to) {
      u += face.Advances[static_cast<unsigned char>(text[i])];
      ++i;
    }
    DrawPiece(s, face, font, orientation, x, y, u0, text.substr(start, i - start), clip);
  }
}

struct TLine {
  std::string text;
  int32_t width = 0;
};

// The source lines of the text: split at CR LF, CR and LF.
std::vector<std::string_view> SourceLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// How many characters from the start fit in the width.
std::size_t FitCount(const TFontFace& face, std::string_view text, int32_t width) {
  int32_t w = 0;
  std::size_t n = 0;
  for (; n < text.size(); ++n) {
    w += face.Advances[static_cast<unsigned char>(text[n])];
    if (w > width) break;
  }
  return n;
}

std::string_view TrimTrailingSpaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Breaks a source line into lines of at most the width at spaces.
void WrapLine(const TFontFace& face, std::string_view line, int32_t width,
              std::vector<std::string_view>& out) {
  std::size_t pos = 0;
  if (line.empty()) {
    out.push_back(line);
    return;
  }
  while (pos < line.size()) {
    const std::string_view rest = line.substr(pos);
    const std::size_t fit = FitCount(face, rest, width);
    if (fit >= rest.size()) {
      out.push_back(rest);
      return;
    }
    std::size_t end;
    if (rest[fit] == ' ') {
      end = fit;
    } else {
      const std::size_t space = fit == 0 ? std::string_view::npos : rest.rfind(' ', fit - 1);
      if (space != std::string_view::npos && TrimTrailingSpaces(rest.substr(0, space)).size() > 0) {
        end = space;
      } else {
        // The first word alone is too wide: it stays whole.
        const std::size_t wordStart = rest.find_first_not_of(' ');
        end = rest.find(' ', wordStart == std::string_view::npos ? 0 : wordStart);
        if (end == std::string_view::npos) end = rest.size();
      }
    }
    out.push_back(TrimTrailingSpaces(rest.substr(0, end)));
    std::size_t next = end;
    while (next < rest.size() && rest[next] == ' ') ++next;
    pos += next;
  }
}

// The line cut so that it and "..." fit in the width: at a character, or with
// DT_WORD_ELLIPSIS at the end of a word (at a character when not even one word fits).
std::string WithEllipsis(const TFontFace& face, std::string_view line, int32_t width,
                         bool atWord) {
  const int32_t room = width - Extent(face, kEllipsis);
  std::size_t keep = room <= 0 ? 0 : FitCount(face, line, room);
  if (atWord) {
    std::size_t k = keep;
    while (k > 0 && !(k == line.size() || line[k] == ' ') ) --k;
    if (k > 0) keep = k;
  }
  std::string cut(TrimTrailingSpaces(line.substr(0, keep)));
  cut += kEllipsis;
  return cut;
}

}  // namespace

void TCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
  const TPoint o = state_->origin;
  DrawLine(*state_, Font, Brush, x + o.X, y + o.Y, text, nullptr, false);
  state_->penPos = TPoint{x + TextExtent(text).cx, y};
}

void TCanvas::TextRect(const TRect& rect, int32_t x, int32_t y, std::string_view text) {
  const TPoint o = state_->origin;
  const TRect device = OffsetRect(rect, o.X, o.Y);
  if (Brush.Style == TBrushStyle::bsSolid)
    FillRects(*state_, ClipWith(*state_, &device), device, PixelOf(Brush.Color));
  DrawLine(*state_, Font, Brush, x + o.X, y + o.Y, text, &device, true);
}

TSize TCanvas::TextExtent(std::string_view text) {
  const TFontFace& face = FontFaceOf(Font);
  return TSize{Extent(face, text), face.Metric.Height};
}

TTextMetric TCanvas::GetTextMetrics() { return FontFaceOf(Font).Metric; }

TSize TCanvas::GetTextExtentExPoint(std::string_view text, int32_t maxExtent, int32_t* fit,
                                    std::vector<int32_t>* extents) {
  const TFontFace& face = FontFaceOf(Font);
  if (extents) extents->clear();
  int32_t w = 0;
  int32_t fitting = 0;
  bool full = false;
  for (char c : text) {
    w += face.Advances[static_cast<unsigned char>(c)];
    if (extents) extents->push_back(w);
    if (!full && w <= maxExtent) ++fitting;
    else full = true;
  }
  if (fit) *fit = fitting;
  return TSize{w, face.Metric.Height};
}

int32_t TCanvas::DrawText(std::string_view text, TRect& rect, uint32_t format) {
  const TFontFace& face = FontFaceOf(Font);
  const int32_t lineHeight = face.Metric.Height;
  const int32_t width = rect.Right - rect.Left;
  const bool calc = (format & DT_CALCRECT) != 0;

  std::vector<std::string_view> pieces;
  if (!text.empty()) {
    const std::vector<std::string_view> sources =
        (format & DT_SINGLELINE) ? std::vector<std::string_view>{text} : SourceLines(text);
    for (std::string_view source : sources) {
      if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) WrapLine(face, source, width, pieces);
      else pieces.push_back(source);
    }
  }
  std::vector<TLine> lines;
  lines.reserve(pieces.size());
  const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;
  for (std::string_view piece : pieces) {
    TLine line{std::string(piece), Extent(face, piece)};
    if (ellipsis && !calc && line.width > width) {
      line.text = WithEllipsis(face, piece, width, (format & DT_WORD_ELLIPSIS) != 0);
      line.width = Extent(face, line.text);
    }
    lines.push_back(std::move(line));
  }
  const int32_t total = static_cast<int32_t>(lines.size()) * lineHeight;

  if (calc) {
    int32_t widest = 0;
    for (const TLine& line : lines) widest = std::max(widest, line.width);
    rect.Right = rect.Left + widest;
    rect.Bottom = rect.Top + total;
    return total;
  }

  int32_t top = rect.Top;
  const bool single = (format & DT_SINGLELINE) != 0;
  if (single && (format & DT_VCENTER)) top = rect.Top + (rect.Bottom - rect.Top - total) / 2;
  else if (single && (format & DT_BOTTOM)) top = rect.Bottom - total;

  const TPoint o = state_->origin;
  const TRect device = OffsetRect(rect, o.X, o.Y);
  const TRect* clip = (format & DT_NOCLIP) ? nullptr : &device;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TLine& line = lines[i];
    int32_t x = rect.Left;
    if (format & DT_CENTER) x = rect.Left + (width - line.width) / 2;
    else if (format & DT_RIGHT) x = rect.Right - line.width;
    DrawLine(*state_, Font, Brush, x + o.X, top + static_cast<int32_t>(i) * lineHeight + o.Y,
             line.text, clip, false);
  }
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top - rect.Top + total;
  return total;
}

}  // namespace zn
