/*
 * Draws the things a chart row carries, bands and value graphs, and lets a band be dragged to new
 * dates. Bounds are worked out from dates and the row's height, then shifted by the row's RowRect
 * into chart client coordinates for painting and drag frames. Band setters ignore an unchanged
 * value and otherwise invalidate. A drag runs from MouseDown through MouseMove to MouseUp; only
 * the rectangle in dragRect_ moves meanwhile, and the dates are written on release. The capture
 * fields of row and chart are set at the press and cleared when the capture count returns to zero.
 */
#include "dataparts/gantt/GanttElements.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"

namespace zn {

namespace {

constinit TUnitLog ganttLog("GanttChart");

// The pixels of the edge zones of a band.
constexpr int32_t kEdgeZone = 10;

TRect OrderedRect(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

TRect Inflated(const TRect& r, int32_t d) { return TRect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }

// Rectangles that only share an edge do not meet, because their intersection is empty.
bool Meets(const TRect& a, const TRect& b) { return !IsRectEmpty(IntersectRects(a, b)); }

}  // namespace

// --- TZnGanttItemElemCustom ------------------------------------------------------------------

TZnGanttItemElemCustom::TZnGanttItemElemCustom(TZnGanttTreeItem* item) : item_(item) {}

TZnGanttItemElemCustom::~TZnGanttItemElemCustom() = default;

void TZnGanttItemElemCustom::MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
void TZnGanttItemElemCustom::MouseMove(TShiftState, int32_t, int32_t) {}
void TZnGanttItemElemCustom::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}

TRect TZnGanttItemElemCustom::GetBounds() { return TRect{0, 0, 0, 0}; }

TZnGanttPanel* TZnGanttItemElemCustom::Chart() const { return item_ != nullptr ? item_->Chart() : nullptr; }

// RowRect is written while painting, so the result follows the row's place at the last paint. With
// RowRect at left -280 and top 60, bounds starting at 330, 4 become 50, 64. Without a row the
// bounds come back unshifted.
TRect TZnGanttItemElemCustom::GetChartRect() {
  const TRect b = GetBounds();
  if (item_ == nullptr) return b;
  return OffsetRect(b, item_->RowRect.Left, item_->RowRect.Top);
}

// Asks for two repaints: the rectangle stored by the last Paint, where the band was, and the one
// computed from the current state, where it is now. Setters therefore call this after storing the
// new value. The measuring canvas is needed because this runs outside painting.
void TZnGanttItemElemCustom::Invalidate() {
  TZnGanttPanel* chart = Chart();
  if (chart == nullptr) return;
  if (!IsRectEmpty(PaintedRect)) chart->InvalidateClientRect(PaintedRect);
  const TRect now = GetPaintRect(chart->MeasureCanvas());
  if (!IsRectEmpty(now)) chart->InvalidateClientRect(now);
}

// --- TZnGanttBand ------------------------------------------------------------------------------

TZnGanttBand::TZnGanttBand(TZnGanttTreeItem* item)
    : TZnGanttItemElemCustom(item), labelText_(std::make_unique<TZnTextContainer>()) {
  labelText_->SetFont(new TZnFont(TFont{}));
  // Hands the new font to the container; nothing in this class deletes it.
  labelText_->FontOwned = true;
  labelText_->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter | tsEllipsis);
}

TZnGanttBand::~TZnGanttBand() = default;

void TZnGanttBand::SetStartDate(double date) {
  if (date == startDate_) return;
  startDate_ = date;
  Invalidate();
}

void TZnGanttBand::SetEndDate(double date) {
  if (date == endDate_) return;
  endDate_ = date;
  Invalidate();
}

void TZnGanttBand::SetBandColor(TColor color) {
  if (color == bandColor_) return;
  bandColor_ = color;
  Invalidate();
}

void TZnGanttBand::SetHot(bool hot) {
  if (hot == hot_) return;
  hot_ = hot;
  Invalidate();
}

void TZnGanttBand::SetLabelPlace(uint8_t place) {
  if (place == labelPlace_) return;
  labelPlace_ = place;
  Invalidate();
}

void TZnGanttBand::SetShowBand(bool show) {
  if (show == showBand_) return;
  showBand_ = show;
  Invalidate();
}

void TZnGanttBand::SetShowLabel(bool show) {
  if (show == showLabel_) return;
  showLabel_ = show;
  Invalidate();
}

void TZnGanttBand::SetVertRange(int32_t top, int32_t bottom) {
  if (top == vertTop_ && bottom == vertBottom_) return;
  vertTop_ = top;
  vertBottom_ = bottom;
  Invalidate();
}

