/*
 * Computes a target attribute from its sources by comparison: the least or greatest source, a
 * floor of another value plus a delta, or the value at a list's last position. The minimum and
 * maximum share one scan and differ in their descriptions and in Beyond, which both the full scan
 * and the shortcuts for single changes call. The floor goes through BoundValue in both directions,
 * forward with the larger result and in reverse with a negated delta and the smaller one. Results
 * are handed to the frame as newly built or cloned nodes, because the old value and the source
 * values are only borrowed.
 */
#include "objectmodel/functionals/omInFuncMinMax.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"

namespace zn {

namespace {

// Type identifiers: TDeclaration::GetType turns them into the types that TypeIsA tests against,
// and FillDecl stores some of them as the declared result type.
constexpr int32_t kDataTypesIDT = 1;
constexpr int32_t kEnumIDT = 3;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kDateIDT = 11;
constexpr int32_t kTimeIDT = 12;
constexpr int32_t kEventIDT = 13;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kAtomShapes = 168;
constexpr uint8_t kAnyShapes = 172;

// A missing type or declaration answers false, so callers can chain these tests without null
// checks of their own.
bool TypeIsA(const TType* type, const TDeclaration* declaration, int32_t idt) {
  return type != nullptr && declaration != nullptr && type->GetISA(declaration->GetType(idt));
}

// The kinds of value the lower bound computes with.
enum class TFamily : uint8_t { None, Number, Date, Time, Event };

// The first matching test wins. A target that matches none of the four gives None, for which
// BoundValue returns nil and its callers raise an error.
TFamily FamilyOf(const TAttr& target) {
  const TDeclaration* declaration = target.Declaration();
  const TType* type = target.AType;
  if (TypeIsA(type, declaration, kNumericTypesIDT)) return TFamily::Number;
  if (TypeIsA(type, declaration, kDateIDT)) return TFamily::Date;
  if (TypeIsA(type, declaration, kTimeIDT)) return TFamily::Time;
  if (TypeIsA(type, declaration, kEventIDT)) return TFamily::Event;
  return TFamily::None;
}

// The atom of a value that holds one; nil for none and a null atom.
const TAtomValue* HeldAtom(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  return atom != nullptr && !atom->IsNull() ? atom : nullptr;
}

// An event value in its own 64 bits (an 80-bit float holds them exactly too, but the
// sums must not round).
int64_t EventOf(const TAtomValue* atom) {
  // An event is read as an integer without passing through floating point; an atom of another
  // class goes through its float value and loses any fraction toward zero.
  if (const auto* event = dynamic_cast<const TAtomEvent*>(atom)) return event->GetValue();
  return static_cast<int64_t>(atom->GetAsFloat());
}

// A whole number of days or seconds kept within the 32 bits of a date or time.
long double ClampDayOrSecond(long double value) {
  // Truncation is toward zero and comes before the clamp: 10.9 becomes 10, -3 becomes 0, and
  // anything above 4294967295 becomes 4294967295.
  return std::clamp<long double>(std::trunc(value), 0, std::numeric_limits<uint32_t>::max());
}

// A delta truncated to whole seconds, kept within what an event may add.
int64_t EventDelta(long double delta) {
  // The limit is less than half of the 64-bit maximum of about 9.2e18, so adding the delta cannot
  // overflow while the event itself stays within about 5.2e18 of zero. Clamping before the cast
  // also matters, since casting a float outside the integer's range is undefined.
  constexpr long double kLimit = 4.0e18L;
  return static_cast<int64_t>(std::clamp<long double>(std::trunc(delta), -kLimit, kLimit));
}

// The target's new value for the number of its family.
std::unique_ptr<TCustomVal> FamilyValue(const TAttr& target, TFamily family, long double number,
                                        int64_t event) {
  // Only one of the two numbers is used: event for the Event family, number for the others. The
  // caller passes 0 for the one that does not apply.
  std::unique_ptr<TCustomVal> node = TCalcFuncBase::CreateTargetAtom(target);
  TAtomValue* atom = GetAtomOf(node.get());
  switch (family) {
    case TFamily::Number:
      ValSetFloat(node.get(), number);
      break;
    case TFamily::Date:
    case TFamily::Time:
      // The clamp is repeated here because BoundValue clamps only its own sum, and the number that
      // arrives may instead be the other value it was compared with.
      atom->SetAsFloat(ClampDayOrSecond(number));
      break;
    case TFamily::Event:
      if (auto* eventAtom = dynamic_cast<TAtomEvent*>(atom))
        eventAtom->SetValue(event);
      else
        atom->SetAsFloat(static_cast<long double>(event));
      break;
    case TFamily::None:
      // BoundValue returns before it gets here for a target of no family, so this case is an error
      // in the caller.
      CaseOutOfRange("Family");
  }
  return node;
}

}  // namespace

bool IsOrderedTarget(const TFuncPnt& point) {
  const TType* type = point.AType();
  const TDeclaration* declaration = point.Declaration();
  for (int32_t idt : {kDateIDT, kTimeIDT, kEventIDT, kNumericTypesIDT})
    if (TypeIsA(type, declaration, idt)) return true;
  // Logic has to be excluded by name, since the enumeration test alone would let it through.
  return TypeIsA(type, declaration, kEnumIDT) && !TypeIsA(type, declaration, kLogicIDT);
}

// --- Minimum and maximum -------------------------------------------------------------

void TInFunc_AtomMinMaxCustom::FillDecl(TInFuncDeclImpl& decl) const {
  // The descriptions of the minimum and maximum are built on top of this one: they replace the
  // class, caption, symbol, image and description, and keep the result type, the shapes and the
  // single multi-source parameter set here.
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "прототип для минимума и максимума"_cp;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.ImageName.clear();
  decl.ResultType = kNumericTypesIDT;
  decl.TargetShapes_ = kAtomShapes;
  decl.Params_.AddParam("Значения"_cp, "значения"_cp, true, false);
}

bool TInFunc_AtomMinMaxCustom::LosesPrecision(const TFuncPnt& point, uint16_t sourcePrecision) const {
  return TargetCoarserThan(point, sourcePrecision);
}

bool TInFunc_AtomMinMaxCustom::SkipNil(const TInFrame& frame) {
  const TAttr& target = frame.Attr();
  for (int32_t idt : {kDateIDT, kTimeIDT, kEventIDT})
    if (TypeIsA(target.AType, target.Declaration(), idt)) return true;
  return false;
}

bool TInFunc_AtomMinMaxCustom::IsCandidate(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  if (atom == nullptr) return false;
  const bool calendar = dynamic_cast<const TAtomDate*>(atom) != nullptr ||
                        dynamic_cast<const TAtomTime*>(atom) != nullptr ||
                        dynamic_cast<const TAtomEvent*>(atom) != nullptr;
  return !(calendar && (atom->IsNull() || atom->GetIsEmpty()));
}

// One pass over the sources. The first candidate is cloned, and later ones are assigned into that
// clone when Beyond says so. Beyond is strict, so among equal values the first one read stays.
void TInFunc_AtomMinMaxCustom::ScanAll(TInFrame& frame) {
  const bool skipNil = SkipNil(frame);
  std::unique_ptr<TCustomVal> extreme;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
  while (sources->Next()) {
    const TCustomVal* value = sources->Value();
    std::unique_ptr<TCustomVal> standIn;
    if (value == nullptr) {
      if (skipNil) continue;
      standIn = CreateTargetValue(frame.Attr());
      value = standIn.get();
    }
    if (!IsCandidate(value)) continue;
    if (extreme == nullptr)
      extreme = TCustomVal::Clone(value, true);
    else if (Beyond(GetAtomOfOrNil(value), GetAtomOfOrNil(extreme.get())))
      GetAtomOf(extreme.get())->Assign(GetAtomOfOrNil(value));
  }
  // Without a single candidate the target still gets a value node, an empty one of its own type,
  // not nil.
  frame.Single().SetNewValue(extreme != nullptr ? std::move(extreme) : CreateTargetValue(frame.Attr()));
}

// A new value beyond the current extreme is the new extreme; any other change may have
// taken the extreme away.
void TInFunc_AtomMinMaxCustom::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  const TCustomVal* changed = TValRef::GetVal(data.NewValue.get());
  const TCustomVal* current = frame.Single().GetOldValue();
  const TAtomValue* changedAtom = GetAtomOfOrNil(changed);
  // For a maximum now at 7, a source changed to 9 gives 9 at once. A source changed to 5 forces a
  // rescan, because it may be the one that held the 7. HeldAtom turns a null current value into a
  // missing one before the comparison.
  if (changedAtom != nullptr && Beyond(changedAtom, HeldAtom(current))) {
    frame.Single().SetNewValue(TCustomVal::Clone(IsCandidate(changed) ? changed : current, true));
    return;
  }
  ScanAll(frame);
}

