// Bank files: the header of a new bank and the close protocol byte for byte, records at
// clusters with their prefix and the bounds of reading them, the three kinds of copies,
// the file lock, and what a read-only store may not do.
#include "store/standard/ZnStoreBank.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Exceptions.h"
#include "store/standard/ZnsBlocks.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::FileBytes;
using test::HexBytes;
using test::kGuidG;
using test::SampleObjectBytes;
using test::WriteBytes;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// zlib's own inflation, independent of the system's layer.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(1 << 20);
  uLongf outSize = out.size();
  EXPECT_EQ(uncompress(out.data(), &outSize, data.data(), data.size()), Z_OK);
  out.resize(outSize);
  return out;
}

class BankTest : public test::StoreFilesTest {
 protected:
  void SetUp() override {
    StoreFilesTest::SetUp();
    comm_ = MakeComm();
  }
  // An object bank holding the sample record at cluster 3, closed with 7.
  std::unique_ptr<TZnObjBank> SampleBank(const std::string& path) {
    auto bank = TZnStoreBank::Create<TZnObjBank>(path, *comm_);
    TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
    bank->WriteRecord(cell.get(), 3, 0, 9);
    bank->Close(7);
    return bank;
  }
  std::unique_ptr<TZnsCommunicator> comm_;
};

// The header of a new object bank: the fields at their offsets, blanks everywhere else.
std::vector<uint8_t> NewObjectBankHeader() {
  std::vector<uint8_t> header(1024, ' ');
  auto put = [&](std::size_t offset, std::string_view text) {
    std::memcpy(header.data() + offset, text.data(), text.size());
  };
  put(0, "Object Bank");
  put(22, "1");
  put(25, "-1");
  put(35, kGuidG);
  return header;
}

TEST_F(BankTest, NewObjectBankIsItsHeaderAndClosesWithValueAndCounter) {
  auto block = TZnSBlock::Create<TZnsObjectsBlock>(Folder("work"), *comm_);
  TZnStoreBank& bank = block->NewBank();
  const std::string path = Path("work/00001.zno");
  EXPECT_EQ(ExtractFileName(bank.FileName()), "00001.zno");
  EXPECT_EQ(FileBytes(path), NewObjectBankHeader());

  bank.Close(7);
  std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(Field(bytes, 25, 8), Padded("7", 8));
  EXPECT_EQ(Field(bytes, 80, 8), Padded("1", 8));

  // Opened for writing again and closed without data: still a modification.
  bank.OpenWrite();
  EXPECT_EQ(Field(FileBytes(path), 25, 8), Padded("-1", 8));
  bank.Close(9);
  bytes = FileBytes(path);
  EXPECT_EQ(Field(bytes, 25, 8), Padded("9", 8));
  EXPECT_EQ(Field(bytes, 80, 8), Padded("2", 8));

  // Only read: closing writes nothing, whatever value is given.
  EXPECT_EQ(bank.GetSavedValue(), 9);
  bank.Close(11);
  EXPECT_EQ(FileBytes(path), bytes);
}

TEST_F(BankTest, NewMapBankCarriesTheGeometry) {
  auto block = TZnSBlock::Create<TZnsMapBlock>(Folder("work"), *comm_);
  block->NewBank();
  const std::vector<uint8_t> bytes = FileBytes(Path("work/00001.znc"));
  EXPECT_EQ(Field(bytes, 0, 20), Padded("Bank Map", 20));
  EXPECT_EQ(Field(bytes, 100, 8), Padded("64", 8));
  EXPECT_EQ(Field(bytes, 110, 8), Padded("262144", 8));
}

TEST_F(BankTest, ABankLeftOpenForWritingShowsTheInUseMark) {
  const std::string path = Path("00001.zno");
  {
    auto bank = TZnStoreBank::Create<TZnObjBank>(path, *comm_);
    bank->Close(5);
    bank->OpenWrite();
    // Freed without the close protocol, as a crash leaves it.
  }
  TZnObjBank bank(path, *comm_);
  EXPECT_EQ(bank.GetSavedValue(), -1);
  EXPECT_EQ(bank.SavedValueAtOpen(), -1);
}

