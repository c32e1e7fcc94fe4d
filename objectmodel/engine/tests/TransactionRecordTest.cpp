// Transaction records: the header and the action entries in their exact stored bytes,
// nested lists of sub-actions, actions loaded back from their entries, and entries that
// never stay half-written.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omTransaction.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::HexBytes;
using test::TTestAction;

// Works on bare transaction records with no engine running: a test builds a record, adds actions,
// then checks either the raw bytes of an entry or the action loaded back from it. Only TTestAction
// is registered, so a stored class index of 1 means that class and other indexes have nothing
// behind them. TearDown starts the list again so that the registration does not reach other tests.
class TransactionRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTransactionActionList().Register(TTestAction::StaticClass()); }
  void TearDown() override { StartTransactionActionList(); }

  // The header is copied into a vector so that it compares with HexBytes output and gtest prints
  // the bytes on a mismatch.
  static std::vector<uint8_t> Header(const TTransaction& record) {
    const TTrnHeader header = record.GetHeader();
    return {header.begin(), header.end()};
  }
  // Entries are numbered from 1. The returned length is the stored one, so a record that is too
  // long or too short fails the comparison as surely as a wrong byte.
  static std::vector<uint8_t> EntryRecord(const TActionList& list, int32_t i) {
    int32_t size = 0;
    const auto* cell = static_cast<const uint8_t*>(list.Point().ReadRawAt(i, kActRecord, size));
    return {cell, cell + size};
  }
};

TEST_F(TransactionRecordTest, ANewRecordCarriesItsHeaderAndNoActions) {
  std::unique_ptr<TTransaction> empty = TTransaction::CreateNew(0, 0);
  EXPECT_EQ(Header(*empty), std::vector<uint8_t>(20, 0));
  EXPECT_EQ(empty->MainList().Count(), 0);
  EXPECT_EQ(empty->DeferredList().Count(), 0);
  // The last number is the record's number plus the count of actions minus one; here 0 + 0 - 1
  // gives -1.
  EXPECT_EQ(empty->LastActionNumber(), -1);

  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(40, 45000.5);
  record->SetUser(7);
  // Twenty little-endian bytes: four zero ones, the number 40 (28 hex), the user 7, and the time
  // 45000.5 as an eight-byte double.
  EXPECT_EQ(Header(*record),
            HexBytes("00 00 00 00 28 00 00 00 07 00 00 00 00 00 00 00 10 F9 E5 40"));
  EXPECT_EQ(record->GetNumber(), 40);
  EXPECT_EQ(record->GetUser(), 7u);
  EXPECT_EQ(record->GetTime(), 45000.5);
  EXPECT_EQ(record->LastActionNumber(), 39);
}

TEST_F(TransactionRecordTest, ActionsAreSavedWithTheirSubActionsAndLoadBack) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(10, 0);
  TTestAction action("outer", 3, 11);
  action.Create = true;
  // The tree is three levels deep: "outer" holds "first" and "second", and "first" holds "inner".
  // This shows that nesting is saved recursively and not just for the top action.
  auto first = std::make_unique<TTestAction>("first", 0, 1);
  first->SubActions().Add(std::make_unique<TTestAction>("inner", 0, 2));
  action.SubActions().Add(std::move(first));
  action.SubActions().Add(std::make_unique<TTestAction>("second", 0, 3));
  record->AddAction(action, 57);
  record->AddAction(TTestAction("plain", 0, 4), 0);

  TActionList& main = record->MainList();
  ASSERT_EQ(main.Count(), 2);
  // Only top entries take numbers: 10 + 2 - 1 = 11, although three sub-actions were saved as well.
  EXPECT_EQ(record->LastActionNumber(), 11);
  // The class index 1 comes first, then the second argument of AddAction, 57, which is 39 hex.
  EXPECT_EQ(EntryRecord(main, 1), HexBytes("01 00 00 00 39 00 00 00"));
  int32_t classIndex = 0;
  int32_t stamp = 0;
  main.ReadRecord(2, classIndex, stamp);
  EXPECT_EQ(classIndex, 1);
  EXPECT_EQ(stamp, 0);

  ASSERT_TRUE(main.HasNested(1));
  EXPECT_FALSE(main.HasNested(2));
  std::unique_ptr<TActionList> nested = main.NestedList(1);
  ASSERT_EQ(nested->Count(), 2);
  // A sub-action's entry has the same layout, but its second field is 0: the 57 given for the top
  // action is not passed down.
  EXPECT_EQ(EntryRecord(*nested, 2), HexBytes("01 00 00 00 00 00 00 00"));
  ASSERT_TRUE(nested->HasNested(1));
  EXPECT_FALSE(nested->HasNested(2));
  EXPECT_EQ(nested->NestedList(1)->Count(), 1);

  std::unique_ptr<TCustomTransactionAction> loaded = main.LoadAction(1);
  // This must be a fatal check, because the static_cast below is valid only for an object of
  // exactly this class.
  ASSERT_TRUE(loaded->ClassType() == TTestAction::StaticClass());
  auto& copy = static_cast<TTestAction&>(*loaded);
  EXPECT_EQ(copy.Name, "outer");
  EXPECT_EQ(copy.Ido, 3u);
  EXPECT_EQ(copy.Value, 11);
  EXPECT_TRUE(copy.Create);
  EXPECT_EQ(copy.SubActionCount(), 0) << "sub-actions are read from the nested list";
  EXPECT_EQ(static_cast<TTestAction&>(*nested->NestedList(1)->LoadAction(1)).Name, "inner");

  // The record read over its block sees the same.
  std::unique_ptr<TTransaction> over = TTransaction::CreateOver(main.Point().GetData(), false);
  // The second record reads the block that the first one's point refers to, so the first must stay
  // alive while it is used.
  EXPECT_EQ(over->MainList().Count(), 2);
  EXPECT_EQ(over->GetNumber(), 10);
}

