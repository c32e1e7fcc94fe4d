// The desktop painter: background, picture placements over an 800 x 600 screen, the
// screen cache, stored blocks, change signals and copies.
#include "controls/widgets/ZnDesktopPainter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/images/tests/ImageFixture.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/PngFile.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// The placement checks rest on this size: a 400 x 100 picture fitted to 800 pixels of width
// becomes 200 rows high.
constexpr int32_t kScreenW = 800, kScreenH = 600;

// Paints the painter onto plain surfaces while a headless backend supplies the screen size. The
// work area is 40 pixels shorter than the screen, yet the checks expect the painter to cover all
// 600 rows.
class DesktopPainterTest : public test::ImageTest {
 protected:
  void SetUp() override {
    // Started before the base class's set-up and stopped after its tear-down, so the recorder
    // covers the whole life of the log.
    rec_.Start();
    test::ImageTest::SetUp();
    InitSysLog(0, Path("painter.log"), "");
    auto backend = std::make_unique<THeadlessBackend>();
    backend->SetScreen(TRect{0, 0, kScreenW, kScreenH}, TRect{0, 0, kScreenW, kScreenH - 40});
    InitializeWindowLayer(std::move(backend));
  }
  void TearDown() override {
    // The painter is a member and outlives TearDown, so its picture has to go while the window
    // layer and the image stores are still open.
    painter_.SetImage(nullptr);
    FinalizeWindowLayer();
    test::ImageTest::TearDown();
    rec_.Stop();
  }

  // A picture of one colour, w x h.
  static std::unique_ptr<TZnImage> Picture(int32_t w, int32_t h, test::TArgb colour) {
    auto image = std::make_unique<TZnImage>();
    // This colour is 0xAARRGGBB, while TColor keeps red in the low byte: 0xFFFF0000 here is read
    // back as 0x0000FF.
    TCellPtr cell(test::SolidCell(w, h, colour));
    image->BasePart().SetSourceCell(cell.get());
    return image;
  }

  TPixelSurface PaintScreen() {
    // Filled with white, which none of the expected colours match, so an unpainted area fails the
    // checks.
    TPixelSurface s = MakeSurface(kScreenW, kScreenH, 0xFFFFFF);
    TCanvas canvas(s);
    painter_.Paint(canvas, TRect{0, 0, kScreenW, kScreenH});
    // The file is named after the running test, so several calls in one test share one name.
    if (const char* dump = std::getenv("ZN_GUI_DUMP"))
      SavePng(s, std::string(dump) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                     ".png");
    return s;
  }

  // Derives from TObject because a signal handler gets its target as a TObject pointer.
  struct TCounter : TObject {
    int Changes = 0;
  };
  // Static, since the handler is a plain function with a target beside it. The cast holds only
  // when the connected target is a TCounter.
  static void Count(TObject* self, TObject*, intptr_t) { ++static_cast<TCounter*>(self)->Changes; }

  test::LogRecorder rec_;
  TDesktopPainterImage painter_;
};

// Samples every seventh pixel of the row and compares each of the three channels on its own.
// Against 0x825500, a pixel of 0x825803 differs by 3 in two channels: it passes with tolerance 3
// and fails with 2.
bool RowWithin(const TPixelSurface& s, int32_t y, TColor c, int32_t tolerance) {
  for (int32_t x = 0; x < s.Width; x += 7)
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int32_t>((PixelAt(s, x, y) >> shift) & 0xFF) -
                   static_cast<int32_t>((c >> shift) & 0xFF)) > tolerance)
        return false;
  return true;
}

TEST_F(DesktopPainterTest, BackgroundIsFlatForEqualColoursElseAGradient) {
  EXPECT_EQ(painter_.Color1(), 0x825500u);
  EXPECT_EQ(painter_.Color2(), 0xA88A54u);
  EXPECT_EQ(painter_.Placement(), TDesktopPainterImage::kCover);
  TPixelSurface s = PaintScreen();
  EXPECT_TRUE(RowWithin(s, 0, 0x825500, 3));
  EXPECT_TRUE(RowWithin(s, kScreenH - 1, 0xA88A54, 3));
  // Halfway down, the lowest channel is on its way from 0x00 to 0x54, about 0x2A, far outside the
  // tolerance.
  EXPECT_FALSE(RowWithin(s, kScreenH / 2, 0x825500, 3));
  painter_.SetColor2(0x825500);
  s = PaintScreen();
  for (int32_t y : {0, 300, 599}) EXPECT_TRUE(RowWithin(s, y, 0x825500, 0)) << y;
  // Without a picture the background goes straight into the rectangle.
  TPixelSurface part = MakeSurface(50, 50, 0xFFFFFF);
  TCanvas canvas(part);
  painter_.Paint(canvas, TRect{10, 10, 20, 20});
  EXPECT_EQ(PixelAt(part, 10, 10), 0x825500u);
  EXPECT_EQ(PixelAt(part, 20, 20), 0xFFFFFFu);
  // None of the paints above had a picture, so none of them built the cache.
  EXPECT_EQ(painter_.CacheBuilds(), 0);
}

