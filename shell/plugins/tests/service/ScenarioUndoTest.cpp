// Undo and redo of form edits: the history kept in its storage file, the snapshots of the
// timer and the session's signals, the deferred undo and redo, the snapshot list and the
// storage file's life.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Timers.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/platform/StructuredStorage.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/plugins/DP_ScenarioUndoRedo.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {

// A form entity whose control is a form window of its own on the test's parent panel.
class TUndoFormEntity : public TCustomFormEntity {
  // Supplies the StaticClass under which the fixture registers this entity class.
  ZN_CLASS(TUndoFormEntity, TCustomFormEntity)

 public:
  explicit TUndoFormEntity(TComponent* owner = nullptr) : TCustomFormEntity(owner) {}
  // The children go first, while the window still exists. The entity owns the window; after
  // DestroyControl the pointer is null and the delete does nothing.
  ~TUndoFormEntity() override {
    FreeChildren();
    delete window_;
  }
  void CreateControl() override {
    // The window is made, placed on the parent and handed to SetControl before the base
    // CreateControl runs, so the base finds a control already set.
    window_ = new TZnSimpleForm();
    window_->SetBounds(10, 10, 300, 200);
    window_->SetParent(gEntityParent);
    SetControl(window_);
    TCustomFormEntity::CreateControl();
  }
  void DestroyControl() override {
    delete window_;
    // Cleared so that the destructor does not delete the window a second time, and so that
    // CreateControl can make a new one.
    window_ = nullptr;
  }
  TZnSimpleForm* Window() const { return window_; }

 private:
  TZnSimpleForm* window_ = nullptr;
};

// Fixture for the undo plug-in: it opens designer sessions and forms, makes edits by adding named
// children, and moves a virtual clock so that timer snapshots come without real waiting. The forms
// are kept as raw pointers and freed by the fixture.
class ScenarioUndoTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    RegisterScenarioUndo();
    TClassList& entities = GetScenarioEntityClasses();
    // The class list is obtained by reference and may already hold the class from an earlier test
    // in the same process, so it is searched first to avoid a second registration.
    bool known = false;
    for (int32_t i = 0; i < entities.GetCount(); ++i)
      known = known || &entities.GetItem(i) == &TUndoFormEntity::StaticClass();
    if (!known) entities.RegisterClass(TUndoFormEntity::StaticClass());
  }
  void TearDown() override {
    // The forms were created with the session as owner, so they are deleted before the base
    // TearDown. A test that ends its session early must delete them and clear the list itself.
    for (TUndoFormEntity* form : forms_) delete form;
    forms_.clear();
    ServiceTest::TearDown();
  }

  TScenarioUndoPlugin& Plugin() {
    TScenarioUndoPlugin& plugin = MakePlugin<TScenarioUndoPlugin>();
    // Time is counted in days, so 1 / 86400 is one second and .5 is noon. Each call moves on by a
    // second: the first gives 12:00:01, the next 12:00:02, whatever the real time is.
    plugin.Clock = [this] { return 46000.5 + (++ticks_) / 86400.0; };
    return plugin;
  }
  // A designer's session with the plug-in started on it, in design mode when asked.
  TRecordingSession& DesignerSession(TScenarioUndoPlugin& plugin, bool design = true) {
    // The session must exist before the plug-in is told of it, and design mode comes last, so that
    // the plug-in is already started when the mode changes and can react to it.
    TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
    plugin.SessionStarted();
    if (design) session.SetDesignMode(true);
    return session;
  }
  // A realised form entity of type 40 (configuration given) made the active form window.
  TUndoFormEntity& OpenForm(TRecordingSession& session, std::string_view config = "Forms",
                            uint8_t guidByte = 1) {
    auto* form = new TUndoFormEntity(&session);
    forms_.push_back(form);
    TGUID guid{};
    // Only the first GUID field differs between forms, so guidByte together with the configuration
    // name tells them apart.
    guid.D1 = guidByte;
    form->SetFormAddr(std::make_unique<TOMFormAddr>(40, guid));
    form->SetResourceName(config);
    // Address and resource name are set before realising. Activation has to follow, because it
    // uses the window made in CreateControl.
    form->Realize();
    Activate(*form);
    return *form;
  }
  static void Activate(TUndoFormEntity& form) { FormManager()->FormActivated(*form.Window()); }
  // An edit: a new named child.
  static void Edit(TUndoFormEntity& form, std::string_view name) {
    auto* child = new TSessionBareEntity(&form);
    // The constructor argument makes the form the child's component owner; this call makes it the
    // owner entity as well, before the name is given.
    child->SetOwnerEntity(&form);
    child->SetIdentName(name);
  }
  static std::vector<std::string> Children(TUndoFormEntity& form) {
    std::vector<std::string> names;
    const TCustomScenarioEntity& root = form;
    for (int32_t i = 0; i < root.GetEntityCount(); ++i) names.push_back(root.GetEntity(i)->IdentName());
    return names;
  }
  // Advancing the clock makes the timers due, and pumping then lets their work run. By default one
  // snapshot interval passes.
  void Tick(uint32_t ms = kSnapshotInterval) {
    Backend().VirtualClock().Advance(ms);
    Pump();
  }
  static TFormSnapList& History(TScenarioUndoPlugin& plugin, TUndoFormEntity& form) {
    // Needs a designer's session that has been started: without one Snaps() is null, as the run
    // mode test checks.
    return plugin.Snaps()->ListFor(TScenarioUndoPlugin::KeyOf(form));
  }

  std::vector<TUndoFormEntity*> forms_;
  int32_t ticks_ = 0;
};

