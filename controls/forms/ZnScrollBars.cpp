// Scroll bars, scroll panels, their client panels and the scroll box.
#include "controls/forms/ZnScrollBars.h"

#include <algorithm>
#include <cmath>

#include "controls/platform/SystemValues.h"
#include "foundation/Helpers.h"

namespace zn {

namespace {

// lo when hi is below lo.
int32_t ClampTo(int32_t value, int32_t lo, int32_t hi) { return std::max(lo, std::min(value, hi)); }

// To the nearest integer, ties to even.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Double-click messages count as presses, because Windows sends one in place of the second
// button-down of a quick pair.
bool IsPressMessage(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK;
}

// A part of the bar: custom aligned, never focused, no press tracking.
template <typename T>
T* MakePart(TZnCustomScrollBar& bar, uint16_t imageStyle) {
  // The image style is the caller's choice per part. Handlers and the image name follow later, so
  // a part is usable only after the constructor has wired it and `ApplyImages` has run.
  auto* part = new T();
  part->SetAlign(alCustom);
  part->PressTracking = false;
  part->SetOption(11, false);
  part->SetTabStop(false);
  part->Image().SetStyle(imageStyle);
  part->Image().SetBorder(0);
  part->SetParent(&bar);
  return part;
}

}  // namespace

// --- TZnCustomScrollBar -------------------------------------------------------------------------

TZnCustomScrollBar::TZnCustomScrollBar(TComponent* owner) : TZnCustomPanel(owner) {
  SetColor(0xA8A8A8);
  SetFrameWidth(0);
  SetSkinType(skScrollBar);
  // The system's horizontal bar height serves as the starting thickness for both kinds;
  // `SetThickness` can replace it.
  thickness_ = GetSystemMetrics(SM_CYHSCROLL);
  SetBounds(Left(), Top(), 200, thickness_);
  constexpr uint16_t kArrowStyle = isShrink | isProportional;
  backButton_ = MakePart<TZnButton>(*this, kArrowStyle);
  forwardButton_ = MakePart<TZnButton>(*this, kArrowStyle);
  thumb_ = MakePart<TZnThumbButton>(*this, isHide);
  for (TZnButton* arrow : {backButton_, forwardButton_}) {
    arrow->OnMouseDown = [this](TControl& sender, TMouseButton button, TShiftState, int32_t, int32_t) {
      ArrowDown(sender, button);
    };
    // Releasing any button ends the repeat, although only the left one starts it in `ArrowDown`.
    arrow->OnMouseUp = [this](TControl&, TMouseButton, TShiftState, int32_t, int32_t) { StopAutoScroll(); };
  }
  thumb_->OnMouseDown = [this](TControl&, TMouseButton button, TShiftState, int32_t, int32_t) {
    ThumbDown(button);
  };
  thumb_->OnSizingEnd = [this](TZnCustomPanel&) { ThumbReleased(); };
  // Needs all three parts, since it sets an image name on each of them.
  ApplyImages();
  // The timer starts disabled and runs only between `StartAutoScroll` and `StopAutoScroll`, which
  // both allow for its absence.
  repeatTimer_ = std::make_unique<TTimer>();
  repeatTimer_->SetEnabled(false);
  repeatTimer_->SetOnTimer([this](TTimer&) { RepeatTick(); });
}

TZnCustomScrollBar::~TZnCustomScrollBar() { repeatTimer_.reset(); }

void TZnCustomScrollBar::ApplyImages() {
  const bool horizontal = kind_ == sbHorizontal;
  thumb_->Image().SetImageName(horizontal ? "res>ctl_scroll_thumb_horiz" : "res>ctl_scroll_thumb_vert");
  backButton_->Image().SetImageName(horizontal ? "res>ctl_scroll_left" : "res>ctl_scroll_up");
  forwardButton_->Image().SetImageName(horizontal ? "res>ctl_scroll_right" : "res>ctl_scroll_down");
}

void TZnCustomScrollBar::RealignBar() { Realign(); }

// --- Range and position ---

void TZnCustomScrollBar::SetMax(int32_t value) {
  // Keeps page and position inside a shrunken range. With page 30 and position 70, a maximum of 80
  // moves the position to 50, while a maximum of 20 cuts the page to 20, and `SetPageSize` then
  // brings the position to 0.
  if (value == max_) return;
  max_ = value;
  if (max_ < pageSize_) {
    SetPageSize(max_);
  } else if (max_ < position_ + pageSize_) {
    SetPosition(max_ - pageSize_);
  }
  RealignBar();
}

void TZnCustomScrollBar::SetPageSize(int32_t value) {
  // The page cannot exceed the maximum, so a caller that raises both must set the maximum first:
  // with maximum 0, a page of 200 is stored as 0.
  const int32_t page = ClampTo(value, 0, max_);
  if (page == pageSize_) return;
  pageSize_ = page;
  // A larger page lowers the last valid position: with maximum 100 and position 70, a page of 50
  // moves the position to 50. The scroll is reported with `scPosition`.
  SetPosition(ClampTo(position_, 0, max_ - pageSize_));
  // Needed even after `SetPosition`, which returns early when the position still fits, while the
  // thumb length depends on the page.
  RealignBar();
}

void TZnCustomScrollBar::SetPosition(int32_t value) { ScrollTo(scPosition, value); }

// The common path for position changes by step, code or drag. The value is clamped to 0 through
// `max_ - pageSize_`, and a request that ends at the current position raises no event.
void TZnCustomScrollBar::ScrollTo(uint8_t code, int32_t value) {
  int32_t position = ClampTo(value, 0, max_ - pageSize_);
  if (position == position_) return;
  // Runs before the position is stored: during the call `position_` still holds the old value, and
  // a listener may alter the new one through the reference. What it leaves there is what gets
  // stored.
  ScrollNotify(code, position);
  position_ = position;
  RealignBar();
}

void TZnCustomScrollBar::ScrollStep(uint8_t code) {
  // Targets may lie outside the range because `ScrollTo` clamps them. A code without a case keeps
  // the current position, so nothing happens and nothing is reported.
  int32_t target = position_;
  switch (code) {
    case scLineBack:
      target = position_ - LineStep;
      break;
    case scLineForward:
      target = position_ + LineStep;
      break;
    case scPageBack:
      target = position_ - pageSize_;
      break;
    case scPageForward:
      target = position_ + pageSize_;
      break;
    case scTop:
      target = 0;
      break;
    case scBottom:
      // `ScrollTo` turns this into the last valid position: with maximum 100 and page 30 it
      // becomes 70.
      target = max_;
      break;
    default:
      break;
  }
  ScrollTo(code, target);
}

void TZnCustomScrollBar::ScrollBy(int32_t delta) {
  // Gets the requested distance before clamping, so it can be larger than the actual movement, and
  // it fires even when the bar is already at its end.
  if (OnScrollBy) OnScrollBy(this, delta);
  SetPosition(position_ + delta);
}

void TZnCustomScrollBar::ScrollNotify(uint8_t code, int32_t& position) {
  if (OnScroll) OnScroll(this, code, position);
}

void TZnCustomScrollBar::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  ApplyImages();
  RealignBar();
}

