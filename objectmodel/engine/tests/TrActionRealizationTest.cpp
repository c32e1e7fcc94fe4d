// The data actions: the registry's stored order, their saved forms in exact bytes,
// loads of damaged records, descriptions, copies, and what each asks the data engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Routes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;

// A slash separates the elements and a dot gives an element its second number, so "3/4.2" is the
// pairs (3, 0) and (4, 2). The caller owns the result and hands it on to a setter.
std::unique_ptr<TAtomPath> Path(std::string_view text) {
  auto path = std::make_unique<TAtomPath>();
  path->SetAsString(text);
  return path;
}

std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido) {
  return TAtomDataAddr::CreateIdo(ido);
}

// The raw cell of child index of the point (empty when there is none).
std::vector<uint8_t> ChildData(const HDSPPtrImpl& point, int32_t index) {
  int32_t size = 0;
  // The null check keeps a missing child from being used as a byte range. A missing child and one
  // of zero length therefore look the same to the tests.
  const auto* data = static_cast<const uint8_t*>(point.ReadRawAt(index, 0, size));
  return data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

// Writes the action into a new point that the caller owns, so each call gives a separate record.
std::unique_ptr<HDSPPtrImpl> Saved(const TCustomTransactionAction& action) {
  std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
  action.SaveToPoint(*point);
  return point;
}

// Loads into a default-constructed T, so whatever the record doesn't carry keeps the constructor's
// value. The helper does not check that the point was saved from the same class; the caller has to
// pick a matching T.
template <typename T>
std::unique_ptr<T> Loaded(const HDSPPtrImpl& point) {
  auto action = std::make_unique<T>();
  action->LoadFromPoint(point);
  return action;
}

// The action list is shared by the whole process, so it is registered both before and after each
// test. A test that restarts the list thus leaves it filled for the next one. Registering again
// must not add the classes twice, since the tests count on 26 entries.
class TrActionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTransactionActions(); }
  void TearDown() override { RegisterTransactionActions(); }
};

TEST_F(TrActionRegistryTest, TheClassesKeepTheirStoredNumbers) {
  TTransactionActionList& list = *TransactionActionList();
  // An assertion that stops the test, so that the lookups by number below don't run on a list of
  // another length.
  ASSERT_EQ(list.Count(), 26);
  // The numbers are positions counted from 1, and the table samples twelve of the 26. A class
  // inserted in the middle would shift the ones after it: something added before position 5 would
  // move TActionSetAtomValue to 6 and fail here.
  const std::vector<std::pair<int32_t, const TClassInfo*>> expected = {
      {1, &TActionDObjSetCurrent::StaticClass()},      {5, &TActionSetAtomValue::StaticClass()},
      {10, &TActionCreateNewObject::StaticClass()},    {11, &TActionNewMeta::StaticClass()},
      {12, &TActionNewScenario::StaticClass()},        {18, &TActionMetaOnNewMetaAfter::StaticClass()},
      {22, &TDisappearObj::StaticClass()},             {26, &TActionListTotalize::StaticClass()},
      {2, &TActionDObjDelete::StaticClass()},          {8, &TActionRecalc::StaticClass()},
      {19, &TActionSetAtomValue2::StaticClass()},      {24, &TActionListErase::StaticClass()},
  };
  for (const auto& [number, actionClass] : expected) {
    // Addresses are compared, not names, so StaticClass() has to give the same object on every
    // call. The next check goes the other way, from class to number.
    EXPECT_EQ(&list.GetClass(number), actionClass) << number;
    EXPECT_EQ(list.IndexOf(*actionClass), number);
  }
  // These classes are not in the list. IndexOf answers 0 for them, which cannot be mistaken for an
  // entry because the numbers start at 1.
  for (const TClassInfo* inner :
       {&TActionDObjDeleteOptional::StaticClass(), &TActionNewObjState::StaticClass(),
        &TActionObjInit::StaticClass(), &TActionDObjDeleteEx::StaticClass(),
        &TActionValSetState::StaticClass(), &TActionValClearing::StaticClass()})
    EXPECT_EQ(list.IndexOf(*inner), 0) << inner->Name;
}

