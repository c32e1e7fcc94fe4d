#include "foundation/SmallBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/tests/CountingHeap.h"

namespace zn {
namespace {

#if !defined(ZN_SMALL_BLOCKS_OFF)

// Runs the step on a thread of its own and waits for the thread's end (its lists are
// returned to the heap by then).
template <typename F>
void OnOwnThread(F step) {
  std::thread thread(step);
  thread.join();
}

TEST(SmallBlocksTest, AFreedBlockIsTakenAgainBySizesOfItsClass) {
  struct TCase {
    std::size_t Given;
    std::size_t Taken;  // a size of the same class
  };
  for (const TCase& c :
       {TCase{8, 16}, TCase{16, 1}, TCase{17, 32}, TCase{100, 112}, TCase{256, 241}}) {
    SCOPED_TRACE(c.Given);
    void* block = TakeSmallBlock(c.Given);
    const uint32_t kept = SmallBlocksKept(c.Given);
    GiveSmallBlock(block, c.Given);
    EXPECT_EQ(SmallBlocksKept(c.Given), kept + 1);
    void* again = TakeSmallBlock(c.Taken);
    EXPECT_EQ(again, block);
    EXPECT_EQ(SmallBlocksKept(c.Given), kept);
    GiveSmallBlock(again, c.Taken);
  }
}

TEST(SmallBlocksTest, BlocksAboveTheLargestClassGoToTheHeap) {
  EXPECT_EQ(SmallBlocksKeptLimit(kSmallBlockMax + 1), 0u);
  OnOwnThread([] {
    const int64_t before = test::HeapInUse();
    void* block = TakeSmallBlock(kSmallBlockMax + 1);
    EXPECT_GT(test::HeapInUse(), before);
    GiveSmallBlock(block, kSmallBlockMax + 1);
    EXPECT_EQ(test::HeapInUse(), before);
  });
}

TEST(SmallBlocksTest, AThreadKeepsAtMostTheLimitAndReturnsItAtExit) {
  const std::size_t size = 64;
  const uint32_t limit = SmallBlocksKeptLimit(size);
  ASSERT_EQ(limit, kSmallBlockKeptBytes / size);
  const int64_t before = test::HeapInUse();
  OnOwnThread([&] {
    std::vector<void*> blocks(limit + 5);
    for (void*& block : blocks) block = TakeSmallBlock(size);
    for (void* block : blocks) GiveSmallBlock(block, size);
    EXPECT_EQ(SmallBlocksKept(size), limit);
  });
  EXPECT_EQ(test::HeapInUse(), before);
}

TEST(SmallBlocksTest, BlocksFreedByAnotherThreadJoinItsListAndLeaveWithIt) {
  const std::size_t size = 48;
  std::vector<void*> blocks(10);
  const int64_t before = test::HeapInUse();
  OnOwnThread([&] {
    for (void*& block : blocks) block = TakeSmallBlock(size);
  });
  OnOwnThread([&] {
    for (void* block : blocks) GiveSmallBlock(block, size);
    EXPECT_EQ(SmallBlocksKept(size), blocks.size());
    // The freeing thread uses them as its own.
    void* again = TakeSmallBlock(size);
    EXPECT_EQ(again, blocks.back());
    GiveSmallBlock(again, size);
  });
  EXPECT_EQ(test::HeapInUse(), before);
}

// Frees its block from a thread-exit destructor that runs after the thread's lists
// were returned (it was made before the thread first gave a block back).
struct TLateFree {
  void* Block = nullptr;
  ~TLateFree() { GiveSmallBlock(Block, 32); }
};

TEST(SmallBlocksTest, ABlockFreedAfterTheThreadsListsEndedGoesToTheHeap) {
  const int64_t before = test::HeapInUse();
  OnOwnThread([] {
    static thread_local TLateFree late;
    late.Block = TakeSmallBlock(32);
    GiveSmallBlock(TakeSmallBlock(32), 32);  // the lists begin after late
  });
  EXPECT_EQ(test::HeapInUse(), before);
}

struct TPooledBase {
  ZN_SMALL_BLOCK_NEW
  virtual ~TPooledBase() = default;
  int64_t Value = 0;
};
struct TPooledMiddle : TPooledBase {
  char Extra[40] = {};
};
struct TPooledLarge : TPooledBase {
  char Extra[kSmallBlockMax] = {};
};

constexpr std::size_t kStrictAlignment = 8 * __STDCPP_DEFAULT_NEW_ALIGNMENT__;
struct alignas(kStrictAlignment) TPooledStrict : TPooledBase {};

TEST(SmallBlocksTest, AnObjectIsGivenBackByTheSizeOfItsOwnClass) {
  static_assert(detail::SmallBlockClass(sizeof(TPooledBase)) !=
                detail::SmallBlockClass(sizeof(TPooledMiddle)));
  static_assert(detail::SmallBlockClass(sizeof(TPooledStrict)) !=
                detail::SmallBlockClass(sizeof(TPooledMiddle)));
  const int64_t before = test::HeapInUse();
  OnOwnThread([] {
    std::unique_ptr<TPooledBase> base = std::make_unique<TPooledBase>();
    std::unique_ptr<TPooledBase> middle = std::make_unique<TPooledMiddle>();
    std::unique_ptr<TPooledBase> large = std::make_unique<TPooledLarge>();
    // The blocks keep only the heap's alignment: a class aligned more strictly is made
    // on the heap with its own.
    std::unique_ptr<TPooledBase> strict = std::make_unique<TPooledStrict>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(strict.get()) % kStrictAlignment, 0u);
    void* const middleBlock = middle.get();
    base.reset();
    middle.reset();
    large.reset();
    strict.reset();
    EXPECT_EQ(SmallBlocksKept(sizeof(TPooledBase)), 1u);
    EXPECT_EQ(SmallBlocksKept(sizeof(TPooledMiddle)), 1u);
    EXPECT_EQ(SmallBlocksKept(sizeof(TPooledStrict)), 0u);
    // The next object of the derived class's size gets the derived object's block.
    std::unique_ptr<TPooledBase> next = std::make_unique<TPooledMiddle>();
    EXPECT_EQ(static_cast<void*>(next.get()), middleBlock);
  });
  EXPECT_EQ(test::HeapInUse(), before);
}

#endif

}  // namespace
}  // namespace zn
