// Engines served by the started server: the starter with the listener of the settings on a
// free loopback port, each connection with its own server application, logging in through
// the login plug-in as the built-in "admin". A test plug-in channel raises an expected user
// error and reads through the session's seance.
#include "server/ServerClientThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omPasswords.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "server/ZnHostStarter.h"
#include "server/tests/EngineClients.h"
#include "server/tests/ServerFixture.h"
#include "session/core/ClientTable.h"
#include "session/core/SC_Plugins.h"
#include "session/core/SC_Server.h"
#include "session/transport/platform/Sockets.h"
#include "session/transport/tests/TransportTestSupport.h"
#include "shell/login/DP_Login.h"

namespace zn::test {
namespace {

// Commands of the probe's channel.
constexpr int32_t kProbeUserError = 1;  // raises an expected user error
constexpr int32_t kProbeSeance = 2;     // reads through the seance: 1 the admin's object,
                                        // 2 whether it read on the current engine

class TThreadProbePlugin : public TCoreNetworkPlugin {
  ZN_CLASS(TThreadProbePlugin, TCoreNetworkPlugin)

 public:
  void HandleCommand(int32_t command, TObjMaker&, TObjMaker* result) override {
    if (command == kProbeUserError) RaiseError("ожидаемая ошибка"_cp, true);
    if (command != kProbeSeance) return;
    auto* session = dynamic_cast<TServerSession*>(GetServerSession());
    if (session == nullptr) RaiseError("нет сессии"_cp);
    TSCSeance& seance = session->GetSeance();
    seance.Enter(false);
    seance.PushContext();
    uint32_t ido = 0;
    bool current = false;
    try {
      CheckUserLogin("admin", "", ido);
      current = &seance.Context()->DataEngine() == &GlobalTransactionEngine()->DataEngine();
    } catch (...) {
      seance.PopContext();
      seance.Leave();
      throw;
    }
    seance.PopContext();
    seance.Leave();
    result->WriteInt(1, static_cast<int32_t>(ido));
    result->WriteBool(2, current);
  }
};

class ServedClientTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    static std::once_flag registered;
    std::call_once(registered,
                   [] { GetPluginClasses().RegisterClass(TThreadProbePlugin::StaticClass()); });
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    ASSERT_NE(s, kNoSocket);
    port_ = LocalPort(s);
    ASSERT_TRUE(CloseSocket(s));
    WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) + "\n" + extraSettings_);
    PrepareStore();
    SetServerListenerFactory(MakeConfiguredListener);
    ZnHostStarter()->Start();
    ASSERT_TRUE(Eventually([] { return ZnHostStarter()->Listener()->IsBound(); }));
  }
  void TearDown() override {
    clients_.clear();
    ZnHostStarter()->Stop();
    SetServerListenerFactory(nullptr);
    ServerFolderTest::TearDown();
  }

  TEngineClient& Connect() {
    clients_.push_back(std::make_unique<TEngineClient>());
    clients_.back()->Transport.Connect("127.0.0.1:" + std::to_string(port_));
    return *clients_.back();
  }
  TClientSlot Slot(int32_t number) {
    ClientTable()->Lock();
    TClientSlot copy = ClientTable()->GetSlot(number);
    ClientTable()->Unlock();
    return copy;
  }
  size_t Count(std::string_view line) {
    size_t n = 0;
    for (const std::string& l : Lines("ClientThread")) n += l == line;
    return n;
  }
  static std::string PeerHost() {
    std::vector<TSockAddress> to;
    EXPECT_TRUE(ResolveHost("127.0.0.1", 1, to));
    return TCustomSockTransport::GetHostInfo(to.at(0)).HostName;
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int32_t UsedSlots() {
    ClientTable()->Lock();
    const int32_t used = ClientTable()->UsedCount();
    ClientTable()->Unlock();
    return used;
  }

  uint16_t port_ = 0;
  std::string extraSettings_;  // more lines of "config.ini", set before SetUp
  std::vector<std::unique_ptr<TEngineClient>> clients_;
};

