// The session layer's tests run with the layers below started, and the session layer
// itself, as a program starts them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "store/Store.h"

namespace zn {
namespace {

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeSessionTransport();
    InitializeEngine();
    InitializeAccess();
    InitializeSession();
  }
  void TearDown() override {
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
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

}  // namespace
}  // namespace zn
