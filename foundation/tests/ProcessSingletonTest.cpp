#include "foundation/ProcessSingleton.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

// Waits up to five seconds for the condition.
bool Eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A start folder of its own; the probe program plays the other process.
class ProcessSingletonTest : public test::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    oldStart_ = GetStartDir();
    oldDir_ = GetCurrentDir();
    UseStartFolder(dir_);
  }
  void TearDown() override {
    SetCurrentDir(oldStart_);
    RememberStartDir();
    SetCurrentDir(oldDir_);
    TempFolder::TearDown();
  }
  void UseStartFolder(const std::string& folder) {
    ASSERT_TRUE(SetCurrentDir(folder));
    RememberStartDir();
    start_ = folder;
  }
  // Runs the probe in the start folder; "second" answers its exit code.
  int Probe(std::string_view appName, std::string_view mode) {
    int pid =
        SpawnProgram(ExpandExePath("znpsprobe"), {start_, std::string(appName), std::string(mode)});
    return mode == "second" ? WaitForProgram(pid) : pid;
  }
  // Sends raw bytes to the marker's socket; false when it cannot connect.
  bool SendRaw(const std::string& socketFile, std::string_view bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = ToOsPath(socketFile);
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool ok =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
  }

  static constexpr int kEndedAsSecond = 10;
  std::string oldStart_, oldDir_, start_;
};

TEST_F(ProcessSingletonTest, TheMarkerIsALockAndASocketNamedFromTheMarkerText) {
  {
    TProcessSingleton s("Учёт/Склад"_cp);
    EXPECT_EQ(s.MarkerText(), "psУчёт/Склад"_cp);
    EXPECT_TRUE(s.HoldsMarker());
    EXPECT_EQ(s.FindOtherInstance(), 0) << "an instance never finds itself";
    EXPECT_FALSE(s.ActivateOtherInstance());
    EXPECT_TRUE(FileExists(Path("psУчёт_Склад.sock"_cp)));
    std::vector<uint8_t> pid = test::FileBytes(Path("psУчёт_Склад.lock"_cp));
    EXPECT_EQ(std::string(pid.begin(), pid.end()), std::to_string(::getpid()));
    // On disk the names are UTF-8.
    EXPECT_EQ(::access((ToOsPath(dir_) + "/psУчёт_Склад.lock").c_str(), F_OK), 0);
  }
  EXPECT_FALSE(FileExists(Path("psУчёт_Склад.sock"_cp))) << "the socket goes with the marker";
  EXPECT_TRUE(FileExists(Path("psУчёт_Склад.lock"_cp))) << "the lock file stays, unlocked";
  TProcessSingleton next("Учёт/Склад"_cp);
  EXPECT_TRUE(next.HoldsMarker());
}

