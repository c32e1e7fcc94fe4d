// Layered images: what controls hold and draw. An image is an ordered list of layers,
// each showing one picture inside a rectangle given in thousandths of the drawing area
// (0 .. 1000), and a block of effects (transparency, tint, contrast, brightness) applied to
// every layer when it is drawn.
//
// A layer does not own its picture: it names a source (a store address or a held picture
// cell) and locks the decoded picture in the source cache, and the resized copies it drew
// in the modify cache (znImageCache.h). An image owns its layers.
//
// Image names: pieces joined by ":", each a store prefix, ">" and a path ("res>help"), or a
// bare path of the default store; empty pieces are allowed. Piece n adds a layer at
//   0: 0, 0, 1000, 1000     1: 200, 200, 800, 800 (drawn on top)    2: 0, 0, 600, 600
//   3: 400, 0, 1000, 600    4: 400, 400, 1000, 1000                 5: 0, 400, 600, 1000
//   6 and later: 0, 0, 1000, 1000.
//
// Layered-image cell (type 13), integers little-endian: version 1, nominal width, nominal
// height, part count; then per part its rectangle (left, top, right, bottom) and one whole
// cell: its picture cell as stored, or an empty cell (type 0, size 4) for a part without
// a picture. Image-address cell (type 14): store index, then the path and a zero byte.
// A ".zni" file is one whole picture cell or layered-image cell.
//
// Drawing composes the layers in a 32-bit work bitmap over a copy of the target, applies
// the effects per pixel and copies the result back; it never raises, and a call that
// fails or blends nothing leaves the target as it was. The target outside the rectangle
// drawn, and outside the canvas's clip, is never written; the alpha written is 255. Draw,
// DrawAt and the images themselves belong to the main thread; DrawAtPrivate, with a work
// bitmap of its own and without touching the shared pictures' current frames, serves
// other threads' own images.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/images/ZnImageBitmap.h"
#include "controls/images/ZnImageCommon.h"
#include "controls/images/znImageCache.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TCanvas;
class TZnImage;
class TImageCustomStore;

// The default store of image names.
inline constexpr int32_t kDefaultImageStore = 2;

class TImagePart : public IImagePart {
 public:
  explicit TImagePart(TZnImage* owner);
  ~TImagePart() override;
  TImagePart(const TImagePart&) = delete;
  TImagePart& operator=(const TImagePart&) = delete;

  void Assign(const TImagePart& other);

  TZnImageSource GetSource() const { return source_.Source; }
  void SetSource(const TZnImageSource& source);
  void SetAddress(const TZnImageAddress& address);
  // The picture of the cell, decoded at once (the cell stays the caller's).
  void SetSourceCell(PCell cell) override;
  // The picture of one image-name piece ("res>help" or a bare path of the default store).
  void SetSourceName(std::string_view name) override;
  void SetImageSource(const TImageSourceKey& key);
  const TImageSourceKey& SourceKey() const { return source_; }

  // Releases the source record and the resized variants.
  void Reset();
  void EnsureSource();
  // No held cell and no complete address.
  bool IsEmpty() const { return source_.IsEmpty(); }
  // The header of the layer's picture; the empty header without one.
  TZnImageHeader GetInfo();

  int32_t Frame() const { return frame_; }
  // "Попытка установить недопустимый номер кадра" outside the picture's frames.
  void SetFrame(int32_t frame);

  TRect GetRect() const override { return rect_; }
  void SetRect(const TRect& rect) override { rect_ = rect; }

  const TImageEffects& Request() const { return request_; }
  void SetRequestSize(int32_t width, int32_t height);

  // The bitmap that drawing blends: the source picture at natural size (its current
  // frame set to the layer's when shared is set), or the resized variant of the frame; nil
  // when there is none. frame receives the frame of the bitmap to blend.
  TZnBitmap* GetBitmap(bool shared, int32_t& frame);
  // A new picture cell (the caller's) of the layer's picture.
  PCell PackCell();

