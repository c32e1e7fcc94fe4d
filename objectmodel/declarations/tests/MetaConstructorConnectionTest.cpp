// The meta constructor's connection maintenance: created connections, reverse sockets,
// the automatic activity of connections and their correction, the locker fix, the
// removal of dead socket slots, open and close contexts and the socket description.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"

namespace zn::test::connections {

using namespace test::sources;
using test::ErrorOf;

// --- The registry: the sources' stand-ins and the functionals read here ----------------

class TFlagParam : public TParam {
 public:
  using TParam::TParam;
  bool CanReverse() const override { return canReverse; }
  bool IterativeReverse() const override { return iterativeReverse; }
  bool AlwaysActive() const override { return alwaysActive; }
  bool DetalizationActive() const override { return detalizationActive; }

  // All four flags start false, so a parameter takes no reverse and forces no activity until a
  // test sets a flag. They are plain public fields because the tests change them between calls,
  // and the overrides above read them at the moment of the call.
  bool canReverse = false;
  bool iterativeReverse = false;
  bool alwaysActive = false;
  bool detalizationActive = false;
};

// One parameter "p1", taking several sources, whose flags a test sets.
class TFlagInDecl : public TInDecl {
 public:
  // The reverse test connects several sockets to this one parameter of the same attribute, which
  // is why it must accept several sources.
  TFlagInDecl(const TClassInfo& funcClass, int32_t index) : TInDecl(funcClass, index) {
    one_.param.acceptsSeveral = true;
  }
  const TInParamList& Params() const override { return one_; }
  TFlagParam& P1() { return one_.param; }

 private:
  struct TOne : TInParamList {
    int32_t Count() const override { return 1; }
    // Parameter numbers start at 1, which is the INParam that NewConnection sets; 0, 2 or another
    // number gives null.
    const TInParam* GetParam(int32_t n) const override { return n == 1 ? &param : nullptr; }
    TFlagParam param{"p1", 1};
  };
  TOne one_;
};

// Stands for an outgoing functional that can take a reverse. A route without such a functional
// gives the opposite case in the reverse test.
class TReversibleOutDecl : public TOutDecl {
 public:
  using TOutDecl::TOutDecl;
  bool Reversible() const override { return true; }
};

// The generated classes are empty. What a test varies sits in the parameter flags of their
// declarations, and the classes serve to be found through StaticClass() and recognised by class.
#define ZN_CONN_IN(Name)              \
  class Name : public TCalcFunc {     \
    ZN_CLASS(Name, TCalcIncomingFunc) \
  };
ZN_CONN_IN(TInFunc_AnySimpleEqual)
ZN_CONN_IN(TInFunc_TestReversible)
ZN_CONN_IN(TInFunc_AdditiveAnalytic)
ZN_CONN_IN(TInFunc_DetalizationCustom)
ZN_CONN_IN(TInFunc_TestPlain)
#undef ZN_CONN_IN

class TInFunc_DetalizationEx : public TInFunc_DetalizationCustom {
  // This registry adds the descendant and not its base, so the detalization checks run on a class
  // derived from TInFunc_DetalizationCustom.
  ZN_CLASS(TInFunc_DetalizationEx, TInFunc_DetalizationCustom)
};

class TOutFunc_TestReversible : public TOutFunc {
  ZN_CLASS(TOutFunc_TestReversible, TOutgoingFunc)
};

// Extends the inherited registry by copying its declarations in their old order and appending new
// ones, so the numbers of the inherited functionals stay valid. The lists hold plain pointers; the
// added declarations are owned by owned_, the copied ones are not.
class TConnectionRegistry : public TSourcesRegistry {
 public:
  TConnectionRegistry() {
    for (int32_t kind : {fkIncoming, fkOutgoing, fkSource}) {
      // The call must name the base class. Inside this constructor an unqualified GetDecls would
      // reach the override below and return the still empty lists_, and nothing would be copied.
      const TFuncDelcList& base = TSourcesRegistry::GetDecls(kind);
      for (int32_t n = 1; n <= base.Count(); ++n) lists_[kind].items.push_back(base.GetItem(n));
    }
    // The inherited lists must be filled before this point, because In() takes the number of a new
    // declaration from the current length of the incoming list.
    simpleEqual = &In<TInFunc_AnySimpleEqual>();
    reversible = &In<TInFunc_TestReversible>();
    additive = &In<TInFunc_AdditiveAnalytic>();
    detalization = &In<TInFunc_DetalizationEx>();
    plain = &In<TInFunc_TestPlain>();
    auto out = std::make_unique<TReversibleOutDecl>(TOutFunc_TestReversible::StaticClass(),
                                                    lists_[fkOutgoing].Count() + 1);
    // The plain pointer goes into the list before the move; afterwards out is null and the list
    // would receive a null entry.
    lists_[fkOutgoing].items.push_back(out.get());
    owned_.push_back(std::move(out));
  }
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    // The kind is used directly as the index into the three lists, so a value outside
    // fkIncoming..fkSource is refused before the array is read.
    if (kind < fkIncoming || kind > fkSource) CaseOutOfRange("AKind");
    return lists_[kind];
  }
  // Turns a class into the number that CreateFunc expects for that kind, so the tests can name
  // functionals by class and don't depend on how many the base registry holds.
  int32_t Number(const TClassInfo& funcClass, int32_t kind) const {
    return IndexOfClass(&funcClass, kind);
  }

