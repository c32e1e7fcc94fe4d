// Arithmetic on points, ranges and rectangles of the screen and of report pages.
//
// A point is also used as a size (X width, Y height) and as a range (X one end, Y the
// other; normalised when X <= Y). Rectangles have exclusive Right and Bottom edges and
// the Y axis points down. Axis 0 is horizontal, 1 vertical; other values mean neither.
#pragma once

#include <cstdint>

#include "foundation/platform/Types.h"

namespace zn {

inline constexpr int32_t axHorizontal = 0;
inline constexpr int32_t axVertical = 1;

TPoint MakePoint(int32_t x, int32_t y);
TPoint MakeRange(int32_t a, int32_t b);
bool PointsEqual(const TPoint& p, const TPoint& q);
// Direction from p to q in radians, -pi..pi: 0 straight up (smaller Y), growing
// clockwise (pi/2 to the right).
long double PointAngle(const TPoint& p, const TPoint& q);
long double PointDistance(const TPoint& p, const TPoint& q);

TPoint RangeNormalize(const TPoint& r);
int32_t RangeLength(const TPoint& r);
TPoint RangeShift(const TPoint& r, int32_t d);
// Ranges that only touch do not overlap.
bool RangesOverlap(const TPoint& r1, const TPoint& r2);
// (larger start, smaller end) of the normalised ranges; may be empty or reversed.
TPoint RangeIntersection(const TPoint& r1, const TPoint& r2);

// At least 0.
int32_t RectWidth(const TRect& r);
int32_t RectHeight(const TRect& r);
// Not limited to 0; 0 for another axis.
int32_t RectSize(const TRect& r, int32_t axis);
TRect RectFromOriginSize(const TPoint& origin, const TPoint& size);
TRect RectMoveTo(const TRect& r, int32_t x, int32_t y);
TRect RectMoveToCorner(const TRect& r, const TRect& corner);
TRect RectMoveAxis(const TRect& r, int32_t axis, int32_t pos);
TRect RectMoveLeft(const TRect& r, int32_t x);
TRect RectMoveTop(const TRect& r, int32_t y);
TRect RectCenteredAt(const TRect& r, const TPoint& p);
TRect RectInflate(const TRect& r, int32_t dx, int32_t dy);
TRect RectDeflate(const TRect& r, int32_t dx, int32_t dy);
TRect RectExtend(const TRect& r, int32_t dx, int32_t dy);
TRect RectSetSize(const TRect& r, const TPoint& size);
TRect RectSetAxisSize(const TRect& r, int32_t axis, int32_t size);
TRect RectSetWidth(const TRect& r, int32_t width);
TRect RectSetHeight(const TRect& r, int32_t height);
TPoint RectCenter(const TRect& r);
bool RectsEqual(const TRect& a, const TRect& b);
TRect RectNormalize(const TRect& r);
// A rectangle given with inclusive right and bottom edges, in the exclusive form.
TRect RectIncludeEdges(const TRect& r);
// Rectangles that only touch do not intersect.
bool RectsIntersect(const TRect& a, const TRect& b);
// The intersection and true, or an all-zero rectangle and false.
bool RectIntersection(const TRect& a, const TRect& b, TRect& result);
TRect RectUnion(const TRect& a, const TRect& b);
// Inner within outer, edges included.
bool RectContains(const TRect& outer, const TRect& inner);
TPoint RectAxisRange(const TRect& r, int32_t axis);
TPoint RectHorzRange(const TRect& r);
TPoint RectVertRange(const TRect& r);
void RectSetRange(TRect& r, const TPoint& range, int32_t axis);
TRect RectWithRange(const TRect& r, const TPoint& range, int32_t axis);
// 0 for rectangles overlapping as much as their sizes allow, up to below 1 for less
// overlap; 1 + the gap between the rectangles when they do not intersect.
double RectDistance(const TRect& a, const TRect& b);
// The largest rectangle of the aspect's proportions inside r / the smallest covering
// it, centred on r. An aspect with a zero side raises EZnException.
TRect RectFitAspect(const TRect& r, const TPoint& aspect);
TRect RectFillAspect(const TRect& r, const TPoint& aspect);

}  // namespace zn
