// Selections, rows, scroll maps, marks, the group reply and report rows: exact bytes,
// round trips, damaged blocks that must leave the selection as it was, and the stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/tests/StreamTestSupport.h"

namespace zn {
namespace {

using test::DataOf;
using test::HexBytes;
using test::RawCell;

using TBytes = std::vector<uint8_t>;

// Compares the bytes written by selections, rows, scroll maps, group replies and report rows with
// blocks put together by hand, and reads such blocks back. WriteOf and ReadInto carry a selection
// to plain bytes and back, FullSelection supplies a filled sample, and the field helpers build the
// parts from which good and damaged blocks are joined. The fixture compares the number of live
// cells before and after each test, so each cell made in a test needs an owner that frees it. The
// stamp test stands outside the fixture and works with threads.
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The stream form of a cell (its size, then the whole cell).
TBytes CellField(PCell cell) {
  TCellWriteStream stream;
  WriteCell(stream, cell);
  TCellPtr taken = stream.TakeCell();
  // The stream's own cell wraps the field; DataOf drops that outer header, so the result can be
  // joined with other parts by Cat.
  return DataOf(taken.get());
}

TBytes AddrField(const TCustomValue& addr) {
  // The address is saved as a value cell first, the same form a selection holds for its key
  // attribute and its row addresses.
  TCellPtr cell(SaveToCell(&addr));
  return CellField(cell.get());
}

// A value block with one INT child.
TCellPtr SmallBlock(int32_t value, bool pack = true) {
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, value);
  // The extracted block passes to the TCellPtr. With pack false it stays in the form the maker
  // built it in, which lets a test check that writing copes with a block not packed yet.
  return TCellPtr(maker->ExtractObj(pack));
}

TBytes WriteOf(TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  TCellPtr cell = stream.TakeCell();
  return DataOf(cell.get());
}

void ReadInto(TDSSelection& selection, const TBytes& bytes) {
  TCellPtr cell = RawCell(bytes);
  // The stream is attached to a raw pointer, so the cell is declared before it and outlives it.
  TCellReadStream stream;
  stream.AttachCell(cell.get());
  selection.ReadFrom(stream);
}

// The choice attribute of the marks tests: the path step (3, 0), then attribute 7,
// element 2.
std::unique_ptr<TOMAttrAddr> ChoiceAttr() {
  auto addr = std::make_unique<TOMAttrAddr>(1, 2, 7);
  addr->AddStep(3, 0);
  return addr;
}

// The selection of the round trip: a key attribute, a scroll map, two rows and marks.
std::unique_ptr<TDSSelection> FullSelection() {
  auto selection = std::make_unique<TDSSelection>();
  // Neighbouring fields get different values, such as position 40 and length 100, so that two
  // fields swapped between writing and reading would be noticed.
  selection->Stamp = 9;
  selection->Filtered = true;
  selection->CurrentIndex = 1;
  selection->BlockRowCount = 2;
  selection->ListPosition = 40;
  selection->ListLength = 100;
  selection->Access = 7;
  selection->ModifyMode = 1;
  selection->EdgeFlags = 0x0F;
  selection->ActiveLink = 2;
  selection->SetKeyAttr(std::make_unique<TOMAttrAddr>(5, 0, 11));
  auto map = std::make_unique<TDSScrollMap>();
  map->SetCount(2);
  // The count comes first, because the shift marks rows among those already counted: here row 0 of
  // the two becomes fresh.
  map->SetShift(0, 1);
  selection->SetScrollMap(std::move(map));
  for (int32_t i = 0; i < 2; ++i) {
    // GetRow makes the row on first use, so no row count is set beforehand.
    TDSSelectionRow& row = selection->GetRow(i);
    // The first key is a block as a reader builds it, not packed yet.
    row.Main().SetKey(SmallBlock(100 + i, i != 0));
    row.Main().SetObjAddr(TOMDObjAddr::CreateByID(static_cast<uint32_t>(50 + i)));
    // The value is five data bytes, a four-byte code and one byte after it. Only column 2 is set,
    // which leaves column 1 as an empty slot.
    row.SetCell(2, RawCell(HexBytes("04000000 78")));
  }
  selection->SetMark(ChoiceAttr().get(), 4, true);
  return selection;
}

class SelectionTest : public ::testing::Test {
 protected:
  // Runs when the locals of the test body are already destroyed, so a count that differs from the
  // one taken at construction means a cell was left behind.
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), blocks_) << "every cell is freed"; }
  // Taken anew for each test, as gtest constructs a fresh fixture object before running the body.
  int64_t blocks_ = CellHeapBlockCount();
};

