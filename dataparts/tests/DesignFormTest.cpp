// Designed forms over an opened client session on the headless backend: the form plug-in
// makes the entity of a form's type and kind, the forms own their data sources, close as
// their sources and the user decide, follow a setting's form states, refresh on request
// and on the virtual clock, keep the user's window size and import form files; desktops
// greet the user and fetch their sources once.
//
// The session's data-source group talks to a stand-in server that records every command
// of the sources ("<code>", with the mode of 8, apply or cancel of 9, and "102 r<rederive>
// p<pending>" for a re-query) and answers 25 from whether the open modification created
// an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/platform/Timers.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/tests/MessageBoxAnswer.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "session/client/ClientSetting.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/transport/AppSignals.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::testing {
namespace {

using zn::test::ErrorOf;

// The type id that NewForm uses unless told otherwise, and that Open puts into each address it
// builds. A form made for another type therefore can't be opened through Open; the test of
// inherited forms builds its own TFormLoadParams.
constexpr int32_t kRootType = 30;

// The server half of the sources, as far as the forms use it.
class TStandInServer {
 public:
  // What the server remembers of one source between commands: the mode of the modification that
  // was begun, and whether that mode was the creating one. Both return to their defaults when the
  // source is created and when a modification ends without an error.
  struct TServed {
    uint8_t Mode = 0;
    bool Created = false;
  };

  // The handlers registered here and in Group capture this, so the server has to be alive for as
  // long as the transport may still deliver a command to it.
  explicit TStandInServer(TClientCoreTransport& transport) : transport_(transport) {
    transport_.LocalMode = true;
    transport_.RegisterHandler(
        kServerGroupChannel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { Group(c, p, r); }, nullptr);
  }

  // Hands over the log and leaves it empty, so each expectation sees only the commands sent since
  // the previous call. Tests also call it just to drop what their preparation sent.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(Commands);
    return taken;
  }
  // The end of a modification fails with this text while it is not empty.
  std::string FailEnd;
  std::vector<std::string> Commands;

 private:
  // Serves two group commands. Creating a source registers a channel named after the source's
  // number, and a re-query is logged and answered with one selection for each number in the
  // request. Other codes return without a log line or a reply.
  void Group(int32_t code, TObjMaker& params, TObjMaker* result) {
    if (code == kDSGroupCreateSource) {
      const int32_t number = params.ReadInt(TDSGroupSourceParam::Number);
      served_[number] = TServed();
      const std::string channel = "TSrvDataSource" + std::to_string(number);
      // A number that comes a second time already has a handler on its channel, so that one is
      // removed before the new one is registered. The state of the former source was reset two
      // lines above.
      if (!registered_.insert(number).second) transport_.UnregisterHandler(channel);
      transport_.RegisterHandler(
          channel, [this, number](int32_t c, TObjMaker& p, TObjMaker* r) { Source(number, c, p, r); }, nullptr);
      return;
    }
    if (code != kDSGroupRequery) return;
    Commands.push_back("102 r" + std::to_string(params.ReadBool(TDSGroupRequeryParam::Rederive) ? 1 : 0) + " p" +
                       std::to_string(params.ReadBool(TDSGroupRequeryParam::PendingOnly) ? 1 : 0));
    // The stamp grows before it is used: the first reply carries 1, the next 2, and no two replies
    // of one server share a stamp.
    TDSGroupReplyWriter reply(++stamp_);
    // The numbers are the children of the Sources cell and are read from index 1 up to the count.
    // Enter moves the reader into that cell, so Leave has to follow before anything else is read
    // from the request.
    params.Enter(TDSGroupRequeryParam::Sources);
    const int32_t count = params.ChildCount(0);
    std::vector<int32_t> numbers;
    for (int32_t i = 1; i <= count; ++i) numbers.push_back(params.ReadInt(i));
    params.Leave();
    for (int32_t number : numbers) {
      // Each source gets one row, the object with ID 7, as its current row, with the rights to
      // create, edit and delete. The mode repeats what the source last began, so a re-query in the
      // middle of a modification reports that modification as still open.
      TDSSelection selection;
      selection.ModifyMode = served_[number].Mode;
      selection.Access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
      selection.GetRow(0).Main().SetObjAddr(TOMDObjAddr::CreateByID(7));
      selection.CurrentIndex = 0;
      reply.Add(number, selection);
    }
    result->SetCell(kDSReplyResult, reply.TakeCell().release());
  }

  // Answers the commands of a single source. The log line starts as the bare code and is extended
  // for 8 and 9, which gives lines such as "25" or "9 apply".
  void Source(int32_t number, int32_t code, TObjMaker& params, TObjMaker* result) {
    TServed& served = served_[number];
    // These two leave before the logging, so the expected command lists of the tests don't mention
    // them.
    if (code == kDSCmdSetColumns || code == kDSCmdCheckRequired) return;
    std::string line = std::to_string(code);
    if (code == kDSCmdBeginModify) {
      served.Mode = static_cast<uint8_t>(params.ReadInt(1));
      served.Created = served.Mode == kDSModifyCreate;
      line += " mode " + std::to_string(served.Mode);
    }
    // The line is logged before the error is raised, so a failed end shows in the log too. The
    // state is reset only after the error check: a modification whose end failed is still open
    // here, and a second attempt finds its mode and created flag unchanged.
    if (code == kDSCmdEndModify) {
      line += params.ReadBool(TDSEndModifyParam::Apply) ? " apply" : " cancel";
      Commands.push_back(line);
      if (!FailEnd.empty()) RaiseError(FailEnd);
      served = TServed();
      return;
    }
    // Only this command writes a reply, and only if the caller supplied a place for it. The answer
    // is true after a begin in the create mode and until that modification has ended.
    if (code == kDSCmdIsNewObject && result != nullptr) result->WriteBool(kDSReplyResult, served.Created);
    Commands.push_back(line);
  }

  TClientCoreTransport& transport_;
  std::map<int32_t, TServed> served_;
  // Kept apart from served_, because indexing that map adds a missing entry and so can't tell
  // whether a channel was registered.
  std::set<int32_t> registered_;
  int32_t stamp_ = 0;
};

// Counts the signals it hears.
class TModalCounter : public TObject {
  ZN_CLASS(TModalCounter, TObject)

 public:
  void Fired(TObject*, intptr_t) { ++Count; }
  int32_t Count = 0;
};

// A focusable panel entity that stops the edit order.
class TStopPanelEntity : public TSessionPanelEntity {
  ZN_CLASS(TStopPanelEntity, TSessionPanelEntity)

 public:
  explicit TStopPanelEntity(TComponent* owner = nullptr) : TSessionPanelEntity(owner) { EditStop = true; }
  bool IsEditable() const override { return true; }
  // The options belong to the panel, which exists only after the base has created the control, so
  // the base call comes first. The focusable flag is added to the options already set.
  void CreateControl() override {
    TSessionPanelEntity::CreateControl();
    Panel()->SetOptions(Panel()->Options() | opFocusable);
  }
};

