// The picture cell (type 4): its bytes, its refusals, bounded decoding, JPEG pictures and
// the cell limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "controls/images/ZnImageBitmap.h"
#include "controls/images/tests/ImageFixture.h"
#include "foundation/MD5.h"
#include "foundation/ZLIB2.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {
namespace {

using test::HexBytes;

// The four-byte cell header is not part of the result, so offsets in these tests count from the
// start of the picture header.
std::vector<uint8_t> DataOf(PCell cell) {
  return std::vector<uint8_t>(CellGetData(cell), CellGetData(cell) + CellGetDataSize(cell));
}

// A picture cell made by hand: the header fields, the pixel data as given, and the check
// value of that data.
TCellPtr HandCell(int32_t version, int32_t w, int32_t h, uint8_t flags, int32_t frames,
                  const std::vector<uint8_t>& body, uint8_t type = 4) {
  // Fields not set here stay zero: bytes 17 to 24, the speed at 29 and the animation mode at 33.
  // The frame count sits at the unaligned offset 25, hence the byte-wise PutI32.
  std::vector<uint8_t> d(kPictureHeaderSize, 0);
  // Four bytes are copied, so the closing zero of the string belongs to the signature.
  std::memcpy(d.data(), "zni", 4);
  PutI32(d.data() + 4, version);
  PutI32(d.data() + 8, w);
  PutI32(d.data() + 12, h);
  d[16] = flags;
  PutI32(d.data() + 25, frames);
  // The check value covers the packed body, not the pixels or the header. A cell with an odd
  // header or a broken stream therefore passes the check and reaches the refusal a test is after.
  const TDigest md5 = MD5Buffer(body.data(), static_cast<int64_t>(body.size()));
  std::memcpy(d.data() + 34, md5.data(), 16);
  d.insert(d.end(), body.begin(), body.end());
  return TCellPtr(CellCreate(type, d.data(), static_cast<int32_t>(d.size())));
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  return DeflateBuffer(raw.data(), static_cast<int32_t>(raw.size()), zcMax);
}

// Fixes the stored form byte by byte, since pictures saved in this layout have to stay readable. A
// pixel is a little-endian 32-bit value: 0x04030201 is stored as 01 02 03 04.
TEST(PictureCell, PacksTheHeaderCheckValueAndZlibStreamOfThePixels) {
  auto p = test::MakePicture(2, 1, 1, 0, [](int32_t, int32_t x, int32_t) {
    return x == 0 ? 0x04030201u : 0x08070605u;
  });
  p->SetFramesPerSecond(7);
  p->SetAnimationMode(kAnimateLoop);
  TCellPtr cell(p->SaveToCell());
  ASSERT_EQ(CellGetType(cell.get()), 4);
  const std::vector<uint8_t> d = DataOf(cell.get());
  // More than 52 bytes are needed before the checks below may look at the 50 header bytes and the
  // first two of the stream.
  ASSERT_GT(d.size(), 52u);
  // Read by offset: signature at 0, version 0x202 at 4, width 2 at 8, height 1 at 12, flags at 16,
  // frame count 1 at 25, speed 7 at 29 and mode 1 at 33.
  std::vector<uint8_t> head = HexBytes(
      "7A 6E 69 00 02 02 00 00 02 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
      " 07 00 00 00 01");
  EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 34), head);
  const TDigest md5 = MD5Buffer(d.data() + 50, static_cast<int64_t>(d.size() - 50));
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + 34, d.begin() + 50),
            std::vector<uint8_t>(md5.begin(), md5.end()));
  // 78 DA is the zlib stream header for the strongest compression, so a change of level would show
  // here.
  EXPECT_EQ(d[50], 0x78);
  EXPECT_EQ(d[51], 0xDA);
  EXPECT_EQ(InflateBuffer(d.data() + 50, static_cast<int32_t>(d.size() - 50)),
            HexBytes("01 02 03 04 05 06 07 08"));

  TZnBitmap back;
  back.LoadFromCell(cell.get());
  EXPECT_EQ(back.Header(), p->Header());
  EXPECT_EQ(test::PixelOf(back, 0, 0, 0), 0x04030201u);
  EXPECT_EQ(test::PixelOf(back, 0, 1, 0), 0x08070605u);
  // The kept cell is a private copy of the one decoded.
  EXPECT_TRUE(CellEqual(back.GetCell(), cell.get()));
  // An equal cell at another address means the caller may free its own cell after loading.
  EXPECT_NE(back.GetCell(), cell.get());
}

