// The replaced global operator new and delete of the foundation's test program: blocks
// come from malloc, and their usable sizes are added to and taken from one counter.
#include "foundation/tests/CountingHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both counters are constant-initialized, so they are ready even for allocations made by the
// constructors of other globals.
std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

void* Take(std::size_t size) {
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  // The usable size can exceed the requested one. Give asks for the same figure, so both sides
  // cancel out.
  const int64_t n = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t now = gInUse.fetch_add(n, std::memory_order_relaxed) + n;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak. With now 500 and peak 400, if another thread stores 600 first,
  // the loop sees 600 and stops.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Give(void* p) noexcept {
  if (!p) return;
  // The size must be read before free, while the block is still valid.
  gInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace zn::test {

int64_t HeapInUse() {
  return gInUse.load(std::memory_order_relaxed);
}

void HeapResetPeak() {
  gPeak.store(gInUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

int64_t HeapPeak() {
  return gPeak.load(std::memory_order_relaxed);
}

}  // namespace zn::test

void* operator new(std::size_t size) {
  return Take(size);
}
void* operator new[](std::size_t size) {
  return Take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
// The size passed in is ignored, since the counter works with usable sizes.
void operator delete(void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Give(p);
}
