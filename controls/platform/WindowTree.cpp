// The window tree: creation and destruction, parents and z-order, positions and sizes
// with their WM_WINDOWPOSCHANGED, visibility, enabling, window regions, hit-testing and
// the delivery of messages to window procedures.
#include <algorithm>

#include "controls/platform/Application.h"
#include "controls/platform/WindowCore.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/Errors.h"

namespace zn {

namespace {

// The first handle; below it lie HWND_TOP and HWND_BOTTOM.
constexpr TWindowHandle kFirstHandle = 0x10;

void RemoveFrom(std::vector<TWindow*>& list, TWindow* window) {
  list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

// Takes the child out of its parent's children; answers the place it had. From the
// back: the last made are mostly the first to go.
size_t RemoveChild(TWindow& parent, TWindow* child) {
  // The search runs from the back, so the found reverse iterator has to be turned into a forward
  // index. With five children and the last one sought, rend() - it is 5 and the place is 4.
  auto it = std::find(parent.Children.rbegin(), parent.Children.rend(), child);
  // A child that is not in the list leaves it untouched, and the answer is one past the last
  // place, so no sibling counts as shifted.
  if (it == parent.Children.rend()) return parent.Children.size();
  const size_t z = static_cast<size_t>(parent.Children.rend() - it) - 1;
  parent.Children.erase(parent.Children.begin() + static_cast<std::ptrdiff_t>(z));
  return z;
}

// Where a top-level window goes among the others: the top-most ones stay in front.
void InsertTopLevel(std::vector<TWindow*>& list, TWindow* window) {
  // The list runs from back to front, so its last element is the frontmost window. A top-most
  // window goes to the very end, any other just below the first top-most one, or to the end when
  // there is none.
  if (window->TopMost()) {
    list.push_back(window);
    return;
  }
  auto firstTopMost =
      std::find_if(list.begin(), list.end(), [](TWindow* w) { return w->TopMost(); });
  list.insert(firstTopMost, window);
}

// A window's InvalidCount also covers its descendants, so a change must reach every ancestor.
// Destroy and Reparent pass the parent here with the whole subtree's count; a null parent makes
// the loop do nothing.
void AddInvalidCount(TWindow* window, int32_t delta) {
  for (; window != nullptr; window = window->Parent) window->InvalidCount += delta;
}

}  // namespace

// Shifts a rectangle from the window's client coordinates to those of its top-level window, the
// coordinates in which Pixels and the visible regions are handled.
TRect ToTop(const TWindow& window, const TRect& clientRect) {
  const TPoint o = TWindowCore::OriginInTop(window);
  return OffsetRect(clientRect, o.X, o.Y);
}

// Looks a handle up in the map and remembers the hit in LastFound and LastFoundWindow. A window
// marked Destroying counts as absent although the map still holds it. A failed search leaves the
// remembered pair as it was, so whoever frees windows has to clear it, as Destroy does.
TWindow* TWindowCore::Search(TWindowHandle handle) const {
  if (handle == 0) return nullptr;
  auto it = Windows.find(handle);
  if (it == Windows.end() || it->second->Destroying) return nullptr;
  LastFound = handle;
  LastFoundWindow = it->second.get();
  return LastFoundWindow;
}

// For callers that cannot go on without the window: an unknown handle throws here, whereas Find
// answers null.
TWindow& TWindowCore::Get(TWindowHandle handle) const {
  TWindow* window = Find(handle);
  if (window == nullptr) throw EZnException("Неверный дескриптор окна"_cp);
  return *window;
}

bool TWindowCore::WindowExists(uint32_t window) const {
  return Find(window) != nullptr;
}

void TWindowCore::RaiseWrongThread() {
  throw EZnException("Окно вызвано не из потока цикла сообщений"_cp);
}

TWindowHandle TWindowCore::Create(const TCreateParams& params) {
  CheckThread();
  ++TreeVersion;  // the hit cache no longer holds
  TWindow* parent = nullptr;
  if (params.Parent != 0) parent = &Get(params.Parent);
  // Handles only grow and are not given out again, so a stale handle does not come to name a newer
  // window. The last one that can be issued is 0xFFFFFFFD; the next call throws before anything is
  // linked into the tree.
  if (LastHandle == 0xFFFFFFFDu) throw EZnException("Исчерпаны дескрипторы окон"_cp);
  auto owned = std::make_unique<TWindow>();
  TWindow* window = owned.get();
  // With LastHandle at 0 the maximum of 1 and 0x10 gives 0x10; after that each window gets the
  // next number, 0x11, 0x12 and so on.
  window->Handle = LastHandle = std::max(LastHandle + 1, kFirstHandle);
  window->Parent = parent;
  window->Bounds = params.Bounds;
  // An inverted rectangle becomes an empty one at its left top corner: Left 10 and Right 4 give
  // Right 10, so width and height are not negative.
  window->Bounds.Right = std::max(window->Bounds.Right, window->Bounds.Left);
  window->Bounds.Bottom = std::max(window->Bounds.Bottom, window->Bounds.Top);
  // Visibility and the enabled state live in the Visible and Enabled fields, not in Style.
  // GetWindowStyle puts the two bits back, so nothing else should read them from Style.
  window->Style = params.Style & ~(WS_VISIBLE | WS_DISABLED);
  window->ExStyle = params.ExStyle;
  window->ClassStyle = params.ClassStyle;
  window->Caption = params.Caption;
  window->Proc = params.Proc;
  window->Enabled = (params.Style & WS_DISABLED) == 0;
  Windows.emplace(window->Handle, std::move(owned));
  if (parent != nullptr) {
    // Z is the window's index in the parent's Children, taken before the push. A new child
    // therefore lands at the end, in front of its siblings.
    window->Z = parent->Children.size();
    parent->Children.push_back(window);
    parent->TransparentCurrent = false;
  } else {
    // Only a top-level window owns a pixel buffer; its descendants are drawn into that one. It
    // must exist before the window can be shown.
    window->Pixels = std::make_unique<TTopLevelPixels>();
    ResizePixels(*window);
    InsertTopLevel(TopLevels, window);
    Backend->CreateTopLevel(window->Handle, window->Bounds, window->Style, window->ExStyle,
                            window->Caption);
  }
  // Showing comes last, because Show walks the parent chain, calls the backend for a top-level
  // window and sends WM_WINDOWPOSCHANGED to the procedure. The window must be in the map, the tree
  // and the backend by then.
  if (params.Style & WS_VISIBLE) Show(*window, true);
  return window->Handle;
}

// Hides the window, sends WM_DESTROY through its subtree, unlinks it and then frees or retires the
// window objects. Procedures run in the middle of this, so the order of the steps matters. The
// reference must not be used after the call.
void TWindowCore::Destroy(TWindow& window) {
  CheckThread();
  ++TreeVersion;  // the hit cache no longer holds
  if (window.Destroying) return;
  // What the window showed is uncovered for the windows below it.
  if (window.Visible) Show(window, false);
  WindowGoing(window);
  // The whole subtree, parent first, as WM_DESTROY reaches it.
  std::vector<TWindow*> subtree{&window};
  // Indexing is needed because push_back may move the vector's storage. Appending the children of
  // each entry in turn yields the tree level by level, so a parent stands before all of its
  // descendants.
  for (size_t i = 0; i < subtree.size(); ++i)
    for (TWindow* child : subtree[i]->Children) subtree.push_back(child);
  // Kept aside because the window may be freed before the application is told about it at the end.
  const TWindowHandle handle = window.Handle;
  // Each window is marked Destroying only after its own WM_DESTROY, so its procedure can still
  // look it up by handle while handling the message. Afterwards Search no longer finds it.
  for (TWindow* w : subtree) {
    TMessage message{WM_DESTROY, 0, 0, 0, nullptr};
    Deliver(*w, message);
    w->Destroying = true;
  }
  // The ancestors stop counting the subtree's invalid windows, and InvalidTotal drops by one for
  // each window that still has an update region. Both must happen while the parent link and the
  // windows still exist.
  AddInvalidCount(window.Parent, -window.InvalidCount);
  for (TWindow* w : subtree)
    if (!w->Update.IsEmpty()) --InvalidTotal;
  if (window.Parent != nullptr) {
    // The window leaves the index while its place among the siblings is still valid. RemoveChild
    // then answers the first place whose occupant has changed, which is where the renumbering has
    // to start.
    Unindex(window);
    ChildrenReordered(*window.Parent, RemoveChild(*window.Parent, &window));
  } else {
    RemoveFrom(TopLevels, &window);
    Backend->DestroyTopLevel(window.Handle);
  }
  // The remembered search result may point at one of the windows about to be freed.
  LastFound = 0;
  LastFoundWindow = nullptr;
  for (TWindow* w : subtree) {
    auto it = Windows.find(w->Handle);
    // While a procedure is running, it may belong to one of these windows, so the object moves to
    // RetiredWindows and lives until the outermost Deliver ends. With no procedure running,
    // erasing the map entry frees it at once.
    if (DeliverDepth > 0) RetiredWindows.push_back(std::move(it->second));
    Windows.erase(it);
  }
  if (Application) Application->WindowDestroyed(handle);
}

// Moves a window with its subtree under another parent, or makes it top-level when the parent is
// null. Bounds keep their numbers but are read against the new origin: Left 10 inside a top-level
// window at screen 100 appears at 110, and after becoming top-level at 10.
void TWindowCore::Reparent(TWindow& window, TWindow* parent) {
  CheckThread();
  ++TreeVersion;  // the hit cache no longer holds
  if (window.Parent == parent) return;
  // Walks up from the new parent. Meeting the window itself would close the tree into a ring, and
  // every loop that climbs the parents would then run forever. The check stands before any link is
  // changed.
  for (TWindow* p = parent; p != nullptr; p = p->Parent)
    if (p == &window) throw EZnException("Окно не может стать потомком самого себя"_cp);
  // Hiding first repaints what the window uncovers in its old place, and showing it last
  // invalidates it in the new one. A visible window therefore gets two WM_WINDOWPOSCHANGED
  // messages.
  const bool wasVisible = window.Visible;
  if (wasVisible) Show(window, false);
  // The subtree's invalid count leaves the old ancestors here and joins the new ones after the
  // link has changed. Reading it again at that point matters, as hiding may have altered it.
  AddInvalidCount(window.Parent, -window.InvalidCount);
  if (window.Parent != nullptr) {
    Unindex(window);
    ChildrenReordered(*window.Parent, RemoveChild(*window.Parent, &window));
  } else {
    RemoveFrom(TopLevels, &window);
    Backend->DestroyTopLevel(window.Handle);
    // A child draws into its top-level window's buffer, so its own goes; the opposite branch below
    // makes a new one.
    window.Pixels.reset();
  }
  window.Parent = parent;
  AddInvalidCount(parent, window.InvalidCount);
  if (parent != nullptr) {
    window.Z = parent->Children.size();
    parent->Children.push_back(&window);
    parent->TransparentCurrent = false;
  } else {
    window.Pixels = std::make_unique<TTopLevelPixels>();
    ResizePixels(window);
    InsertTopLevel(TopLevels, &window);
    Backend->CreateTopLevel(window.Handle, window.Bounds, window.Style, window.ExStyle,
                            window.Caption);
  }
  if (wasVisible) Show(window, true);
}

// Common follow-up for changes that affect how a window takes part in its parent: Show calls it
// after flipping Visible, and SetWindowExStyle after changing the extended style.
void TWindowCore::VisibilityChanged(TWindow& window) {
  Reindex(window);
  if (window.Parent != nullptr) window.Parent->TransparentCurrent = false;
  ++TreeVersion;
}

// True only when the window and all its ancestors are visible and none is being destroyed. A
// window can have Visible set and still not be showing because a parent is hidden.
bool TWindowCore::Showing(const TWindow& window) {
  for (const TWindow* w = &window; w != nullptr; w = w->Parent)
    if (!w->Visible || w->Destroying) return false;
  return true;
}

// One disabled ancestor is enough to disable the window, though its own Enabled flag stays as it
// was.
bool TWindowCore::EnabledChain(const TWindow& window) {
  for (const TWindow* w = &window; w != nullptr; w = w->Parent)
    if (!w->Enabled) return false;
  return true;
}

TWindow& TWindowCore::TopOf(TWindow& window) const {
  TWindow* w = &window;
  while (w->Parent != nullptr) w = w->Parent;
  return *w;
}

// Sums the offsets up to, but not including, the top-level window, whose Bounds are screen
// coordinates. A button at (5, 6) in a panel at (20, 30) gives (25, 36); with the top-level window
// at (100, 100), OriginOnScreen gives (125, 136). For a top-level window the answer is (0, 0).
TPoint TWindowCore::OriginInTop(const TWindow& window) {
  TPoint p{0, 0};
  for (const TWindow* w = &window; w->Parent != nullptr; w = w->Parent) {
    p.X += w->Bounds.Left;
    p.Y += w->Bounds.Top;
  }
  return p;
}

TPoint TWindowCore::OriginOnScreen(const TWindow& window) const {
  const TPoint inTop = OriginInTop(window);
  const TWindow& top = TopOf(const_cast<TWindow&>(window));
  return TPoint{top.Bounds.Left + inTop.X, top.Bounds.Top + inTop.Y};
}

namespace {

inline bool InsideWindow(const TWindow& w, int32_t x, int32_t y) {
  // x, y in the window's own coordinates.
  if (x < 0 || y < 0 || x >= w.Width() || y >= w.Height()) return false;
  // The right and bottom edges lie outside: a width of 10 accepts x from 0 to 9. The region is
  // kept in the window's own coordinates, so the point needs no shift.
  return !w.Region || w.Region->Contains(x, y);
}

}  // namespace

// Goes through the top-level windows from front to back, then descends from child to child until
// ChildAt finds none. A point cut out by a top-level window's region falls through to the window
// behind it.
TWindow* TWindowCore::HitTest(const TPoint& screen) const {
  for (auto it = TopLevels.rbegin(); it != TopLevels.rend(); ++it) {
    TWindow* top = *it;
    if (!top->Visible) continue;
    int32_t x = screen.X - top->Bounds.Left;
    int32_t y = screen.Y - top->Bounds.Top;
    if (!InsideWindow(*top, x, y)) continue;
    TWindow* found = top;
    for (;;) {
      TWindow* deeper = ChildAt(*found, x, y);
      if (deeper == nullptr) return found;
      // The point is carried along in the coordinates of the current window, as ChildAt expects it
      // relative to that window.
      x -= deeper->Bounds.Left;
      y -= deeper->Bounds.Top;
      found = deeper;
    }
  }
  return nullptr;
}

// Any point inside the answered rectangle must hit the same window, so the checks err on the side
// of none. If the window spans 0 to 50 and its parent ends at 40, the rectangle ends at 40; a
// sibling in front at 30 to 60 then makes the answer empty, although 0 to 30 would still hold.
TRect TWindowCore::HitStableRect(TWindow& found) const {
  // The found window's area within its ancestors, on the screen; empty (no caching) when
  // a region, a child of the found window or a window in front of the chain meets it.
  const TRect none{0, 0, 0, 0};
  const TPoint o = OriginOnScreen(found);
  TRect r{o.X, o.Y, o.X + found.Width(), o.Y + found.Height()};
  for (TWindow* w = &found; w != nullptr; w = w->Parent) {
    if (w->Region) return none;
    const TPoint wo = OriginOnScreen(*w);
    r = IntersectRects(r, TRect{wo.X, wo.Y, wo.X + w->Width(), wo.Y + w->Height()});
  }
  for (const TWindow* child : found.Children)
    if (child->Visible && !IsRectEmpty(IntersectRects(OffsetRect(child->Bounds, o.X, o.Y), r)))
      return none;
  for (TWindow* w = &found; w != nullptr; w = w->Parent) {
    const std::vector<TWindow*>& siblings = w->Parent ? w->Parent->Children : TopLevels;
    const TPoint po = w->Parent ? OriginOnScreen(*w->Parent) : TPoint{0, 0};
    auto self = std::find(siblings.begin(), siblings.end(), w);
    // Siblings after this one in the list are in front of it. The check is repeated at every
    // level, since a window in front of an ancestor covers the found window too.
    for (auto it = self == siblings.end() ? self : self + 1; it != siblings.end(); ++it)
      if ((*it)->Visible &&
          !IsRectEmpty(IntersectRects(OffsetRect((*it)->Bounds, po.X, po.Y), r)))
        return none;
  }
  return r;
}

// The entry is stamped with the current TreeVersion, which is why changes to the tree, positions,
// visibility, regions or the enabled state must increase that counter. A miss stores an empty
// rectangle and leaves Origin and Enabled as they were.
TWindow* TWindowCore::HitTestAndCache(const TPoint& screen) {
  TWindow* found = HitTest(screen);
  HitCache.Version = TreeVersion;
  HitCache.Window = found;
  HitCache.Screen = found ? HitStableRect(*found) : TRect{0, 0, 0, 0};
  if (found != nullptr) {
    HitCache.Origin = OriginOnScreen(*found);
    HitCache.Enabled = EnabledChain(*found);
  }
  return found;
}

void TWindowCore::Deliver(TWindow& window, TMessage& message) {
  if (!window.Proc) {
    DefWindowProc(window.Handle, message);
    return;
  }
  // The procedure may replace itself or destroy its window: both are retired, not freed,
  // until the outermost procedure returns (see RetiredProcs).
  ++DeliverDepth;
  // The destructor lowers the depth even when the procedure throws. Only the outermost call, where
  // the depth returns to 0, frees what was retired.
  struct TDepth {
    TWindowCore& Core;
    ~TDepth() {
      if (--Core.DeliverDepth == 0 && (!Core.RetiredProcs.empty() || !Core.RetiredWindows.empty()))
        Core.FreeRetired();
    }
  } depth{*this};
  window.Proc(window.Handle, message);
}

// The lists are moved into locals first, because destroying a procedure or a window can run code
// that retires more. Those additions go to the emptied members, not into a vector that is being
// torn down.
void TWindowCore::FreeRetired() {
  std::vector<TWndProc> procs = std::move(RetiredProcs);
  std::vector<std::unique_ptr<TWindow>> windows = std::move(RetiredWindows);
}

// DeliverDepth counts procedures running for any window, so the old one is kept whenever some
// procedure runs, even if it is not this one.
void TWindowCore::ReplaceProc(TWindow& window, TWndProc proc) {
  if (DeliverDepth > 0) RetiredProcs.push_back(std::move(window.Proc));
  window.Proc = std::move(proc);
}

// The window may have been destroyed since the message was posted; the message is then not
// delivered.
void TWindowCore::DeliverToWindow(TLoopMessage& posted) {
  TWindow* window = Find(posted.Window);
  if (window == nullptr) return;
  TMessage message{posted.Msg, posted.WParam, posted.LParam, 0, &posted};
  Deliver(*window, message);
}

// --- Positions -------------------------------------------------------------------------

bool TWindowCore::SetPos(TWindow& window, TWindowHandle insertAfter, int32_t x, int32_t y,
                         int32_t cx, int32_t cy, uint32_t flags) {
  CheckThread();
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
  const TRect old = window.Bounds;
  // A request that names the present position or size counts as no change, so it causes neither a
  // repaint nor, on its own, a message.
  const bool moved = (flags & SWP_NOMOVE) == 0 && (x != old.Left || y != old.Top);
  const bool sized =
      (flags & SWP_NOSIZE) == 0 && (cx != window.Width() || cy != window.Height());

  // The z-order change, when one is asked and changes the order.
  std::vector<TWindow*>& siblings = window.Parent ? window.Parent->Children : TopLevels;
  std::vector<TWindow*> order;
  bool restacked = false;
  if ((flags & SWP_NOZORDER) == 0) {
    // The new order is built in a copy, so the live list stays intact until the old visible area
    // has been measured, and the two can be compared.
    order = siblings;
    TWindow* after = nullptr;
    RemoveFrom(order, &window);
    if (insertAfter == HWND_TOPMOST && window.Parent == nullptr) window.ExStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST && window.Parent == nullptr)
      window.ExStyle &= ~WS_EX_TOPMOST;
    // The list runs from back to front, so the bottom is its beginning and the top its end.
    if (insertAfter == HWND_BOTTOM) {
      order.insert(order.begin(), &window);
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST ||
               insertAfter == HWND_NOTOPMOST) {
      order.push_back(&window);
    } else if ((after = Find(insertAfter)) != nullptr && after->Parent == window.Parent &&
               after != &window) {
      // In front of nothing but behind the window named: just behind it in front order.
      auto pos = std::find(order.begin(), order.end(), after);
      // Inserting before the named window puts this one directly behind it. In [A, B, C], placing
      // A after C leaves [B, C] and then gives [B, A, C].
      order.insert(pos, &window);
    } else {
      // A handle that is unknown, not a sibling, or the window itself brings the window to the
      // front.
      order.push_back(&window);
    }
    if (window.Parent == nullptr) {
      // The top-most windows stay in front of the others.
      std::stable_partition(order.begin(), order.end(), [](TWindow* w) { return !w->TopMost(); });
    }
    // Raising a window that is already in front gives the same list and is not a change.
    restacked = order != siblings;
  }
  const bool show = (flags & SWP_SHOWWINDOW) != 0 && !window.Visible;
  const bool hide = (flags & SWP_HIDEWINDOW) != 0 && window.Visible;
  const bool frame = (flags & SWP_FRAMECHANGED) != 0;
  if (!moved && !sized && !restacked && !show && !hide && !frame) return true;

