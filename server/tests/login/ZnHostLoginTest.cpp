// The client's network login against the built znhost as a child: a folder of its own
// prepared by znhost_prepare (as the README's server command does), a free loopback
// port, and the client application of the login's tests in this process on the headless
// backend, which fetches the client's metadata file from the server's update folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "server/tests/ChildHost.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/SockTransport.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"
#include "shell/plugins/tests/client/LoginFixture.h"

namespace zn::testing {
namespace {

constexpr auto kServerStartBound = std::chrono::seconds(60);

// Runs the tool beside this program in the folder and waits for its end (bounded by the
// test's timeout); its exit code, -1 when it did not start or a signal ended it.
int RunTool(const std::string& name, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  const std::string osFolder = ToOsPath(folder);
  posix_spawn_file_actions_addchdir_np(&actions, osFolder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "prepare.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "prepare.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string program = ToOsPath(ExpandExePath(name));
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  std::string noDisplay;
  std::vector<char*> environment = test::EnvironmentWithDisplay(noDisplay);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ZnHostLoginTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    char name[] = "/tmp/zn-login-host-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    server_ = FromOsPath(name);
    address_ = AddressWithoutListener();
    const std::string port = address_.substr(address_.rfind(':') + 1);
    const std::string ini = std::string("[standart_store]\nclastersbybank=1024\n[CACHE]\n"
                                        "CH_SIZE=4194304\n[SESSION]\nSES_CATABLESIZE=20000\n"
                                        "[common]\nNetworkPort=") + port + "\n";
    test::WriteBytes(ConcatPath(server_, "config.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    ASSERT_EQ(RunTool("znhost_prepare", server_), 0) << ServerText("prepare.err");
    ASSERT_EQ(test::SpawnZnHost(server_, pid_), 0);
    // Up once it accepts a connection.
    ASSERT_TRUE(test::Eventually(
        [&] {
          TTransportClient probe;
          try {
            probe.Connect(address_);
          } catch (const std::exception&) {
            return false;
          }
          probe.Disconnect();
          return true;
        },
        kServerStartBound))
        << ServerText("err");
  }
  void TearDown() override {
    LoginTest::TearDown();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(server_), ignored);
  }

  std::string ServerText(const std::string& name) const {
    const std::string path = ConcatPath(server_, name);
    if (!FileExists(path)) return {};
    const std::vector<uint8_t> bytes = test::FileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  std::string server_;
  std::string address_;
  pid_t pid_ = -1;
};

// "admin" logs in over TCP (kind 3, network mode, no local data start) and reaches the
// desktop choice, empty since the fresh store holds no desktop form; its Cancel ends the
// session and the dialog comes back.
TEST_F(ZnHostLoginTest, TheAdminLogsInToZnHostAndReachesTheEmptyDesktopChoice) {
  // The client's metadata file comes from the server's update folder, where its data
  // start wrote it ("Client/Update/meta" while the folder's setting is "client\update").
  ASSERT_FALSE(FileExists("meta/MetaClient.xml"));
  // The server lists it from the first pass of its update watcher on, which runs beside
  // the listener. The pass logs the new file while it holds the update lock, and builds
  // the list before it lets go, so once the line is there the list request waits for it.
  ASSERT_TRUE(test::Eventually([&] {
    // The log file is UTF-8.
    return ServerText("znhost.log").find(
               "Найдена новая версия файла \"meta\\MetaClient.xml\"") != std::string::npos;
  }))
      << ServerText("znhost.log");
  WriteSettings("[Login]\n");
  if (DataStarter()->IsStarted()) DataStarter()->Stop(false);

  bool seen = false;
  Choose = [&](const std::optional<std::vector<TGUID>>& limit) -> std::unique_ptr<TOMFormAddr> {
    seen = true;
    EXPECT_FALSE(limit.has_value());
    TClientSession* session = App().GetSession();
    EXPECT_NE(session, nullptr);
    if (session != nullptr) {
      EXPECT_EQ(session->LoginInfo.UserName, "admin");
      EXPECT_EQ(session->LoginInfo.UserKind, kLoginKindAdmin);
    }
    EXPECT_FALSE(App().IsLocal());
    EXPECT_TRUE(App().GetTransport()->IsConnected());
    return nullptr;
  };
  Answer(TLoginInfoRec{"admin", "", address_, ""});
  Answer(std::nullopt);
  App();
  Pump();
  EXPECT_TRUE(seen) << ServerText("znhost.log");
  ASSERT_TRUE(FileExists("meta/MetaClient.xml"));
  EXPECT_EQ(test::FileBytes("meta/MetaClient.xml"),
            test::FileBytes(ConcatPath(server_, "Client/Update/meta/MetaClient.xml")));
  EXPECT_EQ(ErrorNotices(), std::vector<std::string>{});
  EXPECT_EQ(dialogs_, 2);
  EXPECT_EQ(App().GetSession(), nullptr);
  EXPECT_FALSE(App().GetTransport()->IsConnected());
}


// The transaction browser's server half in znhost: the logged-in administrator reads the
// last transaction number of the prepared store and the lines of that transaction; a
// number past the last one answers nothing.
TEST_F(ZnHostLoginTest, TheAdminReadsTheJournalOfZnHost) {
  WriteSettings("[Login]\n");
  if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
  int32_t last = 0;
  int32_t lines = -1;
  Choose = [&](const std::optional<std::vector<TGUID>>&) -> std::unique_ptr<TOMFormAddr> {
    TClientCoreTransport* transport = App().GetTransport();
    last = transport->Call(kTransactServerChannel, kTbLastNumber, {}).ReadInt(1);
    PCell block = transport->Call(kTransactServerChannel, kTbRows, {last, true}).GetCell(1);
    lines = 0;
    if (block != nullptr) {
      auto rows = TObjMaker::CreateOn(block, false);
      while (rows->IsNode(lines + 1)) ++lines;
    }
    EXPECT_EQ(transport->Call(kTransactServerChannel, kTbRows, {last + 100, true}).GetCell(1), nullptr);
    return nullptr;
  };
  Answer(TLoginInfoRec{"admin", "", address_, ""});
  Answer(std::nullopt);
  App();
  Pump();
  EXPECT_GT(last, 0) << ServerText("znhost.log");
  EXPECT_GT(lines, 0) << "the last transaction is loaded and has lines";
}

}  // namespace
}  // namespace zn::testing
