// The listener over real loopback sockets: hello dispatch to connect plug-ins (a stand-in
// "client" plug-in that echoes frames on a thread of its own), the server plug-ins before
// listening, a taken port, hellos that never come, a burst of connects held by the
// listening queue, and Stop with connected clients.
#include "server/ServerListener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "server/ServerClientThread.h"
#include "server/tests/ListeningFixture.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {
namespace {

// --- Server plug-ins whose Activate the running test decides -------------------------

std::mutex gActivateLock;
// Guarded by gActivateLock: called by every test plug-in's Activate with its class name.
std::function<void(std::string_view)> gOnActivate;

void ActivateHook(std::string_view name) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard<std::mutex> guard(gActivateLock);
    hook = gOnActivate;
  }
  if (hook) hook(name);
}

class TListenTestPluginA : public TServerPlugin {
  ZN_CLASS(TListenTestPluginA, TServerPlugin)
 public:
  void Activate() override { ActivateHook(ClassName()); }
};
class TListenTestPluginB : public TServerPlugin {
  ZN_CLASS(TListenTestPluginB, TServerPlugin)
 public:
  void Activate() override { ActivateHook(ClassName()); }
};

// --- The stand-in "client" plug-in -----------------------------------------------------

struct TEchoCounters {
  std::atomic<int32_t> Made{0}, Freed{0}, FreedWhileBound{0};
};
TEchoCounters gEcho;
std::atomic<TServerListener*> gListener{nullptr};

class TEchoThread : public TClientThreadCustom {
 public:
  TEchoThread() { ++gEcho.Made; }
  ~TEchoThread() override {
    TServerListener* listener = gListener.load();
    if (listener && listener->IsBound()) ++gEcho.FreedWhileBound;
    ++gEcho.Freed;
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      std::unique_ptr<uint8_t, TCellFree> frame(Connection()->ReadFrame());
      if (!frame) return;
      Connection()->SendFrame(frame.get());
    }
  }
};

class TEchoConnectPlugin : public TConnectPluginCustom {
 public:
  bool Connect(TClientConnectInfo& info) override {
    if (info.Hello != "client") return false;
    auto thread = std::make_unique<TEchoThread>();
    thread->SetConnection(std::move(info.Connection));
    info.Thread = TClientThreadCustom::Launch(std::move(thread));
    return true;
  }
};

const std::string kUnknown = "Неизвестный протокол клиента - отключаем"_cp;

class ListenerTest : public ListeningTest {
 protected:
  void SetUp() override {
    ListeningTest::SetUp();
    static std::once_flag registered;
    std::call_once(registered, [] {
      GetServerPluginClasses().RegisterClasses(
          {&TListenTestPluginA::StaticClass(), &TListenTestPluginB::StaticClass()});
    });
    RegisterConnectPlugin("client", [] { return std::make_unique<TEchoConnectPlugin>(); });
    gEcho.Made = gEcho.Freed = gEcho.FreedWhileBound = 0;
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
    gListener = nullptr;
    listener_.reset();
    // The server's own "client" plug-in again, in its place.
    RegisterClientConnectPlugin();
    {
      std::lock_guard<std::mutex> guard(gActivateLock);
      gOnActivate = nullptr;
    }
    ListeningTest::TearDown();
  }

  void StartListener(int32_t frameTimeoutMs = 30000) {
    ListeningTest::StartListener(frameTimeoutMs);
    gListener = listener_.get();
  }

  // A text frame goes out and comes back.
  static bool Echoes(TTransportClient& client, std::string_view text) {
    SendText(client, text);
    std::unique_ptr<uint8_t, TCellFree> reply(client.ReadFrame());
    return reply && CellToStr(reply.get()) == text;
  }
};

