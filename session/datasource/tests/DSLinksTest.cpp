// Links between data sources over a small related model: Customer with a subclass, Order
// referring to it (a single reference, a second one, an array reference of three and a
// transfer reference, each with its inverse list in Customer), and an unrelated class.
// Two groups on one loop-back transport stand for the client and the server half.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;

// The groups create sources from a class object, so a test cannot hand them the access object;
// AccessObject() fetches it from here instead. SetUp points it at global_ and TearDown clears it,
// after which sources that are still alive answer nullptr.
TOMGlobal* gLinkGlobal = nullptr;
class TLinkDS;
// The slaves in the order they heard of their master's current object.
std::vector<TLinkDS*> gHeardBy;

// The test halves; each records the links whose master's object changed.
class TLinkDS : public TCustomDataSource {
  ZN_CLASS(TLinkDS, TCustomDataSource)

 public:
  TOMGlobal* AccessObject() const override { return gLinkGlobal; }
  // The push comes before the possible raise, so a slave that fails is still found in gHeardBy.
  // The raising test relies on this to show who was told.
  void MasterObjectChanged(TDSLink& link) override {
    gHeardBy.push_back(this);
    // A borrowed pointer, not deleted here. The tests read it right after the notice, before the
    // master gets its next current object.
    Kept = link.GetMasterObject();
    // A slave may leave another session context in the thread.
    SetCurrentSessionContext(nullptr);
    // Raised after the context has been cleared, so the sender has to put the context back on the
    // error path as well as on the normal one.
    if (Raise) RaiseError("slave failed");
  }
  TOMDObjAddr* Kept = nullptr;
  bool Raise = false;
};

class TLinkClDS : public TLinkDS {
  ZN_CLASS(TLinkClDS, TLinkDS)

 public:
  // Declared here and defined below TLinkSrvDS: the two classes name each other as peers, and
  // StaticClass() of the second cannot be used before that class is complete.
  const TClassInfo* GetPeerClass() const override;
};

class TLinkSrvDS : public TLinkDS {
  ZN_CLASS(TLinkSrvDS, TLinkDS)

 public:
  const TClassInfo* GetPeerClass() const override { return &TLinkClDS::StaticClass(); }
};

const TClassInfo* TLinkClDS::GetPeerClass() const { return &TLinkSrvDS::StaticClass(); }

// An access object over the test's declaration and its constructor.
class TLinkGlobal : public test::TModelGlobal {
 public:
  // The constructor object is kept by reference, so it must outlive this one. The fixture declares
  // constructor_ before global_, and members are destroyed in reverse order.
  TLinkGlobal(TDeclaration& decl, TMetaConstructor& constructor)
      : TModelGlobal(decl), constructor_(constructor) {}
  TMetaConstructor* MetaConstructor() const override { return &constructor_; }

 private:
  TMetaConstructor& constructor_;
};

