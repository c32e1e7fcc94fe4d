// The data-source base: numbered arrays and the form directory, the group's slots and
// channels, global variables, the settings tree between two halves, the class address and
// the current object. Two test classes whose peer classes answer each other stand for the
// client and the server half; both groups share one loop-back transport.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/Values.h"
#include "objectmodel/access/ComponentSaver.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;

// The access object the test sources look their classes and variables up in.
TOMGlobal* gTestGlobal = nullptr;
// Sources of the test classes alive now.
int gAlive = 0;

class TTestDSBase : public TCustomDataSource {
  ZN_CLASS(TTestDSBase, TCustomDataSource)

 public:
  TTestDSBase() { ++gAlive; }
  ~TTestDSBase() override { --gAlive; }
  // Read at the time of the call, not stored in the source, so the result follows whatever the
  // fixture has set. It is null in the plain TEST cases, which build sources without a model.
  TOMGlobal* AccessObject() const override { return gTestGlobal; }
  void ClassChanged() override {
    // The hook counts before it hands on to the inherited method, so the base behaviour still runs
    // and a test can compare how often it was triggered.
    ++ClassChanges;
    TCustomDataSource::ClassChanged();
  }
  void CurrentChanged() override {
    ++CurrentChanges;
    TCustomDataSource::CurrentChanged();
  }

  int ClassChanges = 0;
  int CurrentChanges = 0;
};

class TTestClDS : public TTestDSBase {
  ZN_CLASS(TTestClDS, TTestDSBase)

 public:
  const TClassInfo* GetPeerClass() const override;
};

class TTestSrvDS : public TTestDSBase {
  ZN_CLASS(TTestSrvDS, TTestDSBase)

 public:
  const TClassInfo* GetPeerClass() const override { return &TTestClDS::StaticClass(); }
};

// Defined here and not in the class body because TTestSrvDS has to be a complete type before its
// StaticClass() can be called. The two classes name each other, so one of them has to wait.
const TClassInfo* TTestClDS::GetPeerClass() const { return &TTestSrvDS::StaticClass(); }

// A source whose channels cannot be opened.
class TFailingDS : public TTestDSBase {
  ZN_CLASS(TFailingDS, TTestDSBase)

 public:
  // Connect is virtual and needs an instance, so by the time it raises the source already exists.
  // That lets a test check that a failed AddSource frees the object as well as leaving the slot
  // empty.
  void Connect() override { RaiseError("connect failed"); }
};

// Hears the variables whose values changed.
class TVarHeard : public TObject {
 public:
  void Changed(TObject*, intptr_t param) {
    // The signal's integer parameter carries a pointer to the variable's address. Just the VarId
    // is copied out, so nothing here depends on how long that address lives.
    VarIds.push_back(reinterpret_cast<const TOMVarAddr*>(param)->VarId);
  }
  std::vector<int32_t> VarIds;
};

class DSBaseTest : public test::LoopBackPairTest {
 protected:
  void SetUp() override {
    TDeclaration& decl = model_.Decl();
    // VipCustomer descends from Customer, while Other shares no more than the base type 29 with
    // them. The compatible lookups and the fixed type checks rely on this shape.
    customer_ = test::AddType(decl, "Customer", 5, {29})->IDT;
    vip_ = test::AddType(decl, "VipCustomer", 5, {customer_})->IDT;
    other_ = test::AddType(decl, "Other", 5, {29})->IDT;
    global_ = std::make_unique<test::TModelGlobal>(decl);
    gTestGlobal = global_.get();
    client_.SetTransport(&transport_);
    // The transport has to be in place before the first AddSource, since a group without one
    // cannot open the channels of a source and refuses it.
    server_.SetTransport(&transport_);
    // The groups free what the tests leave in them.
    client_.Sources().Owning = true;
    server_.Sources().Owning = true;
  }
  // TearDown runs before the fixture's members are destroyed, so the sources that the groups free
  // afterwards get null from AccessObject(). It also keeps a later test from finding a pointer to
  // a freed model.
  void TearDown() override { gTestGlobal = nullptr; }

