// The object cache of the simple data service: loading once, use counts, eviction in
// the order of release within the byte budget, and the radix table.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/Errors.h"
#include "store/local/DATAdvCache.h"
#include "store/local/TransactStore.h"
#include "store/tests/LocalStoreFixture.h"

namespace zn {
namespace {

// Byte counts stay within int32_t: the largest total below is just under 40 MiB, or 41,943,036
// bytes.
constexpr int32_t kMiB = 1 << 20;

// A loader over objects of given packed sizes; it counts its loads.
struct TFakeStore {
  // Packed size per id, including the 12 bytes that the loader subtracts. An entry needs at least
  // 16, because the id itself takes four bytes of properties.
  std::map<uint32_t, int32_t> sizes;
  // Counts attempts, so a lookup that finds no object is counted too.
  std::map<uint32_t, int> loads;

  // The returned function captures this store, so the store has to outlive the cache; each test
  // declares it first. A size of 100 gives 88 property bytes.
  TDOCacheCustom::TLoader Loader() {
    return [this](uint32_t id) -> TCellPtr {
      ++loads[id];
      auto found = sizes.find(id);
      if (found == sizes.end()) return nullptr;
      TCellPtr obj(CellObjCreate(found->second - 12));
      PutU32(CellObjGetProps(obj.get()), id);
      return obj;
    };
  }
};

class DATAdvCacheTest : public test::LocalStoreTest {};

TEST_F(DATAdvCacheTest, AnObjectIsLoadedOnceAndReleasedOncePerGet) {
  TFakeStore store{{{5, 100}}, {}};
  TDATAdvCache cache(store.Loader());
  PCell first = cache.Get(5);
  PCell second = cache.Get(5);
  EXPECT_EQ(first, second);
  EXPECT_EQ(store.loads[5], 1);
  EXPECT_EQ(cache.GetCount(), 1);
  EXPECT_EQ(cache.GetSize(), 100);
  cache.Release(5);
  cache.Release(5);
  EXPECT_EQ(cache.UseCountOf(5), 0) << "kept, idle";
  EXPECT_EQ(test::ErrorOf([&] { cache.Release(5); }), Cp("Объект IDO=5 уже освобожден"));
  EXPECT_EQ(test::ErrorOf([&] { cache.Release(6); }), Cp("Объект IDO=6 в КЭШ не найден"));
  // The two refused releases left the idle entry intact: the same block comes back without a
  // second load.
  EXPECT_EQ(cache.Get(5), first);
  EXPECT_EQ(store.loads[5], 1);
  cache.Release(5);
}

TEST_F(DATAdvCacheTest, AnIdentifierTheStoreLacksIsCachedWithoutObject) {
  TFakeStore store;
  TDATAdvCache cache(store.Loader());
  EXPECT_EQ(cache.Get(7), nullptr);
  EXPECT_EQ(cache.GetCount(), 1);
  EXPECT_EQ(cache.GetSize(), 0);
  // The null answer was counted as a use as well, so it is released like any object.
  cache.Release(7);
  EXPECT_EQ(cache.Get(7), nullptr);
  EXPECT_EQ(store.loads[7], 1);
  cache.Release(7);
}

TEST_F(DATAdvCacheTest, ANewObjectEvictsOnlyWhatItNeedsInTheOrderOfRelease) {
  TFakeStore store{{{1, 8 * kMiB}, {2, 8 * kMiB}, {3, 8 * kMiB}, {4, 6 * kMiB}, {5, 4 * kMiB}}, {}};
  TDATAdvCache cache(store.Loader());
  for (uint32_t id : {1u, 2u, 3u, 4u}) cache.Get(id);
  // Released in the order 2, 1, 3, 4: the one released first goes, not the one loaded
  // first.
  for (uint32_t id : {2u, 1u, 3u, 4u}) cache.Release(id);
  // With 30 MiB held, 4 more make 34. Dropping object 2 alone brings that to 26, so the other idle
  // objects stay.
  cache.Get(5);
  EXPECT_EQ(cache.UseCountOf(2), -1);
  for (uint32_t id : {1u, 3u, 4u}) EXPECT_EQ(cache.UseCountOf(id), 0) << id;
  EXPECT_EQ(cache.GetSize(), 26 * kMiB);
  EXPECT_EQ(cache.GetCount(), 4);
  cache.Release(5);
}

TEST_F(DATAdvCacheTest, ObjectsInUseAreNeverEvictedNorRemoved) {
  // Each size is 6,990,506 bytes after integer division.
  TFakeStore store{{{1, 20 * kMiB / 3}, {2, 20 * kMiB / 3}, {3, 20 * kMiB / 3}, {4, 20 * kMiB / 3},
                    {5, 20 * kMiB / 3}, {6, 20 * kMiB / 3}}, {}};
  TDATAdvCache cache(store.Loader());
  for (uint32_t id = 1; id <= 6; ++id) cache.Get(id);
  EXPECT_GT(cache.GetSize(), cache.MaxSize()) << "grows beyond its budget";
  EXPECT_EQ(test::ErrorOf([&] { cache.Remove(3); }), Cp("Объект используется"));
  cache.Release(3);
  cache.Remove(3);
  // -1 means not cached, whereas 0 means cached but idle.
  EXPECT_EQ(cache.UseCountOf(3), -1);
  EXPECT_EQ(cache.GetCount(), 5);
  cache.Remove(3);  // not cached: nothing
  for (uint32_t id : {1u, 2u, 4u, 5u, 6u}) cache.Release(id);
}

TEST_F(DATAdvCacheTest, AnObjectAndTheFirstListLieInTwoBranchesOfTheTable) {
  TFakeStore store{{{5, 64}, {0x7FFFFFFF, 64}}, {}};
  TDATAdvCache cache(store.Loader());
  EXPECT_EQ(cache.IndexMemory(), 20);
  cache.Get(5);
  // The first object costs three tables, 12,320 bytes in all. The second adds three more, 24,620,
  // so the two ids share none.
  EXPECT_EQ(cache.IndexMemory(), 20 + 3 * 4100);
  cache.Get(0x7FFFFFFF);
  EXPECT_EQ(cache.IndexMemory(), 20 + 6 * 4100);
  // These repeated gets raise both use counts to 2, hence two releases for each id below.
  EXPECT_EQ(TransactionNumber(cache.Get(0x7FFFFFFF)), 0x7FFFFFFFu);
  EXPECT_EQ(TransactionNumber(cache.Get(5)), 5u);
  for (uint32_t id : {5u, 5u, 0x7FFFFFFFu, 0x7FFFFFFFu}) cache.Release(id);
}

}  // namespace
}  // namespace zn
