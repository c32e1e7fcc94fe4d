/*
 * Computes attribute values from parameters holding dates, times, events and numbers: shifting a
 * value, assembling it from parts, measuring the distance between two values, rounding to a unit's
 * limit and looping over a span of dates. FillDecl adds the parameters in an order that gives them
 * their numbers from 1 up; GetParamType, Calc_Again and GetReverseValue address them by those
 * numbers, so the order cannot change in one place alone. Calc_Again reads the parameters and
 * hands a new value to the frame's single modifier, while GetReverseValue starts from the wanted
 * result and works out one parameter. The date loop instead executes actions that delete and
 * create objects. Units 1 (years) to 6 (seconds) are the common currency between parameters,
 * shifts and distances.
 */
#include "objectmodel/functionals/omIncomingTimeFunctionals.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/TimeEngine.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

// constinit makes the compiler reject an initializer that would need code at start-up, so the log
// object exists before dynamic initialization begins. Opening and closing are left to the two
// functions below; LoopLog is what writes to it here.
constinit TUnitLog gIncomingTimeFunctionalsLog("omIncomingTimeFunctionals");

void RegisterIncomingTimeFunctionals() {
  gIncomingTimeFunctionalsLog.Open();
}

void UnregisterIncomingTimeFunctionals() {
  gIncomingTimeFunctionalsLog.Close();
}

