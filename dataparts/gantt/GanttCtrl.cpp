/*
 * Shows a tree beside a time chart and keeps the two in step: the tree supplies the rows in view
 * and their vertical extent, the chart turns dates into pixels through two scales and lets the
 * rows paint their elements. Painting also stores the rows' chart rectangles, and hit testing and
 * mouse dispatch work from those of the last paint. A changed date range or preset merely clears a
 * ready flag, and PrepareScales lays the scales out again when it next runs. Vertical scrolling is
 * mirrored in both directions, and rows, elements and chart drop their pointers to one another
 * before anything is freed.
 */
#include "dataparts/gantt/GanttCtrl.h"

#include <algorithm>
#include <cmath>

#include "controls/core/SizeEditor.h"
#include "controls/core/SkinTools.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/DateUtils.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

constexpr TColor kGrayRowColor = 0xF0F0F0;
constexpr TColor kMarkerFirstColor = 0xC0C0C0;
constexpr int32_t kGridDarken = -40;
constexpr uint32_t kAutoScrollMs = 50;
// The chart's paint states of the header tool (upper and lower row) and the marker.
constexpr TVisualState kUpperHeaderState = 4;
constexpr TVisualState kLowerHeaderState = 12;
constexpr TVisualState kMarkerState = 5;

// Rectangles that merely share an edge have an empty intersection and do not count as meeting.
bool Meets(const TRect& a, const TRect& b) { return !IsRectEmpty(IntersectRects(a, b)); }

}  // namespace

// --- TZnGanttTree ------------------------------------------------------------------------------

void TZnGanttTree::UpdateScrollBars() {
  // The base goes first, so the listener reads the new ranges and page sizes.
  TZnTree::UpdateScrollBars();
  if (OnScrollBarsUpdated) OnScrollBarsUpdated(*this);
}

void TZnGanttTree::ItemsChanged() {
  TZnTree::ItemsChanged();
  // A tree that is being destroyed still changes its items, but no longer reports it to the chart.
  if (!Destroying() && OnItemsChanged) OnItemsChanged(*this);
}

// --- TZnGanttTreeItem --------------------------------------------------------------------------

TZnGanttTreeItem::TZnGanttTreeItem() = default;

TZnGanttTreeItem::~TZnGanttTreeItem() {
  HotElement = nullptr;
  CaptureElement = nullptr;
  // ForgetRow compares the chart's focused element with this row's slots, so it has to run before
  // the elements are cleared.
  if (chart_ != nullptr) chart_->ForgetRow(this);
  elements_.clear();
}

// Finds the chart through the tree's parent and caches it. A failed lookup is not cached, so a row
// that is asked before its tree sits in a control finds the chart on a later call.
TZnGanttPanel* TZnGanttTreeItem::Chart() {
  if (chart_ != nullptr) return chart_;
  auto* tree = dynamic_cast<TZnGanttTree*>(Tree());
  if (tree == nullptr) return nullptr;
  auto* control = dynamic_cast<TZnGanttTreeCtrl*>(tree->Parent());
  if (control == nullptr) return nullptr;
  chart_ = &control->Chart();
  return chart_;
}

void TZnGanttTreeItem::Forget(TZnGanttItemElemCustom* element) {
  // Empty slots hold null, so SetElement may pass one here without a check.
  if (element == nullptr) return;
  if (HotElement == element) HotElement = nullptr;
  // Must precede the chart's ForgetElement, which releases the captured row only when that row has
  // no capturing element left.
  if (CaptureElement == element) CaptureElement = nullptr;
  if (chart_ != nullptr) chart_->ForgetElement(element);
}

void TZnGanttTreeItem::SetElement(int32_t index, std::unique_ptr<TZnGanttItemElemCustom> element) {
  if (index < 0) return;
  const size_t at = static_cast<size_t>(index);
  // Slots may be filled in any order: index 3 on an empty row makes four slots, the first three
  // null. Code that walks the slots therefore has to skip nulls.
  if (elements_.size() <= at) elements_.resize(at + 1);
  // The old element is forgotten while it still exists; the assignment below destroys it. Passing
  // null as the new element just empties the slot.
  Forget(elements_[at].get());
  elements_[at] = std::move(element);
  if (elements_[at] != nullptr) elements_[at]->SlotIndex = index;
  // The row's bands share its height: the whole row shows the change.
  if (TZnGanttPanel* chart = Chart(); chart != nullptr && !IsRectEmpty(RowRect)) chart->InvalidateClientRect(RowRect);
}

// Returns null both for an index out of range and for an empty slot.
TZnGanttItemElemCustom* TZnGanttTreeItem::GetElement(int32_t index) const {
  if (index < 0 || index >= ElementCount()) return nullptr;
  return elements_[static_cast<size_t>(index)].get();
}

void TZnGanttTreeItem::PaintElements(TCanvas& canvas, const TRect& clip) {
  // Slot order is paint order: a later slot covers an earlier one where they overlap.
  for (auto& element : elements_)
    if (element != nullptr) element->Paint(canvas, clip);
}

