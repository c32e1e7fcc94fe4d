/*
 * Checks TRegion as a set of pixels: building it from rectangles, cutting, moving, comparing and
 * copying it. Rectangles are half open, so the right column and bottom row named by an edge lie
 * outside. The tests share no state.
 */
#include "controls/platform/Region.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(RegionTest, UnionOfTwoRectanglesKeepsBothAndBoundsSpanThem) {
  TRegion r(TRect{0, 0, 10, 10});
  r.Union(TRect{20, 0, 30, 10});
  EXPECT_EQ(r.Bounds(), (TRect{0, 0, 30, 10}));
  EXPECT_EQ(r.RectCount(), 2);
  EXPECT_TRUE(r.Contains(9, 9));
  EXPECT_FALSE(r.Contains(10, 0));  // right edges are outside
  EXPECT_FALSE(r.Contains(15, 5));
  EXPECT_TRUE(r.Contains(29, 9));
  EXPECT_FALSE(r.Contains(29, 10));
}

TEST(RegionTest, SameCoverageComparesEqualWhateverTheOrderOfBuilding) {
  TRegion a(TRect{0, 0, 10, 10});
  a.Union(TRect{10, 0, 20, 10});
  TRegion b(TRect{10, 0, 20, 10});
  b.Union(TRect{0, 0, 10, 10});
  EXPECT_EQ(a, b);
  // The touching rectangles join, so how the area was put together leaves no trace in the
  // comparison.
  EXPECT_EQ(a, TRegion(TRect{0, 0, 20, 10}));
}

TEST(RegionTest, SubtractIntersectAndOffset) {
  TRegion r(TRect{0, 0, 100, 50});
  r.Subtract(TRect{10, 10, 20, 20});
  EXPECT_FALSE(r.Contains(15, 15));
  EXPECT_TRUE(r.Contains(9, 15));
  r.Intersect(TRect{0, 0, 20, 20});
  EXPECT_EQ(r.Bounds(), (TRect{0, 0, 20, 20}));
  // The 20 by 20 area now spans 5..24 across and -5..14 down, so (20, 10) falls into the hole.
  r.Offset(5, -5);
  EXPECT_TRUE(r.Contains(5, -5));
  EXPECT_FALSE(r.Contains(20, 10));
  EXPECT_TRUE(r.Intersects(TRect{20, 0, 30, 5}));
  EXPECT_FALSE(r.Intersects(TRect{15, 5, 25, 15}));  // the hole moved to 15..24, 5..14
  r.Intersect(TRect{});
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(r.Bounds(), TRect{});
}

TEST(RegionTest, EmptyOrInvertedRectanglesAddNothing) {
  TRegion r(TRect{5, 5, 5, 9});
  EXPECT_TRUE(r.IsEmpty());
  // Right and bottom lie before left and top, which counts as empty, not as a rectangle to be
  // turned round.
  r.Union(TRect{10, 10, 0, 0});
  EXPECT_TRUE(r.IsEmpty());
}

TEST(RegionTest, CopiesAreIndependentAndMovedFromRegionsStayUsable) {
  TRegion a(TRect{0, 0, 4, 4});
  TRegion b = a;
  b.Union(TRect{4, 0, 8, 4});
  EXPECT_EQ(a.Bounds(), (TRect{0, 0, 4, 4}));
  TRegion c = std::move(b);
  EXPECT_EQ(c.Bounds(), (TRect{0, 0, 8, 4}));
  EXPECT_TRUE(b.IsEmpty());  // NOLINT(bugprone-use-after-move): the state is defined
  b.Union(TRect{1, 1, 2, 2});
  EXPECT_EQ(b.RectCount(), 1);
}

}  // namespace
}  // namespace zn
