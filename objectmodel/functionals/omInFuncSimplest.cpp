/*
 * Calculates number attributes as sums, products, quotients and integer division results of their
 * sources, and works back from a wished result to the value a source must take. The sums can be
 * recalculated from all sources or moved by the change that an impulse brings, which gives the
 * same number without reading the other sources. In the reverse direction GetReverseValue solves
 * the formula for one parameter, and ReverseSourcePass then takes another source's part out of
 * that value. The unit also owns the file system object that script contexts mount; it exists
 * between the register and unregister calls.
 */
#include "objectmodel/functionals/omInFuncSimplest.h"

#include <cmath>
#include <typeinfo>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/vfs/VFS.h"

namespace zn {

// constinit guarantees initialisation at compile time, so the log object does not depend on the
// order in which other units' globals are constructed.
constinit TUnitLog gInFuncSimplestLog("omInFuncSimplest");

TUnitLog& InFuncSimplestLog() {
  return gInFuncSimplestLog;
}

namespace {

// Owned here and lent out as a plain pointer by InFuncSimplestFiles. No lock guards it, so
// registering and unregistering must not run beside readers.
std::unique_ptr<TVFSFile> gFiles;

}  // namespace

void RegisterInFuncSimplest() {
  gInFuncSimplestLog.Open();
  gFiles = std::make_unique<TVFSFile>();
}

void UnregisterInFuncSimplest() {
  // Destroys the object that InFuncSimplestFiles handed out, so script contexts that mounted it
  // have to be gone by now.
  gFiles.reset();
  gInFuncSimplestLog.Close();
}

TVFSFile* InFuncSimplestFiles() {
  return gFiles.get();
}

namespace {

constexpr uint8_t kNumberIDT = 15;
constexpr uint8_t kNumericTypesIDT = 14;
constexpr uint8_t kAtomShapes = 168;

// The declaration of a number functional: its texts over the calculation base's fill.
void FillNumberDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                    std::string_view symbol, std::string_view image, bool describe = true) {
  // Must follow TAtomIncomingFunc::FillDecl, whose settings it overwrites. The caller passes its
  // own StaticClass(), since this free function cannot know which functional it describes.
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = symbol;
  decl.Fields.ImageName = image;
  decl.Fields.Description = describe ? std::string(caption) : std::string();
  decl.ResultType = kNumberIDT;
  decl.TargetShapes_ = kAtomShapes;
}

// The change of a direct impulse: its new number less its old (0 for none).
long double DirectChange(const TDirectIID& data) {
  // A source going from 3 to 10 gives +7, one going from 5 to no value gives -5.
  return NumberOrZero(TValRef::GetVal(data.NewValue.get())) -
         NumberOrZero(TValRef::GetVal(data.OldValue.get()));
}

// The modifier's new value: a copy of the target's current one (a number of the
// attribute's type when it has none) moved by delta.
void SetMovedValue(TInFrame& frame, long double delta) {
  TSingleModifier& modifier = frame.Single();
  // Right only while the old value is the result for the sources before the change, as the other
  // sources are not read again.
  modifier.SetNewValue(TCalcFuncBase::MovedTargetFloat(frame, modifier.GetOldValue(), delta));
}

// The factor a value of parameter k counts with when its source is reset (+1 for the
// added parameter) or unset (-1).
long double ResetFactor(uint8_t phase, int32_t k, std::string_view phaseName) {
  // Reset and unset are opposite, and so are the two parameters. Unsetting a subtracted source of
  // 4 gives -(-1) = +1, so a difference of 6 moves to 10.
  long double factor = 0;
  switch (phase) {
    case wpReset:
      factor = 1;
      break;
    case wpUnset:
      factor = -1;
      break;
    default:
      CaseOutOfRange(phaseName);
  }
  switch (k) {
    case 1:
      return factor;
    case 2:
      return -factor;
    default:
      CaseOutOfRange("ARec.InImpulse.ParamIndex");
  }
}

// Each value the impulse's own socket of parameter k delivers, counted by the factor.
long double TriggeringSum(TInFrame& frame, int32_t k) {
  long double sum = 0;
  // The last argument, true, limits the cursor to the socket that the impulse came through;
  // SourcesSum passes false to read them all.
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(k, ifkNone, true);
  while (sources->Next()) sum += NumberOrZero(sources->Value());
  return sum;
}

// Every value of parameter n, unrestricted.
long double SourcesSum(TInFrame& frame, int32_t n) {
  long double sum = 0;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(n, ifkNone, false);
  while (sources->Next()) sum += NumberOrZero(sources->Value());
  return sum;
}

long double WishedValue(const TReverseRec& rec) {
  // A wished result without a value counts as 0, so the reverse formulas still have a number to
  // work with.
  return NumberOrZero(rec.Modifier.GetNewValue());
}

void SetReverseValue(TReversePassRec& rec, long double value) {
  // A value without an atom has nothing to write into, so it is replaced by a new number of the
  // target's type first.
  if (GetAtomOfOrNil(rec.Value.get()) == nullptr) rec.Value = TCalcFuncBase::NewTargetFloat(rec.Frame, 0);
  ValSetFloat(rec.Value.get(), value);
}

// value - source, and value / source (0 for a source of 0).
void SubtractSource(TReversePassRec& rec) {
  // Applied source by source: a value of 14 that passes sources of 5 and 3 ends at 6.
  SetReverseValue(rec, NumberOrZero(rec.Value.get()) - NumberOrZero(rec.Source));
}

void DivideBySource(TReversePassRec& rec) {
  const long double source = NumberOrZero(rec.Source);
  // A source of 0 makes the value 0 instead of dividing by it, and later passes keep it there, as
  // 0 divided by any other number is 0.
  SetReverseValue(rec, source == 0 ? 0 : NumberOrZero(rec.Value.get()) / source);
}

// Folds a source into a sum; skipNull also skips a present node whose atom is null.
void AddToSum(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
              const TCustomVal* source, bool skipNull) {
  // skipNull decides what a sum of nothing but null atoms is: with it the accumulator stays nil
  // and the caller can tell that no operand had a value, without it the first such source starts
  // the sum at 0. A nil source pointer is skipped either way.
  if (source == nullptr || (skipNull && IsAbsentValue(source))) return;
  if (accumulated == nullptr) {
    // The first source: the sum starts from 0, so it is 0 + source (0 + -0 is +0), set
    // once on the new number in place of writing 0 and reading it back.
    std::unique_ptr<TCustomVal> first = TCalcFuncBase::CreateTargetAtom(target);
    SetNumber(first.get(), 0.0L + NumberOrZero(source));
    accumulated = std::move(first);
    return;
  }
  SetNumber(accumulated.get(), NumberOrZero(accumulated.get()) + NumberOrZero(source));
}

// An operand rounded to an integer; from 2^63 on an 80-bit value is integral already
// (and beyond what the decimal rounding scales).
long double RoundOperand(long double value) {
  return std::fabs(value) >= std::ldexp(1.0L, 63) ? value : RoundToDigits(0, value);
}

[[noreturn]] void RaiseZeroReverse(const TInFrame& frame) {
  throw ETransactError("реверс MUL через нуль => реверс не может быть отработан"_cp, 1,
                       frame.Exec().GetElem(), &frame.Attr(), frame.ObjectAddr());
}

}  // namespace

