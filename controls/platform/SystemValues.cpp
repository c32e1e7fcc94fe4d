/*
 * Answers queries about the screen and input settings from two sources. Screen and work area are
 * asked of the current backend on each call and never cached here, so a changed display shows at
 * the next query; the other values are constants. GetSystemMetrics and SystemParametersInfo both
 * build on the same two rectangle functions, which need a backend to be present in Core().
 */
#include "controls/platform/SystemValues.h"

#include "controls/platform/Messages.h"
#include "controls/platform/WindowCore.h"

namespace zn {

namespace {

constexpr int32_t kScrollBarSize = 17;
constexpr int32_t kDragThreshold = 4;
constexpr int32_t kDoubleClickSize = 4;
constexpr int32_t kIconSize = 32;
constexpr int32_t kSmallIconSize = 16;
constexpr uint32_t kDoubleClickTime = 500;
constexpr uint32_t kWheelLines = 3;

}  // namespace

TRect GetScreenBounds() {
  return Core().Backend->ScreenRect();
}

TRect GetWorkArea() {
  return Core().Backend->WorkArea();
}

int32_t GetSystemMetrics(int32_t index) {
  switch (index) {
    case SM_CXSCREEN: {
      const TRect r = GetScreenBounds();
      return r.Right - r.Left;
    }
    case SM_CYSCREEN: {
      const TRect r = GetScreenBounds();
      return r.Bottom - r.Top;
    }
    case SM_CXFULLSCREEN: {
      // Sizes are differences of edges, so an area that starts off zero still measures right: Left
      // 60 and Right 1280 give 1220.
      const TRect r = GetWorkArea();
      return r.Right - r.Left;
    }
    case SM_CYFULLSCREEN: {
      const TRect r = GetWorkArea();
      return r.Bottom - r.Top;
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return kScrollBarSize;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return kDragThreshold;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return kDoubleClickSize;
    case SM_CXICON:
    case SM_CYICON:
      return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return kSmallIconSize;
    default:
      return 0;
  }
}

uint32_t GetDoubleClickTime() {
  return kDoubleClickTime;
}

uint32_t GetWheelScrollLines() {
  return kWheelLines;
}

// The action alone decides the type written through value, and nothing checks it: the caller must
// pass a uint32_t or a TRect to match. On false, value is left untouched.
bool SystemParametersInfo(uint32_t action, void* value) {
  if (value == nullptr) return false;
  switch (action) {
    case SPI_GETWHEELSCROLLLINES:
      *static_cast<uint32_t*>(value) = kWheelLines;
      return true;
    case SPI_GETWORKAREA:
      *static_cast<TRect*>(value) = GetWorkArea();
      return true;
    default:
      return false;
  }
}

}  // namespace zn
