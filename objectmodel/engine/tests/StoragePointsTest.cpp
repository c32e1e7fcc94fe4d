// Storage points: raw cells and their state bytes at a route, the cursor, clones and the
// ownership of blocks, write protection, records and tree copies, each checked against
// the bytes of the block.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/storage/StoragePoints.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;

// The packed form of the point's block.
std::vector<uint8_t> Packed(const THDSPoint& point) {
  // Tests compare the packed copy, so that two blocks with the same content match even if their
  // cells lie differently in memory. The copy is freed with the holder.
  TCellPtr copy(CellObjCopy(point.GetData()));
  return CellBytes(copy.get());
}

// The bytes of the cell at the route (absolute, from the root); empty for none.
std::vector<uint8_t> CellAt(const THDSPoint& point, std::initializer_list<int32_t> route) {
  // The search starts at the root of the block and ignores the point's own route, which lets a
  // test check where a stepped write really landed. The route belongs to this function; the cell
  // found stays part of the block and is not freed.
  PRoute r = RouteMake(route);
  PCell cell = CellObjFind(point.GetData(), r);
  RouteFree(r);
  return CellBytes(cell);
}

// The data at (index, item) of the declarations' view, as text.
std::string ItemText(const HDSPPtr& point, int32_t index, int32_t item) {
  int32_t size = 0;
  const auto* data = static_cast<const char*>(point.ReadItem(index, item, size));
  // A null result becomes a text of its own, so that it cannot be mistaken for an entry of length
  // 0.
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : "<nil>";
}

// Steps joined by dots, such as 7.2.5; the root gives an empty string.
std::string RouteText(const THDSPoint& point) {
  return RouteToStr(point.Route());
}

// Every block a test makes is freed by its end.
class StoragePointTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone, so a block still counted here was leaked.
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), cells_); }
  // Initialised when the fixture is constructed, before the test body makes its first block.
  int64_t cells_ = CellHeapBlockCount();
};

// --- State bytes and raw cells -------------------------------------------------------

struct TRawCase {
  const char* name;
  // Gets a fresh point at the root and must leave it there, which the loop checks after the run.
  std::function<void(THDSPoint&)> run;
};

