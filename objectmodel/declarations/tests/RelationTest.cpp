// Relations: refusals before anything is made, the checks of an edited relation, a
// relation read back from either side of a hand-built pair, and the checks of the unique
// relation class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddClass;
using test::AddRefAttr;
using test::ErrorOf;
using test::NewSocket;

class RelationTest : public test::RelationFixture {};

std::unique_ptr<TRelation> NewRelation(TMetaConstructor& mc, const TType& a, const TType& b,
                                       uint8_t kind, bool inverse = false, int32_t count = 1) {
  auto relation = std::make_unique<TRelation>(&mc, true);
  relation->Name = "->B";
  relation->BackName = "/A/";
  relation->SetTypeA(std::make_unique<TTypeAddr>(a.IDT));
  relation->SetTypeB(std::make_unique<TTypeAddr>(b.IDT));
  relation->Kind = static_cast<TRelKind>(kind);
  relation->Inverse = inverse;
  relation->RefCount = count;
  return relation;
}

TEST_F(RelationTest, AnUnknownKindIsRefusedBeforeAnythingIsMade) {
  const int32_t orderAttrs = order_->AttrCount();
  const int32_t clientAttrs = client_->AttrCount();
  for (uint8_t kind : {uint8_t(rkBUNG), uint8_t(rkUnique), uint8_t(rkGroupByKey), uint8_t(200)}) {
    std::unique_ptr<TRelation> relation = NewRelation(MC(), *order_, *client_, kind);
    EXPECT_EQ(ErrorOf([&] { relation->Apply(); }), "Тип отношения не распознан"_cp) << int(kind);
    EXPECT_TRUE(relation->IsNew);
    EXPECT_EQ(relation->AttrAddr, nullptr);
  }
  EXPECT_EQ(order_->AttrCount(), orderAttrs);
  EXPECT_EQ(client_->AttrCount(), clientAttrs);
  EXPECT_FALSE(MC().Alteration->InConglomerate());
  EXPECT_EQ(ErrorOf([&] {
              MC().CreateRelation(false, order_, 0, 0, 0, 0, 1, false, rkBUNG, "", "", client_);
            }),
            "Тип отношения не распознан"_cp);
  EXPECT_EQ(order_->AttrCount(), orderAttrs);
}

