// The work area of the standard store: the current objects and lists as records in object
// data banks, the DAT that maps every id to the address of its record, and the map of free
// clusters per object data bank. The archive is a store area of the same four blocks in
// the folder "arc" inside the work folder, holding compressed copies.
//
// DAT on disk: the objects DAT and the lists DAT blocks are byte streams of 32-bit
// little-endian entries; entry i - 1 holds the address of the record of index i (0: no
// place). An object id is its own index; a list id 0x7FFFFFFF - k has index k + 1. Map
// on disk: a byte stream of 32-bit entries, entry b - 1 the free clusters of bank b.
// While the store works both live in memory; they are written back at stop, so between
// start and stop the tables on disk are stale and the tail banks carry the in-use mark:
// a crash always leaves the area not integral, and the start-up recovery restores it.
//
// Placement (copy-on-write): a record is rewritten in place only in a bank already
// modified in this run or in the boiling bank (a smaller record leaves a free run after
// it); otherwise, and when it grows, it is appended to the boiling bank and its old
// clusters count as free. So a bank untouched in this run stays unchanged on disk, and
// the archive copies only the banks that changed. Free space is never reused by the
// writer; the optimiser compacts banks (ZnsOptimizer.cpp).
//
// Invariants: a record is written before the DAT points at it, and the map counts freed
// clusters only after the writes that free them succeeded. The boiling bank is never the
// optimiser's packing target, and neither is ever chosen as the other.
//
// Threads: the writer thread (WriteObj, FreeObj), the optimiser thread (one step at a
// time) and readers (ReadObj, HasPlace) share the area; every operation on the DAT, the
// map and the object data banks runs under the area's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "store/service/ObjServiceTypes.h"
#include "store/standard/ZnsBlocks.h"
#include "store/standard/ZnsCommunicator.h"
#include "store/standard/ZnsOptimizer.h"
#include "store/standard/ZnsStorage.h"

namespace zn {

// The DAT in memory: the address of each object's and list's record.
class TZnsDatTable {
 public:
  explicit TZnsDatTable(TZnsCommunicator& comm) : comm_(comm) {}
  // The 1-based index of an id in its array (0 for id 0).
  static uint32_t IndexOf(uint32_t id);

  // 0 when the index lies beyond the entries in use.
  uint32_t Get(uint32_t id) const;
  // Grows an array by at least 100000 entries at a time.
  void Set(uint32_t id, uint32_t address);
  void Load(TZnsObjDatBlock& objDat, TZnsListDatBlock& listDat);
  // Writes the entries in use of each array that has any; the changed marks stay.
  void Save(TZnsObjDatBlock& objDat, TZnsListDatBlock& listDat);

  bool Changed() const { return objects_.changed || lists_.changed; }
  uint32_t ObjectsInUse() const { return objects_.inUse; }
  uint32_t ListsInUse() const { return lists_.inUse; }

 private:
  struct TArray {
    std::vector<uint32_t> entries;
    uint32_t inUse = 0;  // the highest index set
    bool changed = false;
  };
  TArray& ArrayOf(uint32_t id) { return IdoIsObject(id) ? objects_ : lists_; }
  const TArray& ArrayOf(uint32_t id) const { return IdoIsObject(id) ? objects_ : lists_; }
  static void LoadArray(TArray& array, TZnsDatBlock& block);
  static void SaveArray(const TArray& array, TZnsDatBlock& block);

  TZnsCommunicator& comm_;
  TArray objects_;
  TArray lists_;
};

// The map in memory: the free clusters of each object data bank.
class TZnsMapTable {
 public:
  // 0 outside the array.
  uint32_t Get(int32_t bank) const;
  void Set(int32_t bank, uint32_t freeClusters);
  // Adds (or, negative, takes away) clusters; the count stays within 0 .. 2^32 - 1.
  void Add(int32_t bank, int64_t clusters);
  void Load(TZnsMapBlock& map);
  void Save(TZnsMapBlock& map);
  // One entry straight from disk.
  static uint32_t ReadEntry(TZnsMapBlock& map, int32_t bank);

  bool Changed() const { return changed_; }

