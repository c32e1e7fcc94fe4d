// The date-time a data atom stands for, as the charts and the report fields read it.
#pragma once

#include "foundation/platform/DateUtils.h"

namespace zn {

class TAtomValue;

// A date atom's date, an event atom's date-time; 0 for any other atom or none.
TDateTime AtomToDateTime(const TAtomValue* atom);

}  // namespace zn
