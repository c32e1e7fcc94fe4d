// The unitary transaction journal: its file byte for byte, reading in order, cutting,
// compaction, the cut of an unfinished append at opening and the older format.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "store/local/TransactStore.h"
#include "store/tests/LocalStoreFixture.h"

namespace zn {
namespace {

using test::FileBytes;
using test::HexBytes;
using test::I64At;
using test::TransactionRecord;

// Runs the journal in a file of the test folder and checks it from two sides: through its own
// calls and through the raw bytes on disk. The tests append records built for given numbers, read
// them back from the start, and compare sizes against a 205-byte header followed by 32-byte
// records. To stage a crash or an older header, a test closes the journal, rewrites its file and
// opens it again, which has to repair or convert it. That order matters, because an open journal
// works on the same file.
class TransactStoreTest : public test::LocalStoreTest {
 protected:
  std::string JournalFile() const { return Path("STransactStore.znt"); }
  std::unique_ptr<TUnitaryTransactStore> Open() {
    return std::make_unique<TUnitaryTransactStore>(JournalFile());
  }
  // Appends in the order given and does not check the numbers, so a test can also place a record
  // numbered 0.
  static void Append(TUnitaryTransactStore& journal, std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) {
      TCellPtr record = TransactionRecord(id);
      journal.AppendTransaction(id, record.get(), false);
    }
  }
  // Every number NextTransaction gives from the start.
  static std::vector<uint32_t> Numbers(TUnitaryTransactStore& journal) {
    std::vector<uint32_t> numbers;
    // A value of 0 starts the reading at the first record; each later pass hands back the number
    // just received, until the call returns false behind the last record.
    uint32_t id = 0;
    while (journal.NextTransaction(id)) {
      numbers.push_back(id);
      EXPECT_EQ(TransactionNumber(journal.CurrentRecord()), id);
    }
    return numbers;
  }
};

constexpr std::size_t kRecordSize = 32;  // a transaction record of the tests

TEST_F(TransactStoreTest, ANewJournalHasItsHeaderAndNoRecord) {
  auto journal = Open();
  std::vector<uint8_t> expected = HexBytes("FF FF FF FF");
  // The 64-bit offset of the last record at byte 4 is 0 while there is none. The title follows at
  // byte 112 as a length byte, 0x1E for 30 characters, and its text; zeros fill the rest up to
  // 205.
  expected.resize(112, 0);
  const std::string text = "Zen Bar Unitary Transact Store";
  expected.push_back(0x1E);
  expected.insert(expected.end(), text.begin(), text.end());
  expected.resize(205, 0);
  EXPECT_EQ(FileBytes(JournalFile()), expected);
  EXPECT_EQ(journal->LastTransactionId(), 0u);
  EXPECT_EQ(journal->FirstTransactionId(), 0u);
  uint32_t id = 0;
  EXPECT_FALSE(journal->NextTransaction(id));
  // An empty journal answers a search with null, while one that holds records throws for a number
  // past its last.
  EXPECT_EQ(journal->FindTransaction(5), nullptr);
  EXPECT_EQ(journal->ReadLastTransaction(), nullptr);
}

TEST_F(TransactStoreTest, AppendedTransactionsReadBackInOrderAndTheHeaderPointsAtTheLast) {
  auto journal = Open();
  Append(*journal, {10, 11, 12});
  EXPECT_EQ(journal->LastTransactionId(), 12u);
  EXPECT_EQ(journal->FirstTransactionId(), 10u);
  EXPECT_EQ(Numbers(*journal), (std::vector<uint32_t>{10, 11, 12}));
  const std::vector<uint8_t> bytes = FileBytes(JournalFile());
  EXPECT_EQ(bytes.size(), 205 + 3 * kRecordSize);
  // Byte 4 holds the start of the last record, not the end of the file: with three records that is
  // 205 + 64 = 269, while the file is 301 bytes long.
  EXPECT_EQ(I64At(bytes, 4), static_cast<int64_t>(205 + 2 * kRecordSize));
  TCellPtr found = journal->FindTransaction(11);
  EXPECT_EQ(TransactionNumber(found.get()), 11u);
  EXPECT_EQ(TransactionNumber(journal->ReadLastTransaction().get()), 12u);
  EXPECT_EQ(journal->WrittenCount(), 3);
  EXPECT_EQ(journal->WrittenBytes(), static_cast<int32_t>(3 * kRecordSize));
  EXPECT_EQ(journal->LastWrittenId(), 12u);

  // A number the journal does not hold reads past the end and changes nothing.
  EXPECT_THROW(journal->FindTransaction(13), EReadError);
  EXPECT_EQ(FileBytes(JournalFile()), bytes);
}

TEST_F(TransactStoreTest, CuttingAfterATransactionKeepsItAndThoseBefore) {
  auto journal = Open();
  Append(*journal, {10, 11, 12});
  journal->CutAfter(11);
  EXPECT_TRUE(Logged("DataStore", "Файл транзакций срезается: 12 -> 11"));
  EXPECT_EQ(Numbers(*journal), (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(journal->LastTransactionId(), 11u);
  EXPECT_EQ(FileBytes(JournalFile()).size(), 205 + 2 * kRecordSize);
  // Number 12 was cut off above, so it is unknown now; the call must throw without shortening the
  // journal any further.
  EXPECT_THROW(journal->CutAfter(12), EReadError);
  EXPECT_EQ(journal->LastTransactionId(), 11u);

  // Cutting after 0 drops the records but keeps the 205-byte header, whose last-record offset
  // returns to 0 so that appending can start afresh.
  journal->CutAfter(0);
  EXPECT_EQ(journal->LastTransactionId(), 0u);
  const std::vector<uint8_t> bytes = FileBytes(JournalFile());
  EXPECT_EQ(bytes.size(), 205u);
  EXPECT_EQ(I64At(bytes, 4), 0);
  Append(*journal, {20});
  EXPECT_EQ(Numbers(*journal), std::vector<uint32_t>{20});
}

TEST_F(TransactStoreTest, CompactionKeepsOnlyTheLastTransaction) {
  auto journal = Open();
  Append(*journal, {10, 11, 12});
  journal->Compact();
  EXPECT_TRUE(Logged("DataStore", "Очистка журнала транзакций выполнена."));
  EXPECT_EQ(journal->FirstTransactionId(), 12u);
  EXPECT_EQ(journal->LastTransactionId(), 12u);
  EXPECT_EQ(FileBytes(JournalFile()).size(), 205 + kRecordSize);
  // The suffixes are joined to the full name without a dot, as in STransactStore.znttmp; neither
  // working file may be left behind.
  EXPECT_FALSE(FileExists(JournalFile() + "tmp"));
  EXPECT_FALSE(FileExists(JournalFile() + "new"));
  // The append has to land behind the kept record, which shows that the open journal goes on with
  // the compacted file.
  Append(*journal, {13});
  EXPECT_EQ(Numbers(*journal), (std::vector<uint32_t>{12, 13}));
}

TEST_F(TransactStoreTest, BytesBehindTheLastRecordAreCutAtOpening) {
  {
    auto journal = Open();
    Append(*journal, {10, 11});
  }
  std::vector<uint8_t> bytes = FileBytes(JournalFile());
  const std::vector<uint8_t> committed = bytes;
  // An append that wrote its record but never moved the header.
  bytes.resize(bytes.size() + 1024, 0x33);
  test::WriteBytes(JournalFile(), bytes);
  auto journal = Open();
  // The header still points at the record at 237, which ends at 269, so the 1024 bytes behind it
  // are surplus.
  EXPECT_TRUE(Logged("DataStore", "Файл транзакций режется на 1,00 Kb"));
  EXPECT_EQ(FileBytes(JournalFile()), committed);
  EXPECT_EQ(Numbers(*journal), (std::vector<uint32_t>{10, 11}));
}

TEST_F(TransactStoreTest, AnOldFormatJournalIsConvertedAndKeepsItsRecords) {
  {
    auto journal = Open();
    Append(*journal, {3, 4});
  }
  std::vector<uint8_t> bytes = FileBytes(JournalFile());
  // Clearing the header and putting 4, the last transaction number, in its first word makes the
  // older layout, where a current file has FF FF FF FF. No record offset is left, so opening must
  // find the last record itself.
  std::fill(bytes.begin(), bytes.begin() + 205, 0);
  PutU32(bytes.data(), 4);
  test::WriteBytes(JournalFile(), bytes);
  auto journal = Open();
  EXPECT_TRUE(Logged("DataStore", "Файл транзакций будет конвертирован в новую версию..."));
  EXPECT_TRUE(Logged("DataStore", "Файл транзакций успешно конвертирован."));
  EXPECT_EQ(journal->LastTransactionId(), 4u);
  EXPECT_EQ(Numbers(*journal), (std::vector<uint32_t>{3, 4}));
  const std::vector<uint8_t> converted = FileBytes(JournalFile());
  // The number in the title is 205 + 32 = 237, where the second and last record starts. The title
  // is then 44 characters long, which is the length byte at 112.
  const std::string text = "Zen Bar Unitary Transact Store Version = " + std::to_string(205 + kRecordSize);
  EXPECT_EQ(converted[112], text.size());
  EXPECT_EQ(std::string(converted.begin() + 113, converted.begin() + 113 + text.size()), text);
}

TEST_F(TransactStoreTest, ClearAndBackupKeepTheJournalUsable) {
  auto journal = Open();
  Append(*journal, {1, 2});
  journal->BackupTo(Path("copy"));
  EXPECT_EQ(FileBytes(Path("copy/STransactStore.znt")), FileBytes(JournalFile()));
  Append(*journal, {3});
  EXPECT_EQ(journal->LastTransactionId(), 3u);
  journal->Clear();
  EXPECT_EQ(FileBytes(JournalFile()).size(), 205u);
  EXPECT_EQ(journal->LastTransactionId(), 0u);
}

TEST_F(TransactStoreTest, ARecordWithoutNumberIsRefusedInsteadOfRestartingTheReading) {
  auto journal = Open();
  // Since 0 also starts the reading, a record numbered 0 would send a loop such as Numbers back to
  // record 1 without end. The first call below gives 1; the second meets the 0 and must raise.
  Append(*journal, {1, 0, 2});
  uint32_t id = 0;
  ASSERT_TRUE(journal->NextTransaction(id));
  EXPECT_NE(test::ErrorOf([&] { journal->NextTransaction(id); }).find(Cp("без номера")),
            std::string::npos);
}

}  // namespace
}  // namespace zn
