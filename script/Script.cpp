/*
 * Plugs the script parser, the data reader, two unit factories and the unit builder into hooks
 * other layers call, and unplugs them in reverse order, so the builder is set last and cleared
 * first.
 */
#include "script/Script.h"

#include "objectmodel/functionals/omInFuncScript.h"
#include "script/FuncParser.h"
#include "script/FuncUnitSystem.h"
#include "script/ScriptFuncUnits.h"
#include "script/omDataReader.h"
#include "script/values/ScriptRun.h"

namespace zn {

void InitializeScript() {
  SetScriptParser(&ParseScriptText);
  RegisterDataReader();
  // The lambda captures nothing, so it converts to the plain function pointer the table stores.
  SetScriptFuncUnit("TFuncUnitSystem", [] { return std::unique_ptr<TFuncUnitCustom>(new TFuncUnitSystem()); });
  SetScriptFuncUnit("TFuncUnitOMParamsString",
                    [] { return std::unique_ptr<TFuncUnitCustom>(new TFuncUnitOMParamsString()); });
  SetScriptUnitsBuilder(&BuildScriptFuncUnits);
}

void FinalizeScript() {
  SetScriptUnitsBuilder(nullptr);
  SetScriptFuncUnit("TFuncUnitOMParamsString", nullptr);
  SetScriptFuncUnit("TFuncUnitSystem", nullptr);
  UnregisterDataReader();
  SetScriptParser(nullptr);
}

}  // namespace zn