// 44 bytes: 27 of fixed fields starting with the stamp, an empty key attribute (4), the active
// link (4), a zero byte for no scroll map, a row count of 0 (4) and empty marks (4). The access
// byte lies at offset 21 and the modification mode at 22 to 25; tests patch the block by these
// offsets.
const char* const kEmptyBlock =
    "01000000 00 00000000 00000000 00000000 00000000 06 00000000 00 00000000 00000000 00 "
    "00000000 00000000";

TEST_F(SelectionTest, AnEmptySelectionIsItsFixedBlockAndReadsBackEmpty) {
  TDSSelection selection;
  selection.Stamp = 1;
  selection.Access = 6;
  TCellWriteStream stream;
  selection.WriteTo(stream);
  TCellPtr cell = stream.TakeCell();
  EXPECT_EQ(CellGetSize(cell.get()), 48);
  EXPECT_EQ(GetU32(cell.get()), 0x30u) << "a raw cell of 44 data bytes";
  EXPECT_EQ(DataOf(cell.get()), HexBytes(kEmptyBlock));

  TDSSelection read;
  // Gives the target four rows, so the read has to remove them and cannot pass merely because the
  // selection was empty before.
  read.GetRow(3);
  ReadInto(read, HexBytes(kEmptyBlock));
  EXPECT_EQ(read.RowCount(), 0);
  EXPECT_EQ(read.CurrentRow(), nullptr);
  EXPECT_EQ(read.Stamp, 1);
  EXPECT_EQ(read.Access, 6);
  EXPECT_EQ(read.KeyAttr(), nullptr);
  EXPECT_EQ(read.ScrollMap(), nullptr);
  EXPECT_EQ(read.Marks(), nullptr);

  // Only the low byte of the modification mode is kept.
  TBytes mode = HexBytes(kEmptyBlock);
  const TBytes wide = HexBytes("02010000");
  // The mode starts at 4 + 1 + 4 * 4 + 1 = 22. The bytes 02 01 00 00 are 258 in little-endian
  // order, of which the low byte 2 remains.
  std::copy(wide.begin(), wide.end(), mode.begin() + 22);
  ReadInto(read, mode);
  EXPECT_EQ(read.ModifyMode, 2);
}