  // Creates both halves under one number and returns the client half; Server(number) reaches the
  // other. Pass a real, free number: with 0 each group would choose for itself, and Server(0)
  // would find nothing.
  TTestDSBase& AddPair(int32_t number) {
    server_.AddSource(TTestSrvDS::StaticClass(), number);
    return static_cast<TTestDSBase&>(*client_.AddSource(TTestClDS::StaticClass(), number));
  }
  TTestDSBase& Server(int32_t number) {
    // GetSource returns null for an empty slot and the result is dereferenced at once, so call
    // this just for a number that AddPair has filled.
    return static_cast<TTestDSBase&>(*server_.GetSource(number));
  }

  // Members are destroyed from the last to the first: the groups free their sources, then global_
  // goes, then the model it was built on. Keep the groups below the model so that sources do not
  // outlive its types.
  test::TValueModelScope model_;
  std::unique_ptr<test::TModelGlobal> global_;
  int32_t customer_ = 0, vip_ = 0, other_ = 0;
  TDSGroup client_;
  TDSGroup server_;
};

// --- Numbered arrays and the directory ---------------------------------------------

TEST(DSArrayTest, SlotsGrowOnlyWithinTheBound) {
  TDSArray array;
  int changes = 0;
  array.OnChange = [&](TDSArray&) { ++changes; };
  TTestDSBase a;
  // Putting at 3 into an empty array makes three slots, with 1 and 2 empty. So Count is 3, the
  // first free number is 1, and NextNumber, which looks past the end, is 4. OnChange fires once,
  // however many slots were added.
  array.Put(3, &a);
  EXPECT_EQ(array.Count(), 3);
  EXPECT_EQ(array.FirstFreeNumber(), 1);
  EXPECT_EQ(array.NextNumber(), 4);
  EXPECT_EQ(array.GetSource(3), &a);
  // Numbers start at 1. Zero, a negative number and one past the end give null from GetSource,
  // whereas Put raises for the numbers it refuses.
  for (int32_t n : {0, -1, 4}) EXPECT_EQ(array.GetSource(n), nullptr) << n;
  EXPECT_EQ(changes, 1);
  // Numbers from a peer or a stored form: refused before the array grows.
  for (int32_t n : {-1, 0, kMaxDSNumber + 1, 2000000000}) {
    SCOPED_TRACE(n);
    // ErrorOf returns the text "<no error>" when nothing was raised, so this accepts whatever
    // message Put chooses and checks just that it raised.
    EXPECT_NE(ErrorOf([&] { array.Put(n, &a); }), "<no error>");
    EXPECT_EQ(array.Count(), 3);
  }
  EXPECT_EQ(changes, 1);
  // The bound itself is a valid number, and a null source still grows the array up to it: the
  // count goes from 3 to kMaxDSNumber.
  array.Put(kMaxDSNumber, nullptr);
  EXPECT_EQ(array.Count(), kMaxDSNumber);
}

TEST(DSArrayTest, AnOwningArrayFreesItsSources) {
  // gAlive is shared by the whole test program, so the checks compare with the value at the start
  // and do not assume zero.
  const int before = gAlive;
  {
    TDSArray array;
    array.Owning = true;
    array.Put(1, new TTestDSBase);
    // Slots 2 and 3 stay empty, so the owning array has to pass over null entries when it frees
    // its content at the end of the scope.
    array.Put(4, new TTestDSBase);
    EXPECT_EQ(gAlive, before + 2);
  }
  EXPECT_EQ(gAlive, before);
}