TEST_F(StoragePointTest, StateBytesAndRawCellsAsTheBlockHoldsThem) {
  const std::vector<TRawCase> cases = {
      {"a missing cell reads nil and state 0",
       [](THDSPoint& p) {
         // Starts at -1 so that the 0 expected below must have been written by the read.
         int32_t size = -1;
         EXPECT_EQ(p.ReadRawAt(1, size), nullptr);
         EXPECT_EQ(size, 0);
         EXPECT_EQ(p.GetStateAt(1, 0), 0);
         EXPECT_EQ(p.ChildCountAt(1), 0);
       }},
      {"an empty cell keeps its bytes but reads nil",
       [](THDSPoint& p) {
         // Fill 2 marks the cell as empty. The three bytes stay in the block, as the packed form
         // below shows, yet a read reports neither data nor a size.
         p.WriteRawStateAt(1, "abc", 3, 2);
         int32_t size = -1;
         EXPECT_EQ(p.ReadRawAt(1, size), nullptr);
         EXPECT_EQ(size, 0);
         EXPECT_EQ(p.GetFillAt(1, 0), 2);
         EXPECT_EQ(Packed(p), HexBytes("1B 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 FE "
                                       "14 00 00 00 07 00 00 02 61 62 63"));
       }},
      {"a state byte on a missing cell makes an empty raw cell; writes keep it",
       [](THDSPoint& p) {
         // No cell exists at 1 yet. Setting the state byte creates one without data, which is why
         // the read below still gives null and size 0.
         p.SetStateByteAt(1, 0x19);
         EXPECT_EQ(CellAt(p, {1}), HexBytes("04 00 00 19"));
         EXPECT_EQ(p.GetStateAt(1), 0x19);
         int32_t size = -1;
         EXPECT_EQ(p.ReadRawAt(1, size), nullptr);
         EXPECT_EQ(size, 0);
         const uint8_t five = 5;
         p.WriteRawAt(1, &five, 1);
         // A raw write leaves the whole state byte alone: 0x19 is fill 1 plus the value state flag
         // 0x08 and the recalc flag 0x10, and it is the same after the write.
         EXPECT_EQ(CellAt(p, {1}), HexBytes("05 00 00 19 05"));
         EXPECT_TRUE(p.GetValueStateFlagAt(1, 0));
         EXPECT_TRUE(p.GetRecalcFlagAt(1, 0));
         EXPECT_FALSE(p.GetSpareFlagAt(1, 0));
         p.WriteRawStateAt(1, nullptr, 0, 2);
         // A state write replaces only the two fill bits: the flags 0x18 stay and fill 2 joins
         // them, giving 0x1A.
         EXPECT_EQ(CellAt(p, {1}), HexBytes("04 00 00 1A"));
       }},
      {"a write over a container replaces its subtree with state 1",
       [](THDSPoint& p) {
         // Writing at 3.1 turns place 3 into a container with state 1, while the new leaf itself
         // gets state 0.
         p.WriteRawAt(3, 1, "x", 1);
         EXPECT_EQ(p.GetStateAt(3, 0), 1);
         EXPECT_EQ(p.ChildCountAt(3, 0), 1);
         EXPECT_EQ(p.GetStateAt(3, 1), 0);
         p.WriteRawAt(3, "y", 1);
         // The new leaf takes over the state 1 of the container it replaces, where a raw write
         // into a missing place gives state 0.
         EXPECT_EQ(CellAt(p, {3}), HexBytes("05 00 00 01 79"));
         EXPECT_EQ(p.ChildCountAt(3, 0), 0);
       }},
      {"the flag setters change one bit each and keep the data",
       [](THDSPoint& p) {
         p.WriteRawStateAt(2, 4, "q", 1, 1);
         p.SetSpareFlagAt(2, 4, true);
         p.SetValueStateFlagAt(2, 4, true);
         p.SetRecalcFlagAt(2, 4, true);
         // Fill 1 plus spare 0x04, value state 0x08 and recalc 0x10 makes 0x1D.
         EXPECT_EQ(CellAt(p, {2, 4}), HexBytes("05 00 00 1D 71"));
         p.SetValueStateFlagAt(2, 4, false);
         p.SetFillAt(2, 4, 3);
         // Taking 0x08 out of 0x1D leaves 0x15, and fill 3 in place of fill 1 makes it 0x17.
         EXPECT_EQ(CellAt(p, {2, 4}), HexBytes("05 00 00 17 71"));
         p.SetRecalcFlagAt(2, 4, false);
         p.SetSpareFlagAt(2, 4, false);
         p.SetFillAt(2, 4, 2);
         EXPECT_EQ(CellAt(p, {2, 4}), HexBytes("05 00 00 02 71"));
         int32_t size = -1;
         EXPECT_EQ(p.ReadRawAt(2, 4, size), nullptr);
         // Going back to fill 1 brings the data into view again, which proves that fill 2 only hid
         // the byte and did not remove it.
         p.SetFillAt(2, 4, 1);
         const void* data = p.ReadRawAt(2, 4, size);
         ASSERT_EQ(size, 1);
         EXPECT_EQ(*static_cast<const char*>(data), 'q');
       }},
      {"a raw write keeps the flags, a state write only the flags",
       [](THDSPoint& p) {
         p.WriteRawStateAt(1, "a", 1, 1);
         // 0x1F has the three flags and both fill bits set. The raw write keeps all of it, while
         // the state write with fill 1 keeps the flags 0x1C and ends at 0x1D.
         p.SetStateByteAt(1, 0x1F);
         p.WriteRawAt(1, "b", 1);
         EXPECT_EQ(CellAt(p, {1}), HexBytes("05 00 00 1F 62"));
         p.WriteRawStateAt(1, "c", 1, 1);
         EXPECT_EQ(CellAt(p, {1}), HexBytes("05 00 00 1D 63"));
       }},
      {"a write at steps below a pushed route reaches the cell there, in place or anew",
       [](THDSPoint& p) {
         p.Push(2);
         p.WriteRawStateAt(3, 1, "ab", 2, 1);
         p.SetRecalcFlagAt(3, 1, true);
         // Two bytes over two bytes can be written in place. The recalc flag 0x10 survives and
         // joins fill 2 as 0x12; the one-byte write further down changes the size and must keep
         // the flag as well, giving 0x11.
         p.WriteRawStateAt(3, 1, "cd", 2, 2);
         EXPECT_EQ(CellAt(p, {2, 3, 1}), HexBytes("06 00 00 12 63 64"));
         p.WriteRawStateAt(3, 1, "e", 1, 1);
         EXPECT_EQ(CellAt(p, {2, 3, 1}), HexBytes("05 00 00 11 65"));
         // The steps 3 and 1 were used only during the calls, so the route is back at the pushed
         // 2.
         EXPECT_EQ(RouteText(p), "2");
         p.Pop();
       }},
      {"deleting a child moves the later ones down",
       [](THDSPoint& p) {
         p.WriteRawAt(1, "a", 1);
         p.WriteRawAt(2, "b", 1);
         p.WriteRawAt(3, "c", 1);
         p.DeleteChildAt(2);
         EXPECT_EQ(p.ChildCount(), 2);
         // The third child has moved to place 2, so positions above a deleted child are no longer
         // valid afterwards.
         EXPECT_EQ(CellAt(p, {2}), HexBytes("05 00 00 00 63"));
         // Without steps the deletion applies to the point's own route, here the root, and the
         // whole content goes.
         p.DeleteChild();
         EXPECT_EQ(p.GetState(), 0);
         EXPECT_EQ(p.ChildCount(), 0);
       }},
  };
  for (const TRawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
    c.run(*point);
    EXPECT_EQ(RouteLength(point->Route()), 0) << "every step popped";
  }
}

