// The starter over a real data layer in a start folder of its own, with a stand-in
// listener that records what the starter asks of it.
#include "server/ZnHostStarter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "server/ServerHost.h"
#include "server/tests/ServerFixture.h"

namespace zn::test {
namespace {

struct TListenerRecord {
  int Made = 0, Started = 0, Stopped = 0;
  bool Bound = false;
};

class TRecordingListener : public TServerListener {
 public:
  explicit TRecordingListener(TListenerRecord& record) : record_(record) { ++record_.Made; }
  void Start() override {
    ++record_.Started;
    record_.Bound = true;
  }
  void Stop() override {
    ++record_.Stopped;
    record_.Bound = false;
  }
  bool IsBound() const override { return record_.Bound; }
  bool IsListening() const override { return record_.Bound; }

 private:
  TListenerRecord& record_;
};

class StarterTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    SetServerListenerFactory([this] { return std::make_unique<TRecordingListener>(listener_); });
  }
  void TearDown() override {
    Starter().Stop();
    SetServerListenerFactory(nullptr);
    ServerFolderTest::TearDown();
  }
  TZnHostStarter& Starter() { return *ZnHostStarter(); }
  void Touch(std::string_view name) { WriteBytes(Path(name), {'x'}); }
  // The stored options block as (name, cell type, value text) entries, in order.
  std::vector<std::string> StoredOptions() {
    TConfigStore store(kServerOptionsStore);
    PCell block = store.ReadCell(kServerOptionsValue);
    if (block == nullptr) return {};
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
    std::vector<std::string> entries;
    EXPECT_EQ(maker->ReadCell(1), nullptr);
    for (int32_t i = 2; i <= maker->ChildCount(0); ++i) {
      maker->Enter(i);
      PCell value = maker->ReadCell(2);
      std::string text = maker->ReadStr(1) + " " + std::to_string(CellGetType(value)) + " ";
      if (CellGetType(value) == CELL_BOOL) {
        int32_t bits = 0;
        std::memcpy(&bits, CellGetData(value), sizeof bits);
        text += std::to_string(bits);
      } else {
        text += maker->ReadStr(2);
      }
      entries.push_back(text);
      maker->Leave();
    }
    return entries;
  }
  static std::string ErrorOf(const std::function<void()>& f, bool* userError = nullptr) {
    try {
      f();
    } catch (const EZnException& e) {
      if (userError) *userError = e.UserError;
      return e.what();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  TListenerRecord listener_;
};

TEST_F(StarterTest, StartDropsStaleCommandFilesAndStopStoresTheDefaultOptions) {
  PrepareStore();
  Touch("stop.command");
  Touch("cancel.command");
  Starter().Start();
  EXPECT_TRUE(Starter().IsStarted());
  EXPECT_FALSE(FileExists(Path("stop.command")));
  EXPECT_FALSE(FileExists(Path("cancel.command")));
  EXPECT_TRUE(DataStarter()->IsStarted());
  EXPECT_EQ(listener_.Made, 1);
  EXPECT_EQ(listener_.Started, 1);
  ASSERT_NE(ServOpts(), nullptr);
  EXPECT_EQ(ServOpts()->AutoRestartTimes, "");
  EXPECT_FALSE(ServOpts()->AutoRestartEnabled);
  EXPECT_TRUE(StoredOptions().empty());

  Starter().Stop();
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_EQ(listener_.Stopped, 1);
  EXPECT_EQ(ServOpts(), nullptr);
  const std::vector<std::string> expected = {
      "AutoRestartEnabled " + std::to_string(CELL_BOOL) + " 0",
      "AutoRestartTimes " + std::to_string(CELL_STR) + " "};
  EXPECT_EQ(StoredOptions(), expected);
}

TEST_F(StarterTest, RepeatedAndEarlyCallsDoNothingAndAStopLeavesTheRegistryUsable) {
  PrepareStore();
  bool userError = false;
  EXPECT_EQ(ErrorOf([&] { Starter().RestartData(); }, &userError), "Сервис не запущен"_cp);
  EXPECT_TRUE(userError);
  Starter().Stop();
  EXPECT_TRUE(StoredOptions().empty());

  Starter().Start();
  Starter().Start();
  EXPECT_EQ(listener_.Made, 1);
  Starter().Stop();
  Starter().Stop();
  EXPECT_EQ(listener_.Stopped, 1);

  // The options stored by the first stop come back at the next start in this process.
  Starter().Start();
  ASSERT_NE(ServOpts(), nullptr);
  ServOpts()->Lock();
  ServOpts()->AutoRestartTimes = "03:00:00";
  ServOpts()->AutoRestartEnabled = true;
  ServOpts()->Unlock();
  Starter().Stop();
  Starter().Start();
  ASSERT_NE(ServOpts(), nullptr);
  EXPECT_EQ(ServOpts()->AutoRestartTimes, "03:00:00");
  EXPECT_TRUE(ServOpts()->AutoRestartEnabled);
  EXPECT_EQ(listener_.Made, 3);
}

TEST_F(StarterTest, AFailingDataStartLeavesNoListenerAndRefusesRequests) {
  // No designer start: the data carries no metadata.
  const std::string error = ErrorOf([&] { Starter().Start(); });
  EXPECT_EQ(error, "В базе данных отсутствую метаданные"_cp);
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_EQ(listener_.Made, 0);
  EXPECT_FALSE(listener_.Bound);
  EXPECT_EQ(Starter().Listener(), nullptr);
  EXPECT_EQ(ServOpts(), nullptr);
  bool userError = false;
  EXPECT_EQ(ErrorOf([&] { Starter().BeginRequest(); }, &userError), "Сервис не запущен"_cp);
  EXPECT_TRUE(userError);
  // Once the data has its metadata the same starter starts.
  PrepareStore();
  Starter().Start();
  EXPECT_TRUE(Starter().IsStarted());
  EXPECT_EQ(listener_.Started, 1);
}

TEST_F(StarterTest, RestartDataGetsThroughEightBusyReadersAndRequestsGoOnAfterIt) {
  PrepareStore();
  Starter().Start();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> served{0};
  std::atomic<int64_t> refused{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        try {
          Starter().BeginRequest();
        } catch (const EZnException&) {
          ++refused;
          continue;
        }
        // A request reads the data layer while it holds the lock.
        if (GlobalTransactionEngine() == nullptr) ++refused;
        ++served;
        Starter().EndRequest();
      }
    });
  }
  ASSERT_TRUE(Eventually([&] { return served.load() > 100; }));
  // A lock that let shared holders in ahead of a waiting exclusive one would hold the
  // restart back for as long as the readers run; a restart that gets through ends while
  // they still do, however slow a loaded machine makes the restart itself.
  const auto begin = std::chrono::steady_clock::now();
  const auto restart = std::async(std::launch::async, [&] { Starter().RestartData(); });
  const bool inTime = restart.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - begin;
  // Readers holding the lock shared kept arriving all along.
  const int64_t servedAtEnd = served.load();
  ASSERT_TRUE(Eventually([&] { return served.load() > servedAtEnd + 100; }));
  stop = true;
  for (std::thread& t : readers) t.join();
  restart.wait();
  EXPECT_TRUE(inTime) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(DataStarter()->IsStarted());
  const std::vector<std::string> expected = {"Data restart begin ...", "DStarter.Stop...",
                                             "DStarter.Start...", "Data restart end"};
  EXPECT_EQ(Lines("ZnHostStarter"), expected);
}

