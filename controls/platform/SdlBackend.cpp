/*
 * Connects the window layer to SDL: the layer's top-level windows become borderless SDL windows,
 * and SDL's queue becomes TInputEvent values. NextInput takes events in batches and passes them to
 * Translate, which fills in one input event, queues the characters of a text, or lets WindowEvent
 * carry window changes to the window core. tops_ and byId_ map handles to SDL windows and back and
 * must change together; the bounds kept in tops_ turn window positions into screen points. Present
 * copies painted pixels the other way, into the window's surface. Wait sleeps until input or a
 * deadline, and Wake ends that sleep with a registered event.
 */
#include "controls/platform/SdlBackend.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "controls/platform/Application.h"
#include "controls/platform/WindowCore.h"
#include "controls/platform/X11Screen.h"
#include "controls/platform/X11TrayIcon.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Events taken from SDL's queue at a time. A small batch stays in the first-level cache
// while SDL copies into it and the layer routes it: 256 made SDL's copying markedly
// slower than 32.
constexpr int kBatchEvents = 32;

// Appends SDL's last error text, which is UTF-8, converted to the CP1251 of the messages. SDL
// overwrites that text on a later failure, so this belongs close to the call that failed.
[[noreturn]] void RaiseSdl(std::string_view what) {
  throw EZnException(std::string(what) + ": " + Utf8ToCp1251(SDL_GetError()));
}

// One row of the table that VirtualKeyOf reads from scancode to key and ScancodeOf from key to
// scancode.
struct TKeyMap {
  SDL_Scancode Code;
  uint16_t Key;
};

// The keys that have a virtual key; letters and digits are handled apart.
constexpr TKeyMap kKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},       {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},      {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},         {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},     {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},  {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},     {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},         {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},   {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_INSERT, VK_INSERT},       {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},        {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_END, VK_END},             {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},         {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_DOWN, VK_DOWN},           {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},   {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},     {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_APPLICATION, VK_APPS},    {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},       {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},        {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},           {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},
};

// Works from the key's position and not from the character it types, so the keyboard layout does
// not matter: SDL_SCANCODE_C is 'A' + 2, 'C'. Returns 0 for a key without a virtual key, and
// Translate then drops the event.
uint16_t VirtualKeyOf(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
    return static_cast<uint16_t>('A' + (code - SDL_SCANCODE_A));
  // SDL numbers the digits 1 to 9 and then 0, so zero cannot be part of the range; the keypad
  // digits below run the same way.
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
    return static_cast<uint16_t>('1' + (code - SDL_SCANCODE_1));
  if (code == SDL_SCANCODE_0) return '0';
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
    return static_cast<uint16_t>(VK_F1 + (code - SDL_SCANCODE_F1));
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
    return static_cast<uint16_t>(VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1));
  if (code == SDL_SCANCODE_KP_0) return VK_NUMPAD0;
  for (const TKeyMap& k : kKeys)
    if (k.Code == code) return k.Key;
  return 0;
}

// The inverse of VirtualKeyOf for letters, digits and the table. Where several scancodes share a
// key the first row wins, so the order of kKeys matters: VK_RETURN gives the main Enter key, not
// the keypad's. Function keys have no case here and give SDL_SCANCODE_UNKNOWN.
SDL_Scancode ScancodeOf(uint16_t key) {
  if (key >= 'A' && key <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - 'A'));
  if (key >= '1' && key <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (key - '1'));
  if (key == '0') return SDL_SCANCODE_0;
  if (key >= VK_NUMPAD0 + 1 && key <= VK_NUMPAD0 + 9)
    return static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (key - VK_NUMPAD0 - 1));
  if (key == VK_NUMPAD0) return SDL_SCANCODE_KP_0;
  for (const TKeyMap& k : kKeys)
    if (k.Key == key) return k.Code;
  return SDL_SCANCODE_UNKNOWN;
}

