// Scenario entities of a client session: the session found up the owners, per-user
// settings under the GUID, the designer's hints, the run state of hints and user actions,
// selection by a right click in design mode and the designer page registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/FormFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "session/client/ScenarioEntity.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn::testing {
namespace {

// {00112233-4455-6677-8899-AABBCCDDEEFF}
const TGUID kGuid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// An entity whose control is a design-selectable panel on the parent given, and which
// records the stores of its user settings.
class TTestScenarioEntity : public TScenarioEntity {
  ZN_CLASS(TTestScenarioEntity, TScenarioEntity)

 public:
  explicit TTestScenarioEntity(TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  // The children are freed here, while the panel and the fields of this class still exist. In the
  // base destructor both would already be gone.
  ~TTestScenarioEntity() override {
    FreeChildren();
    delete panel_;
  }

  // When null, no panel is made and Panel() stays null.
  TWinControl* Parent = nullptr;
  // Not owned; when null, settings are still loaded and saved but nothing is recorded.
  std::vector<std::string>* Log = nullptr;
  std::string TargetCaption;
  int32_t HintUpdates = 0;

  // The panel is set as the control before the inherited method runs, and that method runs with or
  // without a panel.
  void CreateControl() override {
    if (Parent != nullptr) {
      panel_ = new TZnPanel();
      panel_->SetBounds(10, 10, 80, 40);
      panel_->SetOptions(panel_->Options() | opSizeEditor | opFocusable);
      panel_->SetParent(Parent);
      SetControl(panel_);
    }
    TScenarioEntity::CreateControl();
  }
  // The line holds the width only if one is stored: "load X" on an empty store X, "load X 120"
  // after a save.
  void LoadUserSettings(TObject* store) override {
    auto& config = dynamic_cast<TConfigStore&>(*store);
    PCell width = config.ReadCell("Width");
    if (Log != nullptr) Log->push_back("load " + config.StoreName + (width ? " " + std::to_string(CellToInt(width)) : ""));
  }
  void SaveUserSettings(TObject* store) override {
    auto& config = dynamic_cast<TConfigStore&>(*store);
    config.WriteCell("Width", IntToCell(120));
    if (Log != nullptr) Log->push_back("save " + config.StoreName);
  }
  std::string GetTargetCaption() override { return TargetCaption; }
  // Counts the call and does not pass it on to the inherited method.
  void UpdateHint() override { ++HintUpdates; }
  TZnPanel* Panel() const { return panel_; }

 private:
  TZnPanel* panel_ = nullptr;
};

// Runs a real client session inside an application. Entities from Root are freed by the fixture
// while the session still lives; the application is freed after them.
class ClientEntityTest : public StoredFormTest {
 protected:
  void SetUp() override {
    StoredFormTest::SetUp();
    app_ = std::make_unique<TCustomApplication>();
    session_ = new TClientSession(*app_);
    app_->SetSession(session_);
    // The user name becomes the first part of the names under which user settings are stored.
    session_->LoginInfo.UserName = "ivan";
    form_ = MakeForm<TZnForm>(TRect{0, 0, 400, 300});
    form_->Show();
    Pump();
  }
  void TearDown() override {
    // Goes from the last entity to the first. Elements that Free has set to null are passed over.
    while (!entities_.empty()) {
      if (entities_.back() != nullptr) entities_.back()->Release();
      entities_.pop_back();
    }
    app_.reset();
    StoredFormTest::TearDown();
  }

  // A root entity of the session (freed by the fixture), its panel on the form.
  TTestScenarioEntity* Root(bool keepsSettings = false) {
    auto* entity = new TTestScenarioEntity();
    entity->Parent = form_->GetClientPanel();
    entity->Log = &log_;
    // A root has no owner through which a session could be found, so it is given one directly.
    entity->SetSession(session_);
    if (keepsSettings) entity->SetOptions(entity->Options() | kEntityKeepsUserSettings);
    entities_.push_back(entity);
    return entity;
  }
  // A child entity of owner; the owner's component too unless free is set.
  static TTestScenarioEntity* Child(TCustomScenarioEntity* owner, bool free = false) {
    // With free set, the owner does not delete the child, and the test has to do so itself.
    auto* child = new TTestScenarioEntity(free ? nullptr : owner);
    child->SetOwnerEntity(owner);
    return child;
  }
  // Frees a root entity the fixture keeps.
  void Free(TTestScenarioEntity* entity) {
    // The element is set to null and not erased, so TearDown does not release the entity a second
    // time.
    for (auto& kept : entities_)
      if (kept == entity) kept = nullptr;
    entity->Release();
  }
  // Loads the entity as a tree load would: marked loading, realised, then AfterLoad.
  void Load(TTestScenarioEntity* entity) {
    // Only the loading bit is set and cleared; other state bits stay. It must be off again before
    // AfterLoad, which stands for the end of the tree load.
    entity->SetState(entity->State() | kEntityLoading);
    entity->Realize();
    entity->SetState(entity->State() & ~kEntityLoading);
    entity->AfterLoad();
    Pump();
  }