  // Non-owning pointers into owned_. They stay valid while the vectors grow, since the
  // declarations themselves live on the heap and don't move.
  TFlagInDecl* simpleEqual = nullptr;
  TFlagInDecl* reversible = nullptr;
  TFlagInDecl* additive = nullptr;
  TFlagInDecl* detalization = nullptr;
  TFlagInDecl* plain = nullptr;

 private:
  class TList : public TFuncDelcList {
   public:
    int32_t Count() const override { return static_cast<int32_t>(items.size()); }
    // Numbering starts at 1: GetItem(1) is items[0], and both 0 and Count() + 1 give null.
    const TFuncDecl* GetItem(int32_t n) const override {
      return n >= 1 && n <= Count() ? items[static_cast<size_t>(n - 1)] : nullptr;
    }
    std::vector<const TFuncDecl*> items;
  };
  // Registers an incoming functional under the next free number. The declaration must know its own
  // position: with four items in the list it is built with 5, and GetItem(5) then returns it. The
  // reference stays good after the move, because only the ownership changes hands.
  template <typename F>
  TFlagInDecl& In() {
    auto decl = std::make_unique<TFlagInDecl>(F::StaticClass(), lists_[fkIncoming].Count() + 1);
    TFlagInDecl& result = *decl;
    lists_[fkIncoming].items.push_back(decl.get());
    owned_.push_back(std::move(decl));
    return result;
  }

  TList lists_[3];
  std::vector<std::unique_ptr<TFuncDecl>> owned_;
};

// --- The declaration -----------------------------------------------------------------

// "Товар" (32) with "Цена" (5, a number) and "Заказ" (33) with "Цена" (5, a number);
// a single relation from Заказ to Товар gives Заказ "->Товар" (6) and Товар the list of
// its orders "/Заказ/" (6).
class MetaConstructorConnectionTest : public SourcesTest {
 protected:
  // The base fixture is set up first, then funcs_ replaces the function manager before any
  // calculation is assigned, so the numbers used by Calc and OutFunc match the registry that
  // creates the functionals.
  void SetUp() override {
    SourcesTest::SetUp();
    SetFuncManager(&funcs_);
    goods_ = NewClass("Товар"_cp);
    order_ = NewClass("Заказ"_cp);
    goodsPrice_ = AddAttr(*goods_, "Цена"_cp, decl_.GetType(kNumberIDT));
    price_ = AddAttr(*order_, "Цена"_cp, decl_.GetType(kNumberIDT));
    constructor_->CreateRelation(false, order_, 0, 0, 0, 0, 1, false, rkSingle, "/Заказ/"_cp,
                                 "->Товар"_cp, goods_);
    // CreateRelation makes both attributes itself, so they are looked up by the names passed to
    // it: the reference on the order and the list on the goods.
    toGoods_ = order_->FindAttr("->Товар"_cp);
    orders_ = goods_->FindAttr("/Заказ/"_cp);
  }

