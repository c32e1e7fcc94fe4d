/*
 * Checks routes, which are zero-terminated lists of 32-bit indices with a four-byte header in
 * front of the first index. The tests build routes through the Route functions, then read them
 * back by length, by index or as raw bytes. Calls that may reallocate store the new address in the
 * caller's variable or return it, so the tests go on with that pointer. A null route and the
 * shared EmptyRoute are separate cases, and both are covered.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"

namespace zn {
namespace {

// Goes by RouteLength and not by the terminator, so zeros inside a route are listed too.
std::vector<int32_t> Indices(PRoute r) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < RouteLength(r); ++i) v.push_back(RouteAt(r, i));
  return v;
}

// Reads the first header word, the 16-bit capacity four bytes before the first index; r must not
// be null.
int32_t Capacity(PRoute r) {
  return GetU16(reinterpret_cast<uint8_t*>(r) - 4);
}

// Owns a route for the length of a test.
struct Owned {
  // Passed by reference to calls that may move the block, so the destructor frees the current one.
  PRoute r;
  ~Owned() { RouteFree(r); }
};

TEST(Routes, GrowStepByStepAndStayTerminated) {
  Owned route{RouteAlloc(0)};
  std::vector<int32_t> capacities;
  for (int32_t i = 1; i <= 100; ++i) {
    RouteAdd(route.r, i);
    // Notes a capacity only when it changes, which leaves the list of growth steps.
    if (capacities.empty() || capacities.back() != Capacity(route.r)) {
      capacities.push_back(Capacity(route.r));
    }
    ASSERT_EQ(RouteLength(route.r), i);
    ASSERT_EQ(RouteAt(route.r, i), 0) << "terminator after " << i;
    ASSERT_EQ(RouteAt(route.r, i - 1), i);
  }
  // Growth is by 4 up to 8, then by 16, and later by a quarter rounded down: 76 + 19 = 95, 95 + 23
  // = 118.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_EQ(RouteGrowCapacity(8), 12);
  EXPECT_EQ(RouteGrowCapacity(9), 25);
  EXPECT_EQ(RouteGrowCapacity(65), 81);
}

TEST(Routes, MemoryIsTheHeaderWordsIndicesAndTerminator) {
  Owned route{RouteMake({1, 2})};
  const uint8_t* block = reinterpret_cast<uint8_t*>(route.r) - 4;
  // Capacity 2 and length 2 as 16-bit words, then 1, 2 and the terminator as 32-bit values: 4 + 3
  // * 4 = 16 bytes.
  EXPECT_EQ(std::vector<uint8_t>(block, block + RouteByteSize(route.r)),
            (std::vector<uint8_t>{2, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  Owned copy{RouteCopy(route.r)};
  EXPECT_EQ(Capacity(copy.r), 2);
  EXPECT_EQ(RouteByteSize(nullptr), 0);
  EXPECT_EQ(RouteByteSize(EmptyRoute), 8);
  EXPECT_EQ(RouteCopy(nullptr), nullptr);
}

TEST(Routes, TextForm) {
  Owned a{RouteMake({1, 2, 3})}, b{RouteMake({7})}, e{RouteAlloc(3)};
  EXPECT_EQ(RouteToStr(a.r), "1.2.3");
  EXPECT_EQ(RouteToStr(b.r), "7");
  EXPECT_EQ(RouteToStr(e.r), "");
  EXPECT_EQ(RouteToStr(nullptr), "");
}

TEST(Routes, EqualityAndPrefixes) {
  Owned e1{RouteAlloc(0)}, e2{RouteAlloc(5)}, a{RouteMake({1, 2})}, a2{RouteMake({1, 2})},
      b{RouteMake({1, 3})}, c{RouteMake({1})};
  EXPECT_FALSE(RouteEqual(nullptr, EmptyRoute));
  EXPECT_TRUE(RouteEqual(nullptr, nullptr));
  // Different capacities do not matter, whereas null and empty are unequal.
  EXPECT_TRUE(RouteEqual(e1.r, e2.r));
  EXPECT_TRUE(RouteEqual(a.r, a2.r));
  EXPECT_FALSE(RouteEqual(a.r, b.r));
  EXPECT_FALSE(RouteEqual(c.r, a.r));
  EXPECT_TRUE(RouteIsPrefix(c.r, a.r));
  EXPECT_TRUE(RouteIsPrefix(e1.r, a.r));
  EXPECT_TRUE(RouteIsPrefix(nullptr, a.r));
  EXPECT_TRUE(RouteIsPrefix(a.r, a2.r));
  EXPECT_FALSE(RouteIsPrefix(a.r, c.r));
  EXPECT_FALSE(RouteIsPrefix(b.r, a.r));
}

TEST(Routes, EditingTheEnd) {
  Owned r{RouteMake({4, 5})};
  // Zero is the terminator, so setting the last index to 0 shortens the route by one.
  RouteSetLast(r.r, 0);
  EXPECT_EQ(Indices(r.r), (std::vector<int32_t>{4}));
  RouteSetLast(r.r, 9);
  EXPECT_EQ(Indices(r.r), (std::vector<int32_t>{9}));
  EXPECT_EQ(RouteLast(r.r), 9);
  RouteSetLast(EmptyRoute, 3);
  EXPECT_EQ(RouteLength(EmptyRoute), 0);
  EXPECT_EQ(RouteLast(EmptyRoute), 0);

  Owned t{RouteMake({1, 2, 3})};
  // The argument is how many indices to drop and the result is the length left: 3 - 2 = 1.
  // Dropping too many stops at 0.
  EXPECT_EQ(RouteTruncate(t.r, 2), 1);
  EXPECT_EQ(RouteAt(t.r, 1), 0);
  EXPECT_EQ(RouteTruncate(t.r, 10), 0);
  EXPECT_EQ(RouteAt(t.r, 0), 0);
}

TEST(Routes, AppendTailAndSetLengthKeepTheTerminator) {
  Owned a{nullptr};
  Owned tail{RouteMake({2, 3})};
  RouteAppend(a.r, tail.r);  // a nil route becomes a copy
  EXPECT_EQ(Indices(a.r), (std::vector<int32_t>{2, 3}));
  RouteAppend(a.r, a.r);  // the tail may be the route itself
  EXPECT_EQ(Indices(a.r), (std::vector<int32_t>{2, 3, 2, 3}));
  EXPECT_EQ(RouteAt(a.r, 4), 0);

  Owned t{RouteTail(a.r, 1)};
  EXPECT_EQ(Indices(t.r), (std::vector<int32_t>{3, 2, 3}));
  EXPECT_EQ(RouteAt(t.r, 3), 0);
  // A start beyond the end gives an empty route.
  Owned none{RouteTail(a.r, 9)};
  EXPECT_EQ(RouteLength(none.r), 0);

  // The new entries are zeros that count towards the length, and the capacity is exactly the
  // length asked for.
  Owned s{RouteSetLength(nullptr, 3)};
  EXPECT_EQ(Capacity(s.r), 3);
  EXPECT_EQ(Indices(s.r), (std::vector<int32_t>{0, 0, 0}));
  RouteSetLast(s.r, 7);
  s.r = RouteSetLength(s.r, 6);
  EXPECT_EQ(Indices(s.r), (std::vector<int32_t>{0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(RouteAt(s.r, 6), 0);
  s.r = RouteSetLength(s.r, 1);
  EXPECT_EQ(RouteAt(s.r, 1), 0);
}

TEST(Routes, TheSharedEmptyRouteIsNeverChanged) {
  PRoute r = EmptyRoute;
  // Adding to the shared route allocates a new one and redirects r, which the test must then free.
  RouteAdd(r, 5);
  EXPECT_NE(r, EmptyRoute);
  EXPECT_EQ(Indices(r), (std::vector<int32_t>{5}));
  RouteFree(r);
  PRoute shared = EmptyRoute;
  // Only the variable is cleared; the shared route stays readable.
  RouteFree(shared);
  EXPECT_EQ(shared, nullptr);
  EXPECT_EQ(RouteLength(EmptyRoute), 0);
  EXPECT_EQ(RouteAt(EmptyRoute, 0), 0);
  PRoute nilRoute = nullptr;
  RouteFree(nilRoute);
}

TEST(Routes, LengthIsLimitedByItsWord) {
  EXPECT_THROW(RouteSetLength(nullptr, ROUTE_MAX_LENGTH + 1), EZnException);
  Owned full{RouteSetLength(nullptr, ROUTE_MAX_LENGTH)};
  // The refused add leaves the full route at its old length.
  EXPECT_THROW(RouteAdd(full.r, 1), EZnException);
  EXPECT_EQ(RouteLength(full.r), ROUTE_MAX_LENGTH);
}

}  // namespace
}  // namespace zn
