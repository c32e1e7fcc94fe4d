#include "shell/core/ZnDockToolbar.h"

namespace zn {

namespace {

constexpr int32_t kBarMinWidth = 20;
constexpr int32_t kBarMargin = 4;
constexpr int32_t kBarSpacing = 4;

}  // namespace

TDockToolbar::TDockToolbar(TComponent* owner) : TDockingPanel(owner) {
  Constraints().SetMinWidth(kBarMinWidth);
  TZnLayout* layout = TZnLayout::CreateFor(this, false, lkRow);
  layout->SetMargin(kBarMargin);
  layout->SetSpacing(kBarSpacing);
  SetOrientation(0);
}

void TDockToolbar::SetOrientation(uint8_t orientation) {
  TDockingPanel::SetOrientation(orientation);
  if (orientation > 1) return;
  OwnLayout()->SetKind(orientation == 0 ? lkRow : lkColumn);
  if (orientation == 0) {
    SetWidthMode(2);
    SetHeightMode(1);
  } else {
    SetWidthMode(1);
    SetHeightMode(2);
  }
}

int32_t TDockToolbar::ButtonSizeOfKind() const {
  switch (sizeKind_) {
    case 1:
      return 20;
    case 2:
      return 25;
    case 3:
      return 35;
    default:
      return 30;
  }
}

void TDockToolbar::DockChanged() {
  TDockingPanel::DockChanged();
  if (TDockHostPanel* host = GetHost()) {
    // A row fits its width as well, a column its height: the bar is as long as its
    // buttons wherever it is docked.
    if (host->Orientation() == 0) {
      SetOrientation(0);
      SetWidthMode(1);
    } else if (host->Orientation() == 1) {
      SetOrientation(1);
      SetHeightMode(1);
    }
    return;
  }
  if (TDockWindow* window = FloatingWindow()) {
    TDockingPanel::SetOrientation(0);
    OwnLayout()->SetKind(lkGrid);
    SetWidthMode(0);
    SetHeightMode(0);
    window->FitHeightToContent();
  }
}

}  // namespace zn
