/*
 * Lays grips over a panel being designed and lets the mouse or the arrow keys move and size it. A
 * press on a grip leads to StartSizing, Track then moves only an outline, and EndDrag gives the
 * panel its new bounds. Between drags a timer keeps the editor on a panel that moves for other
 * reasons. The editors are held in one shared list, which announces additions, removals and
 * finished drags and applies the keys to every edited panel. That list exists only between
 * RegisterSizeEditors and UnregisterSizeEditors.
 */
#include "controls/core/SizeEditor.h"

#include <algorithm>

#include "controls/platform/Windows.h"

namespace zn {

namespace {

// Null outside the registered span, so each use tests it first.
TSizeEditorList* gEditors = nullptr;

constexpr uint32_t kTrackIntervalMs = 50;

// The sides each grip drags; 0 is the body.
constexpr std::array<TSkinBoxSides, 9> kHandleSides = {15, 3, 2, 6, 4, 12, 8, 9, 1};

// Opposite sides dragged together shift the panel without sizing it: 5 is left and right, 10 is
// top and bottom, 15 is all four.
bool IsMove(TSkinBoxSides sides) { return sides == 5 || sides == 10 || sides == 15; }

// The nearest multiple of the step from the origin.
int32_t Snap(int32_t value, int32_t origin, int32_t step) {
  // Negative distances are negated around the division, which truncates toward zero. With origin 2
  // and step 8, 13 gives 10 and -9 gives -6; without the negation -9 would land on 2.
  const int32_t d = value - origin;
  const int32_t half = step / 2;
  const int32_t q = d >= 0 ? (d + half) / step : -((-d + half) / step);
  return origin + q * step;
}

// The origin of the grid: the top-left corner of the inner rectangle of the client panel
// of the control's parent, in the parent's coordinates; the limit of a move is that
// rectangle (or the client rectangle of a parent that is no panel).
TRect ParentArea(const TZnCustomPanel& control) {
  TWinControl* parent = control.Parent();
  if (parent == nullptr) return TRect{0, 0, 0, 0};
  auto* panel = dynamic_cast<TZnCustomPanel*>(parent);
  if (panel == nullptr) return parent->ClientRect();
  auto* client = dynamic_cast<TZnCustomPanel*>(panel->GetClientPanel());
  if (client == nullptr) return panel->GetInnerRect();
  const TRect inner = client->GetInnerRect();
  if (client == panel) return inner;
  // The client panel has coordinates of its own, so its corner goes through the screen into the
  // parent's. An inner corner (2, 2) that lies at (6, 30) in the parent shifts the rectangle by 4
  // and 28.
  const TPoint o = panel->ScreenToClient(client->ClientToScreen(TPoint{inner.Left, inner.Top}));
  return OffsetRect(inner, o.X - inner.Left, o.Y - inner.Top);
}

}  // namespace

// --- TSizeEditor -----------------------------------------------------------------------------

TSizeEditor::TSizeEditor(TComponent* owner) : TCustomControl(owner) {
  left_ = 0;
  top_ = 0;
  width_ = 0;
  height_ = 0;
  SetControlStyle(ControlStyle() & ~(csClickEvents | csDoubleClicks));
  timer_ = std::make_unique<TTimer>();
  // Stays off until SetControl gives the editor a panel to follow.
  timer_->SetEnabled(false);
  timer_->SetInterval(kTrackIntervalMs);
  timer_->SetOnTimer([this](TTimer& t) { TimerTick(t); });
}

TSizeEditor::~TSizeEditor() {
  MarkDestroying();
  // The timer goes first, so no tick can reach an editor that is being taken apart.
  timer_.reset();
  if (drag_ != nullptr) {
    // A drag cut short still needs its closing draw at the last rectangle, the counterpart of the
    // one that put the outline there.
    DrawSizingOutline(edited_ != nullptr ? edited_->Parent() : nullptr, drag_->CurrentRect);
    if (edited_ != nullptr) edited_->SetInternalState(edited_->InternalState() & ~(isMoving | isSizing));
    // Dropped before the capture is released: the notice of the lost capture calls EndDrag, which
    // then finds no drag and leaves the panel's bounds alone.
    drag_.reset();
    if (HandleAllocated() && WindowLayerRunning() && GetCapture() == HandleOrZero()) ReleaseCapture();
  }
  // The panel may already point to another editor, and that link must survive.
  if (edited_ != nullptr && edited_->sizeEditor_ == this) edited_->sizeEditor_ = nullptr;
  edited_ = nullptr;
  if (gEditors != nullptr) gEditors->Remove(this);
}

void TSizeEditor::SetSizeSides(TSkinBoxSides sides) {
  if (sides == sizeSides_) return;
  sizeSides_ = sides;
  Invalidate();
}

// A result of 0 means the grip cannot be dragged, as with all grips of an editor that is not
// primary. With sizeSides_ 12, grip 5 keeps 12, grip 3 keeps 4 of its 6, and grip 1 gets 0.
TSkinBoxSides TSizeEditor::HandleSides(int32_t handle) const {
  if (!primary_ || handle < 0 || handle > 8) return 0;
  return static_cast<TSkinBoxSides>(kHandleSides[static_cast<size_t>(handle)] & sizeSides_);
}

// Returns 0 for any point outside the grips, which is also the number of the body. Where grips
// overlap, the lowest number wins.
int32_t TSizeEditor::HandleAt(const TPoint& point) const {
  for (int32_t i = 1; i <= 8; ++i)
    if (!IsRectEmpty(handles_[static_cast<size_t>(i)]) && PtInRect(handles_[static_cast<size_t>(i)], point)) return i;
  return 0;
}

void TSizeEditor::SetControl(TZnCustomPanel* control) {
  // Hidden while it changes panels and shown only once placed, so it does not appear at the old
  // position. A null control leaves it hidden with the timer off.
  Hide();
  edited_ = control;
  lastScreen_ = control != nullptr ? control->GetScreenBounds() : TRect{0, 0, 0, 0};
  PlaceOverControl();
  timer_->SetEnabled(control != nullptr);
  if (control != nullptr) Show();
}

void TSizeEditor::PlaceOverControl() {
  if (edited_ == nullptr || Parent() == nullptr) return;
  const TRect c = edited_->ClientRect();
  const TPoint o = Parent()->ScreenToClient(edited_->ClientToScreen(TPoint{c.Left, c.Top}));
  const int32_t hh = handleSize_ / 2;
  // Half a grip is added on each side, which centres the grips on the panel's edge. With grips of
  // 6, a client area of 100 x 50 at (20, 30) gives an editor at (17, 27) of 106 x 56.
  SetBounds(o.X - hh, o.Y - hh, (c.Right - c.Left) + 2 * hh, (c.Bottom - c.Top) + 2 * hh);
  lastScreen_ = edited_->GetScreenBounds();
}

void TSizeEditor::TimerTick(TTimer&) {
  // During a drag the panel stays where it was and only the outline moves, so there is nothing to
  // follow.
  if (edited_ == nullptr || drag_ != nullptr) return;
  const TRect now = edited_->GetScreenBounds();
  if (now != lastScreen_) PlaceOverControl();
}

void TSizeEditor::Resize() {
  UpdateHandles();
  TCustomControl::Resize();
}

void TSizeEditor::UpdateHandles() {
  const TRect r = ClientRect();
  const int32_t h = handleSize_;
  const int32_t hh = h / 2;
  const int32_t w = r.Right - r.Left;
  const int32_t ht = r.Bottom - r.Top;
  const int32_t midX = w / 2;
  const int32_t midY = ht / 2;
  auto at = [h](int32_t x, int32_t y) { return TRect{x, y, x + h, y + h}; };
  // Grips that are not placed below stay empty, and the painting, the hit test and the window
  // region all skip empty ones.
  handles_.fill(TRect{0, 0, 0, 0});
  handles_[1] = at(r.Left, r.Top);
  handles_[3] = at(r.Right - h, r.Top);
  handles_[5] = at(r.Right - h, r.Bottom - h);
  handles_[7] = at(r.Left, r.Bottom - h);
  // The middle grips appear only where there is room between the corners: with grips of 6, a
  // height of 18 has none at the sides and 19 has both.
  if (3 * h < ht) {
    handles_[4] = at(r.Right - h, midY - hh);
    handles_[8] = at(r.Left, midY - hh);
  }
  if (3 * h < w) {
    handles_[2] = at(midX - hh, r.Top);
    handles_[6] = at(midX - hh, r.Bottom - h);
  }
  if (!HandleAllocated()) return;
  // Only the grips show and take the mouse.
  TRegion region;
  for (int32_t i = 1; i <= 8; ++i)
    if (!IsRectEmpty(handles_[static_cast<size_t>(i)])) region.Union(handles_[static_cast<size_t>(i)]);
  SetWindowRgn(HandleOrZero(), &region, true);
}

void TSizeEditor::Paint() {
  TCanvas* canvas = Canvas();
  if (canvas == nullptr) return;
  canvas->Pen.Color = clBlack;
  canvas->Pen.Width = 1;
  canvas->Pen.Style = TPenStyle::psSolid;
  canvas->Pen.Mode = TPenMode::pmCopy;
  canvas->Brush.Style = TBrushStyle::bsSolid;
  for (int32_t i = 1; i <= 8; ++i) {
    const TRect& r = handles_[static_cast<size_t>(i)];
    if (IsRectEmpty(r)) continue;
    // Green marks a grip that can be dragged, grey one whose sides are all masked out.
    canvas->Brush.Color = HandleSides(i) != 0 ? TColor{0x00FF00} : TColor{0xA0A0A0};
    canvas->Rectangle(r);
  }
}

void TSizeEditor::UpdateCursorAt(const TPoint& point) {
  const int32_t handle = HandleAt(point);
  uint8_t kind = 0;
  if (HandleSides(handle) != 0) {
    switch (handle) {
      case 0:
        kind = 3;
        break;
      case 2:
      case 6:
        kind = 5;
        break;
      case 3:
      case 7:
        kind = 7;
        break;
      case 4:
      case 8:
        kind = 4;
        break;
      default:
        kind = 6;
        break;
    }
  }
  // Only remembered here; WndProc applies it when the window is asked for its cursor.
  cursorKind_ = kind;
}

void TSizeEditor::StartSizing(TSkinBoxSides sides, const TPoint& point) {
  if (drag_ != nullptr || edited_ == nullptr) return;
  // The body obeys moveSides_ and the grips sizeSides_. A body drag with moveSides_ 5 stays a
  // move, limited to the horizontal.
  const TSkinBoxSides masked = static_cast<TSkinBoxSides>(sides & (sides == 15 ? moveSides_ : sizeSides_));
  // Captured because the mouse soon leaves the small grips. At this point drag_ is still null, so
  // a capture notice that arrives now ends nothing.
  if (WindowLayerRunning()) SetCapture(Handle());
  drag_ = std::make_unique<TSizingRecord>();
  drag_->Sides = masked;
  drag_->StartClient = point;
  drag_->StartScreen = ClientToScreen(point);
  drag_->StartRect = edited_->BoundsRect();
  drag_->CurrentRect = drag_->StartRect;
  drag_->Limit = ParentArea(*edited_);
  edited_->SetInternalState(edited_->InternalState() | (IsMove(masked) ? isMoving : isSizing));
  if (IsMove(masked)) {
    cursorKind_ = 3;
    if (WindowLayerRunning()) ::zn::SetCursor(TZnCursor::CursorFor(3, ""));
  }
  DrawSizingOutline(edited_->Parent(), drag_->CurrentRect);
}

void TSizeEditor::Track(const TPoint& screen, TShiftState shift) {
  TSizingRecord& d = *drag_;
  // Measured from the start of the drag and not from the last move, so the rounding to the grid
  // does not add up.
  const int32_t dx = screen.X - d.StartScreen.X;
  const int32_t dy = screen.Y - d.StartScreen.Y;
  const TSkinBoxSides sides = d.Sides;
  const bool moving = IsMove(sides);
  TRect r = d.StartRect;
  if ((sides & fsLeft) != 0) r.Left += dx;
  if ((sides & fsRight) != 0) r.Right += dx;
  if ((sides & fsTop) != 0) r.Top += dy;
  if ((sides & fsBottom) != 0) r.Bottom += dy;
  // Alt switches the grid off. Otherwise a move snaps the top-left corner and shifts the whole
  // rectangle, keeping its size, while sizing snaps each dragged edge by itself.
  if ((shift & ssAlt) == 0) {
    const TRect area = ParentArea(*edited_);
    if (moving) {
      const int32_t x = Snap(r.Left, area.Left, DesignGridStep);
      const int32_t y = Snap(r.Top, area.Top, DesignGridStep);
      r = OffsetRect(r, x - r.Left, y - r.Top);
    } else {
      if ((sides & fsLeft) != 0) r.Left = Snap(r.Left, area.Left, DesignGridStep);
      if ((sides & fsRight) != 0) r.Right = Snap(r.Right, area.Left, DesignGridStep);
      if ((sides & fsTop) != 0) r.Top = Snap(r.Top, area.Top, DesignGridStep);
      if ((sides & fsBottom) != 0) r.Bottom = Snap(r.Bottom, area.Top, DesignGridStep);
    }
  }
  const TSize min = edited_->CalcAutoSize();
  TSize max = edited_->GetMaxSize();
  const TSize constraints = edited_->GetMaxSizeClamped();
  max.cx = std::min(max.cx, constraints.cx);
  max.cy = std::min(max.cy, constraints.cy);
  // The minimum is applied last and wins if it exceeds the maximum. Between 40 and 200, a width of
  // 250 becomes 200 and one of 10 becomes 40.
  const int32_t w = std::max(min.cx, std::min(r.Right - r.Left, max.cx));
  if (w != r.Right - r.Left) {
    // The dragged edge gives way and the opposite one stays: with the right edge at 300 and a
    // minimum of 40, a left edge dragged to 280 goes back to 260.
    if ((sides & fsLeft) != 0) {
      r.Left = r.Right - w;
    } else {
      r.Right = r.Left + w;
    }
  }
  const int32_t h = std::max(min.cy, std::min(r.Bottom - r.Top, max.cy));
  if (h != r.Bottom - r.Top) {
    if ((sides & fsTop) != 0) {
      r.Top = r.Bottom - h;
    } else {
      r.Bottom = r.Top + h;
    }
  }
  // Only moves are held inside the parent's area. Right and bottom are tested last and win for a
  // panel that does not fit: 120 wide within 0 to 100, pushed to -10, it ends at -20 to 100.
  if (moving && !IsRectEmpty(d.Limit)) {
    const int32_t rw = r.Right - r.Left;
    const int32_t rh = r.Bottom - r.Top;
    if (r.Left < d.Limit.Left) r = TRect{d.Limit.Left, r.Top, d.Limit.Left + rw, r.Bottom};
    if (r.Top < d.Limit.Top) r = TRect{r.Left, d.Limit.Top, r.Right, d.Limit.Top + rh};
    if (r.Right > d.Limit.Right) r = TRect{d.Limit.Right - rw, r.Top, d.Limit.Right, r.Bottom};
    if (r.Bottom > d.Limit.Bottom) r = TRect{r.Left, d.Limit.Bottom - rh, r.Right, d.Limit.Bottom};
  }
  if (r == d.CurrentRect) return;
  DrawSizingOutline(edited_->Parent(), d.CurrentRect);
  d.CurrentRect = r;
  DrawSizingOutline(edited_->Parent(), d.CurrentRect);
}

void TSizeEditor::EndDrag() {
  // Reached from the button release and again from the capture notice that releasing the capture
  // can cause; the second call must do nothing.
  if (drag_ == nullptr || ending_) return;
  ending_ = true;
  std::unique_ptr<TSizingRecord> drag = std::move(drag_);
  TZnCustomPanel* edited = edited_;
  DrawSizingOutline(edited->Parent(), drag->CurrentRect);
  if (HandleAllocated() && WindowLayerRunning() && GetCapture() == HandleOrZero()) ReleaseCapture();
  // Sent before the new bounds are set, so receivers still see the panel at its old place.
  if (gEditors != nullptr) gEditors->NotifyMoved(this);
  // A receiver may have given the editor another panel, in which case the result of this drag is
  // not applied.
  if (edited_ == edited) {
    edited->SetBoundsRect(drag->CurrentRect);
    edited->SetInternalState(edited->InternalState() & ~(isMoving | isSizing));
    PlaceOverControl();
  }
  ending_ = false;
}

void TSizeEditor::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || drag_ != nullptr) return;
  const TPoint p{x, y};
  const TSkinBoxSides sides = HandleSides(HandleAt(p));
  if (sides == 0) return;
  // Tells a plain click from a drag; the first point is passed on, so the distance moved during
  // the test counts too.
  if (DragDetect(Handle(), p)) StartSizing(sides, p);
}

