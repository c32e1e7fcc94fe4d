// Helpers of the devices' tests: the start of the foundation, the transport and the
// devices around all tests; a fixture with a start folder of its own whose settings map
// COM port 1 (and port number 0) to an emulated register on a pseudo-terminal; and the
// count of the process's open descriptors.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/Devices.h"
#include "devices/DrvFR.h"
#include "devices/FREmulator.h"
#include "foundation/AppConfig.h"
#include "foundation/Foundation.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "session/transport/SessionTransport.h"

namespace zn::test {

class DevicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeSessionTransport();
    InitializeDevices();
  }
  void TearDown() override {
    FinalizeDevices();
    FinalizeSessionTransport();
    FinalizeFoundation();
  }
};

inline ::testing::Environment* const gDevicesEnvironment =
    ::testing::AddGlobalTestEnvironment(new DevicesEnvironment);

// The descriptors the process holds open now.
inline int32_t OpenDescriptors() {
  int32_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;  // the listing's own
}

// The answer time of the tests: long enough for a loaded machine, since a register that
// answers at all answers at once.
inline constexpr int32_t kAnswerMs = 10000;

// A start folder with a configuration of its own and a running emulated register: the
// settings map COM port 1 and port number 0 to the register's line and COM port 2 to a
// device that does not exist.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator_.Start();
    oldDir_ = GetCurrentDir();
    dir_ = CreatePrivateTempFile("", "dev", "");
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
    emulator_.Stop();
  }

  // The configuration: the port map, then the extra lines (of further sections).
  void WriteSettings(const std::string& extra) {
    const std::string text = "[devices]\nCom1=" + emulator_.SlavePath() + "\nPort0=" +
                             emulator_.SlavePath() + "\nCom2=" + dir_ + "/no-such-tty\n" + extra;
    WriteBytes(ConcatPath(dir_, "config2.ini"), std::vector<uint8_t>(text.begin(), text.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  // A driver on COM port 1 with the answer time of the tests, connected.
  void Connect(TDrvFR& driver) {
    driver.SetInteger(dispComNumber, 1);
    driver.SetInteger(dispTimeout, kAnswerMs);
    ASSERT_EQ(driver.CallMethod(opConnect), 0) << driver.GetText(dispResultText);
  }

  TFREmulator emulator_;
  std::string oldDir_, dir_;
};

// Milliseconds taken by f.
template <typename F>
int64_t ElapsedMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace zn::test
