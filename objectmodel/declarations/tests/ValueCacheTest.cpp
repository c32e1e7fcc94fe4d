// The value cache of one object: its stamps, the shared and the per-user values on two
// levels, and what it owns.
#include <gtest/gtest.h>

#include <string>

#include "objectmodel/declarations/omValueCache.h"
#include "objectmodel/declarations/tests/EngineFakes.h"

namespace zn {
namespace {

using test::LiveFakeNodes;
using test::StrVal;

// The helpers take the context first and the slot last of the stamps, while the cache's own Put
// and Get take them the other way round, so a direct call on cache_ needs care.
class ValueCacheTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The cache is dropped before the count. Left to the fixture's destructor, it would still hold
    // its copies here and they would be counted as leaks.
    cache_.reset();
    EXPECT_EQ(LiveFakeNodes(), live_) << "every value is freed";
  }

  // Put and Get with the keys the tests vary; size 10 throughout.
  void Put(int32_t context, int32_t ido, int32_t state, bool shared, int32_t slot,
           std::string_view value, int32_t user = 0, int32_t item = 0) {
    // The value made by StrVal dies at the end of this statement, so a later Get can succeed only
    // because the cache stored a copy.
    cache_->Put(ido, state, StrVal(value).get(), shared, 10, user, item, slot, context);
  }
  // The text of the cached value; "miss" for none.
  std::string Get(int32_t context, int32_t ido, int32_t state, bool shared, int32_t slot,
                  int32_t user = 0, int32_t item = 0) {
    const TCustomVal* value = cache_->Get(ido, state, shared, 10, user, item, slot, context);
    return value != nullptr ? value->GetText() : "miss";
  }

  // Declared before cache_ so that the baseline is taken first. The tests compare differences from
  // it, and nodes living elsewhere do not matter.
  int32_t live_ = LiveFakeNodes();
  std::unique_ptr<TValCacheSingleObj2> cache_ = std::make_unique<TValCacheSingleObj2>();
};

TEST_F(ValueCacheTest, AValueIsFoundUnderTheStampsItWasStoredWith) {
  // One stamp differs in each lookup below: state, context, object, then slot. State 6 misses
  // although it is older than the stored 7, so the state must be equal, not just covered.
  Put(1, 5, 7, true, 2, "v");
  EXPECT_EQ(Get(1, 5, 7, true, 2), "v");
  EXPECT_EQ(Get(1, 5, 6, true, 2), "miss");
  EXPECT_EQ(Get(2, 5, 7, true, 2), "miss");
  EXPECT_EQ(Get(1, 6, 7, true, 2), "miss");
  EXPECT_EQ(Get(1, 5, 7, true, 3), "miss");
  EXPECT_EQ(Get(1, 5, 7, true, 0), "miss");
}

TEST_F(ValueCacheTest, AnotherContextOrObjectOrANewerStateEmptiesTheCache) {
  Put(1, 5, 7, true, 2, "v");
  // The new context empties the whole cache, not just the slot written, which is why slot 2 is
  // then asked for under the new stamps.
  Put(2, 5, 7, true, 3, "w");
  EXPECT_EQ(Get(2, 5, 7, true, 2), "miss") << "slot 2 held v before";
  EXPECT_EQ(Get(2, 5, 7, true, 3), "w");

  Put(2, 6, 7, true, 2, "x");
  EXPECT_EQ(Get(2, 6, 7, true, 3), "miss");
  EXPECT_EQ(Get(2, 6, 7, true, 2), "x");

  // Context and object stay the same here, so the step from state 7 to 8 alone does the emptying.
  Put(2, 6, 8, true, 4, "y");
  EXPECT_EQ(Get(2, 6, 8, true, 2), "miss");
  EXPECT_EQ(Get(2, 6, 8, true, 4), "y");
  EXPECT_EQ(cache_->State(), 8);
  EXPECT_GE(cache_->Count(), 4) << "emptying keeps the list's length";
}

TEST_F(ValueCacheTest, AValueOfAnOlderStateIsNotStored) {
  Put(1, 5, 7, true, 2, "v");
  // The older value is tried on a filled slot and on an empty one. Both are dropped, and the cache
  // stays at state 7.
  Put(1, 5, 6, true, 2, "old");
  Put(1, 5, 6, true, 3, "old");
  EXPECT_EQ(Get(1, 5, 7, true, 2), "v");
  EXPECT_EQ(Get(1, 5, 7, true, 3), "miss");
  EXPECT_EQ(Get(1, 5, 6, true, 2), "miss");
  EXPECT_EQ(cache_->State(), 7);
}

TEST_F(ValueCacheTest, AnEmptiedCacheTakesTheStateOfTheValueThatEmptiedIt) {
  Put(1, 5, 7, true, 2, "v");
  // State 3 is older than 7 yet accepted, because the changed context empties the cache first. The
  // refusal of older states holds within one context and object.
  Put(2, 5, 3, true, 2, "w");
  EXPECT_EQ(Get(2, 5, 3, true, 2), "w");
  EXPECT_EQ(Get(2, 5, 7, true, 2), "miss");
}