namespace {

// This is 128 + 32 + 8, the value TInFunc_EventShiftCustom::GetParamShapes builds for a point that
// is neither an interval nor a list.
constexpr uint8_t kAtomShapes = 168;

// Standard types by IDT.
enum : int32_t {
  kAtomicIDT = 2,
  kDateIDT = 11,
  kTimeIDT = 12,
  kEventIDT = 13,
  kNumericIDT = 14,
  kNumberIDT = 15,
  kAttributeIDT = 18,
  kTimeDiscretesIDT = 20,
  // The base of a run of six ids: TInFunc_DateLoop::GetParamType adds 0 to 5 to it, so the step
  // types for years to seconds must stay consecutive, 22 to 27.
  kYearsIDT = 22,
};

// The largest year a packed date holds: century 255, year 99.
constexpr int64_t kMaxYear = 25599;

// --- Declarations ------------------------------------------------------------------

TType* StdType(const TFuncPnt& point, int32_t idt) {
  // A point without a declaration yields null instead of failing, and TargetIs treats that null as
  // no match.
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

// The target's value type is or inherits the standard type.
bool TargetIs(const TFuncPnt& point, int32_t idt) {
  // With either type missing the answer is false, so a point without a value type fits none of the
  // kinds AcceptsTarget asks about.
  const TType* type = point.AType();
  const TType* standard = StdType(point, idt);
  return type != nullptr && standard != nullptr && type->GetISA(standard);
}

void FillTexts(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
               std::string_view symbol, std::string_view image, std::string_view description,
               uint8_t resultType) {
  decl.Declare(funcClass, caption, symbol, image, description, resultType, kAtomShapes);
}

// One single-source parameter per caption, its hint the caption.
void AddParams(TInFuncDeclImpl& decl, std::initializer_list<std::string_view> captions) {
  for (std::string_view caption : captions) decl.Params_.AddParam(caption, caption, false, false);
}

// This reaches just the parameters already in the list, so it has to follow AddParams. Parameters
// are numbered from 1, hence the inclusive upper bound.
void AllowReverse(TInFuncDeclImpl& decl) {
  for (int32_t n = 1; n <= decl.Params_.Count(); ++n) decl.Params_.Item(n)->AllowsReverseSource = true;
}

// Like AllowReverse, this must come after the last AddParam call, or later parameters would miss
// both flags. It suits the functionals whose Calc_Again deals with an absent source itself.
void AcceptUnsetAndSet(TInFuncDeclImpl& decl) {
  for (int32_t n = 1; n <= decl.Params_.Count(); ++n) {
    decl.Params_.Item(n)->HandlesUnset = true;
    decl.Params_.Item(n)->AllowsSetSource = true;
  }
}

// --- Values ------------------------------------------------------------------------

const TAtomValue* AtomOf(const std::unique_ptr<TCustomVal>& value) {
  return GetAtomOfOrNil(value.get());
}

bool Present(const std::unique_ptr<TCustomVal>& value) {
  return !IsAbsentValue(value.get());
}

// A number truncated toward zero, kept far inside the 64-bit range (NaN gives 0), so that
// every later conversion is defined.
int64_t Truncated(long double value) {
  // Infinity takes the same path as an oversized number, and its sign survives. Ordinary values
  // lose their fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (!std::isfinite(value)) return std::isnan(value) ? 0 : value < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  // The test must precede the cast, because converting a floating value outside the 64-bit range
  // is undefined. From 4.0e18 on, the result jumps to about 4.61e18, which still fails the
  // callers' limits such as kMaxYear and INT32_MAX.
  if (std::fabs(value) >= 4.0e18L) return value < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  return static_cast<int64_t>(value);
}

// A node over the atom; a range atom makes an interval node.
std::unique_ptr<TCustomVal> NodeOf(TType* type, std::unique_ptr<TAtomValue> atom) {
  // The shape is read from the atom before std::move hands the atom over; afterwards the pointer
  // would be null and a range would be taken for a simple value.
  const TValComplex complex = dynamic_cast<const TAtomRange*>(atom.get()) != nullptr ? vcInterval : vcSimple;
  return CreateAtomValOf(type, std::move(atom), complex);
}

std::unique_ptr<TCustomVal> NumericNode(const TFuncPnt& point, long double value) {
  return NodeOf(StdType(point, kNumericIDT), TAtomFloat::CreateValue(value));
}

// A new target node of the attribute's kind holding the atom.
std::unique_ptr<TCustomVal> TargetNode(const TInFrame& frame, std::unique_ptr<TAtomValue> atom) {
  // The node follows the attribute while the atom comes from the caller, so the atom's kind has to
  // suit the attribute. The shift meets this by cloning parameter 1, whose type GetParamType
  // derives from the target.
  std::unique_ptr<TCustomVal> node = TCalcFuncBase::CreateTargetAtom(frame.Attr());
  node->AsAtomNode()->SetAtom(std::move(atom));
  return node;
}

// The target keeps its current value.
void Keep(TInFrame& frame) {
  TSingleModifier& modifier = frame.Single();
  // The old value is cloned, so the modifier's old and new values are separate objects. This
  // differs from SetNewValue(nullptr), which leaves the target without a value.
  modifier.SetNewValue(TCustomVal::Clone(modifier.GetOldValue(), true));
}

// --- Shifting ----------------------------------------------------------------------

// The shift of each unit 1 (years) .. 6 (seconds); a parameter without value gives none.
using TShifts = std::array<std::optional<long double>, 7>;

// Shift parameters 2 .. 7 of the values (indexed by parameter), negated for a backward
// shift.
TShifts ShiftsOf(const std::array<std::unique_ptr<TCustomVal>, 8>& values, long double sign) {
  // Slots are indexed by unit, so slot 0 stays unused. An absent parameter leaves its slot
  // disengaged, and ShiftKind skips it. With days (parameter 4) set to 3 and sign -1, slot 3
  // becomes -3.
  TShifts shifts;
  for (int32_t n = 2; n <= 7; ++n)
    if (Present(values[static_cast<size_t>(n)]))
      shifts[TInFunc_EventShiftCustom::UnitOfParam(n)] = sign * NumberOrZero(values[static_cast<size_t>(n)].get());
  return shifts;
}

// The cast relies on TValueExactness numbering years to seconds as 1 to 6, in step with
// UnitOfParam. It does no range check.
constexpr TValueExactness UnitAt(uint8_t unit) {
  return static_cast<TValueExactness>(unit);
}

// A number counts a second as 1, a minute as 10, ... a year as 100000.
long double NumberWeight(uint8_t unit) {
  return std::pow(10.0L, 6 - unit);
}

// Declared ahead because ShiftValue passes single values and range ends on to it.
void ShiftKind(TAtomValue& atom, const TShifts& shifts);

// A null or empty value stays; both ends of a range move alike (a null end has no value
// to move); date, time, event and number kinds move by their own rules.
void ShiftValue(TAtomValue& atom, const TShifts& shifts) {
  if (atom.IsNull() || atom.GetIsEmpty()) return;
  if (auto* range = dynamic_cast<TAtomRange*>(&atom)) {
    // The ends go straight to ShiftKind, which has no branch for ranges, so an end must itself be
    // a plain value. A missing or null end is skipped and the other one still moves.
    for (TAtomValue* end : {range->Low(), range->High()})
      if (end != nullptr && !end->IsNull()) ShiftKind(*end, shifts);
    return;
  }
  ShiftKind(atom, shifts);
}

// Works in place, applying units from years down to seconds, each to the result of the one before.
// The order affects the outcome because months differ in length: 28 February 2006 moved by one
// month and then one day is 29 March, while the day first would give 1 April.
void ShiftKind(TAtomValue& atom, const TShifts& shifts) {
  if (auto* date = dynamic_cast<TAtomDate*>(&atom)) {
    TPackedDate packed = date->GetPacked();
    for (uint8_t unit = 1; unit <= 6; ++unit)
      if (shifts[unit]) packed = ShiftDateFrac(packed, UnitAt(unit), false, nullptr, *shifts[unit]);
    date->SetPacked(packed);
  } else if (auto* time = dynamic_cast<TAtomTime*>(&atom)) {
    TPackedTime packed = time->GetPacked();
    // A time has no date to move, so the loop starts at hours and shifts in years, months or days
    // are passed over. IsParamHidden hides the same three parameters for a time target.
    for (uint8_t unit = etnHour; unit <= 6; ++unit)
      if (shifts[unit]) packed = ShiftTimeFrac(packed, UnitAt(unit), false, nullptr, *shifts[unit]);
    time->SetPacked(packed);
  } else if (auto* event = dynamic_cast<TAtomEvent*>(&atom)) {
    TEvent packed = event->GetPacked();
    for (uint8_t unit = 1; unit <= 6; ++unit)
      if (shifts[unit]) {
        // ShiftEventFrac delivers its result through an out parameter, so it goes into a separate
        // variable and is copied back for the next unit to build on.
        TEvent moved;
        ShiftEventFrac(packed, UnitAt(unit), false, moved, nullptr, *shifts[unit]);
        packed = moved;
      }
    event->SetAsEvent(packed);
  } else if (auto* number = dynamic_cast<TAtomFloat*>(&atom)) {
    // The weighted shifts add up in one pass: 2 minutes and 5 seconds on the number 100 give 100 +
    // 2 * 10 + 5 * 1 = 125. ValueUnitsBetween divides by the same weight to undo this.
    long double value = number->GetValue();
    for (uint8_t unit = 1; unit <= 6; ++unit)
      if (shifts[unit]) value += *shifts[unit] * NumberWeight(unit);
    number->SetValue(value);
  } else {
    // AcceptsTarget admits dates, times, events and numerics, and parameter 1 is typed after the
    // target, so another kind of atom here means the value does not match its declaration.
    RaiseError("AtomValue_Shift");
  }
}

// From a to b in the unit: b minus a, fractional; ranges by their lower ends; a null or
// empty side gives 0.
long double ValueUnitsBetween(const TAtomValue* a, const TAtomValue* b, uint8_t unit) {
  if (TAtomValue::IsNullOrEmpty(a) || TAtomValue::IsNullOrEmpty(b)) return 0;
  // A range can be compared just with another range; a mixed pair throws. The lower ends are
  // enough because ShiftValue moves both ends by the same shifts, so either end shows the
  // distance.
  if (const auto* range = dynamic_cast<const TAtomRange*>(a)) {
    const auto* other = dynamic_cast<const TAtomRange*>(b);
    if (other == nullptr) throw EInvalidCast();
    return ValueUnitsBetween(range->Low(), other->Low(), unit);
  }
  if (dynamic_cast<const TAtomDate*>(a) != nullptr)
    return UnitsBetweenDates(TAtomValue::GetPackedDate(a), TAtomValue::GetPackedDate(b), UnitAt(unit));
  if (dynamic_cast<const TAtomTime*>(a) != nullptr)
    return UnitsBetweenTimes(TAtomValue::GetPackedTime(a), TAtomValue::GetPackedTime(b), UnitAt(unit));
  if (const auto* event = dynamic_cast<const TAtomEvent*>(a)) {
    const auto* other = dynamic_cast<const TAtomEvent*>(b);
    if (other == nullptr) throw EInvalidCast();
    return UnitsBetweenEvents(event->GetPacked(), other->GetPacked(), UnitAt(unit));
  }
  // The inverse of the number branch in ShiftKind: from 100 to 125 in minutes (unit 5, weight 10)
  // is 2.5.
  if (dynamic_cast<const TAtomFloat*>(a) != nullptr)
    return (TAtomValue::GetFloat(b) - TAtomValue::GetFloat(a)) / NumberWeight(unit);
  RaiseError("AtomValue_Shift");
}

// --- Assembling --------------------------------------------------------------------

// A part truncated to an integer and cut to one byte.
uint8_t PartByte(const std::unique_ptr<TCustomVal>& value) {
  // Going through uint64_t gives a negative number a defined wrap: -1 becomes 255, and 300 becomes
  // 44. No range is checked here; the callers test the assembled date or event as a whole at the
  // end.
  return static_cast<uint8_t>(static_cast<uint64_t>(Truncated(NumberOrZero(value.get()))) & 0xFF);
}

// The year of a value (below 1 counts as 1) into the date; false when the calendar
// cannot hold it.
bool SetYear(TPackedDate& date, const std::unique_ptr<TCustomVal>& value) {
  int64_t year = Truncated(NumberOrZero(value.get()));
  if (year < 1) year = 1;
  // The limit is checked before the division because the century has one byte: 25600 would need
  // century 256 and wrap to 0. On false the date is left untouched. A year that fits is split in
  // two, so 2006 becomes century 20 and year 6.
  if (year > kMaxYear) return false;
  date.Century = static_cast<uint8_t>(year / 100);
  date.YearInCentury = static_cast<uint8_t>(year % 100);
  return true;
}

// A month or day of 0 becomes 1, a year of 0 becomes 1.
void RaiseZeroParts(TPackedDate& date) {
  // Callers run this after the last part is written and before the validity test, so parts
  // truncated to 0 are covered too: a month parameter of 0.7 becomes 0 and ends up as 1.
  if (date.Month == 0) date.Month = 1;
  if (date.Day == 0) date.Day = 1;
  if (date.Century == 0 && date.YearInCentury == 0) date.YearInCentury = 1;
}

std::unique_ptr<TCustomVal> PartNode(const TFuncPnt& point, int32_t part) {
  return NumericNode(point, part);
}

// --- Date loop ---------------------------------------------------------------------

void LoopLog(std::string_view text) {
  gIncomingTimeFunctionalsLog.Write("TInFunc_DateLoop.Calc_Again: "_cp + std::string(text));
}

// The attribute of the UID; nil for none or another entity.
TAttr* AttrByUID(const TDeclaration* declaration, int64_t uid) {
  // The range test comes before the cast to 32 bits, so a large UID cannot wrap onto another
  // entity. A UID of 0, which an absent parameter yields, gives nil here without a lookup.
  if (declaration == nullptr || uid <= 0 || uid > INT32_MAX) return nullptr;
  return dynamic_cast<TAttr*>(declaration->EntityByUID(static_cast<int32_t>(uid)));
}

// Sets the element of the current object's attribute.
std::unique_ptr<TActionSetAtomValue> SetValueAction(const TAttr& attr, int64_t element, const TAtomValue& value) {
  auto action = std::make_unique<TActionSetAtomValue>();
  // An element number outside the 32-bit range falls back to 0, the same number an absent
  // parameter gives.
  const int32_t elem = element < 0 || element > INT32_MAX ? 0 : static_cast<int32_t>(element);
  // The path has a single step, attribute and element, with no object in it. It is therefore
  // resolved against the current object, and the caller must have made the right object current
  // first.
  action->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(attr.IDA)}, {elem}));
  action->SetData(TAtomValue::SafeData(&value), TAtomValue::SafeDataSize(&value));
  return action;
}

}  // namespace

