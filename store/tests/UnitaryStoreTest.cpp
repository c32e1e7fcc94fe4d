// The unitary data store: its files byte for byte, crash safety of the data file and
// its index, rebuilding, compaction and cutting back, deletion records, the refusal of
// a file that lost committed records, and the file store.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "store/local/DataStore.h"
#include "store/tests/LocalStoreFixture.h"

namespace zn {
namespace {

using test::Block;
using test::FileBytes;
using test::HexBytes;
using test::I64At;
using test::Slice;
using test::StampOf;
using test::TextOf;
using test::U32At;

// Checks a store that appends records to one data file and finds them through two index files, one
// for objects and one for lists. Saving writes records; Commit makes them count by moving the
// state and the valid length in the data header. Tests commit small text blocks, then patch or cut
// the closed files and reopen them, so that the store has to rebuild its index from the records.
// An open store holds its files exclusively and must be closed before they are opened again. The
// last test runs a store with one file per object.
class UnitaryStoreTest : public test::LocalStoreTest {
 protected:
  std::string DataFile() const { return Path("SDataStore.znb"); }

  std::unique_ptr<TUnitaryStore> Open() { return std::make_unique<TUnitaryStore>(DataFile()); }

  // Commits one state that saves the texts.
  static void CommitTexts(TCustomDataStore& store,
                          const std::vector<std::pair<uint32_t, std::string>>& objects) {
    // One Commit covers the whole batch, so the state rises by 1 per call, not per object.
    for (const auto& [id, text] : objects) {
      TCellPtr block = Block(id, text);
      store.SaveObjectStamped(id, block.get());
    }
    store.Commit();
  }

  static std::string Read(TCustomDataStore& store, uint32_t id) {
    TCellPtr obj = store.LoadObject(id);
    return TextOf(obj.get());
  }

  // The index files after a session that never closed: their DBState is 0.
  void MarkIndexUnreliable() {
    // The store must be closed before this runs: a clean close writes the state into these headers
    // and would undo the zeros.
    for (const char* name : {"Objs.dat", "Lists.dat"}) {
      std::vector<uint8_t> bytes = FileBytes(Path(name));
      ASSERT_GE(bytes.size(), 4u);
      std::fill_n(bytes.begin(), 4, 0);
      test::WriteBytes(Path(name), bytes);
    }
  }
};

// The 213 bytes of an index file's header with the given words.
std::vector<uint8_t> DatHeader(uint32_t state, uint32_t recCount, uint32_t slots) {
  // Three words come first, the text stands at 112 behind its length byte, and the rest is zero.
  // The 8-byte slots follow from byte 213.
  std::vector<uint8_t> header(213, 0);
  PutU32(header.data(), state);
  PutU32(header.data() + 4, recCount);
  PutU32(header.data() + 8, slots);
  const std::string text = "Zen Bar DAT File";
  header[112] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), header.begin() + 113);
  return header;
}

