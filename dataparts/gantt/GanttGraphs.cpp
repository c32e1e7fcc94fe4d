/*
 * Turns (x, y) points into pixels and draws them as step bars, a step outline and a zero line. A
 * graph hands its rectangle and the clip to its items in list order; each item asks the graph's
 * scales for pixels relative to the rectangle and adds the rectangle's corner. The vertical scale
 * starts out inverted, so larger values lie higher. Graph and items point at each other; SetGraph
 * changes both sides together, and the graph's destructor alone cuts the link by hand.
 */
#include "dataparts/gantt/GanttGraphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "controls/core/SkinTools.h"
#include "dataparts/gantt/GanttScales.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

// Casting a double outside the int32_t range is undefined, so such values are clamped; NaN is
// caught first, because it fails both comparisons.
int32_t TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Whether the rectangle shares a pixel with the clip. A rectangle given upside down (a
// bar of a value below zero) shares none.
bool Meets(const TRect& r, const TRect& clip) {
  // Edges are half-open: spans 0..10 and 10..20 give 10 < 10 and do not meet.
  return std::max(r.Left, clip.Left) < std::min(r.Right, clip.Right) &&
         std::max(r.Top, clip.Top) < std::min(r.Bottom, clip.Bottom);
}

constexpr int32_t kGradientHeight = 40;

}  // namespace

template <class TRecord>
TRecord TTemplateVector<TRecord>::GetPoint(int32_t index) const {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= PointCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return records_[static_cast<size_t>(index)];
}

// The body of GetPoint is visible in this source alone, so a further record type needs its own
// instantiation here.
template class TTemplateVector<TDoublePoint>;

// --- Scales ----------------------------------------------------------------------------------

int32_t TLinearScale::PixelOf(int32_t size, double value) const {
  const double range = Max - Min;
  // On a scale of 0..1000 over 100 pixels, 250 gives 25, and 74 when inverted.
  const int32_t p = range == 0 ? 0 : TruncToInt((value - Min) * (size / range));
  return Inverted ? size - p - 1 : p;
}

double TLinearScale::ValueAt(int32_t pixel, int32_t size) const {
  // Undoes the mirroring first: pixel 74 of 100 becomes 25 and reads as 250 on 0..1000.
  const int32_t p = Inverted ? size - pixel - 1 : pixel;
  if (Max == Min || size == 0) return Min;
  return Min + p * (Max - Min) / size;
}

int32_t TGraphicGanttScale::PixelOf(int32_t, double value) const {
  return ScaleInfo != nullptr ? ScalePixelOf(*ScaleInfo, value) : 0;
}

double TGraphicGanttScale::ValueAt(int32_t pixel, int32_t) const {
  return ScaleInfo != nullptr ? ScaleDateAt(*ScaleInfo, pixel) : 0;
}

// --- Items ------------------------------------------------------------------------------------

TGraphicItem::~TGraphicItem() { SetGraph(nullptr); }

