// The DATE unit: dates, times of day and events read from texts, the parts of a date,
// the weekday, the days of a month, and two ways to build a date from another: shifting
// it by years, months and days, and replacing some of its parts.
//
// A date argument is a date atom (a day number, 01.01.0001 being day 0) taken as the
// time engine's packed date (century, year in the century, month, day); a missing one is
// day 0. Amounts (DAYS, MONTHS, YEARS, YEAR, MONTH) are cut numbers; every number result
// is a float atom. The parsing, the calendar and the shifts are the time engine's, whose
// errors reach the script as the script's internal error.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

#define ZN_DATE_DECL(Name)                                             \
  class Name : public TLibraryDecl {                                   \
    ZN_CLASS(Name, TLibraryDecl)                                       \
                                                                       \
   public:                                                             \
    Name();                                                            \
    TValue* Execute(TContext& context, TParams& params) override;      \
  };

ZN_DATE_DECL(TFD_StrToEvent)
ZN_DATE_DECL(TFD_StrToDate)
ZN_DATE_DECL(TFD_StrToTime)
ZN_DATE_DECL(TFD_DayOfWeek)
ZN_DATE_DECL(TFD_DayShift)
ZN_DATE_DECL(TFD_Day)
ZN_DATE_DECL(TFD_DateMonth)
ZN_DATE_DECL(TFD_DateYear)
ZN_DATE_DECL(TFD_DaysInMonth)
ZN_DATE_DECL(TFD_DaysInMonth2)
ZN_DATE_DECL(TFD_DayMake)

#undef ZN_DATE_DECL

class TFuncUnitDate : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDate, TFuncUnitCustom)

 public:
  TFuncUnitDate() : TFuncUnitCustom("DATE") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDate();

// Start-up: the unit's slot in the root context and its entry in the script
// functional's units; the shutdown empties both.
void RegisterFunctionUnitDate();
void UnregisterFunctionUnitDate();

}  // namespace zn