void TZnCustomScrollBar::SetThickness(int32_t value) {
  if (value == thickness_) return;
  // Only the size across the bar changes, height for a horizontal bar and width for a vertical
  // one; the length is left to the layout.
  thickness_ = value;
  if (kind_ == sbHorizontal) {
    SetHeight(value);
  } else {
    SetWidth(value);
  }
}

TSize TZnCustomScrollBar::GetContentSize() const {
  // Zero along the bar's length means that the bar asks for no particular length, only for its
  // thickness.
  return kind_ == sbHorizontal ? TSize{0, thickness_} : TSize{thickness_, 0};
}

// --- Layout ---

void TZnCustomScrollBar::CalcLayout() {
  // Computes the four rectangles from the inner area, the range and the position without moving
  // any control; `AlignControls` and `PlaceThumb` apply them. Example: length 240, breadth 20,
  // maximum 100, page 25 and position 30 give a track of 200, a thumb of 50 and a thumb offset of
  // 20 + 60 = 80.
  const TRect inner = GetInnerRect();
  const bool horizontal = kind_ == sbHorizontal;
  const int32_t length = std::max(0, horizontal ? inner.Right - inner.Left : inner.Bottom - inner.Top);
  const int32_t breadth = std::max(0, horizontal ? inner.Bottom - inner.Top : inner.Right - inner.Left);
  int32_t back = breadth;
  int32_t forward = breadth;
  // Square arrows no longer leave a track here, so they share the length and the track becomes 0.
  // The subtraction gives the odd pixel to the forward arrow: length 31 splits into 15 and 16.
  if (2 * breadth >= length) {
    back = length / 2;
    forward = length - back;
  }
  const int32_t track = length - back - forward;
  const double scale = max_ > 0 ? static_cast<double>(track) / max_ : 0.0;
  // The minimum of 10 keeps the thumb large enough to grab when the page is a tiny part of the
  // range.
  const int32_t thumbLength = std::max(10, RoundEven(pageSize_ * scale));
  const int32_t range = max_ - pageSize_;
  // Positions need their own scale because the thumb may be longer than its proportional size.
  // With track 200, maximum 1000 and page 10, the thumb is 10, not 2, and position 990 maps to
  // 190, so the thumb ends exactly at the track's end.
  const double scale2 = range > 0 ? static_cast<double>(track - thumbLength) / range : 0.0;
  const int32_t offset = RoundEven(position_ * scale2) + back;
  if (horizontal) {
    backRect_ = TRect{inner.Left, inner.Top, inner.Left + back, inner.Bottom};
    forwardRect_ = TRect{inner.Right - forward, inner.Top, inner.Right, inner.Bottom};
    trackRect_ = TRect{inner.Left + back, inner.Top, inner.Right - forward, inner.Bottom};
    thumbRect_ = TRect{inner.Left + offset, inner.Top, inner.Left + offset + thumbLength, inner.Bottom};
  } else {
    backRect_ = TRect{inner.Left, inner.Top, inner.Right, inner.Top + back};
    forwardRect_ = TRect{inner.Left, inner.Bottom - forward, inner.Right, inner.Bottom};
    trackRect_ = TRect{inner.Left, inner.Top + back, inner.Right, inner.Bottom - forward};
    thumbRect_ = TRect{inner.Left, inner.Top + offset, inner.Right, inner.Top + offset + thumbLength};
  }
}

