// The transferred value: its cell byte for byte, the round trip through the registry of
// value classes, the refused physics and comparisons, its text, and damaged cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::kNumberIdt;
using test::kStringIdt;

// Checks what a TOMValue writes into a cell, what it accepts back and what it refuses. A number
// value goes through SaveToCell, CreateValueFromCell and Clone with its type, physics and tree
// compared on the way, and edited copies of a good cell then go to CheckCell and LoadFromCell. The
// model scope is held by the fixture for the length of each test, while the registry of value
// classes is shared beyond one test, so the test that unregisters the classes has to register them
// again before any other cell is read.
class OMValueTest : public ::testing::Test {
 protected:
  // A number value holding 12.5.
  static std::unique_ptr<TOMValue> Number() {
    auto value = std::make_unique<TOMValue>(kNumberIdt, 0);
    ValSetFloat(value->GetVal(), 12.5L);
    return value;
  }
  test::TValueModelScope model_;
};

TEST_F(OMValueTest, ItsCellHoldsKindTypePhysicsAndOnePackedBlockFillingTheRest) {
  std::unique_ptr<TOMValue> value = Number();
  TCellPtr cell(SaveToCell(value.get()));
  const uint8_t* data = CellGetData(cell.get());
  // The fixed part is 1 kind byte, 4 bytes of type and 4 of physics; asserting the size first
  // keeps the reads at fixed offsets below inside the cell.
  ASSERT_GE(CellGetDataSize(cell.get()), 1 + 8 + CELL_OBJ_MIN_SIZE);
  EXPECT_EQ(CellGetType(cell.get()), 0x0A);
  EXPECT_EQ(data[0], 8);
  EXPECT_EQ(GetI32(data + 1), kNumberIdt);
  EXPECT_EQ(GetI32(data + 5), 0);
  const uint8_t* block = data + 9;
  EXPECT_EQ(block[3], CELL_OBJECT);
  // The block opens with one little-endian word: the low 24 bits are its size with the header
  // included, the top byte its cell type. The size has to equal all that follows the 9 fixed
  // bytes, so nothing may trail the block.
  EXPECT_EQ(static_cast<int32_t>(GetU32(block) & 0xFFFFFF), CellGetDataSize(cell.get()) - 9);
  // DataSize leaves out the leading kind byte, hence the difference of 1.
  EXPECT_EQ(value->DataSize(), CellGetDataSize(cell.get()) - 1);

  // The registry makes a TOMValue of it with the same tree, which writes the same bytes.
  std::unique_ptr<TCustomValue> read = CreateValueFromCell(cell.get());
  auto* copy = dynamic_cast<TOMValue*>(read.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->TypeId, kNumberIdt);
  EXPECT_EQ(copy->Physics, 0);
  EXPECT_EQ(ValAsFloat(copy->GetVal(), 0), 12.5L);
  TCellPtr again(SaveToCell(copy));
  EXPECT_EQ(CellBytes(again.get()), CellBytes(cell.get()));

  // The unit's shutdown takes the class out of the registry, its start-up puts it back.
  UnregisterCommonDS();
  EXPECT_EQ(ErrorOf([&] { CreateValueFromCell(cell.get()); }),
            "Не зарегистрирован класс значения с типом 8"_cp);
  RegisterCommonDS();
  // The temporary value lives until the end of this statement, so its pointer may be compared here
  // but not kept.
  EXPECT_NE(dynamic_cast<TOMValue*>(CreateValueFromCell(cell.get()).get()), nullptr);

  // A copy made by the value registry's Clone carries the type and the tree.
  std::unique_ptr<TCustomValue> cloned = Clone(copy);
  EXPECT_EQ(ValAsFloat(static_cast<TOMValue&>(*cloned).GetVal(), 0), 12.5L);
  EXPECT_EQ(static_cast<TOMValue&>(*cloned).TypeId, kNumberIdt);
}

