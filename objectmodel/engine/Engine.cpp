#include "objectmodel/engine/Engine.h"

#include "objectmodel/engine/ValueEngine.h"

namespace zn {

void InitializeEngine() {
  RegisterValueEngine();
}

void FinalizeEngine() {
  UnregisterValueEngine();
}

}  // namespace zn
