// A TCP listener on a free loopback port that serves each accepted connection on a thread
// of its own: the stand-in for the server host's accept loop in the tests of the transport
// and of the layers above it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/transport/SockTransport.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {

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

}  // namespace zn::test