TEST_F(UnitaryStoreTest, ANewStoreHasItsHeadersAndTheFirstListRecordReachesSlotTwo) {
  auto store = Open();
  // After the marker come the state 0 at byte 4 and the 64-bit valid length at byte 8: 0xCD = 205,
  // the bare header. The title's length byte, 0x2F for 47 characters, stands at 116, four bytes
  // further on than in an index file.
  std::vector<uint8_t> data = HexBytes("FF FF FF FF 00 00 00 00 CD 00 00 00 00 00 00 00");
  data.resize(116, 0);
  const std::string text = "Zen Bar Unitary Data Store Version = 4294967295";
  data.push_back(0x2F);
  data.insert(data.end(), text.begin(), text.end());
  data.resize(205, 0);
  EXPECT_EQ(FileBytes(DataFile()), data);
  EXPECT_EQ(FileBytes(Path("Objs.dat")), DatHeader(0, 0, 0));
  EXPECT_EQ(FileBytes(Path("Lists.dat")), DatHeader(0, 0, 0));
  EXPECT_EQ(store->DBState(), 0u);
  EXPECT_EQ(store->NextObjIDO(), 1u);
  EXPECT_EQ(store->NextListIDO(), 0x7FFFFFFFu);

  TCellPtr list = Block(0x7FFFFFFE, "list");
  // Lists are numbered downward from 0x7FFFFFFF, so the slot is 0x80000000 minus the identifier
  // and 0x7FFFFFFE takes slot 2. Its bytes start at 213 + 8 = 221 and the file grows to 229; the
  // skipped slot 1 is filled with zeros, which mean no record.
  store->SaveObjectStamped(0x7FFFFFFE, list.get());
  store->Commit();
  const std::vector<uint8_t> lists = FileBytes(Path("Lists.dat"));
  EXPECT_EQ(lists.size(), 229u);
  EXPECT_EQ(Slice(lists, 213, 8), std::vector<uint8_t>(8, 0)) << "slot 1, 0x7FFFFFFF";
  // A slot holds the record's offset in the data file, here 0xCD = 205, right behind the header.
  EXPECT_EQ(Slice(lists, 221, 8), HexBytes("CD 00 00 00 00 00 00 00"));
  const std::vector<uint8_t> after = FileBytes(DataFile());
  // The record's property record starts 12 bytes into it; word 2 is the stamp.
  EXPECT_EQ(U32At(after, 205 + 12), 0x7FFFFFFEu);
  EXPECT_EQ(U32At(after, 205 + 12 + 8), 1u);
  EXPECT_EQ(U32At(after, 4), 1u);
  // The commit moved the valid length to the end of the file; bytes behind that length are dropped
  // at the next opening.
  EXPECT_EQ(I64At(after, 8), static_cast<int64_t>(after.size()));
  EXPECT_EQ(store->DBState(), 1u);

  // A clean close marks the index with the version, the record count and the slots.
  store.reset();
  EXPECT_EQ(Slice(FileBytes(Path("Lists.dat")), 0, 12), Slice(DatHeader(1, 1, 2), 0, 12));
  EXPECT_EQ(Read(*Open(), 0x7FFFFFFE), "list");
}

TEST_F(UnitaryStoreTest, IndexSlotsHoldSixtyFourBitOffsets) {
  TUnitaryDATFile file(Path("Objs.dat"));
  EXPECT_EQ(file.Open(), 0u);
  // Slots count from 1, so slot 3 lies at 213 + 2 * 8 = 229. The value needs more than 32 bits: a
  // cut to one word would lose the 0x123 at its top.
  file.SetSlot(3, 0x123456789AB);
  EXPECT_EQ(file.GetSlot(3), 0x123456789AB);
  EXPECT_EQ(file.GetSlot(2), 0) << "the zeros before a slot written past the end";
  EXPECT_EQ(file.GetSlot(4), 0) << "beyond the end";
  EXPECT_EQ(file.SlotCount(), 3u);
  file.Close(false, 1, 0, 3);
  const std::vector<uint8_t> bytes = FileBytes(Path("Objs.dat"));
  EXPECT_EQ(Slice(bytes, 213 + 16, 8), HexBytes("AB 89 67 45 23 01 00 00"));
  EXPECT_EQ(Slice(bytes, 0, 12), HexBytes("01 00 00 00 00 00 00 00 03 00 00 00"));
}

TEST_F(UnitaryStoreTest, ObjectsSavedWithoutCommitAreCutAtTheNextOpening) {
  {
    auto store = Open();
    CommitTexts(*store, {{1, "one"}, {2, "two"}});
    // This record lands behind the valid length and is not committed, so the next opening drops
    // exactly its 120 bytes. The index is rebuilt as well, which leads identifier 1 back to "one".
    TCellPtr changed = test::SizedBlock(1, 120);
    store->SaveObjectStamped(1, changed.get());
  }
  // Forgets what was logged so far, so that the count of one rebuild below belongs to the second
  // opening alone.
  rec_.Reset();
  auto store = Open();
  EXPECT_TRUE(Logged("DataStore", "Хвост файла данных ненадежен, отбраковывается 120,00 байт"));
  EXPECT_EQ(CountLogged("DataStore", "Пересборка DAT файлов завершена"), 1);
  EXPECT_EQ(Read(*store, 1), "one");
  EXPECT_EQ(Read(*store, 2), "two");
  EXPECT_EQ(store->DBState(), 1u);
  EXPECT_EQ(store->RecCount(), 2u);
}

