// The SHTRIHMFRK unit against a test device server on the loopback interface: one that
// executes the commands with the Shtrih-M adapter over the emulated register, and one
// that answers as a test scripts it. What CREATE sends, how it fails without a server,
// the one-command receipt with and without DEVICE, and the errors of the exchange.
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
#include "devices/FRProtocol.h"
#include "devices/znAdapterCustom.h"
#include "devices/znCmdServer.h"
#include "devices/znShtrihMFrkAdapter.h"
#include "foundation/platform/Cp1251.h"
#include "script/library/FunctionUnitFR.h"
#include "script/library/FunctionUnitShtrihMFRK.h"
#include "script/library/tests/DeviceUnitTestSupport.h"
#include "session/transport/SockTransport.h"
#include "session/transport/platform/Sockets.h"
#include "session/transport/tests/TestListener.h"

namespace zn::test {
namespace {

const std::string kUse = "USE SHTRIHMFRK; ";

// The command list of a request frame, and a reply frame holding a list.
void ListOf(PCell request, TZnAdapterCommands& list) {
  std::unique_ptr<TCmd> cmd = TCmd::CreateFromBlock(request);
  TCellPtr body(TCmdBodyTodevice::UnpackBody(cmd->Body()));
  list.LoadFromBlock(body.get());
}

PCell ReplyOf(int32_t code, TZnAdapterCommands& list) {
  TCellPtr block(list.SaveToBlock());
  TCmd reply(code, "", TCmdBodyTodevice::Pack("сервер"_cp, block.get()));
  return reply.SaveToBlock();
}

// A device server: each connection reads one frame and answers what the handler makes
// of its list (nil: the connection is closed unanswered). It keeps the class names of
// every list it received, in order.
class TTestDeviceServer {
 public:
  using THandler = std::function<PCell(TZnAdapterCommands& list)>;

  explicit TTestDeviceServer(THandler handler)
      : handler_(std::move(handler)), listener_([this](TTransportClient& c) { Serve(c); }) {}

  int32_t Port() const { return listener_.Port(); }
  int32_t Served() const { return listener_.Finished(); }
  bool WaitServed(int32_t n) {
    for (int i = 0; i < 1000 && listener_.Finished() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return listener_.Finished() >= n;
  }
  // The lists received, each as its commands' class names.
  std::vector<std::vector<std::string>> Lists() {
    std::lock_guard<std::mutex> guard(lock_);
    return lists_;
  }
  // A copy of the last command of a class received (nil when none).
  std::unique_ptr<TZnAdapterCommand> Last(std::string_view className) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = received_.rbegin(); it != received_.rend(); ++it)
      if ((*it)->ClassName() == className) return (*it)->Clone();
    return nullptr;
  }

 private:
  void Serve(TTransportClient& connection) {
    TCellPtr frame(connection.ReadFrame());
    if (!frame) return;
    TZnAdapterCommands list;
    ListOf(frame.get(), list);
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::vector<std::string> names;
      for (int32_t i = 1; i <= list.Count(); ++i) {
        names.emplace_back(list.Items(i).ClassName());
        received_.push_back(list.Items(i).Clone());
      }
      lists_.push_back(names);
    }
    TCellPtr reply(handler_(list));
    if (!reply) {
      if (connection.Connected()) connection.Disconnect();
      return;
    }
    connection.SendFrame(reply.get());
    TCellPtr rest(connection.ReadFrame());
  }

  THandler handler_;
  std::mutex lock_;
  // Guarded by lock_:
  std::vector<std::vector<std::string>> lists_;
  std::vector<std::unique_ptr<TZnAdapterCommand>> received_;
  TTestListener listener_;
};

class ShtrihMFRKUnitTest : public DeviceFolderTest {
 protected:
  void SetUp() override {
    emulator_.Start();
    DeviceFolderTest::SetUp();
    WriteSettings("[devices]\nCom1=" + emulator_.SlavePath() + "\n");
  }
  void TearDown() override {
    base_.reset();
    DeviceFolderTest::TearDown();
    emulator_.Stop();
  }

  std::string Outcome(std::string_view text) { return DeviceFolderTest::Outcome(kUse + std::string(text)); }
  std::string RawOutcome(std::string_view text) { return DeviceFolderTest::RawOutcome(kUse + std::string(text)); }
  TValue* Run(std::string_view text) { return DeviceFolderTest::Run(kUse + std::string(text)); }

