// The entity tree: edit order, identification names, linked entities, controls and
// actions.
#include <gtest/gtest.h>

#include "shell/core/tests/ScenarioEntityFixture.h"

namespace zn::testing {
namespace {

// The result follows the order of the given list and not the edit order: position i holds the
// number of the i-th entity passed in.
std::vector<int32_t> OrdersOf(const std::vector<TTestEntity*>& list) {
  std::vector<int32_t> orders;
  for (const TTestEntity* e : list) orders.push_back(e->EditOrder());
  return orders;
}

// --- Tree ------------------------------------------------------------------------------

// Records the change signal's calls as (child, operation).
class TChangeLog : public TObject {
 public:
  std::vector<std::pair<TObject*, intptr_t>> Calls;
  // The parameters match what the change signal passes, so the method can be connected directly.
  // For the signals tested here, param is one of the kChild operation codes.
  void Changed(TObject* sender, intptr_t param) { Calls.emplace_back(sender, param); }
};

TEST_F(ScenarioEntityTest, ChildrenChangesAreSignalledWithChildAndOperation) {
  TTestEntity* root = MakeRoot();
  TChangeLog log;
  root->ChangeSignal().Connect(SignalMethod<&TChangeLog::Changed>(&log));
  TTestEntity* a = MakeChild(root);
  TTestEntity* b = MakeChild(root);
  // The move pushes a from index 0 to 1, but just one signal is expected, for the child that was
  // moved.
  b->SetIndex(0);
  EXPECT_EQ(root->GetEntity(0), b);
  EXPECT_EQ(a->GetIndex(), 1);
  // A nil owner takes the child out of the tree, and its index becomes -1.
  a->SetOwnerEntity(nullptr);
  EXPECT_EQ(a->GetIndex(), -1);
  using TCall = std::pair<TObject*, intptr_t>;
  EXPECT_EQ(log.Calls, (std::vector<TCall>{{a, kChildAdded}, {b, kChildAdded}, {b, kChildMoved}, {a, kChildRemoved}}));
  // One child is left, so index 0 is valid and 1 is already past the end.
  EXPECT_EQ(ErrorOf([&] { b->SetIndex(1); }), "Индекс выходит за пределы"_cp);
  // The log is a local object, so it is disconnected before it goes away. Attaching a again below
  // is therefore not recorded.
  root->ChangeSignal().DisconnectObject(&log);
  a->SetOwnerEntity(root);
}

TEST_F(ScenarioEntityTest, LookupsWalkUpToTheNearestOwnerThatHasIt) {
  // A form kind of its own lets the test tell this entity's answer from the desktop's, which is 0.
  class TFormKindEntity : public TTestEntity {
   public:
    explicit TFormKindEntity(TComponent* owner) : TTestEntity(owner) {}
    int32_t GetFormKind() const override { return 2; }
  };
  TTestEntity* desktop = MakeRoot();
  auto* form = new TFormKindEntity(desktop);
  form->SetOwnerEntity(desktop);
  form->SetState(kEntityFormEntity);
  // The form now has a directory of its own, so lookups from the field stop here and do not go on
  // to the desktop's directory.
  form->SetDSDirectory(std::make_unique<TDSDirectory>());
  TObject setting;
  form->Setting = &setting;
  TTestEntity* field = MakeChild(form);

  EXPECT_EQ(field->GetDSDirectory(), form->OwnDSDirectory());
  EXPECT_EQ(field->GetDirectoryOwner(), form);
  EXPECT_EQ(desktop->GetDSDirectory(), desktop->OwnDSDirectory());
  EXPECT_EQ(field->GetEnclosingFormEntity(), form);
  // The desktop is not marked as a form entity and has no owner that is, so the walk ends with
  // nil.
  EXPECT_EQ(desktop->GetEnclosingFormEntity(), nullptr);
  EXPECT_EQ(TCustomScenarioEntity::GetEntityFormKind(field), 2);
  EXPECT_EQ(TCustomScenarioEntity::GetEntityFormKind(desktop), 0);
  EXPECT_EQ(field->GetSetting(), &setting);
  EXPECT_EQ(desktop->GetSetting(), nullptr);

  // Moved under the desktop, the field sees the desktop's directory.
  field->SetOwnerEntity(desktop);
  EXPECT_EQ(field->GetDSDirectory(), desktop->OwnDSDirectory());

  // Own sources of the nearest entity with a list, or every source of the directory.
  TCustomDataSource* own = form->CreateOwnDataSource(true);
  // Both own sources register in the form's directory, the first at index 1 and this one at 2.
  TCustomDataSource* second = form->CreateOwnDataSource(true);
  EXPECT_EQ(second->DirectoryIndex(), 2);
  TTestEntity* inner = MakeChild(form);
  // The inner entity has no own sources, so true yields those of the form above it. With false the
  // whole directory is listed, which here holds the same two.
  EXPECT_EQ(inner->GetDataSourceList(true), (std::vector<TCustomDataSource*>{own, second}));
  EXPECT_EQ(inner->GetDataSourceList(false), (std::vector<TCustomDataSource*>{own, second}));
  // A freed source takes itself out of both the entity's own list and the directory, so neither is
  // left with a dangling pointer.
  delete own;
  EXPECT_EQ(form->OwnDataSourceCount(), 1);
  EXPECT_EQ(inner->GetDataSourceList(false), (std::vector<TCustomDataSource*>{second}));
}

TEST_F(ScenarioEntityTest, TheLoadingBitReachesTheBoundSource) {
  TTestEntity* root = MakeRoot();
  TClDataSource source;
  root->SetDataSource(&source);
  // Setting the entity's state is enough: the bit is passed on to the source already bound, and
  // clearing it is passed on as well.
  root->SetState(kEntityLoading);
  EXPECT_TRUE(source.Loading);
  root->SetState(0);
  EXPECT_FALSE(source.Loading);
  root->SetDataSource(nullptr);
}

// --- Edit order -----------------------------------------------------------------------

TEST_F(ScenarioEntityTest, RemovingAChildRenumbersTheOthersInTheirOldOrder) {
  TTestEntity* root = MakeRoot();
  std::vector<TTestEntity*> children;
  // Children are attached in list order, and their numbers are then overwritten below so that list
  // order and edit order differ.
  for (int i = 0; i < 4; ++i) children.push_back(MakeChild(root));
  // Shuffled orders, so that the renumbering must follow the orders, not the list.
  children[0]->StoreEditOrder(30);
  children[1]->StoreEditOrder(10);
  children[2]->StoreEditOrder(40);
  children[3]->StoreEditOrder(20);
  root->RenumberEditOrder();
  // The numbers 30, 10, 40, 20 are replaced by their ranks, so the smallest, 10 at position 1,
  // becomes 0 and 40 becomes 3.
  EXPECT_EQ(OrdersOf(children), (std::vector<int32_t>{2, 0, 3, 1}));

  delete children[1];  // order 0
  // The freed child must leave the vector before OrdersOf reads through it.
  children.erase(children.begin() + 1);
  // The remaining orders 2, 3, 1 close the gap left by 0 and become 1, 2, 0. Their sequence is
  // kept.
  EXPECT_EQ(OrdersOf(children), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(root->GetEntityCount(), 3);
}

TEST_F(ScenarioEntityTest, SettingAHeldOrderSwapsUnlessLoading) {
  TTestEntity* root = MakeRoot();
  std::vector<TTestEntity*> children;
  for (int i = 0; i < 4; ++i) children.push_back(MakeChild(root));
  root->RenumberEditOrder();  // 0, 1, 2, 3

  // Order 2 is held by the third child, so the two trade places: the first gets 2 and the third
  // gets 0.
  children[0]->SetEditOrder(2);
  EXPECT_EQ(OrdersOf(children), (std::vector<int32_t>{2, 1, 0, 3}));

  children[3]->SetState(kEntityLoading);
  // While an entity loads, its number is taken as it comes and the holder keeps its own, so 1
  // appears twice here. Such duplicates must be allowed for, since siblings are not all loaded
  // yet.
  children[3]->SetEditOrder(1);
  EXPECT_EQ(OrdersOf(children), (std::vector<int32_t>{2, 1, 0, 1}));
}

TEST_F(ScenarioEntityTest, AttachedChildTakesTheNextOrderOfEditableSiblings) {
  TTestEntity* root = MakeRoot();
  TTestEntity* plain = MakeChild(root);
  // The flag is changed after attaching, so the child is skipped when the next sibling's number is
  // worked out.
  plain->Editable = false;
  plain->StoreEditOrder(9);
  // A non-editable sibling does not count.
  TTestEntity* first = MakeChild(root);
  // Counting the sibling with 9 would have given 10. With no editable sibling the next order is 1,
  // not 0.
  EXPECT_EQ(first->EditOrder(), 1);

  TTestEntity* other = MakeRoot();
  MakeChild(other)->StoreEditOrder(1);
  MakeChild(other)->StoreEditOrder(4);
  first->StoreEditOrder(7);  // its own old order does not count either
  // The highest order in the new owner is 4, so the child gets 5. Had its own 7 been counted, it
  // would have got 8.
  first->SetOwnerEntity(other);
  EXPECT_EQ(first->EditOrder(), 5);
  EXPECT_EQ(first->OwnerEntity(), other);
  EXPECT_EQ(root->GetEntityCount(), 1);
}

TEST_F(ScenarioEntityTest, EditableEntitiesListEachLevelByOrderParentsFirst) {
  TTestEntity* root = MakeRoot();
  TTestEntity* a = MakeChild(root);
  TTestEntity* b = MakeChild(root);
  TTestEntity* c = MakeChild(root);
  a->StoreEditOrder(1);
  b->StoreEditOrder(0);
  c->StoreEditOrder(2);
  b->Editable = false;  // not listed, but its children are
  TTestEntity* b1 = MakeChild(b);
  TTestEntity* b2 = MakeChild(b);
  b1->StoreEditOrder(1);
  b2->StoreEditOrder(0);
  TTestEntity* a1 = MakeChild(a);

  // Level by level: b comes first with order 0 but is left out itself, and its children follow as
  // b2 (0) and b1 (1). Then come a, its child a1, and last c.
  const std::vector<TCustomScenarioEntity*> expected{b2, b1, a, a1, c};
  EXPECT_EQ(root->GetEditableEntities(), expected);

  // With no stop set on any editable entity the result is nil and not the first entity in the
  // list.
  EXPECT_EQ(root->GetFirstEditStop(), nullptr);
  c->EditStop = true;
  a1->EditStop = true;
  b->EditStop = true;  // not editable: no stop
  // Both a1 and c are stops now. The search follows the list above, where a1 stands before c
  // although it lies one level deeper.
  EXPECT_EQ(root->GetFirstEditStop(), a1);
}

// --- Identification names ---------------------------------------------------------------

TEST_F(ScenarioEntityTest, NamesAreUniqueWithinOneDirectoryOwner) {
  TTestEntity* form = MakeRoot();
  TTestEntity* first = MakeChild(form, "a");
  TTestEntity* second = MakeChild(form, "b");

  // The exception is caught by hand because both its text and its UserError flag are checked,
  // which ErrorOf does not cover.
  try {
    second->SetIdentName("a");
    FAIL() << "a duplicate name was taken";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "Сущность с таким именем уже существует"_cp);
    EXPECT_TRUE(e.UserError);
  }
  // The check comes before the assignment, so a refused name leaves the old one in place.
  EXPECT_EQ(second->IdentName(), "b");

  second->SetIdentName("A");  // exact comparison
  EXPECT_EQ(second->IdentName(), "A");

  // A nested form with a directory of its own is a scope of its own.
  TTestEntity* nested = MakeChild(form);
  // The directory marks the border of the name scope. Without it the name "a" below would clash
  // with the first child's.
  nested->SetDSDirectory(std::make_unique<TDSDirectory>());
  TTestEntity* inner = MakeChild(nested);
  inner->SetIdentName("a");
  EXPECT_EQ(inner->IdentName(), "a");
  // The same name gives two different answers, depending on the scope in which the search starts.
  EXPECT_EQ(inner->FindEntityByIdentName("a"), inner);
  EXPECT_EQ(first->FindEntityByIdentName("a"), first);

  // Clearing a name never clashes, though other entities are nameless.
  second->SetIdentName("");
  EXPECT_EQ(second->IdentName(), "");
}

TEST_F(ScenarioEntityTest, EmptyNameFindsTheFirstNamelessEntityDepthFirst) {
  TTestEntity* root = MakeRoot();
  // The search takes in the root itself, so it needs a name here; otherwise it would be the first
  // nameless entity.
  root->SetIdentName("root");
  TTestEntity* c1 = MakeChild(root, "c1");
  TTestEntity* c1a = MakeChild(c1);
  MakeChild(root);  // nameless, but after c1's subtree
  EXPECT_EQ(root->FindEntityByIdentName(""), c1a);
  // Searching from a leaf still finds its parent, so the search covers the whole scope and not
  // just the subtree of the entity asked.
  EXPECT_EQ(c1a->FindEntityByIdentName("c1"), c1);
  EXPECT_EQ(root->FindEntityByIdentName("c2"), nullptr);
}

// --- Linked entities --------------------------------------------------------------------

TEST_F(ScenarioEntityTest, FirstSlaveGivesTheMasterTheNextMasterID) {
  TTestEntity* root = MakeRoot();
  // The highest number in use among the siblings is 5, so the new master gets 6. The gap at 3 and
  // 4 is not filled.
  MakeChild(root)->Link().MasterID = 2;
  MakeChild(root)->Link().MasterID = 5;
  TTestEntity* master = MakeChild(root);
  TTestEntity* slave = MakeChild(root);
  // The link is made from the slave's side, and both ends are checked: the numbers match and each
  // side can reach the other.
  slave->Link().LinkTo(master);
  EXPECT_EQ(master->Link().MasterID, 6);
  EXPECT_EQ(slave->Link().SlaveID, 6);
  EXPECT_EQ(slave->Link().GetMaster(), master);
  ASSERT_EQ(master->Link().GetSlaveCount(), 1);
  EXPECT_EQ(master->Link().GetSlave(0), slave);
}

// A master with two slaves placed so that different edges apply. Right_ starts at x 120, beyond
// the master's right edge at 100. Below_ starts at x 40, within its width. Both start at y 30,
// below its bottom edge at 20.
class LinkedEntityTest : public ScenarioEntityTest {
 protected:
  void SetUp() override {
    ScenarioEntityTest::SetUp();
    root_ = MakeRoot();
    root_->Realize();
    master_ = Placed(TRect{0, 0, 100, 20});
    right_ = Placed(TRect{120, 30, 150, 50});
    below_ = Placed(TRect{40, 30, 80, 50});
    // The links are made after all three are realized, so the panels already stand at their
    // starting places when the first resize comes.
    right_->Link().LinkTo(master_);
    below_->Link().LinkTo(master_);
  }
  TTestEntity* Placed(const TRect& r) {
    TTestEntity* e = MakeChild(root_);
    // The bounds are set before Realize, so that the panel has them from the start and placing it
    // is not a move that slaves would follow.
    e->InitialBounds = r;
    e->Realize();
    return e;
  }
  static void Resize(TTestEntity* e, const TRect& r) {
    // SetBounds takes width and height while TRect holds edges, so {10, 0, 140, 25} is passed as
    // 10, 0, 130, 25.
    e->Panel()->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  static TRect BoundsOf(TTestEntity* e) { return e->Panel()->BoundsRect(); }

  TTestEntity* root_ = nullptr;
  TTestEntity* master_ = nullptr;
  TTestEntity* right_ = nullptr;
  TTestEntity* below_ = nullptr;
};

TEST_F(LinkedEntityTest, SlavesFollowTheEdgeTheyLieBeyond) {
  // Just the right edge moves, from 100 to 130. Each axis is judged apart, so a slave shifts
  // sideways by the edge it goes with and vertically by another.
  Resize(master_, TRect{0, 0, 130, 20});
  EXPECT_EQ(BoundsOf(right_), (TRect{150, 30, 180, 50}));  // beyond the right edge: +30
  EXPECT_EQ(BoundsOf(below_), (TRect{40, 30, 80, 50}));    // under it: the left edge stayed

  // Both slaves lie under the bottom edge, which goes from 20 to 25, so both move down while their
  // horizontal places stay.
  Resize(master_, TRect{0, 0, 130, 25});
  EXPECT_EQ(BoundsOf(below_), (TRect{40, 35, 80, 55}));  // below the bottom edge: +5
  EXPECT_EQ(BoundsOf(right_), (TRect{150, 35, 180, 55}));

  // A move of the whole master drags both by the same amount.
  Resize(master_, TRect{10, 0, 140, 25});
  EXPECT_EQ(BoundsOf(below_), (TRect{50, 35, 90, 55}));
  EXPECT_EQ(BoundsOf(right_), (TRect{160, 35, 190, 55}));
}

TEST_F(LinkedEntityTest, WhileLoadingNothingMovesButTheBoundsAreRecorded) {
  master_->SetState(kEntityLoading);
  // The right edge passes the slave's left side at 120 without pushing it. What was recorded here
  // becomes the base for the next resize.
  Resize(master_, TRect{0, 0, 130, 20});
  EXPECT_EQ(BoundsOf(right_), (TRect{120, 30, 150, 50}));
  EXPECT_EQ(master_->RecordedBounds(), (TRect{0, 0, 130, 20}));

  // Measured from the recorded bounds: the slave at 120 no longer lies beyond the right
  // edge (130), so it follows the unchanged left edge; against the old bounds it would
  // have moved by 40.
  master_->SetState(0);
  Resize(master_, TRect{0, 0, 140, 20});
  EXPECT_EQ(BoundsOf(right_), (TRect{120, 30, 150, 50}));
}

TEST_F(LinkedEntityTest, StoredIDsFindTheSlavesAgain) {
  // A master that knows no slaves yet finds them among its siblings by number.
  TTestEntity* master = Placed(TRect{0, 100, 50, 120});
  TTestEntity* slave = Placed(TRect{60, 100, 70, 120});
  // The numbers are written directly and LinkTo is not called, which is the state after loading:
  // both sides know a number and the master has no list of slaves yet.
  master->Link().MasterID = 40;
  slave->Link().SlaveID = 40;
  // The right edge goes from 50 to 55 and the slave starts at 60, beyond it, so it shifts by 5.
  // Top and bottom stay, and so does its height.
  Resize(master, TRect{0, 100, 55, 120});
  EXPECT_EQ(BoundsOf(slave), (TRect{65, 100, 75, 120}));
}

// --- Controls -----------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, AControlIsBoundOnce) {
  TTestEntity* root = MakeRoot();
  root->Realize();
  TZnCustomPanel* bound = root->Panel();
  ASSERT_NE(bound, nullptr);
  EXPECT_TRUE(root->IsRealized());
  EXPECT_EQ(TCustomScenarioEntity::FindEntityByControl(bound), root);

