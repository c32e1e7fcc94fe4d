// The Gantt chart control on the headless backend: its parts and defaults, the zoom
// presets, the scroll ranges and the synchronised vertical bars, the painted header, grid
// lines, striped rows and marker, the stored keys, the computed date range, and the
// current-date marker dragged with the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/core/SkinTools.h"
#include "dataparts/tests/GanttFixture.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/DateUtils.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// Expected positions and colours are worked out from the live minor scale and a skin tool, so the
// tests follow a change of cell width or shade instead of holding fixed numbers for them.
class GanttCtrlTest : public GanttTest {
 protected:
  // The client x of a date on the minor scale.
  int32_t XOf(double date) { return ScalePixelOf(Chart().MinorScale(), date) - Chart().ScrollOffset(); }
  // Rows of 20 pixels, enough to scroll.
  void AddRows(int32_t n) {
    for (int32_t i = 0; i < n; ++i) AddRow(20);
    // One pump after the last row lays out tree and chart together; the callers read bar ranges
    // and row rectangles right afterwards. Thirty rows give 30 * 20 = 600 pixels to scroll.
    Pump();
  }
  // Asks a fresh tool how it shades a base colour in one state. Pixels of the header and the
  // marker are compared with this, not with a literal, since the shade belongs to the skin tool.
  TColor ToolState(TColor color, TVisualState state) {
    TSkinToolCustom tool;
    return tool.StateColor(color, state, 0);
  }
};

TEST_F(GanttCtrlTest, TheControlIsATreeASplitterAndAChartWithTheirDefaults) {
  TZnGanttPanel& chart = Chart();
  EXPECT_EQ(chart.HeaderHeight(), 40) << "twice the tree's own header";
  // The two default dates lie 278 days apart. The scroll range test below relies on that span
  // being wider than the window.
  EXPECT_EQ(chart.StartDate(), 39234);
  EXPECT_EQ(chart.EndDate(), 39512);
  EXPECT_EQ(chart.Margin, 20);
  EXPECT_EQ(chart.ScalePreset(), tsDays);
  EXPECT_EQ(chart.CurDateColor(), 0xC0C0C0u);
  EXPECT_TRUE(chart.ShowGrayRows());
  EXPECT_EQ(chart.Tree(), &Tree());
  EXPECT_EQ(chart.SkinType(), skEditor);
  // Options is a set of bits, so the one bit is masked out and the others may change freely.
  EXPECT_TRUE((chart.Options() & opFocusable) != 0);
  ASSERT_EQ(Tree().GetColumnCount(), 1);
  EXPECT_EQ(Tree().GetColumn(0).Width(), 200);
  EXPECT_EQ(Tree().HeaderHeight(), 40);
  EXPECT_TRUE(Tree().RowSelect());
  EXPECT_TRUE(Tree().StripedRows());
  EXPECT_TRUE(Ctrl().ShowColumns());
  EXPECT_TRUE(Tree().ShowHeader());
  // The switch is set on the control but read back on the tree, which shows that the control
  // passes it on to the tree's header.
  Ctrl().SetShowColumns(false);
  EXPECT_FALSE(Tree().ShowHeader());
  EXPECT_FALSE(Tree().VertScroll().Visible()) << "the chart shows the one vertical bar";
  EXPECT_EQ(Ctrl().Splitter().Width(), 1);
  // The left edges prove the order of the parts: tree, splitter, chart.
  EXPECT_LT(Tree().Left(), Ctrl().Splitter().Left());
  EXPECT_LT(Ctrl().Splitter().Left(), Chart().Left());
}