  // A handler that executes every command with one Shtrih-M adapter connected to the
  // emulated register, as a device server does.
  TTestDeviceServer::THandler Executing() {
    return [this](TZnAdapterCommands& list) -> PCell {
      std::lock_guard<std::mutex> guard(adapterLock_);
      if (!adapter_) {
        adapter_ = std::make_unique<TZnShtrihMFrkAdapter>();
        adapter_->ExecuteAndFree(std::make_unique<zna::TFRDC_Connect>(1, 6, 10000, ""));
      }
      for (int32_t i = 1; i <= list.Count(); ++i) adapter_->ExecuteCommand(list.Items(i));
      return ReplyOf(kCmdToDevice, list);
    };
  }
  // The register object of a server: "$D := SHTRIHMFRK::CREATE(...); " for the port.
  static std::string Create(int32_t port) {
    return "$D := SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: " + std::to_string(port) + "); ";
  }

  TFREmulator emulator_;
  std::mutex adapterLock_;
  std::unique_ptr<TZnShtrihMFrkAdapter> adapter_;  // guarded by adapterLock_
};

// Every command done, with the text "готово".
PCell Done(TZnAdapterCommands& list) {
  for (int32_t i = 1; i <= list.Count(); ++i) {
    list.Items(i).Result = 0;
    list.Items(i).ResultText = "готово"_cp;
  }
  return ReplyOf(kCmdToDevice, list);
}

TEST_F(ShtrihMFRKUnitTest, CreateTestsTheLinkThenSetsThePasswordInTwoExchanges) {
  for (const auto& [arg, sent] : std::vector<std::pair<std::string, int32_t>>{
           {"", kFRDefaultOperatorPassword}, {", PSWD: 0", kFRDefaultOperatorPassword}, {", PSWD: 17", 17}}) {
    SCOPED_TRACE(arg);
    TTestDeviceServer server(Done);
    EXPECT_EQ(Outcome("SHTRIHMFRK::CREATE(KIND: 5, HOST: \"127.0.0.1\", PORT: " + std::to_string(server.Port()) +
                      arg + ", RATE: 1, TOUT: 2); 1"),
              "result 1");
    ASSERT_TRUE(server.WaitServed(2));
    EXPECT_EQ(server.Lists(), (std::vector<std::vector<std::string>>{{"TFRDC_WorkTest"}, {"TFRDC_SetPassword"}}));
    auto password = server.Last("TFRDC_SetPassword");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(dynamic_cast<zna::TFRDC_SetPassword&>(*password).Password, sent);
  }
}

TEST_F(ShtrihMFRKUnitTest, CreateWithoutAServerNamesTheServerAndTheConnectionError) {
  TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
  ASSERT_NE(s, kNoSocket);
  const uint16_t port = LocalPort(s);
  ASSERT_TRUE(CloseSocket(s));
  const std::string prefix = "Проверка связи с фискальным регистратором 127.0.0.1/"_cp + std::to_string(port) +
                             " : ошибка при выполнении команды: "_cp;
  const std::string outcome = Outcome("SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: " + std::to_string(port) + ")");
  ASSERT_EQ(outcome.rfind("EScript " + prefix, 0), 0u) << Cp1251ToUtf8(outcome);
  EXPECT_GT(outcome.size(), ("EScript " + prefix).size());
}

