// Socket edits of the modification session: new sockets carried down the subtree and
// their addresses, changes only through the owner, moving sockets and the queued
// recomputation of source activity, number clashes between inheritance paths, embedding
// paths, and the source-activity rule against stand-in functionals whose answers each
// case sets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/tests/MetaStructAlterationFixture.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::AlterationTest;
using test::ErrorOf;

// --- Stand-in functionals ----------------------------------------------------------

// What the stand-ins answer; each case sets what it needs.
struct TAnswers {
  TType* ParamType = nullptr;
  uint8_t ParamShapes = 0xFF;
  int32_t ParamMode = 0;
  bool AcceptsUnset = false;
};
TAnswers gAnswers;

// The permissions of the parameter, each as the case sets it.
class TActParam : public test::TTestInParam {
 public:
  TActParam() : TTestInParam("p", 1) {}
  bool AllowsReverse() const override { return allowsReverse; }
  bool AllowsReverseList() const override { return allowsReverseList; }
  bool WaivesUnset() const override { return waivesUnset; }
  bool WaivesReset() const override { return waivesReset; }
  bool AllowsSetEnd() const override { return allowsSetEnd; }

  bool allowsReverse = false, allowsReverseList = false;
  bool waivesUnset = false, waivesReset = false, allowsSetEnd = false;
};

class TActParams : public TInParamList {
 public:
  int32_t Count() const override { return 1; }
  const TInParam* GetParam(int32_t n) const override { return n == 1 ? &param : nullptr; }
  TActParam param;
};

class TActInDecl : public test::TTestDecl<TInFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  uint8_t TargetShapes() const override { return 252; }
  const TInParamList& Params() const override { return params; }
  bool FitsTarget(const TFuncPnt&) const override { return true; }
  TActParams params;
};

class TActOutDecl : public test::TTestOutFuncDecl {
 public:
  using TTestOutFuncDecl::TTestOutFuncDecl;
  bool RefusesSetEnd() const override { return refusesSetEnd; }
  bool AllowsMode1() const override { return allowsMode1; }
  bool refusesSetEnd = false, allowsMode1 = false;
};

// The calculating functional whose parameter 1 the sockets feed.
class TActCalc : public test::TTestCalcFunc {
  ZN_CLASS(TActCalc, TCalcIncomingFunc)

 public:
  TType* GetParamType(int32_t, const TFuncPnt& point) const override {
    EXPECT_NE(point.GetAttr(), nullptr) << "the point is set before the call";
    return gAnswers.ParamType;
  }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return gAnswers.ParamShapes; }
  int32_t GetParamMode(int32_t) const override { return gAnswers.ParamMode; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return gAnswers.AcceptsUnset; }
};

// A functional of another, unrelated class.
class TActOther : public test::TTestCalcFunc {
  ZN_CLASS(TActOther, TCalcIncomingFunc)
};

class TActOut : public test::TTestOutFunc {
  ZN_CLASS(TActOut, TOutgoingFunc)
};

// --- Fixtures ----------------------------------------------------------------------

