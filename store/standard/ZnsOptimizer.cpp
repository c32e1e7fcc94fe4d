// The optimiser: its thread and the steps it runs on the work area.
//
// A step picks a packing target T, the first object data bank with much free space (a
// low bank from 5 % on, the last one from about 30 %), and compacts it: T walks to the
// first free slot, the source S to the next live record after it, and the record moves
// down into the slot. When the target is compact, sparse other banks are dissolved into
// its free space, and a source bank left with nothing live is cut to zero length.
//
// Invariants: every step runs under the work area's lock and moves at most one record or
// reads one prefix, so the writer never waits longer than one record operation. A record
// is moved only while the DAT still points at it, and only into clusters that hold no
// live record. A bank is cut only when a scan has shown that no live record is left in
// it, never on the map's count alone (the count decides which banks are worth the work).
#include "store/standard/ZnsOptimizer.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/platform/Thread.h"
#include "store/standard/ZnsWorkArea.h"

namespace zn {

// --- TIterateTread -------------------------------------------------------------------------

TIterateTread::TIterateTread(std::function<void()> callback)
    : TNamedThread("ZnStoreOptimize"), callback_(std::move(callback)) {}

TIterateTread::~TIterateTread() {
  Stop();
}

void TIterateTread::Wake() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_ = true;
  }
  changed_.notify_all();
}

bool TIterateTread::WaitIdle(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this] { return stop_ || (!pending_ && !busy_); });
}

void TIterateTread::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (Started()) WaitFor();
}

void TIterateTread::Execute() {
  TNamedThread::Execute();
  LowerCurrentThreadPriority();
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [this] { return stop_ || pending_; });
      if (stop_) break;
      pending_ = false;
      busy_ = true;
    }
    try {
      callback_();
    } catch (const std::exception& e) {
      StoreFilesLog().WriteOrByName("Оптимизатор базы данных: "_cp + e.what());
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      busy_ = false;
    }
    changed_.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    busy_ = false;
  }
  changed_.notify_all();
}

// --- The work area's optimiser -------------------------------------------------------------

void TZnsWorkArea::StartOptimizer() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!optimizer_) {
    optimizer_ = std::make_unique<TIterateTread>([this] { OptimizerCallback(); });
    optimizer_->Start();
  }
  moveCount_ = 0;
  optimizer_->Wake();
}

void TZnsWorkArea::StopOptimizer() {
  // Outside the lock: the step that runs needs it to finish.
  std::unique_ptr<TIterateTread> thread;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    thread = std::move(optimizer_);
  }
  if (thread) thread->Stop();
}

void TZnsWorkArea::WakeOptimizer() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (optimizer_) optimizer_->Wake();
}

void TZnsWorkArea::WaitOptimizerIdle() {
  TIterateTread* thread;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    thread = optimizer_.get();
  }
  // The thread is freed only by StopOptimizer, which the caller does not run meanwhile.
  if (thread && !thread->WaitIdle(60000)) RaiseError("Оптимизатор не завершил работу"_cp);
}

void TZnsWorkArea::OptimizerCallback() {
  if (!optimizationAllowed_.load()) return;
  bool worked = false;
  try {
    worked = OptimizerStep();
  } catch (...) {
    // The positions may describe a record that is gone: the next run starts afresh.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ResetOptimizerPositions();
    throw;
  }
  if (worked) WakeOptimizer();
}

void TZnsWorkArea::ResetOptimizerPositions() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  target_.Clear();
  source_.Clear();
  targetReady_ = sourceReady_ = sourceFromStart_ = false;
}

bool TZnsWorkArea::QualifiesForPacking(int32_t bank) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (bank == boilingBank_) return false;
  const int32_t banks = Objects().BankCount();
  if (banks == 0) return false;
  const double p = Communicator().DataClustersPerBank();
  return mapTable_.Get(bank) / p > (bank - 1) * (0.25 / banks) + 0.05;
}

bool TZnsWorkArea::IsAllFree(int32_t bank) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TZnStoreBank& file = Objects().GetBank(bank);
  return file.GetDataSize() == 0 || int64_t{mapTable_.Get(bank)} == file.GetUsableClusters();
}