TZnGanttItemElemCustom* TZnGanttTreeItem::ElementAtPoint(const TPoint& point) {
  // Runs against the paint order, so the element drawn on top is hit first. The point is relative
  // to the row's rectangle, as are the element bounds.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    TZnGanttItemElemCustom* element = it->get();
    if (element == nullptr || element->MouseTransparent) continue;
    if (PtInRect(element->GetBounds(), point)) return element;
  }
  return nullptr;
}

TZnGanttItemElemCustom* TZnGanttTreeItem::TargetElement(const TPoint& point) {
  // A capturing element keeps receiving the mouse even when the pointer has left its bounds.
  return CaptureElement != nullptr ? CaptureElement : ElementAtPoint(point);
}

void TZnGanttTreeItem::ElementMouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
  auto* band = dynamic_cast<TZnGanttBand*>(TargetElement(point));
  if (band == nullptr) return;
  const TRect b = band->GetBounds();
  // Focus moves before the band handles the press, so its handler already finds itself focused.
  if (TZnGanttPanel* chart = Chart()) chart->FocusedElement = band;
  // Bands get coordinates relative to their own corner: a press at 55 in a band that starts at 40
  // arrives as 15.
  band->MouseDown(button, shift, point.X - b.Left, point.Y - b.Top);
}

void TZnGanttTreeItem::ElementMouseMove(TShiftState shift, const TPoint& point) {
  TZnGanttItemElemCustom* target = TargetElement(point);
  if (auto* band = dynamic_cast<TZnGanttBand*>(target)) {
    const TRect b = band->GetBounds();
    band->MouseMove(shift, point.X - b.Left, point.Y - b.Top);
  }
  // Enter and leave go to elements of any kind, not just bands. During a capture the target stays
  // the capturing element, so passing over its neighbours does not make them hot.
  if (target != HotElement) {
    if (HotElement != nullptr) HotElement->MouseLeave();
    HotElement = target;
    if (target != nullptr) target->MouseEnter();
  }
}

void TZnGanttTreeItem::ElementMouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
  auto* band = dynamic_cast<TZnGanttBand*>(TargetElement(point));
  if (band == nullptr) return;
  const TRect b = band->GetBounds();
  band->MouseUp(button, shift, point.X - b.Left, point.Y - b.Top);
}

void TZnGanttTreeItem::LeaveHotElement() {
  TZnGanttItemElemCustom* hot = HotElement;
  // Cleared before the call, so a handler that comes back here does not get a second leave.
  HotElement = nullptr;
  if (hot != nullptr) hot->MouseLeave();
}

// --- TZnGanttPanel: settings ---------------------------------------------------------------

TZnGanttPanel::TZnGanttPanel(TComponent* owner)
    : TZnCustomScrollPanel(owner), endDate_(EncodeDate(2008, 3, 5)), startDate_(EncodeDate(2007, 6, 1)) {
  // The panel owns a pair of scales from construction on, and SetScalePreset replaces them only by
  // another full pair; the rest of the code relies on this and dereferences them unchecked.
  TScalePair pair = CreateScalePreset(tsDays);
  majorScale_ = std::move(pair.Major);
  minorScale_ = std::move(pair.Minor);
  SetSkinType(skEditor);
  SetOptions(Options() | opFocusable);
  // The client is built up in layers (row shading, header, elements, marker), which would flicker
  // if drawn straight to the screen.
  ClientPanel().SetDoubleBuffered(true);
}

TZnGanttPanel::~TZnGanttPanel() {
  // The timer and the tree's callback both capture this panel, so both are cut before its members
  // go.
  scrollTimer_.reset();
  if (tree_ != nullptr) tree_->OnItemsChanged = nullptr;
}

void TZnGanttPanel::SetHeaderHeight(int32_t height) {
  if (height == headerHeight_) return;
  headerHeight_ = height;
  InvalidateClient();
}

void TZnGanttPanel::SetStartDate(double date) {
  if (date == startDate_) return;
  startDate_ = date;
  // Layout is deferred: setting both dates in a row costs one layout, not two.
  scalesReady_ = false;
  InvalidateClient();
}

void TZnGanttPanel::SetEndDate(double date) {
  if (date == endDate_) return;
  endDate_ = date;
  scalesReady_ = false;
  InvalidateClient();
}

void TZnGanttPanel::SetScalePreset(uint8_t value) {
  scalePreset_ = value;
  TScalePair pair = CreateScalePreset(value);
  // The scales change only as a pair. If the preset yields no full pair, the previous scales stay
  // in use while the new preset value is kept.
  if (pair.Major != nullptr && pair.Minor != nullptr) {
    majorScale_ = std::move(pair.Major);
    minorScale_ = std::move(pair.Minor);
    scalesReady_ = false;
  }
  InvalidateClient();
}

void TZnGanttPanel::SetShowGrayRows(bool show) {
  if (show == showGrayRows_) return;
  showGrayRows_ = show;
  InvalidateClient();
}

void TZnGanttPanel::SetCurrentDate(double date) {
  // An unchanged date gives no notice, so a listener may set the same date again without starting
  // a loop.
  if (date == currentDate_) return;
  currentDate_ = date;
  InvalidateClient();
  if (OnCurrentDateChanged) OnCurrentDateChanged(this);
}

void TZnGanttPanel::SetCurDateColor(TColor color) {
  if (color == curDateColor_) return;
  curDateColor_ = color;
  // The colour is used by the marker alone, so its strip is all that needs painting.
  RepaintRect(MarkerRect(currentDate_));
}

