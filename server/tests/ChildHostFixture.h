// The program znhost as a child in a start folder of its own: spawning it there, its exit
// code, and the lines of its log file.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "server/tests/ChildHost.h"
#include "server/tests/ServerFixture.h"

namespace zn::test {

class ZnHostChildTest : public ServerFolderTest {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ServerFolderTest::TearDown();
  }
  // The folder for the child: its store prepared here, the registry left to the child.
  void PrepareFolderForChild(bool withStore) {
    if (withStore) PrepareStore();
    ZnRegCloseFile();
    DeleteFile(Path("zn.znr"));
  }
  // Without a display unless one is given.
  void Spawn(const std::string& display = "") {
    ASSERT_EQ(SpawnZnHost(dir_, pid_, display), 0) << ExpandExePath("znhost");
  }
  // The exit code once the child has ended (bounded); nothing when it did not end.
  std::optional<int> ExitCode(std::chrono::seconds bound = std::chrono::seconds(60)) {
    int status = 0;
    const bool ended = Eventually(
        [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
    if (!ended) return std::nullopt;
    pid_ = -1;
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Text(std::string_view name) {
    if (!FileExists(Path(name))) return {};
    const std::vector<uint8_t> bytes = FileBytes(Path(name));
    return std::string(bytes.begin(), bytes.end());
  }
  // The texts of the log file's lines on a channel, in order.
  std::vector<std::string> LogLines(std::string_view channel) {
    const std::string marker = "] [" + std::string(channel) + "] ";
    std::vector<std::string> lines;
    const std::string text = Text("znhost.log");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (size_t at = line.find(marker); at != std::string::npos)
        lines.push_back(line.substr(at + marker.size()));
      start = end + 1;
    }
    return lines;
  }
  bool Logged(std::string_view channel, std::string_view text) {
    for (const std::string& line : LogLines(channel))
      if (line == text) return true;
    return false;
  }

  pid_t pid_ = -1;
};

}  // namespace zn::test
