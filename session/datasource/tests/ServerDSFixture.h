// The fixture of the server data-source tests: the engine tests' transaction engine with
// the engine's own data engine (no recycle bin) over a model of one class "W", a
// server group bound to a transport that records what it sends, a seance of the test's
// and an access object over the model.
//
// W (IDT 32): 1 "Тип", 2 "Удален", 3 "Сам" (the standard three), 4 "Text" string,
// 5 "Nums" an array of three numbers, 6 "Req" string, 7 "Ref" a reference to W, 8 "N" a
// number, 9 "S" the sum of N (the wave fixture's TWaveSum), 10 "L" a number fed by N
// whose calculation refuses with a transaction error while TRefusingCalc::Refuse is set,
// as a violated limit does.
// The root object (IDO 1) is stored by SetUp. The model also holds users (the root's list
// "Users" of "Пользователь" with Login and Password).
//
// Over TCP (OverTcp answers true), SetUp stores the user "admin"/"p" ("readonly"/"r" comes
// with UseReadOnlySeance), starts a test host whose applications log in through the channel "TestLogin" and read
// through the fixture's engine, and logs a client in as "admin": the group is then that
// server session's, and every command travels over the connection. The host's lock is
// taken (and let go) before each call is sent and after its reply came, so what the test
// reads or changes of the sources between calls is ordered with the serving thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ClassList.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ValuePhysic.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/core/SC_Seance.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/transport/Transport.h"

namespace zn::test {

// The client half's class as far as the channel names need it; registered under its
// name only while the real one is not.
class TClDataSource : public TCustomDataSource {
  ZN_CLASS(TClDataSource, TCustomDataSource)
};

inline void EnsurePeerClassRegistered() {
  TClassList& registry = *GlobalClassRegistry();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (registry.GetItem(i).Name == "TClDataSource") return;
  registry.RegisterClass(TClDataSource::StaticClass());
}

// Keeps a copy of every frame it sends.
class TSentFramesTransport : public TCustomTransport {
 public:
  std::vector<TCellPtr> Sent;

 protected:
  void SendFrame(PCell& frame, uint32_t) override { Sent.emplace_back(CellCopy(frame)); }
};

// Keeps its element; raises the engine's transaction error while Refuse is set.
class TRefusingCalc : public TTestCalcFunc {
  ZN_CLASS(TRefusingCalc, TCalcIncomingFunc)

 public:
  void Execute(TInExec&, bool) override {
    if (Refuse) throw ETransactError("ограничение нарушено"_cp, 0, 0, nullptr, nullptr);
  }
  static inline bool Refuse = false;
};

inline TDeclaration* gServerDSModel = nullptr;

class ServerDSTest : public WaveTest {
 protected:
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TDataEngineImpl>(nullptr);
    engine->SetObjectBin(nullptr);
    return engine;
  }

  // True: the commands travel over TCP to a logged-in server session.
  virtual bool OverTcp() const { return false; }

  void SetUp() override {
    WaveTest::SetUp();
    RegisterTransactionActions();
    EnsurePeerClassRegistered();
    TDeclaration& decl = *declaration_;
    TType* text = decl.GetType(kStringIdt);
    text->SetAtomClass(&TAtomString::StaticClass());
    TType& root = *decl.GetType(30);
    AddAttr(root, "Тип"_cp, number_);
    AddAttr(root, "Удален"_cp, decl.GetType(4));
    AddAttr(root, "Сам"_cp, &root, PhysOuter);
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    text_ = AddAttr(*type_, "Text", text);
    nums_ = AddAttr(*type_, "Nums", number_, MakePhysics(true, 0, false, false));
    nums_->ElementCount = 3;
    req_ = AddAttr(*type_, "Req", text);
    ref_ = AddAttr(*type_, "Ref", type_, PhysOuter);
    n_ = &Attr("N");
    s_ = &Attr("S", 1);
    Connect(*n_, *s_);
    limited_ = &Attr("L");
    limited_->SetCalcFunc(std::make_unique<TRefusingCalc>());
    Connect(*n_, *limited_);
    TRefusingCalc::Refuse = false;
    AddUserModel(decl, root, number_);
    ExtendModel(decl);
    model_ = declaration_.get();
    gServerDSModel = model_;
    SetOMValueDeclarationSource([] { return gServerDSModel; });
    Install();
    Modify([&] {
      TActionCreateNewObject rootObject;
      rootObject.SetTypeId(30);
      rootObject.SetIdo(kRootObjectIdo);
      ASSERT_TRUE(Context().ExecuteAction(rootObject));
    });
    global_ = std::make_unique<TModelGlobal>(*model_);
    if (OverTcp()) {
      Modify([&] { CreateUserObject("admin", "p"); });
      StartHost();
      LogIn("admin", "p");
      return;
    }
    seance_.ClientNumber = 1;
    ownGroup_ = std::make_unique<TDSSrvGroup>();
    group_ = ownGroup_.get();
    group_->Seance = &seance_;
    group_->Engine = &Engine();
    group_->Global = global_.get();
    group_->SetTransport(&transport_);
  }
  // Adds to the model before it is installed; nothing here.
  virtual void ExtendModel(TDeclaration&) {}

