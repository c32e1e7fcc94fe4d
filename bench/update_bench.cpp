// The updater's server side over loopback, in one run: one engine fetching a 50 MB file
// whole by 1 MB chunks through the channel "FileUpdaterSrv" against the same bytes over a
// bare TCP socket pair asked for in the same 1 MB requests (goal: at most 2 x), the delta
// build of command 4 for that file with 1 MB changed (information), and 10 engines
// fetching it at once (total MB/s, information).
//
//   zn_update_bench [megabytes]
//
// It prepares a store in a fresh private folder, starts the server in this process on a
// free loopback port and removes the folder at the end. Exit code 0, or 1 when a fetched
// file differs from the stored one or the run fails.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/MD5.h"
#include "foundation/StartDir.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/FileSystem.h"
#include "server/FileUpdaterServer.h"
#include "server/ServerHost.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"
#include "server/tests/EngineMix.h"
#include "server/tests/PreparedStore.h"
#include "session/transport/platform/Sockets.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int32_t kChunk = 1 << 20;
constexpr int kClients = 10;

double Seconds(TClock::time_point since) {
  return std::chrono::duration<double>(TClock::now() - since).count();
}

std::vector<uint8_t> Content(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  zn::ForceDirectories(zn::ExtractFileDir(path));
  zn::WriteFileAtomic(path, bytes.data(), bytes.size());
}

zn::TDigest Digest(const std::vector<uint8_t>& bytes) {
  return zn::MD5Buffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Waits until the store's newest version of the name is the digest (at most 120 s).
void WaitStored(const std::string& name, const zn::TDigest& digest) {
  const auto deadline = TClock::now() + std::chrono::seconds(120);
  while (TClock::now() < deadline) {
    auto service = zn::FileUpdaterService();
    if (service) {
      service->Watcher().Wake();
      std::lock_guard<std::mutex> guard(service->Watcher().Lock());
      try {
        if (service->Store().GetLastDigest(name) == digest) return;
      } catch (const std::exception&) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  zn::RaiseError("the watcher did not store " + name);
}

// Fetches the version whole into bytes, whose size is the file's: the caller sizes (and so
// touches) the buffer, so that a timed fetch pays for no fresh pages, as the bare side's
// receive buffer does not either.
void FetchInto(zn::test::TEngineClient& client, const std::string& name, const zn::TDigest& digest,
               std::vector<uint8_t>& bytes) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  for (int64_t offset = 0; offset < size; offset += kChunk) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(kChunk, size - offset));
    zn::PCell cell = client.Call("FileUpdaterSrv", zn::kFUWholeChunk,
                                 {name, zn::DigestToCell(digest), static_cast<int32_t>(offset), count})
                         .ReadCell(1);
    const int64_t got = zn::CellGetDataSize(cell);
    if (got != count) zn::RaiseError("a chunk came back with " + std::to_string(got) + " bytes");
    std::memcpy(bytes.data() + offset, zn::CellGetData(cell), static_cast<size_t>(got));
  }
}

std::vector<uint8_t> FetchWhole(zn::test::TEngineClient& client, const std::string& name,
                                const zn::TDigest& digest, int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  FetchInto(client, name, digest, bytes);
  return bytes;
}

void LogIn(zn::test::TEngineClient& client, uint16_t port) {
  client.Transport.Connect("127.0.0.1:" + std::to_string(port));
  client.LogIn();
}

// The same bytes over a bare loopback socket pair, asked for 1 MB at a time.
double BareSeconds(const std::vector<uint8_t>& bytes) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    zn::RaiseError("bare socket set-up failed");
  std::thread server([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    int64_t request[2];
    while (peer >= 0 && ::recv(peer, request, sizeof request, MSG_WAITALL) == sizeof request) {
      const uint8_t* from = bytes.data() + request[0];
      for (int64_t sent = 0; sent < request[1];) {
        const ssize_t n = ::send(peer, from + sent, static_cast<size_t>(request[1] - sent), 0);
        if (n <= 0) break;
        sent += n;
      }
    }
    if (peer >= 0) ::close(peer);
  });
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    zn::RaiseError("bare socket connect failed");
  std::vector<uint8_t> received(bytes.size());
  const auto start = TClock::now();
  for (int64_t offset = 0; offset < static_cast<int64_t>(bytes.size()); offset += kChunk) {
    int64_t request[2] = {offset, std::min<int64_t>(kChunk, static_cast<int64_t>(bytes.size()) - offset)};
    if (::send(client, request, sizeof request, 0) != sizeof request ||
        ::recv(client, received.data() + offset, static_cast<size_t>(request[1]), MSG_WAITALL) != request[1])
      zn::RaiseError("bare socket transfer failed");
  }
  const double seconds = Seconds(start);
  ::close(client);
  server.join();
  ::close(listener);
  if (received != bytes) zn::RaiseError("bare socket bytes differ");
  return seconds;
}

