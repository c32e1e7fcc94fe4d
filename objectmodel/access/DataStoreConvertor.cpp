// The store convertor (see the head of DataStoreConvertor.h).
#include "objectmodel/access/DataStoreConvertor.h"

#include <cerrno>
#include <chrono>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "store/local/DataStore.h"
#include "store/local/TransactStore.h"
#include "store/service/CustomObjService.h"
#include "store/service/ObjServiceTypes.h"
#include "store/standard/StandartZnStore.h"

namespace zn {

namespace {

constinit TUnitLog gLog("DataStoreConvertor");

constexpr uint32_t kProgressStep = 1000;

int64_t NowMs() {
  // The steady clock keeps measured durations right when the system time is changed during a
  // conversion.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t SinceMs(int64_t start) {
  // The result fits 32 bits for durations up to about 24 days.
  return static_cast<int32_t>(NowMs() - start);
}

// --- The readers over the personal service's stores -----------------------------------

class TUnitaryDataReader final : public TPersonalDataReader {
 public:
  explicit TUnitaryDataReader(const std::string& fileName) : store_(fileName) {}
  TCellPtr ReadCell(uint32_t id) override { return store_.LoadObject(id); }
  uint32_t NextObjId() override { return store_.NextObjIDO(); }
  uint32_t NextListId() override { return store_.NextListIDO(); }
  uint32_t DataVersion() override { return store_.DBState(); }

 private:
  TUnitaryStore store_;
};

class TUnitaryJournalReader final : public TPersonalJournalReader {
 public:
  explicit TUnitaryJournalReader(const std::string& fileName) : store_(fileName) {}
  bool ReadNext(uint32_t& id) override {
    // The store's cursor restarts at id 0, so it is handed the id it read last.
    if (!store_.NextTransaction(last_)) return false;
    // Reached only on success, so at the end of the journal the caller's id keeps its last value.
    id = last_;
    return true;
  }
  PCell Current() override { return store_.CurrentRecord(); }

