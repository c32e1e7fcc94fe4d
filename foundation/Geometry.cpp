/*
 * Computes with integer points, ranges and rectangles and hands results back as plain values,
 * keeping no state between calls. The axis-based functions carry the logic, and the left, top,
 * width, height, horizontal and vertical variants call them with a fixed axis. Edges are taken as
 * given: apart from the normalising functions and the range tests built on them, a reversed shape
 * stays reversed. Intersection tests, the distance measure and the aspect fitting rest on the same
 * few helpers for overlap and clamped size.
 */
#include "foundation/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/Errors.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

TPoint MakePoint(int32_t x, int32_t y) {
  return TPoint{x, y};
}
TPoint MakeRange(int32_t a, int32_t b) {
  return TPoint{a, b};
}
bool PointsEqual(const TPoint& p, const TPoint& q) {
  return p.X == q.X && p.Y == q.Y;
}

// The horizontal difference goes first into atan2 and the vertical one is taken as p minus q,
// which turns the zero direction upwards on a Y axis that points down. From (0,0) to (0,10) this
// is atan2(0, -10), that is pi. Equal points give 0. Widening before the subtraction keeps distant
// coordinates from overflowing.
long double PointAngle(const TPoint& p, const TPoint& q) {
  return std::atan2(static_cast<long double>(q.X) - p.X, static_cast<long double>(p.Y) - q.Y);
}

long double PointDistance(const TPoint& p, const TPoint& q) {
  return std::hypot(static_cast<long double>(q.X) - p.X, static_cast<long double>(q.Y) - p.Y);
}

TPoint RangeNormalize(const TPoint& r) {
  return r.X <= r.Y ? r : TPoint{r.Y, r.X};
}
// Works for ranges given in either order, but subtracts in 32 bits, so the ends must lie less than
// 2^31 apart.
int32_t RangeLength(const TPoint& r) {
  return std::abs(r.Y - r.X);
}
TPoint RangeShift(const TPoint& r, int32_t d) {
  return TPoint{r.X + d, r.Y + d};
}

// 1..5 and 5..9 intersect as (5,5), which is not X < Y, so they do not overlap. An empty range
// overlaps nothing, even inside another.
bool RangesOverlap(const TPoint& r1, const TPoint& r2) {
  TPoint i = RangeIntersection(r1, r2);
  return i.X < i.Y;
}

// Both ranges are put in order first, because the larger start and smaller end mean nothing for a
// reversed one: (5,1) with (3,9) gives (3,5). Disjoint 1..2 and 5..6 give the reversed (5,2),
// which RangesOverlap reads as no overlap.
TPoint RangeIntersection(const TPoint& r1, const TPoint& r2) {
  TPoint a = RangeNormalize(r1), b = RangeNormalize(r2);
  return TPoint{std::max(a.X, b.X), std::min(a.Y, b.Y)};
}

int32_t RectWidth(const TRect& r) {
  return std::max(r.Right - r.Left, 0);
}
int32_t RectHeight(const TRect& r) {
  return std::max(r.Bottom - r.Top, 0);
}

// Keeps the sign, unlike RectWidth: Left 10 and Right 4 give -6 here and 0 there.
int32_t RectSize(const TRect& r, int32_t axis) {
  if (axis == axHorizontal) return r.Right - r.Left;
  if (axis == axVertical) return r.Bottom - r.Top;
  return 0;
}

TRect RectFromOriginSize(const TPoint& origin, const TPoint& size) {
  return TRect{origin.X, origin.Y, origin.X + size.X, origin.Y + size.Y};
}

// Uses the raw edge differences, so a reversed rectangle keeps its negative extent after the move.
TRect RectMoveTo(const TRect& r, int32_t x, int32_t y) {
  return TRect{x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)};
}

TRect RectMoveToCorner(const TRect& r, const TRect& corner) {
  return RectMoveTo(r, corner.Left, corner.Top);
}

TRect RectMoveAxis(const TRect& r, int32_t axis, int32_t pos) {
  if (axis == axHorizontal) return RectMoveTo(r, pos, r.Top);
  if (axis == axVertical) return RectMoveTo(r, r.Left, pos);
  return r;
}

TRect RectMoveLeft(const TRect& r, int32_t x) {
  return RectMoveAxis(r, axHorizontal, x);
}
TRect RectMoveTop(const TRect& r, int32_t y) {
  return RectMoveAxis(r, axVertical, y);
}

// The clamped sizes make a reversed rectangle collapse to an empty one at p. With an odd size the
// extra unit falls to the right or bottom: width 5 at X = 10 gives 8..13.
TRect RectCenteredAt(const TRect& r, const TPoint& p) {
  const int32_t w = RectWidth(r), h = RectHeight(r);
  const int32_t left = p.X - w / 2, top = p.Y - h / 2;
  return TRect{left, top, left + w, top + h};
}

TRect RectInflate(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

// Nothing stops the edges from crossing: 0..10 deflated by 6 becomes 6..4, whose RectWidth is 0.
TRect RectDeflate(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.Left + dx, r.Top + dy, r.Right - dx, r.Bottom - dy};
}

// The origin stays put, so the size grows by dx and dy once, not twice as in RectInflate.
TRect RectExtend(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.Left, r.Top, r.Right + dx, r.Bottom + dy};
}

TRect RectSetSize(const TRect& r, const TPoint& size) {
  return TRect{r.Left, r.Top, r.Left + size.X, r.Top + size.Y};
}

TRect RectSetAxisSize(const TRect& r, int32_t axis, int32_t size) {
  TRect x = r;
  if (axis == axHorizontal) x.Right = x.Left + size;
  if (axis == axVertical) x.Bottom = x.Top + size;
  return x;
}