bool TZnsWorkArea::QualifiesForDissolving(int32_t bank) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return bank != boilingBank_ && Objects().GetBank(bank).GetDataSize() > 0 && !IsAllFree(bank) &&
         QualifiesForPacking(bank);
}

void TZnsWorkArea::Dissolve(int32_t bank) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Objects().GetBank(bank).SetDataSize(0);
  mapTable_.Set(bank, 0);
}

bool TZnsWorkArea::IsLive(const TZnPrefix& prefix, int32_t bank, int32_t cluster) const {
  return !prefix.IsFreeRun() && dat_.Get(prefix.ObjID) == Communicator().Address(bank, cluster);
}

bool TZnsWorkArea::OptimizerStep() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!optimizationAllowed_.load()) return false;
  if (target_.Empty()) return ChooseTarget();
  if (!targetReady_) {
    FindTargetSlot();
    return true;
  }
  if (source_.Empty()) return ChooseSource();
  if (sourceReady_) {
    if (MoveObject() && ++moveCount_ % 1000 == 0) {
      StoreFilesLog().Write(Format("Перемещений объектов %d раз"_cp, {moveCount_}));
    }
    TouchTails();
    return true;
  }
  FindSourceObject();
  return true;
}

bool TZnsWorkArea::ChooseTarget() {
  source_.Clear();
  sourceReady_ = targetReady_ = sourceFromStart_ = false;
  target_.Clear();
  for (int32_t bank = 1; bank <= Objects().BankCount(); ++bank) {
    if (!QualifiesForPacking(bank)) continue;
    // The target is first compacted in itself.
    target_ = TZnsPosition{bank, 0};
    source_ = TZnsPosition{bank, 0};
    if (bank != lastPackingLogged_) {
      StoreFilesLog().Write("Упаковка банка -> "_cp + IntToStr(bank));
      lastPackingLogged_ = bank;
    }
    return true;
  }
  return false;
}

void TZnsWorkArea::FindTargetSlot() {
  const int32_t p = Communicator().DataClustersPerBank();
  const int32_t cluster = std::max(target_.Cluster, 1);
  if (cluster > p || target_.Bank > Objects().BankCount()) {
    target_.Clear();  // used up: the next step chooses again
    return;
  }
  target_.Cluster = cluster;
  TZnPrefix prefix;
  if (!Objects().ReadPrefixAt(target_.Bank, cluster, prefix)) {
    targetReady_ = true;  // the bank's end
    return;
  }
  if (IsLive(prefix, target_.Bank, cluster)) {
    target_.Cluster = cluster + std::max(Communicator().ClustersOfRecord(prefix), 1);
    return;
  }
  targetReady_ = true;  // a free run or a stale record
}

bool TZnsWorkArea::ChooseSource() {
  for (int32_t bank = 1; bank <= Objects().BankCount(); ++bank) {
    if (bank == target_.Bank || !QualifiesForDissolving(bank)) continue;
    source_ = TZnsPosition{bank, 0};
    sourceReady_ = false;
    sourceFromStart_ = true;
    StoreFilesLog().Write("Расформирование банка -> "_cp + IntToStr(bank));
    return true;
  }
  return false;
}

