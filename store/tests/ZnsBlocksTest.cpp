// Bank blocks and store areas: names, what makes a block integral, bad files at a scan
// (also in a read-only store), the byte stream across banks, object addresses, copies by
// flags, and the integrity check of an area.
#include "store/standard/ZnsBlocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Exceptions.h"
#include "store/standard/ZnsStorage.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::FileBytes;
using test::kGuidG;
using test::SampleObjectBytes;
using test::WriteBytes;

// Each test writes real files into a folder of its fixture, then looks at them twice: through the
// block or area, and as raw bytes or a folder snapshot. Destroying an object and creating it again
// on the same folder is the recurring step, because creation scans the disk and so shows what was
// really saved rather than what was held in memory. CloseAll with a number is what stamps a
// version on the banks; the integrity checks later compare those numbers.
class BlockTest : public test::StoreFilesTest {
 protected:
  void SetUp() override {
    StoreFilesTest::SetUp();
    comm_ = MakeComm();
  }
  // Blocks and areas are created on *comm_. As a fixture member it outlives the ones that are
  // local to a test body.
  std::unique_ptr<TZnsCommunicator> comm_;
};

TEST_F(BlockTest, BankNamesAndNumbers) {
  auto block = TZnSBlock::Create<TZnsObjDatBlock>(Folder("work"), *comm_);
  EXPECT_EQ(block->BankFileName(13), "00013.zna");
  // The name has room for five digits; a number that needs six turns into five exclamation marks,
  // which BankNumberOfFile then refuses to convert.
  EXPECT_EQ(block->BankFileName(123456), "!!!!!.zna");

  struct Case {
    const char* name;
    bool belongs;
    int32_t number;  // -1: no number
  };
  // Belonging and numbering are separate questions. Objs_00002.xyz belongs by its prefix in spite
  // of the extension, 00002.znl yields number 2 though it does not belong, and 00a01.zna belongs
  // but has no number.
  const Case cases[] = {
      {"00002.zna", true, 2},         {"Objs_00002.xyz", true, 2}, {"00002.ZNA", true, 2},
      {"x/Objs_00010.zna", true, 10}, {"00002.znl", false, 2},     {"Lists_00002.znl", false, -1},
      {"!!!!!.zna", true, -1},        {"00a01.zna", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(block->FileBelongs(c.name), c.belongs);
    if (c.number < 0) {
      EXPECT_THROW(block->BankNumberOfFile(c.name), EConvertError);
    } else {
      EXPECT_EQ(block->BankNumberOfFile(c.name), c.number);
    }
  }
}

TEST_F(BlockTest, GapsAndCrashedBanksMakeABlockNotIntegral) {
  const std::string folder = Folder("work");
  auto block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
  EXPECT_TRUE(block->IsIntegral());  // no banks
  block->NewBank();
  block->NewBank();
  block->NewBank();
  // Closing stamps version 4 on the three banks, and the rescan has to read it back from disk.
  block->CloseAll(4);
  block->Scan();
  EXPECT_TRUE(block->IsIntegral());
  EXPECT_EQ(block->Version(), 4);
  EXPECT_EQ(block->BankCount(), 3);

  block.reset();
  // Banks 1 and 3 remain, so the numbers have a gap although both files are sound.
  ASSERT_TRUE(DeleteFile(folder + "/00002.zna"));
  block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
  EXPECT_FALSE(block->IsIntegral());
  EXPECT_EQ(block->BankCount(), 2);

  block.reset();
  // With bank 3 gone too, bank 1 alone has no gap and the block is integral again. A block cannot
  // notice a bank lost from its end; that takes the bank counts kept in an area's map.
  ASSERT_TRUE(DeleteFile(folder + "/00003.zna"));
  block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
  EXPECT_TRUE(block->IsIntegral());
  // Opening for writing marks the file as in use before any data changes, so a crash leaves the
  // mark behind. The scan finds it and reports the block as not integral.
  block->GetBank(1).OpenWrite();  // -1 on disk
  block->Scan();
  EXPECT_FALSE(block->IsIntegral());
  EXPECT_EQ(block->Version(), 0);  // -1 is no version
}

TEST_F(BlockTest, ListingIsSortedWithoutRegardToCase) {
  const std::string folder = Folder("work");
  auto block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
  block->NewBank();
  block->NewBank();
  block->CloseAll(1);
  block.reset();
  // The block is released before its file is renamed. Afterwards the bank with the upper-case
  // extension must still be listed as number 2, or the block would lose a bank.
  ASSERT_TRUE(RenameFile(folder + "/00002.zna", folder + "/00002.ZNA"));
  block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
  ASSERT_EQ(block->BankCount(), 2);
  EXPECT_EQ(ExtractFileName(block->GetBank(1).FileName()), "00001.zna");
  EXPECT_EQ(ExtractFileName(block->GetBank(2).FileName()), "00002.ZNA");
  EXPECT_TRUE(block->IsIntegral());
}

// A bank whose header does not convert: the scan raises, or with the delete-bad-files flag
// deletes it, or in a read-only store leaves it on disk and out of the block.
TEST_F(BlockTest, ABadBankFailsTheScanOrIsDeletedOrLeftAlone) {
  const std::string folder = Folder("work");
  {
    auto block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
    block->NewBank();
    block->NewBank();
    block->CloseAll(3);
  }
  const std::string bad = folder + "/00002.zna";
  std::vector<uint8_t> bytes = FileBytes(bad);
  // One letter inside a header field is enough to make the header unconvertible; the rest of the
  // file stays as it was.
  bytes[22] = 'z';
  WriteBytes(bad, bytes);

  EXPECT_THROW(TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_), EConvertError);

  auto readOnly = MakeComm(true);
  // Read-only mode outranks the delete flag: the flag is set here, yet the snapshots before and
  // after must be equal.
  readOnly->SetDeleteBadFiles(true);
  const auto before = Snapshot(folder);
  auto kept = TZnSBlock::Create<TZnsObjDatBlock>(folder, *readOnly);
  // Bank 1 alone would pass as integral, having no gap. The false comes from the bad file that was
  // left out, so skipping a file must not hide the damage.
  EXPECT_FALSE(kept->IsIntegral());
  EXPECT_EQ(kept->BankCount(), 1);
  kept.reset();
  EXPECT_EQ(Snapshot(folder), before);

  // The same flag in a writable store removes the file, logs its path and keeps the good bank.
  comm_->SetDeleteBadFiles(true);
  auto cleaned = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
  EXPECT_EQ(cleaned->BankCount(), 1);
  EXPECT_FALSE(FileExists(bad));
  EXPECT_TRUE(
      Logged("Внимание! Файл не прошел тест, удаляется: "_cp + ConcatPath(folder, "00002.zna")));
}

