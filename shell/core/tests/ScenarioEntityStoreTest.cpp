// The stored keys of an entity, read back child by child with a plain maker, and what
// loading and AfterLoad make of them.
#include <gtest/gtest.h>

#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "shell/core/tests/ScenarioEntityFixture.h"

namespace zn::testing {
namespace {

// The names of the named entries at the maker's node, in stored order.
std::vector<std::string> KeysOf(TObjMaker& tree) {
  // Reading starts at child 2, because child 1 of the node is not one of its named entries. A node
  // with three children therefore yields the names of children 2 and 3. Each Enter is paired with
  // a Leave, so the maker stands at the caller's node again on return.
  std::vector<std::string> keys;
  for (int32_t i = 2; i <= tree.ChildCount(0); ++i) {
    tree.Enter(i);
    keys.push_back(tree.ReadStr(1));
    tree.Leave();
  }
  return keys;
}

// A maker over a copy of the value stored under the name; nil when there is none.
std::unique_ptr<TObjMaker> ValueOf(TObjMaker& tree, std::string_view name) {
  // The value found is still part of the caller's tree, so the new maker is built over a copy and
  // can be walked without disturbing that tree. Callers check the result for nil before reading
  // it.
  PCell value = TComponentSaver::FindValue(tree, name);
  if (value == nullptr) return nullptr;
  return TObjMaker::CreateOn(CellCopy(value), true);
}

// The stored tree of an entity: published properties, then its own keys.
std::unique_ptr<TObjMaker> Stored(TCustomScenarioEntity& entity) {
  auto tree = TObjMaker::CreateNew();
  TComponentSaver::SaveObject(entity, *tree);
  entity.SaveToMaker(*tree);
  return tree;
}

// The stored form of a source, as the source itself writes it.
TCellPtr StoredSource(TCustomDataSource& source) {
  // The finished cell is taken out of the local maker, so it outlives the maker and belongs to the
  // returned pointer.
  auto maker = TObjMaker::CreateNew();
  source.SaveTo(*maker);
  return TCellPtr(maker->ExtractObj(true));
}

// A client source whose Open is counted (a real one needs its group).
class TOpenCountingSource : public TClDataSource {
  ZN_CLASS(TOpenCountingSource, TClDataSource)