TEST_F(BankTest, RecordAtClusterThreeWithItsPrefix) {
  const std::string path = Path("00001.zno");
  auto bank = TZnStoreBank::Create<TZnObjBank>(path, *comm_);
  TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
  bank->WriteRecord(cell.get(), 3, 0, 9);
  bank->Flush();

  const std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 1280u);
  EXPECT_EQ(Slice(bytes, 1152, 1164), HexBytes("64 00 00 00 8D 06 00 C9 09 00 00 00"));
  EXPECT_EQ(Slice(bytes, 1164, 1264), SampleObjectBytes());

  TZnPrefix prefix;
  TCellPtr read = bank->ReadRecord(3, &prefix);
  EXPECT_EQ(test::CellBytes(read.get()), SampleObjectBytes());
  EXPECT_EQ(prefix.Size, 100u);
  EXPECT_EQ(prefix.Checksum, 0xC900068Du);
  EXPECT_EQ(prefix.ObjID, 9u);

  EXPECT_EQ(ErrorOf([&] { bank->ReadPrefix(0, prefix); }), "AClaster = 0");
  EXPECT_EQ(ErrorOf([&] { bank->ReadRecord(0); }), "AClaster = 0");
}

TEST_F(BankTest, RecordWritesRefuseUnpackedObjectsAndLogCheckSumMismatches) {
  auto bank = TZnStoreBank::Create<TZnObjBank>(Path("00001.zno"), *comm_);
  PCell loose = CellObjCreate(20);
  PRoute route = RouteMake({1});
  CellObjSetCell(loose, route, IntToCell(5));
  RouteFree(route);
  EXPECT_EQ(ErrorOf([&] { bank->WriteRecord(loose, 1, 0, 1); }), "not ObjPAcked");
  CellObjFree(loose);

  TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
  bank->WriteRecord(cell.get(), 1, 12345, 9);
  EXPECT_TRUE(Logged("расхождение в CRC объекта ID=9"_cp));
  EXPECT_EQ(test::CellBytes(bank->ReadRecord(1).get()), SampleObjectBytes());
}

// A prefix that claims more than the bank holds, or more than a cell object can be, is
// damage found before anything is allocated.
TEST_F(BankTest, ReadingADamagedRecordRaisesBeforeAllocating) {
  struct Case {
    uint32_t size;
    std::string error;
  };
  const Case cases[] = {
      {184, "Слишком большой объект"_cp},       // runs past the data by 4 bytes
      {0x800001, "Слишком большой объект"_cp},  // above the largest cell
      {0xFFFFFFFF, "Слишком большой объект"_cp},
      {8, "Размер объекта меньше минимального"_cp},
  };
  const std::string path = Path("00001.zno");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    DeleteFile(path);
    auto bank = TZnStoreBank::Create<TZnObjBank>(path, *comm_);
    bank->SetDataSize(192);  // three clusters
    bank->WritePrefix(1, TZnPrefix{c.size, 0, 9});
    EXPECT_EQ(ErrorOf([&] { bank->ReadRecord(1); }), c.error);
  }
  // An object header that claims more than the prefix: the block is not read beyond
  // what was allocated for it.
  DeleteFile(path);
  {
    auto bank = TZnStoreBank::Create<TZnObjBank>(path, *comm_);
    TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
    bank->WriteRecord(cell.get(), 1, 0, 9);
    std::vector<uint8_t> longer = SampleObjectBytes();
    PutU32(longer.data(), 0x64000000 | 4000);
    bank->SeekCluster(1, kPrefixSize);
    bank->WriteBytes(longer.data(), 100);
    EXPECT_EQ(ErrorOf([&] { bank->ReadRecord(1); }),
              "Размер объекта в заголовке не совпадает с размером данных"_cp);
  }
  // A sound prefix over a damaged object block.
  DeleteFile(path);
  auto bank = TZnStoreBank::Create<TZnObjBank>(path, *comm_);
  std::vector<uint8_t> bytes = SampleObjectBytes();
  PutU32(bytes.data() + 4, 96);  // a root reference past the end of the block
  TCellPtr cell(CellObjFromBuffer(SampleObjectBytes().data(), 100));
  bank->WriteRecord(cell.get(), 1, 0, 9);
  bank->SeekCluster(1, kPrefixSize);
  bank->WriteBytes(bytes.data(), 100);
  EXPECT_NE(ErrorOf([&] { bank->ReadRecord(1); }), "<no error>");
}

