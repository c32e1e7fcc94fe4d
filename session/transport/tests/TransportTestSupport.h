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

// Listens on a free loopback port and serves each accepted connection on a thread of its
// own with the given function; Stop (or the destructor) ends every connection and joins
// every thread.
class TTestListener {
 public:
  using TServe = std::function<void(TTransportClient& connection)>;

  explicit TTestListener(TServe serve) : serve_(std::move(serve)) {
    listener_ = ListenSocket(LoopbackAddress(AF_INET, 0), 64);
    EXPECT_NE(listener_, kNoSocket);
    port_ = LocalPort(listener_);
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~TTestListener() { Stop(); }

  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int32_t Accepted() const { return accepted_.load(); }
  // The connections that ended their serving function.
  int32_t Finished() const { return finished_.load(); }
  // The connection accepted as n-th (from 0), once it is there.
  TTransportClient* Connection(size_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    return n < conns_.size() ? conns_[n]->Client.get() : nullptr;
  }

  void Stop() {
    if (listener_ == kNoSocket) return;
    ShutdownSocket(listener_);
    accept_.join();
    CloseSocket(listener_);
    listener_ = kNoSocket;
    std::vector<std::unique_ptr<TConn>> conns;
    {
      std::lock_guard<std::mutex> guard(lock_);
      conns.swap(conns_);
    }
    for (auto& c : conns) c->Client->Disconnect();
    for (auto& c : conns) c->Thread.join();
  }

 private:
  struct TConn {
    std::unique_ptr<TTransportClient> Client;
    std::thread Thread;
  };

  void AcceptLoop() {
    for (;;) {
      TSocketHandle s = AcceptSocket(listener_);
      if (s == kNoSocket) return;
      auto conn = std::make_unique<TConn>();
      conn->Client = std::make_unique<TTransportClient>();
      conn->Client->Attach(s);
      TTransportClient* client = conn->Client.get();
      conn->Thread = std::thread([this, client] {
        try {
          serve_(*client);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "serving a connection: " << e.what();
        }
        ++finished_;
      });
      std::lock_guard<std::mutex> guard(lock_);
      conns_.push_back(std::move(conn));
      ++accepted_;
    }
  }

  TServe serve_;
  TSocketHandle listener_ = kNoSocket;
  uint16_t port_ = 0;
  std::thread accept_;
  std::mutex lock_;
  std::vector<std::unique_ptr<TConn>> conns_;  // guarded by lock_
  std::atomic<int32_t> accepted_{0};
  std::atomic<int32_t> finished_{0};
};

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