// A write of another size than the leaf's is made in place where the foundation can
// resize the leaf; each case is compared with the block the write has always made: a new
// cell with the leaf's flags and the new fill put in the leaf's place.
TEST_F(StoragePointTest, AWriteOfAnotherSizeLeavesTheBytesANewCellWould) {
  // At 1 an 11-byte value with flags, at 2.1 a 4-byte pending handle, at 3 a NODE; the
  // packed variant holds them in the block's own bytes.
  std::unique_ptr<HDSPPtrImpl> source = HDSPPtrImpl::Create(true);
  source->WriteRawStateAt(1, "valuebytes!", 11, vsFilled);
  source->SetRecalcFlagAt(1, 0, true);
  source->SetSpareFlagAt(1, 0, true);
  source->WriteRawStateAt(2, 1, "hand", 4, vsPending);
  source->WriteRawStateAt(3, 1, "n", 1, vsFilled);
  struct TCase {
    const char* name;
    bool packed;
    // The parts of the route, where 0 stands for no step. With pushed 2 and step1 1 the write
    // reaches 2.1, the same leaf as steps 2 and 1 from the root.
    int32_t pushed, step1, step2;
    const char* data;  // nil: zeros; "<own>": the leaf's own first bytes
    int32_t size;
    uint8_t fill;
  };
  const std::vector<TCase> cases = {
      {"a pending handle over a value keeps the flags", false, 0, 1, 0, "hndl", 4, vsPending},
      {"a value over a pending handle", false, 0, 2, 1, "valuebytes?", 11, vsFilled},
      {"a value over a pending handle below a pushed route", false, 2, 1, 0, "valuebytes?", 11,
       vsFilled},
      {"zeros of another size", false, 0, 1, 0, nullptr, 6, vsFilled},
      {"an empty value over a value", false, 0, 1, 0, nullptr, 0, vsEmpty},
      {"a prefix of the leaf's own bytes", false, 0, 1, 0, "<own>", 3, vsFilled},
      {"a pending handle over a value in the block", true, 0, 1, 0, "hndl", 4, vsPending},
      {"an empty value over a value in the block", true, 0, 1, 0, nullptr, 0, vsEmpty},
      {"a value over a pending handle in the block", true, 0, 2, 1, "valuebytes?", 11, vsFilled},
      {"a prefix of the leaf's own bytes in the block", true, 0, 1, 0, "<own>", 3, vsFilled},
      {"a value over a NODE", false, 0, 3, 0, "hndl", 4, vsPending},
      {"a value in an empty place", false, 0, 4, 0, "hndl", 4, vsPending},
      {"a value below a leaf", false, 0, 1, 1, "hndl", 4, vsPending},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The variants differ only in layout: CellObjCopy gives the packed block, CellObjClone the one
    // that is not packed. A resize in place has to behave differently for them.
    PCell initial = c.packed ? CellObjCopy(source->GetData()) : CellObjClone(source->GetData());
    // The point takes over the initial block and frees it, so that the loop must not.
    std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::CreateOver(initial, true);
    std::vector<int32_t> whole;
    for (int32_t step : {c.pushed, c.step1, c.step2})
      if (step != 0) whole.push_back(step);
    PRoute wholeRoute = RouteMake(whole);
    // Points into the initial block and is valid only until the write below changes the leaf.
    // Where the route leads to no cell, as at 4, there is no old leaf whose flags could be kept.
    const PCell old = CellObjFind(initial, wholeRoute);
    std::string own;
    const void* data = c.data;
    if (c.data != nullptr && std::string(c.data) == "<own>") {
      data = CellGetData(old);
      // The data of this case lies inside the leaf that is about to be rewritten. The copy keeps
      // the prefix, such as the 3 bytes of val, for the expected block whatever the write does to
      // the source.
      own.assign(static_cast<const char*>(data), static_cast<std::size_t>(c.size));
    }
    // What the write has always made.
    TCellPtr expected(CellObjCopy(initial));
    // The new cell combines the flags of the old state byte with the fill of the case, which is
    // the same rule that WriteRawStateAt has to keep.
    CellObjSetCell(expected.get(), wholeRoute,
                   CellCreate(StateWithFill(THDSPoint::StateOfCell(old), c.fill),
                              own.empty() ? data : own.data(), c.size));
    if (c.pushed != 0) point->Push(c.pushed);
    point->WriteRawStateAt(c.step1, c.step2, data, c.size, c.fill);
    if (c.pushed != 0) point->Pop();
    // The expected block is packed once more, since replacing a cell in it may have changed its
    // layout; only the content is compared here.
    EXPECT_EQ(Packed(*point), CellBytes(TCellPtr(CellObjCopy(expected.get())).get()));
    // A block counted as packed is kept and sent as it lies: it must not hold a leaf
    // shrunk in place, whose tail no reference reaches.
    EXPECT_EQ(CellObjIsPacked(point->GetData()), CellObjIsPacked(expected.get()));
    // Neither the point nor CellObjSetCell took this route over, so it is freed here.
    RouteFree(wholeRoute);
  }
}

