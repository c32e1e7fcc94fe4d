/*
 * Serves fixed-size blocks out of text files kept per date and train, through one cached open
 * file. A get takes the state's lock, opens the file of the pair unless it is already the open
 * one, parses the header into two parallel lists and reads the block whose name matches. Further
 * gets for the same pair reuse the handle and the lists. The init call sets the folder and must
 * come before the first get.
 */
#include "script/library/valuestore/PdoStore.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("PdoStore");

void Log(std::string_view text) {
  gLog.WriteOrByName(text);
}

struct TPdoStoreState {
  std::recursive_mutex lock;
  // Guarded by lock:
  std::string folder;
  std::unique_ptr<TFileStream> file;
  std::string date;  // the pair the file was opened for
  std::string train;
  // names[i] belongs to offsets[i]; both lists are filled and cleared together.
  std::vector<std::string> names;  // the parsed header, in header order
  std::vector<int32_t> offsets;
};

TPdoStoreState& State() {
  static TPdoStoreState state;
  return state;
}

// Under the lock.
void CloseFile(TPdoStoreState& state) {
  state.file.reset();
  state.date.clear();
  state.train.clear();
  state.names.clear();
  state.offsets.clear();
}

std::string PdoStoreFilePath(const TPdoStoreState& state, std::string_view date,
                             std::string_view train) {
  return ConcatPath(ConcatPath(state.folder, date), std::string(train) + ".txt");
}

// CR and LF do not count here: they end an offset, not a name.
bool IsBlank(char c) {
  return c == ' ';
}
bool IsSeparator(char c) {
  return c == ' ' || c == '\r' || c == '\n';
}

// Parses the pairs of the header into the lists; false with the log line when a pair is
// malformed. A bad offset text raises its conversion error.
bool ParseHeader(TPdoStoreState& state, std::string_view header, const std::string& where) {
  // For "A=5 B =30" the first pass reads A and 5 and skips the blank; the second reads B, skips
  // the blank before "=" and reads 30, giving names {A, B} and offsets {5, 30}. An empty header
  // passes with no names.
  std::size_t pos = 0;
  const std::size_t end = header.size();
  while (pos < end) {
    std::size_t start = pos;
    while (pos < end && !IsBlank(header[pos]) && header[pos] != '=') ++pos;
    std::string name(header.substr(start, pos - start));
    if (name.empty()) {
      Log("can-t read PDO in:" + where);
      return false;
    }
    while (pos < end && IsBlank(header[pos])) ++pos;
    if (pos >= end || header[pos] != '=') {
      Log("can-t find = symbol in:" + where);
      return false;
    }
    ++pos;
    start = pos;
    while (pos < end && !IsSeparator(header[pos])) ++pos;
    const int32_t offset = StrToInt(header.substr(start, pos - start));
    // Both lists grow only after the conversion has succeeded, so a raising StrToInt leaves them
    // equally long.
    state.names.push_back(std::move(name));
    state.offsets.push_back(offset);
    while (pos < end && IsSeparator(header[pos])) ++pos;
  }
  return true;
}

// Opens the file of the pair, or keeps the one open for it, and parses its header. A
// false answer leaves no file open. Under the lock.
bool PdoStoreOpen(TPdoStoreState& state, std::string_view date, std::string_view train) {
  if (state.file && state.date == date && state.train == train) return true;
  CloseFile(state);
  const std::string path = PdoStoreFilePath(state, date, train);
  if (!FileExists(path)) return false;
  try {
    // The handle stays open between calls with exclusive sharing, so other programs cannot open
    // the file until CloseFile runs.
    auto file = std::make_unique<TFileStream>(path, fmOpenRead | fmShareExclusive);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(file->Size(), kPdoHeaderSize));
    std::string bytes(static_cast<std::size_t>(n), '\0');
    file->Seek(0, TSeekOrigin::soBeginning);
    const std::string where = std::string(date) + std::string(train);
    if (n > 0 && file->Read(bytes.data(), n) != n) {
      Log("can-t read header from file:" + where);
      return false;
    }
    const std::size_t dash = bytes.find('-');
    std::string_view header(bytes);
    if (dash != std::string::npos) header = header.substr(0, dash);
    const auto pairs = std::count(header.begin(), header.end(), '=');
    state.names.reserve(static_cast<std::size_t>(pairs));
    state.offsets.reserve(static_cast<std::size_t>(pairs));
    if (!ParseHeader(state, header, where)) {
      // Pairs read before the malformed one are already in the lists and must go.
      CloseFile(state);
      return false;
    }
    // The state takes the file and its pair only once the header is parsed, so after a failure the
    // next get tries to open again.
    state.file = std::move(file);
    state.date = date;
    state.train = train;
    return true;
  } catch (const std::exception& e) {
    CloseFile(state);
    Log("pdo value open file: " + path + " error:" + e.what());
    return false;
  }
}

std::string ReadBlock(TPdoStoreState& state, std::string_view pdo) {
  // The first of duplicate names wins.
  const auto found = std::find(state.names.begin(), state.names.end(), pdo);
  if (found == state.names.end()) return {};
  // Widened to 64 bits, so the sums below cannot overflow.
  const int64_t offset = state.offsets[static_cast<std::size_t>(found - state.names.begin())];
  if (offset == 0) return {};
  const std::string offsetText = IntToStr(offset);
  // For offset 100 the file must hold 100 + 11 + 24491 = 24602 bytes, and the block starts at
  // position 111.
  if (offset < 0 || state.file->Size() < offset + kPdoBlockLead + kPdoBlockSize) {
    Log("Can-t read " + IntToStr(kPdoBlockSize) + " bytes from position" + offsetText +
        " for pdo " + std::string(pdo));
    return {};
  }
  if (state.file->Seek(offset + kPdoBlockLead, TSeekOrigin::soBeginning) !=
      offset + kPdoBlockLead) {
    Log("can-t seek to id=" + offsetText);
    return {};
  }
  std::string block(kPdoBlockSize, '\0');
  if (state.file->Read(block.data(), kPdoBlockSize) != kPdoBlockSize) {
    Log("can-t read " + IntToStr(kPdoBlockSize) + " bytes");
    return {};
  }
  return block;
}

}  // namespace

void PdoStoreInit(std::string_view folder) {
  TPdoStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  state.folder = folder.empty() ? ExpandStartPath("pdo_store") : std::string(folder);
  // The open file is matched by date and train only, so it must be closed here, or the same pair
  // would still be read from the old folder.
  CloseFile(state);
}

void PdoStoreDone() {
  TPdoStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  CloseFile(state);
  state.folder.clear();
}

std::string PdoStoreFolder() {
  TPdoStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  return state.folder;
}

std::string PdoStoreGet(std::string_view date, std::string_view train, std::string_view pdo) {
  if (date.empty() || train.empty() || pdo.empty()) return {};
  TPdoStoreState& state = State();
  std::lock_guard<std::recursive_mutex> guard(state.lock);
  try {
    if (!PdoStoreOpen(state, date, train)) return {};
    return ReadBlock(state, pdo);
  } catch (const std::exception& e) {
    // Errors raised while the file is opened or parsed do not get this far: PdoStoreOpen logs them
    // and answers false.
    Log("pdostore read value error: " + std::string(e.what()) + " " + std::string(date) + "/" +
        std::string(train) + "/" + std::string(pdo));
    throw;
  }
}

void RegisterPdoStore() {
  gLog.Open();
}

void UnregisterPdoStore() {
  PdoStoreDone();
  gLog.Close();
}

}  // namespace zn