class DSLinksTest : public test::LoopBackPairTest {
 protected:
  void SetUp() override {
    rec_.Start();
    InitSysLog(0, "/tmp/session-tests.log", "");
    // The manager is registered by pointer and is a member of the fixture, so TearDown has to take
    // it out again before the member dies.
    SetFuncManager(&registry_);
    TDeclaration& decl = model_.Decl();
    customer_ = test::AddClass(decl, "Customer");
    // The extra argument makes Customer the ancestor of VipCustomer. Links by class between these
    // two rest on it, while Order and Other get none and so count as unrelated to Customer.
    vip_ = test::AddClass(decl, "VipCustomer", customer_->IDT);
    order_ = test::AddClass(decl, "Order");
    other_ = test::AddClass(decl, "Other");
    // The order of these four calls is the order in which LinkToMaster is expected to make its
    // links. With three elements in Slots they come to 1 + 1 + 3 + 1 = 6 links, the number several
    // tests count. Another reference added here changes those tests.
    toCustomer_ = Relate("Customer", PhysOuter, rkSingle, "Orders");
    backup_ = Relate("Backup", PhysOuter, rkSingle, "BackupOrders");
    slots_ = Relate("Slots", PhysArrayOuter, rkSingle, "SlotOrders", 3);
    transfer_ = Relate("Transfer", PhysOuter, rkTransfer, "TransferOrders");
    constructor_ =
        std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(true, true));
    constructor_->SetMetaRef(TMetaObjectRef::CreateNew(&decl, true, false));
    // The alteration stays open for the whole test body. TearDown closes it.
    constructor_->BeginAlteration();
    global_ = std::make_unique<TLinkGlobal>(decl, *constructor_);
    gLinkGlobal = global_.get();
    client_.SetTransport(&transport_);
    server_.SetTransport(&transport_);
    client_.Sources().Owning = true;
    server_.Sources().Owning = true;
  }
  void TearDown() override {
    client_.Sources().Owning = false;
    gLinkGlobal = nullptr;
    // The check on the depth avoids ending an alteration that a test body has already ended
    // itself.
    if (constructor_->AlterationDeep() > 0) constructor_->EndAlteration(false);
    SetFuncManager(nullptr);
    rec_.Stop();
    UnregisterDebugStack();
    UnregisterDebugSymbols();
  }

  // A reference of Order to Customer with its inverse list in Customer; answers the
  // reference's IDA.
  int32_t Relate(const char* name, uint8_t physic, uint8_t kind, const char* inverseName,
                 uint8_t count = 1) {
    // The count goes to the direct side alone; the inverse in Customer is a list and takes the
    // default. Both attributes must exist before AddRelationChain joins them, and that chain is
    // what lets InverseOf find one from the other.
    TAttr* direct = test::AddRefAttr(*order_, name, customer_, physic, kind, false, count);
    TAttr* inverse =
        test::AddRefAttr(*customer_, inverseName, order_, PhysExternalListOuter, kind, true);
    test::AddRelationChain(*order_, *direct, *inverse);
    return direct->IDA;
  }
  // Takes an IDA of Order and answers an IDA of Customer. The number alone does not tell the
  // class, so the answer belongs in an address with customer_->IDT; with order_->IDT it would name
  // some other attribute or none.
  int32_t InverseOf(int32_t ida) const {
    return constructor_->GetOppositeAttrIdByIdt(order_->IDT, ida);
  }

  // A client source of the class with its server half.
  TLinkDS& Pair(const TType* type) {
    TLinkDS& server = static_cast<TLinkDS&>(*server_.AddSource(TLinkSrvDS::StaticClass(), 0));
    TLinkDS& client = static_cast<TLinkDS&>(*client_.AddSource(TLinkClDS::StaticClass(), 0));
    // Both halves must bear the same number, because Server() finds the server half by the number
    // of the client half.
    EXPECT_EQ(server.Number(), client.Number());
    // The class address is set on the client half alone, and Deliver() then passes on what waits
    // on the transport, so a test starts with nothing pending from the set-up.
    client.SetClassAddr(std::make_unique<TOMTypeAddr>(type->IDT));
    Deliver();
    return client;
  }
  TLinkDS& Server(const TLinkDS& client) {
    return static_cast<TLinkDS&>(*server_.GetSource(client.Number()));
  }
  std::vector<std::string> Lines() { return rec_.Lines("SC_DataSource"); }

  // Members are destroyed from the bottom up: the groups with their sources go first, then
  // global_, the constructor and the model they work on, and the log recorder last. Keep this
  // order when adding a member that refers to another.
  test::LogRecorder rec_;
  test::TRelationFuncManager registry_;
  test::TValueModelScope model_;
  TType* customer_ = nullptr;
  TType* vip_ = nullptr;
  TType* order_ = nullptr;
  TType* other_ = nullptr;
  int32_t toCustomer_ = 0, backup_ = 0, slots_ = 0, transfer_ = 0;
  std::unique_ptr<TMetaConstructor> constructor_;
  std::unique_ptr<TLinkGlobal> global_;
  TDSGroup client_;
  TDSGroup server_;
};

