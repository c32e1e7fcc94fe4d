// The standard store's two descriptions of itself: the status report (indented lines for
// an administrator) and the snapshot line about its files that start, stop and every
// repair write to the log. Both only read the areas, blocks and banks. The report runs on
// the thread that drives the store (not during a commit); the work area's part is read
// under its lock, since the writer and the optimiser use its banks meanwhile.
#include <exception>
#include <mutex>

#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "store/standard/StandartZnStore.h"

namespace zn {

namespace {

// Bytes in a megabyte (1024 * 1024), as a double so that the division keeps its fraction: 1572864
// bytes print as 1.50.
constexpr double kMegabyte = 1048576.0;

void Add(TStringList& lines, int32_t indent, std::string_view text) {
  // The indent must not be negative, since the cast would turn it into a huge length; the callers
  // here pass 0 to 12.
  lines.Add(std::string(static_cast<std::size_t>(indent), ' ') + std::string(text));
}

// Only the files directly in the folder count.
std::string FolderStatistics(const std::string& folder) {
  TDirStats stats;
  GetDirStats(folder, stats);
  if (stats.FileCount == 0) return "пусто"_cp;
  return Format("%d/%.2f Мб (%d)"_cp,
                {stats.FileCount, static_cast<double>(stats.FilesSize) / kMegabyte, stats.FilesSize});
}

}  // namespace

// Writes one line for the block and, four columns deeper, one for each bank. An empty block leaves
// no line at all, so a missing title in the report means a block without content.
void TStandartZnStore::ReportBlock(TStringList& lines, int32_t indent, TZnSBlock& block,
                                   std::string_view title, bool fill) {
  if (block.IsEmpty()) return;
  // Null for the data blocks. The journal is reported through the same method and only adds its
  // range of ids and its enumeration values where they are not zero.
  auto* journal = dynamic_cast<TZnsTransactBlock*>(&block);
  std::string line = Format("%4d ", {block.Version()}) + std::string(title);
  if (!block.IsIntegral()) line += " [ЗАВАЛЕНО]"_cp;
  if (block.AnyModified()) line += " m*";
  if (journal && !journal->IsEmpty()) {
    line += Format(" %d > %d", {journal->GetFirstID(), journal->GetLastID()});
    if (journal->EnumBank() != 0) line += Format(" EnumBank=%d", {journal->EnumBank()});
    if (journal->EnumCurrentID() != 0) line += Format(" EnumTrID=%d", {journal->EnumCurrentID()});
  }
  Add(lines, indent, line);
  // GetFreeClusters takes a bank number but no area, so the free share is asked for only where the
  // caller sets fill, which GetInfo does for the work area alone.
  const bool objectData = fill && dynamic_cast<TZnsObjectsBlock*>(&block) != nullptr;
  for (int32_t i = 1; i <= block.BankCount(); ++i) {
    TZnStoreBank& bank = block.GetBank(i);
    std::string bankLine =
        Format("%2d  %5d/%d  %8.2f ", {i, bank.GetSavedValue(), bank.GetModCount(),
                                       static_cast<double>(bank.GetFileSize()) / kMegabyte});
    if (auto* journalBank = dynamic_cast<TZnTransactBank*>(&bank)) {
      bankLine += Format(" %7d > %7d %s",
                         {journalBank->FirstID(), journalBank->LastID(), bank.FileName()});
    }
    if (objectData) {
      const int64_t clusters = bank.GetUsableClusters();
      const uint32_t freeClusters = GetFreeClusters(i);
      // A bank without usable clusters is shown as 100% free, which also avoids dividing by zero.
      // Otherwise 25 free of 200 gives 12.5 percent.
      const std::string share =
          clusters == 0
              ? std::string("100%")
              : Format("%f", {static_cast<double>(freeClusters) / static_cast<double>(clusters) * 100}) + "%";
      // The line so far and the share go in as arguments, so a percent sign inside them is not
      // read as a format.
      bankLine = Format("%s %6s(%d) ", {bankLine, share, freeClusters});
    }
    if (bank.IsModified()) bankLine += " m*";
    Add(lines, indent + 4, bankLine);
  }
}

void TStandartZnStore::ReportArea(TStringList& lines, TZnsStorage& area, std::string_view title,
                                  bool fill) {
  // The number printed is the map's save counter, which CompareArchive uses to order the archive
  // and the work area at equal versions. The versions of the blocks stand at the start of their
  // own lines.
  std::string line = Format("%s версия=%d"_cp, {title, area.Map().GetSaveCounter()});
  if (!area.IsIntegral()) line += " [ЗАВАЛЕНО]"_cp;
  Add(lines, 0, line);
  ReportBlock(lines, 4, area.ListDat(), "DAT списки"_cp, false);
  ReportBlock(lines, 4, area.ObjDat(), "DAT объекты"_cp, false);
  ReportBlock(lines, 4, area.Map(), "Карта"_cp, false);
  ReportBlock(lines, 4, area.Objects(), "Объекты"_cp, fill);
}

void TStandartZnStore::ReportPoints(TStringList& lines, TZnSRollBack& area) {
  // Newest point first. The number in brackets is the index GetPoint takes, not the number in the
  // folder's name: folders 000004 and 000005 alone are listed as 2, then 1.
  for (int32_t i = area.PointCount(); i >= 1; --i) {
    TZnSSafePoint& point = area.GetPoint(i);
    Add(lines, 0, "");
    std::string line = Format("%d [%2d]", {point.GetVersion(), i});
    if (!point.IsIntegral()) line += " [ЗАВАЛЕНО]"_cp;
    Add(lines, 4, line);
    ReportBlock(lines, 8, point.ListDat(), "DAT списки"_cp, false);
    ReportBlock(lines, 8, point.ObjDat(), "DAT объекты"_cp, false);
    ReportBlock(lines, 8, point.Map(), "Карта"_cp, false);
    ReportBlock(lines, 8, point.Objects(), "Оъекты"_cp, false);
    ReportBlock(lines, 8, point.Journal(), "Транзакции"_cp, false);
  }
}

void TStandartZnStore::GetInfo(TStringList& lines) {
  const TZnsCommunicator& comm = *comm_;
  Add(lines, 0, "");
  Add(lines, 0, "Размещение рабочей области: "_cp + workFolder_);
  Add(lines, 0, "Размещение области отката: "_cp + rollbackFolder_);
  Add(lines, 0, "Размещение резервного хранилища: "_cp + reserveFolder_);
  Add(lines, 0, Format("Размер кластера - %d байт"_cp, {comm.ClusterSize()}));
  Add(lines, 0, Format("Размер банка - %f Мбайт"_cp, {static_cast<double>(comm.BankSize()) / kMegabyte}));
  Add(lines, 0, Format("Размер заголовка банка - %d байт"_cp, {kBankHeaderSize}));
  Add(lines, 0, Format("Кластеров в банке - %d байт"_cp, {comm.ClustersPerBank()}));
  Add(lines, 0, Format("Кластеров данных в банке - %d штук"_cp, {comm.DataClustersPerBank()}));
  Add(lines, 0, Format("Колич. модифицируемых хвостовых банков данных- %d штук"_cp, {3}));
  Add(lines, 0, Format("Следующий IDO=%d, cледующий IDL=%d : "_cp, {NextObjId(), NextListId()}));
  Add(lines, 0, Optimizing() ? "Оптимизация включена"_cp : "Оптимизация отключена"_cp);
  // The settings above are printed in any case; the areas only when all three exist, so the report
  // also works on a store that has not created them.
  if (workArea_ && archive_ && rollBack_) {
    Add(lines, 0, "");
    {
      // The writer and the optimiser use the work area's banks meanwhile.
      std::lock_guard<std::recursive_mutex> guard(workArea_->Lock());
      ReportArea(lines, *workArea_, "Рабочая область"_cp, true);
    }
    // The guard ended with the block above, so the writer and the optimiser wait only while the
    // work area's part is built.
    Add(lines, 0, "");
    ReportArea(lines, *archive_, "Архив рабочей области"_cp, false);
    Add(lines, 0, "");
    Add(lines, 0, "Контрольные точки"_cp);
    ReportPoints(lines, *rollBack_);
  }
  Add(lines, 0, "");
  if (reserve_) {
    Add(lines, 0, "");
    Add(lines, 0, "Резервные контрольные точки"_cp);
    ReportPoints(lines, *reserve_);
  } else {
    Add(lines, 0, "Резервные контрольные точки не заданы."_cp);
  }
  for (int i = 0; i < 3; ++i) Add(lines, 0, "");
  Add(lines, 0, "m* - наличие модификаций"_cp);
  Add(lines, 0, "");
}

std::string TStandartZnStore::GetSnapshotText() {
  // An error while reading the folders becomes the text of the snapshot, so writing this log line
  // does not break off the recovery that asked for it.
  try {
    std::string text = Format("рабочая область: %s;  архив: %s;"_cp,
                              {FolderStatistics(workFolder_),
                               FolderStatistics(ConcatPath(workFolder_, "arc"))});
    // Read from the disk and not from the loaded points, so it needs no roll-back object and shows
    // the folders as they are now.
    const auto points = TZnSRollBack::ListPointFolders(rollbackFolder_);
    if (!points.empty()) {
      // The list is in rising point number, so this is the oldest point; the others are not in the
      // line.
      const std::string& name = points.front().second;
      // Joined without a leading blank, so that the line reads "Cнимок данных: рабочая
      // область: ..." with points as without.
      text = Format("%s  %s: %s;",
                    {text, name, FolderStatistics(ConcatPath(rollbackFolder_, name))});
    }
    return text;
  } catch (const std::exception& e) {
    return "При получении снимка файлов произошла ошибка: "_cp + e.what();
  }
}

void TStandartZnStore::LogSnapshot(std::string_view text) {
  // The text is joined directly to the words after it, so a caller that passes one must end it
  // with its own blank or separator; Recover passes an empty text.
  StoreFilesLog().Write(std::string(text) + "Cнимок данных: "_cp + GetSnapshotText());
}

}  // namespace zn
