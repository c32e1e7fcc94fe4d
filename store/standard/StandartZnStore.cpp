/*
 * Drives the on-disk store through its life and routes object and transaction calls to the areas
 * that hold them. DoInit settles the base GUID and opens the areas; DoStart then compares their
 * versions and answers whether the store works or must re-execute journal records; DoStop flushes,
 * checks and archives. Commits enter through DoAddTransaction and go to the hot point's journal,
 * while object reads and writes go straight to the work area. CopyArea is the one path by which
 * data moves between work area, archive and hot point. The areas exist only between DoInit and
 * FreeAreas, so several methods test for null first.
 */
#include "store/standard/StandartZnStore.h"

#include <exception>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {

namespace {

void Log(std::string_view text) {
  StoreFilesLog().Write(text);
}

// Kinds searched for the base GUID, in order.
const TZnsBlockKind* const kGuidKinds[] = {&TZnsListDatBlock::kKind, &TZnsObjDatBlock::kKind,
                                           &TZnsObjectsBlock::kKind, &TZnsTransactBlock::kKind,
                                           &TZnsMapBlock::kKind};
// No journal kind here: CopyArea, which fills the archive, copies just these four kinds of block,
// so there is no journal to search.
const TZnsBlockKind* const kArchiveGuidKinds[] = {&TZnsListDatBlock::kKind,
                                                  &TZnsObjDatBlock::kKind,
                                                  &TZnsObjectsBlock::kKind, &TZnsMapBlock::kKind};

// The first kind that yields a GUID wins, so the order of the array is the order of preference.
// The array size is a template parameter so that the five-entry and the four-entry lists share
// this code. An empty result means that no kind had one.
template <std::size_t N>
std::string FindGUIDOfKinds(const TZnsBlockKind* const (&kinds)[N], std::string_view folder,
                            TZnsCommunicator& comm) {
  for (const TZnsBlockKind* kind : kinds) {
    std::string guid = TZnSBlock::FindGUIDInFolder(*kind, folder, comm);
    if (!guid.empty()) return guid;
  }
  return {};
}

}  // namespace

// Only the folders and the communicator are set up here; no area is opened before DoInit. The two
// lambdas capture this and ask for the version and the last transaction id at each call, so the
// communicator sees current values rather than those at construction.
TStandartZnStore::TStandartZnStore(const TZnSParams& params)
    : TCustomZnStore(params),
      comm_(std::make_unique<TZnsCommunicator>(
          params, [this] { return DBVersion(); }, [this] { return LastTransactionId(); })),
      workFolder_(params.WorkFolder),
      rollbackFolder_(params.RollbackFolder),
      reserveFolder_(params.ReserveFolder) {}

TStandartZnStore::~TStandartZnStore() {
  FreeAreas();
}

// Resetting an empty pointer does nothing, so DoDone followed by the destructor may run this
// twice.
void TStandartZnStore::FreeAreas() {
  // The optimiser stops with the work area; the areas go before the communicator.
  workArea_.reset();
  archive_.reset();
  rollBack_.reset();
  reserve_.reset();
  lastRead_.reset();
}

// --- Objects ---------------------------------------------------------------------------------

PCell TStandartZnStore::DoObjRead(uint32_t id) {
  // Ownership of the cell passes to the caller, who must free it.
  return workArea_->ReadObj(id).release();
}

void TStandartZnStore::DoObjWrite(uint32_t id, PCell block) {
  workArea_->WriteObj(id, block);
}

bool TStandartZnStore::DoObjExists(uint32_t id) {
  // Before DoInit and after DoDone the answer is simply false, whereas DoObjFree raises in the
  // same situation.
  return workArea_ && workArea_->HasPlace(id);
}

void TStandartZnStore::DoObjFree(uint32_t id) {
  if (!workArea_) RaiseError("TStandartZnStore: хранилище не инициализировано"_cp);
  workArea_->FreeObj(id);
}

// --- Life ------------------------------------------------------------------------------------

std::string TStandartZnStore::FindBaseGUID() {
  // The work folder is asked first, then the safe points in the order ListPointFolders gives them,
  // and the archive last. A lost or emptied work folder therefore still finds its base's GUID.
  std::string guid = FindGUIDOfKinds(kGuidKinds, workFolder_, *comm_);
  if (!guid.empty()) return guid;
  for (const auto& point : TZnSRollBack::ListPointFolders(rollbackFolder_)) {
    guid = FindGUIDOfKinds(kGuidKinds, ConcatPath(rollbackFolder_, point.second), *comm_);
    if (!guid.empty()) return guid;
  }
  return FindGUIDOfKinds(kArchiveGuidKinds, ConcatPath(workFolder_, "arc"), *comm_);
}

