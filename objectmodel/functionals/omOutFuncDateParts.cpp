/*
 * Extracts parts of dates, times and events, and can write the date or time part back into an
 * event. Each family has a base class whose Calculate turns the incoming atom into a day number,
 * seconds or an event and passes it to one virtual step that the concrete class overrides.
 * Calculate gives an empty result when the call has no point. Missing values differ by family: a
 * date gives an empty result, a time counts as 0 seconds and an event as the minimal event. Both
 * Reverse methods go through WriteEventPart, which rebuilds the whole event from the old one and
 * the written part.
 */
#include "objectmodel/functionals/omOutFuncDateParts.h"

#include <string_view>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"

namespace zn {

namespace {

constexpr int32_t kDateIDT = 11;
constexpr int32_t kTimeIDT = 12;
constexpr int32_t kEventIDT = 13;
constexpr uint8_t kSingleBase = 40;

// The fields every part functional shares: its class, caption = description = symbol,
// the source type, single base sources.
void PartTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption, int32_t sourceType) {
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = caption;
  decl.Fields.Symbol = caption;
  decl.SourceType_ = sourceType;
  decl.SourceShapes_ = kSingleBase;
}

TPackedDate DateOf(int32_t dayNumber) {
  return DayNumberToDate(dayNumber);
}

// The event of a stored value; the minimal event without an event atom or with a null
// one.
TEvent EventOf(const TCustomVal* value) {
  const auto* atom = dynamic_cast<const TAtomEvent*>(GetAtomOfOrNil(value));
  if (atom == nullptr || atom->IsNull()) return MinEvent;
  return atom->GetPacked();
}

// The numeric form of a written atom (a date's day number, a time's seconds); 0 for
// none.
int64_t WrittenNumber(const TAtomValue* written) {
  if (written == nullptr || written->IsNull()) return 0;
  return static_cast<int64_t>(written->GetAsFloat());
}

}  // namespace

// --- Dates ---------------------------------------------------------------------------

void TOutFunc_CustomDateSource::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  // StaticClass() is bound to the class it is written in, not to the object's class. Each subclass
  // therefore calls DateTexts again with its own class and caption after this method has run.
  DateTexts(decl, StaticClass(), "");
}

void TOutFunc_CustomDateSource::DateTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                          std::string_view caption) const {
  PartTexts(decl, funcClass, caption, kDateIDT);
}

// Filters out missing input once for the date family, so a FromDate override can rely on a
// non-null date and an existing point. The atom's numeric form is the day number, and the cast
// drops any fraction.
std::unique_ptr<TOutResult> TOutFunc_CustomDateSource::Calculate(const TOutCallRec& call) {
  const TAtomValue* atom = GetAtomOfOrNil(call.Value);
  if (atom == nullptr || atom->IsNull() || call.Point == nullptr) return std::make_unique<TOutResult>();
  return FromDate(*call.Point, static_cast<int32_t>(atom->GetAsFloat()));
}

// Reached only if a subclass leaves out its override; the error then shows the gap at the first
// calculation.
std::unique_ptr<TOutResult> TOutFunc_CustomDateSource::FromDate(const TFuncPnt&, int32_t) const {
  throw EAbstractError();
}

// Converts a changed date back to a day number, the form in which the date results of this family
// are built.
std::unique_ptr<TOutResult> TOutFunc_CustomDateSource::DateResult(const TFuncPnt& point,
                                                                  const TPackedDate& date) const {
  return NewResultDate(point, DayNumberOfDate(date));
}

void TOutFunc_DataYear::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Номер года"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataYear::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  return NewResultFloat(point, YearOf(DateOf(dayNumber)));
}

void TOutFunc_DataMonth::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Номер месяца"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataMonth::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  return NewResultFloat(point, DateOf(dayNumber).Month);
}

