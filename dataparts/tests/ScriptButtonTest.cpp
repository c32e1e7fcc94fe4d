// The script button and the buttons plug-in over the fields' fixture: the button's own
// store and what a run sees, the run's long job and what a failing run leaves behind, the
// stored form, the design-mode editor and the script page; the placing actions, when the
// mapper offers them, and placing each kind.
#include "dataparts/tests/DataFieldsFixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnAction.h"
#include "dataparts/fields/DP_Buttons.h"
#include "dataparts/fields/DP_ButtonsPlugin.h"
#include "dataparts/fields/DP_ScriptButton.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/tests/JobRecorder.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/PublishedProps.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/access/ComponentSaver.h"
#include "script/FuncDecl.h"
#include "script/FuncParser.h"
#include "script/db/tests/DBRootContext.h"
#include "script/editor/ScriptEditor.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// Lives while the run context that a script's MARK() put it in lives.
struct TRunMark : public TObject {
  // Live goes up here and down in the destructor, so it is zero exactly when the marks made since
  // the last reset are gone. A leaked run context would leave it at 1 or more.
  TRunMark() { ++Live; }
  ~TRunMark() override { --Live; }
  static inline int32_t Live = 0;
};

// What SEE() found: "datasource" and "entity" of the run, and the live long jobs.
struct TSeen {
  // A name that is not found, or is no object reference, gets no key at all, so comparing the
  // whole map also catches a missing value. The pointers are borrowed and serve for identity
  // checks.
  std::map<std::string, TObject*> Refs;
  int32_t Jobs = 0;
};
// The vector is built on first use and is shared by the whole process, so entries outlive the test
// that made them. SetUp empties it, and a test that runs several cases must clear it between them
// before it counts entries.
std::vector<TSeen>& Seen() {
  static std::vector<TSeen> seen;
  return seen;
}

// The unit BTN: SEE() records what the run offers, MARK() leaves a TRunMark in the
// context that holds "datasource", FAIL() raises a script error.
class TButtonProbeUnit : public TFuncUnitCustom {
 public:
  TButtonProbeUnit() : TFuncUnitCustom("BTN") {}

 protected:
  class TSee : public TFunctionDecl {
   public:
    TValue* Execute(TContext& context, TParams&) override {
      TSeen seen;
      // The dynamic_cast of a null result is null again, so an unknown name and a value of another
      // kind are both skipped without a separate check.
      for (const char* name : {"datasource", "entity"})
        if (const auto* ref = dynamic_cast<const TRefObjCustom*>(context.FindValue(name))) seen.Refs[name] = ref->GetObj();
      // The count is taken while the script is still executing. That is the moment at which the
      // run's own long job, if there is one, is alive.
      seen.Jobs = LiveLongJobCount();
      Seen().push_back(std::move(seen));
      return nullptr;
    }
  };
  class TMark : public TFunctionDecl {
   public:
    TValue* Execute(TContext& context, TParams&) override {
      TContext* holder = nullptr;
      // The mark must go into the context that holds the run's values, which need not be the one
      // handed to this function. Looking up "datasource" finds that context, and with no such
      // value holder stays null and no mark is made. The mark then lives as long as the holder
      // does.
      context.FindValueEx("datasource", holder);
      if (holder != nullptr) holder->SetValue("mark", std::make_unique<TRunMark>(), true);
      return nullptr;
    }
  };
  class TFail : public TFunctionDecl {
   public:
    // The exception leaves through the running script and the press, which lets a test follow how
    // a failure in the middle of a run is logged, raised and cleaned up.
    TValue* Execute(TContext&, TParams&) override { throw EScript("Сбой кнопки"_cp, 0); }
  };

  // A script reaches these functions after "USE BTN". The declaration has to be set before
  // RegisterFunction, because the move leaves the local pointer empty.
  void RegisterFunctions(TContext& context) override {
    auto see = std::make_unique<TSee>();
    see->SetDecl("SEE", "", {});
    RegisterFunction(context, std::move(see));
    auto mark = std::make_unique<TMark>();
    mark->SetDecl("MARK", "", {});
    RegisterFunction(context, std::move(mark));
    auto fail = std::make_unique<TFail>();
    fail->SetDecl("FAIL", "", {});
    RegisterFunction(context, std::move(fail));
  }
};

