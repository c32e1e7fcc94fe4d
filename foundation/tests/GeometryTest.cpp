/*
 * Pins down integer geometry on points, ranges and rectangles. A range is carried in a TPoint,
 * with its start in the first field and its end in the second, so the range and rectangle
 * functions can exchange values. Ends, right edges and bottom edges are exclusive, so shapes that
 * only touch don't overlap. The cases also fix which way odd sizes are rounded and what an unknown
 * axis number does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/Errors.h"
#include "foundation/Geometry.h"

namespace zn {
namespace {

// Angle 0 points towards negative y and grows towards positive x, reaching pi at positive y;
// negative x gives -pi/2 rather than 3pi/2.
TEST(Points, AngleDistanceAndRanges) {
  const TPoint o{0, 0};
  EXPECT_EQ(PointAngle(o, TPoint{0, -5}), 0.0L);
  EXPECT_NEAR(static_cast<double>(PointAngle(o, TPoint{5, 0})), std::numbers::pi / 2, 1e-15);
  EXPECT_NEAR(static_cast<double>(PointAngle(o, TPoint{0, 5})), std::numbers::pi, 1e-15);
  EXPECT_NEAR(static_cast<double>(PointAngle(o, TPoint{-5, 0})), -std::numbers::pi / 2, 1e-15);
  EXPECT_EQ(PointDistance(TPoint{1, 1}, TPoint{4, 5}), 5.0L);
  EXPECT_TRUE(PointsEqual(MakePoint(1, 2), TPoint{1, 2}));

  // Ranges 1..3 and 3..5 only touch. A reversed range is put in order first, so 3..1 overlaps
  // 2..5.
  EXPECT_FALSE(RangesOverlap(MakeRange(1, 3), MakeRange(3, 5)));
  EXPECT_TRUE(RangesOverlap(MakeRange(3, 1), MakeRange(2, 5)));
  EXPECT_EQ(RangeNormalize(MakeRange(5, 2)), (TPoint{2, 5}));
  EXPECT_EQ(RangeLength(MakeRange(5, 2)), 3);
  EXPECT_EQ(RangeShift(MakeRange(1, 2), 3), (TPoint{4, 5}));
  // Disjoint ranges give the larger start and the smaller end, here 5 and 3; an end below the
  // start means empty.
  EXPECT_EQ(RangeIntersection(MakeRange(0, 3), MakeRange(5, 8)), (TPoint{5, 3}));
}

TEST(Rects, SizesMovesAndEdges) {
  const TRect r{10, 20, 40, 30};
  // RectWidth stops at 0 for a reversed rectangle, while RectSize keeps the sign and gives -4.
  EXPECT_EQ(RectWidth(TRect{5, 0, 1, 0}), 0);
  EXPECT_EQ(RectSize(TRect{5, 0, 1, 0}, axHorizontal), -4);
  EXPECT_EQ(RectSize(r, axVertical), 10);
  EXPECT_EQ(RectSize(r, 2), 0);
  EXPECT_EQ(RectFromOriginSize(TPoint{1, 2}, TPoint{3, 4}), (TRect{1, 2, 4, 6}));
  EXPECT_EQ(RectMoveTo(r, 0, 0), (TRect{0, 0, 30, 10}));
  EXPECT_EQ(RectMoveToCorner(r, TRect{1, 2, 99, 99}), (TRect{1, 2, 31, 12}));
  EXPECT_EQ(RectMoveLeft(r, 0), (TRect{0, 20, 30, 30}));
  EXPECT_EQ(RectMoveTop(r, 0), (TRect{10, 0, 40, 10}));
  EXPECT_EQ(RectMoveAxis(r, 5, 0), r);
  // Half of the odd width 5 is cut to 2, so left is 10 - 2 = 8 and right is 8 + 5 = 13; the size
  // is kept.
  EXPECT_EQ(RectCenteredAt(TRect{0, 0, 5, 3}, TPoint{10, 10}), (TRect{8, 9, 13, 12}));
  EXPECT_EQ(RectInflate(r, 1, 2), (TRect{9, 18, 41, 32}));
  EXPECT_EQ(RectDeflate(r, 1, 2), (TRect{11, 22, 39, 28}));
  EXPECT_EQ(RectExtend(r, 1, 2), (TRect{10, 20, 41, 32}));
  EXPECT_EQ(RectSetSize(r, TPoint{1, 1}), (TRect{10, 20, 11, 21}));
  EXPECT_EQ(RectSetWidth(r, 5), (TRect{10, 20, 15, 30}));
  EXPECT_EQ(RectSetHeight(r, 5), (TRect{10, 20, 40, 25}));
  EXPECT_EQ(RectSetAxisSize(r, 3, 5), r);
  EXPECT_EQ(RectCenter(TRect{0, 0, 5, 5}), (TPoint{2, 2}));
  // The middle, -2.5, goes down to -3, where division that truncates would give -2. Rounding down
  // keeps the result consistent when a rectangle crosses zero.
  EXPECT_EQ(RectCenter(TRect{-5, -5, 0, 0}), (TPoint{-3, -3}));
  EXPECT_EQ(RectNormalize(TRect{5, 6, 1, 2}), (TRect{1, 2, 5, 6}));
  EXPECT_EQ(RectIncludeEdges(TRect{0, 0, 9, 9}), (TRect{0, 0, 10, 10}));
  EXPECT_TRUE(RectsEqual(r, r));

  EXPECT_EQ(RectAxisRange(r, axHorizontal), (TPoint{10, 40}));
  EXPECT_EQ(RectVertRange(r), (TPoint{20, 30}));
  EXPECT_EQ(RectAxisRange(r, 9), (TPoint{0, 0}));
  EXPECT_EQ(RectWithRange(r, TPoint{1, 2}, axVertical), (TRect{10, 1, 40, 2}));
  EXPECT_EQ(RectWithRange(r, TPoint{1, 2}, 7), r);
}

TEST(Rects, IntersectionUnionContainment) {
  const TRect a{0, 0, 10, 10}, b{10, 0, 20, 10}, c{5, 5, 15, 15};
  EXPECT_FALSE(RectsIntersect(a, b));
  // Starts out non-empty to show that a failed intersection clears the result.
  TRect i{1, 1, 1, 1};
  EXPECT_FALSE(RectIntersection(a, b, i));
  EXPECT_EQ(i, TRect{});
  EXPECT_TRUE(RectIntersection(a, c, i));
  EXPECT_EQ(i, (TRect{5, 5, 10, 10}));
  EXPECT_EQ(RectUnion(a, c), (TRect{0, 0, 15, 15}));
  EXPECT_TRUE(RectContains(a, TRect{0, 0, 10, 10}));
  EXPECT_FALSE(RectContains(a, c));
}

// Separate rectangles measure 1 plus the gap: gaps of 3 and 4 give 5 + 1 = 6, and touching ones
// give 1. Overlapping ones fall between 0 and 1, so sharing half the area gives 0.5.
TEST(Rects, DistanceMeasure) {
  const TRect a{0, 0, 10, 10};
  EXPECT_EQ(RectDistance(a, TRect{10, 0, 20, 10}), 1.0);
  EXPECT_EQ(RectDistance(a, a), 0.0);
  EXPECT_EQ(RectDistance(a, TRect{13, 14, 20, 20}), 6.0);
  EXPECT_EQ(RectDistance(TRect{13, 14, 20, 20}, a), 6.0);
  EXPECT_EQ(RectDistance(a, TRect{2, 2, 4, 4}), 0.0);  // as much overlap as sizes allow
  EXPECT_EQ(RectDistance(a, TRect{5, 0, 15, 10}), 0.5);
  EXPECT_EQ(RectDistance(a, TRect{0, 13, 10, 20}), 4.0);
}

// Fitting a square into 100 x 50 gives 50 x 50 centred at left 25; filling gives 100 x 100 with
// top at -25. For 4:3 in 100 x 100 the height is 75 and the margin 12.5 is cut to 12, so top is
// 22.
TEST(Rects, AspectFitAndFill) {
  EXPECT_EQ(RectFitAspect(TRect{0, 0, 100, 50}, TPoint{1, 1}), (TRect{25, 0, 75, 50}));
  EXPECT_EQ(RectFillAspect(TRect{0, 0, 100, 50}, TPoint{1, 1}), (TRect{0, -25, 100, 75}));
  EXPECT_EQ(RectFitAspect(TRect{10, 10, 110, 110}, TPoint{4, 3}), (TRect{10, 22, 110, 97}));
  EXPECT_EQ(RectFitAspect(TRect{0, 0, 5, 5}, TPoint{2, 1}), (TRect{0, 1, 5, 3}));  // 2.5 -> 2
  EXPECT_THROW(RectFitAspect(TRect{0, 0, 5, 5}, TPoint{0, 1}), EZnException);
}

}  // namespace
}  // namespace zn