 private:
  TUnitaryTransactStore store_;
  uint32_t last_ = 0;
};

class TUnitaryStoreFiles final : public TPersonalStoreFiles {
 public:
  std::unique_ptr<TPersonalDataReader> OpenData(const std::string& fileName) override {
    return std::make_unique<TUnitaryDataReader>(fileName);
  }
  std::unique_ptr<TPersonalJournalReader> OpenJournal(const std::string& fileName) override {
    return std::make_unique<TUnitaryJournalReader>(fileName);
  }
};

// --- Steps ------------------------------------------------------------------------------

TZnSParams NewStoreParams(const TObjServParams& params) {
  TZnSParams result;
  const std::string zns = ExpandStartPath("zns");
  result.WorkFolder = ConcatPath(zns, "WorkArea");
  result.RollbackFolder = ConcatPath(zns, "RollBack");
  result.ReserveFolder = ConcatPath(zns, "RollBack2");
  result.PointsLimit = params.PointsLimit;
  result.ReservePointsLimit = params.ReservePointsLimit;
  result.ClusterSize = params.ClusterSize;
  result.ClustersPerBank = params.ClustersPerBank;
  result.SafePointInterval = params.SafePointInterval;
  return result;
}

void LogProgress(std::string_view what, uint32_t id) {
  // Goes by the id's own value, not by a count of copies: 1000 and 2000 are logged, 1001 is not.
  // If cell 1000 is missing, CopyCell returns earlier and that progress line does not appear.
  if (id % kProgressStep == 0) gLog.Write(Format("%s: %d"_cp, {what, static_cast<int64_t>(id)}));
}

void CopyTransactions(TPersonalJournalReader& journal, TCustomZnStore& store, int64_t start) {
  gLog.Write("ТРАНЗАКЦИИ..."_cp);
  uint32_t id = 0;
  while (journal.ReadNext(id)) {
    // The store stamps the record with the id: it gets a copy, not the reader's buffer.
    TCellPtr record(CellObjCopy(journal.Current()));
    store.AddTransaction(static_cast<int32_t>(id), record.get(), false);
    LogProgress("транзакции"_cp, id);
  }
  gLog.Write(Format("Перенос транзакций занял %d мсек"_cp, {SinceMs(start)}));
}

// Copies one cell; a missing one is only logged.
void CopyCell(TPersonalDataReader& data, TCustomZnStore& store, uint32_t id,
              std::string_view missing, std::string_view what) {
  // A gap does not stop the conversion: the id is logged with the caller's format text, which must
  // hold one %d, and the loop goes on to the next id.
  TCellPtr cell = data.ReadCell(id);
  if (!cell) {
    gLog.Write(Format(missing, {static_cast<int64_t>(id)}));
    return;
  }
  store.ObjWrite(id, cell.get());
  cell.reset();
  LogProgress(what, id);
}

void CopyData(TPersonalDataReader& data, TCustomZnStore& store, int64_t start) {
  gLog.Write("ДАННЫХ..."_cp);
  // Times the data part alone; the start parameter covers the whole conversion, opening of the
  // files and transactions included.
  const int64_t dataStart = NowMs();
  const uint32_t nextObj = data.NextObjId();
  const uint32_t nextList = data.NextListId();
  // The counters come from the old file: ranges that run into each other are damage,
  // not millions of ids to read.
  if (nextObj < 1 || nextObj > IDO_OBJECT_LIMIT || nextList < IDO_OBJECT_LIMIT - 1 ||
      nextList > IDO_LIST_FIRST)
    RaiseErrorFmt("Счетчики идентификаторов старого хранилища повреждены: IDO=%d, IDL=%d"_cp,
                  {static_cast<int64_t>(nextObj), static_cast<int64_t>(nextList)});
  // The counter is the next free id, so the loop stops short of it: 4 copies ids 1, 2 and 3, and 1
  // copies nothing.
  for (uint32_t id = 1; id < nextObj; ++id)
    CopyCell(data, store, id, "Внимание объект с IDO=%d отсутствует в базе! Пропущен."_cp,
             "объекты"_cp);
  // List ids run downwards. A counter equal to IDO_LIST_FIRST copies nothing; one that is lower by
  // 2 copies exactly two lists.
  for (uint32_t id = IDO_LIST_FIRST; id > nextList; --id)
    CopyCell(data, store, id, "Внимание список с IDL=%d отсутствует в базе! Пропущен."_cp,
             "списки"_cp);
  store.SetDBVersion(static_cast<int32_t>(data.DataVersion()));
  // The counters pass over unchanged even when some cells were missing, so the ids of the gaps are
  // not closed up.
  store.SetNextIds(nextObj, nextList);
  gLog.Write(Format("Перенос данных занял %d мсек"_cp, {SinceMs(dataStart)}));
  gLog.Write(Format("Общее время переноса %d мсек"_cp, {SinceMs(start)}));
}

// Brings the store back to created, whatever state a failure left it in; what fails on
// the way is logged, the first failure is the one that passes on.
void CloseStore(TCustomZnStore& store) {
  try {
    // Runs while the caller handles an exception, so standard exceptions are caught here and
    // cannot replace the first one. The state is read again for the second step: Done is tried
    // only if the store really reached zssInitialized, whether or not Stop raised.
    if (store.State() == zssWorking || store.State() == zssReexecuting) store.Stop();
  } catch (const std::exception& e) {
    gLog.Write("Хранилище не остановлено: "_cp + e.what());
  }
  try {
    if (store.State() == zssInitialized) store.Done();
  } catch (const std::exception& e) {
    gLog.Write("Хранилище не закрыто: "_cp + e.what());
  }
}

void DeleteOldFile(const std::string& fileName) {
  // A file that does not exist counts as deleted, so an installation with only one of the two old
  // files passes.
  if (FileExists(fileName) && !DeleteFile(fileName))
    RaiseErrorFmt("Не удалось удалить старый файл хранилища %s: %s"_cp,
                  {fileName, SysErrorMessage(errno)});
}

}  // namespace

TPersonalStoreFiles& PersonalStoreFiles() {
  // Created at the first call and kept until the program ends, so the returned reference stays
  // valid; the object has no state of its own.
  static TUnitaryStoreFiles files;
  return files;
}

std::string PersonalTransactStoreFile(const TObjServParams& params) {
  // A configured name is used exactly as given, without being expanded against the start folder.
  if (!params.TransactionsFile.empty()) return params.TransactionsFile;
  return ConcatPath(ExpandStartPath("sdb"), "STransactStore.znt");
}

std::string PersonalDataStoreFile() {
  return ConcatPath(ExpandStartPath("sdb"), "SDataStore.znb");
}

void ConvertPersonalStore(const TObjServParams& params, int32_t options,
                          TPersonalStoreFiles& files) {
  const int64_t start = NowMs();
  const std::string journalFile = PersonalTransactStoreFile(params);
  const std::string dataFile = PersonalDataStoreFile();
  const bool hasJournal = FileExists(journalFile);
  const bool hasData = FileExists(dataFile);
  // This return must stay ahead of the erasing below: once the old files are gone, a later call
  // would otherwise wipe the store that was already converted.
  if (!hasJournal && !hasData) return;
  // Both readers are opened before the new store is touched, so an old file that cannot be opened
  // raises while the existing folders are still as they were.
  std::unique_ptr<TPersonalJournalReader> journal =
      hasJournal ? files.OpenJournal(journalFile) : nullptr;
  std::unique_ptr<TPersonalDataReader> data = hasData ? files.OpenData(dataFile) : nullptr;

  const TZnSParams storeParams = NewStoreParams(params);
  {
    // Every conversion starts from a new empty store.
    TStandartZnStore fresh(storeParams);
    fresh.Erase();
  }
  // A second object over the same folders; the inner block has already destroyed the one that
  // erased them.
  TStandartZnStore store(storeParams);
  try {
    store.Init(false);
    store.Start();
    if (journal) {
      if ((options & kConvertSkipTransactions) != 0) {
        gLog.Write("Перенос транзакций пропускается (так задано параметрически)"_cp);
      } else {
        CopyTransactions(*journal, store, start);
      }
    }
    if (data) CopyData(*data, store, start);
    gLog.Write("ОК..."_cp);
    // Closing belongs to the guarded part: if Stop or Done raises, the conversion counts as failed
    // and the old files are kept for another run.
    store.Stop();
    store.Done();
  } catch (...) {
    CloseStore(store);
    throw;
  }
  // The readers go before the deletions, so that the stores inside them no longer use the files.
  journal.reset();
  data.reset();
  // Reached only after success. The two bits are independent: options 2 deletes after copying
  // everything, while options 3 deletes the journal although its transactions were skipped.
  if ((options & kConvertDeleteOldFiles) != 0) {
    DeleteOldFile(journalFile);
    DeleteOldFile(dataFile);
  }
}

void ConvertPersonalStore(const TObjServParams& params, int32_t options) {
  ConvertPersonalStore(params, options, PersonalStoreFiles());
}

void RegisterDataStoreConvertor() {
  gLog.Open();
}

void UnregisterDataStoreConvertor() {
  gLog.Close();
}

}  // namespace zn
