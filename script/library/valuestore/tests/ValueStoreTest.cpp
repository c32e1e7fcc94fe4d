/*
 * Runs the value store, the PDO store and the archive hook against real files in a temporary
 * folder. The fixture opens both log channels under a recorder and points the value store at fresh
 * store and archive folders; the PDO fixture builds on it and adds a folder of its own. Tests go
 * through the public calls, and write or read raw bytes where the file format itself is in
 * question. Many failures answer just an empty text or false, so the recorded log lines tell one
 * cause from another.
 */
#include "script/library/valuestore/ValueStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "script/library/valuestore/MstHook.h"
#include "script/library/valuestore/PdoStore.h"

namespace zn::test {
namespace {

std::string ReadAll(const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
void WriteAll(const std::string& path, std::string_view bytes) {
  WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

class ValueStoreTest : public TempFolder {
 protected:
  // The base folder comes first because Path() resolves against it, and the recorder runs before
  // the channels are registered. A folder that cannot be created ends the set-up through the
  // ASSERT, so the store is not pointed at it.
  void SetUp() override {
    TempFolder::SetUp();
    rec_.Start();
    InitSysLog(0, Path("test.log"), "");
    RegisterValueStore();
    RegisterPdoStore();
    ASSERT_TRUE(CreateDir(Path("store")));
    ASSERT_TRUE(CreateDir(Path("arc")));
    ValueStoreInit(Path("store"), Path("arc"));
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: channels first, then the recorder, and the folder last.
    UnregisterPdoStore();
    UnregisterValueStore();
    rec_.Stop();
    TempFolder::TearDown();
  }
  // True when a recorded line of the channel starts with the prefix. The tests give just the start
  // of a message because its end can hold a path or an error text that varies.
  bool Logged(std::string_view channel, std::string_view prefix) {
    for (const std::string& line : rec_.Lines(channel))
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  LogRecorder rec_;
};

TEST_F(ValueStoreTest, RecordsHaveTheExactLayoutAndReadBack) {
  EXPECT_EQ(ValueStoreSave("s1", "abc", false), 9);
  EXPECT_EQ(ReadAll(Path("store/s1")), std::string("0       \n3       abc\n"));
  // The header fills offsets 0 to 8, so the first ID is 9. The record of "abc" takes 8 + 3 + 1 =
  // 12 bytes, which puts the next ID at 9 + 12 = 21.
  EXPECT_EQ(ValueStoreSave("s1", "hello", true), 21);
  EXPECT_EQ(ValueStoreRead("s1", 9), "abc");
  EXPECT_EQ(ValueStoreRead("s1", 21), "hello");
  EXPECT_TRUE(Logged("ValueStore", "value store file created: "));
}

TEST_F(ValueStoreTest, EmptyValuesAndSmallIdsTouchNoFile) {
  EXPECT_EQ(ValueStoreSave("s2", "", true), -1);
  EXPECT_FALSE(FileExists(Path("store/s2")));
  for (int64_t id : {-5, 0, 1}) EXPECT_EQ(ValueStoreRead("s2", id), "") << id;
  // Reading a missing store does not create it.
  EXPECT_EQ(ValueStoreRead("s2", 9), "");
  EXPECT_FALSE(FileExists(Path("store/s2")));
}

TEST_F(ValueStoreTest, BadIdsAndDamagedRecordsAnswerEmpty) {
  ASSERT_EQ(ValueStoreSave("s3", "abcdef", false), 9);
  // Offset 12 lies inside the length field of the record at 9, so the byte before it is a blank
  // and not the line feed that must precede a record. ID 1000 lies behind the end of this 24-byte
  // file.
  EXPECT_EQ(ValueStoreRead("s3", 12), "");
  EXPECT_TRUE(Logged("ValueStore", "magic byte incorrect for id=12"));
  EXPECT_EQ(ValueStoreRead("s3", 1000), "");
  EXPECT_TRUE(Logged("ValueStore", "can-t read 1 byte for id=1000"));
  // A length that claims more than the file holds.
  ValueStoreClose();
  // The file is written past the store, so the line feed at offset 8 and the 8-character length
  // field must be exact for the reader to get as far as the length. It then claims 99999 bytes
  // where 4 follow.
  WriteAll(Path("store/s4"), "0       \n99999   abc\n");
  EXPECT_EQ(ValueStoreRead("s4", 9), "");
  EXPECT_TRUE(Logged("ValueStore", "can-t read value for id=9 size:99999"));
  // A length field that is no number is an error of the reader.
  ValueStoreClose();
  WriteAll(Path("store/s5"), "0       \nxyz     abc\n");
  EXPECT_THROW(ValueStoreRead("s5", 9), std::exception);
  EXPECT_TRUE(Logged("ValueStore", "valuestore read value error: "));
}

TEST_F(ValueStoreTest, TwoStoresUsedAlternatelyStayConsistent) {
  // The process keeps at most one store file open, so each change of name makes it switch files.
  // Both stores start at ID 9 and then drift apart: records of "a" take 11 bytes and those of "b"
  // 12, giving 20 and 21 as second IDs.
  std::vector<int64_t> a, b;
  for (int i = 0; i < 5; ++i) {
    a.push_back(ValueStoreSave("a", "a" + std::to_string(i), false));
    b.push_back(ValueStoreSave("b", "bb" + std::to_string(i), false));
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ValueStoreRead("a", a[i]), "a" + std::to_string(i));
    EXPECT_EQ(ValueStoreRead("b", b[i]), "bb" + std::to_string(i));
  }
}

TEST_F(ValueStoreTest, ConcurrentSavesNeverInterleave) {
  constexpr int kThreads = 4, kEach = 50;
  // The outer vector has its full size before the threads start, and each thread appends to its
  // own inner vector, so the test needs no lock. Threads 0 and 2 share "even", 1 and 3 share
  // "odd"; the number of x characters, t + 1, shows whose value came back.
  std::vector<std::vector<int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &ids] {
      for (int i = 0; i < kEach; ++i)
        ids[t].push_back(ValueStoreSave(
            t % 2 ? "odd" : "even",
            std::string(static_cast<std::size_t>(t + 1), 'x') + std::to_string(i), false));
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(ValueStoreRead(t % 2 ? "odd" : "even", ids[t][i]),
                std::string(static_cast<std::size_t>(t + 1), 'x') + std::to_string(i));
}

TEST_F(ValueStoreTest, ArchiveAndRestoreRoundTrip) {
  EXPECT_FALSE(ValueStoreArchive("none"));
  EXPECT_TRUE(Logged("ValueStore", "file not exist: "));
  EXPECT_FALSE(ValueStoreUnarchive("none"));
  EXPECT_TRUE(Logged("ValueStore", "compressed file not exist: "));

  ASSERT_EQ(ValueStoreSave("s6", "abc", true), 9);
  const std::string before = ReadAll(Path("store/s6"));
  EXPECT_TRUE(ValueStoreArchive("s6"));
  EXPECT_EQ(ReadAll(Path("store/s6")), before);
  ASSERT_TRUE(FileExists(Path("arc/s6")));
  // The archive was taken when the file was 21 bytes long, so this record lies wholly behind the
  // archived content. After the restore ID 21 is the end of the file and reads as empty, while ID
  // 9 still answers.
  ASSERT_EQ(ValueStoreSave("s6", "later", true), 21);
  EXPECT_TRUE(ValueStoreUnarchive("s6"));
  EXPECT_EQ(ReadAll(Path("store/s6")), before);
  EXPECT_EQ(ValueStoreRead("s6", 9), "abc");
  EXPECT_EQ(ValueStoreRead("s6", 21), "");
}

TEST_F(ValueStoreTest, InitAndDoneSetAndClearTheFolders) {
  ValueStoreInit("", "");
  EXPECT_EQ(ValueStoreFolder(), ExpandStartPath("strings_store"));
  EXPECT_EQ(ValueStoreArchiveFolder(), ExpandStartPath("strings_store_arc"));
  ValueStoreDone();
  EXPECT_EQ(ValueStoreFolder(), "");
  PdoStoreInit("");
  EXPECT_EQ(PdoStoreFolder(), ExpandStartPath("pdo_store"));
  PdoStoreDone();
  EXPECT_EQ(PdoStoreFolder(), "");
}

TEST_F(ValueStoreTest, TheArchiveHookAnswersFalseUntilInstalled) {
  EXPECT_FALSE(MstInit("a", "b"));
  MstDone();
  int done = 0;
  SetMstHooks([](std::string_view, std::string_view) { return true; }, [&done] { ++done; });
  EXPECT_TRUE(MstInit("a", "b"));
  MstDone();
  EXPECT_EQ(done, 1);
  // The hooks outlive the test unless they are removed, and the second one holds a reference to
  // the local counter.
  SetMstHooks(nullptr, nullptr);
  EXPECT_FALSE(MstInit("a", "b"));
}

// --- PDO store ----------------------------------------------------------------------

class PdoStoreTest : public ValueStoreTest {
 protected:
  void SetUp() override {
    ValueStoreTest::SetUp();
    PdoStoreInit(Path("pdo"));
  }
  // Writes the file where the store looks for it, <date>/<train>.txt under the PDO folder, and
  // creates missing folders on the way.
  void PutFile(std::string_view date, std::string_view train, std::string_view bytes) {
    ForceDirectories(Path("pdo/" + std::string(date)));
    WriteAll(Path("pdo/" + std::string(date) + "/" + std::string(train) + ".txt"), bytes);
  }
};

TEST_F(PdoStoreTest, ReadsTheBlockOfANamedPdo) {
  std::string file = "A =100 B=25000\r\n-";
  // The header's position does not include the lead: for position 100 the block starts at 100 +
  // kPdoBlockLead, so the text is padded up to there. The file ends 24491 bytes later, 409 bytes
  // short of where the block for 25000 would start.
  file.resize(100 + kPdoBlockLead, ' ');
  const std::string block(static_cast<std::size_t>(kPdoBlockSize), 'q');
  file += block;
  PutFile("d1", "t1", file);
  EXPECT_EQ(PdoStoreGet("d1", "t1", "A"), block);
  EXPECT_EQ(PdoStoreGet("d1", "t1", "a"), "");
  // B points behind the end of the file.
  EXPECT_EQ(PdoStoreGet("d1", "t1", "B"), "");
  EXPECT_TRUE(Logged("PdoStore", "Can-t read 24491 bytes from position25000 for pdo B"));
}

TEST_F(PdoStoreTest, ShortFilesMalformedHeadersAndMissingArguments) {
  // The header runs to the end of the file without a dash and still yields A's position; the read
  // then fails because no block follows.
  PutFile("d2", "t", "A =100 B=25000");
  EXPECT_EQ(PdoStoreGet("d2", "t", "a"), "");
  EXPECT_EQ(PdoStoreGet("d2", "t", "A"), "");
  EXPECT_TRUE(Logged("PdoStore", "Can-t read 24491 bytes from position100 for pdo A"));

  // A blank before the equals sign is accepted, as in "A =100", but one after it is not.
  PutFile("d3", "t", "A= 100");
  EXPECT_EQ(PdoStoreGet("d3", "t", "A"), "");
  EXPECT_TRUE(Logged("PdoStore", "pdo value open file: "));
  PutFile("d4", "t", "A 100");
  EXPECT_EQ(PdoStoreGet("d4", "t", "A"), "");
  EXPECT_TRUE(Logged("PdoStore", "can-t find = symbol in:d4t"));
  PutFile("d5", "t", "Z=0");
  EXPECT_EQ(PdoStoreGet("d5", "t", "Z"), "");

  EXPECT_EQ(PdoStoreGet("", "t", "A"), "");
  EXPECT_EQ(PdoStoreGet("d2", "", "A"), "");
  EXPECT_EQ(PdoStoreGet("d2", "t", ""), "");
  EXPECT_EQ(PdoStoreGet("missing", "t", "A"), "");
}

// "12" + "3" and "1" + "23" both join to "123", so a key made of the bare joined texts would give
// the second pair the first one's block. The differing fill bytes show which file answered.
TEST_F(PdoStoreTest, PairsWhoseTextsJoinEquallyAreToldApart) {
  // The header ends at the dash; the blocks hold no pair.
  std::string first = "P=1-";
  first.resize(1 + kPdoBlockLead, ' ');
  first += std::string(static_cast<std::size_t>(kPdoBlockSize), '1');
  std::string second = "P=1-";
  second.resize(1 + kPdoBlockLead, ' ');
  second += std::string(static_cast<std::size_t>(kPdoBlockSize), '2');
  PutFile("12", "3", first);
  PutFile("1", "23", second);
  EXPECT_EQ(PdoStoreGet("12", "3", "P")[0], '1');
  EXPECT_EQ(PdoStoreGet("1", "23", "P")[0], '2');
}

}  // namespace
}  // namespace zn::test