// The open-file dialog answers the file it is given; it records the title and filter.
class TFileAnswer : public IZnDialogService {
 public:
  // Puts itself in place of the current dialog service and keeps that one for the destructor to
  // restore. Two answers alive at once have to end in the reverse order of their making, or the
  // wrong service stays installed.
  explicit TFileAnswer(std::string file) : file_(std::move(file)) { previous_ = SetDialogService(this); }
  ~TFileAnswer() override { SetDialogService(previous_); }
  bool OpenFiles(const TFileDialogParams& params, std::vector<std::string>& files) override {
    Title = params.Title;
    Filter = params.Filter;
    // An empty file name plays the user who cancels: the title and filter are recorded all the
    // same, and the list of files is left as it was.
    if (file_.empty()) return false;
    files = {file_};
    return true;
  }
  bool SaveFile(const TFileDialogParams&, std::string&) override { return false; }
  bool SelectFolder(std::string_view, std::string&) override { return false; }
  bool SelectColor(uint32_t&, std::vector<std::string>&) override { return false; }
  std::string Title;
  std::string Filter;

 private:
  std::string file_;
  IZnDialogService* previous_ = nullptr;
};

class DesignFormTest : public DialogTestOn<ClientSessionTest> {
 protected:
  // The base comes first, since the plug-in is created for the application it provides, and the
  // form classes are registered before the plug-in is made. TearDown goes the other way: the
  // session ends while the plug-in still exists, and the registrations are withdrawn after the
  // plug-in is gone.
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    RegisterAppSignals();
    RegisterDesignForm();
    PrepareStore();
    // An opener that does nothing, so a request to open a scenario has no effect in these tests.
    SetScenarioOpener([](bool) {});
    plugin_ = TCoreCustomPlugin::CreateForApp(TDesignFormPlugin::StaticClass(), *app_);
  }
  void TearDown() override {
    EndSession();
    plugin_.reset();
    UnregisterDesignForm();
    UnregisterAppSignals();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  // A session of the user kind (an administrator runs forms; a designer designs them),
  // started as the client application starts it, over the stand-in server.
  TRecordingSession& Start(int32_t userKind = 3) {
    TRecordingSession& session = NewSession(userKind);
    session.Open();
    session.GetDSGroup().SetTransport(&transport_);
    // A designer's desktop is of the designer's own kind: the fixture's loader makes it.
    loader_.Answer = userKind == kUserKindDesigner;
    app_->SessionStartedSignal().Fire();
    session.Started();
    // Switched off again, so that forms opened by a test are not answered by the fixture's loader.
    // Tests that want that loader turn it on themselves.
    loader_.Answer = false;
    session_ = &session;
    return session;
  }

  // Stores only the declaration: caption, type, kind and owning class. No resource is saved here,
  // so the first opening of such a form yields an empty entity. The GUID is read after Apply and
  // serves as the handle for opening the form later.
  static TGUID NewForm(std::string_view caption, TFormType type, TFormKind kind, int32_t typeId = kRootType) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*OMGlobal());
    modifier->TypeId = typeId;
    modifier->Decl().Caption = std::string(caption);
    modifier->Decl().FormType = type;
    modifier->Decl().FormKind = kind;
    modifier->Apply();
    const TGUID guid = modifier->GetAddr().GUID;
    // The form lists of the root type and of the owning type are reset, so that the next lookup
    // includes the form just stored.
    if (std::shared_ptr<TOMType> root = OMGlobal()->GetRootType()) root->ResetForms();
    if (std::shared_ptr<TOMType> owner = OMGlobal()->GetType(typeId)) owner->ResetForms();
    return guid;
  }

  // The entity comes back through the parameters that OpenForm fills in. The point is in screen
  // coordinates, and its default of {-1, -1} is what tests pass when they ask for no particular
  // place.
  TCustomScenarioEntity* Open(const TGUID& guid, TObject* setting = nullptr, TPoint at = TPoint{-1, -1}) {
    TFormLoadParams params(std::make_unique<TOMFormAddr>(kRootType, guid));
    params.Setting = setting;
    params.TargetPos = at;
    session_->OpenForm(params);
    return params.FormEntity;
  }
  // A form stored once from its empty entity, then opened from its resource, as forms
  // are opened once they were designed.
  template <typename T>
  T* OpenStored(const TGUID& guid, std::function<void(T&)> design = nullptr, TObject* setting = nullptr) {
    auto* empty = dynamic_cast<T*>(Open(guid));
    EXPECT_NE(empty, nullptr);
    if (empty == nullptr) return nullptr;
    // The changes are made on the empty entity before it is saved, so they become part of the
    // resource and have to survive the second opening. That is how a test checks that a property
    // is stored with the form.
    if (design) design(*empty);
    empty->SaveFormResource();
    empty->Release();
    // Drops the commands of the first opening and of the design step. Those of the second opening
    // stay in the log: the desktop test reads its single fetch from there, and tests that don't
    // want them call Take again.
    server_.Take();
    auto* form = dynamic_cast<T*>(Open(guid, setting));
    EXPECT_NE(form, nullptr);
    return form;
  }

  // For forms with exactly one source. Another count fails the test, and with no source at all the
  // checked access throws instead of returning a bad reference.
  static TClDataSource& SourceOf(TDesignCustomForm& form) {
    std::vector<TClDataSource*> sources = form.FormSources();
    EXPECT_EQ(sources.size(), 1u);
    return *sources.at(0);
  }

  // Whether the entity is still alive after the loop ran its deferred calls.
  bool Alive(TCustomScenarioEntity* entity) {
    // Releasing a form is finished by a deferred call, so the loop has to run before the answer
    // means anything. The entity is only compared with the open forms and not followed, so the
    // pointer may belong to a form that is already gone.
    Pump();
    for (int32_t i = 0; i < session_->OpenFormCount(); ++i)
      if (session_->GetOpenForm(i) == entity) return true;
    return false;
  }

  // The three-button question: the modal result given, its texts kept, and the watched
  // source's automatic apply while it was asked.
  struct TAsked : TAskedBox {
    // Stays -1 if no source was watched or the question was never asked, which differs from the
    // modes the tests compare it with.
    int32_t AutoApplyWhileAsked = -1;
  };
  // Has to be called before the action that raises the question, as the answer is prepared in
  // advance. The callback runs while the box is up and writes into asked, so both asked and the
  // watched source must outlive the question.
  void Answer(TAsked& asked, int32_t result, TClDataSource* watched = nullptr) {
    AnswerMessageBox(Backend(), asked, result, [&asked, watched] {
      if (watched != nullptr) asked.AutoApplyWhileAsked = watched->AutoApplyMode;
    });
  }

  // The order of these members matters: the transport is built on the loop and the server on the
  // transport, and they are destroyed in reverse. The session pointer is borrowed; Start sets it.
  TMainLoop loop_;
  TClientCoreTransport transport_{nullptr, &loop_};
  TStandInServer server_{transport_};
  std::unique_ptr<TCoreCustomPlugin> plugin_;
  TRecordingSession* session_ = nullptr;
};

