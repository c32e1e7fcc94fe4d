/*
 * Loads libbz2 at run time and pumps whole streams through it, so the program needs the library's
 * header but does not link the library. The constructor opens the library and fills a table of
 * function pointers; the two stream methods run an init, step and end cycle through that table,
 * with a guard making the end call. Library results are turned into exceptions by CheckResult, so
 * the loops handle only success codes. The one state shared between components is the library
 * name, kept under a mutex.
 */
#include "script/library/bzip2.h"

#include <bzlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

using TCompressInit = int (*)(bz_stream*, int, int, int);
using TCompress = int (*)(bz_stream*, int);
using TDecompressInit = int (*)(bz_stream*, int, int);
using TStep = int (*)(bz_stream*);

// These equal BZ_RUN, BZ_FINISH and BZ_STREAM_END of bzlib.h.
constexpr int kActionRun = 0;
constexpr int kActionFinish = 2;
constexpr int kStreamEnd = 4;

// Guards the test seam's name.
std::mutex gNameLock;
std::string gLibraryName;

std::string LibraryName() {
  // The name is returned as a copy made under the lock, so the caller can go on using it while
  // another thread sets a new one.
  std::lock_guard<std::mutex> lock(gNameLock);
  return gLibraryName.empty() ? std::string(Tbzip2::kLibraryName) : gLibraryName;
}

