// The context that every area, block and bank of one standard store engine shares: a
// copy of the parameters, the cluster geometry and the sizes derived from it, the
// read-only, no-archive and delete-bad-files flags, the base GUID, the stack of progress
// jobs, the engine's two callbacks and the address arithmetic of object records. The
// engine owns it; the others keep a reference.
//
// Also the unit's process-wide pieces, made by `RegisterStoreFiles` and freed by
// `UnregisterStoreFiles`: the log channel "StandartZnStore" that the store files write
// to, and the critical section that serialises opening bank files.
//
// Geometry: header clusters = 1024 / cluster size; data clusters per bank (P) = clusters
// per bank - header clusters; bank size = cluster size * clusters per bank; bank data
// capacity = bank size - 1024. An address packs (bank b, cluster c), both from 1, into
// c + P * (b - 1); 0 is no address.
//
// The base GUID and the progress stack are guarded by a lock of their own; the other
// members are set while the engine starts and only read afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LongJobs.h"
#include "foundation/SysLog.h"
#include "store/standard/BankFormat.h"
#include "store/service/ZnSParams.h"

namespace zn {

// The long-job identifier of store operations; the operation's text follows it.
inline constexpr std::string_view kStoreJobID = "{500C877E-0C8F-45F1-8C3C-3A6B75842047}";

class TZnsCommunicator {
 public:
  using TIntCallback = std::function<int32_t()>;

  // Takes the geometry from the parameters; a cluster size outside 1..65535 or clusters
  // per bank not above the header clusters raise EZnException.
  TZnsCommunicator(const TZnSParams& params, TIntCallback dbVersion = {},
                   TIntCallback lastStampedID = {});
  ~TZnsCommunicator();
  TZnsCommunicator(const TZnsCommunicator&) = delete;
  TZnsCommunicator& operator=(const TZnsCommunicator&) = delete;

  const TZnSParams& Params() const { return params_; }

  // --- Geometry ---
  uint16_t ClusterSize() const { return clusterSize_; }
  int32_t ClustersPerBank() const { return clustersPerBank_; }
  // The values an existing work area's map holds replace those of the settings; invalid
  // ones raise as in the constructor and change nothing.
  void SetClusterSize(int32_t clusterSize);
  void SetClustersPerBank(int32_t clustersPerBank);
  int32_t HeaderClusters() const { return kBankHeaderSize / clusterSize_; }
  int32_t DataClustersPerBank() const { return clustersPerBank_ - HeaderClusters(); }
  int64_t BankSize() const { return int64_t{clusterSize_} * clustersPerBank_; }
  int64_t BankCapacity() const { return BankSize() - kBankHeaderSize; }

  // --- Flags ---
  bool IsWritable() const { return !params_.ReadOnly; }
  // Raises EZnException "Попытка внести изменения в ReadOnly режиме." in a read-only store.
  void CheckWritable() const;
  bool NoArchive() const { return params_.NoArchive; }
  // While set, a bank file that cannot be opened or fails its test is deleted by the scan
  // of its block instead of failing it; set only while the engine creates its work area
  // and archive.
  bool DeleteBadFiles() const { return deleteBadFiles_; }
  void SetDeleteBadFiles(bool value) { deleteBadFiles_ = value; }

  // --- Base GUID ---
  // The base GUID after meeting a GUID found in a file (empty: none). With none given and
  // none known a new one is made; with one of the two empty the known one wins or the
  // given one is adopted; two different ones are logged and the known one is kept.
  std::string MatchBaseGUID(std::string_view guid);
  std::string BaseGUID() const;

  // --- Progress ---
  // Pushes a long job "{500C877E-…}" + text with the text as caption.
  void BeginProgress(std::string_view text);
  // Frees the job on top of the stack; nothing when it is empty.
  void EndProgress();
  std::size_t ProgressDepth() const;

  // --- The engine's callbacks (0 without one) ---
  int32_t DBVersion() const { return dbVersion_ ? dbVersion_() : 0; }
  int32_t LastStampedID() const { return lastStampedID_ ? lastStampedID_() : 0; }

  // --- Address arithmetic ---
  // 0 when either is 0; an address beyond 32 bits raises EZnException.
  uint32_t Address(int32_t bank, int32_t cluster) const;
  int32_t BankOfAddress(uint32_t address) const;
  int32_t ClusterOfAddress(uint32_t address) const;
  int32_t ClustersForBytes(int64_t bytes) const;
  // The run length for a free-run prefix, else the clusters of size + 12 bytes.
  int32_t ClustersOfRecord(const TZnPrefix& prefix) const;
  // The part of a run of n clusters from cluster c that lies inside a bank.
  int32_t ClippedRun(int32_t cluster, int32_t count) const;
  // Two positions (bank, cluster): 1 when both are empty; else by address 0 less,
  // 1 equal, 2 greater.
  uint8_t ComparePositions(int32_t bank1, int32_t cluster1, int32_t bank2, int32_t cluster2) const;

 private:
  static void CheckGeometry(int32_t clusterSize, int32_t clustersPerBank);

  const TZnSParams params_;
  uint16_t clusterSize_ = 0;
  int32_t clustersPerBank_ = 0;
  std::atomic<bool> deleteBadFiles_{false};
  const TIntCallback dbVersion_;
  const TIntCallback lastStampedID_;

  mutable std::mutex lock_;
  // Guarded by lock_:
  std::string baseGUID_;
  std::vector<std::unique_ptr<TLongJob>> progress_;
};

// Begins a progress job on construction and ends it on destruction, also when the work
// between fails.
class TZnsProgress {
 public:
  TZnsProgress(TZnsCommunicator& comm, std::string_view text) : comm_(comm) {
    comm_.BeginProgress(text);
  }
  ~TZnsProgress() { comm_.EndProgress(); }
  TZnsProgress(const TZnsProgress&) = delete;
  TZnsProgress& operator=(const TZnsProgress&) = delete;

 private:
  TZnsCommunicator& comm_;
};

// The channel "StandartZnStore".
const TUnitLog& StoreFilesLog();
// The process-wide critical section of opening bank files; raises EZnException while the
// unit is not registered.
std::recursive_mutex& BankOpenLock();

void RegisterStoreFiles();
void UnregisterStoreFiles();

}  // namespace zn