TEST_F(BlockTest, AFileThatCannotBeOpenedIsDeletedOnlyWithTheFlag) {
  const std::string folder = Folder("work");
  // A file shorter than a bank header cannot be opened in a read-only store.
  WriteBytes(folder + "/00001.zna", {});
  comm_->SetDeleteBadFiles(true);
  auto readOnly = MakeComm(true);
  readOnly->SetDeleteBadFiles(true);
  // A block without banks counts as integral, so the false below shows that the unopenable file
  // was noticed and not taken for an empty folder.
  auto kept = TZnSBlock::Create<TZnsObjDatBlock>(folder, *readOnly);
  EXPECT_EQ(kept->BankCount(), 0);
  EXPECT_FALSE(kept->IsIntegral());
  EXPECT_TRUE(FileExists(folder + "/00001.zna"));
  kept.reset();

  // Without the flag the same file makes creation raise, even in a read-only store. ErrorOf gives
  // the text "<no error>" when nothing is thrown.
  readOnly->SetDeleteBadFiles(false);
  EXPECT_NE(ErrorOf([&] { TZnSBlock::Create<TZnsObjDatBlock>(folder, *readOnly); }), "<no error>");
}

// Another process holds the bank: the store is in use, and its file is no damage.
TEST_F(BlockTest, ABankInUseElsewhereFailsTheScanEvenWithTheDeleteFlag) {
  const std::string folder = Folder("work");
  {
    auto block = TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_);
    block->NewBank();
    block->CloseAll(1);
  }
  const std::string path = folder + "/00001.zna";
  // A flock lock belongs to the open file description, so this second open conflicts with the
  // block's own even within one process and can stand in for another process. LOCK_NB makes a
  // failed lock an immediate error instead of a hang.
  const int fd = ::open(ToOsPath(path).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  comm_->SetDeleteBadFiles(true);
  // The delete flag must not apply here: the scan raises its own error type for a bank in use, and
  // the file is still there after the lock is dropped.
  EXPECT_THROW(TZnSBlock::Create<TZnsObjDatBlock>(folder, *comm_), EZnBankInUse);
  ::close(fd);
  EXPECT_TRUE(FileExists(path));
}

