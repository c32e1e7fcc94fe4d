// String trees and script-value streams: exact bytes, reading back, and damaged input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/values/ScriptTree.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/StrTree.h"
#include "session/datasource/tests/StreamTestSupport.h"

namespace zn {
namespace {

using test::DataOf;
using test::HexBytes;
using test::RawCell;

// The caller owns the single reference returned, which ListOf or a TValueRef then takes over.
TValue* StrValue(std::string_view text) {
  return new TValueAtom(TAtomString::CreateValue(text));
}

// A list of the values, whose references it takes over.
TValue* ListOf(std::initializer_list<TValue*> items) {
  auto* list = new TValueListSimple();
  for (TValue* item : items) list->Add(item);
  return list;
}

// A script value that is neither an atom value nor a list.
class TOtherValue : public TValue {
  ZN_CLASS(TOtherValue, TValue)

 public:
  TValue* Clone() const override { return new TOtherValue(); }
  TValue* Evaluate(TContext&) override { return AddRef(this); }
  void GetPhys(TContext&, TValuePhys&) override {}
};

// The atom codes are the access layer's; they are registered here unless the program's
// start-up did.
class StreamFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code 4, the string atom's, is the probe for a filled table. The answer is kept so that
    // TearDown unregisters only what this fixture registered.
    ownCodes_ = AtomClassByCode(4) == nullptr;
    if (ownCodes_) RegisterAtomCodes();
  }
  void TearDown() override {
    if (ownCodes_) UnregisterAtomCodes();
    EXPECT_EQ(CellHeapBlockCount(), blocks_) << "every cell is freed";
  }
  bool ownCodes_ = false;
  // Taken when the fixture is constructed, before SetUp and the test body, so TearDown's
  // comparison covers both.
  int64_t blocks_ = CellHeapBlockCount();
};

TEST_F(StreamFormsTest, AStringTreeWritesItsRecordsAndReadsThemBackInOrder) {
  TStrTreeWrite out;
  out.Add("A", "");
  out.BeginChildren();
  out.Add("B", "1");
  out.EndChildren();
  out.Add("C", "");
  TCellPtr cell = out.TakeCell();
  // Tag 01 starts a node: a four-byte little-endian name length, the name, then the value's length
  // and bytes. So 01000000 42 01000000 31 is B=1, and A's empty value is just a zero length. Tags
  // 02 and 03 open and close the children.
  EXPECT_EQ(DataOf(cell.get()), HexBytes("01 01000000 41 00000000 02 01 01000000 42 01000000 31 03 "
                                         "01 01000000 43 00000000"));

  TStrTreeRead in;
  in.AttachCell(std::move(cell));
  std::vector<std::string> seen;
  for (int32_t step = in.Next();; step = in.Next()) {
    seen.push_back(step == strNode ? in.Name + "=" + in.Value : std::to_string(step));
    if (step == strEnd) break;
  }
  // The reader's steps are numbered differently from the stream's tags: byte 02 comes back as 1,
  // byte 03 as 2, and 3 is strEnd, which has no byte of its own.
  EXPECT_EQ(seen, (std::vector<std::string>{"A=", "1", "B=1", "2", "C=", "3"}));
  EXPECT_EQ(in.Next(), strEnd) << "the end stays the end";
}

TEST_F(StreamFormsTest, AStringTreeReaderEndsAtOnceOrRefusesDamage) {
  TStrTreeRead in;
  in.AttachCell(RawCell({}));
  EXPECT_EQ(in.Next(), strEnd);
  in.AttachCell(nullptr);
  EXPECT_EQ(in.Next(), strEnd);

  in.AttachCell(RawCell(HexBytes("04")));
  EXPECT_EQ(test::ErrorOf([&] { in.Next(); }), "Ошибка в потоке"_cp);

  // The second node's name B is complete, but its value claims 0x7FFFFFFF bytes and none follow.
  // Name must still be A afterwards, so the fields may change only once a whole node has been
  // read.
  in.AttachCell(RawCell(HexBytes("01 01000000 41 00000000 01 01000000 42 FFFFFF7F")));
  ASSERT_EQ(in.Next(), strNode);
  EXPECT_THROW(in.Next(), EZnException) << "a value length beyond the data";
  EXPECT_EQ(in.Name, "A") << "a node read in part changes nothing";
}

// An atom is tag 01, a four-byte block size, then the block, which opens with its own size: 0B is
// 11, four bytes of size, four of atom code and three of text. A list is tag 02, a four-byte count
// and the items in turn; nil is the single byte 00.
TEST_F(StreamFormsTest, ScriptValuesWriteTheirBytes) {
  struct Case {
    const char* what;
    TValue* value;
    const char* bytes;
  } cases[] = {
      {"nil", nullptr, "00"},
      {"empty list", ListOf({}), "02 00000000"},
      {"atom", StrValue("abc"), "01 0B000000 0B000000 04000000 616263"},
      {"list", ListOf({nullptr, StrValue("abc")}),
       "02 02000000 00 01 0B000000 0B000000 04000000 616263"},
      {"nested", ListOf({ListOf({nullptr})}), "02 01000000 02 01000000 00"},
  };
  for (Case& c : cases) {
    TValueRef value(c.value);
    TCellPtr cell = ScriptValueToCell(value.Get());
    EXPECT_EQ(CellGetType(cell.get()), CELL_NONE) << c.what;
    EXPECT_EQ(DataOf(cell.get()), HexBytes(c.bytes)) << c.what;
  }
  TCellPtr nilCell = ScriptValueToCell(nullptr);
  // CellBytes includes the size header that DataOf leaves out: 05 is four header bytes plus nil's
  // one.
  EXPECT_EQ(test::CellBytes(nilCell.get()), HexBytes("05000000 00"));
}

