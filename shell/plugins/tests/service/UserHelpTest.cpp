// User help: resolving and opening help files with the program the desktop associates
// (a recorder stands for the start), the help add-on of forms with its stored settings,
// its actions and its settings page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "controls/forms/ZnFileDialogs.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnEdit.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/plugins/DP_UserHelp.h"
#include "shell/plugins/UserHelpCommon.h"
#include "shell/plugins/platform/MimeAssoc.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {

// The starts of the help program, recorded.
struct TStartRecord {
  std::string Program;
  std::vector<std::string> Args;
};

// Fixture that cuts the help code off from the desktop. The association lookup, the program
// starter and the dialog service are replaced for the length of a test, so a test says which
// programs exist by filling Commands and learns what would have run from Starts. Both lambdas
// capture the fixture, which is why TearDown has to take them out again.
class UserHelpTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // An extension missing from Commands gives an empty string, which stands for "no program
    // associated". The map is read at each call, so a test may change it between two opens.
    SetHelpAssociation([this](std::string_view ext) {
      auto found = Commands.find(std::string(ext));
      return found != Commands.end() ? found->second : std::string();
    });
    SetHelpStarter([this](const std::string& program, const std::vector<std::string>& args) {
      Starts.push_back({program, args});
    });
    saved_ = SetDialogService(&scripted_);
  }
  // The hooks are cleared before the base is torn down, because they hold a pointer to this
  // fixture and would dangle in the next test.
  void TearDown() override {
    SetDialogService(saved_);
    SetHelpAssociation(nullptr);
    SetHelpStarter(nullptr);
    ServiceTest::TearDown();
  }
  // Replaces the whole start file. The configuration is unregistered and registered again after
  // the write, so that the following reads come from the new text.
  void Settings(std::string_view ini) {
    WriteStartFile("zenbar.ini", ini);
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  // Creates the directories and a one-byte file. The content does not matter, as the recorder
  // starts nothing; the file only has to exist. A failed assertion here leaves this helper, not
  // the calling test.
  static void Touch(const std::string& path) {
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
    zn::test::WriteBytes(path, {'x'});
  }

  // The key includes the dot, as in ".htm"; the value is a command line that may hold placeholders
  // such as %1 or %u.
  std::map<std::string, std::string> Commands;  // by lower-case extension
  std::vector<TStartRecord> Starts;
  TZnScriptedDialogs scripted_;
  IZnDialogService* saved_ = nullptr;
};

// Only "#" followed by a number is a reference: "#2" reads the entry helpfile2, "#3" has no entry
// and gives an empty name, while "#x" and a plain name come back unchanged.
TEST_F(UserHelpTest, HelpReferencesResolveToTargets) {
  Settings("[common]\nhelpfile2=doc\\manual.htm\n");
  EXPECT_EQ(ResolveHelpFile("#2"), "doc\\manual.htm");
  EXPECT_EQ(ResolveHelpFile("#3"), "");
  EXPECT_EQ(ResolveHelpFile("#x"), "#x");
  EXPECT_EQ(ResolveHelpFile("a.htm"), "a.htm");
  const std::string start = ToOsPath(GetStartDir());
  struct Case {
    const char* file;
    const char* anchor;
    bool browser;
    std::string target;
  };
  for (const Case& c : {Case{"C:\\doc\\a.htm", "x", true, "file:///doc/a.htm#x"},
                        Case{"C:\\doc\\a.htm", "", true, "file:///doc/a.htm"},
                        Case{"doc\\a.htm", "x", false, start + "/doc/a.htm#x"},
                        Case{"doc\\a.htm", "", true, "file://" + start + "/doc/a.htm"}}) {
    EXPECT_EQ(MakeHelpTarget(c.file, c.anchor, c.browser), c.target) << c.file;
  }
}

