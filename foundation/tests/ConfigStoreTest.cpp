/*
 * Exercises TConfigStore, which keeps cells as values under a registry key, and TZnIniFileOnReg,
 * which reads ini text from such a value. SetUp moves into the test folder, Prepare can fill
 * zn.znr through a TRegistry of its own, and Open then makes that file the process's registry,
 * which TearDown closes. Tests that need foreign values must therefore call Prepare before Open.
 * Results are judged by raw cell bytes, error texts, the file's write time and the number of live
 * cell blocks.
 */
#include "foundation/ConfigStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestFolder.h"

namespace zn {
namespace {

// A registry file in the test folder, filled by the file registry before the process's
// registry opens it; every test also checks that no cell is left behind.
class ConfigStoreTest : public testing::TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    // The tests name zn.znr without a path, so the current directory decides where it is created.
    ASSERT_TRUE(SetCurrentDir(dir_));
  }
  void TearDown() override {
    ZnRegCloseFile();
    // Stores local to a test body are already destroyed here, so a higher count means that a cell
    // was never freed.
    EXPECT_EQ(CellHeapBlockCount(), cells_);
    TestFolder::TearDown();
  }
  // Writes values into "Config\Store\<store>" of zn.znr with the file registry.
  void Prepare(std::string_view store, const std::function<void(TRegistry&, int32_t)>& fill) {
    // This object ends with the call, before the test goes on to Open.
    TRegistry r("zn.znr");
    ASSERT_TRUE(r.Open());
    int32_t h = r.CreateKey(0, std::string(kConfigStoreRoot) + std::string(store));
    ASSERT_NE(h, -1);
    fill(r, h);
  }
  void Open() { ASSERT_TRUE(ZnRegOpenFile("zn.znr", 0)); }

  // Taken while the fixture is constructed, before a test can create any cell.
  int64_t cells_ = CellHeapBlockCount();
};

timespec MTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(ToOsPath(path).c_str(), &st), 0);
  return st.st_mtim;
}

// Sets the file's last-write time an hour back, so that any later write shows.
void AgeFile(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(ToOsPath(path).c_str(), &st), 0);
  // utimensat expects the access time first and the modification time second; only the second is
  // moved.
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, ToOsPath(path).c_str(), times, 0), 0);
}

// Both fields count, since two writes within one second differ only in the nanoseconds.
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST_F(ConfigStoreTest, ANameNeverWrittenGivesNilAndCreatesTheKey) {
  Open();
  TConfigStore store("Формы"_cp);
  EXPECT_EQ(ZnRegOpenKey(0, "Config\\Store\\Формы"_cp), -1) << "creating touches nothing";
  // Even a read that finds nothing creates the store's key, as the open below confirms.
  EXPECT_EQ(store.ReadCell("Main"), nullptr);
  int32_t h = ZnRegOpenKey(0, "Config\\Store\\Формы"_cp);
  EXPECT_NE(h, -1);
  ZnRegCloseKey(h);
}

TEST_F(ConfigStoreTest, WithoutARegistryReadsAndWritesFailAndTheCellIsStillFreed) {
  // Open is not called here, so there is no registry in which the key could be created.
  TConfigStore store("Forms");
  EXPECT_EQ(test::ErrorOfClass<ERegistry>([&] { store.ReadCell("x"); }),
            "Не удалось создать ключ"_cp);
  // WriteCell owns the cell it is given even when it raises. The test keeps no pointer to it, and
  // the count in TearDown would show a leak.
  EXPECT_EQ(test::ErrorOfClass<ERegistry>([&] { store.WriteCell("x", IntToCell(1)); }),
            "Не удалось создать ключ"_cp);
}

