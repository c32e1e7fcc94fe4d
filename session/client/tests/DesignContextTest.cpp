// The designer context without a session: the selection with its posted work, context
// actions, designer actions, the menu configuration and its stored block, the entity
// property panel and the form-load parameters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/FormFixture.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "session/core/SC_Plugins.h"
#include "session/client/DesignContext.h"

namespace zn::testing {
namespace {

// An entity bound to a panel that the test made.
class TPanelEntity : public TCustomScenarioEntity {
  ZN_CLASS(TPanelEntity, TCustomScenarioEntity)

 public:
  explicit TPanelEntity(TComponent* owner = nullptr) : TCustomScenarioEntity(owner) {}
  TZnCustomPanel* Panel = nullptr;
  // An entity whose Panel is null gets no control from this, as with the entities from Plain and
  // FormEntity.
  void CreateControl() override {
    if (Panel != nullptr) SetControl(Panel);
  }
};

// Holds one selection and the entities a test makes. Tests refer to an entity by its index in
// entities_ and to a form by its index in forms_, both in the order of making.
class DesignSelectionTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    selection_ = std::make_unique<TScenarioSelection>();
  }
  void TearDown() override {
    // The selection goes before the entities, so none of them is freed while it is still listed.
    // The loop then pops from the back, because a vector's own clear promises no order of
    // destruction.
    selection_.reset();
    while (!entities_.empty()) entities_.pop_back();
    FormTest::TearDown();
  }

  // A form entity with a shown form.
  TPanelEntity* FormEntity(const TRect& r) {
    auto* form = MakeForm<TZnForm>(r);
    form->Show();
    // The first call gets index 0 and the second index 1, which is the formIndex that OnForm
    // takes.
    forms_.push_back(form);
    TPanelEntity* entity = Keep(std::make_unique<TPanelEntity>());
    // Only the flag makes this a form entity. It holds no pointer to the TZnForm, so the test must
    // pair the two by index.
    entity->SetState(entity->State() | kEntityFormEntity);
    return entity;
  }
  // An entity of the form entity whose panel lies on the form and can be design-selected.
  TPanelEntity* OnForm(TPanelEntity* formEntity, size_t formIndex, const TRect& r) {
    auto* p = new TZnPanel();
    // SetBounds takes a width and a height: the rectangle {10, 10, 60, 40} becomes a panel of 50
    // by 30 at (10, 10).
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    p->SetOptions(p->Options() | opSizeEditor | opFocusable);
    p->SetParent(forms_[formIndex]->GetClientPanel());
    TPanelEntity* entity = Keep(std::make_unique<TPanelEntity>());
    // Panel has to be set before Realize, because CreateControl reads it when the control is made.
    entity->Panel = p;
    entity->SetOwnerEntity(formEntity);
    entity->Realize();
    Pump();
    return entity;
  }
  TPanelEntity* Plain() { return Keep(std::make_unique<TPanelEntity>()); }
  // Takes the entity over and returns a plain pointer, which is good until the test resets that
  // element of entities_ or TearDown runs.
  TPanelEntity* Keep(std::unique_ptr<TPanelEntity> entity) {
    entities_.push_back(std::move(entity));
    return entities_.back().get();
  }
  // Reads through Count and Item, so a comparison with the result checks the order as well as the
  // members.
  std::vector<TCustomScenarioEntity*> Listed() const {
    std::vector<TCustomScenarioEntity*> items;
    for (int32_t i = 0; i < selection_->Count(); ++i) items.push_back(selection_->Item(i));
    return items;
  }

  // Held by pointer so that a test can free the selection while its posted calls are still
  // waiting.
  std::unique_ptr<TScenarioSelection> selection_;
  std::vector<TZnForm*> forms_;
  // Freed from the last: children before their owners.
  std::vector<std::unique_ptr<TPanelEntity>> entities_;
};

