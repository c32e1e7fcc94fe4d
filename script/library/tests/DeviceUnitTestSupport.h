// What the tests of the device units share: a start folder of the test's own whose
// settings the test writes (config2.ini), made current for the test and removed after
// it, under the library's root context; and the count of the process's open
// descriptors.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {

// The descriptors the process holds open now.
inline int32_t OpenDescriptorCount() {
  int32_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;  // the listing's own
}

class DeviceFolderTest : public LibraryTest {
 protected:
  void SetUp() override {
    oldDir_ = GetCurrentDir();
    dir_ = CreatePrivateTempFile("", "devunit", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    WriteSettings("");
  }
  void TearDown() override {
    SetCurrentDir(oldDir_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  // Replaces the settings of the folder and reads them anew.
  void WriteSettings(const std::string& text) {
    WriteBytes(ConcatPath(dir_, "config2.ini"), std::vector<uint8_t>(text.begin(), text.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  std::string dir_, oldDir_;
};

}  // namespace zn::test
