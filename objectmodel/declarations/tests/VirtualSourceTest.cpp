// Value sources and connections: the socket chains a connection builds with their
// option bits, what is read back, the refusals before anything is written, editing in
// place and rebuilding, and the route utilities.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::ErrorOf;
using namespace test::sources;

// Three classes linked by references: "Товар" (IDT 32) -> "Клиент" (33) -> "Регион" (34).
// Товар: 5 "Цена" (a number, the target, computed by TInFunc_NumAdditive), 6 "Клиент"
// (a reference), 7 "Себестоимость" (a number). Клиент: 5 "Товары" (the list of Товар
// that steps back from Клиент), 6 "Регион", 7 "Страна" (a reference with no way back).
// Регион: 5 "Клиенты" (the list back), 6 "Код" (a number, the source), 7 "Ключ".
class ConnectionTest : public SourcesTest {
 protected:
  void SetUp() override {
    SourcesTest::SetUp();
    goods_ = NewClass("Товар"_cp);
    client_ = NewClass("Клиент"_cp);
    region_ = NewClass("Регион"_cp);
    TType* number = decl_.GetType(kNumberIDT);
    price_ = AddAttr(*goods_, "Цена"_cp, number);
    SetCalc(*price_, kInNumAdditive);
    AddRef(*goods_, "Клиент"_cp, *client_);
    AddAttr(*goods_, "Себестоимость"_cp, number);
    AddRef(*client_, "Товары"_cp, *goods_, PhysExternalListOuter);
    AddRef(*client_, "Регион"_cp, *region_);
    AddRef(*client_, "Страна"_cp, *region_);
    AddRef(*region_, "Клиенты"_cp, *client_, PhysExternalListOuter);
    AddAttr(*region_, "Код"_cp, number);
    AddAttr(*region_, "Ключ"_cp, number);
  }

  TParam& Param() { return *registry_.InDecl(kInNumAdditive).params.Param(1); }

  // Товар.Клиент -> Клиент.Регион -> Регион.Код, both steps naming their way back
  // (unless secondBack is false), the last unit without functional.
  static std::unique_ptr<TMetaRoute> TwoSteps(int32_t resetCount, bool secondBack = true) {
    auto route = TMetaRoute::CreateTo(6, false, nullptr, 0);
    route->Path().AddStep(6, 0, false, 0, 0, false, 0);
    route->Path().AddStep(6, 0, false, 0, 0, false, 0);
    route->Path().GetUnit(1)->OppositeIDA = 5;
    route->Path().GetUnit(2)->OppositeIDA = secondBack ? 5 : 0;
    route->ResetCount = resetCount;
    return route;
  }

  // A new connection feeding parameter 1 of Цена's calculation.
  std::unique_ptr<TConnection> NewConnection(std::unique_ptr<TMetaRoute> route,
                                             uint8_t activityMode) {
    auto c = std::make_unique<TConnection>(constructor_.get(), true);
    c->SetTargetElem(std::make_unique<TElemAddr>(goods_->IDT, price_->IDA, 0));
    c->InFuncKind = ifkCalculate;
    c->INParam = 1;
    c->ActivityMode = activityMode;
    c->SetSourceRoute(std::move(route));
    return c;
  }

  std::unique_ptr<TConnection> Read(const TSocketAddr& addr) {
    return TCustomSource::CreateByAddr<TConnection>(
        constructor_.get(), true, std::make_unique<TSocketAddr>(addr.IDT, addr.IDA, addr.IDS));
  }

