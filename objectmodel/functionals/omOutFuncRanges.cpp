/*
 * Computes lengths, ends, intersections, unions and differences of range values, and builds or
 * alters ranges from a source and a parameter. Free functions do the arithmetic on atoms; the
 * functionals find the range with RangeOfVal, change a clone or a fresh range, and wrap it with
 * Own. Abstract bases hold the common Calculate and leave one step (EndOf, Combine, Fill or
 * Change) to their subclasses. Each FillDecl runs its base first, since later assignments replace
 * what the base declared. Write-backs rebuild a clone of the old value and hand it to the modifier
 * as the last step.
 */
#include "objectmodel/functionals/omOutFuncRanges.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/TimeEngine.h"
#include "foundation/ValueExactness.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constexpr int32_t kAtomicIDT = 2;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kSingleComplex = 164;
constexpr uint8_t kSingleBase = 168;
// The union of the two masks above, 164 | 168 = 172, so it admits a range as well as a plain
// single value.
constexpr uint8_t kSingleBaseOrComplex = 172;
// Parameter requirements of a declaration.
constexpr uint8_t kOptional = 1;
constexpr uint8_t kRequired = 2;

// Keeps only the low byte: 0x0103 and 0x0003 name the same calendar unit. Number atoms need the
// whole word and go through NumberUnits and UnitsAsNumber.
TValueExactness UnitOf(uint16_t precision) {
  return static_cast<TValueExactness>(static_cast<uint8_t>(precision));
}

// A number difference in units of 10^-p, and x units as a number difference, each
// scaled by the exact power of ten (not by its inexact reciprocal): 0.75 at p = 2 is 75.
long double NumberUnits(long double difference, uint16_t precision) {
  // The word is read as signed before it is negated, so 0xFFFF counts as -1 and passes 1 on.
  return ScaleByPower10(difference, static_cast<int16_t>(-static_cast<int16_t>(precision)));
}

// The inverse of NumberUnits, by the same scaling with the opposite sign: 75 units at p = 2 come
// back as 0.75.
long double UnitsAsNumber(long double units, uint16_t precision) {
  return ScaleByPower10(units, static_cast<int16_t>(precision));
}

// Being noreturn, it can end a function that must return a value, as in RangeUnitsBetween.
[[noreturn]] void RaiseNotImplemented() {
  RaiseError("Не реализовано"_cp);
}

// Shared by both end-shifting functions, so a date moves by the same rule whether a length is read
// from a parameter or written back.
void ShiftDateEnd(TAtomDate& end, long double x, uint16_t precision) {
  end.SetPacked(ShiftDateFrac(end.GetPacked(), UnitOf(precision), false, nullptr, x));
}

// The lower (higher) numeric form of the two ends.
long double Lower(const TAtomValue* a, const TAtomValue* b) {
  return std::min(a->GetAsFloat(), b->GetAsFloat());
}
long double Higher(const TAtomValue* a, const TAtomValue* b) {
  return std::max(a->GetAsFloat(), b->GetAsFloat());
}

// Without a point the precision is 0: whole numbers for number ranges, the unit numbered 0 for
// calendar ones.
uint16_t PrecisionOf(const TOutCallRec& call) {
  return call.Point != nullptr ? call.Point->Exactness() : 0;
}

TType* AttrTypeOf(const TOutCallRec& call) {
  return call.Point != nullptr ? call.Point->AType() : nullptr;
}

int32_t IdtOf(const TType* type) {
  return type != nullptr ? type->IDT : 0;
}

// The texts of a declaration; symbol and description equal the caption unless given.
void Texts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
           std::string_view description = {}) {
  // Call it after the base FillDecl, with the concrete class's StaticClass(), so that the
  // functional's own class and texts are the ones that remain.
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = caption;
  decl.Fields.Description = description.empty() ? caption : description;
}

// An empty result object, as distinct from the nil pointer that the length and single-end
// functionals return when the source holds no range.
std::unique_ptr<TOutResult> NoValue() {
  return std::make_unique<TOutResult>();
}

// A write carries no call record, so the precision comes from the written attribute; without one
// it is 0, matching PrecisionOf.
uint16_t WrittenPrecision(const TOutReverseExec& exec) {
  const TAttr* attr = exec.WrittenAttr();
  return attr != nullptr ? attr->Exactness : 0;
}

}  // namespace

