// The store's file layer (see ZnsFileLayer.h): the system's calls.
#include "store/standard/ZnsFileLayer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "foundation/Helpers.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "store/standard/ZnStoreBank.h"

namespace zn {

namespace {

TZnsFileLayer gSystemLayer;
// Atomic because writing threads load it without a lock; the release store paired with the acquire
// load lets them see a fully built layer.
std::atomic<TZnsFileLayer*> gLayer{&gSystemLayer};

}  // namespace

void TZnsFileLayer::Write(int fd, const std::string& path, int64_t offset, const void* data,
                          int64_t count) {
  const auto* in = static_cast<const char*>(data);
  while (count > 0) {
    // pwrite takes its own offset and leaves the descriptor's file position alone. After a short
    // write of 4096 out of 8192 bytes, the next pass writes the remaining 4096 from offset + 4096.
    const ssize_t n = ::pwrite(fd, in, static_cast<std::size_t>(count), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier passes may already have changed part of the range when this is thrown.
      throw EWriteError(Format("Stream write error: %s. %s", {path, SysErrorMessage(errno)}));
    }
    in += n;
    offset += n;
    count -= n;
  }
}

void TZnsFileLayer::SetLength(int fd, const std::string& path, int64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    throw EStreamError(Format("Cannot set the size of \"%s\". %s", {path, SysErrorMessage(errno)}));
  }
}

void TZnsFileLayer::Sync(int fd, const std::string& path) {
  SyncBankData(fd, path);
}

TZnsFileLayer& StoreFileLayer() {
  return *gLayer.load(std::memory_order_acquire);
}

void SetStoreFileLayer(TZnsFileLayer* layer) {
  // Null is mapped to the system layer, so StoreFileLayer can dereference the pointer without a
  // test.
  gLayer.store(layer != nullptr ? layer : &gSystemLayer, std::memory_order_release);
}

}  // namespace zn
