// Windows bitmaps: the DIB decoder (shared with the icon reader) and the 32-bit writer.
//
// The decoder reads uncompressed DIBs of 1, 4, 8, 16, 24 and 32 bits per pixel, with
// palettes and with colour bit fields; run-length and embedded JPEG/PNG bitmaps are
// refused. Pixels become 32-bit top-down rows; the fourth byte of a 32-bit source is
// kept as its alpha, other sources get an opaque alpha.
#include <bit>
#include <cstring>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace imagecodec {

// Callers go on after a failed check without a return or an else, so this must always leave by
// raising the error.
void Damaged(const char* kind, std::string_view what) {
  RaiseErrorFmt("Файл изображения %s повреждён: %s"_cp, {kind, what});
}

}  // namespace imagecodec

// Takes 64-bit sizes so that header values can be passed before they are narrowed. The sides are
// compared before the product is formed, which keeps the multiplication small: 16384 x 2048 is
// exactly the pixel limit and passes, 16384 x 2049 is refused.
void CheckImageSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) {
    RaiseErrorFmt("Неверный размер изображения: %d x %d"_cp, {width, height});
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    RaiseErrorFmt("Изображение слишком велико: %d x %d"_cp, {width, height});
  }
}

// Does not check the size itself; callers run CheckImageSize first. Pixels are stored as b, g, r,
// a with no padding between rows.
TPixelSurface MakeSurface(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r,
                          uint8_t a) {
  TPixelSurface s;
  s.Width = width;
  s.Height = height;
  s.Pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < s.Pixels.size(); i += 4) {
    s.Pixels[i] = b;
    s.Pixels[i + 1] = g;
    s.Pixels[i + 2] = r;
    s.Pixels[i + 3] = a;
  }
  return s;
}

namespace {

using imagecodec::Damaged;

// The compression values ReadDibInfo accepts: plain pixels, three colour masks, and three colour
// masks plus alpha.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiAlphaBitFields = 6;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

// One colour channel of a bit-field pixel, scaled to 8 bits. The largest value of the
// channel is counted in 64 bits: a mask may span all 32 bits of the pixel.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint64_t Max = 0;

  // For the mask 0x03E0 the shift is 5 and Max is 31. Max covers the whole span from the lowest to
  // the highest set bit, so a mask with gaps still cannot yield a value above it.
  explicit TChannel(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = (uint64_t{1} << std::bit_width(mask >> Shift)) - 1;
  }
  // Scales with truncation: in a 5-bit channel 31 gives 255 and 16 gives 16 * 255 / 31 = 131. The
  // test for an empty mask also keeps the division from meeting a Max of 0.
  uint8_t Of(uint32_t pixel) const {
    if (Mask == 0) return 0;
    const uint64_t v = (pixel & Mask) >> Shift;
    return static_cast<uint8_t>(v * 255 / Max);
  }
};

// What the decoder needs from the headers, after validation. PaletteOffset counts from the start
// of the DIB, not of the file.
struct TDibInfo {
  int64_t Width = 0;
  int64_t Height = 0;  // of the picture (half the stored height of an icon)
  bool TopDown = false;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool HasMasks = false;
  std::size_t PaletteOffset = 0;
  std::size_t PaletteEntrySize = 4;
  uint32_t PaletteCount = 0;  // entries stored in the file
};

