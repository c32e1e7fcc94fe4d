/*
 * Computes attributes from ranges: intersection, covering union and subtraction, assembly of a
 * range from its parts, tests whether values lie inside ranges, and a list that refuses
 * overlapping ranges. The set operations read their sources through HeldRange and work on a clone
 * or a copy that the frame then takes over. Assembly also runs backwards, turning a written range
 * into new values for its parameters. The subvalue tests share one walk over the ranges and differ
 * in CheckRange, which records its verdict in the walk and can stop it early. The list checks a
 * new range against those already stored before the inherited insertion runs.
 */
#include "objectmodel/functionals/omInFuncRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omOutFuncRanges.h"

namespace zn {

namespace {

constexpr uint8_t kDataTypesIDT = 1;
constexpr uint8_t kAtomicIDT = 2;
constexpr uint8_t kLogicIDT = 4;
constexpr uint8_t kSingleComplex = 164;
constexpr uint8_t kSingleBase = 168;
constexpr uint8_t kSingleBaseOrComplex = 172;
constexpr uint8_t kAnyAtomShapes = 188;  // non-array, single or list, base or complex
constexpr uint8_t kRangeOrRangeList = 180;  // non-array, single or list, complex
// A position parameter that is absent sets no limit.
constexpr int32_t kNoLimit = -2;

// Fills the descriptive fields and the target's type and shapes, but adds no parameters. Callers
// run the inherited FillDecl first and add their own parameters afterwards.
void Describe(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
              std::string_view symbol, std::string_view image, std::string_view description,
              uint8_t resultType, uint8_t targetShapes) {
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = symbol;
  decl.Fields.ImageName = image;
  decl.Fields.Description = description;
  decl.ResultType = resultType;
  decl.TargetShapes_ = targetShapes;
}

// A parameter whose sources may be set ends, and written back to when reversible.
TInParamRec& SettableParam(TInFuncDeclImpl& decl, std::string_view caption, std::string_view hint,
                           bool multiSource, bool reversible) {
  TInParamRec& param = decl.Params_.AddParam(caption, hint, multiSource, false);
  param.AllowsSetSource = true;
  param.AllowsReverseSource = reversible;
  return param;
}

// Whether parameter n has a source at all, a source without value included.
bool ParamConnected(TInFrame& frame, int32_t n) {
  // Only an output of ParamSourceAttr; its value is not used. If no source attribute is found, the
  // cursor decides: Next succeeds for a source even when its value is nil.
  int32_t element = 0;
  if (frame.ParamSourceAttr(n, element) != nullptr) return true;
  return frame.OpenParam(n, ifkNone, false)->Next();
}

// The range of a node that holds a value.
const TAtomRange* HeldRange(const TCustomVal* value) {
  // Nil covers both an absent value and a value whose atom is not a range, so callers skip the two
  // alike.
  return IsAbsentValue(value) ? nullptr : RangeOfVal(value);
}

const TAtomValue* HeldAtom(const TCustomVal* value) {
  return IsAbsentValue(value) ? nullptr : GetAtomOfOrNil(value);
}

// The target's new value as an empty range of its type.
std::unique_ptr<TCustomVal> NewTargetRange(const TInFrame& frame) {
  // Raising here for a target that is not a range lets callers dereference RangeOfVal on the
  // result without a check.
  std::unique_ptr<TCustomVal> value = TCalcFuncBase::CreateTargetAtom(frame.Attr());
  if (RangeOfVal(value.get()) == nullptr) RaiseError("ожидался интервальный атрибут"_cp);
  return value;
}

// The ends are changed in place through their float value, so each keeps its atom class.
void SetEnds(TAtomRange& range, long double first, long double second) {
  range.Low()->SetAsFloat(first);
  range.High()->SetAsFloat(second);
}

// A 1-based element number rounded to the nearest (halves to even) as a 0-based
// position; no limit when absent.
int32_t PositionParam(const TCustomVal* value) {
  if (IsAbsentValue(value)) return kNoLimit;
  const long double number = std::nearbyint(NumberOrZero(value));
  // The limits are symmetric so that the subtraction of 1 cannot overflow: the lowest result,
  // -2147483647 - 1, still fits in 32 bits.
  const long double limit = std::numeric_limits<int32_t>::max();
  // Element 1 becomes position 0, and 2.5 rounds to 2 and becomes position 1. Zero and negative
  // numbers give a negative position, which the walk in Calc_Again treats like an absent limit.
  return static_cast<int32_t>(std::clamp<long double>(number, -limit, limit)) - 1;
}

// What the subvalue tests read of a range: a range's ends, a plain value as both.
struct TRangeView {
  // Set when the range has no item class or when either end is null. In the first case the other
  // fields keep their defaults and must not be relied on.
  bool NullEnd = false;
  long double First = 0;
  long double Second = 0;
  // The two empty flags let the containment test treat an empty end as open, since the float value
  // alone cannot tell an empty end from a real one.
  bool FirstEmpty = false;
  bool SecondEmpty = false;
};

TRangeView ViewOf(const TAtomValue& atom) {
  TRangeView view;
  const TAtomValue* first = &atom;
  const TAtomValue* second = &atom;
  if (const auto* range = dynamic_cast<const TAtomRange*>(&atom)) {
    // A range without an item class is reported before its ends are touched, so Low and High are
    // not dereferenced for it.
    if (range->GetItemClass() == nullptr) {
      view.NullEnd = true;
      return view;
    }
    first = range->Low();
    second = range->High();
  }
  // For a plain value both pointers are the same atom, so it is seen as a range whose first and
  // second ends are equal.
  view.NullEnd = first->IsNull() || second->IsNull();
  view.First = first->GetAsFloat();
  view.Second = second->GetAsFloat();
  view.FirstEmpty = TAtomValue::IsNullOrEmpty(first);
  view.SecondEmpty = TAtomValue::IsNullOrEmpty(second);
  return view;
}

// Delphi's Round: halves to even.
long double RoundHalfEven(long double value) {
  // Halves go to even under the default floating-point rounding mode, which nearbyint follows: 2.5
  // gives 2 and 3.5 gives 4.
  return std::nearbyint(value);
}

}  // namespace

// --- The shared bases ----------------------------------------------------------------

void TRangeAtomFunc::ClearTarget(TInFrame& frame) {
  // Leaves the target with a value node that holds a null atom, which differs from writing nil.
  // The old value is cloned to get that node; a target that had no atom yet gets a new one of its
  // type.
  std::unique_ptr<TCustomVal> value = TCustomVal::Clone(frame.Single().GetOldValue(), true);
  if (GetAtomOfOrNil(value.get()) == nullptr) value = CreateTargetAtom(frame.Attr());
  TAtomValue::SetNull(GetAtomOf(value.get()));
  frame.Single().SetNewValue(std::move(value));
}

void TRangeSetFunc::FillSetDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                                std::string_view symbol, std::string_view image,
                                std::string_view description) const {
  TAtomIncomingFunc::FillDecl(decl);
  Describe(decl, funcClass, caption, symbol, image, description, kAtomicIDT, kSingleComplex);
}

