#include "objectmodel/declarations/omRangeShift.h"

#include <cmath>
#include <string>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

enum class TBoundKind { bkDate, bkFloat };

// How bounds of the item class shift; raises for a class that cannot shift.
TBoundKind BoundKindOf(const TAtomClass* itemClass) {
  if (itemClass == nullptr) RaiseError("Не задан класс границ интервала"_cp);
  if (itemClass->InheritsFrom(TAtomDate::StaticClass())) return TBoundKind::bkDate;
  if (itemClass->InheritsFrom(TAtomFloat::StaticClass())) return TBoundKind::bkFloat;
  RaiseError(std::string(itemClass->Name) + " - работа с данным типом не реализована."_cp);
}

// Counts at or beyond this magnitude do not fit a 64-bit count; the fractional shift
// refuses them as beyond every calendar limit.
constexpr long double kMaxWholeCount = 9.0e18L;

long double ShiftDayNumber(uint16_t exactness, long double amount, long double value) {
  // A date's level is the low byte of the exactness word, as with its precision.
  const uint8_t level = static_cast<uint8_t>(exactness);
  // A date has no finer parts than the day: refused for whole and fractional amounts
  // alike, before the day number is read.
  if (level > etnDay) CaseOutOfRange("Exactness");
  // Day numbers outside the calendar (and NaN) go to the day shift clamped one step
  // beyond its range, so that it refuses them without a cast overflowing.
  const long double whole = std::trunc(value);
  const int64_t day = !(whole >= 0)      ? -1
                      : whole > DayLimit ? int64_t{DayLimit} + 1
                                         : static_cast<int64_t>(whole);
  const TPackedDate date = ShiftDateDays(MinDate, day);
  const TValueExactness unit = IntToEnum(level);
  const TPackedDate moved =
      amount == std::trunc(amount) && std::fabs(amount) < kMaxWholeCount
          ? ShiftDate(date, unit, false, nullptr, static_cast<int64_t>(amount))
          : ShiftDateFrac(date, unit, false, nullptr, amount);
  return DayNumberOfDate(moved);
}

// The value a bound is to take: null, or the float form of a value.
struct TBoundValue {
  bool Null;
  long double Value;
};

// The bound `from` shifted; a null bound gives null, after the class was checked so that
// a class that cannot shift is refused whatever its bounds hold.
TBoundValue Shifted(const TAtomRange& range, const TAtomValue& from, uint16_t exactness,
                    long double amount) {
  if (from.IsNull()) {
    if (amount != 0) BoundKindOf(range.GetItemClass());
    return {true, 0};
  }
  return {false, ShiftBound(range.GetItemClass(), exactness, amount, from.GetAsFloat())};
}

void Store(TAtomValue& to, const TBoundValue& value) {
  if (value.Null)
    TAtomValue::SetNull(&to);
  else
    to.SetAsFloat(value.Value);
}

// Whether the range has bounds to work on. A range without an item class has none: a
// zero amount leaves it alone, any other is refused.
bool HasBounds(const TAtomRange& range, long double amount) {
  if (range.GetItemClass() != nullptr) return true;
  if (amount != 0) BoundKindOf(nullptr);
  return false;
}

}  // namespace

long double ShiftBound(const TAtomClass* itemClass, uint16_t exactness, long double amount,
                       long double value) {
  if (amount == 0) return value;
  switch (BoundKindOf(itemClass)) {
    case TBoundKind::bkDate:
      return ShiftDayNumber(exactness, amount, value);
    case TBoundKind::bkFloat:
      // The precision is a signed count of decimals; the powers of ten are exact.
      return value + ScaleByPower10(amount, static_cast<int16_t>(exactness));
  }
  CaseOutOfRange("BoundKindOf(itemClass)");
}

void SetEndFromStart(TAtomRange& range, uint16_t exactness, long double amount) {
  if (!HasBounds(range, amount)) return;
  Store(*range.High(), Shifted(range, *range.Low(), exactness, amount));
}

void SetStartFromEnd(TAtomRange& range, uint16_t exactness, long double amount) {
  if (!HasBounds(range, amount)) return;
  Store(*range.Low(), Shifted(range, *range.High(), exactness, amount));
}

void ShiftRange(TAtomRange& range, uint16_t exactness, long double amount) {
  if (!HasBounds(range, amount)) return;
  // Both values first: a refused high bound leaves the low one unshifted too.
  const TBoundValue low = Shifted(range, *range.Low(), exactness, amount);
  const TBoundValue high = Shifted(range, *range.High(), exactness, amount);
  Store(*range.Low(), low);
  Store(*range.High(), high);
}

void ShiftEnd(TAtomRange& range, uint16_t exactness, long double amount) {
  if (!HasBounds(range, amount)) return;
  Store(*range.High(), Shifted(range, *range.High(), exactness, amount));
}

}  // namespace zn
