// Icon files: one entry is chosen and decoded into a 32-bit picture.
//
// The entry is the one of the standard icon size (32 x 32) with the most colours, else
// the largest (the most colours among equals). Sizes and colour depths are taken from
// the entry's own data (PNG header or DIB header), not from the directory, which icon
// editors often fill carelessly; an entry whose size is beyond the picture limits is
// passed over before any size is multiplied. An entry holding a PNG is decoded by
// libpng; a DIB entry's colour rows are followed by a 1-bit mask, from which a picture
// without any alpha gets its alpha (0 where the mask is set, 255 where it is clear).
#include <cstring>

#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

using imagecodec::Damaged;

constexpr std::size_t kDirHeaderSize = 6;
constexpr std::size_t kDirEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct TIconEntry {
  const uint8_t* Data = nullptr;
  std::size_t Size = 0;
  bool Png = false;
  int64_t Width = 0;
  int64_t Height = 0;
  int32_t Bits = 0;  // colour depth
};

// Whether a picture of the size can be decoded at all (CheckImageSize's limits); an entry
// of any other size is passed over, and the sizes compared stay far inside 64 bits.
bool DecodableSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// The entry's size and depth read from its data; false when the data is not readable.
bool PeekEntry(TIconEntry& e) {
  if (e.Size >= 33 && std::memcmp(e.Data, kPngSignature, 8) == 0) {
    e.Png = true;
    e.Width = GetU32BE(e.Data + 16);
    e.Height = GetU32BE(e.Data + 20);
    const int32_t depth = e.Data[24];
    int32_t channels = 1;
    switch (e.Data[25]) {
      case 2:
        channels = 3;
        break;
      case 4:
        channels = 2;
        break;
      case 6:
        channels = 4;
        break;
      default:
        channels = 1;
        break;
    }
    e.Bits = depth * channels;
    return DecodableSize(e.Width, e.Height);
  }
  if (e.Size < 40) return false;
  const uint32_t headerSize = GetU32(e.Data);
  if (headerSize < 40 || headerSize > e.Size) return false;
  e.Width = GetI32(e.Data + 4);
  e.Height = GetI32(e.Data + 8) / 2;
  e.Bits = GetU16(e.Data + 14);
  return DecodableSize(e.Width, e.Height);
}

bool Better(const TIconEntry& a, const TIconEntry& b, int32_t side) {
  if (side > 0) {
    const bool aWanted = a.Width == side && a.Height == side;
    const bool bWanted = b.Width == side && b.Height == side;
    if (aWanted != bWanted) return aWanted;
  }
  const bool aStd = a.Width == 32 && a.Height == 32;
  const bool bStd = b.Width == 32 && b.Height == 32;
  if (aStd != bStd) return aStd;
  if (!aStd && a.Width * a.Height != b.Width * b.Height)
    return a.Width * a.Height > b.Width * b.Height;
  return a.Bits > b.Bits;
}

}  // namespace

TDecodedImage DecodeIco(const uint8_t* data, std::size_t size, int32_t side) {
  if (size < kDirHeaderSize || GetU16(data) != 0 || GetU16(data + 2) != 1) {
    Damaged("ICO", "нет заголовка значка"_cp);
  }
  const uint16_t count = GetU16(data + 4);
  if (count == 0) Damaged("ICO", "нет ни одного изображения"_cp);
  if ((size - kDirHeaderSize) / kDirEntrySize < count)
    Damaged("ICO", "каталог короче заявленного"_cp);
  bool found = false;
  TIconEntry best;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* d = data + kDirHeaderSize + i * kDirEntrySize;
    const uint32_t bytes = GetU32(d + 8);
    const uint32_t offset = GetU32(d + 12);
    if (offset > size || bytes > size - offset) continue;
    TIconEntry e;
    e.Data = data + offset;
    e.Size = bytes;
    if (!PeekEntry(e)) continue;
    if (!found || Better(e, best, side)) best = e;
    found = true;
  }
  if (!found) Damaged("ICO", "нет читаемого изображения"_cp);

  if (best.Png) {
    TDecodedImage png = DecodePng(best.Data, best.Size);
    png.Is32Bit = true;
    return png;
  }
  std::size_t maskOffset = 0;
  TDecodedImage image = imagecodec::DecodeDib(best.Data, best.Size, -1, true, &maskOffset);
  image.Is32Bit = true;
  TPixelSurface& s = image.Surface;
  bool anyAlpha = false;
  if (GetU16(best.Data + 14) == 32) {
    for (std::size_t i = 3; i < s.Pixels.size() && !anyAlpha; i += 4) anyAlpha = s.Pixels[i] != 0;
  }
  if (anyAlpha) return image;
  // Below 32 bits the decoder made the pixels opaque; the icon's alpha is its mask.
  const uint64_t maskStride = ((static_cast<uint64_t>(s.Width) + 31) / 32) * 4;
  // Without a mask (a short entry) the pixels stay as decoded.
  if (maskStride * s.Height > best.Size - maskOffset) return image;
  for (int32_t y = 0; y < s.Height; ++y) {
    uint8_t* row = s.Row(y);
    const uint8_t* mask =
        best.Data + maskOffset + static_cast<std::size_t>(s.Height - 1 - y) * maskStride;
    for (int32_t x = 0; x < s.Width; ++x) {
      row[x * 4 + 3] = (mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return image;
}

}  // namespace zn