TEST_F(DSBaseTest, DirectoryRegistersByIndexAndRefusesMisuse) {
  TDSDirectory directory;
  TTestDSBase a, b;
  // A new source has directory index 0, which means not assigned, and Register raises for it.
  EXPECT_EQ(ErrorOf([&] { directory.Register(a); }), "DS.DirectoryIndex не присвоен"_cp);
  a.SetDirectoryIndex(2);
  // SetDirectory registers the source under the index it has at that moment, so the index is set
  // first.
  a.SetDirectory(&directory);
  EXPECT_EQ(directory.GetSource(2), &a);
  b.SetDirectoryIndex(2);
  EXPECT_EQ(ErrorOf([&] { b.SetDirectory(&directory); }),
            "DS с заданным индексом уже зарегистрирован"_cp);
  // The refused source does not point at a directory that does not hold it.
  EXPECT_EQ(b.Directory(), nullptr);
  EXPECT_EQ(directory.GetSource(2), &a);
  // With no directory set, a new index is just stored. Slot 5 of the directory does not hold b, so
  // Unregister raises.
  b.SetDirectoryIndex(5);
  EXPECT_EQ(ErrorOf([&] { directory.Unregister(b); }),
            "DS с заданным индексом не зарегистрирован"_cp);
  // A new index moves the source within its directory.
  a.SetDirectoryIndex(3);
  EXPECT_EQ(directory.GetSource(2), nullptr);
  EXPECT_EQ(directory.GetSource(3), &a);
  // Indices from a stored form outside the bound change nothing.
  for (int32_t index : {-1, kMaxDSNumber + 1, 2000000000}) {
    SCOPED_TRACE(index);
    // After the move the directory has three slots. A count still at 3 shows that the index is
    // checked before the directory grows, and a keeps both its index and its slot.
    EXPECT_NE(ErrorOf([&] { a.SetDirectoryIndex(index); }), "<no error>");
    EXPECT_EQ(a.DirectoryIndex(), 3);
    EXPECT_EQ(directory.GetSource(3), &a);
    EXPECT_EQ(directory.Count(), 3);
  }
}

TEST_F(DSBaseTest, DirectoryFindsByClassAndForgetsItsSources) {
  // The sources are declared before the directory and live on the stack, so the directory can be
  // freed below while they are alive. They then have to drop their pointers to it.
  TTestDSBase vip, customer, other;
  auto directory = std::make_unique<TDSDirectory>();
  int32_t index = 1;
  for (auto [source, idt] : {std::pair<TTestDSBase*, int32_t>{&other, other_},
                             {&vip, vip_},
                             {&customer, customer_}}) {
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    // The order of the list gives other 1, vip 2 and customer 3. Vip is placed below customer on
    // purpose, as the compatible lookups depend on which index is lower.
    source->SetDirectoryIndex(index++);
    source->SetDirectory(directory.get());
  }
  struct TCase {
    int32_t Idt;
    bool Compatible;
    TTestDSBase* Expected;
  } cases[] = {
      {customer_, false, &customer},
      {vip_, false, &vip},
      // Compatible: the lowest index whose class is the type or one of its ancestors.
      {vip_, true, &vip},
      {customer_, true, &customer},
      {29, false, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Idt << " " << c.Compatible);
    // For the compatible search for VipCustomer both vip at 2 and customer at 3 qualify, and 2
    // wins. For Customer the vip source at 2 is passed over although its index is lower: a
    // subclass is not an ancestor.
    EXPECT_EQ(directory->FindByClass(TOMTypeAddr(c.Idt), c.Compatible), c.Expected);
  }
  // Once vip has left, the same search goes on to index 3 and finds the source of the ancestor
  // class.
  vip.SetDirectory(nullptr);
  EXPECT_EQ(directory->FindByClass(TOMTypeAddr(vip_), true), &customer);
  directory.reset();
  EXPECT_EQ(customer.Directory(), nullptr);
  EXPECT_EQ(other.Directory(), nullptr);
}

// --- The group ---------------------------------------------------------------------

TEST_F(DSBaseTest, GroupTakesTheFirstFreeNumber) {
  for (int32_t n : {1, 2, 3}) AddPair(n);
  // Deleting a source directly is allowed even though the group owns it: the source takes itself
  // out of its slot, so the group does not free it again.
  delete client_.GetSource(2);
  EXPECT_EQ(client_.GetSource(2), nullptr);
  // Number 0 asks the group to choose. The gap at 2 is filled first; after that 1 to 3 are taken
  // and the next source gets 4. As a lookup, 0 is no slot and gives null.
  EXPECT_EQ(client_.AddSource(TTestClDS::StaticClass(), 0)->Number(), 2);
  EXPECT_EQ(client_.AddSource(TTestClDS::StaticClass(), 0)->Number(), 4);
  EXPECT_EQ(client_.GetSource(0), nullptr);
  EXPECT_EQ(client_.GetSource(5), nullptr);
  EXPECT_EQ(client_.Count(), 4);
}

