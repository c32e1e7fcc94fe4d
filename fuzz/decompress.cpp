// Decompression of outside bytes: a compressed cell, the buffer routines, the
// decompression stream (read in pieces, moved forward and rewound) and a compressed
// cell object of the index keepers. Whatever two of them both accept must agree.
#include <algorithm>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Streams.h"
#include "fuzz/FuzzSupport.h"
#include "store/local/IndexKeeper.h"

using namespace zn;

namespace {

// Reads the stream in pieces of growing size, never past the largest cell; false when
// it raised. The bytes read so far are in out either way.
bool ReadStream(TZDecompressionStream& stream, std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> piece(1 << 16);
  int32_t want = 1;
  return fuzz::Try([&] {
    while (out.size() <= static_cast<std::size_t>(CELL_MAX_SIZE)) {
      int32_t n = stream.Read(piece.data(), want);
      if (n <= 0) break;
      out.insert(out.end(), piece.begin(), piece.begin() + n);
      want = std::min<int32_t>(want * 2 + 1, static_cast<int32_t>(piece.size()));
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  if (size > static_cast<std::size_t>(CELL_MAX_SIZE - CELL_HEADER_SIZE)) return 0;
  const int32_t inSize = static_cast<int32_t>(size);

  PCell compressed = CellCreate(CELL_COMPRESSED, data, inSize);
  PCell cell = nullptr;
  if (fuzz::Try([&] { cell = CellDecompress(compressed); })) {
    fuzz::TouchCell(cell, 2);
    CellFree(cell);
  }
  PCell obj = nullptr;
  if (fuzz::Try([&] { obj = DecompressCellObject(compressed); })) {
    fuzz::WalkObject(obj, 2);
    CellObjFree(obj);
  }
  CellFree(compressed);

  std::vector<uint8_t> limited;
  bool whole = false;
  bool ok = fuzz::Try([&] { whole = InflateBufferLimited(data, inSize, CELL_MAX_SIZE, limited); });
  fuzz::Expect(!ok || whole || limited.empty(), "a refused inflation leaves nothing");
  // Past the limit the other routines would only inflate further: each inflation of a
  // stream that large costs more than it finds.
  if (!ok || !whole) return 0;
  std::vector<uint8_t> estimated;
  if (fuzz::Try([&] { estimated = InflateBuffer(data, inSize, 1000); })) {
    fuzz::Expect(estimated == limited, "both buffer routines give the same bytes");
  }

  TMemoryStream source;
  if (size > 0) source.WriteBuffer(data, inSize);
  source.SetPosition(0);
  std::vector<uint8_t> streamed;
  fuzz::Try([&] {
    TZDecompressionStream stream(source);
    bool read = ReadStream(stream, streamed);
    if (read) fuzz::Expect(streamed == limited, "the stream gives the same bytes");
    // Rewound, the stream delivers the same bytes again; a move forward skips them.
    stream.Seek(0, TSeekOrigin::soBeginning);
    std::vector<uint8_t> again;
    if (ReadStream(stream, again) && read) fuzz::Expect(again == streamed, "a rewind restarts");
    stream.Seek(0, TSeekOrigin::soBeginning);
    stream.Seek(static_cast<int64_t>(streamed.size() / 2), TSeekOrigin::soCurrent);
  });
  return 0;
}
