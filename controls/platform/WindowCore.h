// The window layer's own state, shared by its units (tree, input, painting, overlay);
// nothing outside controls/platform includes it.
//
// Invariants:
// - Every window lives in `Windows` under its handle from creation until it is destroyed;
//   handles grow and are never reused.
// - A window's `Children` are back to front; top-level windows are in `TopLevels`, back to
//   front, the top-most ones after the others.
// - `Update` is the window's invalid area in client coordinates, always inside the client
//   rectangle; only showing windows have one (hiding validates the subtree, showing
//   invalidates all of it). `InvalidCount` counts the windows of the subtree, itself
//   included, whose update region is not empty, so that a paint pass skips valid
//   subtrees; `TWindowCore::InvalidTotal` counts them all.
// - `Z` of a child is its place in its parent's `Children`, always current.
// - A parent with many children keeps a sibling grid (WindowGrid.cpp): its cells list the
//   visible children that meet them, front first, so that a hit test, the siblings in
//   front of a child (cut out of it with clip-siblings) and the children under an
//   invalidated area are found among a few. A change of one child's place, size,
//   visibility or order moves that child's entries alone; the grid is laid out anew only
//   when the parent outgrows it or gains many children.
// - `TransparentChildren` of a parent lists its visible transparent children back to
//   front; it is current while `TransparentCurrent` is set, which a change of the
//   children, their order, visibility or transparency clears (a move or resize does not).
// - A top-level window owns its pixels (`Backing`) and its presented image (`Presented`:
//   the pixels with the focus rectangles of the overlay and the caret inverted in them).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TApplication;

struct TTopLevelPixels {
  TPixelSurface Backing;
  TPixelSurface Presented;
  // Presented holds Backing with the overlay and caret; while false the presented image
  // is Backing itself (nothing is inverted on this window).
  bool Composed = false;
};

struct TWindow {
  TWindowHandle Handle = 0;
  TWindow* Parent = nullptr;
  std::vector<TWindow*> Children;
  TRect Bounds{0, 0, 0, 0};
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  uint32_t ClassStyle = 0;
  std::string Caption;
  TPixelSurface SmallIcon;
  TPixelSurface BigIcon;
  TPixelSurface ClassIcon;
  TWndProc Proc;
  bool Visible = false;
  bool Minimized = false;  // a top-level window iconified on the task bar
  bool Enabled = true;
  bool Destroying = false;
  std::optional<TRegion> Region;  // window coordinates

  // Painting.
  TRegion Update;
  bool Erase = false;
  int32_t InvalidCount = 0;
  // While its WM_PAINT runs: the area being painted and the pass's canvas.
  std::optional<TRegion> Painting;
  TCanvas* PaintCanvas = nullptr;

  // Of a child: its place among the parent's children, and whether it stands in the
  // parent's sibling grid (under GridRect, its bounds within the grid).
  size_t Z = 0;
  bool InSiblingGrid = false;
  TRect GridRect{0, 0, 0, 0};
  // Marks a window already met by the running grid query.
  uint64_t GridVisit = 0;

  // Of a parent with many children: a grid over its client area whose cells list the
  // visible children that meet them, front first (Z falling). Cells of (1 << ShiftX) x
  // (1 << ShiftY) pixels: a shift finds the cell. The grid covers Columns x Rows cells
  // from the client's top-left, at least the client area.
  struct TSiblingGrid {
    int32_t ShiftX = 0;
    int32_t ShiftY = 0;
    int32_t Columns = 0;
    int32_t Rows = 0;
    size_t Children = 0;  // how many children it was laid out for
    std::vector<std::vector<TWindow*>> Cells;
  };
  bool SiblingGridCurrent = false;
  std::unique_ptr<TSiblingGrid> SiblingGrid;

  bool TransparentCurrent = false;
  std::vector<TWindow*> TransparentChildren;

  std::unique_ptr<TTopLevelPixels> Pixels;  // top-level windows only

