// Compressed file streams: the part of a file after a fixed offset turned into one zlib
// stream (RFC 1950) in another file after an offset, and back.
//
//   TZnFileCompress c(target, zcDefault, 1024);   // target: offset bytes of zero, then
//   c.AppendFile(source, 1024);                   // the zlib stream of source[1024..]
//   c.Finish();                                   // (also done when c is freed)
//
//   TZnFileDecompress d(target, 1024);
//   d.ExtractTo(copy, 1024);                      // copy[1024..] == source[1024..]
//
// Each stream owns its file and copies through a buffer of 1 MB. Expanding is bounded:
// the zlib stream must end (a stream cut short, or one that asks for a preset
// dictionary, raises EZDecompressionError), and a limit on the expanded size may be
// given, past which the expansion raises the same error instead of filling the disk.
// Offsets are 16-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/ZLIB2.h"
#include "foundation/platform/Streams.h"

namespace zn {

namespace detail {

// Opens the file a compressed stream works on before the stream itself is made, and
// frees it after the stream.
struct TZnOwnedFile {
  TZnOwnedFile(std::string_view fileName, uint16_t mode, uint16_t offset);
  std::unique_ptr<TFileStream> File;
};

}  // namespace detail

class TZnFileCompress : private detail::TZnOwnedFile, public TZCompressionStream {
 public:
  // Creates the file (an existing one is emptied) and starts a zlib stream at the offset.
  TZnFileCompress(std::string_view fileName, TZCompressionLevel level, uint16_t offset);

  // Feeds the file from the offset to its end through the stream; a file that reads
  // short of its size raises EReadError.
  void AppendFile(std::string_view fileName, uint16_t offset);
};

class TZnFileDecompress : private detail::TZnOwnedFile, public TZDecompressionStream {
 public:
  // Opens the file and starts a zlib stream at the offset.
  TZnFileDecompress(std::string_view fileName, uint16_t offset);

  // Creates the file (an existing one is emptied) and writes from the offset on what the
  // stream yields, up to its end. With a limit of 0 or more, more than that many expanded
  // bytes raise EZDecompressionError; a stream that stops before its end raises it too.
  // What was written stays in the file.
  void ExtractTo(std::string_view fileName, uint16_t offset, int64_t limit = -1);
};

}  // namespace zn