TEST_F(BlockTest, ReadingAByteStreamPastItsEndGivesZeros) {
  auto block = TZnSBlock::Create<TZnsListDatBlock>(Folder("work"), *comm_);
  std::vector<uint8_t> data(120);
  std::iota(data.begin(), data.end(), uint8_t{1});
  EXPECT_EQ(block->Write(data.data(), 120, 0), 120);
  EXPECT_EQ(block->TotalSize(), 120);
  // An entry takes four bytes, so 120 bytes make 30 entries.
  EXPECT_EQ(block->EntryCount(), 30);

  // The 0xEE filler proves that Read itself writes the zeros. From offset 50 only 70 of the 100
  // bytes exist, and the other 30 must come back as 0.
  std::vector<uint8_t> out(100, 0xEE);
  block->Read(out.data(), 100, 50);
  std::vector<uint8_t> expected(data.begin() + 50, data.end());
  expected.resize(100, 0);
  EXPECT_EQ(out, expected);

  // Offset 120 is one past the last byte, 119, and already fails. The second flag chooses how:
  // false returns the failure, true raises it.
  EXPECT_FALSE(block->Seek(false, false, 120));
  EXPECT_EQ(ErrorOf([&] { block->Seek(false, true, 500); }),
            "Невозможно осуществить позиционирование в файле"_cp);
}

TEST_F(BlockTest, ReadingAnEmptyByteBlockMakesNoBank) {
  // In a read-only store a read that created its missing bank would be a change. The entry starts
  // as all ones so that the expected 0 can only come from Read.
  auto readOnly = MakeComm(true);
  auto block = TZnSBlock::Create<TZnsMapBlock>(Folder("work"), *readOnly);
  uint32_t entry = 0xFFFFFFFF;
  block->Read(&entry, 4, 0);
  EXPECT_EQ(entry, 0u);
  EXPECT_TRUE(block->IsEmpty());
}

// With a bank data capacity of 256 bytes the stream spreads over banks of at most 256.
TEST_F(BlockTest, AByteStreamSpreadsOverBanksOfTheCapacity) {
  // 20 clusters of 64 bytes are 1280 bytes; the 1024-byte header leaves 256 for data.
  auto small = MakeComm(false, 64, 20);
  ASSERT_EQ(small->BankCapacity(), 256);
  auto block = TZnSBlock::Create<TZnsObjDatBlock>(Folder("work"), *small);
  std::vector<uint8_t> data(600);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  // 600 bytes split into 256, 256 and 88. Write returns 600 here and 1004 for the four bytes at
  // offset 1000 below, so the result is not the count of bytes written.
  EXPECT_EQ(block->Write(data.data(), 600, 0), 600);
  ASSERT_EQ(block->BankCount(), 3);
  EXPECT_EQ(block->GetBank(1).GetDataSize(), 256);
  EXPECT_EQ(block->GetBank(2).GetDataSize(), 256);
  EXPECT_EQ(block->GetBank(3).GetDataSize(), 88);

  std::vector<uint8_t> out(300);
  // The range crosses a bank border: 56 bytes come from bank 1 (200 to 255) and 244 from bank 2
  // (256 to 499).
  block->Read(out.data(), 300, 200);
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin() + 200, data.begin() + 500));

  // Writing past the end fills the last bank first, then makes new ones.
  const uint8_t tail[4] = {1, 2, 3, 4};
  // Offset 1000 lies in bank 4, which covers 768 to 1023. Bank 3 is first filled from 88 to 256
  // bytes so that no bank before the last is short; bank 4 then holds 236, and 3 * 256 + 236 =
  // 1004.
  EXPECT_EQ(block->Write(tail, 4, 1000), 1004);
  EXPECT_EQ(block->BankCount(), 4);
  EXPECT_EQ(block->GetBank(3).GetDataSize(), 256);
  EXPECT_EQ(block->TotalSize(), 1004);
  uint8_t back[4] = {};
  block->Read(back, 4, 1000);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(tail, tail + 4));
}

