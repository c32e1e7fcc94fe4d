/*
 * Checks that picture files turn into stored picture cells and back, and that a decoded strip is
 * cut into frames correctly. The import tests write small files into a temporary folder, load them
 * through TZnImageImport and compare the bytes or pixels of the resulting cell. The export tests
 * go the other way, writing a test image to a file and reading that file again. Both kinds need
 * image services installed through SetImageSource, which their fixture does before each test and
 * undoes afterwards. Refusals are mostly compared with the exact message, so a reworded message
 * breaks these tests.
 */
#include "store/blobs/ZnImageImport.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "store/blobs/tests/ImageTestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;

// The name is split at the path separator first: in "dir.png/file" the dot belongs to the folder,
// so the result is 0, the same as for a name without an extension.
TEST(ZnImageImport, FormatByExtComparesTheExtensionInLowerCase) {
  const std::pair<const char*, int32_t> cases[] = {
      {"PHOTO.JPEG", 1}, {"a.jpg", 1}, {"a.png", 2}, {"a.BMP", 3},       {"a.ico", 4},
      {"a.zni", 5},      {"a.gif", 0}, {"noext", 0}, {"dir.png/file", 0}};
  for (auto [name, format] : cases) EXPECT_EQ(TZnImageImport::FormatByExt(name), format) << name;
}

// Code 5 is what FormatByExt gives for .zni, a known format that is still not a decodable picture;
// 0 stands for an unknown extension, and 6 and -1 lie outside the codes. The stream is empty, yet
// the error must be about the format.
TEST(ZnImageImport, LoadBitmapRefusesFormatsItDoesNotDecode) {
  for (int32_t format : {0, 5, 6, -1}) {
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { TZnImageImport::LoadBitmap(format, stream); }),
              "Формат изображения пока не поддерживается"_cp)
        << format;
  }
}

// A source of w x h whose pixel (x, y) is 0xAA0000yyxx... as the x and y bytes.
TDecodedImage Strip(int32_t w, int32_t h, bool is32) {
  TDecodedImage d;
  d.Is32Bit = is32;
  d.Surface = MakeSurface(w, h, 0, 0, 0, 0xFF);
  for (int32_t y = 0; y < h; ++y) {
    // Each coordinate has one byte, so strips must stay within 256 pixels a side; pixel (102, 19)
    // becomes 0xAA001366.
    for (int32_t x = 0; x < w; ++x) PutU32(d.Surface.Row(y) + x * 4, 0xAA000000u | (y << 8) | x);
  }
  return d;
}

class FromBitmapTest : public test::ImageServicesTest {};

