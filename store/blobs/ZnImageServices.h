// What image import and export need of the control set: its pictures, its layered
// images and the read of a stored picture.
//
// The control set implements these classes and installs one object of
// `TZnImageServices` as the declarations' image source (SetImageSource): it is one
// interface, whose base part the declarations use to build icons by name and whose
// picture part the import and export use. Until the control set is installed, and in
// programs without it, there is no picture factory and import and export refuse.
//
// Pixels everywhere are 32 bits: blue, green, red, alpha bytes, rows from the top down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Types.h"
#include "objectmodel/declarations/omImageSource.h"

namespace zn {

// Format flags of a picture.
// The picture was made from a 32-bit source: its alpha bytes are used when drawn.
inline constexpr uint8_t kZnBitmapAlpha = 0x01;
// The picture was made from a source without alpha: it is kept as a lossy stream.
inline constexpr uint8_t kZnBitmapJpeg = 0x02;

// A multi-frame picture: frames of one size, each FrameHeight rows of FrameRowBytes.
class TZnBitmap {
 public:
  virtual ~TZnBitmap() = default;

  virtual uint8_t FormatFlags() const = 0;
  virtual void SetFormatFlags(uint8_t flags) = 0;
  virtual int32_t FrameWidth() const = 0;
  virtual int32_t FrameHeight() const = 0;
  virtual void SetFrameSize(int32_t width, int32_t height) = 0;
  virtual int32_t FrameCount() const = 0;
  // Sets the number of frames; an existing pixel block is resized to the new total.
  virtual void SetFrameCount(int32_t count) = 0;
  // The pixels of frame index (from 0), row after row, zero-filled when first asked for;
  // FrameHeight() x FrameRowBytes() bytes.
  virtual uint8_t* FramePixels(int32_t index) = 0;
  // FrameWidth() x 4.
  virtual int32_t FrameRowBytes() const = 0;
  // A new picture cell (owned by the caller) packing the frames and the header.
  virtual PCell SaveToCell() = 0;
};

// Where a layer's picture comes from: an address in an image store, or a picture cell
// the layer holds (borrowed; valid during the call that hands it out).
struct TZnPictureSource {
  int32_t StoreIndex = 0;  // 1-based place in the image manager's store list; 0 none
  std::string Path;        // the entry's path inside that store
  PCell HeldCell = nullptr;
};

// A 32-bit surface that the control set's canvas draws onto.
struct TPixelSurface {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;  // Height rows of Width x 4 bytes

  int32_t RowBytes() const { return Width * 4; }
  uint8_t* Row(int32_t y) { return Pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const uint8_t* Row(int32_t y) const {
    return Pixels.data() + static_cast<std::size_t>(y) * RowBytes();
  }
};

// A layered image.
class TZnImage {
 public:
  virtual ~TZnImage() = default;
  // Draws the image scaled into the rectangle (right and bottom exclusive).
  virtual void Draw(TPixelSurface& surface, const TRect& rect) = 0;
  // The natural size.
  virtual TSize GetSize() = 0;
  // The picture source of the first layer.
  virtual TZnPictureSource BasePartSource() = 0;
};

// The control set's services: the image source of the declarations, the picture
// factory and the image manager's read of stored pictures.
class TZnImageServices : public TImageSource {
 public:
  // A new empty picture.
  virtual std::unique_ptr<TZnBitmap> NewBitmap() = 0;
  // A new cell (owned by the caller) holding the stored picture cell of the source, as
  // its store keeps it; nil when the source names no picture.
  virtual PCell ReadStoredPicture(const TZnPictureSource& source) = 0;
};

// The installed services: the installed image source when it is one; nil otherwise.
inline TZnImageServices* ImageServices() {
  return dynamic_cast<TZnImageServices*>(ImageSource());
}

}  // namespace zn