// These entities have no control and no owner, so the test sees the list and the primary alone,
// apart from any form.
TEST_F(DesignSelectionTest, PrimaryAndListFollowAddsRemovesAndFreeing) {
  TPanelEntity* a = Plain();
  TPanelEntity* b = Plain();
  TPanelEntity* c = Plain();

  selection_->SetPrimary(a);
  EXPECT_EQ(selection_->Count(), 1) << "a primary alone counts as one";
  EXPECT_EQ(selection_->Item(0), a);

  // The lone primary a is now added as well and must not be counted twice: the list ends as a, b,
  // c.
  selection_->Add(a);
  selection_->Add(b);
  selection_->Add(c);
  // Adding b again changes neither its place nor the primary, which stays c.
  selection_->Add(b);
  EXPECT_EQ(Listed(), (std::vector<TCustomScenarioEntity*>{a, b, c})) << "an entity is listed once";
  EXPECT_EQ(selection_->Primary(), c) << "a newly listed entity becomes the primary";

  // Making a the primary first means that its removal has to choose a successor from the remaining
  // b and c.
  selection_->SetPrimary(a);
  selection_->Remove(a);
  EXPECT_EQ(selection_->Primary(), b) << "the first remaining entity follows a removed primary";
  EXPECT_EQ(Listed(), (std::vector<TCustomScenarioEntity*>{b, c}));

  // A freed entity leaves the selection, its place as primary included.
  entities_[1].reset();
  // Element 1 is b, which was the primary, so c has to take over without any call to Remove.
  EXPECT_EQ(selection_->Primary(), c);
  EXPECT_EQ(Listed(), (std::vector<TCustomScenarioEntity*>{c}));

  selection_->Remove(c);
  EXPECT_EQ(selection_->Count(), 0);
  EXPECT_EQ(selection_->Primary(), nullptr);
  // With nothing selected, an index of 0 is already out of range and throws instead of giving
  // null.
  EXPECT_THROW(selection_->Item(0), EZnException);
  selection_->Add(nullptr);
  EXPECT_EQ(selection_->Count(), 0);
  // Runs the posted work while the selection lives but is empty and b has already been freed.
  Pump();
}

// The posted call keeps the entities that share a form with the one added last. Here a1 and a2
// belong to the first form and b1 to the second, so only b1 stays.
TEST_F(DesignSelectionTest, SelectingInAnotherFormDeselectsTheFirstFormAfterTheMessage) {
  TPanelEntity* form1 = FormEntity(TRect{0, 0, 300, 200});
  TPanelEntity* form2 = FormEntity(TRect{320, 0, 620, 200});
  TPanelEntity* a1 = OnForm(form1, 0, TRect{10, 10, 60, 40});
  TPanelEntity* a2 = OnForm(form1, 0, TRect{70, 10, 120, 40});
  TPanelEntity* b1 = OnForm(form2, 1, TRect{10, 10, 60, 40});
  // The three panels get their size editors in two ways: a1 through SetSelected, a2 and b1 through
  // ShowSizeEditor.
  a1->ControlInterface()->SetSelected(true);
  a2->Panel->ShowSizeEditor(false);
  b1->Panel->ShowSizeEditor(false);
  // Without three editors at the start, the checks for deselection below would pass with nothing
  // having been deselected.
  ASSERT_EQ(SizeEditors()->Count(), 3);

  selection_->Add(a1);
  selection_->Add(a2);
  selection_->Add(b1);
  EXPECT_EQ(selection_->Count(), 3) << "nothing is dropped before the posted call runs";
  Pump();
  EXPECT_EQ(Listed(), (std::vector<TCustomScenarioEntity*>{b1}));
  EXPECT_EQ(selection_->Primary(), b1);
  EXPECT_FALSE(a1->ControlInterface()->GetSelected());
  EXPECT_FALSE(a2->ControlInterface()->GetSelected());
  // The entity that stays keeps its control selected; the posted call touches the controls of the
  // dropped ones.
  EXPECT_TRUE(b1->ControlInterface()->GetSelected());

  // Entities of one form stay together.
  b1->ControlInterface()->SetSelected(false);
  // Empties the list, so that a1 and a2 are its only entities when the next posted call runs.
  selection_->Remove(b1);
  // The first part took the selection from both controls, so they have to be given their editors
  // again.
  a1->Panel->ShowSizeEditor(false);
  a2->Panel->ShowSizeEditor(false);
  selection_->Add(a1);
  selection_->Add(a2);
  Pump();
  EXPECT_EQ(Listed(), (std::vector<TCustomScenarioEntity*>{a1, a2}));
  EXPECT_TRUE(a1->ControlInterface()->GetSelected());
}