TEST_F(FromBitmapTest, CutsStripsIntoFramesDroppingTheRest) {
  struct Case {
    int32_t w, h, count;
    bool horizontal;
  };
  // The two sizes of 103 do not divide by 5: frames are 103 / 5 = 20 pixels and the last 3 columns
  // or rows belong to no frame. The 7 x 3 case with one frame must come through whole.
  for (const Case c : {Case{100, 20, 5, true}, Case{103, 20, 5, true}, Case{20, 100, 5, false},
                       Case{20, 103, 5, false}, Case{7, 3, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.horizontal ? " across" : " down"));
    std::unique_ptr<IZnBitmap> picture =
        TZnImageImport::FromBitmap(Strip(c.w, c.h, true), c.count, c.horizontal);
    // The cast is unchecked, so it holds only while the bitmap FromBitmap returns is a
    // TTestBitmap; it gives access to single pixels.
    auto& bmp = static_cast<test::TTestBitmap&>(*picture);
    const int32_t fw = c.horizontal ? c.w / c.count : c.w;
    const int32_t fh = c.horizontal ? c.h : c.h / c.count;
    ASSERT_EQ(bmp.FrameWidth(), fw);
    ASSERT_EQ(bmp.FrameHeight(), fh);
    ASSERT_EQ(bmp.FrameCount(), c.count);
    EXPECT_EQ(bmp.FormatFlags(), kZnBitmapAlpha);
    for (int32_t b = 0; b < c.count; ++b) {
      for (int32_t y = 0; y < fh; ++y) {
        for (int32_t x = 0; x < fw; ++x) {
          // Maps a frame's pixel back to the strip. In the 103 x 20 case frame 4, column 19 comes
          // from column 20 * 4 + 19 = 99, so columns 100 to 102 are never expected.
          const int32_t sx = c.horizontal ? fw * b + x : x;
          const int32_t sy = c.horizontal ? y : fh * b + y;
          ASSERT_EQ(bmp.Pixel(b, x, y), 0xAA000000u | (sy << 8) | sx) << b << ": " << x << "," << y;
        }
      }
    }
  }
  // The flag follows Is32Bit alone: the same kind of pixels with Is32Bit off gives kZnBitmapJpeg,
  // although no JPEG is involved.
  auto opaque = TZnImageImport::FromBitmap(Strip(4, 4, false), 2, true);
  EXPECT_EQ(opaque->FormatFlags(), kZnBitmapJpeg);
  // A count of 0 cannot divide the width, so it has to be refused with the count in the message.
  EXPECT_EQ(ErrorOf([] { TZnImageImport::FromBitmap(Strip(4, 4, false), 0, true); }),
            "Неверное число кадров: 0"_cp);
}

class ImportFileTest : public test::CellTempFolder {
 protected:
  // SetImageSource gets the bare address of services_, so the fixture must withdraw it while the
  // member is still alive.
  void SetUp() override {
    test::CellTempFolder::SetUp();
    SetImageSource(&services_);
  }
  void TearDown() override {
    // The services are withdrawn first, then the cells they store are freed, and the base fixture
    // is torn down last, in the reverse order of SetUp.
    SetImageSource(nullptr);
    services_.Stored.clear();
    test::CellTempFolder::TearDown();
  }
  test::TTestServices services_;
};

TEST_F(ImportFileTest, ZniFileIsTakenAsItsCellByteForByte) {
  // The first three bytes hold the size with the low byte first, counting the 4-byte header: 0x0B
  // is 11, the number of bytes here. The fourth byte is the cell type, 4.
  const std::vector<uint8_t> bytes = test::HexBytes("0B 00 00 04 7A 6E 69 00 02 02 00");
  test::WriteBytes(Path("a.zni"), bytes);
  TCellPtr cell(TZnImageImport::LoadFromFile(Path("a.zni")));
  EXPECT_EQ(test::CellBytes(cell.get()), bytes);

  // A header that claims more or fewer bytes than the file has is refused.
  for (const char* hex : {"0C 00 00 04 7A 6E 69 00 02 02 00", "0A 00 00 04 7A 6E 69 00 02 02 00",
                          "02 00 00 04", "FF FF FF 04 00", "0B 00"}) {
    // Against 11 bytes of data the first two headers claim 12 and 10. The third claims 2, less
    // than the header itself, the fourth 16777215, and the last file ends inside the header.
    // Either message will do, as the test does not fix which check comes first.
    test::WriteBytes(Path("bad.zni"), test::HexBytes(hex));
    const std::string error =
        ErrorOf([&] { TCellPtr c(TZnImageImport::LoadFromFile(Path("bad.zni"))); });
    EXPECT_TRUE(error == "Размер ячейки в заголовке не совпадает с размером данных"_cp ||
                error == "Размер ячейки меньше размера заголовка"_cp)
        << hex;
  }
}