  // The visible area and the origin must be taken before Bounds or the order change, since they
  // cannot be worked out afterwards.
  const bool showing = Showing(window);
  TRegion oldArea;
  if (showing && (moved || sized || restacked)) oldArea = SubtreeVisibleRegion(window);
  const TPoint oldOrigin = OriginInTop(window);

  if (moved) {
    window.Bounds.Left = x;
    window.Bounds.Top = y;
  } else {
    // With no move, the caller's x and y are replaced by the real ones, because the right and
    // bottom edges are computed from them. A window at 10 to 60 moved to 30 without a resize ends
    // at 30 + 50 = 80.
    x = old.Left;
    y = old.Top;
  }
  window.Bounds.Right = x + (sized ? cx : old.Right - old.Left);
  window.Bounds.Bottom = y + (sized ? cy : old.Bottom - old.Top);
  if (restacked) {
    // The window leaves the sibling grid while its place changes.
    Unindex(window);
    // The name refers to the live list of the parent or of the top-level windows, so this
    // assignment is what changes the z-order. Any place may have a new occupant, hence the
    // renumbering from 0.
    siblings = std::move(order);
    if (window.Parent != nullptr) ChildrenReordered(*window.Parent, 0);
  }
  if (moved || sized || restacked) Reindex(window);
  ++TreeVersion;

