// Cell streams and their primitives: exact bytes, round trips, misuse, and damaged input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/tests/StreamTestSupport.h"

namespace zn {
namespace {

using test::DataOf;
using test::HexBytes;
using test::RawCell;

// The leak check rests on lifetimes: blocks_ is read when the fixture is built, before the test
// body, and TearDown runs after the body's locals are gone. A cell that a test still owns through
// a TCellPtr local is therefore freed before the counts are compared.
class CellStreamsTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), blocks_) << "every cell is freed"; }
  int64_t blocks_ = CellHeapBlockCount();
};

// Numbers go out low byte first, so 0x1234 becomes 34 12 and -2 becomes FE FF FF FF. A text is its
// length in four bytes and then its characters. A cell is its size and then its own bytes, header
// included, so the INT cell 7 has size 8.
TEST_F(CellStreamsTest, PrimitivesWriteTheirBytes) {
  // Lent to WriteCell by raw pointer and still owned here; WriteCellAndFree takes its cell over
  // instead. Both must leave the same bytes.
  TCellPtr seven(IntToCell(7));
  struct Case {
    const char* what;
    std::function<void(TStream&)> write;
    const char* bytes;
  } cases[] = {
      {"int32 -2", [](TStream& s) { WriteInt32(s, -2); }, "FEFFFFFF"},
      {"bool true", [](TStream& s) { WriteBool(s, true); }, "01"},
      {"bool false", [](TStream& s) { WriteBool(s, false); }, "00"},
      {"byte", [](TStream& s) { WriteByte(s, 0xAB); }, "AB"},
      {"word", [](TStream& s) { WriteWord(s, 0x1234); }, "3412"},
      {"text", [](TStream& s) { WriteStr(s, "ab"); }, "02000000 6162"},
      {"empty text", [](TStream& s) { WriteStr(s, ""); }, "00000000"},
      {"bytes", [](TStream& s) { WriteBytes(s, "xyz", 3); }, "78797A"},
      {"nil cell", [](TStream& s) { WriteCell(s, nullptr); }, "00000000"},
      {"INT cell", [&](TStream& s) { WriteCell(s, seven.get()); }, "08000000 08000006 07000000"},
      {"cell freed", [](TStream& s) { WriteCellAndFree(s, TCellPtr(IntToCell(7))); },
       "08000000 08000006 07000000"},
  };
  for (const Case& c : cases) {
    TCellWriteStream stream;
    c.write(stream);
    TCellPtr cell = stream.TakeCell();
    // A taken stream is a plain data cell, whatever kinds of value went into it.
    EXPECT_EQ(CellGetType(cell.get()), CELL_NONE) << c.what;
    EXPECT_EQ(DataOf(cell.get()), HexBytes(c.bytes)) << c.what;
  }
}

// The stream carries no marks between values, so the reads must follow the order of the writes
// exactly.
TEST_F(CellStreamsTest, WhatIsWrittenReadsBack) {
  TCellWriteStream out;
  WriteInt32(out, -2);
  WriteBool(out, true);
  WriteStr(out, "строка"_cp);
  WriteCell(out, nullptr);
  TCellPtr seven(IntToCell(7));
  WriteCell(out, seven.get());
  WriteByte(out, 0xAB);
  WriteWord(out, 0x1234);
  TCellPtr block = out.TakeCell();
  EXPECT_EQ(out.GetSize(), 0) << "taking the cell empties the stream";

  TCellReadStream in;
  // The reader gets only a raw pointer; block remains the owner and has to outlive the reads.
  in.AttachCell(block.get());
  EXPECT_EQ(in.ReadInt32(), -2);
  EXPECT_TRUE(in.ReadBool());
  EXPECT_EQ(in.ReadStr(), "строка"_cp);
  const int64_t before = in.Position();
  EXPECT_EQ(in.ReadCell(), nullptr);
  EXPECT_EQ(in.Position(), before + 4) << "a nil cell is its size alone";
  TCellPtr cell = in.ReadCell();
  EXPECT_TRUE(CellEqual(cell.get(), seven.get()));
  EXPECT_EQ(ReadByte(in), 0xAB);
  EXPECT_EQ(ReadWord(in), 0x1234);
  EXPECT_TRUE(in.AtEnd());

  // The stream was emptied by the first TakeCell, yet a second one gives a cell and not nil: the
  // bare four-byte header.
  TCellPtr empty = out.TakeCell();
  EXPECT_EQ(CellGetSize(empty.get()), 4) << "an emptied stream gives an empty cell";
}

