// Bands and graphs in the rows of a Gantt chart: their place in the row, the label
// beside or over the bar, their colours and bevel, the edge zones and the capture, the
// drag of an edge with its report, and the value graph over the chart's time span.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "dataparts/tests/GanttFixture.h"
#include "foundation/Helpers.h"

namespace zn::testing {
namespace {

// A band that counts its releases.
class TCountingBand : public TZnGanttBand {
 public:
  using TZnGanttBand::TZnGanttBand;
  // Counts before forwarding, so a release that the band ends by itself during the press is
  // counted just like one caused by a button going up.
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    ++Releases;
    TZnGanttBand::MouseUp(button, shift, x, y);
  }
  int Releases = 0;
};

// Each test starts with one empty row that is already drawn, and adds its own bands or graph to
// it.
class GanttElementsTest : public GanttTest {
 protected:
  // A 40-pixel row with a band over days 1 .. 4 of the chart, drawn.
  void SetUp() override {
    GanttTest::SetUp();
    row_ = AddRow(40);
    Pump();
  }
  // Dates are whole days from the start, so Day(1) is 39235; fractions of a day give positions
  // inside a day.
  double Day(double n) const { return ctrlStart_ + n; }
  // Builds the band by hand because the test needs the counting subclass, appends it as the row's
  // last element and pumps, so that its rectangle is valid when the caller asks for it.
  TCountingBand* CountingBand(double start, double end) {
    auto band = std::make_unique<TCountingBand>(row_);
    band->SetStartDate(start);
    band->SetEndDate(end);
    band->SetBandColor(0xC80000);
    // The plain pointer has to be taken before the move, which empties the unique_ptr; from then
    // on the row owns the band and the pointer lives only as long as that slot keeps it.
    TCountingBand* raw = band.get();
    row_->SetElement(row_->ElementCount(), std::move(band));
    Pump();
    return raw;
  }
  // A chart client point of a band-local point.
  TPoint OnBand(TZnGanttBand& band, int32_t x, int32_t y) {
    const TRect r = band.GetChartRect();
    return TPoint{r.Left + x, r.Top + y};
  }
  TFixedGanttRow* row_ = nullptr;
  const double ctrlStart_ = 39234;
};

TEST_F(GanttElementsTest, AutomaticBandsStackCentredInTheRow) {
  TZnGanttBand* a = AddBand(row_, Day(1), Day(4));
  TZnGanttBand* b = AddBand(row_, Day(2), Day(3));
  EXPECT_EQ(a->SlotIndex, 0);
  EXPECT_EQ(b->SlotIndex, 1);
  // Two bands share the 40 pixels: 15 + 2 + 15 = 32 with the gap between them, and the remaining 8
  // are split into 4 above and 4 below.
  EXPECT_EQ(a->GetBounds().Top, 4);
  EXPECT_EQ(a->GetBounds().Bottom, 19);
  EXPECT_EQ(b->GetBounds().Top, 21);
  EXPECT_EQ(b->GetBounds().Bottom, 36);
  EXPECT_EQ(a->GetBounds().Left, ScalePixelOf(Chart().MinorScale(), Day(1)));
  EXPECT_EQ(a->GetBounds().Right, ScalePixelOf(Chart().MinorScale(), Day(4)));
  // The range is in percent of the row height: 25 % and 75 % of 40 are 10 and 30, whatever the
  // slot would have given.
  b->SetVertRange(25, 75);
  EXPECT_EQ(b->GetBounds().Top, 10);
  EXPECT_EQ(b->GetBounds().Bottom, 30);
  // So many bands that none would have a height: each still gets one pixel.
  auto* crowded = AddRow(40);
  for (int i = 0; i < 100; ++i) AddBand(crowded, Day(1), Day(2));
  for (int i : {0, 50, 99}) {
    const TRect r = crowded->GetElement(i)->GetBounds();
    EXPECT_EQ(r.Bottom - r.Top, 1) << i;
  }
  // Replacing a slot frees the old element and keeps the place.
  crowded->SetElement(50, std::make_unique<TZnGanttBand>(crowded));
  EXPECT_EQ(crowded->GetElement(50)->SlotIndex, 50);
  EXPECT_EQ(crowded->ElementCount(), 100);
  // Setting a slot past the end grows the list to index + 1 and leaves the skipped places null, so
  // code that walks the elements must expect null entries.
  crowded->SetElement(120, nullptr);
  EXPECT_EQ(crowded->ElementCount(), 121);
  EXPECT_EQ(crowded->GetElement(110), nullptr);
}

TEST_F(GanttElementsTest, TheLabelLiesLeftOfRightOfOrOverTheBar) {
  TZnGanttBand* band = AddBand(row_, Day(1), Day(4));
  band->LabelText().SetText("Abc");
  TCanvas& canvas = Chart().MeasureCanvas();
  // The extent depends on the font selected in the canvas, so the label's font goes in first;
  // otherwise the expected width would belong to another font.
  canvas.Font = band->LabelText().Font()->Value();
  const TSize text = canvas.TextExtent("Abc");
  const int32_t w = text.cx + 4;  // the container's indents 2 + 2
  const TRect bar{100, 10, 160, 25};
  // The label is centred on the bar's height of 15, from 10 to 25. A text 13 pixels high would
  // give (15 - 13) / 2 + 10 = 11 and end at 24.
  const int32_t t = (15 - text.cy) / 2 + 10;
  struct Case {
    uint8_t place;
    TRect expected;
  };
  // Outside the bar the label touches its edge and is as wide as the text plus indents; inside it
  // takes the whole bar. The 7 is no valid place and must yield an empty rectangle.
  for (const Case& c : {Case{glLeft, TRect{100 - w, t, 100, t + text.cy}}, Case{glRight, TRect{160, t, 160 + w, t + text.cy}},
                        Case{glInside, bar}, Case{7, TRect{0, 0, 0, 0}}}) {
    band->SetLabelPlace(c.place);
    const TRect r = band->GetLabelRect(canvas, bar);
    EXPECT_EQ(r.Left, c.expected.Left) << int(c.place);
    EXPECT_EQ(r.Top, c.expected.Top) << int(c.place);
    EXPECT_EQ(r.Right, c.expected.Right) << int(c.place);
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << int(c.place);
  }
  band->SetLabelPlace(glInside);
  const TRect paint = band->GetPaintRect(canvas);
  const TRect chart = band->GetChartRect();
  EXPECT_TRUE(paint.Left == chart.Left && paint.Right == chart.Right && paint.Top == chart.Top &&
              paint.Bottom == chart.Bottom)
      << "inside the bar the paint rectangle is the bar";
}

TEST_F(GanttElementsTest, ABandIsFilledInItsColourWithABevelAndLightensWhenHot) {
  TZnGanttBand* band = AddBand(row_, Day(1), Day(4), 0xC80000);  // RGB 0, 0, 200
  Pump();
  DumpZoomed(ChartClient(), "gantt-band", TRect{0, 40, 160, 90}, 4);
  const TRect r = band->GetChartRect();
  // The bevel exists only on bars larger than 3 pixels, so the samples below would mean nothing on
  // a narrower one.
  ASSERT_GT(r.Right - r.Left, 3);
  EXPECT_TRUE(band->PaintedRect.Left == r.Left && band->PaintedRect.Bottom == r.Bottom);
  const TColor c = 0xC80000;
  EXPECT_EQ(ChartAt(r.Left + 5, r.Top + 5), c);
  EXPECT_EQ(ChartAt(r.Left, r.Top), c) << "the bevel lies one pixel inside";
  // The light line runs along the left and top and the dark one along the right and bottom, each
  // one pixel in. Right and Bottom are exclusive, so Bottom - 2 is the dark row and Bottom - 3 the
  // last light pixel checked on the left.
  EXPECT_EQ(ChartAt(r.Left + 1, r.Top + 1), ShiftColor(c, 150));
  EXPECT_EQ(ChartAt(r.Left + 1, r.Bottom - 3), ShiftColor(c, 150));
  EXPECT_EQ(ChartAt(r.Right - 2, r.Bottom - 2), ShiftColor(c, -100));
  EXPECT_EQ(ChartAt(r.Left + 5, r.Bottom - 2), ShiftColor(c, -100));
  // Hot adds 20 to each channel: 200 becomes 220 and the two zeros become 20.
  band->SetHot(true);
  EXPECT_EQ(ChartAt(r.Left + 5, r.Top + 5), 0xDC1414u) << "RGB 20, 20, 220";
  // A bar of 3 x 3 pixels or less has no bevel.
  const double ppd = Chart().MinorScale().PixelsPerDay;
  // The extra half pixel keeps a rounding error in the date arithmetic from shrinking the width to
  // 2.
  TZnGanttBand* small = AddBand(AddRow(40), Day(1), Day(1) + 3.5 / ppd, 0xC80000);
  // 50 % to 58 % of 40 pixels runs from 20 to 23.2, which leaves a height of 3.
  small->SetVertRange(50, 58);
  Pump();
  const TRect s = small->GetChartRect();
  ASSERT_EQ(s.Right - s.Left, 3);
  ASSERT_EQ(s.Bottom - s.Top, 3);
  const TPixelSurface shot = Shot(ChartClient());
  for (int32_t x = s.Left; x < s.Right; ++x)
    for (int32_t y = s.Top; y < s.Bottom; ++y) EXPECT_EQ(PixelAt(shot, x, y), c) << x << ", " << y;
}

TEST_F(GanttElementsTest, ABandWithoutItsBarShowsOnlyItsLabel) {
  TZnGanttBand* band = AddBand(row_, Day(1), Day(4));
  band->LabelText().SetText("WWWW");
  band->SetLabelPlace(glInside);
  band->SetShowBand(false);
  Pump();
  const TRect r = band->GetChartRect();
  // Counts pixels whose red byte, the lowest one, is under 0x80. A blue bar has no red and would
  // count as dark as well, so each pixel is first checked not to be the bar's colour.
  auto darkPixels = [&] {
    const TPixelSurface shot = Shot(ChartClient());
    int dark = 0;
    for (int32_t x = r.Left; x < r.Right; ++x)
      for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const TColor p = PixelAt(shot, x, y);
        EXPECT_NE(p, 0xC80000u) << "no bar at " << x << ", " << y;
        if ((p & 0xFF) < 0x80) ++dark;
      }
    return dark;
  };
  EXPECT_GT(darkPixels(), 10) << "the label's glyphs";
  band->SetShowLabel(false);
  Pump();
  EXPECT_EQ(darkPixels(), 0) << "nothing at all";
}

