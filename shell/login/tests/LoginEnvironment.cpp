// Starts the layers below once around all tests of the program, and the login unit on
// top of them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "shell/login/DP_Login.h"
#include "store/Store.h"

namespace zn {
namespace {

class LoginEnvironment : public ::testing::Environment {
 public:
  // Each layer starts after the ones it builds on. The plug-in registration comes last, once the
  // session layer it belongs to is up.
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeAccess();
    InitializeSession();
    RegisterDPLogin();
  }
  // Runs the exact reverse of SetUp, so no layer is finalized while one started after it is still
  // up. A layer added to one method needs its mirrored place in the other: the login unit starts
  // ninth and stops first, the foundation starts first and stops ninth.
  void TearDown() override {
    UnregisterDPLogin();
    FinalizeSession();
    FinalizeAccess();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new LoginEnvironment);

}  // namespace
}  // namespace zn