  // The option bits SET, UNSET, RESET of a socket as "S", "U", "R".
  static std::string Bits(const TSocket* socket) {
    if (socket == nullptr) return "<nil>";
    std::string text;
    if (socket->HasOption(TSocket::SET)) text += "S";
    if (socket->HasOption(TSocket::UNSET)) text += "U";
    if (socket->HasOption(TSocket::RESET)) text += "R";
    return text;
  }
  // The number of live sockets of every attribute of the three classes.
  int32_t LiveSockets() const {
    int32_t count = 0;
    for (const TType* type : {goods_, client_, region_})
      for (int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        const TAttr* attr = type->Attrs()->GetAttr(ida);
        for (int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
          const TSocket* s = attr->Sockets()->GetSocket(ids);
          if (s != nullptr && !s->isDeleted) ++count;
        }
      }
    return count;
  }
  // The refusal of applying the connection, with the check that nothing was written
  // and the object is still new.
  std::string Refusal(TConnection& c) {
    const int32_t before = LiveSockets();
    std::string error = ErrorOf([&] { c.Apply(); });
    EXPECT_EQ(LiveSockets(), before) << "nothing is written";
    EXPECT_TRUE(c.IsNew);
    return error;
  }

  std::vector<std::unique_ptr<TFuncEx>> funcs_;  // the functionals routes point at
  TType* goods_ = nullptr;
  TType* client_ = nullptr;
  TType* region_ = nullptr;
  TAttr* price_ = nullptr;
};

// The sockets of a chain built from a main socket, walked through their links.
struct TChain {
  explicit TChain(const TSocket* base) : B(base) {
    G1 = B->GetS;
    G2 = G1 != nullptr && G1->isTrpGet() ? G1->GetS : nullptr;
    F = G2 != nullptr && G2->isTrpGet() ? G2->GetS : G1;
    S1 = G2 != nullptr ? G2->SetS : nullptr;
    S2 = F != nullptr && F != G1 ? F->SetS : nullptr;
  }
  const TSocket* B;
  const TSocket* G1;
  const TSocket* G2 = nullptr;
  const TSocket* F;
  const TSocket* S1;
  const TSocket* S2;
};

TEST_F(ConnectionTest, AnActiveTwoStepRouteBecomesGetAndSetSocketsWithTheirResetSteps) {
  auto c = NewConnection(TwoSteps(1), 0);
  c->Apply();
  EXPECT_FALSE(c->IsNew);
  ASSERT_NE(c->SocketAddr, nullptr);
  const TSocket* base = Socket(*c->SocketAddr);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->isMain());
  EXPECT_TRUE(base->isIn());
  EXPECT_EQ(base->INParam, 1);
  EXPECT_EQ(base->InFuncKind, ifkCalculate);

  TChain chain(base);
  ASSERT_NE(chain.G2, nullptr);
  ASSERT_NE(chain.S1, nullptr);
  ASSERT_NE(chain.S2, nullptr);
  // Where each socket sits: G1 in Товар.Клиент, S1 in Клиент.Товары, G2 in
  // Клиент.Регион, S2 in Регион.Клиенты, F in Регион.Код.
  EXPECT_EQ(base->GetA, goods_->Attrs()->GetAttr(6));
  EXPECT_EQ(chain.G1->GetA, client_->Attrs()->GetAttr(6));
  EXPECT_EQ(chain.G2->GetA, region_->Attrs()->GetAttr(6));
  EXPECT_EQ(chain.G2->SetA, client_->Attrs()->GetAttr(5));
  EXPECT_EQ(chain.F->SetA, region_->Attrs()->GetAttr(5));
  EXPECT_EQ(chain.G1->SetS, base) << "G1 leads back to the base socket";
  EXPECT_EQ(chain.S1->SetS, base);
  EXPECT_EQ(chain.S1->GetS, chain.G2);
  EXPECT_EQ(chain.S2->SetS, chain.S1);
  EXPECT_EQ(chain.S2->GetS, chain.F);

  EXPECT_EQ(Bits(chain.G1), "UR");
  EXPECT_EQ(Bits(chain.G2), "");
  EXPECT_EQ(Bits(chain.S1), "");
  EXPECT_EQ(Bits(chain.S2), "UR");
  EXPECT_EQ(Bits(chain.F), "S");
  for (const TSocket* s : {chain.G1, chain.G2, chain.S1, chain.S2}) {
    EXPECT_TRUE(s->isTransport());
    EXPECT_TRUE(s->isOut());
    EXPECT_EQ(s->INParam, 0);
    EXPECT_EQ(s->InFuncKind, 0);
    EXPECT_EQ(s->Func(), nullptr);
  }
  EXPECT_TRUE(chain.G1->isTrpGet());
  EXPECT_TRUE(chain.S1->isTrpSet());
  EXPECT_TRUE(chain.F->isMain());
  EXPECT_TRUE(chain.F->isOut());
  EXPECT_EQ(GetFuncDeclIndex(chain.F->Func()), kOutAtomEqual) << "the default equality";
  EXPECT_EQ(base->CID, chain.F->CID) << "one conglomerate";
  EXPECT_NE(base->CID, 0);

  auto back = Read(*c->SocketAddr);
  EXPECT_EQ(back->ActivityMode, 0);
  EXPECT_EQ(back->INParam, 1);
  EXPECT_EQ(back->InFuncKind, ifkCalculate);
  ASSERT_NE(back->SourceRoute, nullptr);
  EXPECT_EQ(back->SourceRoute->Path().Count(), 2);
  EXPECT_EQ(back->SourceRoute->ResetCount, 1);
  EXPECT_EQ(back->SourceRoute->Last().IDA, 6);
  EXPECT_EQ(back->TargetParamRoute, nullptr);
  EXPECT_EQ(back->SourceParamRoute, nullptr);
  EXPECT_EQ(back->GetSourceAttr(), region_->Attrs()->GetAttr(6));
}