// --- TInFunc_EventShiftCustom ------------------------------------------------------

void TInFunc_EventShiftCustom::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTexts(decl, StaticClass(), "Смещение значения (дата, время, событие, числа)"_cp, "Shift", "right",
            "Умеет смещать дату, время, событие, число и их интервалы. Доступен реверс в любой из "
            "параметров. Если смещается число, то секундам соответствуют единицы, минутам - десятки, "
            "часам - сотни и т.д."_cp,
            0);
  // This is kAtomShapes (168) plus 4, the bit GetParamShapes sets for an interval point.
  decl.TargetShapes_ = 172;
  // The order fixes the numbers: 1 is the value to shift and 2 to 7 are years to seconds.
  // UnitOfParam, ShiftsOf and IsParamHidden depend on it.
  AddParams(decl, {"Смещаемое значение"_cp, "смещение на года"_cp, "смещение на месяца"_cp,
                   "смещение на дни"_cp, "смещение на часы"_cp, "смещение на минуты"_cp,
                   "смещение на секунды"_cp});
  AllowReverse(decl);
}

bool TInFunc_EventShiftCustom::AcceptsTarget(const TFuncPnt& point) const {
  return TargetIs(point, kDateIDT) || TargetIs(point, kTimeIDT) || TargetIs(point, kEventIDT) ||
         TargetIs(point, kNumericIDT);
}

TType* TInFunc_EventShiftCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n != 1) return StdType(point, kNumericIDT);
  // The first match wins, and the result is the standard type itself, not the target's own
  // descendant of it. A target that matches none gets null; AcceptsTarget refuses such a target by
  // the same four tests.
  for (int32_t idt : {kDateIDT, kEventIDT, kTimeIDT, kNumericIDT})
    if (TargetIs(point, idt)) return StdType(point, idt);
  return nullptr;
}

