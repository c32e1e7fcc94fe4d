// Writes the seeds of the image target into <folder>/image_cells/: the data of picture
// cells (plain, with alpha and animated, JPEG, a built-in picture), of a layered-image
// cell with a picture and an empty layer, of an address cell, and a whole ".zni" file.
// Run once by hand (zn_fuzz_image_seeds fuzz/corpus) when the formats gain something new;
// the files it writes are the committed seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageBitmap.h"
#include "foundation/Foundation.h"
#include "foundation/platform/FileSystem.h"

using namespace zn;

namespace {

std::string gFolder;

void Write(const std::string& name, const uint8_t* bytes, std::size_t size) {
  WriteFileAtomic(gFolder + "/" + name, bytes, size);
}

// The data of the cell: what the target wraps into a cell of each type.
void WriteData(const std::string& name, PCell cell) {
  Write(name, CellGetData(cell), static_cast<std::size_t>(CellGetDataSize(cell)));
}

TCellPtr Picture(int32_t w, int32_t h, int32_t frames, uint8_t flags) {
  TZnBitmap p;
  p.SetFormatFlags(flags);
  p.SetFrameSize(w, h);
  p.SetFrameCount(frames);
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* px = p.FramePixels(f);
    for (int32_t i = 0; i < w * h * 4; ++i) px[i] = static_cast<uint8_t>(i * 7 + f * 31);
  }
  if (frames > 1) {
    p.SetFramesPerSecond(5);
    p.SetAnimationMode(kAnimateBackAndForth);
  }
  return TCellPtr(p.SaveToCell());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  InitializeFoundation();
  RegisterImageManager();
  gFolder = std::string(argv[1]) + "/image_cells";
  if (!ForceDirectories(gFolder)) {
    std::fprintf(stderr, "cannot create %s\n", gFolder.c_str());
    return 1;
  }

  TCellPtr plain = Picture(2, 1, 1, 0);
  WriteData("picture", plain.get());
  WriteData("picture_alpha_frames", Picture(3, 2, 2, kPictureAlpha).get());
  WriteData("picture_jpeg", Picture(16, 8, 2, kPictureJpeg).get());

  auto help = TZnImage::CreateByName("res>help", kDefaultImageStore);
  TCellPtr helpCell(help->SaveToCell());
  WriteData("layered_builtin", helpCell.get());

  TZnImage image;
  image.SetNominalSize(32, 16);
  image.BasePart().SetSourceCell(plain.get());
  image.AddPart();
  TCellPtr layered(image.SaveToCell());
  WriteData("layered", layered.get());
  Write("layered.zni", layered.get(), static_cast<std::size_t>(CellGetSize(layered.get())));

  const char address[] = "\x01\x00\x00\x00help";
  Write("address", reinterpret_cast<const uint8_t*>(address), sizeof address);
  UnregisterImageManager();
  return 0;
}
