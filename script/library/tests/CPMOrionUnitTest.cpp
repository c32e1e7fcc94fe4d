// The CPMORION unit over the driver stand-in (tamrinex, in the programs' folder) and a
// device folder of the test: OPEN's conversion, the argument vector and files of each
// command, the repeated runs for an empty answer, the driver's errors, a missing driver
// and one that does not end, and the device value.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LongJobMan.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "script/library/FunctionUnitCPMOrion.h"
#include "script/library/tests/DeviceUnitTestSupport.h"

namespace zn::test {
namespace {

const std::string kUse = "USE CPMORION; ";
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

std::string FileText(const std::string& path) {
  std::ifstream in(ToOsPath(path), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class CPMOrionUnitTest : public DeviceFolderTest {
 protected:
  void SetUp() override {
    DeviceFolderTest::SetUp();
    // No job manager where the link looks: the commands' jobs work unseen.
    SetLongJobManagerFolderForTests(dir_);
    RegisterLongJobMan();
    port_ = dir_ + "/tamrinex/31";
    ASSERT_TRUE(ForceDirectories(port_));
    WriteText(port_ + "/log.xml", "<log><op n=\"1\" kind=\"sale\" sum=\"12,34\"/></log>");
    WriteText(port_ + "/goods.xml", "<goods><item code=\"1\" name=\"Хлеб\"/></goods>"_cp);
    WriteText(port_ + "/firmware.txt", " 1.02\r\n");
    WriteText(port_ + "/serial.txt", "CPM-0001");
  }
  void TearDown() override {
    SetCpmDriverFolderForTests("");
    SetCpmDriverWaitForTests(0);
    base_.reset();
    UnregisterLongJobMan();
    SetLongJobManagerFolderForTests("");
    RegisterLongJobMan();
    DeviceFolderTest::TearDown();
  }

  std::string Outcome(std::string_view text) { return DeviceFolderTest::Outcome(kUse + std::string(text)); }
  std::string RawOutcome(std::string_view text) { return DeviceFolderTest::RawOutcome(kUse + std::string(text)); }

  // The argument vectors the driver was run with, in order.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines(FileText(dir_ + "/tamrinex/calls.log"));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> args;
      std::size_t at = 0;
      for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', at)) {
        args.push_back(line.substr(at, tab - at));
        at = tab + 1;
      }
      args.push_back(line.substr(at));
      calls.push_back(args);
    }
    return calls;
  }

  // Every call folder the driver was given (its last argument is a file inside it) is gone.
  // Only this test's own calls are looked at: tests of other processes make call folders
  // in the same private temporary folder at the same time.
  void ExpectNoCallFolderStays() const {
    for (const std::vector<std::string>& args : Calls()) {
      ASSERT_FALSE(args.empty());
      const std::string folder = ExtractFileDir(args.back());
      EXPECT_EQ(ExtractFileName(folder).rfind("cpm-", 0), 0u) << folder;
      EXPECT_FALSE(DirectoryExists(folder)) << folder;
    }
  }

  std::string port_;
};

TEST_F(CPMOrionUnitTest, OpenReadsTheIdAsAPortNumber) {
  const TScriptCase cases[] = {
      {"CPMORION::OPEN(ID: \"$1F\")", "result CPMOrion100(31)"},
      {"CPMORION::OPEN(ID: \"7\")", "result CPMOrion100(7)"},
      {"CPMORION::OPEN(ID: \"x\")",
       "EScript Ошибка инициализации драйвера ЧПМ Орион100: 'x' is not a valid integer value"_cp},
      {"CPMORION::OPEN()", "EScript Ошибка инициализации драйвера ЧПМ Орион100: '' is not a valid integer value"_cp},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
}

TEST_F(CPMOrionUnitTest, EachCommandRunsTheDriverWithItsFilesAndLeavesNone) {
  const struct {
    std::string Call;
    std::string Command;
    bool Request;
    bool Answer;
    std::string Expected;
  } cases[] = {
      {"CPMORION::GETLOG(CPM: $C)", "GetLog", false, true,
       "result <log><op n=\"1\" kind=\"sale\" sum=\"12,34\"/></log>"},
      {"CPMORION::PULLDATABASE(CPM: $C)", "PullDataBase", false, true,
       "result <goods><item code=\"1\" name=\"Хлеб\"/></goods>"_cp},
      {"CPMORION::GETFWVERSION(CPM: $C)", "GetFWVersion", false, true, "result 1.02"},
      {"CPMORION::GETSERIAL(CPM: $C)", "GetSerial", false, true, "result CPM-0001"},
      {"CPMORION::PUSHDATABASE(CPM: $C, XML: \"<goods><item code='2'/></goods>\")", "PushDataBase", true, false,
       "result <nil>"},
      // An empty XML is no request: the driver is told "none" and refuses.
      {"CPMORION::PUSHDATABASE(CPM: $C, XML: \"\")", "PushDataBase", false, false,
       "EScript Нет базы данных товаров"_cp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.Call));
    EXPECT_EQ(Outcome("$C := CPMORION::OPEN(ID: \"31\"); " + c.Call), c.Expected);
    const std::vector<std::vector<std::string>> calls = Calls();
    ASSERT_FALSE(calls.empty());
    const std::vector<std::string>& args = calls.back();
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "31");
    EXPECT_EQ(args[1], c.Command);
    const std::string folder = ExtractFileDir(args[4]);
    EXPECT_EQ(ExtractFileDir(folder), PrivateTempDir());
    EXPECT_EQ(ExtractFileName(folder).rfind("cpm-", 0), 0u);
    EXPECT_EQ(args[2], c.Request ? folder + "/in.xml" : "none");
    EXPECT_EQ(args[3], c.Answer ? folder + "/out.xml" : "none");
    EXPECT_EQ(args[4], folder + "/err.txt");
    EXPECT_FALSE(DirectoryExists(folder));
    ExpectNoCallFolderStays();
  }
  EXPECT_EQ(FileText(port_ + "/goods.xml"), "<goods><item code='2'/></goods>");
}

