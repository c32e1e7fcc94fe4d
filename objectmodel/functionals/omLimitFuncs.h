// The bases of limits: the ifkLimit incoming functionals that refuse values or
// situations breaking a rule, with an error text the metadata may supply.
//
// The engine asks a limit in two ways: a value check whenever the attribute is modified
// (CheckValue) and a condition check when an impulse arrives through one of the limit's
// own sockets (CheckCondition). A false answer becomes the engine's "Нарушение
// ограничения значения: " error with the limit's text. TStdLimitIncomingFunc keeps that
// text in its parameter 1, whose sources' texts are joined without separator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// The frame of a value check: over the engine's point being modified; the abstract-call
// error for an execution point of another kind.
TEngineInFrame LimitValueFrame(TInExec& exec);

// The execution point of a condition check: the limited attribute's point at ifkLimit,
// whose triggering source reads the impulse's value; the abstract-call error for a point
// that is not the engine's.
struct TLimitConditionExec {
  TLimitConditionExec(TWavePnt& point, const TIncomingImpulse* impulse);
  TFullInExec exec;
};

// The base of every limit of the library.
class TLimitFuncBase : public TIncomingFuncBase<TLimitIncomingFunc> {
 public:
  // Non-array, single, base.
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 168; }
  // The accumulated value becomes a copy of the source value.
  void CalcParamValue(TParamAccumRec& record) const override;
};

// A limit with the standard error-text parameter 1.
class TStdLimitIncomingFunc : public TLimitFuncBase {
  ZN_CLASS(TStdLimitIncomingFunc, TLimitIncomingFunc)

 public:
  static constexpr int32_t ErrorTextParam = 1;

  void FillDecl(TInFuncDeclImpl& decl) const override;
  int32_t GetParamCount() const override { return 1; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override { return nullptr; }
  // Parameter 1 takes strings; a subclass answers for its own parameters.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Parameter 1: the source texts joined, the first copied and each further appended.
  void CalcParamValue(TParamAccumRec& record) const override;

  // The rule (DoCheckValue) over the engine's point; then the text of parameter 1, read
  // whatever the answer (empty without source).
  bool CheckValue(TInExec& exec, TModifier& modifier, std::string& text) override;
  bool CheckValue(TInFrame& frame, TModifier& modifier, std::string& text);
  // The rule (DoCheckCondition) over the engine's point; then the text of parameter 1,
  // its sources read at the point, the triggering one's value taken from the impulse.
  bool CheckCondition(TWavePnt& point, const TIncomingImpulse* impulse, const TCustomVal* value,
                      std::string& text) override;

  virtual bool DoCheckValue(TInFrame&, TModifier&) { throw EAbstractError(); }
  virtual bool DoCheckCondition(TWavePnt&, const TIncomingImpulse*, const TCustomVal*) {
    throw EAbstractError();
  }

  // The texts of the sources of parameter 1 joined.
  static std::string ErrorText(TInFrame& frame);
};

}  // namespace zn
