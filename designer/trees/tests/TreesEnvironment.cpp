// The tree managers' tests run with the layers below the control set started as a
// program starts them; each test starts the control set itself (PanelFixture.h).
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "store/Store.h"

namespace zn {
namespace {

class TreesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test::gProgramStartsDeclarations = true;
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeAccess();
  }
  void TearDown() override {
    FinalizeAccess();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TreesEnvironment);

}  // namespace
}  // namespace zn