void TGraphicItem::SetGraph(TGraphic* graph) {
  // Joining the same graph again must not move the item to the end of the list, which is the
  // drawing order.
  if (graph == graph_) return;
  if (graph_ != nullptr) {
    auto& items = graph_->items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
  graph_ = graph;
  if (graph_ != nullptr) graph_->items_.push_back(this);
}

void TGraphicHistogramm::EnsureGradient() {
  if (gradient_ != nullptr && gradientFrom_ == CurveColor && gradientTo_ == Color2) return;
  auto bitmap = std::make_unique<TPixelSurface>();
  bitmap->Width = 1;
  bitmap->Height = kGradientHeight;
  bitmap->Pixels.assign(static_cast<size_t>(kGradientHeight) * 4, 0);
  FillBitmapGradient(CurveColor, Color2, *bitmap);
  gradient_ = std::move(bitmap);
  gradientFrom_ = CurveColor;
  gradientTo_ = Color2;
}

void TGraphicHistogramm::Draw(TCanvas& canvas, const TRect& rect, const TRect& clip) {
  TGraphic* graph = Graph();
  if (graph == nullptr) return;
  const int32_t w = std::max(0, rect.Right - rect.Left);
  const int32_t h = std::max(0, rect.Bottom - rect.Top);
  const int32_t zeroY = graph->VScale().PixelOf(h, 0) + rect.Top;
  const std::vector<TDoublePoint>& points = Points.Records();
  auto xOf = [&](const TDoublePoint& p) { return graph->HScale().PixelOf(w, p.X) + rect.Left; };
  auto yOf = [&](const TDoublePoint& p) { return graph->VScale().PixelOf(h, p.Y) + rect.Top; };

  if (Filled && points.size() > 1) {
    const bool solid = ResolveColor(CurveColor) == ResolveColor(Color2);
    if (!solid) EnsureGradient();
    int32_t prevX = xOf(points[0]);
    int32_t prevY = yOf(points[0]);
    // The last point gets no bar of its own; it just ends the bar before it. A point left of its
    // predecessor gives a bar that Meets rejects.
    for (size_t i = 1; i < points.size(); ++i) {
      const int32_t x = xOf(points[i]);
      const int32_t y = yOf(points[i]);
      // The bar carries the value of the point on its left; it is not normalised.
      const TRect bar{prevX, prevY, x, zeroY};
      if (Meets(bar, clip)) {
        if (solid) {
          canvas.FillRect(bar, CurveColor);
        } else {
          canvas.StretchBlt(bar, *gradient_, TRect{0, 0, 1, kGradientHeight});
        }
      }
      prevX = x;
      prevY = y;
    }
  }

  if (OutlinePen.Width > 0 && !points.empty()) {
    canvas.Pen = OutlinePen;
    int32_t prevY = yOf(points[0]);
    canvas.MoveTo(xOf(points[0]), prevY);
    for (size_t i = 1; i < points.size(); ++i) {
      const int32_t x = xOf(points[i]);
      const int32_t y = yOf(points[i]);
      // Across at the old height, then up or down at the new x: this makes the steps.
      canvas.LineTo(x, prevY);
      canvas.LineTo(x, y);
      prevY = y;
    }
  }
}

void TGraphicZeroLine::Draw(TCanvas& canvas, const TRect& rect, const TRect&) {
  TGraphic* graph = Graph();
  if (graph == nullptr || LinePen.Width <= 0) return;
  // The same mapping as zeroY of the bars, so the line runs along their foot.
  const int32_t y = graph->VScale().PixelOf(std::max(0, rect.Bottom - rect.Top), 0) + rect.Top;
  canvas.Pen = LinePen;
  canvas.MoveTo(rect.Left, y);
  canvas.LineTo(rect.Right, y);
}

// --- The graph ------------------------------------------------------------------------------

TGraphic::TGraphic() : hScale_(std::make_unique<TLinearScale>()), vScale_(std::make_unique<TLinearScale>()) {
  vScale_->Inverted = true;
}

TGraphic::~TGraphic() {
  // The list is emptied and each link cut before the delete, so the item's own SetGraph(nullptr)
  // returns at once and does not touch the graph being destroyed.
  std::vector<TGraphicItem*> items;
  items.swap(items_);
  for (TGraphicItem* item : items) {
    item->graph_ = nullptr;
    delete item;
  }
}

void TGraphic::SetHScale(std::unique_ptr<TGraphicScale> scale) {
  // Refusing nil keeps HScale() valid; references taken from it earlier die with the old scale.
  if (scale == nullptr) return;
  hScale_ = std::move(scale);
  GraphChanged();
}

void TGraphic::SetVScale(std::unique_ptr<TGraphicScale> scale) {
  if (scale == nullptr) return;
  vScale_ = std::move(scale);
  GraphChanged();
}

void TGraphic::AddItem(TGraphicItem* item) {
  if (item != nullptr) item->SetGraph(this);
}

void TGraphic::RemoveItem(TGraphicItem* item) {
  // An item of another graph stays where it is.
  if (item != nullptr && item->graph_ == this) item->SetGraph(nullptr);
}

void TGraphic::DrawGraph(TCanvas& canvas, const TRect& rect, const TRect& clip) {
  // A copy, so that an item that leaves the graph while drawing does not upset the walk.
  const std::vector<TGraphicItem*> items = items_;
  for (TGraphicItem* item : items) item->Draw(canvas, rect, clip);
}

}  // namespace zn
