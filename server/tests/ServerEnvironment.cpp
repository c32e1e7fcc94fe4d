// The server's tests run with the layers of the data side started as the program starts
// them.
#include <gtest/gtest.h>

#include "foundation/Foundation.h"
#include "server/ServerHost.h"

namespace zn {
namespace {

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeServerHostLayers();
  }
  void TearDown() override {
    FinalizeServerHostLayers();
    FinalizeFoundation();
  }
};

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace
}  // namespace zn
