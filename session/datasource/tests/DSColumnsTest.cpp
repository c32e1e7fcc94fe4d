// Selection columns by slot and their block, the cortege query they make, the sorting
// properties (with the older block form) and the attribute options, over a small model
// of the test's own; blocks that are damaged or hold values of another class leave what
// was loaded before.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/omDataReader.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;
using test::InheritAttr;
using test::kStringIdt;
using test::PackedBytes;

constexpr uint8_t kRefPhys = 0x08;

// IDAs of Order.
enum : int32_t { kCustomer = 1, kLines, kMove, kNote };
// IDA of Customer's Name, of Other's Code.
constexpr int32_t kName = 1;
constexpr int32_t kCode = 1;

// A data source as its columns see it: a column list.
class TColumnsHost : public TDSColumnsOwner {
 public:
  // By default the list does not own its columns, because the tests hold them in unique_ptrs.
  // Passing true for such columns would free them twice.
  explicit TColumnsHost(bool owns = false) : List(owns) {}
  TASCList& GetColumns() override { return List; }
  TASCList List;
};

// The model: Customer (1 "Name" text) with the subclass VIP; Order with 1 "Customer" a
// reference, 2 "Lines" an embedding and 3 "Move" a transfer relation, all to Customer,
// and 4 "Note" text; the unrelated Other (1 "Code" text).
class DSColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDeclaration& decl = model_.Decl();
    TType* text = decl.GetType(kStringIdt);
    customer_ = AddType(decl, "Customer", tkClass, {31});
    // Attributes are numbered in the order they are added, starting at 1 in each type. The
    // constants above repeat those numbers, so a new attribute has to go at the end, or the
    // constants have to change with it.
    AddAttr(*customer_, "Name", text);
    vip_ = AddType(decl, "VIP", tkClass, {customer_->IDT});
    // VIP gets Name under the same IDA as in Customer, which is what lets an address be carried
    // over from one class to the other.
    InheritAttr(*vip_, *customer_, kName);
    order_ = AddType(decl, "Order", tkClass, {31});
    Ref(AddAttr(*order_, "Customer", customer_, kRefPhys), rkSingle);
    Ref(AddAttr(*order_, "Lines", customer_, kRefPhys), rkEmbedding);
    Ref(AddAttr(*order_, "Move", customer_, kRefPhys), rkTransfer);
    AddAttr(*order_, "Note", text);
    other_ = AddType(decl, "Other", tkClass, {31});
    AddAttr(*other_, "Code", text);
    global_ = std::make_unique<test::TModelGlobal>(decl);
  }
  static void Ref(TAttr* attr, TRelKind kind) {
    // The three references of Order differ only in their relation kind, so a test that treats them
    // differently is testing the kind and nothing else.
    attr->RefDescr.RefCount = 1;
    attr->RefDescr.RefKind = kind;
    attr->RefDescr.RefRole = rrBase;
  }
  // An address in the type with the steps and the attribute.
  static std::unique_ptr<TOMAttrAddr> Addr(const TType* type, std::vector<TOMAddrStep> steps,
                                           int32_t ida, int32_t elem = 0) {
    // The steps lead from the type to the object that holds the attribute. For example Order with
    // the step {1, 0} and attribute 1 is the Name of the order's Customer, and its path reads 1.1.
    auto addr = std::make_unique<TOMAttrAddr>(type->IDT, elem, ida);
    for (const TOMAddrStep& step : steps) addr->AddStep(step.IDA, step.Elem);
    return addr;
  }
  static std::unique_ptr<TOMValue> Text(const std::string& value) {
    auto result = std::make_unique<TOMValue>(kStringIdt, 0);
    ValSetString(result->GetVal(), value);
    return result;
  }
  static std::unique_ptr<TAttrSelectionContext> Column(TDSColumnsOwner* host,
                                                       std::unique_ptr<TOMAttrAddr> addr) {
    // Constructing a column with a host also enters it in the host's list, and destroying it
    // empties the slot. The returned pointer is therefore what keeps the slot filled.
    return std::make_unique<TAttrSelectionContext>(host, std::move(addr));
  }
  // The children of block child k that hold something.
  static std::vector<int32_t> PresentChildren(PCell block, int32_t k) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
    maker->Enter(k);
    std::vector<int32_t> present;
    // Child numbers start at 1. Empty children are counted by ChildCount but give a null cell, so
    // they are left out of the result.
    for (int32_t i = 1; i <= maker->ChildCount(0); ++i)
      if (maker->GetCell(i) != nullptr) present.push_back(i);
    return present;
  }
  // A packed block that the function fills.
  static TCellPtr MakeBlock(const std::function<void(TObjMaker&)>& fill) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    fill(*maker);
    // The maker dies at the end of this function, so the finished cell is taken out of it and
    // handed to the returned pointer.
    return TCellPtr(maker->ExtractObj(true));
  }
  static void WriteValue(TObjMaker& maker, int32_t index, const TCustomValue& value) {
    maker.WriteValue(index, SaveToCell(&value));
  }

  test::TValueModelScope model_;
  TType* customer_ = nullptr;
  TType* vip_ = nullptr;
  TType* order_ = nullptr;
  TType* other_ = nullptr;
  // Declared after the model, so it is destroyed before the declaration it was built on.
  std::unique_ptr<test::TModelGlobal> global_;
};

