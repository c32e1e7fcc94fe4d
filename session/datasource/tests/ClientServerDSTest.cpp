// A client data source and its server twin, end to end: a user logs in to a server session
// and the client group works with the session's group. In local mode both halves share one
// in-process client transport and one thread; over TCP the test host serves the session on
// a thread of its own behind a connection on 127.0.0.1. The server half runs over the
// server data-source fixture's engine and model; what the client shows is checked against
// what the store holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/transport/CoreTransport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;

enum class TWire { Local, Tcp };

// The client application of local mode: its transport carries the server session too.
class TLocalClientApp : public TCustomApplication {
 public:
  explicit TLocalClientApp(test::TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
};

// The fixture's model gains the users ("Пользователь", listed in the root's "Users"), and
// the store users "admin"/"p" and "readonly"/"r" with hashed passwords.
class ClientServerDSTest : public test::ServerDSTest, public ::testing::WithParamInterface<TWire> {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    TType& root = *decl.GetType(30);
    test::AddUserModel(decl, root, number_);
    // Items: each one made joins the root's list "Items" through its super-object
    // reference.
    item_ = AddType(decl, "Item", tkClass, {31});
    items_ = AddAttr(root, "Items", item_, PhysExternalListOuter);
    AddAttr(*item_, "Тип"_cp, number_);
    AddAttr(*item_, "Удален"_cp, decl.GetType(4));
    AddAttr(*item_, "Сам"_cp, item_, PhysOuter);
    AddAttr(*item_, "суперобъект"_cp, &root, PhysOuter)->OppositeAttr = items_;
  }
  void SetUp() override {
    test::ServerDSTest::SetUp();
    Modify([&] {
      CreateUserObject("admin", "p");
      CreateUserObject("readonly", "r");
    });
  }
  void TearDown() override {
    // The client's sources free their twins while the session is there.
    client_.reset();
    if (host_ != nullptr) {
      wire_.Transport->Disconnect();
      host_.reset();
    }
    session_.reset();
    app_.reset();
    test::ServerDSTest::TearDown();
  }

  bool Tcp() const { return GetParam() == TWire::Tcp; }

  // Logs in and makes the client group on the client's transport. The session's group
  // and the client group look the model up in the fixture's access object.
  void Start(std::string_view name, std::string_view password) {
    if (Tcp()) {
      TOMGlobal* global = global_.get();
      TTransactionEngineImpl* engine = &Engine();
      host_ = std::make_unique<test::TTestServerHost>([global, engine](TServerApplication& app) {
        app.Engine = engine;
        TServerApplication* raw = &app;
        app.Transport()->RegisterHandler(
            "TestLogin",
            [raw, global](int32_t, TObjMaker& params, TObjMaker*) {
              TUserLoginInfo login;
              login.UserName = params.ReadStr(1);
              login.Password = params.ReadStr(2);
              raw->StartSession(login);
              raw->GetSession()->GetDSGroup()->Global = global;
            },
            nullptr);
      });
      wire_.Transport->Connect(host_->Address());
      wire_.Transport->Call("TestLogin", 1, {name, password});
    } else {
      app_ = std::make_unique<TLocalClientApp>(wire_);
      session_ = std::make_unique<TServerSession>(nullptr, &Engine());
      session_->SetApplication(app_.get());
      session_->LoginInfo.UserName = name;
      session_->LoginInfo.Password = password;
      session_->Open();
      session_->GetDSGroup()->Global = global_.get();
    }
    client_ = std::make_unique<TDSClGroup>();
    client_->Global = global_.get();
    client_->Sources().Owning = true;
    client_->SetTransport(wire_.Transport);
  }

  // Lets what was posted either way arrive: over TCP a call on the application channel
  // comes back only after every frame sent before it was handled.
  void Sync() {
    if (Tcp()) wire_.Transport->Call("SrvApp", kSrvAppClock, TTransportArgs());
    wire_.Deliver();
  }
  // The body with the session's group, never while the host dispatches a frame.
  void WithServer(const std::function<void(TDSSrvGroup&)>& body) {
    if (!Tcp()) {
      body(*session_->GetDSGroup());
      return;
    }
    ASSERT_TRUE(host_->WithApp(0, [&](TServerApplication& app) {
      ASSERT_NE(app.GetSession(), nullptr);
      body(*app.GetSession()->GetDSGroup());
    }));
  }

  TClDataSource* NewSource() {
    TClDataSource* source = client_->AddSource();
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    return source;
  }

  static uint32_t ClientIdo(const TClDataSource& source) {
    const TOMDObjAddr* addr = source.GetCurrentObjAddr();
    return addr != nullptr ? const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo() : 0;
  }