TEST_F(TrActionRegistryTest, ARecordReadAfterANewStartMapsEveryEntryToTheSameClass) {
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(1, 0);
  TTransactionActionList& list = *TransactionActionList();
  std::vector<std::string> names;
  // Adds one default action of each class in list order, so the action at position n of the record
  // belongs to class number n.
  for (int32_t n = 1; n <= list.Count(); ++n) {
    std::unique_ptr<TCustomTransactionAction> action = list.GetClass(n).Create();
    // The 4-byte children some classes require are there in every saved form.
    record->AddAction(*action, 0);
    // The names are kept as strings of their own, so they can still be compared after the list has
    // been started anew.
    names.emplace_back(action->ClassName());
  }
  std::unique_ptr<HDSPPtrImpl> block = record->ExtractPoint();
  // The record is read back from a copied cell, not from the live transaction. stored keeps
  // ownership of that cell and is declared before again, so it is destroyed after the transaction
  // laid over it.
  TCellPtr stored(CellObjCopy(block->GetData()));
  // The restart has to come before the registration, which then numbers the classes afresh.
  // Reading the record only after both steps shows that its entries don't depend on the earlier
  // registration.
  StartTransactionActionList();
  RegisterTransactionActions();
  std::unique_ptr<TTransaction> again = TTransaction::CreateOver(stored.get(), false);
  TActionList& reread = again->MainList();
  // Stops here on a wrong count, because the loop uses the positions to index names. Actions count
  // from 1 and the vector from 0, hence i - 1.
  ASSERT_EQ(reread.Count(), 26);
  for (int32_t i = 1; i <= reread.Count(); ++i)
    EXPECT_EQ(std::string(reread.LoadAction(i)->ClassName()), names[static_cast<size_t>(i - 1)]);
}

// --- Saved forms ---------------------------------------------------------------------

