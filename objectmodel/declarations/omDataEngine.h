// The data engine: the single object through which every change of data objects passes,
// and the wave point with which its propagation travels.
//
// Transaction actions are executed by the data engine; it stores the compressed
// metadata container in the store's metadata object and refreshes what depends on new
// metadata. The transaction engine makes one data engine and shares it between the
// session contexts of all threads.
//
// This is the part of the data engine that the declarations call (the metadata actions)
// and derive from (the wave points of the modifiers); the engine implements it.
#pragma once

#include <cstdint>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

class TDataEngine : public TObject {
  ZN_CLASS(TDataEngine, TObject)

 public:
  // Writes the compressed metadata container (size data bytes of the cell, which stays
  // the caller's) into the store's metadata object. In the first transaction of a new
  // store it first reserves the three fixed object identifiers ("ошибка при
  // резервировании дескрипторов 1", "... 2", "... 3" when one comes out otherwise) and
  // then creates the object of the superclass type under the first.
  virtual void StartNewMetadata(PCell compressedCell, int32_t size) = 0;
  // Recomputes the late-filled references to classes of the current object.
  virtual void AfterNewMetadata() = 0;
};

// The wave point of an attribute of a structure value: the functional point of that
// attribute (found by IDA in the value's type) with the value. Its constructor is the
// first operation of the class; descendants take the same arguments.
class TWavePnt : public TFuncPnt {
  ZN_CLASS(TWavePnt, TFuncPnt)

 public:
  // Element 0 addresses a non-array attribute; array elements count from 1.
  TWavePnt(TStructVal* obj, uint8_t kind, int32_t element, int32_t ida)
      : TFuncPnt(obj != nullptr ? obj->GetType() : nullptr,
                 obj != nullptr ? AttrOfType(obj->GetType(), ida) : nullptr, kind, element),
        obj_(obj) {}
  // The same point for a type and attribute the caller already looked up for the object
  // (AttrOfType of the object's type and the attribute's IDA).
  TWavePnt(TStructVal* obj, uint8_t kind, int32_t element, TType* type, TAttr* attr)
      : TFuncPnt(type, attr, kind, element), obj_(obj) {}

  // The structure value; not owned.
  TStructVal* GetObj() const { return obj_; }

 private:
  TStructVal* obj_;
};

}  // namespace zn
