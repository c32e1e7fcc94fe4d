// Atom class codes: the table filled at start-up, the exact bytes of transfer blocks and
// the refusal of blocks whose code names no kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;

// A kind derived from a coded one: it has no code of its own.
class TTestString : public TAtomString {
  ZN_ATOM_CLASS(TTestString, TAtomString)
};

// A block of the code followed by the data bytes.
TCellPtr Block(int32_t code, std::vector<uint8_t> data = {}) {
  // Reserves four bytes for the code and the rest for the data. No source bytes are passed, since
  // both parts are written below.
  TCellPtr block(CellCreate(CELL_NONE, nullptr, 4 + static_cast<int32_t>(data.size())));
  uint8_t* p = CellGetData(block.get());
  // Writes the code low byte first. The shift works on the unsigned value, so -1 gives FF FF FF FF
  // and 4 gives 04 00 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
  std::copy(data.begin(), data.end(), p + 4);
  return block;
}

TEST(AtomCodesTest, StartUpRegistersTheTenKindsAndLeavesCodeZeroFree) {
  // The index in this array is the code, so the order of the entries is part of the check: stored
  // blocks carry these numbers, and moving a kind would change what they mean.
  const TAtomClass* expected[] = {
      nullptr,
      &TAtomLogic::StaticClass(),
      &TAtomDayOfWeek::StaticClass(),
      &TAtomMonthOfYear::StaticClass(),
      &TAtomString::StaticClass(),
      &TAtomFloat::StaticClass(),
      &TAtomDate::StaticClass(),
      &TAtomTime::StaticClass(),
      &TAtomPath::StaticClass(),
      &TAtomDataAddr::StaticClass(),
      &TAtomExternal::StaticClass(),
  };
  // Checks the table in both directions, code to kind and kind to code. Code 0 has no kind, so
  // only the first direction applies to it.
  for (int32_t code = 0; code <= 10; ++code) {
    EXPECT_EQ(AtomClassByCode(code), expected[code]) << code;
    if (expected[code] != nullptr) {
      EXPECT_EQ(AtomClassCode(*expected[code]), code);
    }
  }
  EXPECT_EQ(AtomClassByCode(11), nullptr);
  EXPECT_EQ(AtomClassByCode(-1), nullptr);
  // Kinds without a code, a descendant of a coded kind among them.
  for (const TAtomClass* atomClass : {&TAtomEvent::StaticClass(), &TAtomRange::StaticClass(),
                                      &TAtomIndex::StaticClass(), &TTestString::StaticClass()})
    EXPECT_EQ(AtomClassCode(*atomClass), kNoAtomClassCode) << std::string(atomClass->Name);
}

TEST(AtomCodesTest, ASecondKindUnderAnOccupiedCodeIsRefused) {
  EXPECT_EQ(ErrorOf([] { RegisterAtomClass(TTestString::StaticClass(), 4); }),
            "Класс уже зарегистрирован под переданной константой"_cp);
  // The refused calls must leave the table as it was. It is shared by the whole test process, and
  // the other tests rely on code 4 being the string kind.
  EXPECT_EQ(AtomClassByCode(4), &TAtomString::StaticClass());
  EXPECT_EQ(AtomClassCode(TTestString::StaticClass()), kNoAtomClassCode);
  EXPECT_EQ(ErrorOf([] { RegisterAtomClass(TTestString::StaticClass(), -1); }),
            "CASE OUT OF RANGE: AtomClassCode");
}

