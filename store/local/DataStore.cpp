/*
 * Stores objects and lists on disk in two ways: TUnitaryStore appends records to one data file and
 * finds them through two slot files, and TFileStore keeps one file per identifier. In the unitary
 * store each save or deletion appends a record and points the identifier's slot at it. Commit
 * makes the appended records valid by writing a new version and valid length into the data header,
 * while CancelCommit puts the slots back and cuts the file. The slot files are derived data:
 * opening compares their version and the file length with the data header and rebuilds them by
 * scanning when they disagree.
 */
#include "store/local/DataStore.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

using namespace unitary;

namespace {

constexpr std::string_view kIndexJobID = "C665B2C0-796A-47C3-91E0-90D9824061EE";
constexpr std::string_view kRebuildJobID = "FB3EC0E4-B109-486F-A07E-0089542BA77D";

void Log(std::string_view text) {
  DataStoreLog().Write(text);
}

// Long jobs count their steps in 32 bits.
int32_t JobSteps(int64_t value) {
  // A file of 3,000,000,000 bytes counts as 2147483647 steps instead of wrapping to a negative
  // number.
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// An identifier read from a record or given to the index: an object below 0x3FFFFFFF
// other than 0, or a list up to 0x7FFFFFFF.
void CheckId(uint32_t id) {
  // IDO_LIST_FIRST is both the list identifier a cleared store starts from and the largest value
  // accepted.
  if (id == 0 || id > IDO_LIST_FIRST) RaiseErrorFmt("Недопустимый идентификатор %u"_cp, {id});
}

}  // namespace

// --- TCustomDataStore ----------------------------------------------------------------------

void TCustomDataStore::SaveObject(uint32_t, PCell obj) {
  // Only counts; the stores call this from their own SaveObject and do the writing themselves.
  ++writtenCount_;
  writtenBytes_ += CellObjSize(obj);
}

void TCustomDataStore::Commit() {
  // The base commit is just a step of the version; a store that must put it on disk does so in
  // VersionChanged.
  SetDBState(DBState() + 1);
}

void TCustomDataStore::Clear() {
  nextListIDO_ = IDO_LIST_FIRST;
  nextObjIDO_ = 1;
  // Set directly and not through SetDBState, so VersionChanged does not run and nothing is written
  // for version 0.
  dbState_ = 0;
}

void TCustomDataStore::SaveObjectStamped(uint32_t id, PCell obj) {
  if (CellObjGetPropsSize(obj) < kStampedPropsSize) {
    RaiseErrorFmt("У объекта IDO=%u нет места для отметки версии"_cp, {id});
  }
  // The stamp is the version the next commit will create: at version 41 objects are stamped 42. It
  // goes into the third property word, where the scan reads it, and the caller's cell is changed
  // in place. The size check above keeps the write inside the properties.
  PutU32(CellObjGetProps(obj) + 8, DBState() + 1);
  SaveObject(id, obj);
}

void TCustomDataStore::SetDBState(uint32_t state) {
  if (state == dbState_) return;
  dbState_ = state;
  VersionChanged();
}

// --- TUnitaryDATFile -----------------------------------------------------------------------

TFileStream& TUnitaryDATFile::File() const {
  if (!file_) AlgorithmicError("индексный файл не открыт: "_cp + fileName_);
  return *file_;
}

// Returns the version stored at the last orderly close and sets it to 0 on disk while the file is
// in use. A process that ends without Close leaves the 0 behind, and the next Open then throws the
// slots away.
uint32_t TUnitaryDATFile::Open() {
  file_ = OpenOrCreate(fileName_);
  size_ = file_->Size();
  // A new file gets a header with version 0, so it takes the same path as an unreliable one below;
  // it has no slots to lose.
  if (size_ < kDatHeaderSize) {
    std::vector<uint8_t> header(kDatHeaderSize, 0);
    PutHeaderText(header, kDatTextOffset, kDatTextMax, kDatText);
    WriteAt(*file_, 0, header.data(), kDatHeaderSize);
    size_ = kDatHeaderSize;
  }
  uint8_t word[4];
  ReadAt(*file_, kDatStateOffset, word, sizeof word);
  const uint32_t state = GetU32(word);
  if (state == 0) {
    Log("Файл "_cp + fileName_ + " не надежен => самоликведируется"_cp);
    CutToHeader();
  }
  PutU32(word, 0);
  WriteAt(*file_, kDatStateOffset, word, sizeof word);
  // The 0 must be on disk before a slot changes, or a crash could leave altered slots under a
  // version that looks valid.
  file_->Flush();
  return state;
}

// With zeros set the version stays 0, so the next Open discards the slots. A second call does
// nothing, because the stream is already gone.
void TUnitaryDATFile::Close(bool zeros, uint32_t dbState, uint32_t recCount, uint32_t slotTotal) {
  if (!file_) return;
  // The slots reach the disk before the header says that they match the data.
  file_->Flush();
  uint8_t words[12] = {};
  if (!zeros) {
    PutU32(words + kDatStateOffset, dbState);
    PutU32(words + kDatRecCountOffset, recCount);
    PutU32(words + kDatSlotTotalOffset, slotTotal);
  }
  WriteAt(*file_, 0, words, sizeof words);
  file_->Flush();
  file_.reset();
}

uint32_t TUnitaryDATFile::SlotCount() const {
  if (size_ <= kDatHeaderSize) return 0;
  // The division ignores an incomplete slot at the end of the file.
  return static_cast<uint32_t>(
      std::min<int64_t>((size_ - kDatHeaderSize) / kDatSlotSize, std::numeric_limits<uint32_t>::max()));
}

int64_t TUnitaryDATFile::GetSlot(uint32_t slot) {
  if (slot == 0) AlgorithmicError("слот 0 индексного файла"_cp);
  // A slot beyond the end reads as 0, the same as an empty one, so callers need not know how long
  // the file is.
  if (slot > SlotCount()) return 0;
  uint8_t bytes[kDatSlotSize];
  ReadAt(File(), kDatHeaderSize + int64_t{kDatSlotSize} * (slot - 1), bytes, sizeof bytes);
  return GetI64(bytes);
}

void TUnitaryDATFile::SetSlot(uint32_t slot, int64_t offset) {
  if (slot == 0) AlgorithmicError("слот 0 индексного файла"_cp);
  // Slots count from 1: slot 1 lies right behind the header and slot 3 two slot sizes further. The
  // 64-bit factor keeps the product from overflowing for high slots.
  const int64_t at = kDatHeaderSize + int64_t{kDatSlotSize} * (slot - 1);
  uint8_t bytes[kDatSlotSize];
  PutI64(bytes, offset);
  // Writing past the end leaves zeros (empty slots) in between.
  WriteAt(File(), at, bytes, sizeof bytes);
  size_ = std::max(size_, at + kDatSlotSize);
}

void TUnitaryDATFile::CutToHeader() {
  // Removing the slots makes each identifier read as absent until the index is rebuilt.
  File().SetSize(kDatHeaderSize);
  size_ = kDatHeaderSize;
}

uint32_t TUnitaryDATFile::HeaderRecCount() {
  uint8_t word[4];
  ReadAt(File(), kDatRecCountOffset, word, sizeof word);
  return GetU32(word);
}

// --- TUnitaryDAT ---------------------------------------------------------------------------

TUnitaryDAT::TUnitaryDAT(const std::string& folder, bool tempIndex)
    : objects_(folder + "Objs.dat" + (tempIndex ? "tmp" : "")),
      lists_(folder + "Lists.dat" + (tempIndex ? "tmp" : "")) {}

TUnitaryDAT::~TUnitaryDAT() = default;

void TUnitaryDAT::Open() {
  const uint32_t objectsState = objects_.Open();
  const uint32_t listsState = lists_.Open();
  // Both files are closed with the same version, so a difference means that one of them was not
  // closed properly. The slots describe the data only together, hence both are emptied.
  if (objectsState != listsState) {
    CutBoth();
    DBState = 0;
  } else {
    DBState = objectsState;
  }
}

void TUnitaryDAT::Close(uint32_t dbState, uint32_t recCount) {
  // Suspended is set while a rebuild is incomplete; closing then writes zeros, and half-built
  // slots are not taken for good ones later.
  const uint32_t total = ObjectSlots() + ListSlots();
  objects_.Close(Suspended, dbState, recCount, total);
  lists_.Close(Suspended, dbState, recCount, total);
}

void TUnitaryDAT::CutBoth() {
  objects_.CutToHeader();
  lists_.CutToHeader();
}

TUnitaryDATFile& TUnitaryDAT::FileOf(uint32_t id) {
  CheckId(id);
  // Objects and lists are numbered separately, so slot 1 exists in both files and the kind decides
  // which one is meant.
  return IdoIsObject(id) ? objects_ : lists_;
}

int64_t TUnitaryDAT::GetOffset(uint32_t id) {
  return FileOf(id).GetSlot(IdoSlot(id));
}

void TUnitaryDAT::SetOffset(uint32_t id, int64_t offset) {
  FileOf(id).SetSlot(IdoSlot(id), offset);
}

bool TUnitaryDAT::DeleteFiles() {
  bool ok = true;
  // A file that does not exist counts as deleted, and the second is tried even if the first fails.
  for (const TUnitaryDATFile* file : {&objects_, &lists_}) {
    if (FileExists(file->FileName()) && !DeleteFile(file->FileName())) ok = false;
  }
  return ok;
}

// --- TUnitaryStore: opening ----------------------------------------------------------------

TUnitaryStore::TUnitaryStore(std::string fileName, bool tempIndex)
    : fileName_(std::move(fileName)), tempIndex_(tempIndex) {
  index_ = std::make_unique<TUnitaryDAT>(ExtractFilePath(fileName_), tempIndex_);
  // Has to come before Reopen: a compaction that stopped between its two renames left the finished
  // file under the "new" name, and Reopen would otherwise open the old data.
  FinishRename();
  Reopen();
}

// No exception may leave the destructor, so a failed close is only logged. Uncommitted records
// stay in the data file here; the next opening finds them past the valid length and cuts them off.
TUnitaryStore::~TUnitaryStore() {
  try {
    index_->Close(DBState(), recCount_);
  } catch (const std::exception& e) {
    Log("Индекс не закрыт: "_cp + e.what());
  }
}

TFileStream& TUnitaryStore::Data() const {
  if (!data_) AlgorithmicError("файл данных не открыт: "_cp + fileName_);
  return *data_;
}

// The order matters. Conversion supplies the version that CheckTail compares with the index,
// CheckTail may rebuild the slots that TakeNextIds counts, and the record count is read from the
// slot header only after a rebuild has stored it there.
void TUnitaryStore::Reopen() {
  CheckValidLength();
  OpenStream();
  index_->Open();
  if (formatTag_ != kFormatTag) ConvertOldFormat();
  SetDBStateDirect(headerVersion_);
  CheckTail();
  TakeNextIds();
  recCount_ = index_->Objects().HeaderRecCount();
  committedRecCount_ = recCount_;
  pending_.clear();
}

// A current-format file shorter than its valid length lost committed records: it is
// refused before anything rewrites a file, instead of being padded with zeros.
void TUnitaryStore::CheckValidLength() {
  const int64_t size = FileSizeOf(fileName_);
  // A file too short for these fields is left to OpenStream, which writes a fresh header.
  if (size < kDataCommitHeaderSize) return;
  TFileStream file(fileName_, fmOpenRead | fmShareDenyNone);
  uint8_t head[kDataCommitHeaderSize];
  ReadAt(file, 0, head, sizeof head);
  // Old-format files have no valid length to check.
  if (GetU32(head) != kFormatTag) return;
  const int64_t valid = GetI64(head + kDataValidLengthOffset);
  // With 100000 bytes declared valid, a file of 99000 is refused, while one of 101000 passes and
  // has its last 1000 bytes removed by CheckTail.
  if (valid < kDataHeaderSize || valid > size) {
    RaiseErrorFmt(
        "Файл данных %s поврежден: размер файла %d байт, достоверная длина %d байт. Воспользуйтесь архивом."_cp,
        {fileName_, size, valid});
  }
}

void TUnitaryStore::OpenStream() {
  data_ = OpenOrCreate(fileName_);
  // A new file, or one cut to nothing by Clear, starts at version 0 with the header as its whole
  // valid length.
  if (data_->Size() < kDataHeaderSize) {
    const std::vector<uint8_t> header = FreshDataHeader(0, kDataHeaderSize);
    WriteAt(*data_, 0, header.data(), kDataHeaderSize);
    data_->Flush();
  }
  uint8_t head[kDataCommitHeaderSize];
  ReadAt(*data_, 0, head, sizeof head);
  formatTag_ = GetU32(head);
  headerVersion_ = GetU32(head + kDataVersionOffset);
  validLength_ = GetI64(head + kDataValidLengthOffset);
}

void TUnitaryStore::CloseStream() {
  data_.reset();
}

void TUnitaryStore::ConvertOldFormat() {
  Log("Файл ДАННЫХ будет конвертирован в новую версию..."_cp);
  try {
    // The old header began with the data version; its other bytes are dropped.
    const uint32_t version = formatTag_;
    const int64_t size = Data().Size();
    const std::vector<uint8_t> header = FreshDataHeader(version, size);
    // Only the header area is rewritten, so the records keep their offsets. The entire file counts
    // as valid, because the old header said nothing about its length.
    WriteAt(Data(), 0, header.data(), kDataHeaderSize);
    Data().Flush();
    formatTag_ = kFormatTag;
    headerVersion_ = version;
    validLength_ = size;
    Log("Файл данных успешно конвертирован."_cp);
  } catch (...) {
    Log("Ошибка при конвертировании файла данных!"_cp);
    throw;
  }
}

void TUnitaryStore::CheckTail() {
  const int64_t size = Data().Size();
  if (size != validLength_) {
    Log(Format("Хвост файла данных ненадежен, отбраковывается %f байт"_cp,
               {static_cast<double>(size - validLength_)}));
    // Slots may point into the part that is removed, so they are dropped first. This also makes
    // the rebuild below run.
    index_->CutBoth();
    Data().SetSize(validLength_);
    Data().Flush();
  }
  // Slots written for another version of the data may point to outdated records.
  if (index_->DBState != DBState()) index_->CutBoth();
  if (index_->OnlyHeaders()) {
    RebuildIndex();
    // Closing stores the version and the record count in the slot headers; opening again reads
    // them back and marks the files as in use.
    index_->Close(DBState(), recCount_);
    index_->Open();
  }
}

// The next identifier of each kind follows the last slot. Deleted identifiers keep theirs, since a
// deletion record occupies it, so they are not handed out again while the slot remains.
void TUnitaryStore::TakeNextIds() {
  SetNextObjIDO(IdoMake(idtObject, index_->ObjectSlots() + 1));
  SetNextListIDO(IdoMake(idtList, index_->ListSlots() + 1));
}

// Second half of the swap that ends a compaction, also run at start-up. Without the "new" file
// there is nothing to finish.
void TUnitaryStore::FinishRename() {
  const std::string swapped = fileName_ + "new";
  if (!FileExists(swapped)) return;
  // The rename replaces the old file in one step.
  if (!RenameFile(swapped, fileName_)) RaiseError("not RenameFile 1");
}

// --- TUnitaryStore: records ----------------------------------------------------------------

int32_t TUnitaryStore::ReadRecordAt(int64_t offset) {
  // Leaves the record in buffer_, which the next read or save overwrites, so callers use it at
  // once. A smaller offset would point into the file header and cannot be a record.
  if (offset < kDataHeaderSize) {
    RaiseErrorFmt("Смещение записи %d вне области записей файла %s"_cp, {offset, fileName_});
  }
  const int32_t size = ReadRecord(Data(), offset, buffer_);
  // Ensures that the identifier, the second word and the stamp can be read from the buffer.
  if (CellObjGetPropsSize(buffer_.data()) < kStampedPropsSize) {
    RaiseErrorFmt("Запись по смещению %d в файле %s без отметки версии"_cp, {offset, fileName_});
  }
  return size;
}

int32_t TUnitaryStore::ScanRecordAt(int64_t offset, uint32_t& id, uint32_t& stamp) {
  int32_t size;
  try {
    size = ReadRecordAt(offset);
  } catch (...) {
    ShowMessage("Данные повреждены. Воспользуйтесь архивом."_cp);
    throw;
  }
  // Property word 0 is the identifier and word 2 the stamp; word 1 carries the marker in deletion
  // records.
  id = RecordWord(buffer_, 0);
  stamp = RecordWord(buffer_, 2);
  CheckId(id);
  return size;
}

// Reads just the start of a record and leaves buffer_ alone. Three 4-byte fields precede the
// properties, so the stamp, their third word, is at 12 + 8 = 20.
uint32_t TUnitaryStore::StampAt(int64_t offset) {
  // Header, root reference, property cell header and the three stamped words.
  uint8_t head[12 + kStampedPropsSize];
  ReadAt(Data(), offset, head, sizeof head);
  // The low three bytes of a cell header are its size including the 4 header bytes; the top byte
  // is masked off.
  if ((GetU32(head + 8) & 0xFFFFFF) < 4 + kStampedPropsSize) {
    RaiseErrorFmt("Запись по смещению %d в файле %s без отметки версии"_cp, {offset, fileName_});
  }
  return GetU32(head + 20);
}

void TUnitaryStore::Append(const uint8_t* bytes, int32_t size, uint32_t id) {
  const int64_t at = Data().Size();
  // The record is written before the slot, so the slot does not point to bytes that failed to be
  // written.
  WriteAt(Data(), at, bytes, size);
  // Only the offset from before the first change is kept. If a slot goes from 1000 to 5000 and
  // then 7000 without a commit, pending_ still holds 1000, the value to return to.
  if (pending_.find(id) == pending_.end()) pending_[id] = index_->GetOffset(id);
  index_->SetOffset(id, at);
  // Counts records and not identifiers, so replaced ones are included; Optimize relies on that.
  ++recCount_;
}

TCellPtr TUnitaryStore::LoadObject(uint32_t id) {
  int64_t offset = index_->GetOffset(id);
  // After a failed read the offset is fetched again and tried once more; a second failure reaches
  // the caller. An empty slot and a deletion record both give nil.
  for (int attempt = 0;; ++attempt) {
    if (offset == 0) return nullptr;
    try {
      const int32_t size = ReadRecordAt(offset);
      if (IsDeletionRecord(buffer_)) return nullptr;
      return TCellPtr(CellObjFromBuffer(buffer_.data(), size));
    } catch (...) {
      if (attempt > 0) throw;
      offset = index_->GetOffset(id);
    }
  }
}

void TUnitaryStore::SaveObject(uint32_t id, PCell obj) {
  CheckId(id);
  TCustomDataStore::SaveObject(id, obj);
  const int32_t size = CellObjSize(obj);
  if (size > CELL_MAX_SIZE) {
    RaiseError("Размер копируемого объекта превышает максимальный для ячейки"_cp);
  }
  // The buffer only grows, so it may be longer than the record and the size is passed along
  // separately.
  if (buffer_.size() < static_cast<std::size_t>(size)) buffer_.resize(size);
  CellObjPackTo(obj, buffer_.data(), size);
  Append(buffer_.data(), size, id);
}

void TUnitaryStore::DeleteObject(uint32_t id) {
  // Without a slot there is nothing to delete, and no record is written.
  if (index_->GetOffset(id) == 0) return;
  TCellPtr record(CellObjAlloc(kDeletionRecordType, kStampedPropsSize));
  uint8_t* props = CellObjGetProps(record.get());
  PutU32(props, id);
  // The deletion is itself a record. Emptying the slot alone would not last, because an index
  // rebuild scans the data and would bring the object back.
  PutU32(props + 4, kDeletionMarker);
  PutU32(props + 8, DBState() + 1);
  Append(record.get(), kDeletionRecordSize, id);
}

void TUnitaryStore::Commit() {
  const uint32_t state = DBState() + 1;
  // The records must be on disk before the header declares them valid; the second flush then
  // completes the commit. If the process stops in between, the old valid length still holds and
  // the new records are cut off at the next opening.
  Data().Flush();
  const int64_t size = Data().Size();
  uint8_t head[kDataCommitHeaderSize];
  PutU32(head, formatTag_);
  PutU32(head + kDataVersionOffset, state);
  PutI64(head + kDataValidLengthOffset, size);
  WriteAt(Data(), 0, head, sizeof head);
  Data().Flush();
  headerVersion_ = state;
  validLength_ = size;
  pending_.clear();
  committedRecCount_ = recCount_;
  // Last, since it triggers VersionChanged and the members should already describe the committed
  // file.
  SetDBState(state);
}

void TUnitaryStore::CancelCommit() {
  // An identifier that had no record before gets its 0 back. The slots are restored before the
  // file is cut, so none is left pointing past its end.
  for (const auto& [id, offset] : pending_) index_->SetOffset(id, offset);
  pending_.clear();
  if (Data().Size() != validLength_) Data().SetSize(validLength_);
  recCount_ = committedRecCount_;
}

// --- TUnitaryStore: whole-file operations --------------------------------------------------

void TUnitaryStore::Clear() {
  TCustomDataStore::Clear();
  // An empty file makes Reopen write a fresh header, and closing the index with version 0 makes it
  // drop the slots of the old data.
  Data().SetSize(0);
  CloseStream();
  index_->Close(0, 0);
  Reopen();
}

void TUnitaryStore::BackupTo(const std::string& folder) {
  // The data stream is closed for the copy and opened again whether or not that succeeds. The slot
  // files are not copied, as they can be rebuilt from the data.
  CloseStream();
  try {
    CopyFileToFolder(fileName_, folder);
  } catch (...) {
    OpenStream();
    throw;
  }
  OpenStream();
}

void TUnitaryStore::CutToVersion(uint32_t version) {
  Rebuild(version);
  // Rebuild leaves the data stream closed. Opening it reads the limit as the new header version,
  // and the identifiers are taken anew because slots of later objects are gone.
  OpenStream();
  SetDBStateDirect(headerVersion_);
  TakeNextIds();
}

void TUnitaryStore::Optimize() {
  if (recCount_ == 0) return;
  // Slots divided by records shows how much of the file is still current: 600 slots for 1000
  // records give 0.6 and a compaction, 800 give 0.8 and none. The check for 0 records above avoids
  // a division by zero.
  const double ratio = static_cast<double>(index_->ObjectSlots() + index_->ListSlots()) / recCount_;
  if (ratio >= 0.7) return;
  Rebuild(std::nullopt);
  OpenStream();
}

void TUnitaryStore::RebuildIndex() {
  // Stays set if the scan throws, so that the index is closed as unreliable and not with half its
  // slots.
  index_->Suspended = true;
  const uint32_t started = GetTickCount();
  const int64_t end = Data().Size();
  TLongJob job(kIndexJobID, "Индексация"_cp, ljkCounted, 0, JobSteps(end));
  Log("Пересборка DAT файлов..."_cp);
  try {
    index_->CutBoth();
    recCount_ = 0;
    // Records follow each other without gaps, so the size of one gives the offset of the next.
    for (int64_t offset = kDataHeaderSize; offset < end;) {
      const int64_t start = offset;
      uint32_t id;
      uint32_t stamp;
      const int32_t size = ScanRecordAt(start, id, stamp);
      if (job.Due(200)) job.SetProgress(JobSteps(start), "");
      if (++recCount_ % 50000 == 0) Log("n=" + UIntToStr(recCount_));
      const int64_t current = index_->GetOffset(id);
      if (current == 0) {
        index_->SetOffset(id, start);
      } else if (stamp > StampAt(current)) {
        index_->SetOffset(id, start);
      } else {
        Log("Необъяснимая ситуация 1"_cp);
      }
      offset = start + size;
    }
  } catch (...) {
    Log("Ошибка при пересборке DAT файлов!!!"_cp);
    throw;
  }
  Log(Format("Пересборка DAT файлов завершена за %d мсек"_cp, {TickDiff(started, GetTickCount())}));
  index_->Suspended = false;
}

// Compaction: the current record of every slot, objects then lists, into a new file
// that is swapped in. With a limit only records stamped at or below it count, the
// newest of them per identifier, and the new file's version is the limit.
void TUnitaryStore::Rebuild(std::optional<uint32_t> limit) {
  // Uncommitted records must not become part of the compacted file.
  CancelCommit();
  Log("Пересборка файла данных ..."_cp);
  if (limit) Log("Задано ограничение ValidBDVersion = "_cp + UIntToStr(*limit));
  const std::string tmpName = fileName_ + "tmp";
  // The remains of an interrupted compaction are removed; a file under this name is never taken
  // for finished.
  if (FileExists(tmpName) && !DeleteFile(tmpName)) RaiseError("not DeleteFile");
  TUnitaryDAT tmpIndex(ExtractFilePath(fileName_), true);
  if (!tmpIndex.DeleteFiles()) RaiseError("not DeleteFile");

  // Without a limit the live slots already name the current records. With one they may point to
  // records that are too new, so a temporary index is filled by its own scan.
  TUnitaryDAT* source = index_.get();
  if (limit) {
    tmpIndex.Open();
    const int64_t end = Data().Size();
    for (int64_t offset = kDataHeaderSize; offset < end;) {
      uint32_t id;
      uint32_t stamp;
      const int32_t size = ScanRecordAt(offset, id, stamp);
      if (stamp <= *limit) {
        const int64_t current = tmpIndex.GetOffset(id);
        // With a limit of 40 and stamps 38, 40 and 43 for one identifier, 43 is skipped and 40
        // replaces 38. Of two equal stamps the later record in the file wins.
        if (current == 0 || StampAt(current) <= stamp) tmpIndex.SetOffset(id, offset);
      }
      offset += size;
    }
    source = &tmpIndex;
  }

  {
    // The block closes the new file before it is renamed. Its first header only reserves the
    // space; the real one is written once the end is known.
    TFileStream tmp(tmpName, fmCreate);
    const std::vector<uint8_t> fresh = FreshDataHeader(0, kDataHeaderSize);
    WriteAt(tmp, 0, fresh.data(), kDataHeaderSize);
    const uint32_t objectSlots = source->ObjectSlots();
    const uint32_t listSlots = source->ListSlots();
    TLongJob job(kRebuildJobID, "Пересборка файлa данных"_cp, ljkCounted, 0,
                 JobSteps(int64_t{objectSlots} + listSlots));
    int64_t end = kDataHeaderSize;
    auto copySlots = [&](int32_t kind, uint32_t slots, int64_t jobBase) {
      for (uint32_t n = 1; n <= slots; ++n) {
        const int64_t offset = source->GetOffset(IdoMake(kind, n));
        // Deletion records are copied like others, so a deleted identifier keeps its slot in the
        // new file.
        if (offset != 0) {
          const int32_t size = ReadRecordAt(offset);
          WriteAt(tmp, end, buffer_.data(), size);
          end += size;
        }
        if (n % 500 == 0) Log("ID = " + UIntToStr(n));
        if (job.Due(50)) job.SetProgress(JobSteps(jobBase + n), "");
      }
    };
    Log("Объекты данных"_cp);
    copySlots(idtObject, objectSlots, 0);
    Log("Списки данных"_cp);
    copySlots(idtList, listSlots, objectSlots);
    Log("Заголовки"_cp);
    std::vector<uint8_t> header(kDataHeaderSize);
    // The old header is the base, so its other fields carry over; only the valid length and, with
    // a limit, the version change.
    ReadAt(Data(), 0, header.data(), kDataHeaderSize);
    PutI64(header.data() + kDataValidLengthOffset, end);
    if (limit) PutU32(header.data() + kDataVersionOffset, *limit);
    WriteAt(tmp, 0, header.data(), kDataHeaderSize);
    tmp.Flush();
  }
  // The temporary slot files have to be closed before they are deleted below; their record count
  // is not used again.
  if (limit) tmpIndex.Close(*limit, 0);

  CloseStream();
  // The old offsets do not fit the new file. Emptying the slots before the swap means that a stop
  // from here on leads to a rebuild instead of wrong reads.
  index_->CutBoth();
  // The "new" name marks a complete file. If the process ends after this rename, the next start
  // finishes the swap.
  if (!RenameFile(tmpName, fileName_ + "new")) RaiseError("not RenameFile 1");
  FinishRename();
  tmpIndex.DeleteFiles();
  OpenStream();
  RebuildIndex();
  committedRecCount_ = recCount_;
  // The callers open the stream again, which also reads the new header into the members.
  CloseStream();
}

// --- TFileStore ----------------------------------------------------------------------------

namespace {

// The number with zeros in front up to the width; a longer number gets none.
std::string ZeroPadded(uint32_t number, std::size_t width) {
  std::string digits = UIntToStr(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

const char* KindFolder(uint32_t id) {
  return IdoIsObject(id) ? "Objects" : "Lists";
}

}  // namespace

TFileStore::TFileStore(std::string folder) : folder_(std::move(folder)) {
  // Paths are built by plain joining, so the folder must end in a delimiter.
  if (folder_.empty() || !IsPathDelimiter(folder_.back())) folder_ += '\\';
  if (!ForceDirectories(folder_)) {
    throw EInOutError(Format("Cannot create folder \"%s\"", {folder_}));
  }
  const std::string stateFile = folder_ + "dbstate";
  if (FileExists(stateFile)) {
    TFileStream file(stateFile, fmOpenRead | fmShareDenyNone);
    uint8_t word[4];
    ReadAt(file, 0, word, sizeof word);
    SetDBStateDirect(GetU32(word));
  }
  Log("НЕ РЕАЛИЗОВАНО"_cp);
  Log("НЕ РЕАЛИЗОВАНО"_cp);
  TakeNextIds();
}

std::string TFileStore::ObjectPath(uint32_t id) const {
  CheckId(id);
  // Slot 70000 becomes 000\001\273\000070000.zno. The shifts are not masked, so a folder name can
  // exceed three digits: slot 1000000 has 3906 at the third level.
  const uint32_t q = IdoSlot(id);
  return folder_ + KindFolder(id) + "\\" + ZeroPadded(q >> 24, 3) + "\\" + ZeroPadded(q >> 16, 3) +
         "\\" + ZeroPadded(q >> 8, 3) + "\\" + ZeroPadded(q, 9) + ".zno";
}

// Without this a restarted store would hand out identifiers that already have files.
void TFileStore::TakeNextIds() {
  for (int32_t kind : {idtObject, idtList}) {
    uint32_t highest = 0;
    const std::string root = folder_ + (kind == idtObject ? "Objects" : "Lists");
    std::vector<std::string> folders{root};
    // Each round replaces the folders by their subfolders; after three rounds the list holds those
    // with the object files.
    for (int level = 0; level < 3; ++level) {
      std::vector<std::string> next;
      for (const std::string& folder : folders) {
        std::vector<TDirEntry> entries;
        ListDirectory(folder, entries);
        for (const TDirEntry& entry : entries)
          if (entry.IsDir) next.push_back(folder + "\\" + entry.Name);
      }
      folders = std::move(next);
    }
    for (const std::string& folder : folders) {
      std::vector<TDirEntry> entries;
      ListDirectory(folder, entries);
      for (const TDirEntry& entry : entries) {
        // The file name is the slot number, so "000070000.zno" reads as 70000. Other names and
        // numbers from IDO_OBJECT_LIMIT up are passed over; with no files at all the first
        // identifier uses slot 1.
        int64_t slot = 0;
        if (!entry.IsDir && ExtractFileExt(entry.Name) == ".zno" &&
            TryStrToInt64(ChangeFileExt(entry.Name, ""), slot) && slot > highest &&
            slot < IDO_OBJECT_LIMIT) {
          highest = static_cast<uint32_t>(slot);
        }
      }
    }
    if (kind == idtObject) {
      SetNextObjIDO(IdoMake(idtObject, highest + 1));
    } else {
      SetNextListIDO(IdoMake(idtList, highest + 1));
    }
  }
}

void TFileStore::VersionChanged() {
  uint8_t word[4];
  PutU32(word, DBState());
  // Runs at each version change, so the constructor finds the last committed version after a
  // restart.
  WriteFileAtomic(folder_ + "dbstate", word, sizeof word);
}

TCellPtr TFileStore::LoadObject(uint32_t id) {
  const std::string path = ObjectPath(id);
  // A deleted or never stored object has no file: the store has none.
  if (!FileExists(path)) return nullptr;
  return TCellPtr(CellObjLoadFromFile(path));
}

void TFileStore::SaveObject(uint32_t id, PCell obj) {
  TCustomDataStore::SaveObject(id, obj);
  const std::string path = ObjectPath(id);
  // The folder levels are made on demand, when the first object that needs them is saved.
  if (!ForceDirectories(ExtractFileDir(path))) {
    throw EInOutError(Format("Cannot create folder \"%s\"", {ExtractFileDir(path)}));
  }
  CellObjSaveToFile(obj, path);
}

void TFileStore::DeleteObject(uint32_t id) {
  // The result is ignored, so deleting an object that has no file is not an error.
  DeleteFile(ObjectPath(id));
}

void TFileStore::Clear() {
  // Resets the counters and the version in memory; the saved version goes away with the folder.
  TCustomDataStore::Clear();
  if (DirectoryExists(folder_)) RemoveDirEx(ExcludeTrailingPathDelimiter(folder_));
  // The version file is written into the folder at the next commit.
  if (!ForceDirectories(folder_)) {
    throw EInOutError(Format("Cannot create folder \"%s\"", {folder_}));
  }
}

void TFileStore::BackupTo(const std::string&) {
  RaiseError("не реализовано"_cp);
}

void TFileStore::CutToVersion(uint32_t) {
  RaiseError("не реализовано"_cp);
}

// --- Registration --------------------------------------------------------------------------

void RegisterDataStore() {
  // Messages passed to Log above go to this shared log, which UnregisterDataStore closes.
  DataStoreLog().Open();
}

void UnregisterDataStore() {
  DataStoreLog().Close();
}

}  // namespace zn
