// The client transport over TCP against a test server on a free loopback port:
// connecting, calls served inside the wait, one-way messages through the loop, a lost
// connection, time-outs and damaged frames.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn {
namespace {

using test::MakeFrame;
using test::TClientOnLoop;
using test::TTestListener;

// Commands of the test server's channel "Srv".
enum : int32_t {
  cmdEcho = 1,      // result 1 = parameter 1
  cmdCallBack = 2,  // calls the client's "Cl" 10 with parameter 1, then answers "back:" + it
  cmdPostBack = 3,  // one-way: posts parameter 1 messages "Cl" 20 with their numbers
  cmdClose = 4,     // ends the connection without an answer
  cmdHold = 5,      // answers once the test releases it
  cmdNest = 6,      // calls the client's "Cl" 11, then answers "outer:" + its result
  // This number appears in the error text that a test below expects, so renumbering the commands
  // changes that text.
  cmdFailEmpty = 7,  // raises an exception without text, of the kind parameter 1 names
};

// The kinds of exception without text that cmdFailEmpty raises.
enum : int32_t { failPlain = 0, failUserError = 1, failForeign = 2 };

// A server whose connections serve "Srv"; counts the requests it handled.
class TTestServer {
 public:
  // The listener runs the closure for each connection, so every client gets a server transport
  // with its own "Srv" handler, while the counters are shared by all of them.
  TTestServer()
      : listener_([this](TTransportClient& c) {
          test::ServeChannels(c, [this, &c](TServCoreTransport& server) { Setup(server, c); });
        }) {}

  std::string Address() const { return listener_.Address(); }
  TTestListener& Listener() { return listener_; }
  // Atomic because handlers run in the server's threads while the test reads it. It is raised
  // before the command is looked at, so failing and closing requests count too.
  std::atomic<int32_t> Requests{0};
  std::atomic<bool> Released{false};

 private:
  void Setup(TServCoreTransport& server, TTransportClient& connection) {
    server.RegisterHandler(
        "Srv",
        [this, &server, &connection](int32_t command, TObjMaker& params, TObjMaker* result) {
          ++Requests;
          switch (command) {
            case cmdEcho:
              if (result) result->WriteStr(1, params.ReadStr(1));  // a one-way echo: none
              break;
            case cmdCallBack: {
              const std::string text = params.ReadStr(1);
              // The client is still waiting for the answer to cmdCallBack when this call reaches
              // it, so it has to serve "Cl" from within that wait or both ends would block.
              const std::string back = server.Call("Cl", 10, {text}).ReadStr(1);
              result->WriteStr(1, "back:" + back);
              break;
            }
            case cmdPostBack: {
              const int32_t count = params.ReadInt(1);
              for (int32_t i = 0; i < count; ++i) server.Post("Cl", 20, {i});
              break;
            }
            case cmdClose:
              connection.Disconnect();
              break;
            case cmdNest:
              result->WriteStr(1, "outer:" + server.Call("Cl", 11, {}).ReadStr(1));
              break;
            case cmdFailEmpty:
              if (params.ReadInt(1) == failForeign) throw std::runtime_error("");
              // Both kinds end in a throw, so control never runs on into cmdHold.
              throw EZnException("", params.ReadInt(1) == failUserError);
            case cmdHold:
              // Holds the answer back until the test sets Released, which lets the test place the
              // reply after its own time-out.
              EXPECT_TRUE(test::Eventually([this] { return Released.load(); }));
              result->WriteStr(1, "late");
              break;
          }
        },
        nullptr);
  }

