// The rules of the wave around its main road: the checks a change passes before it
// propagates, what the functionals are asked and told, the initialisation of a new
// object's elements, and how values are shared out and stamped on their way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::Num;
using test::Seen;

class WaveRulesTest : public test::WaveTest {
 protected:
  std::unique_ptr<TStructValImpl> Another(TType* type = nullptr) {
    return TStructValImpl::CreateNewObject(type != nullptr ? *type : *type_, 0);
  }
  // A single reference to objects of the type.
  TAttr& Ref(std::string_view name, TType* type) {
    return *test::AddAttr(*type_, name, type, MakePhysics(false, 0, true, false));
  }
  static uint32_t IdoIn(TStructValImpl& object, const TAttr& attr, int32_t element = 0) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, element);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    return address != nullptr ? address->GetIdo() : 0;
  }
  // The SELF attribute as the declarations make it: a reference to the object itself.
  TAttr& SelfAsReference() {
    TAttr& self = *type_->Attrs()->GetAttr(3);
    self.AType = type_;
    self.Physic = MakePhysics(false, 0, true, false);
    return self;
  }
  // A class with the three standard attributes.
  TType& OtherClass(std::string_view name) {
    TType& other = *test::AddType(*declaration_, name, tkClass, {31});
    test::AddAttr(other, "Тип"_cp, number_);
    test::AddAttr(other, "Удален"_cp, declaration_->GetType(4));
    test::AddAttr(other, "Сам"_cp, number_);
    return other;
  }
};

TEST_F(WaveRulesTest, AReferenceOutsideItsDomainIsRefusedBeforeAnythingIsWritten) {
  TType& other = OtherClass("V");
  TAttr& ref = Ref("R", type_);
  TAttr& s = Attr("S", 2);
  Connect(ref, s);
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TStructValImpl> fits = Another();
  std::unique_ptr<TStructValImpl> foreign = Another(&other);
  Data().SetValue(object, ref, nullptr, 0, 0, nullptr, &fits->Addr(), 0);
  EXPECT_EQ(IdoIn(object, ref), fits->GetIdo());
  Seen().clear();
  EXPECT_THROW(Data().SetValue(object, ref, nullptr, 0, 0, nullptr, &foreign->Addr(), 0),
               ETransactValueDomain);
  EXPECT_EQ(IdoIn(object, ref), fits->GetIdo());
  EXPECT_EQ(object.GetState(ref.IDA, 0), 1) << "no longer under modification";
  EXPECT_TRUE(Seen().empty()) << "the refused value reached no dependent";
  Data().SetValue(object, ref, nullptr, 0, 0, nullptr, nullptr, 0);
  EXPECT_EQ(IdoIn(object, ref), 0u) << "no reference is always in the domain";
}

TEST_F(WaveRulesTest, TheCurrentPointIsThePointWhoseChangePropagates) {
  TAttr& a = Attr("A");
  TAttr& s = Attr("S", 1);
  Connect(a, s);
  Install();
  TStructValImpl& object = Begin();
  std::vector<int32_t> points;
  test::TWaveSum::CurrentPoints = &points;
  Set(object, a, 2);
  EXPECT_EQ(points, std::vector<int32_t>{a.IDA}) << "S computes while A's change propagates";
  EXPECT_EQ(Context().CurrentPoint(), nullptr);
  test::TWaveSum::Fail = true;
  EXPECT_EQ(ErrorOf([&] { Set(object, a, 3); }), "сбой функционала"_cp);
  EXPECT_EQ(Context().CurrentPoint(), nullptr) << "a failed wave puts the previous one back";
}

// A list functional restricts its modifier while it emits intermediate changes: only
// sockets with an outgoing functional of their own see them.
TEST_F(WaveRulesTest, ARestrictedModifierReachesOnlySocketsWithAFunctional) {
  TAttr& list = RefList("L");
  TAttr& with = Attr("M1", 2);
  TAttr& without = Attr("M2", 2);
  Connect(list, with).first->SetFunc(FuncManager().CreateFunc(fkOutgoing, 1));
  Connect(list, without);
  Install();
  TStructValImpl& object = Begin();
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    Seen().clear();
    std::unique_ptr<TModifyCustom> point = Data().BeginModify(object, list, false, 0);
    auto& modifier = dynamic_cast<TListModifier&>(point->GetModifier());
    modifier.Kind = lmkInsert;
    modifier.Changed = true;
    modifier.Restricted = restricted;
    Data().Emit(*point, false, nullptr);
    Data().EndModify(point, false, nullptr, nullptr, false);
    EXPECT_EQ(PhasesOf(with), std::vector<uint8_t>{wpSet});
    EXPECT_EQ(PhasesOf(without).empty(), restricted);
  }
}

