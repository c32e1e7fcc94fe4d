// The DB unit's tests (and the script functionals') run with the layers below started as
// a program starts them, the parser joined to the run entry, the unit's reader installed
// and a root context with the SYSTEM and DB units, as the program's root set-up builds it.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Foundation.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/FuncDecl.h"
#include "script/FuncUnitSystem.h"
#include "script/Script.h"
#include "script/db/FunctionUnitDB.h"
#include "script/db/ScriptDB.h"
#include "script/db/tests/DBRootContext.h"
#include "script/values/ScriptRun.h"
#include "store/Store.h"

namespace zn {
namespace {

class DBEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeFunctionals();
    InitializeScript();
    InitializeScriptDB();
    test::SetDBRootContext();
  }
  void TearDown() override {
    FreeRootContext();
    FreeCompiledScripts();
    FinalizeScriptDB();
    FinalizeScript();
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new DBEnvironment);

}  // namespace
}  // namespace zn