// A refused load must also drop the picture held before, so that old pixels are not taken for the
// new picture.
TEST(PictureCell, RefusesWhatItCannotReadAndKeepsNoPixels) {
  const std::vector<uint8_t> pixels = HexBytes("01 02 03 04 05 06 07 08");
  TCellPtr good = HandCell(0x202, 2, 1, 0, 1, Zlib(pixels));
  TCellPtr changed(CellCopy(good.get()));
  // One flipped bit in the last byte of the body is enough for the check value to differ.
  CellGetData(changed.get())[CellGetDataSize(changed.get()) - 1] ^= 1;
  struct Case {
    const char* what;
    TCellPtr cell;
    std::string message;
  };
  // The size cases carry a valid check value and intact data, so the size alone causes the
  // refusal. 65536 x 65536 is 2 to the power of 32, which wraps to 0 in 32 bits. A width of 0
  // makes the pixel total 0 whatever the frame count, so frames need a limit of their own. With 0
  // frames the total is 0 too, and a single frame has to be checked by itself.
  Case cases[] = {
      {"another type", HandCell(0x202, 2, 1, 0, 1, Zlib(pixels), 5), "Ячейка не изображение"_cp},
      {"too short for a header", TCellPtr(CellCreate(4, nullptr, 49)), "Ячейка не изображение"_cp},
      {"a newer version", HandCell(0x203, 2, 1, 0, 1, Zlib(pixels)),
       "Не поддерживаемая версия изображения"_cp},
      {"a changed pixel byte", std::move(changed), "Не совпадает контрольная сумма изображения"_cp},
      // Sizes from the header are checked before anything is allocated.
      {"a negative width", HandCell(0x202, -2, 1, 0, 1, Zlib(pixels)),
       "Недопустимый размер изображения: -2 x 1, кадров 1"_cp},
      {"a negative frame count", HandCell(0x202, 2, 1, 0, -1, Zlib(pixels)),
       "Недопустимый размер изображения: 2 x 1, кадров -1"_cp},
      {"a total overflowing 32 bits", HandCell(0x202, 65536, 65536, 0, 2, Zlib(pixels)),
       "Недопустимый размер изображения: 65536 x 65536, кадров 2"_cp},
      {"more pixels than the limit", HandCell(0x202, 8192, 4097, 0, 1, Zlib(pixels)),
       "Недопустимый размер изображения: 8192 x 4097, кадров 1"_cp},
      {"an empty picture of more frames than the limit",
       HandCell(0x202, 0, 1, 0, 0x7FFFFFFF, Zlib(pixels)),
       "Недопустимый размер изображения: 0 x 1, кадров 2147483647"_cp},
      {"no frames of a size whose frame overflows",
       HandCell(0x202, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, Zlib(pixels)),
       "Недопустимый размер изображения: 2147483647 x 2147483647, кадров 0"_cp},
      {"no frames of more pixels than the limit", HandCell(0x202, 8192, 4097, 0, 0, Zlib(pixels)),
       "Недопустимый размер изображения: 8192 x 4097, кадров 0"_cp},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZnBitmap p;
    // A good picture is loaded first in each round, which gives the last check something that must
    // disappear.
    p.LoadFromCell(good.get());
    ASSERT_TRUE(p.HasPixels());
    const test::TRaised raised = test::Raised([&] { p.LoadFromCell(c.cell.get()); });
    EXPECT_EQ(raised.Message, c.message);
    EXPECT_FALSE(raised.UserError);
    EXPECT_FALSE(p.HasPixels());
  }
  // The size refusals are the image code's own.
  EXPECT_THROW(TZnBitmap().LoadFromCell(HandCell(0x202, 2, -1, 0, 1, Zlib(pixels)).get()), EZnImage);

  // Version 0x201 reads as 0x202 does.
  TZnBitmap old;
  old.LoadFromCell(HandCell(0x201, 2, 1, 0, 1, Zlib(pixels)).get());
  EXPECT_EQ(test::PixelOf(old, 0, 1, 0), 0x08070605u);
}