// Counts the change signal's firings.
class TChangeProbe : public TObject {
 public:
  int32_t Fired = 0;
  void Changed(TObject*, intptr_t) { ++Fired; }
};

// Each change asks for a notification, but the listeners are called from a posted call, which runs
// in Pump. Three changes before one Pump therefore give one firing.
TEST_F(DesignSelectionTest, ChangesNotifyOnceAfterTheMessageAndNeverAfterTheSelectionWent) {
  TChangeProbe probe;
  selection_->ChangeSignal().Connect(SignalMethod<&TChangeProbe::Changed>(&probe));
  TPanelEntity* a = Plain();
  TPanelEntity* b = Plain();
  selection_->Add(a);
  selection_->Add(b);
  selection_->Remove(a);
  EXPECT_EQ(probe.Fired, 0) << "listeners run after the current message";
  Pump();
  EXPECT_EQ(probe.Fired, 1) << "a burst of changes is seen once";
  // The entity a was taken out above, so this Remove finds nothing and must not post a
  // notification.
  selection_->Remove(a);
  Pump();
  EXPECT_EQ(probe.Fired, 1) << "removing what is not selected changes nothing";

  // This removal is a real change and leaves a call waiting. The selection is then freed before
  // Pump, so the count stays at 1 instead of reaching 2.
  selection_->Remove(b);
  selection_.reset();
  Pump();  // the posted calls of the freed selection find nothing
  EXPECT_EQ(probe.Fired, 1);
}

// --- Context actions and designer actions ------------------------------------------

TEST(ContextActionsTest, AnActionIsAllowedOnlyWhenAllowedAndNotExcluded) {
  struct Case {
    bool allow;
    bool exclude;
    bool allowed;
  };
  // The rows cover the four combinations. In the last one the action is both allowed and excluded,
  // and the exclusion wins.
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    // Declared before the two actions and so destroyed after them: its records outlast the actions
    // they name.
    TContextActions actions;
    TZnAction action;
    TZnAction other;
    // Excluding comes first, so the last row also shows that a later AllowAction does not lift an
    // exclusion.
    if (c.exclude) actions.ExcludeAction(&action);
    if (c.allow) actions.AllowAction(&action);
    // The other action gives a base count of 1. Naming the tested action once or twice adds one
    // record, hence 2.
    actions.AllowAction(&other);
    EXPECT_EQ(actions.IsAllowed(&action), c.allowed) << c.allow << c.exclude;
    EXPECT_EQ(actions.Count(), c.allow || c.exclude ? 2 : 1) << "one record per action named";
  }
}

TEST(DesignActionTest, OfferedForItsFormKindsOnlyAndOwnedByThePlugin) {
  auto plugin = std::make_unique<TCustomPlugin>();
  int32_t runs = 0;
  TDesignAction* action = TDesignAction::Create(plugin.get(), "Design1", "Свойства"_cp, "Подсказка"_cp, "res>help",
                                                0x4071, [&runs](TObject*) { ++runs; }, {1, 2, 9, -1});
  EXPECT_EQ(action->Owner(), plugin.get());
  EXPECT_EQ(action->Name(), "Design1");
  EXPECT_EQ(action->Caption(), "Свойства"_cp);
  EXPECT_EQ(action->ImageName(), "res>help");
  EXPECT_EQ(action->GetShortCut(), 0x4071);
  // The action was made with the kinds 1, 2, 9 and -1. The loop asks for -1 and 9 too, and both
  // answer false although they were listed.
  for (int32_t kind = -1; kind <= 9; ++kind)
    EXPECT_EQ(action->OfferedForKind(kind), kind == 1 || kind == 2) << kind;
  EXPECT_TRUE(action->Execute());
  EXPECT_EQ(runs, 1);

  // The record of the action is still here when the plug-in frees the action, and this object is
  // destroyed only at the end of the test.
  TContextActions actions;
  actions.AllowAction(action);
  plugin.reset();  // the action goes with its plug-in
}