TEST_F(DSColumnsTest, AColumnTakesTheFirstFreeSlotAndLeavesItWhenItGoes) {
  TColumnsHost host;
  auto a = Column(&host, Addr(order_, {}, kNote));
  auto b = Column(&host, Addr(order_, {}, kCustomer));
  auto c = Column(&host, Addr(order_, {}, kMove));
  EXPECT_EQ(a->Number(), 1);
  // Number counts from 1 and GetItem from 0: column 3 is item 2.
  EXPECT_EQ(c->Number(), 3);
  EXPECT_EQ(a->Source(), &host);

  // Adding the columns has already set the flag, so it is cleared to see that losing a column sets
  // it too.
  host.List.ListChanged = false;
  b.reset();
  EXPECT_EQ(host.List.GetItem(1), nullptr);
  EXPECT_TRUE(host.List.ListChanged);
  auto d = Column(&host, Addr(order_, {{kCustomer, 0}}, kName));
  // The slot that b left is used again, so the list still has three slots and c keeps its number
  // 3. Numbers of living columns do not shift.
  EXPECT_EQ(d->Number(), 2);
  EXPECT_EQ(host.List.GetItem(1), d.get());
  EXPECT_EQ(host.List.Count(), 3);

  // Another source: the old slot empties, the new list gives its own slot.
  TColumnsHost second;
  c->SetSource(&second);
  EXPECT_EQ(host.List.GetItem(2), nullptr);
  EXPECT_EQ(c->Number(), 1);
  EXPECT_EQ(second.List.GetItem(0), c.get());

  // A list that does not own its columns lets them go detached.
  {
    TColumnsHost gone;
    // The list is destroyed at the end of this block while the column lives on. It has to reset
    // the column's source and number, or the column would later try to leave a list that is gone.
    a->SetSource(&gone);
  }
  EXPECT_EQ(a->Source(), nullptr);
  EXPECT_EQ(a->Number(), 0);
}

TEST_F(DSColumnsTest, SettersMarkOnlyRealChangesExceptTheChoiceAttribute) {
  TColumnsHost host;
  auto column = Column(&host, Addr(order_, {}, kNote));
  host.List.SetChanged(false);
  // Kind 0, function 0 and an empty script are the values a new column has, so these calls change
  // nothing and must not mark the list.
  column->SetKind(0);
  column->SetOutFunc(0);
  column->SetScript("");
  EXPECT_FALSE(host.List.IsChanged());

  column->SetKind(1);
  EXPECT_TRUE(column->Changed);
  EXPECT_TRUE(host.List.IsChanged());
  // Clearing the mark on the list clears it on its columns as well, as the next line checks.
  host.List.SetChanged(false);
  EXPECT_FALSE(column->Changed);

  // The path follows the address.
  EXPECT_EQ(AtomPathText(*column->GetPath()), "4");
  // The path is derived from the address and has to be renewed with it: Note alone reads 4, and
  // Name behind Customer reads 1.1.
  column->SetAttrAddr(Addr(order_, {{kCustomer, 0}}, kName));
  EXPECT_EQ(AtomPathText(*column->GetPath()), "1.1");
  host.List.SetChanged(false);

  auto choice = Addr(order_, {}, kCustomer);
  TOMAttrAddr* held = choice.get();
  column->SetChoiceAttr(std::move(choice));
  host.List.SetChanged(false);
  // The column already owns this object, so the setter receives a second owner of the same
  // pointer. It must not free the old address before keeping the new one, as both are the same
  // object. The column is marked although nothing differs.
  column->SetChoiceAttr(std::unique_ptr<TOMAttrAddr>(held));  // the same object again
  EXPECT_TRUE(column->Changed);
  EXPECT_EQ(column->ChoiceAttr(), held);
}

