// The Gantt chart control: a tree of rows on the left and, beside it, a time chart in
// which every row carries bands and value graphs placed by date.
//
// `TZnGanttTreeCtrl` holds the row tree (`TZnGanttTree`), a splitter and the chart
// (`TZnGanttPanel`) in a row layout. The tree's rows are the chart's rows: the chart
// draws the rows the tree has in view, at the tree's vertical extents, and the two
// vertical scroll bars always stand at the same position. Rows that carry elements are
// `TZnGanttTreeItem`s; other rows are striped but carry nothing.
//
// Coordinates. Content x is the distance in pixels from StartDate on MinorScale.
// ScrollOffset is the horizontal scroll position minus Margin, and chart client x is
// content x minus ScrollOffset. Element coordinates are relative to their row's
// rectangle (RowRect, written while painting).
//
// Painting follows the window, not the data: the striped rows' parity and the rows'
// rectangles come from the tree's rows in view, never from a walk over all rows. The
// scales are laid out lazily at the first paint after a change of dates or scales.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "controls/lists/ZnTree.h"
#include "controls/platform/MeasureCanvas.h"
#include "controls/platform/Timers.h"
#include "dataparts/gantt/GanttElements.h"
#include "dataparts/gantt/GanttScales.h"

namespace zn {

class TZnGanttTree;
class TZnGanttPanel;
class TZnGanttTreeCtrl;
class TZnSpacer;

using TZnGanttTreeEvent = std::function<void(TZnGanttTree& tree)>;
using TZnGanttNotify = std::function<void(TObject* sender)>;

// The chart's cursor kinds, decided during a mouse move.
inline constexpr uint8_t gcDefault = 0;
inline constexpr uint8_t gcHand = 2;
inline constexpr uint8_t gcSizeWE = 4;

// --- The row tree ------------------------------------------------------------------------

class TZnGanttTree : public TZnTree {
  ZN_CLASS(TZnGanttTree, TZnTree)

 public:
  using TZnTree::TZnTree;
  TZnGanttTreeEvent OnScrollBarsUpdated;
  TZnGanttTreeEvent OnItemsChanged;

  void UpdateScrollBars() override;
  void ItemsChanged() override;
};

// --- A row -----------------------------------------------------------------------------------

class TZnGanttTreeItem : public TZnTreeItem {
  ZN_CLASS(TZnGanttTreeItem, TZnTreeItem)

 public:
  TZnGanttTreeItem();
  // Frees the elements; the chart forgets the row and its elements.
  ~TZnGanttTreeItem() override;

  // The chart of the row's Gantt control, found once and kept; nil outside one.
  TZnGanttPanel* Chart();

  // The list grows as needed; an element there before is freed; the element's
  // SlotIndex becomes the index. A nil element empties the slot.
  void SetElement(int32_t index, std::unique_ptr<TZnGanttItemElemCustom> element);
  int32_t ElementCount() const { return static_cast<int32_t>(elements_.size()); }
  // Nil for an empty slot or an index outside the list.
  TZnGanttItemElemCustom* GetElement(int32_t index) const;

  void PaintElements(TCanvas& canvas, const TRect& clip);
  // Points relative to the row.
  void ElementMouseDown(TMouseButton button, TShiftState shift, const TPoint& point);
  void ElementMouseMove(TShiftState shift, const TPoint& point);
  void ElementMouseUp(TMouseButton button, TShiftState shift, const TPoint& point);
  void LeaveHotElement();
  // The last element, not mouse-transparent, whose bounds hold the point.
  TZnGanttItemElemCustom* ElementAtPoint(const TPoint& point);
  // The capture element when set, else ElementAtPoint.
  TZnGanttItemElemCustom* TargetElement(const TPoint& point);

  // The row in chart client coordinates, written while painting. (The tree keeps its
  // own rectangle of the row as TZnCustomTreeItem::RowRect.)
  TRect RowRect{0, 0, 0, 0};
  TZnGanttItemElemCustom* HotElement = nullptr;
  TZnGanttItemElemCustom* CaptureElement = nullptr;

 private:
  // An element leaves: nothing points at it any more.
  void Forget(TZnGanttItemElemCustom* element);

  TZnGanttPanel* chart_ = nullptr;
  std::vector<std::unique_ptr<TZnGanttItemElemCustom>> elements_;
};

// --- The chart -------------------------------------------------------------------------------

class TZnGanttPanel : public TZnCustomScrollPanel {
  ZN_CLASS(TZnGanttPanel, TZnCustomScrollPanel)

 public:
  explicit TZnGanttPanel(TComponent* owner = nullptr);
  ~TZnGanttPanel() override;

  // --- Settings ---
  int32_t HeaderHeight() const { return headerHeight_; }
  void SetHeaderHeight(int32_t height);
  double StartDate() const { return startDate_; }
  double EndDate() const { return endDate_; }
  void SetStartDate(double date);
  void SetEndDate(double date);
  TScaleInfo& MajorScale() const { return *majorScale_; }
  TScaleInfo& MinorScale() const { return *minorScale_; }
  bool ScalesReady() const { return scalesReady_; }
  uint8_t ScalePreset() const { return scalePreset_; }
  // Stores the value; a preset value replaces both scales, any other keeps them.
  void SetScalePreset(uint8_t value);
  bool ShowGrayRows() const { return showGrayRows_; }
  void SetShowGrayRows(bool show);
  int32_t Margin = 20;
  double CurrentDate() const { return currentDate_; }
  // A changed date repaints and fires OnCurrentDateChanged.
  void SetCurrentDate(double date);
  TColor CurDateColor() const { return curDateColor_; }
  void SetCurDateColor(TColor color);
  bool MarkerEditable = false;