TEST_F(GanttCtrlTest, APresetReplacesBothScalesAndBothMapDatesAlike) {
  // One row for each preset tried: label style and step of the upper scale, then of the lower one.
  // For tsDays that is an upper cell of 7 and a lower cell of 1.
  struct Case {
    uint8_t preset;
    uint8_t majorStyle;
    int32_t majorStep;
    uint8_t minorStyle;
    int32_t minorStep;
  };
  for (const Case& c : {Case{tsHalfYear, 7, 12, 5, 6}, Case{tsDays, 2, 7, 1, 1}, Case{tsMonthsQuart, 4, 3, 1, 1}}) {
    Chart().SetScalePreset(c.preset);
    // The setter leaves the scales without a layout until the next paint, so the checks of cells
    // and pace must come after Pump.
    EXPECT_FALSE(Chart().ScalesReady());
    Pump();
    EXPECT_TRUE(Chart().ScalesReady()) << "laid out at the paint";
    // A scale row is either month based or day based, and LabelStyle and Step are read through the
    // concrete class. The ASSERT after the two casts guards the ternaries, which would otherwise
    // dereference a null majorDays.
    auto* major = dynamic_cast<TScaleInfoMonths*>(&Chart().MajorScale());
    auto* majorDays = dynamic_cast<TScaleInfoDays*>(&Chart().MajorScale());
    ASSERT_TRUE(major != nullptr || majorDays != nullptr);
    EXPECT_EQ(major != nullptr ? major->LabelStyle : majorDays->LabelStyle, c.majorStyle);
    EXPECT_EQ(major != nullptr ? major->Step : majorDays->Step, c.majorStep);
    auto* minor = dynamic_cast<TScaleInfoMonths*>(&Chart().MinorScale());
    auto* minorDays = dynamic_cast<TScaleInfoDays*>(&Chart().MinorScale());
    ASSERT_TRUE(minor != nullptr || minorDays != nullptr);
    EXPECT_EQ(minor != nullptr ? minor->LabelStyle : minorDays->LabelStyle, c.minorStyle);
    EXPECT_EQ(minor != nullptr ? minor->Step : minorDays->Step, c.minorStep);
    // Both rows carry the larger pace: each one's own would be its cell width per span.
    const double ppd = Chart().MajorScale().PixelsPerDay;
    EXPECT_EQ(ppd, Chart().MinorScale().PixelsPerDay);
    // Each scale's own pace follows from its cell width; the larger one wins.
    const double own[2] = {Chart().MajorScale().GetPixelsPerDay(), Chart().MinorScale().GetPixelsPerDay()};
    EXPECT_EQ(ppd, std::max(own[0], own[1]));
    // Different paces give the check above its meaning: if both were equal, it would pass
    // whichever scale had won.
    EXPECT_NE(own[0], own[1]);
    for (TScaleInfo* s : {&Chart().MajorScale(), &Chart().MinorScale()}) {
      const auto [l, r] = s->GetCellRange(1);
      // One pixel of slack is allowed because cell edges are whole pixels, and rounding them can
      // cost a cell one pixel of its width.
      EXPECT_GE(r - l, s->CellWidth - 1) << "every label fits its cell";
    }
  }
  // A value beyond the presets is stored and keeps the scales.
  TScaleInfo* major = &Chart().MajorScale();
  // The addresses are taken before the call, so finding the same ones afterwards means that
  // neither scale object was replaced. ScalesReady must also hold without another Pump.
  TScaleInfo* minor = &Chart().MinorScale();
  Chart().SetScalePreset(10);
  EXPECT_EQ(Chart().ScalePreset(), 10);
  EXPECT_EQ(&Chart().MajorScale(), major);
  EXPECT_EQ(&Chart().MinorScale(), minor);
  EXPECT_TRUE(Chart().ScalesReady());
}