// --- The shared bases ---------------------------------------------------------------

TType* TOwnTypeNumberFunc::GetParamType(int32_t, const TFuncPnt& point) const {
  // Operands take the type of the target attribute itself, unlike in TIntDivisionFunc, which asks
  // the declaration for one.
  return point.AType();
}

void TSumFunc::ReverseSourcePass(TReversePassRec& rec) {
  SubtractSource(rec);
}

bool TSumFunc::LosesPrecision(const TFuncPnt& point, uint16_t sourcePrecision) const {
  return TargetCoarserThan(point, sourcePrecision);
}

// Precision words are signed.
bool TargetCoarserThan(const TFuncPnt& point, uint16_t sourcePrecision) {
  // The cast matters for words above 32767: 65535 is read as -1 and so counts as coarser than 2,
  // while an unsigned comparison would make it the finest. Equal words are not coarser.
  return static_cast<int16_t>(point.Exactness()) < static_cast<int16_t>(sourcePrecision);
}

// --- TInFunc_NumAdditive -------------------------------------------------------------

void TInFunc_NumAdditive::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillNumberDecl(decl, StaticClass(), "Сложение чисел"_cp, "+", "func_add");
  // The order of the two calls fixes the numbers 1 for "+" and 2 for "-", on which the
  // calculation, ResetFactor and the reverse rely.
  decl.Params_.AddParam("+", "Прибавляемые числа"_cp, true, false).AllowsReverseSource = true;
  decl.Params_.AddParam("-", "Вычитаемые числа"_cp, true, false).AllowsReverseSource = true;
}

