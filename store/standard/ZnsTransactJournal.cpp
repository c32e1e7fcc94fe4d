/*
 * Appends transaction records to a chain of banks, reads them back in order or by id, and cuts or
 * repairs the tail. The block's Append picks or rotates the last bank, whose AppendAndFlush writes
 * the record and then the header position naming it; ReadLast, LastID and the repair in AfterLoad
 * go by that position, not by the end of the data. Walks share cursor_ and cursorRecord_, while
 * first and last lookups share tailRecord_, so neither disturbs the other. Searches by id rely on
 * ids rising from bank to bank.
 */
#include "store/standard/ZnsTransactJournal.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// 0 stands for no record: FirstID and LastID answer it for an empty bank, CursorID before the
// first read.
uint32_t RecordID(PCell record) {
  return record ? RecordPropsID(record, CellGetSize(record)) : 0;
}

// A step of 0 or 1 returns the value unchanged, so there is no division by zero. Example: 130 with
// step 64 gives (130 + 63) / 64 = 3, times 64 = 192.
int64_t RoundUp(int64_t value, int64_t step) {
  return step <= 1 ? value : (value + step - 1) / step * step;
}

const TUnitLog& Log() {
  return StoreFilesLog();
}

}  // namespace

const TZnsBlockKind TZnsTransactBlock::kKind{
    "Trans_", "znj",
    [](std::string fileName, TZnsCommunicator& comm) -> std::unique_ptr<TZnStoreBank> {
      return std::make_unique<TZnTransactBank>(std::move(fileName), comm);
    }};

// --- TZnTransactBank: header -------------------------------------------------------------

void TZnTransactBank::Test() {
  TZnCustomObjBank::Test();
  GetFlushPosition();
}

void TZnTransactBank::AssignHeader(TZnStoreBank& source, int32_t /*copyKind*/) {
  auto* journal = dynamic_cast<TZnTransactBank*>(&source);
  if (!journal) AlgorithmicError("копирование заголовка журнала из банка другого вида"_cp);
  WriteField(kFieldFlushPosition, journal->GetFlushPosition());
}

void TZnTransactBank::BeforeClose(bool modified) {
  if (modified) FlushPosition();
}

// --- TZnTransactBank: reading ------------------------------------------------------------

int64_t TZnTransactBank::ReadRecordAtPosition(int64_t position, TCellPtr& into,
                                              TZnPrefix* prefixOut) {
  // Example: a record at position 1 with a packed size of 100 is followed by one at 1 + 12 + 100 =
  // 113.
  TZnPrefix prefix;
  into = ReadRecord(position, &prefix);
  if (prefixOut) *prefixOut = prefix;
  return position + kPrefixSize + prefix.Size;
}

bool TZnTransactBank::ReadNext() {
  const int64_t size = GetDataSize();
  if (size == 0 || cursor_ >= size) return false;
  cursor_ = ReadRecordAtPosition(cursor_, cursorRecord_);
  return true;
}

uint32_t TZnTransactBank::CursorID() const {
  return RecordID(cursorRecord_.get());
}

PCell TZnTransactBank::ReadFirst() {
  // ReadFirst and ReadLast, and through them FirstID and LastID, share this buffer, so a cell
  // returned here is released by the next of these calls on the bank.
  tailRecord_.reset();
  if (GetDataSize() > 0) ReadRecordAtPosition(1, tailRecord_);
  return tailRecord_.get();
}

uint32_t TZnTransactBank::FirstID() {
  return RecordID(ReadFirst());
}

PCell TZnTransactBank::ReadLast() {
  tailRecord_.reset();
  const int32_t position = GetFlushPosition();
  // Goes by the header position, so a record appended without a flush does not count as the last
  // one yet.
  if (GetDataSize() > 0 && position >= 1) ReadRecordAtPosition(position, tailRecord_);
  return tailRecord_.get();
}

uint32_t TZnTransactBank::LastID() {
  return RecordID(ReadLast());
}

// --- TZnTransactBank: writing ------------------------------------------------------------

void TZnTransactBank::Append(uint32_t id, PCell record) {
  // The index no longer covers the bank once a record is added. appendPosition_ is set only after
  // the write returns, and the header keeps naming the earlier record until WriteFlushPosition.
  DropIndex();
  const int64_t position = GetDataSize() + 1;
  WriteRecord(record, position, 0, id);
  appendPosition_ = position;
}