// --- Intersection, union, subtraction -------------------------------------------------

void TInFunc_RangeIntersection::FillDecl(TInFuncDeclImpl& decl) const {
  FillSetDecl(decl, StaticClass(), "Пересечение интервалов"_cp, "|-|*", "func_mult",
              "Результат - интервал, лежащий на пересечении переданных интервалов"_cp);
  SettableParam(decl, "*", "Пересекаемые интервалы"_cp, true, false);
}

// Narrows a running result source by source: [1, 10] and [4, 20] give [4, 10]. A further [12, 15]
// gives a low of 12 and a high of 10, which is reversed, so the target is cleared and the
// remaining sources are not read.
void TInFunc_RangeIntersection::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> result;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
  while (sources->Next()) {
    const TAtomRange* source = HeldRange(sources->Value());
    // A source without a range is passed over and does not empty the intersection; only when no
    // source has one is the target cleared at the end.
    if (source == nullptr) continue;
    if (result == nullptr) {
      // The first range is cloned whole, so the result has the source's atom class and the later
      // steps only move its ends.
      result = TCustomVal::Clone(sources->Value(), true);
      if (source->IsInverted()) return ClearTarget(frame);
      continue;
    }
    if (source->HasNullBound() || source->IsInverted()) return ClearTarget(frame);
    TAtomRange& range = *RangeOfVal(result.get());
    SetEnds(range, std::max(range.Low()->GetAsFloat(), source->Low()->GetAsFloat()),
            std::min(range.High()->GetAsFloat(), source->High()->GetAsFloat()));
    if (range.IsInverted()) return ClearTarget(frame);
  }
  if (result == nullptr) return ClearTarget(frame);
  frame.Single().SetNewValue(std::move(result));
}

