// The replay of stored transactions, and the data object that keeps the metadata.
//
// When the object service keeps transactions to re-execute (after a restore from a
// backup), the transaction engine replays them with `TReexecTransactions` during its
// start, before it serves anyone: one long job with progress, the engine in its
// re-execution mode for exactly the length of the loop, an error count. Afterwards the
// service is told that the replay is over (so that it does not run again) and started
// anew. The replay's lines go to the log channel "omReexecTransactions".
//
// `TMDObj` is the store's metadata object: its data is the compressed metadata
// container that `TActionNewMeta` writes (omTrAction_Meta.h). It has no object header.
//
// Everything here runs on the thread that starts the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/LongJobs.h"
#include "foundation/Signals.h"
#include "foundation/platform/Component.h"
#include "objectmodel/declarations/DataObjects.h"
#include "objectmodel/declarations/StoragePoints.h"

namespace zn {

class TTransactionEngine;

// Values of TReexecParam::Action.
enum : uint8_t { raContinue = 0, raStopDone = 1, raStopError = 2 };

// What the replay passes to its listeners (the signals' parameter is its address).
class TReexecParam : public TObject {
  ZN_CLASS(TReexecParam, TObject)

 public:
  explicit TReexecParam(std::string_view caption) : Caption(caption) {}

  int32_t LastID = 0;
  int64_t CurrentID = 0;  // the transaction just replayed
  // Preset by the replay; a listener may change it.
  uint8_t Action = raContinue;
  std::string Caption;
  int32_t FirstID = 0;
};

class TReexecTransactions : public TComponent {
  ZN_CLASS(TReexecTransactions, TComponent)

 public:
  // Without owner. The signals are made with the component; none is connected.
  TReexecTransactions();

  // Replays what the engine's object service keeps to re-execute. With a container the
  // replay runs on the declaration loaded from it (which stays the caller's cell
  // object); without one on the metadata stored in the store. True when the engine may
  // go on starting, false when the service still reports a pending re-execution after
  // the replay.
  bool Execute(PCell container, TTransactionEngine& engine);

  // The replay's long job while it runs (nil otherwise), for listeners.
  const TLongJob* Job() const { return job_.get(); }

  // Fired with the TReexecParam before the first transaction, on a transaction that
  // raised, after every transaction, and at the end.
  TSignal& OnBegin() const { return *onBegin_; }
  TSignal& OnProgress() const { return *onProgress_; }
  TSignal& OnError() const { return *onError_; }
  TSignal& OnEnd() const { return *onEnd_; }

 private:
  void Replay(PCell container, TTransactionEngine& engine);
  // Installs the metadata to replay on (step before the loop).
  void InstallMetadata(PCell container, TTransactionEngine& engine);
  // The loop in the re-execution mode; answers the number of failed actions.
  int32_t ReplayLoop(TTransactionEngine& engine, TReexecParam& param);
  void Fire(TSignal& signal, TReexecParam& param);

  // Owned by the component.
  TSignal* onBegin_;
  TSignal* onProgress_;
  TSignal* onError_;
  TSignal* onEnd_;
  std::unique_ptr<TLongJob> job_;
};

// The identifier and caption of the replay's long job.
inline constexpr std::string_view kReexecJobID = "209687D9-22C2-478F-AD4F-12B6CBE2CBD3";

// The store's metadata object over the engine's plain handle of a data object, which it
// owns: opening opens the handle and makes a value point over the object's data.
class TMDObj : public TDObjCustom {
  ZN_CLASS(TMDObj, TDObjCustom)

 public:
  explicit TMDObj(std::unique_ptr<TDObjCustom> base);
  // Closes the object when open.
  ~TMDObj() override;
  TMDObj(const TMDObj&) = delete;
  TMDObj& operator=(const TMDObj&) = delete;

  // The metadata object has no header: "TMDObj.GetHeader - некорректный вызов" and
  // "TMDObj.GetHeaderW - некорректный вызов".
  const void* GetHeader() override;
  void* GetHeaderW() override;
  // Opens the handle, then makes the value point over its data.
  void OpenObject(int32_t ido) override;
  // Frees the value point, then closes the handle.
  void CloseObject() override;

  bool IsOpen() const { return point_ != nullptr; }
  // The stored compressed cell, not copied; nil when none. A closed object raises
  // "TMDObj: объект не открыт".
  PCell GetData() const;
  // That cell inflated into a new container owned by the caller; nil when none.
  PCell GetMeta() const;
  // Stores the first size data bytes of the compressed cell as the object's data.
  void WriteData(PCell cell, int32_t size);

 private:
  HDSPService& Point() const;

  std::unique_ptr<TDObjCustom> base_;
  std::unique_ptr<HDSPService> point_;
};

// Start-up and shutdown of the module: the log channel "omReexecTransactions".
void RegisterReexecTransactions();
void UnregisterReexecTransactions();

}  // namespace zn
