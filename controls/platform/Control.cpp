/*
 * Runs a tree of controls over the windows of the window layer. A window's procedure hands its
 * messages to the WndProc of its control, which turns them into calls such as MouseDown or KeyDown
 * that run the matching handlers; property changes travel as CM_ messages sent by Perform. Windows
 * are made late, when Handle is asked for or the control begins to show, and a parent gets its
 * window before its children. SetBounds may ask the parent to Realign, and Realign calls SetBounds
 * on the children; alignLevel_ and csAnchoring keep that circle from feeding itself. The window
 * map, gFocused and the single tooltip gHint hold unowned pointers, so destruction has to clear
 * them.
 */
#include "controls/platform/Control.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "controls/platform/PngFile.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

// The controls by their windows.
std::unordered_map<TWindowHandle, TWinControl*>& ControlsByWindow() {
  // Made at the first call, so it exists whenever the first window needs it, whatever the order of
  // static initialisation. CreateHandle adds entries; DestroyHandle and WM_DESTROY erase them. The
  // controls are not owned.
  static std::unordered_map<TWindowHandle, TWinControl*> map;
  return map;
}

// The control that last got the focus, for the enter and exit path of the next one.
TWinControl* gFocused = nullptr;

// --- Hints --------------------------------------------------------------------------

// The tooltip: at most one window; the control whose hint waits for its pause or shows.
struct THintState {
  // 0 while no tooltip is on screen.
  TWindowHandle Window = 0;
  // PaintHint reads this at each repaint, so it has to stay filled for as long as the window
  // lives.
  std::string Text;
  TControl* Control = nullptr;  // nullptr: the application's hint, or none
  // 0 when no pause is running.
  uint32_t Timer = 0;
};
THintState gHint;

void StopHintTimer() {
  // The zero stored afterwards makes a second call do nothing, so callers need not know whether a
  // pause is running.
  if (gHint.Timer != 0) MainLoop().KillTimer(gHint.Timer);
  gHint.Timer = 0;
}

void HideHintWindow() {
  // The handle is copied and cleared before DestroyWindow, so a WM_DESTROY arriving during that
  // call finds no match in gHint and changes nothing. The checks below cover a layer that has
  // stopped and a window already gone.
  const TWindowHandle w = gHint.Window;
  gHint.Window = 0;
  gHint.Text.clear();
  if (w != 0 && WindowLayerRunning() && IsWindow(w)) DestroyWindow(w);
}

// Shared by measuring and painting: with two different fonts the text would no longer fit the box
// computed from its extent.
TFont HintFont() {
  TFont f;
  f.Name = "Tahoma";
  f.Size = 8;
  f.Color = SystemColor(COLOR_INFOTEXT);
  return f;
}

void PaintHint(TWindowHandle w) {
  // BeginPaint can yield no canvas; EndPaint is still called, to close the paint either way.
  TCanvas* canvas = BeginPaint(w);
  if (canvas != nullptr) {
    const TRect r = GetClientRect(w);
    canvas->FillRect(r, clInfoBk);
    canvas->Brush.Color = clBlack;
    canvas->FrameRect(r);
    canvas->Font = HintFont();
    // TextOut fills the cell of the text when the brush is solid, and the brush was just made
    // black for the frame. Without bsClear the text would stand on a black bar.
    canvas->Brush.Style = TBrushStyle::bsClear;
    canvas->TextOut(3, 1, gHint.Text);
  }
  EndPaint(w);
}

void ShowHintWindow(const TPoint& screen, std::string_view text) {
  HideHintWindow();
  // TextExtent needs a canvas but reads only the advances of the font, so one pixel is enough and
  // no window has to exist yet.
  TPixelSurface scratch;
  scratch.Width = 1;
  scratch.Height = 1;
  scratch.Pixels.resize(4);
  TCanvas measure(scratch);
  measure.Font = HintFont();
  const TSize extent = measure.TextExtent(text);
  TCreateParams p;
  // PaintHint draws the text at (3, 1), which leaves 3 pixels on either side and 1 above and
  // below. A text of 50 by 13 at screen (100, 220) gives the box (100, 220, 156, 235).
  p.Bounds = TRect{screen.X, screen.Y, screen.X + extent.cx + 6, screen.Y + extent.cy + 2};
  p.Style = WS_POPUP | WS_VISIBLE;
  p.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  p.Proc = [](TWindowHandle w, TMessage& m) {
    if (m.Msg == WM_PAINT) {
      PaintHint(w);
      return;
    }
    // Reached with a match when the window goes by another way than HideHintWindow. The comparison
    // keeps a late message of an old tooltip from wiping the text of a newer one.
    if (m.Msg == WM_DESTROY && gHint.Window == w) {
      gHint.Window = 0;
      gHint.Text.clear();
    }
    DefWindowProc(w, m);
  };
  // Set before CreateWindow, since the window is created visible and its first paint already needs
  // the text.
  gHint.Text = text;
  gHint.Window = CreateWindow(p);
}

// Below the pointer, as tooltips are placed.
constexpr int32_t kHintBelowPointer = 20;

void HintPauseEnded() {
  // Stopped first, so that one pause shows the hint at most once.
  StopHintTimer();
  TControl* control = gHint.Control;
  if (control == nullptr || !WindowLayerRunning()) return;
  const TPoint pointer = GetCursorPos();
  // Only while the pointer is still over the control.
  TWinControl* under = TWinControl::FindControl(WindowFromPoint(pointer));
  // The test goes by the window under the pointer, so a control covered by another window shows no
  // hint. A window that belongs to no control gives null, which cannot match either.
  if (under != control) return;
  ShowHintWindow(TPoint{pointer.X, pointer.Y + kHintBelowPointer}, control->Hint());
}