// The KMOD masks cover the left and right key alike; left Ctrl with right Shift gives 4 + 1 = 5.
uint8_t ShiftOf(uint16_t mod) {
  uint8_t shift = 0;
  if (mod & KMOD_SHIFT) shift |= kShiftBit;
  if (mod & KMOD_ALT) shift |= kAltBit;
  if (mod & KMOD_CTRL) shift |= kCtrlBit;
  return shift;
}

// The code points of a UTF-8 text, one at a time; a broken sequence gives U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  // The caller must make sure that i is inside the text. This byte is always consumed, so a loop
  // over the text moves on even when the text is broken.
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  // The lead byte tells how many continuation bytes follow; a stray continuation byte (0x80 to
  // 0xBF) gets 0 here and is answered with U+FFFD on the next line.
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && more == 0) return 0xFFFD;
  char32_t cp = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : more == 1 ? c & 0x1F : c;
  for (; more > 0; --more) {
    // The byte that breaks the sequence is not consumed, so it is read again as the start of the
    // next code point.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    // Six more bits per byte: D0 96 starts as 0x10 and becomes (0x10 << 6) | 0x16 = 0x416.
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

SDL_SystemCursor SystemCursorOf(TCursorKind kind) {
  switch (kind) {
    case TCursorKind::IBeam:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case TCursorKind::Hand:
      return SDL_SYSTEM_CURSOR_HAND;
    case TCursorKind::SizeAll:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case TCursorKind::SizeWE:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case TCursorKind::SizeNS:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case TCursorKind::SizeNWSE:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case TCursorKind::SizeNESW:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case TCursorKind::Help:  // SDL has no help pointer
    case TCursorKind::Arrow:
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

}  // namespace

TSdlBackend::TSdlBackend() : batch_(std::make_unique<SDL_Event[]>(kBatchEvents)) {
  // Closing the last window must not make SDL post a quit event.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // SDL by default asks the window manager to stop compositing for its windows; this keeps
  // compositing on.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A click that activates a window still reaches it, as it does on the original platform.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    RaiseSdl("Не удалось запустить показ окон SDL"_cp);
  wakeEvent_ = SDL_RegisterEvents(1);
  // SDL answers with this value when it has no user event numbers left.
  if (wakeEvent_ == static_cast<uint32_t>(-1)) {
    // The destructor does not run when the constructor throws, so SDL is shut down here.
    SDL_Quit();
    RaiseSdl("Не удалось завести событие пробуждения SDL"_cp);
  }
  // Without text input switched on SDL sends no SDL_TEXTINPUT events, and these are the source of
  // the Char events.
  SDL_StartTextInput();
}

TSdlBackend::~TSdlBackend() {
  // Windows and cursors are SDL's objects and have to go before SDL_Quit.
  for (auto& entry : tops_) SDL_DestroyWindow(entry.second.Window);
  for (auto& entry : cursors_) SDL_FreeCursor(entry.second);
  SDL_StopTextInput();
  SDL_Quit();
}

SDL_Window* TSdlBackend::NativeWindow(TWindowHandle window) const {
  auto it = tops_.find(window);
  return it == tops_.end() ? nullptr : it->second.Window;
}

TWindowHandle TSdlBackend::HandleOf(uint32_t sdlWindowId) const {
  auto it = byId_.find(sdlWindowId);
  return it == byId_.end() ? 0 : it->second;
}

// Adds the window's screen corner: (5, 7) in a window at (100, 50) is (105, 57). A window that is
// not known gives the point back unchanged.
TPoint TSdlBackend::LookUpScreenPoint(uint32_t sdlWindowId, int32_t x, int32_t y) const {
  auto it = tops_.find(HandleOf(sdlWindowId));
  if (it == tops_.end()) return TPoint{x, y};
  // Remembers the entry found last; DestroyTopLevel resets both fields, since lastTop_ points into
  // tops_.
  lastId_ = sdlWindowId;
  lastTop_ = &it->second;
  return TPoint{lastTop_->Bounds.Left + x, lastTop_->Bounds.Top + y};
}

// --- Input -------------------------------------------------------------------------------

bool TSdlBackend::NextInput(TInputEvent& event) {
  // Characters left from an earlier text event come first, or later input would overtake them.
  if (!pending_.empty()) {
    event = pending_.front();
    pending_.pop_front();
    return true;
  }
  for (;;) {
    // The position in the batch is a member, so events that were not yet read survive from one
    // call to the next. A new batch is fetched when the old one is used up.
    if (batchNext_ == batchSize_) {
      SDL_PumpEvents();
      batchNext_ = 0;
      batchSize_ = SDL_PeepEvents(batch_.get(), kBatchEvents, SDL_GETEVENT, SDL_FIRSTEVENT,
                                  SDL_LASTEVENT);
      if (batchSize_ < 0) {
        // With batchNext_ at 0 and a size of -1 the next call would not see an empty batch and
        // would read stale events, so the size is reset before raising.
        batchSize_ = 0;
        RaiseSdl("События SDL не прочитаны"_cp);
      }
      if (batchSize_ == 0) return false;
    }
    const SDL_Event& e = batch_[batchNext_++];
    // A wake event has done its work by ending the wait and carries nothing.
    if (e.type == wakeEvent_) continue;
    if (Translate(e, event)) return true;
  }
}

// Returns false for events the layer has no use for, and NextInput then goes on to the next one.
// The result is reset first because the caller's object may still hold an earlier event.
bool TSdlBackend::Translate(const SDL_Event& e, TInputEvent& event) {
  event = TInputEvent();
  switch (e.type) {
    case SDL_MOUSEMOTION:
      event.Kind = TInputEvent::MouseMove;
      // pointer_ keeps the last position for the wheel case below, which reads no position from
      // its own event.
      event.Screen = pointer_ = ScreenPoint(e.motion.windowID, e.motion.x, e.motion.y);
      // SDL's mouse events carry no modifier keys, so the present state is asked.
      event.Shift = ShiftOf(static_cast<uint16_t>(SDL_GetModState()));
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Buttons other than left, right and middle are dropped.
      if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT &&
          e.button.button != SDL_BUTTON_MIDDLE)
        return false;
      event.Kind = e.type == SDL_MOUSEBUTTONDOWN ? TInputEvent::MouseDown : TInputEvent::MouseUp;
      event.Screen = pointer_ = ScreenPoint(e.button.windowID, e.button.x, e.button.y);
      event.Button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
      event.Shift = ShiftOf(static_cast<uint16_t>(SDL_GetModState()));
      return true;
    case SDL_MOUSEWHEEL: {
      // A purely horizontal turn has no vertical part to report.
      if (e.wheel.y == 0) return false;
      // With a flipped direction SDL reports the opposite sign, so it is turned back.
      const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      event.Kind = TInputEvent::MouseWheel;
      event.Screen = pointer_;
      // The limit keeps the delta within a signed 16-bit word, as HighWordSigned reads it: 273 *
      // 120 = 32760 fits below 32767, while 274 * 120 = 32880 would turn negative.
      event.WheelDelta = std::clamp(notches, -273, 273) * WHEEL_DELTA;
      event.Shift = ShiftOf(static_cast<uint16_t>(SDL_GetModState()));
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const uint16_t key = VirtualKeyOf(e.key.keysym.scancode);
      if (key == 0) return false;
      event.Kind = e.type == SDL_KEYDOWN ? TInputEvent::KeyDown : TInputEvent::KeyUp;
      event.Key = key;
      event.Repeat = e.key.repeat != 0;
      // Key events carry the modifiers of their own moment, which may differ from the present ones
      // when the event has waited in the queue.
      event.Shift = ShiftOf(e.key.keysym.mod);
      return true;
    }
    case SDL_TEXTINPUT: {
      // The length is bounded by SDL's fixed array, so the scan cannot leave it.
      const std::string_view text(e.text.text, strnlen(e.text.text, sizeof e.text.text));
      size_t i = 0;
      while (i < text.size()) {
        const int c = detail::UnicodeToCp1251(NextCodePoint(text, i));
        if (c < 0) continue;  // no CP1251 character
        TInputEvent ch;
        ch.Kind = TInputEvent::Char;
        ch.Character = static_cast<char>(c);
        pending_.push_back(ch);
      }
      // NextInput empties pending_ before it translates, so what is in it now comes from this
      // text. The first character is returned at once and the rest by the following calls; a text
      // without any CP1251 character counts as no event.
      if (pending_.empty()) return false;
      event = pending_.front();
      pending_.pop_front();
      return true;
    }
    case SDL_WINDOWEVENT:
      WindowEvent(e);
      // The change is already dealt with, but returning true with Kind None gives control back to
      // the caller instead of reading on.
      event.Kind = TInputEvent::None;
      return true;
    default:
      return false;
  }
}

void TSdlBackend::WindowEvent(const SDL_Event& e) {
  const TWindowHandle handle = HandleOf(e.window.windowID);
  TWindowCore& core = Core();
  TWindow* window = core.Find(handle);
  // SDL may still deliver events for a window that the core no longer knows.
  if (window == nullptr) return;
  auto& top = tops_[handle];
  switch (e.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      core.Invalidate(*window, TRegion(window->ClientRect()), false, true);
      break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int x = 0, y = 0, w = 0, h = 0;
      // Position and size are read afresh for both events, so a single SetPos covers a move and a
      // resize together.
      SDL_GetWindowPosition(top.Window, &x, &y);
      SDL_GetWindowSize(top.Window, &w, &h);
      const TRect now{x, y, x + w, y + h};
      // Stored even when nothing changes for the core, because pointer positions are computed from
      // these bounds.
      top.Bounds = now;
      if (now == window->Bounds) break;  // the layer's own change coming back
      // Set just while SetPos runs and cleared on both ways out; an exception would otherwise
      // leave it set for later moves.
      core.BackendMove = true;
      try {
        core.SetPos(*window, 0, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
      } catch (...) {
        core.BackendMove = false;
        throw;
      }
      core.BackendMove = false;
      break;
    }
    case SDL_WINDOWEVENT_CLOSE:
      // Posted and not acted on here, so the window closes or refuses when it handles the message.
      PostMessage(handle, WM_CLOSE);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      // The present keyboard focus decides, not the event's type: when focus passes from one of
      // our windows to another, the loss must not make the application inactive. No focused window
      // at all means inactive.
      SDL_Window* focus = SDL_GetKeyboardFocus();
      bool ours = false;
      for (const auto& entry : tops_) ours = ours || entry.second.Window == focus;
      core.Application->SetActive(ours && focus != nullptr);
      break;
    }
    case SDL_WINDOWEVENT_LEAVE:
      // The pointer has left the SDL window, so no window of the layer is under it.
      core.UpdateHover(nullptr);
      break;
    default:
      break;
  }
}