TEST_F(GanttCtrlTest, TheHorizontalRangeIsTheContentAndTwoMargins) {
  TZnGanttPanel& chart = Chart();
  const TZnPanelScroll& horiz = chart.HorizScroll();
  // The 40 is the margin of 20 on both sides of the content.
  EXPECT_EQ(horiz.Max(), ScaleContentWidth(chart.MinorScale()) + 40);
  EXPECT_EQ(horiz.PageSize(), chart.ClientPanel().Width());
  const auto [l, r] = chart.MinorScale().GetCellRange(0);
  // One line step is the width of the first lower cell, so a single scroll step moves the time
  // axis by one cell.
  EXPECT_EQ(horiz.LineStep, r - l);
  EXPECT_TRUE(horiz.Visible()) << "the content is wider than the window";
  EXPECT_TRUE(Tree().HorizScroll().Visible()) << "both horizontal bars show together";
  EXPECT_EQ(Tree().ClientPanel().Height(), chart.ClientPanel().Height());

  // Fewer dates: the range shrinks with them.
  chart.SetEndDate(chart.StartDate() + 2);
  Pump();
  EXPECT_EQ(horiz.Max(), ScaleContentWidth(chart.MinorScale()) + 40);
  // With equal dates the content has no width and the range is the bare margins, 0 + 40.
  chart.SetEndDate(chart.StartDate());
  Pump();
  EXPECT_EQ(horiz.Max(), 40);
  // Scrolling to a date aims at its pixel plus the margin, here 0 + 20. The range of 40 fits
  // inside the page, so the position stays at 0.
  chart.ScrollToDate(chart.StartDate());
  EXPECT_EQ(horiz.Position(), 0) << "the page is wider than the range";
}

TEST_F(GanttCtrlTest, TheVerticalBarsOfTreeAndChartStayTogether) {
  AddRows(30);
  TZnPanelScroll& treeBar = Tree().VertScroll();
  TZnPanelScroll& chartBar = Chart().VertScroll();
  EXPECT_EQ(chartBar.Max(), treeBar.Max());
  // The header takes 40 pixels of the client area and does not scroll, so a page of rows is that
  // much shorter than the panel.
  EXPECT_EQ(chartBar.PageSize(), Chart().ClientPanel().Height() - 40);
  EXPECT_TRUE(chartBar.Visible());
  // The bars are moved in turn, first the chart's and then the tree's, because the link must work
  // both ways. A step, unlike a set position, is checked as well.
  chartBar.SetPosition(60);
  EXPECT_EQ(treeBar.Position(), 60);
  treeBar.SetPosition(100);
  EXPECT_EQ(chartBar.Position(), 100);
  chartBar.ScrollStep(scLineForward);
  EXPECT_EQ(treeBar.Position(), chartBar.Position());
  Pump();
  // The chart draws the rows where the tree shows them.
  TZnCustomTreeItem* first = Tree().GetRowsInView().front();
  auto* row = dynamic_cast<TZnGanttTreeItem*>(first);
  ASSERT_NE(row, nullptr);
  // The same row is read twice: row->RowRect is its rectangle in the chart, the qualified name
  // reaches the one in the tree. Equal tops keep a band level with its row's text.
  EXPECT_EQ(row->RowRect.Top, first->TZnCustomTreeItem::RowRect.Top);
}