void TOutFunc_DataKvartal::FillDecl(TOutFuncDeclImpl& decl) const {
  // Runs the month's declaration first; the call below then replaces its class and caption, which
  // would otherwise still name the month.
  TOutFunc_DataMonth::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Номер квартала"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataKvartal::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  // Integer division groups the months in threes: March gives 2 / 3 + 1 = 1, April 3 / 3 + 1 = 2
  // and December 11 / 3 + 1 = 4. Without the - 1, March would already fall into the second
  // quarter.
  return NewResultFloat(point, (DateOf(dayNumber).Month - 1) / 3 + 1);
}

void TOutFunc_DataDay::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Номер дня"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataDay::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  return NewResultFloat(point, DateOf(dayNumber).Day);
}

void TOutFunc_DataMonthFirstDate::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Начало месяца"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataMonthFirstDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  // Works on a local copy and changes only the day, so 17 May 2024 becomes 1 May 2024.
  TPackedDate date = DateOf(dayNumber);
  date.Day = 1;
  return DateResult(point, date);
}

void TOutFunc_DataMonthLastDate::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Конец месяца"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataMonthLastDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DateOf(dayNumber);
  // DaysInMonth gets the whole date because February depends on the year: 10 February gives 29 in
  // 2024 and 28 in 2023.
  date.Day = static_cast<uint8_t>(DaysInMonth(date));
  return DateResult(point, date);
}

void TOutFunc_DataYearFirstDate::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Начало года"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataYearFirstDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DateOf(dayNumber);
  date.Month = 1;
  date.Day = 1;
  return DateResult(point, date);
}

void TOutFunc_DataYearLastDate::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomDateSource::FillDecl(decl);
  DateTexts(decl, StaticClass(), "Конец года"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_DataYearLastDate::FromDate(const TFuncPnt& point, int32_t dayNumber) const {
  TPackedDate date = DateOf(dayNumber);
  // The month must be set before DaysInMonth is asked. In the other order a date in June would
  // yield 30 and the year would end on 30 December.
  date.Month = 12;
  date.Day = static_cast<uint8_t>(DaysInMonth(date));
  return DateResult(point, date);
}

// --- Times ---------------------------------------------------------------------------

void TOutFunc_CustomTimeSource::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  TimeTexts(decl, StaticClass(), "");
}

// The counterpart of DateTexts for times: subclasses call it again after the base FillDecl so that
// their own class and caption replace the empty ones.
void TOutFunc_CustomTimeSource::TimeTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                          std::string_view caption) const {
  PartTexts(decl, funcClass, caption, kTimeIDT);
}

std::unique_ptr<TOutResult> TOutFunc_CustomTimeSource::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return std::make_unique<TOutResult>();
  // No null test: a time without value reads as midnight.
  const TAtomValue* atom = GetAtomOfOrNil(call.Value);
  // A value without an atom is passed on as 0 seconds, so the hour, minute and second come out as
  // 0 where a date functional would give an empty result.
  return FromTime(*call.Point, atom != nullptr ? static_cast<int64_t>(atom->GetAsFloat()) : 0);
}

std::unique_ptr<TOutResult> TOutFunc_CustomTimeSource::FromTime(const TFuncPnt&, int64_t) const {
  throw EAbstractError();
}

void TOutFunc_TimeHour::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  TimeTexts(decl, StaticClass(), "Час"_cp);
}

// SecondsToTime splits the seconds since midnight: 45296 is 12:34:56, so this gives 12, and the
// minute and second functionals below give 34 and 56 from the same input.
std::unique_ptr<TOutResult> TOutFunc_TimeHour::FromTime(const TFuncPnt& point, int64_t seconds) const {
  return NewResultFloat(point, SecondsToTime(seconds).Hour);
}