// Opens a stored declaration for each row and compares the exact class of the entity, not merely a
// base of it. Only the list form's source is a list, and only the desktop has layout kind 1, while
// the form kind is 2 in each row.
TEST_F(DesignFormTest, ThePluginMakesTheEntityOfTheFormsTypeAndKindWithAnOwnSourceOfItsClass) {
  Start();
  struct TCase {
    TFormType Type;
    TFormKind Kind;
    const TClassInfo* Made;
    bool List;
    int32_t LayoutKind;
  };
  const TCase cases[] = {
      {ftClass, fkObject, &TDesignObjectForm::StaticClass(), false, 2},
      {ftClass, fkList, &TDesignListForm::StaticClass(), true, 2},
      {ftDesktop, fkNone, &TDesignDesktop::StaticClass(), false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Made->Name);
    auto* form = dynamic_cast<TDesignCustomForm*>(Open(NewForm("Ф"_cp, c.Type, c.Kind)));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(&form->ClassType(), c.Made);
    EXPECT_EQ(form->GetFormKind(), 2);
    EXPECT_EQ(form->GetLayoutKind(), c.LayoutKind);
    TClDataSource& source = SourceOf(*form);
    EXPECT_EQ(form->DataSource(), &source);
    ASSERT_NE(source.GetClassAddr(), nullptr);
    EXPECT_EQ(source.GetClassAddr()->IDT, kRootType);
    EXPECT_EQ(source.GetIsList(), c.List);
    EXPECT_TRUE(source.DeleteProtect);
    EXPECT_TRUE(form->RefreshAction().Visible()) << "run mode shows the refresh action";
    form->Release();
  }
  // A constructor form is no designed data form: nobody loads it.
  EXPECT_EQ(ErrorOf([&] { Open(NewForm("К"_cp, ftConstruct, fkNone)); }), "Форма не загружена"_cp);
}

// Works on the first, empty opening, because that is when the grid is made. The margins are 10 on
// each side, hence a grid 20 narrower and 20 lower than the client panel.
TEST_F(DesignFormTest, ANewListFormGetsAGridOverItsClientAreaBoundToItsOwnSource) {
  Start();
  auto* form = dynamic_cast<TDesignListForm*>(Open(NewForm("Список"_cp, ftClass, fkList)));
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->GetEntityCount(), 1);
  // The qualified name calls the base's GetEntity directly, whatever the form's own class declares
  // under that name.
  auto* grid = dynamic_cast<TDGrid*>(form->TCustomScenarioEntity::GetEntity(0));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->DataSource(), &SourceOf(*form));
  ASSERT_NE(grid->Grid(), nullptr);
  EXPECT_EQ(grid->Grid()->Parent(), &form->Form()->ClientPanel());
  const TZnFormClientPanel& client = form->Form()->ClientPanel();
  EXPECT_EQ(grid->Grid()->Left(), 10);
  EXPECT_EQ(grid->Grid()->Top(), 10);
  EXPECT_EQ(grid->Grid()->Width(), client.Width() - 20);
  EXPECT_EQ(grid->Grid()->Height(), client.Height() - 20);
  Pump();
  Dump(*form->Form(), "new-list-form");
  // The client panel is held by reference, so its sizes are read anew below. The grid must match
  // the panel as it is after the resize and not the sizes seen above.
  form->Form()->SetBounds(0, 0, 500, 420);
  Pump();
  EXPECT_EQ(grid->Grid()->Width(), client.Width() - 20) << "the margins follow a resize";
  EXPECT_EQ(grid->Grid()->Height(), client.Height() - 20);
  auto* object = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Объект"_cp, ftClass, fkObject)));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetEntityCount(), 0) << "an object form starts empty";
  object->Release();
  form->Release();
}

