// The service host's command line and the system service under systemd: unit files in a
// temporary unit folder, systemctl through a recording runner, the messages and the exit
// codes of install, uninstall, start and stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "server/SysService.h"
#include "server/ZnWarden.h"
#include "server/tests/ServerFixture.h"

namespace zn::test {
namespace {

// Takes the service host's commands from the argument list to the exit code, the printed text and
// the unit file. Run parses the arguments and passes the result to the service command or the
// install command; their messages collect in out_ and err_, their systemctl calls in calls_, and
// answer_ is what each such call returns. The unit folder and the runner are settings outside the
// fixture, so it sets them before each test and resets them afterwards. The tests of parsing, help
// text and quoting call their functions directly and need no fixture.
constexpr std::string_view kProgram = "/opt/zen bar/znwarden";

// The collected output and calls only grow from one Run to the next, so a test that checks a
// single command clears them first.
class ServiceCommandsTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    // The base comes first, because it creates dir_, in which the unit folder is made.
    ServerFolderTest::SetUp();
    units_ = ToOsPath(dir_) + "/units";
    std::filesystem::create_directory(units_);
    SetServiceUnitFolder(units_);
    SetSystemctlRunner([this](const std::vector<std::string>& args) {
      calls_.push_back(args);
      // The answer is read at each call, so a test can install successfully and then change
      // answer_ to make the next command fail.
      return answer_;
    });
  }
  void TearDown() override {
    // The runner captures this fixture, so it is taken out before the fixture goes away.
    SetSystemctlRunner(nullptr);
    SetServiceUnitFolder("");
    ServerFolderTest::TearDown();
  }
  TWardenConsole Console() {
    // Both callbacks add the line break themselves, so the final "\n" in the expected outputs
    // comes from here and not from the command.
    return {[this](const std::string& text) { out_ += text + "\n"; },
            [this](const std::string& text) { err_ += text + "\n"; }};
  }
  int Run(const std::vector<std::string>& args) {
    const TWardenCommandLine command = ParseWardenCommandLine(args);
    // Everything but start and stop goes to the install command, so Run is meant for argument
    // lists that name one of the four commands.
    if (command.Start || command.Stop) return RunWardenServiceCommand(command, Console());
    return RunWardenInstallCommand(command, std::string(kProgram), Console());
  }
  std::string UnitText(const std::string& name) {
    // units_ is a UTF-8 path for std::filesystem, whereas FileBytes takes its path in code page
    // 1251.
    const std::vector<uint8_t> bytes = FileBytes(Utf8ToCp1251(units_ + "/" + name));
    return std::string(bytes.begin(), bytes.end());
  }
  size_t UnitFiles() {
    size_t n = 0;
    // Every entry counts, whatever its name, so a temporary file left beside the unit would show
    // up as well.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(units_)) ++n;
    return n;
  }

  std::string units_, out_, err_;
  std::vector<std::vector<std::string>> calls_;
  TSystemctlResult answer_;
};

