// What a server source takes from its client besides modifications: links and columns
// made by command, the master object a link keeps, the reference variables filled before
// the first selection, and an open modification ended by the source's removal.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn::test {
namespace {

using ServerDSSettingsTest = ServerDSTest;

// The commands go in through Call, and the outcome is read straight from the source's own lists.
// Two links are made so that an index can be told from its neighbour: the object is set at index
// 1, and the deletion then takes index 0.
TEST_F(ServerDSSettingsTest, LinksAndColumnsFollowTheClientsCommands) {
  TSrvDataSource& master = NewSource(1);
  TSrvDataSource& slave = NewSource(2);
  Call(slave, kDSCmdAddMasterLink);
  Call(slave, kDSCmdAddMasterLink);
  ASSERT_EQ(slave.MasterLinks().size(), 2u);
  // The pointer is kept across the deletion below. Removing index 0 must leave this very link in
  // the list, because the last comparison is by pointer and an equal copy would not satisfy it.
  TDSLink* second = slave.MasterLinks()[1];
  const uint32_t object = NewW();
  Call(slave, kDSCmdSetLinkObject, {true, int32_t{1}, ObjCell(object)});
  ASSERT_NE(second->GetMasterObject(), nullptr);
  EXPECT_EQ(second->GetMasterObject()->GetDataAddr().GetIdo(), object);
  // A slave link and an index beyond the list change nothing.
  Call(slave, kDSCmdSetLinkObject, {false, int32_t{0}, ObjCell(NewW())});
  Call(slave, kDSCmdSetLinkObject, {true, int32_t{9}, ObjCell(NewW())});
  Call(slave, kDSCmdDeleteMasterLink, {int32_t{0}});
  // One link is left by now, so index 5 lies outside the list and the command must leave {second}
  // as it is.
  Call(slave, kDSCmdDeleteMasterLink, {int32_t{5}});
  EXPECT_EQ(slave.MasterLinks(), TDSLinkList{second});

  TASCList columns(true);
  auto* column = new TAttrSelectionContext(nullptr, std::make_unique<TOMAttrAddr>(type_->IDT, 0, n_->IDA));
  columns.Add(*column);
  // Columns travel as a serialized block. The release() below gives the cell up to the call, so
  // block holds nothing afterwards.
  TCellPtr block = columns.SaveToBlock();
  Call(master, kDSCmdSetColumns, {block.release()});
  ASSERT_EQ(master.Columns().Count(), 1);
  EXPECT_EQ(master.Columns().GetItem(0)->AttrAddr()->IDA, n_->IDA);
}

TEST_F(ServerDSSettingsTest, RemovingASourceEndsItsModificationWithoutApplyingIt) {
  // Each pass makes a source numbered 1. The first pass has removed its source by the time the
  // second asks for the same number, and freeing the whole group comes last because it removes
  // more than the one source.
  for (bool wholeGroup : {false, true}) {
    SCOPED_TRACE(wholeGroup ? "the group freed" : "command 101");
    TSrvDataSource& source = NewSource(1, true);
    Call(source, kDSCmdBeginModify, {int32_t{kDSModifyCreate}});
    // The id is read while the source still exists. Either branch below removes the source, so the
    // reference must not be used after it and the check needs a plain number.
    const uint32_t made = CurrentIdo(source);
    // Without this check, a command that created nothing would let the final expectation pass for
    // the wrong reason.
    ASSERT_TRUE(Alive(made));
    if (wholeGroup) {
      FreeGroup();
    } else {
      GroupCall(kDSGroupFreeSource, {1});
    }
    EXPECT_FALSE(Alive(made)) << "the created object is discarded";
  }
}

// The settings the client writes reach the source as received nodes: each row writes a
// node (nil: empties it) and hands the source the notification, then reads what the
// source holds. The rows run in order on one list source.
TEST_F(ServerDSSettingsTest, ReceivedSettingsNodesSetTheFiltersTheSortingAndTheDirection) {
  TSrvDataSource& source = NewSource(1, true);
  // Makes the stored form of a filter from its text. It serves twice: as the cell a row writes
  // into the tree, and as the expected form that the source's filter is compared with further
  // down.
  auto filterBlock = [this](std::string_view text) {
    TDataValueFormula formula;
    formula.Global = global_.get();
    formula.SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    formula.SetText(text);
    return formula.SaveToBlock();
  };
  auto sortingBlock = [this](const TAttr& attr) {
    TDSSortingProps props;
    props.SetDefaultSortAttr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, attr.IDA));
    return props.SaveToBlock();
  };
  const std::string textIsA = "%{Text} = \"a\"";
  const std::string nIsOne = "%{N} = 1";
  // One step of the sequence. The expected values describe the full state after the row, not just
  // what the row changed, so a setting that disturbs another one shows up at once.
  struct TCase {
    const char* name;
    std::vector<int32_t> path;
    TCellPtr cell;
    std::vector<std::string> filters;  // the text of slots 1 and 2 ("" for none)
    int32_t sortedBy;                  // the default sorting attribute's IDA, 0 for none
    int32_t direction;
  };
  std::vector<TCase> cases;
  // Slot 2 is filled first while slot 1 is still empty, which shows that the slots are independent
  // and need not be filled in order.
  cases.push_back({"13/2 sets slot 2", {kDSNodeDynamicFilters, 2}, filterBlock(textIsA),
                   {"", textIsA}, 0, 1});
  cases.push_back({"13/1 sets slot 1, slot 2 stays", {kDSNodeDynamicFilters, 1},
                   filterBlock(nIsOne), {nIsOne, textIsA}, 0, 1});
  cases.push_back({"16 loads the sorting", {kDSNodeSortingProps}, sortingBlock(*n_),
                   {nIsOne, textIsA}, n_->IDA, 1});
  cases.push_back({"17 inverts the direction", {kDSNodeInvertList}, TCellPtr(BoolToCell(true)),
                   {nIsOne, textIsA}, n_->IDA, -1});
  // Nodes 8 and 9 hold a filter and its switch apart from the dynamic ones. The text of slot 1 is
  // reused, but the expectation is simply that both slots keep what they had.
  cases.push_back({"8 leaves the dynamic filters", {kDSNodeUserFilter}, filterBlock(nIsOne),
                   {nIsOne, textIsA}, n_->IDA, -1});
  cases.push_back({"9 leaves the dynamic filters", {kDSNodeUserFilterUsed},
                   TCellPtr(BoolToCell(true)), {nIsOne, textIsA}, n_->IDA, -1});
  // A null cell empties the node, and the slot's filter must go with it, so DynamicFilter(2)
  // returns null from here on.
  cases.push_back({"an empty 13/2 clears slot 2", {kDSNodeDynamicFilters, 2}, nullptr,
                   {nIsOne, ""}, n_->IDA, -1});
  // Slot 2 is empty at this point and the written text differs from slot 1's, so a number wrongly
  // clamped or wrapped into either slot would change an expectation.
  cases.push_back({"13 beyond the last slot changes nothing", {kDSNodeDynamicFilters, kMaxDSNumber + 1},
                   filterBlock(textIsA), {nIsOne, ""}, n_->IDA, -1});
  // Only the sorting is dropped: the direction stays at -1, which shows that the two settings are
  // held separately.
  cases.push_back({"16 emptied: no sorting", {kDSNodeSortingProps}, nullptr, {nIsOne, ""}, 0, -1});
  cases.push_back({"17 cleared: forward again", {kDSNodeInvertList}, TCellPtr(BoolToCell(false)),
                   {nIsOne, ""}, 0, 1});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDistributedMaker& tree = source.Tree();
    // The path is split into its parent and its last number. {kDSNodeDynamicFilters, 2} gives the
    // parent {kDSNodeDynamicFilters} and the child 2; a path of one number gives an empty parent,
    // that is, the place where the tree's cursor stands.
    std::vector<int32_t> parent(c.path.begin(), c.path.end() - 1);
    tree.EnterRoute(std::span<const int32_t>(parent.data(), parent.size()), true);
    tree.WriteNode(c.path.back(), c.cell.release());
    tree.Leave();
    PRoute route = RouteMake(std::span<const int32_t>(c.path.data(), c.path.size()));
    // Writing the tree and telling the source are two steps, and the notification comes second so
    // that the source finds the new cell. It carries the full path, unlike the parent route
    // entered above.
    source.NodeChanged(route);
    RouteFree(route);
    for (int32_t slot = 1; slot <= 2; ++slot) {
      SCOPED_TRACE(slot);
      const TDSFilter* filter = source.DynamicFilter(slot);
      const std::string& text = c.filters[static_cast<size_t>(slot - 1)];
      ASSERT_EQ(filter != nullptr, !text.empty());
      if (filter == nullptr) continue;
      // The stored forms are compared rather than the texts, so the class address has to match as
      // well as the condition.
      EXPECT_EQ(test::CellBytes(filter->SaveToBlock().get()),
                test::CellBytes(filterBlock(text).get()));
      EXPECT_EQ(filter->Vars, &source.Vars()) << "over the source's own variables";
      EXPECT_EQ(filter->Global, source.AccessObject());
    }
    const TOMAttrAddr* sorted = source.Sorting().DefaultSortAttr();
    EXPECT_EQ(sorted != nullptr ? sorted->IDA : 0, c.sortedBy);
    EXPECT_EQ(source.Direction(), c.direction);
  }
}