  void TearDown() override {
    FreeGroup();
    clients_.clear();
    host_.reset();
    if (CurrentSessionContext() != nullptr) Engine().EmergencyClose();
    SetOMValueDeclarationSource(nullptr);
    gServerDSModel = nullptr;
    WaveTest::TearDown();
  }

  // --- Sessions ---------------------------------------------------------------------

  // The group and what the sources see of it go (only the fixture's own group).
  void FreeGroup() {
    ownGroup_.reset();
    group_ = nullptr;
  }
  // The group from now on is that of a seance that may not modify: over TCP a new
  // connection's session logged in as "readonly", else the fixture's seance made so.
  void UseReadOnlySeance() {
    if (OverTcp()) {
      // Stored only here: every password hash costs a tenth of a second.
      Modify([&] { CreateUserObject("readonly", "r"); });
      LogIn("readonly", "r");
    } else {
      seance_.ReadOnly = true;
    }
  }

  // --- Sources and commands ---------------------------------------------------------

  // Command 100 for the number, then the class W and the list flag.
  TSrvDataSource& NewSource(int32_t number, bool isList = false, bool withClass = true) {
    GroupCall(kDSGroupCreateSource, {number});
    TSrvDataSource* source = group_->GetSource(number);
    EXPECT_NE(source, nullptr);
    if (withClass) source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    source->SetIsList(isList);
    return *source;
  }
  // A call of the group channel; the reply node.
  std::unique_ptr<TObjMaker> GroupCall(int32_t code, std::initializer_list<TMakerArg> args) {
    if (OverTcp()) return Remote("SrvDSGroup", code, args);
    auto params = TObjMaker::CreateNew();
    params->WriteFromArgs(0, args);
    auto result = TObjMaker::CreateNew();
    group_->HandleCommand(code, *params, result.get());
    return result;
  }
  // Command 102 listing the numbers; the reply read back.
  TDSGroupReply Requery(const std::vector<int32_t>& numbers) {
    auto list = TObjMaker::CreateNew();
    for (size_t i = 0; i < numbers.size(); ++i)
      list->WriteInt(static_cast<int32_t>(i + 1), numbers[i]);
    PCell block = list->ExtractObj(true);
    std::unique_ptr<TObjMaker> reply = GroupCall(kDSGroupRequery, {block});
    return ReadGroupReply(reply->GetCell(kDSReplyResult));
  }
  // A call of the source's command channel, through its frame; the reply node.
  std::unique_ptr<TObjMaker> Call(TSrvDataSource& source, int32_t code,
                                  std::initializer_list<TMakerArg> args = {}) {
    if (OverTcp()) return Remote("TSrvDataSource" + std::to_string(source.Number()), code, args);
    auto params = TObjMaker::CreateNew();
    params->WriteFromArgs(0, args);
    auto result = TObjMaker::CreateNew();
    source.HandleCommand(code, *params, result.get());
    return result;
  }

  // --- Parameter cells (each taken over by the call) --------------------------------

  PCell AttrCell(const TAttr& attr, int32_t elem = 0) {
    TOMAttrAddr addr(type_->IDT, elem, attr.IDA);
    return SaveToCell(&addr);
  }
  static PCell ObjCell(uint32_t ido) {
    std::unique_ptr<TOMDObjAddr> addr = TOMDObjAddr::CreateByID(ido);
    return SaveToCell(addr.get());
  }
  static PCell TextCell(std::string_view text) {
    return PackAtomValue(*TAtomString::CreateValue(text)).release();
  }
  static PCell NumberCell(long double value) {
    return PackAtomValue(*TAtomFloat::CreateValue(value)).release();
  }

  // --- The store --------------------------------------------------------------------

