// Starts the layers below once around all tests of the program, as a program starts
// them, and the scenario units on top. Long jobs run without a job manager, unless a test
// binds the stand-in one.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "foundation/LongJobMan.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "shell/scenario/ScenarioConvert.h"
#include "shell/scenario/ScenarioCorrect2.h"
#include "shell/scenario/ScenarioCorrectCommon.h"
#include "store/Store.h"

namespace zn {
namespace {

class ScenarioEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetLongJobManagerFolderForTests(PrivateTempDir());  // no znbatch there
    test::gProgramStartsDeclarations = true;
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeAccess();
    RegisterScenarioCorrectCommon();
    RegisterScenarioCorrect2();
    RegisterScenarioConvert();
  }
  void TearDown() override {
    UnregisterScenarioConvert();
    UnregisterScenarioCorrect2();
    UnregisterScenarioCorrectCommon();
    FinalizeAccess();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
    SetLongJobManagerFolderForTests("");
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScenarioEnvironment);

}  // namespace
}  // namespace zn
