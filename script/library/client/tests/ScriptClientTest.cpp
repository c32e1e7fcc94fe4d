// The window units of the scripts in the client program, on the headless backend with a
// client session over a prepared store: named elements of a fixture form found, focused
// and clicked; the question box, its title, answers and placement; the notice; the
// control set's open-file dialog driven by typing; stored forms of the model opened
// through the session's form load by a test form plug-in, placed, refreshed, and run as
// reports through test form kinds with a recording quick-print state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/ControlInterface.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "foundation/Helpers.h"
#include "foundation/Signals.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "script/FuncParser.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptLibrary.h"
#include "script/library/client/ScriptClient.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/transport/Transport.h"

namespace zn::testing {
namespace {

// An element of the fixture form: its control is made by the function (nil: none).
class TElement : public TCustomScenarioEntity {
  ZN_CLASS(TElement, TCustomScenarioEntity)

 public:
  explicit TElement(TComponent* owner = nullptr) : TCustomScenarioEntity(owner) {}
  std::function<TObject*()> Make;
  void CreateControl() override {
    if (TObject* control = Make ? Make() : nullptr) SetControl(control);
  }
};

// A report item as the control interface sees one: not a panel, with a click signal.
class TItemElement : public TComponent, public IZnReportItemElement {
  ZN_CLASS(TItemElement, TComponent)

 public:
  TItemElement() : click_(std::make_unique<TSignal>(this)) {}
  TRect GetItemRect() const override { return {}; }
  void SetItemRect(const TRect&) override {}
  TSignal* GetItemBoundsSignal() override { return nullptr; }
  TSignal* GetItemClickSignal() override { return click_.get(); }
  bool GetItemSelected() const override { return false; }
  void SetItemSelected(bool) override {}
  void ClearPageSelection() override {}

 private:
  std::unique_ptr<TSignal> click_;
};

// Whether each click record that the click signal carried was all zero.
class TClickWatcher : public TObject {
 public:
  void Clicked(TObject*, intptr_t param) {
    const auto* record = reinterpret_cast<const TZnClickRecord*>(param);
    Zero.push_back(record->Panel == nullptr && record->Button == mbLeft && record->Shift == 0 &&
                   record->Point.X == 0 && record->Point.Y == 0 && record->ScreenPoint.X == 0 &&
                   record->ScreenPoint.Y == 0);
  }
  std::vector<bool> Zero;
};

// Records what the report steps are asked; forms of the GUIDs in Reports are report forms.
class TRecordingKinds : public TScriptFormKinds {
 public:
  explicit TRecordingKinds(std::vector<std::string>& log) : log_(log) {}
  void RefreshAll(TCustomScenarioEntity& form, TClientSession& session) override {
    log_.push_back("refresh");
    TScriptFormKinds::RefreshAll(form, session);
  }
  bool IsReportForm(TCustomScenarioEntity& form) override { return form.Tag == 2; }
  void SetReportQuickPrint(TCustomScenarioEntity&, bool quickPrint) override {
    log_.push_back(std::string("flag ") + (quickPrint ? "on" : "off"));
  }
  void GenerateReport(TCustomScenarioEntity&) override {
    log_.push_back("generate");
    if (FailGeneration) throw EZnException("generation failed");
  }
  void PushQuickPrint(bool quickPrint) override {
    log_.push_back(std::string("push ") + (quickPrint ? "on" : "off"));
  }
  void PopQuickPrint() override { log_.push_back("pop"); }
  bool FailGeneration = false;