  int32_t Width() const { return Bounds.Right - Bounds.Left; }
  int32_t Height() const { return Bounds.Bottom - Bounds.Top; }
  TRect ClientRect() const { return TRect{0, 0, Width(), Height()}; }
  bool Transparent() const { return (ExStyle & WS_EX_TRANSPARENT) != 0; }
  bool TopMost() const { return (ExStyle & WS_EX_TOPMOST) != 0; }
};

struct TCaret {
  TWindowHandle Window = 0;
  TRect Bounds{0, 0, 0, 0};
  int32_t HideCount = 1;
  bool On = false;
  uint32_t BlinkTimer = 0;
};

class TWindowCore : public TLoopSource, public TLoopTargets {
 public:
  explicit TWindowCore(std::unique_ptr<TWindowBackend> backend);
  ~TWindowCore() override;

  // TLoopSource.
  bool ProcessInput() override;
  bool ProcessPaint() override;
  bool RunIdle() override { return Backend->RunIdle(); }
  bool HasIdle() const override { return Backend->HasIdle(); }
  void Wait(uint64_t deadline) override { Backend->Wait(deadline); }
  void Wake() override { Backend->Wake(); }

  // TLoopTargets.
  bool WindowExists(uint32_t window) const override;
  void DeliverToWindow(TLoopMessage& message) override;

  // --- Tree (WindowTree.cpp) ---
  // The last window found answers without a search: input asks for the same few.
  TWindow* Find(TWindowHandle handle) const {
    if (handle != 0 && handle == LastFound)
      return LastFoundWindow->Destroying ? nullptr : LastFoundWindow;
    return Search(handle);
  }
  TWindow* Search(TWindowHandle handle) const;
  TWindow& Get(TWindowHandle handle) const;  // raises for an unknown handle
  TWindowHandle Create(const TCreateParams& params);
  void Destroy(TWindow& window);
  void Reparent(TWindow& window, TWindow* parent);
  bool SetPos(TWindow& window, TWindowHandle insertAfter, int32_t x, int32_t y, int32_t cx,
              int32_t cy, uint32_t flags);
  void Show(TWindow& window, bool show);
  void Enable(TWindow& window, bool enable);
  void SetRegion(TWindow& window, const TRegion* region, bool redraw);
  static bool Showing(const TWindow& window);
  static bool EnabledChain(const TWindow& window);
  TWindow& TopOf(TWindow& window) const;
  // The window's client origin in its top-level's pixels, and on the screen.
  static TPoint OriginInTop(const TWindow& window);
  TPoint OriginOnScreen(const TWindow& window) const;
  TWindow* HitTest(const TPoint& screen) const;
  // The hit test of the last pointer position holds for a rectangle around it while the
  // tree does not change: a moving pointer inside one window needs no new search.
  TWindow* CachedHitTest(const TPoint& screen) {
    if (HitCache.Version == TreeVersion && PtInRect(HitCache.Screen, screen))
      return HitCache.Window;
    return HitTestAndCache(screen);
  }
  TWindow* HitTestAndCache(const TPoint& screen);
  TRect HitStableRect(TWindow& found) const;
  // The front-most showing child under a point of the parent's client area.
  TWindow* ChildAt(TWindow& parent, int32_t x, int32_t y) const;
  intptr_t Send(TWindow& window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    CheckThread();
    TMessage message{msg, wParam, lParam, 0, nullptr};
    Deliver(window, message);
    return message.Result;
  }
  void Deliver(TWindow& window, TMessage& message);
  // Frees what procedures retired once the outermost one has returned.
  void FreeRetired();
  void CheckThread() const {
    if (std::this_thread::get_id() != LoopThread) RaiseWrongThread();
  }
  [[noreturn]] static void RaiseWrongThread();
  // The window's visibility or transparency changed: what its siblings see of it.
  void VisibilityChanged(TWindow& window);

