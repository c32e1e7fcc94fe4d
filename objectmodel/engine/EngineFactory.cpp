#include "objectmodel/engine/EngineFactory.h"

#include "objectmodel/engine/storage/StoragePoints.h"

namespace zn {

std::unique_ptr<HDSPPtr> TEngineObjectFactory::NewPoint() {
  return HDSPPtrImpl::Create(true);
}

std::unique_ptr<HDSPPtr> TEngineObjectFactory::PointOver(PCell cellObject) {
  return HDSPPtrImpl::CreateOver(cellObject, false);
}

}  // namespace zn