int Run(size_t megabytes) {
  const size_t size = megabytes << 20;
  const std::string folder = zn::ConcatPath(zn::PrivateTempDir(), "update-bench-" + zn::NewGUIDHex());
  zn::TSocketHandle probe = zn::ListenSocket(zn::LoopbackAddress(AF_INET, 0), 1);
  const uint16_t port = zn::LocalPort(probe);
  zn::CloseSocket(probe);
  std::string ini(zn::test::kSmallStoreSettings);
  ini += "[common]\nNetworkPort=" + std::to_string(port) + "\n";
  WriteFile(folder + "/config.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
  zn::SetCurrentDir(folder);
  zn::RememberStartDir();
  zn::UnregisterAppConfig();
  zn::RegisterAppConfig();
  if (!zn::ZnRegOpenFile("zn.znr", 0)) zn::RaiseError("cannot open the registry");
  zn::test::PrepareStoreHere();

  const std::string name = "big.bin";
  const std::vector<uint8_t> old = Content(1, size);
  std::vector<uint8_t> now = old;
  const std::vector<uint8_t> run = Content(2, 1 << 20);
  std::copy(run.begin(), run.end(), now.begin() + static_cast<long>(size / 2));
  const zn::TDigest oldDigest = Digest(old), nowDigest = Digest(now);
  WriteFile(folder + "/client/update/big.bin", old);
  zn::SetServerListenerFactory(zn::MakeConfiguredListener);
  zn::ZnHostStarter()->Start();
  WaitStored(name, oldDigest);
  WriteFile(folder + "/client/update/big.bin", now);
  WaitStored(name, nowDigest);

  bool right = true;
  zn::test::TEngineClient one;
  LogIn(one, port);
  // The first chunk builds the whole version's cache file; the run then reads it.
  FetchWhole(one, name, nowDigest, kChunk);
  std::vector<uint8_t> fetched(size);
  auto start = TClock::now();
  FetchInto(one, name, nowDigest, fetched);
  const double channel = Seconds(start);
  right &= fetched == now;
  const double bare = BareSeconds(now);
  std::printf("whole %zu MB by 1 MB chunks: channel %.3f s (%.0f MB/s), bare TCP %.3f s (%.0f MB/s), "
              "ratio %.2f (goal <= 2)\n",
              megabytes, channel, megabytes / channel, bare, megabytes / bare, channel / bare);

  // Command 4 builds the delta anew each time; the first call also rebuilds the old
  // version whole, the second is the delta build alone.
  one.Call("FileUpdaterSrv", zn::kFUDeltaInfo, {name, zn::DigestToCell(oldDigest)});
  start = TClock::now();
  const int32_t deltaSize =
      one.Call("FileUpdaterSrv", zn::kFUDeltaInfo, {name, zn::DigestToCell(oldDigest)}).ReadInt(2);
  std::printf("delta build, 1 MB changed: %.3f s, delta %d bytes\n", Seconds(start), deltaSize);

  std::atomic<bool> allRight{true};
  std::vector<std::thread> clients;
  start = TClock::now();
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&] {
      try {
        zn::test::TEngineClient client;
        LogIn(client, port);
        if (FetchWhole(client, name, nowDigest, static_cast<int64_t>(size)) != now) allRight = false;
      } catch (const std::exception& e) {
        std::printf("client failed: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
        allRight = false;
      }
    });
  for (std::thread& t : clients) t.join();
  const double many = Seconds(start);
  std::printf("%d clients at once, %zu MB each: %.3f s, total %.0f MB/s\n", kClients, megabytes, many,
              kClients * megabytes / many);
  right &= allRight.load();

  zn::ZnHostStarter()->Stop();
  zn::SetServerListenerFactory(nullptr);
  zn::ZnRegCloseFile();
  std::error_code ignored;
  std::filesystem::remove_all(zn::ToOsPath(folder), ignored);
  if (!right) std::printf("FAILED: fetched bytes differ\n");
  return right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 50;
  zn::InitializeFoundation();
  zn::InitializeServerHostLayers();
  int code = 1;
  try {
    code = Run(megabytes);
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
  }
  zn::FinalizeServerHostLayers();
  zn::FinalizeFoundation();
  return code;
}
