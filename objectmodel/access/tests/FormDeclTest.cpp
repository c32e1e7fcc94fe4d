// Form declarations, default forms, histories and the walker over stored values.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omFormDecl.h"

namespace zn {
namespace {

// Checks how form declarations, default-form slots and histories are laid out in cells, and how
// the walker finds and replaces values inside a block. The storage tests write an object to a
// cell, inspect the raw children through a maker, then read the cell into a second object that was
// filled beforehand where leftovers would matter. The walker tests use a small value class
// registered for the suite and one fixed block with values at several depths. Cells are raw
// pointers here, so each test frees what no maker or TCellPtr owns.
TGUID Guid(uint8_t seed) {
  TGUID g;
  g.D1 = 0x01020300u + seed;
  g.D4[7] = seed;
  return g;
}

// A maker that owns the cell.
std::unique_ptr<TObjMaker> Over(PCell cell) {
  return TObjMaker::CreateOn(cell, true);
}

TEST(FormDeclTest, StoresTheSixChildrenAndReadsThemBack) {
  TFormDecl decl;
  decl.GUID = Guid(1);
  decl.Caption = "Карточка"_cp;
  decl.FormKind = fkList;
  decl.FormType = ftReport;
  decl.Deleted = true;
  // The fraction .25 is exact in binary, so the value can be compared for equality after the round
  // trip.
  decl.Order = 45000.25;
  auto stored = Over(decl.SaveToCell());
  EXPECT_TRUE(CellObjIsPacked(stored->Obj()));
  ASSERT_EQ(stored->ChildCount(0), 6);
  // The order of children is part of the stored format: deleted flag, GUID, caption, form type,
  // form kind, order. Children count from 1 and this array from 0, hence the i - 1.
  const uint8_t types[] = {CELL_BOOL, CELL_GUID, CELL_STR, CELL_INT, CELL_INT, CELL_FLOAT};
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(CellGetType(stored->GetCell(i)), types[i - 1]) << i;
  // A true flag is stored as a 32-bit -1, not as 1.
  EXPECT_EQ(GetI32(CellGetData(stored->GetCell(1))), -1);
  EXPECT_EQ(CellGetData(stored->GetCell(6))[0], 0xFF);  // the precision byte
  EXPECT_EQ(CellToGUID(stored->GetCell(2)), decl.GUID);
  EXPECT_EQ(stored->ReadInt(4), ftReport);
  EXPECT_EQ(stored->ReadInt(5), fkList);

  TFormDecl read;
  read.ReadFromCell(stored->Obj());
  EXPECT_EQ(read.GUID, decl.GUID);
  EXPECT_EQ(read.Caption, decl.Caption);
  EXPECT_EQ(read.FormKind, fkList);
  EXPECT_EQ(read.FormType, ftReport);
  EXPECT_TRUE(read.Deleted);
  EXPECT_EQ(read.Order, 45000.25);
}

TEST(FormDeclTest, ACellWithoutTheGuidKeepsTheHeldOne) {
  auto partial = TObjMaker::CreateNew();
  partial->WriteStr(3, "x");
  TFormDecl read;
  // Both fields are set beforehand to show the difference: a missing GUID child leaves the held
  // one, while the other missing children reset their fields, so Deleted turns false.
  read.GUID = Guid(9);
  read.Deleted = true;
  read.ReadFromCell(partial->Obj());
  EXPECT_EQ(read.GUID, Guid(9));
  EXPECT_EQ(read.Caption, "x");
  EXPECT_FALSE(read.Deleted);
  EXPECT_EQ(read.FormType, ftNone);
  EXPECT_EQ(read.Order, 0);
}

TEST(FormTypeDeclTest, WritesOnlyTheSetSlots) {
  TFormTypeDecl decl;
  decl.ListForm = Guid(3);
  auto stored = Over(decl.SaveToCell());
  // Slots are stored by position. The list form is slot 3, so the count is 3 with children 1 and 2
  // absent, and the unset slot after it adds nothing.
  EXPECT_EQ(stored->ChildCount(0), 3);
  EXPECT_EQ(stored->GetCell(1), nullptr);
  EXPECT_EQ(stored->GetCell(2), nullptr);
  EXPECT_EQ(CellToGUID(stored->GetCell(3)), Guid(3));

  TFormTypeDecl read;
  // Preset so that the read has something to clear: here an absent slot empties the field, unlike
  // the GUID of TFormDecl.
  read.CreateForm = Guid(7);
  read.ReadFromCell(stored->Obj());
  EXPECT_TRUE(IsEmptyGUID(read.CreateForm));
  EXPECT_TRUE(IsEmptyGUID(read.ModifyForm));
  EXPECT_EQ(read.ListForm, Guid(3));
  EXPECT_TRUE(IsEmptyGUID(read.SelectForm));
  EXPECT_FALSE(read.IsEmpty());
  EXPECT_TRUE(TFormTypeDecl().IsEmpty());
}

TEST(FormTypeDeclTest, MergeMarksTakenSlotsAndAssignOwnSkipsThem) {
  TFormTypeDecl own;
  own.CreateForm = Guid(1);
  TFormTypeDecl parent;
  parent.CreateForm = Guid(2);
  parent.ListForm = Guid(3);
  // CreateForm is set on both sides and keeps its own value, ListForm is empty and takes the
  // parent's, and ModifyForm is empty on both. Only the slot that was really taken over gets its
  // flag.
  own.MergeInherited(parent);
  EXPECT_EQ(own.CreateForm, Guid(1));
  EXPECT_EQ(own.ListForm, Guid(3));
  EXPECT_TRUE(IsEmptyGUID(own.ModifyForm));
  EXPECT_EQ(own.Flags, TFormTypeDecl::kListForm);

  TFormTypeDecl copy;
  // Both slots are filled so that copying and skipping can be told apart: 6 gives way to an empty
  // own slot, 5 survives because the source flags that slot as inherited.
  copy.ListForm = Guid(5);
  copy.ModifyForm = Guid(6);
  copy.AssignOwn(own);
  EXPECT_EQ(copy.CreateForm, Guid(1));
  EXPECT_TRUE(IsEmptyGUID(copy.ModifyForm));  // copied empty
  EXPECT_EQ(copy.ListForm, Guid(5));          // the taken-over slot is not copied
  EXPECT_TRUE(IsEmptyGUID(copy.SelectForm));
}

TEST(FormHistoryTest, StoresRecordsAsNodesOfTimeUserAndChecksum) {
  TFormHistory empty;
  auto stored = Over(empty.SaveToCell());
  // An empty history still writes its node, with no children.
  EXPECT_EQ(CellGetType(stored->GetCell(1)), CELL_NODE);
  EXPECT_EQ(stored->ChildCount(1), 0);
  TFormHistory back;
  // Loading must replace the held records, so one is put there first.
  back.Add(TFormHistoryRec("old", 1, 1));
  back.LoadFromCell(stored->Obj());
  EXPECT_EQ(back.Count(), 0);

  TFormHistory history;
  history.Add(TFormHistoryRec("анна"_cp, 0xDEADBEEF, 45000.5));
  history.Add(TFormHistoryRec("bob", 7, 45001));
  stored = Over(history.SaveToCell());
  ASSERT_EQ(stored->ChildCount(1), 2);
  {
    // Two levels are entered, the list node and then its first record. The closing brace leaves
    // them in reverse order and brings the maker back to the root.
    TMakerLevel list(*stored, 1);
    TMakerLevel rec(*stored, 1);
    EXPECT_EQ(CellGetType(stored->GetCell(1)), CELL_FLOAT);
    EXPECT_EQ(stored->ReadStr(2), "анна"_cp);
    // This checksum does not fit a signed 32-bit integer, so it reads back negative and is cast
    // before the comparison.
    EXPECT_EQ(static_cast<uint32_t>(stored->ReadInt(3)), 0xDEADBEEFu);
  }
  back.LoadFromCell(stored->Obj());
  ASSERT_EQ(back.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(SameHistoryRec(back.GetRec(i), history.GetRec(i)));
  EXPECT_FALSE(SameHistoryRec(back.GetRec(0), back.GetRec(1)));
}

// --- Walker ------------------------------------------------------------------------

inline constexpr uint8_t kNumberKind = 202;

// A minimal value whose data is one 32-bit integer. DataSize must match the four bytes that
// WriteTo and ReadFrom take from the cursor.
class TNumber : public TCustomValue {
  ZN_VALUE_CLASS(TNumber, TCustomValue, kNumberKind)

 public:
  int32_t Value = 0;
  int32_t DataSize() const override { return 4; }
  void WriteTo(TValueCursor& cursor) const override { PutI32(cursor.Take(4), Value); }
  void ReadFrom(TValueCursor& cursor) override { Value = GetI32(cursor.Take(4)); }
  void Assign(const TCustomValue& source) override { Value = CheckedCast<TNumber>(source).Value; }
};

PCell NumberCell(int32_t v) {
  TNumber n;
  n.Value = v;
  return SaveToCell(&n);
}

class ValueWalkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The class registry outlives the suite, so a repeated run in the same process would find the
    // class already registered.
    if (FindValueClass(kNumberKind) == nullptr) RegisterValueClasses({&TNumber::StaticClass()});
  }
  // Block: 1 value 1, 2 STR, 3 node { 1 value 2, 2 node { 1 value 3 } }, 4 nested object
  // { 1 value 4 }.
  static PCell MakeBlock() {
    auto nested = TObjMaker::CreateNew();
    nested->WriteCell(1, NumberCell(4));
    auto maker = TObjMaker::CreateNew();
    maker->WriteCell(1, NumberCell(1));
    maker->WriteStr(2, "text");
    // The route leads to the child position itself, so index 0 writes at the place reached.
    // Resetting the route returns to the root, from where the next route is counted.
    maker->EnterRoute({3, 1}, false);
    maker->WriteCell(0, NumberCell(2));
    maker->SetRoute(nullptr);
    maker->EnterRoute({3, 2, 1}, false);
    maker->WriteCell(0, NumberCell(3));
    maker->SetRoute(nullptr);
    maker->WriteObj(4, nested->ExtractObj(true));
    return maker->ExtractObj(true);
  }
  // Only looks at the block and leaves its ownership with the caller. The order of the result is
  // the order of the visit.
  static std::vector<int32_t> Values(PCell block) {
    std::vector<int32_t> seen;
    VisitCellValues(block, [&](TCustomValue& v, PCell&) {
      seen.push_back(CheckedCast<TNumber>(v).Value);
    });
    return seen;
  }
};

TEST_F(ValueWalkerTest, VisitsValuesInNodesAndNestedObjects) {
  PCell block = MakeBlock();
  EXPECT_EQ(Values(block), (std::vector<int32_t>{1, 2, 3, 4}));
  CellObjFree(block);
}

TEST_F(ValueWalkerTest, TransformReplacesOnlyWhatTheCallbackReturns) {
  PCell block = MakeBlock();
  // A callback that leaves its result untouched keeps the value. The outcome is still a separate
  // cell, freed on its own.
  PCell same = TransformCellValues(block, [](TCustomValue&, PCell&) {});
  EXPECT_TRUE(CellEqual(same, block));
  CellObjFree(same);

  PCell changed = TransformCellValues(block, [](TCustomValue& v, PCell& result) {
    const int32_t n = CheckedCast<TNumber>(v).Value;
    // 3 lies two nodes deep and 4 inside the nested object, so the replacement has to reach both
    // kinds of nesting; 1 and 2 must stay.
    if (n == 3 || n == 4) result = NumberCell(n * 10);
  });
  EXPECT_EQ(Values(changed), (std::vector<int32_t>{1, 2, 30, 40}));
  EXPECT_EQ(Values(block), (std::vector<int32_t>{1, 2, 3, 4}));  // the input is not changed
  // This maker takes over the changed block, so only the input is freed by hand below.
  auto maker = TObjMaker::CreateOn(changed, true);
  EXPECT_EQ(maker->ReadStr(2), "text");
  CellObjFree(block);
}

TEST_F(ValueWalkerTest, CompressedBlocksStayCompressed) {
  PCell block = MakeBlock();
  // Compression makes a new cell and leaves the block intact, which is needed later for comparison
  // and freed at the end.
  TCellPtr packed(CellCompress(block, CELL_COMPRESSED));
  EXPECT_EQ(Values(packed.get()), (std::vector<int32_t>{1, 2, 3, 4}));

  TCellPtr same(TransformCellValues(packed.get(), [](TCustomValue&, PCell&) {}));
  ASSERT_EQ(CellGetType(same.get()), CELL_COMPRESSED);
  // The contents are compared after decompression, against the block that was never compressed.
  TCellPtr inflated(CellDecompress(same.get()));
  EXPECT_TRUE(CellEqual(inflated.get(), block));

  TCellPtr changed(TransformCellValues(packed.get(), [](TCustomValue& v, PCell& result) {
    if (CheckedCast<TNumber>(v).Value == 1) result = NumberCell(-1);
  }));
  ASSERT_EQ(CellGetType(changed.get()), CELL_COMPRESSED);
  EXPECT_EQ(Values(changed.get()), (std::vector<int32_t>{-1, 2, 3, 4}));
  CellObjFree(block);
}

}  // namespace
}  // namespace zn
