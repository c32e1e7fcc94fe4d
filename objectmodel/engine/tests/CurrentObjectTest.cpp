// The session's current object: the stamps recorded actions carry, the record of the
// object they change, the current object around queued actions and nested blocks, the
// root object and the data version, and the metadata watch over the super-object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omValueIterators.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/tests/ValueFixture.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"

namespace zn::test {
namespace {

using CurrentObjectTest = ValueTest;

// Both actions run on object 10 in one modify block, and their records are read back from the
// transaction's main list. Each record's stamp links to the previous change of the same object: 0
// for the first, then the first action's number, so the two form a chain.
TEST_F(CurrentObjectTest, RecordedActionsOnOneObjectCarryChainedStamps) {
  // Taken before the block opens and compared after it ends, so the check does not depend on
  // accesses that were already open.
  const int32_t accesses = gOpenObjectAccessCount.load();
  // The 7 given here is the user the object's record must name after the actions.
  Engine().BeginModify(7, false, 0.0);
  {
    NewObject(*item_, 10);
    Context().SetCurrentObject(TStructValImpl::CreateByIdo(10));
    // The change time is bracketed by this reading and a later one, so the test needs no fixed
    // clock.
    const double before = Now();
    TTestAction first("first", 0, 1);
    TTestAction second("second", 0, 2);
    ASSERT_TRUE(Context().ExecuteAction(first));
    // Kept before the second action runs, because the running number read afterwards is the one
    // the object's record must show.
    const int32_t firstNumber = Context().RunningActionNumber();
    ASSERT_TRUE(Context().ExecuteAction(second));

    const TActionList& list = Context().Transaction()->MainList();
    ASSERT_EQ(list.Count(), 2);
    int32_t classIndex = 0;
    // Starts at -1 so that the expected 0 can only come from ReadRecord.
    int32_t stamp = -1;
    list.ReadRecord(1, classIndex, stamp);
    EXPECT_EQ(stamp, 0) << "the object was not changed by an action before";
    list.ReadRecord(2, classIndex, stamp);
    EXPECT_EQ(stamp, firstNumber) << "the second key is the first action's number";

    // The cast is to a reference, so a point of another class throws here and fails the test.
    TObjRecord record =
        dynamic_cast<HDSPServiceImpl&>(*Context().GetCurrentObject()->Point()).Record();
    EXPECT_EQ(record.ChangeNumber(), static_cast<uint32_t>(Context().RunningActionNumber()));
    EXPECT_EQ(record.UserIdo(), 7u);
    EXPECT_GE(record.ChangeTime(), before);
    EXPECT_LE(record.ChangeTime(), Now());
  }
  Engine().EndModify(false);
  EXPECT_EQ(gOpenObjectAccessCount.load(), accesses)
      << "the current object let its access go with its block";
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

// The outer action queues another that makes object 42 current; once both are done, object 10 must
// be current again.
TEST_F(CurrentObjectTest, QueuedActionsLeaveTheCurrentObjectAsTheyFoundIt) {
  Engine().BeginModify(0, false, 0.0);
  {
    NewObject(*item_, 10);
    NewObject(*item_, 42);
    Context().SetCurrentObject(TStructValImpl::CreateByIdo(10));
    std::vector<uint32_t> seen;
    // The hook is set on the class, not on one action, so the name check keeps the outer action
    // from switching the object.
    TTestAction::OnExecute = [&](TTestAction& action) {
      if (action.Name != "queued") return;
      // The result tells whether the current object changed: true going from 10 to 42, false when
      // 42 is asked for again.
      EXPECT_TRUE(Context().Engine().SetCurrentByAddr(*TAtomDataAddr::CreateIdo(42)));
      EXPECT_FALSE(Context().Engine().SetCurrentByAddr(*TAtomDataAddr::CreateIdo(42)))
          << "already current";
      seen.push_back(Context().GetCurrentObject()->GetIdo());
    };
    TTestAction outer("outer", 0, 1);
    outer.ToQueue.push_back(std::make_unique<TTestAction>("queued", 0, 2));
    ASSERT_TRUE(Context().ExecuteAction(outer));
    // Proves that the queued action ran once and saw 42; without this, the check for 10 below
    // would also pass if nothing had been switched.
    EXPECT_EQ(seen, (std::vector<uint32_t>{42}));
    ASSERT_NE(Context().GetCurrentObject(), nullptr);
    EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), 10u);

    // A nested block starts with a copy of its parent's current object.
    Context().OpenState(false);
    ASSERT_NE(Context().GetCurrentObject(), nullptr);
    EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), 10u);
    Context().CloseBlock(false);
    // Taking the object moves it out to the caller, which leaves the block with none.
    EXPECT_EQ(Context().TakeCurrentObject()->GetIdo(), 10u);
    EXPECT_EQ(Context().GetCurrentObject(), nullptr);
  }
  Engine().EndModify(false);
}