TEST_F(ImportFileTest, PictureFilesBecomeOneFramePictureCells) {
  // A 24-bit bitmap: one frame, the second flag, pixels with an opaque alpha.
  std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0};
  // Two pixels of 3 bytes make 6, and a bitmap row is padded to a multiple of 4, hence the two
  // zeros. They must not show up in the cell.
  test::WriteBytes(Path("a.bmp"), test::BmpFile(test::InfoHeader(2, 1, 24), rows));
  TCellPtr cell(TZnImageImport::LoadFromFile(Path("a.bmp")));
  test::TTestCell c = test::ReadTestCell(cell.get());
  EXPECT_EQ(c.Width, 2);
  EXPECT_EQ(c.Height, 1);
  EXPECT_EQ(c.Count, 1);
  EXPECT_EQ(c.Flags, kZnBitmapJpeg);
  EXPECT_EQ(c.Pixels, (std::vector<uint8_t>{1, 2, 3, 0xFF, 4, 5, 6, 0xFF}));

  // A PNG with alpha under an upper-case extension.
  TPixelSurface s = MakeSurface(3, 2, 9, 8, 7, 0xFF);
  test::WriteBytes(Path("b.PNG"), EncodePng(s));
  TCellPtr png(TZnImageImport::LoadFromFile(Path("b.PNG")));
  EXPECT_EQ(test::ReadTestCell(png.get()).Pixels, s.Pixels);

  // The content does not matter here, because the extension alone leads to the refusal.
  test::WriteBytes(Path("c.gif"), {1, 2, 3});
  EXPECT_EQ(ErrorOf([&] { TCellPtr x(TZnImageImport::LoadFromFile(Path("c.gif"))); }),
            "Формат изображения пока не поддерживается"_cp);
  EXPECT_THROW(TZnImageImport::LoadFromFile(Path("none.bmp")), std::exception);
}

TEST_F(ImportFileTest, WithoutTheControlSetNothingIsDecodedIntoAPicture) {
  SetImageSource(nullptr);
  // The file is a valid 1 x 1 bitmap, 3 bytes of colour and 1 of padding, so the absent services
  // are the only reason to fail.
  test::WriteBytes(Path("a.bmp"), test::BmpFile(test::InfoHeader(1, 1, 24), {1, 2, 3, 0}));
  EXPECT_EQ(ErrorOf([&] { TCellPtr x(TZnImageImport::LoadFromFile(Path("a.bmp"))); }),
            "Сервисы изображений не установлены"_cp);
}

// --- Export ----------------------------------------------------------------------------

TEST_F(ImportFileTest, ExportRefusesExtensionsItCannotWrite) {
  test::TTestImage image(4, 4);
  // Export accepts fewer names than import: .jpeg and .ico have import codes but are refused here.
  for (const char* name : {"a.gif", "a.ico", "a", "a.jpeg"}) {
    EXPECT_EQ(ErrorOf([&] { TZnImageImport::ExportToFile(image, Path(name), 80); }),
              "Неизвестное расширение файла"_cp)
        << name;
    // The extension has to be checked before the file is created, or a refused export would leave
    // an empty file behind.
    EXPECT_FALSE(FileExists(Path(name))) << name;
  }
}

TEST_F(ImportFileTest, BitmapExportIsWhiteWhereTheImageDrawsNothing) {
  test::TTestImage image(6, 3);
  TZnImageImport::ExportToFile(image, Path("x.BMP"), 80);
  EXPECT_EQ(image.DrawnInto, (TRect{0, 0, 6, 3}));
  const std::vector<uint8_t> f = test::FileBytes(Path("x.BMP"));
  // A bitmap file has 14 bytes of file header and 40 of picture header; the read at offset 28
  // needs them present.
  ASSERT_GE(f.size(), 54u);
  EXPECT_EQ(GetU16(f.data() + 28), 32);  // bits per pixel
  TDecodedImage back = DecodeBmp(f.data(), f.size());
  ASSERT_EQ(back.Surface.Width, 6);
  ASSERT_EQ(back.Surface.Height, 3);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      // The test image paints only its left half, columns 0 to 2 of 6. The rest keeps the
      // background, which must be white with full alpha.
      EXPECT_EQ(GetU32(back.Surface.Row(y) + x * 4), x < 3 ? image.Colour : 0xFFFFFFFFu)
          << x << "," << y;
    }
  }
}