  std::unique_ptr<TCustomApplication> app_;
  TClientSession* session_ = nullptr;  // the application's
  TZnForm* form_ = nullptr;
  // Shared by the roots of one test, so a test clears it between its steps.
  std::vector<std::string> log_;
  std::vector<TTestScenarioEntity*> entities_;
};

TEST_F(ClientEntityTest, SessionIsFoundUpTheOwnersAndKeptUntilItGoes) {
  TTestScenarioEntity* root = Root();
  auto* middle = Child(root);
  auto* leaf = Child(middle, true);
  auto* lone = new TTestScenarioEntity();
  // With neither a session of its own nor an owner, the answer is null and not an error.
  EXPECT_EQ(lone->GetSession(), nullptr);
  delete lone;

  EXPECT_EQ(leaf->GetSession(), session_) << "two owners up";
  // The link is cut before the root goes and takes middle with it, so from here on the leaf can
  // rely only on what it has kept.
  leaf->SetOwnerEntity(nullptr);
  Free(root);
  EXPECT_EQ(leaf->GetSession(), session_) << "kept after the owner went";
  // An entity without an owner does not count as owned by null.
  EXPECT_TRUE(leaf->IsOwnedBy(nullptr) == false);

  // The leaf outlives the session here and must answer null instead of a pointer to a freed
  // object.
  app_.reset();  // the session goes first
  EXPECT_EQ(leaf->GetSession(), nullptr);
  delete leaf;
}

TEST_F(ClientEntityTest, OwnersAndClassesAreFoundUpTheTree) {
  TTestScenarioEntity* root = Root();
  auto* middle = Child(root);
  auto* leaf = Child(middle);
  EXPECT_EQ(leaf->GetOwnerEntity(), middle);
  EXPECT_EQ(root->GetEntity(0), middle);
  EXPECT_TRUE(leaf->IsOwnedBy(root));
  // An entity is not its own owner, yet the search by class below starts with the entity itself
  // and so finds the leaf.
  EXPECT_FALSE(leaf->IsOwnedBy(leaf));
  EXPECT_FALSE(root->IsOwnedBy(leaf));
  EXPECT_EQ(leaf->FindOwnerOfClass(TTestScenarioEntity::StaticClass()), leaf);
  // The search passes the root without a match and gives null.
  EXPECT_EQ(leaf->FindOwnerOfClass(TZnAction::StaticClass()), nullptr);
}

TEST_F(ClientEntityTest, UserSettingsLiveUnderTheUserAndGuidInRunModeOnly) {
  // The name is the user, an underscore and the 16 bytes of the GUID in memory order. The first
  // three fields are little-endian, so 00112233 reads 33221100, 4455 reads 5544 and 6677 reads
  // 7766.
  const std::string store = "ivan_33221100554477668899AABBCCDDEEFF";
  struct Case {
    const char* name;
    bool keeps;
    bool designMode;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"run mode", true, false, {"load " + store, "save " + store}},
      {"design mode", true, true, {}},
      {"class without the option", false, false, {}},
  };
  for (const Case& c : cases) {
    log_.clear();
    // The mode is set before the entity is made, so both its loading and its freeing happen in
    // that mode.
    session_->SetDesignMode(c.designMode);
    TTestScenarioEntity* entity = Root(c.keeps);
    entity->SetEntityGUID(kGuid);
    Load(entity);
    // Freeing the entity is what writes its settings; Load alone gives just the "load" line.
    Free(entity);
    EXPECT_EQ(log_, c.log) << c.name;
  }
  // What was written is read by the next entity of that GUID.
  log_.clear();
  session_->SetDesignMode(false);
  TTestScenarioEntity* again = Root(true);
  again->SetEntityGUID(kGuid);
  Load(again);
  // The 120 was written when the entity of the first case was freed. That case's own load found no
  // width.
  EXPECT_EQ(log_, (std::vector<std::string>{"load " + store + " 120"}));

