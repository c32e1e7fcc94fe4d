// The transaction journal: appends byte for byte with the flush position, the order of
// ids, the repair after a crash and what a read-only store leaves alone, rotation,
// enumeration, lookup, truncation, verification and the bounds of its readers.
#include "store/standard/ZnsTransactJournal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Coding.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::FileBytes;
using test::HexBytes;
using test::TransactionBytes;
using test::WriteBytes;

// Takes the half-open range [from, to) of file offsets. Both must lie within the bytes, so a test
// asserts or knows the file size first.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Built from the same bytes that TransactionBytes(id) gives, so a test can compare what lies in
// the file with them directly. The caller owns the object.
TCellPtr Record(uint32_t id) {
  const std::vector<uint8_t> bytes = TransactionBytes(id);
  return TCellPtr(CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size())));
}

class JournalTest : public test::StoreFilesTest {
 protected:
  void SetUp() override {
    StoreFilesTest::SetUp();
    comm_ = MakeComm();
    folder_ = Folder("point");
  }
  std::unique_ptr<TZnsTransactBlock> Journal(TZnsCommunicator& comm) {
    return TZnSBlock::Create<TZnsTransactBlock>(folder_, comm);
  }
  std::unique_ptr<TZnsTransactBlock> Journal() { return Journal(*comm_); }
  // The third argument of the journal's Append is false here, so an id not above the last one
  // raises an error; with true it is ignored.
  void Append(TZnsTransactBlock& journal, uint32_t id, bool flush = true) {
    journal.Append(id, Record(id).get(), false, flush);
  }
  // 5 and 6 flushed, 8 appended without flush, and the block freed without closing.
  void CrashAfterAnUnflushedAppend() {
    // Freeing the block without CloseAll leaves -1 as the bank's saved value and the flush
    // position at record 6, so record 8 lies in the file beyond what the position vouches for.
    auto journal = Journal();
    Append(*journal, 5);
    Append(*journal, 6);
    Append(*journal, 8, false);
  }
  // Goes on from wherever the enumeration stands and does not reset it: after EnumSeek(7) the list
  // starts with 8.
  std::vector<uint32_t> EnumeratedIDs(TZnsTransactBlock& journal) {
    std::vector<uint32_t> ids;
    while (journal.EnumNext()) ids.push_back(journal.EnumCurrentID());
    return ids;
  }
  // Four zeros are put before the number, so this gives a five-digit name for banks 1 to 9 only.
  std::string BankPath(int32_t number) const {
    return folder_ + "/0000" + std::to_string(number) + ".znj";
  }

  std::unique_ptr<TZnsCommunicator> comm_;
  std::string folder_;
};

TEST_F(JournalTest, AppendsWithFlushAreRecordsAndTheirFlushPosition) {
  auto journal = Journal();
  Append(*journal, 5);
  Append(*journal, 6);
  std::vector<uint8_t> bytes = FileBytes(BankPath(1));
  // A record is a prefix of 12 bytes and an object of 32, 44 together; two of them follow the
  // header of 1024. The prefix starts with the object's size (20 hex is 32) and ends with the id.
  ASSERT_EQ(bytes.size(), 1024u + 88);
  EXPECT_EQ(Slice(bytes, 1024, 1036), HexBytes("20 00 00 00 2C 00 50 98 05 00 00 00"));
  EXPECT_EQ(Slice(bytes, 1036, 1068), TransactionBytes(5));
  EXPECT_EQ(Slice(bytes, 1068, 1080), HexBytes("20 00 00 00 2C 00 60 98 06 00 00 00"));
  // The position names the start of the last flushed record and counts data bytes from 1: record 6
  // starts after 44 bytes, so 45. The saved value stays -1 as long as the bank is in use.
  EXPECT_EQ(Field(bytes, 90, 8), Padded("45", 8));
  EXPECT_EQ(Field(bytes, 25, 8), Padded("-1", 8));
  EXPECT_EQ(Field(bytes, 0, 20), Padded("Transact Bank", 20));

  Append(*journal, 8);
  bytes = FileBytes(BankPath(1));
  EXPECT_EQ(Slice(bytes, 1112, 1124), HexBytes("20 00 00 00 2C 00 80 98 08 00 00 00"));
  // A gap in the ids is only logged and the record is kept; only an id that does not rise is
  // refused.
  EXPECT_TRUE(Logged("Нарушение строгой последовательности транзакций: 6 -> 8"_cp));
  EXPECT_EQ(journal->GetFirstID(), 5u);
  EXPECT_EQ(journal->GetLastID(), 8u);
  EXPECT_EQ(journal->Version(), 8);
}

