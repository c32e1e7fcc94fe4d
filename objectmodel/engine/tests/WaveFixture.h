// The fixture of the propagation tests: the transaction engine of the engine's tests with
// a declaration of one class "W" (IDT 32; IDA 1 to 3 the standard type, deleted and self
// attributes, then the test's number attributes) and a functional registry of test
// functionals made through the functionals' interface:
//
//   incoming 1  TWaveSum     the sum of parameter 1; with an impulse it applies the
//                            delta rule (set: + new - old, unset: - value, reset: +
//                            value), else (full) it sums every value of the parameter
//   incoming 2  TWaveRecord  notes the phase of every impulse, the pass of a watched
//                            attribute's wave (as the result) and the values of
//                            parameter 1 in the order the engine hands them (with the
//                            phase of the impulse they came with), and keeps
//                            the element's value
//   incoming 3  TWaveCount   its element's old value plus 1, never settling
//   incoming 4  TWaveShare   TWaveSum whose parameter is iterative: a written sum is
//                            shared out over the sources in proportion to their values;
//                            its declaration asks to hear of hand-written values
//   incoming 5  TWaveScript  a script functional that gives 0
//   incoming 6  TWaveMove    TWaveSum whose direct change of parameter 1 moves the
//                            number by Factor times (new - old), an amount it also
//                            gives the engine (DirectNumberMove) to move the number in
//                            place; its own runs are noted in Seen() as TWaveSum's are
//   outgoing 1  TWaveOut     the value as it is; a reverse writes the impulse's value,
//                            or changes the list modifier (the default of both kinds)
//   outgoing 2  TWaveOut     the default list functional
//   outgoing 3  TWaveOtherOut  as 1, counted apart
//   outgoing 4  TWaveOut     as 1, its declaration asking for the old value of a dynamic
//                            attribute
//
// What the functionals see is noted in Seen(), which every test starts empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {

// One impulse as a test functional saw it: the attribute, the phase (wpSet for a direct
// impulse, 255 for none), whether the run was full, the result.
struct TSeen {
  int32_t Ida;
  uint8_t Phase;
  bool Full;
  long double Result;
};
inline std::vector<TSeen>& Seen() {
  static std::vector<TSeen> seen;
  return seen;
}
// The values of parameter 1 that TWaveRecord was handed, in order.
inline std::vector<long double>& RecordedValues() {
  static std::vector<long double> values;
  return values;
}
// The phase of the impulse each of those values came with (as in TSeen).
inline std::vector<uint8_t>& RecordedPhases() {
  static std::vector<uint8_t> phases;
  return phases;
}
// Reverse writes per outgoing class: TWaveOut, TWaveOtherOut.
inline int32_t& ReverseCalls(int32_t which) {
  static int32_t calls[2] = {0, 0};
  return calls[which];
}

// The old value each reverse of TWaveOut found in its single modifier (-1: none).
inline std::vector<long double>& ReverseOldValues() {
  static std::vector<long double> values;
  return values;
}
// The hand-written values TWaveShare heard of.
inline std::vector<long double>& ReverseNotices() {
  static std::vector<long double> values;
  return values;
}

inline long double Num(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  return atom != nullptr && !atom->IsNull() ? atom->GetAsFloat() : 0;
}

inline std::unique_ptr<TCustomVal> NumberNode(TType* type, long double value) {
  return CreateAtomValOf(type, TAtomFloat::CreateValue(value), vcSimple);
}

inline uint8_t PhaseOf(const TFullIncomingImpulse* impulse) {
  if (impulse == nullptr) return 255;
  if (const auto* ur = dynamic_cast<const TUREventIID*>(impulse->GetData())) return ur->GetPhase();
  return wpSet;
}

// The value the impulse adds under the delta rule.
inline long double Delta(const TFullIncomingImpulse* impulse) {
  if (impulse == nullptr) return 0;
  const TInImpulseData* data = impulse->GetData();
  if (const auto* direct = dynamic_cast<const TDirectIID*>(data))
    return Num(TValRef::GetVal(direct->NewValue.get())) - Num(TValRef::GetVal(direct->OldValue.get()));
  if (const auto* ur = dynamic_cast<const TURDataIID*>(data)) {
    const long double value = Num(TValRef::GetVal(ur->GetValue()));
    return ur->GetPhase() == wpUnset ? -value : value;
  }
  return 0;
}

