// Replicated value trees: two copies on one loop-back transport, what goes over the wire
// for single changes, batches and sub-trees, where the peer's notifications land, and the
// peer input that is refused before the tree changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/DistributedMaker.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;
using test::PackedBytes;

// What one copy was told: node paths, the Changed calls, and the change signal's paths.
struct THeard {
  std::vector<std::string> Nodes;
  int32_t Changed = 0;
};

class TSignalProbe : public TObject {
 public:
  void Fired(TObject*, intptr_t param) { Paths.push_back(RouteToStr(reinterpret_cast<PRoute>(param))); }
  std::vector<std::string> Paths;
};

class DistributedMakerTest : public test::LoopBackPairTest {
 protected:
  void SetUp() override {
    a_ = MakeTree("A", "B", heardA_);
    b_ = MakeTree("B", "A", heardB_);
  }
  std::unique_ptr<TDistributedMaker> MakeTree(const char* name, const char* remote, THeard& heard) {
    auto tree = TObjMaker::CreateNew<TDistributedMaker>();
    tree->SetTransport(&transport_);
    tree->SetName(name);
    tree->RemoteName = remote;
    Listen(*tree, heard);
    return tree;
  }
  static void Listen(TDistributedMaker& tree, THeard& heard) {
    tree.OnNodeChange = [&heard](TDistributedMaker&, PRoute path) {
      heard.Nodes.push_back(RouteToStr(path));
    };
    tree.OnChanged = [&heard](TDistributedMaker&) { ++heard.Changed; };
  }
  // A sub-tree of the tree at the route 3.2.
  static std::unique_ptr<TDistributedMaker> SubTree32(TDistributedMaker& root) {
    auto sub = std::make_unique<TDistributedMaker>();
    root.Enter(3);
    sub->LinkTo(&root, 2, 0);
    root.Leave();
    return sub;
  }
  static std::vector<uint8_t> Int(int32_t value) {
    TCellPtr cell(IntToCell(value));
    return CellBytes(cell.get());
  }

  std::unique_ptr<TDistributedMaker> a_, b_;
  THeard heardA_, heardB_;
};

