// The grid over a client list source whose server half runs in a server session of the
// test host, over TCP on 127.0.0.1, on the standard store in a folder. The model: "Вещь"
// with "Имя" and a required "Код" (a required option of the client source), 30 objects in
// the root's list "Вещи"; the users "admin"/"p" and "readonly"/"r". The grid's columns are
// attribute parts on "Имя" and "Код" with AutoApply off; the user's keys go to the grid
// and its editors. The store is read in a fresh read transaction of the test before and
// after; what the user is shown is read from the message routines' scripted answers.
// The client half runs in the program's own client application on the connection's loop,
// so a dropped connection takes the application's path: the error, then the session ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The store fixture first: its headers name ::testing from inside zn, before the form
// fixtures declare zn::testing.
#include "session/datasource/tests/ServerDSFixture.h"
// Then the window layer's.
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "dataparts/tests/GridStoreSupport.h"
#include "dataparts/tests/MessageBoxAnswer.h"
#include "foundation/LongJobMan.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/transport/AppSignals.h"
#include "shell/DataField.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// The client application of the program with the test's desktop as its main panel, where
// designed forms open.
class TTcpClientApp : public TClientApplication {
  ZN_CLASS(TTcpClientApp, TClientApplication)

 public:
  using TClientApplication::TClientApplication;
  TZnCustomPanel* GetMainPanel() override { return MainPanel; }
  TZnCustomPanel* MainPanel = nullptr;
};

// The client session of the test: it says when it goes, before its sources go with it, so
// that the form over them goes first, as a session's own forms do.
class TTcpClientSession : public TClientSession {
  ZN_CLASS(TTcpClientSession, TClientSession)

 public:
  using TClientSession::TClientSession;
  ~TTcpClientSession() override {
    if (Going) Going();
  }
  std::function<void()> Going;
};

class GridTcpTest : public ServerDSTest {
 protected:
  bool OverTcp() const override { return true; }
  // The standard store in the test's folder.
  std::unique_ptr<TObjServParams> ServiceParams() override {
    std::unique_ptr<TObjServParams> params = MemoryParams();
    params->InMemory = false;
    params->WorkFolder = folder_ + "/W";
    params->RollbackFolder = folder_ + "/R";
    return params;
  }
  void ExtendModel(TDeclaration& decl) override {
    TType& root = *decl.GetType(30);
    TType* text = decl.GetType(kStringIdt);
    thingT_ = AddType(decl, "Вещь"_cp, tkClass, {31});
    things_ = AddAttr(root, "Вещи"_cp, thingT_, PhysExternalListOuter);
    AddAttr(*thingT_, "Тип"_cp, number_);
    AddAttr(*thingT_, "Удален"_cp, decl.GetType(4));
    AddAttr(*thingT_, "Сам"_cp, thingT_, PhysOuter);
    super_ = AddAttr(*thingT_, "суперобъект"_cp, &root, PhysOuter);
    super_->OppositeAttr = things_;
    name_ = AddAttr(*thingT_, "Имя"_cp, text);
    code_ = AddAttr(*thingT_, "Код"_cp, text);
    for (int32_t idt = 1; idt <= decl.Types().Count(); ++idt)
      if (TType* type = decl.TypeOrNil(idt); type != nullptr && type->AtomClass() == nullptr)
        type->SetAtomClass(TMetaStructAlteration::AtomClassOfType(decl, idt));
  }

  void SetUp() override {
    folder_ = CreatePrivateTempFile("", "gridtcp", "");
    DeleteFile(folder_);
    ASSERT_TRUE(ForceDirectories(folder_));
    // Store operations announce long jobs; the tests run without the job manager.
    SetLongJobManagerFolderForTests(folder_);
    windows_.Start();
    RegisterAppSignals();
    ServerDSTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDataParts();
    RegisterAttrPart();
    RegisterDataFields();
    RegisterGrid();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    prompts_ = std::make_unique<zn::testing::TRecordedPrompts>();
    ShowLoopErrors(true);
    Modify([&] {
      CreateUserObject("readonly", "r");
      for (int32_t i = 0; i < 30; ++i) {
        TActionCreateNewObject create;
        create.SetTypeId(thingT_->IDT);
        ASSERT_TRUE(Context().ExecuteAction(create));
        std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(create.Ido());
        Data().SetValue(*object, *name_, nullptr, 0, 0, nullptr,
                        TAtomString::CreateValue("Вещь "_cp + std::to_string(i)).get(), 0);
        Data().SetValue(*object, *code_, nullptr, 0, 0, nullptr,
                        TAtomString::CreateValue("K" + std::to_string(i)).get(), 0);
      }
    });
  }