void TZnTransactBank::AppendAndFlush(uint32_t id, PCell record, bool flush) {
  Append(id, record);
  // Without a flush the new position lives only in appendPosition_; a crash before FlushPosition
  // makes the next load cut the record.
  if (!flush) return;
  // The record and the position that names it reach the disk in one sync. A crash during
  // it may leave the new position with the record torn or missing: the load takes the
  // named record only when it is whole and otherwise falls back to the last whole record
  // before it (see AfterLoad), so a torn append never counts as committed.
  WriteFlushPosition(appendPosition_);
  Flush();
}

void TZnTransactBank::FlushPosition() {
  // Two syncs, records first and position second, so that the header does not name a record still
  // missing on disk. With appendPosition_ at 0 there is no newer position to write.
  if (!IsModified()) return;
  Flush();
  if (appendPosition_ == 0) return;
  WriteFlushPosition(appendPosition_);
  Flush();
}

void TZnTransactBank::WriteFlushPosition(int64_t position) {
  // The header field has 32 bits; unchecked, a position above 2147483647 would be stored as a
  // different number.
  if (position > std::numeric_limits<int32_t>::max()) {
    RaiseErrorFmt("Позиция записи журнала %d не помещается в заголовок банка: %s"_cp,
                  {position, FileName()});
  }
  WriteField(kFieldFlushPosition, static_cast<int32_t>(position));
}

void TZnTransactBank::CutData(int64_t dataSize) {
  const int64_t removed = GetDataSize() - dataSize;
  Log().Write(Format("Файл транзакций режется на %f Kb"_cp, {static_cast<double>(removed) / 1024}));
  if (GetFileSize() < kBankHeaderSize + dataSize) RaiseError("DataFile.Size < ANewSize");
  SetFileLength(kBankHeaderSize + dataSize);
}

void TZnTransactBank::TruncateAfter(uint32_t id) {
  DropIndex();
  Rewind();
  for (;;) {
    const int64_t position = cursor_;
    if (!ReadNext()) return;
    if (CursorID() != id) continue;
    SetSavedValue(static_cast<int32_t>(id));
    // Has to follow the cut: FlushPosition writes this value at close and would otherwise bring
    // back the position of a removed record.
    appendPosition_ = position;
    // The position is synced before the data shrinks. A crash between the two leaves surplus
    // records behind a valid position, and the next load cuts them. A kept record at 113 with size
    // 50 puts cursor_ at 175, so 174 bytes of data stay.
    WriteFlushPosition(position);
    Flush();
    SetDataSize(cursor_ - 1);
    Flush();
    return;
  }
}

// --- TZnTransactBank: the repair at load ---------------------------------------------------

int64_t TZnTransactBank::RecordEnd(int64_t position, int64_t dataSize, bool whole) {
  // The prefix must lie within the data before it is read, and the size is added in 64 bits
  // because a damaged one may be near the 32-bit limit. With 174 data bytes, a record of size 50
  // at 113 gives next = 175 and just fits.
  if (position < 1 || position - 1 + kPrefixSize > dataSize) return 0;
  TZnPrefix prefix;
  ReadPrefix(position, prefix);
  const int64_t next = position + kPrefixSize + int64_t{prefix.Size};
  if (next - 1 > dataSize) return 0;
  if (!whole) return next;
  // The size is bounded before the bytes are read, so a damaged prefix cannot ask for a huge
  // buffer.
  if (prefix.Size < static_cast<uint32_t>(CELL_OBJ_MIN_SIZE) ||
      prefix.Size > static_cast<uint32_t>(kMaxRecordSize))
    return 0;
  const std::vector<uint8_t> bytes = ReadRecordBytes(position, prefix);
  // The low 24 bits of the object's first word are its own size. The checksum catches a write that
  // left prefix and size intact but lost later bytes.
  if ((GetU32(bytes.data()) & 0xFFFFFF) != prefix.Size ||
      BufferChecksum(bytes.data(), static_cast<int32_t>(bytes.size())) != prefix.Checksum)
    return 0;
  return next;
}