class ScriptButtonTest : public DataFieldsTest {
 protected:
  // The classes are registered before any button is placed, and the base fixture is set up before
  // both. Seen and TRunMark::Live are process-wide, so they are reset here and no test depends on
  // what ran before it.
  void SetUp() override {
    DataFieldsTest::SetUp();
    RegisterActionButtons();
    RegisterScriptButton();
    RegisterButtonsPlugin();
    Seen().clear();
    TRunMark::Live = 0;
    SetDBRootContext(std::make_unique<TButtonProbeUnit>());
  }
  // Apart from the form, which goes first, this undoes SetUp backwards: the root context, the
  // three registrations in reverse order, then the base fixture.
  void TearDown() override {
    // The buttons' contexts stand on the root context: they go first.
    form_.reset();
    FreeRootContext();
    UnregisterButtonsPlugin();
    UnregisterScriptButton();
    UnregisterActionButtons();
    DataFieldsTest::TearDown();
  }

  TDScriptButton& Button() { return Placed<TDScriptButton>(); }
  // Without a path the text replaces the main script, the one that a press runs. Other paths put
  // further files beside it. The cell stays owned by the local smart pointer, and WriteFile gets a
  // bare pointer to it.
  static void SetScript(TDScriptButton& button, std::string_view text, std::string_view path = "\\main.znl") {
    TCellPtr cell(StrToCell(text));
    button.ScriptStore().WriteFile(path, cell.get());
  }
  static std::string FileText(TVFSCustom& store, std::string_view path) {
    if (!store.FileExists(path)) return "<none>";
    TCellPtr cell = store.ReadFile(path);
    return cell != nullptr ? CellToStr(cell.get()) : "<folder>";
  }
  // What the press raised: "<no error>", or the class of the failure and its message.
  static std::string PressOutcome(TDScriptButton& button) {
    // EParse is caught ahead of EScript because handlers are tried in order, and an earlier
    // handler for a base class would take the derived one too. The last handler turns any other
    // standard exception into text, so a wrong kind of failure shows up as a readable mismatch.
    try {
      button.Press(mbLeft);
    } catch (const EParse& e) {
      return "EParse " + e.Message();
    } catch (const EScript& e) {
      return "EScript " + e.Message();
    } catch (const std::exception& e) {
      return std::string("other ") + e.what();
    }
    return "<no error>";
  }
};

TEST_F(ScriptButtonTest, ANewButtonHoldsAnEmptyMainScriptAndRunsItWithoutError) {
  TDScriptButton& button = Button();
  EXPECT_EQ(button.Button()->Image().ImageName(), "execution");
  EXPECT_EQ(button.Button()->Text().Text(), "Скрипт"_cp);
  EXPECT_TRUE(button.ShowJob);
  ASSERT_TRUE(button.ScriptStore().FileExists("\\main.znl"));
  // An empty string cell, the only entry of the store.
  TCellPtr main = button.ScriptStore().ReadFile("\\main.znl");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(CellToStr(main.get()), "");
  TStringList names;
  button.ScriptStore().ListFiles("", names);
  // One name in the root listing, together with the FileExists check above, means that the main
  // script is the only entry.
  EXPECT_EQ(names.Count(), 1);
  // The count is compared with its value before the press and not with zero, so jobs that are
  // already alive for other reasons do not matter.
  const int32_t jobs = LiveLongJobCount();
  // In design mode a press opens the editor and runs nothing, so the missing error below would say
  // nothing about the empty script. This check rules that out.
  EXPECT_TRUE(button.IsRunMode());
  EXPECT_EQ(PressOutcome(button), "<no error>");
  EXPECT_EQ(LiveLongJobCount(), jobs);

  // The kind is known to the scenario-entity classes.
  TClassList& list = GetScenarioEntityClasses();
  bool registered = false;
  // Classes are told apart by the address of their descriptor. The flag keeps its value once a
  // match is found, so the position in the list is irrelevant.
  for (int32_t i = 0; i < list.GetCount(); ++i) registered = registered || &list.GetItem(i) == &TDScriptButton::StaticClass();
  EXPECT_TRUE(registered);
}

