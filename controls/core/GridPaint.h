// What the control set's grids share when they paint: the record a cell painter is
// handed, and painting with a tool of the current skin.
#pragma once

#include <cstdint>

#include "controls/core/SkinTools.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Region.h"

namespace zn {

// What a grid hands its cell painter: the cell rectangle is in client-panel coordinates.
struct TGridCellPaint {
  TCanvas* Canvas = nullptr;
  int32_t Column = 0;
  int32_t Row = 0;
  TRect Rect{0, 0, 0, 0};
  bool Focused = false;
};

inline bool RectsMeet(const TRect& a, const TRect& b) { return !IsRectEmpty(IntersectRects(a, b)); }

// Runs the current skin's tool of the kind bound to the canvas; nothing without one. The
// colours the painter sets are its own: the tool's are given back for its other users.
template <typename F>
void PaintWithTool(uint8_t kind, TCanvas& canvas, F&& paint) {
  TSkinToolCustom* tool = SkinManager().GetTool(kind);
  if (tool == nullptr) return;
  const TColor frame = tool->FrameColor;
  const TColor background = tool->BackgroundColor;
  const TColor parent = tool->ParentColor;
  auto restore = [&] {
    tool->EndPaint();
    tool->FrameColor = frame;
    tool->BackgroundColor = background;
    tool->ParentColor = parent;
  };
  tool->BeginPaint(canvas);
  try {
    paint(*tool);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace zn
