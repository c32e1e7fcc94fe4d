/*
 * Carries a top-level window from its first showing through its window states to its closing.
 * WndProc turns messages into method calls, and both WM_CLOSE and Escape end in Close. Showing,
 * changing state, raising and the application's active signal all go through SetActiveState, which
 * ignores repeats, so handlers hear changes only. The window state, the state to restore and the
 * normal bounds belong together and are updated in SetWindowState. A released form is deleted from
 * a posted message, after the code that asked for it has returned to the loop.
 */
#include "shell/core/znform.h"

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/platform/Application.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "foundation/Helpers.h"

namespace zn {

namespace {

int32_t RectWidth(const TRect& r) { return r.Right - r.Left; }
int32_t RectHeight(const TRect& r) { return r.Bottom - r.Top; }

}  // namespace

TZnStdForm::TZnStdForm(TComponent* owner) : TCustomControl(owner) {
  SetVisible(false);
  if (WindowLayerRunning()) {
    // connected_ records that the signal was joined; a form made while the window layer is not
    // running never joins it, and the destructor then has nothing to undo.
    Application().ActiveSignal().Connect(
        SignalMethod<&TZnStdForm::ApplicationActiveChanged>(this));
    connected_ = true;
  }
}

TZnStdForm::~TZnStdForm() {
  MarkDestroying();
  if (connected_ && WindowLayerRunning())
    Application().ActiveSignal().Disconnect(
        SignalMethod<&TZnStdForm::ApplicationActiveChanged>(this));
}

TZnCustomPanel& TZnStdForm::GetClientPanel() {
  if (clientPanel_ == nullptr) clientPanel_ = CreateClientPanel();
  return *clientPanel_;
}

TZnCustomPanel* TZnStdForm::CreateClientPanel() {
  auto* panel = new TZnPanel(this);
  panel->SetParent(this);
  panel->SetAlign(alClient);
  panel->SetColor(Color());
  return panel;
}

void TZnStdForm::Notification(TComponent* component, TComponentOperation operation) {
  TCustomControl::Notification(component, operation);
  // Without this the field would point at a freed panel. Once it is null, GetClientPanel makes a
  // new one.
  if (operation == opRemove && component == clientPanel_) clientPanel_ = nullptr;
}

void TZnStdForm::SetCaption(std::string_view caption) {
  caption_ = caption;
  // Before the window exists the text is just kept; CreateWnd applies it.
  if (HandleAllocated()) SetWindowText(HandleOrZero(), caption_);
}

void TZnStdForm::CreateParams(TControlParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_POPUP | WS_CLIPCHILDREN;
}

void TZnStdForm::CreateWnd() {
  TCustomControl::CreateWnd();
  SetWindowText(HandleOrZero(), caption_);
}

void TZnStdForm::SetVisible(bool visible) {
  if (visible && !Visible()) {
    // Made before FirstShow, so that a derived form can rely on the panel there.
    GetClientPanel();
    if (firstShown_ == 0) {
      // Set before the call, so that a FirstShow that itself shows the form does not run a second
      // time.
      firstShown_ = 1;
      FirstShow();
      ApplyPosition();
    }
  }
  TCustomControl::SetVisible(visible);
  // Follows the base call, because Showing() must already reflect the new visibility.
  SetActiveState(visible && Showing() && windowState_ != wsMinimized);
}

void TZnStdForm::ApplyPosition() {
  TRect place = NormalBounds();
  const int32_t w = RectWidth(place);
  const int32_t h = RectHeight(place);
  switch (position_) {
    case TFormPosition::Designed:
      return;
    case TFormPosition::ScreenCenter: {
      const TRect screen = GetScreenRect(false);
      // A form 400 wide on a screen 1000 wide starts 300 from the left edge; one wider than the
      // screen starts to the left of it.
      place.Left = screen.Left + (RectWidth(screen) - w) / 2;
      place.Top = screen.Top + (RectHeight(screen) - h) / 2;
      place.Right = place.Left + w;
      place.Bottom = place.Top + h;
      break;
    }
    case TFormPosition::Default: {
      // Where a window manager puts a new window of default size: three quarters of the
      // work area, an eighth of it in from its top-left corner.
      const TRect work = GetScreenRect(true);
      // On a work area 1600 wide the form starts 200 in and is 1200 wide, whatever size it had.
      place.Left = work.Left + RectWidth(work) / 8;
      place.Top = work.Top + RectHeight(work) / 8;
      place.Right = place.Left + RectWidth(work) * 3 / 4;
      place.Bottom = place.Top + RectHeight(work) * 3 / 4;
      break;
    }
  }
  // A maximised form keeps the place for when it is restored.
  if (windowState_ == wsNormal) {
    SetBoundsRect(place);
  } else {
    normalBounds_ = place;
  }
}

bool TZnStdForm::IsMainForm() const {
  return WindowLayerRunning() && Application().MainForm() == this;
}

void TZnStdForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(*this, canClose);
  if (!canClose) return;
  const bool mainForm = IsMainForm();
  TCloseAction action = mainForm ? caFree : caHide;
  if (OnClose) OnClose(*this, action);
  // caNone from OnClose is a second way to refuse, and it holds for the main form too.
  if (action == caNone) return;
  // The main form closing ends the program: the loop stops and its owner frees it.
  if (mainForm) {
    // Any action but caNone ends the program here, even caHide or caMinimize.
    Application().Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      SetWindowState(wsMinimized);
      break;
    case caFree:
      Release();
      break;
    case caNone:
      break;
  }
}