void TInFunc_NumAdditive::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                         const TCustomVal* source) const {
  // Null atoms are skipped so that Calc_Again can tell a parameter without values from one whose
  // sum is 0.
  AddToSum(target, accumulated, source, true);
}

void TInFunc_NumAdditive::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> plus = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> minus = GetParamValueAt(frame, 2);
  // The result is empty only when both sides are. One absent side counts as 0, so a single
  // subtracted 4 gives -4.
  if (IsAbsentValue(plus.get()) && IsAbsentValue(minus.get())) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  frame.Single().SetNewValue(NewTargetFloat(frame, NumberOrZero(plus.get()) - NumberOrZero(minus.get())));
}

namespace {

// The sum's move for a direct change of a source of parameter n: the change for the
// added parameter 1, less it for the subtracted parameter 2; false for another. The
// change is read first, so that a value that is no number raises before the parameter
// is looked at.
bool AdditiveMove(int32_t n, const TDirectIID& data, long double& amount) {
  const long double change = DirectChange(data);
  if (n != 1 && n != 2) return false;
  amount = n == 1 ? change : -change;
  return true;
}

}  // namespace

bool TInFunc_NumAdditive::DirectNumberMove(int32_t n, const TDirectIID& data,
                                           long double& amount) const {
  // The exact type is required, so a class derived from this one does not get the shortcut by
  // inheritance: its calculation may differ and a plain move could then be wrong. False leaves the
  // amount untouched.
  return typeid(*this) == typeid(TInFunc_NumAdditive) && AdditiveMove(n, data, amount);
}

void TInFunc_NumAdditive::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  long double amount = 0;
  if (!AdditiveMove(frame.ImpulseParam(), data, amount)) CaseOutOfRange("Rec.InImpulse.ParamIndex");
  SetMovedValue(frame, amount);
}

void TInFunc_NumAdditive::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  const long double factor = ResetFactor(data.GetPhase(), frame.ImpulseParam(), "D.Phase");
  // This impulse carries the value itself, so nothing is read from the sources: a 5 added to
  // parameter 2 moves the target by -5.
  SetMovedValue(frame, factor * NumberOrZero(TValRef::GetVal(data.GetValue())));
}

void TInFunc_NumAdditive::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  const int32_t k = frame.ImpulseParam();
  const long double factor = ResetFactor(data.GetPhase(), k, "UR.Phase");
  // The event brings no value, so the amount is read from the sources behind the impulse's socket.
  SetMovedValue(frame, factor * TriggeringSum(frame, k));
}

std::unique_ptr<TCustomVal> TInFunc_NumAdditive::GetReverseValue(TReverseRec& rec) {
  // Solves wished = plus - minus for the asked parameter. With a wished 10, a minus side of 4
  // needs a plus side of 14, and a plus side of 25 needs a minus side of 15. The result is the sum
  // the whole parameter must have, not yet the value of one source.
  const long double wished = WishedValue(rec);
  switch (rec.ParamNum) {
    case 1: {
      std::unique_ptr<TCustomVal> minus = GetCalcParamValue(rec.Frame, 2);
      return NewTargetFloat(rec.Frame, wished + NumberOrZero(minus.get()));
    }
    case 2: {
      std::unique_ptr<TCustomVal> plus = GetCalcParamValue(rec.Frame, 1);
      return NewTargetFloat(rec.Frame, NumberOrZero(plus.get()) - wished);
    }
    default:
      CaseOutOfRange("AParams.ParamNum");
  }
}

