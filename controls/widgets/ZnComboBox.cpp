// The popup panel, the combo box base and the combo button.
#include "controls/widgets/ZnComboBox.h"

#include <algorithm>

#include "controls/platform/Windows.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

bool IsButtonDown(uint32_t msg) { return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN; }
bool IsButtonUp(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }
// The keyboard messages, WM_KEYDOWN to WM_SYSDEADCHAR.
constexpr uint32_t kLastKeyMessage = 0x0109;
bool IsKeyMessage(uint32_t msg) { return msg >= WM_KEYDOWN && msg <= kLastKeyMessage; }

// Clears csCaptureMouse on the control and every window control below it.
void StopCapturing(TWinControl& control) {
  control.SetControlStyle(control.ControlStyle() & ~csCaptureMouse);
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) StopCapturing(*child);
}

}  // namespace

// --- TZnCtlPopupPanel ---------------------------------------------------------------------

TZnCtlPopupPanel::TZnCtlPopupPanel(TComponent* owner) : TZnCustomPanel(owner) {
  SetOptions(Options() | opNoContentSize | opNoBackground);
  SetFrameWidth(1);
  SetVisible(false);
}

TZnCtlPopupPanel::~TZnCtlPopupPanel() {
  MarkDestroying();
  if (captureTarget_ != nullptr) captureTarget_->TComponent::RemoveFreeNotification(this);
  captureTarget_ = nullptr;
  content_ = nullptr;
}

void TZnCtlPopupPanel::CreateParams(TControlParams& params) {
  TZnCustomPanel::CreateParams(params);
  params.Style = WS_POPUP;
  // Kept as styles only: the window layer saves no bits and draws no shadow.
  params.ClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
  params.ExStyle = WS_EX_TOPMOST;
}

void TZnCtlPopupPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomPanel::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == captureTarget_) captureTarget_ = nullptr;
  if (component == content_) content_ = nullptr;
}

void TZnCtlPopupPanel::Prepare() {
  Handle();
  StopCapturing(*this);
  SetCaptureTarget(nullptr);
  if (ControlCount() == 0) return;
  auto* content = dynamic_cast<TZnCustomPanel*>(Controls(0));
  if (content == nullptr) throw EInvalidCast();
  if (content_ != content) {
    if (content_ != nullptr) content_->TComponent::RemoveFreeNotification(this);
    content_ = content;
    content_->TComponent::FreeNotification(this);
  }
  content_->SetOptions((content_->Options() & ~opFocusable) | opAlwaysFocused);
}

void TZnCtlPopupPanel::GetSize(TSize& size) {
  size = TSize{Width(), Height()};
  if (OnGetSize) OnGetSize(this, size);
}

void TZnCtlPopupPanel::ShowUnder(TControl& control) {
  Prepare();
  const TPoint corner = control.ClientToScreen(TPoint{0, 0});
  const TSize fitted = CalcAutoSize();
  TSize asked{0, 0};
  GetSize(asked);
  int32_t width = std::max(fitted.cx, asked.cx);
  const int32_t height = std::max(fitted.cy, asked.cy);
  width = std::max(width, control.Width());
  const TRect work = GetScreenRect(true);
  const int32_t top =
      corner.Y + control.Height() + height > work.Bottom ? corner.Y - height : corner.Y + control.Height();
  SetBounds(corner.X, top, width, height);
  pressSeen_ = false;
  SetVisible(true);
  if (!Visible() || !HandleAllocated()) return;
  SetMouseCapture(this);
}

void TZnCtlPopupPanel::Close() {
  SetVisible(false);
  SetCaptureTarget(nullptr);
  if (HandleAllocated() && MouseCaptureControl() == this) SetMouseCapture(nullptr);
  pressSeen_ = false;
  if (OnClose) OnClose(this);
}

TWinControl* TZnCtlPopupPanel::FindIn(const TWinControl& parent, const TPoint& screen) {
  for (int32_t i = 0; i < parent.ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(parent.Controls(i));
    if (child == nullptr) continue;
    if (TWinControl* deeper = FindIn(*child, screen)) return deeper;
    if (IsShowingChain(child) && PtInRect(child->ClientRect(), child->ScreenToClient(screen))) return child;
  }
  return nullptr;
}

