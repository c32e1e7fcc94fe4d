// Groupings: the grouping connection with its key, the three forms of the permission to
// create objects, the back connections that create them, the deletion mark, and what a
// grouping reads back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"

namespace zn {
namespace {

using test::AddAttr;
using test::ErrorOf;
using namespace test::sources;

// "Заказ" (32), "Клиент" (33) and "Фирма" (34), each pair tied by a single relation:
// Заказ."->Клиент" / Клиент."/Заказ/", Клиент."->Фирма" / Фирма."/Клиент/", Заказ."->Фирма"
// / Фирма."/Заказ/". Заказ has "Имя клиента" (a string) and "Создавать" (a logic value),
// Клиент "Имя" (a string); the clients of a firm are sorted by their Имя. The grouping
// chooses the order's client in that sorting of the order's firm by the client's name.
class GroupingTest : public SourcesTest {
 protected:
  void SetUp() override {
    SourcesTest::SetUp();
    registry_.InDecl(kInDirect).acceptsUnsetSource = true;
    registry_.InDecl(kInDirect).params.Param(3)->acceptsSeveral = true;
    registry_.InDecl(kInAtomBack).params.Param(1)->acceptsSeveral = true;
    order_ = NewClass("Заказ"_cp);
    client_ = NewClass("Клиент"_cp);
    firm_ = NewClass("Фирма"_cp);
    clientName_ = AddAttr(*order_, "Имя клиента"_cp, decl_.GetType(kStringIDT));
    create_ = AddAttr(*order_, "Создавать"_cp, decl_.GetType(kLogicIDT));
    name_ = AddAttr(*client_, "Имя"_cp, decl_.GetType(kStringIDT));
    Relate(order_, client_);
    Relate(client_, firm_);
    Relate(order_, firm_);
    toClient_ = order_->FindAttr("->Клиент"_cp);
    auto sorting = TSorting::CreateForBase(
        constructor_.get(),
        std::make_unique<TAttrAddr>(firm_->IDT, firm_->FindAttr("/Клиент/"_cp)->IDA));
    sorting->SetKeyRoute(TMetaRoute::CreateTo(name_->IDA, false, nullptr, 0));
    sorting->Apply();
    sorted_ = sorting->GetSortAttr();
  }
  void Relate(TType* a, TType* b) {
    constructor_->CreateRelation(false, a, 0, 0, 0, 0, 1, false, rkSingle, "/" + a->Name + "/",
                                 "->" + b->Name, b);
  }

  // Заказ."->Фирма" to the firm's clients sorted by name, keyed by Заказ."Имя клиента".
  std::unique_ptr<TGrouping> NewGrouping() {
    auto grouping = std::make_unique<TGrouping>(constructor_.get(), true);
    grouping->SetTargetElem(std::make_unique<TElemAddr>(order_->IDT, toClient_->IDA, 0));
    grouping->InFuncKind = ifkCalculate;
    auto list = TMetaRoute::CreateTo(sorted_->IDA, false, nullptr, 0);
    list->Path().AddStep(order_->FindAttr("->Фирма"_cp)->IDA, 0, false, 0, 0, false, 0);
    grouping->SetListRoute(std::move(list));
    grouping->SetKeyRoute(TMetaRoute::CreateTo(clientName_->IDA, false, nullptr, 0));
    grouping->AutoCreateConst = true;
    grouping->AutoCreate = true;
    return grouping;
  }

  // The live incoming sockets of the attribute for the parameter.
  static std::vector<const TSocket*> SocketsFor(const TAttr& attr, int32_t param) {
    std::vector<const TSocket*> result;
    TSocket* socket = nullptr;
    while (attr.NextSocket(socket, 0))
      if (socket->isIn() && socket->INParam == param) result.push_back(socket);
    return result;
  }
  static std::string ConstantOf(const TSocket& socket) {
    const auto* func = dynamic_cast<const TFuncEx*>(socket.SourceFunc());
    return func != nullptr && func->GetParam(1) != nullptr ? func->GetParam(1)->GetAsString() : "";
  }

  TType* order_ = nullptr;
  TType* client_ = nullptr;
  TType* firm_ = nullptr;
  TAttr* clientName_ = nullptr;
  TAttr* create_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* toClient_ = nullptr;
  TAttr* sorted_ = nullptr;  // Фирма's sorting of its clients
};

TEST_F(GroupingTest, AGroupingThatMayCreateObjectsBuildsItsBackConnections) {
  auto grouping = NewGrouping();
  grouping->Apply();
  const TSocket* socket = grouping->GetSocket();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->INParam, 5);
  EXPECT_TRUE(socket->isMain());
  EXPECT_EQ(socket->GetA, order_->FindAttr("->Фирма"_cp));
  const TSocket* final = socket->GetS->GetS;
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(final->Func()->ClassName(), "TOutFunc_FAR");
  EXPECT_EQ(socket->GetCtxA, clientName_) << "the key";
  EXPECT_TRUE(socket->GetCtxS->isParam());
  EXPECT_TRUE(socket->GetS->HasOption(TSocket::RESET)) << "every step of the list route resets";
  EXPECT_TRUE(SocketsFor(*toClient_, 6).empty()) << "a constant true needs no socket";
  EXPECT_TRUE(SocketsFor(*toClient_, 9).empty());