TEST_F(GanttCtrlTest, StripesGridLinesHeaderAndMarkerArePaintedWhereTheyBelong) {
  AddRows(30);
  TZnGanttPanel& chart = Chart();
  // One and a half days in, the marker stands in the middle of the second day's cell, clear of the
  // first cell, where stripes and grid lines are sampled.
  chart.SetCurrentDate(chart.StartDate() + 1.5);
  Pump();
  Dump(Ctrl(), "gantt-chart");
  const auto [cellLeft, cellRight] = chart.MinorScale().GetCellRange(0);
  const int32_t x0 = cellLeft - chart.ScrollOffset();
  // Three pixels right of the cell's edge the sample misses the grid line and shows the row's own
  // background.
  const int32_t inside = x0 + 3;
  const auto rows = Tree().GetRowsInView();
  ASSERT_GE(rows.size(), 3u);
  // Striped rows at odd places of the tree's rows, from the first in view.
  const int32_t y0 = rows[0]->TZnCustomTreeItem::RowRect.Top + 5;
  const int32_t y1 = rows[1]->TZnCustomTreeItem::RowRect.Top + 5;
  EXPECT_EQ(ChartAt(inside, y0), clWhite);
  EXPECT_EQ(ChartAt(inside, y1), 0xF0F0F0u);
  // A grid line at the left edge of every lower cell, the client colour darkened by 40.
  EXPECT_EQ(ChartAt(x0, y0), 0xD7D7D7u);
  EXPECT_EQ(ChartAt(x0, 45), 0xD7D7D7u) << "from the header down";
  // The header rows in the header tool's states: the upper row hot, the lower one too.
  EXPECT_EQ(ChartAt(x0 + 1, 21), ToolState(0xC0C0C0, 12));
  const auto [upperLeft, upperRight] = chart.MajorScale().GetCellRange(0);
  // An upper cell spans seven days and may begin left of the client area, so the sample column is
  // held at 0 before stepping one pixel inside.
  EXPECT_EQ(ChartAt(std::max(0, upperLeft - chart.ScrollOffset()) + 1, 1), ToolState(0xC0C0C0, 4));
  // The marker: four pixels wide from the header down.
  const TRect m = chart.MarkerRect(chart.CurrentDate());
  EXPECT_EQ(m.Right - m.Left, 4);
  EXPECT_EQ(m.Top, 40);
  // Two pixels to the left of the date and a width of 4 put the date in the middle of the marker.
  EXPECT_EQ(m.Left, XOf(chart.CurrentDate()) - 2);
  EXPECT_EQ(ChartAt(m.Left + 1, 100), ToolState(0xC0C0C0, 5));
  chart.SetCurDateColor(0x0000FF);
  EXPECT_EQ(ChartAt(m.Left + 1, 100), ToolState(0x0000FF, 5));
  EXPECT_EQ(ChartAt(m.Left + 1, 20), ToolState(0xC0C0C0, 12)) << "the header stays over the marker";

  // Scrolled by one row, the parity follows the rows, not the screen.
  chart.VertScroll().SetPosition(20);
  Pump();
  const auto moved = Tree().GetRowsInView();
  EXPECT_EQ(moved[0]->ShownIndex, 1);
  EXPECT_EQ(ChartAt(inside + 8, moved[0]->TZnCustomTreeItem::RowRect.Top + 5), 0xF0F0F0u);
  EXPECT_EQ(ChartAt(inside + 8, moved[1]->TZnCustomTreeItem::RowRect.Top + 5), clWhite);
  chart.SetShowGrayRows(false);
  EXPECT_EQ(ChartAt(inside + 8, moved[0]->TZnCustomTreeItem::RowRect.Top + 5), clWhite);
}

TEST_F(GanttCtrlTest, ATreeWithoutRowsPaintsOnlyTheHeader) {
  Pump();
  const TRect content = Chart().ContentRect();
  const int32_t y = content.Top + 30;
  const auto [l, r] = Chart().MinorScale().GetCellRange(1);
  // The middle of a cell is sampled so that a grid line at the cell's edge cannot be mistaken for
  // row painting.
  const int32_t mid = (l + r) / 2 - Chart().ScrollOffset();
  EXPECT_EQ(ChartAt(mid, y), clWhite);
  EXPECT_NE(ChartAt(mid, 30), clWhite) << "the header is there";
  // No rows at all give a pair of zeros, unlike rows that carry no dates, which give the current
  // date as tested further down.
  EXPECT_EQ(Chart().ComputeDateRange(), std::make_pair(0.0, 0.0));
}

TEST_F(GanttCtrlTest, TheDateRangeSpansTheDatedElementsOfTheShownRows) {
  auto* a = AddRow();
  AddBand(a, 39300, 39310);
  // An open end: in order the pair is (0, 39290), and a zero never counts.
  AddBand(a, 39290, 0);
  auto* b = AddRow();
  AddBand(b, 39320, 39305);  // given the wrong way round
  // A collapsed row's children are not shown: their dates do not count.
  auto* hidden = AddRow(20, b);
  AddBand(hidden, 39000, 40000);
  Pump();
  // Put in order, the bands are 39300 to 39310, 0 to 39290 and 39305 to 39320. The smallest lower
  // end that is not zero is 39300 and the largest upper end 39320, so 39290 competes as an upper
  // end and loses.
  EXPECT_EQ(Chart().ComputeDateRange(), std::make_pair(39300.0, 39320.0));
  // The range is computed at the call, so the expanded row's child counts without a Pump in
  // between. Its dates lie outside the others at both ends and therefore replace both.
  b->SetExpanded(true);
  EXPECT_EQ(Chart().ComputeDateRange(), std::make_pair(39000.0, 40000.0));
}

