// The extreme functionals: the minimum or maximum of all sources, a value kept at or
// above another value plus a delta, and the value at a list's greatest key.
//
// The minimum and maximum apply one changed source where the current extreme stays
// valid (a new value beyond it, a source that leaves without holding it) and rescan
// every source only when the extreme may have gone. Empty dates, times and events never
// become an extreme; on such targets absent sources are skipped, on others they stand as
// empty values of the target's type. Whether absent sources are skipped is computed from
// the point in every call: the instance is shared by all threads and keeps nothing.
//
// The lower bound recomputes on every change and writes a value below the bound back
// into its source, lowered so that the bound holds.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// Whether the point's type is a date, time, event or number type, or an enumeration other
// than logic: the types whose values order.
bool IsOrderedTarget(const TFuncPnt& point);

class TInFunc_AtomMinMaxCustom : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_AtomMinMaxCustom, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool AcceptsTarget(const TFuncPnt& point) const override { return IsOrderedTarget(point); }
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  bool LosesPrecision(const TFuncPnt& point, uint16_t sourcePrecision) const override;
  void Calc_Again(TInFrame& frame) override { ScanAll(frame); }
  void Calc_UREvent(TInFrame& frame, const TUREventIID&) override { ScanAll(frame); }
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;

  // Every source of parameter 1 read: the extreme of the candidates, else an empty
  // value of the target's type.
  void ScanAll(TInFrame& frame);
  // True on date, time and event targets: absent sources are skipped.
  static bool SkipNil(const TInFrame& frame);
  // A value that may become the extreme: an atom that is not an empty date, time or
  // event.
  static bool IsCandidate(const TCustomVal* value);

 protected:
  // Whether a replaces b as the extreme (the minimum: a is less).
  virtual bool Beyond(const TAtomValue* a, const TAtomValue* b) const = 0;
};

class TInFunc_AtomMinimum : public TInFunc_AtomMinMaxCustom {
  ZN_CLASS(TInFunc_AtomMinimum, TInFunc_AtomMinMaxCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  bool Beyond(const TAtomValue* a, const TAtomValue* b) const override;
};

class TInFunc_AtomMaximum : public TInFunc_AtomMinMaxCustom {
  ZN_CLASS(TInFunc_AtomMaximum, TInFunc_AtomMinMaxCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  bool Beyond(const TAtomValue* a, const TAtomValue* b) const override;
};

// max(current, S + Delta) on number, date, time and event targets.
class TInFunc_NotSmalle : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_NotSmalle, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool AcceptsTarget(const TFuncPnt& point) const override { return IsOrderedTarget(point); }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  bool ParamIsActualOnReset(int32_t) const override { return false; }
  void CalcResult(TInFrame& frame, int32_t) override { Calc_Again(frame); }
  void Calc_Again(TInFrame& frame) override;
  // min(S, wished - Delta) for parameter 1.
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  void ReverseSourcePass(TReversePassRec&) override;
};

// The data at the greatest key of the list of parameter 1.
class TInFunc_ListMaxValue : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_ListMaxValue, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  // A direct change brings the new list with it; any other impulse rereads the
  // parameter.
  void CalcResult(TInFrame& frame, int32_t mode) override;
  // Counted among the functionals that work from the attribute's own earlier value.
  bool isSelfDependent() const override { return true; }
};

}  // namespace zn
