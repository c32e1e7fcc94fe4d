// Screen shots for error snapshots: the whole screen with the mouse arrow drawn at the
// pointer, as a JPEG of quality 60 in one raw cell.
//
// One grabber serves the process (made on first use, freed at exit); it keeps its screen
// surface and the arrow between uses, so that a shot allocates only the encoder's output
// and the cell. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Cells.h"
#include "foundation/platform/Types.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// Quality of the JPEG of a screen shot.
inline constexpr int32_t kScreenShotQuality = 60;

// The standard arrow: black outline, white fill, hot spot (0, 0).
struct TArrowCursor {
  int32_t Width = 0;
  int32_t Height = 0;
  TPoint HotSpot{0, 0};
  // Width x Height bytes by rows: 0 transparent, 1 black, 2 white.
  const uint8_t* Mask = nullptr;
};
const TArrowCursor& StandardArrow();

class TScreenShot {
 public:
  TScreenShot() = default;
  TScreenShot(const TScreenShot&) = delete;
  TScreenShot& operator=(const TScreenShot&) = delete;

  // Reads the screen (the size of GetScreenRect without the work-area option) into the
  // kept surface and draws the arrow at the pointer less its hot spot. Raises when the
  // window layer cannot read the screen.
  void Grab();
  // Grab, then the surface as a JPEG in a new raw cell, owned by the caller.
  PCell TakeCell();
  const TPixelSurface& Surface() const { return surface_; }

 private:
  void DrawArrow(const TPoint& at);

  TPixelSurface surface_;
};

// The process's grabber.
TScreenShot& ScreenShot();
// ScreenShot().TakeCell().
PCell TakeScreenShot();

}  // namespace zn
