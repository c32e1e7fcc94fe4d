// The X server's screen read for the SDL2 backend: the root window's pixels through
// XGetImage on a connection of its own (DISPLAY), opened for one read and closed again.
#pragma once

#include "foundation/platform/Types.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// The screen rectangle of the root window into the surface (resized, 32-bit pixels with
// blue first and alpha 255); false when no X server answers or the read is refused.
bool ReadX11Screen(const TRect& screen, TPixelSurface& into);

}  // namespace zn
