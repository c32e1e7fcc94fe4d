// Keepers of a declaration's persistent copy, and the file form of them.
//
// A declaration file holds one metadata container (omDeclarationKeeper.h) as a single
// packed cell object. `TFileMetaDeclKeeper` saves in the background on its own thread, so
// that closing a metadata modification session does not wait for the disk; a save is
// skipped when the file already holds the declaration's `Version`, and the file is always
// replaced as a whole (a temporary file renamed over it), so that a failed or cancelled
// save leaves it as it was.
//
// Only one save runs at a time: every operation that starts a save or touches the file
// first cancels or waits for the running one. The save thread serialises the declaration
// inside the metadata critical section; while it waits for that lock it still sees
// CancelSave, so a thread that holds the lock may cancel a save. A thread that holds the
// lock must neither wait (WaitSaved) for a save it has not cancelled nor destroy the
// keeper: the save cannot go on before the lock is free.
//
// A save that fails (a file that cannot be written, a value the format cannot hold) is
// logged to the channel "znbTasks" and kept; the next caller of WaitSaved or SaveAndWait
// gets it raised, once. The thread goes on serving later saves.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

// Start-up: the log channel "znbTasks"; shutdown frees it.
void RegisterFileMetaDeclKeeper();
void UnregisterFileMetaDeclKeeper();

// The keeper of one declaration's persistent copy.
class TCustomMetaDeclKeeper : public TObject {
  ZN_CLASS(TCustomMetaDeclKeeper, TObject)

 public:
  TCustomMetaDeclKeeper(const TCustomMetaDeclKeeper&) = delete;
  TCustomMetaDeclKeeper& operator=(const TCustomMetaDeclKeeper&) = delete;

  // A new declaration read from the store, owned by the caller.
  virtual std::unique_ptr<TDeclaration> Load() = 0;
  // Starts saving the declaration and returns before the save is done. The declaration
  // must stay unchanged and alive until the save is done, except for changes made under
  // the metadata critical section (which the save waits for).
  virtual void Save(const TDeclaration& declaration) = 0;
  // The Version text stored, empty when there is none.
  virtual std::string ReadVersion() = 0;
  // Asks a running save to stop and waits until the keeper is idle.
  virtual void CancelSave() = 0;
  // CancelSave, answering whether the declaration last handed to Save has not reached
  // the store because a cancel stopped it (one written, skipped as already stored, or
  // failed gives false; so does a keeper that saves nothing in the background). The
  // caller that gets true writes that state itself (SaveCellObj) if it must not be lost.
  virtual bool CancelSaveUnwritten() {
    CancelSave();
    return false;
  }
  virtual bool IsSaving() const = 0;
  // Waits until no save runs; raises the failure of a save that nobody has seen yet.
  virtual void WaitSaved() = 0;
  // True when the store holds a declaration.
  virtual bool Exists() const = 0;
  // Writes the container to the store at once, in the calling thread.
  virtual void SaveCellObj(PCell cellObject) = 0;
  // The stored container as a cell object owned by the caller; nil when there is none.
  virtual PCell LoadCellObj() = 0;

  // Save, then with wait WaitSaved. Without wait it raises, after starting the save, the
  // failure of an earlier save that nobody has seen yet.
  void SaveAndWait(const TDeclaration& declaration, bool wait);
  // WaitSaved, then LoadCellObj.
  PCell LoadCellObjWhenIdle();

 protected:
  TCustomMetaDeclKeeper() = default;
  // Hands out, once, the failure of a finished save that nobody has seen yet; nil when
  // there is none.
  virtual std::exception_ptr TakeSaveFailure() { return nullptr; }
};

class TMetaSaveThread;

// The declaration file keeper: the file name must be set before first use.
class TFileMetaDeclKeeper : public TCustomMetaDeclKeeper {
  ZN_CLASS(TFileMetaDeclKeeper, TCustomMetaDeclKeeper)

 public:
  // Creates and starts the save thread.
  TFileMetaDeclKeeper();
  explicit TFileMetaDeclKeeper(std::string_view fileName);
  // Waits for a running save to finish, then stops the thread and waits for it to end.
  ~TFileMetaDeclKeeper() override;

  void SetFileName(std::string_view fileName);
  std::string FileName() const;

  // Without a file the container is empty: "Переданы пустые метаданные".
  std::unique_ptr<TDeclaration> Load() override;
  void Save(const TDeclaration& declaration) override;
  std::string ReadVersion() override;
  void CancelSave() override;
  bool CancelSaveUnwritten() override;
  bool IsSaving() const override;
  void WaitSaved() override;
  bool Exists() const override;
  void SaveCellObj(PCell cellObject) override;
  PCell LoadCellObj() override;

  // The file's container, read by a temporary keeper once it is idle; nil without file.
  static PCell LoadCellObjFromFile(std::string_view fileName);
  // Saves the declaration into the file through a temporary keeper and waits.
  static void SaveToFile(const TDeclaration& declaration, std::string_view fileName);

 protected:
  std::exception_ptr TakeSaveFailure() override;

 private:
  // The waits inside the operations: until idle, without raising a kept failure.
  void WaitIdle();

  std::unique_ptr<TMetaSaveThread> thread_;
  // Serialises the callers that start saves or write the file.
  std::recursive_mutex handOver_;
};

}  // namespace zn