TEST_F(DSBaseTest, GroupOpensThreeChannelsToThePeersOfTheSameNumber) {
  TTestDSBase& source = AddPair(2);
  // A channel name is the class name, then Maker or Vars or nothing, then the number. The remote
  // name is built the same way from GetPeerClass(), so two halves meet only if their numbers are
  // equal.
  EXPECT_EQ(source.Tree().Name(), "TTestClDSMaker2");
  EXPECT_EQ(source.Tree().RemoteName, "TTestSrvDSMaker2");
  EXPECT_EQ(source.Vars().Tree().Name(), "TTestClDSVars2");
  EXPECT_EQ(source.Vars().Tree().RemoteName, "TTestSrvDSVars2");
  EXPECT_EQ(source.CommandChannel()->OwnName, "TTestClDS2");
  EXPECT_EQ(source.CommandChannel()->RemoteName, "TTestSrvDS2");
  for (const char* name : {"TTestClDS2", "TTestClDSMaker2", "TTestClDSVars2", "TTestSrvDS2",
                           "TTestSrvDSMaker2", "TTestSrvDSVars2"}) {
    EXPECT_NE(transport_.FindHandler(name), nullptr) << name;
  }
  // Freeing a source closes its channels and empties its slot.
  delete client_.GetSource(2);
  EXPECT_EQ(transport_.FindHandler("TTestClDS2"), nullptr);
  EXPECT_EQ(transport_.FindHandler("TTestClDSMaker2"), nullptr);
  EXPECT_EQ(client_.GetSource(2), nullptr);
}

TEST_F(DSBaseTest, GroupRefusalsCreateNothing) {
  AddPair(1);
  // Taken after AddPair, so it includes both halves. A refused AddSource has to bring the count
  // back to this value, whether it fails before or after the source is created.
  const int alive = gAlive;
  EXPECT_EQ(ErrorOf([&] { client_.AddSource(TTestClDS::StaticClass(), 1); }),
            "Источник данных с заданным индексом уже зарегистрирован"_cp);
  EXPECT_EQ(gAlive, alive);
  EXPECT_EQ(ErrorOf([&] { client_.AddSource(TFailingDS::StaticClass(), 3); }), "connect failed");
  EXPECT_EQ(gAlive, alive);
  EXPECT_EQ(client_.GetSource(3), nullptr);
  for (int32_t n : {-1, kMaxDSNumber + 1}) {
    EXPECT_NE(ErrorOf([&] { client_.AddSource(TTestClDS::StaticClass(), n); }), "<no error>");
  }
  // TDSArray has class information but is not a data source, so the group has to check the class
  // and not just create an instance of it.
  EXPECT_NE(ErrorOf([&] { client_.AddSource(TDSArray::StaticClass(), 5); }), "<no error>");
  // Without a transport the channels cannot be opened: nothing is kept.
  TDSGroup lone;
  EXPECT_NE(ErrorOf([&] { lone.AddSource(TTestClDS::StaticClass(), 0); }), "<no error>");
  EXPECT_EQ(lone.GetSource(1), nullptr);
  EXPECT_EQ(gAlive, alive);
  // Slot 1 is still the one taken by AddPair, and none of the refused calls has used up number 2.
  EXPECT_EQ(client_.Sources().FirstFreeNumber(), 2);
}

TEST_F(DSBaseTest, RemoveSourceEmptiesTheSlotWithoutFreeing) {
  TTestDSBase& source = AddPair(1);
  client_.Sources().Owning = true;
  // Ownership passes to the caller here: the group empties the slot without freeing the source, so
  // the test has to delete it. Owning has to read the same afterwards, or the group would stop
  // freeing its other sources.
  client_.RemoveSource(source);
  EXPECT_EQ(client_.GetSource(1), nullptr);
  EXPECT_TRUE(client_.Sources().Owning);
  const int alive = gAlive;
  delete &source;  // its slot is empty already: nothing else changes
  EXPECT_EQ(gAlive, alive - 1);
}

