// The panel's enabling and input blocks, visibility, focus and tab order, mouse messages,
// clicks, keys, cursor and update lock.
#include <algorithm>

#include "controls/core/SizeEditor.h"
#include "controls/core/ZnControls.h"

namespace zn {

namespace {

// Shared by all panels. While it is empty, FindNextPanel skips the test and accepts panels on its
// other conditions alone.
TPanelTabFilter gTabFilter;

// The range ends at the vertical wheel. Messages numbered above it, such as those of the X
// buttons, go to PanelMessage and reach the base class from there.
bool IsMouseMessage(uint32_t msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL; }

// Windows sends a double click message in place of the second button-down, so it has to count as a
// press; otherwise the release after it would find no held bit and be dropped.
bool IsPress(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK;
}

// The held bit of a press, double click or release.
uint16_t HeldBit(uint32_t msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      return isLeftHeld;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return isRightHeld;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      return isMiddleHeld;
    // Zero makes the held mask harmless for moves and the wheel: no bit is set or cleared for
    // them.
    default:
      return 0;
  }
}

bool IsRelease(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }

}  // namespace

void SetPanelTabFilter(TPanelTabFilter filter) { gTabFilter = std::move(filter); }

// --- Enabling and blocks ------------------------------------------------------------------

void TZnCustomPanel::SetEnabled(bool enabled) {
  // Blocks are counted, so a repeated call must not get through: two SetEnabled(false) would add
  // two blocks while one SetEnabled(true) takes off only one.
  if (enabled == GetEnabled()) return;
  SetInternalState(enabled ? internalState_ & ~isDisabled : internalState_ | isDisabled);
  BlockPanelTree(*this, enabled, 1);
  // The window stays enabled: only the panel's own input is blocked.
  TCustomControl::SetEnabled(true);
}

void TZnCustomPanel::BlockPanelTree(TZnCustomPanel& panel, bool unblock, int32_t n) {
  if (n == 0) return;
  // Unblocking stops at 0, so surplus calls cannot push the count below it and swallow a later
  // block.
  panel.blockCount_ = unblock ? std::max(0, panel.blockCount_ - n) : panel.blockCount_ + n;
  // Must run before the children are visited: each child's BlockStateChanged asks whether its
  // parent is blocked, and needs the parent's new count to decide who shows the blocked look.
  panel.BlockStateChanged();
  for (int32_t i = 0; i < panel.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TZnCustomPanel*>(panel.Controls(i))) BlockPanelTree(*child, unblock, 1);
}

void TZnCustomPanel::BlockStateChanged() {
  if (!IsBlocked()) {
    SetVisualBits(vsBlocked, false);
    return;
  }
  // The hot look is dropped here because PanelMessage swallows CM_MOUSELEAVE while the panel is
  // blocked, so MouseLeave would not come to clear it.
  TVisualState state = static_cast<TVisualState>(visualState_ & ~vsHot);
  // Refreshes the cursor at once, as a blocked panel without the capture gets no MouseMove to do
  // it.
  if (WindowLayerRunning()) UpdateCursor(ScreenToClient(GetCursorPos()));
  // Only the top-most blocked panel shows the blocked look.
  auto* parent = dynamic_cast<TZnCustomPanel*>(Parent());
  if (parent != nullptr && !parent->IsBlocked()) state |= vsBlocked;
  SetVisualState(state);
}

// Keeps two pointers in step: blocker_ here and blockedPanel_ in the blocker. The panel is enabled
// exactly when it ends up without a blocker. During destruction only the pointers are updated, so
// no enabling runs on a dying panel.
void TZnCustomPanel::SetBlocker(TZnCustomPanel* blocker) {
  // The back pointer is cleared only if it still names this panel; the blocker may have moved on
  // to another one.
  if (blocker_ != nullptr && blocker_->blockedPanel_ == this) blocker_->blockedPanel_ = nullptr;
  blocker_ = blocker;
  if (blocker != nullptr) {
    // A blocker keeps one panel disabled: the one it kept before is let go.
    if (blocker->blockedPanel_ != nullptr && blocker->blockedPanel_ != this)
      blocker->blockedPanel_->SetBlocker(nullptr);
    blocker->blockedPanel_ = this;
  }
  if (!IsDestroyingControl()) SetEnabled(blocker_ == nullptr);
}