TEST_F(JournalTest, AnOlderIdIsRefusedOrIgnored) {
  auto journal = Journal();
  Append(*journal, 5);
  Append(*journal, 6);
  Append(*journal, 8);
  const auto before = Snapshot(folder_);
  EXPECT_EQ(ErrorOf([&] { Append(*journal, 6); }), "Переданная транзакция младше последней"_cp);
  // An id equal to the last one is refused just like an older one.
  EXPECT_EQ(ErrorOf([&] { Append(*journal, 8); }), "Переданная транзакция младше последней"_cp);
  journal->Append(6, Record(6).get(), true, true);
  // Neither the refusals nor the ignored append may touch a byte on disk.
  EXPECT_EQ(Snapshot(folder_), before);
  EXPECT_EQ(journal->GetLastID(), 8u);
}

TEST_F(JournalTest, AfterACrashTheUnflushedTailIsCutAndTheInUseMarkReplaced) {
  CrashAfterAnUnflushedAppend();
  const std::string path = BankPath(1);
  EXPECT_EQ(Field(FileBytes(path), 25, 8), Padded("-1", 8));

  // Loading does the repair: everything after record 6 is cut, leaving 1024 + 2 * 44 = 1112 bytes,
  // and the saved value turns from -1 into 6, the last id kept.
  auto journal = Journal();
  const std::vector<uint8_t> bytes = FileBytes(path);
  EXPECT_EQ(bytes.size(), 1112u);
  EXPECT_EQ(Field(bytes, 25, 8), Padded("6", 8));
  EXPECT_TRUE(Logged("Банк "_cp + journal->GetBank(1).FileName() + " привел себя в порядок"_cp));
  EXPECT_TRUE(LoggedStarting("Файл транзакций режется на "_cp));
  EXPECT_TRUE(journal->IsIntegral());
  EXPECT_EQ(journal->Version(), 6);
  EXPECT_EQ(EnumeratedIDs(*journal), (std::vector<uint32_t>{5, 6}));

  // A sound bank is not opened for writing by the next scan.
  journal.reset();
  const std::vector<uint8_t> repaired = FileBytes(path);
  journal = Journal();
  EXPECT_TRUE(journal->IsIntegral());
  EXPECT_EQ(FileBytes(path), repaired);
}

// A commit writes its record and the flush position and syncs once: a crash during the
// sync can leave the position naming a record that is not whole on disk. The load then
// falls back to the last whole record before it. Records 5, 6 and 8 are 44 bytes each at
// data positions 1, 45 and 89; the position names 8.
TEST_F(JournalTest, APositionNamingATornRecordFallsBackToTheLastWholeOne) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> tear;
    std::vector<uint32_t> kept;
  };
  // File offset of record 8: its data position 89 less 1, after the header, is 1112. The tears
  // count from here, the prefix taking the first 12 bytes and the object the next 32.
  const std::size_t eight = 1024 + 88;
  const Case cases[] = {
      {"the record missing", [&](auto& bytes) { bytes.resize(eight); }, {5, 6}},
      {"the record cut short", [&](auto& bytes) { bytes.resize(eight + 20); }, {5, 6}},
      {"the prefix alone on disk",
       [&](auto& bytes) { std::fill(bytes.begin() + eight + 12, bytes.end(), 0); },
       {5, 6}},
      {"the prefix lost",
       [&](auto& bytes) { std::fill(bytes.begin() + eight, bytes.begin() + eight + 12, 0); },
       {5, 6}},
      {"a byte of the object stale", [&](auto& bytes) { bytes[eight + 40] ^= 0x5A; }, {5, 6}},
      {"the first record torn as well",
       [&](auto& bytes) {
         // Record 8 is gone and byte 8 of record 5's object is changed. Record 6 is untouched but
         // is not kept either: a record counts only if those before it are whole too.
         bytes.resize(eight);
         bytes[1024 + 20] ^= 0x5A;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : Snapshot(folder_)) DeleteFile(folder_ + "/" + name);
    {
      // The inner block frees the journal without CloseAll, so the bank still carries -1 and the
      // load has to judge its last record.
      auto journal = Journal();
      Append(*journal, 5);
      Append(*journal, 6);
      Append(*journal, 8);
    }
    const std::string path = BankPath(1);
    std::vector<uint8_t> bytes = FileBytes(path);
    // Makes sure the position does name record 8 before it is torn; otherwise the fallback would
    // not be what is tested.
    ASSERT_EQ(Field(bytes, 90, 8), Padded("89", 8));
    c.tear(bytes);
    WriteBytes(path, bytes);
    rec_.Reset();

    auto journal = Journal();
    EXPECT_EQ(EnumeratedIDs(*journal), c.kept);
    if (c.kept.empty()) {
      // Nothing whole is left: the bank is emptied and then deleted with the empty block.
      EXPECT_EQ(journal->BankCount(), 0);
      EXPECT_FALSE(FileExists(path));
      continue;
    }
    const std::vector<uint8_t> repaired = FileBytes(path);
    // Whatever the tear was, the file ends up exactly after record 6, either cut to that length or
    // already there, and the position goes back from 89 to 45.
    EXPECT_EQ(repaired.size(), eight);
    EXPECT_EQ(Field(repaired, 90, 8), Padded("45", 8));
    EXPECT_EQ(Field(repaired, 25, 8), Padded("6", 8));
    EXPECT_TRUE(LoggedStarting("Последняя запись банка "_cp));
    EXPECT_TRUE(journal->IsIntegral());
    EXPECT_EQ(journal->Version(), 6);
    // The journal goes on from the last whole record.
    Append(*journal, 7);
    // Again freed without closing. Record 7 was flushed and is whole, so this time the load must
    // keep the tail.
    journal.reset();
    journal = Journal();
    EXPECT_EQ(EnumeratedIDs(*journal), (std::vector<uint32_t>{5, 6, 7}));
  }

  // The tail of a bank closed properly was synced at the close: its load does not judge
  // the bytes of the last record and changes nothing.
  for (const auto& [name, bytes] : Snapshot(folder_)) DeleteFile(folder_ + "/" + name);
  {
    auto journal = Journal();
    Append(*journal, 5);
    Append(*journal, 6);
    journal->CloseAll(6);
  }
  std::vector<uint8_t> bytes = FileBytes(BankPath(1));
  // Byte 28 of record 6's object, the same damage as in the stale byte case above. The saved value
  // is 6 and not -1, and that alone makes the load leave the bank as it is.
  bytes[1024 + 44 + 40] ^= 0x5A;
  WriteBytes(BankPath(1), bytes);
  Journal().reset();
  EXPECT_EQ(FileBytes(BankPath(1)), bytes);
}

