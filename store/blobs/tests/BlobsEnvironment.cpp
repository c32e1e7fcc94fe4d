// The blob stores' tests run with the layers below started as a program starts them: the
// document base builds an engine stack of its own on them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "store/Store.h"

namespace zn {
namespace {

class BlobsEnvironment : public ::testing::Environment {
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
    ::testing::AddGlobalTestEnvironment(new BlobsEnvironment);

}  // namespace
}  // namespace zn