// --- TInFunc_NumTotalize -------------------------------------------------------------

void TInFunc_NumTotalize::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillNumberDecl(decl, StaticClass(), "Тотализация чисел"_cp, "Summ", "func_totalize");
  TInParamRec& param = decl.Params_.AddParam("Totalize", "Тотализируемые числа"_cp, true, false);
  param.AllowsReverseSource = true;
  param.IterativeReverse_ = true;
  param.ReadSourcesThroughFunc = true;
}

void TInFunc_NumTotalize::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                         const TCustomVal* source) const {
  // Null atoms count as 0 here, so one such source is enough to make the sum a number.
  AddToSum(target, accumulated, source, false);
}

void TInFunc_NumTotalize::Calc_Again(TInFrame& frame) {
  // Gives a number in all cases: without sources the total is 0, where TInFunc_NumAdditive would
  // leave the attribute empty.
  frame.Single().SetNewValue(NewTargetFloat(frame, SourcesSum(frame, 1)));
}

bool TInFunc_NumTotalize::DirectNumberMove(int32_t, const TDirectIID& data,
                                           long double& amount) const {
  // As in TInFunc_NumAdditive, derived classes are kept off the shortcut. The parameter number is
  // not looked at, because there is only one parameter.
  if (typeid(*this) != typeid(TInFunc_NumTotalize)) return false;
  amount = DirectChange(data);
  return true;
}

void TInFunc_NumTotalize::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  SetMovedValue(frame, DirectChange(data));
}

void TInFunc_NumTotalize::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  // The literal 1 stands for the only parameter, whose values are added, so the sign depends on
  // the phase alone.
  SetMovedValue(frame, ResetFactor(data.GetPhase(), 1, "D.Phase") *
                           NumberOrZero(TValRef::GetVal(data.GetValue())));
}

void TInFunc_NumTotalize::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  const long double factor = ResetFactor(data.GetPhase(), 1, "UR.Phase");
  SetMovedValue(frame, factor * TriggeringSum(frame, frame.ImpulseParam()));
}

std::unique_ptr<TCustomVal> TInFunc_NumTotalize::GetReverseValue(TReverseRec& rec) {
  return TCustomVal::Clone(rec.Modifier.GetNewValue(), true);
}

void TInFunc_NumTotalize::BeginIterativeReverse(TInFrame& frame, TIterativeReverseParams& params) {
  // Starts the sharing of a wished total among the sources in proportion to their present values.
  // This call must precede IterativeReverseStep, which uses up the two remainders kept in the
  // state. A missing modifier counts as a wish of 0.
  std::unique_ptr<TCustomVal> total = GetReverseParamValue(frame, 1);
  auto state = std::make_unique<TNTIterateReverseSafe>();
  state->RemainingSource = NumberOrZero(total.get());
  state->RemainingWish = params.Modifier != nullptr ? NumberOrZero(params.Modifier->GetNewValue()) : 0;
  params.State = std::move(state);
}

bool TInFunc_NumTotalize::IterativeReverseStep(TIterativeReverseParams& params) {
  auto* state = dynamic_cast<TNTIterateReverseSafe*>(params.State.get());
  if (state == nullptr) AlgorithmicError("итеративный реверс не начат"_cp);
  const long double value = NumberOrZero(params.SourceValue);
  long double share = 0;
  // The share is taken from what is left, not from the first totals, so a rounding difference
  // passes on to the later sources and the last one gets the rest. For sources 2 and 1, a wish of
  // 10 and whole numbers, 2 / 3 * 10 = 6.67 becomes 7, then 1 / 1 * 3 gives 3. When the remaining
  // total is 0 there is no proportion to follow and the share is 0.
  if (state->RemainingSource != 0) share = value / state->RemainingSource * state->RemainingWish;
  share = RoundToDigits(static_cast<int16_t>(params.FarPrecision), share);
  // The source's old value and its rounded share are taken off together. Subtracting the unrounded
  // share would lose the rounding difference, and the shares would no longer add up to the wish.
  state->RemainingSource -= value;
  state->RemainingWish -= share;
  // The share as a new value of the standard type "Числовые типы".
  const TDeclaration* declaration = params.Point != nullptr ? params.Point->Declaration() : nullptr;
  TType* numeric = declaration != nullptr ? declaration->GetType(kNumericTypesIDT) : nullptr;
  params.Result = CreateAtomValOf(numeric, TAtomFloat::CreateValue(share), vcSimple);
  return true;
}

