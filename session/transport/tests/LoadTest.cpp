// Many clients on threads of their own against one server in the same process.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/RecordingLogFixture.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn {
namespace {

// The entries of a folder of /proc/self, without "." and "..".
int32_t CountEntries(const char* folder) {
  DIR* dir = ::opendir(folder);
  if (!dir) return -1;
  int32_t count = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(dir);
  return count;
}

// Each client checks every reply against its own number and the call's sequence number;
// every 50th call is answered only after the server called back into the client.
TEST(LoadTest, TwentyClientsCallOneServerAndLeaveNoThreadOrSocketBehind) {
  constexpr int32_t kClients = 20;
  constexpr int32_t kCalls = 10000;
  test::LogRecorder log;
  log.Start();
  InitSysLog(0, "transport-test.log", "");
  // A runtime that starts a helper thread with the first thread of the program (a
  // sanitizer) has it before the count.
  std::thread([] {}).join();
  const int32_t fds = CountEntries("/proc/self/fd");
  const int32_t tasks = CountEntries("/proc/self/task");
  std::atomic<int32_t> callBacks{0}, errors{0}, done{0};
  {
    test::TTestListener listener([&](TTransportClient& connection) {
      test::ServeChannels(connection, [&](TServCoreTransport& server) {
        server.RegisterHandler(
            "Srv",
            [&server, &callBacks, &errors](int32_t, TObjMaker& params, TObjMaker* result) {
              const int32_t client = params.ReadInt(1);
              const int32_t seq = params.ReadInt(2);
              if (seq % 50 == 0) {
                TObjMaker& back = server.Call("Cl", 1, {client, seq});
                if (back.ReadInt(1) != client || back.ReadInt(2) != seq) ++errors;
                ++callBacks;
              }
              result->WriteInt(1, client);
              result->WriteInt(2, seq);
            },
            nullptr);
      });
    });
    std::vector<std::thread> clients;
    for (int32_t c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        try {
          test::TClientOnLoop client;
          int32_t served = 0;
          client.Transport.RegisterHandler(
              "Cl",
              [&](int32_t, TObjMaker& params, TObjMaker* result) {
                ++served;
                result->WriteInt(1, params.ReadInt(1));
                result->WriteInt(2, params.ReadInt(2));
              },
              nullptr);
          client.Transport.Connect(listener.Address());
          for (int32_t seq = 0; seq < kCalls; ++seq) {
            TObjMaker& reply = client.Transport.Call("Srv", 1, {c, seq});
            if (reply.ReadInt(1) != c || reply.ReadInt(2) != seq) ++errors;
          }
          if (served != kCalls / 50) ++errors;
          client.Transport.Disconnect();
          client.Loop.ProcessMessages();
          if (client.Transport.QueuedCount() != 0 || client.Loop.PostedCount() != 0) ++errors;
          ++done;
        } catch (const std::exception& e) {
          ++errors;
          ADD_FAILURE() << "client " << c << ": " << e.what();
        }
      });
    }
    for (std::thread& t : clients) t.join();
    listener.Stop();
  }
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(done.load(), kClients);
  EXPECT_EQ(callBacks.load(), kClients * kCalls / 50);
  {
    std::string text;
    for (const std::string& line : log.Lines("Transport")) text += line + "\n";
    EXPECT_TRUE(text.empty()) << "no connection reported an error:\n" << text;
  }
  // The count at the start may still hold the helper thread joined above: a joined
  // thread can stay listed for a moment after it ended. No thread left behind means none
  // more than at the start.
  EXPECT_TRUE(test::Eventually([&] {
    return CountEntries("/proc/self/fd") == fds && CountEntries("/proc/self/task") <= tasks;
  })) << "fds "
      << CountEntries("/proc/self/fd") << " (" << fds << "), threads "
      << CountEntries("/proc/self/task") << " (" << tasks << ")";
  log.Stop();
}

}  // namespace
}  // namespace zn
