// A data source with what it owns: its attribute options between the two halves, in the
// stored form, in a copy and across a class change. Two test classes whose peer classes
// answer each other stand for the client and the server half over one loop-back
// transport.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omValueSaver.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "session/datasource/SC_DSBase.h"
#include "script/omDataReader.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::InheritAttr;
using test::kStringIdt;
using test::PackedBytes;

// IDAs of Customer.
enum : int32_t { kName = 1, kPhone };
// IDAs of Order.
enum : int32_t { kMove = 1, kNote };

// Handed out by TJoinDS::AccessObject(). It has to be a global because a group makes its sources
// from a class and a number alone, which leaves no place to pass the fixture's object in. It is
// valid only between SetUp and TearDown.
TOMGlobal* gJoinGlobal = nullptr;

class TJoinDS : public TCustomDataSource {
  ZN_CLASS(TJoinDS, TCustomDataSource)

 public:
  TOMGlobal* AccessObject() const override { return gJoinGlobal; }
};

class TJoinClDS : public TJoinDS {
  ZN_CLASS(TJoinClDS, TJoinDS)

 public:
  // Only declared here: the body needs TJoinSrvDS to be complete, and that class in turn names
  // this one.
  const TClassInfo* GetPeerClass() const override;
};

class TJoinSrvDS : public TJoinDS {
  ZN_CLASS(TJoinSrvDS, TJoinDS)

 public:
  const TClassInfo* GetPeerClass() const override { return &TJoinClDS::StaticClass(); }
};

const TClassInfo* TJoinClDS::GetPeerClass() const { return &TJoinSrvDS::StaticClass(); }

// The model: Customer (1 "Name", 2 "Phone", text); its subclass VIP; the unrelated
// Other; Order with 1 "Move", a transfer relation to Customer, and 2 "Note" text.
class DSJoinTest : public test::LoopBackPairTest {
 protected:
  // The order matters. The types and attributes come first, then the global built on that
  // declaration, then the pointer the sources read it through. Both groups get the same transport,
  // which is what lets a write in one half arrive in the other on Deliver().
  void SetUp() override {
    TDeclaration& decl = model_.Decl();
    TType* text = decl.GetType(kStringIdt);
    customer_ = AddType(decl, "Customer", tkClass, {31});
    AddAttr(*customer_, "Name", text);
    AddAttr(*customer_, "Phone", text);
    vip_ = AddType(decl, "VIP", tkClass, {customer_->IDT});
    // VIP gets entries of its own for both attributes under the same IDAs. That is why options
    // made for Customer can be moved to VIP by changing only the type in their address.
    InheritAttr(*vip_, *customer_, kName);
    InheritAttr(*vip_, *customer_, kPhone);
    other_ = AddType(decl, "Other", tkClass, {31});
    order_ = AddType(decl, "Order", tkClass, {31});
    TAttr* move = AddAttr(*order_, "Move", customer_, 0x08);
    move->RefDescr.RefCount = 1;
    move->RefDescr.RefKind = rkTransfer;
    move->RefDescr.RefRole = rrBase;
    AddAttr(*order_, "Note", text);
    global_ = std::make_unique<test::TModelGlobal>(decl);
    gJoinGlobal = global_.get();
    client_.SetTransport(&transport_);
    server_.SetTransport(&transport_);
    // With Owning set the groups look after the sources they made, so no test deletes one that
    // came from AddSource.
    client_.Sources().Owning = true;
    server_.Sources().Owning = true;
  }
  // gtest calls this before it destroys the fixture and global_ with it, so the pointer is cleared
  // while its target still exists.
  void TearDown() override { gJoinGlobal = nullptr; }

  // Both halves are registered under number 1, the number Server() looks up. Call this before
  // Server(), which dereferences the result without a check. The client half is returned because
  // the tests make their changes there.
  TCustomDataSource& AddPair() {
    server_.AddSource(TJoinSrvDS::StaticClass(), 1);
    return *client_.AddSource(TJoinClDS::StaticClass(), 1);
  }
  TCustomDataSource& Server() { return *server_.GetSource(1); }