TEST_F(SelectionTest, AFullSelectionWritesReadsAndWritesTheSameBytes) {
  std::unique_ptr<TDSSelection> selection = FullSelection();
  const TBytes first = WriteOf(*selection);

  TDSSelection read;
  ReadInto(read, first);
  // Row 0 was written from an unpacked key and is now written from the one the reader holds, so
  // equal bytes also show that the written form does not depend on packing beforehand.
  EXPECT_EQ(WriteOf(read), first);

  EXPECT_EQ(read.Stamp, 9);
  EXPECT_TRUE(read.Filtered);
  EXPECT_EQ(read.ListPosition, 40);
  EXPECT_EQ(read.ListLength, 100);
  EXPECT_EQ(read.EdgeFlags, 0x0F);
  EXPECT_EQ(read.ActiveLink, 2);
  ASSERT_NE(read.KeyAttr(), nullptr);
  EXPECT_TRUE(read.KeyAttr()->IsEqual(TOMAttrAddr(5, 0, 11)));
  ASSERT_NE(read.ScrollMap(), nullptr);
  EXPECT_EQ(read.ScrollMap()->Shift, 1);
  ASSERT_EQ(read.RowCount(), 2);
  ASSERT_EQ(read.CurrentRow(), &read.GetRow(1));
  // The rows were given the ids 50 and 51, and the current index is 1.
  EXPECT_EQ(read.CurrentRow()->Main().ObjAddr()->GetDataAddr().GetIdo(), 51u);
  EXPECT_EQ(DataOf(read.CurrentRow()->GetCell(2)), HexBytes("04000000 78"));
  EXPECT_EQ(read.CurrentRow()->GetCell(1), nullptr);
  for (int32_t i = 0; i < 2; ++i) {
    // Opens each key block again to see its content, 100 in row 0 and 101 in row 1, since equal
    // bytes alone would not show that the keys can be read.
    auto key = TObjMaker::CreateOn(read.GetRow(i).Main().Key(), false);
    EXPECT_EQ(key->ReadInt(1), 100 + i) << "row " << i;
  }
  const std::unique_ptr<TOMAttrAddr> choice = ChoiceAttr();
  EXPECT_TRUE(read.GetMark(choice.get(), 4));

  // Marks that came in a block take further marks.
  read.SetMark(choice.get(), 6, true);
  EXPECT_TRUE(read.GetMark(choice.get(), 6));
  EXPECT_TRUE(read.GetMark(choice.get(), 4));

  // The marks object is kept across reads that bring marks; a block without marks
  // drops them.
  TObjMaker* marks = read.Marks();
  ReadInto(read, first);
  // The same object now has the content of the block: the mark for 6, set after the block was
  // written, is gone, and the one for 4 is there.
  EXPECT_EQ(read.Marks(), marks);
  EXPECT_TRUE(read.GetMark(choice.get(), 4));
  EXPECT_FALSE(read.GetMark(choice.get(), 6));
  ReadInto(read, HexBytes(kEmptyBlock));
  EXPECT_EQ(read.Marks(), nullptr);
}

TEST_F(SelectionTest, RowsEndWithTheirExtraCountAndColumnValues) {
  struct Case {
    const char* what;
    int32_t column;  // 0: no value
    const char* tail;
  } cases[] = {
      {"no values", 0, "00000000 00000000"},
      {"column 2 alone", 2, "00000000 02000000 00000000 09000000 09000000 04000000 78"},
  };
  // The tail is the extra count, the number of column slots and then the slots from column 1 on.
  // With only column 2 set there are 2 slots: four zero bytes for the empty column 1, then a field
  // of size 9 whose cell has the header 9, the code 04000000 and the byte 78.
  for (const Case& c : cases) {
    TDSSelectionRow row;
    auto addr = TOMDObjAddr::CreateByID(42);
    const TBytes addrField = AddrField(*addr);
    row.Main().SetObjAddr(std::move(addr));
    if (c.column) row.SetCell(c.column, RawCell(HexBytes("04000000 78")));
    TCellWriteStream stream;
    row.WriteTo(stream);
    TCellPtr cell = stream.TakeCell();
    EXPECT_EQ(DataOf(cell.get()), Cat({HexBytes("00000000"), addrField, HexBytes(c.tail)}))
        << c.what;
  }
}

