// PNG through libpng's simplified interface, which converts every PNG kind (palette,
// grey, 16 bits, transparency chunks) to 8-bit BGRA on reading and reports its errors as
// a message instead of jumping out.
#include <png.h>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

// The message sits inside the image struct, so it is copied out before png_image_free releases
// what libpng holds. Control leaves by the exception, which is why callers put no return after the
// call.
[[noreturn]] void PngError(png_image& image) {
  const std::string message = image.message;
  png_image_free(&image);
  RaiseErrorFmt("Ошибка PNG: %s"_cp, {message});
}

}  // namespace

TDecodedImage DecodePng(const uint8_t* data, std::size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) PngError(image);
  TDecodedImage result;
  // Must be read here: the format still describes the file itself, and it is overwritten with BGRA
  // further down.
  result.Is32Bit = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  try {
    // The size is checked before memory is taken for the pixels. A png_image has no destructor, so
    // the handler has to free it before passing the error on.
    CheckImageSize(image.width, image.height);
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  image.format = PNG_FORMAT_BGRA;
  result.Surface.Width = static_cast<int32_t>(image.width);
  result.Surface.Height = static_cast<int32_t>(image.height);
  // The macro counts four bytes a pixel for BGRA, so a 10 by 5 image takes 200 bytes. It depends
  // on the format set above.
  result.Surface.Pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.Surface.Pixels.data(), 0, nullptr)) {
    PngError(image);
  }
  png_image_free(&image);
  return result;
}

std::vector<uint8_t> EncodePng(const TPixelSurface& surface) {
  CheckImageSize(surface.Width, surface.Height);
  std::vector<uint8_t> bgr(static_cast<std::size_t>(surface.Width) * surface.Height * 3);
  // The fourth byte of each pixel is dropped: pixel 2 moves from bytes 8-10 of the surface to
  // bytes 6-8 of the packed buffer.
  for (std::size_t i = 0, j = 0; j < bgr.size(); i += 4, j += 3) {
    bgr[j] = surface.Pixels[i];
    bgr[j + 1] = surface.Pixels[i + 1];
    bgr[j + 2] = surface.Pixels[i + 2];
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(surface.Width);
  image.height = static_cast<png_uint_32>(surface.Height);
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and only reports the size needed; the second call
  // does the writing.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bgr.data(), 0, nullptr)) {
    PngError(image);
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bgr.data(), 0, nullptr)) {
    PngError(image);
  }
  // The second call sets the size to the bytes really written, so any surplus is cut off.
  out.resize(size);
  png_image_free(&image);
  return out;
}

}  // namespace zn
