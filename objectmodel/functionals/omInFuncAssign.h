// The assignment functionals: those that carry a source value into the attribute, and
// the filter and polling functionals beside them.
//
// They differ in what a departing source does (the attribute is emptied, or keeps its
// last value), whether only the first value is taken (AtomBack), whether several
// sources feed one attribute (the last one with a value wins), whether the copy is
// triggered by other "event" sources (SignalEqual), whether many changes of a source in
// one transaction action reach the attribute once (BlinkLocker, which posts a
// recalculation of its attribute and copies the source when that runs), and whether a
// list of sources is merely read in order (Sequence).
//
// A copied value passes the domain check first: no value, or one whose type is no
// class, passes; a class value goes to the data engine's check of the attribute's
// domain. A refused value is no error: the attribute keeps its value, a refused
// parameter value becomes nothing.
//
// None keeps state: everything of a call is in its frame and the point's modifier.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// Whether the value may be copied into the attribute (see the head of the file).
bool AssignDomainAccepts(const TAttr& attr, const TCustomVal* value);

// What the copying functionals share: parameters of the attribute's own type, and a
// parameter value that is the checked copy of the last source delivered.
class TCopyFuncBase : public TAtomIncomingFunc {
 public:
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;

 protected:
  // Appends parameter "=", one source that may be set and written back.
  static TInParamRec& AddEqualParam(TInFuncDeclImpl& decl);
};

// Assignment with emptying: the attribute follows parameter 1, and a source that leaves
// empties it. Written back, the wished value goes to the source.
class TInFunc_AnySimpleEqual : public TCopyFuncBase {
  ZN_CLASS(TInFunc_AnySimpleEqual, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  bool ParamIsActualOnReset(int32_t) const override { return false; }
  bool SkipsReverseSourcePass() const override { return true; }
  // The parameter carries the iterative flag, yet the write-back is one value.
  bool ParamIsIterative(int32_t) const override { return false; }
};

// Assignment without emptying: a source that leaves, or one without value, leaves the
// attribute as it was.
class TInFunc_AnySimpleEqualWithoutUnset : public TInFunc_AnySimpleEqual {
  ZN_CLASS(TInFunc_AnySimpleEqualWithoutUnset, TInFunc_AnySimpleEqual)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
};

// Takes a delivered value only while the attribute holds none; works from the
// attribute's own earlier value and compares by key.
class TInFunc_AtomBack : public TInFunc_AnySimpleEqualWithoutUnset {
  ZN_CLASS(TInFunc_AtomBack, TInFunc_AnySimpleEqualWithoutUnset)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  uint8_t GetCompareKind() const override { return 2; }
  bool isSelfDependent() const override { return true; }
};

// Several sources, the last one with a value wins; every impulse rereads them, and the
// attribute is emptied when none has a value.
class TInFunc_AnyMultySimpleEqualWithClearing : public TInFunc_AnySimpleEqual {
  ZN_CLASS(TInFunc_AnyMultySimpleEqualWithClearing, TInFunc_AnySimpleEqual)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
};

// Equality on event: every call copies parameter 1; the sources of parameter 2 ("События")
// only trigger the copy.
class TInFunc_SignalEqual : public TInFunc_AnySimpleEqual {
  ZN_CLASS(TInFunc_SignalEqual, TInFunc_AnySimpleEqual)

 public:
  using TInFunc_AnySimpleEqual::CalcResult;
  bool AcceptsTarget(const TFuncPnt&) const override { return true; }
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  // Meant for the sockets of parameter 2, whose change must recalculate; the question
  // carries no parameter number, and recalculating through the sockets of parameter 1
  // gives the same value, since every call copies parameter 1 whatever its mode.
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

// The noise filter: a change of the source is not copied at once; a recalculation of the
// attribute is posted after the current transaction action, and when it runs it copies
// the source as it is then, so that many changes in one action reach the attribute once.
class TInFunc_BlinkLocker : public TCopyFuncBase {
  ZN_CLASS(TInFunc_BlinkLocker, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID&) override { PostRecalc(frame); }
  void Calc_URData(TInFrame& frame, const TURDataIID&) override { PostRecalc(frame); }
  void Calc_UREvent(TInFrame& frame, const TUREventIID&) override { PostRecalc(frame); }
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  bool ParamIsActualOnReset(int32_t) const override { return false; }

 private:
  // Keeps the current value and posts the recalculation of the point's attribute element
  // of its object to the executing action's list.
  static void PostRecalc(TInFrame& frame);
};

// Reads parameters 1 to 5 in this order, which evaluates their sources in that order;
// the attribute itself never changes.
class TInFunc_Sequence : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Sequence, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 188; }
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID&) override;
  void Calc_URData(TInFrame& frame, const TURDataIID&) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID&) override;
};

// The first of parameters 1 to 10 that has a value.
class TInFunc_FirstActualValue : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_FirstActualValue, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

}  // namespace zn
