/*
 * Starts and ends the engine's subsystems through two mirrored lists of calls, with no state kept
 * here, so the order of the lines is what this code decides. A subsystem added to one list needs
 * its counterpart at the mirrored place in the other. An exception from a start-up skips the calls
 * after it, and the program's main still runs the whole shutdown list then.
 */
#include "zenbar/EngineLayers.h"

#include "devices/Devices.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/Script.h"
#include "script/db/FunctionUnitDB.h"
#include "script/db/ScriptDB.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptLibrary.h"
#include "script/values/ScriptRun.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "session/web/ZnWebServer.h"
#include "shell/scenario/ScenarioConvert.h"
#include "shell/scenario/ScenarioCorrect2.h"
#include "shell/scenario/ScenarioCorrectCommon.h"
#include "store/Store.h"
#include "store/blobs/StoreBlobs.h"

namespace zn {

void InitializeEngineLayers() {
  InitializeEngineValues();
  InitializeDeclarations();
  InitializeStore();
  InitializeSessionTransport();
  InitializeDevices();
  InitializeEngine();
  InitializeFunctionals();
  InitializeStoreBlobs();
  InitializeScript();
  InitializeScriptDB();
  // Filled before the root script context is made at the end of this function, since that context
  // has to list the DB unit.
  SetRootUnitSlot(TRootUnitSlot::DB, &CreateFuncUnitDB);
  InitializeScriptLibrary();
  InitializeAccess();
  InitializeSession();
  RegisterWebServer();
  // The log channels of the scenario conversion that every session opening runs.
  RegisterScenarioCorrectCommon();
  RegisterScenarioCorrect2();
  RegisterScenarioConvert();
  // After every subsystem's start-up and before data start-up, whose scripts run in it.
  InitRootScriptContext();
}

void FinalizeEngineLayers() {
  // The context goes first, while the subsystems behind its script units are still running.
  FreeRootContext();
  UnregisterScenarioConvert();
  UnregisterScenarioCorrect2();
  UnregisterScenarioCorrectCommon();
  UnregisterWebServer();
  FinalizeSession();
  FinalizeAccess();
  FinalizeScriptLibrary();
  // Cleared before the script database layer ends, so that the slot does not keep the factory of
  // an ended layer.
  SetRootUnitSlot(TRootUnitSlot::DB, nullptr);
  FinalizeScriptDB();
  FinalizeScript();
  FinalizeStoreBlobs();
  FinalizeFunctionals();
  FinalizeEngine();
  FinalizeDevices();
  FinalizeSessionTransport();
  FinalizeStore();
  FinalizeDeclarations();
  FinalizeEngineValues();
}

}  // namespace zn
