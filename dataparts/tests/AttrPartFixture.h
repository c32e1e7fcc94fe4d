// Attribute parts over a real pair of data-source halves: a client session and a server
// session in local mode (one thread, the client transport carrying both) over the server
// data-source fixture's engine and memory store.
//
// The model adds to the fixture's three classes (each with "Тип", "Удален", "Сам"):
//   Вещь     4 "суперобъект" (its place in the root's list "Вещи"), 5 "Имя" (string),
//            6 "N" (number), 7 "Д" (date), 8 "Арр" (an array of three strings),
//            9 "Владелец" (a single reference to "Владелец")
//   Владелец "Отдел" (a single reference to "Отдел"), "Имя" (string)
//   Отдел    "Имя" (string)
// SetUp stores an owner "Пётр" of department "Склад" and a W object "Вещь" of that owner,
// and opens a client list source of "Вещь" standing on it.
//
// The client's reader of the store keeps a read context of its own; a server command
// runs outside it, in accesses of its own, and the reader then reads the store afresh.
//
// Every command the server half of a source receives (but the column list) is recorded
// (Commands) as
// "<code>" with, for some codes, the parameters the tests look at; so are the group's
// re-queries ("102", their sources in Requeried) and refreshes ("104"); a command of the
// code FailingCommand then fails. The server half of a reference choice is
// replaced by a recorder of the messages it gets (SettingMessages).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/DP_AttrPart.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/client/ClientSetting.h"
#include "session/core/SC_Server.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_Setting.h"
#include "session/datasource/SC_SettingStruct.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/transport/CoreTransport.h"
#include "shell/SC_DataPart.h"

namespace zn::test {

// The client application of local mode: its transport carries the server session too.
class TAttrLocalApp : public TCustomApplication {
 public:
  explicit TAttrLocalApp(TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
};

// The fixture's model shown with a meta constructor of its own over it, as a designer's
// access object has one.
class TConstructorGlobal : public TModelGlobal {
 public:
  explicit TConstructorGlobal(TDeclaration& declaration)
      : TModelGlobal(declaration), holder_(&declaration, false) {
    constructor_.BindMetaObj(&holder_, false);
  }
  TMetaConstructor* MetaConstructor() const override { return &constructor_; }

 private:
  TMetaObj holder_;  // not owning the model
  mutable TMetaConstructor constructor_;
};

// The fixture's model opened as the designer's access object, over a start folder of its
// own where the form configurations are kept; while it lives it is the access object of
// the client group it was given, which then gets its old one back.
class TDesignerAccess {
 public:
  TDesignerAccess(TDeclaration& model, TDSClGroup& group) : group_(group), previous_(group.Global) {
    folder_ = CreatePrivateTempFile("", "design", "");
    DeleteFile(folder_);
    EXPECT_TRUE(CreateDir(folder_)) << folder_;
    oldStart_ = GetStartDir();
    EXPECT_TRUE(SetCurrentDir(folder_));
    RememberStartDir();
    global_ = std::make_unique<TConstructorGlobal>(model);
    global_->Open(TOMGlobal::omDesigner, "");
    group_.Global = global_.get();
  }
  ~TDesignerAccess() {
    group_.Global = previous_;
    global_.reset();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(folder_), ignored);
  }
  TDesignerAccess(const TDesignerAccess&) = delete;
  TDesignerAccess& operator=(const TDesignerAccess&) = delete;

  TConstructorGlobal& Global() const { return *global_; }