void TSizeEditor::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (drag_ != nullptr) {
    Track(ClientToScreen(TPoint{x, y}), shift);
  } else {
    UpdateCursorAt(TPoint{x, y});
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TSizeEditor::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) EndDrag();
  TCustomControl::MouseUp(button, shift, x, y);
}

void TSizeEditor::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      // Claims the background as erased, so nothing is filled behind the grips.
      m.Result = 1;
      return;
    case WM_CAPTURECHANGED:
      // Losing the capture for whatever reason ends the drag and keeps the last outlined
      // rectangle; it does not cancel it.
      EndDrag();
      TCustomControl::WndProc(m);
      return;
    case WM_SETCURSOR:
      if (m.WParam == HandleOrZero() && HandleAllocated()) {
        ::zn::SetCursor(TZnCursor::CursorFor(cursorKind_, ""));
        m.Result = 1;
        return;
      }
      TCustomControl::WndProc(m);
      return;
    default:
      TCustomControl::WndProc(m);
      return;
  }
}

// --- TSizeEditorList ---------------------------------------------------------------------------

TSizeEditorList::TSizeEditorList()
    : onChanged_(std::make_unique<TSignal>()), onMoved_(std::make_unique<TSignal>()) {}

TSizeEditorList::~TSizeEditorList() { Clear(); }