// --- Range steps ---------------------------------------------------------------------

TAtomRange* RangeOfVal(const TCustomVal* value) {
  // The cast of a nil atom gives nil, so a missing atom needs no test of its own. The range comes
  // back mutable from a const node; callers therefore change it only inside a clone they own.
  auto* range = dynamic_cast<TAtomRange*>(GetAtomOfOrNil(value));
  return range != nullptr && range->GetItemClass() != nullptr ? range : nullptr;
}

void ClearRange(TAtomRange& range) {
  TAtomValue::SetNull(&range);
}

long double RangeUnitsBetween(const TAtomValue& a, const TAtomValue& b, uint16_t precision) {
  // Must come first: below, only a is tested for its class and b is cast statically on the
  // strength of this check.
  TAtomValue::CheckSameClass(&a, &b, true);
  const TValueExactness unit = UnitOf(precision);
  if (const auto* date = dynamic_cast<const TAtomDate*>(&a))
    return UnitsBetweenDates(date->GetPacked(), static_cast<const TAtomDate&>(b).GetPacked(), unit);
  if (const auto* time = dynamic_cast<const TAtomTime*>(&a))
    return UnitsBetweenTimes(time->GetPacked(), static_cast<const TAtomTime&>(b).GetPacked(), unit);
  if (const auto* event = dynamic_cast<const TAtomEvent*>(&a))
    return UnitsBetweenEvents(event->GetPacked(), static_cast<const TAtomEvent&>(b).GetPacked(), unit);
  // The sign follows the order of the ends. At precision 2 the range 1.5..2.25 gives 75, and
  // 2.25..1.5 gives -75.
  if (dynamic_cast<const TAtomFloat*>(&a) != nullptr)
    return NumberUnits(b.GetAsFloat() - a.GetAsFloat(), precision);
  RaiseNotImplemented();
}

void ShiftRangeEnd(TAtomValue& end, long double x, uint16_t precision) {
  // Leaves before the class is looked at, so a zero or missing length raises nothing even for
  // times of day and events, which a non-zero shift rejects below.
  if (x == 0) return;
  if (auto* date = dynamic_cast<TAtomDate*>(&end)) {
    ShiftDateEnd(*date, x, precision);
    return;
  }
  // The shift is turned into a number first: 5 units at precision 1 move an end of 2 to 2.5.
  if (dynamic_cast<TAtomFloat*>(&end) != nullptr) {
    end.SetAsFloat(end.GetAsFloat() + UnitsAsNumber(x, precision));
    return;
  }
  RaiseError(std::string(end.ClassName()) + " - работа с данным типом не реализована."_cp);
}

// Has no early exit for 0, unlike ShiftRangeEnd, so an atom of another class raises here even when
// the written length is zero.
void ShiftRangeEndForLength(TAtomValue& end, long double x, uint16_t precision) {
  const TValueExactness unit = UnitOf(precision);
  if (auto* date = dynamic_cast<TAtomDate*>(&end)) {
    ShiftDateEnd(*date, x, precision);
  } else if (dynamic_cast<TAtomFloat*>(&end) != nullptr) {
    end.SetAsFloat(end.GetAsFloat() + UnitsAsNumber(x, precision));
  } else if (auto* time = dynamic_cast<TAtomTime*>(&end)) {
    time->SetPacked(ShiftTimeFrac(time->GetPacked(), unit, false, nullptr, x));
  } else if (auto* event = dynamic_cast<TAtomEvent*>(&end)) {
    // The shift delivers its outcome in a separate event, which then replaces the atom's value as
    // a whole.
    TEvent shifted;
    ShiftEventFrac(event->GetPacked(), unit, false, shifted, nullptr, x);
    event->SetAsEvent(shifted);
  } else {
    RaiseNotImplemented();
  }
}