void TInFunc_RangeUnion::FillDecl(TInFuncDeclImpl& decl) const {
  FillSetDecl(decl, StaticClass(), "Объединение интервалов"_cp, "|-|U", "func_totalize",
              "Результат - интервал, включающий переданные интервалы"_cp);
  SettableParam(decl, "U", "Объединяемые интервалы"_cp, true, false);
}

// Gives the smallest range that covers all the counted sources, gaps included: [1, 3] and [8, 9]
// give [1, 9].
void TInFunc_RangeUnion::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> result;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
  while (sources->Next()) {
    const TAtomRange* source = HeldRange(sources->Value());
    // A reversed source is ignored here, whereas in the intersection it clears the target.
    if (source == nullptr || source->IsInverted()) continue;
    if (result == nullptr) {
      result = TCustomVal::Clone(sources->Value(), true);
      continue;
    }
    TAtomRange& range = *RangeOfVal(result.get());
    SetEnds(range, std::min(range.Low()->GetAsFloat(), source->Low()->GetAsFloat()),
            std::max(range.High()->GetAsFloat(), source->High()->GetAsFloat()));
  }
  if (result == nullptr) return ClearTarget(frame);
  frame.Single().SetNewValue(std::move(result));
}

void TInFunc_RangeSubtraction::FillDecl(TInFuncDeclImpl& decl) const {
  FillSetDecl(decl, StaticClass(), "Вычетание интервалов"_cp, "|-|", "func_add", "Вычетание интервалов"_cp);
  SettableParam(decl, "[=]", "Исходный интервал"_cp, false, false);
  SettableParam(decl, "[-]", "Вычетаемый интервал"_cp, false, false);
}

// The subtrahend is not tested for reversal: a reversed one goes through the same steps.
void TInFunc_RangeSubtraction::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> result = GetParamValueAt(frame, 1);
  // Without a range to subtract from, the target becomes nil, not a cleared node as in the
  // intersection and union.
  if (IsAbsentValue(result.get())) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  // Points into result, so the subtraction changes the very node that is written below. A first
  // value that is no range, or a subtrahend that is absent or empty, leaves that node as it was
  // read.
  TAtomRange* range = RangeOfVal(result.get());
  std::unique_ptr<TCustomVal> subtrahend = GetParamValueAt(frame, 2);
  const TAtomRange* p = HeldRange(subtrahend.get());
  if (range != nullptr && !TAtomValue::IsNullOrEmpty(range) && p != nullptr && !TAtomValue::IsNullOrEmpty(p))
    SubtractRange(*range, p, false);
  frame.Single().SetNewValue(std::move(result));
}

// --- Assembly ------------------------------------------------------------------------