// A reset brings a value in and is handled like a direct change; an unset takes a value out. Other
// phases are an error.
void TInFunc_AtomMinMaxCustom::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  const TCustomVal* value = TValRef::GetVal(data.GetValue());
  const TCustomVal* current = frame.Single().GetOldValue();
  const TAtomValue* valueAtom = GetAtomOfOrNil(value);
  switch (data.GetPhase()) {
    case wpReset:
      if (valueAtom != nullptr && Beyond(valueAtom, HeldAtom(current))) {
        frame.Single().SetNewValue(TCustomVal::Clone(IsCandidate(value) ? value : current, true));
        return;
      }
      ScanAll(frame);
      return;
    case wpUnset:
      // Only the source that held the extreme can take it away.
      if (valueAtom != nullptr && TAtomValue::Compare(HeldAtom(current), valueAtom) == cmpEqual) {
        ScanAll(frame);
        return;
      }
      // The frame takes ownership of the new value, while the old one is only borrowed, so an
      // unchanged result has to be a clone.
      frame.Single().SetNewValue(TCustomVal::Clone(current, true));
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

void TInFunc_AtomMinimum::FillDecl(TInFuncDeclImpl& decl) const {
  // The base has to run first: it writes the same fields, and called later it would put back its
  // own caption, symbol and image.
  TInFunc_AtomMinMaxCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Минимум"_cp;
  decl.Fields.Symbol = "min";
  decl.Fields.ImageName = "view:::::tree_minus";
  decl.Fields.Description = decl.Fields.Caption;
}

// A missing current value orders before every value: the minimum rescans.
bool TInFunc_AtomMinimum::Beyond(const TAtomValue* a, const TAtomValue* b) const {
  // The current extreme is the first argument: for a new 3 against a current 5, Compare(5, 3) is
  // greater and the 3 wins. Equal values do not replace each other.
  return TAtomValue::Compare(b, a) == cmpGreater;
}

void TInFunc_AtomMaximum::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_AtomMinMaxCustom::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Максимум"_cp;
  decl.Fields.Symbol = "Max";
  decl.Fields.ImageName = "view:::::tree_plus";
  decl.Fields.Description = decl.Fields.Caption;
}

