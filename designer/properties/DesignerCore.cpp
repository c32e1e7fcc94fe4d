/*
 * Keeps the count that lets nested start-ups share one global property manager; an unmatched
 * finalization leaves it at zero.
 */
#include "designer/properties/DesignerCore.h"

#include <cstdint>

#include "designer/properties/ComProps.h"

namespace zn {

namespace {
int32_t gStarts = 0;
}

void InitializeDesignerCore() {
  if (gStarts++ > 0) return;
  ComProps::RegisterComProps();
}

void FinalizeDesignerCore() {
  if (gStarts == 0 || --gStarts > 0) return;
  ComProps::UnregisterComProps();
}

}  // namespace zn
