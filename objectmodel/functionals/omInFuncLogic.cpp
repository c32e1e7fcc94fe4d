/*
 * Turns the values of source parameters into one new target value: a source picked by number or by
 * condition, a comparison result, or a NOT, AND or OR. For each class FillDecl adds the parameters
 * in the order that gives them their numbers, GetParamType types them by those numbers, and the
 * calculation methods read them and hand an owned value to the frame's SetNewValue. The logic
 * classes fold the sources of parameter 1 through FoldLogic and write through SetResult. Their
 * shortcuts read the frame's old value as a summary of the sources before the impulse, so they
 * hold only while that value matches the sources.
 */
#include "objectmodel/functionals/omInFuncLogic.h"

#include <cmath>
#include <string>
#include <utility>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// These ids are looked up in the declaration by StandardType; kDataTypesIDT and kLogicIDT are also
// given to the declaration as result types.
constexpr int32_t kDataTypesIDT = 1;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kOperationIDT = 6;
constexpr int32_t kNumericTypesIDT = 14;
// The logic base returns the same 168 as a literal from GetParamShapes in the header, so a change
// here has to be made there too.
constexpr uint8_t kAtomShapes = 168;
constexpr uint8_t kAnyShapes = 172;

// Gives null when the point has no declaration, and the GetParamType methods pass that null on to
// their caller.
TType* StandardType(const TFuncPnt& point, int32_t idt) {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

void Texts(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
           std::string_view symbol, std::string_view image, std::string_view description,
           uint8_t resultType, uint8_t shapes) {
  decl.Declare(funcClass, caption, symbol, image, description, resultType, shapes);
}

// The order of the calls sets the parameter numbers: the first one added is parameter 1. The
// stored record is returned so that the caller can set further flags on it.
TInParamRec& Param(TInFuncDeclImpl& decl, std::string_view caption, std::string_view hint,
                   bool multiSource = false) {
  TInParamRec& param = decl.Params_.AddParam(caption, hint, multiSource, false);
  param.AllowsSetSource = true;
  return param;
}

// A copy of the value with its atom made null: the type stays, the value goes. Without a
// value, an empty value of the target's type.
std::unique_ptr<TCustomVal> Emptied(const TAttr& target, const TCustomVal* value) {
  // The atom is cleared on a copy because callers pass values they still need, such as the frame's
  // old value or the other side of a comparison.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(value, true);
  if (copy == nullptr) return TCalcFuncBase::CreateTargetValue(target);
  copy->Clear();
  return copy;
}

}  // namespace

// --- TInFunc_Case --------------------------------------------------------------------

void TInFunc_Case::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  // The symbol's first letter is the Cyrillic "С".
  Texts(decl, StaticClass(), "Выбор по числу (Case)"_cp, "Сase"_cp, "func_case",
        "Выбор значения из нескольких источников по номеру источника. Номер источника задается первым параметром."_cp,
        2, kAnyShapes);
  Param(decl, "Номер активного источника"_cp, "");
  // Source n becomes parameter n + 1, so sources 1 to 75 take the numbers 2 to 76.
  for (int32_t n = 1; n <= kSources; ++n) Param(decl, Format("Источник № %d"_cp, {n}), "");
}

// The sources have the target's own type, which lets CalcResult store the chosen value without
// converting it.
TType* TInFunc_Case::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return StandardType(point, kNumericTypesIDT);
  if (n >= 2 && n <= kSources + 1) return point.AType();
  CaseOutOfRange("Param");
}

void TInFunc_Case::CalcResult(TInFrame& frame, int32_t) {
  std::unique_ptr<TCustomVal> number = GetParamValueAt(frame, 1);
  const long double n = NumberOrZero(number.get());
  // The test is made on the unrounded number: exactly 0 empties the value, while 0.3 goes on,
  // rounds to 0 and ends with a null new value instead.
  if (n == 0) {
    frame.Single().SetNewValue(Emptied(frame.Attr(), frame.Single().GetOldValue()));
    return;
  }
  // Beyond the sources' range the number chooses nothing; the bound also keeps the
  // rounding within 64 bits.
  const int64_t source = std::fabs(n) <= kSources + 1 ? Round(n) : 0;
  // For example, 2.7 rounds to 3 and reads parameter 4; 75.4 rounds to 75 and reads parameter 76;
  // -1 and 80 choose nothing and set null.
  if (source < 1 || source > kSources) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  frame.Single().SetNewValue(GetParamValueAt(frame, static_cast<int32_t>(source) + 1));
}

