/*
 * Encodes pixels as PNG in memory and writes the bytes to the named file; the canvas form first
 * packs its rows into a surface and then goes the same way.
 */
#include "controls/platform/PngFile.h"

#include <cstring>

#include "controls/platform/Canvas.h"
#include "foundation/platform/Streams.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

void SavePng(const TPixelSurface& surface, std::string_view fileName) {
  // Encoding comes before the file is opened, so when the encoder throws no file has been created
  // yet.
  const std::vector<uint8_t> bytes = EncodePng(surface);
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void SavePng(const TCanvas& canvas, std::string_view fileName) {
  // The canvas's rows may be longer than its width; the encoder takes packed rows.
  TPixelSurface copy;
  copy.Width = canvas.Width();
  copy.Height = canvas.Height();
  copy.Pixels.resize(static_cast<std::size_t>(copy.RowBytes()) * copy.Height);
  for (int32_t y = 0; y < copy.Height; ++y)
    std::memcpy(copy.Row(y), canvas.Bits() + static_cast<std::size_t>(y) * canvas.Stride(),
                static_cast<std::size_t>(copy.RowBytes()));
  SavePng(copy, fileName);
}

}  // namespace zn