// Parameter 1 takes the target's own shape; the point computes one element, so it is
// never an array.
uint8_t TInFunc_EventShiftCustom::GetParamShapes(int32_t n, const TFuncPnt& point) const {
  if (n != 1) return kAtomShapes;
  // One bit is chosen from each pair, and 128 is constant. A plain point gives 8 + 32 + 128 = 168,
  // an interval in a list 4 + 16 + 128 = 148.
  return static_cast<uint8_t>((point.isInterval() ? 4 : 8) | (PhysicsIsList(point.Physic()) ? 16 : 32) | 128);
}

bool TInFunc_EventShiftCustom::IsParamHidden(const TFuncPnt& point, int32_t n) const {
  return n >= 2 && n <= 4 && TargetIs(point, kTimeIDT);
}

uint8_t TInFunc_EventShiftCustom::UnitOfParam(int32_t n) {
  // Parameter 1 is the shifted value and has no unit, so it raises an error like a number out of
  // range; callers must deal with it before asking.
  switch (n) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      return static_cast<uint8_t>(n - 1);
    default:
      CaseOutOfRange("AParamIndex");
  }
}

// There are three outcomes: a missing or null source clears the target, an empty source keeps the
// target's current value, and otherwise the source is shifted and stored.
void TInFunc_EventShiftCustom::Calc_Again(TInFrame& frame) {
  std::array<std::unique_ptr<TCustomVal>, 8> values;
  for (int32_t n = 1; n <= 7; ++n) values[static_cast<size_t>(n)] = GetParamValueAt(frame, n);
  const TAtomValue* source = AtomOf(values[1]);
  if (source == nullptr || source->IsNull()) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  if (source->GetIsEmpty()) {
    Keep(frame);
    return;
  }
  // ShiftValue changes its argument in place, so it gets a copy and the parameter's own atom stays
  // as it was read.
  std::unique_ptr<TAtomValue> shifted = TAtomValue::Clone(source);
  // A shift that leaves the supported time range is reported as a transaction error carrying the
  // element, attribute and object, so the failure can be located. Other exceptions pass through
  // unchanged.
  try {
    ShiftValue(*shifted, ShiftsOf(values, 1));
  } catch (const ETimeLimitError& e) {
    throw ETransactError("Функционал не смог вычислить новое значение: "_cp + e.Message(), 0,
                         frame.Exec().GetElem(), &frame.Attr(), frame.ObjectAddr());
  }
  frame.Single().SetNewValue(TargetNode(frame, std::move(shifted)));
}

// The wanted result shifted back by every other shift: parameter 1 is that value, a
// shift the distance from parameter 1 to it. The value keeps the type parameter 1 takes
// at the point, so a time, an event, a number or a range reaches its source as itself.
std::unique_ptr<TCustomVal> TInFunc_EventShiftCustom::GetReverseValue(TReverseRec& rec) {
  const int32_t wanted = rec.ParamNum;
  std::array<std::unique_ptr<TCustomVal>, 8> values;
  // The wanted parameter is not read and its slot stays null, so ShiftsOf finds no shift for it
  // and the others alone are undone.
  for (int32_t n = 1; n <= 7; ++n)
    if (n != wanted) values[static_cast<size_t>(n)] = GetCalcParamValue(rec.Frame, n);
  // Take the number 125 as the wanted result, with a minute shift of 2: undoing it gives 105,
  // which is the answer for parameter 1. If the second shift is wanted and parameter 1 is 100, the
  // answer is (105 - 100) / 1 = 5.
  std::unique_ptr<TAtomValue> unshifted = TAtomValue::Clone(GetAtomOfOrNil(rec.Modifier.GetNewValue()));
  if (unshifted != nullptr) ShiftValue(*unshifted, ShiftsOf(values, -1));
  const TFuncPnt& point = rec.Frame.Exec();
  // Without a wanted result parameter 1 gets no value, while a shift falls through to
  // ValueUnitsBetween and becomes 0.
  if (wanted == 1) return unshifted != nullptr ? NodeOf(GetParamType(1, point), std::move(unshifted)) : nullptr;
  return NumericNode(point, ValueUnitsBetween(AtomOf(values[1]), unshifted.get(), UnitOfParam(wanted)));
}

namespace {

// The shift subclasses: the base's declaration, marked as kept for old metadata.
void FillOutdatedShift(TInFuncDeclImpl& decl, const TClassInfo& funcClass) {
  // The base's FillDecl has stored its own class, since StaticClass() there names the base. It
  // must run before this helper, which replaces that class and puts a prefix on the description
  // already filled in.
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Description = "Устарел, но работает! "_cp + decl.Fields.Description;
}

}  // namespace

void TInFunc_DataShift::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_EventShiftCustom::FillDecl(decl);
  FillOutdatedShift(decl, StaticClass());
}

void TInFunc_TimeShift::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_EventShiftCustom::FillDecl(decl);
  FillOutdatedShift(decl, StaticClass());
}

void TInFunc_EventShift::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_EventShiftCustom::FillDecl(decl);
  FillOutdatedShift(decl, StaticClass());
}

// --- TInFunc_EventAssemblyCustom ---------------------------------------------------

void TInFunc_EventAssemblyCustom::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTexts(decl, StaticClass(), "Сборка значения (дата, время, событие)"_cp, "E<=", "new",
            "сборка значения: время, дата, событие"_cp, kEventIDT);
  // Numbers 1 to 3 are the whole event, date and time, and 4 to 9 are the parts from year to
  // second. Calc_Again applies them in this order, so a later parameter refines an earlier one.
  AddParams(decl, {"событие"_cp, "дата"_cp, "время"_cp, "год"_cp, "месяц"_cp, "день"_cp, "час"_cp,
                   "минута"_cp, "секунда"_cp});
  AllowReverse(decl);
}

bool TInFunc_EventAssemblyCustom::AcceptsTarget(const TFuncPnt& point) const {
  return TargetIs(point, kDateIDT) || TargetIs(point, kTimeIDT) || TargetIs(point, kEventIDT);
}

TType* TInFunc_EventAssemblyCustom::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return StdType(point, kEventIDT);
    case 2:
      return StdType(point, kDateIDT);
    case 3:
      return StdType(point, kTimeIDT);
    default:
      return n >= 4 && n <= 9 ? StdType(point, kNumericIDT) : nullptr;
  }
}

