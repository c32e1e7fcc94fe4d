// Painting: update regions, visible regions, paint passes, scrolling and the presented
// image of each top-level window.
//
// A pass walks each top-level window in tree order (the parent, then its children back
// to front) and gives every window with an update region one WM_PAINT (after
// WM_ERASEBKGND when erasing was asked), its canvas clipped to the update region within
// the window's visible region and its origin at the client's top-left. A window takes
// its update region when its paint starts; what it invalidates meanwhile waits for the
// next pass. A transparent window is cut out of no other window: whatever paints under
// it makes it repaint there too, after, so that it is drawn over what lies below.
#include <algorithm>
#include <cstring>

#include "controls/platform/WindowCore.h"

namespace zn {

namespace {

// InvalidCount is the number of windows with an update region in a window's subtree, itself
// included. Changing it along the whole parent chain lets a paint skip any subtree whose count is
// zero.
void AddInvalid(TWindow* window, int32_t delta) {
  for (; window != nullptr; window = window->Parent) window->InvalidCount += delta;
}

// The rectangle must lie inside both surfaces, as nothing is clipped here; the surfaces must be
// different ones, because memcpy does not allow overlap.
void CopyRect(const TPixelSurface& from, TPixelSurface& to, const TRect& r) {
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    std::memcpy(to.Row(y) + r.Left * 4, from.Row(y) + r.Left * 4,
                static_cast<size_t>(r.Right - r.Left) * 4);
}

TRect SurfaceRect(const TPixelSurface& s) {
  return TRect{0, 0, s.Width, s.Height};
}

}  // namespace

// The window's shape, if it has one, is in its own client coordinates, so it is applied before the
// shift to the top-level window's coordinates.
TRegion AreaInTop(const TWindow& window) {
  TRegion area(window.ClientRect());
  if (window.Region) area.Intersect(*window.Region);
  const TPoint o = TWindowCore::OriginInTop(window);
  area.Offset(o.X, o.Y);
  return area;
}

// --- Update regions ------------------------------------------------------------------------

void TWindowCore::AddUpdate(TWindow& window, const TRegion& region, bool erase) {
  // An empty region must not get past this point: the counts below would rise for a window that
  // has nothing to paint, and Validate would never take them back.
  if (region.IsEmpty()) return;
  const bool wasEmpty = window.Update.IsEmpty();
  window.Update.Union(region);
  // Erasing sticks: a later invalidation without it does not cancel it. Validate drops it once the
  // update region is empty.
  if (erase) window.Erase = true;
  // Only the step from empty to not empty is counted, matching the step back in Validate; a window
  // invalidated five times counts once.
  if (wasEmpty) {
    AddInvalid(&window, 1);
    ++InvalidTotal;
    // Handles are kept instead of pointers because a window may be destroyed while listed.
    // Validate does not remove entries, so the list gathers stale and repeated ones; with 10
    // invalid windows it is tidied once it holds more than 84.
    InvalidList.push_back(window.Handle);
    if (InvalidList.size() > 2 * static_cast<size_t>(InvalidTotal) + 64) TidyInvalidList();
  }
}

void TWindowCore::TidyInvalidList() {
  // Sorting puts equal handles side by side, as std::unique needs. The result is in handle order,
  // not paint order, so PaintSubtree sorts its picks by Z itself.
  std::sort(InvalidList.begin(), InvalidList.end());
  InvalidList.erase(std::unique(InvalidList.begin(), InvalidList.end()), InvalidList.end());
  InvalidList.erase(std::remove_if(InvalidList.begin(), InvalidList.end(),
                                   [this](TWindowHandle h) {
                                     TWindow* w = Find(h);
                                     return w == nullptr || w->Update.IsEmpty();
                                   }),
                    InvalidList.end());
}

// The region is in the window's client coordinates. It is cut to the client area and then handed
// down to the children it meets, so what the window paints over them gets painted again.
void TWindowCore::Invalidate(TWindow& window, const TRegion& region, bool erase,
                             bool children) {
  if (!Showing(window)) return;
  TRegion r = region;
  r.Intersect(window.ClientRect());
  if (r.IsEmpty()) return;
  AddUpdate(window, r, erase);
  if (window.Children.empty()) return;
  auto into = [&](TWindow& child) {
    TRegion cr = r;
    // For a child at (20, 10), the area 0, 0, 50, 30 becomes -20, -10, 30, 20; the recursive call
    // cuts the negative part away.
    cr.Offset(-child.Bounds.Left, -child.Bounds.Top);
    Invalidate(child, cr, erase, children);
  };
  // Without WS_CLIPCHILDREN the window draws over its children's pixels, so the children are
  // invalidated below even when the caller did not ask for them.
  if (!children && (window.Style & WS_CLIPCHILDREN) != 0) {
    // Only the transparent children show what the window paints.
    RefreshTransparentChildren(window);
    for (TWindow* child : window.TransparentChildren) into(*child);
    return;
  }
  std::vector<TWindow*> under;
  // The search uses the bounding box, so it may find children that the region itself misses; for
  // those the recursive call ends at its test for an empty region.
  ChildrenMeeting(window, r.Bounds(), under);
  for (TWindow* child : under) into(*child);
}

// A null region validates everything. The erase flag and the counts change only when nothing is
// left, so a partly validated window keeps its pending erase. Its InvalidList entry stays until
// the next tidying.
void TWindowCore::Validate(TWindow& window, const TRegion* region) {
  if (window.Update.IsEmpty()) return;
  if (region != nullptr) {
    window.Update.Subtract(*region);
  } else {
    window.Update.Clear();
  }
  if (window.Update.IsEmpty()) {
    window.Erase = false;
    AddInvalid(&window, -1);
    --InvalidTotal;
  }
}

void TWindowCore::ClipUpdate(TWindow& window) {
  if (window.Update.IsEmpty()) return;
  // What lies outside is the update's bounding box less the client area. An update 100 wide over a
  // client now 80 wide loses columns 80 to 99. Going through Validate keeps the counts right if
  // nothing remains.
  TRegion outside(window.Update.Bounds());
  outside.Subtract(window.ClientRect());
  if (!outside.IsEmpty()) Validate(window, &outside);
}

void TWindowCore::ValidateTree(TWindow& window) {
  Validate(window, nullptr);
  for (TWindow* child : window.Children) ValidateTree(*child);
}

// Each window gets its whole client area with erasing; a window that does not show ends the walk
// for its subtree.
void TWindowCore::InvalidateTree(TWindow& window) {
  if (!Showing(window)) return;
  AddUpdate(window, TRegion(window.ClientRect()), true);
  for (TWindow* child : window.Children) InvalidateTree(*child);
}

// --- Visible regions -------------------------------------------------------------------------

TRegion TWindowCore::SubtreeVisibleRegion(const TWindow& window) const {
  if (!Showing(window)) return TRegion();
  TRegion r = AreaInTop(window);
  // Climbs to the top-level window. Each parent cuts the region to its own area, and at each level
  // the siblings in front are cut out if that level's window has WS_CLIPSIBLINGS, so a window is
  // also cut by what covers its ancestors. Its own children are not cut out here.
  for (const TWindow* x = &window; x->Parent != nullptr; x = x->Parent) {
    TWindow& parent = *x->Parent;
    r.Intersect(AreaInTop(parent));
    if ((x->Style & WS_CLIPSIBLINGS) == 0 || r.IsEmpty()) continue;
    SubtractFrontSiblings(*x, r);
  }
  if (window.Parent == nullptr) r.Intersect(window.ClientRect());
  return r;
}

namespace {

// The window repaints every pixel it shows in this pass: its whole client area is
// invalid and so is every child that would otherwise be cut out of it.
bool RepaintsWholly(const TWindow& window) {
  if (!(window.Update == TRegion(window.ClientRect()))) return false;
  // Hidden and transparent children are passed over because VisibleRegion does not cut them out
  // either. One other child that is only partly invalid makes the answer false.
  for (const TWindow* child : window.Children)
    if (child->Visible && !child->Transparent() && !RepaintsWholly(*child)) return false;
  return true;
}

}  // namespace

TRegion TWindowCore::VisibleRegion(const TWindow& window, bool forPaint) const {
  TRegion r = SubtreeVisibleRegion(window);
  // A window without WS_CLIPCHILDREN keeps the pixels under its children, and Invalidate makes
  // those children repaint after it.
  if ((window.Style & WS_CLIPCHILDREN) == 0 || r.IsEmpty()) return r;
  for (const TWindow* child : window.Children) {
    if (!child->Visible || child->Transparent()) continue;
    // A child that the pass repaints wholly afterwards covers whatever the parent draws
    // under it, so the parent is not cut (this keeps a full pass linear in the children).
    if (forPaint && RepaintsWholly(*child)) continue;
    r.Subtract(AreaInTop(*child));
  }
  return r;
}

// --- Paint passes -------------------------------------------------------------------------

bool TWindowCore::ProcessPaint() {
  return PaintPass();
}

// True means that something was invalid when the pass began, even if none of it could be painted.
bool TWindowCore::PaintPass() {
  if (InvalidTotal == 0) return false;
  const int32_t before = InvalidTotal;
  // Painting runs message handlers that may destroy windows or change TopLevels, so handles are
  // collected first and each is looked up again before use.
  std::vector<TWindowHandle> tops;
  for (TWindow* top : TopLevels)
    if (top->Visible && top->InvalidCount > 0) tops.push_back(top->Handle);
  for (TWindowHandle handle : tops)
    if (TWindow* top = Find(handle)) PaintTopLevel(*top);
  // What the pass painted is valid now: the list keeps only what is still to paint.
  TidyInvalidList();
  if (InvalidTotal >= before && tops.empty()) {
    // Only windows that cannot show are invalid: they have nothing to paint.
    for (auto& entry : Windows)
      if (!Showing(*entry.second)) Validate(*entry.second, nullptr);
  }
  return true;
}

void TWindowCore::PaintTopLevel(TWindow& top) {
  const TWindowHandle handle = top.Handle;
  TRegion painted;
  // The whole subtree gathers its painted areas in one region, so the backend gets one image for
  // the window instead of one for each child.
  PaintSubtree(top, painted);
  if (TWindow* still = Find(handle); still != nullptr && !painted.IsEmpty())
    Present(*still, painted);
}

void TWindowCore::PaintSubtree(TWindow& window, TRegion& painted) {
  if (!window.Visible) return;
  const TWindowHandle handle = window.Handle;
  // The window goes before its children, so that they are drawn over it.
  if (!window.Update.IsEmpty()) PaintWindow(window, painted);
  // The handlers may have destroyed the window, so the reference is not used again until the
  // handle has been found.
  TWindow* self = Find(handle);
  if (self == nullptr || self->InvalidCount == 0) return;
  const size_t children = self->Children.size();
  // With 400 children and 3 invalid windows, 24 is below 400 and the list is used; with 50 invalid
  // windows 400 is not below 400, and the plain walk is taken.
  if (children >= 32 && static_cast<size_t>(self->InvalidCount) * 8 < children) {
    // A few invalid windows among many children: find the children on their paths.
    std::vector<std::pair<size_t, TWindowHandle>> picks;
    for (TWindowHandle h : InvalidList) {
      TWindow* w = Find(h);
      if (w == nullptr || w->Update.IsEmpty()) continue;
      TWindow* c = w;
      while (c->Parent != nullptr && c->Parent != self) c = c->Parent;
      // Skips windows of other subtrees, and this window itself if it was invalidated again during
      // its own paint; that waits for the next pass.
      if (c->Parent != self) continue;
      picks.emplace_back(c->Z, c->Handle);
    }
    // Pairs compare by Z first, which gives the same back-to-front order as the walk below.
    // Removing repeats leaves one visit for a child with several invalid descendants.
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    for (const auto& pick : picks) {
      if (TWindow* child = Find(pick.second)) PaintSubtree(*child, painted);
      if (Find(handle) == nullptr) return;
    }
    return;
  }
  // By index: a paint may invalidate later siblings (transparent ones over it).
  for (size_t i = 0; i < self->Children.size(); ++i) {
    TWindow* child = self->Children[i];
    if (child->InvalidCount == 0) continue;
    PaintSubtree(*child, painted);
    // The loop reads the child list again, so it must stop if a handler destroyed this window.
    if (Find(handle) == nullptr) return;
  }
}

void TWindowCore::PaintWindow(TWindow& window, TRegion& painted) {
  const TWindowHandle handle = window.Handle;
  TWindow& top = TopOf(window);
  const TPoint origin = OriginInTop(window);
  // The update region is in client coordinates; the clip, the painted area and the pixels are in
  // those of the top-level window.
  TRegion area = window.Update;
  area.Offset(origin.X, origin.Y);
  area.Intersect(VisibleRegion(window, true));
  const bool erase = window.Erase;
  // The update region is emptied before any message goes out, so what a handler invalidates starts
  // a new one. The copy in Painting lets GetUpdateRgn still report what is being painted.
  window.Painting = window.Update;
  Validate(window, nullptr);
  // A wholly covered window gets no message, yet its update is dropped: there are no pixels of it
  // to draw.
  if (area.IsEmpty()) {
    window.Painting.reset();
    return;
  }
  // Transparent children and transparent siblings in front come later in the tree order, so
  // marking them now normally gets them painted in this same pass.
  InvalidateTransparentAbove(window, area);
  TCanvas canvas(top.Pixels->Backing);
  canvas.SetBaseClip(area);
  canvas.SetOrigin(origin);
  // The canvas is a local of this call, so the pointer is good only while the two messages are
  // handled and is cleared afterwards.
  window.PaintCanvas = &canvas;
  if (erase) Send(window, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&canvas), 0);
  // Either handler may destroy the window, so it is found again before WM_PAINT and before the
  // paint state is cleared.
  if (TWindow* w = Find(handle)) Send(*w, WM_PAINT, 0, 0);
  if (TWindow* w = Find(handle)) {
    w->PaintCanvas = nullptr;
    w->Painting.reset();
  }
  // Counted even if the window is gone by now, because its handlers may already have drawn in the
  // area.
  painted.Union(area);
}

