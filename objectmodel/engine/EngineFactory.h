// The engine's factory: the engine objects that the declarations make through
// TEngineFactory (objectmodel/declarations/omEngineFactory.h).
//
// Points over data blocks in memory are made here. The points over stored data objects
// and the inner lists belong to units of their own, and the class stays abstract until
// they override ServicePoint and NewInnerList; only then does the engine's start-up
// install it.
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
};

}  // namespace zn
