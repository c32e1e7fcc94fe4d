// The route panel of a reference choice over a small model: the class tree by depth, the
// marked route and its steps, reopening on the steps, and the form of a step through a
// scripted form choice. The model is the tree managers' one, with "Клиент" referring to
// "Адрес" and "Адрес" back to "Заказ", so that a route of three classes exists from
// "Заказ"."Покупатель".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/SettingDialogs.h"
#include "designer/trees/tests/TreeFixture.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/functionals/omInFuncRefs.h"

namespace zn::test {
namespace {

// The declarations are started once for the program, by its environment.
const bool kProgramStartsDeclarations = (gProgramStartsDeclarations = true);

enum : int32_t { kClientAddress = 6, kAddressOrder = 6 };

// Offers nothing of its own: records what the panel shows and picks what the test says.
class TScriptedFormChoice : public ISettingFormChoice {
 public:
  TZnCustomPanel* Control() override { return nullptr; }
  TZnCustomAction* Action() override { return nullptr; }
  void SetEnabled(bool enabled) override { Enabled = enabled; }
  void ShowForms(const TOMTypeAddr* type, const TOMFormAddr* form) override {
    ShownType = type != nullptr ? type->IDT : 0;
    ShownForm = form != nullptr ? form->IDT : 0;
    if (form != nullptr) Chosen.Assign(*form);
  }
  const TOMFormAddr* ChosenForm() const override { return Chosen.IDT != 0 ? &Chosen : nullptr; }
  void Pick(int32_t idt, uint32_t mark) {
    Chosen.IDT = idt;
    Chosen.GUID = TGUID{mark, 0, 0, {}};
    if (OnChange) OnChange();
  }

  bool Enabled = false;
  int32_t ShownType = -1;
  int32_t ShownForm = -1;
  TOMFormAddr Chosen;
};

TScriptedFormChoice* gChoice = nullptr;

class SettingPanelTest : public testing::PanelTestOn<OrderModel> {
 protected:
  void SetUp() override {
    PanelTestOn::SetUp();
    (void)kProgramStartsDeclarations;
    AddRefAttr(*client_, "Адрес"_cp, address_, PhysOuter, rkSingle, false);
    AddRefAttr(*address_, "Заказ"_cp, order_, PhysOuter, rkSingle, false);
    global_ = std::make_unique<TTestGlobal>(*constructor_);
  }
  void TearDown() override {
    SetSettingFormChoiceFactory(nullptr);
    gChoice = nullptr;
    PanelTestOn::TearDown();
  }

  void ScriptFormChoice() {
    SetSettingFormChoiceFactory([](TComponent*) {
      auto choice = std::make_unique<TScriptedFormChoice>();
      gChoice = choice.get();
      return choice;
    });
  }