TEST_F(ConnectionTest, APartlyActiveRouteResetsOnlyOnTheWayBack) {
  registry_.InDecl(kInNumAdditive).acceptsUnsetSource = true;
  auto c = NewConnection(TwoSteps(0), 1);
  c->Apply();
  TChain chain(Socket(*c->SocketAddr));
  EXPECT_EQ(Bits(chain.G1), "");
  EXPECT_EQ(Bits(chain.G2), "");
  EXPECT_EQ(Bits(chain.S1), "UR");
  EXPECT_EQ(Bits(chain.S2), "UR");
  EXPECT_EQ(Bits(chain.F), "") << "no SET outside an active connection";
  EXPECT_EQ(Read(*c->SocketAddr)->ActivityMode, 1);
}

TEST_F(ConnectionTest, AParameterThatWaivesResetsAndUnsetsGetsNoneOfThem) {
  Param().waivesReset = true;
  Param().waivesUnset = true;
  auto c = NewConnection(TwoSteps(1), 0);
  c->Apply();
  TChain chain(Socket(*c->SocketAddr));
  for (const TSocket* s : {chain.G1, chain.G2, chain.S1, chain.S2}) EXPECT_EQ(Bits(s), "");
  EXPECT_EQ(Bits(chain.F), "") << "SET goes with the reset permission";
}

TEST_F(ConnectionTest, ARouteWithoutStepsLinksTheBaseToTheFinalSocketAndBack) {
  auto route = TMetaRoute::CreateTo(7, false, nullptr, 0);
  auto c = NewConnection(std::move(route), 0);
  c->Apply();
  const TSocket* base = Socket(*c->SocketAddr);
  const TSocket* final = base->GetS;
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(base->GetA, goods_->Attrs()->GetAttr(7));
  EXPECT_TRUE(final->isMain());
  EXPECT_TRUE(final->isOut());
  EXPECT_EQ(final->SetS, base);
  EXPECT_EQ(final->SetA, price_);
  EXPECT_EQ(Bits(final), "S");
  EXPECT_EQ(final->GetS, nullptr);
  auto back = Read(*c->SocketAddr);
  EXPECT_EQ(back->SourceRoute->Path().Count(), 0);
  EXPECT_EQ(back->SourceRoute->Last().IDA, 7);
  EXPECT_EQ(back->ActivityMode, 0);
}

