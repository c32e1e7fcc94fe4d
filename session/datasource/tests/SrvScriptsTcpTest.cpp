// The rights of a client's scripts over TCP: sessions of "admin" and of "readonly" open
// a server data source through the group channel and send it scripts that write in a
// transaction, at once (26), kept for later (30) and by the client's -1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvScriptsSupport.h"

namespace zn::test {
namespace {

class SrvScriptsTcpTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    EnsurePeerClassRegistered();
    Modify([&] {
      CreateUserObject("admin", "p");
      admin_ = Context().GetCurrentObject()->GetIdo();
      CreateUserObject("readonly", "r");
      TActionCreateNewObject thing;
      thing.SetTypeId(thing_->IDT);
      ASSERT_TRUE(Context().ExecuteAction(thing));
      thing_ido_ = Context().GetCurrentObject()->GetIdo();
    });
    OMGlobal()->ClearCaches();
    scripting_ = std::make_unique<TScriptingInstall>(Engine());
  }
  void TearDown() override {
    scripting_.reset();
    OMGlobal()->ClearCaches();
    AccessTest::TearDown();
  }

  // Applications on the fixture's engine that log in through "TestLogin" (1: name,
  // password).
  std::unique_ptr<TTestServerHost> MakeHost() {
    return std::make_unique<TTestServerHost>([this](TServerApplication& app) {
      app.Engine = &Engine();
      TServerApplication* raw = &app;
      app.Transport()->RegisterHandler(
          "TestLogin",
          [raw](int32_t, TObjMaker& params, TObjMaker*) {
            TUserLoginInfo login;
            login.UserName = params.ReadStr(1);
            login.Password = params.ReadStr(2);
            raw->StartSession(login);
          },
          nullptr);
    });
  }
  std::string WriteScript(const std::string& value) const {
    return "USE DB; TRANSWRITE(BODY: SET(PATH: %{" + std::to_string(kText) +
           "}, OBJADDR: OBJADDR_MAKE(IDO: " + std::to_string(thing_ido_) + "), VALUE: \"" +
           value + "\"))";
  }
  std::string Text() {
    std::string text;
    Read([&] { text = GetObjString(thing_ido_, kText, 0); });
    return text;
  }
  uint32_t LastJournaledUser() {
    const std::vector<TJournaled> journal = service_->Journal();
    std::unique_ptr<TTransaction> record =
        TTransaction::CreateOver(const_cast<uint8_t*>(journal.back().Record.data()), false);
    return record->GetUser();
  }

  uint32_t admin_ = 0;
  uint32_t thing_ido_ = 0;
  std::unique_ptr<TScriptingInstall> scripting_;
};

TEST_F(SrvScriptsTcpTest, ClientScriptsWriteAsTheLoggedInUserAndAReadOnlyUsersScriptsWriteNothing) {
  std::unique_ptr<TTestServerHost> host = MakeHost();
  struct Case {
    const char* name;
    const char* password;
    bool writes;
  };
  const Case cases[] = {{"admin", "p", true}, {"readonly", "r", false}};
  const std::string refusal = "user cant modify";
  const std::vector<uint8_t> trueStream = {0x01, 0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01, 0, 0, 0, 0x01};
  size_t connection = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestClient client;
    client.Transport->Connect(host->Address());
    client.Transport->Call("TestLogin", 1, {c.name, c.password});
    client.Transport->Call("SrvDSGroup", kDSGroupCreateSource, {1});
    std::vector<std::string> errors;
    client.Transport->RegisterHandler(
        "TClDataSource1",
        [&errors](int32_t code, TObjMaker& params, TObjMaker*) {
          if (code == kDSMsgError) errors.push_back(params.ReadStr(TDSErrorMsgParam::Text));
        },
        nullptr);
    const size_t journaled = service_->Journal().size();
    const std::string before = Text();

    // Command 26 runs at once.
    std::string error;
    try {
      client.Transport->Call("TSrvDataSource1", kDSCmdRunScript, {WriteScript(c.name)});
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.writes ? std::string() : refusal);
    if (c.writes) {
      EXPECT_EQ(Text(), c.name);
      ASSERT_EQ(service_->Journal().size(), journaled + 1);
      EXPECT_EQ(LastJournaledUser(), admin_) << "the record carries the session's user";
    }

    // Command 30 answers true, and the kept script runs after the answer.
    TObjMaker& reply =
        client.Transport->Call("TSrvDataSource1", kDSCmdDeferScript, {WriteScript("30")});
    PCell result = reply.GetCell(kDSReplyResult);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(CellGetData(result), CellGetData(result) + CellGetDataSize(result)),
              trueStream);
    if (c.writes) {
      EXPECT_TRUE(Eventually([&] { return Text() == "30"; }));
    } else {
      ASSERT_TRUE(Eventually([&] {
        client.Deliver();
        return !errors.empty();
      }));
      EXPECT_EQ(errors[0], refusal);
    }

    // The client's -1 finds nothing kept: no message, and the next call still answers.
    client.Transport->Post("TSrvDataSource1", kDSCmdRunDeferredScript, {});
    EXPECT_NO_THROW(client.Transport->Call("TSrvDataSource1", kDSCmdRunScript, {"1"}));
    client.Deliver();
    EXPECT_EQ(errors.size(), c.writes ? 0u : 1u);
    if (!c.writes) {
      EXPECT_EQ(Text(), before) << "nothing written";
      EXPECT_EQ(service_->Journal().size(), journaled) << "nothing journaled";
    }
    ASSERT_TRUE(host->WithApp(connection, [&](TServerApplication& app) {
      ASSERT_NE(app.GetSession(), nullptr);
      EXPECT_EQ(app.GetSession()->GetSeance().ReadOnly, !c.writes);
    }));
    client.Transport->Disconnect();
    ++connection;
    EXPECT_TRUE(Eventually([&] { return host->Finished() == static_cast<int32_t>(connection); }));
  }
}

}  // namespace
}  // namespace zn::test