TEST_F(GanttElementsTest, EdgeZonesAreMaskedByTheAllowedMoves) {
  TZnGanttBand* band = AddBand(row_, Day(1), Day(5));
  const int32_t w = band->GetBounds().Right - band->GetBounds().Left;
  // With more than 40 pixels the middle lies clear of both edge zones, which the w / 2 cases rely
  // on.
  ASSERT_GT(w, 40);
  struct Case {
    uint8_t allowed;
    int32_t x;
    uint8_t zone;
  };
  // The left zone covers x below 10 and the right one x above w - 10; between them the zone is 3,
  // both edges together. The result is that zone ANDed with the allowed moves: in the middle 3 & 1
  // gives 1, so the band's body then drags the left edge, while 2 & 1 at the right edge gives 0.
  const std::vector<Case> cases = {
      {3, 5, 1}, {3, w - 5, 2}, {3, w / 2, 3}, {3, 9, 1}, {3, 10, 3}, {3, w - 10, 3}, {3, w - 9, 2},
      {1, 5, 1}, {1, w / 2, 1}, {1, w - 5, 0}, {2, 5, 0}, {2, w / 2, 2}, {0, 5, 0},  {0, w / 2, 0},
  };
  for (const Case& c : cases) {
    band->AllowedMoves = c.allowed;
    EXPECT_EQ(band->HitZone(TPoint{c.x, 5}), c.zone) << "allowed " << int(c.allowed) << " x " << c.x;
  }
  // A band of no width: both zones overlap, the left one wins.
  TZnGanttBand* empty = AddBand(row_, Day(2), Day(2));
  empty->AllowedMoves = 3;
  // With a width of 0, x = 5 satisfies both 5 < 10 and 5 > -10, and the left test comes first; x =
  // 10 is outside the left zone and falls to the right one.
  EXPECT_EQ(empty->HitZone(TPoint{5, 5}), 1);
  EXPECT_EQ(empty->HitZone(TPoint{10, 5}), 2);
}