TEST_F(ShtrihMFRKUnitTest, FastCheckWithAHostSendsOneReceiptAndLeavesNothingOpen) {
  TFRRegisterState state = TFRRegisterState::Default();
  state.Clock = EncodeDate(2026, 12, 27) + EncodeTime(10, 0, 0, 0);
  emulator_.SetState(state);
  TTestDeviceServer server(Executing());
  // The adapter's own connection to the register opens with the first exchange.
  EXPECT_EQ(Outcome(Create(server.Port()) + "SHTRIHMFRK::WORKTEST(DEVICE: $D)"), "result true");
  ASSERT_TRUE(server.WaitServed(3));
  emulator_.ClearRequests();
  const int32_t before = OpenDescriptorCount();
  TValueRef list(Run("SHTRIHMFRK::FASTCHECK(HOST: \"127.0.0.1\", PORT: " + std::to_string(server.Port()) +
                     ", PRICE: 12.34, QUANTITY: 2, SUMM: 24.68, DEPARTMENT: 2, TOVAR: \"Хлеб\", STR2: \"вторая\", "
                     "PASSW: 0)"_cp));
  ASSERT_TRUE(server.WaitServed(4));
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(server.Lists().back(), std::vector<std::string>{"TFRDC_Salecheque"});
  auto sent = server.Last("TFRDC_Salecheque");
  ASSERT_NE(sent, nullptr);
  const auto& receipt = dynamic_cast<zna::TFRDC_Salecheque&>(*sent);
  EXPECT_EQ(receipt.Price, 123400);
  EXPECT_EQ(receipt.Sum, 246800);
  EXPECT_EQ(receipt.Quantity, 2);
  EXPECT_EQ(receipt.Department, 2);
  EXPECT_EQ(receipt.GoodsText, "Хлеб"_cp);
  EXPECT_EQ(receipt.Line1, "");
  EXPECT_EQ(receipt.Line2, "вторая"_cp);
  EXPECT_EQ(receipt.Password, 0);
  // PASSW 0: the server's adapter sells with the password it holds.
  bool sold = false;
  for (const TFRRequest& request : emulator_.Requests())
    if (request.Operation == opSale) {
      sold = true;
      EXPECT_EQ(request.Find(dispPassword)->Value.Int, kFRDefaultOperatorPassword);
    }
  EXPECT_TRUE(sold);
  EXPECT_EQ(emulator_.Printed().back(), "вторая"_cp);

  const TFRRegisterState after = emulator_.State();
  const auto* items = dynamic_cast<const TValueListCustom*>(list.Get());
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->GetCount(), 6);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < 6; ++i) {
    TValueRef item(items->GetItem(i));
    texts.push_back(ShowValue(item.Get()));
  }
  EXPECT_EQ(texts[0], std::to_string(after.DocumentNumber));
  EXPECT_EQ(texts[1], std::to_string(after.KPKNumber));
  EXPECT_EQ(texts[2], "24,68");
  EXPECT_EQ(texts[3], "27.12.2026");
  EXPECT_EQ(texts[4].rfind("10:", 0), 0u) << texts[4];
  EXPECT_EQ(texts[5], after.EKLZNumber);
}

TEST_F(ShtrihMFRKUnitTest, TheDeviceFunctionsRunTheirCommandsOnTheServer) {
  TTestDeviceServer server(Executing());
  TValueRef device(Run(Create(server.Port()) + "$D"));
  SetScriptVar(*base_, "D", device.Detach(), true);
  const struct {
    std::string Call;
    std::string Command;
    std::string Expected;  // empty: not compared
  } cases[] = {
      {"SHTRIHMFRK::WORKTEST(DEVICE: $D)", "TFRDC_WorkTest", "result true"},
      {"SHTRIHMFRK::OPENCHECK(DEVICE: $D)", "TFRDC_CHEQUEOPEN", "result true"},
      {"SHTRIHMFRK::CANCELCHECK(DEVICE: $D)", "TFRDC_CancelCheck", "result [true, 0, " + FRResultText(frOK) + "]"},
      {"SHTRIHMFRK::SMENAREP(DEVICE: $D)", "TFRDC_SmenaRep", "result true"},
      {"SHTRIHMFRK::CONTINUE(DEVICE: $D)", "TFRDC_ContinuePrint", "result true"},
      {"SHTRIHMFRK::MODEINFO(DEVICE: $D)", "TFRDC_ModeInfo", ""},
      {"SHTRIHMFRK::GETDATE(DEVICE: $D)", "TFRDC_GetDateTime", ""},
      {"SHTRIHMFRK::CANCELCHECK(DEVICE: $D)", "TFRDC_CancelCheck",
       "EScript Не удалось выполнить команду: Аннулирование чека. (ФР: "_cp + FRResultText(frCheckNotOpen) + ")"},
  };
  int32_t served = server.Served();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    const std::string outcome = Outcome(c.Call);
    if (!c.Expected.empty()) {
      EXPECT_EQ(outcome, c.Expected) << Cp1251ToUtf8(outcome);
    } else {
      EXPECT_EQ(outcome.rfind("result ", 0), 0u) << Cp1251ToUtf8(outcome);
    }
    ASSERT_TRUE(server.WaitServed(++served));
    EXPECT_EQ(server.Lists().back(), std::vector<std::string>{c.Command});
  }
  // The date and time travel as texts and are read back in the system's formats.
  TFRRegisterState state = emulator_.State();
  state.Clock = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0);
  emulator_.SetState(state);
  EXPECT_EQ(Outcome("SHTRIHMFRK::MODEINFOEX(DEVICE: $D); SHTRIHMFRK::GETDATE(DEVICE: $D)"), "result 04.03.2026");
  const std::string time = Outcome("SHTRIHMFRK::GETTIME(DEVICE: $D)");
  EXPECT_EQ(time.rfind("result 5:6:", 0), 0u) << time;
}