void TZnStdForm::Release() {
  // One message is enough: a second CM_RELEASE could arrive for a form already deleted.
  if (released_) return;
  released_ = true;
  Hide();
  PostMessage(Handle(), CM_RELEASE);
}

void TZnStdForm::SetWindowState(TWindowState state) {
  // This return also keeps wsMinimized out of restoreState_, so restoring can't lead back to
  // minimised.
  if (state == windowState_) return;
  const TWindowState old = windowState_;
  // Taken just when leaving the normal state. Going from maximised to minimised must not store the
  // work area as the normal bounds.
  if (old == wsNormal) normalBounds_ = BoundsRect();
  windowState_ = state;
  if (state == wsMinimized) {
    restoreState_ = old;
    if (HandleAllocated()) ShowWindow(HandleOrZero(), false);
    SetActiveState(false);
    return;
  }
  if (old == wsMinimized && HandleAllocated() && Visible()) ShowWindow(HandleOrZero(), true);
  if (state == wsMaximized) {
    SetBoundsRect(GetScreenRect(true));
  } else {
    SetBoundsRect(normalBounds_);
  }
  SetActiveState(Visible() && Showing());
}

TRect TZnStdForm::NormalBounds() const {
  return windowState_ == wsNormal ? BoundsRect() : normalBounds_;
}

void TZnStdForm::RestoreAndRaise() {
  // Restoring comes before showing, since SetVisible does not activate a minimised form.
  if (windowState_ == wsMinimized) SetWindowState(restoreState_);
  if (!Visible()) Show();
  if (!HandleAllocated()) return;
  SetWindowPos(HandleOrZero(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetActiveState(Showing());
}

TSize TZnStdForm::MinTrackSize() {
  const TSize content = GetClientPanel().CalcAutoSize();
  // An estimate from the control's own sizes, replaced by the real window's once there is one.
  // With content 200 wide, an outer width of 210 and a client width of 200, the minimum is 210.
  int32_t dx = Width() - ClientWidth();
  int32_t dy = Height() - ClientHeight();
  if (HandleAllocated()) {
    const TRect outer = GetWindowRect(HandleOrZero());
    const TRect client = GetClientRect(HandleOrZero());
    dx = RectWidth(outer) - RectWidth(client);
    dy = RectHeight(outer) - RectHeight(client);
  }
  return TSize{content.cx + dx, content.cy + dy};
}

void TZnStdForm::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // The base runs first and may clear the key, in which case the form stays open.
  if (key == VK_ESCAPE && (shift & (ssShift | ssAlt | ssCtrl)) == 0 &&
      (options_ & kFormCloseOnEscape) != 0) {
    key = 0;
    Close();
  }
}

void TZnStdForm::SetActiveState(bool active) {
  if (active == active_) return;
  // Changed before the handlers run, so that a handler that causes another call with the same
  // value does not fire them again.
  active_ = active;
  if (active) {
    Activated();
    if (OnActivate) OnActivate(*this);
  } else {
    Deactivated();
    if (OnDeactivate) OnDeactivate(*this);
  }
}

void TZnStdForm::ApplicationActiveChanged(TObject*, intptr_t param) {
  SetActiveState(param != 0 && Visible() && Showing() && windowState_ != wsMinimized);
}

void TZnStdForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_GETMINMAXINFO:
      if (auto* info = reinterpret_cast<TMinMaxInfo*>(m.LParam); info != nullptr) {
        const TSize size = MinTrackSize();
        info->MinTrackWidth = size.cx;
        info->MinTrackHeight = size.cy;
      }
      m.Result = 0;
      return;
    case WM_ERASEBKGND:
      m.Result = 1;  // the panels paint everything
      return;
    case WM_CLOSE:
      Close();
      return;
    case CM_RELEASE:
      // Nothing may touch the form after the delete, so the handler returns at once without
      // setting a result.
      if (!IsDestroyingControl()) delete this;
      return;
    case CM_RESTOREANDRAISE:
      RestoreAndRaise();
      return;
    case CM_CHILDKEY:
      // Key preview: the form hears its controls' keys before they do.
      if (keyPreview_ && m.LParam != reinterpret_cast<intptr_t>(static_cast<TWinControl*>(this))) {
        uint16_t key = static_cast<uint16_t>(m.WParam);
        KeyDown(key, KeyShift());
        // KeyDown clears a key it has used up; result 1 reports that, and the base does not see
        // the message.
        if (key == 0) {
          m.Result = 1;
          return;
        }
      }
      TCustomControl::WndProc(m);
      return;
    default:
      TCustomControl::WndProc(m);
      return;
  }
}

}  // namespace zn
