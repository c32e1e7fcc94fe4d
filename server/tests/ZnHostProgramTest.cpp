// The program znhost as a child in a start folder of its own: the registry check, the
// logged sequence up to a SIGTERM stop or a stop command file, and the exit codes.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/platform/FileSystem.h"
#include "server/tests/ChildHostFixture.h"

namespace zn::test {
namespace {

using ZnHostProgramTest = ZnHostChildTest;

// The steps a run without a display logs on "znhost" from its start to a normal stop
// (the log file holds UTF-8): the windowing application is not started, and neither
// window is made.
const std::vector<std::string> kRunSteps = {
    "starting...",
    "Экрана нет, оконное приложение не запущено: переменная DISPLAY не задана",
    " - application initialized",
    " - application title",
    "EXCEPTION: Оконное приложение не запущено",
    "Can-t create main form",
    " - main form created",
    "EXCEPTION: Оконное приложение не запущено",
    "Can-t create debug form",
    " - debug form created",
    " - web server inited",
    " - ZnSrv.Start started",
    " - befor stopped",
    " - stopped"};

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

// Without windows a timer of its own applies a metadata file dropped into the running
// server's metadata folder, and renames it.
TEST_F(ZnHostProgramTest, WithoutADisplayTheMetadataFileIsAppliedOnATimer) {
  PrepareFolderForChild(true);
  Spawn();
  ASSERT_TRUE(Eventually([&] { return Logged("znhost", " - ZnSrv.Start started"); },
                         std::chrono::seconds(60)))
      << Text("znhost.log") << Text("err");
  ASSERT_TRUE(FileExists(Path("meta/MetaLocal.xml")));
  CopyFileTo(Path("meta/MetaLocal.xml"), Path("meta/MetaFly.xml"), true);
  ASSERT_TRUE(Eventually(
      [&] { return Logged("MetaAutoByFly", "Применение метаданных на лету завершено."); },
      std::chrono::seconds(30)))
      << Text("znhost.log");
  EXPECT_EQ(LogLines("MetaAutoByFly"),
            (std::vector<std::string>{"Применение метаданных на лету!",
                                      "1. Остановка клиентских потоков",
                                      "2. Подъем метаданных из файла",
                                      "Применение метаданных на лету завершено."}));
  EXPECT_FALSE(FileExists(Path("meta/MetaFly.xml")));
  EXPECT_TRUE(FileExists(Path("meta/MetaFly.xml_")));
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(ExitCode(), 0) << Text("err");
  EXPECT_TRUE(LogLines("ZnHost").empty()) << Text("znhost.log");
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
