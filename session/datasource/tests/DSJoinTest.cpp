// A data source with what it owns: its attribute options between the two halves, in the
// stored form, in a copy and across a class change. Two test classes whose peer classes
// answer each other stand for the client and the server half over one loop-back
// transport.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "session/datasource/SC_DSBase.h"
#include "script/omDataReader.h"
#include "session/datasource/SC_DSColumns.h"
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

TOMGlobal* gJoinGlobal = nullptr;

class TJoinDS : public TCustomDataSource {
  ZN_CLASS(TJoinDS, TCustomDataSource)

 public:
  TOMGlobal* AccessObject() const override { return gJoinGlobal; }
};

class TJoinClDS : public TJoinDS {
  ZN_CLASS(TJoinClDS, TJoinDS)

 public:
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
  void SetUp() override {
    TDeclaration& decl = model_.Decl();
    TType* text = decl.GetType(kStringIdt);
    customer_ = AddType(decl, "Customer", tkClass, {31});
    AddAttr(*customer_, "Name", text);
    AddAttr(*customer_, "Phone", text);
    vip_ = AddType(decl, "VIP", tkClass, {customer_->IDT});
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
    client_.Sources().Owning = true;
    server_.Sources().Owning = true;
  }
  void TearDown() override { gJoinGlobal = nullptr; }

  TCustomDataSource& AddPair() {
    server_.AddSource(TJoinSrvDS::StaticClass(), 1);
    return *client_.AddSource(TJoinClDS::StaticClass(), 1);
  }
  TCustomDataSource& Server() { return *server_.GetSource(1); }

  // An option on the attribute of Customer.
  static TDSAttrOption& AddOption(TCustomDataSource& source, const TType* type, int32_t ida,
                                  bool required = false) {
    auto option = std::make_unique<TDSAttrOption>();
    option->SetAttrAddr(std::make_unique<TOMAttrAddr>(type->IDT, 0, ida));
    option->SetRequired(required);
    return source.AttrOptions().Add(std::move(option));
  }
  static std::vector<uint8_t> OptionBytes(const TCustomDataSource& source) {
    return PackedBytes(source.AttrOptions().SaveToBlock().get());
  }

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
  const std::vector<uint8_t> before = OptionBytes(peer);
  const std::vector<uint8_t> nodeBefore = PackedBytes(peer.Tree().GetCell(kDSNodeAttrOptions));

  // Child 1 of an options block must be a node.
  std::unique_ptr<TObjMaker> damaged = TObjMaker::CreateNew();
  damaged->WriteInt(1, 5);
  PCell block = damaged->ExtractObj(true);
  CellObjPack(block);
  source.Tree().WriteNode(kDSNodeAttrOptions, block);
  Deliver();
  EXPECT_FALSE(errors_.empty());
  EXPECT_EQ(OptionBytes(peer), before);
  EXPECT_EQ(PackedBytes(peer.Tree().GetCell(kDSNodeAttrOptions)), nodeBefore);
}

TEST_F(DSJoinTest, AClassChangeDropsTheOptionsTheNewClassLacks) {
  TJoinDS source;
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  AddOption(source, customer_, kName);
  AddOption(source, customer_, kPhone);
  source.AttrOptions().Changed = false;
  // The subclass has both attributes: the options are carried over to it.
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(vip_->IDT));
  EXPECT_EQ(source.AttrOptions().ClassId(), vip_->IDT);
  ASSERT_EQ(source.AttrOptions().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(source.AttrOptions().GetItem(i).AttrAddr()->IDT, vip_->IDT);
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
  auto moved = std::make_unique<TOMAttrAddr>(order_->IDT, 0, kName);
  moved->AddStep(kMove, 0);
  // Made for the source, the columns join its list; the list frees those left in it.
  auto* note = new TAttrSelectionContext(&source,
                                         std::make_unique<TOMAttrAddr>(order_->IDT, 0, kNote));
  auto* other = new TAttrSelectionContext(&source, std::move(moved));
  other->SetKind(1);
  ASSERT_EQ(source.Columns().Count(), 2);
  EXPECT_EQ(source.Columns().GetItem(0), note);
  EXPECT_EQ(other->Number(), 2);

  TDSLink& link = *source.CreateLink();
  link.SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(order_->IDT, 0, kMove));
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

}  // namespace
}  // namespace zn
