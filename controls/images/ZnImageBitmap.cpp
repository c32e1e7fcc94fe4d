/*
 * Converts picture cells to a block of 32-bit pixels and back, and makes resampled copies of
 * single frames. LoadFromCell checks a cell, allocates the block and decodes a JPEG strip or a
 * zlib stream into it; SaveToCell packs the block again behind a fresh header. The block is
 * allocated lazily, and an empty pixels_ means either not allocated or a picture without pixels.
 * The kept cell and the JPEG stream are packed forms of the current header and pixels, so the
 * setters for flags, size and count discard them through DropPacked. Resampling builds a list of
 * weighted source indices per axis, then filters across and down.
 */
#include "controls/images/ZnImageBitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/MD5.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "store/blobs/ImageCodecs.h"

namespace zn {

namespace {

// Data offsets of the picture cell's fields.
constexpr int32_t kOffSignature = 0;
constexpr int32_t kOffVersion = 4;
constexpr int32_t kOffWidth = 8;
constexpr int32_t kOffHeight = 12;
constexpr int32_t kOffFlags = 16;
// Eight bytes from 17 end at 25, so the integers after this field are unaligned and are read and
// written through byte pointers.
constexpr int32_t kOffReserved = 17;
constexpr int32_t kOffFrameCount = 25;
constexpr int32_t kOffFps = 29;
constexpr int32_t kOffMode = 33;
constexpr int32_t kOffCheck = 34;

void PutHeader(uint8_t* data, const TZnImageHeader& h) {
  PutI32(data + kOffWidth, h.Width);
  PutI32(data + kOffHeight, h.Height);
  data[kOffFlags] = h.Flags;
  std::memcpy(data + kOffReserved, h.Reserved.data(), h.Reserved.size());
  PutI32(data + kOffFrameCount, h.FrameCount);
  PutI32(data + kOffFps, h.FramesPerSecond);
  data[kOffMode] = h.AnimationMode;
}

TZnImageHeader GetHeader(const uint8_t* data) {
  TZnImageHeader h;
  h.Width = GetI32(data + kOffWidth);
  h.Height = GetI32(data + kOffHeight);
  h.Flags = data[kOffFlags];
  std::memcpy(h.Reserved.data(), data + kOffReserved, h.Reserved.size());
  h.FrameCount = GetI32(data + kOffFrameCount);
  h.FramesPerSecond = GetI32(data + kOffFps);
  h.AnimationMode = data[kOffMode];
  return h;
}

// Inflates one zlib stream into the block: as much as the block holds; what the stream
// gives beyond it is ignored, and a stream that ends early leaves the rest as it was.
void InflateInto(const uint8_t* in, std::size_t inSize, uint8_t* out, std::size_t outSize) {
  // An empty vector may have a null data pointer, which inflate answers with a stream error; an
  // empty picture has nothing to decode anyway.
  if (outSize == 0) return;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZDecompressionError(z.msg ? z.msg : "inflateInit");
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(inSize);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outSize);
  int rc = Z_OK;
  // Until the stream ends or the block is full; an answer other than progress (the input
  // running out before the end included) is the stream's damage.
  do {
    rc = inflate(&z, Z_NO_FLUSH);
  } while (rc == Z_OK && z.avail_out > 0);
  // Frees zlib's state before the result is judged, so the throw below leaks nothing. zError
  // returns a static text that does not depend on the stream.
  inflateEnd(&z);
  // Z_OK here means the block filled up before the stream's end, which is accepted.
  if (rc != Z_OK && rc != Z_STREAM_END) throw EZDecompressionError(zError(rc));
}

// --- Resampling ---------------------------------------------------------------------------

struct TContributor {
  int32_t Index;
  float Weight;
};
using TContributors = std::vector<std::vector<TContributor>>;

// Cubic kernel of radius 2, used for enlarging. The two pieces meet at 1/18 for t = 1, and the
// second falls to 0 at t = 2. At whole distances the weights are 8/9 for the centre and 1/18 for
// each neighbour, which add up to 1.
float Mitchell(float x) {
  const float t = std::fabs(x);
  if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
  if (t < 2.0f) return (-7.0f / 3.0f * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

float Sinc(float x) {
  // The limit at 0, where the quotient would be 0/0.
  if (x == 0.0f) return 1.0f;
  const float px = static_cast<float>(M_PI) * x;
  return std::sin(px) / px;
}

// Sinc windowed by a wider sinc, radius 3, used for shrinking. Its negative lobes can push a sum
// below 0 or above 255, which is why ToByte clamps.
float Lanczos3(float x) {
  if (std::fabs(x) >= 3.0f) return 0.0f;
  return Sinc(x) * Sinc(x / 3.0f);
}

// For the target indices first .. first + count - 1 of an axis `target` long, the source
// indices and weights that make each; entry i is target index first + i.
TContributors Contributors(int32_t source, int32_t target, int32_t first, int32_t count) {
  // Maps the first and last target pixels onto the first and last source pixels: 3 to 5 gives 4/2
  // = 2, so target 4 is centred on source 2. A one-pixel source would divide by 0 and takes the
  // plain ratio.
  const float scale = source == 1 ? static_cast<float>(target) / static_cast<float>(source)
                                  : static_cast<float>(target - 1) / static_cast<float>(source - 1);
  const bool up = scale >= 1.0f;
  // Shrinking stretches the kernel over more source pixels and divides each weight by the same
  // factor, so the sum stays near 1. For 9 to 5 the scale is 0.5, the factor 2 and the reach 6
  // source pixels either side.
  const float filterScale = up ? 1.0f : 1.0f / scale;
  const float support = up ? 2.0f : 3.0f / scale;
  TContributors all(static_cast<std::size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    // Uses the index in the whole axis, not in the window, so a windowed result has the same
    // weights as the full one.
    const float center = static_cast<float>(first + n) / scale;
    const int32_t low = static_cast<int32_t>(std::floor(center - support));
    const int32_t high = static_cast<int32_t>(std::ceil(center + support));
    for (int32_t j = low; j <= high; ++j) {
      const float x = (center - static_cast<float>(j)) / filterScale;
      const float weight = (up ? Mitchell(x) : Lanczos3(x)) / filterScale;
      if (weight == 0.0f) continue;
      // Indices beyond the ends are folded back inside: with source 3, j = -1 reads 1 and j = 3
      // reads 2. An index may therefore occur twice in a list, and its weights simply add up.
      int32_t index = j < 0 ? -j : (j >= source ? 2 * source - j - 1 : j);
      // A kernel wider than the axis can fold past the other end: with source 2, j = -2 gives 2,
      // which is clamped to 1.
      index = std::clamp(index, 0, source - 1);
      all[static_cast<std::size_t>(n)].push_back({index, weight});
    }
  }
  return all;
}

uint8_t ToByte(float sum) {
  if (!(sum >= 0.0f)) return 0;  // below 0, or not a number
  if (sum > 255.0f) return 255;
  // The fraction is cut, not rounded: 254.9 gives 254.
  return static_cast<uint8_t>(sum);
}

}  // namespace

// The order of the tests matters: each factor is bounded before it is multiplied, so no product is
// formed from a negative or oversized value.
void CheckPictureSize(int64_t width, int64_t height, int64_t frames) {
  // The frame count is bounded also where a side is 0: an empty picture of two billion
  // frames holds no pixels, but whoever walks its frames walks them all.
  // The sides are bounded also without frames: the size of one frame is computed from
  // them whatever the count.
  if (width < 0 || height < 0 || frames < 0 || frames > kMaxImagePixels ||
      width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels ||
      width * height * frames > kMaxImagePixels) {
    RaiseImageErrorFmt("Недопустимый размер изображения: %d x %d, кадров %d"_cp,
                       {width, height, frames});
  }
}

std::unique_ptr<TZnBitmap> TZnBitmap::CreateFromCell(PCell cell) {
  auto picture = std::make_unique<TZnBitmap>();
  picture->LoadFromCell(cell);
  return picture;
}

// Reads only the stored fields: neither the version nor the check value is verified. A cell of
// another type also gives the empty header, with check zeroed.
TZnImageHeader TZnBitmap::CellHeader(PCell cell, TImageCheck* check) {
  if (CellGetType(cell) != kPictureCellType || CellGetDataSize(cell) < kPictureHeaderSize) {
    if (check) check->fill(0);
    return {};
  }
  const uint8_t* data = CellGetData(cell);
  if (check) std::memcpy(check->data(), data + kOffCheck, check->size());
  return GetHeader(data);
}

void TZnBitmap::LoadFromCell(PCell cell) {
  pixels_.clear();
  pixels_.shrink_to_fit();
  DropPacked();
  if (CellGetType(cell) != kPictureCellType || CellGetDataSize(cell) < kPictureHeaderSize) {
    RaiseError("Ячейка не изображение"_cp);
  }
  const uint8_t* data = CellGetData(cell);
  const int32_t size = CellGetDataSize(cell);
  (void)kOffSignature;
  // Only newer versions are refused; lower numbers are read with the same layout.
  if (GetI32(data + kOffVersion) > kPictureVersion) {
    RaiseError("Не поддерживаемая версия изображения"_cp);
  }
  const TZnImageHeader header = GetHeader(data);
  TImageCheck check;
  std::memcpy(check.data(), data + kOffCheck, check.size());
  const uint8_t* body = data + kPictureHeaderSize;
  const std::size_t bodySize = static_cast<std::size_t>(size - kPictureHeaderSize);
  // The check covers the packed bytes but not the header, so the header's sizes still need
  // CheckPictureSize below.
  if (MD5Buffer(body, static_cast<int64_t>(bodySize)) != check) {
    RaiseError("Не совпадает контрольная сумма изображения"_cp);
  }
  CheckPictureSize(header.Width, header.Height, header.FrameCount);

  // Members change only after every check on the cell has passed; a cell refused earlier leaves
  // the old header with no pixels.
  header_ = header;
  check_ = check;
  currentFrame_ = 0;
  // Lets GetCell return this cell without packing the pixels again.
  keptCell_.reset(CellCopy(cell));
  AllocPixels();
  try {
    if (header_.Flags & kPictureJpeg) {
      const TDecodedImage decoded = DecodeJpeg(body, bodySize);
      // The JPEG holds the frames stacked: three frames 50 high make 150 rows. Rows or columns it
      // lacks keep the zeros from AllocPixels.
      const int32_t rows = std::min(header_.Height * header_.FrameCount, decoded.Surface.Height);
      const std::size_t rowBytes =
          static_cast<std::size_t>(std::min(header_.Width, decoded.Surface.Width)) * 4;
      for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(pixels_.data() + static_cast<std::size_t>(r) * RowStride(),
                    decoded.Surface.Row(r), rowBytes);
      }
    } else {
      InflateInto(body, bodySize, pixels_.data(), pixels_.size());
    }
  } catch (...) {
    // Discards a half-decoded block. The new header stays, so a later AllocPixels gives a zeroed
    // block of that size.
    pixels_.clear();
    DropPacked();
    throw;
  }
}

PCell TZnBitmap::SaveToCell() {
  // A picture whose pixels were never touched is saved as zeros.
  AllocPixels();
  std::vector<uint8_t> packed;
  const std::vector<uint8_t>* stream = &packed;
  if (header_.Flags & kPictureJpeg) {
    // The encoded strip is kept in jpeg_ and reused by later saves until DropPacked clears it.
    if (jpeg_.empty() && !pixels_.empty()) {
      TPixelSurface strip;
      strip.Width = header_.Width;
      strip.Height = header_.Height * header_.FrameCount;
      strip.Pixels = pixels_;
      jpeg_ = EncodeJpeg(strip, kPictureJpegQuality);
    }
    stream = &jpeg_;
  } else {
    packed = DeflateBuffer(pixels_.data(), static_cast<int32_t>(pixels_.size()), zcMax);
  }
  const int64_t dataSize = static_cast<int64_t>(stream->size()) + kPictureHeaderSize;
  // Tested before the cell is allocated, so the refusal leaves no cell behind.
  if (dataSize + CELL_HEADER_SIZE > CELL_MAX_SIZE) RaiseError("Размер ячейки >8Mb"_cp);
  PCell cell = CellAllocate(kPictureCellType, static_cast<int32_t>(dataSize));
  uint8_t* data = CellGetData(cell);
  // Four bytes take in the literal's terminating zero.
  std::memcpy(data + kOffSignature, "zni", 4);
  PutI32(data + kOffVersion, kPictureVersion);
  PutHeader(data, header_);
  // Digest of the packed stream, not of the pixels, matching what LoadFromCell verifies.
  const TDigest digest = MD5Buffer(stream->data(), static_cast<int64_t>(stream->size()));
  std::memcpy(data + kOffCheck, digest.data(), digest.size());
  if (!stream->empty()) std::memcpy(data + kPictureHeaderSize, stream->data(), stream->size());
  return cell;
}

// The picture owns the returned cell; it is released when DropPacked runs or another cell is
// loaded.
PCell TZnBitmap::GetCell() {
  if (!keptCell_) keptCell_.reset(SaveToCell());
  return keptCell_.get();
}

void TZnBitmap::DropPacked() {
  keptCell_.reset();
  jpeg_.clear();
}

// The pixels stay as they are; the flags decide how the next save packs them.
void TZnBitmap::SetFormatFlags(uint8_t flags) {
  if (flags == header_.Flags) return;
  header_.Flags = flags;
  DropPacked();
}

void TZnBitmap::SetFrameSize(int32_t width, int32_t height) {
  if (width == header_.Width && height == header_.Height) return;
  // Checked before anything changes, so a refused size leaves the picture intact.
  CheckPictureSize(width, height, header_.FrameCount);
  header_.Width = width;
  header_.Height = height;
  // Old pixels are not rescaled: the next AllocPixels starts from zeros at the new size.
  pixels_.clear();
  DropPacked();
}

void TZnBitmap::SetFrameCount(int32_t count) {
  if (count == header_.FrameCount) return;
  CheckPictureSize(header_.Width, header_.Height, count);
  header_.FrameCount = count;
  // Frames lie one after another, so resizing keeps the leading ones. With 10 x 10 frames, going
  // from 2 to 3 grows 800 bytes to 1200, the last 400 zero.
  if (!pixels_.empty()) pixels_.resize(static_cast<std::size_t>(FrameSize() * count));
  if (currentFrame_ >= count) currentFrame_ = 0;
  DropPacked();
}

int64_t TZnBitmap::FrameSize() const {
  // The cast comes first so that the whole product is computed in 64 bits.
  return static_cast<int64_t>(header_.Width) * header_.Height * 4;
}

void TZnBitmap::AllocPixels() {
  if (!pixels_.empty()) return;
  CheckPictureSize(header_.Width, header_.Height, header_.FrameCount);
  pixels_.assign(static_cast<std::size_t>(FrameSize() * header_.FrameCount), 0);
}

uint8_t* TZnBitmap::FramePixels(int32_t index) {
  if (index < 0 || index >= header_.FrameCount) return nullptr;
  AllocPixels();
  // Still empty after allocation when a side is 0.
  if (pixels_.empty()) return nullptr;
  return pixels_.data() + static_cast<std::size_t>(FrameSize() * index);
}

const uint8_t* TZnBitmap::PixelsOf(int32_t frame) const {
  if (frame < 0 || frame >= header_.FrameCount || pixels_.empty()) return nullptr;
  return pixels_.data() + static_cast<std::size_t>(FrameSize() * frame);
}

// Counts the pixel block at full size even while it is not allocated.
int64_t TZnBitmap::MemorySize() const {
  return static_cast<int64_t>(sizeof(TZnBitmap)) + FrameSize() * header_.FrameCount +
         CellGetSize(keptCell_.get());
}

std::unique_ptr<TZnBitmap> TZnBitmap::Resample(int32_t frame, int32_t width,
                                               int32_t height) const {
  return ResampleWindow(frame, width, height, TRect{0, 0, width, height});
}

std::unique_ptr<TZnBitmap> TZnBitmap::ResampleWindow(int32_t frame, int32_t width,
                                                     int32_t height, const TRect& window) const {
  const int32_t sw = header_.Width, sh = header_.Height;
  // Contributors divides by source - 1 and by the scale, so a side of 1 cannot be mapped end to
  // end.
  if (sw < 2 || sh < 2 || width < 2 || height < 2) return nullptr;
  const uint8_t* source = PixelsOf(frame);
  if (source == nullptr) return nullptr;
  CheckPictureSize(width, height, 1);
  // Bounds the intermediate picture, which has the target's width but the source's height.
  CheckPictureSize(width, sh, 1);
  // Clips the window to the result: for a width of 100, a window from -10 to 30 gives left 0 and
  // ww 30.
  const int32_t left = std::max(window.Left, 0), top = std::max(window.Top, 0);
  const int32_t ww = std::min(window.Right, width) - left;
  const int32_t wh = std::min(window.Bottom, height) - top;
  if (ww <= 0 || wh <= 0) return nullptr;

  // Across: window width x source height.
  const TContributors across = Contributors(sw, width, left, ww);
  // Keeps all source rows, because the pass down may draw on any of them.
  std::vector<uint8_t> middle(static_cast<std::size_t>(ww) * sh * 4);
  for (int32_t y = 0; y < sh; ++y) {
    const uint8_t* row = source + static_cast<std::size_t>(y) * sw * 4;
    uint8_t* out = middle.data() + static_cast<std::size_t>(y) * ww * 4;
    for (int32_t x = 0; x < ww; ++x) {
      // The four channels, alpha included, are filtered independently.
      for (int32_t c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (const TContributor& k : across[static_cast<std::size_t>(x)])
          sum += k.Weight * static_cast<float>(row[k.Index * 4 + c]);
        out[x * 4 + c] = ToByte(sum);
      }
    }
  }

  // Down: the window of the result.
  auto result = std::make_unique<TZnBitmap>();
  result->header_.Width = ww;
  result->header_.Height = wh;
  result->header_.Flags = header_.Flags;
  result->header_.FrameCount = 1;
  result->AllocPixels();
  // Indices here are source rows, which are also the rows of middle; top shifts the targets to the
  // window.
  const TContributors down = Contributors(sh, height, top, wh);
  const std::size_t middleRow = static_cast<std::size_t>(ww) * 4;
  for (int32_t x = 0; x < ww; ++x) {
    for (int32_t y = 0; y < wh; ++y) {
      uint8_t* out = result->pixels_.data() + static_cast<std::size_t>(y) * middleRow + x * 4;
      for (int32_t c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (const TContributor& k : down[static_cast<std::size_t>(y)])
          sum += k.Weight * static_cast<float>(middle[k.Index * middleRow + x * 4 + c]);
        out[c] = ToByte(sum);
      }
    }
  }
  return result;
}

}  // namespace zn