  // A committed new W object.
  uint32_t NewW() {
    uint32_t ido = 0;
    Modify([&] {
      TActionCreateNewObject action;
      action.SetTypeId(type_->IDT);
      ASSERT_TRUE(Context().ExecuteAction(action));
      ido = action.Ido();
    });
    return ido;
  }
  void MakeCurrent(TSrvDataSource& source, uint32_t ido) {
    source.SetCurrentObject(TOMDObjAddr::CreateByID(ido));
  }
  std::string TextOf(uint32_t ido, const TAttr& attr, int32_t elem = 0) {
    std::string text;
    Read([&] { text = GetObjString(ido, attr.IDA, elem); });
    return text;
  }
  long double NumberOf(uint32_t ido, const TAttr& attr, int32_t elem = 0) {
    long double value = 0;
    Read([&] { value = GetObjFloat(ido, attr.IDA, elem); });
    return value;
  }
  // False also for an object the store never held.
  bool Alive(uint32_t ido) {
    bool alive = false;
    Read([&] {
      try {
        alive = !TStructValImpl::CreateByIdo(ido)->IsDeleted();
      } catch (const std::exception&) {
        alive = false;
      }
    });
    return alive;
  }
  size_t Journaled() const { return service_->Journal().size(); }

  static uint32_t CurrentIdo(const TSrvDataSource& source) {
    TOMDObjAddr* addr = source.GetCurrentObject();
    return addr != nullptr ? addr->GetDataAddr().GetIdo() : 0;
  }

  TDeclaration* model_ = nullptr;  // the data engine's
  // The fixture's own group in local mode; over TCP the group is the session's.
  std::unique_ptr<TDSSrvGroup> ownGroup_;
  TDSSrvGroup* group_ = nullptr;
  TAttr* text_ = nullptr;
  TAttr* nums_ = nullptr;
  TAttr* req_ = nullptr;
  TAttr* ref_ = nullptr;
  TAttr* n_ = nullptr;
  TAttr* s_ = nullptr;
  TAttr* limited_ = nullptr;
  std::unique_ptr<TModelGlobal> global_;
  TSCSeance seance_;
  TSentFramesTransport transport_;
  // Over TCP: the host and a client per connection, the last one the one in use.
  std::unique_ptr<TTestServerHost> host_;
  std::vector<std::unique_ptr<TTestClient>> clients_;

 private:
  void StartHost() {
    host_ = std::make_unique<TTestServerHost>([this](TServerApplication& app) {
      app.Engine = &Engine();
      RegisterTestLogin(app);
    });
  }
  // A new connection logged in with the name; its session's group becomes the group.
  void LogIn(std::string_view name, std::string_view password) {
    clients_.push_back(std::make_unique<TTestClient>());
    TTestClient& client = *clients_.back();
    client.Transport->Connect(host_->Address());
    client.Transport->Call("TestLogin", 1, {name, password});
    group_ = nullptr;
    ASSERT_TRUE(host_->WithApp(clients_.size() - 1, [&](TServerApplication& app) {
      ASSERT_NE(app.GetSession(), nullptr);
      group_ = app.GetSession()->GetDSGroup();
      group_->Global = global_.get();
      ASSERT_NE(group_->Seance, nullptr);
      EXPECT_EQ(group_->Seance->ReadOnly, name == "readonly");
    }));
    ASSERT_NE(group_, nullptr);
  }
  // Lets the serving thread's last frame be seen here, and what the test did be seen there.
  void Barrier() { ASSERT_TRUE(host_->WithApp(clients_.size() - 1, [](TServerApplication&) {})); }
  // A call of the channel over the connection in use; the reply's result node copied.
  std::unique_ptr<TObjMaker> Remote(const std::string& channel, int32_t code,
                                    std::initializer_list<TMakerArg> args) {
    Barrier();
    auto result = TObjMaker::CreateNew();
    std::exception_ptr failure;
    try {
      TObjMaker& reply = clients_.back()->Transport->Call(channel, code, args);
      reply.CopyTo(kDSReplyResult, *result, kDSReplyResult);
    } catch (...) {
      failure = std::current_exception();
    }
    Barrier();
    if (failure) std::rethrow_exception(failure);
    return result;
  }
};

// The fixture run once in local mode and once over TCP (the parameter).
template <typename TBase>
class TBothModes : public TBase, public testing::WithParamInterface<bool> {
 protected:
  bool OverTcp() const override { return this->GetParam(); }
};

inline std::string ModeName(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Tcp" : "Local";
}

}  // namespace zn::test
