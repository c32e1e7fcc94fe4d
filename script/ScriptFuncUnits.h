// The function units of a script functional's run, and the OMPARAMS unit through which
// such a script reads the functional's parameters.
//
// Every run of a script functional builds its own unit manager (the functionals' layer
// asks for it through the builder hook that InitializeScript installs). The manager gets
// one new unit of each class of the table below, in the table's order; a class's entry
// is filled by the start-up of the unit that defines it (SYSTEM and OMPARAMS here, DB by
// the DB unit's start-up) and units of subsystems not built yet stay empty and are
// skipped. The units SYSTEM and OMPARAMS then become parents of the run's context, so
// their functions are called without a unit prefix.
//
// The table is filled at start-up and read by every run; its lock makes a run that
// meets a start-up or shutdown see whole entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "script/FuncDecl.h"

namespace zn {

class TDeclaration;

using TScriptFuncUnitFactory = std::unique_ptr<TFuncUnitCustom> (*)();

// The unit classes of a run, in their order.
inline constexpr std::string_view kScriptFuncUnitClasses[] = {
    "TFuncUnitSystem", "TFuncUnitDB",      "TFuncUnitOM",     "TFuncUnitList",
    "TFuncUnitDebug",  "TFuncUnitString",  "TFuncUnitOMParamsString",
    "TFuncUnitDate",   "TFuncUnitFR",      "TFuncUnitShtrihMFRK",
    "TFuncUnitShMem",  "TFuncUnitErrors",  "TFuncUnitStrParser",
    "TFuncUnitMath",   "TFuncUnitEan13",   "TFuncUnitFile",
};

// Fills the entry of the unit class (nil empties it); a class the table does not list
// raises "CASE OUT OF RANGE: AClassName".
void SetScriptFuncUnit(std::string_view className, TScriptFuncUnitFactory factory);
// The builder of the functionals' hook: a new manager with the filled entries' units
// stored in the context, then SYSTEM and OMPARAMS (when present) as its parents. A
// failure frees the manager and passes on.
void BuildScriptFuncUnits(TContext& context, const TDeclaration* declaration);

// OMPARAMS: PARAMSTR1 .. PARAMSTR5, PARAMNUM6 .. PARAMNUM10, PARAMDATE11 .. PARAMDATE15,
// PARAMLOGIC16 .. PARAMLOGIC20; function N gives a copy of the atom of the running
// functional's parameter N + 1, nothing when it has no value.
class TFD_OMParamsParam : public TFunctionDecl {
  ZN_CLASS(TFD_OMParamsParam, TFunctionDecl)

 public:
  // N 1 .. 20; another raises "CASE OUT OF RANGE: AFuncNum".
  explicit TFD_OMParamsParam(int32_t number);
  // Outside a script functional's run raises EScript "Параметры функционала недоступны".
  TValue* Execute(TContext& context, TParams& params) override;
  int32_t Number() const { return number_; }

 private:
  int32_t number_;
};

class TFuncUnitOMParamsString : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitOMParamsString, TFuncUnitCustom)

 public:
  TFuncUnitOMParamsString() : TFuncUnitCustom("OMPARAMS") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

}  // namespace zn
