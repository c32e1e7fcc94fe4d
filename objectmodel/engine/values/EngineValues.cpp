#include "objectmodel/engine/values/EngineValues.h"

#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

void InitializeEngineValues() {
  RegisterAtomValues();
  dataengine::RegisterDataCounters();
}

void FinalizeEngineValues() {
  dataengine::UnregisterDataCounters();
  UnregisterAtomValues();
}

}  // namespace zn
