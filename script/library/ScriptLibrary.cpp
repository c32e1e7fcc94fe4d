#include "script/library/ScriptLibrary.h"

#include "script/library/FunctionUnitDS.h"
#include "script/library/FunctionUnitDate.h"
#include "script/library/FunctionUnitDebug.h"
#include "script/library/FunctionUnitFile.h"
#include "script/library/FunctionUnitList.h"
#include "script/library/FunctionUnitMail.h"
#include "script/library/FunctionUnitMath.h"
#include "script/library/FunctionUnitOM.h"
#include "script/library/FunctionUnitStr.h"
#include "script/library/FunctionUnitTrash.h"

namespace zn {

// In the order of the root context's table.
void InitializeScriptLibrary() {
  RegisterFunctionUnitStr();
  RegisterFunctionUnitOM();
  RegisterFunctionUnitList();
  RegisterFunctionUnitDebug();
  RegisterFunctionUnitFile();
  RegisterFunctionUnitDS();
  RegisterFunctionUnitMail();
  RegisterFunctionUnitShMem();
  RegisterFunctionUnitDate();
  RegisterFunctionUnitDBTrash();
  RegisterFunctionUnitErrors();
  RegisterFunctionUnitMath();
  RegisterFunctionUnitEan13();
}

void FinalizeScriptLibrary() {
  UnregisterFunctionUnitEan13();
  UnregisterFunctionUnitMath();
  UnregisterFunctionUnitErrors();
  UnregisterFunctionUnitDBTrash();
  UnregisterFunctionUnitDate();
  UnregisterFunctionUnitShMem();
  UnregisterFunctionUnitMail();
  UnregisterFunctionUnitDS();
  UnregisterFunctionUnitFile();
  UnregisterFunctionUnitDebug();
  UnregisterFunctionUnitList();
  UnregisterFunctionUnitOM();
  UnregisterFunctionUnitStr();
}

}  // namespace zn