  void TearDown() override {
    DropForm();
    if (app_) {
      app_->SetSession(nullptr);
      Settle();
      client_->Transport->Disconnect();
    }
    app_.reset();
    UnregisterAppSignals();
    if (reader_) {
      reader_->PopContext();
      reader_->Leave();
      reader_.reset();
    }
    ShowLoopErrors(false);
    prompts_.reset();
    UnregisterGrid();
    UnregisterDataFields();
    UnregisterAttrPart();
    UnregisterDataParts();
    ServerDSTest::TearDown();
    windows_.Stop();
    SetLongJobManagerFolderForTests("");
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(folder_), ignored);
  }

  // --- The client ---------------------------------------------------------------------

  // A second connection logged in as the user, its client session and a grid on a form
  // over a list source of "Вещь" in the root's list, "Код" required.
  void Open(std::string_view user, std::string_view password) {
    Connect(user, password);
    if (HasFatalFailure()) return;
    source_ = group().AddSource();
    ShowThings(*source_, true);
    MakeGrid();
  }
  // A second connection logged in as the user and its client session in the client
  // application.
  void Connect(std::string_view user, std::string_view password) {
    // The client decodes the rows it is sent beside the store: its reader keeps a read
    // context of its own on the test's thread, taken afresh before each step of the loops.
    reader_ = std::make_unique<TSCSeance>(&Engine());
    reader_->Enter(false);
    reader_->PushContext();
    client_ = std::make_unique<TTestClient>();
    // The application makes its own client transport on the loop and takes the loop's
    // messages: the frames and the loss of the connection.
    app_ = std::make_unique<TTcpClientApp>(nullptr, &client_->Loop);
    app_->StopFileFolder = folder_;
    app_->MainPanel = &windows_.Desktop();
    client_->Transport = app_->GetTransport();
    client_->Transport->Connect(host_->Address());
    client_->Transport->Call("TestLogin", 1, {user, password});
    ASSERT_TRUE(host_->WithApp(1, [&](TServerApplication& app) {
      ASSERT_NE(app.GetSession(), nullptr);
      app.GetSession()->GetDSGroup()->Global = global_.get();
    }));
    auto* session = new TTcpClientSession(*app_);
    session->Going = [this] {
      DropForm();
      session_ = nullptr;
    };
    session_ = session;
    app_->SetSession(session_);
    group().Global = global_.get();
    group().SetTransport(client_->Transport);
    session_->UpdateRunMode();
  }
  // The source lists "Вещь" in the root's list "Вещи"; "Код" is required when asked.
  void ShowThings(zn::TClDataSource& source, bool codeRequired) {
    source.SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
    source.SetIsList(true);
    if (codeRequired) {
      auto required = std::make_unique<TDSAttrOption>();
      required->SetAttrAddr(Addr(*code_));
      required->SetRequired(true);
      source.AttrOptions().Add(std::move(required));
    }
    TDSLink* link = source.CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(30, 0, things_->IDA));
    link->SetSlaveRefAddr(Addr(*super_));
    Settle();
    source.SetLinkObject(*link, TOMDObjAddr::CreateByID(kRootObjectIdo).get());
  }
  TDSClGroup& group() const { return session_->GetDSGroup(); }
  // The form with its grid, then the source, before the session goes.
  void DropForm() {
    designed_.reset();
    listSource_ = nullptr;
    form_.reset();
    grid_ = nullptr;
    columns_.clear();
    delete source_;
    source_ = nullptr;
  }
  std::unique_ptr<TOMAttrAddr> Addr(const TAttr& attr) const {
    return std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, attr.IDA);
  }

  void MakeGrid() {
    form_ = MakeDataForm(windows_.Desktop(), 600, 400);
    grid_ = AddGrid(*form_, session_, source_);
    grid_->Grid()->SetBounds(10, 10, 400, 200);
    grid_->Grid()->SetVisible(true);
    ShowColumns(*source_);
  }
  // The grid gets the columns "Имя" and "Код" and shows the source's rows.
  void ShowColumns(zn::TClDataSource& source) {
    for (TAttr* attr : {name_, code_}) columns_.push_back(AddAttrColumn(*grid_, Addr(*attr)));
    windows_.Pump();
    grid_->UpdateRunState();
    source.Requery(false);
    Settle();
  }

  // A new designed list form of the session, shown in the application's main panel: its
  // own source lists "Вещь" in the root's list and its grid shows "Имя" and "Код". The
  // form is owned by the fixture until it frees itself on closing.
  TDesignListForm& OpenListForm() {
    designed_ = std::make_unique<TComponent>();
    columns_.clear();
    auto* form = new TDesignListForm(designed_.get());
    form->SetSession(session_);
    form->SetState(form->State() | kEntityFormEntity);
    form->Realize();
    form->Form()->SetBounds(0, 0, 600, 400);
    form->Form()->SetVisible(true);
    windows_.Pump();
    EXPECT_EQ(form->FormSources().size(), 1u);
    EXPECT_EQ(form->GetEntityCount(), 1);
    grid_ = dynamic_cast<TDGrid*>(form->TCustomScenarioEntity::GetEntity(0));
    EXPECT_NE(grid_, nullptr);
    if (grid_ == nullptr || form->FormSources().empty()) return *form;
    zn::TClDataSource& source = *form->FormSources().at(0);
    ShowThings(source, false);
    ShowColumns(source);
    listSource_ = &source;
    return *form;
  }

  // What the loops hold: the frames of the connection, the deferred calls, the paint.
  void Settle() {
    Refresh();
    for (int32_t i = 0; i < 3; ++i) {
      client_->Deliver();
      windows_.Pump();
    }
  }
  void GridKey(uint16_t key, uint8_t shift = 0) {
    if (!grid_->Grid()->Focused()) ::zn::SetFocus(grid_->Grid()->Handle());
    EditorKey(key, shift);
  }
  void EditorKey(uint16_t key, uint8_t shift = 0) {
    Refresh();
    windows_.Key(key, shift);
    Settle();
  }
  void Type(std::string_view text) {
    windows_.Backend().QueueText(text);
    Settle();
  }
  std::string Shown(int32_t column) const {
    ZnGridCtrl::TGridCell* cell = grid_->Grid()->GetCell(TPoint{column, grid_->Grid()->FocusedCell().Y});
    return cell != nullptr ? cell->GetText().Text() : std::string("<none>");
  }
  TDGridEdit& Column(int32_t i) const { return *columns_.at(static_cast<size_t>(i)); }

  // The host drops every connection; its serving threads end with their sessions. The
  // client application learns of it from its loop: it shows the error once and ends the
  // session, and its transport is left inactive and disconnected.
  void LoseConnection() {
    host_->Stop();
    EXPECT_EQ(host_->Finished(), 2);
    ASSERT_TRUE(Eventually([&] {
      Settle();
      return app_->GetSession() == nullptr;
    })) << "the session ends";
    EXPECT_EQ(session_, nullptr);
    Settle();
    EXPECT_EQ(Errors(), Strings{"Произошел разрыв соединения с сервером."_cp}) << "shown once";
    EXPECT_FALSE(app_->GetTransport()->IsConnected());
    EXPECT_FALSE(app_->GetTransport()->Active);
  }
  // The texts of the error messages shown so far.
  static Strings Errors() {
    Strings texts;
    for (const TShownPrompt& prompt : ShownPrompts())
      if (prompt.Kind == TShownPrompt::pkError) texts.push_back(prompt.Text);
    return texts;
  }

  // The client's reader reads the store as it is now.
  void Refresh() {
    if (!reader_) return;
    reader_->PopContext();
    reader_->Leave();
    reader_->Enter(false);
    reader_->PushContext();
  }

  // --- The store ----------------------------------------------------------------------

  // Every object of the root's list with its "Имя" and "Код", read in a fresh read
  // transaction of the test.
  std::map<uint32_t, std::pair<std::string, std::string>> Stored() {
    std::map<uint32_t, std::pair<std::string, std::string>> objects;
    if (reader_) reader_->PopContext();
    Read([&] {
      for (uint32_t ido : LiveListed(kRootObjectIdo, *things_))
        objects[ido] = {GetObjString(ido, name_->IDA, 0), GetObjString(ido, code_->IDA, 0)};
    });
    if (reader_) reader_->PushContext();
    return objects;
  }

  std::string folder_;
  TGridWindows windows_;
  TType* thingT_ = nullptr;
  TAttr* things_ = nullptr;
  TAttr* super_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* code_ = nullptr;
  std::unique_ptr<TSCSeance> reader_;
  std::unique_ptr<TTestClient> client_;
  std::unique_ptr<TTcpClientApp> app_;
  TClientSession* session_ = nullptr;   // the application's
  zn::TClDataSource* source_ = nullptr;  // the group's
  std::unique_ptr<zn::testing::TSessionPanelEntity> form_;
  std::unique_ptr<TComponent> designed_;  // owns a designed form while it is open
  zn::TClDataSource* listSource_ = nullptr;  // the designed form's
  std::unique_ptr<zn::testing::TRecordedPrompts> prompts_;
  TDGrid* grid_ = nullptr;
  std::vector<TDGridEdit*> columns_;
};