  // A panel for "Заказ"."Покупатель" (with the element) over the steps, loaded.
  TSettingPropPanel* Panel(std::unique_ptr<TSettingOptions> options = nullptr, int32_t elem = 0) {
    auto* p = new TSettingPropPanel(nullptr, global_.get());
    p->SetBounds(0, 0, 300, 200);
    p->SetParent(&Root());
    p->SetRefAddr(AttrAddr(kBuyer, elem));
    p->SetOptions(std::move(options));
    p->LoadControls();
    Pump();
    return p;
  }
  static TSettingTreeItem* StepItem(TZnCustomTreeItem* item) { return dynamic_cast<TSettingTreeItem*>(item); }
  // Each item as "<level>:<caption>" in pre-order.
  static std::vector<std::string> Outline(TSettingPropPanel& p) {
    std::vector<std::string> lines;
    for (TZnCustomTreeItem* item : p.Tree().GetAllItems())
      lines.push_back(std::to_string(item->GetLevel()) + ":" + Cp1251ToUtf8(Caption(item)));
    return lines;
  }
  // The route marks of the items in pre-order, with the mark image checked on the way.
  static std::string Marks(TSettingPropPanel& p) {
    std::string marks;
    for (TZnCustomTreeItem* item : p.Tree().GetAllItems()) {
      TSettingTreeItem* step = StepItem(item);
      const bool on = step->Option->Included;
      EXPECT_EQ(step->GetValue(0).GetImage(0).ImageName(), on ? "checkbox#1" : "res>ctl_checkbox#0");
      marks += on ? '1' : '0';
    }
    return marks;
  }
  // The item at the path of child indexes from the roots.
  static TZnCustomTreeItem* At(TSettingPropPanel& p, std::vector<int32_t> path) {
    TZnCustomTreeItem* item = p.Tree().Items().GetItem(path[0]);
    for (size_t i = 1; i < path.size(); ++i) item = item->Children().GetItem(path[i]);
    return item;
  }
  void Select(TSettingPropPanel& p, TZnCustomTreeItem* item) {
    p.Tree().ClearSelection();
    item->SetSelected(true);
    Pump();
  }
};

TEST_F(SettingPanelTest, TheTreeFollowsTheDepthAndLeavesOutTheSuperclass) {
  auto* p = Panel();
  EXPECT_EQ(p->Depth(), 3);
  EXPECT_EQ(p->DepthEdit().Value, 3);
  EXPECT_EQ(p->DepthEdit().MaxValue, 10);
  EXPECT_EQ(Cp1251ToUtf8(p->Caption), "Сценарий выбора ссылки");
  EXPECT_EQ(p->ImageName, "ref16::::configure");
  // No step for the references to the superclass type that every class has.
  EXPECT_EQ(Outline(*p), (std::vector<std::string>{"0:Клиент", "1:Адрес", "2:Заказ"}));
  EXPECT_EQ(Marks(*p), "000");
  EXPECT_TRUE(p->Tree().Items().GetItem(0)->Selected()) << "the first root is selected";
  EXPECT_TRUE(p->RouteAction().Enabled());
  EXPECT_EQ(p->RouteAction().ImageName(), "checkbox#1");
  // A new step names its class and the reference that reaches it.
  const TSettingOption& leaf = *StepItem(At(*p, {0, 0, 0}))->Option;
  EXPECT_EQ(leaf.TypeAddr->IDT, kOrderIDT);
  EXPECT_EQ(leaf.AttrAddr->IDT, kAddressIDT);
  EXPECT_EQ(leaf.AttrAddr->IDA, kAddressOrder);

  p->SetDepth(1);
  EXPECT_EQ(Outline(*p), (std::vector<std::string>{"0:Клиент"}));
  // One level more shows the single references of "Заказ": "Покупатель", "Доставка" and
  // "Заказчик", not the list "Адреса".
  p->SetDepth(4);
  EXPECT_EQ(Outline(*p), (std::vector<std::string>{"0:Клиент", "1:Адрес", "2:Заказ", "3:Клиент", "3:Адрес",
                                                   "3:Клиент"}));
  p->SetDepth(11);
  EXPECT_EQ(p->Depth(), 10);
  EXPECT_EQ(p->DepthEdit().Value, 10);
  Dump(*p, "setting-panel");
  delete p;
}

TEST_F(SettingPanelTest, TheMarkedRouteBecomesTheStepsAndComesBack) {
  auto* p = Panel();
  Select(*p, At(*p, {0, 0, 0}));
  EXPECT_TRUE(p->RouteAction().Execute());
  EXPECT_EQ(Marks(*p), "111");
  p->ApplyChanges();
  ASSERT_NE(p->Options(), nullptr);
  ASSERT_EQ(p->Options()->Count(), 3);
  std::vector<int32_t> types, attrs;
  for (int32_t i = 0; i < 3; ++i) {
    types.push_back(p->Options()->GetItem(i).TypeAddr->IDT);
    attrs.push_back(p->Options()->GetItem(i).AttrAddr->IDA);
    EXPECT_TRUE(p->Options()->GetItem(i).Included);
  }
  EXPECT_EQ(types, (std::vector<int32_t>{kClientIDT, kAddressIDT, kOrderIDT}));
  EXPECT_EQ(attrs, (std::vector<int32_t>{kBuyer, kClientAddress, kAddressOrder}));

  // A shorter route takes the marks off the rest.
  Select(*p, At(*p, {0}));
  p->RouteAction().Execute();
  EXPECT_EQ(Marks(*p), "100");

  // Reopening on the applied steps shows the same route.
  std::unique_ptr<TSettingOptions> steps = TSettingOptions::Copy(p->Options());
  delete p;
  auto* q = Panel(std::move(steps));
  EXPECT_EQ(Marks(*q), "111");
  q->SetDepth(4);
  // Every node of a level whose class is the stored step's shows that step; "Клиент" on
  // level 3 is not the stored "Заказ".
  EXPECT_EQ(Marks(*q), "111000");

  // No marked item gives an empty list.
  for (TZnCustomTreeItem* item : q->Tree().GetAllItems()) StepItem(item)->Option->Included = false;
  q->ApplyChanges();
  ASSERT_NE(q->Options(), nullptr);
  EXPECT_EQ(q->Options()->Count(), 0);
  delete q;
}

TEST_F(SettingPanelTest, TheFormOfAStepGoesIntoItsFirstFormEntry) {
  // Without the designer's form choice the panel has none.
  auto* bare = Panel();
  EXPECT_EQ(bare->FormChoice(), nullptr);
  delete bare;

  ScriptFormChoice();
  auto* p = Panel();
  ASSERT_NE(gChoice, nullptr);
  EXPECT_TRUE(gChoice->Enabled);
  EXPECT_EQ(gChoice->ShownType, kClientIDT);
  EXPECT_EQ(gChoice->ShownForm, 0) << "a new step has no form";
  TZnCustomTreeItem* address = At(*p, {0, 0});
  Select(*p, address);
  EXPECT_EQ(gChoice->ShownType, kAddressIDT);
  gChoice->Pick(kAddressIDT, 7);
  const TSettingOption& step = *StepItem(address)->Option;
  ASSERT_EQ(step.FormCount(), 1) << "the entry is made when missing";
  EXPECT_EQ(step.GetForm(0).TypeAddr->IDT, kAddressIDT);
  EXPECT_EQ(step.GetForm(0).FormAddr->GUID.D1, 7u);
  // A second choice replaces the form of that entry.
  gChoice->Pick(kAddressIDT, 8);
  ASSERT_EQ(step.FormCount(), 1);
  EXPECT_EQ(step.GetForm(0).FormAddr->GUID.D1, 8u);
  // Nothing selected: the choice is disabled and empty.
  p->Tree().ClearSelection();
  Pump();
  EXPECT_FALSE(gChoice->Enabled);
  EXPECT_EQ(gChoice->ShownType, 0);
  EXPECT_FALSE(p->RouteAction().Enabled());

  // The form survives applying and reopening.
  Select(*p, address);
  p->RouteAction().Execute();
  p->ApplyChanges();
  std::unique_ptr<TSettingOptions> steps = TSettingOptions::Copy(p->Options());
  delete p;
  auto* q = Panel(std::move(steps));
  Select(*q, At(*q, {0, 0}));
  EXPECT_EQ(gChoice->ShownType, kAddressIDT);
  EXPECT_EQ(gChoice->ShownForm, kAddressIDT);
  EXPECT_EQ(gChoice->Chosen.GUID.D1, 8u);
  delete q;
}

TEST_F(SettingPanelTest, AnElementOfTheReferenceIsNamedInTheCaption) {
  auto* p = Panel(nullptr, 2);
  ASSERT_GE(p->Tree().Items().Count(), 1);
  EXPECT_EQ(Cp1251ToUtf8(Caption(p->Tree().Items().GetItem(0))), "Клиент elem=2");
  EXPECT_EQ(Cp1251ToUtf8(Caption(At(*p, {0, 0}))), "Адрес") << "a reference without element";
  delete p;
}

TEST_F(SettingPanelTest, TheSourcesOfADirectlyCalculatedReferenceAreFurtherRoots) {
  // "Покупатель" is calculated directly from "Заказчик": the route may start there too.
  TAttr& buyer = *order_->Attrs()->GetAttr(kBuyer);
  TAttr& customer = *order_->Attrs()->GetAttr(kCustomer);
  // The functionals' own direct calculation, not the test model's like-named one.
  buyer.SetCalcFunc(std::make_unique<zn::TInFunc_Direct>());
  TSocket* out = AddSocket(customer);
  out->Vector = svOut;
  out->Kind = skMain;
  TSocket* in = AddSocket(buyer);
  in->Vector = svIn;
  in->Kind = skMain;
  in->InFuncKind = ifkCalculate;
  out->SetA = &buyer;
  out->SetS = in;
  in->GetA = &customer;
  in->GetS = out;
  global_ = std::make_unique<TTestGlobal>(*constructor_);
  auto* p = Panel();
  p->SetDepth(2);
  EXPECT_EQ(Outline(*p), (std::vector<std::string>{"0:Клиент", "1:Адрес", "0:Клиент", "1:Адрес"}));
  const TSettingOption& second = *StepItem(p->Tree().Items().GetItem(1))->Option;
  EXPECT_EQ(second.AttrAddr->IDA, kCustomer);
  EXPECT_EQ(second.AttrAddr->IDT, kOrderIDT);
  // A route from the second root gives its steps.
  Select(*p, At(*p, {1, 0}));
  p->RouteAction().Execute();
  p->ApplyChanges();
  ASSERT_EQ(p->Options()->Count(), 2);
  EXPECT_EQ(p->Options()->GetItem(0).AttrAddr->IDA, kCustomer);
  EXPECT_EQ(p->Options()->GetItem(1).AttrAddr->IDA, kClientAddress);
  delete p;
}

}  // namespace
}  // namespace zn::test
