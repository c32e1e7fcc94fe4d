#include "shell/core/ScreenShots.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "controls/platform/WindowLayer.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

// The arrow as rows of ' ' transparent, 'B' black, 'W' white; the tip is the hot spot.
constexpr const char* kArrowRows[] = {
    "B           ",
    "BB          ",
    "BWB         ",
    "BWWB        ",
    "BWWWB       ",
    "BWWWWB      ",
    "BWWWWWB     ",
    "BWWWWWWB    ",
    "BWWWWWWWB   ",
    "BWWWWWWWWB  ",
    "BWWWWWWWWWB ",
    "BWWWWWWBBBBB",
    "BWWWBWWB    ",
    "BWWBBWWB    ",
    "BWB  BWWB   ",
    "BB   BWWB   ",
    "B     BWWB  ",
    "      BWWB  ",
    "       BB   ",
};
constexpr int32_t kArrowWidth = 12;
constexpr int32_t kArrowHeight = static_cast<int32_t>(std::size(kArrowRows));

std::vector<uint8_t> MakeArrowMask() {
  std::vector<uint8_t> mask(static_cast<size_t>(kArrowWidth * kArrowHeight), 0);
  for (int32_t y = 0; y < kArrowHeight; ++y)
    for (int32_t x = 0; x < kArrowWidth; ++x) {
      const char c = kArrowRows[y][x];
      mask[static_cast<size_t>(y * kArrowWidth + x)] = c == 'B' ? 1 : c == 'W' ? 2 : 0;
    }
  return mask;
}

}  // namespace

const TArrowCursor& StandardArrow() {
  static const std::vector<uint8_t> mask = MakeArrowMask();
  static const TArrowCursor arrow{kArrowWidth, kArrowHeight, TPoint{0, 0}, mask.data()};
  return arrow;
}

void TScreenShot::Grab() {
  const TRect screen = GetScreenRect(false);
  if (!WindowBackend().ReadScreen(surface_))
    RaiseError("Не удалось прочитать изображение экрана"_cp);
  const int32_t width = screen.Right - screen.Left;
  const int32_t height = screen.Bottom - screen.Top;
  if (surface_.Width != width || surface_.Height != height ||
      surface_.Pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    RaiseError("Изображение экрана не совпадает с размером экрана"_cp);
  const TPoint pointer = GetMousePos();
  const TArrowCursor& arrow = StandardArrow();
  DrawArrow(TPoint{pointer.X - screen.Left - arrow.HotSpot.X, pointer.Y - screen.Top - arrow.HotSpot.Y});
}

void TScreenShot::DrawArrow(const TPoint& at) {
  const TArrowCursor& arrow = StandardArrow();
  const int32_t x0 = std::max(0, at.X);
  const int32_t y0 = std::max(0, at.Y);
  const int32_t x1 = std::min(surface_.Width, at.X + arrow.Width);
  const int32_t y1 = std::min(surface_.Height, at.Y + arrow.Height);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = surface_.Row(y);
    const uint8_t* mask = arrow.Mask + static_cast<size_t>((y - at.Y) * arrow.Width);
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t kind = mask[x - at.X];
      if (kind == 0) continue;
      const uint8_t level = kind == 1 ? 0x00 : 0xFF;
      uint8_t* p = row + static_cast<size_t>(x) * 4;
      p[0] = level;
      p[1] = level;
      p[2] = level;
      p[3] = 0xFF;
    }
  }
}

PCell TScreenShot::TakeCell() {
  Grab();
  const std::vector<uint8_t> jpeg = EncodeJpeg(surface_, kScreenShotQuality);
  return CellCreate(CELL_NONE, jpeg.data(), static_cast<int32_t>(jpeg.size()));
}

TScreenShot& ScreenShot() {
  static TScreenShot grabber;
  return grabber;
}

PCell TakeScreenShot() { return ScreenShot().TakeCell(); }

}  // namespace zn
