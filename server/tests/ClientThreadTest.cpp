// The client thread over real loopback connections through the listener and the server's
// "client" plug-in, with a stand-in server side: a server transport whose test channel
// answers, fails or raises past the transport, and an injected clock for the error-rate
// rule.
#include "server/ServerClientThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "server/tests/ListeningFixture.h"
#include "session/core/ClientTable.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn::test {
namespace {

// Commands of the stand-in's channel "Test".
constexpr int32_t kAnswerSlot = 1;     // answers the thread's slot
constexpr int32_t kFailHandler = 2;    // the handler raises (answered with the error)
constexpr int32_t kFailExpected = 3;   // the handler raises an expected user error
constexpr int32_t kClientSnapshot = 4; // stands for a client's error snapshot
// Handled in Dispatch before the transport sees the frame. The tests send it with call id 0, since
// no reply would come back.
constexpr int32_t kRaisePastTransport = 5;  // the dispatch itself fails: a loop error

// Splits errors into two kinds. One raised inside the handler stays within the transport, which
// answers with its text; one raised in Dispatch itself leaves to the caller. The slot counts them
// apart, as HandlerErrors and LoopErrors.
class TStandInDispatcher : public TClientDispatcher {
 public:
  explicit TStandInDispatcher(TClientThread& thread) : thread_(thread) {
    transport_.SetClient(thread.Connection());
    // The capture refers to the thread object itself, not to the constructor's parameter, so it
    // stays valid as long as the thread outlives this dispatcher.
    transport_.OnError = [&thread](const std::exception& e) { thread.ServerError(e); };
    transport_.RegisterHandler(
        "Test",
        [this](int32_t command, TObjMaker&, TObjMaker* result) {
          switch (command) {
            case kAnswerSlot:
              result->WriteInt(1, thread_.Slot());
              break;
            case kFailHandler:
              // RaiseError leaves by exception, so no break is needed before the next case.
              RaiseError("сбой обработчика"_cp);
            case kFailExpected:
              RaiseError("ожидаемая ошибка"_cp, true);
            case kClientSnapshot:
              // The handler returns normally here, so the reply carries an empty error text
              // although the slot's HandlerErrors goes up.
              thread_.ClientError();
              break;
            default:
              break;
          }
        },
        nullptr);
  }
  void Dispatch(PCell frame) override {
    TObjMaker request;
    request.SetObj(frame);
    if (request.ReadInt(MSG_COMMAND) == kRaisePastTransport) RaiseError("сбой прохода"_cp);
    transport_.Dispatch(frame);
  }

 private:
  TClientThread& thread_;
  TServCoreTransport transport_;
};

// What one call brought back, and the bytes both ways.
struct TCallResultText {
  bool Answered = false;
  std::string Error;
  int32_t Value = 0;
  // Sizes of the message cells, summed by the tests and compared with the slot's ReceivedBytes and
  // SentBytes.
  int32_t SentBytes = 0, ReadBytes = 0;
};

// Sends one message and blocks for its reply. Answered stays false for a one-way call and when the
// connection yields no frame, so a test can tell silence from an answer holding an error.
TCallResultText CallTest(TTransportClient& client, int32_t command, uint32_t callId) {
  TCallResultText out;
  TCellPtr request(MakeFrame(TMsg{"Test", command, callId, false, "", false, {}}));
  out.SentBytes = CellGetSize(request.get());
  client.SendFrame(request.get());
  // Call id 0 marks a one-way message; reading here would wait for a reply that is not sent.
  if (callId == 0) return out;
  TCellPtr reply(client.ReadFrame());
  if (!reply) return out;
  out.Answered = true;
  out.ReadBytes = CellGetSize(reply.get());
  TObjMaker maker;
  maker.SetObj(reply.get());
  out.Error = maker.ReadStr(MSG_ERROR_TEXT);
  // A reply may come without parameters, and Value then stays 0.
  if (maker.ChildCount(0) >= MSG_PARAMS) {
    maker.StepInto(MSG_PARAMS);
    out.Value = maker.ReadInt(1);
  }
  return out;
}

class ClientThreadTest : public ListeningTest {
 protected:
  void SetUp() override {
    ListeningTest::SetUp();
    // The clock is static and keeps its value from one test to the next, so each test sets it
    // back.
    clockMs_ = 0;
    SetClientThreadHooks({[](TClientThread& t) -> std::unique_ptr<TClientDispatcher> {
                            return std::make_unique<TStandInDispatcher>(t);
                          },
                          [] { return clockMs_.load(); }});
  }
  void TearDown() override {
    // The base class tears down first, with the hooks still set, so they are not taken from under
    // whatever it shuts down.
    ListeningTest::TearDown();
    SetClientThreadHooks({});
  }

