/*
 * Checks the registry kept in a single mapped file: its exact bytes, keys and values, handles,
 * growth, mounted files and its behaviour on damaged data. Most tests work through the public
 * operations, and some also read node and entry words straight from the region to pin down the
 * stored layout. Region offsets count from file offset 12, behind the header, and the two must not
 * be mixed. Tests that inspect or reopen a file mostly close the registry first by ending its
 * scope. The damage tests rewrite stored bytes between openings and then run ordinary operations
 * on them.
 */
#include "foundation/VirtualRegistry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestFolder.h"

namespace zn {
namespace {

using Registry = testing::TestFolder;

// Region offsets of a fresh file: the root node's payload and its first entry.
constexpr uint32_t kRoot = 12;
// A node starts with a 16-byte head: the previous link at +0, the next link at +4 and the number
// of entries at +8. Entries of 16 bytes follow, each with its kind at +0, name offset at +4 and
// data offset at +12.
constexpr uint32_t kFirstEntry = kRoot + 16;
// A region offset as a file offset.
constexpr uint32_t FileOffset(uint32_t regionOffset) { return regionOffset + 12; }

// Base is asked for on each call, so no pointer into the region is kept across writes that may
// enlarge the mapping.
uint32_t RegionU32(TRegistry& r, uint32_t offset) { return GetU32(r.MemMgr().Base() + offset); }

std::vector<std::string> EntryNames(TAbstractRegistry& r, int32_t h) {
  std::vector<std::string> names;
  TRegEnumRec rec;
  // Names come in stored order, and each is copied before EnumNext reuses the record. Damaged
  // files are listed through this loop too, so it relies on the enumeration coming to an end.
  for (bool ok = r.EnumFirst(h, rec); ok; ok = r.EnumNext(rec)) names.emplace_back(rec.Name);
  return names;
}

TEST_F(Registry, NewFileHasTheHeaderRootAndOneFreeBlock) {
  // A missing file and an empty one are both created as a formatted registry.
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    std::string name = Path(empty ? "empty.znr" : "new.znr");
    if (empty) SetBytes(name, {});
    {
      TRegistry r(name);
      ASSERT_TRUE(r.Open());
      // Handle 0 stands for the root key and exists as soon as the file is open.
      EXPECT_EQ(r.Handles.count(0), 1u);
      EXPECT_EQ(r.Handles.size(), 1u);
    }
    std::vector<uint8_t> bytes = Bytes(name);
    ASSERT_EQ(bytes.size(), 10240u);
    // Signature, version 1 and root offset 12 form the header. The region then begins with the
    // head of the free list, 0x11C = 284. The last word, 0x110 = 272, stands just before the root
    // node as the length of its block.
    const std::vector<uint8_t> head = {0x03, 0x52, 0x45, 0x47, 0x01, 0x00, 0x00, 0x00,
                                       0x0C, 0x00, 0x00, 0x00, 0x1C, 0x01, 0x00, 0x00,
                                       0x18, 0x01, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), head);
    // The free block starts at region offset 284, which is file offset 296. Its size 0x26D8 = 9944
    // equals 10240 - 12 - 284, so it reaches exactly to the end of the file.
    const std::vector<uint8_t> freeBlock = {0x00, 0x00, 0x00, 0x00, 0xD8, 0x26, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 296, bytes.begin() + 304), freeBlock);
    // The root node and everything after the free block's header are zero.
    for (std::size_t i = 24; i < 296; ++i) ASSERT_EQ(bytes[i], 0) << i;
    for (std::size_t i = 304; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
}

TEST_F(Registry, ForeignFilesAreRefusedAndLeftByteForByte) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"another signature", {'X', 'R', 'E', 'G', 1, 0, 0, 0, 12, 0, 0, 0, 4, 0, 0, 0}},
      {"version 2", {3, 'R', 'E', 'G', 2, 0, 0, 0, 12, 0, 0, 0, 4, 0, 0, 0}},
      {"shorter than a header", {3, 'R', 'E', 'G', 1}},
      {"text", std::vector<uint8_t>(300, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = Path("foreign.znr");
    SetBytes(name, c.bytes);
    TRegistry r(name);
    EXPECT_FALSE(r.Open());
    EXPECT_FALSE(r.Active);
    // An empty file gets formatted, but one with content must never be, even if it is too short
    // for a header. The first two cases are long enough, so they are refused for what they
    // contain.
    EXPECT_EQ(Bytes(name), c.bytes);
  }
}