  // Declared last, so it is built after the counters its handlers use and destroyed before them.
  TTestListener listener_;
};

// A client and a server in one process, joined by real sockets. The client's handlers run in the
// test's thread, inside a waiting call or from the loop, so the vectors and lost_ need no lock.
// TearDown ends the client first, then the listener.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start();
    InitSysLog(0, "transport-test.log", "");
  }
  void TearDown() override {
    client_.Transport.Disconnect();
    server_.Listener().Stop();
    log_.Stop();
  }
  // Connects the client and registers its channel "Cl".
  void Connect() {
    client_.Transport.OnDisconnect = [this] { ++lost_; };
    // Registered before Connect, so a message that arrives right after connecting already finds
    // its handler.
    client_.Transport.RegisterHandler(
        "Cl",
        [this](int32_t command, TObjMaker& params, TObjMaker* result) {
          clientThreads_.push_back(std::this_thread::get_id());
          if (command == 10) result->WriteStr(1, params.ReadStr(1) + "!");
          if (command == 20) posted_.push_back(params.ReadInt(1));
          // A call of its own while the server's call waits for this handler.
          if (command == 11) {
            // Here three calls are open at once: the client's cmdNest, the server's "Cl" 11 and
            // this echo. The one-way echo after it reaches the server with a null result and is
            // counted as a request as well.
            const std::string inner = client_.Transport.Call("Srv", cmdEcho, {"inner"}).ReadStr(1);
            client_.Transport.Post("Srv", cmdEcho, {"one-way"});
            result->WriteStr(1, inner);
          }
        },
        nullptr);
    client_.Transport.Connect(server_.Address());
  }

  test::LogRecorder log_;
  TTestServer server_;
  TClientOnLoop client_;
  std::vector<std::thread::id> clientThreads_;
  std::vector<int32_t> posted_;
  int lost_ = 0;
};

TEST_F(NetworkTest, ARequestOfTheServerIsServedInTheWaitingThread) {
  Connect();
  EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"эхо"_cp}).ReadStr(1), "эхо"_cp);
  // The server sends "x" to "Cl" 10, the client returns "x!" and the server puts "back:" in front.
  // The echo call before it never reaches "Cl", hence one recorded thread.
  EXPECT_EQ(client_.Transport.Call("Srv", cmdCallBack, {"x"}).ReadStr(1), "back:x!");
  ASSERT_EQ(clientThreads_.size(), 1u);
  EXPECT_EQ(clientThreads_[0], std::this_thread::get_id());
  EXPECT_EQ(client_.Transport.QueuedCount(), 0) << "nothing went to the loop";
}

TEST_F(NetworkTest, CallsNestToAnyDepthOnBothEnds) {
  Connect();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client_.Transport.Call("Srv", cmdNest, {}).ReadStr(1), "outer:inner");
  }
  // Frames of one connection are handled in order, so once this is answered the earlier one-way
  // echoes have been counted too.
  EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"after"}).ReadStr(1), "after");
  // Three rounds of three requests and the final echo make 10.
  EXPECT_EQ(server_.Requests, 3 * 3 + 1) << "each nesting: outer, inner, one-way";
  EXPECT_EQ(client_.Transport.QueuedCount(), 0);
  EXPECT_EQ(client_.Loop.PostedCount(), 0);
}

// With no call waiting, a received frame is queued and a task posted to the loop. The handler runs
// only when the test processes the loop, so it stays in that thread and not in the receiving one.
TEST_F(NetworkTest, AOneWayMessageWithNoCallWaitingGoesToTheLoop) {
  Connect();
  client_.Transport.Post("Srv", cmdPostBack, {int32_t{1}});
  ASSERT_TRUE(test::Eventually([&] { return client_.Transport.QueuedCount() == 1; }));
  EXPECT_TRUE(posted_.empty()) << "not before the loop runs";
  EXPECT_EQ(client_.Loop.PostedCount(), 1);
  client_.Loop.ProcessMessages();
  EXPECT_EQ(posted_, std::vector<int32_t>{0});
  EXPECT_EQ(client_.Transport.QueuedCount(), 0);
}