TEST_F(JournalTest, ABankWithoutAFlushPositionIsCutToItsHeader) {
  const std::string path = BankPath(1);
  {
    // Appending to the bank directly, with no flush, sets no flush position, and the bank is freed
    // without closing. Record 5 then has nothing to vouch for it and is dropped.
    auto bank = TZnStoreBank::Create<TZnTransactBank>(path, *comm_);
    bank->Append(5, Record(5).get());
  }
  {
    TZnTransactBank bank(path, *comm_);
    EXPECT_TRUE(bank.AfterLoad());
  }
  const std::vector<uint8_t> bytes = FileBytes(path);
  EXPECT_EQ(bytes.size(), 1024u);
  // With no record left the saved value becomes 0 in place of -1.
  EXPECT_EQ(Field(bytes, 25, 8), Padded("0", 8));

  // The empty bank then makes the block not integral, and the block deletes it.
  auto journal = Journal();
  EXPECT_EQ(journal->BankCount(), 0);
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(journal->IsIntegral());
}

// Each of these needs a repair at load; a read-only store makes none of them.
TEST_F(JournalTest, AReadOnlyStoreRepairsNothingAndRaisesNothing) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"crashed bank", [&] { CrashAfterAnUnflushedAppend(); }},
      {"bank failing its test",
       [&] {
         {
           auto journal = Journal();
           Append(*journal, 1);
           journal->CloseAll(1);
         }
         std::vector<uint8_t> bytes = FileBytes(BankPath(1));
         // The first byte of the flush position is no longer a digit, so the field cannot be read
         // as a number although the bank was closed properly.
         bytes[90] = 'x';
         WriteBytes(BankPath(1), bytes);
       }},
      {"empty bank",
       [&] {
         auto journal = Journal();
         journal->CreateBank(1);
         journal->CloseAll(0);
       }},
  };
  auto readOnly = MakeComm(true);
  // Deleting bad files is switched on as well, to show that read-only comes before it.
  readOnly->SetDeleteBadFiles(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : Snapshot(folder_)) DeleteFile(folder_ + "/" + name);
    c.make();
    const auto before = Snapshot(folder_);
    // An empty folder would make the comparison at the end pass without proving anything.
    ASSERT_FALSE(before.empty());
    std::unique_ptr<TZnsTransactBlock> journal;
    EXPECT_EQ(ErrorOf([&] { journal = Journal(*readOnly); }), "<no error>");
    ASSERT_TRUE(journal);
    // The trouble is not hidden: the block loads without an error but reports that it is not
    // integral.
    EXPECT_FALSE(journal->IsIntegral());
    journal.reset();
    EXPECT_EQ(Snapshot(folder_), before);
  }
}

