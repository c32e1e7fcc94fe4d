// The functionals' tests run with the layers below started, and the functionals, as a
// program starts them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/functionals/Functionals.h"
#include "store/Store.h"

namespace zn {
namespace {

class FunctionalsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeFunctionals();
  }
  void TearDown() override {
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new FunctionalsEnvironment);

}  // namespace
}  // namespace zn
