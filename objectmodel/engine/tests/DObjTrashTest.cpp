// The recycle bin: what Put refuses, the nesting of Open and Close, the list made by the
// first use on new data, taking out, releasing, the clean-up figures and the automatic
// clean-up after a committed transaction, the bin state of each session context, and the
// bin under the engine's own object lifecycle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/omDObjTrash.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {
namespace {

// The model: the superclass (30) with "Класс", "Удален" and the bin "Корзина" (IDA 3),
// the embedded class "Pos" ("X" at IDA 3) and the class "Doc" ("Класс", "Удален", "Pos" at IDA 3).
// The root object exists from the start; the disappear action is class 2.
class TrashTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    // The disappear action has to be known to the action list before a test commits or destroys
    // anything. It belongs in the set-up because the base fixture has just built the engine the
    // tests will use.
    TransactionActionList()->Register(TDisappearObj::StaticClass());
    auto decl = std::make_unique<TDeclaration>();
    AddStandardTypes(*decl);
    decl->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl->GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    TType* logic = decl->GetType(4);
    TType* number = decl->GetType(15);
    super_ = decl->GetType(30);
    AddAttr(*super_, "Класс"_cp, number);
    AddAttr(*super_, "Удален"_cp, logic);
    // The GUID marks this attribute as the recycle bin. StoredBinList and BinIdos reach it by the
    // fixed number 3, so an attribute added before it would make them read the wrong one.
    AddAttr(*super_, "Корзина"_cp, decl->GetType(29), 0x28)->GUID = metastd::kRecycleBinGUID;
    TType* pos = AddType(*decl, "Pos", tkClass, {31});
    pos_ = pos;
    AddAttr(*pos, "Класс"_cp, number);
    AddAttr(*pos, "Удален"_cp, logic);
    AddAttr(*pos, "X", number);
    doc_ = AddType(*decl, "Doc", tkClass, {31});
    AddAttr(*doc_, "Класс"_cp, number);
    AddAttr(*doc_, "Удален"_cp, logic);
    AddAttr(*doc_, "Pos", pos);
    // super_, pos_ and doc_ were taken from decl before this move. Moving the unique_ptr hands
    // over ownership without relocating the declaration, so the raw pointers stay usable while the
    // engine keeps it.
    Engine().SetMetadataFromDeclaration(std::move(decl), false);
    // The root object is committed before a test body starts. A test that ends with
    // EndModify(false) therefore drops its own objects but still leaves a root, whose attribute
    // names the bin list.
    Engine().BeginModify(0, false, 0.0);
    TStructValImpl::CreateNewObject(*super_, kRootObjectIdo);
    Commit();
  }
  // The pointer form of the cast yields nil when the fixture runs on another data engine, as
  // TrashLifecycleTest does. The hook is dropped before the base tear-down so that a failure
  // installed by a test cannot be raised there.
  void TearDown() override {
    if (auto* data = dynamic_cast<TTestDataEngine*>(&Engine().DataEngine()))
      data->OnDisappear = nullptr;
    TransactionTest::TearDown();
  }

  // The reference cast throws std::bad_cast unless the engine is a TTestDataEngine, so Data and
  // Disappeared are not for TrashLifecycleTest.
  TTestDataEngine& Data() { return dynamic_cast<TTestDataEngine&>(Engine().DataEngine()); }
  TDObjTrash& Bin() { return *Engine().DataEngine().Trash(); }

  // Records an action on a scratch object, so that the transaction is not discarded as
  // empty, and commits.
  void Commit() {
    TTestAction action("commit", scratch_++, 1);
    action.Create = true;
    Context().ExecuteAction(action);
    Engine().EndModify(true);
  }

  // A new object of "Doc" in the thread's write state, deleted when asked.
  std::unique_ptr<TStructValImpl> NewDoc(uint32_t ido, bool deleted = true) {
    // The deleted flag is set straight in the write record and not by the delete action. The
    // object is thus deleted but not yet in the bin, which is the state Put accepts. A modify
    // transaction must be open on the thread.
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*doc_, ido);
    if (deleted)
      dynamic_cast<HDSPServiceImpl&>(*object->Point()).RecordForWrite().SetFlag(kObjRecDeleted, 1);
    return object;
  }
  // Deleted objects ido .. ido + count - 1 put into the bin, inside one Open.
  void PutDeleted(uint32_t ido, int32_t count) {
    // With the outer Open the bin stays open across the Puts, and a newly made list is written to
    // the root once, at the Close. The object made by NewDoc lives only to the end of its Put
    // statement; the bin goes on with its identifier.
    Bin().Open();
    for (int32_t i = 0; i < count; ++i) Bin().Put(*NewDoc(ido + static_cast<uint32_t>(i)));
    Bin().Close();
  }
  uint8_t InBinFlag(uint32_t ido) {
    return HDSPServiceImpl::CreateByIdo(ido)->Record().Flag(kObjRecInRecycleBin);
  }
  // The IDL in the root's bin attribute.
  uint32_t StoredBinList() {
    std::unique_ptr<TCustomVal> node =
        TStructValImpl::CreateByIdo(kRootObjectIdo)->GetAttrVal(3, 0);
    // Zero means that the root names no list yet. The returned identifier is a plain number and
    // does not depend on node, which is freed on return.
    return dynamic_cast<TOuterListValImpl&>(*node).GetListId();
  }
  // The IDOs of the bin, in its order.
  std::vector<uint32_t> BinIdos() {
    std::unique_ptr<TCustomVal> node =
        TStructValImpl::CreateByIdo(kRootObjectIdo)->GetAttrVal(3, 0);
    // list refers into node, so node has to outlive the loop. GetValueAtom reads at the current
    // position, which is why SetPosition comes first in each pass.
    auto& list = dynamic_cast<TOuterListValImpl&>(*node);
    std::vector<uint32_t> idos;
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      idos.push_back(dynamic_cast<TAtomDataAddr&>(*list.GetValueAtom()).GetIdo());
    }
    return idos;
  }
  // Opens a read of its own, so it reports the committed state. The tests call it when the thread
  // has no transaction open, before a BeginModify or after a Commit.
  int32_t CommittedCount() {
    Engine().BeginRead(0, 0);
    const int32_t count = Context().TrashCount();
    Engine().EndRead();
    return count;
  }
  // Keeps just the calls that begin with "disappear ", in the order they were made: rfind with
  // position 0 can match only at the start. Calls grows until a test clears it.
  std::vector<std::string> Disappeared() {
    std::vector<std::string> calls;
    for (const std::string& call : Data().Calls)
      if (call.rfind("disappear ", 0) == 0) calls.push_back(call);
    return calls;
  }

  TType* super_ = nullptr;  // the engine's declaration's
  TType* doc_ = nullptr;
  TType* pos_ = nullptr;
  // Goes up with each Commit, so no two commits of a test record the same scratch object. The
  // start lies far above the identifiers used by the tests, which stay below 10000, so a scratch
  // object never meets a tested one.
  uint32_t scratch_ = 5000000;
};

