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
#include "session/client/SessionClient.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "shell/core/ShellCore.h"
#include "store/Store.h"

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
    InitializeAccess();
    InitializeSession();
    InitializeShellCore();
    InitializeSessionClient();
  }
  void TearDown() override {
    FinalizeSessionClient();
    FinalizeShellCore();
    FinalizeSession();
    FinalizeAccess();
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