TEST_F(CellStreamsTest, ReadAndWriteStreamsRefuseTheOtherDirection) {
  TCellPtr block = RawCell(HexBytes("01020304"));
  TCellReadStream in;
  in.AttachCell(block.get());
  EXPECT_EQ(test::ErrorOf([&] { WriteInt32(in, 1); }), "Недопустима запись"_cp);

  TCellWriteStream out;
  WriteInt32(out, 1);
  // Back to the start, so that four bytes lie ahead and the refusal can't be mistaken for a lack
  // of data.
  out.SetPosition(0);
  EXPECT_EQ(test::ErrorOf([&] { ReadByte(out); }), "Недопустимо чтение"_cp);

  in.AttachCell(nullptr);
  EXPECT_TRUE(in.AtEnd()) << "no cell reads as no data";
}

// Each input stops short of what its read needs, for example two bytes for an int32 of four. The
// error must be EReadError itself, a narrower demand than in the test of damaged sizes.
TEST_F(CellStreamsTest, AShortStreamRaisesTheReadError) {
  struct Case {
    const char* what;
    const char* bytes;
    std::function<void(TCellReadStream&)> read;
  } cases[] = {
      {"int32", "0102", [](TCellReadStream& s) { s.ReadInt32(); }},
      {"bool", "", [](TCellReadStream& s) { s.ReadBool(); }},
      {"word", "01", [](TCellReadStream& s) { ReadWord(s); }},
      {"bytes", "0102",
       [](TCellReadStream& s) {
         uint8_t b[3];
         s.ReadBytes(b, 3);
       }},
      {"cell size", "0800", [](TCellReadStream& s) { s.ReadCell(); }},
  };
  for (const Case& c : cases) {
    TCellPtr block = RawCell(HexBytes(c.bytes));
    TCellReadStream in;
    in.AttachCell(block.get());
    EXPECT_THROW(c.read(in), EReadError) << c.what;
  }
}

// Damaged sizes are refused before anything is made from them.
TEST_F(CellStreamsTest, DamagedSizesLengthsAndCountsAreRefused) {
  // The limits are met closely: 01008000 is 8388609, one byte above 8 MiB, and FFFFFF7F is
  // 2147483647. ReadCount takes the least size of an item, so a count of 2 with items of 4 bytes
  // needs 8 bytes and fails with the 6 that follow.
  struct Case {
    const char* what;
    const char* bytes;
    std::function<void(TCellReadStream&)> read;
  } cases[] = {
      {"negative cell size", "FFFFFFFF", [](TCellReadStream& s) { s.ReadCell(); }},
      {"cell size 1", "01000000 00", [](TCellReadStream& s) { s.ReadCell(); }},
      {"cell size 3", "03000000 000000", [](TCellReadStream& s) { s.ReadCell(); }},
      {"cell above 8 MiB", "01008000", [](TCellReadStream& s) { s.ReadCell(); }},
      {"cell beyond the data", "08000000 08000006", [](TCellReadStream& s) { s.ReadCell(); }},
      {"header not the size", "08000000 0C000006 07000000",
       [](TCellReadStream& s) { s.ReadCell(); }},
      {"negative text length", "FFFFFFFF", [](TCellReadStream& s) { s.ReadStr(); }},
      {"text beyond the data", "FFFFFF7F 61", [](TCellReadStream& s) { s.ReadStr(); }},
      {"negative count", "FFFFFFFF", [](TCellReadStream& s) { s.ReadCount(1); }},
      {"count beyond the data", "03000000 0000", [](TCellReadStream& s) { s.ReadCount(1); }},
      {"count of wide items", "02000000 000000000000", [](TCellReadStream& s) { s.ReadCount(4); }},
      {"huge count", "FFFFFF7F 00", [](TCellReadStream& s) { s.ReadCount(4); }},
  };
  for (const Case& c : cases) {
    TCellPtr block = RawCell(HexBytes(c.bytes));
    TCellReadStream in;
    in.AttachCell(block.get());
    // Counted after the input block was made, so that a difference can only come from a cell the
    // failed read left behind.
    const int64_t blocks = CellHeapBlockCount();
    EXPECT_THROW(c.read(in), EZnException) << c.what;
    EXPECT_EQ(CellHeapBlockCount(), blocks) << c.what;
  }

  // The accepted side of the limit: two items of one byte each and exactly two bytes left.
  TCellPtr fits = RawCell(HexBytes("02000000 0000"));
  TCellReadStream in;
  in.AttachCell(fits.get());
  EXPECT_EQ(in.ReadCount(1), 2) << "a count whose items fit is taken";
}

}  // namespace
}  // namespace zn