TEST_F(GanttElementsTest, AClickWithoutMovementCompletesAtOnceAndReportsNothing) {
  TCountingBand* band = CountingBand(Day(1), Day(5));
  band->AllowedMoves = 3;
  int moved = 0;
  band->OnMoved = [&](TZnGanttBand&, uint8_t) { ++moved; };
  const TPoint p = OnBand(*band, 20, 5);
  // Only the press is delivered here, with no movement queued behind it. The drag tests queue
  // their moves before a single Pump, so that the press does not complete by itself.
  Down(ChartClient(), p.X, p.Y);
  EXPECT_EQ(band->Releases, 1) << "completed at the press";
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(Chart().CaptureItem, nullptr);
  EXPECT_EQ(Chart().FocusedElement, band);
  Up(ChartClient(), p.X, p.Y);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(band->StartDate(), Day(1));
  EXPECT_EQ(band->EndDate(), Day(5));
}

TEST_F(GanttElementsTest, DraggingTheRightEdgeSetsTheEndAndReportsOnce) {
  TCountingBand* band = CountingBand(Day(1), Day(5));
  band->AllowedMoves = 3;
  std::vector<uint8_t> modes;
  band->OnMoved = [&](TZnGanttBand& b, uint8_t mode) {
    EXPECT_EQ(&b, band);
    modes.push_back(mode);
  };
  // A scroll position other than zero makes the test fail if the drop position is turned into a
  // date without adding the scroll.
  Chart().HorizScroll().SetPosition(7);
  Pump();
  const TRect before = band->GetChartRect();
  const int32_t w = before.Right - before.Left;
  // Three pixels before the right edge is well inside the right zone.
  const TPoint p = OnBand(*band, w - 3, 5);
  Backend().QueueMouseDown(ScreenOf(ChartClient(), p.X, p.Y));
  Backend().QueueMouseMove(ScreenOf(ChartClient(), p.X + 6, p.Y));
  Backend().QueueMouseMove(ScreenOf(ChartClient(), p.X + 30, p.Y));
  Pump();
  EXPECT_EQ(band->DragMode(), gdRightEdge);
  // The offset counts from the press point, not from the previous move: 30 after moves to +6 and
  // +30, not 36.
  EXPECT_EQ(band->DragRect().Right, before.Right + 30);
  EXPECT_EQ(band->DragRect().Left, before.Left);
  EXPECT_EQ(band->CaptureCount(), 1);
  EXPECT_EQ(Chart().CursorKind, gcSizeWE);
  Up(ChartClient(), p.X + 30, p.Y);
  // The client position is turned back into a scale position by adding the scroll of 7 and taking
  // off the margin; a right edge at 200 would be dropped at 200 + 30 + 7 - Margin.
  const double expected = ScaleDateAt(Chart().MinorScale(), before.Right + 30 + 7 - Chart().Margin);
  EXPECT_DOUBLE_EQ(band->EndDate(), expected);
  EXPECT_EQ(band->StartDate(), Day(1));
  EXPECT_EQ(modes, std::vector<uint8_t>{gdRightEdge});
  EXPECT_EQ(band->DragMode(), gdNone);
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(Chart().CaptureItem, nullptr);
}