TEST(TrActionSavedFormTest, SetAtomValueWritesPathValueAndFunctional) {
  TActionSetAtomValue action;
  action.SetPath(Path("3/4.2"));
  const uint8_t value[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  action.SetData(value, 10);
  action.SetOutFunc(7);
  std::unique_ptr<HDSPPtrImpl> point = Saved(action);
  // Each path element takes two little-endian 32-bit numbers: 3 and 0 for "3", then 4 and 2 for
  // "4.2", 16 bytes in all. An element without a dot stores 0 as its second number.
  EXPECT_EQ(ChildData(*point, 1), HexBytes("03 00 00 00 00 00 00 00 04 00 00 00 02 00 00 00"));
  EXPECT_EQ(ChildData(*point, 3), std::vector<uint8_t>(value, value + 10));
  EXPECT_EQ(ChildData(*point, 5), HexBytes("07 00 00 00"));
  EXPECT_EQ(action.GetDescription(), "set: path=3/4.2 size=10 outfunc=7");

  std::unique_ptr<TActionSetAtomValue> back = Loaded<TActionSetAtomValue>(*point);
  EXPECT_EQ(back->PathText(), "3/4.2");
  EXPECT_EQ(back->Data(), action.Data());
  EXPECT_EQ(back->OutFunc(), 7);

  // Functional 0 comes back as 0; a record without child 5 leaves the number as it was.
  action.SetOutFunc(0);
  EXPECT_EQ(Loaded<TActionSetAtomValue>(*Saved(action))->OutFunc(), 0);
  std::unique_ptr<HDSPPtrImpl> without = HDSPPtrImpl::Create(true);
  // Only the path is written, with its 16 bytes, so children 3 and 5 are absent. The temporary
  // vector lives until the end of the call, which keeps the data() pointer valid.
  without->WriteRawAt(1, ChildData(*point, 1).data(), 16);
  TActionSetAtomValue kept;
  // A value other than 0 is set before the load; otherwise an untouched number could not be told
  // from one reset to 0.
  kept.SetOutFunc(9);
  kept.LoadFromPoint(*without);
  EXPECT_EQ(kept.OutFunc(), 9);
  EXPECT_TRUE(kept.Data().empty());
}

TEST(TrActionSavedFormTest, CreateNewObjectNeedsBothNumbers) {
  TActionCreateNewObject action;
  action.SetTypeId(40);
  action.SetIdo(57);
  std::unique_ptr<HDSPPtrImpl> point = Saved(action);
  // 40 is 0x28 and 57 is 0x39, each stored as four bytes with the lowest first.
  EXPECT_EQ(ChildData(*point, 1), HexBytes("28 00 00 00"));
  EXPECT_EQ(ChildData(*point, 2), HexBytes("39 00 00 00"));
  EXPECT_EQ(action.GetDescription(), "new: type=40 ido=57");
  EXPECT_EQ(Loaded<TActionCreateNewObject>(*point)->Ido(), 57u);

  std::unique_ptr<HDSPPtrImpl> damaged = HDSPPtrImpl::Create(true);
  // Child 1 is valid and child 2 is missing, so the load fails on the second number after the
  // first could have been read.
  damaged->WriteRawAt(1, ChildData(*point, 1).data(), 4);
  TActionCreateNewObject load;
  // A marker for the check after the failed load: if the object number were assigned before the
  // record had been checked, the 5 would be lost.
  load.SetIdo(5);
  const std::string error = ErrorOf([&] { load.LoadFromPoint(*damaged); });
  EXPECT_NE(error.find("TActionCreateNewObject"), std::string::npos) << error;
  // The message has to name the missing child as well as the class. The class name has no digit in
  // it, so it cannot satisfy this search by itself.
  EXPECT_NE(error.find("2"), std::string::npos) << error;
  EXPECT_EQ(load.Ido(), 5u) << "a failed load changes nothing";

  // Reset forgets the object, so that the next execution creates a new one.
  action.Flag = 3;
  action.Reset();
  EXPECT_EQ(action.Ido(), 0u);
  EXPECT_EQ(action.Flag, 0);
}

TEST(TrActionSavedFormTest, RequiredNumbersOfOtherClasses) {
  struct TCase {
    const char* name;
    // A factory and not an instance, because each case needs three fresh actions: one for the
    // failing load, one to save and one to load that saved form.
    std::function<std::unique_ptr<TCustomTransactionAction>()> make;
  };
  const std::vector<TCase> cases = {
      {"TDisappearObj", [] { return std::make_unique<TDisappearObj>(); }},
      {"TActionDObjDeleteEx", [] { return std::make_unique<TActionDObjDeleteEx>(); }},
      {"TActionRecalcPath", [] { return std::make_unique<TActionRecalcPath>(); }},
      {"TActionClearPath", [] { return std::make_unique<TActionClearPath>(); }},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<HDSPPtrImpl> empty = HDSPPtrImpl::Create(true);
    std::unique_ptr<TCustomTransactionAction> action = c.make();
    const std::string error = ErrorOf([&] { action->LoadFromPoint(*empty); });
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    // Their own saved forms load.
    std::unique_ptr<TCustomTransactionAction> again = c.make();
    // No expectation is needed, since an exception from the load fails the test. The temporary
    // point and the action it was saved from live until the end of the statement.
    again->LoadFromPoint(*Saved(*c.make()));
  }
}

TEST(TrActionSavedFormTest, PathOnlyActionsAreOneRawCell) {
  TActionRecalc action;
  action.SetPath(Path("3/4.2"));
  std::unique_ptr<HDSPPtrImpl> point = Saved(action);
  int32_t size = 0;
  // The path is the point's own cell and not a child, so it is read without an index. The size is
  // asserted before raw + 16 is formed, which keeps the range inside the cell.
  const auto* raw = static_cast<const uint8_t*>(point->ReadRaw(size));
  ASSERT_EQ(size, 16);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 16),
            HexBytes("03 00 00 00 00 00 00 00 04 00 00 00 02 00 00 00"));
  EXPECT_EQ(point->ChildCount(), 0);
  EXPECT_EQ(Loaded<TActionRecalc>(*point)->PathText(), "3/4.2");
  // Descriptions are held in code page 1251, and _cp converts the literal to it. A plain UTF-8
  // literal would differ in every Cyrillic letter.
  EXPECT_EQ(action.GetDescription(), "перерасчет: path=3/4.2"_cp);
}

