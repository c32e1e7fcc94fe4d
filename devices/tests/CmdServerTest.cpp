// The device command client against a test device server on the loopback interface
// that reads one frame and answers it, and end to end with the Shtrih-M adapter over the
// emulated register behind that server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/FREmulator.h"
#include "devices/tests/DeviceTestSupport.h"
#include "devices/znAdapterCustom.h"
#include "devices/znCmdServer.h"
#include "devices/znShtrihMFrkAdapter.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "session/transport/SockTransport.h"
#include "session/transport/tests/TestListener.h"

namespace zn {
namespace {

using namespace zna;
using test::EmulatorTest;
using test::kAnswerMs;

// A reply frame of the code whose body holds the list.
PCell ReplyOf(int32_t code, TZnAdapterCommands& list) {
  TCellPtr block(list.SaveToBlock());
  TCmd reply(code, "", TCmdBodyTodevice::Pack("сервер"_cp, block.get()));
  // The caller owns the returned cell; the test server wraps it in a TCellPtr after the handler
  // returns.
  return reply.SaveToBlock();
}

// The command list of a request frame.
void ListOf(PCell request, TZnAdapterCommands& list) {
  std::unique_ptr<TCmd> cmd = TCmd::CreateFromBlock(request);
  // The message body is a pair of device name and packed list. UnpackBody gives the list's block,
  // which is freed here once the commands have been read from it.
  TCellPtr body(TCmdBodyTodevice::UnpackBody(cmd->Body()));
  list.LoadFromBlock(body.get());
}

// A device server that reads one frame, keeps a copy of it and answers with what the
// handler makes of it (nothing: it closes the connection unanswered).
class TTestDeviceServer {
 public:
  using THandler = std::function<PCell(PCell request, TTransportClient& connection)>;

  // The handler runs on the server's side while the test waits for its reply, so whatever it
  // captures must outlive the server and, if the test uses it at the same time, be safe to share.
  explicit TTestDeviceServer(THandler handler)
      : handler_(std::move(handler)), listener_([this](TTransportClient& c) { Serve(c); }) {}