 private:
  std::vector<std::string>& log_;
};

class ScriptClientTest : public DialogTestOn<ClientSessionTest> {
 protected:
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    InitializeScriptLibrary();
    InitRootScriptContext();
    auto kinds = std::make_unique<TRecordingKinds>(Steps);
    kinds_ = kinds.get();
    client_ =
        std::make_unique<TScriptClient>(std::move(kinds), [this] { return app_->ClientSession(); });
    previous_ = SetScriptClientServices(client_.get());
    BuildForm();
  }
  void TearDown() override {
    SetScriptClientServices(previous_);
    delete form_;
    form_ = nullptr;
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) delete *it;
    controls_.clear();
    delete formControl_;
    for (TCustomScenarioEntity* opened : opened_) delete opened;
    opened_.clear();
    client_.reset();
    FreeRootContext();
    FinalizeScriptLibrary();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  // The fixture form: a form element with a data-source directory and a system form, its
  // elements in this order (nesting by indent):
  //   Group (panel)
  //     Edit (edit)
  //     Twin (focusable panel, the first of its name)
  //   Button (button with an action)
  //   Twin (focusable panel)
  //   Item (a report item: no panel, a click signal)
  //   Plain (a component: no click signal)
  //   Bare (no control)
  void BuildForm() {
    formControl_ = MakeForm<TZnForm>(TRect{20, 20, 420, 320});
    form_ = new TElement();
    form_->SetState(form_->State() | kEntityFormEntity);
    form_->SetDSDirectory(std::make_unique<TDSDirectory>());
    form_->Make = [this] { return formControl_; };
    form_->SetIdentName("Form");
    form_->Realize();
    TElement* group = Add(form_, "Group", [this] {
      return Panel<TZnPanel>(TRect{10, 10, 200, 120});
    });
    Edit = static_cast<TZnEdit*>(Add(group, "Edit", [this] {
                                   return Panel<TZnEdit>(TRect{10, 10, 150, 34});
                                 })->GetControl());
    FirstTwin = Focusable(Add(group, "Twin", [this] {
      return Panel<TZnPanel>(TRect{10, 50, 100, 80});
    }));
    TElement* button = Add(form_, "Button", [this] {
      auto* b = Panel<TZnButton>(TRect{220, 10, 320, 40});
      auto* action =
          TZnAction::CreateWithDefaults(b, "Run", "", 0, [this](TObject*) { ++ActionRuns; });
      b->SetAction(action);
      return b;
    });
    Button = static_cast<TZnButton*>(button->GetControl());
    Button->ClickSignal().Connect(SignalMethod<&TClickWatcher::Clicked>(&watcher_));
    SecondTwin = Focusable(Add(form_, "Twin", [this] {
      return Panel<TZnPanel>(TRect{220, 60, 320, 90});
    }));
    Add(form_, "Item", [this] { return Keep(new TItemElement()); });
    Add(form_, "Plain", [this] { return Keep(new TComponent()); });
    Add(form_, "Bare", nullptr);
    // The calling element: the edit's, deep in the group.
    Caller = static_cast<TCustomScenarioEntity*>(group->GetEntity(0));
  }
  TElement* Add(TCustomScenarioEntity* owner, std::string_view name,
                std::function<TObject*()> make) {
    auto* element = new TElement();
    // Named before it joins the tree, as a loaded tree may hold two of one name.
    element->SetIdentName(name);
    element->SetOwnerEntity(owner);
    element->Make = std::move(make);
    element->Realize();
    return element;
  }
  template <typename T>
  T* Panel(const TRect& r) {
    auto* panel = new T();
    panel->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    panel->SetParent(formControl_);
    Keep(panel);
    return panel;
  }
  TObject* Keep(TObject* control) {
    controls_.push_back(control);
    return control;
  }
  static TZnCustomPanel* Focusable(TCustomScenarioEntity* element) {
    auto* panel = static_cast<TZnCustomPanel*>(element->GetControl());
    panel->SetOptions(panel->Options() | opFocusable);
    panel->SetTabStop(true);
    return panel;
  }

  // Runs the text in a context whose "entity" is the caller (nil: none): "result " and
  // the result's text, or "raised " and the message of what the last call raised.
  std::string Run(std::string_view text, TCustomScenarioEntity* caller) {
    TContext base(GetRootContext());
    if (caller != nullptr) base.SetValue("entity", std::make_unique<TRefObj>(caller), true);
    TValueRef tree;
    {
      TContext parse(&base);
      tree.Reset(ParseScriptText(parse, text));
    }
    TContext run(&base);
    try {
      TValueRef result(RunScriptValue(run, *tree.Get(), text));
      const auto* atom = dynamic_cast<const TValueAtomCustom*>(result.Get());
      return "result " + (atom != nullptr && atom->GetAtom() != nullptr
                              ? atom->GetAtom()->GetAsString()
                              : std::string("<none>"));
    } catch (const EScript& e) {
      return "raised " + e.Message();
    }
  }
  std::string Run(std::string_view text) { return Run(text, Caller); }

