// The frames on the wire: hello, keep-alives, the socket options and what a reader
// refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn {
namespace {

using test::HexBytes;

// Checks the transport's byte stream over real loopback TCP connections. A frame starts with four
// bytes, low byte first: three of length, which counts these four as well, and one of type; four
// zero bytes are a keep-alive. Most tests hold one end as a raw socket, write or read bytes there,
// and see what the TTransportClient at the other end returns, logs and keeps as its reason for
// ending. Tests of time replace the reader's tick source and shorten its wait step, so that long
// silences pass quickly.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start();
    InitSysLog(0, "transport-test.log", "");
  }
  void TearDown() override { log_.Stop(); }
  test::LogRecorder log_;
};

// A reader over one end of a loopback pair; the test writes raw bytes to the other.
struct TRawPeer {
  // The reader takes over one socket of the pair, while the other stays with this struct and is
  // closed by it.
  TRawPeer() {
    test::TSocketPair pair = test::TcpPair();
    reader.Attach(pair.A);
    raw = pair.B;
  }
  // A test that closes raw itself sets it to kNoSocket, so that the same handle is not closed a
  // second time here, when it might already belong to another socket.
  ~TRawPeer() {
    reader.Disconnect();
    CloseSocket(raw);
  }
  TTransportClient reader;
  TSocketHandle raw = kNoSocket;
};

// Returns a copy of the bytes; the packed frame itself is freed when the function ends.
std::vector<uint8_t> FrameBytes(const test::TMsg& m) {
  TCellPtr frame(test::MakeFrame(m));
  return test::Bytes(frame.get());
}

TEST_F(WireTest, TheClientsFirstElevenBytesAreTheHello) {
  std::vector<uint8_t> first;
  std::atomic<bool> got{false};
  // The listener is declared after first and got, so it is destroyed before them and joins its
  // threads while the variables they write to still exist.
  test::TTestListener listener([&](TTransportClient& c) {
    std::vector<uint8_t> bytes(11);
    if (c.ReceiveExact(bytes.data(), 11)) first = bytes;
    // Set after first is written. The test reads first only once it has seen this flag, which
    // makes the plain vector fit to share.
    got = true;
  });
  test::TClientOnLoop client;
  client.Transport.Connect(listener.Address());
  ASSERT_TRUE(test::Eventually([&] { return got.load(); }));
  // 0B 00 00 is the length 11 and 08 the type: four header bytes, the six letters of "client" and
  // a closing zero.
  EXPECT_EQ(first, HexBytes("0B 00 00 08 63 6C 69 65 6E 74 00"));
  client.Transport.Disconnect();
}

TEST_F(WireTest, BothEndsSwitchNoDelayOnAndLingerForOneSecond) {
  std::atomic<int> serverNoDelay{-1}, serverLinger{-1};
  test::TTestListener listener([&](TTransportClient& c) {
    // The options are read in the setup function, which runs after the hello has arrived and
    // before any further frame is handled.
    test::ServeChannels(c, [&](TServCoreTransport& server) {
      bool on = false, lingerOn = false;
      int32_t seconds = 0;
      EXPECT_TRUE(GetNoDelay(server.Client()->Handle(), on));
      EXPECT_TRUE(GetLinger(server.Client()->Handle(), lingerOn, seconds));
      serverNoDelay = on ? 1 : 0;
      // One number carries both answers: 0 when lingering is off, otherwise its seconds, so 1
      // means on for one second.
      serverLinger = lingerOn ? seconds : 0;
    });
  });
  test::TClientOnLoop client;
  client.Transport.Connect(listener.Address());
  bool on = false, lingerOn = false;
  int32_t seconds = 0;
  ASSERT_TRUE(GetNoDelay(client.Transport.Client()->Handle(), on));
  ASSERT_TRUE(GetLinger(client.Transport.Client()->Handle(), lingerOn, seconds));
  EXPECT_TRUE(on);
  EXPECT_TRUE(lingerOn);
  EXPECT_EQ(seconds, 1);
  ASSERT_TRUE(test::Eventually([&] { return serverNoDelay.load() >= 0; }));
  EXPECT_EQ(serverNoDelay.load(), 1);
  EXPECT_EQ(serverLinger.load(), 1);
  client.Transport.Disconnect();
}