TEST_F(UserHelpTest, TheTargetIsOneArgumentOfTheAssociatedProgram) {
  // The file has to exist, since opening a missing one is an error, as the end of this test shows.
  Touch(ExpandStartPath("doc\\a.htm"));
  const std::string target = MakeHelpTarget("doc\\a.htm", "x", true);
  struct Case {
    std::string command;
    std::vector<std::string> args;
  };
  // However the command is written, the target arrives once and whole. Without a placeholder it is
  // appended; "--file=%f" gets it inside the argument; "%i" vanishes, so "viewer --new %u %i"
  // gives just "--new" and the target; and the second "%U" adds nothing. A quoted program path
  // keeps its space.
  for (const Case& c : {Case{"viewer %1", {target}}, Case{"viewer \"%1\"", {target}}, Case{"viewer", {target}},
                        Case{"viewer --new %u %i", {"--new", target}}, Case{"viewer --file=%f -q", {"--file=" + target, "-q"}},
                        Case{"\"/opt/my viewer/bin\" %U %U", {target}}}) {
    Commands[".htm"] = c.command;
    // Cleared for each case, so that the size check below counts this open alone.
    Starts.clear();
    OpenHelpFile("doc\\a.htm", "x", true);
    ASSERT_EQ(Starts.size(), 1u) << c.command;
    EXPECT_EQ(Starts[0].Program, c.command[0] == '"' ? "/opt/my viewer/bin" : "viewer") << c.command;
    EXPECT_EQ(Starts[0].Args, c.args) << c.command;
  }
  // A target that would carry a line break is refused; no program, no start.
  Touch(ExpandStartPath("doc\\b.htm"));
  // The file was created just before, so the error has to come from the line break in the anchor
  // and not from a missing file.
  EXPECT_EQ(zn::test::ErrorOf([] { OpenHelpFile("doc\\b.htm", "x\ny", true); }),
            "Недопустимый символ в пути файла помощи"_cp);
  Commands.clear();
  Starts.clear();
  OpenHelpFile("doc\\a.htm", "", true);
  EXPECT_TRUE(Starts.empty()) << "no association: nothing starts";
  // Commands is empty at this point, so a missing file is reported even where no program is
  // associated. An empty file name, in contrast, is passed over without an error.
  EXPECT_EQ(zn::test::ErrorOf([] { OpenHelpFile("none.htm", "", true); }), "Файл \"none.htm\" не найден"_cp);
  OpenHelpFile("", "", true);
  EXPECT_TRUE(Starts.empty());
}

// ShowHelp resolves the reference first and then opens the result; HelpCommandText goes through
// the same steps but returns the command line instead of starting it.
TEST_F(UserHelpTest, ShowHelpFollowsTheSettingAndTheCommandTextShowsWhatRuns) {
  Settings("[common]\nhelpfile2=doc\\manual.htm\n");
  Touch(ExpandStartPath("doc\\manual.htm"));
  Commands[".htm"] = "viewer %1";
  ShowHelp("#2", "", false);
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0].Args, (std::vector<std::string>{ToOsPath(ExpandStartPath("doc\\manual.htm"))}));
  // "#3" resolves to an empty name, so the count stays at the one start made before.
  ShowHelp("#3", "", false);
  EXPECT_EQ(Starts.size(), 1u);
  // The argument holds a space from the anchor "a b", so the text puts it in quotes; the settings
  // page test shows the same text without quotes where there is no space.
  EXPECT_EQ(HelpCommandText("#2", "a b", true), "viewer \"file://" + ToOsPath(ExpandStartPath("doc\\manual.htm")) + "#a b\"");
  EXPECT_EQ(HelpCommandText("#3", "", true), "");
  // There is no entry for ".pdf" in Commands, and without a program there is no command to show.
  EXPECT_EQ(HelpCommandText("x.pdf", "", true), "");
}