void TZnCustomPanel::SetParent(TWinControl* parent) {
  // The old parent's blocks come off before the move and the new parent's go on after it, so a
  // block of the panel's own survives. With count 2, one of them from the old parent, it drops to
  // 1, and under a parent with 2 blocks it becomes 3.
  if (parent == Parent()) return;
  if (auto* old = dynamic_cast<TZnCustomPanel*>(Parent()); old != nullptr && old->blockCount_ > 0)
    BlockPanelTree(*this, true, old->blockCount_);
  TCustomControl::SetParent(parent);
  if (auto* now = dynamic_cast<TZnCustomPanel*>(parent); now != nullptr && now->blockCount_ > 0)
    BlockPanelTree(*this, false, now->blockCount_);
  ApplyAlignClient();
}

// --- Visibility ---------------------------------------------------------------------------

void TZnCustomPanel::SetVisible(bool visible) {
  if (visible == Visible()) return;
  // Read before hiding, because a hidden window no longer has the focus. It asks the base class,
  // since the panel's own Focused() is also true for opAlwaysFocused without any real focus.
  const bool hadFocus = !visible && TCustomControl::Focused();
  if (visible) {
    // The showing bit covers the realignment, the base class's change and the form's review, and
    // is taken off only afterwards.
    SetInternalState(internalState_ | isShowing);
    if (layout_ != nullptr) layout_->Realign();
  }
  TCustomControl::SetVisible(visible);
  NotifyOwningForm();
  if (properties_ != nullptr) properties_->flags_ = visible ? 1 : 0;
  if (visible) SetInternalState(internalState_ & ~isShowing);
  // The focus is handed on last, when the panel is already hidden and the form has reviewed its
  // focused control.
  if (hadFocus) {
    if (TZnCustomPanel* next = FindFocusablePanel(this)) next->SetFocus();
  }
}

void TZnCustomPanel::VisibleChanging() {
  // Visible() still has the old value here, so true means the panel is about to hide. The isHiding
  // bit is set before the form is told, because CanFocus() refuses on it and the form's review
  // must not settle on this panel again. A panel that this one was blocking is let go as well.
  if (Visible()) {
    SetInternalState(internalState_ | isHiding);
    NotifyOwningForm();
    if (blockedPanel_ != nullptr) blockedPanel_->SetBlocker(nullptr);
  } else {
    SetInternalState(internalState_ & ~isHiding);
  }
}

// Locks nest. After two locks the first unlock leaves the count at 1 and the panel locked; the
// second brings it to 0, clears the bit and repaints if asked. Only the repaint argument of the
// unlock that reaches 0 matters.
void TZnCustomPanel::LockUpdate(bool lock, bool repaint) {
  if (lock) {
    ++lockCount_;
    SetInternalState(internalState_ | isUpdateLocked);
    return;
  }
  if (lockCount_ > 0) --lockCount_;
  if (lockCount_ == 0) {
    SetInternalState(internalState_ & ~isUpdateLocked);
    if (repaint) Invalidate();
  }
}

// --- Focus ----------------------------------------------------------------------------------

bool TZnCustomPanel::CanFocus() const {
  // The isHiding test covers the time between VisibleChanging and the end of CM_SHOWINGCHANGED,
  // when the panel may still count as visible.
  return TCustomControl::CanFocus() && (options_ & opFocusable) != 0 && !IsDestroyingControl() &&
         (internalState_ & isHiding) == 0;
}

bool TZnCustomPanel::Focused() const {
  // With opAlwaysFocused this is true without the window focus. Code that needs the real focus,
  // such as SetVisible and FocusChanged, must call TCustomControl::Focused().
  return (options_ & opAlwaysFocused) != 0 || TCustomControl::Focused();
}

void TZnCustomPanel::SetFocus() {
  // Inside a form the form makes the panel its focused control and takes the focus.
  IZnForm* form = FindOwningForm(this);
  // A panel outside a form, or the form's own panel, takes the window focus directly, since there
  // is no other control to record.
  if (form == nullptr || &form->FormPanel() == this) {
    TCustomControl::SetFocus();
    return;
  }
  // Read before FocusControl, which could change the answer. If the form was not active, its panel
  // is given the focus too.
  const bool wasActive = form->IsFormActive();
  form->FocusControl(this);
  if (!wasActive) form->FormPanel().SetFocus();
}