void TSdlBackend::Wait(uint64_t deadline) {
  if (deadline == TLoopClock::kForEver) {
    // With a null pointer SDL leaves the event in the queue, where NextInput finds it.
    if (SDL_WaitEvent(nullptr) == 0) RaiseSdl("Ожидание событий SDL не удалось"_cp);
    return;
  }
  const uint64_t now = Core().Loop->Clock().Now();
  if (deadline <= now) return;
  // SDL takes the time as an int, so a longer wait is cut to INT_MAX and returns before the
  // deadline.
  const uint64_t wait = std::min<uint64_t>(deadline - now, INT_MAX);
  // 0 is both "timed out" and "failed" here; either way the loop looks again.
  SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
}

// SDL allows events to be pushed from other threads, so a wait on the main thread can be ended
// from elsewhere.
void TSdlBackend::Wake() {
  SDL_Event e;
  SDL_zero(e);
  e.type = wakeEvent_;
  // A full queue already holds events that end the wait, so a refused push loses nothing.
  SDL_PushEvent(&e);
}

// --- Top-level windows ---------------------------------------------------------------------

void TSdlBackend::CreateTopLevel(TWindowHandle window, const TRect& bounds, uint32_t,
                                 uint32_t exStyle, std::string_view caption) {
  // The window starts hidden, and ShowTopLevel brings it up later; that way the activation hint
  // can be set before it appears.
  uint32_t flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
  if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR;
  // SDL windows need at least one pixel each way, so an empty rectangle still makes a 1 by 1
  // window, while tops_ keeps the bounds as they were asked for.
  const int w = std::max(bounds.Right - bounds.Left, 1);
  const int h = std::max(bounds.Bottom - bounds.Top, 1);
  SDL_Window* sdl = SDL_CreateWindow(Cp1251ToUtf8(caption).c_str(), bounds.Left, bounds.Top, w,
                                     h, flags);
  if (sdl == nullptr) RaiseSdl("Не удалось создать окно SDL"_cp);
  tops_[window] = TTop{sdl, exStyle, bounds};
  byId_[SDL_GetWindowID(sdl)] = window;
}