  void Calc(TAttr& attr, const TClassInfo& funcClass) {
    attr.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, funcs_.Number(funcClass, fkIncoming)));
  }
  // The route receives a plain pointer, so the functional is kept in held_ for the rest of the
  // test. Growing held_ moves the unique_ptr objects and not the functionals, and earlier pointers
  // stay valid.
  const TFunctional* OutFunc(const TClassInfo& funcClass) {
    held_.push_back(FuncManager().CreateFunc(fkOutgoing, funcs_.Number(funcClass, fkOutgoing)));
    return held_.back().get();
  }
  // A route of one step through the attribute to the last attribute.
  static std::unique_ptr<TMetaRoute> OneStep(int32_t stepIDA, int32_t lastIDA,
                                             const TFunctional* func = nullptr) {
    // The route is created with its last attribute, and the step before it is added afterwards.
    // OneStep(toGoods_, goodsPrice_) thus leads from an order over "->Товар" to the price of its
    // goods.
    auto route = TMetaRoute::CreateTo(lastIDA, false, func, 0);
    route->Path().AddStep(stepIDA, 0, false, 0, 0, false, 0);
    return route;
  }
  // Builds a connection without applying it, so that a test can still edit it, add a key route or
  // hand it straight to the activity correction. Element 0 addresses the attribute as a whole,
  // another value one unit of an array.
  std::unique_ptr<TConnection> NewConnection(TType* type, TAttr* target,
                                             std::unique_ptr<TMetaRoute> route,
                                             uint8_t activity = 0, int32_t element = 0) {
    auto c = std::make_unique<TConnection>(constructor_.get(), true);
    c->SetTargetElem(std::make_unique<TElemAddr>(type->IDT, target->IDA, element));
    c->InFuncKind = ifkCalculate;
    c->INParam = 1;
    c->ActivityMode = activity;
    c->SetSourceRoute(std::move(route));
    return c;
  }
  // Applied; answers the new socket.
  TSocket* Connect(TType* type, TAttr* target, std::unique_ptr<TMetaRoute> route,
                   uint8_t activity = 0, int32_t element = 0) {
    // The connection object ends with this function while the tests go on using the socket, which
    // therefore has to be read after Apply and before the return.
    auto c = NewConnection(type, target, std::move(route), activity, element);
    c->Apply();
    return c->GetSocket();
  }
  // Rebuilds a connection from the address of a stored socket. Tests use it to check what the
  // declaration really holds, not what the connection object held before it was applied.
  std::unique_ptr<TConnection> Read(const TType* type, const TAttr* attr, const TSocket* socket) {
    return TCustomSource::CreateByAddr<TConnection>(
        constructor_.get(), true, std::make_unique<TSocketAddr>(type->IDT, attr->IDA, socket->IDS));
  }
  // Takes the log size noted before an action and returns the lines added since: with 5 lines
  // before and 7 now, the last two. The log must not have been shortened in between, or the start
  // would lie past the end.
  std::vector<std::string> LogSince(size_t from) {
    std::vector<std::string> lines = Log();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  }

  // Declared before held_, so the functionals in held_ are destroyed while their registry still
  // exists.
  TConnectionRegistry funcs_;
  std::vector<std::unique_ptr<TFuncEx>> held_;  // the functionals routes point at
  TType* goods_ = nullptr;
  TType* order_ = nullptr;
  TAttr* goodsPrice_ = nullptr;
  TAttr* price_ = nullptr;
  TAttr* toGoods_ = nullptr;
  TAttr* orders_ = nullptr;
};

// --- Reverse sockets -------------------------------------------------------------------

