// The transaction browser's server half: its texts of the journaled actions, and its two
// requests over TCP against the test host, with the check of who may ask.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "session/core/SC_Server.h"
#include "session/core/Session.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/transport/SessionTransport.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"
#include "store/Store.h"

namespace zn::test {
namespace {

// Checks the transaction browser's server half on a real engine. Transactions are made directly on
// the fixture's engine, and their texts are then asked for by a client, over TCP or over the
// loop-back of a local application, or are made in place from a record built by hand. The
// environment here brings up the layers once for the whole program. The fixture creates four users
// with the password "p" and a host that serves the fixture's own engine, so test and server see
// the same journal.
class SrvPluginsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeAccess();
    InitializeSession();
    RegisterDPLogin();
    RegisterTransactBrowserSrv();
  }
  // The layers go down in the opposite order to SetUp, each one before those it was started after.
  void TearDown() override {
    UnregisterDPLogin();
    FinalizeSession();
    FinalizeAccess();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};
::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new SrvPluginsEnvironment);

class TransactBrowserSrvTest : public AccessTest {
 protected:
  // The users are made in one transaction, and users_ keeps their ids in the order of the names;
  // the tests pick them by index.
  void SetUp() override {
    AccessTest::SetUp();
    Modify([&] {
      for (const char* name : {"admin", "u1", "Administrator", "designer"}) {
        CreateUserObject(name, "p");
        users_.push_back(Context().GetCurrentObject()->GetIdo());
      }
    });
    // The host is given the fixture's engine, so a transaction made by a test can be read by a
    // client at once.
    host_ = std::make_unique<TTestServerHost>([this](TServerApplication& app) { app.Engine = &Engine(); });
  }
  // The clients disconnect while the host still runs, the host goes next, and the client objects
  // are freed after it. The engine belongs to the base and has to outlast them all.
  void TearDown() override {
    for (auto& client : clients_) client->Transport->Disconnect();
    host_.reset();
    clients_.clear();
    AccessTest::TearDown();
  }

  // A client logged in over TCP as the user (password "p").
  TClientCoreTransport& Connect(std::string_view user) {
    clients_.push_back(std::make_unique<TTestClient>());
    TClientCoreTransport& transport = *clients_.back()->Transport;
    transport.Connect(host_->Address());
    const int32_t ido = transport.Call("TAppLoginPlugin", kLoginAuthorize, {user, "p", kLoginBuildStamp}).ReadInt(1);
    transport.Call("TAppLoginPlugin", kLoginStartSession, {user, "p", LoginKindOfName(user), ido});
    return transport;
  }

  // One committed transaction by the user.
  void ModifyAs(uint32_t user, const std::function<void()>& body) {
    Engine().BeginModify(user, false, 0.0);
    try {
      body();
    } catch (...) {
      Engine().EndModify(false);
      throw;
    }
    Engine().EndModify(true);
  }
  // Read straight after a ModifyAs, this is the number of the transaction just made.
  int32_t LastNumber() { return Engine().ObjService()->GetTransactionVersion(); }

  // The texts of a record made here, read in a read transaction.
  std::vector<std::string> TextsOf(TTransaction& record, bool detailed = true) {
    std::vector<std::string> lines;
    Read([&] {
      TTransactTextMaker maker(detailed);
      lines = maker.Lines(record);
    });
    return lines;
  }

  std::vector<uint32_t> users_;  // admin, u1, Administrator, designer
  std::unique_ptr<TTestServerHost> host_;
  std::vector<std::unique_ptr<TTestClient>> clients_;
};

