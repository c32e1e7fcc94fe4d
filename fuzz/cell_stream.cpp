// Cells from a stream and from a file: one cell after another until the bytes end or a
// cell is refused. Each cell is walked and written back, which must give its bytes.
#include <cstring>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Streams.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.SetPosition(0);
  TMemoryStream out;
  for (int i = 0; i < 64 && in.Position() < in.Size(); ++i) {
    const int64_t at = in.Position();
    PCell cell = nullptr;
    if (!fuzz::Try([&] { cell = CellLoadFromStream(in); })) break;
    fuzz::TouchCell(cell, 3);
    if (i == 0) fuzz::CompressRoundTrip(cell);
    const int64_t before = out.Size();
    CellSaveToStream(cell, out);
    fuzz::Expect(out.Size() - before == CellGetSize(cell), "a cell writes its size");
    fuzz::Expect(std::memcmp(out.Bytes().data() + before, data + at,
                             static_cast<std::size_t>(CellGetSize(cell))) == 0,
                 "a cell writes the bytes it was read from");
    CellFree(cell);
  }
  const std::string path = fuzz::WriteInput(data, size, "cell.bin");
  PCell cell = nullptr;
  if (fuzz::Try([&] { cell = CellLoadFromFile(path); })) {
    fuzz::TouchCell(cell, 1);
    CellFree(cell);
  }
  return 0;
}
