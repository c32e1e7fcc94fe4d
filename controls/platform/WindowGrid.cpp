// The sibling grid: where the children of a parent with many of them lie.
//
// A parent with at least kSiblingGridMinChildren children keeps a grid over its client
// area; each cell lists the visible children (bounds not empty) that meet it, front first.
// Hit tests, the clip-siblings cut of a child and the invalidation of the children under
// an area look at the cells they touch instead of at every child, and a change of one
// child's place, size, visibility or order moves that child's entries alone, so that
// arranging n children costs n small updates instead of n walks over all of them.
//
// Invariants, while the parent's SiblingGridCurrent is set:
// - a child is in the cells of GridRect (its bounds within the grid) exactly when
//   InSiblingGrid is set, and GridRect is what its bounds and visibility give now;
// - each cell is sorted by Z falling (Z is unique among siblings; removing a sibling keeps
//   the order of the others, a child whose place changes leaves the cells first).
// The grid is laid out anew (RefreshSiblingGrid) when the parent grew past it or has many
// more children than it was laid out for; until then the layout holds.
#include <algorithm>

#include "controls/platform/WindowCore.h"

namespace zn {

namespace {

// Parents with fewer children look at each of them.
constexpr size_t kSiblingGridMinChildren = 16;

bool Listed(const TWindow& child) {
  return child.Visible && !IsRectEmpty(child.Bounds);
}

bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TRect GridExtent(const TWindow::TSiblingGrid& g) {
  return TRect{0, 0, g.Columns << g.ShiftX, g.Rows << g.ShiftY};
}

// Calls f(cell) for each cell that the rectangle (inside the grid, not empty) meets.
template <typename F>
void ForGridCells(TWindow::TSiblingGrid& g, const TRect& r, F&& f) {
  for (int32_t row = r.Top >> g.ShiftY; row <= (r.Bottom - 1) >> g.ShiftY; ++row)
    for (int32_t col = r.Left >> g.ShiftX; col <= (r.Right - 1) >> g.ShiftX; ++col)
      f(g.Cells[static_cast<size_t>(row) * g.Columns + col]);
}

TRect GridRectOf(const TWindow::TSiblingGrid& g, const TWindow& child) {
  if (!Listed(child)) return TRect{0, 0, 0, 0};
  return IntersectRects(child.Bounds, GridExtent(g));
}

bool InFront(const TWindow* a, const TWindow* b) {
  return a->Z > b->Z;
}

void AddToGrid(TWindow::TSiblingGrid& g, TWindow& child) {
  child.GridRect = GridRectOf(g, child);
  child.InSiblingGrid = !IsRectEmpty(child.GridRect);
  if (!child.InSiblingGrid) return;
  ForGridCells(g, child.GridRect, [&](std::vector<TWindow*>& cell) {
    cell.insert(std::upper_bound(cell.begin(), cell.end(), &child, InFront), &child);
  });
}

}  // namespace

void TWindowCore::RefreshSiblingGrid(TWindow& parent) const {
  TWindow::TSiblingGrid* g = parent.SiblingGrid.get();
  const size_t n = parent.Children.size();
  if (parent.SiblingGridCurrent && g != nullptr && n <= 4 * g->Children + 64 &&
      parent.Width() <= (g->Columns << g->ShiftX) && parent.Height() <= (g->Rows << g->ShiftY))
    return;
  if (g == nullptr) {
    parent.SiblingGrid = std::make_unique<TWindow::TSiblingGrid>();
    g = parent.SiblingGrid.get();
  }
  // About as many cells as children, at most 64 a side, each a power of two wide; one
  // spare column and row, so that a parent growing by a few pixels keeps its grid.
  int32_t side = 1;
  while (static_cast<size_t>(side) * side < n && side < 64) ++side;
  auto shiftFor = [side](int32_t extent) {
    int32_t shift = 0;
    while ((side << shift) < extent) ++shift;
    return shift;
  };
  g->ShiftX = shiftFor(parent.Width());
  g->ShiftY = shiftFor(parent.Height());
  g->Columns = (parent.Width() >> g->ShiftX) + 1;
  g->Rows = (parent.Height() >> g->ShiftY) + 1;
  g->Children = n;
  g->Cells.assign(static_cast<size_t>(g->Columns) * g->Rows, {});
  // Front to back, so that each cell is filled in its order.
  for (auto c = parent.Children.rbegin(); c != parent.Children.rend(); ++c) {
    TWindow& child = **c;
    child.GridRect = GridRectOf(*g, child);
    child.InSiblingGrid = !IsRectEmpty(child.GridRect);
    if (child.InSiblingGrid)
      ForGridCells(*g, child.GridRect, [&](std::vector<TWindow*>& cell) { cell.push_back(&child); });
  }
  parent.SiblingGridCurrent = true;
}

void TWindowCore::Unindex(TWindow& child) {
  if (!child.InSiblingGrid) return;
  child.InSiblingGrid = false;
  TWindow* parent = child.Parent;
  if (parent == nullptr || !parent->SiblingGridCurrent) return;
  ForGridCells(*parent->SiblingGrid, child.GridRect, [&](std::vector<TWindow*>& cell) {
    auto it = std::lower_bound(cell.begin(), cell.end(), &child, InFront);
    if (it != cell.end() && *it == &child) cell.erase(it);
  });
}

void TWindowCore::Reindex(TWindow& child) {
  TWindow* parent = child.Parent;
  if (parent == nullptr || !parent->SiblingGridCurrent) {
    child.InSiblingGrid = false;
    return;
  }
  if (child.InSiblingGrid && child.GridRect == GridRectOf(*parent->SiblingGrid, child)) return;
  Unindex(child);
  AddToGrid(*parent->SiblingGrid, child);
}

void TWindowCore::ChildrenReordered(TWindow& parent, size_t from) {
  for (size_t z = from; z < parent.Children.size(); ++z) parent.Children[z]->Z = z;
  parent.TransparentCurrent = false;
}

void TWindowCore::RefreshTransparentChildren(TWindow& parent) const {
  if (parent.TransparentCurrent) return;
  parent.TransparentChildren.clear();
  for (TWindow* c : parent.Children)
    if (c->Visible && c->Transparent()) parent.TransparentChildren.push_back(c);
  parent.TransparentCurrent = true;
}

void TWindowCore::ChildrenMeeting(TWindow& parent, const TRect& r,
                                  std::vector<TWindow*>& out) const {
  out.clear();
  if (IsRectEmpty(r)) return;
  if (parent.Children.size() < kSiblingGridMinChildren) {
    for (TWindow* c : parent.Children)
      if (Listed(*c) && Overlap(c->Bounds, r)) out.push_back(c);
    return;
  }
  RefreshSiblingGrid(parent);
  TWindow::TSiblingGrid& g = *parent.SiblingGrid;
  const TRect q = IntersectRects(r, GridExtent(g));
  if (IsRectEmpty(q)) return;
  // A child spanning several cells is met once.
  const uint64_t visit = ++GridVisits;
  ForGridCells(g, q, [&](std::vector<TWindow*>& cell) {
    for (TWindow* c : cell) {
      if (c->GridVisit == visit) continue;
      c->GridVisit = visit;
      if (Overlap(c->Bounds, r)) out.push_back(c);
    }
  });
}

void TWindowCore::SubtractFrontSiblings(const TWindow& child, TRegion& r) const {
  TWindow& parent = *child.Parent;
  const TRect& b = child.Bounds;
  auto cut = [&](const TWindow& s) {
    if (!s.Transparent() && Overlap(s.Bounds, b)) r.Subtract(AreaInTop(s));
  };
  if (parent.Children.size() < kSiblingGridMinChildren) {
    for (size_t z = child.Z + 1; z < parent.Children.size() && !r.IsEmpty(); ++z)
      if (Listed(*parent.Children[z])) cut(*parent.Children[z]);
    return;
  }
  RefreshSiblingGrid(parent);
  TWindow::TSiblingGrid& g = *parent.SiblingGrid;
  const TRect q = IntersectRects(b, GridExtent(g));
  if (IsRectEmpty(q)) return;
  const uint64_t visit = ++GridVisits;
  ForGridCells(g, q, [&](std::vector<TWindow*>& cell) {
    // Front first: the siblings in front of the child end where the cell reaches it.
    for (TWindow* s : cell) {
      if (s->Z <= child.Z || r.IsEmpty()) break;
      if (s->GridVisit == visit) continue;
      s->GridVisit = visit;
      cut(*s);
    }
  });
}

TWindow* TWindowCore::ChildAt(TWindow& parent, int32_t x, int32_t y) const {
  // x and y lie inside the parent's client area.
  auto inside = [x, y](const TWindow& c) {
    const TRect& b = c.Bounds;
    if (x < b.Left || y < b.Top || x >= b.Right || y >= b.Bottom) return false;
    return !c.Region || c.Region->Contains(x - b.Left, y - b.Top);
  };
  if (parent.Children.size() >= kSiblingGridMinChildren) {
    RefreshSiblingGrid(parent);
    const TWindow::TSiblingGrid& g = *parent.SiblingGrid;
    const int32_t col = std::min(x >> g.ShiftX, g.Columns - 1);
    const int32_t row = std::min(y >> g.ShiftY, g.Rows - 1);
    for (TWindow* c : g.Cells[static_cast<size_t>(row) * g.Columns + col])
      if (inside(*c)) return c;
    return nullptr;
  }
  for (auto c = parent.Children.rbegin(); c != parent.Children.rend(); ++c)
    if ((*c)->Visible && inside(**c)) return *c;
  return nullptr;
}

}  // namespace zn