// Reads and checks everything before the pixel rows. Each check makes the next read possible: four
// bytes for the header size, then the whole header, then masks and palette. On return the size is
// within the limits and the palette lies inside the buffer.
TDibInfo ReadDibInfo(const uint8_t* data, std::size_t size, bool icon) {
  const char* kind = icon ? "ICO" : "BMP";
  TDibInfo info;
  if (size < 4) Damaged(kind, "нет заголовка DIB"_cp);
  const uint32_t headerSize = GetU32(data);
  if (headerSize > size) Damaged(kind, "заголовок DIB короче заявленного"_cp);
  int64_t storedHeight = 0;
  // The core header has unsigned 16-bit sizes and no compression or palette count, so those keep
  // their defaults and the height cannot be negative.
  if (headerSize == 12) {
    info.Width = GetU16(data + 4);
    storedHeight = GetU16(data + 6);
    info.BitCount = GetU16(data + 10);
    info.PaletteEntrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
             headerSize == 124) {
    info.Width = GetI32(data + 4);
    storedHeight = GetI32(data + 8);
    info.BitCount = GetU16(data + 14);
    info.Compression = GetU32(data + 16);
    info.PaletteCount = GetU32(data + 32);
  } else {
    Damaged(kind, "неизвестный размер заголовка DIB"_cp);
  }
  std::size_t after = headerSize;
  if (info.Compression == kBiBitFields || info.Compression == kBiAlphaBitFields) {
    if (info.BitCount != 16 && info.BitCount != 32) Damaged(kind, "битовые маски не к месту"_cp);
    info.HasMasks = true;
    const std::size_t count = info.Compression == kBiAlphaBitFields ? 4 : 3;
    // A 40-byte header is followed by its masks, which push the palette back by 12 or 16 bytes.
    // Longer headers hold them inside at offset 40, and the alpha mask at 52 exists only from 56
    // bytes on.
    if (headerSize == kInfoHeaderSize) {
      if (size - after < count * 4) Damaged(kind, "нет битовых масок"_cp);
      for (std::size_t i = 0; i < count; ++i) info.Masks[i] = GetU32(data + after + 4 * i);
      after += count * 4;
    } else {
      for (std::size_t i = 0; i < 3; ++i) info.Masks[i] = GetU32(data + 40 + 4 * i);
      if (headerSize >= 56) info.Masks[3] = GetU32(data + 52);
    }
  } else if (info.Compression != kBiRgb) {
    Damaged(kind, "сжатие этого вида не поддерживается"_cp);
  }
  switch (info.BitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      Damaged(kind, "неверное число бит на точку"_cp);
  }
  // The height is held in 64 bits, so negating even the smallest 32-bit value does not overflow.
  if (storedHeight < 0) {
    if (icon) Damaged(kind, "отрицательная высота"_cp);
    info.TopDown = true;
    storedHeight = -storedHeight;
  }
  // An icon's stored height counts the colour rows and the mask rows together: 64 means a picture
  // 32 high.
  info.Height = icon ? storedHeight / 2 : storedHeight;
  CheckImageSize(info.Width, info.Height);
  if (info.BitCount <= 8) {
    const uint32_t full = 1u << info.BitCount;
    // A count of zero stands for the full palette, 2, 16 or 256 entries at 1, 4 or 8 bits.
    if (info.PaletteCount == 0) info.PaletteCount = full;
    if (info.PaletteCount > full) Damaged(kind, "палитра больше допустимой"_cp);
  } else {
    // A palette beside true colour only helps display on old devices; it is skipped.
    if (info.PaletteCount > 256) Damaged(kind, "палитра больше допустимой"_cp);
  }
  info.PaletteOffset = after;
  // Dividing the bytes left avoids multiplying a count from the file, and the subtraction cannot
  // wrap because the header and masks were already found to fit.
  if ((size - after) / info.PaletteEntrySize < info.PaletteCount) Damaged(kind, "нет палитры"_cp);
  return info;
}

// Bytes of one stored row, padded to 4.
uint64_t DibStride(int64_t width, uint16_t bitCount) {
  // Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4 words
  // or 16 bytes.
  return ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
}

}  // namespace

