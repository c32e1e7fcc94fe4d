// The SDL2 backend: each top-level window is a borderless SDL window, shown through its
// window surface, and SDL's events become the layer's input.
//
// Window flags follow the window's styles: top-most windows stay on top, tool windows are
// utility windows left off the task bar, windows that must not take the focus are shown
// without activation. Mouse, wheel (120 a notch) and key events become input events;
// text input becomes one character event per CP1251 character (a character CP1251 lacks
// gives none). Exposure invalidates the window; a move or resize by the user updates the
// window's bounds with WM_WINDOWPOSCHANGED; closing posts WM_CLOSE; the keyboard focus of
// the program's windows is the application's active state. The loop waits in
// SDL_WaitEventTimeout; a post from another thread wakes it with an event of its own.
// The clipboard keeps UTF-8 (the locale entry has no place there).
//
// Making the backend starts SDL's video; without a display it raises with SDL's reason.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "controls/platform/WindowLayer.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace zn {

class TSdlBackend final : public TWindowBackend {
 public:
  TSdlBackend();
  ~TSdlBackend() override;
  TSdlBackend(const TSdlBackend&) = delete;
  TSdlBackend& operator=(const TSdlBackend&) = delete;

  // The SDL window of a top-level window; nullptr when it has none.
  SDL_Window* NativeWindow(TWindowHandle window) const;

  bool NextInput(TInputEvent& event) override;
  void Wait(uint64_t deadline) override;
  void Wake() override;
  void CreateTopLevel(TWindowHandle window, const TRect& bounds, uint32_t style,
                      uint32_t exStyle, std::string_view caption) override;
  void DestroyTopLevel(TWindowHandle window) override;
  void SetTopLevelBounds(TWindowHandle window, const TRect& bounds) override;
  void ShowTopLevel(TWindowHandle window, bool show) override;
  void SetTopLevelCaption(TWindowHandle window, std::string_view caption) override;
  void SetTopLevelIcon(TWindowHandle window, const TPixelSurface& icon) override;
  void RaiseTopLevel(TWindowHandle window) override;
  void MinimizeTopLevel(TWindowHandle window, bool minimized) override;
  // An icon in the X server's system tray (X11TrayIcon.h).
  std::unique_ptr<TTrayIconHost> CreateTrayIcon(TTrayPress press) override;
  void Present(TWindowHandle window, const TPixelSurface& image,
               const TRegion& changed) override;
  // The X server's screen; where it cannot be read, the program's own windows
  // (ComposeScreen).
  bool ReadScreen(TPixelSurface& into) override;
  TRect ScreenRect() override;
  TRect WorkArea() override;
  TPoint CursorPos() override;
  void SetCursor(TCursorKind kind, bool visible) override;
  void SetClipboardText(std::string_view text, uint32_t localeId) override;
  std::string GetClipboardText() override;
  int32_t TranslateKey(uint16_t virtualKey, uint8_t shiftState) override;

 private:
  struct TTop {
    SDL_Window* Window = nullptr;
    uint32_t ExStyle = 0;
    TRect Bounds{0, 0, 0, 0};
  };

  // Turns one SDL event into an input event; false when it gives none.
  bool Translate(const SDL_Event& e, TInputEvent& event);
  void WindowEvent(const SDL_Event& e);
  TWindowHandle HandleOf(uint32_t sdlWindowId) const;
  TPoint ScreenPoint(uint32_t sdlWindowId, int32_t x, int32_t y) const {
    if (sdlWindowId == lastId_ && lastTop_ != nullptr)
      return TPoint{lastTop_->Bounds.Left + x, lastTop_->Bounds.Top + y};
    return LookUpScreenPoint(sdlWindowId, x, y);
  }
  TPoint LookUpScreenPoint(uint32_t sdlWindowId, int32_t x, int32_t y) const;

  uint32_t wakeEvent_ = 0;
  // The last window an event named, so that a stream of events looks it up once.
  mutable uint32_t lastId_ = 0;
  mutable const TTop* lastTop_ = nullptr;
  std::map<TWindowHandle, TTop> tops_;
  std::map<uint32_t, TWindowHandle> byId_;
  std::deque<TInputEvent> pending_;  // the rest of a text input event
  // SDL's events are taken in batches (one pump and one queue lock for many), then
  // translated one at a time.
  std::unique_ptr<SDL_Event[]> batch_;
  int batchSize_ = 0;
  int batchNext_ = 0;
  TPoint pointer_{0, 0};
  std::map<TCursorKind, SDL_Cursor*> cursors_;
};

}  // namespace zn