class TWaveSum : public TTestCalcFunc {
  ZN_CLASS(TWaveSum, TCalcIncomingFunc)

 public:
  void Execute(TInExec& exec, bool full) override {
    auto& in = static_cast<TFullInExec&>(exec);
    TDataEngineImpl& engine = ThreadContextImpl().Engine();
    TSingleModifier& modifier = *in.GetSingleModifier();
    long double result = 0;
    if (full || in.Impulse() == nullptr) {
      std::unique_ptr<TGetParamDataRec> values =
          engine.OpenParamData(in.Point(), 1, false, in.Impulse(), in.GetKind());
      while (engine.NextParamData(*values)) result += Num(values->Value());
    } else {
      result = Num(modifier.GetOldValue()) + Delta(in.Impulse());
    }
    if (Fail) RaiseError("сбой функционала"_cp);
    result += Growth;
    Seen().push_back({in.GetAttr()->IDA, PhaseOf(in.Impulse()), full, result});
    modifier.SetNewValue(NumberNode(in.GetAttr()->AType, result));
    if (CurrentPoints != nullptr) {
      TModifyCustom* current = ThreadContextImpl().CurrentPoint();
      CurrentPoints->push_back(current != nullptr ? current->Attribute().IDA : 0);
    }
  }
  // The computation of a dynamic attribute when it is read: DynamicValue.
  void CalcResult(TInExec& exec, int32_t) override {
    exec.GetSingleModifier()->SetNewValue(NumberNode(exec.GetAttr()->AType, DynamicValue));
  }
  static inline long double DynamicValue = 0;
  // The values of a parameter add up.
  void CalcParamValue(TParamAccumRec& record) const override {
    record.Accumulated = NumberNode(record.Point->GetAttr()->AType,
                                    Num(record.Accumulated.get()) + Num(record.Source->Value()));
  }
  void AfterReverse(TWavePnt&, const TCustomVal* value) override {
    ReverseNotices().push_back(Num(value));
  }
  // The share of parameter n that gives the point's new value: the new value less the
  // other sources of the parameter.
  std::unique_ptr<TCustomVal> ReverseValue(TInExec& exec, int32_t,
                                           const std::vector<TCustomVal*>& others) override {
    auto& in = static_cast<TFullInExec&>(exec);
    long double share = Num(in.Point().GetModifier().GetNewValue());
    for (const TCustomVal* other : others) share -= Num(other);
    return NumberNode(in.GetAttr()->AType, share);
  }

  // Added to every result: a cycle of such sums never settles.
  static inline long double Growth = 0;
  // Set: every run fails with an error that is no transaction error.
  static inline bool Fail = false;
  // Given: every run notes the IDA of the session's current point (0: none).
  static inline std::vector<int32_t>* CurrentPoints = nullptr;
};

class TWaveMove : public TWaveSum {
  ZN_CLASS(TWaveMove, TCalcIncomingFunc)

 public:
  void Execute(TInExec& exec, bool full) override {
    auto& in = static_cast<TFullInExec&>(exec);
    const auto* direct =
        in.Impulse() != nullptr ? dynamic_cast<const TDirectIID*>(in.Impulse()->GetData()) : nullptr;
    long double amount = 0;
    if (full || direct == nullptr || !Move(in.Impulse()->GetParamIndex(), *direct, amount)) {
      TWaveSum::Execute(exec, full);
      return;
    }
    TSingleModifier& modifier = *in.GetSingleModifier();
    const long double result = Num(modifier.GetOldValue()) + amount;
    Seen().push_back({in.GetAttr()->IDA, wpSet, false, result});
    modifier.SetNewValue(NumberNode(in.GetAttr()->AType, result));
  }
  bool DirectNumberMove(int32_t n, const TDirectIID& data, long double& amount) const override {
    if (Throw) RaiseError("сбой сдвига"_cp);
    return !Refuse && Move(n, data, amount);
  }
  static bool Move(int32_t n, const TDirectIID& data, long double& amount) {
    if (n != 1) return false;
    amount = Factor * (Num(TValRef::GetVal(data.NewValue.get())) - Num(TValRef::GetVal(data.OldValue.get())));
    return true;
  }
  static inline long double Factor = 1;
  // Set: DirectNumberMove answers false, or raises.
  static inline bool Refuse = false;
  static inline bool Throw = false;
};

