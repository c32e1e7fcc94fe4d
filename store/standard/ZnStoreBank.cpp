#include "store/standard/ZnStoreBank.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "store/standard/ZnFileCompress.h"
#include "store/standard/ZnsFileLayer.h"

namespace zn {

namespace {

constexpr int kOpenAttempts = 7;
constexpr auto kOpenPause = std::chrono::milliseconds(100);

// fsync of an open descriptor or of a path; failures raise EOSError naming the path.
void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(ToOsPath(path).c_str(), flags | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError(path);
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    RaiseOSError(err, path);
  }
  if (::close(fd) != 0) RaiseLastOSError(path);
}

// The folder's entry list on disk, so that a file just created or copied there keeps its
// name after a power loss.
void SyncFolder(const std::string& folder) {
  SyncPath(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
  StoreFileLayer().FolderSynced(folder);
}

int64_t RoundUp(int64_t value, int64_t step) {
  return step <= 1 ? value : (value + step - 1) / step * step;
}

}  // namespace

// --- TZnStoreBank: life and the open protocol ------------------------------------------

// A relative name is taken from the start folder, as the header stream takes it.
TZnStoreBank::TZnStoreBank(std::string fileName, TZnsCommunicator& comm)
    : fileName_(ExpandStartPath(fileName)), comm_(comm) {}

TZnStoreBank::~TZnStoreBank() = default;

void TZnStoreBank::CreateIfMissing() {
  if (!FileExists(fileName_)) OpenWrite();
}

void TZnStoreBank::OpenRead() {
  if (!stream_) Reopen();
}

void TZnStoreBank::OpenWrite() {
  comm_.CheckWritable();
  if (writable_) return;
  writable_ = true;
  if (!stream_) {
    try {
      Reopen();
    } catch (...) {
      // Not open, so not open for writing either: a later attempt opens it again.
      writable_ = false;
      throw;
    }
    return;
  }
  // The file is open for reading and writing already: only the in-use mark is missing.
  std::lock_guard<std::recursive_mutex> guard(BankOpenLock());
  savedAtOpen_ = RawReadField(kFieldSavedValue);
  MarkInUse();
}

void TZnStoreBank::MarkInUse() {
  RawWriteField(kFieldSavedValue, kSavedValueOpen);
  modified_ = true;
  // On the disk before any write that follows: a power loss may keep a later write of
  // the bank and lose an earlier one still in the page cache, and a bank that shows no
  // mark is taken as closed properly, its content as whole.
  Flush();
}

void TZnStoreBank::Reopen() {
  std::lock_guard<std::recursive_mutex> guard(BankOpenLock());
  int64_t position = -1;
  if (stream_) {
    position = stream_->Position();
    CloseFile();
  }
  bool creating = false;
  if (!FileExists(fileName_)) {
    if (!writable_) RaiseError("нет файла для чтения: "_cp + fileName_);
    creating = CreateFileExclusive();
    modified_ = true;
  } else if (!comm_.IsWritable() && FileSizeOf(fileName_) < kBankHeaderSize) {
    // Opening would enlarge the file to its header, and a read-only store changes no file.
    RaiseError("Файл банка короче заголовка: "_cp + fileName_);
  }
  OpenLocked();
  if (creating) {
    RawWriteText(TBankField{0, static_cast<uint16_t>(kBankHeaderSize)}, {});
    InitHeader();
    Flush();
    SyncFolder(ExtractFileDir(fileName_));
  }
  savedAtOpen_ = RawReadField(kFieldSavedValue);
  if (writable_) MarkInUse();
  if (!creating && position >= 0) SeekData(position);
}

bool TZnStoreBank::CreateFileExclusive() {
  const std::string folder = ExtractFileDir(fileName_);
  if (!folder.empty() && !ForceDirectories(folder)) {
    RaiseError("not ForceDirectories: "_cp + folder);
  }
  const int fd = ::open(ToOsPath(fileName_).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseLastOSError(fileName_);
  }
  StoreFileLayer().Created(fileName_);
  if (::close(fd) != 0) RaiseLastOSError(fileName_);
  return true;
}

void TZnStoreBank::OpenLocked() {
  std::exception_ptr lastError;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    try {
      auto stream =
          std::make_unique<TFileStreamWithTextHeader>(fileName_, fmOpenReadWrite, kBankHeaderSize);
      // Another process that uses the bank holds this lock; so does another open of the
      // same file in this process, as the original share mode denied it.
      if (::flock(stream->Stream->Handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
          throw EZnBankInUse(fileName_ + ": " + SysErrorMessage(err), err);
        }
        RaiseOSError(err, fileName_);
      }
      stream_ = std::move(stream);
      return;
    } catch (const std::exception&) {
      lastError = std::current_exception();
    }
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(kOpenPause);
  }
  std::rethrow_exception(lastError);
}