void TStandartZnStore::DoInit(bool /*flag*/) {
  // Before any area holds the files open (a bank is locked by its one open).
  comm_->MatchBaseGUID(FindBaseGUID());
  // The permission to delete bad files covers only the opening of the work area and the archive.
  // It is withdrawn on both the normal and the failing path, and before the roll-back areas are
  // opened, so it never applies to safe points.
  comm_->SetDeleteBadFiles(true);
  try {
    workArea_ = TZnsStorage::Create<TZnsWorkArea>(workFolder_, *comm_);
    archive_ = TZnsStorage::Create<TWorkAreaArchive>(ConcatPath(workFolder_, "arc"), *comm_);
  } catch (...) {
    comm_->SetDeleteBadFiles(false);
    throw;
  }
  comm_->SetDeleteBadFiles(false);
  rollBack_ = std::make_unique<TZnSRollBack>(Params().PointsLimit, *comm_, rollbackFolder_);
  if (!reserveFolder_.empty()) {
    reserve_ = std::make_unique<TZnSRollBack>(Params().ReservePointsLimit, *comm_, reserveFolder_);
  }
  // Sizes stored with existing data override the communicator's settings, since the banks were
  // laid out with them. Zero means nothing is stored, and the configured value stays.
  if (const int32_t clusterSize = workArea_->GetStoredClusterSize()) {
    comm_->SetClusterSize(clusterSize);
  }
  if (const int32_t clustersPerBank = workArea_->GetStoredClustersPerBank()) {
    comm_->SetClustersPerBank(clustersPerBank);
  }
  Log("Хранилище данных инициализировано."_cp);
  Log(" claster size: " + IntToStr(comm_->ClusterSize()));
  Log(" сlasters by bank: "_cp + IntToStr(comm_->ClustersPerBank()));
  Log(" db guid: " + workArea_->GetAreaGUID());
  Log(" db version: " + IntToStr(workArea_->GetVersion()));
  Log(" data bank count: " + IntToStr(workArea_->BankCount()));
}

uint8_t TStandartZnStore::DoStart() {
  // All three must be empty: a lost work area beside surviving points or an archive is a case for
  // recovery, not for a new store.
  const bool fresh =
      rollBack_->PointCount() == 0 && !workArea_->HasData() && !archive_->HasData();
  const uint8_t result = StartupSequence(fresh);
  if (fresh) {
    // The first banks and the first archive exist before work begins.
    workArea_->EnsureBanks();
    // The stop writes the new banks out and archives them; the second pass then goes through
    // Recover like any ordinary start. Its answer is dropped, and the caller gets that of the
    // first pass.
    DoStop();
    StartupSequence(false);
  }
  return result;
}

