// Windows of the window layer: the calls through which the control set makes windows,
// routes messages to them, paints them and takes input.
//
// A window is a rectangle with a parent, children in z-order, styles and a window
// procedure. Top-level windows (no parent) are placed on the screen and shown by the
// backend (an SDL window, or an off-screen surface of the headless backend); a child
// window lives on the pixels of its top-level. There is no non-client area: a window's
// client rectangle is (0, 0, width, height). Handles are 32-bit ids that are never reused
// while the layer runs; 0 is no window.
//
// Every call here runs on the loop's thread (the main thread), except PostMessage.
// Calls on a handle that names no window do nothing and answer 0, false or an empty
// value, as the original platform's calls do; CreateWindow under such a parent raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/platform/Messages.h"
#include "controls/platform/Region.h"
#include "foundation/Helpers.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/Types.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TCanvas;

// A message as a window procedure gets it. Result is what SendMessage answers.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
  // The posted message, when the message was posted (a handler may take its wParam
  // over); nullptr for sent and input messages.
  TLoopMessage* Posted = nullptr;
};

// A window procedure: handles the message, setting its Result, or passes it to
// DefWindowProc.
using TWndProc = std::function<void(TWindowHandle window, TMessage& message)>;

struct TCreateParams {
  TWindowHandle Parent = 0;
  // In the parent's client coordinates; on the screen for a top-level window.
  TRect Bounds{0, 0, 0, 0};
  uint32_t Style = 0;       // WS_*
  uint32_t ExStyle = 0;     // WS_EX_*
  uint32_t ClassStyle = 0;  // CS_*
  std::string Caption;      // CP1251; the title of a top-level window
  TWndProc Proc;
};

// --- Windows -------------------------------------------------------------------------

// Makes a window at the front of its siblings (behind the top-most ones for a top-level
// window that is not top-most). A window made with WS_VISIBLE is shown at once.
TWindowHandle CreateWindow(const TCreateParams& params);
// Destroys the window and its children (children first get WM_DESTROY after their
// parent); its posted messages are dropped. False for an unknown handle.
bool DestroyWindow(TWindowHandle window);
bool IsWindow(TWindowHandle window);
TWindowHandle GetParent(TWindowHandle window);
// Moves the window under another parent (0: it becomes a top-level window), at the
// front of its new siblings, keeping its bounds in the new parent's coordinates.
void SetParent(TWindowHandle window, TWindowHandle parent);
// The children back to front.
std::vector<TWindowHandle> GetChildren(TWindowHandle window);
// The top-level window that holds the window (itself when it is one).
TWindowHandle GetTopLevel(TWindowHandle window);
void SetWindowProc(TWindowHandle window, TWndProc proc);

uint32_t GetWindowStyle(TWindowHandle window);
uint32_t GetWindowExStyle(TWindowHandle window);
uint32_t GetClassStyle(TWindowHandle window);
// Style changes take effect with the next SetWindowPos(SWP_FRAMECHANGED) or paint.
void SetWindowStyle(TWindowHandle window, uint32_t style);
void SetWindowExStyle(TWindowHandle window, uint32_t exStyle);
void SetClassStyle(TWindowHandle window, uint32_t classStyle);
std::string GetWindowText(TWindowHandle window);
void SetWindowText(TWindowHandle window, std::string_view text);
// A window's icons (ICON_SMALL, ICON_BIG) and the icon of its class, as pictures; an
// empty picture is no icon. A top-level window shows its big icon, else its class icon:
// the backend is handed that one whenever either changes.
void SetWindowIcon(TWindowHandle window, int32_t kind, const TPixelSurface& icon);
void SetClassIcon(TWindowHandle window, const TPixelSurface& icon);
// The picture of an icon; an empty one when the window has none of that kind.
TPixelSurface GetWindowIcon(TWindowHandle window, int32_t kind);
TPixelSurface GetClassIcon(TWindowHandle window);

// --- Geometry ------------------------------------------------------------------------

// Moves, sizes, reorders, shows or hides the window; each change is followed by
// WM_WINDOWPOSCHANGED with the flags of what did not change.
bool SetWindowPos(TWindowHandle window, TWindowHandle insertAfter, int32_t x, int32_t y,
                  int32_t cx, int32_t cy, uint32_t flags);
