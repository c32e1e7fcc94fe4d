/*
 * Stores deferred actions as records in a temp file and later replays them in batches of groups.
 * AddAction writes a class index and the saved block; ReadNext uses that index to create an object
 * of the class and loads the block into it, and ProcessLateTransactions hands it to the thread's
 * session context. Appending and reading share one stream and its position, so a replay has to
 * start with Rewind. Records stay in the file after a replay, so a second one executes them again.
 */
#include "objectmodel/engine/transactions/omLateTransactions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/FileStreams.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

namespace {

// The names tried before giving up: far more than contexts that can start in a second.
constexpr int32_t kMaxNameAttempts = 10000;
// No saved action comes near this; a larger length is a damaged file.
constexpr uint32_t kMaxRecordData = 256u * 1024u * 1024u;

// A folder that already ends in either kind of slash gets no second one, and an empty folder gives
// the bare name: "tmp" and "a.tmp" make "tmp\a.tmp".
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
  return path + std::string(name);
}

// Creates the file only when no file of that name exists, with the header of blanks;
// false when the name is taken.
bool CreateExclusive(const std::string& path) {
  const std::string osPath = ToOsPath(path);
  // O_EXCL makes the existence test and the creation one step, so of two processes trying the same
  // name only one succeeds.
  const int fd = ::open(osPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseLastOSError(path);
  }
  const std::string header(TLateTransactionsFile::kHeaderSize, ' ');
  const ssize_t written = ::write(fd, header.data(), header.size());
  // Saved at once because close may overwrite errno before the write result is examined.
  const int writeError = errno;
  if (::close(fd) != 0) RaiseLastOSError(path);
  if (written != static_cast<ssize_t>(header.size())) {
    // A short write sets no errno, so it is reported as an I/O error.
    errno = written < 0 ? writeError : EIO;
    RaiseLastOSError(path);
  }
  return true;
}

}  // namespace

std::string LateTransactionsFileName(TDateTime moment) {
  const TFormatSettings& settings = FormatSettings();
  // With the formats dd.mm.yyyy and hh:nn:ss the result is like "LateTrans 05.03.2024
  // 14_07_09.tmp"; the replacement also keeps a slash in a date format from acting as a folder
  // separator.
  std::string text =
      FormatDateTime(settings.ShortDateFormat, moment) + " " + FormatDateTime(settings.LongTimeFormat, moment);
  for (char& c : text)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return "LateTrans " + text + ".tmp";
}

TLateTransactionsFile::TLateTransactionsFile(std::string fileName,
                                             std::unique_ptr<TFileStreamWithTextHeader> stream)
    : fileName_(std::move(fileName)), stream_(std::move(stream)) {}

// Defined here because the header only forward-declares the types its unique_ptr members own.
TLateTransactionsFile::~TLateTransactionsFile() = default;

std::unique_ptr<TLateTransactionsFile> TLateTransactionsFile::Create(std::string_view folder,
                                                                     TDateTime moment) {
  if (!DirectoryExists(folder) && !ForceDirectories(folder)) RaiseLastOSError(std::string(folder));
  const std::string name = LateTransactionsFileName(moment);
  // Cuts off the four characters of ".tmp", so attempt 1 puts its number before the extension:
  // "..._1.tmp".
  const std::string stem = name.substr(0, name.size() - 4);
  for (int32_t attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string candidate =
        attempt == 0 ? name : Format("%s_%d%s", {stem, attempt, std::string(".tmp")});
    const std::string path = JoinPath(folder, candidate);
    if (!CreateExclusive(path)) continue;
    auto stream = std::make_unique<TFileStreamWithTextHeader>(path, fmOpenReadWrite, kHeaderSize);
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<TLateTransactionsFile>(new TLateTransactionsFile(path, std::move(stream)));
  }
  RaiseError("нет свободного имени файла отложенных транзакций: "_cp + name);
}

