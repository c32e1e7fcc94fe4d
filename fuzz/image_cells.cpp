// Pictures and layered images from outside bytes: the input as a picture cell (type 4),
// as a layered-image cell (type 13) and as an address cell (type 14) of an image, and as
// the contents of a ".zni" file. Whatever decodes is packed again and read back: a
// picture must come back with the same header and (unless lossy) the same pixels, an
// image with the same layer count. A refused cell must leave a picture without pixels
// and an image with the layers it had.
#include <cstring>
#include <memory>
#include <vector>

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageBitmap.h"
#include "foundation/ExtCells.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

namespace {

// The largest picture (pixels of all frames) that is packed again and compared.
constexpr int64_t kRoundTripPixels = int64_t{1} << 20;

// Packs the picture and reads the cell back into a second picture.
void PictureRoundTrip(TZnBitmap& picture) {
  // A few bytes may inflate to the largest picture the format allows (32 Mi pixels);
  // packing that again and comparing it frame by frame is the same code at a cost that
  // only exceeds the run's time bound, so the round trip is for the smaller pictures.
  const TZnImageHeader& size = picture.Header();
  if (static_cast<int64_t>(size.Width) * size.Height * size.FrameCount > kRoundTripPixels) return;
  PCell packed = nullptr;
  if (!fuzz::Try([&] { packed = picture.SaveToCell(); })) return;
  TCellPtr owned(packed);
  TZnBitmap again;
  fuzz::Expect(fuzz::Try([&] { again.LoadFromCell(packed); }), "a packed picture reads back");
  const TZnImageHeader& a = picture.Header();
  const TZnImageHeader& b = again.Header();
  fuzz::Expect(a.Width == b.Width && a.Height == b.Height && a.FrameCount == b.FrameCount &&
                   a.Flags == b.Flags && a.FramesPerSecond == b.FramesPerSecond &&
                   a.AnimationMode == b.AnimationMode,
               "the header comes back");
  if ((a.Flags & kPictureJpeg) != 0 || picture.FrameSize() == 0) return;
  for (int32_t f = 0; f < a.FrameCount; ++f) {
    const uint8_t* x = picture.PixelsOf(f);
    const uint8_t* y = again.PixelsOf(f);
    if (x == nullptr || y == nullptr) continue;
    fuzz::Expect(std::memcmp(x, y, static_cast<std::size_t>(picture.FrameSize())) == 0,
                 "the pixels come back");
  }
}

void AsPicture(PCell cell) {
  TZnBitmap picture;
  if (fuzz::Try([&] { picture.LoadFromCell(cell); })) {
    PictureRoundTrip(picture);
  } else {
    fuzz::Expect(!picture.HasPixels(), "a refused picture keeps no pixels");
  }
}

// The pixels of one frame of every layer's picture; more than the round trip's bound
// when a layer cannot tell.
int64_t LayerPixels(TZnImage& image) {
  int64_t pixels = 0;
  for (int32_t i = 0; i < image.PartCount(); ++i) {
    TZnImageHeader info;
    if (!fuzz::Try([&] { info = image.Part(i).GetInfo(); })) return kRoundTripPixels + 1;
    pixels += static_cast<int64_t>(info.Width) * info.Height;
  }
  return pixels;
}

// Draws the image small (the layers' pictures decoded, resized and blended), saves it and reads the saved cell into another image.
void ImageRoundTrip(TZnImage& image) {
  TPixelSurface surface;
  surface.Width = 16;
  surface.Height = 16;
  surface.Pixels.assign(16 * 16 * 4, 0x80);
  // Shrinking costs what the source holds: a few bytes may inflate to a layer of millions
  // of pixels, whose resizing is the same code as a small one's at a cost beyond the run's
  // time bound, so only images of smaller layers are drawn.
  if (LayerPixels(image) <= kRoundTripPixels) image.Draw(surface, TRect{0, 0, 16, 16});
  PCell saved = nullptr;
  if (!fuzz::Try([&] { saved = image.SaveToCell(); })) return;
  TCellPtr owned(saved);
  TZnImage again;
  fuzz::Expect(fuzz::Try([&] { again.LoadFromCell(saved); }), "a saved image reads back");
  fuzz::Expect(again.PartCount() == image.PartCount(), "the layers come back");
}

void AsImage(PCell cell) {
  TZnImage image;
  image.SetName("res>folder:::res>add", kDefaultImageStore);
  const int32_t before = image.PartCount();
  if (fuzz::Try([&] { image.LoadFromCell(cell); })) {
    ImageRoundTrip(image);
  } else {
    fuzz::Expect(image.PartCount() == before, "a refused cell keeps the layers");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<std::size_t>(CELL_MAX_SIZE - CELL_HEADER_SIZE)) return 0;
  const int32_t n = static_cast<int32_t>(size);
  fuzz::TCellBalance balance;
  {
    TCellPtr picture(CellCreate(kPictureCellType, data, n));
    AsPicture(picture.get());
  }
  // The caches keep released pictures for reuse (up to a count, whatever their size): a
  // manager of its own per input frees them with it, so that every block is balanced and
  // the pictures of one input do not pile up over the run.
  RegisterImageManager();
  {
    TCellPtr layered(CellCreate(kLayeredImageCellType, data, n));
    AsImage(layered.get());
    TCellPtr address(CellCreate(kImageAddressCellType, data, n));
    AsImage(address.get());

    const std::string path = fuzz::WriteInput(data, size, "input.zni");
    PCell loaded = nullptr;
    if (fuzz::Try([&] { loaded = CellLoadFromFile(path); })) {
      TCellPtr file(loaded);
      if (CellGetType(loaded) == kPictureCellType) AsPicture(loaded);
      else AsImage(loaded);
    }
  }
  UnregisterImageManager();
  return 0;
}
