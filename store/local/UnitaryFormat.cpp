/*
 * Builds the file headers, opens the store files under a lock and reads, checks and copies what
 * lies in them. A store opens its stream with OpenOrCreate and passes it to the positioned reads
 * and writes, which seek on each call, so they don't depend on where the stream stood before but
 * do move it. ReadRecord must have checked a buffer before RecordWord or IsDeletionRecord looks
 * into it, because those follow the sizes stored in the record.
 */
#include "store/local/UnitaryFormat.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn::unitary {

namespace {

constinit TUnitLog gDataStoreLog("DataStore");

}  // namespace

TUnitLog& DataStoreLog() {
  return gDataStoreLog;
}

std::string DataHeaderText() {
  return "Zen Bar Unitary Data Store Version = " + UIntToStr(kFormatTag);
}

void PutHeaderText(std::vector<uint8_t>& header, int32_t offset, int32_t max,
                   std::string_view text) {
  // The header must already span offset + 1 + max bytes. The data file text ends exactly at its
  // header's end: 116 + 1 + 88 = 205.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), max));
  header[offset] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, header.begin() + offset + 1);
}

std::vector<uint8_t> FreshDataHeader(uint32_t version, int64_t validLength) {
  std::vector<uint8_t> header(kDataHeaderSize, 0);
  PutU32(header.data(), kFormatTag);
  PutU32(header.data() + kDataVersionOffset, version);
  PutI64(header.data() + kDataValidLengthOffset, validLength);
  PutHeaderText(header, kDataTextOffset, kDataTextMax, DataHeaderText());
  return header;
}

std::unique_ptr<TFileStream> OpenOrCreate(const std::string& fileName) {
  auto file = FileExists(fileName)
                  ? std::make_unique<TFileStream>(fileName, fmOpenReadWrite | fmShareExclusive)
                  : std::make_unique<TFileStream>(fileName, fmCreate);
  // The file is not shared: another process, or another open in this one, holds the
  // lock while it uses the file.
  if (::flock(file->Handle(), LOCK_EX | LOCK_NB) != 0) {
    // LOCK_NB makes a held lock fail at once instead of waiting. The lock belongs to the open
    // handle, so it lasts as long as the returned stream keeps the file open.
    if (errno == EWOULDBLOCK) RaiseErrorFmt("Файл %s уже используется"_cp, {fileName});
    RaiseLastOSError(fileName);
  }
  return file;
}

void ReadAt(TFileStream& file, int64_t offset, void* buffer, int32_t count) {
  if (file.Seek(offset, TSeekOrigin::soBeginning) != offset) {
    throw EReadError(Format("Cannot seek to %d in \"%s\"", {offset, file.FileName()}));
  }
  file.ReadBuffer(buffer, count);
}

void WriteAt(TFileStream& file, int64_t offset, const void* buffer, int32_t count) {
  if (file.Seek(offset, TSeekOrigin::soBeginning) != offset) {
    throw EWriteError(Format("Cannot seek to %d in \"%s\"", {offset, file.FileName()}));
  }
  file.WriteBuffer(buffer, count);
}

int32_t ReadRecord(TFileStream& file, int64_t offset, std::vector<uint8_t>& buffer) {
  uint8_t head[4];
  ReadAt(file, offset, head, sizeof head);
  // The top byte of the word is not part of the size: 0x01000018 gives 24. The bounds are checked
  // before the buffer grows or the whole record is read.
  const auto size = static_cast<int32_t>(GetU32(head) & 0xFFFFFF);
  if (size == 0) RaiseError("ObjSize = 0");
  if (size < CELL_OBJ_MIN_SIZE || size > CELL_MAX_SIZE) {
    RaiseErrorFmt("Недопустимый размер записи %d по смещению %d в файле %s"_cp,
                  {size, offset, file.FileName()});
  }
  // A buffer that held a longer record keeps its old bytes behind this one, so callers must go by
  // the returned size, not by buffer.size().
  if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(size);
  ReadAt(file, offset, buffer.data(), size);
  try {
    CellObjValidate(buffer.data());
  } catch (const EZnException& e) {
    RaiseErrorFmt("Запись по смещению %d в файле %s повреждена: %s"_cp,
                  {offset, file.FileName(), e.Message()});
  }
  return size;
}

uint32_t RecordWord(const std::vector<uint8_t>& record, int32_t n) {
  PCell block = const_cast<uint8_t*>(record.data());
  // Word n needs 4 * (n + 1) property bytes: word 2 needs 12. A 0 can therefore also mean that the
  // word is absent.
  if (CellObjGetPropsSize(block) < 4 * (n + 1)) return 0;
  return GetU32(CellObjGetProps(block) + 4 * n);
}

bool IsDeletionRecord(const std::vector<uint8_t>& record) {
  PCell block = const_cast<uint8_t*>(record.data());
  // All four conditions must hold, since word 1 of an ordinary record is the model word and the
  // marker value alone would not settle it.
  return CellGetType(block) == kDeletionRecordType && CellGetSize(block) == kDeletionRecordSize &&
         CellObjGetPropsSize(block) == kStampedPropsSize && RecordWord(record, 1) == kDeletionMarker;
}

void CopyFileToFolder(const std::string& fileName, const std::string& folder) {
  try {
    if (!ForceDirectories(folder)) RaiseErrorFmt("not ForceDirectories %s", {folder});
    CopyFileTo(fileName, IncludeTrailingPathDelimiter(folder) + ExtractFileName(fileName), true);
  } catch (const std::exception& e) {
    // The paths and the cause go only to the log; the caller gets the general message.
    gDataStoreLog.Write(Format("%s -> %s: %s", {fileName, folder, std::string_view(e.what())}));
    RaiseError("не удалось копировать файл"_cp);
  }
}

}  // namespace zn::unitary