  if (window.Parent == nullptr) {
    // While BackendMove is set, the new bounds are not sent back to the backend.
    if ((moved || sized) && !BackendMove) Backend->SetTopLevelBounds(window.Handle, window.Bounds);
    if (sized) ResizePixels(window);
    if (restacked && window.Visible) Backend->RaiseTopLevel(window.Handle);
  }
  // Nothing of the update region lies outside the client rectangle.
  if (sized) ClipUpdate(window);

  if (showing && (moved || sized || restacked)) {
    TRegion newArea = SubtreeVisibleRegion(window);
    // Both origins are (0, 0) for a top-level window, so moving one carries no pixels within its
    // buffer; only a child can have a shift here.
    const TPoint newOrigin = OriginInTop(window);
    const int32_t dx = newOrigin.X - oldOrigin.X;
    const int32_t dy = newOrigin.Y - oldOrigin.Y;
    // What the window showed before and still shows, carried along.
    TRegion kept = oldArea;
    // Take a child 100 wide moved from 0 to 30 in a parent 120 wide. The old area 0 to 100 shifts
    // to 30 to 130 and is cut to 30 to 120, all of which is kept. Nothing is fresh, and 0 to 30 is
    // uncovered for the parent.
    kept.Offset(dx, dy);
    kept.Intersect(newArea);
    if (window.Parent != nullptr && (dx != 0 || dy != 0)) {
      if ((flags & SWP_NOCOPYBITS) != 0) {
        kept.Clear();
      } else {
        // The carried pixels are valid where they land, so no paint comes for them:
        // the backend must be shown them now.
        MovePixels(TopOf(window), kept, dx, dy);
        Present(TopOf(window), kept);
      }
    }
    // Either dimension sets sized, so each class style checks its own: a change of height alone
    // does not trigger the full repaint of CS_HREDRAW.
    const bool fullWidth = sized && window.Width() != old.Right - old.Left &&
                           (window.ClassStyle & CS_HREDRAW) != 0;
    const bool fullHeight = sized && window.Height() != old.Bottom - old.Top &&
                            (window.ClassStyle & CS_VREDRAW) != 0;
    TRegion fresh = newArea;
    fresh.Subtract(kept);
    // Invalidate takes a region in the window's own coordinates, while the visible areas are in
    // those of the top-level window. The uncovered part is shifted in the same way for the parent.
    fresh.Offset(-newOrigin.X, -newOrigin.Y);
    Invalidate(window, fresh, true, true);
    if (fullWidth || fullHeight) Invalidate(window, TRegion(window.ClientRect()), true, false);
    // What the window no longer covers belongs to its parent and the windows below.
    if (window.Parent != nullptr) {
      TRegion uncovered = oldArea;
      uncovered.Subtract(newArea);
      if (!uncovered.IsEmpty()) {
        TWindow& parent = *window.Parent;
        const TPoint p = OriginInTop(parent);
        uncovered.Offset(-p.X, -p.Y);
        Invalidate(parent, uncovered, true, true);
      }
    }
  }