void TZnCustomPanel::NotifyOwningForm() {
  IZnForm* form = FindOwningForm(this);
  if (form != nullptr && &form->FormPanel() != this) form->ReviewFocusedControl();
}

void TZnCustomPanel::FocusChanged() {
  // Focus messages also arrive while a window is being torn down; the handler and the size editor
  // must not run then.
  if (IsDestroyingControl()) return;
  // A panel with option 0x8 gets a size editor whenever it gets the focus.
  if ((options_ & opSizeEditor) != 0 && sizeEditor_ == nullptr && TCustomControl::Focused()) ShowSizeEditor(true);
  UpdateFocusedState();
  if (OnFocusChange) OnFocusChange(*this);
}

void TZnCustomPanel::UpdateFocusedState() {
  const bool focused =
      HasInternalState(9) || ((options_ & opFocusedInside) != 0 && (internalState_ & isEntered) != 0);
  SetVisualBits(vsFocused, focused);
}

void TZnCustomPanel::DoEnter() {
  SetInternalState(internalState_ | isEntered);
  TCustomControl::DoEnter();
  // Only panels with opFocusedInside derive their focused look from isEntered, so the others need
  // no refresh.
  if ((options_ & opFocusedInside) != 0) UpdateFocusedState();
}

void TZnCustomPanel::DoExit() {
  SetInternalState(internalState_ & ~isEntered);
  TCustomControl::DoExit();
  if ((options_ & opFocusedInside) != 0) UpdateFocusedState();
}

TZnCustomPanel* TZnCustomPanel::FindNextPanel(TWinControl* control, bool forward, bool childrenOnly,
                                              bool tabStopsOnly) const {
  const TZnCustomPanel* current = nullptr;
  if (control != nullptr) {
    // Climbs from the control to the nearest panel, itself included, and searches from there. A
    // control with no panel above it yields null, whereas a null control is allowed and starts the
    // search at an end of the list.
    for (TControl* c = control; c != nullptr && current == nullptr; c = c->Parent())
      current = dynamic_cast<const TZnCustomPanel*>(c);
    if (current == nullptr) return nullptr;
  }
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  const int32_t n = static_cast<int32_t>(list.size());
  if (n == 0) return nullptr;
  auto found = std::find(list.begin(), list.end(), current);
  int32_t index = 0;
  int32_t steps = n;
  if (found != list.end()) {
    index = static_cast<int32_t>(found - list.begin());
    // The starting panel is not tried again, so the search returns null rather than the panel it
    // began with.
    steps = n - 1;  // the others, once each
  } else {
    // The start is placed one step before the first candidate: with 3 entries, forward starts at 2
    // and tries 0 first, and backward starts at 0 and tries 2 first.
    index = forward ? n - 1 : 0;
    if (n == 1) steps = 1;
  }
  for (int32_t step = 0; step < steps; ++step) {
    // Wraps at both ends. Adding n - 1 rather than subtracting 1 keeps the value from going
    // negative: with n = 3, index 0 going back gives (0 + 2) % 3 = 2.
    index = forward ? (index + 1) % n : (index + n - 1) % n;
    auto* p = dynamic_cast<TZnCustomPanel*>(list[static_cast<size_t>(index)]);
    if (p == nullptr || !p->CanFocus()) continue;
    if (tabStopsOnly && !p->TabStop()) continue;
    // The tab order list may hold panels nested deeper, so direct parentage is checked here.
    if (childrenOnly && p->Parent() != this) continue;
    if (gTabFilter && !gTabFilter(*p)) continue;
    return p;
  }
  return nullptr;
}

void TZnCustomPanel::SelectNextPanel(TWinControl* control, bool forward, bool tabStop) {
  // The flag picks one of two searches: true looks for tab stops at any depth, false for direct
  // children whether or not they are tab stops.
  if (TZnCustomPanel* next = FindNextPanel(control, forward, !tabStop, tabStop)) next->SetFocus();
}

// --- Cursor ---------------------------------------------------------------------------------