TEST_F(BlockTest, ObjectRecordsByAddress) {
  auto block = TZnSBlock::Create<TZnsObjectsBlock>(Folder("work"), *comm_);
  block->NewBank();
  TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
  // The record goes to bank 1, cluster 3, under object ID 9. Its 100 bytes and the 12-byte prefix
  // make 112, which takes two 64-byte clusters, 3 and 4; hence four usable clusters below.
  block->WriteObjectAt(1, 3, 0, 9, cell.get());
  const uint32_t address = comm_->Address(1, 3);
  EXPECT_EQ(test::CellBytes(block->ReadObject(address).get()), SampleObjectBytes());
  // Address 0 means no object, so the read gives null instead of an error.
  EXPECT_EQ(block->ReadObject(0), nullptr);
  TZnPrefix prefix;
  EXPECT_TRUE(block->ReadPrefixOf(address, prefix, true));
  EXPECT_EQ(prefix.ObjID, 9u);
  EXPECT_EQ(block->GetUsableClusters(1), 4);

  // A free run of two clusters fills exactly the space before the record at cluster 3. Its length
  // is read from the prefix alone.
  block->WritePrefixAt(1, 1, FreeRunPrefix(2));
  EXPECT_TRUE(block->ReadPrefixAt(1, 1, prefix));
  EXPECT_TRUE(prefix.IsFreeRun());
  EXPECT_EQ(comm_->ClustersOfRecord(prefix), 2);

  // Cluster 5 is past the usable end and bank 2 does not exist; reading by position reports both
  // as false. Reading by address with the last argument true raises instead.
  EXPECT_FALSE(block->ReadPrefixAt(1, 5, prefix));
  EXPECT_FALSE(block->ReadPrefixAt(2, 1, prefix));
  EXPECT_EQ(ErrorOf([&] { block->ReadPrefixOf(comm_->Address(1, 9), prefix, true); }),
            "Заголовок объекта не прочитан"_cp);
  // Writing an object counts as one record and does not also count its prefix; only the separate
  // WritePrefixAt raises the other counter.
  EXPECT_EQ(block->RecordsWritten(), 1);
  EXPECT_EQ(block->PrefixesWritten(), 1);
}

TEST_F(BlockTest, MapCountsAndGeometry) {
  auto block = TZnSBlock::Create<TZnsMapBlock>(Folder("work"), *comm_);
  // With no bank there is nothing stored, and the getters answer 0. The first setter call creates
  // the bank, which also records the geometry in use; the other two reuse it.
  EXPECT_EQ(block->GetStoredClusterSize(), 0);
  EXPECT_EQ(block->GetDataBankCount(), 0);
  block->SetDataBankCount(3);
  block->SetObjDatBankCount(1);
  block->SetListDatBankCount(2);
  EXPECT_EQ(block->BankCount(), 1);
  EXPECT_EQ(block->GetStoredClusterSize(), 64);
  EXPECT_EQ(block->GetStoredClustersPerBank(), 262144);
  block->CloseAll(5);
  block->Scan();
  EXPECT_EQ(block->GetDataBankCount(), 3);
  EXPECT_EQ(block->GetObjDatBankCount(), 1);
  EXPECT_EQ(block->GetListDatBankCount(), 2);
  EXPECT_EQ(block->GetSaveCounter(), 1);
  const std::vector<uint8_t> bytes = FileBytes(block->GetBank(1).FileName());
  // The counts are stored as padded text eight characters wide, at fixed offsets of the file.
  // Moving a field would make existing maps unreadable.
  EXPECT_EQ(Field(bytes, 120, 8), Padded("3", 8));
  EXPECT_EQ(Field(bytes, 130, 8), Padded("1", 8));
  EXPECT_EQ(Field(bytes, 140, 8), Padded("2", 8));

  // An unchanged count is not written: the bank stays closed and unmodified.
  block->SetDataBankCount(3);
  EXPECT_FALSE(block->AnyModified());
}