// The inverse of the offset computed in `CalcLayout`, read from the thumb's actual bounds. With
// track 200, thumb 50, maximum 100 and page 25, one position unit is 2 pixels, so a thumb moved 60
// pixels gives 30. `trackRect_` must be current.
int32_t TZnCustomScrollBar::PositionOfThumb() const {
  const bool horizontal = kind_ == sbHorizontal;
  const int32_t trackLength = horizontal ? trackRect_.Right - trackRect_.Left : trackRect_.Bottom - trackRect_.Top;
  const int32_t thumbLength = horizontal ? thumb_->Width() : thumb_->Height();
  // In both cases there is no distance to move or no range to cover, and the divisions below would
  // have a zero divisor.
  if (thumbLength == trackLength || max_ == pageSize_) return 0;
  const double perUnit = static_cast<double>(trackLength - thumbLength) / (max_ - pageSize_);
  const int32_t moved = horizontal ? thumb_->Left() - trackRect_.Left : thumb_->Top() - trackRect_.Top;
  return RoundEven(moved / perUnit);
}

void TZnCustomScrollBar::PlaceThumb() {
  const int32_t trackLength = kind_ == sbHorizontal ? trackRect_.Right - trackRect_.Left
                                                    : trackRect_.Bottom - trackRect_.Top;
  // The thumb is at least 10 long, so it is hidden on a track too short to hold it.
  const bool show = trackLength > 9;
  if (show != thumb_->Visible()) thumb_->SetVisible(show);
  thumb_->SetBoundsRect(thumbRect_);
}

void TZnCustomScrollBar::CreateWnd() {
  TZnCustomPanel::CreateWnd();
  // `AlignControls` does nothing until the window handle exists, so the parts get their first
  // placement here.
  Realign();
}

