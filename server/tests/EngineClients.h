// Engines for the server's tests: a client transport that logs in through the login
// plug-in as the built-in "admin" (no password set), and a mix of calls whose replies are
// checked, run on a thread of its own until told to stop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "shell/login/DP_Login.h"

namespace zn::test {

struct TRaised {
  std::string Message;
  bool UserError = false;
};
template <typename F>
TRaised Raised(F&& body) {
  try {
    body();
  } catch (const EZnException& e) {
    return {e.what(), e.UserError};
  } catch (const std::exception& e) {
    return {e.what(), false};
  }
  return {};
}

inline TObjMaker& Call(TTestClient& client, std::string_view channel, int32_t command,
                       std::initializer_list<TMakerArg> args) {
  return client.Transport->Call(channel, command, args);
}

inline TObjMaker& Authorize(TTestClient& client, std::string_view user,
                            std::string_view password) {
  return Call(client, "TAppLoginPlugin", kLoginAuthorize, {user, password, kLoginBuildStamp});
}

// Authorizes as "admin" and starts its session.
inline void LogIn(TTestClient& client) {
  const int32_t ido = Authorize(client, "admin", "").ReadInt(1);
  Call(client, "TAppLoginPlugin", kLoginStartSession, {"admin", "", kLoginKindAdmin, ido});
}

// What is wrong with one call of the mix; empty when its reply was right.
enum class TMixCall { Clock, UnknownChannel, WrongPassword };
inline std::string CheckedCall(TTestClient& client, TMixCall kind) {
  try {
    switch (kind) {
      case TMixCall::Clock: {
        PCell cell = Call(client, "SrvApp", kSrvAppClock, {}).ReadCell(1);
        if (cell == nullptr || CellGetDataSize(cell) != 8) return "clock: no 8-byte cell";
        double server = 0;
        std::memcpy(&server, CellGetData(cell), 8);
        if (std::fabs(server - Now()) * 86400.0 > 1.0) return "clock: more than 1 s off";
        return {};
      }
      case TMixCall::UnknownChannel:
        if (Call(client, "NoSuchChannel", 1, {}).ReadCell(1) != nullptr)
          return "unknown channel: a reply that is not empty";
        return {};
      case TMixCall::WrongPassword: {
        const TRaised refused = Raised([&] { Authorize(client, "admin", "wrong"); });
        if (refused.Message != "Ошибка авторизации"_cp) return "wrong password: " + refused.Message;
        return {};
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "unknown call";
}

// A logged-in engine on a thread of its own running the mix until Stop: calls in the
// order clock, unknown channel, clock, ... with a wrong-password login every
// WrongLoginEvery calls (0: none; each costs the server's pause of a second), and a pace
// of PaceMs between calls (0: none).
class TMixClient {
 public:
  TMixClient(std::string address, int32_t wrongLoginEvery, int32_t paceMs = 0)
      : address_(std::move(address)), wrongLoginEvery_(wrongLoginEvery), paceMs_(paceMs) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TMixClient() { Stop(); }

  // Tells the mix to end after its current call.
  void RequestStop() { stop_ = true; }
  // Ends the mix, waits for the thread and closes the connection.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool LoggedIn() const { return loggedIn_.load(); }
  int64_t Calls() const { return calls_.load(); }
  int64_t Errors() const { return errors_.load(); }
  std::string FirstError() {
    std::lock_guard<std::mutex> guard(lock_);
    return firstError_;
  }

 private:
  void Run() {
    TTestClient client;
    try {
      client.Transport->Connect(address_);
      LogIn(client);
      loggedIn_ = true;
    } catch (const std::exception& e) {
      Fail(std::string("log in: ") + e.what());
      return;
    }
    for (int64_t i = 1; !stop_; ++i) {
      const TMixCall kind = wrongLoginEvery_ > 0 && i % wrongLoginEvery_ == 0
                                ? TMixCall::WrongPassword
                                : (i % 2 == 0 ? TMixCall::UnknownChannel : TMixCall::Clock);
      const std::string error = CheckedCall(client, kind);
      ++calls_;
      if (!error.empty()) Fail(error);
      if (paceMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs_));
    }
    client.Transport->Disconnect();
  }
  void Fail(const std::string& error) {
    ++errors_;
    std::lock_guard<std::mutex> guard(lock_);
    if (firstError_.empty()) firstError_ = error;
  }

  const std::string address_;
  const int32_t wrongLoginEvery_;
  const int32_t paceMs_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> errors_{0};
  std::mutex lock_;
  std::string firstError_;  // guarded by lock_
  std::thread thread_;
};

}  // namespace zn::test
