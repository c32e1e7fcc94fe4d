// The time functionals: atom functionals over dates, times of day and events.
//
// - Shift: moves a date, time, event or number (or both ends of a range of them) by
//   years, months, days, hours, minutes and seconds, in that order, fractions carried
//   into the finer units; a number counts seconds as units, minutes as tens, hours as
//   hundreds and so on. Written back, it tells what the shifted value or one shift must
//   be for the wanted result.
// - Assembly: builds a date, time or event from an event, a date, a time and the single
//   parts; invalid combinations give the minimal event (or date) and never fail.
//   Written back, it takes the wanted result apart.
// - Distance: the signed distance from the first to the second value in the time unit of
//   the target's type; written back, it moves one end.
// - Discrete limits: the first or last value of the next coarser unit than the target's
//   precision (a date kept in days is limited to its month).
// - Date loop: deletes what a list attribute of the object holds and creates one object
//   per step from a first date up to (not including) a last one, each referring back to
//   the object; bad metadata is logged, never raised, and a re-execution of recorded
//   transactions creates nothing, since the recorded actions do it.
//
// Every class recalculates the whole target on each impulse. Time units: 0 centuries,
// 1 years, 2 months, 3 days, 4 hours, 5 minutes, 6 seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

// The unit's channel "omIncomingTimeFunctionals", open between Register… and Unregister….
extern constinit TUnitLog gIncomingTimeFunctionalsLog;
void RegisterIncomingTimeFunctionals();
void UnregisterIncomingTimeFunctionals();

// The time functionals recompute the target on every impulse.
class TTimeAtomFunc : public TAtomIncomingFunc {
 public:
  void Calc_Direct(TInFrame& frame, const TDirectIID&) override { Calc_Again(frame); }
  void Calc_UREvent(TInFrame& frame, const TUREventIID&) override { Calc_Again(frame); }
  void Calc_URData(TInFrame& frame, const TURDataIID&) override { Calc_Again(frame); }
};

// --- Shift -------------------------------------------------------------------------

// Parameter 1 the value, 2 to 7 the shifts by years, months, days, hours, minutes and
// seconds.
class TInFunc_EventShiftCustom : public TTimeAtomFunc {
  ZN_CLASS(TInFunc_EventShiftCustom, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool AcceptsTarget(const TFuncPnt& point) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt& point, int32_t n) const override;
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  void Calc_Again(TInFrame& frame) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;

  // Whether the parameter of the unit (1 years .. 6 seconds) is declared.
  virtual bool HasUnitParam(uint8_t) const { return true; }
  // The time unit of shift parameter n (2 .. 7); another raises "AParamIndex".
  static uint8_t UnitOfParam(int32_t n);
};

class TInFunc_DataShift : public TInFunc_EventShiftCustom {
  ZN_CLASS(TInFunc_DataShift, TInFunc_EventShiftCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
};

class TInFunc_TimeShift : public TInFunc_EventShiftCustom {
  ZN_CLASS(TInFunc_TimeShift, TInFunc_EventShiftCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
};

class TInFunc_EventShift : public TInFunc_EventShiftCustom {
  ZN_CLASS(TInFunc_EventShift, TInFunc_EventShiftCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
};

// --- Assembly ----------------------------------------------------------------------

// Parameters 1 event, 2 date, 3 time, 4 year, 5 month, 6 day, 7 hour, 8 minute, 9 second.
class TInFunc_EventAssemblyCustom : public TTimeAtomFunc {
  ZN_CLASS(TInFunc_EventAssemblyCustom, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool AcceptsTarget(const TFuncPnt& point) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt& point, int32_t n) const override;
  void Calc_Again(TInFrame& frame) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
};

class TInFunc_TimeAssembly : public TInFunc_EventAssemblyCustom {
  ZN_CLASS(TInFunc_TimeAssembly, TInFunc_EventAssemblyCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
};

class TInFunc_EventAssembly : public TInFunc_EventAssemblyCustom {
  ZN_CLASS(TInFunc_EventAssembly, TInFunc_EventAssemblyCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
};

// Parameters 1 date, 2 year, 3 month, 4 day.
class TInFunc_DataAssembly : public TInFunc_EventAssemblyCustom {
  ZN_CLASS(TInFunc_DataAssembly, TInFunc_EventAssemblyCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool IsParamHidden(const TFuncPnt&, int32_t) const override { return false; }
  void Calc_Again(TInFrame& frame) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;
};

// --- Distance ----------------------------------------------------------------------

// Parameter 2 minus parameter 1, in the time unit of the target's type.
class TInFunc_ValsRangeLenCustom : public TTimeAtomFunc {
  ZN_CLASS(TInFunc_ValsRangeLenCustom, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  void Calc_Again(TInFrame& frame) override;
  std::unique_ptr<TCustomVal> GetReverseValue(TReverseRec& rec) override;

 protected:
  // The standard type both parameters take.
  virtual int32_t ParamTypeIDT() const { return 2; }
};

class TInFunc_DataRange : public TInFunc_ValsRangeLenCustom {
  ZN_CLASS(TInFunc_DataRange, TInFunc_ValsRangeLenCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  int32_t ParamTypeIDT() const override { return 11; }
};

class TInFunc_TimeRange : public TInFunc_ValsRangeLenCustom {
  ZN_CLASS(TInFunc_TimeRange, TInFunc_ValsRangeLenCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  int32_t ParamTypeIDT() const override { return 12; }
};

class TInFunc_EventRange : public TInFunc_ValsRangeLenCustom {
  ZN_CLASS(TInFunc_EventRange, TInFunc_ValsRangeLenCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;

 protected:
  int32_t ParamTypeIDT() const override { return 13; }
};

// --- Discrete limits ---------------------------------------------------------------

// What the limits of dates, times and events share: parameter 1 limited at the unit one
// coarser than the target's precision.
class TDiscreteLimitFunc : public TTimeAtomFunc {
 public:
  void Calc_Again(TInFrame& frame) override;
  virtual bool IsHighLimit() const = 0;