void TZnGanttPanel::RepaintRect(const TRect& rect) {
  if (!IsRectEmpty(rect)) InvalidateClientRect(rect);
}

// --- TZnGanttPanel: scales and coordinates ----------------------------------------------------

TCanvas& TZnGanttPanel::MeasureCanvas() {
  TCanvas& canvas = measureCanvas_.Get();
  // This is the font PaintClient draws with; measuring with another would lay out cells that do
  // not fit their labels.
  canvas.Font = ClientPanel().Font().Value();
  return canvas;
}

// Lays out both scales for the current range unless that has been done since the last change. Code
// that converts dates and may run before a paint has to call this first.
void TZnGanttPanel::PrepareScales() {
  if (scalesReady_) return;
  measure_.SetCanvas(&MeasureCanvas());
  for (TScaleInfo* scale : {majorScale_.get(), minorScale_.get()}) {
    scale->Canvas = &measure_;
    scale->StartDate = startDate_;
    scale->EndDate = endDate_;
    ScaleLayout(*scale);
  }
  // Both rows map dates to the same pixels, at the pace that fits the labels of both.
  const double pixelsPerDay = std::max(majorScale_->PixelsPerDay, minorScale_->PixelsPerDay);
  // If the upper scale asks for 4 pixels a day and the lower for 20, both get 20: the upper cells
  // grow wider and stay aligned with the lower ones.
  majorScale_->PixelsPerDay = pixelsPerDay;
  minorScale_->PixelsPerDay = pixelsPerDay;
  // The scroll range is the content width, which is known only once the common pace is set.
  UpdateScrollBars();
  scalesReady_ = true;
}

// Spans the dates of the elements in the tree's visible rows. Without a tree or rows it gives
// zeros; with rows but no usable dates it gives the present moment twice.
std::pair<double, double> TZnGanttPanel::ComputeDateRange() {
  if (tree_ == nullptr) return {0, 0};
  const std::vector<TZnCustomTreeItem*>& rows = tree_->GetVisibleRows();
  if (rows.empty()) return {0, 0};
  const double farEnd = EncodeDate(2100, 1, 1);
  const double farStart = EncodeDate(1900, 1, 1);
  // The bounds start crossed, so the first real date replaces them.
  double start = farEnd;
  double end = farStart;
  for (TZnCustomTreeItem* row : rows) {
    auto* gantt = dynamic_cast<TZnGanttTreeItem*>(row);
    if (gantt == nullptr) continue;
    for (int32_t i = 0; i < gantt->ElementCount(); ++i) {
      TZnGanttItemElemCustom* element = gantt->GetElement(i);
      if (element == nullptr) continue;
      double a = element->GetStartDate();
      double b = element->GetEndDate();
      // Elements may run backwards. With one from 10 to 12 and one from 15 to 11, the second is
      // read as 11 to 15 and the result is 10 to 15.
      if (a > b) std::swap(a, b);
      // A date of 0 counts as not set and must not pull the start back to the epoch.
      if (a != 0 && a < start) start = a;
      if (b != 0 && b > end) end = b;
    }
  }
  // A bound still within a day of its starting value means that no date was found for it; the
  // tolerance avoids an exact comparison of doubles.
  if (std::fabs(start - farEnd) <= 1 || std::fabs(end - farStart) <= 1) {
    const double now = Now();
    return {now, now};
  }
  return {start, end};
}

// The content pixel shown at the client's left edge. At position 0 it is minus Margin, which
// leaves a blank strip before the first date.
int32_t TZnGanttPanel::ScrollOffset() const { return HorizScroll().Position() - Margin; }

void TZnGanttPanel::ScrollToDate(double date) {
  PrepareScales();
  // Adding Margin cancels its subtraction in ScrollOffset. With a margin of 10, a date at pixel
  // 300 needs position 310, and the offset is then 300, which puts the date at the left edge.
  HorizScroll().SetPosition(ScalePixelOf(*minorScale_, date) + Margin);
}

double TZnGanttPanel::LeftDate() {
  PrepareScales();
  return ScaleDateAt(*minorScale_, ScrollOffset());
}

double TZnGanttPanel::DateAtClientX(int32_t x) {
  PrepareScales();
  // Here x is in the panel's coordinates, hence the subtraction; ClampedDateAt takes an x already
  // relative to the client panel.
  return ScaleDateAt(*minorScale_, ScrollOffset() + x - ClientPanel().Left());
}

double TZnGanttPanel::ClampedDateAt(int32_t x) {
  const double date = ScaleDateAt(*minorScale_, x + ScrollOffset());
  // The end date may lie before the start date, and std::clamp requires its lower bound not to
  // exceed the upper one.
  return std::clamp(date, std::min(startDate_, endDate_), std::max(startDate_, endDate_));
}

TRect TZnGanttPanel::MarkerRect(double date) {
  // Painting, hit testing and repainting share this rectangle. A date at content pixel 500 with an
  // offset of 200 lies at 300, so the strip runs from 298 to 302, below the header.
  const int32_t x = ScalePixelOf(*minorScale_, date) - ScrollOffset();
  const TRect client = ClientPanel().ClientRect();
  return TRect{x - 2, headerHeight_, x + 2, client.Bottom};
}

