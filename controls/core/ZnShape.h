// A panel that fills its inner rectangle with a rectangle, a rounded rectangle or an
// ellipse, in one colour or a two-colour linear gradient, each colour with its own
// opacity, optionally with smoothed edges. Forms use it as a decoration.
//
// Painting: with smoothing or a fill that is not opaque, the shape is drawn into an
// off-screen 32-bit bitmap that starts as a copy of what lies under the inner rectangle,
// and the bitmap is copied back; otherwise it is drawn directly. Both place it at the
// inner rectangle's top-left. A shape kind or a gradient kind that is not known draws
// nothing.
//
// Stored keys, written after the panel's own, each always (INT unless named):
//   "ShapeColor" (0x808080), "Transparency" (255), "RoundSize" (20), "ShapeType" (0),
//   "Antialiased" BOOL (true), "Gradient" (0), "ShapeColor2" (0), "Transparency2" (0).
// Loading applies each present key through its setter.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/core/ZnControls.h"

namespace zn {

// Shape kinds.
inline constexpr uint8_t stRectangle = 0;
inline constexpr uint8_t stEllipse = 1;
// Gradient kinds.
inline constexpr uint8_t sgNone = 0;
inline constexpr uint8_t sgHorizontal = 1;
inline constexpr uint8_t sgVertical = 2;

class TZnShape : public TZnCustomPanel {
  ZN_CLASS(TZnShape, TZnCustomPanel)

 public:
  using TZnCustomPanel::TZnCustomPanel;

  TColor ShapeColor() const { return shapeColor_; }
  int32_t Transparency() const { return transparency_; }
  uint8_t ShapeType() const { return shapeType_; }
  bool Antialiased() const { return antialiased_; }
  int32_t RoundSize() const { return roundSize_; }
  uint8_t Gradient() const { return gradient_; }
  TColor ShapeColor2() const { return shapeColor2_; }
  int32_t Transparency2() const { return transparency2_; }
  // Each stores a changed value and invalidates the control.
  void SetShapeColor(TColor value);
  void SetTransparency(int32_t value);
  void SetShapeType(uint8_t value);
  void SetAntialiased(bool value);
  void SetRoundSize(int32_t value);
  void SetGradient(uint8_t value);
  void SetShapeColor2(TColor value);
  void SetTransparency2(int32_t value);

  void PaintForeground(TCanvas& canvas) override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;

 private:
  template <typename T>
  void Store(T& field, T value);
  // Fills the shape of the size at (x, y) of the canvas.
  void FillShape(TCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h) const;

  TColor shapeColor_ = 0x808080;
  int32_t transparency_ = 255;
  uint8_t shapeType_ = stRectangle;
  bool antialiased_ = true;
  int32_t roundSize_ = 20;
  uint8_t gradient_ = sgNone;
  TColor shapeColor2_ = 0;
  int32_t transparency2_ = 0;
};

}  // namespace zn