uint8_t TStandartZnStore::StartupSequence(bool fresh) {
  LogSnapshot("Хранилище данных: запуск."_cp);
  TZnsProgress progress(*comm_, "Запуск хранилища данных"_cp);
  if (!fresh) Recover();
  uint8_t result = zssWorking;
  const int32_t workVersion = workArea_->GetVersion();
  reexecLastID_ = reexecFirstID_ = 0;
  TZnSSafePoint* hot = GetHotPoint();
  // The journal is ahead of the data. With the work area at 100 and the hot point at 105,
  // enumeration is placed at 100 and the first id to execute again is 101; the last is the newest
  // id in the roll-back area.
  if (hot && hot->GetVersion() > workVersion) {
    hot->Journal().EnumSeek(static_cast<uint32_t>(workVersion));
    reexecLastID_ = rollBack_->GetLastTransactionID();
    reexecFirstID_ = workVersion + 1;
    Log("Активирован режим переисполнения."_cp);
    result = zssReexecuting;
  }
  // Each table entry takes 4 bytes, so a table of 400 bytes has 100 slots and the next new id gets
  // number 101. New ids thus start past every slot already on disk.
  const uint32_t listSlots = static_cast<uint32_t>(workArea_->ListDat().TotalSize() / 4);
  const uint32_t objectSlots = static_cast<uint32_t>(workArea_->ObjDat().TotalSize() / 4);
  SetNextIds(IdoMake(idtObject, objectSlots + 1), IdoMake(idtList, listSlots + 1));
  // Both counters start from what the data holds, not from the journal's end, so that re-executed
  // transactions can advance them.
  SetDBVersionRaw(workVersion);
  SetLastTransactionIdRaw(workVersion);
  if (result == zssWorking && !hot && comm_->IsWritable()) {
    MakeFirstSafePoint();
    LogSnapshot("");
  }
  // Asked again because MakeFirstSafePoint may just have created the point.
  hot = GetHotPoint();
  // Later safe points are copied from the archive, so it must match the hot journal's version. An
  // empty journal has no version to compare. The same mismatch in the reserve is only logged,
  // further down.
  if (result == zssWorking && hot && !hot->Journal().IsEmpty() &&
      archive_->GetVersion() != hot->Journal().Version()) {
    RaiseError("относительная целосность архива рабочей области относительно горячей точки нарушена"_cp);
  }
  if (result == zssWorking) {
    if (!reserve_) {
      Log("Внимание! Резервное хранилище не задано."_cp);
    } else if (TZnSSafePoint* reserveHot = reserve_->GetHotPoint();
               reserveHot && !reserveHot->Journal().IsEmpty() &&
               reserveHot->Journal().Version() != archive_->GetVersion()) {
      Log("Относительная целосность архива рабочей области относительно горячей точки резервного хранилища нарушена!"_cp);
    }
  }
  // Loaded last, once the version checks have passed; a failed check raises before this.
  workArea_->Load();
  return result;
}

void TStandartZnStore::DoStop() {
  {
    TZnsProgress progress(*comm_, "Завершение работы хранилища"_cp);
    // The flush comes first so that the integrity check and the archive see the complete data. A
    // failed check that reports the area as empty or broken does not raise; only a failure without
    // that flag does.
    workArea_->Flush();
    rollBack_->CloseHot();
    if (reserve_) reserve_->CloseHot();
    bool emptyOrBroken = false;
    if (!workArea_->CheckIntegrity(emptyOrBroken) && !emptyOrBroken) {
      RaiseError("Рабочая область данных не целостна"_cp);
    }
    if (comm_->IsWritable() && !comm_->NoArchive()) Archive("завершение работы"_cp);
  }
  LogSnapshot("Хранилище данных: работа завершена."_cp);
}

void TStandartZnStore::DoErase() {
  // The archive goes too, as its folder lies inside the work folder.
  RemoveFileOrDir(workFolder_);
  RemoveFileOrDir(rollbackFolder_);
  if (!reserveFolder_.empty()) RemoveFileOrDir(reserveFolder_);
}

void TStandartZnStore::DoDone() {
  FreeAreas();
}

// --- Copies between areas ------------------------------------------------------------------

void TStandartZnStore::CopyArea(TZnsStorage& source, TZnsStorage& target, int32_t copyKind,
                                int32_t flags) {
  source.ListDat().CopyTo(copyKind, target.ListDat(), flags);
  source.ObjDat().CopyTo(copyKind, target.ObjDat(), flags);
  source.Objects().CopyTo(copyKind, target.Objects(), flags);
  source.Map().CopyTo(copyKind, target.Map(), flags);
}

void TStandartZnStore::Archive(std::string_view reason) {
  const std::string text = "Архивирование: "_cp + std::string(reason);
  Log(text);
  TZnsProgress progress(*comm_, text);
  bool emptyOrBroken = false;
  // Checked before copying, so that an inconsistent work area raises instead of replacing a good
  // archive.
  if (!workArea_->CheckIntegrity(emptyOrBroken) && !emptyOrBroken) {
    RaiseError("Отсутствие целостности в рабочей области данных"_cp);
  }
  CopyArea(*workArea_, *archive_, ckCompress, cfOnlyNewer | cfDropCrashed | cfDropMissing);
  archive_->CheckIntegrity(emptyOrBroken);
}

void TStandartZnStore::RestoreFromArchive(std::string_view reason) {
  const std::string text = "Восстановление из архива: "_cp + std::string(reason);
  Log(text);
  TZnsProgress progress(*comm_, text);
  CopyArea(*archive_, *workArea_, ckDecompress, cfOnlyNewer | cfDropCrashed | cfDropMissing);
}