// The pointer moved over the control: the pause starts again unless its hint shows.
void TrackHint(TControl& control) {
  // A control without a hint leaves the tooltip state alone; the hint of the previous control is
  // dropped by its own CM_MOUSELEAVE.
  if (!control.ShowHint() || control.Hint().empty()) return;
  if (gHint.Control == &control && gHint.Window != 0) return;
  if (gHint.Control != &control) HideHintWindow();
  gHint.Control = &control;
  StopHintTimer();
  // Each move kills the old timer and starts a new one, so the hint comes only once the pointer
  // has rested for kHintPauseMs. Overwriting the id without the kill would leave a timer that
  // nothing could stop.
  gHint.Timer = MainLoop().SetTimer(kHintPauseMs, [] { HintPauseEnded(); });
}

// Called when a control is pressed, left or destroyed. It does nothing for a control that does not
// hold the tooltip, so a late leave message cannot cancel the hint of the next control. Clearing
// Control keeps HintPauseEnded from using a destroyed one.
void ForgetHintOf(const TControl& control) {
  if (gHint.Control != &control) return;
  StopHintTimer();
  HideHintWindow();
  gHint.Control = nullptr;
}

TWinControl* RootOf(TWinControl& control) {
  TWinControl* c = &control;
  while (c->Parent() != nullptr) c = c->Parent();
  return c;
}

// The character the window layer types with a control key.
uintptr_t ControlCharOf(uint16_t key) {
  // Used by WM_CHAR to drop the character of a key already consumed. The default 0x100 lies
  // outside the one-byte characters, so it matches none of them.
  switch (key) {
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_RETURN:
      return 13;
    case VK_ESCAPE:
      return 27;
    default:
      return 0x100;  // none
  }
}

// A control counts as inside itself; null is inside nothing.
bool IsInside(const TControl* control, const TWinControl* root) {
  for (; control != nullptr; control = control->Parent())
    if (control == root) return true;
  return false;
}

}  // namespace

// --- TControlFont ---------------------------------------------------------------------

void TControlFont::Changed() {
  if (OnChange) OnChange();
}

void TControlFont::SetName(std::string_view name) {
  if (value_.Name == name) return;
  value_.Name = name;
  Changed();
}

// A non-zero Height counts as a difference even when the size is equal: setting 8 on a font of
// Size 8 and Height -20 clears the Height and reports a change.
void TControlFont::SetSize(int32_t size) {
  if (value_.Size == size && value_.Height == 0) return;
  value_.Size = size;
  value_.Height = 0;
  Changed();
}

void TControlFont::SetBold(bool bold) {
  // The complement is computed as an int, hence the cast back to the one-byte style. SetStyle does
  // the comparison and the notification.
  SetStyle(static_cast<uint8_t>(bold ? (value_.Style | fsBold) : (value_.Style & ~fsBold)));
}

void TControlFont::SetStyle(uint8_t style) {
  if (value_.Style == style) return;
  value_.Style = style;
  Changed();
}

void TControlFont::SetColor(TColor color) {
  if (value_.Color == color) return;
  value_.Color = color;
  Changed();
}

void TControlFont::SetPixelsPerInch(int32_t ppi) {
  if (pixelsPerInch_ == ppi) return;
  pixelsPerInch_ = ppi;
  Changed();
}

// Copies all values under one notification, where separate setters would cause several. OnChange
// is not copied, so each font keeps reporting to its own control.
void TControlFont::Assign(const TControlFont& other) {
  if (value_ == other.value_ && pixelsPerInch_ == other.pixelsPerInch_) return;
  value_ = other.value_;
  pixelsPerInch_ = other.pixelsPerInch_;
  Changed();
}

// --- TSizeConstraints -----------------------------------------------------------------

void TSizeConstraints::Set(int32_t& field, int32_t v) {
  // Negative limits become 0, which ConstrainSize reads as no limit for a maximum.
  if (v < 0) v = 0;
  if (field == v) return;
  field = v;
  if (OnChange) OnChange();
}

void TSizeConstraints::SetMinWidth(int32_t v) { Set(minWidth_, v); }
void TSizeConstraints::SetMinHeight(int32_t v) { Set(minHeight_, v); }
void TSizeConstraints::SetMaxWidth(int32_t v) { Set(maxWidth_, v); }
void TSizeConstraints::SetMaxHeight(int32_t v) { Set(maxHeight_, v); }

// --- TControl -------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // The handlers capture this, which holds because both members live inside the control. From here
  // on a change made through font_ or constraints_ comes back to the control.
  font_.OnChange = [this] { FontChanged(); };
  constraints_.OnChange = [this] { ConstraintsChanged(); };
}

TControl::~TControl() {
  // Marked before the steps below, which can call back into other objects. Leaving the parent and
  // ending the menu's notification are both needed, as either would otherwise keep a pointer to
  // freed memory.
  MarkDestroying();
  ForgetHintOf(*this);
  if (parent_ != nullptr) parent_->RemoveControl(*this);
  if (popupMenu_ != nullptr) popupMenu_->RemoveFreeNotification(this);
}

void TControl::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  // The menu is owned elsewhere and may go first; dropping the pointer here keeps the destructor
  // and ShowPopupMenu from touching it.
  if (operation == opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) RaiseError("Элемент управления не может быть родителем самого себя"_cp);
  // Walks up from the new parent to refuse a move under one of the control's own descendants. Such
  // a cycle would make the loops that follow Parent() to the root run for ever.
  for (TControl* p = parent; p != nullptr; p = p->parent_)
    if (p == this) RaiseError("Элемент управления не может быть родителем самого себя"_cp);
  TWinControl* old = parent_;
  auto* self = dynamic_cast<TWinControl*>(this);
  // A window that can move straight to the new parent's window is kept.
  const bool keepWindow = self != nullptr && self->HandleAllocated() && parent != nullptr &&
                          parent->HandleAllocated();
  // Removal comes before insertion so that the control is in one child list at a time.
  // RemoveControl clears parent_ and InsertControl sets it.
  if (old != nullptr) old->RemoveControl(*this);
  // Without a window at the new parent there is nothing to attach to, so the old window goes;
  // UpdateControlState or Handle makes another one when it is needed.
  if (self != nullptr && self->HandleAllocated() && !keepWindow) self->DestroyHandle();
  if (parent != nullptr) parent->InsertControl(*this);
  // The qualified name picks the window layer's function; plain SetParent would be this method.
  if (keepWindow) ::zn::SetParent(self->HandleOrZero(), parent->Handle());
  if (self != nullptr) self->UpdateControlState();
}