TEST_F(GanttElementsTest, AFailingListenerDoesNotBreakTheRelease) {
  TCountingBand* band = CountingBand(Day(1), Day(5));
  // The drag mode constants serve as bits of the allowed moves too, so only the left edge can be
  // dragged here.
  band->AllowedMoves = gdLeftEdge;
  band->OnMoved = [](TZnGanttBand&, uint8_t) { throw std::runtime_error("listener failed"); };
  const TPoint p = OnBand(*band, 3, 5);
  Backend().QueueMouseDown(ScreenOf(ChartClient(), p.X, p.Y));
  Backend().QueueMouseMove(ScreenOf(ChartClient(), p.X - 8, p.Y));
  Backend().QueueMouseMove(ScreenOf(ChartClient(), p.X - 20, p.Y));
  Backend().QueueMouseUp(ScreenOf(ChartClient(), p.X - 20, p.Y));
  // Press, moves and release all run in this one Pump, so the listener throws inside message
  // handling and the exception must not get out of it. The checks below show that the new start
  // date is kept and that drag mode and capture are still cleared.
  EXPECT_NO_THROW(Pump());
  EXPECT_LT(band->StartDate(), Day(1)) << "the left edge moved";
  EXPECT_EQ(band->EndDate(), Day(5));
  EXPECT_EQ(band->DragMode(), gdNone);
  EXPECT_EQ(band->CaptureCount(), 0);
}