void TZnStoreBank::CloseFile() {
  stream_.reset();
  dataSize_ = -1;
}

void TZnStoreBank::Close(int32_t value) {
  if (stream_) {
    BeforeClose(modified_);
    if (modified_) Flush();
    if (!modified_) value = savedAtOpen_;
    if (writable_) {
      SetSavedValue(value);
      Flush();
    }
    if (modified_) {
      SetModCount(GetModCount() + 1);
      Flush();
    }
  }
  modified_ = false;
  writable_ = false;
  CloseFile();
}

void TZnStoreBank::CloseKeepingHeader() {
  modified_ = false;
  writable_ = false;
  CloseFile();
}

void SyncBankData(int fd, std::string_view path) {
  if (::fdatasync(fd) != 0 && errno != EINVAL) {
    throw EWriteError(Format("Cannot flush \"%s\". %s", {path, SysErrorMessage(errno)}));
  }
}

void TZnStoreBank::Flush() {
  if (!stream_) return;
  TFlushFileStream& file = *stream_->Stream;
  if (file.Unflushed == 0) return;
  StoreFileLayer().Sync(file.Handle(), fileName_);
  file.Unflushed = 0;
}

void TZnStoreBank::Delete() {
  comm_.CheckWritable();
  Close(0);
  const bool existed = FileExists(fileName_);
  if (existed && !DeleteFile(fileName_)) RaiseError("not DeleteFile(FileName)");
  if (existed) {
    StoreFileLayer().Replaced(fileName_);
    StoreFilesLog().Write("Удален файл: "_cp + fileName_);
  }
}

// --- Header fields ---------------------------------------------------------------------

// Header fields and data are read and written at their offsets (pread, pwrite): the
// stream's position, which the cursor users keep, stays where it is.

std::string TZnStoreBank::RawReadBytes(TBankField field) {
  std::string bytes(field.Width, '\0');
  // A field beyond the end of the file reads as empty.
  if (!ReadAtOffset(field.Offset, bytes.data(), field.Width)) return {};
  return bytes;
}

int32_t TZnStoreBank::RawReadField(TBankField field) {
  const std::string text = Trim(RawReadBytes(field));
  return text.empty() ? 0 : StrToInt(text);
}

std::string TZnStoreBank::RawReadText(TBankField field) {
  return Trim(RawReadBytes(field));
}

void TZnStoreBank::RawWriteText(TBankField field, std::string_view text) {
  std::string bytes(text.substr(0, field.Width));
  bytes.resize(field.Width, ' ');
  WriteAtOffset(field.Offset, bytes.data(), field.Width);
}

bool TZnStoreBank::ReadAtOffset(int64_t offset, void* buffer, int64_t count) {
  const int fd = stream_->Stream->Handle();
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(fd, out, static_cast<std::size_t>(count), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(Format("Stream read error: %s. %s", {fileName_, SysErrorMessage(errno)}));
    }
    if (n == 0) return false;
    out += n;
    offset += n;
    count -= n;
  }
  return true;
}