  // An option on the attribute of Customer.
  static TDSAttrOption& AddOption(TCustomDataSource& source, const TType* type, int32_t ida,
                                  bool required = false) {
    // The option is complete before it enters the list, which then owns it. The returned reference
    // points into that list, so it must not be used once the option is removed or the list is
    // replaced.
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(std::make_unique<TOMAttrAddr>(type->IDT, 0, ida));
    option->SetRequired(required);
    return source.AttrOptions().Add(std::move(option));
  }
  // Reduces the options to the packed bytes of their saved block, so that two lists are compared
  // by content and not by identity.
  static std::vector<uint8_t> OptionBytes(const TCustomDataSource& source) {
    return PackedBytes(source.AttrOptions().SaveToBlock().get());
  }

  // Members are destroyed in reverse order: the groups with their sources first, then the global,
  // and the model last. Keep this order, since the global is built on the model's declaration and
  // the sources reach the global.
  test::TValueModelScope model_;
  TType* customer_ = nullptr;
  TType* vip_ = nullptr;
  TType* other_ = nullptr;
  TType* order_ = nullptr;
  std::unique_ptr<test::TModelGlobal> global_;
  TDSGroup client_;
  TDSGroup server_;
};

TEST_F(DSJoinTest, OptionsReachThePeerOnlyWhenFlushedAfterAChange) {
  TCustomDataSource& source = AddPair();
  TCustomDataSource& peer = Server();
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  TDSAttrOption& option = AddOption(source, customer_, kName, true);
  // Adding an option changes only the source's own list. The tree node that travels to the peer
  // does not exist until FlushAttrOptions writes it.
  EXPECT_EQ(source.Tree().GetCell(kDSNodeAttrOptions), nullptr);
  source.FlushAttrOptions();
  EXPECT_FALSE(source.AttrOptions().Changed);
  Deliver();
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  ASSERT_EQ(peer.AttrOptions().Count(), 1);
  EXPECT_TRUE(peer.AttrOptions().GetItem(0).Required());
  EXPECT_EQ(peer.AttrOptions().GetItem(0).AttrAddr()->IDA, kName);
  // Loaded from the peer: nothing to send back.
  EXPECT_FALSE(peer.AttrOptions().Changed);

  // A change that does not mark the options stays until something marks them.
  option.NoLinkInit = true;
  source.FlushAttrOptions();
  Deliver();
  EXPECT_FALSE(peer.AttrOptions().GetItem(0).NoLinkInit);
  source.AttrOptions().Changed = true;
  source.FlushAttrOptions();
  Deliver();
  EXPECT_TRUE(peer.AttrOptions().GetItem(0).NoLinkInit);

  // Replaced options are marked and go with the next flush.
  source.SetAttrOptions(std::make_unique<TDSAttrOptions>());
  EXPECT_TRUE(source.AttrOptions().Changed);
  source.FlushAttrOptions();
  Deliver();
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(peer.AttrOptions().Count(), 0);
}

TEST_F(DSJoinTest, ADamagedOptionsBlockFromThePeerLeavesThePreviousOptions) {
  TCustomDataSource& source = AddPair();
  TCustomDataSource& peer = Server();
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  AddOption(source, customer_, kName);
  source.FlushAttrOptions();
  Deliver();
  ASSERT_EQ(peer.AttrOptions().Count(), 1);
  // Both the decoded options and the raw tree node are recorded, because a refused block has to
  // leave the two of them as they were.
  const std::vector<uint8_t> before = OptionBytes(peer);
  const std::vector<uint8_t> nodeBefore = PackedBytes(peer.Tree().GetCell(kDSNodeAttrOptions));

  // Child 1 of an options block must be a node.
  std::unique_ptr<TObjMaker> damaged = TObjMaker::CreateNew();
  // An integer is put where the block's first child has to be a node, so the cell itself is well
  // formed and only its structure is wrong.
  damaged->WriteInt(1, 5);
  PCell block = damaged->ExtractObj(true);
  CellObjPack(block);
  // Written straight to the tree, past FlushAttrOptions, because a flush could only send a block
  // saved from real options.
  source.Tree().WriteNode(kDSNodeAttrOptions, block);
  Deliver();
  EXPECT_FALSE(errors_.empty());
  EXPECT_EQ(OptionBytes(peer), before);
  EXPECT_EQ(PackedBytes(peer.Tree().GetCell(kDSNodeAttrOptions)), nodeBefore);
}