TEST_F(TrashTest, PutTakesOnlyADeletedTopLevelObjectOnceAndClosesTheBinAfterARefusal) {
  Engine().BeginModify(0, false, 0.0);
  std::unique_ptr<TStructValImpl> live = NewDoc(10, false);
  std::unique_ptr<TStructValImpl> deleted = NewDoc(11);
  // The embedded value is built apart with identifier 0, given X = 4 and written into attribute 3
  // of object 11. CreateStepInto then reaches it through its owner, and HasSteps confirms that the
  // result is a part and not a top-level object.
  std::unique_ptr<TStructValImpl> part =
      TStructValImpl::CreateEmpty(TAtomDataAddr::CreateIdo(0), pos_);
  part->WriteValue(3, 0, TAtomValImpl::Create(TAtomFloat::CreateValue(4), nullptr).get());
  deleted->WriteValue(3, 0, part.get());
  std::unique_ptr<TStructValImpl> embedded = deleted->CreateStepInto(3, 0);
  ASSERT_TRUE(embedded->HasSteps());
  // Put is called here without an Open around it: it opens the bin for itself. The first success
  // sets the flag on which the second refusal in the table depends.
  Bin().Put(*deleted);
  EXPECT_EQ(InBinFlag(11), 1);

  struct TCase {
    TStructValImpl* object;
    const char* message;
  };
  for (const TCase& c :
       {TCase{embedded.get(), "попытка поместить в корзину объект - часть конгломерата"},
        TCase{deleted.get(), "объект помечен, как уже присутствующий в корзине"},
        TCase{live.get(), "попытка поместить в корзину действующий объект"}}) {
    // The engine's messages are in CP1251 while the literals in the table are UTF-8, hence the
    // conversion before comparing.
    EXPECT_EQ(Cp1251ToUtf8(ErrorOf([&] { Bin().Put(*c.object); })), c.message);
    // A refusal must undo the Open made inside Put. If the bin stayed open, a later Close would no
    // longer be the outermost one and a new list would not reach the root.
    EXPECT_FALSE(Bin().IsOpen());
  }
  EXPECT_EQ(InBinFlag(10), 0);
  EXPECT_EQ(BinIdos(), (std::vector<uint32_t>{11}));
  Engine().EndModify(false);
}