void TInFunc_RangeAssembly::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  Describe(decl, StaticClass(), "Сборка интервала"_cp, "|-|<=", "list:new", "Сборка интервалов"_cp, kAtomicIDT,
           kSingleComplex);
  SettableParam(decl, "Первое значение"_cp, "Первое значение собираемого значения."_cp, true, true);
  SettableParam(decl, "Второе значение"_cp, "Второе значение собираемого значения."_cp, true, true);
  SettableParam(decl, "Интервал"_cp,
                "Если значение интервала передано, то оно берется за основу для сборки нового значения."_cp,
                true, true);
  SettableParam(decl, "Продолжительность интервала"_cp,
                "Задается в текущей точности интервала, можно передавать нецелое число (например -  1,5 месяца)."_cp,
                true, true);
  SettableParam(decl, "Смещение интервала"_cp,
                "Смещение начала интервала в единицах текущей точности. данный параметр применяется последним"_cp,
                true, true);
  // The only parameter here that is not reversible, matching GetReverseValue, which handles
  // numbers 1 to 5 and raises an error for 6.
  SettableParam(decl, "Разрешить nil во втором значении"_cp, "Разрешить nil во втором значении"_cp, true, false);
}

// The ends and the base range share the target's type and are told apart by shape in
// GetParamShapes. GetReverseValue also uses the numeric type from here to build the values it
// returns for parameters 4 and 5.
TType* TInFunc_RangeAssembly::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
    case 3:
      return point.AType();
    case 4:
    case 5:
      return point.NumericTypes();
    case 6:
      return point.LogicType();
    default:
      CaseOutOfRange("Param");
  }
}

uint8_t TInFunc_RangeAssembly::GetParamShapes(int32_t n, const TFuncPnt&) const {
  switch (n) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
      return kSingleBase;
    case 3:
      return kSingleComplex;
    default:
      CaseOutOfRange("index");
  }
}

// Builds the range in a fixed order: base range, given ends, precision, duration, then offset. On
// a numeric range, a first value of 10 without a second, a duration of 5 and an offset of 2 go
// through [10, 10] and [10, 15] to [12, 17].
void TInFunc_RangeAssembly::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> first = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> second = GetParamValueAt(frame, 2);
  std::unique_ptr<TCustomVal> base = GetParamValueAt(frame, 3);
  std::unique_ptr<TCustomVal> duration = GetParamValueAt(frame, 4);
  std::unique_ptr<TCustomVal> offset = GetParamValueAt(frame, 5);
  const bool allowEmptySecond = LogicOrFalse(GetParamValueAt(frame, 6).get());
  // With none of the five building parameters present the old value is kept. The sixth is left out
  // of the test because it only modifies how the others are applied.
  if (IsAbsentValue(first.get()) && IsAbsentValue(second.get()) && IsAbsentValue(base.get()) &&
      IsAbsentValue(duration.get()) && IsAbsentValue(offset.get())) {
    frame.Single().SetNewValue(TCustomVal::Clone(frame.Single().GetOldValue(), true));
    return;
  }
  const uint16_t precision = frame.Attr().Exactness;
  std::unique_ptr<TCustomVal> value = NewTargetRange(frame);
  TAtomRange& range = *RangeOfVal(value.get());
  if (const TAtomRange* from = HeldRange(base.get()); from != nullptr && !TAtomValue::IsNullOrEmpty(from))
    range.Assign(from);
  const TAtomValue* firstAtom = HeldAtom(first.get());
  const TAtomValue* secondAtom = HeldAtom(second.get());
  // Given ends replace those of the base range one by one, so a base of [1, 9] with a first value
  // of 4 becomes [4, 9].
  if (!TAtomValue::IsNullOrEmpty(firstAtom)) range.Low()->Assign(firstAtom);
  if (!TAtomValue::IsNullOrEmpty(secondAtom)) range.High()->Assign(secondAtom);
  // Precision is applied before the duration, so the duration is counted from the already adjusted
  // first end.
  range.ApplyPrecision(precision);
  // A given second value wins over the duration. When the duration is connected but has no value,
  // the sixth parameter decides: if false, the second end is set equal to the first; if true, it
  // stays as it was. An unconnected duration leaves the second end alone in both cases.
  if (TAtomValue::IsNullOrEmpty(secondAtom) && ParamConnected(frame, 4) &&
      (!IsAbsentValue(duration.get()) || !allowEmptySecond)) {
    // The duration is measured from the first end, so any second end that came from the base range
    // is dropped here.
    range.High()->Assign(range.Low());
    ShiftRangeEnd(*range.High(), NumberOrZero(duration.get()), precision);
  }
  // An absent offset counts as 0. Both ends move by the same number of units, and this comes last
  // so that the duration is not measured from a shifted start.
  const long double shift = NumberOrZero(offset.get());
  ShiftRangeEnd(*range.Low(), shift, precision);
  ShiftRangeEnd(*range.High(), shift, precision);
  frame.Single().SetNewValue(std::move(value));
}