bool TInFunc_EventAssemblyCustom::IsParamHidden(const TFuncPnt& point, int32_t n) const {
  // A time target keeps parameters 3 and 7 to 9 visible, a date target 2 and 4 to 6, and an event
  // target shows all nine.
  if (TargetIs(point, kTimeIDT)) return n == 1 || n == 2 || n == 4 || n == 5 || n == 6;
  if (TargetIs(point, kDateIDT)) return n == 1 || n == 3 || n == 7 || n == 8 || n == 9;
  return false;
}

// Builds the value in layers: the event first, then date and time over it, then single parts. An
// event of 15.02.2006 10:30 with date 01.03.2007 and hour 8 gives 01.03.2007 08:30.
void TInFunc_EventAssemblyCustom::Calc_Again(TInFrame& frame) {
  std::array<std::unique_ptr<TCustomVal>, 10> values;
  for (int32_t n = 1; n <= 9; ++n) values[static_cast<size_t>(n)] = GetParamValueAt(frame, n);
  const TFuncPnt& point = frame.Exec();
  const bool dated = TargetIs(point, kDateIDT) || TargetIs(point, kEventIDT);
  // A dated target needs an event, a date or a year to start from; a month or day alone clears it.
  // A time target does not take this exit and builds on the minimal event instead.
  if (dated && !Present(values[1]) && !Present(values[2]) && !Present(values[4])) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  TEvent event = Present(values[1]) ? TAtomValue::GetEventParts(AtomOf(values[1])) : MinEvent;
  if (Present(values[2])) event.Date = TAtomValue::GetEventParts(AtomOf(values[2])).Date;
  if (Present(values[3])) event.Time = TAtomValue::GetEventParts(AtomOf(values[3])).Time;
  // A year that does not fit is just remembered here. The remaining parts are still applied, and
  // the whole result is rejected further down.
  bool valid = !Present(values[4]) || SetYear(event.Date, values[4]);
  if (Present(values[5])) event.Date.Month = PartByte(values[5]);
  if (Present(values[6])) event.Date.Day = PartByte(values[6]);
  if (Present(values[7])) event.Time.Hour = PartByte(values[7]);
  if (Present(values[8])) event.Time.Minute = PartByte(values[8]);
  if (Present(values[9])) event.Time.Second = PartByte(values[9]);
  RaiseZeroParts(event.Date);
  // One bad part discards the entire value, not just that part: the target receives the minimal
  // event instead of an error.
  if (!valid || !IsValidEvent(event, false)) event = MinEvent;
  std::unique_ptr<TCustomVal> node = CreateTargetAtom(frame.Attr());
  // The atom is created for the attribute's own kind and then filled from a full event, so date,
  // time and event targets share this path.
  GetAtomOf(node.get())->SetAsEvent(event);
  frame.Single().SetNewValue(std::move(node));
}

// The event parameter gets a value of the type it takes at the point.
std::unique_ptr<TCustomVal> TInFunc_EventAssemblyCustom::GetReverseValue(TReverseRec& rec) {
  // The parameter is cut out of the wanted result alone, without reading the other parameters. For
  // 15.02.2006 10:30:00, parameter 4 gets 2006, parameter 6 gets 15 and parameter 8 gets 30.
  const TEvent event = TAtomValue::GetEventParts(GetAtomOfOrNil(rec.Modifier.GetNewValue()));
  const TFuncPnt& point = rec.Frame.Exec();
  switch (rec.ParamNum) {
    case 1:
      return NodeOf(GetParamType(1, point), TAtomEvent::CreatePacked(event));
    case 2:
      return NodeOf(StdType(point, kDateIDT), TAtomDate::CreatePacked(event.Date));
    case 3:
      return NodeOf(StdType(point, kTimeIDT), TAtomTime::CreatePacked(event.Time));
    case 4:
      return PartNode(point, YearOf(event));
    case 5:
      return PartNode(point, event.Date.Month);
    case 6:
      return PartNode(point, event.Date.Day);
    case 7:
      return PartNode(point, event.Time.Hour);
    case 8:
      return PartNode(point, event.Time.Minute);
    case 9:
      return PartNode(point, event.Time.Second);
    default:
      CaseOutOfRange("AParams.ParamNum");
  }
}

void TInFunc_TimeAssembly::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_EventAssemblyCustom::FillDecl(decl);
  // Replaces the class stored by the base's FillDecl, so the declaration refers to this class; it
  // must therefore come after that call.
  decl.Fields.FuncClass = &StaticClass();
}

void TInFunc_EventAssembly::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_EventAssemblyCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
}

// --- TInFunc_DataAssembly ----------------------------------------------------------

void TInFunc_DataAssembly::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_EventAssemblyCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  // The nine inherited parameters make way for four with other numbers: the year is 2 here, not 4.
  // The new parameters carry no flags from the old ones, so AllowReverse has to be repeated.
  decl.Params_.Clear();
  AddParams(decl, {"дата"_cp, "года"_cp, "месяца"_cp, "дни"_cp});
  AllowReverse(decl);
}

TType* TInFunc_DataAssembly::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return StdType(point, kDateIDT);
  return n >= 2 && n <= 4 ? StdType(point, kNumericIDT) : nullptr;
}

void TInFunc_DataAssembly::Calc_Again(TInFrame& frame) {
  std::array<std::unique_ptr<TCustomVal>, 5> values;
  for (int32_t n = 1; n <= 4; ++n) values[static_cast<size_t>(n)] = GetParamValueAt(frame, n);
  // Month and day cannot make a date by themselves, so without a date or a year the target is
  // cleared.
  if (!Present(values[1]) && !Present(values[2])) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  const uint32_t start = Present(values[1]) ? TAtomValue::GetDayNumber(AtomOf(values[1])) : 0;
  // The limit is tested while the day number is still unsigned, so the cast to int32_t cannot turn
  // a large number negative. A start beyond the limit falls back to the minimal date, which the
  // parts may then overwrite.
  TPackedDate date = start <= static_cast<uint32_t>(DayLimit) ? DayNumberToDate(static_cast<int32_t>(start)) : MinDate;
  bool valid = !Present(values[2]) || SetYear(date, values[2]);
  if (Present(values[3])) date.Month = PartByte(values[3]);
  if (Present(values[4])) date.Day = PartByte(values[4]);
  RaiseZeroParts(date);
  // As in the event assembly, an invalid combination or a year that does not fit replaces the
  // whole date with the minimal one.
  if (!valid || !IsValidDate(date, false)) date = MinDate;
  frame.Single().SetNewValue(
      NodeOf(StdType(frame.Exec(), kDateIDT), TAtomDate::CreateValue(static_cast<uint32_t>(DayNumberOfDate(date)))));
}