// A missing current value orders before every value, so any incoming atom is beyond it and the
// maximum takes it without a rescan, unlike the minimum.
bool TInFunc_AtomMaximum::Beyond(const TAtomValue* a, const TAtomValue* b) const {
  return TAtomValue::Compare(b, a) == cmpLess;
}

// --- TInFunc_NotSmalle ---------------------------------------------------------------

void TInFunc_NotSmalle::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Не меньше, чем другое значение."_cp;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.ImageName = "up";
  decl.Fields.Description =
      "Result := Max(Result, Source + Delta). Удобно применять для получения функциональности интервалов. Есть возможность реверса в Source значение."_cp;
  decl.ResultType = kNumericTypesIDT;
  decl.TargetShapes_ = kAtomShapes;
  TInParamRec& other = decl.Params_.AddParam("Другое значение"_cp, "", false, false);
  other.AllowsSetSource = true;
  other.HandlesUnset = true;
  // Only this parameter is open to reversal, which is why GetReverseValue rejects any parameter
  // number but 1.
  other.AllowsReverseSource = true;
  TInParamRec& delta = decl.Params_.AddParam("Дельта"_cp, "по умолчанию = 0"_cp, false, false);
  delta.AllowsSetSource = true;
  delta.HandlesUnset = true;
}

TType* TInFunc_NotSmalle::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return point.AType();
    // The delta is a plain number whatever the target's type is, so a date target still takes a
    // number of days here and not a date.
    case 2: {
      const TDeclaration* declaration = point.Declaration();
      return declaration != nullptr ? declaration->GetType(kNumericTypesIDT) : nullptr;
    }
    default:
      CaseOutOfRangeInt("Param");
  }
}

namespace {

// base + delta in the target's family (dates and times in whole units, events in 64-bit
// seconds), then the larger (or smaller) of that and other when other holds a value.
// Nil for a target of no family.
std::unique_ptr<TCustomVal> BoundValue(const TAttr& target, const TAtomValue& base, long double delta,
                                       const TAtomValue* other, bool larger) {
  const TFamily family = FamilyOf(target);
  switch (family) {
    case TFamily::Number:
    case TFamily::Date:
    case TFamily::Time: {
      long double bound = base.GetAsFloat() + delta;
      // Dates and times truncate the sum, events truncate the delta before adding. With a base of
      // 100 and a delta of -0.5, a date gives 99 (from 99.5) while an event stays at 100.
      if (family != TFamily::Number) bound = ClampDayOrSecond(bound);
      // With a bound of 10 and another value of 12, the larger is 12 and the smaller is 10.
      // Without another value the bound stands alone.
      if (other != nullptr)
        bound = larger ? std::max(other->GetAsFloat(), bound) : std::min(other->GetAsFloat(), bound);
      return FamilyValue(target, family, bound, 0);
    }
    case TFamily::Event: {
      int64_t bound = EventOf(&base) + EventDelta(delta);
      if (other != nullptr) bound = larger ? std::max(EventOf(other), bound) : std::min(EventOf(other), bound);
      return FamilyValue(target, family, 0, bound);
    }
    case TFamily::None:
      break;
  }
  return nullptr;
}

// An absent or null delta counts as 0, as the parameter's hint promises.
long double DeltaOf(const TCustomVal* value) {
  const TAtomValue* atom = HeldAtom(value);
  return atom != nullptr ? atom->GetAsFloat() : 0;
}

}  // namespace