TEST_F(DSColumnsTest, TheColumnBlockHoldsItsChildrenAndLoadsBackEqual) {
  TColumnsHost host;
  auto bare = Column(&host, Addr(order_, {}, kNote));
  // This column exists to leave a hole. It takes slot 2 and is destroyed before saving, so the
  // full column keeps slot 3.
  auto detached = Column(&host, Addr(order_, {}, kNote));
  auto full = Column(&host, Addr(order_, {{kCustomer, 0}}, kName));
  full->SetKind(1);
  full->SetOutFunc(7);
  full->SetChoiceAttr(Addr(order_, {}, kCustomer));
  full->SetParam1(Text("a"));
  full->SetParam2(Text("b"));
  full->SetFixedObject(TOMDObjAddr::CreateByID(42));
  full->SetScript("x + 1");
  detached.reset();

  TCellPtr block = host.List.SaveToBlock();
  // The first four children are written even when kind and function are 0. The others appear for
  // the column that has the optional values set.
  EXPECT_EQ(PresentChildren(block.get(), 1), (std::vector<int32_t>{1, 2, 3, 4}));
  // The hole is kept as an empty child, since the position in the block is what gives a column its
  // slot on loading.
  EXPECT_TRUE(PresentChildren(block.get(), 2).empty());
  EXPECT_EQ(PresentChildren(block.get(), 3), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // This list owns its columns because loading creates them and nobody else holds them.
  TASCList loaded(true);
  loaded.LoadFromBlock(block.get());
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.GetItem(1), nullptr);
  const TAttrSelectionContext* copy = loaded.GetItem(2);
  ASSERT_NE(copy, nullptr);
  // Loaded columns have a number but no source: the block carries the columns and not the data
  // source they came from.
  EXPECT_EQ(copy->Source(), nullptr);
  EXPECT_EQ(copy->Number(), 3);
  EXPECT_EQ(copy->Kind(), 1);
  EXPECT_EQ(copy->OutFunc(), 7);
  EXPECT_TRUE(SameAs(copy->AttrAddr(), full->AttrAddr()));
  EXPECT_TRUE(SameAs(copy->ChoiceAttr(), full->ChoiceAttr()));
  EXPECT_TRUE(SameAs(copy->FixedObject(), full->FixedObject()));
  EXPECT_EQ(ValAsString(copy->Param1()->Val(), ""), "a");
  EXPECT_EQ(ValAsString(copy->Param2()->Val(), ""), "b");
  EXPECT_EQ(copy->Script(), "x + 1");
  TCellPtr again = loaded.SaveToBlock();
  EXPECT_EQ(PackedBytes(again.get()), PackedBytes(block.get()));

  // The slot decides the number, whatever the block says; a client list loads nothing.
  TCellPtr renumbered = MakeBlock([](TObjMaker& m) {
    TMakerLevel level(m, 2);
    m.WriteInt(1, 0);
    // The block claims number 1000000 for the column under child 2, and the loaded column still
    // gets number 2. No address is written either, and the column is accepted without one.
    m.WriteInt(2, 1000000);
    m.WriteInt(3, 0);
  });
  loaded.LoadFromBlock(renumbered.get());
  ASSERT_NE(loaded.GetItem(1), nullptr);
  EXPECT_EQ(loaded.GetItem(1)->Number(), 2);
  EXPECT_FALSE(ErrorOf([&] { host.List.LoadFromBlock(block.get()); }).empty());
}

