// A listener on a free loopback port of a server start folder, and the client end of its
// connections: dialling, raw bytes and text frames, and reading back the log lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "server/ServerListener.h"
#include "server/tests/ServerFixture.h"
#include "session/transport/SockTransport.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {

class ListeningTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    port_ = FreeLoopbackPort();
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
    listener_.reset();
    ServerFolderTest::TearDown();
  }

  static uint16_t FreeLoopbackPort() {
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    EXPECT_NE(s, kNoSocket);
    const uint16_t port = LocalPort(s);
    EXPECT_TRUE(CloseSocket(s));
    return port;
  }

  void StartListener(int32_t frameTimeoutMs = 30000) {
    listener_ = std::make_unique<TServerThread>(port_, frameTimeoutMs);
    listener_->RetryPauseMs = 50;
    listener_->Start();
  }
  void WaitListening() {
    ASSERT_TRUE(Eventually([&] { return listener_->IsListening() && listener_->IsBound(); }));
  }

  std::unique_ptr<TTransportClient> Dial() {
    auto client = std::make_unique<TTransportClient>();
    client->StepMs = 50;
    client->Connect("127.0.0.1:" + std::to_string(port_));
    return client;
  }
  static void SendRaw(TTransportClient& client, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(client.SendBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  static void SendText(TTransportClient& client, std::string_view text) {
    std::unique_ptr<uint8_t, TCellFree> cell(StrToCell(text));
    client.SendFrame(cell.get());
  }
  // The server closed the connection: the next read finds its end.
  static bool Dropped(TTransportClient& client) { return client.ReadFrame() == nullptr; }

  size_t Count(std::string_view channel, std::string_view line) {
    size_t n = 0;
    for (const std::string& l : Lines(channel)) n += l == line;
    return n;
  }

  uint16_t port_ = 0;
  std::unique_ptr<TServerThread> listener_;
};

}  // namespace zn::test
