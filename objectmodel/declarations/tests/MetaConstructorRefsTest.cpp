// The meta constructor's reference-side operations over a hand-built relation between
// "Order" and "Client": the reference socket and the opposite attribute on both sides and
// in a descendant, routes built from socket chains and walked back through the types,
// the socket search, and the selection lists of functionals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omFuncDeclList.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddClass;
using test::AddRefAttr;
using test::ErrorOf;
using test::NewSocket;

// Raised for an attribute that is no reference at all, in contrast to the next message, where the
// reference exists but no opposite can be reached.
const std::string kNotRef = "атрибут не является ссылочным"_cp;
const std::string kNoOpposite = "Оппозитный атрибут не получен"_cp;

// Order.Client (IDA 5, a single reference) and Client.Orders (IDA 5, the inverse list)
// tied by the sockets of their back-reference connection.
class ReferenceTest : public test::RelationFixture {
 protected:
  // The order matters: the chain needs both attributes. Many tests use the number 5 for either
  // side, so an attribute added to Order or Client before these would shift them.
  void SetUp() override {
    RelationFixture::SetUp();
    toClient_ = AddRefAttr(*order_, "->Client", client_, PhysOuter, rkSingle, false);
    orders_ = AddRefAttr(*client_, "/Order/", order_, PhysExternalListOuter, rkSingle, true);
    chain_ = test::AddRelationChain(*order_, *toClient_, *orders_);
  }

  TAttr* toClient_ = nullptr;
  TAttr* orders_ = nullptr;
  // The four sockets form a ring: Base and Get lie on Client's list, Final on Order's SELF
  // attribute and Set on Order's reference. Tests bend single links or fields of it.
  test::TRelationChain chain_;
};

TEST_F(ReferenceTest, BothSidesFindTheirSocketAndEachOther) {
  EXPECT_EQ(MC().GetRefSocket(order_, 5), chain_.Set) << "the direct side: the set transport";
  EXPECT_EQ(MC().GetRefSocket(client_, 5), chain_.Base) << "the inverse side: the main socket";

  // Out parameter: receives the type at the far end of the relation.
  TType* type = nullptr;
  EXPECT_EQ(MC().GetOppositeAttr(order_, 5, type), orders_);
  EXPECT_EQ(type, client_);
  EXPECT_EQ(MC().GetOppositeAttr(client_, 5, type), toClient_);
  EXPECT_EQ(type, order_);
  // Both sides happen to have number 5, so these checks cannot tell the sides apart; the pointer
  // checks around them do.
  EXPECT_EQ(MC().GetOppositeAttrId(order_, 5), 5);
  EXPECT_EQ(MC().GetOppositeAttrIdByIdt(client_->IDT, 5), 5);
  EXPECT_EQ(MC().GetOppositeAttrIdOf(TAttrAddr(order_->IDT, 5)), 5);
  EXPECT_EQ(MC().GetOppositeAttrOf(TAttrAddr(client_->IDT, 5), type), toClient_);
  EXPECT_EQ(type, order_);
}

TEST_F(ReferenceTest, ADescendantReachesTheOppositeThroughItsInheritedSide) {
  TType* vip = AddClass(decl_, "VIP", client_->IDT);  // inherits the list
  TType* type = nullptr;
  EXPECT_EQ(MC().GetOppositeAttr(vip, 5, type), toClient_);
  EXPECT_EQ(type, order_);
  // A narrowed set transport leads to its narrowing type.
  chain_.Set->Mst = vip;
  EXPECT_EQ(MC().GetOppositeAttr(order_, 5, type), orders_);
  // The narrowing changes only the reported type; the opposite attribute is still the one declared
  // in Client.
  EXPECT_EQ(type, vip);
}