TEST_F(StoragePointTest, TheRootOfABlockIsAContainerOnceSomethingIsUnderIt) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  EXPECT_EQ(point->GetState(), 0);
  point->WriteRawAt(2, "x", 1);
  EXPECT_EQ(point->GetState(), 1);
  EXPECT_EQ(point->GetFill(), 1);
  // The write went to place 2, and place 1 before it counts as a child although it holds nothing.
  EXPECT_EQ(point->ChildCount(), 2);
  // The state byte of a container is its structure: changing it would drop the subtree.
  EXPECT_EQ(ErrorOf([&] { point->SetStateByte(0x09); }),
            "Байт состояния контейнера не меняется"_cp);
  // The refused call must leave the subtree as it was, so the count is still 2.
  EXPECT_EQ(point->ChildCount(), 2);
}

// --- The cursor ----------------------------------------------------------------------

TEST_F(StoragePointTest, PushAndPopRestoreTheRouteInOrder) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  point->Push(7);
  EXPECT_EQ(RouteText(*point), "7");
  // Both steps go in with one call and come out with one Pop, which returns to 7 and not to 7.2.
  point->Push(2, 5);
  EXPECT_EQ(RouteText(*point), "7.2.5");
  // Adds no step but still saves the current length, so it needs a Pop of its own. That is why one
  // of the pops below leaves 7.2.5 unchanged.
  point->Push(0, 0);
  EXPECT_EQ(RouteText(*point), "7.2.5");
  point->Push(0, 9);
  EXPECT_EQ(RouteText(*point), "7.2.5.9");
  point->Pop();
  EXPECT_EQ(RouteText(*point), "7.2.5");
  point->Pop();
  EXPECT_EQ(RouteText(*point), "7.2.5");
  point->Pop();
  EXPECT_EQ(RouteText(*point), "7");
  point->Pop();
  EXPECT_EQ(RouteText(*point), "");
  // One Pop more than there were pushes is an error, and it must not disturb the route.
  EXPECT_NE(ErrorOf([&] { point->Pop(); }), "<no error>");
  EXPECT_EQ(RouteText(*point), "");

  // Stepped operations leave the route where it was.
  point->Push(4);
  point->WriteRawAt(1, 2, "v", 1);
  // A raw write into a missing place gives state 0 even though the cell now holds data, as the
  // bytes checked below show.
  EXPECT_EQ(point->GetStateAt(1, 2), 0);
  EXPECT_EQ(RouteText(*point), "4");
  point->Pop();
  EXPECT_EQ(CellAt(*point, {4, 1, 2}), HexBytes("05 00 00 00 76"));
}