int64_t TZnTransactBank::LastWholeRecordBefore(int64_t limit, int64_t dataSize) {
  int64_t last = 0;
  // The limit is the record already found not whole, so it is left out. Each step needs the size
  // in the prefix before it, so the walk cannot pass a bad record. Records at 1, 113 and 175 with
  // limit 175 give 113.
  for (int64_t position = 1; position < limit;) {
    const int64_t next = RecordEnd(position, dataSize, true);
    if (next == 0) break;
    last = position;
    position = next;
  }
  return last;
}

bool TZnTransactBank::AfterLoad() {
  // The first half only decides, through keep, movedPosition and cutToEmpty; the file is changed
  // after that. Example: 300 data bytes and a flushed record of size 50 at 113 give keep = 174, so
  // 126 bytes of later appends are cut.
  const int64_t dataSize = GetDataSize();
  const int32_t saved = GetSavedValue();
  int64_t keep = dataSize;  // the data that stays: up to the end of the flushed record
  int64_t movedPosition = 0;  // the flush position after a fall-back; 0: it stays
  bool cutToEmpty = false;
  if (dataSize > 0) {
    const int64_t position = GetFlushPosition();
    // Only a bank left open for writing can end in an append whose sync did not
    // complete; the tail of a bank closed properly was synced at its close.
    const bool mayBeTorn = saved == kSavedValueOpen;
    const int64_t next = RecordEnd(position, dataSize, mayBeTorn);
    if (next > 0) {
      keep = next - 1;
    } else if (mayBeTorn && position > 0) {
      // The last whole record before the one the position names is the last committed.
      movedPosition = LastWholeRecordBefore(position, dataSize);
      if (movedPosition == 0) {
        cutToEmpty = true;
      } else {
        keep = RecordEnd(movedPosition, dataSize, true) - 1;
      }
    } else {
      // Comes here when a closed bank's position names no record, or an open bank's position is
      // still 0: no record can be taken as committed.
      cutToEmpty = true;
    }
  }
  if (cutToEmpty) keep = 0;
  // A sound bank is not opened for writing: that would mark it in use on disk.
  if (keep == dataSize && saved != kSavedValueOpen && movedPosition == 0) return true;
  if (!Communicator().IsWritable()) return false;
  int32_t value;
  if (cutToEmpty) {
    CutData(0);
    SetSavedValue(0);
    Flush();
    value = 0;
  } else {
    if (keep < dataSize) CutData(keep);
    if (movedPosition > 0) {
      WriteFlushPosition(movedPosition);
      Flush();
      Log().Write(Format("Последняя запись банка %s не дописана, позиция записи журнала -> %d"_cp,
                         {FileName(), movedPosition}));
    }
    value = SavedValueAtOpen();
    if (saved == kSavedValueOpen) {
      // LastID reads through the header position, so the cut and the moved position must come
      // first. An empty bank left open gets 0 here. The in-use mark is replaced only now, so a
      // repair that failed earlier is tried again at the next load.
      value = static_cast<int32_t>(LastID());
      SetSavedValue(value);
      Flush();
      Log().Write(Format("Банк %s привел себя в порядок"_cp, {FileName()}));
    }
  }
  // Closed again, so that the next opening for writing marks the bank in use on disk.
  Close(value);
  return true;
}

// --- TZnTransactBank: lookup and verification ---------------------------------------------

void TZnTransactBank::BuildIndex() {
  // Reads the whole bank once. An id below the first is logged and left out, since FindByID
  // rejects ids outside the two bounds before looking. When an id occurs twice, the later position
  // wins.
  DropIndex();
  const int64_t size = GetDataSize();
  bool first = true;
  for (int64_t position = 1; position < size;) {
    TCellPtr record;
    const int64_t next = ReadRecordAtPosition(position, record);
    const uint32_t id = RecordID(record.get());
    if (!first && id < firstIndexed_) {
      Log().Write(Format("В банке найдена транзакция с некорректным ID = %d"_cp, {id}));
    } else {
      if (first) firstIndexed_ = id;
      first = false;
      lastIndexed_ = id;
      index_[id] = position;
    }
    position = next;
  }
  if (first) firstIndexed_ = lastIndexed_ = 0;
  indexBuilt_ = true;
}

