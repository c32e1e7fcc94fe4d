// The standard store engine: the store of the object service on disk.
//
// It keeps four kinds of area, each a folder of bank files:
//   - the work area (ZnsWorkArea.h): the current objects, their DAT and the free-space map;
//     objects are read from it and written into it by the writer thread;
//   - its archive, in the folder "arc" inside the work folder: compressed copies of the
//     work area's banks, refreshed when the store stops;
//   - the roll-back area (ZnsRollBack.h): numbered safe points, each a compressed copy of
//     the data as it was when the point was made and the journal of every transaction
//     committed since; every commit is appended to the newest point's (the hot point's)
//     journal;
//   - optionally a reserve roll-back area in another folder, into which commits and safe
//     points are mirrored; its failures are only logged.
//
// Start: a fresh store (no point, no bank in the work area or the archive) is started,
// stopped and started again, so its first archive and banks exist before work begins.
// Any other start first brings the work area, the archive and the hot point into
// agreement (the start-up recovery, ZnsRecovery.cpp); when the hot point's journal holds
// transactions the data lacks, the store enters re-execution (state 3) and hands them out
// one by one to be executed again.
//
// Commit: the record goes to the hot point's journal (flushed: the record and its
// position in the bank header in one sync; a load that finds the position naming a torn
// record falls back to the last whole one, ZnsTransactJournal.h), then the work area's
// tail banks are marked in use (the mark synced before anything else reaches them),
// then the reserve's journal. An id not above the hot point's last is refused while the
// store works and ignored while it re-executes (the journal holds it already). The
// changed objects reach the work area later through the writer thread.
//
// A safe point copies the archive, so it is made only where the archive equals the data
// the hot point's journal ends at: at start (after the recovery) and after a stop.
//
// Threads: the commit path (serialised by the transaction engine), the writer thread
// (DoObjWrite, DoObjFree), readers (DoObjRead, DoObjExists) and the optimiser meet in the
// work area, whose lock serialises them. Everything else runs on the thread that drives
// the store's states.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Classes.h"
#include "store/service/CustomZnStore.h"
#include "store/service/ZnSParams.h"
#include "store/standard/ZnsCommunicator.h"
#include "store/standard/ZnsRollBack.h"
#include "store/standard/ZnsWorkArea.h"

namespace zn {

class TStandartZnStore : public TCustomZnStore {
 public:
  explicit TStandartZnStore(const TZnSParams& params);
  // Frees the areas; files left open for writing keep their in-use marks.
  ~TStandartZnStore() override;

  // --- The store's operations ---
  PCell DoObjRead(uint32_t id) override;
  void DoObjWrite(uint32_t id, PCell block) override;
  void DoAddTransaction(int32_t id, PCell record, bool flush) override;
  // The newest journal record of the roll-back area; the store's copy, valid until the
  // next call.
  PCell GetLastTransaction() override;
  int32_t GetLastTransactionID() override;
  bool ReexecNext() override;
  void DoInit(bool flag) override;
  uint8_t DoStart() override;
  void DoStop() override;
  void DoErase() override;
  void DoDone() override;
  void GetInfo(TStringList& lines) override;
  void DoCreateSafePoint(std::string_view name, int32_t interval) override;
  PCell GetEnumTransaction() override;
  int32_t GetReexecLastID() override { return reexecLastID_; }
  int32_t GetReexecFirstID() override { return reexecFirstID_; }
  PCell FindTransaction(int32_t id) override;
  PCell GetLastReadTransaction() override;
  bool EnumNext() override;
  void EnumReset() override;
  bool DoObjExists(uint32_t id) override;
  void DoStartOptimization() override;
  void DoStopOptimization() override;
  void TruncateJournal(int32_t id) override;
  void DoClearWorkArea() override;
  void FlushJournal() override;
  void DoObjFree(uint32_t id) override;

  // --- The engine's own ---
  void Archive(std::string_view reason);
  void RestoreFromArchive(std::string_view reason);
  void RestoreWorkAreaFromHotPoint();
  void RestoreArchiveFromHotPoint();
  void MakeSafePoint(std::string_view name);
  void MakeFirstSafePoint();
  // nil without points (or before the areas exist).
  TZnSSafePoint* GetHotPoint() const;
  // Free clusters of an object data bank: from the work area's map while the store works,
  // else from the map on disk.
  uint32_t GetFreeClusters(int32_t bank);
  // One line about the files of the work folder, the archive and the oldest point.
  std::string GetSnapshotText();
  void LogSnapshot(std::string_view text);

  // --- Parts, for the report and the tests (nil before DoInit and after DoDone) ---
  TZnsCommunicator& Communicator() const { return *comm_; }
  TZnsWorkArea* WorkArea() const { return workArea_.get(); }
  TWorkAreaArchive* ArchiveArea() const { return archive_.get(); }
  TZnSRollBack* RollBack() const { return rollBack_.get(); }
  TZnSRollBack* Reserve() const { return reserve_.get(); }
  const std::string& WorkFolder() const { return workFolder_; }
  const std::string& RollbackFolder() const { return rollbackFolder_; }
  const std::string& ReserveFolder() const { return reserveFolder_; }

 private:
  // Steps 1 to 8 of a start; answers 2 or 3.
  uint8_t StartupSequence(bool fresh);
  // The start-up recovery (ZnsRecovery.cpp): leaves the work area, the archive and the
  // hot point in agreement, or raises.
  void Recover();
  // The base GUID from the files, before any area opens them.
  std::string FindBaseGUID();
  // Copies the four data blocks of one area into another's.
  static void CopyArea(TZnsStorage& source, TZnsStorage& target, int32_t copyKind, int32_t flags);
  void FreeAreas();
  // The report's lines of one area, of one point and of one block.
  void ReportArea(TStringList& lines, TZnsStorage& area, std::string_view title, bool fill);
  void ReportPoints(TStringList& lines, TZnSRollBack& area);
  void ReportBlock(TStringList& lines, int32_t indent, TZnSBlock& block, std::string_view title,
                   bool fill);

  // First, so that it outlives the areas, whose banks keep a reference to it.
  std::unique_ptr<TZnsCommunicator> comm_;
  std::string workFolder_;
  std::string rollbackFolder_;
  std::string reserveFolder_;
  std::unique_ptr<TZnSRollBack> rollBack_;
  std::unique_ptr<TZnsWorkArea> workArea_;
  std::unique_ptr<TWorkAreaArchive> archive_;
  std::unique_ptr<TZnSRollBack> reserve_;
  int32_t reexecLastID_ = 0;
  int32_t reexecFirstID_ = 0;
  // The copy GetLastTransaction handed out, and whether it came from the hot point.
  TCellPtr lastRead_;
  bool lastReadFromHot_ = false;
};

}  // namespace zn