  if (show || hide) {
    Show(window, show);
    return true;  // Show sent the message
  }
  TWindowPos pos{window.Handle,     insertAfter,       window.Bounds.Left, window.Bounds.Top,
                 window.Width(),    window.Height(),   0};
  // The flags tell what really changed, not what was asked. MoveWindow with an unchanged size
  // reaches the procedure with SWP_NOSIZE and SWP_NOZORDER set.
  pos.Flags = flags & (SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_FRAMECHANGED);
  if (!moved) pos.Flags |= SWP_NOMOVE;
  if (!sized) pos.Flags |= SWP_NOSIZE;
  if (!restacked) pos.Flags |= SWP_NOZORDER;
  // The structure is on the stack, so the procedure may read it only during the call and must copy
  // what it wants to keep.
  Send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
  return true;
}

// Flips the window's own Visible flag, repaints what that affects and sends WM_WINDOWPOSCHANGED.
// Nothing is sent when the flag already has the wanted value. The message goes out even if a
// hidden ancestor keeps the window off the screen.
void TWindowCore::Show(TWindow& window, bool show) {
  CheckThread();
  ++TreeVersion;  // the hit cache no longer holds
  if (window.Visible == show) return;
  if (!show) {
    // Both values depend on Visible, so they are taken before it is cleared. The area stays empty
    // for a top-level window, which is why the parent can be dereferenced further down.
    const bool wasShowing = Showing(window);
    TRegion area;
    if (wasShowing && window.Parent != nullptr) area = SubtreeVisibleRegion(window);
    window.Visible = false;
    ValidateTree(window);
    VisibilityChanged(window);
    if (window.Parent == nullptr && window.Minimized) {
      // A hidden window is shown again restored.
      window.Minimized = false;
      Backend->MinimizeTopLevel(window.Handle, false);
    }
    if (window.Parent == nullptr) Backend->ShowTopLevel(window.Handle, false);
    if (!area.IsEmpty()) {
      TWindow& parent = *window.Parent;
      const TPoint p = OriginInTop(parent);
      area.Offset(-p.X, -p.Y);
      Invalidate(parent, area, true, true);
    }
    if (wasShowing) WindowHidden(window);
  } else {
    window.Visible = true;
    VisibilityChanged(window);
    if (window.Parent == nullptr) Backend->ShowTopLevel(window.Handle, true);
    // Under a hidden ancestor nothing is invalidated yet; showing that ancestor later invalidates
    // its tree.
    if (Showing(window)) InvalidateTree(window);
  }
  TWindowPos pos{window.Handle, 0, window.Bounds.Left, window.Bounds.Top, window.Width(),
                 window.Height(), 0};
  pos.Flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  Send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
}

void TWindowCore::Enable(TWindow& window, bool enable) {
  CheckThread();
  if (window.Enabled == enable) return;
  window.Enabled = enable;
  ++TreeVersion;  // the hit cache keeps the enabled state
  // Descendants keep their own Enabled flag, but focus or capture held anywhere in the subtree is
  // dropped. A null Capture or Focus counts as outside.
  if (!enable) {
    // A disabled window takes no input: it loses the focus and the capture it holds.
    auto inside = [&](TWindow* w) {
      for (; w != nullptr; w = w->Parent)
        if (w == &window) return true;
      return false;
    };
    if (inside(Capture)) ChangeCapture(nullptr);
    if (inside(Focus)) ChangeFocus(nullptr);
  }
}

// Copies the region, or removes it when the pointer is null, and compares the visible area before
// and after. If the visible part was 0 to 5 and becomes 3 to 8, then 5 to 8 is repainted by the
// window and 0 to 3 by its parent.
void TWindowCore::SetRegion(TWindow& window, const TRegion* region, bool redraw) {
  CheckThread();
  ++TreeVersion;  // the hit cache no longer holds
  const bool showing = Showing(window);
  TRegion oldArea;
  if (showing) oldArea = SubtreeVisibleRegion(window);
  if (region != nullptr) {
    window.Region = *region;
  } else {
    window.Region.reset();
  }
  if (!showing) return;
  TRegion newArea = SubtreeVisibleRegion(window);
  // The flag governs only the part the window gains; what it gives up is invalidated in the parent
  // either way.
  if (redraw) {
    TRegion gained = newArea;
    gained.Subtract(oldArea);
    const TPoint o = OriginInTop(window);
    gained.Offset(-o.X, -o.Y);
    Invalidate(window, gained, true, true);
  }
  if (window.Parent != nullptr) {
    TRegion lost = oldArea;
    lost.Subtract(newArea);
    const TPoint p = OriginInTop(*window.Parent);
    lost.Offset(-p.X, -p.Y);
    Invalidate(*window.Parent, lost, true, true);
  }
}

// --- The calls of Windows.h ----------------------------------------------------------------

TWindowHandle CreateWindow(const TCreateParams& params) {
  return Core().Create(params);
}

bool DestroyWindow(TWindowHandle window) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return false;
  core.Destroy(*w);
  return true;
}