TEST_F(CPMOrionUnitTest, AnEmptyAnswerIsAskedForAgainUpToElevenRuns) {
  const struct {
    int32_t Empty;
    std::string Expected;
    std::size_t Runs;
  } cases[] = {
      {0, "result CPM-0001", 1},
      {10, "result CPM-0001", 11},
      {12, "result ", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Empty);
    DeleteFile(dir_ + "/tamrinex/calls.log");
    WriteText(port_ + "/empty.txt", std::to_string(c.Empty));
    EXPECT_EQ(Outcome("CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"31\"))"), c.Expected);
    EXPECT_EQ(Calls().size(), c.Runs);
  }
}

TEST_F(CPMOrionUnitTest, TheDriversErrorTextIsRaisedTrimmedAndNoFileStays) {
  EXPECT_EQ(Outcome("CPMORION::GETLOG(CPM: CPMORION::OPEN(ID: \"5\"))"), "EScript Устройство не отвечает"_cp);
  ExpectNoCallFolderStays();
  WriteText(port_ + "/log.xml", "<log><op></log>");
  const std::string outcome = Outcome("CPMORION::GETLOG(CPM: CPMORION::OPEN(ID: \"31\"))");
  EXPECT_EQ(outcome.rfind("EScript Ошибка XML (log.xml): "_cp, 0), 0u) << Cp1251ToUtf8(outcome);
  ExpectNoCallFolderStays();
}

TEST_F(CPMOrionUnitTest, AMissingDriverOrAnswerAndADriverThatDoesNotEnd) {
  const std::string bin = dir_ + "/bin";
  ASSERT_TRUE(CreateDir(bin));
  SetCpmDriverFolderForTests(bin);
  EXPECT_EQ(Outcome("CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"31\"))"),
            "EScript Не найден драйвер: "_cp + bin + "/tamrinex");
  // A driver that ends without writing the answer: the file error is the internal one.
  // It records its arguments as the stand-in does, so that its call folder is checked too.
  WriteText(bin + "/tamrinex", "#!/bin/sh\nprintf '%s\\t%s\\t%s\\t%s\\t%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" >> '" +
                                   dir_ + "/tamrinex/calls.log'\nexit 0\n");
  ASSERT_EQ(::chmod(ToOsPath(bin + "/tamrinex").c_str(), 0700), 0);
  EXPECT_EQ(Outcome("CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"31\"))"), kInternal);
  ASSERT_EQ(Calls().size(), 1u);
  ExpectNoCallFolderStays();
  // One that outlives the wait is ended, and nothing it would write is read.
  SetCpmDriverFolderForTests("");
  SetCpmDriverWaitForTests(200);
  WriteText(port_ + "/sleep.txt", "30000");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Outcome("CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"31\"))"),
            "EScript Драйвер ЧПМ Орион100 не завершил команду GetSerial за 200 мс и был остановлен"_cp);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ExpectNoCallFolderStays();
}

TEST_F(CPMOrionUnitTest, TwoCommandsAtOnceKeepTheirOwnFiles) {
  // Two devices whose driver runs overlap: each answer is its own device's.
  const std::string other = dir_ + "/tamrinex/32";
  ASSERT_TRUE(ForceDirectories(other));
  WriteText(other + "/serial.txt", "CPM-0002");
  for (const std::string& port : {port_, other}) WriteText(port + "/sleep.txt", "300");
  std::string answers[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      TContext base(GetRootContext());
      answers[i] = OutcomeIn(base, kUse + "CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"" + std::to_string(31 + i) +
                                       "\"))");
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answers[0], "result CPM-0001");
  EXPECT_EQ(answers[1], "result CPM-0002");
  const std::vector<std::vector<std::string>> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(ExtractFileDir(calls[0][4]), ExtractFileDir(calls[1][4]));
  ExpectNoCallFolderStays();
}

TEST_F(CPMOrionUnitTest, TheDeviceValueAndTheCpmArgument) {
  TValueRef device(new TValueCPMOrion(31));
  TValueRef copy(device->Clone());
  ASSERT_NE(dynamic_cast<TValueCPMOrion*>(copy.Get()), nullptr);
  EXPECT_EQ(dynamic_cast<TValueCPMOrion*>(copy.Get())->Port, 31);
  TValuePhys phys;
  device->GetPhys(*base_, phys);
  EXPECT_EQ(phys.Kind, vpkAtom);
  EXPECT_EQ(phys.TypeName, "CPMOrion100");
  TValueRef same(device->Evaluate(*base_));
  EXPECT_EQ(same.Get(), device.Get());
  const std::string refused = "EScript Функция CPMORION::GETSERIAL: параметр CPM не является объектом ЧПМ Орион 100"_cp;
  EXPECT_EQ(Outcome("CPMORION::GETSERIAL()"), refused);
  EXPECT_EQ(Outcome("$X := 31; CPMORION::GETSERIAL(CPM: $X)"), refused);
  EXPECT_EQ(Outcome("CPMORION::PUSHDATABASE(CPM: CPMORION::OPEN(ID: \"31\"))"),
            "EScript Функция CPMORION::PUSHDATABASE: параметр XML должен быть строкой"_cp);
}

}  // namespace
}  // namespace zn::test