void TSdlBackend::DestroyTopLevel(TWindowHandle window) {
  auto it = tops_.find(window);
  if (it == tops_.end()) return;
  // The id has to be read while the SDL window still exists.
  byId_.erase(SDL_GetWindowID(it->second.Window));
  SDL_DestroyWindow(it->second.Window);
  tops_.erase(it);
  // lastTop_ may point at the entry just erased, so the remembered window is dropped whichever one
  // it was.
  lastId_ = 0;
  lastTop_ = nullptr;
}

void TSdlBackend::SetTopLevelBounds(TWindowHandle window, const TRect& bounds) {
  auto it = tops_.find(window);
  if (it == tops_.end()) return;
  // Updated before SDL confirms the change, so pointer positions are computed from the new corner
  // straight away.
  it->second.Bounds = bounds;
  SDL_SetWindowPosition(it->second.Window, bounds.Left, bounds.Top);
  SDL_SetWindowSize(it->second.Window, std::max(bounds.Right - bounds.Left, 1),
                    std::max(bounds.Bottom - bounds.Top, 1));
}

void TSdlBackend::ShowTopLevel(TWindowHandle window, bool show) {
  auto it = tops_.find(window);
  if (it == tops_.end()) return;
  if (!show) {
    SDL_HideWindow(it->second.Window);
    return;
  }
  const bool quiet = (it->second.ExStyle & WS_EX_NOACTIVATE) != 0;
  // The hint is global to SDL and is read when a window is shown, so it is set both ways every
  // time; a menu's "1" would otherwise carry over to the next ordinary window.
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, quiet ? "1" : "0");
  SDL_ShowWindow(it->second.Window);
}