// Doc (32, a class) with "sum" (IDA 5, a number, calculated by TActCalc) and "src" (6, a
// number); D (33) under Doc. The source M (main, in, on sum, parameter 1) reads O (main,
// out, on src, with an outgoing TActOut).
class AlterationActivityTest : public AlterationTest {
 protected:
  void SetUp() override {
    AlterationTest::SetUp();
    Build();
  }
  void Build() {
    gAnswers = TAnswers();
    alt_.reset();
    decl_ = std::make_unique<TDeclaration>();
    test::AddStandardTypes(*decl_);
    alt_ = NewSession(*decl_);
    inDecl = std::make_unique<TActInDecl>(TActCalc::StaticClass(), 1);
    outDecl = std::make_unique<TActOutDecl>(TActOut::StaticClass(), 1);
    gAnswers.ParamType = &Type(15);
    doc = AddType(*decl_, "Doc", tkClass, {29});
    d = AddType(*decl_, "D", tkClass, {32});
    test::Fill(*doc, 4);
    sum = AddAttr(*doc, "sum", &Type(15));
    src = AddAttr(*doc, "src", &Type(15));
    for (int32_t ida = 1; ida <= 6; ++ida) test::InheritAttr(*d, *doc, ida);
    sum->SetCalcFunc(Calc<TActCalc>());
    O = AddSocket(*src);
    O->Kind = skMain;
    O->Vector = svOut;
    auto out = std::make_unique<TActOut>();
    out->Bind(outDecl.get());
    O->SetFunc(std::move(out));
    M = Source();
  }
  template <typename F>
  std::unique_ptr<TFunctional> Calc() {
    auto func = std::make_unique<F>();
    func->Bind(inDecl.get());
    return func;
  }
  // A new source on sum reading O; answers it.
  TSocket* Source() {
    TSocket* s = AddSocket(*sum);
    s->Kind = skMain;
    s->Vector = svIn;
    s->InFuncKind = ifkCalculate;
    s->INParam = 1;
    s->GetA = src;
    s->GetS = O;
    return s;
  }
  TActParam& Param() { return inDecl->params.param; }
  // O becomes a get transport (narrowed to Doc itself) carrying the option; with
  // further, O reads on from a plain outgoing socket of src.
  void Unsetting(int32_t option, bool further) {
    O->Kind = skTrpGet;
    O->Mst = doc;
    O->SetOption(option, true);
    if (!further) return;
    TSocket* next = AddSocket(*src);
    next->Vector = svOut;
    O->GetA = src;
    O->GetS = next;
  }

  std::unique_ptr<TActInDecl> inDecl;
  std::unique_ptr<TActOutDecl> outDecl;
  TType *doc, *d;
  TAttr *sum, *src;
  TSocket *O, *M;
};

TEST_F(AlterationActivityTest, TheSourceRuleCombinesTheFunctionalsAnswers) {
  struct TCase {
    const char* What;
    std::function<void()> Setup;
    bool Active;
  };
  const std::vector<TCase> cases = {
      {"all fits", [this] {}, true},
      {"no functional", [this] { sum->SetCalcFunc(nullptr); }, false},
      {"a competitor", [this] { Source(); }, false},
      {"a competitor, several accepted",
       [this] {
         Source();
         Param().acceptsSeveral = true;
       },
       true},
      {"a passive competitor", [this] { sum->Sockets()->SetPassive(Source()->IDS, 1); }, true},
      {"reverse", [this] { M->SetOption(TSocket::REVERSE, true); }, false},
      {"reverse allowed",
       [this] {
         M->SetOption(TSocket::REVERSE, true);
         Param().allowsReverse = true;
       },
       true},
      {"another parameter type", [this] { gAnswers.ParamType = &Type(10); }, false},
      {"a narrower number required", [this] { gAnswers.ParamType = &Type(27); }, true},
      {"shapes not accepted", [this] { gAnswers.ParamShapes = 168; }, false},
      {"mode 1", [this] { gAnswers.ParamMode = 1; }, false},
      {"mode 1 served",
       [this] {
         gAnswers.ParamMode = 1;
         outDecl->allowsMode1 = true;
       },
       true},
      {"a set end refused",
       [this] {
         O->SetOption(TSocket::SET, true);
         outDecl->refusesSetEnd = true;
       },
       false},
      {"an unsetting transport", [this] { Unsetting(TSocket::UNSET, false); }, false},
      {"an unsetting transport the functional accepts",
       [this] {
         Unsetting(TSocket::UNSET, false);
         gAnswers.AcceptsUnset = true;
       },
       true},
      {"a resetting step that does not unset",
       [this] {
         Unsetting(TSocket::RESET, true);
         gAnswers.AcceptsUnset = true;
       },
       false},
      {"a resetting step, unsetting waived",
       [this] {
         Unsetting(TSocket::RESET, true);
         gAnswers.AcceptsUnset = true;
         Param().waivesUnset = true;
       },
       true},
      {"a set end allowed",
       [this] {
         O->SetOption(TSocket::SET, true);
         outDecl->refusesSetEnd = true;
         Param().allowsSetEnd = true;
       },
       true},
  };
  for (const TCase& c : cases) {
    Build();
    c.Setup();
    EXPECT_EQ(alt_->CanSocketBeActive(*doc, 5, M->IDS), c.Active) << c.What;
  }
}