// The target of a compressing copy holds the source's data as one zlib stream and the
// source's header fields; the bytes no field covers are zero.
TEST_F(BankTest, CompressingAndDecompressingCopies) {
  auto source = SampleBank(Path("src/00001.zno"));
  const std::vector<uint8_t> original = FileBytes(source->FileName());

  auto packed = TZnStoreBank::Create<TZnObjBank>(Path("arc/00001.zno"), *comm_);
  packed->CopyFrom(*source, ckCompress);
  const std::vector<uint8_t> bytes = FileBytes(packed->FileName());
  ASSERT_GT(bytes.size(), 1026u);
  EXPECT_EQ(bytes[1024], 0x78);
  EXPECT_EQ(bytes[1025], 0x9C);
  EXPECT_EQ(Inflate(Slice(bytes, 1024, bytes.size())), Slice(original, 1024, original.size()));
  const std::pair<std::size_t, std::size_t> fields[] = {
      {0, 20}, {22, 2}, {25, 8}, {35, 38}, {80, 8}};
  for (auto [offset, width] : fields) {
    EXPECT_EQ(Field(bytes, offset, width), Field(original, offset, width)) << offset;
  }
  EXPECT_EQ(Field(bytes, 11, 9), std::string(9, ' '));
  const std::pair<std::size_t, std::size_t> gaps[] = {
      {20, 2}, {24, 1}, {33, 2}, {73, 7}, {88, 936}};
  for (auto [offset, width] : gaps) {
    EXPECT_EQ(Field(bytes, offset, width), std::string(width, '\0')) << offset;
  }

  auto restored = TZnStoreBank::Create<TZnObjBank>(Path("back/00001.zno"), *comm_);
  restored->CopyFrom(*packed, ckDecompress);
  const std::vector<uint8_t> back = FileBytes(restored->FileName());
  EXPECT_EQ(Slice(back, 1024, back.size()), Slice(original, 1024, original.size()));
  for (auto [offset, width] : fields) {
    EXPECT_EQ(Field(back, offset, width), Field(original, offset, width)) << offset;
  }
  EXPECT_EQ(test::CellBytes(restored->ReadRecord(3).get()), SampleObjectBytes());

  EXPECT_EQ(ErrorOf([&] { restored->CopyFrom(*packed, 3); }),
            "Запрошенный тип перемещения файлов не поддерживается."_cp);
  EXPECT_EQ(FileBytes(restored->FileName()), back);
}

TEST_F(BankTest, PlainCopyIsTheFileAsItIs) {
  auto source = SampleBank(Path("src/00001.zno"));
  auto target = TZnStoreBank::Create<TZnObjBank>(Path("point/00001.zno"), *comm_);
  target->CopyFrom(*source, ckPlain);
  EXPECT_EQ(FileBytes(target->FileName()), FileBytes(source->FileName()));
  EXPECT_TRUE(Logged("Файл скопирован: "_cp + source->FileName() + " -> " + target->FileName()));
}

// A decompressing copy of damaged compressed data raises the zlib layer's error.
TEST_F(BankTest, DecompressingADamagedCopyRaises) {
  auto source = SampleBank(Path("src/00001.zno"));
  auto packed = TZnStoreBank::Create<TZnObjBank>(Path("arc/00001.zno"), *comm_);
  packed->CopyFrom(*source, ckCompress);
  std::vector<uint8_t> bytes = FileBytes(packed->FileName());
  bytes.resize(bytes.size() - 6);  // the stream cut short
  WriteBytes(packed->FileName(), bytes);

  auto restored = TZnStoreBank::Create<TZnObjBank>(Path("back/00001.zno"), *comm_);
  EXPECT_EQ(
      test::ErrorOfClass<EZDecompressionError>([&] { restored->CopyFrom(*packed, ckDecompress); }),
      "buffer error");
  // The header fields were not copied, so the half-made target shows no saved value.
  TZnObjBank check(restored->FileName(), *comm_);
  EXPECT_EQ(check.GetGUID(), "");
  EXPECT_EQ(check.GetSavedValue(), 0);
}

