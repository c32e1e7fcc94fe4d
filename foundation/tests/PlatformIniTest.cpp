/*
 * Checks the INI reader and writer on text set in memory and on files in a temporary folder. Text
 * goes in through SetText or a path given to the constructor, and comes back through ReadString,
 * ValueExists and two helpers that turn the section and key lists into vectors, so order and
 * spelling are compared as well as values. Results are CP1251 while the literals here are UTF-8,
 * so Russian text is converted before it is compared. Values written to the object are looked for
 * on disk after UpdateFile.
 */
#include "foundation/platform/IniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::Lines;

std::vector<std::string> Sections(const TMemIniFile& ini) {
  TStringList l;
  ini.ReadSections(l);
  return Lines(l);
}

std::vector<std::string> Keys(const TMemIniFile& ini, std::string_view section) {
  TStringList l;
  ini.ReadSection(section, l);
  return Lines(l);
}

TEST(MemIniFile, ManySectionsAndKeysReadInTimeThatGrowsWithTheirNumber) {
  // 100,000 sections of one key and one section of 100,000 keys: looking each name up
  // among all before it would take some 10^10 comparisons.
  const int n = 100000;
  std::string text;
  for (int i = 0; i < n; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  text += "[many]\n";
  for (int i = 0; i < n; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // K5 is k5 to a lookup, as case is ignored, yet it adds an entry to the key list. That is why
  // Keys must give n + 1 further down.
  text += "K5=second\n";
  // Started after the text is built, so the limit covers parsing and lookups alone.
  auto started = std::chrono::steady_clock::now();
  TMemIniFile ini;
  ini.SetText(text);
  std::string last;
  // Steps of 7 give 14,286 rounds spread over the whole range. The names are asked for in another
  // case than the text has, so the case-blind lookup is what gets timed.
  for (int i = 0; i < n; i += 7) {
    last = ini.ReadString("S" + std::to_string(i), "K", "");
    EXPECT_EQ(last, std::to_string(i));
    EXPECT_EQ(ini.ReadString("MANY", "k" + std::to_string(i), ""), std::to_string(i));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(Sections(ini).size(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(Keys(ini, "many").size(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(ini.ReadString("many", "k5", ""), "5");  // the first of two
}

TEST(MemIniFile, ParsesSectionsAndKeysInFileOrder) {
  TMemIniFile ini;
  // The text mixes CR LF, a bare LF and, at its very end, a bare CR. Each must end a line:
  // "Later=x\r" has to read back as "x".
  ini.SetText(
      Utf8ToCp1251("orphan=before any section\r\n"
                   "; a comment\r\n"
                   "  [ Common ]  \r\n"
                   "  NetworkPort =  12000  \r\n"
                   "AppTitle=a=b\r\n"
                   "no equals sign\r\n"
                   "=no key\r\n"
                   "Empty=\r\n"
                   "\r\n"
                   "[Второй]\n"
                   "Ключ=значение ; not a comment\n"
                   "[common]\n"
                   "networkport=13000\n"
                   "Later=x\r"));
  // The second [common] opens no new section; its keys join those of the first, which keeps its
  // spelling "Common".
  EXPECT_EQ(Sections(ini), (std::vector<std::string>{"Common", "Второй"_cp}));
  // The repeated networkport is listed in its own spelling although a read finds the earlier one.
  // Lines with no equals sign, or with nothing before it, are not listed.
  EXPECT_EQ(Keys(ini, "COMMON"),
            (std::vector<std::string>{"NetworkPort", "AppTitle", "Empty", "networkport", "Later"}));
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"common", "NETWORKPORT", "12000"},  // the first of two
      {"Common", "AppTitle", "a=b"},      {"common", "Empty", ""},
      {"common", "Later", "x"},           {"ВТОРОЙ"_cp, "ключ"_cp, "значение ; not a comment"_cp},
  };
  for (const Case& c : cases) {
    // No expected value is "def", so an empty result for Empty shows that a key with an empty
    // value does not fall back to the default.
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.value) << c.key;
    EXPECT_TRUE(ini.ValueExists(c.section, c.key));
  }
  EXPECT_EQ(ini.ReadString("common", "orphan", "def"), "def");
  EXPECT_EQ(ini.ReadString("none", "NetworkPort", "def"), "def");
  EXPECT_FALSE(ini.ValueExists("common", "no equals sign"));
  EXPECT_TRUE(ini.SectionExists("второй"_cp));
  EXPECT_FALSE(ini.SectionExists("orphan"));
  EXPECT_TRUE(Keys(ini, "none").empty());

  // New text replaces the old content.
  ini.SetText("[x]\ny=1");
  EXPECT_EQ(Sections(ini), std::vector<std::string>{"x"});
}

class MemIniFileOnDisk : public test::TempFolder {};

TEST_F(MemIniFileOnDisk, FilesAreReadAsUtf8OrCp1251) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "[Общие]\nИмя=Пётр\n"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[Общие]\nИмя=Пётр\n"},
      {"CP1251", Utf8ToCp1251("[Общие]\nИмя=Пётр\n")},
  };
  // Each round overwrites the same file and loads it into a new object. The expected text is the
  // same for all three encodings; a byte-order mark left in place would spoil the first line as a
  // section header.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path("a.ini");
    test::WriteBytes(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    TMemIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(Sections(ini), std::vector<std::string>{"Общие"_cp});
    EXPECT_EQ(ini.ReadString("общие"_cp, "имя"_cp, ""), "Пётр"_cp);
  }
}

TEST_F(MemIniFileOnDisk, AMissingFileOrAFolderIsEmpty) {
  TMemIniFile missing(Path("none.ini"));
  EXPECT_TRUE(Sections(missing).empty());
  // The name exists here but belongs to a folder, which must count as no content rather than as a
  // read error.
  ASSERT_TRUE(CreateDir(Path("dir.ini")));
  TMemIniFile folder(Path("dir.ini"));
  EXPECT_TRUE(Sections(folder).empty());
}

TEST_F(MemIniFileOnDisk, AnUnreadableFileRaises) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop the superuser";
  std::string path = Path("locked.ini");
  test::WriteBytes(path, {'[', 'a', ']'});
  // Mode 0 takes reading away from the owner too, so the file exists but cannot be opened.
  ASSERT_EQ(::chmod(ToOsPath(path).c_str(), 0), 0);
  EXPECT_THROW(TMemIniFile locked(path), EStreamError);
}

TEST_F(MemIniFileOnDisk, WrittenValuesReachTheFileInCp1251WithCrLfLines) {
  std::string path = Path("Info.ini");
  test::WriteBytes(path, {});
  TMemIniFile ini(path);
  ini.WriteString("main", "name", "temppoint");
  ini.WriteString("Main", "NAME", "Первая точка"_cp);  // the same key, case ignored
  // The date is a number of days and the time a fraction of one, so their sum is a single moment.
  // It is written with padded parts: 9:05:07 becomes 09:05:07.
  ini.WriteDateTime("main", "time", EncodeDate(2024, 3, 1) + EncodeTime(9, 5, 7, 0));
  ini.WriteString("other", "k", "v");
  ini.UpdateFile();
  const std::vector<uint8_t> bytes = test::FileBytes(path);
  // Sections and keys stand in the order of their first writing, and a blank line follows each
  // section, the last one included.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "[main]\r\nname=Первая точка\r\ntime=01.03.2024 09:05:07\r\n\r\n[other]\r\nk=v\r\n\r\n"_cp)
      << "the key keeps the spelling of its first writing";
  // A second object has to read the file, so its answers cannot come from what the first holds in
  // memory.
  TMemIniFile again(path);
  EXPECT_EQ(again.ReadString("main", "name", ""), "Первая точка"_cp);
  EXPECT_EQ(again.ReadString("main", "time", ""), "01.03.2024 09:05:07");
  EXPECT_EQ(Keys(again, "main"), (std::vector<std::string>{"name", "time"}));
}

TEST_F(MemIniFileOnDisk, AFileThatCannotBeWrittenStaysAsItWas) {
  // Neither the constructor nor WriteString objects to the missing folder; the failure comes from
  // UpdateFile, which must not leave a file behind.
  TMemIniFile ini(Path("missing/Info.ini"));
  ini.WriteString("main", "name", "x");
  EXPECT_THROW(ini.UpdateFile(), EStreamError);
  EXPECT_FALSE(FileExists(Path("missing/Info.ini")));
}

}  // namespace
}  // namespace zn
