/*
 * Keeps transaction records in one journal file: a header of fixed size that stores the offset of
 * the last record, then the records back to back. Construction completes a pending file
 * replacement, and a checked open converts a file with another format tag and cuts off what lies
 * behind the last record. Reads go through the shared buffer_, which the next read overwrites, so
 * records are handed out as copies. An append writes the record first and then moves the header's
 * offset, which is what makes the record part of the journal.
 */
#include "store/local/TransactStore.h"

#include <exception>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "store/local/UnitaryFormat.h"

namespace zn {

using namespace unitary;

namespace {

void Log(std::string_view text) {
  DataStoreLog().Write(text);
}

}  // namespace

// The number is the first four bytes of the record's properties; shorter properties give 0.
uint32_t TransactionNumber(PCell record) {
  return CellObjGetPropsSize(record) >= 4 ? GetU32(CellObjGetProps(record)) : 0;
}

void TCustomTransactionStore::AppendTransaction(uint32_t id, PCell obj, bool) {
  ++writtenCount_;
  writtenBytes_ += CellObjSize(obj);
  lastWrittenId_ = id;
}

// --- Opening and closing -------------------------------------------------------------------

TUnitaryTransactStore::TUnitaryTransactStore(std::string fileName) : fileName_(std::move(fileName)) {
  FinishRename();
  Open(false);
}

TUnitaryTransactStore::~TUnitaryTransactStore() {
  Close();
}

TFileStream& TUnitaryTransactStore::File() const {
  if (!file_) AlgorithmicError("файл транзакций не открыт: "_cp + fileName_);
  return *file_;
}

// Compact gives a file the "new" suffix only when it is completely written and closed. One found
// at construction is therefore a replacement that was interrupted before its last step, and it is
// finished here.
void TUnitaryTransactStore::FinishRename() {
  const std::string swapped = fileName_ + "new";
  if (!FileExists(swapped)) return;
  // The rename replaces the old file in one step.
  if (!RenameFile(swapped, fileName_)) RaiseError("not RenameFile 1");
}

void TUnitaryTransactStore::Open(bool skipChecks) {
  file_ = OpenOrCreate(fileName_);
  readPosition_ = kJournalHeaderSize;
  // A new or emptied file gets a header whose last offset is 0, meaning no records.
  if (file_->Size() < kJournalHeaderSize) {
    std::vector<uint8_t> header(kJournalHeaderSize, 0);
    PutU32(header.data(), kFormatTag);
    PutHeaderText(header, kJournalTextOffset, kJournalTextMax, kJournalText);
    WriteAt(*file_, 0, header.data(), kJournalHeaderSize);
    file_->Flush();
  }
  if (skipChecks) return;
  uint8_t tag[4];
  unitary::ReadAt(*file_, 0, tag, sizeof tag);
  if (GetU32(tag) != kFormatTag) ConvertOldFormat();
  CutTail();
}

void TUnitaryTransactStore::Close() {
  file_.reset();
  // The swap frees the buffer's memory, which clear() would keep.
  std::vector<uint8_t>().swap(buffer_);
}

// Walks the records to find where the last one starts and writes a new header over the old; the
// records stay in place. Without records the stored offset equals the file size, which is why
// readers of LastOffset() treat an offset at the end like 0.
void TUnitaryTransactStore::ConvertOldFormat() {
  Log("Файл транзакций будет конвертирован в новую версию..."_cp);
  try {
    const int64_t size = File().Size();
    int64_t last = kJournalHeaderSize;
    for (int64_t offset = kJournalHeaderSize; offset < size;) {
      last = offset;
      offset += ReadAt(offset);
    }
    std::vector<uint8_t> header(kJournalHeaderSize, 0);
    PutU32(header.data(), kFormatTag);
    PutI64(header.data() + kJournalLastOffset, last);
    PutHeaderText(header, kJournalTextOffset, kJournalTextMax,
                  std::string(kJournalText) + " Version = " + IntToStr(last));
    WriteAt(File(), 0, header.data(), kJournalHeaderSize);
    File().Flush();
    Log("Файл транзакций успешно конвертирован."_cp);
  } catch (...) {
    Log("Ошибка при конвертировании файла транзакций!"_cp);
    throw;
  }
}

// The valid end is the last record's offset plus its size: for a record of 200 bytes at 5000 it is
// 5200, so a file of 5500 bytes loses 300. This removes a record whose append stopped before the
// header was updated.
void TUnitaryTransactStore::CutTail() {
  const int64_t offset = LastOffset();
  const int64_t size = File().Size();
  int64_t newSize = kJournalHeaderSize;
  if (offset != 0 && offset < size) newSize = offset + ReadAt(offset);
  if (size > newSize) {
    Log(Format("Файл транзакций режется на %f Kb"_cp, {static_cast<double>(size - newSize) / 1024}));
    File().SetSize(newSize);
    File().Flush();
  } else if (size < newSize) {
    RaiseError("DataFile.Size < ANewSize");
  }
}

// --- Records -------------------------------------------------------------------------------

int64_t TUnitaryTransactStore::LastOffset() {
  uint8_t bytes[8];
  unitary::ReadAt(File(), kJournalLastOffset, bytes, sizeof bytes);
  return GetI64(bytes);
}

void TUnitaryTransactStore::SetLastOffset(int64_t offset) {
  uint8_t bytes[8];
  PutI64(bytes, offset);
  WriteAt(File(), kJournalLastOffset, bytes, sizeof bytes);
}

// Leaves the record in buffer_ and answers its size, which is also the distance to the next
// record. The check on the properties guarantees that the transaction number can be read.
int32_t TUnitaryTransactStore::ReadAt(int64_t offset) {
  if (offset < kJournalHeaderSize) {
    RaiseErrorFmt("Смещение записи %d вне области записей файла %s"_cp, {offset, fileName_});
  }
  const int32_t size = ReadRecord(File(), offset, buffer_);
  if (CellObjGetPropsSize(buffer_.data()) < 4) {
    RaiseErrorFmt("Запись по смещению %d в файле %s без номера транзакции"_cp, {offset, fileName_});
  }
  return size;
}

TCellPtr TUnitaryTransactStore::BufferCopy(int32_t size) const {
  return TCellPtr(CellObjFromBuffer(buffer_.data(), size));
}

uint32_t TUnitaryTransactStore::LastTransactionId() {
  const int64_t offset = LastOffset();
  if (offset == 0 || offset >= File().Size()) return 0;
  ReadAt(offset);
  return RecordWord(buffer_, 0);
}

uint32_t TUnitaryTransactStore::FirstTransactionId() {
  uint32_t id = 0;
  return NextTransaction(id) ? id : 0;
}

// Only id 0 has a meaning on input: it rewinds to the first record. Otherwise the walk goes on
// from readPosition_, whatever id holds. At the end id keeps its value.
bool TUnitaryTransactStore::NextTransaction(uint32_t& id) {
  if (id == 0) readPosition_ = kJournalHeaderSize;
  if (readPosition_ >= File().Size()) return false;
  const int32_t size = ReadAt(readPosition_);
  // Number 0 would make the next call start again from the first record.
  if (RecordWord(buffer_, 0) == 0) {
    RaiseErrorFmt("Запись по смещению %d в файле %s без номера транзакции"_cp,
                  {readPosition_, fileName_});
  }
  readPosition_ += size;
  SetCurrentRecord(BufferCopy(size));
  id = RecordWord(buffer_, 0);
  return true;
}

TCellPtr TUnitaryTransactStore::FindTransaction(uint32_t id) {
  if (File().Size() <= kJournalHeaderSize) return nullptr;
  for (int64_t offset = kJournalHeaderSize;;) {
    const int32_t size = ReadAt(offset);
    if (RecordWord(buffer_, 0) == id) return BufferCopy(size);
    offset += size;
  }
}

TCellPtr TUnitaryTransactStore::ReadLastTransaction() {
  const int64_t offset = LastOffset();
  if (offset == 0 || offset >= File().Size()) return nullptr;
  return BufferCopy(ReadAt(offset));
}

void TUnitaryTransactStore::AppendTransaction(uint32_t id, PCell obj, bool noFlush) {
  TCustomTransactionStore::AppendTransaction(id, obj, noFlush);
  const int32_t size = CellObjSize(obj);
  if (size > CELL_MAX_SIZE) {
    RaiseError("Размер копируемого объекта превышает максимальный для ячейки"_cp);
  }
  if (buffer_.size() < static_cast<std::size_t>(size)) buffer_.resize(size);
  CellObjPackTo(obj, buffer_.data(), size);
  const int64_t at = File().Size();
  WriteAt(File(), at, buffer_.data(), size);
  // The record is on the disk before the header points at it.
  if (!noFlush) File().Flush();
  // Appending 300 bytes to a file of 5200 puts the record at 5200 and stores 5200 here.
  SetLastOffset(at);
  if (!noFlush) File().Flush();
}

// Keeps the records up to and including id; id 0 removes them all.
void TUnitaryTransactStore::CutAfter(uint32_t id) {
  Log(Format("Файл транзакций срезается: %d -> %d"_cp, {LastTransactionId(), id}));
  int64_t cut = kJournalHeaderSize;
  int64_t last = 0;
  if (id != 0) {
    for (int64_t offset = kJournalHeaderSize;;) {
      const int32_t size = ReadAt(offset);
      if (RecordWord(buffer_, 0) == id) {
        last = offset;
        cut = offset + size;
        break;
      }
      offset += size;
    }
  }
  // The header changes before the file shrinks. If the work stops in between, CutTail finishes the
  // cut at the next checked open; in the other order the header would point past the end.
  SetLastOffset(last);
  File().Flush();
  File().SetSize(cut);
  File().Flush();
}

// --- Whole-file operations -----------------------------------------------------------------

void TUnitaryTransactStore::Clear() {
  // An empty file makes Open write a fresh header.
  File().SetSize(0);
  Close();
  Open(false);
}

// The file is closed during the copy and reopened either way, without the checks it has already
// passed. Reopening also puts readPosition_ back to the first record.
void TUnitaryTransactStore::BackupTo(const std::string& folder) {
  Close();
  try {
    CopyFileToFolder(fileName_, folder);
  } catch (...) {
    Open(true);
    throw;
  }
  Open(true);
}

// Replaces the journal with one that holds only its last record, so the last transaction number
// survives. An empty journal is left alone.
void TUnitaryTransactStore::Compact() {
  if (LastTransactionId() == 0) return;
  Log("Очистка журнала транзакций."_cp);
  try {
    const std::string tmpName = fileName_ + "tmp";
    if (FileExists(tmpName) && !DeleteFile(tmpName)) RaiseError("not DeleteFile");
    {
      // The inner scope closes the temporary file before it is renamed.
      TUnitaryTransactStore tmp(tmpName);
      TCellPtr last = ReadLastTransaction();
      tmp.AppendTransaction(TransactionNumber(last.get()), last.get(), false);
    }
    Close();
    try {
      if (!RenameFile(tmpName, fileName_ + "new")) RaiseError("not RenameFile 1");
      FinishRename();
    } catch (...) {
      // Reopened so that the store stays usable after a failed rename.
      Open(false);
      throw;
    }
    Open(false);
    Log("Очистка журнала транзакций выполнена."_cp);
  } catch (...) {
    Log("Ошибка при очистке журнала транзакций!"_cp);
    throw;
  }
}

}  // namespace zn