TEST_F(ReferenceTest, RefusalsAndMissingSockets) {
  TAttr* plain = AddAttr(*order_, "note", decl_.GetType(10));
  // Starts non-null so that the later null check proves that a failed GetOppositeAttr clears its
  // out parameter.
  TType* type = order_;
  EXPECT_EQ(ErrorOf([&] { MC().GetRefSocket(order_, plain->IDA); }), kNotRef);
  EXPECT_EQ(ErrorOf([&] { MC().GetOppositeAttrId(order_, plain->IDA); }), kNotRef);

  // A true reference without any socket. GetRefSocket answers null and GetOppositeAttrId 0, while
  // GetOppositeAttr raises; callers that can live without an opposite need one of the first two.
  TAttr* loose = AddRefAttr(*order_, "loose", client_, PhysOuter, rkSingle, false);
  EXPECT_EQ(MC().GetRefSocket(order_, loose->IDA), nullptr);
  EXPECT_EQ(MC().GetOppositeAttrId(order_, loose->IDA), 0);
  EXPECT_EQ(ErrorOf([&] { MC().GetOppositeAttr(order_, loose->IDA, type); }), kNoOpposite);
  EXPECT_EQ(type, nullptr);

  // A deleted chain socket no longer carries the reference.
  chain_.Base->isDeleted = true;
  EXPECT_EQ(MC().GetRefSocket(client_, 5), nullptr);
  EXPECT_EQ(ErrorOf([&] { MC().GetOppositeAttr(client_, 5, type); }), kNoOpposite);
}

TEST_F(ReferenceTest, SocketsThatDoNotTieARelationAreNoCandidates) {
  // On the direct side: a transport that does not read from SELF, and one whose
  // downstream attribute is a sorting; both come before the real one.
  TAttr* sorting = AddRefAttr(*client_, "sorted", order_, PhysExternalListOuter, rkSingle, true);
  sorting->RefDescr.RefRole = rrSorting;
  // Takes the valid transport out of the running, so a non-null answer could only be one of the
  // two unfit sockets.
  chain_.Set->isDeleted = true;
  TSocket* notSelf = NewSocket(*toClient_, skTrpSet, svOut);
  // Attribute 1 is not SELF, which alone disqualifies this socket: its SetA is the proper list.
  notSelf->GetA = order_->Attrs()->GetAttr(1);
  notSelf->SetA = orders_;
  TSocket* toSorting = NewSocket(*toClient_, skTrpSet, svOut);
  toSorting->GetA = order_->SelfAttr();
  // The reverse case: it does read from SELF, but leads to a sorting.
  toSorting->SetA = sorting;
  EXPECT_EQ(MC().GetRefSocket(order_, 5), nullptr);
  // A class-valued downstream attribute that is no base reference still counts.
  TAttr* holder = AddAttr(*client_, "holder", order_, PhysOuter);
  TSocket* toHolder = NewSocket(*toClient_, skTrpGet, svOut);
  toHolder->GetA = order_->SelfAttr();
  toHolder->SetA = holder;
  // A get transport is accepted on the direct side too, as long as it reads from SELF and leads to
  // an attribute holding the class.
  EXPECT_EQ(MC().GetRefSocket(order_, 5), toHolder);
  (void)notSelf;
  (void)toSorting;
}

TEST_F(ReferenceTest, ADeclaredCandidateWinsOverAnInheritedOneMetFirst) {
  // VIP redefines the inverse list: its copy refers to Client's sockets (inherited
  // records, the main one first) and declares a main socket of its own after them.
  TType* vip = AddClass(decl_, "VIP", client_->IDT);
  std::unique_ptr<TAttr> copy = orders_->CopyForRedefinition();
  // Kept before release() hands the copy over to the VIP attribute list in the next line.
  TAttr* own = copy.get();
  vip->Attrs()->SetAttr(5, copy.release());
  vip->Attrs()->SetState(5, amrsRedefined);
  TSocket* declared = NewSocket(*own, skMain, svIn);
  declared->GetS = chain_.Get;
  // Guards the premise: if the copy did not list Base as inherited, the test would pass without
  // any competition between the two sockets.
  ASSERT_EQ(own->Sockets()->GetState(chain_.Base->IDS), srsInherited);
  EXPECT_EQ(MC().GetRefSocket(vip, 5), declared);
  declared->isDeleted = true;
  // The preference is only an order: with the declared socket deleted, the search falls back to
  // the inherited main socket.
  EXPECT_EQ(MC().GetRefSocket(vip, 5), chain_.Base) << "without a declared one the first";
  EXPECT_EQ(MC().GetRefSocket(client_, 5), chain_.Base);
}

