// Tbzip2: whole-stream bzip2 compression and decompression through libbz2, loaded by
// name at run time.
//
// Each component loads the library on creation (the program's folder first, then the
// system's) and binds its six entry points; a library that lacks one is refused like a
// missing one. A run works in two buffers of BufferSize KB, so memory does not grow with
// the stream. Every library result passes through CheckResult; the library's end call
// and the freeing of the buffers happen on every path, also after an exception.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/platform/Component.h"
#include "foundation/platform/Streams.h"

namespace zn {

class Tbzip2 : public TComponent {
  ZN_CLASS(Tbzip2, TComponent)

 public:
  // The file name of the library; a name with a slash is opened as that path only.
  static constexpr const char* kLibraryName = "libbz2.so.1.0";

  // Raises Exception("Error load OCI dll !!!") when the library cannot be loaded or
  // lacks an entry point.
  explicit Tbzip2(TComponent* owner = nullptr);
  ~Tbzip2() override;

  // Block size in units of 100,000 bytes, 1..9; another value keeps the old one.
  int32_t BlockSize() const { return blockSize_; }
  void SetBlockSize(int32_t value);
  // Size of each work buffer in KB, 1..4096; another value keeps the old one.
  int32_t BufferSize() const { return bufferSize_; }
  void SetBufferSize(int32_t value);

  // Compresses the whole source (from its start) to the destination's position.
  void CompressStream(TStream& source, TStream& destination);
  // Decompresses the whole source (from its start) to the destination's position.
  // A source that ends before the compressed stream does raises "BZ_UNEXPECTED_EOF".
  void DecompressStream(TStream& source, TStream& destination);

  // Passes 0..4 on; raises Exception with the library's error name otherwise.
  static int32_t CheckResult(int32_t result);
  // The text CheckResult raises for a result ("BZ_UNKNOWN_ERROR" for an unknown one).
  static const char* ResultText(int32_t result);

  // Test seam: the library name used by later creations; empty restores kLibraryName.
  static void SetLibraryNameForTests(const std::string& name);

 private:
  struct TEntryPoints;

  void* library_ = nullptr;
  TEntryPoints* entries_ = nullptr;
  int32_t blockSize_ = 1;
  int32_t bufferSize_ = 32;
};

}  // namespace zn
