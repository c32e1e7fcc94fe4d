// The region is a cairo region; every cairo call that can fail on memory is checked
// through the region's status, since cairo reports such failures there and not by a
// return value alone.
#include "controls/platform/Region.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zn {

namespace {

// Cairo takes a corner and a size where TRect holds edges: (10, 20, 30, 50) becomes x 10, y 20,
// width 20, height 30. Callers filter out empty and inverted rectangles first, so width and height
// are positive here.
cairo_rectangle_int_t ToCairo(const TRect& r) {
  return cairo_rectangle_int_t{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}

TRect FromCairo(const cairo_rectangle_int_t& r) {
  return TRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

// Raises std::bad_alloc when cairo could not make or change the region.
void Check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
}

cairo_region_t* NewRegion() {
  // On lack of memory cairo hands back a special error region, not a null pointer, so the status
  // has to be asked.
  cairo_region_t* region = cairo_region_create();
  Check(cairo_region_status(region));
  return region;
}

}  // namespace

TRegion::TRegion() : region_(NewRegion()) {}

TRegion::TRegion(const TRect& rect) : region_(nullptr) {
  if (IsRectEmpty(rect)) {
    region_ = NewRegion();
  } else {
    const cairo_rectangle_int_t r = ToCairo(rect);
    region_ = cairo_region_create_rectangle(&r);
    Check(cairo_region_status(region_));
  }
}

TRegion::TRegion(const TRegion& other) : region_(cairo_region_copy(other.region_)) {
  Check(cairo_region_status(region_));
}

// The moved-from region is left empty and usable.
TRegion::TRegion(TRegion&& other) : region_(std::exchange(other.region_, NewRegion())) {}

TRegion& TRegion::operator=(const TRegion& other) {
  if (this != &other) {
    // The copy is made and checked before the old region is freed, so a failed copy throws and
    // leaves this region as it was.
    cairo_region_t* copy = cairo_region_copy(other.region_);
    Check(cairo_region_status(copy));
    cairo_region_destroy(region_);
    region_ = copy;
  }
  return *this;
}

TRegion& TRegion::operator=(TRegion&& other) {
  // A swap allocates nothing and cannot fail; the old region now belongs to the source, whose
  // destructor frees it. Moving onto itself changes nothing.
  std::swap(region_, other.region_);
  return *this;
}

TRegion::~TRegion() {
  cairo_region_destroy(region_);
}

bool TRegion::IsEmpty() const {
  return cairo_region_is_empty(region_);
}

TRect TRegion::Bounds() const {
  if (cairo_region_is_empty(region_)) return TRect{};
  cairo_rectangle_int_t r;
  cairo_region_get_extents(region_, &r);
  return FromCairo(r);
}

bool TRegion::Contains(const TPoint& point) const {
  return cairo_region_contains_point(region_, point.X, point.Y);
}

bool TRegion::Intersects(const TRect& rect) const {
  if (IsRectEmpty(rect)) return false;
  const cairo_rectangle_int_t r = ToCairo(rect);
  // Cairo answers in, part or out; both in and part mean that at least one pixel is shared.
  return cairo_region_contains_rectangle(region_, &r) != CAIRO_REGION_OVERLAP_OUT;
}

int32_t TRegion::RectCount() const {
  return cairo_region_num_rectangles(region_);
}

// The index must lie in 0 to RectCount() - 1, and changing the region can renumber the rectangles.
TRect TRegion::RectAt(int32_t index) const {
  cairo_rectangle_int_t r;
  cairo_region_get_rectangle(region_, index, &r);
  return FromCairo(r);
}

std::vector<TRect> TRegion::Rects() const {
  const int32_t n = RectCount();
  std::vector<TRect> rects;
  rects.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) rects.push_back(RectAt(i));
  return rects;
}

void TRegion::Clear() {
  // The new region is made first, so a throw leaves the old one in place.
  cairo_region_t* empty = NewRegion();
  cairo_region_destroy(region_);
  region_ = empty;
}

void TRegion::Union(const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  const cairo_rectangle_int_t r = ToCairo(rect);
  Check(cairo_region_union_rectangle(region_, &r));
}

void TRegion::Union(const TRegion& other) {
  Check(cairo_region_union(region_, other.region_));
}

void TRegion::Intersect(const TRect& rect) {
  // An empty rectangle leaves nothing in common, so the region is cleared, whereas Union and
  // Subtract simply return for one.
  if (IsRectEmpty(rect)) {
    Clear();
    return;
  }
  const cairo_rectangle_int_t r = ToCairo(rect);
  Check(cairo_region_intersect_rectangle(region_, &r));
}

void TRegion::Intersect(const TRegion& other) {
  Check(cairo_region_intersect(region_, other.region_));
}

void TRegion::Subtract(const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  const cairo_rectangle_int_t r = ToCairo(rect);
  Check(cairo_region_subtract_rectangle(region_, &r));
}

void TRegion::Subtract(const TRegion& other) {
  Check(cairo_region_subtract(region_, other.region_));
}

void TRegion::Offset(int32_t dx, int32_t dy) {
  cairo_region_translate(region_, dx, dy);
}

bool operator==(const TRegion& a, const TRegion& b) {
  return cairo_region_equal(a.region_, b.region_);
}

TRect IntersectRects(const TRect& a, const TRect& b) {
  // Rectangles that are apart give crossed edges: (0, 0, 10, 10) and (20, 0, 30, 10) give left 20
  // and right 10, which the next line turns into (0, 0, 0, 0).
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  return IsRectEmpty(r) ? TRect{} : r;
}

TRect UnionRects(const TRect& a, const TRect& b) {
  // An empty operand must not take part in the minimum and maximum: (0, 0, 0, 0) with (50, 50, 60,
  // 60) would otherwise stretch to (0, 0, 60, 60).
  if (IsRectEmpty(a)) return IsRectEmpty(b) ? TRect{} : b;
  if (IsRectEmpty(b)) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

}  // namespace zn