  std::vector<std::string> Steps;
  TRecordingKinds* kinds_ = nullptr;
  std::unique_ptr<TScriptClient> client_;
  IScriptClientServices* previous_ = nullptr;
  TZnForm* formControl_ = nullptr;
  TElement* form_ = nullptr;
  std::vector<TObject*> controls_;
  std::vector<TCustomScenarioEntity*> opened_;
  TCustomScenarioEntity* Caller = nullptr;
  TZnEdit* Edit = nullptr;
  TZnCustomPanel* FirstTwin = nullptr;
  TZnCustomPanel* SecondTwin = nullptr;
  TZnButton* Button = nullptr;
  int32_t ActionRuns = 0;
  TClickWatcher watcher_;
};

// --- Named elements --------------------------------------------------------------------------

TEST_F(ScriptClientTest, SetFocusFindsTheFirstElementOfTheNameFromTheFormAndFocusesItsControl) {
  formControl_->Show();
  Pump();
  const std::string notFound = "raised " + "Сущность \"twin\" не найдена "_cp;
  const struct {
    std::string Name;
    std::string Outcome;
    TWinControl* Focused;
  } cases[] = {
      {"Edit", "result <none>", Edit},
      // Two of the name: the one inside the group comes first (children before siblings).
      {"Twin", "result <none>", FirstTwin},
      {"Form", "result <none>",
       FirstTwin},  // the form itself is found; it takes no focus from its child
      {"twin", notFound, FirstTwin},
      {"Bare", "result <none>", FirstTwin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run("USE DIALOGS; SETFOCUS(ENT_NAME: \"" + c.Name + "\")"), c.Outcome) << c.Name;
    Pump();
    EXPECT_EQ(TWinControl::FocusedControl(), c.Focused) << c.Name;
  }
  EXPECT_EQ(Run("USE DIALOGS; SETFOCUS(ENT_NAME: \"Edit\")", nullptr),
            "raised " + "Доступ к сущности не возможен"_cp);
}

TEST_F(ScriptClientTest, ClickRunsAPanelsActionAndHandlersOnceAndRefusesOrSkipsTheOthers) {
  test::LogRecorder rec;
  rec.Start();
  InitSysLog(0, "", "");
  formControl_->Show();
  Pump();
  const std::string noClick = "raised " + "OnClick сущности не задан"_cp;
  const struct {
    std::string Name;
    std::string Outcome;
    std::vector<std::string> Logged;
  } cases[] = {
      {"Button", "result <none>", {"TZnButton"}},
      {"Item", "result <none>", {"TItemElement"}},
      {"Plain", noClick, {}},
      {"Bare", "result <none>", {}},
      {"button", "raised " + "Сущность \"button\" не найдена "_cp, {}},
  };
  for (const auto& c : cases) {
    const size_t before = rec.Lines("SC_Client").size();
    EXPECT_EQ(Run("USE DIALOGS; CLICK(ENT_NAME: \"" + c.Name + "\")"), c.Outcome) << c.Name;
    std::vector<std::string> lines = rec.Lines("SC_Client");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(lines, c.Logged) << c.Name;
  }
  EXPECT_EQ(ActionRuns, 1);
  EXPECT_EQ(watcher_.Zero, std::vector<bool>{true});
  rec.Stop();
}

// --- Notices and questions ---------------------------------------------------------------------

TEST_F(ScriptClientTest, HintInfoShowsTheNoticeAndReturnsAtOnce) {
  EXPECT_EQ(Run("USE DIALOGS; HINTINFO(TEXT: \"Готово\", CAPTION: \"Итог\")"_cp), "result <none>");
  TZnPopupWindow* popup = TZnPopupWindow::Current();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->CaptionLabel().Text().Text(), "Итог"_cp);
  EXPECT_EQ(popup->TextLabel().Text().Text(), "Готово"_cp);
  Pump();
  Dump(*popup, "hintinfo");
}

