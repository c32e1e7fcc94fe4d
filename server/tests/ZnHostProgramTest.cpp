// The program znhost as a child in a start folder of its own: the registry check, the
// logged sequence up to a SIGTERM stop or a stop command file, and the exit codes.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "server/tests/ChildHostFixture.h"

namespace zn::test {
namespace {

using ZnHostProgramTest = ZnHostChildTest;

// The steps a run logs on "znhost" from its start to a normal stop.
const std::vector<std::string> kRunSteps = {
    "starting...",          " - application initialized", " - application title",
    " - main form created", " - debug form created",       " - web server inited",
    " - ZnSrv.Start started", " - befor stopped",          " - stopped"};

TEST_F(ZnHostProgramTest, AForeignRegistryEndsWithOneAndItsTextAndNoLog) {
  PrepareFolderForChild(false);
  const std::string foreign = "not a registry file";
  WriteBytes(Path("zn.znr"), std::vector<uint8_t>(foreign.begin(), foreign.end()));
  Spawn();
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_NE(Text("err").find("реестр не инициализирован"), std::string::npos) << Text("err");
  EXPECT_FALSE(FileExists(Path("znhost.log")));
  EXPECT_EQ(Text("zn.znr"), foreign);
}

TEST_F(ZnHostProgramTest, ARunLogsItsStepsInOrderAndStopsCleanlyOnAStopSignal) {
  PrepareFolderForChild(true);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    DeleteFile(Path("znhost.log"));
    WriteBytes(Path("stop.command"), {'x'});
    Spawn();
    ASSERT_TRUE(Eventually([&] { return Logged("znhost", " - ZnSrv.Start started"); },
                           std::chrono::seconds(60)))
        << Text("znhost.log") << Text("err");
    EXPECT_FALSE(FileExists(Path("stop.command")));
    ASSERT_EQ(::kill(pid_, signal), 0);
    EXPECT_EQ(ExitCode(), 0) << Text("err");
    EXPECT_EQ(LogLines("znhost"), kRunSteps);
    EXPECT_TRUE(LogLines("ZnHost").empty());
    // A missing registry was created; the next run opens it.
    EXPECT_TRUE(FileExists(Path("zn.znr")));
  }
}

TEST_F(ZnHostProgramTest, AStopCommandFileEndsTheRunThroughTheNormalStopWithZero) {
  PrepareFolderForChild(true);
  Spawn();
  ASSERT_TRUE(Eventually([&] { return Logged("znhost", " - ZnSrv.Start started"); },
                         std::chrono::seconds(60)))
      << Text("znhost.log") << Text("err");
  // The main loop's restart check, every 30 seconds, finds the file and ends the loop.
  WriteBytes(Path("stop.command"), {'x'});
  EXPECT_EQ(ExitCode(std::chrono::seconds(90)), 0) << Text("err");
  EXPECT_EQ(LogLines("znhost"), kRunSteps);
  // The check leaves the file where it was.
  EXPECT_TRUE(FileExists(Path("stop.command")));
}

TEST_F(ZnHostProgramTest, AFailedStartIsLoggedAndEndsWithOne) {
  // No designer start: the data has no metadata.
  PrepareFolderForChild(false);
  Spawn();
  EXPECT_EQ(ExitCode(), 1) << Text("err");
  EXPECT_TRUE(Logged("ZnHost", "В базе данных отсутствую метаданные")) << Text("znhost.log");
  EXPECT_FALSE(Logged("znhost", " - ZnSrv.Start started"));
  EXPECT_FALSE(Logged("znhost", " - befor stopped"));
}

}  // namespace
}  // namespace zn::test