void TSizeEditorList::Add(TSizeEditor* editor) {
  // The record lives on the stack, so receivers may read it only during the call. 1 stands for an
  // added editor, which is not in the list yet, and 0 for a removed one, which still is.
  TSizeEditorChange change{editor, 1};
  onChanged_->Send(this, nullptr, reinterpret_cast<intptr_t>(&change));
  editors_.push_back(editor);
}

void TSizeEditorList::Remove(TSizeEditor* editor) {
  auto it = std::find(editors_.begin(), editors_.end(), editor);
  if (it == editors_.end()) return;
  TSizeEditorChange change{editor, 0};
  onChanged_->Send(this, nullptr, reinterpret_cast<intptr_t>(&change));
  // Searched again, because a receiver that changed the list would have made the first iterator
  // invalid.
  editors_.erase(std::find(editors_.begin(), editors_.end(), editor));
}

void TSizeEditorList::Clear() {
  // Each editor leaves the list as it is freed.
  while (!editors_.empty()) delete editors_.back();
}

void TSizeEditorList::MoveBy(int32_t dx, int32_t dy, TSkinBoxSides sides) {
  // Works on a copy, so a change to the list caused by new bounds does not disturb the loop.
  for (TSizeEditor* editor : std::vector<TSizeEditor*>(editors_)) {
    TZnCustomPanel* panel = editor->EditedControl();
    if (panel == nullptr) continue;
    TRect r = panel->BoundsRect();
    if ((sides & fsLeft) != 0) r.Left += dx;
    if ((sides & fsRight) != 0) r.Right += dx;
    if ((sides & fsTop) != 0) r.Top += dy;
    if ((sides & fsBottom) != 0) r.Bottom += dy;
    const TSize min = panel->CalcAutoSize();
    // Keeps the left edge and grows to the minimum: 10 to 60 shrunk by 8 is 42 wide, and a minimum
    // of 45 puts the right edge at 55.
    r.Right = r.Left + std::max(r.Right - r.Left, min.cx);
    r.Bottom = r.Top + std::max(r.Bottom - r.Top, min.cy);
    panel->SetBoundsRect(r);
    editor->PlaceOverControl();
  }
}