TEST_F(GridTcpTest, TheStoreHoldsTheObjectsAndTheGridShowsThem) {
  const auto before = Stored();
  ASSERT_EQ(before.size(), 30u);
  Open("admin", "p");
  EXPECT_EQ(Shown(0), "Вещь 0"_cp);
  EXPECT_EQ(Shown(1), "K0");
}

TEST_F(GridTcpTest, AReadOnlyUsersEditIsRefusedAndTheStoreStaysAsItWas) {
  const auto before = Stored();
  Open("readonly", "r");
  GridKey(VK_RETURN);
  ASSERT_NE(Column(0).Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_RETURN);
  // The server refuses the value of a user who may not modify; the user is told.
  EXPECT_EQ(zn::testing::TRecordedPrompts::ErrorNotices(), Strings{"user cant modify"});
  EXPECT_EQ(Stored(), before);
  GridKey(VK_ESCAPE);
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(Stored(), before);
}

TEST_F(GridTcpTest, ACancelledEditorWritesNothingAndTheCellShowsTheStoredTextAgain) {
  const auto before = Stored();
  Open("admin", "p");
  GridKey(VK_RETURN);
  ASSERT_NE(Column(0).Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_ESCAPE);
  EXPECT_EQ(Column(0).Editor(), nullptr);
  EXPECT_EQ(Shown(0), "Вещь 0"_cp);
  GridKey(VK_ESCAPE);
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(Stored(), before);
}