TEST_F(ScriptButtonTest, TheScriptSeesTheButtonsSourceAndTheButtonAndReachesItsOwnFiles) {
  TDScriptButton& button = Button();
  SetScript(button, "USE BTN; SEE()");
  EXPECT_EQ(PressOutcome(button), "<no error>");
  ASSERT_EQ(Seen().size(), 1u);
  // Map equality asks for both names and for the very same objects, the fixture's source and this
  // button, not merely equal ones.
  EXPECT_EQ(Seen()[0].Refs, (std::map<std::string, TObject*>{{"datasource", source_}, {"entity", &button}}));
  // The store is the "local" file system of the button's context.
  SetScript(button, "рядом"_cp, "\\beside.znl");
  // The file was written through ScriptStore and is read here through the file store of the
  // context, with the "local:" prefix. Equal text shows that both ways lead to the same store.
  EXPECT_EQ(FileText(GetFileStore(button.GetContext()), "local:\\beside.znl"), "рядом"_cp);
  // The run's values stay in the run: the button's own context holds neither.
  EXPECT_EQ(button.GetContext().FindValue("entity"), nullptr);
  EXPECT_EQ(button.GetContext().FindValue("datasource"), nullptr);
}

// The run's long job as the job manager is told of it.
class ScriptButtonJobTest : public ScriptButtonTest {
 protected:
  // The recorder starts after the base set-up and stops before the base tear-down, so it covers
  // the test body alone.
  void SetUp() override {
    ScriptButtonTest::SetUp();
    jobs_.Start();
  }
  void TearDown() override {
    jobs_.Stop();
    ScriptButtonTest::TearDown();
  }
  TJobRecorder jobs_;
};