// The x values are content pixels and the y values are relative to the row. Without a chart the
// width is zero, without a row the height is taken as 0.
TRect TZnGanttBand::GetBounds() {
  TZnGanttTreeItem* row = Item();
  const int32_t h = row != nullptr ? row->GetSize().cy : 0;
  int32_t top = 0;
  int32_t bottom = 0;
  if (vertTop_ == 0 && vertBottom_ == 0) {
    // The bands of a row stack in list order, 2 pixels apart, centred in the row.
    const int32_t n = std::max(1, row != nullptr ? row->ElementCount() : 1);
    // Bands share three quarters of the row height. For a height of 40 and two slots, b is 15 and
    // the gaps take 2, so the first top is (40 - 30 - 2) / 2 = 4: slot 0 covers 4 to 19 and slot 1
    // covers 21 to 36. Empty slots count too, since ElementCount is the length of the list.
    const int32_t b = static_cast<int32_t>(static_cast<double>(h) / n * 0.75);
    const int32_t g = std::max(0, 2 * n - 2);
    top = (h - b * n - g) / 2 + (b + 2) * SlotIndex;
    bottom = top + b;
  } else {
    // The range is in percent of the row height: 25 and 75 in a row of 40 give 10 to 30. Both at 0
    // select the stacking above.
    top = static_cast<int32_t>(static_cast<double>(h) * vertTop_ / 100);
    bottom = static_cast<int32_t>(static_cast<double>(h) * vertBottom_ / 100);
  }
  // Keeps the band at least one pixel high in crowded rows or with a reversed range.
  if (std::max(0, bottom - top) < 1) bottom = top + 1;
  int32_t left = 0;
  int32_t right = 0;
  if (TZnGanttPanel* chart = Chart()) {
    left = ScalePixelOf(chart->MinorScale(), startDate_);
    right = ScalePixelOf(chart->MinorScale(), endDate_);
  }
  return TRect{left, top, right, bottom};
}

// Beside the band, the label is as wide as its text plus indents and centred on the band's height.
// For a band at 100 to 200 across and 10 to 30 down, with a 40 by 14 text and no indents, the left
// label covers 60 to 100 and 13 to 27. The label's font is set only for measuring, and the canvas
// gets its own back.
TRect TZnGanttBand::GetLabelRect(TCanvas& canvas, const TRect& band) {
  if (labelPlace_ == glInside) return band;
  if (labelPlace_ != glLeft && labelPlace_ != glRight) return TRect{0, 0, 0, 0};
  const TFont kept = canvas.Font;
  canvas.Font = labelText_->Font()->Value();
  const TSize text = canvas.TextExtent(labelText_->Text());
  canvas.Font = kept;
  const TRect& indents = labelText_->Borders();
  const int32_t w = text.cx + indents.Left + indents.Right;
  const int32_t h = text.cy + indents.Top + indents.Bottom;
  const int32_t t = (std::max(0, band.Bottom - band.Top) - h) / 2 + band.Top;
  if (labelPlace_ == glLeft) return TRect{band.Left - w, t, band.Left, t + h};
  return TRect{band.Right, t, band.Right + w, t + h};
}

TRect TZnGanttBand::GetPaintRect(TCanvas& canvas) {
  const TRect r = GetChartRect();
  if (!showLabel_ || labelText_->Text().empty()) return r;
  return UnionRects(r, GetLabelRect(canvas, r));
}

void TZnGanttBand::Paint(TCanvas& canvas, const TRect& clip) {
  const TRect r = GetChartRect();
  PaintedRect = TRect{0, 0, 0, 0};
  if (showBand_ && Meets(r, clip)) {
    TColor c = ResolveColor(bandColor_);
    // Shifted before the edge lines are drawn, so their shades follow the hot colour.
    if (hot_) c = ShiftColor(c, 20);
    canvas.FillRect(r, c);
    // The edge lines are inset by one pixel, which a smaller band has no room for. They form one
    // continuous path from the bottom left corner, and the pen changes colour at the top right.
    if (r.Right - r.Left > 3 && r.Bottom - r.Top > 3) {
      canvas.Pen = TPen{};
      canvas.Pen.Color = ShiftColor(c, 150);
      canvas.MoveTo(r.Left + 1, r.Bottom - 2);
      canvas.LineTo(r.Left + 1, r.Top + 1);
      canvas.LineTo(r.Right - 2, r.Top + 1);
      canvas.Pen.Color = ShiftColor(c, -100);
      canvas.LineTo(r.Right - 2, r.Bottom - 2);
      canvas.LineTo(r.Left + 1, r.Bottom - 2);
    }
  }
  // Not tied to the band test above: a label is drawn even when the band is hidden or outside the
  // clip.
  if (showLabel_ && !labelText_->Text().empty()) {
    const TBrushStyle brush = canvas.Brush.Style;
    canvas.Brush.Style = TBrushStyle::bsClear;
    labelText_->Paint(canvas, GetLabelRect(canvas, r));
    canvas.Brush.Style = brush;
  }
  PaintedRect = r;
}