TEST_F(UnitaryStoreTest, AfterAKilledSessionBothIndexFilesAreRebuiltAndTheCommittedDataReadsBack) {
  {
    auto store = Open();
    CommitTexts(*store, {{1, "one"}, {0x7FFFFFFF, "list"}});
  }
  int ready[2];
  // Through the pipe the child reports that it has committed state 2 and saved object 3 without a
  // commit; killing it earlier would test something else.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    try {
      // Never closed: the process dies with the store open.
      auto* store = new TUnitaryStore(DataFile());
      CommitTexts(*store, {{1, "changed"}, {2, "two"}});
      TCellPtr lost = Block(3, "lost");
      store->SaveObjectStamped(3, lost.get());
      const char byte = 1;
      // _exit leaves the child without running the test program's exit handlers, and the codes 2
      // and 3 tell a failed child from a killed one.
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      // The child has to stay here with the store open; if it went on, it would close the store
      // and run the remaining tests in a second process.
      for (;;) pause();
    } catch (...) {
      _exit(3);
    }
  }
  // The parent gives up its write end so that a child that dies early shows as end of file: read
  // returns 0 and the assertion fails without waiting out the 10 seconds.
  close(ready[1]);
  pollfd wait{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10000), 1);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // SIGKILL cannot be caught, so no destructor gets to close the store. Waiting for the child
  // afterwards makes sure that its hold on the files is gone before they are reopened.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  auto store = Open();
  for (const char* name : {"Objs.dat", "Lists.dat"}) {
    EXPECT_TRUE(Logged("DataStore", "Файл " + Cp1251ToUtf8(Path(name)) + " не надежен => самоликведируется"))
        << name;
  }
  EXPECT_EQ(Read(*store, 1), "changed");
  EXPECT_EQ(Read(*store, 2), "two");
  EXPECT_EQ(Read(*store, 0x7FFFFFFF), "list");
  // The child committed state 2 but not object 3, so that object is lost and its number becomes
  // the next one to give out.
  EXPECT_EQ(store->LoadObject(3), nullptr);
  EXPECT_EQ(store->DBState(), 2u);
  EXPECT_EQ(store->NextObjIDO(), 3u);
}

TEST_F(UnitaryStoreTest, ARebuiltIndexPointsAtTheRecordWithTheGreatestStamp) {
  for (const auto& stamps : std::vector<std::vector<uint32_t>>{{5, 7}, {7, 5}}) {
    SCOPED_TRACE(testing::Message() << stamps[0] << " then " << stamps[1]);
    {
      auto store = Open();
      for (uint32_t stamp : stamps) {
        TCellPtr block = Block(5, "stamp " + std::to_string(stamp));
        // The stamp is written by hand into property word 2 and saved with SaveObject, which keeps
        // it. That is how a later record can carry a smaller stamp than an earlier one.
        PutU32(CellObjGetProps(block.get()) + 8, stamp);
        store->SaveObject(5, block.get());
      }
      store->Commit();
    }
    // Forces the rebuild, which has to choose between the two records by stamp and not by their
    // place in the file.
    MarkIndexUnreliable();
    auto store = Open();
    TCellPtr obj = store->LoadObject(5);
    EXPECT_EQ(StampOf(obj.get()), 7);
    EXPECT_EQ(TextOf(obj.get()), "stamp 7");
    // A record that follows one with a greater stamp is logged as an oddity: once for 7 then 5,
    // not at all for 5 then 7.
    EXPECT_EQ(CountLogged("DataStore", "Необъяснимая ситуация 1"), stamps[0] == 7 ? 1 : 0);
    // The second round uses the same file and log, so both are emptied here.
    store->Clear();
    rec_.Reset();
  }
}