// A subtrahend that reaches over both ends clears the range even when it shares one of
// them: a wider subtrahend never leaves more than a narrower one.
void SubtractRange(TAtomRange& r, const TAtomRange* p, bool testReversed) {
  // Only p is tested for null here. An inverted p is ignored or used as it stands, depending on
  // testReversed.
  if (p == nullptr || p->IsNull() || (testReversed && p->IsInverted())) return;
  const long double pFirst = p->Low()->GetAsFloat();
  const long double pSecond = p->High()->GetAsFloat();
  // The bounds are inclusive on both sides: 3..8 minus 3..10 is cleared, though both start at 3.
  if (pFirst <= r.Low()->GetAsFloat() && pSecond >= r.High()->GetAsFloat()) {
    ClearRange(r);
    return;
  }
  // From 1..10 minus 4..6 the second end becomes min(4, 10) = 4, leaving 1..4. The min keeps a p
  // that lies wholly to the right from stretching r: minus 12..15 leaves 1..10.
  if (pFirst > r.Low()->GetAsFloat()) r.High()->SetAsFloat(std::min(pFirst, r.High()->GetAsFloat()));
  // Tests the second end as the line above left it, so the order decides which part survives.
  // After 1..4 the test 6 < 4 fails and the right part 6..10 is dropped; in the other order 6..10
  // would remain. For 1..10 minus 0..4 only this step acts and gives 4..10.
  if (pSecond < r.High()->GetAsFloat()) r.Low()->SetAsFloat(std::max(pSecond, r.Low()->GetAsFloat()));
  // Catches an r that came in reversed: 8..2 minus 0..1 keeps both ends through the steps above
  // and is cleared here.
  if (r.IsInverted()) ClearRange(r);
}

// --- TOutFunc_RangeLen ---------------------------------------------------------------

void TOutFunc_RangeLen::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Длина интервала."_cp, "Вычисляется в заданной точности значения."_cp);
  decl.SourceType_ = kAtomicIDT;
  decl.SourceShapes_ = kSingleComplex;
  // Goes with the Reverse override below, which turns a written length into a new second end.
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_RangeLen::Calculate(const TOutCallRec& call) {
  const TAtomRange* range = RangeOfVal(call.Value);
  if (range == nullptr) return nullptr;
  // The length is signed, so a range whose second end precedes its first yields a negative number.
  const long double length = RangeUnitsBetween(*range->Low(), *range->High(), PrecisionOf(call));
  if (length == 0) return NoValue();
  // The result is typed by the point's numeric type, not by the attribute's own date or number
  // type; without a point the type is nil.
  TType* type = call.Point != nullptr ? GetResultTypeFor(*call.Point) : nullptr;
  return Own(CreateAtomValOf(type, TAtomFloat::CreateValue(length), vcSimple));
}

void TOutFunc_RangeLen::Reverse(TOutReverseExec& exec) {
  TSingleModifier* modifier = nullptr;
  // WrittenValue also fills in the modifier, so it has to run before the modifier is used. A
  // missing number counts as 0 and makes the second end equal to the first.
  const long double length = NumberOrZero(WrittenValue(exec, modifier));
  const TCustomVal* old = modifier->GetOldValue();
  std::unique_ptr<TCustomVal> value = TCustomVal::Clone(old, true);
  if (TAtomRange* range = RangeOfVal(value.get())) {
    // The second end restarts from the first, so the old length plays no part: 3..8 with a written
    // length of 2 at precision 0 becomes 3..5.
    range->High()->Assign(range->Low());
    ShiftRangeEndForLength(*range->High(), length, WrittenPrecision(exec));
  }
  // Runs for an old value without a range too; its clone is then written back unchanged.
  modifier->SetNewValue(std::move(value));
}

// --- One end -------------------------------------------------------------------------

void TOutFunc_RangeValCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType_ = kAtomicIDT;
  decl.SourceShapes_ = kSingleComplex;
  decl.Reversible_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_RangeValCustom::Calculate(const TOutCallRec& call) {
  const TAtomRange* range = RangeOfVal(call.Value);
  if (range == nullptr) return nullptr;
  // The end is cloned so that the new node has its own atom instead of sharing the one inside the
  // stored range.
  return Own(CreateAtomValOf(AttrTypeOf(call), TAtomValue::Clone(EndOf(*range)), vcSimple));
}

