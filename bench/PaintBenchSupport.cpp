/*
 * Generates a repeatable grid of coloured boxes and paints it by two routes. Both painters walk
 * PaintScene's vector in order, since later rows cover the bottom of earlier ones. The cairo route
 * keeps absolute coordinates, while the canvas route moves clip and origin for each child.
 */
#include "bench/PaintBenchSupport.h"

namespace zn::bench {

namespace {

void SetColor(cairo_t* cr, TColor color) {
  const TColor c = ResolveColor(color);
  // Red sits in the low byte, blue in the third.
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

constexpr TColor kBackground = 0x00F0F0F0;

}  // namespace

std::vector<TPaintChild> PaintScene(int32_t count) {
  std::vector<TPaintChild> children;
  children.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = (i % 25) * 40;
    // Multiplying before dividing keeps the fraction: row 39 gives 39 * 675 / 40 = 658, so its
    // bottom is 683.
    const int32_t y = (i / 25) * (kPaintHeight - 25) / 40;
    // The sum stays within 0x404040 to 0xFFFFFE; the product overflows int32_t from i = 10852.
    const TColor fill = static_cast<TColor>(0x404040 + (i * 0x030507) % 0xBFBFBF) & 0xFFFFFF;
    children.push_back(TPaintChild{TRect{x, y, x + 40, y + 25}, fill, 0x00202020});
  }
  return children;
}

void PaintBareCairo(cairo_t* cr, const std::vector<TPaintChild>& children) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  SetColor(cr, kBackground);
  cairo_paint(cr);
  for (const TPaintChild& c : children) {
    const TRect& r = c.Bounds;
    SetColor(cr, c.Fill);
    cairo_rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    cairo_fill(cr);
    SetColor(cr, c.Frame);
    // A one-pixel stroke straddles its path, so the half-pixel inset keeps it on whole pixels
    // inside the child.
    cairo_rectangle(cr, r.Left + 0.5, r.Top + 0.5, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
    cairo_stroke(cr);
  }
  cairo_surface_flush(cairo_get_target(cr));
}

void PaintWithCanvas(TCanvas& canvas, const std::vector<TPaintChild>& children) {
  canvas.ClearBaseClip();
  canvas.SetOrigin(TPoint{});
  canvas.FillRect(TRect{0, 0, canvas.Width(), canvas.Height()}, kBackground);
  for (const TPaintChild& c : children) {
    const TRect& r = c.Bounds;
    canvas.SetBaseClip(TRegion(r));
    canvas.SetOrigin(TPoint{r.Left, r.Top});
    const TRect client{0, 0, r.Right - r.Left, r.Bottom - r.Top};
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = c.Fill;
    canvas.FillRect(client);
    canvas.Brush.Color = c.Frame;
    canvas.FrameRect(client);
  }
  // Drops the last child's clip and origin, which would otherwise stay on the caller's canvas.
  canvas.ClearBaseClip();
  canvas.SetOrigin(TPoint{});
}

}  // namespace zn::bench