TWinControl* TZnCtlPopupPanel::FindControlAt(const TPoint& screen) const { return FindIn(*this, screen); }

void TZnCtlPopupPanel::SetCaptureTarget(TWinControl* control) {
  if (control == captureTarget_) return;
  TWinControl* old = captureTarget_;
  if (old != nullptr) old->TComponent::RemoveFreeNotification(this);
  captureTarget_ = control;
  if (control != nullptr) control->TComponent::FreeNotification(this);
  if (old != nullptr) {
    TMessage m;
    m.Msg = WM_CAPTURECHANGED;
    m.WParam = 0;
    m.LParam = control != nullptr ? static_cast<intptr_t>(control->HandleOrZero()) : 0;
    m.Result = 1;
    old->WndProc(m);
  }
}

void TZnCtlPopupPanel::RouteMouse(TMessage& m) {
  // The wheel carries screen coordinates already.
  const TPoint screen = m.Msg == WM_MOUSEWHEEL ? TPoint{ParamX(m.LParam), ParamY(m.LParam)}
                                               : ClientToScreen(TPoint{ParamX(m.LParam), ParamY(m.LParam)});
  TWinControl* target = captureTarget_;
  if (target == nullptr) {
    target = FindControlAt(screen);
    if (IsButtonDown(m.Msg)) SetCaptureTarget(target);
  }
  // A wheel the target does not take comes back up through its parents' default
  // handling: that one is the popup's own, not routed again.
  if (target != nullptr && m.Msg == WM_MOUSEWHEEL && routingWheel_) target = nullptr;
  if (target != nullptr) {
    const TPoint local = target->ScreenToClient(screen);
    const uint32_t msg = m.Msg;
    if (msg != WM_MOUSEWHEEL) m.LParam = MakePointParam(local.X, local.Y);
    if (msg == WM_MOUSEWHEEL) {
      routingWheel_ = true;
      try {
        target->WndProc(m);
      } catch (...) {
        routingWheel_ = false;
        throw;
      }
      routingWheel_ = false;
    } else {
      target->WndProc(m);
    }
    m.Msg = 0;
    if (IsButtonUp(msg) && captureTarget_ != nullptr) SetCaptureTarget(nullptr);
    if (IsButtonDown(msg)) pressSeen_ = true;
  }
}

void TZnCtlPopupPanel::WndProc(TMessage& m) {
  if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MOUSEWHEEL && !IsDestroyingControl()) {
    RouteMouse(m);
    if (m.Msg == 0) return;
  } else if (IsKeyMessage(m.Msg) && content_ != nullptr) {
    content_->WndProc(m);
  } else if (m.Msg == WM_CAPTURECHANGED && Visible() && !IsDestroyingControl()) {
    // Another window took the capture.
    Close();
    m.Result = 1;
    return;
  } else if (m.Msg == CM_CHILDKEY) {
    const uintptr_t key = m.WParam;
    if (key == VK_ESCAPE || (key >= VK_LEFT && key <= VK_DOWN)) {
      m.Result = 0;
      return;
    }
  }
  TZnCustomPanel::WndProc(m);
}

void TZnCtlPopupPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  pressSeen_ = true;
  TZnCustomPanel::MouseDown(button, shift, x, y);
}

void TZnCtlPopupPanel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseUp(button, shift, x, y);
  if (IsDestroyingControl() || !Visible()) return;
  if (pressSeen_ && !PtInRect(ClientRect(), TPoint{x, y})) Close();
}

// --- TZnCustomComboBox ----------------------------------------------------------------------

TZnCustomComboBox::TZnCustomComboBox(TComponent* owner) : TZnCustomData(owner) {
  SetShowButton(true);
  if (TZnButton* button = FirstButton()) {
    button->Image().SetImageName("res>ctl_combo_down");
    button->Image().SetStyle(0);
    button->Toggle = true;
  }
  popup_ = new TZnCtlPopupPanel(this);
  popup_->OnClose = [this](TObject*) { PopupClosed(); };
  popup_->OnGetSize = [this](TObject*, TSize& size) { PopupGetSize(size); };
  Constraints().SetMaxHeight(25);
  Cursor().SetKind(2);
}