// Without a stored range the written end starts a new one of the written atom's class.
void TOutFunc_RangeValCustom::Reverse(TOutReverseExec& exec) {
  TSingleModifier* modifier = nullptr;
  const TCustomVal* written = WrittenValue(exec, modifier);
  const TAtomValue* atom = GetAtomOfOrNil(written);
  std::unique_ptr<TCustomVal> value = TCustomVal::Clone(modifier->GetOldValue(), true);
  if (RangeOfVal(value.get()) == nullptr && atom != nullptr)
    value = CreateAtomValOf(written->GetType(), TAtomRange::CreateOfClass(atom->AtomClass()), vcInterval);
  // The range is looked up again because value may by now be a new node. EndOf picks the end to
  // overwrite; the other keeps its old content or, in a new range, its initial one.
  if (TAtomRange* range = RangeOfVal(value.get())) EndOf(*range)->Assign(atom);
  modifier->SetNewValue(std::move(value));
}

void TOutFunc_RangeFirstVal::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Первое значение интервала"_cp);
}

// Gives a mutable atom from a const range because it serves both directions: Calculate clones the
// atom, Reverse assigns to it.
TAtomValue* TOutFunc_RangeFirstVal::EndOf(const TAtomRange& range) const {
  return range.Low();
}

void TOutFunc_RangeSecondVal::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangeValCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Второе значение интервала"_cp);
}

TAtomValue* TOutFunc_RangeSecondVal::EndOf(const TAtomRange& range) const {
  return range.High();
}

// --- Intersection, union and subtraction ---------------------------------------------

void TOutFunc_AllRangesCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType_ = kAtomicIDT;
  decl.SourceShapes_ = kSingleBaseOrComplex;
  // Both parameters are optional, so the operation covers one, two or three ranges.
  decl.SourceParam_ = kOptional;
  decl.TargetParam_ = kOptional;
  decl.SourceParamCaption = "Второй интервал"_cp;
  decl.TargetParamCaption = "Третий интервал"_cp;
}

// A source that holds no range (a plain value) is handed on as it is.
std::unique_ptr<TOutResult> TOutFunc_AllRangesCustom::Calculate(const TOutCallRec& call) {
  if (call.Value == nullptr) return NoValue();
  // Combine overwrites the ends in place, so it works on a clone and the stored value stays as it
  // was.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(call.Value, true);
  TAtomRange* range = RangeOfVal(copy.get());
  // KeepsNullSource is overridden by the intersection, whose null source leaves here; union and
  // subtraction go on to Combine.
  if (range == nullptr || (KeepsNullSource() && range->IsNull())) return Own(std::move(copy));
  // The flag is asked, not the pointer: a connected parameter without a range reaches Combine as
  // nil, which clears an intersection and leaves a union or a subtraction unchanged. The target
  // parameter then meets the outcome of this step: 1..10 intersected with 3..12 gives 3..10, and
  // then with 0..5 gives 3..5.
  if (HasSourceValue()) Combine(*range, RangeOfVal(call.SourceValue));
  if (HasTargetValue()) Combine(*range, RangeOfVal(call.TargetValue));
  return Own(std::move(copy));
}

void TOutFunc_AllRangesCustom::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec,
                                                  bool second) const {
  TAtomOutgoingFunc::GetSourceParamSpec(point, spec, second);
  // Parameters take the attribute's own type and must be ranges, although the source itself may be
  // a plain value. IdtOf gives 0 when the point has no type.
  spec.TypeIDT = IdtOf(point.AType());
  spec.Shapes = kSingleComplex;
}

void TOutFunc_AllRangesCustom::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  spec.TypeIDT = IdtOf(point.AType());
  spec.Shapes = kSingleComplex;
}

void TOutFunc_RangesIntersection::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Пересечение интервалов"_cp);
}

void TOutFunc_RangesIntersection::Combine(TAtomRange& result, const TAtomRange* param) const {
  // Keeps an emptied result empty. Its null ends would count as 0 below, and a second parameter of
  // 0..5 would turn it into 0..0.
  if (result.IsNull()) return;
  if (param == nullptr || param->IsNull() || param->IsInverted()) {
    ClearRange(result);
    return;
  }
  // The later start and the earlier end: 1..5 with 5..9 gives 5..5, while 1..3 with 5..9 gives the
  // reversed 5..3, which the last line clears.
  const long double first = Higher(result.Low(), param->Low());
  const long double second = Lower(result.High(), param->High());
  result.Low()->SetAsFloat(first);
  result.High()->SetAsFloat(second);
  if (result.IsInverted()) ClearRange(result);
}