TEST_F(SelectionTest, RowSlotsAndExtraEntriesAreMadeOnDemand) {
  TDSSelection selection;
  // Asking an empty selection for row 5 makes all rows from 0 to 5, hence a count of 6; asking
  // again returns the same row object.
  TDSSelectionRow& fifth = selection.GetRow(5);
  EXPECT_EQ(selection.RowCount(), 6);
  EXPECT_EQ(&selection.GetRow(5), &fifth);
  selection.CurrentIndex = 5;
  EXPECT_EQ(selection.CurrentRow(), &fifth);
  selection.CurrentIndex = -1;
  EXPECT_EQ(selection.CurrentRow(), nullptr);
  // Rows 2 to 5 leave the selection here, so the reference to the fifth row is not used from this
  // point on.
  selection.SetRowCount(2);
  EXPECT_EQ(selection.RowCount(), 2);
  // Growth on demand is for indexes from 0 up; a negative one is an error.
  EXPECT_THROW(selection.GetRow(-1), EZnException);

  TDSSelectionRow row;
  auto a = TOMDObjAddr::CreateByID(7);
  auto same = TOMDObjAddr::CreateByID(7);
  auto other = TOMDObjAddr::CreateByID(8);
  TDSSelectionObj& first = row.GetExtra(*a);
  // Entries are found by comparing addresses, not pointers: two separate objects with id 7 lead to
  // one entry, and id 8 adds a second.
  EXPECT_EQ(&row.GetExtra(*same), &first);
  EXPECT_EQ(row.ExtraCount(), 1);
  EXPECT_NE(first.ObjAddr(), a.get()) << "the entry holds a copy";
  EXPECT_EQ(first.Key(), nullptr);
  EXPECT_NE(&row.GetExtra(*other), &first);
  EXPECT_EQ(row.ExtraCount(), 2);
}

TEST_F(SelectionTest, AMarkLiesAtTheColumnsRouteAndFalseClearsIt) {
  TDSSelection selection;
  const std::unique_ptr<TOMAttrAddr> owned = ChoiceAttr();
  const TOMAttrAddr* choice = owned.get();
  selection.SetMark(choice, 4, false);
  EXPECT_EQ(selection.Marks(), nullptr) << "false creates no marks";
  selection.SetMark(nullptr, 4, true);
  EXPECT_EQ(selection.Marks(), nullptr) << "no choice attribute, nothing to mark";

  selection.SetMark(choice, 4, true);
  ASSERT_NE(selection.Marks(), nullptr);
  // This reference is used again after the mark is cleared, so clearing the last mark must leave
  // the marks object in place.
  TObjMaker& marks = *selection.Marks();
  // The route is written out by hand to check where SetMark puts the mark without relying on
  // GetMark, which could share a mistake with it. It is left again before GetMark works on the
  // same object.
  marks.EnterRoute({3, 2, 1, 1, 7, 1, 3, 5}, true);
  PCell mark = marks.GetCell(0);
  marks.Leave();
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(CellGetType(mark), CELL_BOOL);
  EXPECT_TRUE(CellToBool(mark, false));
  EXPECT_TRUE(selection.GetMark(choice, 4));
  EXPECT_FALSE(selection.GetMark(choice, 5)) << "another functional is another node";
  EXPECT_FALSE(selection.GetMark(nullptr, 4));

  selection.SetMark(choice, 4, false);
  EXPECT_FALSE(selection.GetMark(choice, 4));
  marks.EnterRoute({3, 2, 1, 1, 7, 1, 3, 5}, true);
  // Clearing removes the cell and does not store a false one.
  EXPECT_EQ(marks.GetCell(0), nullptr);
  marks.Leave();
}