TEST_F(AlterationActivityTest, ACloseContextSourceNeedsRelatedValueTypes) {
  // The socket names the closing attribute by its UID; the end of its chain must carry
  // a value of a related type.
  TAttr* owner = AddAttr(*doc, "owner", doc);
  TAttr* other = AddAttr(*doc, "other", &Type(10));
  src->AType = d;
  M->InFuncKind = ifkCloseCtx;
  M->INParam = owner->UID;
  EXPECT_TRUE(alt_->CanActivateSource(*doc, 5, M->IDS));
  M->INParam = other->UID;
  EXPECT_FALSE(alt_->CanActivateSource(*doc, 5, M->IDS));
  M->INParam = 0;
  EXPECT_FALSE(alt_->CanActivateSource(*doc, 5, M->IDS));
}

TEST_F(AlterationActivityTest, AnInheritedSourceNeedsAFunctionalOfItsDeclaringKind) {
  // D shares Doc's attribute: the socket is Doc's own, whatever the functional.
  sum->SetCalcFunc(nullptr);
  EXPECT_TRUE(alt_->CanSocketBeActive(*d, 5, M->IDS));
  EXPECT_FALSE(alt_->CanSocketBeActive(*doc, 5, M->IDS));
  // D's own copy with a functional of another class cannot use Doc's socket.
  Build();
  TAttr* own = alt_->RedefineAttr(*d, 5, amrsRedefined);
  EXPECT_TRUE(alt_->CanSocketBeActive(*d, 5, M->IDS));
  own->SetCalcFunc(Calc<TActOther>());
  EXPECT_FALSE(alt_->CanSocketBeActive(*d, 5, M->IDS));
}

TEST_F(AlterationActivityTest, SourcesAreIndependentWhenTheirElementsOrPathsPart) {
  TSocket* second = Source();
  const int32_t m = M->IDS, s2 = second->IDS;
  EXPECT_EQ(ErrorOf([&] { alt_->SourcesIndependent(*doc, 5, m, m); }), "AIDS1 = AIDS2");
  AddSocket(*src);  // O and this one are no sources
  EXPECT_EQ(ErrorOf([&] { alt_->SourcesIndependent(*doc, 6, 1, 2); }),
            "not SocketIsSource(Socket1)");
  TSocket* out = AddSocket(*sum);
  EXPECT_EQ(ErrorOf([&] { alt_->SourcesIndependent(*doc, 5, m, out->IDS); }),
            "not SocketIsSource(Socket2)");

  // The same chain: not independent. Different elements of an array: independent;
  // element numbers from 256 on never count as the same.
  EXPECT_FALSE(alt_->SourcesIndependent(*doc, 5, m, s2));
  sum->Physic = 0x80;
  EXPECT_FALSE(alt_->SourcesIndependent(*doc, 5, m, s2));
  M->Element = 1;
  second->Element = 2;
  EXPECT_TRUE(alt_->SourcesIndependent(*doc, 5, m, s2));
  M->Element = second->Element = 300;
  EXPECT_TRUE(alt_->SourcesIndependent(*doc, 5, m, s2));
  M->Element = second->Element = 0;
  second->Kind = skConstant;
  EXPECT_FALSE(alt_->SourcesIndependent(*doc, 5, m, s2));
  second->Kind = skMain;

  // Through transports of two different inner references (7, 8): independent; through
  // the same reference to the same element: the chains go on and meet.
  TAttr* ref1 = AddAttr(*doc, "ref1", doc);
  TAttr* ref2 = AddAttr(*doc, "ref2", doc);
  auto via = [&](TSocket& source, TAttr* ref) {
    TSocket* trip = AddSocket(*ref);
    trip->Kind = skTrpGet;
    TSocket* far = AddSocket(*src);
    far->SetA = ref;
    far->SetS = trip;
    trip->GetA = src;
    trip->GetS = far;
    source.GetA = ref;
    source.GetS = trip;
  };
  via(*M, ref1);
  via(*second, ref2);
  EXPECT_TRUE(alt_->SourcesIndependent(*doc, 5, m, s2));
  via(*second, ref1);
  EXPECT_FALSE(alt_->SourcesIndependent(*doc, 5, m, s2));
  second->GetS->GetS->SetS->Element = 1;  // the far end sets another element
  EXPECT_TRUE(alt_->SourcesIndependent(*doc, 5, m, s2));
}