  root->SetControl(bound);  // the same again: nothing
  // This panel is never bound to an entity, so the test frees it itself at the end.
  TZnCustomPanel* other = Make(TRect{0, 0, 5, 5});
  EXPECT_EQ(ErrorOf([&] { root->SetControl(other); }), "Компонент уже назначен"_cp);
  // The refused call must leave the first binding untouched, and the other panel must not lead to
  // the entity.
  EXPECT_EQ(root->GetControl(), bound);
  EXPECT_EQ(TCustomScenarioEntity::FindEntityByControl(other), nullptr);
  // A number kept in a control's tag is no entity.
  other->SetTag(123456);
  EXPECT_EQ(TCustomScenarioEntity::FindEntityByControl(other), nullptr);

  // Releasing resets both answers together: the entity is no longer realized and has no control.
  root->ReleaseControl();
  EXPECT_FALSE(root->IsRealized());
  EXPECT_EQ(root->GetControl(), nullptr);
  delete other;
}

TEST_F(ScenarioEntityTest, AfterLoadShowsARealizedEntityWithTheShowFlag) {
  TTestEntity* root = MakeRoot();
  TTestEntity* shown = MakeChild(root);
  TTestEntity* hidden = MakeChild(root);
  hidden->ShowFlag = false;
  root->Realize();
  shown->Realize();
  hidden->Realize();
  // Never realized, so it has no panel. AfterLoad must cope with that and must not create one just
  // to show it.
  TTestEntity* unrealized = MakeChild(root);
  for (TTestEntity* e : {shown, hidden, unrealized}) e->AfterLoad();
  EXPECT_TRUE(shown->Panel()->Visible());
  EXPECT_FALSE(hidden->Panel()->Visible());
  EXPECT_EQ(unrealized->Panel(), nullptr);
}

// --- Actions ------------------------------------------------------------------------------

TEST_F(ScenarioEntityTest, BoundActionGetsTheSourceThenTheEntity) {
  TTestEntity* root = MakeRoot();
  TClDataSource source;
  root->SetDataSource(&source);
  std::vector<std::string> log;
  auto* action = new TBoundTestAction();
  // The log is attached before binding, since the calls to be recorded happen inside
  // BindUserActions.
  action->Log = &log;
  root->UserActions().Add(action);
  root->BindUserActions();
  // The source comes first, so an action can already use it at the moment it is given its entity.
  EXPECT_EQ(log, (std::vector<std::string>{"source", "entity"}));
  EXPECT_EQ(action->Source, &source);
  EXPECT_EQ(action->Entity, root);
  root->SetDataSource(nullptr);
}

TEST_F(ScenarioEntityTest, ReferenceRunsTheNamedEntitysActionsOfExactlyThatCaption) {
  TTestEntity* root = MakeRoot();
  TTestEntity* target = MakeChild(root, "F1");
  TTestEntity* holder = MakeChild(root);
  std::vector<std::string> ran;
  // Adds a captioned action to the target's own list. The handler copies tag, which is gone once
  // the lambda returns, but refers to ran, which lives as long as the test body.
  auto addOwn = [&](std::string_view caption, std::string tag) {
    auto* a = new TZnAction(target);
    a->SetCaption(caption);
    a->OnExecute = [&ran, tag](TObject*) { ran.push_back(tag); };
    target->Actions().Add(a);
  };
  addOwn("Печать"_cp, "print 1");
  // The caption differs from the wanted one in the case of its first letter alone, so it must not
  // run.
  addOwn("печать"_cp, "lower case");
  addOwn("Печать"_cp, "print 2");

  auto* reference = new TRefTestAction();
  reference->EntityName = "F1";
  reference->ActionCaption = "Печать"_cp;
  // The reference sits in another entity than the one it names, so binding through the holder is
  // what gives it a place to start the search from.
  holder->UserActions().Add(reference);
  holder->BindUserActions();
  ASSERT_TRUE(reference->HasExecutor());
  EXPECT_TRUE(reference->Execute());
  // All matching actions run, in list order, and the one between them is passed over.
  EXPECT_EQ(ran, (std::vector<std::string>{"print 1", "print 2"}));

  ran.clear();
  // The name is looked up at each Execute and not kept from binding. Nothing is called F2, so
  // nothing runs.
  reference->EntityName = "F2";
  reference->Execute();
  // An empty entity name names nothing, not the first nameless entity.
  reference->EntityName = "";
  holder->Actions().Add(new TZnAction(holder));
  reference->Execute();
  EXPECT_TRUE(ran.empty());
}

TEST_F(ScenarioEntityTest, MergingPutsEachUserActionIntoTheControlsListOnce) {
  TTestEntity* root = MakeRoot();
  root->Realize();
  auto* first = new TZnAction();
  auto* second = new TZnAction();
  root->UserActions().Add(first);
  root->UserActions().Add(second);
  TZnActionList& controlList = root->Panel()->GetActionList();
  // The control has an action of its own before the merge. It must keep its place at the front.
  auto* own = new TZnAction(root);
  controlList.Add(own);

  root->MergeUserActions();
  // The second merge finds both actions already there and adds nothing: one own action plus two
  // merged ones make 3.
  root->MergeUserActions();
  ASSERT_EQ(controlList.Count(), 3);
  EXPECT_EQ(controlList.GetAction(0), own);
  EXPECT_EQ(controlList.GetAction(1), first);
  EXPECT_EQ(controlList.GetAction(2), second);

  // A user action freed by its list leaves the control's list and the merge record.
  root->UserActions().Remove(first);
  root->MergeUserActions();
  ASSERT_EQ(controlList.Count(), 2);
  EXPECT_EQ(controlList.GetAction(1), second);

  // The action still belongs to the entity's user list, so it leaves the control's list before
  // that list is made an owner. Otherwise two lists would both own it.
  controlList.Remove(second);
  controlList.SetOwnsActions(true);
  EXPECT_EQ(ErrorOf([&] { root->MergeUserActions(); }),
            "Список действий в компоненте не должен владеть действиями"_cp);
  // The refusal comes before anything is added: the control's own action is alone in the list and
  // second has not been put back.
  EXPECT_EQ(controlList.Count(), 1);
  controlList.SetOwnsActions(false);
}

// --- Data-source binding --------------------------------------------------------------

TEST_F(ScenarioEntityTest, FollowingDataCallsDataChangedOnTheSourcesSelection) {
  class TCounting : public TTestEntity {
   public:
    int32_t Changes = 0;
    void DataChanged() override { ++Changes; }
  };
  TTestEntity* root = MakeRoot();
  auto* entity = new TCounting();
  entity->SetOwnerEntity(root);
  // The holder is declared before the two sources, so they are destroyed first. That is why the
  // entity is unbound at the end of the test.
  std::unique_ptr<TCounting> holder(entity);
  TClDataSource first;
  TClDataSource second;
  entity->SetDataSource(&first);
  first.OnSelectionChanged.Fire();
  EXPECT_EQ(entity->Changes, 0);

  // The option is set after binding, so it must subscribe to the source that is already there.
  entity->SetOptions(kEntityFollowsData);
  first.OnSelectionChanged.Fire();
  EXPECT_EQ(entity->Changes, 1);

  entity->SetDataSource(&second);  // the subscription moves along
  first.OnSelectionChanged.Fire();
  second.OnSelectionChanged.Fire();
  // Two sources fired but the count rose by one, from 1 to 2, so the first source is no longer
  // heard.
  EXPECT_EQ(entity->Changes, 2);

  // Clearing the option ends the subscription although the source stays bound.
  entity->SetOptions(0);
  second.OnSelectionChanged.Fire();
  EXPECT_EQ(entity->Changes, 2);
  entity->SetDataSource(nullptr);
}

TEST_F(ScenarioEntityTest, AFreedSourceUnbindsTheEntity) {
  TTestEntity* root = MakeRoot();
  auto source = std::make_unique<TClDataSource>();
  source->SetDirectoryIndex(3);
  root->SetDataSource(source.get());
  // Binding copies the source's directory index into the entity, so the two agree without a call
  // to SetDSIndex.
  EXPECT_EQ(root->DSIndex(), 3);
  TTestEntity* child = MakeChild(root);
  // The child has no source of its own and takes the one of its owner.
  EXPECT_EQ(child->GetEffectiveDataSource(), source.get());
  // Freeing the source must clear the entity's pointer and set the index back to 0. The child's
  // answer follows, since it is looked up through the owner and not kept.
  source.reset();
  EXPECT_EQ(root->DataSource(), nullptr);
  EXPECT_EQ(root->DSIndex(), 0);
  EXPECT_EQ(child->GetEffectiveDataSource(), nullptr);
}

}  // namespace
}  // namespace zn::testing