TEST_F(MetaConstructorConnectionTest, AReverseSocketNeedsACalculationParameterAndASourceThatTakeIt) {
  Calc(*price_, TInFunc_TestReversible::StaticClass());
  // Both prices get the same functional in this test and so share this one parameter: the flags
  // set here decide for price_ and for goodsPrice_ alike.
  TFlagParam& param = funcs_.reversible->P1();
  param.canReverse = true;
  TSocket* reversible = Connect(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA,
                                                        OutFunc(TOutFunc_TestReversible::StaticClass())));
  TSocket* plainOut = Connect(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA));
  // Товар.Цена summed over the list of orders: a list transport.
  Calc(*goodsPrice_, TInFunc_TestReversible::StaticClass());
  TSocket* overList = Connect(goods_, goodsPrice_, OneStep(orders_->IDA, price_->IDA,
                                                           OutFunc(TOutFunc_TestReversible::StaticClass())));
  ASSERT_NE(reversible, nullptr);
  ASSERT_NE(overList, nullptr);

  // An empty Refusal stands for an allowed reverse. It supplies both expectations, the returned
  // answer and the message.
  struct Case {
    const char* Name;
    const TType* Type;
    const TAttr* Attr;
    const TSocket* Socket;
    std::function<void()> Setup;
    std::string Refusal;
  };
  const std::vector<Case> cases = {
      {"a transport socket", order_, toGoods_, reversible->GetS, [] {},
       "только для входящего main сокета"_cp},
      {"a parameter that cannot reverse", order_, price_, reversible, [&] { param.canReverse = false; },
       "параметр не может отработать реверс"_cp},
      {"an outgoing functional that takes no reverse", order_, price_, plainOut, [] {},
       "исходящий функционал не может принять реверс"_cp},
      {"a list transport without iterative reverse", goods_, goodsPrice_, overList, [] {},
       "путь к источнику идет через списковый транспорт, но параметр не поддерживает "
       "итеративный реверс"_cp},
      {"a list transport with iterative reverse", goods_, goodsPrice_, overList,
       [&] { param.iterativeReverse = true; }, ""},
      {"the reversible source", order_, price_, reversible, [] {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the same flags. Without this, canReverse = false from the second case
    // would carry over, and the third would be refused for the parameter and never reach the check
    // of the outgoing functional.
    param.canReverse = true;
    param.iterativeReverse = false;
    c.Setup();
    // The preset text shows that the message is written on success too: an allowed reverse must
    // replace "?" with an empty string.
    std::string message = "?";
    EXPECT_EQ(constructor_->CanMakeReverse(c.Type->IDT, c.Attr->IDA, message, c.Socket->IDS),
              c.Refusal.empty());
    EXPECT_EQ(message, c.Refusal);
  }
  param.iterativeReverse = false;
  const size_t before = Log().size();
  // The last case left canReverse on and iterativeReverse is off, so the list transport is the one
  // reason left to refuse. MakeReverse reports it in the log behind its own prefix and doesn't
  // throw.
  constructor_->MakeReverse(goods_->IDT, goodsPrice_->IDA, overList->IDS);
  EXPECT_FALSE(overList->HasOption(TSocket::REVERSE)) << "refused, nothing changes";
  EXPECT_EQ(LogSince(before),
            std::vector<std::string>{"реверс не может быть назначен сокету ... "_cp +
                                     "путь к источнику идет через списковый транспорт, но параметр "
                                     "не поддерживает итеративный реверс"_cp});
  // The depth is compared around a check on a socket number that does not exist, to show that the
  // early way out leaves the alteration nesting as it was.
  const int32_t deep = constructor_->AlterationDeep();
  std::string message;
  EXPECT_FALSE(constructor_->CanMakeReverse(order_->IDT, price_->IDA, message, 99))
      << "no socket there";
  EXPECT_EQ(constructor_->AlterationDeep(), deep);
}

TEST_F(MetaConstructorConnectionTest, MakingReverseKeepsOneReverseSocketPerUnit) {
  Calc(*price_, TInFunc_TestReversible::StaticClass());
  funcs_.reversible->P1().canReverse = true;
  struct Case {
    bool Array;
    bool UnitZeroCleared;
  };
  // In the array, first and second belong to unit 2 and wholeArray to element 0, so wholeArray
  // keeps its reverse flag. For a single value all three have element 0, which makes them one
  // unit, and both earlier flags must go.
  for (const Case& c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.Array ? "an array" : "a single value");
    price_->Physic = c.Array ? MakePhysics(true, 0, false, false) : 0;
    price_->ElementCount = c.Array ? 2 : 0;
    auto reversibleRoute = [&] {
      return OneStep(toGoods_->IDA, goodsPrice_->IDA, OutFunc(TOutFunc_TestReversible::StaticClass()));
    };
    TSocket* first = Connect(order_, price_, reversibleRoute(), 0, c.Array ? 2 : 0);
    TSocket* wholeArray = Connect(order_, price_, reversibleRoute(), 0, 0);
    TSocket* second = Connect(order_, price_, reversibleRoute(), 0, c.Array ? 2 : 0);
    // The flags are set directly, past MakeReverse, because for a single value two reverse sockets
    // in one unit is a state that MakeReverse would not produce.
    first->SetOption(TSocket::REVERSE, true);
    wholeArray->SetOption(TSocket::REVERSE, true);
    constructor_->MakeReverse(order_->IDT, price_->IDA, second->IDS);
    EXPECT_TRUE(second->HasOption(TSocket::REVERSE));
    EXPECT_FALSE(first->HasOption(TSocket::REVERSE)) << "the same unit";
    EXPECT_EQ(!wholeArray->HasOption(TSocket::REVERSE), c.UnitZeroCleared);

    const size_t before = Log().size();
    constructor_->MakeReverse(order_->IDT, price_->IDA, second->IDS);
    EXPECT_EQ(LogSince(before), std::vector<std::string>{"сокет уже реверсный"_cp});
    constructor_->ClearReverse(order_->IDT, price_->IDA, second->IDS);
    EXPECT_FALSE(second->HasOption(TSocket::REVERSE));
    constructor_->ClearReverse(order_->IDT, price_->IDA, second->IDS);
    // The log position dates from before the repeated MakeReverse, so its line is in this slice as
    // well; the last line is the one that belongs to the second ClearReverse.
    EXPECT_EQ(LogSince(before).back(), "сокет не обладает признаком реверса"_cp);
    // The sockets stay on price_ for the next pass. A flag left on wholeArray would put an extra
    // reverse socket into the unit that the single value pass examines.
    for (TSocket* s : {first, wholeArray, second}) s->SetOption(TSocket::REVERSE, false);
  }
}

// --- Automatic activity ----------------------------------------------------------------

