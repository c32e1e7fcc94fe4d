// The engine's factory: the engine objects that the declarations make through
// TEngineFactory (objectmodel/declarations/omEngineFactory.h).
//
// Points over data blocks in memory and points over the data of stored objects are made
// here. The inner lists belong to a unit of their own, and the class stays abstract until
// it overrides NewInnerList; only then does the engine's start-up install it.
#pragma once

#include <memory>

#include "foundation/Cells.h"
#include "objectmodel/declarations/omEngineFactory.h"

namespace zn {

class TEngineObjectFactory : public TEngineFactory {
 public:
  // A point over a new empty block (no record) that the point owns.
  std::unique_ptr<HDSPPtr> NewPoint() override;
  // A point over the cell object, which stays the caller's.
  std::unique_ptr<HDSPPtr> PointOver(PCell cellObject) override;
  // A point with an access of its own over the data of the object of an open engine
  // handle (TDObjHandle, objectmodel/engine/storage/DataObjects.h); another kind of
  // handle raises EInvalidCast, a closed one "TDObjCustom: объект не открыт".
  std::unique_ptr<HDSPService> ServicePoint(TDObjCustom& object) override;
};

}  // namespace zn
