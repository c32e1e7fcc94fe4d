// The store writer: a thread of idle priority that moves committed object versions from
// memory into the store.
//
// A commit appends its cells to the writer queue of the state table; the collector folds
// them into the base and wakes the writer, which walks the queue from its head: a cell
// that is not folded yet stops the walk (the next wake-up retries); a cell with a newer
// committed version is only marked stored; any other is written into the store (or its
// place freed when it is deleted), marked stored and released. The queue's head is read
// and moved under the state table lock, a cell inspected and marked inside the cell
// table's section; the store write runs outside both. Commits never wait for the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "foundation/platform/SyncObjs.h"
#include "store/service/ControlAccess.h"
#include "store/service/Counters.h"
#include "store/service/ServiceControl.h"

namespace zn {

class TWriteManager : public TWriteManagerCustom {
 public:
  explicit TWriteManager(TServiceControl& control);
  // Stops a running writer first.
  ~TWriteManager() override;

  // Starts the thread; code 2 when it runs already or cannot start.
  void Start() override;
  // Lets the thread finish the queue and end; waits for it without time limit.
  void Stop() override;
  // "Внимание! Поток записи не работает!" (raised) when the thread does not run.
  void Signal() override { Wake(); }
  void Wake();
  bool IsRunning() const override { return running_.load(); }
  // True while the thread walks the queue (a cell taken from it may still be on its way
  // into the store).
  bool IsDraining() const { return draining_.load(); }

  // The statistics (group "WriteManager"); nil while the writer is stopped.
  counters::TCounter* WriteOperationCount() const { return operations_.get(); }
  counters::TCounter* WritedTotalSize() const { return totalSize_.get(); }

 private:
  // A cell taken from the queue, with what goes into the store.
  struct TWriteStep {
    controlaccess::TStaticObjAccess* cell = nullptr;
    PCell block = nullptr;
    uint32_t id = 0;
    bool deleted = false;
  };

  void Execute();
  // Writes the queue from its head until it is empty or meets a cell not folded yet.
  void Drain();
  // Takes the head of the queue to write (nil: nothing to write now).
  TWriteStep TakeHead();

  std::atomic<bool> keepRunning_{false};
  std::unique_ptr<TSyncEvent> wakeUp_;
  std::unique_ptr<TSyncEvent> started_;
  std::thread thread_;
  std::atomic<int> threadId_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> draining_{false};
  std::unique_ptr<counters::TCounter> operations_;
  std::unique_ptr<counters::TCounter> totalSize_;
};

void RegisterWriteManager();
void UnregisterWriteManager();

}  // namespace zn
