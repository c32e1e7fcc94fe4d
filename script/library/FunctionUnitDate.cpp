/*
 * Gives scripts date parsing, date parts and date building on top of the time engine. Arguments
 * are brought to packed dates, texts or cut whole numbers, the engine does the calendar work, and
 * the result leaves as a newly created atom. Two functions take the same four parameters but
 * differ in kind: one moves the date along the calendar, the other overwrites its parts. The
 * functions keep no state between calls; the start-up call enters the unit's factory in two
 * registries.
 */
#include "script/library/FunctionUnitDate.h"

#include <cstdint>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

// The date parts and the 32-bit results passed in here widen to long double without loss.
TValue* NewFloat(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

TValue* NewDate(const TPackedDate& date) {
  return new TValueAtom(TAtomDate::CreatePacked(date));
}

// The DATE argument as a packed date: day 0 when missing; another atom than a date (an
// event included) raises the value model's error.
TPackedDate ParamDate(const TParams& params, TContext& context) {
  // The day number is narrowed to a signed 32-bit value before the engine splits it into parts.
  // Since day 0 is 01.01.0001, DAY and MONTH called without a DATE both give 1.
  return DayNumberToDate(static_cast<int32_t>(TFunctionDecl::GetParamAsDate(params, context, "DATE")));
}

std::string Text(const TParams& params, TContext& context) {
  return TFunctionDecl::GetParamAsString(params, context, "STR");
}

}  // namespace

TFD_StrToEvent::TFD_StrToEvent() {
  Declare("STRTOEVENT", "Преобразование строки STR в событие (дата и время)."_cp, {{"STR", StringPhys()}},
          EventPhys());
}

TValue* TFD_StrToEvent::Execute(TContext& context, TParams& params) {
  return new TValueAtom(TAtomEvent::CreatePacked(StrToEvent(Text(params, context))));
}

TFD_StrToDate::TFD_StrToDate() {
  Declare("STRTODATE", "Преобразование строки STR в дату."_cp, {{"STR", StringPhys()}}, DatePhys());
}

TValue* TFD_StrToDate::Execute(TContext& context, TParams& params) {
  return NewDate(StrToPackedDate(Text(params, context)));
}

TFD_StrToTime::TFD_StrToTime() {
  Declare("STRTOTIME", "Преобразование строки STR во время ."_cp, {{"STR", StringPhys()}}, TimePhys());
}

TValue* TFD_StrToTime::Execute(TContext& context, TParams& params) {
  // A date written before the time is read and ignored.
  return new TValueAtom(TAtomTime::CreatePacked(StrToPackedTime(Text(params, context))));
}

TFD_DayOfWeek::TFD_DayOfWeek() {
  Declare("DAYOFWEEK",
          "Возвращает номер дня недели, полученный из даты Date. 1 - понедельник, 7 - воскресенье."_cp,
          {{"DATE", AnyPhys()}}, FloatPhys());
}

// DATE is evaluated directly and not through ParamDate, which would refuse an event; here a date
// and an event are both accepted.
TValue* TFD_DayOfWeek::Execute(TContext& context, TParams& params) {
  TValueRef value(EvaluateParam(params, "DATE", context));
  // A missing DATE is the empty event, as an atom value without an atom is.
  const TAtomValue* atom = nullptr;
  // The atom pointer stays null for a missing DATE and for an atom value that holds none. A value
  // that is no atom value at all is refused with the cast error and not taken as missing. The atom
  // belongs to the value held above, so it must not be used after that reference is gone.
  if (value) {
    const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get());
    if (atomValue == nullptr) throw EInvalidCast();
    atom = atomValue->GetAtom();
  }
  return NewFloat(DayOfWeek(TAtomValue::GetEventParts(atom)));
}

TFD_DayShift::TFD_DayShift() {
  Declare("SHIFT", "Сместить дату"_cp,
          {{"DATE", DatePhys()}, {"DAYS", FloatPhys()}, {"MONTHS", FloatPhys()}, {"YEARS", FloatPhys()}},
          DatePhys());
}

TValue* TFD_DayShift::Execute(TContext& context, TParams& params) {
  TPackedDate date = ParamDate(params, context);
  // The amounts are all read before the first shift, and a missing one counts as 0.
  const int32_t days = ParamCut(params, context, "DAYS");
  const int32_t months = ParamCut(params, context, "MONTHS");
  const int32_t years = ParamCut(params, context, "YEARS");
  // Years go first, then months, then days, each step working on the result of the one before. The
  // order changes results: 30.04.2023 with MONTHS 1 and DAYS 1 becomes 30.05 and then 31.05.2023,
  // whereas days first would give 01.05 and then 01.06.2023.
  date = ShiftDate(date, etnYear, false, nullptr, years);
  date = ShiftDate(date, etnMonth, false, nullptr, months);
  date = ShiftDate(date, etnDay, false, nullptr, days);
  return NewDate(date);
}

TFD_Day::TFD_Day() {
  Declare("DAY", "День даты"_cp, {{"DATE", DatePhys()}}, FloatPhys());
}

TValue* TFD_Day::Execute(TContext& context, TParams& params) {
  return NewFloat(ParamDate(params, context).Day);
}