// The source stands alone here, outside any group, since a class change acts on its own options
// and needs no peer.
TEST_F(DSJoinTest, AClassChangeDropsTheOptionsTheNewClassLacks) {
  TJoinDS source;
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  AddOption(source, customer_, kName);
  AddOption(source, customer_, kPhone);
  // Cleared by hand, because otherwise the check of Changed further down could pass on the mark
  // left by adding the options.
  source.AttrOptions().Changed = false;
  // The subclass has both attributes: the options are carried over to it.
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(vip_->IDT));
  EXPECT_EQ(source.AttrOptions().ClassId(), vip_->IDT);
  ASSERT_EQ(source.AttrOptions().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(source.AttrOptions().GetItem(i).AttrAddr()->IDT, vip_->IDT);
    // Order and IDAs survive the change: index 0 still holds Name (1) and index 1 still holds
    // Phone (2).
    EXPECT_EQ(source.AttrOptions().GetItem(i).AttrAddr()->IDA, i + 1);
  }
  EXPECT_TRUE(source.AttrOptions().Changed);
  // The unrelated class has neither.
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(other_->IDT));
  EXPECT_EQ(source.AttrOptions().Count(), 0);
  // Without a class the options have none.
  source.SetClassAddr(nullptr);
  EXPECT_EQ(source.AttrOptions().ClassId(), 0);
}

TEST_F(DSJoinTest, OptionsGoWithTheStoredFormAndTheCopyMarkedToBeSent) {
  TJoinDS source;
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  AddOption(source, customer_, kName, true);
  AddOption(source, customer_, kPhone);
  // With the mark cleared on the original, a Changed that is true later must come from LoadFrom or
  // Assign and cannot have been copied along.
  source.AttrOptions().Changed = false;
  const std::vector<uint8_t> expected = OptionBytes(source);

  std::unique_ptr<TObjMaker> stored = TObjMaker::CreateNew<TObjMaker>();
  source.SaveTo(*stored);
  TJoinDS loaded;
  loaded.LoadFrom(*stored);
  EXPECT_EQ(OptionBytes(loaded), expected);
  EXPECT_TRUE(loaded.AttrOptions().Changed);

  TJoinDS copy;
  copy.Assign(source);
  EXPECT_EQ(OptionBytes(copy), expected);
  EXPECT_EQ(copy.AttrOptions().ClassId(), customer_->IDT);
  EXPECT_TRUE(copy.AttrOptions().Changed);
  // The copy's options are its own.
  copy.AttrOptions().Remove(copy.AttrOptions().GetItem(0));
  EXPECT_EQ(source.AttrOptions().Count(), 2);
}