class TWaveShare : public TWaveSum {
  ZN_CLASS(TWaveShare, TCalcIncomingFunc)

 public:
  bool ParamIsIterative(int32_t) const override { return true; }
  // The source's part of the new sum: its value scaled by new / old.
  bool IterativeReverseStep(TIterativeReverseParams& params) override {
    const long double old = Num(params.Modifier->GetOldValue());
    if (params.SourceValue == nullptr || old == 0) return false;
    params.Result = NumberNode(params.Point->GetAttr()->AType,
                               Num(params.SourceValue) * Num(params.ReverseValue) / old);
    return true;
  }
};

// A script functional (of the script class of the test registry) that gives 0.
class TWaveScript : public TInFunc_Script {
  ZN_CLASS(TWaveScript, TInFunc_Script)

 public:
  void Execute(TInExec& exec, bool) override {
    exec.GetSingleModifier()->SetNewValue(NumberNode(exec.GetAttr()->AType, 0));
  }
};

class TWaveRecord : public TTestCalcFunc {
  ZN_CLASS(TWaveRecord, TCalcIncomingFunc)

 public:
  void Execute(TInExec& exec, bool full) override {
    auto& in = static_cast<TFullInExec&>(exec);
    TDataEngineImpl& engine = ThreadContextImpl().Engine();
    std::unique_ptr<TGetParamDataRec> values =
        engine.OpenParamData(in.Point(), 1, false, in.Impulse(), in.GetKind());
    while (engine.NextParamData(*values)) {
      RecordedValues().push_back(Num(values->Value()));
      RecordedPhases().push_back(PhaseOf(in.Impulse()));
    }
    if (in.Impulse() != nullptr)
      if (const auto* direct = dynamic_cast<const TDirectIID*>(in.Impulse()->GetData()))
        if (const auto* address = dynamic_cast<const TAtomDataAddr*>(
                GetAtomOfOrNil(TValRef::GetVal(direct->NewValue.get()))))
          ImpulseLayer = address->GetLayer();
    TSingleModifier* single = in.GetSingleModifier();
    // The pass of the watched attribute's wave, read from its attached modifier.
    long double pass = -1;
    auto& object = static_cast<TStructValImpl&>(*in.GetObjPnt());
    if (Watched != nullptr && object.GetState(Watched->IDA, 0) == 3)
      pass = object.GetModifier(Watched->IDA, 0).Phase;
    Seen().push_back({in.GetAttr()->IDA, PhaseOf(in.Impulse()), full, pass});
    // A list keeps its elements: its modifier stays as made.
    if (single != nullptr) single->SetNewValue(TCustomVal::Clone(single->GetOldValue(), true));
  }
  bool NeedsRecalculation(TStructVal&, const TAttr&, int32_t, int32_t) const override {
    ++NeedsAsked;
    return ListNeeds;
  }

  // The attribute whose wave's pass is noted as the result; nil: none.
  static inline const TAttr* Watched = nullptr;
  // The answer of the needs-recalculation query, and how often it was asked.
  static inline bool ListNeeds = false;
  static inline int32_t NeedsAsked = 0;
  // The layer of the data address a direct impulse last brought (-1: none yet).
  static inline int32_t ImpulseLayer = -1;
};

class TWaveCount : public TTestCalcFunc {
  ZN_CLASS(TWaveCount, TCalcIncomingFunc)

 public:
  void Execute(TInExec& exec, bool full) override {
    auto& in = static_cast<TFullInExec&>(exec);
    TSingleModifier& modifier = *in.GetSingleModifier();
    const long double result = Num(modifier.GetOldValue()) + 1;
    Seen().push_back({in.GetAttr()->IDA, PhaseOf(in.Impulse()), full, result});
    modifier.SetNewValue(NumberNode(in.GetAttr()->AType, result));
  }
};

