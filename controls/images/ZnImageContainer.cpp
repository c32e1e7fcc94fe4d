/*
 * Holds one picture for a control, works out where and how large it is drawn, and saves and loads
 * its properties. The setters for style, border, resolution and frame ignore an equal value and
 * otherwise end in NotifyChange; replacing or reloading the image object fires OnImageChanged
 * before that. Paint takes the image's natural size, derives a drawn size from the style bits and
 * the border, puts the state looks on the image as effects and then draws it. Loading goes through
 * the same setters and events, so a control hears of loaded values as of any other change.
 */
#include "controls/images/ZnImageContainer.h"

#include <algorithm>
#include <cmath>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

constexpr uint8_t kSaveImage = 0x01;
constexpr uint8_t kSaveStyle = 0x02;
constexpr uint8_t kSaveBorder = 0x04;

// Round of single-precision arithmetic: halves to even.
int32_t RoundF(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Builds a number from up to maxBytes bytes of the cell, lowest byte first. Bytes the cell does
// not have stay 0, so a one-byte cell holding 5 reads as 5. maxBytes must not exceed 4, the size
// of the buffer.
uint32_t ReadFlags(PCell cell, int32_t maxBytes) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  const int32_t size = std::min(CellGetDataSize(cell), maxBytes);
  const uint8_t* data = static_cast<const uint8_t*>(CellGetData(cell));
  for (int32_t i = 0; i < size && data != nullptr; ++i) bytes[i] = data[i];
  // The top byte is widened to unsigned before its shift, as a promoted int would be shifted into
  // its sign bit.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Ownership moves only after the cast has succeeded: an image of another kind is still held by
// loaded, which frees it, and the caller gets null.
std::unique_ptr<TZnImage> LoadZnImage(std::string_view name) {
  std::unique_ptr<IZnImage> loaded = LoadNamedImage(name);
  auto* image = dynamic_cast<TZnImage*>(loaded.get());
  if (image == nullptr) return nullptr;
  loaded.release();
  return std::unique_ptr<TZnImage>(image);
}

}  // namespace

// Writes the fields directly, so imageName_ stays empty and a '#' in the name is not split off as
// it is in SetImageName.
std::unique_ptr<TZnImageContainer> TZnImageContainer::CreateWithName(std::string_view name,
                                                                     uint16_t style) {
  auto container = std::make_unique<TZnImageContainer>();
  container->image_ = LoadZnImage(name);
  container->style_ = style;
  return container;
}

// The handlers are dropped first so that nothing in the teardown can call back through them.
TZnImageContainer::~TZnImageContainer() {
  OnChange = nullptr;
  OnImageChanged = nullptr;
}

void TZnImageContainer::ImageChanged() {
  if (OnImageChanged) OnImageChanged(this);
}

void TZnImageContainer::SetStyle(uint16_t style) {
  if (style == style_) return;
  style_ = style;
  NotifyChange();
}

void TZnImageContainer::SetBorder(int32_t border) {
  if (border == border_) return;
  border_ = border;
  NotifyChange();
}

void TZnImageContainer::SetPixelsPerInch(int32_t ppi) {
  if (ppi == pixelsPerInch_) return;
  pixelsPerInch_ = ppi;
  NotifyChange();
}

void TZnImageContainer::SetFrame(int32_t frame) {
  if (frame == frame_) return;
  // Without a picture there is no last frame: the limit stops at frame 0, so that a
  // picture given later is not asked for frame -1 (which it refuses, showing nothing).
  const int32_t last = std::max(0, GetInfo().FrameCount - 1);
  if (frame > last) frame = last;
  // Compared again after the limit: with four frames and frame_ at 3, a request for 9 becomes 3
  // and must not notify.
  if (frame == frame_) return;
  frame_ = frame;
  NotifyChange();
}

TZnImageHeader TZnImageContainer::GetInfo() const {
  if (image_ == nullptr || image_->IsEmpty()) return TZnImageHeader{};
  return image_->BasePart().GetInfo();
}

void TZnImageContainer::SetImageName(std::string_view text) {
  if (text == imageName_) return;
  std::string_view name = text;
  int32_t frame = frame_;
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    name = text.substr(0, hash);
    // Converted before the load, so a bad number leaves the image and the stored text as they
    // were.
    frame = StrToInt(text.substr(hash + 1));
  }
  SetImage(LoadZnImage(name));
  // The whole text is kept, with its '#frame' part, because the test at the top compares whole
  // texts.
  imageName_ = text;
  // Comes after SetImage so that the limit is that of the new picture: from frame 0, "icon#9" with
  // four frames ends on frame 3.
  SetFrame(frame);
}