// The offset goes back as the distance from its base (parameter 1, else the first end
// of parameter 3) to the written first end; without a base nothing is written. Every
// other parameter gets the written range with the offset undone.
std::unique_ptr<TCustomVal> TInFunc_RangeAssembly::GetReverseValue(TReverseRec& rec) {
  TInFrame& frame = rec.Frame;
  const uint16_t precision = frame.Attr().Exactness;
  const TAtomRange* written = RangeOfVal(rec.Modifier.GetNewValue());
  // A written value that holds no range gives nothing to hand back to any parameter.
  if (written == nullptr) return nullptr;
  if (rec.ParamNum == 5) {
    std::unique_ptr<TCustomVal> first = GetCalcParamValue(frame, 1);
    std::unique_ptr<TCustomVal> range = GetCalcParamValue(frame, 3);
    const TAtomValue* base = HeldAtom(first.get());
    if (base == nullptr) {
      const TAtomRange* from = HeldRange(range.get());
      if (from != nullptr && !from->Low()->IsNull()) base = from->Low();
    }
    if (base == nullptr) return nullptr;
    std::unique_ptr<TAtomValue> start = TAtomValue::Clone(base);
    // Calc_Again adjusts the start to the precision before shifting it, so the base must be
    // adjusted in the same way or the distance would include the part that was cut off.
    start->ApplyPrecision(precision);
    // Dates are counted in units of the target's precision, the same units the offset is given in.
    // Other ranges use the plain difference: a written first end of 17 over a base of 12 gives an
    // offset of 5.
    const long double distance = dynamic_cast<const TAtomDate*>(written->Low()) != nullptr
                                     ? RangeUnitsBetween(*start, *written->Low(), precision)
                                     : written->Low()->GetAsFloat() - start->GetAsFloat();
    return CreateAtomValOf(GetParamType(5, frame.Exec()), TAtomFloat::CreateValue(distance), vcSimple);
  }
  // The written range belongs to the modifier, so the offset is undone on a clone. The cast relies
  // on the clone having the class of the range it was made from.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(written);
  auto& back = static_cast<TAtomRange&>(*copy);
  // With an offset of 2, a written [12, 17] goes back to [10, 15], so parameter 1 gets 10 and
  // parameter 2 gets 15. The forward calculation then adds the offset again.
  const long double shift = -NumberOrZero(GetCalcParamValue(frame, 5).get());
  ShiftRangeEnd(*back.Low(), shift, precision);
  ShiftRangeEnd(*back.High(), shift, precision);
  TType* type = frame.Attr().AType;
  switch (rec.ParamNum) {
    case 1:
      return CreateAtomValOf(type, TAtomValue::Clone(back.Low()), vcSimple);
    case 2:
      return CreateAtomValOf(type, TAtomValue::Clone(back.High()), vcSimple);
    case 3:
      // The whole copy is given away here, and back refers into it, so back must not be used after
      // this point.
      return CreateAtomValOf(type, std::move(copy), vcInterval);
    case 4:
      return CreateAtomValOf(GetParamType(4, frame.Exec()), TAtomFloat::CreateValue(back.Width()), vcSimple);
    default:
      CaseOutOfRange("Param");
  }
}

