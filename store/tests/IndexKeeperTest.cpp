// Index keepers: values and their cells, the tree layout of both modes byte for byte,
// files, the cache of unpacked items, misuse, and the compression of cell objects.
#include "store/local/IndexKeeper.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/StartDir.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::ErrorOfClass;
using test::FileBytes;
using test::HexBytes;
using test::WriteBytes;
using K = TKeeperValue::TKind;


using Keeper = test::CellTempFolder;
using KeeperValues = test::CellTempFolder;

// A route for the length of a statement or a test.
struct R {
  // The route made here belongs to this object and is freed by the destructor.
  R(std::initializer_list<int32_t> indices) : r(RouteMake(indices)) {}
  ~R() { RouteFree(r); }
  // Copying is ruled out because two copies would both free the same route.
  R(const R&) = delete;
  R& operator=(const R&) = delete;
  // Lets a temporary such as R{3, 1} be passed where a PRoute is expected. The route then lives
  // only until the end of that full expression, so the pointer must not be kept.
  operator PRoute() const { return r; }
  PRoute r;
};

// The text raised when a variant is asked of a place that holds no value: nothing there at all, a
// raw cell, a NODE or a GUID.
const std::string kMissingCell = "CASE OUT OF RANGE: CellGetType(ACell)";

// zlib's own inflation, independent of the system's layer.
std::vector<uint8_t> Uncompress(const uint8_t* data, std::size_t size) {
  // The buffer limits the result to 1 MiB; a longer one fails the expectation below. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value.
  std::vector<uint8_t> out(1 << 20);
  // Goes in as the capacity and comes out as the inflated length, to which the buffer is then cut.
  uLongf outSize = out.size();
  EXPECT_EQ(uncompress(out.data(), &outSize, data, size), Z_OK);
  out.resize(outSize);
  return out;
}

// Takes the half-open range from..to without checking it, so callers must make sure that the bytes
// are long enough.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The bytes of a cell made for the test, freed again.
std::vector<uint8_t> MadeCell(PCell cell) {
  // Takes over the cell, which is freed only after CellBytes has copied it into the result.
  TCellPtr owner(cell);
  return CellBytes(cell);
}

// Values 1 to 3 (INT 7, STR "abc", BOOL true) and item 1 of container 1 holding value 1
// INT 5.
void WriteSample(TContainerIndexKeeper& keeper) {
  // Root values are written before the item is opened, since WriteValue acts on the innermost open
  // item. The closing call matters too: saving, loading, extracting and changing the mode are
  // refused while an item is open.
  keeper.WriteValue(1, 7);
  keeper.WriteValue(2, "abc");
  keeper.WriteValue(3, true);
  keeper.OpenChild(1, 1);
  keeper.WriteValue(1, 5);
  keeper.CloseChild();
}

// The packed file of the sample tree up to the item: header, root NODE (values, container
// 1), values NODE, the three values, container NODE. itemSize is the size of the cell
// that follows at offset 72.
std::vector<uint8_t> SampleHead(uint32_t itemSize) {
  std::vector<uint8_t> head = HexBytes(
      "00 00 00 64 0C 00 00 00 04 00 00 00 "  // object: size, root at 12, property cell
      "0C 00 00 FE 18 00 00 00 40 00 00 00 "  // root NODE: values at 24, container at 64
      "10 00 00 FE 28 00 00 00 30 00 00 00 38 00 00 00 "  // values at 40, 48, 56
      "08 00 00 06 07 00 00 00 "                          // INT 7
      "08 00 00 08 61 62 63 00 "                          // STR "abc"
      "08 00 00 05 FF FF FF FF "                          // BOOL -1
      "08 00 00 FE 48 00 00 00");                         // container 1: item 1 at 72
  // Fills in the first word, left as zeros above: type 100 in the top byte and the total size in
  // the lower 24 bits. An item of 24 bytes gives 96, stored as 60 00 00 64.
  PutU32(head.data(), (100u << 24) | (72 + itemSize));
  return head;
}

// Item 1 in mode 0: a node whose values node holds INT 5.
const char* kPlainItem =
    "08 00 00 FE 50 00 00 00 "  // item NODE: values at 80
    "08 00 00 FE 58 00 00 00 "  // values NODE: value 1 at 88
    "08 00 00 06 05 00 00 00";  // INT 5

// The same item as a packed object of its own.
const char* kPackedItem =
    "24 00 00 64 0C 00 00 00 04 00 00 00 "
    "08 00 00 FE 14 00 00 00 "
    "08 00 00 FE 1C 00 00 00 "
    "08 00 00 06 05 00 00 00";

// Has to be called with no item open, because it reads the root's values. It only counts the item
// in container 1 and does not look inside, so it holds in either mode.
void ExpectSampleValues(const TContainerIndexKeeper& keeper) {
  EXPECT_EQ(keeper.ValueCount(), 3);
  EXPECT_EQ(keeper.ReadValue(1), TKeeperValue(7));
  EXPECT_EQ(keeper.ReadValue(2), TKeeperValue("abc"));
  EXPECT_EQ(keeper.ReadValue(3), TKeeperValue(true));
  EXPECT_EQ(keeper.ContainerCount(), 1);
  EXPECT_TRUE(keeper.HasContainers());
  EXPECT_EQ(keeper.ItemCount(1), 1);
}