TEST_F(ReferenceTest, TheSortingBaseIsTheOppositeOfTheOpposite) {
  // A sorting of Client.Orders: its own connection passes the base list and ends at SELF
  // of Order; its set transport lies on Order's reference and leads to the sorting.
  TAttr* sorting = AddRefAttr(*client_, "sort_by_x", order_, PhysExternalListOuter, rkSingle, true);
  sorting->RefDescr.RefRole = rrSorting;
  TSocket* base = NewSocket(*sorting, skMain, svIn);
  TSocket* get = NewSocket(*orders_, skTrpGet, svOut);
  TSocket* final = NewSocket(*order_->SelfAttr(), skMain, svOut);
  TSocket* set = NewSocket(*toClient_, skTrpSet, svOut);
  // GetA and GetS point towards the source, SetA and SetS towards the consumer. The links close a
  // ring: base to get to final on the way to the source, then final to set to base on the way
  // back.
  base->GetA = orders_;
  base->GetS = get;
  get->GetA = order_->SelfAttr();
  get->GetS = final;
  final->SetA = toClient_;
  final->SetS = set;
  set->GetA = order_->SelfAttr();
  set->GetS = final;
  set->SetA = sorting;
  set->SetS = base;
  TType* type = nullptr;
  // The sorting's opposite is the reference on Order, the same attribute that the base list has as
  // its opposite.
  EXPECT_EQ(MC().GetOppositeAttr(client_, sorting->IDA, type), toClient_);
  EXPECT_EQ(MC().GetRefSocket(order_, 5), chain_.Set) << "the sorting's transport is passed over";
  // Two hops: from the sorting to Order's reference, then from there to that reference's own
  // opposite. The second hop gives the base list only because the sorting's transport is skipped.
  EXPECT_EQ(MC().GetSortingBaseAttr(client_, sorting->IDA), orders_);
}

TEST_F(ReferenceTest, FindRefAttrToTakesTheFirstBaseReferenceToTheType) {
  TAttr* sorting = AddRefAttr(*client_, "sorted", order_, PhysExternalListOuter, rkSingle, true);
  sorting->RefDescr.RefRole = rrSorting;
  EXPECT_EQ(MC().FindRefAttrTo(client_, order_), orders_);
  EXPECT_EQ(MC().FindRefAttrTo(order_, client_), toClient_);
  // Order has a SELF attribute, yet it does not count as a reference to Order.
  EXPECT_EQ(MC().FindRefAttrTo(order_, order_), nullptr);
  // Added after the real reference and valued by the same class; the answer must not move to it.
  AddAttr(*order_, "plain", client_, PhysOuter);
  EXPECT_EQ(MC().FindRefAttrTo(order_, client_), toClient_);
}

