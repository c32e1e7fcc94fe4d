// The DIALOGS and DSCL units over recording client services: what each function hands
// the services (edges, object, GUID, caption, chosen path in the script file-system
// form, lines with CR LF), the working folder after a file dialog, the report branch;
// the window-less bodies without services and on another thread; and one pass of the
// main loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Helpers.h"
#include "foundation/Signals.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "script/library/FunctionUnitDialogs.h"
#include "script/library/ScriptClientServices.h"
#include "script/library/tests/LibraryTestSupport.h"
#include "script/vfs/VFS.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {
namespace {

// Records every call; the answers are set by the test.
class TRecordingClient : public IScriptClientServices {
 public:
  // Installs itself for its own lifetime and puts the former services back at the end, so a client
  // declared in a test's scope serves exactly that scope.
  TRecordingClient() : previous_(SetScriptClientServices(this)) {}
  ~TRecordingClient() override { SetScriptClientServices(previous_); }
  // A copy would restore the former services a second time when destroyed.
  TRecordingClient(const TRecordingClient&) = delete;
  TRecordingClient& operator=(const TRecordingClient&) = delete;

  void ShowInfoNotice(std::string_view text, std::string_view caption) override {
    Calls.push_back("notice " + std::string(caption) + "|" + std::string(text));
  }
  bool AskQuestion(std::string_view caption, std::string_view question) override {
    Calls.push_back("question " + std::string(caption) + "|" + std::string(question));
    return Answer;
  }
  bool OpenFileDialog(std::string& path) override {
    Calls.push_back("open");
    // What a user does in the dialog: it moves the working folder along.
    if (!MoveTo.empty()) SetCurrentDir(MoveTo);
    // An empty Chosen plays the user's cancel: path is left as it was. The working folder has
    // already moved by then, so a cancelled dialog moves it too.
    if (Chosen.empty()) return false;
    path = Chosen;
    return true;
  }
  void FocusNamedElement(TObject& caller, std::string_view name) override {
    Calls.push_back("focus " + std::string(name));
    // Only the address is kept, and each later call overwrites it; tests compare it with their own
    // element.
    Caller = &caller;
  }
  void ClickNamedElement(TObject& caller, std::string_view name) override {
    Calls.push_back("click " + std::string(name));
    Caller = &caller;
  }
  TObject* OpenFormForObject(TObject& caller, TScriptFormRequest& request) override {
    Caller = &caller;
    // The object is logged by its id, or as "none" when the request carries no object, so one text
    // shows all that was handed over.
    Calls.push_back(
        "open form " + std::to_string(request.ClassIndex) + " " + GUIDToHex(request.FormGuid) +
        " " + (request.Object ? std::to_string(request.Object->GetIdo()) : std::string("none")));
    // The form belongs to this recorder, so the pointer is good only as long as the client lives.
    return &Form;
  }
  void ShowOpenedDataForm(TObject&, int32_t left, int32_t top) override {
    Calls.push_back("show " + std::to_string(left) + " " + std::to_string(top));
  }
  // False unless a test sets Report, so by default an opened form is refused as a report.
  bool IsReportForm(TObject&) override { return Report; }
  void RunReportForm(TObject&, bool quickPrint) override {
    Calls.push_back(std::string("report ") + (quickPrint ? "quick" : "plain"));
  }

  std::vector<std::string> Calls;
  TObject* Caller = nullptr;
  TObject Form;
  bool Answer = false;
  bool Report = false;
  std::string Chosen;
  std::string MoveTo;

 private:
  IScriptClientServices* previous_;
};

const std::string kGuid = "00112233445566778899AABBCCDDEEFF";

// Offers two contexts: withEntity_, built on base_, where "entity" is the test's element, and
// base_ itself, where the name is absent. Here runs a script in the first, RawOutcome in the
// second.
class ClientUnitsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The recorded prompts outlive a single test, and some tests compare the whole list, so it is
    // cleared before and after.
    ResetPrompts();
    withEntity_ = std::make_unique<TContext>(base_.get());
    withEntity_->SetValue("entity", std::make_unique<TRefObj>(&element_), true);
  }
  void TearDown() override {
    ResetPrompts();
    LibraryTest::TearDown();
  }
  std::string Here(std::string_view text) { return RawOutcomeIn(*withEntity_, text); }
  // The outcome of the text run on a thread of its own.
  std::string OnThread(std::string_view text) {
    std::string outcome;
    // The join comes before the return, so the references to outcome and text stay valid, and the
    // context is never used by two threads at once.
    std::thread([&] { outcome = Here(text); }).join();
    return outcome;
  }

  TObject element_;
  std::unique_ptr<TContext> withEntity_;
};

const std::string kNoEntity = "raised " + "Доступ к сущности не возможен"_cp;