// Each row opens a modification, closes the window and compares the commands sent. In the row with
// cancel, the create mode makes 25 answer true, the question appears, and mrCancel sends no 9: the
// log holds "25" alone and the form stays. In the edit mode 25 answers false, so "9 apply" follows
// with no question.
TEST_F(DesignFormTest, ClosingAsksOnlyForACreatedObjectAndEndsTheModificationAsAnswered) {
  Start();
  const TGUID guid = NewForm("Вещь"_cp, ftClass, fkObject);
  struct TCase {
    const char* Name;
    uint8_t Mode;
    int32_t Answer;  // 0: no question expected
    std::vector<std::string> Sent;
    bool Stays;
  };
  const TCase cases[] = {
      {"edit applies unasked", kDSModifyEdit, 0, {"25", "9 apply"}, false},
      {"new, cancel keeps all", kDSModifyCreate, mrCancel, {"25"}, true},
      {"new, no discards", kDSModifyCreate, mrNo, {"25", "9 cancel"}, false},
      {"new, yes applies", kDSModifyCreate, mrYes, {"25", "9 apply"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = OpenStored<TDesignObjectForm>(guid);
    ASSERT_NE(form, nullptr);
    TClDataSource& source = SourceOf(*form);
    // Set to a value other than aamOff, so that the test can see it turned off during the question
    // and put back afterwards.
    source.AutoApplyMode = aamApply;
    // The re-query gives the source its row before the modification begins, and Changed marks the
    // modification as having something to save. The Take that follows drops these preparing
    // commands, leaving only what the close itself sends.
    source.Requery();
    source.BeginModify(c.Mode, nullptr, false);
    source.Changed = true;
    server_.Take();
    TAsked asked;
    if (c.Answer != 0) Answer(asked, c.Answer, &source);
    form->Form()->Close();
    std::vector<std::string> sent;
    // Re-queries are left out of the comparison; the rows are about the question to the server and
    // the end of the modification.
    for (const std::string& line : server_.Take())
      if (line.rfind("102", 0) != 0) sent.push_back(line);
    EXPECT_EQ(sent, c.Sent);
    EXPECT_EQ(asked.Shown, c.Answer != 0);
    if (c.Answer != 0) {
      EXPECT_EQ(asked.Caption, "Закрытие формы"_cp);
      EXPECT_EQ(asked.Text, "Сохранить созданный объект ?"_cp);
      EXPECT_EQ(asked.Buttons, 28) << "Yes, No and Cancel";
      EXPECT_EQ(asked.AutoApplyWhileAsked, aamOff);
    }
    EXPECT_EQ(source.AutoApplyMode, aamApply) << "restored after the question";
    if (c.Stays) {
      EXPECT_TRUE(source.IsModifying()) << "the modification stays open";
      EXPECT_FALSE(form->Closing()) << "a later close is not ignored";
    }
    EXPECT_EQ(Alive(form), c.Stays);
    if (c.Stays) {
      // The kept form still has its modification open. It is cancelled before the release so that
      // nothing is left to decide, and the "9 cancel" it logs is dropped by the next OpenStored.
      source.EndModify(false, false);
      form->Release();
    }
  }
}

// The edit mode leads straight to the apply, which the server refuses with the given text. The
// error has to end as a notice and not escape from Close, and both closing marks have to be taken
// back, since a form that still counted as closing would ignore the second attempt.
TEST_F(DesignFormTest, AFailingEndOfTheModificationKeepsTheFormOpenAndShowsTheError) {
  TRecordedPrompts prompts;
  Start();
  auto* form = OpenStored<TDesignObjectForm>(NewForm("Вещь"_cp, ftClass, fkObject));
  ASSERT_NE(form, nullptr);
  TClDataSource& source = SourceOf(*form);
  source.Requery();
  source.BeginModify(kDSModifyEdit, nullptr, false);
  source.Changed = true;
  server_.FailEnd = "Поле не заполнено"_cp;
  form->Form()->Close();
  EXPECT_EQ(TRecordedPrompts::ErrorNotices(), (std::vector<std::string>{"Поле не заполнено"_cp}));
  EXPECT_FALSE(source.GetClosingFlag()) << "the closing mark is cleared";
  EXPECT_FALSE(form->Closing());
  EXPECT_TRUE(Alive(form));
  server_.FailEnd.clear();
  form->Form()->Close();
  EXPECT_FALSE(Alive(form)) << "a second close that succeeds frees it";
}

TEST_F(DesignFormTest, TheSourcesFinishClosesTheFormOnOkAndCancelOnly) {
  Start();
  const TGUID guid = NewForm("Вещь"_cp, ftClass, fkObject);
  // Each finish code gets a form of its own, because two of the three close it.
  for (const auto& [code, closes] : {std::pair{dsfOk, true}, std::pair{dsfApply, false}, std::pair{dsfCancel, true}}) {
    SCOPED_TRACE(code);
    auto* form = OpenStored<TDesignObjectForm>(guid);
    ASSERT_NE(form, nullptr);
    TModalCounter counter;
    form->GetCloseSignal()->Connect(SignalMethod<&TModalCounter::Fired>(&counter));
    SourceOf(*form).Finish(code);
    EXPECT_EQ(counter.Count, closes ? 1 : 0);
    // The form can still be used here although it may be closing: its release waits for the loop,
    // which runs only inside Alive. The counter is a local object, so it is disconnected before
    // that happens.
    form->GetCloseSignal()->DisconnectObject(&counter);
    EXPECT_EQ(Alive(form), !closes);
    if (!closes) form->Release();
  }
}

TEST_F(DesignFormTest, AnApplyThatClosesTheFormClosesItAndSaysSo) {
  Start();
  auto* form = OpenStored<TDesignObjectForm>(NewForm("Вещь"_cp, ftClass, fkObject));
  ASSERT_NE(form, nullptr);
  TClDataSource& source = SourceOf(*form);
  source.AutoApplyMode = aamApplyAndClose;
  source.Requery();
  source.BeginModify(kDSModifyEdit, nullptr, false);
  source.EndModify(true, false);
  // Has to be read before Alive runs the loop, because the form owns the source and takes it along
  // when it is freed.
  EXPECT_TRUE(source.ClosedByApply) << "the form told the source that it closed";
  EXPECT_FALSE(Alive(form));
}

// The form is stored and released first, so that each row opens it from its resource. A row gives
// its point in the parent's coordinates and Open receives it converted to the screen.
TEST_F(DesignFormTest, AFormAskedForAtAPointOpensThereInsideItsParent) {
  Start();
  const TGUID guid = NewForm("Вещь"_cp, ftClass, fkObject);
  auto* stored = OpenStored<TDesignObjectForm>(guid);
  ASSERT_NE(stored, nullptr);
  stored->Release();
  TWinControl* parent = session_->DesktopPanel();
  ASSERT_NE(parent, nullptr);
  struct TCase {
    TPoint Asked;  // in the parent's coordinates
    bool Clamped;
  };
  // The second point lies far outside the parent, so the window is moved back until its right and
  // bottom edges meet the parent's. In a parent 800 wide, a window 300 wide asked for at 5000
  // would stand at 500.
  for (const TCase& c : {TCase{TPoint{50, 40}, false}, TCase{TPoint{5000, 5000}, true}}) {
    SCOPED_TRACE(c.Asked.X);
    auto* form = dynamic_cast<TDesignObjectForm*>(Open(guid, nullptr, parent->ClientToScreen(c.Asked)));
    ASSERT_NE(form, nullptr);
    TZnForm& window = *form->Form();
    EXPECT_EQ(window.Left(), c.Clamped ? parent->Width() - window.Width() : c.Asked.X);
    EXPECT_EQ(window.Top(), c.Clamped ? parent->Height() - window.Height() : c.Asked.Y);
    EXPECT_TRUE(window.Visible());
    form->Release();
  }
}

TEST_F(DesignFormTest, TheFirstDataFocusesTheFirstEditStopOnce) {
  // A static initialised by a lambda, so the class is registered once per process even when the
  // test is repeated in the same run.
  static const bool registered = [] {
    GetScenarioEntityClasses().RegisterClass(TStopPanelEntity::StaticClass());
    return true;
  }();
  (void)registered;
  Start();
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  // The form is the owner given to the constructor, so the test doesn't delete the panels. The
  // entity is attached to the form before Realize, and the order of creation makes this one the
  // first edit stop.
  auto* first = new TStopPanelEntity(form);
  first->SetOwnerEntity(form);
  first->Realize();
  auto* second = new TStopPanelEntity(form);
  second->SetOwnerEntity(form);
  second->Realize();
  form->Form()->SetVisible(true);
  SourceOf(*form).Requery();
  EXPECT_EQ(form->Form()->ActiveControl(), nullptr) << "deferred";
  Pump();
  EXPECT_EQ(form->Form()->ActiveControl(), first->GetControl());
  // Moves the focus away by hand. If later data moved it too, the next re-query and Pump would
  // bring it back to the first panel.
  form->Form()->SetActiveControl(dynamic_cast<TWinControl*>(second->GetControl()), false);
  SourceOf(*form).Requery();
  Pump();
  EXPECT_EQ(form->Form()->ActiveControl(), second->GetControl()) << "only the first data moves the focus";
  form->Release();
}

TEST_F(DesignFormTest, TheHeaderNamesTheConfigurationTheResourceCameFrom) {
  Start();
  auto* form = OpenStored<TDesignObjectForm>(NewForm("Вещь"_cp, ftClass, fkObject));
  ASSERT_NE(form, nullptr);
  form->SetResourceName("Основная"_cp);
  // The setters alone are not relied on: UpdateControl is called after each of them before the
  // header is checked. In the second step the resource name is still set, so the loaded-from-file
  // mark has to win over it.
  form->UpdateControl();
  EXPECT_EQ(form->Form()->Header().Hint(), "Конфигурация: Основная"_cp);
  form->SetLoadedFromFile(true);
  form->UpdateControl();
  EXPECT_EQ(form->Form()->Header().Hint(), "") << "a loose resource file belongs to no configuration";
  form->Release();
}

// Drives the form only through the setting's signal. The rows follow one another on the same form:
// hiding leaves it enabled, the visible state shows it again but disabled, and the current state
// enables it.
TEST_F(DesignFormTest, ASettingsFormStatesShowDisableHideAndFreeTheForm) {
  Start();
  const TGUID guid = NewForm("Выбор"_cp, ftClass, fkList);
  // Declared before the form is opened and kept to the end of the test, since the form holds a
  // plain pointer to the setting.
  std::unique_ptr<TClientSetting> setting = session_->CreateSetting();
  auto* form = OpenStored<TDesignListForm>(guid, nullptr, setting.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Setting, setting.get());
  struct TCase {
    int32_t State;
    bool Visible;
    bool Enabled;
  };
  for (const TCase& c : {TCase{kSettingEntityHidden, false, true}, TCase{kSettingEntityVisible, true, false},
                         TCase{kSettingEntityCurrent, true, true}}) {
    SCOPED_TRACE(c.State);
    TSettingEntityState state{form, c.State};
    // The signal carries the address of a local state as an integer, so a receiver may read it
    // only while Fire runs.
    setting->OnEntityState().Fire(reinterpret_cast<intptr_t>(&state));
    EXPECT_EQ(form->Form()->Visible(), c.Visible);
    EXPECT_EQ(form->Form()->GetEnabled(), c.Enabled);
  }
  TSettingEntityState other{nullptr, kSettingEntityClosed};
  setting->OnEntityState().Fire(reinterpret_cast<intptr_t>(&other));
  EXPECT_TRUE(Alive(form)) << "a state for another entity changes nothing";
  TSettingEntityState closed{form, kSettingEntityClosed};
  setting->OnEntityState().Fire(reinterpret_cast<intptr_t>(&closed));
  EXPECT_FALSE(Alive(form));
}

// With an interval of 5000 nothing is sent by 4900, the first re-query shows at 5100, and 5000
// more bring exactly one further. Both flags are 1 in "102 r1 p1", unlike the "r0 p0" of a
// desktop's first fetch.
TEST_F(DesignFormTest, TheAutoUpdateTimerRefetchesOnTheVirtualClockInRunModeOnly) {
  Start();
  const TGUID guid = NewForm("Список"_cp, ftClass, fkList);
  auto* still = OpenStored<TDesignListForm>(guid);
  ASSERT_NE(still, nullptr);
  Backend().Advance(20000);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{}) << "interval 0 runs no timer";
  still->Release();

  // The interval is set on the empty form and saved with it, so the form that is opened afterwards
  // has to start its timer from the stored value.
  auto* form = OpenStored<TDesignListForm>(guid, [](TDesignListForm& f) { f.SetAutoUpdateInterval(5000); });
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->AutoUpdateInterval(), 5000) << "stored with the form";
  Backend().Advance(4900);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{});
  Backend().Advance(200);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r1 p1"});
  Backend().Advance(5000);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r1 p1"});
  session_->SetDesignMode(true);
  Backend().Advance(15000);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{}) << "design mode stops it";
  session_->SetDesignMode(false);
  // Returning to run mode starts a full new period. The 15000 spent in design mode are not made up
  // for: 5100 later there is one re-query, not several.
  Backend().Advance(5100);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r1 p1"});
  form->SetAutoUpdateInterval(0);
  Backend().Advance(15000);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{});
  form->Release();
}