TEST_F(DSBaseTest, GlobalVariablesComeFromTheListTheGroupBinds) {
  auto var = std::make_shared<TOMGlobalVar>();
  var->SetName("Total");
  global_->AddVar(var);
  var->SetValueType(global_->GetType(test::kNumberIdt).get());
  const TOMVarAddr addr(1);
  TTestDSBase& early = AddPair(1);
  // No list is bound yet, so the variable cannot be read, even though the access object already
  // knows it.
  EXPECT_NE(ErrorOf([&] { early.GetVarValue(addr); }), "<no error>");

  // Declared before the list it is connected to, so the receiver outlives the list that signals
  // it.
  TVarHeard heard;
  TSCVarList globals;
  globals.Global = global_.get();
  globals.OnChange().Connect(SignalMethod<&TVarHeard::Changed>(&heard));
  globals.AddVar(std::make_unique<TOMVarAddr>(1));
  client_.SetGlobalVars(&globals);
  TTestDSBase& late = static_cast<TTestDSBase&>(*client_.AddSource(TTestClDS::StaticClass(), 0));
  // One source existed before the list was bound and one came after, and both have to see it.
  // Comparing addresses shows that GetVarValue returns the list's own value and not a copy.
  for (TTestDSBase* source : {&early, &late}) {
    EXPECT_EQ(source->GlobalVars(), &globals);
    EXPECT_EQ(&source->GetVarValue(addr), &globals.GetValue(addr));
  }
  // The write through a source goes to the shared list, which signals the variable's id exactly
  // once.
  late.SetVarValue(addr, TOMValue());
  EXPECT_EQ(heard.VarIds, std::vector<int32_t>{1});
  // A variable of the source's own list is no global one: it is looked up there.
  EXPECT_NE(ErrorOf([&] { early.GetVarValue(TOMVarAddr(7)); }), "<no error>");
  // Besides testing the refusal, this detaches the sources from a local list that is destroyed
  // before the groups are.
  client_.SetGlobalVars(nullptr);
  EXPECT_NE(ErrorOf([&] { late.GetVarValue(addr); }), "<no error>");
  EXPECT_NE(ErrorOf([&] { late.SetVarValue(addr, TOMValue()); }), "<no error>");
}

// --- Settings tree -----------------------------------------------------------------