TEST_F(StoragePointTest, RoutesAreTakenOverAndResetToTheRoot) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  point->Push(1);
  PRoute route = RouteMake({3, 4});
  // The point becomes the owner of the route and clears the caller's variable, so the route must
  // not be freed here.
  point->TakeRoute(route);
  EXPECT_EQ(route, nullptr);
  EXPECT_EQ(RouteText(*point), "3.4");
  EXPECT_NE(ErrorOf([&] { point->Pop(); }), "<no error>") << "Reset dropped the saved lengths";
  // The temporary route is handed over as well; nobody else could free it.
  point->SetRoute(RouteMake({8}));
  EXPECT_EQ(RouteText(*point), "8");
  point->Reset();
  EXPECT_EQ(RouteText(*point), "");
}

TEST_F(StoragePointTest, ClonesCopyTheRouteAndAppendOnlyNonZeroSteps) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  point->Push(2);
  std::unique_ptr<THDSPoint> same = point->CloneAt(0, 0);
  std::unique_ptr<THDSPoint> three = point->CloneAt(3, 0);
  // Steps are appended to the copied route, so a clone taken at 2 with the steps 3 and 1 stands at
  // 2.3.1, while the original remains at 2.
  std::unique_ptr<THDSPoint> both = point->CloneAt(3, 1);
  EXPECT_EQ(RouteText(*same), "2");
  EXPECT_EQ(RouteText(*three), "2.3");
  EXPECT_EQ(RouteText(*both), "2.3.1");
  // The clone refers to the same block, so a write through either of them is seen by the other.
  EXPECT_EQ(three->GetData(), point->GetData());
  // The saved lengths are not copied.
  EXPECT_NE(ErrorOf([&] { same->Pop(); }), "<no error>");
  point->Pop();
}

// --- Blocks and their owners ---------------------------------------------------------

TEST_F(StoragePointTest, ClonesBorrowTheBlockAndTheOwnerFreesIt) {
  const int64_t before = CellHeapBlockCount();
  std::unique_ptr<HDSPPtrImpl> owner = HDSPPtrImpl::Create(true);
  EXPECT_TRUE(owner->IsOwned());
  owner->WriteRawAt(1, "a", 1);
  {
    std::unique_ptr<THDSPoint> clone = owner->Clone();
    auto& ptr = dynamic_cast<HDSPPtrImpl&>(*clone);
    // Only one point may own a block. If the clone owned it too, the end of this scope would free
    // it under the owner.
    EXPECT_FALSE(ptr.IsOwned());
    clone->WriteRawAt(2, "b", 1);
  }
  // Written after the clone is gone, which shows that its destruction left the block usable. The
  // child it wrote at 2 is still there next to 1 and 3.
  owner->WriteRawAt(3, "c", 1);
  EXPECT_EQ(owner->ChildCount(), 3);
  EXPECT_EQ(CellAt(*owner, {2}), HexBytes("05 00 00 00 62"));
  owner.reset();
  EXPECT_EQ(CellHeapBlockCount(), before);

  // A borrowing point leaves the block alone; ExtractData hands an owned one over.
  PCell block = CellObjCreate(0);
  // A temporary point that borrows the block and goes away at once. The same block is then used by
  // the taker and the holder, which would fail if it had been freed here.
  HDSPPtrImpl::CreateOver(block, false).reset();
  std::unique_ptr<HDSPPtrImpl> taker = HDSPPtrImpl::CreateOver(block, true);
  // After this call the caller is responsible for the block. The taker holds no data any more, and
  // its destruction must not free what it gave away.
  EXPECT_EQ(taker->ExtractData(), block);
  EXPECT_EQ(taker->GetData(), nullptr);
  taker.reset();
  // SetData frees an owned block and keeps the flag.
  std::unique_ptr<HDSPPtrImpl> holder = HDSPPtrImpl::CreateOver(block, true);
  // The block held so far is freed at this point and the new one is owned in its place, so the
  // count returns to its start once the holder is gone.
  holder->SetData(CellObjCreate(0));
  EXPECT_TRUE(holder->IsOwned());
  holder.reset();
  EXPECT_EQ(CellHeapBlockCount(), before);
}

