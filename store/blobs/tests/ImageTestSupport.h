// Doubles of the control set's picture services for the tests of image import and
// export, and builders of small picture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Coding.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {

// A picture that keeps its frames in memory. Its cell (type 4) holds width, height,
// flags, frame count and the raw pixels: enough for the tests to read back.
class TTestBitmap : public IZnBitmap {
 public:
  uint8_t FormatFlags() const override { return flags_; }
  void SetFormatFlags(uint8_t flags) override { flags_ = flags; }
  int32_t FrameWidth() const override { return width_; }
  int32_t FrameHeight() const override { return height_; }
  void SetFrameSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
  }
  int32_t FrameCount() const override { return count_; }
  void SetFrameCount(int32_t count) override {
    count_ = count;
    if (!pixels_.empty()) pixels_.resize(FrameBytes() * count_);
  }
  uint8_t* FramePixels(int32_t index) override {
    if (pixels_.empty()) pixels_.assign(FrameBytes() * count_, 0);
    return pixels_.data() + FrameBytes() * index;
  }
  int32_t FrameRowBytes() const override { return width_ * 4; }
  PCell SaveToCell() override {
    FramePixels(0);
    PCell cell = CellCreate(4, nullptr, static_cast<int32_t>(13 + pixels_.size()));
    uint8_t* d = CellGetData(cell);
    PutI32(d, width_);
    PutI32(d + 4, height_);
    d[8] = flags_;
    PutI32(d + 9, count_);
    std::copy(pixels_.begin(), pixels_.end(), d + 13);
    return cell;
  }

  // The pixel (x, y) of a frame as 0xAARRGGBB.
  uint32_t Pixel(int32_t frame, int32_t x, int32_t y) {
    return GetU32(FramePixels(frame) + y * FrameRowBytes() + x * 4);
  }

 private:
  std::size_t FrameBytes() const { return static_cast<std::size_t>(width_) * height_ * 4; }
  uint8_t flags_ = 0;
  int32_t width_ = 0, height_ = 0, count_ = 0;
  std::vector<uint8_t> pixels_;
};

// The fields of a TTestBitmap cell.
struct TTestCell {
  int32_t Width, Height, Flags, Count;
  std::vector<uint8_t> Pixels;
};
inline TTestCell ReadTestCell(PCell cell) {
  const uint8_t* d = CellGetData(cell);
  TTestCell c{GetI32(d), GetI32(d + 4), d[8], GetI32(d + 9), {}};
  c.Pixels.assign(d + 13, d + CellGetDataSize(cell));
  return c;
}

// Services that make test bitmaps and read stored pictures from a map by path.
class TTestServices : public IZnImageServices {
 public:
  PCell ImageCellByName(std::string_view, int32_t) override { return nullptr; }
  std::unique_ptr<IZnBitmap> NewBitmap() override { return std::make_unique<TTestBitmap>(); }
  PCell ReadStoredPicture(const TZnPictureSource& source) override {
    auto it = Stored.find(source.Path);
    return it == Stored.end() ? nullptr : CellCopy(it->second.get());
  }
  std::map<std::string, TCellPtr> Stored;
};

// Installs test services for the life of a test.
class ImageServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetImageSource(&services_); }
  void TearDown() override { SetImageSource(nullptr); }
  TTestServices services_;
};

// An image of a natural size that fills the left half of the rectangle it is drawn into
// with one colour and leaves the rest alone; it remembers where it was drawn.
class TTestImage : public IZnImage {
 public:
  TTestImage(int32_t width, int32_t height, std::string path = "pictures\\one")
      : width_(width), height_(height), path_(std::move(path)) {}
  void Draw(TPixelSurface& surface, const TRect& rect) override {
    DrawnInto = rect;
    DrawnOn = {surface.Width, surface.Height};
    const int32_t mid = rect.Left + (rect.Right - rect.Left) / 2;
    for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
      for (int32_t x = rect.Left; x < mid; ++x) PutU32(surface.Row(y) + x * 4, Colour);
    }
  }
  TSize GetSize() override { return {width_, height_}; }
  TZnPictureSource BasePartSource() override { return {2, path_, nullptr}; }
  // No layers: the image services under test only draw an image and read its base source.
  IImagePart& BasePart() override { NoLayers(); }
  IImagePart& AddPart() override { NoLayers(); }
  IImagePart& InsertPart(int32_t) override { NoLayers(); }
  int32_t PartCount() const override { NoLayers(); }
  IImagePart& Part(int32_t) override { NoLayers(); }
  void LoadFromCell(PCell) override { NoLayers(); }
  PCell SaveToCell() override { NoLayers(); }
  [[noreturn]] static void NoLayers() { throw std::logic_error("test image: no layers"); }

  uint32_t Colour = 0xFF2040C0;  // A, R, G, B
  TRect DrawnInto{-1, -1, -1, -1};
  TSize DrawnOn;

 private:
  int32_t width_, height_;
  std::string path_;
};

// --- Builders of picture files ---------------------------------------------------------

inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 40-byte info header.
inline std::vector<uint8_t> InfoHeader(int32_t width, int32_t height, uint16_t bits,
                                       uint32_t compression = 0, uint32_t colours = 0) {
  std::vector<uint8_t> h;
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(width));
  Put32(h, static_cast<uint32_t>(height));
  Put16(h, 1);
  Put16(h, bits);
  Put32(h, compression);
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, colours);
  Put32(h, 0);
  return h;
}

// A bitmap file of a DIB (header, palette or masks, rows) whose rows start right after
// the header part.
inline std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& headerPart,
                                    const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> f = {'B', 'M'};
  Put32(f, static_cast<uint32_t>(14 + headerPart.size() + rows.size()));
  Put32(f, 0);
  Put32(f, static_cast<uint32_t>(14 + headerPart.size()));
  f.insert(f.end(), headerPart.begin(), headerPart.end());
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

// An icon file of entries given as (directory width, height, bits, data).
struct TIconPart {
  uint8_t Width, Height;
  uint16_t Bits;
  std::vector<uint8_t> Data;
};
inline std::vector<uint8_t> IcoFile(const std::vector<TIconPart>& parts) {
  std::vector<uint8_t> f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, static_cast<uint16_t>(parts.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * parts.size());
  for (const TIconPart& p : parts) {
    f.push_back(p.Width);
    f.push_back(p.Height);
    f.push_back(0);
    f.push_back(0);
    Put16(f, 1);
    Put16(f, p.Bits);
    Put32(f, static_cast<uint32_t>(p.Data.size()));
    Put32(f, offset);
    offset += static_cast<uint32_t>(p.Data.size());
  }
  for (const TIconPart& p : parts) f.insert(f.end(), p.Data.begin(), p.Data.end());
  return f;
}

}  // namespace zn::test