void TOutFunc_RangesUnion::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Объединение интервалов"_cp);
}

void TOutFunc_RangesUnion::Combine(TAtomRange& result, const TAtomRange* param) const {
  // Skipped because null ends count as 0 and would pull the result down to it: 5..7 would become
  // 0..7.
  if (param == nullptr || param->IsNull() || param->IsInverted()) return;
  // The gap is swallowed, so 1..3 with 6..9 gives 1..9.
  const long double first = Lower(result.Low(), param->Low());
  const long double second = Higher(result.High(), param->High());
  result.Low()->SetAsFloat(first);
  result.High()->SetAsFloat(second);
}

void TOutFunc_RangesSubtraction::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_AllRangesCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Вычетание интервалов"_cp, "Из источника вычетаются интервалы-параметры"_cp);
}

void TOutFunc_RangesSubtraction::Combine(TAtomRange& result, const TAtomRange* param) const {
  // True makes a reversed parameter remove nothing, just like a nil or null one.
  SubtractRange(result, param, true);
}

// --- Building ranges -----------------------------------------------------------------

void TOutFunc_RangesMakeCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType_ = kAtomicIDT;
  decl.SourceShapes_ = kSingleBase;
  decl.TargetParam_ = kRequired;
  decl.TargetParamCaption = "Длина"_cp;
}

// The range takes the atom class of the result type; a type without one (no point)
// takes the source atom's.
std::unique_ptr<TOutResult> TOutFunc_RangesMakeCustom::Calculate(const TOutCallRec& call) {
  const TAtomValue* source = GetAtomOfOrNil(call.Value);
  if (source == nullptr) return NoValue();
  TType* type = call.Point != nullptr ? GetResultTypeFor(*call.Point) : nullptr;
  const TAtomClass* itemClass = type != nullptr && type->AtomClass() != nullptr ? type->AtomClass() : nullptr;
  if (itemClass == nullptr) itemClass = &source->AtomClass();
  std::unique_ptr<TAtomRange> range = TAtomRange::CreateOfClass(*itemClass);
  // Fill receives the raw parameter node, nil included, and turns a missing one into a length of 0
  // or into no second value.
  Fill(*range, *source, call.TargetValue, PrecisionOf(call));
  return Own(CreateAtomValOf(type, std::move(range), vcInterval));
}

void TOutFunc_RangesMakeCustom::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  // The subclass's TakesLength decides between any number and a value of the attribute's own type.
  spec.TypeIDT = TakesLength() ? kNumericTypesIDT : IdtOf(point.AType());
  spec.Shapes = kSingleBase;
}

void TOutFunc_RangesMake1::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Сборка интервала из Значения1 и Значения2"_cp);
  // Replaces the length caption set by the base, since the parameter here is the second value.
  decl.TargetParamCaption = "Значение2"_cp;
}

void TOutFunc_RangesMake1::Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
                                uint16_t) const {
  // The values are stored in the order given and not compared, so 7 and 3 make the reversed range
  // 7..3.
  range.Low()->Assign(&source);
  if (const TAtomValue* second = GetAtomOfOrNil(param)) range.High()->Assign(second);
}

void TOutFunc_RangesMake2::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Сборка интервала из Значения1 и длины"_cp,
        "Длина интервала прибавляется в единицах точности результата. Если результат в месяцах, то и прибавится заданное количество месяцев."_cp);
}

void TOutFunc_RangesMake2::Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
                                uint16_t precision) const {
  range.Low()->Assign(&source);
  // The shift starts from what the end already holds, so the source goes in first. 10 with length
  // 3 at precision 0 gives 10..13; a missing length gives 10..10.
  range.High()->Assign(&source);
  ShiftRangeEnd(*range.High(), NumberOrZero(param), precision);
}

void TOutFunc_RangesMake3::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Сборка интервала из Значения2 и длины"_cp,
        "Длина интервала отнимается в единицах точности результата. Если результат в месяцах, то и прибавится заданное количество месяцев."_cp);
}

void TOutFunc_RangesMake3::Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
                                uint16_t precision) const {
  range.High()->Assign(&source);
  range.Low()->Assign(&source);
  // Negating the length moves the first end back: 10 with length 3 at precision 0 gives 7..10.
  ShiftRangeEnd(*range.Low(), -NumberOrZero(param), precision);
}

