// The data-source tests run with the layers below and the session layer started, as a
// program starts them. A program holding the session layer's tests of another folder may
// start them too: the start-up here then leaves them to it.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "session/core/Session.h"
#include "session/transport/SessionTransport.h"
#include "store/Store.h"

namespace zn {
namespace {

class DataSourceEnvironment : public ::testing::Environment {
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
    InitializeFunctionals();
    InitializeAccess();
    InitializeSession();
  }
  void TearDown() override {
    if (!started_) return;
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

 private:
  bool started_ = false;
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new DataSourceEnvironment);

}  // namespace
}  // namespace zn