TEST_F(DSJoinTest, TheSourcesColumnsMakeItsQueryWithTheLinksReference) {
  TCustomDataSource& source = AddPair();
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(order_->IDT));
  // The address gives the final attribute first and the way to it afterwards: Name is reached from
  // Order through the step Move. In the query this column therefore appears under Move at the
  // root, not as an attribute of Order.
  auto moved = std::make_unique<TOMAttrAddr>(order_->IDT, 0, kName);
  moved->AddStep(kMove, 0);
  // Made for the source, the columns join its list; the list frees those left in it.
  auto* note = new TAttrSelectionContext(&source,
                                         std::make_unique<TOMAttrAddr>(order_->IDT, 0, kNote));
  auto* other = new TAttrSelectionContext(&source, std::move(moved));
  // Gives this column another kind than note, which keeps the one it was made with. The cases
  // below tell the two apart by this.
  other->SetKind(1);
  ASSERT_EQ(source.Columns().Count(), 2);
  EXPECT_EQ(source.Columns().GetItem(0), note);
  // Number() counts from 1 while GetItem() counts from 0, so the column at index 1 has number 2.
  EXPECT_EQ(other->Number(), 2);

  TDSLink& link = *source.CreateLink();
  link.SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(order_->IDT, 0, kMove));
  // With all row kinds both columns take part, so the root has Note and Move. With the other kinds
  // only the Move column is left and Note is missing. With the link, its slave reference is Move,
  // and that is what sets CurrentElement on that node; without a link it stays false.
  struct TCase {
    TColumnKinds kinds;
    const TDSLink* link;
    bool note;
    bool currentElement;
  } cases[] = {
      {kAllRowKinds, nullptr, true, false},
      {kOtherRowKinds, nullptr, false, false},
      {kAllRowKinds, &link, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.kinds} << (c.link ? " link" : ""));
    std::unique_ptr<TCQuery> query = source.BuildQuery(c.kinds, c.link);
    EXPECT_EQ(query->Root().Get(kNote) != nullptr, c.note);
    ASSERT_NE(query->Root().Get(kMove), nullptr);
    EXPECT_EQ(query->Root().Get(kMove)->CurrentElement, c.currentElement);
  }
  // The access layer's view: kinds 0 and 1, no link.
  std::unique_ptr<TCQuery> plain = static_cast<const TOMDataSource&>(source).BuildQuery();
  EXPECT_NE(plain->Root().Get(kNote), nullptr);

  // A column freed by its maker leaves its slot; the others go with the source.
  delete note;
  EXPECT_EQ(source.Columns().GetItem(0), nullptr);
  EXPECT_EQ(source.Columns().GetItem(1), other);
}

// --- The source's filters ------------------------------------------------------------

// A half that answers its filters' operands: the attribute from the object it stands on,
// every variable 3; it records the kinds of address it was asked for.
class TValueDS : public TJoinDS {
  ZN_CLASS(TValueDS, TJoinDS)

 public:
  // Called once for each operand while a filter is evaluated. The dynamic type of the item's
  // address decides the answer: an attribute address gives Name as text, and everything else is
  // treated as a variable.
  std::unique_ptr<TAtomValue> FilterValue(TDataFormulaItem& item) override {
    if (dynamic_cast<const TOMAttrAddr*>(item.Addr.get()) != nullptr) {
      Asked += "a";
      return TAtomString::CreateValue(Name);
    }
    Asked += "v";
    return CreateAtomFromText("3");
  }
  std::string Name;
  // Grows by one letter per request and is not reset between evaluations, so it shows the number
  // and order of the requests.
  std::string Asked;
};

