// The program's icon in the notification area of the desktop (the system tray).
//
// `TTrayIcon` is what a window of the program owns: a picture, a hint, a popup menu that
// a right press opens at the pointer, and a handler of a left press. It asks the running
// window layer's backend for the icon's native side (`TTrayIconHost`): the SDL2 backend
// docks an icon window of its own in the freedesktop system tray of the X server
// (X11TrayIcon.h); the headless backend records what it is told and lets a test press
// the icon. A backend without a tray gives no host: the icon then never becomes visible.
//
// Visible means that a tray holds the icon. Showing it where no tray runs is no error:
// the icon stays not visible, and a tray that starts later takes it. A tray that refuses
// the icon raises from SetVisible with the reason. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Types.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TPopupMenu;

// A press on the icon: button 0 left, 1 right, 2 middle; the pointer on the screen.
using TTrayPress = std::function<void(uint8_t button, const TPoint& screen)>;

// The native side of one icon.
class TTrayIconHost {
 public:
  virtual ~TTrayIconHost() = default;
  virtual void SetHint(std::string_view hint) = 0;
  // B, G, R, A bytes a pixel; drawn at the size the tray gives.
  virtual void SetPicture(const TPixelSurface& picture) = 0;
  // Offers the icon to the tray, or takes it back. Raises when the tray refuses it.
  virtual void SetShown(bool shown) = 0;
  // A tray holds the icon.
  virtual bool Docked() const = 0;
};

class TTrayIcon {
 public:
  // The host of the running layer's backend; none (never visible) when the backend has
  // no tray or cannot reach it.
  TTrayIcon();
  ~TTrayIcon();
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view hint);
  void SetPicture(const TPixelSurface& picture);
  // Opened at the pointer on a right press; not owned.
  TPopupMenu* PopupMenu = nullptr;
  std::function<void()> OnLeftPress;

  // Raises when the tray refuses the icon, or when there is no tray host to show it on
  // ("Нет области уведомлений").
  void SetVisible(bool visible);
  bool Visible() const;
  bool HasHost() const { return host_ != nullptr; }

 private:
  void Pressed(uint8_t button, const TPoint& screen);

  std::unique_ptr<TTrayIconHost> host_;
  std::string hint_;
  // Shared with the host's press handler, which may outlive a press that frees the icon.
  std::shared_ptr<TTrayIcon*> self_;
};

}  // namespace zn
