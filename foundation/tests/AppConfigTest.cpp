/*
 * Exercises the program settings as a running program reads them, from the registry text and three
 * ini files up to the typed getters, the drive map and the registry start-up. The fixture gives
 * each test a start folder, registers the settings module and records the log. Settings load at
 * the first lookup and then stay, so a test writes its sources first and calls Restart before
 * reading changed ones. Later sources override earlier ones, and a key that none of them names
 * gives the getter's default.
 */
#include "foundation/AppConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/RegistryStartup.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestFolder.h"

namespace zn {
namespace {

// A start folder of its own with the configuration, the settings table and the recording
// log started as a program starts them; "restarting" frees the loaded configuration.
class AppConfigTest : public testing::TestFolder {
 protected:
  // The start folder is switched and remembered before the settings are registered, because the
  // ini files and the registry file are looked for there. The recorder starts before InitSysLog so
  // that it sees that call too.
  void SetUp() override {
    TestFolder::SetUp();
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    start_ = GetStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    RegisterZnGlobal();
    log_.Start();
    if (initLog_) InitSysLog(0, "test.log", "");
  }
  // Undoes SetUp with the recorder stopped first. The registry file is closed and the old current
  // folder restored before the base class tears its folder down.
  void TearDown() override {
    log_.Stop();
    UnregisterZnGlobal();
    UnregisterAppConfig();
    ZnRegCloseFile();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    TestFolder::TearDown();
  }

  // Loaded settings are kept until the module is unregistered, so a source rewritten after the
  // first lookup shows only after this call.
  void Restart() {
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  // An ini file of the start folder, written as UTF-8 as people write them.
  void WriteIni(std::string_view name, std::string_view utf8) {
    test::WriteBytes(Path(name), std::vector<uint8_t>(utf8.begin(), utf8.end()));
  }
  // Opens the registry on the first call and leaves it open, since its text counts as a source
  // only while the file is open. The text is stored as it is given, so callers with Cyrillic pass
  // CP1251.
  void SetRegistryText(std::string_view text) {
    if (!ZnRegIsOpen()) {
      ASSERT_TRUE(ZnRegOpenFile("zn.znr", 0));
    }
    TConfigStore(kIniFileStore).WriteCell(kIniFileValue, StrToCell(text));
  }
  std::string InStart(std::string_view name) const { return ConcatPath(start_, name); }

  bool initLog_ = true;
  test::LogRecorder log_;
  std::string oldStart_, start_;
};

// Each row sets up all four sources anew, restarts and reads one key. The row {true, false, true,
// false}, for example, has the registry and config.ini name the key, and config.ini wins as the
// later of the two.
TEST_F(AppConfigTest, ALaterSourceWinsAndRemovingItThereBringsBackTheEarlierOne) {
  // Which of the four sources name common\AppTitle, and the value that must win.
  struct Case {
    bool reg, zenbar, config, config2;
    const char* expected;
  } cases[] = {
      {true, true, true, true, "config2"},     {true, true, true, false, "config"},
      {true, true, false, false, "zenbar"},    {true, false, false, false, "registry"},
      {false, true, false, true, "config2"},   {true, false, true, false, "config"},
      {false, false, false, false, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // An empty text keeps the registry open but names no key, which is how a row leaves this
    // source out.
    SetRegistryText(c.reg ? "[common]\r\nAppTitle=registry" : "");
    const char* names[] = {"zenbar.ini", "config.ini", "config2.ini"};
    const bool present[] = {c.zenbar, c.config, c.config2};
    const char* values[] = {"zenbar", "config", "config2"};
    for (int i = 0; i < 3; ++i) {
      // A file left by the row before would still override the earlier sources, so each one is
      // deleted before it may be written again.
      DeleteFile(Path(names[i]));
      if (present[i]) WriteIni(names[i], std::string("[common]\nAppTitle=") + values[i] + "\n");
    }
    Restart();
    // The argument comes back only when no source names the key, as in the last row.
    EXPECT_EQ(AppConfigValue("common", "AppTitle").ReadString("default"), c.expected);
  }

  // The pair: the same key in zenbar.ini and config2.ini.
  ZnRegCloseFile();
  WriteIni("zenbar.ini", "[common]\nNetworkPort=12001\n");
  // AppTitle is there so that config2.ini still has a section and a key once its port is taken out
  // below.
  WriteIni("config2.ini", "[common]\nNetworkPort=12002\nAppTitle=x\n");
  Restart();
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 12002);
  // Without a restart the rewritten file must not show: the port stays 12002, and only after
  // Restart does the 12001 of zenbar.ini come through.
  WriteIni("config2.ini", "[common]\nAppTitle=x\n");
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 12002) << "loaded once, never reloaded";
  Restart();
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 12001);
}

TEST_F(AppConfigTest, SectionsAndKeysCompareWithoutCaseCyrillicIncluded) {
  // The files hold UTF-8 while the lookups below pass CP1251, so a match needs both the conversion
  // and case folding of Cyrillic letters, Ё included.
  WriteIni("config.ini", "[COMMON]\nnetworkport=12000\n[Раздел]\nКлючЁ=значение\n");
  WriteIni("config2.ini", "[раздел]\nключё=позже\n");
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 12000);
  const TACValue& v = AppConfigValue("РАЗДЕЛ"_cp, "КЛЮЧЁ"_cp);
  EXPECT_EQ(v.Value, "позже"_cp);
  EXPECT_EQ(v.Name, "раздел\\ключё"_cp) << "spelt as the winning source spelt it";
  // Levels count the sources from 1 for the registry text, so config2.ini is 4.
  EXPECT_EQ(v.Level, 4);
  // Only config.ini names this key, so its spelling stays, whatever case the lookup uses.
  EXPECT_EQ(AppConfigValue("common", "NETWORKPORT").Name, "COMMON\\networkport");
}