TRect TZnGanttPanel::ContentRect() const {
  TRect r = ClientPanel().ClientRect();
  r.Top += headerHeight_;
  return r;
}

TZnGanttTreeItem* TZnGanttPanel::RowAt(const TPoint& point) {
  if (tree_ == nullptr) return nullptr;
  for (TZnCustomTreeItem* row : tree_->GetRowsInView()) {
    auto* gantt = dynamic_cast<TZnGanttTreeItem*>(row);
    // RowRect here is the chart rectangle that PaintRows stored, not the tree's own rectangle of
    // the row.
    if (gantt != nullptr && PtInRect(gantt->RowRect, point)) return gantt;
  }
  return nullptr;
}

TZnGanttTreeItem* TZnGanttPanel::ItemAt(const TPoint& point) {
  // While a row has the capture it gets the mouse wherever the pointer is.
  return CaptureItem != nullptr ? CaptureItem : RowAt(point);
}

void TZnGanttPanel::LinkTree(TZnGanttTree* tree) {
  // The callback captures this panel, so a tree that is let go must not keep it. Passing null
  // detaches the current tree, which has to be alive at that moment.
  if (tree_ != nullptr && tree_ != tree) tree_->OnItemsChanged = nullptr;
  tree_ = tree;
  if (tree_ == nullptr) return;
  tree_->OnItemsChanged = [this](TZnGanttTree&) {
    InvalidateClient();
    // The hot row and the focused element may no longer be among the items, so they are dropped
    // and found again by the next mouse event.
    HotItem = nullptr;
    FocusedElement = nullptr;
  };
}

void TZnGanttPanel::ForgetRow(TZnGanttTreeItem* row) {
  if (HotItem == row) HotItem = nullptr;
  if (CaptureItem == row) CaptureItem = nullptr;
  // The focused element is identified by walking the row's slots, so the row must still own its
  // elements.
  for (int32_t i = 0; i < row->ElementCount(); ++i)
    if (FocusedElement != nullptr && FocusedElement == row->GetElement(i)) FocusedElement = nullptr;
}

void TZnGanttPanel::ForgetElement(TZnGanttItemElemCustom* element) {
  if (FocusedElement == element) FocusedElement = nullptr;
  // The row keeps the capture as long as it has a capturing element; TZnGanttTreeItem::Forget
  // clears that pointer beforehand.
  if (CaptureItem != nullptr && CaptureItem == element->Item() && CaptureItem->CaptureElement == nullptr)
    CaptureItem = nullptr;
}

TPoint TZnGanttPanel::ToClient(int32_t x, int32_t y) const {
  return TPoint{x - ClientPanel().Left(), y - ClientPanel().Top()};
}

// --- TZnGanttPanel: painting -----------------------------------------------------------------

void TZnGanttPanel::PaintClient(TCanvas& canvas) {
  TZnCustomScrollPanel::PaintClient(canvas);
  canvas.Font = ClientPanel().Font().Value();
  TRect clip = ClientPanel().GetUpdateBounds();
  // With no update area pending, the canvas's own clip decides what is drawn.
  if (IsRectEmpty(clip)) clip = canvas.ClipRect();
  if (showGrayRows_) PaintGrayRows(canvas, clip);
  // The header comes before rows and marker because it prepares the scales and with them the
  // scroll range, from which the others take their positions.
  PaintHeader(canvas, clip);
  PaintRows(canvas, clip);
  PaintMarker(canvas, clip);
}

void TZnGanttPanel::PaintGrayRows(TCanvas& canvas, const TRect& clip) {
  if (tree_ == nullptr) return;
  const std::vector<TZnCustomTreeItem*>& inView = tree_->GetRowsInView();
  if (inView.empty()) return;
  const TRect content = ContentRect();
  canvas.Save();
  canvas.IntersectClipRect(content);
  // The parity counts from the first row in view's place in the tree's rows.
  int32_t index = std::max(0, inView.front()->ShownIndex);
  for (TZnCustomTreeItem* row : inView) {
    // The tree's own rectangle of the row. Its top and bottom serve as chart coordinates without
    // conversion, which holds only while the tree's and the chart's headers are equally high.
    const TRect& r = row->TZnCustomTreeItem::RowRect;
    const TRect band{content.Left, r.Top, content.Right, r.Bottom};
    // A first row in view with index 5 is shaded and the next, 6, is not. Since the index belongs
    // to the row, shading moves with it when the view scrolls.
    if (index % 2 == 1 && Meets(band, clip)) canvas.FillRect(band, kGrayRowColor);
    ++index;
  }
  canvas.Restore();
}