// --- Adding links --------------------------------------------------------------------

TEST_F(DSLinksTest, AddLinkRefusalsAreLoggedAndLeaveNoMaster) {
  TLinkDS& orders = Pair(order_);
  TLinkDS& others = Pair(other_);
  // A null master raises, whereas the two refusals further down are logged and AddLink returns
  // normally. The link list must stay empty here all the same.
  EXPECT_EQ(ErrorOf([&] { orders.AddLink(nullptr, nullptr, false); }), "MasterDS = nil");
  EXPECT_TRUE(orders.MasterLinks().empty());

  // Over a deleted attribute: logged, no link.
  TLinkDS& customers = Pair(customer_);
  // The flag is set on Customer's side of the relation, since that is the attribute the address
  // names. The model belongs to the fixture, which is built anew for each test, so the deletion
  // does not reach other tests.
  customer_->Attrs()->GetAttr(InverseOf(backup_))->isDeleted = true;
  TOMAttrAddr deleted(customer_->IDT, 0, InverseOf(backup_));
  EXPECT_EQ(orders.AddLink(&customers, &deleted, false), nullptr);
  EXPECT_TRUE(orders.MasterLinks().empty());
  ASSERT_EQ(Lines().size(), 1u);
  // rfind with position 0 can match at the start of the line alone, so this checks the beginning
  // of the message and leaves the rest of it open.
  EXPECT_EQ(Lines()[0].rfind("Попытка построить связь DS по удаленному атрибуту "_cp, 0), 0u);

  // By class between unrelated classes: logged, the link kept without master.
  TDSLink* loose = orders.AddLink(&others, nullptr, false);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->Master(), nullptr);
  EXPECT_EQ(orders.MasterLinks(), TDSLinkList{loose});
  ASSERT_EQ(Lines().size(), 2u);
  // The master's class is named first and the slave's second: others is the master here and orders
  // the slave.
  EXPECT_EQ(Lines()[1], "Классы должны быть прямыми потомками: "_cp + "Other ... Order");

  // By class between a class and its subclass: a link with master.
  TLinkDS& vips = Pair(vip_);
  TDSLink* byClass = vips.AddLink(&customers, nullptr, false);
  EXPECT_EQ(byClass->Master(), &customers);
  EXPECT_EQ(customers.SlaveLinks(), TDSLinkList{byClass});
  EXPECT_TRUE(byClass->IsClassCompatible());
}

