#include "script/library/ScriptLibrary.h"

#include "script/library/FunctionUnitDate.h"
#include "script/library/FunctionUnitList.h"
#include "script/library/FunctionUnitStr.h"

namespace zn {

// In the order of the root context's table.
void InitializeScriptLibrary() {
  RegisterFunctionUnitStr();
  RegisterFunctionUnitList();
  RegisterFunctionUnitDate();
}

void FinalizeScriptLibrary() {
  UnregisterFunctionUnitDate();
  UnregisterFunctionUnitList();
  UnregisterFunctionUnitStr();
}

}  // namespace zn
