// The system browser under a client session of the headless backend, over a small model.
//
// The model is the meta constructor tests' small declaration in a keeper in memory: the
// class "Товар" with a string and a number attribute, to which the fixture adds an icon
// (and, on request, a reference attribute), and two access roles of which the second is marked
// deleted. The pages read it through a test access object over that constructor.
//
// The client session's data sources talk to a stand-in server on an in-process
// transport: it records the commands of each source, answers the type script (command
// 26) with the float that `TypeAnswer` holds (or raises `ScriptError` when it is set),
// and answers every re-query with an empty selection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/browser/Browser.h"
#include "dataparts/browser/BrowserData.h"
#include "dataparts/browser/BrowserOMRoles.h"
#include "dataparts/browser/BrowserStartPage.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "script/values/ScriptTree.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/StrTree.h"
#include "session/transport/CoreTransport.h"

namespace zn::testing {

// The declarations are started once for the program, by its environment.
inline const bool kBrowserProgramStartsDeclarations = (test::gProgramStartsDeclarations = true);

// The small model as a holder that a fixture of another base starts and stops.
class TBrowserModel : public test::MetaConstructorTest {
 public:
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  void TestBody() override {}
  TDeclaration& Declaration() { return Decl(); }
  TMetaConstructor& Constructor() { return *ctor_; }
  test::TMemoryKeeper& Keeper() { return keeper_; }
};

// One command a data source sent: its code, the script text and the parameter's text
// (for command 26).
struct TSentCommand {
  int32_t Code = 0;
  std::string Script;
  std::string Param;
};

class BrowserTest : public DialogTestOn<ClientSessionTest> {
 protected:
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    (void)kBrowserProgramStartsDeclarations;
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    model_.Start();
    TDeclaration& decl = model_.Declaration();
    for (int32_t idt = 1; idt <= decl.Types().Count(); ++idt) {
      TType* type = decl.TypeOrNil(idt);
      if (type != nullptr && type->Name == "Товар"_cp) goods_ = type;
    }
    ASSERT_NE(goods_, nullptr);
    goods_->SetIcon(IconFromImageName("res>help"));
    AddRole("Кладовщик"_cp, false);
    AddRole("Уволенный"_cp, true);
    // Stored as it stands, so that a rolled-back change comes back to this model.
    model_.Keeper().Put(decl);
    global_ = std::make_unique<test::TTestGlobal>(model_.Constructor());

    RegisterBrowser();
    RegisterBrowserData();
    RegisterBrowserOMRoles();
    RegisterBrowserStartPage();
    plugin_ = TCoreCustomPlugin::CreateForApp(TBrowserPlugin::StaticClass(), *app_);
    browser_ = dynamic_cast<TBrowserPlugin*>(plugin_.get());
    ASSERT_NE(browser_, nullptr);
  }

