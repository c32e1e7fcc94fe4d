// The screen scale of report pages, recomputed whenever the main window takes the
// screen's measure, and the display size they use, given by each client session that
// opens. The report pages live above the shell's core, so they install both as hooks
// here; while none is installed an update does nothing.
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

// Receives the display size of the report pages, each side never negative.
using TReportDisplaySizeHook = std::function<void(int32_t width, int32_t height)>;

// Installs the hook (an empty one removes it); answers the one it replaces.
TReportDisplaySizeHook SetReportDisplaySizeHook(TReportDisplaySizeHook hook);
// Hands the size to the hook; a negative side counts as 0.
void SetReportDisplaySize(int32_t width, int32_t height);

}  // namespace zn
