// The console's connection over loopback TCP: a test listener plays the server and sends
// frames from the test's thread; the client's loop runs on the test's thread too, so the
// test decides when deliveries and end reports are handed over.
#include "console/ZnTransportAsync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "server/ConsoleMessages.h"
#include "session/transport/tests/TestListener.h"

namespace zn::test {
namespace {

class FoundationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializeFoundation(); }
  void TearDown() override { FinalizeFoundation(); }
};
::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new FoundationEnvironment);

// The entries of a folder of /proc; -1 when it cannot be read.
int64_t Entries(const std::string& folder) {
  std::error_code error;
  int64_t n = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    ++n;
  return error ? -1 : n;
}

// A cell object of the type whose child 1 holds the number.
PCell NumberedObject(uint8_t type, int32_t number) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateTyped(true, type, true);
  maker->WriteInt(1, number);
  return maker->ExtractObj(true);
}

int32_t CodeOf(PCell frame) { return TConsoleMessageReader(frame).Code(); }

class TransportAsyncTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "test.log", "");
    // Reads until the client leaves or the test ends the connection on this side.
    server_ = std::make_unique<TTestListener>([](TTransportClient& connection) {
      while (connection.Connected() && connection.ReadFrame() != nullptr) {
      }
    });
    client_ = std::make_unique<TAsyncTransportClient>(signals_);
    client_->OnFrame = [this](PCell frame) { delivered_.push_back(CodeOf(frame)); };
    client_->OnConnect = [this] {
      ++connects_;
      threadAtConnect_ = client_->ReceiveThread() != nullptr;
    };
    client_->OnDisconnect = [this] { ++disconnects_; };
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    SysLogTest::TearDown();
  }

  void Connect() {
    client_->Connect(server_->Address());
    ASSERT_TRUE(Eventually([&] { return server_->Connection(accepted_) != nullptr; }));
    ++accepted_;
  }
  TTransportClient& Peer() { return *server_->Connection(accepted_ - 1); }
  void SendFromServer(PCell frame) {
    TCellPtr owned(frame);
    Peer().SendFrame(owned.get());
  }
  bool Queued(size_t n) {
    return Eventually([&] {
      return client_->ReceiveThread() != nullptr && client_->ReceiveThread()->QueuedCount() == n;
    });
  }
  // Runs the loop until nothing is left to do.
  void RunLoop() { loop_.ProcessMessages(); }
  bool Logged(std::string_view line) {
    for (const std::string& l : rec_.Lines("TransportAsync"))
      if (l == line) return true;
    return false;
  }

  TMainLoop loop_;
  TAppSignals signals_{loop_};
  std::unique_ptr<TTestListener> server_;
  std::unique_ptr<TAsyncTransportClient> client_;
  size_t accepted_ = 0;
  std::vector<int32_t> delivered_;
  int connects_ = 0, disconnects_ = 0;
  bool threadAtConnect_ = false;
};

TEST_F(TransportAsyncTest, ConnectStartsReceivingBeforeOnConnectAndMessagesComeNewestFirst) {
  Connect();
  EXPECT_EQ(connects_, 1);
  EXPECT_TRUE(threadAtConnect_);
  EXPECT_TRUE(client_->Connected());

  // Two answers before the loop runs: handed over in the reverse order of arrival.
  SendFromServer(MakeConsoleMessage(kConsoleClients, {}));
  SendFromServer(MakeConsoleMessage(kConsoleOptions, {}));
  ASSERT_TRUE(Queued(2));
  EXPECT_TRUE(delivered_.empty());
  RunLoop();
  EXPECT_EQ(delivered_, (std::vector<int32_t>{kConsoleOptions, kConsoleClients}));
  EXPECT_EQ(disconnects_, 0);
}

TEST_F(TransportAsyncTest, FramesAreSortedByTheirCellType) {
  Connect();
  TAsyncTransportClient::TRecvThread& thread = *client_->ReceiveThread();
  thread.AddWaitingCall(7);
  SendFromServer(NumberedObject(kConsoleDroppedFrameType, 1));
  SendFromServer(NumberedObject(kConsoleCallFrameType, 7));
  PCell answer = thread.WaitForCall(7, 10000);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(CellGetType(answer), kConsoleCallFrameType);
  CellFree(answer);
  thread.RemoveWaitingCall(7);

  // An answer nobody waits for is logged and dropped; a text frame is no message.
  SendFromServer(NumberedObject(kConsoleCallFrameType, 8));
  ASSERT_TRUE(Eventually([&] { return Logged("Получен Call-пакет, которого не ожидают"_cp); }));
  {
    TCellPtr text(StrToCell("text"));
    Peer().SendFrame(text.get());
  }
  SendFromServer(MakeConsoleMessage(kConsoleLoginAnswer, {true}));
  ASSERT_TRUE(Queued(1));
  RunLoop();
  // Only the message reached the handler; the dropped and the call frames never did.
  EXPECT_EQ(delivered_, std::vector<int32_t>{kConsoleLoginAnswer});
  EXPECT_TRUE(client_->Connected());
}

