// The recalculation order: reading an attribute through it makes the data engine
// recalculate that element of the object (every element of an array read at element 0)
// and yields no value.
#pragma once

#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The unit's channel "omOutFunc_Recalc", open between RegisterOutFuncRecalc and
// UnregisterOutFuncRecalc.
extern constinit TUnitLog gOutFuncRecalcLog;
void RegisterOutFuncRecalc();
void UnregisterOutFuncRecalc();

class TOutFunc_Recalc : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_Recalc, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // The standard type "Типы данных".
  TType* GetResultTypeFor(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
};

}  // namespace zn
