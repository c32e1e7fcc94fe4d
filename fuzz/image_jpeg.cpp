// The import's reader of JPEG files, as the image library dialog reads them
// (ImageReaderSupport.h).
#include "fuzz/ImageReaderSupport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ReadPictureFile(kImageFormatJpeg, data, size);
  return 0;
}