TEST_F(MetaConstructorConnectionTest, TheAutomaticActivityOfAConnection) {
  TAttr* dynamicAttr = AddAttr(*order_, "Остаток"_cp, decl_.GetType(kNumberIDT));
  dynamicAttr->Store = sf_dynamic;
  TAttr* total = AddAttr(*goods_, "Сумма"_cp, decl_.GetType(kNumberIDT));
  for (TAttr* attr : {price_, dynamicAttr}) SetCalc(*attr, kInNumAdditive);
  SetCalc(*total, kInNumAdditive);
  // Edit runs after the connection is built and sets the starting state; Changed, Activity and
  // ResetCount are what must hold after the correction.
  struct Case {
    const char* Name;
    TType* Type;
    TAttr* Target;
    std::function<std::unique_ptr<TMetaRoute>()> Route;
    std::function<void(TConnection&)> Edit;
    bool Changed;
    uint8_t Activity;
    int32_t ResetCount;
  };
  auto none = [](TConnection&) {};
  // The table fixes when ResetCount becomes 1: for a step over a single reference with a list as
  // its way back, on a connection that isn't passive. A wrong 1 on a list step drops to 0, and a
  // value that is already right reports no change. A dynamic target or a close context turns
  // activity 0 into 2 and leaves the count at 0.
  const std::vector<Case> cases = {
      {"a single reference whose way back is a list", order_, price_,
       [&] { return OneStep(toGoods_->IDA, goodsPrice_->IDA); }, none, true, 0, 1},
      {"already flagged", order_, price_, [&] { return OneStep(toGoods_->IDA, goodsPrice_->IDA); },
       [](TConnection& c) { c.SourceRoute->ResetCount = 1; }, false, 0, 1},
      {"a list step", goods_, total, [&] { return OneStep(orders_->IDA, price_->IDA); },
       [](TConnection& c) { c.SourceRoute->ResetCount = 1; }, true, 0, 0},
      {"a passive connection", order_, price_, [&] { return OneStep(toGoods_->IDA, goodsPrice_->IDA); },
       [](TConnection& c) { c.ActivityMode = 2; }, false, 2, 0},
      {"no step", order_, price_, [] { return TMetaRoute::CreateTo(6, false, nullptr, 0); }, none,
       false, 0, 0},
      {"a dynamic target", order_, dynamicAttr,
       [&] { return OneStep(toGoods_->IDA, goodsPrice_->IDA); }, none, true, 2, 0},
      {"a close context", order_, price_, [&] { return OneStep(toGoods_->IDA, goodsPrice_->IDA); },
       [](TConnection& c) { c.InFuncKind = ifkCloseCtx; }, true, 2, 0},
      {"a functional not corrected", order_, price_,
       [&] { return OneStep(toGoods_->IDA, goodsPrice_->IDA); },
       [&](TConnection&) { Calc(*price_, TInFunc_TestPlain::StaticClass()); }, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // An Edit may give price_ another functional, as the last case does, so the additive one is
    // put back before each case, and before its Edit.
    SetCalc(*price_, kInNumAdditive);
    auto connection = NewConnection(c.Type, c.Target, c.Route());
    c.Edit(*connection);
    // Starts as the opposite of the expected answer, so the check also fails if the correction
    // leaves the variable untouched when nothing changes.
    bool changed = !c.Changed;
    constructor_->Connection_Transport_Auto_Activity(*connection, changed);
    EXPECT_EQ(changed, c.Changed);
    EXPECT_EQ(connection->ActivityMode, c.Activity);
    EXPECT_EQ(connection->SourceRoute->ResetCount, c.ResetCount);
  }

  // Always-active parameters are made passive; detalization makes active ones unset.
  Calc(*price_, TInFunc_DetalizationEx::StaticClass());
  funcs_.detalization->P1().detalizationActive = true;
  auto detail = NewConnection(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA));
  bool changed = false;
  constructor_->Connection_Transport_Auto_Activity(*detail, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(detail->ActivityMode, 1);
  // detalizationActive is still set from the step above, where it alone turned activity 0 into 1.
  // The result 2 therefore shows that alwaysActive takes precedence.
  funcs_.detalization->P1().alwaysActive = true;
  auto always = NewConnection(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA));
  constructor_->Connection_Transport_Auto_Activity(*always, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(always->ActivityMode, 2);

  // An additive analytic over one: the route takes the additive outgoing functional.
  Calc(*price_, TInFunc_AdditiveAnalytic::StaticClass());
  // Target and source must both be additive analytics. The route is built without an outgoing
  // functional, so the one found on its last element was put there by the correction.
  Calc(*goodsPrice_, TInFunc_AdditiveAnalytic::StaticClass());
  auto additive = NewConnection(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA));
  constructor_->Connection_Transport_Auto_Activity(*additive, changed);
  EXPECT_TRUE(changed);
  ASSERT_NE(additive->SourceRoute->Last().Func, nullptr);
  EXPECT_EQ(additive->SourceRoute->Last().Func->ClassName(), "TOutFunc_AdditiveAnalytic");
}

TEST_F(MetaConstructorConnectionTest, AnAppliedConnectionCarriesItsCorrectedActivity) {
  SetCalc(*price_, kInNumAdditive);
  TSocket* socket = Connect(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA));
  ASSERT_NE(socket, nullptr);
  // The route was built with ResetCount 0, so the flag on the get step comes from the correction
  // made while the connection was applied. Reading the connection back turns that flag into a
  // count of 1 again.
  EXPECT_TRUE(socket->GetS->HasOption(TSocket::RESET)) << "the get step resets";
  EXPECT_EQ(Read(order_, price_, socket)->SourceRoute->ResetCount, 1);

  // The target became dynamic behind the constructor's back: one correction, applied.
  price_->Store = sf_dynamic;
  size_t before = Log().size();
  constructor_->CorrectConnections();
  std::vector<std::string> lines = LogSince(before);
  const std::string line =
      Format("Осуществлена коррекция соединения: %d(Заказ).5(Цена).%d Func=TInFunc_NumAdditive "
             "Param=p1"_cp,
             {order_->IDT, socket->IDS});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << "logged once";
  // The socket is looked up again by its number, so the check reads what the declaration holds
  // after the correction.
  TSocket* now = order_->Attrs()->GetAttr(price_->IDA)->Sockets()->GetSocket(socket->IDS);
  EXPECT_EQ(Read(order_, price_, now)->ActivityMode, 2);

  before = Log().size();
  // The correction must reach a stable state in one pass; a second pass that still logged would
  // mean that it keeps rewriting the same connection.
  constructor_->CorrectConnections();
  EXPECT_TRUE(LogSince(before).empty()) << "corrected metadata is left alone";
}