TEST_F(RelationTest, TheKindTableForcesOrKeepsTheMultiplicity) {
  struct Case {
    uint8_t Kind;
    uint8_t Direct, Inverse;
    int32_t DirectDim, InverseDim, Forced;
    bool Symmetric;
  };
  // RefCount 5 given: -1 dimensions are that count.
  const std::vector<Case> cases = {
      {rkSingle, PhysOuter, PhysExternalListOuter, 0, 0, 1, false},
      {rkEmbedding, PhysArray, PhysOuter, -1, 0, 0, false},
      {rkAccordance, PhysOuter, PhysOuter, 0, 0, 1, true},
      {rkChain, PhysOuter, PhysOuter, 0, 0, 1, true},
      {rkChaotic, PhysExternalListOuter, PhysExternalListOuter, 1, 1, 1, true},
      {rkEnumeration, PhysArrayOuter, PhysExternalListOuter, -1, 1, 0, false},
      {rkInternal, PhysOuter, PhysExternalListOuter, 0, 0, 1, false},
      {rkTransfer, PhysArrayOuter, PhysExternalListOuter, 2, 1, 2, false},
      {rkSingleInv, PhysExternalListOuter, PhysOuter, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    const TRelKindRow* row = RelKindRow(c.Kind);
    ASSERT_NE(row, nullptr) << int(c.Kind);
    EXPECT_EQ(row->Physics[0], c.Direct) << int(c.Kind);
    EXPECT_EQ(row->Physics[1], c.Inverse) << int(c.Kind);
    EXPECT_EQ(row->Dimension[0], c.DirectDim) << int(c.Kind);
    EXPECT_EQ(row->Dimension[1], c.InverseDim) << int(c.Kind);
    EXPECT_EQ(row->ForcedCount, c.Forced) << int(c.Kind);
    EXPECT_EQ(row->Symmetric, c.Symmetric) << int(c.Kind);
  }
  EXPECT_EQ(RelKindRow(rkBUNG), nullptr);
  EXPECT_EQ(RelKindRow(rkUnique), nullptr);
  EXPECT_EQ(PhysOuter, 0x08);
  EXPECT_EQ(PhysExternalListOuter, 0x28);
  EXPECT_EQ(PhysArrayOuter, 0x88);
}

// --- An existing pair --------------------------------------------------------------

// Order.Client and Client.Orders of kind rkSingle, tied by the sockets of their
// back-reference connection; Client.Active is a logical attribute.
class ExistingRelationTest : public test::RelationFixture {
 protected:
  void SetUp() override {
    RelationFixture::SetUp();
    toClient_ = AddRefAttr(*order_, "->Client", client_, PhysOuter, rkSingle, false);
    orders_ = AddRefAttr(*client_, "/Order/", order_, PhysExternalListOuter, rkSingle, true);
    chain_ = test::AddRelationChain(*order_, *toClient_, *orders_);
  }
  std::unique_ptr<TRelation> Read(TType* type, TAttr* attr) {
    return TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
  }

  TAttr* toClient_ = nullptr;
  TAttr* orders_ = nullptr;
  test::TRelationChain chain_;
};

TEST_F(ExistingRelationTest, ReadFromEitherSideTheTypesAreTheAttributesClassAndValueType) {
  std::unique_ptr<TRelation> direct = Read(order_, toClient_);
  EXPECT_EQ(direct->Name, "->Client");
  EXPECT_EQ(direct->BackName, "/Order/");
  EXPECT_EQ(direct->TypeA->IDT, order_->IDT);
  EXPECT_EQ(direct->TypeB->IDT, client_->IDT);
  EXPECT_EQ(direct->Kind, rkSingle);
  EXPECT_FALSE(direct->Inverse);
  EXPECT_EQ(direct->RefCount, 1);
  EXPECT_EQ(direct->ConditionAttr, 0);
  EXPECT_EQ(direct->GetBaseAttr(), orders_) << "the list carries the connection";
  EXPECT_EQ(direct->GetSecondType(), client_);

  std::unique_ptr<TRelation> inverse = Read(client_, orders_);
  EXPECT_EQ(inverse->Name, "/Order/");
  EXPECT_EQ(inverse->BackName, "->Client");
  EXPECT_EQ(inverse->TypeA->IDT, client_->IDT);
  EXPECT_EQ(inverse->TypeB->IDT, order_->IDT);
  EXPECT_TRUE(inverse->Inverse);
  EXPECT_EQ(inverse->GetBaseAttr(), orders_);
  EXPECT_EQ(inverse->GetSecondType(), client_);
}

TEST_F(ExistingRelationTest, TheConditionIsReadFromTheSecondContextStepOfTheChainsEnd) {
  TAttr* active = AddAttr(*order_, "Active", decl_.GetType(4));
  chain_.Final->GetCtxA2 = active;
  chain_.Final->GetCtxS2 = NewSocket(*active, skParam, svOut);
  EXPECT_EQ(Read(order_, toClient_)->ConditionAttr, active->IDA);
  EXPECT_EQ(Read(client_, orders_)->ConditionAttr, active->IDA) << "through the direct side";
}

TEST_F(ExistingRelationTest, AnEditedRelationKeepsItsKindDirectionAndMultiplicity) {
  const std::string kind = "запрещено менять вид отношения"_cp;
  const std::string direction = "запрещено менять направление отношения"_cp;
  const std::string count = "кратность отношения можно менять только для перечисления и вложения"_cp;
  struct Case {
    uint8_t Kind;
    bool Inverse;
    int32_t Count;
    std::string Refusal;
  };
  const std::vector<Case> cases = {
      {rkSingle, false, 1, ""},         {rkInternal, false, 1, kind},  // not a self relation
      {rkAccordance, false, 1, kind},   {rkSingle, true, 1, direction},
      {rkSingle, false, 2, count},      {rkEnumeration, false, 2, kind},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TRelation> relation = Read(order_, toClient_);
    relation->Kind = static_cast<TRelKind>(c.Kind);
    relation->Inverse = c.Inverse;
    relation->RefCount = c.Count;
    EXPECT_EQ(c.Refusal.empty() ? "" : ErrorOf([&] { relation->Check(); }), c.Refusal)
        << int(c.Kind) << " " << c.Inverse << " " << c.Count;
    if (c.Refusal.empty()) relation->Check();
  }
  // A multiplicity may change on enumerations and embeddings.
  toClient_->RefDescr.RefKind = rkEnumeration;
  std::unique_ptr<TRelation> enumeration = Read(order_, toClient_);
  enumeration->RefCount = 7;
  enumeration->Check();
  EXPECT_TRUE(Log().empty());
}

TEST_F(ExistingRelationTest, ASelfRelationMayTurnIntoTheObjectHierarchyWithAWarning) {
  TAttr* parent = AddRefAttr(*order_, "parent", order_, PhysOuter, rkSingle, false);
  TAttr* children = AddRefAttr(*order_, "children", order_, PhysExternalListOuter, rkSingle, true);
  test::AddRelationChain(*order_, *parent, *children);
  std::unique_ptr<TRelation> relation = Read(order_, parent);
  relation->Kind = rkInternal;
  relation->Check();
  EXPECT_EQ(Log(), std::vector<std::string>{"Внимание! Изменение типа отношения."_cp});
  relation->Kind = rkChain;
  EXPECT_EQ(ErrorOf([&] { relation->Check(); }), "запрещено менять вид отношения"_cp);
}

TEST_F(ExistingRelationTest, TheConditionMustBeAUnitaryLogicalAttribute) {
  const std::string refusal = "Условие к ссылке должно быть логическим атрибутом с унитарным элементом"_cp;
  TAttr* active = AddAttr(*order_, "Active", decl_.GetType(4));
  TAttr* actives = AddAttr(*order_, "Actives", decl_.GetType(4), PhysExternalList);
  TAttr* text = AddAttr(*order_, "Text", decl_.GetType(10));
  std::unique_ptr<TRelation> relation = Read(order_, toClient_);
  for (const auto& [ida, expected] : std::vector<std::pair<int32_t, std::string>>{
           {active->IDA, ""}, {actives->IDA, refusal}, {text->IDA, refusal}, {99, refusal}}) {
    relation->ConditionAttr = ida;
    EXPECT_EQ(expected.empty() ? "" : ErrorOf([&] { relation->Check(); }), expected) << ida;
    if (expected.empty()) relation->Check();
  }
  // Read from the inverse side, the first side is still Order's: the condition lies in
  // the class of the direct side, where the chain of the back reference ends.
  AddAttr(*client_, "filler 1", decl_.GetType(10));
  AddAttr(*client_, "filler 2", decl_.GetType(10));
  TAttr* clientFlag = AddAttr(*client_, "Flag", decl_.GetType(4));
  ASSERT_EQ(clientFlag->IDA, text->IDA);
  std::unique_ptr<TRelation> fromClient = Read(client_, orders_);
  fromClient->ConditionAttr = active->IDA;
  fromClient->Check();
  fromClient->ConditionAttr = clientFlag->IDA;
  EXPECT_EQ(ErrorOf([&] { fromClient->Check(); }), refusal) << "Order's attribute of that number is a text";
}

TEST_F(ExistingRelationTest, ANewObjectHasNoSourceBehindAnOutgoingSocket) {
  EXPECT_EQ(ErrorOf([&] { MC().GetSource(TSocketAddr(order_->IDT, 3, chain_.Final->IDS)); }),
            "сокет не является сокетом источника"_cp);
  EXPECT_EQ(ErrorOf([&] { MC().GetSource(TSocketAddr(client_->IDT, 5, chain_.Get->IDS)); }),
            "сокет не является сокетом источника"_cp);
  EXPECT_EQ(ErrorOf([&] { MC().DeleteSource(TSocketAddr(order_->IDT, 5, chain_.Set->IDS)); }),
            "сокет не является сокетом источника"_cp);
}

// --- The unique relation class ---------------------------------------------------------

TEST_F(RelationTest, AUniqueRelationNamesWhatItBuildsAndNeedsItsTwoClasses) {
  TUniqueRelationClass unique(&MC(), true);
  EXPECT_EQ(ErrorOf([&] { unique.Check(); }), "Класс А не получен"_cp);
  unique.SetTypeA(std::make_unique<TTypeAddr>(order_->IDT));
  EXPECT_EQ(ErrorOf([&] { unique.Check(); }), "Класс C не получен"_cp);
  unique.SetTypeC(std::make_unique<TTypeAddr>(client_->IDT));
  unique.Check();
  const std::string banner = "============= Построение уникального отношения ==================="_cp;
  EXPECT_EQ(Log(), (std::vector<std::string>{banner, banner, banner, "Тип ключа не задан"_cp,
                                             "Тип A: Order"_cp, "Тип C: Client"_cp}));
  TType* link = AddClass(decl_, "Link");
  unique.SetTypeB(std::make_unique<TTypeAddr>(link->IDT));
  unique.SetKeyType(std::make_unique<TTypeAddr>(10));
  unique.Check();
  const std::vector<std::string> lines = Log();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{banner, "Тип A: Order"_cp, "Тип B: Link"_cp, "Тип C: Client"_cp}));
}

}  // namespace
}  // namespace zn