TEST_F(GanttElementsTest, ARightPressCapturesAndReleasesWithoutADrag) {
  TCountingBand* band = CountingBand(Day(1), Day(5));
  band->AllowedMoves = 3;
  const TPoint p = OnBand(*band, 20, 5);
  // The second argument 1 selects the right button. Its press keeps the capture until the button
  // goes up, unlike a left click without movement, and moving 30 pixels starts no drag.
  Backend().QueueMouseDown(ScreenOf(ChartClient(), p.X, p.Y), 1);
  Backend().QueueMouseMove(ScreenOf(ChartClient(), p.X + 30, p.Y));
  Pump();
  EXPECT_EQ(band->CaptureCount(), 1);
  // The capture is held on two levels: the chart points to the row and the row to the band. Both
  // belong together with the band's own count.
  EXPECT_EQ(Chart().CaptureItem, row_);
  EXPECT_EQ(row_->CaptureElement, band);
  EXPECT_EQ(band->DragMode(), gdNone);
  EXPECT_EQ(band->Releases, 0);
  Backend().QueueMouseUp(ScreenOf(ChartClient(), p.X + 30, p.Y), 1);
  Pump();
  EXPECT_EQ(band->Releases, 1);
  EXPECT_EQ(band->CaptureCount(), 0);
  EXPECT_EQ(Chart().CaptureItem, nullptr);
  EXPECT_EQ(band->EndDate(), Day(5));
}

TEST_F(GanttElementsTest, TheDragFeedbackDrawnTwiceLeavesTheScreenAsItWas) {
  TZnGanttBand* band = AddBand(row_, Day(1), Day(5));
  Pump();
  const TPixelSurface before = Backend().ScreenSnapshot();
  const TRect r = band->GetChartRect();
  // The second call passes the same rectangle in its normal order, so it can only cancel the first
  // if both are put in order before drawing.
  band->DrawDragFeedback(TRect{r.Right, r.Bottom, r.Left, r.Top});  // given the wrong way round
  const TPixelSurface shown = Backend().ScreenSnapshot();
  // Without this check, feedback that draws nothing at all would also pass the comparison at the
  // end.
  EXPECT_NE(shown.Pixels, before.Pixels);
  band->DrawDragFeedback(r);
  EXPECT_EQ(Backend().ScreenSnapshot().Pixels, before.Pixels);
}

