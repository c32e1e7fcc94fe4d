// Variable lists: a client list and a server list paired on one loop-back transport;
// flushing, removal and reuse of slots, the stored form, lookups, and the peer input that
// the server list refuses before it changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/Variables.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;
using test::PackedBytes;

class TChangeProbe : public TObject {
 public:
  void Changed(TObject*, intptr_t param) {
    VarIds.push_back(reinterpret_cast<const TOMVarAddr*>(param)->VarId);
  }
  std::vector<int32_t> VarIds;
};

class VarListTest : public test::LoopBackPairTest {
 protected:
  void SetUp() override {
    global_ = std::make_unique<test::TModelGlobal>(model_.Decl());
    total_ = AddGlobal("Итого"_cp, test::kNumberIdt, false);   // VarId 1
    kept_ = AddGlobal("Kept", test::kStringIdt, true);          // VarId 2
    third_ = AddGlobal("Third", test::kNumberIdt, false);       // VarId 3
    for (TSCVarList* list : {&client_, &server_}) list->Global = global_.get();
    Bind(client_, "ClVars", "SrvVars");
    Bind(server_, "SrvVars", "ClVars");
    server_.OnChange().Connect(SignalMethod<&TChangeProbe::Changed>(&heard_));
  }
  std::shared_ptr<TOMGlobalVar> AddGlobal(std::string_view name, int32_t idt, bool saveValue) {
    auto var = std::make_shared<TOMGlobalVar>();
    var->SetName(name);
    global_->AddVar(var);
    var->SetValueType(global_->GetType(idt).get());
    var->SaveValue = saveValue;
    return var;
  }
  void Bind(TSCVarList& list, const char* name, const char* remote) {
    list.Tree().SetTransport(&transport_);
    list.Tree().SetName(name);
    list.Tree().RemoteName = remote;
  }
  static std::unique_ptr<TOMVarAddr> Addr(int32_t id) { return std::make_unique<TOMVarAddr>(id); }
  // The client holds the three variables in slots 0 to 2, and the server knows them.
  void AddAllAndFlush() {
    for (int32_t id : {1, 2, 3}) client_.AddVar(Addr(id));
    client_.FlushValues();
    Deliver();
    heard_.VarIds.clear();
    transport_.Sent.clear();
  }

  test::TValueModelScope model_;
  std::unique_ptr<test::TModelGlobal> global_;
  std::shared_ptr<TOMGlobalVar> total_, kept_, third_;
  TSCVarList client_;
  TSCVarList server_;
  TChangeProbe heard_;
};