// No source exists here, so each getter falls back to its own default. Some path getters answer a
// folder below the start folder, others an empty text.
TEST_F(AppConfigTest, WithoutAnySourceEveryGetterGivesItsDefault) {
  const TZnGlobalInfo& g = GlobalInfo();
  struct Case {
    const char* getter;
    std::function<std::string()> value;
    std::string expected;
  } cases[] = {
      {"AppIcon", [&] { return g.GetAppIcon(); }, ""},
      {"AppTitle", [&] { return g.GetAppTitle(); }, ""},
      {"AppVersion", [&] { return g.GetAppVersion(); }, "1.0.0"},
      {"ImageCaptureFolder", [&] { return g.GetImageCaptureFolder(); }, ""},
      {"LogInitAddr", [&] { return g.GetLogInitAddr(); }, "127.0.0.1:10000"},
      {"ReportMail", [&] { return g.GetReportMail(); }, std::string(kDefaultReportMail)},
      {"WebServerHost", [&] { return g.GetWebServerHost(); }, ""},
      {"WebServerPort", [&] { return g.GetWebServerPort(); }, "7777"},
      {"BlobsPath", [&] { return g.GetBlobsPath(); }, InStart("blobs")},
      {"LockerErrorStr", [&] { return g.GetLockerErrorStr(); }, ""},
      {"LockDate", [&] { return g.GetLockDate(); }, ""},
      {"LockDatePath", [&] { return g.GetLockDatePath(); }, ""},
      {"MetaPath", [&] { return g.GetMetaPath(); }, InStart("meta")},
      {"BackUpDir", [&] { return g.GetBackUpDir(); }, ""},
      {"TransactionsFile", [&] { return g.GetTransactionsFile(); }, ""},
      {"ServerUpdatePath", [&] { return g.GetServerUpdatePath(); },
       InStart("Client\\Update\\meta")},
      {"MstPath", [&] { return g.GetMstPath(); }, ""},
      {"PdoStorePath", [&] { return g.GetPdoStorePath(); }, ""},
      {"FullJournalPath", [&] { return g.GetFullJournalPath(); }, ""},
      {"RollbackPath", [&] { return g.GetRollbackPath(); }, InStart("zns\\RollBack")},
      {"WorkPath", [&] { return g.GetWorkPath(); }, InStart("zns\\WorkArea")},
      {"StringsArcPath", [&] { return g.GetStringsArcPath(); }, ""},
      {"StringsStorePath", [&] { return g.GetStringsStorePath(); }, ""},
      {"ScenarioPath", [&] { return g.GetScenarioPath(); }, start_},
      {"StoreRootDir", [&] { return g.GetStoreRootDir(); }, InStart("zns")},
  };
  // The getter's name is printed with a failure, because the lambda in the row cannot tell which
  // one it calls.
  for (const Case& c : cases) EXPECT_EQ(c.value(), c.expected) << c.getter;

  struct IntCase {
    const char* getter;
    std::function<int32_t()> value;
    int32_t expected;
  } ints[] = {
      {"NetworkPort", [&] { return g.GetNetworkPort(); }, 11000},
      {"NetworkTimeout", [&] { return g.GetNetworkTimeout(); }, 20000},
      {"Priority", [&] { return g.GetPriority(); }, 0},
      {"RollBackPointFrequency", [&] { return g.GetRollBackPointFrequency(); }, 2000},
      {"ErrorsFilesLimit", [&] { return g.GetErrorsFilesLimit(); }, 200},
      {"LogFilesSizeMax", [&] { return g.GetLogFilesSizeMax(); }, 3145728},
      {"LogFilesSizeTrunc", [&] { return g.GetLogFilesSizeTrunc(); }, 2097152},
      {"LogInFuncCalcTime", [&] { return g.GetLogInFuncCalcTime(); }, 0},
      {"DSSyncFilterMaxTime", [&] { return g.GetDSSyncFilterMaxTime(); }, 2000},
      {"ArchiveDeep", [&] { return g.GetArchiveDeep(); }, 5},
      {"CellTryCount", [&] { return g.GetCellTryCount(); }, 3},
      {"CellTryPause", [&] { return g.GetCellTryPause(); }, 400},
      {"SimpleStoreKind", [&] { return g.GetSimpleStoreKind(); }, 1},
      {"LockerEventAttr", [&] { return g.GetLockerEventAttr(); }, 0},
      {"LockerEventClass", [&] { return g.GetLockerEventClass(); }, 0},
      {"ClastersByBank", [&] { return g.GetClastersByBank(); }, 262144},
      {"ClasterSize", [&] { return g.GetClasterSize(); }, 64},
      {"PointsLimit", [&] { return g.GetPointsLimit(); }, 20},
      {"PointsLimit2", [&] { return g.GetPointsLimit2(); }, 100},
      {"ReportFilesCount", [&] { return g.GetReportFilesCount(); }, 5},
      {"TextCoef", [&] { return g.GetTextCoef(); }, 100},
      {"TrashClearMinimum", [&] { return g.GetTrashClearMinimum(); }, 200},
      {"TrashKeepMinimum", [&] { return g.GetTrashKeepMinimum(); }, 1000},
      {"StateTryCount", [&] { return g.GetStateTryCount(); }, 3},
  };
  for (const IntCase& c : ints) EXPECT_EQ(c.value(), c.expected) << c.getter;

  // Every Boolean defaults to false except these two.
  EXPECT_TRUE(g.GetIdvSavePosition());
  EXPECT_TRUE(g.GetUpdateParentCascadeForm());
  // These are kept without names, so a failure prints the position in the list, counted from 0.
  std::function<bool()> falseOnes[] = {
      [&] { return g.GetLockSyncTime(); },
      [&] { return g.GetBlobsLock(); },
      [&] { return g.GetDebugActions(); },
      [&] { return g.GetDebugDomain(); },
      [&] { return g.GetLogReexecTransactions(); },
      [&] { return g.GetUseScenarioDesigner(); },
      [&] { return g.GetLogDataModify(); },
      [&] { return g.GetLogDataModifySkipNum(); },
      [&] { return g.GetLogListDataModify(); },
      [&] { return g.GetLogModifyBegin(); },
      [&] { return g.GetCanMultiCut(); },
      [&] { return g.GetClearTrans(); },
      [&] { return g.GetConvertPersonalToZnS2007(); },
      [&] { return g.GetPersonal(); },
      [&] { return g.GetIdvLock(); },
      [&] { return g.GetDoSocketOptimization(); },
      [&] { return g.GetSkipScriptInitCalc(); },
      [&] { return g.GetNotArc(); },
      [&] { return g.GetUpdateParentForm(); },
      [&] { return g.GetTrashAutoClear(); },
  };
  for (std::size_t i = 0; i < std::size(falseOnes); ++i) EXPECT_FALSE(falseOnes[i]()) << i;
  EXPECT_EQ(g.GetDisplaySize(), (TSize{320, 240}));
  // A malformed size gives the same 320 by 240 but logs a line, so the empty log is what tells an
  // absent setting from a bad one.
  EXPECT_TRUE(log_.Lines(kGlobalInfoChannel).empty()) << "the default size is well formed";
  EXPECT_TRUE(AppConfigValue("common", "AppTitle").IsMissing());
  // Looking settings up must not create the registry file as a side effect.
  EXPECT_FALSE(FileExists(Path("zn.znr")));
}

