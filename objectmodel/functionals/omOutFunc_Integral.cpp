/*
 * Treats a list keyed by day as a step function, each value holding from its day until the next
 * one, and works with the area under it. StepIntegral gives the area between two days;
 * WalkIntegral goes the other way and finds how many days it takes to gather a given area. Each
 * Calculate fetches its operands, gives no value when one is missing, reads the list through
 * StepsOf and wraps the answer with NumberResult or WalkDate. Nothing here sorts the steps, so the
 * list has to come in ascending order of day.
 */
#include "objectmodel/functionals/omOutFunc_Integral.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constexpr int32_t kAtomicTypesIDT = 2;
constexpr int32_t kDateIDT = 11;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kSourceListShapes = 152;  // non-array, list, base
constexpr uint8_t kRangeShapes = 164;       // non-array, single, complex
constexpr uint8_t kSingleShapes = 168;      // non-array, single, base

// The number a present, non-null atom holds.
std::optional<long double> NumberOf(const TAtomValue* atom) {
  // An empty optional keeps a missing operand apart from a real 0, which the callers treat
  // differently.
  if (atom == nullptr || atom->IsNull()) return std::nullopt;
  return atom->GetAsFloat();
}
std::optional<long double> NumberOf(const TCustomVal* value) {
  return NumberOf(GetAtomOfOrNil(value));
}

// The index of the step that covers the day: the last whose day is not after it, else
// the first.
size_t CoveringStep(const TIntegralSteps& steps, long double day) {
  // With steps at days 10, 20 and 30, day 25 gives index 1 and day 5 gives index 0. An empty list
  // also gives 0, which is no valid index, so callers rule that out first.
  size_t index = 0;
  for (size_t i = 0; i < steps.size() && steps[i].Day <= day; ++i) index = i;
  return index;
}

bool SameSign(long double a, long double b) {
  // A zero on either side gives false, which WalkIntegral relies on when nothing remains.
  return (a > 0 && b > 0) || (a < 0 && b < 0);
}

}  // namespace

// --- The step function ---------------------------------------------------------------

TIntegralSteps ReadIntegralSteps(TListVal& list) {
  TIntegralSteps steps;
  if (!list.HasKey()) return steps;
  const int32_t count = list.Count();
  // A negative count is raised to 0 before the conversion, since as size_t it would ask for a huge
  // block.
  steps.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    // The key and value atoms below are those of the current position, so the list's position
    // moves with the loop and is not restored afterwards.
    list.SetPosition(i);
    const std::optional<long double> day = NumberOf(list.GetKeyAtom());
    const std::optional<long double> value = NumberOf(list.GetValueAtom());
    // An entry lacking its day or its value is dropped, and the step before it then runs on to the
    // next complete entry. A stored 0 is kept and does end the previous step.
    if (day && value) steps.push_back({*day, *value});
  }
  return steps;
}

long double StepIntegral(const TIntegralSteps& steps, long double d1, long double d2) {
  // Equal or reversed limits give 0, not a negative area. For steps (10, 2) and (20, 5) with
  // limits 15 and 25 the result is 2 * 5 + 5 * 5 = 35.
  if (d1 >= d2 || steps.empty()) return 0;
  size_t index = CoveringStep(steps, d1);
  long double key = steps[index].Day;
  long double value = steps[index].Value;
  // Only possible when the whole interval lies before the first step, where the function has no
  // area.
  if (d2 < key) return 0;
  long double sum = 0;
  for (;;) {
    // Clips the first part to the lower limit and skips days before the first step: limits 5 and
    // 15 over a step (10, 2) count from 10 and give 10. From the second step on the step's own day
    // wins.
    const long double start = std::max(d1, key);
    // A next step that begins exactly on d2 is not entered; the closing part below already ends
    // there. The last step has no end of its own and runs up to d2.
    if (index + 1 < steps.size() && steps[index + 1].Day < d2) {
      const long double end = steps[index + 1].Day;
      sum += value * (end - start);
      ++index;
      key = steps[index].Day;
      value = steps[index].Value;
      continue;
    }
    sum += value * (d2 - start);
    return sum;
  }
}