void TZnCustomPanel::UpdateCursor(const TPoint& point) {
  // The sides of border sizing choose the sizing cursors; without them, the arrow while
  // blocked, else the cursor's own name.
  if ((options_ & opBorderSizing) != 0) {
    // During a resize the sides stay those it began with, so the cursor keeps its shape even when
    // the mouse leaves the border.
    const TSkinBoxSides sides = sizing_ != nullptr ? sizing_->Sides : GetSizingSides(point);
    const bool l = (sides & fsLeft) != 0;
    const bool t = (sides & fsTop) != 0;
    const bool r = (sides & fsRight) != 0;
    const bool b = (sides & fsBottom) != 0;
    uint8_t kind = 0;
    // Corners are tested first, because a corner also satisfies the single-side tests below.
    // Opposite corners share one cursor.
    if ((t && l) || (b && r)) {
      kind = 6;
    } else if ((t && r) || (b && l)) {
      kind = 7;
    } else if (l || r) {
      kind = 4;
    } else if (t || b) {
      kind = 5;
    }
    if (kind != 0) {
      cursor_->SetKind(kind);
      return;
    }
  }
  cursor_->SetKind(IsBlocked() ? 1 : 0);
}

// --- Mouse ----------------------------------------------------------------------------------

TZnClickRecord TZnCustomPanel::MakeClickRecord(TMouseButton button, TShiftState shift, int32_t x,
                                               int32_t y) {
  TZnClickRecord r;
  r.Panel = this;
  r.Button = button;
  r.Shift = shift;
  r.Point = TPoint{x, y};
  r.ScreenPoint = ClientToScreen(r.Point);
  return r;
}

void TZnCustomPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Remembered only while a size editor exists; MouseMove compares against it to tell a click from
  // the start of a move.
  if (button == mbLeft && sizeEditor_ != nullptr) PressPoint = TPoint{x, y};
  TCustomControl::MouseDown(button, shift, x, y);
  if (IsDestroyingControl()) return;
  if (button == mbLeft && properties_ != nullptr && properties_->OnStartDrag) {
    // The handler starts a drag by setting data to something other than 0; leaving it at 0
    // declines.
    int32_t data = 0;
    std::unique_ptr<TPixelSurface> image;
    properties_->OnStartDrag(this, data, image);
    // The drag runs modelessly from here: its detection reads the input up to the first
    // move out of the drag rectangle, and its window takes the capture.
    if (data != 0) StartDrag(data, std::move(image));
    if (IsDestroyingControl()) return;
  }
  // A double click gives the sequence press, click, press with DoDblClick, release. The isNoClick
  // bit set here stops MouseUp from reporting a second click for that last release, after which
  // WndProc clears it.
  if ((shift & ssDouble) != 0 && (ControlStyle() & csDoubleClicks) != 0 &&
      (internalState_ & isNoClick) == 0) {
    DoDblClick(MakeClickRecord(button, shift, x, y));
    SetInternalState(internalState_ | isNoClick);
  } else {
    SetInternalState(internalState_ & ~isNoClick);
  }
}

void TZnCustomPanel::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  // (-1, -1) stands for no press. For a press at (20, 20) the square runs from 15 to 25 on both
  // axes.
  if (PressPoint.X != -1 || PressPoint.Y != -1) {
    // Leaving the square of 5 pixels around the press moves the selection.
    const TRect still{PressPoint.X - 5, PressPoint.Y - 5, PressPoint.X + 5, PressPoint.Y + 5};
    if (!PtInRect(still, TPoint{x, y}) && sizeEditor_ != nullptr) {
      // Converted through screen coordinates, since the editor has its own origin. This has to
      // come before PressPoint is reset, and the reset keeps later moves of the same press from
      // starting the move again.
      const TPoint from = sizeEditor_->ScreenToClient(ClientToScreen(PressPoint));
      PressPoint = TPoint{-1, -1};
      sizeEditor_->StartSizing(15, from);
      return;
    }
  }
  UpdateCursor(TPoint{x, y});
  // A captured mouse also reports moves outside the panel, so the point is checked before the hot
  // look is set.
  if ((options_ & opHotTrack) != 0 && PtInRect(ClientRect(), TPoint{x, y}) && !IsBlocked())
    SetVisualBits(vsHot, true);
  TCustomControl::MouseMove(shift, x, y);
  // Tracked in screen coordinates, because client coordinates shift when the resize moves the
  // panel's left or top edge.
  if (sizing_ != nullptr && !IsDestroyingControl()) TrackSizing(ClientToScreen(TPoint{x, y}));
}

void TZnCustomPanel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  PressPoint = TPoint{-1, -1};
  // A release outside the panel cancels the click. Any button gets this far, so a receiver must
  // look at the record's Button to tell them apart.
  if (PtInRect(ClientRect(), TPoint{x, y}) && (internalState_ & isNoClick) == 0)
    DoClick(MakeClickRecord(button, shift, x, y));
  TCustomControl::MouseUp(button, shift, x, y);
}