// --- Subvalues -----------------------------------------------------------------------

void TInFunc_RangeSubvalues::FillSubvaluesDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass,
                                               std::string_view caption, std::string_view description) const {
  // Shared by the variants, so their parameters have the same numbers and the common Calc_Again
  // can read them by position.
  TAtomIncomingFunc::FillDecl(decl);
  Describe(decl, funcClass, caption, "|-|?vals", "res>help", description, kLogicIDT, kSingleBase);
  decl.Params_.AddParam("Интервалы"_cp, "Интервалы"_cp, true, false);
  decl.Params_.AddParam("Значения"_cp, "Значения"_cp, true, false);
  decl.Params_.AddParam("По-умолчанию, если интервалов нет"_cp,
                        "значение по умолчанию (если нет интервалов). TRUE, если не трогать"_cp, false, false);
  decl.Params_.AddParam("Интервалы Min Pos"_cp, "для списка интервалов"_cp, false, false);
  decl.Params_.AddParam("Интервалы Max Pos"_cp, "для списка интервалов"_cp, false, false);
}

void TInFunc_RangeSubvalues::FillDecl(TInFuncDeclImpl& decl) const {
  FillSubvaluesDecl(decl, StaticClass(), "Вхождение всех значений во все интервалы"_cp,
                    "True, когда все значения входят во все интервалы. Значения могут быть как интервальные, так и атомарные."_cp);
}

TType* TInFunc_RangeSubvalues::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return point.AtomicTypes();
    case 3:
      return point.LogicType();
    case 4:
    case 5:
      return point.NumericTypes();
    default:
      CaseOutOfRange("Param");
  }
}

// Ranges may arrive as lists, which the position limits of parameters 4 and 5 then cut. The tested
// values are single, either plain or ranges.
uint8_t TInFunc_RangeSubvalues::GetParamShapes(int32_t n, const TFuncPnt&) const {
  switch (n) {
    case 1:
      return kAnyAtomShapes;
    case 2:
      return kSingleBaseOrComplex;
    case 3:
    case 4:
    case 5:
      return kSingleBase;
    default:
      CaseOutOfRange("index");
  }
}

// Parameter 1's sources in order, a list walked from Min to Max; the walk stops as soon
// as a range decides. A walk that ends without a counted value gives the default.
void TInFunc_RangeSubvalues::Calc_Again(TInFrame& frame) {
  TWalk walk;
  std::unique_ptr<TCustomVal> fallback = GetParamValueAt(frame, 3);
  // An absent default counts as true; a given one is taken at its logic value.
  walk.Default = IsAbsentValue(fallback.get()) || LogicOrFalse(fallback.get());
  const int32_t min = PositionParam(GetParamValueAt(frame, 4).get());
  const int32_t max = PositionParam(GetParamValueAt(frame, 5).get());
  // StartsAs supplies the verdict that stands if ranges are tested and none of them decides
  // otherwise.
  walk.Result = StartsAs();
  // The values are read once and kept as pairs of ends, because each range is tested against them
  // all. Absent values are left out, and a plain value of 7 is stored as 7 and 7.
  std::vector<TEnds> values;
  {
    std::unique_ptr<TParamCursor> sources = frame.OpenParam(2, ifkNone, false);
    while (sources->Next()) {
      const TAtomValue* atom = HeldAtom(sources->Value());
      if (atom == nullptr) continue;
      const TRangeView view = ViewOf(*atom);
      values.push_back({view.First, view.Second});
    }
  }
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
  while (!walk.Done && sources->Next()) {
    TCustomVal* value = sources->Value();
    if (auto* list = dynamic_cast<TListVal*>(value)) {
      const int32_t count = list->Count();
      // Limits of 2 and 3 visit positions 1 and 2. They are applied to every list afresh, and a
      // source that is a single range is tested regardless of them.
      for (int32_t position = std::max(min, 0);
           !walk.Done && position < count && (max < 0 || position <= max); ++position) {
        list->SetPosition(position);
        if (const TAtomValue* range = list->GetValueAtom()) CheckRange(walk, *range, values);
      }
    } else if (const TAtomValue* range = HeldAtom(value)) {
      CheckRange(walk, *range, values);
    }
  }
  // The default applies only if nothing was decided and nothing was counted, for example when
  // there are no ranges or no values.
  if (!walk.Done && walk.Counted == 0) walk.Result = walk.Default;
  frame.Single().SetNewValue(NewTargetLogic(frame, walk.Result));
}