// --- TInFunc_OdnoIliDrugoe -----------------------------------------------------------

void TInFunc_OdnoIliDrugoe::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const std::string& caption = "Выбор по логике (Одно или другое)"_cp;
  Texts(decl, StaticClass(), caption, "Или"_cp, "func_case", caption, kDataTypesIDT, kAtomShapes);
  for (auto [name, hint] : {std::pair{"Значение, если ДА"_cp, "если ДА"_cp},
                            std::pair{"Значение, если НЕТ"_cp, "если НЕТ"_cp}}) {
    TInParamRec& param = Param(decl, name, hint);
    param.HandlesUnset = true;
    // Only the two branches accept a write back, which GetReverseValue serves; the condition below
    // is left without this flag.
    param.AllowsReverseSource = true;
  }
  Param(decl, "Условие"_cp, "Да - брать первое значение, Нет - второе"_cp).HandlesUnset = true;
}

TType* TInFunc_OdnoIliDrugoe::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return point.AType();
    case 3:
      return StandardType(point, kLogicIDT);
    default:
      CaseOutOfRangeInt("Param");
  }
}

void TInFunc_OdnoIliDrugoe::CalcResult(TInFrame& frame, int32_t) {
  std::unique_ptr<TCustomVal> yes = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> no = GetParamValueAt(frame, 2);
  std::unique_ptr<TCustomVal> condition = GetParamValueAt(frame, 3);
  // A missing condition counts as false and so selects parameter 2. If the selected branch has no
  // value, the new value is null.
  frame.Single().SetNewValue(TInFunc_LogicResultANDParams::IsTrue(condition.get()) ? std::move(yes)
                                                                                   : std::move(no));
}

std::unique_ptr<TCustomVal> TInFunc_OdnoIliDrugoe::GetReverseValue(TReverseRec& rec) {
  std::unique_ptr<TCustomVal> condition = GetCalcParamValue(rec.Frame, 3);
  // The condition decides which branch is on display. With a true condition a write to parameter 1
  // passes and one to parameter 2 throws; with a false or missing condition it is the other way
  // round.
  const bool shown = TInFunc_LogicResultANDParams::IsTrue(condition.get());
  if ((shown && rec.ParamNum == 2) || (!shown && rec.ParamNum == 1))
    throw ETransactError("Нет возможности ввести значение."_cp, 0, rec.Frame.Exec().GetElem(),
                         &rec.Frame.Attr(), rec.Frame.ObjectAddr());
  // The caller receives its own copy, since the modifier keeps the value it holds.
  return TCustomVal::Clone(rec.Modifier.GetNewValue(), true);
}

// --- TInFunc_AnyComparison -----------------------------------------------------------

void TInFunc_AnyComparison::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "Сравнение (A операция B)"_cp, "cmp", "func_compare", "Сравнение"_cp,
        kLogicIDT, kAtomShapes);
  Param(decl, "A", "");
  Param(decl, "B", "");
  Param(decl, "операция"_cp, "");
}

TType* TInFunc_AnyComparison::GetParamType(int32_t n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return StandardType(point, kDataTypesIDT);
    case 3:
      return StandardType(point, kOperationIDT);
    default:
      CaseOutOfRange("Param");
  }
}

void TInFunc_AnyComparison::FoldParamValue(const TAttr&, std::unique_ptr<TCustomVal>& accumulated,
                                           const TCustomVal* source) const {
  // The message shows the value already taken, not the second one that caused the error.
  if (accumulated != nullptr) RaiseError("assigned(Rec.ParamValue): " + AsText(accumulated.get()));
  accumulated = TCustomVal::Clone(source, true);
}

void TInFunc_AnyComparison::CalcResult(TInFrame& frame, int32_t) {
  std::unique_ptr<TCustomVal> a = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> b = GetParamValueAt(frame, 2);
  std::unique_ptr<TCustomVal> operation = GetParamValueAt(frame, 3);
  // Without an operation, or with both sides missing, the method leaves without calling
  // SetNewValue, unlike the choice by number, which sets null explicitly.
  if (operation == nullptr || (a == nullptr && b == nullptr)) return;
  // A missing side compares as the other side's kind without a value.
  if (a == nullptr) a = Emptied(frame.Attr(), b.get());
  // At least one side is present here, so the step above can take its kind from a real B, and A is
  // set by the time this step copies from it. The order of the two steps does not matter, but both
  // must precede the comparison.
  if (b == nullptr) b = Emptied(frame.Attr(), a.get());
  // doTransfer is the fallback for a value that yields no operation, and the next step turns it
  // into equality. A code outside coEqual to coInside does not raise; the result stays false.
  uint8_t code = ValAsOperation(operation.get(), doTransfer);
  if (code == doTransfer) code = coEqual;
  bool result = false;
  if (code >= coEqual && code <= coInside)
    result = TAtomValue::CompareOp(GetAtomOfOrNil(a.get()), code, GetAtomOfOrNil(b.get()));
  frame.Single().SetNewValue(NewTargetLogic(frame, result));
}