  // A connection that said "client" and has its slot.
  std::unique_ptr<TTransportClient> Connect() {
    // Returns once the hello is sent, without waiting for the server. A test that needs the slot
    // filled makes a call first, because the answer comes from the client's own thread.
    auto client = Dial();
    SendText(*client, "client");
    return client;
  }
  // Copies the slot under the table's lock, as client threads change it meanwhile. The copy does
  // not follow later changes, so waiting loops call this again each time.
  TClientSlot Slot(int32_t number) {
    ClientTable()->Lock();
    TClientSlot copy = ClientTable()->GetSlot(number);
    ClientTable()->Unlock();
    return copy;
  }
  int32_t UsedSlots() {
    ClientTable()->Lock();
    const int32_t used = ClientTable()->UsedCount();
    ClientTable()->Unlock();
    return used;
  }
  // Lines of "ClientThread" that match the pattern.
  size_t Matching(const std::string& pattern) {
    const std::regex re(pattern);
    size_t n = 0;
    // regex_match needs the whole line to fit, so a pattern for part of a line carries its own
    // ".*", and the trailing spaces in the patterns matter.
    for (const std::string& l : Lines("ClientThread")) n += std::regex_match(l, re);
    return n;
  }
  static std::string PeerHost() {
    std::vector<TSockAddress> to;
    EXPECT_TRUE(ResolveHost("127.0.0.1", 1, to));
    // The loopback's host name depends on the machine, so it is looked up rather than written
    // down. With no address found, at() throws instead of reading past the end.
    return TCustomSockTransport::GetHostInfo(to.at(0)).HostName;
  }

  // Static so that the hook can read it without a capture, atomic because client threads read it
  // while the test sets it.
  static inline std::atomic<int64_t> clockMs_{0};
};

const std::string kTime = "[0-9]{2}:[0-9]{2}:[0-9]{2}";

TEST_F(ClientThreadTest, ErrorRateRule) {
  struct TCase {
    const char* name;
    int32_t limit;
    std::vector<int64_t> times;  // of successive errors, ms
    int cutAt;                   // 1-based error that cuts, 0: none
  };
  // The expected cuts fit a count that rises by one per error, returns to 0 after a gap over 1000
  // ms, and cuts once above the limit. For the second case with limit 2: 5000 gives 1, 6500 gives
  // 0, then 1, 2, and 3 at 6800, the fifth error. A gap of exactly 1000 still counts as fast.
  const TCase cases[] = {
      {"three within a second each", 2, {5000, 6000, 7000}, 3},
      {"a pause sets the count to 0", 2, {5000, 6500, 6600, 6700, 6800}, 5},
      {"a gap just over a second", 2, {5000, 6000, 7001, 7500, 8000}, 0},
      {"limit 1", 1, {0, 10}, 2},
      {"limit 0 never cuts", 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140,
                                 150, 160, 170, 180, 190},
       0},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TErrorRate rate;
    int cut = 0;
    // Stops at the first cut, so cut holds its 1-based position, or 0 when the times run out.
    for (size_t i = 0; i < tc.times.size() && cut == 0; ++i)
      if (rate.Note(tc.times[i], tc.limit)) cut = static_cast<int>(i) + 1;
    EXPECT_EQ(cut, tc.cutAt);
  }
}