  TType* item_ = nullptr;
  TAttr* items_ = nullptr;
  test::TTestClient wire_{GetParam() == TWire::Local};
  std::unique_ptr<test::TTestServerHost> host_;
  std::unique_ptr<TLocalClientApp> app_;
  std::unique_ptr<TServerSession> session_;
  std::unique_ptr<TDSClGroup> client_;
};

TEST_P(ClientServerDSTest, CreateRequeryEditAndApply) {
  const uint32_t existing = NewW();
  Start("admin", "p");
  TClDataSource* source = nullptr;
  uint32_t created = 0;
  std::shared_ptr<TOMType> refType;
  bool hasNew = false;
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    uint8_t ClientMode;
    // Runs with the server's group, while the server handles nothing: it sends nothing.
    std::function<void(TDSSrvGroup&)> Check;
  };
  const std::vector<TStep> steps = {
      {"create the twin", [&] { source = NewSource(); }, 0,
       [&](TDSSrvGroup& server) {
         TSrvDataSource* twin = server.GetSource(source->Number());
         ASSERT_NE(twin, nullptr);
         const TOMTypeAddr* classAddr = twin->GetClassAddr();
         ASSERT_NE(classAddr, nullptr);
         EXPECT_EQ(classAddr->IDT, type_->IDT);
         EXPECT_NE(twin->Seance().UserAddr, 0u);
         EXPECT_FALSE(twin->Seance().ReadOnly);
       }},
      {"re-query without object", [&] { source->Requery(); }, 0,
       [&](TDSSrvGroup&) {
         EXPECT_EQ(source->SelectionCount, 1);
         EXPECT_FALSE(source->HasCurrentObject());
       }},
      {"go to an object", [&] { source->GoToObject(TOMDObjAddr::CreateByID(existing).get()); }, 0,
       [&](TDSSrvGroup&) { EXPECT_EQ(ClientIdo(*source), existing); }},
      // The client names the type through the attribute TYPE of the current object.
      {"the current object's type",
       [&] { refType = source->GetRefObjectType(nullptr, nullptr); }, 0,
       [&](TDSSrvGroup&) {
         ASSERT_NE(refType, nullptr);
         EXPECT_EQ(refType->Decl(), type_);
       }},
      {"begin editing", [&] { source->BeginModify(kDSModifyEdit, nullptr, false); },
       kDSModifyEdit,
       [&](TDSSrvGroup& server) {
         EXPECT_EQ(server.GetSource(source->Number())->ModifyMode(), TDSModifyType::dmtEdit);
       }},
      {"set a value",
       [&] {
         TOMAttrAddr attr(type_->IDT, 0, text_->IDA);
         source->SetAttrValue(attr, TCellPtr(TextCell("правка"_cp)), false, 0);
       },
       kDSModifyEdit, [&](TDSSrvGroup&) { EXPECT_TRUE(source->IsChanged()); }},
      {"apply", [&] { source->ApplyModify(); }, 0,
       [&](TDSSrvGroup&) {
         EXPECT_EQ(TextOf(existing, *text_), "правка"_cp);
         EXPECT_FALSE(source->IsChanged());
         EXPECT_EQ(ClientIdo(*source), existing);
       }},
      {"begin a creation",
       [&] {
         source->BeginModify(kDSModifyCreate, nullptr, false);
         hasNew = source->HasNewObject();
       },
       kDSModifyCreate,
       [&](TDSSrvGroup&) {
         EXPECT_TRUE(hasNew);
         created = ClientIdo(*source);
         EXPECT_NE(created, 0u);
         EXPECT_NE(created, existing);
       }},
      // A new single object left without any value would be dropped by the apply.
      {"fill the new object",
       [&] {
         TOMAttrAddr attr(type_->IDT, 0, text_->IDA);
         source->SetAttrValue(attr, TCellPtr(TextCell("новый"_cp)), false, 0);
       },
       kDSModifyCreate, [&](TDSSrvGroup&) { EXPECT_TRUE(source->IsChanged()); }},
      {"apply the creation", [&] { source->ApplyModify(); }, 0,
       [&](TDSSrvGroup&) {
         EXPECT_TRUE(Alive(created));
         EXPECT_EQ(TextOf(created, *text_), "новый"_cp);
         EXPECT_EQ(ClientIdo(*source), created);
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Act();
    Sync();
    EXPECT_EQ(source->ModifyMode, step.ClientMode);
    WithServer(step.Check);
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }
}

// A read-only login opens and ends an edit, but whatever would write is refused by the
// server; neither the store nor the client's mode changes.
TEST_P(ClientServerDSTest, AReadOnlyLoginIsRefusedEveryWrite) {
  const uint32_t existing = NewW();
  const size_t journaled = Journaled();
  Start("readonly", "r");
  TClDataSource* source = NewSource();
  source->GoToObject(TOMDObjAddr::CreateByID(existing).get());
  ASSERT_EQ(ClientIdo(*source), existing);
  const std::string refused = "user cant modify";
  const std::string passes = "<no error>";
  TOMAttrAddr attr(type_->IDT, 0, text_->IDA);
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    std::string Error;
    uint8_t ClientMode;
  };
  const std::vector<TStep> steps = {
      {"begin a creation", [&] { source->BeginModify(kDSModifyCreate, nullptr, false); }, refused,
       0},
      {"delete the current object", [&] { source->DeleteCurrent(); }, refused, 0},
      {"begin an edit", [&] { source->BeginModify(kDSModifyEdit, nullptr, false); }, passes,
       kDSModifyEdit},
      {"set a value",
       [&] { source->SetAttrValue(attr, TCellPtr(TextCell("правка"_cp)), false, 0); }, refused,
       kDSModifyEdit},
      {"apply the edit", [&] { source->ApplyModify(); }, passes, 0},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    EXPECT_EQ(ErrorOf(step.Act), step.Error);
    Sync();
    EXPECT_EQ(source->ModifyMode, step.ClientMode);
    WithServer([&](TDSSrvGroup& server) {
      EXPECT_TRUE(server.GetSource(source->Number())->Seance().ReadOnly);
      EXPECT_TRUE(Alive(existing));
      EXPECT_EQ(TextOf(existing, *text_), "");
      EXPECT_EQ(Journaled(), journaled);
    });
  }
}

