/*
 * Puts the TCustomObjService interface on top of one TSimpleService, which holds the object store,
 * the main transaction journal and, when there is one, a re-execution journal. Start must run
 * before data is used: it fixes the file names, creates the folders, opens the simple service and
 * only then copies archives. Objects are reached through states that wrap a simple state of the
 * matching kind, and each handle taken from one is tied to an access that gives it back once.
 * Replay moves a cursor over either journal, with fetched_ remembering which one answers for the
 * current record.
 */
#include "store/local/PersonalObjectService.h"

#include <exception>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// constinit demands constant initialization, so the log object exists before any dynamic
// initializer runs; opening and closing it is left to the register pair below.
constinit TUnitLog gLog("PersonalObjectService");

void Log(std::string_view text) {
  gLog.Write(text);
}

// Turns a false result into an exception, so a folder that cannot be made stops Start or an
// archive copy before anything is written there.
void ForceFolder(const std::string& folder) {
  if (!ForceDirectories(folder)) {
    throw EInOutError(Format("not ForceDirectories %s", {folder}));
  }
}

// Fixed widths matter twice: Rotate recognises folders by this exact shape and orders them by
// their digits. Year 2024, month 3, day 5 gives 2024_03_05.
std::string DateName(int32_t year, int32_t month, int32_t day) {
  return Format("%s_%s_%s", {IntToStrZero(year, 4), IntToStrZero(month, 2), IntToStrZero(day, 2)});
}

// The parent of a wrapper state, which must belong to this service.
template <typename TWrapper, typename TState>
TWrapper& OwnWrapper(TState& parent, const TPersonalObjectService& service) {
  // The pointer form yields null for a foreign state class, so both that and a state of another
  // service instance end in the same EInvalidCast.
  auto* wrapper = dynamic_cast<TWrapper*>(&parent);
  if (wrapper == nullptr || &wrapper->Service() != &service) throw EInvalidCast();
  return *wrapper;
}

}  // namespace

void RegisterPersonalObjectService() {
  gLog.Open();
}

void UnregisterPersonalObjectService() {
  gLog.Close();
}

// --- Accesses and states -------------------------------------------------------------------

TPOSObjAccess::~TPOSObjAccess() {
  // An access released by hand has no handle left and is skipped. Otherwise the handle is given
  // back here, and a failure is only logged, because an exception must not leave a destructor.
  if (inner_ == nullptr) return;
  try {
    Release();
  } catch (const std::exception& e) {
    Log(Format("Объект IDO=%d не освобожден: %s"_cp, {id_, e.what()}));
  }
}

simpleservice::TObjAccess& TPOSObjAccess::Inner() const {
  if (inner_ == nullptr) RaiseError("Объект уже закрыт"_cp);
  return *inner_;
}

PCell TPOSObjAccess::GetObj() {
  return Inner().Object();
}

uint32_t TPOSObjAccess::GetID() {
  return Inner().Id();
}

void TPOSObjAccess::GetObjForModify() {
  Inner().MakeOwn();
}

bool TPOSObjAccess::HoldsCopyForModify() {
  return Inner().IsOwn();
}

// The number is saved first, since the destructor's log line needs it once the handle is gone.
// inner_ is cleared before the inner Release, so if that call throws, the destructor does not
// release the handle a second time. A second explicit Release raises through Inner().
void TPOSObjAccess::Release() {
  simpleservice::TObjAccess& inner = Inner();
  id_ = inner.Id();
  inner_ = nullptr;
  inner.Release();
}

// The handle has no owner until the access is built; if that allocation throws, it is released
// here and the exception passes on.
TObjAccess2Ptr WrapAccess(simpleservice::TState& state, uint32_t id) {
  simpleservice::TObjAccess* handle = state.GetObj(id);
  try {
    return std::make_unique<TPOSObjAccess>(handle);
  } catch (...) {
    handle->Release();
    throw;
  }
}