// Asks through CoreOrNull, so it answers false even when no window core exists.
bool IsWindow(TWindowHandle window) {
  TWindowCore* core = CoreOrNull();
  return core != nullptr && core->Find(window) != nullptr;
}

TWindowHandle GetParent(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w && w->Parent ? w->Parent->Handle : 0;
}

void SetParent(TWindowHandle window, TWindowHandle parent) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  // An unknown window is ignored, but an unknown parent throws from Get. Parent 0 makes the window
  // top-level.
  core.Reparent(*w, parent == 0 ? nullptr : &core.Get(parent));
}

// The handles come from back to front, and 0 lists the top-level windows. The result is a
// snapshot, so the caller may create or destroy windows while going through it.
std::vector<TWindowHandle> GetChildren(TWindowHandle window) {
  std::vector<TWindowHandle> out;
  TWindowCore& core = Core();
  if (window == 0) {
    for (TWindow* w : core.TopLevels) out.push_back(w->Handle);
  } else if (TWindow* w = core.Find(window)) {
    for (TWindow* c : w->Children) out.push_back(c->Handle);
  }
  return out;
}

TWindowHandle GetTopLevel(TWindowHandle window) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  return w ? core.TopOf(*w).Handle : 0;
}

void SetWindowProc(TWindowHandle window, TWndProc proc) {
  TWindowCore& core = Core();
  if (TWindow* w = core.Find(window)) core.ReplaceProc(*w, std::move(proc));
}

