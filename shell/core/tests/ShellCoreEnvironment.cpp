// Starts the foundation and the application signals once around all tests of the
// program, and the shell's core units on top of them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "session/transport/SessionTransport.h"
#include "shell/core/ShellCore.h"

namespace zn {
namespace {

class ShellCoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeSessionTransport();
    InitializeShellCore();
  }
  void TearDown() override {
    FinalizeSessionTransport();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ShellCoreEnvironment);

}  // namespace
}  // namespace zn