TEST_F(CurrentObjectTest, AReplacedCurrentObjectLivesUntilItsBlockIsResetOrEnds) {
  // What runs on the current object borrows it while an action it reaches makes another
  // object current; the borrowed one must stay usable to the end of the block.
  const int32_t accesses = gOpenObjectAccessCount.load();
  Engine().BeginModify(0, false, 0.0);
  {
    NewObject(*item_, 10);
    NewObject(*item_, 42);
    NewObject(*item_, 43);
    Context().SetCurrentObject(TStructValImpl::CreateByIdo(10));
    // A raw pointer that owns nothing; it is used again after two replacements, so it relies on
    // the block keeping the replaced object.
    TStructValImpl* borrowed = Context().GetCurrentObject();
    // The hook captures this by reference, so assigning 43 later redirects it without installing a
    // new one.
    uint32_t next = 42;
    TTestAction::OnExecute = [&](TTestAction&) {
      ASSERT_TRUE(Context().Engine().SetCurrentByAddr(*TAtomDataAddr::CreateIdo(next)));
    };
    TTestAction first("first", 0, 1);
    ASSERT_TRUE(Context().ExecuteAction(first));
    ASSERT_EQ(Context().GetCurrentObject()->GetIdo(), 42u);
    TStructValImpl* second = Context().GetCurrentObject();
    next = 43;
    TTestAction again("again", 0, 2);
    ASSERT_TRUE(Context().ExecuteAction(again));
    ASSERT_EQ(Context().GetCurrentObject()->GetIdo(), 43u);

    // Both replaced objects still read and write their own records.
    const std::tuple<TStructValImpl*, uint32_t, int> replaced[] = {{borrowed, 10, 5},
                                                                   {second, 42, 6}};
    // Each value is written through the old pointer and read through a newly opened object, which
    // shows that the write reached the record. The values 5 and 6 differ so that a mix-up between
    // objects 10 and 42 would show.
    for (auto [object, ido, value] : replaced) {
      EXPECT_EQ(object->GetIdo(), ido);
      EXPECT_EQ(object->GetType(), item_);
      object->WriteValue(3, 0, Number(value).get());
      std::unique_ptr<TCustomVal> read = TStructValImpl::CreateByIdo(ido)->GetAttrVal(3, 0);
      EXPECT_EQ(ValAsFloat(read.get(), 0), value) << ido;
    }
    // Handing the current object over still gives the caller the one that is current.
    std::unique_ptr<TStructValImpl> taken = Context().TakeCurrentObject();
    EXPECT_EQ(taken->GetIdo(), 43u);
    EXPECT_EQ(Context().GetCurrentObject(), nullptr);
    // Put back so that the block ends with a current object as well as the two replaced ones to
    // release.
    Context().SetCurrentObject(std::move(taken));
  }
  Engine().EndModify(false);
  EXPECT_EQ(gOpenObjectAccessCount.load(), accesses) << "the block's end lets the retired go";

  // A reset lets the retired objects' accesses go with the current one's, before the
  // changes they were opened on are discarded.
  Engine().BeginModify(0, false, 0.0);
  {
    NewObject(*item_, 50);
    NewObject(*item_, 51);
    Context().SetCurrentObject(TStructValImpl::CreateByIdo(50));
    // Replaces 50 by a direct call instead of from within an action, so the reset has one retired
    // and one current access to close.
    Context().SetCurrentObject(TStructValImpl::CreateByIdo(51));
    Context().CurrentBlock().Reset();
    EXPECT_EQ(Context().GetCurrentObject(), nullptr);
    EXPECT_EQ(gOpenObjectAccessCount.load(), accesses) << "nothing retired is left open";
    EXPECT_FALSE(Context().IsObjectAlive(50)) << "the changes were discarded";
  }
  Engine().EndModify(false);
}

TEST(DObjRef, OnlyAnOwningReferenceHandsItsValueOver) {
  TStructValImpl borrowed;
  // With false the reference only borrows. Take must then give nothing, since a unique_ptr to this
  // stack object would delete it.
  TDObjRef reference(&borrowed, false);
  EXPECT_EQ(reference.Take(), nullptr);
  EXPECT_EQ(reference.GetVal(), &borrowed) << "left as it was";
  EXPECT_EQ(TDObjRef::GetVal(nullptr), nullptr);

  TDObjRef owning(std::make_unique<TStructValImpl>());
  // Remembered before Take to show that the same object is handed over, not a copy.
  TStructValImpl* held = owning.GetVal();
  std::unique_ptr<TStructValImpl> taken = owning.Take();
  EXPECT_EQ(taken.get(), held);
  EXPECT_EQ(owning.GetVal(), nullptr);
  EXPECT_FALSE(owning.Owns());
}

