// The shell core's tests run with the layers below, the session layer and the shell's
// core started, as a program starts them; each test starts the control set itself (the
// panel fixture).
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "shell/core/ShellCore.h"
#include "store/Store.h"

namespace zn {
namespace {

class ShellCoreEnvironment : public ::testing::Environment {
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
  }
  void TearDown() override {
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

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ShellCoreEnvironment);

}  // namespace
}  // namespace zn
