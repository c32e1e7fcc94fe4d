/*
 * Checks how instances of a program started in one folder find each other and ask the first to
 * come to the front. A name gives a lock file and a Unix socket there: the lock decides who is
 * first and its file holds the process id, while the socket carries the request and its
 * acknowledgement. The tests put several instances in one process, run a probe as a real second
 * process, or talk to the socket themselves. The fixture changes the current folder, the start
 * folder and a send hook, all shared by the whole process, so tests cannot overlap within it.
 */
#include "foundation/ProcessSingleton.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::Eventually;
using namespace std::chrono_literals;

// A start folder of its own; the probe program plays the other process.
class ProcessSingletonTest : public test::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // Both folders are read before UseStartFolder changes them, since TearDown has to put them
    // back.
    oldStart_ = GetStartDir();
    oldDir_ = GetCurrentDir();
    UseStartFolder(dir_);
  }
  void TearDown() override {
    // Hooks set by the tests capture local variables by reference, and those are gone by now.
    SetActivationSendHookForTests(nullptr);
    // RememberStartDir takes the current folder, so the old start folder is entered first and the
    // old current folder afterwards. This also moves the process out of the temporary folder
    // before the base class tears down.
    SetCurrentDir(oldStart_);
    RememberStartDir();
    SetCurrentDir(oldDir_);
    TempFolder::TearDown();
  }
  void UseStartFolder(const std::string& folder) {
    // A failed ASSERT returns from this function only; the caller goes on, with start_ unchanged.
    ASSERT_TRUE(SetCurrentDir(folder));
    RememberStartDir();
    start_ = folder;
  }
  // Runs the probe in the start folder; "second" answers its exit code.
  int Probe(std::string_view appName, std::string_view mode) {
    int pid =
        SpawnProgram(ExpandExePath("znpsprobe"), {start_, std::string(appName), std::string(mode)});
    // In other modes the process is still running when its id is returned, and the caller has to
    // end it and wait for it.
    return mode == "second" ? WaitForProgram(pid) : pid;
  }
  // Connects to the marker's socket as a client of our own; -1 when it cannot.
  int ConnectRaw(const std::string& socketFile) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = ToOsPath(socketFile);
    // sun_path has a fixed size and must also hold the closing zero, so a path of exactly that
    // size is already too long.
    if (path.size() >= sizeof address.sun_path) {
      ::close(fd);
      return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Sends the bytes, ends the sending side and answers all that came back before the
  // listener closed ("<no connection>" when it could not connect or send).
  std::string Exchange(const std::string& socketFile, std::string_view bytes) {
    int fd = ConnectRaw(socketFile);
    if (fd < 0) return "<no connection>";
    std::string answer;
    // Without MSG_NOSIGNAL a listener that has already closed would raise SIGPIPE and end the
    // whole test program. A short send counts as a failure.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()) ||
        ::shutdown(fd, SHUT_WR) != 0) {
      answer = "<no connection>";
    } else {
      char buffer[16];
      ssize_t n;
      // Reads until the listener closes, which gives 0, or until an error. The buffer size sets
      // the size of the pieces, not a limit on the answer.
      while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }

  // The probe's exit code when it found an instance of the same name running; it ends with 0 when
  // it found none.
  static constexpr int kEndedAsSecond = 10;
  std::string oldStart_, oldDir_, start_;
};

