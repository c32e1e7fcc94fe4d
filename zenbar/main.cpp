// The engine program. For now it brings up the foundation library, opens its registry
// and log, starts the engine's values, the object-model declarations, the store, the
// transport, the engine and the blob stores and reports which layers exist; the shell,
// sessions and forms arrive with their subsystems.
#include <cstdio>
#include <exception>

#include "devices/Devices.h"
#include "foundation/Foundation.h"
#include "foundation/RegistryStartup.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/functionals/Functionals.h"
#include "objectmodel/engine/values/EngineValues.h"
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

using zn::operator""_cp;

namespace {

void ShowError(const std::exception& e) {
  std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
}

}  // namespace

int main() {
  int code = 0;
  try {
    zn::InitializeFoundation();
    zn::RunRegistryStartup();
    zn::InitializeEngineValues();
    zn::InitializeDeclarations();
    zn::InitializeStore();
    zn::InitializeSessionTransport();
    zn::InitializeDevices();
    zn::InitializeEngine();
    zn::InitializeFunctionals();
    zn::InitializeStoreBlobs();
    zn::InitializeScript();
    zn::InitializeScriptDB();
    zn::SetRootUnitSlot(zn::TRootUnitSlot::DB, &zn::CreateFuncUnitDB);
    zn::InitializeScriptLibrary();
    zn::InitializeAccess();
    zn::InitializeSession();
    zn::RegisterWebServer();
    // The log channels of the scenario conversion that every session opening runs.
    zn::RegisterScenarioCorrectCommon();
    zn::RegisterScenarioCorrect2();
    zn::RegisterScenarioConvert();
    // After every subsystem's start-up and before data start-up, whose scripts run in it.
    zn::InitRootScriptContext();
    // The HTTP query gateway, which the data start opens when common\WebServerHost is set.
    zn::CreateWebServer();
    std::printf("%s\n",
                zn::Cp1251ToUtf8("Zenbar: библиотека основы запущена, оболочка ещё не собрана."_cp)
                    .c_str());
  } catch (const zn::EAbort&) {
    // An abandoned start-up has said all it had to say: it ends without a message.
    code = 1;
  } catch (const std::exception& e) {
    ShowError(e);
    code = 1;
  }
  try {
    // The shutdowns do nothing when their start-up did not run.
    zn::FreeWebServer();
    zn::FreeRootContext();
    zn::UnregisterScenarioConvert();
    zn::UnregisterScenarioCorrect2();
    zn::UnregisterScenarioCorrectCommon();
    zn::UnregisterWebServer();
    zn::FinalizeSession();
    zn::FinalizeAccess();
    zn::FinalizeScriptLibrary();
    zn::FinalizeScriptDB();
    zn::FinalizeScript();
    zn::FinalizeStoreBlobs();
    zn::FinalizeFunctionals();
    zn::FinalizeEngine();
    zn::FinalizeDevices();
    zn::FinalizeSessionTransport();
    zn::FinalizeStore();
    zn::FinalizeDeclarations();
    zn::FinalizeEngineValues();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    ShowError(e);
    code = 1;
  }
  return code;
}