uint32_t GetWindowStyle(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  if (w == nullptr) return 0;
  // The two state bits are put together from the fields, as Style is stored without them.
  return w->Style | (w->Visible ? WS_VISIBLE : 0) | (w->Enabled ? 0 : WS_DISABLED);
}

uint32_t GetWindowExStyle(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->ExStyle : 0;
}

uint32_t GetClassStyle(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->ClassStyle : 0;
}

void SetWindowStyle(TWindowHandle window, uint32_t style) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  w->Style = style & ~(WS_VISIBLE | WS_DISABLED);
  ++core.TreeVersion;
  // The bits in the new style act as commands: a difference from the present state goes through
  // Show or Enable with all their effects, including the message and the loss of focus.
  if (((style & WS_VISIBLE) != 0) != w->Visible) core.Show(*w, (style & WS_VISIBLE) != 0);
  if (((style & WS_DISABLED) == 0) != w->Enabled) core.Enable(*w, (style & WS_DISABLED) == 0);
}

void SetWindowExStyle(TWindowHandle window, uint32_t exStyle) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  w->ExStyle = exStyle;
  // The extended style can change how the window is handled among its siblings, so the index and
  // the parent's flag are refreshed as after a change of visibility.
  core.VisibilityChanged(*w);
}

void SetClassStyle(TWindowHandle window, uint32_t classStyle) {
  if (TWindow* w = Core().Find(window)) w->ClassStyle = classStyle;
}

