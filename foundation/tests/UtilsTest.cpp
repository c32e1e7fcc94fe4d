/*
 * Checks text masks, named threads, the counting lock and growing buffer, the registry readers and
 * the BIOS version parser against expected results. The registry readers get their bytes from
 * FakeKey, an in-memory key that is either passed in directly or handed out by an installed
 * opener. That opener outlives the test that installs it, so the same test first tries the reader
 * without one and removes it at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <pthread.h>

#include "foundation/Utils.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {
namespace {

TEST(TextMaskMatch, PartsInAnyOrderIgnoringCase) {
  TTextMaskMatch m;
  m.SetMask("Abc*DEF");
  EXPECT_TRUE(m.Match("xxdefyyabc"));
  EXPECT_FALSE(m.Match("abd"));
  ASSERT_EQ(m.Parts().size(), 2u);
  // Found describes the last Match: the first text matched both parts, and "abd", which holds
  // neither, leaves both flags false again.
  EXPECT_EQ(m.Found(), (std::vector<bool>{false, false}));
  m.SetMask("*ЖУК**"_cp);
  EXPECT_TRUE(m.Match("большой жук"_cp));
  EXPECT_EQ(m.Parts().size(), 1u);
  m.SetMask("");
  EXPECT_TRUE(m.Match("anything"));
  m.SetMask("***");
  EXPECT_TRUE(m.Match(""));
  m.SetMask("aa*aa");  // parts may overlap
  EXPECT_TRUE(m.Match("xaay"));
}

class ProbeThread : public TNamedThread {
 public:
  using TNamedThread::TNamedThread;
  // Written on the started thread and read by the test after WaitFor, which puts the two accesses
  // in order.
  std::string seen;

 protected:
  void Execute() override {
    TNamedThread::Execute();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  }
};

TEST(NamedThread, NamesItsThreadOrUsesTheClassName) {
  ProbeThread a("receiver");
  a.Start();
  a.WaitFor();
  EXPECT_EQ(a.seen, "receiver");

  ProbeThread b;
  b.Start();
  b.WaitFor();
  EXPECT_EQ(b.seen, "ProbeThread");

  // Cut to 15 bytes of UTF-8 without splitting a Cyrillic letter (two bytes each).
  ProbeThread c("AB Поток чтения"_cp);
  c.Start();
  c.WaitFor();
  // "AB " takes 3 bytes, "Поток" 10 and the blank 1, which makes 14. The next letter would need
  // bytes 15 and 16, so it is dropped whole.
  EXPECT_EQ(c.seen, "AB Поток ");
}

TEST(LockerAndBuffer, CountAndGrowth) {
  TLocker l;
  EXPECT_FALSE(l.IsLocked());
  l.Lock();
  l.Lock();
  l.Unlock();
  // Two locks and one unlock leave a count of one, so the lock must still be held; a plain flag
  // would fail here.
  EXPECT_TRUE(l.IsLocked());
  l.Unlock();
  EXPECT_FALSE(l.IsLocked());

  TAutoBuffer b;
  b.EnsureSize(16);
  ASSERT_NE(b.Memory, nullptr);
  EXPECT_EQ(b.Size, 16);
  const auto* bytes = static_cast<const uint8_t*>(b.Memory);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
  std::memcpy(b.Memory, "0123456789abcdef", 16);
  b.EnsureSize(8);  // never shrinks
  EXPECT_EQ(b.Size, 16);
  b.SetSize(100000);
  EXPECT_EQ(std::memcmp(b.Memory, "0123456789abcdef", 16), 0);
  // SetSize ignores a request for less as well, so Size stays at 100000.
  b.SetSize(0);
  EXPECT_EQ(b.Size, 100000);
}

class FakeKey : public TRegKeyReader {
 public:
  std::map<std::string, std::string> values;
  bool ReadValue(std::string_view name, std::string& bytes) override {
    auto it = values.find(std::string(name));
    if (it == values.end()) return false;
    bytes = it->second;
    return true;
  }
};

TEST(RegistryReaders, MultiStringLinesAndMissingValues) {
  FakeKey key;
  // The length is given because the text holds zero bytes: 3 + 1 + 3 + 1 + 1 + 5 = 14. Neither the
  // empty string after "two" nor the unended tail becomes a line.
  key.values["multi"] = std::string("one\0two\0\0three", 14);  // "three" is not ended
  key.values["empty"] = "";
  key.values["ended"] = std::string("a\0\0", 3);
  std::unique_ptr<TStringList> lines = ReadRegMultiString(&key, "multi");
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(lines->Count(), 2);
  EXPECT_EQ((*lines)[0], "one");
  EXPECT_EQ((*lines)[1], "two");
  lines = ReadRegMultiString(&key, "ended");
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->Count(), 1);
  // A value that is present but empty gives the same null as a missing one, so callers must test
  // the result before using it.
  EXPECT_EQ(ReadRegMultiString(&key, "empty"), nullptr);
  EXPECT_EQ(ReadRegMultiString(&key, "missing"), nullptr);
  try {
    ReadRegMultiString(nullptr, "x");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TRegistry object not assigned.");
  }
}

TEST(RegistryReaders, ReadStringOnlyThroughAnInstalledOpener) {
  std::string value = "unchanged";
  ReadRegString(HKEY_LOCAL_MACHINE, "Software\\X", "v", value);
  EXPECT_EQ(value, "unchanged");

  InstallRegKeyOpener([](uint32_t root, std::string_view path) -> std::unique_ptr<TRegKeyReader> {
    if (root != HKEY_CURRENT_USER || path != "Software\\X") return nullptr;
    auto key = std::make_unique<FakeKey>();
    // The stored bytes include the closing zero; the reader must strip it, or the result would be
    // five bytes long and differ from "text".
    key->values["v"] = std::string("text\0", 5);
    return key;
  });
  ReadRegString(HKEY_LOCAL_MACHINE, "Software\\X", "v", value);
  EXPECT_EQ(value, "unchanged");
  ReadRegString(HKEY_CURRENT_USER, "Software\\X", "missing", value);
  EXPECT_EQ(value, "unchanged");
  ReadRegString(HKEY_CURRENT_USER, "Software\\X", "v", value);
  EXPECT_EQ(value, "text");
  InstallRegKeyOpener(nullptr);
}

TEST(BiosVersion, EveryLineOfTheFileEndsWithCrLfAndEmptyLinesAreDropped) {
  struct Case {
    std::string raw;  // the bytes of the file, UTF-8
    std::string text;
  } cases[] = {
      {"", ""},
      {"\n", ""},
      {"\n\r\n\t \n", " \r\n"},  // a blank is a character, control bytes end lines
      {"1.21.0\n", "1.21.0\r\n"},
      {"1.21.0", "1.21.0\r\n"},  // the last line without its end
      {"VBOX   - 1\r\nBochs\n\n", "VBOX   - 1\r\nBochs\r\n"},
      {std::string("A\0B", 3), "A\r\nB\r\n"},
      {"Версия 2\n", "Версия 2"_cp + "\r\n"},
  };
  // In the third case the tab closes an empty line, the blank then forms a line of one character,
  // and the last line feed closes it.
  for (const Case& c : cases) EXPECT_EQ(ParseBiosVersion(c.raw), c.text) << c.raw;
}

TEST(BiosVersion, IsTheParsedFileOrEmptyWithoutIt) {
  // /sys/class/dmi exists only on machines with a firmware table.
  std::ifstream in("/sys/class/dmi/id/bios_version", std::ios::binary);
  // If the file can't be opened, the iterators yield an empty string, and the test then expects an
  // empty version.
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(GetBiosVersion(), ParseBiosVersion(raw));
}

}  // namespace
}  // namespace zn