TEST_F(AlterationActivityTest, ReplacingAFunctionalByAnUnrelatedOneMakesItsSourcesPassive) {
  auto change = [&](const std::function<void(TAttrProps&)>& edit) {
    TAttrProps props;
    props.ReadFrom(*sum);
    edit(props);
    alt_->ChangeAttr(32, 5, props);
  };
  change([](TAttrProps& p) { p.Name = "total"; });
  EXPECT_EQ(sum->Name, "total");
  EXPECT_EQ(Sockets(32, 5).isPassive(M->IDS), 0);  // the same functional: still active
  change([](TAttrProps& p) { p.CalcFunc->DeclNo = 20; });
  EXPECT_EQ(sum->CalcFunc()->ClassType(), test::TInFunc_Direct::StaticClass());
  EXPECT_NE(Sockets(32, 5).isPassive(M->IDS), 0);
  EXPECT_NE(Sockets(33, 5).isPassive(M->IDS), 0);
}

// --- Adding, changing and moving sockets -------------------------------------------

// T (32) with its attribute 5; C (33) shares it, G (34) under C has its own copy.
class AlterationSocketTest : public AlterationTest {
 protected:
  void SetUp() override {
    AlterationTest::SetUp();
    NewUserType("T", tkStruct, {28});
    NewUserType("C", tkStruct, {32});
    NewUserType("G", tkStruct, {33});
    for (int32_t i = 1; i <= 5; ++i) NewAttr(32, "a" + std::to_string(i));
    alt_->RedefineAttr(Type(34), 5, amrsRedefined);
  }
  std::unique_ptr<TSocketProps> SourceProps() {
    auto props = std::make_unique<TSocketProps>();
    props->Kind = skMain;
    props->vector = svIn;
    props->InFuncKind = ifkCalculate;
    props->INParam = 1;
    return props;
  }
};

TEST_F(AlterationSocketTest, ANewSocketReachesEveryDescendantAndItsAddressResolvesToIt) {
  alt_->BeginUnfinished();
  std::unique_ptr<TSocketAddr> addr;
  alt_->AddSocket(32, 5, *SourceProps(), &addr);
  alt_->AddSocket(32, 5, *SourceProps());
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->IDT, 32);
  EXPECT_EQ(addr->IDA, 5);
  EXPECT_EQ(addr->IDS, 1);
  TSocket* socket = addr->GetSocket(*decl_);
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket, Sockets(32, 5).GetSocket(1));
  EXPECT_EQ(Sockets(32, 5).GetState(1), srsBase);
  EXPECT_EQ(socket->Kind, skMain);
  EXPECT_EQ(socket->INParam, 1);
  EXPECT_NE(socket->UID, 0);
  EXPECT_TRUE(socket->isUnfinished);
  EXPECT_EQ(alt_->UnfinishedSockets().size(), 2u);
  alt_->EndUnfinished();
  EXPECT_FALSE(socket->isUnfinished);
  // C shares T's attribute; G's own copy gets the socket as an inherited one.
  EXPECT_EQ(Attr(33, 5), Attr(32, 5));
  EXPECT_EQ(Sockets(34, 5).GetSocket(1), socket);
  EXPECT_EQ(Sockets(34, 5).GetState(1), srsInherited);
  EXPECT_EQ(Sockets(34, 5).GetSocket(2), Sockets(32, 5).GetSocket(2));
  EXPECT_EQ(alt_->MaxSocketCount(Type(32), 5), 2);

  // A new socket of G stays G's.
  alt_->AddSocket(34, 5, *SourceProps(), &addr, 4);
  EXPECT_EQ(addr->IDS, 4);
  EXPECT_EQ(Sockets(34, 5).GetState(3), srsHole);
  EXPECT_EQ(Sockets(34, 5).GetState(4), srsBase);
  EXPECT_EQ(Sockets(32, 5).Count(), 2);
  EXPECT_EQ(ErrorOf([&] { alt_->AddSocket(34, 5, *SourceProps(), nullptr, 4); }),
            "ошибка алгоритма"_cp);
}