// In the expected events "+" marks the start of the job with its caption and "-" its end. The hint
// is appended to a fixed beginning: "Пересчитать" gives "Выполнение... Пересчитать", and an empty
// hint leaves the beginning with its trailing blank. With ShowJob off the list must be empty,
// although the hint is set.
TEST_F(ScriptButtonJobTest, WithShowJobTheRunIsAJobCaptionedByTheHintWithoutItNone) {
  const std::string id(kScriptButtonJobId);
  struct TCase {
    const char* name;
    bool showJob;
    const char* hint;
    Strings events;
    int32_t extraJobs;  // alive while the script runs
  };
  const TCase cases[] = {
      {"with a hint", true, "Пересчитать", {"+" + id + " " + "Выполнение... Пересчитать"_cp + " 2", "-" + id}, 1},
      {"the blank kept without a hint", true, "", {"+" + id + " " + "Выполнение... "_cp + " 2", "-" + id}, 1},
      {"no job", false, "Пересчитать", {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case makes the size check below mean that this one press ran the script exactly
    // once.
    Seen().clear();
    TDScriptButton& button = Button();
    button.ShowJob = c.showJob;
    // The table keeps the hint as plain UTF-8, while the control works with cp1251 text, so it is
    // converted here. The expected captions are converted by their _cp suffix.
    button.SetUserHint(Utf8ToCp1251(c.hint));
    SetScript(button, "USE BTN; SEE()");
    const int32_t before = LiveLongJobCount();
    EXPECT_EQ(PressOutcome(button), "<no error>");
    ASSERT_EQ(Seen().size(), 1u);
    // The script itself saw the job: with ShowJob the count during the run is one above the count
    // before it, and without ShowJob it is the same. The next check shows that the job is gone
    // once the press returns.
    EXPECT_EQ(Seen()[0].Jobs, before + c.extraJobs);
    EXPECT_EQ(LiveLongJobCount(), before);
    EXPECT_EQ(jobs_.Events({id}), c.events);
    // The next case starts with an empty record and a new button. Without the restart its events
    // would be compared together with those of this case.
    jobs_.Restart();
    button.Release();
    Pump();
  }
}

TEST_F(ScriptButtonTest, AFailingScriptIsLoggedAndRaisedOutOfThePressAndLeavesNothingBehind) {
  LogRecorder log;
  log.Start();
  InitSysLog(0, "client.log", "");
  TDScriptButton& button = Button();
  struct TCase {
    const char* name;
    const char* script;
    std::string outcome;
    bool logged;
  };
  // In the first script MARK stands before FAIL, so the run context already holds a mark when the
  // error strikes. The second one ends in an open parenthesis and must fail as a parse error,
  // without a line in the log.
  const TCase cases[] = {
      {"a script error", "USE BTN; MARK(); FAIL()", "EScript Сбой кнопки"_cp, true},
      {"a syntax error", "USE BTN; MARK(); (", "EParse", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.Reset();
    SetScript(button, c.script);
    const int32_t jobs = LiveLongJobCount();
    // The snapshot is taken after SetScript, so whatever storing the new text does is not counted
    // against the run.
    const uint64_t contextChanges = button.GetContext().Changes();
    const std::string outcome = PressOutcome(button);
    // Only the beginning is compared, as long as the expected text. For the syntax error that is
    // the six letters "EParse", which leaves the parser's message open.
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome);
    EXPECT_EQ(LiveLongJobCount(), jobs);
    // The run context went with its mark, and the button's context is as it was.
    EXPECT_EQ(TRunMark::Live, 0);
    EXPECT_EQ(button.GetContext().Changes(), contextChanges);
    const Strings lines = log.Lines("Script");
    EXPECT_EQ(!lines.empty(), c.logged);
    if (c.logged) {
      EXPECT_NE(lines.front().find("Сбой кнопки"_cp), std::string::npos) << Cp1251ToUtf8(lines.front());
    }
  }
  // The button runs again afterwards.
  SetScript(button, "USE BTN; SEE()");
  EXPECT_EQ(PressOutcome(button), "<no error>");
  // Neither failing script calls SEE, so the single entry comes from this last press and proves
  // that the script really ran after the failures.
  EXPECT_EQ(Seen().size(), 1u);
  log.Stop();
}

TEST_F(ScriptButtonTest, TheStoredFormHoldsTheWholeStore) {
  TDScriptButton& button = Button();
  SetScript(button, "USE BTN; SEE()");
  // The folder is made first, and the file below it then shows that nested entries are stored as
  // well.
  button.ScriptStore().CreateDir("\\lib");
  SetScript(button, "1", "\\lib\\a.znl");
  auto tree = TObjMaker::CreateNew();
  button.SaveToMaker(*tree);
  PCell stored = TComponentSaver::FindValue(*tree, kScriptButtonStoreKey);
  ASSERT_NE(stored, nullptr);
  // The entry is a copy of the store: a store over it lists the same files.
  TVFSLocal copy(CellCopy(stored), true);
  EXPECT_EQ(FileText(copy, "\\main.znl"), "USE BTN; SEE()");
  EXPECT_EQ(FileText(copy, "\\lib\\a.znl"), "1");
  // The pointers must differ: the stored entry is a cell of its own, not the image that the live
  // store keeps working on.
  EXPECT_NE(stored, button.ScriptStore().GetImage());

  TDScriptButton loaded;
  loaded.LoadFromMaker(*tree);
  // Loading has two steps, and AfterLoad must follow LoadFromMaker. The second half of this test
  // shows the difference: the main script is still missing between the two calls and is added by
  // the second.
  loaded.AfterLoad();
  EXPECT_EQ(loaded.MainScriptText(), "USE BTN; SEE()");
  EXPECT_EQ(FileText(loaded.ScriptStore(), "\\lib\\a.znl"), "1");

  // A stored store without the main script gets an empty one once loaded.
  button.ScriptStore().DeleteFile("\\main.znl");
  auto without = TObjMaker::CreateNew();
  button.SaveToMaker(*without);
  TDScriptButton again;
  again.LoadFromMaker(*without);
  EXPECT_FALSE(again.ScriptStore().FileExists("\\main.znl"));
  again.AfterLoad();
  EXPECT_EQ(FileText(again.ScriptStore(), "\\main.znl"), "");
  // Adding the missing main script must not replace the store, so the other file has to survive
  // it.
  EXPECT_EQ(FileText(again.ScriptStore(), "\\lib\\a.znl"), "1");
}

TEST_F(ScriptButtonTest, ShowJobIsAPublishedFlagThatDefaultsToTrue) {
  const TPropInfo* showJob = nullptr;
  for (const TPropInfo* prop : PublishedProps(TDScriptButton::StaticClass()))
    if (prop->Name == "ShowJob") showJob = prop;
  ASSERT_NE(showJob, nullptr);
  EXPECT_EQ(showJob->Kind, TPropKind::Boolean);
  // The declared default and the value that a new button starts with are two separate things. Both
  // are checked here, since code that relies on the default would go wrong if they drifted apart.
  EXPECT_EQ(showJob->Default, 1);
  TDScriptButton button;
  EXPECT_EQ(showJob->GetOrd(button), 1);
  // The property is written by way of its descriptor and read from the field, which shows that the
  // descriptor is bound to ShowJob itself and not to a copy.
  showJob->SetOrd(button, 0);
  EXPECT_FALSE(button.ShowJob);
}

TEST_F(ScriptButtonTest, ADesignModePressOpensTheEditorDialogWithoutWaitingAndRunsNothing) {
  // The mode is switched before the button is made, so the button is in design mode from the
  // start.
  session_->SetDesignMode(true);
  TDScriptButton& button = Button();
  SetScript(button, "USE BTN; SEE()");
  // No such dialog may be alive before the press. Otherwise the one found afterwards could be a
  // leftover.
  EXPECT_EQ(testing::LivePanel<TZnPropHostDialog>(), nullptr);
  // A modal run would not come back before the dialog closes.
  EXPECT_EQ(PressOutcome(button), "<no error>");
  Pump();
  EXPECT_TRUE(Seen().empty());
  auto* dialog = testing::LivePanel<TZnPropHostDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Name(), "ButtonScriptEditor");
  EXPECT_TRUE(dialog->Visible());
  // The button owns the dialog, which ties their lifetimes together: at the end of the test
  // releasing the button takes the dialog away too.
  EXPECT_EQ(dialog->Owner(), &button);
  auto* editor = dynamic_cast<TScriptEditor*>(dialog->PropPanel());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetFileSystem(), &button.GetRoot());
  EXPECT_EQ(editor->Context(), &button.GetContext());
  // The editor knows the class of the button's source.
  ASSERT_NE(source_->GetClassType(), nullptr);
  EXPECT_EQ(editor->TypeId(), source_->GetClassType()->Id);
  // The equality above would also hold if both ids were 0, that is, with no class known at all.
  // This check excludes that.
  EXPECT_NE(editor->TypeId(), 0);
  TScriptTextPanel* page = editor->FindPage("local:\\main.znl");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetText(), "USE BTN; SEE()");
  // Saving in the editor writes the script back into the button's store.
  page->SetText("USE BTN; SEE(); SEE()");
  // SetText changes the page alone. The button's store is expected to have the new text after the
  // page has been saved.
  editor->SavePage(*page);
  EXPECT_EQ(button.MainScriptText(), "USE BTN; SEE(); SEE()");
  button.Release();
  Pump();
  EXPECT_EQ(testing::LivePanel<TZnPropHostDialog>(), nullptr);
}