TEST(ActionMapperTest, OnlyMapperClassesAreMadeForASession) {
  // TZnAction is a class with run-time information but no action mapper, so the request is refused
  // with a cast error.
  EXPECT_THROW(TCustomActionMapper::CreateForSession(TZnAction::StaticClass(), nullptr), EInvalidCast);
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TCustomActionMapper::StaticClass(), nullptr);
  ASSERT_NE(mapper, nullptr);
  EXPECT_EQ(mapper->Owner(), nullptr);
  TZnAction action;
  mapper->AllowAction(&action);  // without a session nothing is recorded and nothing fails
}

// --- Menu configuration --------------------------------------------------------------

std::unique_ptr<TDesignMenuItem> Item(std::string name, std::string caption, std::string icon,
                                      std::vector<std::unique_ptr<TDesignMenuItem>> subs = {}) {
  auto item = std::make_unique<TDesignMenuItem>();
  item->ActionName = std::move(name);
  item->Caption = std::move(caption);
  item->Icon = std::move(icon);
  // Sub-items are moved in one by one, so an index in subs is also the index for Sub.
  for (auto& sub : subs) item->AddSub(std::move(sub));
  return item;
}

// The item as one line: name|caption|icon[sub;sub].
std::string Text(const TDesignMenuItem* item) {
  // A missing item gives "-", which keeps it apart from an item with nothing set, whose text is
  // "||".
  if (item == nullptr) return "-";
  std::string text = item->ActionName + "|" + item->Caption + "|" + item->Icon;
  if (item->SubCount() == 0) return text;
  text += "[";
  // Sub-items are written by the same function, so the nesting shows as nested brackets: a blank
  // item with one blank sub-item reads "||[||]".
  for (int32_t i = 0; i < item->SubCount(); ++i) text += (i > 0 ? ";" : "") + Text(item->Sub(i));
  return text + "]";
}

std::string Text(const TDesignMenuConfig& config) {
  std::string text;
  // Each kind ends with a space, the last one too, and expected texts have to include it.
  for (int32_t k = 0; k < kMenuKindCount; ++k) text += std::to_string(k) + ":" + Text(config.GetItem(k)) + " ";
  return text;
}

// Sets the kinds 0, 3 and 4 and leaves 1 and 2 without an item. Kind 0 has nested sub-items, kind
// 3 is a leaf and kind 4 is blank.
std::unique_ptr<TDesignMenuConfig> SampleConfig() {
  auto config = std::make_unique<TDesignMenuConfig>();
  // The vectors are filled with push_back because a braced list would have to copy its unique_ptr
  // elements.
  std::vector<std::unique_ptr<TDesignMenuItem>> inner;
  inner.push_back(Item("DeleteEntity", "", ""));
  std::vector<std::unique_ptr<TDesignMenuItem>> subs;
  subs.push_back(Item("Props", "Свойства"_cp, "res>props"));
  subs.push_back(Item("", "Группа"_cp, "", std::move(inner)));
  config->SetItem(0, Item("", "", "", std::move(subs)));
  config->SetItem(3, Item("Only", "", "col>x"));
  // An item with nothing set, and its sub-item with nothing set, still count.
  std::vector<std::unique_ptr<TDesignMenuItem>> blank;
  blank.push_back(Item("", "", ""));
  config->SetItem(4, Item("", "", "", std::move(blank)));
  return config;
}

