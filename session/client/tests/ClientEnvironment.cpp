// The client half's tests run with the layers below, the session layer, the shell's core
// and the client half started, as a program starts them; each test starts the control set
// itself (the panel and form fixtures).
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "script/Script.h"
#include "session/client/SessionClient.h"
#include "session/client/SessionClient.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "shell/core/ShellCore.h"
#include "shell/scenario/ScenarioConvert.h"
#include "shell/scenario/ScenarioCorrect2.h"
#include "shell/scenario/ScenarioCorrectCommon.h"
#include "store/Store.h"
#include "store/blobs/StoreBlobs.h"

namespace zn {
namespace {

class ClientEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeFunctionals();
    InitializeStoreBlobs();
    InitializeScript();
    InitializeAccess();
    InitializeSession();
    InitializeShellCore();
    // The log channels of the scenario conversion that every session opening runs.
    RegisterScenarioCorrectCommon();
    RegisterScenarioCorrect2();
    RegisterScenarioConvert();
    InitializeSessionClient();
  }
  void TearDown() override {
    FinalizeSessionClient();
    UnregisterScenarioConvert();
    UnregisterScenarioCorrect2();
    UnregisterScenarioCorrectCommon();
    FinalizeShellCore();
    FinalizeSession();
    FinalizeAccess();
    FinalizeScript();
    FinalizeStoreBlobs();
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ClientEnvironment);

}  // namespace
}  // namespace zn