TEST(AtomCodesTest, BlocksHoldTheCodeAndTheRawDataAndUnpackToTheSameAtom) {
  auto event = std::make_unique<TAtomEvent>();
  // Each byte of the number is different, so the expected block shows the order: 08 comes first,
  // 01 last.
  event->SetValue(0x0102030405060708);
  auto derived = std::make_unique<TTestString>();
  derived->SetValue("x");
  struct TCase {
    std::unique_ptr<TAtomValue> atom;
    // An empty text means that the bytes are not compared. Otherwise the first byte is the full
    // size: for "abc" 4 header bytes, 4 of code and 3 of data make 0B.
    std::string bytes;
    bool unpacks;
  } cases[] = {
      {TAtomString::CreateValue("abc"), "0B 00 00 00 04 00 00 00 61 62 63", true},
      {std::make_unique<TAtomFloat>(), "08 00 00 00 05 00 00 00", true},
      {TAtomLogic::CreateValue(true), "09 00 00 00 01 00 00 00 01", true},
      {TAtomDataAddr::CreateIdo(7), "", true},
      {std::move(event), "10 00 00 00 FF FF FF FF 08 07 06 05 04 03 02 01", false},
      {std::move(derived), "09 00 00 00 FF FF FF FF 78", false},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(std::string(c.atom->AtomClass().Name));
    // Packing accepts kinds without a code and writes FF FF FF FF in its place. The refusal comes
    // only when such a block is unpacked.
    TCellPtr block = PackAtomValue(*c.atom);
    EXPECT_EQ(CellGetType(block.get()), CELL_NONE);
    if (!c.bytes.empty()) {
      EXPECT_EQ(CellBytes(block.get()), HexBytes(c.bytes));
    }
    if (!c.unpacks) {
      EXPECT_EQ(ErrorOf([&] { UnpackAtomValue(block.get()); }), "CASE OUT OF RANGE: AtomClassCode");
      continue;
    }
    std::unique_ptr<TAtomValue> back = UnpackAtomValue(block.get());
    // Each kind has one static class object, so comparing addresses is enough to show that the
    // exact kind came back.
    EXPECT_EQ(&back->AtomClass(), &c.atom->AtomClass());
    // A null atom is a block with no data after the code, as in the float case of 8 bytes, and it
    // has to come back null, not as a number.
    EXPECT_EQ(back->IsNull(), c.atom->IsNull());
    EXPECT_TRUE(back->IsEqual(c.atom.get()));
  }
}

TEST(AtomCodesTest, BlocksWhoseCodeNamesNoKindOrThatAreTooShortAreRefused) {
  // The codes 0 and 11 lie just outside the registered 1 to 10. The size error covers a block too
  // short to hold the four code bytes, no block at all, and a known code whose data has the wrong
  // length.
  struct TCase {
    TCellPtr block;
    std::string message;
  } cases[] = {
      {Block(-1, {1}), "CASE OUT OF RANGE: AtomClassCode"},
      {Block(0), "CASE OUT OF RANGE: AtomClassCode"},
      {Block(11), "CASE OUT OF RANGE: AtomClassCode"},
      {Block(0x7FFFFFFF), "CASE OUT OF RANGE: AtomClassCode"},
      {TCellPtr(CellCreate(CELL_NONE, "\x04\x00", 2)), "передан некорректный размер данных"_cp},
      {nullptr, "передан некорректный размер данных"_cp},
      // A float takes exactly ten bytes.
      {Block(5, {1, 2, 3}), "передан некорректный размер данных"_cp},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ErrorOf([&] { UnpackAtomValue(c.block.get()); }), c.message);
}

TEST(AtomCodesTest, DataLoadsIntoAGivenAtomOrOneMadeForAnAttributeWithoutLookingAtTheCode) {
  TType number;
  number.SetAtomClass(&TAtomFloat::StaticClass());
  TAttr attr;
  // The attribute keeps a plain pointer to the type, so the type must live as long as the
  // attribute is used.
  attr.AType = &number;
  TCellPtr packed = PackAtomValue(*TAtomFloat::CreateValue(2.5L));
  // Cuts out the ten float bytes between offsets 4 and 14, leaving the packed code behind, so that
  // other codes can be put in front of the same data.
  std::vector<uint8_t> data(CellGetData(packed.get()) + 4, CellGetData(packed.get()) + 14);
  // The code names a string, or nothing: only the data counts.
  for (int32_t code : {4, 99}) {
    // Code 4 belongs to another kind and 99 to none, yet both blocks load as a float, because here
    // the kind comes from the attribute's type.
    TCellPtr block = Block(code, data);
    std::unique_ptr<TAtomValue> atom = UnpackAtomValueForAttr(attr, block.get());
    EXPECT_EQ(&atom->AtomClass(), &TAtomFloat::StaticClass());
    EXPECT_EQ(TAtomValue::GetFloat(atom.get()), 2.5L);
  }
  // No data leaves the atom null.
  auto text = TAtomString::CreateValue("old");
  // The old value does not survive: loading a block without data replaces "old" with null.
  LoadAtomData(*text, Block(77).get());
  EXPECT_TRUE(text->IsNull());
}

}  // namespace
}  // namespace zn
