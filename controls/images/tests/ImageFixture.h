// The image tests' set-up: a registry file of their own, the image manager with store 1
// (the built-in pictures) and the two registry stores that the client application
// registers ("SystemImages" as store 2, "sys"; "ImageCollection" as store 3, "col"), and
// builders of pictures and picture cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageStore.h"
#include "foundation/Cells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {

// A pixel as 0xAARRGGBB.
using TArgb = uint32_t;

// A picture of w x h and the frames, every pixel from colour(frame, x, y).
inline std::unique_ptr<TZnBitmap> MakePicture(int32_t w, int32_t h, int32_t frames, uint8_t flags,
                                              const std::function<TArgb(int32_t, int32_t, int32_t)>& colour) {
  auto p = std::make_unique<TZnBitmap>();
  p->SetFormatFlags(flags);
  p->SetFrameSize(w, h);
  p->SetFrameCount(frames);
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* px = p->FramePixels(f);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) PutU32(px + (y * w + x) * 4, colour(f, x, y));
  }
  return p;
}

// The picture cell of a one-colour picture.
inline PCell SolidCell(int32_t w, int32_t h, TArgb colour, uint8_t flags = 0, int32_t frames = 1) {
  return MakePicture(w, h, frames, flags, [&](int32_t, int32_t, int32_t) { return colour; })
      ->SaveToCell();
}

// The pixel (x, y) of a frame of a picture as 0xAARRGGBB.
inline TArgb PixelOf(const TZnBitmap& p, int32_t frame, int32_t x, int32_t y) {
  return GetU32(p.PixelsOf(frame) + (y * p.Width() + x) * 4);
}

class ImageTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ASSERT_TRUE(ZnRegOpenFile(Path("zn.znr"), 0));
    RegisterImageManager();
    ImageMan()->RegisterStore(
        std::make_unique<TImageRegStore>("Системные иконы"_cp, "SystemImages", "sys"), 2);
    ImageMan()->RegisterStore(
        std::make_unique<TImageRegStore>("Коллекция изображений"_cp, "ImageCollection", "col"), 3);
  }
  void TearDown() override {
    UnregisterImageManager();
    ZnRegCloseFile();
    EXPECT_EQ(CellHeapBlockCount(), cells_);
    TempFolder::TearDown();
  }

  TZnImageMan& Man() { return *ImageMan(); }
  TImageCustomStore& Store(int32_t index) { return *Man().Stores(index); }
  // Writes a copy of the cell into store 2 or 3 at the path.
  void Put(int32_t store, const std::string& path, PCell cell) { Store(store).WriteImage(cell, path); }

  int64_t cells_ = CellHeapBlockCount();
};

}  // namespace zn::test
