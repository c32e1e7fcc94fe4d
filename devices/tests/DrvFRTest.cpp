// The driver object: its property table, its operations against the emulated register,
// the port map and every failure of the line, each bounded by Timeout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/DrvFR.h"
#include "devices/FREmulator.h"
#include "devices/FRProtocol.h"
#include "devices/tests/DeviceTestSupport.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

using test::EmulatorTest;
using test::kAnswerMs;

// A value of the kind that differs from every default.
TDrvValue Sample(TDrvKind kind, int32_t id) {
  switch (kind) {
    case TDrvKind::Integer:
      return TDrvValue::OfInteger(1000 + id);
    case TDrvKind::Boolean:
      return TDrvValue::OfBoolean(true);
    case TDrvKind::Currency:
      return TDrvValue::OfCurrency(123456 + id);
    case TDrvKind::Double:
      return TDrvValue::OfDouble(2.5);
    case TDrvKind::Date:
      return TDrvValue::OfDate(40000.5);
    case TDrvKind::Text:
      return TDrvValue::OfText("текст "_cp + std::to_string(id));
  }
  return {};
}

TEST(DrvFRProperties, TheTableIsReadAndWrittenByDispatchId) {
  TDrvFR driver;
  int32_t readOnly = 0;
  for (const auto& [id, info] : TDrvFR::Properties()) {
    EXPECT_EQ(driver.GetProperty(id).Kind, info.Kind) << id;
    const TDrvValue value = Sample(info.Kind, id);
    if (info.ReadOnly) {
      ++readOnly;
      const TDrvValue before = driver.GetProperty(id);
      EXPECT_THROW(driver.SetProperty(id, value), EZnException) << id;
      EXPECT_TRUE(driver.GetProperty(id) == before) << id;
    } else {
      driver.SetProperty(id, value);
      EXPECT_TRUE(driver.GetProperty(id) == value) << id;
    }
  }
  // 23 read-only values of the register and its 24 flags.
  EXPECT_EQ(readOnly, 47);
  EXPECT_EQ(TDrvFR::FindProperty(dispSumm1)->Name, "Summ1");
  EXPECT_TRUE(TDrvFR::FindProperty(dispResultText)->ReadOnly);
  EXPECT_EQ(TDrvFR::FindProperty(104), nullptr);

  EXPECT_EQ(test::ErrorOf([&] { driver.GetProperty(104); }), "Неизвестное свойство драйвера ФР: 104"_cp);
  EXPECT_EQ(test::ErrorOf([&] { driver.SetInteger(dispStringForPrinting, 1); }),
            "Свойство драйвера ФР 216 имеет тип Text, а не Integer"_cp);
  EXPECT_THROW(driver.SetText(dispStringForPrinting, std::string(kFRMaxText + 1, 'a')), EZnException);
  EXPECT_THROW(driver.SetDouble(dispQuantity, std::nan("")), EZnException);
  EXPECT_EQ(test::ErrorOf([&] { driver.CallMethod(7); }), "Неизвестная операция драйвера ФР: 7"_cp);
}

TEST_F(EmulatorTest, EveryOperationSendsWhatItReadsAndAnswersTheRegistersCode) {
  TDrvFR driver;
  Connect(driver);
  // Values the register accepts, so that the property values of the requests can be
  // compared with the driver's.
  driver.SetText(dispStringForPrinting, "Строка"_cp);
  driver.SetCurrency(dispSumm1, 15000);
  driver.SetCurrency(dispPrice, 10000);
  driver.SetText(dispBarCode, "4600000000000");
  for (int32_t op : FROperations()) {
    emulator_.ClearRequests();
    const int32_t result = driver.CallMethod(op);
    const std::vector<TFRRequest> seen = emulator_.Requests();
    ASSERT_EQ(seen.size(), 1u) << op;
    EXPECT_EQ(seen[0].Operation, op);
    const auto reads = FROperationReads(op);
    ASSERT_EQ(seen[0].Properties.size(), reads.size()) << op;
    for (size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(seen[0].Properties[i].Id, reads[i]) << op;
      EXPECT_TRUE(seen[0].Properties[i].Value == driver.GetProperty(reads[i])) << op << " " << reads[i];
    }
    // The register's answer and its description.
    EXPECT_GE(result, 0) << op;
    EXPECT_EQ(driver.GetText(dispResultText), FRResultText(result)) << op;
  }
  EXPECT_TRUE(driver.Connected());
}

