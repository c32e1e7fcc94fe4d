// The script action and the entity-reference action: what they store, the script's run
// with what it sees, the timer over the injected clock, the reference's execution, the
// action choice dialog and both property panels.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnEditCtrls.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/ShortCutText.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "script/FuncParser.h"
#include "script/editor/ScriptEditor.h"
#include "script/editor/ZnActionEntityRef.h"
#include "script/editor/ZnActionScript.h"
#include "script/editor/tests/ScriptPanelFixture.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/core/tests/ScenarioEntityFixture.h"

namespace zn::test {
namespace {

using testing::LivePanel;
using testing::TTestEntity;

// Exercises two kinds of action: one runs the script text held as \main.znl in its own file store,
// the other runs the actions of an entity it finds by name. Scripts report through the functions
// of the TEST library, whose calls, read files and job numbers gather in ProbeLog(). Storing is
// checked by saving an action to a cell block, reading the block through a maker and loading it
// into a second action. The reference tests build a small tree of entities whose actions append
// tags to ran_. Timers move only when a test advances the clock and pumps messages.
class ScriptActionTest : public ScriptPanelTest {
 protected:
  // Replaces the main script or creates it. The cell stays owned here and is freed on return.
  void SetScript(TZnActionScript& action, std::string_view text) {
    TCellPtr cell(StrToCell(text));
    action.ScriptStore().WriteFile("\\main.znl", cell.get());
  }
  // The action's own data (child 5 of its block) as a maker, and the block.
  struct TSaved {
    // Declared before Data so that it is destroyed after it: the maker works on this block without
    // owning the pointer passed to it.
    TCellPtr Block;
    std::unique_ptr<TObjMaker> Data;
    // Gives null for a name that was not stored, which the tests use to show that a value was left
    // out.
    PCell Value(std::string_view name) const { return TComponentSaver::FindValue(*Data, name); }
  };
  static TSaved Saved(TZnCustomAction& action) {
    TSaved saved;
    saved.Block.reset(action.SaveToBlock());
    saved.Data = TObjMaker::CreateOn(saved.Block.get(), false);
    // After this step the maker stands on child 5, so Value looks names up there and not at the
    // block's top level.
    saved.Data->Enter(5);
    return saved;
  }
  // Returns a static empty map when no probe has run. Otherwise the reference points into the log,
  // so it must not be kept across another run or a reset of the log.
  const std::map<std::string, TObject*>& LastProbe() {
    static const std::map<std::string, TObject*> none;
    return ProbeLog().Calls.empty() ? none : ProbeLog().Calls.back();
  }
};

TEST_F(ScriptActionTest, ANewActionHoldsAnEmptyMainScriptAndStoresOnlyItsStore) {
  TZnActionScript action;
  ASSERT_TRUE(action.ScriptStore().FileExists("\\main.znl"));
  EXPECT_EQ(action.MainScriptText(), "");
  TSaved saved = Saved(action);
  ASSERT_NE(saved.Value("ScriptStore"), nullptr);
  // An interval nobody has set is left out of the block; the 250 set below is written.
  EXPECT_EQ(saved.Value("TimerInterval"), nullptr);

  // A copy made from the block holds the same files and the interval.
  SetScript(action, "USE TEST; PROBE()");
  action.SetTimerInterval(250);
  TSaved again = Saved(action);
  EXPECT_EQ(CellToInt(again.Value("TimerInterval")), 250);
  TZnActionScript copy;
  copy.LoadFromBlock(again.Block.get());
  EXPECT_EQ(copy.MainScriptText(), "USE TEST; PROBE()");
  EXPECT_EQ(copy.TimerInterval(), 250);
}

TEST_F(ScriptActionTest, LoadingWithoutAStoreKeepsTheFilesAndEnsuresTheMainScript) {
  TZnActionScript action;
  SetScript(action, "1");
  TCellPtr other(StrToCell("x"));
  action.ScriptStore().WriteFile("\\other.znl", other.get());
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  // Child 5 is present but holds no named value, so the load finds the action's data without a
  // script store in it.
  maker->WriteCell(5, NodeCellCreate(0));
  TCellPtr block(maker->ExtractObj(true));
  action.LoadFromBlock(block.get());
  EXPECT_EQ(action.MainScriptText(), "1");
  EXPECT_TRUE(action.ScriptStore().FileExists("\\other.znl"));

  // A loaded store without a main script gets an empty one.
  TZnActionScript source;
  // Removing the main script before saving yields a store that holds only \other.znl, which a new
  // action never has by itself.
  source.ScriptStore().DeleteFile("\\main.znl");
  source.ScriptStore().WriteFile("\\other.znl", other.get());
  TSaved saved = Saved(source);
  TZnActionScript loaded;
  loaded.LoadFromBlock(saved.Block.get());
  EXPECT_TRUE(loaded.ScriptStore().FileExists("\\other.znl"));
  EXPECT_TRUE(loaded.ScriptStore().FileExists("\\main.znl"));
  EXPECT_EQ(loaded.MainScriptText(), "");
}

TEST_F(ScriptActionTest, TheScriptSeesItsSourceEntityCanvasAndOwnFiles) {
  TZnActionScript action;
  // Four backslashes in C++ are two in the script text and one after the script's own unescaping,
  // so the script reads local:\second.znl.
  SetScript(action, "USE TEST; PROBE(); READ(NAME: \"local:\\\\second.znl\")");
  TCellPtr second(StrToCell("второй"_cp));
  action.ScriptStore().WriteFile("\\second.znl", second.get());

  // No source: "datasource" refers to nothing; no entity, no canvas.
  EXPECT_TRUE(action.Execute());
  ASSERT_EQ(ProbeLog().Calls.size(), 1u);
  // The key is there with a null value, which differs from "entity" and "canvas": those names are
  // absent altogether.
  EXPECT_EQ(LastProbe(), (std::map<std::string, TObject*>{{"datasource", nullptr}}));
  EXPECT_EQ(ProbeLog().Files, (std::vector<std::string>{"второй"_cp}));
  // The run is a long job of its own.
  EXPECT_EQ(ProbeLog().Jobs, (std::vector<int32_t>{LiveLongJobCount() + 1}));

  TClDataSource source;
  TTestEntity entity;
  // The bindings are made through the interface, the way a caller that knows only
  // IEntityBoundAction would make them.
  IEntityBoundAction& bound = action;
  bound.SetBoundDataSource(&source);
  bound.SetBoundEntity(&entity);
  action.Execute();
  EXPECT_EQ(LastProbe(), (std::map<std::string, TObject*>{{"datasource", &source}, {"entity", &entity}}));

  // A disabled action still runs its script.
  action.SetEnabled(false);
  action.Execute();
  // One run without a source, one with the bindings and one while disabled make three.
  EXPECT_EQ(ProbeLog().Calls.size(), 3u);

  // A panel's "draw" action paints by the script, which then sees the canvas.
  action.SetEnabled(true);
  action.SetCaption("draw");
  auto* panel = Place<TZnPanel>(TRect{0, 0, 50, 50});
  panel->GetActionList().Add(&action);
  // Clears the log so that what follows can come only from painting.
  ProbeLog() = TProbeLog();
  panel->Invalidate();
  Pump();
  // Asks for at least one call, not an exact number, since the panel may be painted more than
  // once.
  ASSERT_FALSE(ProbeLog().Calls.empty());
  EXPECT_EQ(LastProbe().count("canvas"), 1u);
  EXPECT_NE(LastProbe().at("canvas"), nullptr);
  EXPECT_EQ(LastProbe().at("datasource"), &source);
  // The action is a local of this test while the panel was placed by the fixture, so it has to
  // leave the panel's list before it is destroyed.
  panel->GetActionList().Remove(&action);
}

TEST_F(ScriptActionTest, AFreedSourceIsForgotten) {
  TZnActionScript action;
  auto source = std::make_unique<TClDataSource>();
  action.SetDataSource(source.get());
  // The source dies before the action that refers to it; the action must then answer nil and not
  // keep the stale pointer.
  source.reset();
  EXPECT_EQ(action.DataSource(), nullptr);
}

TEST_F(ScriptActionTest, ScriptAndParseErrorsReachTheCaller) {
  TZnActionScript action;
  // Taken before the failing runs, as the baseline for checking that they leave no long job open.
  const int32_t jobs = LiveLongJobCount();
  SetScript(action, "USE TEST; FAIL()");
  // Two different failures: this text parses and fails while running, the next one does not even
  // parse.
  EXPECT_THROW(action.Execute(), EScript);
  SetScript(action, "(");
  EXPECT_THROW(action.Execute(), EParse);
  // The job ended with the failed runs; a later run works in the same context.
  EXPECT_EQ(LiveLongJobCount(), jobs);
  SetScript(action, "USE TEST; PROBE()");
  action.Execute();
  EXPECT_EQ(ProbeLog().Calls.size(), 1u);
}

TEST_F(ScriptActionTest, TheTimerRunsOnlyInRunModeWhileAnIntervalIsSet) {
  TZnActionScript action;
  SetScript(action, "USE TEST; PROBE()");
  action.SetTimerInterval(500);
  // The interval alone starts nothing: state 0 has no timer with 500 set, and only the change to
  // state 1 creates it.
  action.SetState(0);
  EXPECT_EQ(action.Timer(), nullptr);
  action.SetState(1);
  ASSERT_NE(action.Timer(), nullptr);
  EXPECT_EQ(action.Timer()->Interval(), 500u);
  for (int i = 0; i < 3; ++i) {
    // Each step is exactly one interval and is pumped separately, so three steps of 500 give three
    // runs.
    Backend().Advance(500);
    Pump();
  }
  EXPECT_EQ(ProbeLog().Calls.size(), 3u);

  // The interval changes at the next state change.
  action.SetTimerInterval(0);
  EXPECT_NE(action.Timer(), nullptr);
  // Leaving and entering state 1 again is what makes the action read the interval anew; 0 then
  // means no timer.
  action.SetState(0);
  action.SetState(1);
  EXPECT_EQ(action.Timer(), nullptr);
  action.SetTimerInterval(500);
  action.SetState(0);
  EXPECT_EQ(action.Timer(), nullptr);
}

TEST_F(ScriptActionTest, ScriptPanelLoadsTheActionAndAppliesIntoIt) {
  TZnActionScript action;
  action.SetCaption("Пересчёт"_cp);
  action.SetTimerInterval(300);
  action.SetShortCut(ShortCut('C', kCtrlBit | kAltBit));
  SetScript(action, "1 + 1");
  auto* panel = Place<TZnActionScriptPropPanel>(TRect{0, 0, 700, 520}, nullptr, Global());
  EXPECT_EQ(panel->Caption, "Пользовательское скриптовое действие"_cp);
  EXPECT_EQ(panel->ImageName, "accessuser::::execution");
  // The action has to be given before LoadControls, which fills the edits and opens the main
  // script's page from it.
  panel->SetAction(&action);
  panel->LoadControls();
  EXPECT_EQ(panel->CaptionEdit().Text().Text(), "Пересчёт"_cp);
  EXPECT_EQ(panel->IntervalEdit().Value, 300.0);
  EXPECT_EQ(panel->ShortCutEdit().Text().Text(), "Ctrl+Alt+C");
  ASSERT_EQ(panel->Editor().Pages().size(), 1u);
  TScriptTextPanel& page = *panel->Editor().Pages()[0];
  EXPECT_EQ(page.GetText(), "1 + 1");
  EXPECT_EQ(panel->Editor().ItemOfPage(page)->GetText().Text(), "local:\\main.znl");
  // The page works in the action's own script context, not in a separate one.
  EXPECT_EQ(page.Context(), &action.GetContext());
  EXPECT_EQ(page.TypeAddr()->IDT, 0);

  panel->CaptionEdit().SetTextNoEvent("Итог"_cp);
  // The fraction is cut off and not rounded: 250.7 is applied as 250.
  panel->IntervalEdit().SetValue(250.7);
  panel->ShortCutEdit().SetTextNoEvent("Shift+F5");
  page.SetText("2 + 2");
  // Up to here only the controls have changed; this call moves all four values into the action,
  // the script text included.
  panel->ApplyChanges();
  EXPECT_EQ(action.Caption(), "Итог"_cp);
  EXPECT_EQ(action.TimerInterval(), 250);
  EXPECT_EQ(action.GetShortCut(), ShortCut(VK_F1 + 4, kShiftBit));
  EXPECT_EQ(action.MainScriptText(), "2 + 2");
}

TEST_F(ScriptActionTest, ShortcutTextsReadBack) {
  // One key of each sort: a letter, a function key (VK_F1 + 8 is F9), a named key and a digit with
  // all three modifiers.
  for (TShortCut key : {ShortCut('C', kCtrlBit | kAltBit), ShortCut(VK_F1 + 8, 0), ShortCut(VK_RETURN, kShiftBit),
                        ShortCut('7', kCtrlBit | kShiftBit | kAltBit)}) {
    SCOPED_TRACE(ShortCutToText(key));
    EXPECT_EQ(TextToShortCut(ShortCutToText(key)), key);
  }
  // Reading ignores letter case and the order of the modifiers.
  EXPECT_EQ(TextToShortCut("alt+ctrl+c"), ShortCut('C', kCtrlBit | kAltBit));
  // In turn: no text, a modifier without a key, an unknown key and an unknown modifier. Each reads
  // as 0, the value for no shortcut.
  for (const char* bad : {"", "Ctrl+", "Ctrl+Nothing", "Hyper+C"}) EXPECT_EQ(TextToShortCut(bad), 0) << bad;
}

// --- The entity reference ---

class EntityRefTest : public ScriptActionTest {
 protected:
  // A root with a directory; "Form1" with "Печать" twice and "печать", "Form2" without
  // actions, a nameless child with one, and "Grid1" under "Form1" with "Обновить".
  void SetUp() override {
    ScriptActionTest::SetUp();
    root_ = std::make_unique<TTestEntity>();
    root_->SetDSDirectory(std::make_unique<TDSDirectory>());
    form1_ = Child(root_.get(), "Form1");
    AddAction(form1_, "Печать"_cp, "print 1");
    AddAction(form1_, "печать"_cp, "lower case");
    AddAction(form1_, "Печать"_cp, "print 2");
    Child(root_.get(), "Form2");
    AddAction(Child(root_.get(), ""), "Скрытое"_cp, "nameless");
    AddAction(Child(form1_, "Grid1"), "Обновить"_cp, "refresh");
    holder_ = Child(root_.get(), "Holder");
  }
  void TearDown() override {
    // Destroys the whole tree before the base is torn down; form1_ and holder_ point into it and
    // are invalid from here on.
    root_.reset();
    ScriptActionTest::TearDown();
  }
  // An empty name skips SetIdentName altogether, so the child really is nameless. The result is a
  // plain pointer that stays valid only as long as the tree does.
  TTestEntity* Child(TCustomScenarioEntity* owner, std::string_view name) {
    auto* child = new TTestEntity(owner);
    child->SetOwnerEntity(owner);
    if (!name.empty()) child->SetIdentName(name);
    return child;
  }
  void AddAction(TCustomScenarioEntity* entity, std::string_view caption, std::string tag) {
    auto* action = new TZnAction(entity);
    action->SetCaption(caption);
    // The tag is captured by value, so each action reports its own, even where captions repeat.
    action->OnExecute = [this, tag](TObject*) { ran_.push_back(tag); };
    entity->Actions().Add(action);
  }
  // One row per item: two spaces for each level, the text, a blank and the image name. An action
  // one level down reads "  Печать execution".
  std::vector<std::string> Outline(TZnTree& tree) {
    std::vector<std::string> rows;
    for (TZnCustomTreeItem* item : tree.GetAllItems()) {
      auto& std = dynamic_cast<TZnTreeItem&>(*item);
      rows.push_back(std::string(static_cast<size_t>(item->GetLevel()) * 2, ' ') + std.GetText().Text() + " " +
                     std.GetImage().ImageName());
    }
    return rows;
  }