// The program's folder and the system's library folders, then the loader's own search.
void* OpenLibrary(const std::string& name) {
  if (name.find('/') != std::string::npos)
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const std::string& folder : OptionalLibraryFolders()) {
    std::string file = folder + "/" + name;
    // An unreadable file is passed over, and so is a readable one that fails to load: the search
    // goes on with the next folder.
    if (::access(file.c_str(), R_OK) != 0) continue;
    if (void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Ends the library's stream when a run leaves, by any path (the buffers free themselves).
class TRunGuard {
 public:
  // Build the guard only after init has succeeded. It keeps a reference, so the stream must be
  // declared before it; libbz2 also ties its state to the stream's address, so the stream must not
  // be moved or copied during a run.
  TRunGuard(bz_stream& stream, TStep end) : stream_(stream), end_(end) {}
  TRunGuard(const TRunGuard&) = delete;
  TRunGuard& operator=(const TRunGuard&) = delete;
  ~TRunGuard() {
    if (end_ != nullptr) end_(&stream_);
  }

 private:
  bz_stream& stream_;
  TStep end_;
};

size_t Produced(const bz_stream& stream, size_t bufferBytes) {
  // avail_out starts at the buffer size and the library counts it down: with 32768 bytes offered
  // and 32000 left, 768 were written.
  return bufferBytes - stream.avail_out;
}

}  // namespace

struct Tbzip2::TEntryPoints {
  TCompressInit compressInit = nullptr;
  TCompress compress = nullptr;
  TStep compressEnd = nullptr;
  TDecompressInit decompressInit = nullptr;
  TStep decompress = nullptr;
  TStep decompressEnd = nullptr;
};

Tbzip2::Tbzip2(TComponent* owner) : TComponent(owner) {
  library_ = OpenLibrary(LibraryName());
  auto entries = std::make_unique<TEntryPoints>();
  bool complete = false;
  if (library_ != nullptr) {
    entries->compressInit = reinterpret_cast<TCompressInit>(::dlsym(library_, "BZ2_bzCompressInit"));
    entries->compress = reinterpret_cast<TCompress>(::dlsym(library_, "BZ2_bzCompress"));
    entries->compressEnd = reinterpret_cast<TStep>(::dlsym(library_, "BZ2_bzCompressEnd"));
    entries->decompressInit =
        reinterpret_cast<TDecompressInit>(::dlsym(library_, "BZ2_bzDecompressInit"));
    entries->decompress = reinterpret_cast<TStep>(::dlsym(library_, "BZ2_bzDecompress"));
    entries->decompressEnd = reinterpret_cast<TStep>(::dlsym(library_, "BZ2_bzDecompressEnd"));
    complete = entries->compressInit && entries->compress && entries->compressEnd &&
               entries->decompressInit && entries->decompress && entries->decompressEnd;
  }
  if (!complete) {
    if (library_ != nullptr) ::dlclose(library_);
    // A constructor that throws gets no destructor call, so the handle is closed here; the table
    // is still held by the unique_ptr and frees itself.
    library_ = nullptr;
    throw Exception("Error load OCI dll !!!");
  }
  // Ownership passes to the raw member only once the table is complete; the destructor deletes it.
  entries_ = entries.release();
}

Tbzip2::~Tbzip2() {
  delete entries_;
  if (library_ != nullptr) ::dlclose(library_);
}

void Tbzip2::SetBlockSize(int32_t value) {
  if (value >= 1 && value <= 9) blockSize_ = value;
}

void Tbzip2::SetBufferSize(int32_t value) {
  if (value >= 1 && value <= 4096) bufferSize_ = value;
}

const char* Tbzip2::ResultText(int32_t result) {
  switch (result) {
    case -1: return "BZ_SEQUENCE_ERROR";
    case -2: return "BZ_PARAM_ERROR";
    case -3: return "BZ_MEM_ERROR";
    case -4: return "BZ_DATA_ERROR";
    case -5: return "BZ_DATA_ERROR_MAGIC";
    case -6: return "BZ_IO_ERROR";
    case -7: return "BZ_UNEXPECTED_EOF";
    case -8: return "BZ_OUTBUFF_FULL";
    default: return "BZ_UNKNOWN_ERROR";
  }
}

int32_t Tbzip2::CheckResult(int32_t result) {
  // Codes 0 to 4 are progress reports such as "run ok" or "stream end", which callers still need
  // to tell apart; negative codes are errors.
  if (result >= 0 && result <= 4) return result;
  throw Exception(ResultText(result));
}

void Tbzip2::CompressStream(TStream& source, TStream& destination) {
  // The default of 32 gives 32768 bytes, and the upper limit of 4096 gives 4194304, which still
  // fits the int32_t and unsigned casts below.
  const size_t bytes = static_cast<size_t>(bufferSize_) * 1024;
  std::vector<char> input(bytes, 0);
  std::vector<char> output(bytes, 0);
  source.SetPosition(0);
  bz_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  CheckResult(entries_->compressInit(&stream, blockSize_, 0, 0));
  TRunGuard guard(stream, entries_->compressEnd);
  while (source.Position() < source.Size()) {
    int32_t got = source.Read(input.data(), static_cast<int32_t>(bytes));
    if (got <= 0) break;  // a stream that reports more than it yields ends here
    stream.next_in = input.data();
    stream.avail_in = static_cast<unsigned>(got);
    // One step may stop with the output buffer full and input left over, so it repeats with an
    // emptied buffer until the chunk is consumed. A step may also produce nothing, because the
    // library collects a block before writing it.
    while (stream.avail_in > 0) {
      stream.next_out = output.data();
      stream.avail_out = static_cast<unsigned>(bytes);
      CheckResult(entries_->compress(&stream, kActionRun));
      size_t produced = Produced(stream, bytes);
      if (produced > 0) destination.WriteBuffer(output.data(), static_cast<int32_t>(produced));
    }
  }
  int32_t result = 0;
  // Finishing flushes what the library still holds, one buffer at a time, until it reports stream
  // end. An empty source skips the loop above and still gets a valid, empty bzip2 stream here.
  do {
    stream.next_out = output.data();
    stream.avail_out = static_cast<unsigned>(bytes);
    result = CheckResult(entries_->compress(&stream, kActionFinish));
    size_t produced = Produced(stream, bytes);
    if (produced > 0) destination.WriteBuffer(output.data(), static_cast<int32_t>(produced));
  } while (result != kStreamEnd);
}

void Tbzip2::DecompressStream(TStream& source, TStream& destination) {
  const size_t bytes = static_cast<size_t>(bufferSize_) * 1024;
  std::vector<char> input(bytes, 0);
  std::vector<char> output(bytes, 0);
  source.SetPosition(0);
  bz_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  CheckResult(entries_->decompressInit(&stream, 0, 0));
  TRunGuard guard(stream, entries_->decompressEnd);
  bool sourceDone = false;
  for (;;) {
    // Input is refilled only when used up, since the library may stop on a full output buffer with
    // input left. After the source ends, steps go on without new input to drain pending output; an
    // empty source yields nothing on its first step and so raises BZ_UNEXPECTED_EOF.
    if (stream.avail_in == 0 && !sourceDone) {
      int32_t got = source.Read(input.data(), static_cast<int32_t>(bytes));
      if (got <= 0) {
        sourceDone = true;
      } else {
        stream.next_in = input.data();
        stream.avail_in = static_cast<unsigned>(got);
      }
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<unsigned>(bytes);
    int32_t result = CheckResult(entries_->decompress(&stream));
    size_t produced = Produced(stream, bytes);
    if (produced > 0) destination.WriteBuffer(output.data(), static_cast<int32_t>(produced));
    // The run ends at the first end of stream; source bytes after it are not decoded.
    if (result == kStreamEnd) return;
    // The source is used up and the library has nothing more: the stream was cut short.
    if (sourceDone && stream.avail_in == 0 && produced == 0) CheckResult(BZ_UNEXPECTED_EOF);
  }
}

void Tbzip2::SetLibraryNameForTests(const std::string& name) {
  std::lock_guard<std::mutex> lock(gNameLock);
  gLibraryName = name;
}

}  // namespace zn
