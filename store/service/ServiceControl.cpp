/*
 * Builds and tears down the local service engine around one store. Init keeps the parameters and
 * Build starts the store first, then the tables and cache, and the writer last; Shutdown takes
 * them down starting with the writer and ending with the store. The running flag tells the
 * destructor and Deactivate whether there is anything to shut down, while the initialized flag
 * bars a second Init until a shutdown has finished.
 */
#include "store/service/ServiceControl.h"

#include <exception>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "store/service/MemoryZnStore.h"
#include "store/standard/StandartZnStore.h"
#include "store/standard/WriteManager.h"

namespace zn {

namespace {

constinit TUnitLog gLog("Control Service");

}  // namespace

TServiceParams ServiceParamsOf(const TObjServParams& params) {
  TServiceParams result;
  result.WaitGetObject = params.WaitGetObject;
  result.WaitOpenSession = params.WaitOpenSession;
  result.WaitCloseTempStates = params.WaitCloseTempStates;
  result.CacheSize = params.CacheSize;
  result.StaticObjMaxSize = params.StaticObjMaxSize;
  result.CellTableSize = params.CellTableSize;
  // Only the low 16 bits are kept, so 65537 becomes 1.
  result.SessionCount = static_cast<uint16_t>(params.SessionCount & 0xFFFF);
  result.WorkFolder = params.WorkFolder;
  result.RollbackFolder = params.RollbackFolder;
  result.ReserveFolder = params.ReserveFolder;
  result.PointsLimit = params.PointsLimit;
  result.ReservePointsLimit = params.ReservePointsLimit;
  result.ClusterSize = params.ClusterSize;
  result.ClustersPerBank = params.ClustersPerBank;
  result.SafePointInterval = params.SafePointInterval;
  result.ReadOnly = params.ReadOnly;
  result.NoArchive = params.NoArchive;
  result.InMemory = params.InMemory;
  return result;
}

TServiceControl::TServiceControl()
    : cache_(std::make_unique<TCache>()),
      cellTable_(std::make_unique<controlaccess::TControlAccessTable>()),
      dat_(std::make_unique<TDAT>()),
      stateTable_(std::make_unique<controlaccess::TStateTable>()) {
  // Made in the body because writer_ is declared before stateTable_; an initializer would hand out
  // the control before that table exists.
  writer_ = std::make_unique<TWriteManager>(*this);
}

TServiceControl::~TServiceControl() {
  if (running_) {
    // An exception leaving a destructor would end the process, so a failed shutdown is only
    // logged.
    try {
      Shutdown(false);
    } catch (const std::exception& e) {
      gLog.WriteOrByName(std::string("TServiceControl: ") + e.what());
    }
  }
  // Explicit resets put the writer first and the store last; by declaration order the store would
  // be destroyed before everything that uses it.
  writer_.reset();
  stateTable_.reset();
  cellTable_.reset();
  dat_.reset();
  cache_.reset();
  store_.reset();
}

TCustomZnStore& TServiceControl::Store() {
  if (!store_) RaiseError("TServiceControl: нет хранилища"_cp);
  return *store_;
}

void TServiceControl::Init(const TServiceParams& params) {
  if (initialized_) ServiceError("Cant Init not Uninited service!", 1);
  params_ = params;
  Build();
  // Set only after Build succeeds, so Init can be called again after a failure.
  initialized_ = true;
}

void TServiceControl::Build() {
  TZnSParams storeParams;
  storeParams.WorkFolder = params_.WorkFolder;
  storeParams.RollbackFolder = params_.RollbackFolder;
  storeParams.ReserveFolder = params_.ReserveFolder;
  storeParams.PointsLimit = params_.PointsLimit;
  storeParams.ReservePointsLimit = params_.ReservePointsLimit;
  storeParams.ClusterSize = params_.ClusterSize;
  storeParams.ClustersPerBank = params_.ClustersPerBank;
  storeParams.SafePointInterval = params_.SafePointInterval;
  storeParams.ReadOnly = params_.ReadOnly;
  storeParams.NoArchive = params_.NoArchive;
  if (params_.InMemory) {
    store_ = std::make_unique<TMemoryZnStore>(storeParams);
  } else {
    store_ = std::make_unique<TStandartZnStore>(storeParams);
  }
  try {
    store_->Init(false);
    store_->Start();
  } catch (...) {
    // A store that did not start is given up; its files stay as the failure left them.
    try {
      // A failure in Done is caught here so that the rethrow below still carries the original
      // start error.
      if (store_->State() == zssInitialized) store_->Done();
    } catch (const std::exception& e) {
      gLog.WriteOrByName(std::string("TServiceControl.Build: ") + e.what());
    }
    store_.reset();
    throw;
  }
  dat_->Reset();
  stateTable_->Init(params_.SessionCount, *this);
  cellTable_->Init(static_cast<uint32_t>(params_.CellTableSize), *this);
  // The cache gets its way to evict cells as a callback into the cell table.
  cache_->Init(params_.CacheSize, params_.StaticObjMaxSize,
               [this](bool& returnedToArena) { return cellTable_->EvictOne(returnedToArena); });
  writer_->Start();
  running_ = true;
}

void TServiceControl::Shutdown(bool erase) {
  // Cleared first, so that if a later step raises, the destructor does not run the shutdown a
  // second time.
  running_ = false;
  writer_->Stop();
  stateTable_->CheckClosed();
  {
    controlaccess::TSectionLock lock(cellTable_->Section());
    cellTable_->UnloadAll();
    dat_->ReportLeftovers();
    cellTable_->Shutdown();
    cache_->Done();
  }
  store_->Stop();
  store_->Done();
  // Erasing comes after Done but needs the store object, so it precedes the reset.
  if (erase) store_->Erase();
  store_.reset();
  initialized_ = false;
}

void TServiceControl::Deactivate() {
  if (running_) Shutdown(false);
}

void TServiceControl::Restart() {
  Shutdown(true);
  Build();
  // Shutdown cleared this flag and Build does not set it.
  initialized_ = true;
}

void TServiceControl::SignalWriter() {
  try {
    writer_->Signal();
  } catch (const EZnService&) {
    // Reported by the writer ("Error or Info : ..."); the collector goes on.
  }
}

void RegisterServiceControl() {
  gLog.Open();
}

void UnregisterServiceControl() {
  gLog.Close();
}

}  // namespace zn