class ServerDSRefVarsTest : public ServerDSTest {
 protected:
  // Makes a global variable "G" of the string type with the value "global" in globals_. The list
  // is not bound to the group here: a test that needs it calls SetGlobalVars itself, and the
  // refusal test relies on its absence.
  void SetUp() override {
    ServerDSTest::SetUp();
    global_var_ = std::make_shared<TOMGlobalVar>();
    global_var_->SetName("G");
    global_->AddVar(global_var_);
    global_var_->SetValueType(global_->GetType(kStringIdt).get());
    globals_.Global = global_.get();
    globals_.AddVar(VarAddr(*global_var_));
    SetText(globals_.GetValue(*VarAddr(*global_var_)), "global");
  }
  static std::unique_ptr<TOMVarAddr> VarAddr(const TOMCustomVar& var) {
    auto addr = std::make_unique<TOMVarAddr>();
    addr->VarId = var.Id;
    return addr;
  }
  void SetText(TOMValue& value, std::string_view text) {
    value.SetVal(TAtomValImpl::Create(TAtomString::CreateValue(text), model_->GetType(kStringIdt)));
  }
  static std::string TextOfValue(TOMValue& value) {
    auto* node = dynamic_cast<TAtomVal*>(value.Val());
    return node != nullptr && node->GetAtom() != nullptr ? node->GetAtom()->GetAsString() : "<none>";
  }
  // A reference to the global variable in the source's own list.
  std::shared_ptr<TOMRefVar> AddRef(TSrvDataSource& source, uint8_t initMode) {
    auto ref = std::make_shared<TOMRefVar>();
    ref->SetGlobalVar(global_var_);
    ref->InitMode = initMode;
    global_->AddVar(ref);
    source.Vars().Global = global_.get();
    source.Vars().AddVar(VarAddr(*ref));
    return ref;
  }