TPOSReadState::TPOSReadState(TPersonalObjectService& service)
    : TPOSStateOf(service, std::make_unique<simpleservice::TReadState>(service.Simple())) {}

TPOSWriteState::TPOSWriteState(TPersonalObjectService& service)
    : TPOSWriteStateOf(service, std::make_unique<simpleservice::TWriteState>(service.Simple())) {}

// The nested simple state is made from the parent's inner state, so the nesting exists at both the
// wrapper level and the simple level.
TPOSWriteState::TPOSWriteState(TPOSWriteState& parent)
    : TPOSWriteStateOf(parent, simpleservice::TWriteState::CreateNested(parent.Inner())) {}

TPOSTempState::TPOSTempState(TPersonalObjectService& service)
    : TPOSWriteStateOf(service, std::make_unique<simpleservice::TTempState>(service.Simple())) {}

TPOSTempState::TPOSTempState(TPOSTempState& parent)
    : TPOSWriteStateOf(parent, simpleservice::TTempState::CreateNested(parent.Inner())) {}

// --- The service ---------------------------------------------------------------------------

TPersonalObjectService::TPersonalObjectService(std::unique_ptr<TObjServParams> params)
    : TCustomObjService(std::move(params)) {
  // Only the settings are passed on here. The file names are set in Start, so the simple service
  // exists from construction but is not opened by it.
  auto simpleParams = std::make_unique<TSimpleServiceParams>();
  simpleParams->StoreKind = Params().SimpleStoreKind;
  simpleParams->ClearTrans = Params().ClearTransactions;
  simpleParams->CanMultiCut = Params().CanMultiCut;
  simple_ = std::make_unique<TSimpleService>(std::move(simpleParams));
}

TPersonalObjectService::~TPersonalObjectService() = default;

std::string TPersonalObjectService::SdbFolder() const {
  return IncludeTrailingPathDelimiter(startFolder_.empty() ? GetStartDir() : startFolder_) + "sdb";
}

void TPersonalObjectService::AddTransaction(int32_t id, PCell record, bool flag) {
  simple_->Journal().AppendTransaction(static_cast<uint32_t>(id), record, flag);
}

// Journal numbers are unsigned and this interface is signed. The casts keep the 32 bits:
// 4294967295 comes out as -1, and passing -1 back in gives 4294967295 again.
int32_t TPersonalObjectService::GetTransactionVersion() {
  return static_cast<int32_t>(simple_->Journal().LastTransactionId());
}

void TPersonalObjectService::Transact_TructFrom(int32_t id) {
  simple_->Journal().CutAfter(static_cast<uint32_t>(id));
}

void TPersonalObjectService::BackupTo(std::string_view folder, std::string_view) {
  const std::string target(folder);
  {
    // The store is read by the states under the lock; the copy closes its file.
    std::lock_guard<std::recursive_mutex> lock(simple_->Lock());
    simple_->Store().BackupTo(target);
  }
  // The journal is copied after the store lock is released, so states wait only for the store
  // copy.
  simple_->Journal().BackupTo(target);
}

void TPersonalObjectService::Start() {
  const std::string sdb = SdbFolder();
  BackupFolder = sdb + "/BackUp/BeforReexec";
  ForceFolder(BackupFolder);
  simple_->DataFileName = sdb + "/SDataStore.znb";
  simple_->JournalFileName =
      Params().TransactionsFile.empty() ? sdb + "/STransactStore.znt" : Params().TransactionsFile;
  ForceFolder(ExtractFileDir(simple_->DataFileName));
  // A TransactionsFile setting without a folder part gives an empty path here, and there is then
  // no folder to create.
  if (!ExtractFileDir(simple_->JournalFileName).empty()) {
    ForceFolder(ExtractFileDir(simple_->JournalFileName));
  }
  simple_->ReexecFileName = sdb + "/Reexec/STransactStore.znt";
  ForceFolder(ExtractFileDir(simple_->ReexecFileName));
  // All three file names must be set before this call, and the archives come after it because they
  // copy from the store and the journal.
  simple_->Open();
  MakeArchives();
  WriteReadme();
}

