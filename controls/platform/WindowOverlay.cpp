// What is drawn over the windows' pixels in their presented images only: the focus
// rectangles drawn "on the screen" (the overlay) and the caret, both by inversion, and the
// pointer's shape.
//
// The overlay keeps each focus rectangle that was drawn an odd number of times. Inversion
// is its own inverse and inversions commute, so toggling a rectangle inverts its pixels in
// the presented images at once, and a repaint re-applies every kept rectangle over the
// fresh pixels of the area it repainted: the picture is always the window pixels with
// the kept rectangles inverted, whatever the order of drawing and painting.
#include <algorithm>

#include "controls/platform/WindowCore.h"

namespace zn {

namespace {

// XOR with 0xFF undoes itself: 0x30 becomes 0xCF, and a second call makes it 0x30 again. The
// fourth byte of the pixel, its alpha, is left alone.
inline void InvertPixel(TPixelSurface& s, int32_t x, int32_t y) {
  uint8_t* p = s.Row(y) + x * 4;
  p[0] ^= 0xFF;
  p[1] ^= 0xFF;
  p[2] ^= 0xFF;
}

// The rectangles of the region must not overlap, since a pixel covered twice would be inverted
// back to what it was.
void InvertRegion(TPixelSurface& s, const TRegion& region) {
  for (const TRect& r0 : region.Rects()) {
    // Row addresses are computed without a bounds check in the loop, so the rectangle is cut to
    // the surface first.
    const TRect r = IntersectRects(r0, TRect{0, 0, s.Width, s.Height});
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) InvertPixel(s, x, y);
  }
}

// Makes the presented image hold the window pixels with what is inverted on them.
void EnsureComposed(TWindowCore& core, TWindow& top) {
  TTopLevelPixels& px = *top.Pixels;
  // An image already composed is left as it is; inverting the overlay or the caret on it again
  // would erase them.
  if (px.Composed) return;
  px.Presented = px.Backing;
  px.Composed = true;
  const TRegion all(TRect{0, 0, px.Backing.Width, px.Backing.Height});
  // Draws the overlay list and the caret as they stand now. A caller therefore changes that state
  // first and does not invert its own change afterwards.
  core.ApplyOverlay(top, all);
  core.InvertCaret(top, all);
}

}  // namespace

// Kept rectangles are in screen coordinates and are shifted into the window: a left edge of 110
// over a window at 100 becomes 10. The caller must have put fresh pixels in the area beforehand,
// or the second inversion would erase the pattern.
void TWindowCore::ApplyOverlay(TWindow& top, const TRegion& area) {
  TPixelSurface& s = top.Pixels->Presented;
  for (const TRect& screen : Overlay) {
    const TRect r = OffsetRect(screen, -top.Bounds.Left, -top.Bounds.Top);
    // The whole rectangle goes in and single pixels are filtered out, because the pattern of
    // alternate pixels counts from the rectangle's top-left; cutting the rectangle first could
    // shift the pattern.
    ForFocusPixels(r, [&](int32_t x, int32_t y) {
      if (x >= 0 && y >= 0 && x < s.Width && y < s.Height && area.Contains(x, y))
        InvertPixel(s, x, y);
    });
  }
}

// A rectangle is erased only by an exactly equal one; one that differs by a pixel is kept as a
// second entry, and where the two patterns meet the pixels are inverted twice.
void TWindowCore::ToggleFocusRect(const TRect& screenRect) {
  if (IsRectEmpty(screenRect)) return;
  auto it = std::find(Overlay.begin(), Overlay.end(), screenRect);
  // The list changes before any image does, because EnsureComposed below draws from the list.
  if (it != Overlay.end()) {
    Overlay.erase(it);
  } else {
    Overlay.push_back(screenRect);
  }
  for (TWindow* top : TopLevels) {
    const TRect r = OffsetRect(screenRect, -top->Bounds.Left, -top->Bounds.Top);
    const TRect surface{0, 0, top->Width(), top->Height()};
    if (IsRectEmpty(IntersectRects(r, surface))) continue;
    TTopLevelPixels& px = *top->Pixels;
    // A composed image needs just this rectangle's pixels flipped, for drawing and erasing alike.
    // An image not yet composed is built whole from the updated list, so flipping here as well
    // would undo the change.
    if (px.Composed) {
      ForFocusPixels(r, [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < px.Presented.Width && y < px.Presented.Height)
          InvertPixel(px.Presented, x, y);
      });
    } else {
      EnsureComposed(*this, *top);
    }
    if (top->Visible) Backend->Present(top->Handle, px.Presented, TRegion(IntersectRects(r, surface)));
  }
}

// --- Caret -------------------------------------------------------------------------------

TRegion TWindowCore::CaretRegionInTop(TWindow*& top) const {
  top = nullptr;
  // The region exists only while the caret is on, so the caller must ask while Caret.On is true.
  // The top window may be set while the region is empty, when the caret is wholly covered; callers
  // test both.
  if (!Caret.On) return TRegion();
  TWindow* window = Find(Caret.Window);
  if (window == nullptr || !Showing(*window)) return TRegion();
  top = &TopOf(*window);
  // The caret is cut to the client area, moved to the top-level window's coordinates and then cut
  // to what shows, so that it is never inverted over a window covering its own.
  TRegion r(ToTop(*window, IntersectRects(Caret.Bounds, window->ClientRect())));
  r.Intersect(VisibleRegion(*window));
  return r;
}

void TWindowCore::InvertCaret(TWindow& top, const TRegion& area) {
  TWindow* caretTop = nullptr;
  TRegion r = CaretRegionInTop(caretTop);
  if (caretTop != &top || r.IsEmpty()) return;
  r.Intersect(area);
  InvertRegion(top.Pixels->Presented, r);
}

