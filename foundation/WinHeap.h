// Raw blocks outside the program's own containers, for code that hands memory to other
// modules and takes it back. Blocks come from the C allocator, so they may also be
// items of free mode 4 (Lists.h).
#pragma once

#include <cstddef>

namespace zn {

// A block of at least size bytes (not initialised); exhausted memory raises
// std::bad_alloc.
void* WinHeapAlloc(std::size_t size);
// Returns a block of WinHeapAlloc; nothing for nil.
void WinHeapFree(void* block);

}  // namespace zn