void TPersonalObjectService::Stop(int32_t flag) {
  simple_->Close(flag);
}

void TPersonalObjectService::ClearData() {
  // The same lock under which states read the store; being recursive, it may already be held by
  // the calling thread.
  std::lock_guard<std::recursive_mutex> lock(simple_->Lock());
  simple_->Store().Clear();
}

void TPersonalObjectService::ClearJournal() {
  simple_->Journal().Clear();
}

std::unique_ptr<TReadState2> TPersonalObjectService::CreateReadState() {
  return std::make_unique<TPOSReadState>(*this);
}

std::unique_ptr<TWriteState2> TPersonalObjectService::CreateWriteState() {
  return std::make_unique<TPOSWriteState>(*this);
}

std::unique_ptr<TTempState2> TPersonalObjectService::CreateTempState() {
  return std::make_unique<TPOSTempState>(*this);
}

std::unique_ptr<TWriteState2> TPersonalObjectService::CreateNestedWriteState(TWriteState2& parent) {
  // Looks like a copy, but the argument is a non-const TPOSWriteState&, which selects the
  // constructor that opens a nested state on the parent.
  return std::make_unique<TPOSWriteState>(OwnWrapper<TPOSWriteState>(parent, *this));
}

std::unique_ptr<TTempState2> TPersonalObjectService::CreateNestedTempState(TTempState2& parent) {
  return std::make_unique<TPOSTempState>(OwnWrapper<TPOSTempState>(parent, *this));
}

// --- Journal and re-execution --------------------------------------------------------------

int32_t TPersonalObjectService::GetReexecLastId() {
  TUnitaryTransactStore* reexec = simple_->ReexecJournal();
  return reexec ? static_cast<int32_t>(reexec->LastTransactionId()) : 0;
}

int32_t TPersonalObjectService::GetReexecFirstId() {
  TUnitaryTransactStore* reexec = simple_->ReexecJournal();
  return reexec ? static_cast<int32_t>(reexec->FirstTransactionId()) : 0;
}

// Continues from the cursor's transaction number. The cursor is given a copy of the journal's
// current record, and both it and fetched_ are updated even when the result is false.
bool TPersonalObjectService::FetchFrom(TUnitaryTransactStore& journal, TFetched which) {
  uint32_t id = static_cast<uint32_t>(GetCursorTransactionId());
  const bool result = journal.NextTransaction(id);
  SetCursor(CellObjCopy(journal.CurrentRecord()));
  fetched_ = which;
  return result;
}

bool TPersonalObjectService::ReexecFetchNext() {
  TUnitaryTransactStore* reexec = simple_->ReexecJournal();
  // Without a re-execution journal the cursor and fetched_ stay as they were.
  return reexec ? FetchFrom(*reexec, TFetched::Reexec) : false;
}

bool TPersonalObjectService::FetchNext() {
  return FetchFrom(simple_->Journal(), TFetched::Main);
}

PCell TPersonalObjectService::GetCurrentRecord() {
  switch (fetched_) {
    // fetched_ can still say Main after Stop, so the journal is asked only while the simple
    // service is open. The record returned is the journal's own, not the cursor's copy.
    case TFetched::Main: return simple_->IsOpen() ? simple_->Journal().CurrentRecord() : nullptr;
    case TFetched::Reexec: {
      TUnitaryTransactStore* reexec = simple_->ReexecJournal();
      return reexec ? reexec->CurrentRecord() : nullptr;
    }
    case TFetched::None: return nullptr;
  }
  return nullptr;
}

int32_t TPersonalObjectService::GetCurrentRecordId() {
  return static_cast<int32_t>(TransactionNumber(GetCurrentRecord()));
}