// --- Values and cells --------------------------------------------------------------

TEST_F(KeeperValues, EveryKindBecomesItsCell) {
  struct Case {
    TKeeperValue value;
    // The expected cell starts with a little-endian 24-bit size that includes the four header
    // bytes, then the type byte. For "ab" that is 4 + 2 characters + a closing zero = 7.
    const char* cell;
  } cases[] = {
      {TKeeperValue(int16_t{-12}), "08 00 00 08 2D 31 32 00"},  // 16-bit signed: its text
      {TKeeperValue(int8_t{-3}), "08 00 00 06 FD FF FF FF"},
      {TKeeperValue(uint8_t{200}), "08 00 00 06 C8 00 00 00"},
      {TKeeperValue(uint16_t{65535}), "08 00 00 06 FF FF 00 00"},
      {TKeeperValue(int32_t{-2}), "08 00 00 06 FE FF FF FF"},
      {TKeeperValue(uint32_t{0xFFFFFFFF}), "08 00 00 06 FF FF FF FF"},
      {TKeeperValue(int64_t{0x7FFFFFFF}), "08 00 00 06 FF FF FF 7F"},
      {TKeeperValue(1.5), "0F 00 00 07 FF 00 00 00 00 00 00 00 C0 FF 3F"},
      {TKeeperValue(1.5f), "0F 00 00 07 FF 00 00 00 00 00 00 00 C0 FF 3F"},
      {TKeeperValue::Date(1.5), "0F 00 00 07 FF 00 00 00 00 00 00 00 C0 FF 3F"},
      {TKeeperValue("ab"), "07 00 00 08 61 62 00"},
      {TKeeperValue(std::string()), "05 00 00 08 00"},
      {TKeeperValue(true), "08 00 00 05 FF FF FF FF"},
      {TKeeperValue(false), "08 00 00 05 00 00 00 00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MadeCell(VariantToCell(c.value)), HexBytes(c.cell)) << c.value.KindName();
  }
  // An empty variant has no cell form, so it is refused instead of being stored as an empty cell.
  EXPECT_EQ(ErrorOf([] { VariantToCell(TKeeperValue()); }), "CASE OUT OF RANGE: VarType(Value)");
  // A 64-bit value that the INT cell cannot hold is refused rather than cut.
  EXPECT_EQ(ErrorOfClass<EConvertError>([] { VariantToCell(TKeeperValue(int64_t{1} << 32)); }),
            "Could not convert variant of type (Int64) into type (Integer)");
  // Neither the cells made above nor the two refused conversions may leave a block on the cell
  // heap.
  EXPECT_EQ(CellHeapBlockCount(), base_);
}

TEST_F(KeeperValues, CellsReadBackAsTheirKinds) {
  // The top bit is set on purpose: the flags come back as a signed 32-bit integer, here
  // -2147483647.
  uint32_t flags = 0x80000001;
  struct Case {
    PCell cell;
    TKeeperValue value;
  } cases[] = {
      {BoolToCell(-1), TKeeperValue(true)},
      {BoolToCell(1), TKeeperValue(true)},
      {BoolToCell(0), TKeeperValue(false)},
      {IntToCell(-7), TKeeperValue(-7)},
      {FlagsToCell(&flags, 4), TKeeperValue(static_cast<int32_t>(0x80000001))},
      {FloatToCell(2, 0.25L), TKeeperValue(0.25)},
      {StrToCell("Имя"_cp), TKeeperValue("Имя"_cp)},
  };
  for (Case& c : cases) {
    // BOOL cells made from -1 and from 1 both read as true, so any test for true must not rely on
    // the one stored pattern.
    EXPECT_EQ(CellToVariant(c.cell), c.value) << CellDescribe(c.cell);
    CellFree(c.cell);
  }
  for (PCell cell :
       {PCell(nullptr), CellCreate(CELL_NONE, "abcd", 4), NodeCellCreate(1), GUIDToCell(TGUID{})}) {
    EXPECT_EQ(ErrorOf([&] { CellToVariant(cell); }), kMissingCell) << CellDescribe(cell);
    // Also runs for the null entry of the list.
    CellFree(cell);
  }
}

TEST_F(KeeperValues, TypedReadsConvertOnlyWhatIsExact) {
  // The 16-bit kind comes back as a text; its number is still read as an integer.
  EXPECT_EQ(CellToVariant(TCellPtr(VariantToCell(int16_t{-12})).get()).AsInteger(), -12);
  // The 32 bits are kept and reinterpreted as signed, so 0xFFFFFFFF is not refused as too large.
  EXPECT_EQ(TKeeperValue(uint32_t{0xFFFFFFFF}).AsInteger(), -1);
  EXPECT_EQ(TKeeperValue(uint8_t{3}).AsString(), "3");
  EXPECT_TRUE(TKeeperValue(5).AsBoolean());
  EXPECT_FALSE(TKeeperValue(0).AsBoolean());
  EXPECT_EQ(TKeeperValue(5).AsFloat(), 5.0);
  struct Refusal {
    TKeeperValue value;
    // A plain function pointer is enough because the lambdas capture nothing. They all return a
    // string merely to share one signature; the text is not compared, as each read is expected to
    // raise.
    std::string (*read)(const TKeeperValue&);
    const char* message;
  } refusals[] = {
      {TKeeperValue("12a"), [](const TKeeperValue& v) { return std::to_string(v.AsInteger()); },
       "Could not convert variant of type (String) into type (Integer)"},
      {TKeeperValue(true), [](const TKeeperValue& v) { return std::to_string(v.AsInteger()); },
       "Could not convert variant of type (Boolean) into type (Integer)"},
      {TKeeperValue(1.0), [](const TKeeperValue& v) { return std::to_string(v.AsInteger()); },
       "Could not convert variant of type (Double) into type (Integer)"},
      {TKeeperValue("1"), [](const TKeeperValue& v) { return std::to_string(v.AsBoolean()); },
       "Could not convert variant of type (String) into type (Boolean)"},
      {TKeeperValue("1"), [](const TKeeperValue& v) { return std::to_string(v.AsFloat()); },
       "Could not convert variant of type (String) into type (Double)"},
      {TKeeperValue(false), [](const TKeeperValue& v) { return v.AsString(); },
       "Could not convert variant of type (Boolean) into type (String)"},
      {TKeeperValue(), [](const TKeeperValue& v) { return v.AsString(); },
       "Could not convert variant of type (Empty) into type (String)"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(ErrorOfClass<EConvertError>([&] { r.read(r.value); }), r.message);
  }
}

// --- The tree ----------------------------------------------------------------------

TEST_F(Keeper, ANewKeeperIsEmpty) {
  auto keeper = CreateEmptyKeeper();
  EXPECT_EQ(keeper->ContainerCount(), 0);
  EXPECT_FALSE(keeper->HasContainers());
  EXPECT_EQ(keeper->ValueCount(), 0);
  // Asking about a container that does not exist gives zero, and so do Exists and DataSize below
  // for a missing value. Only ReadValue raises.
  EXPECT_EQ(keeper->ItemCount(1), 0);
  EXPECT_FALSE(keeper->Exists(1));
  EXPECT_EQ(keeper->DataSize(1), 0);
  EXPECT_FALSE(keeper->Modified());
  EXPECT_EQ(keeper->Mode(), 0);
  EXPECT_EQ(ErrorOf([&] { keeper->ReadValue(1); }), kMissingCell);
}

TEST_F(Keeper, PlainModeStoresItemsAsNodes) {
  auto keeper = CreateEmptyKeeper();
  WriteSample(*keeper);
  EXPECT_TRUE(keeper->Modified());
  keeper->SaveToFile(Path("plain.zno"));
  // In mode 0 the item takes three cells of 8 bytes, so the file is 72 + 24 = 96 bytes long. The
  // offsets 80 and 88 inside the item count from the start of the whole file.
  std::vector<uint8_t> expected = SampleHead(24);
  std::vector<uint8_t> item = HexBytes(kPlainItem);
  expected.insert(expected.end(), item.begin(), item.end());
  EXPECT_EQ(FileBytes(Path("plain.zno")), expected);

  auto loaded = CreateEmptyKeeper();
  loaded->LoadFromFile(Path("plain.zno"));
  ExpectSampleValues(*loaded);
  loaded->OpenChild(1, 1);
  EXPECT_EQ(loaded->ReadValue(1), TKeeperValue(5));
  EXPECT_EQ(loaded->ContainerCount(), 0);
  EXPECT_EQ(ErrorOf([&] { loaded->ReadValue(2); }), kMissingCell);
  loaded->CloseChild();
  // Value 1 exists in both places: 5 in the item and 7 at the root. Reading 7 shows that closing
  // returned to the root.
  EXPECT_EQ(loaded->ReadValue(1), TKeeperValue(7));
  // Loading, reading and an open and close without a write do not count as modifications.
  EXPECT_FALSE(loaded->Modified());
}

TEST_F(Keeper, CompressedModeStoresTopLevelItemsAsZlibCells) {
  auto keeper = CreateEmptyKeeper();
  // The mode has to be set before the sample is written, because an item takes its stored form
  // when it is closed.
  keeper->SetMode(1);
  WriteSample(*keeper);
  keeper->SaveToFile(Path("zip.zno"));
  std::vector<uint8_t> file = FileBytes(Path("zip.zno"));
  // Guards the fixed offsets below: the item's cell starts at 72 and its data at 76, after the
  // four header bytes.
  ASSERT_GT(file.size(), 76u);
  // Child 1 of root child 2: a raw cell (type 0) whose data is a zlib stream at level 9
  // of the item's packed object.
  uint32_t cellHeader = GetU32(file.data() + 72);
  EXPECT_EQ(cellHeader >> 24, 0u);
  EXPECT_EQ(cellHeader & 0xFFFFFF, file.size() - 72);
  // Apart from the total size in the first word, the head is the same as in mode 0; only the
  // item's own cell differs.
  EXPECT_EQ(Slice(file, 0, 72), SampleHead(cellHeader & 0xFFFFFF));
  std::vector<uint8_t> z = Slice(file, 76, file.size());
  EXPECT_EQ(Slice(z, 0, 2), HexBytes("78 DA"));
  std::vector<uint8_t> packedItem = HexBytes(kPackedItem);
  // The item is an object in its own right, so its offsets count from its own start: 12, 20 and
  // 28, where the plain form has 72, 80 and 88.
  EXPECT_EQ(Uncompress(z.data(), z.size()), packedItem);
  // compressBound gives the largest size the output can take, so compress2 cannot run out of room.
  // The vector is then cut to the real length.
  std::vector<uint8_t> level9(compressBound(packedItem.size()));
  uLongf size = level9.size();
  ASSERT_EQ(compress2(level9.data(), &size, packedItem.data(), packedItem.size(), 9), Z_OK);
  level9.resize(size);
  // Compares whole streams, so it depends on the keeper's layer and the zlib linked here producing
  // the same output at level 9.
  EXPECT_EQ(z, level9);

  // Read back in mode 1; read in mode 0 the item is only the raw cell.
  auto loaded = CreateEmptyKeeper();
  loaded->LoadFromFile(Path("zip.zno"));
  ExpectSampleValues(*loaded);
  // The load left this keeper in its initial mode 0, so mode 1 has to be chosen before a
  // compressed item can be opened.
  loaded->SetMode(1);
  loaded->OpenChild(1, 1);
  EXPECT_EQ(loaded->ValueCount(), 1);
  EXPECT_EQ(loaded->ReadValue(1), TKeeperValue(5));
  EXPECT_EQ(ErrorOf([&] { loaded->ReadValue(2); }), kMissingCell);
  loaded->CloseChild();
  loaded->SetMode(0);
  loaded->OpenChild(1, 1);
  // The raw cell is not reported as an error here; the item simply appears to have no values.
  EXPECT_EQ(loaded->ValueCount(), 0);
  loaded->CloseChild();
}

TEST_F(Keeper, ItemsInsideAnOpenedItemArePlainNodes) {
  auto keeper = CreateEmptyKeeper();
  keeper->SetMode(1);
  // Container 2 is used although container 1 was never made. That is why the root later counts two
  // containers, the first with no items.
  keeper->OpenChild(2, 1);
  keeper->WriteValue(1, "outer");
  keeper->OpenChild(1, 2);
  keeper->WriteValue(1, 9);
  // Closes only the inner item. The outer one stays open, so the next ItemCount still refers to
  // container 1 within it.
  keeper->CloseChild();
  // The count follows the highest place used: only item 2 was written, and item 1 is an empty
  // place before it.
  EXPECT_EQ(keeper->ItemCount(1), 2);
  keeper->CloseChild();
  EXPECT_EQ(keeper->ContainerCount(), 2);
  EXPECT_EQ(keeper->ItemCount(1), 0);
  EXPECT_EQ(keeper->ItemCount(2), 1);

  // The stored item unpacks to one object whose nested item is a NODE of its tree.
  TCellPtr item(DecompressCellObject(keeper->Maker().FindCell(R{3, 1})));
  // The maker only borrows the object; the TCellPtr above keeps it and must outlive the maker.
  auto maker = TObjMaker::CreateOn(item.get(), false);
  // Child 1 of an item is its values node, so container 1 is child 2. The route {2, 2} therefore
  // leads to item 2 of container 1, and Enter(1) then goes to that item's values.
  maker->EnterRoute({2, 2}, true);
  EXPECT_TRUE(maker->IsNode(0));
  maker->Enter(1);
  EXPECT_EQ(maker->ReadInt(1), 9);

  keeper->SaveToFile(Path("nested.zno"));
  auto loaded = CreateEmptyKeeper();
  loaded->LoadFromFile(Path("nested.zno"));
  loaded->SetMode(1);
  loaded->OpenChild(2, 1);
  EXPECT_EQ(loaded->ReadValue(1).AsString(), "outer");
  loaded->OpenChild(1, 2);
  EXPECT_EQ(loaded->ReadValue(1), TKeeperValue(9));
  loaded->CloseChild();
  loaded->CloseChild();
}

TEST_F(Keeper, AnUnchangedItemIsNotPackedAgain) {
  auto writer = CreateEmptyKeeper();
  writer->SetMode(1);
  WriteSample(*writer);
  writer->SaveToFile(Path("zip.zno"));

  auto keeper = CreateEmptyKeeper();
  keeper->LoadFromFile(Path("zip.zno"));
  keeper->SetMode(1);
  // Container 1 is child 2 of the root, so this is its item 1. The route is a named object because
  // it is looked up three times.
  R at{2, 1};
  // The address serves as the identity of the stored cell: packing the item again would put a new
  // cell in its place. It is only compared, so it does not matter that it is stale at the end.
  PCell stored = keeper->Maker().FindCell(at);
  keeper->OpenChild(1, 1);
  keeper->CloseChild();
  EXPECT_EQ(keeper->Maker().FindCell(at), stored);
  // A missing item opened only for reading leaves no trace either.
  keeper->OpenChild(1, 2);
  EXPECT_EQ(keeper->ValueCount(), 0);
  keeper->CloseChild();
  EXPECT_EQ(keeper->ItemCount(1), 1);
  // Once anything was written, the outermost close packs the open item again.
  keeper->OpenChild(1, 1);
  // A 16-bit value is stored as text, which is why it is read back below as "300" and not as a
  // number.
  keeper->WriteValue(2, int16_t{300});
  keeper->CloseChild();
  EXPECT_NE(keeper->Maker().FindCell(at), stored);
  keeper->OpenChild(1, 1);
  EXPECT_EQ(keeper->ReadValue(2), TKeeperValue("300"));
  keeper->CloseChild();
}

TEST_F(Keeper, RawDataValues) {
  auto keeper = CreateEmptyKeeper();
  const uint8_t record[] = {0x48, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x10};
  keeper->WriteData(2, record, sizeof(record));
  // Values are addressed by place, so writing value 2 alone gives a count of 2. Place 1 is a gap,
  // and Exists tells it apart.
  EXPECT_EQ(keeper->ValueCount(), 2);
  EXPECT_FALSE(keeper->Exists(1));
  EXPECT_TRUE(keeper->Exists(2));
  EXPECT_FALSE(keeper->Exists(3));
  EXPECT_FALSE(keeper->Exists(0));
  EXPECT_EQ(keeper->DataSize(2), 7);
  EXPECT_EQ(keeper->DataSize(1), 0);
  EXPECT_EQ(CellBytes(keeper->Maker().FindCell(R{1, 2})),
            HexBytes("0B 00 00 00 48 00 2C 01 00 00 10"));

  uint8_t shorter[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // Copies the smaller of the requested and the stored length. Here that is 3 of 7 bytes, and the
  // fourth byte keeps its filler.
  keeper->ReadData(2, shorter, 3);
  EXPECT_EQ(std::vector<uint8_t>(shorter, shorter + 4), HexBytes("48 00 2C AA"));
  uint8_t longer[9];
  std::memset(longer, 0xAA, sizeof(longer));
  // Nine bytes are asked for and seven exist. The last two are left untouched, not zeroed, so a
  // caller has to clear the buffer itself.
  keeper->ReadData(2, longer, sizeof(longer));
  EXPECT_EQ(std::vector<uint8_t>(longer, longer + 9), HexBytes("48 00 2C 01 00 00 10 AA AA"));
  // Nothing without a buffer, for no length or a missing value.
  keeper->ReadData(2, nullptr, 5);
  keeper->ReadData(1, longer, sizeof(longer));
  keeper->ReadData(2, longer, 0);
  EXPECT_EQ(longer[0], 0x48);
  // A raw value has no variant.
  EXPECT_EQ(ErrorOf([&] { keeper->ReadValue(2); }), kMissingCell);
  // An empty raw value is present.
  keeper->WriteData(1, nullptr, 0);
  EXPECT_TRUE(keeper->Exists(1));
  // A length of 0 means either an empty value or a missing one; only Exists distinguishes them.
  EXPECT_EQ(keeper->DataSize(1), 0);
}

// --- Files -------------------------------------------------------------------------

TEST_F(Keeper, LoadingAMissingFileLeavesTheKeeperEmpty) {
  auto keeper = CreateEmptyKeeper();
  WriteSample(*keeper);
  // No error is raised for the missing file, but the sample written before is dropped all the
  // same.
  keeper->LoadFromFile(Path("missing.zno"));
  EXPECT_EQ(keeper->ValueCount(), 0);
  EXPECT_EQ(keeper->ContainerCount(), 0);
  keeper->WriteValue(1, 1);
  // With no item ever opened, the root has a values node and no container: 12 + 3 * 8 = 36 bytes,
  // the 0x24 of the first word.
  keeper->SaveToFile(Path("one.zno"));
  EXPECT_EQ(FileBytes(Path("one.zno")),
            HexBytes("24 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 FE 14 00 00 00 "
                     "08 00 00 FE 1C 00 00 00 08 00 00 06 01 00 00 00"));
}

TEST_F(Keeper, ABorrowedObjectStaysItsOwners) {
  PCell own = CellObjCreate(0);
  {
    // False leaves the object with the test, which frees it at the end, while the keeper's writes
    // still go straight into it.
    auto keeper = CreateKeeperOn(TObjMaker::CreateOn(own, false));
    keeper->WriteValue(1, "mine");
    keeper->LoadFromFile(Path("missing.zno"));
    EXPECT_EQ(keeper->ValueCount(), 0);
    // After the load the keeper works on an object of its own, so this overwrites nothing in the
    // borrowed one.
    keeper->WriteValue(1, "keeper's");
  }
  // Neither freed nor changed by the load; the keeper's own object went with it.
  EXPECT_EQ(CellToStr(CellObjFind(own, R{1, 1})), "mine");
  // Extracting it packs a copy: the owner's block is not replaced under it.
  {
    auto keeper = CreateKeeperOn(TObjMaker::CreateOn(own, false));
    keeper->WriteValue(2, 2);
    // The write turned the borrowed object into its unpacked form. This must hold for the next
    // step to show anything, since an object that is already packed would need no packing.
    ASSERT_FALSE(CellObjIsPacked(own));
    TCellPtr taken(keeper->ExtractObject());
    EXPECT_NE(taken.get(), own);
    EXPECT_TRUE(CellObjIsPacked(taken.get()));
    EXPECT_EQ(keeper->Maker().Obj(), nullptr);
    EXPECT_EQ(CellToInt(CellObjFind(taken.get(), R{1, 2})), 2);
  }
  // The value written through the keeper did reach the owner's object, and extracting took nothing
  // out of it.
  EXPECT_EQ(CellToInt(CellObjFind(own, R{1, 2})), 2);
  CellObjFree(own);
}

TEST_F(Keeper, DamagedAndOversizedFilesAreRefusedAndChangeNothing) {
  auto keeper = CreateEmptyKeeper();
  WriteSample(*keeper);
  // The header claims 16 bytes (0x10), but the file has only 12.
  WriteBytes(Path("bad.zno"), HexBytes("10 00 00 64 0C 00 00 00 04 00 00 00"));
  EXPECT_EQ(ErrorOf([&] { keeper->LoadFromFile(Path("bad.zno")); }),
            "Размер объекта в заголовке не совпадает с размером данных"_cp);
  {
    TFileStream f(Path("huge.zno"), fmCreate);
    // One byte over the limit is enough. The size alone brings the refusal, so no content is
    // written.
    f.SetSize(CELL_MAX_SIZE + 1);
  }
  EXPECT_EQ(ErrorOf([&] { keeper->LoadFromFile(Path("huge.zno")); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  ExpectSampleValues(*keeper);

  // A damaged item of mode 1 is refused when it is opened.
  WriteSample(*keeper);
  keeper->OpenChild(1, 1);
  keeper->CloseChild();
  // Moves the maker from the root into container 1 and puts a raw cell with a broken zlib stream
  // in place of item 1. Leave then undoes the step, because the keeper is used from the root again
  // below.
  keeper->Maker().EnterRoute({2}, true);
  keeper->Maker().SetCell(1, CellCreate(CELL_NONE, "\x78\xDA\x01\x02", 4));
  keeper->Maker().Leave();
  // Mode 1 is set only now, as the damage matters only when a raw cell is unpacked; in mode 0 it
  // would open as an item without values.
  keeper->SetMode(1);
  EXPECT_THROW(keeper->OpenChild(1, 1), EZDecompressionError);
  // The failed open leaves no item open, so value 1 is read from the root and no CloseChild is
  // due.
  EXPECT_FALSE(keeper->IsChildOpen());
  EXPECT_EQ(keeper->ReadValue(1), TKeeperValue(7));
}

TEST_F(Keeper, AFileMarkedProtectedRefusesTheCloseThatStoresAnItem) {
  // Packed copies never carry the protection bit, but a file may. In mode 1 the write
  // goes into the item's own object; closing it refuses to store the item and still
  // closes it, with the tree as it was.
  auto writer = CreateEmptyKeeper();
  writer->SetMode(1);
  writer->OpenChild(1, 1);
  writer->WriteValue(1, TKeeperValue(int32_t{3}));
  writer->CloseChild();
  writer->SaveToFile(Path("item.zno"));
  std::vector<uint8_t> bytes = FileBytes(Path("item.zno"));
  // Byte 11 is the top byte of the property cell's header at offset 8, above its 24-bit size.
  // Setting the bit there leaves all sizes as they were, so the file still loads.
  bytes[11] |= 1;
  WriteBytes(Path("protected.zno"), bytes);

  auto keeper = CreateEmptyKeeper();
  keeper->LoadFromFile(Path("protected.zno"));
  keeper->SetMode(1);
  keeper->OpenChild(1, 1);
  // This write succeeds, since the unpacked item is separate from the protected tree; the refusal
  // comes only when the close has to store it.
  keeper->WriteValue(1, TKeeperValue(int32_t{4}));
  EXPECT_EQ(ErrorOf([&] { keeper->CloseChild(); }), "Объект защищен от записи"_cp);
  EXPECT_FALSE(keeper->IsChildOpen());
  // Compares the whole object with the loaded file, so even a partial store or a lost protection
  // bit would be noticed.
  EXPECT_EQ(CellBytes(keeper->Maker().Obj()), bytes);
}

TEST_F(Keeper, LoadingDropsTheUnpackedItemsOfTheOldTree) {
  // Both keepers use the same place, item 1 of container 1. An unpacked item left over from the
  // old tree would therefore be found there and would answer "first".
  auto withItem = [](const char* text) {
    auto keeper = CreateEmptyKeeper();
    keeper->SetMode(1);
    keeper->OpenChild(1, 1);
    keeper->WriteValue(1, text);
    keeper->CloseChild();
    return keeper;
  };
  withItem("second")->SaveToFile(Path("second.zno"));
  auto keeper = withItem("first");
  keeper->LoadFromFile(Path("second.zno"));
  // Loading replaces the tree but keeps the mode, so the compressed item can be opened without
  // another SetMode.
  EXPECT_EQ(keeper->Mode(), 1);
  keeper->OpenChild(1, 1);
  EXPECT_EQ(keeper->ReadValue(1).AsString(), "second");
  keeper->CloseChild();
}

TEST_F(Keeper, ExtractingHandsOverThePackedObject) {
  auto keeper = CreateEmptyKeeper();
  keeper->SetMode(1);
  WriteSample(*keeper);
  // The caller now owns the object and the keeper is left with none, which the rest of the test
  // relies on.
  TCellPtr obj(keeper->ExtractObject());
  EXPECT_TRUE(CellObjIsPacked(obj.get()));
  EXPECT_EQ(keeper->Maker().Obj(), nullptr);
  // The size of the compressed cell is not fixed, so it is taken as whatever follows the 72 bytes
  // of the head.
  EXPECT_EQ(Slice(CellBytes(obj.get()), 0, 72), SampleHead(CellGetSize(obj.get()) - 72));
  // Without an object nothing is written: an empty file could not be loaded again.
  EXPECT_EQ(ErrorOf([&] { keeper->SaveToFile(Path("none.zno")); }), "Передан пустой указатель"_cp);
  EXPECT_FALSE(FileExists(Path("none.zno")));
  EXPECT_EQ(ErrorOf([&] { keeper->ReadValue(1); }), kMissingCell);
}

TEST_F(Keeper, StartFolderFiles) {
  auto writer = CreateEmptyKeeper();
  writer->WriteValue(1, 42);
  writer->SaveToFile(Path("PropsReductionSettings.xml"));
  // The working directory and the remembered start folder are shared by the whole process, so the
  // old directory is kept to restore both afterwards.
  std::string current = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir_));
  // Has to follow the change of directory, because it records the folder that is current at the
  // time of the call.
  RememberStartDir();
  auto keeper = CreateEmptyKeeper();
  // Only a bare file name is passed. The .xml ending has no effect: the file was written by
  // SaveToFile in the same binary form as the others.
  LoadKeeperFromStartFolder(*keeper, "PropsReductionSettings.xml");
  ASSERT_TRUE(SetCurrentDir(current));
  RememberStartDir();
  EXPECT_EQ(keeper->ReadValue(1), TKeeperValue(42));
}

// --- Misuse ------------------------------------------------------------------------

TEST_F(Keeper, MisuseIsRefusedBeforeAnythingChanges) {
  const std::string notOpen =
      "Алгоритмическая ошибка ... TContainerIndexKeeper.CloseChild: нет открытого элемента"_cp;
  const std::string badPlace = "Задан неверный путь"_cp;
  for (int32_t mode : {0, 1}) {
    auto keeper = CreateEmptyKeeper();
    keeper->SetMode(mode);
    WriteSample(*keeper);
    EXPECT_EQ(ErrorOf([&] { keeper->CloseChild(); }), notOpen) << mode;
    // Place 0 would be the values node or the container itself.
    EXPECT_EQ(ErrorOf([&] { keeper->OpenChild(0, 1); }), badPlace) << mode;
    EXPECT_EQ(ErrorOf([&] { keeper->OpenChild(1, 0); }), badPlace) << mode;
    EXPECT_EQ(ErrorOf([&] { keeper->WriteValue(0, 1); }), badPlace) << mode;
    EXPECT_EQ(ErrorOf([&] { keeper->WriteData(0, "x", 1); }), badPlace) << mode;
    EXPECT_EQ(ErrorOf([&] { keeper->WriteValue(-1, 1); }), badPlace) << mode;
    // The refused write must not clear the place: value 1 still has to be 7 in the final check of
    // the sample.
    EXPECT_EQ(ErrorOf([&] { keeper->WriteValue(1, TKeeperValue()); }),
              "CASE OUT OF RANGE: VarType(Value)")
        << mode;
    EXPECT_EQ(ErrorOf([&] { keeper->SetMode(2); }), "CASE OUT OF RANGE: AMode") << mode;
    EXPECT_EQ(keeper->Mode(), mode);
    // Whole-tree operations wait for the open item to be closed.
    keeper->OpenChild(1, 1);
    for (auto& [name, operation] :
         std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"SetMode", [&] { keeper->SetMode(1 - mode); }},
             {"SaveToFile", [&] { keeper->SaveToFile(Path("open.zno")); }},
             {"LoadFromFile", [&] { keeper->LoadFromFile(Path("open.zno")); }},
             {"ExtractObject", [&] { keeper->ExtractObject(); }}}) {
      EXPECT_EQ(ErrorOf(operation), "Алгоритмическая ошибка ... TContainerIndexKeeper."_cp + name +
                                        ": открыт элемент"_cp)
          << mode;
    }
    // The refusals left the item open and in place: value 1 is the item's 5, not the root's 7.
    EXPECT_EQ(keeper->ReadValue(1), TKeeperValue(5));
    keeper->CloseChild();
    EXPECT_EQ(ErrorOf([&] { keeper->CloseChild(); }), notOpen) << mode;
    EXPECT_EQ(keeper->Mode(), mode);
    ExpectSampleValues(*keeper);
  }
  // Checked after both modes: SaveToFile refuses before it creates the file.
  EXPECT_FALSE(FileExists(Path("open.zno")));
  EXPECT_EQ(ErrorOf([] { TContainerIndexKeeper none(nullptr); }), "Не передан Maker"_cp);
}

// --- Compressed cell objects -------------------------------------------------------

TEST_F(Keeper, CompressingACellObject) {
  EXPECT_EQ(CompressCellObject(nullptr, CELL_NONE), nullptr);
  EXPECT_EQ(DecompressCellObject(nullptr), nullptr);
  // Not packed: its packed copy is compressed.
  auto maker = TObjMaker::CreateNew();
  // Builds a root with one values node holding INT 5, the same tree as kPackedItem, so its bytes
  // can serve as the expected result.
  maker->EnterRoute({1}, true);
  maker->WriteInt(1, 5);
  maker->Leave();
  // Has to hold for this half of the test, which is about an object that must be packed first.
  ASSERT_FALSE(CellObjIsPacked(maker->Obj()));
  TCellPtr z(CompressCellObject(maker->Obj(), CELL_COMPRESSED));
  EXPECT_EQ(CellGetType(z.get()), CELL_COMPRESSED);
  std::vector<uint8_t> data(CellGetData(z.get()), CellGetData(z.get()) + CellGetDataSize(z.get()));
  EXPECT_EQ(Slice(data, 0, 2), HexBytes("78 DA"));
  EXPECT_EQ(Uncompress(data.data(), data.size()), HexBytes(kPackedItem));
  TCellPtr back(DecompressCellObject(z.get()));
  EXPECT_EQ(CellBytes(back.get()), HexBytes(kPackedItem));
  // Packed: the block itself.
  TCellPtr again(CompressCellObject(back.get(), CELL_NONE));
  EXPECT_EQ(CellGetType(again.get()), CELL_NONE);
  // The first four bytes hold the cell's size and type, and the type differs between the two
  // calls. Only the data after them can be equal.
  EXPECT_EQ(Slice(CellBytes(again.get()), 4, CellGetSize(again.get())), data);
}

TEST_F(Keeper, DecompressionRefusesWhatIsNoObject) {
  // Wraps the bytes in a valid zlib stream, so that the refusals come from the inflated content
  // and not from the compression.
  auto cellOf = [](const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> z = DeflateBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), zcMax);
    return TCellPtr(CellCreate(CELL_NONE, z.data(), static_cast<int32_t>(z.size())));
  };
  // A small stream that would inflate past the largest cell.
  std::vector<uint8_t> big(CELL_MAX_SIZE + 1);
  EXPECT_EQ(ErrorOf([&] { DecompressCellObject(cellOf(big).get()); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  // Six bytes cannot hold the 12 that even an empty object takes, so the minimum is reported
  // before the claimed size is compared.
  EXPECT_EQ(ErrorOf([&] { DecompressCellObject(cellOf(HexBytes("0C 00 00 64 00 00")).get()); }),
            "Размер объекта меньше минимального"_cp);
  EXPECT_EQ(ErrorOf([&] {
              // The header claims 32 bytes (0x20), but only 16 follow from the stream.
              DecompressCellObject(
                  cellOf(HexBytes("20 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 06")).get());
            }),
            "Размер объекта в заголовке не совпадает с размером данных"_cp);
  TCellPtr notZlib(StrToCell("not zlib"));
  EXPECT_THROW(DecompressCellObject(notZlib.get()), EZDecompressionError);
  // A stream that asks for a preset dictionary is refused at once.
  const uint8_t dictionary[] = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x4B, 0x4C, 0x4A};
  // In the second byte, 0xBB, the bit 0x20 is set, which in a zlib header announces a preset
  // dictionary; its four-byte identifier follows.
  TCellPtr asks(CellCreate(CELL_NONE, dictionary, sizeof dictionary));
  // The time limit turns an inflation loop that never gets past the missing dictionary into a
  // failed test instead of a hanging run.
  EXPECT_EQ(test::EndsWithin<std::string>(std::chrono::seconds(60),
                                          [&] {
                                            return ErrorOfClass<EZDecompressionError>(
                                                [&] { DecompressCellObject(asks.get()); });
                                          }),
            "need dictionary");
}

}  // namespace
}  // namespace zn