TEST_F(GanttCtrlTest, RowsWithoutDatesGiveTheCurrentDateForBothEnds) {
  const double pinned = EncodeDate(2026, 12, 28) + 0.5;
  // Shifts the clock so that it reads noon of a fixed day, which gives the test a known current
  // date.
  SetClockOffset(pinned - SystemNow());
  auto* row = AddRow();
  AddBand(row, 0, 0);
  AddRow();
  const auto [start, end] = Chart().ComputeDateRange();
  // The offset lives outside the fixture, so it is put back as soon as the range is taken and
  // before the checks.
  SetClockOffset(0);
  // The clock runs on between setting the offset and computing the range. Dates count in days, so
  // 2.0 / 86400 allows two seconds.
  EXPECT_NEAR(start, pinned, 2.0 / 86400);
  EXPECT_EQ(start, end);
}

TEST_F(GanttCtrlTest, TheSplitterAndTheMarkerColourAreStored) {
  // Positions run to 10000, hundredths of a percent. 3351 is 33.51 percent and is stored as 34, so
  // loading can bring back about 3400 but not 3351.
  Ctrl().Splitter().SetPosition(3351);
  Chart().SetCurDateColor(0x123456);
  auto block = TObjMaker::CreateNew();
  Ctrl().SaveProps(*block);
  ASSERT_NE(TComponentSaver::FindValue(*block, "SpacerPos"), nullptr);
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*block, "SpacerPos")), 34) << "rounded percent";
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*block, "CurDateColor")), 0x123456);

  auto* other = Make<TZnGanttTreeCtrl>(TRect{0, 0, 300, 200});
  Pump();
  other->LoadProps(*block);
  Pump();
  EXPECT_EQ(other->Chart().CurDateColor(), 0x123456u);
  // The other control is 300 pixels wide, where one pixel is about 33 units of the position; 60
  // leaves room for rounding to whole pixels.
  EXPECT_NEAR(other->Splitter().GetPosition(), 3400, 60);
  // A stored percentage out of range puts the splitter at the end, not beyond.
  auto bad = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*bad, "SpacerPos", IntToCell(INT32_MAX));
  other->LoadProps(*bad);
  EXPECT_LE(other->Splitter().GetPosition(), 10000);
  EXPECT_EQ(other->Chart().CurDateColor(), 0x123456u) << "a missing key changes nothing";
}

TEST_F(GanttCtrlTest, DraggingTheMarkerMovesItAndReportsOnceAtTheRelease) {
  TZnGanttPanel& chart = Chart();
  chart.MarkerEditable = true;
  // The date is set before the handler is attached. Setting it by code is reported too, and would
  // otherwise add to the count.
  chart.SetCurrentDate(chart.StartDate() + 2);
  int changes = 0;
  chart.OnCurrentDateChanged = [&](TObject*) { ++changes; };
  AddRows(3);
  const TRect m = chart.MarkerRect(chart.CurrentDate());
  const int32_t y = 120;
  Down(ChartClient(), m.Left + 1, y);
  EXPECT_TRUE(chart.DraggingMarker());
  EXPECT_EQ(chart.GrabOffset(), 1);
  MoveTo(ChartClient(), m.Left + 61, y);
  // The pointer is at 61 but took hold of the marker at 1, so the date is read at 61 - 1 = 60
  // pixels from the old left edge. Without the grab offset the marker would jump at the first
  // move.
  EXPECT_DOUBLE_EQ(chart.DragDate(), chart.ClampedDateAt(m.Left + 60));
  EXPECT_EQ(changes, 0) << "nothing is reported while dragging";
  Up(ChartClient(), m.Left + 61, y);
  EXPECT_FALSE(chart.DraggingMarker());
  EXPECT_DOUBLE_EQ(chart.CurrentDate(), chart.ClampedDateAt(m.Left + 60));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Chart().ClientPanel().Cursor().Kind(), gcDefault);

  // Beyond the content the marker stops at the end, and back at the start.
  chart.SetEndDate(chart.StartDate() + 4);
  chart.SetCurrentDate(chart.StartDate() + 2);
  Pump();
  // The end must lie more than 20 pixels inside the panel. Then a pointer 5 pixels from the right
  // edge is past the end date while still within the client area.
  ASSERT_LT(XOf(chart.EndDate()), ChartClient().Width() - 20);
  const TRect m2 = chart.MarkerRect(chart.CurrentDate());
  Backend().Advance(1000);  // not the second press of a double click
  Down(ChartClient(), m2.Left + 2, y);
  MoveTo(ChartClient(), ChartClient().Width() - 5, y);
  EXPECT_EQ(chart.DragDate(), chart.EndDate());
  // The start date stands at x 20, the margin, when the chart is not scrolled, so x 3 lies before
  // it and the date is held at the start.
  MoveTo(ChartClient(), 3, y);
  EXPECT_EQ(chart.DragDate(), chart.StartDate());
  Up(ChartClient(), 3, y);
  EXPECT_EQ(chart.CurrentDate(), chart.StartDate());
  EXPECT_EQ(changes, 3) << "the date set by code, and each release";
  EXPECT_EQ(chart.ScrollTimer(), nullptr) << "the release ends any auto-scroll";
}

