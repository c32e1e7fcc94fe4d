/*
 * Makes the engine's points and inner lists for callers that know just the abstract factory,
 * handing each new object over to the caller.
 */
#include "objectmodel/engine/EngineFactory.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/storage/StoragePoints.h"

namespace zn {

std::unique_ptr<HDSPPtr> TEngineObjectFactory::NewPoint() {
  return HDSPPtrImpl::Create(true);
}

std::unique_ptr<HDSPPtr> TEngineObjectFactory::PointOver(PCell cellObject) {
  return HDSPPtrImpl::CreateOver(cellObject, false);
}

std::unique_ptr<HDSPService> TEngineObjectFactory::ServicePoint(TDObjCustom& object) {
  // The pointer form of the cast gives nil for another kind of handle, which is then reported as
  // EInvalidCast. The open check has to come before Access is used.
  auto* handle = dynamic_cast<TDObjHandle*>(&object);
  if (handle == nullptr) throw EInvalidCast();
  if (!handle->IsOpen()) RaiseError("TDObjCustom: объект не открыт"_cp);
  return std::make_unique<TObjDataPoint>(HDSPServiceImpl::CreateFromAccess(handle->Access()));
}

std::unique_ptr<TInnerListVal> TEngineObjectFactory::NewInnerList() {
  return TInnerListValImpl::CreateEmpty();
}

}  // namespace zn