TEST_F(ConfigStoreTest, AWrittenCellIsStoredAsItsBytesAndReadBack) {
  Open();
  {
    TConfigStore store("Forms");
    store.WriteCell("Width", IntToCell(640));
    store.WriteCell("Caption", StrToCell("Окно"_cp));
  }
  // Stored as binary values holding the whole cell, header included.
  int32_t h = ZnRegOpenKey(0, "Config\\Store\\Forms");
  ASSERT_NE(h, -1);
  TRegValueInfo info;
  ASSERT_TRUE(ZnRegValueInfo(h, "Width", &info));
  EXPECT_EQ(info.Kind, REG_BINARY);
  uint8_t raw[16] = {};
  ASSERT_TRUE(ZnRegReadBuffer(h, "Width", raw, sizeof raw));
  EXPECT_EQ(ZnRegDataSize(h, "Width"), 8);
  // The first byte equals the whole size, 8. The last four hold the number, low byte first: 640 is
  // 0x280, stored as 80 02 00 00.
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 8), test::HexBytes("08 00 00 06 80 02 00 00"));
  ASSERT_TRUE(ZnRegReadBuffer(h, "Caption", raw, sizeof raw));
  // A four-byte header, four CP1251 letters and a closing zero make 9 bytes, the size in the first
  // byte.
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 9), test::HexBytes("09 00 00 08 CE EA ED EE 00"));
  ZnRegCloseKey(h);

  TConfigStore again("Forms");
  EXPECT_EQ(CellToInt(again.ReadCell("Width")), 640);
  EXPECT_EQ(CellToStr(again.ReadCell("Caption")), "Окно"_cp);
}

TEST_F(ConfigStoreTest, TextAndIntegerValuesOfOtherWritersAreReadAsCells) {
  Prepare("Other", [](TRegistry& r, int32_t h) {
    // These are ordinary text and integer values, not cells stored as binary; ReadCell has to
    // build a cell from each.
    ASSERT_TRUE(r.WriteString(h, "Name", "Иван"_cp));
    ASSERT_TRUE(r.WriteString(h, "Empty", ""));
    ASSERT_TRUE(r.WriteInteger(h, "Count", -7));
    ASSERT_NE(r.CreateKey(h, "Sub"), -1);
    ASSERT_TRUE(r.CreateLink(h, "Mount", "reg\\m.znr"));
  });
  Open();
  TConfigStore store("Other");
  PCell name = store.ReadCell("Name");
  EXPECT_EQ(test::CellBytes(name), test::HexBytes("09 00 00 08 C8 E2 E0 ED 00"));
  PCell empty = store.ReadCell("Empty");
  // An empty text still gives a cell, of 4 + 1 = 5 bytes, and not null.
  EXPECT_EQ(test::CellBytes(empty), test::HexBytes("05 00 00 08 00"));
  PCell count = store.ReadCell("Count");
  // -7 in two's complement, low byte first, is F9 FF FF FF.
  EXPECT_EQ(test::CellBytes(count), test::HexBytes("08 00 00 06 F9 FF FF FF"));
  EXPECT_EQ(store.ReadCell("Sub"), nullptr) << "a sub-key is no value";
  // Unlike a sub-key, which reads as missing, a link raises an error.
  EXPECT_EQ(test::ErrorOf([&] { store.ReadCell("Mount"); }), "Неизвестный тип значения"_cp);
}

TEST_F(ConfigStoreTest, EachReadGivesANewCellAndFreesTheLastOne) {
  Open();
  TConfigStore store("S");
  store.WriteCell("v", IntToCell(3));
  int64_t before = CellHeapBlockCount();
  PCell first = store.ReadCell("v");
  // The bytes are copied out now because the next read frees this cell; first must not be used
  // after it.
  std::vector<uint8_t> firstBytes = test::CellBytes(first);
  PCell second = store.ReadCell("v");
  EXPECT_EQ(test::CellBytes(second), firstBytes);
  EXPECT_EQ(CellHeapBlockCount(), before + 1) << "the first cell was freed by the second read";
  // A read that finds nothing keeps the last cell.
  EXPECT_EQ(store.ReadCell("missing"), nullptr);
  EXPECT_EQ(CellHeapBlockCount(), before + 1);
  EXPECT_EQ(test::CellBytes(second), firstBytes);
}

TEST_F(ConfigStoreTest, WritingAnEqualCellLeavesTheFileUntouched) {
  Open();
  TConfigStore store("Grid");
  store.WriteCell("Cols", StrToCell("a,b,c"));
  // The file is closed while its time is set back. The comparison after reopening then also covers
  // opening and reading, neither of which may write.
  ZnRegCloseFile();
  AgeFile("zn.znr");
  const timespec aged = MTime("zn.znr");

  Open();
  TConfigStore again("Grid");
  int64_t before = CellHeapBlockCount();
  again.WriteCell("Cols", StrToCell("a,b,c"));
  // The store keeps the cell it read; the given one is gone.
  EXPECT_EQ(CellHeapBlockCount(), before + 1);
  EXPECT_TRUE(SameTime(MTime("zn.znr"), aged));

  // The store now holds "a,b,c", so this differs and must reach the file, moving its time away
  // from the aged one.
  again.WriteCell("Cols", StrToCell("a,b"));
  EXPECT_FALSE(SameTime(MTime("zn.znr"), aged)) << "a different cell is written";
  EXPECT_EQ(CellToStr(again.ReadCell("Cols")), "a,b");
}

