// The simple data service: its files, the reconciliation at start, the preparation of
// re-execution, the cache, the list of states and the apply queue. The states are in
// SimpleDataServiceStates.cpp.
#include "store/local/SimpleDataService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

using simpleservice::TCustomWriteState;
using simpleservice::TState;

namespace {

constinit TUnitLog gLog("SimpleDataService");

void Log(std::string_view text) {
  gLog.Write(text);
}

}  // namespace

void RegisterSimpleDataService() {
  gLog.Open();
}

void UnregisterSimpleDataService() {
  gLog.Close();
}

const TUnitLog& SimpleDataServiceLog() {
  return gLog;
}

TSimpleService::TSimpleService(std::unique_ptr<TSimpleServiceParams> params)
    : params_(params ? std::move(params) : std::make_unique<TSimpleServiceParams>()) {}

TSimpleService::~TSimpleService() {
  if (IsOpen()) Close(0);
}

TCustomDataStore& TSimpleService::Store() const {
  if (!store_) RaiseError("Сервис данных не открыт"_cp);
  return *store_;
}

TUnitaryTransactStore& TSimpleService::Journal() const {
  if (!journal_) RaiseError("Сервис данных не открыт"_cp);
  return *journal_;
}

TDATAdvCache& TSimpleService::Cache() const {
  if (!cache_) RaiseError("Сервис данных не открыт"_cp);
  return *cache_;
}

// --- Start and stop ------------------------------------------------------------------------

void TSimpleService::LogVersions() {
  Log(std::string(67, '='));
  Log("Персональный сервис собирается отбросить последние версии данных..."_cp);
  Log("Версия транзакций: "_cp + UIntToStr(journal_->LastTransactionId()));
  Log("Версия данных: "_cp + UIntToStr(store_->DBState()));
}

void TSimpleService::Open() {
  try {
    journal_ = std::make_unique<TUnitaryTransactStore>(JournalFileName);
    switch (params_->StoreKind) {
      case 1: store_ = std::make_unique<TUnitaryStore>(DataFileName); break;
      case 2: store_ = std::make_unique<TFileStore>(DataFileName); break;
      default: CaseOutOfRange("SimpleStoreKind");
    }
    const uint32_t journalVersion = journal_->LastTransactionId();
    if (journalVersion < store_->DBState()) {
      // The data holds states that the journal lost.
      if (store_->DBState() == journalVersion + 1) {
        LogVersions();
        Log("Откидывается одно состояние данных"_cp);
        store_->CutToVersion(journalVersion);
      } else if (!params_->CanMultiCut) {
        LogVersions();
        Log("Решение не может быть принято автоматически, выход"_cp);
        RaiseError(
            "Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением последних состояний. ключ: CanMultiCut"_cp);
      } else {
        LogVersions();
        Log("Опасная операция для данных.... начинается"_cp);
        store_->CutToVersion(journalVersion);
        Log("Опасная операция для данных.... завершена"_cp);
      }
    }
    const bool prepared = store_->DBState() < journalVersion;
    if (prepared) {
      // The journal holds transactions that the data lost.
      LogVersions();
      Log("Подготовка к малому переисполнению"_cp);
      PrepareReexec(store_->DBState() + 1);
    }
    if (FileExists(ReexecFileName)) reexec_ = std::make_unique<TUnitaryTransactStore>(ReexecFileName);
    // Only a file left by an earlier start can be stale. The one just formed may start
    // above the journal's next number, where a replay skipped a failed transaction.
    if (reexec_ && !prepared && !ReexecMatches()) {
      reexec_.reset();
      RemoveFileOrDir(ReexecFileName);
    }
    if (params_->ClearTrans) journal_->Compact();
    if (journal_->LastTransactionId() != store_->DBState()) {
      LogVersions();
      RaiseError("Версии данных и транзакций не совпадают"_cp);
    }
    store_->Optimize();
    cache_ = std::make_unique<TDATAdvCache>(
        [this](uint32_t id) { return store_->LoadObject(id); });
  } catch (...) {
    // Closing the store marks its index as it was, so a refused start changes no file.
    cache_.reset();
    reexec_.reset();
    store_.reset();
    journal_.reset();
    throw;
  }
}

void TSimpleService::PrepareReexec(uint32_t from) {
  const std::string tmpName = ReexecFileName + "tmp";
  if (FileExists(tmpName) && !DeleteFile(tmpName)) {
    RaiseErrorFmt("Не удалось удалить файл %s"_cp, {tmpName});
  }
  {
    TUnitaryTransactStore tmp(tmpName);
    uint32_t id = 0;
    while (journal_->NextTransaction(id)) {
      if (id >= from) tmp.AppendTransaction(id, journal_->CurrentRecord(), false);
    }
  }
  // The file is in place before the main journal loses the transactions: a start that
  // cannot form it stops, and the next one tries again.
  if (!RenameFile(tmpName, ReexecFileName)) {
    const std::string reason = std::strerror(errno);
    Log("Не удалось сформировать файл переисполнения... переисполнения не будет"_cp);
    RaiseErrorFmt("Не удалось сформировать файл переисполнения %s: %s"_cp, {ReexecFileName, reason});
  }
  journal_->CutAfter(from - 1);
}