TEST_F(WireTest, KeepAlivesAnywhereBetweenFramesAreSkipped) {
  TRawPeer peer;
  const std::vector<uint8_t> a = FrameBytes({"A", 1, 0, false, "", false, {"first"}});
  // The third value is the call id. With 3 the frame carries the call id and reply children, while
  // the 0 in the frame above leaves them out, so both shapes are read.
  const std::vector<uint8_t> b = FrameBytes({"B", 2, 3, false, "", false, {int32_t{5}}});
  std::vector<uint8_t> stream = HexBytes("00 00 00 00");
  stream.insert(stream.end(), a.begin(), a.end());
  const std::vector<uint8_t> two = HexBytes("00 00 00 00 00 00 00 00");
  stream.insert(stream.end(), two.begin(), two.end());
  stream.insert(stream.end(), b.begin(), b.end());
  // All goes out in one write, so the reader has to find the frame borders from the lengths and
  // must not drop bytes that follow a frame.
  ASSERT_TRUE(test::WriteAll(peer.raw, stream));
  TCellPtr first(peer.reader.ReadFrame());
  TCellPtr second(peer.reader.ReadFrame());
  EXPECT_EQ(test::Bytes(first.get()), a);
  EXPECT_EQ(test::Bytes(second.get()), b);
  EXPECT_TRUE(peer.reader.Connected());
  // A clean end between frames is no fault: nothing is logged.
  CloseSocket(peer.raw);
  peer.raw = kNoSocket;
  // The end of the stream comes back as a null frame, not as an exception, and leaves the reader
  // disconnected.
  EXPECT_EQ(peer.reader.ReadFrame(), nullptr);
  EXPECT_FALSE(peer.reader.Connected());
  EXPECT_TRUE(log_.Lines("Transport").empty());
}

// Last send at 0xFFFFF000; the waiting reader sees the tick move across the wrap.
TEST_F(WireTest, AWaitingReaderSendsOneKeepAliveAfterTwentySecondsWithoutASend) {
  // Unsigned subtraction carries over the wrap: 0x1000 ticks up to zero and 0x4000 after it make
  // 0x5000, which is 20,480.
  EXPECT_EQ(TicksElapsed(0xFFFFF000u, 0x00004000u), 20480u);
  TRawPeer peer;
  std::atomic<uint32_t> now{0xFFFFF000u};
  // Counts how often the reader asks for the time, which lets the test see that wait steps have
  // passed without sleeping for a fixed time.
  std::atomic<int> readings{0};
  peer.reader.TickSource = [&] {
    ++readings;
    return now.load();
  };
  peer.reader.StepMs = 5;
  TCellPtr hello(StrToCell("client"));
  peer.reader.SendFrame(hello.get());
  // Takes the hello off the raw socket, so that anything readable later must be a keep-alive.
  ASSERT_EQ(test::ReadBytes(peer.raw, 11).size(), 11u);
  EXPECT_EQ(peer.reader.LastSendTick(), 0xFFFFF000u);

  // 0x3A38 is 14,904, and with the 4,096 ticks before the wrap that makes 19,000, just short of
  // the twenty seconds.
  now = 0x00003A38u;  // 19,000 ms later
  TCellPtr read;
  std::thread reading([&] { read.reset(peer.reader.ReadFrame()); });
  // Several wait steps pass (each reads the tick) without a keep-alive.
  int seen = readings.load();
  ASSERT_TRUE(test::Eventually([&] { return readings.load() >= seen + 5; }));
  // A wait of 0 only looks: timing out means that no byte has reached the raw end.
  EXPECT_EQ(WaitSocketReadable(peer.raw, 0), TWaitReadable::TimedOut);

  now = 0x00004000u;  // 20,480 ms later
  EXPECT_EQ(test::ReadBytes(peer.raw, 4), HexBytes("00 00 00 00"));
  // The clock now stands still at 20,480 ms after the hello. If the keep-alive did not count as a
  // send itself, each further step would send another.
  seen = readings.load();
  ASSERT_TRUE(test::Eventually([&] { return readings.load() >= seen + 5; }));
  EXPECT_EQ(WaitSocketReadable(peer.raw, 0), TWaitReadable::TimedOut) << "only one";

  // A real frame lets the blocked ReadFrame return, so that the thread can be joined.
  const std::vector<uint8_t> a = FrameBytes({"A", 1, 0, false, "", false, {}});
  ASSERT_TRUE(test::WriteAll(peer.raw, a));
  reading.join();
  EXPECT_EQ(test::Bytes(read.get()), a);
}