TEST_F(BankTest, AnotherHolderOfTheLockKeepsTheBankClosed) {
  const std::string path = Path("00001.zno");
  TZnStoreBank::Create<TZnObjBank>(path, *comm_)->Close(1);
  const int fd = ::open(ToOsPath(path).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  TZnObjBank bank(path, *comm_);
  EXPECT_NE(test::ErrorOfClass<EZnBankInUse>([&] { bank.GetSavedValue(); }), "<no error>");
  EXPECT_FALSE(bank.IsOpen());
  EXPECT_NE(test::ErrorOfClass<EZnBankInUse>([&] { bank.OpenWrite(); }), "<no error>");
  EXPECT_FALSE(bank.IsWritableOpen());
  ::close(fd);
  EXPECT_EQ(bank.GetSavedValue(), 1);
  bank.OpenWrite();
  bank.Close(2);
  EXPECT_EQ(bank.GetSavedValue(), 2);
}

TEST_F(BankTest, ReadOnlyStoreRefusesEveryChange) {
  const std::string path = Path("00001.zno");
  SampleBank(path);
  const std::vector<uint8_t> before = FileBytes(path);
  auto readOnly = MakeComm(true);
  TZnObjBank bank(path, *readOnly);
  const std::string refusal = "Попытка внести изменения в ReadOnly режиме."_cp;
  EXPECT_EQ(test::CellBytes(bank.ReadRecord(3).get()), SampleObjectBytes());
  EXPECT_EQ(ErrorOf([&] { bank.OpenWrite(); }), refusal);
  EXPECT_EQ(ErrorOf([&] { bank.Delete(); }), refusal);
  EXPECT_EQ(ErrorOf([&] { bank.SetDataSize(0); }), refusal);
  bank.Close(3);
  EXPECT_EQ(FileBytes(path), before);

  EXPECT_EQ(ErrorOf([&] { TZnStoreBank::Create<TZnObjBank>(Path("00002.zno"), *readOnly); }),
            refusal);
  EXPECT_FALSE(FileExists(Path("00002.zno")));
  // A file too short for its header would be enlarged by opening it.
  WriteBytes(Path("00003.zno"), std::vector<uint8_t>(10, ' '));
  TZnObjBank shortBank(Path("00003.zno"), *readOnly);
  EXPECT_NE(ErrorOf([&] { shortBank.GetSavedValue(); }), "<no error>");
  EXPECT_EQ(FileBytes(Path("00003.zno")).size(), 10u);
}

TEST_F(BankTest, HeaderNumbersTooLongForTheirFieldRaise) {
  auto bank = TZnStoreBank::Create<TZnObjBank>(Path("00001.zno"), *comm_);
  bank->Close(99999999);
  EXPECT_EQ(bank->GetSavedValue(), 99999999);
  bank->OpenWrite();
  EXPECT_NE(ErrorOf([&] { bank->Close(100000000); }), "<no error>");
}

TEST_F(BankTest, TestRaisesForAFieldThatIsNoNumber) {
  const std::string path = Path("00001.zno");
  SampleBank(path);
  std::vector<uint8_t> bytes = FileBytes(path);
  bytes[80] = 'x';
  WriteBytes(path, bytes);
  TZnObjBank bank(path, *comm_);
  EXPECT_NE(test::ErrorOfClass<EConvertError>([&] { bank.Test(); }), "<no error>");
}

TEST_F(BankTest, DeleteRemovesTheFileAndLogsIt) {
  auto bank = SampleBank(Path("00001.zno"));
  bank->Delete();
  EXPECT_FALSE(FileExists(bank->FileName()));
  EXPECT_TRUE(Logged("Удален файл: "_cp + bank->FileName()));
}

}  // namespace
}  // namespace zn