// Switches start with "/" or "-" in either letter case, and help is set for an empty argument list
// alone. After /name up to three values are taken, ending at the next switch: "A", "B", "C", "D"
// gives name A, caption B and description C, and D is dropped. In "/name -SILENT A" the switch
// follows at once, so the name stays ZnHost and A is not picked up later.
TEST(WardenCommandLineTest, SwitchesAndTheValuesAfterName) {
  struct Case {
    std::vector<std::string> args;
    bool help, start, stop, install, uninstall, silent;
    std::string name, display, description;
  };
  const std::string dn = "Zenbar Server", dd = "Zenbar application server";
  const Case cases[] = {
      {{}, true, false, false, false, false, false, "ZnHost", dn, dd},
      {{"/START"}, false, true, false, false, false, false, "ZnHost", dn, dd},
      {{"-Stop", "/name", "X"}, false, false, true, false, false, false, "X", dn, dd},
      {{"/name", "A", "B", "C", "D"}, false, false, false, false, false, false, "A", "B", "C"},
      {{"/name", "A", "-silent"}, false, false, false, false, false, true, "A", dn, dd},
      {{"/name"}, false, false, false, false, false, false, "ZnHost", dn, dd},
      {{"/name", "-SILENT", "A"}, false, false, false, false, false, true, "ZnHost", dn, dd},
      {{"-InStAlL", "/Name", "Z", "Z caption", "Z descr"}, false, false, false, true, false,
       false, "Z", "Z caption", "Z descr"},
      {{"/uninstall", "/silent"}, false, false, false, false, true, true, "ZnHost", dn, dd},
      // Anything else runs the service.
      {{"run", "/other"}, false, false, false, false, false, false, "ZnHost", dn, dd},
      {{"/name", "T", "Сервер"}, false, false, false, false, false, false, "T",
       "Сервер"_cp, dd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TWardenCommandLine got = ParseWardenCommandLine(c.args);
    EXPECT_EQ(got.Help, c.help);
    EXPECT_EQ(got.Start, c.start);
    EXPECT_EQ(got.Stop, c.stop);
    EXPECT_EQ(got.Install, c.install);
    EXPECT_EQ(got.Uninstall, c.uninstall);
    EXPECT_EQ(got.Silent, c.silent);
    EXPECT_EQ(got.Name, c.name);
    // The last row passes its caption in UTF-8 and expects it in code page 1251, so the parser
    // also converts the values.
    EXPECT_EQ(got.DisplayName, c.display);
    EXPECT_EQ(got.Description, c.description);
  }
}

TEST(WardenCommandLineTest, TheHelpTextHasALineBreakForEachCarriageReturn) {
  // The expected text is a plain UTF-8 literal without _cp, and it has no line break after its
  // last line.
  EXPECT_EQ(WardenHelpText(),
            "Данная программа должна запускаться только как системный сервис.\n\n"
            "Используйте ключи командной строки:\n\n"
            "    /name name [\"caption\" [\"descr\"]] - задание имени сервиса, заголовка, "
            "описания\n"
            "    /install - чтобы установить сервис\n"
            "    /uninstall - чтобы удалить сервис\n"
            "    /start - чтобы запустить сервис\n"
            "    /stop - чтобы остановить сервис\n"
            "    /silent - не показывать диалоги \"OK\" при установке, запуске программы");
}

// The service name is quoted in both cases; the path gets quotes only in the second, where it
// contains a space.
TEST(WardenCommandLineTest, TheServiceCommandLineQuotesOnlyAPathThatNeedsIt) {
  EXPECT_EQ(ServiceCommandLine("/usr/bin/znwarden", "Z"), "/usr/bin/znwarden /silent /name \"Z\"");
  EXPECT_EQ(ServiceCommandLine("/opt/a b/znwarden", "Z"),
            "\"/opt/a b/znwarden\" /silent /name \"Z\"");
}

TEST_F(ServiceCommandsTest, InstallWritesANotifyUnitThenReloadsAndEnablesIt) {
  ASSERT_EQ(Run({"/install", "/name", "Z", "Z caption 100%", "Z descr"}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "ZnWarden: Сервис Z установлен.\n");
  // The reload has to come before the enable, so that systemd knows the new unit file by then.
  const std::vector<std::vector<std::string>> wanted = {{"daemon-reload"}, {"enable", "Z.service"}};
  EXPECT_EQ(calls_, wanted);

  TSysService service;
  service.Open("Z");
  // systemd reads "%" in a unit as the start of a specifier, so the file holds "100%%" while the
  // getter gives back "100%".
  EXPECT_EQ(service.DisplayName(), "Z caption 100%");
  EXPECT_EQ(service.Description(), "Z descr");
  EXPECT_EQ(service.BinaryPath(), "\"/opt/zen bar/znwarden\" /silent /name \"Z\"");
  const std::string text = UnitText("Z.service");
  // The line breaks around a text make it match a whole line, so "Type=notify" inside a longer
  // line would not do.
  for (const char* line : {"\nType=notify\n", "\nWantedBy=multi-user.target\n",
                           "\nDescription=Z caption 100%%\n", "\n[Service]\n", "SIGUSR1"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Without a User= line systemd runs a system service as root; choosing another account is left
  // to the administrator.
  EXPECT_EQ(text.find("User="), std::string::npos) << text;
  EXPECT_EQ(UnitFiles(), 1u) << "no temporary file is left";
}

TEST_F(ServiceCommandsTest, SettersRewriteOnlyTheirLineAndKeepTheAdministratorsLines) {
  ASSERT_EQ(Run({"/install", "/name", "Z", "Z caption", "Z descr"}), 0) << err_;
  // The administrator's own line stays through every rewrite.
  std::string text = UnitText("Z.service");
  // 12 is the length of "Type=notify" with its line break, so the replacement puts the User= line
  // right after it.
  text.replace(text.find("Type=notify\n"), 12, "Type=notify\nUser=zenbar\n");
  WriteBytes(Utf8ToCp1251(units_ + "/Z.service"), std::vector<uint8_t>(text.begin(), text.end()));

  TSysService service;
  service.Open("Z");
  service.SetDescription("Z descr");
  // Reading the path back and setting it again must survive the unit's quoting both ways, or the
  // file would change here.
  service.SetBinaryPath(service.BinaryPath());
  EXPECT_EQ(UnitText("Z.service"), text) << "equal values leave the file as it was";

  service.SetDescription("Новое описание"_cp);
  service.SetBinaryPath("/usr/bin/znwarden /silent /name \"Z\"");
  const std::string changed = UnitText("Z.service");
  std::string expected = text;
  // The caption occupies the unit's Description=, so the description has a key of its own; systemd
  // ignores keys that begin with "X-". 21 is the length of the replaced text, 14 for the key with
  // "=" and 7 for "Z descr". The setter got code page 1251, but the file must hold UTF-8.
  expected.replace(expected.find("X-Description=Z descr"), 21, "X-Description=Новое описание");
  // The replaced length runs from "ExecStart=" up to its line break, which stays in place.
  expected.replace(expected.find("ExecStart="),
                   expected.find('\n', expected.find("ExecStart=")) - expected.find("ExecStart="),
                   "ExecStart=/usr/bin/znwarden /silent /name \"Z\"");
  EXPECT_EQ(changed, expected);
  // A second object has to read the file, so these values cannot come from what the first one
  // remembers.
  TSysService again;
  again.Open("Z");
  EXPECT_EQ(again.Description(), "Новое описание"_cp);
  EXPECT_EQ(again.DisplayName(), "Z caption");
}

TEST_F(ServiceCommandsTest, UninstallStopsDisablesRemovesAndReloads) {
  ASSERT_EQ(Run({"/install", "/name", "Z"}), 0) << err_;
  calls_.clear();
  out_.clear();
  ASSERT_EQ(Run({"-UNINSTALL", "-name", "Z"}), 0) << err_;
  // The reload closes the sequence: systemd would keep the old unit if it read the folder before
  // the file was gone.
  const std::vector<std::vector<std::string>> wanted = {
      {"stop", "Z.service"}, {"disable", "Z.service"}, {"daemon-reload"}};
  EXPECT_EQ(calls_, wanted);
  EXPECT_EQ(UnitFiles(), 0u);
  EXPECT_EQ(out_, "ZnWarden: Сервис Z удалён.\n");
  // A second uninstall finds no unit.
  calls_.clear();
  EXPECT_EQ(Run({"/uninstall", "/name", "Z"}), 1);
  EXPECT_NE(err_.find("ZnWarden error: "), std::string::npos);
  // The missing unit is noticed before the first systemctl call, so not even a stop is sent.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ServiceCommandsTest, StartAndStopRunSystemctlAndShowTheirMessageUnlessSilent) {
  // Installed without /name, the service is ZnHost, which is why the calls below name
  // ZnHost.service.
  ASSERT_EQ(Run({"/install", "/silent"}), 0) << err_;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> call;
    std::string out;
  };
  const Case cases[] = {
      {{"/start"}, {"start", "ZnHost.service"}, "ZnWarden: Сервер успешно запущен.\n"},
      {{"/start", "/silent"}, {"start", "ZnHost.service"}, ""},
      {{"-STOP"}, {"stop", "ZnHost.service"}, "ZnWarden: Сервер успешно остановлен.\n"},
      {{"/stop", "-silent", "/name", "ZnHost"}, {"stop", "ZnHost.service"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    calls_.clear();
    out_.clear();
    EXPECT_EQ(Run(c.args), 0) << err_;
    EXPECT_EQ(calls_, std::vector<std::vector<std::string>>{c.call});
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err_, "");
  }
}

TEST_F(ServiceCommandsTest, AFailingSystemctlIsShownUnlessSilentLoggedAndEndsWithOne) {
  ASSERT_EQ(Run({"/install", "/silent"}), 0) << err_;
  // Set only after the install, which needs a successful answer. The text ends with a line break
  // that the command must strip, since the console adds its own.
  answer_ = {1, "Failed to start ZnHost.service: Access denied\n"};
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    err_.clear();
    out_.clear();
    std::vector<std::string> args = {"/start"};
    if (silent) args.push_back("/silent");
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, silent ? "" : "ZnWarden error: Failed to start ZnHost.service: Access denied\n");
  }
  // Two equal lines, one from each pass: /silent hides the message from the console but not from
  // the log.
  EXPECT_EQ(Lines("ZnWarden"),
            std::vector<std::string>(2, "Failed to start ZnHost.service: Access denied"));
  // Without output the command and its exit code stand for the text.
  answer_ = {5, ""};
  err_.clear();
  EXPECT_EQ(Run({"/stop"}), 1);
  EXPECT_EQ(err_, "ZnWarden error: systemctl stop ZnHost.service: exit code 5\n");
  // An install whose enable fails reports it too.
  err_.clear();
  answer_ = {1, "Failed to enable unit: Access denied"};
  EXPECT_EQ(Run({"/install", "/name", "Y"}), 1);
  EXPECT_EQ(err_, "ZnWarden error: Failed to enable unit: Access denied\n");
}

TEST_F(ServiceCommandsTest, UnsoundNamesAndValuesAreRefusedAndNothingIsWritten) {
  const std::vector<std::string> unsound = {"../x", "a b", ".hidden", "a/b", "x;rm", "Имя", "",
                                            std::string(250, 'n')};
  for (const std::string& name : unsound) {
    SCOPED_TRACE(name);
    for (const char* command : {"/install", "/uninstall", "/start", "/stop"}) {
      err_.clear();
      // The name is checked by all four commands, so a stop with an unsound name is refused just
      // as an install is.
      EXPECT_EQ(Run({command, "/name", name}), 1);
      EXPECT_NE(err_.find("ZnWarden error: Недопустимое имя сервиса"), std::string::npos) << err_;
    }
  }
  for (const std::string& name : {std::string("a.b-c_d:e"), std::string("Z9")})
    EXPECT_TRUE(IsSoundServiceName(name)) << name;
  // A caption or description with a line break would add lines of its own to the unit.
  err_.clear();
  EXPECT_EQ(Run({"/install", "/name", "Z", "caption\nExecStartPre=/bin/sh"}), 1);
  EXPECT_NE(err_.find("ZnWarden error: "), std::string::npos);
  EXPECT_EQ(Run({"/install", "/name", "Z", "caption", "descr\r"}), 1);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(UnitFiles(), 0u);
  // This is where "../x" would have ended up: one level above the unit folder, outside what
  // UnitFiles counts.
  EXPECT_FALSE(std::filesystem::exists(ToOsPath(dir_) + "/x.service"));
  // Eight names with four commands make 32 refusals, each logged. The bound is a minimum because
  // the two installs with line breaks may log as well.
  EXPECT_GE(Lines("ZnWarden").size(), unsound.size() * 4);
}

TEST_F(ServiceCommandsTest, AnUnwritableUnitFolderGivesTheSystemsErrorText) {
  // A missing folder makes the write fail for root too, whom file permissions would not stop.
  SetServiceUnitFolder(units_ + "/missing");
  EXPECT_EQ(Run({"/install", "/name", "Z"}), 1);
  EXPECT_NE(err_.find("No such file or directory"), std::string::npos) << err_;
  // The write fails before systemctl is called, so systemd is not asked to enable a unit that does
  // not exist.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace zn::test