TEST_F(ProcessSingletonTest, ASecondInstanceFindsTheFirstAndAsksItToComeToTheFront) {
  TProcessSingleton first("zenbar");
  TProcessSingleton second("zenbar");
  EXPECT_TRUE(first.HoldsMarker());
  EXPECT_FALSE(second.HoldsMarker());
  EXPECT_EQ(second.FindOtherInstance(), ::getpid());

  // Before the shell installs its handler a request is only received.
  EXPECT_TRUE(second.ActivateOtherInstance());
  ASSERT_TRUE(Eventually([&] { return first.ActivationRequests() == 1; }));
  std::atomic<int> handled{0};
  first.SetOnActivate([&] { ++handled; });
  EXPECT_TRUE(second.ActivateOtherInstance());
  ASSERT_TRUE(Eventually([&] { return handled == 1; }));
  EXPECT_EQ(first.ActivationRequests(), 2);
  EXPECT_EQ(second.ActivationRequests(), 0);

  // A process id that is not the holder's is not asked.
  second.ActivateProcess(::getpid() + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(first.ActivationRequests(), 2);
}

TEST_F(ProcessSingletonTest, OnlyTheExactRequestCounts) {
  TProcessSingleton s("app");
  const std::string socket = Path("psapp.sock");
  ASSERT_TRUE(SendRaw(socket, "hello\n"));
  ASSERT_TRUE(SendRaw(socket, "activate"));
  ASSERT_TRUE(SendRaw(socket, "activate\nmore"));
  ASSERT_TRUE(SendRaw(socket, "activate\n"));
  ASSERT_TRUE(Eventually([&] { return s.ActivationRequests() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.ActivationRequests(), 1);
}

TEST_F(ProcessSingletonTest, DifferentNamesAndTheEmptyNameLetEveryInstanceRun) {
  TProcessSingleton one("one");
  TProcessSingleton two("two");
  EXPECT_TRUE(one.HoldsMarker());
  EXPECT_TRUE(two.HoldsMarker());
  EXPECT_EQ(two.FindOtherInstance(), 0);

  TProcessSingleton empty1("");
  TProcessSingleton empty2("");
  EXPECT_EQ(empty2.FindOtherInstance(), 0);
  EXPECT_FALSE(empty2.ActivateOtherInstance());
  EXPECT_FALSE(empty1.HoldsMarker());
  EXPECT_FALSE(FileExists(Path("ps.lock")));
}

TEST_F(ProcessSingletonTest, WhenTheRunningInstanceEndsTheWaitingOneTakesOver) {
  auto first = std::make_unique<TProcessSingleton>("app");
  TProcessSingleton second("app");
  ASSERT_FALSE(second.HoldsMarker());
  first.reset();
  EXPECT_EQ(second.FindOtherInstance(), 0);
  EXPECT_TRUE(second.HoldsMarker());
  TProcessSingleton third("app");
  EXPECT_EQ(third.FindOtherInstance(), ::getpid());
  EXPECT_TRUE(third.ActivateOtherInstance());
  EXPECT_TRUE(Eventually([&] { return second.ActivationRequests() == 1; }));
}

TEST_F(ProcessSingletonTest, AnotherProcessOfTheSameNameEndsAndAsksTheFirst) {
  TProcessSingleton running("Учёт"_cp);
  std::atomic<int> handled{0};
  running.SetOnActivate([&] { ++handled; });
  EXPECT_EQ(Probe("Учёт"_cp, "second"), kEndedAsSecond);
  EXPECT_TRUE(Eventually([&] { return handled == 1; }));
  EXPECT_EQ(Probe("Другое"_cp, "second"), 0);
  EXPECT_EQ(Probe("", "second"), 0);
  EXPECT_EQ(handled, 1);
}

TEST_F(ProcessSingletonTest, ARunningInstanceThatCannotBeReachedStillCounts) {
  TProcessSingleton running("app");
  ASSERT_TRUE(DeleteFile(Path("psapp.sock")));
  TProcessSingleton second("app");
  // Found through the process id in the lock file once the socket stays silent.
  EXPECT_EQ(second.FindOtherInstance(), ::getpid());
  EXPECT_FALSE(second.HoldsMarker());
}

TEST_F(ProcessSingletonTest, AKilledInstanceLeavesNoStaleMarker) {
  int pid = Probe("app", "hold");
  ASSERT_TRUE(Eventually([&] { return FileExists(Path("held")); }));
  {
    TProcessSingleton waiting("app");
    EXPECT_FALSE(waiting.HoldsMarker());
    EXPECT_EQ(waiting.FindOtherInstance(), pid);
  }
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(WaitForProgram(pid), -1);
  EXPECT_TRUE(FileExists(Path("psapp.sock"))) << "the dead instance's socket file is left";

  TProcessSingleton next("app");
  EXPECT_TRUE(next.HoldsMarker());
  EXPECT_EQ(Probe("app", "second"), kEndedAsSecond);
  EXPECT_TRUE(Eventually([&] { return next.ActivationRequests() == 1; }));
}

TEST_F(ProcessSingletonTest, AStartFolderTooDeepForASocketAddressStillWorks) {
  std::string deep = dir_;
  while (ToOsPath(deep).size() < 120) deep += "/folder-of-some-length";
  ASSERT_TRUE(ForceDirectories(deep));
  UseStartFolder(deep);
  TProcessSingleton running("app");
  EXPECT_TRUE(FileExists(deep + "/psapp.sock"));
  TProcessSingleton second("app");
  EXPECT_EQ(second.FindOtherInstance(), ::getpid());
  EXPECT_EQ(Probe("app", "second"), kEndedAsSecond);
  EXPECT_TRUE(Eventually([&] { return running.ActivationRequests() == 1; }));

  std::string name(100, 'n');
  EXPECT_THROW(TProcessSingleton tooLong(name), EOSError);
}

TEST_F(ProcessSingletonTest, AForeignFileInPlaceOfTheSocketIsKeptAndRefused) {
  test::WriteBytes(Path("psapp.sock"), {'k', 'e', 'e', 'p'});
  EXPECT_THROW(TProcessSingleton s("app"), EOSError);
  EXPECT_EQ(test::FileBytes(Path("psapp.sock")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  // The refused instance gave the lock back.
  DeleteFile(Path("psapp.sock"));
  TProcessSingleton s("app");
  EXPECT_TRUE(s.HoldsMarker());
}

}  // namespace
}  // namespace zn