TEST_F(JournalTest, ACleanCloseKeepsRecordsAppendedWithoutFlush) {
  {
    auto journal = Journal();
    Append(*journal, 5);
    Append(*journal, 6, false);
    // Record 6 was not flushed, so the position still named record 5 at 1. The close moves it to
    // 45 and saves 6, which is why the next load keeps a record that a crash would have lost.
    journal->CloseAll(6);
  }
  const std::vector<uint8_t> bytes = FileBytes(BankPath(1));
  EXPECT_EQ(bytes.size(), 1024u + 88);
  EXPECT_EQ(Field(bytes, 90, 8), Padded("45", 8));
  EXPECT_EQ(Field(bytes, 25, 8), Padded("6", 8));
  auto journal = Journal();
  EXPECT_TRUE(journal->IsIntegral());
  EXPECT_EQ(EnumeratedIDs(*journal), (std::vector<uint32_t>{5, 6}));
}

// With a bank data capacity of 256 bytes a bank takes five records of 44 bytes (each
// counted as 64 when the room is checked).
class SmallJournal : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    // 20 clusters of 64 bytes are 1280, less the header of 1024 leaves 256. After four records 176
    // + 64 = 240 still fits; after five 220 + 64 = 284 does not, so the sixth opens a new bank.
    small_ = MakeComm(false, 64, 20);
    journal_ = Journal(*small_);
    // This gives three banks: 1 to 5, 6 to 10, and 11 and 12. The expectations of the tests below
    // rest on this split.
    for (uint32_t id = 1; id <= 12; ++id) Append(*journal_, id);
  }
  // Members are destroyed in reverse order, so the journal goes before the communicator it was
  // created with; keep this order.
  std::unique_ptr<TZnsCommunicator> small_;
  std::unique_ptr<TZnsTransactBlock> journal_;
};

TEST_F(SmallJournal, RotationClosesTheFullBankWithItsLastId) {
  ASSERT_EQ(journal_->BankCount(), 3);
  const std::vector<uint8_t> first = FileBytes(BankPath(1));
  EXPECT_EQ(first.size(), 1024u + 5 * 44);
  EXPECT_EQ(Field(first, 25, 8), Padded("5", 8));
  // The fifth record starts at 4 * 44 + 1 = 177. Rotation closes a bank with its own last id, 5,
  // and not with the journal's.
  EXPECT_EQ(Field(first, 90, 8), Padded("177", 8));
  EXPECT_EQ(journal_->TransactBank(2).FirstID(), 6u);
  EXPECT_EQ(journal_->TransactBank(3).LastID(), 12u);
  EXPECT_TRUE(journal_->Verify(true));
  EXPECT_TRUE(Logged("Проверка банка транзакций [3] выполнена."_cp));
}