// Command 20 over the whole path: the server walks the list of items and posts a row of
// each to the client, and after each master row the row of its one-object slave; the
// client queues the rows of each source apart and NextReport hands them out pairwise,
// in list order, until the master's end mark.
TEST_P(ClientServerDSTest, ReportRowsReachTheClientsQueueWithEachSlaveRowAfterItsMasterRow) {
  Modify([&] {
    for (int32_t i = 0; i < 3; ++i) {
      TActionCreateNewObject action;
      action.SetTypeId(item_->IDT);
      ASSERT_TRUE(Context().ExecuteAction(action));
    }
  });
  std::vector<uint32_t> listed;
  Read([&] {
    std::unique_ptr<TCustomVal> node =
        TStructValImpl::CreateByIdo(kRootObjectIdo)->GetAttrVal(items_->IDA, 0);
    auto& list = dynamic_cast<TListVal&>(*node);
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      listed.push_back(static_cast<TAtomDataAddr*>(list.GetValueAtom())->GetIdo());
    }
  });
  ASSERT_EQ(listed.size(), 3u);
  Start("admin", "p");
  TClDataSource* master = NewSource();
  master->SetClassAddr(std::make_unique<TOMTypeAddr>(item_->IDT));
  master->SetIsList(true);
  TDSLink* link = master->CreateLink();
  link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(30, 0, items_->IDA));
  Sync();  // the twin has its link before the call names it
  master->SetLinkObject(*link, TOMDObjAddr::CreateByID(kRootObjectIdo).get());
  TClDataSource* slave = NewSource();
  slave->SetClassAddr(std::make_unique<TOMTypeAddr>(item_->IDT));
  slave->CreateLink()->SetMasterNumber(master->Number());
  Sync();
  master->FlushAll();
  // Over TCP the rows are posted while the walk runs, so a round trip after the command
  // does not prove they have all come in: wait for the master's three rows and end mark
  // and the slave's three rows.
  ASSERT_TRUE(test::Eventually([&] {
    Sync();
    return master->ReportQueueCount() == 4 && slave->ReportQueueCount() == 3;
  })) << "master " << master->ReportQueueCount() << ", slave " << slave->ReportQueueCount();
  for (uint32_t ido : listed) {
    SCOPED_TRACE(ido);
    EXPECT_TRUE(master->NextReport());
    EXPECT_EQ(ClientIdo(*master), ido);
    EXPECT_EQ(ClientIdo(*slave), ido) << "the slave's row of this master row";
  }
  EXPECT_FALSE(master->NextReport()) << "the end mark";
  EXPECT_EQ(master->ReportQueueCount(), 0);
  EXPECT_EQ(slave->ReportQueueCount(), 0) << "one row per master row and no end mark";
  EXPECT_EQ(slave->SelectionCount, 3);
}

INSTANTIATE_TEST_SUITE_P(Wires, ClientServerDSTest,
                         ::testing::Values(TWire::Local, TWire::Tcp),
                         [](const ::testing::TestParamInfo<TWire>& info) {
                           return info.param == TWire::Local ? "Local" : "Tcp";
                         });

}  // namespace
}  // namespace zn
