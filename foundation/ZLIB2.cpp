// The zlib layer. Initialisation passes the installed zlib's own version string. The
// stream classes move their partner stream back to where they left it before every
// access, so other code may use that stream in between.
//
// Invariants of inflation, which reads outside bytes: every call of inflate goes through
// InflateStep, so each loop around it either makes progress or raises and no stream can
// keep a loop running; the buffer routines inflate into pieces that together never hold
// more than their limit plus one byte, and no piece is reallocated while zlib fills it.
#include "foundation/ZLIB2.h"

#include <algorithm>
#include <limits>

namespace zn {

namespace {

constexpr int kLevels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
constexpr const char* kInvalidOperation = "Invalid ZStream operation!";

// zlib's text for a return code, indexed by 2 - code.
const char* ZErrorMessage(int code) {
  static constexpr const char* kMessages[] = {
      "need dictionary",     "stream end",   "",
      "file error",          "stream error", "data error",
      "insufficient memory", "buffer error", "incompatible version"};
  int index = 2 - code;
  return index >= 0 && index < 9 ? kMessages[index] : "";
}

// Only negative codes are errors.
template <typename E>
int Check(int code) {
  if (code < 0) throw E(ZErrorMessage(code));
  return code;
}

int ZLevel(TZCompressionLevel level) {
  return kLevels[level <= zcMax ? level : zcDefault];
}

Bytef* In(const void* p) {
  return static_cast<Bytef*>(const_cast<void*>(p));
}

// One call of inflate that must move the stream on: progress, or the end of the stream
// (Z_STREAM_END, answered). Every other answer raises EZDecompressionError, "need
// dictionary" among them (a preset dictionary is never supplied here, and zlib answers
// the same on every later call) and a call that neither took input nor gave output, so
// that no loop around it can run forever.
int InflateStep(z_stream& zs) {
  const uLong inBefore = zs.total_in;
  const uLong outBefore = zs.total_out;
  int code = inflate(&zs, Z_NO_FLUSH);
  if (code == Z_STREAM_END) return code;
  if (code != Z_OK) throw EZDecompressionError(ZErrorMessage(code));
  if (zs.total_in == inBefore && zs.total_out == outBefore)
    throw EZDecompressionError(ZErrorMessage(Z_BUF_ERROR));
  return code;
}

}  // namespace

std::vector<uint8_t> DeflateBuffer(const void* in, int32_t inSize, TZCompressionLevel level) {
  if (inSize < 0) throw EZCompressionError(ZErrorMessage(Z_STREAM_ERROR));
  std::size_t size =
      ((static_cast<std::size_t>(inSize) + inSize / 10 + 12) + 255) & ~std::size_t(255);
  std::vector<uint8_t> out(size);
  z_stream zs{};
  zs.next_in = In(in);
  zs.avail_in = static_cast<uInt>(inSize);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  Check<EZCompressionError>(deflateInit_(&zs, ZLevel(level), ZLIB_VERSION, sizeof(z_stream)));
  try {
    while (Check<EZCompressionError>(deflate(&zs, Z_FINISH)) != Z_STREAM_END) {
      out.resize(out.size() + 256);
      zs.next_out = out.data() + zs.total_out;
      zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    }
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  Check<EZCompressionError>(deflateEnd(&zs));
  out.resize(zs.total_out);
  return out;
}

namespace {

// The pieces that an inflation fills in turn; held counts their bytes.
struct TInflatePieces {
  std::vector<std::vector<uint8_t>> pieces;
  std::size_t held = 0;
};

// Runs inflate to the end of the stream, giving it a new piece whenever the last one is
// full: the first of outEstimate bytes (or one step), each further one as large as all
// before it and at least one step, so a large result takes few calls and nothing is
// copied while inflating. The pieces never hold more than limit + 1 bytes in all: false
// as soon as that much came out.
bool InflatePieces(z_stream& zs, int32_t outEstimate, std::size_t step, std::size_t limit,
                   TInflatePieces& out) {
  for (;;) {
    if (zs.avail_out == 0) {
      if (out.held > limit) return false;
      std::size_t size = out.pieces.empty() && outEstimate > 0
                             ? static_cast<std::size_t>(outEstimate)
                             : std::max(step, out.held);
      size = std::min(size, limit + 1 - out.held);
      out.pieces.emplace_back(size);
      out.held += size;
      zs.next_out = out.pieces.back().data();
      zs.avail_out = static_cast<uInt>(size);
    }
    if (InflateStep(zs) == Z_STREAM_END) return zs.total_out <= limit;
  }
}

// The first total bytes of the pieces as one block; each piece is released once copied.
std::vector<uint8_t> JoinPieces(TInflatePieces& in, std::size_t total) {
  std::vector<uint8_t> out;
  if (in.pieces.size() == 1) {
    out = std::move(in.pieces.front());
    out.resize(total);
    return out;
  }
  out.reserve(total);
  for (std::vector<uint8_t>& piece : in.pieces) {
    std::size_t n = std::min(piece.size(), total - out.size());
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<uint8_t>().swap(piece);
  }
  return out;
}

// Inflates the input whole; false, with out empty and released, once more than limit
// bytes came out. The step is the input size rounded up to 256 bytes.
bool InflateInto(const void* in, int32_t inSize, int32_t outEstimate, std::size_t limit,
                 std::vector<uint8_t>& out) {
  std::vector<uint8_t>().swap(out);
  if (inSize < 0) throw EZDecompressionError(ZErrorMessage(Z_STREAM_ERROR));
  const std::size_t step =
      std::max<std::size_t>((static_cast<std::size_t>(inSize) + 255) & ~std::size_t(255), 256);
  z_stream zs{};
  zs.next_in = In(in);
  zs.avail_in = static_cast<uInt>(inSize);
  Check<EZDecompressionError>(inflateInit_(&zs, ZLIB_VERSION, sizeof(z_stream)));
  TInflatePieces pieces;
  bool ended;
  try {
    ended = InflatePieces(zs, outEstimate, step, limit, pieces);
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  Check<EZDecompressionError>(inflateEnd(&zs));
  if (!ended) return false;
  out = JoinPieces(pieces, zs.total_out);
  return true;
}

}  // namespace

std::vector<uint8_t> InflateBuffer(const void* in, int32_t inSize, int32_t outEstimate) {
  std::vector<uint8_t> out;
  // A result must fit the 32-bit sizes of the system.
  if (!InflateInto(in, inSize, outEstimate,
                   static_cast<std::size_t>(std::numeric_limits<int32_t>::max()), out)) {
    throw EZDecompressionError(ZErrorMessage(Z_MEM_ERROR));
  }
  return out;
}

bool InflateBufferLimited(const void* in, int32_t inSize, int32_t maxSize,
                          std::vector<uint8_t>& out) {
  return InflateInto(in, inSize, 0, static_cast<std::size_t>(std::max(maxSize, 0)), out);
}

// --- TCustomZStream ------------------------------------------------------------------

TCustomZStream::TCustomZStream(TStream& strm)
    : Strm(&strm), StrmPos(strm.Position()), Buffer(new uint8_t[kBufferSize]) {}

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(*this);
}

void TCustomZStream::RestorePosition() {
  if (Strm->Position() != StrmPos) Strm->SetPosition(StrmPos);
}

// --- TZCompressionStream -------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream& dest, TZCompressionLevel level)
    : TCustomZStream(dest) {
  Init(level);
}

TZCompressionStream::TZCompressionStream(std::unique_ptr<TFileStream> file,
                                         TZCompressionLevel level)
    : TCustomZStream(*file), FileStream(std::move(file)) {
  Init(level);
}

void TZCompressionStream::Init(TZCompressionLevel level) {
  ZStream.next_out = Buffer.get();
  ZStream.avail_out = kBufferSize;
  Check<EZCompressionError>(deflateInit_(&ZStream, ZLevel(level), ZLIB_VERSION, sizeof(z_stream)));
}

std::unique_ptr<TZCompressionStream> TZCompressionStream::CreateFile(std::string_view fileName,
                                                                     TZCompressionLevel level) {
  auto file = std::make_unique<TFileStream>(fileName, fmCreate);
  file->WriteBuffer("ZnZL", 4);
  return std::unique_ptr<TZCompressionStream>(new TZCompressionStream(std::move(file), level));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; Finish is there for callers that must know.
  }
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;
  ZStream.next_in = nullptr;
  ZStream.avail_in = 0;
  try {
    RestorePosition();
    while (Check<EZCompressionError>(deflate(&ZStream, Z_FINISH)) != Z_STREAM_END) {
      Strm->WriteBuffer(Buffer.get(), kBufferSize - static_cast<int32_t>(ZStream.avail_out));
      ZStream.next_out = Buffer.get();
      ZStream.avail_out = kBufferSize;
    }
    if (ZStream.avail_out < static_cast<uInt>(kBufferSize)) {
      Strm->WriteBuffer(Buffer.get(), kBufferSize - static_cast<int32_t>(ZStream.avail_out));
    }
  } catch (...) {
    deflateEnd(&ZStream);
    throw;
  }
  deflateEnd(&ZStream);
}

int32_t TZCompressionStream::Read(void*, int32_t) {
  throw EZCompressionError(kInvalidOperation);
}

int32_t TZCompressionStream::Write(const void* buffer, int32_t count) {
  if (finished_) throw EZCompressionError(kInvalidOperation);
  if (count <= 0) return 0;
  ZStream.next_in = In(buffer);
  ZStream.avail_in = static_cast<uInt>(count);
  RestorePosition();
  while (ZStream.avail_in > 0) {
    Check<EZCompressionError>(deflate(&ZStream, Z_NO_FLUSH));
    if (ZStream.avail_out == 0) {
      Strm->WriteBuffer(Buffer.get(), kBufferSize);
      ZStream.next_out = Buffer.get();
      ZStream.avail_out = kBufferSize;
      StrmPos = Strm->Position();
      Progress();
    }
  }
  return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::soCurrent)
    return static_cast<int64_t>(ZStream.total_in);
  throw EZCompressionError(kInvalidOperation);
}

