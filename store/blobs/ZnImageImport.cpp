/*
 * Turns picture files into picture cells and draws images back into files. On the way in, the
 * extension gives a format number, a codec decodes the bytes, and the decoded surface is copied
 * into a picture that saves itself as a cell. On the way out, the image is drawn on a white
 * surface, encoded and written. The ".zni" format skips codecs and drawing both ways, since such a
 * file already holds a cell. Building a picture and exporting ".zni" need the image services
 * installed beforehand, while decoding alone does not use them.
 */
#include "store/blobs/ZnImageImport.h"

#include <cstring>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"

namespace zn {

namespace {

// Changes only A to Z, byte by byte, so the result does not depend on the locale and other bytes
// stay as they are.
std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

IZnImageServices& Services() {
  IZnImageServices* services = ImageServices();
  if (!services) RaiseError("Сервисы изображений не установлены"_cp);
  return *services;
}

// The rest of the stream, bounded.
std::vector<uint8_t> ReadRest(TStream& stream) {
  // Counts from the current position, and the bound is tested before memory is reserved. A
  // position past the end gives a negative count and raises too; an empty rest gives an empty
  // vector, left to the decoder.
  const int64_t left = stream.Size() - stream.Position();
  if (left < 0 || left > kMaxImageFileSize) {
    RaiseErrorFmt("Файл изображения слишком велик: %d байт"_cp, {left});
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(left));
  if (left > 0) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(left));
  return bytes;
}

// A 32-bit surface of the size, filled white and opaque, with the image drawn into it.
TPixelSurface DrawOnWhite(IZnImage& image, int32_t width, int32_t height) {
  CheckImageSize(width, height);
  TPixelSurface surface = MakeSurface(width, height, 0xFF, 0xFF, 0xFF, 0xFF);
  image.Draw(surface, TRect{0, 0, width, height});
  return surface;
}

// Callers encode into memory first, so a failure in drawing or encoding comes before the target
// file is opened.
void WriteFile(std::string_view fileName, const std::vector<uint8_t>& bytes) {
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

int32_t TZnImageImport::FormatByExt(std::string_view fileName) {
  const std::string ext = LowerAscii(ExtractFileExt(fileName));
  if (ext == ".jpg" || ext == ".jpeg") return kImageFormatJpeg;
  if (ext == ".png") return kImageFormatPng;
  if (ext == ".bmp") return kImageFormatBmp;
  if (ext == ".ico") return kImageFormatIco;
  if (ext == ".zni") return kImageFormatZni;
  return kImageFormatUnknown;
}

PCell TZnImageImport::LoadFromFile(std::string_view fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(FormatByExt(fileName), file);
}

PCell TZnImageImport::LoadFromStream(int32_t format, TStream& stream) {
  if (format == kImageFormatZni) {
    // The file is one whole cell: its header must claim exactly the bytes there are.
    const int64_t start = stream.Position();
    const int64_t left = stream.Size() - start;
    if (left < CELL_HEADER_SIZE) RaiseError("Размер ячейки меньше размера заголовка"_cp);
    if (left > CELL_MAX_SIZE) RaiseError("Размер ячейки >8Mb"_cp);
    uint8_t header[CELL_HEADER_SIZE];
    stream.ReadBuffer(header, CELL_HEADER_SIZE);
    // The low 24 bits of the header are the cell's size with the header included; the top byte is
    // masked off. A header value of 0x05000120 needs exactly 0x120 = 288 bytes left.
    if ((GetU32(header) & 0xFFFFFF) != left) {
      RaiseError("Размер ячейки в заголовке не совпадает с размером данных"_cp);
    }
    // The header was read only for the check, and the cell loader must see it again.
    stream.SetPosition(start);
    return CellLoadFromStream(stream);
  }
  const TDecodedImage bitmap = LoadBitmap(format, stream);
  return FromBitmap(bitmap, 1, true)->SaveToCell();
}

TDecodedImage TZnImageImport::LoadBitmap(int32_t format, TStream& stream) {
  // Refuses 0 and 5 before reading anything. It relies on formats 1 to 4 being contiguous, and
  // leaves the default branch below to icons alone.
  if (format < kImageFormatJpeg || format > kImageFormatIco) {
    RaiseError("Формат изображения пока не поддерживается"_cp);
  }
  const std::vector<uint8_t> bytes = ReadRest(stream);
  switch (format) {
    case kImageFormatJpeg:
      return DecodeJpeg(bytes.data(), bytes.size());
    case kImageFormatPng:
      return DecodePng(bytes.data(), bytes.size());
    case kImageFormatBmp:
      return DecodeBmp(bytes.data(), bytes.size());
    default:
      return DecodeIco(bytes.data(), bytes.size());
  }
}

TDecodedImage TZnImageImport::LoadIcon(TStream& stream, int32_t side) {
  const std::vector<uint8_t> bytes = ReadRest(stream);
  return DecodeIco(bytes.data(), bytes.size(), side);
}

TDecodedImage TZnImageImport::LoadIconFile(std::string_view fileName, int32_t side) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  const int32_t format = FormatByExt(fileName);
  // The side matters only for ".ico"; a ".zni" or unknown extension raises in LoadBitmap.
  return format == kImageFormatIco ? LoadIcon(file, side) : LoadBitmap(format, file);
}

std::unique_ptr<IZnBitmap> TZnImageImport::FromBitmap(const TDecodedImage& bitmap, int32_t count,
                                                      bool horizontal) {
  if (count < 1) RaiseErrorFmt("Неверное число кадров: %d"_cp, {count});
  const TPixelSurface& source = bitmap.Surface;
  // Integer division drops the remainder: 100 pixels in 3 frames give 33 each, and the last column
  // is lost.
  const int32_t width = horizontal ? source.Width / count : source.Width;
  const int32_t height = horizontal ? source.Height : source.Height / count;
  std::unique_ptr<IZnBitmap> picture = Services().NewBitmap();
  picture->SetFormatFlags(bitmap.Is32Bit ? kZnBitmapAlpha : kZnBitmapJpeg);
  picture->SetFrameSize(width, height);
  picture->SetFrameCount(count);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // A strip with fewer pixels than frames gives a zero size; the picture then returns with no
  // pixels copied.
  if (rowBytes == 0 || height == 0) return picture;
  // The copy below assumes 4 bytes per pixel and rows without padding, so another row size must
  // stop here.
  if (picture->FrameRowBytes() != static_cast<int32_t>(rowBytes)) {
    AlgorithmicError("FromBitmap: FrameRowBytes");
  }
  for (int32_t b = 0; b < count; ++b) {
    uint8_t* frame = picture->FramePixels(b);
    for (int32_t r = 0; r < height; ++r) {
      // With 33-pixel frames, rowBytes is 132 and frame 2 starts at byte 264 of each row. In a
      // vertical strip with height 10, row 3 of frame 2 is source row 23.
      const uint8_t* src = horizontal ? source.Row(r) + static_cast<std::size_t>(b) * rowBytes
                                      : source.Row(r + b * height);
      std::memcpy(frame + r * rowBytes, src, rowBytes);
    }
  }
  return picture;
}

void TZnImageImport::ExportToFile(IZnImage& image, std::string_view fileName, int32_t quality) {
  const std::string ext = LowerAscii(ExtractFileExt(fileName));
  if (ext == ".zni") {
    // The stored cell is written undrawn, so quality has no effect here.
    TCellPtr cell(Services().ReadStoredPicture(image.BasePartSource()));
    if (!cell) RaiseError("У изображения нет сохранённой картинки"_cp);
    CellSaveToFile(cell.get(), fileName);
    return;
  }
  // Export takes fewer extensions than import: ".jpeg" and ".ico" are refused, before any drawing.
  if (ext != ".bmp" && ext != ".jpg" && ext != ".png") {
    RaiseError("Неизвестное расширение файла"_cp);
  }
  const TSize size = image.GetSize();
  const TPixelSurface surface = DrawOnWhite(image, size.cx, size.cy);
  if (ext == ".bmp") {
    WriteFile(fileName, EncodeBmp32(surface));
  } else if (ext == ".jpg") {
    WriteFile(fileName, EncodeJpeg(surface, quality));
  } else {
    WriteFile(fileName, EncodePng(surface));
  }
}

// Writes bitmap data whatever the file's extension says.
void TZnImageImport::ExportToBitmapFile(IZnImage& image, std::string_view fileName, int32_t width,
                                        int32_t height) {
  WriteFile(fileName, EncodeBmp32(DrawOnWhite(image, width, height)));
}

}  // namespace zn
