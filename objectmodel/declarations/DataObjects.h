// Data objects: handles of stored objects of the object model, named by their IDO.
//
// A handle opens its object in the store of the calling thread's session and gives its
// header (the 32-byte object record) for reading or for writing. Object handles of other
// subsystems derive from `TDObjCustom`; the engine opens and closes the objects.
#pragma once

#include <cstdint>

#include "foundation/platform/Rtti.h"

namespace zn {

class TDObjCustom : public TObject {
  ZN_CLASS(TDObjCustom, TObject)

 public:
  // The object's header for reading and for writing.
  virtual const void* GetHeader() = 0;
  virtual void* GetHeaderW() = 0;
  // Opens the stored object of the IDO when the handle is closed.
  virtual void OpenObject(int32_t ido) = 0;
  // Releases it when open.
  virtual void CloseObject() = 0;
};

}  // namespace zn