TEST_F(GanttCtrlTest, APressWithShiftOrCtrlOnTheMarkerGoesToTheRowBelow) {
  TZnGanttPanel& chart = Chart();
  chart.MarkerEditable = true;
  chart.SetCurrentDate(chart.StartDate() + 2);
  auto* row = AddRow();
  // The band runs from the start date to five days on, so it lies under the marker at day two and
  // can take a press that the marker lets through.
  TZnGanttBand* band = AddBand(row, chart.StartDate(), chart.StartDate() + 5);
  Pump();
  const TRect m = chart.MarkerRect(chart.CurrentDate());
  const int32_t y = row->RowRect.Top + 20;
  for (uint8_t shift : {ssShift, ssCtrl}) {
    // Focus is cleared for each modifier, so that the second round cannot pass on what the first
    // one left behind.
    chart.FocusedElement = nullptr;
    Backend().QueueMouseDown(ScreenOf(ChartClient(), m.Left + 1, y), 0, shift);
    Pump();
    EXPECT_FALSE(chart.DraggingMarker()) << int(shift);
    EXPECT_EQ(chart.FocusedElement, band) << "the band under the marker got the press";
    // One capture during the press and none after the release: the count must balance, or the band
    // would go on holding the mouse.
    EXPECT_EQ(band->CaptureCount(), 1);
    Backend().QueueMouseUp(ScreenOf(ChartClient(), m.Left + 1, y), 0, shift);
    Pump();
    EXPECT_EQ(band->CaptureCount(), 0);
    EXPECT_EQ(chart.CaptureItem, nullptr);
  }
  // Not editable: no drag either, but the pointer still shows the sizing cursor.
  chart.MarkerEditable = false;
  Down(ChartClient(), m.Left + 1, y);
  EXPECT_FALSE(chart.DraggingMarker());
  Up(ChartClient(), m.Left + 1, y);
  MoveTo(ChartClient(), m.Left + 1, 150);
  EXPECT_EQ(chart.CursorKind, gcSizeWE);
  EXPECT_EQ(Chart().ClientPanel().Cursor().Kind(), gcSizeWE);
}