TEST_F(ClientThreadTest, AClientIsLoggedCountedAndReleased) {
  StartListener();
  WaitListening();
  const std::string host = PeerHost();
  auto client = Connect();
  // The first call also waits for the slot to be filled.
  int32_t sent = 0, read = 0;
  const int kCalls = 5;
  // Ids start at 1, because 0 would make the call one-way.
  for (int i = 1; i <= kCalls; ++i) {
    const TCallResultText r = CallTest(*client, kAnswerSlot, static_cast<uint32_t>(i));
    ASSERT_TRUE(r.Answered);
    EXPECT_EQ(r.Value, 1);
    sent += r.SentBytes;
    read += r.ReadBytes;
  }
  const std::string info = "ID: [0-9]+ " + host + "/127\\.0\\.0\\.1 1 ";
  EXPECT_TRUE(Eventually([&] { return Count("ClientThread", "Клиент подключается"_cp) == 1; }));
  EXPECT_TRUE(
      Eventually([&] { return Matching(kTime + " " + "Клиент подключился: "_cp + info) == 1; }));
  // The client can hold the last reply before the server has counted it, so the counters are read
  // only after this wait.
  EXPECT_TRUE(Eventually([&] { return Slot(1).SentFrames == kCalls; }));
  TClientSlot slot = Slot(1);
  EXPECT_TRUE(slot.Used);
  EXPECT_EQ(slot.HostName(), host);
  EXPECT_EQ(slot.IP(), "127.0.0.1");
  EXPECT_NE(slot.Thread, nullptr);
  EXPECT_GT(slot.ConnectTime, 0);
  // The hello is not among the counted frames or bytes: five calls give exactly five.
  EXPECT_EQ(slot.ReceivedFrames, kCalls);
  EXPECT_EQ(slot.ReceivedBytes, sent);
  EXPECT_EQ(slot.SentBytes, read);

  // A failing handler and a client's error snapshot count; an expected user error and a
  // one-way message that fails nowhere do not.
  struct TCase {
    const char* name;
    int32_t command;
    const char* error;  // of the reply
    const char* line;   // logged on "ClientThread", or nullptr
  };
  const TCase cases[] = {
      {"failing handler", kFailHandler, "сбой обработчика", "Серверная ошибка клиента "},
      {"expected user error", kFailExpected, "ожидаемая ошибка", nullptr},
      {"client's error snapshot", kClientSnapshot, "", "Клиентская ошибка "},
  };
  int32_t handlerErrors = 0;
  uint32_t callId = 100;
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    const TCallResultText r = CallTest(*client, tc.command, ++callId);
    ASSERT_TRUE(r.Answered);
    // The literals are UTF-8 in the source while replies and log lines are in CP1251, hence the
    // conversion before comparing.
    EXPECT_EQ(r.Error, Utf8ToCp1251(tc.error));
    if (tc.line) {
      ++handlerErrors;
      const std::string line = Utf8ToCp1251(tc.line) + host + " 1";
      EXPECT_TRUE(Eventually([&] { return Count("ClientThread", line) == 1; }));
    }
    // The count runs on across the cases: 1 after the failing handler, still 1 after the expected
    // error, 2 after the snapshot.
    EXPECT_EQ(Slot(1).HandlerErrors, handlerErrors);
  }
  EXPECT_EQ(Slot(1).LoopErrors, 0);

  client->Disconnect();
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 0; }));
  EXPECT_TRUE(
      Eventually([&] { return Matching(kTime + " " + "Клиент отключился: "_cp + info) == 1; }));
}