TEST_F(ListenerTest, HelloGoesToTheHandlerThatClaimsItOthersAreRefused) {
  StartListener();
  WaitListening();
  const std::vector<uint8_t> intCell = [] {
    std::unique_ptr<uint8_t, TCellFree> cell(IntToCell(7));
    const uint8_t* p = cell.get();
    return std::vector<uint8_t>(p, p + CellGetSize(cell.get()));
  }();
  struct TCase {
    const char* name;
    std::function<void(TTransportClient&)> send;  // empty: close before any frame
    bool taken;
  };
  const std::vector<TCase> cases = {
      {"client", [](TTransportClient& c) { SendText(c, "client"); }, true},
      {"capitals", [](TTransportClient& c) { SendText(c, "Client"); }, false},
      {"Console", [](TTransportClient& c) { SendText(c, "Console"); }, false},
      {"not a text", [&](TTransportClient& c) { SendRaw(c, intCell); }, false},
      {"keep-alive then client",
       [](TTransportClient& c) {
         SendRaw(c, {0, 0, 0, 0});
         SendText(c, "client");
       },
       true},
  };
  size_t refused = 0;
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto client = Dial();
    tc.send(*client);
    if (tc.taken) {
      EXPECT_TRUE(Echoes(*client, "one"));
      EXPECT_TRUE(Echoes(*client, "two"));
    } else {
      EXPECT_TRUE(Dropped(*client));
      ++refused;
      EXPECT_TRUE(Eventually([&] { return Count("TServerThread", kUnknown) == refused; }));
    }
  }
  // A connection that closes before its first frame counts as an empty hello.
  {
    auto client = Dial();
    client->Disconnect();
  }
  EXPECT_TRUE(Eventually([&] { return Count("TServerThread", kUnknown) == refused + 1; }));
  // Both taken connections had a thread; each ended when its peer left.
  EXPECT_EQ(gEcho.Made.load(), 2);
  EXPECT_TRUE(Eventually([] { return TClientThreads::Instance().Count() == 0; }));
}

TEST_F(ListenerTest, ServerPluginsActivateInListOrderBeforeTheListeningLine) {
  const std::string line = Format("Сервер слушает соединения на %d порту"_cp, {port_});
  struct TCase {
    const char* raising;  // the plug-in whose Activate raises, or nullptr
  };
  for (const TCase tc : {TCase{nullptr}, TCase{"TListenTestPluginA"}}) {
    SCOPED_TRACE(tc.raising ? tc.raising : "none");
    std::vector<std::string> activated;
    std::vector<size_t> linesBefore;
    {
      std::lock_guard<std::mutex> guard(gActivateLock);
      gOnActivate = [&](std::string_view name) {
        activated.emplace_back(name);
        linesBefore.push_back(Count("ServerThread", line));
        if (tc.raising && name == tc.raising) RaiseError("Нет инструмента"_cp);
      };
    }
    const size_t before = Count("ServerThread", line);
    StartListener();
    if (!tc.raising) {
      WaitListening();
      EXPECT_TRUE(Eventually([&] { return Count("ServerThread", line) == before + 1; }));
      EXPECT_EQ(activated, (std::vector<std::string>{"TListenTestPluginA", "TListenTestPluginB"}));
      EXPECT_EQ(linesBefore, (std::vector<size_t>{before, before}));
    } else {
      EXPECT_TRUE(Eventually([&] {
        return Count("ServerThread", "TListenTestPluginA: "_cp + std::string("Нет инструмента"_cp)) == 1;
      }));
      EXPECT_EQ(activated, std::vector<std::string>{"TListenTestPluginA"});
      EXPECT_FALSE(listener_->IsListening());
      EXPECT_FALSE(listener_->IsBound());
      EXPECT_EQ(Count("ServerThread", line), before);
    }
    listener_->Stop();
    listener_.reset();
  }
}

TEST_F(ListenerTest, TakenPortIsRetriedAfterAPauseUntilItIsFree) {
  TSocketHandle holder = ListenSocket(LoopbackAddress(AF_INET, port_), 1);
  ASSERT_NE(holder, kNoSocket);
  const std::string failure =
      "Не удалось занять локальный адрес"_cp + std::string("\rWSAEADDRINUSE (10048)");
  StartListener();
  ASSERT_TRUE(Eventually([&] { return Count("ServerThread", failure) >= 2; }));
  EXPECT_FALSE(listener_->IsBound());
  // Every failure line is a failed pass; nothing else is logged between them.
  for (const std::string& l : Lines("ServerThread"))
    if (l.find("Сервер слушает"_cp) == std::string::npos) {
      EXPECT_EQ(l, failure);
    }
  ASSERT_TRUE(CloseSocket(holder));
  WaitListening();
  auto client = Dial();
  SendText(*client, "client");
  EXPECT_TRUE(Echoes(*client, "after"));
}