TEST_F(DSJoinTest, ASourcesFiltersUseItsClassItsOwnVariablesAndItsValues) {
  auto limit = std::make_shared<TOMGlobalVar>();
  limit->SetName("Limit");
  global_->AddVar(limit);
  limit->SetValueType(global_->GetType(test::kNumberIdt).get());
  TValueDS source;
  // The filters made below point at this list and take their global from it, so both are filled
  // before a text that mentions ${Limit} is set.
  source.Vars().Global = global_.get();
  source.Vars().AddVar(std::make_unique<TOMVarAddr>(1));
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));

  std::unique_ptr<TDSFilter> filter = source.CreateFilter();
  ASSERT_NE(filter->ClassAddr, nullptr);
  EXPECT_NE(filter->ClassAddr.get(), source.GetClassAddr()) << "a copy of its own";
  EXPECT_EQ(filter->ClassAddr->IDT, customer_->IDT);
  // Unlike the class address, the variables are borrowed and not copied, so a filter must not
  // outlive the source that made it.
  EXPECT_EQ(filter->Vars, &source.Vars());
  EXPECT_EQ(filter->Global, global_.get());
  filter->SetText("%{Name} = \"Ann\" and ${Limit} = 3");
  EXPECT_TRUE(filter->CompiledOk);
  source.Name = "Ann";
  EXPECT_TRUE(filter->IsTrue());
  source.Name = "Bob";
  EXPECT_FALSE(filter->IsTrue());
  // Each evaluation asks for the attribute and then the variable, which gives "av" twice. The
  // second run asks for the variable too, although "Bob" has already made the left side of the
  // "and" false. Compiling the text asks for nothing.
  EXPECT_EQ(source.Asked, "avav");

  // Loaded from a block, bound the same way.
  TCellPtr block = filter->SaveToBlock();
  std::unique_ptr<TDSFilter> loaded = source.CreateFilter(block.get());
  EXPECT_TRUE(loaded->CompiledOk);
  EXPECT_EQ(loaded->GetText(), filter->GetText());
  source.Name = "Ann";
  EXPECT_TRUE(loaded->IsTrue());
  // A bare integer cell is not a filter block. Such input is reported by an exception, not by a
  // filter with CompiledOk false.
  TCellPtr notABlock(IntToCell(1));
  EXPECT_THROW(source.CreateFilter(notABlock.get()), EZnException);

  // A source without a class gives a filter without one; the base answers no values,
  // so an object it filters does not pass.
  TJoinDS plain;
  plain.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  // The block loads and compiles here too, though this source has no variable of its own. Only the
  // missing operand values keep the result false.
  std::unique_ptr<TDSFilter> unanswered = plain.CreateFilter(block.get());
  EXPECT_TRUE(unanswered->CompiledOk);
  EXPECT_FALSE(unanswered->IsTrue());
  plain.SetClassAddr(nullptr);
  EXPECT_EQ(plain.CreateFilter()->ClassAddr, nullptr);
}

// --- Filter and sorting blocks from the peer ---------------------------------------

// The client half writes the settings tree's block nodes; what the server half receives
// is checked before it is written.
class DSBlockNodesTest : public DSJoinTest {
 protected:
  // Builds the block from a formula without any source. The global and the class are set before
  // the text, which names attributes of that class.
  TCellPtr FilterBlock(std::string_view text) {
    TDataValueFormula formula;
    formula.Global = global_.get();
    formula.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
    formula.SetText(text);
    return formula.SaveToBlock();
  }
  // A block of "%{Name} = "x"" with the item entry changed.
  TCellPtr EditedFilterBlock(std::vector<int32_t> route, std::string_view name, PCell cell) {
    std::unique_ptr<TObjMaker> maker =
        TObjMaker::CreateOn(FilterBlock("%{Name} = \"x\"").release(), true);
    maker->EnterRoute(std::span<const int32_t>(route.data(), route.size()), true);
    TComponentSaver::StoreValue(*maker, name, cell);
    return TCellPtr(maker->ExtractObj(true));
  }
  TCellPtr SortingBlock(int32_t ida) {
    TDSSortingProps props;
    props.SetDefaultSortAttr(std::make_unique<TOMAttrAddr>(customer_->IDT, 0, ida));
    return props.SaveToBlock();
  }
  // Writes the cell at the path of the sending half's tree.
  static void Write(TCustomDataSource& source, std::vector<int32_t> path, TCellPtr cell) {
    TDistributedMaker& tree = source.Tree();
    const int32_t last = path.back();
    path.pop_back();
    tree.EnterRoute(std::span<const int32_t>(path.data(), path.size()), true);
    tree.WriteNode(last, cell.release());
    tree.Leave();
  }
  // A node that does not exist gives an empty vector, so the same comparison also covers absent
  // and cleared nodes.
  std::vector<uint8_t> NodeBytes(TCustomDataSource& source, std::vector<int32_t> path) {
    TRouteHolder route(RouteMake(std::span<const int32_t>(path.data(), path.size())));
    PCell cell = CellObjFind(source.Tree().Obj(), route.Get());
    return cell == nullptr ? std::vector<uint8_t>{} : test::CellBytes(cell);
  }