TEST_F(DesignFormTest, CtrlRRefetchesWithTheNoticeAndRefreshAllWithout) {
  TRecordedPrompts prompts;
  Start();
  auto* form = OpenStored<TDesignObjectForm>(NewForm("Вещь"_cp, ftClass, fkObject));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->RefreshAction().GetShortCut(), ShortCut('R', 4));
  EXPECT_EQ(form->RefreshAction().Caption(), "Обновить данные"_cp);
  ASSERT_NE(form->Form()->FormActions(), nullptr);
  // The shortcut is run through the form's own action list, so this also proves that the refresh
  // action is in it.
  EXPECT_TRUE(form->Form()->FormActions()->ExecuteShortCut(ShortCut('R', 4), nullptr));
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r1 p1"});
  std::vector<std::string> notices;
  for (const TShownPrompt& p : ShownPrompts())
    if (p.Kind == TShownPrompt::pkNotice) notices.push_back(p.Text);
  EXPECT_EQ(notices, std::vector<std::string>{"Данные обновлены"_cp});
  // Clears the notice of the shortcut, so that the check for no prompts below speaks of RefreshAll
  // alone.
  ResetPrompts();
  form->RefreshAll();
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r1 p1"});
  EXPECT_TRUE(ShownPrompts().empty());
  EXPECT_TRUE(form->RefreshedOnce());
  session_->SetDesignMode(true);
  EXPECT_FALSE(form->RefreshAction().Visible()) << "shown in run mode only";
  form->Release();
}

// The size is kept in a configuration store named after the form's GUID, so two forms don't share
// a size. Both passes resize the window the same way and differ only in CanResize, and the one
// without it must leave no "Width" behind.
TEST_F(DesignFormTest, AResizableFormKeepsTheUsersSizeAndOtherFormsStoreNothing) {
  Start();
  for (bool canResize : {true, false}) {
    SCOPED_TRACE(canResize);
    const TGUID guid = NewForm("Размер"_cp, ftClass, fkObject);
    auto* form = OpenStored<TDesignObjectForm>(guid, [canResize](TDesignObjectForm& f) { f.CanResize = canResize; });
    ASSERT_NE(form, nullptr);
    const std::string store = "UserForm" + GUIDToHex(guid);
    EXPECT_EQ(form->SizeStoreName(), store);
    EXPECT_EQ((form->Form()->Options() & opBorderSizing) != 0, canResize) << "resizable only with CanResize";
    form->Form()->SetBounds(10, 10, 333, 222);
    form->Release();
    TConfigStore stored(store);
    if (!canResize) {
      EXPECT_EQ(stored.ReadCell("Width"), nullptr);
      continue;
    }
    ASSERT_NE(stored.ReadCell("Width"), nullptr);
    EXPECT_EQ(CellToInteger(stored.ReadCell("Width")), 333);
    EXPECT_EQ(CellToInteger(stored.ReadCell("Height")), 222);
    // With true as the fallback, a missing cell would fail this check, so it proves that the value
    // was really written.
    EXPECT_FALSE(CellToBool(stored.ReadCell("Maximized"), true));
    // Uses Open and not OpenStored, since the resource already exists and must not be saved a
    // second time before the size is checked.
    auto* again = dynamic_cast<TDesignObjectForm*>(Open(guid));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Form()->Width(), 333) << "read when run mode starts";
    EXPECT_EQ(again->Form()->Height(), 222);
    again->Release();
  }
}

TEST_F(DesignFormTest, WithoutAConstructorFormTheActionSaysSoAndWithOneItOpensIt) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  loader_.Answer = false;
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->ConstructorAction().Visible()) << "design mode shows it";
  EXPECT_EQ(ErrorOf([&] { form->OpenConstructorForm(); }),
            "Форма не назначена и не найдено ни одной доступной у класса"_cp);
  // In design mode the header's menu button runs the only visible item of the form's menu.
  TZnButton& menuButton = form->Form()->Header().IconButton();
  ASSERT_TRUE(menuButton.OnClick);
  EXPECT_EQ(ErrorOf([&] { menuButton.OnClick(menuButton); }),
            "Форма не назначена и не найдено ни одной доступной у класса"_cp);
  NewForm("Конструктор"_cp, ftConstruct, fkNone);
  loader_.Answer = true;  // the fixture's loader stands in for the constructor's plug-in
  // Counted from here, because starting a designer's session has already used the loader for its
  // desktop.
  const int32_t loads = loader_.Loads;
  form->OpenConstructorForm();
  EXPECT_EQ(loader_.Loads, loads + 1);
  loader_.Answer = false;
  session_->SetDesignMode(false);
  EXPECT_FALSE(form->ConstructorAction().Visible());
  form->Release();
}