TEST_F(StarterTest, AFailedDataStartInsideRestartRefusesRequestsUntilARestartSucceeds) {
  PrepareStore();
  Starter().Start();
  // The data layer cannot start again while a setting refuses its parameters.
  WriteSettings("SES_SESSIONCOUNT=201\n");
  EXPECT_EQ(ErrorOf([&] { Starter().RestartData(); }), "Error SES_SESSIONCOUNT. Value must be  5..200");
  EXPECT_TRUE(Starter().IsStarted());
  EXPECT_FALSE(Starter().DataRunning());
  bool userError = false;
  EXPECT_EQ(ErrorOf([&] { Starter().BeginRequest(); }, &userError), "Сервис не запущен"_cp);
  EXPECT_TRUE(userError);
  // The refused request left the lock free: a restart takes it exclusive.
  WriteSettings("");
  Starter().RestartData();
  Starter().BeginRequest();
  EXPECT_NE(GlobalTransactionEngine(), nullptr);
  Starter().EndRequest();
  Starter().Stop();
  EXPECT_FALSE(DataStarter()->IsStarted());
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

using ServerTitleSettingsTest = ServerFolderTest;

TEST_F(ServerTitleSettingsTest, TheTitleFollowsTheCaptionAndTheApplicationTitleSettings) {
  struct TCase {
    const char* ini;
    const char* title;
  } cases[] = {
      {"", "ZnHost"},
      {"[common]\nAppTitle=X\n", "ZnHost / X"},
      {"[common]\nAppTitle=X\nServerCaption=S\n", "S / X"},
  };
  for (const TCase& c : cases) {
    WriteSettings(c.ini);
    EXPECT_EQ(ServerTitleFromSettings(), c.title) << c.ini;
  }
}

}  // namespace
}  // namespace zn::test
