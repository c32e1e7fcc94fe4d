// The rights of a client's scripts over TCP: sessions of "admin" and of "readonly" open
// a server data source through the group channel and send it scripts that write in a
// transaction, at once (26), kept for later (30) and by the client's -1.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvScriptsSupport.h"
#include "script/FuncDecl.h"

namespace zn::test {
namespace {

// What the PROBE unit's SESSION saw at each call: the thread's session context and whether a
// transaction was hosted in it. The calls come from the sessions' threads.
struct TSeenSession {
  TSessionContext* Context = nullptr;
  bool Hosting = false;
};
std::mutex gSeenLock;
std::vector<TSeenSession> gSeen;

std::vector<TSeenSession> SeenSessions() {
  std::lock_guard<std::mutex> lock(gSeenLock);
  return gSeen;
}

// SESSION(VALUE): notes the thread's session context and answers VALUE.
class TProbeSession : public TFunctionDecl {
 public:
  TProbeSession() { SetDecl("SESSION", "", {"VALUE"}); }
  TValue* Execute(TContext& context, TParams& params) override {
    TSessionContext* current = CurrentSessionContext();
    auto* impl = dynamic_cast<TSessionContextImpl*>(current);
    {
      std::lock_guard<std::mutex> lock(gSeenLock);
      gSeen.push_back({current, impl != nullptr && impl->HostsTransaction()});
    }
    return EvaluateParam(params, "VALUE", context);
  }
  void GetResultPhys(TContext&, TParams&, TValuePhys& phys) override { phys = PhysOf(vpkAny); }
};

class TProbeUnit : public TFuncUnitCustom {
 public:
  TProbeUnit() : TFuncUnitCustom("PROBE") {}

 protected:
  void RegisterFunctions(TContext& context) override {
    RegisterFunction(context, std::make_unique<TProbeSession>());
  }
};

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
    scripting_ = std::make_unique<TScriptingInstall>(Engine(), std::make_unique<TProbeUnit>());
    std::lock_guard<std::mutex> lock(gSeenLock);
    gSeen.clear();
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
      RegisterTestLogin(app);
    });
  }
  std::string WriteScript(const std::string& value) const {
    return "USE DB; TRANSWRITE(BODY: " + SetText("\"" + value + "\"") + ")";
  }
  // SET of the thing's text to the value's script text.
  std::string SetText(const std::string& value) const {
    return "SET(PATH: %{" + std::to_string(kText) + "}, OBJADDR: OBJADDR_MAKE(IDO: " +
           std::to_string(thing_ido_) + "), VALUE: " + value + ")";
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

// Every script of a session runs with the seance's session context as the thread's: the
// same context in scripts of different commands (at once and kept for later), also
// inside the transactions the scripts open, which are hosted in it. A write commits as
// the session's user, a failed one rolls back, and the context serves the next write.
// Another session's scripts run in its own seance's context.
TEST_F(SrvScriptsTcpTest, ScriptsRunInTheSeancesContextAndItsTransactionsLeaveItUsable) {
  std::unique_ptr<TTestServerHost> host = MakeHost();
  TTestClient clients[2];
  for (TTestClient& client : clients) {
    client.Transport->Connect(host->Address());
    client.Transport->Call("TestLogin", 1, {"admin", "p"});
    client.Transport->Call("SrvDSGroup", kDSGroupCreateSource, {1});
  }
  std::vector<TSessionContext*> seances;
  for (size_t connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    TClientCoreTransport& transport = *clients[connection].Transport;
    const std::string name = "w" + std::to_string(connection);
    const size_t seen = SeenSessions().size();
    auto call = [&](const std::string& script) {
      std::string error;
      try {
        transport.Call("TSrvDataSource1", kDSCmdRunScript, {script});
      } catch (const std::exception& e) {
        error = e.what();
      }
      return error;
    };

    EXPECT_EQ(call("USE PROBE; SESSION(VALUE: 1)"), "");
    const size_t journaled = service_->Journal().size();
    EXPECT_EQ(call("USE DB, PROBE; TRANSWRITE(BODY: " +
                   SetText("SESSION(VALUE: \"" + name + "a\")") + ")"),
              "");
    EXPECT_EQ(Text(), name + "a");
    ASSERT_EQ(service_->Journal().size(), journaled + 1);
    EXPECT_EQ(LastJournaledUser(), admin_);

    // A write that fails after its change rolls it back; the next one commits.
    EXPECT_NE(call("USE DB; TRANSWRITE(BODY: (" + SetText("\"lost\"") +
                   "; ERROR(MSG: \"boom\")))")
                  .find("boom"),
              std::string::npos);
    EXPECT_EQ(Text(), name + "a");
    EXPECT_EQ(service_->Journal().size(), journaled + 1);
    EXPECT_EQ(call(WriteScript(name + "b")), "");
    EXPECT_EQ(Text(), name + "b");
    ASSERT_EQ(service_->Journal().size(), journaled + 2);
    EXPECT_EQ(LastJournaledUser(), admin_);

    // A kept script runs after the reply to 30, in the same context.
    transport.Call("TSrvDataSource1", kDSCmdDeferScript, {"USE PROBE; SESSION(VALUE: 2)"});
    ASSERT_TRUE(Eventually([&] { return SeenSessions().size() == seen + 3; }));

    const std::vector<TSeenSession> calls = SeenSessions();
    TSessionContext* seance = nullptr;
    ASSERT_TRUE(host->WithApp(connection, [&](TServerApplication& app) {
      ASSERT_NE(app.GetSession(), nullptr);
      seance = app.GetSession()->GetSeance().Context();
    }));
    ASSERT_NE(seance, nullptr);
    const bool hosting[] = {false, true, false};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(calls[seen + i].Context, seance) << "call " << i;
      EXPECT_EQ(calls[seen + i].Hosting, hosting[i]) << "call " << i;
    }
    seances.push_back(seance);
  }
  EXPECT_NE(seances[0], seances[1]) << "each session has its seance's context";
  for (TTestClient& client : clients) client.Transport->Disconnect();
  EXPECT_TRUE(Eventually([&] { return host->Finished() == 2; }));
}

}  // namespace
}  // namespace zn::test
