/*
 * Appends text values to named store files and reads them back by the file position that the save
 * returned as the ID. One process-wide state under a lock holds both folders and at most one open
 * file; using another name closes the previous one. A record is its length in eight characters,
 * the value and a line feed, and a read first checks for the line feed that precedes the record.
 * Archiving and unarchiving close the open file, then compress or restore the named one between
 * the two folders.
 */
#include "script/library/valuestore/ValueStore.h"

#include <memory>
#include <mutex>

#include "foundation/Errors.h"
#include "foundation/FileStreams.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "store/standard/ZnFileCompress.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ValueStore");

void Log(std::string_view text) {
  gLog.WriteOrByName(text);
}

// The header record: an empty value.
constexpr std::string_view kHeaderRecord = "0       \n";
constexpr int32_t kLengthWidth = 8;

struct TValueStoreState {
  std::recursive_mutex lock;
  // Guarded by lock:
  std::string storeFolder;
  std::string archiveFolder;
  std::unique_ptr<TFlushFileStream> file;
  std::string fileName;  // the store name the file was opened for
};

TValueStoreState& State() {
  static TValueStoreState state;
  return state;
}

// Under the lock.
void CloseFile(TValueStoreState& state) {
  state.file.reset();
  state.fileName.clear();
}

// Opens the store file of the name, or keeps the one open for it; with create a missing
// file is made with its header record. Under the lock.
bool ValueStoreOpen(TValueStoreState& state, std::string_view name, bool create) {
  if (state.file && state.fileName == name) return true;
  CloseFile(state);
  const std::string path = ConcatPath(state.storeFolder, name);
  try {
    std::unique_ptr<TFlushFileStream> file;
    if (FileExists(path)) {
      file = std::make_unique<TFlushFileStream>(path, fmOpenReadWrite | fmShareExclusive);
    } else {
      if (!create) return false;
      file = std::make_unique<TFlushFileStream>(path, fmCreate);
      // These nine bytes end in the line feed that the first saved record, at ID 9, needs before
      // it.
      file->WriteBuffer(kHeaderRecord.data(), static_cast<int32_t>(kHeaderRecord.size()));
      Log("value store file created: " + path);
    }
    state.file = std::move(file);
    state.fileName = name;
    return true;
  } catch (const std::exception& e) {
    // An error while opening becomes false here: a save then tries again, a read returns an empty
    // text.
    Log("value open file: " + path + " error:" + e.what());
    return false;
  }
}

std::string ArchivePath(const TValueStoreState& state, std::string_view name) {
  return ConcatPath(state.archiveFolder, name);
}

// Reads the record at the ID from the open file; empty with the log line when it cannot.
std::string ReadRecord(TFlushFileStream& file, int64_t id) {
  const std::string idText = IntToStr(id);
  // With "abc" saved at ID 9, position 8 holds the line feed, 9 to 16 the padded length "3", and
  // the value starts at 17.
  if (file.Seek(id - 1, TSeekOrigin::soBeginning) != id - 1) {
    Log("can-t seek to id=" + idText);
    return {};
  }
  char magic = 0;
  if (file.Read(&magic, 1) != 1) {
    Log("can-t read 1 byte for id=" + idText);
    return {};
  }
  if (magic != '\n') {
    Log("magic byte incorrect for id=" + idText);
    return {};
  }
  char lengthText[kLengthWidth];
  if (file.Read(lengthText, kLengthWidth) != kLengthWidth) {
    Log("can-t read value size for id=" + idText);
    return {};
  }
  // Trim drops the padding blanks; a text that is not a number raises, and ValueStoreRead logs
  // that and passes it on.
  const int32_t length = StrToInt(Trim(std::string_view(lengthText, kLengthWidth)));
  // The length comes from the file: it must fit what the file holds behind it.
  const int64_t available = file.Size() - (id + kLengthWidth);
  std::string value;
  // With "abc" at ID 9 as the last record the file has 21 bytes, so 21 - 17 = 4 are available and
  // length 3 fits.
  if (length >= 0 && length <= available) {
    value.resize(static_cast<std::size_t>(length));
    if (length == 0 || file.Read(value.data(), length) == length) return value;
  }
  Log("can-t read value for id=" + idText + " size:" + IntToStr(length));
  return {};
}

}  // namespace

void ValueStoreInit(std::string_view storeFolder, std::string_view archiveFolder) {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  state.storeFolder =
      storeFolder.empty() ? ExpandStartPath("strings_store") : std::string(storeFolder);
  state.archiveFolder =
      archiveFolder.empty() ? ExpandStartPath("strings_store_arc") : std::string(archiveFolder);
  // The open file is matched by name only, so it must be closed here, or the next call for that
  // name would still use the file in the old folder.
  CloseFile(state);
}