TEST_F(ScenarioUndoTest, TheHistoryIsKeptInTheStorageFileUnderTheFormsKey) {
  const std::string file = GetStartDir() + "/snaps.stg";
  // The three parts of the key are the form type, its GUID as text and the configuration.
  const TFSFormAddr key{40, "0123456789ABCDEF0123456789ABCDEF", "Forms"};
  {
    // The inner block matters: the history must be freed before the file is opened again below, as
    // the counts are written at that point.
    TFormSnaps snaps(file);
    TFormSnapList& list = snaps.ListFor(key);
    for (const char* caption : {"10:00:00", "10:00:05", "10:00:10"}) {
      auto tree = TObjMaker::CreateNew();
      tree->WriteStr(1, caption);
      list.Add(std::make_unique<TFormUndoSnap>(caption, TCellPtr(tree->ExtractObj(true))));
    }
    EXPECT_EQ(list.Current(), 3);
    // Current is one-based and Get zero-based, so Current 3 means Get(2). The middle snapshot
    // keeps its caption in memory but not its data.
    EXPECT_FALSE(list.Get(1).HasData());
    EXPECT_EQ(list.Get(1).Caption(), "10:00:05");
  }
  TStructuredStorage storage(file);
  // The path runs configuration, type, GUID; below it "descr" and "res" each hold one numbered
  // stream per snapshot, counted from 0.
  const std::string p = "\\Forms\\40\\0123456789ABCDEF0123456789ABCDEF\\";
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(storage.FileExists(p + "descr\\" + IntToStr(i))) << i;
    EXPECT_TRUE(storage.FileExists(p + "res\\" + IntToStr(i))) << i;
  }
  EXPECT_FALSE(storage.FileExists(p + "descr\\3"));
  // Freeing the history wrote its counts.
  std::optional<std::vector<uint8_t>> count = storage.ReadFile(p + "count");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(CellGetType(count->data()), CELL_INT);
  EXPECT_EQ(CellToInt(count->data()), 3);
  EXPECT_EQ(CellToInt(storage.ReadFile(p + "current")->data()), 3);
}

