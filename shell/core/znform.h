// The standard top-level form: a top-level window of the window layer whose whole client
// area is one client panel, the parent of everything the form shows.
//
// The client panel is made on first need (GetClientPanel, the first showing, or a derived
// constructor asking for it) through the virtual CreateClientPanel, so that a derived
// form chooses its panel although C++ constructors do not dispatch to it. FirstShow runs
// once, just before the form becomes visible for the first time, and the position mode
// applies right after it: centred on the screen, placed by the system (a default place
// and size inside the work area), or as stored in the bounds.
//
// Keys: with key preview the form hears every key of its controls first (CM_CHILDKEY);
// Escape without shift keys closes the form when option bit 0 is set. Closing asks
// OnCloseQuery, then OnClose with the default action (the main form: free, another form:
// hide); the main form closing ends the application's loop.
//
// Activation: a form becomes active when it shows and each time the application becomes
// active while it shows, and inactive when the application does or the form hides;
// OnActivate and OnDeactivate fire on each change.
//
// The window layer has no frame around a window, so the maximised and minimised states
// are the form's own: maximising keeps the normal bounds and fills the work area,
// minimising hides the window; restoring puts back the state before.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/platform/Control.h"

namespace zn {

class TZnCustomPanel;

// Window numbers the forms handle beyond the window layer's own list.
// wParam: what changed (SPI_SETWORKAREA: the work area of the screen).
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
// lParam: a TMinMaxInfo that the window fills with the sizes a user may give it.
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
// The screen's size or depth changed.
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t SPI_SETWORKAREA = 47;
// Posted by Release: the form frees itself when it arrives.
inline constexpr uint32_t CM_RELEASE = CM_BASE + 33;
// Posted from any thread: the form comes back from minimised and to the front.
inline constexpr uint32_t CM_RESTOREANDRAISE = CM_BASE + 0x400;

struct TMinMaxInfo {
  int32_t MinTrackWidth = 0;
  int32_t MinTrackHeight = 0;
  int32_t MaxTrackWidth = 0;
  int32_t MaxTrackHeight = 0;
};

// Where a form goes when it first shows (the windowless forms have placement modes of
// their own).
enum class TFormPosition : uint8_t {
  Designed,      // the bounds as they are
  Default,       // the system places the window
  ScreenCenter,  // centred on the screen
};
enum TFormBorderStyle : uint8_t { bsNone, bsSizeable };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

// Option bits of a standard form.
inline constexpr uint8_t kFormCloseOnEscape = 0x01;

class TZnStdForm : public TCustomControl {
  ZN_CLASS(TZnStdForm, TCustomControl)

 public:
  using TFormEvent = std::function<void(TZnStdForm& sender)>;
  using TCloseEvent = std::function<void(TZnStdForm& sender, TCloseAction& action)>;
  using TCloseQueryEvent = std::function<void(TZnStdForm& sender, bool& canClose)>;

  // Hidden, centred on the screen when shown, key preview and close on Escape on.
  explicit TZnStdForm(TComponent* owner = nullptr);
  ~TZnStdForm() override;

  // The client panel, made through CreateClientPanel the first time.
  TZnCustomPanel& GetClientPanel();

  uint8_t FormOptions() const { return options_; }
  void SetFormOptions(uint8_t options) { options_ = options; }
  bool FirstShown() const { return firstShown_ != 0; }

  TFormPosition Position() const { return position_; }
  void SetPosition(TFormPosition position) { position_ = position; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style) { borderStyle_ = style; }
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }

  // The window's title.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);

  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState state);
  // The bounds of the normal state (while maximised or minimised: those it returns to).
  TRect NormalBounds() const;
  // From minimised back to the state before, then in front of the other windows.
  void RestoreAndRaise();

  bool Active() const { return active_; }
  // True when the form is the application's main form.
  bool IsMainForm() const;

  // OnCloseQuery, then OnClose with the default action, then the action.
  void Close();
  // Hides the form now and frees it from the loop (CM_RELEASE).
  void Release();

  // The smallest size a user may size the window to: the client panel's fitted size
  // plus what the window's outer size adds to its client size.
  TSize MinTrackSize();

  bool ShowsAsTopLevel() const override { return true; }
  void SetVisible(bool visible) override;
  void WndProc(TMessage& message) override;

  TFormEvent OnActivate;
  TFormEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  // The base makes a TZnPanel on the form, aligned to the client area, in the form's
  // colour. Called once.
  virtual TZnCustomPanel* CreateClientPanel();
  // Once, just before the form first becomes visible.
  virtual void FirstShow() {}
  virtual void Activated() {}
  virtual void Deactivated() {}
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void CreateParams(TControlParams& params) override;
  void CreateWnd() override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void ApplyPosition();
  void SetActiveState(bool active);
  // The application's active signal.
  void ApplicationActiveChanged(TObject* sender, intptr_t param);

  TZnCustomPanel* clientPanel_ = nullptr;  // a child
  uint8_t options_ = kFormCloseOnEscape;
  uint8_t firstShown_ = 0;
  TFormPosition position_ = TFormPosition::ScreenCenter;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TWindowState windowState_ = wsNormal;
  // The state a minimised form returns to.
  TWindowState restoreState_ = wsNormal;
  TRect normalBounds_{0, 0, 0, 0};
  bool keyPreview_ = true;
  bool active_ = false;
  bool connected_ = false;
  bool released_ = false;
  std::string caption_;
};

}  // namespace zn