TEST_F(Registry, KeyPathsAreCaseSensitiveAndMayHaveEmptyNames) {
  TRegistry r(Path("keys.znr"));
  ASSERT_TRUE(r.Open());
  // One call creates the missing keys along the whole path and returns a handle to the last of
  // them.
  int32_t h = r.CreateKey(0, "Config\\Store\\Main");
  ASSERT_GT(h, 0);
  EXPECT_EQ(EntryNames(r, 0), std::vector<std::string>{"Config"});
  int32_t store = r.OpenKey(0, "Config\\Store");
  ASSERT_NE(store, -1);
  EXPECT_EQ(EntryNames(r, store), std::vector<std::string>{"Main"});
  int32_t again = r.OpenKey(0, "Config\\Store\\Main");
  EXPECT_NE(again, -1);
  // Opening a key twice gives two handles, and each has to be closed separately.
  EXPECT_NE(again, h);
  EXPECT_EQ(r.OpenKey(0, "config\\store\\main"), -1);
  EXPECT_NE(r.OpenKey(0, "\\Config"), -1);
  EXPECT_NE(r.OpenKey(store, "Main"), -1);
  EXPECT_EQ(r.OpenKey(0, "Config\\Missing"), -1);

  // Cyrillic names are bytes too: the upper-case form is another key.
  ASSERT_NE(r.CreateKey(0, "Ключ"_cp), -1);
  EXPECT_EQ(r.OpenKey(0, "КЛЮЧ"_cp), -1);

  // The path holds two separators in a row, so the names are "a", an empty one and "b".
  int32_t a = r.CreateKey(0, "a\\\\b");
  ASSERT_NE(a, -1);
  int32_t keyA = r.OpenKey(0, "a");
  EXPECT_EQ(EntryNames(r, keyA), std::vector<std::string>{""});
  EXPECT_NE(r.OpenKey(keyA, "\\"), -1) << "an empty name after the skipped leading one";

  // A value is not a key on the way.
  ASSERT_TRUE(r.WriteInteger(h, "n", 1));
  EXPECT_EQ(r.OpenKey(h, "n"), -1);
  // A path can't pass through a value, and CreateKey must not replace the value with a key to get
  // further.
  EXPECT_EQ(r.CreateKey(h, "n\\x"), -1);

  EXPECT_TRUE(r.CloseKey(again));
  EXPECT_FALSE(r.CloseKey(again));
  EXPECT_FALSE(r.CloseKey(0)) << "the root stays open";
  EXPECT_NE(r.OpenKey(0, "Config"), -1);
}