TEST_F(GanttCtrlTest, HoldingThePointerLeftOfTheChartScrollsBackEvery50ms) {
  TZnGanttPanel& chart = Chart();
  chart.MarkerEditable = true;
  AddRows(3);
  TZnPanelScroll& horiz = chart.HorizScroll();
  // Ten steps to the right leave room for the four steps back that the test waits for.
  horiz.SetPosition(10 * horiz.LineStep);
  const int32_t start = horiz.Position();
  // A day right of the left edge puts the marker inside the view, where it can be pressed.
  chart.SetCurrentDate(chart.LeftDate() + 1);
  int changes = 0;
  chart.OnCurrentDateChanged = [&](TObject*) { ++changes; };
  Pump();
  const TRect m = chart.MarkerRect(chart.CurrentDate());
  Down(ChartClient(), m.Left + 1, 120);
  ASSERT_TRUE(chart.DraggingMarker());
  MoveTo(ChartClient(), -15, 120);
  EXPECT_EQ(horiz.Position(), start - horiz.LineStep) << "the first step at once";
  ASSERT_NE(chart.ScrollTimer(), nullptr);
  Backend().Advance(50);
  EXPECT_EQ(horiz.Position(), start - 2 * horiz.LineStep);
  // Two more periods of 50 ms add two steps to the two already made, four in all.
  Backend().Advance(100);
  EXPECT_EQ(horiz.Position(), start - 4 * horiz.LineStep);
  EXPECT_EQ(changes, 0);
  Up(ChartClient(), -15, 120);
  EXPECT_EQ(chart.ScrollTimer(), nullptr);
  EXPECT_EQ(changes, 1);
  Backend().Advance(200);
  EXPECT_EQ(horiz.Position(), start - 4 * horiz.LineStep) << "no scrolling after the release";
  // The released date comes from the pointer less the grab offset, read at the final scroll
  // position.
  EXPECT_DOUBLE_EQ(chart.CurrentDate(), chart.ClampedDateAt(-15 - chart.GrabOffset()));
}

TEST_F(GanttCtrlTest, TheWheelScrollsTheTimeAxisWhileItHasARange) {
  TZnGanttPanel& chart = Chart();
  AddRows(30);
  TZnPanelScroll& horiz = chart.HorizScroll();
  // A delta of -120 is one notch of the wheel towards the user, and a notch is worth three line
  // steps.
  Backend().QueueWheel(ScreenOf(ChartClient(), 100, 100), -120);
  Pump();
  EXPECT_EQ(horiz.Position(), 3 * horiz.LineStep);
  EXPECT_EQ(chart.VertScroll().Position(), 0);
  // Without a horizontal range the rows scroll, and the tree with them.
  chart.SetEndDate(chart.StartDate() + 1);
  Pump();
  ASSERT_LE(horiz.Max(), horiz.PageSize());
  Backend().QueueWheel(ScreenOf(ChartClient(), 100, 100), -120);
  Pump();
  EXPECT_EQ(chart.VertScroll().Position(), 3 * chart.VertScroll().LineStep);
  EXPECT_EQ(Tree().VertScroll().Position(), chart.VertScroll().Position());
}

TEST_F(GanttCtrlTest, DatesAndClientPointsConvertThroughTheMinorScale) {
  TZnGanttPanel& chart = Chart();
  const double date = chart.StartDate() + 40;
  chart.ScrollToDate(date);
  // Position counts from the left margin, ScrollOffset from the start of the content. They differ
  // by Margin, and mixing them up would shift a date by 20 pixels.
  EXPECT_EQ(chart.HorizScroll().Position(), ScalePixelOf(chart.MinorScale(), date) + chart.Margin);
  EXPECT_EQ(chart.ScrollOffset(), ScalePixelOf(chart.MinorScale(), date));
  // The position is a whole pixel, so the date read back may be off by as much as one pixel is
  // worth in days.
  EXPECT_NEAR(chart.LeftDate(), date, 1 / chart.MinorScale().PixelsPerDay);
  // DateAtClientX takes an x of the chart, while the scale counts from the client panel's left
  // edge; the panel's Left is therefore added on one side and absent on the other.
  EXPECT_DOUBLE_EQ(chart.DateAtClientX(chart.ClientPanel().Left() + 10),
                   ScaleDateAt(chart.MinorScale(), chart.ScrollOffset() + 10));
  EXPECT_DOUBLE_EQ(chart.ClampedDateAt(-100000), chart.StartDate());
  EXPECT_DOUBLE_EQ(chart.ClampedDateAt(100000), chart.EndDate());
  Pump();
  EXPECT_EQ(XOf(date), 0) << "the date stands at the left edge";
}