// Builds a small XDG tree below the start directory and points the environment at it, so that the
// lookup goes from extension to MIME type, from type to desktop entry and from there to its Exec
// line without touching the machine's own settings.
TEST_F(UserHelpTest, TheDesktopsAssociationIsReadFromItsDatabase) {
  const std::string data = ToOsPath(GetStartDir()) + "/xdgdata";
  const std::string config = ToOsPath(GetStartDir()) + "/xdgconfig";
  ASSERT_TRUE(ForceDirectories(data + "/mime"));
  ASSERT_TRUE(ForceDirectories(data + "/applications"));
  ASSERT_TRUE(ForceDirectories(config));
  auto write = [](const std::string& path, std::string_view text) {
    zn::test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  };
  // Each line is weight, type and pattern. There is no pattern for HTML here, and text/plain gets
  // no default program below; both gaps are used by the checks.
  write(data + "/mime/globs2", "# comment\n50:application/pdf:*.pdf\n40:text/plain:*.txt\n");
  // The first entry listed for PDF has no file in the applications directory, so the lookup has to
  // pass over it and take reader.desktop.
  write(config + "/mimeapps.list", "[Default Applications]\napplication/pdf=missing.desktop;reader.desktop;\n"
                                   "x-scheme-handler/http=browser.desktop\n");
  // The second group has an Exec of its own. Only the one in [Desktop Entry] counts, so "other"
  // must not show up.
  write(data + "/applications/reader.desktop", "[Desktop Entry]\nName=Reader\nExec=reader --page 1 %f\n"
                                               "[Desktop Action new]\nExec=other\n");
  write(data + "/applications/browser.desktop", "[Desktop Entry]\nExec=\"/usr/bin/web browser\" %u\n");
  const char* names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
  std::vector<std::string> saved;
  // An unset variable is kept as an empty string, because a std::string cannot be made from a null
  // pointer. The loop at the end turns an empty one back into an unset one.
  for (const char* name : names) saved.push_back(std::getenv(name) != nullptr ? std::getenv(name) : "");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  // The system-wide directories are pointed at a path that holds nothing, otherwise the programs
  // installed on the machine could answer.
  setenv("XDG_DATA_DIRS", "/nonexistent", 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_CONFIG_DIRS", "/nonexistent", 1);
  // The pattern is "*.pdf", so this also checks that the case of the extension is ignored.
  EXPECT_EQ(MimeTypeOfExtension(".PDF"), "application/pdf");
  EXPECT_EQ(DefaultDesktopEntry("application/pdf"), "reader.desktop");
  EXPECT_EQ(AssociatedExecLine(".pdf"), "reader --page 1 %f");
  // The database knows no type for HTML; the answer is the program registered for the http scheme.
  EXPECT_EQ(AssociatedExecLine(".HTML"), "\"/usr/bin/web browser\" %u");
  // ".txt" has a type but no default program, and ".zzz" has not even a type. Both end in an empty
  // line.
  EXPECT_EQ(AssociatedExecLine(".txt"), "");
  EXPECT_EQ(AssociatedExecLine(".zzz"), "");
  // Quotes group words and are removed, an escaped quote inside them stays as a character, and the
  // field code %u is left for a later step.
  EXPECT_EQ(SplitExecLine("\"/usr/bin/web browser\" %u \"a \\\"q\\\"\""),
            (std::vector<std::string>{"/usr/bin/web browser", "%u", "a \"q\""}));
  // The checks above are EXPECT and not ASSERT, so a failed one still reaches this loop and later
  // tests see the old environment.
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].empty()) unsetenv(names[i]);
    else setenv(names[i], saved[i].c_str(), 1);
  }
}

// --- The add-on ----------------------------------------------------------------------

// A form entity with a window of its own that keeps the actions added to it.
class THelpFormEntity : public TCustomFormEntity {
  ZN_CLASS(THelpFormEntity, TCustomFormEntity)

