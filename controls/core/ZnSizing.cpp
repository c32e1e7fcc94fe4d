// The panel's side of interactive sizing and of the design selection: border zones,
// resizing and moving by the mouse, the largest size the parent allows, selecting in
// design mode, and the rubber band.
#include <algorithm>
#include <limits>

#include "controls/core/SizeEditor.h"
#include "controls/core/ZnControls.h"

namespace zn {

namespace {

// Shared by all panels. While set, a drag moves only an outline and the bounds change at the end.
// It is read afresh at the start, at each move and at the end, so it must keep its value during a
// drag, or an outline is left without its erasing twin.
bool gSimpleDrag = false;

// Means no limit: as the largest int32 it never wins in std::min against a real size.
constexpr int32_t kUnbounded = std::numeric_limits<int32_t>::max();

// When the bounds cross, the low one wins: ClampInto(50, 80, 60) is 80. A panel's minimum size
// therefore beats the room its parent has.
int32_t ClampInto(int32_t value, int32_t low, int32_t high) { return std::max(low, std::min(value, high)); }

TRect Shrunk(const TRect& r, int32_t by) { return TRect{r.Left + by, r.Top + by, r.Right - by, r.Bottom - by}; }

// The rectangle shifted inside the limit: left edge, then right, top, bottom; size kept.
TRect ShiftInside(TRect r, const TRect& limit) {
  // Each test sees the shift made before it, so a rectangle too wide for the limit ends flush
  // right. With a limit of 0 to 100, -10 to 110 becomes 0 to 120 and then -20 to 100.
  const int32_t w = r.Right - r.Left;
  const int32_t h = r.Bottom - r.Top;
  if (r.Left < limit.Left) r = TRect{limit.Left, r.Top, limit.Left + w, r.Bottom};
  if (r.Right > limit.Right) r = TRect{limit.Right - w, r.Top, limit.Right, r.Bottom};
  if (r.Top < limit.Top) r = TRect{r.Left, limit.Top, r.Right, limit.Top + h};
  if (r.Bottom > limit.Bottom) r = TRect{r.Left, limit.Bottom - h, r.Right, limit.Bottom};
  return r;
}

}  // namespace

bool SimpleDrag() { return gSimpleDrag; }
void SetSimpleDrag(bool flag) { gSimpleDrag = flag; }

// The rectangle is in the parent's client coordinates, or already in screen coordinates when there
// is no parent. Callers erase an outline by drawing it again with the same rectangle, so the calls
// must come in pairs.
void DrawSizingOutline(const TWinControl* parent, const TRect& rect) {
  TRect r = rect;
  if (parent != nullptr) {
    const TPoint o = parent->ClientToScreen(TPoint{0, 0});
    r = OffsetRect(rect, o.X, o.Y);
  }
  for (int32_t i = 0; i < 3; ++i) DrawFocusRectOnScreen(Shrunk(r, i));
}

// --- Border zones ------------------------------------------------------------------------

TSkinBoxSides TZnCustomPanel::GetSizingSides(const TPoint& p) const {
  const TRect c = ClientRect();
  const int32_t w = c.Right - c.Left;
  const int32_t h = c.Bottom - c.Top;
  // The border that reacts is 4 pixels deep. On a side shorter than 8 the inset is half the
  // length, so the inner rectangle cannot turn inside out.
  const int32_t sx = w < 8 ? w / 2 : 4;
  const int32_t sy = h < 8 ? h / 2 : 4;
  if (PtInRect(TRect{c.Left + sx, c.Top + sy, c.Right - sx, c.Bottom - sy}, p)) return 0;
  // Once the border is hit, corners reach 10 pixels along it. In a 100 x 50 panel with every side
  // enabled, (2, 7) gives left and top, while (2, 20) gives left alone.
  const int32_t bx = w < 20 ? w / 2 : 10;
  const int32_t by = h < 20 ? h / 2 : 10;
  TSkinBoxSides sides = 0;
  if (p.X < c.Left + bx) sides |= fsLeft;
  if (p.Y < c.Top + by) sides |= fsTop;
  if (p.X >= c.Right - bx) sides |= fsRight;
  if (p.Y >= c.Bottom - by) sides |= fsBottom;
  return static_cast<TSkinBoxSides>(sides & sides_);
}

// --- Sizing by the mouse -------------------------------------------------------------------

void TZnCustomPanel::BeginSizing(TSkinBoxSides sides, const TRect& limit) {
  BeginSizingAt(sides, GetCursorPos());
  // Set after the call, because BeginSizingAt empties the limit.
  sizing_->Limit = limit;
}

void TZnCustomPanel::BeginSizingAll(TSkinBoxSides sides) { BeginSizingAt(sides, GetCursorPos()); }

void TZnCustomPanel::BeginSizingAt(TSkinBoxSides sides, const TPoint& screenPoint) {
  if (sizing_ == nullptr) sizing_ = std::make_unique<TSizingRecord>();
  TSizingRecord& s = *sizing_;
  s.Sides = sides;
  s.StartScreen = screenPoint;
  s.StartClient = ScreenToClient(screenPoint);
  // StartRect stays fixed for the whole drag, and each move is worked out from it. CurrentRect is
  // the rectangle last shown or applied.
  s.StartRect = BoundsRect();
  s.CurrentRect = s.StartRect;
  // An empty rectangle means no limit, and TrackSizing then skips the shift.
  s.Limit = TRect{0, 0, 0, 0};
  if ((ControlStyle() & csCaptureMouse) != 0 && WindowLayerRunning()) SetCapture(Handle());
  SetInternalState(internalState_ | isSizing);
  // The first outline, which the next changed move or EndSizing erases.
  if (gSimpleDrag) DrawSizingOutline(Parent(), s.CurrentRect);
  SizingStarted();
}

TSize TZnCustomPanel::GetMaxSize() const {
  // Stays unbounded unless a drag is under way, either the panel's own or one of its size editor,
  // because only a dragged side tells which edge stands still.
  TSize max{kUnbounded, kUnbounded};
  TSkinBoxSides sides = 0;
  if (sizing_ != nullptr) {
    sides = sizing_->Sides;
  } else if (sizeEditor_ != nullptr && sizeEditor_->Dragging() != nullptr) {
    sides = sizeEditor_->Dragging()->Sides;
  }
  if (sides == 0 || Parent() == nullptr) return max;
  const auto* parentPanel = dynamic_cast<const TZnCustomPanel*>(Parent());
  const TRect area = parentPanel != nullptr ? parentPanel->GetInnerRect() : Parent()->ClientRect();
  const TRect r = BoundsRect();
  // The edge opposite the dragged one stays put and is measured against the parent's area. In an
  // area from 0 to 300, a panel from 50 to 120 may grow to 120 wide by its left side and to 250 by
  // its right.
  if ((sides & fsLeft) != 0) max.cx = std::min(max.cx, r.Right - area.Left);
  if ((sides & fsTop) != 0) max.cy = std::min(max.cy, r.Bottom - area.Top);
  if ((sides & fsRight) != 0) max.cx = std::min(max.cx, area.Right - r.Left);
  if ((sides & fsBottom) != 0) max.cy = std::min(max.cy, area.Bottom - r.Top);
  return max;
}

void TZnCustomPanel::TrackSizing(const TPoint& screen) {
  // Needs a record from BeginSizingAt. Working from the total pointer travel since the press, not
  // from the last move, keeps clamped moves from adding up to a drift.
  TSizingRecord& s = *sizing_;
  const int32_t dx = screen.X - s.StartScreen.X;
  const int32_t dy = screen.Y - s.StartScreen.Y;
  const TSize min = CalcAutoSize();
  TSize max = GetMaxSize();
  const TSize constraints = GetMaxSizeClamped();
  max.cx = std::min(max.cx, constraints.cx);
  max.cy = std::min(max.cy, constraints.cy);
  TRect r = s.StartRect;
  const TSkinBoxSides sides = s.Sides;
  if ((sides & fsLeft) != 0) {
    r.Left += dx;
    // Left and right together move the panel, so the width is not clamped here. A left edge alone
    // is held against the fixed right one: from 100 to 200 with dx = 70 and a minimum of 50, Left
    // stops at 150.
    if ((sides & fsRight) == 0) r.Left = r.Right - ClampInto(r.Right - r.Left, min.cx, max.cx);
  }
  if ((sides & fsTop) != 0) {
    r.Top += dy;
    if ((sides & fsBottom) == 0) r.Top = r.Bottom - ClampInto(r.Bottom - r.Top, min.cy, max.cy);
  }
  if ((sides & fsRight) != 0) {
    r.Right += dx;
    if ((sides & fsLeft) == 0) r.Right = r.Left + ClampInto(r.Right - r.Left, min.cx, max.cx);
  }
  if ((sides & fsBottom) != 0) {
    r.Bottom += dy;
    if ((sides & fsTop) == 0) r.Bottom = r.Top + ClampInto(r.Bottom - r.Top, min.cy, max.cy);
  }
  if (!IsRectEmpty(s.Limit)) r = ShiftInside(r, s.Limit);
  // The size rules have the last word, even after the shift into the limit. The top-left corner is
  // kept and the other two edges follow.
  const TSize size = ClampSize(TSize{r.Right - r.Left, r.Bottom - r.Top});
  r.Right = r.Left + size.cx;
  r.Bottom = r.Top + size.cy;
  // With a layout the new size goes to it, and the direct SetBoundsRect calls here and in
  // EndSizing are skipped.
  if (layout_ != nullptr) SetLayoutSize(size);
  if (gSimpleDrag) {
    if (r == s.CurrentRect) return;
    // The old outline has to be erased with the old rectangle before CurrentRect changes.
    DrawSizingOutline(Parent(), s.CurrentRect);
    s.CurrentRect = r;
    DrawSizingOutline(Parent(), s.CurrentRect);
    return;
  }
  s.CurrentRect = r;
  if (layout_ == nullptr) SetBoundsRect(r);
  // Paints what the move uncovered in the parent now, without waiting for the message queue to run
  // idle.
  if (Parent() != nullptr && Parent()->HandleAllocated()) UpdateWindow(Parent()->HandleOrZero());
}

bool TZnCustomPanel::EndSizing() {
  // Also ends the nested call made by the capture's release, since the record is gone by then.
  if (sizing_ == nullptr) return false;
  // The record goes first: the capture's release comes back here as a capture loss.
  auto cleanup = [this] {
    sizing_.reset();
    if (HandleAllocated() && WindowLayerRunning() && GetCapture() == HandleOrZero()) ReleaseCapture();
    SetInternalState(internalState_ & ~isSizing);
    SizingFinished();
  };
  try {
    if (gSimpleDrag) {
      const TRect r = sizing_->CurrentRect;
      // Erased before the bounds change, while the screen beneath is still as it was when the
      // outline was drawn.
      DrawSizingOutline(Parent(), r);
      if (layout_ == nullptr) SetBoundsRect(r);
      if (Parent() != nullptr && Parent()->HandleAllocated()) UpdateWindow(Parent()->HandleOrZero());
    }
  } catch (...) {
    // A failed resize must still give up the capture and the isSizing state.
    cleanup();
    throw;
  }
  cleanup();
  return true;
}

// --- Design selection ----------------------------------------------------------------------

void TZnCustomPanel::ShowSizeEditor(bool clearOthers) {
  if ((options_ & opSizeEditor) == 0) return;
  TSizeEditorList* list = SizeEditors();
  if (list == nullptr) return;
  if (clearOthers) list->Clear();
  if (sizeEditor_ != nullptr || IsDestroyingControl()) return;
  IZnForm* form = FindOwningForm(this);
  if (form == nullptr) return;
  auto* editor = new TSizeEditor();
  // Asked before the editor is added, so only the first of a selection is primary.
  editor->SetPrimary(list->Count() == 0);
  editor->SetSizeSides(EditorSizeSides);
  editor->SetMoveSides(EditorMoveSides);
  editor->SetParent(form->FormPanel().GetClientPanel());
  // The panel and the list know the editor before SetControl runs, so code reached from there
  // already finds the panel selected.
  sizeEditor_ = editor;
  list->Add(editor);
  editor->SetControl(this);
}

void TZnCustomPanel::HideSizeEditor() { delete sizeEditor_; }

bool TZnCustomPanel::SelectInDesign(bool left, bool shift) {
  if ((options_ & opDesign) == 0) return false;
  const bool editable = (options_ & opSizeEditor) != 0;
  TSizeEditorList* list = SizeEditors();
  if (left) {
    // Shift toggles this panel and leaves the other selected ones alone.
    if (shift) {
      if (!editable) return false;
      if (sizeEditor_ != nullptr) {
        HideSizeEditor();
      } else {
        ShowSizeEditor(false);
      }
      return true;
    }
    // A plain press on a selected panel keeps the whole selection.
    if (editable && sizeEditor_ != nullptr) return false;
    if (editable) {
      ShowSizeEditor(true);
      return true;
    }
    if (list != nullptr) list->Clear();
    return false;
  }
  // Another button selects too, but the result stays false.
  if (sizeEditor_ != nullptr) return false;
  if (editable) {
    ShowSizeEditor(true);
  } else if (list != nullptr) {
    list->Clear();
  }
  return false;
}

void TZnCustomPanel::BringToFront() {
  if (!HandleAllocated()) return;
  SetWindowPos(HandleOrZero(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (sizeEditor_ != nullptr && sizeEditor_->HandleAllocated())
    SetWindowPos(sizeEditor_->HandleOrZero(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// --- The rubber band -----------------------------------------------------------------------

void TZnCustomPanel::DrawFrameSelector() {
  const TFrameSelector& f = *frameSelector_;
  // The drag may run in any direction: from (80, 60) to (20, 10) gives 20, 10, 80, 60.
  TRect r{std::min(f.StartPoint.X, f.EndPoint.X), std::min(f.StartPoint.Y, f.EndPoint.Y),
          std::max(f.StartPoint.X, f.EndPoint.X), std::max(f.StartPoint.Y, f.EndPoint.Y)};
  r = IntersectRects(r, ClientRect());
  if (IsRectEmpty(r)) return;
  const TPoint o = ClientToScreen(TPoint{0, 0});
  DrawFocusRectOnScreen(OffsetRect(r, o.X, o.Y));
}

void TZnCustomPanel::StartFrameSelector(const TPoint& point) {
  frameSelector_ = std::make_unique<TFrameSelector>();
  frameSelector_->StartPoint = point;
  frameSelector_->EndPoint = point;
  // Both points coincide, so the rectangle is empty and nothing shows until the pointer moves.
  DrawFrameSelector();
}

void TZnCustomPanel::TrackFrameSelector(const TPoint& point) {
  DrawFrameSelector();
  frameSelector_->EndPoint = point;
  DrawFrameSelector();
}

void TZnCustomPanel::FinishFrameSelector(const TPoint& point, TShiftState shift) {
  // Erases the band at its last tracked end point, so this comes before the reset.
  DrawFrameSelector();
  const TPoint start = frameSelector_->StartPoint;
  frameSelector_.reset();
  const TRect band{std::min(start.X, point.X), std::min(start.Y, point.Y), std::max(start.X, point.X),
                   std::max(start.Y, point.Y)};
  const bool withShift = (shift & ssShift) != 0;
  if (!withShift && SizeEditors() != nullptr) SizeEditors()->Clear();
  // Each enclosed child is added with Shift (toggled when Shift is held), so that the
  // band selects all of them rather than only the last.
  std::vector<TZnCustomPanel*> enclosed;
  // Collected before selecting, because selecting creates or deletes editors, and these may be
  // children of this very panel.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    auto* child = dynamic_cast<TZnCustomPanel*>(Controls(i));
    if (child == nullptr) continue;
    const TRect b = child->BoundsRect();
    // Only children wholly inside count, and touching edges are inside.
    if (b.Left >= band.Left && b.Top >= band.Top && b.Right <= band.Right && b.Bottom <= band.Bottom)
      enclosed.push_back(child);
  }
  for (TZnCustomPanel* child : enclosed) child->SelectInDesign(true, true);
  if (HandleAllocated() && WindowLayerRunning() && GetCapture() == HandleOrZero()) ReleaseCapture();
}

}  // namespace zn
