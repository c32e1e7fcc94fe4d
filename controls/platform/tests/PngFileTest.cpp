/*
 * Round trips of SavePng through DecodePng, plus a check of the images SamePixels leaves behind on
 * a mismatch. Sample draws the small surface that the tests start from, and files go into the
 * fixture's folder. The dump test changes the process environment, so it must put ZN_GUI_DUMP back
 * before it ends.
 */
#include "controls/platform/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "controls/platform/Canvas.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/Errors.h"
#include "foundation/tests/TestSupport.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {
namespace {

using PngFileTest = zn::test::TempFolder;

TPixelSurface Sample() {
  TPixelSurface s = testing::MakeSurface(7, 5, clWhite);
  TCanvas c(s);
  // 0x00BBGGRR with three different bytes, so swapped channels would show in the comparison.
  c.FillRect(TRect{1, 1, 4, 3}, 0x00336699);
  c.SetPixel(6, 4, clRed);
  return s;
}

TEST_F(PngFileTest, APngOfASurfaceReadsBackAsTheSamePixels) {
  const TPixelSurface s = Sample();
  SavePng(s, Path("a.png"));
  const std::vector<uint8_t> bytes = zn::test::FileBytes(Path("a.png"));
  ASSERT_GT(bytes.size(), 8u);
  TDecodedImage back = DecodePng(bytes.data(), bytes.size());
  EXPECT_TRUE(testing::SamePixels(back.Surface, s));

  // A canvas whose rows are longer than its width writes only its own pixels.
  std::vector<uint8_t> wide(static_cast<std::size_t>(5) * 40, 0xFF);
  // A row holds 7 * 4 = 28 bytes of pixels and 12 of padding, which keep 0xFF and must not reach
  // the file.
  TCanvas c(wide.data(), 7, 5, 40);
  c.BitBlt(0, 0, 7, 5, s, 0, 0);
  SavePng(c, Path("b.png"));
  const std::vector<uint8_t> b = zn::test::FileBytes(Path("b.png"));
  EXPECT_TRUE(testing::SamePixels(DecodePng(b.data(), b.size()).Surface, s));
}

TEST_F(PngFileTest, AFileThatCannotBeWrittenRaises) {
  EXPECT_THROW(SavePng(Sample(), Path("no/such/folder/a.png")), Exception);
}

// The dump of a failed comparison: actual, expected and difference, named after the test.
TEST_F(PngFileTest, AFailedComparisonDumpsThreeImagesIntoTheDumpFolder) {
  const char* old = std::getenv("ZN_GUI_DUMP");
  // Copied, since setenv may invalidate the pointer getenv returned.
  const std::string keep = old ? old : "";
  setenv("ZN_GUI_DUMP", dir_.c_str(), 1);
  TPixelSurface a = Sample();
  TPixelSurface e = Sample();
  TCanvas(e).SetPixel(0, 0, clBlack);
  const ::testing::AssertionResult same = testing::SamePixels(a, e, "probe");
  // Compared while the dump folder is still set, so the missing file below shows that equal
  // surfaces write nothing.
  const ::testing::AssertionResult equal = testing::SamePixels(a, a, "equal");
  if (old) setenv("ZN_GUI_DUMP", keep.c_str(), 1);
  else unsetenv("ZN_GUI_DUMP");

  EXPECT_FALSE(same);
  EXPECT_NE(std::string(same.message()).find("1 pixels differ, the first at (0, 0)"), std::string::npos)
      << same.message();
  EXPECT_TRUE(equal);
  const std::string base = Path("PngFileTest.AFailedComparisonDumpsThreeImagesIntoTheDumpFolder-probe");
  for (const char* kind : {"-actual.png", "-expected.png", "-difference.png"})
    EXPECT_TRUE(std::filesystem::exists(base + kind)) << base + kind;
  EXPECT_FALSE(std::filesystem::exists(
      Path("PngFileTest.AFailedComparisonDumpsThreeImagesIntoTheDumpFolder-equal-actual.png")));
  const std::vector<uint8_t> d = zn::test::FileBytes(base + "-difference.png");
  const TPixelSurface diff = DecodePng(d.data(), d.size()).Surface;
  EXPECT_EQ(testing::PixelAt(diff, 0, 0), clRed);
  // White in both images: 192 + 255 / 4 = 255, so it stays white.
  EXPECT_NE(testing::PixelAt(diff, 1, 0), clRed);
}

}  // namespace
}  // namespace zn