void TPersonalObjectService::ReexecFinished() {
  TCustomObjService::ReexecFinished();
  if (!simple_->ReexecPending()) return;
  // Must precede closing the journal, so that GetCurrentRecord no longer turns to it for a record.
  if (fetched_ == TFetched::Reexec) fetched_ = TFetched::None;
  try {
    // The file is closed before it is renamed. Renaming it to the same name plus "_" keeps the
    // next start from finding it and replaying it again; a leftover from an earlier run is deleted
    // first to free that name. A failure is logged, not raised, so the caller carries on.
    simple_->CloseReexec();
    const std::string& name = simple_->ReexecFileName;
    const std::string done = name + "_";
    if (FileExists(done) && !DeleteFile(done)) RaiseErrorFmt("not DeleteFile %s", {done});
    if (!RenameFile(name, done)) RaiseErrorFmt("not RenameFile %s", {name});
  } catch (const std::exception& e) {
    Log(
        "Внимание! Не удалось переименовать файл переисполнения. Возможно начало нежелательного переисполнения."_cp);
    Log(e.what());
  }
}

void TPersonalObjectService::FindTransaction(int32_t id) {
  // Moves the cursor only: fetched_ is untouched, so GetCurrentRecord still answers from the
  // journal of the last fetch.
  SetCursor(simple_->Journal().FindTransaction(static_cast<uint32_t>(id)).release());
}

void TPersonalObjectService::FetchLast() {
  SetCursor(simple_->Journal().ReadLastTransaction().release());
}

std::string TPersonalObjectService::TextRequest(std::string_view) {
  RaiseError("не реализовано"_cp);
}

// --- Objects -------------------------------------------------------------------------------

TObjAccess2Ptr TPersonalObjectService::ObjGet(TState2& state, uint32_t id) {
  TObjAccess2Ptr access = state.GetObj(id);
  PCell obj = access->GetObj();
  // The object's number is expected in the first 4 bytes of its properties. With fewer bytes found
  // is 0, so a request for id 17 is then refused.
  const uint32_t found = CellObjGetPropsSize(obj) >= 4 ? GetU32(CellObjGetProps(obj)) : 0;
  if (found != id) {
    access->Release();
    RaiseError("По переданному ID сервис вернул объект с другим ID"_cp);
  }
  return access;
}

std::unique_ptr<TState2> TPersonalObjectService::OpenState(bool forRead) {
  // The try count serves only as a switch here: 0 or less refuses, and a positive value leads to a
  // single attempt.
  if (Params().StateTryCount <= 0) RaiseError("не удалось открыть сессию данных"_cp);
  if (forRead) return CreateReadState();
  return CreateWriteState();
}

// --- Archives ------------------------------------------------------------------------------

void TPersonalObjectService::ArchiveInto(const std::string& parent, const std::string& name) {
  const std::string folder = parent + "/" + name;
  // An existing folder means this archive is already made, so later starts in the same week or day
  // copy nothing into it.
  if (DirectoryExists(folder)) return;
  ForceFolder(folder);
  BackupTo(folder, "автосозданный архив"_cp);
}

// Deletes the oldest dated entries until at most 7 entries remain. Entries with other names count
// towards the 7 but are not deleted; if only such names are left, the loop gives up.
void TPersonalObjectService::Rotate(const std::string& folder, std::string_view troubleLine) {
  TRegExpr dated("^(\\d{4})_(\\d{2})_(\\d{2})(__(\\d{2})_(\\d{2})_(\\d{2}))?$");
  for (int32_t deletions = 0;; ++deletions) {
    std::vector<TDirEntry> entries;
    ListDirectory(folder, entries);
    if (entries.size() <= 7) return;
    // Bounds the loop in case a removal leaves its entry in place, which would otherwise be picked
    // again forever. Removals happen for counts 0 to 100, so at most 101 per call.
    if (deletions > 100) {
      Log(troubleLine);
      return;
    }
    std::string oldest;
    std::string oldestKey;
    for (const TDirEntry& entry : entries) {
      if (!dated.Exec(entry.Name)) continue;
      // yyyymmddhhnnss, midnight for a name without a time.
      std::string key = dated.Match(1) + dated.Match(2) + dated.Match(3);
      // All keys have 14 digits, so comparing them as text orders them by time: 2024_03_05 gives
      // 20240305000000, and 2024_03_05__14_07_09 gives 20240305140709.
      key += dated.Match(4).empty() ? "000000" : dated.Match(5) + dated.Match(6) + dated.Match(7);
      if (oldest.empty() || key < oldestKey) {
        oldest = entry.Name;
        oldestKey = key;
      }
    }
    if (oldest.empty()) return;
    RemoveFileOrDir(folder + "/" + oldest);
  }
}

