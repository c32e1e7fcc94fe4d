// Identifiers, the descriptor table and the intrusive chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "store/service/Chains.h"
#include "store/service/DATManager.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {
namespace {

// Object identifiers equal their slot, while list identifiers count down from the top of the
// positive range: slot 1 is 0x7FFFFFFF and slot 2 is 0x7FFFFFFE, that is 0x80000000 minus the
// slot.
TEST(Identifiers, MakeSlotAndNeighbours) {
  struct TCase {
    int32_t kind;
    uint32_t slot;
    uint32_t id;
  };
  for (const TCase& c : std::vector<TCase>{{idtList, 1, 0x7FFFFFFF},
                                           {idtList, 2, 0x7FFFFFFE},
                                           {idtObject, 1, 1},
                                           {idtObject, 100001, 100001}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IdoMake(c.kind, c.slot), c.id);
    EXPECT_EQ(IdoSlot(c.id), c.slot);
    EXPECT_EQ(IdoIsObject(c.id), c.kind == idtObject);
  }
  EXPECT_EQ(test::ErrorOf([] { IdoMake(2, 1); }), "CASE OUT OF RANGE: AType");
  // The border between the two kinds: 0x3FFFFFFE still counts as an object, the next value does
  // not.
  EXPECT_FALSE(IdoIsObject(0x3FFFFFFF));
  EXPECT_TRUE(IdoIsObject(0x3FFFFFFE));
  // One step back from slot 1 gives slot 0 of the kind, which is 0 for objects and 0x80000000 for
  // lists.
  EXPECT_EQ(IdoPrev(idtObject, 1), 0u);
  EXPECT_EQ(IdoPrev(idtList, 0x7FFFFFFF), 0x80000000u);
  EXPECT_EQ(IdoNext(idtObject, 1), 2u);
  EXPECT_EQ(IdoNext(idtList, 0x7FFFFFFF), 0x7FFFFFFEu);
  EXPECT_EQ(test::ErrorOf([] { IdoSlotOf(5, 1); }), "CASE OUT OF RANGE: IDO2_gType(AIDO)");
}

TEST(DescriptorTable, GrowsByWholeStepsAndReadsBeyondAsNothing) {
  TDAT dat;
  dat.Reset();
  EXPECT_EQ(dat.ObjectCount(), 100000u);
  EXPECT_EQ(dat.ListCount(), 100000u);
  // The first index past the end reads as 0, the same value as an unused entry, and raises no
  // error.
  EXPECT_EQ(dat.Get(100001), 0u);
  EXPECT_EQ(dat.ObjectCount(), 100000u);  // reading does not grow
  dat.Put(100001, 7);
  EXPECT_EQ(dat.ObjectCount(), 200000u);
  EXPECT_EQ(dat.Get(100001), 7u);
  // Lists have a table of their own, by slot.
  dat.Put(IdoMake(idtList, 3), 9);
  EXPECT_EQ(dat.Get(IdoMake(idtList, 3)), 9u);
  // Slot 3 was written for lists, so object 3 must still read as empty.
  EXPECT_EQ(dat.Get(3), 0u);
  EXPECT_EQ(dat.ListCount(), 100000u);

  // A step of exactly 100000 stays; another multiple grows by a further 100000.
  struct TCase {
    std::size_t count;
    uint32_t index;
    std::size_t grown;
  };
  // Indexes count from 1, so 100000 entries are enough for index 100000. From 100000 entries,
  // index 250000 rounds up to 300000. Index 200000 on an empty table gives 300000, not 200000.
  for (const TCase& c : std::vector<TCase>{{0, 1, 100000},
                                           {0, 100000, 100000},
                                           {0, 200000, 300000},
                                           {100000, 100001, 200000},
                                           {100000, 250000, 300000}}) {
    std::vector<uint32_t> table(c.count, 0);
    TDAT::Grow(table, c.index);
    EXPECT_EQ(table.size(), c.grown) << c.count << " -> " << c.index;
  }
  // Index 0 is no valid entry: growing for it raises an error and leaves the table as it was.
  std::vector<uint32_t> table;
  EXPECT_EQ(test::ErrorOf([&] { TDAT::Grow(table, 0); }), "Ошибка расширения DAT!"_cp);
  EXPECT_TRUE(table.empty());
}

// A chain over an array of link pairs; item 0 is the nil item.
class TArrayChain : public TCustomTwoChainEx {
 public:
  // These four overrides give the base class its access to the links. They check no bounds, so
  // items must stay within 1 to 9.
  TChainItem GetNext(TChainItem item) override { return next[item]; }
  void SetNext(TChainItem item, TChainItem n) override { next[item] = n; }
  TChainItem GetPrev(TChainItem item) override { return prev[item]; }
  void SetPrev(TChainItem item, TChainItem p) override { prev[item] = p; }
  std::vector<TChainItem> Items() {
    std::vector<TChainItem> items;
    // Walks the next links alone; a wrong prev link does not show here and needs its own check.
    for (TChainItem i = Head(); i != 0; i = next[i]) items.push_back(i);
    return items;
  }
  // Zeroed links mean nil, so an item that was never inserted points nowhere.
  TChainItem next[10] = {};
  TChainItem prev[10] = {};
};

class TArrayStack : public TCustomOneChain {
 public:
  TChainItem GetNext(TChainItem item) override { return next[item]; }
  void SetNext(TChainItem item, TChainItem n) override { next[item] = n; }
  TChainItem next[10] = {};
};

TEST(Chains, TwoWayOrderRemovalAndTheEmptyChain) {
  TArrayChain chain;
  EXPECT_EQ(chain.Remove(0), 0u);  // the nil item changes nothing, even on an empty chain
  // A real item on an empty chain is an error, unlike the nil item above.
  EXPECT_EQ(test::ErrorOfClass<Exception>([&] { chain.Remove(3); }),
            "Get From zero count Chain!!!");
  chain.PushBack(2);
  chain.PushBack(3);
  chain.PushFront(1);
  // The pushes gave 1, 2, 3. Putting 4 before 3 gives 1, 2, 4, 3; 5 before nil goes to the end; 6
  // before the head becomes the new head.
  chain.InsertBefore(4, 3);
  chain.InsertBefore(5, 0);
  chain.InsertBefore(6, 1);
  EXPECT_EQ(chain.Items(), (std::vector<TChainItem>{6, 1, 2, 4, 3, 5}));
  EXPECT_EQ(chain.Count(), 6u);
  EXPECT_EQ(chain.Remove(0), 0u);
  EXPECT_EQ(chain.Count(), 6u);
  EXPECT_EQ(chain.Remove(4), 4u);
  // Removal clears both links of the item, so it keeps no way back into the chain.
  EXPECT_EQ(chain.next[4], 0u);
  EXPECT_EQ(chain.prev[4], 0u);
  // The chain is now 6, 1, 2, 3, 5, and one pop at each end leaves 1, 2, 3.
  EXPECT_EQ(chain.PopFront(), 6u);
  EXPECT_EQ(chain.PopBack(), 5u);
  EXPECT_EQ(chain.Items(), (std::vector<TChainItem>{1, 2, 3}));
  EXPECT_EQ(chain.Tail(), 3u);
  // The new head must have lost its link to the popped item 6.
  EXPECT_EQ(chain.prev[chain.Head()], 0u);
}

TEST(Chains, AStackPopsNilWhenEmpty) {
  TArrayStack stack;
  EXPECT_EQ(stack.Pop(), 0u);
  EXPECT_EQ(stack.Count(), 0u);
  stack.Push(1);
  stack.Push(2);
  EXPECT_EQ(stack.Pop(), 2u);
  // Pop clears the link too; otherwise item 2 would still point at item 1.
  EXPECT_EQ(stack.next[2], 0u);
  EXPECT_EQ(stack.Pop(), 1u);
  // Popping past the end repeats nil and must not take the count below zero.
  EXPECT_EQ(stack.Pop(), 0u);
  EXPECT_EQ(stack.Count(), 0u);
}

}  // namespace
}  // namespace zn