// Exports a form with a known name and imports it into two targets. Each target is first given
// another name, so the name it has afterwards tells whether its resource was replaced.
TEST_F(DesignFormTest, ImportingAFormFileReplacesTheResourceAndReopensTheForm) {
  TRecordedPrompts prompts;
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  const TGUID source = NewForm("Образец"_cp, ftClass, fkObject);
  auto* model = dynamic_cast<TDesignObjectForm*>(Open(source));
  ASSERT_NE(model, nullptr);
  model->Name = "образец"_cp;
  model->SaveFormResource();
  model->Release();
  const std::string file = "form.znf";
  ExportForm(*OMGlobal(), TOMFormAddr(kRootType, source), file);

  auto* plugin = dynamic_cast<TDesignFormPlugin*>(plugin_.get());
  ASSERT_NE(plugin, nullptr);
  struct TCase {
    TFormKind Kind;
    std::vector<bool> Answers;
    bool Imported;
  };
  // The exported form is of the object kind. A list target differs, so there is one question,
  // answered with no, and nothing changes. An object target matches, so it is imported without
  // asking.
  for (const TCase& c : {TCase{fkList, {false}, false}, TCase{fkObject, {}, true}}) {
    SCOPED_TRACE(c.Imported);
    ResetPrompts();
    const TGUID target = NewForm("Цель"_cp, ftClass, c.Kind);
    auto* form = dynamic_cast<TDesignForm*>(Open(target));
    ASSERT_NE(form, nullptr);
    form->Name = "цель"_cp;
    // ImportSelected takes its target from the session's selection, so the form is made the
    // primary one first.
    session_->Selection().SetPrimary(form);
    // Lives for one pass of the loop, so the former dialog service is back before the next row
    // installs its own answer.
    TFileAnswer answer(file);
    for (bool a : c.Answers) ScriptPromptAnswers({a});
    plugin->ImportSelected();
    EXPECT_EQ(answer.Title, "Укажите файл формы для импорта ресурса"_cp);
    EXPECT_EQ(answer.Filter, "Формы (*.znf)|*.znf|Все Файлы|*.*"_cp);
    std::vector<std::string> questions, notices;
    // Whatever is not a question is counted as a notice, so an unexpected error prompt would fail
    // the comparisons below as well.
    for (const TShownPrompt& p : ShownPrompts())
      (p.Kind == TShownPrompt::pkQuestion ? questions : notices).push_back(p.Text);
    EXPECT_EQ(questions.size(), c.Answers.size()) << "asked only when the kinds differ";
    // An import reopens the form, so the old pointer can't be relied on. The form is looked up by
    // its GUID among the open ones; after a refusal that has to be the same entity.
    TCustomScenarioEntity* open = nullptr;
    for (int32_t i = 0; i < session_->OpenFormCount(); ++i)
      if (auto* f = dynamic_cast<TDesignForm*>(session_->GetOpenForm(i)); f != nullptr && f->FormAddr()->GUID == target)
        open = f;
    ASSERT_NE(open, nullptr);
    if (c.Imported) {
      EXPECT_EQ(open->Name, "образец"_cp);
      EXPECT_EQ(notices, std::vector<std::string>{"Форма успешно импортирована"_cp});
    } else {
      EXPECT_EQ(open, form) << "a refusal leaves the form as it was";
      EXPECT_EQ(open->Name, "цель"_cp);
      EXPECT_TRUE(notices.empty());
    }
    // The selection is cleared before the release, so that it doesn't keep pointing at a form that
    // is going away.
    session_->Selection().SetPrimary(nullptr);
    open->Release();
  }
}

// The selected entity is a panel inside the form and not the form itself, so the mapper has to
// find the form around it. Allowed and enabled are separate: the actions are offered here while
// two of them stay disabled.
TEST_F(DesignFormTest, TheMapperOffersTheFormActionsInsideADesignedForm) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  auto* inner = new TSessionPanelEntity(form);
  inner->SetOwnerEntity(form);
  TContextActions& context = session_->ContextActions();
  auto allowed = [&](std::string_view name) { return context.IsAllowed(session_->Actions().FindByName(name)); };
  session_->Selection().SetPrimary(inner);
  session_->MapContextActions();
  EXPECT_TRUE(allowed("FormProp"));
  EXPECT_TRUE(allowed("FormExportAction"));
  EXPECT_TRUE(allowed("FormImportAction"));
  auto* plugin = dynamic_cast<TDesignFormPlugin*>(plugin_.get());
  EXPECT_FALSE(plugin->PropsAction().Enabled()) << "no designer dialog behind it";
  EXPECT_FALSE(plugin->ExportAction().Enabled());
  session_->Selection().SetPrimary(nullptr);
  form->Release();
}

TEST_F(DesignFormTest, TheFormPageEditsResizingAndTheIntervalAndHidesResizingForDesktops) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  auto* form = dynamic_cast<TDesignListForm*>(Open(NewForm("Список"_cp, ftClass, fkList)));
  ASSERT_NE(form, nullptr);
  TPropPanelClasses pages = form->GetPropPanelClassList();
  EXPECT_NE(std::find(pages.begin(), pages.end(), &TFormPropPanel::StaticClass()), pages.end());
  TFormPropPanel page;
  page.SetParent(main_);
  page.SetEntity(form);
  EXPECT_EQ(page.Caption, "Свойства формы"_cp);
  EXPECT_TRUE(page.ResizeCheck().Visible());
  EXPECT_EQ(page.ResizeCheck().Checked(), 0);
  EXPECT_EQ(page.IntervalEdit().Value, 0);
  // Editing the page's controls is not enough; ApplyChanges carries the values to the form. The
  // interval is then proved by its effect: 3100 on the clock with a period of 3000 gives one
  // re-query.
  page.ResizeCheck().SetChecked(1);
  page.IntervalEdit().SetValue(3000);
  page.ApplyChanges();
  EXPECT_TRUE(form->CanResize);
  EXPECT_EQ(form->AutoUpdateInterval(), 3000);
  session_->SetDesignMode(false);
  Backend().Advance(3100);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r1 p1"}) << "the new interval runs in run mode";
  session_->SetDesignMode(true);

  auto* desktop = dynamic_cast<TDesignDesktop*>(Open(NewForm("Стол"_cp, ftDesktop, fkNone)));
  ASSERT_NE(desktop, nullptr);
  page.SetEntity(desktop);
  EXPECT_FALSE(page.ResizeCheck().Visible()) << "a desktop keeps the screen's size";
  // The page is a local object that outlives both forms, so it is detached before they are
  // released.
  page.SetEntity(nullptr);
  desktop->Release();
  form->Release();
}

TEST_F(DesignFormTest, ThePropertiesActionRunsTheDesignersDialogOnceItIsThere) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  auto* plugin = dynamic_cast<TDesignFormPlugin*>(plugin_.get());
  session_->Selection().SetPrimary(form);
  session_->MapContextActions();
  EXPECT_FALSE(plugin->PropsAction().Enabled());
  std::vector<std::string> asked;
  SetFormPropsDialog([&](TClientSession&, const TOMFormAddr& addr) {
    asked.push_back(GUIDToHex(addr.GUID));
    return true;
  });
  // Whether the action is enabled is decided while mapping, so installing the dialog shows only
  // after the actions are mapped again.
  session_->MapContextActions();
  EXPECT_TRUE(plugin->PropsAction().Enabled()) << "the dialog came after the session started";
  plugin->ShowPropsOfSelected();
  EXPECT_EQ(asked, std::vector<std::string>{GUIDToHex(form->FormAddr()->GUID)});
  // The installed dialog refers to the local list, so it is removed before the test returns.
  SetFormPropsDialog(nullptr);
  session_->Selection().SetPrimary(nullptr);
  form->Release();
}

