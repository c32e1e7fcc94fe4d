// The store convertor over doubles of the old stores, and a round trip over real old
// files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "objectmodel/access/DataStoreConvertor.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "store/local/DataStore.h"
#include "store/local/TransactStore.h"
#include "store/service/CustomObjService.h"
#include "store/standard/StandartZnStore.h"

namespace zn::test {
namespace {

// A cell object whose record names the id (word 0) and whose root holds the text.
TCellPtr Block(uint32_t id, std::string_view text) {
  PCell block = CellObjCreate(32);
  PutU32(CellObjGetProps(block), id);
  // The text goes under the empty route, the same one that TextOf reads, so the two helpers must
  // change together.
  CellObjSetCell(block, EmptyRoute, StrToCell(text));
  // Stores keep packed cell objects, and the old ones hand them out so.
  CellObjPack(block);
  return TCellPtr(block);
}

// A null cell gives "<nil>", which keeps a missing object apart from one whose text is empty.
std::string TextOf(PCell block) {
  return block != nullptr ? CellToStr(CellObjFind(block, EmptyRoute)) : std::string("<nil>");
}

// What the doubles of the old stores hold.
struct TOldStore {
  std::map<uint32_t, std::string> cells;
  // The next free object id: ids from 1 up to nextObj - 1 are candidates for copying, and gaps
  // among them are allowed.
  uint32_t nextObj = 1;
  // List ids are handed out downwards from 0x7FFFFFFF, and this is the next free one. With
  // 0x7FFFFFFD the lists are 0x7FFFFFFF and 0x7FFFFFFE; with the default there are none.
  uint32_t nextList = 0x7FFFFFFF;
  uint32_t version = 0;
  std::vector<uint32_t> transactions;
  uint32_t badHeaderId = 0;  // a cell whose record names another id
};

// The readers share one TOldStore by reference and copy nothing, so it must outlive this object
// and the readers made from it. A test can change the store between two conversions, and the next
// readers see the change.
class TFakeFiles final : public TPersonalStoreFiles {
 public:
  explicit TFakeFiles(const TOldStore& old) : old_(old) {}

  std::unique_ptr<TPersonalDataReader> OpenData(const std::string& fileName) override {
    opened.push_back(fileName);
    struct TData final : TPersonalDataReader {
      const TOldStore& old;
      explicit TData(const TOldStore& o) : old(o) {}
      // A missing id gives null rather than an error, as for a gap in the ids. For badHeaderId the
      // cell is found but its record names the following id: 1 yields a record naming 2, a
      // mismatch that the convertor must notice.
      TCellPtr ReadCell(uint32_t id) override {
        auto found = old.cells.find(id);
        if (found == old.cells.end()) return nullptr;
        return Block(id == old.badHeaderId ? id + 1 : id, found->second);
      }
      uint32_t NextObjId() override { return old.nextObj; }
      uint32_t NextListId() override { return old.nextList; }
      uint32_t DataVersion() override { return old.version; }
    };
    return std::make_unique<TData>(old_);
  }
  std::unique_ptr<TPersonalJournalReader> OpenJournal(const std::string& fileName) override {
    opened.push_back(fileName);
    struct TJournal final : TPersonalJournalReader {
      const TOldStore& old;
      size_t next = 0;
      TCellPtr current;
      explicit TJournal(const TOldStore& o) : old(o) {}
      // Moves to the next transaction and builds its record at once, so that id and Current()
      // belong together. At the end it returns false and leaves id untouched.
      bool ReadNext(uint32_t& id) override {
        if (next >= old.transactions.size()) return false;
        id = old.transactions[next++];
        current = Block(id, "transaction " + std::to_string(id));
        return true;
      }
      // The reader keeps ownership: the pointer is good until the next ReadNext replaces the
      // record or the reader is destroyed.
      PCell Current() override { return current.get(); }
    };
    return std::make_unique<TJournal>(old_);
  }
  std::vector<std::string> opened;

 private:
  const TOldStore& old_;
};

class ConvertorTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    params_.ClustersPerBank = 1024;
    params_.SafePointInterval = 0;
    ASSERT_TRUE(ForceDirectories(Path("sdb")));
  }
  void TearDown() override {
    // The filter outlives the test object, so one left set would go on refusing deletions in the
    // base teardown and in later tests.
    SetRemovalFilterForTests({});
    AccessTest::TearDown();
  }
  std::string DataFile() { return Path("sdb/SDataStore.znb"); }
  std::string JournalFile() { return Path("sdb/STransactStore.znt"); }
  // An empty file is enough, because the doubles supply the content; the convertor takes from the
  // file's presence whether there is anything to carry over.
  void Touch(const std::string& file) { WriteBytes(file, {}); }
  void Convert(const TOldStore& old, int32_t options) {
    TFakeFiles files(old);
    ConvertPersonalStore(params_, options, files);
  }