TEST_F(SmallJournal, EnumerationAndLookupAcrossBanks) {
  journal_->EnumReset();
  EXPECT_EQ(EnumeratedIDs(*journal_),
            (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // After the last record there is no current one until the enumeration is positioned again.
  EXPECT_EQ(journal_->EnumCurrent(), nullptr);

  // The work area at version 0: nothing is positioned, the first record comes next.
  journal_->EnumSeek(0);
  ASSERT_TRUE(journal_->EnumNext());
  EXPECT_EQ(journal_->EnumCurrentID(), 1u);
  // Seeking lands on the given id itself, so the next step yields the one after it. Given the
  // version of the work area, EnumNext then returns the first transaction it lacks.
  journal_->EnumSeek(7);
  EXPECT_EQ(journal_->EnumCurrentID(), 7u);
  EXPECT_EQ(EnumeratedIDs(*journal_), (std::vector<uint32_t>{8, 9, 10, 11, 12}));
  // An unknown id is an error for a seek, while FindByID just returns null.
  EXPECT_EQ(ErrorOf([&] { journal_->EnumSeek(13); }),
            "Не удалось спозиционироваться на транзакцию"_cp);

  TCellPtr found = journal_->FindByID(7);
  EXPECT_EQ(test::CellBytes(found.get()), TransactionBytes(7));
  EXPECT_EQ(journal_->FindByID(13), nullptr);
  EXPECT_EQ(test::CellBytes(journal_->GetLastRecord()), TransactionBytes(12));
}

TEST_F(SmallJournal, TruncationRemovesWhatFollowsTheId) {
  // An id outside 1 to 12 removes nothing: the result is 0 and the reason goes to the log.
  EXPECT_EQ(journal_->TruncateAfter(99), 0);
  EXPECT_TRUE(LoggedStarting("Усечение журнала транзакций не возможно"_cp));
  EXPECT_TRUE(Logged("транзакции блока: 1->12, номер переданной транзакции 99"_cp));

  // The result is the number of records removed. 11 and 12 were all of bank 3, so its file is
  // deleted too.
  EXPECT_EQ(journal_->TruncateAfter(10), 2);
  EXPECT_EQ(journal_->BankCount(), 2);
  EXPECT_FALSE(FileExists(BankPath(3)));
  EXPECT_EQ(journal_->GetLastID(), 10u);

  // Removes 8, 9 and 10 from the middle of bank 2, which keeps records 6 and 7 and shrinks to 1024
  // + 88 bytes.
  EXPECT_EQ(journal_->TruncateAfter(7), 3);
  EXPECT_EQ(journal_->GetLastID(), 7u);
  EXPECT_EQ(FileBytes(BankPath(2)).size(), 1024u + 2 * 44);
  EXPECT_TRUE(journal_->IsIntegral());
  // The last id is 7 again, so 8 is accepted a second time.
  Append(*journal_, 8);
  EXPECT_EQ(journal_->GetLastID(), 8u);
}

TEST_F(JournalTest, VerificationFindsDamagedRecords) {
  struct Case {
    const char* what;
    std::size_t offset;  // in the file: record 2 starts at 1024 + 44
    uint8_t value;
    std::string line;
  };
  // Record 2 starts with its prefix: the size at 0 and the id at 8. The object follows at 12, with
  // its own size first and its id 12 bytes further. Each case spoils one of these or the data. 10
  // hex in the second size byte turns 32 into 4128, more than the bank holds.
  const Case cases[] = {
      {"checksum", 1024 + 44 + 12 + 20, 0x55,
       "Несовпадение CRC в заголовке и в объекте Транзакция=2"_cp},
      {"id in the object", 1024 + 44 + 12 + 12, 7,
       "Несовпадение ID в заголовке и в объекте Транзакция=2"_cp},
      {"size in the object", 1024 + 44 + 12, 0x21,
       "Некорректный заголовок блока кластеров (размер не сответствует размеру объекта) Транзакция=2"_cp},
      {"size in the prefix", 1024 + 44 + 1, 0x10,
       "Некорректный заголовок блока кластеров (размер-сверхбольшой) Транзакция=2"_cp},
      {"id in the prefix", 1024 + 44 + 8, 0, "ID транзакции = 0"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : Snapshot(folder_)) DeleteFile(folder_ + "/" + name);
    {
      auto journal = Journal();
      for (uint32_t id = 1; id <= 3; ++id) Append(*journal, id);
      // Closed properly, so that loading the bank below repairs nothing and the damage reaches
      // Verify.
      journal->CloseAll(3);
    }
    std::vector<uint8_t> bytes = FileBytes(BankPath(1));
    bytes[c.offset] = c.value;
    WriteBytes(BankPath(1), bytes);
    TZnTransactBank bank(BankPath(1), *comm_);
    // Only what Verify logs may count, not the lines of the load.
    rec_.Reset();
    EXPECT_FALSE(bank.Verify());
    EXPECT_TRUE(Logged(c.line));
  }
}

TEST_F(JournalTest, ReadersRefuseARecordLargerThanTheBankHolds) {
  {
    auto journal = Journal();
    Append(*journal, 5);
    journal->CloseAll(5);
  }
  std::vector<uint8_t> bytes = FileBytes(BankPath(1));
  // The size is huge but still positive as a signed 32-bit number, so a check for negative sizes
  // alone would let it through.
  PutU32(bytes.data() + 1024, 0x7FFFFFF0);
  WriteBytes(BankPath(1), bytes);
  TZnTransactBank bank(BankPath(1), *comm_);
  const std::string tooLarge = "Слишком большой объект"_cp;
  EXPECT_EQ(ErrorOf([&] { bank.ReadNext(); }), tooLarge);
  EXPECT_EQ(ErrorOf([&] { bank.LastID(); }), tooLarge);
  EXPECT_EQ(ErrorOf([&] { bank.FindByID(5); }), tooLarge);
  // Verification reports the same record by returning false, where the readers raise an error.
  EXPECT_FALSE(bank.Verify());
}

}  // namespace
}  // namespace zn