TEST_F(DSLinksTest, TheInverseKeepsTheElementOnlyWhenItIsAnArray) {
  const struct {
    const char* what;
    int32_t reference;  // Order's attribute whose inverse the link goes through
    // The address given to AddLink carries element 2 in both cases. Through the inverse of Slots,
    // an array, the slave side becomes element 2 of Slots; through the inverse of Customer, a
    // single reference, the 2 has no meaning there and must turn into 0.
    int32_t slaveElem;
  } cases[] = {{"array inverse", slots_, 2}, {"plain inverse", toCustomer_, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // New pairs for each case, so the link of the first case is not in the lists when the second
    // one is checked.
    TLinkDS& customers = Pair(customer_);
    TLinkDS& orders = Pair(order_);
    TOMAttrAddr through(customer_->IDT, 2, InverseOf(c.reference));
    TDSLink* link = orders.AddLink(&customers, &through, false);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(SameAs(link->GetMasterRefAddr(), &through));
    TOMAttrAddr expected(order_->IDT, c.slaveElem, c.reference);
    EXPECT_TRUE(SameAs(link->GetSlaveRefAddr(), &expected))
        << link->GetSlaveRefAddr()->GetText();
    EXPECT_EQ(link->Master(), &customers);
    EXPECT_EQ(link->GetMasterNumber(), customers.Number());
    EXPECT_TRUE(link->IsListLink());
  }
}

TEST_F(DSLinksTest, LinkTreesPairWithThePeersAndResolveTheMasterInTheirOwnGroup) {
  TLinkDS& customers = Pair(customer_);
  TLinkDS& orders = Pair(order_);
  // This link comes first on purpose. It has no master and so shows master number 0, and it shifts
  // the real link to the second place, where a pairing that mixed up the places would be noticed.
  TDSLink* first = orders.AddLink(&customers, nullptr, false);  // unrelated: no master
  TOMAttrAddr through(customer_->IDT, 0, InverseOf(toCustomer_));
  TDSLink* second = orders.AddLink(&customers, &through, false);
  // The server half makes its links in the same order.
  TLinkDS& serverOrders = Server(orders);
  TDSLink* serverFirst = serverOrders.CreateLink();
  TDSLink* serverSecond = serverOrders.CreateLink();
  Deliver();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(first->GetMasterNumber(), 0);
  EXPECT_EQ(serverFirst->Master(), nullptr);
  EXPECT_TRUE(SameAs(serverSecond->GetMasterRefAddr(), &through));
  EXPECT_TRUE(SameAs(serverSecond->GetSlaveRefAddr(), second->GetSlaveRefAddr()));
  // A pointer would mean nothing to the other half. The server's link finds the source with the
  // same number in its own group, so its master is the server half of customers and not the client
  // object.
  EXPECT_EQ(serverSecond->Master(), &Server(customers));
  EXPECT_EQ(second->Master(), &customers);

  // A change of one half's link reaches the other's.
  serverSecond->SetBlocked(true);
  Deliver();
  EXPECT_TRUE(second->GetBlocked());
  EXPECT_FALSE(first->GetBlocked());
}

TEST_F(DSLinksTest, APeersLinkAddressOfAnotherClassIsRefused) {
  TLinkDS& orders = Pair(order_);
  TDSLink* link = orders.CreateLink();
  TDSLink* serverLink = Server(orders).CreateLink();
  Deliver();
  // The server half writes a type address where an attribute address belongs.
  TOMTypeAddr wrong(customer_->IDT);
  // Written straight into the link's tree, past SetSlaveRefAddr, so the bad value arrives at the
  // client as a peer's data would. The links are delivered beforehand so that this write is the
  // sole change in the second delivery.
  serverLink->Tree().SetAddr(kLinkNodeSlaveRefAddr, &wrong);
  Deliver();
  // The refusal shows up as one entry in errors_ and not as an exception out of Deliver(), and the
  // link is left without a slave address.
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(link->GetSlaveRefAddr(), nullptr);
}

TEST_F(DSLinksTest, AStaticLinkToAnEmptySlotFindsItsMasterOnOpen) {
  TDSDirectory directory;
  TLinkDS& customers = Pair(customer_);
  TLinkDS& vips = Pair(vip_);
  // Having an index does not put a source into a directory. Until SetDirectory is called for
  // customers, slot 2 stays empty, although the link already knows the index.
  customers.SetDirectoryIndex(2);
  vips.SetDirectoryIndex(1);
  vips.SetDirectory(&directory);
  TDSLink* link = vips.AddLink(&customers, nullptr, true);
  EXPECT_EQ(link->StaticMasterIndex(), 2);
  EXPECT_FALSE(vips.HasNoStaticLink());
  vips.Open();
  EXPECT_EQ(link->Master(), nullptr) << "slot 2 is empty";
  customers.SetDirectory(&directory);
  // A second Open() without a close in between looks the static master up again, which is how the
  // link finds a master that came into the directory later.
  vips.Open();
  EXPECT_EQ(link->Master(), &customers);
  EXPECT_EQ(link->GetMasterNumber(), customers.Number());
  // The directory is a local of this test while the sources live on in the fixture's groups, so
  // both must let go of it before it is destroyed.
  customers.SetDirectory(nullptr);
  vips.SetDirectory(nullptr);
}

TEST_F(DSLinksTest, FreeingEitherEndLeavesTheListsConsistent) {
  TLinkDS& customers = Pair(customer_);
  TLinkDS* vips = static_cast<TLinkDS*>(&Pair(vip_));
  TLinkDS* more = static_cast<TLinkDS*>(&Pair(vip_));
  TDSLink* kept = more->AddLink(&customers, nullptr, false);
  vips->AddLink(&customers, nullptr, false);
  EXPECT_EQ(customers.SlaveLinks().size(), 2u);
  // The two ends are not alike. Deleting the slave takes its link out of the master's list;
  // deleting the master, further down, leaves the link in the slave's list with a null master.
  // That is why kept may still be used after the master is gone.
  delete vips;
  EXPECT_EQ(customers.SlaveLinks(), TDSLinkList{kept});
  TLinkDS* master = static_cast<TLinkDS*>(&customers);
  delete master;
  EXPECT_EQ(kept->Master(), nullptr);
  EXPECT_EQ(more->MasterLinks(), TDSLinkList{kept});
}

TEST_F(DSLinksTest, OnlyStaticLinksAreStoredAndLoadBackTheSame) {
  TLinkDS& customers = Pair(customer_);
  TLinkDS& orders = Pair(order_);
  customers.SetDirectoryIndex(4);
  TOMAttrAddr through(customer_->IDT, 0, InverseOf(toCustomer_));
  // Three links are made and the middle one alone is static. The first goes through the same
  // address, so a writer that stored links by address and not by the static flag would be caught
  // by the count.
  orders.AddLink(&customers, &through, false);
  TDSLink* stored = orders.AddLink(&customers, &through, true);
  stored->SetBlocked(true);
  orders.AddLink(&customers, nullptr, false);
  ASSERT_EQ(orders.MasterLinks().size(), 3u);

  auto save = [](TCustomDataSource& source) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew<TObjMaker>();
    source.SaveTo(*maker);
    return maker;
  };
  std::unique_ptr<TObjMaker> form = save(orders);
  form->Enter(2);
  EXPECT_EQ(form->ChildCount(0), 1) << "exactly the static link";
  form->Leave();

  TLinkDS& copy = Pair(order_);
  copy.LoadFrom(*form);
  ASSERT_EQ(copy.MasterLinks().size(), 1u);
  TDSLink* loaded = copy.MasterLinks()[0];
  EXPECT_EQ(loaded->StaticMasterIndex(), 4);
  EXPECT_TRUE(loaded->GetBlocked());
  EXPECT_TRUE(SameAs(loaded->GetMasterRefAddr(), &through));
  EXPECT_TRUE(SameAs(loaded->GetSlaveRefAddr(), stored->GetSlaveRefAddr()));
  EXPECT_EQ(loaded->Master(), nullptr) << "found through the directory on Open";
  std::unique_ptr<TObjMaker> again = save(copy);
  // Saving what was loaded must give the same bytes. This also catches a stored field that loading
  // drops and that no check above asks for.
  EXPECT_EQ(test::PackedBytes(again->Obj()), test::PackedBytes(form->Obj()));
}