// In the block, kind k is child k + 1 of the top. Within an item, child 1 holds the named entries
// and child 2 the sub-items.
TEST(DesignMenuConfigTest, BlockHoldsOneTreePerKindInTheStoredForm) {
  std::unique_ptr<TDesignMenuConfig> config = SampleConfig();
  TCellPtr block(config->SaveToBlock());
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateOn(block.get(), false);

  for (int32_t child : {2, 3}) EXPECT_EQ(tree->GetCell(child), nullptr) << "kind " << child - 1;
  // Kind 0: an item without entries whose two sub-items are children 1 and 2 of child 2.
  ASSERT_TRUE(tree->IsNode(1));
  tree->EnterRoute({1, 2}, true);
  ASSERT_EQ(tree->ChildCount(0), 2);
  tree->EnterRoute({1, 1}, true);  // the first sub-item's named entries
  EXPECT_TRUE(TComponentSaver::IsSortedForm(*tree));
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "ActionName")), "Props");
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "Caption")), "Свойства"_cp);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "Icon")), "res>props");
  EXPECT_EQ(tree->ChildCount(0), 4) << "an empty first child, then the three entries";
  // One Leave undoes a whole EnterRoute, so this returns to the list of sub-items and not to the
  // first sub-item.
  tree->Leave();
  tree->EnterRoute({2, 1}, true);  // the second sub-item: only its caption is written
  // The empty first child and the caption. The nested DeleteEntity item lies under child 2 of this
  // sub-item and is not counted here.
  EXPECT_EQ(tree->ChildCount(0), 2);
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "ActionName"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "Icon"), nullptr);
  tree->Leave();
  tree->Leave();
  // Kind 3: a leaf has no sub-item node.
  tree->Enter(4);
  EXPECT_EQ(tree->GetCell(2), nullptr);
  tree->Leave();

  TDesignMenuConfig loaded;
  loaded.LoadFromBlock(block.get());
  EXPECT_EQ(Text(loaded), Text(*config));
  // The blank items of kind 4 come back as items, while the unset kinds 1 and 2 come back as "-".
  EXPECT_EQ(Text(loaded),
            "0:||[Props|" + "Свойства"_cp + "|res>props;|" + "Группа"_cp + "|[DeleteEntity||]] 1:- 2:- 3:Only||col>x 4:||[||] ");
}

TEST(DesignMenuConfigTest, DamagedBlocksAreRefusedAndLeaveTheConfigurationAsItWas) {
  // An item nested one level deeper than allowed.
  std::unique_ptr<TObjMaker> deep = TObjMaker::CreateNew();
  deep->WriteCell(1, NodeCellCreate(0));
  deep->Enter(1);
  // The item of kind 0 is level 1 and each turn goes down one sub-item. With a limit of 3 this
  // makes three turns and ends on level 4.
  for (int32_t level = 1; level < kMaxMenuDepth + 1; ++level) deep->EnterRoute({2, 1}, false);
  deep->WriteCell(1, NodeCellCreate(0));
  deep->SetRoute(nullptr);
  // A text where kind 1's item should be.
  std::unique_ptr<TObjMaker> text = TObjMaker::CreateNew();
  // Child 2 belongs to kind 1. Kind 0 is absent here, so a loader that replaced the kinds as it
  // read them would lose the old kind 0 before failing.
  text->WriteStr(2, "x");
  // A text where a sub-item should be.
  std::unique_ptr<TObjMaker> sub = TObjMaker::CreateNew();
  sub->EnterRoute({1, 2}, false);
  sub->WriteStr(1, "x");
  sub->SetRoute(nullptr);

  // Pointers to the owners, since a braced list cannot take the unique_ptr objects themselves.
  const std::vector<std::unique_ptr<TObjMaker>*> makers = {&deep, &text, &sub};
  for (size_t i = 0; i < makers.size(); ++i) {
    // Each block meets a freshly filled configuration, so anything a failed load changed shows in
    // the text.
    std::unique_ptr<TDesignMenuConfig> config = SampleConfig();
    const std::string before = Text(*config);
    TCellPtr block((*makers[i])->ExtractObj(true));
    EXPECT_THROW(config->LoadFromBlock(block.get()), EZnException) << i;
    EXPECT_EQ(Text(*config), before) << i;
  }
  TDesignMenuConfig config;
  TCellPtr notObject(StrToCell("x"));
  EXPECT_THROW(config.LoadFromBlock(notObject.get()), EZnException);

  // The deepest allowed nesting loads.
  std::unique_ptr<TObjMaker> limit = TObjMaker::CreateNew();
  limit->WriteCell(1, NodeCellCreate(0));
  limit->Enter(1);
  // One turn fewer than for the refused tree: with a limit of 3 it makes two turns and ends on
  // level 3.
  for (int32_t level = 1; level < kMaxMenuDepth; ++level) limit->EnterRoute({2, 1}, false);
  limit->WriteCell(1, NodeCellCreate(0));
  limit->SetRoute(nullptr);
  TCellPtr block(limit->ExtractObj(true));
  config.LoadFromBlock(block.get());
  int32_t depth = 0;
  // Follows the first sub-item down and counts the items, the one of kind 0 included.
  for (TDesignMenuItem* item = config.GetItem(0); item != nullptr; item = item->SubCount() > 0 ? item->Sub(0) : nullptr)
    ++depth;
  EXPECT_EQ(depth, kMaxMenuDepth);
}