TFD_DateMonth::TFD_DateMonth() {
  Declare("MONTH", "Месяц даты"_cp, {{"DATE", DatePhys()}}, FloatPhys());
}

TValue* TFD_DateMonth::Execute(TContext& context, TParams& params) {
  return NewFloat(ParamDate(params, context).Month);
}

TFD_DateYear::TFD_DateYear() {
  Declare("YEAR", "Год даты"_cp, {{"DATE", DatePhys()}}, FloatPhys());
}

TValue* TFD_DateYear::Execute(TContext& context, TParams& params) {
  // The year within its century, not the full year.
  return NewFloat(ParamDate(params, context).YearInCentury);
}

TFD_DaysInMonth::TFD_DaysInMonth() {
  Declare("DAYSINMONTH", "Дней в месяце"_cp, {{"YEAR", FloatPhys()}, {"MONTH", FloatPhys()}}, FloatPhys());
}

TValue* TFD_DaysInMonth::Execute(TContext& context, TParams& params) {
  // The year is taken modulo 65536, as a 16-bit year.
  const int64_t year = CutNumber64(ParamNumber(params, context, "YEAR")) & 0xFFFF;
  // Only the year is masked: 67560 counts as 2024 (67560 - 65536) and -1 as 65535. The month goes
  // to the engine as it was cut, without a range check here.
  const int32_t month = ParamCut(params, context, "MONTH");
  return NewFloat(DaysInMonth(static_cast<int32_t>(year), month));
}

TFD_DaysInMonth2::TFD_DaysInMonth2() {
  Declare("DAYSINMONTH2", "Дней в месяце"_cp, {{"DATE", DatePhys()}}, FloatPhys());
}

// The packed date carries its century, so February is judged by the full year. Passing the result
// of YEAR to DAYSINMONTH is not equivalent, because that number lacks the century.
TValue* TFD_DaysInMonth2::Execute(TContext& context, TParams& params) {
  return NewFloat(DaysInMonth(ParamDate(params, context)));
}

TFD_DayMake::TFD_DayMake() {
  Declare("MAKE", "Собрать дату"_cp,
          {{"DATE", DatePhys()}, {"DAYS", FloatPhys()}, {"MONTHS", FloatPhys()}, {"YEARS", FloatPhys()}},
          DatePhys());
}

// A part that is 0 or missing keeps the date's own value, so 15.03.2023 with DAYS 1 alone gives
// 01.03.2023.
TValue* TFD_DayMake::Execute(TContext& context, TParams& params) {
  TPackedDate date = ParamDate(params, context);
  const int64_t days = CutNumber64(ParamNumber(params, context, "DAYS"));
  const int64_t months = CutNumber64(ParamNumber(params, context, "MONTHS"));
  const int64_t years = CutNumber64(ParamNumber(params, context, "YEARS"));
  // Each part given is written as its low byte; the century stays.
  if (years != 0) date.YearInCentury = static_cast<uint8_t>(years & 0xFF);
  // The zero test looks at the whole number and the store at its low byte, so a part of 257 is
  // written as 1.
  if (months != 0) date.Month = static_cast<uint8_t>(months & 0xFF);
  if (days != 0) date.Day = static_cast<uint8_t>(days & 0xFF);
  // No calendar check: the day number is what the parts count to, which a date atom
  // can hold only when it is not negative.
  const int32_t dayNumber = DayNumberOfDate(date);
  // The test must precede the cast to unsigned, which would turn -1 into 4294967295. The atom is
  // then built from the day number and not through NewDate, as the parts need not name a real
  // calendar day by now.
  if (dayNumber < 0) RaiseRangeError();
  return new TValueAtom(TAtomDate::CreateValue(static_cast<uint32_t>(dayNumber)));
}

// A function declared in the header becomes part of the unit only by being registered here.
void TFuncUnitDate::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_StrToEvent>());
  RegisterFunction(context, std::make_unique<TFD_StrToDate>());
  RegisterFunction(context, std::make_unique<TFD_StrToTime>());
  RegisterFunction(context, std::make_unique<TFD_DayOfWeek>());
  RegisterFunction(context, std::make_unique<TFD_DayShift>());
  RegisterFunction(context, std::make_unique<TFD_Day>());
  RegisterFunction(context, std::make_unique<TFD_DateMonth>());
  RegisterFunction(context, std::make_unique<TFD_DateYear>());
  RegisterFunction(context, std::make_unique<TFD_DaysInMonth>());
  RegisterFunction(context, std::make_unique<TFD_DaysInMonth2>());
  RegisterFunction(context, std::make_unique<TFD_DayMake>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDate() {
  return std::make_unique<TFuncUnitDate>();
}

void RegisterFunctionUnitDate() {
  SetRootUnitSlot(TRootUnitSlot::Date, &CreateFuncUnitDate);
  SetScriptFuncUnit("TFuncUnitDate", &CreateFuncUnitDate);
}

// Undoes the start-up in reverse order; a null factory empties an entry.
void UnregisterFunctionUnitDate() {
  SetScriptFuncUnit("TFuncUnitDate", nullptr);
  SetRootUnitSlot(TRootUnitSlot::Date, nullptr);
}

}  // namespace zn