TEST_F(ScriptButtonTest, TheScriptPageComesFirstAndAppliesTheEditorAndShowJob) {
  TDScriptButton& button = Button();
  SetScript(button, "1");
  TPropPanelClasses pages;
  button.GetPropPanelClasses(pages);
  ASSERT_FALSE(pages.empty());
  // The order of the classes is the order under test: the script page has to be at the front,
  // while the notify page may stand anywhere behind it.
  EXPECT_EQ(pages.front(), &TScriptPropPanel::StaticClass());
  EXPECT_NE(std::find(pages.begin(), pages.end(), &TABNotifyPropPanel::StaticClass()), pages.end());

  auto* page = Make<TScriptPropPanel>(TRect{0, 0, 300, 200});
  EXPECT_EQ(page->Caption, "Скрипт"_cp);
  EXPECT_EQ(page->ImageName, "execution");
  // SetEntity fills the page from the button: after it the editor exists and the check shows
  // ShowJob. The controls are examined after this call for that reason.
  page->SetEntity(&button);
  ASSERT_NE(page->Editor(), nullptr);
  EXPECT_EQ(page->Editor()->GetFileSystem(), &button.GetRoot());
  EXPECT_EQ(page->ShowJobCheck().Checked(), 1);
  TScriptTextPanel* text = page->Editor()->FindPage("local:\\main.znl");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetText(), "1");
  text->SetText("2");
  page->ShowJobCheck().SetChecked(0);
  // One call carries both changes over. The text page was not saved by hand, so ApplyChanges has
  // to save the editor's pages as well as the check.
  page->ApplyChanges();
  EXPECT_EQ(button.MainScriptText(), "2");
  EXPECT_FALSE(button.ShowJob);
  // The editor stands above the check.
  Pump();
  EXPECT_LT(page->Editor()->Top(), page->ShowJobCheck().Top());
  Dump(*page, "script-page");
}