// Messages queued in the loop before a call are handled before the ones that come while
// the call waits: the handlers see them in the order the server sent them.
TEST_F(NetworkTest, MessagesQueuedBeforeACallAreHandledBeforeTheOnesThatComeDuringIt) {
  Connect();
  client_.Transport.Post("Srv", cmdPostBack, {int32_t{2}});
  ASSERT_TRUE(test::Eventually([&] { return client_.Transport.QueuedCount() == 2; }));
  ASSERT_TRUE(posted_.empty());
  // The server posts one more message (numbered 0 again) before it replies to this call.
  client_.Transport.Call("Srv", cmdPostBack, {int32_t{1}});
  // The first 0 and 1 were queued before the call, the last 0 came during it. The call itself
  // works off the queue, as the loop was never run here.
  EXPECT_EQ(posted_, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(client_.Transport.QueuedCount(), 0);
}

// Once kMaxQueuedFrames frames are queued, the client stops taking more from the socket until the
// loop has handled some. The total must stay above that limit, or nothing would be held back. At
// the end every number from 0 to 9999 has arrived once and in order.
TEST_F(NetworkTest, AFloodOfOneWayMessagesWaitsInTheSocketWhileTheLoopIsFull) {
  Connect();
  const int32_t total = 10000;
  client_.Transport.Post("Srv", cmdPostBack, {total});
  ASSERT_TRUE(
      test::Eventually([&] { return client_.Transport.QueuedCount() == kMaxQueuedFrames; }));
  EXPECT_EQ(client_.Loop.PostedCount(), kMaxQueuedFrames);
  EXPECT_TRUE(posted_.empty());
  // A stalled transfer then fails the size check below instead of looping for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (posted_.size() < static_cast<size_t>(total) &&
         std::chrono::steady_clock::now() < deadline) {
    EXPECT_LE(client_.Transport.QueuedCount(), kMaxQueuedFrames);
    client_.Loop.HandleMessage(100);
  }
  ASSERT_EQ(posted_.size(), static_cast<size_t>(total));
  for (int32_t i = 0; i < total; ++i) ASSERT_EQ(posted_[static_cast<size_t>(i)], i);
  EXPECT_EQ(client_.Transport.QueuedCount(), 0);
  EXPECT_EQ(client_.Transport.QueuedBytes(), 0);
}

// The loss shows in two places: the waiting call raises at once, while OnDisconnect comes through
// the loop and needs it to run. A Disconnect afterwards must not report the same loss again.
TEST_F(NetworkTest, TheServerClosingWhileACallWaitsEndsItAndTheLoopHearsOfItOnce) {
  Connect();
  EXPECT_EQ(test::ErrorOf([&] { client_.Transport.Call("Srv", cmdClose, {}); }),
            "Разрыв соединения"_cp);
  ASSERT_TRUE(test::Eventually([&] {
    client_.Loop.ProcessMessages();
    return lost_ == 1;
  }));
  EXPECT_FALSE(client_.Transport.IsConnected());
  client_.Transport.Disconnect();
  client_.Loop.ProcessMessages();
  EXPECT_EQ(lost_, 1);
}

// OnDisconnect stands for a loss, not for the client's own Disconnect. Running the loop gives a
// wrongly queued report the chance to show up before lost_ is checked.
TEST_F(NetworkTest, DisconnectReportsNothingAndAllowsANewConnection) {
  Connect();
  client_.Transport.Disconnect();
  client_.Loop.ProcessMessages();
  EXPECT_EQ(lost_, 0);
  EXPECT_FALSE(client_.Transport.IsConnected());
  client_.Transport.Connect(server_.Address());
  EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"again"}).ReadStr(1), "again");
}

// A handler that fails with an exception without text is still answered as a failure:
// the reply names the channel and keeps the exception's user-error flag.
TEST_F(NetworkTest, AHandlerFailingWithoutTextIsAnsweredAsAFailureNamingTheChannel) {
  Connect();
  struct TCase {
    const char* name;
    int32_t kind;
    bool userError;
  };
  const TCase cases[] = {
      {"an unexpected error", failPlain, false},
      {"an expected user error", failUserError, true},
      {"an exception of another family", failForeign, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TRaised raised =
        test::Raised([&] { client_.Transport.Call("Srv", cmdFailEmpty, {c.kind}); });
    // The transport builds this text itself from the channel and the command number, 7 for
    // cmdFailEmpty. A foreign exception carries no flag, so it counts as unexpected.
    EXPECT_EQ(raised.Message, "Ошибка без текста в обработчике канала 'Srv' (команда 7)"_cp);
    EXPECT_EQ(raised.UserError, c.userError);
  }
  EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"after"}).ReadStr(1), "after");
}

