// The fonts that exact-pixel tests of the window layer rely on.
//
// Text pixels depend on the font files drawn with. LayerFontsAreTheRecordedOnes checks
// that the names the control set uses resolve, through the layer's own resolution, to
// the DejaVu files whose MD5 digests the tests recorded; a test that compares text pixels
// asserts it first, so that a different font package fails naming the file rather than
// as a pixel mismatch.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "controls/platform/Fonts.h"
#include "foundation/MD5.h"

namespace zn::testing {

struct TRecordedFont {
  const char* name;
  bool bold;
  const char* file;  // the file name fontconfig answers
  const char* md5;
};

inline constexpr TRecordedFont kRecordedFonts[] = {
    {"Tahoma", false, "DejaVuSans.ttf", "4CC160D1DA14D4598CEF75F69C3C6385"},
    {"Tahoma", true, "DejaVuSans-Bold.ttf", "BF697586F59D0E1457C86B7B2DABACAD"},
    {"MS Sans Serif", false, "DejaVuSans.ttf", "4CC160D1DA14D4598CEF75F69C3C6385"},
    {"Arial", false, "DejaVuSans.ttf", "4CC160D1DA14D4598CEF75F69C3C6385"},
    {"Small Fonts", false, "DejaVuSans.ttf", "4CC160D1DA14D4598CEF75F69C3C6385"},
    {"Courier New", false, "DejaVuSansMono.ttf", "DBB96297CC09A88CCA3D6394BA81F986"},
    {"Courier New", true, "DejaVuSansMono-Bold.ttf", "1D374321996A45A6345B97224DEAFBCE"},
    {"Time New Roman", false, "DejaVuSerif.ttf", "C1AE83F7906CCCD91659F2E61F93A2BA"},
    {"Time New Roman", true, "DejaVuSerif-Bold.ttf", "5FFA57F6833DBDDFAC376E25024FB012"},
};

inline ::testing::AssertionResult LayerFontsAreTheRecordedOnes() {
  for (const TRecordedFont& f : kRecordedFonts) {
    const std::string path = ResolveFontFile(f.name, f.bold);
    const std::string label = std::string("\"") + f.name + "\"" + (f.bold ? " bold" : "");
    if (path.empty()) return ::testing::AssertionFailure() << label << ": no font file";
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (base != f.file)
      return ::testing::AssertionFailure() << label << " draws with " << path << ", not " << f.file;
    const std::string digest = MD5ToHex(MD5File(path));
    if (digest != f.md5)
      return ::testing::AssertionFailure() << path << " has MD5 " << digest << ", the tests recorded "
                                           << f.md5 << " (another version of the font)";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zn::testing