TEST_F(CurrentObjectTest, TheRootObjectHoldsTheDataVersion) {
  Engine().BeginModify(0, false, 0.0);
  {
    EXPECT_EQ(Context().Engine().GetDataVersion(), 0) << "no data-version attribute";
    TType* super = decl_->Types().SuperClassType();
    AddAttr(*super, "Класс"_cp, number_);
    AddAttr(*super, "Удален"_cp, logic_);
    // The GUID marks the attribute that holds the version. It is the third one added, hence the
    // write at IDA 3 below.
    AddAttr(*super, "Версия данных"_cp, number_)->GUID = metastd::kDataVersionGUID;
    std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateNewObject(*super, 1);
    // The fraction tells cutting from rounding: 17.9 must give version 17, where rounding would
    // give 18.
    root->WriteValue(3, 0, Number(17.9).get());
    std::unique_ptr<TStructValImpl> read = Context().Engine().GetRootObject();
    EXPECT_EQ(read->GetIdo(), 1u);
    EXPECT_EQ(read->GetType(), super);
    EXPECT_EQ(Context().Engine().GetDataVersion(), 17);
  }
  Engine().EndModify(false);
}

// The access layer's services as the metadata watch uses them.
class TWatchServices : public TAccessLayerServices {
 public:
  // Logs the call in the same list as the recalculations, so the test can check their order. The
  // address text of object 1 ends in a blank, hence the expected "current 1 ".
  bool SetCurrentObjectAction(const TAtomDataAddr& object) override {
    Calls.push_back("current " + object.GetAsString());
    return true;
  }
  bool SetCurrentObjectById(uint32_t) override { return false; }
  bool CreateObjectOfType(const TType&, uint32_t&) override { return false; }
  bool DeleteObjectById(uint32_t) override { return false; }
  bool SetCurrentAttrValue(int32_t, int32_t, std::unique_ptr<TAtomValue>) override { return false; }
  void RecalcAttribute(int32_t ida, int32_t element) override {
    Calls.push_back("recalc " + std::to_string(ida) + "." + std::to_string(element));
  }
  std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t, const TAttr&, int32_t) override {
    return nullptr;
  }
  std::unique_ptr<TCustomVal> GetObjPathValue(uint32_t, const TAtomPath&) override {
    return nullptr;
  }
  std::unique_ptr<TCustomVal> GetObjValueByPath(uint32_t, const TAtomPath&) override {
    return nullptr;
  }
  // Answers from the object's real data, so an attribute that was given a value is told apart from
  // an empty one.
  bool IsValueEmpty(TStructVal& object, int32_t ida, int32_t element) override {
    return static_cast<TStructValImpl&>(object).IsAttrEmpty(ida, element);
  }
  uint32_t SystemUserIdo() override { return 0; }
  void EnsureDefaultUsers() override {}
  void RunDataVersionTasks(TTransactionEngine&) override {}
  void ConvertPersonalStore(const TObjServParams&, int32_t) override {}
  std::vector<std::string> Calls;
};

// The engine watches its metadata.
class MetadataWatchTest : public CurrentObjectTest {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp.
  MetadataWatchTest() { watchFlags_ = 1; }
  void TearDown() override {
    // The services are a member of this fixture registered by pointer, so they are withdrawn
    // before the fixture goes.
    SetAccessLayerServices(nullptr);
    CurrentObjectTest::TearDown();
  }
  TWatchServices services_;
};

TEST_F(MetadataWatchTest, EmptyInitialAttributesOfTheSuperObjectAreRecalculatedOnce) {
  TType* super = decl_->Types().SuperClassType();
  AddAttr(*super, "Класс"_cp, number_);
  AddAttr(*super, "Удален"_cp, logic_);
  // Three cases are set up: Init is auto-filled and empty, Filled is auto-filled but gets the
  // value 1, and Plain is empty without the option. Only Init may be recalculated.
  TAttr* init = AddAttr(*super, "Init", number_);
  init->SetOption(TAttr::isAutoFill, true);
  init->SetCalcFunc(std::make_unique<TCountingCalc>());
  TAttr* filled = AddAttr(*super, "Filled", number_);
  filled->SetOption(TAttr::isAutoFill, true);
  filled->SetCalcFunc(std::make_unique<TCountingCalc>());
  AddAttr(*super, "Plain", number_);
  SetAccessLayerServices(&services_);

  // A store without transactions (state 0) and with its first one (state 1) is not
  // watched yet.
  Engine().BeginModify(0, false, 0.0);
  // The temporary object is destroyed at the end of this statement, so it is gone before the
  // commit.
  TStructValImpl::CreateNewObject(*super, 1)->WriteValue(filled->IDA, 0, Number(1).get());
  Commit();
  Engine().BeginModify(0, false, 0.0);
  Commit();
  EXPECT_TRUE(services_.Calls.empty());

  Engine().BeginModify(0, false, 0.0);
  // On the third block the super-object is made current first and then Init's element 0 is
  // recalculated; Filled and Plain leave no call.
  EXPECT_EQ(services_.Calls,
            (std::vector<std::string>{"current 1 ", "recalc " + std::to_string(init->IDA) + ".0"}));
  Commit();
  Engine().BeginModify(0, false, 0.0);
  Commit();
  // Init's recalculation is only logged here, so it gets no value from it; the count staying at 2
  // therefore comes from the watch running once, not from Init being filled.
  EXPECT_EQ(services_.Calls.size(), 2u) << "once per metadata installed";
}

}  // namespace
}  // namespace zn::test