 public:
  explicit THelpFormEntity(TComponent* owner = nullptr) : TCustomFormEntity(owner) {}
  ~THelpFormEntity() override { delete window_; }
  // The window is given its parent and set as the entity's control before the base version runs.
  void CreateControl() override {
    window_ = new TZnSimpleForm();
    window_->SetParent(gEntityParent);
    SetControl(window_);
    TCustomFormEntity::CreateControl();
  }
  // The pointer is reset so that the destructor, which deletes the window as well, finds null and
  // does not delete it twice.
  void DestroyControl() override {
    delete window_;
    window_ = nullptr;
  }
  // Records the action without passing it on to the base. The pointers are not owned; they refer
  // to actions held by the add-on.
  void AddFormAction(TZnCustomAction* action) override { Actions.push_back(action); }
  std::vector<TZnCustomAction*> Actions;

 private:
  TZnSimpleForm* window_ = nullptr;
};

// Follows the add-on from the signal that a form was opened, through the visibility of its
// actions, to what a click on "?" does in each mode.
TEST_F(UserHelpTest, ARealisedFormGetsTheAddOnWithItsActions) {
  TUserHelpPlugin& plugin = MakePlugin<TUserHelpPlugin>();
  EXPECT_EQ(plugin.PlaceButtonAction().Name(), "PlaceHelpButtonAction");
  EXPECT_EQ(plugin.PlaceButtonAction().Caption(), "Кнопка \"Помощь\""_cp);
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  plugin.SessionStarted();
  auto* form = new THelpFormEntity(&session);
  form->SetFormAddr(std::make_unique<TOMFormAddr>(40, TGUID{}));
  TFormLoadParams params;
  params.FormEntity = form;
  // The parameters travel as an integer holding their address, so they have to live until Send
  // returns. The same signal is sent twice: before Realize it adds nothing, after it the add-on is
  // there.
  session.FormOpenedSignal().Send(&session, nullptr, reinterpret_cast<intptr_t>(&params));
  EXPECT_EQ(FindUserHelp(*form), nullptr) << "not realised";
  form->Realize();
  session.FormOpenedSignal().Send(&session, nullptr, reinterpret_cast<intptr_t>(&params));
  TUserHelpFormPlugin* help = FindUserHelp(*form);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->Name, "UserHelp");
  EXPECT_EQ(form->Actions, (std::vector<TZnCustomAction*>{&help->QuestionAction(), &help->HelpAction()}));
  EXPECT_EQ(help->HelpAction().GetShortCut(), VK_F1);
  EXPECT_EQ(help->QuestionAction().ImageName(), "whatsthis");

  struct Case {
    bool design;
    const char* file;
    bool question, f1, configure;
  };
  // "?" is visible when a file is set or the form is being designed, F1 only when a file is set,
  // and the settings only in design mode. So a design form without a file shows "?" and the
  // settings but no F1.
  for (const Case& c : {Case{false, "", false, false, false}, Case{false, "a.htm", true, true, false},
                        Case{true, "", true, false, true}, Case{true, "a.htm", true, true, true}}) {
    help->Help.FileName = c.file;
    session.SetDesignMode(c.design);
    // The file name is written straight into the field, so the visibility has to be recomputed by
    // hand.
    help->UpdateVisibility();
    EXPECT_EQ(help->QuestionAction().Visible(), c.question) << c.design << c.file;
    EXPECT_EQ(help->HelpAction().Visible(), c.f1) << c.design << c.file;
    EXPECT_EQ(help->ConfigureAction().Visible(), c.configure) << c.design << c.file;
  }
  // A change of the edit mode alone recomputes it.
  help->Help.FileName.clear();
  session.SetDesignMode(false);
  // The last case left "?" visible and the name was cleared without a recompute, so it can only be
  // hidden now because SetDesignMode caused one.
  EXPECT_FALSE(help->QuestionAction().Visible());

  // Run mode: "?" runs F1; design mode: it pops the menu of F1 and the settings up.
  Touch(ExpandStartPath("a.htm"));
  Commands[".htm"] = "viewer %1";
  help->Help.FileName = "a.htm";
  help->UpdateVisibility();
  EXPECT_TRUE(help->QuestionAction().Execute());
  EXPECT_EQ(Starts.size(), 1u);
  session.SetDesignMode(true);
  EXPECT_TRUE(help->QuestionAction().Execute());
  // Still the one start from run mode: in design mode the click shows the menu and leaves the
  // choice to the user.
  EXPECT_EQ(Starts.size(), 1u);
  ASSERT_EQ(session.Shown.size(), 1u);
  EXPECT_EQ(session.Shown[0], &help->Menu());
  delete form;
}