TEST_F(ClientThreadTest, AFullTableRefusesTheNextClientAndAFreedSlotIsGivenAgain) {
  StartListener();
  WaitListening();
  std::vector<std::unique_ptr<TTransportClient>> clients;
  for (int32_t i = 1; i <= TClientTable::kDefaultCount; ++i) {
    clients.push_back(Connect());
    // Waiting for each answer before the next connection fixes the order, so client i holds slot
    // i.
    ASSERT_EQ(CallTest(*clients.back(), kAnswerSlot, 1).Value, i);
  }
  // One more: three lines, and the connection closes.
  auto extra = Connect();
  EXPECT_TRUE(Dropped(*extra));
  EXPECT_TRUE(Eventually([&] {
    return Count("ClientThread",
                 "Превышено количество одновременных подключений. Отключаем клиента "_cp) == 1;
  }));
  EXPECT_TRUE(Eventually([&] {
    // The refused client was given no slot, so its line has an empty host and address and the
    // number 0.
    return Matching(kTime + " " + "Клиент отключился: "_cp + "ID: [0-9]+ / 0 ") == 1;
  }));
  // Twenty accepted clients and the refused one: this line is logged before the table is found
  // full.
  EXPECT_TRUE(Eventually([&] { return Count("ClientThread", "Клиент подключается"_cp) == 21; }));
  EXPECT_EQ(UsedSlots(), 20);

  // Slot 7's client leaves; the next connection gets 7, counted from zero.
  CallTest(*clients[6], kFailHandler, 2);
  // The failed call just above leaves an error counted in slot 7, so the zero checked later shows
  // that the slot was cleared for its new owner.
  clients[6]->Disconnect();
  // Without this wait the next connection could still meet a full table and be refused.
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 19; }));
  auto next = Connect();
  EXPECT_EQ(CallTest(*next, kAnswerSlot, 1).Value, 7);
  const TClientSlot slot = Slot(7);
  EXPECT_EQ(slot.ReceivedFrames, 1);
  EXPECT_EQ(slot.HandlerErrors, 0);

  // Stopping the listener ends every client thread; each gives its slot back.
  listener_->Stop();
  // Checked without waiting: the slots must already be free when Stop returns.
  EXPECT_EQ(UsedSlots(), 0);
  // Replaces the client that left by itself, so the loop below checks only connections that the
  // stop had to close.
  clients[6] = std::move(next);
  for (auto& c : clients) EXPECT_TRUE(Dropped(*c));
}