void TStandartZnStore::RestoreWorkAreaFromHotPoint() {
  const std::string text = "Восстановление данных из контрольной точки"_cp;
  Log(text);
  TZnsProgress progress(*comm_, text);
  // The target is cleared rather than merged by version, so the work area ends up with the point's
  // data alone. A hot point must exist, as the pointer is used unchecked.
  CopyArea(*GetHotPoint(), *workArea_, ckDecompress, cfClearTarget);
}

void TStandartZnStore::RestoreArchiveFromHotPoint() {
  const std::string text = "Восстановление данных из контрольной точки"_cp;
  Log(text);
  TZnsProgress progress(*comm_, text);
  // Plain copy, because the point and the archive both keep their banks compressed. A hot point
  // must exist here too.
  CopyArea(*GetHotPoint(), *archive_, ckPlain, cfClearTarget);
}

// --- Safe points -----------------------------------------------------------------------------

TZnSSafePoint* TStandartZnStore::GetHotPoint() const {
  return rollBack_ ? rollBack_->GetHotPoint() : nullptr;
}

void TStandartZnStore::MakeFirstSafePoint() {
  if (rollBack_->PointCount() == 0) DoCreateSafePoint("Первая точка"_cp, 0);
}

void TStandartZnStore::DoCreateSafePoint(std::string_view name, int32_t interval) {
  const int32_t points = rollBack_->PointCount();
  const int32_t lastStamped = LastTransactionId();
  // Points exist but nothing has been committed yet, so another would add nothing; the first point
  // is still made at version 0.
  if (points > 0 && DBVersion() == 0 && lastStamped == 0) return;
  const std::string pointName =
      name.empty() ? "Очередная точка "_cp + IntToStr(points + 1) : std::string(name);
  if (TZnSSafePoint* hot = GetHotPoint()) {
    const int32_t hotVersion = hot->DataVersion();
    if (hotVersion == lastStamped) {
      Log("Контрольная точка не создана, так как версия существующей точки совпадает с версией рабочей области."_cp);
      return;
    }
    // Widened to 64 bits so the subtraction cannot overflow. With the hot point made at 1000, the
    // last transaction 1030 and an interval of 100, the gap is 30 and the log says 70 of 100
    // remain. An interval of 0 skips this test.
    const int64_t gap = int64_t{lastStamped} - hotVersion;
    if (interval != 0 && gap < interval) {
      Log(Format("До автоматического создания контрольной точки осталось %d транзакций из %d. "_cp,
                 {interval - gap, interval}));
      return;
    }
    // A point copies the archive and its journal continues it: made anywhere but where the
    // hot point's journal ends, it would lose the transactions in between.
    if (archive_->GetVersion() != hot->GetVersion()) {
      Log(Format("Контрольная точка не создана: архив рабочей области (версия %d) не совпадает с концом журнала горячей точки (%d). Точка будет создана при следующем запуске."_cp,
                 {archive_->GetVersion(), hot->GetVersion()}));
      return;
    }
  }
  MakeSafePoint(pointName);
  Log("Создание контрольной завершено"_cp);
}

void TStandartZnStore::MakeSafePoint(std::string_view name) {
  Log("Создание контрольной точки: "_cp + std::string(name));
  {
    TZnsProgress progress(*comm_, "Создание контрольной точки"_cp);
    // A failure here reaches the caller, and the reserve is then not touched. A failure of the
    // reserve below is logged, and the main point stands.
    rollBack_->MakePoint(name, *archive_);
    if (reserve_) {
      try {
        reserve_->MakePoint(name, *archive_);
      } catch (const std::exception& e) {
        Log("Ошибка при создании резервной контрольной точки."_cp);
        Log(e.what());
      }
    }
  }
  Log("Создание контрольной завершено"_cp);
}

// --- The journal -----------------------------------------------------------------------------

void TStandartZnStore::DoAddTransaction(int32_t id, PCell record, bool flush) {
  // The journal belongs to a safe point, so one must exist before the first record can be
  // appended.
  if (rollBack_->PointCount() == 0) MakeFirstSafePoint();
  // While re-executing, the journal holds the replayed ids already.
  const bool reexecuting = State() == zssReexecuting;
  // The main journal comes first: if it refuses the record and raises, neither the work area's
  // tails nor the reserve are touched.
  rollBack_->Append(static_cast<uint32_t>(id), record, reexecuting, flush);
  workArea_->TouchTails();
  if (reserve_ && reserve_->GetHotPoint()) {
    // The reserve may rightly be ahead (after its point was made anew): older ids are
    // ignored, and its failures never refuse a commit.
    try {
      reserve_->Append(static_cast<uint32_t>(id), record, true, flush);
    } catch (const std::exception& e) {
      Log(Format("Ошибка записи транзакции %d в резервное хранилище: %s"_cp, {id, e.what()}));
    }
  }
}