void TZnCustomScrollBar::AlignControls(TControl* control, TRect& rect) {
  (void)control;
  (void)rect;
  // The `aligning_` flag stops re-entry: moving the parts, or the `RealignBar` call inside
  // `ScrollTo`, can ask for alignment again while this pass is still running.
  if (aligning_ || !HandleAllocated() || IsDestroyingControl()) return;
  aligning_ = true;
  DisableAlign();
  CalcLayout();
  backButton_->SetBoundsRect(backRect_);
  forwardButton_->SetBoundsRect(forwardRect_);
  // The direction reverses during a drag. Normally the position places the thumb; here the thumb
  // gives the position, and calling `PlaceThumb` would pull it away from the mouse.
  if ((thumb_->InternalState() & (isSizing | isMoving)) != 0) {
    // A drag is under way: the thumb keeps its place, which gives the position.
    ScrollTo(scTrack, PositionOfThumb());
    Invalidate();
    UpdateWindow(Handle());
  } else {
    PlaceThumb();
  }
  // Cleared before `EnableAlign` so that requests made during this pass do not start another one.
  // `aligning_` stays set until after that call for the same reason.
  SetControlState(ControlState() & ~csAlignmentNeeded);
  EnableAlign();
  aligning_ = false;
  Invalidate();
  // Paints at once instead of waiting for the next paint message, so the bar keeps up with a drag
  // or a repeat.
  UpdateWindow(Handle());
}

// --- Painting ---

void TZnCustomScrollBar::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  // Only paging shades the bar: the stretch between the thumb and the end being paged towards.
  // `StopAutoScroll` sets `scEnd`, which ends the shading at the next paint.
  if (repeatCode_ != scPageBack && repeatCode_ != scPageForward) return;
  const TRect inner = GetInnerRect();
  TRect pressed = inner;
  if (kind_ == sbHorizontal) {
    if (repeatCode_ == scPageBack) {
      pressed.Right = thumbRect_.Left;
    } else {
      pressed.Left = thumbRect_.Right;
    }
  } else if (repeatCode_ == scPageBack) {
    pressed.Bottom = thumbRect_.Top;
  } else {
    pressed.Top = thumbRect_.Bottom;
  }
  canvas.FillRect(pressed, ShiftColor(Color(), -10));
}

// --- Auto-repeat ---

void TZnCustomScrollBar::StartAutoScroll(uint8_t code) {
  // Set before the first step, because that step can repaint the bar immediately and
  // `PaintForeground` reads the code.
  repeatCode_ = code;
  ScrollStep(code);
  if (repeatTimer_ == nullptr) return;
  // Each press starts again with the first-repeat interval; `RepeatTick` switches to the
  // next-repeat interval after one tick.
  repeatTimer_->SetInterval(kScrollFirstRepeat);
  repeatTimer_->SetEnabled(true);
}

void TZnCustomScrollBar::StopAutoScroll() {
  // `scEnd` has no case in `ScrollStep`, so a tick that still arrives scrolls nothing.
  repeatCode_ = scEnd;
  if (repeatTimer_ != nullptr) repeatTimer_->SetEnabled(false);
}

void TZnCustomScrollBar::RepeatTick() {
  // Once the end of the range is reached, `ScrollTo` finds no change, so further ticks raise no
  // events.
  ScrollStep(repeatCode_);
  if (repeatTimer_ != nullptr && repeatTimer_->Interval() != kScrollNextRepeat)
    repeatTimer_->SetInterval(kScrollNextRepeat);
}

void TZnCustomScrollBar::ArrowDown(TControl& sender, TMouseButton button) {
  if (button != mbLeft) return;
  StartAutoScroll(&sender == backButton_ ? scLineBack : scLineForward);
}

void TZnCustomScrollBar::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseDown(button, shift, x, y);
  const int32_t along = kind_ == sbHorizontal ? x : y;
  const int32_t thumbStart = kind_ == sbHorizontal ? thumbRect_.Left : thumbRect_.Top;
  // Paging direction comes from the side of the thumb that was pressed, as placed by the last
  // layout. The arrows and the thumb are child controls with handlers of their own.
  StartAutoScroll(along < thumbStart ? scPageBack : scPageForward);
  Invalidate();
}

void TZnCustomScrollBar::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseUp(button, shift, x, y);
  StopAutoScroll();
  // Removes the paging shade; the repeat code must already be reset by then.
  Invalidate();
}

// --- Thumb drag ---

void TZnCustomScrollBar::ThumbDown(TMouseButton button) {
  (void)button;
  // Saved before sizing begins, since the drag changes `position_` and `ThumbReleased` compares
  // the two.
  dragStart_ = position_;
  // Both edges of the axis move together: the thumb moves along the track only.
  const TSkinBoxSides sides = kind_ == sbHorizontal ? fsLeft | fsRight : fsTop | fsBottom;
  thumb_->BeginSizing(sides, trackRect_);
}

