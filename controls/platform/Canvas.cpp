#include "controls/platform/Canvas.h"

#include <cmath>

#include "foundation/Errors.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

int32_t TFont::EmPixels() const {
  if (Height != 0) return Height < 0 ? -Height : Height;
  return static_cast<int32_t>(std::lround(Size * 96.0 / 72.0));
}

struct TCanvas::TState {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  TPoint origin;
  TPoint penPos;
  bool smoothing = false;
};

TCanvas::TCanvas(TPixelSurface& surface) : state_(std::make_unique<TState>()) {
  state_->bits = surface.Pixels.data();
  state_->width = surface.Width;
  state_->height = surface.Height;
  state_->stride = surface.RowBytes();
}

TCanvas::TCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
    : state_(std::make_unique<TState>()) {
  state_->bits = pixels;
  state_->width = width;
  state_->height = height;
  state_->stride = stride;
}

TCanvas::TCanvas(cairo_surface_t* surface) : state_(std::make_unique<TState>()) {
  state_->bits = cairo_image_surface_get_data(surface);
  state_->width = cairo_image_surface_get_width(surface);
  state_->height = cairo_image_surface_get_height(surface);
  state_->stride = cairo_image_surface_get_stride(surface);
}

TCanvas::~TCanvas() = default;

int32_t TCanvas::Width() const { return state_->width; }
int32_t TCanvas::Height() const { return state_->height; }
uint8_t* TCanvas::Bits() const { return state_->bits; }
int32_t TCanvas::Stride() const { return state_->stride; }

void TCanvas::SetSmoothing(bool on) { state_->smoothing = on; }
bool TCanvas::Smoothing() const { return state_->smoothing; }
void TCanvas::SetOrigin(const TPoint& origin) { state_->origin = origin; }
TPoint TCanvas::Origin() const { return state_->origin; }
void TCanvas::OffsetOrigin(int32_t dx, int32_t dy) {
  state_->origin.X += dx;
  state_->origin.Y += dy;
}

void TCanvas::SetBaseClip(const TRegion&) {}
void TCanvas::ClearBaseClip() {}
void TCanvas::SelectClipRect(const TRect&) {}
void TCanvas::SelectClipRegion(const TRegion&) {}
void TCanvas::IntersectClipRect(const TRect&) {}
void TCanvas::ExcludeClipRect(const TRect&) {}
void TCanvas::ResetClip() {}
bool TCanvas::GetClipRegion(TRegion&) const { return false; }
TRegion TCanvas::VisibleRegion() const { return TRegion(TRect{0, 0, Width(), Height()}); }
TRect TCanvas::ClipRect() const { return VisibleRegion().Bounds(); }
bool TCanvas::RectVisible(const TRect& rect) const { return VisibleRegion().Intersects(rect); }
void TCanvas::Save() {}
void TCanvas::Restore() {}

void TCanvas::FillRect(const TRect& rect) { FillRect(rect, Brush.Color); }
void TCanvas::FillRect(const TRect&, TColor) {}
void TCanvas::FrameRect(const TRect&) {}
void TCanvas::InvertRect(const TRect&) {}
void TCanvas::Rectangle(const TRect&) {}
void TCanvas::RoundRect(const TRect&, int32_t, int32_t) {}
void TCanvas::Ellipse(const TRect&) {}
void TCanvas::Polygon(const std::vector<TPoint>&) {}
void TCanvas::Polyline(const std::vector<TPoint>&) {}
void TCanvas::MoveTo(int32_t x, int32_t y) { state_->penPos = TPoint{x, y}; }
void TCanvas::LineTo(int32_t x, int32_t y) { state_->penPos = TPoint{x, y}; }
TPoint TCanvas::PenPos() const { return state_->penPos; }
void TCanvas::DrawFocusRect(const TRect&) {}
void TCanvas::GradientFill(const TRect&, TColor, TColor, bool) {}
TColor TCanvas::GetPixel(int32_t, int32_t) const { return 0xFFFFFFFF; }
void TCanvas::SetPixel(int32_t, int32_t, TColor) {}

void TCanvas::BeginPath() {}
void TCanvas::PathMoveTo(double, double) {}
void TCanvas::PathLineTo(double, double) {}
void TCanvas::PathArc(double, double, double, double, double, double) {}
void TCanvas::PathRectangle(double, double, double, double) {}
void TCanvas::PathEllipse(double, double, double, double) {}
void TCanvas::CloseFigure() {}
void TCanvas::EndPath() {}
void TCanvas::FillPath() {}
void TCanvas::StrokePath() {}
void TCanvas::StrokeAndFillPath() {}
void TCanvas::FillPathAlpha(TColor, uint8_t) {}
void TCanvas::FillPathGradient(const TRect&, TColor, uint8_t, TColor, uint8_t, bool) {}

void TCanvas::BitBlt(int32_t, int32_t, int32_t, int32_t, const TCanvas&, int32_t, int32_t,
                     uint32_t) {}
void TCanvas::BitBlt(int32_t, int32_t, int32_t, int32_t, const TPixelSurface&, int32_t,
                     int32_t, uint32_t) {}
void TCanvas::StretchBlt(const TRect&, const TCanvas&, const TRect&) {}
void TCanvas::StretchBlt(const TRect&, const TPixelSurface&, const TRect&) {}
void TCanvas::AlphaBlend(const TRect&, const TCanvas&, const TRect&, uint8_t, bool) {}
void TCanvas::AlphaBlend(const TRect&, const TPixelSurface&, const TRect&, uint8_t, bool) {}

void TCanvas::TextOut(int32_t, int32_t, std::string_view) {}
void TCanvas::TextRect(const TRect&, int32_t, int32_t, std::string_view) {}
TSize TCanvas::TextExtent(std::string_view text) {
  return TSize{static_cast<int32_t>(text.size()) * 6, 13};
}
TTextMetric TCanvas::GetTextMetrics() { return TTextMetric{13, 11, 2, 2, 0, 6, 12}; }
TSize TCanvas::GetTextExtentExPoint(std::string_view text, int32_t, int32_t* fit,
                                    std::vector<int32_t>* extents) {
  if (fit) *fit = static_cast<int32_t>(text.size());
  if (extents) extents->assign(text.size(), 0);
  return TextExtent(text);
}
int32_t TCanvas::DrawText(std::string_view, TRect&, uint32_t) { return 0; }

cairo_t* TCanvas::BeginCairo() { RaiseError("not built yet"); }
void TCanvas::EndCairo() {}

}  // namespace zn
