// The system's layer over zlib: one-shot compression of memory buffers, streams that
// compress into or decompress from another stream through a 64 KiB buffer, and the
// compressed file, the 4 characters "ZnZL" followed by one zlib stream (2-byte header,
// deflate data, Adler-32) of the content.
//
// zlib errors raise EZCompressionError or EZDecompressionError with zlib's text for the
// code ("data error", "buffer error", ...). Errors of the underlying stream pass through.
// Every inflate loop ends: an answer of zlib other than progress or the end of the
// stream raises the decompression error ("need dictionary" included: no preset
// dictionary is ever supplied).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Streams.h"

namespace zn {

// Compression levels of the system; zlib levels 0, 1, its default (-1) and 9.
enum TZCompressionLevel : uint8_t { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

ZN_DECLARE_EXCEPTION(EZLibError, Exception);
ZN_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
ZN_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// The zlib stream of the input. The output starts at about the input size plus a tenth
// and grows by 256 bytes while zlib asks for room.
std::vector<uint8_t> DeflateBuffer(const void* in, int32_t inSize,
                                   TZCompressionLevel level = zcDefault);
// The inflated data. The output starts at outEstimate (or the input size rounded up to
// 256 bytes when 0) and grows by at least that rounded input size. A truncated stream
// raises "buffer error", a stream that asks for a preset dictionary "need dictionary",
// a result of more than 2^31 - 1 bytes "insufficient memory".
std::vector<uint8_t> InflateBuffer(const void* in, int32_t inSize, int32_t outEstimate = 0);
// The same for data that must not inflate to more than maxSize bytes (input from
// outside, whose result has a size limit): true with the whole result in out, or false,
// out emptied and released, as soon as more than maxSize bytes come out. The output
// never holds more than maxSize + 1 bytes. zlib errors raise as in InflateBuffer.
bool InflateBufferLimited(const void* in, int32_t inSize, int32_t maxSize,
                          std::vector<uint8_t>& out);

class TCustomZStream : public TStream {
 public:
  ~TCustomZStream() override = default;

  // Called each time a full buffer was written or a new buffer read.
  std::function<void(TCustomZStream& sender)> OnProgress;

 protected:
  TCustomZStream() = default;
  explicit TCustomZStream(TStream& strm);
  virtual void Progress();
  // Moves Strm back to where this stream continues, if other code moved it.
  void RestorePosition();

  static constexpr int32_t kBufferSize = 65536;

  TStream* Strm = nullptr;  // not owned
  int64_t StrmPos = 0;
  z_stream ZStream{};
  std::unique_ptr<uint8_t[]> Buffer;
};

class TZCompressionStream : public TCustomZStream {
 public:
  TZCompressionStream(TStream& dest, TZCompressionLevel level = zcDefault);
  // Creates (or truncates) the file, writes "ZnZL" and compresses into it; the file
  // stream belongs to the compression stream.
  static std::unique_ptr<TZCompressionStream> CreateFile(std::string_view fileName,
                                                         TZCompressionLevel level = zcDefault);
  // Finishes the zlib stream; a failure there is lost, so callers that must know call
  // Finish first.
  ~TZCompressionStream() override;

  // Writes the rest of the zlib stream into the destination; raises on failure. Later
  // writes are refused.
  void Finish();

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, soCurrent) is allowed: it answers the number of bytes written so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  TZCompressionStream(std::unique_ptr<TFileStream> file, TZCompressionLevel level);
  void Init(TZCompressionLevel level);

  std::unique_ptr<TFileStream> FileStream;
  bool finished_ = false;
};

class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(TStream& source);
  ~TZDecompressionStream() override;

  // Delivers up to count inflated bytes; 0 after the end of the zlib stream (bytes of the
  // source after it are not data).
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Seek(0, soBeginning) restarts from where the zlib stream began in the source; other
  // moves go forward only, by reading and discarding.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  int64_t startPos_ = 0;  // the source position at creation, where the zlib stream begins
};

}  // namespace zn
