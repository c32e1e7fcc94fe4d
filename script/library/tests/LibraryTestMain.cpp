// The library's tests run with the layers below started as a program starts them, the
// parser joined to the run entry and the DB unit's reader installed. The root context is
// built by each test that needs it, through the program's own steps (LibraryTestSupport.h).
#include <gtest/gtest.h>

#include "devices/Devices.h"
#include "foundation/Foundation.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/Script.h"
#include "script/db/ScriptDB.h"
#include "script/values/ScriptRun.h"
#include "session/transport/SessionTransport.h"
#include "store/Store.h"

namespace zn {
namespace {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeDevices();
    InitializeEngine();
    InitializeFunctionals();
    InitializeScript();
    InitializeScriptDB();
  }
  void TearDown() override {
    FreeRootContext();
    FreeCompiledScripts();
    FinalizeScriptDB();
    FinalizeScript();
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeDevices();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
}  // namespace zn