TEST_F(ConnectionTest, TheSetChainStopsAtTheFirstStepWithoutAWayBack) {
  // Клиент.Страна is a reference to Регион of no relation: no opposite attribute. With
  // ResetCount 2 every get step resets, as the single set socket cannot.
  auto route = TwoSteps(2, false);
  route->Path().GetUnit(2)->IDA = 7;
  auto c = NewConnection(std::move(route), 0);
  c->Apply();
  TChain chain(Socket(*c->SocketAddr));
  ASSERT_NE(chain.G2, nullptr);
  EXPECT_EQ(chain.G2->GetA, region_->Attrs()->GetAttr(6));
  ASSERT_NE(chain.S1, nullptr);
  EXPECT_TRUE(chain.S1->isTrpSet());
  EXPECT_EQ(chain.S1->GetS, chain.G2);
  EXPECT_EQ(chain.F->SetS, nullptr) << "no second set socket";
  EXPECT_EQ(Bits(chain.G1), "UR");
  EXPECT_EQ(Bits(chain.G2), "UR");
  EXPECT_EQ(Bits(chain.S1), "");
  EXPECT_EQ(Bits(chain.F), "S");
  // Nothing on Регион.Клиенты.
  EXPECT_EQ(region_->Attrs()->GetAttr(5)->SocketCount(), 0);
}

TEST_F(ConnectionTest, RefusalsComeBeforeAnySocketIsWritten) {
  auto withFunc = [&](int32_t number) {
    return [this, number](TConnection& c) {
      funcs_.push_back(Out(number));
      c.SourceRoute->Last().Func = funcs_.back().get();
    };
  };
  auto sourceParam = [&](int32_t number) {
    return [this, number](TConnection& c) {
      funcs_.push_back(Out(number));
      c.SetSourceParamRoute(TMetaRoute::CreateTo(7, false, funcs_.back().get(), 0));
    };
  };
  struct Case {
    const char* Name;
    uint8_t ActivityMode;
    std::vector<std::function<void(TConnection&)>> Edits;
    std::string Refusal;
  };
  const std::vector<Case> cases = {
      {"no route", 0, {[](TConnection& c) { c.SetSourceRoute(nullptr); }},
       "Источник значения(ий) не задан"_cp},
      {"a target parameter is required", 1, {withFunc(kOutFAR)},
       "целевой праметр необходим, но не задан"_cp},
      {"no source parameter is allowed", 1, {withFunc(kOutAtomEqual), sourceParam(kOutAtomEqual)},
       "праметр источника НЕ нужен, но задан"_cp},
      {"a parameter functional with iterative memory", 1,
       {withFunc(kOutKeyEqual), sourceParam(kOutAdditive)},
       "функция параметра с итеративной памятью (ЗАПРЕЩЕНО)"_cp},
      {"a parameter functional with a parameter of its own", 1,
       {withFunc(kOutKeyEqual), sourceParam(kOutFAR)},
       "функция параметра с параметрами (ЗАПРЕЩЕНО)"_cp},
      {"an active connection into a parameter that cannot end it", 0, {withFunc(kOutLocker)},
       "в активном соединении задан параметр, который не может быть активным"_cp},
      {"an active connection through a plain attribute", 0,
       {[](TConnection& c) { c.SourceRoute->Path().GetUnit(1)->IDA = 7; }},
       "невозможно строить активное соединение через полуссылку или отсутствует указание "
       "оппозитного атрибута при переходе через монтирование"_cp},
      {"no functional of the kind at the target", 0,
       {[](TConnection& c) { c.InFuncKind = ifkLimit; }},
       "попытка построить несовместимый источник данных"_cp},
      {"no such parameter of the functional", 0, {[](TConnection& c) { c.INParam = 2; }},
       "попытка построить несовместимый источник данных"_cp},
  };
  registry_.OutDecl(kOutAdditive).iterativeMemory = true;
  registry_.OutDecl(kOutLocker).refusesSetEnd = true;
  registry_.InDecl(kInNumAdditive).acceptsUnsetSource = true;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    auto c = NewConnection(TwoSteps(1), test.ActivityMode);
    for (const auto& edit : test.Edits) edit(*c);
    EXPECT_EQ(Refusal(*c), test.Refusal);
  }
}