  // What the new standard store holds: the texts of the ids, the version, the counters
  // and the last journaled transaction.
  struct TNewStore {
    // Ids the store doesn't have are left out of the map, so comparing it with an expected map
    // also checks for absent ids.
    std::map<uint32_t, std::string> cells;
    int32_t version = -1;
    uint32_t nextObj = 0;
    uint32_t nextList = 0;
    int32_t lastTransaction = -1;
  };
  // Opens the converted store anew, so what is compared has really reached the disk. The folders
  // must be those the convertor writes to, and ClustersPerBank is taken from the same parameters.
  // Stop and Done close the store again, which a further conversion in the same test relies on.
  TNewStore ReadNewStore(const std::vector<uint32_t>& ids) {
    TZnSParams p;
    p.WorkFolder = Path("zns/WorkArea");
    p.RollbackFolder = Path("zns/RollBack");
    p.ReserveFolder = Path("zns/RollBack2");
    p.ClustersPerBank = params_.ClustersPerBank;
    p.SafePointInterval = 0;
    TStandartZnStore store(p);
    store.Init(false);
    store.Start();
    TNewStore result;
    for (uint32_t id : ids) {
      TCellPtr cell(store.ObjRead(id));
      if (cell) result.cells[id] = TextOf(cell.get());
    }
    result.version = store.DBVersion();
    result.nextObj = store.NextObjId();
    result.nextList = store.NextListId();
    result.lastTransaction = store.LastTransactionIDChecked();
    store.Stop();
    store.Done();
    return result;
  }

  TObjServParams params_;
};

TEST_F(ConvertorTest, OnlyTheDataFileCopiesObjectsListsVersionAndCounters) {
  Touch(DataFile());
  TOldStore old;
  old.cells = {{1, "one"}, {2, "two"}, {4, "four"}, {5, "five"},
               {0x7FFFFFFF, "list a"}, {0x7FFFFFFE, "list b"}};
  old.nextObj = 6;
  old.nextList = 0x7FFFFFFD;
  old.version = 12;
  Convert(old, 0);
  // Id 3 is asked for as well: it lies below nextObj but has no cell, so it must be missing from
  // the result and be logged as skipped.
  const TNewStore made = ReadNewStore({1, 2, 3, 4, 5, 0x7FFFFFFF, 0x7FFFFFFE});
  EXPECT_EQ(made.cells, (std::map<uint32_t, std::string>{{1, "one"}, {2, "two"}, {4, "four"},
                                                         {5, "five"}, {0x7FFFFFFF, "list a"},
                                                         {0x7FFFFFFE, "list b"}}));
  EXPECT_EQ(made.version, 12);
  EXPECT_EQ(made.nextObj, 6u);
  EXPECT_EQ(made.nextList, 0x7FFFFFFDu);
  EXPECT_EQ(LinesOf("DataStoreConvertor", "Внимание объект с IDO=3 отсутствует в базе! Пропущен."), 1);
  // There is no journal file in this test, so the transaction stage must not even be announced.
  EXPECT_EQ(LinesOf("DataStoreConvertor", "ТРАНЗАКЦИИ..."), 0);
  EXPECT_EQ(LinesOf("DataStoreConvertor", "ОК..."), 1);
  EXPECT_TRUE(FileExists(DataFile())) << "kept without option bit 1";
}

// nextList keeps its default 0x7FFFFFFF, so the range of used list ids is empty. The cell stored
// under that very id must stay behind, which shows that the counter decides and not what the old
// store happens to hold.
TEST_F(ConvertorTest, ANextListIdAtTheTopCopiesNoLists) {
  Touch(DataFile());
  TOldStore old;
  old.cells = {{1, "one"}, {0x7FFFFFFF, "not in range"}};
  old.nextObj = 2;
  Convert(old, 0);
  EXPECT_EQ(ReadNewStore({1, 0x7FFFFFFF}).cells, (std::map<uint32_t, std::string>{{1, "one"}}));
}

TEST_F(ConvertorTest, JournalTransactionsKeepTheirIdsUnlessSkipped) {
  Touch(JournalFile());
  Touch(DataFile());
  TOldStore old;
  old.version = 1001;
  // With 1001 transactions the progress line falls due exactly once, at id 1000, and the last
  // transaction is one past it, so the tail after the last progress line is checked too.
  for (uint32_t id = 1; id <= 1001; ++id) old.transactions.push_back(id);
  Convert(old, 0);
  EXPECT_EQ(LinesOf("DataStoreConvertor", "ТРАНЗАКЦИИ..."), 1);
  EXPECT_EQ(LinesOf("DataStoreConvertor", "транзакции: 1000"), 1);
  EXPECT_EQ(LinesOf("DataStoreConvertor", "транзакции: 999"), 0) << "once per 1000 ids";
  EXPECT_EQ(ReadNewStore({}).lastTransaction, 1001);

  // Drops the log lines of the first conversion; otherwise its announcement of the transactions
  // would be counted again below.
  rec_.Reset();
  Convert(old, kConvertSkipTransactions);
  EXPECT_EQ(LinesOf("DataStoreConvertor",
                    "Перенос транзакций пропускается (так задано параметрически)"),
            1);
  EXPECT_EQ(LinesOf("DataStoreConvertor", "ТРАНЗАКЦИИ..."), 0);
  // The first conversion left 1001 here, so 0 also shows that the second one started from a new
  // store and did not add to the old.
  EXPECT_EQ(ReadNewStore({}).lastTransaction, 0) << "a new empty store";
}