TEST_F(EmulatorTest, PropertiesKeepTheirValuesAndRepliesBringTheRegistersOwn) {
  TDrvFR driver;
  Connect(driver);
  driver.SetCurrency(dispSumm1, 777);
  driver.SetText(dispINN, "");
  driver.SetDate(dispDate, 1);
  // A sale and a close: the register's counters and the receipt's KPK come back.
  driver.SetCurrency(dispPrice, 25000);
  driver.SetDouble(dispQuantity, 2);
  ASSERT_EQ(driver.CallMethod(opOpenCheck), 0);
  ASSERT_EQ(driver.CallMethod(opSale), 0);
  EXPECT_EQ(driver.GetInteger(dispMode), 8);
  EXPECT_EQ(driver.GetText(dispModeText), "Открытый документ"_cp);
  // Only a status query or a close reports the date.
  EXPECT_EQ(driver.GetDate(dispDate), 1);
  ASSERT_EQ(driver.CallMethod(opCloseCheck), 0);
  EXPECT_EQ(driver.GetCurrency(dispReceiptKPK), 50000);
  EXPECT_EQ(driver.GetInteger(dispReceiptKPKNumber), 1);
  EXPECT_EQ(driver.GetInteger(dispLastDocumentNumber), 1);
  EXPECT_EQ(driver.GetText(dispReceiptEKLZNumber), "0000123456");
  EXPECT_EQ(driver.GetDate(dispDate), std::trunc(emulator_.State().Clock));
  EXPECT_EQ(driver.GetText(dispINN), "");
  ASSERT_EQ(driver.CallMethod(opGetStatus), 0);
  EXPECT_EQ(driver.GetText(dispINN), "7700000000");
  // What the caller set stays as it was.
  EXPECT_EQ(driver.GetCurrency(dispSumm1), 777);
  EXPECT_EQ(driver.GetCurrency(dispPrice), 25000);
  EXPECT_EQ(driver.GetInteger(dispTimeout), kAnswerMs);
}

TEST_F(EmulatorTest, ARefusalOfTheRegisterIsItsCodeAndText) {
  TDrvFR driver;
  Connect(driver);
  EXPECT_EQ(driver.CallMethod(opCloseCheck), frCheckNotOpen);
  EXPECT_EQ(driver.GetText(dispResultText), "Чек не открыт - операция невозможна"_cp);
  driver.SetInteger(dispPassword, 29);
  EXPECT_EQ(driver.CallMethod(opBeep), frWrongPassword);
  // A register that refuses stays connected.
  EXPECT_TRUE(driver.Connected());
  driver.SetInteger(dispPassword, 30);
  EXPECT_EQ(driver.CallMethod(opBeep), frOK);
  EXPECT_EQ(driver.GetText(dispResultText), "Ошибок нет"_cp);
}

// Every failure of the line is a code with its text, within Timeout and a margin.
TEST_F(EmulatorTest, FailuresOfTheLineAreCodesWithinTheTimeout) {
  const std::string regularFile = dir_ + "/plain.txt";
  test::WriteBytes(regularFile, {'x'});
  WriteSettings("Com3=" + regularFile + "\n");
  struct TCase {
    const char* name;
    int32_t com;
    int32_t rate;
    int32_t expected;
  };
  const TCase cases[] = {
      {"port 0", 0, 6, frNoPort},
      {"a negative port", -3, 6, frNoPort},
      {"a missing device", 2, 6, frPortUnavailable},
      {"a file that is no terminal", 3, 6, frPortUnavailable},
      {"a rate code outside the table", 1, 7, frBadRate},
      {"a negative rate code", 1, -1, frBadRate},
  };
  for (const TCase& c : cases) {
    TDrvFR driver;
    driver.SetInteger(dispComNumber, c.com);
    driver.SetInteger(dispBaudRate, c.rate);
    driver.SetInteger(dispTimeout, 300);
    int32_t result = 0;
    EXPECT_LT(test::ElapsedMs([&] { result = driver.CallMethod(opConnect); }), 300 + 2000) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(driver.GetText(dispResultText), FRResultText(c.expected)) << c.name;
    EXPECT_FALSE(driver.Connected()) << c.name;
  }

  // An operation before any connection.
  TDrvFR fresh;
  EXPECT_EQ(fresh.CallMethod(opBeep), frNotConnected);
  EXPECT_EQ(fresh.GetText(dispResultText), "Порт не открыт"_cp);

  // A register that does not answer: no link, after Timeout and before a fixed margin;
  // the line is given up.
  TDrvFR driver;
  Connect(driver);
  emulator_.SetSilent(true);
  driver.SetInteger(dispTimeout, 400);
  int32_t result = 0;
  const int64_t ms = test::ElapsedMs([&] { result = driver.CallMethod(opBeep); });
  EXPECT_EQ(result, frNoLink);
  EXPECT_EQ(driver.GetText(dispResultText), "Нет связи"_cp);
  EXPECT_GE(ms, 390);
  EXPECT_LT(ms, 400 + 2000);
  EXPECT_EQ(driver.CallMethod(opConnect), frNoLink);
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.CallMethod(opBeep), frNotConnected);
}