void TZnCustomScrollBar::ThumbReleased() {
  // `scEnd` reports a drag that changed nothing or stopped in the middle. With maximum 100 and
  // page 25, a drag from 30 to 0 reports `scTop`, and one to 75 reports `scBottom`.
  uint8_t code = scEnd;
  if (position_ != dragStart_) {
    if (position_ == 0) {
      code = scTop;
    } else if (position_ == max_ - pageSize_) {
      code = scBottom;
    }
  }
  int32_t position = position_;
  // Calls the event directly, not through `ScrollNotify`, so the `TZnPanelScroll` override does
  // not run here. The listener may change the position, which is clamped again before it is
  // stored.
  if (OnScroll) OnScroll(this, code, position);
  position_ = ClampTo(position, 0, max_ - pageSize_);
  RealignBar();
}

// --- TZnPanelScroll -------------------------------------------------------------------------

void TZnPanelScroll::ScrollNotify(uint8_t code, int32_t& position) {
  // The event comes first, so the panel receives the position as the listener left it. A bar whose
  // parent is not a scroll panel only raises the event.
  TZnCustomScrollBar::ScrollNotify(code, position);
  if (auto* panel = dynamic_cast<TZnCustomScrollPanel*>(Parent())) panel->Scrolled(*this, position);
}

// --- Client panels --------------------------------------------------------------------------

bool ForwardClientMessage(TWinControl& client, TMessage& message, bool keyNotifications) {
  const uint32_t msg = message.Msg;
  // Relies on the numeric order of the Windows messages: moves, the left, right and middle button
  // messages and the vertical wheel lie in this range.
  const bool mouse = msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL;
  const bool forwarded = mouse || msg == WM_KEYDOWN || msg == WM_HSCROLL || msg == WM_VSCROLL ||
                         msg == WM_CAPTURECHANGED || msg == CM_CHILDKEY || msg == CM_CONTROLCHANGE ||
                         (keyNotifications && (msg == CN_KEYDOWN || msg == CN_KEYUP));
  if (!forwarded) return false;
  TWinControl* parent = client.Parent();
  if (parent == nullptr) return true;  // dropped
  // A copy is changed so that the sender's message keeps its own coordinates. For a client at (3,
  // 5), the point (10, 20) reaches the parent as (13, 25). Only the result is copied back.
  TMessage passed = message;
  // The wheel carries a screen point, every other mouse message one of the client area.
  if (mouse && msg != WM_MOUSEWHEEL)
    passed.LParam = MakePointParam(ParamX(message.LParam) + client.Left(), ParamY(message.LParam) + client.Top());
  parent->WndProc(passed);
  message.Result = passed.Result;
  return true;
}

TZnScrollClientPanel::TZnScrollClientPanel(TComponent* owner) : TZnCustomPanel(owner) {}

TZnCustomScrollPanel* TZnScrollClientPanel::ScrollParent() const {
  // Null when the parent is missing or is another kind of control; the callers then use the plain
  // panel behaviour or do nothing.
  return dynamic_cast<TZnCustomScrollPanel*>(Parent());
}

void TZnScrollClientPanel::CreateParams(TControlParams& params) {
  TZnCustomPanel::CreateParams(params);
  if (clipChildren_) params.Style |= WS_CLIPCHILDREN;
}

TSize TZnScrollClientPanel::GetContentSize() const {
  TZnCustomScrollPanel* panel = ScrollParent();
  if (panel == nullptr) return TZnCustomPanel::GetContentSize();
  // Starts at zero so that the size is defined even if the panel leaves it alone.
  TSize size{0, 0};
  panel->GetClientContentSize(size);
  return size;
}

void TZnScrollClientPanel::PaintForeground(TCanvas& canvas) {
  if (TZnCustomScrollPanel* panel = ScrollParent()) {
    panel->PaintClient(canvas);
    return;
  }
  TZnCustomPanel::PaintForeground(canvas);
}

void TZnScrollClientPanel::AlignControls(TControl* control, TRect& rect) {
  TZnCustomPanel::AlignControls(control, rect);
  // During destruction the scroll panel must not be asked to react to the change.
  if (IsDestroyingControl()) return;
  if (TZnCustomScrollPanel* panel = ScrollParent()) panel->ClientAligned(control);
}