TEST_F(ScenarioUndoTest, AReadBackHistoryLoadsItsSnapshotsOnDemandAndAnAddCutsTheRedoTail) {
  const std::string file = GetStartDir() + "/snaps.stg";
  const TFSFormAddr key{40, "00000000000000000000000000000001", "Forms"};
  // Caption and content get the same text, so a test can tell from either which snapshot it has.
  auto snapOf = [](std::string_view text) {
    auto tree = TObjMaker::CreateNew();
    tree->WriteStr(1, text);
    return std::make_unique<TFormUndoSnap>(std::string(text), TCellPtr(tree->ExtractObj(true)));
  };
  {
    TFormSnaps snaps(file);
    TFormSnapList& list = snaps.ListFor(key);
    for (const char* text : {"a", "b", "c"}) list.Add(snapOf(text));
    // Leaves the position on "a" with two newer snapshots behind it; the position has to survive
    // closing and reopening the file.
    list.SetCurrent(1);
  }
  TFormSnaps snaps(file);
  TFormSnapList& list = snaps.ListFor(key);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Current(), 1);
  ASSERT_NE(list.CurrentSnap(), nullptr);
  EXPECT_EQ(list.CurrentSnap()->Caption(), "a");
  // Asking for the data of a snapshot from a reopened history fetches it from the file; "c" shows
  // that the right stream was read.
  auto reader = TObjMaker::CreateOn(list.Get(2).Data(), false);
  EXPECT_EQ(reader->ReadStr(1), "c");
  // With the position at 1, adding drops "b" and "c" and puts "d" second, so both count and
  // position become 2.
  list.Add(snapOf("d"));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Current(), 2);
  EXPECT_EQ(list.Get(1).Caption(), "d");
}