  TSourceRec* SourceRecord() const { return sourceRecord_; }
  // The resized variant of a frame; nil when there is none.
  TModifyRec* Variant(int32_t frame) const;

  // Animation state.
  int32_t Direction = 1;
  int32_t TickCounter = 0;

 private:
  void ClearVariants();

  TZnImage* owner_;
  TImageSourceKey source_;
  TSourceRec* sourceRecord_ = nullptr;  // one lock held
  std::vector<TModifyRec*> variants_;   // by frame; one lock held on each
  int32_t frame_ = 0;
  TRect rect_{0, 0, 1000, 1000};
  TImageEffects request_{};
};

// A 32-bit target of drawing: device pixels and the device rectangles that may be written.
struct TImageTarget {
  uint8_t* Pixels = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;
  std::vector<TRect> Writable;
};

class TZnImage : public IZnImage {
 public:
  TZnImage();
  ~TZnImage() override;
  TZnImage(const TZnImage&) = delete;
  TZnImage& operator=(const TZnImage&) = delete;

  static std::unique_ptr<TZnImage> CreateFromCell(PCell cell);
  static std::unique_ptr<TZnImage> CreateByName(std::string_view name, int32_t defaultStore);
  static std::unique_ptr<TZnImage> Clone(const TZnImage* image);
  static bool IsEmpty(const TZnImage* image) { return image == nullptr || image->IsEmpty(); }

  // Nominal size, effects and a copy of every part.
  void Assign(const TZnImage& other);
  // No parts, no effects.
  void Clear();
  bool IsEmpty() const { return parts_.empty(); }
  bool IsComposite() const { return parts_.size() > 1; }

  int32_t PartCount() const override { return static_cast<int32_t>(parts_.size()); }
  TImagePart& Part(int32_t index) override;
  TImagePart& Parts(int32_t index) { return Part(index); }
  // The first part, added when there is none.
  TImagePart& BasePart() override;
  TImagePart& AddPart() override;
  TImagePart& InsertPart(int32_t index) override;
  void DeletePart(int32_t index);
  void BringToFront(TImagePart& part);
  void SetPartCount(int32_t count);

  int32_t NominalWidth() const { return nominalWidth_; }
  int32_t NominalHeight() const { return nominalHeight_; }
  void SetNominalSize(int32_t width, int32_t height);
  // The nominal size when composite, else the base picture's (an image without parts gets
  // an empty base part and answers 0 x 0).
  TSize GetSize() override;

  // Adds the layers of the image name.
  void SetName(std::string_view name, int32_t defaultStore);
  // Type 13 replaces the parts, type 14 names the base part's address, type 4 leaves one
  // base part holding the picture; another type raises "Ячейка не является ресурсом
  // изображения". A damaged cell raises and leaves the parts as they were.
  void LoadFromCell(PCell cell) override;
  PCell SaveToCell() override;

  const TImageEffects& Effects() const { return effects_; }
  void SetEffect(TImageEffectKind kind, int32_t value, int32_t param = 0);
  // The block becomes the image's; a changed contrast or brightness invalidates the tone
  // table.
  void SetEffects(const TImageEffects& block);
  // Builds (or empties) the tone table when it is not valid.
  void PrepareTable();
  const std::vector<uint8_t>& ToneTable() const { return toneTable_; }

  // Some part's picture animates (a mode other than none and a positive speed).
  bool IsAnimated();
  // The least common multiple of the animated parts' frames per second (1 without any),
  // at most 1000; computed once.
  int32_t FramePeriod();
  // The interval of the animation timer in ms: 1000 / period, at least 1.
  int32_t TimerInterval();
  void AnimationTick();

