// The DS unit's tests run with the layers up to the session layer started as a program
// starts them, and the script core with the DB unit beside them; each test builds the
// library's root context itself (DSUnitFixture.h).
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/Script.h"
#include "script/db/ScriptDB.h"
#include "script/values/ScriptRun.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "store/Store.h"

namespace zn {
namespace {

class DSUnitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeFunctionals();
    InitializeScript();
    InitializeScriptDB();
    InitializeAccess();
    InitializeSession();
  }
  void TearDown() override {
    FreeRootContext();
    FinalizeSession();
    FinalizeAccess();
    FinalizeScriptDB();
    FinalizeScript();
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new DSUnitEnvironment);

}  // namespace
}  // namespace zn