void TSdlBackend::SetTopLevelCaption(TWindowHandle window, std::string_view caption) {
  if (SDL_Window* w = NativeWindow(window)) SDL_SetWindowTitle(w, Cp1251ToUtf8(caption).c_str());
}

void TSdlBackend::SetTopLevelIcon(TWindowHandle window, const TPixelSurface& icon) {
  SDL_Window* w = NativeWindow(window);
  if (w == nullptr) return;
  if (icon.Width <= 0 || icon.Height <= 0) {
    SDL_SetWindowIcon(w, nullptr);
    return;
  }
  // SDL copies the pixels for the window manager; the surface only wraps ours meanwhile.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(icon.Pixels.data()), icon.Width, icon.Height, 32, icon.RowBytes(),
      SDL_PIXELFORMAT_BGRA32);
  if (surface == nullptr) RaiseSdl("SDL_CreateRGBSurfaceWithFormatFrom");
  SDL_SetWindowIcon(w, surface);
  // Frees the wrapper alone; the pixels still belong to icon.
  SDL_FreeSurface(surface);
}

void TSdlBackend::RaiseTopLevel(TWindowHandle window) {
  auto it = tops_.find(window);
  // SDL_RaiseWindow also gives the window the input focus, which a WS_EX_NOACTIVATE window must
  // not take.
  if (it != tops_.end() && (it->second.ExStyle & WS_EX_NOACTIVATE) == 0)
    SDL_RaiseWindow(it->second.Window);
}