// The area comes in the top-level window's coordinates and is shifted into each transparent
// window's own. Among siblings only those with a higher Z matter, as the ones behind were drawn
// earlier. They are not asked to erase, which would wipe out what shows through them.
void TWindowCore::InvalidateTransparentAbove(TWindow& window, const TRegion& area) {
  auto touch = [&](TWindow& other) {
    TRegion r = area;
    const TPoint o = OriginInTop(other);
    r.Offset(-o.X, -o.Y);
    Invalidate(other, r, false, false);
  };
  RefreshTransparentChildren(window);
  for (TWindow* child : window.TransparentChildren) touch(*child);
  if (window.Parent == nullptr) return;
  TWindow& parent = *window.Parent;
  RefreshTransparentChildren(parent);
  if (parent.TransparentChildren.empty()) return;
  for (TWindow* sibling : parent.TransparentChildren)
    if (sibling->Z > window.Z) touch(*sibling);
}

void TWindowCore::UpdateNow(TWindow& window) {
  if (window.InvalidCount == 0) return;
  // Taken before painting, because a handler may destroy the window while its top-level window
  // lives on and must still be presented.
  const TWindowHandle topHandle = TopOf(window).Handle;
  TRegion painted;
  PaintSubtree(window, painted);
  if (TWindow* top = Find(topHandle); top != nullptr && !painted.IsEmpty())
    Present(*top, painted);
}

