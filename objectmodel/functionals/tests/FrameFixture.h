// A test double of the engine's side of a functional call: an execution point over a
// number attribute (or a list of numbers) of a tiny declaration, holding the target's
// modifier, and a frame that hands the functional an impulse and, per parameter, the
// values of its sources, the impulse's own socket apart (what the only-triggering flag
// reads). The trace is kept as lines entered and left.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FloatEngine.h"
#include "foundation/SysLog.h"
#include "foundation/ValuePhysic.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn::test {

// A source value: nullopt is a missing node, NaN a node with a null atom.
using TSrc = std::optional<long double>;
inline constexpr long double kNull = __builtin_nanl("");

class TTestExec final : public TInExec {
 public:
  TTestExec(TType* type, TAttr* attr) : TInExec(nullptr, ifkCalculate, 0, 0) {
    Init(type, attr, ifkCalculate, 0);
  }
  TModifier* GetModifier() const override {
    return list ? static_cast<TModifier*>(list.get()) : const_cast<TSingleModifier*>(&single);
  }
  TStructVal* GetObjPnt() const override { return nullptr; }
  TAttr* GetAttr() const override { return TFuncPnt::GetAttr(); }
  int32_t GetElemNum() const override { return 0; }
  uint8_t GetPhase() const override { return wpSet; }
  TListModifier* GetListModifier() const override { return list.get(); }
  TSingleModifier* GetSingleModifier() const override {
    return list ? nullptr : const_cast<TSingleModifier*>(&single);
  }
  int32_t GetParamIndex() const override { return 0; }

  TSingleModifier single;
  std::unique_ptr<TListModifier> list;
};

class TTestParamCursor final : public TParamCursor {
 public:
  explicit TTestParamCursor(const std::vector<std::unique_ptr<TCustomVal>>* values) : values_(values) {}
  bool Next() override {
    if (values_ == nullptr || next_ >= values_->size()) return false;
    current_ = (*values_)[next_++].get();
    return true;
  }
  TCustomVal* Value() const override { return current_; }
  TCustomVal* Key() const override { return nullptr; }

 private:
  const std::vector<std::unique_ptr<TCustomVal>>* values_;
  size_t next_ = 0;
  TCustomVal* current_ = nullptr;
};

class TTestFrame : public TInFrame {
 public:
  explicit TTestFrame(TTestExec& exec) : TInFrame(exec) {}

  const TInImpulseData* ImpulseData() const override { return impulse.get(); }
  int32_t ImpulseParam() const override { return impulseParam; }
  std::unique_ptr<TParamCursor> OpenParam(int32_t n, uint8_t kind, bool onlyTriggering) override {
    kinds.push_back(kind);
    auto& table = onlyTriggering ? triggering : sources;
    auto found = table.find(n);
    return std::make_unique<TTestParamCursor>(found != table.end() ? &found->second : nullptr);
  }
  void PropagateListChange() override { ++propagated; }
  bool CheckAtomDomain(const TAtomValue*) override { return true; }
  bool Tracing() const override { return tracing; }
  void TraceEnter(std::string_view line) override {
    trace.emplace_back(line);
    indent += "  ";
  }
  void TraceLeave() override { indent.resize(indent.size() - 2); }
  std::string TraceIndent() const override { return indent; }
  std::string PointText() const override { return "Obj: 7, attr: W.S, ElemNum=0, ParamI=1 "; }
  std::string ObjectPath() const override { return "7"; }
  std::unique_ptr<TAtomDataAddr> ObjectAddr() const override { return TAtomDataAddr::CreateIdo(7); }
  std::string MetadataGUID() const override { return guid; }

  std::unique_ptr<TInImpulseData> impulse;
  int32_t impulseParam = 0;
  std::map<int32_t, std::vector<std::unique_ptr<TCustomVal>>> sources;
  std::map<int32_t, std::vector<std::unique_ptr<TCustomVal>>> triggering;
  std::vector<uint8_t> kinds;
  int32_t propagated = 0;
  bool tracing = false;
  std::vector<std::string> trace;
  std::string indent;
  std::string guid;
};

// A number node of the type: a missing source is nil, kNull a null atom.
inline std::unique_ptr<TCustomVal> Number(TType* type, TSrc value) {
  if (!value) return nullptr;
  std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(std::isnan(*value) ? 0 : *value);
  if (std::isnan(*value)) TAtomValue::SetNull(atom.get());
  return CreateAtomValOf(type, std::move(atom), vcSimple);
}

