// The network login of the client half against a test server on loopback whose login
// channel answers as a script says: a reply from another build, a user object of 0, a
// refused metadata check, a handler of the post-authorization signal that cancels; and
// an address where nothing listens.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/transport/CoreTransport.h"
#include "shell/plugins/tests/client/LoginFixture.h"

namespace zn::testing {
namespace {

// What the test server's login channel answers. Read on the host's thread while the
// client waits for its reply, so the test sets it before the login runs.
struct TLoginScript {
  int32_t UserIdo = 7;
  int32_t Kind = kLoginKindAdmin;
  bool SendBuild = true;
  bool MetadataCompatible = true;
  std::atomic<int32_t> Authorizations{0};
  std::atomic<int32_t> MetadataChecks{0};
  std::atomic<int32_t> SessionStarts{0};
};

// Sets the login's cancel flag when the post-authorization signal fires.
class TCanceller : public TObject {
  ZN_CLASS(TCanceller, TObject)

 public:
  int32_t* Fired = nullptr;
  void OnPost(TObject*, intptr_t param) {
    ++*Fired;
    *reinterpret_cast<bool*>(param) = true;
  }
};

class NetworkLoginTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    // No local login: a user other than the designer logs in to the server.
    WriteSettings("[Login]\n");
    host_ = std::make_unique<test::TTestServerHost>([this](TServerApplication& app) {
      TServerApplication* raw = &app;
      app.Transport()->UnregisterHandler("TAppLoginPlugin");
      app.Transport()->RegisterHandler(
          "TAppLoginPlugin",
          [this, raw](int32_t command, TObjMaker&, TObjMaker* result) {
            Serve(*raw, command, result);
          },
          nullptr);
    });
  }
  void TearDown() override {
    LoginTest::TearDown();
    host_.reset();
  }

  void Serve(TServerApplication& app, int32_t command, TObjMaker* result) {
    switch (command) {
      case kLoginAuthorize:
        ++script_.Authorizations;
        app.LoginPassed();
        if (result == nullptr) return;
        result->WriteInt(1, script_.UserIdo);
        result->WriteInt(2, script_.Kind);
        if (script_.SendBuild) result->WriteInt(3, kLoginBuildStamp);
        result->WriteStr(4, "");
        result->WriteStr(5, "");
        return;
      case kLoginCheckMetadata:
        ++script_.MetadataChecks;
        if (result != nullptr) result->WriteBool(1, script_.MetadataCompatible);
        return;
      case kLoginStartSession:
        ++script_.SessionStarts;
        return;
      default:
        return;
    }
  }

  void AnswerAdmin(const std::string& server) {
    Answer(TLoginInfoRec{"admin", "p", server, ""});
  }

  TLoginScript script_;
  std::unique_ptr<test::TTestServerHost> host_;
};

// Each failure after the connection shuts the transport down, leaves no session and
// brings the dialog back (Cancel there ends the application).
TEST_F(NetworkLoginTest, AFailedServerLoginShowsItsMessageOrNoneAndTheDialogAgain) {
  struct Case {
    const char* what;
    int32_t userIdo;
    bool sendBuild;
    bool metadata;
    bool answerContinue;  // the answer to the build question, when it is asked
    std::vector<std::string> notices;
    int32_t questions;
    int32_t metadataChecks;
  };
  const Case cases[] = {
      {"another build, No", 7, false, true, false, {}, 1, 0},
      {"another build, Yes, metadata refused", 7, false, false, true,
       {"Метаданные не совместимы с метаданными на сервере"_cp}, 1, 1},
      {"user object 0", 0, true, true, true, {"UserIDO = 0"}, 0, 0},
      {"metadata refused", 7, true, false, true,
       {"Метаданные не совместимы с метаданными на сервере"_cp}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    script_.UserIdo = c.userIdo;
    script_.SendBuild = c.sendBuild;
    script_.MetadataCompatible = c.metadata;
    script_.MetadataChecks = 0;
    script_.SessionStarts = 0;
    AnswerAdmin(host_->Address());
    Answer(std::nullopt);
    App();
    if (c.questions > 0) ScriptPromptAnswers({c.answerContinue});
    Pump();
    EXPECT_EQ(dialogs_, 2);
    EXPECT_EQ(ErrorNotices(), c.notices);
    const std::vector<TShownPrompt> asked = Questions();
    ASSERT_EQ(static_cast<int32_t>(asked.size()), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(asked[0].Caption, "Внимание"_cp);
      EXPECT_EQ(asked[0].Text, "Сборка сервера и клиента разнятся.\r\rПродолжить ?"_cp);
    }
    EXPECT_EQ(script_.MetadataChecks.load(), c.metadataChecks);
    EXPECT_EQ(script_.SessionStarts.load(), 0);
    EXPECT_EQ(App().GetSession(), nullptr);
    EXPECT_FALSE(App().GetTransport()->IsConnected());
    EXPECT_TRUE(App().Terminating());
  }
}

// A handler of the post-authorization signal that sets the cancel flag ends the
// application at once: no message, no further request, no dialog.
TEST_F(NetworkLoginTest, ACancelAfterTheAuthorizationEndsTheApplicationSilently) {
  AnswerAdmin(host_->Address());
  App();
  int32_t fired = 0;
  TCanceller canceller;
  canceller.Fired = &fired;
  Client().PostAuthorization().Connect(SignalMethod<&TCanceller::OnPost>(&canceller));
  Pump();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(App().Terminating());
  EXPECT_TRUE(ErrorNotices().empty());
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(script_.Authorizations.load(), 1);
  EXPECT_EQ(script_.MetadataChecks.load(), 0);
  EXPECT_EQ(App().GetSession(), nullptr);
  EXPECT_FALSE(App().GetTransport()->IsConnected());
  Client().PostAuthorization().DisconnectObject(&canceller);
}

// Where nothing listens the transport's message shows and the dialog comes again.
TEST_F(NetworkLoginTest, AnAddressWithoutListenerShowsTheTransportsMessage) {
  AnswerAdmin(AddressWithoutListener());
  Answer(std::nullopt);
  App();
  Pump();
  EXPECT_EQ(dialogs_, 2);
  EXPECT_EQ(ErrorNotices(),
            std::vector<std::string>{"Connect\rСервер по указанному адресу не доступен (10061)"_cp});
  EXPECT_EQ(script_.Authorizations.load(), 0);
  EXPECT_EQ(App().GetSession(), nullptr);
}

}  // namespace
}  // namespace zn::testing