TEST_F(UnitaryStoreTest, CuttingBackDropsTheLaterStatesAndTheIdentifiersTheyMade) {
  auto store = Open();
  // States 1 to 10 rewrite object 1, state 11 adds object 2 and state 12 adds a list. Cutting to
  // 10 must therefore take back both new identifiers along with the later texts.
  for (uint32_t version = 1; version <= 10; ++version) CommitTexts(*store, {{1, "v" + std::to_string(version)}});
  CommitTexts(*store, {{1, "v11"}, {2, "new in 11"}});
  CommitTexts(*store, {{1, "v12"}, {0x7FFFFFFF, "list of 12"}});
  ASSERT_EQ(store->DBState(), 12u);

  store->CutToVersion(10);
  EXPECT_EQ(store->DBState(), 10u);
  EXPECT_EQ(Read(*store, 1), "v10");
  EXPECT_EQ(store->LoadObject(2), nullptr);
  EXPECT_EQ(store->LoadObject(0x7FFFFFFF), nullptr);
  EXPECT_EQ(store->NextObjIDO(), 2u);
  EXPECT_EQ(store->NextListIDO(), 0x7FFFFFFFu);
  // One record remains, not ten: the cut also drops v1 to v9, which v10 replaced.
  EXPECT_EQ(store->RecCount(), 1u);
  EXPECT_EQ(U32At(FileBytes(DataFile()), 4), 10u);
  EXPECT_FALSE(FileExists(DataFile() + "tmp"));
  EXPECT_FALSE(FileExists(DataFile() + "new"));

  // Cutting to 0 empties the store (no limit would keep everything).
  store->CutToVersion(0);
  EXPECT_EQ(store->DBState(), 0u);
  EXPECT_EQ(store->LoadObject(1), nullptr);
  EXPECT_EQ(FileBytes(DataFile()).size(), 205u);
  // Reopening shows that state 0 is on disk and not just in memory.
  store.reset();
  EXPECT_EQ(Open()->DBState(), 0u);
}

TEST_F(UnitaryStoreTest, OptimizeCompactsOnlyBelowSevenTenthsSlotsPerRecord) {
  struct TCase {
    uint32_t records;
    bool compacts;
  };
  // With 100 slots, 150 records give 100 / 150 = 0.67 and are compacted, while 140 give 0.71 and
  // stay; the limit of 0.7 lies between them.
  for (const TCase& c : {TCase{150, true}, TCase{140, false}}) {
    SCOPED_TRACE(c.records);
    auto store = Open();
    std::vector<std::pair<uint32_t, std::string>> objects;
    for (uint32_t id = 1; id <= 100; ++id) objects.emplace_back(id, "first " + std::to_string(id));
    CommitTexts(*store, objects);
    objects.clear();
    // The second commit rewrites identifiers 1 to 50 or 1 to 40, so 1 has two records while 100
    // keeps its first text.
    for (uint32_t id = 1; id <= c.records - 100; ++id) objects.emplace_back(id, "second");
    CommitTexts(*store, objects);
    const auto before = FileBytes(DataFile()).size();
    store->Optimize();
    EXPECT_EQ(store->RecCount(), c.compacts ? 100u : c.records);
    EXPECT_EQ(FileBytes(DataFile()).size() < before, c.compacts);
    EXPECT_EQ(Read(*store, 1), "second");
    EXPECT_EQ(Read(*store, 100), "first 100");
    EXPECT_EQ(store->DBState(), 2u);
    store->Clear();
  }
}

