// The desktop painter: the background behind the windowless forms, a plain colour or a
// vertical two-colour gradient, with a picture over it when there is one.
//
// With a picture the painter composes the whole screen once (background, then the
// picture stretched, fitted or covering) into a cache and then only copies from it; a
// change of colour or picture drops the cache. The stored form is a value block of
// "Color1" and "Color2" (INT) and "Image" (the picture's cell, only with a picture).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/images/ZnImage.h"
#include "controls/platform/Canvas.h"
#include "foundation/Cells.h"
#include "foundation/Signals.h"

namespace zn {

class TObjMaker;

class TDesktopPainterCustom : public TObject {
  ZN_CLASS(TDesktopPainterCustom, TObject)

 public:
  TDesktopPainterCustom();
  ~TDesktopPainterCustom() override;

  // Fires the change signal.
  virtual void Changed();
  virtual void SaveTo(TObjMaker& maker) = 0;
  virtual void LoadFrom(TObjMaker& maker) = 0;
  virtual void Assign(const TDesktopPainterCustom* source) { (void)source; }
  virtual void Paint(TCanvas& canvas, const TRect& rect) = 0;

  // A maker over the block, then LoadFrom; a nil block loads nothing.
  void LoadFromBlock(PCell block);
  // A new block (the caller's) of what SaveTo writes.
  PCell SaveToBlock();

  TSignal& OnChange() { return *onChange_; }

 private:
  std::unique_ptr<TSignal> onChange_;
};

class TDesktopPainterImage : public TDesktopPainterCustom {
  ZN_CLASS(TDesktopPainterImage, TDesktopPainterCustom)

 public:
  TDesktopPainterImage();
  ~TDesktopPainterImage() override;

  // Stretched to the screen, fitted inside it, covering it (cut at the right and bottom).
  static constexpr uint8_t kStretch = 0;
  static constexpr uint8_t kFit = 1;
  static constexpr uint8_t kCover = 2;

  void Changed() override;
  void SaveTo(TObjMaker& maker) override;
  // Reads the colours that are there and replaces the picture by the stored one, or by
  // none; a stored picture that cannot be read is logged on "ImageMan" and leaves none.
  // Fires no change signal.
  void LoadFrom(TObjMaker& maker) override;
  void Assign(const TDesktopPainterCustom* source) override;
  // Copies a block of the rectangle's size from the cache's top-left corner to the
  // rectangle's; without a picture paints the background straight into it.
  void Paint(TCanvas& canvas, const TRect& rect) override;

  TColor Color1() const { return color1_; }
  TColor Color2() const { return color2_; }
  void SetColor1(TColor value);
  void SetColor2(TColor value);
  uint8_t Placement() const { return placement_; }
  void SetPlacement(uint8_t value);
  TZnImage* Image() const { return image_.get(); }
  // Takes the picture over (nullptr for none) and fires the change signal.
  void SetImage(std::unique_ptr<TZnImage> image);

  // How often the screen cache was composed.
  int32_t CacheBuilds() const { return cacheBuilds_; }

 private:
  void PaintBackground(TCanvas& canvas, const TRect& rect) const;
  void BuildCache();

  std::unique_ptr<TZnImage> image_;
  std::unique_ptr<TPixelSurface> cache_;
  TColor color1_ = 0x825500;
  TColor color2_ = 0xA88A54;
  uint8_t placement_ = kCover;
  int32_t cacheBuilds_ = 0;
};

}  // namespace zn