TEST_F(ProcessSingletonTest, TheMarkerIsALockAndASocketNamedFromTheMarkerText) {
  {
    TProcessSingleton s("Учёт/Склад"_cp);
    // The marker text keeps the slash, while the file names below have an underscore in its place,
    // as a slash would name a subfolder.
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
  // Two objects in one process stand for two instances. That needs a lock tied to the opened file,
  // not to the process, or the second would get it too. It is also why the process id found below
  // is our own.
  TProcessSingleton second("zenbar");
  EXPECT_TRUE(first.HoldsMarker());
  EXPECT_FALSE(second.HoldsMarker());
  EXPECT_EQ(second.FindOtherInstance(), ::getpid());

  // Before the shell installs its handler a request is only received; it is counted
  // before it is acknowledged.
  EXPECT_TRUE(second.ActivateOtherInstance());
  EXPECT_EQ(first.ActivationRequests(), 1);
  std::atomic<int> handled{0};
  first.SetOnActivate([&] { ++handled; });
  EXPECT_TRUE(second.ActivateOtherInstance());
  // The acknowledgement does not wait for the handler, so the handler's count is waited for, while
  // ActivationRequests can be compared at once.
  ASSERT_TRUE(Eventually([&] { return handled == 1; }));
  EXPECT_EQ(first.ActivationRequests(), 2);
  EXPECT_EQ(second.ActivationRequests(), 0);

  // A process id that is not the holder's is not asked.
  second.ActivateProcess(::getpid() + 1);
  // Nothing reports that a request was not sent, so a wrong one is given time to arrive before the
  // count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(first.ActivationRequests(), 2);
}

TEST_F(ProcessSingletonTest, OnlyTheExactRequestCountsAndIsAcknowledged) {
  TProcessSingleton s("app");
  const std::string socket = Path("psapp.sock");
  // Each exchange ends when the listener has closed the client: no waiting needed.
  EXPECT_EQ(Exchange(socket, "hello\n"), "");
  // The request must be "activate" and a line feed with nothing after it. Exchange ends its
  // sending side, so the listener can tell a finished text from one still on its way.
  EXPECT_EQ(Exchange(socket, "activate"), "");
  EXPECT_EQ(Exchange(socket, "activate\nmore"), "");
  EXPECT_EQ(Exchange(socket, ""), "");
  EXPECT_EQ(s.ActivationRequests(), 0);
  // 0x06 is the ASCII acknowledge character; the comparison also shows that nothing else came
  // back.
  EXPECT_EQ(Exchange(socket, "activate\n"), "\x06");
  EXPECT_EQ(s.ActivationRequests(), 1);
}

TEST_F(ProcessSingletonTest, DifferentNamesAndTheEmptyNameLetEveryInstanceRun) {
  TProcessSingleton one("one");
  TProcessSingleton two("two");
  EXPECT_TRUE(one.HoldsMarker());
  EXPECT_TRUE(two.HoldsMarker());
  EXPECT_EQ(two.FindOtherInstance(), 0);

  // With an empty name no marker is taken: neither object holds one, neither sees the other, and
  // no lock file appears.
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
  // The lock is free once the first is gone. By the time this search answers 0, the second holds
  // the marker itself.
  EXPECT_EQ(second.FindOtherInstance(), 0);
  EXPECT_TRUE(second.HoldsMarker());
  TProcessSingleton third("app");
  EXPECT_EQ(third.FindOtherInstance(), ::getpid());
  // Shows that the takeover covers the socket too: the new holder listens and acknowledges.
  EXPECT_TRUE(third.ActivateOtherInstance());
  EXPECT_EQ(second.ActivationRequests(), 1) << "counted before it was acknowledged";
}

TEST_F(ProcessSingletonTest, AnotherProcessOfTheSameNameEndsAndAsksTheFirst) {
  TProcessSingleton running("Учёт"_cp);
  std::atomic<int> handled{0};
  running.SetOnActivate([&] { ++handled; });
  EXPECT_EQ(Probe("Учёт"_cp, "second"), kEndedAsSecond);
  EXPECT_TRUE(Eventually([&] { return handled == 1; }));
  EXPECT_EQ(Probe("Другое"_cp, "second"), 0);
  EXPECT_EQ(Probe("", "second"), 0);
  // Probe has waited for both processes to end, so the count shows that neither the other name nor
  // the empty one reached this instance.
  EXPECT_EQ(handled, 1);
}

TEST_F(ProcessSingletonTest, ARunningInstanceThatCannotBeReachedStillCounts) {
  TProcessSingleton running("app");
  // Removing the file leaves the lock held but takes away the path a client must connect to.
  ASSERT_TRUE(DeleteFile(Path("psapp.sock")));
  TProcessSingleton second("app");
  // Found through the process id in the lock file once the socket stays silent.
  EXPECT_EQ(second.FindOtherInstance(), ::getpid());
  EXPECT_FALSE(second.HoldsMarker());
}

TEST_F(ProcessSingletonTest, AKilledInstanceLeavesNoStaleMarker) {
  int pid = Probe("app", "hold");
  // The probe was started without waiting, and the file "held" is its sign that it has the marker.
  // Without this wait the instance below could take the marker first.
  ASSERT_TRUE(Eventually([&] { return FileExists(Path("held")); }));
  {
    // The block ends this instance before the kill, so it cannot compete with the next one for the
    // freed marker.
    TProcessSingleton waiting("app");
    EXPECT_FALSE(waiting.HoldsMarker());
    EXPECT_EQ(waiting.FindOtherInstance(), pid);
  }
  // SIGKILL leaves the process no chance to clean up. The kernel drops its lock, but a bound
  // socket's file stays on disk.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // A process ended by a signal has no exit code, and WaitForProgram answers -1 for it.
  EXPECT_EQ(WaitForProgram(pid), -1);
  EXPECT_TRUE(FileExists(Path("psapp.sock"))) << "the dead instance's socket file is left";

  TProcessSingleton next("app");
  // Binding to an existing name fails, so the leftover socket file must have been replaced; the
  // probe below then reaches the new listener.
  EXPECT_TRUE(next.HoldsMarker());
  EXPECT_EQ(Probe("app", "second"), kEndedAsSecond);
  EXPECT_EQ(next.ActivationRequests(), 1) << "counted before it was acknowledged";
}

TEST_F(ProcessSingletonTest, AStartFolderTooDeepForASocketAddressStillWorks) {
  // On Linux a socket address has room for 108 bytes of path. The loop makes the folder at least
  // 120 bytes long, so neither binding nor connecting can use the full path as it stands.
  std::string deep = dir_;
  while (ToOsPath(deep).size() < 120) deep += "/folder-of-some-length";
  ASSERT_TRUE(ForceDirectories(deep));
  UseStartFolder(deep);
  TProcessSingleton running("app");
  EXPECT_TRUE(FileExists(deep + "/psapp.sock"));
  TProcessSingleton second("app");
  EXPECT_EQ(second.FindOtherInstance(), ::getpid());
  EXPECT_EQ(Probe("app", "second"), kEndedAsSecond);
  EXPECT_EQ(running.ActivationRequests(), 1) << "counted before it was acknowledged";

  // The socket's file name alone is 2 + 100 + 5 = 107 bytes. With the closing zero it fills all
  // 108 and leaves no room for any folder before it.
  std::string name(100, 'n');
  EXPECT_THROW(TProcessSingleton tooLong(name), EOSError);
}

TEST_F(ProcessSingletonTest, AForeignFileInPlaceOfTheSocketIsKeptAndRefused) {
  test::WriteBytes(Path("psapp.sock"), {'k', 'e', 'e', 'p'});
  // Unlike a dead instance's socket, an ordinary file of that name is not replaced: the
  // constructor raises and the file keeps its bytes.
  EXPECT_THROW(TProcessSingleton s("app"), EOSError);
  EXPECT_EQ(test::FileBytes(Path("psapp.sock")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  // The refused instance gave the lock back.
  DeleteFile(Path("psapp.sock"));
  TProcessSingleton s("app");
  EXPECT_TRUE(s.HoldsMarker());
}

// The same with the recording log bound, to see what the singleton logs.
class ProcessSingletonLogTest : public ProcessSingletonTest {
 protected:
  void SetUp() override {
    ProcessSingletonTest::SetUp();
    rec_.Start();
    InitSysLog(0, "test.log", "");
  }
  // Undoes SetUp in reverse: the recorder stops while the temporary folder is still there.
  void TearDown() override {
    rec_.Stop();
    ProcessSingletonTest::TearDown();
  }
  std::vector<std::string> Logged() const { return rec_.Lines("ProcessSingleton"); }

  test::LogRecorder rec_;
};

// Holds the marker of a name as a running instance does, with a listener of its own
// that never acknowledges: either it never accepts, or it takes the request and closes.
class TMuteHolder {
 public:
  // Takes the lock, writes the process id and listens before returning, so an instance created
  // next finds a complete holder. EXPECT is used because ASSERT cannot return from a constructor.
  TMuteHolder(const std::string& folder, const std::string& appName, bool accepts) {
    lockFd_ = ::open(ToOsPath(folder + "/ps" + appName + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lockFd_, 0);
    // LOCK_NB makes a marker that is already held fail at once instead of blocking the test.
    EXPECT_EQ(::flock(lockFd_, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(::pwrite(lockFd_, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath_ = ToOsPath(folder + "/ps" + appName + ".sock");
    EXPECT_LT(socketPath_.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes up to about this many connections without an accept, so a sender can
    // connect and send even when nobody takes its request.
    EXPECT_EQ(::listen(listenFd_, 8), 0);
    if (accepts) server_ = std::thread([this] { Serve(); });
  }
  ~TMuteHolder() {
    // The flag comes before the join, or Serve would never leave its loop, and the join before the
    // descriptors close, as the thread still polls one of them. Closing the lock file's descriptor
    // frees the marker.
    stop_ = true;
    if (server_.joinable()) server_.join();
    ::unlink(socketPath_.c_str());
    ::close(listenFd_);
    ::close(lockFd_);
  }
  // The requests it took, unanswered.
  int Taken() const { return taken_.load(); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd fds{listenFd_, POLLIN, 0};
      // Waits 10 ms at a time instead of blocking in accept, so that stop_ is noticed soon after
      // it is set.
      if (::poll(&fds, 1, 10) <= 0) continue;
      int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string received;
      char buffer[16];
      pollfd in{client, POLLIN, 0};
      ssize_t n = 0;
      // The request may arrive in pieces. Reading stops at 9 bytes, the length of "activate\n", at
      // the sender's close, on an error, or after 5 seconds of silence.
      while (received.size() < 9 && ::poll(&in, 1, 5000) > 0 &&
             (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(n));
      if (received == "activate\n") ++taken_;
      ::close(client);
    }
  }

  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> taken_{0};
  std::thread server_;
};

TEST_F(ProcessSingletonLogTest, ASenderStalledBetweenConnectAndSendIsStillServed) {
  TProcessSingleton first("app");
  TProcessSingleton second("app");
  int attempts = 0;
  // Longer than a second, the time one request used to be given; the listener keeps a
  // connected client for the sender's whole reach time.
  SetActivationSendHookForTests([&] {
    ++attempts;
    std::this_thread::sleep_for(1500ms);
  });
  EXPECT_TRUE(second.ActivateOtherInstance());
  // The hook runs once for each attempt, so a client dropped during the pause would show as a
  // count of 2.
  EXPECT_EQ(attempts, 1) << "acknowledged at the first attempt";
  EXPECT_EQ(first.ActivationRequests(), 1);
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

TEST_F(ProcessSingletonLogTest, SilentClientsDoNotHoldUpARequestAndAreClosedInTime) {
  TProcessSingleton first("app");
  TProcessSingleton second("app");
  std::vector<int> silent;
  // These connect before the real request and stay open, so a listener that served one client to
  // the end before the next would keep the request waiting behind them.
  for (int i = 0; i < 5; ++i) silent.push_back(ConnectRaw(Path("psapp.sock")));
  silent.push_back(ConnectRaw(Path("psapp.sock")));
  ASSERT_EQ(::send(silent.back(), "activ", 5, MSG_NOSIGNAL), 5);  // a request cut short
  int attempts = 0;
  SetActivationSendHookForTests([&] { ++attempts; });
  EXPECT_TRUE(second.ActivateOtherInstance());
  EXPECT_EQ(attempts, 1) << "acknowledged at the first attempt";
  EXPECT_EQ(first.ActivationRequests(), 1);
  // Once their time is up the listener closes them unanswered.
  for (int fd : silent) {
    ASSERT_GE(fd, 0);
    pollfd in{fd, POLLIN, 0};
    // A close also makes the socket readable, so poll returns 1, and recv then gives 0 because no
    // byte was sent. The ten seconds bound the wait.
    ASSERT_EQ(::poll(&in, 1, 10000), 1);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }
  EXPECT_EQ(first.ActivationRequests(), 1);
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

TEST_F(ProcessSingletonLogTest, WithoutAnAcknowledgementTheSenderTriesAgainLogsAndStillEnds) {
  const std::string pid = std::to_string(::getpid());
  {
    // Takes the request and closes, as an instance that never answers does.
    TMuteHolder holder(dir_, "app", true);
    // Created after the holder, which already has the lock, so this one can only be second.
    TProcessSingleton second("app");
    ASSERT_FALSE(second.HoldsMarker());
    int attempts = 0;
    SetActivationSendHookForTests([&] { ++attempts; });
    EXPECT_TRUE(second.ActivateOtherInstance()) << "another instance runs all the same";
    // A connection closed without an acknowledgement is tried once more, and the holder must have
    // taken both requests.
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(Eventually([&] { return holder.Taken() == 2; }));
    EXPECT_EQ(Logged(), std::vector<std::string>{"Запрос активации процессу "_cp + pid +
                                                 " не подтверждён: запрос не принят"_cp});
    // The hook counts into this block's variable; the second part sends without it.
    SetActivationSendHookForTests(nullptr);
  }
  // Drops the first part's message, so the comparison below sees what the second part logs.
  rec_.Reset();
  {
    // Connections stay queued and are never even accepted.
    TMuteHolder holder(dir_, "app", false);
    TProcessSingleton second("app");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(second.ActivateOtherInstance());
    // Here the connection stays open and silent, so the sender waits its time out. The logged
    // reason differs too: no acknowledgement, where the closed connection above gave a request not
    // accepted.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << "it waited for an answer";
    EXPECT_EQ(Logged(), std::vector<std::string>{"Запрос активации процессу "_cp + pid +
                                                 " не подтверждён: нет подтверждения"_cp});
  }
}

TEST_F(ProcessSingletonLogTest, AFailingHandlerIsLoggedAndTheListenerGoesOn) {
  TProcessSingleton first("app");
  TProcessSingleton second("app");
  std::atomic<int> calls{0};
  first.SetOnActivate([&] {
    // The first call alone throws, so the second request shows whether the listener outlived the
    // exception.
    if (++calls == 1) throw EZnException("окно не найдено"_cp);
  });
  EXPECT_TRUE(second.ActivateOtherInstance());
  // The request is acknowledged whether or not the handler succeeds, so the log line may come
  // after ActivateOtherInstance has returned.
  ASSERT_TRUE(Eventually([&] { return !Logged().empty(); }));
  EXPECT_EQ(Logged(), std::vector<std::string>{"Обработчик запроса активации: окно не найдено"_cp});
  EXPECT_TRUE(second.ActivateOtherInstance());
  EXPECT_TRUE(Eventually([&] { return calls == 2; }));
  // Both requests count, the one whose handler failed included, and the second call adds nothing
  // to the log.
  EXPECT_EQ(first.ActivationRequests(), 2);
  EXPECT_EQ(Logged().size(), 1u);
}

}  // namespace
}  // namespace zn
