// The headless backend: top-level windows are off-screen surfaces on a virtual screen,
// input is what the test queues, and time is a virtual clock over the main loop.
//
// Queued input is taken like real input, one event a turn of the loop. Idle actions (test
// steps) run one per turn when nothing else is pending, before the clock moves, so that
// a test can act inside a modal loop. `Snapshot` and `ScreenSnapshot` give the presented
// pixels: windows with the overlay and the caret. The same steps give the same bytes on
// every run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/platform/WindowLayer.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// The recording tray of the headless backend: what the icon was told, and presses a test
// makes on it. A tray is there unless the test takes it away; a refusal text makes the
// next showing raise with it.
class THeadlessTrayIcon final : public TTrayIconHost {
 public:
  using TList = std::vector<THeadlessTrayIcon*>;
  THeadlessTrayIcon(TTrayPress press, std::weak_ptr<TList> list, bool trayPresent);
  ~THeadlessTrayIcon() override;
  void SetHint(std::string_view hint) override { hint_ = std::string(hint); }
  void SetPicture(const TPixelSurface& picture) override { picture_ = picture; }
  void SetShown(bool shown) override;
  bool Docked() const override { return shown_ && trayPresent_; }

  bool Shown() const { return shown_; }
  const std::string& Hint() const { return hint_; }
  const TPixelSurface& Picture() const { return picture_; }
  // A tray starts or goes (a shown icon is docked again when one starts).
  void SetTrayPresent(bool present) { trayPresent_ = present; }
  // Non-empty: the next SetShown(true) raises with the text.
  void SetRefusal(std::string_view text) { refusal_ = std::string(text); }
  // A press on the icon; the handler runs at once.
  void Press(uint8_t button, const TPoint& screen = {0, 0}) const { press_(button, screen); }

 private:
  TTrayPress press_;
  std::weak_ptr<TList> list_;
  std::string hint_;
  TPixelSurface picture_;
  bool shown_ = false;
  bool trayPresent_ = true;
  std::string refusal_;
};

class THeadlessBackend final : public TWindowBackend {
 public:
  // The clock starts at the given milliseconds (a test may start near the 32-bit wrap).
  explicit THeadlessBackend(uint64_t clockStart = 0);
  ~THeadlessBackend() override;

  TVirtualClock& VirtualClock() { return clock_; }
  // Runs the loop over ms milliseconds of virtual time (TVirtualClock::Advance).
  void Advance(uint32_t ms) { clock_.Advance(ms); }

  // --- Screen ---
  void SetScreen(const TRect& screen, const TRect& workArea);

  // --- Input: mouse at screen points or at client points of a window ---
  void QueueMouseMove(const TPoint& screen, uint8_t shift = 0);
  void QueueMouseDown(const TPoint& screen, uint8_t button = 0, uint8_t shift = 0);
  void QueueMouseUp(const TPoint& screen, uint8_t button = 0, uint8_t shift = 0);
  // A press and a release at the point.
  void QueueClick(const TPoint& screen, uint8_t button = 0, uint8_t shift = 0);
  void QueueWheel(const TPoint& screen, int32_t delta, uint8_t shift = 0);
  // The screen point of a client point of a window.
  static TPoint At(TWindowHandle window, const TPoint& client);

  // --- Input: keys and text ---
  void QueueKeyDown(uint16_t virtualKey, uint8_t shift = 0, bool repeat = false);
  void QueueKeyUp(uint16_t virtualKey, uint8_t shift = 0);
  // A press and a release.
  void QueueKey(uint16_t virtualKey, uint8_t shift = 0);
  // One WM_CHAR per CP1251 byte.
  void QueueText(std::string_view text);
  // Typed UTF-8 text as the keyboard delivers it: one WM_CHAR per CP1251 character; a
  // character that CP1251 lacks is dropped.
  void QueueUtf8Text(std::string_view utf8);
  size_t QueuedCount() const { return input_.size(); }
  // TranslateKey gives the Russian layout's letters (off: the US layout's).
  void SetRussianLayout(bool on) { russianLayout_ = on; }

  // --- Idle actions ---
  void AddIdleAction(std::function<void()> action);
  size_t IdleCount() const { return idle_.size(); }