TEST_F(ConnectionTest, ACloseContextSourceNeedsNoFunctionalAtItsTarget) {
  // Its parameter names the closing attribute by UID; the source's value type must be
  // related to that attribute's.
  auto c = NewConnection(TMetaRoute::CreateTo(7, false, nullptr, 0), 2);
  c->InFuncKind = ifkCloseCtx;
  if (price_->UID == 0) decl_.RegisterEntity(price_, 77);
  ASSERT_NE(price_->UID, 0);
  c->INParam = price_->UID;
  c->Apply();
  const TSocket* base = Socket(*c->SocketAddr);
  EXPECT_EQ(base->InFuncKind, ifkCloseCtx);
  EXPECT_EQ(base->INParam, price_->UID);
  EXPECT_EQ(Bits(base->GetS), "") << "a passive source";
}

TEST_F(ConnectionTest, TheSetEndTestAppliesOnlyToActiveConnections) {
  registry_.OutDecl(kOutLocker).refusesSetEnd = true;
  registry_.InDecl(kInNumAdditive).acceptsUnsetSource = true;
  auto locker = Out(kOutLocker);
  auto passive = NewConnection(TwoSteps(0), 1);
  passive->SourceRoute->Last().Func = locker.get();
  passive->Apply();
  EXPECT_FALSE(passive->IsNew);
  EXPECT_EQ(Read(*passive->SocketAddr)->ActivityMode, 1);

  Param().allowsSetEnd = true;
  Param().acceptsSeveral = true;
  auto active = NewConnection(TwoSteps(1), 0);
  active->SourceRoute->Last().Func = locker.get();
  active->Apply();
  EXPECT_FALSE(active->IsNew) << "a parameter that allows the SET end takes it";
}

TEST_F(ConnectionTest, TheSourceAndItsOutgoingFunctionalFollowTheRoute) {
  auto c = NewConnection(TwoSteps(1), 0);
  TType* type = nullptr;
  EXPECT_EQ(c->GetSourceAttr(&type), region_->Attrs()->GetAttr(6));
  EXPECT_EQ(type, region_);
  EXPECT_EQ(c->GetSourceParamAttr(&type), nullptr);
  EXPECT_EQ(type, nullptr);
  EXPECT_EQ(c->CreateOutFunc()->ClassName(), "TOutFunc_AtomEqual") << "a single source";
  c->SourceRoute->Last().IDA = 5;  // Регион.Клиенты, a list
  EXPECT_EQ(c->CreateOutFunc()->ClassName(), "TOutFunc_ListEqual");
  auto key = Out(kOutKeyEqual);
  c->SourceRoute->Last().Func = key.get();
  EXPECT_EQ(c->CreateOutFunc()->ClassName(), "TOutFunc_EqualWithKeyAndLogicLocker");
  c->SetSourceParamRoute(TMetaRoute::CreateTo(7, false, nullptr, 0));
  EXPECT_EQ(c->GetSourceParamAttr(&type), region_->Attrs()->GetAttr(7));
}

TEST_F(ConnectionTest, ANewConnectionDescribesItsTarget) {
  auto c = NewConnection(TwoSteps(1), 0);
  EXPECT_EQ(c->GetDescription(), "TConnection isNew Цель: Товар(32).Цена(5)"_cp);
  c->Apply();
  EXPECT_EQ(c->GetDescription(), "TConnection Цель: Товар(32).Цена(5)"_cp);
}

