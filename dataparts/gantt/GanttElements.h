// The elements of a Gantt chart row: bands (a bar between two dates with a label, whose
// edges the user may drag) and value graphs drawn over the row's time span.
//
// An element belongs to one row (`TZnGanttTreeItem`), which owns it in its element list
// at `SlotIndex`. Its bounds are row-local; its chart rectangle is the bounds moved by
// the row's rectangle of the last paint. Mouse points given to an element are relative
// to the top-left of its bounds. Rows pass presses, moves and releases to bands only;
// both kinds hear the pointer enter and leave.
//
// A band's mouse capture is counted: every press is paired with its release (also when
// no drag starts), and while the count is above 0 the band is its row's capture element
// and the row the chart's capture item. A drag starts only after a left press that the
// window layer's drag detection turns into a drag; the feedback is an XOR outline, so
// drawing it twice erases it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/platform/Canvas.h"
#include "controls/platform/Control.h"
#include "dataparts/gantt/GanttGraphs.h"

namespace zn {

class TZnGanttTreeItem;
class TZnGanttPanel;
class TZnGanttBand;
class TZnTextContainer;

class TZnGanttItemElemCustom {
 public:
  explicit TZnGanttItemElemCustom(TZnGanttTreeItem* item);
  virtual ~TZnGanttItemElemCustom();
  TZnGanttItemElemCustom(const TZnGanttItemElemCustom&) = delete;
  TZnGanttItemElemCustom& operator=(const TZnGanttItemElemCustom&) = delete;

  int32_t SlotIndex = 0;
  TZnGanttTreeItem* Item() const { return item_; }
  // The band rectangle of the last paint in chart client coordinates; empty until then.
  TRect PaintedRect{0, 0, 0, 0};
  bool MouseTransparent = false;

  // --- Virtual operations ---
  // What the element paints, in chart client coordinates.
  virtual TRect GetPaintRect(TCanvas& canvas) = 0;
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void Paint(TCanvas& canvas, const TRect& clip) = 0;
  // Row-local; the base answers the empty rectangle.
  virtual TRect GetBounds();
  virtual double GetStartDate() = 0;
  virtual double GetEndDate() = 0;

  // The chart of the row; nil while the row is in no Gantt control.
  TZnGanttPanel* Chart() const;
  // GetBounds moved by the row's rectangle.
  TRect GetChartRect();
  // Repaints the last painted rectangle and what the element would paint now.
  void Invalidate();

 private:
  TZnGanttTreeItem* item_;
};

using TZnGanttBandMoved = std::function<void(TZnGanttBand& band, uint8_t dragMode)>;

// Drag modes of a band, and the edges it allows to move (AllowedMoves).
inline constexpr uint8_t gdNone = 0;
inline constexpr uint8_t gdLeftEdge = 1;
inline constexpr uint8_t gdRightEdge = 2;
inline constexpr uint8_t gdWhole = 3;

// Label places.
inline constexpr uint8_t glLeft = 0;
inline constexpr uint8_t glRight = 1;
inline constexpr uint8_t glInside = 2;

class TZnGanttBand : public TZnGanttItemElemCustom {
 public:
  explicit TZnGanttBand(TZnGanttTreeItem* item);
  ~TZnGanttBand() override;

  double EndDate() const { return endDate_; }
  double StartDate() const { return startDate_; }
  TColor BandColor() const { return bandColor_; }
  int32_t VertTop() const { return vertTop_; }
  int32_t VertBottom() const { return vertBottom_; }
  // The label, with its own font; centred both ways, with an ellipsis.
  TZnTextContainer& LabelText() const { return *labelText_; }
  uint8_t LabelPlace() const { return labelPlace_; }
  bool ShowLabel() const { return showLabel_; }
  bool ShowBand() const { return showBand_; }
  bool Hot() const { return hot_; }
  uint8_t AllowedMoves = 0;
  uint8_t DragMode() const { return dragMode_; }
  const TRect& DragRect() const { return dragRect_; }
  TPoint DownPoint() const { return downPoint_; }
  int32_t CaptureCount() const { return captureCount_; }
  TZnGanttBandMoved OnMoved;

  // Each stores a changed value and invalidates; an equal value changes nothing.
  void SetStartDate(double date);
  void SetEndDate(double date);
  void SetBandColor(TColor color);
  void SetHot(bool hot);
  void SetLabelPlace(uint8_t place);
  void SetShowBand(bool show);
  void SetShowLabel(bool show);
  // Percent of the row height; both 0 place the band automatically.
  void SetVertRange(int32_t top, int32_t bottom);

  // The label's rectangle beside (place 0, 1) or over (place 2) the band rectangle; the
  // empty rectangle for any other place.
  TRect GetLabelRect(TCanvas& canvas, const TRect& band);
  // 1 left edge, 2 right edge, 3 the middle, masked by AllowedMoves.
  uint8_t HitZone(const TPoint& point);
  void BeginCapture();
  void EndCapture();
  // An XOR outline of three nested focus rectangles on the chart's client panel.
  void DrawDragFeedback(const TRect& rect);

  TRect GetPaintRect(TCanvas& canvas) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void Paint(TCanvas& canvas, const TRect& clip) override;
  TRect GetBounds() override;
  double GetStartDate() override { return startDate_; }
  double GetEndDate() override { return endDate_; }

 private:
  double endDate_ = 0;
  double startDate_ = 0;
  TColor bandColor_ = 0;
  int32_t vertTop_ = 0;
  int32_t vertBottom_ = 0;
  std::unique_ptr<TZnTextContainer> labelText_;
  uint8_t labelPlace_ = glRight;
  bool showLabel_ = true;
  bool showBand_ = true;
  bool hot_ = false;
  uint8_t dragMode_ = gdNone;
  TRect dragRect_{0, 0, 0, 0};
  TPoint downPoint_{0, 0};
  int32_t captureCount_ = 0;
};

// A value graph over the whole time span of the chart: a step graph of (date, value)
// points and a zero line, dates mapped through the chart's minor scale.
class TZnGanttGraphic : public TZnGanttItemElemCustom {
 public:
  explicit TZnGanttGraphic(TZnGanttTreeItem* item);

  TGraphic& Graph() const { return *graph_; }
  TGraphicGanttScale& DateScale() const { return *dateScale_; }
  TGraphicHistogramm* Curve() const { return curve_; }
  TGraphicZeroLine& ZeroLine() const { return *zeroLine_; }
  TPen& ZeroLinePen() const { return zeroLine_->LinePen; }
  TGraphicScale& ValueScale() const { return graph_->VScale(); }
  // Frees the previous curve; the graph owns the new one (nil: none).
  void SetCurve(TGraphicHistogramm* curve);

  // The empty rectangle: the chart repaints rows as a whole.
  TRect GetPaintRect(TCanvas& canvas) override;
  void Paint(TCanvas& canvas, const TRect& clip) override;
  TRect GetBounds() override;
  // The x of the curve's first and last point; 0 without points.
  double GetStartDate() override;
  double GetEndDate() override;

 private:
  std::unique_ptr<TGraphic> graph_;
  TGraphicGanttScale* dateScale_ = nullptr;  // owned by the graph
  TGraphicHistogramm* curve_ = nullptr;      // owned by the graph
  TGraphicZeroLine* zeroLine_ = nullptr;     // owned by the graph
};

}  // namespace zn