TEST_F(ScenarioUndoTest, EditsAreSnappedOnTheTimerAndUndoneAndRedoneLater) {
  TScenarioUndoPlugin& plugin = Plugin();
  TRecordingSession& session = DesignerSession(plugin, false);
  // The form is opened outside design mode, so there is no snapshot yet and undo is disabled.
  TUndoFormEntity& form = OpenForm(session);
  EXPECT_FALSE(plugin.UndoAction().Enabled());
  session.SetDesignMode(true);  // the mode change takes the first snapshot
  EXPECT_TRUE(plugin.UndoAction().Enabled());
  TFormSnapList& history = History(plugin, form);
  EXPECT_EQ(history.Count(), 1);
  // Ticks over an unchanged form must not add duplicates, otherwise undo would step through
  // identical states.
  for (int32_t i = 0; i < 12; ++i) Tick();
  EXPECT_EQ(history.Count(), 1) << "a minute without edits";

  // One tick after each edit gives three states: empty, A, and A with B.
  Edit(form, "A");
  Tick();
  Edit(form, "B");
  Tick();
  EXPECT_EQ(history.Count(), 3);
  EXPECT_EQ(history.Current(), 3);

  // Execute only accepts the request; the form is rebuilt when messages are pumped. Hence every
  // undo and redo here is followed by Pump before the children are checked.
  EXPECT_TRUE(plugin.UndoAction().Execute());
  EXPECT_EQ(Children(form), (std::vector<std::string>{"A", "B"})) << "deferred";
  Pump();
  EXPECT_EQ(Children(form), (std::vector<std::string>{"A"}));
  plugin.UndoAction().Execute();
  Pump();
  EXPECT_TRUE(Children(form).empty());
  EXPECT_EQ(history.Current(), 1);
  // At the oldest snapshot there is nothing to go back to, so the form and position 1 stay as they
  // are.
  plugin.UndoAction().Execute();
  Pump();
  EXPECT_TRUE(Children(form).empty());
  EXPECT_EQ(history.Current(), 1);

  plugin.RedoAction().Execute();
  Pump();
  EXPECT_EQ(Children(form), (std::vector<std::string>{"A"}));
  EXPECT_EQ(history.Current(), 2);
  // An edit after an undo cuts the redo tail: redo keeps the edit.
  Edit(form, "C");
  // The position is 2 and C is not yet snapped. Redo snaps it first, which replaces the third
  // state (A, B) with (A, C), so count and position are 3 and no newer state is left to go to.
  plugin.RedoAction().Execute();
  Pump();
  EXPECT_EQ(Children(form), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(history.Count(), 3);
  EXPECT_EQ(history.Current(), 3);
}

TEST_F(ScenarioUndoTest, RunModeAndOtherSessionsTakeNoSnapshots) {
  TScenarioUndoPlugin& plugin = Plugin();
  {
    TRecordingSession& session = DesignerSession(plugin);
    TUndoFormEntity& form = OpenForm(session);
    Edit(form, "A");
    Tick();
    TFormSnapList& history = History(plugin, form);
    // Taken before design mode is switched off, so neither the switch nor the later edit and tick
    // may add a snapshot.
    const int32_t count = history.Count();
    session.SetDesignMode(false);
    for (TDesignAction* action : {&plugin.UndoAction(), &plugin.RedoAction(), &plugin.ShowListAction()})
      EXPECT_FALSE(action->Enabled()) << action->Name();
    Edit(form, "B");
    Tick();
    EXPECT_EQ(history.Count(), count);
    // The plug-in hears of the ending while session and forms still exist; then the forms go, then
    // the session. Clearing the list keeps TearDown from deleting them again.
    plugin.SessionEnding();
    for (TUndoFormEntity* f : forms_) delete f;
    forms_.clear();
    EndSession();
  }
  TRecordingSession& user = NewSession(1, "ivan");
  plugin.SessionStarted();
  // Design mode alone is not enough: for a user of another kind the plug-in opens no history at
  // all.
  user.SetDesignMode(true);
  EXPECT_EQ(plugin.Snaps(), nullptr);
  EXPECT_FALSE(plugin.UndoAction().Enabled());
  EXPECT_FALSE(plugin.TakeSnapshot());
}

TEST_F(ScenarioUndoTest, FormsAndConfigurationsKeepSeparateHistories) {
  TScenarioUndoPlugin& plugin = Plugin();
  TRecordingSession& session = DesignerSession(plugin);
  // The second form differs from the first in GUID only, the third in configuration only, so each
  // part of the key is tested by itself.
  TUndoFormEntity& first = OpenForm(session, "Forms", 1);
  TUndoFormEntity& second = OpenForm(session, "Forms", 2);
  TUndoFormEntity& other = OpenForm(session, "Other", 1);
  for (TUndoFormEntity* form : {&first, &second, &other}) {
    // TakeSnapshot takes no form argument and works on the active one, so each form is activated
    // before its edits are snapped.
    Activate(*form);
    EXPECT_TRUE(plugin.TakeSnapshot());
    Edit(*form, "A");
    EXPECT_TRUE(plugin.TakeSnapshot());
  }
  Activate(first);
  Edit(first, "B");
  // The first form now has the states empty, A, and A with B, while the other two must stay at
  // two.
  EXPECT_TRUE(plugin.TakeSnapshot());
  EXPECT_EQ(History(plugin, first).Count(), 3);
  EXPECT_EQ(History(plugin, second).Count(), 2);
  EXPECT_EQ(History(plugin, other).Count(), 2);
}

TEST_F(ScenarioUndoTest, TheSnapshotListShowsTheHistoryAndGoesBackWithoutASnapshot) {
  TScenarioUndoPlugin& plugin = Plugin();
  TRecordingSession& session = DesignerSession(plugin);
  TUndoFormEntity& form = OpenForm(session);
  plugin.TakeSnapshot();
  Edit(form, "A");
  Tick();
  TSnapListDialog* list = plugin.ShowUndoList();
  ASSERT_NE(list, nullptr);
  Pump();
  TZnTreeItemList& items = list->List().Items();
  ASSERT_EQ(items.Count(), 2);
  // The checked index is zero-based: with two snapshots and position 2, item 1 is checked.
  EXPECT_EQ(list->CheckedIndex(), 1);
  EXPECT_EQ(dynamic_cast<TZnTreeItem*>(items.GetItem(0))->GetText().Text(), History(plugin, form).Get(0).Caption());
  // Makes the form the active one again after the list was opened, so that the next timer snapshot
  // is taken of it.
  Activate(form);
  Edit(form, "B");
  Tick(kSnapListInterval * 5);  // the plug-in's tick snaps, the list's timer shows it
  EXPECT_EQ(items.Count(), 3);
  EXPECT_EQ(list->CheckedIndex(), 2);

  Edit(form, "C");  // not snapped: going to a snapshot takes none first
  // Checking an item goes to its snapshot at once, without Pump. Item 0 is the empty state, so the
  // position becomes 1. The count stays 3: C was not snapped and the newer snapshots were not cut.
  dynamic_cast<TZnRadioItem*>(items.GetItem(0))->SetChecked(true);
  EXPECT_TRUE(Children(form).empty());
  EXPECT_EQ(History(plugin, form).Current(), 1);
  EXPECT_EQ(History(plugin, form).Count(), 3);
  EXPECT_EQ(list->CheckedIndex(), 0);
  Dump(*list, "snap_list");
}

TEST_F(ScenarioUndoTest, TheUndoFileLivesForTheSessionAndAHeldFileIsLeftAlone) {
  const std::string standard = ExpandStartPath("scenarioundo.stg");
  {
    TScenarioUndoPlugin& plugin = Plugin();
    DesignerSession(plugin);
    EXPECT_EQ(plugin.Snaps()->FileName(), standard);
    // The file is there as soon as the session starts, before any snapshot is taken.
    EXPECT_TRUE(FileExists(standard));
    plugin.SessionEnding();
    EndSession();
    EXPECT_FALSE(FileExists(standard));
    EXPECT_EQ(plugin.Snaps(), nullptr);
  }
  // Another program's history under the same name stays; this session takes its own.
  auto held = std::make_unique<TStructuredStorage>(standard);
  // Some content to look for at the end, which shows that the held file was neither replaced nor
  // emptied.
  held->WriteFile("\\x", "1", 1);
  EXPECT_TRUE(UndoFileHeldByOther(standard));
  // The process id in the name keeps programs running side by side from sharing one undo file.
  const std::string own = ExpandStartPath("scenarioundo_" + IntToStr(static_cast<int64_t>(::getpid())) + ".stg");
  EXPECT_EQ(ResolveUndoFileName(), own);
  TScenarioUndoPlugin& plugin = MakePlugin<TScenarioUndoPlugin>();
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  plugin.SessionStarted();
  EXPECT_EQ(plugin.Snaps()->FileName(), own);
  plugin.SessionEnding();
  EXPECT_TRUE(FileExists(standard));
  EXPECT_TRUE(held->FileExists("\\x"));
  // Only the session's own file is removed at its end; the held one was checked just above.
  EXPECT_FALSE(FileExists(own));
  (void)session;
}

}  // namespace zn::testing

