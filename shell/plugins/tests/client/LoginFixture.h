// The login's client half in a real client application on the headless backend (screen
// 1280 x 1024, work area (0, 0, 1280, 984)), in a start folder of its own holding a store
// prepared by one designer data start. The login dialog and the desktop choice are
// answered by scripts, the questions and notices are recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/tests/FormFixture.h"
#include "foundation/AppConfig.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "shell/core/ZnMainForm.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/DP_LoginClient.h"
#include "session/transport/platform/Sockets.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::testing {

// Hands each new session to the form loader before the session shows its desktop.
class TLoaderHook : public TObject {
  ZN_CLASS(TLoaderHook, TObject)

 public:
  TClientApplication* App = nullptr;
  TFormLoader* Loader = nullptr;
  void OnSessionStarted(TObject*, intptr_t) {
    if (TClientSession* session = App->GetSession()) {
      session->FormLoadSignal().Connect(SignalMethod<&TFormLoader::OnFormLoad>(Loader));
      session->FormOpenedSignal().Connect(SignalMethod<&TFormLoader::OnFormOpened>(Loader));
    }
  }
};

// A loopback address where nothing listens: a port that was free a moment ago (bound,
// read, closed).
inline std::string AddressWithoutListener() {
  const int socket = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
  EXPECT_NE(socket, kNoSocket);
  const uint16_t port = LocalPort(socket);
  CloseSocket(socket);
  return "127.0.0.1:" + std::to_string(port);
}

// Any address: the fixture's form loader opens a panel for every one.
inline std::unique_ptr<TOMFormAddr> AnyDesktop(const std::optional<std::vector<TGUID>>&) {
  TGUID guid{};
  guid.D1 = 1;
  return std::make_unique<TOMFormAddr>(30, guid);
}

class LoginTest : public StoredFormTest {
 protected:
  void SetUp() override {
    StoredFormTest::SetUp();
    RememberStartDir();
    RegisterTestEntityClasses();
    RegisterDPLogin();
    RegisterDPLoginClient();
    WriteSettings(LoginSettings);
    DataStarter()->Start(dsmLocal, kDesignerUserKind, 3);
    DataStarter()->Stop(false);
  }
  void TearDown() override {
    prompts_.reset();
    app_.reset();
    Pump();
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
    UnregisterDPLoginClient();
    StoredFormTest::TearDown();
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  // The settings of the folder: the store's, then the text given.
  static void WriteSettings(std::string_view more) {
    const std::string ini = std::string("[standart_store]\nclastersbybank=1024\n[CACHE]\n"
                                        "CH_SIZE=4194304\n[SESSION]\nSES_CATABLESIZE=20000\n") +
                            std::string(more);
    zn::test::WriteBytes("config.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  // The application, initialised and its main form shown, its login half with the
  // scripted dialogs (unless RealDialogs); the login runs when the loop turns (Pump).
  TClientApplication& App() {
    if (!app_) {
      app_ = std::make_unique<TClientApplication>();
      app_->StopFileFolder = GetCurrentDir();
      hook_.App = app_.get();
      hook_.Loader = &Loader;
      app_->SessionStartedSignal().Connect(SignalMethod<&TLoaderHook::OnSessionStarted>(&hook_));
      app_->Initialize();
      prompts_ = std::make_unique<TRecordedPrompts>();
      // Its activation posts the application's start, on which the login runs.
      if (StartLogin) app_->MainForm()->Show();
      TLoginClient& client = Client();
      if (!RealDialogs) ScriptDialogs(client);
      // The main window shows all the same (a dialog over a window that never showed is
      // on no screen: no press reaches it and its pixels are black); its start runs no
      // login.
      if (!StartLogin) {
        app_->StartedSignal().DisconnectObject(&client);
        app_->MainForm()->Show();
        Pump();
      }
    }
    return *app_;
  }
  // The login dialog and the desktop choice answered by the scripts below, the
  // automatic login's error message recorded.
  void ScriptDialogs(TLoginClient& client) {
    client.RunDialog = [this](TLoginInfoRec& info) {
      ++dialogs_;
      if (answers_.empty()) return false;
      std::optional<TLoginInfoRec> answer = answers_.front();
      answers_.pop_front();
      if (!answer) return false;
      info = *answer;
      return true;
    };
    client.SelectDesktop = [this](std::optional<std::vector<TGUID>> limit) {
      choices_.push_back(limit);
      std::unique_ptr<TOMFormAddr> chosen;
      if (Choose) chosen = Choose(limit);
      return chosen;
    };
    client.ShowLoginError = [this](std::string_view text, std::string_view caption) {
      loginErrors_.push_back(std::string(caption) + "|" + std::string(text));
    };
  }
  // A new application on the next App(): the old one goes with its record of prompts
  // (first, since each record restores the image source it found), the scripted answers
  // and the counts.
  void Restart() {
    prompts_.reset();
    app_.reset();
    answers_.clear();
    choices_.clear();
    loginErrors_.clear();
    dialogs_ = 0;
  }
  TLoginClient& Client() {
    auto* plugin = dynamic_cast<TAppLoginPlugin*>(App().FindPlugin(TAppLoginPlugin::StaticClass()));
    EXPECT_NE(plugin, nullptr);
    auto* client = dynamic_cast<TLoginClient*>(plugin->ClientHalf());
    EXPECT_NE(client, nullptr);
    return *client;
  }

  // The next dialog answers OK with the user and password (and server); nullopt: Cancel.
  void Answer(std::optional<TLoginInfoRec> info) { answers_.push_back(std::move(info)); }
  void AnswerUser(std::string user, std::string password = "") {
    Answer(TLoginInfoRec{std::move(user), std::move(password), "", ""});
  }
  std::vector<std::string> ErrorNotices() const { return TRecordedPrompts::ErrorNotices(); }
  std::vector<TShownPrompt> Questions() const {
    std::vector<TShownPrompt> questions;
    for (const TShownPrompt& p : ShownPrompts())
      if (p.Kind == TShownPrompt::pkQuestion) questions.push_back(p);
    return questions;
  }

  // A desktop form of the root type captioned so, made as the designer makes forms; the
  // data layer must be started.
  static TGUID NewDesktop(std::string_view caption, TFormType type = ftDesktop) {
    TOMGlobal* global = OMGlobal();
    std::shared_ptr<TOMType> root = global->GetRootType();
    global->BeginMetaChange();
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*global);
    modifier->TypeId = root->Id;
    modifier->Decl().Caption = std::string(caption);
    modifier->Decl().FormType = type;
    modifier->Decl().FormKind = fkObject;
    modifier->Apply();
    global->EndMetaChange();
    root->ResetForms();
    return modifier->Decl().GUID;
  }

  // Off: the application starts without a login (a login that ends the application
  // ends the process's loop for good, and with it every later modal run).
  bool StartLogin = true;
  // On: the login shows its own dialogs, which the test answers through the screen.
  bool RealDialogs = false;
  inline static const char* LoginSettings = "[Login]\nLocalLogin=1\n";
  TFormLoader Loader;
  TLoaderHook hook_;
  std::function<std::unique_ptr<TOMFormAddr>(const std::optional<std::vector<TGUID>>&)> Choose;
  std::unique_ptr<TClientApplication> app_;
  std::unique_ptr<TRecordedPrompts> prompts_;
  std::deque<std::optional<TLoginInfoRec>> answers_;
  std::vector<std::optional<std::vector<TGUID>>> choices_;
  std::vector<std::string> loginErrors_;
  int32_t dialogs_ = 0;
};

}  // namespace zn::testing