// --- The buttons plug-in ---------------------------------------------------------------------

class ButtonsPluginTest : public ScriptButtonTest {
 protected:
  // The order matters: the plug-in is created for the application and told that the session has
  // started, after which the tests find its actions in the session. The mapper comes last, since
  // it decides about those actions.
  void SetUp() override {
    ScriptButtonTest::SetUp();
    session_->SetDesignMode(true);
    plugin_ = TCoreCustomPlugin::CreateForApp(TActionButtonsPlugin::StaticClass(), *app_);
    plugin_->SessionStarted();
    mapper_ = TCustomActionMapper::CreateForSession(TActionButtonsMapper::StaticClass(), session_);
  }
  void TearDown() override {
    // Tests leave their own entities selected, so the selection is emptied before anything is
    // freed. The mapper and the plug-in then go while the session and the application still exist.
    // As members they would otherwise live on past the base tear-down.
    session_->Selection().SetPrimary(nullptr);
    mapper_.reset();
    plugin_.reset();
    ScriptButtonTest::TearDown();
  }
  TActionButtonsPlugin& Plugin() { return dynamic_cast<TActionButtonsPlugin&>(*plugin_); }
  // The names of the context actions offered for the selected entity, in session order.
  Strings Offered(TCustomScenarioEntity* selected) {
    session_->ContextActions().Clear();
    session_->Selection().SetPrimary(selected);
    mapper_->MapActions();
    Strings names;
    TZnActionList& actions = session_->Actions();
    for (int32_t i = 0; i < actions.Count(); ++i)
      if (session_->ContextActions().IsAllowed(actions.GetAction(i))) names.push_back(actions.GetAction(i)->Name());
    return names;
  }

  // The position in this list is also the index that PlaceAction takes, from 0 for the Ok button
  // to 7 for the script button. The tables in the tests below follow the same order.
  inline static const Strings kPlaceNames = {
      "PlaceOkButtonAction",         "PlaceCancelButtonAction", "PlaceApplyButtonAction",  "PlaceCreateButtonAction",
      "PlaceCreateGridButtonAction", "PlaceModifyButtonAction", "PlaceDeleteButtonAction", "PlaceScriptButtonAction"};
  std::unique_ptr<TCoreCustomPlugin> plugin_;
  std::unique_ptr<TCustomActionMapper> mapper_;
};

