/*
 * Starts atom values, then counters and templates, and shuts down in reverse; templates need no
 * undoing, as they only store a separator character.
 */
#include "objectmodel/engine/values/EngineValues.h"

#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/ZnMask.h"

namespace zn {

void InitializeEngineValues() {
  RegisterAtomValues();
  dataengine::RegisterDataCounters();
  RegisterValueTemplates();
}

void FinalizeEngineValues() {
  dataengine::UnregisterDataCounters();
  UnregisterAtomValues();
}

}  // namespace zn