TEST_F(DesignFormTest, ADesktopInRunModeFetchesItsSourcesOnceAndGreetsTheUser) {
  TRecordedPrompts prompts;
  Start();
  const TGUID guid = NewForm("Склад"_cp, ftDesktop, fkNone);
  auto* desktop = OpenStored<TDesignDesktop>(guid);
  ASSERT_NE(desktop, nullptr);
  // This line in the log comes from the second opening inside OpenStored, which empties the log
  // only before it. Exactly one entry means that loading and entering run mode did not each fetch.
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r0 p0"}) << "one fetch on load";
  EXPECT_TRUE(desktop->RefreshedOnce());
  EXPECT_EQ(desktop->Caption(), "Рабочий стол \"Склад\""_cp);
  ASSERT_NE(desktop->Panel(), nullptr);
  EXPECT_TRUE(desktop->Panel()->Visible());
  EXPECT_EQ(desktop->Panel()->Parent(), session_->DesktopPanel());
  bool greeted = false;
  for (const TShownPrompt& p : ShownPrompts())
    if (p.Kind == TShownPrompt::pkNotice && p.Caption == "Добро пожаловать в ..."_cp && p.Text == "Склад"_cp)
      greeted = true;
  EXPECT_TRUE(greeted);
  // Back in run mode a desktop fetched once fetches every source of the session again.
  session_->SetDesignMode(true);
  // Drops whatever the switch to design mode sent, so that the next check sees the return to run
  // mode alone.
  server_.Take();
  session_->SetDesignMode(false);
  EXPECT_EQ(server_.Take(), std::vector<std::string>{"102 r0 p0"});
  desktop->Release();
}


// --- The header tools, the size grip, sources that come later ---------------------------

// The screen point of a control's point.
TPoint ScreenPointOf(TWinControl& control, int32_t x, int32_t y) {
  return THeadlessBackend::At(control.Handle(), TPoint{x, y});
}

TEST_F(DesignFormTest, TheHeadersClickSelectsTheFormAndItsDoubleClickOpensThePropertiesInDesignModeOnly) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  // Clear of the designer's stand-in desktop, a plain panel at the top-left corner.
  form->Form()->SetBounds(100, 80, 400, 300);
  form->Form()->SetVisible(true);
  Pump();
  TZnFormHeader& header = form->Form()->Header();
  ASSERT_GE(header.LineCount(), 1);
  const TRect line = header.LineRect(0);
  // The middle of the caption's first line, in the header's own coordinates. The selection records
  // the click in screen coordinates, hence the conversion in the check below.
  const TPoint at{(line.Left + line.Right) / 2, (line.Top + line.Bottom) / 2};

  Click(header, at.X, at.Y);
  EXPECT_EQ(session_->Selection().Primary(), form) << "a click selects the form";
  EXPECT_EQ(session_->Selection().ClickPoint, ScreenPointOf(header, at.X, at.Y));
  session_->Selection().SetPrimary(nullptr);

  std::vector<std::string> asked;
  bool confirm = false;
  // Both locals are captured by reference, so each row can change the dialog's answer and empty
  // its record without installing it again.
  SetFormPropsDialog([&](TClientSession&, const TOMFormAddr& addr) {
    asked.push_back(GUIDToHex(addr.GUID));
    return confirm;
  });
  const std::string guid = GUIDToHex(form->FormAddr()->GUID);
  struct TCase {
    bool Design;
    bool Confirm;
    size_t Asked;
    bool Refreshed;
  };
  // A confirmed dialog refreshes the caption and a refused one leaves the "stale" text. In run
  // mode the dialog isn't asked at all, even though it would confirm.
  for (const TCase& c : {TCase{true, false, 1, false}, TCase{true, true, 1, true}, TCase{false, true, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << "design " << c.Design << " confirm " << c.Confirm);
    session_->SetDesignMode(c.Design);
    asked.clear();
    confirm = c.Confirm;
    // A caption that only a refresh puts right.
    form->Form()->GetCaption()->SetText("stale");
    Pump();
    // Two clicks with no step of the virtual clock between them make a double click.
    Click(header, at.X, at.Y);
    Click(header, at.X, at.Y);
    // The vector holds the GUID as many times as the row expects questions: one entry for 1, none
    // for 0.
    EXPECT_EQ(asked, std::vector<std::string>(c.Asked, guid));
    EXPECT_EQ(form->Form()->GetCaption()->Text(), c.Refreshed ? form->GetFormName() : std::string("stale"));
    session_->Selection().SetPrimary(nullptr);
  }
  SetFormPropsDialog(nullptr);
  form->Release();
}

TEST_F(DesignFormTest, ThePressedMenuButtonShowsTheMenuAtTheMouseOrRunsTheOnlyItemInDesignMode) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  loader_.Answer = false;
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  // Clear of the designer's stand-in desktop, a plain panel at the top-left corner.
  form->Form()->SetBounds(100, 80, 400, 300);
  form->Form()->SetVisible(true);
  Pump();
  TZnButton& menuButton = form->Form()->Header().IconButton();
  ASSERT_TRUE(menuButton.Visible());
  ASSERT_GT(menuButton.Width(), 0);
  const TPoint middle{menuButton.Width() / 2, menuButton.Height() / 2};

  // Design mode: the constructor action is the only visible item, run at once.
  Click(menuButton, middle.X, middle.Y);
  // The press goes through the message loop, so the error ends up in the fixture's list. When a
  // test calls OnClick directly, the same error reaches the caller as an exception.
  EXPECT_EQ(Errors, std::vector<std::string>{"Форма не назначена и не найдено ни одной доступной у класса"_cp});
  Errors.clear();
  NewForm("Конструктор"_cp, ftConstruct, fkNone);
  loader_.Answer = true;
  const int32_t loads = loader_.Loads;
  Backend().Advance(1000);  // a second press at once would be a double click
  Click(menuButton, middle.X, middle.Y);
  EXPECT_EQ(loader_.Loads, loads + 1) << "the constructor form opened";
  loader_.Answer = false;

  // Run mode: the menu shows at the mouse, even with one visible item.
  session_->SetDesignMode(false);
  Pump();
  ASSERT_NE(form->FormMenu(), nullptr);
  bool shown = false;
  TPoint shownAt{-1, -1};
  // Looks for the menu whenever the loop is idle and returns until it shows. Then it notes where
  // the window stands and queues Escape, which closes the menu so that the test can go on.
  Backend().AddIdleAction([&] {
    TZnPopupMenu* menu = form->FormMenu();
    if (menu == nullptr || !menu->IsShowing()) return;
    shown = true;
    shownAt = THeadlessBackend::At(menu->Window(), TPoint{0, 0});
    Backend().QueueKey(VK_ESCAPE);
  });
  const TPoint screen = ScreenPointOf(menuButton, middle.X, middle.Y);
  Backend().Advance(1000);
  Click(menuButton, middle.X, middle.Y);
  EXPECT_TRUE(shown);
  EXPECT_EQ(shownAt, screen);
  EXPECT_TRUE(Errors.empty());
  form->Release();
}

