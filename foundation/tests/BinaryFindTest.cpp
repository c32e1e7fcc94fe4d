/*
 * Checks the binary search through two front ends: a small class derived from TCustomBinaryFind
 * and the TListBinaryFind record with a comparison function. Both answer whether the key is
 * present and leave an index, whose meaning depends on the mode set before the call. Fixed cases
 * pin the edges, and random data is compared with the standard library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/BinaryFind.h"
#include "foundation/Errors.h"

namespace zn {
namespace {

// A finder over a sorted vector of integers; the key is an int.
class TIntFind : public TCustomBinaryFind {
 public:
  explicit TIntFind(std::vector<int> items) : items_(std::move(items)) {}
  // The sign tells where the key lies against the item, negative when it comes before. The search
  // relies on items sorted by the same order.
  int32_t Compare(const void* key, int32_t index) override {
    int k = *static_cast<const int*>(key);
    int v = items_[static_cast<size_t>(index)];
    return k < v ? -1 : (k > v ? 1 : 0);
  }
  int32_t GetCount() override { return static_cast<int32_t>(items_.size()); }

  // The base class takes the key as an untyped pointer, so the address of the parameter is passed,
  // valid for this call only.
  bool Find(int key, uint8_t mode, int32_t& index) {
    Mode = mode;
    return TCustomBinaryFind::Find(&key, index);
  }

 private:
  std::vector<int> items_;
};

// In 1, 3, 3, 5 the bounds of 3 are 1 and 3, so an upper bound reports the key as found while its
// index is already past it.
TEST(BinaryFind, ModesOverItemsWithDuplicates) {
  TIntFind f({1, 3, 3, 5});
  struct Case {
    int key;
    uint8_t mode;
    bool found;
    int32_t index;
  } cases[] = {
      {3, bfLowerBound, true, 1},
      {3, bfUpperBound, true, 3},
      {4, bfLowerBound, false, 3},
      {4, bfUpperBound, false, 3},
      {0, bfLowerBound, false, 0},
      {6, bfLowerBound, false, 4},
      {5, bfUpperBound, true, 4},
      {1, bfLowerBound, true, 0},
      // A failed exact search leaves the index at the last item probed, not where the key
      // would go: for 6 that is item 3, not 4.
      {6, bfExact, false, 3},
      {0, bfExact, false, 0},
      {4, bfExact, false, 3},
  };
  for (const Case& c : cases) {
    int32_t index = -5;
    EXPECT_EQ(f.Find(c.key, c.mode, index), c.found) << "key " << c.key << " mode " << int(c.mode);
    EXPECT_EQ(index, c.index) << "key " << c.key << " mode " << int(c.mode);
  }
  int32_t index = -5;
  EXPECT_TRUE(f.Find(3, bfExact, index));
  // An exact search stops at whichever equal item it probes first, so callers must not count on
  // the first duplicate.
  EXPECT_TRUE(index == 1 || index == 2);
}

TEST(BinaryFind, EmptyCollectionGivesFalseAndZeroInEveryMode) {
  TIntFind f({});
  for (uint8_t mode : {bfExact, bfLowerBound, bfUpperBound}) {
    int32_t index = 77;
    EXPECT_FALSE(f.Find(1, mode, index));
    EXPECT_EQ(index, 0);
  }
}

// Lower and upper bound agree with the standard library's on random sorted data, and the
// result tells whether the key is present, in every mode.
TEST(BinaryFind, BoundsAgreeWithTheStandardSearches) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    // Up to 23 items with only ten values make duplicates common and empty lists possible; the
    // fixed seed repeats the same data.
    std::vector<int> items(rng() % 24);
    for (int& v : items) v = static_cast<int>(rng() % 10);
    std::sort(items.begin(), items.end());
    TIntFind f(items);
    // The keys -1 and 10 lie outside the values 0 to 9, so both ends are searched too.
    for (int key = -1; key <= 10; ++key) {
      bool present = std::binary_search(items.begin(), items.end(), key);
      int32_t index = 0;
      EXPECT_EQ(f.Find(key, bfLowerBound, index), present);
      EXPECT_EQ(index, std::lower_bound(items.begin(), items.end(), key) - items.begin());
      EXPECT_EQ(f.Find(key, bfUpperBound, index), present);
      EXPECT_EQ(index, std::upper_bound(items.begin(), items.end(), key) - items.begin());
      ASSERT_EQ(f.Find(key, bfExact, index), present);
      if (present) {
        EXPECT_EQ(items[static_cast<size_t>(index)], key);
      }
    }
  }
}

TEST(BinaryFind, UnknownModeIsRefusedInsteadOfLoopingForever) {
  TIntFind f({1, 2, 3});
  int32_t index = 0;
  try {
    f.Find(2, 3, index);
    FAIL() << "mode 3 accepted";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CASE OUT OF RANGE: ", 0), 0u) << e.what();
  }
}

TEST(BinaryFind, ListRecordSearchesWithTheKeyBoundIntoItsComparison) {
  const std::vector<std::string> items = {"a", "c", "c", "e"};
  std::string key = "c";
  TListBinaryFind<std::string> f;
  f.List = items;
  // The key is captured by reference, so assigning "d" below changes the next search without a new
  // function.
  f.CompareItem = [&key](const std::string& item) { return key.compare(item); };
  f.Mode = bfLowerBound;
  EXPECT_TRUE(f.Find());
  EXPECT_EQ(f.FoundIndex, 1);
  f.Mode = bfUpperBound;
  EXPECT_TRUE(f.Find());
  EXPECT_EQ(f.FoundIndex, 3);
  key = "d";
  EXPECT_FALSE(f.Find());
  EXPECT_EQ(f.FoundIndex, 3);
  f.List = {};
  // A stale index must be overwritten with 0 when the list is empty.
  f.FoundIndex = 9;
  EXPECT_FALSE(f.Find());
  EXPECT_EQ(f.FoundIndex, 0);
}

}  // namespace
}  // namespace zn