// The size in the header decides how much memory the pixels take, and the stream only fills it.
// Too little data leaves zeros, too much is cut off, and a broken stream raises.
TEST(PictureCell, PixelDataFillsTheBlockFromItsStartAndNeverBeyondIt) {
  // Three bytes for a block of eight: the rest stays zero.
  TZnBitmap shortData;
  shortData.LoadFromCell(HandCell(0x202, 2, 1, 0, 1, Zlib(HexBytes("0A 0B 0C"))).get());
  // The three bytes land in the first pixel from its lowest byte up, and the missing fourth leaves
  // its alpha at 0.
  EXPECT_EQ(test::PixelOf(shortData, 0, 0, 0), 0x000C0B0Au);
  EXPECT_EQ(test::PixelOf(shortData, 0, 1, 0), 0u);

  // A small cell that inflates to a megabyte: the block takes its first eight bytes.
  std::vector<uint8_t> big(1 << 20, 0x5A);
  // A different first byte shows that the block takes the start of the stream: 01 5A 5A 5A reads
  // as 0x5A5A5A01.
  big[0] = 1;
  TZnBitmap longData;
  longData.LoadFromCell(HandCell(0x202, 2, 1, 0, 1, Zlib(big)).get());
  EXPECT_EQ(test::PixelOf(longData, 0, 0, 0), 0x5A5A5A01u);
  EXPECT_EQ(test::PixelOf(longData, 0, 1, 0), 0x5A5A5A5Au);
  // The memory counted is the object, 2 x 1 pixels of four bytes and the kept cell, so the
  // inflated megabyte is not held.
  EXPECT_EQ(longData.MemorySize(), static_cast<int64_t>(sizeof(TZnBitmap)) + 8 +
                                       CellGetSize(longData.GetCell()));

  // A stream cut short is the stream's damage.
  std::vector<uint8_t> cut = Zlib(HexBytes("01 02 03 04 05 06 07 08"));
  // A zlib stream ends in a four-byte checksum, so cutting six bytes also takes two from the
  // compressed data before it.
  cut.resize(cut.size() - 6);
  TZnBitmap damaged;
  EXPECT_THROW(damaged.LoadFromCell(HandCell(0x202, 2, 1, 0, 1, cut).get()), EZDecompressionError);
  EXPECT_FALSE(damaged.HasPixels());
}

// A smooth picture, also across its frames, for a lossy round trip.
test::TArgb Gradient(int32_t f, int32_t x, int32_t y) {
  // Green depends on f * 8 + y, the row in the strip of stacked frames, so it runs on smoothly
  // from one frame to the next. Over 16 columns and 16 rows the channels stay within 40 to 200 and
  // none overflows into its neighbour.
  const uint32_t r = 40 + x * 8, g = 40 + (f * 8 + y) * 8, b = 200 - x * 4;
  return 0x80000000u | (r << 16) | (g << 8) | b;
}

// The frames are stacked into one tall JPEG: two frames of 16 x 8 give 16 x 16. JPEG has no alpha
// channel, so the 0x80 given by Gradient comes back as 0xFF.
TEST(PictureCell, JpegPicturesHoldAllFramesInOneLossyStreamWithoutAlpha) {
  auto p = test::MakePicture(16, 8, 2, kPictureJpeg, Gradient);
  TCellPtr cell(p->SaveToCell());
  const std::vector<uint8_t> d = DataOf(cell.get());
  // FF D8 is the JPEG start marker; the body is stored as it is, without a zlib layer around it.
  ASSERT_EQ(d[50], 0xFF);
  ASSERT_EQ(d[51], 0xD8);
  const TDecodedImage jpeg = DecodeJpeg(d.data() + 50, d.size() - 50);
  EXPECT_EQ(jpeg.Surface.Width, 16);
  EXPECT_EQ(jpeg.Surface.Height, 16);
  // The stream is made once and kept for later packings.
  TCellPtr again(p->SaveToCell());
  EXPECT_TRUE(CellEqual(cell.get(), again.get()));

  TZnBitmap back;
  back.LoadFromCell(cell.get());
  EXPECT_EQ(back.Header(), p->Header());
  for (int32_t f = 0; f < 2; ++f)
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const test::TArgb got = test::PixelOf(back, f, x, y), want = Gradient(f, x, y);
        ASSERT_EQ(got >> 24, 0xFFu) << "alpha is not kept";
        // The shifts pick blue, green and red. A difference of 8 leaves room for the lossy coding
        // but would not hide swapped channels or frames.
        for (int shift : {0, 8, 16}) {
          const int diff = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
          ASSERT_LE(std::abs(diff), 8) << f << ": " << x << "," << y;
        }
      }
}

