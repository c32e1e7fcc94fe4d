// The paint figure's scene and its bare-cairo half, shared by the benchmark programs.
//
// The scene is a 1000 x 700 top-level with 1,000 children of 40 x 25, 25 to a row in 40
// rows (rows overlap a little so that all fit); each child fills itself with its colour
// and frames itself with a one-pixel outline. The bare-cairo half draws exactly those
// fills and frames straight onto one surface, as a program using cairo alone would,
// smoothing off so that the pixels equal the canvas's.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "controls/platform/Canvas.h"

namespace zn::bench {

struct TPaintChild {
  TRect Bounds;  // in the top-level's client coordinates
  TColor Fill;
  TColor Frame;
};

inline constexpr int32_t kPaintWidth = 1000;
inline constexpr int32_t kPaintHeight = 700;

// The children of the scene, back to front.
std::vector<TPaintChild> PaintScene(int32_t count = 1000);

// Draws the scene's background and every child's fill and frame with cairo alone onto
// the surface (ARGB32, kPaintWidth x kPaintHeight), back to front.
void PaintBareCairo(cairo_t* cr, const std::vector<TPaintChild>& children);

// The same through one canvas, as a paint pass hands it to each window: the base clip
// set to the child's rectangle, the origin at its top-left, then FillRect and FrameRect.
void PaintWithCanvas(TCanvas& canvas, const std::vector<TPaintChild>& children);

}  // namespace zn::bench