void TZnGanttPanel::PaintHeader(TCanvas& canvas, const TRect& clip) {
  PrepareScales();
  const TRect client = ClientPanel().ClientRect();
  // Read after PrepareScales, which may have changed the scroll bar.
  const int32_t offset = ScrollOffset();
  // Integer division gives an odd pixel to the lower row: a height of 41 splits into 20 and 21.
  const int32_t upperBottom = client.Top + headerHeight_ / 2;
  const int32_t lowerBottom = client.Top + headerHeight_;
  const TColor gridColor = ShiftColor(ResolveColor(ClientPanel().Color()), kGridDarken);
  TSkinToolCustom* tool = SkinManager().GetTool(skGridHeader);

  auto paintCell = [&](TScaleInfo& scale, int32_t index, int32_t top, int32_t bottom, TVisualState state) {
    const auto [left, right] = scale.GetCellRange(index);
    const TRect cell{left - offset, top, right - offset, bottom};
    TRect inner = cell;
    canvas.Pen = TPen{};
    if (tool != nullptr) {
      tool->BeginPaint(canvas);
      // Cells draw just their right and bottom edges, so neighbours do not double the line between
      // them. Without a skin tool the label is still drawn.
      tool->PaintFrame(cell, fsSolid, 1, fsRight | fsBottom, state);
      tool->GetInnerRect(cell, fsSolid, inner, 1, fsRight | fsBottom);
      tool->PaintBackground(inner, state);
      tool->EndPaint();
    }
    const std::string label = scale.GetCellLabel(index);
    if (label.empty()) return;
    const TSize size = canvas.TextExtent(label);
    // A label of 60 pixels in an inner width of 100 starts 20 in. A wider one starts left of the
    // cell, and TextRect cuts it to the inner rectangle.
    const int32_t x = inner.Left + (inner.Right - inner.Left - size.cx) / 2;
    const int32_t y = inner.Top + (inner.Bottom - inner.Top - size.cy) / 2;
    const TBrushStyle brush = canvas.Brush.Style;
    // A clear brush keeps the text from painting over the background the skin has just drawn.
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.TextRect(inner, x, y, label);
    canvas.Brush.Style = brush;
  };

  // The upper row: every cell the clip's columns touch.
  const auto [upperFirst, upperLast] = majorScale_->GetIndexRange(clip.Left + offset, clip.Right + offset);
  for (int32_t i = upperFirst; i <= upperLast; ++i) paintCell(*majorScale_, i, client.Top, upperBottom, kUpperHeaderState);

  // The lower row, and a grid line at the left edge of each of its cells.
  const auto [lowerFirst, lowerLast] = minorScale_->GetIndexRange(clip.Left + offset, clip.Right + offset);
  for (int32_t i = lowerFirst; i <= lowerLast; ++i) {
    const auto [left, right] = minorScale_->GetCellRange(i);
    const TRect cell{left - offset, upperBottom, right - offset, lowerBottom};
    if (Meets(cell, clip)) paintCell(*minorScale_, i, upperBottom, lowerBottom, kLowerHeaderState);
    // The line runs from the header to the bottom of the client. It is drawn before the rows, so
    // elements cover it.
    const TRect line{left - offset, lowerBottom, left - offset + 1, client.Bottom};
    if (Meets(line, clip)) canvas.FillRect(line, gridColor);
  }
}

void TZnGanttPanel::PaintRows(TCanvas& canvas, const TRect& clip) {
  if (tree_ == nullptr) return;
  const TRect content = ContentRect();
  const TRect client = ClientPanel().ClientRect();
  const int32_t left = client.Left - ScrollOffset();
  // UpdateScrollBars sets the maximum to the content width plus both margins, so taking them off
  // leaves the width. With a maximum of 1020, a margin of 10 and position 110, a row runs from
  // -100 to 900.
  const int32_t right = left + HorizScroll().Max() - 2 * Margin;
  canvas.Save();
  try {
    canvas.IntersectClipRect(content);
    for (TZnCustomTreeItem* row : tree_->GetRowsInView()) {
      auto* gantt = dynamic_cast<TZnGanttTreeItem*>(row);
      if (gantt == nullptr) continue;
      const TRect& r = row->TZnCustomTreeItem::RowRect;
      // Stored for rows outside the clip too, because mouse handling and SetElement read it later.
      gantt->RowRect = TRect{left, r.Top, right, r.Bottom};
      if (Meets(gantt->RowRect, clip)) gantt->PaintElements(canvas, clip);
    }
  } catch (...) {
    // An element that throws while painting must not leave the canvas clipped for whoever draws
    // next.
    canvas.Restore();
    throw;
  }
  canvas.Restore();
}

void TZnGanttPanel::PaintMarker(TCanvas& canvas, const TRect& clip) {
  // During a drag the marker follows the drag date; the current date stays as it was until the
  // button is released.
  const TRect r = MarkerRect(draggingMarker_ ? dragDate_ : currentDate_);
  if (!Meets(r, clip)) return;
  TSkinToolCustom* tool = SkinManager().GetTool(skPanel);
  if (tool == nullptr) return;
  tool->BeginPaint(canvas);
  tool->FrameColor = kMarkerFirstColor;
  tool->BackgroundColor = curDateColor_;
  tool->Color = curDateColor_;
  tool->PaintFrame(r, fsSolid, 1, kAllSides, kMarkerState);
  TRect inner = r;
  tool->GetInnerRect(r, fsSolid, inner, 1, kAllSides);
  tool->PaintBackground(inner, kMarkerState);
  tool->EndPaint();
}

// --- TZnGanttPanel: scrolling ----------------------------------------------------------------