// What a value holds: nullopt for none (nil or a null atom).
inline TSrc Held(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  if (atom == nullptr || atom->IsNull()) return std::nullopt;
  return ValAsFloat(value, 0);
}

// A declaration with the class "W" (IDT 32) whose attribute "S" is a number of the
// precision given; the functionals run against frames over it.
class FrameTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/functionals-tests.log", "");
    AddStandardTypes(decl_);
    decl_.GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    number_ = decl_.GetType(15);
    number_->SetAtomClass(&TAtomFloat::StaticClass());
    type_ = AddType(decl_, "W", tkClass, {31});
    attr_ = AddAttr(*type_, "S", number_);
  }

  // A new point and its frame over S; the target's current value C.
  TTestFrame& NewFrame(TSrc current = std::nullopt, uint16_t precision = 2) {
    attr_->Exactness = precision;
    exec_ = std::make_unique<TTestExec>(type_, attr_);
    exec_->single.SetOldValue(Number(number_, current));
    frame_ = std::make_unique<TTestFrame>(*exec_);
    return *frame_;
  }
  // Sources of parameter n.
  void Sources(int32_t n, const std::vector<TSrc>& values, bool triggering = false) {
    auto& list = (triggering ? frame_->triggering : frame_->sources)[n];
    for (const TSrc& value : values) list.push_back(Number(number_, value));
  }
  TSrc Result() const { return Held(exec_->single.GetNewValue()); }
  TFuncPnt Point() const { return TFuncPnt(type_, attr_, ifkCalculate, 0); }

  // A direct impulse of parameter k from old to new.
  void Direct(int32_t k, TSrc oldValue, TSrc newValue) {
    frame_->impulse = std::make_unique<TDirectIID>(std::make_unique<TValRef>(Number(number_, oldValue)),
                                                   nullptr,
                                                   std::make_unique<TValRef>(Number(number_, newValue)));
    frame_->impulseParam = k;
  }
  // An unset or reset impulse of parameter k carrying the value.
  void URData(int32_t k, uint8_t phase, TSrc value) {
    frame_->impulse = std::make_unique<TURDataIID>(phase, true,
                                                   new TValRef(Number(number_, value)), nullptr);
    frame_->impulseParam = k;
  }
  void UREvent(int32_t k, uint8_t phase) {
    frame_->impulse = std::make_unique<TUREventIID>(phase);
    frame_->impulseParam = k;
  }

  TDeclaration decl_;
  TType* number_ = nullptr;
  TType* type_ = nullptr;
  TAttr* attr_ = nullptr;
  std::unique_ptr<TTestExec> exec_;
  std::unique_ptr<TTestFrame> frame_;
};

// A bound instance of the registry's outgoing class T, seen as its base B.
template <typename T, typename B = TOutgoingFunc>
std::unique_ptr<B> MakeOut() {
  const int32_t number = FunctionalRegistry()->IndexOfClass(&T::StaticClass(), fkOutgoing);
  std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFunc(fkOutgoing, number);
  auto* outgoing = dynamic_cast<B*>(func.get());
  if (outgoing == nullptr) throw std::logic_error("not built");
  func.release();
  return std::unique_ptr<B>(outgoing);
}

// A bound instance of the registry's outgoing class of that name.
inline std::unique_ptr<TOutgoingFunc> MakeOutNamed(std::string_view name) {
  std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFuncByName(fkOutgoing, name);
  auto* outgoing = dynamic_cast<TOutgoingFunc*>(func.get());
  if (outgoing == nullptr) throw std::logic_error("not built");
  func.release();
  return std::unique_ptr<TOutgoingFunc>(outgoing);
}

// A bound instance of the registry's incoming class T.
template <typename T>
std::unique_ptr<T> MakeIn() {
  const int32_t number = FunctionalRegistry()->IndexOfClass(&T::StaticClass(), fkIncoming);
  std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFunc(fkIncoming, number);
  auto* made = dynamic_cast<T*>(func.get());
  if (made == nullptr) throw std::logic_error("not built");
  func.release();
  return std::unique_ptr<T>(made);
}

// The message of what the call raises; empty when it raises nothing.
template <typename F>
std::string RaisedBy(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return Cp1251ToUtf8(e.what());
  }
  return std::string();
}

}  // namespace zn::test
