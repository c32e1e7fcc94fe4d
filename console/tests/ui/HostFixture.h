// A znhost child on a free loopback port for the console's tests: its folder with the
// store prepared by znhost_prepare and "admin" with the password "secret", started as
// server/znhost's own tests start it, killed at the end. The console's window runs in
// the test's process on the headless backend; waits pump its loop.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/ConsoleMainForm.h"
#include "console/tests/ui/ConsoleFixture.h"
#include "controls/platform/Application.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "server/ConsoleMessages.h"
#include "server/tests/ChildHost.h"
#include "server/tests/PreparedStore.h"
#include "session/transport/SockTransport.h"
#include "session/transport/platform/Sockets.h"

namespace zn::testing {

inline constexpr std::string_view kAdminPassword = "secret";

class HostTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    serverDir_ = Path("server");
    ASSERT_TRUE(CreateDir(serverDir_));
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    ASSERT_NE(s, kNoSocket);
    port_ = LocalPort(s);
    ASSERT_TRUE(CloseSocket(s));
    std::string ini(zn::test::kSmallStoreSettings);
    ini += "[common]\nNetworkPort=" + std::to_string(port_) + "\nInitialUserPassword=" +
           std::string(kAdminPassword) + "\n";
    zn::test::WriteBytes(serverDir_ + "/config.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    TSpawnOptions options;
    options.Folder = serverDir_;
    // Its log lines go to a file of the folder.
    const std::string prepare = ExpandExePath("znhost_prepare");
    ASSERT_EQ(WaitForProgram(SpawnProgramArgv(
                  "/bin/sh", {"sh", "-c", "exec \"$0\" >prepare.out 2>&1", ToOsPath(prepare)}, options)),
              0)
        << FileText("server/prepare.out");
    // The registry is the child's own.
    ASSERT_TRUE(DeleteFile(serverDir_ + "/zn.znr"));
    ASSERT_EQ(zn::test::SpawnZnHost(serverDir_, pid_), 0);
    ASSERT_TRUE(zn::test::Eventually(
        [&] {
          TTransportClient probe;
          try {
            probe.Connect(Address());
          } catch (const std::exception&) {
            return false;
          }
          TCellPtr hello(StrToCell("probe"));
          probe.SendFrame(hello.get());
          return true;
        },
        std::chrono::seconds(60)))
        << "znhost does not listen on " << Address();
  }
  void TearDown() override {
    engines_.clear();
    Application().SetMainForm(&Desktop());
    delete form_;
    form_ = nullptr;
    StopHost();
    ConsoleTest::TearDown();
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  void StopHost() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Pumps the loop until the condition holds (bounded).
  bool PumpUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return zn::test::Eventually(
        [&] {
          Pump();
          return condition();
        },
        bound);
  }

  // The options file, then the window over it with its frames counted by code.
  TMainForm& MakeForm(const TConsoleOptions& options) {
    options.Save(Ini());
    form_ = new TMainForm({Ini(), Path("bin/halvane")});
    // As in the program, the dialogs show over the console's window.
    Application().SetMainForm(form_);
    form_->Transport().SetPort(static_cast<int32_t>(port_));
    auto handler = form_->Transport().OnFrame;
    form_->Transport().OnFrame = [this, handler](PCell frame) {
      ++Frames[TConsoleMessageReader(frame).Code()];
      handler(frame);
    };
    form_->Transport().OnConnect = [this] { ++Connects; };
    form_->Terminate = [this] { ++Terminations; };
    return *form_;
  }
  TConsoleOptions Stored(bool hidden, std::string_view password = kAdminPassword) const {
    TConsoleOptions options;
    options.StartHidden = hidden;
    options.Host = Address();
    options.Login = "admin";
    options.Password = std::string(password);
    return options;
  }
  bool LoggedIn() { return form_ != nullptr && form_->Connected() && form_->Timer().Enabled(); }
  // An engine's connection, which holds a slot of the server's client table.
  void ConnectEngine() {
    auto client = std::make_unique<TTransportClient>();
    client->Connect(Address());
    TCellPtr hello(StrToCell("client"));
    client->SendFrame(hello.get());
    engines_.push_back(std::move(client));
  }
  // The rows of the list that hold a client.
  int32_t UsedRows() {
    int32_t n = 0;
    TZnTreeItemList& rows = form_->List().Items();
    for (int32_t i = 0; i < rows.Count(); ++i)
      if (rows.GetItem(i)->TagObject != 0) ++n;
    return n;
  }

  std::map<int32_t, int32_t> Frames;
  int32_t Connects = 0;
  int32_t Terminations = 0;
  TMainForm* form_ = nullptr;

 private:
  std::string serverDir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::vector<std::unique_ptr<TTransportClient>> engines_;
};

}  // namespace zn::testing