  // Owns the route for one lookup, so RouteFree runs on every way out of NodeBytes.
  class TRouteHolder {
   public:
    explicit TRouteHolder(PRoute route) : route_(route) {}
    ~TRouteHolder() { RouteFree(route_); }
    PRoute Get() const { return route_; }

   private:
    PRoute route_;
  };
};

TEST_F(DSBlockNodesTest, DamagedBlocksFromThePeerAreRefusedAndTheBlocksInForceStay) {
  TCustomDataSource& source = AddPair();
  TCustomDataSource& peer = Server();
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  // The blocks in force: a filter whose result is no logic value is sound and passes.
  Write(source, {kDSNodeUserFilter}, FilterBlock("%{Name}"));
  Write(source, {kDSNodeDynamicFilters, 2}, FilterBlock("%{Phone} = \"1\""));
  Write(source, {kDSNodeSortingProps}, SortingBlock(kName));
  Deliver();
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  const std::vector<std::vector<int32_t>> nodes = {
      {kDSNodeUserFilter}, {kDSNodeDynamicFilters, 2}, {kDSNodeSortingProps}};
  std::vector<std::vector<uint8_t>> before;
  for (const auto& node : nodes) {
    before.push_back(NodeBytes(peer, node));
    // Checks that the peer took over exactly the sent bytes, so the recorded state is known to be
    // the blocks in force before any damage is sent.
    ASSERT_EQ(before.back(), NodeBytes(source, node));
  }

  TCellPtr rootIntoHeader(CellObjCopy(SortingBlock(kPhone).get()));
  // Overwrites four bytes at offset 4 of the finished block. The damage is in the raw bytes, where
  // the other sorting cases are well formed cells with the wrong content.
  PutI32(rootIntoHeader.get() + 4, 6);
  std::unique_ptr<TObjMaker> sortingWithInt = TObjMaker::CreateNew();
  sortingWithInt->WriteInt(1, 5);  // the default sorting attribute must be an address
  struct TCase {
    const char* what;
    std::vector<int32_t> path;
    TCellPtr cell;
  };
  // Filled by push_back because each case owns its cell, and an initializer list could only copy
  // its elements.
  std::vector<TCase> cases;
  cases.push_back({"filter: no block", {kDSNodeUserFilter}, TCellPtr(IntToCell(5))});
  cases.push_back({"filter: item kind 2", {kDSNodeUserFilter},
                   EditedFilterBlock({1}, "AType", IntToCell(2))});
  cases.push_back({"filter: no such operator", {kDSNodeUserFilter},
                   EditedFilterBlock({1}, "Operation", StrToCell("xor"))});
  // The user filter is a single block, so the peer must not accept a write to a node below it,
  // even though the written integer is a valid cell.
  cases.push_back(
      {"filter: a path into the block", {kDSNodeUserFilter, 1}, TCellPtr(IntToCell(5))});
  cases.push_back({"dynamic filter: no such operator", {kDSNodeDynamicFilters, 2},
                   EditedFilterBlock({1}, "Operation", StrToCell("xor"))});
  // A sound block, but of sorting settings. It shows that the check depends on the node the block
  // is meant for, not just on the block being intact.
  cases.push_back({"dynamic filter: a block of the wrong kind", {kDSNodeDynamicFilters, 2},
                   SortingBlock(kPhone)});
  // This too is a sound filter, but it sits one level too high. Accepting it would replace the
  // sub-tree and lose the filter in force under number 2.
  cases.push_back({"dynamic filters: a leaf in place of the sub-tree", {kDSNodeDynamicFilters},
                   FilterBlock("%{Name} = \"y\"")});
  cases.push_back({"dynamic filter: a path into the block", {kDSNodeDynamicFilters, 2, 1},
                   TCellPtr(IntToCell(5))});
  cases.push_back({"sorting: a text", {kDSNodeSortingProps}, TCellPtr(StrToCell("sorting"))});
  cases.push_back({"sorting: an integer for an address", {kDSNodeSortingProps},
                   TCellPtr(sortingWithInt->ExtractObj(true))});
  cases.push_back({"sorting: damaged block", {kDSNodeSortingProps}, std::move(rootIntoHeader)});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the single error expected below belongs to this delivery.
    errors_.clear();
    Write(source, c.path, std::move(c.cell));
    Deliver();
    EXPECT_EQ(errors_.size(), 1u);
    // All three nodes are checked, not only the one written to. The comparison uses the recorded
    // bytes, because the sending half's tree now holds the damaged cells.
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(NodeBytes(peer, nodes[i]), before[i]);
  }

  // Sound blocks still arrive, and a cleared dynamic filter clears.
  errors_.clear();
  // Writing a good block to a node whose last blocks were refused shows that a refusal does not
  // shut the node for later writes.
  Write(source, {kDSNodeSortingProps}, SortingBlock(kPhone));
  Write(source, {kDSNodeDynamicFilters, 2}, nullptr);
  Deliver();
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(NodeBytes(peer, {kDSNodeSortingProps}), NodeBytes(source, {kDSNodeSortingProps}));
  EXPECT_TRUE(NodeBytes(peer, {kDSNodeDynamicFilters, 2}).empty());
}

