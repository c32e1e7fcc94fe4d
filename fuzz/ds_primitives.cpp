// The stream primitives of the data-source blocks read from a peer's raw cell. Each step
// takes one byte that picks the primitive, then reads it; what a read gives is written
// again, which must give the bytes it was read from (a bool, read from any byte, writes
// its canonical form and is only read). A refusal ends the input.
#include <cstring>
#include <string>

#include "foundation/platform/Streams.h"
#include "fuzz/DataSourceSupport.h"
#include "session/datasource/SC_DSFilter.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

namespace {

// The bytes of the input from `from` to the stream's position.
bool SameAs(const uint8_t* data, int64_t from, TCellReadStream& in, TCellWriteStream& out) {
  const int64_t length = in.Position() - from;
  return out.Size() == length &&
         std::memcmp(out.Bytes().data(), data + from, static_cast<std::size_t>(length)) == 0;
}

void Step(const uint8_t* data, TCellReadStream& in) {
  const uint8_t op = ReadByte(in);
  const int64_t from = in.Position();
  TCellWriteStream out;
  switch (op % 7) {
    case 0:
      WriteInt32(out, in.ReadInt32());
      break;
    case 1:
      (void)in.ReadBool();
      return;
    case 2:
      WriteStr(out, in.ReadStr());
      break;
    case 3: {
      TCellPtr cell = in.ReadCell();
      fuzz::TouchCell(cell.get(), 2);
      WriteCell(out, cell.get());
      break;
    }
    case 4:
      WriteInt32(out, in.ReadCount(1 + op / 7 % 16));
      break;
    case 5:
      WriteWord(out, ReadWord(in));
      break;
    default: {
      uint8_t bytes[8];
      const int32_t count = 1 + op / 7 % 8;
      in.ReadBytes(bytes, count);
      WriteBytes(out, bytes, count);
      break;
    }
  }
  fuzz::Expect(SameAs(data, from, in, out), "a primitive writes the bytes it was read from");
  TCellPtr taken = out.TakeCell();
  fuzz::Expect(out.Size() == 0, "taking the cell empties the stream");
  fuzz::Expect(CellGetDataSize(taken.get()) == in.Position() - from, "the cell holds the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  TCellPtr cell = fuzz::RawCellOf(data, size);
  TCellReadStream in;
  in.AttachCell(cell.get());
  for (int i = 0; i < 4096 && !in.AtEnd(); ++i) {
    if (!fuzz::Try([&] { Step(CellGetData(cell.get()), in); })) break;
  }
  return 0;
}