TEST_F(ServedClientTest, ALoggedInClientsErrorsAreCountedByKind) {
  TEngineClient& client = Connect();
  // What the client sends after its hello, as the server should count it.
  int32_t sentFrames = 0, sentBytes = 0;
  client.Transport.Client()->OnSend = [&](PCell frame) {
    ++sentFrames;
    sentBytes += CellGetSize(frame);
  };
  client.LogIn();
  const std::string host = PeerHost();
  TErrorSnap snap;
  snap.Caption = "Ошибка"_cp;
  snap.Text = "client text";
  snap.Time = Now();
  struct TCase {
    const char* name;
    std::function<TRaised()> send;
    bool counted;
    std::string line;  // logged when counted
  };
  const std::vector<TCase> cases = {
      {"error snapshot",
       [&] {
         client.Transport.Post("SrvApp", kSrvAppErrorSnapshot, {snap.ToBlock()});
         // The post is handled before the reply of the next call.
         return Raised([&] { client.Call("SrvApp", kSrvAppClock, {}); });
       },
       true, "Клиентская ошибка "_cp + host + " 1"},
      {"unflagged failing call",
       [&] {
         return Raised([&] {
           client.Call("TAppLoginPlugin", kLoginStartSession, {"admin", "", 3, 0});
         });
       },
       true, "Серверная ошибка клиента "_cp + host + " 1"},
      {"expected user error",
       [&] { return Raised([&] { client.Call("TThreadProbePlugin", kProbeUserError, {}); }); },
       false, ""},
  };
  int32_t counted = 0;
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    const TRaised raised = tc.send();
    if (tc.counted) {
      ++counted;
      EXPECT_TRUE(Eventually([&] { return Count(tc.line) == 1; }));
    } else {
      EXPECT_TRUE(raised.UserError);
      EXPECT_EQ(raised.Message, "ожидаемая ошибка"_cp);
    }
    EXPECT_EQ(Slot(1).HandlerErrors, counted);
  }
  EXPECT_EQ(Slot(1).LoopErrors, 0);
  // Authorize, start, the post and three calls; a reply went back to each of the five calls.
  EXPECT_EQ(sentFrames, 6);
  EXPECT_EQ(Slot(1).ReceivedFrames, sentFrames);
  EXPECT_EQ(Slot(1).ReceivedBytes, sentBytes);
  EXPECT_TRUE(Eventually([&] { return Slot(1).SentFrames == 5; }));
}

TEST_F(ServedClientTest, ALoggedInClientStaysThroughADataRestartAndReadsOnTheNewEngine) {
  TEngineClient& client = Connect();
  client.LogIn();
  TObjMaker& before = client.Call("TThreadProbePlugin", kProbeSeance, {});
  const int32_t admin = before.ReadInt(1);
  EXPECT_NE(admin, 0);
  EXPECT_TRUE(before.ReadBool(2));
  ZnHostStarter()->RestartData();
  TObjMaker& after = client.Call("TThreadProbePlugin", kProbeSeance, {});
  EXPECT_EQ(after.ReadInt(1), admin);
  EXPECT_TRUE(after.ReadBool(2));
  EXPECT_EQ(Slot(1).LoopErrors, 0);
  EXPECT_EQ(Slot(1).HandlerErrors, 0);
}

TEST_F(ServedClientTest, WithoutARunningDataLayerACallIsRefusedAndNothingCounted) {
  TEngineClient& client = Connect();
  client.LogIn();
  // A data start that fails inside the restart leaves the data layer down.
  WriteSettings("SES_SESSIONCOUNT=201\n[common]\nNetworkPort=" + std::to_string(port_) + "\n");
  EXPECT_THROW(ZnHostStarter()->RestartData(), std::exception);
  ASSERT_FALSE(ZnHostStarter()->DataRunning());
  for (int i = 0; i < 5; ++i) {
    const TRaised refused = Raised([&] { client.Call("TThreadProbePlugin", kProbeSeance, {}); });
    EXPECT_EQ(refused.Message, "Сервис не запущен"_cp);
    EXPECT_TRUE(refused.UserError);
  }
  EXPECT_EQ(Slot(1).LoopErrors, 0);
  EXPECT_EQ(Slot(1).HandlerErrors, 0);
  EXPECT_FALSE(Slot(1).Thread == nullptr);
  // A restart that succeeds serves the same connection again.
  WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) + "\n");
  ZnHostStarter()->RestartData();
  EXPECT_TRUE(client.Call("TThreadProbePlugin", kProbeSeance, {}).ReadBool(2));
}

