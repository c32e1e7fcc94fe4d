// The image panel: a panel that shows a picture (its image container) and a caption (its
// text container) side by side in its inner rectangle, with the blocked and focused looks,
// sizes itself to them, animates animated pictures and lets the user edit the caption in
// place or in the caption editor.
//
// Arrangement. Both rectangles are the inner rectangle unless both containers hold
// something (or ArrangeAlways): then with itaRight the picture stands at the left, as wide
// as it measures for the inner height, and the caption takes the rest; itaLeft mirrors
// it; itaTop and itaBottom share the inner rectangle, each part placed by its own
// alignment.
//
// Reports. A change of the caption invalidates the text rectangle and fires TextSignal
// once; a change of the picture invalidates the image rectangle and fires ImageSignal; a
// new image object fires ImageSetSignal. The text container reports a new text twice (its
// text event and, unless an update block holds it back, its change at once), so the
// change that follows a text event outside an update block is not reported again.
//
// Stored keys, after the base panel's: "Text" and "Image", each the container's own
// block, written under its StoreParts bit and only when the container has something;
// loading reads them first, and an absent key leaves the container as it is.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/platform/MeasureCanvas.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Signals.h"

namespace zn {

// Where the caption stands relative to the picture.
enum TIPTextAlign : uint8_t { itaLeft = 0, itaTop = 1, itaRight = 2, itaBottom = 3 };

// Bits of StoreParts.
inline constexpr uint8_t spImage = 1;
inline constexpr uint8_t spText = 2;

// Caption editing modes.
inline constexpr uint8_t emNone = 0;
inline constexpr uint8_t emInPlace = 1;
inline constexpr uint8_t emCaptionEditor = 2;

using TZnEditEndHandler = std::function<void(TObject* sender, uint8_t code)>;

class TZnCustomImagePanel : public TZnCustomPanel, public IZnCustomImagePanel {
  ZN_CLASS(TZnCustomImagePanel, TZnCustomPanel)

 public:
  explicit TZnCustomImagePanel(TComponent* owner = nullptr);
  // The timer and both containers go before the base panel.
  ~TZnCustomImagePanel() override;

  TZnImageContainer& Image() const { return *image_; }
  TZnTextContainer& Text() const { return *text_; }
  IZnImageContainer& ImageContainer() override { return *image_; }
  IZnTextContainer& TextContainer() override { return *text_; }

  const TRect& ImageRect() const { return imageRect_; }
  const TRect& TextRect() const { return textRect_; }
  TIPTextAlign TextAlign() const { return textAlign_; }
  // Stores a differing value and invalidates.
  void SetTextAlign(TIPTextAlign align);

  uint8_t StoreParts = spImage | spText;
  uint8_t EditMode = emNone;
  bool SelectAllOnEdit = true;
  bool ArrangeAlways = false;
  // An image name whose picture is drawn in the image rectangle while the image container
  // is empty; stored nowhere.
  const std::string& PlaceholderImage() const { return placeholderName_; }
  void SetPlaceholderImage(std::string_view name);

  TZnEditEndHandler OnEditEnd;
  TZnNotifyHandler OnEditStart;
  TZnNotifyHandler OnBeforeEdit;
  TSignal& ImageSignal() { return *imageSignal_; }
  TSignal& ImageSetSignal() { return *imageSetSignal_; }
  TSignal& TextSignal() { return *textSignal_; }
  // The animation timer; nil while the picture does not animate.
  TTimer* AnimationTimer() const { return animationTimer_.get(); }

  // Mode 1 in place, 2 in the caption editor; false for any other mode and when nothing
  // started.
  bool StartEdit(uint8_t mode);
  bool IsEditing() const;
  void ArrangeContent();
  void ContentChanged(TZnCustomContainer& container);
  void ImageChanged(TZnCustomContainer& container);
  void UpdateAnimation();

  // --- Virtual operations ---
  // Bit 1 of the code (accepted with a changed text) marks the text modified.
  virtual void EditEnded(uint8_t code);
  virtual void EditStarted();
  // Passes the message to the text container while it edits (Result 1: consumed).
  virtual void HandleEditMessage(TMessage& message);

  TSize GetContentSize() const override;
  void PaintForeground(TCanvas& canvas) override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;
  void FocusChanged() override;
  void ShowingChanged() override;
  void DoDblClick(const TZnClickRecord& record) override;
  void WndProc(TMessage& message) override;
  void SetVisible(bool visible) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;

 private:
  void AnimationTick();
  // The canvas the text container measures and edits on (the panel's own, not a paint's).
  TCanvas& MeasureCanvas() const;
  bool UserMayEdit() const;
  void SyncTextFont();
  void PaintImagePart(TCanvas& canvas, bool proportional);
  void PaintTextPart(TCanvas& canvas);

  std::unique_ptr<TZnImageContainer> image_;
  std::unique_ptr<TZnTextContainer> text_;
  TRect imageRect_{0, 0, 0, 0};
  TRect textRect_{0, 0, 0, 0};
  TIPTextAlign textAlign_ = itaRight;
  std::unique_ptr<TTimer> animationTimer_;
  bool startingEdit_ = false;
  TZnCustomPanel* captionEditor_ = nullptr;  // the open caption editor (not owned)
  bool textReported_ = false;
  std::unique_ptr<TSignal> imageSignal_;
  std::unique_ptr<TSignal> imageSetSignal_;
  std::unique_ptr<TSignal> textSignal_;
  std::string placeholderName_;
  std::unique_ptr<TZnImageContainer> placeholder_;
  mutable TMeasureCanvas measure_;
};

// The published image panel.
class TZnImagePanel : public TZnCustomImagePanel {
  ZN_CLASS(TZnImagePanel, TZnCustomImagePanel)

 public:
  using TZnCustomImagePanel::TZnCustomImagePanel;
};

// The image name of a layered image: for each of the six name pieces the path of the
// first layer of that piece's shape, joined by ":" without trailing ":". A layer of a
// store other than the system store raises "Все части изображения должны быть из
// системного хранилища" before anything is built.
std::string ImageNameOf(TZnImage& image);

}  // namespace zn