TEST_F(StoragePointTest, AProtectedBlockRefusesWritesAndStaysAsItWas) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  point->WriteRawAt(1, "z", 1);
  point->WriteRawStateAt(2, "w", 1, 1);
  // Protection is set only after the content is written, and the bytes are recorded after that, so
  // the later comparison covers nothing but the refused writes.
  CellObjSetProtected(point->GetData(), true);
  const std::vector<uint8_t> bytes = Packed(*point);
  // The failing calls run from a pushed route as well, because an error in the middle of a stepped
  // write must still take its steps back. The single Pop below has to bring the point to the root.
  point->Push(4);
  const std::string denied = "Объект защищен от записи"_cp;
  EXPECT_EQ(ErrorOf([&] { point->WriteRawAt(1, "a", 1); }), denied);
  EXPECT_EQ(ErrorOf([&] { point->WriteRawStateAt(1, 2, "a", 1, 1); }), denied);
  // Deletion is refused even though there is nothing at 4.1 to delete.
  EXPECT_EQ(ErrorOf([&] { point->DeleteChildAt(1); }), denied);
  point->Pop();
  // A leaf of the same size would be overwritten in place.
  EXPECT_EQ(ErrorOf([&] { point->WriteRawStateAt(2, "x", 1, 2); }), denied);
  // The state byte is changed in place, and is refused all the same.
  EXPECT_EQ(ErrorOf([&] { point->SetStateByteAt(2, 0x09); }), denied);
  EXPECT_EQ(ErrorOf([&] { point->SetRecalcFlagAt(1, 0, true); }), denied);
  EXPECT_EQ(RouteText(*point), "");
  EXPECT_EQ(Packed(*point), bytes);
  EXPECT_EQ(point->GetStateAt(2), 1);
  // Protection is lifted before the point goes out of scope and frees the block it owns.
  CellObjSetProtected(point->GetData(), false);
}

TEST_F(StoragePointTest, AnOversizedCellIsRefusedAndTheBlockKept) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  point->WriteRawAt(1, "a", 1);
  const std::vector<uint8_t> bytes = Packed(*point);
  // The data alone already has the size CELL_MAX_SIZE, and a cell takes 4 more bytes even when
  // empty, so the whole is over the limit. The check must come before the old cell at 1 is given
  // up.
  EXPECT_EQ(ErrorOf([&] { point->WriteRawAt(1, nullptr, CELL_MAX_SIZE); }),
            "Размер ячейки >8Mb"_cp);
  EXPECT_EQ(Packed(*point), bytes);
}

// --- Records -------------------------------------------------------------------------

