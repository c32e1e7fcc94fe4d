// The program halvane as a child, copied into a folder of its own (its options file lives
// beside it) and run on SDL's dummy video driver: a stop signal ends it with 0 after it
// saved its options.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/tests/TestSupport.h"
#include "server/tests/ChildHost.h"

namespace zn::testing {
namespace {

class ProgramTest : public zn::test::TempFolder {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    TempFolder::TearDown();
  }
  void Spawn() {
    const std::string program = ToOsPath(Path("halvane"));
    std::filesystem::copy_file(ToOsPath(ExpandExePath("halvane")), program);
    std::string none;
    std::vector<std::string> extra = {"SDL_VIDEODRIVER=dummy", "XDG_CONFIG_HOME=" + ToOsPath(Path("config"))};
    std::vector<char*> environment;
    for (char* e : zn::test::EnvironmentWithDisplay(none)) {
      if (e == nullptr) break;
      const std::string_view entry(e);
      if (entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("XDG_CONFIG_HOME=")) continue;
      environment.push_back(e);
    }
    for (std::string& e : extra) environment.push_back(e.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    const std::string folder = ToOsPath(dir_);
    ASSERT_EQ(posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()), 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(error, 0);
  }
  pid_t pid_ = -1;
};

TEST_F(ProgramTest, AStopSignalEndsTheProgramWithZeroAfterSavingItsOptions) {
  Spawn();
  // The registry file of its start folder tells that the program runs; the stop signal is
  // blocked from its first step on, so it waits for the loop if it comes early.
  ASSERT_TRUE(zn::test::Eventually([&] { return FileExists(Path("zn.znr")); }, std::chrono::seconds(30)));
  EXPECT_FALSE(FileExists(Path("halvane.ini")));
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(zn::test::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                   std::chrono::seconds(30)));
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  TMemIniFile ini(Path("halvane.ini"));
  EXPECT_EQ(ini.ReadString("main", "StartHidden", "?"), "0");
  EXPECT_EQ(ini.ReadString("main", "Autorun", "?"), "0");
}

}  // namespace
}  // namespace zn::testing