// --- Pixels ---------------------------------------------------------------------------------

void TWindowCore::ResizePixels(TWindow& top) {
  TTopLevelPixels& px = *top.Pixels;
  const int32_t w = top.Width();
  const int32_t h = top.Height();
  if (px.Backing.Width == w && px.Backing.Height == h) return;
  TPixelSurface next;
  next.Width = w;
  next.Height = h;
  // New pixels start as opaque white. Growing from 100 by 80 to 120 by 60 keeps the left 100
  // columns of the 60 rows and leaves 20 white columns.
  next.Pixels.assign(static_cast<size_t>(w) * h * 4, 0xFF);
  const TRect kept = IntersectRects(SurfaceRect(px.Backing), SurfaceRect(next));
  if (!IsRectEmpty(kept)) CopyRect(px.Backing, next, kept);
  px.Backing = std::move(next);
  // The composed image has the old size, so it is dropped; the next composing copies the backing
  // whole.
  px.Presented = TPixelSurface();
  px.Composed = false;
}

// The target is where the pixels arrive, in the top-level window's coordinates; each comes from
// the place dx and dy before it.
void TWindowCore::MovePixels(TWindow& top, const TRegion& target, int32_t dx, int32_t dy) {
  if (target.IsEmpty()) return;
  TPixelSurface& s = top.Pixels->Backing;
  // The sources may overlap the targets: copy them aside first.
  TRect from = OffsetRect(target.Bounds(), -dx, -dy);
  from = IntersectRects(from, SurfaceRect(s));
  if (IsRectEmpty(from)) return;
  const int32_t fw = from.Right - from.Left;
  std::vector<uint8_t> saved(static_cast<size_t>(fw) * (from.Bottom - from.Top) * 4);
  for (int32_t y = from.Top; y < from.Bottom; ++y)
    std::memcpy(saved.data() + static_cast<size_t>(y - from.Top) * fw * 4,
                s.Row(y) + from.Left * 4, static_cast<size_t>(fw) * 4);
  for (const TRect& r0 : target.Rects()) {
    TRect r = IntersectRects(r0, SurfaceRect(s));
    // Drops targets whose source fell outside the surface, which would otherwise read past the
    // saved block.
    r = IntersectRects(r, OffsetRect(from, dx, dy));
    if (IsRectEmpty(r)) continue;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      // Turns a target row into a row of the saved block: with a target starting at row 50 and dy
      // of -10, the block starts at row 60, so row 50 reads 50 + 10 - 60 = 0.
      const int32_t sy = y - dy - from.Top;
      const int32_t sx = r.Left - dx - from.Left;
      std::memcpy(s.Row(y) + r.Left * 4, saved.data() + (static_cast<size_t>(sy) * fw + sx) * 4,
                  static_cast<size_t>(r.Right - r.Left) * 4);
    }
  }
}