// A key that is present is converted even when its text is empty or senseless. The default serves
// only absent keys, so a bad value raises an error instead of being replaced unnoticed.
TEST_F(AppConfigTest, PresentSettingsAreConvertedAsTheyStand) {
  WriteIni("zenbar.ini",
           "[common]\nNetworkPort=\nNetworkTimeout=abc\nAppVersion=\nLockSyncTime=on\n"
           "Priority=-5\n[debug]\nactions=YES\ndomain=0\n[meta]\nIdvSavePosition=n\n");
  const TZnGlobalInfo& g = GlobalInfo();
  // The key has no text after its equals sign, and that empty text goes to the integer conversion;
  // the default 11000 is not used.
  EXPECT_EQ(test::ErrorOfClass<EConvertError>([&] { g.GetNetworkPort(); }),
            "'' is not a valid integer value");
  EXPECT_EQ(test::ErrorOfClass<EConvertError>([&] { g.GetNetworkTimeout(); }),
            "'abc' is not a valid integer value");
  EXPECT_EQ(g.GetAppVersion(), "") << "an empty text is not its default";
  // The word "on" is not among the accepted Boolean words, so it raises and does not count as
  // true.
  EXPECT_EQ(test::ErrorOf([&] { g.GetLockSyncTime(); }), "константа не распознана"_cp);
  EXPECT_EQ(g.GetPriority(), -5);
  EXPECT_TRUE(g.GetDebugActions());
  EXPECT_FALSE(g.GetDebugDomain());
  // This getter defaults to true, so false proves that the "n" was read.
  EXPECT_FALSE(g.GetIdvSavePosition());
}