  std::shared_ptr<TOMGlobalVar> global_var_;
  TSCVarList globals_;
};

TEST_F(ServerDSRefVarsTest, AReferenceTakesTheGlobalOrTheNearestMastersValueBeforeTheFirstSelection) {
  group_->SetGlobalVars(&globals_);
  TSrvDataSource& master = NewSource(1);
  TSrvDataSource& direct = NewSource(2);
  TSrvDataSource& fromMaster = NewSource(3);
  TSrvDataSource& orphan = NewSource(4);
  // Only this source gets a master. The source orphan has the same init mode but no link, so the
  // two differ in nothing but where a value can be found.
  ASSERT_NE(fromMaster.AddLink(&master, nullptr, false), nullptr);
  std::shared_ptr<TOMRefVar> masterRef = AddRef(master, TOMRefVar::imDirect);
  std::shared_ptr<TOMRefVar> directRef = AddRef(direct, TOMRefVar::imDirect);
  std::shared_ptr<TOMRefVar> slaveRef = AddRef(fromMaster, TOMRefVar::imEnvironment);
  std::shared_ptr<TOMRefVar> orphanRef = AddRef(orphan, TOMRefVar::imEnvironment);
  SetText(master.Vars().GetValue(*VarAddr(*masterRef)), "master");
  master.PushRefVars();  // already filled once: keeps its own value from here on
  // Written again after the push, so that the master holds a text different from the global one
  // whatever the push put there. Otherwise the slave's value could not show where it came from.
  SetText(master.Vars().GetValue(*VarAddr(*masterRef)), "master");
  Requery({2, 3, 4});
  EXPECT_EQ(TextOfValue(direct.Vars().GetValue(*VarAddr(*directRef))), "global");
  EXPECT_EQ(TextOfValue(fromMaster.Vars().GetValue(*VarAddr(*slaveRef))), "master");
  EXPECT_EQ(TextOfValue(orphan.Vars().GetValue(*VarAddr(*orphanRef))), "global")
      << "no master holds one: the global value";
  // Filled once only.
  SetText(globals_.GetValue(*VarAddr(*global_var_)), "changed");
  // The global list now says "changed", but the first selection has already filled the reference,
  // so another one must leave "global" in place.
  Requery({2});
  EXPECT_EQ(TextOfValue(direct.Vars().GetValue(*VarAddr(*directRef))), "global");
}