TEST_F(TrashTest, OpenAndCloseNestAndGuardTheirUse) {
  Engine().BeginModify(0, false, 0.0);
  // Count does not open the bin by itself, unlike Put and TrashCount. Close without a matching
  // Open is refused too, so the nesting depth cannot fall below zero.
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf([&] { Bin().Count(); })), "некорректный доступ к корзине ");
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf([&] { Bin().Close(); })), "алгоритмическая ошибка");
  Bin().Open();
  Bin().Open();
  Bin().Put(*NewDoc(10));
  // Two Opens make the depth 2 and this Close brings it to 1, so the bin is still open and Count
  // still answers. The Put in between has opened and closed its own level without disturbing the
  // outer two.
  Bin().Close();
  EXPECT_TRUE(Bin().IsOpen());
  EXPECT_EQ(Bin().Count(), 1);
  EXPECT_EQ(StoredBinList(), 0u) << "the new list is written when the outermost use closes";
  Bin().Close();
  EXPECT_FALSE(Bin().IsOpen());
  EXPECT_NE(StoredBinList(), 0u);
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf([&] { Bin().Close(); })), "алгоритмическая ошибка");
  Engine().EndModify(false);
}

TEST_F(TrashTest, TheListMadeByTheFirstPutIsStoredAndTakingOutClearsTheFlag) {
  EXPECT_EQ(CommittedCount(), 0);
  Engine().BeginModify(0, false, 0.0);
  PutDeleted(20, 3);
  Commit();
  EXPECT_EQ(CommittedCount(), 3);

  Engine().BeginModify(0, false, 0.0);
  const uint32_t idl = StoredBinList();
  // The object is made anew from its identifier: taking out works on the stored record and needs
  // neither the instance that was put in nor an Open by the caller.
  Bin().TakeOut(*TStructValImpl::CreateByIdo(21));
  EXPECT_EQ(InBinFlag(21), 0);
  EXPECT_EQ(InBinFlag(22), 1);
  PutDeleted(10, 1);
  EXPECT_EQ(StoredBinList(), idl) << "an existing list is not written again";
  // Object 10 was put in last but stands first, so the bin is ordered by identifier and not by
  // time of arrival. Release and Clean start from the front, which decides what they destroy.
  EXPECT_EQ(BinIdos(), (std::vector<uint32_t>{10, 20, 22}));
  Commit();
  EXPECT_EQ(CommittedCount(), 3);
}

