// The tray icon of the SDL2 backend: the freedesktop system-tray protocol over X11, on a
// connection of its own to the X server (DISPLAY).
//
// The icon is a small window of its own with "_XEMBED_INFO" (mapped), offered to the
// owner of the selection "_NET_SYSTEM_TRAY_S<screen>" with the dock request of
// "_NET_SYSTEM_TRAY_OPCODE"; the tray embeds it and gives it its size, at which the
// picture is drawn through the canvas. The hint is the window's name, which trays show
// as its tooltip. The root window's "MANAGER" announcement of a new tray docks a shown
// icon again; the end of the tray's selection window leaves it undocked until then.
//
// The connection is read on a main-loop timer (kPollMs); each press on the icon goes to
// the press handler after the event has been taken, so a handler may run a nested loop.
// An X error on the connection does not end the process: it is noted and raised as the
// refusal of the request that caused it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/platform/TrayIcon.h"

namespace zn {

class TX11TrayIcon final : public TTrayIconHost {
 public:
  static constexpr uint32_t kPollMs = 50;
  // The side of the icon window before a tray sizes it.
  static constexpr int32_t kDefaultSize = 24;

  // Raises "Нет соединения с X-сервером для значка" when the display cannot be opened.
  explicit TX11TrayIcon(TTrayPress press);
  ~TX11TrayIcon() override;
  TX11TrayIcon(const TX11TrayIcon&) = delete;
  TX11TrayIcon& operator=(const TX11TrayIcon&) = delete;

  void SetHint(std::string_view hint) override;
  void SetPicture(const TPixelSurface& picture) override;
  void SetShown(bool shown) override;
  bool Docked() const override;

  // The icon's X window (0 while not shown), for tests.
  unsigned long NativeWindow() const;

 private:
  struct TX;
  void Poll();

  std::unique_ptr<TX> x_;
  TTrayPress press_;
  uint32_t timer_ = 0;
};

}  // namespace zn