TEST_F(SelectionTest, TheScrollMapMapsRowsToTheirPreviousIndex) {
  struct Case {
    // With start 5 and shift 2, rows 5 and 6 are new and give -1, row 7 was row 5 before, and row
    // 3 lies ahead of the start and keeps its index. With shift -3 from row 0, row 6 was row 9,
    // while row 7 would have been row 10, which is past a count of 10 and gives -1.
    int32_t start, shift, index, previous;
  } cases[] = {
      {5, 2, 3, 3}, {5, 2, 5, -1}, {5, 2, 6, -1}, {5, 2, 7, 5}, {0, -3, 6, 9}, {0, -3, 7, -1},
  };
  for (const Case& c : cases) {
    TDSScrollMap map;
    map.SetCount(10);
    // Start and Shift are set directly, without SetShift, because the mapping depends on these two
    // and the count, not on the fresh flags.
    map.Start = c.start;
    map.Shift = c.shift;
    EXPECT_EQ(map.MapIndex(c.index), c.previous)
        << "start " << c.start << " shift " << c.shift << " index " << c.index;
  }

  TDSScrollMap map;
  map.SetCount(4);
  // Two rows came in at row 0, so rows 0 and 1 are marked fresh.
  map.SetShift(0, 2);
  EXPECT_EQ((std::vector<bool>{map.IsFresh(0), map.IsFresh(1), map.IsFresh(2), map.IsFresh(3)}),
            (std::vector<bool>{true, true, false, false}));
  // An index outside the map, on either side, answers false and raises no error.
  EXPECT_FALSE(map.IsFresh(10));
  EXPECT_FALSE(map.IsFresh(-1));
  TCellWriteStream stream;
  map.WriteTo(stream);
  TCellPtr cell = stream.TakeCell();
  // Start, shift and count take four bytes each, followed by one flag byte per row.
  EXPECT_EQ(DataOf(cell.get()), HexBytes("00000000 02000000 04000000 01 01 00 00"));
  // Growing from 4 to 6 keeps the old flags and makes the added rows 4 and 5 fresh.
  map.SetCount(6);
  EXPECT_TRUE(map.IsFresh(4));
  EXPECT_TRUE(map.IsFresh(5));
  map.SetFresh(3);
  EXPECT_TRUE(map.IsFresh(3));
}