  // --- Painting (WindowPaint.cpp) ---
  void Invalidate(TWindow& window, const TRegion& region, bool erase, bool children);
  void Validate(TWindow& window, const TRegion* region);
  void ClipUpdate(TWindow& window);
  void AddUpdate(TWindow& window, const TRegion& region, bool erase);
  void ValidateTree(TWindow& window);
  void InvalidateTree(TWindow& window);
  // The pixels of the top-level where the window may paint: its rectangle within its
  // ancestors and region, less siblings in front and children as its styles say.
  // forPaint: children that this pass repaints wholly are not cut out (they paint over
  // whatever the parent leaves there).
  TRegion VisibleRegion(const TWindow& window, bool forPaint = false) const;
  // The same without subtracting the window's own children: the area its subtree shows.
  TRegion SubtreeVisibleRegion(const TWindow& window) const;
  bool PaintPass();
  void PaintTopLevel(TWindow& top);
  void PaintSubtree(TWindow& window, TRegion& painted);
  void PaintWindow(TWindow& window, TRegion& painted);
  void InvalidateTransparentAbove(TWindow& window, const TRegion& area);
  void UpdateNow(TWindow& window);
  void Scroll(TWindow& window, int32_t dx, int32_t dy, const TRect* scrollRect,
              const TRect* clipRect, TRegion* updateRegion, uint32_t flags);
  void MovePixels(TWindow& top, const TRegion& target, int32_t dx, int32_t dy);
  // Window pixels changed in the region of the top-level: the presented image takes
  // them with the overlay and caret, and the backend shows it.
  void Present(TWindow& top, const TRegion& changed);
  void ResizePixels(TWindow& top);

  // --- The sibling grid (WindowGrid.cpp) ---
  // The grid of a parent with many children, laid out anew when it no longer fits.
  void RefreshSiblingGrid(TWindow& parent) const;
  // The child's entries follow its bounds and visibility: Reindex after a change of
  // either or of its place in the order, Unindex before it leaves its parent or its place.
  void Reindex(TWindow& child);
  void Unindex(TWindow& child);
  // After the parent's children changed from place `from` on: their Z, and the lists that
  // depend on the order.
  void ChildrenReordered(TWindow& parent, size_t from);
  void RefreshTransparentChildren(TWindow& parent) const;
  // The visible children whose bounds meet r (client coordinates), in no particular order.
  void ChildrenMeeting(TWindow& parent, const TRect& r, std::vector<TWindow*>& out) const;
  // Subtracts from r (top-level pixels) the areas of the visible, non-transparent
  // siblings in front of the child that overlap it.
  void SubtractFrontSiblings(const TWindow& child, TRegion& r) const;

  // --- Overlay, caret, cursor (WindowOverlay.cpp) ---
  void ToggleFocusRect(const TRect& screenRect);
  void ApplyOverlay(TWindow& top, const TRegion& area);
  void InvertCaret(TWindow& top, const TRegion& area);
  TRegion CaretRegionInTop(TWindow*& top) const;
  void SetCaretOn(bool on);
  void RestartBlink();
  void StopBlink();
  void CaretWindowGone(TWindow& window);

  // --- Input (WindowInput.cpp) ---
  void Route(const TInputEvent& event);
  void RouteMouse(const TInputEvent& event);
  void RouteKey(const TInputEvent& event);
  void UpdateHover(TWindow* under);
  void ApplyShift(uint8_t shift);
  uint32_t MouseKeys() const;
  bool TakeInput(TInputEvent& event);
  void ChangeCapture(TWindow* window);
  void ChangeFocus(TWindow* window);
  void WindowGoing(TWindow& window);
  void WindowHidden(TWindow& window);
  bool DragDetectAt(TWindow& window, const TPoint& point);