TEST_F(ButtonsPluginTest, TheEightActionsReachTheSessionInTableOrder) {
  struct TRow {
    const char* image;
    const char* caption;
  } const rows[] = {
      {"button:ok", "Кнопка \"Ок\""},
      {"button:cancel", "Кнопка \"Отмена\""},
      {"button:apply", "Кнопка \"Применить\""},
      {"button:new", "Кнопка \"Создать\""},
      {"button:new", "Кнопка \"Создать в сетке\""},
      {"button:view", "Кнопка \"Изменить\""},
      {"button:cancel", "Кнопка \"Удалить\""},
      {"button:execution", "Кнопка \"Скрипт\""},
  };
  Strings registered;
  TZnActionList& actions = session_->Actions();
  // Actions of other origin are filtered out, but order and repetition are kept, so an action
  // registered twice would break the equality too.
  for (int32_t i = 0; i < actions.Count(); ++i)
    if (std::find(kPlaceNames.begin(), kPlaceNames.end(), actions.GetAction(i)->Name()) != kPlaceNames.end())
      registered.push_back(actions.GetAction(i)->Name());
  EXPECT_EQ(registered, kPlaceNames);
  for (int32_t i = 0; i < kPlaceButtonActionCount; ++i) {
    SCOPED_TRACE(kPlaceNames[static_cast<size_t>(i)]);
    TDesignAction& action = Plugin().PlaceAction(i);
    EXPECT_EQ(action.Name(), kPlaceNames[static_cast<size_t>(i)]);
    EXPECT_EQ(actions.FindByName(action.Name()), &action);
    // The images do not identify the kinds: "button:new" and "button:cancel" are each used by two
    // actions. The names and captions tell them apart.
    EXPECT_EQ(action.ImageName(), rows[i].image);
    EXPECT_EQ(action.Caption(), Utf8ToCp1251(rows[i].caption));
    EXPECT_EQ(action.GetShortCut(), 0);
    // FormKinds is a bit mask with one bit per kind. The value 16 has the bit of kind 4 set and no
    // other.
    EXPECT_EQ(action.FormKinds, 1u << 4);
  }
  EXPECT_EQ(Plugin().Caption(), "Функциональные кнопки"_cp);
  EXPECT_EQ(Plugin().Description(), "Предоставляет набор функциональных кнопок"_cp);
  EXPECT_EQ(Plugin().Category(), "Дизайн"_cp);
  EXPECT_EQ(Plugin().ImageName(), "button");
}

TEST_F(ButtonsPluginTest, ThePlacingActionsAreOfferedOnDesktopsAndFormsOfDesignedDataFormsOnly) {
  // Both values must fit: kind 2 with layout 1 or 2. The refused rows break one condition at a
  // time, such as 2/3 by the layout and 1/2 by the kind. The whole list is compared, so it is all
  // eight actions or none.
  struct TCase {
    int32_t kind, layout;
    bool offered;
  } const cases[] = {{2, 1, true}, {2, 2, true}, {2, 0, false}, {2, 3, false}, {1, 2, false}, {0, 1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.layout));
    Form().FormKind = c.kind;
    Form().Layout = c.layout;
    EXPECT_EQ(Offered(&Form()), c.offered ? kPlaceNames : Strings{});
  }
  EXPECT_EQ(Offered(nullptr), Strings{});
  // A grid on a designed form has a layout of its own (3): nothing to place in it.
  Form().FormKind = 2;
  Form().Layout = 2;
  // The grid gets the form as its owner and is not deleted here. It stands on a form that would
  // itself be offered the actions, so an empty answer is due to the grid.
  auto* grid = new TDGrid(&Form());
  grid->SetOwnerEntity(&Form());
  grid->SetDataSource(source_);
  EXPECT_EQ(Offered(grid), Strings{});
}

TEST_F(ButtonsPluginTest, ASelectedActionButtonGetsTheTextAndLabelActionsWhenTheyExist) {
  TDOkButton& ok = Placed<TDOkButton>();
  // Without the standard scenario actions there is nothing to offer.
  EXPECT_EQ(Offered(&ok), Strings{});
  // The actions are stand-alone objects under the expected names, registered with the session by
  // the test. The same button that was offered nothing above is then offered both.
  auto* editText = new TZnAction(session_);
  editText->SetName("EditTextAction");
  auto* createLabel = new TZnAction(session_);
  createLabel->SetName("CreateLabelAction");
  session_->RegisterActions({editText, createLabel});
  // The casts to the common base give the braced list a single element type. A plain action button
  // and the script button are tried, so the rule is seen to cover the base class.
  for (TDActionButton* button : {static_cast<TDActionButton*>(&ok), static_cast<TDActionButton*>(&Button())})
    EXPECT_EQ(Offered(button), (Strings{"EditTextAction", "CreateLabelAction"})) << button->ClassName();
  // A field that is no action button gets neither.
  EXPECT_EQ(Offered(&Field<TDEditField>(Addr(*name_))), Strings{});
}