// The reply of a call that timed out arrives later: logged and dropped, no handler runs
// and nothing is answered.
TEST_F(NetworkTest, ACallThatGetsNoReplyInTimeEndsAndItsLateReplyIsDropped) {
  Connect();
  client_.Transport.CallTimeoutMs = 200;
  std::atomic<int> sent{0};
  client_.Transport.Client()->OnSend = [&](PCell) { ++sent; };
  EXPECT_EQ(test::ErrorOf([&] { client_.Transport.Call("Srv", cmdHold, {}); }),
            "Не дождались ответа"_cp);
  EXPECT_EQ(sent, 1);
  // Set only after the call has given up, so the reply is certain to be late. With no call waiting
  // it goes to the loop, which finds that nobody awaits it.
  server_.Released = true;
  ASSERT_TRUE(test::Eventually([&] { return client_.Transport.QueuedCount() == 1; }));
  client_.Loop.ProcessMessages();
  EXPECT_TRUE(clientThreads_.empty()) << "no handler ran";
  EXPECT_EQ(sent, 1) << "nothing answered";
  EXPECT_EQ(log_.Lines("Transport").size(), 1u);
  // The next call is answered at once; a loaded machine must not make it time out.
  client_.Transport.CallTimeoutMs = 30000;
  EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"next"}).ReadStr(1), "next");
  EXPECT_EQ(server_.Requests, 2);
}

// --- Connecting ------------------------------------------------------------------------

// A start folder of its own with a configuration that names the network port.
class ConnectingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start();
    InitSysLog(0, "transport-test.log", "");
    oldDir_ = GetCurrentDir();
    // The call yields an unused name by creating a file, which has to go before a folder can take
    // that name.
    dir_ = CreatePrivateTempFile("", "net", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    ASSERT_TRUE(SetCurrentDir(dir_));
    // Must follow the change of folder, so that the start folder is the new one, where
    // SetNetworkPort writes its configuration.
    RememberStartDir();
  }
  // The order matters: the process leaves the folder before it is removed, and the configuration
  // is registered again only after the old start folder is back. The error_code keeps a failed
  // removal from throwing.
  void TearDown() override {
    log_.Stop();
    SetCurrentDir(oldDir_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }
  void SetNetworkPort(uint16_t port) {
    const std::string text = "[common]\nNetworkPort=" + std::to_string(port) + "\n";
    test::WriteBytes(ConcatPath(dir_, "config2.ini"),
                     std::vector<uint8_t>(text.begin(), text.end()));
    UnregisterAppConfig();
    // Registering again makes the port just written take effect, since a configuration registered
    // earlier may hold the old one.
    RegisterAppConfig();
  }
  static TTestListener::TServe Hello() {
    return [](TTransportClient& c) { TCellPtr hello(c.ReadFrame()); };
  }
  test::LogRecorder log_;
  std::string oldDir_, dir_;
};

// Two listeners tell the two sources of the port apart. After the second connect byAddress still
// stands at 1, so the port of the first address was not carried over.
TEST_F(ConnectingTest, APortPartWinsOverTheSettingAndAHostAloneUsesIt) {
  TTestListener byAddress(Hello()), bySetting(Hello());
  SetNetworkPort(bySetting.Port());
  TClientOnLoop client;
  client.Transport.Connect("127.0.0.1:" + std::to_string(byAddress.Port()));
  EXPECT_EQ(client.Transport.Client()->Port, byAddress.Port());
  ASSERT_TRUE(test::Eventually([&] { return byAddress.Accepted() == 1; }));
  client.Transport.Disconnect();
  client.Transport.Connect("127.0.0.1");
  ASSERT_TRUE(test::Eventually([&] { return bySetting.Accepted() == 1; }));
  EXPECT_EQ(byAddress.Accepted(), 1);
  client.Transport.Disconnect();
}

// The port must be a whole number from 1 to 65535 with nothing around it: "12x" and " 1" fail as
// text, 70000 and 0 by range. The setting names a live listener, so falling back to it would show
// as an accepted connection.
TEST_F(ConnectingTest, APortPartThatIsNoNumberIsRefusedBeforeAnythingConnects) {
  TTestListener listener(Hello());
  SetNetworkPort(listener.Port());
  for (std::string port : {"abc", "12x", "", "70000", "-1", "0", " 1"}) {
    SCOPED_TRACE(port);
    TClientOnLoop client;
    EXPECT_EQ(test::ErrorOf([&] { client.Transport.Connect("127.0.0.1:" + port); }),
              "Неверный номер порта '"_cp + port + "'");
    EXPECT_FALSE(client.Transport.IsConnected());
    EXPECT_EQ(client.Transport.Client(), nullptr);
  }
  EXPECT_EQ(listener.Accepted(), 0);
}