std::string GetWindowText(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->Caption : std::string();
}

void SetWindowText(TWindowHandle window, std::string_view text) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  w->Caption = std::string(text);
  // Only top-level captions are known to the backend; a child's caption is just stored.
  if (w->Parent == nullptr) core.Backend->SetTopLevelCaption(w->Handle, text);
}

namespace {

// Hands a top-level window's shown icon to the backend: the big one, else the class's.
void PresentIcon(TWindowCore& core, const TWindow& w) {
  if (w.Parent != nullptr) return;
  // A big icon of zero width counts as not set, so storing an empty one brings the class icon
  // back.
  core.Backend->SetTopLevelIcon(w.Handle, w.BigIcon.Width > 0 ? w.BigIcon : w.ClassIcon);
}

}  // namespace

void SetWindowIcon(TWindowHandle window, int32_t kind, const TPixelSurface& icon) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  if (kind == ICON_BIG) {
    w->BigIcon = icon;
    PresentIcon(core, *w);
  } else if (kind == ICON_SMALL) {
    // The small icon is only stored; the backend does not get it.
    w->SmallIcon = icon;
  }
}

void SetClassIcon(TWindowHandle window, const TPixelSurface& icon) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  w->ClassIcon = icon;
  PresentIcon(core, *w);
}

TPixelSurface GetWindowIcon(TWindowHandle window, int32_t kind) {
  TWindow* w = Core().Find(window);
  if (w == nullptr) return {};
  if (kind == ICON_BIG) return w->BigIcon;
  if (kind == ICON_SMALL) return w->SmallIcon;
  return {};
}

TPixelSurface GetClassIcon(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->ClassIcon : TPixelSurface{};
}

bool SetWindowPos(TWindowHandle window, TWindowHandle insertAfter, int32_t x, int32_t y,
                  int32_t cx, int32_t cy, uint32_t flags) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  return w != nullptr && core.SetPos(*w, insertAfter, x, y, cx, cy, flags);
}

bool MoveWindow(TWindowHandle window, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  return SetWindowPos(window, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Answers whether the window was visible before the call, not whether the call succeeded; an
// unknown handle also gives false.
bool ShowWindow(TWindowHandle window, bool show) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return false;
  const bool was = w->Visible;
  core.Show(*w, show);
  return was;
}

void MinimizeWindow(TWindowHandle window, bool minimized) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr || w->Parent != nullptr) return;
  // A hidden window is shown first, since Show clears Minimized on hiding and a minimized window
  // is expected to be visible. Restoring a hidden window does not show it.
  if (minimized && !w->Visible) core.Show(*w, true);
  if (w->Minimized == minimized) return;
  w->Minimized = minimized;
  core.Backend->MinimizeTopLevel(window, minimized);
}