TCellPtr TZnTransactBank::FindByID(uint32_t id) {
  if (!indexBuilt_) BuildIndex();
  if (index_.empty() || id < firstIndexed_ || id > lastIndexed_) return nullptr;
  const auto found = index_.find(id);
  if (found == index_.end()) return nullptr;
  TZnPrefix prefix;
  ReadPrefix(found->second, prefix);
  if (prefix.ObjID != id) RaiseError("Prefix.ObjID <> ID");
  return ReadRecord(found->second);
}

void TZnTransactBank::LogPrefix(const TZnPrefix& prefix) {
  Log().Write(Format("Size=%d ID=%d CRC=%d", {prefix.Size, prefix.ObjID, prefix.Checksum}));
}

bool TZnTransactBank::Verify() {
  bool result = true;
  // The id of the last record stepped over; 0 means none yet, so the first record has nothing to
  // follow. A gap is logged without failing the bank, just as the block's Append accepts one.
  uint32_t previous = 0;
  TZnPrefix prefix;
  const int64_t size = GetDataSize();
  for (int64_t position = 1; position >= 1 && position <= size;) {
    prefix = TZnPrefix{};
    try {
      ReadPrefix(position, prefix);
      // The length as the stored 32-bit arithmetic gives it; the bound is checked in full.
      const uint32_t length = prefix.Size + kPrefixSize;
      if (previous != 0 && previous + 1 != prefix.ObjID) {
        Log().Write(Format("Нарушена последовательность дескрипторов транзакций. транзакция=%d"_cp,
                           {prefix.ObjID}));
        LogPrefix(prefix);
      }
      if (prefix.ObjID == 0) {
        Log().Write(Format("ID транзакции = %d"_cp, {prefix.ObjID}));
        LogPrefix(prefix);
        result = false;
        // A prefix with id 0 gives no length to rely on, so the scan moves one byte and tries
        // again. One damaged spot can therefore produce many log entries.
        ++position;
        continue;
      }
      // The 32-bit sum wraps to 0 for a size of 4294967284, because adding 12 gives 2^32.
      if (length == 0) {
        Log().Write(Format("Некорректный заголовок блока кластеров (размер=0) транзакция=%d"_cp,
                           {prefix.ObjID}));
        LogPrefix(prefix);
        result = false;
        ++position;
        continue;
      }
      if (position + int64_t{prefix.Size} + kPrefixSize - 1 > size) {
        Log().Write(
            Format("Некорректный заголовок блока кластеров (размер-сверхбольшой) Транзакция=%d"_cp,
                   {prefix.ObjID}));
        LogPrefix(prefix);
        result = false;
        ++position;
        continue;
      }
      // From here the record fits the data, so mismatches of size, checksum and id are each logged
      // and the walk still goes on to the next record.
      const std::vector<uint8_t> record = ReadRecordBytes(position, prefix);
      const int64_t recordSize = static_cast<int64_t>(record.size());
      if (recordSize < CELL_HEADER_SIZE || (GetU32(record.data()) & 0xFFFFFF) != prefix.Size) {
        Log().Write(Format(
            "Некорректный заголовок блока кластеров (размер не сответствует размеру объекта) Транзакция=%d"_cp,
            {prefix.ObjID}));
        LogPrefix(prefix);
        result = false;
      }
      if (BufferChecksum(record.data(), static_cast<int32_t>(recordSize)) != prefix.Checksum) {
        Log().Write(
            Format("Несовпадение CRC в заголовке и в объекте Транзакция=%d"_cp, {prefix.ObjID}));
        LogPrefix(prefix);
        result = false;
      }
      if (RecordPropsID(record.data(), recordSize) != prefix.ObjID) {
        Log().Write(
            Format("Несовпадение ID в заголовке и в объекте Транзакция=%d"_cp, {prefix.ObjID}));
        LogPrefix(prefix);
        result = false;
      }
      position += int64_t{prefix.Size} + kPrefixSize;
      previous = prefix.ObjID;
    } catch (const std::exception& e) {
      Log().Write(Format("Слет при анализе Транзакции=%d"_cp, {prefix.ObjID}));
      Log().Write(e.what());
      break;
    }
  }
  return result;
}

// --- TZnsTransactBlock ---------------------------------------------------------------------

TZnTransactBank& TZnsTransactBlock::TransactBank(int32_t index) const {
  // The cast is unchecked and relies on the factory in kKind, which makes only TZnTransactBank
  // objects.
  return static_cast<TZnTransactBank&>(GetBank(index));
}

