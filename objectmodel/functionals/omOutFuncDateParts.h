// The outgoing functionals that show one part of a date, a time of day or an event: the
// year, quarter, month or day of a date, the first or last day of its month or year, the
// hour, minute or second of a time and whether it lies after noon, and the date or the
// time of an event. The two event parts can be written back: the written date (time)
// replaces that part of the stored event and the other part is kept.
//
// Each of the three bases reads the stored atom and hands its part value to one virtual
// step (FromDate, FromTime, FromEvent) that makes the result; a functional keeps nothing
// of a call. A date without value gives no result; a time or an event without value
// reads as 0 (midnight, the minimal event).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/TimeEngine.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// The base of the date parts: source "Дата", single base.
class TOutFunc_CustomDateSource : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_CustomDateSource, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // No result without a date atom or with a null one; else FromDate of its day number.
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumberType(); }
  // The result of the date's day number; each part defines it.
  virtual std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const;

 protected:
  void DateTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) const;
  // The packed date as a date result.
  std::unique_ptr<TOutResult> DateResult(const TFuncPnt& point, const TPackedDate& date) const;
};

class TOutFunc_DataYear : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataYear, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataMonth : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataMonth, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

// The quarter: (month - 1) div 3 + 1.
class TOutFunc_DataKvartal : public TOutFunc_DataMonth {
  ZN_CLASS(TOutFunc_DataKvartal, TOutFunc_DataMonth)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataDay : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataDay, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

// The first and last days of the date's month and year, as dates of the attribute's
// type.
class TOutFunc_DataMonthFirstDate : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataMonthFirstDate, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataMonthLastDate : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataMonthLastDate, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataYearFirstDate : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataYearFirstDate, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

class TOutFunc_DataYearLastDate : public TOutFunc_CustomDateSource {
  ZN_CLASS(TOutFunc_DataYearLastDate, TOutFunc_CustomDateSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
  std::unique_ptr<TOutResult> FromDate(const TFuncPnt& point, int32_t dayNumber) const override;
};

// The base of the time parts: source "Время", single base.
class TOutFunc_CustomTimeSource : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_CustomTimeSource, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // FromTime of the stored seconds since midnight, 0 without a value.
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumberType(); }
  virtual std::unique_ptr<TOutResult> FromTime(const TFuncPnt& point, int64_t seconds) const;

 protected:
  void TimeTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) const;
};

class TOutFunc_TimeHour : public TOutFunc_CustomTimeSource {
  ZN_CLASS(TOutFunc_TimeHour, TOutFunc_CustomTimeSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromTime(const TFuncPnt& point, int64_t seconds) const override;
};

class TOutFunc_TimeMinute : public TOutFunc_CustomTimeSource {
  ZN_CLASS(TOutFunc_TimeMinute, TOutFunc_CustomTimeSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromTime(const TFuncPnt& point, int64_t seconds) const override;
};

class TOutFunc_TimeSecond : public TOutFunc_CustomTimeSource {
  ZN_CLASS(TOutFunc_TimeSecond, TOutFunc_CustomTimeSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> FromTime(const TFuncPnt& point, int64_t seconds) const override;
};

// True when the time is later than 12:00:00, as a logic value.
class TOutFunc_TimeIsAfterNoon : public TOutFunc_CustomTimeSource {
  ZN_CLASS(TOutFunc_TimeIsAfterNoon, TOutFunc_CustomTimeSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.LogicType(); }
  std::unique_ptr<TOutResult> FromTime(const TFuncPnt& point, int64_t seconds) const override;
};

// The base of the event parts: source "Событие", single base; its result type is
// "Числовые типы" until a descendant names its own.
class TOutFunc_CustomEventSource : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_CustomEventSource, TAtomOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // FromEvent of the stored event, the minimal event without a value.
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.NumericTypes(); }
  virtual std::unique_ptr<TOutResult> FromEvent(const TFuncPnt& point, const TEvent& event) const;

 protected:
  // The event a write back starts from: the old event of the write's modifier, or the
  // minimal event; the new event, built from it, becomes the modifier's new value (a
  // node without a type). Change gets the old event and the written atom (nil when the
  // write carries none).
  void WriteEventPart(TOutReverseExec& exec,
                      TEvent (*change)(const TEvent& old, const TAtomValue* written)) const;
};

// The event's date; writing a date keeps the event's time of day.
class TOutFunc_EventDate : public TOutFunc_CustomEventSource {
  ZN_CLASS(TOutFunc_EventDate, TOutFunc_CustomEventSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.DateType(); }
  std::unique_ptr<TOutResult> FromEvent(const TFuncPnt& point, const TEvent& event) const override;
  void Reverse(TOutReverseExec& exec) override;
};

// The event's time of day; writing a time keeps the event's date.
class TOutFunc_EventTime : public TOutFunc_CustomEventSource {
  ZN_CLASS(TOutFunc_EventTime, TOutFunc_CustomEventSource)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.TimeType(); }
  std::unique_ptr<TOutResult> FromEvent(const TFuncPnt& point, const TEvent& event) const override;
  void Reverse(TOutReverseExec& exec) override;
};

}  // namespace zn