std::unique_ptr<TCustomVal> TInFunc_DataAssembly::GetReverseValue(TReverseRec& rec) {
  const TCustomVal* wanted = rec.Modifier.GetNewValue();
  const TPackedDate date = TAtomValue::GetEventParts(GetAtomOfOrNil(wanted)).Date;
  const TFuncPnt& point = rec.Frame.Exec();
  switch (rec.ParamNum) {
    case 1:
      // The date parameter is the wanted result itself, so it is cloned whole; the other three are
      // parts taken from it.
      return TCustomVal::Clone(wanted, true);
    case 2:
      return PartNode(point, YearOf(date));
    case 3:
      return PartNode(point, date.Month);
    case 4:
      return PartNode(point, date.Day);
    default:
      CaseOutOfRange("AParams.ParamNum");
  }
}

// --- Distance ----------------------------------------------------------------------

void TInFunc_ValsRangeLenCustom::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTexts(decl, StaticClass(), "Расстояние между двух значений."_cp, "|-E-| ", "create_peer_to_peer",
            "Вычисляет разницу между двумя значениями в точности значения атрибута. Ранее назывался "
            "Интервал дат, событий, времени"_cp,
            kTimeDiscretesIDT);
  // AddParams is not used because it would repeat the caption as the hint, and here the hint is
  // left blank.
  for (std::string_view caption : {"Первое значение"_cp, "Второе значение"_cp})
    decl.Params_.AddParam(caption, "", false, false);
  AllowReverse(decl);
}

TType* TInFunc_ValsRangeLenCustom::GetParamType(int32_t, const TFuncPnt& point) const {
  // Both ends take the same type whatever the parameter number, which lets GetReverseValue treat
  // them alike apart from the sign.
  return StdType(point, ParamTypeIDT());
}

void TInFunc_ValsRangeLenCustom::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> first = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> second = GetParamValueAt(frame, 2);
  if (!Present(first) || !Present(second)) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  // The unit comes from the target's value type, not from the two values. Both are turned into
  // events first, so one routine measures dates, times and events.
  const uint8_t unit = TimeUnitOfType(frame.Exec().GetRefType());
  // The distance runs from the first value to the second: 10 to 15 February in days gives 5, and
  // swapping the values gives -5.
  const long double distance = UnitsBetweenEvents(TAtomValue::GetEventParts(AtomOf(first)),
                                                  TAtomValue::GetEventParts(AtomOf(second)), UnitAt(unit));
  frame.Single().SetNewValue(NumericNode(frame.Exec(), distance));
}

// The other end (the minimal event without one) moved by the wanted distance: back for
// the first value, forward for the second.
std::unique_ptr<TCustomVal> TInFunc_ValsRangeLenCustom::GetReverseValue(TReverseRec& rec) {
  // An absent result counts as distance 0, so the answer is then the other end itself.
  const long double distance = NumberOrZero(rec.Modifier.GetNewValue());
  int32_t other = 0;
  long double sign = 0;
  switch (rec.ParamNum) {
    case 1:
      other = 2;
      sign = -1;
      break;
    case 2:
      other = 1;
      sign = 1;
      break;
    default:
      CaseOutOfRangeInt("AParams.ParamNum");
  }
  const TFuncPnt& point = rec.Frame.Exec();
  const uint8_t unit = TimeUnitOfType(point.GetRefType());
  std::unique_ptr<TCustomVal> end = GetCalcParamValue(rec.Frame, other);
  const TEvent from = TAtomValue::GetEventParts(AtomOf(end));
  TEvent moved;
  // This undoes Calc_Again: with distance 5 in days, a first value of 10 February gives a second
  // of 15 February, and a second of 15 February gives a first of 10 February.
  ShiftEventFrac(from, UnitAt(unit), false, moved, nullptr, sign * distance);
  TType* type = GetParamType(rec.ParamNum, point);
  std::unique_ptr<TAtomVal> node = CreateAtomValOfType(type, 0, nullptr, 0);
  node->GetAtom()->SetAsEvent(moved);
  return node;
}

void TInFunc_DataRange::FillDecl(TInFuncDeclImpl& decl) const {
  // The base fills the whole declaration first; afterwards the class and the caption are replaced,
  // and the description and parameters stay common to the three range functionals.
  TInFunc_ValsRangeLenCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Расстояние меджу датами"_cp;
}

void TInFunc_TimeRange::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_ValsRangeLenCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Расстояние меджу временами"_cp;
}

void TInFunc_EventRange::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_ValsRangeLenCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Расстояние меджу событиями"_cp;
}

// --- Discrete limits ---------------------------------------------------------------

void TDiscreteLimitFunc::FillLimitDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass,
                                       std::string_view caption, std::string_view symbol,
                                       std::string_view description, std::string_view paramCaption,
                                       uint8_t resultType) const {
  TAtomIncomingFunc::FillDecl(decl);
  // IsHighLimit picks the image here and the direction of rounding in Limit, so the two agree for
  // a given subclass.
  FillTexts(decl, funcClass, caption, symbol, IsHighLimit() ? "up" : "down", description, resultType);
  AddParams(decl, {paramCaption});
  AcceptUnsetAndSet(decl);
}