TEST_F(BlockTest, CopiesOnlyNewerBanksAndMirrorsTheSource) {
  auto source = TZnSBlock::Create<TZnsObjectsBlock>(Folder("work"), *comm_);
  source->NewBank();
  TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
  source->WriteObjectAt(1, 1, 0, 9, cell.get());
  source->CloseAll(7);
  auto target = TZnSBlock::Create<TZnsObjectsBlock>(Folder("arc"), *comm_);

  // The first copy into an empty target creates the bank and carries over both the modification
  // count and the saved value. Later runs need these to tell whether the source is newer.
  source->CopyTo(ckCompress, *target, cfOnlyNewer | cfDropCrashed | cfDropMissing);
  ASSERT_EQ(target->BankCount(), 1);
  const std::string copy = target->GetBank(1).FileName();
  EXPECT_EQ(target->GetBank(1).GetModCount(), source->GetBank(1).GetModCount());
  EXPECT_EQ(target->GetBank(1).GetSavedValue(), 7);

  // A mark in a byte no field covers shows whether the bank is copied again.
  auto mark = [&](uint8_t value) {
    target->CloseAll(0);
    std::vector<uint8_t> bytes = FileBytes(copy);
    bytes[500] = value;
    WriteBytes(copy, bytes);
  };
  mark('X');
  source->CopyTo(ckCompress, *target, cfOnlyNewer | cfDropCrashed | cfDropMissing);
  EXPECT_EQ(FileBytes(copy)[500], 'X');

  // Opening for writing and closing again makes the source newer, with count 2 and saved value 8,
  // even though no object changed. The copy must then overwrite the mark.
  source->GetBank(1).OpenWrite();
  source->GetBank(1).Close(8);
  source->CopyTo(ckCompress, *target, cfOnlyNewer | cfDropCrashed | cfDropMissing);
  EXPECT_EQ(FileBytes(copy)[500], 0);
  EXPECT_EQ(target->GetBank(1).GetModCount(), 2);
  EXPECT_EQ(target->GetBank(1).GetSavedValue(), 8);

  // A target bank the source lacks, and one left in use, are removed.
  target->NewBank();  // 00002.zno, open for writing
  target->CloseAll(8);
  target->NewBank();  // 00003.zno, left open: -1 on disk
  // The source has only bank 1. Bank 2 was closed properly and goes because the source lacks it,
  // so a clean state does not save a surplus bank.
  source->CopyTo(ckCompress, *target, cfDropCrashed | cfDropMissing);
  EXPECT_EQ(target->BankCount(), 1);
  EXPECT_TRUE(LoggedStarting("Удаляется отсутствующий целевой банк: "_cp));

  // Flag 1 copies everything anew.
  mark('Y');
  source->CopyTo(ckCompress, *target, cfClearTarget);
  EXPECT_EQ(FileBytes(copy)[500], 0);
}

// An area for the tests: the base rules with a caption of its own.
class TTestArea : public TZnsStorage {
 public:
  using TZnsStorage::TZnsStorage;
  std::string GetCaption() override { return "Область"_cp; }
};