TEST_F(AlterationSocketTest, ASocketIsChangedOnlyThroughItsOwner) {
  alt_->AddSocket(32, 5, *SourceProps());
  TSocket* socket = Sockets(32, 5).GetSocket(1);
  std::unique_ptr<TSocketProps> props = SourceProps();
  props->Element = 3;
  const char* const refused = "менять свойства можно только у базового сокета";
  EXPECT_EQ(ErrorOf([&] { alt_->ChangeSocket(34, 5, 1, *props); }), test::Cp(refused));
  // C reads T's socket as a base one in the attribute it shares with T.
  EXPECT_EQ(ErrorOf([&] { alt_->ChangeSocket(33, 5, 1, *props); }), test::Cp(refused));
  EXPECT_EQ(socket->Element, 0);
  alt_->ChangeSocket(32, 5, 1, *props);
  EXPECT_EQ(socket->Element, 3);
  EXPECT_EQ(Sockets(34, 5).GetSocket(1)->Element, 3);  // shared by the descendants
  // An unchanged record is no change, wherever it is applied.
  EXPECT_NO_THROW(alt_->ChangeSocket(34, 5, 1, *props));
  // Holes have nothing to change.
  const char* const hole = "нормо-дырка не ожидалась.";
  Attrs(32).Add(amrsHole, nullptr, 0);
  Sockets(32, 5).Add(srsHole, nullptr);
  EXPECT_EQ(ErrorOf([&] { alt_->ChangeSocket(32, 5, 2, *props); }), test::Cp(hole));
  EXPECT_EQ(ErrorOf([&] { alt_->AddSocket(32, 6, *props); }), test::Cp(hole));
  TAttrProps attrProps;
  EXPECT_EQ(ErrorOf([&] { alt_->ChangeAttr(32, 6, attrProps); }), test::Cp(hole));
}

TEST_F(AlterationSocketTest, MovingASocketRenumbersItInTheWholeSubtree) {
  alt_->AddSocket(32, 5, *SourceProps());
  TSocket* socket = Sockets(32, 5).GetSocket(1);
  alt_->MoveSocket(Type(32), 5, 1, 3);
  EXPECT_EQ(Sockets(32, 5).GetState(1), srsHole);
  EXPECT_EQ(Sockets(32, 5).GetSocket(3), socket);
  EXPECT_EQ(socket->IDS, 3);
  EXPECT_EQ(Sockets(34, 5).GetState(1), srsHole);
  EXPECT_EQ(Sockets(34, 5).GetSocket(3), socket);
  EXPECT_EQ(Sockets(34, 5).GetState(3), srsInherited);
  alt_->HoleSocketTree(Type(34), 5, 3);
  EXPECT_EQ(Sockets(34, 5).GetState(3), srsHole);
  EXPECT_EQ(Sockets(32, 5).GetSocket(3), socket);  // the owner's stays
}

TEST_F(AlterationSocketTest, RecomputationQueuedUnderTheLockReachesTheRightSockets) {
  // The attribute has no functional: every source becomes passive once recomputed. The
  // attribute number (5) and the socket numbers (1, then 3) differ, so an address with
  // the two swapped would miss.
  alt_->AddSocket(32, 5, *SourceProps());
  ASSERT_EQ(Sockets(32, 5).isPassive(1), 0);
  alt_->LockActivity();
  alt_->LockActivity();
  alt_->MoveSocket(Type(32), 5, 1, 3);
  EXPECT_GE(alt_->PendingSockets().size(), 2u);  // T's and G's slot 3
  EXPECT_EQ(Sockets(32, 5).isPassive(3), 0);
  alt_->UnlockActivity();  // 2 -> 1: still queued
  EXPECT_EQ(Sockets(32, 5).isPassive(3), 0);
  EXPECT_EQ(Sockets(34, 5).isPassive(3), 0);
  alt_->UnlockActivity();
  EXPECT_TRUE(alt_->PendingSockets().empty());
  EXPECT_NE(Sockets(32, 5).isPassive(3), 0);
  EXPECT_NE(Sockets(34, 5).isPassive(3), 0);
}