// Peers that send what is no engine's talk, beside twenty engines at work: each is dropped
// with a logged line, and the engines' calls go on without error.
class BadPeerTest : public ServedClientTest {
 protected:
  void SetUp() override {
    // Short for the peers that stall; long enough for twenty engines logging in at once on a
    // loaded machine, since it bounds their login too.
    extraSettings_ = "[server]\nframe_timeout_ms=2000\n";
    ServedClientTest::SetUp();
  }
  std::unique_ptr<TTransportClient> Raw() {
    auto client = std::make_unique<TTransportClient>();
    client->StepMs = 50;
    client->Connect(Address());
    return client;
  }
  static void Send(TTransportClient& client, const std::vector<uint8_t>& bytes) {
    // The server may have closed the connection already.
    if (!bytes.empty()) client.SendBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  static std::vector<uint8_t> Hello() {
    TCellPtr cell(StrToCell("client"));
    const uint8_t* p = cell.get();
    return std::vector<uint8_t>(p, p + CellGetSize(cell.get()));
  }
  // The server closed the connection: the next read finds its end.
  static bool Dropped(TTransportClient& client) { return client.ReadFrame() == nullptr; }
  std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_() & 0xFF);
    bytes[0] |= 1;  // never a keep-alive
    return bytes;
  }
  size_t LinesOn(std::string_view channel, std::string_view start) {
    size_t n = 0;
    for (const std::string& l : Lines(channel)) n += l.rfind(start, 0) == 0;
    return n;
  }

  std::mt19937 random_{53};
};

TEST_F(BadPeerTest, BadPeersAreDroppedWithALineWhileTheEnginesGoOn) {
  std::vector<std::unique_ptr<TMixClient>> engines;
  for (int i = 0; i < TClientTable::kDefaultCount; ++i)
    engines.push_back(std::make_unique<TMixClient>(Address(), userClassIdt_, 0, 5));
  // Forty password checks, a few at a time: seconds each on a loaded machine.
  ASSERT_TRUE(Eventually([&] {
    for (auto& e : engines)
      if (e->Calls() == 0 && e->Errors() == 0) return false;
    return true;
  }, std::chrono::seconds(120)));
  std::vector<int64_t> callsBefore;
  for (auto& e : engines) callsBefore.push_back(e->Calls());

  // Before a hello: each leaves one line of the listener.
  struct THelloCase {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const THelloCase helloCases[] = {
      {"random bytes from the first byte", RandomBytes(64)},
      {"a hello header announcing 11 bytes, 5 of them", {11, 0, 0, 8, 'c'}},
      {"a connection that never speaks", {}},
  };
  for (const THelloCase& tc : helloCases) {
    SCOPED_TRACE(tc.name);
    const size_t before = Lines("TServerThread").size();
    auto peer = Raw();
    Send(*peer, tc.bytes);
    EXPECT_TRUE(Dropped(*peer));
    EXPECT_TRUE(Eventually([&] { return Lines("TServerThread").size() == before + 1; }));
  }

  // The table is full: two hundred more engines are each refused with their lines.
  {
    std::vector<std::unique_ptr<TTransportClient>> refused;
    for (int i = 0; i < 200; ++i) {
      refused.push_back(Raw());
      Send(*refused.back(), Hello());
    }
    for (auto& peer : refused) EXPECT_TRUE(Dropped(*peer));
    EXPECT_TRUE(Eventually([&] {
      return LinesOn("ClientThread",
                     "Превышено количество одновременных подключений"_cp) +
                 LinesOn("TServerThread", "Слишком много соединений ожидают"_cp) ==
             200;
    }));
  }
  EXPECT_EQ(UsedSlots(), TClientTable::kDefaultCount);

  // One engine goes; its slot takes each of the next peers in turn, and each ends with
  // the thread's line.
  engines.back()->Stop();
  EXPECT_EQ(engines.back()->Errors(), 0) << engines.back()->FirstError();
  engines.pop_back();
  callsBefore.pop_back();
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == TClientTable::kDefaultCount - 1; }));
  std::vector<uint8_t> halfFrame = {100, 0, 0, 100};
  halfFrame.resize(50, 7);
  struct TClientCase {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const TClientCase clientCases[] = {
      {"random bytes", RandomBytes(1000)},
      {"half a frame", halfFrame},
      {"more hellos", Hello()},
  };
  const std::string line = "Client Thread: Серверная ошибка клиента "_cp;
  for (const TClientCase& tc : clientCases) {
    SCOPED_TRACE(tc.name);
    const size_t before = LinesOn("ClientThread", line);
    auto peer = Raw();
    Send(*peer, Hello());
    ASSERT_TRUE(Eventually([&] { return UsedSlots() == TClientTable::kDefaultCount; }));
    Send(*peer, tc.bytes);
    EXPECT_TRUE(Dropped(*peer));
    EXPECT_TRUE(Eventually([&] { return LinesOn("ClientThread", line) == before + 1; }));
    ASSERT_TRUE(Eventually([&] { return UsedSlots() == TClientTable::kDefaultCount - 1; }));
  }

  // The engines went on all the while.
  for (size_t i = 0; i < engines.size(); ++i) {
    const int64_t calls = engines[i]->Calls();
    EXPECT_TRUE(Eventually([&] { return engines[i]->Calls() > calls; }));
    EXPECT_GT(engines[i]->Calls(), callsBefore[i]);
    engines[i]->Stop();
    EXPECT_EQ(engines[i]->Errors(), 0) << engines[i]->FirstError();
  }
}

