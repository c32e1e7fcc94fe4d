// Form plug-ins and form entities over an opened designer session: forms come from their
// loose resource files or the form configuration, are found and brought to the front
// when open, save their resource back where it came from and ask first when loading went
// wrong; the add-ons keep their settings in the form; the placer lays entities out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/platform/Application.h"
#include "controls/platform/Windows.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "session/client/ClientApplication.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn::testing {
namespace {

using zn::test::ErrorOf;
using zn::test::LogRecorder;

// The root type of the prepared store, which holds the test forms.
constexpr int32_t kRootType = 30;

// A form entity whose control is a windowless form under the fixture's parent panel.
class TTestFormEntity : public TCustomFormEntity {
  ZN_CLASS(TTestFormEntity, TCustomFormEntity)

 public:
  explicit TTestFormEntity(TComponent* owner = nullptr) : TCustomFormEntity(owner) {}
  // The children go first, while the form they may sit on still exists.
  ~TTestFormEntity() override {
    FreeChildren();
    DestroyForm();
  }
  // The form needs bounds and a parent before SetControl hands it to the entity. The parent panel
  // is the fixture's, so the fixture must be set up before an entity is realized.
  void CreateControl() override {
    TCustomFormEntity::CreateControl();
    form_ = new TZnForm();
    form_->SetBounds(0, 0, 100, 80);
    form_->SetParent(gEntityParent);
    SetControl(form_);
  }
  // The base class runs while the form still exists; only then is the form deleted.
  void DestroyControl() override {
    TCustomFormEntity::DestroyControl();
    DestroyForm();
  }
  TZnForm* Form() const { return form_; }

 private:
  // Clearing the pointer lets this run twice, first from DestroyControl and again from the
  // destructor, where deleting null does nothing.
  void DestroyForm() {
    delete form_;
    form_ = nullptr;
  }
  TZnForm* form_ = nullptr;
};

class TTestFormPlugin : public TCustomFormPlugin {
  ZN_CLASS(TTestFormPlugin, TCustomFormPlugin)

 public:
  // Empty forms come from here, while forms with a resource are made from the class name stored in
  // it.
  TCustomFormEntity* CreateFormEntity() override { return new TTestFormEntity(); }
};

// An add-on that keeps one text under "Text" when it has one.
class TTextAddon : public TFormPlugin {
  ZN_CLASS(TTextAddon, TFormPlugin)

 public:
  // The name is also the key of the add-on's entry in the form, so two add-ons named "Notes" read
  // the same settings.
  explicit TTextAddon(std::string_view name, std::string_view text = {}) : Text(text) {
    Name = std::string(name);
  }
  void LoadSettings(TComponentSaver& reader) override {
    // The count rises even when the entry has no text, which tells an add-on that was never asked
    // to read from one that found nothing.
    ++Loads;
    if (PCell value = reader.ReadValue("Text")) Text = CellToStr(value);
  }
  void SaveSettings(TComponentSaver& writer) override {
    // An empty text writes nothing at all, which is how a form with a silent add-on is produced.
    if (!Text.empty()) writer.WriteValue("Text", StrToCell(Text));
  }
  std::string Text;
  int32_t Loads = 0;
};

// Counts the modal runs that start.
class TModalCounter : public TObject {
  ZN_CLASS(TModalCounter, TObject)