uint32_t TZnsTransactBlock::GetFirstID() {
  // The base IsEmpty asks whether there is a bank at all, which TransactBank(1) needs; a bank
  // without records answers 0 by itself.
  return TZnSBlock::IsEmpty() ? 0 : TransactBank(1).FirstID();
}

uint32_t TZnsTransactBlock::GetLastID() {
  return TZnSBlock::IsEmpty() ? 0 : TransactBank(BankCount()).LastID();
}

bool TZnsTransactBlock::IsEmpty() {
  for (int32_t i = 1; i <= BankCount(); ++i) {
    if (TransactBank(i).GetDataSize() != 0) return false;
  }
  return true;
}

void TZnsTransactBlock::AfterScan() {
  bool anyEmpty = false;
  for (int32_t i = 1; i <= BankCount(); ++i) {
    if (TransactBank(i).GetDataSize() == 0) anyEmpty = true;
  }
  // This step only takes the integral flag away. Without banks the last id is 0, so the block
  // passes only at version 0.
  if (anyEmpty || int64_t{GetLastID()} != version_) integral_ = false;
}

void TZnsTransactBlock::RepairOnLoad() {
  // A read-only store keeps its files as they are; the block stays not integral.
  if (!Communicator().IsWritable()) return;
  for (int32_t i = 1; i <= BankCount(); ++i) {
    TZnTransactBank& bank = TransactBank(i);
    if (bank.GetDataSize() == 0) bank.Delete();
  }
}

void TZnsTransactBlock::Append(uint32_t id, PCell record, bool ignoreOlder, bool flush) {
  if (int64_t{id} <= version_) {
    if (ignoreOlder) return;
    RaiseError("Переданная транзакция младше последней"_cp);
  }
  // A journal without records may start at any id, so a gap is reported only once there is data.
  if (int64_t{id} != int64_t{version_} + 1 && !IsEmpty()) {
    Log().Write(
        Format("Нарушение строгой последовательности транзакций: %d -> %d"_cp, {version_, id}));
  }
  if (TZnSBlock::IsEmpty()) {
    NewBank();
  } else {
    TZnTransactBank& last = TransactBank(BankCount());
    // The room is rounded to the store's cluster size, not the bank's own 1. Example: a 500-byte
    // object needs 512, counted as 1024 with clusters of 1024; at 9000 data bytes and a capacity
    // of 10000 that makes 10024, so a new bank is started.
    const int64_t room =
        RoundUp(int64_t{CellObjSize(record)} + kPrefixSize, Communicator().ClusterSize());
    if (last.GetDataSize() + room > Communicator().BankCapacity()) {
      // LastID reads through the header position, so without this flush the bank could be closed
      // with the id of an earlier record.
      last.FlushPosition();
      last.Close(static_cast<int32_t>(last.LastID()));
      NewBank();
    }
  }
  version_ = static_cast<int32_t>(id);
  TransactBank(BankCount()).AppendAndFlush(id, record, flush);
}

int32_t TZnsTransactBlock::TruncateAfter(uint32_t id) {
  const uint32_t first = GetFirstID();
  const uint32_t last = GetLastID();
  if (id < first || id > last) {
    Log().Write(
        "Усечение журнала транзакций не возможно, так как блок транзакций не содержит транзакцию с переданным номером"_cp);
    Log().Write(
        Format("транзакции блока: %d->%d, номер переданной транзакции %d"_cp, {first, last, id}));
    return 0;
  }
  int64_t removed = 0;
  // Goes from the newest bank back: banks starting after the id are deleted, and the bank that
  // should hold it is cut and ends the loop. Counts are taken before the records go. Banks 1 to
  // 100 and 101 to 180 cut after 90 give 80 + 10 = 90.
  for (int32_t i = BankCount(); i >= 1; --i) {
    TZnTransactBank& bank = TransactBank(i);
    if (bank.GetDataSize() == 0) continue;
    const uint32_t bankFirst = bank.FirstID();
    if (bankFirst > id) {
      removed += int64_t{bank.LastID()} - bankFirst + 1;
      bank.Delete();
      continue;
    }
    removed += int64_t{bank.LastID()} - id;
    bank.TruncateAfter(id);
    break;
  }
  Scan();
  return static_cast<int32_t>(removed);
}