// The header, not the JPEG, sets the size of the pixel block. Copying by the JPEG's size would
// write past a smaller block.
TEST(PictureCell, AJpegOfAnotherSizeIsCopiedOnlyWhereBothOverlap) {
  TPixelSurface s = MakeSurface(4, 4, 0x10, 0x80, 0xF0, 0xFF);
  const std::vector<uint8_t> jpeg = EncodeJpeg(s, 95);
  // Larger than the header: cut at the block's edges.
  TZnBitmap small;
  // Of the 4 x 4 JPEG, the block of 2 x 1 takes two pixels of the first row. The low byte is blue,
  // 0x10 up to the coding loss.
  small.LoadFromCell(HandCell(0x202, 2, 1, kPictureJpeg, 1, jpeg).get());
  EXPECT_NEAR(static_cast<int>(test::PixelOf(small, 0, 1, 0) & 0xFF), 0x10, 4);
  // Smaller than the header: the rest stays zero.
  TZnBitmap large;
  // Two frames of 6 x 3 make a block of 6 x 6, of which the JPEG covers four columns and four
  // rows. Column 4 lies outside it, and so does row 1 of frame 1, which is row 3 + 1 = 4 of the
  // block.
  large.LoadFromCell(HandCell(0x202, 6, 3, kPictureJpeg, 2, jpeg).get());
  EXPECT_NEAR(static_cast<int>(test::PixelOf(large, 0, 3, 2) & 0xFF), 0x10, 4);
  EXPECT_EQ(test::PixelOf(large, 0, 4, 0), 0u);
  EXPECT_EQ(test::PixelOf(large, 1, 0, 1), 0u);
}

// A failed save must leave neither a half-made cell nor changed pixels. Random pixels hardly
// compress, so the 1500 * 1500 * 4 = 9000000 bytes stay above the cell limit, and the fixed seed
// repeats the same picture in each run.
TEST(PictureCell, APictureTooLargeForACellMakesNoCellAndChangesNothing) {
  std::mt19937 random(7);
  auto p = test::MakePicture(1500, 1500, 1, 0, [&](int32_t, int32_t, int32_t) {
    return static_cast<test::TArgb>(random());
  });
  const std::vector<uint8_t> before(p->PixelsOf(0), p->PixelsOf(0) + p->FrameSize());
  // The block count before and after shows whether a cell was left behind by a refused save.
  const int64_t cells = CellHeapBlockCount();
  EXPECT_EQ(test::Raised([&] { TCellPtr c(p->SaveToCell()); }).Message, "Размер ячейки >8Mb"_cp);
  // GetCell packs the picture on demand as well, so it meets the same limit.
  EXPECT_EQ(test::Raised([&] { p->GetCell(); }).Message, "Размер ячейки >8Mb"_cp);
  EXPECT_EQ(CellHeapBlockCount(), cells);
  EXPECT_EQ(std::vector<uint8_t>(p->PixelsOf(0), p->PixelsOf(0) + p->FrameSize()), before);
}

// A width or height of one pixel gives null, in the source as in the result, and callers need to
// be ready for that. Equal sizes still pass through the filter and do not give a plain copy.
TEST(PictureCell, ResampleRefusesNarrowPicturesAndSoftensAtEqualSize) {
  auto column = test::MakePicture(10, 10, 1, 0, [](int32_t, int32_t x, int32_t) {
    return x == 5 ? 0xFFFFFFFFu : 0xFF000000u;
  });
  auto one = test::MakePicture(1, 10, 1, 0, [](int32_t, int32_t, int32_t) { return 0xFFFFFFFFu; });
  EXPECT_EQ(one->Resample(0, 10, 10), nullptr);
  EXPECT_EQ(column->Resample(0, 1, 10), nullptr);
  EXPECT_EQ(column->Resample(0, 10, 1), nullptr);
  auto same = column->Resample(0, 10, 10);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->FrameCount(), 1);
  for (int32_t y = 0; y < 10; ++y) {
    // At equal size the Mitchell filter weighs the pixel itself with 8/9 and each direct neighbour
    // with 1/18. From 255 that makes 226.67 and 14.17, cut to 226 and 14; columns further away get
    // nothing.
    EXPECT_EQ(test::PixelOf(*same, 0, 4, y) & 0xFF, 14u) << y;
    EXPECT_EQ(test::PixelOf(*same, 0, 5, y) & 0xFF, 226u) << y;
    EXPECT_EQ(test::PixelOf(*same, 0, 6, y) & 0xFF, 14u) << y;
    EXPECT_EQ(test::PixelOf(*same, 0, 0, y) & 0xFF, 0u) << y;
  }
  // Growing (Mitchell) keeps a uniform colour within 1; shrinking (Lanczos, whose weights
  // are not normalised) within 2.
  auto flat = test::MakePicture(9, 7, 1, kPictureAlpha, [](int32_t, int32_t, int32_t) {
    return 0xC0804020u;
  });
  // The pairs shrink both sides, grow both, keep the width while shrinking the height, and grow
  // the width at equal height. One shrinking side is enough for the wider tolerance. Alpha is
  // filtered like the colours and compared with them.
  for (auto [w, h] : {std::pair{4, 3}, {23, 17}, {9, 2}, {40, 7}}) {
    const int tolerance = w < 9 || h < 7 ? 2 : 1;
    auto r = flat->Resample(0, w, h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Flags(), kPictureAlpha);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int shift : {0, 8, 16, 24}) {
          const int got = static_cast<int>((test::PixelOf(*r, 0, x, y) >> shift) & 0xFF);
          const int want = static_cast<int>((0xC0804020u >> shift) & 0xFF);
          ASSERT_LE(std::abs(got - want), tolerance) << w << "x" << h << " at " << x << "," << y;
        }
  }
}