 public:
  // The signal also reports the end of a modal run, with 0, and that must not be counted.
  void Changed(TObject*, intptr_t started) { Started += started != 0 ? 1 : 0; }
  int32_t Started = 0;
};

// The whole cell is copied, from its start and not just its data. Null gives an empty vector, so a
// form without a resource can be compared as well.
std::vector<uint8_t> Bytes(PCell cell) {
  if (cell == nullptr) return {};
  return std::vector<uint8_t>(cell, cell + CellGetSize(cell));
}

// A stored entity node: child 1 the class, child 2 the entity's name.
void WriteEntityNode(TObjMaker& tree, std::string_view className, std::string_view name) {
  tree.WriteStr(1, className);
  tree.Enter(2);
  TComponentSaver::StoreValue(tree, "Name", StrToCell(name));
  tree.Leave();
}

// A compressed resource: a root of the class with one child per given class.
PCell Resource(std::string_view rootClass, std::string_view rootName,
               const std::vector<std::string>& childClasses = {}) {
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  WriteEntityNode(*tree, rootClass, rootName);
  // Child 4 is written only when there are children. Its nodes are numbered from 1 and named
  // child1, child2 and so on.
  if (!childClasses.empty()) {
    tree->Enter(4);
    for (size_t i = 0; i < childClasses.size(); ++i) {
      tree->Enter(static_cast<int32_t>(i) + 1);
      WriteEntityNode(*tree, childClasses[i], "child" + std::to_string(i + 1));
      tree->Leave();
    }
    tree->Leave();
  }
  // The plain tree is freed on return; the caller receives only the compressed cell.
  TCellPtr plain(tree->ExtractObj(true));
  return CellCompress(plain.get(), CELL_COMPRESSED);
}

// The stored tree of a compressed resource.
std::unique_ptr<TObjMaker> TreeOf(PCell resource) {
  EXPECT_NE(resource, nullptr);
  EXPECT_EQ(CellGetType(resource), CELL_COMPRESSED);
  // Decompressing makes a new cell, which the maker takes over, so the given resource stays with
  // the caller.
  return TObjMaker::CreateOn(CellDecompress(resource), true);
}

class FormPluginTest : public DialogTestOn<ClientSessionTest> {
 protected:
  void SetUp() override {
    // Recording starts before the base fixture is set up, so log lines written during the setup
    // are caught too.
    rec_.Start();
    DialogTestOn<ClientSessionTest>::SetUp();
    InitSysLog(0, "client.log", "");
    // The class registry outlives the fixture, so the class is registered once per process and not
    // once per test.
    static const bool registered = [] {
      GetScenarioEntityClasses().RegisterClass(TTestFormEntity::StaticClass());
      return true;
    }();
    (void)registered;
    PrepareStore();
    SetScenarioOpener([](bool) {});
    plugin_ = TCoreCustomPlugin::CreateForApp(TTestFormPlugin::StaticClass(), *app_);
  }
  // The teardown mirrors the setup: the session ends while the plug-in still exists, the plug-in
  // goes before the application it was made for, and recording stops last.
  void TearDown() override {
    EndSession();
    plugin_.reset();
    DialogTestOn<ClientSessionTest>::TearDown();
    rec_.Stop();
  }

  // A designer session started as the client application starts it: the plug-ins hear
  // that it started before it shows its desktop. The fixture's own loader stays silent.
  TRecordingSession& StartDesigner() {
    TRecordingSession& session = NewSession(kUserKindDesigner);
    // With this answer the fixture's loader hears the desktop's request but leaves it to the
    // plug-in.
    loader_.Answer = false;
    session.Open();
    // The signal has to fire between Open and Started, because Started asks for the desktop form
    // and the plug-in must be ready to answer by then.
    app_->SessionStartedSignal().Fire();
    session.Started();
    return session;
  }

  // A new form of the root type; its GUID.
  static TGUID NewForm(std::string_view caption) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*OMGlobal());
    modifier->TypeId = kRootType;
    modifier->Decl().Caption = std::string(caption);
    modifier->Decl().FormType = ftClass;
    modifier->Decl().FormKind = fkObject;
    modifier->Apply();
    // The address is read only after Apply has stored the form.
    const TGUID guid = modifier->GetAddr().GUID;
    // The root type may have been loaded before this form was added, so its forms are reset to
    // make the new one known.
    if (std::shared_ptr<TOMType> root = OMGlobal()->GetRootType()) root->ResetForms();
    return guid;
  }

  static std::shared_ptr<TOMForm> Form(const TOMFormAddr& addr) { return OMGlobal()->GetForm(addr); }

  static TTestFormEntity* Open(TClientSession& session, const TOMFormAddr& addr) {
    // The parameters own their address, so they get a copy and the caller's address stays usable
    // for later checks.
    auto copy = std::make_unique<TOMFormAddr>();
    copy->Assign(addr);
    TFormLoadParams params(std::move(copy));
    session.OpenForm(params);
    // The session leaves the opened form in the parameters. The result is null when there is none
    // or when it is of another class.
    return dynamic_cast<TTestFormEntity*>(params.FormEntity);
  }

  // The bytes come from the form configuration, never from a loose file, so they show whether a
  // save touched the configuration.
  static std::vector<uint8_t> StoredResource(const TOMFormAddr& addr) {
    TCellPtr cell(Form(addr)->ReadResource());
    return Bytes(cell.get());
  }

  // The next message box is answered with the modal result; its texts are recorded.
  struct TAsked {
    std::string Caption;
    std::string Text;
    std::string Image;
    uint8_t Buttons = 0;
    bool Shown = false;
  };
  // Call this before the action that opens the box, since that action doesn't return until the box
  // is answered. The record is captured by reference and must live until then.
  void Answer(TAsked& asked, int32_t result) {
    During(
        [&asked, result] {
          auto* box = LivePanel<TZnMessageBox>();
          ASSERT_NE(box, nullptr);
          asked.Shown = true;
          asked.Caption = box->GetCaption()->Text();
          asked.Text = box->TextPanel().Text().Text();
          asked.Image = box->IconPanel().Image().ImageName();
          asked.Buttons = box->Buttons();
          box->SetModalResult(result);
        },
        false);
  }

  LogRecorder rec_;
  std::unique_ptr<TCoreCustomPlugin> plugin_;
};