TEST_F(ValueCacheTest, UsersKeepTheirOwnValuesAndUserZeroKeepsNone) {
  Put(1, 5, 7, false, 2, "mine", 3);
  Put(1, 5, 7, false, 2, "yours", 4);
  Put(1, 5, 7, false, 2, "nobody's", 0);
  EXPECT_EQ(Get(1, 5, 7, false, 2, 3), "mine");
  EXPECT_EQ(Get(1, 5, 7, false, 2, 4), "yours");
  EXPECT_EQ(Get(1, 5, 7, false, 2, 0), "miss");
  EXPECT_EQ(Get(1, 5, 7, false, 2, 5), "miss");
  ASSERT_NE(cache_->UserCache(3), nullptr);
  EXPECT_EQ(cache_->UserCache(3)->Number(), 10);
  EXPECT_EQ(cache_->UserCache(0), nullptr);
  // A shared request falls back to the user's part when the shared slot is empty.
  EXPECT_EQ(Get(1, 5, 7, true, 2, 3), "mine");
  Put(1, 5, 7, true, 2, "shared");
  EXPECT_EQ(Get(1, 5, 7, true, 2, 3), "shared");
  EXPECT_EQ(Get(1, 5, 7, false, 2, 3), "mine");
  // Large user numbers are keys, not positions.
  Put(1, 5, 7, false, 1, "far", 0x3FFFFFF0);
  // The number is over a billion, so using it as a position would need a list of that length.
  EXPECT_EQ(Get(1, 5, 7, false, 1, 0x3FFFFFF0), "far");
}

TEST_F(ValueCacheTest, ValuesWithASecondKeyLiveInTheSlotsNestedList) {
  // Key 3 is stored before key 1, and key 2 between them stays a miss, so the order of arrival
  // does not matter.
  Put(1, 5, 7, true, 2, "q3", 0, 3);
  Put(1, 5, 7, true, 2, "q1", 0, 1);
  EXPECT_EQ(Get(1, 5, 7, true, 2, 0, 3), "q3");
  EXPECT_EQ(Get(1, 5, 7, true, 2, 0, 1), "q1");
  EXPECT_EQ(Get(1, 5, 7, true, 2, 0, 2), "miss");
  EXPECT_EQ(Get(1, 5, 7, true, 2), "miss") << "the slot holds the nested list, not a value";
  // A plain value replaces the nested list, and the other way round.
  Put(1, 5, 7, true, 2, "plain");
  EXPECT_EQ(Get(1, 5, 7, true, 2), "plain");
  EXPECT_EQ(Get(1, 5, 7, true, 2, 0, 3), "miss");
  Put(1, 5, 7, false, 4, "u2", 9, 2);
  EXPECT_EQ(Get(1, 5, 7, false, 4, 9, 2), "u2");
  EXPECT_EQ(Get(1, 5, 7, false, 4, 9, 0), "miss");
}

TEST_F(ValueCacheTest, TheCacheKeepsCopiesAndFreesThemWhenEmptied) {
  auto value = StrVal("v");
  cache_->Put(5, 7, value.get(), true, 10, 0, 0, 2, 1);
  const TCustomVal* cached = cache_->Get(5, 7, true, 10, 0, 0, 2, 1);
  ASSERT_NE(cached, nullptr);
  EXPECT_NE(cached, value.get());
  Put(1, 5, 7, false, 1, "u", 3);
  Put(1, 5, 7, true, 3, "q", 0, 2);
  // Four more than the baseline: the caller's own value and the copies of v, u and q, held in a
  // shared slot, a user's part and a nested list.
  EXPECT_EQ(LiveFakeNodes(), live_ + 4);
  cache_->Clear();
  EXPECT_EQ(LiveFakeNodes(), live_ + 1);
  EXPECT_EQ(Get(1, 5, 7, true, 2), "miss");
  EXPECT_EQ(cache_->UserCache(3), nullptr);
  Put(1, 5, 7, true, 2, "again");
  cache_.reset();
  EXPECT_EQ(LiveFakeNodes(), live_ + 1) << "only the caller's value is left";
}

TEST_F(ValueCacheTest, PlacesOutsideTheSlotsStoreAndFindNothing) {
  // Slot 0, slot -1 and item -2 each make the place invalid. None may lengthen the list, so Count
  // stays 0.
  Put(1, 5, 7, true, 0, "zero");
  Put(1, 5, 7, true, -1, "negative");
  Put(1, 5, 7, true, 1, "item", 0, -2);
  EXPECT_EQ(cache_->Count(), 0);
  EXPECT_EQ(Get(1, 5, 7, true, -1), "miss");
  cache_->Put(5, 7, nullptr, true, 10, 0, 0, 1, 1);
  EXPECT_EQ(Get(1, 5, 7, true, 1), "miss");
}

}  // namespace
}  // namespace zn