// What the writing outgoing stand-ins do: pass the value on, and write back what a
// reverse impulse brings (a single value, or a list element inserted or removed).
inline std::unique_ptr<TOutResult> PassValueOn(const TOutCallRec& call) {
  auto result = std::make_unique<TOutResult>();
  result->Value = std::make_unique<TValRef>(call.Value, false);
  return result;
}
inline void WriteBackImpulse(TOutReverseExec& exec) {
  auto& reverse = static_cast<TFullOutReverseExec&>(exec);
  const TReverseImpulse& impulse = reverse.Impulse();
  if (const auto* single = dynamic_cast<const TSingleReverseImpulse*>(&impulse)) {
    auto& modifier = dynamic_cast<TSingleModifier&>(*exec.GetModifier());
    modifier.SetNewValue(TCustomVal::Clone(single->GetValue(), true));
    return;
  }
  const auto& item = dynamic_cast<const TIterateListReverseImpulse&>(impulse);
  auto& list = dynamic_cast<TListModifier&>(*exec.GetModifier());
  if (dynamic_cast<const TDeleteListReverseImpulse*>(&impulse) != nullptr ||
      dynamic_cast<const TEraseListReverseImpulse*>(&impulse) != nullptr) {
    list.GetList()->FindAndDelete(item.GetKey(), item.GetData(), false);
    list.Kind = lmkDelete;
  } else {
    list.GetList()->Insert(item.GetKey(), item.GetData());
    list.Kind = lmkInsert;
  }
  list.SetKey(TAtomValue::Clone(item.GetKey()));
  list.SetData(TAtomValue::Clone(item.GetData()));
  list.Changed = true;
}

class TWaveOut : public TTestOutFunc {
  ZN_CLASS(TWaveOut, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override { return PassValueOn(call); }
  void Reverse(TOutReverseExec& exec) override {
    ++ReverseCalls(Which());
    const TReverseImpulse& impulse = static_cast<TFullOutReverseExec&>(exec).Impulse();
    if (dynamic_cast<const TSingleReverseImpulse*>(&impulse) != nullptr) {
      auto& modifier = dynamic_cast<TSingleModifier&>(*exec.GetModifier());
      ReverseOldValues().push_back(modifier.GetOldValue() != nullptr ? Num(modifier.GetOldValue()) : -1);
    }
    WriteBackImpulse(exec);
  }

 protected:
  virtual int32_t Which() const { return 0; }
};

class TWaveOtherOut : public TWaveOut {
  ZN_CLASS(TWaveOtherOut, TOutgoingFunc)

 protected:
  int32_t Which() const override { return 1; }
};

class TWaveInDecl : public TTestInFuncDecl {
 public:
  using TTestInFuncDecl::TTestInFuncDecl;
  bool WantsReverseNotice() const override { return notice; }
  bool notice = false;
};

class TWaveOutDecl : public TTestOutFuncDecl {
 public:
  using TTestOutFuncDecl::TTestOutFuncDecl;
  bool NeedsOldValueWhenDynamic() const override { return needsOld; }
  bool needsOld = false;
};

class TWaveFuncManager : public TTestFuncManager {
 public:
  TWaveFuncManager() {
    in_.Put(1, std::make_unique<TTestInFuncDecl>(TWaveSum::StaticClass(), 1)).params.Add("x");
    in_.Put(2, std::make_unique<TTestInFuncDecl>(TWaveRecord::StaticClass(), 2)).params.Add("x");
    in_.Put(3, std::make_unique<TTestInFuncDecl>(TWaveCount::StaticClass(), 3)).params.Add("x");
    TWaveInDecl& share = in_.Put(4, std::make_unique<TWaveInDecl>(TWaveShare::StaticClass(), 4));
    share.params.Add("x");
    share.notice = true;
    in_.Put(5, std::make_unique<TTestInFuncDecl>(TWaveScript::StaticClass(), 5)).params.Add("x");
    in_.Put(6, std::make_unique<TTestInFuncDecl>(TWaveMove::StaticClass(), 6)).params.Add("x");
    out_.Put(1, std::make_unique<TTestOutFuncDecl>(TWaveOut::StaticClass(), 1));
    out_.Put(2, std::make_unique<TTestOutFuncDecl>(TWaveOut::StaticClass(), 2));
    out_.Put(3, std::make_unique<TTestOutFuncDecl>(TWaveOtherOut::StaticClass(), 3));
    out_.Put(4, std::make_unique<TWaveOutDecl>(TWaveOut::StaticClass(), 4)).needsOld = true;
  }
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    if (kind == fkIncoming) return in_;
    if (kind == fkOutgoing) return out_;
    return source_;
  }

 private:
  TTestDeclList in_;
  TTestDeclList out_;
  TTestDeclList source_;
};

class WaveTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    SetFuncManager(&registry_);
    Seen().clear();
    RecordedValues().clear();
    RecordedPhases().clear();
    ReverseCalls(0) = ReverseCalls(1) = 0;
    TWaveSum::Growth = 0;
    TWaveSum::Fail = false;
    TWaveSum::CurrentPoints = nullptr;
    TWaveSum::DynamicValue = 0;
    TWaveMove::Factor = 1;
    TWaveMove::Refuse = false;
    TWaveMove::Throw = false;
    TWaveRecord::Watched = nullptr;
    TWaveRecord::ListNeeds = false;
    TWaveRecord::NeedsAsked = 0;
    TWaveRecord::ImpulseLayer = -1;
    ReverseOldValues().clear();
    ReverseNotices().clear();
    declaration_ = std::make_unique<TDeclaration>();
    TDeclaration& decl = *declaration_;
    AddStandardTypes(decl);
    decl.GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    number_ = decl.GetType(15);
    number_->SetAtomClass(&TAtomFloat::StaticClass());
    type_ = AddType(decl, "W", tkClass, {31});
    AddAttr(*type_, "Тип"_cp, number_);
    AddAttr(*type_, "Удален"_cp, decl.GetType(4));
    AddAttr(*type_, "Сам"_cp, number_);
  }
  void TearDown() override {
    if (Context_() != nullptr) Engine().EndModify(false);
    SetFuncManager(nullptr);
    TransactionTest::TearDown();
  }
  static TSessionContext* Context_() { return CurrentSessionContext(); }

  // A number attribute; with a functional number, calculated by it.
  TAttr& Attr(std::string_view name, int32_t calc = 0) {
    TAttr& attr = *AddAttr(*type_, name, number_);
    if (calc != 0) attr.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return attr;
  }
  // A list of references to W objects.
  TAttr& RefList(std::string_view name) {
    return *AddAttr(*type_, name, type_, MakePhysics(false, 1, false, false));
  }
  // An outgoing socket of the kind and options on the source and the incoming main
  // socket of the target's calculation it feeds, parameter 1.
  std::pair<TSocket*, TSocket*> Connect(TAttr& source, TAttr& target, uint8_t kind = skMain,
                                        std::initializer_list<int32_t> options = {TSocket::SET}) {
    TSocket* out = AddSocket(source);
    out->Vector = svOut;
    out->Kind = kind;
    for (int32_t option : options) out->SetOption(option, true);
    out->SetA = &target;
    TSocket* in = AddSocket(target);
    in->Vector = svIn;
    in->Kind = skMain;
    in->InFuncKind = ifkCalculate;
    in->INParam = 1;
    in->GetA = &source;
    in->GetS = out;
    out->SetS = in;
    return {out, in};
  }
  // Orders every attribute's sockets and installs the declaration.
  void Install() {
    TAttr* attr = nullptr;
    while (type_->NextAttr(attr)) attr->OrderSockets();
    Engine().SetMetadataFromDeclaration(std::move(declaration_), false);
  }

  TDataEngineImpl& Data() { return Engine().DataEngine(); }
  // Opens a modify transaction and a new object, the current one.
  TStructValImpl& Begin() {
    Engine().BeginModify(0, false, 0.0);
    Data().SetCurrentObject(TStructValImpl::CreateNewObject(*type_, 0));
    return *Context().GetCurrentObject();
  }
  // Sets the element through the default outgoing functional; answers the changed flag.
  bool Set(TStructValImpl& object, TAttr& attr, long double value) {
    bool changed = false;
    std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(value);
    Data().SetValue(object, attr, &changed, 0, 0, nullptr, atom.get(), 0);
    return changed;
  }
  long double Get(TStructValImpl& object, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(attr.IDA, 0);
    return Num(value.get());
  }
  // The phases the attribute's functional saw, in order.
  static std::vector<uint8_t> PhasesOf(const TAttr& attr) {
    std::vector<uint8_t> phases;
    for (const TSeen& seen : Seen())
      if (seen.Ida == attr.IDA) phases.push_back(seen.Phase);
    return phases;
  }

  TWaveFuncManager registry_;
  std::unique_ptr<TDeclaration> declaration_;
  TType* number_ = nullptr;
  TType* type_ = nullptr;
};

}  // namespace zn::test