TEST_F(DSColumnsTest, TheQueryTakesTheColumnsItCanReadWithTheirParametersAndNumbers) {
  TColumnsHost host;
  auto plain = Column(&host, Addr(order_, {}, kNote));  // 1: kind 0, no values
  auto withValue = Column(&host, Addr(order_, {{kCustomer, 0}}, kName));  // 2
  // Kind 1 is read for both row masks used below, while the columns of kind 0 drop out for the
  // other rows.
  withValue->SetKind(1);
  withValue->SetOutFunc(5);
  withValue->SetParam1(Text("first"));
  withValue->SetParam2(Text("second"));
  auto fixed = Column(&host, Addr(order_, {}, kCustomer));  // 3
  fixed->SetFixedObject(TOMDObjAddr::CreateByID(9));
  auto otherKind = Column(&host, Addr(order_, {}, kMove));  // 4
  otherKind->SetKind(2);
  auto invalid = Column(&host, std::make_unique<TOMAttrAddr>());  // 5
  auto embedding = Column(&host, Addr(order_, {}, kLines));  // 6
  auto gap = Column(&host, Addr(order_, {}, kMove));  // 7, then emptied
  // Slot 7 is now null, so building the query has to pass over empty slots.
  gap.reset();

  std::unique_ptr<TCQuery> query = BuildColumnsQuery(*global_, host.List, kAllRowKinds, nullptr);
  std::vector<int32_t> attrs;
  for (const auto& [ida, entry] : query->Root().Entries()) attrs.push_back(ida);
  // Note was added first and has IDA 4, so the entries come out in the order of the IDA and not of
  // the columns. Customer is there for the Name behind it. The column of kind 2, the invalid
  // address, the embedding and the emptied slot add nothing.
  EXPECT_EQ(attrs, (std::vector<int32_t>{kCustomer, kNote}));
  // The fixed object's column is not read from the row's object.
  EXPECT_EQ(query->Root().Get(kCustomer)->Funcs().Count(), 0);

  const TCFuncs& note = query->Root().Get(kNote)->Funcs();
  ASSERT_EQ(note.Count(), 1);
  EXPECT_EQ(note.Get(1).Id, 0);
  // A column without parameters gets tag 0. The one with parameters gets its own number, 2, so
  // that its result can be told from another use of the same function.
  EXPECT_EQ(note.Get(1).Tag, 0);
  EXPECT_EQ(note.Get(1).SourceValue, nullptr);

  TCElem* name = query->FindElem(*withValue->GetPath(), false);
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->Funcs().Count(), 1);
  const TCFunc& func = name->Funcs().Get(1);
  EXPECT_EQ(func.Id, 5);
  EXPECT_EQ(func.Tag, 2);
  // The second parameter goes first; the column keeps its own values.
  EXPECT_EQ(ValAsString(func.SourceValue.get(), ""), "second");
  EXPECT_EQ(ValAsString(func.TargetValue.get(), ""), "first");
  // The query holds a copy of the value, so the column and the query can be changed or freed
  // independently.
  EXPECT_NE(func.SourceValue.get(), withValue->Param2()->Val());
  EXPECT_EQ(ValAsString(withValue->Param1()->Val(), ""), "first");
  EXPECT_FALSE(query->Root().Get(kCustomer)->CurrentElement);

  // The other rows read only kind 1.
  std::unique_ptr<TCQuery> others = BuildColumnsQuery(*global_, host.List, kOtherRowKinds, nullptr);
  EXPECT_EQ(others->Root().Get(kNote), nullptr);
  EXPECT_NE(others->FindElem(*withValue->GetPath(), false), nullptr);

  // Kind 2 joins when its bit is set.
  std::unique_ptr<TCQuery> all = BuildColumnsQuery(*global_, host.List, 0xFF, nullptr);
  EXPECT_NE(all->Root().Get(kMove), nullptr);
}