TEST_F(ImportFileTest, BitmapFileOfAGivenSizeHasTheImageDrawnOverAllOfIt) {
  test::TTestImage image(6, 3);
  // The size asked for differs from the image's own 6 x 3, so the drawing rectangle has to follow
  // the file and not the image.
  TZnImageImport::ExportToBitmapFile(image, Path("b.bmp"), 40, 10);
  EXPECT_EQ(image.DrawnInto, (TRect{0, 0, 40, 10}));
  EXPECT_EQ(image.DrawnOn, (TSize{40, 10}));
  const std::vector<uint8_t> f = test::FileBytes(Path("b.bmp"));
  TDecodedImage back = DecodeBmp(f.data(), f.size());
  EXPECT_TRUE(back.Is32Bit);
  EXPECT_EQ(back.Surface.Width, 40);
  EXPECT_EQ(back.Surface.Height, 10);
  EXPECT_EQ(GetU32(back.Surface.Row(9) + 39 * 4), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(back.Surface.Row(0)), image.Colour);
  // A width of 0 must fail, but the message is left open; ErrorOf gives "<no error>" when nothing
  // is thrown.
  EXPECT_NE(ErrorOf([&] { TZnImageImport::ExportToBitmapFile(image, Path("c.bmp"), 0, 10); }),
            "<no error>");
}

TEST_F(ImportFileTest, ZniExportWritesTheStoredPictureCellWhole) {
  const std::vector<uint8_t> stored = test::HexBytes("0C 00 00 04 7A 6E 69 00 02 02 00 00");
  // CellCreate makes the header itself, so the 4 header bytes are skipped: 4 + 8 content bytes
  // give the 12 (0x0C) at the start of stored. The image below names no picture and is expected to
  // find this one.
  services_.Stored["pictures\\one"].reset(CellCreate(4, stored.data() + 4, 8));
  test::TTestImage image(4, 4);
  TZnImageImport::ExportToFile(image, Path("x.zni"), 0);
  EXPECT_EQ(test::FileBytes(Path("x.zni")), stored);
  // And it reads back as the same cell.
  TCellPtr back(TZnImageImport::LoadFromFile(Path("x.zni")));
  EXPECT_EQ(test::CellBytes(back.get()), stored);

  test::TTestImage missing(4, 4, "pictures\\none");
  EXPECT_EQ(ErrorOf([&] { TZnImageImport::ExportToFile(missing, Path("y.zni"), 0); }),
            "У изображения нет сохранённой картинки"_cp);
}

TEST_F(ImportFileTest, JpegAndPngExportsDecodeBackToTheNaturalSize) {
  test::TTestImage image(12, 5);
  for (auto [name, format] : {std::pair{"x.jpg", kImageFormatJpeg}, {"x.png", kImageFormatPng}}) {
    TZnImageImport::ExportToFile(image, Path(name), 90);
    TFileStream file(Path(name), fmOpenRead);
    TDecodedImage back = TZnImageImport::LoadBitmap(format, file);
    EXPECT_EQ(back.Surface.Width, 12) << name;
    EXPECT_EQ(back.Surface.Height, 5) << name;
    // Neither export carries alpha, as the white background fills what the image leaves open.
    EXPECT_FALSE(back.Is32Bit) << name;
  }
  // The PNG is lossless: white right half, the image's colour on the left.
  TFileStream png(Path("x.png"), fmOpenRead);
  // Only the PNG has its pixels compared, since JPEG compression may shift colours.
  TDecodedImage back = TZnImageImport::LoadBitmap(kImageFormatPng, png);
  EXPECT_EQ(GetU32(back.Surface.Row(2) + 11 * 4), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(back.Surface.Row(2)), image.Colour);
}

}  // namespace
}  // namespace zn