void TZnImageContainer::SetImage(std::unique_ptr<IZnImage> image) {
  // Two nulls are equal as well, so setting no image where there is none notifies nobody.
  if (image.get() == image_.get()) {
    (void)image.release();  // the container holds it already
    return;
  }
  TZnImage* taken = nullptr;
  if (image != nullptr) {
    taken = dynamic_cast<TZnImage*>(image.get());
    // The argument still owns the refused image here, so the exception frees it and the current
    // picture stays.
    if (taken == nullptr) RaiseError("Недопустимый вид изображения"_cp);
    (void)image.release();
  }
  image_.reset(taken);
  ImageChanged();
  NotifyChange();
}

void TZnImageContainer::EnsureImage() {
  if (image_ == nullptr) image_ = std::make_unique<TZnImage>();
}

void TZnImageContainer::LoadImageFromCell(PCell cell) {
  EnsureImage();
  image_->LoadFromCell(cell);
  ImageChanged();
  NotifyChange();
}

// Copies the picture and the frame only; style, border, resolution and name text stay. A container
// of another class, or this one itself, is ignored without an error.
void TZnImageContainer::Assign(const TZnCustomContainer* source) {
  if (source == nullptr) RaiseError("Передан nil"_cp);
  const auto* other = dynamic_cast<const TZnImageContainer*>(source);
  if (other == nullptr || other == this) return;
  SetImage(TZnImage::Clone(other->image_.get()));
  SetFrame(other->frame_);
}

void TZnImageContainer::Clear() {
  SetImage(nullptr);
  // Without this, setting the same name again would count as unchanged and load nothing.
  imageName_.clear();
}

// Gives the wanted size with the border on both sides. In proportional mode a side with limit 0 is
// computed and a limited side comes back as the border alone: a 100x50 picture, border 2, limits
// 54 and 0 give a factor of (54 - 4) / 100 = 0.5 and the size 4x29.
TSize TZnImageContainer::MeasureSize(int32_t widthLimit, int32_t heightLimit) const {
  TSize natural{0, 0};
  if (image_ != nullptr) natural = image_->GetSize();
  const int32_t w = natural.cx;
  const int32_t h = natural.cy;
  const int32_t b2 = 2 * border_;
  if ((style_ & (isStretch | isShrink)) == 0) return TSize{b2 + w, b2 + h};
  if ((style_ & isProportional) != 0) {
    const float fx = w <= 0 ? 0.0f : static_cast<float>(std::max(0, widthLimit - b2)) / static_cast<float>(w);
    const float fy = h <= 0 ? 0.0f : static_cast<float>(std::max(0, heightLimit - b2)) / static_cast<float>(h);
    float factor = 0.0f;
    if (widthLimit > 0 && heightLimit > 0) {
      factor = std::min(fx, fy);
    } else if (widthLimit > 0) {
      factor = fx;
    } else if (heightLimit > 0) {
      factor = fy;
    }
    const int32_t width = widthLimit == 0 ? b2 + RoundF(static_cast<float>(w) * factor) : b2;
    const int32_t height = heightLimit == 0 ? b2 + RoundF(static_cast<float>(h) * factor) : b2;
    return TSize{width, height};
  }
  return TSize{std::max(b2, widthLimit), std::max(b2, heightLimit)};
}

void TZnImageContainer::Paint(TCanvas& canvas, const TRect& rect) {
  if (image_ == nullptr) return;
  try {
    PaintImage(canvas, rect);
  } catch (const std::exception&) {
    // A picture that cannot be shown leaves the control's background.
  }
}