TEST_F(UnitaryStoreTest, AnOldFormatDataFileIsConvertedAndKeepsItsRecords) {
  {
    auto store = Open();
    CommitTexts(*store, {{1, "one"}, {2, "two"}});
  }
  std::vector<uint8_t> bytes = FileBytes(DataFile());
  // The older header: the data version in the first word, the rest not read.
  std::fill(bytes.begin(), bytes.begin() + 205, 0x55);
  // The store committed state 1, so a state of 7 after the conversion can only come from this
  // word.
  PutU32(bytes.data(), 7);
  test::WriteBytes(DataFile(), bytes);
  // The clean close left state 1 in the index files; with 0 they are not relied on and get
  // rebuilt.
  MarkIndexUnreliable();

  auto store = Open();
  EXPECT_TRUE(Logged("DataStore", "Файл ДАННЫХ будет конвертирован в новую версию..."));
  EXPECT_TRUE(Logged("DataStore", "Файл данных успешно конвертирован."));
  EXPECT_EQ(store->DBState(), 7u);
  EXPECT_EQ(Read(*store, 2), "two");
  const std::vector<uint8_t> converted = FileBytes(DataFile());
  EXPECT_EQ(U32At(converted, 0), 0xFFFFFFFFu);
  // The older header gives no usable length, so the conversion has to set the valid length to the
  // size of the file.
  EXPECT_EQ(I64At(converted, 8), static_cast<int64_t>(converted.size()));
}

TEST_F(UnitaryStoreTest, ADeletionIsARecordThatCompactionKeepsAndCuttingBackUndoes) {
  auto store = Open();
  CommitTexts(*store, {{1, "one"}, {2, "two"}});
  const auto sizeBefore = FileBytes(DataFile()).size();
  store->DeleteObject(2);
  store->DeleteObject(9);  // never stored: nothing to record
  store->Commit();
  const std::vector<uint8_t> data = FileBytes(DataFile());
  // Growth by 24 bytes is one record, so deleting 9 wrote nothing. In the first word the low 24
  // bits are the size, 0x18 = 24, below the type byte; the stamp at the end is 2, the state being
  // committed.
  ASSERT_EQ(data.size(), sizeBefore + 24);
  // Object type 0xDE, a 12-byte property record {id, "ZDEL", stamp} and no root.
  EXPECT_EQ(Slice(data, sizeBefore, 24),
            HexBytes("18 00 00 DE 00 00 00 00 10 00 00 00 02 00 00 00 5A 44 45 4C 02 00 00 00"));
  EXPECT_EQ(store->LoadObject(2), nullptr);

  store.reset();
  MarkIndexUnreliable();
  store = Open();
  EXPECT_EQ(store->LoadObject(2), nullptr) << "after an index rebuild";
  EXPECT_EQ(store->NextObjIDO(), 3u) << "the identifier is not handed out again";
  // The deletion carries stamp 2, so a cut to state 1 drops it, and the older record of "two",
  // still in the file, counts again.
  store->CutToVersion(1);
  EXPECT_EQ(Read(*store, 2), "two") << "cut back below the deletion";

  store->DeleteObject(2);
  store->Commit();
  // Three records over two slots give 0.67, below 0.7, so this compacts. The text of object 2
  // goes, but its deletion stays as the second record, so that the identifier remains known as
  // used.
  store->Optimize();
  EXPECT_EQ(store->RecCount(), 2u) << "compacted";
  EXPECT_EQ(store->LoadObject(2), nullptr) << "after compaction";
  EXPECT_EQ(Read(*store, 1), "one");
  store.reset();
  EXPECT_EQ(Open()->LoadObject(2), nullptr);
}

TEST_F(UnitaryStoreTest, ADataFileShorterThanItsValidLengthIsRefusedAndNoFileChanges) {
  {
    auto store = Open();
    CommitTexts(*store, {{1, "one"}, {2, "two"}});
  }
  // A length of 300 cuts into the committed records, 100 into the 205-byte header itself. The
  // refusal leaves the file alone, so the second round shortens the 300 bytes left by the first.
  for (std::size_t keep : {std::size_t{300}, std::size_t{100}}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> data = FileBytes(DataFile());
    ASSERT_GT(data.size(), keep);
    data.resize(keep);
    test::WriteBytes(DataFile(), data);
    const auto before = Tree(dir_);
    const std::string error = test::ErrorOf([&] { Open(); });
    EXPECT_NE(error.find(Cp("поврежден")), std::string::npos) << Cp1251ToUtf8(error);
    auto after = Tree(dir_);
    // The log is left out of the comparison because the attempt to open may write to it.
    after.erase("test.log");
    auto expected = before;
    expected.erase("test.log");
    EXPECT_EQ(after, expected);
  }
}