TEST_F(GanttCtrlTest, TheCentreIsThatOfTheFocusedElementInView) {
  auto* row = AddRow();
  TZnGanttBand* band = AddBand(row, Chart().StartDate() + 1, Chart().StartDate() + 3);
  Pump();
  const TPoint plain = Chart().GetCenter();
  Chart().FocusedElement = band;
  const TRect r = band->GetChartRect();
  const TPoint c = Chart().GetCenter();
  // The element's rectangle is relative to the client panel and the centre to the chart, so the
  // panel's own offset is added.
  EXPECT_EQ(c.X, Chart().ClientPanel().Left() + (r.Left + r.Right) / 2);
  EXPECT_EQ(c.Y, Chart().ClientPanel().Top() + (r.Top + r.Bottom) / 2);
  EXPECT_TRUE(c.X != plain.X || c.Y != plain.Y);
}

TEST_F(GanttCtrlTest, InDesignModeARightPressOnAPartGoesToTheControlItself) {
  std::vector<TPoint> seen;
  // The hook sits on the outer control, so it records a press only when the message reaches that
  // control and not when the chart alone handles it.
  Ctrl().WndProcHook = [&](TZnCustomPanel&, TMessage& m) -> intptr_t {
    if (m.Msg == WM_RBUTTONDOWN) seen.push_back(TPoint{ParamX(m.LParam), ParamY(m.LParam)});
    return 0;
  };
  Ctrl().SetOption(5, true);
  Backend().QueueMouseDown(ScreenOf(ChartClient(), 50, 60), 1);
  Backend().QueueMouseUp(ScreenOf(ChartClient(), 50, 60), 1);
  Pump();
  EXPECT_TRUE(seen.empty()) << "outside design mode the chart keeps its presses";
  SetControlsDesignMode(true);
  Backend().Advance(1000);  // no double click
  Backend().QueueMouseDown(ScreenOf(ChartClient(), 50, 60), 1);
  Backend().QueueMouseUp(ScreenOf(ChartClient(), 50, 60), 1);
  Pump();
  ASSERT_EQ(seen.size(), 1u);
  // The message must carry the point in the outer control's own coordinates, so the same screen
  // point is converted again for the comparison.
  const TPoint own = Ctrl().ScreenToClient(ScreenOf(ChartClient(), 50, 60));
  EXPECT_EQ(seen[0].X, own.X);
  EXPECT_EQ(seen[0].Y, own.Y);
  // The lambda refers to the local vector, and the control outlives the test body, so the hook is
  // taken off before the vector goes.
  Ctrl().WndProcHook = nullptr;
}

TEST_F(GanttCtrlTest, ARowThatGoesIsForgottenByTheChart) {
  auto* row = AddRow();
  TZnGanttBand* band = AddBand(row, Chart().StartDate(), Chart().StartDate() + 5);
  Pump();
  MoveTo(ChartClient(), row->RowRect.Left + 30, row->RowRect.Top + 20);
  ASSERT_EQ(Chart().HotItem, row);
  EXPECT_TRUE(band->Hot());
  // The right button is pressed and not yet released, so the row is hot, captured and holds the
  // focused band at the moment it is deleted.
  Backend().QueueMouseDown(ScreenOf(ChartClient(), row->RowRect.Left + 30, row->RowRect.Top + 20), 1);
  Pump();
  ASSERT_EQ(Chart().CaptureItem, row);
  ASSERT_EQ(Chart().FocusedElement, band);
  // Deleting the row must clear all three pointers of the chart, the focused band's among them,
  // since the band goes with its row.
  delete row;
  EXPECT_EQ(Chart().HotItem, nullptr);
  EXPECT_EQ(Chart().CaptureItem, nullptr);
  EXPECT_EQ(Chart().FocusedElement, nullptr);
  // The release and the move are sent after the deletion because this is where a leftover capture
  // or hot pointer would be followed into freed memory.
  Backend().QueueMouseUp(ScreenOf(ChartClient(), 60, 60), 1);
  MoveTo(ChartClient(), 70, 70);
  SUCCEED() << "no element was reached after its row went";
}

}  // namespace
}  // namespace zn::testing