TZnCustomComboBox::~TZnCustomComboBox() {
  MarkDestroying();
  // The popup is the combo box's component: it goes with it, without telling it.
  if (popup_ != nullptr) {
    popup_->OnClose = nullptr;
    popup_->OnGetSize = nullptr;
  }
}

void TZnCustomComboBox::SetDropOnClick(uint8_t flag) {
  if (flag == dropOnClick_) return;
  dropOnClick_ = flag;
  Cursor().SetKind(flag != 0 ? 2 : 0);
}

void TZnCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
  if (TZnButton* button = FirstButton()) button->SetDown(true);
  popup_->ShowUnder(*this);
}

void TZnCustomComboBox::CloseUp() { popup_->Close(); }

bool TZnCustomComboBox::IsDroppedDown() const { return popup_ != nullptr && popup_->Visible(); }

void TZnCustomComboBox::GetPopupSize(TSize& size) {
  const TRect work = GetScreenRect(true);
  size.cx = 0;
  size.cy = std::max(work.Bottom - work.Top, 0) / 2;
}

void TZnCustomComboBox::PopupClosed() {
  if (IsDestroyingControl()) return;
  if (TZnButton* button = FirstButton()) button->SetDown(false);
  AfterCloseUp();
}

void TZnCustomComboBox::DoButtonClick() {
  TZnCustomData::DoButtonClick();
  if (!IsDroppedDown() && !IsDestroyingControl()) DropDown();
}

void TZnCustomComboBox::WndProc(TMessage& m) {
  if ((m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP) && m.WParam == VK_RETURN) {
    TZnCustomData::WndProc(m);
    return;
  }
  if ((m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP) && m.WParam == VK_ESCAPE && IsDroppedDown()) {
    CloseUp();
    m.Result = 1;
    return;
  }
  if ((IsKeyMessage(m.Msg) || m.Msg == WM_MOUSEWHEEL) && IsDroppedDown()) {
    if (TZnCustomPanel* content = popup_->Content()) content->WndProc(m);
    m.Result = 1;
    return;
  }
  if (m.Msg == CM_CHILDKEY) {
    const uintptr_t key = m.WParam;
    const bool shifted = (KeyShift() & ssShift) != 0;
    if (key == VK_RETURN || (shifted && (key == VK_UP || key == VK_DOWN))) {
      m.Result = 0;
      return;
    }
  }
  TZnCustomData::WndProc(m);
}

void TZnCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomData::MouseDown(button, shift, x, y);
  if (IsDestroyingControl() || dropOnClick_ == 0 || button != mbLeft || IsDroppedDown() || !ShowButton()) return;
  TZnButton* dropButton = FirstButton();
  if (dropButton == nullptr || !dropButton->Visible()) return;
  if ((Options() & opDesign) != 0 && ControlsDesignMode()) return;
  DropDown();
}

bool TZnCustomComboBox::KeepsPopupOnExit(const TWinControl*) const { return false; }

void TZnCustomComboBox::DoExit() {
  TZnCustomData::DoExit();
  if (IsDestroyingControl() || !IsDroppedDown()) return;
  if (KeepsPopupOnExit(TWinControl::FocusedControl())) return;
  CloseUp();
}

// --- TZnCustomComboButton -----------------------------------------------------------------------

TZnCustomComboButton::TZnCustomComboButton(TComponent* owner) : TZnButton(owner) {
  popup_ = new TZnCtlPopupPanel(this);
  popup_->OnClose = [this](TObject*) { PopupClosed(); };
}

TZnCustomComboButton::~TZnCustomComboButton() {
  MarkDestroying();
  if (popup_ != nullptr) popup_->OnClose = nullptr;
}

void TZnCustomComboButton::DropDown() { popup_->ShowUnder(*this); }

void TZnCustomComboButton::ClosePopup() { popup_->Close(); }

void TZnCustomComboButton::PopupClosed() {
  if (IsDestroyingControl()) return;
  SetDown(false);
  Toggle = false;
  CloseUp();
}

void TZnCustomComboButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnButton::MouseDown(button, shift, x, y);
  if (IsDestroyingControl()) return;
  DropDown();
  Toggle = true;
  SetDown(true);
}

}  // namespace zn