// The precision's unit less one, as a byte: a precision of centuries gives 255, which
// limits nothing.
void TDiscreteLimitFunc::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 1);
  if (!Present(source)) {
    // The subclass decides what a missing source means: clear the target or leave its current
    // value in place.
    if (EmptiesWithoutValue())
      frame.Single().SetNewValue(nullptr);
    else
      Keep(frame);
    return;
  }
  // Rounding goes to the next coarser unit than the target's precision. A target precise to days
  // (3) is limited by months (2), so 15.02.2006 becomes 01.02.2006 at the lower limit.
  const uint8_t unit = static_cast<uint8_t>(frame.Exec().ExactnessKind() - 1);
  frame.Single().SetNewValue(NodeOf(frame.Exec().GetRefType(), Limit(*AtomOf(source), unit)));
}

namespace {

uint8_t LimitKind(bool high) {
  return high ? tlkUpper : tlkLower;
}

template <typename TKind>
const TKind& AtomKind(const TAtomValue& atom) {
  // The reference cast is checked by hand so that an atom of another kind throws instead of being
  // read as the wrong packed form.
  const auto* kind = dynamic_cast<const TKind*>(&atom);
  if (kind == nullptr) throw EInvalidCast();
  return *kind;
}

}  // namespace

std::unique_ptr<TAtomValue> TInFunc_DateDiscreteLimitCustom::Limit(const TAtomValue& atom, uint8_t unit) const {
  // The limit is computed on the packed value and wrapped in a new atom, so the parameter's atom
  // is left alone. The time and event versions follow the same pattern.
  return TAtomDate::CreatePacked(
      DateLimit(AtomKind<TAtomDate>(atom).GetPacked(), UnitAt(unit), LimitKind(IsHighLimit())));
}

std::unique_ptr<TAtomValue> TInFunc_TimeDiscreteLimitCustom::Limit(const TAtomValue& atom, uint8_t unit) const {
  return TAtomTime::CreatePacked(
      TimeLimit(AtomKind<TAtomTime>(atom).GetPacked(), UnitAt(unit), LimitKind(IsHighLimit())));
}

std::unique_ptr<TAtomValue> TInFunc_EventDiscreteLimitCustom::Limit(const TAtomValue& atom, uint8_t unit) const {
  return TAtomEvent::CreatePacked(
      EventLimit(AtomKind<TAtomEvent>(atom).GetPacked(), UnitAt(unit), LimitKind(IsHighLimit())));
}

void TInFunc_DateDiscreteLimitLow::FillDecl(TInFuncDeclImpl& decl) const {
  FillLimitDecl(decl, StaticClass(), "Нижний предел дискрета даты"_cp, "LowDiscrete",
                "взятие нижнего предела дискрета даты. Например 15.02.2006 -> 01.02.2006"_cp, "Дата"_cp, kDateIDT);
}

void TInFunc_DateDiscreteLimitHigh::FillDecl(TInFuncDeclImpl& decl) const {
  FillLimitDecl(decl, StaticClass(), "Верхний предел дискрета даты"_cp, "HighDiscrete",
                "взятие верхнего предела дискрета даты. Например 15.03.2006 -> 31.03.2006"_cp, "Дата"_cp, kDateIDT);
}

void TInFunc_TimeDiscreteLimitLow::FillDecl(TInFuncDeclImpl& decl) const {
  FillLimitDecl(decl, StaticClass(), "взятие нижнего предела дискрета времени"_cp, "LowTimeDiscrete",
                "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:00"_cp, "Время"_cp, kTimeIDT);
}

void TInFunc_TimeDiscreteLimitHigh::FillDecl(TInFuncDeclImpl& decl) const {
  // The example in the text fits a target precise to seconds (6): the limiting unit is then
  // minutes (5), and the last second of minute 22:15 is 22:15:59.
  FillLimitDecl(decl, StaticClass(), "взятие верхнего предела дискрета времени"_cp, "HighTimeDiscrete",
                "взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:59"_cp, "Время"_cp, kTimeIDT);
}

void TInFunc_EventDiscreteLimitLow::FillDecl(TInFuncDeclImpl& decl) const {
  FillLimitDecl(decl, StaticClass(), "взятие нижнего предела дискрета события"_cp, "LowEventDiscrete",
                "взятие нижнего предела дискрета события."_cp, "Событие"_cp, kEventIDT);
}

void TInFunc_EventDiscreteLimitHigh::FillDecl(TInFuncDeclImpl& decl) const {
  FillLimitDecl(decl, StaticClass(), "взятие верхнего предела дискрета события"_cp, "HighEventDiscrete",
                "взятие верхнего предела дискрета события."_cp, "Событие"_cp, kEventIDT);
}

// --- TInFunc_DateLoop --------------------------------------------------------------

void TInFunc_DateLoop::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillTexts(decl, StaticClass(), "цикл по дате"_cp, "Date Loop ", "", "цикл по дате"_cp, kDateIDT);
  // The numbers are fixed by this order: 1 and 2 are the bounds, 3 to 8 the steps from years to
  // seconds. The four parameters added below become 9 and 10 for the list side, 11 and 12 for the
  // loop attribute.
  AddParams(decl, {"Первая Дата"_cp, "Песледняя Дата"_cp, "шаг_лет"_cp, "шаг_месяцев"_cp, "шаг_дней"_cp,
                   "шаг_часов"_cp, "шаг_минут"_cp, "шаг_секунд"_cp});
  decl.Params_.AddParam("UID атрибута ссылки (список)"_cp,
                        "уникальный идентификатор атрибута, который будет заполнятся значениями в "
                        "соответствии с циклом"_cp,
                        false, false);
  decl.Params_.AddParam("Номер реляции ссылки"_cp,
                        "Если целевой атрибут не массив, то нет необходимости указывать"_cp, false, false);
  decl.Params_.AddParam("UID атрибута цикла"_cp,
                        "уникальный идентификатор атрибута в подмножестве, который будет заполнен "
                        "значением переменной цикла"_cp,
                        false, false);
  decl.Params_.AddParam("Элемент атрибута цикла"_cp, "", false, false);
  // Placed last so that all twelve parameters get the flags, including the four added one by one.
  AcceptUnsetAndSet(decl);
}

TType* TInFunc_DateLoop::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return point.AType();
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return StdType(point, kYearsIDT + n - 3);
    case 9:
    case 11:
      return StdType(point, kAttributeIDT);
    case 10:
    case 12:
      return StdType(point, kNumberIDT);
    default:
      CaseOutOfRange("Param");
  }
}