 public:
  explicit TOpenCountingSource(TComponent* owner = nullptr) : TClDataSource(owner) {}
  // The inherited Open is not called, so no group is needed. The counter shows whether
  // LoadFromMaker or AfterLoad did the opening.
  void Open() override { ++Opened; }
  int32_t Opened = 0;
};

class TOwnSourceEntity : public TTestEntity {
 public:
  // Own sources of this entity become counting ones, including those remade by a load: the load
  // test casts the loaded source to TOpenCountingSource.
  std::unique_ptr<TCustomDataSource> CreateDataSource() override {
    return std::make_unique<TOpenCountingSource>();
  }
};

class ScenarioEntityStoreTest : public ScenarioEntityTest {
 protected:
  void SetUp() override {
    ScenarioEntityTest::SetUp();
    // A stored user action is found again by its class name, so the class must be registered
    // before any test loads one. A name without a class stops the load, as the TNoSuchAction test
    // shows.
    ActionClasses()->RegisterClass(TBoundTestAction::StaticClass());
  }
  // A client source in the root's directory at the index.
  TClDataSource* Registered(TTestEntity* root, int32_t index, std::string_view name, int32_t idt, bool isList) {
    // The fixture keeps ownership in sources_ and the caller gets a borrowed pointer, valid until
    // TearDown. An idt of 0 leaves the source without a class address.
    auto source = std::make_unique<TClDataSource>();
    source->SetName(name);
    if (idt != 0) source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(isList);
    source->SetDirectoryIndex(index);
    source->SetDirectory(root->GetDSDirectory());
    sources_.push_back(std::move(source));
    return static_cast<TClDataSource*>(sources_.back().get());
  }
  void TearDown() override {
    // The sources were put into directories of roots made through the base fixture, so they are
    // freed before its teardown runs.
    sources_.clear();
    ScenarioEntityTest::TearDown();
  }
  std::vector<std::unique_ptr<TCustomDataSource>> sources_;
};

// Each row prepares a fresh child of a fresh root and lists the keys expected in stored order, so
// a missing, extra or misplaced key fails the row.
TEST_F(ScenarioEntityStoreTest, KeysWrittenFollowTheEntitysState) {
  struct TCase {
    const char* State;
    // The root is passed too because a row may need its directory to register a source in.
    std::function<void(TTestEntity& root, TTestEntity& e)> Prepare;
    std::vector<std::string> Keys;
  };
  const std::vector<TCase> cases{
      {"plain", [](TTestEntity&, TTestEntity&) {}, {"EditOrder", "Link"}},
      {"named with two user actions",
       [](TTestEntity&, TTestEntity& e) {
         e.SetIdentName("x");
         e.UserActions().Add(new TZnAction());
         e.UserActions().Add(new TBoundTestAction());
       },
       {"EditOrder", "IdentName", "Link", "UserActions"}},
      {"own source and index",
       [](TTestEntity&, TTestEntity& e) {
         // The own source accounts for OwnDSList and the index for DSIndex. The plain row has
         // neither key.
         e.CreateOwnDataSource(true);
         e.SetDSIndex(2);
       },
       {"DSIndex", "EditOrder", "Link", "OwnDSList"}},
      {"clipboard, bound source",
       [this](TTestEntity& root, TTestEntity& e) {
         // Both an own source and a bound source with index 5 are present, yet neither OwnDSList
         // nor DSIndex is expected: clipboard state replaces them with the descriptor and drops
         // Link as well.
         e.CreateOwnDataSource(true);
         e.SetDataSource(Registered(&root, 5, "S", 0, false));
         e.SetState(kEntityClipboard);
       },
       {"CB_DataSource", "EditOrder"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.State);
    TTestEntity* root = MakeRoot();
    TTestEntity* e = MakeChild(root);
    c.Prepare(*root, *e);
    auto tree = Stored(*e);
    EXPECT_EQ(KeysOf(*tree), c.Keys);
    // The source bound in the clipboard row lives until TearDown, so the entity lets go of it
    // here.
    e->SetDataSource(nullptr);
  }
}

TEST_F(ScenarioEntityStoreTest, UserActionsAreStoredByClassNameAndData) {
  TTestEntity* root = MakeRoot();
  TTestEntity* e = MakeChild(root);
  e->SetIdentName("x");
  auto* plain = new TZnAction();
  plain->SetCaption("Печать"_cp);
  auto* bound = new TBoundTestAction();
  bound->SetHint("h");
  // The list takes the actions over and frees them, so the test holds plain pointers and deletes
  // nothing.
  e->UserActions().Add(plain);
  e->UserActions().Add(bound);
  auto tree = Stored(*e);

  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "IdentName")), "x");
  EXPECT_EQ(CellGetType(TComponentSaver::FindValue(*tree, "IdentName")), CELL_STR);
  auto list = ValueOf(*tree, "UserActions");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ChildCount(0), 2);
  TZnCustomAction* expected[] = {plain, bound};
  // Maker children count from 1 and the array from 0, hence i - 1: child 2 is compared with the
  // bound action. Within an entry, child 1 is the class name and child 2 the data block.
  for (int32_t i = 1; i <= 2; ++i) {
    list->Enter(i);
    EXPECT_EQ(list->ReadStr(1), expected[i - 1]->ClassName());
    TCellPtr block(expected[i - 1]->SaveToBlock());
    EXPECT_TRUE(CellEqual(list->ReadObj(2), block.get())) << "action " << i;
    list->Leave();
  }

  // Loaded back in order, with one change call.
  TTestEntity* copy = MakeChild(root);
  copy->LoadFromMaker(*tree);
  EXPECT_EQ(copy->IdentName(), "x");
  ASSERT_EQ(copy->UserActions().Count(), 2);
  EXPECT_EQ(copy->UserActions().GetAction(0)->ClassName(), "TZnAction");
  EXPECT_EQ(copy->UserActions().GetAction(0)->Caption(), "Печать"_cp);
  EXPECT_EQ(copy->UserActions().GetAction(1)->ClassName(), "TBoundTestAction");
  EXPECT_EQ(copy->UserActions().GetAction(1)->Hint(), "h");
  // Two actions were added during the load, but listeners hear of the list once, after it is
  // filled.
  EXPECT_EQ(copy->UserActionsChanges, 1);
}

// The good entry stands before the unknown one, so a count of 1 shows that loading went in order
// and kept what came before the failure.
TEST_F(ScenarioEntityStoreTest, AnUnregisteredActionClassStopsTheLoad) {
  auto list = TObjMaker::CreateNew();
  list->Enter(1);
  list->WriteStr(1, "TZnAction");
  list->Leave();
  list->Enter(2);
  list->WriteStr(1, "TNoSuchAction");
  list->Leave();
  auto tree = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*tree, "UserActions", list->ExtractObj(true));

  TTestEntity* root = MakeRoot();
  TTestEntity* e = MakeChild(root);
  EXPECT_EQ(ErrorOf([&] { e->LoadFromMaker(*tree); }), "Класс \"TNoSuchAction\" не зарегистрирован"_cp);
  // Only what loaded whole is in the list, and no change was announced.
  EXPECT_EQ(e->UserActions().Count(), 1);
  EXPECT_EQ(e->UserActionsChanges, 0);
  // The callback is back: a later change is heard.
  e->UserActions().Add(new TZnAction());
  // The number of announcements per Add is left open here; what matters is that the counter has
  // left 0.
  EXPECT_GT(e->UserActionsChanges, 0);
}