TEST_F(BlockTest, AreaIntegrity) {
  const std::string folder = Folder("area");
  auto area = TZnsStorage::Create<TTestArea>(folder, *comm_);
  bool emptyOrBroken = false;
  // The result and the output flag are read together: false with true means empty or broken, false
  // with false means that the check itself failed.
  EXPECT_FALSE(area->CheckIntegrity(emptyOrBroken));
  EXPECT_TRUE(emptyOrBroken);  // no object data bank
  EXPECT_FALSE(area->HasData());

  area->EnsureBanks();
  // The map's counts have to equal the banks actually present, one of each kind here, or the area
  // is not integral.
  area->Map().SetDataBankCount(1);
  area->Map().SetObjDatBankCount(1);
  area->Map().SetListDatBankCount(1);
  area->ListDat().CloseAll(5);
  area->ObjDat().CloseAll(3);  // with map banks only the map's version counts
  area->Objects().CloseAll(5);
  area->Map().CloseAll(5);
  // The new area knows only what was saved, so the results below test the files and not the state
  // left by EnsureBanks.
  area.reset();
  area = TZnsStorage::Create<TTestArea>(folder, *comm_);
  EXPECT_TRUE(area->IsIntegral());
  EXPECT_TRUE(area->HasData());
  EXPECT_EQ(area->GetVersion(), 5);
  EXPECT_EQ(area->GetAreaGUID(), kGuidG);
  EXPECT_EQ(area->StatusText(), "ок"_cp);

  // A map that counts another number of banks.
  area->Map().SetDataBankCount(2);
  area->Map().CloseAll(5);
  EXPECT_FALSE(area->CheckIntegrity(emptyOrBroken));
  EXPECT_TRUE(emptyOrBroken);  // broken
  area->Map().SetDataBankCount(1);
  area->Map().CloseAll(5);
  EXPECT_TRUE(area->CheckIntegrity(emptyOrBroken));

  // Another version in the map.
  area->Map().GetBank(1).OpenWrite();
  area->Map().CloseAll(6);
  area->Map().Scan();
  EXPECT_FALSE(area->CheckIntegrity(emptyOrBroken));

  // A check that fails with an error reports neither integral nor empty.
  area->ListDat().CloseAll(5);
  // The file disappears while the block still lists its bank, so the check meets an access error.
  // The status text keeps that error after its fixed opening words.
  ASSERT_TRUE(DeleteFile(area->ListDat().GetBank(1).FileName()));
  EXPECT_FALSE(area->CheckIntegrity(emptyOrBroken));
  EXPECT_FALSE(emptyOrBroken);
  EXPECT_EQ(area->StatusText().rfind("Ошибка при доступе к данным: "_cp, 0), 0u);

  // Clearing has to work from this damaged state too. It logs the caption with the reason in
  // brackets and leaves the folder empty.
  area->Clear("проверка"_cp);
  EXPECT_TRUE(Logged("Очистка данных: Область(проверка)"_cp));
  EXPECT_FALSE(area->HasData());
  EXPECT_TRUE(Snapshot(folder).empty());
}

TEST_F(BlockTest, AnAreaOfAForeignBaseIsNotIntegral) {
  const std::string folder = Folder("area");
  auto area = TZnsStorage::Create<TTestArea>(folder, *comm_);
  area->EnsureBanks();
  area->Map().SetDataBankCount(1);
  area->Map().SetObjDatBankCount(1);
  area->Map().SetListDatBankCount(1);
  area->ListDat().CloseAll(1);
  area->ObjDat().CloseAll(1);
  // Counts and versions all agree in this area; the one difference is the GUID of the object bank,
  // so only that can make the check fail.
  area->Objects().GetBank(1).SetGUID("{00000000-0000-0000-0000-000000000001}");
  area->Objects().CloseAll(1);
  area->Map().CloseAll(1);
  area.reset();
  area = TZnsStorage::Create<TTestArea>(folder, *comm_);
  EXPECT_FALSE(area->IsIntegral());
  EXPECT_TRUE(
      Logged("Найдены элементы разных баз или незавершенная операция по перемещению файлов"_cp));
}

TEST_F(BlockTest, FindGUIDInFolderSkipsFilesWithoutOne) {
  const std::string folder = Folder("work");
  // A header of spaces holds no GUID. The search must answer with an empty string rather than
  // raise.
  WriteBytes(folder + "/00001.zno", std::vector<uint8_t>(1024, ' '));
  EXPECT_EQ(TZnSBlock::FindGUIDInFolder(TZnsObjectsBlock::kKind, folder, *comm_), "");
  auto block = TZnSBlock::Create<TZnsObjectsBlock>(folder, *comm_);
  // The blank file already holds number 1, so the new bank gets 2. The search must pass over the
  // first file to reach its GUID, which is on disk without a CloseAll.
  block->NewBank();  // 00002.zno with G
  block.reset();
  EXPECT_EQ(TZnSBlock::FindGUIDInFolder(TZnsObjectsBlock::kKind, folder, *comm_), kGuidG);
  // The search looks only at files of the given kind, so the object bank's GUID is not reported
  // for the map.
  EXPECT_EQ(TZnSBlock::FindGUIDInFolder(TZnsMapBlock::kKind, folder, *comm_), "");
}

}  // namespace
}  // namespace zn