// A client application in local mode: the server half lives in it, beside an in-process
// server session of the user on the fixture's engine.
class TLocalClientApp : public TCustomApplication {
 public:
  // Takes over the client's transport but only borrows its message loop, so the client has to
  // outlive the application.
  explicit TLocalClientApp(TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  // The session is closed explicitly while the application it points to still exists.
  ~TLocalClientApp() override {
    if (server_) server_->Close();
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
  TCustomSession* InProcessServerSession() const override { return server_.get(); }
  // There is no login exchange here: the name, password and kind are filled in by hand, and this
  // has to happen before Open.
  void OpenServerSession(TTransactionEngineImpl& engine, std::string_view user) {
    server_ = std::make_unique<TServerSession>(nullptr, &engine);
    server_->SetApplication(this);
    server_->LoginInfo.UserName = std::string(user);
    server_->LoginInfo.Password = "p";
    server_->LoginInfo.UserKind = LoginKindOfName(user);
    server_->Open();
  }

 private:
  std::unique_ptr<TServerSession> server_;
};

// The lines of a reply of command 2: texts, and the users and the kind of time cell seen.
struct TReplyLines {
  std::vector<std::string> Texts;
  std::vector<std::string> Users;
  bool FloatTimes = true;
};
// Rows are numbered from 1 and the reading stops at the first number that is not a node. A reply
// without a block gives empty lists, with FloatTimes still true.
TReplyLines ReadLines(TObjMaker& reply) {
  TReplyLines lines;
  PCell block = reply.GetCell(1);
  if (block == nullptr) return lines;
  auto rows = TObjMaker::CreateOn(block, false);
  for (int32_t i = 1; rows->IsNode(i); ++i) {
    // Enters the row for the length of one pass. It is left again at the end of the pass, so
    // IsNode in the loop head looks at the outer level.
    TMakerLevel line(*rows, i);
    PCell time = rows->GetCell(1);
    // One row with a missing time or a time of another type turns this false for the whole reply.
    lines.FloatTimes = lines.FloatTimes && time != nullptr && CellGetType(time) == CELL_FLOAT;
    lines.Users.push_back(rows->ReadStr(2));
    lines.Texts.push_back(rows->ReadStr(3));
  }
  return lines;
}

// Makes one transaction per kind of action and notes its number right after it, then asks for each
// number over TCP and compares the whole line.
TEST_F(TransactBrowserSrvTest, EachDataActionBecomesOneDetailedLine) {
  const uint32_t admin = users_[0];
  uint32_t thing = 0, other = 0;
  ModifyAs(admin, [&] {
    ASSERT_TRUE(CreateObjectOfType(*thing_, &other));
    // The second object gets a name because the text of a reference shows the target's name in
    // brackets after its address.
    ASSERT_TRUE(SetStringValue(kText, 0, "other"));
  });
  ModifyAs(admin, [&] { ASSERT_TRUE(CreateObjectOfType(*thing_, &thing)); });
  const int32_t created = LastNumber();
  ModifyAs(admin, [&] {
    ASSERT_TRUE(SetCurrentObject(thing));
    ASSERT_TRUE(SetStringValue(kText, 0, "abc"));
  });
  const int32_t named = LastNumber();
  ModifyAs(admin, [&] {
    ASSERT_TRUE(SetCurrentObject(thing));
    ASSERT_TRUE(SetObjRefValue(kRef, 0, other));
  });
  const int32_t referred = LastNumber();
  ModifyAs(admin, [&] { ASSERT_TRUE(DeleteDataObject(thing)); });
  const int32_t deleted = LastNumber();

  TClientCoreTransport& client = Connect("admin");
  EXPECT_EQ(client.Call(kTransactServerChannel, kTbLastNumber, {}).ReadInt(1), LastNumber());
  const std::string ido = UIntToStr(thing);
  const std::string refText = TAtomDataAddr::CreateIdo(other)->GetAsString() + " (other)";
  struct Case {
    int32_t number;
    std::vector<std::string> lines;
  };
  // The creation already reads "Name=abc", though that text was set one transaction later, and the
  // object is deleted by the time the client asks. The name is therefore neither that of the
  // moment of creation nor lost with the deletion.
  for (const Case& c : {
           Case{created, {"New: Type=T, Name=abc, IDO=" + ido}},
           Case{named, {"Set: Val=\"abc\", Attr=Text, Type=T, Name=abc, IDO=" + ido}},
           Case{referred, {"Set: Val=\"" + refText + "\", Attr=Ref, Type=T, Name=abc, IDO=" + ido}},
           Case{deleted, {"Delete: Type=T Name=abc  IDO=" + ido}},
       }) {
    TReplyLines lines = ReadLines(client.Call(kTransactServerChannel, kTbRows, {c.number, true}));
    EXPECT_EQ(lines.Texts, c.lines) << c.number;
    // One user per line is expected, so the size is taken from the expected lines.
    EXPECT_EQ(lines.Users, std::vector<std::string>(c.lines.size(), "admin")) << c.number;
    EXPECT_TRUE(lines.FloatTimes) << c.number;
  }
  // A transaction without a user is the system's; an unknown number answers nothing; an
  // unknown request is answered empty.
  EXPECT_EQ(ReadLines(client.Call(kTransactServerChannel, kTbRows, {1, true})).Users.at(0), "system");
  EXPECT_EQ(client.Call(kTransactServerChannel, kTbRows, {LastNumber() + 5, true}).GetCell(1), nullptr);
  EXPECT_EQ(client.Call(kTransactServerChannel, 7, {1}).GetCell(1), nullptr);
  // Reading changed nothing: the journal has no new transaction.
  EXPECT_EQ(client.Call(kTransactServerChannel, kTbLastNumber, {}).ReadInt(1), LastNumber());
}

// All four users can log in; the right is checked when a request arrives. Both commands are tried,
// so that even the last number is refused to a plain user.
TEST_F(TransactBrowserSrvTest, OnlyDesignersAndAdministratorsMayRead) {
  struct Case {
    const char* user;
    bool allowed;
  };
  for (const Case& c : {Case{"admin", true}, Case{"designer", true}, Case{"Administrator", true},
                        Case{"u1", false}}) {
    TClientCoreTransport& client = Connect(c.user);
    for (int32_t command : {kTbLastNumber, kTbRows}) {
      const std::string error =
          ErrorOf([&] { client.Call(kTransactServerChannel, command, {1, true}); });
      // "<no error>" is what ErrorOf gives when nothing was thrown. The refusal is raised on the
      // server and reaches the client as an exception with the same text.
      EXPECT_EQ(error, c.allowed ? "<no error>" : "Нет прав на просмотр транзакций"_cp) << c.user << command;
    }
  }
}

// Password and login are changed in one transaction. The password's line has to be there with its
// value masked, not merely left out.
TEST_F(TransactBrowserSrvTest, PasswordsAreNeverShown) {
  ModifyAs(users_[0], [&] {
    ASSERT_TRUE(SetCurrentObject(users_[1]));
    ASSERT_TRUE(SetStringValue(kPassword, 0, "secret"));
    ASSERT_TRUE(SetStringValue(kLogin, 0, "u1x"));
  });
  const std::string ido = UIntToStr(users_[1]);
  TClientCoreTransport& client = Connect("admin");
  for (bool detailed : {true, false}) {
    const TReplyLines lines =
        ReadLines(client.Call(kTransactServerChannel, kTbRows, {LastNumber(), detailed}));
    // The short form has one line more than the detailed one, and it stands before the password's,
    // so the password moves from index 0 to index 1.
    ASSERT_EQ(lines.Texts.size(), detailed ? 2u : 3u);
    const std::string& password = lines.Texts[detailed ? 0 : 1];
    EXPECT_EQ(password.find("secret"), std::string::npos) << password;
    EXPECT_NE(password.find("***"), std::string::npos) << password;
  }
  const TReplyLines detailed = ReadLines(client.Call(kTransactServerChannel, kTbRows, {LastNumber(), true}));
  // The line says "Name=u1x" although the login was set after the password: the name shown is the
  // one in force after the transaction.
  EXPECT_EQ(detailed.Texts[0], "Set: Val=\"***\", Attr=Password, Type="_cp + user_->Name + ", Name=u1x, IDO=" + ido);
}

// The same two requests and the same check of rights, but with client and server half in one
// process and no connection to the test host.
TEST_F(TransactBrowserSrvTest, InLocalModeTheRequestsGoOverTheLoopBack) {
  uint32_t thing = 0;
  ModifyAs(users_[0], [&] { ASSERT_TRUE(CreateObjectOfType(*thing_, &thing)); });
  struct Case {
    const char* user;
    bool allowed;
  };
  for (const Case& c : {Case{"admin", true}, Case{"u1", false}}) {
    TTestClient wire(true);
    // The reference is taken before the application takes the transport over. The object itself
    // stays the same, so it can be used until the application goes.
    TClientCoreTransport& transport = *wire.Transport;
    TLocalClientApp app(wire);
    // The server session is opened before the plugins are created, so the server half finds the
    // user it has to check.
    app.OpenServerSession(Engine(), c.user);
    app.CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
    if (!c.allowed) {
      EXPECT_EQ(ErrorOf([&] { transport.Call(kTransactServerChannel, kTbLastNumber, {}); }),
                "Нет прав на просмотр транзакций"_cp);
      continue;
    }
    EXPECT_EQ(transport.Call(kTransactServerChannel, kTbLastNumber, {}).ReadInt(1), LastNumber());
    const TReplyLines lines = ReadLines(transport.Call(kTransactServerChannel, kTbRows, {LastNumber(), true}));
    // This object never got a text, so the name is empty but its label stays.
    EXPECT_EQ(lines.Texts, (std::vector<std::string>{"New: Type=T, Name=, IDO=" + UIntToStr(thing)}));
  }
}

// Records made here hold what the journal of this model does not: broken and odd actions.
TEST_F(TransactBrowserSrvTest, OddActionsStillGiveTheirLines) {
  uint32_t thing = 0;
  Modify([&] { thing = NewThing(); });
  // The record is built by hand and never committed, so it can hold actions that the engine would
  // not write by itself.
  std::unique_ptr<TTransaction> record = TTransaction::CreateNew(1, 0.0);
  {
    TActionDObjSetCurrent current;
    current.SetObjAddr(TAtomDataAddr::CreateIdo(thing));
    record->AddAction(current, 0);
  }
  // Choosing the current object changes no data and gives no line in the detailed form.
  EXPECT_TRUE(TextsOf(*record).empty());

  // An action whose class the registry does not know, then a deletion of an object that
  // cannot be read, then metadata of half a megabyte.
  TActionList& list = record->MainList();
  list.Append(100000, 0);
  {
    TActionDObjDelete gone;
    gone.SetObjAddr(TAtomDataAddr::CreateIdo(987654));
    record->AddAction(gone, 0);
  }
  {
    auto maker = TObjMaker::CreateNew();
    // A little under half a megabyte of text, which leaves 64 bytes for what the packing adds.
    maker->WriteCell(1, StrToCell(std::string(524288 - 64, 'x')));
    TCellPtr packed(maker->ExtractObj(true));
    TActionNewMeta action;
    action.SetMeta(packed.get());
    TCellPtr back(action.GetMeta());
    // The size is measured on the cell the action gives back, not on the text, so the expected
    // number includes the packing.
    const int64_t size = CellGetSize(back.get());
    record->AddAction(action, 0);
    const std::vector<std::string> lines = TextsOf(*record);
    // Four actions but three lines, since the first one only selects an object. The unknown class
    // does not stop the actions after it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "<err 1>");
    // The object cannot be read, so type and name are missing and only the id from the action
    // itself is left.
    EXPECT_EQ(lines[1], "Delete:  IDO=987654");
    EXPECT_EQ(lines[2], Format("New meta: Size=%2.2f Mb", {static_cast<double>(size) / 1048576}));
    // About 524288 of 1048576 bytes gives 0.50. The literal also fixes the decimal comma, which
    // the comparison through Format alone would not show.
    EXPECT_EQ(lines[2], "New meta: Size=0,50 Mb");
  }
}

}  // namespace
}  // namespace zn::test
