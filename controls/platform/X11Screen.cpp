/*
 * Takes a picture of part of the X root window and turns it into blue-first 32-bit pixels.
 * ReadX11Screen opens a connection, fetches the image while a temporary error handler only sets
 * gX11Failed, and hands the result to CopyPixels. The target surface is resized only after the
 * checks have passed, so a false answer leaves it as it was.
 */
#include "controls/platform/X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <memory>

namespace zn {

namespace {

// An X error (a refused XGetImage) must not end the process as Xlib's default handler
// does: it is only noted. Main thread only, as the window layer.
bool gX11Failed = false;

int NoteX11Error(Display*, XErrorEvent*) {
  gX11Failed = true;
  return 0;
}

struct TDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct TImageFree {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// The shift of a channel mask's lowest bit and the channel's value scaled to 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long max = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  // For mask 0xF800 the shift is 11 and max is 31: a field of 31 gives 255, a field of 16 gives
  // 4080 / 31 = 131.
  return static_cast<uint8_t>(value * 255UL / max);
}

void CopyPixels(XImage& image, TPixelSurface& into) {
  // In this layout the image's bytes already stand in the surface's order, so rows are copied
  // whole; other layouts go through XGetPixel and the masks.
  const bool direct = image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                      image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                      image.blue_mask == 0xFF;
  for (int32_t y = 0; y < into.Height; ++y) {
    uint8_t* to = into.Row(y);
    if (direct) {
      std::memcpy(to, image.data + static_cast<size_t>(y) * static_cast<size_t>(image.bytes_per_line),
                  static_cast<size_t>(into.RowBytes()));
      // The masks leave the fourth byte undefined, so alpha is set here.
      for (int32_t x = 0; x < into.Width; ++x) to[x * 4 + 3] = 0xFF;
      continue;
    }
    for (int32_t x = 0; x < into.Width; ++x) {
      const unsigned long pixel = XGetPixel(&image, x, y);
      to[x * 4] = Channel(pixel, image.blue_mask);
      to[x * 4 + 1] = Channel(pixel, image.green_mask);
      to[x * 4 + 2] = Channel(pixel, image.red_mask);
      to[x * 4 + 3] = 0xFF;
    }
  }
}

}  // namespace

bool ReadX11Screen(const TRect& screen, TPixelSurface& into) {
  const int32_t width = screen.Right - screen.Left;
  const int32_t height = screen.Bottom - screen.Top;
  if (width <= 0 || height <= 0) return false;
  std::unique_ptr<Display, TDisplayClose> display(XOpenDisplay(nullptr));
  if (!display) return false;
  gX11Failed = false;
  XErrorHandler former = XSetErrorHandler(NoteX11Error);
  std::unique_ptr<XImage, TImageFree> image(
      XGetImage(display.get(), DefaultRootWindow(display.get()), screen.Left, screen.Top,
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
  // Waits until errors have arrived, before the former handler is put back.
  XSync(display.get(), False);
  XSetErrorHandler(former);
  if (!image || gX11Failed || image->width != width || image->height != height) return false;
  into.Width = width;
  into.Height = height;
  into.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  CopyPixels(*image, into);
  return true;
}

}  // namespace zn