TEST_F(DSBaseTest, SettingsReadDefaultsAndReachThePeer) {
  TTestDSBase& source = AddPair(1);
  TTestDSBase& peer = Server(1);
  EXPECT_EQ(source.GetName(), "");
  EXPECT_FALSE(source.GetIsList());
  EXPECT_EQ(source.GetRowCount(), 0);
  EXPECT_EQ(source.GetClassAddr(), nullptr);
  EXPECT_EQ(source.GetDefSortingAttrAddr(), nullptr);
  EXPECT_EQ(source.GetRecursiveRef(), nullptr);
  EXPECT_EQ(source.GetScriptFilter(), "");
  // Unlike the flag IsList this one starts as true, so the test has to set it to false to send a
  // value that differs from the default.
  EXPECT_TRUE(source.GetForceMasterModifyApply());

  source.SetName("Orders");
  source.SetIsList(true);
  source.SetRowCount(25);
  source.SetClosingFlag(true);
  source.SetUserFilterUsed(true);
  source.SetDependModify(true);
  source.SetForceMasterModifyApply(false);
  source.SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(customer_, 0, 7));
  source.SetInvertList(true);
  source.SetFixedType(vip_);
  source.SetRecursiveRef(std::make_unique<TOMAttrAddr>(customer_, 0, 8));
  source.SetScriptFilter("x > 1");
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_));
  Deliver();
  EXPECT_TRUE(errors_.empty());

  // Each setting is the typed cell of its node.
  TDistributedMaker& tree = peer.Tree();
  EXPECT_EQ(tree.ReadStr(1), "Orders");
  EXPECT_EQ(tree.ReadInt(4), 25);
  EXPECT_EQ(tree.ReadInt(18), vip_);
  // None of the setters above writes nodes 6 and 19, so they hold no cell on the peer.
  EXPECT_EQ(tree.GetCell(6), nullptr);
  EXPECT_EQ(tree.GetCell(19), nullptr);
  EXPECT_EQ(peer.GetName(), "Orders");
  EXPECT_TRUE(peer.GetIsList());
  EXPECT_EQ(peer.GetRowCount(), 25);
  EXPECT_TRUE(peer.GetClosingFlag());
  EXPECT_TRUE(peer.GetUserFilterUsed());
  EXPECT_TRUE(peer.GetDependModify());
  EXPECT_FALSE(peer.GetForceMasterModifyApply());
  EXPECT_TRUE(peer.GetInvertList());
  EXPECT_EQ(peer.GetFixedType(), vip_);
  EXPECT_EQ(peer.GetScriptFilter(), "x > 1");
  ASSERT_NE(peer.GetDefSortingAttrAddr(), nullptr);
  EXPECT_EQ(peer.GetDefSortingAttrAddr()->IDA, 7);
  ASSERT_NE(peer.GetRecursiveRef(), nullptr);
  EXPECT_EQ(peer.GetRecursiveRef()->IDA, 8);
  ASSERT_NE(peer.GetClassAddr(), nullptr);
  EXPECT_EQ(peer.GetClassAddr()->IDT, customer_);
  // The peer's class node runs the class change there.
  EXPECT_EQ(peer.ClassChanges, 1);
  // FixedType names the type the source works on.
  ASSERT_NE(peer.GetClassType(), nullptr);
  // The class address names Customer and FixedType names VipCustomer. The fixed type takes
  // precedence in GetClassType().
  EXPECT_EQ(peer.GetClassType()->Decl()->IDT, vip_);
  EXPECT_EQ(peer.GetCaption(), "Orders");
}

TEST_F(DSBaseTest, AClassAddressWithAPathIsRefusedBeforeItIsKeptOrSent) {
  TTestDSBase& source = AddPair(1);
  TTestDSBase& peer = Server(1);
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_));
  Deliver();
  // Cleared so that an empty Sent below proves that the refused setter sent nothing; the first
  // class address has already gone through here.
  transport_.Sent.clear();
  const int changes = source.ClassChanges;

  auto withPath = std::make_unique<TOMTypeAddr>(other_);
  // A single step is enough to turn a plain type address into one with a path.
  withPath->AddStep(5, 0);
  EXPECT_EQ(ErrorOf([&] { source.SetClassAddr(std::move(withPath)); }),
            "Недопустим адрес класса с путем"_cp);
  EXPECT_EQ(source.GetClassAddr()->IDT, customer_);
  EXPECT_EQ(source.ClassChanges, changes);
  EXPECT_TRUE(transport_.Sent.empty());

  // Written past the setter, the peer's tree refuses it before anything is stored.
  TOMTypeAddr raw(other_);
  raw.AddStep(5, 0);
  // Writing to the tree directly goes round the check in SetClassAddr, so the bad address really
  // reaches the peer. One error is reported there, and its class change count stays at 1 from the
  // first delivery.
  source.Tree().SetAddr(kDSNodeClassAddr, &raw);
  Deliver();
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(peer.GetClassAddr()->IDT, customer_);
  EXPECT_EQ(peer.ClassChanges, 1);
}