// Being on is tied to the inverted pixels: the region is taken before the caret goes off or after
// it comes on, as CaretRegionInTop is empty otherwise.
void TWindowCore::SetCaretOn(bool on) {
  if (Caret.On == on) return;
  TWindow* top = nullptr;
  TRegion r;
  if (Caret.On) r = CaretRegionInTop(top);
  Caret.On = on;
  if (on) r = CaretRegionInTop(top);
  if (top == nullptr || r.IsEmpty()) return;
  TTopLevelPixels& px = *top->Pixels;
  // One inversion serves both directions on a composed image. Otherwise EnsureComposed builds the
  // image with the new state, which Caret.On already holds.
  if (px.Composed) {
    InvertRegion(px.Presented, r);
  } else {
    EnsureComposed(*this, *top);
  }
  if (top->Visible) Backend->Present(top->Handle, px.Presented, r);
}

// Only the timer goes; a caret that is on stays inverted until SetCaretOn(false).
void TWindowCore::StopBlink() {
  if (Caret.BlinkTimer != 0) Loop->KillTimer(Caret.BlinkTimer);
  Caret.BlinkTimer = 0;
}

// Each restart begins with a full period of the caret being on, so a caret that keeps moving stays
// visible. While the hide count is above zero, no timer runs.
void TWindowCore::RestartBlink() {
  StopBlink();
  if (Caret.Window == 0 || Caret.HideCount > 0) {
    SetCaretOn(false);
    return;
  }
  SetCaretOn(true);
  // The callback holds this core, so the timer must be killed before the core is freed;
  // FinalizeWindowLayer does it through StopBlink.
  Caret.BlinkTimer = Loop->SetTimer(kCaretBlinkMs, [this] { SetCaretOn(!Caret.On); });
}

// The window passed in is not compared with the caret's, so the caller decides whether this
// applies. The caret is turned off before the record is cleared, as its pixels are found through
// Caret.Window.
void TWindowCore::CaretWindowGone(TWindow&) {
  StopBlink();
  SetCaretOn(false);
  Caret = TCaret();
}

bool CreateCaret(TWindowHandle window, int32_t width, int32_t height) {
  TWindowCore& core = Core();
  core.CheckThread();
  // Checked before the old caret is destroyed, so a call with an unknown window leaves that caret
  // in place.
  if (core.Find(window) == nullptr) return false;
  DestroyCaret();
  core.Caret.Window = window;
  core.Caret.Bounds = TRect{0, 0, std::max(width, 1), std::max(height, 1)};
  core.Caret.HideCount = 1;
  return true;
}

bool DestroyCaret() {
  TWindowCore& core = Core();
  if (core.Caret.Window == 0) return false;
  core.StopBlink();
  core.SetCaretOn(false);
  core.Caret = TCaret();
  return true;
}

bool SetCaretPos(int32_t x, int32_t y) {
  TWindowCore& core = Core();
  if (core.Caret.Window == 0) return false;
  // Turned off at the old place first: once the bounds change, the old pixels could no longer be
  // inverted back. A caret 2 wide and 16 high set to (30, 40) then gets the bounds 30, 40, 32, 56.
  core.SetCaretOn(false);
  TRect& b = core.Caret.Bounds;
  b = TRect{x, y, x + (b.Right - b.Left), y + (b.Bottom - b.Top)};
  core.RestartBlink();
  return true;
}

TPoint GetCaretPos() {
  const TRect& b = Core().Caret.Bounds;
  return TPoint{b.Left, b.Top};
}

bool ShowCaret(TWindowHandle window) {
  TWindowCore& core = Core();
  if (core.Caret.Window == 0 || (window != 0 && window != core.Caret.Window)) return false;
  // The count stops at zero, so surplus calls are not saved up: after two extra ShowCaret calls a
  // single HideCaret still hides the caret.
  if (core.Caret.HideCount > 0) --core.Caret.HideCount;
  core.RestartBlink();
  return true;
}

bool HideCaret(TWindowHandle window) {
  TWindowCore& core = Core();
  if (core.Caret.Window == 0 || (window != 0 && window != core.Caret.Window)) return false;
  ++core.Caret.HideCount;
  core.RestartBlink();
  return true;
}

TCaretState GetCaretState() {
  const TCaret& c = Core().Caret;
  return TCaretState{c.Window, c.Bounds, c.Window != 0 && c.HideCount == 0, c.On};
}

void DrawFocusRectOnScreen(const TRect& screenRect) {
  TWindowCore& core = Core();
  core.CheckThread();
  core.ToggleFocusRect(screenRect);
}

// --- Cursor -------------------------------------------------------------------------------

TCursorKind SetCursor(TCursorKind kind) {
  TWindowCore& core = Core();
  const TCursorKind previous = core.Cursor;
  // The backend hears only of real changes. The shape is recorded even while the pointer is
  // hidden, and ShowCursor passes it on when the pointer comes back.
  if (kind != previous) {
    core.Cursor = kind;
    core.Backend->SetCursor(kind, core.CursorCount >= 0);
  }
  return previous;
}

TCursorKind GetCursor() {
  return Core().Cursor;
}

// The backend is called only when the count crosses between 0 and -1. From 0, a first hide gives
// -1 and hides the pointer, a second gives -2 silently; the first show gives -1 silently and the
// second gives 0 and shows it.
int32_t ShowCursor(bool show) {
  TWindowCore& core = Core();
  const bool before = core.CursorCount >= 0;
  core.CursorCount += show ? 1 : -1;
  if ((core.CursorCount >= 0) != before) core.Backend->SetCursor(core.Cursor, !before);
  return core.CursorCount;
}

bool IsCursorShown() {
  return Core().CursorCount >= 0;
}

}  // namespace zn
