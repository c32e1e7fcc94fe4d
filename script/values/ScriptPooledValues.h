// Values that hold their atom inside themselves, in blocks kept by each thread for reuse:
// the numbers and logic values the operators make (NewFloatValue, NewLogicValue) and the
// clones of numbers. Internal to the script core; ScriptTree.h is the interface.
//
// A thread's free blocks of one size form a list linked through the blocks' first word.
// The list's head and count are plain thread-local words (constant-initialised, no
// destructor), so a take or a give is a few instructions; the first give of a thread
// also makes the thread's reaper, whose destructor frees the blocks when the thread ends
// and from then on sends every block back to the heap. A block freed on another thread
// than the one that made it joins that thread's list; a list holds at most 4096 blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/values/ScriptTree.h"

namespace zn {

struct TFreeBlocks {
  static constexpr uint32_t kMaxBlocks = 4096;
  void* head;
  uint32_t count;
  bool reaped;  // the thread's reaper has run: no more blocks are kept
  bool armed;   // the thread's reaper exists
};

template <class TTag>
class TBlockPool {
 public:
  static void* Take() {
    TFreeBlocks& blocks = state_;
    void* block = blocks.head;
    if (block == nullptr) return nullptr;
    blocks.head = *static_cast<void**>(block);
    --blocks.count;
    return block;
  }
  static bool Give(void* block) {
    TFreeBlocks& blocks = state_;
    if (blocks.reaped || blocks.count >= TFreeBlocks::kMaxBlocks) return false;
    if (!blocks.armed) Arm();
    *static_cast<void**>(block) = blocks.head;
    blocks.head = block;
    ++blocks.count;
    return true;
  }

 private:
  struct TReaper {
    ~TReaper() {
      TFreeBlocks& blocks = state_;
      blocks.reaped = true;
      while (void* block = blocks.head) {
        blocks.head = *static_cast<void**>(block);
        ::operator delete(block);
      }
      blocks.count = 0;
    }
  };
  [[gnu::noinline]] static void Arm() {
    thread_local TReaper reaper;
    (void)reaper;
    state_.armed = true;
  }

  static inline thread_local TFreeBlocks state_{nullptr, 0, false, false};
};

// A value that holds its atom inside itself: one block instead of two, from a free list.
template <class TAtom>
class TPooledAtomValue final : public TValueAtomCustom {
 public:
  TPooledAtomValue() {
    SetFixedAtom(&atom_, std::is_same_v<TAtom, TAtomFloat>   ? fkFloat
                         : std::is_same_v<TAtom, TAtomLogic> ? fkLogic
                                                             : fkOther);
  }

  static void* operator new(std::size_t size) {
    static_assert(sizeof(TPooledAtomValue) >= sizeof(void*));
    if (size == sizeof(TPooledAtomValue))
      if (void* block = TBlockPool<TPooledAtomValue>::Take()) return block;
    return ::operator new(size);
  }
  static void operator delete(void* block, std::size_t size) {
    if (size == sizeof(TPooledAtomValue) && TBlockPool<TPooledAtomValue>::Give(block)) return;
    ::operator delete(block);
  }

  TAtomValue* GetAtom() const override { return const_cast<TAtom*>(&atom_); }
  TValue* Clone() const override { return CloneOf(atom_); }
  TAtom& Atom() { return atom_; }

  // A value over a copy of the atom, which is exactly of class TAtom. A float that is not
  // null is copied by its number, which is what Assign copies of it.
  static TValue* CloneOf(const TAtom& atom) {
    auto* copy = new TPooledAtomValue();
    if constexpr (std::is_same_v<TAtom, TAtomFloat>) {
      if (!atom.IsNull()) {
        copy->atom_.SetValue(atom.GetValue());
        return copy;
      }
    }
    TValueRef guard(copy);
    copy->atom_.Assign(&atom);
    return guard.Detach();
  }

 private:
  ~TPooledAtomValue() override = default;

  TAtom atom_;
};


// NewFloatValue, inline for the operators.
inline TValue* NewPooledFloat(long double number) {
  auto* value = new TPooledAtomValue<TAtomFloat>();
  value->Atom().SetValue(number);
  return value;
}

}  // namespace zn