 protected:
  // Fills the texts and the one parameter.
  void FillLimitDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                     std::string_view symbol, std::string_view description,
                     std::string_view paramCaption, uint8_t resultType) const;
  // Whether a source without value empties the target (else nothing changes).
  virtual bool EmptiesWithoutValue() const = 0;
  // The limited atom of the parameter's atom at the unit.
  virtual std::unique_ptr<TAtomValue> Limit(const TAtomValue& atom, uint8_t unit) const = 0;
};

class TInFunc_DateDiscreteLimitCustom : public TDiscreteLimitFunc {
  ZN_CLASS(TInFunc_DateDiscreteLimitCustom, TAtomIncomingFunc)

 public:
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  bool IsHighLimit() const override { return false; }

 protected:
  bool EmptiesWithoutValue() const override { return false; }
  std::unique_ptr<TAtomValue> Limit(const TAtomValue& atom, uint8_t unit) const override;
};

class TInFunc_DateDiscreteLimitLow : public TInFunc_DateDiscreteLimitCustom {
  ZN_CLASS(TInFunc_DateDiscreteLimitLow, TInFunc_DateDiscreteLimitCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
};

class TInFunc_DateDiscreteLimitHigh : public TInFunc_DateDiscreteLimitCustom {
  ZN_CLASS(TInFunc_DateDiscreteLimitHigh, TInFunc_DateDiscreteLimitCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool IsHighLimit() const override { return true; }
};

class TInFunc_TimeDiscreteLimitCustom : public TDiscreteLimitFunc {
  ZN_CLASS(TInFunc_TimeDiscreteLimitCustom, TAtomIncomingFunc)

 public:
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  bool IsHighLimit() const override { return false; }

 protected:
  bool EmptiesWithoutValue() const override { return true; }
  std::unique_ptr<TAtomValue> Limit(const TAtomValue& atom, uint8_t unit) const override;
};

class TInFunc_TimeDiscreteLimitLow : public TInFunc_TimeDiscreteLimitCustom {
  ZN_CLASS(TInFunc_TimeDiscreteLimitLow, TInFunc_TimeDiscreteLimitCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
};

class TInFunc_TimeDiscreteLimitHigh : public TInFunc_TimeDiscreteLimitCustom {
  ZN_CLASS(TInFunc_TimeDiscreteLimitHigh, TInFunc_TimeDiscreteLimitCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool IsHighLimit() const override { return true; }
};

class TInFunc_EventDiscreteLimitCustom : public TDiscreteLimitFunc {
  ZN_CLASS(TInFunc_EventDiscreteLimitCustom, TAtomIncomingFunc)

 public:
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.GetRefType(); }
  bool IsHighLimit() const override { return false; }

 protected:
  bool EmptiesWithoutValue() const override { return true; }
  std::unique_ptr<TAtomValue> Limit(const TAtomValue& atom, uint8_t unit) const override;
};

class TInFunc_EventDiscreteLimitLow : public TInFunc_EventDiscreteLimitCustom {
  ZN_CLASS(TInFunc_EventDiscreteLimitLow, TInFunc_EventDiscreteLimitCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
};

class TInFunc_EventDiscreteLimitHigh : public TInFunc_EventDiscreteLimitCustom {
  ZN_CLASS(TInFunc_EventDiscreteLimitHigh, TInFunc_EventDiscreteLimitCustom)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool IsHighLimit() const override { return true; }
};

// --- Date loop ---------------------------------------------------------------------

// Parameters 1 first date, 2 last date, 3 to 8 the steps (years .. seconds), 9 the UID of
// the list attribute to fill, 10 the element of its back reference, 11 the UID of the
// attribute that gets each step's date in the new objects, 12 its element.
class TInFunc_DateLoop : public TTimeAtomFunc {
  ZN_CLASS(TInFunc_DateLoop, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  bool isSelfDependent() const override { return true; }
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  void Calc_Again(TInFrame& frame) override;
};

}  // namespace zn