// Connections that said their hello but do not log in: closed once the login bound (the
// hello's, "server\frame_timeout_ms") has passed, and never in the way of a client that
// logs in.
class WaitingLoginTest : public ServedClientTest {
 protected:
  std::unique_ptr<TTransportClient> HelloOnly() {
    auto peer = std::make_unique<TTransportClient>();
    peer->StepMs = 50;
    peer->Connect(Address());
    TCellPtr hello(StrToCell("client"));
    peer->SendFrame(hello.get());
    return peer;
  }
  size_t LinesEndingWith(std::string_view tail) {
    size_t n = 0;
    for (const std::string& l : Lines("ClientThread"))
      n += l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    return n;
  }
  // The peers whose connection the server has closed: what they were sent is read, then
  // the end; no read waits.
  static size_t Closed(std::vector<std::unique_ptr<TTransportClient>>& peers) {
    size_t n = 0;
    for (auto& peer : peers) {
      // A peer that read its end once has disconnected.
      for (;;) {
        if (!peer->Connected()) {
          ++n;
          break;
        }
        PCell frame = nullptr;
        const TTransportClient::TFrameWait read = peer->ReadFrameWithin(0, frame);
        CellFree(frame);
        if (read == TTransportClient::TFrameWait::Frame) continue;
        n += read == TTransportClient::TFrameWait::Ended;
        break;
      }
    }
    return n;
  }
};

class ShortLoginBoundTest : public WaitingLoginTest {
 protected:
  void SetUp() override {
    // Long enough for the engine's login on a loaded machine.
    extraSettings_ = "[server]\nframe_timeout_ms=1000\n";
    WaitingLoginTest::SetUp();
  }
};