TEST_F(StoragePointTest, RecordsReadOnlyWhatThePropertyCellHolds) {
  std::unique_ptr<HDSPPtrImpl> header = HDSPPtrImpl::CreateWithHeader(true);
  EXPECT_EQ(Packed(*header), HexBytes("20 00 00 64 00 00 00 00 18 00 00 00 "
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                      "00 00 00 00"));
  THeaderWords words;
  // Filled with 7 so that the zeros expected next must have been written by the copy and cannot be
  // left-overs.
  words.fill(7);
  CopyHeaderWords(*header, words);
  EXPECT_EQ(words, (THeaderWords{0, 0, 0, 0, 0}));

  // Words of a 20-byte record; the object record reads zeros past its end.
  TPointRecord record = header->GetRecordWords();
  ASSERT_EQ(record.Size(), 20);
  // The record gives direct access to the bytes in the block, so the copy made afterwards sees
  // these values without any further write.
  for (int32_t i = 0; i < 20; ++i) record.Data()[i] = static_cast<uint8_t>(i + 1);
  CopyHeaderWords(*header, words);
  // Words are read with the lowest byte first: 1, 2, 3, 4 give 0x04030201, and the last four bytes
  // 17 to 20 give 0x14131211.
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[4], 0x14131211u);
  TObjRecordBytes object;
  object.fill(0xEE);
  CopyObjRecord(*header, object);
  // Byte 19 is the last one the 20-byte record holds. From 20 on, the 0xEE put in before must be
  // overwritten with zeros.
  EXPECT_EQ(object[19], 20);
  for (int32_t i = 20; i < kObjRecordSize; ++i) EXPECT_EQ(object[i], 0) << i;
  EXPECT_EQ(record.Word(4), 0x14131211u);
  // A 20-byte record has the words 0 to 4; word 5 lies past its end and reads as 0 instead of the
  // bytes behind it.
  EXPECT_EQ(record.Word(5), 0u);

  // A value block has no record at all.
  std::unique_ptr<HDSPPtrImpl> value = HDSPPtrImpl::Create(true);
  EXPECT_EQ(value->GetRecord().Size(), 0);
  EXPECT_EQ(value->GetRecord().Data(), nullptr);
  object.fill(0xEE);
  CopyObjRecord(*value, object);
  // Without a record the target is still filled with zeros, so a caller does not see the old 0xEE.
  EXPECT_EQ(object, TObjRecordBytes{});
  words.fill(7);
  CopyHeaderWords(*value, words);
  EXPECT_EQ(words, (THeaderWords{0, 0, 0, 0, 0}));
}

TEST_F(StoragePointTest, AMemoryPointKeepsNoStateNumber) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  EXPECT_EQ(point->GetStateNumber(), nullptr);
  EXPECT_EQ(ErrorOf([&] { point->SetStateNumber(std::make_unique<TObjAttachment>()); }),
            "не поддерживается"_cp);
  // The point prepares itself for writing and hands back the same instance, not a copy.
  EXPECT_EQ(&point->PrepareWrite(), static_cast<THDSPoint*>(point.get()));
}

// --- Tree copies ---------------------------------------------------------------------

TEST_F(StoragePointTest, ATreeCopyKeepsChildPositionsAndStateBytes) {
  std::unique_ptr<HDSPPtrImpl> source = HDSPPtrImpl::Create(true);
  source->WriteRawAt(1, "a", 1);
  // Creates the cell at 2.2 with its state first; the raw write after it keeps 0x0A. Place 2.1
  // stays without a cell, and the copy has to preserve that gap.
  source->SetStateByteAt(2, 2, 0x0A);
  source->WriteRawAt(2, 2, "b", 1);
  ASSERT_EQ(CellAt(*source, {2, 2}), HexBytes("05 00 00 0A 62"));
  std::unique_ptr<HDSPPtrImpl> dest = HDSPPtrImpl::Create(true);
  dest->WriteRawAt(5, "z", 1);
  const int64_t cells = CellHeapBlockCount();

  source->Push(2);
  // The source is read at its current route 2 and the target place is given by steps, so the
  // children of 2 become the children of 5 and the old content of 5 is replaced.
  CopyTreeToAt(*source, *dest, 5, 0);
  EXPECT_EQ(RouteText(*source), "2");
  EXPECT_EQ(RouteText(*dest), "");
  EXPECT_EQ(dest->GetStateAt(5), 1);
  EXPECT_EQ(dest->ChildCountAt(5), 2);
  // The gap before the copied child is still a gap; closing it would move the cell from position 2
  // to 1.
  EXPECT_EQ(CellAt(*dest, {5, 1}), std::vector<uint8_t>{});
  EXPECT_EQ(CellAt(*dest, {5, 2}), HexBytes("05 00 00 0A 62"));
  // "z" went; the new NODE and the copied cell came.
  EXPECT_EQ(CellHeapBlockCount(), cells + 1);

  // A source place that holds nothing leaves the dest place empty.
  source->Pop();
  source->Push(9);
  CopyTreeToAt(*source, *dest, 5, 0);
  // The previous copy at 5 is removed as well: an empty source clears the target and does not
  // leave it untouched.
  EXPECT_EQ(dest->GetStateAt(5), 0);
  source->Pop();

  // From a place of the holder into the dest's route; a container without children is
  // not reproduced.
  PRoute emptyNode = RouteMake({2, 3});
  // Puts a container without children at 2.3, which raises the child count of the source place to
  // 3. The node now belongs to the block, only the route is freed.
  CellObjSetCell(source->GetData(), emptyNode, NodeCellCreate(0));
  RouteFree(emptyNode);
  ASSERT_EQ(source->ChildCountAt(2), 3);
  dest->Push(7);
  // The mirror image of the copy above: here the steps select the place in the source, and the
  // target is the current route of the dest, the pushed 7.
  CopyTreeFromAt(*source, *dest, 2, 0);
  dest->Pop();
  EXPECT_EQ(CellAt(*dest, {7, 2}), HexBytes("05 00 00 0A 62"));
  // Two children and not three, because the empty container at the end was left out.
  EXPECT_EQ(dest->ChildCountAt(7), 2);
}