  // A child freed by its owner still writes its settings.
  log_.clear();
  // This child is never loaded or realised, and its settings are written all the same when its
  // owner frees it.
  auto* child = Child(again);
  child->Log = &log_;
  child->SetOptions(child->Options() | kEntityKeepsUserSettings);
  child->SetEntityGUID(kGuid);
  Free(again);
  // Both entities have the same GUID, so the two lines are equal and do not show which was saved
  // first.
  EXPECT_EQ(log_, (std::vector<std::string>{"save " + store, "save " + store}));
}

TEST_F(ClientEntityTest, GuidIsMadeOutsideRunModeAndStoredOnlyByEntitiesThatKeepSettings) {
  session_->SetDesignMode(true);
  TTestScenarioEntity* designed = Root(true);
  Load(designed);
  EXPECT_TRUE(designed->HasGUID()) << "made when loaded outside run mode";
  const TGUID made = designed->EntityGUID();
  // Calling it on an entity that has a GUID must keep that value, since the stored settings are
  // found by it.
  designed->EnsureGUID();
  EXPECT_TRUE(designed->EntityGUID() == made) << "never replaced";

  // Design mode alone is not enough: without the option, no GUID is made.
  TTestScenarioEntity* plain = Root(false);
  Load(plain);
  EXPECT_FALSE(plain->HasGUID());

  session_->SetDesignMode(false);
  TTestScenarioEntity* running = Root(true);
  Load(running);
  EXPECT_FALSE(running->HasGUID()) << "none is made in run mode";

  // The named entry "GUID" is a GUID cell of the 16 bytes, written only when there is one.
  for (TTestScenarioEntity* entity : {designed, plain, running}) {
    std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
    entity->SaveToMaker(*tree);
    PCell cell = TComponentSaver::FindValue(*tree, "GUID");
    // Of the three, only the designed entity has a GUID. For the others the entry must be missing,
    // not written as zeros.
    ASSERT_EQ(cell != nullptr, entity == designed);
    if (cell == nullptr) continue;
    EXPECT_EQ(CellGetType(cell), 18);
    // The session is in run mode by now. No GUID is made there, but a stored one is still read.
    TTestScenarioEntity* loaded = Root(true);
    loaded->LoadFromMaker(*tree);
    EXPECT_TRUE(loaded->EntityGUID() == made);
    TTestScenarioEntity* ignoring = Root(false);
    ignoring->LoadFromMaker(*tree);
    EXPECT_FALSE(ignoring->HasGUID()) << "an entity without the option reads no GUID";
  }
}

TEST_F(ClientEntityTest, DesignHintNamesTheKindAndTheDataSource) {
  TTestScenarioEntity* entity = Root();
  // The bytes AB and BB are the angle quotation marks of code page 1251. The display name below is
  // the same class name without them.
  EXPECT_EQ(entity->GetDesignHint(), "\xAB TTestScenarioEntity \xBB");
  EXPECT_EQ(entity->GetDisplayName(), "TTestScenarioEntity");
  TClDataSource source;
  source.SetName("Заказы"_cp);
  entity->SetDataSource(&source);
  // A carriage return separates the line of the data source from the line of the kind.
  EXPECT_EQ(entity->GetDesignHint(), "\xAB TTestScenarioEntity \xBB\r" + "Источник данных: Заказы"_cp);
  // The source is a local and is gone before TearDown releases the entity, so it has to be
  // detached here.
  entity->SetDataSource(nullptr);
}

TEST_F(ClientEntityTest, UserHintFallsBackToTheTargetCaptionAndReportsRealChanges) {
  TTestScenarioEntity* entity = Root();
  entity->TargetCaption = "цель"_cp;
  // No user hint has been set yet, so the caption of the target is given.
  EXPECT_EQ(entity->GetUserHint(), "цель"_cp);
  entity->SetUserHint("подсказка"_cp);
  // The same text again is no change, which is why HintUpdates stays at 1.
  entity->SetUserHint("подсказка"_cp);
  EXPECT_EQ(entity->GetUserHint(), "подсказка"_cp);
  EXPECT_EQ(entity->HintUpdates, 1);
}

TEST_F(ClientEntityTest, RunModeClearsHintsAndGivesUserActionsItsState) {
  session_->SetDesignMode(true);
  TTestScenarioEntity* entity = Root();
  auto* action = new TZnAction();
  entity->UserActions().Add(action);
  Load(entity);
  entity->Panel()->SetHint("designer hint");
  // In design mode user actions are off; state 1 comes with run mode and no edit lock.
  EXPECT_EQ(action->State(), 0);

  // The entity reacts during this call: the hint and the action's state are checked without a
  // Pump.
  session_->SetDesignMode(false);
  EXPECT_EQ(entity->Panel()->Hint(), "") << "hints of the designer are for design mode only";
  EXPECT_EQ(action->State(), 1);
  session_->SetEditLock(true);
  EXPECT_EQ(action->State(), 0);

  // No longer listening once its control is gone.
  entity->ReleaseControl();
  // Lifting the lock would bring the action back to state 1 if the entity still followed the
  // session.
  session_->SetEditLock(false);
  EXPECT_EQ(action->State(), 0);
}

TEST_F(ClientEntityTest, RightClickInDesignModeSelectsTheEntityAtThePoint) {
  TTestScenarioEntity* entity = Root();
  Load(entity);
  struct Case {
    const char* name;
    bool designMode;
    uint8_t button;
    bool selects;
  };
  // The selecting case has to come last, because the selection is not cleared between the cases.
  // Button 1 is the right one and 0 the left.
  const Case cases[] = {{"right, run mode", false, 1, false},
                        {"left, design mode", true, 0, false},
                        {"right, design mode", true, 1, true}};
  for (const Case& c : cases) {
    session_->SetDesignMode(c.designMode);
    // Escape is queued behind the click: it closes a context menu that pops up.
    Backend().QueueClick(ScreenOf(*entity->Panel(), 5, 6), c.button);
    Backend().QueueKey(VK_ESCAPE);
    Pump();
    EXPECT_EQ(session_->Selection().Primary() == entity, c.selects) << c.name;
  }
  // The click point is kept in screen coordinates, so the panel's point (5, 6) is converted before
  // comparing.
  const TPoint screen = entity->Panel()->ClientToScreen(TPoint{5, 6});
  EXPECT_EQ(session_->Selection().ClickPoint.X, screen.X);
  EXPECT_EQ(session_->Selection().ClickPoint.Y, screen.Y);
}

TEST_F(ClientEntityTest, DesignSelectionOfTheControlJoinsTheSessionSelection) {
  session_->SetDesignMode(true);
  TTestScenarioEntity* entity = Root();
  Load(entity);
  entity->ControlInterface()->SetSelected(true);
  // Called by hand after each change of the control's selection; it carries that state over to the
  // session's selection.
  entity->SelectionChanged();
  EXPECT_TRUE(session_->Selection().Contains(entity));
  entity->FocusControl();
  EXPECT_TRUE(entity->Panel()->Focused());
  EXPECT_TRUE(entity->ControlInterface()->GetSelected());
  entity->ControlInterface()->SetSelected(false);
  entity->SelectionChanged();
  EXPECT_FALSE(session_->Selection().Contains(entity));
}

// A mapper that records the session it saw while it was being made.
class TProbeMapper : public TCustomActionMapper {
  ZN_CLASS(TProbeMapper, TCustomActionMapper)

