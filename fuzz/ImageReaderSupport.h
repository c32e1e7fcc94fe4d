// The step of the picture-file reader targets: outside bytes as a whole file read
// through TZnImageImport as the image library dialog's import reads it. Format 1 to 4
// (JPEG, PNG, Windows bitmap, icon) go through LoadBitmap: a picture that decodes is
// within the size limits and has all its pixels. Format 5 (".zni") goes through
// LoadFromStream: a cell that loads is the whole file, and a picture cell among them
// decodes or is refused, leaking no cell either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controls/images/ZnImageBitmap.h"
#include "foundation/Cells.h"
#include "foundation/platform/Streams.h"
#include "fuzz/FuzzSupport.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageImport.h"

namespace zn::fuzz {

inline void ReadPictureFile(int32_t format, const uint8_t* data, std::size_t size) {
  // A file larger than a cell can hold is not worth the reader's time here.
  if (size > static_cast<std::size_t>(CELL_MAX_SIZE)) return;
  TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  if (format == kImageFormatZni) {
    TCellBalance balance;
    PCell cell = nullptr;
    if (!Try([&] { cell = TZnImageImport::LoadFromStream(kImageFormatZni, stream); })) return;
    TCellPtr owned(cell);
    Expect(cell != nullptr &&
               static_cast<std::size_t>(CellGetDataSize(cell)) + CELL_HEADER_SIZE == size,
           "a loaded cell is the whole file");
    if (CellGetType(cell) == kPictureCellType) {
      TZnBitmap picture;
      Try([&] { picture.LoadFromCell(cell); });
    }
    return;
  }
  TDecodedImage image;
  if (!Try([&] { image = TZnImageImport::LoadBitmap(format, stream); })) return;
  const TPixelSurface& s = image.Surface;
  Expect(s.Width >= 1 && s.Height >= 1 && int64_t{s.Width} * s.Height <= kMaxImagePixels,
         "a decoded picture is within the limits");
  Expect(s.Pixels.size() == static_cast<std::size_t>(s.Width) * s.Height * 4,
         "a decoded picture has all its pixels");
}

}  // namespace zn::fuzz