  // --- What is shown ---
  // The presented pixels of a window (a child: its rectangle of its top-level's image).
  TPixelSurface Snapshot(TWindowHandle window) const;
  // The screen: the top-level windows back to front on the desktop colour, with the
  // overlay and the caret.
  TPixelSurface ScreenSnapshot() const;
  struct TTopLevelState {
    TRect Bounds{0, 0, 0, 0};
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    bool Shown = false;
    bool Minimized = false;
    std::string Caption;
    TPixelSurface Icon;  // empty: none
    int32_t Presents = 0;
  };
  // What the backend was told of a top-level window; nullptr when it has none.
  const TTopLevelState* TopLevelState(TWindowHandle window) const;

  // --- The tray ---
  // The icons made in the life of the backend, live ones only, in the order of making;
  // nullptr past the end. Whether a new icon finds a tray.
  THeadlessTrayIcon* TrayIcon(size_t index = 0) const;
  size_t TrayIconCount() const { return trays_->size(); }
  void SetTrayPresent(bool present) { trayPresent_ = present; }
  // Non-empty: the first showing of each new icon raises with the text.
  void SetTrayRefusal(std::string_view text) { trayRefusal_ = std::string(text); }

  // --- Clipboard and cursor as another program would see them ---
  // The clipboard holds UTF-8 text with the locale entry.
  void SetClipboardUtf8(std::string_view text, uint32_t localeId = 0);
  const std::string& ClipboardUtf8() const { return clipboardUtf8_; }
  uint32_t ClipboardLocale() const { return clipboardLocale_; }
  TCursorKind CursorKind() const { return cursor_; }
  bool CursorVisible() const { return cursorVisible_; }

  // TWindowBackend.
  TLoopClock* Clock() override { return &clock_; }
  bool NextInput(TInputEvent& event) override;
  bool RunIdle() override;
  bool HasIdle() const override { return !idle_.empty(); }
  void Wait(uint64_t) override {}
  void Wake() override {}
  void CreateTopLevel(TWindowHandle window, const TRect& bounds, uint32_t style,
                      uint32_t exStyle, std::string_view caption) override;
  void DestroyTopLevel(TWindowHandle window) override;
  void SetTopLevelBounds(TWindowHandle window, const TRect& bounds) override;
  void ShowTopLevel(TWindowHandle window, bool show) override;
  void MinimizeTopLevel(TWindowHandle window, bool minimized) override;
  std::unique_ptr<TTrayIconHost> CreateTrayIcon(TTrayPress press) override;
  void SetTopLevelCaption(TWindowHandle window, std::string_view caption) override;
  void SetTopLevelIcon(TWindowHandle window, const TPixelSurface& icon) override;
  void Present(TWindowHandle window, const TPixelSurface& image,
               const TRegion& changed) override;
  // ScreenSnapshot.
  bool ReadScreen(TPixelSurface& into) override;
  TRect ScreenRect() override { return screen_; }
  TRect WorkArea() override { return workArea_; }
  TPoint CursorPos() override { return pointer_; }
  void SetCursor(TCursorKind kind, bool visible) override;
  void SetClipboardText(std::string_view text, uint32_t localeId) override;
  std::string GetClipboardText() override;
  int32_t TranslateKey(uint16_t virtualKey, uint8_t shiftState) override;

 private:
  void QueueMouse(TInputEvent::TKind kind, const TPoint& screen, uint8_t button,
                  uint8_t shift, int32_t delta);

  TVirtualClock clock_;
  TRect screen_{0, 0, 1280, 1024};
  TRect workArea_{0, 0, 1280, 984};
  std::deque<TInputEvent> input_;
  std::deque<std::function<void()>> idle_;
  TPoint pointer_{0, 0};
  std::map<TWindowHandle, TTopLevelState> tops_;
  std::string clipboardUtf8_;
  uint32_t clipboardLocale_ = 0;
  TCursorKind cursor_ = TCursorKind::Arrow;
  bool cursorVisible_ = true;
  bool russianLayout_ = false;
  // Not owned; each icon leaves the list when freed.
  std::shared_ptr<THeadlessTrayIcon::TList> trays_ = std::make_shared<THeadlessTrayIcon::TList>();
  bool trayPresent_ = true;
  std::string trayRefusal_;
};

// The running layer's backend as the headless one ("Оконный слой запущен не без экрана"
// otherwise).
THeadlessBackend& HeadlessBackend();

}  // namespace zn