TEST_F(TransactionRecordTest, AnActionThatFailsToSaveLeavesNoEntry) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(1, 0);
  record->AddAction(TTestAction("kept", 0, 1), 0);
  TTestAction broken("broken", 0, 2);
  broken.FailSave = true;
  // The failure comes from saving the action itself, and the caller gets the original error text
  // unchanged.
  EXPECT_EQ(ErrorOf([&] { record->AddAction(broken, 0); }), "сбой записи действия"_cp);
  // A sub-action that fails takes its whole top entry with it.
  TTestAction parent("parent", 0, 3);
  auto child = std::make_unique<TTestAction>("child", 0, 4);
  child->FailSave = true;
  parent.SubActions().Add(std::move(child));
  // The parent could be saved by itself; the error rises from its child, one level down, and the
  // parent's entry must go too.
  EXPECT_EQ(ErrorOf([&] { record->AddAction(parent, 0); }), "сбой записи действия"_cp);
  ASSERT_EQ(record->MainList().Count(), 1);
  EXPECT_EQ(static_cast<TTestAction&>(*record->MainList().LoadAction(1)).Name, "kept");
  // Adding after two failures shows that the list is still usable: the new action becomes entry 2,
  // right after "kept".
  record->AddAction(TTestAction("next", 0, 5), 0);
  EXPECT_EQ(record->MainList().Count(), 2);
}

// An action of a class that is not in the registry.
class TUnlistedAction : public TCustomTransactionAction {
  // The class name given here is the one that the refusal message quotes.
  ZN_ACTION_CLASS(TUnlistedAction, TCustomTransactionAction)

 public:
  static std::string ClassGetCaption() { return "unlisted"; }
  static std::string ClassGetHint() { return "unlisted"; }

 protected:
  void Execute() override {}
};

// A data action that is also absent from the registry. Unlike TUnlistedAction it can be put in a
// TOMDataActionList, which lets the test reach the cast made by AddActions.
class TPlainDataAction : public TOMDataAction {
  ZN_ACTION_CLASS(TPlainDataAction, TOMDataAction)

 public:
  static std::string ClassGetCaption() { return "plain"; }
  static std::string ClassGetHint() { return "plain"; }

 protected:
  void Execute() override {}
};

TEST_F(TransactionRecordTest, WhatTheRegistryCannotNameIsRefused) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(1, 0);
  EXPECT_EQ(ErrorOf([&] { record->AddAction(TUnlistedAction(), 0); }),
            "Класс действия TUnlistedAction не зарегистрирован"_cp);
  EXPECT_EQ(record->MainList().Count(), 0);
  TOMDataActionList mixed;
  mixed.Add(std::make_unique<TPlainDataAction>());
  // The list is refused with a cast error, not with the message about an unregistered class that
  // AddAction gives above.
  EXPECT_THROW(TTransaction::AddActions(mixed, record->DeferredList()), EInvalidCast);

  // An entry whose class index the registry does not have, or whose record is damaged.
  record->AddAction(TTestAction("a", 0, 0), 0);
  // The first four bytes are the class index, here 99, while the registry holds only class 1.
  uint8_t bad[8] = {99, 0, 0, 0, 0, 0, 0, 0};
  record->MainList().Point().WriteRawAt(1, kActRecord, bad, 8);
  EXPECT_THROW(record->MainList().LoadAction(1), EListError);
  // The same entry now keeps five of its eight bytes. The index still reads 99, yet the error is
  // about a damaged record, so the size is checked before the class is looked up.
  record->MainList().Point().WriteRawAt(1, kActRecord, bad, 5);
  EXPECT_EQ(ErrorOf([&] { record->MainList().LoadAction(1); }),
            "Запись действия в транзакции повреждена"_cp);
}

TEST_F(TransactionRecordTest, AnExtractedPointKeepsTheBlock) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(5, 0);
  record->AddAction(TTestAction("a", 0, 0), 0);
  std::unique_ptr<HDSPPtrImpl> point = record->ExtractPoint();
  // The record is destroyed before the point is used, so what follows can succeed only if the
  // point took over ownership of the block.
  record.reset();
  ASSERT_NE(point, nullptr);
  EXPECT_TRUE(point->IsOwned());
  std::unique_ptr<TTransaction> again = TTransaction::CreateOver(point->GetData(), false);
  EXPECT_EQ(again->MainList().Count(), 1);
  EXPECT_EQ(again->GetNumber(), 5);
}

}  // namespace
}  // namespace zn
