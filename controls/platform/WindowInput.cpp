// Input: mouse and key events become window messages.
//
// Mouse messages go to the capture window, else to the deepest showing window under the
// pointer (one that is disabled, or lies in a disabled window, gets nothing). Each move and
// press is preceded by WM_SETCURSOR, and a change of the window under the pointer by
// mouse-leave to the old and mouse-enter to the new one. A second press of the same
// button on the same window of a CS_DBLCLKS class, within the double-click time and the
// double-click rectangle around the first, is a double click; the press after it is a
// plain press again. Keys go to the focus window; the key state answers as of the message
// being handled, since it changes only when an event is routed.
#include <cstdlib>

#include "controls/platform/SystemValues.h"
#include "controls/platform/WindowCore.h"

namespace zn {

namespace {

bool Inside(const TWindow* window, const TWindow& root) {
  for (; window != nullptr; window = window->Parent)
    if (window == &root) return true;
  return false;
}

uint16_t ButtonKey(uint8_t button) {
  return button == 0 ? VK_LBUTTON : button == 1 ? VK_RBUTTON : VK_MBUTTON;
}

uint32_t DownMessage(uint8_t button) {
  return button == 0 ? WM_LBUTTONDOWN : button == 1 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}

// The character a key-down gives besides its key message: the control characters that
// the original platform's translation made of these keys.
int32_t ControlCharacter(uint16_t key, uint8_t shift) {
  if ((shift & kAltBit) != 0) return -1;
  switch (key) {
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_RETURN:
      // Ctrl+Enter types a line feed, Enter a carriage return.
      return (shift & kCtrlBit) != 0 ? 10 : 13;
    case VK_ESCAPE:
      return 27;
    default:
      break;
  }
  if ((shift & kCtrlBit) != 0 && key >= 'A' && key <= 'Z') return key - 'A' + 1;
  return -1;
}

}  // namespace

bool TWindowCore::TakeInput(TInputEvent& event) {
  if (!Injected.empty()) {
    event = Injected.front();
    Injected.pop_front();
    return true;
  }
  if (!Backend->NextInput(event)) return false;
  // Only the backend's next event can be the character of the key that was injected again.
  if (DropTypedChar.has_value()) {
    const bool same = event.Kind == TInputEvent::Char && event.Character == *DropTypedChar;
    DropTypedChar.reset();
    if (same) event.Kind = TInputEvent::None;
  }
  return true;
}

bool TWindowCore::ProcessInput() {
  TInputEvent event;
  if (!TakeInput(event)) return false;
  Route(event);
  return true;
}

void TWindowCore::Route(const TInputEvent& event) {
  if (event.Kind == TInputEvent::None) return;
  ApplyShift(event.Shift);
  switch (event.Kind) {
    case TInputEvent::MouseMove:
    case TInputEvent::MouseDown:
    case TInputEvent::MouseUp:
    case TInputEvent::MouseWheel:
      RouteMouse(event);
      break;
    default:
      RouteKey(event);
      break;
  }
}

void TWindowCore::ApplyShift(uint8_t shift) {
  auto set = [&](uint16_t key, bool down) {
    Keys[key] = static_cast<uint8_t>(down ? (Keys[key] | 0x80) : (Keys[key] & ~0x80));
  };
  set(VK_SHIFT, (shift & kShiftBit) != 0);
  set(VK_MENU, (shift & kAltBit) != 0);
  set(VK_CONTROL, (shift & kCtrlBit) != 0);
}

uint32_t TWindowCore::MouseKeys() const {
  uint32_t keys = 0;
  if (Keys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (Keys[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (Keys[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (Keys[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (Keys[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  return keys;
}

void TWindowCore::UpdateHover(TWindow* under) {
  if (under == Hover) return;
  const TWindowHandle old = Hover ? Hover->Handle : 0;
  const TWindowHandle next = under ? under->Handle : 0;
  Hover = under;
  if (TWindow* w = Find(old)) Send(*w, CM_MOUSELEAVE, 0, 0);
  if (TWindow* w = Find(next)) Send(*w, CM_MOUSEENTER, 0, 0);
}

void TWindowCore::RouteMouse(const TInputEvent& event) {
  LastMouse = event.Screen;
  if (event.Kind == TInputEvent::MouseDown) Keys[ButtonKey(event.Button)] |= 0x80;
  if (event.Kind == TInputEvent::MouseUp) Keys[ButtonKey(event.Button)] &= ~0x80;
  TWindow* under = CachedHitTest(event.Screen);
  if (event.Kind != TInputEvent::MouseWheel) UpdateHover(under);
  TWindow* target = Capture ? Capture : under;
  if (target == nullptr) return;
  // The hit cache holds the window under the pointer's state.
  const bool cached = target == HitCache.Window && HitCache.Version == TreeVersion;
  if (Capture == nullptr && !(cached ? HitCache.Enabled : EnabledChain(*target))) return;

  const TPoint origin = cached ? HitCache.Origin : OriginOnScreen(*target);
  const TPoint client{event.Screen.X - origin.X, event.Screen.Y - origin.Y};
  uint32_t msg = WM_MOUSEMOVE;
  uintptr_t wParam = MouseKeys();
  intptr_t lParam = MakePointParam(client.X, client.Y);
  switch (event.Kind) {
    case TInputEvent::MouseDown: {
      msg = DownMessage(event.Button);
      const uint32_t now = Loop->TickCount();
      const int32_t half = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
      const TRect near{LastPress.Screen.X - half, LastPress.Screen.Y - half,
                       LastPress.Screen.X + half, LastPress.Screen.Y + half};
      const bool twice = LastPress.Window == target->Handle && LastPress.Button == event.Button &&
                         !LastPress.WasDouble && now - LastPress.Tick <= GetDoubleClickTime() &&
                         PtInRect(near, event.Screen) &&
                         (target->ClassStyle & CS_DBLCLKS) != 0;
      if (twice) {
        msg += 2;  // 513 -> 515, 516 -> 518, 519 -> 521
        LastPress.WasDouble = true;
      } else {
        LastPress = {target->Handle, event.Button, event.Screen, now, false};
      }
      break;
    }
    case TInputEvent::MouseUp:
      msg = DownMessage(event.Button) + 1;
      break;
    case TInputEvent::MouseWheel:
      msg = WM_MOUSEWHEEL;
      wParam = (static_cast<uintptr_t>(static_cast<uint16_t>(event.WheelDelta)) << 16) |
               (wParam & 0xFFFF);
      lParam = MakePointParam(event.Screen.X, event.Screen.Y);
      break;
    default:
      break;
  }
  const TWindowHandle handle = target->Handle;
  if (msg == WM_MOUSEMOVE || event.Kind == TInputEvent::MouseDown) {
    Send(*target, WM_SETCURSOR, handle, MakeLongParam(HTCLIENT, static_cast<uint16_t>(msg)));
    if (Find(handle) == nullptr) return;
  }
  TLoopMessage message(handle, msg, wParam, lParam, nullptr);
  Loop->DispatchInput(message);
}

void TWindowCore::RouteKey(const TInputEvent& event) {
  const uint16_t key = event.Key & 0xFF;
  if (event.Kind == TInputEvent::Char) {
    if (Focus == nullptr) return;
    TLoopMessage message(Focus->Handle, WM_CHAR, static_cast<uint8_t>(event.Character), 1,
                         nullptr);
    Loop->DispatchInput(message);
    return;
  }
  const bool alt = (event.Shift & kAltBit) != 0;
  if (event.Kind == TInputEvent::KeyDown) {
    const bool wasDown = (Keys[key] & 0x80) != 0;
    if (!wasDown) Keys[key] ^= 0x01;
    Keys[key] |= 0x80;
    if (Focus == nullptr) return;
    const TWindowHandle handle = Focus->Handle;
    const intptr_t lParam = 1 | ((event.Repeat || wasDown) ? KF_REPEAT_BIT : 0);
    TLoopMessage message(handle, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, lParam, nullptr);
    Loop->DispatchInput(message);
    // As the original platform's translation did, the control keys also type their
    // character, queued behind whatever the key-down posted.
    const int32_t c = ControlCharacter(key, event.Shift);
    if (c >= 0) Loop->PostMessageTo(handle, WM_CHAR, static_cast<uintptr_t>(c), lParam);
  } else {
    Keys[key] &= ~0x80;
    if (Focus == nullptr) return;
    const intptr_t lParam = static_cast<intptr_t>(1u | KF_REPEAT_BIT | KF_UP_BIT);
    TLoopMessage message(Focus->Handle, alt ? WM_SYSKEYUP : WM_KEYUP, key, lParam, nullptr);
    Loop->DispatchInput(message);
  }
}

// --- Capture and focus ------------------------------------------------------------------------

void TWindowCore::ChangeCapture(TWindow* window) {
  TWindow* old = Capture;
  if (old == window) return;
  Capture = window;
  if (old != nullptr) Send(*old, WM_CAPTURECHANGED, 0, window ? window->Handle : 0);
}

void TWindowCore::ChangeFocus(TWindow* window) {
  TWindow* old = Focus;
  if (old == window) return;
  const TWindowHandle oldHandle = old ? old->Handle : 0;
  const TWindowHandle newHandle = window ? window->Handle : 0;
  Focus = window;
  if (TWindow* w = Find(oldHandle)) Send(*w, WM_KILLFOCUS, newHandle, 0);
  TWindow* now = Find(newHandle);
  if (now != nullptr && Focus == now) Send(*now, WM_SETFOCUS, oldHandle, 0);
}

void TWindowCore::WindowHidden(TWindow& window) {
  if (Inside(Capture, window)) ChangeCapture(nullptr);
  if (Inside(Focus, window)) ChangeFocus(nullptr);
  if (Inside(Hover, window)) Hover = nullptr;
}

void TWindowCore::WindowGoing(TWindow& window) {
  WindowHidden(window);
  if (TWindow* caret = Find(Caret.Window); caret != nullptr && Inside(caret, window))
    CaretWindowGone(window);
}

// --- Drag detection -------------------------------------------------------------------------

bool TWindowCore::DragDetectAt(TWindow& window, const TPoint& point) {
  const TPoint origin = OriginOnScreen(window);
  const int32_t cx = GetSystemMetrics(SM_CXDRAG);
  const int32_t cy = GetSystemMetrics(SM_CYDRAG);
  const TPoint s{point.X + origin.X, point.Y + origin.Y};
  const TRect still{s.X - cx, s.Y - cy, s.X + cx, s.Y + cy};
  const bool virtualClock = Loop->Clock().AsVirtual() != nullptr;
  for (;;) {
    TInputEvent event;
    if (!TakeInput(event)) {
      if (Backend->RunIdle()) continue;
      // The headless queue is all the input there will be.
      if (virtualClock) return false;
      Backend->Wait(TLoopClock::kForEver);
      continue;
    }
    if (event.Kind == TInputEvent::None) continue;
    ApplyShift(event.Shift);
    switch (event.Kind) {
      case TInputEvent::MouseMove:
        LastMouse = event.Screen;
        if (!PtInRect(still, event.Screen)) return true;
        break;
      case TInputEvent::MouseUp:
        LastMouse = event.Screen;
        Keys[ButtonKey(event.Button)] &= ~0x80;
        if (event.Button == 0) return false;
        break;
      case TInputEvent::KeyDown:
        if ((event.Key & 0xFF) == VK_ESCAPE) return false;
        break;
      default:
        break;  // consumed
    }
  }
}

// --- The calls of Windows.h ----------------------------------------------------------------

TWindowHandle SetFocus(TWindowHandle window) {
  TWindowCore& core = Core();
  core.CheckThread();
  TWindow* w = nullptr;
  if (window != 0) {
    w = core.Find(window);
    if (w == nullptr || !TWindowCore::Showing(*w) || !TWindowCore::EnabledChain(*w)) return 0;
  }
  const TWindowHandle previous = core.Focus ? core.Focus->Handle : 0;
  core.ChangeFocus(w);
  return previous;
}

TWindowHandle GetFocus() {
  TWindowCore* core = CoreOrNull();
  return core && core->Focus ? core->Focus->Handle : 0;
}

TWindowHandle SetCapture(TWindowHandle window) {
  TWindowCore& core = Core();
  core.CheckThread();
  TWindow* w = core.Find(window);
  const TWindowHandle previous = core.Capture ? core.Capture->Handle : 0;
  if (w != nullptr) core.ChangeCapture(w);
  return previous;
}

void ReleaseCapture() {
  TWindowCore& core = Core();
  core.CheckThread();
  core.ChangeCapture(nullptr);
}

TWindowHandle GetCapture() {
  TWindowCore* core = CoreOrNull();
  return core && core->Capture ? core->Capture->Handle : 0;
}

int16_t GetKeyState(uint16_t virtualKey) {
  TWindowCore* core = CoreOrNull();
  if (core == nullptr) return 0;
  const uint8_t k = core->Keys[virtualKey & 0xFF];
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

uint8_t GetShiftState() {
  TWindowCore* core = CoreOrNull();
  if (core == nullptr) return 0;
  uint8_t shift = 0;
  if (core->Keys[VK_SHIFT] & 0x80) shift |= kShiftBit;
  if (core->Keys[VK_MENU] & 0x80) shift |= kAltBit;
  if (core->Keys[VK_CONTROL] & 0x80) shift |= kCtrlBit;
  return shift;
}

TPoint GetCursorPos() {
  return Core().Backend->CursorPos();
}

bool DragDetect(TWindowHandle window, const TPoint& point) {
  TWindowCore& core = Core();
  core.CheckThread();
  TWindow* w = core.Find(window);
  return w != nullptr && core.DragDetectAt(*w, point);
}

int32_t TranslateKey(uint16_t virtualKey, uint8_t shiftState) {
  return Core().Backend->TranslateKey(virtualKey, shiftState);
}

namespace {

// The modifier state an injected key event carries, and with which its character is
// translated: that of the last key event injected before it and not yet taken (else the
// current state), with the event's own modifier key pressed or released. Routing applies
// each event's state, so that a sequence such as Ctrl down, V down, V up, Ctrl up reads
// as Ctrl+V.
uint8_t InjectedShiftState(const TWindowCore& core, uint16_t virtualKey, bool keyUp) {
  uint8_t shift = GetShiftState();
  for (auto it = core.Injected.rbegin(); it != core.Injected.rend(); ++it)
    if (it->Kind == TInputEvent::KeyDown || it->Kind == TInputEvent::KeyUp) {
      shift = it->Shift;
      break;
    }
  uint8_t bit = 0;
  if (virtualKey == VK_CONTROL) bit = kCtrlBit;
  else if (virtualKey == VK_SHIFT) bit = kShiftBit;
  else if (virtualKey == VK_MENU) bit = kAltBit;
  return static_cast<uint8_t>(keyUp ? (shift & ~bit) : (shift | bit));
}

}  // namespace

void InjectKey(uint16_t virtualKey, bool keyUp) {
  TWindowCore& core = Core();
  core.CheckThread();
  TInputEvent event;
  event.Kind = keyUp ? TInputEvent::KeyUp : TInputEvent::KeyDown;
  event.Key = virtualKey;
  event.Shift = InjectedShiftState(core, virtualKey, keyUp);
  core.Injected.push_back(event);
  if (keyUp) return;
  // The key also types its character, as the original platform's message translation
  // makes one of a key-down it puts in front of the input.
  const int32_t c = core.Backend->TranslateKey(virtualKey, event.Shift);
  if (c < 0x20) return;
  TInputEvent typed;
  typed.Kind = TInputEvent::Char;
  typed.Character = static_cast<char>(c);
  core.Injected.push_back(typed);
  // A backend that types the character of the key being handled on its own (text input
  // after the key event) would type it a second time: that one is dropped.
  core.DropTypedChar = typed.Character;
}

}  // namespace zn
