// A small drawing kit for graphs of (x, y) points inside a rectangle: a graph owns a
// horizontal and a vertical scale and a list of items (a step graph, a zero line) that
// draw in list order. The Gantt chart maps x through its date scale and y through a
// linear axis that grows upwards.
//
// Ownership: a graph owns its scales and its items; an item attached to a graph is
// freed with it, and an item freed on its own leaves its graph first.
//
// Main thread only (drawing goes to a canvas).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/platform/Canvas.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TScaleInfo;
class TGraphic;

// A growing array of fixed records.
template <class TRecord>
class TTemplateVector {
 public:
  int32_t PointCount() const { return static_cast<int32_t>(records_.size()); }
  void ClearPoints() { records_.clear(); }
  // A copy of the record; an index outside the array raises the list index error.
  TRecord GetPoint(int32_t index) const;
  void AddPoint(const TRecord& record) { records_.push_back(record); }
  const std::vector<TRecord>& Records() const { return records_; }

 private:
  std::vector<TRecord> records_;
};

struct TDoublePoint {
  double X = 0;
  double Y = 0;
};

class TVectorDoublePoint : public TTemplateVector<TDoublePoint> {};

// --- Scales ----------------------------------------------------------------------------------

class TGraphicScale {
 public:
  virtual ~TGraphicScale() = default;
  double Min = 0;
  double Max = 1000;
  bool Inverted = false;

  virtual int32_t PixelOf(int32_t size, double value) const = 0;
  virtual double ValueAt(int32_t pixel, int32_t size) const = 0;
};

// Trunc((v - Min) x size / (Max - Min)), mirrored as size - p - 1 when inverted. With
// Max = Min there is no mapping: every value lies on the zero line (pixel 0, or size - 1
// when inverted) and every pixel reads as Min.
class TLinearScale : public TGraphicScale {
 public:
  int32_t PixelOf(int32_t size, double value) const override;
  double ValueAt(int32_t pixel, int32_t size) const override;
};

// Dates through a time scale of the chart, which it does not own; the size is not used.
class TGraphicGanttScale : public TGraphicScale {
 public:
  TScaleInfo* ScaleInfo = nullptr;
  int32_t PixelOf(int32_t size, double value) const override;
  double ValueAt(int32_t pixel, int32_t size) const override;
};

// --- Items ------------------------------------------------------------------------------------

class TGraphicItem {
 public:
  TGraphicItem() = default;
  // Leaves the graph.
  virtual ~TGraphicItem();
  TGraphicItem(const TGraphicItem&) = delete;
  TGraphicItem& operator=(const TGraphicItem&) = delete;

  TGraphic* Graph() const { return graph_; }
  // Leaves the current graph and joins the new one (nil: none), which then owns it.
  void SetGraph(TGraphic* graph);

  virtual void Draw(TCanvas& canvas, const TRect& rect, const TRect& clip) = 0;

 private:
  friend class TGraphic;
  TGraphic* graph_ = nullptr;
};

class TGraphicCurve : public TGraphicItem {
 public:
  TVectorDoublePoint Points;
  TColor CurveColor = clRed;
};

// A step graph: each bar runs from a point to the next one at the height of the point
// on its left, down (or up) to the zero line, filled with a solid colour or a vertical
// gradient, and outlined as steps.
class TGraphicHistogramm : public TGraphicCurve {
 public:
  TGraphicHistogramm() { CurveColor = clRed; }

  TColor Color2 = clBlue;
  TPen OutlinePen;  // width 1, black
  bool Filled = true;

  void Draw(TCanvas& canvas, const TRect& rect, const TRect& clip) override;

  // The 1 x 40 gradient, made at the first draw with two different colours; nil before.
  const TPixelSurface* GradientBitmap() const { return gradient_.get(); }

 private:
  void EnsureGradient();

  std::unique_ptr<TPixelSurface> gradient_;
  TColor gradientFrom_ = 0;
  TColor gradientTo_ = 0;
};

// A horizontal line at value 0.
class TGraphicZeroLine : public TGraphicItem {
 public:
  TGraphicZeroLine() { LinePen.Color = 0xC0C0C0; }
  TPen LinePen;
  void Draw(TCanvas& canvas, const TRect& rect, const TRect& clip) override;
};

// --- The graph ------------------------------------------------------------------------------

class TGraphic {
 public:
  // A linear horizontal scale and an inverted linear vertical one.
  TGraphic();
  // Frees the items, then the scales.
  virtual ~TGraphic();
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  TGraphicScale& HScale() const { return *hScale_; }
  TGraphicScale& VScale() const { return *vScale_; }
  // The previous scale is freed; a nil scale is refused (the graph always maps).
  void SetHScale(std::unique_ptr<TGraphicScale> scale);
  void SetVScale(std::unique_ptr<TGraphicScale> scale);
  virtual void GraphChanged() {}

  const std::vector<TGraphicItem*>& Items() const { return items_; }
  // The graph takes the item (SetGraph).
  void AddItem(TGraphicItem* item);
  // Takes the item out of the list; the caller owns it then.
  void RemoveItem(TGraphicItem* item);

  // Every item's Draw in list order.
  void DrawGraph(TCanvas& canvas, const TRect& rect, const TRect& clip);

 private:
  friend class TGraphicItem;

  std::unique_ptr<TGraphicScale> hScale_;
  std::unique_ptr<TGraphicScale> vScale_;
  std::vector<TGraphicItem*> items_;  // owned
};

}  // namespace zn