TEST_F(ButtonsPluginTest, EachActionPlacesItsKindOnTheSelectedEntityAtThePlacementPoint) {
  const char* const classes[] = {"TDOkButton",     "TDCancelButton",    "TDApplyButton",  "TDCreateButton",
                                 "TGridCreateButton", "TDModifyButton", "TDDeleteButton", "TDScriptButton"};
  session_->Selection().SetPrimary(&Form());
  session_->Selection().ClickPoint = TPoint{40, 30};
  for (int32_t i = 0; i < kPlaceButtonActionCount; ++i) {
    SCOPED_TRACE(classes[i]);
    // New entities are appended, so the count before placing is also the index of the button about
    // to appear.
    const int32_t before = Form().GetEntityCount();
    Plugin().PlaceAction(i).Execute();
    ASSERT_EQ(Form().GetEntityCount(), before + 1);
    auto* button = dynamic_cast<TDActionButton*>(Form().GetEntity(before));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->ClassName(), classes[i]);
    EXPECT_EQ(button->Owner(), &Form());
    EXPECT_EQ(button->OwnerEntity(), &Form());
    EXPECT_EQ(button->DataSource(), session_->GetSelectionDataSource());
    ASSERT_NE(button->Button(), nullptr);
    EXPECT_EQ(button->Button()->Parent(), Form().Panel());
    EXPECT_TRUE(button->Button()->Visible());
    EXPECT_EQ(button->Button()->Left(), 40);
    EXPECT_EQ(button->Button()->Top(), 30);
  }
  auto* script = dynamic_cast<TDScriptButton*>(Form().GetEntity(Form().GetEntityCount() - 1));
  ASSERT_NE(script, nullptr);
  // The placed script button has its empty main script at once, without having been loaded from a
  // stored form.
  EXPECT_EQ(FileText(script->ScriptStore(), "\\main.znl"), "");
  // Nothing selected: nothing placed.
  session_->Selection().SetPrimary(nullptr);
  // With nothing selected PlaceButton answers null and raises nothing, unlike the unsuitable owner
  // below, which ends in an exception.
  EXPECT_EQ(Plugin().PlaceButton(0), nullptr);

  // An owner without a view of its own cannot place: the new button goes again.
  auto* bare = new TScenarioEntity(&Form());
  bare->SetOwnerEntity(&Form());
  session_->Selection().SetPrimary(bare);
  // Both counts matter after the failure: the entity count shows that the button was not attached
  // to its owner, and the component count that the half-made button was freed and not merely left
  // out.
  const int32_t owned = bare->ComponentCount();
  std::string error = "<no error>";
  try {
    Plugin().PlaceAction(7).Execute();
  } catch (const EZnException& e) {
    error = e.Message();
  }
  EXPECT_EQ(error, "Сущность TScenarioEntity не имеет визуального представления"_cp);
  EXPECT_EQ(bare->GetEntityCount(), 0);
  EXPECT_EQ(bare->ComponentCount(), owned);
}

TEST_F(ButtonsPluginTest, StartUpRegistersTheButtonThePlugInAndTheMapper) {
  // The pairs share one type, which a braced list needs: a class registry and the descriptor that
  // must be found in it by address.
  for (const auto& [registry, cls] : {std::pair{&GetPluginClasses(), &TActionButtonsPlugin::StaticClass()},
                                      std::pair{&GetActionMapperClasses(), &TActionButtonsMapper::StaticClass()},
                                      std::pair{&GetScenarioEntityClasses(), &TDScriptButton::StaticClass()}}) {
    bool found = false;
    for (int32_t i = 0; i < registry->GetCount(); ++i) found = found || &registry->GetItem(i) == cls;
    EXPECT_TRUE(found) << cls->Name;
  }
}

}  // namespace
}  // namespace zn::test