void TZnScrollClientPanel::WndProc(TMessage& message) {
  if (ForwardClientMessage(*this, message, true)) return;
  TZnCustomPanel::WndProc(message);
}

void TZnClientPanel::WndProc(TMessage& message) {
  if (ForwardClientMessage(*this, message, false)) return;
  TZnCustomPanel::WndProc(message);
}

// --- TZnCustomScrollPanel -------------------------------------------------------------------

TZnCustomScrollPanel::TZnCustomScrollPanel(TComponent* owner) : TZnCustomPanel(owner) {
  // A column holds a row and, below it, the horizontal bar; the row holds the client panel and, to
  // its right, the vertical bar. The row is added before the horizontal bar joins the column,
  // which puts it on top.
  TZnLayout* outer = TZnLayout::CreateFor(this, false, lkColumn);
  outer->SetMargin(0);
  outer->SetSpacing(0);
  innerLayout_ = outer->AddRow();
  innerLayout_->SetMargin(0);
  innerLayout_->SetSpacing(0);
  SetFrame(fsSunken);
  SetColor(0xFFFFFF);
  SetTabStop(true);

  auto makeBar = [this](uint8_t kind) {
    // Both bars start hidden with an empty range. The range is set before the parent, so no scroll
    // panel can be notified at this point.
    auto* bar = new TZnPanelScroll();
    bar->SetMax(0);
    bar->SetPageSize(0);
    bar->SetVisible(false);
    bar->SetKind(kind);
    bar->SetParent(this);
    return bar;
  };
  horizScroll_ = makeBar(sbHorizontal);
  horizScroll_->SetLayout(outer);
  horizScroll_->SetHeightMode(1);

  clientPanel_ = new TZnScrollClientPanel();
  clientPanel_->SetFrameWidth(0);
  clientPanel_->SetParent(this);
  // The client area is what the user sees of the panel: it shows the panel's own colour
  // (white, or whatever a caller sets), not the default colour of a bare panel.
  clientPanel_->SetParentColor(true);
  clientPanel_->SetLayout(innerLayout_);
  clientPanel_->OnResize = [this](TControl&) { ClientResized(); };

  vertScroll_ = makeBar(sbVertical);
  vertScroll_->SetLayout(innerLayout_);
  vertScroll_->SetWidthMode(1);
  // Until now the virtual methods that use the client panel took their fallback path, because it
  // did not exist yet. `CursorChanged` has to follow this line, or it would do nothing.
  built_ = true;
  CursorChanged();
}

// Sends calls made during the rest of the destruction back to the fallback paths instead of to the
// client panel.
TZnCustomScrollPanel::~TZnCustomScrollPanel() { built_ = false; }

TWinControl* TZnCustomScrollPanel::GetClientPanel() {
  return built_ ? static_cast<TWinControl*>(clientPanel_) : this;
}

void TZnCustomScrollPanel::CursorChanged() {
  if (built_) clientPanel_->Cursor().Assign(Cursor());
}

void TZnCustomScrollPanel::OptionsChanged(uint32_t changed) {
  TZnCustomPanel::OptionsChanged(changed);
  if (built_ && (changed & opDesign) != 0) clientPanel_->SetOption(5, (Options() & opDesign) != 0);
}

void TZnCustomScrollPanel::LockUpdate(bool lock, bool repaint) {
  if (!built_) {
    TZnCustomPanel::LockUpdate(lock, repaint);
    return;
  }
  // Locks are counted on the client panel. With nested locks, a pending scroll update waits until
  // the last unlock brings the count to 0.
  clientPanel_->LockUpdate(lock, repaint);
  if (!lock && updatePending_ && clientPanel_->LockCount() == 0) {
    updatePending_ = false;
    UpdateScrollBars();
  }
}

void TZnCustomScrollPanel::RequestScrollUpdate() {
  // Merges repeated requests into one update. A request made before the window handle exists is
  // not remembered, as there is no window to post to.
  if (updatePending_ || !HandleAllocated() || !built_) return;
  updatePending_ = true;
  if ((clientPanel_->InternalState() & isUpdateLocked) != 0) return;  // the unlock runs it
  // Posted rather than run directly, so that a request made in the middle of an alignment is
  // handled after it has finished.
  PostMessage(Handle(), WM_ZN_SCROLLUPDATE, 1);
}

