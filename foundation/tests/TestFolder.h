// A temporary folder for registry tests: the current folder and the mount factories are
// put back as they were afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/VirtualRegistry.h"
#include "foundation/tests/TestSupport.h"

namespace zn::testing {

class TestFolder : public zn::test::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    oldDir_ = GetCurrentDir();
    RegisterVirtualRegistry();
  }
  void TearDown() override {
    UnregisterVirtualRegistry();
    SetCurrentDir(oldDir_);
    TempFolder::TearDown();
  }
  static std::vector<uint8_t> Bytes(const std::string& path) { return zn::test::FileBytes(path); }
  static void SetBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    zn::test::WriteBytes(path, bytes);
  }

  std::string oldDir_;
};

}  // namespace zn::testing