  int32_t Port() const { return listener_.Port(); }
  std::string Address() const { return listener_.Address(); }
  // A copy of the first frame received.
  TCellPtr Request() {
    std::lock_guard<std::mutex> guard(lock_);
    // Hands out a copy, so the caller can keep and free it without the lock. It is null if no
    // frame has come yet.
    return TCellPtr(request_ ? CellCopy(request_.get()) : nullptr);
  }
  // Waits, with a bound, until n connections have been served.
  bool WaitServed(int32_t n) {
    // 1000 waits of 10 ms bound this to about ten seconds. The count is read again after the loop,
    // so a connection that ends during the last wait still counts.
    for (int i = 0; i < 1000 && listener_.Finished() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return listener_.Finished() >= n;
  }
  bool ConnectionEnded() const { return ended_.load(); }

 private:
  void Serve(TTransportClient& connection) {
    TCellPtr frame(connection.ReadFrame());
    // The client closed without sending a frame, so the handler is not called and no request is
    // stored.
    if (!frame) return;
    {
      // The lock covers only the copy and is released before the handler runs, so Request() is not
      // blocked by a handler that holds back its reply.
      std::lock_guard<std::mutex> guard(lock_);
      request_.reset(CellCopy(frame.get()));
    }
    TCellPtr reply(handler_(frame.get(), connection));
    if (!reply) {
      // A handler may itself have read until the client closed, so the connection is dropped only
      // if it is still up.
      if (connection.Connected()) connection.Disconnect();
      return;
    }
    connection.SendFrame(reply.get());
    // Whatever the client sends from now on, until it closes.
    TCellPtr rest(connection.ReadFrame());
    // Becomes true only if the client ends the connection without another frame. It is set at the
    // very end of serving, so tests call WaitServed before they ask for ConnectionEnded.
    ended_ = rest == nullptr;
  }

  THandler handler_;
  std::mutex lock_;
  TCellPtr request_;  // guarded by lock_
  std::atomic<bool> ended_{false};
  // Declared last, so it is built after the handler, lock and request that Serve uses, and
  // destroyed before them.
  test::TTestListener listener_;
};

// The list back with every command's result set to code, text "готово".
PCell Echo(PCell request, TTransportClient&) {
  TZnAdapterCommands list;
  ListOf(request, list);
  for (int32_t i = 1; i <= list.Count(); ++i) {
    list.Items(i).Result = 0;
    list.Items(i).ResultText = "готово"_cp;
  }
  return ReplyOf(kCmdToDevice, list);
}

class CmdClientTest : public EmulatorTest {};

TEST_F(CmdClientTest, TheRequestIsOneMessageOfCodeThreeWithoutAHello) {
  TTestDeviceServer server(Echo);
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  list.Add(std::make_unique<TFRDC_SetPassword>(30));
  ExecuteDeviceCommands("127.0.0.1", server.Port(), "штрих-м фрк"_cp, true, list);

  TCellPtr request = server.Request();
  ASSERT_NE(request, nullptr);
  // The first frame is the message itself: a hello would be a STR cell.
  ASSERT_EQ(CellGetType(request.get()), CELL_OBJECT);
  auto maker = TObjMaker::CreateOn(request.get(), false);
  // The message has three children: the code as an integer, the body and the text. The raw cells
  // are examined rather than a parsed TCmd, so a layout changed in both writer and reader would
  // still be noticed.
  EXPECT_EQ(CellGetType(maker->ReadCell(1)), CELL_INT);
  EXPECT_EQ(maker->ReadInt(1), 3);
  EXPECT_EQ(CellGetType(maker->ReadCell(3)), CELL_STR);
  EXPECT_EQ(maker->ReadStr(3), "");
  const PCell body = maker->ReadCell(2);
  ASSERT_EQ(CellGetType(body), CELL_OBJECT);
  auto bodyMaker = TObjMaker::CreateOn(body, false);
  EXPECT_EQ(bodyMaker->ReadStr(1), "штрих-м фрк"_cp);
  // The body holds the device name at child 1 and the list at child 2, and the list has class
  // names at its odd children.
  const PCell sent = bodyMaker->ReadCell(2);
  ASSERT_EQ(CellGetType(sent), CELL_OBJECT);
  TCellPtr expected(list.SaveToBlock());
  auto sentMaker = TObjMaker::CreateOn(sent, false);
  EXPECT_EQ(sentMaker->ReadStr(1), "TFRDC_Beep");
  EXPECT_EQ(sentMaker->ReadStr(3), "TFRDC_SetPassword");

  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1).ResultText, "готово"_cp);
  EXPECT_EQ(list.Items(2).Result, 0);
  // Waits until the server is done, because the client can return while the server is still
  // reading for the end of the connection.
  EXPECT_TRUE(server.WaitServed(1));
  EXPECT_TRUE(server.ConnectionEnded());
}

TEST_F(CmdClientTest, TheRepliedCommandsReplaceTheList) {
  TTestDeviceServer server([](PCell, TTransportClient&) {
    TZnAdapterCommands reply;
    reply.Add(std::make_unique<TFRDC_Connect>(5, 6, 7, ""));
    return ReplyOf(kCmdToDevice, reply);
  });
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  list.Add(std::make_unique<TFRDC_Beep>());
  ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", false, list);
  // Two commands went out and one of another class came back. For a list the client takes the
  // reply as it is and does not match it against what was sent.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(dynamic_cast<TFRDC_Connect&>(list.Items(1)).Port, 5);
}

TEST_F(CmdClientTest, ARepliedCodeOtherThanThreeOrNoReplyFails) {
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  {
    TTestDeviceServer server([](PCell, TTransportClient&) {
      TZnAdapterCommands empty;
      return ReplyOf(7, empty);
    });
    EXPECT_EQ(test::ErrorOf([&] { ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", false, list); }),
              "Неизвестный код команды в ответе сервера: 7"_cp);
  }
  {
    // The connection is closed without a reply, which is reported like an unknown code, with 0 in
    // its place.
    TTestDeviceServer server([](PCell, TTransportClient&) -> PCell { return nullptr; });
    EXPECT_EQ(test::ErrorOf([&] { ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", false, list); }),
              "Неизвестный код команды в ответе сервера: 0"_cp);
  }
  // The list is as it was.
  ASSERT_EQ(list.Count(), 1);
  // The failure comes before the list is loaded, so the command still has the -1 of one that was
  // not executed.
  EXPECT_EQ(list.Items(1).Result, -1);
}

TEST_F(CmdClientTest, TheCheckRaisesTheFirstFailedCommand) {
  TTestDeviceServer server([](PCell request, TTransportClient&) {
    TZnAdapterCommands list;
    ListOf(request, list);
    list.Items(1).Result = 0;
    // Commands 2 and 3 both fail. With the check on, the error is built from the first of them as
    // result, colon and text, which gives the "8: ..." expected below.
    list.Items(2).Result = 8;
    list.Items(2).ResultText = "Нет бумаги"_cp;
    list.Items(3).Result = 2;
    list.Items(3).ResultText = "Неверный пароль"_cp;
    return ReplyOf(kCmdToDevice, list);
  });
  auto three = [](TZnAdapterCommands& list) {
    for (int i = 0; i < 3; ++i) list.Add(std::make_unique<TFRDC_Beep>());
  };
  TZnAdapterCommands checked;
  three(checked);
  EXPECT_EQ(test::ErrorOf([&] { ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", true, checked); }),
            "8: Нет бумаги"_cp);
  // Without the check the results travel back in the commands.
  TZnAdapterCommands unchecked;
  three(unchecked);
  ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", false, unchecked);
  EXPECT_EQ(unchecked.Items(2).Result, 8);
  EXPECT_EQ(unchecked.Items(3).ResultText, "Неверный пароль"_cp);
}

TEST_F(CmdClientTest, OneCommandTakesOverTheOneReturned) {
  TTestDeviceServer server([](PCell request, TTransportClient&) {
    TZnAdapterCommands list;
    ListOf(request, list);
    auto& p = dynamic_cast<TFRDC_SetPassword&>(list.Items(1));
    // Changing the password from 29 to 30 shows that the fields of the returned command are taken
    // over, not just its result and text.
    p.Password += 1;
    p.Result = 0;
    p.ResultText = "принято"_cp;
    return ReplyOf(kCmdToDevice, list);
  });
  TFRDC_SetPassword password(29);
  ExecuteDeviceCommand("127.0.0.1", server.Port(), "d", password);
  EXPECT_EQ(password.Password, 30);
  EXPECT_EQ(password.Result, 0);
  EXPECT_EQ(password.ResultText, "принято"_cp);
}

TEST_F(CmdClientTest, OneCommandRefusesAnyOtherAnswer) {
  // Three replies with the right code that are still no answer to one command: two commands, none,
  // and one of another class.
  const std::function<void(TZnAdapterCommands&)> answers[] = {
      [](TZnAdapterCommands& l) {
        l.Add(std::make_unique<TFRDC_SetPassword>(1));
        l.Add(std::make_unique<TFRDC_SetPassword>(2));
      },
      [](TZnAdapterCommands&) {},
      // A command of another class would be read as the sent one's fields.
      [](TZnAdapterCommands& l) { l.Add(std::make_unique<TFRDC_Connect>(1, 2, 3, "")); },
  };
  for (const auto& answer : answers) {
    // The answer is captured by reference. It is an element of the array above, which outlives the
    // server of this pass.
    TTestDeviceServer server([&answer](PCell, TTransportClient&) {
      TZnAdapterCommands reply;
      answer(reply);
      return ReplyOf(kCmdToDevice, reply);
    });
    TFRDC_SetPassword password(29);
    EXPECT_EQ(test::ErrorOf([&] { ExecuteDeviceCommand("127.0.0.1", server.Port(), "d", password); }),
              "Команда не выполнена сервером."_cp);
    // The sent command must be untouched, so the reply is checked before anything is copied from
    // it.
    EXPECT_EQ(password.Password, 29);
    EXPECT_EQ(password.Result, -1);
  }
}

TEST_F(CmdClientTest, AHostWithAPortOverridesTheGivenPort) {
  TTestDeviceServer server(Echo);
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  // Nothing is expected to listen on port 1, so the call can succeed only by using the port inside
  // the address.
  ExecuteDeviceCommands(server.Address(), 1, "d", true, list);
  EXPECT_EQ(list.Items(1).ResultText, "готово"_cp);
}

TEST_F(CmdClientTest, ARefusedConnectionLeavesNoSocketOpen) {
  // A port that was free a moment ago: nobody listens there now.
  int32_t port = 0;
  {
    // The server picks the port and leaves this block at once, which gives the port back, so the
    // connects below are refused.
    TTestDeviceServer server(Echo);
    port = server.Port();
  }
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  // Counts the descriptors before the failures. Three attempts make a descriptor left open by each
  // of them add up.
  const int32_t before = test::OpenDescriptors();
  for (int i = 0; i < 3; ++i) EXPECT_ANY_THROW(ExecuteDeviceCommands("127.0.0.1", port, "d", false, list));
  EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST_F(CmdClientTest, KeepAlivesAreSentWhileTheClientWaits) {
  // Shortens the interval so that a keep-alive comes soon. The setting is not tied to one client,
  // so it is put back to 0 after the call.
  SetDeviceClientKeepAliveForTests(20);
  std::atomic<bool> sawKeepAlive{false};
  TTestDeviceServer server([&](PCell request, TTransportClient& connection) {
    // The reply is held back until a keep-alive has come: four zero bytes.
    uint8_t bytes[4] = {1, 1, 1, 1};
    // The buffer starts with ones, so four zeros can only have come from the client. If the read
    // fails the flag stays false and the test reports it.
    if (connection.ReceiveExact(bytes, 4) && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0)
      sawKeepAlive = true;
    return Echo(request, connection);
  });
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", true, list);
  SetDeviceClientKeepAliveForTests(0);
  EXPECT_TRUE(sawKeepAlive);
  EXPECT_EQ(list.Items(1).ResultText, "готово"_cp);
}

TEST_F(CmdClientTest, TheWaitForAReplyIsBoundedBySetting) {
  // Limits the wait for a reply to 300 ms.
  WriteSettings("CmdServerTimeout=300\n");
  // Never answers: waits until the client closes the connection.
  TTestDeviceServer server([](PCell, TTransportClient& connection) -> PCell {
    // Blocks until the client gives up and closes, and then the read returns null.
    TCellPtr more(connection.ReadFrame());
    EXPECT_EQ(more, nullptr);
    return nullptr;
  });
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_Beep>());
  std::string error;
  const int64_t ms = test::ElapsedMs([&] {
    error = test::ErrorOf([&] { ExecuteDeviceCommands("127.0.0.1", server.Port(), "d", false, list); });
  });
  EXPECT_EQ(error, "Не дождались ответа"_cp);
  // The lower bound sits a little under the 300 ms to allow for timer rounding. The upper one is
  // wide, so a slow machine does not fail the test while an unbounded wait still would.
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 5000);
  // The client closed its end.
  EXPECT_TRUE(server.WaitServed(1));
}

TEST(CmdMessages, MessagesAndBodiesComeBackFromTheirBlocks) {
  TZnAdapterCommands list;
  list.Add(std::make_unique<TFRDC_SetPassword>(30));
  TCellPtr listBlock(list.SaveToBlock());
  TCmd cmd(kCmdToDevice, "текст"_cp, TCmdBodyTodevice::Pack("устройство"_cp, listBlock.get()));
  TCellPtr block(cmd.SaveToBlock());
  std::unique_ptr<TCmd> back = TCmd::CreateFromBlock(block.get());
  EXPECT_EQ(back->Code, 3);
  EXPECT_EQ(back->Text, "текст"_cp);
  std::unique_ptr<TCmdBodyTodevice> body = TCmdBodyTodevice::CreateFromBlock(back->Body());
  EXPECT_EQ(body->DeviceName, "устройство"_cp);
  TZnAdapterCommands listBack;
  // The body keeps the list as a block, so it still has to be loaded. No network takes part here;
  // this tests packing and unpacking alone.
  listBack.LoadFromBlock(body->Body());
  ASSERT_EQ(listBack.Count(), 1);
  EXPECT_EQ(dynamic_cast<TFRDC_SetPassword&>(listBack.Items(1)).Password, 30);

  // A body that is no value block is refused with a clear error.
  auto maker = TObjMaker::CreateNew();
  // The code is valid and only the body is a string instead of an object, so the refusal must come
  // from the body.
  maker->WriteInt(1, 3);
  maker->WriteStr(2, "не блок"_cp);
  TCellPtr bad(maker->ExtractObj(true));
  EXPECT_THROW(TCmd::CreateFromBlock(bad.get()), EZnException);
  EXPECT_THROW(TCmd::CreateFromBlock(nullptr), EZnException);
}

// --- End to end -----------------------------------------------------------------------------

TEST_F(CmdClientTest, AReceiptTravelsToTheRegisterAndBack) {
  TZnShtrihMFrkAdapter adapter;
  // The connect is made here, before the server exists, so its result can be checked directly and
  // the test thread is done with the adapter when requests arrive.
  TFRDC_Connect connect(1, 6, kAnswerMs, "");
  ASSERT_EQ(adapter.ExecuteCommand(connect), 0) << connect.ResultText;
  // The adapter is used by the server's thread only while a request is served.
  TTestDeviceServer server([&adapter](PCell request, TTransportClient&) {
    TZnAdapterCommands list;
    ListOf(request, list);
    // The return value can be ignored, because ExecuteCommand also stores the code and text in the
    // command, and the command travels back in the reply.
    for (int32_t i = 1; i <= list.Count(); ++i) adapter.ExecuteCommand(list.Items(i));
    return ReplyOf(kCmdToDevice, list);
  });
  // 25000 units are 2.5000, and two of them make the sum 50000. The password 0 keeps the one the
  // driver already has.
  TFRDC_Salecheque sale(1, 25000, 2, 50000, "Молоко"_cp, "Спасибо"_cp, "", "", 0);
  ExecuteDeviceCommand("127.0.0.1", server.Port(), "штрих-м фрк"_cp, sale);
  // The register's state is read only once the server has finished with the request.
  ASSERT_TRUE(server.WaitServed(1));
  const TFRRegisterState state = emulator_.State();
  EXPECT_EQ(sale.Result, 0) << sale.ResultText;
  EXPECT_FALSE(sale.ResultText.empty());
  EXPECT_EQ(sale.DocumentNumber, state.DocumentNumber);
  EXPECT_GT(sale.DocumentNumber, 0);
  EXPECT_EQ(sale.KPKNumber, state.KPKNumber);
  EXPECT_EQ(sale.KPK, state.KPK);
  EXPECT_EQ(sale.EKLZNumber, state.EKLZNumber);
  EXPECT_FALSE(sale.EKLZNumber.empty());
  EXPECT_EQ(Cp1251ToUtf8(emulator_.Printed().back()), "Спасибо");
}

}  // namespace
}  // namespace zn
