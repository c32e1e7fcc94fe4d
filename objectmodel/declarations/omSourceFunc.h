// Source functionals: a value at the source end of a connection, asked by the data
// engine instead of an attribute of a source object (a constant socket's constant, the
// current user, the super-object). See omFuncBase.h.
#pragma once

#include <cstdint>

#include "objectmodel/declarations/omFuncBase.h"

namespace zn {

class TSourceFunc : public TFuncEx {
  ZN_CLASS(TSourceFunc, TFuncEx)

 public:
  // The packed physics byte of the values it delivers (foundation/ValuePhysic.h).
  virtual uint8_t GetPhysics() const = 0;
  // The value the source delivers for the object (nil allowed) and the parameter it
  // feeds (nil allowed), a new node owned by the caller.
  virtual std::unique_ptr<TCustomVal> CreateValue(TStructVal* object,
                                                  const TInParam* param) const = 0;
  // The value for a parameter that expects values of paramType (nil when the fed
  // functional does not say); the body here is CreateValue.
  virtual std::unique_ptr<TCustomVal> CreateValueOf(TStructVal* object, const TInParam* param,
                                                    TType* paramType) const {
    (void)paramType;
    return CreateValue(object, param);
  }
  // The value of a constant socket: CreateValue.
  std::unique_ptr<TCustomVal> GetValue(TStructVal* object, const TInParam* param) const {
    return CreateValue(object, param);
  }
  // The value of a constant socket feeding a parameter of that type: CreateValueOf.
  std::unique_ptr<TCustomVal> GetValue(TStructVal* object, const TInParam* param,
                                       TType* paramType) const {
    return CreateValueOf(object, param, paramType);
  }
};

// The type parameter n of the fed functional expects at the point; nil when the
// functional is no incoming one or declares no parameter types (its GetParamType is
// abstract).
inline TType* SourceParamType(const TFunctional* fed, int32_t n, const TFuncPnt& point) {
  const auto* functional = dynamic_cast<const TIncomingFunc*>(fed);
  if (functional == nullptr) return nullptr;
  try {
    return functional->GetParamType(n, point);
  } catch (const EAbstractError&) {
    return nullptr;
  }
}

}  // namespace zn
