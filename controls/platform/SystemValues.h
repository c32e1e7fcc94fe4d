// The screen and the system's values as the control set reads them: metrics, the
// double-click time, wheel lines, the screen and its work area. The system colours are
// those of Colors.h (GetSysColor).
//
// The screen is the backend's: the display's bounds and usable bounds under SDL2; on the
// headless backend what the test set, 1280 x 1024 with the work area (0, 0, 1280, 984)
// by default.
#pragma once

#include <cstdint>

#include "foundation/platform/Types.h"

namespace zn {

// SM_CXSCREEN/SM_CYSCREEN the screen, SM_CXFULLSCREEN/SM_CYFULLSCREEN the work area,
// SM_CXVSCROLL/SM_CYHSCROLL 17, SM_CXDRAG/SM_CYDRAG 4, SM_CXDOUBLECLK/SM_CYDOUBLECLK 4,
// SM_CXICON/SM_CYICON 32, SM_CXSMICON/SM_CYSMICON 16;
// 0 for any other index.
int32_t GetSystemMetrics(int32_t index);
// Milliseconds between the presses of a double click: 500.
uint32_t GetDoubleClickTime();
// Lines a wheel notch scrolls: 3.
uint32_t GetWheelScrollLines();
// SPI_GETWHEELSCROLLLINES into *value (uint32_t), SPI_GETWORKAREA into *value (TRect);
// false for any other action.
bool SystemParametersInfo(uint32_t action, void* value);
TRect GetScreenBounds();
TRect GetWorkArea();

}  // namespace zn