TEST_F(AlterationSocketTest, ASourceIsMadePassiveEverywhereButActivatedOnlyWhereItCan) {
  alt_->AddSocket(32, 5, *SourceProps());
  alt_->SetSourcePassive(Type(32), 5, 1, true, true);
  EXPECT_NE(Sockets(32, 5).isPassive(1), 0);
  EXPECT_NE(Sockets(34, 5).isPassive(1), 0);
  // Without a functional the source cannot be active: the flag stays, the log says why.
  alt_->SetSourcePassive(Type(32), 5, 1, false, true);
  EXPECT_NE(Sockets(32, 5).isPassive(1), 0);
  std::unique_ptr<TSocketProps> out = SourceProps();
  out->vector = svOut;
  alt_->AddSocket(32, 5, *out);
  alt_->SetSourcePassive(Type(32), 5, 2, true, true);
  EXPECT_EQ(Sockets(32, 5).isPassive(2), 0);
  const std::vector<std::string> lines = AltLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "источник не может быть активирован"_cp);
  EXPECT_EQ(lines[1], "сокет не является началом источника данных"_cp);
}

TEST_F(AlterationSocketTest, AFreedSocketLeavesTheUnfinishedList) {
  alt_->BeginUnfinished();
  std::unique_ptr<TSocketAddr> addr;
  alt_->AddSocket(34, 5, *SourceProps(), &addr);
  ASSERT_EQ(alt_->UnfinishedSockets().size(), 1u);
  alt_->HoleSocket(Type(34), 5, addr->IDS);  // G's own socket is freed
  EXPECT_TRUE(alt_->UnfinishedSockets().empty());
  alt_->EndUnfinished();
}

TEST_F(AlterationSocketTest, DetachingAnInheritedSocketChecksTheShapeBelow) {
  alt_->AddSocket(32, 5, *SourceProps());
  alt_->RedefineAttr(Type(33), 5, amrsRedefined);
  // H (35) shares C's copy: a socket cannot be taken out of an attribute it shares.
  const int32_t h = NewUserType("H", tkStruct, {33});
  while (Attrs(h).Count() < 4) Attrs(h).Add(amrsHole, nullptr, 0);
  Attrs(h).Add(amrsInherited, Attr(33, 5), 33);
  EXPECT_EQ(ErrorOf([&] { alt_->DetachInheritedSocket(Type(h), Type(33), 5, 1); }),
            "Некорректное извлечение сокета"_cp);
  // G declares a socket of its own under the number that C gives up.
  Sockets(34, 5).SetRecord(1, new TSocket(decl_.get()), srsBase);
  EXPECT_EQ(ErrorOf([&] { alt_->DetachInheritedSocket(Type(33), Type(32), 5, 1); }),
            "Неверное состояние сокета"_cp);
  EXPECT_EQ(Sockets(33, 5).GetState(1), srsHole);  // taken out before the check below
  EXPECT_EQ(Sockets(32, 5).GetState(1), srsBase);
}

TEST_F(AlterationSocketTest, AnAttributeFedByANewSecondAncestorGetsItsOwnCopy) {
  const int32_t p = NewUserType("P", tkStruct, {28});
  NewAttr(p, "a5", 10, 0, 5);
  alt_->PropagateAttr(5, Type(p), Type(33), nullptr, false);
  EXPECT_EQ(State(33, 5), amrsInherited);  // equal properties: nothing to copy
  EXPECT_EQ(Attr(33, 5), Attr(32, 5));
  alt_->PropagateAttr(5, Type(p), Type(33), nullptr, true);
  EXPECT_EQ(State(33, 5), amrsRedefined);
  EXPECT_NE(Attr(33, 5), Attr(32, 5));
}

// --- Number clashes between inheritance paths --------------------------------------