TEST(ACValue, BooleanWordsAreTrimmedAndFoldedAndOthersRaise) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"Yes ", true},   {" TRUE\t", true}, {"y", true},    {"1", true},
      {"false", false}, {"No", false},     {" n ", false}, {"0", false},
  };
  // The default passed in is the opposite of the expected answer, so a ReadBool that ignored the
  // text and gave its default would fail on each row.
  for (const Case& c : cases)
    EXPECT_EQ(TACValue("s\\k", c.text).ReadBool(!c.expected), c.expected) << c.text;
  // The empty text is among the refused ones: a value that is present but empty is not a missing
  // one.
  for (const char* bad : {"on", "off", "", "2", "yes please"})
    EXPECT_EQ(test::ErrorOf([&] { TACValue("s\\k", bad).ReadBool(true); }),
              "константа не распознана"_cp)
        << bad;
  // A value built without arguments is missing, and each Read call then answers the default it is
  // given.
  TACValue missing;
  EXPECT_TRUE(missing.IsMissing());
  EXPECT_TRUE(missing.ReadBool(true));
  EXPECT_EQ(missing.ReadInteger(7), 7);
  EXPECT_EQ(missing.ReadString("d"), "d");
  EXPECT_FALSE(TACValue("s\\k", "").IsMissing());
}

