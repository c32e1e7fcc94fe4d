/*
 * Tests the atom's dynamic type, date first and event second; a null pointer fails both casts and
 * yields 0.
 */
#include "dataparts/gantt/AtomDateTime.h"

#include "objectmodel/engine/values/omCalendarAtoms.h"

namespace zn {

TDateTime AtomToDateTime(const TAtomValue* atom) {
  if (const auto* date = dynamic_cast<const TAtomDate*>(atom)) return date->GetDateTime();
  if (const auto* event = dynamic_cast<const TAtomEvent*>(atom)) return event->GetDateTime();
  return 0;
}

}  // namespace zn