TRect RectSetWidth(const TRect& r, int32_t width) {
  return RectSetAxisSize(r, axHorizontal, width);
}
TRect RectSetHeight(const TRect& r, int32_t height) {
  return RectSetAxisSize(r, axVertical, height);
}

// Halving the extent instead of the sum of the edges avoids overflow for large coordinates. Odd
// extents lose the half: 0..5 has its centre at 2.
TPoint RectCenter(const TRect& r) {
  return TPoint{r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
}

bool RectsEqual(const TRect& a, const TRect& b) {
  return a == b;
}

TRect RectNormalize(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

// Inclusive edges 0..9 cover ten units and become 0..10.
TRect RectIncludeEdges(const TRect& r) {
  return TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1};
}

namespace {

// Without a common area the edges come out touching or reversed, so callers test with
// RectsIntersect before using the result as an area.
TRect Overlap(const TRect& a, const TRect& b) {
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
}

}  // namespace

// Both extents must be positive, so an empty rectangle intersects nothing, not even one that
// surrounds it.
bool RectsIntersect(const TRect& a, const TRect& b) {
  TRect i = Overlap(a, b);
  return i.Right - i.Left > 0 && i.Bottom - i.Top > 0;
}

bool RectIntersection(const TRect& a, const TRect& b, TRect& result) {
  if (!RectsIntersect(a, b)) {
    result = TRect{};
    return false;
  }
  // The overlap is computed in full before it is assigned, so result may be the same object as a
  // or b.
  result = Overlap(a, b);
  return true;
}

// The bounding box of both. An empty rectangle is not ignored: an all-zero one stretches the union
// to the origin.
TRect RectUnion(const TRect& a, const TRect& b) {
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

bool RectContains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

TPoint RectAxisRange(const TRect& r, int32_t axis) {
  if (axis == axHorizontal) return TPoint{r.Left, r.Right};
  if (axis == axVertical) return TPoint{r.Top, r.Bottom};
  return TPoint{};
}

TPoint RectHorzRange(const TRect& r) {
  return RectAxisRange(r, axHorizontal);
}
TPoint RectVertRange(const TRect& r) {
  return RectAxisRange(r, axVertical);
}

// The range is stored as given, without ordering its ends, and an unknown axis leaves r untouched.
void RectSetRange(TRect& r, const TPoint& range, int32_t axis) {
  if (axis == axHorizontal) {
    r.Left = range.X;
    r.Right = range.Y;
  } else if (axis == axVertical) {
    r.Top = range.X;
    r.Bottom = range.Y;
  }
}

TRect RectWithRange(const TRect& r, const TPoint& range, int32_t axis) {
  TRect x = r;
  RectSetRange(x, range, axis);
  return x;
}

// Two 10 x 10 rectangles shifted by 5 along one axis share 50 of at most 100, which gives 0.5.
// Areas are multiplied as doubles because 32-bit products could overflow.
double RectDistance(const TRect& a, const TRect& b) {
  if (RectsIntersect(a, b)) {
    const double most = static_cast<double>(std::min(RectWidth(a), RectWidth(b))) *
                        std::min(RectHeight(a), RectHeight(b));
    TRect i = Overlap(a, b);
    const double real = static_cast<double>(RectWidth(i)) * RectHeight(i);
    return most == 0 ? 1.0 : 1.0 - real / most;
  }
  // An axis on which the rectangles overlap contributes 0. The sign of a gap does not matter, as
  // it is squared: gaps of 3 and 4 give 5 + 1 = 6, and merely touching gives 1.
  int64_t dx = 0, dy = 0;
  if (a.Right <= b.Left) {
    dx = static_cast<int64_t>(b.Left) - a.Right;
  } else if (a.Left >= b.Right) {
    dx = static_cast<int64_t>(b.Right) - a.Left;
  }
  if (a.Bottom <= b.Top) {
    dy = static_cast<int64_t>(b.Top) - a.Bottom;
  } else if (a.Top >= b.Bottom) {
    dy = static_cast<int64_t>(b.Bottom) - a.Top;
  }
  return std::sqrt(static_cast<double>(dx * dx + dy * dy)) + 1.0;
}

namespace {

// The smaller scale keeps both sides inside r, the larger one covers it. For a 100 x 50 rectangle
// at the origin and aspect 4:3 the scales are 25 and about 16.67: fitting gives 67 x 50 at left
// 16, filling gives 100 x 75 at top -12.
TRect AspectRect(const TRect& r, const TPoint& aspect, bool fill) {
  if (aspect.X == 0 || aspect.Y == 0) RaiseError("Aspect with a zero side");
  const int32_t w = RectWidth(r), h = RectHeight(r);
  // The scale factors are single-precision floats; their products with the aspect are
  // exact in the 80-bit format before they are rounded.
  const float sx = static_cast<float>(w) / static_cast<float>(aspect.X);
  const float sy = static_cast<float>(h) / static_cast<float>(aspect.Y);
  const float scale = fill ? std::max(sx, sy) : std::min(sx, sy);
  const int32_t newH = static_cast<int32_t>(Round(static_cast<long double>(scale) * aspect.Y));
  const int32_t newW = static_cast<int32_t>(Round(static_cast<long double>(scale) * aspect.X));
  const int32_t left = r.Left + (w - newW) / 2;
  const int32_t top = r.Top + (h - newH) / 2;
  return TRect{left, top, left + newW, top + newH};
}

}  // namespace

TRect RectFitAspect(const TRect& r, const TPoint& aspect) {
  return AspectRect(r, aspect, false);
}
TRect RectFillAspect(const TRect& r, const TPoint& aspect) {
  return AspectRect(r, aspect, true);
}

}  // namespace zn