TEST_F(FormPluginTest, ADesignerSessionStartsOnTheDesktopThePluginMakes) {
  TClientSession& session = StartDesigner();
  auto* desktop = dynamic_cast<TTestFormEntity*>(session.Desktop());
  ASSERT_NE(desktop, nullptr) << "the plug-in answered the desktop's request";
  ASSERT_NE(desktop->FormAddr(), nullptr);
  EXPECT_TRUE(desktop->FormAddr()->IsEqual(*session.DesktopAddr()));
  EXPECT_NE(desktop->FormAddr(), session.DesktopAddr()) << "a copy of the address";
  EXPECT_TRUE(desktop->IsRealized());
  EXPECT_NE(desktop->State() & kEntityFormWindow, 0);
  EXPECT_NE(desktop->State() & kEntityFormEntity, 0);
  EXPECT_EQ(desktop->Owner(), nullptr) << "an empty form has no owner";
  EXPECT_EQ(desktop->GetSession(), &session);
  EXPECT_TRUE(desktop->Form()->Visible());
  EXPECT_FALSE(desktop->LoadedFromFile());
  // No type address was set, so it is derived from the form address.
  ASSERT_NE(desktop->GetTypeAddr(), nullptr);
  EXPECT_EQ(desktop->GetTypeAddr()->IDT, kRootType);
  desktop->SetTypeAddr(std::make_unique<TOMTypeAddr>(kRootType + 1));
  auto again = std::make_unique<TOMFormAddr>();
  again->Assign(*session.DesktopAddr());
  // Setting the form address again would bring kRootType back if the explicit type address did not
  // take precedence.
  desktop->SetFormAddr(std::move(again));
  EXPECT_EQ(desktop->GetTypeAddr()->IDT, kRootType + 1) << "a type address set is kept";
  EXPECT_EQ(loader_.Loads, 1) << "the fixture's loader heard the request and left it";
}

TEST_F(FormPluginTest, TheClientApplicationStartsADesignerSessionOnTheRegisteredPlugin) {
  static const bool registered = [] {
    GetPluginClasses().RegisterClass(TTestFormPlugin::StaticClass());
    return true;
  }();
  (void)registered;
  // A separate application is used here, not the fixture's, so the plug-in has to come from the
  // class registry. The plug-ins are created before the session starts, because starting it
  // already asks for the desktop.
  TClientApplication app;
  app.Initialize();
  app.CreatePlugins(TCustomFormPlugin::StaticClass());
  auto* plugin = dynamic_cast<TCustomFormPlugin*>(app.FindPlugin(TTestFormPlugin::StaticClass()));
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(plugin->IsFormPlugin());
  TUserLoginInfo login;
  login.UserName = std::string(BuiltinUserLogin(0));
  login.Password = BuiltinUserPassword(0);
  login.UserKind = kUserKindDesigner;
  EXPECT_EQ(ErrorOf([&] { app.StartSession(true, login); }), "<no error>");
  ASSERT_NE(app.GetSession(), nullptr);
  EXPECT_NE(dynamic_cast<TTestFormEntity*>(app.GetSession()->Desktop()), nullptr);
  EXPECT_EQ(plugin->LoadParams(), nullptr) << "set only while a request is served";
  app.EndSession();
}

