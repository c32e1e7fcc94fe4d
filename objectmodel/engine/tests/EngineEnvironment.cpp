// The engine's tests run with the layers below started, and the engine itself, as a
// program starts them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "store/Store.h"

namespace zn {
namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
  }
  void TearDown() override {
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
}  // namespace zn