// --- TInFunc_NumMultiplicative -------------------------------------------------------

void TInFunc_NumMultiplicative::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillNumberDecl(decl, StaticClass(), "Умножение чисел"_cp, "*", "func_mult");
  TInParamRec& param = decl.Params_.AddParam("Mul", "Умножаемые числа"_cp, true, false);
  param.AllowsSetSource = true;
  param.AllowsReverseSource = true;
}

// Recalculates from all sources whatever the mode. Sources 2 and 3 give 6; a single source without
// a value makes the result empty, whatever the others hold.
void TInFunc_NumMultiplicative::CalcResult(TInFrame& frame, int32_t) {
  long double product = 1;
  bool delivered = false;
  bool absent = false;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
  while (sources->Next()) {
    delivered = true;
    if (IsAbsentValue(sources->Value()))
      absent = true;
    else
      product *= NumberOrZero(sources->Value());
  }
  if (absent) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  // Without any source the product would still be its starting 1, so 0 is stored instead.
  frame.Single().SetNewValue(NewTargetFloat(frame, delivered ? product : 0));
}

std::unique_ptr<TCustomVal> TInFunc_NumMultiplicative::GetReverseValue(TReverseRec& rec) {
  // The wished product is the starting value; DivideBySource then takes factors out of it, so 24
  // that passes sources of 2 and 3 leaves 4.
  return TCustomVal::Clone(rec.Modifier.GetNewValue(), true);
}

void TInFunc_NumMultiplicative::ReverseSourcePass(TReversePassRec& rec) {
  DivideBySource(rec);
}

// --- TInFunc_NumDivision -------------------------------------------------------------

void TInFunc_NumDivision::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillNumberDecl(decl, StaticClass(), "Деление чисел"_cp, "/", "func_div", false);
  // The first pass adds parameter 1, the factors of the dividend, and the second parameter 2, the
  // divisors; CalcResult and GetReverseValue depend on that order.
  for (auto [caption, hint] : {std::pair{"*", "Умножаемые числа"_cp}, std::pair{"/", "Делители"_cp}}) {
    TInParamRec& param = decl.Params_.AddParam(caption, hint, true, false);
    param.AllowsSetSource = true;
    param.AllowsReverseSource = true;
  }
}

void TInFunc_NumDivision::FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                                         const TCustomVal* source) const {
  if (IsAbsentValue(source)) {
    if (accumulated != nullptr) ValSetFloat(accumulated.get(), 0);
    return;
  }
  // A product has to start from 1, not from 0 as a sum does: sources 2 and 3 fold to 1 * 2 * 3 =
  // 6.
  if (accumulated == nullptr) accumulated = NewTargetFloat(target, 1);
  ValSetFloat(accumulated.get(), NumberOrZero(accumulated.get()) * NumberOrZero(source));
}

void TInFunc_NumDivision::CalcResult(TInFrame& frame, int32_t mode) {
  // For any other mode the modifier is left untouched, so no new value is set at all.
  if (mode != 0 && mode != 1) return;
  std::unique_ptr<TCustomVal> dividend = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> divisor = GetParamValueAt(frame, 2);
  if (IsAbsentValue(dividend.get()) || IsAbsentValue(divisor.get())) {
    frame.Single().SetNewValue(nullptr);
    return;
  }
  const long double d = NumberOrZero(divisor.get());
  // A divisor that SameFloat takes for 0 gives 0 and no division is made; 6 and 4 give 1.5.
  frame.Single().SetNewValue(NewTargetFloat(frame, SameFloat(d, 0) ? 0 : NumberOrZero(dividend.get()) / d));
}