TEST_F(FormPluginTest, AFormComesFromItsResourceFileFirstElseFromTheConfiguration) {
  TClientSession& session = StartDesigner();
  const TOMFormAddr addr(kRootType, NewForm("Карточка"_cp));

  TTestFormEntity* empty = Open(session, addr);
  ASSERT_NE(empty, nullptr);
  // The panel gets the form both as owner and as owner entity; it is then saved as a child node of
  // the form.
  auto* inner = new TSessionPanelEntity(empty);
  inner->SetOwnerEntity(empty);
  inner->Name = "inner";
  empty->SaveFormResource();
  {
    TCellPtr stored(Form(addr)->ReadResource());
    std::unique_ptr<TObjMaker> tree = TreeOf(stored.get());
    EXPECT_EQ(tree->ReadStr(1), "TTestFormEntity");
    tree->Enter(4);
    tree->Enter(1);
    EXPECT_EQ(tree->ReadStr(1), "TSessionPanelEntity");
  }
  EXPECT_FALSE(FormResourceFileExists(addr.GUID)) << "a configured form stays in the configuration";
  // The form is released so that the next Open has to rebuild it from the stored resource.
  empty->Release();

  TTestFormEntity* configured = Open(session, addr);
  ASSERT_NE(configured, nullptr);
  ASSERT_EQ(configured->GetEntityCount(), 1);
  EXPECT_EQ(configured->TCustomScenarioEntity::GetEntity(0)->Name, "inner");
  EXPECT_EQ(configured->Owner(), session.Desktop()) << "no owner named: under the desktop";
  EXPECT_EQ(configured->OwnerEntity(), nullptr) << "not a child entity of the desktop";
  EXPECT_FALSE(configured->LoadedFromFile());
  EXPECT_FALSE(configured->HasLoadErrors());
  ASSERT_NE(configured->FormAddr(), nullptr);
  EXPECT_TRUE(configured->FormAddr()->IsEqual(addr));
  // Loading from the configuration logs nothing; only a loose file is reported, as the checks
  // further down show.
  EXPECT_TRUE(rec_.Lines(kFormPluginLogChannel).empty());
  const std::vector<uint8_t> configuredBytes = StoredResource(addr);
  configured->Release();

  // The root in the file has another name than the configured one, which shows which of the two
  // sources was used.
  SaveFormResourceFile(addr.GUID, Resource("TTestFormEntity", "fromfile", {"TSessionPanelEntity"}));
  TTestFormEntity* loose = Open(session, addr);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->Name, "fromfile");
  EXPECT_TRUE(loose->LoadedFromFile());
  EXPECT_EQ(rec_.Lines(kFormPluginLogChannel),
            (std::vector<std::string>{"Подгружен ресурс формы \"Карточка\" uid="_cp +
                                      GUIDToHex(addr.GUID) + " из файла"_cp}));

  loose->Name = "changed";
  // The form remembers where it came from, so this save goes to the file even though a configured
  // resource exists as well.
  loose->SaveFormResource();
  EXPECT_EQ(rec_.Lines(kFormEntityLogChannel),
            (std::vector<std::string>{
                "Ресурс был поднят из внешнего файла - поэтому сохранен в тот-же файл"_cp}));
  EXPECT_EQ(StoredResource(addr), configuredBytes) << "the configuration was left alone";
  TCellPtr file(LoadFormResourceFile(addr.GUID));
  std::unique_ptr<TObjMaker> tree = TreeOf(file.get());
  tree->Enter(2);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "Name")), "changed");
}

TEST_F(FormPluginTest, AResourceFileIsWrittenIntoAFolderMadeForIt) {
  TClientSession& session = StartDesigner();
  const TOMFormAddr addr(kRootType, NewForm("Папка"_cp));
  TTestFormEntity* form = Open(session, addr);
  ASSERT_NE(form, nullptr);
  // The flag alone decides where a save goes: no file was loaded here and none exists yet.
  form->SetLoadedFromFile(true);
  ASSERT_FALSE(FormResourceFileExists(addr.GUID));
  form->SaveFormResource();
  EXPECT_TRUE(FormResourceFileExists(addr.GUID));
}

