#include "foundation/WinHeap.h"

#include <cstdlib>
#include <new>

namespace zn {

void* WinHeapAlloc(std::size_t size) {
  // One byte at least, so that a block of size 0 is still a distinct block.
  void* block = std::malloc(size > 0 ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void WinHeapFree(void* block) {
  std::free(block);
}

}  // namespace zn