TEST_F(ScriptClientTest, DlgQuestionAsksBesideTheFocusedControlAndAnswersYesOnly) {
  formControl_->Show();
  Pump();
  const struct {
    std::string Caption;
    std::string Title;
    std::function<void(TZnMessageBox&)> Answer;
    std::string Outcome;
  } cases[] = {
      {"", "Вопрос"_cp, [this](TZnMessageBox& box) { ClickButton(box.YesButton()); },
       "result true"},
      {"Удалить?"_cp, "Удалить?"_cp, [this](TZnMessageBox& box) { ClickButton(box.NoButton()); },
       "result false"},
      {"", "Вопрос"_cp, [this](TZnMessageBox&) { Key(VK_ESCAPE); }, "result false"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run("USE DIALOGS; SETFOCUS(ENT_NAME: \"Button\")"), "result <none>");
    Pump();
    std::string title;
    bool touches = false;
    TObject* placedBy = nullptr;
    During([&] {
      auto* box = LivePanel<TZnMessageBox>();
      ASSERT_NE(box, nullptr);
      title = box->GetCaption()->Text();
      placedBy = box->PlaceAction();
      const TRect b = GetWindowRect(box->Handle());
      const TRect f = GetWindowRect(Button->Handle());
      touches = b.Left <= f.Right && f.Left <= b.Right && b.Top <= f.Bottom && f.Top <= b.Bottom;
      Dump(*box, "dlgquestion");
      c.Answer(*box);
    });
    EXPECT_EQ(Run("USE DIALOGS; DLGQUESTION(TEXT: \"q\", CAPTION: \"" + c.Caption + "\")"),
              c.Outcome)
        << c.Title;
    EXPECT_EQ(title, c.Title);
    EXPECT_EQ(placedBy, Button);
    EXPECT_TRUE(touches) << "the box lies beside the focused button";
  }
}

// --- The open-file dialog ------------------------------------------------------------------------

class ScriptFileDialogTest : public ScriptClientTest {
 protected:
  void SetUp() override {
    ScriptClientTest::SetUp();
    Folder = GetStartDir() + "/files";
    ASSERT_TRUE(CreateDir(Folder));
    const std::string text = "one\ntwo\r\n\nthree";
    test::WriteBytes(Folder + "/a.txt", std::vector<uint8_t>(text.begin(), text.end()));
  }
  void TearDown() override {
    ResetDriveFolders();
    ScriptClientTest::TearDown();
  }
  // Types the path into the dialog's name and confirms with Ctrl+Enter, the dialogs' key
  // of OK.
  void Choose(const std::string& path) {
    During([this, path] {
      ASSERT_NE(LivePanel<TZnFileDialog>(), nullptr);
      Backend().QueueText(path);
      Pump();
      Key(VK_RETURN, ssCtrl);
    });
  }
  static std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  std::string Folder;
};

TEST_F(ScriptFileDialogTest, TheChosenFileIsAnsweredAsLinesOrAsItsPathAndTheStartFolderComesBack) {
  const std::string start = GetStartDir();
  Choose(Folder + "/a.txt");
  EXPECT_EQ(Run("USE DIALOGS; OPENFILETEXT(CAPTION: \"c\")"), "result one\r\ntwo\r\n\r\nthree\r\n");
  EXPECT_EQ(GetCurrentDir(), start);

  // The script had moved the working folder: it is the start folder again afterwards.
  ASSERT_TRUE(SetCurrentDir(Folder));
  Choose(Folder + "/a.txt");
  EXPECT_EQ(Run("USE DIALOGS; OPENFILE(CAPTION: \"c\")"),
            "result file:\\C" + Backslashed(Folder) + "\\a.txt");
  EXPECT_EQ(GetCurrentDir(), start);

  // Below a second drive letter the path takes that letter.
  SetDriveFolder('D', Folder);
  Choose("D:\\a.txt");
  EXPECT_EQ(Run("USE DIALOGS; OPENFILE()"), "result file:\\D\\a.txt");

  // Escape cancels.
  ASSERT_TRUE(SetCurrentDir(Folder));
  During([this] { Key(VK_ESCAPE); });
  EXPECT_EQ(Run("USE DIALOGS; OPENFILE()"), "result ");
  EXPECT_EQ(GetCurrentDir(), start);
  During([this] { Key(VK_ESCAPE); });
  EXPECT_EQ(Run("USE DIALOGS; OPENFILETEXT()"), "result ");
}

// --- Stored forms
// ---------------------------------------------------------------------------------

// Records the calls of the session's data-source group; every call is answered empty.
class TRecordingTransport : public TCustomTransport {
 public:
  explicit TRecordingTransport(std::vector<std::string>& log) : log_(log) {}
  TObjMaker& Call(std::string_view channel, int32_t command, TTransportArgs) override {
    log_.push_back("call " + std::string(channel.substr(0, channel.find_first_of("0123456789"))) +
                   " " + std::to_string(command));
    reply_ = TObjMaker::CreateNew();
    // A group re-query finds nothing changed.
    if (command == kDSGroupRequery)
      reply_->WriteCell(kDSReplyResult, TDSGroupReplyWriter(++state_).TakeCell().release());
    return *reply_;
  }