TEST_F(FormPluginTest, AResourceThatIsNoFormFailsTheRequestAndLeavesNothing) {
  TClientSession& session = StartDesigner();
  const TOMFormAddr addr(kRootType, NewForm("Не форма"_cp));
  // The resource is intact and its class is known, so loading succeeds and only the check for a
  // form can fail.
  Form(addr)->WriteResource(Resource("TSessionPanelEntity", "panel"));
  const int32_t opened = session.OpenFormCount();
  // The counter is static and keeps its value between tests, so only the difference counts.
  const int32_t freedBefore = TSessionPanelEntity::BeforeDestructions;
  auto copy = std::make_unique<TOMFormAddr>();
  copy->Assign(addr);
  TFormLoadParams params(std::move(copy));
  EXPECT_EQ(ErrorOf([&] { session.OpenForm(params); }),
            "Ресурс формы содержит TSessionPanelEntity вместо формы"_cp);
  EXPECT_EQ(params.FormEntity, nullptr);
  EXPECT_EQ(session.OpenFormCount(), opened);
  EXPECT_EQ(TSessionPanelEntity::BeforeDestructions, freedBefore + 1) << "the loaded root was freed";
}

TEST_F(FormPluginTest, ARequestWithAnOwnerOrWithoutViewIsLoadedSo) {
  TClientSession& session = StartDesigner();
  const TOMFormAddr addr(kRootType, NewForm("Владелец"_cp));
  Form(addr)->WriteResource(Resource("TTestFormEntity", "owned"));
  TComponent owner;
  auto copy = std::make_unique<TOMFormAddr>();
  copy->Assign(addr);
  TFormLoadParams params(std::move(copy));
  // A named owner takes the place of the desktop, which otherwise owns a form opened with a
  // resource.
  params.Owner = &owner;
  params.NoView = true;
  session.OpenForm(params);
  auto* form = dynamic_cast<TTestFormEntity*>(params.FormEntity);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Owner(), &owner);
  EXPECT_FALSE(form->IsRealized());
  ASSERT_NE(form->FormAddr(), nullptr) << "the address comes from the request also without view";
  EXPECT_TRUE(form->FormAddr()->IsEqual(addr));
}

