// The console's options file: the five keys, the protected password, the recent lists
// and the autorun entry.
#include "console/ConsoleOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/tests/ui/ConsoleFixture.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/IniFiles.h"

namespace zn::testing {
namespace {

using OptionsTest = ConsoleTest;

TEST_F(OptionsTest, SavedOptionsReadBackAndThePasswordIsNeverInClear) {
  TConsoleOptions saved;
  saved.Autorun = false;
  saved.StartHidden = true;
  saved.Host = "srv.local:11001";
  saved.Login = "admin";
  // Cyrillic letters have different bytes in CP1251 and UTF-8, so the search for clear text below
  // has to try both forms.
  saved.Password = "Пароль-1 секрет"_cp;
  saved.Save(Ini());

  TMemIniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("main", "Autorun", "?"), "0");
  EXPECT_EQ(ini.ReadString("main", "StartHidden", "?"), "1");
  EXPECT_EQ(ini.ReadString("main", "Host", "?"), "srv.local:11001");
  EXPECT_EQ(ini.ReadString("main", "Login", "?"), "admin");
  const std::string stored = ini.ReadString("main", "Password", "");
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(stored.rfind("sbx1:", 0), 0u) << stored;
  const std::string text = FileText("halvane.ini");
  EXPECT_EQ(text.find(saved.Password), std::string::npos);
  EXPECT_EQ(text.find(Cp1251ToUtf8(saved.Password)), std::string::npos);
  // The last word is looked for alone as well, which would catch a password stored in pieces.
  EXPECT_EQ(text.find("секрет"_cp), std::string::npos);

  TConsoleOptions loaded;
  loaded.Load(Ini());
  EXPECT_EQ(loaded.StartHidden, true);
  EXPECT_EQ(loaded.Autorun, false);
  EXPECT_EQ(loaded.Host, saved.Host);
  EXPECT_EQ(loaded.Login, saved.Login);
  EXPECT_EQ(loaded.Password, saved.Password);

  // The key is the user's alone.
  struct stat info {};
  // SetUp points XDG_CONFIG_HOME at "config", and saving the password has created the key there.
  // Asserted because info is filled only when stat succeeds.
  ASSERT_EQ(::stat(ToOsPath(Path("config/halvane/key")).c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: reading and writing for the
  // owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Two savings box the same password apart.
  EXPECT_NE(ProtectPassword(saved.Password), stored);
}

TEST_F(OptionsTest, StoredPasswordValuesThatAreNotOurBoxesAreTakenAsTheyStand) {
  const std::string good = ProtectPassword("secret");
  std::string tampered = good;
  // Replaces one character with another from the base64 alphabet, and always a different one: 'A'
  // becomes 'B', the rest become 'A'. Base64 padding takes at most the last two places, so the
  // third from the end is data. The value still decodes and fails only when the box is opened.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},            // an older file's clear text
      {"", ""},
      {"sbx1:", "sbx1:"},            // the mark without a box
      {"sbx1:!!!", "sbx1:!!!"},      // not base64
      {"sbx1:QUJD", "sbx1:QUJD"},    // too short for a box
      {tampered, tampered},          // does not open
      {good, "secret"},
  };
  // A value that cannot be opened comes back unchanged, mark included, and raises no error. Only
  // the intact box gives "secret".
  for (const auto& [stored, clear] : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(UnprotectPassword(stored), clear);
  }
  SetFileText("halvane.ini", "[main]\nHost=h\nLogin=admin\nPassword=old-clear\n");
  TConsoleOptions options;
  options.Load(Ini());
  EXPECT_EQ(options.Password, "old-clear");
  EXPECT_EQ(options.Host, "h");
  EXPECT_FALSE(options.Autorun);
  // A missing file keeps the defaults.
  TConsoleOptions none;
  // Loading from a path with no file must not throw, and leaves the fields as they were
  // constructed.
  none.Load(Path("none.ini"));
  EXPECT_TRUE(none.Host.empty());
  EXPECT_FALSE(none.StartHidden);
}

TEST_F(OptionsTest, RecentListsPutTheChosenItemFirstAndQuoteItemsWithBlanksOrCommas) {
  // An item already in the list is moved, not doubled: "b" leaves its second place for the first,
  // and the others keep their order.
  EXPECT_EQ(RecentWithChosen("b", {"a", "b", "c"}), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(RecentWithChosen("d", {"a", "b"}), (std::vector<std::string>{"d", "a", "b"}));
  EXPECT_EQ(JoinRecentList({"b", "a", "c"}), "b,a,c");
  const std::vector<std::string> odd = {"host one", "h,2", "plain"};
  EXPECT_EQ(JoinRecentList(odd), "\"host one\",\"h,2\",plain");
  // Goes through the file, so quoting and parsing are checked against each other. The comma in
  // "h,2" must not split it into two items.
  WriteRecentList(Ini(), "RecentHosts", odd);
  EXPECT_EQ(ReadRecentList(Ini(), "RecentHosts"), odd);
  EXPECT_TRUE(ReadRecentList(Ini(), "RecentLogins").empty());
}

TEST_F(OptionsTest, AutorunWritesTheRegistryValueAndTheAutostartEntryAndOffRemovesBoth) {
  // The blank in the path makes the quotes around Exec necessary, without which the entry would
  // name the program "/opt/zen".
  const std::string program = "/opt/zen bar/halvane";
  ApplyAutorun(true, program);
  {
    // The block closes the key before autorun is switched off below.
    TZnRegistry key(kAutorunKey);
    TCellPtr value(key.ReadCell("ZnHost Console"));
    EXPECT_EQ(CellToStr(value.get()), program);
  }
  const std::string entry = FileText("config/autostart/halvane.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  // The line breaks on both sides pin the match to one whole line. A missing file reads as empty
  // text and fails here too.
  EXPECT_NE(entry.find("\nExec=\"/opt/zen bar/halvane\"\n"), std::string::npos) << entry;

  ApplyAutorun(false, program);
  {
    TZnRegistry key(kAutorunKey);
    EXPECT_FALSE(key.ValueExists("ZnHost Console"));
  }
  EXPECT_FALSE(FileExists(Path("config/autostart/halvane.desktop")));
  // Off again changes nothing and fails nowhere.
  ApplyAutorun(false, program);
}

}  // namespace
}  // namespace zn::testing