// Needs an image, which Paint has checked. The size is settled first, then the hide test, then the
// position and the effects.
void TZnImageContainer::PaintImage(TCanvas& canvas, const TRect& rect) {
  const int32_t iw = std::max(0, rect.Right - rect.Left - 2 * border_);
  const int32_t ih = std::max(0, rect.Bottom - rect.Top - 2 * border_);
  const TSize natural = image_->GetSize();
  const int32_t w = natural.cx;
  const int32_t h = natural.cy;
  const bool scaled = pixelsPerInch_ != 96;
  const bool stretch = (style_ & isStretch) != 0;
  const bool tooWide = (style_ & isShrink) != 0 && w > iw;
  const bool tooHigh = (style_ & isShrink) != 0 && h > ih;

  int32_t dw = 0;
  int32_t dh = 0;
  if (stretch || tooWide || tooHigh) {
    dw = iw;
    dh = ih;
    if ((style_ & isProportional) != 0) {
      const float fx = w <= 0 ? 0.0f : static_cast<float>(iw) / static_cast<float>(w);
      const float fy = h <= 0 ? 0.0f : static_cast<float>(ih) / static_cast<float>(h);
      // The smaller factor keeps both sides inside: 200x100 in an inner 100x100 gives 0.5 and
      // 100x50.
      const float f = std::min(fx, fy);
      dw = RoundF(static_cast<float>(w) * f);
      dh = RoundF(static_cast<float>(h) * f);
    } else if (!stretch) {
      // Plain shrinking cuts just the side that is too large: 200x50 in 100x100 becomes 100x50.
      if (!tooWide) dw = w;
      if (!tooHigh) dh = h;
    }
  } else if ((style_ & isFill) != 0) {
    // These sizes serve the centring, which then yields the inner rectangle's top left corner; at
    // 96 pixels per inch the picture itself keeps its natural size.
    dw = iw;
    dh = ih;
  } else {
    // 96 pixels per inch is the natural size; at 144 a 16-pixel side becomes 24.
    const float f = static_cast<float>(pixelsPerInch_) / 96.0f;
    dw = RoundF(static_cast<float>(w) * f);
    dh = RoundF(static_cast<float>(h) * f);
  }
  if ((style_ & isHide) != 0 && (dw > iw || dh > ih)) return;

  int32_t left = rect.Left + (rect.Right - rect.Left - dw) / 2;
  int32_t top = rect.Top + (rect.Bottom - rect.Top - dh) / 2;
  // The neutral values are written too, so that a look set by an earlier paint does not stay on
  // the image.
  image_->SetEffect(ekBrightness, (style_ & isHighlighted) != 0 ? kHighlightBrightness : 0);
  if ((style_ & isSelected) != 0) {
    image_->SetEffect(ekTint, kSelectedTintWeight, static_cast<int32_t>(kSelectedTintColour));
  } else {
    image_->SetEffect(ekTint, 0, 0);
  }
  image_->SetEffect(ekTransparency, (style_ & isDimmed) != 0 ? kDimmedTransparency : 0);
  // Shifted after the hide test and the centring, so a pressed picture moves but never changes
  // size or vanishes.
  if ((style_ & isPressed) != 0) {
    ++left;
    ++top;
  }
  if (!image_->IsAnimated()) image_->BasePart().SetFrame(frame_);
  if (stretch || tooWide || tooHigh || scaled) {
    image_->Draw(canvas, TRect{left, top, left + dw, top + dh});
  } else {
    image_->DrawAt(canvas, TPoint{left, top});
  }
}

void TZnImageContainer::SaveProps(TComponentSaver& saver) {
  if (modifyFlags_ != 0) saver.WriteValue("ModifyFlags", FlagsToCell(&modifyFlags_, 1));
  if (image_ != nullptr && (modifyFlags_ & kSaveImage) != 0) saver.WriteValue("ImageAddr", image_->SaveToCell());
  if (style_ != 0 && (modifyFlags_ & kSaveStyle) != 0) {
    // Low byte first, as ReadFlags expects: style 0x0105 is stored as 05 01.
    const uint8_t bytes[2] = {static_cast<uint8_t>(style_ & 0xFF), static_cast<uint8_t>(style_ >> 8)};
    saver.WriteValue("Style", FlagsToCell(bytes, 2));
  }
  if ((modifyFlags_ & kSaveBorder) != 0) saver.WriteValue("Border", IntToCell(border_));
}

// The flags are read first because they decide which of the other values are looked up. A value
// that is absent leaves the present one in place.
void TZnImageContainer::LoadProps(TComponentSaver& saver) {
  if (PCell cell = saver.ReadValue("ModifyFlags")) modifyFlags_ = static_cast<uint8_t>(ReadFlags(cell, 1));
  if ((modifyFlags_ & kSaveImage) != 0) {
    if (PCell cell = saver.ReadValue("ImageAddr")) {
      EnsureImage();
      image_->LoadFromCell(cell);
      ImageChanged();
      NotifyChange();
    }
  }
  if ((modifyFlags_ & kSaveStyle) != 0) {
    if (PCell cell = saver.ReadValue("Style")) SetStyle(static_cast<uint16_t>(ReadFlags(cell, 2)));
  }
  if ((modifyFlags_ & kSaveBorder) != 0) {
    if (PCell cell = saver.ReadValue("Border")) SetBorder(CellToInt(cell));
  }
}

}  // namespace zn