void TLateTransactionsFile::AddAction(const TCustomTransactionAction& action, int32_t group) {
  TTransactionActionList* classes = TransactionActionList();
  // Index 0 means the class is not in the list, or there is no list; it is refused before anything
  // reaches the file.
  const int32_t index = classes != nullptr ? classes->IndexOf(action.ClassType()) : 0;
  if (index == 0)
    RaiseError("класс действия не зарегистрирован: "_cp + std::string(action.ClassName()));
  TCellPtr block = action.SaveToCellObj();
  const int32_t size = CellObjSize(block.get());
  // Only 12 of the 20 bytes are filled below; the zero initialiser supplies the two trailing zero
  // words. A 50-byte block thus takes 70 bytes.
  uint8_t head[kRecordHeadSize] = {};
  PutU32(head, static_cast<uint32_t>(group));
  PutU32(head + 4, static_cast<uint32_t>(index));
  PutU32(head + 8, static_cast<uint32_t>(size));
  // A read may have left the position in the middle of the file, where a write would overwrite
  // records.
  stream_->Seek(0, TSeekOrigin::soEnd);
  if (stream_->Write(head, kRecordHeadSize) != kRecordHeadSize ||
      stream_->Write(block.get(), size) != size)
    RaiseError("запись файла отложенных транзакций не удалась: "_cp + fileName_);
}

void TLateTransactionsFile::Rewind() { stream_->SetPosition(0); }

bool TLateTransactionsFile::ReadNext() {
  const int64_t position = stream_->Position();
  const int64_t size = stream_->Size();
  if (position >= size) return false;
  uint8_t head[kRecordHeadSize];
  if (size - position < kRecordHeadSize || stream_->Read(head, kRecordHeadSize) != kRecordHeadSize)
    RaiseError("файл отложенных транзакций повреждён: "_cp + fileName_);
  const uint32_t length = GetU32(head + 8);
  // Checked before the buffer is allocated, so a damaged length cannot ask for huge memory. With
  // 120 bytes left, the block may have at most 100.
  if (length > kMaxRecordData || static_cast<int64_t>(length) > size - position - kRecordHeadSize)
    RaiseError("файл отложенных транзакций повреждён: "_cp + fileName_);
  TTransactionActionList* classes = TransactionActionList();
  if (classes == nullptr) RaiseError("нет списка классов действий"_cp);
  std::unique_ptr<TCustomTransactionAction> action =
      classes->GetClass(static_cast<int32_t>(GetU32(head + 4))).Create();
  std::vector<uint8_t> data(length);
  if (length > 0 && stream_->Read(data.data(), static_cast<int32_t>(length)) != static_cast<int32_t>(length))
    RaiseError("файл отложенных транзакций повреждён: "_cp + fileName_);
  TCustomTransactionAction::LoadFromCellObj(*action, data.data());
  // Replaced only after the whole record has loaded, so an exception leaves the previous action
  // and group in place. The previous action is freed here.
  current_ = std::move(action);
  currentGroup_ = GetI32(head);
  return true;
}

void ProcessLateTransactions(TTransactionEngineImpl& engine, TLateTransactionsFile* file,
                             uint32_t user) {
  if (file == nullptr) return;
  int32_t countdown = 0;
  bool open = false;
  int32_t lastGroup = -1;
  try {
    file->Rewind();
    while (file->ReadNext()) {
      // The first record takes the countdown from 0 to -1, which opens a transaction and sets it
      // to 100. Groups 2 to 100 bring it to 1, and group 101 makes it 0 and starts the next
      // transaction. Without a group change it stays above 0, so adjacent records of one group
      // share a transaction.
      if (file->CurrentGroup() != lastGroup) --countdown;
      lastGroup = file->CurrentGroup();
      if (countdown <= 0) {
        countdown = TLateTransactionsFile::kGroupsPerTransaction;
        if (open) {
          // Lowered before the commit, so that a throwing EndModify is not followed by a second
          // one in the handler.
          open = false;
          engine.EndModify(true);
        }
        engine.BeginModify(user, false, 0.0);
        open = true;
        gDataEngineLog.Write("Отложенные транзакции... итерация № "_cp + IntToStr(file->CurrentGroup()));
      }
      ThreadContextImpl().ExecuteAction(*file->CurrentAction());
    }
    if (open) {
      open = false;
      engine.EndModify(true);
    }
  } catch (...) {
    if (open) engine.EndModify(false);
    throw;
  }
}

}  // namespace zn
