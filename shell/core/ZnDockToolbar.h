// The visible tool bar: a docking panel whose controls stand in a layout of its own
// (margin 4, spacing 4).
//
// Its orientation follows where it is: docked into a host along the top or bottom edge
// (host orientation 0) it is a row whose width and height fit its controls; along the
// left or right edge (1) a column that fits the same way; floating it is a grid as wide
// as its window, whose height the window fits. A host of another orientation leaves it
// as it was.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/forms/ZnDocking.h"

namespace zn {

class TDockToolbar : public TDockingPanel {
  ZN_CLASS(TDockToolbar, TDockingPanel)

 public:
  explicit TDockToolbar(TComponent* owner = nullptr);

  // 0 a row whose height fits the content and whose width does not; 1 a column whose
  // width fits and whose height does not; another value is only stored.
  void SetOrientation(uint8_t orientation);
  // The square size of new buttons: 20 (kind 1), 25 (2), 35 (3), else 30.
  uint8_t SizeKind() const { return sizeKind_; }
  void SetSizeKind(uint8_t kind) { sizeKind_ = kind; }
  int32_t ButtonSizeOfKind() const;

  // After the base: the orientation and the fit of where the panel now is.
  void DockChanged() override;

 private:
  uint8_t sizeKind_ = 0;
};

}  // namespace zn