TEST_F(TrashTest, ReleaseDestroysTheFirstObjectsAndNothingForACountBelowOne) {
  struct TCase {
    int32_t count;
    int32_t destroyed;
    std::vector<uint32_t> left;
  };
  // Zero and negative counts destroy nothing, and a count above the content stops at the content:
  // 9 asked of 4 objects destroys 4.
  for (const TCase& c : {TCase{0, 0, {30, 31, 32, 33}}, TCase{-1, 0, {30, 31, 32, 33}},
                         TCase{3, 3, {33}}, TCase{4, 4, {}}, TCase{9, 4, {}}}) {
    SCOPED_TRACE(c.count);
    // The recorded calls outlive the rolled back transaction of the previous case, so they are
    // cleared here. The objects do not, which lets each case use 30 to 33 again.
    Data().Calls.clear();
    Engine().BeginModify(0, false, 0.0);
    PutDeleted(30, 4);
    EXPECT_EQ(Context().TrashRelease(c.count), c.destroyed);
    EXPECT_EQ(BinIdos(), c.left);
    std::vector<std::string> expected;
    for (int32_t i = 0; i < c.destroyed; ++i)
      expected.push_back("disappear " + std::to_string(30 + i));
    EXPECT_EQ(Disappeared(), expected);
    Engine().EndModify(false);
  }
}

TEST_F(TrashTest, AFailedDestructionPassesOnAndKeepsTheObjectInTheBin) {
  Engine().BeginModify(0, false, 0.0);
  PutDeleted(40, 3);
  // The hook fails on the second of three objects: 40 is already destroyed and out of the bin, 41
  // fails and stays, and 42 is never tried. The context is not tolerant, so the handler's own
  // message reaches the caller and the work done on 40 stands until the transaction ends.
  Data().OnDisappear = [](uint32_t ido) {
    if (ido == 41) RaiseError("сбой уничтожения"_cp);
  };
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf([&] { Bin().Release(3); })), "сбой уничтожения");
  EXPECT_FALSE(Bin().IsOpen());
  EXPECT_EQ(BinIdos(), (std::vector<uint32_t>{41, 42}));
  Engine().EndModify(false);
}

// A tolerant context rolls a failed destruction back with every uncommitted change of its
// block, the list the bin holds open among them: the rollback goes through, the release
// fails, and a list made in the transaction is neither kept nor named by the root.
TEST_F(TrashTest, AReleaseRolledBackByATolerantContextFailsAndKeepsTheBinConsistent) {
  // With stored false the bin list is made in the transaction that fails, with stored true it was
  // committed before. The first pass ends without a commit, so the second can create 40 to 42
  // again.
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    // The hook of the previous pass is still installed at this point and would otherwise be in
    // force while the next pass prepares its objects.
    Data().OnDisappear = nullptr;
    if (stored) {
      Engine().BeginModify(0, false, 0.0);
      PutDeleted(40, 3);
      Commit();
    }
    Engine().BeginModify(0, true, 0.0);
    if (!stored) PutDeleted(40, 3);
    Data().OnDisappear = [](uint32_t ido) {
      if (ido == 41) RaiseError("сбой уничтожения"_cp);
    };
    // The rollback swallows the handler's message, so Release reports the surviving object with a
    // text of its own.
    EXPECT_EQ(Cp1251ToUtf8(ErrorOf([&] { Bin().Release(3); })),
              "корзина: объект IDO = 41 не уничтожен");
    EXPECT_FALSE(Bin().IsOpen());
    EXPECT_EQ(StoredBinList() != 0, stored);
    // The rollback also undoes the destruction of 40, which had succeeded. A committed list
    // therefore shows three objects again, while the uncommitted objects and their list are gone
    // altogether.
    const std::vector<uint32_t> kept =
        stored ? std::vector<uint32_t>{40, 41, 42} : std::vector<uint32_t>{};
    EXPECT_EQ(BinIdos(), kept);
    Engine().EndModify(false);
  }
}