// --- Linking to a master when a form opens -------------------------------------------

TEST_F(DSLinksTest, LinkToMasterLinksEveryReferenceOnce) {
  TLinkDS& customers = Pair(customer_);
  TLinkDS& orders = Pair(order_);
  orders.LinkToMaster(customers, nullptr);
  auto slaveRefs = [&] {
    std::vector<std::pair<int32_t, int32_t>> refs;
    for (TDSLink* link : orders.MasterLinks()) {
      EXPECT_EQ(link->Master(), &customers);
      refs.emplace_back(link->GetSlaveRefAddr()->IDA, link->GetSlaveRefAddr()->Elem);
    }
    return refs;
  };
  // Pairs of attribute and element. A single reference has element 0, while array elements count
  // from 1, so Slots appears as 1, 2 and 3.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {toCustomer_, 0}, {backup_, 0}, {slots_, 1}, {slots_, 2}, {slots_, 3}, {transfer_, 0}};
  EXPECT_EQ(slaveRefs(), expected);
  orders.LinkToMaster(customers, nullptr);
  EXPECT_EQ(slaveRefs(), expected) << "a second call adds nothing";
  // The level -1 marks links to the very source that was passed in. In the next test the master is
  // found two steps up, and the level there is 1.
  for (TDSLink* link : orders.MasterLinks()) EXPECT_EQ(link->GetDynamicLevel(), -1);
}

