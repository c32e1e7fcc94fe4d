/*
 * Turns bank and cluster positions into packed addresses and back, and keeps the state that the
 * store's parts share. Geometry is stored only after CheckGeometry has passed it, and the address
 * methods rely on that when they divide by the cluster size and the data clusters per bank.
 * RegisterStoreFiles must run before BankOpenLock is asked for, and UnregisterStoreFiles only
 * after the last use of that lock.
 */
#include "store/standard/ZnsCommunicator.h"

#include <limits>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("StandartZnStore");
// Made by RegisterStoreFiles, freed by UnregisterStoreFiles.
std::recursive_mutex* gBankOpenLock = nullptr;

}  // namespace

const TUnitLog& StoreFilesLog() {
  return gLog;
}

std::recursive_mutex& BankOpenLock() {
  if (!gBankOpenLock) AlgorithmicError("критическая секция открытия банков не создана"_cp);
  return *gBankOpenLock;
}

void RegisterStoreFiles() {
  gLog.Open();
  // A repeated call keeps the existing mutex, so references already handed out stay valid.
  if (!gBankOpenLock) gBankOpenLock = new std::recursive_mutex;
}

void UnregisterStoreFiles() {
  // References obtained from BankOpenLock dangle from here on. The null pointer makes later calls
  // raise and lets a new registration create a fresh mutex.
  delete gBankOpenLock;
  gBankOpenLock = nullptr;
  gLog.Close();
}

// --- TZnsCommunicator ----------------------------------------------------------------

TZnsCommunicator::TZnsCommunicator(const TZnSParams& params, TIntCallback dbVersion,
                                   TIntCallback lastStampedID)
    : params_(params), dbVersion_(std::move(dbVersion)), lastStampedID_(std::move(lastStampedID)) {
  // The full 32-bit values are checked before the narrowing below, which would turn 65536 into 0.
  CheckGeometry(params.ClusterSize, params.ClustersPerBank);
  clusterSize_ = static_cast<uint16_t>(params.ClusterSize);
  clustersPerBank_ = params.ClustersPerBank;
}

TZnsCommunicator::~TZnsCommunicator() {
  // Jobs end newest first, as EndProgress would end them.
  while (!progress_.empty()) progress_.pop_back();
}

// The tests run left to right, so the division is reached only with a positive cluster size. With
// 64-byte clusters the header takes 1024 / 64 = 16, so 17 clusters per bank is the smallest
// accepted value.
void TZnsCommunicator::CheckGeometry(int32_t clusterSize, int32_t clustersPerBank) {
  // A cluster size of 0 would divide by zero, and a bank must hold at least one data
  // cluster; a damaged map must not bring either in.
  if (clusterSize < 1 || clusterSize > 65535 || clustersPerBank <= kBankHeaderSize / clusterSize) {
    RaiseErrorFmt("Недопустимая геометрия банков: размер кластера %d, кластеров в банке %d"_cp,
                  {clusterSize, clustersPerBank});
  }
}

// The new size is checked against the current clusters per bank, so the order of the two setters
// matters. Going from 64 x 20 to 16 x 100, size first raises (64 header clusters against 20),
// while the count first passes.
void TZnsCommunicator::SetClusterSize(int32_t clusterSize) {
  CheckGeometry(clusterSize, clustersPerBank_);
  clusterSize_ = static_cast<uint16_t>(clusterSize);
}

void TZnsCommunicator::SetClustersPerBank(int32_t clustersPerBank) {
  CheckGeometry(clusterSize_, clustersPerBank);
  clustersPerBank_ = clustersPerBank;
}

void TZnsCommunicator::CheckWritable() const {
  if (!IsWritable()) RaiseError("Попытка внести изменения в ReadOnly режиме."_cp);
}

std::string TZnsCommunicator::MatchBaseGUID(std::string_view guid) {
  std::lock_guard<std::mutex> guard(lock_);
  if (guid.empty()) {
    if (baseGUID_.empty()) {
      // Made under the lock, so threads that arrive together without a GUID all get the same one.
      baseGUID_ = NewGUIDString();
      if (baseGUID_.empty()) RaiseError("GUID не получен"_cp);
    }
  } else if (baseGUID_.empty()) {
    baseGUID_ = guid;
  } else if (baseGUID_ != guid) {
    // A mismatch does not fail the call; the caller can see it only by comparing the result with
    // what it passed.
    gLog.Write("Найдены элементы разных баз или незавершенная операция по перемещению файлов"_cp);
  }
  return baseGUID_;
}

