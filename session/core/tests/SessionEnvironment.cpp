// The session layer's tests run with the layers below started, and the session layer
// itself, as a program starts them. Another folder's tests in the same program may start
// them too: whichever start-up runs first does it, the other leaves them to it.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/access/omGlobal.h"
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
    // The access layer's object exists only while the layers are up.
    if (OMGlobal() != nullptr) return;
    started_ = true;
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
    if (!started_) return;
    FinalizeSession();
    FinalizeAccess();
    FinalizeEngine();
    FinalizeSessionTransport();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }

 private:
  bool started_ = false;
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

}  // namespace
}  // namespace zn