namespace imagecodec {

// Turns the validated header, palette and rows into a top-down surface. DecodeBmp passes the
// offset from the file header, DecodeIco passes -1 and uses maskOffset to find its mask.
TDecodedImage DecodeDib(const uint8_t* data, std::size_t size, int64_t pixelOffset, bool icon,
                        std::size_t* maskOffset) {
  const char* kind = icon ? "ICO" : "BMP";
  const TDibInfo info = ReadDibInfo(data, size, icon);
  const std::size_t paletteEnd = info.PaletteOffset + info.PaletteCount * info.PaletteEntrySize;
  const std::size_t start = pixelOffset < 0 ? paletteEnd : static_cast<std::size_t>(pixelOffset);
  if (pixelOffset >= 0 && static_cast<uint64_t>(pixelOffset) > size) {
    Damaged(kind, "смещение точек за концом файла"_cp);
  }
  const uint64_t stride = DibStride(info.Width, info.BitCount);
  const uint64_t need = stride * static_cast<uint64_t>(info.Height);
  // Start is at most size on both paths, by the palette check or by the offset check above, so the
  // subtraction cannot wrap. This one comparison covers every row read below.
  if (need > size - start) Damaged(kind, "точек меньше, чем заявлено"_cp);
  if (maskOffset) *maskOffset = start + need;

  uint8_t palette[256][3] = {};
  for (uint32_t i = 0; i < info.PaletteCount && i < 256; ++i) {
    const uint8_t* e = data + info.PaletteOffset + i * info.PaletteEntrySize;
    palette[i][0] = e[0];
    palette[i][1] = e[1];
    palette[i][2] = e[2];
  }
  // Without masks a 16-bit pixel is five bits each of red, green and blue, and the top bit is
  // ignored. The other depths without masks never consult these values.
  uint32_t defaultMasks[4] = {0, 0, 0, 0};
  if (info.BitCount == 16) {
    defaultMasks[0] = 0x7C00;
    defaultMasks[1] = 0x03E0;
    defaultMasks[2] = 0x001F;
  }
  const uint32_t* masks = info.HasMasks ? info.Masks : defaultMasks;
  const TChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

  TDecodedImage result;
  result.Is32Bit = info.BitCount == 32;
  // Starting opaque is what gives alpha 255 to every source that does not write the fourth byte
  // below.
  result.Surface = MakeSurface(static_cast<int32_t>(info.Width), static_cast<int32_t>(info.Height),
                               0, 0, 0, 0xFF);
  for (int64_t y = 0; y < info.Height; ++y) {
    // For a bottom-up picture 10 rows high, output row 0 comes from stored row 9.
    const int64_t storedRow = info.TopDown ? y : info.Height - 1 - y;
    const uint8_t* src = data + start + static_cast<std::size_t>(storedRow) * stride;
    uint8_t* dst = result.Surface.Row(static_cast<int32_t>(y));
    for (int64_t x = 0; x < info.Width; ++x, dst += 4) {
      switch (info.BitCount) {
        case 1:
        case 4:
        case 8: {
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12, so it
          // is in byte 1 with shift 8 - 4 - 4 = 0, the low half.
          const uint64_t bit = static_cast<uint64_t>(x) * info.BitCount;
          const uint8_t byte = src[bit / 8];
          const unsigned shift = 8 - info.BitCount - static_cast<unsigned>(bit % 8);
          const uint32_t index = (byte >> shift) & ((1u << info.BitCount) - 1);
          // An index beyond a short palette shows black.
          if (index < info.PaletteCount) std::memcpy(dst, palette[index], 3);
          break;
        }
        case 16: {
          const uint32_t p = GetU16(src + x * 2);
          dst[0] = blue.Of(p);
          dst[1] = green.Of(p);
          dst[2] = red.Of(p);
          if (alpha.Mask) dst[3] = alpha.Of(p);
          break;
        }
        case 24:
          std::memcpy(dst, src + x * 3, 3);
          break;
        case 32: {
          if (info.HasMasks) {
            const uint32_t p = GetU32(src + x * 4);
            dst[0] = blue.Of(p);
            dst[1] = green.Of(p);
            dst[2] = red.Of(p);
            dst[3] = alpha.Of(p);
          } else {
            // The stored bytes already have the surface's order. The fourth is copied even if it
            // is 0 throughout, a case DecodeIco looks for before it falls back to the mask.
            std::memcpy(dst, src + x * 4, 4);
          }
          break;
        }
      }
    }
  }
  return result;
}

}  // namespace imagecodec

// The 18 bytes required first cover both the pixel offset at 10 and the DIB header size at 14.
// DecodeDib counts from the DIB, so the offset is reduced by 14: the common 54 becomes 40.
TDecodedImage DecodeBmp(const uint8_t* data, std::size_t size) {
  if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') {
    imagecodec::Damaged("BMP", "нет заголовка файла"_cp);
  }
  const uint32_t pixelOffset = GetU32(data + 10);
  const uint32_t headerSize = GetU32(data + kFileHeaderSize);
  if (pixelOffset < kFileHeaderSize + headerSize || pixelOffset > size) {
    imagecodec::Damaged("BMP", "неверное смещение точек"_cp);
  }
  return imagecodec::DecodeDib(data + kFileHeaderSize, size - kFileHeaderSize,
                               static_cast<int64_t>(pixelOffset - kFileHeaderSize), false, nullptr);
}

std::vector<uint8_t> EncodeBmp32(const TPixelSurface& surface) {
  CheckImageSize(surface.Width, surface.Height);
  // The size check above keeps the picture within 32 Mi pixels, or 128 MiB at four bytes each, so
  // the 32-bit sizes do not overflow.
  const uint32_t imageSize = static_cast<uint32_t>(surface.RowBytes()) * surface.Height;
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  // The vector starts zeroed, so header fields not written below, such as the reserved bytes, the
  // resolution and the palette counts, are 0.
  std::vector<uint8_t> out(offset + imageSize);
  uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, offset + imageSize);
  PutU32(p + 10, offset);
  uint8_t* h = p + kFileHeaderSize;
  PutU32(h, kInfoHeaderSize);
  PutI32(h + 4, surface.Width);
  PutI32(h + 8, surface.Height);  // positive: bottom row first
  PutU16(h + 12, 1);
  PutU16(h + 14, 32);
  PutU32(h + 16, kBiRgb);
  PutU32(h + 20, imageSize);
  // Flips the rows to match the positive height: in a picture 2 rows high, row 0 is written last.
  // Rows of 4-byte pixels need no padding, and the alpha bytes are copied along.
  for (int32_t y = 0; y < surface.Height; ++y) {
    std::memcpy(p + offset + static_cast<std::size_t>(surface.Height - 1 - y) * surface.RowBytes(),
                surface.Row(y), surface.RowBytes());
  }
  return out;
}

}  // namespace zn
