/*
 * Shares one process-wide factory pointer between its setter, getter and presence test through an
 * atomic.
 */
#include "objectmodel/declarations/omEngineFactory.h"

#include <atomic>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {
std::atomic<TEngineFactory*> gFactory{nullptr};
}  // namespace

void SetEngineFactory(TEngineFactory* factory) {
  gFactory.store(factory);
}

TEngineFactory& EngineFactory() {
  // Loaded once, so the pointer checked is the one dereferenced even if another thread replaces it
  // meanwhile.
  TEngineFactory* factory = gFactory.load();
  if (factory == nullptr) RaiseError("Фабрика объектов движка данных не установлена"_cp);
  return *factory;
}

bool HasEngineFactory() {
  return gFactory.load() != nullptr;
}

}  // namespace zn
