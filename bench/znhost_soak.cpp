// Soak run against a running server: N engines (default 20) log in as the built-in
// "admin" and run the mix of calls (clock, an unregistered channel, now and then a
// wrong-password login), each reply checked, for the given time (default 600 s). Every 10 s
// and at the end it prints calls per second, the median and 99th percentile of the call
// latency and the errors so far; the goal is 0 errors. Exit code 0 without errors, 1 with.
//
//   znhost_soak [host:port] [seconds] [engines]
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

#include "foundation/Foundation.h"
#include "server/tests/EngineMix.h"
#include "session/transport/SessionTransport.h"

namespace {

using TClock = std::chrono::steady_clock;

// A wrong-password login costs the server's pause of a second on that connection.
constexpr int32_t kWrongLoginEvery = 2000;
constexpr auto kReportEvery = std::chrono::seconds(10);

// Latencies (microseconds) and errors since the last report, shared by the engines.
class TFigures {
 public:
  void Add(int64_t micros, bool failed, const std::string& error) {
    std::lock_guard<std::mutex> guard(lock_);
    latencies_.push_back(micros);
    if (!failed) return;
    ++errors_;
    if (firstError_.empty()) firstError_ = error;
  }
  // Prints the figures since the last report and starts the next period.
  void Report(const char* label, double seconds) {
    std::vector<int64_t> latencies;
    int64_t errors = 0;
    std::string firstError;
    {
      std::lock_guard<std::mutex> guard(lock_);
      latencies.swap(latencies_);
      errors = errors_;
      firstError = firstError_;
    }
    total_ += static_cast<int64_t>(latencies.size());
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) -> double {
      if (latencies.empty()) return 0;
      return static_cast<double>(latencies[static_cast<size_t>(q * (latencies.size() - 1))]) /
             1000.0;
    };
    std::printf("%s: %.0f calls/s, latency median %.3f ms, 99%% %.3f ms, errors %lld%s%s\n",
                label, seconds > 0 ? latencies.size() / seconds : 0.0, at(0.5), at(0.99),
                static_cast<long long>(errors), firstError.empty() ? "" : ", first: ",
                zn::Cp1251ToUtf8(firstError).c_str());
    std::fflush(stdout);
  }
  int64_t Errors() {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
  }
  int64_t Total() const { return total_; }

 private:
  std::mutex lock_;
  std::vector<int64_t> latencies_;  // guarded by lock_
  int64_t errors_ = 0;              // guarded by lock_, over the whole run
  std::string firstError_;          // guarded by lock_
  int64_t total_ = 0;               // the reporting thread's
};

void RunEngine(const std::string& address, std::atomic<bool>& stop, TFigures& figures) {
  zn::test::TEngineClient client;
  try {
    client.Transport.Connect(address);
    client.LogIn();
  } catch (const std::exception& e) {
    figures.Add(0, true, std::string("log in: ") + e.what());
    return;
  }
  for (int64_t i = 1; !stop.load(); ++i) {
    const TClock::time_point start = TClock::now();
    const std::string error = zn::test::CheckedCall(client, zn::test::MixCallAt(i, kWrongLoginEvery));
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start).count();
    figures.Add(micros, !error.empty(), error);
    if (!client.Transport.IsConnected()) return;
  }
  client.Transport.Disconnect();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string address = argc > 1 ? argv[1] : "127.0.0.1:11000";
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 600;
  const long engines = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 20;
  if (seconds < 1 || engines < 1 || engines > 1000) {
    std::fprintf(stderr, "usage: znhost_soak [host:port] [seconds >= 1] [engines 1..1000]\n");
    return 2;
  }
  zn::InitializeFoundation();
  zn::InitializeSessionTransport();
  TFigures figures;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (long i = 0; i < engines; ++i)
    threads.emplace_back([&] { RunEngine(address, stop, figures); });

  const TClock::time_point begin = TClock::now();
  const TClock::time_point end = begin + std::chrono::seconds(seconds);
  TClock::time_point last = begin;
  while (TClock::now() < end) {
    std::this_thread::sleep_until(std::min(end, last + kReportEvery));
    const TClock::time_point now = TClock::now();
    figures.Report("period", std::chrono::duration<double>(now - last).count());
    last = now;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  figures.Report("last", std::chrono::duration<double>(TClock::now() - last).count());
  const double all = std::chrono::duration<double>(TClock::now() - begin).count();
  std::printf("total: %lld calls in %.0f s by %ld engines, errors %lld\n",
              static_cast<long long>(figures.Total()), all, engines,
              static_cast<long long>(figures.Errors()));
  zn::FinalizeSessionTransport();
  zn::FinalizeFoundation();
  return figures.Errors() == 0 ? 0 : 1;
}