TEST_F(ServerDSRefVarsTest, AReferenceThatNeedsTheGlobalValueIsRefusedWhileNoListIsBound) {
  TSrvDataSource& source = NewSource(1);
  AddRef(source, TOMRefVar::imDirect);
  // SetGlobalVars is not called in this test, so the direct reference has nowhere to take its
  // value from and the selection fails with this text.
  EXPECT_EQ(ErrorOf([&] { Requery({1}); }),
            "Источнику данных не передан список глобальных переменных"_cp);
}

TEST_F(ServerDSRefVarsTest, ASourcesVariablesAreLookedUpInTheSourcesOwnAccessObject) {
  // "G" and its type are known to the group's access object only, never to the
  // process-wide one.
  TSrvDataSource& source = NewSource(1);
  source.Vars().AddVar(VarAddr(*global_var_));
  // Built on the same model but without "G", so a failed lookup comes from the missing variable
  // and not from a different model.
  TModelGlobal other(*model_);
  struct TCase {
    const char* name;
    TOMGlobal* groupGlobal;
    TOMGlobal* listGlobal;
    bool found;
  };
  // The rows run in order on one list. A null list object means the group's object is used, so the
  // result follows the group: found, not found, found. In the last row the group's object lacks
  // the variable, but the list's own object is set and takes precedence.
  const TCase cases[] = {
      {"the group's access object", global_.get(), nullptr, true},
      {"the source's access object changed", &other, nullptr, false},
      {"back again: the list follows it", global_.get(), nullptr, true},
      {"the list's own access object wins", &other, global_.get(), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    group_->Global = c.groupGlobal;
    source.Vars().Global = c.listGlobal;
    // The variable was named "G" and is looked up as "g": the search ignores case.
    EXPECT_EQ(source.Vars().FindByName("g") != nullptr, c.found);
  }
  // The last row left the group pointing at other, a local that ends with this test, so the group
  // gets its lasting object back here.
  source.Vars().Global = nullptr;
  group_->Global = global_.get();
  EXPECT_EQ(source.Vars().GetValue(*VarAddr(*global_var_)).TypeId, kStringIdt)
      << "the value is made for the variable's type";
}

}  // namespace
}  // namespace zn::test