 protected:
  void SendFrame(PCell&, uint32_t) override {}

 private:
  std::vector<std::string>& log_;
  std::unique_ptr<TObjMaker> reply_;
  int32_t state_ = 0;
};

// The test form plug-in: answers the session's form load with a form element of a system
// form and one client source of the form's type; the report form's GUID makes a report
// form (Tag 2), whose control is no system form.
class TTestFormPlugin : public TObject {
 public:
  std::function<void(TFormLoadParams&)> Load;
  void OnFormLoad(TObject*, intptr_t param) { Load(*reinterpret_cast<TFormLoadParams*>(param)); }
};

class ScriptFormTest : public ScriptClientTest {
 protected:
  void SetUp() override {
    ScriptClientTest::SetUp();
    PrepareStore();
    SetScenarioOpener([](bool) {});
    session_ = &StartSession(kUserKindDesigner);
    root_ = OMGlobal()->GetRootType()->Id;
    dataGuid_ = NewForm(ftClass);
    reportGuid_ = NewForm(ftReport);
    loader_.Answer = false;
    plugin_.Load = [this](TFormLoadParams& params) { LoadForm(params); };
    session_->FormLoadSignal().Connect(SignalMethod<&TTestFormPlugin::OnFormLoad>(&plugin_));
    session_->GetDSGroup().SetTransport(&transport_);
  }
  void TearDown() override {
    session_->GetDSGroup().SetTransport(nullptr);
    ScriptClientTest::TearDown();
  }
  std::string NewForm(uint8_t formType) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*OMGlobal());
    modifier->TypeId = root_;
    modifier->Decl().Caption = "Форма"_cp;
    modifier->Decl().FormType = static_cast<decltype(modifier->Decl().FormType)>(formType);
    modifier->Decl().FormKind = fkObject;
    modifier->Apply();
    const std::string guid = GUIDToHex(modifier->GetAddr().GUID);
    OMGlobal()->GetRootType()->ResetForms();
    return guid;
  }
  void LoadForm(TFormLoadParams& params) {
    LoadedCaller = params.Caller;
    LoadedAnchor = params.AnchorControl;
    auto* form = new TElement();
    opened_.push_back(form);
    form->SetState(form->State() | kEntityFormEntity);
    const bool report = GUIDToHex(params.FormAddr()->GUID) == reportGuid_;
    form->Tag = report ? 2 : 1;
    if (!report) {
      Opened = MakeForm<TZnForm>(TRect{100, 100, 300, 250});
      Keep(Opened);
      form->Make = [this] { return Opened; };
    }
    form->SetDSDirectory(std::make_unique<TDSDirectory>());
    auto* source = static_cast<TClDataSource*>(
        static_cast<TDSGroup&>(session_->GetDSGroup()).AddSource(TClDataSource::StaticClass(), 0));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(root_));
    source->SetDirectoryIndex(1);
    form->GetDSDirectory()->Register(*source);
    form->Realize();
    params.FormEntity = form;
    Steps.push_back("loaded");
  }
  std::string Call(std::string_view function, std::string_view guid, std::string_view rest) {
    return "USE DSCL; " + std::string(function) + "(CLASSINDEX: " + std::to_string(root_) +
           ", FORMUID: \"" + std::string(guid) + "\", OBJECT: 5" + std::string(rest) + ")";
  }
  // The steps from the form's load on, without the calls that made its source.
  std::vector<std::string> StepsFromLoad() const {
    auto from = std::find(Steps.begin(), Steps.end(), "loaded");
    std::vector<std::string> steps;
    for (auto it = from; it != Steps.end(); ++it)
      if (it->rfind("call SrvDSGroup 100", 0) != 0) steps.push_back(*it);
    return steps;
  }

  TRecordingSession* session_ = nullptr;
  TRecordingTransport transport_{Steps};
  TTestFormPlugin plugin_;
  int32_t root_ = 0;
  std::string dataGuid_, reportGuid_;
  TZnForm* Opened = nullptr;
  TCustomScenarioEntity* LoadedCaller = nullptr;
  TObject* LoadedAnchor = nullptr;
};

