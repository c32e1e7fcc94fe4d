// Safe points and the roll-back area.
//
// A safe point is a folder of the roll-back folder holding compressed copies of the four
// data blocks as they were when the point was made, the journal of every transaction
// committed since, and "Info.ini" ([main] name=, time=). Folders are named
// "YYYY-MM-DD_NNNNNN" (local date, point number in six digits); folders of older stores
// named "pointNNNNNN Y_M_D" are read too. The points are kept in point-number order; the
// newest is the hot point, whose journal every commit is appended to.
//
// A point is born with the name "temppoint", filled, named, checked; a crash before it is
// named leaves "temppoint", and the next load removes the point. A point with data is
// integral when its data blocks agree and its journal starts right after the data's
// version (or is empty).
//
// The journal's bank numbers keep rising across points: a hot point's first journal bank
// follows the last journal bank of the nearest older point that has one.
//
// In a read-only store nothing is removed or repaired at load: temporary and empty points
// are only left out, and the hot point's version is not corrected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/IniFiles.h"
#include "store/standard/ZnsCommunicator.h"
#include "store/standard/ZnsStorage.h"
#include "store/standard/ZnsTransactJournal.h"

namespace zn {

class TZnSSafePoint : public TZnsStorage {
 public:
  TZnSSafePoint(std::string folder, TZnsCommunicator& comm, int32_t number);
  ~TZnSSafePoint() override;

  // Creates the folder when missing, reads "Info.ini", loads the journal, checks.
  void Open() override;

  std::string GetCaption() override;
  // The data's version while the journal is empty, else the journal's.
  int32_t GetVersion() override;
  // The journal's GUID.
  std::string GetAreaGUID() override;
  // The objects DAT or the journal has a bank.
  bool HasObjDat() override;
  bool HasData() override;
  // Clears the journal and removes "Info.ini" and the folder.
  void AfterClear() override;
  // Corrects the version of a journal whose banks disagree with its last record.
  bool FixVersion() override;


  std::string GetName() const;
  // Stored at once.
  void SetName(std::string_view name);
  void SetTime(TDateTime moment);
  // "temppoint" or empty: an unfinished point.
  bool IsTemporary() const;
  // Data blocks with the DB version, the journal with the last stamped transaction id.
  void CloseAll();
  int32_t TruncateJournal(uint32_t id) { return journal_->TruncateAfter(id); }
  uint32_t GetLastID() { return journal_->GetLastID(); }
  // The lists DAT block's version: the version of the data the point holds.
  int32_t DataVersion() const { return ListDat().Version(); }

  TZnsTransactBlock& Journal() const { return *journal_; }
  int32_t Number() const { return number_; }

 protected:
  // Its data blocks agree, its journal is integral and starts right after the data's
  // version (or is empty); a point of only a journal is integral with an integral one.
  bool IntegrityRule(bool& emptyOrBroken) override;

 private:
  const int32_t number_;
  std::unique_ptr<TMemIniFile> ini_;
  std::unique_ptr<TZnsTransactBlock> journal_;
};

class TZnSRollBack {
 public:
  // A limit of 1 is taken as 2; 0 is no limit. Loads the points (Reload).
  TZnSRollBack(int32_t limit, TZnsCommunicator& comm, std::string folder);
  ~TZnSRollBack();
  TZnSRollBack(const TZnSRollBack&) = delete;
  TZnSRollBack& operator=(const TZnSRollBack&) = delete;

  void Reload();
  // A new point numbered after the hot point, today's date in its folder name.
  TZnSSafePoint& NewPoint();
  // A new point from the archive's four blocks, copied as they are; see the unit's note.
  TZnSSafePoint& MakePoint(std::string_view name, TZnsStorage& archive);
  // Removes the oldest point when there are more than the limit (one per call).
  void EnforceLimit();

  // nil without points.
  TZnSSafePoint* GetHotPoint() const;
  int32_t PointCount() const { return static_cast<int32_t>(points_.size()); }
  // 1-based, oldest first.
  TZnSSafePoint& GetPoint(int32_t index) const;
  void CloseHot();

  // Appends to the hot point's journal. An id not above the hot point's version is
  // ignored with ignoreOlder, else refused ("Переданная транзакция младше последней")
  // before any file changes; "нет горячей точки" without a point.
  void Append(uint32_t id, PCell record, bool ignoreOlder, bool flush);
  // The record of the id (the caller's), nil when no journal holds it.
  TCellPtr FindTransaction(uint32_t id);
  // The newest journal record of the area (owned by its bank), nil when none.
  PCell GetLastTransaction();
  int32_t GetLastTransactionID();

  int32_t Limit() const { return limit_; }
  const std::string& Folder() const { return folder_; }

  // The point folders of a roll-back folder (names without the folder), by point number.
  static std::vector<std::pair<int32_t, std::string>> ListPointFolders(std::string_view folder);
  // The number in a point folder's name; 0 when it has none.
  static int32_t PointNumberOf(std::string_view name);
  static bool IsPointFolderName(std::string_view name);
  static std::string PointFolderName(TDateTime date, int32_t number);

 private:
  // Clears a point being dropped at load; failures are logged.
  void DropPoint(TZnSSafePoint& point, std::string_view reason);

  const std::string folder_;
  TZnsCommunicator& comm_;
  const int32_t limit_;
  std::vector<std::unique_ptr<TZnSSafePoint>> points_;
};

}  // namespace zn