TEST_F(ConfigStoreTest, RefusedWritesLeaveTheStoredValueAndFreeTheCell) {
  Prepare("Mixed", [](TRegistry& r, int32_t h) {
    ASSERT_TRUE(r.WriteString(h, "Text", "kept"));
    ASSERT_TRUE(r.WriteInteger(h, "Int", 5));
  });
  Open();
  TConfigStore store("Mixed");
  // A value stored as text or integer is not replaced by a differing cell, even one of the
  // matching type: "other" is refused for a text and 6 for an integer.
  EXPECT_EQ(test::ErrorOfClass<ERegistry>([&] { store.WriteCell("Text", StrToCell("other")); }),
            "Не удалось записать ячейку"_cp);
  EXPECT_EQ(test::ErrorOfClass<ERegistry>([&] { store.WriteCell("Int", IntToCell(6)); }),
            "Не удалось записать ячейку"_cp);
  // An equal cell is no write, so nothing is refused.
  store.WriteCell("Int", IntToCell(5));
  EXPECT_EQ(CellToStr(store.ReadCell("Text")), "kept");
  EXPECT_EQ(CellToInt(store.ReadCell("Int")), 5);

  // nil stands for no value: it equals a missing one and cannot replace a stored one.
  store.WriteCell("None", nullptr);
  EXPECT_EQ(store.ReadCell("None"), nullptr);
  store.WriteCell("Cell", IntToCell(9));
  EXPECT_EQ(test::ErrorOfClass<ERegistry>([&] { store.WriteCell("Cell", nullptr); }),
            "Не удалось записать ячейку"_cp);
  EXPECT_EQ(CellToInt(store.ReadCell("Cell")), 9);
}

TEST_F(ConfigStoreTest, TheRegistryIniTextIsReadAsIniLines) {
  struct Case {
    const char* what;
    std::function<void(TRegistry&, int32_t)> fill;
  } cases[] = {
      {"a STR cell",
       [](TRegistry& r, int32_t h) {
         // This text uses CR LF and has no final line break, the other case uses LF and ends with
         // one; both must give the same section and key.
         PCell c = StrToCell("[common]\r\nNetworkPort=12000");
         ASSERT_TRUE(r.WriteBuffer(h, "Text", CellGetSize(c), c));
         // WriteBuffer, unlike the store's WriteCell, leaves the cell with the caller, so it is
         // freed here.
         CellFree(c);
       }},
      {"a text value",
       [](TRegistry& r, int32_t h) {
         ASSERT_TRUE(r.WriteString(h, "Text", "[common]\nNetworkPort=12000\n"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pass starts from a new file, so the value of the previous case cannot be read by
    // mistake.
    DeleteFile("zn.znr");
    Prepare(kIniFileStore, c.fill);
    Open();
    TZnIniFileOnReg ini;
    TStringList sections, keys;
    ini.ReadSections(sections);
    ASSERT_EQ(sections.Count(), 1);
    EXPECT_EQ(sections[0], "common");
    ini.ReadSection("common", keys);
    ASSERT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys[0], "NetworkPort");
    EXPECT_EQ(ini.ReadString("common", "NetworkPort", ""), "12000");
    // The lines come from the registry, so there is no file name to report.
    EXPECT_EQ(ini.FileName(), "");
    // The next pass deletes and refills the file, so the process must let go of it first.
    ZnRegCloseFile();
  }
}

TEST_F(ConfigStoreTest, TheRegistryIniTextIsEmptyWhenMissingAndMustBeAText) {
  Open();
  {
    TZnIniFileOnReg ini;
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
  }
  TConfigStore(kIniFileStore).WriteCell(kIniFileValue, IntToCell(1));
  // Constructing the object is enough to raise the error: the text is read and its type checked
  // there, not at the first query.
  EXPECT_EQ(test::ErrorOf([] { TZnIniFileOnReg ini; }), "Ячейка не является строкой"_cp);
}

}  // namespace
}  // namespace zn
