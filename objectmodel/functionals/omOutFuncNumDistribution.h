// The number distribution: the stored sum of a source attribute spread over the
// targets of one socket in proportion to each target's base, every share rounded to the
// precision of the far end and the remainders carried, so that the shares add up to the
// sum exactly.
//
// The functional has iterative memory: the data engine walks the targets and calls
// DistributionFirst once and DistributionNext per target; the walk's state lives in the
// iteration record (TMemIterateParams::State). On entry Value1 holds the sum and
// SourceParam the total base; DistributionFirst replaces Value1 with the result node,
// whose number DistributionNext sets to the current target's share (the target's base
// in TargetParam).
#pragma once

#include <cstdint>

#include "objectmodel/functionals/omOutFuncDateParts.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The state of one walk: what is left of the total base and of the sum (kept as an
// absolute value), and whether the sum was negative.
class TNumDistributionSafe : public TObject {
  ZN_CLASS(TNumDistributionSafe, TObject)

 public:
  long double BaseRemainder = 0;
  long double ValueRemainder = 0;
  bool Negative = false;
};

// Of the event part base it keeps the place in the tree and the result type, the
// category of numeric types; the engine never asks it for a single value.
class TOutFunc_NumDistribution : public TOutFunc_CustomEventSource {
  ZN_CLASS(TOutFunc_NumDistribution, TOutFunc_CustomEventSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;

  void DistributionFirst(TMemIterateParams& params) override;
  // The share of the current target; always true (every target gets its share).
  bool DistributionNext(TMemIterateParams& params) override;
};

}  // namespace zn
