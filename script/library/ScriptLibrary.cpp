/*
 * Drives start-up and shutdown of the script function units through two fixed lists of free
 * functions, each register call having one unregister call in the other list. Neither function
 * keeps state or catches exceptions: a unit that throws stops its list there, and the units
 * handled before it stay as they are. A new unit therefore needs a line in both lists, at matching
 * places.
 */
#include "script/library/ScriptLibrary.h"

#include "script/library/FunctionUnitCPMOrion.h"
#include "script/library/FunctionUnitDS.h"
#include "script/library/FunctionUnitDSClient.h"
#include "script/library/FunctionUnitFR.h"
#include "script/library/FunctionUnitDate.h"
#include "script/library/FunctionUnitDebug.h"
#include "script/library/FunctionUnitDialogs.h"
#include "script/library/FunctionUnitExternalDB.h"
#include "script/library/FunctionUnitFile.h"
#include "script/library/FunctionUnitList.h"
#include "script/library/FunctionUnitLongJobs.h"
#include "script/library/FunctionUnitMail.h"
#include "script/library/FunctionUnitMath.h"
#include "script/library/FunctionUnitOM.h"
#include "script/library/FunctionUnitRegExp.h"
#include "script/library/FunctionUnitShtrihMFRK.h"
#include "script/library/FunctionUnitStr.h"
#include "script/library/FunctionUnitStrParser.h"
#include "script/library/FunctionUnitTrash.h"
#include "script/library/FunctionUnitXML.h"

namespace zn {

// In the order of the root context's table.
void InitializeScriptLibrary() {
  // The ShMem, DBTrash, Errors and Ean13 calls have no include named after them; their
  // declarations come in through the headers above, so dropping an include that seems to serve one
  // unit can break the build for another.
  RegisterFunctionUnitStr();
  RegisterFunctionUnitOM();
  RegisterFunctionUnitList();
  RegisterFunctionUnitDebug();
  RegisterFunctionUnitFile();
  RegisterFunctionUnitRegExp();
  RegisterFunctionUnitDS();
  RegisterFunctionUnitDialogs();
  RegisterFunctionUnitFR();
  RegisterFunctionUnitShtrihMFRK();
  RegisterFunctionUnitMail();
  RegisterFunctionUnitShMem();
  RegisterFunctionUnitDate();
  RegisterFunctionUnitExternalDB();
  RegisterFunctionUnitDBTrash();
  RegisterFunctionUnitErrors();
  RegisterFunctionUnitLongJobs();
  RegisterFunctionUnitStrParser();
  RegisterFunctionUnitCPMOrion();
  RegisterFunctionUnitMath();
  RegisterFunctionUnitXML();
  RegisterFunctionUnitEan13();
  RegisterFunctionUnitDSClient();
}

void FinalizeScriptLibrary() {
  // The unit registered last goes first: DSClient is taken out at once and Str, the first one
  // registered, at the very end. Keep a unit that is added at the end of the start-up list at the
  // top of this one.
  UnregisterFunctionUnitDSClient();
  UnregisterFunctionUnitEan13();
  UnregisterFunctionUnitXML();
  UnregisterFunctionUnitMath();
  UnregisterFunctionUnitCPMOrion();
  UnregisterFunctionUnitStrParser();
  UnregisterFunctionUnitLongJobs();
  UnregisterFunctionUnitErrors();
  UnregisterFunctionUnitDBTrash();
  UnregisterFunctionUnitExternalDB();
  UnregisterFunctionUnitDate();
  UnregisterFunctionUnitShMem();
  UnregisterFunctionUnitMail();
  UnregisterFunctionUnitShtrihMFRK();
  UnregisterFunctionUnitFR();
  UnregisterFunctionUnitDialogs();
  UnregisterFunctionUnitDS();
  UnregisterFunctionUnitFile();
  UnregisterFunctionUnitRegExp();
  UnregisterFunctionUnitDebug();
  UnregisterFunctionUnitList();
  UnregisterFunctionUnitOM();
  UnregisterFunctionUnitStr();
}

}  // namespace zn
