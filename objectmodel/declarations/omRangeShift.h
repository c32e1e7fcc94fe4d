// Shifting the bounds of a range atom by an amount of units of an exactness.
//
// One rule moves one bound; four operations apply it to a range. The unit of the amount
// depends on the range's item class:
//   date (or a kind derived from it)   units of the calendar level in the exactness's low
//                                      byte: 0 century, 1 year, 2 month, 3 day
//   float (or a kind derived from it)  steps of 10^-p, p the exactness read as a signed
//                                      16-bit number (2 hundredths, 0 units, -3 thousands)
// Other kinds cannot be shifted. A zero amount never shifts and never raises.
//
// Bounds are read and written in their float form (a date's day number). A null bound
// stays null: an unknown value shifted by any amount is still unknown, and a bound set
// from a null one becomes null. An operation that raises leaves the range as it was.
//
// The routines keep no state; a range is used by one thread at a time.
#pragma once

#include <cstdint>

#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"

namespace zn {

// The value of one bound of a range of the item class, shifted by amount units of the
// exactness. Raises "<class name> - работа с данным типом не реализована." for a kind
// that cannot be shifted, "Не задан класс границ интервала" without an item class, and
// what the calendar raises for a date leaving its range (or a level above the day).
long double ShiftBound(const TAtomClass* itemClass, uint16_t exactness, long double amount,
                       long double value);

// High := the low bound shifted.
void SetEndFromStart(TAtomRange& range, uint16_t exactness, long double amount);
// Low := the high bound shifted.
void SetStartFromEnd(TAtomRange& range, uint16_t exactness, long double amount);
// Both bounds shifted (low first, then high).
void ShiftRange(TAtomRange& range, uint16_t exactness, long double amount);
// High := the high bound shifted.
void ShiftEnd(TAtomRange& range, uint16_t exactness, long double amount);

}  // namespace zn