PCell TStandartZnStore::GetLastTransaction() {
  PCell record = rollBack_ ? rollBack_->GetLastTransaction() : nullptr;
  TZnSSafePoint* hot = GetHotPoint();
  // Pointers are compared, not contents, so this must happen before the record is copied. It is
  // true only if the record is the very one at the tail of the hot journal.
  lastReadFromHot_ = record != nullptr && hot != nullptr && hot->Journal().LastTailRecord() == record;
  // Replacing the copy frees the previous one, so a pointer from an earlier call is no longer
  // valid. GetLastTransactionID comes through here too.
  lastRead_.reset(record ? CellObjCopy(record) : nullptr);
  return lastRead_.get();
}

int32_t TStandartZnStore::GetLastTransactionID() {
  PCell record = GetLastTransaction();
  return record ? static_cast<int32_t>(RecordPropsID(record, CellGetSize(record))) : 0;
}

PCell TStandartZnStore::GetLastReadTransaction() {
  // Reads nothing itself: it returns the copy left by the last GetLastTransaction, or null if that
  // came from an older point.
  return lastReadFromHot_ ? lastRead_.get() : nullptr;
}

bool TStandartZnStore::ReexecNext() {
  // Re-execution steps through the same enumeration as EnumNext, starting where StartupSequence
  // placed it; calling EnumReset meanwhile would disturb it.
  return EnumNext();
}

bool TStandartZnStore::EnumNext() {
  TZnSSafePoint* hot = GetHotPoint();
  return hot && hot->Journal().EnumNext();
}

void TStandartZnStore::EnumReset() {
  if (TZnSSafePoint* hot = GetHotPoint()) hot->Journal().EnumReset();
}

PCell TStandartZnStore::GetEnumTransaction() {
  TZnSSafePoint* hot = GetHotPoint();
  return hot ? hot->Journal().EnumCurrent() : nullptr;
}

PCell TStandartZnStore::FindTransaction(int32_t id) {
  // Ids start at 1. The test also keeps negative values from the cast below, where -1 would become
  // 4294967295.
  if (!rollBack_ || id <= 0) return nullptr;
  // The caller owns the returned cell, unlike the one from GetLastTransaction.
  return rollBack_->FindTransaction(static_cast<uint32_t>(id)).release();
}

void TStandartZnStore::TruncateJournal(int32_t id) {
  TZnSSafePoint* hot = GetHotPoint();
  if (!hot) {
    Log("нет горячей точки"_cp);
    return;
  }
  // The main journal is cut first and the reserve's after it at the same id, so that the mirror
  // does not keep records the main one dropped.
  hot->TruncateJournal(static_cast<uint32_t>(id));
  if (reserve_) {
    if (TZnSSafePoint* reserveHot = reserve_->GetHotPoint()) {
      reserveHot->TruncateJournal(static_cast<uint32_t>(id));
    }
  }
}

void TStandartZnStore::DoClearWorkArea() {
  // Takes the archive with it, since "arc" is a subfolder, but leaves the roll-back and reserve
  // folders, from which the data can be restored.
  RemoveFileOrDir(workFolder_);
}

void TStandartZnStore::FlushJournal() {
  // Only the main hot journal is flushed, not the reserve's.
  if (TZnSSafePoint* hot = GetHotPoint()) hot->Journal().FlushAll();
}

// --- Optimiser -------------------------------------------------------------------------------

void TStandartZnStore::DoStartOptimization() {
  if (workArea_) workArea_->StartOptimizer();
}

void TStandartZnStore::DoStopOptimization() {
  if (workArea_) workArea_->StopOptimizer();
}

uint32_t TStandartZnStore::GetFreeClusters(int32_t bank) {
  const uint8_t state = State();
  // In these two states the work area has been loaded and its own count is current; in any other
  // state the entry is read from the map block.
  if (state == zssWorking || state == zssReexecuting) return workArea_->FreeClusters(bank);
  return TZnsMapTable::ReadEntry(workArea_->Map(), bank);
}

}  // namespace zn
