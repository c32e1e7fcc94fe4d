// The cost of a call through the named channels over loopback TCP, against what a
// programmer would write instead: a bare ping-pong of the same byte counts over a plain
// TCP socket pair (TCP_NODELAY on both ends). Then the calls per second of 20 concurrent
// client connections to one server.
//
//   transport_bench [round trips, default 20000] [seconds of the concurrent run, default 3]
//
// The server runs in this process: one listening thread, one thread per connection
// serving the channel "Srv" with a server transport, as the server host does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/SessionTransport.h"
#include "session/transport/platform/Sockets.h"

using namespace zn;
using TClock = std::chrono::steady_clock;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "transport_bench: %s (socket error %d)\n", what, LastSocketError());
  std::exit(1);
}

// The echo server: every connection reads the hello, then serves "Srv" command 1 by
// answering its STR parameter.
class TEchoServer {
 public:
  TEchoServer() {
    listener_ = ListenSocket(LoopbackAddress(AF_INET, 0), 64);
    if (listener_ == kNoSocket) Fail("listen");
    port_ = LocalPort(listener_);
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~TEchoServer() {
    ShutdownSocket(listener_);
    accept_.join();
    CloseSocket(listener_);
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& c : conns_) c->Client.Disconnect();
    for (auto& c : conns_) c->Thread.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The size of the last reply frame sent.
  std::atomic<int32_t> ReplySize{0};

 private:
  struct TConn {
    TTransportClient Client;
    std::thread Thread;
  };

  void AcceptLoop() {
    for (;;) {
      TSocketHandle s = AcceptSocket(listener_);
      if (s == kNoSocket) return;
      auto conn = std::make_unique<TConn>();
      conn->Client.Attach(s);
      TTransportClient* client = &conn->Client;
      conn->Thread = std::thread([this, client] { Serve(*client); });
      std::lock_guard<std::mutex> guard(lock_);
      conns_.push_back(std::move(conn));
    }
  }

  void Serve(TTransportClient& connection) {
    try {
      TCellPtr hello(connection.ReadFrame());
      if (!hello) return;
      TServCoreTransport server;
      server.SetClient(&connection);
      connection.OnSend = [this](PCell frame) { ReplySize = CellGetSize(frame); };
      server.RegisterHandler(
          "Srv",
          [](int32_t, TObjMaker& params, TObjMaker* result) {
            result->WriteStr(1, params.ReadStr(1));
          },
          nullptr);
      while (connection.Connected()) {
        TCellPtr frame(connection.ReadFrame());
        if (!frame || !server.HandleFrame(frame.get())) return;
      }
    } catch (const std::exception& e) {
      if (connection.Connected())
        std::fprintf(stderr, "server: %s\n", Cp1251ToUtf8(e.what()).c_str());
    }
  }

  TSocketHandle listener_ = kNoSocket;
  uint16_t port_ = 0;
  std::thread accept_;
  std::mutex lock_;
  std::vector<std::unique_ptr<TConn>> conns_;
};

struct TStats {
  double Median = 0;
  double P99 = 0;
};

TStats Summarize(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  TStats s;
  s.Median = micros[micros.size() / 2];
  s.P99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  return s;
}

bool WriteAll(TSocketHandle s, const uint8_t* p, size_t n) {
  while (n > 0) {
    int64_t sent = SendSome(s, p, n);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReadAll(TSocketHandle s, uint8_t* p, size_t n) {
  while (n > 0) {
    int64_t got = ReceiveSome(s, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The bare ping-pong: requestSize bytes out, replySize bytes back, per round trip, over a
// socket pair of its own with an echoing thread.
class TBarePingPong {
 public:
  TBarePingPong(size_t requestSize, size_t replySize)
      : request_(requestSize, 2), reply_(replySize) {
    TSocketHandle listener = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    if (listener == kNoSocket) Fail("listen");
    std::vector<TSockAddress> to;
    if (!ResolveHost("127.0.0.1", LocalPort(listener), to)) Fail("resolve");
    client_ = OpenStreamSocket(AF_INET);
    if (client_ == kNoSocket || !ConnectSocket(client_, to[0])) Fail("connect");
    server_ = AcceptSocket(listener);
    if (server_ == kNoSocket) Fail("accept");
    CloseSocket(listener);
    if (!SetNoDelay(client_, true) || !SetNoDelay(server_, true)) Fail("TCP_NODELAY");
    echo_ = std::thread([this, requestSize, replySize] {
      std::vector<uint8_t> in(requestSize), out(replySize, 1);
      while (ReadAll(server_, in.data(), in.size()) && WriteAll(server_, out.data(), out.size())) {
      }
    });
  }
  ~TBarePingPong() {
    ShutdownSocket(client_);
    echo_.join();
    CloseSocket(client_);
    CloseSocket(server_);
  }
  // One round trip, in microseconds.
  double RoundTrip() {
    const auto start = TClock::now();
    if (!WriteAll(client_, request_.data(), request_.size()) ||
        !ReadAll(client_, reply_.data(), reply_.size()))
      Fail("bare ping-pong");
    return std::chrono::duration<double, std::micro>(TClock::now() - start).count();
  }

 private:
  std::vector<uint8_t> request_, reply_;
  TSocketHandle client_ = kNoSocket, server_ = kNoSocket;
  std::thread echo_;
};

}  // namespace

int main(int argc, char** argv) {
  const int32_t rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  if (rounds < 100 || seconds <= 0) {
    std::fprintf(stderr, "usage: transport_bench [round trips >= 100] [seconds > 0]\n");
    return 2;
  }
  InitializeFoundation();
  InitializeSessionTransport();
  int code = 0;
  try {
    TEchoServer server;
    const std::string payload = "ping-payload";

    // Channels: one call, one STR argument, echoed; the bare ping-pong of the same byte
    // counts runs in alternating blocks with it, so that both see the same machine.
    TMainLoop loop;
    TClientCoreTransport client(nullptr, &loop);
    client.Connect(server.Address());
    size_t requestSize = 0;
    client.Client()->OnSend = [&](PCell frame) {
      requestSize = static_cast<size_t>(CellGetSize(frame));
    };
    auto channelCall = [&] {
      const auto start = TClock::now();
      TObjMaker& reply = client.Call("Srv", 1, {payload});
      const double us = std::chrono::duration<double, std::micro>(TClock::now() - start).count();
      if (reply.ReadStr(1) != payload) Fail("wrong echo");
      return us;
    };
    for (int32_t i = 0; i < 1000; ++i) channelCall();  // warm-up
    TBarePingPong bare(requestSize, static_cast<size_t>(server.ReplySize.load()));
    for (int32_t i = 0; i < 1000; ++i) bare.RoundTrip();
    std::vector<double> channelTimes, bareTimes;
    constexpr int32_t kBlock = 500;
    for (int32_t done = 0; done < rounds; done += kBlock) {
      for (int32_t i = 0; i < kBlock; ++i) channelTimes.push_back(channelCall());
      for (int32_t i = 0; i < kBlock; ++i) bareTimes.push_back(bare.RoundTrip());
    }
    client.Disconnect();
    const size_t replySize = static_cast<size_t>(server.ReplySize.load());
    const TStats c = Summarize(channelTimes), b = Summarize(bareTimes);
    std::printf("round trips: %zu each, request %zu bytes, reply %zu bytes\n", channelTimes.size(),
                requestSize, replySize);
    std::printf("channels:  median %8.1f us   p99 %8.1f us\n", c.Median, c.P99);
    std::printf("bare TCP:  median %8.1f us   p99 %8.1f us\n", b.Median, b.P99);
    std::printf("ratio:     median %8.2f      p99 %8.2f      (goal: <= 1.5)\n", c.Median / b.Median,
                c.P99 / b.P99);

    // 20 concurrent connections, each calling as fast as it can.
    constexpr int32_t kClients = 20;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> calls{0};
    std::atomic<int32_t> ready{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kClients; ++t) {
      threads.emplace_back([&] {
        try {
          TMainLoop loop;
          TClientCoreTransport client(nullptr, &loop);
          client.Connect(server.Address());
          ++ready;
          int64_t mine = 0;
          while (!stop.load()) {
            if (client.Call("Srv", 1, {payload}).ReadStr(1) != payload) Fail("wrong echo");
            ++mine;
          }
          calls += mine;
          client.Disconnect();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "client: %s\n", Cp1251ToUtf8(e.what()).c_str());
          std::exit(1);
        }
      });
    }
    while (ready.load() < kClients) std::this_thread::yield();
    const auto start = TClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
    std::printf("concurrent: %d connections, %.0f calls/s\n", kClients,
                static_cast<double>(calls.load()) / elapsed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transport_bench: %s\n", Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  FinalizeSessionTransport();
  FinalizeFoundation();
  return code;
}
