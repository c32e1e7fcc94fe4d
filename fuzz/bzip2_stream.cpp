// Decompression of arbitrary bytes through the bzip2 component into a memory stream
// capped at 64 MB: it must end (with the data or one of the library's errors) without a
// crash, a hang or unbounded growth. Whatever it accepts must compress back to a stream
// that decompresses to the same bytes.
#include <cstdint>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Streams.h"
#include "fuzz/FuzzSupport.h"
#include "script/library/bzip2.h"

using namespace zn;

namespace {

// A memory stream that refuses to grow past its cap.
class TCappedStream : public TMemoryStream {
 public:
  static constexpr int64_t kCap = 64 << 20;
  int32_t Write(const void* buffer, int32_t count) override {
    if (Position() + count > kCap) throw Exception("cap reached");
    return TMemoryStream::Write(buffer, count);
  }
};

std::vector<uint8_t> Bytes(TMemoryStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream source;
  if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
  TCappedStream plain;
  Tbzip2 bz;
  bz.SetBufferSize(1);
  if (!fuzz::Try([&] { bz.DecompressStream(source, plain); })) return 0;
  TMemoryStream packed;
  TCappedStream back;
  bz.CompressStream(plain, packed);
  bz.DecompressStream(packed, back);
  fuzz::Expect(Bytes(back) == Bytes(plain), "the accepted data to round-trip");
  return 0;
}