// A list that holds its elements is recalculated in full only when its calculating
// functional asks for it; a single element holding a value is never asked.
TEST_F(WaveRulesTest, AListTargetAsksItsFunctionalWhetherToRecalculateInFull) {
  TAttr& a = Attr("A");
  TAttr& list = RefList("T");
  list.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 2));
  TAttr& single = Attr("S", 2);
  Connect(a, list);
  Connect(a, single);
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  Data().ListInsert(*path, nullptr, 0, object.Addr().GetData(), object.Addr().GetDataSize(), 0);
  Set(object, a, 1);  // the single element gets its value
  for (bool needs : {false, true}) {
    SCOPED_TRACE(needs);
    test::TWaveRecord::ListNeeds = needs;
    test::TWaveRecord::NeedsAsked = 0;
    Seen().clear();
    Set(object, a, needs ? 3 : 2);
    std::vector<bool> full;
    for (const test::TSeen& seen : Seen())
      if (seen.Ida == list.IDA) full.push_back(seen.Full);
    EXPECT_EQ(full, std::vector<bool>{needs});
    EXPECT_EQ(test::TWaveRecord::NeedsAsked, 1) << "asked for the list only";
  }
}

// A sum whose parameter is iterative shares a written value out over its sources in
// proportion to what they hold; the functional, which asked for it, hears of the write.
TEST_F(WaveRulesTest, AnIterativeReverseSharesAWrittenSumOutOverTheSources) {
  TAttr& a = Attr("A");
  TAttr& list = RefList("L");
  TAttr& s = Attr("S", 4);
  TSocket* read = test::AddSocket(a);  // the far end: A of each listed object
  read->Vector = svOut;
  read->Kind = skMain;
  TSocket* step = test::AddSocket(list);
  step->Vector = svOut;
  step->Kind = skTrpGet;
  step->GetA = &a;
  step->GetS = read;
  TSocket* in = test::AddSocket(s);
  in->Vector = svIn;
  in->Kind = skMain;
  in->InFuncKind = ifkCalculate;
  in->INParam = 1;
  in->GetA = &list;
  in->GetS = step;
  in->SetOption(TSocket::REVERSE, true);
  s.HasReverse = true;
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TStructValImpl> x1 = Another();
  std::unique_ptr<TStructValImpl> x2 = Another();
  Set(*x1, a, 1);
  Set(*x2, a, 3);
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
  for (const TStructValImpl* x : {x1.get(), x2.get()})
    Data().ListInsert(*path, nullptr, 0, x->Addr().GetData(), x->Addr().GetDataSize(), 0);
  ASSERT_TRUE(Data().Recalc(object, s, 0));
  EXPECT_EQ(Get(object, s), 4);
  test::ReverseNotices().clear();

  EXPECT_TRUE(Set(object, s, 8));
  EXPECT_EQ(Get(*TStructValImpl::CreateByAddr(x1->Addr()), a), 2);
  EXPECT_EQ(Get(*TStructValImpl::CreateByAddr(x2->Addr()), a), 6);
  EXPECT_EQ(Get(object, s), 8);
  EXPECT_EQ(test::ReverseNotices(), std::vector<long double>{8});
  EXPECT_FALSE(Set(object, s, 8));
  EXPECT_EQ(test::ReverseNotices().size(), 1u) << "an unchanged write is not told";
}

TEST_F(WaveRulesTest, OnlyAFunctionalThatAsksGetsTheOldValueOfADynamicAttribute) {
  TAttr& d = Attr("D", 1);
  d.Store = sf_dynamic;
  Install();
  TStructValImpl& object = Begin();
  test::TWaveSum::DynamicValue = 5;
  std::unique_ptr<TAtomValue> seven = TAtomFloat::CreateValue(7);
  for (int32_t outFunc : {1, 4}) Data().SetValue(object, d, nullptr, outFunc, 0, nullptr, seven.get(), 0);
  EXPECT_EQ(test::ReverseOldValues(), (std::vector<long double>{-1, 5}));
}