  std::unique_ptr<TTestEntity> root_;
  TTestEntity* form1_ = nullptr;
  TTestEntity* holder_ = nullptr;
  std::vector<std::string> ran_;
};

TEST_F(EntityRefTest, AReferenceRunsEveryExactlyCaptionedActionOfTheNamedEntity) {
  auto* reference = new TZnActionEntityRef();
  reference->EntityName = "Form1";
  reference->ActionName = "Печать"_cp;
  // Added first and bound afterwards; the binding is what gives the reference its executor.
  holder_->UserActions().Add(reference);
  holder_->BindUserActions();
  ASSERT_TRUE(reference->HasExecutor());
  EXPECT_TRUE(reference->Execute());
  EXPECT_EQ(ran_, (std::vector<std::string>{"print 1", "print 2"}));

  // Disabled, or naming what is not there: nothing runs.
  ran_.clear();
  reference->SetEnabled(false);
  // Unlike the script action, which runs even when disabled, a disabled reference refuses and
  // answers false.
  EXPECT_FALSE(reference->Execute());
  reference->SetEnabled(true);
  reference->EntityName = "Form9";
  reference->Execute();
  reference->EntityName = "Form1";
  reference->ActionName = "Закрыть"_cp;
  reference->Execute();
  EXPECT_TRUE(ran_.empty());
}

TEST_F(EntityRefTest, AReferenceStoresBothNames) {
  TZnActionEntityRef reference;
  reference.EntityName = "Form1";
  reference.ActionName = "Печать"_cp;
  TSaved saved = Saved(reference);
  EXPECT_EQ(CellToStr(saved.Value("EntityName")), "Form1");
  EXPECT_EQ(CellToStr(saved.Value("ActionName")), "Печать"_cp);
  TZnActionEntityRef copy;
  // A leftover value, so that a load which skipped the field would be noticed.
  copy.EntityName = "old";
  copy.LoadFromBlock(saved.Block.get());
  EXPECT_EQ(copy.EntityName, "Form1");
  EXPECT_EQ(copy.ActionName, "Печать"_cp);

  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteCell(5, NodeCellCreate(0));
  TCellPtr empty(maker->ExtractObj(true));
  copy.LoadFromBlock(empty.get());
  // Names missing from the block are cleared and not kept, the opposite of the script action,
  // which keeps its files when the store is missing.
  EXPECT_EQ(copy.EntityName, "");
  EXPECT_EQ(copy.ActionName, "");
}

TEST_F(EntityRefTest, TheChoiceListsNamedEntitiesWithActionsAndConfirmsOnlyAnAction) {
  auto* d = new TSelectActionDialog();
  d->SetParent(&Desktop());
  // The dialog starts at Holder, yet it must list entities from elsewhere in the tree.
  d->SetStartEntity(holder_);
  d->Show();
  Pump();
  EXPECT_EQ(d->GetCaption()->Text(), "Выбор действия"_cp);
  EXPECT_FALSE(d->ToolBar().Visible());
  // Form2 and Holder are left out for having no actions, the nameless child for having no name.
  // Grid1 stands beside Form1 although it is its child, as entities are listed flat.
  EXPECT_EQ(Outline(d->List()),
            (std::vector<std::string>{"Form1 object", "  Печать execution"_cp, "  печать execution"_cp,
                                      "  Печать execution"_cp, "Grid1 object", "  Обновить execution"_cp}));
  // An entity row only groups its actions and is no answer by itself.
  d->List().SetSelected(d->List().Items().GetItem(0));
  EXPECT_FALSE(d->OkAction().Enabled());
  d->List().SetSelected(d->List().Items().GetItem(1)->Children().GetItem(0));
  EXPECT_TRUE(d->OkAction().Enabled());
  delete d;
}

TEST_F(EntityRefTest, ThePanelShowsChoosesAndAppliesTheTarget) {
  TZnActionEntityRef reference;
  reference.SetCaption("Печать формы"_cp);
  reference.EntityName = "Form1";
  reference.ActionName = "Печать"_cp;
  auto* panel = Place<TZnActionEntityRefPropPanel>(TRect{0, 0, 400, 200});
  EXPECT_EQ(panel->Caption, "Ссылка на действие"_cp);
  panel->SetAction(&reference);
  panel->SetEntity(holder_);
  panel->LoadControls();
  EXPECT_EQ(panel->CaptionEdit().Text().Text(), "Печать формы"_cp);
  EXPECT_EQ(panel->ActionField().Text().Text(), "Form1.Печать"_cp);

  // Registered first because ChooseAction blocks in a modal run; the dialog is created inside that
  // call, so the callback has to look for the live one.
  During([] {
    auto* d = LivePanel<TSelectActionDialog>();
    ASSERT_NE(d, nullptr);
    // Item 1 is Grid1, following Form1 at 0.
    TZnCustomTreeItem* grid = d->List().Items().GetItem(1);
    d->List().SetSelected(grid->Children().GetItem(0));
    d->OkAction().Execute();
  });
  panel->ChooseAction();
  EXPECT_EQ(panel->ActionField().Text().Text(), "Grid1.Обновить"_cp);
  // Not yet applied.
  EXPECT_EQ(reference.EntityName, "Form1");
  panel->ShortCutEdit().SetTextNoEvent("Ctrl+P");
  panel->ApplyChanges();
  EXPECT_EQ(reference.EntityName, "Grid1");
  EXPECT_EQ(reference.ActionName, "Обновить"_cp);
  EXPECT_EQ(reference.GetShortCut(), ShortCut('P', kCtrlBit));
}

TEST_F(EntityRefTest, BothActionClassesJoinTheRegistry) {
  RegisterZnActionScript();
  RegisterZnActionEntityRef();
  // Compares addresses: the registry must return the very class object, not another one with the
  // same name.
  EXPECT_EQ(&ActionClasses()->ClassByName("TZnActionScript"), &TZnActionScript::StaticClass());
  EXPECT_EQ(&ActionClasses()->ClassByName("TZnActionEntityRef"), &TZnActionEntityRef::StaticClass());
  // Creation through the registry must run the same set-up as a direct construction, so the new
  // action already has its main script.
  std::unique_ptr<TObject> made = ActionClasses()->ClassByName("TZnActionScript").CreateInstance();
  auto* action = dynamic_cast<TZnActionScript*>(made.get());
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->ScriptStore().FileExists("\\main.znl"));
}

}  // namespace
}  // namespace zn::test