TEST_F(UnitaryStoreTest, TheFilesOfAnOpenStoreAreNotShared) {
  auto store = Open();
  EXPECT_EQ(test::ErrorOf([&] { Open(); }), Cp("Файл " + Cp1251ToUtf8(DataFile()) + " уже используется"));
  store.reset();
  EXPECT_EQ(Open()->DBState(), 0u);
}

TEST_F(UnitaryStoreTest, AnInterruptedSwapIsCompletedAtTheNextOpening) {
  {
    auto store = Open();
    CommitTexts(*store, {{1, "old"}});
  }
  {
    TUnitaryStore other(Path("other.znb"));
    CommitTexts(other, {{1, "new"}, {2, "two"}});
  }
  // Stages a stop between finishing a replacement file and putting it in place: the complete file
  // waits under the data file's name plus "new" while the old one still exists. Opening has to
  // take the waiting file, so both texts below come from it.
  ASSERT_TRUE(RenameFile(Path("other.znb"), DataFile() + "new"));
  auto store = Open();
  EXPECT_FALSE(FileExists(DataFile() + "new"));
  EXPECT_EQ(Read(*store, 1), "new");
  EXPECT_EQ(Read(*store, 2), "two");
}

TEST_F(UnitaryStoreTest, ADamagedRecordIsShownToTheUserAndStopsTheOpening) {
  {
    auto store = Open();
    CommitTexts(*store, {{1, "one"}, {2, "two"}});
  }
  std::vector<uint8_t> data = FileBytes(DataFile());
  // The size is in the low 24 bits of a record's first word, below the type byte, so the second
  // record starts at 205 + first.
  const uint32_t first = U32At(data, 205) & 0xFFFFFF;
  // The second record's size word says 0.
  std::fill_n(data.begin() + 205 + first, 3, 0);
  test::WriteBytes(DataFile(), data);
  // Without a usable index the store must walk the records by their sizes. A size of 0 would leave
  // that walk on the spot, hence the error.
  MarkIndexUnreliable();
  EXPECT_EQ(test::ErrorOf([&] { Open(); }), "ObjSize = 0");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Данные повреждены. Воспользуйтесь архивом."});
  EXPECT_TRUE(Logged("DataStore", "Ошибка при пересборке DAT файлов!!!"));
}

TEST_F(UnitaryStoreTest, ACancelledCommitLeavesTheDataAsCommitted) {
  auto store = Open();
  CommitTexts(*store, {{1, "one"}});
  const std::vector<uint8_t> committed = FileBytes(DataFile());
  TCellPtr changed = Block(1, "changed");
  store->SaveObjectStamped(1, changed.get());
  TCellPtr added = Block(2, "added");
  store->SaveObjectStamped(2, added.get());
  // The cancelled batch mixes a new version, a new object and the deletion of an object changed in
  // the same batch.
  store->DeleteObject(1);
  store->CancelCommit();
  EXPECT_EQ(Read(*store, 1), "one");
  EXPECT_EQ(store->LoadObject(2), nullptr);
  CommitTexts(*store, {{3, "three"}});
  // The comparison starts at 205 because the commit of object 3 changes the state and valid length
  // in the header; the older record bytes must be untouched.
  EXPECT_EQ(Slice(FileBytes(DataFile()), 205, committed.size() - 205), Slice(committed, 205, committed.size() - 205));
  EXPECT_EQ(store->RecCount(), 2u);
  EXPECT_EQ(Read(*store, 1), "one");
}

