/*
 * Exercises the registry that the whole process shares, through its free functions and through the
 * key object built on them. Files are prepared or checked with a separate TRegistry object, which
 * is closed before the shared registry opens the file and opened only after that one is closed.
 * Handle 0 stands for the root, and a failed open or create gives -1. Cells travel as byte blocks
 * with a four-byte header, and a cell that is read back belongs to the caller, who releases it
 * with CellFree.
 */
#include "foundation/Cells.h"
#include "foundation/ZnRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestFolder.h"

namespace zn {
namespace {

class ZnRegistryTest : public testing::TestFolder {
 protected:
  // The open registry is state of the process, so it would leak into the next test. It is closed
  // before the base class takes its turn with the folder that holds the file.
  void TearDown() override {
    ZnRegCloseFile();
    TestFolder::TearDown();
  }
};

// The header is a little-endian number with the type in the top byte and the total size, header
// included, in the lower 24 bits. Type 8 with five data bytes gives 0x08000009, stored as 09 00 00
// 08. The size must stay below 2^24 or it would spill into the type.
std::vector<uint8_t> MakeCell(uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> cell(4 + data.size());
  PutU32(cell.data(), (uint32_t{type} << 24) | static_cast<uint32_t>(cell.size()));
  std::copy(data.begin(), data.end(), cell.begin() + 4);
  return cell;
}

TEST_F(ZnRegistryTest, WithoutARegistryNothingIsTouched) {
  ASSERT_FALSE(ZnRegIsOpen());
  // The free functions report a closed registry by -1, false or null, while constructing a key
  // object raises, since it cannot exist without a handle.
  EXPECT_EQ(ZnRegCreateKey(0, "a"), -1);
  EXPECT_EQ(ZnRegOpenKey(0, "a"), -1);
  EXPECT_FALSE(ZnRegCloseKey(1));
  EXPECT_EQ(ZnRegDataSize(0, "a"), -1);
  int32_t v = 0;
  EXPECT_FALSE(ZnRegReadInteger(0, "a", v));
  TRegEnumRec rec;
  EXPECT_FALSE(ZnRegEnumFirst(0, &rec));
  EXPECT_FALSE(ZnRegEnumNext(&rec));
  auto cell = MakeCell(8, {1});
  EXPECT_FALSE(ZnRegWriteCellByPath("a\\b", cell.data()));
  EXPECT_EQ(ZnRegReadCellByPath("a\\b"), nullptr);
  EXPECT_EQ(test::ErrorOfClass<ERegistry>([] { TZnRegistry key("Config\\Store\\x"); }),
            "Не удалось создать ключ"_cp);
}

TEST_F(ZnRegistryTest, OpeningTwiceKeepsTheOpenRegistry) {
  ASSERT_TRUE(ZnRegOpenFile(Path("zn.znr"), 0));
  int32_t h = ZnRegCreateKey(0, "k");
  ASSERT_NE(h, -1);
  // A second open is refused before the other file is even created, and the handle obtained
  // earlier stays valid.
  EXPECT_FALSE(ZnRegOpenFile(Path("second.znr"), 0));
  EXPECT_FALSE(FileExists(Path("second.znr")));
  EXPECT_TRUE(ZnRegIsOpen());
  // Opening the empty path below a handle succeeds only while that handle is valid, which makes it
  // a probe for open handles.
  EXPECT_NE(ZnRegOpenKey(h, ""), -1) << "handles of the open registry still work";
  ZnRegCloseFile();
  EXPECT_EQ(FileSizeOf(Path("zn.znr")), 10240);

  SetBytes(Path("bad.znr"), {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'g', 'i', 's', 't', 'r', 'y'});
  EXPECT_FALSE(ZnRegOpenFile(Path("bad.znr"), 0));
  EXPECT_FALSE(ZnRegIsOpen());
  // A file that is no registry must be left as it was, neither extended nor overwritten.
  EXPECT_EQ(FileSizeOf(Path("bad.znr")), 14);

  // The second argument sets the step by which the file grows. A value of 5000 bytes does not fit
  // in one step of 4096, so the file ends at two, 8192.
  ASSERT_TRUE(ZnRegOpenFile(Path("step.znr"), 4096));
  std::vector<uint8_t> big(5000, 1);
  EXPECT_TRUE(ZnRegWriteBuffer(0, "big", big.data(), 5000));
  ZnRegCloseFile();
  EXPECT_EQ(FileSizeOf(Path("step.znr")), 8192);
}

TEST_F(ZnRegistryTest, CellsByPathComeBackAsCopies) {
  ASSERT_TRUE(ZnRegOpenFile(Path("zn.znr"), 0));
  const auto cell = MakeCell(8, {1, 2, 3, 4, 5});
  ASSERT_EQ(cell[0], 0x09);
  ASSERT_EQ(cell[3], 0x08);
  // Keys missing on the way are created; the part after the last backslash is the name of the
  // value.
  ASSERT_TRUE(ZnRegWriteCellByPath("Config\\Store\\Main\\Cell", cell.data()));
  PCell back = ZnRegReadCellByPath("Config\\Store\\Main\\Cell");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 9), cell);
  CellFree(back);