TEST_F(DesignFormTest, TheOverrideButtonOfAnInheritedFormAsksAndMakesTheFormTheClassesOwn) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  // A form of the standard store's class that has descendants: they inherit it.
  constexpr int32_t kParentType = 31;
  const TGUID guid = NewForm("Общая"_cp, ftClass, fkObject, kParentType);
  std::shared_ptr<TOMType> heir;
  // Walks the descendants of the parent class; the type starts empty and NextDescendant moves it
  // on. Each one's form list is reset before the lookup, or it might not include the form just
  // stored. The first descendant that finds the form is used.
  for (std::shared_ptr<TOMType> parent = OMGlobal()->GetType(kParentType), type; parent->NextDescendant(type);) {
    type->ResetForms();
    if (type->FindFormByGUID(guid) != nullptr) {
      heir = type;
      break;
    }
  }
  ASSERT_NE(heir, nullptr);
  ASSERT_TRUE(heir->FindFormByGUID(guid)->IsInherited());

  TFormLoadParams ownParams(std::make_unique<TOMFormAddr>(kParentType, guid));
  session_->OpenForm(ownParams);
  auto* own = dynamic_cast<TDesignObjectForm*>(ownParams.FormEntity);
  ASSERT_NE(own, nullptr);
  auto* ownButton = dynamic_cast<TZnButton*>(own->OverrideButton());
  ASSERT_NE(ownButton, nullptr);
  EXPECT_FALSE(ownButton->Visible()) << "the class's own form has nothing to override";
  own->Release();

  // The same GUID as before but with the heir's type id. It is this pair that makes the form an
  // inherited one here, while under its own class the button stays hidden.
  TFormLoadParams params(std::make_unique<TOMFormAddr>(heir->Id, guid));
  session_->OpenForm(params);
  auto* form = dynamic_cast<TDesignObjectForm*>(params.FormEntity);
  ASSERT_NE(form, nullptr);
  form->Form()->SetVisible(true);
  Pump();
  auto* button = dynamic_cast<TZnButton*>(form->OverrideButton());
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->Visible());
  EXPECT_EQ(button->Hint(), "Форма предка!\rНажмите чтобы переопределить."_cp);
  // No has to come before yes: after a refusal the button is still there to be pressed again,
  // while consent makes the form the heir's own and hides it.
  for (int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    TAsked asked;
    Answer(asked, answer);
    Backend().Advance(1000);  // two presses at once would be a double click
    ClickButton(*button);
    EXPECT_TRUE(asked.Shown);
    EXPECT_EQ(asked.Caption, "Переопределить форму"_cp);
    EXPECT_EQ(asked.Text, "Продолжить ?"_cp);
    // The type and the form are looked up afresh, so that the check sees the model as it is after
    // the answer and not a state held from before.
    const bool redefined = OMGlobal()->GetType(heir->Id)->FindFormByGUID(guid)->IsRedefined();
    EXPECT_EQ(redefined, answer == mrYes);
    EXPECT_EQ(button->Visible(), answer != mrYes);
  }
  session_->SetDesignMode(false);
  form->RefreshCaption();
  EXPECT_FALSE(button->Visible()) << "never shown in run mode";
  form->Release();
}

TEST_F(DesignFormTest, TheMenuButtonNamesTheConfigurationInDesignModeOnly) {
  Start(kUserKindDesigner);
  session_->SetDesignMode(true);
  auto* form = dynamic_cast<TDesignObjectForm*>(Open(NewForm("Вещь"_cp, ftClass, fkObject)));
  ASSERT_NE(form, nullptr);
  form->SetResourceName("Основная"_cp);
  form->UpdateControl();
  TZnButton& menuButton = form->Form()->Header().IconButton();
  EXPECT_EQ(menuButton.Hint(), "Конфигурация: Основная"_cp);
  EXPECT_TRUE(menuButton.ShowHint());
  session_->SetDesignMode(false);
  // The text of the hint stays in place; only its showing follows the mode. It comes back below
  // without the name being set again.
  EXPECT_FALSE(menuButton.ShowHint()) << "not in run mode";
  session_->SetDesignMode(true);
  EXPECT_TRUE(menuButton.ShowHint());
  form->SetLoadedFromFile(true);
  form->UpdateControl();
  EXPECT_FALSE(menuButton.ShowHint()) << "no configuration, no hint";
  form->Release();
}

TEST_F(DesignFormTest, TheSizeGripShowsInRunModeOnAResizableFormAndSizesItByTheCorner) {
  Start();
  struct TCase {
    bool CanResize;
    bool Design;
    bool Shown;
  };
  const TGUID guid = NewForm("Размер"_cp, ftClass, fkObject);
  for (const TCase& c : {TCase{true, false, true}, TCase{false, false, false}, TCase{true, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "resize " << c.CanResize << " design " << c.Design);
    // An earlier row may have left the session in design mode. Each form is opened in run mode and
    // the row's mode is applied afterwards, so the grip has to react to the change on an open
    // form.
    session_->SetDesignMode(false);
    auto* form = OpenStored<TDesignObjectForm>(guid, [&c](TDesignObjectForm& f) { f.CanResize = c.CanResize; });
    ASSERT_NE(form, nullptr);
    session_->SetDesignMode(c.Design);
    TZnForm& window = *form->Form();
    window.SetBounds(20, 20, 300, 200);
    window.SetVisible(true);
    Pump();
    TZnCustomPanel* grip = form->SizeGrip();
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->Visible(), c.Shown);
    if (!c.Shown) {
      form->Release();
      continue;
    }
    const TZnFormClientPanel& client = window.ClientPanel();
    EXPECT_EQ(grip->Parent(), &client);
    // Both offsets are measured from the far edges of the client panel, so the same formula is
    // checked again after the window has grown.
    EXPECT_EQ(grip->Left(), client.Width() - kSizeGripSide);
    EXPECT_EQ(grip->Top(), client.Height() - kSizeGripSide);
    Dump(window, "form-size-grip");
    // The corner dot: dark with its light shadow below and right of it.
    EXPECT_EQ(PixelAt(Backend().Snapshot(grip->Handle()), 8, 8), static_cast<TColor>(0x808080));
    EXPECT_EQ(PixelAt(Backend().Snapshot(grip->Handle()), 10, 10), static_cast<TColor>(0xFFFFFF));
    // The drag ends 40 right and 30 below its start, so 300 by 200 becomes 340 by 230. The middle
    // move, 20 and 10 away, checks that each step counts from the start of the drag: if the steps
    // were added up, the result would be 360 by 240.
    const TPoint from = ScreenPointOf(*grip, 6, 6);
    Backend().QueueMouseDown(from);
    Backend().QueueMouseMove(TPoint{from.X + 20, from.Y + 10});
    Backend().QueueMouseMove(TPoint{from.X + 40, from.Y + 30});
    Backend().QueueMouseUp(TPoint{from.X + 40, from.Y + 30});
    Pump();
    EXPECT_EQ(window.Width(), 340);
    EXPECT_EQ(window.Height(), 230);
    EXPECT_EQ(window.Left(), 20) << "the corner sizes by the right and bottom sides only";
    EXPECT_EQ(window.Top(), 20);
    EXPECT_EQ(grip->Left(), client.Width() - kSizeGripSide) << "the grip stays in the corner";
    EXPECT_EQ(grip->Top(), client.Height() - kSizeGripSide);
    form->Release();
  }
  session_->SetDesignMode(false);
}

TEST_F(DesignFormTest, ASourceAddedAfterLoadingIsFollowedLikeTheFormsOwn) {
  Start();
  auto* form = OpenStored<TDesignObjectForm>(NewForm("Вещь"_cp, ftClass, fkObject));
  ASSERT_NE(form, nullptr);
  // Made after the form was loaded, so the form can't have connected to it while loading.
  auto* added = dynamic_cast<TClDataSource*>(form->CreateOwnDataSource(true));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(form->FormSources().size(), 2u);
  // The finish that keeps the form open is tried first, since the second one frees the form and
  // the added source with it.
  added->Finish(dsfApply);
  EXPECT_TRUE(Alive(form)) << "an apply that goes on keeps the form";
  added->Finish(dsfOk);
  EXPECT_FALSE(Alive(form)) << "the new source's end of the edit closes the form";
}

}  // namespace
}  // namespace zn::testing