namespace zn::testing {

TEST_F(ScenarioUndoTest, ASnapshotThatFailsToLoadMarksTheFormsLoadErrors) {
  TScenarioUndoPlugin& plugin = Plugin();
  TRecordingSession& session = DesignerSession(plugin);
  TUndoFormEntity& form = OpenForm(session);
  plugin.TakeSnapshot();
  Edit(form, "A");
  plugin.TakeSnapshot();
  auto broken = TObjMaker::CreateNew();
  // A class name that is not registered, so the form cannot be rebuilt from this content.
  broken->WriteStr(1, "TNoSuchEntityClass");
  TCellPtr cell(broken->ExtractObj(true));
  // Overwrites the oldest snapshot directly in the store and leaves the history list unaware, so
  // the failure appears only when the snapshot is loaded.
  plugin.Snaps()->Store().WriteRes(TScenarioUndoPlugin::KeyOf(form), 0, cell.get());
  EXPECT_FALSE(form.HasLoadErrors());
  plugin.GoToSnapshot(form, 0);
  EXPECT_TRUE(form.HasLoadErrors());
  // The position moves to the chosen snapshot, index 0 being position 1, even though loading it
  // failed.
  EXPECT_EQ(History(plugin, form).Current(), 1);
}

}  // namespace zn::testing
