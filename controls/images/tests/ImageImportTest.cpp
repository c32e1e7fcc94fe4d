// Image import and export of the layers below, run against the control set's own pictures
// and images.
#include <gtest/gtest.h>

#include "controls/images/tests/ImageFixture.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageImport.h"
#include "store/blobs/tests/ImageTestSupport.h"

namespace zn {
namespace {

using test::ImageTest;

TEST_F(ImageTest, ImportedFilesBecomeTheControlSetsPictureCells) {
  // A 24-bit bitmap: a lossy picture; a PNG with alpha: an exact one.
  test::WriteBytes(Path("a.bmp"), test::BmpFile(test::InfoHeader(2, 1, 24), {1, 2, 3, 4, 5, 6, 0, 0}));
  TCellPtr bmp(TZnImageImport::LoadFromFile(Path("a.bmp")));
  TZnBitmap fromBmp;
  fromBmp.LoadFromCell(bmp.get());
  EXPECT_EQ(fromBmp.Flags(), kPictureJpeg);
  EXPECT_EQ(fromBmp.Width(), 2);
  EXPECT_EQ(fromBmp.FrameCount(), 1);

  TPixelSurface s = MakeSurface(3, 2, 9, 8, 7, 0x80);
  test::WriteBytes(Path("b.png"), EncodePng(s));
  TCellPtr png(TZnImageImport::LoadFromFile(Path("b.png")));
  TZnBitmap fromPng;
  fromPng.LoadFromCell(png.get());
  EXPECT_EQ(fromPng.Flags(), kPictureJpeg) << "the PNG encoder writes no alpha";
  EXPECT_EQ(fromPng.Height(), 2);

  // A strip cut into frames.
  TDecodedImage strip;
  strip.Is32Bit = true;
  strip.Surface = MakeSurface(6, 2, 1, 2, 3, 0xFF);
  std::unique_ptr<IZnBitmap> frames = TZnImageImport::FromBitmap(strip, 3, true);
  TCellPtr cell(frames->SaveToCell());
  TZnBitmap back;
  back.LoadFromCell(cell.get());
  EXPECT_EQ(back.FrameCount(), 3);
  EXPECT_EQ(back.Width(), 2);
  EXPECT_EQ(back.Flags(), kPictureAlpha);
  EXPECT_EQ(test::PixelOf(back, 2, 1, 1), 0xFF030201u);
}

TEST_F(ImageTest, ExportWritesTheStoredPictureOrTheDrawnImage) {
  TCellPtr stored(test::SolidCell(4, 3, 0xFF2040C0u));
  PutI32(CellGetData(stored.get()) + 4, 0x201);
  Put(2, "pictures\\one", stored.get());
  auto image = TZnImage::CreateByName("pictures\\one", 2);
  TZnImageImport::ExportToFile(*image, Path("x.zni"), 0);
  EXPECT_EQ(test::FileBytes(Path("x.zni")), test::CellBytes(stored.get()));
  TCellPtr again(TZnImageImport::LoadFromFile(Path("x.zni")));
  EXPECT_EQ(test::CellBytes(again.get()), test::CellBytes(stored.get()));

  // A held picture exports its own cell.
  auto held = std::make_unique<TZnImage>();
  held->BasePart().SetSourceCell(stored.get());
  TZnImageImport::ExportToFile(*held, Path("y.zni"), 0);
  EXPECT_EQ(test::FileBytes(Path("y.zni")), test::CellBytes(stored.get()));

  // PNG: drawn at the natural size on white.
  TZnImageImport::ExportToFile(*image, Path("x.png"), 0);
  const std::vector<uint8_t> f = test::FileBytes(Path("x.png"));
  const TDecodedImage decoded = DecodePng(f.data(), f.size());
  ASSERT_EQ(decoded.Surface.Width, 4);
  ASSERT_EQ(decoded.Surface.Height, 3);
  EXPECT_EQ(GetU32(decoded.Surface.Row(2) + 3 * 4), 0xFF2040C0u);

  // A bitmap of another size: the picture resized over all of it.
  TZnImageImport::ExportToBitmapFile(*image, Path("b.bmp"), 8, 6);
  const std::vector<uint8_t> b = test::FileBytes(Path("b.bmp"));
  const TDecodedImage bmp = DecodeBmp(b.data(), b.size());
  EXPECT_EQ(GetU32(bmp.Surface.Row(5) + 7 * 4) & 0xFFFFFF, 0x2040C0u);

  auto none = TZnImage::CreateByName("pictures\\none", 2);
  EXPECT_NE(test::Raised([&] { TZnImageImport::ExportToFile(*none, Path("z.zni"), 0); }).Message, "");
}

}  // namespace
}  // namespace zn