void TOutFunc_TimeMinute::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  TimeTexts(decl, StaticClass(), "Минута"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_TimeMinute::FromTime(const TFuncPnt& point, int64_t seconds) const {
  return NewResultFloat(point, SecondsToTime(seconds).Minute);
}

void TOutFunc_TimeSecond::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  TimeTexts(decl, StaticClass(), "Секунда"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_TimeSecond::FromTime(const TFuncPnt& point, int64_t seconds) const {
  return NewResultFloat(point, SecondsToTime(seconds).Second);
}

void TOutFunc_TimeIsAfterNoon::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomTimeSource::FillDecl(decl);
  TimeTexts(decl, StaticClass(), "После полудня"_cp);
}

std::unique_ptr<TOutResult> TOutFunc_TimeIsAfterNoon::FromTime(const TFuncPnt& point, int64_t seconds) const {
  // Hands the raw seconds to the helper, so the treatment of noon itself is decided there; the
  // result is logical, not a number.
  return NewResultLogic(point, TimeIsAfterNoon(seconds));
}

// --- Events --------------------------------------------------------------------------

void TOutFunc_CustomEventSource::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  PartTexts(decl, StaticClass(), "", kEventIDT);
}

std::unique_ptr<TOutResult> TOutFunc_CustomEventSource::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return std::make_unique<TOutResult>();
  // An event that is missing or null is not filtered out here: the parts of the minimal event are
  // returned instead of an empty result.
  return FromEvent(*call.Point, EventOf(call.Value));
}

std::unique_ptr<TOutResult> TOutFunc_CustomEventSource::FromEvent(const TFuncPnt&, const TEvent&) const {
  throw EAbstractError();
}

// Shared write path for both event parts. change receives the old event and the written atom,
// which may be nil, and returns the complete new event. It is a plain function pointer, so the
// lambdas passed in must not capture anything.
void TOutFunc_CustomEventSource::WriteEventPart(TOutReverseExec& exec,
                                                TEvent (*change)(const TEvent&, const TAtomValue*)) const {
  const auto* single = dynamic_cast<const TSingleReverseImpulse*>(&ReverseImpulseOf(exec));
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  // One written value is turned into one new value, so both the impulse and the modifier must be
  // of the single kind; any other pairing is an error.
  if (single == nullptr || modifier == nullptr) AlgorithmicError("not (Impulse is TSingleReverseImpulse)");
  // The old event comes from the modifier, so the half that is not written keeps the value stored
  // before this change.
  const TEvent event = change(EventOf(modifier->GetOldValue()), GetAtomOfOrNil(single->GetValue()));
  modifier->SetNewValue(CreateAtomValOf(nullptr, TAtomEvent::CreatePacked(event), vcSimple));
}

void TOutFunc_EventDate::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  PartTexts(decl, StaticClass(), "Дата"_cp, kEventIDT);
  // Must follow PartTexts, which has just set the description to the caption.
  decl.Fields.Description = "Возвращает дату из события"_cp;
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_EventDate::FromEvent(const TFuncPnt& point, const TEvent& event) const {
  return NewResultDate(point, DayNumberOfEvent(event));
}

// Replaces the date and keeps the time: 1 June 2024 written over 17 May 2024 08:30 gives 1 June
// 2024 08:30.
void TOutFunc_EventDate::Reverse(TOutReverseExec& exec) {
  WriteEventPart(exec, [](const TEvent& old, const TAtomValue* written) {
    return MakeEvent(DateOf(static_cast<int32_t>(WrittenNumber(written))), old.Time);
  });
}

void TOutFunc_EventTime::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomEventSource::FillDecl(decl);
  PartTexts(decl, StaticClass(), "Время"_cp, kEventIDT);
  decl.Fields.Description = "Возвращает время из события"_cp;
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_EventTime::FromEvent(const TFuncPnt& point, const TEvent& event) const {
  // The time part is returned as seconds, the same unit Reverse below takes back, so a value that
  // was read can be written again unchanged.
  return NewResultTime(point, TimeOfDayToSeconds(event.Time));
}

// Replaces the time and keeps the date: 34200 seconds written over 17 May 2024 08:30 gives 17 May
// 2024 09:30. A null written value sets the time to midnight on the same date.
void TOutFunc_EventTime::Reverse(TOutReverseExec& exec) {
  WriteEventPart(exec, [](const TEvent& old, const TAtomValue* written) {
    return MakeEvent(old.Date, SecondsToTime(WrittenNumber(written)));
  });
}

}  // namespace zn