TEST_F(StoragePointTest, ADeepTreeIsCopiedWhole) {
  std::unique_ptr<HDSPPtrImpl> source = HDSPPtrImpl::Create(true);
  std::vector<int32_t> steps;
  // The steps repeat 1, 2, 3 over 2000 levels, so the path also passes places with empty positions
  // before them. A copy whose use of the stack grows with depth is put under load here.
  for (int32_t depth = 0; depth < 2000; ++depth) steps.push_back(depth % 3 + 1);
  PRoute route = RouteMake(steps);
  source->TakeRoute(route);
  source->WriteRaw("leaf", 4);
  // Back to the root, since CopyTree starts from the current route of the point and would
  // otherwise copy only the leaf.
  source->Reset();
  // A second child of the root beside the deep branch, which begins at 1; the copy has to come
  // back up and go on with it.
  source->WriteRawAt(2, "x", 1);

  std::unique_ptr<HDSPPtrImpl> dest = HDSPPtrImpl::Create(true);
  CopyTree(*source, *dest);
  EXPECT_EQ(Packed(*dest), Packed(*source));
}

// --- The declarations' view ----------------------------------------------------------

TEST_F(StoragePointTest, TheDeclarationsSeeEntriesUnderThePointsPlace) {
  std::unique_ptr<HDSPPtrImpl> impl = HDSPPtrImpl::Create(true);
  impl->Push(3);
  // The same object seen through its base class. Indexes given to this view count from the pushed
  // route 3, not from the root.
  HDSPPtr& point = *impl;
  point.WriteData(1, "ab", 2);
  impl->WriteRawAt(2, 4, "cd", 2);
  // There is no cell at 2.5 yet. Setting its fill creates an empty one, so the read below meets an
  // existing entry without data, unlike index 9, where there is nothing at all.
  impl->SetFillAt(2, 5, 2);
  // ReadData answers with the cell itself, header included, while ReadItem gives only the data and
  // its size.
  EXPECT_EQ(CellBytes(point.ReadData(1)), HexBytes("06 00 00 00 61 62"));
  EXPECT_EQ(point.ReadData(9), nullptr);
  int32_t size = 0;
  // Item 0 adds no step, so this reads the entry at index 1 itself.
  EXPECT_EQ(ItemText(point, 1, 0), "ab");
  EXPECT_EQ(ItemText(point, 2, 4), "cd");
  EXPECT_EQ(point.ReadItem(2, 5, size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(point.GetCellObj(), impl->GetData());
  EXPECT_EQ(RouteText(*impl), "3");
  // Checked from the root: the entry written at index 1 of the view lies at 3.1 of the block.
  EXPECT_EQ(CellAt(*impl, {3, 1}), HexBytes("06 00 00 00 61 62"));
  impl->Pop();
}

}  // namespace
}  // namespace zn
