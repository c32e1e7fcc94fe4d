#include "store/standard/ZnFileCompress.h"

#include <algorithm>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr int32_t kCopyBufferSize = 0x100000;

void SeekTo(TFileStream& file, int64_t offset) {
  if (file.Seek(offset, TSeekOrigin::soBeginning) != offset) {
    throw EStreamError(Format("Cannot seek in \"%s\"", {file.FileName()}));
  }
}

}  // namespace

detail::TZnOwnedFile::TZnOwnedFile(std::string_view fileName, uint16_t mode, uint16_t offset)
    : File(std::make_unique<TFileStream>(fileName, mode)) {
  SeekTo(*File, offset);
}

// --- TZnFileCompress -----------------------------------------------------------------

TZnFileCompress::TZnFileCompress(std::string_view fileName, TZCompressionLevel level,
                                 uint16_t offset)
    : detail::TZnOwnedFile(fileName, fmCreate, offset), TZCompressionStream(*File, level) {}

void TZnFileCompress::AppendFile(std::string_view fileName, uint16_t offset) {
  TFileStream source(fileName, fmOpenRead);
  const int64_t size = source.Size();
  if (size <= offset) return;
  SeekTo(source, offset);
  std::vector<uint8_t> buffer(kCopyBufferSize);
  for (int64_t left = size - offset; left > 0;) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, kCopyBufferSize));
    const int32_t got = source.Read(buffer.data(), want);
    // The file's size was taken first: a read that gives nothing before it is reached
    // is a failure of the file, not its end.
    if (got <= 0) throw EReadError("Stream read error");
    WriteBuffer(buffer.data(), got);
    left -= got;
  }
}

// --- TZnFileDecompress ---------------------------------------------------------------

TZnFileDecompress::TZnFileDecompress(std::string_view fileName, uint16_t offset)
    : detail::TZnOwnedFile(fileName, fmOpenRead, offset), TZDecompressionStream(*File) {
  // A stream that asks for a preset dictionary would make zlib answer "need dictionary"
  // for ever without progress; none of the system's streams has one.
  uint8_t header[2] = {};
  if (File->Read(header, 2) == 2 && (header[1] & 0x20) != 0) {
    throw EZDecompressionError("need dictionary");
  }
  SeekTo(*File, offset);
}

void TZnFileDecompress::ExtractTo(std::string_view fileName, uint16_t offset, int64_t limit) {
  TFileStream target(fileName, fmCreate);
  // The bytes before the offset are zeros, also when the stream holds nothing.
  target.SetSize(offset);
  SeekTo(target, offset);
  std::vector<uint8_t> buffer(kCopyBufferSize);
  int64_t total = 0;
  for (;;) {
    const int32_t got = Read(buffer.data(), kCopyBufferSize);
    if (got <= 0) break;
    total += got;
    if (limit >= 0 && total > limit) throw EZDecompressionError("data error");
    target.WriteBuffer(buffer.data(), got);
  }
  // Nothing more came: either the zlib stream has ended, or its source ran out before
  // the end. Asking once more tells them apart without consuming anything.
  uint8_t probe = 0;
  ZStream.next_out = &probe;
  ZStream.avail_out = 1;
  if (inflate(&ZStream, Z_NO_FLUSH) != Z_STREAM_END) throw EZDecompressionError("buffer error");
}

}  // namespace zn
