/*
 * Splits a sum over targets by carrying two remainders, the base and the value not yet handed out.
 * DistributionFirst must run before DistributionNext: it reads the incoming sum, stores the state
 * and swaps in a result node. Each later call takes its target's part of what is left and lowers
 * both remainders, so rounding differences move on to later targets.
 */
#include "objectmodel/functionals/omOutFuncNumDistribution.h"

#include <cmath>
#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constexpr int32_t kNumericTypesIDT = 14;
constexpr int32_t kNumberIDT = 15;
constexpr uint8_t kSingleBase = 40;
// A remainder closer to 0 than this is 0: what the division leaves of an exact sum.
constexpr long double kRemainderNoise = 1e-11L;

// Raises when the record has no state or one of another class, so a step without a preceding
// DistributionFirst fails instead of working on foreign data.
TNumDistributionSafe& StateOf(TMemIterateParams& params) {
  auto* state = dynamic_cast<TNumDistributionSafe*>(params.State.get());
  if (state == nullptr) RaiseError("TOutFunc_NumDistribution: распределение не начато"_cp);
  return *state;
}

}  // namespace

void TOutFunc_NumDistribution::FillDecl(TOutFuncDeclImpl& decl) const {
  // Runs first, because the assignments below override what the event base declares.
  TOutFunc_CustomEventSource::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "распределение"_cp;
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.SourceType_ = kNumberIDT;
  decl.SourceShapes_ = kSingleBase;
  decl.IterativeMemory_ = true;
  decl.NotActive_ = false;
  decl.KeyEqual = false;
  decl.SourceParam_ = 1;
  decl.SourceParamCaption = "База распределяемой суммы"_cp;
  decl.TargetParam_ = 1;
  decl.TargetParamCaption = "База итогового значения"_cp;
}

void TOutFunc_NumDistribution::GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const {
  TOutFunc_CustomEventSource::GetSourceParamSpec(point, spec, second);
  spec.TypeIDT = kNumericTypesIDT;
  spec.Shapes = kSingleBase;
}

void TOutFunc_NumDistribution::GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const {
  TOutFunc_CustomEventSource::GetTargetParamSpec(point, spec);
  spec.TypeIDT = kNumericTypesIDT;
  spec.Shapes = kSingleBase;
}

void TOutFunc_NumDistribution::DistributionFirst(TMemIterateParams& params) {
  auto state = std::make_unique<TNumDistributionSafe>();
  // The sum and, without a point, the result type are taken from Value1, so both must be read
  // before Value1 is replaced below.
  state->BaseRemainder = NumberOrZero(params.SourceParam);
  state->ValueRemainder = NumberOrZero(params.Value1.get());
  // Not below zero: a sum that is no number counts as negative too.
  state->Negative = !(state->ValueRemainder >= 0);
  if (state->Negative) state->ValueRemainder = -state->ValueRemainder;
  TType* type = params.Point != nullptr ? GetResultTypeFor(*params.Point)
                                        : (params.Value1 != nullptr ? params.Value1->GetType() : nullptr);
  params.Value1 = CreateAtomValOf(type, TAtomFloat::CreateValue(0), vcSimple);
  params.State = std::move(state);
  dataengine::CounterInc(DetailCounter);
}

bool TOutFunc_NumDistribution::DistributionNext(TMemIterateParams& params) {
  TNumDistributionSafe& state = StateOf(params);
  // Logs the remainders as they stand before this target's part is taken off.
  dataengine::CounterIncWithMessage(DetailIterCounter, "... BaseOstatok=" + FloatToStr(state.BaseRemainder) +
                                                           "  ValOstatok=" + FloatToStr(state.ValueRemainder));
  const long double base = NumberOrZero(params.TargetParam);
  const auto precision = static_cast<int16_t>(params.FarPrecision);
  // Dividing by the remaining base, not the total, is what carries the rounding. For sum 10, bases
  // 1 and 2, two decimals: 1 / 3 * 10 gives 3.33, leaving base 2 and value 6.67; then 2 / 2 * 6.67
  // gives 6.67. With no base left the share is 0, which also avoids a division by zero.
  long double share =
      state.BaseRemainder != 0 ? RoundToDigits(precision, base / state.BaseRemainder * state.ValueRemainder) : 0;
  state.BaseRemainder -= base;
  state.ValueRemainder -= share;
  // Comes before the sign test: a tiny negative leftover such as -3e-13 would otherwise pass for
  // an overdrawn sum and cost this target a precision unit.
  if (std::fabs(state.ValueRemainder) < kRemainderNoise) state.ValueRemainder = 0;
  if (state.ValueRemainder < 0) {
    // The rounding handed out more than was left.
    state.ValueRemainder = 0;
    share -= PrecisionUnit(precision);
  }
  TAtomValue* atom = GetAtomOfOrNil(params.Value1.get());
  if (atom == nullptr) RaiseError("TOutFunc_NumDistribution: нет значения результата"_cp);
  // Brings back the sign dropped at the start: a sum of -10 is walked as 10 and gives -3.33 and
  // -6.67. The same node is overwritten for every target, so a share has to be used before the
  // next step.
  atom->SetAsFloat(state.Negative ? -share : share);
  return true;
}

}  // namespace zn