// Every value command commits on its own: when the connection drops in the middle of an
// edit, the server session ends the modification without applying it, and the store
// keeps the value written and nothing else; the client says the connection broke and
// ends its session.
TEST_F(GridTcpTest, ALostConnectionDuringAnEditKeepsTheCommittedValueAndNothingElse) {
  auto expected = Stored();
  Open("admin", "p");
  const uint32_t edited = const_cast<TOMDObjAddr*>(source_->GetCurrentObjAddr())->GetDataAddr().GetIdo();
  ASSERT_EQ(expected.count(edited), 1u);
  GridKey(VK_RETURN);
  ASSERT_NE(Column(0).Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_RETURN);
  ASSERT_NE(Column(1).Editor(), nullptr) << "the value was written and the edit went on";
  Type("K77");
  LoseConnection();
  expected[edited].first = "Стол"_cp;
  EXPECT_EQ(Stored(), expected);
}

// A new object whose required "Код" was left empty is not applied: the user is told, the
// modification and the typed name stay until Esc gives up, and then nothing is stored.
TEST_F(GridTcpTest, ARequiredCodeLeftEmptyKeepsTheNewObjectUntilEscThenNothingIsStored) {
  const auto before = Stored();
  Open("admin", "p");
  GridKey(VK_INSERT);
  ASSERT_TRUE(source_->IsModifying());
  ASSERT_NE(Column(0).Editor(), nullptr) << "the create edits the first column";
  Type("Стол"_cp);
  EditorKey(VK_RETURN, kCtrlBit);
  EXPECT_EQ(zn::testing::TRecordedPrompts::ErrorNotices(),
            Strings{"Применение невозможно:\rПоле \"Код\" не заполнено"_cp});
  EXPECT_TRUE(source_->IsModifying());
  EXPECT_EQ(Shown(0), "Стол"_cp);
  if (Column(0).Editor() != nullptr) EditorKey(VK_ESCAPE);
  GridKey(VK_ESCAPE);
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(Stored(), before) << "no new object";
}