TEST_F(ReferenceTest, FindSocketMatchesKindUnitParameterAndVector) {
  // Gives the unit filter something to tell apart: unit 2 matches, 0 does not, and -1 matches
  // whatever the element is.
  chain_.Base->Element = 2;
  TSocket* param = NewSocket(*orders_, skParam, svIn);
  param->INParam = 3;
  struct Case {
    uint8_t Kind;
    int32_t Unit;
    int32_t Param;
    int32_t Vector;
    TSocket* Expected;
  };
  // Wildcards are -1 for the unit, 0 for the parameter and 7 for the vector. Vector 1 selects the
  // svIn sockets and 0 the svOut ones. The main socket answers to parameter 1 but not to 2, and
  // the socket with parameter 3 is found by 3 as well as by 0.
  const std::vector<Case> cases = {
      {skMain, -1, 0, 1, chain_.Base}, {skMain, 2, 1, 1, chain_.Base},
      {skMain, 0, 0, 1, nullptr},      {skMain, -1, 2, 1, nullptr},
      {skMain, -1, 0, 0, nullptr},     {skTrpGet, -1, 0, 0, chain_.Get},
      {skTrpGet, 0, 0, 1, nullptr},    {skParam, -1, 3, 1, param},
      {skParam, -1, 0, 7, param},      {skConstant, -1, 0, 7, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MC().FindSocket(orders_, c.Kind, c.Unit, c.Param, c.Vector), c.Expected)
        << int(c.Kind) << " " << c.Unit << " " << c.Param << " " << c.Vector;
  EXPECT_EQ(MC().FindSocket(nullptr, skMain, -1, 0, 1), nullptr);
}

// --- Chains and routes -------------------------------------------------------------

TEST_F(ReferenceTest, TheWalksEndAtTheSourceAndAtTheConsumer) {
  TSocket* socket = nullptr;
  TAttr* attr = nullptr;
  TType* type = nullptr;
  // The result tells whether a step was made. From Base the walk passes Get and stops at Final,
  // which has nothing further towards a source.
  EXPECT_TRUE(MC().FollowToSourceDecl(client_->IDT, 5, chain_.Base->IDS, socket, attr, type));
  EXPECT_EQ(socket, chain_.Final);
  EXPECT_EQ(attr, order_->SelfAttr());
  EXPECT_EQ(type, order_);
  int32_t idt = 0, ida = 0, ids = 0;
  // Already at the source, so the walk returns false, but the out numbers are still filled with
  // the starting point.
  EXPECT_FALSE(MC().FollowToSource(order_->IDT, 3, chain_.Final->IDS, idt, ida, ids));
  EXPECT_EQ(ids, chain_.Final->IDS) << "no step: the start";
  EXPECT_TRUE(MC().FollowToConsumer(order_->IDT, 3, chain_.Final->IDS, socket, attr, type));
  EXPECT_EQ(socket, chain_.Base);
  EXPECT_EQ(attr, orders_);
  EXPECT_EQ(type, client_);

  // The same walk, wrapped in a virtual socket that the caller owns; it stands for an existing
  // socket and so is not marked as new.
  std::unique_ptr<TVSocket> source =
      MC().SourceSocketOf(TTypeAddr(client_->IDT), 5, chain_.Base->IDS);
  EXPECT_EQ(source->GetSocket(), chain_.Final);
  EXPECT_FALSE(source->IsNew);
}

TEST_F(ReferenceTest, ARouteTakesEachGetStepWithItsBackLinkAndEndsAtTheSource) {
  // The get transport narrows, carries an element and package access and resets; the
  // back link of its step (the set transport) has its own element and narrowing.
  TType* special = AddClass(decl_, "SpecialOrder", order_->IDT);
  chain_.Get->Mst = order_;
  // The elements differ on purpose, 4 on the way out and 2 on the back link, so that swapping the
  // get and set fields would show.
  chain_.Get->Element = 4;
  chain_.Get->SetOption(TSocket::PackageAccess, true);
  chain_.Get->SetOption(TSocket::RESET, true);
  chain_.Set->Element = 2;
  chain_.Set->Mst = special;
  chain_.Set->SetOption(TSocket::PackageAccess, true);
  std::unique_ptr<TFunctional> func = FuncManager().CreateFunc(fkOutgoing, 17);
  chain_.Final->SetFunc(std::move(func));
  chain_.Final->Element = 1;

  // The walk starts at the get transport itself. Its one step gives the single interim unit, and
  // the socket it reaches fills the route's last unit.
  std::unique_ptr<TMetaRoute> route = MC().BuildSourceRoute(client_->IDT, 5, chain_.Get->IDS);
  ASSERT_EQ(route->Path().Count(), 1);
  const TInterimMetaRouteUnit& step = *route->Path().GetUnit(1);
  EXPECT_EQ(step.IDA, 5);
  EXPECT_TRUE(step.SPA);
  EXPECT_EQ(step.SetMstIDT, special->IDT);
  EXPECT_EQ(step.SetElement, 2);
  EXPECT_TRUE(step.GPA);
  EXPECT_EQ(step.GetMstIDT, order_->IDT);
  EXPECT_EQ(step.GetElement, 4);
  EXPECT_EQ(step.OppositeIDA, 0);
  // Counts the RESET options met on the way; only the get transport has one.
  EXPECT_EQ(route->ResetCount, 1);
  // Number 3 is Order's SELF attribute, where the final socket lies.
  EXPECT_EQ(route->Last().IDA, 3);
  EXPECT_EQ(route->Last().Element, 1);
  EXPECT_EQ(route->Last().Func, chain_.Final->Func());
  EXPECT_FALSE(route->Last().PA);

  // Walked one step, the same unit, with the step's two ends.
  TInterimMetaRouteUnit walked;
  int32_t ct = 0, ca = 0, cs = 0, nt = 0, na = 0, ns = 0;
  // The six numbers are type, attribute and socket of the step's start and then of its end. After
  // one step the end is already the final socket.
  MC().WalkRouteSteps(client_->IDT, 5, chain_.Get->IDS, 1, walked, ct, ca, cs, nt, na, ns);
  EXPECT_TRUE(walked.IsEqual(step, false));
  EXPECT_EQ(std::vector<int32_t>({ct, ca, cs}),
            std::vector<int32_t>({client_->IDT, 5, chain_.Get->IDS}));
  EXPECT_EQ(std::vector<int32_t>({nt, na, ns}),
            std::vector<int32_t>({order_->IDT, 3, chain_.Final->IDS}));
}

TEST_F(ReferenceTest, AStepWithoutASetSocketOfItsOwnHasNoSetFields) {
  // Client -> its orders -> each order's shop: the second step has no opposite attribute,
  // so the chain's only set socket (on Order.Client) belongs to the first step, and the
  // final socket leads back to it.
  TType* shop = AddClass(decl_, "Shop");
  TAttr* name = AddAttr(*shop, "name", decl_.GetType(10));
  TAttr* toShop = AddAttr(*order_, "shop", shop, PhysOuter);
  TAttr* target = AddAttr(*client_, "shop names", decl_.GetType(10));
  TSocket* base = NewSocket(*target, skMain, svIn);
  TSocket* g1 = NewSocket(*orders_, skTrpGet, svOut);
  TSocket* g2 = NewSocket(*toShop, skTrpGet, svOut);
  TSocket* s1 = NewSocket(*toClient_, skTrpSet, svOut);
  TSocket* final = NewSocket(*name, skMain, svOut);
  // A telling value: if the set socket were credited to the second step as well, that unit would
  // show 2 instead of 0.
  s1->Element = 2;
  s1->SetOption(TSocket::PackageAccess, true);
  base->GetA = orders_;
  base->GetS = g1;
  g1->GetA = toShop;
  g1->GetS = g2;
  g1->SetA = target;
  g1->SetS = base;
  g2->GetA = name;
  g2->GetS = final;
  // The second get transport points back to the first step's set socket, as it has none of its
  // own. This is the link that must not be taken for its back link.
  g2->SetA = toClient_;
  g2->SetS = s1;
  s1->SetA = target;
  s1->SetS = base;
  s1->GetA = name;
  s1->GetS = final;
  final->SetA = toClient_;
  final->SetS = s1;

  std::unique_ptr<TMetaRoute> route = MC().BuildSourceRoute(client_->IDT, 5, g1->IDS);
  // One unit for each of the transports g1 and g2; the set fields of s1 appear in the first unit
  // only.
  ASSERT_EQ(route->Path().Count(), 2);
  EXPECT_EQ(route->Path().GetUnit(1)->SetElement, 2);
  EXPECT_TRUE(route->Path().GetUnit(1)->SPA);
  EXPECT_EQ(route->Path().GetUnit(2)->IDA, toShop->IDA);
  EXPECT_EQ(route->Path().GetUnit(2)->SetElement, 0) << "not the first step's set socket";
  EXPECT_FALSE(route->Path().GetUnit(2)->SPA);
  EXPECT_EQ(route->Last().IDA, name->IDA);
  TAttr* attr = nullptr;
  // Resolves the route through the value types: Client's orders lead to Order, its shop to Shop,
  // and the last unit names the attribute there.
  EXPECT_EQ(MC().RouteTarget(client_, *route, attr), shop);
  EXPECT_EQ(attr, name);
}

TEST_F(ReferenceTest, RoutesWithoutStepsAndBrokenChains) {
  // A main socket is the source itself: no interim unit.
  std::unique_ptr<TMetaRoute> route = MC().BuildSourceRoute(client_->IDT, 5, chain_.Base->IDS);
  EXPECT_EQ(route->Path().Count(), 0);
  EXPECT_EQ(route->Last().IDA, 5);
  // Socket number 0 gives no route at all, unlike the main socket above, whose route exists but
  // has no steps.
  EXPECT_EQ(MC().BuildSourceRoute(client_->IDT, 5, 0), nullptr);
  // A get transport without its step.
  chain_.Get->GetS = nullptr;
  EXPECT_EQ(ErrorOf([&] { MC().BuildSourceRoute(client_->IDT, 5, chain_.Get->IDS); }),
            "not NextGetStep");
  TInterimMetaRouteUnit unit;
  int32_t ct = 0, ca = 0, cs = 0, nt = 0, na = 0, ns = 0;
  // The step walk refuses the broken chain with the same text as the route building.
  EXPECT_EQ(ErrorOf([&] {
              MC().WalkRouteSteps(client_->IDT, 5, chain_.Get->IDS, 1, unit, ct, ca, cs, nt, na,
                                  ns);
            }),
            "not NextGetStep");
}

TEST_F(ReferenceTest, AWalkPastTheSourceIsAnAlgorithmicError) {
  TInterimMetaRouteUnit unit;
  int32_t ct = 0, ca = 0, cs = 0, nt = 0, na = 0, ns = 0;
  // Asks for two steps where the chain has one: the first ends at the source, and there is no
  // second to take.
  const std::string error = ErrorOf([&] {
    MC().WalkRouteSteps(client_->IDT, 5, chain_.Get->IDS, 2, unit, ct, ca, cs, nt, na, ns);
  });
  EXPECT_NE(error.find("функция добралась до источника значения"_cp), std::string::npos) << error;
  // rfind with position 0 can match only at the start, so this checks the prefix of the message.
  EXPECT_EQ(error.rfind("Алгоритмическая ошибка"_cp, 0), 0u) << error;
}

TEST_F(ReferenceTest, RoutesResolveThroughValueTypesAndNarrowings) {
  TType* vip = AddClass(decl_, "VIP", client_->IDT);  // inherits the list
  TAttr* note = AddAttr(*client_, "note", decl_.GetType(10));
  TAttr* vipOnly = AddAttr(*vip, "vip only", decl_.GetType(10));

  TMetaRoute route;
  // A route built by hand from numbers alone: step over attribute 5 of whatever type it is applied
  // to, then take the attribute in the last unit.
  route.Path().AddStep(5, 0, false, 0, 0, false, 0);  // Order.Client
  route.Last().IDA = note->IDA;
  TAttr* attr = nullptr;
  EXPECT_EQ(MC().RouteTarget(order_, route, attr), client_);
  EXPECT_EQ(attr, note);
  EXPECT_FALSE(MC().RouteHasNonRef(order_, route));

  // Narrowed to VIP, the route reaches an attribute only VIP has.
  route.Path().GetUnit(1)->GetMstIDT = vip->IDT;
  // This attribute does not exist in Client, so it resolves only while the step is narrowed to
  // VIP. Removing the narrowing below makes the same route fail.
  route.Last().IDA = vipOnly->IDA;
  EXPECT_EQ(MC().RouteTarget(order_, route, attr), vip);
  EXPECT_EQ(attr, vipOnly);
  route.Path().GetUnit(1)->GetMstIDT = 0;
  EXPECT_NE(ErrorOf([&] { MC().RouteTarget(order_, route, attr); }), "")
      << "Client has no such attribute";

  // A second step over a plain attribute is no reference; a mount point is passed only
  // by a step that names its opposite attribute, whatever its element.
  TMetaRoute plain;
  plain.Path().AddStep(5, 0, false, 0, 0, false, 0);
  plain.Path().AddStep(note->IDA, 0, false, 0, 0, false, 0);
  TAttr* mount = AddAttr(*client_, "mount", order_, PhysOuter);
  // The attribute holds a class but is no reference; the option alone lets a step pass it, and
  // only together with an opposite number.
  mount->SetOption(TAttr::isMount, true);
  EXPECT_TRUE(MC().RouteHasNonRef(order_, plain));
  plain.Path().GetUnit(2)->IDA = mount->IDA;
  EXPECT_TRUE(MC().RouteHasNonRef(order_, plain)) << "without an opposite";
  plain.Path().GetUnit(2)->GetElement = 1;
  EXPECT_TRUE(MC().RouteHasNonRef(order_, plain)) << "an element names no way back";
  plain.Path().GetUnit(2)->GetElement = 0;
  // Now the step counts as a reference. Putting the plain note attribute in the same step shows
  // that the opposite number does not help without the mount option.
  plain.Path().GetUnit(2)->OppositeIDA = toClient_->IDA;
  EXPECT_FALSE(MC().RouteHasNonRef(order_, plain));
  // Only a mount point may name its opposite in place of being a reference.
  plain.Path().GetUnit(2)->IDA = note->IDA;
  EXPECT_TRUE(MC().RouteHasNonRef(order_, plain));

  TMetaRoute none;
  none.Last().IDA = 3;
  // Without steps the target is the starting type itself, with the attribute looked up in it.
  EXPECT_EQ(MC().RouteTarget(order_, none, attr), order_);
  EXPECT_EQ(attr, order_->SelfAttr());
}

// --- Functionals -------------------------------------------------------------------

TEST_F(ReferenceTest, DirectParametersStandForRelationKinds) {
  // The table applies to functional 20 only. Parameter 1 gives rkSingle there but rkAccordance for
  // functional 21, which is the answer for other functionals whatever the parameter. Parameters 3,
  // 6 and 8 have no relation kind and give rkBUNG.
  const std::vector<std::pair<int32_t, TRelKind>> direct = {
      {1, rkSingle}, {2, rkTransfer},   {3, rkBUNG}, {4, rkSingle},     {5, rkChain},
      {6, rkBUNG},   {7, rkAccordance}, {8, rkBUNG}, {9, rkAccordance}, {10, rkAccordance},
  };
  for (const auto& [param, kind] : direct)
    EXPECT_EQ(MC().RelKindOfDirectParam(20, param), kind) << param;
  EXPECT_EQ(MC().RelKindOfDirectParam(21, 1), rkAccordance) << "another functional";
  EXPECT_EQ(MC().RelKindOfDirectParam(2, 2), rkAccordance);
}

TEST_F(ReferenceTest, IncomingListsKeepWhatFitsTheirKind) {
  TFuncPnt point(order_, AddAttr(*order_, "number", decl_.GetType(15)), ifkCalculate, 0);
  auto names = [&](bool limits) {
    std::vector<std::string> result;
    // The list is built anew on each call, so changes made to the registry between calls take
    // effect. Its items count from 1.
    std::unique_ptr<TInFuncDeclList> list = MC().GetInFuncDeclList(point, limits);
    for (int32_t n = 1; n <= list->Count(); ++n)
      result.push_back(std::string(list->GetItem(n)->GetFuncClass().Name));
    return result;
  };
  EXPECT_EQ(names(true), std::vector<std::string>{"TInFunc_TestLimit"});
  std::vector<std::string> expected = {"TInFunc_AnySimpleEqualWithoutUnset",
                                       "TInFunc_ListOfValues",
                                       "TInFunc_Deleted",
                                       "TInFunc_Direct",
                                       "TInFunc_AtomBack",
                                       "TInFunc_TestPlain",
                                       "TInFunc_Script"};
  EXPECT_EQ(names(false), expected) << "the excluded functional is left out";

  // Hidden, rejecting the point, and not fitting the physics.
  registry_.InDecl(30).hidden = true;
  registry_.InDecl(2).fits = false;
  registry_.InDecl(32).shapes = 0x10 | 0x08;  // lists only
  expected.erase(std::find(expected.begin(), expected.end(), "TInFunc_TestPlain"));
  expected.erase(std::find(expected.begin(), expected.end(), "TInFunc_ListOfValues"));
  EXPECT_EQ(names(false), expected);
  EXPECT_TRUE(names(true).empty());
  // Where hidden functionals are allowed and special ones not excluded, both fit.
  EXPECT_TRUE(MC().InFuncFits(point, 30, true, false));
  EXPECT_TRUE(MC().InFuncFits(point, 31, false, false));
  // Declaration 31 fits by itself and is left out only when special ones are excluded, which is
  // what the selection lists do.
  EXPECT_FALSE(MC().InFuncFits(point, 31, false, true));
}

TEST_F(ReferenceTest, OutgoingListsKeepWhatReadsTheTypeAndPhysics) {
  auto names = [&](uint8_t physics, const TType* type) {
    std::vector<std::string> result;
    // The functionals are chosen by physics and value type alone; no point is involved, unlike
    // with the incoming lists.
    std::unique_ptr<TInFuncDeclList> list = MC().GetOutFuncDeclList(physics, type);
    for (int32_t n = 1; n <= list->Count(); ++n)
      result.push_back(std::string(list->GetItem(n)->GetFuncClass().Name));
    return result;
  };
  // Bits 0x10 and 0x08 without 0x20 make entry 2 fit lists only, so it drops out for plain physics
  // and is the only one left for the external list.
  registry_.OutDecl(2).shapes = 0x10 | 0x08;  // lists of simple values
  const TType* number = decl_.GetType(15);
  EXPECT_EQ(names(PhysPlain, number),
            (std::vector<std::string>{"TOutFunc_AtomEqual", "TOutFunc_EqualWithKeyAndLogicLocker",
                                      "TOutFunc_TestNumbers"}));
  EXPECT_EQ(names(PhysPlain, decl_.GetType(10)),
            (std::vector<std::string>{"TOutFunc_AtomEqual", "TOutFunc_EqualWithKeyAndLogicLocker"}))
      << "a string is no number";
  EXPECT_EQ(names(PhysExternalList, number), std::vector<std::string>{"TOutFunc_ListEqual"});
  EXPECT_FALSE(MC().OutFuncFits(PhysPlain, number, 3)) << "an empty number";
  // A null type fits nothing and raises no error.
  EXPECT_FALSE(MC().OutFuncFits(PhysPlain, nullptr, 1));
  std::unique_ptr<TInFuncDeclList> list = MC().GetOutFuncDeclList(PhysPlain, number);
  // Three functionals fit, so item 4 is just past the end; the list raises instead of returning
  // null.
  EXPECT_THROW(list->GetItem(4), EListError);
}

TEST_F(ReferenceTest, ValueTypeCompatibilityIsTheSessionsTest) {
  TType* vip = AddClass(decl_, "VIP", client_->IDT);
  EXPECT_TRUE(MC().IsValueTypeCompatible(client_, vip));
  // For classes the test works both ways along the inheritance line, so a type may be replaced by
  // its ancestor as well as by its descendant. Order and Client share no such line and are
  // refused.
  EXPECT_TRUE(MC().IsValueTypeCompatible(vip, client_)) << "related classes";
  EXPECT_FALSE(MC().IsValueTypeCompatible(client_, order_));
  EXPECT_TRUE(MC().IsValueTypeCompatible(decl_.GetType(15), decl_.GetType(14)))
      << "numbers take any numeric type";
}

}  // namespace
}  // namespace zn