void TZnGanttPanel::UpdateScrollBars() {
  TZnCustomScrollPanel::UpdateScrollBars();
  TZnPanelScroll& horiz = HorizScroll();
  horiz.SetMax(ScaleContentWidth(*minorScale_) + 2 * Margin);
  horiz.SetPageSize(std::max(0, ClientPanel().Width()));
  const auto [left, right] = minorScale_->GetCellRange(0);
  // A line step is the width of the first lower cell, and at least 1 so that a step always moves.
  horiz.LineStep = std::max(1, right - left);
  if (OnScrollBarsUpdated) OnScrollBarsUpdated(this);
}

void TZnGanttPanel::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  TZnCustomScrollPanel::Scrolled(bar, position);
  // The bar still holds the old position here. Going from 100 to 130 gives -30, which moves the
  // picture 30 pixels to the left.
  const int32_t delta = bar.Position() - position;
  if (delta == 0) return;
  if (&bar == &HorizScroll()) {
    // Horizontally the header moves with the content; vertically it stays, so the branch below
    // scrolls the area under it.
    ScrollClient(ClientPanel().ClientRect(), delta, 0);
  } else {
    const TRect content = ContentRect();
    if (!IsRectEmpty(content)) ScrollClient(content, 0, delta);
  }
}

void TZnGanttPanel::ClientResized() {
  TZnCustomScrollPanel::ClientResized();
  // The horizontal page size is the client width, so a resize makes it stale.
  RequestScrollUpdate();
}

void TZnGanttPanel::WndProc(TMessage& message) {
  if (message.Msg == WM_MOUSEWHEEL && !IsBlocked()) {
    TZnCustomScrollBar* bar = nullptr;
    // The wheel drives the horizontal bar when there is something to scroll, and the vertical one
    // otherwise.
    if (HorizScroll().Max() > HorizScroll().PageSize()) {
      bar = &HorizScroll();
    } else if (VertScroll().Max() > VertScroll().PageSize()) {
      bar = &VertScroll();
    }
    if (bar != nullptr) {
      uint32_t lines = 3;
      if (!SystemParametersInfo(SPI_GETWHEELSCROLLLINES, &lines)) lines = 3;
      const int32_t delta = HighWordSigned(message.WParam);
      // Turning away from the user scrolls back: a delta of 120 with 3 lines and a step of 24
      // gives -72.
      bar->ScrollBy(delta / -WHEEL_DELTA * static_cast<int32_t>(lines) * bar->LineStep);
    }
    // The message ends here even when neither bar can scroll.
    message.Result = 1;
    return;
  }
  TZnCustomScrollPanel::WndProc(message);
}

TPoint TZnGanttPanel::GetCenter() const {
  if (FocusedElement == nullptr) return TZnCustomScrollPanel::GetCenter();
  // The centre is that of the element's visible part, so it stays inside the client when the
  // element reaches beyond the edge.
  const TRect r = IntersectRects(ClientPanel().ClientRect(), FocusedElement->GetChartRect());
  return TPoint{ClientPanel().Left() + (r.Left + r.Right) / 2, ClientPanel().Top() + (r.Top + r.Bottom) / 2};
}

// --- TZnGanttPanel: mouse -----------------------------------------------------------------------

void TZnGanttPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseDown(button, shift, x, y);
  // The base handler may have started the control's destruction; nothing below may run then.
  if (IsDestroyingControl()) return;
  const TPoint p = ToClient(x, y);
  // The exact comparison also turns away a press with a modifier key or a second button held.
  if (MarkerEditable && button == mbLeft && shift == ssLeft && !draggingMarker_) {
    const TRect marker = MarkerRect(currentDate_);
    if (PtInRect(marker, p)) {
      draggingMarker_ = true;
      // The drag works on a copy, so SetCurrentDate and its notice wait for the release.
      dragDate_ = currentDate_;
      grabOffset_ = p.X - marker.Left;
      RepaintRect(marker);
    }
  }
  if (TZnGanttTreeItem* row = ItemAt(p))
    row->ElementMouseDown(button, shift, TPoint{p.X - row->RowRect.Left, p.Y - row->RowRect.Top});
}

void TZnGanttPanel::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseMove(shift, x, y);
  if (IsDestroyingControl()) return;
  const TPoint p = ToClient(x, y);
  // Reset before the row handles the move and applied at the very end, so a kind set in between
  // takes effect.
  CursorKind = gcDefault;
  if (draggingMarker_) {
    // Both the strip the marker leaves and the one it enters need painting.
    RepaintRect(MarkerRect(dragDate_));
    dragDate_ = ClampedDateAt(p.X - grabOffset_);
    RepaintRect(MarkerRect(dragDate_));
    // A running timer carries on by itself; a further step on each mouse move would speed the
    // scrolling up.
    if (scrollTimer_ == nullptr) AutoScrollStep();
  } else if (PtInRect(MarkerRect(currentDate_), p)) {
    CursorKind = gcSizeWE;
  }
  TZnGanttTreeItem* row = ItemAt(p);
  if (row != nullptr) row->ElementMouseMove(shift, TPoint{p.X - row->RowRect.Left, p.Y - row->RowRect.Top});
  if (row != HotItem) {
    if (HotItem != nullptr) HotItem->LeaveHotElement();
    HotItem = row;
  }
  ClientPanel().Cursor().SetKind(CursorKind);
}

