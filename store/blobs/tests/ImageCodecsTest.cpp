/*
 * Checks the BMP, ICO, PNG and JPEG codecs on small files built in memory, so that each expected
 * pixel can be worked out by hand. The helpers build pixel rows, icon bitmaps and PNG data; a test
 * wraps these in a file, decodes it and compares pixels, sizes and the 32-bit flag. Damage tests
 * start from a good file, change a few bytes at fixed offsets and compare the error text. Encoders
 * are checked by decoding their output again, and the BMP encoder also byte by byte.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/tests/ImageTestSupport.h"

namespace zn {
namespace {

using test::BmpFile;
using test::ErrorOf;
using test::IcoFile;
using test::InfoHeader;
using test::Put32;

// Reads the blue, green, red, alpha bytes as one little-endian number, so expected values in the
// tests are written 0xAARRGGBB.
uint32_t PixelAt(const TPixelSurface& s, int32_t x, int32_t y) {
  return GetU32(s.Row(y) + x * 4);
}

// 24-bit rows of w x h, bottom row first, each pixel (x, y) = 0x00yyxx10 as B, G, R.
std::vector<uint8_t> Rows24(int32_t w, int32_t h) {
  // BMP rows are padded to a multiple of 4 bytes: for w = 3, 72 bits round up to 3 words, so the
  // stride is 12 with 3 bytes of padding.
  const int32_t stride = ((w * 24 + 31) / 32) * 4;
  std::vector<uint8_t> rows(static_cast<std::size_t>(stride) * h, 0);
  for (int32_t y = 0; y < h; ++y) {
    // Row y is stored at place h - 1 - y, so a decoder that forgets to flip the rows gives swapped
    // red bytes, which hold y.
    uint8_t* r = rows.data() + (h - 1 - y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      r[x * 3] = 0x10;
      r[x * 3 + 1] = static_cast<uint8_t>(x);
      r[x * 3 + 2] = static_cast<uint8_t>(y);
    }
  }
  return rows;
}

TEST(BmpDecode, TrueColourAndPaletteKindsGiveTopDownPixels) {
  // 24 bits: 3 x 2 (rows padded to 12 bytes), bottom row first.
  TDecodedImage rgb = DecodeBmp(BmpFile(InfoHeader(3, 2, 24), Rows24(3, 2)).data(), 14 + 40 + 24);
  EXPECT_FALSE(rgb.Is32Bit);
  ASSERT_EQ(rgb.Surface.Width, 3);
  ASSERT_EQ(rgb.Surface.Height, 2);
  EXPECT_EQ(PixelAt(rgb.Surface, 0, 0), 0xFF000010u);
  // Pixel (2, 1) is stored as 0x10, 2, 1, which reads as 0x010210, and the decoder fills in alpha
  // 0xFF because the source has none.
  EXPECT_EQ(PixelAt(rgb.Surface, 2, 1), 0xFF010210u);

  // 32 bits, top-down (negative height): the fourth byte is kept as alpha.
  std::vector<uint8_t> rows32 = {1, 2, 3, 0, 4, 5, 6, 0x80};
  TDecodedImage argb = DecodeBmp(BmpFile(InfoHeader(1, -2, 32), rows32).data(), 14 + 40 + 8);
  EXPECT_TRUE(argb.Is32Bit);
  EXPECT_EQ(PixelAt(argb.Surface, 0, 0), 0x00030201u);
  EXPECT_EQ(PixelAt(argb.Surface, 0, 1), 0x80060504u);

  // 8 bits with a 2-entry palette, 1 bits with the default palette size of 2, and 4 bits.
  std::vector<uint8_t> pal8 = InfoHeader(2, 1, 8, 0, 2);
  // The palette entries are blue, green, red and an unused byte. Index 1 is 40, 50, 60, that is
  // 0x28, 0x32, 0x3C, and so reads 0xFF3C3228.
  for (uint8_t v : {10, 20, 30, 0, 40, 50, 60, 0}) pal8.push_back(v);
  TDecodedImage indexed = DecodeBmp(BmpFile(pal8, {1, 0, 0, 0}).data(), 14 + 48 + 4);
  EXPECT_EQ(PixelAt(indexed.Surface, 0, 0), 0xFF3C3228u);
  EXPECT_EQ(PixelAt(indexed.Surface, 1, 0), 0xFF1E140Au);

  std::vector<uint8_t> pal1 = InfoHeader(9, 1, 1);
  for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) pal1.push_back(v);
  // Bits run from the top of each byte down, so 0x80, 0x80 sets pixels 0 and 8. The ninth pixel
  // makes the decoder cross into the second byte; two more bytes pad the row to 4.
  TDecodedImage mono = DecodeBmp(BmpFile(pal1, {0x80, 0x80, 0, 0}).data(), 14 + 48 + 4);
  EXPECT_EQ(PixelAt(mono.Surface, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(mono.Surface, 1, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(mono.Surface, 8, 0), 0xFFFFFFFFu);

  std::vector<uint8_t> pal4 = InfoHeader(2, 1, 4, 0, 3);
  for (uint8_t v : {0, 0, 0, 0, 9, 9, 9, 0, 7, 7, 7, 0}) pal4.push_back(v);
  // Index 2 then 15: beyond the 3 stored entries shows black.
  TDecodedImage nibbles = DecodeBmp(BmpFile(pal4, {0x2F, 0, 0, 0}).data(), 14 + 52 + 4);
  EXPECT_EQ(PixelAt(nibbles.Surface, 0, 0), 0xFF070707u);
  EXPECT_EQ(PixelAt(nibbles.Surface, 1, 0), 0xFF000000u);
}

TEST(BmpDecode, BitFieldsAreScaledToEightBits) {
  // 16 bits 5-6-5: pure red, pure green.
  std::vector<uint8_t> h = InfoHeader(2, 1, 16, 3);
  // The three masks follow the 40-byte header in the order red, green, blue, which makes the
  // pixels start at 14 + 52. Full fields must reach 255 whatever their width: 31 of 5 bits for red
  // and 63 of 6 bits for green.
  Put32(h, 0xF800);
  Put32(h, 0x07E0);
  Put32(h, 0x001F);
  TDecodedImage img = DecodeBmp(BmpFile(h, {0x00, 0xF8, 0xE0, 0x07}).data(), 14 + 52 + 4);
  EXPECT_EQ(PixelAt(img.Surface, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(img.Surface, 1, 0), 0xFF00FF00u);
  // 16 bits without fields: 5-5-5.
  TDecodedImage def =
      DecodeBmp(BmpFile(InfoHeader(1, 1, 16), {0x1F, 0x00, 0, 0}).data(), 14 + 40 + 4);
  EXPECT_EQ(PixelAt(def.Surface, 0, 0), 0xFF0000FFu);
  // 32 bits with an alpha field (ALPHABITFIELDS) in R, G, B, A order swapped.
  std::vector<uint8_t> a = InfoHeader(1, 1, 32, 6);
  Put32(a, 0x000000FF);
  Put32(a, 0x0000FF00);
  Put32(a, 0x00FF0000);
  Put32(a, 0xFF000000);
  // The bytes form the pixel 0x44332211. The red mask takes the lowest byte, 0x11, and the blue
  // mask takes 0x33, so the result is 0x44112233 with red and blue exchanged against the usual
  // byte order.
  TDecodedImage abgr = DecodeBmp(BmpFile(a, {0x11, 0x22, 0x33, 0x44}).data(), 14 + 56 + 4);
  EXPECT_TRUE(abgr.Is32Bit);
  EXPECT_EQ(PixelAt(abgr.Surface, 0, 0), 0x44112233u);
  // A field may span all 32 bits of the pixel: the whole pixel is scaled down (red
  // here; blue is the top bit; without an alpha field the alpha is 0).
  std::vector<uint8_t> full = InfoHeader(3, 1, 32, 3);
  Put32(full, 0xFFFFFFFF);
  Put32(full, 0);
  Put32(full, 0x80000000);
  TDecodedImage wide = DecodeBmp(
      BmpFile(full, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0, 0, 0, 0}).data(), 14 + 52 + 12);
  EXPECT_EQ(PixelAt(wide.Surface, 0, 0), 0x00FF00FFu);
  // The pixel 0x80000000 under the full red mask is 0x80000000 * 255 / 0xFFFFFFFF, just above
  // 127.5, and the expected 0x7F is that value rounded down. The product needs more than 32 bits.
  // Blue is a one-bit field that is set, hence 255, and green with an empty mask is 0.
  EXPECT_EQ(PixelAt(wide.Surface, 1, 0), 0x007F00FFu);
  EXPECT_EQ(PixelAt(wide.Surface, 2, 0), 0x00000000u);
}

TEST(BmpDecode, DamageIsRefusedWithTheSystemsError) {
  const std::vector<uint8_t> good = BmpFile(InfoHeader(3, 2, 24), Rows24(3, 2));
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string message;
  };
  // Offsets count from the start of the file: the pixel offset is at 10, the DIB header at 14, the
  // height at 22, the bits per pixel at 28, the compression at 30 and the palette count at 46.
  // Height 3 needs 36 bytes of rows where 24 are stored, and 3 palette entries exceed the 2 that
  // one bit per pixel can address.
  const Case cases[] = {
      {"no signature", [](auto& f) { f[0] = 'X'; }, "нет заголовка файла"_cp},
      {"pixel offset beyond the end",
       [](auto& f) {
         f[10] = 0xFF;
         f[11] = 0xFF;
       },
       "неверное смещение точек"_cp},
      {"pixel offset inside the header", [](auto& f) { f[10] = 20; }, "неверное смещение точек"_cp},
      {"unknown header size", [](auto& f) { f[14] = 39; }, "неизвестный размер заголовка DIB"_cp},
      {"run-length compression", [](auto& f) { f[30] = 1; },
       "сжатие этого вида не поддерживается"_cp},
      {"bits per pixel", [](auto& f) { f[28] = 7; }, "неверное число бит на точку"_cp},
      {"rows cut short", [](auto& f) { f.resize(f.size() - 1); }, "точек меньше, чем заявлено"_cp},
      {"height larger than the rows", [](auto& f) { f[22] = 3; }, "точек меньше, чем заявлено"_cp},
      {"palette larger than allowed",
       [](auto& f) {
         f[28] = 1;
         f[46] = 3;
       },
       "палитра больше допустимой"_cp},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one change cannot hide or cause the error of another.
    std::vector<uint8_t> f = good;
    c.damage(f);
    EXPECT_EQ(ErrorOf([&] { DecodeBmp(f.data(), f.size()); }),
              "Файл изображения BMP повреждён: "_cp + c.message)
        << c.name;
  }
  // Sizes out of bounds are refused before anything is allocated.
  const std::tuple<int32_t, int32_t, std::string> sizes[] = {
      {0, 2, "Неверный размер изображения: 0 x 2"_cp},
      {-1, 1, "Неверный размер изображения: -1 x 1"_cp},
      {100000, 1, "Изображение слишком велико: 100000 x 1"_cp},
      {16384, 16384, "Изображение слишком велико: 16384 x 16384"_cp}};
  for (const auto& [w, h, message] : sizes) {
    // The file has no rows at all, so getting the size message and not the one about too few
    // pixels shows that the size is checked first.
    std::vector<uint8_t> f = BmpFile(InfoHeader(w, h, 24), {});
    EXPECT_EQ(ErrorOf([&] { DecodeBmp(f.data(), f.size()); }), message);
  }
  // The same order holds for a palette image: only the 54 header bytes are passed, with neither
  // palette nor rows, and the size is still what is reported.
  EXPECT_EQ(ErrorOf([&] { DecodeBmp(BmpFile(InfoHeader(16384, 4096, 8), {}).data(), 54); }),
            "Изображение слишком велико: 16384 x 4096"_cp);
}

TEST(BmpDecode, EveryPrefixOfAFileDecodesOrRaises) {
  for (const std::vector<uint8_t>& file :
       {BmpFile(InfoHeader(3, 2, 24), Rows24(3, 2)), IcoFile({{4, 2, 24, [] {
                                                                 // The header height is 4 for an icon 2 pixels high
                                                                 // because it counts the colour rows and the mask
                                                                 // rows together: two rows of 12 bytes, then two mask
                                                                 // rows of 4.
                                                                 std::vector<uint8_t> d =
                                                                     InfoHeader(4, 4, 24);
                                                                 d.resize(40 + 2 * 12 + 2 * 4, 0);
                                                                 return d;
                                                               }()}})}) {
    // The cuts run from no bytes to one byte less than the whole file. Either outcome is accepted,
    // but only EZnException is caught, so another exception type fails the test.
    for (std::size_t n = 0; n < file.size(); ++n) {
      std::vector<uint8_t> cut(file.begin(), file.begin() + n);
      try {
        // The kind is taken from the whole file, since the cut may be empty.
        if (file[0] == 'B') {
          DecodeBmp(cut.data(), cut.size());
        } else {
          DecodeIco(cut.data(), cut.size());
        }
      } catch (const EZnException&) {
      }
    }
  }
}

TEST(BmpEncode, WritesA32BitBottomUpBitmapByteForByte) {
  TPixelSurface s = MakeSurface(2, 2, 0, 0, 0, 0);
  PutU32(s.Row(0), 0x11223344);
  PutU32(s.Row(0) + 4, 0x55667788);
  PutU32(s.Row(1), 0x99AABBCC);
  PutU32(s.Row(1) + 4, 0xDDEEFF00);
  const std::vector<uint8_t> f = EncodeBmp32(s);
  // The file size 0x46 is 70, that is 14 + 40 + 16 bytes of pixels, which start at 0x36 = 54. The
  // height is positive, so the bottom row comes first: 0x99AABBCC is written as CC BB AA 99 ahead
  // of the top row.
  EXPECT_EQ(f, test::HexBytes("42 4D 46 00 00 00 00 00 00 00 36 00 00 00"
                              " 28 00 00 00 02 00 00 00 02 00 00 00 01 00 20 00 00 00 00 00"
                              " 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                              " CC BB AA 99 00 FF EE DD 44 33 22 11 88 77 66 55"));
  TDecodedImage back = DecodeBmp(f.data(), f.size());
  EXPECT_TRUE(back.Is32Bit);
  EXPECT_EQ(back.Surface.Pixels, s.Pixels);
}

// --- Icons -----------------------------------------------------------------------------

// A DIB icon entry of w x h: colour rows of the bits (24 or 32) with each pixel
// (b, g, r, a), then the mask with its left half set.
std::vector<uint8_t> IconDib(int32_t w, int32_t h, uint16_t bits, uint8_t alpha,
                             bool withMask = true, uint8_t blue = 0x30) {
  // The header declares 2 * h rows even when withMask is false; the mask rows are then simply
  // absent, which is how the test without a mask is made.
  std::vector<uint8_t> d = InfoHeader(w, 2 * h, bits);
  const int32_t stride = ((w * bits + 31) / 32) * 4;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> row(stride, 0);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = row.data() + x * (bits / 8);
      p[0] = blue;
      p[1] = 0x20;
      p[2] = 0x10;
      if (bits == 32) p[3] = alpha;
    }
    d.insert(d.end(), row.begin(), row.end());
  }
  if (withMask) {
    // The mask has one bit per pixel with rows padded to 4 bytes. For w = 8 the left four pixels
    // give the bytes 0xF0, 0, 0, 0; a set bit marks a transparent pixel.
    const int32_t maskStride = ((w + 31) / 32) * 4;
    for (int32_t y = 0; y < h; ++y) {
      std::vector<uint8_t> row(maskStride, 0);
      for (int32_t x = 0; x < w / 2; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      d.insert(d.end(), row.begin(), row.end());
    }
  }
  return d;
}

TEST(IcoDecode, AlphaComesFromTheMaskOnlyWhenTheColoursHaveNone) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint8_t alpha;
    bool withMask;
    uint8_t left, right;
  };
  // With left 0 and right 255 the mask has decided the alpha. The 0x7F case has the same mask, yet
  // both halves keep 0x7F, since one nonzero alpha in the colours is enough to leave the mask out.
  // Without a mask nothing replaces the zeros, so the whole image stays at alpha 0.
  const Case cases[] = {
      {"24 bits with a mask", 24, 0, true, 0, 255},
      {"32 bits, alpha all zero, with a mask", 32, 0, true, 0, 255},
      {"32 bits with a real alpha", 32, 0x7F, true, 0x7F, 0x7F},
      {"32 bits without a mask keeps its bytes", 32, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> f =
        IcoFile({{8, 4, c.bits, IconDib(8, 4, c.bits, c.alpha, c.withMask)}});
    TDecodedImage img = DecodeIco(f.data(), f.size());
    EXPECT_TRUE(img.Is32Bit) << c.name;
    ASSERT_EQ(img.Surface.Width, 8) << c.name;
    ASSERT_EQ(img.Surface.Height, 4) << c.name;
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const uint32_t want = (uint32_t(x < 4 ? c.left : c.right) << 24) | 0x102030;
        ASSERT_EQ(PixelAt(img.Surface, x, y), want) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(IcoDecode, TakesTheStandardSizeWithMostColoursElseTheLargest) {
  // The blue byte of an entry's pixels is its colour depth.
  auto entry = [](int32_t size, uint16_t bits) {
    std::vector<uint8_t> d = IconDib(size, size, bits, 0, true, static_cast<uint8_t>(bits));
    return test::TIconPart{static_cast<uint8_t>(size), static_cast<uint8_t>(size), bits, d};
  };
  {
    // The 48-pixel entry is larger and equally deep, yet an entry of 32 pixels must win; among the
    // three of that size the 32-bit one does, though it is neither the first nor the last of them.
    const std::vector<uint8_t> f =
        IcoFile({entry(16, 32), entry(32, 24), entry(48, 32), entry(32, 32), entry(32, 24)});
    TDecodedImage img = DecodeIco(f.data(), f.size());
    EXPECT_EQ(img.Surface.Width, 32);
    EXPECT_EQ(img.Surface.Row(0)[0], 32);
  }
  {
    // With no 32-pixel entry, size comes before depth: 48 pixels at 24 bits beats 24 pixels at 32
    // bits.
    const std::vector<uint8_t> f = IcoFile({entry(16, 32), entry(48, 24), entry(24, 32)});
    TDecodedImage img = DecodeIco(f.data(), f.size());
    EXPECT_EQ(img.Surface.Width, 48);
    EXPECT_EQ(img.Surface.Row(0)[0], 24);
  }
  // An entry whose data lies outside the file is passed over.
  std::vector<uint8_t> f = IcoFile({entry(32, 24), entry(16, 24)});
  // The directory starts after a 6-byte header, and an entry keeps its data offset at byte 12, so
  // this moves the data of the 32-pixel entry far past the end. That entry would otherwise be the
  // preferred one.
  PutU32(f.data() + 6 + 12, 0x7FFFFFFF);
  EXPECT_EQ(DecodeIco(f.data(), f.size()).Surface.Width, 16);
}

// The PNG header of an icon entry with the given size (big-endian), 8-bit RGBA; no image
// data follows, which the chooser does not read.
std::vector<uint8_t> PngHeaderOf(uint32_t w, uint32_t h) {
  std::vector<uint8_t> d = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (uint32_t v : {w, h})
    for (int shift : {24, 16, 8, 0}) d.push_back(static_cast<uint8_t>(v >> shift));
  // Bit depth 8 and colour type 6 (RGBA) are followed by three zero bytes that complete the 13
  // bytes of IHDR; the last four zeros fill the place of its checksum.
  for (uint8_t v : {8, 6, 0, 0, 0, 0, 0, 0, 0}) d.push_back(v);
  return d;
}

TEST(IcoDecode, EntriesBeyondThePictureLimitsArePassedOver) {
  const test::TIconPart small{8, 4, 24, IconDib(8, 4, 24, 0)};
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{0xFFFFFFFF, 0xFFFFFFFF},
                             {20000, 1},
                             {16384, 16384},
                             {0, 5}}) {
    // The directory's size bytes are 0, which in an icon stands for 256, so the excessive or zero
    // size appears only in the PNG header. A chooser that went by the directory would prefer this
    // entry to the 8 x 4 one.
    const test::TIconPart huge{0, 0, 32, PngHeaderOf(w, h)};
    // Beside a readable entry the readable one is chosen, in either order.
    for (const auto& parts :
         {std::vector<test::TIconPart>{huge, small}, std::vector<test::TIconPart>{small, huge}}) {
      const std::vector<uint8_t> f = IcoFile(parts);
      TDecodedImage img = DecodeIco(f.data(), f.size());
      EXPECT_EQ(img.Surface.Width, 8) << w << " x " << h;
      EXPECT_EQ(img.Surface.Height, 4) << w << " x " << h;
    }
    const std::vector<uint8_t> alone = IcoFile({huge});
    // When no other entry is left, the error is the general one for an icon without a readable
    // image, not the size message that the BMP and PNG decoders give.
    EXPECT_EQ(ErrorOf([&] { DecodeIco(alone.data(), alone.size()); }),
              "Файл изображения ICO повреждён: нет читаемого изображения"_cp)
        << w << " x " << h;
  }
}

TEST(IcoDecode, DamageIsRefused) {
  const std::vector<uint8_t> good = IcoFile({{8, 4, 24, IconDib(8, 4, 24, 0)}});
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string message;
  };
  // The type is at byte 2, the entry count at 4 and the first entry's data size at 6 + 8. A size
  // of 65535 reaches past the file, so the entry is passed over and none remains. A size of 90
  // stays inside the file, so the entry is chosen and then fails: its 4 rows of 24 bytes need 96
  // and only 50 follow the header.
  const Case cases[] = {
      {"a cursor", [](auto& f) { f[2] = 2; }, "нет заголовка значка"_cp},
      {"no entries", [](auto& f) { f[4] = 0; }, "нет ни одного изображения"_cp},
      {"directory beyond the end", [](auto& f) { f[4] = 200; }, "каталог короче заявленного"_cp},
      {"entry beyond the end",
       [](auto& f) {
         f[6 + 8] = 0xFF;
         f[6 + 9] = 0xFF;
       },
       "нет читаемого изображения"_cp},
      {"colour rows cut short", [](auto& f) { PutU32(f.data() + 6 + 8, 40 + 50); },
       "точек меньше, чем заявлено"_cp},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    c.damage(f);
    EXPECT_EQ(ErrorOf([&] { DecodeIco(f.data(), f.size()); }),
              "Файл изображения ICO повреждён: "_cp + c.message)
        << c.name;
  }
}

// --- PNG and JPEG ---------------------------------------------------------------------

std::vector<uint8_t> PngOf(uint32_t format, int32_t w, int32_t h, const std::vector<uint8_t>& px) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second writes the file and
  // sets size to the bytes used, to which the vector is then cut. A row stride of 0 means tightly
  // packed rows. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(PngCodec, AlphaDecidesTheKindAndPixelsComeBackExactly) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};  // R, G, B, A
  // Data and size come from two separate encodings, which works because the same input gives the
  // same file; both vectors live until the full expression ends.
  TDecodedImage withAlpha = DecodePng(PngOf(PNG_FORMAT_RGBA, 2, 1, rgba).data(),
                                      PngOf(PNG_FORMAT_RGBA, 2, 1, rgba).size());
  EXPECT_TRUE(withAlpha.Is32Bit);
  EXPECT_EQ(PixelAt(withAlpha.Surface, 0, 0), 0x04010203u);
  EXPECT_EQ(PixelAt(withAlpha.Surface, 1, 0), 0x08050607u);

  const std::vector<uint8_t> rgb = {9, 8, 7};
  const std::vector<uint8_t> f = PngOf(PNG_FORMAT_RGB, 1, 1, rgb);
  TDecodedImage opaque = DecodePng(f.data(), f.size());
  EXPECT_FALSE(opaque.Is32Bit);
  EXPECT_EQ(PixelAt(opaque.Surface, 0, 0), 0xFF090807u);

  TPixelSurface s = MakeSurface(3, 2, 0, 0, 0, 0xFF);
  PutU32(s.Row(1) + 8, 0xFFABCDEF);
  const std::vector<uint8_t> written = EncodePng(s);
  TDecodedImage back = DecodePng(written.data(), written.size());
  // The surface has alpha 0xFF in every pixel, so the image must come back as one without alpha,
  // and still with identical bytes.
  EXPECT_FALSE(back.Is32Bit);
  EXPECT_EQ(back.Surface.Pixels, s.Pixels);
}

TEST(PngCodec, DamageAndOversizeAreRefused) {
  std::vector<uint8_t> f = PngOf(PNG_FORMAT_RGB, 4, 4, std::vector<uint8_t>(48, 0x55));
  std::vector<uint8_t> cut(f.begin(), f.begin() + f.size() / 2);
  // rfind with position 0 returns 0 only when the text starts with the prefix, so the detail after
  // it is left open.
  EXPECT_EQ(ErrorOf([&] { DecodePng(cut.data(), cut.size()); }).rfind("Ошибка PNG: "_cp, 0), 0u);
  // This file is valid and complete, so only its width can be the reason for the refusal.
  std::vector<uint8_t> wide = PngOf(PNG_FORMAT_RGB, 20000, 1, std::vector<uint8_t>(60000, 1));
  EXPECT_EQ(ErrorOf([&] { DecodePng(wide.data(), wide.size()); }),
            "Изображение слишком велико: 20000 x 1"_cp);
  EXPECT_EQ(ErrorOf([&] { DecodePng(nullptr, 0); }).rfind("Ошибка PNG: "_cp, 0), 0u);
}

TEST(JpegCodec, RoundTripKeepsTheSizeAndRoughlyTheColours) {
  // Neither 17 nor 9 is a multiple of the 8-pixel JPEG block, so the decoder must cut the partly
  // filled blocks at the right and bottom edges.
  TPixelSurface s = MakeSurface(17, 9, 0x20, 0x80, 0xE0, 0xFF);
  for (int32_t quality : {0, 75, 100}) {
    const std::vector<uint8_t> f = EncodeJpeg(s, quality);
    TDecodedImage back = DecodeJpeg(f.data(), f.size());
    EXPECT_FALSE(back.Is32Bit);
    ASSERT_EQ(back.Surface.Width, 17);
    ASSERT_EQ(back.Surface.Height, 9);
    // One pixel near the middle is compared, within 6 levels, or within 40 at quality 0, where the
    // quantisation is coarsest. JPEG stores no alpha, so 0xFF must come from the decoder.
    const uint8_t* p = back.Surface.Row(4) + 8 * 4;
    EXPECT_NEAR(p[0], 0x20, quality == 0 ? 40 : 6);
    EXPECT_NEAR(p[1], 0x80, quality == 0 ? 40 : 6);
    EXPECT_NEAR(p[2], 0xE0, quality == 0 ? 40 : 6);
    EXPECT_EQ(p[3], 0xFF);
  }
}

TEST(JpegCodec, DamageIsRefused) {
  const std::vector<uint8_t> f = EncodeJpeg(MakeSurface(16, 16, 1, 2, 3, 255), 90);
  // The cuts leave nothing, only the two-byte start marker, part of the headers, and nearly all of
  // the file without its end marker. The last matters most: a picture that is almost complete must
  // still be refused. The file must be at least 100 bytes long for the iterator range to be valid.
  for (std::size_t n : {std::size_t(0), std::size_t(2), std::size_t(100), f.size() - 10}) {
    std::vector<uint8_t> cut(f.begin(), f.begin() + n);
    EXPECT_EQ(ErrorOf([&] { DecodeJpeg(cut.data(), cut.size()); }).rfind("Ошибка JPEG: "_cp, 0), 0u)
        << n;
  }
}

}  // namespace
}  // namespace zn
