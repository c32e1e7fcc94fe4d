/*
 * Installs the reader factory and then the unit's factory under its class name; shutdown sets both
 * hooks to nil in the reverse order.
 */
#include "script/db/ScriptDB.h"

#include <memory>

#include "script/ScriptFuncUnits.h"
#include "script/db/FunctionUnitDB.h"
#include "script/omDataReader.h"
#include "script/values/ScriptRun.h"

namespace zn {

void InitializeScriptDB() {
  SetCachedReaderFactory(
      []() -> std::unique_ptr<TObject> { return std::make_unique<TCachedReader>(); });
  SetScriptFuncUnit("TFuncUnitDB", &CreateFuncUnitDB);
}

void FinalizeScriptDB() {
  SetScriptFuncUnit("TFuncUnitDB", nullptr);
  SetCachedReaderFactory(nullptr);
}

}  // namespace zn
