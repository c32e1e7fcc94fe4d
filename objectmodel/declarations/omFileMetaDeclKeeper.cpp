// The declaration file keeper and its save thread.
//
// Hand-over between the caller and the thread: `NoWorkState` (manual reset) is set while
// the thread is idle; a caller that starts a save resets it and signals `MetaSaveEvent`
// (automatic reset); the thread sets `NoWorkState` again when the save has ended, written,
// skipped, cancelled or failed. Every operation that touches the file waits on
// `NoWorkState` first.
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SyncObjs.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/platform/Thread.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "store/local/IndexKeeper.h"

namespace zn {

namespace {

constinit TUnitLog gLog("znbTasks");

void TasksLog(std::string_view text) {
  gLog.Write(text);
}

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

// How long the save thread sleeps between its tries of the metadata lock.
constexpr auto kLockRetry = std::chrono::milliseconds(5);

// The Version stored in the file; empty when there is no file.
std::string FileVersion(const std::string& fileName) {
  if (!FileExists(fileName)) return "";
  TCellPtr obj(CellObjLoadFromFile(fileName));
  TContainerIndexKeeper keeper(TObjMaker::CreateOn(obj.get(), true));
  obj.release();
  return TomDeclarationKeeper::ReadVersion(keeper);
}

}  // namespace

void RegisterFileMetaDeclKeeper() {
  gLog.Open();
}

void UnregisterFileMetaDeclKeeper() {
  gLog.Close();
}

// --- TCustomMetaDeclKeeper ---------------------------------------------------------

// Without wait only a failure of a save before this one is raised: it is taken once the
// keeper is idle and before the new save starts.
void TCustomMetaDeclKeeper::SaveAndWait(const TDeclaration& declaration, bool wait) {
  if (wait) {
    Save(declaration);
    WaitSaved();
    return;
  }
  CancelSave();
  std::exception_ptr earlier = TakeSaveFailure();
  Save(declaration);
  if (earlier) std::rethrow_exception(earlier);
}

PCell TCustomMetaDeclKeeper::LoadCellObjWhenIdle() {
  WaitSaved();
  return LoadCellObj();
}

// --- TMetaSaveThread ---------------------------------------------------------------

class TMetaSaveThread : public TThread {
 public:
  TMetaSaveThread() = default;
  // Stop must have run: the body uses the members.
  ~TMetaSaveThread() override = default;

  void SetFileName(std::string_view fileName) {
    std::lock_guard<std::mutex> lock(nameLock_);
    fileName_ = fileName;
  }
  std::string FileName() const {
    std::lock_guard<std::mutex> lock(nameLock_);
    return fileName_;
  }

  bool Busy() const { return busy_.load(); }
  // The declaration last handed over has not reached the file: a cancel stopped its
  // save. Read once the thread is idle.
  bool Unwritten() const { return unwritten_.load(); }
  // The file now holds a later state than the last save's.
  void ForgetUnwritten() { unwritten_.store(false); }
  void Cancel() { keeper_.Cancelled.store(true); }

  void WaitIdle() {
    if (NoWorkState.WaitFor(INFINITE) != TWaitResult::wrSignaled)
      CaseOutOfRange("NoWorkState.WaitFor(INFINITE)");
  }

  // The caller has cancelled and waited; the keeper is idle.
  void StartSave(const TDeclaration& declaration) {
    declaration_ = &declaration;
    unwritten_.store(true);
    keeper_.Cancelled.store(false);
    WaitIdle();
    // Busy from here on for every waiter.
    busy_.store(true);
    NoWorkState.ResetEvent();
    MetaSaveEvent.SetEvent();
  }

  // The failure of a finished save, handed out once.
  std::exception_ptr TakeFailure() {
    std::lock_guard<std::mutex> lock(failureLock_);
    return std::exchange(failure_, nullptr);
  }

  // Waits for a running save, then lets the body leave its loop and waits for its end.
  void Stop() {
    WaitIdle();
    stop_.store(true);
    MetaSaveEvent.SetEvent();
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    // Whatever ends the body, no waiter is left waiting for it.
    struct TIdleOnExit {
      TSyncEvent& event;
      ~TIdleOnExit() { event.SetEvent(); }
    } idleOnExit{NoWorkState};
    LowerCurrentThreadPriority();
    for (;;) {
      if (MetaSaveEvent.WaitFor(INFINITE) != TWaitResult::wrSignaled)
        CaseOutOfRange("MSA.MetaSaveEvent.WaitFor(INFINITE)");
      if (Terminated() || stop_.load()) break;
      NoWorkState.ResetEvent();
      busy_.store(true);
      const std::string fileName = FileName();
      try {
        // Only a save stopped by a cancel leaves its declaration unwritten.
        if (SaveOnce(fileName)) unwritten_.store(false);
      } catch (...) {
        unwritten_.store(false);
        std::exception_ptr error = std::current_exception();
        TasksLog(Format("Метаданные не сохранены в файл %s: %s"_cp, {fileName, MessageOf(error)}));
        std::lock_guard<std::mutex> lock(failureLock_);
        failure_ = error;
      }
      busy_.store(false);
      NoWorkState.SetEvent();
      if (Terminated() || stop_.load()) break;
    }
  }

