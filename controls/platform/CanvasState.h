// The canvas's own state, shared by its shape half (Canvas.cpp) and its text half
// (CanvasText.cpp). Not for use outside the canvas.
//
// Invariants:
//   - clip regions are kept in device coordinates (a logical rectangle is moved by the
//     origin when it is selected, as the system's clip calls do);
//   - clipRects is the effective clip (surface ∩ base ∩ clip) as disjoint device
//     rectangles, rebuilt when clipDirty is set; every direct pixel write goes through it;
//   - the cairo surface shares the pixels; direct writes and cairo drawing stay coherent
//     because each cairo drawing marks the surface dirty first and flushes it after.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "controls/platform/Canvas.h"

namespace zn {

struct TCanvasSaved {
  TPen pen;
  TBrush brush;
  TFont font;
  TPoint origin;
  TPoint penPos;
  bool smoothing = false;
  bool hasClip = false;
  TRegion clip;
};

struct TCanvas::TState {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  // The cairo surface over the pixels (a reference of ours) and its context; made at
  // first cairo use, or given.
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // The clip last applied to cr (compared with clipSerial).
  uint64_t cairoClipSerial = 0;
  bool inCairo = false;

  TPoint origin;
  TPoint penPos;
  // The position in the pen's dash pattern, in pixels; MoveTo restarts it.
  int32_t patternPos = 0;
  bool smoothing = false;

  bool hasBase = false;
  TRegion base;  // device
  bool hasClip = false;
  TRegion clip;  // device
  bool clipDirty = true;
  uint64_t clipSerial = 1;
  std::vector<TRect> clipRects;  // device, effective

  std::vector<TCanvasSaved> saved;

  bool inPath = false;
  cairo_path_t* path = nullptr;  // the path closed by EndPath (owned)

  uint32_t* Row(int32_t y) const {
    return reinterpret_cast<uint32_t*>(bits + static_cast<std::size_t>(y) * stride);
  }
  const std::vector<TRect>& Clip();
  void ClipChanged() {
    clipDirty = true;
    ++clipSerial;
  }
  bool Visible(int32_t x, int32_t y);
  // A cairo context over the pixels, its clip the effective clip, identity matrix.
  cairo_t* Cairo();
  // Brackets cairo drawing against direct pixel writes.
  cairo_t* BeginDraw();
  void EndDraw();
};

}  // namespace zn
