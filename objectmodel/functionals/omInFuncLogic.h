// The choice, comparison and logic functionals: one source chosen by a number or by a
// condition, two values compared by an operation, and NOT, AND and OR over logic
// sources.
//
// The choices and the comparison recompute on every impulse. The logic functionals keep
// their result by the one changed source where that source decides it (a false source
// makes AND false, a true one makes OR true) and reread all sources only when it does
// not. A source that leaves (unset) always rereads for NOT and AND, so the value never
// depends on the path taken to the same sources. Absent values count as false.
//
// The choice by condition writes a typed value into the source the condition shows and
// refuses a write into the hidden one.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// The value of source N (parameter N + 1) for N = the first parameter rounded; 0
// empties the value, keeping its type.
class TInFunc_Case : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Case, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  // The number of source parameters after the number itself.
  static constexpr int32_t kSources = 75;

  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

// Parameter 1 when the condition (parameter 3) is true, else parameter 2.
class TInFunc_OdnoIliDrugoe : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_OdnoIliDrugoe, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
  void CalcResult(TInFrame& frame, int32_t mode) override;
  // The written value for the shown branch; the hidden one raises a transaction error.
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  void ReverseSourcePass(TReversePassRec&) override {}
};

// A compared with B by the operation of parameter 3.
class TInFunc_AnyComparison : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_AnyComparison, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // One source per parameter: a second raises.
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

// The base of NOT, AND and OR: one logic parameter.
class TInFunc_LogicResultANDParams : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_LogicResultANDParams, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 168; }
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;

  // The logic value of a node: false for none, a null atom or a false one.
  static bool IsTrue(const TCustomVal* value);

 protected:
  // The texts and the one parameter of a logic class.
  void FillLogicDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view name,
                     std::string_view param, bool multiSource) const;
  // The new value: a copy of the current one with the logic value set.
  static void SetResult(TInFrame& frame, bool value);
  // The current value, and the folded parameter.
  static bool Current(TInFrame& frame);
  bool Folded(TInFrame& frame);
  // Only parameter 1 takes impulses.
  static void CheckImpulseParam(const TInFrame& frame);
};

class TInFunc_LogicNot : public TInFunc_LogicResultANDParams {
  ZN_CLASS(TInFunc_LogicNot, TInFunc_LogicResultANDParams)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
};

class TInFunc_LogicAND : public TInFunc_LogicResultANDParams {
  ZN_CLASS(TInFunc_LogicAND, TInFunc_LogicResultANDParams)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
};

class TInFunc_LogicOR : public TInFunc_LogicResultANDParams {
  ZN_CLASS(TInFunc_LogicOR, TInFunc_LogicResultANDParams)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
};

}  // namespace zn
