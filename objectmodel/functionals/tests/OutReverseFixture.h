// A reverse point of an outgoing functional without the engine: the single value to
// write, the modifier that takes it and the parameters of the write.
#pragma once

#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"

namespace zn::test {

// A reverse point holding a single value to write and the parameters of the write.
class TTestReverse final : public TOutReverseExec {
 public:
  explicit TTestReverse(TCustomVal* value) : impulse_(value) {}
  TModifier* GetModifier() const override { return const_cast<TSingleModifier*>(&modifier); }
  bool isReverseAllowed() const override { return true; }
  const TReverseImpulse& Impulse() const override { return impulse_; }
  bool HasSourceParam() const override { return hasSource; }
  TCustomVal* SourceParamValue() const override { return source; }
  bool HasTargetParam() const override { return hasTarget; }
  TCustomVal* TargetParamValue() const override { return target; }
  TAttr* WrittenAttr() const override { return attr; }

  TSingleModifier modifier;
  bool hasSource = false;
  TCustomVal* source = nullptr;
  bool hasTarget = false;
  TCustomVal* target = nullptr;
  TAttr* attr = nullptr;

 private:
  TSingleReverseImpulse impulse_;
};

}  // namespace zn::test