// Nothing listens on the port that FreePort returns. The text carries 10061, the Winsock code for
// a refused connection, and the error is not marked as the user's.
TEST_F(ConnectingTest, NoListenerGivesTheRefusedConnectionError) {
  TClientOnLoop client;
  try {
    client.Transport.Connect("127.0.0.1:" + std::to_string(test::FreePort()));
    ADD_FAILURE() << "connected";
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Connect\rСервер по указанному адресу не доступен (10061)"_cp);
    EXPECT_FALSE(e.UserError);
  }
  EXPECT_FALSE(client.Transport.IsConnected());
}

// Both the transport and the client object inside it refuse, and the refusal leaves the first
// connection as it was.
TEST_F(ConnectingTest, ASecondConnectIsRefused) {
  TTestListener listener(Hello());
  TClientOnLoop client;
  client.Transport.Connect(listener.Address());
  EXPECT_EQ(test::ErrorOf([&] { client.Transport.Connect(listener.Address()); }),
            "Соединение уже установлено"_cp);
  EXPECT_TRUE(client.Transport.IsConnected());
  EXPECT_EQ(test::ErrorOf([&] { client.Transport.Client()->Connect(listener.Address()); }),
            "Соединение уже установлено"_cp);
  client.Transport.Disconnect();
}

TEST_F(ConnectingTest, AConnectThatTakesLongerThanTwoSecondsIsLogged) {
  TTestListener listener(Hello());
  struct Case {
    uint32_t took;
    bool logged;
  } cases[] = {{2500, true}, {1500, false}, {2000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took);
    log_.Reset();
    // The first reading starts the measure, every later one is `took` later.
    std::atomic<int> readings{0};
    TClientOnLoop client;
    // The ticks replace real waiting: 1000 at the start, then 1000 + 2500 = 3500, a difference of
    // 2500 that is logged. Exactly 2000 is not, so the limit itself still passes as quick.
    client.Transport.TickSource = [&] { return readings++ == 0 ? 1000u : 1000u + c.took; };
    client.Transport.Connect(listener.Address());
    const std::vector<std::string> lines = log_.Lines("Connect");
    if (c.logged) {
      EXPECT_EQ(lines,
                std::vector<std::string>{"Внимание: Соединение происходило долго: 2500 мсек"_cp});
    } else {
      EXPECT_TRUE(lines.empty());
    }
    client.Transport.Disconnect();
  }
}

// --- Damaged frames ------------------------------------------------------------------------

// Frames that are whole on the wire but no message; each ends its connection.
std::vector<std::pair<std::string, std::vector<uint8_t>>> DamagedFrames() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // A sound reply to call 1, the id of a fresh client's first call. Undamaged it would be
  // accepted, so a refusal is due to the change made to it.
  TCellPtr good(MakeFrame({"Cl", 1, 1, true, "", false, {"x"}}));
  std::vector<uint8_t> bytes = test::Bytes(good.get());

  std::vector<uint8_t> type = bytes;
  // Byte 3 is the top byte of the block's header, where its type is kept.
  type[3] = 101;
  cases.emplace_back("a type byte other than 100", type);

  std::vector<uint8_t> past = bytes;
  const uint32_t size = static_cast<uint32_t>(past.size());
  PutU32(past.data() + 4, size - 4);                      // the root at the last 4 bytes
  // The header claims 0x100 = 256 bytes where only these 4 are left, so a reader has to compare a
  // child's size with the block's end before following it.
  PutU32(past.data() + size - 4, (254u << 24) | 0x100u);  // a NODE running past the end
  cases.emplace_back("a child running past the block's end", past);

  auto build = [](const std::function<void(TObjMaker&)>& fill) {
    auto m = TObjMaker::CreateNew();
    fill(*m);
    TCellPtr frame(m->ExtractObj(true));
    return test::Bytes(frame.get());
  };
  // From here on the blocks are well formed and break the rules of a message instead. The channel
  // name has to be a string.
  cases.emplace_back("child 1 an INT", build([](TObjMaker& m) {
                       m.WriteInt(1, 5);
                       m.WriteInt(2, 1);
                     }));
  // A one-way message leaves the id out, so a stored 0 is not accepted as a way to write it.
  cases.emplace_back("child 4 a 0", build([](TObjMaker& m) {
                       m.WriteStr(1, "Cl");
                       m.WriteInt(2, 1);
                       m.WriteInt(4, 0);
                       m.WriteBool(5, true);
                     }));
  // Id and reply flag go together: with the id alone a request could not be told from a reply.
  cases.emplace_back("child 4 without 5", build([](TObjMaker& m) {
                       m.WriteStr(1, "Cl");
                       m.WriteInt(2, 1);
                       m.WriteInt(4, 1);
                     }));
  return cases;
}

