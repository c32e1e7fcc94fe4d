/*
 * Fills a rectangle, rounded rectangle or ellipse over the inherited panel foreground and keeps
 * its settings beside the panel's stored ones. The setters all go through one
 * compare-and-invalidate helper, and loading uses the same setters, so a loaded value asks for a
 * repaint only when it differs. Painting either fills the target canvas directly or composes in a
 * bitmap first, and both routes end in the same path builder. Opacities stay in their fields as
 * given and are narrowed to a byte only at the fill.
 */
#include "controls/core/ZnShape.h"

#include <algorithm>

#include "controls/platform/Colors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

// An opacity as the fill takes it: stored values outside 0..255 are held to the range.
uint8_t Alpha(int32_t transparency) { return static_cast<uint8_t>(std::clamp(transparency, 0, 255)); }

}  // namespace

// T is deduced from both arguments, so the field and the value must have exactly the same type.
// The template is defined in this source file, which is enough because its callers are the setters
// below.
template <typename T>
void TZnShape::Store(T& field, T value) {
  if (field == value) return;
  field = value;
  Invalidate();
}

void TZnShape::SetShapeColor(TColor value) { Store(shapeColor_, value); }
void TZnShape::SetTransparency(int32_t value) { Store(transparency_, value); }
void TZnShape::SetShapeType(uint8_t value) { Store(shapeType_, value); }
void TZnShape::SetAntialiased(bool value) { Store(antialiased_, value); }
void TZnShape::SetRoundSize(int32_t value) { Store(roundSize_, value); }
void TZnShape::SetGradient(uint8_t value) { Store(gradient_, value); }
void TZnShape::SetShapeColor2(TColor value) { Store(shapeColor2_, value); }
void TZnShape::SetTransparency2(int32_t value) { Store(transparency2_, value); }

void TZnShape::PaintForeground(TCanvas& canvas) {
  TZnCustomPanel::PaintForeground(canvas);
  const TRect inner = GetInnerRect();
  const int32_t w = inner.Right - inner.Left;
  const int32_t h = inner.Bottom - inner.Top;
  if (w <= 0 || h <= 0) return;
  // An opacity of 255 or more counts as opaque, in line with the clamp at the fill: 300 takes this
  // route and fills with 255.
  if (!antialiased_ && transparency_ >= 255) {
    canvas.Save();
    canvas.SetSmoothing(false);
    FillShape(canvas, inner.Left, inner.Top, w, h);
    canvas.Restore();
    return;
  }
  // The bitmap starts as what lies under the shape, so a see-through fill shows it.
  TPixelSurface bitmap;
  bitmap.Width = w;
  bitmap.Height = h;
  // Four bytes per pixel. Widening before the multiplication matters, since 30000 x 20000 x 4 is
  // 2.4 billion, more than an int32 holds.
  bitmap.Pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  {
    // The block ends the off-screen canvas before its bitmap is read back.
    TCanvas off(bitmap);
    off.BitBlt(0, 0, w, h, canvas, inner.Left, inner.Top);
    off.SetSmoothing(antialiased_);
    FillShape(off, 0, 0, w, h);
  }
  canvas.BitBlt(inner.Left, inner.Top, w, h, bitmap, 0, 0);
}

void TZnShape::FillShape(TCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h) const {
  // Tested before BeginPath, so an unknown kind leaves no path open. Both fields are unsigned, so
  // an upper bound is enough.
  if (gradient_ > sgVertical || shapeType_ > stEllipse) return;
  canvas.BeginPath();
  if (shapeType_ == stRectangle) {
    if (roundSize_ > 0) {
      // Four corner arcs of diameter d; larger than the shape they overlap, and the
      // path is still filled.
      const double d = 2.0 * roundSize_;
      // The arcs start at 180, 270, 0 and 90 degrees and sweep 90 each, so each ends where the
      // next side begins. With w = 100 and a round size of 20, d is 40 and the right-hand boxes
      // begin at x + 60.
      canvas.PathArc(x, y, d, d, 180, 90);
      canvas.PathArc(x + w - d, y, d, d, 270, 90);
      canvas.PathArc(x + w - d, y + h - d, d, d, 0, 90);
      canvas.PathArc(x, y + h - d, d, d, 90, 90);
      canvas.CloseFigure();
    } else {
      canvas.PathRectangle(x, y, w, h);
    }
  } else {
    canvas.PathEllipse(x, y, w, h);
  }
  canvas.EndPath();
  const uint8_t alpha1 = Alpha(transparency_);
  if (gradient_ == sgNone) {
    canvas.FillPathAlpha(shapeColor_, alpha1);
    return;
  }
  canvas.FillPathGradient(TRect{x, y, x + w, y + h}, shapeColor_, alpha1, shapeColor2_,
                          Alpha(transparency2_), gradient_ == sgVertical);
}

void TZnShape::SaveProps(TObjMaker& block) {
  TZnCustomPanel::SaveProps(block);
  TComponentSaver saver(block);
  saver.WriteValue("ShapeColor", IntToCell(static_cast<int32_t>(shapeColor_)));
  // Written without the clamp, so a value such as 300 comes back unchanged.
  saver.WriteValue("Transparency", IntToCell(transparency_));
  saver.WriteValue("RoundSize", IntToCell(roundSize_));
  saver.WriteValue("ShapeType", IntToCell(shapeType_));
  saver.WriteValue("Antialiased", BoolToCell(antialiased_ ? -1 : 0));
  saver.WriteValue("Gradient", IntToCell(gradient_));
  saver.WriteValue("ShapeColor2", IntToCell(static_cast<int32_t>(shapeColor2_)));
  saver.WriteValue("Transparency2", IntToCell(transparency2_));
}

void TZnShape::LoadProps(TObjMaker& block) {
  // The panel's part comes first: if it throws, the shape's own fields are still untouched.
  TZnCustomPanel::LoadProps(block);
  TComponentSaver saver(block);
  if (PCell cell = saver.ReadValue("ShapeColor")) SetShapeColor(static_cast<TColor>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("Transparency")) SetTransparency(CellToInt(cell));
  if (PCell cell = saver.ReadValue("RoundSize")) SetRoundSize(CellToInt(cell));
  if (PCell cell = saver.ReadValue("ShapeType")) SetShapeType(static_cast<uint8_t>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("Antialiased")) SetAntialiased(CellToBool(cell, false));
  if (PCell cell = saver.ReadValue("Gradient")) SetGradient(static_cast<uint8_t>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("ShapeColor2")) SetShapeColor2(static_cast<TColor>(CellToInt(cell)));
  if (PCell cell = saver.ReadValue("Transparency2")) SetTransparency2(CellToInt(cell));
}

}  // namespace zn