  // The first back connection gives the client its firm from the order's firm.
  TAttr* toFirm = client_->FindAttr("->Фирма"_cp);
  std::vector<const TSocket*> back = SocketsFor(*toFirm, 3);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->GetA, client_->FindAttr("/Заказ/"_cp));
  EXPECT_EQ(back[0]->GetS->GetA, order_->FindAttr("->Фирма"_cp));
  // The second one gives it its name from the order's client name; the name is set back.
  std::vector<const TSocket*> named = SocketsFor(*name_, 1);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0]->GetS->GetA, clientName_);
  EXPECT_EQ(name_->CalcFunc()->ClassName(), "TInFunc_AtomBack");

  auto read = TCustomSource::CreateByAddr<TGrouping>(constructor_.get(), true,
                                                     CopyAsSocketAddr(grouping->SocketAddr.get()));
  EXPECT_TRUE(read->AutoCreateConst);
  EXPECT_TRUE(read->AutoCreate);
  EXPECT_EQ(read->AutoCreateRoute, nullptr);
  ASSERT_NE(read->ListRoute, nullptr);
  EXPECT_EQ(read->ListRoute->Path().Count(), 1);
  ASSERT_NE(read->KeyRoute, nullptr);
  EXPECT_EQ(read->KeyRoute->Last().IDA, clientName_->IDA);
  EXPECT_EQ(read->GetListKeyAttr(), name_);
  EXPECT_EQ(constructor_->GetSource(*grouping->SocketAddr)->ClassName(), "TGrouping");
}

// The cached properties tell the direct functional of the grouped reference about the
// grouping only when the sorting it chooses in is keyed by a list: then it learns the
// sorting attribute, the socket the grouping reads it through, the reference's opposite
// attribute and the permission to create objects.
TEST_F(GroupingTest, TheDirectFunctionalLearnsAGroupingKeyedByAList) {
  auto grouping = NewGrouping();
  grouping->Apply();
  const TSocket* final = grouping->GetSocket()->GetS->GetS;
  ASSERT_NE(final, nullptr);
  auto* direct = dynamic_cast<TCalcIncomingFunc*>(toClient_->CalcFunc());
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(direct->ClassName(), "TInFunc_Direct");
  const uint8_t stringPhysic = name_->Physic;
  for (bool keyIsList : {true, false}) {
    SCOPED_TRACE(keyIsList);
    name_->Physic = keyIsList ? PhysInnerList : stringPhysic;
    constructor_->CalcCachedProps(false);
    const TDirectGroupingData& data = direct->DirectGrouping;
    if (!keyIsList) {
      EXPECT_EQ(data.LastAttr, nullptr) << "nothing left from the run before";
      EXPECT_EQ(data.LastIDS, 0);
      EXPECT_EQ(data.OppositeIDA, 0);
      EXPECT_FALSE(data.AutoCreateConst);
      EXPECT_FALSE(data.AutoCreate);
      continue;
    }
    EXPECT_EQ(data.LastAttr, sorted_);
    EXPECT_EQ(data.LastIDS, final->IDS);
    EXPECT_EQ(data.OppositeIDA, client_->FindAttr("/Заказ/"_cp)->IDA);
    EXPECT_TRUE(data.AutoCreateConst);
    EXPECT_TRUE(data.AutoCreate);
  }
}

// The socket at the end of the grouping's chain tells which elements of the sorting the
// functional reads: the one it names, an array's elements as a whole, or then only the
// point's own element.
TEST_F(GroupingTest, TheDirectFunctionalLearnsWhichElementsTheGroupingReads) {
  auto grouping = NewGrouping();
  grouping->Apply();
  TSocket* final = grouping->GetSocket()->GetS->GetS;
  ASSERT_NE(final, nullptr);
  auto* direct = dynamic_cast<TCalcIncomingFunc*>(toClient_->CalcFunc());
  ASSERT_NE(direct, nullptr);
  name_->Physic = PhysInnerList;
  const uint8_t listPhysic = sorted_->Physic;
  const struct {
    bool array;
    int32_t element;
    bool pointElement;
    int32_t groupElem;
    bool allElems;
    bool byPointElem;
  } rows[] = {
      {false, 0, false, 0, false, false},
      {true, 2, false, 2, false, false},
      {true, 0, false, 0, true, false},
      {true, 0, true, 0, true, true},
      {false, 0, true, 0, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.array << row.element << row.pointElement);
    sorted_->Physic = row.array ? static_cast<uint8_t>(listPhysic | MakePhysics(true, 0, false, false)) : listPhysic;
    final->Element = row.element;
    final->SetOption(TSocket::PackageAccess, row.pointElement);
    constructor_->CalcCachedProps(false);
    const TDirectGroupingData& data = direct->DirectGrouping;
    ASSERT_EQ(data.LastAttr, sorted_);
    EXPECT_EQ(data.GroupElem, row.groupElem);
    EXPECT_EQ(data.GroupAllElems, row.allElems);
    EXPECT_EQ(data.GroupByPointElem, row.byPointElem);
  }
}