// Checks how the store paths derive from each other. Without rollbackpath the rollback folder is
// RollBack beside the work folder, so D:\work gives D:\RollBack. The journal takes fulljournalpath
// first and rollback2path otherwise, and stays empty with neither.
TEST_F(AppConfigTest, PathSettingsJoinRelativePathsToTheStartFolder) {
  struct Case {
    const char* ini;
    std::string work, rollback, journal;
  } cases[] = {
      {"workpath=D:\\work\n", "D:\\work", "D:\\RollBack", ""},
      {"workpath=wa\nrollbackpath=rb\n", InStart("wa"), InStart("rb"), ""},
      {"workpath=/srv/zn/work\n", "/srv/zn/work", "/srv/zn\\RollBack", ""},
      {"rollback2path=journal\n", InStart("zns\\WorkArea"), InStart("zns\\RollBack"),
       InStart("journal")},
      {"fulljournalpath=/j/full\nrollback2path=journal\n", InStart("zns\\WorkArea"),
       InStart("zns\\RollBack"), "/j/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    // The whole file is replaced, so no setting of the previous row is left to influence this one.
    WriteIni("zenbar.ini", std::string("[standart_store]\n") + c.ini);
    Restart();
    EXPECT_EQ(GlobalInfo().GetWorkPath(), c.work);
    EXPECT_EQ(GlobalInfo().GetRollbackPath(), c.rollback);
    EXPECT_EQ(GlobalInfo().GetFullJournalPath(), c.journal);
  }
  WriteIni("zenbar.ini",
           "[common]\nAppIcon=icons\\app.png\n[meta]\npath=/opt/meta\n[scenario]\npath=sc\n");
  Restart();
  EXPECT_EQ(GlobalInfo().GetAppIcon(), InStart("icons\\app.png"));
  EXPECT_EQ(GlobalInfo().GetMetaPath(), "/opt/meta");
  EXPECT_EQ(GlobalInfo().GetScenarioPath(), InStart("sc"));
}

// Only digits, a small x and digits are well formed. A capital X, a trailing x, an absent number,
// spaces, a minus sign and a number too large for 32 bits each give the default and one log line.
TEST_F(AppConfigTest, AMalformedDisplaySizeGivesTheDefaultAndALogLine) {
  struct Case {
    const char* text;
    TSize size;
  } cases[] = {
      {"1024x768", {1024, 768}}, {"0x0", {0, 0}},
      {"1024X768", {320, 240}},  {"1024x768x", {320, 240}},
      {"x768", {320, 240}},      {"1024 x 768", {320, 240}},
      {"-1x5", {320, 240}},      {"99999999999x1", {320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteIni("zenbar.ini", std::string("[common]\nDisplaySize=") + c.text + "\n");
    Restart();
    // Drops the line that the previous row may have logged, so the count below belongs to this row
    // alone.
    log_.Reset();
    EXPECT_EQ(GlobalInfo().GetDisplaySize(), c.size);
    // This works as the test for a malformed row only while no well-formed row uses 320 by 240.
    bool malformed = c.size == TSize{320, 240};
    std::vector<std::string> lines = log_.Lines(kGlobalInfoChannel);
    if (malformed) {
      // Stops the test here when there is no line, because lines[0] on an empty vector would be
      // undefined.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле"_cp);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(AppConfigTest, TheRegistryTextIsTheFirstSourceWhileTheRegistryIsOpen) {
  // The registry text is CP1251 with CRLF line ends, unlike the UTF-8 ini files, and the value
  // comes back without conversion.
  SetRegistryText("[common]\r\nNetworkPort=12000\r\n[Login]\r\nUser=Админ"_cp);
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 12000);
  EXPECT_EQ(AppConfigValue("login", "user").Value, "Админ"_cp);
  EXPECT_EQ(AppConfigValue("login", "user").Level, 1);
  // With the registry closed and no ini file written, the port falls back to its default 11000
  // after the restart.
  ZnRegCloseFile();
  Restart();
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 11000);
}

TEST_F(AppConfigTest, TheLoaderNamesItsFilesAndAFailedLoadIsTriedAgain) {
  ASSERT_TRUE(ZnRegOpenFile("zn.znr", 0));
  // An integer cell in the place of the text makes the load itself raise, even though zenbar.ini
  // has a valid port.
  TConfigStore(kIniFileStore).WriteCell(kIniFileValue, IntToCell(5));
  WriteIni("zenbar.ini", "[common]\nNetworkPort=12345\n");
  EXPECT_EQ(test::ErrorOf([] { GlobalInfo().GetNetworkPort(); }), "Ячейка не является строкой"_cp);
  // The same error again shows that a failed load is not remembered as done; the next lookup
  // starts it afresh.
  EXPECT_EQ(test::ErrorOf([] { GlobalInfo().GetNetworkPort(); }), "Ячейка не является строкой"_cp);
  SetRegistryText("");
  // Cleared after the two failed loads, so only the lines of the successful one are compared.
  log_.Reset();
  EXPECT_EQ(GlobalInfo().GetNetworkPort(), 12345);
  // The paths are logged in the order of the sources. Neither config.ini nor config2.ini exists
  // here, yet both are listed.
  EXPECT_EQ(log_.Lines(kAppConfigChannel),
            (std::vector<std::string>{"path1: " + InStart("zenbar.ini"),
                                      "path2: " + InStart("config.ini"),
                                      "path3: " + InStart("config2.ini")}));
}

TEST_F(AppConfigTest, ManyThreadsAtTheFirstLookupLoadOnce) {
  WriteIni("config.ini", "[common]\nNetworkPort=12100\n");
  std::atomic<bool> go{false};
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  // The threads spin until go is set, so that they reach the first lookup at nearly the same time
  // and compete for the load.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int k = 0; k < 100; ++k) {
        // Each good round adds one to an atomic counter: 8 threads with 100 rounds give 800, and a
        // thread that saw half-loaded settings would leave the sum short.
        if (GlobalInfo().GetNetworkPort() == 12100 && AppConfigValue("x", "y").IsMissing()) ++right;
      }
    });
  // The threads are still spinning here, so the reset cannot drop a line of the load.
  log_.Reset();
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, 800);
  // One load logs three paths, so a second load would make six lines.
  EXPECT_EQ(log_.Lines(kAppConfigChannel).size(), 3u) << "one load";
}