TEST(DesignMenuConfigTest, CopiesAreDeepAndKindsOutsideTheMenusAreRefused) {
  std::unique_ptr<TDesignMenuConfig> config = SampleConfig();
  std::unique_ptr<TDesignMenuConfig> copy = TDesignMenuConfig::Clone(config.get());
  const std::string before = Text(*config);
  // Changes the deepest item, which a copy of the upper levels alone would still share.
  config->GetItem(0)->Sub(1)->Sub(0)->Caption = "changed";
  config->SetItem(3, nullptr);
  EXPECT_EQ(Text(*copy), before);
  EXPECT_EQ(TDesignMenuConfig::Clone(nullptr), nullptr);
  EXPECT_EQ(TDesignMenuItem::Clone(nullptr), nullptr);

  // An item assigned from one of its own sub-items.
  TDesignMenuItem* root = copy->GetItem(0);
  // The source lies inside the tree that is being replaced, so its content has to be taken before
  // the old sub-items go.
  root->Assign(*root->Sub(1));
  EXPECT_EQ(Text(root), "|" + "Группа"_cp + "|[DeleteEntity||]");

  // The kinds run from 0 to 4, so 5 is the first one past the end. Setting it throws, while
  // reading it gives null.
  EXPECT_THROW(copy->SetItem(5, Item("x", "", "")), EZnException);
  EXPECT_THROW(copy->SetItem(-1, Item("x", "", "")), EZnException);
  EXPECT_EQ(copy->GetItem(5), nullptr);
}

// --- Property panel and form-load parameters ----------------------------------------

class TCountingPanel : public TSEPropPanel {
 public:
  int32_t Changes = 0;

 protected:
  void EntityChanged() override { ++Changes; }
};

TEST_F(DesignSelectionTest, PropertyPanelHearsRealEntityChangesAndForgetsAFreedEntity) {
  auto* panel = new TCountingPanel();
  panel->SetParent(&Desktop());
  TPanelEntity* a = Plain();
  TPanelEntity* b = Plain();
  panel->SetEntity(a);
  // Setting the entity already shown is no change, so the three calls count as two.
  panel->SetEntity(a);
  panel->SetEntity(b);
  EXPECT_EQ(panel->Changes, 2);
  EXPECT_EQ(panel->Entity(), b);
  // Element 1 is b, the entity shown. The panel must drop its pointer without being told by the
  // test.
  entities_[1].reset();
  EXPECT_EQ(panel->Entity(), nullptr);
  delete panel;
}

TEST(FormLoadParamsTest, StartWithoutTargetAndReplaceTheirAddress) {
  TFormLoadParams params(std::make_unique<TOMFormAddr>(7, TGUID{}));
  EXPECT_FALSE(params.HasTargetPos());
  EXPECT_EQ(params.TargetPos.X, -1);
  EXPECT_EQ(params.TargetPos.Y, -1);
  EXPECT_EQ(params.FormAddr()->IDT, 7);
  params.SetFormAddr(std::make_unique<TOMFormAddr>(9, TGUID{}));
  EXPECT_EQ(params.FormAddr()->IDT, 9);
  // The point (0, 0) is a real target; the pair of -1 set at the start is what stands for none.
  params.TargetPos = TPoint{0, 0};
  EXPECT_TRUE(params.HasTargetPos());
}

}  // namespace
}  // namespace zn::testing