// The minimum is applied last and so wins over a smaller maximum: with maximum 50 and minimum 80,
// a width of 60 becomes 50 and then 80. A maximum of 0 means no limit.
void TControl::ConstrainSize(int32_t& width, int32_t& height) const {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (constraints_.MaxWidth() > 0 && width > constraints_.MaxWidth()) width = constraints_.MaxWidth();
  if (constraints_.MaxHeight() > 0 && height > constraints_.MaxHeight())
    height = constraints_.MaxHeight();
  if (width < constraints_.MinWidth()) width = constraints_.MinWidth();
  if (height < constraints_.MinHeight()) height = constraints_.MinHeight();
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  ConstrainSize(width, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // Compared before the fields are overwritten, since a mere move must not run Resize.
  const bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  // While the parent places the control, the anchor distances have to stay as they were; measuring
  // them again would make them follow the layout they are meant to steer.
  if ((controlState_ & csAnchoring) == 0) UpdateAnchorRules();
  if (sized) Resize();
  RequestAlign();
}

// Adds up positions to the root for controls without a window: a control at left 10 in a parent
// whose origin is 200 gets 210. TWinControl asks its window instead when it has one.
TPoint TControl::ClientOrigin() const {
  TPoint p{left_, top_};
  if (parent_ != nullptr) {
    const TPoint o = parent_->ClientOrigin();
    p.X += o.X;
    p.Y += o.Y;
  }
  return p;
}

TPoint TControl::ClientToScreen(const TPoint& p) const {
  const TPoint o = ClientOrigin();
  return TPoint{p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(const TPoint& p) const {
  const TPoint o = ClientOrigin();
  return TPoint{p.X - o.X, p.Y - o.Y};
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  const TAlign old = align_;
  align_ = align;
  if (old != alNone || align != alNone) RequestAlign();
}

void TControl::SetAnchors(TAnchors anchors) {
  if (anchors == anchors_) return;
  anchors_ = anchors;
  UpdateAnchorRules();
}

// Stores the distances from the right and bottom edges of the parent for ApplyAnchors. In a client
// area 300 wide, a control at left 200 with width 80 stores 20; at width 400 a control anchored
// only to the right then moves to left 300.
void TControl::UpdateAnchorRules() {
  if (parent_ == nullptr) return;
  const TRect client = parent_->ClientRect();
  anchorRight_ = client.Right - (left_ + width_);
  anchorBottom_ = client.Bottom - (top_ + height_);
}

// A control with no alignment and default anchors is skipped, because its moves do not affect the
// layout.
void TControl::RequestAlign() {
  if (parent_ != nullptr && (align_ != alNone || anchors_ != kDefaultAnchors)) parent_->Realign();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  // Runs while visible_ still has its old value.
  VisibleChanging();
  visible_ = visible;
  Perform(CM_VISIBLECHANGED, visible ? 1 : 0, 0);
  // Needed for hiding as well as showing: AlignControls gives no room to hidden controls, so the
  // siblings move in either case.
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor color) {
  // Cleared even when the colour is equal: setting a colour explicitly ends its inheritance from
  // the parent.
  parentColor_ = false;
  if (color == color_) return;
  color_ = color;
  Perform(CM_COLORCHANGED, 0, 0);
  Invalidate();
}

void TControl::SetParentColor(bool value) {
  if (value == parentColor_) return;
  parentColor_ = value;
  // Without a parent only the flag is stored; InsertControl sends the message once there is one.
  if (value && parent_ != nullptr) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetParentFont(bool value) {
  if (value == parentFont_) return;
  parentFont_ = value;
  if (value && parent_ != nullptr) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenuBase* menu) {
  if (menu == popupMenu_) return;
  // The notification has to move along with the pointer, so that the control hears of the
  // destruction of exactly the menu it holds.
  if (popupMenu_ != nullptr) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = menu;
  if (menu != nullptr) menu->FreeNotification(this);
}

void TControl::FontChanged() {
  // A font the parent handed down keeps ParentFont; any other change ends it.
  if ((controlState_ & csFontFromParent) == 0) parentFont_ = false;
  // In a window control this message passes the change on to the children that inherit their font.
  Perform(CM_FONTCHANGED, 0, 0);
  Invalidate();
}

void TControl::ConstraintsChanged() {
  // SetBounds keeps the size within the new limits.
  const int32_t w = width_, h = height_;
  int32_t cw = w, ch = h;
  ConstrainSize(cw, ch);
  if (cw != w || ch != h) SetBounds(left_, top_, cw, ch);
  if (OnConstrainedResize) OnConstrainedResize(*this);
}

// Calls WndProc at once with no queue between, so it also works for a control that has no window.
// The effects are complete when it returns, and Result carries the answer.
intptr_t TControl::Perform(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  WndProc(m);
  return m.Result;
}

void TControl::DefaultHandler(TMessage&) {}

TShiftState TControl::MouseShift(uintptr_t keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  // Alt is not among the MK_ bits of a mouse message, so it is read from the keyboard; the high
  // bit of the key state means pressed.
  if (WindowLayerRunning() && (GetKeyState(VK_MENU) & 0x8000) != 0) s |= ssAlt;
  return s;
}

TShiftState TControl::KeyShift() {
  if (!WindowLayerRunning()) return 0;
  return GetShiftState();  // the same bits: Shift 1, Alt 2, Ctrl 4
}

void TControl::HandleMouse(TMessage& m) {
  const int32_t x = ParamX(m.LParam);
  const int32_t y = ParamY(m.LParam);
  const TShiftState shift = MouseShift(m.WParam);
  // Null for a control without a window, which then neither captures the mouse nor opens a popup
  // menu here.
  auto* win = dynamic_cast<TWinControl*>(this);
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ForgetHintOf(*this);
      // The capture brings the release to this control even when the pointer has left it, so a
      // press always gets its end.
      if ((controlStyle_ & csCaptureMouse) != 0 && win != nullptr) SetMouseCapture(win);
      controlState_ |= csLButtonDown;
      // csClicked arms the click that the release will fire; a capture lost in between disarms it.
      if ((controlStyle_ & csClickEvents) != 0) controlState_ |= csClicked;
      if (m.Msg == WM_LBUTTONDBLCLK) {
        // The second press is armed too. With csClickEvents set, a double click therefore runs
        // MouseDown, Click, MouseUp, then DblClick, MouseDown with ssDouble, Click and MouseUp.
        if ((controlStyle_ & csClickEvents) != 0) DblClick();
        MouseDown(mbLeft, shift | ssDouble, x, y);
      } else {
        MouseDown(mbLeft, shift, x, y);
      }
      break;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      ForgetHintOf(*this);
      MouseDown(mbRight, m.Msg == WM_RBUTTONDBLCLK ? shift | ssDouble : shift, x, y);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      ForgetHintOf(*this);
      MouseDown(mbMiddle, m.Msg == WM_MBUTTONDBLCLK ? shift | ssDouble : shift, x, y);
      break;
    case WM_LBUTTONUP: {
      // Releasing the capture tells of the capture's loss, which cancels a press.
      const bool clicked = (controlState_ & csClicked) != 0;
      // Released only when this control holds it, so the capture of another control is not taken
      // away.
      if ((controlStyle_ & csCaptureMouse) != 0 && win != nullptr && MouseCaptureControl() == win)
        SetMouseCapture(nullptr);
      controlState_ &= ~(csLButtonDown | csClicked);
      // Click runs before MouseUp. A release outside the client area still gives MouseUp but no
      // Click.
      if (clicked && PtInRect(ClientRect(), TPoint{x, y})) Click();
      MouseUp(mbLeft, shift, x, y);
      break;
    }
    case WM_RBUTTONUP:
      MouseUp(mbRight, shift, x, y);
      // A non-zero Result means that the release has been dealt with, and the menu stays closed.
      if (win != nullptr && m.Result == 0 && !IsDestroyingControl()) win->ShowPopupMenu();
      break;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, shift, x, y);
      break;
    case WM_MOUSEMOVE:
      TrackHint(*this);
      MouseMove(shift, x, y);
      break;
    default:
      break;
  }
}

void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      // Mouse messages end here; they do not go on to DefaultHandler, which in a window control
      // would pass them to the layer.
      HandleMouse(m);
      return;
    case CM_MOUSEENTER:
      MouseEnter();
      return;
    case CM_MOUSELEAVE:
      ForgetHintOf(*this);
      MouseLeave();
      return;
    case WM_CAPTURECHANGED:
      // Losing the capture cancels the press, so a later release gives no Click.
      controlState_ &= ~(csLButtonDown | csClicked);
      DefaultHandler(m);
      return;
    case CM_PARENTCOLORCHANGED:
      if (parentColor_ && parent_ != nullptr) {
        SetColor(parent_->Color());
        // SetColor has just cleared the flag as for an explicit colour; it is set again so that
        // the next change of the parent still arrives.
        parentColor_ = true;
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (parentFont_ && parent_ != nullptr) {
        // The flag has to surround Assign, which calls FontChanged before it returns; without it
        // the inherited font would count as the control's own.
        controlState_ |= csFontFromParent;
        font_.Assign(parent_->Font());
        controlState_ &= ~csFontFromParent;
      }
      return;
    default:
      DefaultHandler(m);
      return;
  }
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(*this);
}

void TControl::Click() {
  if (OnClick) OnClick(*this);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(*this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(*this);
}

void TControl::Resize() {
  if (OnResize) OnResize(*this);
}

// --- TWinControl ----------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Marked first, so that removing the children below neither realigns this control nor sends it
  // CM_CONTROLCHANGE.
  MarkDestroying();
  if (gFocused == this) gFocused = nullptr;
  // Has to run before the children go, since the walk follows the parent links of the focused
  // control.
  if (gFocused != nullptr && IsInside(gFocused, this)) gFocused = nullptr;
  DestroyControls();
  // The window procedure captured this, so the window must not outlive the object.
  DestroyHandle();
}

void TWinControl::DestroyControls() {
  while (!controls_.empty()) {
    TControl* child = controls_.back();
    // Taken out before it is deleted: the child's destructor then finds no parent and does not
    // touch the list again, and the loop gets shorter at each turn.
    RemoveControl(*child);
    delete child;
  }
}

TWinControl* TWinControl::FindControl(TWindowHandle window) {
  if (window == 0) return nullptr;
  auto& map = ControlsByWindow();
  auto it = map.find(window);
  // Windows made without a control, such as the tooltip, are not in the map and give null.
  return it == map.end() ? nullptr : it->second;
}

TWinControl* TWinControl::FocusedControl() { return gFocused; }

void TWinControl::SetParentWindow(TWindowHandle window) {
  if (window == parentWindow_) return;
  parentWindow_ = window;
  // A control with a Parent lives in that control's window, so the value is only stored and takes
  // effect if the Parent goes.
  if (Parent() != nullptr) return;
  if (handle_ != 0) {
    if (window != 0) {
      ::zn::SetParent(handle_, window);
    } else {
      DestroyHandle();
    }
  }
  UpdateControlState();
}

TWindowHandle TWinControl::Handle() {
  if (handle_ == 0) CreateHandle();
  return handle_;
}

void TWinControl::CreateParams(TControlParams& params) {
  params.Style = WS_CLIPSIBLINGS;
  // WS_POPUP replaces WS_CLIPSIBLINGS rather than joining it, for a control with neither a Parent
  // nor a parent window.
  if (Parent() == nullptr && parentWindow_ == 0) params.Style = WS_POPUP;
  params.ExStyle = 0;
  params.ClassStyle = CS_HREDRAW | CS_VREDRAW;
  // A window class without CS_DBLCLKS gets a second plain press in place of a double-click
  // message.
  if ((ControlStyle() & csDoubleClicks) != 0) params.ClassStyle |= CS_DBLCLKS;
}

void TWinControl::CreateHandle() {
  if (handle_ != 0) return;
  TWindowHandle parentHandle = parentWindow_;
  // Asking for the parent's Handle creates it when missing, so one call can build the windows of
  // the whole chain above.
  if (Parent() != nullptr) parentHandle = Parent()->Handle();
  TControlParams params;
  CreateParams(params);
  TCreateParams cp;
  cp.Parent = parentHandle;
  cp.Bounds = BoundsRect();
  // Created hidden whatever CreateParams asked for. CM_SHOWINGCHANGED shows the window later,
  // which keeps showing_ and the window in agreement.
  cp.Style = params.Style & ~WS_VISIBLE;
  cp.ExStyle = params.ExStyle;
  cp.ClassStyle = params.ClassStyle;
  cp.Proc = [this](TWindowHandle, TMessage& m) { WndProc(m); };
  handle_ = CreateWindow(cp);
  // handle_ and the map are filled only after CreateWindow returns, so DefaultHandler passes on no
  // message that arrives during the creation.
  ControlsByWindow()[handle_] = this;
  // Enabled may have changed while there was no window to tell.
  if (!Enabled()) EnableWindow(handle_, false);
  CreateWnd();
}

void TWinControl::DestroyHandle() {
  if (handle_ == 0) return;
  // Children go first so that each clears its own handle, map entry and showing_. The control
  // objects stay, and their windows can be made again.
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  const TWindowHandle h = handle_;
  // Everything is cleared before DestroyWindow, so WM_DESTROY arriving from that call finds
  // handle_ at 0 and does not clean up twice.
  handle_ = 0;
  showing_ = false;
  ControlsByWindow().erase(h);
  if (WindowLayerRunning()) DestroyWindow(h);
}

void TWinControl::SetControlStyle(uint32_t style) {
  TControl::SetControlStyle(style);
  if (handle_ == 0) return;
  // Read back and changed in a single bit, so the other class style bits of the live window are
  // kept.
  uint32_t cs = GetClassStyle(handle_);
  cs = (style & csDoubleClicks) != 0 ? (cs | CS_DBLCLKS) : (cs & ~CS_DBLCLKS);
  SetClassStyle(handle_, cs);
}

void TWinControl::UpdateShowing() {
  const bool show = Visible() && !IsDestroyingControl();
  if (show) {
    if (handle_ == 0) CreateHandle();
    // The children are brought up before this window is shown. The list is copied because creating
    // windows and showing them can run code that adds or removes controls.
    for (TControl* c : std::vector<TControl*>(controls_))
      if (auto* w = dynamic_cast<TWinControl*>(c)) w->UpdateShowing();
  }
  // Reports changes only. When a control is hidden its children are not visited and keep their own
  // showing_.
  if (handle_ != 0 && showing_ != show) {
    showing_ = show;
    Perform(CM_SHOWINGCHANGED, 0, 0);
  }
}

// Looks at the ancestors first: if one is not showing, nothing is done, as its own UpdateShowing
// will come down to this control later. A root with no parent window that is not top-level gets no
// window.
void TWinControl::UpdateControlState() {
  TWinControl* c = this;
  while (c->Parent() != nullptr) {
    c = c->Parent();
    if (!c->showing_) return;
  }
  if (c->parentWindow_ != 0 || c->ShowsAsTopLevel()) UpdateShowing();
}

void TWinControl::ShowingChangedClassLibrary() {
  if (handle_ == 0) return;
  // The flags make the layer ignore the zero position and size, so only the visibility changes.
  SetWindowPos(handle_, 0, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                   (showing_ ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// True for the control itself; false for null.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c != nullptr; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::InsertControl(TControl& control) {
  controls_.push_back(&control);
  // Set before the messages below, whose handlers read the colour and font from parent_.
  control.parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(&control)) tabList_.push_back(w);
  if (control.ParentColor()) control.Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (control.ParentFont()) control.Perform(CM_PARENTFONTCHANGED, 0, 0);
  // The distances stored under an earlier parent mean nothing here, so they are measured against
  // the new one.
  control.UpdateAnchorRules();
  // The last argument is 1 for an insertion and 0 for a removal.
  Perform(CM_CONTROLCHANGE, reinterpret_cast<uintptr_t>(&control), 1);
  if (control.Align() != alNone) Realign();
}

void TWinControl::RemoveControl(TControl& control) {
  // From the back: controls mostly go the last first.
  auto last = [](auto& list, auto* item) {
    auto r = std::find(list.rbegin(), list.rend(), item);
    // The base of a reverse iterator points one element further on, so stepping once more gives a
    // forward iterator to the element found.
    return r == list.rend() ? list.end() : std::next(r).base();
  };
  // A control that is not a child is ignored, so a repeated removal does no harm.
  if (last(controls_, &control) == controls_.end()) return;
  if (!IsDestroyingControl()) Perform(CM_CONTROLCHANGE, reinterpret_cast<uintptr_t>(&control), 0);
  // Searched again, because a handler of CM_CONTROLCHANGE may have changed the list and made an
  // earlier iterator invalid.
  auto it = last(controls_, &control);
  if (it != controls_.end()) controls_.erase(it);
  // By address, not by cast: a window control that leaves from its own destructor is
  // no longer a TWinControl there, and must not stay in the tab order.
  auto t = std::find_if(tabList_.rbegin(), tabList_.rend(),
                        [&control](const TWinControl* w) { return static_cast<const TControl*>(w) == &control; });
  if (t != tabList_.rend()) tabList_.erase(std::next(t).base());
  control.parent_ = nullptr;
  if (!IsDestroyingControl() && control.Align() != alNone) Realign();
}

// The place among the window controls of the same parent, or -1 without one.
int32_t TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& list = Parent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TWinControl::SetTabOrder(int32_t order) {
  if (Parent() == nullptr) return;
  auto& list = Parent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Checked after the control is taken out, so the list size stands for the last place; an order
  // out of range also goes there. In A, B, C, giving A the order 1 yields B, A, C.
  if (order < 0 || order > static_cast<int32_t>(list.size())) order = static_cast<int32_t>(list.size());
  list.insert(list.begin() + order, this);
}

// Appends depth first, each control ahead of its own children. Hidden and disabled controls are
// included, so a caller has to test CanFocus itself.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* c : tabList_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

bool TWinControl::CanFocus() const {
  // One hidden or disabled ancestor is enough to refuse the focus.
  for (const TControl* c = this; c != nullptr; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const {
  // Asks the layer for the present focus. gFocused may differ, since it keeps the last control
  // after the focus has gone elsewhere.
  return handle_ != 0 && WindowLayerRunning() && GetFocus() == handle_;
}

void TWinControl::SetFocus() { ::zn::SetFocus(Handle()); }

void TWinControl::DisableAlign() { ++alignLevel_; }

void TWinControl::EnableAlign() {
  // An EnableAlign without its DisableAlign is ignored, so the count cannot fall below zero.
  if (alignLevel_ == 0) return;
  if (--alignLevel_ == 0 && (ControlState() & csAlignmentNeeded) != 0) Realign();
}

void TWinControl::Realign() {
  if (alignLevel_ > 0 || IsDestroyingControl()) {
    // Only remembered; the EnableAlign that brings the count to 0 does the work then.
    SetControlState(ControlState() | csAlignmentNeeded);
    return;
  }
  // While the count is up, a child's SetBounds that asks for alignment sets the flag instead of
  // starting a nested pass.
  DisableAlign();
  // A pass can change the control's own size (a panel that grows to its content): the
  // children are then aligned again for the size it ended with, a bounded number of times.
  constexpr int32_t kMaxPasses = 4;
  for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
    const TRect used = ClientRect();
    // A copy, because AlignControls uses up the rectangle while the original is needed for the
    // comparison below.
    TRect rect = used;
    AlignControls(nullptr, rect);
    if (ClientRect() == used) break;
  }
  // The flag is cleared before EnableAlign. The children just placed may have set it, and
  // EnableAlign would then start Realign over again without end.
  SetControlState(ControlState() & ~csAlignmentNeeded);
  EnableAlign();
}

void TWinControl::CustomAlignPosition(TControl&, TRect&, const TRect&) {}

// Places the controls of one alignment and shrinks rect by what they take. In a client area of 200
// by 100, a first alTop control of height 20 gets (0, 0, 200, 20) and the next one starts at 20.
// Equal places keep their order in the list.
void TWinControl::AlignOne(TAlign align, std::vector<TControl*>& list, TRect& rect) {
  // Each edge takes its controls in the order of their places along it.
  std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
    switch (align) {
      case alTop:
        return a->Top() < b->Top();
      case alBottom:
        return a->Top() + a->Height() > b->Top() + b->Height();
      case alLeft:
        return a->Left() < b->Left();
      case alRight:
        return a->Left() + a->Width() > b->Left() + b->Width();
      default:
        return false;
    }
  });
  for (TControl* c : list) {
    // When the edges have taken more than there is, the rest is inverted; it counts as empty, so
    // no negative size is passed on.
    const int32_t rw = std::max(0, rect.Right - rect.Left);
    const int32_t rh = std::max(0, rect.Bottom - rect.Top);
    TRect place{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
    switch (align) {
      case alTop:
        place = TRect{rect.Left, rect.Top, rect.Left + rw, rect.Top + c->Height()};
        break;
      case alBottom:
        place = TRect{rect.Left, rect.Bottom - c->Height(), rect.Left + rw, rect.Bottom};
        break;
      case alLeft:
        place = TRect{rect.Left, rect.Top, rect.Left + c->Width(), rect.Top + rh};
        break;
      case alRight:
        place = TRect{rect.Right - c->Width(), rect.Top, rect.Right, rect.Top + rh};
        break;
      case alClient:
        // The rectangle is not reduced afterwards, so several alClient controls get the same
        // place.
        place = TRect{rect.Left, rect.Top, rect.Left + rw, rect.Top + rh};
        break;
      case alCustom:
        CustomAlignPosition(*c, place, rect);
        break;
      default:
        break;
    }
    c->controlState_ |= csAnchoring;
    c->SetBounds(place.Left, place.Top, place.Right - place.Left, place.Bottom - place.Top);
    c->controlState_ &= ~csAnchoring;
    // What the control took (after its constraints) leaves the rest.
    switch (align) {
      case alTop:
        rect.Top += c->Height();
        break;
      case alBottom:
        rect.Bottom -= c->Height();
        break;
      case alLeft:
        rect.Left += c->Width();
        break;
      case alRight:
        rect.Right -= c->Width();
        break;
      default:
        break;
    }
  }
}

// Anchored to both sides the control stretches; anchored to the far side only, it moves. With left
// 10 and a stored right distance of 20, a client width of 400 gives a width of 370. Without
// akRight or akBottom that direction is left as it is.
void TWinControl::ApplyAnchors(TControl& child, const TRect& client) {
  const TAnchors a = child.Anchors();
  int32_t l = child.Left(), t = child.Top(), w = child.Width(), h = child.Height();
  if ((a & akRight) != 0) {
    if ((a & akLeft) != 0) {
      w = client.Right - child.anchorRight_ - l;
    } else {
      l = client.Right - child.anchorRight_ - w;
    }
  }
  if ((a & akBottom) != 0) {
    if ((a & akTop) != 0) {
      h = client.Bottom - child.anchorBottom_ - t;
    } else {
      t = client.Bottom - child.anchorBottom_ - h;
    }
  }
  child.controlState_ |= csAnchoring;
  // A parent smaller than the two distances would give a negative size, hence the lower bound of
  // 0.
  child.SetBounds(l, t, std::max(0, w), std::max(0, h));
  child.controlState_ &= ~csAnchoring;
}

void TWinControl::AlignControls(TControl*, TRect& rect) {
  // One walk sorts out the visible aligned controls by their edge and the anchored ones: a
  // parent of thousands of controls, mostly neither, looks at each of them once rather
  // than once an edge and once more for the anchors.
  std::array<std::vector<TControl*>, alCustom + 1> aligned;
  std::vector<TControl*> anchored;
  for (TControl* c : controls_) {
    if (c->Align() != alNone) {
      // Hidden aligned controls take no room. Anchored ones are moved even when hidden, so they
      // are in the right place once shown.
      if (c->Visible()) aligned[c->Align()].push_back(c);
    } else if (c->Anchors() != kDefaultAnchors) {
      anchored.push_back(c);
    }
  }
  // This order settles the corners: top and bottom take the full width before left and right share
  // the height that remains, and alClient gets the rest.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient, alCustom})
    if (!aligned[a].empty()) AlignOne(a, aligned[a], rect);
  // Anchors are measured from the whole client area, not from what the aligned controls left over.
  const TRect client = ClientRect();
  for (TControl* c : anchored) ApplyAnchors(*c, client);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  ConstrainSize(width, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool sized = width != width_ || height != height_;
  // Stored before the window is moved, so SyncBoundsFromWindow finds equal bounds and returns
  // unless the layer chose others.
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if ((ControlState() & csAnchoring) == 0) UpdateAnchorRules();
  if (handle_ != 0) {
    // WM_WINDOWPOSCHANGED realigns and runs Resize.
    SetWindowPos(handle_, 0, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (sized) {
    Realign();
    Resize();
  }
  RequestAlign();
}

TPoint TWinControl::ClientOrigin() const {
  // The window knows its real place on the screen; adding up positions is the fallback while there
  // is none.
  if (handle_ != 0 && WindowLayerRunning()) return ::zn::ClientToScreen(handle_, TPoint{0, 0});
  return TControl::ClientOrigin();
}

void TWinControl::SyncBoundsFromWindow() {
  if (handle_ == 0) return;
  const TRect b = GetWindowBounds(handle_);
  // Equal bounds mean that the change came from SetBounds. Different ones came from outside, and
  // the fields follow the window without applying the constraints.
  if (b == BoundsRect()) return;
  left_ = b.Left;
  top_ = b.Top;
  width_ = b.Right - b.Left;
  height_ = b.Bottom - b.Top;
  if ((ControlState() & csAnchoring) == 0) UpdateAnchorRules();
  RequestAlign();
}

void TWinControl::Invalidate() {
  if (handle_ != 0) InvalidateRect(handle_, nullptr, true);
}

bool TWinControl::ShowPopupMenu() {
  if (PopupMenu() == nullptr) return false;
  PopupMenu()->Popup(*this, GetCursorPos());
  return true;
}

bool TWinControl::PreKeyDown(uint16_t key, intptr_t keyData) {
  // Returns true when the key was used up and KeyDown must not see it. The first offer goes up the
  // chain of parents, with this control as the sender.
  if (Perform(CM_CHILDKEY, key, reinterpret_cast<intptr_t>(this)) != 0) return true;
  const bool special = key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP ||
                       key == VK_DOWN || key == VK_RETURN || key == VK_ESCAPE;
  if (!special) return false;
  // The control wants the key for itself: false sends it on to KeyDown and keeps it from the root.
  // A Tab that nobody wants reaches the root as CM_DIALOGKEY, while a letter has already left
  // above.
  if (Perform(CM_WANTSPECIALKEY, key, 0) != 0) return false;
  TWinControl* root = RootOf(*this);
  return root->Perform(CM_DIALOGKEY, key, keyData) != 0;
}

void TWinControl::HandleFocusGained() {
  TWinControl* old = gFocused;
  // Stored before any handler runs, so a handler that moves the focus again is noticed by the
  // checks below.
  gFocused = this;
  if (old == this) return;
  // The parent both paths share: exits end below it, enters start below it.
  const TWinControl* common = nullptr;
  // Moving from E1 in panel P1 to E2 in panel P2 of one form finds the form: E1 and P1 exit, then
  // P2 and E2 enter. With no earlier focus nothing is shared, and the whole path from the root
  // enters.
  for (TWinControl* a = this; a != nullptr && common == nullptr; a = a->Parent())
    if (old != nullptr && a->ContainsControl(old)) common = a;
  for (TWinControl* c = old; c != nullptr && c != common; c = c->Parent()) {
    c->DoExit();
    if (gFocused != this) return;  // an exit handler moved the focus on
  }
  std::vector<TWinControl*> path;
  for (TWinControl* c = this; c != nullptr && c != common; c = c->Parent()) path.push_back(c);
  // The path was gathered from the inside out, so it is walked backwards to let the outer controls
  // enter first.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    (*it)->DoEnter();
    if (gFocused != this) return;
  }
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(*this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(*this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(*this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(*this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(*this);
}

void TWinControl::DefaultHandler(TMessage& m) {
  // Messages from CM_BASE up are the controls' own and mean nothing to the layer.
  if (handle_ != 0 && WindowLayerRunning() && m.Msg < CM_BASE) DefWindowProc(handle_, m);
}

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_WINDOWPOSCHANGED: {
      // The fields have to match the window before Realign, which reads the client area.
      SyncBoundsFromWindow();
      const auto* pos = reinterpret_cast<const TWindowPos*>(m.LParam);
      if (pos != nullptr && (pos->Flags & SWP_NOSIZE) == 0) {
        Realign();
        Resize();
      }
      return;
    }
    case WM_SETFOCUS:
      HandleFocusGained();
      return;
    case WM_KILLFOCUS:
      // The exit handlers run only when another control gains the focus. If it goes to a window
      // without a control and comes back, neither DoExit nor DoEnter runs.
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      // Reset at each key press, so a key consumed earlier cannot swallow the character of this
      // one.
      consumedKey_ = 0;
      if (Perform(CN_KEYDOWN, key, m.LParam) != 0) {
        // The character the layer types for the key goes with it.
        consumedKey_ = key;
        m.Result = 1;
        return;
      }
      KeyDown(key, KeyShift());
      if (key == VK_APPS && !IsDestroyingControl()) ShowPopupMenu();
      // Handlers get the key by reference and set it to 0 to use it up; that also keeps VK_APPS
      // from opening the menu.
      if (key == 0) m.Result = 1;
      return;
    }
    case CN_KEYDOWN:
      m.Result = PreKeyDown(static_cast<uint16_t>(m.WParam), m.LParam) ? 1 : 0;
      return;
    case CM_CHILDKEY:
      // Goes up one parent at a time until an override answers; at the root the answer is 0.
      m.Result = Parent() != nullptr ? Parent()->Perform(CM_CHILDKEY, m.WParam, m.LParam) : 0;
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      uint16_t key = static_cast<uint16_t>(m.WParam);
      KeyUp(key, KeyShift());
      return;
    }
    case WM_CHAR: {
      const uint16_t consumed = consumedKey_;
      consumedKey_ = 0;
      // A consumed Return leaves 13 here, and the WM_CHAR with 13 that follows is dropped. For
      // keys without an entry in ControlCharOf the comparison fails and the character goes
      // through.
      if (consumed != 0 && m.WParam == ControlCharOf(consumed)) return;
      char c = static_cast<char>(m.WParam);
      KeyPress(c);
      return;
    }
    case CM_VISIBLECHANGED:
      UpdateControlState();
      return;
    case CM_SHOWINGCHANGED:
      ShowingChangedClassLibrary();
      return;
    case CM_ENABLEDCHANGED:
      // Without a window nothing is lost, as CreateHandle applies the state later.
      if (handle_ != 0) EnableWindow(handle_, Enabled());
      return;
    case CM_COLORCHANGED:
      // Works on a copy, since handlers may add or remove children. Children with a colour of
      // their own ignore the message.
      for (TControl* c : std::vector<TControl*>(controls_)) c->Perform(CM_PARENTCOLORCHANGED, 0, 0);
      return;
    case CM_FONTCHANGED:
      for (TControl* c : std::vector<TControl*>(controls_)) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
      return;
    case WM_DESTROY:
      // The layer destroys a window of its own accord (its parent window went).
      DefaultHandler(m);
      // Still set only when the destruction did not start in DestroyHandle. It is cleared after
      // DefaultHandler, which needs it, and a later Handle call can then create a new window.
      if (handle_ != 0) {
        ControlsByWindow().erase(handle_);
        handle_ = 0;
        showing_ = false;
      }
      return;
    default:
      TControl::WndProc(m);
      return;
  }
}

// --- TCustomControl ----------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

TCustomControl::~TCustomControl() { MarkDestroying(); }

void TCustomControl::PaintWindow() {
  const TWindowHandle h = HandleOrZero();
  TCanvas* canvas = BeginPaint(h);
  // Valid only while Paint runs, since the canvas belongs to this one paint.
  canvas_ = canvas;
  try {
    if (canvas != nullptr) Paint();
  } catch (...) {
    // A throwing Paint must not leave canvas_ dangling or the paint open, so both are put right
    // before the exception goes on.
    canvas_ = nullptr;
    EndPaint(h);
    throw;
  }
  canvas_ = nullptr;
  EndPaint(h);
}

void TCustomControl::WndProc(TMessage& m) {
  if (m.Msg == WM_PAINT) {
    // Handled fully here: the base class would pass WM_PAINT on to the layer's default processing.
    if (HandleAllocated()) PaintWindow();
    return;
  }
  TWinControl::WndProc(m);
}

// --- Free routines ---------------------------------------------------------------------

void SetMouseCapture(TWinControl* control) {
  if (control == nullptr) {
    // Releases the capture whoever holds it; callers that mean only their own check
    // MouseCaptureControl first.
    ReleaseCapture();
  } else {
    SetCapture(control->Handle());
  }
}

TWinControl* MouseCaptureControl() {
  if (!WindowLayerRunning()) return nullptr;
  // Also null when the capture is held by a window that belongs to no control.
  return TWinControl::FindControl(GetCapture());
}

void ActivateHint(const TPoint& screen, std::string_view text) {
  StopHintTimer();
  // Null marks a hint that belongs to no control: ForgetHintOf leaves it alone, but TrackHint
  // hides it when the pointer moves over a control with a hint.
  gHint.Control = nullptr;
  ShowHintWindow(screen, text);
}

void CancelHint() {
  StopHintTimer();
  gHint.Control = nullptr;
  HideHintWindow();
}

TWindowHandle HintWindow() { return gHint.Window; }

// Empty while no tooltip shows. The reference is to the shared state, so its content changes with
// the next hint.
const std::string& HintText() { return gHint.Text; }

}  // namespace zn