std::unique_ptr<TCustomVal> TInFunc_NumDivision::GetReverseValue(TReverseRec& rec) {
  // Solves wished = dividend / divisor: a wished 3 with a divisor of 4 needs a dividend of 12, and
  // a dividend of 12 with a wished 3 needs a divisor of 4. With a 0 on the known side no single
  // answer exists, so the modification is refused by an exception.
  const long double wished = WishedValue(rec);
  switch (rec.ParamNum) {
    case 1: {
      std::unique_ptr<TCustomVal> divisor = GetCalcParamValue(rec.Frame, 2);
      const long double d = NumberOrZero(divisor.get());
      if (d == 0) RaiseZeroReverse(rec.Frame);
      return NewTargetFloat(rec.Frame, wished * d);
    }
    case 2: {
      std::unique_ptr<TCustomVal> dividend = GetCalcParamValue(rec.Frame, 1);
      if (wished == 0) RaiseZeroReverse(rec.Frame);
      return NewTargetFloat(rec.Frame, NumberOrZero(dividend.get()) / wished);
    }
    default:
      CaseOutOfRange("AParams.ParamNum");
  }
}

void TInFunc_NumDivision::ReverseSourcePass(TReversePassRec& rec) {
  // The value passed in is the product of a whole parameter, so dividing by a source leaves what
  // the remaining factors must give: 12 with another factor of 2 leaves 6.
  DivideBySource(rec);
}

// --- TInFunc_Mod, TInFunc_Div --------------------------------------------------------

TType* TIntDivisionFunc::GetParamType(int32_t, const TFuncPnt& point) const {
  const TDeclaration* declaration = point.Declaration();
  // Operands have the declaration's number type whatever the target's own type is; without a
  // declaration the type is nil.
  return declaration != nullptr ? declaration->GetType(kNumberIDT) : nullptr;
}

void TIntDivisionFunc::FillIntDecl(TInFuncDeclImpl& decl, bool multiSource) const {
  // A is parameter 1 and B parameter 2, as Calc_Again reads them. The flag lets a functional
  // choose between several sources for an operand, as Mod does, and one, as Div does.
  decl.Params_.AddParam("A", "Делимое"_cp, multiSource, false).AllowsSetSource = true;
  decl.Params_.AddParam("B", "Делитель"_cp, multiSource, false).AllowsSetSource = true;
}

// Both operands rounded to integers; the operation works on the 80-bit values, so no
// pair of operands can trap as a native integer division would.
void TIntDivisionFunc::Calc_Again(TInFrame& frame) {
  std::unique_ptr<TCustomVal> first = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> second = GetParamValueAt(frame, 2);
  const long double a = RoundOperand(NumberOrZero(first.get()));
  const long double b = RoundOperand(NumberOrZero(second.get()));
  // The divisor is tested after rounding, so 0.4 counts as 0 and gives 0. Rounding comes first for
  // both operands: 7.6 and 2 are worked on as 8 and 2. Operate may therefore rely on a divisor
  // other than 0.
  frame.Single().SetNewValue(NewTargetFloat(frame, b == 0 ? 0 : Operate(a, b)));
}

void TInFunc_Mod::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillNumberDecl(decl, StaticClass(), "A Mod B (Остаток от целочисленного деление)"_cp, "Mod",
                 "func_div");
  FillIntDecl(decl, true);
}

long double TInFunc_Mod::Operate(long double a, long double b) const {
  // fmod keeps the sign of the dividend, so -7 and 3 give -1. For -6 and 3 it gives -0, which the
  // next line turns into a plain 0.
  const long double remainder = std::fmod(a, b);
  return remainder == 0 ? 0 : remainder;
}

void TInFunc_Div::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillNumberDecl(decl, StaticClass(), "A Div B (Целочисленное деления)"_cp, "Div", "func_div");
  FillIntDecl(decl, false);
}

long double TInFunc_Div::Operate(long double a, long double b) const {
  // Cuts towards zero, so -7 and 3 give -2, which fits the remainder of -1 from TInFunc_Mod: 3 *
  // -2 - 1 = -7. A quotient such as -1 / 2 is cut to -0 and returned as a plain 0.
  const long double quotient = std::trunc(a / b);
  return quotient == 0 ? 0 : quotient;
}

}  // namespace zn