TEST_F(AppConfigTest, TheDrivesSectionMapsLettersBelowTheProcessMap) {
  ASSERT_TRUE(ForceDirectories(Path("data")));
  // The rows cover a relative folder, spaces around the equals sign with a small letter, an empty
  // value and a folder that itself lies on a drive.
  WriteIni("zenbar.ini", "[Drives]\nD=data\ne = \\srv\\e\nC=\nF=D:\\x\n");
  Restart();
  EXPECT_EQ(GetDriveFolder('d'), InStart("data"));  // relative: from the start folder
  EXPECT_EQ(ToOsPath("D:\\f.txt"), ToOsPath(Path("data")) + "/f.txt");
  EXPECT_EQ(ToOsPath("e:\\f"), "/srv/e/f");
  EXPECT_EQ(GetDriveFolder('C'), "");  // an empty value removes the default drive
  // With C: taken out of the map the path must not reach the root folder, where /etc/hostname may
  // well exist.
  EXPECT_FALSE(FileExists("C:\\etc\\hostname"));
  EXPECT_EQ(GetDriveFolder('F'), "");  // a folder on a drive is no folder here
  EXPECT_EQ(GetDriveFolder('G'), "");
  // The process's own map wins over the settings; forgetting it brings them back.
  SetDriveFolder('C', "/");
  // An empty folder in the process map hides the settings' folder for D instead of falling through
  // to it.
  SetDriveFolder('D', "");
  EXPECT_EQ(GetDriveFolder('C'), "/");
  EXPECT_EQ(GetDriveFolder('D'), "");
  // Only the process map is dropped: C goes back to the empty value in the settings, not to the
  // default "/".
  ResetDriveFolders();
  EXPECT_EQ(GetDriveFolder('C'), "");
  EXPECT_EQ(GetDriveFolder('D'), InStart("data"));
  // Once the settings module is gone only the default is left.
  UnregisterAppConfig();
  EXPECT_EQ(GetDriveFolder('C'), "/");
  EXPECT_EQ(GetDriveFolder('D'), "");
  // TearDown unregisters the module again, so it is put back here.
  RegisterAppConfig();
}

