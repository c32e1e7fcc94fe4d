// Soak run of a server: N engines (default 20) log in as the built-in "admin" and run the
// mix of calls (clock, an unregistered channel, a re-query of the users list, now and then
// a wrong-password login), each reply checked, for the given time (default 600 s). Every
// 10 s and at the end it prints calls per second, the median and 99th percentile of the
// call latency and the errors so far; the goal is 0 errors. Exit code 0 without errors, 1
// with, 2 when the run could not start.
//
//   znhost_soak [host:port] [seconds] [engines]
//
// Without an address it starts znhost itself as a child, in a fresh folder whose store
// it prepares, on a free loopback port, and stops it at the end. With one it runs against
// that server; the users' class is then taken from a scratch store prepared the same way,
// since every store this build prepares numbers it alike.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Foundation.h"
#include "foundation/StartDir.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/FileSystem.h"
#include "server/ServerHost.h"
#include "server/tests/ChildHost.h"
#include "server/tests/EngineMix.h"
#include "server/tests/PreparedStore.h"
#include "session/transport/platform/Sockets.h"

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

void RunEngine(const std::string& address, int32_t userClassIdt, std::atomic<bool>& stop,
               TFigures& figures) {
  zn::test::TEngineClient client;
  try {
    client.Transport.Connect(address);
    client.LogIn();
    client.OpenUsersList(userClassIdt);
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

// A fresh folder made the start folder, with a small store's settings on the port, its
// store prepared and its registry left to a server; answers the users' class.
int32_t PrepareFolder(const std::string& folder, uint16_t port) {
  if (!zn::CreateDir(folder)) zn::RaiseError("cannot create the folder " + folder);
  std::string ini(zn::test::kSmallStoreSettings);
  ini += "[common]\nNetworkPort=" + std::to_string(port) + "\n";
  const std::string configPath = zn::ToOsPath(folder + "/config.ini");
  std::FILE* config = std::fopen(configPath.c_str(), "wb");
  if (config == nullptr) zn::RaiseError("cannot write " + configPath);
  const bool written = std::fwrite(ini.data(), 1, ini.size(), config) == ini.size();
  if (std::fclose(config) != 0 || !written) zn::RaiseError("cannot write " + configPath);
  if (!zn::SetCurrentDir(folder)) zn::RaiseError("cannot enter the folder " + folder);
  zn::RememberStartDir();
  zn::UnregisterAppConfig();
  zn::RegisterAppConfig();
  if (!zn::ZnRegOpenFile("zn.znr", 0)) zn::RaiseError("cannot open the registry in " + folder);
  int32_t idt = 0;
  try {
    idt = zn::test::PrepareStoreHere();
  } catch (...) {
    zn::ZnRegCloseFile();
    throw;
  }
  zn::ZnRegCloseFile();
  if (!zn::DeleteFile(folder + "/zn.znr")) zn::RaiseError("cannot remove the registry of " + folder);
  return idt;
}

// A free loopback port (it may be taken again before the server binds it).
uint16_t FreePort() {
  zn::TSocketHandle probe = zn::ListenSocket(zn::LoopbackAddress(AF_INET, 0), 1);
  if (probe == zn::kNoSocket) zn::RaiseError("no free loopback port");
  const uint16_t port = zn::LocalPort(probe);
  if (!zn::CloseSocket(probe)) zn::RaiseError("cannot close the port probe");
  return port;
}

// znhost as a child in a folder of its own; stopped and its folder removed at the end.
class TChildHost {
 public:
  ~TChildHost() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    RemoveFolder();
  }
  // The folder prepared on a free port, the child started there and answering a connect
  // (within 60 s); answers the users' class.
  int32_t Start() {
    folder_ = NewFolder();
    const uint16_t port = FreePort();
    const int32_t idt = PrepareFolder(folder_, port);
    Address = "127.0.0.1:" + std::to_string(port);
    if (const int error = zn::test::SpawnZnHost(folder_, pid_); error != 0)
      zn::RaiseError("cannot start znhost: " + std::to_string(error));
    const TClock::time_point bound = TClock::now() + std::chrono::seconds(60);
    while (!Answers()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        zn::RaiseError("znhost ended before it listened; see " + folder_ + "/err");
      }
      if (TClock::now() > bound) zn::RaiseError("znhost did not listen within 60 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return idt;
  }
  // SIGTERM and the exit code (within 60 s); nothing when it did not end.
  std::optional<int> Stop() {
    if (pid_ <= 0 || ::kill(pid_, SIGTERM) != 0) return std::nullopt;
    const TClock::time_point bound = TClock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (TClock::now() > bound) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A scratch folder prepared like the child's, removed at once: the users' class.
  static int32_t ScratchUserClass() {
    TChildHost scratch;
    scratch.folder_ = NewFolder();
    return PrepareFolder(scratch.folder_, FreePort());
  }

  std::string Address;

 private:
  static std::string NewFolder() {
    std::string folder = zn::CreatePrivateTempFile("", "soak", "");
    if (folder.empty() || !zn::DeleteFile(folder)) zn::RaiseError("no scratch folder");
    return folder;
  }
  bool Answers() {
    zn::test::TEngineClient probe;
    try {
      probe.Transport.Connect(Address);
    } catch (const std::exception&) {
      return false;
    }
    probe.Transport.Disconnect();
    return true;
  }
  void RemoveFolder() {
    if (folder_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(zn::ToOsPath(folder_), error);
    if (error)
      std::fprintf(stderr, "cannot remove %s: %s\n", folder_.c_str(), error.message().c_str());
  }

  std::string folder_;
  pid_t pid_ = -1;
};

// The engines' run for the time given, with the reports; answers the errors.
int64_t Soak(const std::string& address, int32_t userClassIdt, long seconds, long engines) {
  TFigures figures;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (long i = 0; i < engines; ++i)
    threads.emplace_back([&] { RunEngine(address, userClassIdt, stop, figures); });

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
  return figures.Errors();
}

}  // namespace

int main(int argc, char** argv) {
  // An address holds a colon; without one the numbers start at the first argument.
  const bool addressGiven = argc > 1 && std::string(argv[1]).find(':') != std::string::npos;
  const int first = addressGiven ? 2 : 1;
  const long seconds = argc > first ? std::strtol(argv[first], nullptr, 10) : 600;
  const long engines = argc > first + 1 ? std::strtol(argv[first + 1], nullptr, 10) : 20;
  if (seconds < 1 || engines < 1 || engines > 1000 || argc > first + 2) {
    std::fprintf(stderr, "usage: znhost_soak [host:port] [seconds >= 1] [engines 1..1000]\n");
    return 2;
  }
  const std::string startFolder = zn::GetStartDir();
  int code = 0;
  try {
    zn::InitializeFoundation();
    zn::InitializeServerHostLayers();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "start-up: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
  try {
    if (addressGiven) {
      const int32_t idt = TChildHost::ScratchUserClass();
      code = Soak(argv[1], idt, seconds, engines) == 0 ? 0 : 1;
    } else {
      TChildHost host;
      const int32_t idt = host.Start();
      std::printf("znhost started at %s\n", host.Address.c_str());
      std::fflush(stdout);
      code = Soak(host.Address, idt, seconds, engines) == 0 ? 0 : 1;
      const std::optional<int> exit = host.Stop();
      if (exit != 0) {
        std::printf("znhost did not end cleanly (%d)\n", exit.value_or(-1));
        code = 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    code = 2;
  }
  if (!zn::SetCurrentDir(startFolder))
    std::fprintf(stderr, "cannot go back to %s\n", startFolder.c_str());
  try {
    zn::FinalizeServerHostLayers();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "finalize: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    if (code == 0) code = 1;
  }
  return code;
}
