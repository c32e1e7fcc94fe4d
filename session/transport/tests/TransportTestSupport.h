// Helpers of the transport's tests: message frames built by hand, a transport whose peer
// a test scripts, a TCP listener on a free loopback port that serves each connection on a
// thread of its own (the stand-in for the server host), and raw socket pairs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Coding.h"
#include "foundation/tests/TestSupport.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/SessionTransport.h"
#include "session/transport/SockTransport.h"
#include "session/transport/Transport.h"
#include "session/transport/platform/Sockets.h"
#include "session/transport/tests/TestListener.h"

namespace zn::test {

// Starts the foundation and the transport once around all tests of the program.
class TransportEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeSessionTransport();
  }
  void TearDown() override {
    FinalizeSessionTransport();
    FinalizeFoundation();
  }
};

inline ::testing::Environment* const gTransportEnvironment =
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);

// --- Frames -----------------------------------------------------------------------------

// The fields of a message frame; a call id of 0 leaves children 4 and 5 out.
struct TMsg {
  std::string Channel;
  int32_t Command = 0;
  uint32_t CallId = 0;
  bool IsReply = false;
  std::string Error;
  bool Flag = false;
  std::vector<TMakerArg> Params;
};

// A packed message frame, owned by the caller.
inline PCell MakeFrame(const TMsg& m) {
  auto maker = TObjMaker::CreateNew();
  maker->WriteStr(MSG_CHANNEL, m.Channel);
  maker->WriteInt(MSG_COMMAND, m.Command);
  maker->WriteFromArgs(MSG_PARAMS, std::span<const TMakerArg>(m.Params));
  if (m.CallId != 0) {
    maker->WriteInt(MSG_CALL_ID, static_cast<int32_t>(m.CallId));
    maker->WriteBool(MSG_IS_REPLY, m.IsReply);
  }
  if (!m.Error.empty()) maker->WriteStr(MSG_ERROR_TEXT, m.Error);
  if (m.Flag) maker->WriteBool(MSG_ERROR_FLAG, true);
  return maker->ExtractObj(true);
}

// A cursor over a frame, not owning it.
inline std::unique_ptr<TObjMaker> View(PCell frame) {
  return TObjMaker::CreateOn(frame, false);
}

// The bytes of a cell.
inline std::vector<uint8_t> Bytes(PCell cell) {
  return CellBytes(cell);
}

// --- A transport with a scripted peer ------------------------------------------------------

// Records every frame sent (as copies) and answers ReceiveFrame from a queue, which the
// script fills as it sees the frames go out.
class TScriptedTransport : public TCustomTransport {
 public:
  ~TScriptedTransport() override {
    for (PCell f : incoming) CellFree(f);
  }
  // Called with each frame sent; it may queue frames for the waiting call.
  std::function<void(PCell frame, uint32_t callId)> Peer;
  std::vector<TCellPtr> Sent;
  std::deque<PCell> Incoming() const { return incoming; }
  void Queue(PCell frame) { incoming.push_back(frame); }

  using TCustomTransport::ReceiveFrame;

 protected:
  void SendFrame(PCell& frame, uint32_t callId) override {
    Sent.emplace_back(CellCopy(frame));
    if (Peer) Peer(frame, callId);
  }
  PCell ReceiveFrame() override {
    if (incoming.empty()) return nullptr;
    PCell f = incoming.front();
    incoming.pop_front();
    return f;
  }

 private:
  std::deque<PCell> incoming;
};

// --- Sockets ----------------------------------------------------------------------------

// A connected pair of TCP sockets on the loopback address.
struct TSocketPair {
  TSocketHandle A = kNoSocket;
  TSocketHandle B = kNoSocket;
};

inline TSocketPair TcpPair() {
  TSocketPair pair;
  TSocketHandle listener = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
  EXPECT_NE(listener, kNoSocket);
  std::vector<TSockAddress> to;
  EXPECT_TRUE(ResolveHost("127.0.0.1", LocalPort(listener), to));
  pair.A = OpenStreamSocket(AF_INET);
  EXPECT_TRUE(ConnectSocket(pair.A, to.at(0)));
  pair.B = AcceptSocket(listener);
  EXPECT_NE(pair.B, kNoSocket);
  CloseSocket(listener);
  return pair;
}

// Writes all bytes to a raw socket.
inline bool WriteAll(TSocketHandle s, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    int64_t n = SendSome(s, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
inline bool WriteAll(TSocketHandle s, const std::vector<uint8_t>& bytes) {
  return WriteAll(s, bytes.data(), bytes.size());
}

// Reads exactly n bytes from a raw socket, waiting at most 10 s in all.
inline std::vector<uint8_t> ReadBytes(TSocketHandle s, size_t n) {
  std::vector<uint8_t> bytes(n);
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got < n && std::chrono::steady_clock::now() < deadline) {
    if (WaitSocketReadable(s, 100) != TWaitReadable::Readable) continue;
    int64_t r = ReceiveSome(s, bytes.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

// A port on which nothing listens (bound once, then released).
inline uint16_t FreePort() {
  TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
  uint16_t port = LocalPort(s);
  CloseSocket(s);
  return port;
}

// --- A listener ------------------------------------------------------------------------------

// The server host's part for one connection: reads the hello ("client" expected), binds a
// server transport, lets setup register its channels, then handles every frame until the
// connection ends or a frame is refused.
inline void ServeChannels(TTransportClient& connection,
                          const std::function<void(TServCoreTransport&)>& setup) {
  TCellPtr hello(connection.ReadFrame());
  if (!hello) return;
  EXPECT_EQ(CellToStr(hello.get()), "client");
  TServCoreTransport server;
  server.SetClient(&connection);
  setup(server);
  while (connection.Connected()) {
    try {
      TCellPtr frame(connection.ReadFrame());
      if (!frame || !server.HandleFrame(frame.get())) return;
    } catch (const std::exception&) {
      // The connection was ended meanwhile (by a handler, or by the test's Stop).
      if (!connection.Connected()) return;
      throw;
    }
  }
}

// A client transport over a loop of its own, whose window procedure hands the network
// messages to it.
struct TClientOnLoop {
  TMainLoop Loop;
  TClientCoreTransport Transport{nullptr, &Loop};
  TClientOnLoop() {
    Loop.SetWindowProc([this](TLoopMessage& m) {
      bool handled = false;
      Transport.HandleWindowMessage(m, handled);
    });
  }
};

}  // namespace zn::test