// --- Locker sockets ----------------------------------------------------------------------

TEST_F(MetaConstructorConnectionTest, ALockerSourceOfAnEqualityWithoutUnsetIsFixedWhenBuilt) {
  TAttr* open = AddAttr(*order_, "Остаток"_cp, decl_.GetType(kNumberIDT));
  // The default functional is the starting point that needs the fix. Connecting a source with the
  // logic locker functional makes CreateConnection switch the attribute to TInFunc_AnySimpleEqual
  // and log one line.
  SetCalc(*price_, kInDefault);
  const size_t before = Log().size();
  std::unique_ptr<TSocketAddr> addr = constructor_->CreateConnection(
      0, order_, ifkCalculate, nullptr, nullptr, false, OutFunc(TOutFunc_EqualWithLogicLocker::StaticClass()),
      0, open->IDA, false, 1, 0, price_->IDA);
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(ClassNameOf(price_->CalcFunc()), "TInFunc_AnySimpleEqual");
  EXPECT_EQ(LogSince(before),
            std::vector<std::string>{"Заказ.Цена: автоматическая корректировка функционала"_cp});
  TSocket* socket = addr->GetSocket(decl_);
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->GetA, open);
  EXPECT_EQ(socket->INParam, 1);

  EXPECT_EQ(constructor_->FindLockerSocketsToFix()->Count(), 0);
  // Puts the default functional back under the existing locker socket. This recreates the state
  // that the constructor repairs on creation, so that the search has something to find.
  SetCalc(*price_, kInDefault);
  std::unique_ptr<TAddrList> list = constructor_->FindLockerSocketsToFix();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_TRUE(list->GetItem(1)->IsEqual(*addr));
  EXPECT_TRUE(constructor_->NeedsLockerFix(order_, price_->IDA, socket->IDS));
  // Any other outgoing functional, or another incoming one, needs nothing.
  socket->GetS->SetFunc(std::unique_ptr<TFunctional>(FuncManager().CreateFunc(fkOutgoing, kOutAtomEqual)));
  EXPECT_FALSE(constructor_->NeedsLockerFix(order_, price_->IDA, socket->IDS));
  SetCalc(*price_, kInNumAdditive);
  EXPECT_FALSE(constructor_->NeedsLockerFix(order_, price_->IDA, socket->IDS));

  // Without the equality functional registered the attribute keeps its calculation.
  SetFuncManager(&registry_);
  // registry_ lacks TInFunc_AnySimpleEqual, so the fix has to fail before it touches the
  // attribute. The functional set just above is still in place afterwards, which is checked once
  // funcs_ is back.
  EXPECT_EQ(ErrorOf([&] { constructor_->FixLockerSocket(order_->IDT, price_->IDA, socket->IDS); }),
            "функционал TInFunc_AnySimpleEqual не зарегистрирован"_cp);
  SetFuncManager(&funcs_);
  EXPECT_EQ(ClassNameOf(price_->CalcFunc()), "TInFunc_NumAdditive");
}

// --- Socket optimisation -------------------------------------------------------------------