void TZnGanttPanel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseUp(button, shift, x, y);
  if (IsDestroyingControl()) return;
  const TPoint p = ToClient(x, y);
  if (button == mbLeft && draggingMarker_) {
    draggingMarker_ = false;
    // SetCurrentDate does nothing when the date ends up unchanged, so the place of the last drag
    // needs its own repaint.
    RepaintRect(MarkerRect(dragDate_));
    SetCurrentDate(ClampedDateAt(p.X - grabOffset_));
    ClientPanel().Cursor().SetKind(gcDefault);
  }
  scrollTimer_.reset();
  if (TZnGanttTreeItem* row = ItemAt(p))
    row->ElementMouseUp(button, shift, TPoint{p.X - row->RowRect.Left, p.Y - row->RowRect.Top});
}

// Scrolls one step towards the side where the pointer lies outside the client. The first call,
// from MouseMove, makes the timer; its ticks come back here, so scrolling goes on while the mouse
// rests.
void TZnGanttPanel::AutoScrollStep() {
  if (!ClientPanel().HandleAllocated()) return;
  const TPoint p = ClientPanel().ScreenToClient(GetCursorPos());
  const TRect client = ClientPanel().ClientRect();
  if (p.X >= client.Left && p.X < client.Right) {
    scrollTimer_.reset();
    return;
  }
  TZnPanelScroll& horiz = HorizScroll();
  horiz.SetPosition(horiz.Position() + (p.X < client.Left ? -horiz.LineStep : horiz.LineStep));
  if (scrollTimer_ == nullptr) {
    scrollTimer_ = std::make_unique<TTimer>();
    scrollTimer_->SetInterval(kAutoScrollMs);
    scrollTimer_->SetOnTimer([this](TTimer&) { AutoScrollStep(); });
  }
}

// --- TZnGanttTreeCtrl ----------------------------------------------------------------------------

TZnGanttTreeCtrl::TZnGanttTreeCtrl(TComponent* owner) : TZnCustomPanel(owner) {
  TZnLayout* layout = TZnLayout::CreateFor(this, false, lkRow);
  layout->SetSpacing(0);
  layout->SetMargin(0);
  // Children offer their messages to the control first, so design mode can select or drag it as a
  // whole.
  auto hook = [this](TZnCustomPanel& child, TMessage& message) { return ForwardDesignMouse(child, message); };

  tree_ = new TZnGanttTree();
  tree_->SetStripedRows(true);
  tree_->HorizScroll().SetManualVisibility(true);
  tree_->VertScroll().SetManualVisibility(true);
  // The chart's vertical bar serves both halves, so the tree's stays hidden.
  tree_->VertScroll().SetVisible(false);
  tree_->WndProcHook = hook;
  // This can fire before the chart below exists, which is why SyncScrollBars checks both pointers.
  tree_->OnScrollBarsUpdated = [this](TZnGanttTree&) { SyncScrollBars(); };
  tree_->SetParent(this);
  tree_->SetLayout(layout);
  tree_->SetLayoutWidth(250);

  splitter_ = new TZnSpacer();
  splitter_->SetBounds(0, 0, 1, 1);
  splitter_->WndProcHook = hook;
  splitter_->SetParent(this);
  splitter_->SetLayout(layout);
  splitter_->SetLayoutSize(TSize{1, 1});
  splitter_->SetSizable(true);
  // One pixel between tree and chart, still draggable.
  splitter_->Constraints().SetMinWidth(1);

  chart_ = new TZnGanttPanel();
  chart_->WndProcHook = hook;
  chart_->SetParent(this);
  chart_->SetLayout(layout);
  chart_->SetLayoutWidth(750);
  // The chart's header has two rows. From a tree header of 20 the chart gets 40, and further down
  // the tree takes over the 40, so the rows of both halves line up.
  chart_->SetHeaderHeight(2 * tree_->HeaderHeight());
  chart_->SetShowGrayRows(true);

  TZnTreeColumn& column = tree_->AddColumn("", "", 200);
  (void)column;
  tree_->SetRowSelect(true);
  tree_->SetHeaderHeight(chart_->HeaderHeight());

  chart_->LinkTree(tree_);
  chart_->OnScrollBarsUpdated = [this](TObject*) { SyncScrollBars(); };
  tree_->VertScroll().OnScroll = [this](TObject*, uint8_t, int32_t& position) {
    SyncVertScroll(tree_->VertScroll(), position);
  };
  chart_->VertScroll().OnScroll = [this](TObject*, uint8_t, int32_t& position) {
    SyncVertScroll(chart_->VertScroll(), position);
  };
  // Equal steps make a click on either bar's arrow move the rows by the same amount.
  chart_->VertScroll().LineStep = tree_->VertScroll().LineStep;
  SetShowColumns(true);
}

TZnGanttTreeCtrl::~TZnGanttTreeCtrl() {
  // The rows tell the chart when they go, so they go while it is there.
  if (tree_ != nullptr) {
    // These callbacks capture the control and reach for both halves, so they are cut before the
    // tree goes; otherwise its teardown could call into a half-destroyed control.
    tree_->OnScrollBarsUpdated = nullptr;
    tree_->VertScroll().OnScroll = nullptr;
    chart_->LinkTree(nullptr);
    chart_->OnScrollBarsUpdated = nullptr;
    chart_->VertScroll().OnScroll = nullptr;
    delete tree_;
    tree_ = nullptr;
  }
}