TEST_F(Registry, SixteenValuesTakeTwoNodesAndEnumerationSkipsAnEmptiedFirst) {
  TRegistry r(Path("nodes.znr"));
  ASSERT_TRUE(r.Open());
  std::vector<std::string> names;
  // A node takes 15 entries, so v0 to v14 fill the root node and v15 makes the registry link a
  // second one behind it.
  for (int i = 0; i < 16; ++i) {
    names.push_back("v" + std::to_string(i));
    ASSERT_TRUE(r.WriteInteger(0, names.back(), i));
  }
  EXPECT_EQ(RegionU32(r, kRoot + 8), 15u);
  uint32_t second = RegionU32(r, kRoot + 4);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(RegionU32(r, second + 0), kRoot);  // its previous link
  EXPECT_EQ(RegionU32(r, second + 8), 1u);
  EXPECT_EQ(EntryNames(r, 0), names);

  for (int i = 0; i < 15; ++i) ASSERT_TRUE(r.DeleteValue(0, names[i]));
  // The root node can't be released when it runs empty, since the file header points at it.
  // Enumeration therefore has to step over a node with no entries and go on to the next link.
  EXPECT_EQ(RegionU32(r, kRoot + 8), 0u);
  EXPECT_EQ(RegionU32(r, kRoot + 4), second) << "the first node stays";
  EXPECT_EQ(EntryNames(r, 0), std::vector<std::string>{"v15"});
  int32_t v = 0;
  EXPECT_TRUE(r.ReadInteger(0, "v15", v));
  EXPECT_EQ(v, 15);

  // A freed place is filled again; emptying the second node unlinks and frees it.
  ASSERT_TRUE(r.WriteInteger(0, "w", 7));
  // The new value goes into the first node with room, not behind v15, so the root's count rises
  // from 0 to 1.
  EXPECT_EQ(RegionU32(r, kRoot + 8), 1u);
  ASSERT_TRUE(r.DeleteValue(0, "v15"));
  EXPECT_EQ(RegionU32(r, kRoot + 4), 0u);
  EXPECT_TRUE(r.Check());
}

TEST_F(Registry, ValuesKeepTheirKind) {
  TRegistry r(Path("values.znr"));
  ASSERT_TRUE(r.Open());
  int32_t h = r.CreateKey(0, "k");
  ASSERT_TRUE(r.WriteString(h, "t", "abc"));
  // A name keeps the kind it was first written with. Writing another kind fails and leaves the old
  // value, while a text may be replaced by a longer one.
  EXPECT_FALSE(r.WriteInteger(h, "t", 5));
  EXPECT_FALSE(r.WriteBuffer(h, "t", 3, "xyz"));
  std::string text;
  ASSERT_TRUE(r.ReadString(h, "t", text));
  EXPECT_EQ(text, "abc");
  ASSERT_TRUE(r.WriteString(h, "t", "longer text"));
  ASSERT_TRUE(r.ReadString(h, "t", text));
  EXPECT_EQ(text, "longer text");
  // The size of a text is its 11 characters, without a closing zero.
  EXPECT_EQ(r.GetDataSize(h, "t"), 11);

  ASSERT_TRUE(r.WriteInteger(h, "i", -2));
  int32_t i = 0;
  EXPECT_TRUE(r.ReadInteger(h, "i", i));
  EXPECT_EQ(i, -2);
  EXPECT_FALSE(r.ReadInteger(h, "t", i));
  EXPECT_FALSE(r.ReadString(h, "i", text));
  EXPECT_FALSE(r.WriteString(0, "k", "over a key"));

  // Exact stored bytes of an integer and a binary value.
  ASSERT_TRUE(r.WriteInteger(0, "int", 0x01020304));
  const uint8_t bin[] = {9, 8, 7, 0, 6};
  ASSERT_TRUE(r.WriteBuffer(0, "bin", 5, bin));
  TRegEnumRec rec;
  ASSERT_TRUE(r.EnumFirst(0, rec));  // k
  // The key "k" holds the first entry, so the integer written next holds the second, 16 bytes
  // further on.
  uint32_t intEntry = kFirstEntry + 16;
  EXPECT_EQ(RegionU32(r, intEntry), REG_INTEGER);
  uint32_t data = RegionU32(r, intEntry + 12);
  // The word before a stored payload is its length: 4 for the integer here, and 4 for the name
  // "int" with its zero below.
  EXPECT_EQ(RegionU32(r, data - 4), 4u);
  EXPECT_EQ(std::memcmp(r.MemMgr().Base() + data, "\x04\x03\x02\x01", 4), 0);
  uint32_t nameOffset = RegionU32(r, intEntry + 4);
  EXPECT_EQ(RegionU32(r, nameOffset - 4), 4u);  // "int" and its zero
  EXPECT_EQ(std::memcmp(r.MemMgr().Base() + nameOffset, "int\0", 4), 0);

  uint8_t buffer[8] = {};
  // A buffer that is too small gets nothing at all, not the first four bytes.
  EXPECT_FALSE(r.ReadBuffer(0, "bin", buffer, 4)) << "payload larger than the buffer";
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(r.ReadBuffer(0, "bin", buffer, 5));
  EXPECT_EQ(std::memcmp(buffer, bin, 5), 0);
  EXPECT_EQ(r.GetDataSize(0, "missing"), -1);
  // A handle that was never given out makes the calls fail in the ordinary way, with -1 or false.
  EXPECT_EQ(r.GetDataSize(12345, "bin"), -1);
  EXPECT_FALSE(r.WriteInteger(12345, "x", 1));

  // Tags and value info; setting a tag does not touch the file.
  ASSERT_TRUE(r.SetValueTag(0, "bin", 77));
  TRegValueInfo info;
  ASSERT_TRUE(r.GetValueInfo(0, "bin", info));
  EXPECT_EQ(info.Kind, REG_BINARY);
  EXPECT_STREQ(info.Name, "bin");
  EXPECT_EQ(info.Tag, 77);
  EXPECT_FALSE(r.SetValueTag(0, "missing", 1));
}