TEST_F(UnitaryStoreTest, BackupCopiesTheDataFileOnlyAndTheStoreGoesOn) {
  auto store = Open();
  CommitTexts(*store, {{1, "one"}});
  store->BackupTo(Path("copy/inner"));
  EXPECT_EQ(FileBytes(Path("copy/inner/SDataStore.znb")), FileBytes(DataFile()));
  // The copy can do without index files, since a store rebuilds them from the data file.
  EXPECT_FALSE(FileExists(Path("copy/inner/Objs.dat")));
  CommitTexts(*store, {{1, "two"}});
  EXPECT_EQ(Read(*store, 1), "two");
  // A folder that cannot be made.
  test::WriteBytes(Path("blocker"), {1});
  // The name "blocker" belongs to a file, so no folder can be made below it; the failed backup
  // must leave the store readable.
  EXPECT_EQ(test::ErrorOf([&] { store->BackupTo(Path("blocker/x")); }), Cp("не удалось копировать файл"));
  EXPECT_EQ(Read(*store, 1), "two");
}

TEST_F(UnitaryStoreTest, TheFileStoreKeepsOneFilePerObjectAndItsVersion) {
  const std::string folder = Path("fs");
  {
    TFileStore store(folder);
    EXPECT_EQ(store.ObjectPath(5), folder + "\\Objects\\000\\000\\000\\000000005.zno");
    // A list is filed by its distance from 0x80000000, so 0x7FFFFFFE becomes number 2.
    EXPECT_EQ(store.ObjectPath(0x7FFFFFFE), folder + "\\Lists\\000\\000\\000\\000000002.zno");
    // The folder levels are the identifier shifted right by 24, 16 and 8 bits, written with at
    // least three digits: 0x1 = 001, 0x123 = 291, 0x12345 = 74565. The upper bits are repeated at
    // each level, not masked off.
    EXPECT_EQ(store.ObjectPath(0x1234567), folder + "\\Objects\\001\\291\\74565\\019088743.zno");
    EXPECT_EQ(CountLogged("DataStore", "НЕ РЕАЛИЗОВАНО"), 2);
    CommitTexts(store, {{5, "five"}, {0x7FFFFFFE, "list"}});
    EXPECT_EQ(FileBytes(folder + "/dbstate"), HexBytes("01 00 00 00"));
    EXPECT_EQ(Read(store, 5), "five");
    EXPECT_EQ(store.LoadObject(6), nullptr);
    store.DeleteObject(5);
    EXPECT_EQ(store.LoadObject(5), nullptr);
    EXPECT_EQ(test::ErrorOf([&] { store.BackupTo(Path("b")); }), Cp("не реализовано"));
    EXPECT_EQ(test::ErrorOf([&] { store.CutToVersion(0); }), Cp("не реализовано"));
    // This commit raises the state to 2. With object 5 deleted, 9 is the highest object left,
    // which makes 10 the next identifier after reopening.
    CommitTexts(store, {{9, "nine"}});
  }
  TFileStore store(folder);
  EXPECT_EQ(store.DBState(), 2u);
  EXPECT_EQ(Read(store, 0x7FFFFFFE), "list");
  // The next identifiers follow the files there are.
  EXPECT_EQ(store.NextObjIDO(), 10u);
  // Lists count downward, so the file of 0x7FFFFFFE makes 0x7FFFFFFD the next one, although
  // 0x7FFFFFFF was not used.
  EXPECT_EQ(store.NextListIDO(), 0x7FFFFFFDu);
  store.Clear();
  EXPECT_EQ(store.LoadObject(0x7FFFFFFE), nullptr);
  EXPECT_EQ(store.DBState(), 0u);
  CommitTexts(store, {{1, "after clear"}});
  // Clear took the state back to 0, so this commit writes 1 and not 3.
  EXPECT_EQ(FileBytes(folder + "/dbstate"), HexBytes("01 00 00 00"));
}

}  // namespace
}  // namespace zn