void TWindowCore::Present(TWindow& top, const TRegion& changed) {
  TTopLevelPixels& px = *top.Pixels;
  TRegion area = changed;
  area.Intersect(SurfaceRect(px.Backing));
  if (area.IsEmpty()) return;
  // Is anything inverted on this window?
  TWindow* caretTop = nullptr;
  const TRegion caret = CaretRegionInTop(caretTop);
  bool overlaid = caretTop == &top && !caret.IsEmpty();
  for (const TRect& r : Overlay) {
    const TRect onTop = OffsetRect(r, -top.Bounds.Left, -top.Bounds.Top);
    if (!IsRectEmpty(IntersectRects(onTop, SurfaceRect(px.Backing)))) {
      overlaid = true;
      break;
    }
  }
  // With nothing inverted the backing can be shown as it is, and the second image is freed. The
  // next caret or focus rectangle composes it anew.
  if (!overlaid) {
    px.Composed = false;
    px.Presented = TPixelSurface();
    Backend->Present(top.Handle, px.Backing, area);
    return;
  }
  if (!px.Composed) {
    px.Presented = px.Backing;
    px.Composed = true;
    // A new copy has no inversions anywhere, so the area grows to the whole surface; otherwise
    // those outside the changed part would be missing.
    area = TRegion(SurfaceRect(px.Backing));
  } else {
    // Fresh pixels replace the inverted ones first, and the inversions are then applied within the
    // same area only. Pixels outside it keep theirs.
    for (const TRect& r : area.Rects()) CopyRect(px.Backing, px.Presented, r);
  }
  ApplyOverlay(top, area);
  InvertCaret(top, area);
  Backend->Present(top.Handle, px.Presented, area);
}

