// A picture: decoded 32-bit pixels of one or more frames of one size, with its animation
// settings, and the picture cell (type 4) that is the system's stored form of it.
//
// Picture cell, after the 4-byte cell header (integers little-endian, no padding):
//   offset  size  field
//   0       4     signature "zni" and a zero byte (written, not checked)
//   4       4     format version, signed; written 0x202, read when at most 0x202
//   8       4     width
//   12      4     height of one frame
//   16      1     flags: kPictureAlpha, kPictureJpeg
//   17      8     reserved, zero
//   25      4     frame count
//   29      4     frames per second
//   33      1     animation mode
//   34      16    check value: MD5 of every byte from offset 50 to the end
//   50      rest  pixel data: a JPEG of all frames stacked (width x height * frames) when
//                 flagged so, else one zlib stream (level 9) of the pixel block
// The pixel block is frames x height x width x 4 bytes: blue, green, red, alpha, rows
// from the top, frame n from n x width x height x 4.
//
// Reading is bounded by what the cell holds and by the picture limits of image import
// (kMaxImagePixels): a header asking for more is refused before anything is allocated,
// pixel data that inflates beyond the block is cut at the block's end, and a JPEG of
// another size is copied only where both overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/images/ZnImageCommon.h"
#include "foundation/platform/Types.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

inline constexpr uint8_t kPictureCellType = 4;
inline constexpr uint8_t kLayeredImageCellType = 13;
inline constexpr uint8_t kImageAddressCellType = 14;
inline constexpr int32_t kPictureVersion = 0x202;
inline constexpr int32_t kPictureHeaderSize = 50;  // data bytes before the pixel data
inline constexpr int32_t kPictureJpegQuality = 85;

class TZnBitmap : public IZnBitmap {
 public:
  TZnBitmap() = default;
  // Decodes the picture cell (LoadFromCell).
  static std::unique_ptr<TZnBitmap> CreateFromCell(PCell cell);

  // Decodes a picture cell: the pixels held before are dropped first, and stay dropped
  // when the cell is refused ("Ячейка не изображение", "Не поддерживаемая версия
  // изображения", "Не совпадает контрольная сумма изображения", or the size error).
  void LoadFromCell(PCell cell);
  // A new picture cell (the caller's) of the pixels and header, version 0x202. A cell over
  // the cell limit raises "Размер ячейки >8Mb" and changes nothing.
  PCell SaveToCell() override;
  // The kept cell: the one decoded, or the one packed on the first call (the picture's).
  PCell GetCell();

  // The picture header inside a picture cell's data; a cell too short to hold one gives
  // the empty header. check (when given) receives the check value.
  static TZnImageHeader CellHeader(PCell cell, TImageCheck* check = nullptr);

  const TZnImageHeader& Header() const { return header_; }
  int32_t Width() const { return header_.Width; }
  int32_t Height() const { return header_.Height; }
  uint8_t Flags() const { return header_.Flags; }
  const TImageCheck& Check() const { return check_; }

  // IZnBitmap. A changed size, count or flag drops the kept cell and JPEG stream.
  uint8_t FormatFlags() const override { return header_.Flags; }
  void SetFormatFlags(uint8_t flags) override;
  int32_t FrameWidth() const override { return header_.Width; }
  int32_t FrameHeight() const override { return header_.Height; }
  void SetFrameSize(int32_t width, int32_t height) override;
  int32_t FrameCount() const override { return header_.FrameCount; }
  // Resizes an existing pixel block to the new total (frames kept from the first).
  void SetFrameCount(int32_t count) override;
  // The pixels of frame n (allocated on first need); nil outside 0 .. count - 1.
  uint8_t* FramePixels(int32_t index) override;
  int32_t FrameRowBytes() const override { return RowStride(); }

  void SetFramesPerSecond(int32_t fps) { header_.FramesPerSecond = fps; }
  void SetAnimationMode(uint8_t mode) { header_.AnimationMode = mode; }

  // The frame that main-thread drawing blends.
  int32_t CurrentFrame() const { return currentFrame_; }
  void SetCurrentFrame(int32_t frame) { currentFrame_ = frame; }
  uint8_t* CurrentFramePixels() { return FramePixels(currentFrame_); }
  // Read-only pixels of frame n, nil when there are none; never allocates.
  const uint8_t* PixelsOf(int32_t frame) const;
  bool HasPixels() const { return !pixels_.empty(); }

  // Allocates the zero-filled block when absent; a size out of range raises EZnImage.
  void AllocPixels();
  int64_t FrameSize() const;
  int32_t RowStride() const { return header_.Width * 4; }
  int64_t MemorySize() const;

  // A new single-frame picture of width x height holding the frame resampled, with this
  // picture's flags; nil when this picture or the target is narrower or lower than 2.
  std::unique_ptr<TZnBitmap> Resample(int32_t frame, int32_t width, int32_t height) const;
  // The pixels inside `window` (in the coordinates of the width x height result) of what
  // Resample gives, computed for that window only, so that a layer far larger than the
  // area it is drawn in costs what is visible of it. The limits are those of the whole
  // result; nil where Resample gives nil or where the window holds no pixel of it.
  std::unique_ptr<TZnBitmap> ResampleWindow(int32_t frame, int32_t width, int32_t height,
                                            const TRect& window) const;

 private:
  void DropPacked();

  TZnImageHeader header_;
  std::vector<uint8_t> pixels_;
  TImageCheck check_{};
  int32_t currentFrame_ = 0;
  TCellPtr keptCell_;
  std::vector<uint8_t> jpeg_;  // the JPEG stream of the first packing of a JPEG picture
};

// Refuses a negative width, height or frame count and a pixel total over the picture
// limit, with EZnImage.
void CheckPictureSize(int64_t width, int64_t height, int64_t frames);

}  // namespace zn
