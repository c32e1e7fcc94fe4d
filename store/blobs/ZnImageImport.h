// Image import and export: picture files become the system's picture cells, strips are
// cut into animation frames, and layered images are written back to picture files.
//
// Import formats by the lower-cased file extension:
//   1 ".jpg", ".jpeg"   2 ".png"   3 ".bmp"   4 ".ico"   5 ".zni"   0 anything else.
// A ".zni" file is one whole picture cell (its 4-byte header included), taken as it is.
// Export writes ".bmp", ".jpg", ".png" (the image drawn at its natural size on white) and
// ".zni" (the stored picture cell of the image's first layer).
//
// Pictures and images are the control set's (store/blobs/ZnImageServices.h); import and
// export need its services installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Streams.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

inline constexpr int32_t kImageFormatUnknown = 0;
inline constexpr int32_t kImageFormatJpeg = 1;
inline constexpr int32_t kImageFormatPng = 2;
inline constexpr int32_t kImageFormatBmp = 3;
inline constexpr int32_t kImageFormatIco = 4;
inline constexpr int32_t kImageFormatZni = 5;

class TZnImageImport {
 public:
  TZnImageImport() = delete;

  static int32_t FormatByExt(std::string_view fileName);
  // A new picture cell (owned by the caller) of the file.
  static PCell LoadFromFile(std::string_view fileName);
  static PCell LoadFromStream(int32_t format, TStream& stream);
  // The picture of the stream, decoded; formats 1 to 4.
  static TDecodedImage LoadBitmap(int32_t format, TStream& stream);
  // An icon file decoded, its alpha made from its mask when it has none of its own.
  static TDecodedImage LoadIcon(TStream& stream, int32_t side = 0);
  // A picture file by its extension; an icon file gives its entry of side x side pixels
  // when it has one (DecodeIco).
  static TDecodedImage LoadIconFile(std::string_view fileName, int32_t side);
  // A new picture of count frames cut from a strip: side by side when horizontal, one
  // under the other otherwise; the rest of a size that count does not divide is dropped.
  static std::unique_ptr<IZnBitmap> FromBitmap(const TDecodedImage& bitmap, int32_t count,
                                               bool horizontal);

  // Writes the image by the file's extension; quality is the JPEG quality (0 to 100).
  static void ExportToFile(IZnImage& image, std::string_view fileName, int32_t quality);
  // Writes a Windows bitmap of width x height, white, with the image drawn over all of it.
  static void ExportToBitmapFile(IZnImage& image, std::string_view fileName, int32_t width,
                                 int32_t height);
};

}  // namespace zn