TEST_F(DesktopPainterTest, PicturePlacements) {
  painter_.SetColor1(0x00FF00);
  painter_.SetColor2(0x00FF00);
  painter_.SetImage(Picture(400, 100, 0xFFFF0000u));  // red
  const TColor red = 0x0000FF, green = 0x00FF00;
  struct Case {
    uint8_t Placement;
    int32_t PictureRows;  // rows 0 .. PictureRows-1 red, the rest green
  };
  // The picture is 400 x 100. Fit scales it by 2 to 800 x 200 at the top and leaves the rest
  // green; cover needs a factor of 6 to reach 600 rows; stretch fills both directions; an unknown
  // placement such as 7 paints the background alone.
  const Case cases[] = {{TDesktopPainterImage::kFit, 200},
                        {TDesktopPainterImage::kCover, kScreenH},
                        {TDesktopPainterImage::kStretch, kScreenH},
                        {7, 0}};
  for (const Case& c : cases) {
    painter_.SetPlacement(c.Placement);
    const TPixelSurface s = PaintScreen();
    // Rows 199 and 200 lie on either side of the fitted picture's lower edge.
    for (int32_t y : {0, 199, 200, 599})
      // The resized picture may be off by one step.
      EXPECT_TRUE(RowWithin(s, y, y < c.PictureRows ? red : green, 2))
          << "placement " << int(c.Placement) << " row " << y;
  }
}

TEST_F(DesktopPainterTest, CacheIsBuiltOnceAndCopiedToTheRectangle) {
  painter_.SetColor1(0x00FF00);
  painter_.SetColor2(0x00FF00);
  painter_.SetPlacement(TDesktopPainterImage::kFit);
  painter_.SetImage(Picture(400, 100, 0xFFFF0000u));
  PaintScreen();
  PaintScreen();
  EXPECT_EQ(painter_.CacheBuilds(), 1);
  // The cache's (0, 0) goes to the rectangle's top-left corner.
  TPixelSurface part = MakeSurface(30, 300, 0xFFFFFF);
  TCanvas canvas(part);
  // The target starts at y = 5 and the cached picture has 200 rows, so red runs from 5 to 204 and
  // green starts at 205. Nothing is scaled to the small rectangle, and the pixels outside it stay
  // white.
  painter_.Paint(canvas, TRect{5, 5, 25, 250});
  EXPECT_EQ(PixelAt(part, 5, 5), 0x0000FFu);
  EXPECT_EQ(PixelAt(part, 5, 204), 0x0000FFu);
  EXPECT_EQ(PixelAt(part, 5, 205), 0x00FF00u);
  EXPECT_EQ(PixelAt(part, 4, 5), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(part, 25, 5), 0xFFFFFFu);
  // Right and bottom lie before left and top, a width and height of -5; the paint must neither
  // fail nor build the cache again.
  painter_.Paint(canvas, TRect{5, 5, 0, 0});  // a negative size copies nothing
  EXPECT_EQ(painter_.CacheBuilds(), 1);
  painter_.SetColor1(0x0000FF);
  PaintScreen();
  EXPECT_EQ(painter_.CacheBuilds(), 2) << "a change drops the cache";
}

TEST_F(DesktopPainterTest, ChangesSignalOnlyRealChanges) {
  TDesktopPainterImage painter;
  TCounter counter;
  painter.OnChange().Connect(TSignalHandler{&DesktopPainterTest::Count, &counter});
  // Setting the value already held must stay silent, or listeners would repaint for nothing.
  painter.SetColor1(painter.Color1());
  painter.SetColor2(painter.Color2());
  EXPECT_EQ(counter.Changes, 0);
  painter.SetColor1(1);
  painter.SetColor2(2);
  painter.SetImage(Picture(2, 2, 0xFF000000u));
  EXPECT_EQ(counter.Changes, 3);
  TCellPtr block(painter.SaveToBlock());
  // Loading sets both colours and the picture, yet the count stays at the 3 from the setters. An
  // owner that loads a block has to repaint by itself.
  painter.LoadFromBlock(block.get());
  EXPECT_EQ(counter.Changes, 3) << "loading fires no signal";
}