// The x is compared with the width, so it counts from the band's left edge. At a width of 100, 0
// to 9 is the left zone, 91 and up the right, the rest the whole band. The left zone is tested
// first and wins where the zones overlap in a narrow band. Bits missing from AllowedMoves are
// dropped.
uint8_t TZnGanttBand::HitZone(const TPoint& point) {
  const TRect b = GetBounds();
  const int32_t width = b.Right - b.Left;
  uint8_t zone = gdWhole;
  if (point.X < kEdgeZone) {
    zone = gdLeftEdge;
  } else if (point.X > width - kEdgeZone) {
    zone = gdRightEdge;
  }
  return zone & AllowedMoves;
}

// Presses are counted, so a second button pressed during the first does not set the capture again.
void TZnGanttBand::BeginCapture() {
  ++captureCount_;
  if (captureCount_ != 1) return;
  if (TZnGanttTreeItem* row = Item()) {
    row->CaptureElement = this;
    if (TZnGanttPanel* chart = Chart()) chart->CaptureItem = row;
  }
}

void TZnGanttBand::EndCapture() {
  // Stops at zero, so a surplus release cannot upset the count for the next press.
  if (captureCount_ > 0) --captureCount_;
  if (captureCount_ != 0) return;
  if (TZnGanttTreeItem* row = Item()) {
    // Cleared only while it still names this band, so a capture taken over by another element
    // survives.
    if (row->CaptureElement == this) row->CaptureElement = nullptr;
    if (TZnGanttPanel* chart = Chart()) {
      if (chart->CaptureItem == row) chart->CaptureItem = nullptr;
    }
  }
}

// Draws three nested frames in screen coordinates. Drawing the same rectangle again removes them,
// so each call that shows a frame needs a matching one with the same dragRect_ before that
// changes. The rectangle is ordered first because one edge can be dragged past the other.
void TZnGanttBand::DrawDragFeedback(const TRect& rect) {
  TZnGanttPanel* chart = Chart();
  if (chart == nullptr || !chart->ClientPanel().HandleAllocated()) return;
  const TPoint o = chart->ClientPanel().ClientToScreen(TPoint{0, 0});
  const TRect r = OffsetRect(OrderedRect(rect), o.X, o.Y);
  for (int32_t d = 0; d <= 2; ++d) {
    const TRect f = Inflated(r, -d);
    if (!IsRectEmpty(f)) DrawFocusRectOnScreen(f);
  }
}

void TZnGanttBand::MouseEnter() { SetHot(true); }

void TZnGanttBand::MouseLeave() {
  SetHot(false);
  if (TZnGanttPanel* chart = Chart()) chart->ClientPanel().Cursor().SetKind(gcDefault);
}

void TZnGanttBand::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  BeginCapture();
  if (button != mbLeft || dragMode_ != gdNone || AllowedMoves == 0) return;
  TZnGanttPanel* chart = Chart();
  if (chart == nullptr || !chart->HandleAllocated()) {
    MouseUp(button, shift, x, y);
    return;
  }
  // DragDetect waits until the button is released or the pointer has moved far enough to count as
  // a drag. In the first case dragMode_ is still gdNone, so MouseUp only ends the capture.
  if (!DragDetect(chart->Handle(), chart->ScreenToClient(GetCursorPos()))) {
    // A click: the press is completed at once.
    MouseUp(button, shift, x, y);
    return;
  }
  dragMode_ = HitZone(TPoint{x, y});
  dragRect_ = GetChartRect();
  downPoint_ = TPoint{x, y};
  DrawDragFeedback(dragRect_);
  SetMouseCapture(chart);
  chart->SetInternalState(chart->InternalState() | isLeftHeld);
}