// Requires every value to lie inside every range. The first value outside sets false and ends the
// walk; each value inside is counted, which keeps the default from replacing the verdict.
void TInFunc_RangeSubvalues::CheckRange(TWalk& walk, const TAtomValue& range,
                                        const std::vector<TEnds>& values) const {
  const TRangeView a = ViewOf(range);
  // A range with a null end cannot be compared, so it sets the result to the default. A false
  // default ends the walk, while a true one lets the following ranges still decide.
  if (a.NullEnd) {
    walk.Result = walk.Default;
    walk.Done = !walk.Result;
    return;
  }
  for (const TEnds& v : values) {
    // An empty end is open: a range from 5 with an empty second end contains [7, 9] because 5 <=
    // 7. With both ends set, [1, 5] does not contain [3, 6] because 6 is above 5.
    const bool inside = (a.SecondEmpty && a.First <= v.First) || (a.FirstEmpty && v.Second <= a.Second) ||
                        (a.First <= v.First && v.Second <= a.Second);
    if (!inside) {
      walk.Result = false;
      walk.Done = true;
      return;
    }
    ++walk.Counted;
  }
}

void TInFunc_RangeAnySubvalues::FillDecl(TInFuncDeclImpl& decl) const {
  FillSubvaluesDecl(decl, StaticClass(), "Вхождение любого из значений в любой интервал"_cp,
                    "True, когда любое значение входят в любой интервал. Значения могут быть как интервальные, так и атомарные."_cp);
}

// Counts the misses; the first value that is no miss decides true.
void TInFunc_RangeAnySubvalues::CheckRange(TWalk& walk, const TAtomValue& range,
                                           const std::vector<TEnds>& values) const {
  const TRangeView a = ViewOf(range);
  // A range with a null end is skipped without counting, so if all the ranges are like that the
  // walk ends with the default.
  if (a.NullEnd) return;
  for (const TEnds& v : values) {
    const bool miss = (a.SecondEmpty && a.First <= v.First) || (a.FirstEmpty && v.Second <= a.Second) ||
                      v.First < a.First || a.Second < v.Second;
    if (!miss) {
      walk.Result = true;
      walk.Done = true;
      return;
    }
    // Once a miss is counted, a walk that finds nothing keeps the verdict it started with and does
    // not fall back to the default.
    ++walk.Counted;
  }
}

// --- The list of non-intersecting ranges ---------------------------------------------

void TInFunc_ListOfNonIntersectionRange::FillDecl(TInFuncDeclImpl& decl) const {
  // The inherited call must come first: it adds the parameter that Item(1) renames below.
  TInFunc_ListOfValues::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Список непересекающихся интервалов"_cp;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.ImageName = "scroll";
  decl.Fields.Description = "При пересечении интервалов - ошибка"_cp;
  decl.ResultType = kDataTypesIDT;
  decl.Params_.Item(1)->Caption_ = "интервалы"_cp;
  // The order of the captions fixes the parameter numbers: the error text becomes 2, read by
  // CheckOverlap, and the switch that turns checking off becomes 3, read by InsertElement.
  for (std::string_view caption : {"Строка ошибки"_cp, "НЕ контролировать[false]"_cp}) {
    TInParamRec& param = decl.Params_.AddParam(caption, "", false, false);
    param.HandlesUnset = true;
    param.HandlesReset = true;
    param.AllowsSetSource = true;
  }
}