 private:
  std::vector<uint32_t> entries_;
  bool changed_ = false;
};

// A position (bank, cluster) of the optimiser; bank 0 is empty, cluster 0 the start of
// the bank.
struct TZnsPosition {
  int32_t Bank = 0;
  int32_t Cluster = 0;
  bool Empty() const { return Bank == 0; }
  void Clear() { Bank = Cluster = 0; }
};

class TZnsWorkArea : public TZnsStorage {
 public:
  TZnsWorkArea(std::string folder, TZnsCommunicator& comm);
  // Stops the optimiser.
  ~TZnsWorkArea() override;

  std::string GetCaption() override;

  // DAT and map from disk; optimisation allowed.
  void Load();
  // At stop: optimisation off, no boiling bank, DAT and map saved when changed, the bank
  // counts written to the map, every bank closed with the DB version; the blocks are then
  // scanned again, so that their versions and flags describe the files.
  void Flush();

  // --- Objects, each under the lock ---
  // The record's cell (the caller's), nil when the id has no place.
  TCellPtr ReadObj(uint32_t id);
  void WriteObj(uint32_t id, PCell cell);
  void FreeObj(uint32_t id);
  bool HasPlace(uint32_t id);
  // The last banks of the map, the lists DAT and the object data blocks are opened for
  // writing (marked in use on disk); after the first call of a run it does nothing.
  void TouchTails();

  // --- The boiling bank ---
  void EnsureBoilingBank();
  void SetBoilingBank(int32_t bank);
  int32_t BoilingBank() const { return boilingBank_; }

  // --- The optimiser (ZnsOptimizer.cpp) ---
  void StartOptimizer();
  void StopOptimizer();
  void WakeOptimizer();
  // One step under the lock; true when it did work.
  bool OptimizerStep();
  // Waits until the optimiser has nothing to do (for tests and tools); nothing without
  // one.
  void WaitOptimizerIdle();
  bool QualifiesForPacking(int32_t bank);
  bool QualifiesForDissolving(int32_t bank);
  bool IsAllFree(int32_t bank);
  void Dissolve(int32_t bank);
  int64_t MoveCount() const { return moveCount_; }
  bool OptimizationAllowed() const { return optimizationAllowed_.load(); }

  // --- Figures ---
  int32_t BankCount() const;
  int32_t GetSaveCounter() { return Map().GetSaveCounter(); }
  int32_t GetStoredClusterSize() { return Map().GetStoredClusterSize(); }
  int32_t GetStoredClustersPerBank() { return Map().GetStoredClustersPerBank(); }
  // The map's free clusters of an object data bank (in memory).
  uint32_t FreeClusters(int32_t bank);

  TZnsDatTable& Dat() { return dat_; }
  TZnsMapTable& MapTable() { return mapTable_; }
  std::recursive_mutex& Lock() { return lock_; }

 private:
  // A record at the position is live when the DAT entry of its id points there.
  bool IsLive(const TZnPrefix& prefix, int32_t bank, int32_t cluster) const;
  // Steps of the optimiser, under the lock.
  void OptimizerCallback();
  bool ChooseTarget();
  void FindTargetSlot();
  bool ChooseSource();
  void FindSourceObject();
  // Moves the source record to the target; false when nothing was moved.
  bool MoveObject();
  // The free clusters from the target on that take a record of `need` clusters; false
  // when a live record stands in the way before they add up.
  bool FitAtTarget(int32_t need, int32_t& remainder, int32_t& blockedAt);
  void ResetOptimizerPositions();

  TZnsDatTable dat_;
  TZnsMapTable mapTable_;
  std::unique_ptr<TIterateTread> optimizer_;
  std::atomic<bool> optimizationAllowed_{false};
  // The tail banks carry the in-use mark of this run.
  std::atomic<bool> tailsTouched_{false};
  std::recursive_mutex lock_;
  // Guarded by lock_:
  int32_t boilingBank_ = 0;
  TZnsPosition source_;
  bool sourceReady_ = false;
  // The source bank was chosen to be dissolved and is scanned from its first cluster, so
  // reaching its end means no live record is left in it.
  bool sourceFromStart_ = false;
  TZnsPosition target_;
  bool targetReady_ = false;
  int32_t lastPackingLogged_ = 0;
  int64_t moveCount_ = 0;
};

class TWorkAreaArchive : public TZnsStorage {
 public:
  using TZnsStorage::TZnsStorage;
  std::string GetCaption() override;
};

}  // namespace zn
