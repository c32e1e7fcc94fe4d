// The screen scale of report pages, recomputed whenever the main window takes the
// screen's measure. The report pages live above the shell's core, so they install the
// computation here as a hook; while none is installed an update does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace zn {

// Receives the full screen width in pixels, never negative.
using TScreenScaleHook = std::function<void(int32_t screenWidth)>;

// Installs the hook (an empty one removes it); answers the one it replaces.
TScreenScaleHook SetScreenScaleHook(TScreenScaleHook hook);
// Hands the width to the hook; a negative width counts as 0.
void UpdateScreenScale(int32_t screenWidth);

}  // namespace zn