void TZnCustomScrollPanel::InvalidateClient() {
  if (!HandleAllocated() || (InternalState() & isUpdateLocked) != 0) return;
  if ((clientPanel_->InternalState() & isUpdateLocked) != 0) return;
  clientPanel_->Invalidate();
}

void TZnCustomScrollPanel::InvalidateClientRect(const TRect& rect) {
  if ((InternalState() & isUpdateLocked) != 0 || (clientPanel_->InternalState() & isUpdateLocked) != 0) return;
  clientPanel_->InvalidateRect(rect);
}

void TZnCustomScrollPanel::ScrollClient(const TRect& rect, int32_t dx, int32_t dy) {
  if (!clientPanel_->HandleAllocated()) return;
  // The same rectangle limits both the source and the clipping, so pixels outside it stay
  // untouched. The uncovered strip is invalidated; child windows are not moved.
  ScrollWindowEx(clientPanel_->Handle(), dx, dy, &rect, &rect, nullptr, SW_INVALIDATE);
}

void TZnCustomScrollPanel::HandleScrollMessage(TZnCustomScrollBar& bar, uintptr_t code) {
  // The low word holds the scroll code. Only step and end codes are handled; thumb tracking codes
  // are ignored because the bar controls do their own dragging.
  const uint16_t scroll = static_cast<uint16_t>(code & 0xFFFF);
  switch (scroll) {
    case scLineBack:
    case scLineForward:
    case scPageBack:
    case scPageForward:
    case scTop:
    case scBottom:
      bar.ScrollStep(static_cast<uint8_t>(scroll));
      break;
    default:
      break;
  }
}

void TZnCustomScrollPanel::HandleWheel(int32_t delta) {
  TZnCustomScrollBar* bar = nullptr;
  // The vertical bar has priority; the wheel moves the horizontal one only when the whole height
  // already fits. If both directions fit, nothing scrolls.
  if (vertScroll_->PageSize() < vertScroll_->Max()) {
    bar = vertScroll_;
  } else if (horizScroll_->PageSize() < horizScroll_->Max()) {
    bar = horizScroll_;
  }
  if (bar == nullptr) return;
  uint32_t lines = 3;
  if (!SystemParametersInfo(SPI_GETWHEELSCROLLLINES, &lines)) lines = 3;
  // A positive delta means the wheel was turned away from the user, hence the minus sign. One
  // notch of 120 with 3 lines and a line step of 10 scrolls by -30.
  bar->ScrollBy(-(delta / WHEEL_DELTA) * static_cast<int32_t>(lines) * bar->LineStep);
}

void TZnCustomScrollPanel::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_ZN_SCROLLUPDATE:
      if (message.WParam == 1) {
        // Cleared before the update runs, so that a request raised during it can be queued instead
        // of being swallowed.
        updatePending_ = false;
        UpdateScrollBars();
        return;
      }
      break;
    case WM_HSCROLL:
      HandleScrollMessage(*horizScroll_, message.WParam);
      return;
    case WM_VSCROLL:
      HandleScrollMessage(*vertScroll_, message.WParam);
      return;
    case WM_MOUSEWHEEL:
      if (IsBlocked()) break;
      HandleWheel(HighWordSigned(message.WParam));
      // Marks the wheel message as handled; for a forwarded message, `ForwardClientMessage` passes
      // this result back to the client.
      message.Result = 1;
      return;
    default:
      // Presses on the client area arrive here through forwarding, so clicking the content focuses
      // the panel. The press then continues to the base class.
      if (IsPressMessage(message.Msg) && !IsBlocked() && Visible() && CanFocus() && !Focused()) {
        SetFocus();
        // Focus handlers may start destroying the control, in which case the message must not be
        // processed further.
        if (IsDestroyingControl()) return;
      }
      break;
  }
  TZnCustomPanel::WndProc(message);
}

// --- The scroll box -------------------------------------------------------------------------

TZnScrollBoxPanel::TZnScrollBoxPanel(TComponent* owner) : TZnCustomPanel(owner) { SetFrameWidth(0); }

TZnScrollBox* TZnScrollBoxPanel::GetScrollBox() const {
  if (Parent() == nullptr) return nullptr;
  // The inner panel sits in the client panel, which sits in the box, so the box is the
  // grandparent.
  return dynamic_cast<TZnScrollBox*>(Parent()->Parent());
}