TType* TInFunc_ListOfNonIntersectionRange::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 2:
      return point.StringType();
    case 3:
      return point.LogicType();
    default:
      return TInFunc_ListOfValues::GetParamType(n, point);
  }
}

uint8_t TInFunc_ListOfNonIntersectionRange::GetParamShapes(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return kRangeOrRangeList;
    case 2:
    case 3:
      return kSingleBase;
    default:
      return TInFunc_ListOfValues::GetParamShapes(n, point);
  }
}

void TInFunc_ListOfNonIntersectionRange::InsertElement(TInFrame& frame, const TAtomValue* key,
                                                       const TAtomValue* data) {
  // A pair whose key and data are both empty adds nothing to the list; one of the two is enough
  // for an insertion.
  if (TAtomValue::IsNullOrEmpty(key) && TAtomValue::IsNullOrEmpty(data)) return;
  const auto* range = dynamic_cast<const TAtomRange*>(data);
  // The tests only decide whether to check, not whether to insert: a reversed range, or any range
  // while the attribute's suspension count is not zero, is inserted unchecked. Parameter 3 is read
  // last, so an empty list or a suspended check does not cost that read.
  if (range != nullptr && range->GetItemClass() != nullptr && frame.Attr().SuspendOverlapCheck == 0 &&
      !range->IsInverted() && frame.List().GetList()->Count() > 0 &&
      !LogicOrFalse(GetParamValueAt(frame, 3).get()))
    CheckOverlap(frame, *range);
  // Inserting after the check means that a refused range has not entered the list when the error
  // is thrown, and that a range is not compared with itself.
  TInFunc_ListOfValues::InsertElement(frame, key, data);
}

// Ends are compared rounded to whole numbers; ranges that share an end overlap.
void TInFunc_ListOfNonIntersectionRange::CheckOverlap(TInFrame& frame, const TAtomRange& range) {
  TListVal& list = *frame.List().GetList();
  // The scan moves the list's own position, so it is remembered here and put back before the error
  // can be thrown.
  const int32_t position = list.GetPosition();
  bool overlaps = false;
  for (int32_t i = 0; i < list.Count() && !overlaps; ++i) {
    list.SetPosition(i);
    const auto* other = dynamic_cast<const TAtomRange*>(list.GetValueAtom());
    // Stored elements that have no usable pair of ends cannot overlap anything and are passed
    // over.
    if (other == nullptr || other->GetItemClass() == nullptr || other->HasNullBound() || other->IsInverted())
      continue;
    // The overlap runs from the larger low to the smaller high. [1, 5] and [5, 9] give 5 and 5 and
    // overlap; [1, 4.4] and [4.6, 9] give 5 and 4 and do not. Rounding can also join ranges that
    // lie apart: [1, 4.6] and [4.8, 9] give 5 and 5.
    const long double lo = RoundHalfEven(std::max(range.Low()->GetAsFloat(), other->Low()->GetAsFloat()));
    const long double hi = RoundHalfEven(std::min(range.High()->GetAsFloat(), other->High()->GetAsFloat()));
    overlaps = lo <= hi;
  }
  // A position outside the range from 0 to Count, such as a negative one, is not restored.
  if (position >= 0 && position <= list.Count()) list.SetPosition(position);
  if (!overlaps) return;
  // The text is read only once an overlap is found. If parameter 2 has no value, a standard
  // message with the attribute's full name is used.
  std::unique_ptr<TCustomVal> text = GetParamValueAt(frame, 2);
  const std::string message = !IsAbsentValue(text.get())
                                  ? GetAtomOf(text.get())->GetAsString()
                                  : Format("Атрибут %s: интервалы пересекаются"_cp, {frame.Attr().GetFullName()});
  // The exception carries the element, the attribute and the object address, so that the handler
  // can tell where the overlap occurred.
  throw ETransactError(message, 1, frame.Exec().GetElem(), &frame.Attr(), frame.ObjectAddr());
}

}  // namespace zn
