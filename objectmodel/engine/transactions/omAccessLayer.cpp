/*
 * Holds the process-wide pointer through which the data layer reaches the access layer, with one
 * accessor that may answer null, one that raises and a shortcut that falls back to 0.
 */
#include "objectmodel/engine/transactions/omAccessLayer.h"

#include <atomic>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {
// Set at start-up, read by every thread.
std::atomic<TAccessLayerServices*> gServices{nullptr};
}  // namespace

// The atomic covers the pointer alone: callers keep using the object after loading it, so it must
// outlive their calls.
void SetAccessLayerServices(TAccessLayerServices* services) {
  gServices.store(services);
}

TAccessLayerServices* AccessLayerServices() {
  return gServices.load();
}

TAccessLayerServices& RequireAccessLayerServices() {
  TAccessLayerServices* services = gServices.load();
  if (services == nullptr) RaiseError("Сервисы слоя доступа к объектной модели не установлены"_cp);
  return *services;
}

std::string TAccessLayerServices::UserLogin(uint32_t) {
  RaiseError("Сервисы слоя доступа к объектной модели не установлены"_cp);
}

uint32_t SystemUserIdo() {
  TAccessLayerServices* services = gServices.load();
  return services != nullptr ? services->SystemUserIdo() : 0;
}

}  // namespace zn