TEST_F(MetaConstructorConnectionTest, DeadSocketSlotsGoOnlyWhenDeadInTheWholeFamily) {
  // Заказ.Цена: 1 live, 2 deleted, 3 a hole; "Срочный заказ" redefines it with a live
  // socket of its own in slot 3 and shares the others. Заказ.Счёт: twelve holes.
  TAttr* account = AddAttr(*order_, "Счёт"_cp, decl_.GetType(kNumberIDT));
  // The descendant inherits the attributes of the order one by one, except "Цена", which it gets
  // as a copy of its own. That copy has its own socket list, and slots with the same number in
  // both lists form one family.
  TType* urgent = AddType(decl_, "Срочный заказ"_cp, tkClass, {order_->IDT});
  TSocket* live = AddSocket(*price_);
  TSocket* gone = AddSocket(*price_);
  gone->isDeleted = true;
  AddSocket(*price_, srsHole);
  TAttr* own = nullptr;
  for (int32_t ida = 1; ida <= order_->AttrCount(); ++ida) {
    if (ida != price_->IDA) {
      InheritAttr(*urgent, *order_, ida);
      continue;
    }
    // The copy is released from its unique_ptr to be handed to the attribute list; own remains as
    // a plain pointer for the checks.
    own = price_->CopyForRedefinition().release();
    urgent->Attrs()->Add(amrsRedefined, own, order_->IDT);
  }
  TSocket* ownLive = new TSocket(&decl_);
  own->Sockets()->SetRecord(3, ownLive, srsBase);
  for (int32_t n = 0; n < 12; ++n) AddSocket(*account, srsHole);

  const size_t before = Log().size();
  // Slot 2 of "Цена" is dead in both types and goes; slot 3 is a hole in the order but live in the
  // descendant, so it stays in both and becomes slot 2. With the twelve holes of "Счёт" that makes
  // 1 + 12 = 13 places, the slot shared by both types being counted once.
  constructor_->OptimizeSockets();
  const std::vector<std::string> lines = LogSince(before);
  EXPECT_EQ(price_->SocketCount(), 2);
  EXPECT_EQ(price_->Sockets()->GetSocket(1), live);
  EXPECT_EQ(price_->Sockets()->GetState(2), srsHole) << "kept: live in the descendant";
  EXPECT_EQ(own->SocketCount(), 2);
  EXPECT_EQ(own->Sockets()->GetSocket(2), ownLive);
  // A socket carries its own number, which has to follow it from slot 3 to slot 2.
  EXPECT_EQ(ownLive->IDS, 2);
  EXPECT_EQ(account->SocketCount(), 0);
  for (const std::string& line :
       {"------------Оптимизация сокетов--------------"_cp, "Оптимизировано: 10 сокетов"_cp,
        "Оптимизировано 13 сокетных мест."_cp,
        "------------Оптимизация сокетов завершена--------------"_cp})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  EXPECT_EQ(constructor_->AlterationDeep(), 1) << "its session is closed";

  const size_t again = Log().size();
  constructor_->OptimizeSockets();
  const std::vector<std::string> second = LogSince(again);
  // Lines are matched from their first character. The opening and closing banners begin with
  // dashes and may appear again without being counted.
  EXPECT_EQ(std::count_if(second.begin(), second.end(),
                          [](const std::string& l) { return l.find("Оптимизировано"_cp) == 0; }),
            0)
      << "nothing more to remove";
}

// --- Contexts ----------------------------------------------------------------------------