TEST_F(DSLinksTest, TheMasterSearchEndsOnCyclicLinks) {
  // a and b are masters of each other; b has the customers' source as master.
  TLinkDS& a = Pair(other_);
  TLinkDS& b = Pair(other_);
  TLinkDS& customers = Pair(customer_);
  ASSERT_NE(a.AddLink(&b, nullptr, false)->Master(), nullptr);
  ASSERT_NE(b.AddLink(&a, nullptr, false)->Master(), nullptr);
  TOMAttrAddr through(customer_->IDT, 0, InverseOf(toCustomer_));
  // Added after the link to a, so b's list holds the cycle before the source being looked for. It
  // is also the last entry, which is how back() finds it for removal further down.
  ASSERT_NE(b.AddLink(&customers, &through, false)->Master(), nullptr);

  TLinkDS& orders = Pair(order_);
  orders.LinkToMaster(a, nullptr);
  ASSERT_EQ(orders.MasterLinks().size(), 6u);
  for (TDSLink* link : orders.MasterLinks()) {
    EXPECT_EQ(link->Master(), &customers);
    EXPECT_EQ(link->GetDynamicLevel(), 1) << "two master levels from a";
  }

  // Without any source of the class the walk goes round the cycle and ends.
  TLinkDS& lone = Pair(order_);
  // With this link gone, a and b lead to nothing but each other. A walk that did not remember
  // where it had been would not return from the next call.
  b.RemoveMasterLink(b.MasterLinks().back());
  lone.LinkToMaster(a, nullptr);
  EXPECT_TRUE(lone.MasterLinks().empty());
}

TEST_F(DSLinksTest, LinkToMasterThroughAnAttributeOfAnotherClassUsesTheInverse) {
  TLinkDS& customers = Pair(customer_);
  TLinkDS& orders = Pair(order_);
  // An address of Order's own reference leads to Customer, not to Order: the link goes
  // through the inverse of Order's first attribute that refers to Customer, at the
  // address's element.
  TOMAttrAddr own(order_->IDT, 0, toCustomer_);
  orders.LinkToMaster(customers, &own);
  ASSERT_FALSE(orders.MasterLinks().empty());
  TOMAttrAddr inverse(customer_->IDT, 0, InverseOf(toCustomer_));
  EXPECT_TRUE(SameAs(orders.MasterLinks().front()->GetMasterRefAddr(), &inverse));
  // One link comes from the address and five from the remaining references: Backup, three elements
  // of Slots and Transfer. Linking Customer again would make it 7.
  EXPECT_EQ(orders.MasterLinks().size(), 6u) << "the reference itself is not linked twice";
}

// --- The active link and the current object ------------------------------------------

TEST_F(DSLinksTest, TheActiveLinkIsStoredAsItsPlaceInTheList) {
  TLinkDS& customers = Pair(customer_);
  TLinkDS& vips = Pair(vip_);
  for (int i = 0; i < 3; ++i) vips.AddLink(&customers, nullptr, false);
  // Written past SetActiveLink. The source has three links, so place 5 fits none, and reading it
  // back must give null and not reach outside the list.
  vips.Tree().WriteInt(kDSNodeActiveLink, 5);
  EXPECT_EQ(vips.GetActiveLink(), nullptr) << "beyond the list";
  vips.SetActiveLink(vips.MasterLinks()[1]);
  // Places count from 1, which leaves 0 free to mean that no link is active. The link at index 1
  // is therefore stored as 2.
  EXPECT_EQ(vips.Tree().ReadInt(kDSNodeActiveLink), 2);
  EXPECT_EQ(vips.GetActiveLink(), vips.MasterLinks()[1]);
  vips.SetActiveLink(nullptr);
  EXPECT_EQ(vips.Tree().ReadInt(kDSNodeActiveLink), 0);
  EXPECT_EQ(vips.GetActiveLink(), nullptr);
}