TEST(TrActionSavedFormTest, ObjectAndPathRoundTrip) {
  TActionRecalc2 action;
  action.SetObjAddr(Addr(12));
  action.SetPath(Path("5/6.1"));
  std::unique_ptr<HDSPPtrImpl> point = Saved(action);
  std::unique_ptr<TActionRecalc2> back = Loaded<TActionRecalc2>(*point);
  EXPECT_EQ(back->ObjAddr()->GetIdo(), 12u);
  EXPECT_EQ(back->Path()->GetAsString(), "5/6.1");
  EXPECT_EQ(back->GetDescription(), "перерасчет персональный: obj=12  path=5/6.1"_cp);
  // Only child 1: the path loads as a null path.
  std::unique_ptr<HDSPPtrImpl> only = HDSPPtrImpl::Create(true);
  only->WriteRawAt(1, ChildData(*point, 1).data(), static_cast<int32_t>(ChildData(*point, 1).size()));
  std::unique_ptr<TActionRecalc2> half = Loaded<TActionRecalc2>(*only);
  // A missing path child gives a path object whose IsNull() is true, not a null pointer, so
  // callers can use Path() after such a load.
  ASSERT_NE(half->Path(), nullptr);
  EXPECT_TRUE(half->Path()->IsNull());
  EXPECT_EQ(half->ObjAddr()->GetIdo(), 12u);

  TActionListInsert insert;
  insert.SetPath(Path("7"));
  // The length is passed explicitly and leaves out the literal's closing zero: "ab" is stored as
  // 61 62, and the description reports keyS=2.
  insert.SetKey("ab", 2);
  insert.SetData("xyz", 3);
  std::unique_ptr<HDSPPtrImpl> list = Saved(insert);
  EXPECT_EQ(ChildData(*list, 2), HexBytes("61 62"));
  EXPECT_EQ(ChildData(*list, 3), HexBytes("78 79 7A"));
  EXPECT_EQ(Loaded<TActionListInsert>(*list)->Key(), insert.Key());
  EXPECT_EQ(insert.GetDescription(), "вставка в список: path=7 keyS=2 DataS=3"_cp);
}

// --- Descriptions and copies ---------------------------------------------------------

TEST(TrActionTextTest, DescriptionsAndCaptions) {
  TDisappearObj disappear;
  EXPECT_EQ(disappear.GetDescription(), "нет описания"_cp);
  TActionDObjSetCurrent current;
  current.SetObjAddr(Addr(9));
  const std::string text = current.GetDescription();
  EXPECT_EQ(text, "сurr: obj=9 "_cp);
  // The first letter of the expected text is the Cyrillic one, byte F1 in code page 1251. It looks
  // just like the Latin c, byte 63, so retyping the text on a Latin keyboard would break the
  // comparison.
  EXPECT_EQ(static_cast<uint8_t>(text[0]), 0xF1) << "the Cyrillic letter";
  TActionDObjDeleteOptional optional;
  optional.SetObjAddr(Addr(4));
  // Nothing sets the flag here, so true is its default, and the description prints true as -1.
  EXPECT_EQ(optional.GetDescription(), "[SYSTEM] удалить опционально: 4  isOptional = -1"_cp);
  EXPECT_TRUE(optional.IsOptional());
  TActionNewObjState state;
  state.SetObjAddr(Addr(4));
  state.SetState(true);
  EXPECT_EQ(state.GetDescription(), "[SYSTEM] смена состояния объекта : 4  / норама -> удален"_cp);
  EXPECT_EQ(TActionListInsert::ClassGetCaption(), "добавить элемент в писок"_cp);
  EXPECT_EQ(TActionBlinkValue::ClassGetHint(),
            "мигнуть значением: сохр. старое, очистить, вписать старое"_cp);
  EXPECT_EQ(TActionRecalc::ClassGetHint(), "перерасчет"_cp) << "a hint defaults to the caption";
  EXPECT_FALSE(current.isReexecutable());
  EXPECT_FALSE(disappear.isReexecutable());
  EXPECT_TRUE(TActionRecalc().isReexecutable());
  EXPECT_EQ(current.GetTargetObj()->GetIdo(), 9u);
  // An action that has no object of its own answers with a null pointer, so callers have to check
  // before using the target.
  EXPECT_EQ(TActionRecalc().GetTargetObj(), nullptr);
}