bool MoveWindow(TWindowHandle window, int32_t x, int32_t y, int32_t cx, int32_t cy);
bool ShowWindow(TWindowHandle window, bool show);
// A top-level window minimized: shown, but iconified on the task bar; false restores it.
// Nothing for a child window.
void MinimizeWindow(TWindowHandle window, bool minimized);
bool IsWindowMinimized(TWindowHandle window);
// The window's own visible flag.
bool IsWindowVisible(TWindowHandle window);
// The window and all its parents are visible.
bool IsWindowShowing(TWindowHandle window);
bool EnableWindow(TWindowHandle window, bool enable);
bool IsWindowEnabled(TWindowHandle window);
// Bounds in the parent's client coordinates (on the screen for a top-level window).
TRect GetWindowBounds(TWindowHandle window);
// On the screen.
TRect GetWindowRect(TWindowHandle window);
TRect GetClientRect(TWindowHandle window);
TPoint ClientToScreen(TWindowHandle window, const TPoint& point);
TPoint ScreenToClient(TWindowHandle window, const TPoint& point);
// From one window's client coordinates to another's (0: the screen).
TPoint MapWindowPoint(TWindowHandle from, TWindowHandle to, const TPoint& point);
// The window region in window coordinates, which limits painting and hit-testing;
// nullptr removes it.
void SetWindowRgn(TWindowHandle window, const TRegion* region, bool redraw);
// False when the window has none.
bool GetWindowRgn(TWindowHandle window, TRegion& region);
// The deepest showing window under a screen point, front first, inside its region
// (transparent ones too); 0 when none.
TWindowHandle WindowFromPoint(const TPoint& screenPoint);

// --- Messages -------------------------------------------------------------------------

// Calls the window procedure at once; the loop's thread only (another thread raises).
intptr_t SendMessage(TWindowHandle window, uint32_t msg, uintptr_t wParam = 0,
                     intptr_t lParam = 0);
// Any thread: queues the message on the main loop for the window.
void PostMessage(TWindowHandle window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0,
                 TLoopMessage::TReleaseParam release = nullptr);
// The default handling: WM_SETCURSOR and WM_MOUSEWHEEL go to the parent (the arrow at
// the top), WM_CLOSE destroys the window; everything else answers 0.
void DefWindowProc(TWindowHandle window, TMessage& message);

// --- Focus, capture, keys -----------------------------------------------------------------

// Answers the window that had the focus; a hidden or disabled window is refused (0 and
// nothing changes).
TWindowHandle SetFocus(TWindowHandle window);
TWindowHandle GetFocus();
// Answers the previous holder.
TWindowHandle SetCapture(TWindowHandle window);
void ReleaseCapture();
TWindowHandle GetCapture();
// The state of a key as of the message being handled: bit 15 down, bit 0 toggled.
int16_t GetKeyState(uint16_t virtualKey);
// Bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
uint8_t GetShiftState();
// The pointer's position on the screen.
TPoint GetCursorPos();
// Waits for the pointer to leave the drag rectangle around the point (client
// coordinates of the window) with the left button down: true; the button going up or
// Escape: false. The input it reads is consumed.
bool DragDetect(TWindowHandle window, const TPoint& point);
// The CP1251 character that the key gives with the shift state on the backend's layout;
// -1 when it gives none.
int32_t TranslateKey(uint16_t virtualKey, uint8_t shiftState);
// Puts a key event in front of the input; a key-down is followed by the character that
// TranslateKey gives it with the current shift state (32 or more), and a backend's own
// text event of that character right after is dropped.
void InjectKey(uint16_t virtualKey, bool keyUp = false);

// --- Painting ---------------------------------------------------------------------------

// Adds the rectangle (nullptr: the whole client area) to the update region; erase asks
// for WM_ERASEBKGND before the next WM_PAINT. Without WS_CLIPCHILDREN the children under
// the rectangle become invalid too.
void InvalidateRect(TWindowHandle window, const TRect* rect, bool erase);
void InvalidateRgn(TWindowHandle window, const TRegion& region, bool erase);
void ValidateRect(TWindowHandle window, const TRect* rect);
// The update region in client coordinates (during WM_PAINT: the area being painted);
// false when empty.
bool GetUpdateRgn(TWindowHandle window, TRegion& region);
TRect GetUpdateRect(TWindowHandle window);
// Paints the window and its invalid children now (WM_PAINT at once).
void UpdateWindow(TWindowHandle window);
// During WM_PAINT: the canvas of the pass, clipped to the area to paint, origin at the
// client's top-left; nullptr outside a paint of this window.
TCanvas* BeginPaint(TWindowHandle window);
void EndPaint(TWindowHandle window);
// Moves the client's pixels by (dx, dy) within the scroll rectangle (nullptr: the client),
// clipped to the clip rectangle (nullptr: the client), and invalidates what was uncovered
// (with SW_INVALIDATE; SW_ERASE adds erase). The uncovered region goes to updateRegion
// when given.
void ScrollWindowEx(TWindowHandle window, int32_t dx, int32_t dy, const TRect* scrollRect,
                    const TRect* clipRect, TRegion* updateRegion, uint32_t flags);

}  // namespace zn