TEST_F(DesktopPainterTest, BlocksHoldTheColoursAndThePictureOnlyWhenThereIsOne) {
  painter_.SetColor1(0x010203);
  painter_.SetColor2(0x040506);
  {
    TCellPtr block(painter_.SaveToBlock());
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block.get(), false);
    EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "Color1")), 0x010203);
    EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "Color2")), 0x040506);
    // Without a picture the key is absent altogether, not stored as an empty value.
    EXPECT_EQ(TComponentSaver::FindValue(*maker, "Image"), nullptr);
  }
  painter_.SetImage(Picture(4, 3, 0xFF0000FFu));
  TCellPtr withPicture(painter_.SaveToBlock());
  {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(withPicture.get(), false);
    PCell image = TComponentSaver::FindValue(*maker, "Image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CellGetType(image), 13);
  }
  TDesktopPainterImage loaded;
  loaded.LoadFromBlock(withPicture.get());
  EXPECT_EQ(loaded.Color1(), 0x010203u);
  EXPECT_EQ(loaded.Color2(), 0x040506u);
  ASSERT_NE(loaded.Image(), nullptr);
  EXPECT_EQ(loaded.Image()->GetSize(), (TSize{4, 3}));
  // A block without a picture removes it; absent colours keep theirs.
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*maker, "Color2", IntToCell(7));
  TCellPtr colourOnly(maker->ExtractObj(true));
  // The block holds only Color2, so that becomes 7 and Color1 stays 0x010203, while the picture of
  // 4 x 3 goes.
  loaded.LoadFromBlock(colourOnly.get());
  EXPECT_EQ(loaded.Image(), nullptr);
  EXPECT_EQ(loaded.Color1(), 0x010203u);
  EXPECT_EQ(loaded.Color2(), 7u);
}

TEST_F(DesktopPainterTest, ADamagedStoredPictureIsLoggedAndLeavesNone) {
  painter_.SetImage(Picture(4, 3, 0xFF0000FFu));
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*maker, "Color1", IntToCell(0x111111));
  // A string stands where a picture resource belongs. The failure must stay inside the load:
  // Color1 is still taken over, one line is logged and the painter can go on painting.
  TComponentSaver::StoreValue(*maker, "Image", StrToCell("no picture"));
  TCellPtr block(maker->ExtractObj(true));
  painter_.LoadFromBlock(block.get());
  EXPECT_EQ(painter_.Color1(), 0x111111u);
  EXPECT_EQ(painter_.Image(), nullptr);
  const std::vector<std::string> lines = rec_.Lines("ImageMan");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Ячейка не является ресурсом изображения"_cp), std::string::npos) << lines[0];
  TPixelSurface s = PaintScreen();
  // Color2 keeps its default, so this is a gradient and only its first row is near Color1.
  EXPECT_TRUE(RowWithin(s, 0, 0x111111, 3));
}

TEST_F(DesktopPainterTest, AssignCopiesThePicture) {
  TDesktopPainterImage copy;
  {
    TDesktopPainterImage source;
    source.SetColor1(0x00FF00);
    source.SetColor2(0x00FF00);
    source.SetImage(Picture(400, 100, 0xFFFF0000u));
    // The source is destroyed at the end of this block, before the copy paints. A shared picture
    // would be gone by then, so the copy has to own another one.
    copy.Assign(&source);
    EXPECT_NE(copy.Image(), source.Image());
  }
  // Fit ends the picture at row 200, so row 0 shows the copied picture and row 300 the copied
  // background colour.
  copy.SetPlacement(TDesktopPainterImage::kFit);
  TPixelSurface s = MakeSurface(kScreenW, kScreenH, 0xFFFFFF);
  TCanvas canvas(s);
  copy.Paint(canvas, TRect{0, 0, kScreenW, kScreenH});
  EXPECT_TRUE(RowWithin(s, 0, 0x0000FF, 2));
  EXPECT_TRUE(RowWithin(s, 300, 0x00FF00, 0));
}

}  // namespace
}  // namespace zn::testing