TEST_F(SelectionTest, DamagedBlocksAreRefusedAndLeaveTheSelectionAsItWas) {
  // The fixed part before the key attribute, and from the active link to the row count.
  const TBytes head = HexBytes("02000000 00 00000000 00000000 00000000 00000000 06 00000000 00");
  // An active link of 0 and the zero byte that says no scroll map follows; the case with scroll
  // flags writes a 1 there instead.
  const TBytes link = HexBytes("00000000 00");
  const TBytes nilCell = HexBytes("00000000");
  TCellPtr key = SmallBlock(1);
  const TBytes keyField = CellField(key.get());
  // A well-formed cell of the wrong kind, put where a value cell or a block is expected.
  TCellPtr intCell(IntToCell(5));
  const TBytes intField = CellField(intCell.get());
  // It has the type of an object block but only zeros inside, so a check of the cell type alone
  // would let it through.
  TCellPtr broken(CellCreate(CELL_OBJECT, HexBytes("0000000000000000").data(), 8));
  const TBytes brokenObject = CellField(broken.get());
  auto dobj = TOMDObjAddr::CreateByID(3);
  const TBytes dobjField = AddrField(*dobj);
  const TBytes attrField = AddrField(TOMAttrAddr(1, 0, 2));
  // Begins with a row count of 1, so the result stands in for the whole rows part of a block.
  auto row = [&](const TBytes& key, const TBytes& addr, const TBytes& rest) {
    return Cat({HexBytes("01000000"), key, addr, rest});
  };
  auto blockOf = [&](const TBytes& key, const TBytes& rows, const TBytes& marks) {
    return Cat({head, key, link, rows, marks});
  };
  // Each case damages one place. The counts are judged against the bytes left: FFFFFF7F claims
  // 2147483647 rows with four bytes following, and 10000000 claims 16 column slots with four bytes
  // left for the marks. In the short column value the cell size 6 leaves two data bytes, fewer
  // than the four of a code.
  struct Case {
    const char* what;
    TBytes bytes;
  } cases[] = {
      {"truncated",
       HexBytes(std::string(kEmptyBlock).substr(0, std::string(kEmptyBlock).size() - 2))},
      {"key attribute not a value cell", blockOf(intField, nilCell, nilCell)},
      {"key attribute of another class", blockOf(dobjField, nilCell, nilCell)},
      {"negative row count", blockOf(nilCell, HexBytes("FFFFFFFF"), nilCell)},
      {"row count beyond the bytes", blockOf(nilCell, HexBytes("FFFFFF7F"), nilCell)},
      {"row key not a value block",
       blockOf(nilCell, row(intField, nilCell, HexBytes("00000000 00000000")), nilCell)},
      {"row key a broken object",
       blockOf(nilCell, row(brokenObject, nilCell, HexBytes("00000000 00000000")), nilCell)},
      {"row address of another class",
       blockOf(nilCell, row(nilCell, attrField, HexBytes("00000000 00000000")), nilCell)},
      {"negative extra count",
       blockOf(nilCell, row(nilCell, dobjField, HexBytes("FFFFFFFF 00000000")), nilCell)},
      {"value count beyond the bytes",
       blockOf(nilCell, row(nilCell, dobjField, HexBytes("00000000 10000000")), nilCell)},
      {"column value not an atom block",
       blockOf(nilCell, row(nilCell, dobjField, Cat({HexBytes("00000000 01000000"), intField})),
               nilCell)},
      {"column value shorter than a code",
       blockOf(nilCell,
               row(nilCell, dobjField, HexBytes("00000000 01000000 06000000 06000000 0102")),
               nilCell)},
      {"marks not a value block", blockOf(nilCell, nilCell, intField)},
      {"marks a broken object", blockOf(nilCell, nilCell, brokenObject)},
      {"scroll flags beyond the bytes",
       Cat({head, nilCell, HexBytes("00000000 01 00000000 00000000 FFFFFF00")})},
  };
  // Without a damaged part the same builders make a block that reads.
  TDSSelection control;
  // Puts a real key attribute, row key, address, column value and marks through the same builders,
  // so the refusals below come from the damage and not from the way the blocks are joined.
  ReadInto(control, blockOf(attrField,
                            row(keyField, dobjField,
                                HexBytes("00000000 01000000 09000000 09000000 04000000 78")),
                            keyField));
  EXPECT_EQ(control.RowCount(), 1);
  EXPECT_NE(control.Marks(), nullptr);

  // A selection that reads a good block keeps it unchanged through every bad one.
  const TBytes good = WriteOf(*FullSelection());
  for (const Case& c : cases) {
    TDSSelection selection;
    ReadInto(selection, good);
    EXPECT_THROW(ReadInto(selection, c.bytes), Exception) << c.what;
    // Damage in the marks shows only after the rows have been read, so a reader may not change the
    // selection until the whole block has been accepted.
    EXPECT_EQ(WriteOf(selection), good) << c.what;
  }
}

TEST_F(SelectionTest, ANegativeCurrentIndexFromTheStreamGivesNoCurrentRow) {
  std::unique_ptr<TDSSelection> selection = FullSelection();
  selection->CurrentIndex = -1;
  TDSSelection read;
  ReadInto(read, WriteOf(*selection));
  // The index survives as a signed number, and although there are two rows it selects neither.
  EXPECT_EQ(read.CurrentIndex, -1);
  EXPECT_EQ(read.CurrentRow(), nullptr);
}

