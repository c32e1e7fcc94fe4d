// The start-up recovery of the standard store: before a store that is not fresh starts,
// the work area W, its archive A and the hot point H are brought into agreement.
//
// After a clean stop all three agree. After a crash W's tail banks carry the in-use mark,
// so W is not integral, while A holds the state of the last clean stop and H's journal
// every transaction committed since H was made: W is cleared and restored from A, and
// the start then re-executes the journal's transactions after A's version. The
// situations below are tested in a fixed order, each seeing what the earlier ones left;
// a situation that needs a person raises and leaves the store initialised.
//
// A read-only store changes no file: it only refuses to start on a work area that is not
// integral.
#include <exception>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "store/standard/StandartZnStore.h"

namespace zn {

namespace {

void Log(std::string_view text) {
  StoreFilesLog().Write(text);
}

[[noreturn]] void LogAndRaise(std::string_view logged, std::string_view raised) {
  Log(logged);
  RaiseError(raised);
}

bool Check(TZnsStorage& area) {
  bool emptyOrBroken = false;
  return area.CheckIntegrity(emptyOrBroken);
}

enum class TArchiveOrder { Same, Behind, Ahead };

// The archive against the work area: by version, and at equal versions by the save
// counters of their maps.
TArchiveOrder CompareArchive(TZnsStorage& archive, TZnsWorkArea& work) {
  const int32_t archiveVersion = archive.GetVersion();
  const int32_t workVersion = work.GetVersion();
  if (archiveVersion == workVersion) {
    const int32_t archiveSaves = archive.Map().GetSaveCounter();
    const int32_t workSaves = work.Map().GetSaveCounter();
    if (archiveSaves == workSaves) return TArchiveOrder::Same;
    return archiveSaves < workSaves ? TArchiveOrder::Behind : TArchiveOrder::Ahead;
  }
  return archiveVersion > workVersion ? TArchiveOrder::Ahead : TArchiveOrder::Behind;
}

}  // namespace

void TStandartZnStore::Recover() {
  TZnsWorkArea& work = *workArea_;
  TWorkAreaArchive& archive = *archive_;
  if (!comm_->IsWritable()) {
    if (!Check(work)) {
      const std::string text =
          "Начало работы. Ситуация -1. В режиме только для чтения рабочая область завалена."_cp;
      LogAndRaise(text, text);
    }
    return;
  }
  bool workOk = Check(work);
  bool archiveOk = Check(archive);

  // 0: an empty hot point goes before anything is judged.
  TZnSSafePoint* hot = GetHotPoint();
  if (hot && !hot->HasObjDat()) {
    hot->Clear("Начало работы. Ситуация 0. Горячая точка - пустая"_cp);
    rollBack_->Reload();
    LogSnapshot("");
    hot = GetHotPoint();
  }
  // Checked again: the load may have found its journal damaged after the point's check.
  if (hot && !Check(*hot)) {
    LogAndRaise(
        "Начало работы. Ситуация 1. Горячая точка завалена -> необходимо ручное вмешательство."_cp,
        "Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. Обратитесь в службу поддержки."_cp);
  }
  if (!hot && !workOk && !archiveOk) {
    LogAndRaise(
        "Начало работы. Ситуация 1.1. Нет контрольной точки, данные и архив не корректны. -> необходимо ручное вмешательство."_cp,
        "Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив не корректны.. Обратитесь в службу поддержки."_cp);
  }
  if (!archiveOk) {
    archive.Clear("Начало работы. Ситуация 1.2. Архив завален или пуст -> Удаление данных архива."_cp);
    archiveOk = Check(archive);
    LogSnapshot("");
  }
  if (!workOk) {
    work.Clear(
        "Начало работы. Ситуация 1.3. Рабочая область завалена или пуста -> Удаление данных рабочей области."_cp);
    workOk = Check(work);
    LogSnapshot("");
  }
  if (workOk && !archiveOk) {
    Archive("Начало работы. Ситуация 2. Целостные даннные и заваленный архив"_cp);
    archiveOk = Check(archive);
    workOk = Check(work);
    LogSnapshot("");
  }
  if (workOk && archiveOk && CompareArchive(archive, work) == TArchiveOrder::Behind) {
    Archive("Начало работы. Ситуация 3. Архив младше рабочей области"_cp);
    archiveOk = Check(archive);
    LogSnapshot("");
  }
  if (archiveOk && !workOk) {
    RestoreFromArchive("Начало работы. Ситуация 4. Архив целостный, данные завалены."_cp);
    workOk = Check(work);
    LogSnapshot("");
  }
  if (workOk && archiveOk && CompareArchive(archive, work) == TArchiveOrder::Ahead) {
    RestoreFromArchive("Начало работы. Ситуация 5. Архив старше данных"_cp);
    workOk = Check(work);
    LogSnapshot("");
  }
  if (!workOk && !archiveOk && !hot) {
    const std::string text =
        "Ситуация 6. Архив и данные завалены, контрольной точки нет -> Автоматический запуск ханилища не возможен."_cp;
    LogAndRaise(text, text);
  }
  // Both areas cleared and rebuilt from the hot point.
  auto rebuildFromHotPoint = [&](std::string_view reason) {
    work.Clear(reason);
    archive.Clear(reason);
    RestoreWorkAreaFromHotPoint();
    RestoreArchiveFromHotPoint();
    archiveOk = Check(archive);
    workOk = Check(work);
    LogSnapshot("");
  };
  if (!workOk && !archiveOk) {
    Log("Внимание!"_cp);
    Log("Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из контрольной точки."_cp);
    rebuildFromHotPoint("Ситуация 7 при начале работы."_cp);
  }
  if (workOk && archiveOk && hot && hot->GetVersion() == 0) {
    const std::string text =
        "Ситуация 8,5. Данные и архив - целые, Контрольная точка пустая. -> Принудительное создание контрольной точки."_cp;
    Log("Warning!");
    Log(text);
    MakeSafePoint(text);
    LogSnapshot("");
    hot = GetHotPoint();
  }
  if (workOk && archiveOk && hot && hot->GetVersion() < archive.GetVersion()) {
    Log("Warning!");
    Log("Ситуация 9. Данные и архив - целые, нет соответствия контрольной точке -> Взять данные в контрольной точке."_cp);
    rebuildFromHotPoint("Ситуация 9 при старте."_cp);
  }
  if (!workOk) RaiseError("целостность рабочей области нарушена"_cp);
  if (hot && !Check(*hot)) RaiseError("целостность горячей точки нарушена"_cp);
  if (!archiveOk) RaiseError("целостность архива нарушена"_cp);
  if (archive.GetVersion() != work.GetVersion()) {
    RaiseError("рабочая область должна соответствовать архиву"_cp);
  }
}

}  // namespace zn