void TZnStoreBank::WriteAtOffset(int64_t offset, const void* buffer, int64_t count) {
  const int64_t end = offset + count;
  StoreFileLayer().Write(stream_->Stream->Handle(), fileName_, offset, buffer, count);
  stream_->Stream->Unflushed += count;
  if (dataSize_ >= 0) dataSize_ = std::max(dataSize_, end - kBankHeaderSize);
}

void TZnStoreBank::RawWriteField(TBankField field, int32_t value) {
  const std::string text = IntToStr(value);
  // Cutting the text to the field would store another number.
  if (text.size() > field.Width) {
    RaiseErrorFmt("Число %d не помещается в поле заголовка банка (смещение %d, ширина %d): %s"_cp,
                  {value, field.Offset, field.Width, fileName_});
  }
  RawWriteText(field, text);
}

int32_t TZnStoreBank::ReadField(TBankField field) {
  OpenRead();
  return RawReadField(field);
}

std::string TZnStoreBank::ReadFieldText(TBankField field) {
  OpenRead();
  return RawReadText(field);
}

void TZnStoreBank::WriteField(TBankField field, int32_t value) {
  OpenWrite();
  RawWriteField(field, value);
  modified_ = true;
}

void TZnStoreBank::WriteFieldText(TBankField field, std::string_view text) {
  OpenWrite();
  RawWriteText(field, text);
  modified_ = true;
}

std::string TZnStoreBank::GetKindText() {
  return ReadFieldText(kFieldKindText);
}
int32_t TZnStoreBank::GetState() {
  return ReadField(kFieldState);
}
int32_t TZnStoreBank::GetSavedValue() {
  return ReadField(kFieldSavedValue);
}
std::string TZnStoreBank::GetGUID() {
  return ReadFieldText(kFieldGUID);
}
int32_t TZnStoreBank::GetModCount() {
  return ReadField(kFieldModCount);
}
void TZnStoreBank::SetKindText(std::string_view text) {
  WriteFieldText(kFieldKindText, text);
}
void TZnStoreBank::SetState(int32_t value) {
  WriteField(kFieldState, value);
}
void TZnStoreBank::SetSavedValue(int32_t value) {
  WriteField(kFieldSavedValue, value);
}
void TZnStoreBank::SetGUID(std::string_view guid) {
  WriteFieldText(kFieldGUID, guid);
}
void TZnStoreBank::SetModCount(int32_t value) {
  WriteField(kFieldModCount, value);
}

void TZnStoreBank::InitHeader() {
  SetState(1);
  SetKindText(GetKindName());
  SetSavedValue(0);
  SetGUID(comm_.MatchBaseGUID({}));
  Flush();
}

int32_t TZnStoreBank::GetClusterSize() const {
  return comm_.ClusterSize();
}

int64_t TZnStoreBank::GetCapacity() const {
  return comm_.BankCapacity();
}

void TZnStoreBank::Test() {
  GetKindText();
  GetState();
  GetSavedValue();
  GetGUID();
  GetModCount();
}

void TZnStoreBank::CopyHeader(TZnStoreBank& source, int32_t copyKind) {
  SetKindText(source.GetKindText());
  SetState(source.GetState());
  SetGUID(source.GetGUID());
  SetModCount(source.GetModCount());
  if (copyKind == ckPlain) SetSavedValue(source.GetSavedValue());
  AssignHeader(source, copyKind);
}

std::string TZnStoreBank::ReadGUIDOfFile(std::string_view fileName, TZnsCommunicator& comm) {
  if (!FileExists(fileName)) return {};
  TZnStoreBank bank{std::string(fileName), comm};
  std::string guid = bank.GetGUID();
  bank.Close(0);
  return guid;
}

// --- Data area -------------------------------------------------------------------------

int64_t TZnStoreBank::GetDataSize() {
  OpenRead();
  // Kept while the file is open: no other process writes it (the lock), and every change
  // of its length goes through this object.
  if (dataSize_ < 0) dataSize_ = stream_->Size();
  return dataSize_;
}