TEST_F(ConnectionTest, ChangingOnlyTheLastFunctionalRewritesTheChainInPlace) {
  auto c = NewConnection(TwoSteps(1), 0);
  c->Apply();
  const TSocketAddr addr(c->SocketAddr->IDT, c->SocketAddr->IDA, c->SocketAddr->IDS);
  TChain before(Socket(addr));
  const int32_t sockets = LiveSockets();

  auto edited = Read(addr);
  auto context = Out(kOutAtomEqualContext);
  edited->SourceRoute->Last().Func = context.get();
  edited->Apply();
  EXPECT_EQ(edited->SocketAddr->IDS, addr.IDS);
  TChain after(Socket(addr));
  EXPECT_EQ(after.G1, before.G1);
  EXPECT_EQ(after.S1, before.S1);
  EXPECT_EQ(after.G2, before.G2);
  EXPECT_EQ(after.S2, before.S2);
  EXPECT_EQ(after.F, before.F);
  EXPECT_EQ(GetFuncDeclIndex(after.F->Func()), kOutAtomEqualContext);
  EXPECT_EQ(Bits(after.F), "S");
  EXPECT_EQ(LiveSockets(), sockets);
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Внимание! Модификация соединения: TConnection Цель: Товар(32).Цена(5)"_cp, 0),
            0u)
      << log.back();
}

TEST_F(ConnectionTest, ChangingAStepDeletesTheConnectionAndBuildsItAgain) {
  auto c = NewConnection(TwoSteps(1), 0);
  c->Apply();
  const TSocketAddr addr(c->SocketAddr->IDT, c->SocketAddr->IDA, c->SocketAddr->IDS);
  const TSocket* oldBase = Socket(addr);
  TChain before(oldBase);
  const int32_t sockets = LiveSockets();

  // The route is given again in full: the routes read back name no opposite attribute
  // of their own, and the steps here have none in their relation.
  auto edited = Read(addr);
  auto route = TwoSteps(1);
  route->Path().GetUnit(2)->SetElement = 2;
  edited->SetSourceRoute(std::move(route));
  edited->Apply();
  EXPECT_FALSE(edited->IsNew);
  EXPECT_NE(edited->SocketAddr->IDS, addr.IDS) << "a new base socket";
  for (const TSocket* s : {before.B, before.G1, before.S1, before.G2, before.S2, before.F})
    EXPECT_TRUE(s->isDeleted);
  TChain after(Socket(*edited->SocketAddr));
  ASSERT_NE(after.S2, nullptr);
  EXPECT_EQ(after.S2->Element, 2);
  EXPECT_EQ(after.S1->Element, 0);
  EXPECT_EQ(LiveSockets(), sockets) << "as many live sockets as before";
}

TEST_F(ConnectionTest, RemovingTheSourceParameterOfAnOrdinaryConnectionRebuildsIt) {
  auto key = Out(kOutKeyEqual);
  auto c = NewConnection(TwoSteps(1), 0);
  c->SourceRoute->Last().Func = key.get();
  c->SetSourceParamRoute(TMetaRoute::CreateTo(7, false, nullptr, 0));
  c->Apply();
  TChain chain(Socket(*c->SocketAddr));
  const TSocket* param = chain.F->GetCtxS;
  ASSERT_NE(param, nullptr);
  EXPECT_TRUE(param->isParam());
  EXPECT_EQ(param->SetS, chain.F) << "the parameter's final socket leads back to the source";
  EXPECT_EQ(Bits(param), "UR");
  EXPECT_EQ(chain.F->GetCtxA, region_->Attrs()->GetAttr(7));
  auto back = Read(*c->SocketAddr);
  ASSERT_NE(back->SourceParamRoute, nullptr);
  EXPECT_EQ(back->SourceParamRoute->Last().IDA, 7);

  back->SetSourceParamRoute(nullptr);
  back->SetSourceRoute(TwoSteps(1));  // with its ways back (see above)
  back->SourceRoute->Last().Func = key.get();
  back->Apply();
  EXPECT_TRUE(param->isDeleted);
  EXPECT_TRUE(chain.B->isDeleted);
  TChain rebuilt(Socket(*back->SocketAddr));
  EXPECT_EQ(rebuilt.F->GetCtxS, nullptr);
  EXPECT_EQ(Read(*back->SocketAddr)->SourceParamRoute, nullptr);
}