TEST_F(VarListTest, ChangedValuesReachThePeerOnlyWithTheFlushInOneMessage) {
  AddAllAndFlush();
  ASSERT_EQ(server_.Count(), 3);
  EXPECT_EQ(server_.GetAddr(1)->VarId, 2);

  ValSetFloat(client_.GetValue(*Addr(1)).GetVal(), 7);
  ValSetString(client_.GetValue(*Addr(2)).GetVal(), "текст"_cp);
  client_.ValueChanged(*Addr(1));
  client_.ValueChanged(*Addr(2));
  client_.ValueChanged(*Addr(1));
  EXPECT_EQ(client_.ChangedSlots(), (std::vector<int32_t>{1, 0}));
  Deliver();
  EXPECT_TRUE(transport_.Sent.empty());
  EXPECT_TRUE(heard_.VarIds.empty());

  client_.FlushValues();
  EXPECT_EQ(CellBytes(client_.Tree().GetCell(1)), HexBytes("0C 00 00 00 01 00 00 00 00 00 00 00"));
  EXPECT_TRUE(client_.ChangedSlots().empty());
  EXPECT_FALSE(client_.Dirty);
  ASSERT_EQ(transport_.Sent.size(), 1u);
  Deliver();
  EXPECT_EQ(heard_.VarIds, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(ValAsFloat(server_.GetValue(*Addr(1)).GetVal(), 0), 7);
  EXPECT_EQ(ValAsString(server_.GetValue(*Addr(2)).GetVal(), ""), "текст"_cp);

  // A second flush with nothing changed sends nothing.
  client_.FlushValues();
  EXPECT_EQ(transport_.Sent.size(), 1u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(VarListTest, ARemovedSlotIsClearedOnThePeerSilentlyAndReusedByTheNextAdd) {
  AddAllAndFlush();
  ValSetFloat(client_.GetValue(*Addr(1)).GetVal(), 3);
  client_.ValueChanged(*Addr(1));
  client_.FlushValues();
  Deliver();
  heard_.VarIds.clear();

  client_.RemoveVar(*Addr(1));
  EXPECT_TRUE(client_.Dirty);
  client_.FlushValues();
  Deliver();
  EXPECT_EQ(server_.GetAddr(0), nullptr);
  EXPECT_EQ(server_.Tree().GetCell(3), nullptr) << "the value node is cleared too";
  EXPECT_TRUE(server_.GetChangedList().empty());
  EXPECT_TRUE(heard_.VarIds.empty());
  EXPECT_EQ(client_.FirstFreeSlot(), 0);

  client_.AddVar(Addr(1));
  EXPECT_EQ(client_.IndexOf(*Addr(1)), 0);
  EXPECT_EQ(client_.Count(), 3);
  client_.FlushValues();
  Deliver();
  ASSERT_NE(server_.GetAddr(0), nullptr);
  EXPECT_EQ(server_.GetAddr(0)->VarId, 1);
  EXPECT_EQ(heard_.VarIds, std::vector<int32_t>{1});
  EXPECT_TRUE(errors_.empty());
}

TEST_F(VarListTest, TheStoredFormLoadsValuesAlwaysAndSavesThemOnlyForGlobalsWithSaveValue) {
  // Children 1 (a value), 2 (the address of "Итого") and 4 (of "Kept").
  TOMValue value(test::kNumberIdt, 0);
  ValSetFloat(value.GetVal(), 42);
  std::unique_ptr<TObjMaker> stored = TObjMaker::CreateNew();
  stored->WriteCell(1, SaveToCell(&value));
  stored->WriteCell(2, SaveToCell(Addr(1).get()));
  stored->WriteCell(4, SaveToCell(Addr(2).get()));
  client_.LoadFrom(stored->Obj());
  ASSERT_EQ(client_.Count(), 2);
  EXPECT_EQ(client_.GetAddr(0)->VarId, 1);
  EXPECT_EQ(client_.GetAddr(1)->VarId, 2);
  EXPECT_EQ(client_.ChangedSlots(), (std::vector<int32_t>{1, 0}));
  EXPECT_FALSE(total_->SaveValue);
  EXPECT_EQ(ValAsFloat(client_.GetValue(*Addr(1)).GetVal(), 0), 42);

  // Saved: both addresses, and a value only for "Kept".
  ValSetString(client_.GetValue(*Addr(2)).GetVal(), "хранить"_cp);
  client_.FlushValues();
  TCellPtr saved(client_.SaveTo());
  std::unique_ptr<TObjMaker> out = TObjMaker::CreateOn(saved.get(), false);
  EXPECT_EQ(CellBytes(out->GetCell(2)), CellBytes(TCellPtr(SaveToCell(Addr(1).get())).get()));
  EXPECT_EQ(CellBytes(out->GetCell(4)), CellBytes(TCellPtr(SaveToCell(Addr(2).get())).get()));
  EXPECT_EQ(out->GetCell(1), nullptr);
  ASSERT_NE(out->GetCell(3), nullptr);
  EXPECT_EQ(CellBytes(out->GetCell(3)), CellBytes(client_.GetValueBlock(1)));

  // A block whose address child does not decode changes nothing.
  std::unique_ptr<TObjMaker> bad = TObjMaker::CreateNew();
  bad->WriteInt(2, 5);
  EXPECT_THROW(client_.LoadFrom(bad->Obj()), EZnException);
  EXPECT_EQ(client_.Count(), 2);
  EXPECT_EQ(client_.GetAddr(1)->VarId, 2);
}

TEST_F(VarListTest, LookupsByNameAndAddressesOutsideTheList) {
  EXPECT_EQ(ErrorOf([&] { client_.GetValue(*Addr(1)); }), "Массив пуст"_cp);
  AddAllAndFlush();
  TOMVarAddr* found = client_.FindByName("итого"_cp);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->VarId, 1);
  EXPECT_EQ(client_.FindByName("нет такой"_cp), nullptr);
  EXPECT_EQ(ErrorOf([&] { client_.GetValue(*Addr(9)); }), "Индекс выходит за пределы массива"_cp);
  EXPECT_TRUE(client_.Contains(*Addr(3)));

  auto ref = std::make_shared<TOMRefVar>();
  global_->AddVar(ref);  // VarId 4
  ref->SetGlobalVar(kept_);
  client_.AddVar(Addr(4));
  TOMVarAddr* refAddr = TSCVarList::FindRefVarOf(client_, *Addr(2));
  ASSERT_NE(refAddr, nullptr);
  EXPECT_EQ(refAddr->VarId, 4);
  EXPECT_EQ(TSCVarList::FindRefVarOf(client_, *Addr(1)), nullptr);

  std::unique_ptr<TObjList> copies = client_.CopyAddrs();
  ASSERT_EQ(copies->Count(), 4);
  EXPECT_EQ(ItemAs<TOMVarAddr>(copies->Get(3))->VarId, 4);
}

TEST_F(VarListTest, ANodeThatIsNoAddressOrNoSoundValueIsRefusedBeforeTheListChanges) {
  AddAllAndFlush();
  ValSetFloat(client_.GetValue(*Addr(1)).GetVal(), 1);
  client_.ValueChanged(*Addr(1));
  client_.FlushValues();
  Deliver();
  heard_.VarIds.clear();
  const std::vector<uint8_t> before = PackedBytes(server_.Tree().Obj());

  TCellPtr goodValue(CellCopy(client_.GetValueBlock(0)));
  // The value's block, with its root reference pointing past its end.
  TCellPtr damagedValue(CellCopy(goodValue.get()));
  PutI32(CellGetData(damagedValue.get()) + 9 + 4, 100000);
  struct TCase {
    std::string Name;
    int32_t Node;
    PCell Cell;
  };
  TCellPtr number(IntToCell(7));
  TCellPtr notAnAddr(SaveToCell(Addr(1).get()));
  CellGetData(notAnAddr.get())[0] = 1;  // the kind byte of another address class
  const std::vector<TCase> cases = {
      {"a value node whose block is damaged", 3, damagedValue.get()},
      {"an address node holding a number", 4, number.get()},
      {"an address node of another kind", 6, notAnAddr.get()},
      {"a value node holding an address", 5, notAnAddr.get()},
  };
  for (const TCase& c : cases) {
    // A batch of node 1 (slot 0 changed) and the bad node.
    std::unique_ptr<TObjMaker> batch = TObjMaker::CreateNew();
    TCellPtr changed(CellCreate(CELL_NONE, nullptr, 4));
    PutI32(CellGetData(changed.get()), 0);
    batch->WriteCell(1, changed.release());
    batch->WriteCell(c.Node, CellCopy(c.Cell));
    std::unique_ptr<TObjMaker> params = TObjMaker::CreateNew();
    params->WriteCell(1, batch->ExtractObj(true));
    EXPECT_THROW(server_.Tree().HandleCommand(kTreeBatch, *params), EZnException) << c.Name;
    EXPECT_EQ(PackedBytes(server_.Tree().Obj()), before) << c.Name;
    EXPECT_EQ(server_.Count(), 3) << c.Name;
    EXPECT_EQ(server_.GetAddr(1)->VarId, 2) << c.Name;
    EXPECT_TRUE(heard_.VarIds.empty()) << c.Name;
  }
  EXPECT_EQ(ValAsFloat(server_.GetValue(*Addr(1)).GetVal(), 0), 1);
}

// Over TCP: a client list gets its slots before its tree has a transport (as a data
// source's list loaded before it connects); once the tree has one, the first flush brings
// them to the server's list, also when the list had already been flushed without it.
TEST_F(VarListTest, SlotsAddedBeforeTheTreeHasATransportReachThePeerWithTheFirstFlushAfter) {
  for (const bool flushedBefore : {false, true}) {
    SCOPED_TRACE(flushedBefore ? "flushed before it had a transport" : "not flushed before");
    // Made, read and freed on the serving thread, under the host's lock.
    std::unique_ptr<TSCVarList> server;
    test::TTestServerHost host([&](TServerApplication& app) {
      server = std::make_unique<TSCVarList>();
      server->Global = global_.get();
      server->Tree().RemoteName = "ClVars";
      server->Tree().SetName("SrvVars");
      server->Tree().SetTransport(app.Transport());
      // A call answered after every message sent before it was handled.
      app.Transport()->RegisterHandler("Sync", [](int32_t, TObjMaker&, TObjMaker*) {}, nullptr);
    });
    test::TTestClient wire;
    wire.Transport->Connect(host.Address());
    TSCVarList client;
    client.Global = global_.get();
    client.AddVar(Addr(1));
    client.AddVar(Addr(3));
    if (flushedBefore) client.FlushValues();
    client.Tree().RemoteName = "SrvVars";
    client.Tree().SetName("ClVars");
    client.Tree().SetTransport(wire.Transport);
    client.FlushValues();
    wire.Transport->Call("Sync", 1, TTransportArgs());
    std::vector<int32_t> received;  // the server's slots' variables, -1 for an empty one
    ASSERT_TRUE(host.WithApp(0, [&](TServerApplication&) {
      for (int32_t slot = 0; slot < server->Count(); ++slot) {
        const TOMVarAddr* addr = server->GetAddr(slot);
        received.push_back(addr != nullptr ? addr->VarId : -1);
      }
      // Its channel goes with it, before the application's transport.
      server.reset();
    }));
    EXPECT_EQ(received, (std::vector<int32_t>{1, 3}));
    client.Tree().SetTransport(nullptr);
    wire.Transport->Disconnect();
    host.Stop();
    // Only when the check above failed: its transport has gone, it must not unregister.
    if (server) (void)server.release();
  }
}

}  // namespace
}  // namespace zn