// The start-up runs before the log is initialised.
class RegistryStartupTest : public AppConfigTest {
 protected:
  // The flag is cleared before the base SetUp, which reads it to decide whether to call
  // InitSysLog.
  void SetUp() override {
    initLog_ = false;
    AppConfigTest::SetUp();
  }
};

TEST_F(RegistryStartupTest, AMissingRegistryIsCreatedAndTheLogGetsTheConfiguredAddress) {
  WriteIni("zenbar.ini", "[common]\nLogInitAddr=10.1.2.3:4000\n");
  RunRegistryStartup();
  EXPECT_TRUE(ZnRegIsOpen());
  EXPECT_EQ(FileSizeOf(Path("zn.znr")), 10240);
  std::string file, collector;
  EXPECT_EQ(log_.LastInit(&file, &collector), 3) << "modes {0, 1}: file and console";
  // The address comes from zenbar.ini, so the start-up must have read the settings before it
  // initialised the log.
  EXPECT_EQ(collector, "10.1.2.3:4000");
  EXPECT_EQ(SysLogFileName(), InStart(ExtractFileNameNoExt(ExeFileName()) + ".log"));
}

TEST_F(RegistryStartupTest, TheLogStartsWithTheModesTheProgramAsks) {
  RunRegistryStartup(slmMode0 | slmMode1 | slmMode2);
  // Adding slmMode2 to the two default modes adds 16 to the 3 seen in the test above.
  EXPECT_EQ(log_.LastInit(), 1 | 2 | 16) << "all three modes, as the server asks";
}

TEST_F(RegistryStartupTest, TheRegistryTextIsSeenByTheFirstLookup) {
  // The text is written and the file closed again, so the start-up has to reopen it before the
  // address is looked up.
  SetRegistryText("[common]\r\nLogInitAddr=reg:1");
  ZnRegCloseFile();
  RunRegistryStartup();
  std::string collector;
  log_.LastInit(nullptr, &collector);
  EXPECT_EQ(collector, "reg:1");
}

TEST_F(RegistryStartupTest, AForeignRegistryFileEndsTheStartUpSilentlyAndStaysAsItWas) {
  // These bytes are not a registry, and the comparison at the end shows that the start-up neither
  // repaired nor replaced the file.
  const std::vector<uint8_t> foreign = {'n', 'o', 't', ' ', 'z', 'n', 'r', 0, 1, 2};
  SetBytes(Path("zn.znr"), foreign);
  WriteIni("zenbar.ini", "[common]\nLogInitAddr=10.1.2.3:4000\n");
  EXPECT_EQ(test::ErrorOfClass<EAbort>([] { RunRegistryStartup(); }),
            "реестр не инициализирован"_cp);
  EXPECT_FALSE(ZnRegIsOpen());
  EXPECT_FALSE(SysLogInitialized());
  // The failure comes before the log is touched, so the configured address is not used at all.
  EXPECT_EQ(log_.InitCalls(), 0);
  EXPECT_EQ(Bytes(Path("zn.znr")), foreign);
}

TEST_F(RegistryStartupTest, ARefusingLogStopsTheStartUp) {
  // Makes the recorder refuse the initialisation, which the start-up has to turn into an exception
  // instead of running on without a log.
  log_.Reset(0);
  EXPECT_EQ(test::ErrorOfClass<Exception>([] { RunRegistryStartup(); }),
            "Не удалось инициализировать системный журнал"_cp);
}

}  // namespace
}  // namespace zn