TEST_F(Registry, WritesTouchTheFileAndTagsDoNot) {
  std::string name = Path("time.znr");
  TRegistry r(name);
  ASSERT_TRUE(r.Open());
  ASSERT_TRUE(r.WriteInteger(0, "x", 1));
  auto setOld = [&] {
    // Sets access and modification times far in the past, so that any update by the following
    // operation stands out.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ToOsPath(name).c_str(), old, 0), 0);
  };
  auto mtime = [&] {
    struct stat st;
    ::stat(ToOsPath(name).c_str(), &st);
    return st.st_mtime;
  };
  // The cases run in this order on one file: the rename turns x into y, and the delete then needs
  // y. Each op returns true when it went as expected, so the write that must fail is negated.
  struct Case {
    const char* what;
    std::function<bool()> op;
    bool touches;
  } cases[] = {
      {"tag", [&] { return r.SetValueTag(0, "x", 5); }, false},
      {"failed write", [&] { return !r.WriteString(0, "x", "t"); }, false},
      {"write", [&] { return r.WriteInteger(0, "x", 2); }, true},
      {"rename", [&] { return r.RenameValue(0, "x", "y"); }, true},
      {"delete", [&] { return r.DeleteValue(0, "y"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setOld();
    ASSERT_TRUE(c.op());
    // A touched file must carry roughly the present time; the minute of slack allows for a file
    // clock that lags behind the system's. An untouched one keeps the old time exactly.
    if (c.touches)
      EXPECT_GE(mtime(), std::time(nullptr) - 60);
    else
      EXPECT_EQ(mtime(), 1000000000);
  }
}

TEST_F(Registry, DeletingAKeyReleasesEverythingBelowIt) {
  TRegistry r(Path("delete.znr"));
  ASSERT_TRUE(r.Open());
  // Taken while there is just the root, this is the level the used size must come back to.
  int32_t before = r.MemMgr().UsedSize();
  int32_t h = r.CreateKey(0, "top\\mid\\leaf");
  ASSERT_TRUE(r.WriteString(h, "s", "text"));
  int32_t mid = r.OpenKey(0, "top\\mid");
  // Twenty values exceed the 15 entries of a node, so the deletion also has to follow a chain of
  // nodes.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(r.WriteInteger(mid, "i" + std::to_string(i), i));
  ASSERT_NE(r.CreateKey(0, "top\\other\\deep\\er"), -1);
  std::string big(3000, 'z');
  ASSERT_TRUE(r.WriteBuffer(mid, "big", 3000, big.data()));
  ASSERT_TRUE(r.WriteInteger(0, "stays", 1));
  int32_t withStays = r.MemMgr().UsedSize();
  ASSERT_GT(withStays, before);

  // DeleteValue removes keys as well as values, here with the whole tree below.
  EXPECT_TRUE(r.DeleteValue(0, "top"));
  EXPECT_EQ(r.OpenKey(0, "top"), -1);
  EXPECT_EQ(EntryNames(r, 0), std::vector<std::string>{"stays"});
  ASSERT_TRUE(r.DeleteValue(0, "stays"));
  // Equal to the starting level, so the nodes, names and payloads below "top" were given back. A
  // single block left behind would show up here.
  EXPECT_EQ(r.MemMgr().UsedSize(), before);
  EXPECT_TRUE(r.Check());
  EXPECT_FALSE(r.DeleteValue(0, "top"));
}

TEST_F(Registry, RenamedNamesMayRepeatAndTheFirstWins) {
  TRegistry r(Path("rename.znr"));
  ASSERT_TRUE(r.Open());
  ASSERT_TRUE(r.WriteBuffer(0, "a", 1, "1"));
  ASSERT_TRUE(r.WriteBuffer(0, "b", 2, "22"));
  // Renaming doesn't look for an existing entry of the new name. The payloads of 1 and 2 bytes
  // tell the two apart: the lookup finds the one that is stored first.
  EXPECT_TRUE(r.RenameValue(0, "b", "a"));
  EXPECT_EQ(r.GetDataSize(0, "a"), 1);
  EXPECT_EQ(r.GetDataSize(0, "b"), -1);
  EXPECT_EQ(EntryNames(r, 0), (std::vector<std::string>{"a", "a"}));
  EXPECT_FALSE(r.RenameValue(0, "b", "c"));
}

TEST_F(Registry, ValuesPersistAndTheFileGrowsByWholeSteps) {
  std::string name = Path("grow.znr");
  std::string big(25000, '\0');
  // The pattern repeats only after 256 bytes, so a shifted or misplaced piece of the payload would
  // not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  {
    TRegistry r(name);
    ASSERT_TRUE(r.Open());
    int32_t h = r.CreateKey(0, "data");
    ASSERT_TRUE(r.WriteBuffer(h, "big", static_cast<int32_t>(big.size()), big.data()));
    // The file grows in steps of 10240 bytes. Two steps give 20480, too few for the payload of
    // 25000, so it takes three: 30720.
    EXPECT_EQ(r.MappedSize(), 30720);
    ASSERT_TRUE(r.WriteString(h, "name", "Имя"_cp));
  }
  EXPECT_EQ(FileSizeOf(name), 30720);
  // A new object opens the file, so what is read below must have been stored and can't come from
  // the first object's memory.
  TRegistry r(name);
  ASSERT_TRUE(r.Open());
  int32_t h = r.OpenKey(0, "data");
  ASSERT_NE(h, -1);
  std::string back(big.size(), '\0');
  EXPECT_TRUE(r.ReadBuffer(h, "big", back.data(), static_cast<int32_t>(back.size())));
  EXPECT_EQ(back, big);
  std::string text;
  EXPECT_TRUE(r.ReadString(h, "name", text));
  EXPECT_EQ(text, "Имя"_cp);

  std::vector<int32_t> positions;
  r.OnProgress = [&](TAbstractRegistry& sender, int32_t& position, int32_t& maximum) {
    EXPECT_EQ(&sender, &r);
    EXPECT_EQ(maximum, 1000);
    positions.push_back(position);
  };
  EXPECT_TRUE(r.Check());
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);
  // Check reports positions on a scale of 1000 but ends at 500, so a progress display must not
  // wait for the maximum.
  EXPECT_EQ(positions.back(), 500);
  TRegStatistics stat;
  // Set beforehand to show that GetStatistics leaves this field as the caller had it.
  stat.Reserved1 = 42;
  r.GetStatistics(stat);
  EXPECT_EQ(stat.FileSize, 30720);
  // The root handle and the one opened for "data".
  EXPECT_EQ(stat.HandleCount, 2);
  EXPECT_EQ(stat.One, 1);
  EXPECT_EQ(stat.Reserved1, 42);
  EXPECT_EQ(stat.UsedSize, r.MemMgr().UsedSize());
  EXPECT_EQ(stat.FreeBlocks, 1);
}

TEST_F(Registry, MountPointsReadAndWriteAnotherFile) {
  // The file names below are relative, also the one inside the mount text, so the current folder
  // must be the test's own.
  ASSERT_TRUE(SetCurrentDir(dir_));
  {
    TRegistry r("zn.znr");
    ASSERT_TRUE(r.Open());
    ASSERT_TRUE(r.CreateLink(0, "mnt", "reg\\other.znr"));
    // Going through the mount point opens the other file, creates it if it is missing and makes
    // the keys there. The returned handle belongs to r but stands for one inside the mounted
    // registry.
    int32_t h = r.CreateKey(0, "mnt\\a\\b");
    ASSERT_NE(h, -1);
    ASSERT_EQ(r.Mounted.size(), 1u);
    TAbstractRegistry& inner = *r.Mounted[0];
    EXPECT_EQ(inner.MountText, "reg\\other.znr");
    EXPECT_EQ(inner.Owner, &r);
    // The inner registry has its root handle and the one behind h.
    EXPECT_EQ(inner.Handles.size(), 2u);
    EXPECT_TRUE(FileExists(Path("other.znr")));
    EXPECT_TRUE(r.WriteInteger(h, "x", 5));
    int32_t sub = r.CreateKey(h, "c");  // forwarded from a handle bound to the mount
    ASSERT_NE(sub, -1);
    EXPECT_TRUE(r.WriteString(sub, "s", "in other"));
    EXPECT_EQ(EntryNames(r, h), (std::vector<std::string>{"x", "c"}));
    EXPECT_TRUE(r.CloseKey(sub));
    EXPECT_TRUE(r.CloseKey(h));
    EXPECT_EQ(inner.Handles.size(), 1u) << "closing the handle closes the inner one";

    // A mount point reads as its text, never as an integer.
    std::string text;
    EXPECT_TRUE(r.ReadString(0, "mnt", text));
    EXPECT_EQ(text, "reg\\other.znr");
    int32_t v = 12345;
    EXPECT_FALSE(r.ReadInteger(0, "mnt", v));
    EXPECT_EQ(v, 12345);
    TRegValueInfo info;
    ASSERT_TRUE(r.GetValueInfo(0, "mnt", info));
    // A mount point is stored as a key with an extra flag, so code that compares the kind with
    // REG_KEY alone will not recognise it.
    EXPECT_EQ(info.Kind, REG_KEY | REG_MOUNT_FLAG);

    // Deleting the mount point frees the mounted registry and the handles bound to it,
    // and an enumeration that ran in it simply ends.
    int32_t open = r.OpenKey(0, "mnt\\a");
    ASSERT_NE(open, -1);
    TRegEnumRec rec;
    ASSERT_TRUE(r.EnumFirst(open, rec));
    EXPECT_TRUE(r.DeleteValue(0, "mnt"));
    EXPECT_TRUE(r.Mounted.empty());
    EXPECT_FALSE(r.WriteInteger(open, "y", 1));
    EXPECT_FALSE(r.EnumNext(rec));
    // The used size is back at 280, the value a fresh file also holds at file offset 16, so the
    // link's name and text were released too.
    EXPECT_EQ(r.MemMgr().UsedSize(), 280);

    // A mount text that no factory takes leads nowhere.
    ASSERT_TRUE(r.CreateLink(0, "odd", "web\\x"));
    EXPECT_EQ(r.CreateKey(0, "odd\\a"), -1);
  }
  TRegistry other("other.znr");
  ASSERT_TRUE(other.Open());
  // Opened on its own, the other file has the keys without the "mnt" step, which shows that the
  // writes went into it and not into the outer file.
  int32_t h = other.OpenKey(0, "a\\b");
  ASSERT_NE(h, -1);
  int32_t v = 0;
  EXPECT_TRUE(other.ReadInteger(h, "x", v));
  EXPECT_EQ(v, 5);
  std::string text;
  EXPECT_TRUE(other.ReadString(other.OpenKey(h, "c"), "s", text));
  EXPECT_EQ(text, "in other");
}

// Damage written into a stored file: every operation fails without reading outside the
// mapping, and a failed operation leaves the file as it was.
TEST_F(Registry, DamagedFilesMakeOperationsFail) {
  std::string name = Path("damaged.znr");
  {
    TRegistry r(name);
    ASSERT_TRUE(r.Open());
    // Config must be created before t: the offsets below expect them in the first and second entry
    // of the root node.
    int32_t h = r.CreateKey(0, "Config\\Sub");
    ASSERT_TRUE(r.WriteInteger(h, "n", 1));
    ASSERT_TRUE(r.WriteString(0, "t", "text"));
  }
  const std::vector<uint8_t> good = Bytes(name);
  // Takes offsets in the file; region offsets have to go through FileOffset first.
  auto put = [](std::vector<uint8_t>& b, uint32_t fileOffset, uint32_t v) {
    PutU32(b.data() + fileOffset, v);
  };
  const uint32_t entry0 = FileOffset(kFirstEntry);       // Config
  const uint32_t entry1 = FileOffset(kFirstEntry + 16);  // t
  // Each damage with an operation that meets it and must fail.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Returns true if the operation succeeded in spite of the damage, which counts as a failure of
    // the test.
    std::function<bool(TRegistry&)> op;
  } cases[] = {
      {"count beyond a node", [&](auto& b) { put(b, FileOffset(kRoot + 8), 200); },
       [](TRegistry& r) { return r.Active; }},
      {"name beyond the file", [&](auto& b) { put(b, entry0 + 4, 0x7FFFFF00); },
       [](TRegistry& r) { return r.OpenKey(0, "Config") != -1; }},
      {"data beyond the file", [&](auto& b) { put(b, entry1 + 12, 0xFFFFFFF0); },
       [](TRegistry& r) {
         std::string text;
         return r.ReadString(0, "t", text);
       }},
      {"sub-key node that is no node", [&](auto& b) { put(b, entry0 + 12, 40); },
       [](TRegistry& r) { return r.OpenKey(0, "Config\\Sub") != -1; }},
      {"node chain looping", [&](auto& b) { put(b, FileOffset(kRoot + 4), kRoot); },
       [](TRegistry& r) { return r.WriteInteger(0, "new", 1); }},
      {"sub-key pointing at the root", [&](auto& b) { put(b, entry0 + 12, kRoot); },
       [](TRegistry& r) { return r.DeleteValue(0, "Config"); }},
      {"free list head beyond the file", [&](auto& b) { put(b, 12, 0x00FFFFFF); },
       [](TRegistry& r) { return r.WriteString(0, "t2", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    SetBytes(name, bytes);
    {
      TRegistry r(name);
      // The answer is ignored, as some damage, such as the count of 200, is already refused here
      // and leaves the registry inactive.
      r.Open();
      if (c.op(r)) {
        ADD_FAILURE() << "the operation succeeded";
        continue;
      }
      // If the open was refused, comparing the bytes is enough; the further operations below need
      // an open registry.
      if (!r.Active) {
        EXPECT_EQ(Bytes(name), bytes);
        continue;
      }
    }
    // Compared again after the registry was closed, so that closing can't have written anything
    // either.
    EXPECT_EQ(Bytes(name), bytes);
    // Whatever else is done to the damaged file stays inside it.
    TRegistry r(name);
    ASSERT_TRUE(r.Open());
    int32_t v;
    std::string text;
    // The answers don't matter from here on. These calls have to return without an access outside
    // the mapping, also where they follow damaged links.
    r.ReadInteger(0, "t", v);
    r.ReadString(0, "t", text);
    r.OpenKey(0, "Config\\Sub");
    r.CreateKey(0, "Config\\Sub\\More");
    // More than the whole file holds, so the space has to be sought through the possibly damaged
    // free list and the file may have to grow.
    r.WriteBuffer(0, "new", 20000, std::string(20000, 'x').data());
    r.DeleteValue(0, "Config");
    r.DeleteValue(0, "t");
    EntryNames(r, 0);
    r.Check();
  }
  // A root offset that is no node: the open fails and the file stays.
  std::vector<uint8_t> bytes = good;
  // The header word at file offset 8 is the root offset. 100 points into the middle of the root
  // node, where no block begins.
  put(bytes, 8, 100);
  SetBytes(name, bytes);
  TRegistry r(name);
  EXPECT_FALSE(r.Open());
  EXPECT_EQ(Bytes(name), bytes);
}

// Random words of a stored file overwritten: whatever the operations answer, they stay
// inside the mapping and end.
TEST_F(Registry, RandomDamageNeverLeavesTheFile) {
  std::string name = Path("random.znr");
  {
    TRegistry r(name);
    ASSERT_TRUE(r.Open());
    for (int k = 0; k < 3; ++k) {
      int32_t h = r.CreateKey(0, "k" + std::to_string(k) + "\\s");
      // With 17 integers, a text and a link, each "s" has 19 entries in two nodes, which gives the
      // damage chains, names, payloads and links to hit.
      for (int i = 0; i < 17; ++i) ASSERT_TRUE(r.WriteInteger(h, "i" + std::to_string(i), i));
      ASSERT_TRUE(r.WriteString(h, "t", "text"));
      ASSERT_TRUE(r.CreateLink(h, "m", "web\\none"));
    }
  }
  const std::vector<uint8_t> good = Bytes(name);
  const uint32_t used = FileOffset(static_cast<uint32_t>(10240 - 12 - 4));
  // The fixed seed makes each run produce the same damage, so a failing round can be repeated.
  std::mt19937 random(20240601);
  // Likely troublemakers: the root offset 12, a full node's count 15, the node length 272, and the
  // largest signed and unsigned numbers.
  const uint32_t values[] = {0, 1, 4, 12, 15, 16, 272, 280, 0x7FFFFFFF, 0xFFFFFFFF};
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = good;
    int words = 1 + static_cast<int>(random() % 3);
    for (int w = 0; w < words; ++w) {
      // Positions run from 8 to 2399 and needn't be aligned. Starting at 8 spares the signature
      // and version, as damage there would just end the round at Open.
      uint32_t at = 8 + random() % (std::min<uint32_t>(used, 2400) - 8);
      uint32_t v = random() % 2 ? values[random() % std::size(values)] : random() % 3000;
      PutU32(bytes.data() + at, v);
    }
    SetBytes(name, bytes);
    TRegistry r(name);
    // Refusing the file is a valid answer to damage, so the round simply ends.
    if (!r.Open()) continue;
    // This may be -1 if the path was hit; the calls below then have to cope with an invalid
    // handle.
    int32_t h = r.OpenKey(0, "k1\\s");
    int32_t v;
    std::string text;
    r.ReadInteger(h, "i16", v);
    r.ReadString(h, "t", text);
    r.OpenKey(h, "m\\x");
    EntryNames(r, h);
    EntryNames(r, 0);
    r.WriteInteger(h, "i3", 5);
    r.RenameValue(h, "i4", "j");
    // Deleting walks the whole tree below the key, so a link that leads back must not keep it
    // going for ever.
    r.DeleteValue(0, "k0");
    r.CreateKey(0, "k2\\s\\new");
    // The payload is larger than the stored file of 10240 bytes, so it makes the registry try to
    // grow while its free list may be damaged.
    r.WriteBuffer(0, "big", 12000, std::string(12000, 'b').data());
    r.Check();
  }
}

}  // namespace
}  // namespace zn