// Metadata checks first (logged; nothing is changed); then, unless recorded transactions
// are re-executed, the objects listed are deleted in list order and one object is made
// per step. A step that does not move the date forward (all zero, or negative) would
// never reach the last date: it is logged and ends the loop.
void TInFunc_DateLoop::Calc_Again(TInFrame& frame) {
  std::array<std::unique_ptr<TCustomVal>, 13> values;
  for (int32_t n = 1; n <= 12; ++n) values[static_cast<size_t>(n)] = GetParamValueAt(frame, n);
  // Reads a parameter as a whole number, with an absent one counting as 0. For the UIDs that means
  // no attribute, for the elements element 0.
  const auto whole = [&](int32_t n) { return Truncated(NumberOrZero(values[static_cast<size_t>(n)].get())); };
  const TDeclaration* declaration = frame.Exec().Declaration();
  TAttr* listAttr = AttrByUID(declaration, whole(9));
  TAttr* loopAttr = AttrByUID(declaration, whole(11));
  if (listAttr == nullptr || !listAttr->isList()) {
    LoopLog("необходим списковый атрибут, функционал не отрабатывает"_cp);
    return;
  }
  if (listAttr->AType == nullptr || !listAttr->AType->isClass()) {
    LoopLog("ожидался список класса"_cp);
    return;
  }
  // The loop attribute is optional: if its UID finds nothing, the objects are made without a date.
  // An attribute that is found must have a type that is or inherits the target's type, otherwise
  // the loop stops.
  if (loopAttr != nullptr && (loopAttr->AType == nullptr || !loopAttr->AType->GetISA(frame.Attr().AType))) {
    LoopLog("атрибут цикла несоответствующего типа"_cp);
    return;
  }
  // The new objects refer back to the owner through the list's paired attribute.
  const TAttr* backRef = listAttr->OppositeAttr;
  if (backRef == nullptr) {
    LoopLog("у спискового атрибута нет обратной ссылки, функционал не отрабатывает"_cp);
    return;
  }
  if (frame.IsReexecMode()) return;
  std::unique_ptr<TAtomDataAddr> owner = frame.ObjectAddr();
  if (owner == nullptr) RaiseError("нет объекта точки"_cp);

  // The addresses are copied into actions before the first one runs, so deleting objects cannot
  // disturb the walk through the list.
  std::vector<std::unique_ptr<TActionDObjDelete>> deletes;
  std::unique_ptr<TCustomVal> listed = frame.ObjectValue(*owner, *listAttr, 0);
  // A value that is missing or is not a list gives a null pointer here, and then there is nothing
  // to delete.
  if (auto* list = dynamic_cast<TListVal*>(listed.get()))
    for (int32_t i = 0; i < list->Count(); ++i) {
      list->SetPosition(i);
      if (const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
          address != nullptr && !address->IsNull()) {
        deletes.push_back(std::make_unique<TActionDObjDelete>());
        deletes.back()->SetObjAddr(CloneAsDataAddr(address));
      }
    }
  for (const std::unique_ptr<TActionDObjDelete>& action : deletes) frame.ExecuteAction(*action);

  // The bounds are tested after the deletions, so a missing bound leaves the listed objects
  // deleted and creates no new ones.
  if (!Present(values[1]) || !Present(values[2])) return;
  // Just the day number is used, so a time of day in a bound is dropped. The product needs 64
  // bits: from day 24856 on, the seconds no longer fit into int32_t.
  int64_t start = int64_t{TAtomValue::GetDayNumber(AtomOf(values[1]))} * 86400;
  const int64_t end = int64_t{TAtomValue::GetDayNumber(AtomOf(values[2]))} * 86400;
  if (start == 0 || end == 0) return;
  TShifts steps;
  // Parameter 3 goes to unit 1 and parameter 8 to unit 6. An absent step is stored as 0 instead of
  // being left out, so slots 1 to 6 are engaged and the dereference in the loop below is valid.
  for (int32_t n = 3; n <= 8; ++n) steps[static_cast<size_t>(n - 2)] = NumberOrZero(values[static_cast<size_t>(n)].get());
  const TType* created = listAttr->GetRefType() != nullptr ? listAttr->GetRefType() : listAttr->AType;
  // The last date is excluded: from 1 to 4 March with a step of one day, objects are made for 1, 2
  // and 3 March. The next moment is worked out from the previous one, not from the first date.
  while (start < end) {
    TEvent next = SecondsToEvent(start);
    for (uint8_t unit = 1; unit <= 6; ++unit) {
      TEvent moved;
      ShiftEventFrac(next, UnitAt(unit), false, moved, nullptr, *steps[unit]);
      next = moved;
    }
    const int64_t nextSeconds = EventToSeconds(next);
    // Checked before the object is created, so a zero step makes none. Since nextSeconds must
    // exceed start, start grows on each completed pass and the loop ends.
    if (nextSeconds <= start) {
      LoopLog("шаг цикла = 0, поэтому функционал не отрабатывает"_cp);
      return;
    }
    // The new object is the current one for the actions that fill it.
    frame.KeepingCurrentObject([&] {
      // Creation has to come first, because the paths of the following actions name no object and
      // apply to the current one.
      TActionCreateNewObject create;
      create.SetTypeId(created->IDT);
      frame.ExecuteAction(create);
      // Writing the owner into the paired attribute is what ties the new object to the list; the
      // list attribute itself is not written here.
      frame.ExecuteAction(*SetValueAction(*backRef, whole(10), *owner));
      if (loopAttr != nullptr) {
        // The object gets the date at the start of the step, without its time of day. A step of 12
        // hours from 1 to 2 March thus makes two objects, both dated 1 March.
        std::unique_ptr<TAtomDate> date = TAtomDate::CreatePacked(SecondsToEvent(start).Date);
        frame.ExecuteAction(*SetValueAction(*loopAttr, whole(12), *date));
      }
    });
    // Advanced after the object is filled, since the date written above is taken from start.
    start = nextSeconds;
  }
}

}  // namespace zn