 public:
  // The base constructor has finished when this initializer runs. A session assigned only after
  // construction would read as null here.
  TProbeMapper() : SeenInConstructor(Session()) {}
  TClientSession* SeenInConstructor;
};

TEST_F(ClientEntityTest, MapperKnowsItsSessionFromTheStartAndFillsItsContextActions) {
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TProbeMapper::StaticClass(), session_);
  EXPECT_EQ(dynamic_cast<TProbeMapper&>(*mapper).SeenInConstructor, session_);
  // Made after the mapper above, so it also shows that the session given to that one does not leak
  // into the next.
  auto plain = std::make_unique<TProbeMapper>();
  EXPECT_EQ(plain->Session(), nullptr) << "made without CreateForSession: no session";

  TZnAction allowed;
  TZnAction excluded;
  mapper->AllowAction(&allowed);
  mapper->AllowAction(&excluded);
  // Excluding an action that was allowed before takes it out again. The result is read from the
  // session, where both mappings are recorded.
  mapper->ExcludeAction(&excluded);
  EXPECT_TRUE(session_->ContextActions().IsAllowed(&allowed));
  EXPECT_FALSE(session_->ContextActions().IsAllowed(&excluded));
}

class TPagePanel : public TSEPropPanel {
  ZN_CLASS(TPagePanel, TSEPropPanel)
};

// The registry belongs to the process and not to a fixture, so the test removes the page it has
// registered.
TEST(DesignerPagesTest, OnlyRegisteredPagesAreListed) {
  TPropPanelClasses list;
  AddDesignerPage(list, kDataSourcePropPage);
  EXPECT_TRUE(list.empty());
  RegisterDesignerPage(kDataSourcePropPage, TPagePanel::StaticClass());
  AddDesignerPage(list, kDataSourcePropPage);
  // No page is registered under this key, so the list stays at one entry.
  AddDesignerPage(list, kUserActionsPropPage);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], &TPagePanel::StaticClass());
  UnregisterDesignerPage(kDataSourcePropPage);
  EXPECT_EQ(FindDesignerPage(kDataSourcePropPage), nullptr);
}

}  // namespace
}  // namespace zn::testing