TEST_F(ScenarioEntityStoreTest, OwnSourcesAndIndexAreStoredAndLoaded) {
  TTestEntity* root = MakeRoot();
  auto* e = new TOwnSourceEntity();
  e->SetOwnerEntity(root);
  // The entity is made without MakeChild because it needs its own class, so this holder frees it
  // at the end of the test.
  std::unique_ptr<TOwnSourceEntity> holder(e);
  TCustomDataSource* own = e->CreateOwnDataSource(true);
  ASSERT_NE(own, nullptr);
  // The root's directory was empty, so the first own source gets index 1.
  EXPECT_EQ(own->DirectoryIndex(), 1);
  own->SetName("Own");
  // The index differs from the own source's 1 on purpose: after loading, 2 can come only from the
  // DSIndex key and not from the source made again.
  e->SetDSIndex(2);
  auto tree = Stored(*e);

  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*tree, "DSIndex")), 2);
  EXPECT_EQ(CellGetType(TComponentSaver::FindValue(*tree, "DSIndex")), CELL_INT);
  auto list = ValueOf(*tree, "OwnDSList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ChildCount(0), 1);
  TCellPtr expected = StoredSource(*own);
  auto child = TObjMaker::CreateNew();
  // The single list entry is copied into a maker of its own, so it can be compared as a whole with
  // what the source writes by itself.
  list->CopyTo(1, *child, 0);
  TCellPtr written(child->ExtractObj(true));
  EXPECT_TRUE(CellEqual(written.get(), expected.get()));

  // Into an entity of a second form: the sources are made again, registered and opened.
  TTestEntity* form = MakeRoot();
  auto* copy = new TOwnSourceEntity();
  copy->SetOwnerEntity(form);
  std::unique_ptr<TOwnSourceEntity> copyHolder(copy);
  // This source takes index 2 in the second form, the index the stored entity names, and leaves 1
  // free for the own source to be loaded.
  Registered(form, 2, "Bound", 0, false);
  // LoadFromMaker runs under the loading bit and AfterLoad after it is cleared. Between the two
  // the source exists and is registered, but Opened is still 0.
  copy->SetState(kEntityLoading);
  copy->LoadFromMaker(*tree);
  ASSERT_EQ(copy->OwnDataSourceCount(), 1);
  auto* loaded = dynamic_cast<TOpenCountingSource*>(copy->OwnDataSource(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetName(), "Own");
  EXPECT_EQ(loaded->DirectoryIndex(), 1);
  EXPECT_EQ(form->GetDSDirectory()->GetSource(1), loaded);
  EXPECT_EQ(copy->DSIndex(), 2);
  EXPECT_EQ(loaded->Opened, 0);
  copy->SetState(0);
  copy->AfterLoad();
  EXPECT_EQ(loaded->Opened, 1);
  // The bound source is the one registered last, "Bound" at index 2, and not the entity's own
  // source at index 1.
  EXPECT_EQ(copy->DataSource(), sources_.back().get());
  copy->SetDataSource(nullptr);
  holder->SetDataSource(nullptr);
}

TEST_F(ScenarioEntityStoreTest, ClipboardModeStoresOnlyTheSourceDescriptor) {
  TTestEntity* root = MakeRoot();
  TTestEntity* e = MakeChild(root);
  // The descriptor is made from these values: child 1 holds the name, child 2 the class address
  // and child 3 the list flag.
  e->SetDataSource(Registered(root, 3, "Orders", 12, true));
  e->SetState(kEntityClipboard);
  auto tree = Stored(*e);
  auto descriptor = ValueOf(*tree, "CB_DataSource");
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->ReadStr(1), "Orders");
  TOMTypeAddr expectedAddr(12);
  TCellPtr addrCell(SaveToCell(&expectedAddr));
  EXPECT_TRUE(CellEqual(descriptor->ReadCell(2), addrCell.get()));
  // The cell type is checked apart from the value, so a flag stored as the number 1 would not pass
  // for a boolean.
  EXPECT_EQ(CellGetType(descriptor->ReadCell(3)), CELL_BOOL);
  EXPECT_TRUE(descriptor->ReadBool(3));
  e->SetDataSource(nullptr);
}