void TSizeEditorList::NotifyMoved(TSizeEditor* editor) { onMoved_->Send(editor, nullptr, 0); }

TSizeEditorList* SizeEditors() { return gEditors; }

void RegisterSizeEditors() {
  if (gEditors == nullptr) gEditors = new TSizeEditorList();
}

void UnregisterSizeEditors() {
  TSizeEditorList* list = gEditors;
  if (list == nullptr) return;
  // The global pointer must still be set here: Clear deletes the editors until the list is empty,
  // and each takes itself out through that pointer.
  delete list;
  gEditors = nullptr;
}

void SizeEditorKey(TZnCustomPanel&, uint16_t& key, TShiftState shift) {
  // Any other modifier, such as Ctrl, leaves the key to other handlers.
  if ((shift & ~(ssShift | ssAlt)) != 0 || gEditors == nullptr) return;
  // Shift drags only right and bottom, which sizes; without it all four sides shift. Alt reduces
  // the grid step to one pixel.
  const TSkinBoxSides sides = (shift & ssShift) != 0 ? 12 : 15;
  const int32_t step = (shift & ssAlt) != 0 ? 1 : DesignGridStep;
  int32_t dx = 0;
  int32_t dy = 0;
  switch (key) {
    case VK_LEFT:
      dx = -step;
      break;
    case VK_UP:
      dy = -step;
      break;
    case VK_RIGHT:
      dx = step;
      break;
    case VK_DOWN:
      dy = step;
      break;
    default:
      return;
  }
  gEditors->MoveBy(dx, dy, sides);
  // Marks the key as used; keys other than the arrows have returned above unchanged.
  key = 0;
}

}  // namespace zn
