// A stand-in bzip2 library for the component's tests: it forwards the six entry points
// to the system's libbz2 and counts the end calls, so that a test can see that a failed
// run still ends the library's stream. Built without ZN_BZ2_WITH_DECOMPRESS_END it lacks
// one entry point, which the component must refuse like a missing library.
#include <bzlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int> gEnds{0};

void* Real(const char* name) {
  static void* library = ::dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::abort();
  void* fn = ::dlsym(library, name);
  if (fn == nullptr) std::abort();
  return fn;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Bz2CountEnds() { return gEnds.load(); }

__attribute__((visibility("default"))) int BZ2_bzCompressInit(bz_stream* s, int block, int verbosity,
                                                              int work) {
  return reinterpret_cast<int (*)(bz_stream*, int, int, int)>(Real("BZ2_bzCompressInit"))(
      s, block, verbosity, work);
}

__attribute__((visibility("default"))) int BZ2_bzCompress(bz_stream* s, int action) {
  return reinterpret_cast<int (*)(bz_stream*, int)>(Real("BZ2_bzCompress"))(s, action);
}

__attribute__((visibility("default"))) int BZ2_bzCompressEnd(bz_stream* s) {
  ++gEnds;
  return reinterpret_cast<int (*)(bz_stream*)>(Real("BZ2_bzCompressEnd"))(s);
}

__attribute__((visibility("default"))) int BZ2_bzDecompressInit(bz_stream* s, int verbosity,
                                                                int small) {
  return reinterpret_cast<int (*)(bz_stream*, int, int)>(Real("BZ2_bzDecompressInit"))(
      s, verbosity, small);
}

__attribute__((visibility("default"))) int BZ2_bzDecompress(bz_stream* s) {
  return reinterpret_cast<int (*)(bz_stream*)>(Real("BZ2_bzDecompress"))(s);
}

#ifdef ZN_BZ2_WITH_DECOMPRESS_END
__attribute__((visibility("default"))) int BZ2_bzDecompressEnd(bz_stream* s) {
  ++gEnds;
  return reinterpret_cast<int (*)(bz_stream*)>(Real("BZ2_bzDecompressEnd"))(s);
}
#endif

}  // extern "C"