TEST_F(NetworkTest, ADamagedFrameEndsOnlyItsConnectionAndTheWaitingCall) {
  Connect();  // the other connection, which goes on
  for (const auto& [what, bytes] : DamagedFrames()) {
    SCOPED_TRACE(what);
    log_.Reset();
    // A server that answers the first request with the damaged frame.
    TTestListener damaging([&bytes = bytes](TTransportClient& c) {
      TCellPtr hello(c.ReadFrame());
      TCellPtr request(c.ReadFrame());
      EXPECT_TRUE(c.SendBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
    });
    TClientOnLoop victim;
    int victimLost = 0, handled = 0;
    victim.Transport.OnDisconnect = [&] { ++victimLost; };
    victim.Transport.RegisterHandler(
        "Cl", [&](int32_t, TObjMaker&, TObjMaker*) { ++handled; }, nullptr);
    victim.Transport.Connect(damaging.Address());
    // The call ends as if the connection had been lost; the reason is found in the single log
    // line. "Cl" never runs, although some of the frames name it.
    EXPECT_EQ(test::ErrorOf([&] { victim.Transport.Call("Srv", cmdEcho, {"x"}); }),
              "Разрыв соединения"_cp);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(log_.Lines("Transport").size(), 1u);
    ASSERT_TRUE(test::Eventually([&] {
      victim.Loop.ProcessMessages();
      return victimLost == 1;
    }));
    EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"alive"}).ReadStr(1), "alive");
  }
}

// A raw socket takes the client's part, since damaged bytes have to follow a proper first frame.
// Waiting for Finished to rise by one shows that the server has ended this connection before the
// log is read.
TEST_F(NetworkTest, TheServerRefusesADamagedFrameAndEndsThatConnectionOnly) {
  Connect();
  for (const auto& [what, bytes] : DamagedFrames()) {
    SCOPED_TRACE(what);
    log_.Reset();
    const int32_t finished = server_.Listener().Finished();
    std::vector<TSockAddress> to;
    ASSERT_TRUE(ResolveHost("127.0.0.1", server_.Listener().Port(), to));
    TSocketHandle raw = OpenStreamSocket(AF_INET);
    ASSERT_TRUE(ConnectSocket(raw, to[0]));
    ASSERT_TRUE(test::WriteAll(raw, test::HexBytes("0B 00 00 08 63 6C 69 65 6E 74 00")));
    ASSERT_TRUE(test::WriteAll(raw, bytes));
    // The server closes the connection: the raw end reads its end.
    EXPECT_TRUE(test::ReadBytes(raw, 1).empty());
    CloseSocket(raw);
    ASSERT_TRUE(test::Eventually([&] { return server_.Listener().Finished() == finished + 1; }));
    EXPECT_EQ(log_.Lines("Transport").size(), 1u);
    EXPECT_EQ(client_.Transport.Call("Srv", cmdEcho, {"alive"}).ReadStr(1), "alive");
  }
  // One "alive" echo per case is all that was counted, so no damaged frame reached the handler.
  EXPECT_EQ(server_.Requests, static_cast<int32_t>(DamagedFrames().size()));
}

}  // namespace
}  // namespace zn