TEST_F(ListenerTest, HellosThatDoNotComeHoldOnlyTheirOwnConnection) {
  StartListener(300);
  WaitListening();
  auto silent = Dial();
  auto half = Dial();
  SendRaw(*half, {11, 0, 0, 8, 'c', 'l', 'i'});
  auto huge = Dial();
  SendRaw(*huge, {0xD0, 0x07, 0, 8, 'x'});  // announces 2,000 bytes
  // A good client is served while the others wait.
  auto good = Dial();
  SendText(*good, "client");
  EXPECT_TRUE(Echoes(*good, "served"));
  EXPECT_TRUE(Dropped(*huge));
  EXPECT_TRUE(Dropped(*silent));
  EXPECT_TRUE(Dropped(*half));
  const std::string timedOut =
      Format("Клиент не прислал приветствие за %d мс - отключаем"_cp, {300});
  EXPECT_TRUE(Eventually([&] { return Count("TServerThread", timedOut) == 2; }));
  EXPECT_TRUE(Eventually([&] {
    return Count("TServerThread",
                 Format("Неверная длина приветствия клиента (%d) - отключаем"_cp, {2000})) == 1;
  }));
  EXPECT_TRUE(Echoes(*good, "still"));
}

// Many clients that connect at once, before the server takes any of them from its queue
// (a burst of logins while the accepting thread is busy), all get their connection: the
// listening queue holds them, where a short queue drops the surplus connection attempts.
TEST(TransportServerTest, ABurstOfConnectsBeforeAnyIsAcceptedIsHeldWhole) {
  TSocketHandle probe = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
  ASSERT_NE(probe, kNoSocket);
  const uint16_t port = LocalPort(probe);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(CloseSocket(probe));
  TTransportServer server;
  server.Port = port;
  // One connection is accepted, so that the server listens; the burst then waits in its
  // queue, since nothing accepts any more.
  std::unique_ptr<TTransportClient> first;
  std::thread acceptor([&] { first = server.Accept(); });
  ASSERT_TRUE(Eventually([&] { return server.Listening(); }));
  const TSockAddress address = LoopbackAddress(AF_INET, port);
  TSocketHandle opener = OpenStreamSocket(AF_INET);
  ASSERT_NE(opener, kNoSocket);
  ASSERT_TRUE(ConnectSocket(opener, address));
  acceptor.join();
  ASSERT_NE(first, nullptr);

  constexpr int kBurst = 32;
  std::vector<TSocketHandle> burst;
  for (int i = 0; i < kBurst; ++i) {
    const TSocketHandle s = OpenStreamSocket(AF_INET);
    ASSERT_NE(s, kNoSocket);
    burst.push_back(s);
    const int flags = ::fcntl(s, F_GETFL);
    ASSERT_GE(flags, 0);
    ASSERT_EQ(::fcntl(s, F_SETFL, flags | O_NONBLOCK), 0);
    const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&address.Storage), address.Length);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  int connected = 0;
  for (TSocketHandle s : burst) {
    pollfd p{s, POLLOUT, 0};
    // A queued connection completes at once; a dropped attempt is retried only after a
    // second, so two seconds tell them apart.
    const int ready = ::poll(&p, 1, 2000);
    ASSERT_GE(ready, 0) << std::strerror(errno);
    int error = 0;
    socklen_t length = sizeof error;
    if (ready == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      ++connected;
  }
  EXPECT_EQ(connected, kBurst);
  for (TSocketHandle s : burst) EXPECT_TRUE(CloseSocket(s));
  EXPECT_TRUE(CloseSocket(opener));
  first.reset();
  server.Close();
  server.Release();
}