TEST_F(ConvertorTest, OldFilesGoOnlyAfterSuccessAndAFailedDeletionIsAnError) {
  TOldStore old;
  old.cells = {{1, "one"}};
  old.nextObj = 2;
  Convert(old, kConvertDeleteOldFiles);
  EXPECT_FALSE(DirectoryExists(Path("zns/WorkArea"))) << "neither file: nothing made";

  Touch(DataFile());
  Touch(JournalFile());
  old.badHeaderId = 1;
  // Cell 1 now comes with a record naming 2, so the copy fails midway. Both old files must survive
  // although their deletion was asked for, since they are still the sole full copy.
  EXPECT_THROW(Convert(old, kConvertDeleteOldFiles), EZnException);
  EXPECT_TRUE(FileExists(DataFile()));
  EXPECT_TRUE(FileExists(JournalFile()));
  old.badHeaderId = 0;
  Convert(old, kConvertDeleteOldFiles) ;
  EXPECT_EQ(ReadNewStore({1}).cells.at(1), "one") << "every store was closed after the failure";
  EXPECT_FALSE(FileExists(DataFile()));
  EXPECT_FALSE(FileExists(JournalFile()));

  Touch(DataFile());
  Touch(JournalFile());
  // Refuses the deletion of the data file alone, so the test can tell how far the deletions got
  // before the error.
  SetRemovalFilterForTests([](std::string_view path) { return !path.ends_with("SDataStore.znb"); });
  try {
    Convert(old, kConvertDeleteOldFiles);
    // Reached if the conversion returns normally. The try block takes the place of EXPECT_THROW
    // because the message must also name the file that could not be deleted.
    ADD_FAILURE() << "no error";
  } catch (const EZnException& e) {
    EXPECT_NE(std::string(e.what()).find("SDataStore.znb"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(FileExists(JournalFile())) << "the journal goes first";
  EXPECT_TRUE(FileExists(DataFile()));
}

TEST_F(ConvertorTest, DamagedCountersAreRefused) {
  Touch(DataFile());
  TOldStore old;
  // The counter is still below nextList, so the two ranges don't cross: its size alone must be
  // enough for a refusal. Accepting it would mean walking through more than 1.3 billion ids.
  old.nextObj = 0x50000000;
  EXPECT_THROW(Convert(old, 0), EZnException);
}

TEST_F(ConvertorTest, ARoundTripOverRealOldFilesCopiesEverything) {
  const std::map<uint32_t, std::string> objects = {
      {1, "root"}, {2, "two"}, {4, "four"}, {0x7FFFFFFF, "list"}, {0x7FFFFFFE, "list 2"}};
  uint32_t version = 0;
  uint32_t nextObj = 0;
  uint32_t nextList = 0;
  {
    TUnitaryStore data(DataFile());
    TUnitaryTransactStore journal(JournalFile());
    for (const auto& [id, text] : objects) {
      TCellPtr block = Block(id, text);
      // The commit must come before DBState is read, because the journal record carries the state
      // reached by that commit. Store and journal thus end on the same number, which is expected
      // below both as the version and as the last transaction.
      data.SaveObjectStamped(id, block.get());
      data.Commit();
      TCellPtr record = Block(data.DBState(), "transaction");
      journal.AppendTransaction(data.DBState(), record.get(), false);
    }
    // Taken after the last commit; the end of the block then closes both old files, so that they
    // can be opened again.
    version = data.DBState();
  }
  {
    // The counters as an opening of the old store finds them.
    TUnitaryStore data(DataFile());
    nextObj = data.NextObjIDO();
    nextList = data.NextListIDO();
  }
  // No readers are passed here, so the convertor opens the real files itself instead of the
  // doubles.
  ConvertPersonalStore(params_, kConvertDeleteOldFiles);
  std::vector<uint32_t> ids;
  for (const auto& entry : objects) ids.push_back(entry.first);
  // Id 3 was never saved, so made.cells equals objects only if the gap has stayed a gap.
  ids.push_back(3);
  const TNewStore made = ReadNewStore(ids);
  EXPECT_EQ(made.cells, objects);
  EXPECT_EQ(made.version, static_cast<int32_t>(version));
  EXPECT_EQ(made.nextObj, nextObj);
  EXPECT_EQ(made.nextList, nextList);
  EXPECT_EQ(made.lastTransaction, static_cast<int32_t>(version));
  EXPECT_FALSE(FileExists(DataFile()));
  EXPECT_FALSE(FileExists(JournalFile()));
}

}  // namespace
}  // namespace zn::test