TEST_F(FormPluginTest, AnOpenFormIsFoundAndBroughtToTheFront) {
  TClientSession& session = StartDesigner();
  const TOMFormAddr first(kRootType, NewForm("Первая"_cp));
  const TOMFormAddr second(kRootType, NewForm("Вторая"_cp));
  TTestFormEntity* a = Open(session, first);
  TTestFormEntity* b = Open(session, second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(FindOpenFormEntity(session, first), a);
  EXPECT_EQ(FindOpenFormEntity(session, second), b);
  TWinControl* parent = a->Form()->Parent();
  ASSERT_EQ(parent, b->Form()->Parent());
  // The last child window is the front one, and the form opened second starts there. Without this
  // check the activation below could pass without moving anything.
  EXPECT_EQ(GetChildren(parent->Handle()).back(), b->Form()->Handle());

  EXPECT_TRUE(ActivateFormEntity(session, first));
  EXPECT_EQ(GetChildren(parent->Handle()).back(), a->Form()->Handle()) << "in front of the other";
  // The focus may land on the form itself or on a control inside it; both count as activated.
  EXPECT_TRUE(a->Form()->Focused() || a->Form()->ContainsControl(TWinControl::FocusedControl()));

  const TOMFormAddr closed(kRootType, NewForm("Закрытая"_cp));
  EXPECT_EQ(FindOpenFormEntity(session, closed), nullptr);
  EXPECT_FALSE(ActivateFormEntity(session, closed));
}

// A form whose stored resource names a class that no one registered: it opens with the
// rest and the load-errors flag.
class LoadErrorsTest : public FormPluginTest {
 protected:
  TTestFormEntity* OpenDamaged(TClientSession& session) {
    // Each call makes a new form and overwrites addr_ and before_, so a test that needs the values
    // of an earlier form must copy them first.
    addr_.IDT = kRootType;
    addr_.GUID = NewForm("Анкета"_cp);
    Form(addr_)->WriteResource(
        Resource("TTestFormEntity", "damaged", {"TSessionPanelEntity", "TNoSuchEntity"}));
    // The bytes are taken before the form opens, as the state that an unwanted save would change.
    before_ = StoredResource(addr_);
    TTestFormEntity* form = Open(session, addr_);
    EXPECT_NE(form, nullptr);
    if (form != nullptr) {
      EXPECT_TRUE(form->HasLoadErrors());
      // One of the two stored children could be created. A save now would write only that one and
      // lose the other, which is why the user is asked.
      EXPECT_EQ(form->GetEntityCount(), 1);
    }
    return form;
  }
  TOMFormAddr addr_;
  std::vector<uint8_t> before_;
};

TEST_F(LoadErrorsTest, ClosingAsksAndTheAnswerDecidesWhetherTheFormStaysOrSaves) {
  TClientSession& session = StartDesigner();
  const struct {
    const char* Case;
    int32_t Result;
    bool CanClose;
    bool Saved;
  } cases[] = {
      {"cancel keeps the form open", mrCancel, false, false},
      {"no closes without saving", mrNo, true, false},
      {"yes closes and saves", mrYes, true, true},
  };
  // A new damaged form is opened for each answer, because an agreed save clears the load errors
  // and would leave nothing to ask about.
  for (const auto& c : cases) {
    TTestFormEntity* form = OpenDamaged(session);
    ASSERT_NE(form, nullptr) << c.Case;
    TAsked asked;
    Answer(asked, c.Result);
    // CanClose runs the message box, so the answer prepared above is consumed here and the text
    // checks can follow.
    EXPECT_EQ(form->CanClose(), c.CanClose) << c.Case;
    EXPECT_EQ(asked.Caption, "Закрытие формы"_cp) << c.Case;
    EXPECT_EQ(asked.Text,
              "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму при закрытии?"_cp)
        << c.Case;
    EXPECT_EQ(asked.Image, "res>help") << c.Case;
    // The save question further down has a different button set, 24, and there is no cancel case
    // for it.
    EXPECT_EQ(asked.Buttons, 28) << c.Case;
    // SaveOnClose is called for "no" as well: the form itself must then skip the save, and the
    // stored bytes prove that it did.
    if (c.CanClose) form->SaveOnClose();
    EXPECT_EQ(StoredResource(addr_) != before_, c.Saved) << c.Case;
    // A save clears the load errors, since the stored resource now matches the open form.
    EXPECT_EQ(form->HasLoadErrors(), !c.Saved) << c.Case;
    EXPECT_FALSE(form->SkipSave()) << c.Case << ": a refusal is consumed by one close";
    form->Release();
  }
}

TEST_F(LoadErrorsTest, TheSaveSignalAsksUnlessTheApplicationTerminates) {
  TClientSession& session = StartDesigner();
  const struct {
    const char* Case;
    int32_t Result;
    bool Saved;
  } cases[] = {
      {"no keeps the stored resource", mrNo, false},
      {"yes saves it", mrYes, true},
  };
  for (const auto& c : cases) {
    TTestFormEntity* form = OpenDamaged(session);
    ASSERT_NE(form, nullptr) << c.Case;
    TAsked asked;
    Answer(asked, c.Result);
    // LayoutChanged is what makes the open form save, and so what brings up the question.
    session.LayoutChanged();
    EXPECT_EQ(asked.Caption, "Сохранение формы \"Анкета\""_cp) << c.Case;
    EXPECT_EQ(asked.Text, "Ранее в процессе загрузки формы возникли ошибки.\r\nСохранить форму?"_cp)
        << c.Case;
    EXPECT_EQ(asked.Buttons, 24) << c.Case;
    EXPECT_EQ(StoredResource(addr_) != before_, c.Saved) << c.Case;
    form->Release();
  }

  TTestFormEntity* form = OpenDamaged(session);
  ASSERT_NE(form, nullptr);
  // The process's loop stays terminated, so the termination happens in a child process.
  EXPECT_EXIT(
      {
        TModalCounter modal;
        Application().ModalSignal().Connect(SignalMethod<&TModalCounter::Changed>(&modal));
        Application().Terminate();
        session.LayoutChanged();
        const bool unchanged = StoredResource(addr_) == before_;
        std::_Exit(modal.Started == 0 && unchanged && form->HasLoadErrors() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << "no question and no save while the application terminates";
}

TEST_F(LoadErrorsTest, InDesignModeAFreedFormSavesOnlyWhatTheUserAgreedTo) {
  TClientSession& session = StartDesigner();
  TTestFormEntity* agreed = OpenDamaged(session);
  ASSERT_NE(agreed, nullptr);
  // The second OpenDamaged below replaces before_ and addr_, so the values of the first form are
  // kept apart.
  const std::vector<uint8_t> agreedBefore = before_;
  const TOMFormAddr agreedAddr(addr_.IDT, addr_.GUID);
  TAsked asked;
  Answer(asked, mrYes);
  // The user agrees here, but nothing is saved yet; the consent is kept until the form is freed.
  ASSERT_TRUE(agreed->CanClose());
  session.SetDesignMode(true);

  TTestFormEntity* unasked = OpenDamaged(session);
  ASSERT_NE(unasked, nullptr);
  // This form was never asked about, so releasing it must skip the save that design mode would
  // otherwise make.
  unasked->Release();
  EXPECT_EQ(StoredResource(addr_), before_) << "a damaged form is not saved over its resource unasked";

  agreed->Release();
  EXPECT_NE(StoredResource(agreedAddr), agreedBefore) << "agreed on close: saved when freed";

  const TOMFormAddr clean(kRootType, NewForm("Чистая"_cp));
  TTestFormEntity* plain = Open(session, clean);
  ASSERT_NE(plain, nullptr);
  // The new name makes the saved resource recognisable; the form had no stored resource before.
  plain->Name = "plain";
  plain->Release();
  TCellPtr stored(Form(clean)->ReadResource());
  ASSERT_NE(stored, nullptr) << "a form freed in design mode saves its resource";
  std::unique_ptr<TObjMaker> tree = TreeOf(stored.get());
  tree->Enter(2);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "Name")), "plain");
}

TEST_F(FormPluginTest, AddOnsStoreTheirSettingsInTheFormAndReadThemWhenTheyJoin) {
  TClientSession& session = StartDesigner();
  TTestFormEntity source;
  source.AddFormPlugin(new TTextAddon("Silent"));
  {
    std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
    source.SaveToMaker(*tree);
    // The entry is left out entirely when no add-on writes, so forms with silent add-ons are
    // stored as if they had none.
    EXPECT_EQ(TComponentSaver::FindValue(*tree, kFormPluginsEntry), nullptr)
        << "no add-on wrote anything";
  }
  source.AddFormPlugin(new TTextAddon("Notes", "заметка"_cp));
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  source.SaveToMaker(*tree);
  PCell stored = TComponentSaver::FindValue(*tree, kFormPluginsEntry);
  ASSERT_NE(stored, nullptr);
  {
    // The maker takes over the cell it is given, and the stored one belongs to the tree, which is
    // read again below, so it gets a copy.
    std::unique_ptr<TObjMaker> all = TObjMaker::CreateOn(CellCopy(stored), true);
    EXPECT_EQ(all->ChildCount(0), 2) << "the sorted form: an empty child and one entry";
    EXPECT_EQ(TComponentSaver::FindValue(*all, "Silent"), nullptr);
    PCell notes = TComponentSaver::FindValue(*all, "Notes");
    ASSERT_NE(notes, nullptr);
    std::unique_ptr<TObjMaker> own = TObjMaker::CreateOn(CellCopy(notes), true);
    EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*own, "Text")), "заметка"_cp);
  }

  TTestFormEntity target;
  auto* early = new TTextAddon("Notes");
  // This add-on joins before the load and has nothing to read yet; its text can only come from
  // LoadFromMaker.
  target.AddFormPlugin(early);
  target.LoadFromMaker(*tree);
  EXPECT_EQ(early->Text, "заметка"_cp) << "an add-on already there reads its entry on load";
  auto* late = new TTextAddon("Notes");
  // Setting the entity makes the add-on join it. The form keeps the loaded entries, so they are
  // still there for an add-on that comes after the load.
  late->SetFormEntity(&target);
  EXPECT_EQ(late->Text, "заметка"_cp) << "an add-on joining later reads it too";
  auto* stranger = new TTextAddon("Other");
  target.AddFormPlugin(stranger);
  EXPECT_EQ(stranger->Loads, 0) << "no entry, nothing read";
  EXPECT_EQ(target.FormPluginCount(), 3);

  target.RemoveFormPlugin(stranger);
  EXPECT_EQ(target.FormPluginCount(), 2);
  EXPECT_EQ(stranger->FormEntity(), nullptr);
  // Joining another entity leaves the first one: target drops from 2 to 1 while source, with
  // "Silent" and "Notes" already there, grows to 3.
  late->SetFormEntity(&source);
  EXPECT_EQ(target.FormPluginCount(), 1);
  EXPECT_EQ(source.FormPluginCount(), 3);
  // It was removed from target above, so deleting it changes no count; early is still a member and
  // takes itself out.
  delete stranger;
  delete early;
  EXPECT_EQ(target.FormPluginCount(), 0) << "a freed add-on leaves its entity";
  (void)session;
}