void TZnCustomPanel::MouseEnter() {
  if ((options_ & opHotTrack) != 0) SetVisualBits(vsHot, true);
  TCustomControl::MouseEnter();
}

void TZnCustomPanel::MouseLeave() {
  if ((options_ & opHotTrack) != 0) SetVisualBits(vsHot, false);
  TCustomControl::MouseLeave();
}

void TZnCustomPanel::DoClick(const TZnClickRecord& record) {
  if (!GetEnabled()) return;
  if (TCustomAction* action = Action()) {
    // The action runs on the panel's behalf; an OnClick event replaces running it.
    if (auto* own = dynamic_cast<TZnCustomAction*>(action)) own->Target = this;
    // The order is fixed: action, base Click, the OnClick of the properties, then the signal. The
    // signal carries a pointer to the caller's record, which is valid only during the call;
    // receivers must copy what they want to keep.
    if (!OnClick) action->Execute();
  }
  TCustomControl::Click();
  if (properties_ != nullptr && properties_->OnClick) properties_->OnClick(this, record);
  if (!clickSignal_->IsLocked())
    clickSignal_->Send(this, nullptr, reinterpret_cast<intptr_t>(&record));
}

void TZnCustomPanel::DoDblClick(const TZnClickRecord& record) {
  if (!GetEnabled()) return;
  TCustomControl::DblClick();
  if (properties_ != nullptr && properties_->OnDblClick) properties_->OnDblClick(this, record);
}

// --- Keys -----------------------------------------------------------------------------------

void TZnCustomPanel::KeyDown(uint16_t& key, TShiftState shift) {
  // The key passes through the size editor, the base class, the OnKeyDown event and the form's
  // preview. Whoever uses it sets it to 0, which ends the chain.
  if (sizeEditor_ != nullptr) {
    SizeEditorKey(*this, key, shift);
    if (key == 0) return;
  }
  TCustomControl::KeyDown(key, shift);
  if (key == 0) return;
  if (properties_ != nullptr && properties_->OnKeyDown) properties_->OnKeyDown(this, key, shift);
  if (key == 0 || IsDestroyingControl()) return;
  IZnForm* form = FindOwningForm(this);
  if (form != nullptr && &form->FormPanel() != this && form->PreviewsKeys()) form->PreviewKeyDown(key, shift);
}

void TZnCustomPanel::KeyUp(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyUp(key, shift);
  if (key == 0 || IsDestroyingControl()) return;
  IZnForm* form = FindOwningForm(this);
  if (form != nullptr && &form->FormPanel() != this && form->PreviewsKeys()) form->PreviewKeyUp(key, shift);
}

// --- The window procedure -----------------------------------------------------------------

