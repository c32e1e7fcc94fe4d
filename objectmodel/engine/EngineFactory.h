// The engine's factory: the engine objects that the declarations make through
// TEngineFactory (objectmodel/declarations/omEngineFactory.h).
//
// Points over data blocks in memory, points over the data of stored objects and inner
// lists are made here; the engine's start-up installs one instance for its life.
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
  // An empty inner list over a new block of its own.
  std::unique_ptr<TInnerListVal> NewInnerList() override;
};

}  // namespace zn
