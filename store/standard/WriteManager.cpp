#include "store/standard/WriteManager.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Process.h"
#include "store/service/ControlAccess.h"

namespace zn {

namespace {

constinit TUnitLog gLog("WriteManager_new");

using controlaccess::cstBase;
using controlaccess::cstModification;
using controlaccess::cstOut;
using controlaccess::camAccess;
using controlaccess::TSectionLock;
using controlaccess::TStaticObjAccess;

// The writer yields to every other thread; where the system refuses, it runs at its
// normal priority and says so.
void LowerToIdlePriority() {
  sched_param param{};
  param.sched_priority = 0;
  const int error = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  if (error != 0) {
    gLog.WriteOrByName("Поток записи работает с обычным приоритетом: "_cp + SysErrorMessage(error));
  }
}

}  // namespace

TWriteManager::TWriteManager(TServiceControl& control) : TWriteManagerCustom(control) {}

TWriteManager::~TWriteManager() {
  try {
    if (thread_.joinable()) Stop();
  } catch (const std::exception& e) {
    gLog.WriteOrByName(std::string("TWriteManager: ") + e.what());
  }
}

void TWriteManager::Start() {
  if (keepRunning_.load() || thread_.joinable()) ServiceError("", 2);
  operations_ = counters::NewCounter("Write Operation Count", "WriteManager", 0);
  totalSize_ = counters::NewCounter("Writed Total Size", "WriteManager", 0);
  wakeUp_ = std::make_unique<TSyncEvent>(false, true);
  // The thread still signals after the waiter has returned: the event lives with the
  // manager.
  started_ = std::make_unique<TSyncEvent>(true, false);
  try {
    thread_ = std::thread([this] {
      threadId_.store(CurrentThreadId());
      LowerToIdlePriority();
      running_.store(true);
      keepRunning_.store(true);
      started_->SetEvent();
      Execute();
    });
  } catch (const std::exception& e) {
    wakeUp_.reset();
    ServiceError(std::string("Поток записи не запущен: "_cp) + e.what(), 2);
  }
  started_->WaitFor();
  gLog.Write(Format("Поток записи=%d"_cp, {threadId_.load()}));
}

void TWriteManager::Stop() {
  keepRunning_.store(false);
  // The event itself, not Wake: the thread may leave its loop at the end of a drain after
  // it saw keepRunning_ cleared, and Wake would then report a writer that is not running
  // and leave it unjoined. Setting the event of a thread that has left is harmless.
  if (wakeUp_ != nullptr) wakeUp_->SetEvent();
  if (thread_.joinable()) {
    try {
      thread_.join();
    } catch (const std::exception&) {
      ServiceErrorText("Ошибка завершения менеджера записи!"_cp);
    }
  }
  operations_.reset();
  totalSize_.reset();
}

void TWriteManager::Wake() {
  if (!running_.load()) ServiceErrorText("Внимание! Поток записи не работает!"_cp);
  wakeUp_->SetEvent();
}

void TWriteManager::Execute() {
  try {
    while (wakeUp_->WaitFor(INFINITE) == TWaitResult::wrSignaled) {
      draining_.store(true);
      try {
        Drain();
      } catch (...) {
        draining_.store(false);
        throw;
      }
      draining_.store(false);
      controlaccess::TStateTable& states = control_.StateTable();
      {
        TSectionLock lock(states.TableLock());
        if (!keepRunning_.load() && states.QueueHead != states.QueueTail) {
          gLog.Write("Остановка сервиса с не закрытыми состояниями"_cp);
        }
      }
      if (!keepRunning_.load()) break;
    }
  } catch (const std::exception& e) {
    gLog.WriteOrByName(std::string("Поток записи остановлен ошибкой: "_cp) + e.what());
  }
  running_.store(false);
}

void TWriteManager::Drain() {
  for (;;) {
    TWriteStep step = TakeHead();
    if (step.cell == nullptr) return;
    if (step.deleted) {
      step.cell->Trace(49);
      control_.DoObjFree(step.id);
    } else {
      step.cell->Trace(50);
      control_.ObjWrite(step.id, step.block);
    }
    operations_->Add(1);
    // A committed version is packed (the cache placed it so), so its block's size is its
    // packed size, without walking the tree.
    totalSize_->Add(CellGetSize(step.block));
    TSectionLock lock(control_.CellTable().Section());
    step.cell->Trace(52);
    step.cell->SetStored(true);
    step.cell->Release();
    step.cell->Trace(53);
  }
}

TWriteManager::TWriteStep TWriteManager::TakeHead() {
  controlaccess::TStateTable& states = control_.StateTable();
  controlaccess::TControlAccessTable& cells = control_.CellTable();
  for (;;) {
    // The queue's head under the table lock, the cell inside the section; the table lock
    // goes first, as soon as the head has moved.
    TSectionLock tableLock(states.TableLock());
    const uint32_t head = states.QueueHead;
    if (head == 0) return {};
    TSectionLock lock(cells.Section());
    TStaticObjAccess* cell = cells.GetCell(head);
    cell->Trace(45);
    if (cell->GetStatus() != cstOut && cell->GetStatus() != cstBase) {
      // Not folded yet: the next wake-up retries.
      cell->Trace(46);
      return {};
    }
    if (cell->GetMemory() != camAccess || cell->GetCount() == 0) {
      ServiceError("ошибка состояния объекта при записи"_cp, 10);
    }
    if (head == states.QueueTail) {
      states.QueueHead = states.QueueTail = 0;
    } else {
      states.QueueHead = static_cast<uint32_t>(cell->GetNextInChain());
      cells.GetCell(states.QueueHead)->SetPrevInChain(0);
    }
    cell->SetNextInChain(0);
    cell->SetPrevInChain(0);
    // A replaced version (out of state) that a newer committed one follows is seen by no
    // state any more: the newer one is written instead. A base still is: readers of its
    // SID may unload it and load it again, so it is written.
    controlaccess::TObjAccess* next = cell->NextCell();
    if (cell->GetStatus() == cstOut && next != nullptr && next->GetStatus() != cstModification) {
      cell->Trace(47);
      cell->SetStored(true);
      cell->Release();
      continue;
    }
    cell->Trace(48);
    return {cell, cell->Block(), cell->GetID(), cell->IsDeleted()};
  }
}

void RegisterWriteManager() {
  gLog.Open();
}

void UnregisterWriteManager() {
  gLog.Close();
}

}  // namespace zn
