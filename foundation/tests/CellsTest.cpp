/*
 * Pins down the bytes, the ownership and the refusals of cells, cell objects and object files. A
 * cell is a block with a 4-byte header; an object is a cell holding properties and a tree of
 * cells, reached by routes of child numbers counted from 1. Tests build a tree, compare its packed
 * bytes with hex text, and watch the number of heap blocks. Files and outside buffers go through
 * checks before use, and the last tests hand an object to a desktop opener script.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMoves.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::FileBytes;
using test::HexBytes;
using test::TempFolder;
using test::WriteBytes;

// A route for the length of a statement or a test.
struct R {
  // Used as a temporary, the route lives until the end of the full expression, so R{1} can stand
  // directly in a call and is freed right after it.
  R(std::initializer_list<int32_t> indices) : r(RouteMake(indices)) {}
  ~R() { RouteFree(r); }
  operator PRoute() const { return r; }
  PRoute r;
};

// Owns a cell object for the length of a test.
struct Obj {
  // Takes over the cell object it is given, or creates an empty one, and frees it when the test
  // body ends.
  explicit Obj(PCell c = CellObjCreate(0)) : p(c) {}
  ~Obj() { CellObjFree(p); }
  // Copying yields the packed form without packing the object itself, so a test can compare bytes
  // and go on with the same unpacked tree. The copy is freed at once and does not disturb the
  // block counts.
  std::vector<uint8_t> Packed() const {
    PCell copy = CellObjCopy(p);
    std::vector<uint8_t> bytes = CellBytes(copy);
    CellFree(copy);
    return bytes;
  }
  PCell p;
};

// Checks that a test leaves no cell block behind.
class CellBlocks : public ::testing::Test {
 protected:
  // The base is counted when the fixture is built, and the locals of a test body are destroyed
  // before TearDown, so a difference here means that the body leaked a block or freed one too
  // many.
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), base_); }
  int64_t base_ = CellHeapBlockCount();
};

const std::string& kSizeError = "Размер ячейки >8Mb"_cp;

// --- Cells ---------------------------------------------------------------------------

TEST_F(CellBlocks, HeaderHoldsTotalSizeAndType) {
  PCell c = CellCreate(8, nullptr, 5);
  // The first three bytes are the total size with the lowest byte first, 4 of header plus 5 of
  // data; the fourth is the type. Without a source pointer the data is zeroed.
  EXPECT_EQ(CellBytes(c), HexBytes("09 00 00 08 00 00 00 00 00"));
  EXPECT_EQ(CellGetType(c), 8);
  EXPECT_EQ(CellGetSize(c), 9);
  EXPECT_EQ(CellGetDataSize(c), 5);
  EXPECT_EQ(CellGetData(c), c + 4);
  CellSetType(c, 0x7F);
  EXPECT_EQ(CellBytes(c), HexBytes("09 00 00 7F 00 00 00 00 00"));
  CellFree(c);
  // CellFree also clears the caller's pointer.
  EXPECT_EQ(c, nullptr);

  PCell empty = CellCreate(0, nullptr, 0);
  // A cell without data answers a null pointer, not the address behind its header, so callers must
  // check the size before they use it.
  EXPECT_EQ(CellGetData(empty), nullptr);
  EXPECT_EQ(CellGetDataSize(empty), 0);
  EXPECT_EQ(CellGetSize(empty), 4);
  CellFree(empty);

  const char src[] = "abc";
  PCell s = CellCreate(3, src, 3);
  EXPECT_EQ(CellBytes(s), HexBytes("07 00 00 03 61 62 63"));
  PCell copy = CellCopy(s);
  EXPECT_NE(copy, s);
  EXPECT_EQ(CellBytes(copy), CellBytes(s));
  CellFree(copy);
  CellFree(s);

  uint32_t word = 0;
  CellMakeHeader(word, 6, 8);
  // The size argument is the total, header included: type 6 goes to the top byte and 8 to the
  // lower three.
  EXPECT_EQ(word, 0x06000008u);
}

// A null cell reads as type 0 with size 0, and copying or freeing it does nothing, so an empty
// place needs no check by the caller.
TEST_F(CellBlocks, NilIsTheNeutralCell) {
  PCell nil = nullptr;
  EXPECT_EQ(CellGetType(nil), 0);
  EXPECT_EQ(CellGetSize(nil), 0);
  EXPECT_EQ(CellGetData(nil), nullptr);
  EXPECT_EQ(CellGetDataSize(nil), 0);
  EXPECT_EQ(CellCopy(nil), nullptr);
  CellFree(nil);
  EXPECT_EQ(nil, nullptr);
}

TEST_F(CellBlocks, SizeLimitIsCheckedBeforeAnythingChanges) {
  // The limit of 8388608 covers the header, so the data may take at most 8388604 bytes.
  PCell big = CellCreate(0, nullptr, CELL_MAX_SIZE - 4);
  EXPECT_EQ(CellGetSize(big), 8388608);
  CellFree(big);

  int64_t blocks = CellHeapBlockCount();
  // One data byte more makes 8388609 in total. A negative size is refused with the same message,
  // and neither call leaves a block behind.
  EXPECT_EQ(ErrorOf([] { CellCreate(0, nullptr, 8388605); }), kSizeError);
  EXPECT_EQ(ErrorOf([] { CellCreate(0, nullptr, -1); }), kSizeError);
  EXPECT_EQ(CellHeapBlockCount(), blocks);

  PCell c = IntToCell(7);
  std::vector<uint8_t> before = CellBytes(c);
  // The exception leaves before the assignment, so c still points to the old cell, which must be
  // untouched.
  EXPECT_EQ(ErrorOf([&] { c = CellRealloc(c, 8388605); }), kSizeError);
  EXPECT_EQ(ErrorOf([&] { CellSetSize(c, 8388609); }), kSizeError);
  EXPECT_EQ(CellBytes(c), before);
  uint32_t word = 0x12345678;
  EXPECT_EQ(ErrorOf([&] { CellMakeHeader(word, 1, 8388609); }), kSizeError);
  // The check comes before the write, so the caller's header word keeps its value after a refusal.
  EXPECT_EQ(word, 0x12345678u);

  c = CellRealloc(c, 8);  // grows, content and type kept
  EXPECT_EQ(CellGetSize(c), 12);
  EXPECT_EQ(CellGetType(c), CELL_INT);
  EXPECT_EQ(GetI32(CellGetData(c)), 7);
  c = CellRealloc(c, CELL_MAX_SIZE - 4);
  EXPECT_EQ(CellGetSize(c), CELL_MAX_SIZE);
  // CellSetSize takes the total size, unlike CellRealloc, which takes the data size; exactly the
  // limit is accepted.
  CellSetSize(c, CELL_MAX_SIZE);
  CellFree(c);
}

// Two cells with the same data but different types are unequal, and so are a null cell and a cell
// that has only a header.
TEST_F(CellBlocks, EqualityComparesHeaderAndData) {
  PCell a = CellCreate(1, "xy", 2);
  PCell sameData = CellCreate(2, "xy", 2);
  PCell copy = CellCopy(a);
  PCell longer = CellCreate(1, "xyz", 3);
  PCell empty = CellCreate(0, nullptr, 0);
  EXPECT_TRUE(CellEqual(nullptr, nullptr));
  EXPECT_FALSE(CellEqual(nullptr, empty));
  EXPECT_FALSE(CellEqual(empty, nullptr));
  EXPECT_TRUE(CellEqual(a, a));
  EXPECT_TRUE(CellEqual(a, copy));
  EXPECT_FALSE(CellEqual(a, sameData));
  EXPECT_FALSE(CellEqual(a, longer));
  for (PCell* c : {&a, &sameData, &copy, &longer, &empty}) CellFree(*c);
}

// --- Cell objects: building and packing ------------------------------------------------

const char* kTwoChildren =
    "26 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 FE 18 00 00 00 20 00 00 00 "
    "08 00 00 06 07 00 00 00 06 00 00 08 78 00";

TEST_F(CellBlocks, PackedFormIsByteExact) {
  Obj o;
  CellObjSetCell(o.p, R{1}, IntToCell(7));
  CellObjSetCell(o.p, R{2}, StrToCell("x"));
  // The sum is 12 for the object header, the root reference and the empty property cell, then 12
  // for the NODE with two references, 8 for the INT and 6 for "x" with its closing zero.
  EXPECT_EQ(CellObjSize(o.p), 38);
  EXPECT_FALSE(CellObjIsPacked(o.p));
  // References are offsets from the start of the object: 0C leads to the NODE at 12, whose entries
  // 18 and 20 lead to the cells at 24 and 32.
  EXPECT_EQ(o.Packed(), HexBytes(kTwoChildren));

  // Object block, root NODE, INT, STR; after packing one block.
  EXPECT_EQ(CellHeapBlockCount(), base_ + 4);
  // The answer tells whether the object was packed already, so the first call gives false though
  // it succeeds.
  EXPECT_FALSE(CellObjPack(o.p));
  EXPECT_TRUE(CellObjIsPacked(o.p));
  // Packing moves the NODE and both leaves into the object's own block and frees their separate
  // ones.
  EXPECT_EQ(CellHeapBlockCount(), base_ + 1);
  EXPECT_EQ(CellBytes(o.p), HexBytes(kTwoChildren));
  EXPECT_TRUE(CellObjPack(o.p));
  EXPECT_EQ(CellToInt(CellObjFind(o.p, R{1})), 7);
  EXPECT_EQ(CellToStr(CellObjFind(o.p, R{2})), "x");
  CellObjFree(o.p);
  EXPECT_EQ(CellHeapBlockCount(), base_);
}

TEST_F(CellBlocks, RoutesIntoEmptyPlacesCreateNodes) {
  Obj o;
  // The store makes the parents on its way: a root NODE of 3 places and, at 3, a NODE of 2.
  CellObjSetCell(o.p, R{3, 2}, IntToCell(9));
  EXPECT_EQ(CellObjChildCount(o.p, EmptyRoute), 3);
  EXPECT_EQ(CellObjChildCount(o.p, R{3}), 2);
  EXPECT_EQ(CellObjFind(o.p, R{1}), nullptr);
  EXPECT_EQ(CellObjFind(o.p, R{2}), nullptr);
  EXPECT_EQ(CellObjFind(o.p, R{3, 1}), nullptr);
  EXPECT_EQ(CellToInt(CellObjFind(o.p, R{3, 2})), 9);
  EXPECT_EQ(CellObjFind(o.p, R{3, 2, 1}), nullptr);  // a leaf has no children
  EXPECT_EQ(CellObjFind(o.p, R{4}), nullptr);
  EXPECT_EQ(CellObjFind(o.p, R{1, 1}), nullptr);  // through an empty place
  EXPECT_EQ(CellGetType(CellObjFind(o.p, EmptyRoute)), CELL_NODE);
  // The 48 bytes are 12 + 16 + 12 + 8. An empty place is a zero reference in its NODE and has no
  // cell of its own.
  EXPECT_EQ(o.Packed(),
            HexBytes("30 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 FE 00 00 00 00 00 00 00 00 "
                     "1C 00 00 00 0C 00 00 FE 00 00 00 00 28 00 00 00 08 00 00 06 09 00 00 00"));
}

TEST_F(CellBlocks, StoringReplacesAndFreesWhatWasThere) {
  Obj o;
  CellObjSetCell(o.p, EmptyRoute, IntToCell(1));  // the root itself
  EXPECT_EQ(CellToInt(CellObjFind(o.p, EmptyRoute)), 1);
  CellObjSetCell(o.p, R{2}, IntToCell(2));  // the INT root becomes a NODE of 2
  EXPECT_EQ(CellObjChildCount(o.p, nullptr), 2);
  EXPECT_EQ(CellObjFind(o.p, R{1}), nullptr);
  // What remains is the object's block, the new root NODE and INT 2; the old INT root was freed
  // when it gave way.
  EXPECT_EQ(CellHeapBlockCount(), base_ + 3);
  CellObjSetCell(o.p, R{2}, StrToCell("b"));
  EXPECT_EQ(CellHeapBlockCount(), base_ + 3);
  CellObjSetCell(o.p, R{2}, nullptr);  // nil empties the place
  EXPECT_EQ(CellObjFind(o.p, R{2}), nullptr);
  // Only the leaf's block is gone. The root NODE still has two places, now both empty.
  EXPECT_EQ(CellHeapBlockCount(), base_ + 2);
  CellObjSetCell(o.p, R{1, 1, 1}, IntToCell(5));
  CellObjNewNode(o.p, R{1}, 4);  // frees the subtree below 1
  EXPECT_EQ(CellObjChildCount(o.p, R{1}), 4);
  // The three blocks are the object, the root NODE and the fresh NODE at 1, whose four places are
  // empty. Both NODEs and the leaf of the old subtree were freed.
  EXPECT_EQ(CellHeapBlockCount(), base_ + 3);
  CellObjClearAt(o.p, R{1});
  EXPECT_EQ(CellObjFind(o.p, R{1}), nullptr);
  // Clearing leaves the place in its NODE, unlike CellObjDeleteAt, which closes the gap.
  EXPECT_EQ(CellObjChildCount(o.p, nullptr), 2);
  CellObjClearAt(o.p, R{7, 7});  // leads nowhere: nothing
}

// A leaf taken out leaves its place empty; a separately allocated one changes hands
// without a copy, one in the block's own bytes comes as a copy.
TEST_F(CellBlocks, TakingALeafEmptiesItsPlace) {
  Obj o;
  PCell big = CellAllocate(CELL_NONE, 1000);
  std::memset(CellGetData(big), 7, 1000);
  CellObjSetCell(o.p, R{2}, big);
  CellObjSetCell(o.p, R{3, 1}, StrToCell("s"));
  const int64_t held = CellHeapBlockCount();
  PCell taken = CellObjTakeLeaf(o.p, R{2});
  EXPECT_EQ(taken, big) << "moved, not copied";
  // Only the owner changes, so the count of blocks stays; from here on the caller has to free the
  // cell.
  EXPECT_EQ(CellHeapBlockCount(), held);
  EXPECT_EQ(CellObjFind(o.p, R{2}), nullptr);
  EXPECT_EQ(CellObjChildCount(o.p, EmptyRoute), 3) << "the NODE keeps its size";
  CellFree(taken);

  // Nothing to take: an empty place, a NODE, a route that leads nowhere.
  const R empty{2}, node{3}, nowhere{9, 1}, belowLeaf{3, 1, 1};
  // The routes are named variables because the list holds bare pointers, which temporaries would
  // leave dangling before the loop body ran.
  for (PRoute r : {empty.r, node.r, nowhere.r, belowLeaf.r})
    EXPECT_EQ(CellObjTakeLeaf(o.p, r), nullptr) << RouteToStr(r);
  EXPECT_EQ(CellToStr(CellObjFind(o.p, R{3, 1})), "s");

  // In a packed block the leaf lies in the block's bytes: a copy, and the place empties.
  ASSERT_FALSE(CellObjPack(o.p));
  PCell inside = CellObjFind(o.p, R{3, 1});
  PCell copy = CellObjTakeLeaf(o.p, R{3, 1});
  EXPECT_NE(copy, inside);
  // The copy has its own block and is freed by the test, while the original's bytes stay part of
  // the object's block.
  EXPECT_EQ(CellToStr(copy), "s");
  EXPECT_EQ(CellObjFind(o.p, R{3, 1}), nullptr);
  CellFree(copy);

  CellObjSetProtected(o.p, true);
  // The place at {3, 1} is already empty, so the error shows that protection is checked even when
  // there is nothing to take.
  EXPECT_FALSE(ErrorOf([&] { CellObjTakeLeaf(o.p, R{3, 1}); }).empty());
  CellObjSetProtected(o.p, false);
}

TEST_F(CellBlocks, InsertAndDeleteChildren) {
  Obj o;
  CellObjNewNode(o.p, EmptyRoute, 3);
  CellObjSetCell(o.p, R{1}, StrToCell("A"));
  CellObjSetCell(o.p, R{2}, StrToCell("B"));
  CellObjSetCell(o.p, R{3}, StrToCell("C"));
  // Writes the root's children in order as one string, with "-" for an empty place.
  auto texts = [&] {
    std::string s;
    for (int32_t i = 1; i <= CellObjChildCount(o.p, EmptyRoute); ++i) {
      PCell c = CellObjFind(o.p, R{i});
      s += c ? CellToStr(c) : "-";
    }
    return s;
  };

  std::vector<uint8_t> before = o.Packed();
  // The root has 3 places, so 4 is the last position allowed. The packed bytes are compared before
  // and after to show that nothing moved.
  EXPECT_EQ(ErrorOf([&] { CellObjInsertAt(o.p, EmptyRoute, 5); }),
            "Значение параметр Pos превышает [размер контейнера + 1]"_cp);
  EXPECT_EQ(o.Packed(), before);

  // Position 0 stands for the end, so the new empty place comes after C.
  CellObjInsertAt(o.p, EmptyRoute, 0);
  EXPECT_EQ(texts(), "ABC-");
  // Other positions push the child there and those behind it one place to the right.
  CellObjInsertAt(o.p, EmptyRoute, 2);
  EXPECT_EQ(texts(), "A-BC-");
  CellObjInsertAt(o.p, EmptyRoute, 6);  // count + 1 is allowed
  EXPECT_EQ(texts(), "A-BC--");
  CellObjDeleteAt(o.p, R{2});
  EXPECT_EQ(texts(), "ABC--");
  // B has moved back to 2 after the empty place was deleted, so this call removes B itself and the
  // rest close up.
  CellObjDeleteAt(o.p, R{2});
  EXPECT_EQ(texts(), "AC--");
  EXPECT_EQ(CellHeapBlockCount(), base_ + 4);  // B was freed
  CellObjDeleteAt(o.p, R{9});                  // leads nowhere: nothing
  // Shrinking drops places 2 to 4 and frees C with them; growing again adds empty places and
  // brings nothing back.
  CellObjSetNodeCount(o.p, EmptyRoute, 1);
  EXPECT_EQ(texts(), "A");
  CellObjSetNodeCount(o.p, EmptyRoute, 3);
  EXPECT_EQ(texts(), "A--");
  EXPECT_EQ(CellHeapBlockCount(), base_ + 3);

  CellObjNewNode(o.p, R{2}, 0);
  CellObjInsertAt(o.p, R{2}, 1);  // an empty NODE gets one empty child
  EXPECT_EQ(CellObjChildCount(o.p, R{2}), 1);
  CellObjDeleteAt(o.p, EmptyRoute);  // an empty route clears the root
  EXPECT_EQ(CellObjFind(o.p, EmptyRoute), nullptr);
  EXPECT_EQ(CellHeapBlockCount(), base_ + 1);
}

TEST_F(CellBlocks, PackingSkipsEmptyChildren) {
  Obj o;
  CellObjNewNode(o.p, EmptyRoute, 3);
  CellObjSetCell(o.p, R{1}, IntToCell(1));
  CellObjSetCell(o.p, R{3}, IntToCell(3));
  std::vector<uint8_t> packed = o.Packed();
  // The 44 bytes are 12 + 16 + 8 + 8: the empty second child costs its 4-byte reference in the
  // NODE and nothing more.
  EXPECT_EQ(packed, HexBytes("2C 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 FE 1C 00 00 00 "
                             "00 00 00 00 24 00 00 00 08 00 00 06 01 00 00 00 "
                             "08 00 00 06 03 00 00 00"));
  // The size is worked out from the unpacked tree, so it must foretell exactly what packing
  // writes.
  EXPECT_EQ(static_cast<int32_t>(packed.size()), CellObjSize(o.p));
}

TEST_F(CellBlocks, PropertiesAndProtection) {
  Obj o(CellObjCreate(20));
  // The 32 bytes are the 4-byte header, the 4-byte root reference, the 4-byte header of the
  // property cell and its 20 data bytes, which puts the properties at offset 12.
  EXPECT_EQ(CellGetSize(o.p), 32);
  EXPECT_EQ(CellObjGetProps(o.p), o.p + 12);
  CellObjGetProps(o.p)[0] = 0xAB;
  Obj none;
  // An object without properties answers null, so callers must not write through this pointer
  // unchecked.
  EXPECT_EQ(CellObjGetProps(none.p), nullptr);
  EXPECT_EQ(CellObjGetPropsSize(o.p), 20);
  EXPECT_EQ(CellObjGetPropsSize(none.p), 0);
  EXPECT_EQ(CellObjGetPropsSize(nullptr), 0);

  CellObjSetCell(o.p, R{1}, IntToCell(1));
  CellObjSetProtected(o.p, true);
  EXPECT_TRUE(CellObjIsProtected(o.p));
  const std::string& denied = "Объект защищен от записи"_cp;
  // Each changing call is tried, even those that would have nothing to do, and reading afterwards
  // still finds the INT.
  EXPECT_EQ(ErrorOf([&] { CellObjSetCell(o.p, R{1}, nullptr); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjPack(o.p); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjNewNode(o.p, R{1}, 1); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjSetNodeCount(o.p, EmptyRoute, 1); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjInsertAt(o.p, EmptyRoute, 0); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjClearAt(o.p, R{1}); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjDeleteAt(o.p, R{1}); }), denied);
  EXPECT_EQ(ErrorOf([&] { CellObjCheckWritable(o.p); }), denied);
  EXPECT_EQ(CellToInt(CellObjFind(o.p, R{1})), 1);

  // The copy takes the property bytes along but not the protection, so a protected object can be
  // copied and the copy changed.
  Obj copy(CellObjCopy(o.p));
  EXPECT_EQ(copy.p[11], 0);  // the property cell's type byte
  EXPECT_EQ(copy.p[12], 0xAB);
  EXPECT_FALSE(CellObjIsProtected(copy.p));
  CellObjSetProtected(o.p, false);
  EXPECT_FALSE(CellObjPack(o.p));
  // A packed object still refuses to pack while protected.
  CellObjSetProtected(o.p, true);
  EXPECT_EQ(ErrorOf([&] { CellObjPack(o.p); }), denied);
  CellObjSetProtected(o.p, false);
}

TEST_F(CellBlocks, RefusalsOfBadRoutesAndPlaces) {
  Obj o;
  CellObjSetCell(o.p, R{1}, IntToCell(1));
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] {
         // The root has a single place, so 5 leads nowhere. Unlike CellObjSetCell, this call does
         // not make the parents on its way.
         CellObjNewNode(o.p, R{5, 1}, 1);
       },
       "Задан неверный путь к ячейке"_cp},
      {[&] {
         CellObjSetNodeCount(o.p, R{5, 1}, 1);
       },
       "Задан неверный путь"_cp},
      {[&] { CellObjSetNodeCount(o.p, R{2}, 1); }, "Задан неверный путь"_cp},
      {[&] { CellObjSetNodeCount(o.p, R{1}, 1); }, "Контейнер не является NODE"_cp},
      {[&] { CellObjInsertAt(o.p, nullptr, 0); }, "Передан пустой указатель"_cp},
      {[&] { CellObjInsertAt(nullptr, EmptyRoute, 0); }, "Передан пустой указатель"_cp},
      {[&] { CellObjClearAt(o.p, nullptr); }, "Передан пустой указатель"_cp},
      {[&] { CellObjDeleteAt(nullptr, EmptyRoute); }, "Передан пустой указатель"_cp},
      {[&] {
         CellObjInsertAt(o.p, R{3, 3}, 0);
       },
       "Задан неверный путь"_cp},
      {[&] { CellObjInsertAt(o.p, R{1}, 0); },
       "Операция не применима к данному типу контейнера"_cp},
      {[&] { CellObjInsertAt(o.p, EmptyRoute, -1); },
       "Значение параметр Pos превышает [размер контейнера + 1]"_cp},
      {[&] { CellObjSetCell(o.p, R{0}, nullptr); }, "Задан неверный путь"_cp},
      // A NODE too large for a cell is refused before the route changes anything.
      {[&] {
         // Three million references need 12,000,000 bytes, above the 8388608 of a cell. The root
         // must not have grown to 2 places when the refusal comes.
         CellObjSetCell(o.p, R{2, 3000000}, nullptr);
       },
       kSizeError},
      {[&] { CellObjNewNode(o.p, R{1}, 3000000); }, kSizeError},
      {[&] { CellObjSetNodeCount(o.p, EmptyRoute, -1); }, kSizeError},
  };
  // One snapshot serves all rows: since no refused call may change the tree, its packed bytes must
  // be the same after each of them.
  std::vector<uint8_t> before = o.Packed();
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), c.message);
    EXPECT_EQ(o.Packed(), before) << c.message;
  }
  Obj rootless;
  // An object without a root has no container to resize or insert into, and the two calls report
  // this with different messages.
  EXPECT_EQ(ErrorOf([&] { CellObjSetNodeCount(rootless.p, EmptyRoute, 1); }),
            "Контейнер NODE не создан"_cp);
  EXPECT_EQ(ErrorOf([&] { CellObjInsertAt(rootless.p, EmptyRoute, 0); }),
            "Родитель не определен"_cp);
  // Reading calls accept a null object and answer null or 0, while the changing calls in the rows
  // above raise.
  EXPECT_EQ(CellObjFind(nullptr, EmptyRoute), nullptr);
  EXPECT_EQ(CellObjSize(nullptr), 0);
  EXPECT_EQ(CellObjCopy(nullptr), nullptr);
}

// The packed copy of an object whose root holds INT 7 and "x".
PCell PackedTwoChildren(int32_t propSize) {
  // The source is freed on return; the packed copy belongs to the caller, which here wraps it in
  // an Obj.
  Obj source(CellObjCreate(propSize));
  CellObjSetCell(source.p, R{1}, IntToCell(7));
  CellObjSetCell(source.p, R{2}, StrToCell("x"));
  return CellObjCopy(source.p);
}

// A packed object keeps its cells inside its block; changes to it put new cells outside,
// grow NODEs by moving them out, and shrink them in place.
TEST_F(CellBlocks, ChangingAPackedObject) {
  Obj o(PackedTwoChildren(0));
  ASSERT_EQ(CellBytes(o.p), HexBytes(kTwoChildren));
  PCell inBlockInt = CellObjFind(o.p, R{1});
  // The INT follows the 12 bytes of the object's head and the 12 of the NODE. A third reference
  // would overwrite it, so the NODE cannot grow in place.
  EXPECT_EQ(inBlockInt, o.p + 24);

  CellObjSetCell(o.p, R{3}, IntToCell(5));  // the root NODE moves out of the block
  EXPECT_FALSE(CellObjIsPacked(o.p));
  EXPECT_EQ(CellObjFind(o.p, R{1}), inBlockInt);
  EXPECT_EQ(CellToInt(CellObjFind(o.p, R{3})), 5);
  // The size counts one more 4-byte reference and the 8-byte INT, but not the bytes that the moved
  // NODE left behind in the block.
  EXPECT_EQ(CellObjSize(o.p), 38 + 4 + 8);
  EXPECT_EQ(o.Packed(),
            HexBytes("32 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 FE 1C 00 00 00 24 00 00 00 "
                     "2A 00 00 00 08 00 00 06 07 00 00 00 06 00 00 08 78 00 "
                     "08 00 00 06 05 00 00 00"));
  EXPECT_EQ(CellHeapBlockCount(), base_ + 3);  // block, moved NODE, INT 5

  Obj p(CellObjCopy(o.p));
  CellObjSetNodeCount(p.p, EmptyRoute, 1);  // shrinks in place
  EXPECT_TRUE(CellObjIsPacked(p.p));
  // The root NODE is down to 8 bytes with one reference. The dropped text still lies in the block
  // but no longer counts.
  EXPECT_EQ(CellObjSize(p.p), 12 + 8 + 8);
  CellObjSetCell(p.p, R{1, 2}, StrToCell("y"));  // the in-block INT becomes a NODE
  EXPECT_EQ(CellToStr(CellObjFind(p.p, R{1, 2})), "y");
  CellObjClearAt(p.p, R{1, 2});
  EXPECT_FALSE(CellObjIsPacked(p.p));  // the NODE at 1 is still outside
  CellObjDeleteAt(p.p, R{1});
  EXPECT_EQ(CellObjChildCount(p.p, EmptyRoute), 0);
  // Deleting the last cell outside the block makes the object count as packed again without a call
  // to CellObjPack.
  EXPECT_TRUE(CellObjIsPacked(p.p));
  EXPECT_EQ(CellHeapBlockCount(), base_ + 4);  // the two objects' blocks, NODE, INT 5
}

TEST_F(CellBlocks, AClonedObjectIsTheSameTreeAndChangesApart) {
  // An object changed after packing: cells in the block, cells outside it (a moved
  // NODE, new leaves) and bytes no longer reachable (the replaced text).
  Obj o(PackedTwoChildren(4));
  CellObjSetCell(o.p, R{3, 1}, IntToCell(5));
  CellObjSetCell(o.p, R{2}, StrToCell("y"));
  CellObjSetProtected(o.p, true);
  // The object is protected at this point, so this also shows that protection does not stop
  // copying.
  const std::vector<uint8_t> original = o.Packed();
  const int64_t before = CellHeapBlockCount();

  Obj clone(CellObjClone(o.p));
  // The difference is the number of blocks of the original, and the clone adds exactly that many.
  EXPECT_EQ(CellHeapBlockCount(), before + (before - base_));  // every block once more
  // Unlike CellObjCopy, cloning keeps the layout: the block has the same size, with the
  // unreachable bytes still in it.
  EXPECT_EQ(CellGetSize(clone.p), CellGetSize(o.p));
  EXPECT_FALSE(CellObjIsProtected(clone.p));
  CellObjSetProtected(o.p, false);
  EXPECT_EQ(clone.Packed(), original);

  // Changes to either, in place or by moving cells, never show in the other.
  CellObjSetCell(clone.p, R{3, 1}, IntToCell(6));  // a leaf outside the block
  CellObjSetCell(clone.p, R{1}, IntToCell(8));     // a leaf inside the block
  CellObjInsertAt(clone.p, R{3}, 0);               // the NODE outside grows
  EXPECT_EQ(o.Packed(), original);
  // The same check the other way round: the clone must still read "y" when the original has become
  // "z".
  CellObjSetCell(o.p, R{2}, StrToCell("z"));
  EXPECT_EQ(CellToInt(CellObjFind(clone.p, R{3, 1})), 6);
  EXPECT_EQ(CellToInt(CellObjFind(clone.p, R{1})), 8);
  EXPECT_EQ(CellToStr(CellObjFind(clone.p, R{2})), "y");
  EXPECT_EQ(CellObjChildCount(clone.p, R{3}), 2);

  Obj plain(CellObjCopy(o.p));  // a packed object: one block, no table
  Obj plainClone(CellObjClone(plain.p));
  EXPECT_EQ(CellBytes(plainClone.p), CellBytes(plain.p));
  EXPECT_EQ(CellObjClone(nullptr), nullptr);
}

TEST_F(CellBlocks, LeafTypesAreFoundAnywhereInTheTree) {
  Obj o;
  CellObjSetCell(o.p, R{1}, CellCreate(0x11, nullptr, 2));
  CellObjSetCell(o.p, R{2, 3}, CellCreate(0x22, nullptr, 0));
  // A leaf matches when its type masked with the first number equals the second: 0x22 with 0x0F
  // gives 0x02. With 0x03 the two types give 1 and 2, so 3 is not found.
  struct Case {
    uint8_t mask, value;
    bool found;
  } cases[] = {
      {0xFF, 0x11, true},  {0x0F, 0x02, true},
      {0xFF, 0x33, false},
      {0xFF, CELL_NODE, false},  // NODEs are not leaves
      {0x03, 0x03, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellObjHasLeafType(o.p, c.mask, c.value), c.found) << int{c.mask} << "/" << int{c.value};
  Obj packed(CellObjCopy(o.p));
  EXPECT_TRUE(CellObjHasLeafType(packed.p, 0xF0, 0x20));
  // With mask 0 and value 0 any leaf would match, so false can only come from the null object.
  EXPECT_FALSE(CellObjHasLeafType(nullptr, 0, 0));
}

TEST_F(CellBlocks, AChildIsFoundOneStepBelowItsNode) {
  Obj o;
  CellObjSetCell(o.p, R{2, 1}, IntToCell(4));
  Obj packed(CellObjCopy(o.p));
  // The same lookups run over separately allocated cells and over one packed block, since a
  // reference is resolved differently in the two forms.
  for (PCell obj : {o.p, packed.p}) {
    const PCell root = CellObjFind(obj, EmptyRoute);
    const PCell node = CellObjChild(obj, root, 2);
    EXPECT_EQ(node, CellObjFind(obj, R{2}));
    // The NODE found in one step serves as the start of the next, which saves walking the route
    // from the root again.
    EXPECT_EQ(CellToInt(CellObjChild(obj, node, 1)), 4);
    EXPECT_EQ(CellObjChild(obj, root, 1), nullptr);  // empty
    EXPECT_EQ(CellObjChild(obj, root, 3), nullptr);  // past the NODE
    EXPECT_EQ(CellObjChild(obj, root, 0), nullptr);
    EXPECT_EQ(CellObjChild(obj, CellObjChild(obj, node, 1), 1), nullptr);  // a leaf
    EXPECT_EQ(CellObjChild(obj, nullptr, 1), nullptr);
  }
}

TEST_F(CellBlocks, FindingWithStepsFindsTheLongerRoute) {
  Obj o;
  CellObjSetCell(o.p, R{2, 1}, IntToCell(4));
  CellObjSetCell(o.p, R{2, 3, 2}, StrToCell("q"));
  Obj packed(CellObjCopy(o.p));
  // A step of 0 means no step at all, so {} with 0 and 2 asks for the same place as {2} with two
  // zeros.
  struct Case {
    std::vector<int32_t> route;
    int32_t step1, step2;
  } cases[] = {
      {{}, 0, 0},  {{}, 2, 0},  {{}, 2, 1},   {{}, 0, 2},     {{2}, 1, 0},   {{2}, 3, 2},
      {{2}, 0, 1}, {{2, 3}, 2, 0}, {{}, 2, 2},  // an empty child
      {{}, 2, 4},  {{}, 3, 0},  // past a NODE
      {{}, 2, -1}, {{2}, -3, 0},  // no child has a negative place
      {{2, 1}, 1, 0}, {{2, 1}, 0, 1},  // below a leaf
      {{5}, 1, 0},                 // a route that leads nowhere
  };
  for (PCell obj : {o.p, packed.p}) {
    for (const Case& c : cases) {
      std::vector<int32_t> longer(c.route);
      for (int32_t step : {c.step1, c.step2})
        if (step != 0) longer.push_back(step);
      PRoute whole = RouteMake(longer);
      PRoute route = RouteMake(c.route);
      // The pointers are compared, not the contents, so both calls must end at the very same cell,
      // or both at null.
      EXPECT_EQ(CellObjFindAt(obj, route, c.step1, c.step2), CellObjFind(obj, whole))
          << RouteToStr(whole);
      RouteFree(route);
      RouteFree(whole);
    }
  }
  EXPECT_EQ(CellObjFindAt(nullptr, EmptyRoute, 1, 0), nullptr);
}

// The find one child at a time through CellObjChild, which resolves each reference with
// checks of its own: the reference for the finds' walk.
PCell ChildByChild(PCell obj, const std::vector<int32_t>& steps) {
  PCell cell = CellObjFind(obj, EmptyRoute);
  for (int32_t k : steps) {
    // Nothing lies below an empty place, so the walk ends with null there.
    if (!cell) return nullptr;
    cell = CellObjChild(obj, cell, k);
  }
  return cell;
}

TEST_F(CellBlocks, FindsAgreeWithAChildByChildWalkOnEveryRoute) {
  // Leaves in the table and nested NODEs, a NODE without children, an emptied place (a
  // freed table slot), a long leaf that must not be stepped into as a NODE.
  Obj o;
  CellObjSetCell(o.p, R{1}, IntToCell(7));
  CellObjSetCell(o.p, R{2, 1}, IntToCell(4));
  CellObjSetCell(o.p, R{2, 3, 2}, StrToCell("q"));
  CellObjSetCell(o.p, R{4, 2, 1, 1}, IntToCell(9));
  CellObjSetCell(o.p, R{5}, IntToCell(5));
  CellObjClearAt(o.p, R{5});
  CellObjSetCell(o.p, R{6}, StrToCell(std::string(40, 'x')));
  CellObjNewNode(o.p, R{3}, 0);
  Obj packed(CellObjCopy(o.p));
  // A packed form inside a buffer, at an odd place after foreign bytes: there is no
  // block prefix before it, so no find may read a handle table there.
  const int32_t size = CellObjSize(o.p);
  std::vector<uint8_t> buffer(static_cast<std::size_t>(size) + 9, 0xA5);
  // The packed form is written into the vector's memory. It is not a heap block of its own, so it
  // must not be freed as a cell.
  CellObjPackTo(o.p, buffer.data() + 9);
  const PCell inBuffer = buffer.data() + 9;

  // Besides the real places the list has 0, a negative number and both ends of the 32-bit range,
  // where careless offset arithmetic would overflow.
  const int32_t places[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, 3, 4, 5, 6,
                            std::numeric_limits<int32_t>::max()};
  std::vector<std::vector<int32_t>> routes{{}};
  // Each round lengthens the longest routes by one step and stops at four. Ten places give 1 + 10
  // + 100 + 1000 + 10000 = 11111 routes, the empty one included.
  for (std::size_t from = 0; routes.back().size() < 4;) {
    const std::size_t to = routes.size();
    for (std::size_t i = from; i < to; ++i) {
      for (int32_t k : places) {
        // The route is copied before the push, which may reallocate the outer vector and move its
        // elements.
        std::vector<int32_t> longer(routes[i]);
        longer.push_back(k);
        routes.push_back(longer);
      }
    }
    from = to;
  }
  for (PCell obj : {o.p, packed.p, inBuffer}) {
    int found = 0;
    for (const std::vector<int32_t>& steps : routes) {
      const PCell expected = ChildByChild(obj, steps);
      if (expected) ++found;
      const std::size_t n = steps.size();
      PRoute whole = RouteMake(steps);
      EXPECT_EQ(CellObjFind(obj, whole), expected) << RouteToStr(whole);
      EXPECT_EQ(CellObjFindAt(obj, whole, 0, 0), expected) << RouteToStr(whole);
      // A last step of 0 cannot be handed over as a step, since 0 there means no step, so such
      // routes are only checked whole.
      if (n >= 1 && steps[n - 1] != 0) {
        PRoute head = RouteMake(std::span(steps).first(n - 1));
        EXPECT_EQ(CellObjFindAt(obj, head, steps[n - 1], 0), expected) << RouteToStr(whole);
        EXPECT_EQ(CellObjFindAt(obj, head, 0, steps[n - 1]), expected) << RouteToStr(whole);
        if (n >= 2 && steps[n - 2] != 0) {
          PRoute shorter = RouteMake(std::span(steps).first(n - 2));
          // The last two numbers go as steps and the rest as the route, which splits the same walk
          // in one more way.
          EXPECT_EQ(CellObjFindAt(obj, shorter, steps[n - 2], steps[n - 1]), expected)
              << RouteToStr(whole);
          RouteFree(shorter);
        }
        RouteFree(head);
      }
      RouteFree(whole);
    }
    // The root, 1, 2, 3, 4, 6, {2,1}, {2,3}, {2,3,2}, {4,2}, {4,2,1}, {4,2,1,1}.
    EXPECT_EQ(found, 12);
    EXPECT_EQ(CellToInt(CellObjFindAt(obj, R{4, 2}, 1, 1)), 9);
    EXPECT_EQ(CellToStr(CellObjFindAt(obj, R{2}, 3, 2)), "q");
    EXPECT_EQ(CellToInt(CellObjFindAt(obj, EmptyRoute, 1, 0)), 7);
  }
}

TEST_F(CellBlocks, ALeafTakesANewSizeWhereItLies) {
  // A separately allocated leaf at 1 with a type of its own, one below a NODE at 2, a
  // NODE at 3; the packed copy holds the same tree in the block's own bytes.
  Obj o;
  CellObjSetCell(o.p, R{1}, CellCreate(0x15, "abcdef", 6));
  CellObjSetCell(o.p, R{2, 1}, CellCreate(0x09, "xy", 2));
  CellObjSetCell(o.p, R{3, 1}, IntToCell(7));
  // Each row names a place by a route plus up to two steps and tells whether it may take the new
  // size. Separate leaves take any size in the table, leaves in the block only the one they have.
  struct Case {
    const char* name;
    bool packed;
    std::vector<int32_t> route;
    int32_t step1, step2, size;
    bool resized;
  } cases[] = {
      {"a separate leaf grows", false, {}, 1, 0, 9, true},
      {"a separate leaf shrinks", false, {}, 1, 0, 2, true},
      {"a separate leaf keeps its size", false, {}, 1, 0, 6, true},
      {"a separate leaf loses every data byte", false, {}, 1, 0, 0, true},
      {"a leaf two steps below", false, {}, 2, 1, 5, true},
      {"a leaf a step below the route", false, {2}, 1, 0, 1, true},
      {"a leaf at the route itself", false, {2, 1}, 0, 0, 3, true},
      {"a leaf in the block keeps its size", true, {}, 1, 0, 6, true},
      {"a leaf in the block two steps below keeps its size", true, {}, 2, 1, 2, true},
      // Shrunk in place it would leave a gap in a block that still counts as packed.
      {"a leaf in the block does not shrink", true, {}, 1, 0, 3, false},
      {"a leaf in the block does not lose every data byte", true, {}, 2, 1, 0, false},
      {"a leaf in the block does not grow", true, {}, 1, 0, 7, false},
      {"an empty place", false, {}, 4, 0, 1, false},
      {"an empty child of a NODE", false, {2}, 2, 0, 1, false},
      {"a NODE", false, {}, 3, 0, 1, false},
      {"a NODE in the block", true, {}, 2, 0, 1, false},
      {"a route below a leaf", false, {1}, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CellObjCopy puts the tree into one block, while CellObjClone keeps the leaves in blocks of
    // their own, so the choice decides which case is tested.
    Obj object(c.packed ? CellObjCopy(o.p) : CellObjClone(o.p));
    std::vector<int32_t> whole(c.route);
    for (int32_t step : {c.step1, c.step2})
      if (step != 0) whole.push_back(step);
    PRoute place = RouteMake(c.route);
    PRoute wholeRoute = RouteMake(whole);
    const PCell old = CellObjFind(object.p, wholeRoute);
    const uint8_t type = CellGetType(old);
    const std::vector<uint8_t> before = object.Packed();
    const int64_t blocks = CellHeapBlockCount();
    PCell leaf = CellObjResizeLeafAt(object.p, place, c.step1, c.step2, c.size);
    // Resizing replaces a block at most, so the count stays the same whether the leaf grew, shrank
    // or was refused.
    EXPECT_EQ(CellHeapBlockCount(), blocks);
    if (!c.resized) {
      EXPECT_EQ(leaf, nullptr);
      // A refusal must leave the tree, the packed state and, for a packed object, the very bytes
      // of the block as they were.
      EXPECT_EQ(object.Packed(), before);
      EXPECT_EQ(CellObjIsPacked(object.p), c.packed);
      if (c.packed) {
        EXPECT_EQ(CellBytes(object.p), before) << "the packed block as it was";
      }
      RouteFree(place);
      RouteFree(wholeRoute);
      continue;
    }
    ASSERT_NE(leaf, nullptr);
    // A separate leaf may move when it is resized, so a pointer fetched earlier must not be used;
    // the returned one is what a find now gives.
    EXPECT_EQ(leaf, CellObjFind(object.p, wholeRoute));
    if (c.packed) {
      EXPECT_EQ(leaf, old) << "a leaf in the block stays where it is";
    }
    EXPECT_EQ(CellGetType(leaf), type);
    ASSERT_EQ(CellGetDataSize(leaf), c.size);
    // The bytes written into the resized leaf make the tree a new cell would make.
    std::string data;
    // Fills the data with known characters, so a size of 3 gives "012". The old content is
    // overwritten and is not part of the check.
    for (int32_t i = 0; i < c.size; ++i) data.push_back(static_cast<char>('0' + i));
    // A leaf without data answers a null pointer, which must not be passed to memcpy.
    if (c.size > 0) std::memcpy(CellGetData(leaf), data.data(), data.size());
    Obj expected(CellObjCopy(o.p));
    // The same change is made by storing a new cell, and the two packed forms must then agree byte
    // for byte.
    CellObjSetCell(expected.p, wholeRoute, CellCreate(type, data.data(), c.size));
    EXPECT_EQ(object.Packed(), expected.Packed());
    RouteFree(place);
    RouteFree(wholeRoute);
  }

  // Refusals change nothing.
  Obj refused(CellObjClone(o.p));
  const std::vector<uint8_t> kept = refused.Packed();
  EXPECT_EQ(ErrorOf([&] { CellObjResizeLeafAt(refused.p, EmptyRoute, 1, 0, -1); }),
            "Размер ячейки >8Mb"_cp);
  EXPECT_EQ(ErrorOf([&] {
              // One byte more than the data of the largest cell, so header and data together go
              // just past the limit.
              CellObjResizeLeafAt(refused.p, EmptyRoute, 1, 0, CELL_MAX_SIZE - CELL_HEADER_SIZE + 1);
            }),
            "Размер ячейки >8Mb"_cp);
  CellObjSetProtected(refused.p, true);
  EXPECT_EQ(ErrorOf([&] { CellObjResizeLeafAt(refused.p, EmptyRoute, 1, 0, 2); }),
            "Объект защищен от записи"_cp);
  CellObjSetProtected(refused.p, false);
  EXPECT_EQ(refused.Packed(), kept);
  // Here a null object raises, while the finds above answer null for it.
  EXPECT_EQ(ErrorOf([&] { CellObjResizeLeafAt(nullptr, EmptyRoute, 1, 0, 2); }),
            "Передан пустой указатель"_cp);
}

TEST_F(CellBlocks, UncheckedBlocksThatAreNoTreeAreWalkedToAnEnd) {
  // Object cells read as they lie, without the object reader's check (a cell from a
  // stream): their walks end, and a copy keeps their bytes.
  const char* blocks[] = {
      // A NODE whose child is the NODE itself.
      "14 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 FE 0C 00 00 00",
      // A NODE whose two children are the NODE itself, below a NODE that lists it twice.
      "24 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 FE 18 00 00 00 18 00 00 00 "
      "0C 00 00 FE 18 00 00 00 18 00 00 00",
  };
  for (const char* hex : blocks) {
    SCOPED_TRACE(hex);
    const std::vector<uint8_t> bytes = HexBytes(hex);
    // The bytes behind the header are copied in as data and the type makes it an object, without
    // the checks that loading applies.
    PCell raw = CellCreate(CELL_OBJECT, bytes.data() + CELL_HEADER_SIZE,
                           static_cast<int32_t>(bytes.size()) - CELL_HEADER_SIZE);
    EXPECT_TRUE(CellObjIsPacked(raw));
    // No STR exists, so the search cannot stop early and has to get through the circular
    // references to give its answer.
    EXPECT_FALSE(CellObjHasLeafType(raw, 0xFF, CELL_STR));
    (void)CellObjSize(raw);
    PCell copy = CellCopy(raw);
    EXPECT_EQ(CellBytes(copy), bytes);
    CellFree(copy);
    CellFree(raw);
  }
  EXPECT_EQ(CellHeapBlockCount(), base_);
}

TEST_F(CellBlocks, CopiesLargerThanACellAreRefused) {
  Obj o;
  // Each leaf fits a cell on its own, but together they hold 8,400,000 bytes, more than the
  // 8388608 that a packed form may have.
  CellObjSetCell(o.p, R{1}, CellCreate(0, nullptr, 4200000));
  CellObjSetCell(o.p, R{2}, CellCreate(0, nullptr, 4200000));
  int64_t blocks = CellHeapBlockCount();
  EXPECT_EQ(ErrorOf([&] { CellObjCopy(o.p); }),
            "Размер копируемого объекта превышает максимальный для ячейки"_cp);
  EXPECT_EQ(ErrorOf([&] { CellObjPack(o.p); }),
            "Размер копируемого объекта превышает максимальный для ячейки"_cp);
  // The failed copy and the failed pack leave no block behind, and the object stays usable in its
  // unpacked form.
  EXPECT_EQ(CellHeapBlockCount(), blocks);
  EXPECT_FALSE(CellObjIsPacked(o.p));
}

// --- Object files --------------------------------------------------------------------

using ObjectFiles = test::CellTempFolder;

TEST_F(ObjectFiles, SaveWritesThePackedFormAndLoadReadsItBack) {
  Obj o;
  CellObjSetCell(o.p, R{1}, IntToCell(7));
  CellObjSetCell(o.p, R{2}, StrToCell("x"));
  std::string name = Path("новая\\папка/obj.zno"_cp);  // missing folders are made
  CellObjSaveToFile(o.p, name);
  // The file holds the packed bytes and nothing else: no signature before them and no length apart
  // from the cell header.
  EXPECT_EQ(FileBytes(name), HexBytes(kTwoChildren));
  Obj loaded(CellObjLoadFromFile(name));
  EXPECT_EQ(CellBytes(loaded.p), HexBytes(kTwoChildren));
  EXPECT_TRUE(CellObjIsPacked(loaded.p));
  EXPECT_EQ(CellToStr(CellObjFind(loaded.p, R{2})), "x");
  CellObjValidate(loaded.p);
}

TEST_F(ObjectFiles, EmptyNameIsNonameInTheCurrentFolder) {
  std::string cwd = GetCurrentDir();
  // The current folder is changed because an empty name is resolved there, and it is set back
  // before the checks.
  ASSERT_TRUE(SetCurrentDir(dir_));
  Obj o;
  CellObjSaveToFile(o.p, "");
  SetCurrentDir(cwd);
  // An object without a root is 12 bytes: its header, a zero root reference and an empty property
  // cell.
  EXPECT_EQ(FileBytes(Path("noname.zno")), HexBytes("0C 00 00 64 00 00 00 00 04 00 00 00"));
}

TEST_F(ObjectFiles, ARefusedSaveLeavesTheOldFileByteForByte) {
  std::string name = Path("keep.zno");
  std::vector<uint8_t> old = HexBytes("01 02 03 04 05");
  WriteBytes(name, old);
  Obj o;
  // The two leaves together exceed the limit, so the save fails while packing and must not have
  // opened the old file for writing by then.
  CellObjSetCell(o.p, R{1}, CellCreate(0, nullptr, 4200000));
  CellObjSetCell(o.p, R{2}, CellCreate(0, nullptr, 4200000));
  EXPECT_EQ(ErrorOf([&] { CellObjSaveToFile(o.p, name); }),
            "Размер копируемого объекта превышает максимальный для ячейки"_cp);
  EXPECT_EQ(FileBytes(name), old);
  // Nothing else was left in the folder either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ToOsPath(dir_)), {}), 1);
}

TEST_F(ObjectFiles, DamagedFilesAreRefusedAndLeaveNothingAllocated) {
  struct Case {
    const char* bytes;
    std::string message;
  } cases[] = {
      {"08 00 00 64 00 00 00 00", "Размер объекта меньше минимального"_cp},
      {"10 00 00 64 00 00 00 00 04 00 00 00",
       "Размер объекта в заголовке не совпадает с размером данных"_cp},
      {"0C 00 00 64 00 00 00 00 08 00 00 00", "Ячейка свойств объекта выходит за его границы"_cp},
      {"0C 00 00 64 00 00 00 00 02 00 00 00", "Ячейка свойств объекта выходит за его границы"_cp},
      {"10 00 00 64 0D 00 00 00 04 00 00 00 04 00 00 06",
       "Ссылка на ячейку выходит за границы объекта"_cp},
      {"10 00 00 64 FF FF FF FF 04 00 00 00 04 00 00 06",
       "Ссылка на ячейку выходит за границы объекта"_cp},
      {"10 00 00 64 08 00 00 00 04 00 00 00 04 00 00 06", "Ссылка на ячейку указывает назад"_cp},
      // A NODE whose child is the NODE itself.
      {"14 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 FE 0C 00 00 00",
       "Ссылка на ячейку указывает назад"_cp},
      {"14 00 00 64 0C 00 00 00 04 00 00 00 09 00 00 06 00 00 00 00",
       "Ячейка выходит за границы объекта"_cp},
      {"14 00 00 64 0C 00 00 00 04 00 00 00 02 00 00 06 00 00 00 00",
       "Ячейка выходит за границы объекта"_cp},
      {"16 00 00 64 0C 00 00 00 04 00 00 00 0A 00 00 FE 00 00 00 00 00 00",
       "Размер контейнера NODE не кратен 4"_cp},
      // Two children share one leaf: the cells add up to more than the block.
      {"20 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 FE 18 00 00 00 18 00 00 00 08 00 00 06 01 00 "
       "00 00",
       "Суммарный размер ячеек превышает размер объекта"_cp},
  };
  // In the last row the leaf is listed twice, so the cells add up to 12 + 12 + 8 + 8 = 40 bytes
  // against a block of 32. This sum is what refuses shared cells that each lie within bounds.
  for (const Case& c : cases) {
    WriteBytes(Path("bad.zno"), HexBytes(c.bytes));
    EXPECT_EQ(ErrorOf([&] { CellObjLoadFromFile(Path("bad.zno")); }), c.message) << c.bytes;
    // The block allocated for reading must be freed when the check raises, because the caller gets
    // no pointer to free.
    EXPECT_EQ(CellHeapBlockCount(), base_) << c.bytes;
  }

  // A nested object is read where it lies, so it is checked as the outer one is, at
  // any depth: a damaged one refuses the whole block.
  const Case nestedCases[] = {
      {"18 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 64 FF FF FF 7F 44 00 00 00",
       "Ячейка свойств объекта выходит за его границы"_cp},
      {"1C 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 64 FC FF FF FF 04 00 00 00 00 00 00 00",
       "Ссылка на ячейку выходит за границы объекта"_cp},
      {"14 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 64 00 00 00 00",
       "Размер объекта меньше минимального"_cp},
      // The object inside the nested one refers back into its parent.
      {"24 00 00 64 0C 00 00 00 04 00 00 00 18 00 00 64 0C 00 00 00 04 00 00 00 "
       "0C 00 00 64 04 00 00 00 04 00 00 00",
       "Ссылка на ячейку указывает назад"_cp},
  };
  for (const Case& c : nestedCases) {
    WriteBytes(Path("nested.zno"), HexBytes(c.bytes));
    EXPECT_EQ(ErrorOf([&] { CellObjLoadFromFile(Path("nested.zno")); }), c.message) << c.bytes;
    std::vector<uint8_t> bytes = HexBytes(c.bytes);
    // The same bytes from memory must be refused with the same message, so both ways in apply the
    // same checks.
    EXPECT_EQ(ErrorOf([&] { CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }),
              c.message)
        << c.bytes;
    EXPECT_EQ(CellHeapBlockCount(), base_) << c.bytes;
  }
  // A sound nested object (holding an INT 7) loads and is read in place.
  WriteBytes(Path("nested.zno"), HexBytes("20 00 00 64 0C 00 00 00 04 00 00 00 14 00 00 64 "
                                          "0C 00 00 00 04 00 00 00 08 00 00 06 07 00 00 00"));
  Obj outer(CellObjLoadFromFile(Path("nested.zno")));
  // The root here is itself an object cell inside the outer block, so it is used in place and must
  // not be freed on its own.
  PCell inner = CellObjFind(outer.p, EmptyRoute);
  ASSERT_EQ(CellGetType(inner), CELL_OBJECT);
  // References in the nested object count from its own start, so its 0C leads to the INT 12 bytes
  // into it.
  EXPECT_EQ(CellToInt(CellObjFind(inner, EmptyRoute)), 7);
  EXPECT_EQ(CellObjSize(inner), 0x14);

  // Longer than a cell: refused before anything is read.
  {
    TFileStream f(Path("huge.zno"), fmCreate);
    // One byte over the limit is enough. The enclosing scope closes the stream before the load
    // opens the file.
    f.SetSize(CELL_MAX_SIZE + 1);
  }
  EXPECT_EQ(ErrorOf([&] { CellObjLoadFromFile(Path("huge.zno")); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  EXPECT_THROW(CellObjLoadFromFile(Path("missing.zno")), EFOpenError);
}

TEST_F(ObjectFiles, ObjectsFromOutsideBuffersAreCheckedCopies) {
  std::vector<uint8_t> bytes = HexBytes(
      "18 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 08 61 62 63 "
      "64 65 66 67 00");
  Obj obj(CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size())));
  // The object is a copy of the buffer, so the change to the bytes further down does not reach it.
  EXPECT_EQ(CellBytes(obj.p), bytes);
  EXPECT_EQ(CellToStr(CellObjFind(obj.p, EmptyRoute)), "abcdefg");
  // The header must tell the size of the buffer, so no check reads past it.
  EXPECT_EQ(ErrorOf([&] { CellObjFromBuffer(bytes.data(), 20); }),
            "Размер объекта в заголовке не совпадает с размером данных"_cp);
  EXPECT_EQ(ErrorOf([&] { CellObjFromBuffer(bytes.data(), 8); }),
            "Размер объекта меньше минимального"_cp);
  // The buffer holds only 24 bytes, so this call has to be refused by its size argument alone,
  // without reading that far.
  EXPECT_EQ(ErrorOf([&] { CellObjFromBuffer(bytes.data(), int64_t{CELL_MAX_SIZE} + 1); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  // Changes the root reference from 12 to 32, past the end of the 24-byte block.
  bytes[4] = 0x20;
  EXPECT_EQ(ErrorOf([&] { CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }),
            "Ссылка на ячейку выходит за границы объекта"_cp);
}

// Trees are walked without recursion: a chain of 200,000 NODEs loads, packs and frees.
TEST_F(ObjectFiles, DeepTreesDoNotExhaustTheStack) {
  const int32_t depth = 200000;
  // The head takes 12 bytes, each NODE 8 for its header and one reference, and the INT at the end
  // 8, which makes 1,600,020 and stays below the cell limit.
  std::vector<uint8_t> bytes(12 + 8 * static_cast<std::size_t>(depth) + 8);
  PutU32(bytes.data(), (100u << 24) | static_cast<uint32_t>(bytes.size()));
  PutI32(bytes.data() + 4, 12);
  PutU32(bytes.data() + 8, 4);
  for (int32_t i = 0; i < depth; ++i) {
    uint8_t* node = bytes.data() + 12 + 8 * i;
    PutU32(node, (254u << 24) | 8);
    // Each NODE refers to the cell right behind it; the last one leads to the INT at 1,600,012.
    // References therefore only point forward, as the load demands.
    PutI32(node + 4, 12 + 8 * (i + 1));
  }
  PutU32(bytes.data() + bytes.size() - 8, (6u << 24) | 8);
  PutI32(bytes.data() + bytes.size() - 4, 42);
  WriteBytes(Path("deep.zno"), bytes);

  Obj o(CellObjLoadFromFile(Path("deep.zno")));
  EXPECT_EQ(CellObjSize(o.p), static_cast<int32_t>(bytes.size()));
  // The chain is already laid out as packing would write it, so the copy gives the same bytes.
  EXPECT_EQ(o.Packed(), bytes);
  CellObjSetCell(o.p, R{1, 1}, IntToCell(1));  // replaces the rest of the chain
  CellObjNewNode(o.p, R{1}, 1);                // frees most of the chain (all in the block)
  // What is left is the head, the root NODE and the new NODE at 1 with its single empty place.
  EXPECT_EQ(CellObjSize(o.p), 12 + 8 + 8);
}

// --- Showing an object ---------------------------------------------------------------

class ShowObject : public test::CellTempFolder {
 protected:
  void SetUp() override {
    CellTempFolder::SetUp();
    // The old search path is kept so that TearDown can put it back for the tests that follow.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // A stand-in for the desktop's opener: records its arguments and the file it got.
    std::string script =
        "#!/bin/sh\n"
        "printf '%s' \"$#\" > '" +
        ToOsPath(Path("argc")) +
        "'\n"
        "/bin/cp \"$1\" '" +
        ToOsPath(Path("seen.zno")) +
        "'\n"
        "printf '%s' \"$1\" > '" +
        ToOsPath(Path("arg.tmp")) +
        "'\n"
        "/bin/mv '" +
        ToOsPath(Path("arg.tmp")) + "' '" + ToOsPath(Path("arg")) + "'\n";
    // The script becomes the xdg-open found through the changed PATH, which is why it calls its
    // tools by full path. It writes "arg" last and by renaming, so once that file exists all the
    // records are complete.
    WriteBytes(Path("xdg-open"), std::vector<uint8_t>(script.begin(), script.end()));
    ::chmod(ToOsPath(Path("xdg-open")).c_str(), 0700);
    ::setenv("PATH", ("relative:" + ToOsPath(dir_)).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    CellTempFolder::TearDown();
  }
  std::string Text(const std::string& name) {
    std::vector<uint8_t> b = FileBytes(Path(name));
    return std::string(b.begin(), b.end());
  }
  std::string oldPath_;
};

TEST_F(ShowObject, WaitingHandsTheFileOverAsOneArgumentAndDeletesIt) {
  Obj o;
  CellObjSetCell(o.p, R{1}, IntToCell(7));
  CellObjSetCell(o.p, R{2}, StrToCell("x"));
  // With true the call returns after the opener has ended, so its records can be read at once
  // without polling.
  CellObjShow(o.p, true);
  EXPECT_EQ(Text("argc"), "1");
  // The script copied the file while it ran, which shows that the object was fully written before
  // the opener started.
  EXPECT_EQ(FileBytes(Path("seen.zno")), HexBytes(kTwoChildren));
  std::string shown = FromOsPath(Text("arg"));
  EXPECT_EQ(shown.rfind(PrivateTempDir() + "/show/", 0), 0u) << shown;
  EXPECT_EQ(ExtractFileExt(shown), ".zno");
  // The shown file is deleted once the opener is done; only the script's copy remains.
  EXPECT_FALSE(FileExists(shown));
}

TEST_F(ShowObject, WithoutWaitingTheFileStaysUntilTheNextStartClearsIt) {
  Obj o;
  CellObjShow(o.p, false);
  // The call does not wait for the opener, so the test polls for the file that the script writes
  // last.
  ASSERT_TRUE(test::Eventually([&] { return FileExists(Path("arg")); })) << "the viewer never ran";
  std::string shown = FromOsPath(Text("arg"));
  ASSERT_TRUE(FileExists(shown));
  struct utimbuf old {};
  // Sets the file's times two hours back, since the clean-up at the start goes by age and a fresh
  // file may still be in use by a viewer.
  old.actime = old.modtime = ::time(nullptr) - 7200;
  ::utime(ToOsPath(shown).c_str(), &old);
  // The clean-up is part of the library's start, so starting it again stands for the next run of
  // the program.
  InitializeFoundation();
  EXPECT_FALSE(FileExists(shown));
  FinalizeFoundation();
}

TEST_F(ShowObject, FailuresAreSwallowed) {
  CellObjShow(nullptr, true);
  // The script leaves this file whenever it runs, so its absence means that no opener was started
  // for the null object.
  EXPECT_FALSE(FileExists(Path("arg")));
  ::setenv("PATH", "/nonexistent", 1);  // no opener at all
  Obj o;
  // The call must return normally even though no program can be started; an exception here would
  // fail the test.
  CellObjShow(o.p, true);
  EXPECT_FALSE(FileExists(Path("arg")));
}

}  // namespace
}  // namespace zn
