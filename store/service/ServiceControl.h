// The service control of the local object service: it ties together the descriptor
// table, the cell table, the state table, the object cache, the store and the writer
// thread, builds them from the service's parameters and shuts them down.
//
// Life: created empty; Init builds once (the store started, the tables made, the writer
// running); Shutdown stops the writer, checks that no state is open, unloads the cells
// and stops the store; Restart erases the store and builds again on the same parameters.
// Start, Stop and Restart run while no state is open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "store/service/Cache.h"
#include "store/service/ControlAccess.h"
#include "store/service/CustomZnStore.h"
#include "store/service/DATManager.h"

namespace zn {

class TServiceControl;

// The record the service builds from its parameters for the control.
struct TServiceParams {
  int32_t WaitGetObject = 0;
  int32_t WaitOpenSession = 0;
  int32_t WaitCloseTempStates = 0;
  int32_t CacheSize = 0;
  int32_t StaticObjMaxSize = 0;
  int32_t CellTableSize = 0;
  uint16_t SessionCount = 0;
  std::string WorkFolder;
  std::string RollbackFolder;
  std::string ReserveFolder;
  int32_t PointsLimit = 0;
  int32_t ReservePointsLimit = 0;
  int32_t ClusterSize = 0;
  int32_t ClustersPerBank = 0;
  int32_t SafePointInterval = 0;
  bool ReadOnly = false;
  bool NoArchive = false;
  bool InMemory = false;
};

TServiceParams ServiceParamsOf(const TObjServParams& params);

// The writer interface of the control; the writer thread implements it.
class TWriteManagerCustom {
 public:
  explicit TWriteManagerCustom(TServiceControl& control) : control_(control) {}
  TWriteManagerCustom(const TWriteManagerCustom&) = delete;
  TWriteManagerCustom& operator=(const TWriteManagerCustom&) = delete;
  virtual ~TWriteManagerCustom() = default;

  virtual void Start() {}
  virtual void Stop() {}
  // Wakes the writer: committed versions were folded and may be written.
  virtual void Signal() {}
  virtual bool IsRunning() const { return false; }

 protected:
  TServiceControl& control_;
};

class TServiceControl {
 public:
  TServiceControl();
  TServiceControl(const TServiceControl&) = delete;
  TServiceControl& operator=(const TServiceControl&) = delete;
  // Shuts down (no erase) when running.
  ~TServiceControl();

  // Once: "Cant Init not Uninited service!" (code 1) on a second call.
  void Init(const TServiceParams& params);
  void Build();
  void Shutdown(bool erase);
  void Deactivate();
  void Restart();

  bool Initialized() const { return initialized_; }
  bool Running() const { return running_; }
  const TServiceParams& Params() const { return params_; }

  TCache& Cache() { return *cache_; }
  controlaccess::TControlAccessTable& CellTable() { return *cellTable_; }
  TDAT& DAT() { return *dat_; }
  TWriteManagerCustom& Writer() { return *writer_; }
  controlaccess::TStateTable& StateTable() { return *stateTable_; }
  // The store; "нет хранилища" while the control is not built.
  TCustomZnStore& Store();
  bool HasStore() const { return store_ != nullptr; }

  // Through to the store.
  int32_t DBVersion() { return Store().DBVersion(); }
  uint32_t NextObjId() { return Store().NextObjId(); }
  uint32_t NextListId() { return Store().NextListId(); }
  PCell ObjRead(uint32_t id) { return Store().ObjRead(id); }
  void ObjWrite(uint32_t id, PCell block) { Store().ObjWrite(id, block); }
  bool DoObjExists(uint32_t id) { return Store().DoObjExists(id); }
  void DoObjFree(uint32_t id) { Store().DoObjFree(id); }
  uint32_t TakeObjId() { return Store().TakeObjId(); }
  uint32_t TakeListId() { return Store().TakeListId(); }
  void SetDBVersion(int32_t version) { Store().SetDBVersion(version); }

  // Wakes the writer after the collector folded versions; a writer that does not run is
  // reported (logged), never raised into the collector.
  void SignalWriter();

 private:
  std::unique_ptr<TCache> cache_;
  std::unique_ptr<controlaccess::TControlAccessTable> cellTable_;
  std::unique_ptr<TDAT> dat_;
  std::unique_ptr<TWriteManagerCustom> writer_;
  std::unique_ptr<controlaccess::TStateTable> stateTable_;
  bool initialized_ = false;
  bool running_ = false;
  std::unique_ptr<TCustomZnStore> store_;
  TServiceParams params_;
};

void RegisterServiceControl();
void UnregisterServiceControl();

}  // namespace zn