TEST_F(TrashTest, CleanLeavesTheKeepMinimumAtMostAThousandAtATime) {
  struct TCase {
    int32_t keep;
    int32_t clear;
    int32_t count;
    int32_t sent;
    const char* line;  // nil: none
  };
  // Cleaning starts only above keep + clear and then goes down to keep. With 10 and 2, 12 objects
  // are left alone and 13 lose 3. With 0 and 0, 1001 objects meet the cap and lose 1000. With 5
  // and -4 the threshold is 1, so 2 objects ask for cleaning, yet none lies above the 5 to keep
  // and nothing is sent or logged.
  for (const TCase& c :
       {TCase{10, 2, 12, 0, nullptr},
        TCase{10, 2, 13, 3, "Корзина. На зачистку отправлено 3 объектов, осталось 10"},
        TCase{0, 0, 1001, 1000, "Корзина. На зачистку отправлено 1000 объектов, осталось 1"},
        TCase{5, -4, 2, 0, nullptr}}) {
    SCOPED_TRACE(c.count);
    Bin().SetParams(TDObjTrashParams{c.keep, c.clear});
    rec_.Reset();
    Engine().BeginModify(0, false, 0.0);
    PutDeleted(100, c.count);
    EXPECT_EQ(Bin().NeedsCleaning(), c.count > c.keep + c.clear);
    EXPECT_EQ(Bin().Clean(), c.sent);
    // Clean leaves the bin closed, and Count refuses a closed bin, so the test opens it for the
    // check.
    Bin().Open();
    EXPECT_EQ(Bin().Count(), c.count - c.sent);
    Bin().Close();
    EXPECT_EQ(LogLines("omDObjTrash"),
              c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    Engine().EndModify(false);
  }
}

TEST_F(TrashTest, ACommittedTransactionCleansTheBinWithTheDefaultLimits) {
  auto params = std::make_unique<TTransactionEngineParams>();
  params->AutoTrashClear = true;
  Engine().SetParams(std::move(params));
  struct TCase {
    int32_t count;
    int32_t left;
  };
  uint32_t ido = 100;
  // The limits are to keep 1000 and to start above 1200. 1200 objects stay, 1201 lose 201, and
  // 5000 lose only 1000, because one commit runs one clean-up with its cap.
  for (const TCase& c : {TCase{1200, 1200}, TCase{1201, 1000}, TCase{5000, 4000}}) {
    SCOPED_TRACE(c.count);
    // A fresh bin for each case: the previous one is emptied without clean-up.
    Engine().BeginModify(0, false, 0.0);
    // The mark keeps the commit of this emptying transaction from starting a clean-up, which would
    // add to the work of the case. The release count of 100000 is far above the 4000 objects a
    // case can leave.
    Context().SetCleanUpMark();
    Context().TrashRelease(100000);
    Commit();
    ASSERT_EQ(CommittedCount(), 0);
    rec_.Reset();
    Engine().BeginModify(0, false, 0.0);
    PutDeleted(ido, c.count);
    // These cases commit, so their identifiers stay used, and the next case goes on after them.
    ido += static_cast<uint32_t>(c.count);
    Commit();
    EXPECT_EQ(CommittedCount(), c.left);
    const int32_t sent = c.count - c.left;
    EXPECT_EQ(LogLines("omDObjTrash"),
              sent == 0 ? std::vector<std::string>{}
                        : std::vector<std::string>{"Корзина. На зачистку отправлено " +
                                                   std::to_string(sent) + " объектов, осталось " +
                                                   std::to_string(c.left)});
  }
}

// The engine's own object lifecycle with the recycle bin: the user's delete bins the
// object, a restore and a destruction take it out, and the clean-up after a commit drops
// the first objects of the bin from the data.
class TrashLifecycleTest : public TrashTest {
 protected:
  void SetUp() override {
    // The registry is installed before the base set-up, which already runs a transaction, and
    // removed after the base tear-down. It is a member of the fixture, so the global pointer must
    // be cleared before the fixture is destroyed.
    SetFuncManager(&registry_);
    TrashTest::SetUp();
  }
  void TearDown() override {
    TrashTest::TearDown();
    SetFuncManager(nullptr);
  }
  // Puts the engine's own data engine in place of the recording one, so that deletion and
  // destruction really change the data.
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    return std::make_unique<TDataEngineImpl>(nullptr);
  }
  template <typename TAction>
  void Run(uint32_t ido) {
    // Runs the action on one object in the thread's context; a modify transaction has to be open.
    TAction action;
    action.SetObjAddr(TAtomDataAddr::CreateIdo(ido));
    Context().ExecuteAction(action);
  }

  // Its outgoing functionals write the deleted flag.
  TWaveFuncManager registry_;
};

