// The arithmetic and totalling functionals: sum and difference, total, product,
// quotient, integer quotient and remainder of number sources.
//
// The sum and the total keep their target current by deltas: a direct change of one
// source adds new minus old, an unset or reset event removes or restores its value, so
// a change costs the same whatever the number of sources; a full recalculation rereads
// them all. The engine recalculates in full where a delta would lose precision (a
// source finer than the target) and wherever LosesPrecision says so (Mod, Div always).
// Written back, the sum sends each source what it must become, and the total spreads a
// wished value over its sources in proportion to their values, the running remainders
// making the rounded shares add up to it exactly.
//
// Numbers are 80-bit; a division by zero gives 0 forward and refuses the write back.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

class TVFSFile;

// The channel of the simple functionals, open between InitializeFunctionals and
// FinalizeFunctionals.
extern constinit TUnitLog gInFuncSimplestLog;
// The same channel, for the units of functionals that share it.
TUnitLog& InFuncSimplestLog();
// The unit's start-up: the channel, then the disk file system that script functionals
// mount as "file"; the shutdown frees them in reverse.
void RegisterInFuncSimplest();
void UnregisterInFuncSimplest();
// The unit's disk file system (guarding itself); nil outside the unit's life.
TVFSFile* InFuncSimplestFiles();
// Whether the point's precision is coarser than the source's: a delta would lose what
// the target cannot hold, so such sockets recalculate in full.
bool TargetCoarserThan(const TFuncPnt& point, uint16_t sourcePrecision);

// A number functional whose parameters expect the attribute's own type.
class TOwnTypeNumberFunc : public TAtomIncomingFunc {
 public:
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
};

// What the sum and the total share: a source passed in a reverse is subtracted, and a
// target coarser than a source loses precision.
class TSumFunc : public TOwnTypeNumberFunc {
 public:
  void ReverseSourcePass(TReversePassRec& rec) override;
  bool LosesPrecision(const TFuncPnt& point, uint16_t sourcePrecision) const override;
};

// The sum of parameter 1 minus the sum of parameter 2.
class TInFunc_NumAdditive : public TSumFunc {
  ZN_CLASS(TInFunc_NumAdditive, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;
  // The move DirectNumberMove gives.
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  bool ParamJoinsSources(int32_t n) const override { return n == 1 || n == 2; }
  // The new value less the old for parameter 1, the old less the new for parameter 2;
  // this class only (a derived class answers false unless it says otherwise).
  bool DirectNumberMove(int32_t n, const TDirectIID& data, long double& amount) const override;
};

// The total of every source of its one parameter.
class TInFunc_NumTotalize : public TSumFunc {
  ZN_CLASS(TInFunc_NumTotalize, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;
  // The move DirectNumberMove gives.
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  // The new value less the old, for any parameter; this class only.
  bool DirectNumberMove(int32_t n, const TDirectIID& data, long double& amount) const override;
  using TAtomIncomingFunc::BeginIterativeReverse;
  // Keeps the current total and the wished one (the modifier's new value) as the
  // remainders.
  void BeginIterativeReverse(TInFrame& frame, TIterativeReverseParams& params) override;
  // The share of the current source (SourceValue, at the precision FarPrecision) as the
  // Result.
  bool IterativeReverseStep(TIterativeReverseParams& params) override;
  bool ParamJoinsSources(int32_t n) const override { return n == 1; }
};

// What is left to hand out in one iterative reverse of a total.
class TNTIterateReverseSafe final : public TIterateReverseSafe {
  ZN_CLASS(TNTIterateReverseSafe, TIterateReverseSafe)

 public:
  long double RemainingSource = 0;
  long double RemainingWish = 0;
};

// The product of every source.
class TInFunc_NumMultiplicative : public TOwnTypeNumberFunc {
  ZN_CLASS(TInFunc_NumMultiplicative, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  void ReverseSourcePass(TReversePassRec& rec) override;
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
};

// The product of parameter 1 divided by the product of parameter 2.
class TInFunc_NumDivision : public TOwnTypeNumberFunc {
  ZN_CLASS(TInFunc_NumDivision, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void CalcResult(TInFrame& frame, int32_t mode) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
  void ReverseSourcePass(TReversePassRec& rec) override;
};

// The integer operations of A by B, both rounded to integers: recalculated on every
// change.
class TIntDivisionFunc : public TAtomIncomingFunc {
 public:
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 168; }
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  void Calc_Again(TInFrame& frame) override;

 protected:
  // Fills the texts and the two parameters.
  void FillIntDecl(TInFuncDeclImpl& decl, bool multiSource) const;
  // The result for B other than 0.
  virtual long double Operate(long double a, long double b) const = 0;
};

// The remainder of the truncating division (the sign of A).
class TInFunc_Mod : public TIntDivisionFunc {
  ZN_CLASS(TInFunc_Mod, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  long double Operate(long double a, long double b) const override;
};

// The quotient truncated toward zero.
class TInFunc_Div : public TIntDivisionFunc {
  ZN_CLASS(TInFunc_Div, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  long double Operate(long double a, long double b) const override;
};

}  // namespace zn