void TZnsTransactBlock::EnumReset() {
  enumBank_ = 0;
  for (int32_t i = 1; i <= BankCount(); ++i) TransactBank(i).Rewind();
}

bool TZnsTransactBlock::EnumNext() {
  if (TZnSBlock::IsEmpty()) return false;
  // 0 means no enumeration is running. The end of the last bank sets it back to 0, so a call after
  // false starts again from the first record.
  if (enumBank_ == 0) {
    enumBank_ = 1;
    TransactBank(1).Rewind();
  }
  while (enumBank_ >= 1 && enumBank_ <= BankCount()) {
    if (TransactBank(enumBank_).ReadNext()) return true;
    if (++enumBank_ <= BankCount()) TransactBank(enumBank_).Rewind();
  }
  enumBank_ = 0;
  return false;
}

void TZnsTransactBlock::EnumSeek(uint32_t id) {
  EnumReset();
  int32_t found = 0;
  for (int32_t i = 1; i <= BankCount() && found == 0; ++i) {
    // LastID uses the tail buffer, so this search leaves the cursors where EnumReset put them.
    if (TransactBank(i).LastID() >= id) found = i;
  }
  if (found == 0) RaiseError("Не удалось спозиционироваться на транзакцию"_cp);
  TZnTransactBank& bank = TransactBank(found);
  if (found == 1 && id < bank.FirstID()) return;
  enumBank_ = found;
  bank.Rewind();
  while (bank.ReadNext()) {
    // The record of the id becomes the current one, and the next EnumNext gives the one after it.
    // An id that falls in a gap is not found and raises below.
    if (bank.CursorID() == id) return;
  }
  enumBank_ = 0;
  RaiseError("Не удалось спозиционироваться на транзакцию"_cp);
}

PCell TZnsTransactBlock::EnumCurrent() const {
  return enumBank_ == 0 ? nullptr : TransactBank(enumBank_).CursorRecord();
}

uint32_t TZnsTransactBlock::EnumCurrentID() const {
  return enumBank_ == 0 ? 0 : TransactBank(enumBank_).CursorID();
}

PCell TZnsTransactBlock::GetLastRecord() {
  lastTail_ = TZnSBlock::IsEmpty() ? nullptr : TransactBank(BankCount()).ReadLast();
  return lastTail_;
}

TCellPtr TZnsTransactBlock::FindByID(uint32_t id) {
  for (int32_t i = 1; i <= BankCount(); ++i) {
    TZnTransactBank& bank = TransactBank(i);
    // The first bank whose last id reaches the wanted one is the only one that can hold it, so its
    // answer is final, even when it is null for an id in a gap.
    if (bank.LastID() >= id) return bank.FindByID(id);
  }
  return nullptr;
}

void TZnsTransactBlock::FlushAll() {
  for (int32_t i = 1; i <= BankCount(); ++i) TransactBank(i).FlushPosition();
}

bool TZnsTransactBlock::Verify(bool stopAtFirstError) {
  bool result = true;
  for (int32_t i = 1; i <= BankCount(); ++i) {
    TZnTransactBank& bank = TransactBank(i);
    // A gap between banks fails the result, unlike one inside a bank: after a bank ending at 100
    // the next must start at 101.
    if (i < BankCount() && int64_t{TransactBank(i + 1).FirstID()} != int64_t{bank.LastID()} + 1) {
      Log().Write(
          Format("Нарушение последовательности дескрипторов транзакций между блоками %d и %d"_cp,
                 {i, i + 1}));
      result = false;
      if (stopAtFirstError) break;
    }
    bool sound;
    try {
      sound = bank.Verify();
    } catch (const std::exception& e) {
      // A bank whose check throws counts as unsound, and the remaining banks are still checked
      // unless stopAtFirstError is set.
      Log().Write(e.what());
      sound = false;
    }
    if (!sound) result = false;
    if (stopAtFirstError && !result) break;
    Log().Write(Format("Проверка банка транзакций [%d] выполнена."_cp, {i}));
  }
  return result;
}

TZnTransactBank& TZnsTransactBlock::CreateBank(int32_t number) {
  return static_cast<TZnTransactBank&>(NewBankNumbered(number));
}

}  // namespace zn