TEST_F(GanttElementsTest, ThePointerEnteringAndLeavingABandMakesItHot) {
  TZnGanttBand* band = AddBand(row_, Day(1), Day(5));
  band->AllowedMoves = 3;
  Pump();
  // At 30 pixels the point is past the left zone and still short of the right one, so the cursor
  // is the hand for moving the whole band.
  const TPoint mid = OnBand(*band, 30, 5);
  MoveTo(ChartClient(), mid.X, mid.Y);
  EXPECT_TRUE(band->Hot());
  EXPECT_EQ(row_->HotElement, band);
  EXPECT_EQ(Chart().ClientPanel().Cursor().Kind(), gcHand);
  const TPoint edge = OnBand(*band, 2, 5);
  MoveTo(ChartClient(), edge.X, edge.Y);
  EXPECT_EQ(Chart().ClientPanel().Cursor().Kind(), gcSizeWE);
  MoveTo(ChartClient(), mid.X, mid.Y + 30);  // below the band, in the row
  EXPECT_FALSE(band->Hot());
  EXPECT_EQ(row_->HotElement, nullptr);
  EXPECT_EQ(Chart().ClientPanel().Cursor().Kind(), gcDefault);
}

TEST_F(GanttElementsTest, AGraphSpansTheChartAndDrawsItsCurve) {
  auto graph = std::make_unique<TZnGanttGraphic>(row_);
  TZnGanttGraphic* g = graph.get();
  row_->SetElement(0, std::move(graph));
  EXPECT_EQ(g->GetStartDate(), 0) << "no curve";
  // The graph takes over the curve made with new, so the test must not delete it.
  auto* curve = new TGraphicHistogramm();
  curve->CurveColor = curve->Color2 = 0x00A000;
  curve->OutlinePen.Width = 0;
  curve->Points.AddPoint({Day(1), 500});
  curve->Points.AddPoint({Day(3), 0});
  g->SetCurve(curve);
  g->ZeroLinePen().Width = 0;
  // The dates come from the curve's first and last points, but the bounds below ignore them and
  // cover the chart's full content width and the row's full height.
  EXPECT_EQ(g->GetStartDate(), Day(1));
  EXPECT_EQ(g->GetEndDate(), Day(3));
  const TRect b = g->GetBounds();
  EXPECT_EQ(b.Left, 0);
  EXPECT_EQ(b.Right, ScaleContentWidth(Chart().MinorScale()));
  EXPECT_EQ(b.Bottom - b.Top, 40);
  EXPECT_TRUE(IsRectEmpty(g->GetPaintRect(Chart().MeasureCanvas())));
  Chart().InvalidateClient();
  Pump();
  const TRect r = g->GetChartRect();
  // Halfway between day 1 and day 2 the histogram still holds the value of its first point, 500.
  // The scroll offset turns the scale position into a client one.
  const int32_t x = (ScalePixelOf(Chart().MinorScale(), Day(1)) + ScalePixelOf(Chart().MinorScale(), Day(2))) / 2 -
                    Chart().ScrollOffset();
  // 500 of 1000 fills the lower 20 of the 40 pixels: 5 above the bottom is inside the fill, 5
  // below the top is not.
  EXPECT_EQ(ChartAt(x, r.Bottom - 5), 0x00A000u) << "half the height at the value 500 of 1000";
  EXPECT_NE(ChartAt(x, r.Top + 5), 0x00A000u);
  // Presses never reach a graph; its curve replaced, the old one is freed.
  const TPoint p{x, r.Top + 30};
  Down(ChartClient(), p.X, p.Y);
  EXPECT_EQ(Chart().FocusedElement, nullptr);
  Up(ChartClient(), p.X, p.Y);
  g->SetCurve(nullptr);
  EXPECT_EQ(g->Curve(), nullptr);
  EXPECT_EQ(g->Graph().Items().size(), 1u) << "only the zero line is left";
}

}  // namespace
}  // namespace zn::testing
