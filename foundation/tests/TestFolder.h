// A fresh folder under the private temporary folder for one test, removed with its files
// afterwards; the current folder and the mount factories are put back as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/VirtualRegistry.h"
#include "foundation/platform/FileSystem.h"

namespace zn::testing {

class TestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = CreatePrivateTempFile("", "r", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldDir_ = GetCurrentDir();
    RegisterVirtualRegistry();
  }
  void TearDown() override {
    UnregisterVirtualRegistry();
    SetCurrentDir(oldDir_);
    std::system(("rm -rf '" + ToOsPath(dir_) + "'").c_str());
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(ToOsPath(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void SetBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(ToOsPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string dir_;
  std::string oldDir_;
};

}  // namespace zn::testing