TEST_F(ShortLoginBoundTest, AConnectionThatDoesNotLogInIsClosedWhateverItSendsAndALoggedInOneStays) {
  TEngineClient& engine = Connect();
  engine.LogIn();
  // Each talks until the server closes the connection, at most 20 s: true when it did.
  struct TCase {
    const char* name;
    std::function<bool(TTransportClient&)> talk;
  };
  static constexpr int32_t kLongest = 20000;
  // What the server sends before it closes is read and dropped.
  auto closedWithin = [](TTransportClient& peer, int32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      PCell frame = nullptr;
      const TTransportClient::TFrameWait read =
          peer.ReadFrameWithin(static_cast<int32_t>(std::max<int64_t>(0, left.count())), frame);
      CellFree(frame);
      if (read != TTransportClient::TFrameWait::Frame)
        return read == TTransportClient::TFrameWait::Ended;
    }
  };
  const TCase cases[] = {
      {"silent", [&](TTransportClient& peer) { return closedWithin(peer, kLongest); }},
      {"keep-alives every 50 ms",
       [&](TTransportClient& peer) {
         peer.KeepAliveAfterMs = 50;
         return closedWithin(peer, kLongest);
       }},
      {"refused calls",
       [](TTransportClient& peer) {
         const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongest);
         for (uint32_t id = 1; std::chrono::steady_clock::now() < end; ++id) {
           TCellPtr frame(MakeFrame(TMsg{"SrvApp", kSrvAppClock, id, false, "", false, {}}));
           if (!peer.SendBuffer(frame.get(), CellGetSize(frame.get()))) return true;
           TCellPtr reply(peer.ReadFrame());
           if (!reply) return true;
         }
         return false;
       }},
  };
  const std::string line = " не вошел в систему за 1000 мс - отключаем"_cp;
  size_t closed = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    auto peer = HelloOnly();
    EXPECT_TRUE(c.talk(*peer)) << "the server closed the connection";
    // The bound counts whole milliseconds of the tick, so it can end up to one tick
    // before a full 1000 ms of the finer clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(999));
    ++closed;
    EXPECT_TRUE(Eventually([&] { return LinesEndingWith(line) == closed; }));
    EXPECT_TRUE(Eventually([&] { return UsedSlots() == 1; }));
  }
  // The engine logged in before the first of them came: it is served on.
  EXPECT_EQ(CheckedCall(engine, TMixCall::Clock), "");
  EXPECT_EQ(Slot(1).LoopErrors, 0);
}

TEST_F(WaitingLoginTest, ConnectionsThatDoNotLogInGiveTheirSlotsToClientsThatDo) {
  std::vector<std::unique_ptr<TTransportClient>> peers;
  for (int32_t i = 0; i < TClientTable::kDefaultCount; ++i) peers.push_back(HelloOnly());
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == TClientTable::kDefaultCount; }));
  const std::string given = " не вошел в систему, его слот отдан новому подключению - отключаем"_cp;
  for (size_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    TEngineClient& engine = Connect();
    EXPECT_NO_THROW(engine.LogIn());
    EXPECT_EQ(CheckedCall(engine, TMixCall::Clock), "");
    EXPECT_TRUE(Eventually([&] { return Closed(peers) == n; }));
    EXPECT_TRUE(Eventually([&] { return LinesEndingWith(given) == n; }));
    EXPECT_EQ(UsedSlots(), TClientTable::kDefaultCount);
  }
  EXPECT_EQ(Count("Превышено количество одновременных подключений. Отключаем клиента "_cp), 0u);
}

// Wrong passwords from many connections at once: at most a few hashes run at a time, each
// attempt is refused, and a connection's next attempt waits out the pause after its
// refusal.
TEST_F(ServedClientTest, LoginsAtOnceRunAFewPasswordHashesAtATimeAndKeepThePause) {
  constexpr int32_t kClients = 12;
  PasswordHashGate().ResetPeaks();
  std::atomic<int32_t> connected{0};
  std::atomic<bool> go{false};
  std::mutex lock;
  std::vector<std::string> problems;  // guarded by lock
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kClients; ++i) {
    threads.emplace_back([&] {
      auto note = [&](const std::string& problem) {
        std::lock_guard<std::mutex> guard(lock);
        problems.push_back(problem);
      };
      try {
        TEngineClient client;
        client.Transport.Connect(Address());
        ++connected;
        while (!go.load()) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        for (int attempt = 0; attempt < 2; ++attempt) {
          const TRaised refused = Raised([&] { client.Authorize("admin", "wrong"); });
          if (refused.Message != "Ошибка авторизации"_cp) note("refusal: " + refused.Message);
        }
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kLoginPauseMs))
          note("the second attempt came before the pause ended");
        client.Transport.Disconnect();
      } catch (const std::exception& e) {
        note(e.what());
      }
    });
  }
  const bool ready = Eventually([&] { return connected.load() == kClients; });
  go = true;
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(ready);
  EXPECT_TRUE(problems.empty()) << problems.front();
  const TFairGate::TLoad load = PasswordHashGate().Load();
  EXPECT_LE(load.PeakInside, kMaxPasswordHashesAtOnce);
  EXPECT_GT(load.PeakWaiting, 0) << "the attempts overlapped and some waited their turn";
  EXPECT_EQ(load.Inside, 0);
  EXPECT_EQ(load.Waiting, 0);
}

}  // namespace
}  // namespace zn::test