TEST_F(ScenarioEntityStoreTest, PastedEntityBindsTheSourceMatchingItsDescriptor) {
  // The descriptor of a source named "Orders" of class 12 that is a list.
  TTestEntity* origin = MakeRoot();
  TTestEntity* copied = MakeChild(origin);
  copied->SetDataSource(Registered(origin, 1, "Orders", 12, true));
  copied->SetState(kEntityClipboard);
  // One stored tree serves all the rows below, since loading reads it without using it up.
  auto tree = Stored(*copied);
  copied->SetDataSource(nullptr);

  struct TCase {
    const char* Target;
    const char* Name;
    int32_t Idt;
    bool IsList;
    bool Binds;
  };
  // Each failing row differs from the descriptor in one field, so each of the three comparisons is
  // tested alone. "orders" against "Orders" shows that names are compared with case.
  const TCase cases[] = {
      {"equal source", "Orders", 12, true, true},
      {"other list flag", "Orders", 12, false, false},
      {"other class", "Orders", 13, true, false},
      {"other name", "orders", 12, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    TTestEntity* form = MakeRoot();
    // This source shares class and list flag with the descriptor and comes first in the directory,
    // so the search must go by name and continue to index 2.
    Registered(form, 1, "Other", 12, true);
    TClDataSource* candidate = Registered(form, 2, c.Name, c.Idt, c.IsList);
    TTestEntity* pasted = MakeChild(form);
    pasted->SetState(kEntityLoading | kEntityClipboard);
    pasted->LoadFromMaker(*tree);
    EXPECT_NE(pasted->ClipboardDescriptor(), nullptr);
    // Dropping the loading bit while keeping the clipboard bit is the state in which AfterLoad
    // looks for a match. The descriptor waits on the entity until then and is gone afterwards,
    // match or not.
    pasted->SetState(kEntityClipboard);
    pasted->AfterLoad();
    EXPECT_EQ(pasted->DataSource(), c.Binds ? candidate : nullptr);
    EXPECT_EQ(pasted->ClipboardDescriptor(), nullptr);
    pasted->SetDataSource(nullptr);
  }
}

TEST_F(ScenarioEntityStoreTest, DirectoryIndexMustNameAClientSource) {
  TTestEntity* form = MakeRoot();
  // The source sits at the right index but is not a TClDataSource, so the lookup succeeds and the
  // cast fails. The entity stays unbound.
  auto plain = std::make_unique<TCustomDataSource>();
  plain->SetDirectoryIndex(2);
  plain->SetDirectory(form->GetDSDirectory());
  TTestEntity* e = MakeChild(form);
  e->SetDSIndex(2);
  EXPECT_THROW(e->AfterLoad(), EInvalidCast);
  EXPECT_EQ(e->DataSource(), nullptr);
}

TEST_F(ScenarioEntityStoreTest, AfterLoadRenumbersTheChildrenAndBindsTheActions) {
  TTestEntity* root = MakeRoot();
  TTestEntity* a = MakeChild(root);
  TTestEntity* b = MakeChild(root);
  // AfterLoad turns the stored numbers into ranks from 0: b with 3 becomes 0 and a with 8 becomes
  // 1.
  a->StoreEditOrder(8);
  b->StoreEditOrder(3);
  auto* action = new TBoundTestAction();
  root->UserActions().Add(action);
  // The panel must exist before AfterLoad, since the actions are merged into the panel's own list.
  root->Realize();
  root->AfterLoad();
  EXPECT_EQ(a->EditOrder(), 1);
  EXPECT_EQ(b->EditOrder(), 0);
  EXPECT_EQ(action->Entity, root);
  ASSERT_EQ(root->Panel()->GetActionList().Count(), 1);
  EXPECT_EQ(root->Panel()->GetActionList().GetAction(0), action);
}

TEST_F(ScenarioEntityStoreTest, LinkIDsRoundTrip) {
  TTestEntity* root = MakeRoot();
  TTestEntity* master = MakeChild(root);
  TTestEntity* slave = MakeChild(root);
  // Linking gives both sides the number 1, and that number is what gets stored. The slave's tree
  // has just SlaveID, with no entry for a master number it does not have.
  slave->Link().LinkTo(master);
  auto masterTree = Stored(*master);
  auto slaveTree = Stored(*slave);
  auto link = ValueOf(*slaveTree, "Link");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(KeysOf(*link), (std::vector<std::string>{"SlaveID"}));

  TTestEntity* form = MakeRoot();
  TTestEntity* m = MakeChild(form);
  TTestEntity* s = MakeChild(form);
  m->LoadFromMaker(*masterTree);
  s->LoadFromMaker(*slaveTree);
  EXPECT_EQ(m->Link().MasterID, 1);
  EXPECT_EQ(s->Link().SlaveID, 1);
  // No pointer was stored, so the master is found by the shared number among the entities of the
  // new form, which is why both were loaded under one root.
  EXPECT_EQ(s->Link().GetMaster(), m);
}

}  // namespace
}  // namespace zn::testing
