/*
 * Pins down the typed cells: blocks that open with a four-byte header, the whole size in its low
 * three bytes and the type in the fourth, followed by the data. The tests build cells with the
 * converters, compare their exact bytes, read them back, and take them through hex text, streams,
 * files and compression. Damaged input must end in a particular message or exception class. The
 * fixture starts the foundation before a test body runs and compares the heap block count
 * afterwards, so a cell that a test makes and does not free fails that test. The decompression
 * tests also measure memory and time.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/Routes.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/CountingHeap.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::FileBytes;
using test::HexBytes;
using test::WriteBytes;

// Owns one cell for the length of a statement or a test.
struct C {
  // Takes ownership of the cell. The constructor is implicit and the conversion below hands the
  // bare pointer back, so C(IntToCell(5)) can be passed straight to a converter; the temporary
  // frees its cell at the end of the full expression, after the result has been read.
  C(PCell cell) : p(cell) {}
  ~C() { CellFree(p); }
  // A copy would free the same cell a second time.
  C(const C&) = delete;
  operator PCell() const { return p; }
  PCell p;
};

// The default cells are made by the foundation's start-up; every test checks that it
// leaves no block behind.
class TypedCells : public ::testing::Test {
 protected:
  // The base count is taken after the start-up; taken before it, the default cells would look like
  // a leak.
  void SetUp() override {
    InitializeFoundation();
    base_ = CellHeapBlockCount();
  }
  // The count is compared before FinalizeFoundation, in the same state in which base_ was taken.
  void TearDown() override {
    EXPECT_EQ(CellHeapBlockCount(), base_);
    FinalizeFoundation();
  }
  int64_t base_ = 0;
};

TEST_F(TypedCells, LayoutsByteForByte) {
  const uint8_t set1[] = {0x0A};
  const uint8_t set4[] = {1, 2, 3, 4};
  // The fields are picked so that their little-endian memory image runs from 01 to 10 hex:
  // 0x04030201 is stored as 01 02 03 04, 0x0605 as 05 06.
  TGUID guid{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
  PRoute route = RouteMake({1, 2});
  struct Case {
    PCell cell;
    // The whole cell in hex, header first. In the float row 0F 00 00 07 means 15 bytes of type 7:
    // 4 of header, 1 for the precision (-1 is FF) and 10 for the extended value. A string keeps
    // its closing zero, so the empty one takes 5 bytes. _cp turns text into CP1251, where "Яа" is
    // DF E0.
    const char* bytes;
  } cases[] = {
      {IntToCell(1), "08 00 00 06 01 00 00 00"},
      {IntegerToCell(-2), "08 00 00 06 FE FF FF FF"},
      {StrToCell(""), "05 00 00 08 00"},
      {StrToCell("Яа"_cp), "07 00 00 08 DF E0 00"},
      {FloatToCell(-1, 1.5L), "0F 00 00 07 FF 00 00 00 00 00 00 00 C0 FF 3F"},
      {BoolToCell(-1), "08 00 00 05 FF FF FF FF"},
      {FlagsToCell(set1, 1), "05 00 00 09 0A"},
      {FlagsToCell(set4, 4), "08 00 00 09 01 02 03 04"},
      {GUIDToCell(guid), "14 00 00 12 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
      {RectToCell(TRect{1, -1, 2, 3}),
       "14 00 00 00 01 00 00 00 FF FF FF FF 02 00 00 00 03 00 00 00"},
      {PointToCell(TPoint{5, 6}), "0C 00 00 00 05 00 00 00 06 00 00 00"},
      {SizeToCell(TSize{7, 8}), "0C 00 00 00 07 00 00 00 08 00 00 00"},
      {RouteToCell(route), "14 00 00 0A 02 00 02 00 01 00 00 00 02 00 00 00 00 00 00 00"},
      {RouteToCell(EmptyRoute), "0C 00 00 0A 00 00 00 00 00 00 00 00"},
  };
  // The table holds bare pointers, so each cell is freed by hand; otherwise TearDown would count
  // it as left behind.
  for (Case& c : cases) {
    EXPECT_EQ(CellBytes(c.cell), HexBytes(c.bytes)) << c.bytes;
    CellFree(c.cell);
  }
  RouteFree(route);
  // No route gives no cell, whereas EmptyRoute above gives a real cell of 12 bytes that ends in a
  // zero number.
  EXPECT_EQ(RouteToCell(nullptr), nullptr);
}

TEST_F(TypedCells, ValuesReadBack) {
  EXPECT_EQ(CellToInt(C(IntToCell(-2000000000))), -2000000000);
  // IntToCell and IntegerToCell write the same type and layout, so either reader accepts the cell.
  EXPECT_EQ(CellToInteger(C(IntToCell(5))), 5);
  EXPECT_EQ(CellToStr(C(StrToCell("Привет"_cp))), "Привет"_cp);
  EXPECT_EQ(CellToStr(C(StrToCell(""))), "");
  EXPECT_EQ(CellToFloat(C(FloatToCell(-1, -2.25L)), 0), -2.25L);
  // One third has no finite binary form, so a trip through a plain double would drop its low bits
  // and break the equality.
  long double third = 1.0L / 3;
  EXPECT_EQ(CellToFloat(C(FloatToCell(-1, third)), 0), third);  // all 64 mantissa bits
  // The default passed in is the opposite of the stored value, so a reader that fell back to the
  // default would fail here.
  EXPECT_TRUE(CellToBool(C(BoolToCell(-1)), false));
  EXPECT_FALSE(CellToBool(C(BoolToCell(0)), true));
  const uint8_t set4[] = {1, 2, 3, 4};
  EXPECT_EQ(CellToFlags(C(FlagsToCell(set4, 4))), 0x04030201u);
  TGUID guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CellToGUID(C(GUIDToCell(guid))), guid);
  EXPECT_EQ(CellToRect(C(RectToCell(TRect{1, 2, 3, 4}))), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(CellToPoint(C(PointToCell(TPoint{-5, 6}))), (TPoint{-5, 6}));
  EXPECT_EQ(CellToSize(C(SizeToCell(TSize{7, 8}))), (TSize{7, 8}));
  TDigest digest{};
  // Gives 00, 11, 22 up to FF (15 * 17 = 255), so that no two bytes are alike and a swapped pair
  // shows.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(CellToDigest(C(DigestToCell(digest))), digest);
  PRoute route = RouteMake({3, 1, 4});
  // Named rather than temporary, so that the cell outlives the route read from it. That route is
  // not freed here, unlike the one from RouteMake.
  C routeCell(RouteToCell(route));
  EXPECT_TRUE(RouteEqual(CellToRoute(routeCell), route));
  RouteFree(route);

  uint8_t buffer[4];
  // Copies the data without the header. The number is stored lowest byte first, so 0x01020304 puts
  // 4 in buffer[0].
  CellReadBuffer(C(IntToCell(0x01020304)), buffer, 4);
  EXPECT_EQ(buffer[0], 4);
}

// The float and bool readers take a default from the caller and return it for a null cell; the
// other readers called here answer with zero, an empty string or null.
TEST_F(TypedCells, NilGivesTheNeutralValueOrTheDefault) {
  EXPECT_EQ(CellToInt(nullptr), 0);
  EXPECT_EQ(CellToStr(nullptr), "");
  EXPECT_EQ(CellToFloat(nullptr, 2.5L), 2.5L);
  EXPECT_TRUE(CellToBool(nullptr, true));
  EXPECT_EQ(CellToFlags(nullptr), 0u);
  EXPECT_EQ(CellToGUID(nullptr), TGUID{});
  EXPECT_EQ(CellToRect(nullptr), TRect{});
  EXPECT_EQ(CellToPoint(nullptr), TPoint{});
  EXPECT_EQ(CellToDigest(nullptr), TDigest{});
  EXPECT_EQ(CellToRoute(nullptr), nullptr);
}

TEST_F(TypedCells, WrongCellsRaiseTheConvertersMessage) {
  const uint8_t set1[] = {1};
  // A one-byte flag set is a valid cell, but CellToFlags wants four bytes and refuses it, and
  // CellDescribe raises the same message instead of describing it.
  C intCell(IntToCell(1)), strCell(StrToCell("a")), set1Cell(FlagsToCell(set1, 1));
  // The type is right and the length wrong: a GUID needs 16 data bytes and an integer 4. The GUID
  // reader has separate messages for a wrong type and a wrong size; the integer reader uses one
  // for both.
  C shortGuid(CellCreate(CELL_GUID, nullptr, 8)), shortInt(CellCreate(CELL_INT, nullptr, 2));
  // The second 16-bit field says 5, but after the two fields there is room for one number and the
  // closing zero.
  C badRoute(CellCreate(CELL_ROUTE, "\x00\x00\x05\x00\x01\x00\x00\x00\x00\x00\x00\x00", 12));
  // The length fits one number, but 7 stands where the closing zero has to be.
  C unterminated(CellCreate(CELL_ROUTE, "\x01\x00\x01\x00\x01\x00\x00\x00\x07\x00\x00\x00", 12));
  struct Case {
    std::function<void()> read;
    std::string message;
  } cases[] = {
      {[&] { CellToStr(intCell); }, "Ячейка не является строкой"_cp},
      {[&] { CellToInt(strCell); }, "Ячейка не является целым числом"_cp},
      {[&] { CellToInt(shortInt); }, "Ячейка не является целым числом"_cp},
      {[&] { CellToBool(intCell, false); }, "Ячейка не является булевым значением"_cp},
      {[&] { CellToFlags(set1Cell); }, "Ячейка не является набором флагов"_cp},
      {[&] { CellToFlags(intCell); }, "Ячейка не является набором флагов"_cp},
      {[&] { CellToGUID(intCell); }, "Не GUID"_cp},
      {[&] { CellToGUID(shortGuid); }, "Несовпадение размера данных"_cp},
      {[&] { CellToRoute(intCell); }, "Ячейка не является путем"_cp},
      {[&] { CellToRoute(badRoute); }, "Ячейка не является путем"_cp},
      {[&] { CellToRoute(unterminated); }, "Ячейка не является путем"_cp},
      {[&] { CellToFloat(intCell, 0); }, "Ячейка не является вещественным числом"_cp},
      {[&] { CellToRect(intCell); }, "Несовпадение размера данных"_cp},
      {[&] { CellToPoint(strCell); }, "Несовпадение размера данных"_cp},
      {[&] {
         uint8_t b[8];
         // The cell has 4 data bytes, so a request for 8 must fail instead of reading past its
         // end.
         CellReadBuffer(intCell, b, 8);
       },
       "Несовпадение размера данных"_cp},
      {[&] { CellDescribe(set1Cell); }, "Ячейка не является набором флагов"_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.read), c.message);
}

TEST_F(TypedCells, Describe) {
  // Lowest byte first, these four bytes are the number 0x0A, which the description prints as
  // 0000000A.
  const uint8_t set4[] = {0x0A, 0, 0, 0};
  PRoute route = RouteMake({1, 2});
  struct Case {
    PCell cell;
    // A type may lack a name, a description or both: a node cell has a name but no description,
    // and a GUID cell has neither. Floats are printed with a decimal comma, and a nonzero bool
    // such as 7 reads as True.
    std::string text;
  } cases[] = {
      {IntToCell(42), "INT = 42"},
      {RouteToCell(route), "ROUTE = 1.2"},
      {FloatToCell(-1, 1.5L), "FLOAT = 1,5"},
      {BoolToCell(7), "BOOL = True"},
      {BoolToCell(0), "BOOL = False"},
      {StrToCell("текст"_cp), "STR = текст"_cp},
      {FlagsToCell(set4, 4), "FLAGS = 0000000A"},
      {GUIDToCell(TGUID{}), "Неизвестный тип = [описание ячейки не получено]"_cp},
      {CellCreate(CELL_NONE, nullptr, 3), "none = [описание ячейки не получено]"_cp},
      {NodeCellCreate(1), "NODE = [описание ячейки не получено]"_cp},
      {nullptr, "nil"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(CellDescribe(c.cell), c.text);
    CellFree(c.cell);
  }
  RouteFree(route);
  EXPECT_EQ(CellTypeName(nullptr), "none");
  // Type bytes that have no name. 18 is 12 in hex, the type byte of the GUID cell in the layout
  // test.
  for (uint8_t t : {4, 11, 13, 14, 17, 18, 100}) {
    C cell(CellCreate(t, nullptr, 0));
    EXPECT_EQ(CellTypeName(cell), "Неизвестный тип"_cp);
  }
}

TEST_F(TypedCells, HexTextRoundTripsAndIsChecked) {
  C one(IntToCell(1));
  EXPECT_EQ(CellToHex(one), "0800000601000000");
  C back(HexToCell("0800000601000000"));
  EXPECT_TRUE(CellEqual(back, one));
  // Covers both ends of the byte range, 00 and FF, and letters in either half of a byte; the hex
  // text comes out in lower case with the header included.
  C all(CellCreate(0, "\x00\xff\x10\xab", 4));
  EXPECT_EQ(CellToHex(all), "0800000000ff10ab");
  C allBack(HexToCell(CellToHex(all)));
  EXPECT_TRUE(CellEqual(allBack, all));
  EXPECT_EQ(CellToHex(nullptr), "");
  // Empty text and the null cell stand for each other in both directions.
  EXPECT_EQ(HexToCell(""), nullptr);

  struct Case {
    const char* text;
    // Upper-case digits are refused, so 08000006010000FF fails though its length is right. In
    // 01008000 the header gives 0x800001, one byte over 8 MiB; that limit is reported rather than
    // the mismatch with the 4 bytes present.
    std::string message;
  } cases[] = {
      {"080000060100000", "Нечетная длина шестнадцатеричной строки"_cp},
      {"080000060100000G", "Недопустимый символ в шестнадцатеричной строке"_cp},
      {"08000006010000FF", "Недопустимый символ в шестнадцатеричной строке"_cp},
      {"0900000601000000", "Размер ячейки в заголовке не совпадает с размером данных"_cp},
      {"080000060100000000", "Размер ячейки в заголовке не совпадает с размером данных"_cp},
      {"0300000601000000", "Размер ячейки меньше размера заголовка"_cp},
      {"080000", "Размер ячейки меньше размера заголовка"_cp},
      {"01008000", "Размер ячейки >8Mb"_cp},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { HexToCell(c.text); }), c.message) << c.text;
}

TEST_F(TypedCells, Compare) {
  // The comparison may return a byte difference rather than 1 or -1, so the table checks just the
  // sign.
  auto sign = [](int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  const uint8_t setA[] = {1, 2}, setB[] = {1, 3};
  struct Case {
    PCell a, b;
    // The first row would overflow 32 bits if the values were subtracted: 2000000000 + 2000000000
    // is above 2147483647. A null cell counts as zero against a number, so it equals 0 and is
    // below 5, but against a string it sorts below even the empty one. When one flag set begins
    // with the other, the longer is greater.
    int expected;
  } cases[] = {
      {IntToCell(2000000000), IntToCell(-2000000000), 1},
      {nullptr, IntToCell(0), 0},
      {nullptr, IntToCell(5), -1},
      {IntToCell(-5), nullptr, -1},
      {nullptr, StrToCell(""), -1},
      {StrToCell("a"), nullptr, 1},
      {nullptr, nullptr, 0},
      {StrToCell("ab"), StrToCell("abc"), -1},
      {StrToCell("b"), StrToCell("abc"), 1},
      {StrToCell("\xE0"), StrToCell("a"), 1},  // unsigned bytes
      {StrToCell("x"), StrToCell("x"), 0},
      {BoolToCell(5), BoolToCell(-1), 0},
      {BoolToCell(0), BoolToCell(1), -1},
      {nullptr, BoolToCell(1), -1},
      {FloatToCell(3, 1.5L), FloatToCell(-1, 1.5L), 0},  // precision is ignored
      {FloatToCell(-1, -0.5L), nullptr, -1},
      {FlagsToCell(setA, 2), FlagsToCell(setB, 2), -1},
      {FlagsToCell(setA, 2), FlagsToCell(setA, 1), 1},
  };
  for (Case& c : cases) {
    EXPECT_EQ(sign(CellCompare(c.a, c.b)), c.expected)
        << CellDescribe(c.a) << " vs " << CellDescribe(c.b);
    CellFree(c.a);
    CellFree(c.b);
  }
  EXPECT_EQ(CellCompare(C(StrToCell("b")), C(StrToCell("a"))), 1);  // the byte difference
  // Cells of different types have no order, even when the text and the number look alike.
  EXPECT_EQ(ErrorOf([] { CellCompare(C(StrToCell("1")), C(IntToCell(1))); }),
            "Типы ячеек не совпадают"_cp);
}

TEST_F(TypedCells, StreamsHoldCellsBackToBackAndAreChecked) {
  TMemoryStream m;
  C a(IntToCell(3)), b(StrToCell("xyz"));
  CellSaveToStream(a, m);
  CellSaveToStream(b, m);
  // A null cell writes nothing, so the size below is 8 for the integer plus 8 for the string (4 of
  // header, 3 letters, the closing zero).
  CellSaveToStream(nullptr, m);
  EXPECT_EQ(m.Size(), 8 + 8);
  m.SetPosition(0);
  // The declarators are initialised from left to right, so ra takes the first cell and rb the
  // second.
  C ra(CellLoadFromStream(m)), rb(CellLoadFromStream(m));
  EXPECT_TRUE(CellEqual(ra, a));
  EXPECT_TRUE(CellEqual(rb, b));
  EXPECT_THROW(CellLoadFromStream(m), EReadError);

  struct Case {
    const char* bytes;
    std::string message;
  } cases[] = {
      {"02 00 00 06 00 00", "Размер ячейки меньше размера заголовка"_cp},
      {"01 00 80 06 00 00", "Размер ячейки >8Mb"_cp},
  };
  // The streams are too short as well, but the size in the header is judged first, so the message
  // speaks of the size and not of a failed read.
  for (const Case& c : cases) {
    TMemoryStream bad;
    std::vector<uint8_t> bytes = HexBytes(c.bytes);
    bad.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    bad.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { CellLoadFromStream(bad); }), c.message);
  }
  // A short read stays the stream's error, with nothing left allocated.
  TMemoryStream shortStream;
  // The header promises 8 bytes and the stream holds 6.
  std::vector<uint8_t> bytes = HexBytes("08 00 00 06 01 00");
  shortStream.Write(bytes.data(), 6);
  shortStream.SetPosition(0);
  EXPECT_THROW(CellLoadFromStream(shortStream), EReadError);
}

using TypedCellFiles = test::CellTempFolder;

TEST_F(TypedCellFiles, SaveAndLoad) {
  C cell(StrToCell("файл"_cp));
  CellSaveToFile(cell, Path("c.cell"));
  // The file is the bare cell, with nothing before or after it.
  EXPECT_EQ(FileBytes(Path("c.cell")), CellBytes(cell));
  C back(CellLoadFromFile(Path("c.cell")));
  EXPECT_TRUE(CellEqual(back, cell));
  // The size field is FF FF FF, or 16777215 bytes, so the load is refused on the header alone.
  WriteBytes(Path("bad.cell"), HexBytes("FF FF FF 06"));
  EXPECT_EQ(ErrorOf([&] { CellLoadFromFile(Path("bad.cell")); }), "Размер ячейки >8Mb"_cp);
  EXPECT_THROW(CellLoadFromFile(Path("none.cell")), EFOpenError);
}

TEST_F(TypedCells, CompressedCellsHoldTheWholeCell) {
  // A run of one letter packs very well: the cell of 5005 bytes must shrink below 200.
  std::string text(5000, 'a');
  C cell(StrToCell(text));
  C packed(CellCompress(cell, CELL_COMPRESSED));
  EXPECT_EQ(CellGetType(packed), CELL_COMPRESSED);
  EXPECT_LT(CellGetSize(packed), 200);
  // The data is a plain zlib stream of the whole cell, header included.
  std::vector<uint8_t> out(CellGetSize(cell));
  // Holds the room available on entry and the number of bytes written on return.
  uLongf outSize = out.size();
  ASSERT_EQ(uncompress(out.data(), &outSize, CellGetData(packed), CellGetDataSize(packed)), Z_OK);
  EXPECT_EQ(out, CellBytes(cell));
  std::vector<uint8_t> deflated = DeflateBuffer(cell, CellGetSize(cell), zcDefault);
  EXPECT_EQ(
      std::vector<uint8_t>(CellGetData(packed), CellGetData(packed) + CellGetDataSize(packed)),
      deflated);

  C back(CellDecompress(packed));
  EXPECT_TRUE(CellEqual(back, cell));
  // The smallest cell, a header with no data, must survive the round trip too.
  C tiny(CellCreate(0, nullptr, 0));
  C tinyBack(CellDecompress(C(CellCompress(tiny, 17))));
  EXPECT_TRUE(CellEqual(tinyBack, tiny));
  EXPECT_EQ(CellCompress(nullptr, 17), nullptr);
  EXPECT_EQ(CellDecompress(nullptr), nullptr);

  // What inflates must be one whole cell.
  const char notACell[] = "\x10\x00\x00\x06xyz";
  // The header claims 16 bytes while 7 are packed, so the stream inflates without error and the
  // cell check has to catch it.
  std::vector<uint8_t> z = DeflateBuffer(notACell, 7);
  C damaged(CellCreate(17, z.data(), static_cast<int32_t>(z.size())));
  EXPECT_EQ(ErrorOf([&] { CellDecompress(damaged); }),
            "Размер ячейки в заголовке не совпадает с размером данных"_cp);
  // This is no zlib stream, so the failure has the decompressor's exception class and not a cell
  // message.
  C garbage(CellCreate(17, "garbage", 7));
  EXPECT_THROW(CellDecompress(garbage), EZDecompressionError);
}

TEST_F(TypedCells, TheLargestCellStillDecompresses) {
  // The limit counts the header and is inclusive: a cell of exactly CELL_MAX_SIZE bytes must still
  // pass.
  C cell(CellCreate(CELL_NONE, nullptr, CELL_MAX_SIZE - CELL_HEADER_SIZE));
  CellGetData(cell)[12345] = 7;
  C packed(CellCompress(cell, CELL_COMPRESSED));
  C back(CellDecompress(packed));
  EXPECT_EQ(CellGetSize(back), CELL_MAX_SIZE);
  EXPECT_TRUE(CellEqual(back, cell));
}

// What a refused decompression took at most, and what it left behind, in bytes taken
// through operator new; the message it raised.
struct TRefusal {
  std::string message;
  // Counted above the level in use before the call, so memory held earlier, such as the compressed
  // cell, does not matter.
  int64_t peak = 0;
  int64_t left = 0;
};

TRefusal RefusalOf(PCell compressed) {
  TRefusal refusal;
  refusal.message.reserve(100);  // taking the message takes no memory then
  // Read after the reserve above, so that buffer belongs to the base level and not to the
  // decompression.
  const int64_t before = test::HeapInUse();
  test::HeapResetPeak();
  try {
    PCell made = CellDecompress(compressed);
    // If nothing is refused, the cell is freed and the message stays empty, which the caller's
    // message check then reports.
    CellFree(made);
  } catch (const Exception& e) {
    // The peak is read before the message is copied, so the copying cannot add to it.
    refusal.peak = test::HeapPeak() - before;
    refusal.message = e.Message();
  }
  // The exception is gone here, with its message.
  refusal.left = test::HeapInUse() - before;
  return refusal;
}

TEST_F(TypedCells, DecompressionStopsAtTheLargestCell) {
  // Some 530 KB that would inflate to 512 MiB of zeros: refused once past 8 MiB, having
  // held little more than that, and nothing is left afterwards.
  std::vector<uint8_t> bomb = test::ZerosStream(512);
  EXPECT_LT(bomb.size(), std::size_t{560000});
  C zeros(CellCreate(CELL_COMPRESSED, bomb.data(), static_cast<int32_t>(bomb.size())));
  bomb = {};
  auto started = std::chrono::steady_clock::now();
  TRefusal refusal = RefusalOf(zeros);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(refusal.message, "Размер ячейки >8Mb"_cp);
  // The peak above the limit shows that output was really produced up to it; the next line allows
  // 1 MiB on top of the 8.
  EXPECT_GT(refusal.peak, CELL_MAX_SIZE);
  EXPECT_LE(refusal.peak, 9 << 20);
  EXPECT_EQ(refusal.left, 0);

  // A stream that asks for a preset dictionary is refused at once, leaving nothing.
  const uint8_t dictionary[] = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x4B, 0x4C, 0x4A};
  C asks(CellCreate(CELL_COMPRESSED, dictionary, sizeof dictionary));
  started = std::chrono::steady_clock::now();
  // Inflating cannot go on without the dictionary, so a loop that kept retrying would never end.
  // The 60 seconds bound such a hang; the line below sets the real demand of one second.
  refusal = test::EndsWithin<TRefusal>(std::chrono::seconds(60), [&] { return RefusalOf(asks); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // This is zlib's own text for the condition.
  EXPECT_EQ(refusal.message, "need dictionary");
  EXPECT_EQ(refusal.left, 0);
}

}  // namespace
}  // namespace zn