// --- Scrolling -------------------------------------------------------------------------------

void TWindowCore::Scroll(TWindow& window, int32_t dx, int32_t dy, const TRect* scrollRect,
                         const TRect* clipRect, TRegion* updateRegion, uint32_t flags) {
  // The scroll rectangle bounds what moves, and the clip rectangle bounds where anything may
  // change; both are cut to the client area.
  const TRect client = window.ClientRect();
  const TRect area = scrollRect ? IntersectRects(*scrollRect, client) : client;
  const TRect clip = clipRect ? IntersectRects(*clipRect, client) : client;
  TRegion uncovered(IntersectRects(area, clip));
  if (!Showing(window) || (dx == 0 && dy == 0) || uncovered.IsEmpty()) {
    if (updateRegion) updateRegion->Clear();
    return;
  }
  const TPoint o = OriginInTop(window);
  // Pixels move where both their place and their source show.
  TRegion visible = VisibleRegion(window);
  visible.Offset(-o.X, -o.Y);
  visible.Intersect(area);
  // With a fully visible client 100 high and dy of -10, rows 0 to 99 shift to -10 to 89, so rows 0
  // to 89 are moved and rows 90 to 99 remain uncovered.
  TRegion moved = visible;
  moved.Offset(dx, dy);
  moved.Intersect(visible);
  moved.Intersect(clip);
  TRegion movedInTop = moved;
  movedInTop.Offset(o.X, o.Y);
  MovePixels(TopOf(window), movedInTop, dx, dy);
  // What was invalid in the area moves with its pixels.
  TRegion pending = window.Update;
  pending.Intersect(area);
  if (!pending.IsEmpty()) {
    // Read before Validate, which clears the flag when nothing else is invalid. The stale pixels
    // have moved, so their mark must follow: with dy of -10, invalid rows 40 to 49 become 30 to
    // 39.
    const bool erase = window.Erase;
    Validate(window, &pending);
    pending.Offset(dx, dy);
    pending.Intersect(area);
    AddUpdate(window, pending, erase);
  }
  // This also leaves places whose source was hidden by another window, as there were no pixels to
  // bring there.
  uncovered.Subtract(moved);
  // Without SW_INVALIDATE nothing marks the uncovered part for painting; the caller has to do it
  // from updateRegion.
  if ((flags & SW_INVALIDATE) != 0) Invalidate(window, uncovered, (flags & SW_ERASE) != 0, false);
  if (updateRegion) *updateRegion = uncovered;
  // Only the moved part is shown now; the uncovered part follows when it is painted. The move
  // worked on the backing, which holds no caret or focus rectangle, so Present puts those back in
  // their places.
  Present(TopOf(window), movedInTop);
}