// A new object's elements each get their first value by the first rule that fits.
TEST_F(WaveRulesTest, InitialisationGivesEachKindOfAttributeItsFirstValue) {
  TType& place = OtherClass("P");
  TAttr& self = SelfAsReference();
  TAttr& root = Ref("Root", declaration_->GetType(30));
  TAttr& embedded = *test::AddAttr(*type_, "E", &place);
  TAttr& a = Attr("A");
  TAttr& s = Attr("S", 1);
  Connect(a, s);
  TAttr& late = Attr("Late");
  late.SetOption(TAttr::isLateFill, true);
  Install();
  Data().MutableParams().IDVAddressing = false;  // the test model numbers no IDVs
  TStructValImpl& object = Begin();
  // The embedded object is initialised with the modifier that holds it in its element,
  // at the address of that element.
  std::string initialised;
  uint8_t ownerState = 0;
  auto& engine = static_cast<test::TTestDataEngine&>(Data());
  engine.OnInitObject = [&](TStructValImpl& inner) {
    initialised = inner.Addr().GetAsString();
    ownerState = object.GetState(embedded.IDA, 0);
    std::unique_ptr<TCustomVal> idt = test::NumberNode(number_, place.IDT);
    inner.WriteValue(1, 0, idt.get());
  };
  Data().InitObjectAttrs(object, false);
  engine.OnInitObject = nullptr;

  EXPECT_EQ(Get(object, *type_->Attrs()->GetAttr(1)), type_->IDT);
  EXPECT_EQ(IdoIn(object, self), object.GetIdo());
  EXPECT_EQ(IdoIn(object, root), kRootObjectIdo);
  std::unique_ptr<TCustomVal> inner = object.GetAttrVal(embedded.IDA, 0);
  auto* innerObject = dynamic_cast<TStructValImpl*>(inner.get());
  ASSERT_NE(innerObject, nullptr);
  EXPECT_EQ(innerObject->GetType(), &place);
  EXPECT_EQ(object.GetState(embedded.IDA, 0), 1);
  EXPECT_EQ(engine.Calls, std::vector<std::string>{"init"});
  EXPECT_EQ(initialised, object.Addr().GetAsString() + std::to_string(embedded.IDA));
  EXPECT_EQ(ownerState, 3);
  EXPECT_EQ(Get(*innerObject, *place.Attrs()->GetAttr(1)), place.IDT);
  EXPECT_EQ(PhasesOf(s), std::vector<uint8_t>{255}) << "calculated once, without impulse";
  EXPECT_EQ(object.GetState(s.IDA, 0), 1);
  EXPECT_EQ(object.GetState(a.IDA, 0), 0) << "no rule for a plain value";

  // The late-filled attribute is filled when the block commits, by one recorded action.
  TOMDataActionList& post = Context().CurrentBlock().PostActions();
  ASSERT_EQ(post.Count(), 1);
  const auto* fill = dynamic_cast<const TActionFillEmpty*>(post.Get(1));
  ASSERT_NE(fill, nullptr);
  EXPECT_TRUE(fill->Recorded);
  EXPECT_EQ(fill->ObjAddr()->GetIdo(), object.GetIdo());
  EXPECT_EQ(fill->Path()->GetCount(), 1);
  EXPECT_EQ(fill->Path()->GetLastAttr(), late.IDA);
}

// A re-executed transaction replays the fill-empty actions its record holds: it queues
// none of its own.
TEST_F(WaveRulesTest, ALateFilledAttributeQueuesItsFillOnlyOutsideReexecution) {
  TAttr& late = Attr("Late");
  late.SetOption(TAttr::isLateFill, true);
  SelfAsReference();
  Install();
  for (bool reexec : {false, true}) {
    SCOPED_TRACE(reexec);
    if (reexec) Engine().EnterReexecMode();
    TStructValImpl& object = Begin();
    Data().InitObjectAttrs(object, false);
    EXPECT_EQ(Context().CurrentBlock().PostActions().Count(), reexec ? 0 : 1);
    Engine().EndModify(false);
    if (reexec) Engine().LeaveReexecMode();
  }
}

TEST_F(WaveRulesTest, ScriptCalculationsAreLeftOutOfInitialisationWhenAsked) {
  TAttr& a = Attr("A");
  TAttr& script = Attr("SC", 5);
  TAttr& plain = Attr("S", 1);
  SelfAsReference();
  Connect(a, script);
  Connect(a, plain);
  Install();
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    Data().MutableParams().SkipScriptInitCalc = skip;
    TStructValImpl& object = Begin();
    Data().InitObjectAttrs(object, false);
    EXPECT_EQ(object.GetState(script.IDA, 0), skip ? 0 : 1);
    EXPECT_EQ(object.GetState(plain.IDA, 0), 1);
    Engine().EndModify(false);
  }
}