  // Stored as the cell's bytes, header included.
  int32_t h = ZnRegOpenKey(0, "Config\\Store\\Main");
  ASSERT_NE(h, -1);
  EXPECT_EQ(ZnRegDataSize(h, "Cell"), 9);
  TRegValueInfo info;
  ASSERT_TRUE(ZnRegValueInfo(h, "Cell", &info));
  EXPECT_EQ(info.Kind, REG_BINARY);
  uint8_t raw[9];
  ASSERT_TRUE(ZnRegReadBuffer(h, "Cell", raw, sizeof raw));
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 9), cell);
  // A buffer smaller than the value is refused; the value takes 9 bytes, 4 of header and 5 of
  // data.
  EXPECT_FALSE(ZnRegReadBuffer(h, "Cell", raw, 8));

  // A missing key gives null, but a missing value in a key that exists raises, so callers have to
  // handle both.
  EXPECT_EQ(ZnRegReadCellByPath("Config\\Missing\\Cell"), nullptr);
  EXPECT_EQ(
      test::ErrorOfClass<EZnException>([] { ZnRegReadCellByPath("Config\\Store\\Main\\None"); }),
      "Sz < 0");
  // Bytes that are not one whole cell are not given out as a cell.
  ASSERT_TRUE(ZnRegWriteBuffer(h, "Short", "\x10\x00\x00\x00", 4));
  EXPECT_EQ(ZnRegReadCellByPath("Config\\Store\\Main\\Short"), nullptr);
  // A path without a backslash names a value of the root.
  ASSERT_TRUE(ZnRegWriteCellByPath("Top", cell.data()));
  EXPECT_EQ(ZnRegDataSize(0, "Top"), 9);
  ZnRegCloseKey(h);
}

TEST_F(ZnRegistryTest, ReadStringCopiesWithAZeroIntoTheBuffer) {
  {
    TRegistry r(Path("zn.znr"));
    ASSERT_TRUE(r.Open());
    ASSERT_TRUE(r.WriteString(0, "t", "abc"));
  }
  ASSERT_TRUE(ZnRegOpenFile(Path("zn.znr"), 0));
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // The size must count the terminating zero: "abc" needs 4. With 3 the call fails and leaves the
  // buffer as it was.
  EXPECT_FALSE(ZnRegReadString(0, "t", buffer, 3));
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_TRUE(ZnRegReadString(0, "t", buffer, 4));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_FALSE(ZnRegReadString(0, "missing", buffer, 8));
}

// A key holding one value of every kind, written with the file registry before the
// process's registry opens the file.
class TypedKey : public ZnRegistryTest {
 protected:
  void SetUp() override {
    ZnRegistryTest::SetUp();
    // The mounted file is named by a relative path, so the current folder decides where it is
    // created.
    ASSERT_TRUE(SetCurrentDir(dir_));
    {
      TRegistry r("zn.znr");
      ASSERT_TRUE(r.Open());
      int32_t h = r.CreateKey(0, "Key");
      // The order of these writes matters: the enumeration test expects the entries to come back
      // in it.
      ASSERT_TRUE(r.WriteString(h, "empty", ""));
      ASSERT_TRUE(r.WriteString(h, "text", "Текст"_cp));
      ASSERT_TRUE(r.WriteInteger(h, "int", 42));
      auto cell = MakeCell(3, {7, 0, 0, 0});
      ASSERT_TRUE(r.WriteBuffer(h, "cell", static_cast<int32_t>(cell.size()), cell.data()));
      // Three bytes cannot hold even a cell header.
      ASSERT_TRUE(r.WriteBuffer(h, "notcell", 3, "abc"));
      ASSERT_NE(r.CreateKey(h, "sub"), -1);
      ASSERT_TRUE(r.CreateLink(h, "mnt", "reg\\m.znr"));
    }
    ASSERT_TRUE(ZnRegOpenFile("zn.znr", 0));
  }
};