TEST_F(MetaConstructorConnectionTest, OpenContextsAreCollectedAlongTheSourcesAndClosedAgain) {
  // Заказ: Итог <- Цена (no step) <- Товар.Цена over the reference; the key links of the
  // two connections read the open contexts Контекст and Склад.
  TAttr* context = AddAttr(*order_, "Контекст"_cp, decl_.GetType(kNumberIDT));
  TAttr* storeContext = AddAttr(*goods_, "Склад"_cp, decl_.GetType(kNumberIDT));
  context->Store = sf_openctx;
  storeContext->Store = sf_openctx;
  TAttr* total = AddAttr(*order_, "Итог"_cp, decl_.GetType(kNumberIDT));
  SetCalc(*total, kInNumAdditive);
  SetCalc(*price_, kInNumAdditive);
  // The key route is added before Apply, since the open contexts are found through the key links
  // and not through the source route.
  auto keyed = [&](TType* type, TAttr* target, std::unique_ptr<TMetaRoute> route,
                   std::unique_ptr<TMetaRoute> key) {
    auto c = NewConnection(type, target, std::move(route));
    c->SetTargetParamRoute(std::move(key));
    c->Apply();
    return c->GetSocket();
  };
  keyed(order_, total, TMetaRoute::CreateTo(price_->IDA, false, nullptr, 0),
        TMetaRoute::CreateTo(context->IDA, false, nullptr, 0));
  keyed(order_, price_, OneStep(toGoods_->IDA, goodsPrice_->IDA),
        OneStep(toGoods_->IDA, storeContext->IDA));

  std::unique_ptr<TAddrList> list;
  // The list starts as null and is created by the call. The walk goes from "Итог" to its source
  // "Цена" and on, so the context of the nearer connection comes first, and the comparison below
  // checks that order too.
  constructor_->CollectOpenContexts(order_, total->IDA, nullptr, false, list, 0);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> found;
  for (int32_t n = 1; n <= list->Count(); ++n) found.push_back(list->GetItem(n)->GetText(decl_));
  EXPECT_EQ(found, (std::vector<std::string>{"Заказ.Контекст"_cp, "Товар.Склад"_cp}));

  // A close-context connection of Итог naming Контекст takes it out again.
  std::unique_ptr<TSocketAddr> closeAddr = constructor_->CreateCloseContextConnection(
      context->UID, order_, false, false, 0, context->IDA, 0, total->IDA);
  ASSERT_NE(closeAddr, nullptr);
  TSocket* close = total->Sockets()->GetSocket(closeAddr->IDS);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->isIn() && close->isMain());
  EXPECT_EQ(close->InFuncKind, ifkCloseCtx);
  // In this socket INParam holds the UID of the context attribute, whereas for the calculation
  // sockets built here it is the parameter number 1.
  EXPECT_EQ(close->INParam, context->UID);
  std::unique_ptr<TAddrList> closed;
  constructor_->CollectOpenContexts(order_, total->IDA, nullptr, true, closed, 0);
  ASSERT_EQ(closed->Count(), 1);
  EXPECT_EQ(closed->GetItem(1)->GetText(decl_), "Товар.Склад"_cp);

  // An array is walked unit by unit: each unit's sources count.
  TAttr* perUnit = AddAttr(*order_, "По складам"_cp, decl_.GetType(kNumberIDT),
                           MakePhysics(true, 0, false, false));
  perUnit->ElementCount = 2;
  SetCalc(*perUnit, kInNumAdditive);
  auto unitKeyed = [&](int32_t unit, std::unique_ptr<TMetaRoute> key) {
    auto c = NewConnection(order_, perUnit, TMetaRoute::CreateTo(goodsPrice_->IDA, false, nullptr, 0),
                           0, unit);
    // Replaces the route without a step that was passed to NewConnection, so both units read the
    // price of the goods over the reference.
    c->SetSourceRoute(OneStep(toGoods_->IDA, goodsPrice_->IDA));
    c->SetTargetParamRoute(std::move(key));
    c->Apply();
  };
  unitKeyed(1, TMetaRoute::CreateTo(context->IDA, false, nullptr, 0));
  unitKeyed(2, OneStep(toGoods_->IDA, storeContext->IDA));
  std::unique_ptr<TAddrList> units;
  constructor_->CollectOpenContexts(order_, perUnit->IDA, nullptr, false, units, 0);
  EXPECT_EQ(units->Count(), 2) << "both units";
  std::unique_ptr<TAddrList> second;
  // The last argument selects the unit: 0 above gathered the contexts of both units, while 2
  // leaves the one that the key of unit 2 reads.
  constructor_->CollectOpenContexts(order_, perUnit->IDA, nullptr, false, second, 2);
  ASSERT_EQ(second->Count(), 1);
  EXPECT_EQ(second->GetItem(1)->GetText(decl_), "Товар.Склад"_cp);

  std::unique_ptr<TAddrList> sockets;
  // Parameter 0 sets no filter on the context. The calculation socket of "Итог" is not listed,
  // just the closing one.
  constructor_->GetCloseContextSockets(order_, total->IDA, sockets, 0, 0);
  ASSERT_EQ(sockets->Count(), 1);
  EXPECT_TRUE(sockets->GetItem(1)->IsEqual(TSocketAddr(order_->IDT, total->IDA, close->IDS)));
  // The same list is passed again. It would hold 0 entries if the call emptied it first, and 2 if
  // the parameter were ignored.
  constructor_->GetCloseContextSockets(order_, total->IDA, sockets, context->UID + 1, 0);
  EXPECT_EQ(sockets->Count(), 1) << "another parameter adds nothing";
}

// --- Description ---------------------------------------------------------------------------

TEST_F(MetaConstructorConnectionTest, ASocketDescribesItselfOnOneLine) {
  TSocket* socket = AddSocket(*price_);
  socket->Kind = skMain;
  socket->Vector = svIn;
  socket->SetOption(TSocket::SET, true);
  socket->SetOption(TSocket::RESET, true);
  struct Case {
    const char* Name;
    std::function<void()> Edit;
    bool WithSource;
    std::string Text;
  };
  // The last part of the address is the unit of the socket, so this text fits the cases with
  // element 0; the deleted socket of unit 2 needs its own.
  const std::string link = "соединение к: [Заказ.Цена.0] "_cp;
  // The edits add up on one socket, so the order of the cases matters. The constant is still
  // deleted and of unit 2, yet its text shows neither. The unknown kind ends as an error message
  // inside the text, not as an exception to the caller.
  const std::vector<Case> cases = {
      {"an incoming main socket", [] {}, false, "   основн SR <- "_cp + link},
      {"with its source", [] {}, true, "   основн SR <- "_cp + link + " источник: [Цена]"_cp},
      {"of unit 2, deleted", [&] { socket->Element = 2; socket->isDeleted = true; }, false,
       "[DELETED]!  2 основн SR <- соединение к: [Заказ.Цена.2] "_cp},
      {"a constant", [&] { socket->Kind = skConstant; }, false, "<-конст конст ? ? ?"_cp},
      {"of an unknown kind", [&] { socket->Kind = 9; }, false,
       ". Ошибка при получении опиcания - CASE OUT OF RANGE: Socket.Kind"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Edit();
    std::string text;
    constructor_->DescribeSocket(order_->IDT, price_->IDA, text, c.WithSource, socket->IDS);
    EXPECT_EQ(text, c.Text);
  }
}

}  // namespace zn::test::connections