// --- The diagnostic dump ---------------------------------------------------------------

// The desktop's opener is stood in for by a script that records the path it was given.
class DSDumpTest : public DSJoinTest {
 protected:
  void SetUp() override {
    DSJoinTest::SetUp();
    // The temporary file serves only to obtain a unique name; it is deleted and a directory is
    // made in its place.
    dir_ = CreatePrivateTempFile("", "dump", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The script writes the path to arg.tmp and then renames it to arg, so a reader that sees arg
    // finds it complete. It calls /bin/mv by its full path because PATH will hold nothing but this
    // directory, while printf is built into the shell.
    const std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + ToOsPath(dir_) +
                               "/arg.tmp'\n/bin/mv '" + ToOsPath(dir_) + "/arg.tmp' '" +
                               ToOsPath(dir_) + "/arg'\n";
    TFileStream file(dir_ + "/xdg-open", fmCreate);
    file.WriteBuffer(script.data(), static_cast<int32_t>(script.size()));
    // The script needs the execute bit to be started through PATH. Its stream is closed when SetUp
    // returns, before a test can run it.
    ASSERT_EQ(::chmod(ToOsPath(dir_ + "/xdg-open").c_str(), 0700), 0);
    ::setenv("PATH", ToOsPath(dir_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    // PATH is already restored at this point. The error code form keeps a failed clean-up from
    // throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    DSJoinTest::TearDown();
  }
  // The opener runs as a process of its own, so its result is waited for. If it does not come, a
  // readable text is returned and the caller's comparison fails with it instead of blocking.
  std::string ShownPath() {
    const std::string arg = dir_ + "/arg";
    if (!test::Eventually([&] { return FileExists(arg); })) return "<never shown>";
    TFileStream file(arg, fmOpenRead);
    std::string text(static_cast<size_t>(file.GetSize()), '\0');
    file.ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
    return FromOsPath(text);
  }
  static std::string Value(const TKeeper& entry, std::string_view name) {
    return entry.GetChildValue(name).AsString();
  }

  std::string dir_;
  std::string oldPath_;
};

TEST_F(DSDumpTest, TheDumpIsANewPrivateFileWithAnEntryPerSourceAndLink) {
  // The numbers 2 and 4 leave gaps on purpose of the checks below: the entries are named after the
  // source's number, TJoinClDS2 and TJoinClDS4, while they stand at positions 1 and 2.
  TCustomDataSource& customers = *client_.AddSource(TJoinClDS::StaticClass(), 2);
  customers.SetName("Customers");
  customers.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  TCustomDataSource& orders = *client_.AddSource(TJoinClDS::StaticClass(), 4);
  orders.SetName("Orders");
  orders.SetIsList(true);
  TDSLink& follows = *orders.CreateLink();
  follows.SetMaster(&customers);
  follows.SetMasterRefAddr(std::make_unique<TOMAttrAddr>(customer_->IDT, 0, kName));
  follows.SetBlocked(true);
  TDSLink& waits = *orders.CreateLink();
  // No source in the group has number 7, so this link has an index to wait for but no master.
  waits.SetStaticMasterIndex(7);
  waits.SetOwner(true);

  const std::string path = DumpDSArray(client_.Sources());
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // path starts with the show folder.
  EXPECT_EQ(path.rfind(PrivateTempDir() + "/" + std::string(CELL_OBJ_SHOW_FOLDER) + "/", 0), 0u)
      << path;
  EXPECT_EQ(ExtractFileExt(path), ".xml");
  EXPECT_EQ(ShownPath(), path);
  struct stat st {};
  ASSERT_EQ(::stat(ToOsPath(path).c_str(), &st), 0);
  // The mask keeps the permission bits of group and others: mode 0600 gives 0, whereas 0644 would
  // give 044 and fail.
  EXPECT_EQ(st.st_mode & 077, 0u) << "only this user reads it";

  TXMLFileKeeper read;
  {
    TFileStream file(path, fmOpenRead);
    read.LoadFromStream(file);
  }
  std::unique_ptr<TKeeper> root = read.GetRoot();
  ASSERT_EQ(root->ChildCount(), 2);
  std::unique_ptr<TKeeper> first = root->GetChild(1);
  EXPECT_EQ(first->GetName(), "TJoinClDS2");
  EXPECT_EQ(Value(*first, "Info"), customers.GetDebugCaption());
  EXPECT_EQ(Value(*first, "IsList"), "False");
  // A source without links has no MasterLinks entry at all, rather than an empty one.
  EXPECT_FALSE(first->HasChild("MasterLinks"));
  std::unique_ptr<TKeeper> second = root->GetChild(2);
  EXPECT_EQ(second->GetName(), "TJoinClDS4");
  EXPECT_EQ(Value(*second, "Info"), orders.GetDebugCaption());
  EXPECT_EQ(Value(*second, "IsList"), "True");
  std::unique_ptr<TKeeper> links = second->FindChild("MasterLinks");
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->ChildCount(), 2);
  struct TLinkRow {
    std::string name, masterDS, isStatic, refAttr, blocked, owner;
  };
  // The first link shows its master's number, 2. The second has no master and shows 0, not the 7
  // it waits for; only IsStatic tells that an index was set.
  const TLinkRow rows[] = {
      {"TDSLink1", "2", "False", follows.GetMasterRefAddr()->GetText(), "True", "False"},
      {"TDSLink2", "0", "True", "", "False", "True"},
  };
  for (int32_t i = 0; i < 2; ++i) {
    const TLinkRow& row = rows[i];
    SCOPED_TRACE(row.name);
    std::unique_ptr<TKeeper> link = links->GetChild(i + 1);
    EXPECT_EQ(link->GetName(), row.name);
    EXPECT_EQ(Value(*link, "MasterDS"), row.masterDS);
    EXPECT_EQ(Value(*link, "IsStatic"), row.isStatic);
    EXPECT_EQ(Value(*link, "RefAttr"), row.refAttr);
    EXPECT_EQ(Value(*link, "Blocked"), row.blocked);
    EXPECT_EQ(Value(*link, "Owner"), row.owner);
  }

  // Each dump is a file of its own, also without a program to show it.
  ::setenv("PATH", "/nonexistent", 1);
  // With no opener on the PATH the dump must still be written and its path returned.
  const std::string again = DumpDSArray(client_.Sources());
  EXPECT_NE(again, path);
  EXPECT_TRUE(FileExists(again));
  // The dumps lie in the show folder and not in dir_, so TearDown would leave them behind. The
  // result also proves that the first file was still there after the second dump.
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_TRUE(DeleteFile(again));
}

}  // namespace
}  // namespace zn