// Saves and reloads through the same writer. Without a file name nothing is written, even if an
// anchor is set; with one, BrowserMode is written even when false, but an empty anchor is left
// out.
TEST_F(UserHelpTest, TheSettingsAreStoredOnlyWhenAFileIsSet) {
  struct Case {
    THelpReference help;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{{"", "x", true}, {}},
                        Case{{"a.htm", "", false}, {"BrowserMode", "FileName"}},
                        Case{{"a.htm", "top", true}, {"Anchor", "BrowserMode", "FileName"}}}) {
    TUserHelpFormPlugin saved;
    saved.Help = c.help;
    auto tree = TObjMaker::CreateNew();
    TComponentSaver writer(*tree);
    saved.SaveSettings(writer);
    std::vector<std::string> names;
    // Probed in the order in which the expected lists are written, since the vectors are compared
    // element by element.
    for (const char* name : {"Anchor", "BrowserMode", "FileName"})
      if (writer.ReadValue(name) != nullptr) names.push_back(name);
    EXPECT_EQ(names, c.names) << c.help.FileName << c.help.Anchor;
    TUserHelpFormPlugin loaded;
    loaded.LoadSettings(writer);
    EXPECT_EQ(loaded.Help.FileName, c.help.FileName);
    // Without a file the anchor "x" was not stored, so there is nothing to compare it with after
    // loading.
    if (!c.help.FileName.empty()) {
      EXPECT_EQ(loaded.Help.Anchor, c.help.Anchor);
      EXPECT_EQ(loaded.Help.BrowserMode, c.help.BrowserMode);
    }
  }
  // An entry without "BrowserMode" reads false; a new add-on starts with it on.
  EXPECT_TRUE(TUserHelpFormPlugin().Help.BrowserMode);
  auto tree = TObjMaker::CreateNew();
  TComponentSaver writer(*tree);
  writer.WriteValue("FileName", StrToCell("b.htm"));
  TUserHelpFormPlugin loaded;
  loaded.LoadSettings(writer);
  EXPECT_EQ(loaded.Help.FileName, "b.htm");
  // The add-on began with true, so loading does not keep the initial value when the entry is
  // absent; it sets false.
  EXPECT_FALSE(loaded.Help.BrowserMode);
}

// Here the settings pass through the form's own saving and loading, not directly through a
// component saver as in the previous test.
TEST_F(UserHelpTest, TheSettingsSurviveSavingAndReopeningTheForm) {
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  TCellPtr stored;
  {
    auto* form = new THelpFormEntity(&session);
    auto* help = new TUserHelpFormPlugin(&session);
    form->AddFormPlugin(help);
    // BrowserMode is false because a new add-on starts with true; the value at the end therefore
    // has to come from the store.
    help->Help = {"doc\\h.htm", "part", false};
    auto tree = TObjMaker::CreateNew();
    form->SaveToMaker(*tree);
    // The extracted cell is kept outside the block, so it outlives the maker and the first form.
    stored.reset(tree->ExtractObj(true));
    delete form;
  }
  auto* form = new THelpFormEntity(&session);
  auto tree = TObjMaker::CreateOn(CellObjCopy(stored.get()), true);
  // The form is loaded while it has no add-on yet, so it has to hold on to the entry until
  // AddFormPlugin asks for it.
  form->LoadFromMaker(*tree);
  auto* help = new TUserHelpFormPlugin(&session);
  form->AddFormPlugin(help);  // reads the stored entry
  EXPECT_EQ(help->Help.FileName, "doc\\h.htm");
  EXPECT_EQ(help->Help.Anchor, "part");
  EXPECT_FALSE(help->Help.BrowserMode);
  delete form;
}