 private:
  bool Stopping() const { return keeper_.Cancelled.load() || stop_.load() || Terminated(); }

  // True when the file holds the declaration afterwards (written, or already there);
  // false when a cancel or the stop stopped the save.
  bool SaveOnce(const std::string& fileName) {
    const bool fileExists = FileExists(fileName);
    const std::string stored = fileExists ? FileVersion(fileName) : std::string();
    std::unique_ptr<TContainerIndexKeeper> container = CreateEmptyKeeper();
    std::recursive_mutex* lock = MetadataCriticalSection();
    // Timed tries: a thread that holds the lock and cancels must not wait for ever.
    if (lock != nullptr) {
      while (!lock->try_lock()) {
        if (Stopping()) return false;
        std::this_thread::sleep_for(kLockRetry);
      }
    }
    try {
      // The file already holds this state of the declaration.
      if (fileExists && stored == declaration_->Version) {
        if (lock != nullptr) lock->unlock();
        return true;
      }
      keeper_.Save(*declaration_, *container);
    } catch (...) {
      if (lock != nullptr) lock->unlock();
      throw;
    }
    if (lock != nullptr) lock->unlock();
    if (keeper_.Cancelled.load()) return false;
    TCellPtr obj(container->ExtractObject());
    CellObjSaveToFile(obj.get(), fileName);
    return true;
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> unwritten_{false};
  TomDeclarationKeeper keeper_;
  const TDeclaration* declaration_ = nullptr;  // not owned
  mutable std::mutex nameLock_;
  std::string fileName_;
  std::mutex failureLock_;
  std::exception_ptr failure_;

 public:
  TSyncEvent NoWorkState{true, true};
  TSyncEvent MetaSaveEvent{false, false};
};

// --- TFileMetaDeclKeeper -----------------------------------------------------------

TFileMetaDeclKeeper::TFileMetaDeclKeeper() : thread_(std::make_unique<TMetaSaveThread>()) {
  thread_->Start();
}

TFileMetaDeclKeeper::TFileMetaDeclKeeper(std::string_view fileName) : TFileMetaDeclKeeper() {
  SetFileName(fileName);
}

TFileMetaDeclKeeper::~TFileMetaDeclKeeper() {
  thread_->Stop();
}

void TFileMetaDeclKeeper::SetFileName(std::string_view fileName) {
  thread_->SetFileName(fileName);
}

std::string TFileMetaDeclKeeper::FileName() const {
  return thread_->FileName();
}

void TFileMetaDeclKeeper::WaitIdle() {
  thread_->WaitIdle();
}

std::unique_ptr<TDeclaration> TFileMetaDeclKeeper::Load() {
  WaitIdle();
  const std::string fileName = FileName();
  TCellPtr obj(FileExists(fileName) ? CellObjLoadFromFile(fileName) : CellObjCreate(0));
  TContainerIndexKeeper keeper(TObjMaker::CreateOn(obj.get(), true));
  obj.release();
  TomDeclarationKeeper loader;
  return loader.Load(keeper);
}

void TFileMetaDeclKeeper::Save(const TDeclaration& declaration) {
  std::lock_guard<std::recursive_mutex> lock(handOver_);
  CancelSave();
  WaitIdle();
  thread_->StartSave(declaration);
}

std::string TFileMetaDeclKeeper::ReadVersion() {
  WaitIdle();
  return FileVersion(FileName());
}

void TFileMetaDeclKeeper::CancelSave() {
  thread_->Cancel();
  WaitIdle();
}

bool TFileMetaDeclKeeper::CancelSaveUnwritten() {
  CancelSave();
  return thread_->Unwritten();
}

bool TFileMetaDeclKeeper::IsSaving() const {
  return thread_->Busy();
}

void TFileMetaDeclKeeper::WaitSaved() {
  WaitIdle();
  if (std::exception_ptr failure = TakeSaveFailure()) std::rethrow_exception(failure);
}

std::exception_ptr TFileMetaDeclKeeper::TakeSaveFailure() {
  return thread_->TakeFailure();
}

bool TFileMetaDeclKeeper::Exists() const {
  return FileExists(FileName());
}

void TFileMetaDeclKeeper::SaveCellObj(PCell cellObject) {
  std::lock_guard<std::recursive_mutex> lock(handOver_);
  CancelSave();
  WaitIdle();
  // The file is written from a packed copy; the caller's object stays as it is.
  CellObjSaveToFile(cellObject, FileName());
  thread_->ForgetUnwritten();
}

PCell TFileMetaDeclKeeper::LoadCellObj() {
  WaitIdle();
  const std::string fileName = FileName();
  return FileExists(fileName) ? CellObjLoadFromFile(fileName) : nullptr;
}

PCell TFileMetaDeclKeeper::LoadCellObjFromFile(std::string_view fileName) {
  TFileMetaDeclKeeper keeper(fileName);
  return keeper.LoadCellObjWhenIdle();
}

void TFileMetaDeclKeeper::SaveToFile(const TDeclaration& declaration, std::string_view fileName) {
  TFileMetaDeclKeeper keeper(fileName);
  keeper.SaveAndWait(declaration, true);
}

}  // namespace zn