TEST_F(DSBaseTest, AnAddressNodeOfAnotherClassFromThePeerIsRefused) {
  TTestDSBase& source = AddPair(1);
  TTestDSBase& peer = Server(1);
  source.SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(customer_, 0, 7));
  Deliver();
  const TOMTypeAddr typeOnly(customer_);
  const TOMVarAddr var(3);
  // An address of the wrong class goes into each of two nodes, and each is refused by itself,
  // hence two errors. The sorting attribute keeps IDA 7, while the class address stays null
  // because no valid one ever arrived.
  source.Tree().SetAddr(kDSNodeDefSortingAttrAddr, &typeOnly);
  source.Tree().SetAddr(kDSNodeClassAddr, &var);
  Deliver();
  EXPECT_EQ(errors_.size(), 2u);
  ASSERT_NE(peer.GetDefSortingAttrAddr(), nullptr);
  EXPECT_EQ(peer.GetDefSortingAttrAddr()->IDA, 7);
  EXPECT_EQ(peer.GetClassAddr(), nullptr);
}

// --- Current object ----------------------------------------------------------------

TEST_F(DSBaseTest, OnlyAnotherObjectCountsAsACurrentChange) {
  TTestDSBase source;
  struct TStep {
    uint32_t Ido;  // 0: nil
    int Changes;
  } steps[] = {{0, 0}, {12, 1}, {12, 1}, {13, 2}, {0, 3}, {0, 3}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Ido);
    // CreateByID makes a new object on each step, so the second 12 is another object with the same
    // id. The count stays at 1, which shows that objects are compared by value and not by pointer.
    source.SetCurrentObject(step.Ido != 0 ? TOMDObjAddr::CreateByID(step.Ido) : nullptr);
    EXPECT_EQ(source.CurrentChanges, step.Changes);
    EXPECT_EQ(source.GetCurrentObject() != nullptr, step.Ido != 0);
  }
  source.SetCurrentObject(TOMDObjAddr::CreateByID(20));
  source.ClearCurrentObject();
  EXPECT_EQ(source.GetCurrentObject(), nullptr);
  // The steps end at 3 changes and object 20 makes the fourth. ClearCurrentObject therefore drops
  // the object without calling CurrentChanged.
  EXPECT_EQ(source.CurrentChanges, 4);
}

TEST_F(DSBaseTest, ADefaultSortingAttributeFollowsTheClass) {
  TTestDSBase source;
  // No class: nothing to carry over to.
  source.SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(vip_, 0, 3));
  source.AdaptToClass();
  EXPECT_EQ(source.GetDefSortingAttrAddr()->IDT, vip_);
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(vip_));
  source.AdaptToClass();
  EXPECT_EQ(source.GetDefSortingAttrAddr()->IDT, vip_);
  // The source has no name, so the caption starts with the blank that separates the name from the
  // class text.
  EXPECT_EQ(source.GetDebugCaption(), " (" + TOMTypeAddr(vip_).GetText() + ")");
}

// --- Stored form and copy ---------------------------------------------------------

class DSStoredFormTest : public DSBaseTest {
 protected:
  // A source with every published setting away from its default.
  void Fill(TTestDSBase& source) {
    source.SetName("Orders");
    source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_));
    source.DeleteProtect = true;
    source.SetIsList(true);
    source.SetUserFilterUsed(true);
    source.SetDependModify(true);
    source.SetForceMasterModifyApply(false);
    source.SetRecursiveRef(std::make_unique<TOMAttrAddr>(customer_, 0, 8));
    source.SetScriptFilter("x > 1");
    source.SetDirectoryIndex(4);
  }
  static std::unique_ptr<TObjMaker> Saved(TTestDSBase& source) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew<TObjMaker>();
    source.SaveTo(*maker);
    return maker;
  }
};

