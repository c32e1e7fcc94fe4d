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
};

}  // namespace zn