TEST_F(DSLinksTest, SlavesHearTheCurrentObjectLastFirstWithTheContextRestored) {
  TLinkDS& customers = Pair(customer_);
  std::vector<TLinkDS*> slaves;
  for (int i = 0; i < 3; ++i) {
    slaves.push_back(&Pair(vip_));
    slaves.back()->AddLink(&customers, nullptr, false);
  }
  // Only the pointer is kept and compared: it stands for the thread's session context.
  alignas(16) static char marker[64];
  auto* context = reinterpret_cast<TSessionContext*>(marker);
  SetCurrentSessionContext(context);
  // The list is shared by the whole program, so it is emptied before each change whose listeners
  // are checked.
  gHeardBy.clear();
  customers.SetCurrentObject(TOMDObjAddr::CreateByID(7));
  EXPECT_EQ(gHeardBy, (std::vector<TLinkDS*>{slaves[2], slaves[1], slaves[0]}));
  // Each slave sets the context to null while it is told, so finding the marker here proves that
  // SetCurrentObject put it back.
  EXPECT_EQ(CurrentSessionContext(), context);
  for (TLinkDS* slave : slaves) {
    ASSERT_NE(slave->Kept, nullptr);
    EXPECT_EQ(slave->Kept->GetDataAddr().GetIdo(), 7u) << "a copy of the master's object";
  }

  // A slave that raises: the context is restored and the error goes on.
  slaves[2]->Raise = true;
  gHeardBy.clear();
  EXPECT_EQ(ErrorOf([&] { customers.SetCurrentObject(TOMDObjAddr::CreateByID(8)); }),
            "slave failed");
  // slaves[2] is told first and raises, which ends the round: the other two do not hear of object
  // 8.
  EXPECT_EQ(gHeardBy, std::vector<TLinkDS*>{slaves[2]});
  EXPECT_EQ(CurrentSessionContext(), context);

  // slaves[2] would still raise if it were told, so a notice sent in spite of the flag would show
  // up twice, as an error and in the list.
  customers.QuietCurrentChange = true;
  gHeardBy.clear();
  customers.SetCurrentObject(TOMDObjAddr::CreateByID(9));
  EXPECT_TRUE(gHeardBy.empty());
  // The marker is no real context, so it must not stay in the thread for code that would use it.
  SetCurrentSessionContext(nullptr);
}

TEST_F(DSLinksTest, LinkAddressesFollowTheClass) {
  TType* vipOrder = test::AddClass(model_.Decl(), "VipOrder", order_->IDT);
  TLinkDS& customers = Pair(customer_);
  TLinkDS& orders = Pair(order_);
  TOMAttrAddr through(customer_->IDT, 0, InverseOf(toCustomer_));
  TDSLink* link = orders.AddLink(&customers, &through, false);
  orders.SetClassAddr(std::make_unique<TOMTypeAddr>(vipOrder->IDT));
  // Setting the class address comes first, then AdaptToClass() moves the link's slave side to it.
  // The attribute keeps its IDA and the class part alone changes, from Order to VipOrder.
  orders.AdaptToClass();
  TOMAttrAddr moved(vipOrder->IDT, 0, toCustomer_);
  EXPECT_TRUE(SameAs(link->GetSlaveRefAddr(), &moved)) << link->GetSlaveRefAddr()->GetText();
  // The master's side follows the master's class.
  customers.SetClassAddr(std::make_unique<TOMTypeAddr>(vip_->IDT));
  customers.AdaptToClass();
  EXPECT_EQ(link->GetMasterRefAddr()->IDT, vip_->IDT);
  EXPECT_EQ(link->GetMasterRefAddr()->IDA, through.IDA);
}

// --- Reading through a link ----------------------------------------------------------