TEST_F(TransportAsyncTest, ADeliveryInsideAHandlerSeesOnlyLaterFrames) {
  Connect();
  std::vector<int32_t> nested;
  client_->OnFrame = [&](PCell frame) {
    delivered_.push_back(CodeOf(frame));
    if (delivered_.size() != 1) return;
    // A modal dialog runs the loop: a frame that comes meanwhile is delivered inside.
    SendFromServer(MakeConsoleMessage(kConsoleClients, {}));
    ASSERT_TRUE(Queued(1));
    client_->DeliverFrames();
    // The frame being handled is still whole here.
    nested.push_back(CodeOf(frame));
  };
  SendFromServer(MakeConsoleMessage(kConsoleLoginAnswer, {true}));
  SendFromServer(MakeConsoleMessage(kConsoleOptions, {}));
  ASSERT_TRUE(Queued(2));
  RunLoop();
  EXPECT_EQ(delivered_,
            (std::vector<int32_t>{kConsoleOptions, kConsoleClients, kConsoleLoginAnswer}));
  EXPECT_EQ(nested, std::vector<int32_t>{kConsoleOptions});
}

TEST_F(TransportAsyncTest, AServerThatClosesGivesOneDisconnectOnTheLoop) {
  Connect();
  Peer().Disconnect();
  ASSERT_TRUE(Eventually([&] { return !client_->Connected() && loop_.PostedCount() > 0; }));
  EXPECT_EQ(disconnects_, 0);  // reported on the loop, not on the receive thread
  RunLoop();
  EXPECT_EQ(disconnects_, 1);
  client_->Disconnect();  // not connected any more: nothing
  RunLoop();
  EXPECT_EQ(disconnects_, 1);
}

TEST_F(TransportAsyncTest, DisconnectReportsOnceAndOnlyWhileConnected) {
  client_->Disconnect();
  EXPECT_EQ(disconnects_, 0);
  Connect();
  client_->Disconnect();
  EXPECT_EQ(disconnects_, 1);
  EXPECT_FALSE(client_->Connected());
  RunLoop();
  EXPECT_EQ(disconnects_, 1);
  ASSERT_TRUE(Eventually([&] { return server_->Finished() == 1; }));

  // The owned transport is used again by the next connection.
  TTransportClient* transport = client_->Transport();
  Connect();
  EXPECT_EQ(client_->Transport(), transport);
  EXPECT_EQ(connects_, 2);
}

TEST_F(TransportAsyncTest, ReceivingNeedsATransport) {
  EXPECT_EQ(Raised([&] { client_->StartReceiving(); }).Message, "FTransport = nil");
  EXPECT_EQ(connects_, 0);
}

TEST_F(TransportAsyncTest, PostedCallsOfAFreedClientDoNothing) {
  Connect();
  SendFromServer(MakeConsoleMessage(kConsoleClients, {}));
  ASSERT_TRUE(Queued(1));
  Peer().Disconnect();
  ASSERT_TRUE(Eventually([&] { return loop_.PostedCount() == 2; }));
  client_.reset();
  RunLoop();
  EXPECT_TRUE(delivered_.empty());
  EXPECT_EQ(disconnects_, 0);
}

TEST_F(TransportAsyncTest, AHundredConnectionsLeaveTheDescriptorsAndThreadsAsBefore) {
  const int64_t fds = Entries("/proc/self/fd"), tasks = Entries("/proc/self/task");
  for (int round = 0; round < 100; ++round) {
    Connect();
    if (round % 2 == 0) {
      client_->Disconnect();
    } else {
      Peer().Disconnect();
      ASSERT_TRUE(Eventually([&] {
        RunLoop();
        return disconnects_ == round + 1;
      }));
    }
  }
  EXPECT_EQ(connects_, 100);
  EXPECT_EQ(disconnects_, 100);
  // The listener's serving threads end once their connections have.
  ASSERT_TRUE(Eventually([&] { return server_->Finished() == 100; }));
  EXPECT_TRUE(Eventually([&] { return Entries("/proc/self/fd") == fds; }))
      << Entries("/proc/self/fd") << " descriptors, " << fds << " before";
  EXPECT_TRUE(Eventually([&] { return Entries("/proc/self/task") == tasks; }))
      << Entries("/proc/self/task") << " threads, " << tasks << " before";
}

}  // namespace
}  // namespace zn::test
