// Per-thread recycling of the heap blocks of small objects that are made and freed at a
// high rate (value nodes, atoms, references, modifiers, impulse records, modification
// points): taking a block from a thread's own free list and giving it back costs a few
// instructions, where the heap's malloc and free cost a hundred and more.
//
// Design and invariants:
// - Blocks are grouped in size classes of kSmallBlockStep bytes up to kSmallBlockMax; a
//   larger size always goes to the heap. A block of a class is a plain heap block of the
//   class's whole size (::operator new), so any thread may free any block.
// - Each thread keeps one singly linked free list per class, at most
//   kSmallBlockKeptBytes per class (SmallBlocksKeptLimit); a block freed beyond that
//   goes back to the heap. A block freed by another thread than the one that took it
//   joins the freeing thread's list: no list is ever shared, so nothing is locked.
// - When a thread ends, its lists go back to the heap; a block freed afterwards on that
//   thread (by a later thread-exit destructor, or by a static destructor on the main
//   thread) goes straight to the heap.
// - The list state is trivially destructible and constant-initialised, so it can be
//   reached at any time of the thread's life, also while its other destructors run.
// - Under AddressSanitizer every block comes from and goes to the heap, so that a use
//   after free stays visible.
//
// A class opts in with ZN_SMALL_BLOCK_NEW in a public part of its body. Its operator
// delete is the sized one: with a virtual destructor it gets the size of the object's
// own class, so a derived class of another size finds its own size class. The blocks keep
// the heap's alignment only: a derived class aligned more strictly goes to the heap by
// the aligned forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZN_SMALL_BLOCKS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZN_SMALL_BLOCKS_OFF 1
#endif
#endif

namespace zn {

inline constexpr std::size_t kSmallBlockStep = 16;
inline constexpr std::size_t kSmallBlockMax = 256;
inline constexpr std::size_t kSmallBlockClasses = kSmallBlockMax / kSmallBlockStep;
// What a thread keeps at most per size class (a class of 16-byte blocks keeps 2,048).
inline constexpr std::size_t kSmallBlockKeptBytes = 32 * 1024;

static_assert(kSmallBlockStep % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0,
              "a size class must keep the heap's alignment");

namespace detail {

struct TFreeSmallBlock {
  TFreeSmallBlock* Next;
};

enum : uint8_t { sbUnused = 0, sbInUse = 1, sbEnded = 2 };

struct TSmallBlockLists {
  TFreeSmallBlock* Head[kSmallBlockClasses];
  uint32_t Count[kSmallBlockClasses];
  // sbUnused until the thread first gives a block back, sbInUse while its lists are
  // kept, sbEnded once they were returned at thread exit.
  uint8_t Status;
};

inline thread_local constinit TSmallBlockLists tSmallBlocks{};

// The class of a size of 1 .. kSmallBlockMax bytes.
constexpr std::size_t SmallBlockClass(std::size_t size) {
  return (size - 1) / kSmallBlockStep;
}
constexpr std::size_t SmallBlockClassSize(std::size_t sizeClass) {
  return (sizeClass + 1) * kSmallBlockStep;
}

// Returns the thread's lists to the heap when the thread ends.
struct TSmallBlockDrain {
  TSmallBlockDrain() = default;
  TSmallBlockDrain(const TSmallBlockDrain&) = delete;
  TSmallBlockDrain& operator=(const TSmallBlockDrain&) = delete;
  ~TSmallBlockDrain() {
    TSmallBlockLists& lists = tSmallBlocks;
    lists.Status = sbEnded;
    for (std::size_t c = 0; c < kSmallBlockClasses; ++c) {
      while (TFreeSmallBlock* block = lists.Head[c]) {
        lists.Head[c] = block->Next;
        ::operator delete(block, SmallBlockClassSize(c));
      }
      lists.Count[c] = 0;
    }
  }
};

// The thread's first give: its drain is registered for the thread's exit.
inline void StartSmallBlocks() {
  static thread_local TSmallBlockDrain drain;
  (void)drain;
  tSmallBlocks.Status = sbInUse;
}

}  // namespace detail

// The most blocks a thread keeps of the size class of size (0 for a size that is never
// kept).
constexpr uint32_t SmallBlocksKeptLimit(std::size_t size) {
  if (size == 0 || size > kSmallBlockMax) return 0;
  return static_cast<uint32_t>(kSmallBlockKeptBytes /
                               detail::SmallBlockClassSize(detail::SmallBlockClass(size)));
}

// A block of at least size bytes, aligned as ::operator new aligns; raises
// std::bad_alloc as ::operator new does.
inline void* TakeSmallBlock(std::size_t size) {
#if !defined(ZN_SMALL_BLOCKS_OFF)
  if (size - 1 < kSmallBlockMax) {
    const std::size_t c = detail::SmallBlockClass(size);
    detail::TSmallBlockLists& lists = detail::tSmallBlocks;
    if (detail::TFreeSmallBlock* block = lists.Head[c]) {
      lists.Head[c] = block->Next;
      --lists.Count[c];
      return block;
    }
    return ::operator new(detail::SmallBlockClassSize(c));
  }
#endif
  return ::operator new(size);
}

// Gives back a block that TakeSmallBlock made for the same size; nil is ignored.
inline void GiveSmallBlock(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
#if !defined(ZN_SMALL_BLOCKS_OFF)
  if (size - 1 < kSmallBlockMax) {
    const std::size_t c = detail::SmallBlockClass(size);
    detail::TSmallBlockLists& lists = detail::tSmallBlocks;
    if (lists.Status != detail::sbInUse) {
      if (lists.Status == detail::sbEnded) {
        ::operator delete(p, detail::SmallBlockClassSize(c));
        return;
      }
      detail::StartSmallBlocks();
    }
    if (lists.Count[c] < SmallBlocksKeptLimit(size)) {
      auto* block = static_cast<detail::TFreeSmallBlock*>(p);
      block->Next = lists.Head[c];
      lists.Head[c] = block;
      ++lists.Count[c];
      return;
    }
    ::operator delete(p, detail::SmallBlockClassSize(c));
    return;
  }
#endif
  ::operator delete(p, size);
}

// The blocks the calling thread keeps now in the size class of size.
inline uint32_t SmallBlocksKept(std::size_t size) {
  if (size == 0 || size > kSmallBlockMax) return 0;
  return detail::tSmallBlocks.Count[detail::SmallBlockClass(size)];
}

}  // namespace zn

// The class's objects take their blocks from the calling thread's free lists.
#define ZN_SMALL_BLOCK_NEW                                                                      \
  static void* operator new(std::size_t size) {                                                 \
    return ::zn::TakeSmallBlock(size);                                                          \
  }                                                                                             \
  static void operator delete(void* p, std::size_t size) noexcept {                             \
    ::zn::GiveSmallBlock(p, size);                                                              \
  }                                                                                             \
  static void* operator new(std::size_t size, std::align_val_t alignment) {                     \
    return ::operator new(size, alignment);                                                     \
  }                                                                                             \
  static void operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept { \
    ::operator delete(p, size, alignment);                                                      \
  }