void TPersonalObjectService::MakeArchives() {
  const std::string root =
      Params().BackupFolderSetting.empty() ? SdbFolder() + "/BackUp" : Params().BackupFolderSetting;
  const std::string weeks = root + "/1_by_weeks";
  const std::string days = root + "/2_by_days";
  const std::string starts = root + "/3_by_start";
  // A depth of 0 or less turns archiving off; a positive value is not used as a count, since
  // Rotate has its own limit.
  if (Params().ArchiveDepth <= 0) return;

  // Read once, so the week, day and start names agree even if midnight passes during the copying.
  // clock_, when set, replaces the system time.
  const TDateTime now = clock_ ? clock_() : Now();
  int32_t year, month, day, hour, minute, second, msec;
  DecodeDateTime(now, year, month, day, hour, minute, second, msec);
  // Day 0, 1 January of year 1, was a Monday.
  const int32_t dayNumber = DateTimeToDayNumber(now);
  int32_t weekYear, weekMonth, weekDay;
  // Steps back to the week's Monday, so all starts of one week share a folder. Day 10, a Thursday,
  // has remainder 3 and gives day 7, Monday 8 January.
  DayNumberToYMD(dayNumber - dayNumber % 7, weekYear, weekMonth, weekDay);

  // Weekly archives are not rotated, so they accumulate; only the day and start folders are
  // thinned out.
  ArchiveInto(weeks, DateName(weekYear, weekMonth, weekDay));
  const std::string today = DateName(year, month, day);
  ArchiveInto(days, today);
  Rotate(days, "- траблы с удалением старого BackUp за день"_cp);
  if (!DirectoryExists(starts + "/" + today)) {
    // The time in the name gives starts on the same day separate folders, in the longer form that
    // Rotate also accepts.
    ArchiveInto(starts, today + Format("__%s_%s_%s", {IntToStrZero(hour, 2), IntToStrZero(minute, 2),
                                                     IntToStrZero(second, 2)}));
  }
  Rotate(starts, "- траблы с удалением старого BackUp за запуск"_cp);
}

// Written for a person: UTF-8, one line per folder.
void TPersonalObjectService::WriteReadme() {
  // Needs ReexecFileName, which Start sets beforehand. The literals are CP1251, so each line is
  // converted before it joins the UTF-8 text.
  try {
    const std::string lines[] = {
        "Описание каталогов файлов."_cp,
        "- [ ] - В текщей директории хранятся текущие файл данных и транзакций"_cp,
        "- [BackUp] - данные для отката"_cp,
        "- ["_cp + simple_->ReexecFileName +
            "] - журнал транзакций для переисполнения. Если он есть, то переисполнение начинается автоматически."_cp,
    };
    std::string text;
    for (const std::string& line : lines) text += Cp1251ToUtf8(line) + "\r\n";
    WriteFileAtomic(SdbFolder() + "/Readme.txt", text.data(), text.size());
  } catch (const std::exception& e) {
    // The description is a convenience: the start goes on without it.
    Log("Readme.txt не записан: "_cp + e.what());
  }
}

}  // namespace zn