// The connection drops while a new object is open with its name committed: the client
// says so and ends its session, and once the server session has ended the new object is
// gone and every other object is as before.
TEST_F(GridTcpTest, ALostConnectionDuringACreateLeavesNoNewObject) {
  const auto before = Stored();
  Open("admin", "p");
  GridKey(VK_INSERT);
  ASSERT_TRUE(source_->IsModifying());
  ASSERT_NE(Column(0).Editor(), nullptr);
  Type("Стол"_cp);
  EditorKey(VK_RETURN);
  ASSERT_NE(Column(1).Editor(), nullptr) << "the name was written and the edit went on";
  EXPECT_EQ(zn::testing::TRecordedPrompts::ErrorNotices(), Strings{});
  LoseConnection();
  EXPECT_EQ(Stored(), before);
}


// Closing a designed list form while a new object is open with its name written asks
// whether to keep the object: No discards it, Yes keeps it in the store, Cancel keeps the
// form and the modification, whose object (written command by command) stays until Esc
// gives it up; every other object stays as it was.
TEST_F(GridTcpTest, ClosingAListFormOverANewObjectStoresItOnlyOnYes) {
  struct TCase {
    const char* Name;
    int32_t Answer;
    bool Kept;   // the new object is in the store after the answer
    bool Stays;  // the form stays open
  };
  const TCase cases[] = {
      {"no discards the object", mrNo, false, false},
      {"yes stores it", mrYes, true, false},
      {"cancel keeps the form", mrCancel, true, true},
  };
  Connect("admin", "p");
  ASSERT_FALSE(HasFatalFailure());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = Stored();
    TDesignListForm& form = OpenListForm();
    ASSERT_NE(listSource_, nullptr);
    zn::TClDataSource& source = *listSource_;
    GridKey(VK_INSERT);
    ASSERT_TRUE(source.IsModifying());
    ASSERT_NE(Column(0).Editor(), nullptr) << "the create edits the first column";
    Type("Стол"_cp);
    EditorKey(VK_RETURN);
    ASSERT_NE(Column(1).Editor(), nullptr) << "the name was written and the edit went on";
    zn::testing::TAskedBox asked;
    zn::testing::AnswerMessageBox(windows_.Backend(), asked, c.Answer);
    form.Form()->Close();
    Settle();
    EXPECT_TRUE(asked.Shown);
    EXPECT_EQ(asked.Caption, "Закрытие формы"_cp);
    EXPECT_EQ(asked.Text, "Сохранить созданный объект ?"_cp);
    EXPECT_EQ(asked.Buttons, 28) << "Yes, No and Cancel";
    EXPECT_EQ(zn::testing::TRecordedPrompts::ErrorNotices(), Strings{});
    EXPECT_EQ(designed_->ComponentCount(), c.Stays ? 1 : 0) << "the form frees itself when it closes";
    auto after = Stored();
    if (c.Kept) {
      ASSERT_EQ(after.size(), before.size() + 1);
      for (auto it = after.begin(); it != after.end(); ++it)
        if (before.count(it->first) == 0) {
          EXPECT_EQ(it->second, std::make_pair("Стол"_cp, std::string())) << "the typed name is stored";
          after.erase(it);
          break;
        }
    }
    EXPECT_EQ(after, before);
    if (!c.Stays) continue;
    EXPECT_TRUE(source.IsModifying()) << "the modification stays open";
    if (Column(1).Editor() != nullptr) EditorKey(VK_ESCAPE);
    GridKey(VK_ESCAPE);
    EXPECT_FALSE(source.IsModifying());
    DropForm();
    EXPECT_EQ(Stored(), before);
  }
}

}  // namespace
}  // namespace zn::test