TEST_F(FormPluginTest, ThePlacerFillsRowsAndSnapsToTheStep) {
  NewSession();
  TSessionPanelEntity platform;
  platform.Realize();
  // The width of 100 decides where a row ends: two panels of 40 and a gap of 5 take 85, and a
  // third does not fit.
  platform.Panel()->SetBounds(0, 0, 100, 200);
  auto child = [&](int32_t height) {
    auto* entity = new TSessionPanelEntity(&platform);
    entity->SetOwnerEntity(&platform);
    // The panel is there only once the entity is realized, so Realize comes before the bounds are
    // set.
    entity->Realize();
    entity->Panel()->SetBounds(0, 0, 40, height);
    return entity;
  };
  auto bounds = [](TSessionPanelEntity* entity) { return entity->Panel()->BoundsRect(); };

  TEntityPlacer placer(&platform, TPoint{0, 0}, 5);
  TSessionPanelEntity* placed[] = {child(20), child(30), child(10)};
  // The first panel covers 0 to 40 and the second 45 to 85. The third would run from 90 to 130,
  // past the width of 100, so it starts a new row at 30 + 5 = 35.
  for (TSessionPanelEntity* entity : placed) placer.Place(*entity);
  EXPECT_EQ(bounds(placed[0]), (TRect{0, 0, 40, 20}));
  EXPECT_EQ(bounds(placed[1]), (TRect{45, 0, 85, 30}));
  EXPECT_EQ(bounds(placed[2]), (TRect{0, 35, 40, 45})) << "below the tallest of the row plus the step";

  const struct {
    int32_t X;
    int32_t Snapped;
  } snaps[] = {{6, 8}, {10, 8}, {2, 0}, {3, 4}, {14, 16}};
  for (const auto& s : snaps) {
    TSessionPanelEntity* entity = child(10);
    // The returned point is where the next entity would go: for x 6 that is 8 + 40 for the width +
    // 4 for the step, 52.
    EXPECT_EQ(PlaceEntity(*entity, TPoint{s.X, 0}, 4).X, s.Snapped + 40 + 4) << s.X;
    EXPECT_EQ(bounds(entity).Left, s.Snapped) << "x " << s.X << " with step 4, halves to even";
  }
  TSessionPanelEntity* grid = child(10);
  // No step is passed, so the default applies. The result fits a step of 5: 7 / 5 = 1.4 rounds to
  // 1.
  PlaceEntity(*grid, TPoint{7, 0});
  EXPECT_EQ(bounds(grid).Left, 5) << "a negative step is the design grid step";

  // Without an owner entity there is no area to place it in, so placing ends in an error and not
  // in a default position.
  TSessionPanelEntity orphan;
  orphan.Realize();
  EXPECT_EQ(ErrorOf([&] { PlaceEntity(orphan, TPoint{0, 0}); }), "Не указана PlatformEntity"_cp);
}

}  // namespace
}  // namespace zn::testing