void TZnGanttBand::MouseMove(TShiftState, int32_t x, int32_t y) {
  // During a drag the zone from the press is kept, so the cursor stays the same wherever the
  // pointer goes.
  const uint8_t zone = dragMode_ != gdNone ? dragMode_ : HitZone(TPoint{x, y});
  TZnGanttPanel* chart = Chart();
  if (chart != nullptr) {
    chart->CursorKind = zone == gdLeftEdge || zone == gdRightEdge ? gcSizeWE : zone == gdWhole ? gcHand : gcDefault;
  }
  if (dragMode_ == gdNone) return;
  DrawDragFeedback(dragRect_);
  // The edges are computed from the band's own rectangle plus the whole distance since the press,
  // so rounding or skipped moves do not add up. A left edge at 100, pressed at x 5 and now at x
  // 25, goes to 120.
  const TRect r = GetChartRect();
  if ((dragMode_ & gdLeftEdge) != 0) dragRect_.Left = r.Left + x - downPoint_.X;
  if ((dragMode_ & gdRightEdge) != 0) dragRect_.Right = r.Right + x - downPoint_.X;
  DrawDragFeedback(dragRect_);
}

void TZnGanttBand::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  if (dragMode_ != gdNone) {
    // Removes the frame before the date setters ask for a repaint of what lies beneath it.
    DrawDragFeedback(dragRect_);
    const uint8_t mode = dragMode_;
    if (TZnGanttPanel* chart = Chart()) {
      // Turns client x back into content x: at scroll position 300 with a margin of 20, an edge at
      // 50 lies at 330.
      const int32_t shift = chart->HorizScroll().Position() - chart->Margin;
      if ((mode & gdLeftEdge) != 0) SetStartDate(ScaleDateAt(chart->MinorScale(), dragRect_.Left + shift));
      if ((mode & gdRightEdge) != 0) SetEndDate(ScaleDateAt(chart->MinorScale(), dragRect_.Right + shift));
    }
    // The release must finish whatever the listener does: its failure is logged.
    try {
      // The dates are already stored when the listener runs. The band is used again afterwards, so
      // a listener must not free it.
      if (OnMoved) OnMoved(*this, mode);
    } catch (const std::exception& e) {
      ganttLog.WriteOrByName(std::string("OnMoved: ") + e.what());
    } catch (...) {
      ganttLog.WriteOrByName("OnMoved: unknown exception");
    }
    dragMode_ = gdNone;
  }
  EndCapture();
}

// --- TZnGanttGraphic ---------------------------------------------------------------------------

TZnGanttGraphic::TZnGanttGraphic(TZnGanttTreeItem* item)
    : TZnGanttItemElemCustom(item), graph_(std::make_unique<TGraphic>()) {
  auto scale = std::make_unique<TGraphicGanttScale>();
  // A plain pointer kept for Paint; the graph receives the scale itself on the next line.
  dateScale_ = scale.get();
  graph_->SetHScale(std::move(scale));
  zeroLine_ = new TGraphicZeroLine();
  graph_->AddItem(zeroLine_);
}

void TZnGanttGraphic::SetCurve(TGraphicHistogramm* curve) {
  // Without this test, setting the same curve again would delete it and keep a dangling pointer.
  if (curve == curve_) return;
  delete curve_;
  curve_ = curve;
  if (curve_ != nullptr) curve_->SetGraph(graph_.get());
}

TRect TZnGanttGraphic::GetPaintRect(TCanvas&) { return TRect{0, 0, 0, 0}; }

TRect TZnGanttGraphic::GetBounds() {
  TZnGanttPanel* chart = Chart();
  const int32_t h = Item() != nullptr ? Item()->GetSize().cy : 0;
  if (chart == nullptr) return TRect{0, 0, 0, h};
  return TRect{ScalePixelOf(chart->MinorScale(), chart->StartDate()), 0,
               ScalePixelOf(chart->MinorScale(), chart->EndDate()), h};
}

void TZnGanttGraphic::Paint(TCanvas& canvas, const TRect& clip) {
  TZnGanttPanel* chart = Chart();
  if (chart == nullptr) return;
  // Set at each paint, so the graph places its points on the same scale as the bands.
  dateScale_->ScaleInfo = &chart->MinorScale();
  graph_->DrawGraph(canvas, GetChartRect(), clip);
}

double TZnGanttGraphic::GetStartDate() {
  if (curve_ == nullptr || curve_->Points.PointCount() == 0) return 0;
  // Takes the first record without searching, so it is the earliest date only when the points are
  // in ascending X order. The 0 returned for no points means no date, which the chart's date range
  // skips.
  return curve_->Points.Records().front().X;
}

double TZnGanttGraphic::GetEndDate() {
  if (curve_ == nullptr || curve_->Points.PointCount() == 0) return 0;
  return curve_->Points.Records().back().X;
}

}  // namespace zn