void TOutFunc_RangesOffset::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesMakeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Смещение интервала."_cp, "На заданное количество единиц точности"_cp);
  // Replaces the base's plain single source: this functional starts from a range, and Fill copies
  // it whole.
  decl.SourceShapes_ = kSingleComplex;
  decl.TargetParamCaption = "Смещение в единицах целевой точности."_cp;
}

void TOutFunc_RangesOffset::Fill(TAtomRange& range, const TAtomValue& source, const TCustomVal* param,
                                 uint16_t precision) const {
  range.Assign(&source);
  const long double offset = NumberOrZero(param);
  // Each end moves by the same number of units, so 3..8 with offset -2 at precision 0 becomes
  // 1..6. A missing offset leaves the copy equal to the source.
  ShiftRangeEnd(*range.Low(), offset, precision);
  ShiftRangeEnd(*range.High(), offset, precision);
}

// --- Changing ranges -----------------------------------------------------------------

void TOutFunc_RangesChangeCustom::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.SourceType_ = kAtomicIDT;
  decl.SourceShapes_ = kSingleComplex;
  decl.TargetParam_ = kRequired;
}

std::unique_ptr<TOutResult> TOutFunc_RangesChangeCustom::Calculate(const TOutCallRec& call) {
  if (RangeOfVal(call.Value) == nullptr) return NoValue();
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(call.Value, true);
  // The range is looked up again inside the copy; the pointer tested above belongs to the stored
  // value and must not be changed.
  Change(*RangeOfVal(copy.get()), call.TargetValue, PrecisionOf(call));
  return Own(std::move(copy));
}

void TOutFunc_RangesChangeCustom::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TAtomOutgoingFunc::GetTargetParamSpec(point, spec);
  spec.TypeIDT = TakesLength() ? kNumericTypesIDT : IdtOf(point.AType());
  spec.Shapes = kSingleBase;
}

void TOutFunc_RangesChangeV1::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Замена ПЕРВОГО значения в интервале."_cp);
  decl.TargetParamCaption = "Новое ПЕРВОЕ значение"_cp;
}

void TOutFunc_RangesChangeV1::Change(TAtomRange& range, const TCustomVal* param, uint16_t) const {
  // Only the first end is assigned. Its order against the second is not tested, so 9 put into 3..8
  // gives 9..8.
  if (const TAtomValue* first = GetAtomOfOrNil(param)) range.Low()->Assign(first);
}

void TOutFunc_RangesChangeV2::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Замена ВТОРОГО значения в интервале."_cp);
  decl.TargetParamCaption = "Новое ВТОРОЕ значение "_cp;
}

void TOutFunc_RangesChangeV2::Change(TAtomRange& range, const TCustomVal* param, uint16_t) const {
  if (const TAtomValue* second = GetAtomOfOrNil(param)) range.High()->Assign(second);
}

void TOutFunc_RangesChangeLen::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Замена значения длины в интервале."_cp);
  decl.TargetParamCaption = "Новое значение длины"_cp;
}

void TOutFunc_RangesChangeLen::Change(TAtomRange& range, const TCustomVal* param, uint16_t precision) const {
  // The old second end is discarded before the shift: 3..8 with a new length of 2 at precision 0
  // gives 3..5, and a missing length gives 3..3. A class that ShiftRangeEnd rejects raises while
  // only the copy has been touched.
  range.High()->Assign(range.Low());
  ShiftRangeEnd(*range.High(), NumberOrZero(param), precision);
}

void TOutFunc_RangesChangeAddLen::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_RangesChangeCustom::FillDecl(decl);
  Texts(decl, StaticClass(), "Изменить длину интервала на дельту."_cp,
        "Изменение производится в единицах точности целевого значения."_cp);
  decl.TargetParamCaption = "Дельта длины"_cp;
}

void TOutFunc_RangesChangeAddLen::Change(TAtomRange& range, const TCustomVal* param,
                                         uint16_t precision) const {
  // Counts from the current second end, not the first: 3..8 with delta 2 at precision 0 gives
  // 3..10, and a missing delta leaves the range alone.
  ShiftRangeEnd(*range.High(), NumberOrZero(param), precision);
}

}  // namespace zn
