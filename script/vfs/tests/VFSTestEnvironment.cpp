// The foundation is started once for every test of the script file systems.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"

namespace zn {
namespace {

class FoundationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializeFoundation(); }
  void TearDown() override { FinalizeFoundation(); }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new FoundationEnvironment);

}  // namespace
}  // namespace zn
