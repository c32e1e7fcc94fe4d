// An engine for the server's tests that runs the mix of calls (EngineMix.h) on a thread of
// its own until told to stop, counting its calls and errors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "server/tests/EngineMix.h"

namespace zn::test {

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
    TEngineClient client;
    try {
      client.Transport.Connect(address_);
      client.LogIn();
      loggedIn_ = true;
    } catch (const std::exception& e) {
      Fail(std::string("log in: ") + e.what());
      return;
    }
    for (int64_t i = 1; !stop_; ++i) {
      const std::string error = CheckedCall(client, MixCallAt(i, wrongLoginEvery_));
      ++calls_;
      if (!error.empty()) Fail(error);
      if (paceMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs_));
    }
    client.Transport.Disconnect();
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