// The reader sends a keep-alive at every wait step while the other thread sends large
// frames: every frame arrives whole, the keep-alives only between frames.
TEST_F(WireTest, KeepAlivesNeverInterleaveWithAFrameBeingSent) {
  test::TSocketPair pair = test::TcpPair();
  TTransportClient sender, receiver;
  sender.Attach(pair.A);
  receiver.Attach(pair.B);
  std::atomic<uint32_t> tick{0};
  // Each reading moves the clock by 1,000 ms against a limit of 1 ms, so a keep-alive is due at
  // each wait step.
  sender.TickSource = [&] { return tick += 1000; };
  sender.KeepAliveAfterMs = 1;
  sender.StepMs = 1;
  TCellPtr idle;
  std::thread waiting([&] { idle.reset(sender.ReadFrame()); });  // sends the keep-alives
  constexpr int kFrames = 20;
  std::vector<uint8_t> big(1 << 20);
  // The pattern runs through all 256 byte values and has no two zeros in a row, so four zero bytes
  // put inside a frame would shift the rest and fail the comparison. The header then overwrites
  // the first four bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
  PutU32(big.data(), (static_cast<uint32_t>(CELL_NONE) << 24) | static_cast<uint32_t>(big.size()));
  int intact = 0;
  std::thread reading([&] {
    for (int i = 0; i < kFrames; ++i) {
      TCellPtr frame(receiver.ReadFrame());
      if (frame && test::Bytes(frame.get()) == big) ++intact;
    }
  });
  std::string failure;
  // An exception that left the test here would destroy threads still joinable, which ends the
  // whole program. The text is kept and checked after the reading thread is joined.
  try {
    for (int i = 0; i < kFrames; ++i) sender.SendFrame(big.data());
  } catch (const EZnException& e) {
    failure = e.Message();  // the receiver found a broken stream and closed it
  }
  reading.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(intact, kFrames);
  // The waiting thread is still inside ReadFrame. A last frame from the other end releases it, or,
  // if that end has already closed, disconnecting the sender does.
  if (receiver.Connected()) {
    TCellPtr last(StrToCell("end"));
    receiver.SendFrame(last.get());
  } else {
    sender.Disconnect();
  }
  waiting.join();
  EXPECT_EQ(CellToStr(idle.get()), "end");
}

TEST_F(WireTest, AConnectionKnowsItsPeer) {
  test::TTestListener listener([](TTransportClient& c) { TCellPtr hello(c.ReadFrame()); });
  TTransportClient client;
  client.Connect(listener.Address());
  EXPECT_EQ(client.GetPeerIP(), "127.0.0.1");
  EXPECT_NO_THROW(client.GetPeerHostName());  // "localhost" where the hosts file names it
  // Connect can return before the accept thread has stored its entry, and Connection answers null
  // until then.
  ASSERT_TRUE(test::Eventually([&] { return listener.Connection(0) != nullptr; }));
  EXPECT_EQ(listener.Connection(0)->GetPeerIP(), "127.0.0.1");
}

TEST_F(WireTest, AnIPv6HostIsReachedByName) {
  TSocketHandle listener = ListenSocket(LoopbackAddress(AF_INET6, 0), 1);
  // A machine without IPv6 skips the test rather than failing it.
  if (listener == kNoSocket) GTEST_SKIP() << "no IPv6 loopback here";
  const uint16_t port = LocalPort(listener);
  // The first of the usual names of the IPv6 loopback that resolves to it here.
  std::string name;
  // A name counts only if it resolves to an IPv6 address, and the first such name is kept, since
  // later ones find name already filled.
  for (const char* candidate : {"localhost", "ip6-localhost", "ip6-loopback"}) {
    std::vector<TSockAddress> found;
    if (!ResolveHost(candidate, port, found)) continue;
    for (const TSockAddress& a : found)
      if (a.Family() == AF_INET6 && name.empty()) name = candidate;
  }
  if (name.empty()) {
    // GTEST_SKIP returns from the test at once, so the listener has to be closed before it.
    CloseSocket(listener);
    GTEST_SKIP() << "no host name of the IPv6 loopback here";
  }
  TTransportClient client;
  // The name may stand for an IPv4 address too, where this listener is not bound, so Connect has
  // to reach the IPv6 one. It succeeds before AcceptSocket is called because the system completes
  // connections into the listen queue.
  client.Connect(name + ":" + std::to_string(port));
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.GetPeerIP(), "::1");
  TSocketHandle accepted = AcceptSocket(listener);
  EXPECT_NE(accepted, kNoSocket);
  CloseSocket(accepted);
  CloseSocket(listener);
}