// --- The calls of Windows.h ----------------------------------------------------------------

void InvalidateRect(TWindowHandle window, const TRect* rect, bool erase) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  core.Invalidate(*w, TRegion(rect ? *rect : w->ClientRect()), erase, false);
}

void InvalidateRgn(TWindowHandle window, const TRegion& region, bool erase) {
  TWindowCore& core = Core();
  if (TWindow* w = core.Find(window)) core.Invalidate(*w, region, erase, false);
}

void ValidateRect(TWindowHandle window, const TRect* rect) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  if (rect == nullptr) {
    core.Validate(*w, nullptr);
  } else {
    TRegion r(*rect);
    core.Validate(*w, &r);
  }
}

bool GetUpdateRgn(TWindowHandle window, TRegion& region) {
  TWindow* w = Core().Find(window);
  region.Clear();
  if (w == nullptr) return false;
  region = w->Update;
  // PaintWindow has emptied Update by the time WM_PAINT arrives, so the part being painted is
  // added; a handler would otherwise see nothing to paint.
  if (w->Painting) region.Union(*w->Painting);
  return !region.IsEmpty();
}

TRect GetUpdateRect(TWindowHandle window) {
  TRegion r;
  GetUpdateRgn(window, r);
  return r.Bounds();
}

// The window and its invalid descendants are painted before the call returns, without waiting for
// the loop's pass.
void UpdateWindow(TWindowHandle window) {
  TWindowCore& core = Core();
  if (TWindow* w = core.Find(window)) core.UpdateNow(*w);
}

// Starts nothing: it hands out the canvas PaintWindow set up, and null outside its messages. The
// canvas must not be kept after the handler returns.
TCanvas* BeginPaint(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->PaintCanvas : nullptr;
}

// Has nothing to do, since PaintWindow validates the window before its messages and clears the
// canvas after them.
void EndPaint(TWindowHandle) {}

void ScrollWindowEx(TWindowHandle window, int32_t dx, int32_t dy, const TRect* scrollRect,
                    const TRect* clipRect, TRegion* updateRegion, uint32_t flags) {
  TWindowCore& core = Core();
  if (TWindow* w = core.Find(window))
    core.Scroll(*w, dx, dy, scrollRect, clipRect, updateRegion, flags);
}

}  // namespace zn