void ValueStoreDone() {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  CloseFile(state);
  state.storeFolder.clear();
  state.archiveFolder.clear();
}

// Frees the file for other programs, which the exclusive open shuts out, but keeps the folders;
// the next save or read opens it again.
void ValueStoreClose() {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  CloseFile(state);
}

std::string ValueStoreFolder() {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  return state.storeFolder;
}

std::string ValueStoreArchiveFolder() {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  return state.archiveFolder;
}

int64_t ValueStoreSave(std::string_view name, std::string_view value, bool flush) {
  // An empty value writes no record and no log line; it shares the answer -1 with failed writes.
  if (value.empty()) return -1;
  if (static_cast<int64_t>(value.size()) > kValueStoreMaxValue) {
    Log("valuestore write fo file error: " + std::string(name) +
        " error:value too long: " + IntToStr(static_cast<int64_t>(value.size())));
    return -1;
  }
  // The length is padded on the right, 3 giving "3" and seven blanks, so that the value starts at
  // a fixed distance from the ID.
  std::string record = Format("%-8d", {static_cast<int64_t>(value.size())});
  record.append(value).append(1, '\n');

  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  bool opened = false;
  // The tries follow each other without a wait; after the third failure the save raises instead of
  // returning -1.
  for (int attempt = 0; attempt < 3 && !opened; ++attempt)
    opened = ValueStoreOpen(state, name, true);
  if (!opened) RaiseError("value store can-t open or create file: " + std::string(name));
  int64_t id = -1;
  try {
    // The end of the file, where this record will start, becomes its ID.
    id = state.file->Seek(0, TSeekOrigin::soEnd);
    state.file->WriteBuffer(record.data(), static_cast<int32_t>(record.size()));
    // A failing flush also goes to the handler below, which cuts the record off again although it
    // was written.
    if (flush) state.file->Flush();
    return id;
  } catch (const std::exception& e) {
    Log("valuestore write fo file error: " + std::string(name) + " error:" + e.what());
    // A part of the record would hide the next one from its reader (no line feed before
    // it): the file is cut back to where the record began.
    if (id >= 0) {
      try {
        state.file->SetSize(id);
      } catch (const std::exception& cut) {
        Log("valuestore write fo file error: " + std::string(name) + " error:" + cut.what());
      }
    }
    CloseFile(state);
    return -1;
  }
}

std::string ValueStoreRead(std::string_view name, int64_t id) {
  // Nothing precedes ID 0, and the byte before ID 1 is the header's "0", so neither can name a
  // record; the -1 of a failed save ends here too.
  if (id < 2) return {};
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  try {
    if (!ValueStoreOpen(state, name, false)) return {};
    return ReadRecord(*state.file, id);
  } catch (const std::exception& e) {
    Log("valuestore read value error: " + std::string(e.what()) + " id=" + IntToStr(id));
    throw;
  }
}

bool ValueStoreArchive(std::string_view name) {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  // The store's own handle is exclusive, so it must be closed before the compressor can read the
  // file.
  CloseFile(state);
  const std::string path = ConcatPath(state.storeFolder, name);
  if (!FileExists(path)) {
    Log("file not exist: " + path);
    return false;
  }
  const std::string archive = ArchivePath(state, name);
  try {
    TZnFileCompress compressor(archive, zcDefault, 0);
    try {
      compressor.AppendFile(path, 0);
    } catch (const std::exception& e) {
      // A failed append is logged here and again by the outer handler; a failure to create the
      // archive is logged only there.
      Log("compess file error: " + std::string(e.what()) + " file " + std::string(name));
      throw;
    }
  } catch (const std::exception& e) {
    Log("arc file error: " + std::string(e.what()) + " file " + std::string(name));
    throw;
  }
  Log("file compressed: " + archive);
  return true;
}

bool ValueStoreUnarchive(std::string_view name) {
  TValueStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  // The file to be restored may be the open one, whose exclusive handle would block the
  // extraction.
  CloseFile(state);
  const std::string archive = ArchivePath(state, name);
  if (!FileExists(archive)) {
    Log("compressed file not exist: " + archive);
    return false;
  }
  const std::string path = ConcatPath(state.storeFolder, name);
  try {
    TZnFileDecompress decompressor(archive, 0);
    try {
      decompressor.ExtractTo(path, 0);
    } catch (const std::exception& e) {
      Log("decompess file error: " + std::string(e.what()) + " file " + archive);
      throw;
    }
  } catch (const std::exception& e) {
    Log("unarc file error: " + std::string(e.what()) + " file " + std::string(name));
    throw;
  }
  Log("file decompress " + path);
  return true;
}

void RegisterValueStore() {
  gLog.Open();
}

void UnregisterValueStore() {
  ValueStoreDone();
  gLog.Close();
}

}  // namespace zn
