// The image container: a control's picture, its placement in the rectangle the control
// gives and the state looks of the control (highlighted, pressed, dimmed, selected),
// drawn as effects of the image.
//
// Style bits: 1 stretch to the inner rectangle, 2 shrink a dimension that is too large,
// 4 hide when the drawn size does not fit, 8 one factor for both dimensions (with stretch
// or shrink), 16 fill (the size used for placing is the inner rectangle's), 32
// highlighted, 64 pressed (one pixel right and down), 128 dimmed, 256 selected. The inner
// rectangle is the given one less Border on every side; the picture is centred in the
// whole given rectangle.
//
// Stored keys (a component saver's named values): "ModifyFlags" FLAGS of 1 byte when not
// 0; by its bits 0 "ImageAddr" (the layered-image cell), 1 "Style" (FLAGS of 2 bytes,
// when not 0) and 2 "Border" (INT). The image name text is never stored: after a load
// the image and the name text may disagree, and the image is what is painted.
//
// The container owns its image; every replacement frees the previous one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/images/ZnControlsCommon.h"
#include "controls/images/ZnImage.h"
#include "store/blobs/ZnControls.h"

namespace zn {

inline constexpr uint16_t isStretch = 0x001;
inline constexpr uint16_t isShrink = 0x002;
inline constexpr uint16_t isHide = 0x004;
inline constexpr uint16_t isProportional = 0x008;
inline constexpr uint16_t isFill = 0x010;
inline constexpr uint16_t isHighlighted = 0x020;
inline constexpr uint16_t isPressed = 0x040;
inline constexpr uint16_t isDimmed = 0x080;
inline constexpr uint16_t isSelected = 0x100;

// The state looks as effect entries.
inline constexpr int32_t kHighlightBrightness = 50;
inline constexpr int32_t kDimmedTransparency = 150;
inline constexpr int32_t kSelectedTintWeight = 150;
inline constexpr uint32_t kSelectedTintColour = 0xE06828;

class TZnImageContainer : public TZnCustomContainer, public IZnImageContainer {
  ZN_CLASS(TZnImageContainer, TZnCustomContainer)

 public:
  TZnImageContainer() = default;
  // SetImage(LoadNamedImage(name)), then the style without notification.
  static std::unique_ptr<TZnImageContainer> CreateWithName(std::string_view name, uint16_t style);
  ~TZnImageContainer() override;

  // Called whenever the image object is replaced or reloaded.
  TContainerEvent OnImageChanged;

  uint16_t Style() const { return style_; }
  void SetStyle(uint16_t style);
  int32_t Border() const { return border_; }
  void SetBorder(int32_t border);
  int32_t Frame() const { return frame_; }
  // Limited to the base picture's last frame; NotifyChange when the result differs.
  void SetFrame(int32_t frame);
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t ppi);
  uint8_t ModifyFlags() const { return modifyFlags_; }
  void SetModifyFlags(uint8_t flags) { modifyFlags_ = flags; }

  const std::string& ImageName() const { return imageName_; }
  // "name" or "name#frame": nothing when equal to the stored text; a frame that is no
  // integer raises the conversion error before anything changes; a name that cannot be
  // loaded leaves no image.
  void SetImageName(std::string_view text);

  // Takes the image over (nil: none); the same object changes nothing. An image of
  // another kind than the control set's raises "Недопустимый вид изображения".
  void SetImage(std::unique_ptr<IZnImage> image) override;
  TZnImage* GetImage() const override { return image_.get(); }
  // The image's LoadFromCell (an empty image is made first when there is none).
  void LoadImageFromCell(PCell cell);
  void EnsureImage();
  // The header of the base layer's picture; the empty header without an image.
  TZnImageHeader GetInfo() const;

  // Nil raises "Передан nil"; a clone of the other's image and its frame.
  void Assign(const TZnCustomContainer* source) override;
  void Clear() override;
  bool IsEmpty() const override { return image_ == nullptr; }
  // 0 means no limit; see the note of the unit.
  TSize MeasureSize(int32_t widthLimit, int32_t heightLimit) const;
  // Errors inside end the painting silently.
  void Paint(TCanvas& canvas, const TRect& rect) override;
  void SaveProps(TComponentSaver& saver) override;
  void LoadProps(TComponentSaver& saver) override;

 private:
  void ImageChanged();
  void PaintImage(TCanvas& canvas, const TRect& rect);

  uint16_t style_ = 0;
  int32_t border_ = 0;
  int32_t frame_ = 0;
  int32_t pixelsPerInch_ = 96;
  uint8_t modifyFlags_ = 0;
  std::string imageName_;
  std::unique_ptr<TZnImage> image_;
};

}  // namespace zn