void TSdlBackend::MinimizeTopLevel(TWindowHandle window, bool minimized) {
  SDL_Window* sdl = NativeWindow(window);
  if (sdl == nullptr) return;
  if (minimized)
    SDL_MinimizeWindow(sdl);
  else
    SDL_RestoreWindow(sdl);
}

std::unique_ptr<TTrayIconHost> TSdlBackend::CreateTrayIcon(TTrayPress press) {
  return std::make_unique<TX11TrayIcon>(std::move(press));
}

// Copies the changed rectangles of the image into the window's surface and then shows just those.
void TSdlBackend::Present(TWindowHandle window, const TPixelSurface& image,
                          const TRegion& changed) {
  SDL_Window* sdl = NativeWindow(window);
  if (sdl == nullptr) return;
  // Fetched anew on each call, since SDL drops the old surface when the window's size changes.
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (surface == nullptr) RaiseSdl("Нет поверхности окна SDL"_cp);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
    RaiseSdl("Поверхность окна SDL не заперта"_cp);
  // Image and surface can differ in size around a resize, so the copy is held to what both have:
  // an image 300 wide on a surface 280 wide copies 280 columns.
  const TRect bounds = IntersectRects(TRect{0, 0, image.Width, image.Height},
                                      TRect{0, 0, surface->w, surface->h});
  const uint32_t format = surface->format->format;
  // Both formats keep a pixel in four bytes with the colours where the image has them, so rows can
  // be copied as they are; other formats go through SDL's conversion.
  const bool same = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  std::vector<SDL_Rect> rects;
  for (const TRect& r0 : changed.Rects()) {
    const TRect r = IntersectRects(r0, bounds);
    if (IsRectEmpty(r)) continue;
    rects.push_back(SDL_Rect{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top});
    // The target uses the surface's own pixel size and row length and the source four bytes a
    // pixel: at Left 10 a 16-bit surface starts 20 bytes in, the image 40.
    auto* to = static_cast<uint8_t*>(surface->pixels) + r.Top * surface->pitch +
               r.Left * surface->format->BytesPerPixel;
    const uint8_t* from = image.Row(r.Top) + r.Left * 4;
    if (same) {
      for (int32_t y = r.Top; y < r.Bottom; ++y, to += surface->pitch, from += image.RowBytes())
        std::memcpy(to, from, static_cast<size_t>(r.Right - r.Left) * 4);
    } else if (SDL_ConvertPixels(r.Right - r.Left, r.Bottom - r.Top, SDL_PIXELFORMAT_ARGB8888,
                                 from, image.RowBytes(), format, to, surface->pitch) != 0) {
      // Raising must not leave the surface locked.
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
      RaiseSdl("Пиксели окна SDL не переведены"_cp);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // The surface is unlocked by now, as SDL requires for the update; when clipping left no
  // rectangle there is nothing to show.
  if (!rects.empty() &&
      SDL_UpdateWindowSurfaceRects(sdl, rects.data(), static_cast<int>(rects.size())) != 0)
    RaiseSdl("Окно SDL не обновлено"_cp);
}

// --- Screen, pointer, clipboard, keyboard ---------------------------------------------------------

bool TSdlBackend::ReadScreen(TPixelSurface& into) {
  const TRect screen = ScreenRect();
  // The X server's picture is preferred; when it cannot be read, ComposeScreen supplies one
  // instead, so this method answers true either way.
  if (ReadX11Screen(screen, into)) return true;
  TPixelSurface own = ComposeScreen(screen);
  into.Width = own.Width;
  into.Height = own.Height;
  into.Pixels.assign(own.Pixels.begin(), own.Pixels.end());
  return true;
}

TRect TSdlBackend::ScreenRect() {
  SDL_Rect r;
  // Display 0 stands for the whole screen here, as it does in WorkArea.
  if (SDL_GetDisplayBounds(0, &r) != 0) RaiseSdl("Границы экрана SDL не прочитаны"_cp);
  return TRect{r.x, r.y, r.x + r.w, r.y + r.h};
}

TRect TSdlBackend::WorkArea() {
  SDL_Rect r;
  // Unlike ScreenRect this leaves out space reserved by the desktop, such as panels.
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) RaiseSdl("Рабочая область SDL не прочитана"_cp);
  return TRect{r.x, r.y, r.x + r.w, r.y + r.h};
}

TPoint TSdlBackend::CursorPos() {
  int x = 0, y = 0;
  // Asks for the position on the desktop, which also holds outside our windows, while pointer_
  // follows only the events received.
  SDL_GetGlobalMouseState(&x, &y);
  return TPoint{x, y};
}

void TSdlBackend::SetCursor(TCursorKind kind, bool visible) {
  // The cursor is made on first use and kept until the destructor frees it. A new kind starts as a
  // null entry, and a failed creation leaves it null, so the next call tries again.
  SDL_Cursor*& cursor = cursors_[kind];
  if (cursor == nullptr) cursor = SDL_CreateSystemCursor(SystemCursorOf(kind));
  if (cursor == nullptr) RaiseSdl("Указатель SDL не создан"_cp);
  SDL_SetCursor(cursor);
  if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0)
    RaiseSdl("Указатель SDL не показан"_cp);
}