TEST_F(UserHelpTest, ThePageShowsTheCommandAndKeepsTheFileHistory) {
  Touch(ExpandStartPath("a.htm"));
  Touch(ExpandStartPath("b.pdf"));
  Commands[".htm"] = "viewer %1";
  Commands[".pdf"] = "reader";
  {
    // Two earlier names, each ended by a line break. The store is closed with this block, before
    // the panel reads the history.
    TConfigStore store(kUserHelpStore);
    store.WriteCell(kUserHelpHistoryEntry, StrToCell("b.pdf\r\nold.htm\r\n"));
  }
  auto* panel = new TUserHelpPropPanel();
  panel->SetParent(main_);
  // Set before LoadControls, which fills the controls from these values.
  panel->Values = {"a.htm", "", true};
  panel->LoadControls();
  // Loading shows a.htm as the current file but does not put it into the history.
  EXPECT_EQ(panel->History(), (std::vector<std::string>{"b.pdf", "old.htm"}));
  const std::string a = ToOsPath(ExpandStartPath("a.htm"));
  EXPECT_EQ(panel->CommandMemo().Text().Text(), "viewer file://" + a);
  panel->AnchorEdit().Text().SetText("x");
  // The command follows each change of a control at once, without applying.
  EXPECT_EQ(panel->CommandMemo().Text().Text(), "viewer file://" + a + "#x");
  panel->BrowserBox().SetChecked(0);
  EXPECT_EQ(panel->CommandMemo().Text().Text(), "viewer " + a + "#x");
  panel->FileChosen("b.pdf");
  // b.pdf was already at the head, so choosing it changes nothing in the list.
  EXPECT_EQ(panel->History(), (std::vector<std::string>{"b.pdf", "old.htm"}));
  EXPECT_EQ(panel->CommandMemo().Text().Text(), "reader " + ToOsPath(ExpandStartPath("b.pdf")) + "#x");
  panel->FileChosen("a.htm");
  EXPECT_EQ(panel->History(), (std::vector<std::string>{"a.htm", "b.pdf", "old.htm"}));
  panel->FileChosen("old.htm");
  // A name that is already listed moves to the front and is not added twice: old.htm goes from
  // third to first.
  EXPECT_EQ(panel->History(), (std::vector<std::string>{"old.htm", "a.htm", "b.pdf"}));
  // The open dialog's choice becomes the file.
  scripted_.QueueOpen({ExpandStartPath("b.pdf")});
  panel->ChooseFile();
  EXPECT_EQ(scripted_.OpenRequests.at(0).Filter, "Все файлы (*.*)|*.*"_cp);
  EXPECT_EQ(scripted_.OpenRequests.at(0).FileName, "old.htm");
  // Names are compared as they are written. The dialog gives a full path, which goes in beside the
  // relative "b.pdf" that is already listed.
  EXPECT_EQ(panel->History().at(0), ExpandStartPath("b.pdf"));
  panel->FileCombo().Text().SetText("  a.htm  ");
  panel->AnchorEdit().Text().SetText(" top ");
  // Takes the controls over into Values, with the blanks around both texts trimmed, and writes the
  // history.
  panel->ApplyChanges();
  EXPECT_EQ(panel->Values.FileName, "a.htm");
  EXPECT_EQ(panel->Values.Anchor, "top");
  EXPECT_FALSE(panel->Values.BrowserMode);
  TConfigStore store(kUserHelpStore);
  // The typed a.htm stays in third place: applying a name that is already in the history does not
  // move it to the front as FileChosen does.
  EXPECT_EQ(CellToStr(store.ReadCell(kUserHelpHistoryEntry)),
            ExpandStartPath("b.pdf") + "\r\nold.htm\r\na.htm\r\nb.pdf\r\n");
  panel->SetBounds(0, 0, 520, 260);
  Pump();
  Dump(*panel, "help_page");
  delete panel;
}

}  // namespace zn::testing

