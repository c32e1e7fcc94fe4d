// The long jobs as the job manager is told of them: the manager link is pointed at the
// stand-in manager (fakebatch), which records every block it gets in a folder of its own;
// the recorder reads the announcements and withdrawals back.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {

class TJobRecorder {
 public:
  // A new record folder and a new manager link on it.
  void Start() {
    records_ = CreatePrivateTempFile("", "jobs", "");
    DeleteFile(records_);
    ASSERT_TRUE(CreateDir(records_));
    ::setenv("ZN_FAKE_BATCH_DIR", ToOsPath(records_).c_str(), 1);
    UnregisterLongJobMan();
    SetLongJobManagerFolderForTests(ZN_FAKE_BATCH_DIR);
    RegisterLongJobMan();
  }
  // The program's own manager link again; the record folder goes.
  void Stop() {
    EndLink();
    SetLongJobManagerFolderForTests("");
    RegisterLongJobMan();
    ::unsetenv("ZN_FAKE_BATCH_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(records_), ignored);
  }
  // Ends the link; once the manager has seen its pipe close, every block is recorded.
  void EndLink() {
    if (LongJobMan() == nullptr) return;
    const bool running = LongJobMan()->State() == ljsRunning;
    UnregisterLongJobMan();
    if (running) {
      EXPECT_TRUE(Eventually([&] { return FileExists(records_ + "/end"); }));
    }
  }
  // A new link and an empty record.
  void Restart() {
    EndLink();
    std::filesystem::remove(ToOsPath(records_ + "/blocks"));
    std::filesystem::remove(ToOsPath(records_ + "/end"));
    RegisterLongJobMan();
  }
  // The jobs of the identifiers as the manager was told of them: "+<id> <caption>
  // <kind>" announced, "-<id>" withdrawn. Ends the link.
  std::vector<std::string> Events(const std::vector<std::string>& ids) {
    EndLink();
    std::vector<std::string> events;
    const int fd = ::open(ToOsPath(records_ + "/blocks").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return events;
    while (TCellPtr block = ReadJobBlock(fd, nullptr)) {
      auto maker = TObjMaker::CreateOn(block.get(), false);
      const int32_t code = maker->ReadInt(1);
      if (code != ljcJobCreated && code != ljcJobFreed) continue;
      maker->Enter(2);
      const std::string id = maker->ReadStr(1);
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
      if (code == ljcJobCreated)
        events.push_back("+" + id + " " + maker->ReadStr(2) + " " + std::to_string(maker->ReadInt(4)));
      else
        events.push_back("-" + id);
    }
    ::close(fd);
    return events;
  }

 private:
  std::string records_;
};

}  // namespace zn::test