TEST_F(SelectionTest, TheGroupReplyKeepsItsSourcesInOrder) {
  TDSGroupReplyWriter empty(7);
  TCellPtr emptyCell = empty.TakeCell();
  // The whole cell, header included: the size 8, then the state number. There is no entry count;
  // source numbers and selections simply follow until the cell ends.
  EXPECT_EQ(TBytes(emptyCell.get(), emptyCell.get() + CellGetSize(emptyCell.get())),
            HexBytes("08000000 07000000"));
  TDSGroupReply none = ReadGroupReply(emptyCell.get());
  EXPECT_EQ(none.StateNumber, 7);
  EXPECT_TRUE(none.Entries.empty());

  TDSGroupReplyWriter writer(12);
  std::unique_ptr<TDSSelection> two = FullSelection();
  TDSSelection five;
  five.Stamp = 33;
  writer.Add(2, *two);
  writer.Add(5, five);
  TCellPtr cell = writer.TakeCell();
  TDSGroupReply reply = ReadGroupReply(cell.get());
  EXPECT_EQ(reply.StateNumber, 12);
  ASSERT_EQ(reply.Entries.size(), 2u);
  EXPECT_EQ(reply.Entries[0].SourceNumber, 2);
  EXPECT_EQ(WriteOf(*reply.Entries[0].Selection), WriteOf(*two));
  EXPECT_EQ(reply.Entries[1].SourceNumber, 5);
  EXPECT_EQ(reply.Entries[1].Selection->Stamp, 33);

  // A source number without its selection, or with a part of it.
  const TBytes whole = DataOf(cell.get());
  // The first case has state 7 and source 3 but no selection, the second ends within a source
  // number, and the third has source 9 followed only by the stamp of its selection.
  for (const TBytes& bytes : {Cat({HexBytes("07000000 03000000")}), Cat({whole, HexBytes("0900")}),
                              Cat({whole, HexBytes("09000000 01000000")})}) {
    TCellPtr damaged = RawCell(bytes);
    EXPECT_THROW(ReadGroupReply(damaged.get()), Exception);
  }
}

TEST_F(SelectionTest, AReportRowBlockHoldsExactlyOneRow) {
  std::unique_ptr<TDSSelection> selection = FullSelection();
  EXPECT_THROW(WriteReportRow(*selection), EZnException) << "two rows";
  selection->SetRowCount(1);
  // The index was 1 and would point at the row just dropped.
  selection->CurrentIndex = 0;
  TCellPtr cell = WriteReportRow(*selection);
  std::unique_ptr<TDSSelection> read = ReadReportRow(cell.get());
  EXPECT_TRUE(read->FromReport);
  EXPECT_EQ(read->RowCount(), 1);
  // FromReport is set by the reader and is not part of the block: the bytes match although only
  // the selection read back has it set.
  EXPECT_EQ(WriteOf(*read), DataOf(cell.get()));

  TDSSelection empty;
  // A valid selection block in itself; it is refused here for having no row.
  TCellPtr none = RawCell(WriteOf(empty));
  EXPECT_THROW(ReadReportRow(none.get()), EZnException) << "no row";
  TCellPtr longer = RawCell(Cat({DataOf(cell.get()), HexBytes("00")}));
  EXPECT_THROW(ReadReportRow(longer.get()), EZnException) << "bytes after the row";
}

TEST(SelectionStampsTest, EightThreadsTakeEveryStampOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 10000;
  TDSStampCounter counter;
  // Sized before the threads start and not resized afterwards, so the reference each thread holds
  // to its own vector stays valid and no two threads write to the same one.
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The reference to the thread's vector is bound when the lambda is made, so the thread does
    // not depend on the loop variable, which moves on meanwhile.
    threads.emplace_back([&counter, &mine = taken[t]] {
      mine.reserve(kEach);
      for (int i = 0; i < kEach; ++i) mine.push_back(counter.Next());
    });
  }
  // All threads have to finish before their vectors are read below.
  for (std::thread& thread : threads) thread.join();
  std::vector<int32_t> all;
  for (const auto& mine : taken) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "each thread sees rising stamps";
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  // Once sorted, the stamps must be exactly 1 to 80000: a stamp given twice or skipped would move
  // a value away from its index plus one.
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(all[static_cast<std::size_t>(i)], i + 1);

  // This counter is shared by the program and other code may have drawn from it already, so only a
  // positive value and the step of 1 are checked, not a fixed start.
  const int32_t first = NextSelectionStamp();
  EXPECT_GT(first, 0);
  EXPECT_EQ(NextSelectionStamp(), first + 1);
}

}  // namespace
}  // namespace zn
