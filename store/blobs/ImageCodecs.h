// Decoders and encoders of the picture files that image import and export read and
// write: Windows bitmaps and icons (the system's own code), PNG (libpng) and JPEG
// (libjpeg-turbo).
//
// Every decoder takes the whole file in memory and checks each size, offset and count it
// reads against the bytes that are there before it uses it; a damaged file raises the
// system's error and nothing is read outside the buffer. Pictures larger than
// kMaxImageSide on a side or kMaxImagePixels in all are refused before any pixel is
// allocated.
//
// Layouts (all integers little-endian):
//   Windows bitmap file: "BM", file size (4), reserved (4), offset of the pixels (4),
//     then a DIB.
//   DIB: info header (its first 4 bytes its size: 12 core, 40, 52, 56, 108 or 124),
//     colour masks (only after a 40-byte header with bit fields), palette (4 bytes an
//     entry, 3 after a core header), rows of pixels padded to 4 bytes, bottom row first
//     unless the height is negative.
//   Icon file: reserved 0 (2), type 1 (2), entry count (2), then per entry width (1,
//     0 = 256), height (1), colour count (1), reserved (1), planes (2), bits per pixel
//     (2), data size (4), data offset (4). An entry's data is a PNG file or a DIB whose
//     height is twice the icon's, holding the colour rows followed by a 1-bit mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/blobs/ZnImageServices.h"

namespace zn {

inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = 32 * 1024 * 1024;
// The largest picture file that is read into memory.
inline constexpr int64_t kMaxImageFileSize = 256 * 1024 * 1024;

// A decoded picture: its pixels and whether the source had 32 bits per pixel (a 32-bit
// bitmap, a PNG with alpha, every icon).
struct TDecodedImage {
  TPixelSurface Surface;
  bool Is32Bit = false;
};

// Refuses sizes that are not positive or exceed the limits.
void CheckImageSize(int64_t width, int64_t height);
// A surface of the size with every pixel (b, g, r, a).
TPixelSurface MakeSurface(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r,
                          uint8_t a);

TDecodedImage DecodeBmp(const uint8_t* data, std::size_t size);
// The entry of side x side pixels when the icon has one (side 0, or none of that size:
// the 32 x 32 entry, else the largest, the deepest among equals).
TDecodedImage DecodeIco(const uint8_t* data, std::size_t size, int32_t side = 0);
TDecodedImage DecodePng(const uint8_t* data, std::size_t size);
TDecodedImage DecodeJpeg(const uint8_t* data, std::size_t size);

// A 32-bit bottom-up Windows bitmap file of the surface.
std::vector<uint8_t> EncodeBmp32(const TPixelSurface& surface);
// An 8-bit RGB PNG file of the surface (the alpha bytes are not written).
std::vector<uint8_t> EncodePng(const TPixelSurface& surface);
// A baseline JPEG file of the surface at the quality (0 to 100).
std::vector<uint8_t> EncodeJpeg(const TPixelSurface& surface, int32_t quality);

namespace imagecodec {

// Raises "Файл изображения <kind> повреждён: <what>".
[[noreturn]] void Damaged(const char* kind, std::string_view what);

// A DIB decoded from data (the info header first). pixelOffset is where the rows start
// counted from data, or -1 for right after the palette. For an icon the header's height
// is twice the picture's, and maskOffset is set to the byte after the colour rows.
TDecodedImage DecodeDib(const uint8_t* data, std::size_t size, int64_t pixelOffset, bool icon,
                        std::size_t* maskOffset);

}  // namespace imagecodec

}  // namespace zn