TEST_F(TypedKey, ReadsGiveTheValueOrRaise) {
  TZnRegistry key("Key");
  EXPECT_EQ(key.ReadString("empty"), "");
  // A missing string reads as empty, the same as a stored empty one; ValueExists tells them apart.
  // Integers and cells raise instead.
  EXPECT_EQ(key.ReadString("missing"), "");
  EXPECT_EQ(key.ReadString("text"), "Текст"_cp);
  EXPECT_EQ(key.ReadInteger("int"), 42);
  PCell cell = key.ReadCell("cell");
  EXPECT_EQ(std::vector<uint8_t>(cell, cell + 8), MakeCell(3, {7, 0, 0, 0}));
  CellFree(cell);

  // Cells fail in two stages with different messages: a missing or empty value already at the
  // size, a text or malformed bytes only when read.
  struct Case {
    const char* what;
    std::function<void()> op;
    std::string message;
  } cases[] = {
      {"string of an integer", [&] { key.ReadString("int"); }, "Не удалось прочесть строку"_cp},
      {"integer of a text", [&] { key.ReadInteger("text"); }, "Не удалось прочесть целое число"_cp},
      {"integer of a mount point", [&] { key.ReadInteger("mnt"); },
       "Не удалось прочесть целое число"_cp},
      {"missing integer", [&] { key.ReadInteger("missing"); },
       "Не удалось прочесть целое число"_cp},
      {"missing cell", [&] { key.ReadCell("missing"); }, "Не удалось получить размер ячейки"_cp},
      {"empty cell", [&] { key.ReadCell("empty"); }, "Не удалось получить размер ячейки"_cp},
      {"cell of a text", [&] { key.ReadCell("text"); }, "Не удалось прочесть ячейку"_cp},
      {"bytes that are no cell", [&] { key.ReadCell("notcell"); }, "Не удалось прочесть ячейку"_cp},
      {"cell over a text",
       [&] {
         auto c = MakeCell(8, {1});
         key.WriteCell("text", c.data());
       },
       "Не удалось записать ячейку"_cp},
      {"delete of a missing value", [&] { key.DeleteValue("missing"); }, "Ошибка удаления"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test::ErrorOfClass<ERegistry>(c.op), c.message);
  }
  // The refused cell write above must not have damaged the text it was aimed at.
  EXPECT_EQ(key.ReadString("text"), "Текст"_cp);
}

TEST_F(TypedKey, ValueKindsAndExistence) {
  TZnRegistry key("Key");
  struct Case {
    const char* name;
    bool exists;
    int32_t type;  // 0: raises "Неизвестный тип значения", -1: info cannot be read
  } cases[] = {
      {"text", true, 2}, {"int", true, 3}, {"cell", true, 1},
      {"sub", false, 4}, {"mnt", true, 0}, {"missing", false, -1},
  };
  // The two questions differ for entries that are not plain values. A subkey has type 4 but does
  // not exist as a value; a mount point exists as a value but has no known type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key.ValueExists(c.name), c.exists);
    if (c.type > 0) {
      EXPECT_EQ(key.ValueType(c.name), c.type);
    } else {
      EXPECT_EQ(test::ErrorOfClass<EZnException>([&] { key.ValueType(c.name); }),
                c.type == 0 ? "Неизвестный тип значения"_cp
                            : "Не удалось получить информацию о значении"_cp);
    }
  }
  // Writing and deleting through the key.
  auto c = MakeCell(8, {1, 2});
  key.WriteCell("new", c.data());
  EXPECT_EQ(key.ValueType("new"), 1);
  key.DeleteValue("new");
  EXPECT_FALSE(key.ValueExists("new"));
  // A mount point is removed like a value.
  key.DeleteValue("mnt");
  EXPECT_FALSE(key.ValueExists("mnt"));
}

TEST_F(TypedKey, EnumerationEndsAndStartsAgain) {
  TZnRegistry key("Key");
  std::vector<std::string> names;
  std::vector<int> kinds;
  bool link = false;
  while (key.Next()) {
    names.push_back(key.EnumName);
    kinds.push_back(key.EnumKind);
    if (key.EnumName == "mnt")
      link = key.EnumIsLink;
    else
      EXPECT_FALSE(key.EnumIsLink);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"empty", "text", "int", "cell", "notcell", "sub", "mnt"}));
  // The subkey and the mount point share kind 4, so only EnumIsLink tells them apart.
  EXPECT_EQ(kinds, (std::vector<int>{2, 2, 3, 1, 1, 4, 4}));
  EXPECT_TRUE(link);
  // A finished enumeration stays finished until EndEnum, after which Next begins with the first
  // entry again.
  EXPECT_FALSE(key.Next());
  key.EndEnum();
  ASSERT_TRUE(key.Next());
  EXPECT_EQ(key.EnumName, "empty");

  // An enumeration through a mount point runs in the mounted file.
  TZnRegistry inner("Key\\mnt\\inner");
  auto c = MakeCell(8, {1});
  inner.WriteCell("a", c.data());
  TZnRegistry through("Key\\mnt");
  // The key made through the mount point is the only entry at the root of the mounted file, so
  // exactly one name appears.
  ASSERT_TRUE(through.Next());
  EXPECT_EQ(through.EnumName, "inner");
  EXPECT_FALSE(through.Next());
  EXPECT_TRUE(FileExists(Path("m.znr")));
}

