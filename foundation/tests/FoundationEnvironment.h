// Starts the foundation once around all tests of a test program. The environment is an
// inline variable, so it is registered once however many files include this header.
#pragma once

#include <gtest/gtest.h>

#include "foundation/Foundation.h"

namespace zn::test {

class FoundationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializeFoundation(); }
  void TearDown() override { FinalizeFoundation(); }
};

inline ::testing::Environment* const gFoundationEnvironment =
    ::testing::AddGlobalTestEnvironment(new FoundationEnvironment);

}  // namespace zn::test