TEST_F(ScriptFormTest, DataFormExecModifyOpensTheFormShowsTheObjectPlacesAndRefreshesIt) {
  const struct {
    std::string Edges;
    TPoint Position;
  } cases[] = {
      {", LEFT: 10, TOP: 20", {10, 20}},
      {", LEFT: 10", {10, 100}},
      {", LEFT: -1, TOP: 20.5, MODAL: TRUE, PARAMS: \"x\"", {100, 20}},
      {"", {100, 100}},
  };
  for (const auto& c : cases) {
    Steps.clear();
    EXPECT_EQ(Run(Call("DATAFORMEXECMODIFY", dataGuid_, c.Edges)), "result false") << c.Edges;
    ASSERT_NE(Opened, nullptr);
    EXPECT_EQ((TPoint{Opened->Left(), Opened->Top()}), c.Position) << c.Edges;
    const std::vector<std::string> steps = StepsFromLoad();
    // The object goes to the form's source (27), which re-queries; then one group
    // re-query of all the form's sources.
    auto refresh = std::find(steps.begin(), steps.end(), "refresh");
    ASSERT_NE(refresh, steps.end()) << c.Edges;
    EXPECT_NE(std::find(steps.begin(), refresh, "call TSrvDataSource 27"), refresh) << c.Edges;
    EXPECT_EQ(std::vector<std::string>(refresh, steps.end()),
              (std::vector<std::string>{"refresh", "call SrvDSGroup 102"}))
        << c.Edges;
  }
  EXPECT_EQ(LoadedCaller, Caller);
  EXPECT_EQ(LoadedAnchor, Caller->GetControl());
  EXPECT_EQ(session_->OpenFormCount(), 1 + static_cast<int32_t>(std::size(cases)));
}

TEST_F(ScriptFormTest, AFormTheTypeLacksOrACallWithoutCallerOpensNothing) {
  const std::string missing = "raised " + "Отсутствует форма ввода. Обратитесь к разработчику."_cp;
  const int32_t before = session_->OpenFormCount();
  EXPECT_EQ(Run(Call("DATAFORMEXECMODIFY", "00112233445566778899AABBCCDDEEFF", "")), missing);
  EXPECT_EQ(Run(Call("REPORTFORMEXEC", "00112233445566778899AABBCCDDEEFF", "")), missing);
  EXPECT_EQ(Run(Call("DATAFORMEXECMODIFY", dataGuid_, ""), nullptr),
            "raised " + "Доступ к сущности не возможен"_cp);
  EXPECT_EQ(session_->OpenFormCount(), before);
  EXPECT_TRUE(std::find(Steps.begin(), Steps.end(), "loaded") == Steps.end());
}

TEST_F(ScriptFormTest, ReportFormExecGeneratesAReportFormWithTheQuickPrintStatePushedAndPopped) {
  const std::string notReport = "raised " + "Форма не является отчётной."_cp;
  // A data form is opened, then refused.
  const int32_t before = session_->OpenFormCount();
  EXPECT_EQ(Run(Call("REPORTFORMEXEC", dataGuid_, ", QPRINT: TRUE")), notReport);
  EXPECT_EQ(session_->OpenFormCount(), before + 1);

  const struct {
    std::string Text;
    bool Fails;
    std::string Outcome;
    std::vector<std::string> Steps;
  } cases[] = {
      {Call("REPORTFORMEXEC", reportGuid_, ", QPRINT: TRUE"),
       false,
       "result false",
       {"flag on", "push on", "generate", "pop"}},
      {Call("REPORTFORMEXEC", reportGuid_, ""),
       false,
       "result false",
       {"flag off", "push off", "generate", "pop"}},
      {Call("REPORTFORMEXEC", reportGuid_, ", QPRINT: TRUE"),
       true,
       "raised " + "Внутренняя ошибка скрипта"_cp,
       {"flag on", "push on", "generate", "pop"}},
      // A report form opened as a data form is generated with quick print off.
      {Call("DATAFORMEXECMODIFY", reportGuid_, ", LEFT: 10"),
       false,
       "result false",
       {"flag off", "push off", "generate", "pop"}},
  };
  for (const auto& c : cases) {
    Steps.clear();
    kinds_->FailGeneration = c.Fails;
    EXPECT_EQ(Run(c.Text), c.Outcome) << c.Text;
    std::vector<std::string> steps;
    for (const std::string& step : StepsFromLoad())
      if (step.rfind("call ", 0) != 0 && step != "loaded") steps.push_back(step);
    EXPECT_EQ(steps, c.Steps) << c.Text;
  }
}

}  // namespace
}  // namespace zn::testing