TEST_F(TrashLifecycleTest, DeletedObjectsWaitInTheBinUntilRestoredDestroyedOrCleanedUp) {
  Engine().BeginModify(0, false, 0.0);
  // The objects are created live. Here the delete action has to set the deleted flag and fill the
  // bin, which the other tests do by hand.
  for (uint32_t ido = 10; ido <= 14; ++ido) NewDoc(ido, false);
  for (uint32_t ido = 10; ido <= 14; ++ido) Run<TActionDObjDelete>(ido);
  EXPECT_EQ(InBinFlag(10), 1);
  EXPECT_EQ(BinIdos(), (std::vector<uint32_t>{10, 11, 12, 13, 14}));
  Run<TActionDObjRestore>(11);
  Run<TActionDObjDestroy>(12);
  EXPECT_EQ(InBinFlag(11), 0);
  EXPECT_EQ(InBinFlag(12), 0);
  EXPECT_EQ(BinIdos(), (std::vector<uint32_t>{10, 13, 14}));
  Commit();
  EXPECT_EQ(CommittedCount(), 3);

  // Automatic cleaning is switched on only after the first commit, so that commit still leaves
  // three objects in the bin.
  auto params = std::make_unique<TTransactionEngineParams>();
  params->AutoTrashClear = true;
  Engine().SetParams(std::move(params));
  // With 1 to keep and 1 to clear, the three objects exceed 2 and the next commit drops 3 - 1 = 2
  // from the front, 10 and 13. That transaction changes only a scratch object, so the clean-up
  // depends on the size of the bin and not on what was deleted in it.
  Bin().SetParams(TDObjTrashParams{1, 1});
  Engine().BeginModify(0, false, 0.0);
  Commit();
  Engine().BeginRead(0, 0);
  EXPECT_EQ(BinIdos(), (std::vector<uint32_t>{14}));
  EXPECT_FALSE(Context().IsObjectAlive(10));
  EXPECT_FALSE(Context().IsObjectAlive(13));
  EXPECT_TRUE(Context().IsObjectAlive(14));
  Engine().EndRead();
}

TEST_F(TrashTest, EachSessionContextHasABinStateOfItsOwn) {
  Engine().BeginModify(0, false, 0.0);
  PutDeleted(50, 2);
  Commit();

  // The two promises fix the order: the writer puts its object and holds the bin open, the reader
  // looks, and only then may the writer go on. The waits are limited to 30 seconds, so a lost
  // signal ends in a failed check and not in a hang.
  std::promise<void> opened;
  std::promise<void> counted;
  std::future<void> countedFuture = counted.get_future();
  std::thread writer([&] {
    Engine().BeginModify(0, false, 0.0);
    Bin().Open();
    Bin().Put(*NewDoc(60));
    opened.set_value();
    countedFuture.wait_for(std::chrono::seconds(30));
    // The writer sees the two committed objects and its own uncommitted 60.
    EXPECT_EQ(Bin().Count(), 3);
    Bin().Close();
    Commit();
  });
  ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Engine().BeginRead(0, 0);
  // The bin object is shared, but its open state belongs to the thread's context: the writer holds
  // it open while this thread finds it closed. TrashCount opens and closes it for itself and sees
  // only the 2 committed objects.
  EXPECT_FALSE(Bin().IsOpen());
  EXPECT_EQ(Context().TrashCount(), 2);
  EXPECT_FALSE(Bin().IsOpen());
  Engine().EndRead();
  counted.set_value();
  // The writer commits after the signal, so the final count is read only once its thread has
  // ended.
  writer.join();
  EXPECT_EQ(CommittedCount(), 3);
}

}  // namespace
}  // namespace zn::test