// Without a client, and on another thread than the main one with a client installed,
// every function takes its window-less body and no service is called.
TEST_F(ClientUnitsTest, WithoutAClientHereTheFunctionsTakeTheirWindowlessBodies) {
  // The same table serves both rounds: first with no client, then with one installed but called
  // from another thread. The expected results must not differ.
  const TScriptCase cases[] = {
      {"USE DIALOGS; HINTINFO(TEXT: \"t\", CAPTION: \"c\")", "result <nil>"},
      {"USE DIALOGS; DLGQUESTION(TEXT: \"q\")", "result false"},
      {"USE DIALOGS; OPENFILE(CAPTION: \"c\")", "result "},
      {"USE DIALOGS; OPENFILETEXT(CAPTION: \"c\")", "result "},
      {"USE DIALOGS; APPMSGS()", "result <nil>"},
      {"USE DIALOGS; SETFOCUS(ENT_NAME: \"a\")", kNoEntity},
      {"USE DIALOGS; CLICK(ENT_NAME: \"a\")", kNoEntity},
      {"USE DSCL; DATAFORMEXECMODIFY(CLASSINDEX: 33, FORMUID: \"" + kGuid + "\", OBJECT: 5)",
       kNoEntity},
      {"USE DSCL; REPORTFORMEXEC(CLASSINDEX: 33, FORMUID: \"" + kGuid + "\", OBJECT: 5)",
       kNoEntity},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Here(c.Text), c.Expected) << "no client: " << c.Text;
  {
    TRecordingClient client;
    // These answers differ from the window-less ones (true against false, a path against an empty
    // text), so a call that reached the client would show in the result as well as in Calls.
    client.Answer = true;
    client.Chosen = "/tmp/a.txt";
    for (const TScriptCase& c : cases)
      EXPECT_EQ(OnThread(c.Text), c.Expected) << "thread: " << c.Text;
    EXPECT_EQ(client.Calls, std::vector<std::string>{});
  }
  // Both rounds went to the prompt stand-ins: two notices, two questions answered No
  // under the default title.
  std::vector<std::string> shown;
  for (const TShownPrompt& prompt : ShownPrompts())
    shown.push_back(std::to_string(prompt.Kind) + " " + prompt.Caption + "|" + prompt.Text + " " +
                    (prompt.Answer ? "yes" : "no"));
  const std::string notice = std::to_string(TShownPrompt::pkNotice) + " c|t no";
  const std::string question =
      std::to_string(TShownPrompt::pkQuestion) + " " + "Вопрос"_cp + "|q no";
  // Only HINTINFO and DLGQUESTION leave a prompt, one pair for each round. DLGQUESTION was given
  // no CAPTION, hence the default title.
  EXPECT_EQ(shown, (std::vector<std::string>{notice, question, notice, question}));
}

TEST_F(ClientUnitsTest, NoticesAndQuestionsGoToTheClient) {
  TRecordingClient client;
  EXPECT_EQ(Here("USE DIALOGS; HINTINFO(TEXT: \"t\", CAPTION: \"c\")"), "result <nil>");
  // A caption given but empty gets the default title too, just like the one left out in the test
  // above.
  EXPECT_EQ(Here("USE DIALOGS; DLGQUESTION(TEXT: \"q\", CAPTION: \"\")"), "result false");
  client.Answer = true;
  EXPECT_EQ(Here("USE DIALOGS; DLGQUESTION(TEXT: \"q2\", CAPTION: \"Title\")"), "result true");
  EXPECT_EQ(client.Calls, (std::vector<std::string>{"notice c|t", "question " + "Вопрос"_cp + "|q",
                                                    "question Title|q2"}));
  EXPECT_TRUE(ShownPrompts().empty());
}

class ClientFileTest : public ClientUnitsTest {
 protected:
  void SetUp() override {
    ClientUnitsTest::SetUp();
    dir_ = CreatePrivateTempFile("", "cu", "");
    // The temporary file only serves to get a unique name; it has to go before a folder can take
    // that name.
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    ASSERT_TRUE(CreateDir(dir_ + "/other"));
    // The folder the file dialog functions must return to, whatever the dialog or the script did
    // before.
    start_ = GetStartDir();
  }
  void TearDown() override {
    ResetDriveFolders();
    // The process must stand outside dir_ before it is removed, also when a check failed halfway
    // and left it inside.
    SetCurrentDir(start_);
    std::error_code ignored;
    // The overload with an error code does not report a failed removal by throwing, so the base
    // class's TearDown still runs.
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    ClientUnitsTest::TearDown();
  }
  std::string dir_, start_;
};