TEST_F(ShtrihMFRKUnitTest, ErrorsOfTheExchangeAndRefusalsReachTheScript) {
  // What the server does with the next request: 0 done, 1 refuse with 5, 2 close
  // unanswered, 3 answer an empty list.
  std::atomic<int> mode{0};
  TTestDeviceServer server([&](TZnAdapterCommands& list) -> PCell {
    switch (mode.load()) {
      case 1:
        for (int32_t i = 1; i <= list.Count(); ++i) {
          list.Items(i).Result = 5;
          list.Items(i).ResultText = "занято"_cp;
        }
        return ReplyOf(kCmdToDevice, list);
      case 2:
        return nullptr;
      case 3: {
        TZnAdapterCommands empty;
        return ReplyOf(kCmdToDevice, empty);
      }
      default:
        return Done(list);
    }
  });
  TValueRef device(Run(Create(server.Port()) + "$D"));
  SetScriptVar(*base_, "D", device.Detach(), true);
  const std::string receipt = "SHTRIHMFRK::FASTCHECK(DEVICE: $D, PRICE: 1, QUANTITY: 1, SUMM: 1, DEPARTMENT: 1)";
  const struct {
    int Mode;
    std::string Call;
    std::string Expected;
  } cases[] = {
      {0, "SHTRIHMFRK::WORKTEST(DEVICE: $D)", "result true"},
      {1, "SHTRIHMFRK::WORKTEST(DEVICE: $D)",
       "EScript Не удалось выполнить команду: Проверка связи с устройством. (ФР: занято)"_cp},
      {1, receipt, "EScript Не удалось выполнить команду: Чек с одной продажей. (ФР: занято)"_cp},
      // Without a description a refusal is not reported.
      {1, "SHTRIHMFRK::MODEINFO(DEVICE: $D)", "result "},
      {2, "SHTRIHMFRK::WORKTEST(DEVICE: $D)",
       "EScript Проверка связи с устройством.: ошибка при выполнении команды: Неизвестный код команды в ответе "
       "сервера: 0"_cp},
      {3, "SHTRIHMFRK::SMENAREP(DEVICE: $D)",
       "EScript Сменный отчет без гашения.: ошибка при выполнении команды: Команда не выполнена сервером."_cp},
      {2, "SHTRIHMFRK::GETDATE(DEVICE: $D)",
       "EScript : ошибка при выполнении команды: Неизвестный код команды в ответе сервера: 0"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.Call) + " " + std::to_string(c.Mode));
    mode = c.Mode;
    EXPECT_EQ(Outcome(c.Call), c.Expected) << Cp1251ToUtf8(Outcome(c.Call));
  }
  // CREATE keeps the unit's error class.
  mode = 1;
  EXPECT_EQ(RawOutcome("SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: " + std::to_string(server.Port()) + ")"),
            "raised Не удалось выполнить команду: Проверка связи с фискальным регистратором 127.0.0.1/"_cp +
                std::to_string(server.Port()) + "  (ФР: занято)"_cp);
}

TEST_F(ShtrihMFRKUnitTest, DeviceMustHoldAnObjectOfThisUnit) {
  EXPECT_EQ(Outcome("SHTRIHMFRK::WORKTEST()"),
            "EScript Функция SHTRIHMFRK::WORKTEST: параметр DEVICE не содержит объект доступа к регистратору "
            "SHTRIHMFRK"_cp);
  // FASTCHECK without a host needs DEVICE.
  EXPECT_EQ(Outcome("SHTRIHMFRK::FASTCHECK(PRICE: 1)"),
            "EScript Функция SHTRIHMFRK::FASTCHECK: параметр DEVICE не содержит объект доступа к регистратору "
            "SHTRIHMFRK"_cp);
  // An object of the FR unit shares the atom class's name, not its class.
  EXPECT_EQ(Outcome("USE FR; $F := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 10000); "
                    "SHTRIHMFRK::GETDATE(DEVICE: $F)"),
            "EScript Функция SHTRIHMFRK::GETDATE: параметр DEVICE не содержит объект доступа к регистратору "
            "SHTRIHMFRK"_cp);
}

}  // namespace
}  // namespace zn::test
