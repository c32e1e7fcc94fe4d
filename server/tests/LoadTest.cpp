// znhost as a child under twenty logged-in engines for five seconds: every reply right,
// and once they have gone the child holds the descriptors and threads it held before.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "server/tests/ChildHostFixture.h"
#include "server/tests/EngineClients.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {
namespace {

// The entries of a folder of /proc; -1 when it cannot be read.
int64_t Entries(const std::string& folder) {
  std::error_code error;
  int64_t n = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    ++n;
  return error ? -1 : n;
}

using ZnHostLoadTest = ZnHostChildTest;

TEST_F(ZnHostLoadTest, TwentyEnginesWorkWithoutAnErrorAndTheChildGivesBackWhatTheyTook) {
  TSocketHandle probe = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
  ASSERT_NE(probe, kNoSocket);
  const uint16_t port = LocalPort(probe);
  ASSERT_TRUE(CloseSocket(probe));
  WriteSettings("[common]\nNetworkPort=" + std::to_string(port) + "\n");
  PrepareFolderForChild(true);
  Spawn();
  const std::string listening =
      Cp1251ToUtf8(Format("Сервер слушает соединения на %d порту"_cp, {port}));
  ASSERT_TRUE(Eventually([&] { return Logged("ServerThread", listening); },
                         std::chrono::seconds(60)))
      << Text("znhost.log") << Text("err");
  const std::string proc = "/proc/" + std::to_string(pid_);
  const int64_t fds = Entries(proc + "/fd"), tasks = Entries(proc + "/task");
  ASSERT_GT(fds, 0);
  ASSERT_GT(tasks, 0);

  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::vector<std::unique_ptr<TMixClient>> engines;
  for (int i = 0; i < 20; ++i)
    engines.push_back(std::make_unique<TMixClient>(address, userClassIdt_, 40, 1));
  ASSERT_TRUE(Eventually([&] {
    for (auto& e : engines)
      if (!e->LoggedIn() && e->Errors() == 0) return false;
    return true;
  }, std::chrono::seconds(120)));  // forty password checks, a few at a time, on a loaded machine
  // The load runs until every engine has made more than 40 calls, so it is past its first
  // wrong password, whose check waits its turn behind the others', however slowly a loaded
  // machine serves them.
  EXPECT_TRUE(Eventually([&] {
    for (auto& e : engines)
      if (e->Calls() <= 40 && e->Errors() == 0) return false;
    return true;
  }, std::chrono::seconds(120)));
  for (auto& e : engines) e->RequestStop();
  for (auto& e : engines) {
    e->Stop();
    EXPECT_TRUE(e->LoggedIn());
    EXPECT_GT(e->Calls(), 40);
    EXPECT_EQ(e->Errors(), 0) << e->FirstError();
  }
  if (HasFailure()) ADD_FAILURE() << "the server's log:\n" << Text("znhost.log") << Text("err");
  engines.clear();

  EXPECT_TRUE(Eventually([&] { return Entries(proc + "/fd") == fds; }))
      << Entries(proc + "/fd") << " descriptors, " << fds << " before";
  EXPECT_TRUE(Eventually([&] { return Entries(proc + "/task") == tasks; }))
      << Entries(proc + "/task") << " threads, " << tasks << " before";
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(ExitCode(), 0) << Text("err");
}

}  // namespace
}  // namespace zn::test