TEST_F(ClientThreadTest, ServerErrorsTooFastCutTheConnectionOff) {
  struct TCase {
    const char* name;
    const char* settings;
    std::vector<int64_t> times;  // of successive loop errors, ms
    bool cut;                    // at the last one
  };
  // Same rule as in ErrorRateRule, here through a real connection. After the pause at 11500 the
  // count is 0, so 11700 brings it to 2 and the connection lives; the error at 11800 makes it 3
  // and cuts.
  const TCase cases[] = {
      {"default: third within a second each", "", {10000, 11000, 12000}, true},
      {"a pause starts again at 0", "", {10000, 11500, 11600, 11700}, false},
      {"then one more", "", {10000, 11500, 11600, 11700, 11800}, true},
      {"limit 0: twenty in a second",
       "[server]\nclient_thread_max_errors_persecond=0\n",
       {10000, 10050, 10100, 10150, 10200, 10250, 10300, 10350, 10400, 10450, 10500, 10550,
        10600, 10650, 10700, 10750, 10800, 10850, 10900, 10950},
       false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Written before the listener starts, and each case starts a new one, so the limit applies
    // from its first connection.
    WriteSettings(tc.settings);
    StartListener();
    WaitListening();
    auto client = Connect();
    ASSERT_EQ(CallTest(*client, kAnswerSlot, 1).Value, 1);
    int32_t errors = 0;
    for (int64_t t : tc.times) {
      // Set before the message goes out, so the thread finds this time when it notes the error.
      clockMs_ = t;
      CallTest(*client, kRaisePastTransport, 0);
      ++errors;
      // The thread has taken the error before the clock moves on (or has ended).
      ASSERT_TRUE(Eventually([&] { return Slot(1).LoopErrors == errors || !Slot(1).Used; }));
    }
    const std::string errorLine = "Client Thread: Серверная ошибка клиента "_cp + PeerHost() + " 1";
    // Each error is logged, the one that cuts included.
    EXPECT_TRUE(Eventually([&] { return Count("ClientThread", errorLine) == tc.times.size(); }));
    const std::string autoOff = kTime + " " + "Клиентский поток начал автовыключение: "_cp +
                                "ID: [0-9]+ .* 1 ";
    if (tc.cut) {
      EXPECT_TRUE(Dropped(*client));
      EXPECT_TRUE(Eventually([&] { return Matching(autoOff) == 1; }));
    } else {
      EXPECT_TRUE(CallTest(*client, kAnswerSlot, 2).Answered);
      EXPECT_EQ(Matching(autoOff), 0u);
    }
    client->Disconnect();
    listener_->Stop();
    listener_.reset();
    // The last line must arrive before the record is emptied, or it would be counted in the next
    // case.
    EXPECT_TRUE(Eventually([&] { return Matching(".*Клиент отключился.*"_cp) == 1; }));
    rec_.Reset();
  }
}

TEST_F(ClientThreadTest, AFrameTheConnectionCannotCarryEndsItAtOnce) {
  // Keeps the stalled frame's wait short; the same 200 appears in the expected reason.
  WriteSettings("[server]\nframe_timeout_ms=200\n");
  StartListener();
  WaitListening();
  const std::string host = PeerHost();
  TCellPtr strCell(StrToCell("не сообщение"_cp));
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;  // after the hello; the peer then stays silent
    const char* reason;          // the start of the logged reason
  };
  // The first bytes give the length: the reason names 2, so the 100 in the fourth byte is not part
  // of it. The second case announces 40 and sends two bytes more, then nothing. The third is a
  // well-formed string cell, with no reason text checked.
  const TCase cases[] = {
      {"a length that cannot be a frame", {2, 0, 0, 100}, "Недопустимая длина кадра 2"},
      {"a frame whose rest stalls", {40, 0, 0, 100, 1, 2}, "Нет данных кадра в течение 200 мс"},
      {"a frame that is not a message", Bytes(strCell.get()), ""},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    rec_.Reset();
    auto client = Connect();
    ASSERT_EQ(CallTest(*client, kAnswerSlot, 1).Value, 1);
    SendRaw(*client, tc.bytes);
    EXPECT_TRUE(Dropped(*client));
    // The slot must be free again so that the next case also gets number 1, which its log prefix
    // expects.
    ASSERT_TRUE(Eventually([&] { return UsedSlots() == 0; }));
    const std::string prefix =
        "Client Thread: Серверная ошибка клиента "_cp + host + " 1: " + Utf8ToCp1251(tc.reason);
    auto logged = [&] {
      size_t n = 0;
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix.
      for (const std::string& l : Lines("ClientThread")) n += l.rfind(prefix, 0) == 0;
      return n;
    };
    EXPECT_TRUE(Eventually([&] { return logged() == 1; }));
    EXPECT_TRUE(Eventually([&] { return Matching(".*Клиент отключился.*"_cp) == 1; }));
    // These errors end the connection directly, without the line that the error-rate rule logs.
    EXPECT_EQ(Matching(kTime + " " + "Клиентский поток начал автовыключение: .*"_cp), 0u);
  }
}

TEST_F(ClientThreadTest, AServerSideThatCannotBeBuiltEndsTheConnection) {
  // Replaces the hooks from SetUp before the listener starts. The dispatcher's maker raises, and
  // the clock is left empty.
  SetClientThreadHooks({[](TClientThread&) -> std::unique_ptr<TClientDispatcher> {
                          RaiseError("нет приложения"_cp);
                        },
                        {}});
  StartListener();
  WaitListening();
  auto client = Connect();
  EXPECT_TRUE(Dropped(*client));
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 0; }));
  EXPECT_TRUE(Eventually([&] {
    // The number 1 in the line shows that the slot was already taken when building failed, so it
    // has to be released on this path too.
    return Count("ClientThread",
                 "Client Thread: "_cp + PeerHost() + " 1: " + "нет приложения"_cp) == 1;
  }));
  EXPECT_TRUE(
      Eventually([&] { return Matching(kTime + " " + "Клиент отключился: .* 1 "_cp) == 1; }));
  EXPECT_EQ(Count("ClientThread", "Клиент подключается"_cp), 1u);
  // The failure comes after the "connecting" line and before the "connected" one, so a client can
  // be logged as leaving without having been logged as connected.
  EXPECT_EQ(Matching(".*Клиент подключился.*"_cp), 0u);
}

}  // namespace
}  // namespace zn::test