TEST_F(StreamFormsTest, AListReadsBackAsASimpleListOfAtomValues) {
  TCellPtr cell = RawCell(HexBytes("02 02000000 00 01 0B000000 0B000000 04000000 616263"));
  TValueRef value(CellToScriptValue(cell.get()));
  auto* list = dynamic_cast<TValueListSimple*>(value.Get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->ItemAt(0), nullptr);
  auto* atom = dynamic_cast<TValueAtom*>(list->ItemAt(1));
  ASSERT_NE(atom, nullptr);
  auto* text = dynamic_cast<TAtomString*>(atom->GetAtom());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetValue(), "abc");

  TCellPtr again = ScriptValueToCell(value.Get());
  EXPECT_TRUE(CellEqual(again.get(), cell.get())) << "read and written again, the same bytes";
  TCellPtr nilCell = RawCell(HexBytes("00"));
  EXPECT_EQ(CellToScriptValue(nilCell.get()), nullptr);
}

// Lists nested n deep around a nil.
std::vector<uint8_t> Nested(int32_t n) {
  std::vector<uint8_t> bytes;
  // Each level adds five bytes, so Nested(2) is 02 01000000 02 01000000 00 and n levels take 5n +
  // 1 bytes.
  for (int32_t i = 0; i < n; ++i) {
    const std::vector<uint8_t> level = HexBytes("02 01000000");
    bytes.insert(bytes.end(), level.begin(), level.end());
  }
  bytes.push_back(0);
  return bytes;
}

TEST_F(StreamFormsTest, DamagedScriptValuesAreRefusedAndLeaveNothingBehind) {
  const std::string unknown = "Неизвестный тип загружаемого значения"_cp;
  // A block of size 7 leaves three bytes for a four-byte code, FFFFFFFF is a count of -1, and the
  // count of 5 has only two nils behind it. The item that fails mid-list follows a finished atom,
  // which must be freed. The largest input stays below CELL_MAX_SIZE so that its cell can be made.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;  // empty: any error of the system
  } cases[] = {
      {"tag 4", HexBytes("04"), unknown},
      {"an item fails mid-list", HexBytes("02 03000000 01 0B000000 0B000000 04000000 616263 04"),
       unknown},
      {"atom without a cell", HexBytes("01 00000000"), ""},
      {"atom block without a code", HexBytes("01 07000000 07000000 040000"), ""},
      {"unknown atom code", HexBytes("01 08000000 08000000 63000000"), ""},
      {"negative list count", HexBytes("02 FFFFFFFF"), ""},
      {"list count beyond the data", HexBytes("02 05000000 00 00"), ""},
      {"lists nested too deep", Nested(kScriptValueMaxDepth + 1), ""},
      {"8 MiB of nested lists", Nested((CELL_MAX_SIZE - 16) / 5), ""},
  };
  for (const Case& c : cases) {
    TCellPtr cell = RawCell(c.bytes);
    // Counted after the input cell is made, so only what the failed read leaves behind can change
    // it.
    const int64_t blocks = CellHeapBlockCount();
    try {
      TValueRef value(CellToScriptValue(cell.get()));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EZnException& e) {
      if (!c.error.empty()) {
        EXPECT_EQ(e.Message(), c.error) << c.what;
      }
    }
    EXPECT_EQ(CellHeapBlockCount(), blocks) << c.what;
  }

  TCellPtr deepest = RawCell(Nested(kScriptValueMaxDepth));
  TValueRef value(CellToScriptValue(deepest.get()));
  EXPECT_NE(value.Get(), nullptr) << "nesting up to the limit is read";
  EXPECT_GE(kScriptValueMaxDepth, 1000);
}

TEST_F(StreamFormsTest, ValuesThatCannotTravelAreRefusedOnWriting) {
  const std::string refused = "Неизвестный тип значения для сохранения в поток"_cp;
  TValueRef other(new TOtherValue());
  EXPECT_EQ(test::ErrorOf([&] { ScriptValueToCell(other.Get()); }), refused);
  // AddRef gives the list a reference of its own, because ListOf takes over what it is given and
  // other still holds one.
  TValueRef inList(ListOf({StrValue("a"), TValue::AddRef(other.Get())}));
  EXPECT_EQ(test::ErrorOf([&] { ScriptValueToCell(inList.Get()); }), refused);
  TValueRef noAtom(new TValueAtom(nullptr));
  EXPECT_EQ(test::ErrorOf([&] { ScriptValueToCell(noAtom.Get()); }), refused);

  TValueRef deep(ListOf({}));
  // Wrapping one empty list kScriptValueMaxDepth times gives one level more than the limit. Detach
  // gives up the reference without releasing it, so the new list becomes its owner.
  for (int32_t i = 1; i <= kScriptValueMaxDepth; ++i) deep.Reset(ListOf({deep.Detach()}));
  EXPECT_THROW(ScriptValueToCell(deep.Get()), EZnException)
      << "a value the reader would refuse is not written";
}

}  // namespace
}  // namespace zn