TEST_F(ClientFileTest,
       AChosenFileIsAnsweredInTheFileSystemFormOrAsLinesAndTheStartFolderComesBack) {
  TRecordingClient client;
  const std::string file = dir_ + "/a.txt";
  // Eleven bytes that mix the line ends: LF, CR LF, an empty line, and a last line without any
  // end.
  WriteBytes(file, {'o', 'n', 'e', '\n', 't', 'w', 'o', '\r', '\n', '\n', 'x'});
  client.Chosen = file;
  // The dialog really leaves the start folder; otherwise the checks of GetCurrentDir below would
  // pass without anything being restored.
  client.MoveTo = dir_ + "/other";
  // "/dir/a.txt" on C (the root folder) is "C:\dir\a.txt" without its colon.
  std::string expected = "file:\\C" + file;
  // For example, "/tmp/cu1/a.txt" is expected as "file:\C\tmp\cu1\a.txt".
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(Here("USE DIALOGS; OPENFILE(CAPTION: \"c\")"), "result " + expected);
  EXPECT_EQ(GetCurrentDir(), start_);
  // Each line comes back ended by CR LF, the last one included, so the 11 bytes of the file become
  // 15 characters.
  EXPECT_EQ(Here("USE DIALOGS; OPENFILETEXT(CAPTION: \"c\")"), "result one\r\ntwo\r\n\r\nx\r\n");
  EXPECT_EQ(GetCurrentDir(), start_);
  // What OPENFILE answered is read back by the FILE unit as the same file.
  TVFSFile files;
  TVFSRoot root;
  root.Mount("file", &files);
  // The context gets a plain pointer to a local of this test. As withEntity_ outlives the test
  // body, the value is taken out again below, before root and files are destroyed.
  withEntity_->SetValue("filestore", std::make_unique<TRefObj>(&root), true);
  // The length is 11, the file's own size, not the 15 of OPENFILETEXT: FILE::LOAD gives the bytes
  // without touching the line ends.
  EXPECT_EQ(Here("USE FILE, STR; STR::LEN(STR: FILE::LOAD(FILENAME: \"" +
                 [&] {
                   std::string escaped;
                   // The path goes into a script string literal, where a backslash has to be
                   // doubled.
                   for (char ch : expected)
                     escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
                   return escaped;
                 }() +
                 "\"))"),
            "result 11");
  withEntity_->SetValue("filestore", nullptr, true);

  // A file below a second mapped letter takes that letter.
  SetDriveFolder('D', dir_);
  // The file lies below C's root folder as well, but the closer mapping wins and shortens the
  // path.
  EXPECT_EQ(Here("USE DIALOGS; OPENFILE()"), "result file:\\D\\a.txt");

  // Cancelled: an empty text, and the folder the script had moved to is left for the
  // start folder as well.
  client.Chosen.clear();
  // The script's own move comes first here, so returning to the folder held just before the dialog
  // would not be enough.
  ASSERT_TRUE(SetCurrentDir(dir_));
  EXPECT_EQ(Here("USE DIALOGS; OPENFILE()"), "result ");
  EXPECT_EQ(GetCurrentDir(), start_);
  ASSERT_TRUE(SetCurrentDir(dir_));
  EXPECT_EQ(Here("USE DIALOGS; OPENFILETEXT()"), "result ");
  EXPECT_EQ(GetCurrentDir(), start_);
  // Two calls under C, one under D and two cancelled ones: each function opens the dialog exactly
  // once.
  EXPECT_EQ(std::count(client.Calls.begin(), client.Calls.end(), "open"), 5);
}

TEST_F(ClientUnitsTest, NamedElementsAreAskedForFromTheCallingElement) {
  TRecordingClient client;
  EXPECT_EQ(Here("USE DIALOGS; SETFOCUS(ENT_NAME: \"Edit1\")"), "result <nil>");
  EXPECT_EQ(Here("USE DIALOGS; CLICK(ENT_NAME: \"Button1\")"), "result <nil>");
  // Holds the caller of the last call, CLICK; the one from SETFOCUS has been overwritten.
  EXPECT_EQ(client.Caller, &element_);
  EXPECT_EQ(client.Calls, (std::vector<std::string>{"focus Edit1", "click Button1"}));
  // Without "entity" in the chain.
  EXPECT_EQ(RawOutcome("USE DIALOGS; SETFOCUS(ENT_NAME: \"Edit1\")"), kNoEntity);
  EXPECT_EQ(RawOutcome("USE DIALOGS; CLICK(ENT_NAME: \"Edit1\")"), kNoEntity);
  // Still the two calls from before: without an entity the functions raise before they reach the
  // client.
  EXPECT_EQ(client.Calls.size(), 2u);
}