 private:
  TDSClGroup& group_;
  TOMGlobal* previous_;
  std::string folder_;
  std::string oldStart_;
  std::unique_ptr<TConstructorGlobal> global_;
};

class AttrPartTest : public ServerDSTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    TType& root = *decl.GetType(30);
    TType* text = decl.GetType(kStringIdt);
    thingT_ = AddType(decl, "Вещь"_cp, tkClass, {31});
    owner_ = AddType(decl, "Владелец"_cp, tkClass, {31});
    dept_ = AddType(decl, "Отдел"_cp, tkClass, {31});
    // Each thing made joins the root's list "Вещи" through its super-object reference.
    things_ = AddAttr(root, "Вещи"_cp, thingT_, PhysExternalListOuter);
    TAttr* things = things_;
    for (TType* type : {thingT_, owner_, dept_}) {
      AddAttr(*type, "Тип"_cp, number_);
      AddAttr(*type, "Удален"_cp, decl.GetType(4));
      AddAttr(*type, "Сам"_cp, type, PhysOuter);
    }
    super_ = AddAttr(*thingT_, "суперобъект"_cp, &root, PhysOuter);
    super_->OppositeAttr = things;
    name_ = AddAttr(*thingT_, "Имя"_cp, text);
    numberAttr_ = AddAttr(*thingT_, "N", number_);
    date_ = AddAttr(*thingT_, "Д"_cp, decl.GetType(11));
    // Exact to the day, as the designer declares a date attribute: the store keeps a
    // date at its attribute's exactness, and 0 (the century) would keep only 2001.01.01.
    date_->Exactness = decl.GetType(11)->Exactness;
    array_ = AddAttr(*thingT_, "Арр"_cp, text, PhysArray);
    array_->ElementCount = 3;
    ownerRef_ = AddAttr(*thingT_, "Владелец"_cp, owner_, PhysOuter);
    ownerDept_ = AddAttr(*owner_, "Отдел"_cp, dept_, PhysOuter);
    ownerName_ = AddAttr(*owner_, "Имя"_cp, text);
    deptName_ = AddAttr(*dept_, "Имя"_cp, text);
    for (int32_t idt = 1; idt <= decl.Types().Count(); ++idt)
      if (TType* type = decl.TypeOrNil(idt); type != nullptr && type->AtomClass() == nullptr)
        type->SetAtomClass(TMetaStructAlteration::AtomClassOfType(decl, idt));
  }

  void SetUp() override {
    ServerDSTest::SetUp();
    RegisterDataParts();
    RegisterAttrPart();
    Modify([&] {
      dept1_ = Create(*dept_);
      owner1_ = Create(*owner_);
      thing_ = Create(*thingT_);
      CreateUserObject("admin", "p");
    });
    seed_ = &NewSource(900);
    Store(dept1_, *dept_, *deptName_, *TAtomString::CreateValue("Склад"_cp));
    Store(owner1_, *owner_, *ownerName_, *TAtomString::CreateValue("Пётр"_cp));
    Store(owner1_, *owner_, *ownerDept_, TOMDObjAddr::CreateByID(dept1_)->GetDataAddr());
    Store(thing_, *thingT_, *name_, *TAtomString::CreateValue("Вещь"_cp));
    Store(thing_, *thingT_, *ownerRef_, TOMDObjAddr::CreateByID(owner1_)->GetDataAddr());
    // The client of a local program reads the store beside the server (its access
    // object's reads of the model and of objects). It reads in a kept context of its
    // own, as a seance does; the server's commands run in theirs.
    reader_ = std::make_unique<TSCSeance>(&Engine());
    reader_->Enter(false);
    reader_->PushContext();
    app_ = std::make_unique<TAttrLocalApp>(wire_);
    server_ = std::make_unique<TServerSession>(nullptr, &Engine());
    server_->SetApplication(app_.get());
    server_->LoginInfo.UserName = "admin";
    server_->LoginInfo.Password = "p";
    server_->Open();
    server_->GetDSGroup()->Global = global_.get();
    session_ = new TClientSession(*app_);
    app_->SetSession(session_);
    group().Global = global_.get();
    group().SetTransport(wire_.Transport);
    Record("SrvDSGroup");
    source_ = group().AddSource();
    source_->SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
    source_->SetIsList(true);
    source_->SetRowCount(10);
    Record("TSrvDataSource" + std::to_string(source_->Number()));
    TDSLink* link = source_->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(30, 0, things_->IDA));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, super_->IDA));
    wire_.Deliver();
    source_->SetLinkObject(*link, TOMDObjAddr::CreateByID(kRootObjectIdo).get());
    source_->GoToObject(TOMDObjAddr::CreateByID(thing_).get());
    Commands.clear();
  }

  void TearDown() override {
    parts_.clear();
    if (source_ != nullptr) delete source_;
    source_ = nullptr;
    app_->SetSession(nullptr);
    wire_.Deliver();
    server_.reset();
    app_.reset();
    reader_->PopContext();
    reader_->Leave();
    reader_.reset();
    UnregisterAttrPart();
    UnregisterDataParts();
    ServerDSTest::TearDown();
  }

  TDSClGroup& group() const { return session_->GetDSGroup(); }

  // --- The store ----------------------------------------------------------------------

  uint32_t Create(TType& type) {
    TActionCreateNewObject action;
    action.SetTypeId(type.IDT);
    EXPECT_TRUE(Context().ExecuteAction(action));
    return action.Ido();
  }
  // Writes the value through a server source of the fixture's own group.
  void Store(uint32_t ido, const TType& type, const TAttr& attr, const TAtomValue& value) {
    seed_->SetObjectValue(*TOMDObjAddr::CreateByID(ido), TOMAttrAddr(type.IDT, 0, attr.IDA), value, 0);
  }
  // What the store holds now, read in a fresh transaction beside the client's kept one.
  std::string StoredText(uint32_t ido, const TAttr& attr) {
    reader_->PopContext();
    std::string text = TextOf(ido, attr);
    reader_->PushContext();
    return text;
  }

  // --- Recording -----------------------------------------------------------------------

  // Wraps the channel's handler so that every command is recorded before it runs.
  void Record(const std::string& channel) {
    THandlerRec* rec = wire_.Transport->FindHandler(channel);
    ASSERT_NE(rec, nullptr) << channel;
    TTransportHandler inner = rec->Handler;
    rec->Handler = [this, inner](int32_t code, TObjMaker& params, TObjMaker* result) {
      // The column list travels with every change of a part's column: not counted.
      if (code != kDSCmdSetColumns) Commands.push_back(Describe(code, params));
      if (code == kDSGroupRequery) Requeried.push_back(RequeriedSources(params));
      TServerTurn turn(*this);
      if (code == FailingCommand) RaiseError("Сбой сервера"_cp);
      inner(code, params, result);
    };
  }
  // The client reader's kept context is the thread's while the client runs. A server
  // command opens accesses of its own, as it does in its own program: run inside the
  // reader's context they would read the reader's old blocks and miss what the command
  // itself just committed (a new object among them). So the reader steps aside while the
  // outermost command runs and comes back on a fresh read of the store as it is now.
  class TServerTurn {
   public:
    explicit TServerTurn(AttrPartTest& test) : test_(test) {
      if (test_.reader_ == nullptr || test_.serverDepth_++ > 0) return;
      test_.reader_->PopContext();
    }
    ~TServerTurn() {
      if (test_.reader_ == nullptr || --test_.serverDepth_ > 0) return;
      try {
        test_.reader_->Leave();
        test_.reader_->Enter(false);
        test_.reader_->PushContext();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the client reader did not come back: " << e.what();
      }
    }
    TServerTurn(const TServerTurn&) = delete;
    TServerTurn& operator=(const TServerTurn&) = delete;

   private:
    AttrPartTest& test_;
  };
  static std::string Describe(int32_t code, TObjMaker& params) {
    std::string line = std::to_string(code);
    if (code == kDSCmdBeginModify) line += " mode " + std::to_string(params.ReadInt(1));
    if (code == kDSCmdSetColumnValue && params.ReadBool(TDSSetColumnValueParam::DirectEdit)) line += " direct";
    if (code == kDSCmdRecalc) line += " kind " + std::to_string(params.ReadInt(TDSRecalcParam::Kind));
    if (code == kDSCmdEndModify) line += params.ReadBool(TDSEndModifyParam::Apply) ? " apply" : " cancel";
    if (code == kDSCmdSearch) {
      TOMAttrAddr addr;
      LoadFromCell(addr, params.GetCell(TDSSearchParam::AttrAddr));
      line += " " + addr.GetText() + " " + params.ReadStr(TDSSearchParam::Text);
    }
    return line;
  }
  // The source numbers a group re-query lists, in order.
  static std::vector<int32_t> RequeriedSources(TObjMaker& params) {
    std::vector<int32_t> numbers;
    params.Enter(TDSGroupRequeryParam::Sources);
    for (int32_t i = 1; i <= params.ChildCount(0); ++i) numbers.push_back(params.ReadInt(i));
    params.Leave();
    return numbers;
  }
  std::vector<std::string> TakeCommands() {
    std::vector<std::string> taken;
    taken.swap(Commands);
    return taken;
  }

  // What the server half of a reference choice was told: its messages, and of the bind
  // (message 1) the source number, the step count, the search attribute and the typed
  // text ("-" for what is missing).
  struct TSettingRecord {
    std::vector<int32_t> Messages;
    int32_t Source = 0;
    int32_t Steps = -1;
    std::string Search = "-";
    std::string Typed = "-";
  };
  // The server's half of every reference choice is a recorder: the session channel's
  // command that would make it registers one instead.
  void StandInForSettings() {
    THandlerRec* rec = wire_.Transport->FindHandler(kServerSessionChannel);
    ASSERT_NE(rec, nullptr);
    TTransportHandler inner = rec->Handler;
    rec->Handler = [this, inner](int32_t code, TObjMaker& params, TObjMaker* result) {
      if (code != kCreateSettingCommand) {
        inner(code, params, result);
        return;
      }
      const int32_t number = params.ReadInt(1);
      wire_.Transport->RegisterHandler(
          "TServerSetting" + std::to_string(number),
          [this, number](int32_t message, TObjMaker& args, TObjMaker*) {
            TSettingRecord& record = Settings[number];
            record.Messages.push_back(message);
            if (message != kSettingBind) return;
            record.Source = args.ReadInt(1);
            if (PCell steps = args.GetCell(2)) {
              TSettingOptions options;
              options.LoadFromBlock(steps);
              record.Steps = options.Count();
            }
            if (PCell search = args.GetCell(4)) {
              TOMAttrAddr addr;
              LoadFromCell(addr, search);
              record.Search = addr.GetText();
            }
            if (PCell typed = args.GetCell(5)) record.Typed = UnpackAtomValue(typed)->GetAsString();
          },
          nullptr);
    };
  }
  std::map<int32_t, TSettingRecord> Settings;

  // --- Parts ---------------------------------------------------------------------------

  // A part on the address of the source, in the session, registered as a field's view.
  TDPAttr& Part(std::unique_ptr<TOMAttrAddr> addr, TDPAEditMethod method = dpaeDirect) {
    auto part = std::make_unique<TDPAttr>();
    part->SetSession(session_);
    part->SetEditMethod(method);
    part->SetDataSource(source_);
    part->SetAttrAddr(std::move(addr));
    part->Activate();
    Sync();
    Commands.clear();
    parts_.push_back(std::move(part));
    return *parts_.back();
  }
  std::string Shown(TDPAttr& part) { return part.GetText(); }
  // Hands the posted frames (the column list among them) to the server, then re-queries.
  void Sync() {
    source_->SendColumns();
    wire_.Deliver();
    source_->Requery(false);
  }
  std::unique_ptr<TOMAttrAddr> Addr(const TAttr& attr, int32_t elem = 0) const {
    return std::make_unique<TOMAttrAddr>(thingT_->IDT, elem, attr.IDA);
  }
  // W."Владелец".<attr of Владелец>
  std::unique_ptr<TOMAttrAddr> OwnerAddr(const TAttr& attr) const {
    auto addr = std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, attr.IDA);
    addr->AddStep(ownerRef_->IDA, 0);
    return addr;
  }

  TType* thingT_ = nullptr;
  TAttr* things_ = nullptr;
  TAttr* super_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* numberAttr_ = nullptr;
  TAttr* array_ = nullptr;
  TType* dept_ = nullptr;
  TType* owner_ = nullptr;
  TAttr* deptName_ = nullptr;
  TAttr* ownerDept_ = nullptr;
  TAttr* ownerName_ = nullptr;
  TAttr* date_ = nullptr;
  TAttr* ownerRef_ = nullptr;
  uint32_t dept1_ = 0;
  uint32_t owner1_ = 0;
  uint32_t thing_ = 0;
  TSrvDataSource* seed_ = nullptr;  // the fixture group's

  TTestClient wire_{true};
  std::unique_ptr<TSCSeance> reader_;
  int32_t serverDepth_ = 0;  // server commands running, nested ones counted
  std::unique_ptr<TAttrLocalApp> app_;
  std::unique_ptr<TServerSession> server_;
  TClientSession* session_ = nullptr;  // the application's
  zn::TClDataSource* source_ = nullptr;  // the group's (the server fixture has a stand-in of the name)
  std::vector<std::unique_ptr<TDPAttr>> parts_;
  std::vector<std::string> Commands;
  // A command of this code fails on the server (0: none) after it was recorded.
  int32_t FailingCommand = 0;
  // The sources of every group re-query ("102"), in order.
  std::vector<std::vector<int32_t>> Requeried;
  std::vector<int32_t> SettingMessages;
  std::unique_ptr<TObjMaker> BindParams;
};

}  // namespace zn::test
