// The stand-in for the server host in the session layer's tests, and a client on a loop of
// its own.
//
// TTestServerHost listens on a free loopback port (TTestListener). Each accepted
// connection is served on a thread of its own, as the server host does it: the thread reads the hello ("client"),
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
#include <map>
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
#include "session/transport/tests/TestListener.h"

namespace zn::test {

class TTestServerHost {
 public:
  using TSetup = std::function<void(TServerApplication& app)>;

  explicit TTestServerHost(TSetup setup = {}, int32_t firstClientNumber = 1)
      : setup_(std::move(setup)), nextNumber_(firstClientNumber) {}
  ~TTestServerHost() { Stop(); }
  TTestServerHost(const TTestServerHost&) = delete;
  TTestServerHost& operator=(const TTestServerHost&) = delete;

  std::string Address() const { return listener_.Address(); }
  // Connections whose serving ended.
  int32_t Finished() const { return listener_.Finished(); }

  // Runs the body under the host's lock on the application of the n-th connection (from
  // 0), waiting for it at most 10 s; false when it never came or has gone.
  bool WithApp(size_t n, const std::function<void(TServerApplication& app)>& body) {
    auto app = [&]() -> TServerApplication* {
      TTransportClient* client = listener_.Connection(n);
      auto found = apps_.find(client);
      return client != nullptr && found != apps_.end() ? found->second : nullptr;
    };
    if (!Eventually([&] {
          std::lock_guard guard(lock_);
          return app() != nullptr;
        }))
      return false;
    std::lock_guard guard(lock_);
    TServerApplication* found = app();
    if (found == nullptr) return false;
    body(*found);
    return true;
  }

  // Ends every connection and joins every thread.
  void Stop() { listener_.Stop(); }

 private:
  void Serve(TTransportClient& client) {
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
      apps_[&client] = app.get();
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
      apps_.erase(&client);
      app.reset();
    }
    SetCurrentServerApplication(nullptr);
  }

  TSetup setup_;
  std::atomic<int32_t> nextNumber_;
  std::mutex lock_;
  std::map<TTransportClient*, TServerApplication*> apps_;  // guarded by lock_
  // Last: its threads start once everything above is made, and end before it goes.
  TTestListener listener_{[this](TTransportClient& client) { Serve(client); }};
};

// The login of the tests: the channel "TestLogin", command 1 (name, password) starts the
// application's session with that login.
inline void RegisterTestLogin(TServerApplication& app) {
  TServerApplication* raw = &app;
  app.Transport()->RegisterHandler(
      "TestLogin",
      [raw](int32_t, TObjMaker& params, TObjMaker*) {
        TUserLoginInfo login;
        login.UserName = params.ReadStr(1);
        login.Password = params.ReadStr(2);
        raw->StartSession(login);
      },
      nullptr);
}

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