bool IsWindowMinimized(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w != nullptr && w->Minimized;
}

bool IsWindowVisible(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  // Only the window's own flag; IsWindowShowing takes the ancestors into account as well.
  return w != nullptr && w->Visible;
}

bool IsWindowShowing(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w != nullptr && TWindowCore::Showing(*w);
}

bool EnableWindow(TWindowHandle window, bool enable) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return false;
  // The answer is whether the window was disabled before, so enabling an already enabled window
  // gives false.
  const bool wasDisabled = !w->Enabled;
  core.Enable(*w, enable);
  return wasDisabled;
}

bool IsWindowEnabled(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w != nullptr && w->Enabled;
}

// These are relative to the parent, or to the screen for a top-level window. GetWindowRect gives
// screen coordinates at any depth.
TRect GetWindowBounds(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->Bounds : TRect{0, 0, 0, 0};
}

TRect GetWindowRect(TWindowHandle window) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return TRect{0, 0, 0, 0};
  const TPoint o = core.OriginOnScreen(*w);
  return TRect{o.X, o.Y, o.X + w->Width(), o.Y + w->Height()};
}

TRect GetClientRect(TWindowHandle window) {
  TWindow* w = Core().Find(window);
  return w ? w->ClientRect() : TRect{0, 0, 0, 0};
}

// The client area starts at the window's own left top corner, so adding the screen origin is
// enough. An unknown handle gives the point back unchanged.
TPoint ClientToScreen(TWindowHandle window, const TPoint& point) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return point;
  const TPoint o = core.OriginOnScreen(*w);
  return TPoint{point.X + o.X, point.Y + o.Y};
}

TPoint ScreenToClient(TWindowHandle window, const TPoint& point) {
  TWindowCore& core = Core();
  TWindow* w = core.Find(window);
  if (w == nullptr) return point;
  const TPoint o = core.OriginOnScreen(*w);
  return TPoint{point.X - o.X, point.Y - o.Y};
}

// Goes through screen coordinates, with 0 standing for the screen on either side. From a window at
// (100, 100) to one at (120, 130), the point (25, 40) becomes (125, 140) and then (5, 10).
TPoint MapWindowPoint(TWindowHandle from, TWindowHandle to, const TPoint& point) {
  const TPoint screen = from == 0 ? point : ClientToScreen(from, point);
  return to == 0 ? screen : ScreenToClient(to, screen);
}

void SetWindowRgn(TWindowHandle window, const TRegion* region, bool redraw) {
  TWindowCore& core = Core();
  if (TWindow* w = core.Find(window)) core.SetRegion(*w, region, redraw);
}

// On false the caller's region is left as it was, so the answer must be checked before using it.
bool GetWindowRgn(TWindowHandle window, TRegion& region) {
  TWindow* w = Core().Find(window);
  if (w == nullptr || !w->Region) return false;
  region = *w->Region;
  return true;
}

TWindowHandle WindowFromPoint(const TPoint& screenPoint) {
  TWindow* w = Core().HitTest(screenPoint);
  return w ? w->Handle : 0;
}

// Runs the procedure before returning and must be called on the loop's thread. An unknown window
// gives 0, which cannot be told apart from a procedure that answered 0.
intptr_t SendMessage(TWindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  TWindowCore& core = Core();
  core.CheckThread();
  TWindow* w = core.Find(window);
  return w ? core.Send(*w, msg, wParam, lParam) : 0;
}

// Only queues the message. Whether the window still exists is checked on delivery, in
// DeliverToWindow.
void PostMessage(TWindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                 TLoopMessage::TReleaseParam release) {
  MainLoop().PostMessageTo(window, msg, wParam, lParam, release);
}

void DefWindowProc(TWindowHandle window, TMessage& message) {
  TWindowCore& core = Core();
  // The messages with a default action; every other one ends here unanswered.
  if (message.Msg != WM_SETCURSOR && message.Msg != WM_MOUSEWHEEL && message.Msg != WM_CLOSE)
    return;
  TWindow* w = core.Find(window);
  if (w == nullptr) return;
  switch (message.Msg) {
    case WM_SETCURSOR:
      if (w->Parent != nullptr) {
        // Each parent's procedure gets the message in turn and may answer it. Only when it reaches
        // a top-level window unhandled is the arrow set, with 1 as the answer.
        message.Result = core.Send(*w->Parent, message.Msg, message.WParam, message.LParam);
      } else {
        SetCursor(TCursorKind::Arrow);
        message.Result = 1;
      }
      break;
    // An unhandled wheel message climbs the same way, so a scrolling parent can take it. At the
    // top-level window Result stays as it came.
    case WM_MOUSEWHEEL:
      if (w->Parent != nullptr)
        message.Result = core.Send(*w->Parent, message.Msg, message.WParam, message.LParam);
      break;
    case WM_CLOSE:
      // The window must not be touched after this call. A procedure that wants to refuse closing
      // has to keep WM_CLOSE from reaching this default.
      core.Destroy(*w);
      break;
    default:
      break;
  }
}

}  // namespace zn
