// A region: a set of whole pixels, kept as a union of rectangles (right and bottom
// edges exclusive). Window regions, update regions and clip regions of the window layer
// are regions.
//
// The region is a value: copies are independent. It is built on cairo's region, which
// keeps its rectangles as non-overlapping bands sorted by top, then left, so that two
// regions covering the same pixels have the same rectangles and compare equal.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "foundation/platform/Types.h"

namespace zn {

class TRegion {
 public:
  // The empty region.
  TRegion();
  // The pixels of the rectangle; an empty or inverted rectangle gives the empty region.
  explicit TRegion(const TRect& rect);
  TRegion(const TRegion& other);
  TRegion(TRegion&& other);
  TRegion& operator=(const TRegion& other);
  TRegion& operator=(TRegion&& other);
  ~TRegion();

  bool IsEmpty() const;
  // The smallest rectangle holding the region; (0, 0, 0, 0) when empty.
  TRect Bounds() const;
  bool Contains(const TPoint& point) const;
  bool Contains(int32_t x, int32_t y) const { return Contains(TPoint{x, y}); }
  // True when the region and the rectangle share a pixel.
  bool Intersects(const TRect& rect) const;
  // The disjoint rectangles of the region, top to bottom, left to right.
  int32_t RectCount() const;
  TRect RectAt(int32_t index) const;
  std::vector<TRect> Rects() const;

  void Clear();
  void Union(const TRect& rect);
  void Union(const TRegion& other);
  void Intersect(const TRect& rect);
  void Intersect(const TRegion& other);
  void Subtract(const TRect& rect);
  void Subtract(const TRegion& other);
  void Offset(int32_t dx, int32_t dy);

  friend bool operator==(const TRegion& a, const TRegion& b);

  // The cairo region (owned by this object), for drawing code that hands it on.
  const cairo_region_t* Native() const { return region_; }

 private:
  cairo_region_t* region_;
};

// True when the rectangle holds no pixel (right <= left or bottom <= top).
inline bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// The common part of two rectangles; (0, 0, 0, 0) when they share no pixel.
TRect IntersectRects(const TRect& a, const TRect& b);
// The smallest rectangle holding both; an empty rectangle counts as nothing.
TRect UnionRects(const TRect& a, const TRect& b);
inline TRect OffsetRect(const TRect& r, int32_t dx, int32_t dy) {
  return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}
inline bool PtInRect(const TRect& r, const TPoint& p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

}  // namespace zn
