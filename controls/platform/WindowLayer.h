// The window layer's start and end, and the backend interface that shows its windows and
// gives it input.
//
// `InitializeWindowLayer`(backend) makes the layer over the process's main loop: it
// becomes the loop's source (input, paint passes, waits) and its targets (messages for
// windows), the foundation's user-interface hooks become the layer's (cursor position,
// shift state, characters posted to windows, screen rectangles, canvas clipping, the
// clipboard), and the application object is made. `FinalizeWindowLayer` destroys every
// window left, gives the loop back its plain behaviour and restores the neutral hooks.
// Programs start it with the SDL2 backend, tests with the headless one; both run before
// the control set's units start and end after them. Main thread only.
//
// A backend shows top-level windows and turns what the user does into input events; the
// layer routes the events to windows as messages, paints the windows into the top-level
// pixels and hands the backend the presented image to show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/platform/Region.h"
#include "controls/platform/TrayIcon.h"
#include "foundation/Helpers.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/Types.h"

namespace zn {

struct TPixelSurface;

// An input event as a backend delivers it; the layer routes it.
struct TInputEvent {
  enum TKind : uint8_t {
    // Taken and handled by the backend itself (a window event): nothing to route.
    None,
    MouseMove,
    MouseDown,
    MouseUp,
    MouseWheel,
    KeyDown,
    KeyUp,
    // One CP1251 character typed.
    Char,
  };
  TKind Kind = None;
  // Mouse events: the pointer on the screen.
  TPoint Screen{0, 0};
  // 0 left, 1 right, 2 middle.
  uint8_t Button = 0;
  // Wheel: the signed delta, 120 a notch.
  int32_t WheelDelta = 0;
  // Key events: the virtual key; Repeat on an auto-repeated press.
  uint16_t Key = 0;
  bool Repeat = false;
  char Character = 0;
  // Bit 0 Shift, bit 1 Alt, bit 2 Ctrl, as they were when the event happened.
  uint8_t Shift = 0;
};

// The pointer's shapes.
enum class TCursorKind : uint8_t {
  Arrow,
  IBeam,
  Hand,
  SizeAll,
  SizeWE,
  SizeNS,
  SizeNWSE,
  SizeNESW,
  Help,
};

class TWindowBackend {
 public:
  virtual ~TWindowBackend() = default;

  // The clock the layer's loop runs on while the backend serves it; nullptr keeps the
  // system clock.
  virtual TLoopClock* Clock() { return nullptr; }

  // --- Input and waits (the loop's thread) ---
  // Takes the next event; false when none is waiting.
  virtual bool NextInput(TInputEvent& event) = 0;
  virtual bool RunIdle() { return false; }
  virtual bool HasIdle() const { return false; }
  // Waits until the loop's clock reaches the deadline (TLoopClock::kForEver: no bound),
  // an event arrives or Wake is called.
  virtual void Wait(uint64_t deadline) = 0;
  // Any thread.
  virtual void Wake() = 0;

  // --- Top-level windows ---
  virtual void CreateTopLevel(TWindowHandle window, const TRect& bounds, uint32_t style,
                              uint32_t exStyle, std::string_view caption) = 0;
  virtual void DestroyTopLevel(TWindowHandle window) = 0;
  virtual void SetTopLevelBounds(TWindowHandle window, const TRect& bounds) = 0;
  virtual void ShowTopLevel(TWindowHandle window, bool show) = 0;
  virtual void SetTopLevelCaption(TWindowHandle, std::string_view) {}
  // The icon the window shows (B, G, R, A bytes a pixel); an empty picture: none.
  virtual void SetTopLevelIcon(TWindowHandle, const TPixelSurface&) {}
  // Brings the window in front of the other top-level windows.
  virtual void RaiseTopLevel(TWindowHandle) {}
  // Iconifies the shown window (it stays on the task bar) or restores it.
  virtual void MinimizeTopLevel(TWindowHandle, bool) {}

  // --- The notification area ---
  // The native side of a tray icon whose presses go to the handler; nullptr when the
  // backend has no tray. Raises when the tray's display cannot be reached.
  virtual std::unique_ptr<TTrayIconHost> CreateTrayIcon(TTrayPress) { return nullptr; }
  // The presented image of the window (its pixels with overlay and caret) changed in
  // the region (window coordinates).
  virtual void Present(TWindowHandle window, const TPixelSurface& image,
                       const TRegion& changed) = 0;

  // --- Screen, pointer, clipboard, keyboard ---
  // The whole screen's pixels from its top-left corner into the surface (resized to the
  // screen, its buffer reused); false when the backend cannot read the screen.
  virtual bool ReadScreen(TPixelSurface&) { return false; }
  virtual TRect ScreenRect() = 0;
  virtual TRect WorkArea() = 0;
  virtual TPoint CursorPos() = 0;
  virtual void SetCursor(TCursorKind kind, bool visible) = 0;
  // CP1251 text with the locale entry of the clipboard.
  virtual void SetClipboardText(std::string_view text, uint32_t localeId) = 0;
  virtual std::string GetClipboardText() = 0;
  // The CP1251 character of a key with the shift state on the backend's layout; -1
  // when it gives none.
  virtual int32_t TranslateKey(uint16_t virtualKey, uint8_t shiftState) = 0;
};

// The screen as the program's own top-level windows make it: their presented pixels back
// to front on the desktop colour, with the overlay and the caret.
TPixelSurface ComposeScreen(const TRect& screen);

void InitializeWindowLayer(std::unique_ptr<TWindowBackend> backend);
void FinalizeWindowLayer();
// The foundation's ShowMessage while the layer runs (the dialogs set it; nil: the log).
void SetMessageBoxHook(std::function<void(std::string_view text)> hook);
bool WindowLayerRunning();
// The running layer's backend ("Оконный слой не запущен" when none runs).
TWindowBackend& WindowBackend();

// --- Overlay, caret and cursor ---------------------------------------------------------

// A focus rectangle drawn on the screen (screen coordinates): every other pixel of its
// outline inverted in the presented images, from its top-left; drawing the same
// rectangle again erases it. Window repaints keep it.
void DrawFocusRectOnScreen(const TRect& screenRect);

// The caret: one for the process. Created hidden (show count 0 after one ShowCaret), at
// (0, 0) of its window's client area.
bool CreateCaret(TWindowHandle window, int32_t width, int32_t height);
bool DestroyCaret();
bool SetCaretPos(int32_t x, int32_t y);
TPoint GetCaretPos();
// Counted: the caret shows when every HideCaret was matched by a ShowCaret and the first
// ShowCaret came. Both need the caret's window (0: whichever has it).
bool ShowCaret(TWindowHandle window);
bool HideCaret(TWindowHandle window);
struct TCaretState {
  TWindowHandle Window = 0;  // 0: no caret
  TRect Bounds{0, 0, 0, 0};  // client coordinates of the window
  bool Shown = false;        // by the show count
  bool On = false;           // shown and in the visible half of its blink
};
TCaretState GetCaretState();
// The caret's blink: it turns on at each placing and showing and flips every period.
inline constexpr uint32_t kCaretBlinkMs = 530;

// Answers the previous kind.
TCursorKind SetCursor(TCursorKind kind);
TCursorKind GetCursor();
// Counted: the pointer shows while the count is 0 or above; answers the new count.
int32_t ShowCursor(bool show);
bool IsCursorShown();

}  // namespace zn