TEST_F(WireTest, AReaderRefusesLengthsThatCannotBeAFrame) {
  // Lengths 1 and 3 are shorter than the header they count, and a zero length is a keep-alive only
  // if the type byte is zero too. The last case announces 0x64, that is 100 bytes, but only 14
  // arrive.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // then the peer closes
  } cases[] = {
      {"length 1", HexBytes("01 00 00 64")},
      {"length 3", HexBytes("03 00 00 64 AA AA AA AA")},
      {"length 0x800001", HexBytes("01 00 80 64")},
      {"a type byte with length 0", HexBytes("00 00 00 64")},
      {"a partial header", HexBytes("20 00")},
      {"a frame longer than what arrives", HexBytes("64 00 00 64 01 02 03 04 05 06 07 08 09 0A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder is shared by the cases, so it is emptied to let each one count exactly one
    // line.
    log_.Reset();
    TRawPeer peer;
    ASSERT_TRUE(test::WriteAll(peer.raw, c.bytes));
    // Ends the stream after the bytes, so that the two incomplete cases meet its end instead of
    // waiting for more.
    ShutdownSocket(peer.raw);
    EXPECT_EQ(peer.reader.ReadFrame(), nullptr);
    EXPECT_FALSE(peer.reader.Connected());
    EXPECT_EQ(log_.Lines("Transport").size(), 1u);
    EXPECT_NE(peer.reader.BreakReason(), "");
  }
}

// With a frame time-out a reader waits for ever between frames, but a frame whose next
// byte does not come in time ends the connection with its reason kept.
TEST_F(WireTest, AFrameThatStallsEndsTheConnectionSilenceBetweenFramesDoesNot) {
  // The second case stops after two of the four header bytes. The third has the whole header,
  // announcing 11 bytes, but only three of the seven that should follow.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // sent before the clock runs past the time-out
    bool stalls;
  } cases[] = {
      {"nothing yet", {}, false},
      {"two bytes of a header", HexBytes("0B 00"), true},
      {"a header and part of its frame", HexBytes("0B 00 00 08 63 6C 69"), true},
  };
  const TCellPtr hello(StrToCell("client"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Reset();
    TRawPeer peer;
    std::atomic<uint32_t> now{1000};
    std::atomic<int32_t> asked{0};
    peer.reader.TickSource = [&] {
      ++asked;
      return now.load();
    };
    peer.reader.StepMs = 5;
    // With keep-alives off, the moving clock can set off nothing but the frame time-out.
    peer.reader.KeepAliveOn = false;
    peer.reader.FrameTimeoutMs = 3000;
    ASSERT_TRUE(test::WriteAll(peer.raw, c.bytes));
    std::atomic<bool> done{false};
    TCellPtr frame;
    std::thread reading([&] {
      frame.reset(peer.reader.ReadFrame());
      done = true;
    });
    // The clock runs on in steps the reader has seen, well past the time-out.
    for (int step = 0; step < 10 && !done; ++step) {
      now += 1000;
      const int32_t before = asked.load();
      // Waits until the reader has asked for the time more than twice since the step, so it has
      // seen the new value before the clock moves again. A reader that has given up asks no more,
      // hence the check of done.
      EXPECT_TRUE(test::Eventually([&] { return done || asked.load() > before + 2; }));
    }
    if (!c.stalls) {
      // After 10,000 ms of silence the reader still waits, and the hello written next must arrive
      // whole, which shows that the connection was kept.
      EXPECT_FALSE(done.load());
      ASSERT_TRUE(test::WriteAll(peer.raw, test::Bytes(hello.get())));
    }
    reading.join();
    if (c.stalls) {
      EXPECT_EQ(frame, nullptr);
      EXPECT_FALSE(peer.reader.Connected());
      EXPECT_EQ(peer.reader.BreakReason(), "Нет данных кадра в течение 3000 мс"_cp);
      EXPECT_EQ(log_.Lines("Transport").size(), 1u);
    } else {
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(test::Bytes(frame.get()), test::Bytes(hello.get()));
      EXPECT_EQ(peer.reader.BreakReason(), "");
    }
  }
}

TEST_F(WireTest, AFrameOfTheLargestCellSizePassesWithAnyCellType) {
  TRawPeer peer;
  std::vector<uint8_t> big(CELL_MAX_SIZE, 0x5A);
  // The size just fits the limit, and the type byte 0x65 must come through unchanged.
  PutU32(big.data(), (0x65u << 24) | static_cast<uint32_t>(CELL_MAX_SIZE));
  // A frame this large may not fit the socket buffers, so writing it on the reading thread could
  // block with no one to empty them.
  std::thread writer([&] { EXPECT_TRUE(test::WriteAll(peer.raw, big)); });
  TCellPtr frame(peer.reader.ReadFrame());
  writer.join();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(CellGetSize(frame.get()), CELL_MAX_SIZE);
  EXPECT_EQ(CellGetType(frame.get()), 0x65);
  EXPECT_EQ(test::Bytes(frame.get()), big);
  EXPECT_TRUE(log_.Lines("Transport").empty());
}

TEST_F(WireTest, SendingOrReadingWithoutAConnectionIsRefused) {
  TTransportClient client;
  TCellPtr hello(StrToCell("client"));
  const std::string notConnected = "Соединение не установлено"_cp;
  EXPECT_EQ(test::ErrorOf([&] { client.SendFrame(hello.get()); }), notConnected);
  EXPECT_EQ(test::ErrorOf([&] { client.ReadFrame(); }), notConnected);
  EXPECT_EQ(test::ErrorOf([&] { client.GetPeerInfo(); }), notConnected);
  client.Disconnect();  // nothing when not connected

  // Never connected: both the one-way Post and the waiting Call must fail at once with the same
  // text.
  test::TClientOnLoop never;
  EXPECT_EQ(test::ErrorOf([&] { never.Transport.Post("Srv", 1, {}); }), notConnected);
  EXPECT_EQ(test::ErrorOf([&] { never.Transport.Call("Srv", 1, {}); }), notConnected);
}

TEST_F(WireTest, ASendThatFailsEndsTheConnectionWithTheTransportError) {
  TRawPeer peer;
  // The peer goes away; the first sends may still be buffered, a later one fails.
  CloseSocket(peer.raw);
  peer.raw = kNoSocket;
  TCellPtr frame(StrToCell(std::string(100000, 'x')));
  std::string error;
  // Stops at the first failure. Up to 100 sends of about 100,000 bytes each are far more than one
  // buffered send that might still seem to succeed.
  for (int i = 0; i < 100 && error.empty(); ++i) {
    try {
      peer.reader.SendFrame(frame.get());
    } catch (const EZnException& e) {
      error = e.Message();
    }
  }
  // Only the start of the text is compared, because which socket code a closed peer causes can
  // vary.
  EXPECT_TRUE(error.rfind("Ошибка транспорта WSAE"_cp, 0) == 0) << error;
  EXPECT_FALSE(peer.reader.Connected());
}

TEST_F(WireTest, TheErrorTextsOfTheSocketCodes) {
  struct Case {
    int32_t code;
    std::string text;
  } cases[] = {
      {10054, "WSAECONNRESET"},
      {10049, "Адрес не доступен"_cp},
      {10061, "Сервер по указанному адресу не доступен"_cp},
      {11001, "WSAHOST_NOT_FOUND"},
      {10000, "WSABASEERR"},
      {10101, "WSAEDISCON"},
      {12345, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SocketErrorText(c.code), c.text) << c.code;
  // The message is the operation, a carriage return, the text for the code and the code itself in
  // brackets.
  EXPECT_EQ(test::ErrorOf([] { RaiseSocketError("Connect", 10061); }),
            "Connect\rСервер по указанному адресу не доступен (10061)"_cp);
  EXPECT_EQ(test::ErrorOf([] { RaiseSocketError("", 10054); }),
            "Ошибка транспорта WSAECONNRESET (10054)"_cp);
  // Pairs errno values with the Winsock numbers that the transport uses for its errors, so that
  // texts and checks need only one numbering. EPIPE, for one, becomes 10058.
  struct Errno {
    int err;
    int32_t code;
  } map[] = {{ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EPIPE, 10058}, {ENOTCONN, 10057},
             {ECONNABORTED, 10053}, {ETIMEDOUT, 10060},  {EINTR, 10004}, {EBADF, 10038}};
  for (const Errno& e : map) EXPECT_EQ(WinsockCodeOfErrno(e.err), e.code) << e.err;
  for (int32_t code : {10004, 10038, 10050, 10052, 10053, 10054, 10057, 10058})
    EXPECT_TRUE(IsDisconnectError(code)) << code;
  // A time-out (10060) and a refused connection (10061) are errors too, but do not count as the
  // loss of a connection.
  for (int32_t code : {10060, 10061, 10035}) EXPECT_FALSE(IsDisconnectError(code)) << code;
}

}  // namespace
}  // namespace zn