  void TearDown() override {
    plugin_.reset();
    EndSession();
    if (serving_) {
      transport_.UnregisterHandler(kServerGroupChannel);
      for (const std::string& channel : channels_) transport_.UnregisterHandler(channel);
    }
    UnregisterBrowser();
    global_.reset();
    model_.Stop();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  // An object attribute of "Товар" that refers to "Товар". It is no whole relation, so a
  // model with it takes no metadata change.
  void AddReferenceAttr() {
    TAttr* ref = test::AddAttr(*goods_, "Поставщик"_cp, goods_);
    ref->RefDescr.RefRole = rrBase;
    goods_->Attrs()->SetIDV(3, 3);
  }

  void AddRole(std::string_view name, bool deleted) {
    auto* role = new TRoleEntity(&model_.Declaration());
    role->Name = std::string(name);
    role->GUID = "{00000000-0000-4000-8000-00000000000" + std::to_string(model_.Declaration().Roles().Count() + 1) + "}";
    role->SetDeleted(deleted);
    model_.Declaration().Roles().Add(role);
  }

  // A designer session of the application whose data sources reach the stand-in server.
  TRecordingSession& ServedSession(int32_t userKind = kUserKindDesigner) {
    TRecordingSession& session = NewSession(userKind);
    transport_.LocalMode = true;
    transport_.RegisterHandler(
        kServerGroupChannel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { GroupCommand(c, p, r); }, nullptr);
    serving_ = true;
    session.GetDSGroup().Global = global_.get();
    session.GetDSGroup().SetTransport(&transport_);
    return session;
  }

  // A shown browser window on the main panel over the model, without a tab.
  TBrowserWindow* NewWindow() {
    auto* window = new TBrowserWindow(browser_);
    window->Global = global_.get();
    window->SetParent(main_);
    window->Show();
    Pump();
    return window;
  }
  // A window opened on the address in its first tab.
  TBrowserWindow* WindowOn(std::string_view address) {
    TBrowserWindow* window = NewWindow();
    window->Navigate(address, kBrowseCurrentTab);
    Pump();
    return window;
  }
  static TBrowserTabPage& Tab(TBrowserWindow& window) {
    TBrowserTabPage* page = window.CurrentTabPage();
    EXPECT_NE(page, nullptr);
    return *page;
  }
  static TZnTab& TabButton(TBrowserWindow& window, int32_t index) { return *window.TabControl().GetTab(index); }
  // The first control of the current tab's content: the page.
  static TControl* PageOf(TBrowserWindow& window) {
    TZnCustomPanel& content = Tab(window).Content();
    return content.ControlCount() > 0 ? content.Controls(0) : nullptr;
  }
  // The browser windows now open.
  static int32_t LiveBrowserWindows() {
    int32_t n = 0;
    for (TZnCustomPanel* panel : LivePanels())
      if (dynamic_cast<TBrowserWindow*>(panel) != nullptr) ++n;
    return n;
  }

  int32_t GoodsIdt() const { return goods_->IDT; }

  TBrowserModel model_;
  TType* goods_ = nullptr;
  std::unique_ptr<test::TTestGlobal> global_;
  std::unique_ptr<TCoreCustomPlugin> plugin_;
  TBrowserPlugin* browser_ = nullptr;

  // The stand-in server's answers and records.
  double TypeAnswer = 0;
  std::string ScriptError;
  std::vector<TSentCommand> Sent;

 private:
  void GroupCommand(int32_t code, TObjMaker& params, TObjMaker* result) {
    if (code == kDSGroupRequery) {
      TDSGroupReplyWriter reply(++stamp_);
      result->SetCell(kDSReplyResult, reply.TakeCell().release());
      return;
    }
    if (code != kDSGroupCreateSource) return;
    const std::string channel = "TSrvDataSource" + std::to_string(params.ReadInt(TDSGroupSourceParam::Number));
    channels_.push_back(channel);
    transport_.RegisterHandler(
        channel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { SourceCommand(c, p, r); }, nullptr);
  }
  void SourceCommand(int32_t code, TObjMaker& params, TObjMaker* result) {
    TSentCommand sent;
    sent.Code = code;
    if (code == kDSCmdRunScript) {
      sent.Script = params.ReadStr(TDSScriptParam::Script);
      TValueRef param(CellToScriptValue(params.GetCell(TDSScriptParam::Value)));
      sent.Param = ScriptValueText(param.Get());
      Sent.push_back(sent);
      if (!ScriptError.empty()) RaiseError(ScriptError);
      TValueRef answer(NewFloatValue(TypeAnswer));
      if (result != nullptr) result->WriteCell(kDSReplyResult, ScriptValueToCell(answer.Get()).release());
      return;
    }
    Sent.push_back(sent);
  }

  TMainLoop loop_;
  TClientCoreTransport transport_{nullptr, &loop_};
  std::vector<std::string> channels_;
  bool serving_ = false;
  int32_t stamp_ = 0;
};

}  // namespace zn::testing