TEST_F(ConnectionTest, DeletingASourceDeletesEveryItsSocket) {
  auto c = NewConnection(TwoSteps(1), 0);
  c->Apply();
  TChain chain(Socket(*c->SocketAddr));
  c->Delete();
  for (const TSocket* s : {chain.B, chain.G1, chain.S1, chain.G2, chain.S2, chain.F})
    EXPECT_TRUE(s->isDeleted);
}

// --- Route utilities ---------------------------------------------------------------

TEST_F(ConnectionTest, ARouteReadsAsItsStepsFromTheStartType) {
  EXPECT_EQ(RouteToText(goods_, nullptr), "[nil]");
  auto route = TwoSteps(1);
  route->Path().GetUnit(1)->GetElement = 2;
  route->Path().GetUnit(1)->SetElement = 3;
  route->Path().GetUnit(1)->GPA = true;
  route->Path().GetUnit(2)->SPA = true;
  route->Path().GetUnit(2)->SetMstIDT = goods_->IDT;  // not the type it starts from
  route->Last().PA = true;
  auto additive = Out(kOutAdditive);
  route->Last().Func = additive.get();
  EXPECT_EQ(RouteToText(goods_, route.get()),
            "  «-  Клиент_Клиент[ida=6][g2][s3](GPA)"
            "  «-  Регион_Регион[ida=6](SPA)[set mst переход на ... Товар]"
            "  «-  Код(PA)(TOutFunc_AdditiveAnalytic)"_cp);

  auto plain = TMetaRoute::CreateTo(5, false, nullptr, 1);
  auto equal = Out(kOutAtomEqual);
  plain->Last().Func = equal.get();
  client_->Attrs()->GetAttr(5)->isDeleted = true;
  auto back = TMetaRoute::CreateTo(6, false, nullptr, 0);
  back->Path().AddStep(5, 0, false, 0, 0, false, region_->IDT);
  EXPECT_EQ(RouteToText(goods_, plain.get()), "  «-  Цена[<1>]"_cp)
      << "an equality functional is not named";
  EXPECT_EQ(RouteToText(client_, back.get()),
            "  «-  Товар_Товары(DELETED)(список)[ida=5][get mst переход на ... Регион]"
            "  «-  Код"_cp);
}

TEST_F(ConnectionTest, ARouteBecomesAnAttributePath) {
  EXPECT_EQ(RouteToAtomPath(decl_, goods_, nullptr), nullptr);
  auto route = TwoSteps(1);
  route->Path().GetUnit(2)->GetElement = 4;
  route->Last().Element = 2;
  std::unique_ptr<TAtomPath> path = RouteToAtomPath(decl_, goods_, route.get());
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->IsEqual(MakeAtomPath({6, 6, 6}, {0, 4, 2}).get()));
  EXPECT_FALSE(path->IsEqual(MakeAtomPath({6, 6}, {0, 4}).get()));
}

TEST_F(ConnectionTest, ReverseSocketsAreFoundInOrderForTheElement) {
  TAttr& attr = *goods_->Attrs()->GetAttr(7);
  auto add = [&](int32_t element, bool reverse) {
    TSocket* s = test::AddSocket(attr);
    s->Element = element;
    s->SetOption(TSocket::REVERSE, reverse);
    return s;
  };
  TSocket* whole = add(0, true);
  add(2, true);
  add(0, false);
  TSocket* third = add(3, true);
  TSocket* found = nullptr;
  ASSERT_TRUE(FindReverseSocket(found, attr, 3));
  EXPECT_EQ(found, whole);
  ASSERT_TRUE(FindReverseSocket(found, attr, 3));
  EXPECT_EQ(found, third) << "element 2 and the socket without REVERSE are passed over";
  EXPECT_FALSE(FindReverseSocket(found, attr, 3));
  EXPECT_EQ(found, nullptr);
}

}  // namespace
}  // namespace zn