std::string TZnsCommunicator::BaseGUID() const {
  std::lock_guard<std::mutex> guard(lock_);
  return baseGUID_;
}

void TZnsCommunicator::BeginProgress(std::string_view text) {
  auto job = std::make_unique<TLongJob>(std::string(kStoreJobID) + std::string(text), text,
                                        ljkCounted, 0, 0);
  std::lock_guard<std::mutex> guard(lock_);
  progress_.push_back(std::move(job));
}

void TZnsCommunicator::EndProgress() {
  // Declared outside the locked block so that the job is destroyed after lock_ is released.
  std::unique_ptr<TLongJob> job;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (progress_.empty()) return;
    job = std::move(progress_.back());
    progress_.pop_back();
  }
}

std::size_t TZnsCommunicator::ProgressDepth() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progress_.size();
}

// --- Address arithmetic ------------------------------------------------------------

uint32_t TZnsCommunicator::Address(int32_t bank, int32_t cluster) const {
  if (bank == 0 || cluster == 0) return 0;
  // Computed in 64 bits so the range test sees the true value. With P = 100, bank 3 and cluster 5
  // give 5 + 100 * 2 = 205.
  const int64_t address = int64_t{cluster} + int64_t{DataClustersPerBank()} * (bank - 1);
  if (bank < 0 || cluster < 0 || address > std::numeric_limits<uint32_t>::max()) {
    RaiseErrorFmt("Адрес вне допустимого диапазона: банк %d, кластер %d"_cp, {bank, cluster});
  }
  return static_cast<uint32_t>(address);
}

int32_t TZnsCommunicator::BankOfAddress(uint32_t address) const {
  if (address == 0) return 0;
  // Clusters count from 1, hence the shift before dividing. With P = 100, address 200 gives 199 /
  // 100 + 1 = bank 2, and ClusterOfAddress gives 199 % 100 + 1 = 100, that bank's last cluster.
  return static_cast<int32_t>((address - 1) / static_cast<uint32_t>(DataClustersPerBank()) + 1);
}

int32_t TZnsCommunicator::ClusterOfAddress(uint32_t address) const {
  if (address == 0) return 0;
  return static_cast<int32_t>((address - 1) % static_cast<uint32_t>(DataClustersPerBank()) + 1);
}

int32_t TZnsCommunicator::ClustersForBytes(int64_t bytes) const {
  if (bytes <= 0) return 0;
  return static_cast<int32_t>((bytes + clusterSize_ - 1) / clusterSize_);
}

int32_t TZnsCommunicator::ClustersOfRecord(const TZnPrefix& prefix) const {
  if (prefix.IsFreeRun()) return static_cast<int32_t>(prefix.Size);
  // Widened before the prefix is added, so a size near the 32-bit limit cannot wrap.
  return ClustersForBytes(int64_t{prefix.Size} + kPrefixSize);
}

int32_t TZnsCommunicator::ClippedRun(int32_t cluster, int32_t count) const {
  const int32_t p = DataClustersPerBank();
  if (cluster > p) return 0;
  // With P = 100, a run of 5 from cluster 98 would end at 102 and is cut to 3. The optimiser uses
  // this to count only the bank's own clusters in the free map.
  if (int64_t{cluster} + count - 1 > p) return p - cluster + 1;
  return count;
}

uint8_t TZnsCommunicator::ComparePositions(int32_t bank1, int32_t cluster1, int32_t bank2,
                                           int32_t cluster2) const {
  // A position with bank or cluster 0 becomes address 0 and so sorts before every real one.
  const uint32_t a = Address(bank1, cluster1);
  const uint32_t b = Address(bank2, cluster2);
  if (a == 0 && b == 0) return 1;
  return a < b ? 0 : a == b ? 1 : 2;
}

}  // namespace zn