TIntegralWalk WalkIntegral(const TIntegralSteps& steps, std::optional<long double> start, long double weight) {
  TIntegralWalk walk;
  // The walk is returned without a StartDay, which WalkDate takes as the sign that nothing was
  // walked.
  if (steps.empty() || weight == 0) return walk;
  size_t index = start ? CoveringStep(steps, *start) : 0;
  walk.StartDay = steps[index].Day;
  long double slope = steps[index].Value;
  long double remaining = weight;
  // Takes whole steps while they fit. Steps (10, 2) and (20, 5) with weight 30 and no start: the
  // first gains 20 in 10 days and leaves 10, the second needs 10 / 5 = 2 more, so Days is 12. A
  // step whose sign opposes the weight enlarges the remainder, yet its days count.
  while (remaining != 0 && index + 1 < steps.size()) {
    const long double length = steps[index + 1].Day - steps[index].Day;
    const long double gain = slope * length;
    // The step would carry the remainder past 0: its part is counted below.
    if (weight > 0 ? remaining - gain < 0 : remaining - gain > 0) break;
    remaining -= gain;
    walk.Days += length;
    ++index;
    slope = steps[index].Value;
  }
  // The part of a step that uses up the remainder. A slope of 0 or of the opposite sign can never
  // do so, and Days then stays at the whole steps taken; a remainder of exactly 0 adds nothing
  // either.
  if (slope != 0 && SameSign(slope, remaining)) walk.Days += remaining / slope;
  return walk;
}

// --- The shared base -----------------------------------------------------------------

void TIntegralOutFuncBase::FillIntegralDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                            int32_t sourceType, std::string_view caption,
                                            std::string_view description, std::string_view targetCaption,
                                            std::string_view sourceCaption) const {
  // Runs first because it fills the same declaration that the lines below adjust.
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = caption;
  decl.Fields.Description = description;
  decl.SourceType_ = sourceType;
  decl.SourceShapes_ = kSourceListShapes;
  decl.NotActive_ = false;
  decl.Reversible_ = false;
  decl.KeyEqual = false;
  decl.TargetParam_ = 2;
  decl.TargetParamCaption = targetCaption;
  // An empty source caption marks a functional without a second operand; its source parameter
  // stays as the base declared it.
  if (!sourceCaption.empty()) {
    decl.SourceParam_ = 2;
    decl.SourceParamCaption = sourceCaption;
  }
}

void TIntegralOutFuncBase::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  // The derived class's spec replaces whatever the base call has filled in, so a functional
  // describes its operand in TargetSpec alone.
  spec = TargetSpec();
}

void TIntegralOutFuncBase::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const {
  TAtomOutgoingFunc::GetSourceParamSpec(point, spec, second);
  spec = SourceSpec();
}

TIntegralSteps TIntegralOutFuncBase::StepsOf(const TOutCallRec& call) {
  // A null value or one that is no list yields no steps, which ends as an empty result instead of
  // an error.
  auto* list = dynamic_cast<TListVal*>(call.Value);
  return list != nullptr ? ReadIntegralSteps(*list) : TIntegralSteps();
}

std::unique_ptr<TOutResult> TIntegralOutFuncBase::NumberResult(const TOutCallRec& call, long double value,
                                                               TType* type) {
  // An area of exactly 0 is reported as no value, the same as a missing operand, and so are
  // infinities and NaN.
  if (value == 0 || !std::isfinite(value)) return nullptr;
  // Without an explicit type the number takes the type of the point itself; GetDays is the caller
  // that passes one.
  if (type == nullptr && call.Point != nullptr) type = call.Point->AType();
  return Own(CreateAtomValOf(type, TAtomFloat::CreateValue(value), vcSimple));
}

std::unique_ptr<TOutResult> TIntegralOutFuncBase::DateResult(const TOutCallRec& call, long double day) {
  // The finiteness and range tests come before the conversion to an unsigned day, which is
  // undefined for values that do not fit. The conversion drops any fraction.
  if (!std::isfinite(day) || day < 1 || day > DayLimit) return nullptr;
  TType* keyType = call.Point != nullptr ? call.Point->KeyType() : nullptr;
  return Own(CreateAtomValOf(keyType, TAtomDate::CreateValue(static_cast<uint32_t>(day)), vcSimple));
}