  // --- State ---
  bool DraggingMarker() const { return draggingMarker_; }
  double DragDate() const { return dragDate_; }
  int32_t GrabOffset() const { return grabOffset_; }
  TTimer* ScrollTimer() const { return scrollTimer_.get(); }
  TZnGanttTree* Tree() const { return tree_; }
  TZnGanttTreeItem* HotItem = nullptr;
  uint8_t CursorKind = gcDefault;
  TZnGanttTreeItem* CaptureItem = nullptr;
  TZnGanttItemElemCustom* FocusedElement = nullptr;

  // --- Events ---
  TZnGanttNotify OnScrollBarsUpdated;
  TZnGanttNotify OnCurrentDateChanged;

  // --- Operations ---
  // Lays both scales out for the dates when they are not ready.
  void PrepareScales();
  // The smallest non-zero start and the largest non-zero end of the elements of the
  // tree's shown rows; 0 .. 0 without rows; the current date and time for both when no
  // element has a date.
  std::pair<double, double> ComputeDateRange();
  void ScrollToDate(double date);
  int32_t ScrollOffset() const;
  double LeftDate();
  // x in the chart's own coordinates.
  double DateAtClientX(int32_t x);
  // x in client-panel coordinates; clamped to StartDate .. EndDate.
  double ClampedDateAt(int32_t x);
  TRect MarkerRect(double date);
  TRect ContentRect() const;
  // Points in client-panel coordinates.
  TZnGanttTreeItem* RowAt(const TPoint& point);
  TZnGanttTreeItem* ItemAt(const TPoint& point);
  void LinkTree(TZnGanttTree* tree);
  // Scrolls by one line step towards the pointer while it is left or right of the client
  // panel, again every 50 ms; stops when it is back inside.
  void AutoScrollStep();
  // A canvas with the client panel's font to measure on outside painting.
  TCanvas& MeasureCanvas();
  // A row or element that goes: nothing of the chart points at it any more.
  void ForgetRow(TZnGanttTreeItem* row);
  void ForgetElement(TZnGanttItemElemCustom* element);

  // --- Overrides ---
  TPoint GetCenter() const override;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void PaintClient(TCanvas& canvas) override;
  void ClientResized() override;
  void UpdateScrollBars() override;
  void WndProc(TMessage& message) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseLeave() override {}

 private:
  void PaintGrayRows(TCanvas& canvas, const TRect& clip);
  void PaintHeader(TCanvas& canvas, const TRect& clip);
  void PaintRows(TCanvas& canvas, const TRect& clip);
  void PaintMarker(TCanvas& canvas, const TRect& clip);
  TPoint ToClient(int32_t x, int32_t y) const;
  void RepaintRect(const TRect& rect);

  int32_t headerHeight_ = 40;
  double endDate_;
  double startDate_;
  std::unique_ptr<TScaleInfo> majorScale_;
  std::unique_ptr<TScaleInfo> minorScale_;
  bool scalesReady_ = false;
  uint8_t scalePreset_ = tsDays;
  TZnGanttTree* tree_ = nullptr;
  bool showGrayRows_ = false;
  double currentDate_ = 0;
  bool draggingMarker_ = false;
  double dragDate_ = 0;
  int32_t grabOffset_ = 0;
  TColor curDateColor_ = 0xC0C0C0;
  std::unique_ptr<TTimer> scrollTimer_;
  TCanvasTextMeasure measure_;
  TMeasureCanvas measureCanvas_;
};

// --- The control -----------------------------------------------------------------------------

class TZnGanttTreeCtrl : public TZnCustomPanel {
  ZN_CLASS(TZnGanttTreeCtrl, TZnCustomPanel)

 public:
  explicit TZnGanttTreeCtrl(TComponent* owner = nullptr);
  // The rows go first, while the chart they point to still exists.
  ~TZnGanttTreeCtrl() override;

  TZnGanttTree& Tree() const { return *tree_; }
  TZnSpacer& Splitter() const { return *splitter_; }
  TZnGanttPanel& Chart() const { return *chart_; }
  bool ShowColumns() const { return showColumns_; }
  void SetShowColumns(bool show);

  // A vertical bar of tree or chart moved: the other one follows.
  void SyncVertScroll(TZnCustomScrollBar& bar, int32_t position);
  // The horizontal bars show together; the chart's vertical bar follows the tree's.
  void SyncScrollBars();
  // The hook of the children in design mode: presses select and move the whole control.
  intptr_t ForwardDesignMouse(TZnCustomPanel& child, TMessage& message);

  // "SpacerPos" (the splitter as a rounded percentage) and "CurDateColor".
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;

 private:
  TZnGanttTree* tree_ = nullptr;     // child
  TZnSpacer* splitter_ = nullptr;    // child
  TZnGanttPanel* chart_ = nullptr;   // child
  bool showColumns_ = false;
  bool syncing_ = false;
};

}  // namespace zn