void TZnCustomPanel::WndProc(TMessage& m) {
  // The hook sees each message first. A nonzero return becomes the result and ends the handling; 0
  // lets the message go on.
  if (WndProcHook) {
    const intptr_t r = WndProcHook(*this, m);
    if (r != 0) {
      m.Result = r;
      return;
    }
  }
  if (m.Msg == WM_ZN_RELEASE) {
    // Nothing of the panel may be touched after the delete, hence the immediate return.
    if (!IsDestroyingControl()) delete this;
    return;
  }
  if (!IsMouseMessage(m.Msg)) {
    PanelMessage(m);
    return;
  }
  const TWindowHandle h = HandleOrZero();
  // A blocked panel answers mouse messages itself, except while it holds the capture, so that a
  // press or resize begun before the block can still finish.
  if (IsBlocked() && (h == 0 || GetCapture() != h)) {
    m.Result = 1;
    return;
  }
  if (ControlsDesignMode() && (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN)) {
    if (SelectInDesign(m.Msg == WM_LBUTTONDOWN, (m.WParam & MK_SHIFT) != 0)) {
      SetInternalState(internalState_ | isNoClick);
      m.Result = 1;
      return;
    }
    if (IsDestroyingControl()) return;
  }
  // The focus moves before the press is delivered, so handlers already see the new focus. Focus
  // and activation can run code that destroys the panel, so that is checked after each step.
  if (IsPress(m.Msg) && !HasInternalState(9)) {
    TZnCustomPanel* target = FindFocusablePanel(this);
    if (target != nullptr && !target->Focused()) target->SetFocus();
    if (IsDestroyingControl()) return;
    IZnForm* form = FindOwningForm(this);
    if (form != nullptr && &form->FormPanel() != target) form->ActivateForm();
    if (IsDestroyingControl()) return;
  }
  const TPoint point{ParamX(m.LParam), ParamY(m.LParam)};
  if (m.Msg == WM_MOUSEMOVE && frameSelector_ != nullptr) {
    TrackFrameSelector(point);
    return;
  }
  // Only unaligned panels can be sized by their border, as the alignment sets the bounds of the
  // others. The press ends here without a held bit, so the later release ends the sizing below and
  // is then dropped instead of clicking.
  if (m.Msg == WM_LBUTTONDOWN && (options_ & opBorderSizing) != 0 && Align() == alNone) {
    if (const TSkinBoxSides sides = GetSizingSides(point); sides != 0) {
      BeginSizingAll(sides);
      return;
    }
  }
  // Once a size editor is shown, a plain press is left for moving the selection, and Ctrl is
  // needed to draw a new frame.
  if (m.Msg == WM_LBUTTONDOWN && ControlsDesignMode() && (options_ & opRubberBand) != 0 &&
      (sizeEditor_ == nullptr || (m.WParam & MK_CONTROL) != 0)) {
    if (DragDetect(Handle(), point)) {
      StartFrameSelector(point);
      SetCapture(Handle());
      return;
    }
    // No drag: the release that the detection took is given back.
    PostMessage(Handle(), WM_LBUTTONUP, m.WParam, m.LParam);
  }
  if (m.Msg == WM_LBUTTONUP) {
    if (sizing_ != nullptr) EndSizing();
    if (frameSelector_ != nullptr) {
      FinishFrameSelector(point, MouseShift(m.WParam));
      return;
    }
  }
  // Held bits pair each release with a press seen by this panel. If a button goes down over
  // another panel and comes up here, its bit is missing and the release is ignored, so no click
  // results.
  const uint16_t held = HeldBit(m.Msg);
  if (IsPress(m.Msg)) {
    SetInternalState(internalState_ | held);
  } else if (IsRelease(m.Msg) && (internalState_ & held) == 0) {
    return;  // the press happened elsewhere
  }
  TCustomControl::WndProc(m);
  // Cleared only after the dispatch, because MouseUp reads isNoClick to decide about the click.
  if (IsRelease(m.Msg) && !IsDestroyingControl())
    SetInternalState(internalState_ & ~(held | isNoClick));
}