TEST_F(DSColumnsTest, ATransferLinksReferencePathIsReadAtTheCurrentElement) {
  TColumnsHost host;
  // Both columns read a Name through a reference, so the two entries differ in the relation kind
  // and nothing else. That leaves the link as the cause of any difference.
  auto moved = Column(&host, Addr(order_, {{kMove, 0}}, kName));
  auto customer = Column(&host, Addr(order_, {{kCustomer, 0}}, kName));
  struct TCase {
    std::unique_ptr<TOMAttrAddr> slaveRef;
    bool transfer;
  } cases[] = {
      {Addr(order_, {}, kMove), true},
      {Addr(order_, {}, kMove, 1), false},  // an element: one side only
      {Addr(order_, {}, kCustomer), false},
      {nullptr, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.slaveRef ? c.slaveRef->GetText() : "no link");
    // The link has to name the transfer relation as a whole. Element 1 of the same relation, a
    // single reference and no link at all give false, and a null address is accepted.
    EXPECT_EQ(IsTransferRefAddr(*global_, c.slaveRef.get()), c.transfer);
    std::unique_ptr<TCQuery> query = BuildColumnsQuery(*global_, host.List, kAllRowKinds,
                                                       c.slaveRef.get());
    // Just the entry of the relation that the link uses is switched to the current element.
    // Customer stays unswitched in each case.
    EXPECT_EQ(query->Root().Get(kMove)->CurrentElement, c.transfer);
    EXPECT_FALSE(query->Root().Get(kCustomer)->CurrentElement);
  }
}

TEST_F(DSColumnsTest, SortingTravelsAsABlockAndReadsTheOlderForm) {
  TDSSortingProps props;
  EXPECT_TRUE(props.DynamicSorting());
  props.SetDefaultSortAttr(Addr(order_, {}, kNote));
  props.SetFilterKeyAttr(Addr(order_, {}, kCustomer));
  props.SetDynamicSorting(false);
  props.Changed = false;
  props.SetSortable(*Addr(order_, {}, kNote), true);
  // Marking the same attribute again adds no second entry, and taking the mark from Move, which
  // has none, does nothing. Of the four calls two leave an entry, so the count is 2.
  props.SetSortable(*Addr(order_, {}, kNote), true);
  props.SetSortable(*Addr(order_, {{kCustomer, 0}}, kName), true);
  props.SetSortable(*Addr(order_, {}, kMove), false);
  EXPECT_FALSE(props.Changed) << "sort attributes alone are not resent";
  EXPECT_EQ(props.SortAttrCount(), 2);
  // The value is false already, so the setter does not mark a change.
  props.SetDynamicSorting(false);
  EXPECT_FALSE(props.Changed);

  TCellPtr block = props.SaveToBlock();
  TDSSortingProps loaded;
  loaded.LoadFromBlock(block.get());
  EXPECT_TRUE(SameAs(loaded.DefaultSortAttr(), props.DefaultSortAttr()));
  EXPECT_TRUE(SameAs(loaded.FilterKeyAttr(), props.FilterKeyAttr()));
  EXPECT_FALSE(loaded.DynamicSorting());
  ASSERT_EQ(loaded.SortAttrCount(), 2);
  EXPECT_TRUE(loaded.IsSortable(*Addr(order_, {{kCustomer, 0}}, kName)));
  EXPECT_EQ(PackedBytes(loaded.SaveToBlock().get()), PackedBytes(block.get()));
  // The copy is checked through its block, which covers the addresses and the flag in one
  // comparison.
  std::unique_ptr<TDSSortingProps> copy = loaded.Copy();
  EXPECT_EQ(PackedBytes(copy->SaveToBlock().get()), PackedBytes(block.get()));

  // Older blocks: (address, taken) pairs under child 4; no child 3 reads False.
  TCellPtr legacy = MakeBlock([&](TObjMaker& m) {
    TMakerLevel level(m, 4);
    // The first number is the child that holds the pair. Note is marked as taken and Customer is
    // not, so one attribute is left after loading.
    for (auto [i, ida, taken] : {std::tuple{1, kNote, true}, std::tuple{2, kCustomer, false}}) {
      TMakerLevel entry(m, i);
      WriteValue(m, 1, *Addr(order_, {}, ida));
      m.WriteBool(2, taken);
    }
  });
  TDSSortingProps old;
  old.LoadFromBlock(legacy.get());
  ASSERT_EQ(old.SortAttrCount(), 1);
  EXPECT_TRUE(SameAs(&old.GetSortAttr(0), Addr(order_, {}, kNote).get()));
  EXPECT_FALSE(old.DynamicSorting());
  EXPECT_EQ(old.DefaultSortAttr(), nullptr);
}