// A window must match the same area of the full result bit for bit, or pieces drawn separately
// would show seams. The full result is computed as the reference.
TEST(PictureCell, AResampledWindowHoldsExactlyThoseResampledPixels) {
  // Neighbouring pixels differ strongly here, so a window shifted by one pixel would not pass
  // unnoticed.
  auto noise = test::MakePicture(7, 5, 1, kPictureAlpha, [](int32_t, int32_t x, int32_t y) {
    return 0x80000000u | static_cast<uint32_t>((x * 37 + y * 91) % 256) << 8 |
           static_cast<uint32_t>((x * y * 53 + 17) % 256);
  });
  struct TCase {
    int32_t w, h;
    TRect window;
  };
  // Growing and shrinking, windows inside, on an edge, partly and wholly outside.
  for (const TCase& c : {TCase{30, 20, {0, 0, 30, 20}}, TCase{30, 20, {11, 3, 17, 9}},
                         TCase{30, 20, {25, -4, 40, 6}}, TCase{4, 3, {1, 1, 3, 3}},
                         TCase{5000, 3, {4990, 0, 5000, 3}}, TCase{30, 20, {30, 0, 35, 5}}}) {
    auto whole = noise->Resample(0, c.w, c.h);
    auto part = noise->ResampleWindow(0, c.w, c.h, c.window);
    // The window is clipped to the result. {25, -4, 40, 6} in 30 x 20 becomes {25, 0, 30, 6}, a
    // picture of 5 x 6.
    const TRect inside{std::max(c.window.Left, 0), std::max(c.window.Top, 0),
                       std::min(c.window.Right, c.w), std::min(c.window.Bottom, c.h)};
    // The window {30, 0, 35, 5} starts where the result of width 30 ends. Nothing is left after
    // clipping, and the answer is null, not an empty picture.
    if (inside.Right <= inside.Left || inside.Bottom <= inside.Top) {
      EXPECT_EQ(part, nullptr) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_NE(part, nullptr) << c.w << "x" << c.h;
    ASSERT_EQ(part->Width(), inside.Right - inside.Left);
    ASSERT_EQ(part->Height(), inside.Bottom - inside.Top);
    EXPECT_EQ(part->Flags(), kPictureAlpha);
    // Positions run in the coordinates of the full result; the part has its origin at the clipped
    // corner, hence the subtraction.
    for (int32_t y = inside.Top; y < inside.Bottom; ++y)
      for (int32_t x = inside.Left; x < inside.Right; ++x)
        ASSERT_EQ(test::PixelOf(*part, 0, x - inside.Left, y - inside.Top),
                  test::PixelOf(*whole, 0, x, y))
            << c.w << "x" << c.h << " at " << x << "," << y;
  }
  // The limits are those of the whole result, whatever the window.
  EXPECT_FALSE(test::Raised([&] { noise->ResampleWindow(0, 1 << 16, 1 << 16, TRect{0, 0, 2, 2}); })
                   .Message.empty());
}

}  // namespace
}  // namespace zn