  std::unique_ptr<TWindowBackend> Backend;
  TMainLoop* Loop = nullptr;
  std::unique_ptr<TApplication> Application;
  std::thread::id LoopThread;
  std::unordered_map<TWindowHandle, std::unique_ptr<TWindow>> Windows;
  // The last window Find answered (input asks for the same few over and over); cleared
  // when any window is destroyed.
  // Counts every change of the tree, positions, visibility and regions.
  uint64_t TreeVersion = 0;
  struct THitCache {
    uint64_t Version = ~0ull;
    TRect Screen{0, 0, 0, 0};
    TWindow* Window = nullptr;
    // Of Window: its client origin on the screen and whether it and its parents are
    // enabled.
    TPoint Origin{0, 0};
    bool Enabled = false;
  } HitCache;
  // While a window procedure runs, a procedure replaced and a window destroyed are kept
  // here, not freed: the running one may be among them. Freed when the outermost
  // procedure returns.
  int32_t DeliverDepth = 0;
  std::vector<TWndProc> RetiredProcs;
  std::vector<std::unique_ptr<TWindow>> RetiredWindows;
  void ReplaceProc(TWindow& window, TWndProc proc);
  mutable TWindowHandle LastFound = 0;
  mutable TWindow* LastFoundWindow = nullptr;
  std::vector<TWindow*> TopLevels;
  TWindowHandle LastHandle = 0;
  // Counts the grid queries, each marking the windows it met (TWindow::GridVisit).
  mutable uint64_t GridVisits = 0;
  int32_t InvalidTotal = 0;
  // Every window that became invalid since the list was last tidied (some may be valid or
  // gone by now): a pass finds a few invalid children among many here instead of looking
  // at every child.
  std::vector<TWindowHandle> InvalidList;
  void TidyInvalidList();
  // Set while the backend reports a move or resize that it made itself (the user's).
  bool BackendMove = false;

  TWindow* Focus = nullptr;
  TWindow* Capture = nullptr;
  TWindow* Hover = nullptr;
  TPoint LastMouse{0, 0};
  // Key state: bit 0x80 down, bit 0x01 toggled.
  uint8_t Keys[256] = {};
  // The last press, for double clicks.
  struct TLastPress {
    TWindowHandle Window = 0;
    uint8_t Button = 0xFF;
    TPoint Screen{0, 0};
    uint32_t Tick = 0;
    bool WasDouble = false;
  } LastPress;
  std::deque<TInputEvent> Injected;
  // The character an injected key-down typed: the backend's own next event is dropped
  // when it types the same.
  std::optional<char> DropTypedChar;

  std::vector<TRect> Overlay;  // screen rectangles, each drawn an odd number of times
  TCaret Caret;
  TCursorKind Cursor = TCursorKind::Arrow;
  int32_t CursorCount = 0;
};

// The running layer ("Оконный слой не запущен" when none runs).
TWindowCore& Core();
TWindowCore* CoreOrNull();

// Rectangle helpers of the layer's units.
TRect ToTop(const TWindow& window, const TRect& clientRect);
// The window's area (its rectangle within its region) in its top-level's pixels.
TRegion AreaInTop(const TWindow& window);

// Calls f(x, y) for every pixel of the rectangle's one-pixel outline that the focus
// pattern inverts: every other one, counted from the top-left corner.
template <typename F>
void ForFocusPixels(const TRect& r, F&& f) {
  if (IsRectEmpty(r)) return;
  auto on = [&](int32_t x, int32_t y) { return ((x - r.Left) + (y - r.Top)) % 2 == 0; };
  for (int32_t x = r.Left; x < r.Right; ++x) {
    if (on(x, r.Top)) f(x, r.Top);
    if (r.Bottom - 1 > r.Top && on(x, r.Bottom - 1)) f(x, r.Bottom - 1);
  }
  for (int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) {
    if (on(r.Left, y)) f(r.Left, y);
    if (r.Right - 1 > r.Left && on(r.Right - 1, y)) f(r.Right - 1, y);
  }
}


}  // namespace zn