// --- The logic functionals -----------------------------------------------------------

bool TInFunc_LogicResultANDParams::IsTrue(const TCustomVal* value) {
  return LogicOrFalse(value);
}

// NOT, AND and OR call this first and then FillLogicDecl, which declares again with their own
// class and texts.
void TInFunc_LogicResultANDParams::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.ResultType = kLogicIDT;
  decl.TargetShapes_ = kAtomShapes;
}

void TInFunc_LogicResultANDParams::FillLogicDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass,
                                                 std::string_view name, std::string_view param,
                                                 bool multiSource) const {
  Texts(decl, funcClass, name, name, "res>help", name, kLogicIDT, kAtomShapes);
  TInParamRec& rec = decl.Params_.AddParam(param, param, multiSource, false);
  // A parameter with a single source (NOT) allows the source to be set; one with many sources
  // (AND, OR) does not. This is why the Param helper, which turns the flag on in every case, is
  // not used here.
  rec.AllowsSetSource = !multiSource;
}

TType* TInFunc_LogicResultANDParams::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n == 1) return StandardType(point, kLogicIDT);
  CaseOutOfRange("Param");
}

// The old value is cloned, not edited, because Current reads it as the state before the impulse.
// When it has no atom to write into, a new one of the target's kind is created.
void TInFunc_LogicResultANDParams::SetResult(TInFrame& frame, bool value) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(frame.Single().GetOldValue(), true);
  if (GetAtomOfOrNil(copy.get()) == nullptr) copy = CreateTargetAtom(frame.Attr());
  ValSetLogic(copy.get(), value);
  frame.Single().SetNewValue(std::move(copy));
}

bool TInFunc_LogicResultANDParams::Current(TInFrame& frame) {
  return IsTrue(frame.Single().GetOldValue());
}

// Reading parameter 1 combines its sources by the FoldParamValue of the concrete class. If nothing
// was folded, the result is false, so NOT without sources gives true and AND without sources gives
// false.
bool TInFunc_LogicResultANDParams::Folded(TInFrame& frame) {
  std::unique_ptr<TCustomVal> folded = GetParamValueAt(frame, 1);
  return IsTrue(folded.get());
}

// An unset or reset event brings no value: NOT and AND read their sources again.
void TInFunc_LogicResultANDParams::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  switch (data.GetPhase()) {
    case wpReset:
    case wpUnset:
      Calc_Again(frame);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

void TInFunc_LogicResultANDParams::CheckImpulseParam(const TInFrame& frame) {
  if (frame.ImpulseParam() != 1) CaseOutOfRange("Rec.InImpulse.ParamIndex");
}

namespace {

// The new value of a direct impulse, and the value of an unset or reset one.
const TCustomVal* NewOf(const TDirectIID& data) {
  return TValRef::GetVal(data.NewValue.get());
}
const TCustomVal* ValueOf(const TURDataIID& data) {
  return TValRef::GetVal(data.GetValue());
}

// A fold step: the first source copied (an absent one as false, so that it still
// counts), later ones combined.
template <typename Combine>
void FoldLogic(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated, const TCustomVal* source,
               Combine combine) {
  const bool value = TInFunc_LogicResultANDParams::IsTrue(source);
  if (accumulated == nullptr) {
    // A source without an atom still has to start the accumulator. For AND over an absent source
    // and then a true one, this stores false and the next step gives false && true = false;
    // skipping the absent one would give true.
    accumulated = GetAtomOfOrNil(source) != nullptr ? TCustomVal::Clone(source, true)
                                                    : TCalcFuncBase::CreateTargetAtom(target);
    ValSetLogic(accumulated.get(), value);
    return;
  }
  ValSetLogic(accumulated.get(), combine(TInFunc_LogicResultANDParams::IsTrue(accumulated.get()), value));
}

}  // namespace

// NOT: each impulse decides alone; a leaving source rereads what remains.
void TInFunc_LogicNot::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillLogicDecl(decl, StaticClass(), "NOT", "not", false);
}

