/*
 * Ties an icon to its backend host: calls go down through host_, and presses come back through a
 * handler that reaches the icon by way of self_. Without a host, hints are still stored but
 * pictures are dropped.
 */
#include "controls/platform/TrayIcon.h"

#include "controls/platform/Menus.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

TTrayIcon::TTrayIcon() : self_(std::make_shared<TTrayIcon*>(this)) {
  std::weak_ptr<TTrayIcon*> self = self_;
  // The weak pointer does not keep the shared cell alive, so a press after the icon's end finds
  // lock() empty and does nothing.
  host_ = WindowBackend().CreateTrayIcon([self](uint8_t button, const TPoint& screen) {
    if (std::shared_ptr<TTrayIcon*> icon = self.lock(); icon && *icon)
      (*icon)->Pressed(button, screen);
  });
}

// The cell is cleared first, so a press delivered while the host hides the icon is ignored.
TTrayIcon::~TTrayIcon() {
  *self_ = nullptr;
  if (host_) {
    try {
      host_->SetShown(false);
    } catch (const std::exception&) {
      // Taken back from a tray that is gone: nothing is left to take.
    }
  }
}

void TTrayIcon::SetHint(std::string_view hint) {
  hint_ = std::string(hint);
  if (host_) host_->SetHint(hint_);
}

void TTrayIcon::SetPicture(const TPixelSurface& picture) {
  if (host_) host_->SetPicture(picture);
}

void TTrayIcon::SetVisible(bool visible) {
  if (!host_) {
    // Hiding without a host is a quiet no-op; only showing raises.
    if (visible) RaiseError("Нет области уведомлений"_cp);
    return;
  }
  host_->SetShown(visible);
}

bool TTrayIcon::Visible() const { return host_ && host_->Docked(); }

void TTrayIcon::Pressed(uint8_t button, const TPoint& screen) {
  if (button == 0) {
    if (OnLeftPress) OnLeftPress();
  } else if (button == 1 && PopupMenu != nullptr) {
    PopupMenu->Popup(screen.X, screen.Y);
  }
}

}  // namespace zn