TEST_F(ClientUnitsTest, DataFormExecModifyHandsOverTheFormTheObjectAndTheEdges) {
  TRecordingClient client;
  // Left without its closing bracket, so that each case can add its own arguments.
  const std::string call =
      "USE DSCL; DATAFORMEXECMODIFY(CLASSINDEX: 33.4, FORMUID: \"" + kGuid + "\", OBJECT: 5";
  const std::string opened = "open form 33 " + kGuid + " 5";
  // An edge that is left out reaches the client as -1, the same as an explicit -1. Fractions are
  // dropped on the way: 33.4 arrives as class 33, and a TOP of 20.5 as 20.
  const TScriptCase cases[] = {
      {call + ", LEFT: 10, TOP: 20)", "show 10 20"},
      {call + ", LEFT: 10)", "show 10 -1"},
      {call + ", TOP: 20.5, MODAL: TRUE, PARAMS: \"x\")", "show -1 20"},
      {call + ", LEFT: -1, TOP: -1)", "show -1 -1"},
  };
  for (const TScriptCase& c : cases) {
    client.Calls.clear();
    EXPECT_EQ(Here(c.Text), "result false") << c.Text;
    // Comparing the whole list also fixes the order, opening before showing, and rules out any
    // further call.
    EXPECT_EQ(client.Calls, (std::vector<std::string>{opened, c.Expected})) << c.Text;
  }
  EXPECT_EQ(client.Caller, &element_);
  // Without "entity" in the chain nothing is opened.
  client.Calls.clear();
  EXPECT_EQ(RawOutcome(call + ")"), kNoEntity);
  EXPECT_EQ(client.Calls, std::vector<std::string>{});
}

TEST_F(ClientUnitsTest, ReportFormExecRunsOnlyAReportForm) {
  TRecordingClient client;
  const std::string call =
      "USE DSCL; REPORTFORMEXEC(CLASSINDEX: 7, FORMUID: \"" + kGuid + "\", OBJECT: 9";
  const std::string opened = "open form 7 " + kGuid + " 9";
  // The form has to be opened before it can be asked whether it is a report, so the log holds the
  // opening, but no run, when the error is raised.
  EXPECT_EQ(Here(call + ", QPRINT: TRUE)"), "raised " + "Форма не является отчётной."_cp);
  EXPECT_EQ(client.Calls, std::vector<std::string>{opened});
  client.Report = true;
  client.Calls.clear();
  EXPECT_EQ(Here(call + ", QPRINT: TRUE)"), "result false");
  EXPECT_EQ(Here(call + ")"), "result false");
  // Without QPRINT the report runs plain. Neither run shows the form as a data form.
  EXPECT_EQ(client.Calls,
            (std::vector<std::string>{opened, "report quick", opened, "report plain"}));
}

// The main loop's window procedure counts the messages; the first one posts another.
class LoopPassTest : public ClientUnitsTest {
 protected:
  void SetUp() override {
    ClientUnitsTest::SetUp();
    // Clears what earlier tests left waiting before the procedure is set, so handled_ holds this
    // test's messages only.
    MainLoop().ProcessMessages();
    MainLoop().SetWindowProc([this](TLoopMessage& message) {
      handled_.push_back(message.Msg);
      // Posts from inside a handler, so the new message joins the queue while a pass is still
      // going on.
      if (message.Msg == WM_USER + 1) MainLoop().PostMessage(WM_USER + 9, 0, 0);
    });
  }
  void TearDown() override {
    MainLoop().ProcessMessages();
    // The procedure holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    MainLoop().SetWindowProc(nullptr);
    ClientUnitsTest::TearDown();
  }
  std::vector<uint32_t> handled_;
};

TEST_F(LoopPassTest, AppMsgsHandlesWhatWaitsAndLeavesWhatAHandlerPosts) {
  for (uint32_t i = 1; i <= 3; ++i) MainLoop().PostMessage(WM_USER + i, 0, 0);
  // Off the main thread nothing runs.
  EXPECT_EQ(OnThread("USE DIALOGS; APPMSGS()"), "result <nil>");
  // The call from the other thread succeeded, yet the three messages are still waiting.
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(Here("USE DIALOGS; APPMSGS()"), "result <nil>");
  EXPECT_EQ(handled_, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // The pass took the three messages that waited at its start; the one posted by the first handler
  // is the one left. A handler that keeps posting therefore cannot hold a script in APPMSGS
  // forever.
  EXPECT_EQ(MainLoop().PostedCount(), 1);
  EXPECT_EQ(Here("USE DIALOGS; APPMSGS()"), "result <nil>");
  // The second pass finds the left message waiting at its start and handles it, which empties the
  // queue.
  EXPECT_EQ(handled_.back(), WM_USER + 9);
  EXPECT_EQ(MainLoop().PostedCount(), 0);
}

}  // namespace
}  // namespace zn::test