std::unique_ptr<TOutResult> TIntegralOutFuncBase::WalkDate(const TOutCallRec& call, const TIntegralWalk& walk,
                                                           std::optional<long double> start) {
  // With no steps or a weight of 0 the second limit is the first one, so the start is returned; a
  // caller that has no start gets no value.
  if (!walk.StartDay) return start ? DateResult(call, *start) : nullptr;
  // Taking off 0.24 before rounding moves the threshold from a half to about three quarters: 12.7
  // days become 12, 12.75 become 13.
  return DateResult(call, *walk.StartDay + std::round(walk.Days - 0.24L));
}

// --- The weights ---------------------------------------------------------------------

void TOutFunc_IntegralWeightByInterval::FillDecl(TOutFuncDeclImpl& decl) const {
  FillIntegralDecl(decl, StaticClass(), kNumericTypesIDT, "Интеграл за период (по дням)"_cp,
                   "Если хотя бы один элемент интервала пустой, возвращается пустое значение."_cp,
                   "Интервал"_cp, {});
}

TOutParamSpec TOutFunc_IntegralWeightByInterval::TargetSpec() const {
  return {kDateIDT, kRangeShapes};
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightByInterval::Calculate(const TOutCallRec& call) {
  // Both limits come from one range atom; a target of any other kind gives no value.
  const auto* range = dynamic_cast<const TAtomRange*>(GetAtomOfOrNil(call.TargetValue));
  if (range == nullptr) return nullptr;
  const std::optional<long double> d1 = NumberOf(range->Low());
  const std::optional<long double> d2 = NumberOf(range->High());
  // A range open at either end is refused here, not read as unlimited.
  if (!d1 || !d2) return nullptr;
  return NumberResult(call, StepIntegral(StepsOf(call), *d1, *d2));
}

void TOutFunc_IntegralWeightByDates::FillDecl(TOutFuncDeclImpl& decl) const {
  FillIntegralDecl(decl, StaticClass(), kNumericTypesIDT, "Интеграл между датами (даты в днях)"_cp,
                   "Если хотя бы одна из дат пуста, возвращается пустое значение."_cp,
                   "Начальная дата"_cp, "Конечная дата"_cp);
}

TOutParamSpec TOutFunc_IntegralWeightByDates::TargetSpec() const {
  return {kDateIDT, kSingleShapes};
}

TOutParamSpec TOutFunc_IntegralWeightByDates::SourceSpec() const {
  return {kDateIDT, kSingleShapes};
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightByDates::Calculate(const TOutCallRec& call) {
  // The target operand is the first date and the source operand the second. Given the other way
  // round they yield an area of 0 and thus no value.
  const std::optional<long double> d1 = NumberOf(call.TargetValue);
  const std::optional<long double> d2 = NumberOf(call.SourceValue);
  if (!d1 || !d2) return nullptr;
  return NumberResult(call, StepIntegral(StepsOf(call), *d1, *d2));
}

void TOutFunc_IntegralWeightUntil::FillDecl(TOutFuncDeclImpl& decl) const {
  FillIntegralDecl(decl, StaticClass(), kNumericTypesIDT, "Интеграл до даты (по дням)"_cp,
                   "Интеграл до даты (по дням)"_cp, "Дата"_cp, {});
}

TOutParamSpec TOutFunc_IntegralWeightUntil::TargetSpec() const {
  return {kDateIDT, kSingleShapes};
}

std::unique_ptr<TOutResult> TOutFunc_IntegralWeightUntil::Calculate(const TOutCallRec& call) {
  const std::optional<long double> until = NumberOf(call.TargetValue);
  if (!until) return nullptr;
  // Day 1 is the lower limit, the earliest day DateResult accepts too. Days before the first step
  // add nothing, so a step (10, 2) until day 15 gives 10.
  return NumberResult(call, StepIntegral(StepsOf(call), 1, *until));
}

// --- The walks -----------------------------------------------------------------------

void TOutFunc_IntegralGetSecondDate::FillDecl(TOutFuncDeclImpl& decl) const {
  FillIntegralDecl(decl, StaticClass(), kAtomicTypesIDT,
                   "Вычисление второго предела интеграла от начала функции"_cp,
                   "Вычисление второго предела интеграла по значению интеграла от начала функции. Только для "
                   "дат / Вычисление даты от начала аналитики по заданному весу."_cp,
                   "Вес от начала аналитики"_cp, {});
}

TOutParamSpec TOutFunc_IntegralGetSecondDate::TargetSpec() const {
  return {kNumericTypesIDT, kSingleShapes};
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetSecondDate::Calculate(const TOutCallRec& call) {
  const std::optional<long double> weight = NumberOf(call.TargetValue);
  if (!weight) return nullptr;
  // Without a start the walk begins at the first step, and there is no date to fall back on when
  // the weight is 0.
  return WalkDate(call, WalkIntegral(StepsOf(call), std::nullopt, *weight), std::nullopt);
}

void TOutFunc_IntegralGetSecondDate2::FillDecl(TOutFuncDeclImpl& decl) const {
  FillIntegralDecl(decl, StaticClass(), kAtomicTypesIDT,
                   "Вычисление второго предела интеграла от первого предела"_cp,
                   "Вычисление второго предела интеграла по значению интеграла от первого предела функции. "
                   "Если первый предел не задан, то возвращается пустое значение. Только для дат / Вычисление "
                   "даты от начала аналитики по заданному весу. Округление от 0,75"_cp,
                   "Значение интеграла"_cp, "Первый предел"_cp);
}

TOutParamSpec TOutFunc_IntegralGetSecondDate2::TargetSpec() const {
  return {kNumericTypesIDT, kSingleShapes};
}

TOutParamSpec TOutFunc_IntegralGetSecondDate2::SourceSpec() const {
  return {kDateIDT, kSingleShapes};
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetSecondDate2::Calculate(const TOutCallRec& call) {
  const std::optional<long double> start = NumberOf(call.SourceValue);
  const std::optional<long double> weight = NumberOf(call.TargetValue);
  if (!start || !weight) return nullptr;
  // The start serves twice: it selects the step where the walk begins, and it is the answer when
  // nothing is walked.
  return WalkDate(call, WalkIntegral(StepsOf(call), start, *weight), start);
}

void TOutFunc_IntegralGetDays::FillDecl(TOutFuncDeclImpl& decl) const {
  // Kept in a named string because FillIntegralDecl takes views, which need the text alive
  // throughout the call; it also opens the description.
  const std::string caption = "Вычисление дельты по оси Х от первого предела и веса."_cp;
  FillIntegralDecl(decl, StaticClass(), kAtomicTypesIDT, caption,
                   caption + "Если первый предел не задан, то возвращается пустое значение. "_cp +
                       "Только для дат / "_cp + "Вычисление количества дней по заданному весу."_cp,
                   "Значение интеграла"_cp, "Первый предел"_cp);
}

TOutParamSpec TOutFunc_IntegralGetDays::TargetSpec() const {
  return {kNumericTypesIDT, kSingleShapes};
}

TOutParamSpec TOutFunc_IntegralGetDays::SourceSpec() const {
  return {kDateIDT, kSingleShapes};
}

std::unique_ptr<TOutResult> TOutFunc_IntegralGetDays::Calculate(const TOutCallRec& call) {
  const std::optional<long double> start = NumberOf(call.SourceValue);
  const std::optional<long double> weight = NumberOf(call.TargetValue);
  if (!start || !weight) return nullptr;
  TType* numeric = call.Point != nullptr ? call.Point->NumericTypes() : nullptr;
  // The days go out unrounded, unlike in WalkDate, so 12.5 stays 12.5.
  return NumberResult(call, WalkIntegral(StepsOf(call), start, *weight).Days, numeric);
}

}  // namespace zn