namespace zn::testing {

// Cancel is tried first and has to leave both texts empty, so the pass with OK starts from the
// same state.
TEST_F(UserHelpTest, TheSettingsDialogTakesTheValuesOnOkOnly) {
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  session.SetDesignMode(false);
  TUserHelpFormPlugin help(&session);
  help.Help = {"", "", true};
  help.UpdateVisibility();
  EXPECT_FALSE(help.HelpAction().Visible());
  for (bool ok : {false, true}) {
    // Configure does not return until its dialog is closed, so the steps that fill the page and
    // press the button are handed over beforehand and run while it is open.
    During([this, ok] {
      auto* dialog = LivePanel<TZnPropHostDialog>();
      ASSERT_NE(dialog, nullptr);
      auto* page = dynamic_cast<TUserHelpPropPanel*>(dialog->PropPanel());
      ASSERT_NE(page, nullptr);
      page->FileCombo().Text().SetText("doc\\x.htm");
      page->AnchorEdit().Text().SetText("a1");
      ClickButton(ok ? dialog->OkButton() : dialog->CancelButton());
    });
    help.Configure();
    EXPECT_EQ(help.Help.FileName, ok ? "doc\\x.htm" : "") << ok;
    EXPECT_EQ(help.Help.Anchor, ok ? "a1" : "") << ok;
    // Nothing calls UpdateVisibility here: after OK the add-on itself shows the F1 action, since a
    // file is now set in run mode.
    EXPECT_EQ(help.HelpAction().Visible(), ok) << ok;
  }
}

}  // namespace zn::testing

namespace zn::testing {

// A designed form's desktop: form kind 2, children laid out as a desktop.
class TDesktopPanelEntity : public TSessionPanelEntity {
  ZN_CLASS(TDesktopPanelEntity, TSessionPanelEntity)

 public:
  explicit TDesktopPanelEntity(TComponent* owner = nullptr) : TSessionPanelEntity(owner) { Kind = 2; }
  int32_t GetLayoutKind() const override { return 1; }
};

// The help button belongs to the data parts: without its registered class the placing
// action is not offered, and placing fails with a clear error, leaving nothing behind.
TEST_F(UserHelpTest, WithoutTheButtonClassThePlaceActionIsNotOffered) {
  RegisterUserHelp();
  TUserHelpPlugin& plugin = MakePlugin<TUserHelpPlugin>();
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  plugin.SessionStarted();
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TUserHelpActionMapper::StaticClass(), &session);
  auto* platform = new TDesktopPanelEntity(&session);
  platform->Realize();
  session.Selection().SetPrimary(platform);
  // Emptied first, so that the check below sees only what MapActions put in.
  session.ContextActions().Clear();
  mapper->MapActions();
  EXPECT_FALSE(session.ContextActions().IsAllowed(&plugin.PlaceButtonAction()));
  const int32_t children = platform->ComponentCount();
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the text and throws again, because EXPECT_THROW looks only at
          // the type and needs the exception to reach it.
          plugin.PlaceHelpButton();
        } catch (const EZnException& e) {
          EXPECT_EQ(std::string(e.what()), "Класс \"TUserHelpButton\" не зарегистрирован"_cp);
          throw;
        }
      },
      EZnException);
  // The count was taken before the attempt, so an equal one shows that no half-made button stayed
  // on the desktop.
  EXPECT_EQ(platform->ComponentCount(), children);
  delete platform;
  UnregisterUserHelp();
}

}  // namespace zn::testing
