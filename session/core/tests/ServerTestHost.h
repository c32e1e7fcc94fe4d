// The stand-in for the server host in the session layer's tests, and a client on a loop of
// its own.
//
// TTestServerHost listens on a free loopback port. Each accepted connection is served on
// a thread of its own, as the server host does it: the thread reads the hello ("client"),
// makes a TServerApplication with the next client number (from FirstClientNumber), makes
// it the thread's current server application, initialises it, binds the connection to
// its transport, runs the test's setup on it and then hands every frame to the
// application, each under the host's lock, until the connection ends or a frame is
// refused, pausing outside the lock after a failed login; then it frees the application. A test reads or changes an application under
// the same lock (WithApp), so it never races a frame being dispatched.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestSupport.h"
#include "session/core/SC_Server.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/SockTransport.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {

class TTestServerHost {
 public:
  using TSetup = std::function<void(TServerApplication& app)>;

  explicit TTestServerHost(TSetup setup = {}, int32_t firstClientNumber = 1)
      : setup_(std::move(setup)), nextNumber_(firstClientNumber) {
    listener_ = ListenSocket(LoopbackAddress(AF_INET, 0), 16);
    EXPECT_NE(listener_, kNoSocket);
    port_ = LocalPort(listener_);
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~TTestServerHost() { Stop(); }
  TTestServerHost(const TTestServerHost&) = delete;
  TTestServerHost& operator=(const TTestServerHost&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Connections whose application was freed.
  int32_t Finished() const { return finished_.load(); }

  // Runs the body under the host's lock on the application of the n-th connection (from
  // 0), waiting for it at most 10 s; false when it never came or has gone.
  bool WithApp(size_t n, const std::function<void(TServerApplication& app)>& body) {
    if (!Eventually([&] {
          std::lock_guard guard(lock_);
          return n < conns_.size() && conns_[n]->App != nullptr;
        }))
      return false;
    std::lock_guard guard(lock_);
    if (n >= conns_.size() || conns_[n]->App == nullptr) return false;
    body(*conns_[n]->App);
    return true;
  }

  // Ends every connection and joins every thread.
  void Stop() {
    if (listener_ == kNoSocket) return;
    ShutdownSocket(listener_);
    accept_.join();
    CloseSocket(listener_);
    listener_ = kNoSocket;
    std::vector<std::unique_ptr<TConn>> conns;
    {
      std::lock_guard guard(lock_);
      conns.swap(conns_);
    }
    for (auto& c : conns) c->Client->Disconnect();
    for (auto& c : conns) c->Thread.join();
  }

 private:
  struct TConn {
    std::unique_ptr<TTransportClient> Client;
    TServerApplication* App = nullptr;  // guarded by lock_; the serving thread's
    std::thread Thread;
  };

  void AcceptLoop() {
    for (;;) {
      TSocketHandle s = AcceptSocket(listener_);
      if (s == kNoSocket) return;
      auto conn = std::make_unique<TConn>();
      conn->Client = std::make_unique<TTransportClient>();
      conn->Client->Attach(s);
      TConn* raw = conn.get();
      {
        std::lock_guard guard(lock_);
        conns_.push_back(std::move(conn));
      }
      raw->Thread = std::thread([this, raw] {
        try {
          Serve(*raw);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "serving a connection: " << e.what();
        }
        ++finished_;
      });
    }
  }

  void Serve(TConn& conn) {
    TTransportClient& client = *conn.Client;
    TCellPtr hello(client.ReadFrame());
    if (!hello) return;
    EXPECT_EQ(CellToStr(hello.get()), "client");
    TMainLoop loop;
    auto app = std::make_unique<TServerApplication>(&loop);
    app->ClientNumber = nextNumber_.fetch_add(1);
    SetCurrentServerApplication(app.get());
    {
      std::lock_guard guard(lock_);
      app->Initialize();
      app->GetServTransport()->SetClient(&client);
      if (setup_) setup_(*app);
      conn.App = app.get();
    }
    while (client.Connected()) {
      TCellPtr frame;
      try {
        frame.reset(client.ReadFrame());
      } catch (const std::exception&) {
        if (!client.Connected()) break;
        throw;
      }
      if (!frame) break;
      bool pause = false;
      {
        std::lock_guard guard(lock_);
        if (!app->HandleFrame(frame.get())) break;
        pause = app->TakeLoginPause();
      }
      if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(kLoginPauseMs));
    }
    {
      std::lock_guard guard(lock_);
      conn.App = nullptr;
      app.reset();
    }
    SetCurrentServerApplication(nullptr);
  }

  TSetup setup_;
  std::atomic<int32_t> nextNumber_;
  TSocketHandle listener_ = kNoSocket;
  uint16_t port_ = 0;
  std::thread accept_;
  std::mutex lock_;
  std::vector<std::unique_ptr<TConn>> conns_;  // guarded by lock_
  std::atomic<int32_t> finished_{0};
};

// A client transport over a loop of its own whose window procedure hands the network
// messages to it, or, in local mode, carries the calls inside the process.
struct TTestClient {
  TMainLoop Loop;
  std::unique_ptr<TClientCoreTransport> Owned;
  TClientCoreTransport* Transport;

  explicit TTestClient(bool localMode = false)
      : Owned(std::make_unique<TClientCoreTransport>(nullptr, &Loop)), Transport(Owned.get()) {
    Transport->LocalMode = localMode;
    Loop.SetWindowProc([this](TLoopMessage& m) {
      bool handled = false;
      Transport->HandleWindowMessage(m, handled);
    });
  }
  // Hands what the loop holds to the handlers.
  void Deliver() { Loop.ProcessMessages(); }
};

}  // namespace zn::test