// --- TZDecompressionStream -----------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream& source)
    : TCustomZStream(source), startPos_(StrmPos) {
  ZStream.next_in = Buffer.get();
  ZStream.avail_in = 0;
  Check<EZDecompressionError>(inflateInit_(&ZStream, ZLIB_VERSION, sizeof(z_stream)));
}

TZDecompressionStream::~TZDecompressionStream() {
  inflateEnd(&ZStream);
}

int32_t TZDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  ZStream.next_out = static_cast<Bytef*>(buffer);
  ZStream.avail_out = static_cast<uInt>(count);
  RestorePosition();
  while (ZStream.avail_out > 0) {
    if (ZStream.avail_in == 0) {
      int32_t n = Strm->Read(Buffer.get(), kBufferSize);
      if (n <= 0) return count - static_cast<int32_t>(ZStream.avail_out);
      ZStream.next_in = Buffer.get();
      ZStream.avail_in = static_cast<uInt>(n);
      StrmPos = Strm->Position();
      Progress();
    }
    if (InflateStep(ZStream) == Z_STREAM_END) {
      return count - static_cast<int32_t>(ZStream.avail_out);
    }
  }
  return count;
}

int32_t TZDecompressionStream::Write(const void*, int32_t) {
  throw EZDecompressionError(kInvalidOperation);
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::soBeginning) {
    // Restart at the beginning of the zlib stream, which need not be position 0 of the
    // source (a file signature or other data may come first).
    Check<EZDecompressionError>(inflateReset(&ZStream));
    ZStream.next_in = Buffer.get();
    ZStream.avail_in = 0;
    Strm->SetPosition(startPos_);
    StrmPos = startPos_;
    return 0;
  }
  int64_t done = static_cast<int64_t>(ZStream.total_out);
  bool forward = origin == TSeekOrigin::soCurrent && offset >= 0;
  bool ahead = origin == TSeekOrigin::soBeginning && offset > done;
  if (!forward && !ahead) throw EZDecompressionError(kInvalidOperation);
  if (ahead) offset -= done;
  // Forward moves read and discard, in exact-size pieces: a target past the end raises
  // the stream read error.
  uint8_t skip[4096];
  for (int64_t i = 0; i < offset / 4096; ++i) ReadBuffer(skip, 4096);
  ReadBuffer(skip, static_cast<int32_t>(offset % 4096));
  return static_cast<int64_t>(ZStream.total_out);
}

}  // namespace zn