void TZnGanttTreeCtrl::SetShowColumns(bool show) {
  if (show == showColumns_) return;
  showColumns_ = show;
  tree_->SetShowHeader(show);
}

void TZnGanttTreeCtrl::SyncVertScroll(TZnCustomScrollBar& bar, int32_t position) {
  // Setting the other bar's position raises its own scroll event, which would come straight back
  // here.
  if (syncing_) return;
  syncing_ = true;
  try {
    if (&bar == &tree_->VertScroll()) {
      chart_->VertScroll().SetPosition(position);
    } else {
      tree_->VertScroll().SetPosition(position);
    }
  } catch (...) {
    // Left set, the flag would stop the two halves from following each other for good.
    syncing_ = false;
    throw;
  }
  syncing_ = false;
}

void TZnGanttTreeCtrl::SyncScrollBars() {
  if (tree_ == nullptr || chart_ == nullptr) return;
  TZnPanelScroll& treeHoriz = tree_->HorizScroll();
  TZnPanelScroll& chartHoriz = chart_->HorizScroll();
  // Both horizontal bars appear as soon as one half needs its bar; a bar on one side alone would
  // make the visible heights differ.
  const bool horizontal = treeHoriz.Max() > treeHoriz.PageSize() || chartHoriz.Max() > chartHoriz.PageSize();
  treeHoriz.SetVisible(horizontal);
  chartHoriz.SetVisible(horizontal);
  TZnPanelScroll& treeVert = tree_->VertScroll();
  TZnPanelScroll& chartVert = chart_->VertScroll();
  // The chart has no row range of its own: the tree's range is copied, and the header is taken off
  // the page height, so 400 pixels with a header of 40 give 360.
  chartVert.SetMax(treeVert.Max());
  chartVert.SetPageSize(std::max(0, chart_->ClientPanel().Height()) - chart_->HeaderHeight());
  chartVert.SetVisible(treeVert.Max() > treeVert.PageSize());
}

// Returning 0 lets the child handle the message, 1 ends it here. Outside design mode everything
// passes through.
intptr_t TZnGanttTreeCtrl::ForwardDesignMouse(TZnCustomPanel& child, TMessage& message) {
  if (!ControlsDesignMode() || !HasOption(5)) return 0;
  const uint32_t msg = message.Msg;
  if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONUP && msg != WM_RBUTTONDOWN && msg != WM_RBUTTONUP) return 0;
  if (SelectInDesign(msg == WM_LBUTTONDOWN, (message.WParam & MK_SHIFT) != 0)) return 1;
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) {
    // The control's own pop-up and selection see the press where it happened.
    if (!HandleAllocated() || !child.HandleAllocated()) return 1;
    // The point arrives in the child's coordinates and goes through the screen's into the
    // control's own.
    const TPoint screen = child.ClientToScreen(TPoint{ParamX(message.LParam), ParamY(message.LParam)});
    const TPoint own = ScreenToClient(screen);
    SendMessage(Handle(), msg, message.WParam, MakePointParam(own.X, own.Y));
    return 1;
  }
  // The splitter keeps its left presses, so it can still be dragged in design mode.
  if (msg == WM_LBUTTONUP || &child == splitter_) return 0;
  // A left press on the tree or the chart: a drag moves the whole control, a click is
  // completed for the child at once.
  const TPoint point{ParamX(message.LParam), ParamY(message.LParam)};
  if (!child.HandleAllocated() || !DragDetect(child.Handle(), point)) {
    // DragDetect takes the button release out of the queue while it waits, so without this one the
    // child would stay pressed.
    if (child.HandleAllocated()) PostMessage(child.Handle(), WM_LBUTTONUP, 0, message.LParam);
    return 0;
  }
  if (SizeEditor() != nullptr) SizeEditor()->StartSizing(0, GetCursorPos());
  return 1;
}

void TZnGanttTreeCtrl::SaveProps(TObjMaker& block) {
  TZnCustomPanel::SaveProps(block);
  // A position of 2537 is 25.37 percent, is stored as 25 and comes back as 2500.
  TComponentSaver saver(block);
  // The splitter keeps hundredths of a percent; the stored value is whole percent.
  const int32_t percent = static_cast<int32_t>(std::nearbyint(splitter_->GetPosition() / 100.0));
  saver.WriteValue("SpacerPos", IntToCell(percent));
  saver.WriteValue("CurDateColor", IntToCell(static_cast<int32_t>(chart_->CurDateColor())));
}

void TZnGanttTreeCtrl::LoadProps(TObjMaker& block) {
  TZnCustomPanel::LoadProps(block);
  TComponentSaver saver(block);
  // A missing value leaves the current position alone. Others are limited to whole percent from 0
  // to 100, so 130 becomes 100 and is set as 10000.
  if (PCell cell = saver.ReadValue("SpacerPos")) splitter_->SetPosition(std::clamp(CellToInt(cell), 0, 100) * 100);
  if (PCell cell = saver.ReadValue("CurDateColor")) chart_->SetCurDateColor(static_cast<TColor>(CellToInt(cell)));
}

}  // namespace zn