TEST_F(EmulatorTest, ADamagedReplyIsRefusedAndALateOneSkipped) {
  TDrvFR driver;
  Connect(driver);
  // One bit of the payload changed: the checksum does not match.
  emulator_.SetReplyFilter([](std::vector<uint8_t> frame) {
    frame[5] ^= 0x10;
    return frame;
  });
  EXPECT_EQ(driver.CallMethod(opBeep), frDamagedReply);
  EXPECT_EQ(driver.GetText(dispResultText), "Искажённый ответ ФР"_cp);

  // A stale reply of an earlier request before the right one is skipped.
  emulator_.SetReplyFilter([](std::vector<uint8_t> frame) {
    TFRFrameReader reader;
    TFRReply reply;
    for (uint8_t b : frame)
      if (reader.Feed(b) == TFRFrameReader::TFeed::Frame) DecodeFRReply(reader.Payload(), reply);
    TFRReply stale = reply;
    stale.Sequence = static_cast<uint8_t>(reply.Sequence - 1);
    stale.Result = frCheckOpen;
    std::vector<uint8_t> both = EncodeFRReply(stale);
    both.insert(both.end(), frame.begin(), frame.end());
    return both;
  });
  EXPECT_EQ(driver.CallMethod(opBeep), frOK);

  // A reply that reports a property the register does not own changes nothing.
  emulator_.SetReplyFilter([](std::vector<uint8_t> frame) {
    TFRFrameReader reader;
    TFRReply reply;
    for (uint8_t b : frame)
      if (reader.Feed(b) == TFRFrameReader::TFeed::Frame) DecodeFRReply(reader.Payload(), reply);
    reply.Properties.push_back({dispSumm1, TDrvValue::OfCurrency(99)});
    return EncodeFRReply(reply);
  });
  driver.SetCurrency(dispSumm1, 5);
  const int32_t documents = driver.GetInteger(dispLastDocumentNumber);
  EXPECT_EQ(driver.CallMethod(opReportWithoutCleaning), frDamagedReply);
  EXPECT_EQ(driver.GetCurrency(dispSumm1), 5);
  EXPECT_EQ(driver.GetInteger(dispLastDocumentNumber), documents);
}

TEST_F(EmulatorTest, TheLastSetOfComNumberAndPortNumberChoosesThePort) {
  TDrvFR driver;
  driver.SetInteger(dispTimeout, kAnswerMs);
  // COM port 2 names no device; port number 0 names the register's line.
  driver.SetInteger(dispComNumber, 2);
  driver.SetInteger(dispPortNumber, 0);
  EXPECT_EQ(driver.CallMethod(opConnect), frOK);
  EXPECT_EQ(driver.PortPath(), emulator_.SlavePath());
  driver.SetInteger(dispComNumber, 2);
  EXPECT_EQ(driver.CallMethod(opConnect), frPortUnavailable);
  // Without a setting a COM port is the system's serial device N - 1.
  driver.SetInteger(dispPortNumber, 5);
  EXPECT_NE(driver.CallMethod(opConnect), frOK);
}

TEST_F(EmulatorTest, AConnectKeepsAnOpenLineAndAFreedDriverClosesIt) {
  const int32_t before = test::OpenDescriptors();
  {
    TDrvFR driver;
    Connect(driver);
    const int32_t connected = test::OpenDescriptors();
    EXPECT_EQ(connected, before + 1);
    EXPECT_EQ(driver.CallMethod(opConnect), frOK);
    EXPECT_EQ(test::OpenDescriptors(), connected);
    // Another rate reopens the line.
    driver.SetInteger(dispBaudRate, 2);
    EXPECT_EQ(driver.CallMethod(opConnect), frOK);
    EXPECT_EQ(test::OpenDescriptors(), connected);
  }
  EXPECT_EQ(test::OpenDescriptors(), before);
}

}  // namespace
}  // namespace zn