TEST_F(DSLinksTest, LinkedAttrAddrPicksTheOtherSideOfATransfer) {
  TLinkDS& orders = Pair(order_);
  TDSLink* plain = orders.CreateLink();
  plain->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(order_->IDT, 0, toCustomer_));
  TDSLink* transfer = orders.CreateLink();
  transfer->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(order_->IDT, 0, transfer_));
  EXPECT_TRUE(transfer->IsTransferLink());
  EXPECT_FALSE(plain->IsTransferLink());
  ASSERT_EQ(orders.GetTransferRefAddrs().size(), 1u);

  auto withLayer = [&](int32_t layer) {
    std::unique_ptr<TAtomDataAddr> data = TAtomDataAddr::CreateIdo(7);
    data->SetLayer(layer);
    orders.SetCurrentObject(TOMDObjAddr::CreateByAddr(std::move(data)));
  };
  // 0 cannot stand for "no answer", since it is a real element in the first two cases.
  const int32_t nil = -1;
  const int32_t kFinal = InverseOf(backup_);
  const struct {
    const char* what;
    TDSLink* link;
    int32_t layer, ida, elem;
    int32_t answer;  // the element of the answer; nil for none
  } cases[] = {
      {"no link", nullptr, 1, transfer_, 0, 0},
      {"non-transfer link", plain, 1, transfer_, 0, 0},
      {"layer 1", transfer, 1, transfer_, 0, 2},
      {"layer 2", transfer, 2, transfer_, 0, 1},
      {"no layer", transfer, 0, transfer_, 0, nil},
      {"another attribute", transfer, 1, backup_, 0, nil},
      {"an element given", transfer, 1, transfer_, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    withLayer(c.layer);
    // Through the reference of the case (step 1) to an attribute of Customer.
    TOMAttrAddr read(order_->IDT, 0, kFinal);
    // The constructor's attribute is the one read at the end, and this step is the reference that
    // leads to it. The element under test sits in the step, not in the final attribute.
    read.AddStep(c.ida, c.elem);
    std::unique_ptr<TOMAttrAddr> answer = orders.GetLinkedAttrAddr(c.link, read);
    if (c.answer == nil) {
      EXPECT_EQ(answer, nullptr);
      continue;
    }
    ASSERT_NE(answer, nullptr);
    TOMAttrAddr expected(order_->IDT, 0, kFinal);
    expected.AddStep(c.ida, c.elem);
    // A transfer without an element leads to the side opposite the object's layer: layer 1 gives
    // element 2 and layer 2 gives element 1. An element already given, such as 3, stays. Nothing
    // else in the address may change, so this one field is altered before comparing.
    if (c.link == transfer) expected.GetStep(1).Elem = c.answer;
    EXPECT_TRUE(SameAs(answer.get(), c.link == transfer ? &expected : &read))
        << answer->GetText();
  }
  orders.ClearCurrentObject();
}

TEST(DSInsertOrderedTest, MastersComeBeforeTheirSlaves) {
  // The slave is declared after the master and so destroyed before it, which means its link goes
  // while the master still exists.
  TCustomDataSource master, slave, other;
  TDSLink* link = slave.CreateLink();
  link->SetMaster(&master);
  using List = std::vector<TCustomDataSource*>;
  const struct {
    const char* what;
    List list;
    TCustomDataSource* inserted;
    List expected;
  } cases[] = {
      {"after its master", {&other, &master}, &slave, {&other, &master, &slave}},
      {"after its last master", {&master, &other}, &slave, {&master, &slave, &other}},
      {"before its first slave", {&other, &slave}, &master, {&other, &master, &slave}},
      {"otherwise at the end", {&slave}, &other, {&slave, &other}},
      {"already listed", {&slave, &master}, &slave, {&slave, &master}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // InsertOrdered works on the list in place, so each case gets a copy of its own. A source that
    // is already listed is not moved, even when it stands before its master as in the last case.
    List list = c.list;
    TCustomDataSource::InsertOrdered(list, *c.inserted);
    EXPECT_EQ(list, c.expected);
  }
}

}  // namespace
}  // namespace zn