TEST_F(DistributedMakerTest, AWriteThatChangesNoBytesSendsNothing) {
  a_->WriteInt(1, 7);
  auto addr = std::make_unique<TOMVarAddr>(4);
  a_->SetAddr(2, addr.get());
  ASSERT_EQ(transport_.Sent.size(), 2u);
  Deliver();
  EXPECT_EQ(b_->ReadInt(1), 7);
  ASSERT_NE(b_->GetAddr(2), nullptr);
  EXPECT_EQ(static_cast<TOMVarAddr*>(b_->GetAddr(2))->VarId, 4);

  a_->WriteInt(1, 7);
  TOMVarAddr equal(4);
  a_->SetAddr(2, &equal);
  EXPECT_EQ(transport_.Sent.size(), 2u);

  // A tree without a transport keeps its changes to itself, in a block too.
  auto alone = TObjMaker::CreateNew<TDistributedMaker>();
  alone->BeginUpdate();
  alone->WriteInt(1, 1);
  EXPECT_EQ(alone->PendingBatch(), nullptr);
  alone->EndUpdate();
  EXPECT_EQ(transport_.Sent.size(), 2u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DistributedMakerTest, ChangesInsideNestedBlocksTravelAsOneBatchAfterTheOutermostEnd) {
  a_->BeginUpdate();
  a_->BeginUpdate();
  a_->WriteInt(1, 10);
  a_->WriteStr(2, "два"_cp);
  a_->Enter(4);
  a_->WriteInt(1, 41);
  a_->Leave();
  EXPECT_EQ(a_->EndUpdate(), a_.get());
  EXPECT_TRUE(transport_.Sent.empty());
  a_->EndUpdate();
  ASSERT_EQ(transport_.Sent.size(), 1u);
  EXPECT_EQ(SentCommand(0), kTreeBatch);
  EXPECT_EQ(a_->PendingBatch(), nullptr);

  Deliver();
  EXPECT_EQ(heardB_.Nodes, (std::vector<std::string>{"1", "2", "4.1"}));
  EXPECT_EQ(heardB_.Changed, 1);
  EXPECT_EQ(b_->ReadInt(1), 10);
  EXPECT_EQ(b_->ReadStr(2), "два"_cp);
  b_->Enter(4);
  EXPECT_EQ(b_->ReadInt(1), 41);
  b_->Leave();
  // The peer applied the batch without sending anything back.
  EXPECT_EQ(transport_.Sent.size(), 1u);
  EXPECT_TRUE(heardA_.Nodes.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DistributedMakerTest, AClearedNodeTravelsAsADeleteMarkInABlockAndAsAnEmptyArgumentOutside) {
  a_->WriteInt(1, 5);
  a_->WriteInt(2, 6);
  Deliver();
  transport_.Sent.clear();

  a_->BeginUpdate();
  a_->WriteCell(1, nullptr);
  a_->EndUpdate();
  ASSERT_EQ(transport_.Sent.size(), 1u);
  std::unique_ptr<TObjMaker> batch = TObjMaker::CreateOn(SentParams(0)->GetCell(1), false);
  EXPECT_EQ(CellBytes(batch->GetCell(1)), HexBytes("04 00 00 0B"));

  a_->WriteCell(2, nullptr);
  ASSERT_EQ(transport_.Sent.size(), 2u);
  EXPECT_EQ(SentCommand(1), kTreeNodeChanged);
  EXPECT_NE(SentParams(1)->GetCell(1), nullptr);
  EXPECT_EQ(SentParams(1)->GetCell(2), nullptr);

  heardB_ = {};
  Deliver();
  EXPECT_EQ(b_->GetCell(1), nullptr);
  EXPECT_EQ(b_->GetCell(2), nullptr);
  EXPECT_EQ(heardB_.Nodes, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(transport_.Sent.size(), 2u) << "nothing comes back";
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DistributedMakerTest, ASubTreesNodeTravelsWithItsFullPathAndReachesThePeersSubTree) {
  std::unique_ptr<TDistributedMaker> subA = SubTree32(*a_);
  std::unique_ptr<TDistributedMaker> subB = SubTree32(*b_);
  ASSERT_EQ(subA->RootTree(), a_.get());
  ASSERT_EQ(b_->SubTrees(), std::vector<TDistributedMaker*>{subB.get()});
  THeard heardSub;
  Listen(*subB, heardSub);
  TSignalProbe probe;
  subB->ChangeSignal().Connect(SignalMethod<&TSignalProbe::Fired>(&probe));

  subA->WriteInt(5, 55);
  ASSERT_EQ(transport_.Sent.size(), 1u);
  std::vector<uint8_t> route = CellBytes(SentParams(0)->GetCell(1));
  std::vector<uint8_t> expected =
      HexBytes("18 00 00 0A 00 00 03 00 03 00 00 00 02 00 00 00 05 00 00 00 00 00 00 00");
  ASSERT_EQ(route.size(), expected.size());
  route[4] = route[5] = 0;  // the capacity, which the receiver does not read
  EXPECT_EQ(route, expected);

  Deliver();
  EXPECT_EQ(heardSub.Nodes, std::vector<std::string>{"5"});
  EXPECT_EQ(probe.Paths, std::vector<std::string>{"5"});
  EXPECT_EQ(heardSub.Changed, 1);
  EXPECT_TRUE(heardB_.Nodes.empty());
  EXPECT_EQ(heardB_.Changed, 0);
  EXPECT_EQ(subB->ReadInt(5), 55);

  // No sub-tree holds 7.1: the root hears the whole path, and its Changed is not called.
  a_->Enter(7);
  a_->WriteInt(1, 71);
  a_->Leave();
  Deliver();
  EXPECT_EQ(heardB_.Nodes, std::vector<std::string>{"7.1"});
  EXPECT_EQ(heardB_.Changed, 0);

  // A sub-tree that leaves (Reset) no longer hears its part; a root that goes first
  // leaves its sub-trees without a root.
  subB->Reset();
  EXPECT_TRUE(b_->SubTrees().empty());
  b_.reset();
  EXPECT_EQ(subA->RootTree(), a_.get());
  a_.reset();
  EXPECT_EQ(subA->RootTree(), nullptr);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DistributedMakerTest, FirstFreeIndexUnknownCommandsAndAFailingChangedHandler) {
  struct TCase {
    std::vector<int32_t> Filled;
    int32_t Expected;
  };
  for (const TCase& c : std::vector<TCase>{{{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{}, 1}}) {
    auto tree = TObjMaker::CreateNew<TDistributedMaker>();
    for (int32_t i : c.Filled) tree->WriteInt(i, i);
    EXPECT_EQ(tree->FirstFreeIndex(), c.Expected);
  }

  std::unique_ptr<TObjMaker> params = TObjMaker::CreateNew();
  EXPECT_EQ(ErrorOf([&] { b_->HandleCommand(3, *params); }), "Неизвестная команда"_cp);

  // One batch for the root (node 1) and its sub-tree (3.2.5): the root's failing Changed
  // does not keep the sub-tree's from running.
  std::unique_ptr<TDistributedMaker> subA = SubTree32(*a_);
  std::unique_ptr<TDistributedMaker> subB = SubTree32(*b_);
  THeard heardSub;
  Listen(*subB, heardSub);
  b_->OnChanged = [](TDistributedMaker&) { RaiseError("сбой обработчика"_cp); };
  subA->BeginUpdate();
  a_->WriteInt(1, 1);
  subA->WriteInt(5, 5);
  subA->EndUpdate();
  ASSERT_EQ(transport_.Sent.size(), 1u);
  Deliver();
  EXPECT_EQ(heardSub.Changed, 1);
  EXPECT_FALSE(b_->ChangedFlag);
  EXPECT_TRUE(errors_.empty());
}

// --- Peer input -----------------------------------------------------------------------------

// A packed block holding an INT at child 1, whose reference then points past its end.
TCellPtr BatchWithAChildPastItsEnd() {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteInt(1, 9);
  TCellPtr block(maker->ExtractObj(true));
  // Root reference at byte 4; the root NODE's first child reference 4 bytes into it.
  const int32_t root = GetI32(block.get() + 4);
  PutI32(block.get() + root + 4, CellGetSize(block.get()) + 64);
  return block;
}

TCellPtr RouteCellOf(std::initializer_list<int32_t> indices) {
  PRoute route = RouteMake(indices);
  TCellPtr cell(RouteToCell(route));
  RouteFree(route);
  return cell;
}

// A block made by a cursor and never packed: its cells live apart from its own block.
TCellPtr UnpackedOptionsBlock(const char* name, int32_t width) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->Enter(1);
  maker->WriteStr(1, name);
  maker->WriteInt(2, width);
  maker->Leave();
  TCellPtr block(maker->ExtractObj(false));
  EXPECT_FALSE(CellObjIsPacked(block.get()));
  return block;
}

TEST_F(DistributedMakerTest, AnUnpackedBlockWrittenTwiceIntoOneNodeReachesThePeerWhole) {
  for (bool inBlock : {false, true}) {
    SCOPED_TRACE(inBlock ? "inside an update block" : "at once");
    for (const auto& [name, width] : {std::pair{"Name", 10}, std::pair{"Code", 20}}) {
      TCellPtr block = UnpackedOptionsBlock(name, width);
      const std::vector<uint8_t> packed = PackedBytes(block.get());
      transport_.Sent.clear();
      if (inBlock) a_->BeginUpdate();
      a_->WriteNode(5, block.release());
      if (inBlock) a_->EndUpdate();
      // On the wire as a packed block, the same bytes as a packed write sends.
      ASSERT_EQ(transport_.Sent.size(), 1u);
      if (inBlock) {
        std::unique_ptr<TObjMaker> batch = TObjMaker::CreateOn(SentParams(0)->GetCell(1), false);
        EXPECT_EQ(CellBytes(batch->GetCell(5)), packed);
      } else {
        EXPECT_EQ(CellBytes(SentParams(0)->GetCell(2)), packed);
      }
      Deliver();
      ASSERT_TRUE(errors_.empty()) << errors_.front();
      for (TDistributedMaker* tree : {a_.get(), b_.get()}) {
        PCell held = tree->GetCell(5);
        ASSERT_EQ(CellGetType(held), CELL_OBJECT);
        EXPECT_TRUE(CellObjIsPacked(held));
        EXPECT_EQ(CellBytes(held), packed);
      }
      // A packed copy of the whole tree, as stored forms are made, holds the block whole
      // where it can be read in place.
      TCellPtr whole(CellObjCopy(a_->Obj()));
      std::unique_ptr<TObjMaker> read =
          TObjMaker::CreateOn(TObjMaker::CreateOn(whole.get(), false)->GetCell(5), false);
      read->Enter(1);
      EXPECT_EQ(read->ReadStr(1), name);
      EXPECT_EQ(read->ReadInt(2), width);
    }
  }
}

TEST_F(DistributedMakerTest, DamagedOrHostilePeerInputIsRefusedBeforeTheTreeChanges) {
  b_->WriteInt(1, 1);
  b_->Enter(3);
  b_->WriteInt(1, 31);
  b_->Leave();
  const std::vector<uint8_t> before = PackedBytes(b_->Obj());

  struct TCase {
    std::string Name;
    int32_t Command;
    std::function<void(TObjMaker& params)> Fill;
  };
  const std::vector<TCase> cases = {
      {"a route whose length disagrees with its cell", kTreeNodeChanged,
       [](TObjMaker& p) {
         TCellPtr route = RouteCellOf({3, 1});
         PutU16(CellGetData(route.get()) + 2, 40);  // the length word
         p.WriteCell(1, route.release());
         p.WriteCell(2, IntToCell(5));
       }},
      {"an index 0", kTreeNodeChanged,
       [](TObjMaker& p) {
         p.WriteCell(1, RouteCellOf({3, 0}).release());
         p.WriteCell(2, IntToCell(5));
       }},
      {"an index more than a node can hold", kTreeNodeChanged,
       [](TObjMaker& p) {
         p.WriteCell(1, RouteCellOf({3, 0x7FFFFFFF}).release());
         p.WriteCell(2, IntToCell(5));
       }},
      {"an empty route", kTreeNodeChanged,
       [](TObjMaker& p) {
         p.WriteCell(1, RouteCellOf({}).release());
         p.WriteCell(2, IntToCell(5));
       }},
      {"a container as the node's cell", kTreeNodeChanged,
       [](TObjMaker& p) {
         p.WriteCell(1, RouteCellOf({1}).release());
         p.WriteCell(2, NodeCellCreate(1));
       }},
      {"a batch with a child past its end", kTreeBatch,
       [](TObjMaker& p) { p.WriteCell(1, BatchWithAChildPastItsEnd().release()); }},
      {"a batch that is no cell object", kTreeBatch,
       [](TObjMaker& p) { p.WriteCell(1, IntToCell(2)); }},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TObjMaker> params = TObjMaker::CreateNew();
    c.Fill(*params);
    EXPECT_THROW(b_->HandleCommand(c.Command, *params), EZnException) << c.Name;
    EXPECT_EQ(PackedBytes(b_->Obj()), before) << c.Name;
    EXPECT_TRUE(heardB_.Nodes.empty()) << c.Name;
    EXPECT_EQ(heardB_.Changed, 0) << c.Name;
  }
}

}  // namespace
}  // namespace zn