TEST_F(ListenerTest, AtMostSixtyFourConnectionsAwaitTheirHello) {
  StartListener();
  WaitListening();
  std::vector<std::unique_ptr<TTransportClient>> silent;
  for (size_t i = 0; i < kMaxWaitingConnections; ++i) silent.push_back(Dial());
  const std::string full = "Слишком много соединений ожидают приветствия - отключаем"_cp;
  // A connect can complete before the server takes it from its queue, so wait until all
  // are taken; the next one is then over the bound.
  ASSERT_TRUE(Eventually([&] { return listener_->WaitingCount() == kMaxWaitingConnections; }));
  auto extra = Dial();
  // The server may have closed it already, so the hello may not go out at all.
  const uint8_t hello[] = {11, 0, 0, 8, 'c', 'l', 'i', 'e', 'n', 't', 0};
  const bool sent = extra->SendBuffer(hello, sizeof hello);
  SCOPED_TRACE(sent ? "hello sent" : "hello refused");
  EXPECT_TRUE(Dropped(*extra));
  // Log lines are written by the channel's own thread: read them back by polling.
  EXPECT_TRUE(Eventually([&] { return Count("TServerThread", full) == 1; }));
  // One waiting connection leaves: its slot is free again.
  silent.front()->Disconnect();
  EXPECT_TRUE(Eventually([&] { return Count("TServerThread", kUnknown) == 1; }));
  // The line can be written before the slot is given back: wait for the slot itself.
  ASSERT_TRUE(
      Eventually([&] { return listener_->WaitingCount() == kMaxWaitingConnections - 1; }));
  auto good = Dial();
  SendText(*good, "client");
  EXPECT_TRUE(Echoes(*good, "in"));
}

TEST_F(ListenerTest, StopEndsEveryConnectionBeforeTheListeningSocket) {
  for (bool clientsLeaving : {false, true}) {
    SCOPED_TRACE(clientsLeaving ? "clients leaving meanwhile" : "clients connected");
    gEcho.Made = gEcho.Freed = gEcho.FreedWhileBound = 0;
    StartListener();
    WaitListening();
    std::vector<std::unique_ptr<TTransportClient>> clients;
    for (int i = 0; i < 5; ++i) {
      clients.push_back(Dial());
      SendText(*clients.back(), "client");
      ASSERT_TRUE(Echoes(*clients.back(), "hi"));
    }
    EXPECT_EQ(TClientThreads::Instance().Count(), 5);
    if (clientsLeaving)
      for (auto& c : clients) c->Disconnect();
    listener_->Stop();
    EXPECT_EQ(gEcho.Made.load(), 5);
    EXPECT_EQ(gEcho.Freed.load(), 5);
    EXPECT_EQ(TClientThreads::Instance().Count(), 0);
    if (!clientsLeaving) {
      EXPECT_EQ(gEcho.FreedWhileBound.load(), 5);
      for (auto& c : clients) EXPECT_TRUE(Dropped(*c));
    }
    // The port is free again.
    TSocketHandle probe = ListenSocket(LoopbackAddress(AF_INET, port_), 1);
    EXPECT_NE(probe, kNoSocket);
    if (probe != kNoSocket) {
      EXPECT_TRUE(CloseSocket(probe));
    }
    gListener = nullptr;
    listener_.reset();
  }
}

// The starter with the listener of the settings: it listens on "common\NetworkPort" while
// started; a start that fails on data without metadata leaves the port free.
TEST_F(ListenerTest, TheStarterListensOnTheConfiguredPortWhileStarted) {
  SetServerListenerFactory(MakeConfiguredListener);
  WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) + "\n");
  auto portIsFree = [&] {
    TSocketHandle probe = ListenSocket(LoopbackAddress(AF_INET, port_), 1);
    return probe != kNoSocket && CloseSocket(probe);
  };
  EXPECT_THROW(ZnHostStarter()->Start(), std::exception);
  EXPECT_FALSE(ZnHostStarter()->IsStarted());
  EXPECT_TRUE(portIsFree());

  PrepareStore();
  ZnHostStarter()->Start();
  ASSERT_TRUE(Eventually([] { return ZnHostStarter()->Listener()->IsBound(); }));
  auto client = Dial();
  SendText(*client, "client");
  EXPECT_TRUE(Echoes(*client, "through the starter"));
  ZnHostStarter()->Stop();
  EXPECT_TRUE(Dropped(*client));
  EXPECT_TRUE(portIsFree());
}

}  // namespace
}  // namespace zn::test