TEST_F(DSColumnsTest, SortingAndOptionsFollowTheClass) {
  TDSSortingProps props;
  props.SetDefaultSortAttr(Addr(customer_, {}, kName));
  props.AddSortAttr(Addr(customer_, {}, kName));
  // VIP inherits Name, so both addresses keep their IDA and change their type from Customer to
  // VIP. The filter key was not set and stays null.
  props.AdaptToClass(*global_, TOMTypeAddr(vip_->IDT));
  EXPECT_EQ(props.DefaultSortAttr()->IDT, vip_->IDT);
  EXPECT_EQ(props.GetSortAttr(0).IDT, vip_->IDT);
  EXPECT_EQ(props.FilterKeyAttr(), nullptr);

  // Options: the subclass keeps the attribute (re-targeted), the unrelated class lacks it.
  TDSAttrOptions options(global_.get());
  // The class has to be set before options are added or looked up, since an option is matched
  // against the attributes of that class.
  options.SetClass(customer_->IDT);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(Addr(customer_, {}, kName));
  // Add takes over the option, so the local pointer is empty afterwards and the returned reference
  // is the way to reach it.
  TDSAttrOption& kept = options.Add(std::move(option));
  EXPECT_EQ(kept.Owner(), &options);
  options.Changed = false;
  options.SetClass(vip_->IDT);
  ASSERT_EQ(options.Count(), 1);
  EXPECT_EQ(options.GetItem(0).AttrAddr()->IDT, vip_->IDT);
  EXPECT_TRUE(options.Changed);
  EXPECT_NE(options.Find(*Addr(vip_, {}, kName)), nullptr);
  // Other has an attribute with IDA 1 as well, its Code, and the option is dropped all the same.
  // An equal number is not enough: the new class has to have the same attribute.
  options.SetClass(other_->IDT);
  EXPECT_EQ(options.Count(), 0);
}

TEST_F(DSColumnsTest, OptionsNeedAClassToFindAndTravelAsABlock) {
  TDSAttrOptions options(global_.get());
  EXPECT_EQ(ErrorOf([&] { options.Find(*Addr(order_, {}, kNote)); }), "Класс не передан"_cp);
  options.SetClass(order_->IDT);
  // With a class set, an attribute without an option gives null. The error above is reserved for a
  // list that has no class.
  EXPECT_EQ(options.Find(*Addr(order_, {}, kNote)), nullptr);

  auto plain = std::make_unique<TDSAttrOption>();
  plain->SetAttrAddr(Addr(order_, {}, kNote));
  plain->SetRequired(true);
  plain->SetDefaultValue(TAtomString::CreateValue("none"));
  options.Add(std::move(plain));
  auto noInit = std::make_unique<TDSAttrOption>();
  noInit->SetAttrAddr(Addr(order_, {}, kCustomer));
  noInit->NoLinkInit = true;
  options.Add(std::move(noInit));

  TCellPtr block = options.SaveToBlock();
  EXPECT_EQ(PresentChildren(block.get(), 1), (std::vector<int32_t>{1, 2, 3}));
  // Children 1 and 2 are present for both options. Child 3 appears with a default value and child
  // 4 with NoLinkInit, so an option writes just the optional parts it has.
  EXPECT_EQ(PresentChildren(block.get(), 2), (std::vector<int32_t>{1, 2, 4}));

  TDSAttrOptions loaded(global_.get());
  loaded.SetClass(order_->IDT);
  loaded.LoadFromBlock(block.get());
  // Options that came in a block are not a local change, so loading leaves the mark off.
  EXPECT_FALSE(loaded.Changed);
  ASSERT_EQ(loaded.Count(), 2);
  TDSAttrOption* note = loaded.Find(*Addr(order_, {}, kNote));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->Required());
  EXPECT_FALSE(note->NoLinkInit);
  EXPECT_EQ(note->Owner(), &loaded);
  // The default values are different objects, so they are compared by their packed form.
  EXPECT_EQ(test::CellBytes(PackAtomValue(*note->DefaultValue()).get()),
            test::CellBytes(PackAtomValue(*TAtomString::CreateValue("none")).get()));
  EXPECT_TRUE(loaded.Find(*Addr(order_, {}, kCustomer))->NoLinkInit);
  EXPECT_EQ(PackedBytes(loaded.Copy()->SaveToBlock().get()), PackedBytes(block.get()));

  note->SetRequired(true);
  // Setting the same value again marks nothing. A real change of the option reaches the list
  // through its owner, which is why loading has to set the owner.
  EXPECT_FALSE(loaded.Changed);
  note->SetRequired(false);
  EXPECT_TRUE(loaded.Changed);
}