TEST_F(AlterationTest, AnAncestorsSocketNumberTakenInTheSubtreeMovesTheSubtreesGroup) {
  // R (32) declares attribute 5 with socket 1; A (33) and T (34) under R have their own
  // copies, each with a socket 2 of its own; U (35) shares T's copy. A becomes an
  // ancestor of T.
  const int32_t r = NewUserType("R", tkStruct, {28});
  const int32_t a = NewUserType("A", tkStruct, {r});
  const int32_t t = NewUserType("T", tkStruct, {r});
  const int32_t u = NewUserType("U", tkStruct, {t});
  for (int32_t i = 1; i <= 5; ++i) NewAttr(r, "a" + std::to_string(i));
  TSocketProps props;
  alt_->AddSocket(r, 5, props);
  alt_->AddSocket(a, 5, props);
  alt_->AddSocket(t, 5, props);
  TSocket* a2 = Sockets(a, 5).GetSocket(2);
  TSocket* t2 = Sockets(t, 5).GetSocket(2);
  ASSERT_NE(a2, t2);
  ASSERT_EQ(Attr(u, 5), Attr(t, 5));
  Type(t).Ancestors().Add(&Type(a));
  alt_->MergeAncestorSockets(Type(a), Type(t), 5);
  EXPECT_EQ(Sockets(t, 5).GetSocket(2), a2);
  EXPECT_EQ(Sockets(t, 5).GetState(2), srsInherited);
  EXPECT_EQ(Sockets(t, 5).GetSocket(3), t2);  // above every count of both subtrees
  EXPECT_EQ(Sockets(t, 5).GetState(3), srsBase);
  EXPECT_EQ(t2->IDS, 3);
  EXPECT_EQ(Sockets(t, 5).GetSocket(1), Sockets(r, 5).GetSocket(1));
  EXPECT_EQ(Sockets(u, 5).GetSocket(3), t2);
  EXPECT_EQ(Sockets(a, 5).Count(), 2);  // the ancestor is untouched

  std::unique_ptr<TTypeList> owners = alt_->CollectSocketOwners(Type(u), 5, 1);
  ASSERT_EQ(owners->Count(), 1);
  EXPECT_EQ(owners->GetItem(1), &Type(r));
}

// --- Embedding paths ---------------------------------------------------------------

TEST_F(AlterationTest, AnEmbeddingPathMatchesTheTransportStepsOfASource) {
  // Doc.ref (32, IDA 5) reads Person.name (33, IDA 5): M (main, in) on Doc.sum (6) gets
  // from R (get transport on ref), which gets from N on name; N sets into Y (element 2).
  TType& doc = *AddType(*decl_, "Doc", tkClass, {29});
  TType& person = *AddType(*decl_, "Person", tkClass, {29});
  test::Fill(doc, 4);
  test::Fill(person, 4);
  TAttr* ref = AddAttr(doc, "ref", &person);
  TAttr* sum = AddAttr(doc, "sum", &Type(15));
  TAttr* name = AddAttr(person, "name", &Type(10));
  TSocket* m = AddSocket(*sum);
  TSocket* r = AddSocket(*ref);
  TSocket* n = AddSocket(*name);
  TSocket* y = AddSocket(*name);
  m->Kind = skMain, m->Vector = svIn, m->GetA = ref, m->GetS = r;
  r->Kind = skTrpGet, r->Vector = svIn, r->GetA = name, r->GetS = n;
  n->Kind = skMain, n->Vector = svOut, n->SetA = name, n->SetS = y;
  y->Element = 2;
  struct {
    int32_t IDT, IDA, IDE;
    bool Matches;
  } const cases[] = {{33, 5, 2, true}, {33, 5, 3, false}, {32, 5, 2, false}, {33, 6, 2, false}};
  for (const auto& c : cases) {
    TEmbedPath path;
    path.AddStep(c.IDT, c.IDA, c.IDE);
    EXPECT_EQ(alt_->EmbedPathMatches(doc, 6, 1, &path), c.Matches) << c.IDT << "." << c.IDA;
  }
  TEmbedPath empty;
  EXPECT_EQ(ErrorOf([&] { alt_->EmbedPathMatches(doc, 6, 1, &empty); }),
            "(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  TEmbedPath path;
  path.AddStep(33, 5, 2);
  m->Vector = svOut;
  EXPECT_FALSE(alt_->EmbedPathMatches(doc, 6, 1, &path));
  m->Vector = svIn;
  m->Kind = skParam;
  EXPECT_FALSE(alt_->EmbedPathMatches(doc, 6, 1, &path));
  m->Kind = 9;
  EXPECT_EQ(ErrorOf([&] { alt_->EmbedPathMatches(doc, 6, 1, &path); }),
            "CASE OUT OF RANGE: Socket.Kind");
}

}  // namespace
}  // namespace zn