  // Drawing (never raises).
  void Draw(TCanvas& canvas, const TRect& rect);
  void DrawAt(TCanvas& canvas, const TPoint& point);
  void DrawAtPrivate(TCanvas& canvas, const TPoint& point);
  void Draw(TPixelSurface& surface, const TRect& rect) override;
  void DrawTo(TImageTarget& target, const TRect& deviceRect, bool scaled, bool isPrivate);
  // Blends the frame of the picture into the work bitmap (w x h used) at the position.
  // True when a pixel was blended.
  bool BlendPart(TPixelSurface& work, int32_t width, int32_t height, const TZnBitmap* picture,
                 int32_t frame, const TPoint& position);
  // Blends the part of a layer at pixel rectangle `px` that falls inside the work area
  // (w x h), resampled for that part only and not cached: for layers far larger than the
  // area, whose whole resized picture would cost up to the largest picture for a few
  // visible pixels. True when a pixel was blended.
  bool BlendLayerWindow(TImagePart& part, TPixelSurface& work, int32_t w, int32_t h,
                        const TRect& px, bool shared);

  TZnPictureSource BasePartSource() override;
  // Writes the image as a private temporary ".zni" file, opens it with the desktop's
  // program, waits for it and deletes the file; failures are ignored.
  void ShowInViewer();

 private:
  int32_t nominalWidth_ = 64;
  int32_t nominalHeight_ = 64;
  std::vector<std::unique_ptr<TImagePart>> parts_;
  TImageEffects effects_{};
  std::vector<uint8_t> toneTable_;
  bool tableValid_ = false;
  int32_t framePeriod_ = 0;
  bool periodComputed_ = false;
};

// The image manager: the caches' managers, the store list and the shared work bitmap.
class TZnImageMan {
 public:
  TZnImageMan();
  ~TZnImageMan();
  TZnImageMan(const TZnImageMan&) = delete;
  TZnImageMan& operator=(const TZnImageMan&) = delete;

  // The shared work bitmap, grown to at least width x height (main thread).
  TPixelSurface& WorkBitmap(int32_t width, int32_t height);
  TImageSourceCache& SourceCache() { return sources_->Cache(); }
  TModifyCache& ModifyCache() { return modifies_->Cache(); }
  TImageSourceMan& Sources() { return *sources_; }
  TImageModifyMan& Modifies() { return *modifies_; }
  int32_t StoreCount() const { return sources_->StoreCount(); }
  TImageCustomStore* Stores(int32_t index) const { return sources_->Stores(index); }
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index);
  int32_t StoreIndexByPrefix(std::string_view prefix) const;

  // The number of living images.
  int32_t LiveImageCount() const;

 private:
  TPixelSurface work_;
  std::unique_ptr<TImageSourceMan> sources_;
  std::unique_ptr<TImageModifyMan> modifies_;
};

// The image manager; nil outside RegisterImageManager .. UnregisterImageManager.
TZnImageMan* ImageMan();

// The services that the layers below reach through their image source.
class TZnImageServices : public IZnImageServices {
 public:
  // The layered-image cell of the name in the store that layoutMode names by default; nil
  // for an empty name, a name that cannot be read and one that names no picture.
  PCell ImageCellByName(std::string_view name, int32_t layoutMode) override;
  std::unique_ptr<IZnBitmap> NewBitmap() override;
  // A copy of the held cell, or the store's cell of the address; nil without a store.
  PCell ReadStoredPicture(const TZnPictureSource& source) override;
  std::unique_ptr<IZnImage> CreateImage() override;
  std::unique_ptr<IZnImage> CreateImageFromCell(PCell cell) override;
  std::unique_ptr<IZnImage> LoadNamedImage(std::string_view name) override;
  // The questions and notices of the layers below through the dialogs' routines.
  bool AskConfirmation(std::string_view caption, std::string_view question) override;
  void ShowInfoNotice(std::string_view text, std::string_view caption) override;
  void ShowErrorNotice(std::string_view text, std::string_view caption) override;
  void ShowErrorMessage(std::string_view text) override;
};

// Start-up: the image manager with its source and modify managers, the resource store as
// store 1 ("Встроенные системные иконы", "res"), the image services as the image source,
// and, when the registry is open, the built-in system pictures seeded into "SystemImages".
// Unregister frees them in the reverse order; both do nothing when repeated.
void RegisterImageManager();
void UnregisterImageManager();

}  // namespace zn
