// The picture readers of image import: a file of outside bytes decoded as a Windows
// bitmap, an icon, a PNG or a JPEG (the first byte picks the reader the rest is given
// to). A picture that decodes is within the size limits and has all its pixels; a small
// one is written as a 32-bit bitmap and as a PNG, and each reads back to its pixels (the
// PNG without the alpha, which it does not keep).
#include <cstddef>
#include <vector>

#include "fuzz/ModelSupport.h"
#include "store/blobs/ImageCodecs.h"

using namespace zn;

namespace {

// The largest picture written again, so that an input stays quick.
constexpr int64_t kRewrittenPixels = 64 * 1024;

TDecodedImage Decode(uint8_t reader, const uint8_t* data, std::size_t size) {
  switch (reader % 4) {
    case 0:
      return DecodeBmp(data, size);
    case 1:
      return DecodeIco(data, size);
    case 2:
      return DecodePng(data, size);
    default:
      return DecodeJpeg(data, size);
  }
}

void CheckSurface(const TPixelSurface& s) {
  fuzz::Expect(s.Width >= 1 && s.Width <= kMaxImageSide && s.Height >= 1 &&
                   s.Height <= kMaxImageSide && int64_t{s.Width} * s.Height <= kMaxImagePixels,
               "a decoded picture is within the limits");
  fuzz::Expect(s.Pixels.size() == static_cast<std::size_t>(s.Width) * s.Height * 4,
               "a decoded picture has all its pixels");
}

void WrittenAgain(const TPixelSurface& s) {
  std::vector<uint8_t> bmp;
  fuzz::Expect(fuzz::Try([&] { bmp = EncodeBmp32(s); }), "a decoded picture writes as a bitmap");
  TDecodedImage back;
  fuzz::Expect(fuzz::Try([&] { back = DecodeBmp(bmp.data(), bmp.size()); }),
               "a written bitmap reads");
  fuzz::Expect(back.Is32Bit && back.Surface.Width == s.Width && back.Surface.Height == s.Height &&
                   back.Surface.Pixels == s.Pixels,
               "a written bitmap reads to the same pixels");

  std::vector<uint8_t> png;
  fuzz::Expect(fuzz::Try([&] { png = EncodePng(s); }), "a decoded picture writes as a PNG");
  fuzz::Expect(fuzz::Try([&] { back = DecodePng(png.data(), png.size()); }), "a written PNG reads");
  bool same = back.Surface.Width == s.Width && back.Surface.Height == s.Height &&
              back.Surface.Pixels.size() == s.Pixels.size();
  for (std::size_t i = 0; same && i < s.Pixels.size(); i += 4) {
    same = back.Surface.Pixels[i] == s.Pixels[i] && back.Surface.Pixels[i + 1] == s.Pixels[i + 1] &&
           back.Surface.Pixels[i + 2] == s.Pixels[i + 2] && back.Surface.Pixels[i + 3] == 0xFF;
  }
  fuzz::Expect(same, "a written PNG reads to the same colours, opaque");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TDecodedImage image;
  if (!fuzz::Try([&] { image = Decode(data[0], data + 1, size - 1); })) return 0;
  CheckSurface(image.Surface);
  if (int64_t{image.Surface.Width} * image.Surface.Height <= kRewrittenPixels)
    WrittenAgain(image.Surface);
  return 0;
}