// The target's old value takes part in the maximum, so recalculation alone does not lower the
// target. With an old value of 5, a source of 10 and a delta of 2, the result is 12; if the source
// then falls to 4, max(12, 6) keeps the 12.
void TInFunc_NotSmalle::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 1);
  const TAtomValue* s = HeldAtom(source.get());
  // A source without a value resets the target to nil instead of keeping the old value, so the
  // next calculation starts with no earlier floor.
  if (s == nullptr) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  std::unique_ptr<TCustomVal> delta = GetParamValueAt(frame, 2);
  std::unique_ptr<TCustomVal> result =
      BoundValue(frame.Attr(), *s, DeltaOf(delta.get()), HeldAtom(frame.Single().GetOldValue()), true);
  if (result == nullptr) RaiseError("Тип данных в функционале не поддерживается"_cp);
  frame.Single().SetNewValue(std::move(result));
}

// The source is lowered so that the bound gives the wished value: min(S, wished - Delta).
std::unique_ptr<TCustomVal> TInFunc_NotSmalle::GetReverseValue(TReverseRec& rec) {
  if (rec.ParamNum != 1) CaseOutOfRange("AParams.ParamNum");
  std::unique_ptr<TCustomVal> delta = GetCalcParamValue(rec.Frame, 2);
  std::unique_ptr<TCustomVal> source = GetCalcParamValue(rec.Frame, 1);
  const TAtomValue* wished = HeldAtom(rec.Modifier.GetNewValue());
  // There is nothing to bound the source by when the wished value is absent, so nil is returned
  // and the source is not even compared.
  if (wished == nullptr) return nullptr;
  // For a wished value of 10 and a delta of 3 the limit is 7: a source of 9 is lowered to 7, and a
  // source of 5 stays 5. An absent source gets the limit itself.
  std::unique_ptr<TCustomVal> result =
      BoundValue(rec.Frame.Attr(), *wished, -DeltaOf(delta.get()), HeldAtom(source.get()), false);
  if (result == nullptr) RaiseError("остальные типы не поддерживаются"_cp);
  return result;
}

// Reversal for this functional goes through GetReverseValue, so a call that arrives here is
// reported as an error.
void TInFunc_NotSmalle::ReverseSourcePass(TReversePassRec&) {
  CaseOutOfRange("Алгоритмическая ошибка"_cp);
}

// --- TInFunc_ListMaxValue ------------------------------------------------------------

void TInFunc_ListMaxValue::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Взятие значения при максимальном ключе"_cp;
  decl.Fields.Symbol = "Lmax";
  decl.Fields.ImageName.clear();
  decl.Fields.Description = decl.Fields.Caption;
  decl.ResultType = kDataTypesIDT;
  decl.TargetShapes_ = kAnyShapes;
  decl.Params_.AddParam("main", "", false, false);
}

void TInFunc_ListMaxValue::CalcResult(TInFrame& frame, int32_t mode) {
  // Owns the list when it is read from the parameter, and is declared outside the switch because
  // value still points into it afterwards. In the direct case value points into the impulse's data
  // and read stays empty.
  std::unique_ptr<TCustomVal> read;
  TCustomVal* value = nullptr;
  switch (mode) {
    case 0:
      if (const auto* direct = dynamic_cast<const TDirectIID*>(frame.ImpulseData())) {
        value = TValRef::GetVal(direct->NewValue.get());
        break;
      }
      // An unset, reset or list impulse carries no whole list: read the parameter.
      [[fallthrough]];
    case 1:
      read = GetParamValueAt(frame, 1);
      value = read.get();
      break;
    default:
      CaseOutOfRange("mode");
  }
  auto* list = dynamic_cast<TListVal*>(value);
  // Created before the list is looked at, so a missing value, a value that is not a list and an
  // empty list all give an empty value of the target's type.
  std::unique_ptr<TCustomVal> result = CreateTargetValue(frame.Attr());
  if (list != nullptr && list->Count() > 0) {
    // The list may belong to the impulse, so its current position is put back after the read. The
    // atom is copied into the result first, because GetValueAtom follows the position.
    const int32_t position = list->GetPosition();
    list->Last();
    GetAtomOf(result.get())->Assign(list->GetValueAtom());
    list->SetPosition(position);
  }
  frame.Single().SetNewValue(std::move(result));
}

}  // namespace zn
