// Drawing a layered image against copying its pixels: a 24 x 24 alpha icon drawn N times
// at its size onto a headless canvas (after the first draw its resized frame comes from
// the modify cache, so each draw blends the cached frame through the work bitmap), and
// the same 24 x 24 pixels copied N times row by row onto the same surface. Prints the
// time per draw and per copy and their ratio.
//
//   zn_image_bench [N]   (default 100000)
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/images/ZnImage.h"
#include "controls/platform/Canvas.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Coding.h"

using namespace zn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kIcon = 24;

[[noreturn]] void Fail(const char* text) {
  std::fprintf(stderr, "zn_image_bench: %s\n", text);
  std::exit(1);
}

// A round icon with a soft edge: every alpha from 0 to 255 occurs.
TCellPtr IconCell() {
  TZnBitmap picture;
  picture.SetFormatFlags(kPictureAlpha);
  picture.SetFrameSize(kIcon, kIcon);
  picture.SetFrameCount(1);
  uint8_t* px = picture.FramePixels(0);
  for (int32_t y = 0; y < kIcon; ++y)
    for (int32_t x = 0; x < kIcon; ++x) {
      const int32_t dx = 2 * x - kIcon + 1, dy = 2 * y - kIcon + 1;
      const int32_t d = dx * dx + dy * dy;
      const int32_t alpha = d < 300 ? 255 : d > 560 ? 0 : (560 - d) * 255 / 260;
      PutU32(px + (y * kIcon + x) * 4,
             (static_cast<uint32_t>(alpha) << 24) | (0x20u + 8u * x) << 16 | (0x40u + 4u * y) << 8 | 0x90u);
    }
  return TCellPtr(picture.SaveToCell());
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  if (n <= 0) Fail("N must be positive");
  InitializeFoundation();
  RegisterImageManager();

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) Fail("no cairo surface");
  TCellPtr cell = IconCell();
  {
    TCanvas canvas(surface);
    TZnImage image;
    image.BasePart().SetSourceCell(cell.get());
    const TRect at{8, 8, 8 + kIcon, 8 + kIcon};
    image.Draw(canvas, at);  // decodes and resizes once

    auto t0 = Clock::now();
    for (long i = 0; i < n; ++i) image.Draw(canvas, at);
    auto t1 = Clock::now();

    // The plain copy: the icon's decoded pixels, row by row, into the same place.
    TZnBitmap picture;
    picture.LoadFromCell(cell.get());
    const uint8_t* source = picture.PixelsOf(0);
    cairo_surface_flush(surface);
    uint8_t* bits = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto t2 = Clock::now();
    for (long i = 0; i < n; ++i) {
      for (int32_t y = 0; y < kIcon; ++y)
        std::memcpy(bits + (8 + y) * stride + 8 * 4, source + y * kIcon * 4, kIcon * 4);
      // Keeps the compiler from dropping repeated copies of the same bytes.
      asm volatile("" : : "r"(bits) : "memory");
    }
    auto t3 = Clock::now();
    cairo_surface_mark_dirty(surface);

    const double draw = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
    const double copy = std::chrono::duration<double, std::nano>(t3 - t2).count() / n;
    std::printf("24 x 24 alpha icon, %ld times each\n", n);
    std::printf("  Draw (cached resize):  %10.1f ns per draw\n", draw);
    std::printf("  plain copy of pixels:  %10.1f ns per copy\n", copy);
    std::printf("  ratio draw / copy:     %10.1f\n", draw / copy);
  }
  cairo_surface_destroy(surface);
  UnregisterImageManager();
  return 0;
}