TEST_F(GroupingTest, APermissionGivenAsFalseIsAConstantAndCreatesNothing) {
  auto grouping = NewGrouping();
  grouping->AutoCreate = false;
  grouping->MustDel = true;
  grouping->Apply();
  std::vector<const TSocket*> six = SocketsFor(*toClient_, 6);
  ASSERT_EQ(six.size(), 1u);
  EXPECT_TRUE(six[0]->isConstant());
  EXPECT_EQ(ConstantOf(*six[0]), "false");
  std::vector<const TSocket*> nine = SocketsFor(*toClient_, 9);
  ASSERT_EQ(nine.size(), 1u);
  EXPECT_EQ(ConstantOf(*nine[0]), "true");
  EXPECT_TRUE(SocketsFor(*client_->FindAttr("->Фирма"_cp), 3).empty());
  EXPECT_TRUE(SocketsFor(*name_, 1).empty());

  auto read = TCustomSource::CreateByAddr<TGrouping>(constructor_.get(), true,
                                                     CopyAsSocketAddr(grouping->SocketAddr.get()));
  EXPECT_TRUE(read->AutoCreateConst);
  EXPECT_FALSE(read->AutoCreate);
}

TEST_F(GroupingTest, APermissionFromAnAttributeIsAConnection) {
  auto grouping = NewGrouping();
  grouping->AutoCreateConst = false;
  grouping->SetAutoCreateRoute(TMetaRoute::CreateTo(create_->IDA, false, nullptr, 0));
  grouping->Apply();
  std::vector<const TSocket*> six = SocketsFor(*toClient_, 6);
  ASSERT_EQ(six.size(), 1u);
  EXPECT_TRUE(six[0]->isMain());
  EXPECT_EQ(six[0]->GetA, create_);
  auto read = TCustomSource::CreateByAddr<TGrouping>(constructor_.get(), true,
                                                     CopyAsSocketAddr(grouping->SocketAddr.get()));
  EXPECT_FALSE(read->AutoCreateConst);
  ASSERT_NE(read->AutoCreateRoute, nullptr);
  EXPECT_EQ(read->AutoCreateRoute->Last().IDA, create_->IDA);
}

TEST_F(GroupingTest, AComputedKeyCannotBeSetBack) {
  SetCalc(*name_, kInNumAdditive);
  auto grouping = NewGrouping();
  EXPECT_EQ(ErrorOf([&] { grouping->Apply(); }),
            "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый "
            "атрибут. Варианты: снимите функционал / постройте группировку без автосоздания / "
            "измените схему метаданных"_cp);
}

// --- Direct sources --------------------------------------------------------------------

TEST_F(GroupingTest, ADirectSourceComesWithItsFarRuleConnection) {
  Relate(firm_, client_);  // Фирма."->Клиент" and Клиент."/Фирма/"
  TAttr* toFirm = order_->FindAttr("->Фирма"_cp);
  auto direct = std::make_unique<TDirect>(constructor_.get(), true);
  direct->SetTargetElem(std::make_unique<TElemAddr>(order_->IDT, toClient_->IDA, 0));
  direct->InFuncKind = ifkCalculate;
  auto route = TMetaRoute::CreateTo(firm_->FindAttr("->Клиент"_cp)->IDA, false, nullptr, 0);
  route->Path().AddStep(toFirm->IDA, 0, false, 0, 0, false, 0);
  direct->SetRoute(std::move(route));
  direct->Apply();

  std::vector<const TSocket*> dependency = SocketsFor(*toClient_, 2);
  ASSERT_EQ(dependency.size(), 1u);
  EXPECT_EQ(dependency[0], direct->GetSocket());
  EXPECT_EQ(dependency[0]->GetA, toFirm);
  EXPECT_TRUE(dependency[0]->GetS->HasOption(TSocket::RESET)) << "every step resets";
  EXPECT_TRUE(dependency[0]->GetS->GetS->HasOption(TSocket::SET));
  // The far rule runs back: the order's firm from the clients of its client's firm.
  std::vector<const TSocket*> far = SocketsFor(*toFirm, 4);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0]->GetA, toClient_);
  EXPECT_EQ(far[0]->GetS->GetA, client_->FindAttr("/Фирма/"_cp));
  EXPECT_FALSE(far[0]->GetS->GetS->HasOption(TSocket::SET)) << "a passive connection";

  auto read = TCustomSource::CreateByAddr<TDirect>(constructor_.get(), true,
                                                   CopyAsSocketAddr(direct->SocketAddr.get()));
  ASSERT_NE(read->Route, nullptr);
  EXPECT_EQ(read->Route->Path().Count(), 1);
  EXPECT_EQ(read->Route->Last().IDA, firm_->FindAttr("->Клиент"_cp)->IDA);
  EXPECT_EQ(constructor_->GetSource(*direct->SocketAddr)->ClassName(), "TDirect");
}

}  // namespace
}  // namespace zn