void TInFunc_LogicNot::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                      const TCustomVal* source) const {
  // Dropping the accumulator makes FoldLogic take its first-source path each time, so the last
  // source wins and the lambda is not called. The value is kept as it is: the negation belongs to
  // the Calc methods, and adding it here would negate twice.
  accumulated = nullptr;
  FoldLogic(target, accumulated, source, [](bool, bool value) { return value; });
}

void TInFunc_LogicNot::Calc_Again(TInFrame& frame) {
  SetResult(frame, !Folded(frame));
}

void TInFunc_LogicNot::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  CheckImpulseParam(frame);
  // The parameter is declared with a single source, so the impulse's value is enough and nothing
  // is reread.
  SetResult(frame, !IsTrue(NewOf(data)));
}

void TInFunc_LogicNot::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  switch (data.GetPhase()) {
    case wpReset:
      SetResult(frame, !IsTrue(ValueOf(data)));
      return;
    case wpUnset:
      // The value carried by an unset belongs to the source that is leaving, so it is ignored and
      // the parameter is read again.
      Calc_Again(frame);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

// AND: a false source decides at once; a true one needs the others.
void TInFunc_LogicAND::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillLogicDecl(decl, StaticClass(), "AND", "and", true);
}

void TInFunc_LogicAND::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                      const TCustomVal* source) const {
  FoldLogic(target, accumulated, source, [](bool acc, bool value) { return acc && value; });
}

void TInFunc_LogicAND::Calc_Again(TInFrame& frame) {
  SetResult(frame, Folded(frame));
}

void TInFunc_LogicAND::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  CheckImpulseParam(frame);
  const bool value = IsTrue(NewOf(data));
  // A true result means that the sources were all true, so the changed one decides alone. From a
  // false result, a source turning true proves nothing: {false, true} becomes true, but {false,
  // false} stays false, hence the reread. A source turning false settles it without reading.
  if (Current(frame))
    SetResult(frame, value);
  else if (value)
    Calc_Again(frame);
  else
    SetResult(frame, false);
}

void TInFunc_LogicAND::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  switch (data.GetPhase()) {
    case wpReset:
      if (!IsTrue(ValueOf(data)))
        SetResult(frame, false);
      else if (Current(frame))
        SetResult(frame, true);
      else
        Calc_Again(frame);
      return;
    case wpUnset:
      // A leaving source can change the result either way: {true, false} without its false source
      // becomes true, and losing the last source makes it false.
      Calc_Again(frame);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

// OR: a true source decides at once; a false one needs the others.
void TInFunc_LogicOR::FillDecl(TInFuncDeclImpl& decl) const {
  TInFunc_LogicResultANDParams::FillDecl(decl);
  FillLogicDecl(decl, StaticClass(), "OR", "or", true);
}

void TInFunc_LogicOR::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                     const TCustomVal* source) const {
  FoldLogic(target, accumulated, source, [](bool acc, bool value) { return acc || value; });
}

void TInFunc_LogicOR::Calc_Again(TInFrame& frame) {
  SetResult(frame, Folded(frame));
}

void TInFunc_LogicOR::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  CheckImpulseParam(frame);
  const bool value = IsTrue(NewOf(data));
  // The mirror of AND: a false result means that no source was true, so the new value decides.
  // From a true result, a source turning false may have been the only true one: {true, false}
  // becomes false, but {true, true} stays true, so the sources are reread.
  if (!Current(frame))
    SetResult(frame, value);
  else if (value)
    SetResult(frame, true);
  else
    Calc_Again(frame);
}

void TInFunc_LogicOR::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  const bool value = IsTrue(ValueOf(data));
  switch (data.GetPhase()) {
    case wpReset:
      if (value)
        SetResult(frame, true);
      else if (Current(frame))
        Calc_Again(frame);
      else
        SetResult(frame, false);
      return;
    case wpUnset:
      // The value here is that of the leaving source. A false one adds nothing to an OR, so {true,
      // false} without its false source stays true and the current result is kept; a true one may
      // have been the only one.
      if (value)
        Calc_Again(frame);
      else
        SetResult(frame, Current(frame));
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

void TInFunc_LogicOR::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  switch (data.GetPhase()) {
    case wpReset:
      if (Current(frame))
        SetResult(frame, true);
      else
        Calc_Again(frame);
      return;
    case wpUnset:
      // The event does not say whether the leaving source was true, so the shortcut that
      // Calc_URData takes for a false one is not available.
      Calc_Again(frame);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

}  // namespace zn