TEST_F(OMValueTest, TextEmptinessComparisonAndPhysics) {
  std::unique_ptr<TOMValue> value = Number();
  EXPECT_EQ(value->GetText(), "TAtomVal = \"12,5\"");
  EXPECT_FALSE(value->IsEmpty());
  EXPECT_TRUE(TOMValue(kStringIdt, 0).IsEmpty());
  std::unique_ptr<TOMValue> other = Number();
  // Two values with equal content still raise the error: comparison is refused outright and does
  // not answer false.
  EXPECT_EQ(ErrorOf([&] { SameAs(value.get(), other.get()); }), "Не поддерживается"_cp);

  // The constructor takes each of these physics; the refusal comes when GetVal is asked for the
  // tree, and it leaves no half-made tree behind.
  for (uint8_t physics : {uint8_t{0x80}, uint8_t{0x10}, uint8_t{0x20}}) {
    TOMValue refused(kNumberIdt, physics);
    EXPECT_EQ(ErrorOf([&] { refused.GetVal(); }), "Не поддерживаемая физика"_cp) << int(physics);
    EXPECT_EQ(refused.Val(), nullptr);
  }
  // The hand-over of the tree.
  std::unique_ptr<TCustomVal> taken = value->TakeVal();
  // TakeVal hands ownership to the caller and leaves the value without a tree until SetVal gives
  // one back.
  EXPECT_EQ(value->Val(), nullptr);
  value->SetVal(std::move(taken));
  EXPECT_EQ(ValAsFloat(value->Val(), 0), 12.5L);
}

TEST_F(OMValueTest, ADamagedCellIsRefusedAndLeavesTheValueAsItWas) {
  TCellPtr good(SaveToCell(Number().get()));
  // CellBytes includes the cell header, so this offset counts from the start of the cell, unlike
  // the 9 used on the data alone.
  const int32_t blockAt = CELL_HEADER_SIZE + 9;
  struct TCase {
    std::string Name;
    std::function<void(std::vector<uint8_t>& bytes)> Damage;
  };
  const std::vector<TCase> cases = {
      {"the block's size word says more than is there",
       [&](std::vector<uint8_t>& b) { PutU32(b.data() + blockAt, GetU32(b.data() + blockAt) + 8); }},
      {"the root reference points past the block",
       [&](std::vector<uint8_t>& b) { PutI32(b.data() + blockAt + 4, 4096); }},
      {"the block is no cell object", [&](std::vector<uint8_t>& b) { b[blockAt + 3] = 0; }},
      {"an array physics", [](std::vector<uint8_t>& b) { b[CELL_HEADER_SIZE + 5] = 0x80; }},
      {"the cell is cut inside its header",
       [](std::vector<uint8_t>& b) {
         // Six data bytes keep the kind, the type and only the first byte of the physics (1 + 4 +
         // 1). The header word is rewritten to the new size, so the cell itself is consistent and
         // only its content is too short.
         b.resize(CELL_HEADER_SIZE + 6);
         PutU32(b.data(), (0x0Au << 24) | static_cast<uint32_t>(b.size()));
       }},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> bytes = CellBytes(good.get());
    c.Damage(bytes);
    // CellCreate is given the data size, so the 4 header bytes are taken off. The copy then
    // overwrites the header as well, which replaces CELL_NONE with the type from the damaged
    // bytes.
    TCellPtr damaged(CellCreate(CELL_NONE, nullptr, static_cast<int32_t>(bytes.size()) - 4));
    std::copy(bytes.begin(), bytes.end(), damaged.get());
    EXPECT_THROW(TOMValue::CheckCell(damaged.get()), EZnException) << c.Name;
    TOMValue value(kStringIdt, 0);
    // The target starts with another type and a text of its own, so a load that stored anything
    // before failing would show in the checks below.
    ValSetString(value.GetVal(), "было"_cp);
    EXPECT_THROW(LoadFromCell(value, damaged.get()), EZnException) << c.Name;
    EXPECT_EQ(value.TypeId, kStringIdt) << c.Name;
    EXPECT_EQ(ValAsString(value.Val(), ""), "было"_cp) << c.Name;
  }
  EXPECT_NO_THROW(TOMValue::CheckCell(good.get()));
}

}  // namespace
}  // namespace zn