TEST(TrActionTextTest, AssignCopiesDeepOnly) {
  TActionSetAtomValue2 source;
  source.SetPath(Path("4"));
  source.SetData("ab", 2);
  source.SetOutFunc(3);
  source.SetAddr(Addr(8));
  source.NoEffect = true;
  std::unique_ptr<TOMDataAction> copy = TOMDataAction::Clone(source, true);
  // The cast is to a reference, so a clone of another class throws and fails the test.
  auto& same = dynamic_cast<TActionSetAtomValue2&>(*copy);
  EXPECT_EQ(same.GetDescription(), source.GetDescription());
  // The pointers must differ: each action holds its own address object, and changing or destroying
  // one leaves the other alone.
  EXPECT_NE(same.Addr(), source.Addr());
  EXPECT_TRUE(same.NoEffect);
  TActionSetAtomValue2 target;
  // Passing false asks for a copy that is not deep, which is refused with an error instead of
  // sharing the parts.
  EXPECT_EQ(ErrorOf([&] { target.Assign(source, false); }),
            "данный тип клонирования не поддерживается"_cp);
}

// --- Execution through the data engine ------------------------------------------------

class TrActionExecuteTest : public test::TransactionTest {
 protected:
  // The cast is unchecked, so it holds only while the fixture's engine is given a TTestDataEngine.
  test::TTestDataEngine& Data() { return static_cast<test::TTestDataEngine&>(Engine().DataEngine()); }
};

TEST_F(TrActionExecuteTest, ActionsAskTheEngineForTheirOperation) {
  Engine().BeginModify(0, false, 0.0);
  TActionCreateNewObject create;
  create.SetTypeId(40);
  Context().ExecuteAction(create);
  // The number comes from the data engine: the action went in with 0, as "create 40 0" in the call
  // list shows, and execution stored the 77 it got back.
  EXPECT_EQ(create.Ido(), 77u);
  TActionDObjDelete del;
  del.SetObjAddr(Addr(77));
  Context().ExecuteAction(del);
  TDisappearObj disappear;
  disappear.SetIdo(77);
  Context().ExecuteAction(disappear);
  TActionClearPath clear;
  clear.SetObjAddr(Addr(5));
  clear.SetPath(Path("4"));
  clear.SetTypeFilter(33);
  Context().ExecuteAction(clear);
  TActionPeriodClosing period;
  // This action fails with its own error and leaves no entry in the call list, so five executed
  // actions give only four calls.
  EXPECT_EQ(ErrorOf([&] { Context().ExecuteAction(period); }), "пусто"_cp);
  Engine().EndModify(false);
  // Compares the whole list, so the order and the absence of further calls count too, including
  // calls made while the modification is closed.
  EXPECT_EQ(Data().Calls, (std::vector<std::string>{"create 40 0", "delete 77  0", "disappear 77",
                                                    "clearpath 5  4 33"}));
}

TEST_F(TrActionExecuteTest, SettingTheCurrentObjectTwiceHasNoEffect) {
  CreateObject(5, 1);
  Engine().BeginModify(0, false, 0.0);
  TActionDObjSetCurrent first;
  first.SetObjAddr(Addr(5));
  Context().ExecuteAction(first);
  EXPECT_FALSE(first.NoEffect);
  // A new action is used so that its NoEffect starts out fresh. The flag then comes from finding
  // object 5 already current, not from anything the first action kept.
  TActionDObjSetCurrent second;
  second.SetObjAddr(Addr(5));
  Context().ExecuteAction(second);
  EXPECT_TRUE(second.NoEffect);
  Engine().EndModify(false);
}

}  // namespace
}  // namespace zn