void TZnsWorkArea::FindSourceObject() {
  const bool inTarget = source_.Bank == target_.Bank;
  if (source_.Bank > Objects().BankCount()) {
    source_.Clear();
    return;
  }
  if (inTarget &&
      Communicator().ComparePositions(target_.Bank, std::max(target_.Cluster, 1), source_.Bank,
                                      std::max(source_.Cluster, 1)) == 2) {
    source_ = target_;
  }
  const int32_t cluster = std::max(source_.Cluster, 1);
  source_.Cluster = cluster;
  TZnPrefix prefix;
  if (Objects().ReadPrefixAt(source_.Bank, cluster, prefix)) {
    if (IsLive(prefix, source_.Bank, cluster)) {
      sourceReady_ = true;
    } else {
      source_.Cluster = cluster + std::max(Communicator().ClustersOfRecord(prefix), 1);
    }
    return;
  }
  // The end of the source's data. A bank is cut only when nothing live is left in it: a
  // dissolving source was scanned from its first cluster and had every live record moved
  // out; the target, compacted in itself, holds live records before its slot unless the
  // slot is still its first cluster.
  const int32_t bank = source_.Bank;
  source_.Clear();
  if (inTarget ? target_.Cluster > 1 : !sourceFromStart_) return;
  if (!IsAllFree(bank)) {
    StoreFilesLog().Write(Format(
        "Внимание! Карта свободных кластеров банка %d не совпала с данными: %d из %d"_cp,
        {bank, mapTable_.Get(bank), Objects().GetUsableClusters(bank)}));
  }
  Dissolve(bank);
}

bool TZnsWorkArea::FitAtTarget(int32_t need, int32_t& remainder, int32_t& blockedAt) {
  TZnsObjectsBlock& objects = Objects();
  int64_t sum = 0;
  int32_t cluster = target_.Cluster;
  remainder = 0;
  while (sum < need) {
    TZnPrefix prefix;
    if (!objects.ReadPrefixAt(target_.Bank, cluster, prefix)) {
      // Beyond the bank's data the record only makes the bank longer.
      sum = need;
      break;
    }
    const bool isSource = target_.Bank == source_.Bank && cluster == source_.Cluster;
    if (!isSource && IsLive(prefix, target_.Bank, cluster)) {
      blockedAt = cluster;
      return false;
    }
    const int32_t length = std::max(Communicator().ClustersOfRecord(prefix), 1);
    sum += length;
    cluster += length;
  }
  remainder = static_cast<int32_t>(sum - need);
  return true;
}

bool TZnsWorkArea::MoveObject() {
  TZnsCommunicator& comm = Communicator();
  TZnsObjectsBlock& objects = Objects();
  TZnPrefix prefix;
  if (!objects.ReadPrefixAt(source_.Bank, source_.Cluster, prefix)) {
    RaiseError("Не удалось прочесть заголовок объекта"_cp);
  }
  const int32_t need = std::max(comm.ClustersOfRecord(prefix), 1);
  if (!IsLive(prefix, source_.Bank, source_.Cluster)) {
    StoreFilesLog().Write(
        "Внимание! Очень редкая ситуация: поток записи выхватил объект у потока упаковки"_cp);
    source_.Cluster += need;
    sourceReady_ = false;
    return false;
  }
  int32_t remainder = 0;
  int32_t blockedAt = 0;
  if (!FitAtTarget(need, remainder, blockedAt)) {
    // The slot is too small for this record: the target looks further on.
    target_.Cluster = blockedAt;
    targetReady_ = false;
    return false;
  }
  const bool atEnd = !objects.ObjBank(target_.Bank).IsValidCluster(target_.Cluster);
  TCellPtr record = objects.ReadRecordAt(source_.Bank, source_.Cluster);
  const int64_t usableBefore = objects.GetUsableClusters(target_.Bank);
  objects.WriteObjectAt(target_.Bank, target_.Cluster, prefix.Checksum, prefix.ObjID,
                        record.get());
  dat_.Set(prefix.ObjID, comm.Address(target_.Bank, target_.Cluster));
  const int64_t growth = objects.GetUsableClusters(target_.Bank) - usableBefore;
  mapTable_.Add(source_.Bank, comm.ClippedRun(source_.Cluster, need));
  if (!atEnd) {
    const int32_t k = comm.ClippedRun(target_.Cluster, need);
    if (k > 0) mapTable_.Add(target_.Bank, -(k - growth));
  }
  target_.Cluster += need;
  targetReady_ = false;
  if (remainder > 0) {
    objects.WritePrefixAt(target_.Bank, target_.Cluster,
                          FreeRunPrefix(static_cast<uint32_t>(remainder)));
  }
  source_.Cluster += need;
  sourceReady_ = false;
  return true;
}

}  // namespace zn