// The functional merges the values of a parameter as it likes; the base keeps the last.
TEST_F(WaveRulesTest, EachValueOfAParameterIsMergedByTheFunctional) {
  TAttr& a = Attr("A");
  TAttr& b = Attr("B");
  TAttr& sum = Attr("S", 1);
  TAttr& last = Attr("R", 2);
  for (TAttr* target : {&sum, &last}) {
    Connect(a, *target);
    Connect(b, *target);
  }
  Install();
  TStructValImpl& object = Begin();
  Set(object, a, 1);
  Set(object, b, 2);
  for (auto [target, expected] : {std::pair{&sum, 3}, std::pair{&last, 2}}) {
    std::unique_ptr<TModifyCustom> point = Data().BeginModify(object, *target, false, 0);
    const auto& functional = dynamic_cast<const TIncomingFunc&>(*target->CalcFunc());
    std::unique_ptr<TCustomVal> value =
        Data().ForEachParamValue(*point, functional, 1, nullptr, ifkCalculate);
    Data().EndModify(point, false, nullptr, nullptr, false);
    EXPECT_EQ(Num(value.get()), expected) << target->Name;
  }
}

// A set chain that carries a relation element stamps the references an impulse brings
// with it; the value written stays as it was.
TEST_F(WaveRulesTest, ARelationElementStampsTheReferencesAnImpulseBrings) {
  TAttr& refs = *test::AddAttr(*type_, "RA", type_, MakePhysics(true, 0, true, false));
  refs.ElementCount = 3;
  TAttr& t = Attr("T", 2);
  auto [out, in] = Connect(refs, t);
  out->isPkgStart = true;  // wave kind 1: the changed element alone
  out->SetOption(TSocket::PackageAccess, true);
  in->isSetRelNum = true;
  Install();
  TStructValImpl& object = Begin();
  std::unique_ptr<TStructValImpl> p = Another();
  Data().SetValue(object, refs, nullptr, 0, 0, nullptr, &p->Addr(), 2);
  EXPECT_EQ(test::TWaveRecord::ImpulseLayer, 2);
  std::unique_ptr<TCustomVal> stored = object.GetAttrVal(refs.IDA, 2);
  const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(stored.get()));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetIdo(), p->GetIdo());
  EXPECT_EQ(address->GetLayer(), 0);
}

// The per-thread answer of CalcFuncOf must follow the class of each functional asked
// about and the base subobject the pointer designates: from either incoming base of a
// class with a calculating and a limit base the cast reaches the calculating base, at a
// different offset from each. Each is asked twice in a row (the remembered answer) and
// after another class (a fresh cast).
class TLimitBase : public test::TTestInFunc<TLimitIncomingFunc> {};
class TCalcAndLimit : public test::TTestCalcFunc, public TLimitBase {};

TEST(CalcFuncOfTest, AnswersAsTheCastForEachClassAndBaseInAnyOrder) {
  test::TTestCalcFunc calc;
  TLimitBase limit;
  TCalcAndLimit both;
  const TIncomingFunc* bothCalc = static_cast<const test::TTestCalcFunc*>(&both);
  const TIncomingFunc* bothLimit = static_cast<const TLimitBase*>(&both);
  const std::vector<const TIncomingFunc*> order = {
      &calc, &calc, &limit, &calc, bothCalc, bothLimit, bothLimit, bothCalc, nullptr,
      &limit, &limit, bothCalc, &calc, nullptr, bothLimit, &calc};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const TIncomingFunc* functional = order[i];
    const auto* expected = dynamic_cast<const TCalcIncomingFunc*>(functional);
    EXPECT_EQ(CalcFuncOf(functional), expected) << "step " << i;
  }
  const auto* calcBase = static_cast<const TCalcIncomingFunc*>(&both);
  EXPECT_EQ(CalcFuncOf(bothCalc), calcBase);
  EXPECT_EQ(CalcFuncOf(bothLimit), calcBase) << "from the limit base too";
  EXPECT_EQ(CalcFuncOf(&limit), nullptr);
}

}  // namespace
}  // namespace zn