void TZnCustomPanel::PanelMessage(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      m.Result = 1;  // the panel paints everything itself
      return;
    case CM_ENABLEDCHANGED:
      return;  // enabling is the panel's own
    case WM_PAINT:
      if (HandleAllocated()) {
        // The region is fetched before the base class paints, since painting validates the window
        // and empties its update region.
        updateRegion_.Clear();
        GetUpdateRgn(HandleOrZero(), updateRegion_);
      }
      TCustomControl::WndProc(m);
      return;
    case WM_SETCURSOR:
      // Windows also sends this message to a parent for its child windows; WParam names the window
      // under the mouse, and only the panel's own area gets its cursor.
      if (m.WParam == HandleOrZero() && HandleAllocated()) {
        ::zn::SetCursor(cursor_->Loaded());
        m.Result = 1;
        return;
      }
      TCustomControl::WndProc(m);
      return;
    case WM_WINDOWPOSCHANGED: {
      TCustomControl::WndProc(m);
      if (IsDestroyingControl()) return;
      // A transparent panel shows what lies behind it, and that differs after a move, so the old
      // picture cannot be kept.
      if (Transparent()) Invalidate();
      const auto* pos = reinterpret_cast<const TWindowPos*>(m.LParam);
      // With both flags set neither position nor size changed, as in a pure change of stacking
      // order, and no bounds notice is sent. One flag alone still means a change.
      if (pos != nullptr && (pos->Flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        if (OnBoundsChange) OnBoundsChange(*this);
        BoundsChanged();
      }
      return;
    }
    case WM_SETFOCUS: {
      // Inside a form the form first records its focused control; a panel that cannot
      // take the focus hands the record on to the next direct child with a tab stop.
      IZnForm* form = FindOwningForm(this);
      if (form != nullptr && &form->FormPanel() != this) {
        if (!CanFocus()) {
          form->SetFocusedControl(form->FormPanel().FindNextPanel(this, true, true, true));
          return;
        }
        form->SetFocusedControl(this);
      }
      SetInternalState(internalState_ | isFocused);
      TCustomControl::WndProc(m);
      FocusChanged();
      return;
    }
    case WM_KILLFOCUS:
      SetInternalState(internalState_ & ~isFocused);
      TCustomControl::WndProc(m);
      FocusChanged();
      return;
    case WM_CAPTURECHANGED:
      // Without the capture the release may go to another window. Bits left behind would let a
      // later, unrelated release pass as a click.
      SetInternalState(internalState_ & ~(isLeftHeld | isRightHeld | isMiddleHeld));
      // A lost capture ends a running resize as a release would.
      if (sizing_ != nullptr) EndSizing();
      TCustomControl::WndProc(m);
      return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      if (IsBlocked()) return;  // not passed on
      TCustomControl::WndProc(m);
      return;
    case CM_CHILDKEY: {
      // Tab and the arrows of the focused panel are the owning form's dialog keys, unless
      // the panel keeps them; the parents, which hear the key next, do not offer it again.
      const uint16_t key = static_cast<uint16_t>(m.WParam);
      const bool dialogKey = key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
      // The editor is offered the key before the check for its sender, so it also gets keys
      // pressed in child controls. It works on a copy and sets that to 0 when it uses the key.
      if (dialogKey && sizeEditor_ != nullptr) {
        uint16_t k = key;
        SizeEditorKey(*this, k, KeyShift());
        if (k == 0) {
          m.Result = 1;
          return;
        }
      }
      // LParam names the control that received the key, so only that panel offers it to the form.
      if (dialogKey && m.LParam == reinterpret_cast<intptr_t>(static_cast<TWinControl*>(this)) &&
          (options_ & opOwnKeys) == 0) {
        if (IZnForm* form = FindOwningForm(this); form != nullptr && form->DialogKey(key, KeyShift())) {
          m.Result = 1;
          return;
        }
      }
      TCustomControl::WndProc(m);
      return;
    }
    case CM_WANTSPECIALKEY:
      // Claims the arrows as keys the panel wants for itself; Tab is not claimed.
      m.Result = (m.WParam == VK_LEFT || m.WParam == VK_RIGHT || m.WParam == VK_UP || m.WParam == VK_DOWN)
                     ? 1
                     : 0;
      return;
    case CM_SHOWINGCHANGED:
      ShowingChanged();
      TCustomControl::WndProc(m);
      // The hide or show is complete, so CanFocus() depends on its other conditions again.
      SetInternalState(internalState_ & ~isHiding);
      return;
    case CM_FONTCHANGED:
      TCustomControl::WndProc(m);
      fontSignal_->Send(this, nullptr, 0);
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // The base class goes first, so KeyDown and its handlers take precedence over shortcuts. The
      // loop then climbs from this panel, so the nearest list with a matching usable action wins.
      // System keys share this path, which makes Alt combinations usable as shortcuts.
      TCustomControl::WndProc(m);
      if (m.Result != 0 || IsDestroyingControl()) return;
      // A key nobody took is a shortcut of this panel or of a panel above it.
      uint16_t key = static_cast<uint16_t>(m.WParam);
      const TShiftState shift = KeyShift();
      for (TControl* c = this; c != nullptr && key != 0; c = c->Parent()) {
        if (auto* panel = dynamic_cast<TZnCustomPanel*>(c)) panel->ExecuteShortCut(key, shift);
      }
      if (key == 0) m.Result = 1;
      return;
    }
    case WM_ZN_DRAGOVER:
    case WM_ZN_DRAGDROP: {
      // Refusal is the default: without properties or a handler, or if the handler leaves accept
      // alone, the result is 0.
      bool accept = false;
      if (properties_ != nullptr) {
        const TZnDragHandler& handler = m.Msg == WM_ZN_DRAGOVER ? properties_->OnDragOver : properties_->OnDragDrop;
        if (handler)
          handler(this, static_cast<int32_t>(m.WParam), accept, TPoint{ParamX(m.LParam), ParamY(m.LParam)});
      }
      m.Result = accept ? -1 : 0;
      return;
    }
    default:
      TCustomControl::WndProc(m);
      return;
  }
}

}  // namespace zn