void TSdlBackend::SetClipboardText(std::string_view text, uint32_t) {
  if (SDL_SetClipboardText(Cp1251ToUtf8(text).c_str()) != 0)
    RaiseSdl("Буфер обмена SDL не записан"_cp);
}

std::string TSdlBackend::GetClipboardText() {
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return std::string();
  std::string out = Utf8ToCp1251(text);
  // SDL allocated the text, so SDL has to free it.
  SDL_free(text);
  return out;
}

// Gives the CP1251 character a key types with the present layout, or -1 when it types none; held
// Ctrl or Alt counts as none.
int32_t TSdlBackend::TranslateKey(uint16_t virtualKey, uint8_t shiftState) {
  if ((shiftState & (kCtrlBit | kAltBit)) != 0) return -1;
  const SDL_Scancode code = ScancodeOf(virtualKey & 0xFF);
  if (code == SDL_SCANCODE_UNKNOWN) return -1;
  const SDL_Keycode key = SDL_GetKeyFromScancode(code);
  // Keys without a character, such as the arrows, carry SDLK_SCANCODE_MASK in their key code.
  if (key <= 0 || (key & SDLK_SCANCODE_MASK) != 0) return -1;
  const int c = detail::UnicodeToCp1251(static_cast<char32_t>(key));
  // Drops characters missing from CP1251, which come as negative values, together with control
  // codes such as those of Enter, Tab and Escape.
  if (c < 0x20) return -1;
  if ((shiftState & kShiftBit) == 0) return c;
  // SDL gives the unshifted character: letters take their capital, the rest the US
  // keyboard's shifted sign.
  if (c >= '0' && c <= '9') return ")!@#$%^&*("[c - '0'];
  static constexpr char kPlain[] = "-=[]\\;',./`";
  static constexpr char kShifted[] = "_+{}|:\"<>?~";
  // The two strings run in parallel: ';' is at index 5 of kPlain and gives ':' at index 5 of
  // kShifted.
  if (const char* p = std::strchr(kPlain, c); p != nullptr && c != 0) return kShifted[p - kPlain];
  // The cast keeps letters above 0x7F, the Cyrillic ones among them, positive; as a signed char
  // they would come out negative and look like a failure.
  return static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c)));
}

}  // namespace zn
