// The integral outgoing functionals: a list attribute keyed by date whose data are
// numbers read as a step function of time, integrated in days over a period, or walked
// until its integral reaches a weight (the date or the number of days where it does).
//
// Step function: each element's value holds from its key up to the next key; before the
// first key the function is 0 and the last value holds without end. The functionals read
// the list once into a vector of (day, value) steps and never move anything else; empty
// or null inputs give no value, as does a result of 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

class TListVal;

// One step: the day it starts and its value.
struct TIntegralStep {
  long double Day = 0;
  long double Value = 0;
};
using TIntegralSteps = std::vector<TIntegralStep>;

// The steps of a list with keys, in list order; elements with a null key or value are
// left out.
TIntegralSteps ReadIntegralSteps(TListVal& list);
// The integral in days from d1 up to d2; 0 when d1 >= d2 or there are no steps.
long double StepIntegral(const TIntegralSteps& steps, long double d1, long double d2);

// The result of a walk: the days it took, and the day of the step it started at.
struct TIntegralWalk {
  long double Days = 0;
  std::optional<long double> StartDay;  // none when nothing was walked
};
// How many days from the start (the first step, or the step that covers the start day)
// it takes for the integral to reach the weight.
TIntegralWalk WalkIntegral(const TIntegralSteps& steps, std::optional<long double> start, long double weight);

// What the six share: the source list, no reverse, single results.
class TIntegralOutFuncBase : public TAtomOutgoingFunc {
 public:
  uint8_t GetShapes(const TFuncPnt&) const override { return 168; }
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;

 protected:
  // The base declaration and the class's texts and parameters (an empty source caption:
  // no source parameter).
  void FillIntegralDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, int32_t sourceType,
                        std::string_view caption, std::string_view description,
                        std::string_view targetCaption, std::string_view sourceCaption) const;
  // The parameters' types and shapes.
  virtual TOutParamSpec TargetSpec() const = 0;
  virtual TOutParamSpec SourceSpec() const { return {}; }
  // The call's steps; none when the stored value is no list.
  static TIntegralSteps StepsOf(const TOutCallRec& call);
  // A number result of the point attribute's type, or of the type given; 0 gives none.
  static std::unique_ptr<TOutResult> NumberResult(const TOutCallRec& call, long double value,
                                                  TType* type = nullptr);
  // A date result of the point's key type; none for a day below 1 or beyond the time
  // engine's last day.
  static std::unique_ptr<TOutResult> DateResult(const TOutCallRec& call, long double day);
  // The date a walk reaches: its start day plus the days, a fraction of 0.75 or more
  // counting as a day; with nothing walked, the start date when one was given.
  static std::unique_ptr<TOutResult> WalkDate(const TOutCallRec& call, const TIntegralWalk& walk,
                                              std::optional<long double> start);
};

class TOutFunc_IntegralWeightByInterval : public TIntegralOutFuncBase {
  ZN_CLASS(TOutFunc_IntegralWeightByInterval, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;

 protected:
  TOutParamSpec TargetSpec() const override;
};

class TOutFunc_IntegralWeightByDates : public TIntegralOutFuncBase {
  ZN_CLASS(TOutFunc_IntegralWeightByDates, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;

 protected:
  TOutParamSpec TargetSpec() const override;
  TOutParamSpec SourceSpec() const override;
};

class TOutFunc_IntegralWeightUntil : public TIntegralOutFuncBase {
  ZN_CLASS(TOutFunc_IntegralWeightUntil, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;

 protected:
  TOutParamSpec TargetSpec() const override;
};

class TOutFunc_IntegralGetSecondDate : public TIntegralOutFuncBase {
  ZN_CLASS(TOutFunc_IntegralGetSecondDate, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // The point's key type.
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.KeyType(); }

 protected:
  TOutParamSpec TargetSpec() const override;
};

class TOutFunc_IntegralGetSecondDate2 : public TIntegralOutFuncBase {
  ZN_CLASS(TOutFunc_IntegralGetSecondDate2, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.KeyType(); }

 protected:
  TOutParamSpec TargetSpec() const override;
  TOutParamSpec SourceSpec() const override;
};

class TOutFunc_IntegralGetDays : public TIntegralOutFuncBase {
  ZN_CLASS(TOutFunc_IntegralGetDays, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // The standard type "Числовые типы".
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumericTypes(); }

 protected:
  TOutParamSpec TargetSpec() const override;
  TOutParamSpec SourceSpec() const override;
};

}  // namespace zn
