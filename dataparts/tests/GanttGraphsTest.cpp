// Value graphs without a window: the linear and the date scale, the step graph's bars,
// gradient and outline, the zero line, and the ownership of items by their graph.
#include <gtest/gtest.h>

#include <memory>

#include "controls/core/SkinTools.h"
#include "controls/platform/Canvas.h"
#include "dataparts/gantt/GanttGraphs.h"
#include "dataparts/gantt/GanttScales.h"
#include "foundation/platform/Exceptions.h"

namespace zn::testing {
namespace {

// A white 60 x 50 surface with a canvas over it.
class GanttGraphsTest : public ::testing::Test {
 protected:
  // The buffer holds 4 bytes per pixel, 60 x 50 x 4 in all, and must have its final size before
  // the canvas is made over it. surface_ is declared before canvas_, so it also outlives the
  // canvas on destruction.
  GanttGraphsTest() {
    surface_.Width = 60;
    surface_.Height = 50;
    surface_.Pixels.assign(60 * 50 * 4, 0xFF);
    canvas_ = std::make_unique<TCanvas>(surface_);
  }
  TColor At(int32_t x, int32_t y) const { return canvas_->GetPixel(x, y); }
  // A graph over 0 .. 50 horizontally and -10 .. 30 vertically, with a step graph of the
  // points, unfilled outline hidden unless asked.
  TGraphicHistogramm* StepGraph(TGraphic& graph, std::initializer_list<TDoublePoint> points) {
    // With chart_ of 50 x 40 pixels these ranges give one pixel per unit both ways, so expected
    // positions can be worked out by hand.
    graph.HScale().Max = 50;
    graph.VScale().Min = -10;
    graph.VScale().Max = 30;
    auto* curve = new TGraphicHistogramm();
    // SetGraph hands the curve over to the graph, which frees it. The returned pointer is valid
    // only while that graph lives.
    curve->SetGraph(&graph);
    for (const TDoublePoint& p : points) curve->Points.AddPoint(p);
    return curve;
  }
  TPixelSurface surface_;
  std::unique_ptr<TCanvas> canvas_;
  const TRect all_{0, 0, 60, 50};
  const TRect chart_{0, 0, 50, 40};
};

// The argument orders differ: PixelOf takes the size first, ValueAt the pixel first. A fresh scale
// puts 250 at pixel 25 of 100, a range of 0 to 1000. Inverted, the same value lies at 100 - 25 - 1
// = 74, and 0 at the last pixel, 99.
TEST_F(GanttGraphsTest, TheLinearScaleMapsBothWaysAndUpsideDownWhenInverted) {
  TLinearScale scale;
  EXPECT_EQ(scale.PixelOf(100, 250), 25);
  EXPECT_DOUBLE_EQ(scale.ValueAt(25, 100), 250);
  scale.Inverted = true;
  EXPECT_EQ(scale.PixelOf(100, 250), 74);
  EXPECT_DOUBLE_EQ(scale.ValueAt(74, 100), 250);
  EXPECT_EQ(scale.PixelOf(100, 0), 99);
  // No range: every value on the zero line, every pixel reads the minimum.
  scale.Min = scale.Max = 5;
  // The scale is still inverted here, so the zero line is the last pixel, 99. Once Inverted is
  // cleared below, it is pixel 0.
  EXPECT_EQ(scale.PixelOf(100, 250), 99);
  EXPECT_DOUBLE_EQ(scale.ValueAt(10, 100), 5);
  scale.Inverted = false;
  EXPECT_EQ(scale.PixelOf(100, -3), 0);
}

// One-day cells fixed at 10 pixels give 10 pixels per day, so 103.5 lies (103.5 - 100) x 10 = 35
// pixels from the start. The sizes passed, 1 and 7, are arbitrary and must not affect the result.
TEST_F(GanttGraphsTest, TheDateScaleMapsThroughTheTimeScaleAndIgnoresTheSize) {
  TScaleInfoDays days(0, 1);
  days.FixedCellWidth = 10;
  days.StartDate = 100;
  days.EndDate = 200;
  ScaleLayout(days);
  TGraphicGanttScale scale;
  EXPECT_EQ(scale.PixelOf(500, 103), 0) << "no time scale yet";
  scale.ScaleInfo = &days;
  EXPECT_EQ(scale.PixelOf(1, 103.5), 35);
  EXPECT_DOUBLE_EQ(scale.ValueAt(35, 7), 103.5);
}

TEST_F(GanttGraphsTest, BarsCarryTheValueOfTheirLeftPointAndBarsBelowZeroAreNotFilled) {
  TGraphic graph;
  // Each bar runs from its point to the next one, so three points make two bars: value -5 over x 0
  // to 19 and value 10 over x 20 to 39.
  TGraphicHistogramm* curve = StepGraph(graph, {{0, -5}, {20, 10}, {40, 20}});
  curve->Color2 = curve->CurveColor = 0x00C000;
  // Without an outline, any coloured pixel below must come from the fill.
  curve->OutlinePen.Width = 0;
  graph.DrawGraph(*canvas_, chart_, all_);
  // Zero lies at y 29 (40 - 10 - 1); value 10 at 19, value 20 at 9.
  EXPECT_EQ(At(5, 28), clWhite) << "the bar of -5 runs upside down and is not drawn";
  EXPECT_EQ(At(5, 31), clWhite);
  EXPECT_EQ(At(20, 19), 0x00C000u) << "the second bar starts at the second point with its value";
  EXPECT_EQ(At(39, 28), 0x00C000u);
  EXPECT_EQ(At(20, 18), clWhite);
  EXPECT_EQ(At(20, 29), clWhite) << "the bar ends above the zero line";
  EXPECT_EQ(At(40, 20), clWhite) << "the last point starts no bar";
  EXPECT_EQ(curve->GradientBitmap(), nullptr) << "equal colours never make the gradient";
}

TEST_F(GanttGraphsTest, TwoColoursFillEachBarWithTheVerticalGradient) {
  auto gradientOf = [](TColor from, TColor to) {
    TPixelSurface s;
    s.Width = 1;
    s.Height = 40;
    s.Pixels.assign(160, 0);
    FillBitmapGradient(from, to, s);
    return s;
  };
  TGraphic graph;
  // The top is 39.1 x 41 / 40 = 40.08, taken as 40, and inverted 41 - 40 - 1 = 0. The second point
  // only closes the bar at x 20. The range set by StepGraph is replaced below, before anything is
  // drawn.
  TGraphicHistogramm* curve = StepGraph(graph, {{0, 39.1}, {20, 0}});
  graph.VScale().Min = 0;
  graph.VScale().Max = 40;
  curve->CurveColor = 0x0000FF;
  curve->Color2 = 0xFF0000;
  curve->OutlinePen.Width = 0;
  // A 41-pixel rectangle puts zero at y 40 and 39.1 at y 0: the bar is 40 rows high,
  // the gradient's own height, so each row shows one row of the bitmap.
  const TRect r{0, 0, 50, 41};
  graph.DrawGraph(*canvas_, r, all_);
  ASSERT_NE(curve->GradientBitmap(), nullptr);
  const TPixelSurface expected = gradientOf(0x0000FF, 0xFF0000);
  EXPECT_EQ(curve->GradientBitmap()->Width, 1);
  EXPECT_EQ(curve->GradientBitmap()->Pixels, expected.Pixels);
  // The canvas needs a surface it may write to, hence the copy of the const one. Reading the
  // expected pixel through a canvas gives a colour in the same form as At.
  TPixelSurface copy = expected;
  TCanvas source(copy);
  EXPECT_EQ(At(10, 0), 0x0000FFu) << "the top row has the curve colour";
  EXPECT_EQ(At(10, 39), source.GetPixel(0, 39)) << "the bottom row the blend towards the second";
  EXPECT_NE(At(10, 39), 0x0000FFu);
  // The byte tested is the one that only the second colour fills, so a high value shows the blend
  // has almost reached it.
  EXPECT_GT((At(10, 39) >> 16) & 0xFF, 0xC0u);
  EXPECT_EQ(At(10, 40), clWhite);

  // The same colours again keep the bitmap; a new colour makes it again.
  const TPixelSurface* first = curve->GradientBitmap();
  graph.DrawGraph(*canvas_, r, all_);
  EXPECT_EQ(curve->GradientBitmap(), first);
  curve->Color2 = 0x00FF00;
  graph.DrawGraph(*canvas_, r, all_);
  // Only the pixels are compared here, because a rebuilt bitmap may or may not sit at the old
  // address.
  EXPECT_EQ(curve->GradientBitmap()->Pixels, gradientOf(0x0000FF, 0x00FF00).Pixels);
}

TEST_F(GanttGraphsTest, TheOutlineDrawsStepsAndOnePointOnlyMovesThePen) {
  TGraphic graph;
  TGraphicHistogramm* curve = StepGraph(graph, {{0, 10}, {20, 20}});
  // With the fill off, only the outline can leave marks.
  curve->Filled = false;
  graph.DrawGraph(*canvas_, chart_, all_);
  // From (0, 19) across to (20, 19), then up to (20, 9).
  EXPECT_EQ(At(0, 19), clBlack);
  EXPECT_EQ(At(19, 19), clBlack);
  EXPECT_EQ(At(20, 15), clBlack);
  EXPECT_EQ(At(20, 10), clBlack);
  EXPECT_EQ(At(21, 9), clWhite);
  // The pen rests on the last corner: x 20, and value 20 at 40 - 30 - 1 = 9.
  EXPECT_EQ(canvas_->PenPos().X, 20);
  EXPECT_EQ(canvas_->PenPos().Y, 9);

  TGraphic single;
  TGraphicHistogramm* dot = StepGraph(single, {{30, 10}});
  // Black would show up against the white surface if a bar were filled. A single point has no next
  // point to end a bar or a line, and (30, 28) is the lowest pixel such a bar would cover.
  dot->CurveColor = dot->Color2 = clBlack;
  single.DrawGraph(*canvas_, chart_, all_);
  EXPECT_EQ(canvas_->PenPos().X, 30) << "the pen moved to the point";
  EXPECT_EQ(At(30, 19), clWhite) << "and drew nothing";
  EXPECT_EQ(At(30, 28), clWhite);
}

TEST_F(GanttGraphsTest, APenOfWidthZeroHidesTheOutlineAndTheZeroLine) {
  TGraphic graph;
  TGraphicHistogramm* curve = StepGraph(graph, {{0, 10}, {20, 20}});
  curve->Filled = false;
  curve->OutlinePen.Width = 0;
  auto* zero = new TGraphicZeroLine();
  zero->LinePen.Width = 0;
  graph.AddItem(zero);
  graph.DrawGraph(*canvas_, chart_, all_);
  // The whole surface is scanned, not just the chart, so a stray pixel outside the chart's
  // rectangle fails too.
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(At(x, y), clWhite) << x << ", " << y;
  zero->LinePen.Width = 1;
  graph.DrawGraph(*canvas_, chart_, all_);
  EXPECT_EQ(At(0, 29), 0xC0C0C0u) << "the zero line in its grey";
  EXPECT_EQ(At(49, 29), 0xC0C0C0u);
  // The zero line spans the chart's 50 pixels, x 0 to 49, and not the surface's 60.
  EXPECT_EQ(At(50, 29), clWhite);
}

TEST_F(GanttGraphsTest, AGraphOwnsItsItemsAndAFreedItemLeavesIt) {
  auto graph = std::make_unique<TGraphic>();
  auto* a = new TGraphicZeroLine();
  auto* b = new TGraphicHistogramm();
  graph->AddItem(a);
  b->SetGraph(graph.get());
  ASSERT_EQ(graph->Items().size(), 2u);
  // Deleting an item directly must take it out of its graph. Otherwise the graph would keep a
  // dangling pointer and free it a second time.
  delete a;
  ASSERT_EQ(graph->Items().size(), 1u);
  EXPECT_EQ(graph->Items()[0], b);
  // RemoveItem detaches without freeing: b is still used below, and belongs to the caller until
  // another graph takes it.
  graph->RemoveItem(b);
  EXPECT_TRUE(graph->Items().empty());
  EXPECT_EQ(b->Graph(), nullptr);
  TGraphic other;
  b->SetGraph(&other);
  auto* c = new TGraphicZeroLine();
  c->SetGraph(graph.get());
  // Setting a second graph moves the item out of the first, so it never has two owners. Both b and
  // c are now freed by other.
  c->SetGraph(&other);
  EXPECT_TRUE(graph->Items().empty());
  EXPECT_EQ(other.Items().size(), 2u);
  graph.reset();  // frees nothing of the other graph
  EXPECT_EQ(other.Items().size(), 2u);
}

TEST_F(GanttGraphsTest, PointsAreCopiedOutAndAnIndexOutsideRaises) {
  TVectorDoublePoint points;
  points.AddPoint({1, 2});
  points.AddPoint({3, 4});
  EXPECT_EQ(points.PointCount(), 2);
  EXPECT_DOUBLE_EQ(points.GetPoint(1).Y, 4);
  // Valid indices run from 0 to PointCount() - 1, so the count itself already raises, as does a
  // negative index.
  EXPECT_THROW(points.GetPoint(2), EListError);
  EXPECT_THROW(points.GetPoint(-1), EListError);
  points.ClearPoints();
  EXPECT_EQ(points.PointCount(), 0);
}

}  // namespace
}  // namespace zn::testing