TEST_F(TypedKey, SetHandleClosesTheHeldHandle) {
  int32_t other = ZnRegOpenKey(0, "Key\\sub");
  ASSERT_NE(other, -1);
  int32_t first;
  {
    TZnRegistry key("Key");
    first = key.Handle();
    // Assigning the handle already held must not close it, or the object would keep a dead one.
    key.SetHandle(first);
    EXPECT_NE(ZnRegOpenKey(first, ""), -1) << "the same handle stays open";
    // The object owns its handle: taking another closes the old one, and destruction closes the
    // last.
    key.SetHandle(other);
    EXPECT_EQ(ZnRegOpenKey(first, ""), -1);
    EXPECT_EQ(key.Handle(), other);
  }
  EXPECT_EQ(ZnRegOpenKey(other, ""), -1) << "freeing the object closes its handle";
}

// Threads share the process's registry through the locked functions: every write is
// kept, a text that grows meanwhile is read whole, and the file stays consistent.
TEST_F(ZnRegistryTest, ManyThreadsShareTheRegistry) {
  ASSERT_TRUE(ZnRegOpenFile(Path("zn.znr"), 0));
  constexpr int kThreads = 8;
  constexpr int kValues = 60;
  // The threads report through this flag, which the main thread tests after all of them have been
  // joined.
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failed] {
      try {
        TZnRegistry key("Threads\\T" + std::to_string(t));
        for (int i = 0; i < kValues; ++i) {
          auto cell = MakeCell(
              8, std::vector<uint8_t>(static_cast<std::size_t>(i + 1), static_cast<uint8_t>(t)));
          key.WriteCell("v" + std::to_string(i), cell.data());
          if (!ZnRegWriteCellByPath("Threads\\Shared\\s" + std::to_string(t), cell.data()))
            failed = true;
          // Reading back the same bytes is a fair demand because no other thread writes below this
          // thread's key; the shared key sees the contention.
          PCell back = key.ReadCell("v" + std::to_string(i));
          if (std::vector<uint8_t>(back, back + cell.size()) != cell) failed = true;
          CellFree(back);
        }
      } catch (const std::exception&) {
        failed = true;
      }
    });
  }
  // A text that keeps growing while another thread reads it.
  std::atomic<bool> stop{false};
  std::thread grower([&] {
    TZnRegistry key("Threads");
    int32_t h = key.Handle();
    std::string text;
    while (!stop) {
      text += "x";
      // The text grows to 3000 bytes and falls back to 1, so the cell changes between 5 and 3004
      // bytes while it is being read.
      if (text.size() > 3000) text = "x";
      auto cell = MakeCell(8, std::vector<uint8_t>(text.begin(), text.end()));
      ZnRegWriteBuffer(h, "grow", cell.data(), static_cast<int32_t>(cell.size()));
    }
  });
  std::thread reader([&] {
    try {
      TZnRegistry key("Threads");
      while (!stop) {
        // The reader may run before the first write, when ReadCell would raise. Later the size can
        // change at any moment, so ReadCell has to return one complete version.
        if (key.ValueExists("grow")) {
          PCell c = key.ReadCell("grow");
          if (GetU32(c) >> 24 != 8) failed = true;
          CellFree(c);
        }
      }
    } catch (const std::exception&) {
      failed = true;
    }
  });
  // The writers are joined before the stop flag is set, which keeps the growing value busy for
  // their whole run. All threads must be done before the registry is closed, since their key
  // objects still use it.
  for (auto& th : threads) th.join();
  stop = true;
  grower.join();
  reader.join();
  EXPECT_FALSE(failed);
  ZnRegCloseFile();

  TRegistry r(Path("zn.znr"));
  ASSERT_TRUE(r.Open());
  EXPECT_TRUE(r.Check());
  for (int t = 0; t < kThreads; ++t) {
    int32_t h = r.OpenKey(0, "Threads\\T" + std::to_string(t));
    ASSERT_NE(h, -1);
    // Value i holds i + 1 data bytes behind the header, so v0 takes 5 bytes and v59 takes 64.
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(r.GetDataSize(h, "v" + std::to_string(i)), 4 + i + 1);
  }
  // Each shared value was overwritten 60 times, and the last cell, with 60 data bytes, must be the
  // one that stayed.
  EXPECT_EQ(r.GetDataSize(r.OpenKey(0, "Threads\\Shared"), "s3"), 4 + kValues);
}

}  // namespace
}  // namespace zn
