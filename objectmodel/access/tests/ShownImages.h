// Image services for the tests of icons: every picture name loads as a one-layer image
// of that name, and images tell the picture and rectangle of each of their layers.
#pragma once

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "store/blobs/ZnControls.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {

// A layer remembers its picture: a name of the default store, or "cell:" and the text of
// a string cell.
class TShownPart : public IImagePart {
 public:
  explicit TShownPart(std::string source = {}) : Source(std::move(source)) {}
  TRect GetRect() const override { return Rect; }
  void SetRect(const TRect& rect) override { Rect = rect; }
  void SetSourceCell(PCell cell) override { Source = "cell:" + CellToStr(cell); }
  void SetSourceName(std::string_view name) override { Source = std::string(name); }

  std::string Source;
  TRect Rect{0, 0, 1000, 1000};
};

class TShownImage : public IZnImage {
 public:
  explicit TShownImage(std::string source = {}) {
    parts_.push_back(std::make_unique<TShownPart>(std::move(source)));
  }
  void Draw(TPixelSurface&, const TRect&) override {}
  TSize GetSize() override { return {16, 16}; }
  TZnPictureSource BasePartSource() override { return {}; }
  IImagePart& BasePart() override { return *parts_.front(); }
  IImagePart& AddPart() override { return *parts_.emplace_back(std::make_unique<TShownPart>()); }
  IImagePart& InsertPart(int32_t index) override {
    return **parts_.insert(parts_.begin() + index, std::make_unique<TShownPart>());
  }
  int32_t PartCount() const override { return static_cast<int32_t>(parts_.size()); }
  IImagePart& Part(int32_t index) override { return *parts_.at(static_cast<size_t>(index)); }
  void LoadFromCell(PCell cell) override {
    parts_.clear();
    parts_.push_back(std::make_unique<TShownPart>("loaded:" + CellToStr(cell)));
  }
  // The shown images are only looked at, never saved.
  PCell SaveToCell() override { throw std::logic_error("shown image: not saved"); }

  // "picture l,t,r,b" per layer, joined by "; ".
  std::string Describe() const {
    std::string text;
    for (const auto& part : parts_) {
      if (!text.empty()) text += "; ";
      const TRect& r = part->Rect;
      text += part->Source + " " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
              std::to_string(r.Right) + "," + std::to_string(r.Bottom);
    }
    return text;
  }

 private:
  std::vector<std::unique_ptr<TShownPart>> parts_;
};

// Every name loads as a one-layer image of that name, except the Missing ones.
class TShownImages : public IZnImageServices {
 public:
  PCell ImageCellByName(std::string_view, int32_t) override { return nullptr; }
  std::unique_ptr<IZnBitmap> NewBitmap() override { return nullptr; }
  PCell ReadStoredPicture(const TZnPictureSource&) override { return nullptr; }
  std::unique_ptr<IZnImage> CreateImage() override { return std::make_unique<TShownImage>(); }
  std::unique_ptr<IZnImage> CreateImageFromCell(PCell cell) override {
    return std::make_unique<TShownImage>("cell:" + CellToStr(cell));
  }
  std::unique_ptr<IZnImage> LoadNamedImage(std::string_view name) override {
    if (Missing.contains(std::string(name))) return nullptr;
    return std::make_unique<TShownImage>(std::string(name));
  }
  std::set<std::string> Missing;
};

// "-" for no image.
inline std::string Describe(const std::unique_ptr<IZnImage>& image) {
  return image != nullptr ? dynamic_cast<const TShownImage&>(*image).Describe() : "-";
}
inline std::string Describe(const IZnImageContainer& container) {
  const auto* image = dynamic_cast<const TShownImage*>(container.GetImage());
  return image != nullptr ? image->Describe() : "-";
}

}  // namespace zn::test