bool TSimpleService::ReexecMatches() {
  if (!reexec_) return false;
  const uint32_t first = reexec_->FirstTransactionId();
  return first == 1 || first == journal_->LastTransactionId() + 1;
}

void TSimpleService::Close(int32_t) {
  if (openStates_ != 0) Log("SimpleDataServiceShutdown: есть незакрытые состояния"_cp);
  FreeQueue();
  cache_.reset();
  store_.reset();
  journal_.reset();
  reexec_.reset();
}

// Queued states only live while another state depends on them. At a close with such
// states still open, those are cut loose from the queue first, so that freeing it
// leaves them nothing to reach; their changes are in the journal and come back by
// re-execution.
void TSimpleService::FreeQueue() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (queueTail_ == nullptr) return;
  ForEachState([](TState& state, int32_t) {
    if (state.parent_ != nullptr) {
      state.SetCounted(false);
      state.parent_ = nullptr;
    }
  });
  std::vector<TCustomWriteState*> queue;
  for (TCustomWriteState* state = queueTail_; state != nullptr; state = state->Parent())
    queue.push_back(state);
  queueTail_ = nullptr;
  for (TCustomWriteState* state : queue) delete state;
}

// --- Cache and states ----------------------------------------------------------------------

PCell TSimpleService::CacheGet(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(cacheLock_);
  PCell obj = Cache().Get(id);
  ++cache_->Uses;
  return obj;
}

void TSimpleService::CacheRelease(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(cacheLock_);
  // A state that outlived the service's close gives nothing back.
  if (!cache_) return;
  cache_->Release(id);
  --cache_->Uses;
}

void TSimpleService::CacheRemove(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(cacheLock_);
  Cache().Remove(id);
}

void TSimpleService::RegisterState(TState* state) {
  std::lock_guard<std::recursive_mutex> lock(statesLock_);
  states_.push_back(state);
}

void TSimpleService::UnregisterState(TState* state) {
  std::lock_guard<std::recursive_mutex> lock(statesLock_);
  auto found = std::find(states_.begin(), states_.end(), state);
  if (found != states_.end()) states_.erase(found);
}

void TSimpleService::ForEachState(const std::function<void(TState&, int32_t)>& visit) {
  std::lock_guard<std::recursive_mutex> lock(statesLock_);
  for (std::size_t i = 0; i < states_.size(); ++i) visit(*states_[i], static_cast<int32_t>(i));
}

// --- Applying ------------------------------------------------------------------------------

void TSimpleService::ApplyToStore(TCustomWriteState& state) {
  TCustomDataStore& store = Store();
  // A state numbered above the next version (a replay that skipped numbers) is stamped
  // and committed under its own number.
  const uint32_t before = store.DBState();
  store.BeginCommit();
  try {
    if (state.DBVersion() > before + 1) store.SetDBState(state.DBVersion() - 1);
    for (const auto& entry : state.entries_) {
      if (entry->Deleted()) {
        store.DeleteObject(entry->Id());
        CacheRemove(entry->Id());
      } else if (entry->Source() == simpleservice::osOwn && entry->Object() != nullptr) {
        store.SaveObjectStamped(entry->Id(), entry->Object());
        CacheRemove(entry->Id());
      }
    }
    store.Commit();
  } catch (...) {
    // Nothing of a failed apply may reach the next commit.
    try {
      store.CancelCommit();
      store.SetDBState(before);
    } catch (const std::exception& e) {
      Log("Не удалось отменить применение состояния: "_cp + e.what());
    }
    throw;
  }
  store.SetNextObjIDO(state.nextObjId_);
  store.SetNextListIDO(state.nextListId_);
}

void TSimpleService::ApplyQueue() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Set and cleared under the lock, so it only stops a re-entry on this thread.
  if (applyingQueue_) return;
  applyingQueue_ = true;
  TScopeExit done([this] { applyingQueue_ = false; });
  if (queueTail_ == nullptr || directReaders_ > 0) return;
  TCustomWriteState* oldest = queueTail_;
  int32_t links = 0;
  while (oldest->Parent() != nullptr) {
    oldest = oldest->Parent();
    ++links;
  }
  if (links > 100) Log(Format("Длина очереди НЕпримененных состояний = %d"_cp, {links}));
  TCustomWriteState* state = oldest;
  while (state != nullptr && state->UseCount() == 0 && state->OpenAccesses() == 0) {
    try {
      ApplyToStore(*state);
    } catch (const std::exception& e) {
      // It stays queued and is tried again when the next state ends.
      Log("Не удалось применить состояние очереди: "_cp + e.what());
      return;
    }
    TCustomWriteState* newer = state->next_;
    if (newer != nullptr) newer->SetParent(nullptr);
    delete state;
    state = newer;
  }
  if (state == nullptr) queueTail_ = nullptr;
}

}  // namespace zn