// A block from the peer that is damaged or holds a value of another class than expected
// raises, and what was loaded before stays in force.
TEST_F(DSColumnsTest, BlocksThatAreDamagedOrOfAnotherClassLeaveThePreviousOnes) {
  TASCList columns(true);
  TDSSortingProps sorting;
  TDSAttrOptions options(global_.get());
  options.SetClass(order_->IDT);
  {
    TColumnsHost host;
    auto column = Column(&host, Addr(order_, {}, kNote));
    // The loaded list has built columns of its own, so the host and its column can go at the end
    // of this block.
    columns.LoadFromBlock(host.List.SaveToBlock().get());
  }
  sorting.AddSortAttr(Addr(order_, {}, kNote));
  // The object loads its own block, so its state before the cases comes from a load as well. The
  // temporary cell lives until the end of the statement.
  sorting.LoadFromBlock(sorting.SaveToBlock().get());
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(Addr(order_, {}, kNote));
  options.Add(std::move(option));
  options.LoadFromBlock(options.SaveToBlock().get());
  // Packed bytes stand for the whole content, so one comparison per object will show a change in
  // whichever part a case might touch.
  const std::vector<uint8_t> columnsBefore = PackedBytes(columns.SaveToBlock().get());
  const std::vector<uint8_t> sortingBefore = PackedBytes(sorting.SaveToBlock().get());
  const std::vector<uint8_t> optionsBefore = PackedBytes(options.SaveToBlock().get());

  const TOMTypeAddr typeAddr(order_->IDT);
  auto goodColumn = [&](TObjMaker& m) {
    m.WriteInt(1, 0);
    m.WriteInt(2, 1);
    m.WriteInt(3, 0);
    WriteValue(m, 4, *Addr(order_, {}, kCustomer));
  };
  // A good block of each kind, with one wrong child added by the case.
  auto columnBlock = [&](const std::function<void(TObjMaker&)>& spoil) {
    return MakeBlock([&](TObjMaker& m) {
      { TMakerLevel level(m, 1); goodColumn(m); }
      TMakerLevel level(m, 2);
      goodColumn(m);
      // Runs after the good children are written, so a case that names the same child replaces it:
      // writing 258 to child 1 takes the place of the good 0.
      spoil(m);
    });
  };
  auto sortingBlock = [&](const std::function<void(TObjMaker&)>& spoil) {
    return MakeBlock([&](TObjMaker& m) {
      // The good part differs from what is loaded already, Customer against Note, so a load that
      // stopped halfway would be visible in the bytes.
      WriteValue(m, 1, *Addr(order_, {}, kCustomer));
      m.WriteBool(3, true);
      spoil(m);
    });
  };
  auto optionsBlock = [&](const std::function<void(TObjMaker&)>& spoil) {
    return MakeBlock([&](TObjMaker& m) {
      { TMakerLevel level(m, 1); WriteValue(m, 1, *Addr(order_, {}, kCustomer)); }
      TMakerLevel level(m, 2);
      // The second option holds just what the case writes, after a first option that is good.
      spoil(m);
    });
  };
  TOMDObjAddr objAddr;
  struct TCase {
    const char* what;
    TCellPtr block;
    int target;  // 0 columns, 1 sorting, 2 options
  } cases[] = {
      {"column address of a type", columnBlock([&](TObjMaker& m) { WriteValue(m, 4, typeAddr); }), 0},
      {"column parameter not a transferred value",
       columnBlock([&](TObjMaker& m) { WriteValue(m, 6, *Addr(order_, {}, kNote)); }), 0},
      {"fixed object of an attribute",
       columnBlock([&](TObjMaker& m) { WriteValue(m, 8, *Addr(order_, {}, kNote)); }), 0},
      {"column kind beyond a byte", columnBlock([](TObjMaker& m) { m.WriteInt(1, 258); }), 0},
      {"column number as text", columnBlock([](TObjMaker& m) { m.WriteStr(2, "1"); }), 0},
      {"column that is no node", MakeBlock([](TObjMaker& m) { m.WriteInt(1, 5); }), 0},
      {"default sort attribute of a type",
       sortingBlock([&](TObjMaker& m) { WriteValue(m, 1, typeAddr); }), 1},
      {"sort attribute of an object",
       sortingBlock([&](TObjMaker& m) { TMakerLevel l(m, 5); WriteValue(m, 1, objAddr); }), 1},
      {"older sort entry of a type",
       sortingBlock([&](TObjMaker& m) {
         // Child 4 holds the older form, in which each entry is a node with an address and a flag.
         // The levels close in reverse order at the end of the lambda.
         TMakerLevel l(m, 4);
         TMakerLevel e(m, 1);
         WriteValue(m, 1, typeAddr);
         m.WriteBool(2, true);
       }), 1},
      {"option address of a type", optionsBlock([&](TObjMaker& m) { WriteValue(m, 1, typeAddr); }), 2},
      {"option default value damaged",
       optionsBlock([](TObjMaker& m) { m.WriteCell(3, IntToCell(1)); }), 2},
      {"option default value of no kind", optionsBlock([](TObjMaker& m) {
         uint8_t bytes[4] = {99, 0, 0, 0};
         m.WriteCell(3, CellCreate(CELL_NONE, bytes, 4));
       }), 2},
  };
  auto load = [&](int target, PCell block) {
    if (target == 0) columns.LoadFromBlock(block);
    if (target == 1) sorting.LoadFromBlock(block);
    if (target == 2) options.LoadFromBlock(block);
  };
  auto unchanged = [&] {
    // All three objects are compared after each case and not just the one that was loaded.
    EXPECT_EQ(PackedBytes(columns.SaveToBlock().get()), columnsBefore);
    EXPECT_EQ(PackedBytes(sorting.SaveToBlock().get()), sortingBefore);
    EXPECT_EQ(PackedBytes(options.SaveToBlock().get()), optionsBefore);
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ErrorOf([&] { load(c.target, c.block.get()); }).empty());
    unchanged();
  }

  auto goodBlock = [&](int target) {
    // Adds nothing, so the builders return their blocks without a wrong child.
    auto none = [](TObjMaker&) {};
    return target == 0 ? columnBlock(none) : target == 1 ? sortingBlock(none) : optionsBlock(none);
  };
  // A block cut short inside: each reader refuses it before reading anything.
  for (int target : {0, 1, 2}) {
    SCOPED_TRACE(target);
    TCellPtr block = goodBlock(target);
    std::vector<uint8_t> bytes = test::CellBytes(block.get());
    bytes.resize(bytes.size() - 6);
    // The size kept in the cell is set to the shortened length. The cell then agrees with its
    // buffer, and the damage lies in the content and not in the outer length.
    CellSetSize(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_FALSE(ErrorOf([&] { load(target, bytes.data()); }).empty());
    EXPECT_FALSE(ErrorOf([&] { load(target, nullptr); }).empty());
    unchanged();
  }
  // The same blocks unspoiled load.
  for (int target : {0, 1, 2}) {
    TCellPtr block = goodBlock(target);
    // The same builders give blocks that load, so the cases above differ from valid input by the
    // one child they write.
    EXPECT_EQ(ErrorOf([&] { load(target, block.get()); }), "<no error>");
  }
  // Slot 2 did not exist before, and the default sort attribute was not set. Finding Customer in
  // both places shows that the new blocks have replaced the old content.
  EXPECT_TRUE(SameAs(columns.GetItem(1)->AttrAddr(), Addr(order_, {}, kCustomer).get()));
  EXPECT_TRUE(SameAs(sorting.DefaultSortAttr(), Addr(order_, {}, kCustomer).get()));
  EXPECT_NE(options.Find(*Addr(order_, {}, kCustomer)), nullptr);
}

}  // namespace
}  // namespace zn