int64_t TZnStoreBank::GetFileSize() {
  return GetDataSize() + kBankHeaderSize;
}

int64_t TZnStoreBank::GetPosition() {
  OpenRead();
  return stream_->Position();
}

void TZnStoreBank::SeekData(int64_t position) {
  OpenRead();
  if (position < 0 ||
      stream_->Seek(position, TSeekOrigin::soBeginning) != position + kBankHeaderSize) {
    RaiseError("Не удалось переместить указатель в потоке данных"_cp);
  }
}

void TZnStoreBank::SeekCluster(int64_t cluster, int64_t offset) {
  SeekData((cluster - 1) * GetClusterSize() + offset);
}

void TZnStoreBank::ReadBytes(void* buffer, int32_t count) {
  OpenRead();
  if (count > 0 && stream_->Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TZnStoreBank::WriteBytes(const void* buffer, int32_t count) {
  const int64_t position = GetPosition();
  OpenWrite();
  if (count > 0) WriteAtOffset(position + kBankHeaderSize, buffer, count);
  SeekData(position + (count > 0 ? count : 0));
}

void TZnStoreBank::ReadData(int64_t position, void* buffer, int32_t count) {
  OpenRead();
  if (position < 0) RaiseError("Не удалось переместить указатель в потоке данных"_cp);
  if (count > 0 && !ReadAtOffset(position + kBankHeaderSize, buffer, count)) {
    throw EReadError("Stream read error");
  }
}

void TZnStoreBank::WriteData(int64_t position, const void* buffer, int32_t count) {
  OpenWrite();
  if (position < 0) RaiseError("Не удалось переместить указатель в потоке данных"_cp);
  if (count > 0) WriteAtOffset(position + kBankHeaderSize, buffer, count);
}

void TZnStoreBank::SetFileLength(int64_t length) {
  OpenWrite();
  TFlushFileStream& file = *stream_->Stream;
  StoreFileLayer().SetLength(file.Handle(), fileName_, length);
  // As a cut of the stream leaves it: the position no further than the end.
  if (file.GetPosition() > length) file.Seek(length, TSeekOrigin::soBeginning);
  dataSize_ = length - kBankHeaderSize;
  // A cut or an extension is a change the next flush must bring to the disk.
  stream_->Stream->Unflushed += 1;
  modified_ = true;
}

void TZnStoreBank::SetDataSize(int64_t size) {
  if (GetDataSize() == size) return;
  SetFileLength(RoundUp(size + kBankHeaderSize, GetClusterSize()));
}

void TZnStoreBank::EnsureDataSize(int64_t size) {
  if (GetDataSize() < size) SetDataSize(size);
}

int64_t TZnStoreBank::GetClusterCount() {
  return GetDataSize() / GetClusterSize();
}

bool TZnStoreBank::IsValidCluster(int64_t cluster) {
  return cluster >= 1 && cluster <= GetClusterCount();
}

int64_t TZnStoreBank::GetUsableClusters() {
  return std::min<int64_t>(GetClusterCount(), comm_.DataClustersPerBank());
}

void TZnStoreBank::Touch() {
  if (modified_) return;
  OpenWrite();
  modified_ = true;
}

// --- Copies ----------------------------------------------------------------------------

void TZnStoreBank::CopyFrom(TZnStoreBank& source, int32_t copyKind) {
  if (copyKind != ckPlain && copyKind != ckCompress && copyKind != ckDecompress) {
    RaiseError("Запрошенный тип перемещения файлов не поддерживается."_cp);
  }
  source.Close(0);
  Close(0);
  if (copyKind == ckPlain) {
    comm_.CheckWritable();
    try {
      CopyFile(source.FileName(), fileName_, false);
      SyncPath(fileName_, O_RDONLY);
      SyncFolder(ExtractFileDir(fileName_));
      StoreFileLayer().Replaced(fileName_);
    } catch (const std::exception& e) {
      StoreFilesLog().Write(e.what());
      RaiseError("not CopyFile");
    }
    StoreFilesLog().Write("Файл скопирован: "_cp + source.FileName() + " -> " + fileName_);
    return;
  }
  // Until the header fields are copied at the end, the target's fields read as empty, and
  // before the file is made anew it carries the in-use mark: a copy cut short is never
  // taken for a sound bank.
  OpenWrite();
  SetDataSize(0);
  Close(kSavedValueOpen);
  if (copyKind == ckCompress) {
    TZnFileCompress target(fileName_, zcDefault, kBankHeaderSize);
    target.AppendFile(source.FileName(), kBankHeaderSize);
    target.Finish();
  } else {
    TZnFileDecompress compressed(source.FileName(), kBankHeaderSize);
    // A bank's data never exceeds its capacity by more than one record that starts
    // inside it.
    compressed.ExtractTo(fileName_, kBankHeaderSize,
                         comm_.BankSize() + kMaxRecordSize + kPrefixSize);
  }
  // The data area was written by the copy's own stream, which the flushes below bring to
  // the disk with the header.
  StoreFileLayer().Replaced(fileName_);
  CopyHeader(source, copyKind);
  Flush();
  SetSavedValue(source.GetSavedValue());
  Flush();
  CloseKeepingHeader();
}

// --- TZnCustomObjBank ------------------------------------------------------------------

void TZnCustomObjBank::ReadPrefix(int64_t cluster, TZnPrefix& prefix) {
  if (cluster == 0) RaiseError("AClaster = 0");
  uint8_t bytes[kPrefixSize];
  ReadData((cluster - 1) * GetClusterSize(), bytes, kPrefixSize);
  prefix = DecodePrefix(bytes);
}

void TZnCustomObjBank::CheckRecordSize(int64_t dataPosition, uint32_t size) {
  if (size > static_cast<uint32_t>(kMaxRecordSize) ||
      dataPosition + kPrefixSize + int64_t{size} > GetDataSize()) {
    RaiseError("Слишком большой объект"_cp);
  }
}

std::vector<uint8_t> TZnCustomObjBank::ReadRecordBytes(int64_t cluster, TZnPrefix& prefix) {
  ReadPrefix(cluster, prefix);
  const int64_t position = (cluster - 1) * GetClusterSize();
  CheckRecordSize(position, prefix.Size);
  std::vector<uint8_t> bytes(prefix.Size);
  ReadData(position + kPrefixSize, bytes.data(), static_cast<int32_t>(prefix.Size));
  return bytes;
}

TCellPtr TZnCustomObjBank::ReadRecord(int64_t cluster, TZnPrefix* prefixOut) {
  TZnPrefix prefix;
  ReadPrefix(cluster, prefix);
  const int64_t position = (cluster - 1) * GetClusterSize();
  CheckRecordSize(position, prefix.Size);
  if (prefix.Size < static_cast<uint32_t>(CELL_OBJ_MIN_SIZE)) {
    RaiseError("Размер объекта меньше минимального"_cp);
  }
  const int32_t size = static_cast<int32_t>(prefix.Size);
  TCellPtr record(CellCreate(CELL_NONE, nullptr, size - CELL_HEADER_SIZE));
  ReadData(position + kPrefixSize, record.get(), size);
  // The block came from the disk: its header must give the size that was read (the check
  // of the references trusts it), and its references are checked before anyone walks it.
  if ((GetU32(record.get()) & 0xFFFFFF) != prefix.Size) {
    RaiseError("Размер объекта в заголовке не совпадает с размером данных"_cp);
  }
  CellObjValidate(record.get());
  if (prefixOut) *prefixOut = prefix;
  return record;
}

void TZnCustomObjBank::WriteRecord(PCell cell, int64_t cluster, uint32_t expectedChecksum,
                                   uint32_t id) {
  WriteRecordOfSize(cell, CellObjSize(cell), cluster, expectedChecksum, id);
}

void TZnCustomObjBank::WriteRecordOfSize(PCell cell, int32_t size, int64_t cluster,
                                         uint32_t expectedChecksum, uint32_t id) {
  if (cluster == 0) RaiseError("AClaster = 0");
  if (!cell || !CellObjIsPacked(cell)) RaiseError("not ObjPAcked");
  // The prefix and the packed form in one write. A packed block may still carry cells no
  // longer reachable; the record holds exactly the packed form. Every byte of the buffer
  // is written below, so it is not cleared first.
  const std::size_t total = static_cast<std::size_t>(kPrefixSize) + static_cast<std::size_t>(size);
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(total);
  uint8_t* const bytes = buffer.get();
  uint8_t* data = bytes + kPrefixSize;
  if (CellGetSize(cell) != size) {
    CellObjPackTo(cell, data, size);
  } else {
    std::memcpy(data, cell, static_cast<std::size_t>(size));
  }
  const uint32_t checksum = BufferChecksum(data, size);
  if (expectedChecksum != 0 && expectedChecksum != checksum) {
    StoreFilesLog().Write(Format("расхождение в CRC объекта ID=%d"_cp, {id}));
  }
  const int64_t position = (cluster - 1) * GetClusterSize();
  const int64_t end = position + size + kPrefixSize;
  if (end > kLargeFileWarning) StoreFilesLog().Write("Запрошен слишком большой размер файла"_cp);
  // The length stays a whole number of clusters; with clusters of one byte (the journal)
  // the write itself makes it so, and the journal is never extended ahead of a record.
  if (GetClusterSize() > 1) EnsureDataSize(end);
  EncodePrefix(TZnPrefix{static_cast<uint32_t>(size), checksum, id}, bytes);
  WriteData(position, bytes, static_cast<int32_t>(total));
  MarkModified();
}

void TZnCustomObjBank::WritePrefix(int64_t cluster, const TZnPrefix& prefix) {
  if (cluster == 0) RaiseError("AClaster = 0");
  uint8_t bytes[kPrefixSize];
  EncodePrefix(prefix, bytes);
  WriteData((cluster - 1) * GetClusterSize(), bytes, kPrefixSize);
}

// --- Byte banks --------------------------------------------------------------------------

void TZnBytesBank::ReadAt(void* buffer, int32_t count, int64_t position) {
  if (position < 0 || position + count > GetDataSize()) {
    RaiseError("Попытка читать больше, чем есть"_cp);
  }
  ReadData(position, buffer, count);
}

void TZnBytesBank::WriteAt(const void* buffer, int32_t count, int64_t position) {
  EnsureDataSize(position + count);
  WriteData(position, buffer, count);
  MarkModified();
}

void TZnMapBank::BeforeClose(bool modified) {
  if (!modified) return;
  SetSaveCounter(GetSaveCounter() + 1);
  Flush();
}

void TZnMapBank::AssignHeader(TZnStoreBank& source, int32_t /*copyKind*/) {
  auto* other = dynamic_cast<TZnMapBank*>(&source);
  if (!other) AlgorithmicError("копирование заголовка карты из банка другого вида"_cp);
  TZnMapBank& map = *other;
  SetSaveCounter(map.GetSaveCounter());
  SetStoredClusterSize(map.GetStoredClusterSize());
  SetStoredClustersPerBank(map.GetStoredClustersPerBank());
  WriteField(kFieldDataBankCount, map.GetDataBankCount());
  WriteField(kFieldObjDatBankCount, map.GetObjDatBankCount());
  WriteField(kFieldListDatBankCount, map.GetListDatBankCount());
}

void TZnMapBank::Test() {
  TZnBytesBank::Test();
  GetSaveCounter();
  GetStoredClusterSize();
  GetStoredClustersPerBank();
  GetDataBankCount();
  GetObjDatBankCount();
  GetListDatBankCount();
}

void TZnMapBank::WriteCount(TBankField field, int32_t value) {
  if (ReadField(field) != value) WriteField(field, value);
}

}  // namespace zn