void TZnScrollBoxPanel::PaintBackground(TCanvas& canvas) {
  TZnScrollBox* box = PaintedByBox ? GetScrollBox() : nullptr;
  if (box != nullptr) {
    box->PaintInnerBackground(canvas);
  } else {
    TZnCustomPanel::PaintBackground(canvas);
  }
}

void TZnScrollBoxPanel::PaintForeground(TCanvas& canvas) {
  TZnScrollBox* box = PaintedByBox ? GetScrollBox() : nullptr;
  if (box != nullptr) {
    box->PaintInnerForeground(canvas);
  } else {
    TZnCustomPanel::PaintForeground(canvas);
  }
}

TZnScrollBox::TZnScrollBox(TComponent* owner) : TZnCustomScrollPanel(owner) {
  SetSkinType(skEditor);
  SetParentColor(true);
  innerPanel_ = new TZnScrollBoxPanel();
  // Mode 2 makes `ArrangeInnerPanel` keep the panel's own width and height instead of deriving
  // them from the content or the client area.
  innerPanel_->SetWidthMode(2);
  innerPanel_->SetHeightMode(2);
  innerPanel_->SetParent(&ClientPanel());
}

void TZnScrollBox::ArrangeInnerPanel() {
  // Resizing the inner panel can trigger scrolling or alignment that leads back here; the flag
  // ends that loop.
  if (arranging_) return;
  arranging_ = true;
  TZnScrollClientPanel& client = ClientPanel();
  client.DisableAlign();
  const TSize content = innerPanel_->CalcAutoSize();
  auto extent = [](uint8_t mode, int32_t contentSize, int32_t clientSize, int32_t own) {
    // Mode 0 fills at least the client area: content 300 in a client of 400 gives 400, content 500
    // gives 500. Mode 1 follows the content alone.
    if (mode == 0) return std::max(contentSize, clientSize);
    if (mode == 1) return contentSize;
    return own;
  };
  const int32_t width = extent(innerPanel_->WidthMode(), content.cx, client.Width(), innerPanel_->Width());
  const int32_t height = extent(innerPanel_->HeightMode(), content.cy, client.Height(), innerPanel_->Height());
  // Scrolling is done by moving the panel: an offset of 40 places its edge at -40 in the client
  // area.
  innerPanel_->SetBounds(-horizOffset_, -vertOffset_, width, height);
  client.EnableAlign();
  arranging_ = false;
}

void TZnScrollBox::UpdateScrollBars() {
  const TSize content = innerPanel_->CalcAutoSize();
  // In mode 0 the panel's width may just be the client's earlier width. With content 300, a panel
  // stretched to 400 and a client now 350 wide, comparing the panel would show a needless bar;
  // comparing the content does not.
  const int32_t wantedWidth = innerPanel_->WidthMode() != 0 ? innerPanel_->Width() : content.cx;
  const int32_t wantedHeight = innerPanel_->HeightMode() != 0 ? innerPanel_->Height() : content.cy;
  TZnScrollClientPanel& client = ClientPanel();
  HorizScroll().SetVisible(client.Width() < wantedWidth);
  // The maximum goes before the page size, because `SetPageSize` limits the page to the current
  // maximum.
  HorizScroll().SetMax(innerPanel_->Width());
  HorizScroll().SetPageSize(client.Width());
  VertScroll().SetVisible(client.Height() < wantedHeight);
  VertScroll().SetMax(innerPanel_->Height());
  VertScroll().SetPageSize(client.Height());
  // Setting the ranges arranges the panel only if a position changed, so this call covers the
  // remaining cases.
  ArrangeInnerPanel();
}

void TZnScrollBox::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  if (&bar == &HorizScroll()) {
    // Takes the argument, not the bar's own position, which still holds the old value during the
    // notification. The other bar is not in the middle of a change, so its stored position is
    // used.
    horizOffset_ = position;
    vertOffset_ = VertScroll().Position();
  } else {
    vertOffset_ = position;
    horizOffset_ = HorizScroll().Position();
  }
  ArrangeInnerPanel();
}

void TZnScrollBox::ClientAligned(TControl* control) {
  (void)control;
  // Runs inside the client panel's alignment, so the bars are updated later by the posted message
  // or at the unlock.
  RequestScrollUpdate();
}

}  // namespace zn