TEST_F(DSStoredFormTest, TheStoredFormLoadsBackTheSame) {
  TTestDSBase& source = AddPair(1);
  Fill(source);
  std::unique_ptr<TObjMaker> stored = Saved(source);
  // The settings lie under child 1, and Enter has to be matched by Leave before child 2 of the
  // root can be looked at.
  stored->Enter(1);
  for (const char* key : {"Vars", "DirectoryIndex", "Name", "ClassAddr", "DeleteProtect",
                          "IsList", "RecursiveRef", "ScriptFilter"}) {
    EXPECT_NE(TComponentSaver::FindValue(*stored, key), nullptr) << key;
  }
  stored->Leave();
  EXPECT_EQ(stored->GetCell(2), nullptr);

  TTestDSBase& copy = AddPair(2);
  // Whatever creating the second pair has queued is delivered and cleared first, so that the count
  // below covers LoadFrom alone.
  Deliver();
  transport_.Sent.clear();
  copy.LoadFrom(*stored);
  // One batch carries the loaded settings to the peer.
  EXPECT_EQ(transport_.Sent.size(), 1u);
  EXPECT_EQ(copy.GetName(), "Orders");
  EXPECT_EQ(copy.GetClassAddr()->IDT, customer_);
  EXPECT_TRUE(copy.DeleteProtect);
  EXPECT_TRUE(copy.GetIsList());
  EXPECT_FALSE(copy.GetForceMasterModifyApply());
  EXPECT_EQ(copy.GetRecursiveRef()->IDA, 8);
  EXPECT_EQ(copy.GetScriptFilter(), "x > 1");
  EXPECT_EQ(copy.DirectoryIndex(), 4);
  // LoadFrom sets many properties, but the class change runs once.
  EXPECT_EQ(copy.ClassChanges, 1);
  Deliver();
  EXPECT_EQ(Server(2).GetClassAddr()->IDT, customer_);
  // The sources have numbers 1 and 2 and still give equal bytes, so the number is not part of the
  // stored form.
  EXPECT_EQ(test::PackedBytes(Saved(copy)->Obj()), test::PackedBytes(stored->Obj()));
}

TEST_F(DSStoredFormTest, AStoredFormOutsideTheRulesIsRefused) {
  TTestDSBase source;
  Fill(source);
  struct TCase {
    const char* Key;
    std::function<PCell()> Cell;
  } cases[] = {
      {"DirectoryIndex", [] { return IntToCell(-1); }},
      {"DirectoryIndex", [] { return IntToCell(2000000000); }},
      {"ClassAddr", [] {
         TOMTypeAddr withPath(5);
         withPath.AddStep(3, 0);
         return SaveToCell(&withPath);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    std::unique_ptr<TObjMaker> stored = Saved(source);
    stored->Enter(1);
    TComponentSaver::StoreValue(*stored, c.Key, c.Cell());
    stored->Leave();
    TTestDSBase target;
    // The target starts with a class other than the stored one. In the two index cases the stored
    // Customer address is valid, so finding VipCustomer afterwards shows that the load changes no
    // class before the index has been checked.
    target.SetClassAddr(std::make_unique<TOMTypeAddr>(vip_));
    EXPECT_NE(ErrorOf([&] { target.LoadFrom(*stored); }), "<no error>");
    EXPECT_EQ(target.GetClassAddr()->IDT, vip_);
    // The batch opened for loading has to be closed on the error path too, or later settings would
    // be held back from the peer.
    EXPECT_FALSE(target.Tree().IsUpdating());
  }
}

TEST_F(DSStoredFormTest, AssignCopiesAllButRecursiveRefAndScriptFilter) {
  TTestDSBase source, target;
  Fill(source);
  target.Assign(source);
  EXPECT_EQ(target.GetName(), "Orders");
  EXPECT_EQ(target.GetClassAddr()->IDT, customer_);
  EXPECT_EQ(target.ClassChanges, 1);
  EXPECT_TRUE(target.DeleteProtect);
  EXPECT_TRUE(target.GetIsList());
  EXPECT_TRUE(target.GetUserFilterUsed());
  EXPECT_TRUE(target.GetDependModify());
  EXPECT_FALSE(target.GetForceMasterModifyApply());
  EXPECT_EQ(target.GetRecursiveRef(), nullptr);
  EXPECT_EQ(target.GetScriptFilter(), "");
  // The source has index 4. The index is a place in a directory and is not taken over by the copy.
  EXPECT_EQ(target.DirectoryIndex(), 0);
  // The copy owns its address.
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(other_));
  EXPECT_EQ(target.GetClassAddr()->IDT, customer_);
  TDSArray notASource;
  // An object that is not a data source is ignored: there is no error and the target keeps its
  // settings.
  target.Assign(notASource);
  EXPECT_EQ(target.GetName(), "Orders");
}

}  // namespace
}  // namespace zn
