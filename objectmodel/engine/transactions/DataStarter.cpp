/*
 * Brings the data layer up and down on behalf of one global starter object. Start records the
 * mode, lets StartSteps build the parts one after another, and on a failure runs the same Shutdown
 * that Stop uses. Objects have single owners (the starter or this unit), while atomics publish raw
 * pointers to them, set after construction and cleared before destruction. Metadata flows from the
 * engine to the meta constructor for a server, but from the keeper's file through the constructor
 * to the engine for a local designer. Parts from higher layers sit in slots that must be filled
 * before a start needs them.
 */
#include "objectmodel/engine/transactions/DataStarter.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omDataEngineParams.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "script/library/valuestore/MstHook.h"
#include "script/library/valuestore/PdoStore.h"
#include "script/library/valuestore/ValueStore.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"
#include "store/local/IndexKeeper.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn {

namespace {

// Constant-initialised, so the object exists before dynamic initialisation begins;
// RegisterDataStarter opens the channel and UnregisterDataStarter closes it last.
constinit TUnitLog gLog("DataStarter");

void Log(std::string_view text) {
  gLog.WriteOrByName(text);
}

// The unit's objects, made by its start-up.
std::unique_ptr<TDataStarter> gStarterOwner;
// Unowned copy of gStarterOwner for lock-free readers. It is cleared before the starter is
// destroyed, so DataStarter() already answers null while the destructor stops the layer.
std::atomic<TDataStarter*> gStarter{nullptr};
std::unique_ptr<TVFSFile> gFileSystem;  // the whole disk
std::unique_ptr<TVFSFile> gWorkSystem;  // the base folder
// Unowned copy of the starter's engine_. BuildGlobalEngine sets it once the engine is complete and
// Shutdown clears it before freeing the engine.
std::atomic<TTransactionEngineImpl*> gEngine{nullptr};

// The slots of the higher layers.
struct TSlots {
  // A std::function must not be copied while another thread assigns it. Users copy the slot under
  // this lock and call the copy after releasing it, because the mutex is not recursive and a
  // callee may itself install a slot.
  std::mutex lock;
  // Guarded by lock:
  TPersonalServiceFactory personal;
  TDataEngineFactory dataEngine;
  TDataStatisticsHooks statistics;
};
// Built on first use, so an installer that runs during another unit's static initialisation still
// finds a constructed object.
TSlots& Slots() {
  static TSlots slots;
  return slots;
}
std::atomic<TStarterBlobStores*> gBlobStores{nullptr};
std::atomic<TWebGateway*> gGateway{nullptr};

// Client and local starts need the stores in any case; a server start gets here only when the
// settings do not lock the blobs, since CreateBlobStore returns earlier otherwise.
TStarterBlobStores& RequireBlobStores() {
  TStarterBlobStores* stores = gBlobStores.load();
  if (stores == nullptr) RaiseError("Хранилища блобов не установлены"_cp);
  return *stores;
}

// Returns a copy so that the hooks run with the lock released.
TDataStatisticsHooks StatisticsHooks() {
  std::lock_guard<std::mutex> guard(Slots().lock);
  return Slots().statistics;
}

std::string MetaFile(std::string_view name) {
  return ConcatPath(GlobalInfo().GetMetaPath(), name);
}

// A fresh object for each call, since both users, the constructor of StartSteps and the standard
// metadata of the designer, take it over.
std::unique_ptr<TMetaConstructorParams> ConstructorParams() {
  return std::make_unique<TMetaConstructorParams>(GlobalInfo().GetIdvLock(),
                                                  GlobalInfo().GetIdvSavePosition());
}

// The version text of a metadata container (which stays the caller's).
std::string GetContainerVersion(PCell container) {
  TContainerIndexKeeper keeper(TObjMaker::CreateOn(container, false));
  return TomDeclarationKeeper::ReadVersion(keeper);
}

constexpr std::string_view kHashLine = "####################################";

}  // namespace

// --- Slots -----------------------------------------------------------------------------

void SetPersonalServiceFactory(TPersonalServiceFactory factory) {
  // A start that has already copied the slot goes on with the old factory; the new one counts from
  // the next copy.
  std::lock_guard<std::mutex> guard(Slots().lock);
  Slots().personal = std::move(factory);
}

void SetDataEngineFactory(TDataEngineFactory factory) {
  std::lock_guard<std::mutex> guard(Slots().lock);
  Slots().dataEngine = std::move(factory);
}

void SetStarterBlobStores(TStarterBlobStores* stores) {
  // Keep the stores installed until the layer has stopped: Shutdown reads this pointer again to
  // stop the local blob store, and with null it just frees that store.
  gBlobStores.store(stores);
}

void SetDataStatisticsHooks(TDataStatisticsHooks hooks) {
  std::lock_guard<std::mutex> guard(Slots().lock);
  Slots().statistics = std::move(hooks);
}

void SetWebGateway(TWebGateway* gateway) {
  gGateway.store(gateway);
}

TWebGateway* WebGateway() {
  return gGateway.load();
}

// --- Accessors ---------------------------------------------------------------------------

TDataStarter* DataStarter() {
  return gStarter.load();
}

TTransactionEngineImpl* GlobalTransactionEngine() {
  return gEngine.load();
}

// The pointer is a snapshot without ownership. Shutdown frees the constructor, so callers should
// ask again after a stop or restart instead of keeping it.
TMetaConstructor* GetMetaConstructor() {
  TDataStarter* starter = gStarter.load();
  return starter != nullptr ? starter->MetaConstructor() : nullptr;
}

TDeclaration* GetCurrentDeclaration() {
  TMetaConstructor* constructor = GetMetaConstructor();
  return constructor != nullptr ? constructor->GetDeclaration() : nullptr;
}

// Mounts just what exists at the moment of the call: a context made in client mode has no "om",
// and one made before RegisterDataStarter has neither "file" nor "work".
std::unique_ptr<TContext> CreateScriptContext() {
  auto context = std::make_unique<TContext>(GetRootContext());
  auto root = std::make_unique<TVFSRoot>();
  // The engine is loaded once into a local, so the test and the use see the same pointer. The
  // script store stays the engine's, so a context must not use "om" after the engine has been
  // stopped.
  if (TTransactionEngineImpl* engine = gEngine.load())
    if (engine->OMScripts() != nullptr) root->Mount("om", engine->OMScripts());
  if (gFileSystem) root->Mount("file", gFileSystem.get());
  if (gWorkSystem) root->Mount("work", gWorkSystem.get());
  // release() ends this function's ownership of the root; the shared object stored under
  // "filestore" holds it from here on.
  context->SetValue("filestore", std::make_unique<TSharedObj>(root.release()), true);
  return context;
}

std::unique_ptr<TCustomObjService> CreateObjectService(int32_t kind,
                                                       std::unique_ptr<TObjServParams> params) {
  std::unique_ptr<TCustomObjService> service;
  if (kind == 0) {
    // Copied out so the factory runs without the slot lock, however long the service takes to
    // build.
    TPersonalServiceFactory factory;
    {
      std::lock_guard<std::mutex> guard(Slots().lock);
      factory = Slots().personal;
    }
    // Calling an empty std::function would raise std::bad_function_call; this test names the
    // missing part instead.
    if (!factory) RaiseError("Персональный сервис объектов не установлен"_cp);
    service = factory(std::move(params));
  } else if (kind == 1) {
    service = std::make_unique<TEnterpriseObjectService>(std::move(params));
  } else {
    CaseOutOfRange("AServiceKind");
  }
  // Catches a factory that returns null, before the next line dereferences the result.
  if (!service) RaiseError("Сервис объектов не создан"_cp);
  service->BackupFolder = ExpandStartPath("BackUp");
  return service;
}

void DataStarterLog(std::string_view text) {
  Log(text);
}

// --- Settings ----------------------------------------------------------------------------

int32_t TDataStarter::GetBoundedSetting(std::string_view section, std::string_view key,
                                        int32_t maximum, int32_t minimum, int32_t defaultValue) {
  // Both bounds are allowed, and the maximum is passed before the minimum. With SES_SESSIONCOUNT
  // (200, 5, 10) the values 5 and 200 pass, while 201 raises "Error SES_SESSIONCOUNT. Value must
  // be  5..200".
  const int32_t value = AppConfigValue(section, key).ReadInteger(defaultValue);
  if (value < minimum || value > maximum)
    RaiseError("Error " + std::string(key) + ". Value must be  " + IntToStr(minimum) + ".." +
               IntToStr(maximum));
  return value;
}

// Each call rereads the settings and gives a new object. The first setting outside its range
// raises, which fails the start before the engine is built.
std::unique_ptr<TObjServParams> TDataStarter::CreateObjServParams() {
  const TZnGlobalInfo& info = GlobalInfo();
  auto params = std::make_unique<TObjServParams>();
  params->WaitGetObject = GetBoundedSetting("SESSION", "WAIT_GETOBJECT", 100000, 100, 1000);
  params->WaitOpenSession = GetBoundedSetting("SESSION", "WAIT_OPENSESSION", 100000, 100, 1000);
  params->WaitCloseTempStates = GetBoundedSetting("SESSION", "WAIT_CLOSETS", 600000, 1, 10000);
  params->CacheSize = GetBoundedSetting("CACHE", "CH_SIZE", 1073741824, 1, 52428800);
  params->StaticObjMaxSize = GetBoundedSetting("CACHE", "CH_STATICOBJMAXSIZE", 10485760, 1, 32768);
  params->CellTableSize = GetBoundedSetting("SESSION", "SES_CATABLESIZE", 1048575, 1, 1048575);
  params->SessionCount = GetBoundedSetting("SESSION", "SES_SESSIONCOUNT", 200, 5, 10);
  params->WorkFolder = info.GetWorkPath();
  params->RollbackFolder = info.GetRollbackPath();
  params->ReserveFolder = info.GetFullJournalPath();
  params->PointsLimit = info.GetPointsLimit();
  params->ReservePointsLimit = info.GetPointsLimit2();
  params->ClusterSize = info.GetClasterSize();
  params->ClustersPerBank = info.GetClastersByBank();
  params->SafePointInterval = info.GetRollBackPointFrequency();
  // ReadOnly here and InMemory below are fixed for this layer; no setting changes them.
  params->ReadOnly = false;
  params->NoArchive = info.GetNotArc();
  params->InMemory = false;
  params->BackupFolderSetting = info.GetBackUpDir();
  params->ArchiveDepth = info.GetArchiveDeep();
  params->TransactionsFile = info.GetTransactionsFile();
  params->CellTryCount = info.GetCellTryCount();
  params->CellTryPause = info.GetCellTryPause();
  params->StateTryCount = info.GetStateTryCount();
  params->SimpleStoreKind = info.GetSimpleStoreKind();
  params->CanMultiCut = info.GetCanMultiCut();
  params->ClearTransactions = info.GetClearTrans();
  // The floating divisor keeps fractions: the default 52428800 bytes prints as 50 Мб. The two
  // lines below divide integers and drop the remainder, so 1048575 cells print as 1048 тыс.
  Log(Format("память под кэш - %f Мб"_cp, {params->CacheSize / 1048576.0}));
  Log(Format("ячеек сервиса - %d тыс.шт"_cp, {params->CellTableSize / 1000}));
  Log(Format("сетевое ождание - %d сек"_cp, {info.GetNetworkTimeout() / 1000}));
  return params;
}

bool TDataStarter::UseScenarioDesigner() const {
  return GlobalInfo().GetUseScenarioDesigner();
}

// The server has no keeper file because its metadata comes from the engine's store, so StartSteps
// asks for a name just in modes 1 and 2.
std::string TDataStarter::KeeperFileName(uint8_t mode) {
  switch (mode) {
    case dsmServer:
      return {};
    case dsmClient:
      return "MetaClient.xml";
    case dsmLocal:
      return "MetaLocal.xml";
    default:
      CaseOutOfRange("AMode");
  }
}

// Opens a keeper of its own on the file, so it works in any mode and while the starter is stopped.
// A missing file gives an empty version, not an error.
std::string TDataStarter::GetClientMetadataVersion() {
  const std::string path = MetaFile("MetaClient.xml");
  if (!FileExists(path)) return {};
  TFileMetaDeclKeeper keeper(path);
  return keeper.ReadVersion();
}

// --- Life ------------------------------------------------------------------------------

TDataStarter::TDataStarter() = default;

TDataStarter::~TDataStarter() {
  // Stop raises on a stopped starter, hence the test. Its failures are caught and logged because
  // an exception leaving a destructor ends the program.
  if (isStarted_.load()) {
    try {
      Stop(false);
    } catch (const std::exception& e) {
      Log("Ошибка останова данных: "_cp + e.what());
    }
  }
}

void TDataStarter::Restart(uint8_t mode, uint8_t userKind, uint8_t options) {
  // Stop and Start below take the same lock again, which works only because the mutex is
  // recursive. Holding it here keeps another thread from starting in between.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (isStarted_.load() && mode == mode_ && options == options_) return;
  if (isStarted_.load()) Stop(false);
  // If this start fails, the old layer is already gone. A server restarted as local then ends up
  // stopped, with Mode() still 0.
  Start(mode, userKind, options);
}

void TDataStarter::Start(uint8_t mode, uint8_t userKind, uint8_t options) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Tested before anything is built: the running layer stays untouched.
  if (isStarted_.load()) RaiseError("попытка повторного старта"_cp);
  // Saved because the steps read mode_, userKind_ and options_ from the members, so these have to
  // change before the outcome is known.
  const uint8_t previousMode = mode_;
  const uint8_t previousUserKind = userKind_;
  const uint8_t previousOptions = options_;
  mode_ = mode;
  userKind_ = userKind;
  options_ = options;
  try {
    StartSteps();
  } catch (...) {
    try {
      // The gateway is left alone: listening is the last step of a start, so a failed start has no
      // completed listen to undo.
      Shutdown(false, false);
    } catch (const std::exception& e) {
      Log("Ошибка останова данных после неудачного старта: "_cp + e.what());
    }
    // Restored after Shutdown, not before, because Shutdown decides by mode_ whether an object
    // service has to be stopped.
    mode_ = previousMode;
    userKind_ = previousUserKind;
    options_ = previousOptions;
    isStarted_.store(false);
    // Rethrows the failure of the start itself; a second one raised by the shutdown has only been
    // logged.
    throw;
  }
}

void TDataStarter::StartSteps() {
  const TZnGlobalInfo& info = GlobalInfo();
  // Runs before this start creates its object service, so the engine opens the store after the
  // conversion is through.
  TransferData();
  if (mode_ == dsmClient || mode_ == dsmLocal)
    localBlobStore_ =
        RequireBlobStores().CreateLocalBlobStore(ConcatPath(info.GetBlobsPath(), "Local"));
  if (mode_ == dsmServer || mode_ == dsmLocal) BuildGlobalEngine();
  if (engine_) {
    TDataStatisticsHooks hooks = StatisticsHooks();
    // Both hooks are required up front: Shutdown will need Remove for what Register adds.
    if (!hooks.Register || !hooks.Remove) RaiseError("Статистика сервиса данных не установлена"_cp);
    hooks.Register();
    // Set after Register returns, so that a failed registration is not followed by a Remove in
    // Shutdown.
    statisticsRegistered_ = true;
  }
  // From here IsStarted() answers true although metadata and scripts are still to come. Start
  // resets it if a later step fails.
  isStarted_.store(true);

  if (mode_ == dsmClient || mode_ == dsmLocal)
    keeper_ = std::make_unique<TFileMetaDeclKeeper>(MetaFile(KeeperFileName(mode_)));
  else
    keeper_.reset();
  metaConstructorOwner_ = std::make_unique<TMetaConstructor>(ConstructorParams());
  metaConstructorOwner_->SetKeeper(keeper_.get());
  // Published after the keeper is set, so a reader that gets the pointer never sees a constructor
  // still waiting for it. In server mode the keeper set is null.
  metaConstructor_.store(metaConstructorOwner_.get());

  // Script failures here and in PrepareScripts are logged and the start continues; the other
  // engine steps let theirs through and fail it.
  if (engine_) {
    try {
      CreateScriptStore();
    } catch (const std::exception& e) {
      Log("Ошибка при инициализации скриптов: "_cp + e.what());
    }
    // Engine and keeper exist together only in local mode, so just a local designer hands the
    // file's container to the engine; other starts pass null.
    TCellPtr container(userKind_ == kDesignerUserKind && keeper_ ? keeper_->LoadCellObj()
                                                                 : nullptr);
    // The first argument tests one bit of the options: 4 and 5 both ask for clearing, 3 does not.
    engine_->ZnBStart((options_ & kStartOptionClearData) != 0, true, container.get(), true);
    // Set once the engine has started. If ZnBStart raises, the bit stays clear and Shutdown skips
    // stopping the object service, but still frees the engine.
    startedParts_ |= kStartedObjService;
  }
  // Needs a started engine, because IsNewData opens a modification on it; in client mode it
  // answers without one.
  StartMetadataManager(IsNewData());
  startedParts_ |= kStartedMetadataManager;
  if (engine_) {
    RequireAccessLayerServices().EnsureDefaultUsers();
    try {
      PrepareScripts();
    } catch (const std::exception& e) {
      Log("Ошибка при инициализации скриптов: "_cp + e.what());
    }
    RequireAccessLayerServices().RunDataVersionTasks(*engine_);
  }
  // CleanUp logs the standard exceptions it meets, so leftover files that cannot be removed do not
  // fail the start.
  CleanUp(userKind_);
  ValueStoreInit(info.GetStringsStorePath(), info.GetStringsArcPath());
  MstInit(info.GetMstPath(), info.GetMstPath());
  PdoStoreInit(info.GetPdoStorePath());
  // Last: a gateway that cannot listen fails the start like any other step.
  if (TWebGateway* gateway = gGateway.load()) gateway->StartListening();
}

void TDataStarter::TransferData() {
  TLongJob job("{14607EB0-65A1-4E5A-9ACA-43CE87F92C14}", "Перенос данных"_cp, ljkUnknown, 0, 0);
  // The conversion gets a parameter set of its own. With it switched on, a server or local start
  // therefore writes the three log lines of CreateObjServParams twice.
  if (GlobalInfo().GetConvertPersonalToZnS2007())
    RequireAccessLayerServices().ConvertPersonalStore(*CreateObjServParams(), 3);
}

std::unique_ptr<TObject> TDataStarter::CreateBlobStore() {
  const TZnGlobalInfo& info = GlobalInfo();
  // A locked store is a valid state: the engine is then given a null blob store, and the blob
  // stores slot is not consulted.
  if (info.GetBlobsLock()) {
    Log("Настройкой блокировано хранилище блобов."_cp);
    return nullptr;
  }
  return RequireBlobStores().CreateBlobStore(info.GetBlobsPath());
}

// Service, blob store and data engine are built into locals first. If a step raises, they free
// themselves and neither engine_ nor gEngine has been touched.
void TDataStarter::BuildGlobalEngine() {
  const TZnGlobalInfo& info = GlobalInfo();
  std::unique_ptr<TCustomObjService> service =
      CreateObjectService(info.GetPersonal() ? 0 : 1, CreateObjServParams());
  std::unique_ptr<TObject> blobStore = CreateBlobStore();
  // Nonzero for one combination only: local mode with user kind 2.
  const uint8_t watchFlags = mode_ == dsmLocal && userKind_ == kDesignerUserKind ? 1 : 0;
  auto engineParams = std::make_unique<TTransactionEngineParams>();
  engineParams->AutoTrashClear = info.GetTrashAutoClear();
  engineParams->PeriodicTimer = true;
  TDataEngineFactory factory;
  {
    std::lock_guard<std::mutex> guard(Slots().lock);
    factory = Slots().dataEngine;
  }
  if (!factory) RaiseError("Движок данных не установлен"_cp);
  std::unique_ptr<TDataEngineImpl> dataEngine = factory(ReadDataEngineParams());
  engine_ = std::make_unique<TTransactionEngineImpl>(std::move(dataEngine), std::move(engineParams),
                                                     watchFlags, std::move(service));
  engine_->SetBlobStore(std::move(blobStore));
  // Published last, so other threads do not meet an engine without its blob store.
  gEngine.store(engine_.get());
}

// Only the designer's path uses the answer: it travels through StartMetadataManager and
// InstallDesignerMetadata to ApplyKeeperMetadata, where it overrides the version comparison.
bool TDataStarter::IsNewData() {
  if (mode_ == dsmClient) return true;
  // The state is read inside a modification. Both the normal and the failing path end it, or it
  // would stay open on this thread.
  engine_->BeginModify(0, false, 0.0);
  bool newData = false;
  try {
    newData = ThreadContextImpl().IsStateNumberOne();
  } catch (...) {
    engine_->EndModify(false);
    throw;
  }
  engine_->EndModify(false);
  return newData;
}

// --- Metadata ----------------------------------------------------------------------------

void TDataStarter::TakeEngineMetadata() {
  // Call this again after new metadata has been applied to the engine, so that the constructor is
  // bound to the engine's current object. Without one it is bound to null.
  TMetaObjectRef* ref = engine_->GetMetaObjectRef();
  metaConstructorOwner_->BindMetaObj(ref != nullptr ? ref->Meta() : nullptr, false);
}

// The reverse of TakeEngineMetadata. The engine then points at an object the constructor owns,
// which is why Shutdown withdraws it before freeing the constructor.
void TDataStarter::ShareConstructorMetadata() {
  TMetaObjectRef* ref = metaConstructorOwner_->GetMetaRef();
  engine_->ShareMetadata(ref != nullptr ? ref->Meta() : nullptr);
}

void TDataStarter::StartMetadataManager(bool newData) {
  TLongJob job("FA56EDA7-7B16-461C-8BBF-BCF34F3FEFB8", "Запуск менеджера метаданных"_cp, ljkUnknown,
               0, 0);
  switch (mode_) {
    case dsmServer:
      InstallServerMetadata(true);
      break;
    case dsmClient:
      // A client has no engine to fall back on, so the file must already be in place when the
      // start gets here.
      if (!keeper_->Exists()) RaiseError("клиент не получил метаданных"_cp);
      metaConstructorOwner_->Reload(*keeper_, false);
      break;
    case dsmLocal:
      // A local user who is not the designer takes the server's path, minus the file written for
      // clients.
      if (userKind_ == kDesignerUserKind)
        InstallDesignerMetadata(newData);
      else
        InstallServerMetadata(false);
      break;
    default:
      CaseOutOfRange("Mode");
  }
}

void TDataStarter::InstallServerMetadata(bool saveClientFile) {
  engine_->ReloadMetadata();
  if (!engine_->HasMetadata()) RaiseError("В базе данных отсутствую метаданные"_cp);
  TakeEngineMetadata();
  // Comes before the type plugins and the saved client file, so both work from the metadata that
  // MetaAuto.xml may have brought in.
  ApplyAutoFile();
  metaConstructorOwner_->RunTypePlugins(false);
  if (!saveClientFile) return;
  const std::string folder = GlobalInfo().GetServerUpdatePath();
  if (!ForceDirectories(folder)) RaiseError("Не удалось создать папку "_cp + folder);
  TFileMetaDeclKeeper::SaveToFile(*metaConstructorOwner_->GetDeclaration(),
                                  ConcatPath(folder, "MetaClient.xml"));
}

void TDataStarter::InstallDesignerMetadata(bool newData) {
  // For a designer the file is the source. When it is missing it is first filled from the engine's
  // metadata or, if the engine has none, from a standard set.
  if (!keeper_->Exists()) {
    engine_->ReloadMetadata();
    if (engine_->HasMetadata()) {
      // Waits for the write to finish, as the Reload below reads the same file back.
      keeper_->SaveAndWait(*engine_->GetDeclaration(), true);
    } else {
      std::unique_ptr<TDeclaration> fresh =
          TMetaConstructor::CreateStandardMetadata(ConstructorParams());
      keeper_->SaveAndWait(*fresh, true);
    }
  }
  metaConstructorOwner_->Reload(*keeper_, false);
  metaConstructorOwner_->EnsureSystemEntities();
  // The file's metadata is pushed into the store only while the store is empty; with a filled
  // store the engine just shares the constructor's object below.
  if (engine_->IsStoreEmpty()) ApplyKeeperMetadata(newData);
  ShareConstructorMetadata();
  metaConstructorOwner_->UpgradeMetadata();
  LogMetadataInfo();
}

void TDataStarter::ApplyKeeperMetadata(bool newData) {
  if (mode_ != dsmLocal || userKind_ != kDesignerUserKind || !keeper_) return;
  // Skips when the versions match, except for new data: with newData true the metadata is applied
  // even if both versions are equal.
  if (!newData && engine_->GetMetadataVersion() == keeper_->ReadVersion()) return;
  // A save still under way has to finish first, or the container could be loaded from an
  // unfinished or older file.
  keeper_->WaitSaved();
  TCellPtr container(keeper_->LoadCellObj());
  if (container) ApplyNewMetadata(*engine_, container.get());
}

void TDataStarter::ApplyAutoFile() {
  const std::string path = MetaFile("MetaAuto.xml");
  // The usual case: without the file, the metadata taken from the engine stands.
  if (!FileExists(path)) return;
  TCellPtr container(TFileMetaDeclKeeper::LoadCellObjFromFile(path));
  if (!container) return;
  // Tests for equality, not for newer: a file whose version is older than the engine's is applied
  // too. The file stays where it is, so this comparison is what stops a repeated application at
  // later starts.
  if (GetContainerVersion(container.get()) == engine_->GetMetadataVersion()) {
    Log("Файл автоприменения содержит ту же версию метаданных... пропускается"_cp);
    return;
  }
  ApplyNewMetadata(*engine_, container.get());
  // Rebinds the constructor, which was bound to the engine's metadata before the file was applied.
  TakeEngineMetadata();
  Log(kHashLine);
  Log("Метаданные загружены из файла \""_cp + path + "\"");
  Log(kHashLine);
}

void TDataStarter::LogMetadataInfo() {
  const TDeclaration* declaration = metaConstructorOwner_->GetDeclaration();
  if (declaration == nullptr) return;
  Log(Format("Метаданные: модификация-%d изменены-%s"_cp,
             {declaration->VersionNum, declaration->LastModifyTime}));
}

bool TDataStarter::HasFlyMetadata() const {
  return FileExists(MetaFile("MetaFly.xml"));
}

void TDataStarter::ApplyMetadataOnTheFly() {
  // Holds off Stop and Restart on other threads, so the engine cannot be freed while metadata is
  // being applied.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (mode_ != dsmServer || !engine_) {
    Log("Предполагается вызов только в режиме сервера"_cp);
    return;
  }
  const std::string path = MetaFile("MetaFly.xml");
  if (!FileExists(path)) return;
  {
    TCellPtr container(TFileMetaDeclKeeper::LoadCellObjFromFile(path));
    // A file that yields no container, or the engine's own version, is not applied, yet it is
    // renamed below like an applied one.
    if (container && GetContainerVersion(container.get()) != engine_->GetMetadataVersion())
      ApplyNewMetadata(*engine_, container.get());
    else
      Log("Файл автоприменения содержит ту же версию метаданных... пропускается"_cp);
  }
  TakeEngineMetadata();
  // MetaFly.xml becomes MetaFly.xml_, after which HasFlyMetadata answers false. An earlier copy
  // under that name is deleted first, so one copy at most is kept.
  const std::string renamed = path + "_";
  if (FileExists(renamed) && !DeleteFile(renamed)) RaiseError("Не удалось удалить "_cp + renamed);
  if (!RenameFile(path, renamed)) RaiseError("Не удалось переименовать "_cp + path);
  Log("метаданные подняты из локального файла, файл переименован."_cp);
}

// --- Clean-up ---------------------------------------------------------------------------

namespace {

// Runs one single-file step; its failure is logged and the clean-up goes on.
template <typename F>
void Single(std::string_view what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    Log("Очистка мусора: "_cp + std::string(what) + ": " + e.what());
  }
}

// Of the files of the folder that match the mask, all but the last limit in name order.
void LimitErrorFiles(const std::string& folder, int32_t limit) {
  std::vector<TDirEntry> entries;
  // A folder that cannot be listed, such as a missing one, means nothing to limit. The files are
  // not sorted here: which ones go first depends on the order ListDirectory gives.
  if (!ListDirectory(folder, entries)) return;
  std::vector<std::string> matching;
  for (const TDirEntry& entry : entries)
    if (!entry.IsDir && MatchesFileMask(entry.Name, "*ошибка*.*"_cp))
      matching.push_back(entry.Name);
  // Signed on purpose: 3 files with a limit of 10 give -7 and the loop does not run, where an
  // unsigned result would wrap. 12 files with that limit lose the first 2; a negative limit counts
  // as 0 and removes every match.
  const auto surplus = static_cast<int64_t>(matching.size()) - std::max(limit, 0);
  for (int64_t i = 0; i < surplus; ++i) {
    const std::string path = ConcatPath(folder, matching[static_cast<std::size_t>(i)]);
    if (!DeleteFile(path)) Log("Очистка мусора: не удалось удалить "_cp + path);
  }
}

}  // namespace

void TDataStarter::CleanUp(uint8_t userKind) {
  TLongJob job("{31D5D9AD-DC40-4E24-912A-D3557C84A45B}", "Очистка мусора"_cp, ljkUnknown, 0, 0);
  try {
    const TZnGlobalInfo& info = GlobalInfo();
    const std::string base = GetStartDir();
    const int64_t sizeMax = info.GetLogFilesSizeMax();
    const int64_t sizeTrunc = info.GetLogFilesSizeTrunc();
    bool trimmed = false;
    std::vector<TDirEntry> entries;
    ListDirectory(base, entries);
    for (const TDirEntry& entry : entries) {
      if (entry.IsDir || !MatchesFileMask(entry.Name, "*.log")) continue;
      const std::string path = ConcatPath(base, entry.Name);
      Single(path, [&] {
        // A file of exactly sizeMax bytes is trimmed already; smaller ones are left alone.
        if (GetFileSize64(path) < sizeMax) return;
        KeepFileTail(path, sizeTrunc, sizeMax);
        // Reached only if the trimming did not raise, so the log is reopened just when a file has
        // really been replaced.
        trimmed = true;
      });
    }
    // A trimmed file is a new file under the old name: the log, which may be one of
    // them, goes on writing into it, not into the deleted one.
    if (trimmed) Single("log", [] { ReopenSysLog(); });

    const std::string temp = ConcatPath(base, "temp");
    // Emptied so that entries of the base folder cannot be taken for files in temp when that
    // folder cannot be listed.
    entries.clear();
    ListDirectory(temp, entries);
    for (const TDirEntry& entry : entries) {
      if (entry.IsDir || !MatchesFileMask(entry.Name, "*.tmp")) continue;
      const std::string path = ConcatPath(temp, entry.Name);
      if (!DeleteFile(path)) Log("Очистка мусора: не удалось удалить "_cp + path);
    }

    const std::string errors = ConcatPath(base, "Errors");
    const int32_t limit = info.GetErrorsFilesLimit();
    // The limit counts per folder, not in total: with a limit of 10 and three subfolders, up to 40
    // matching files can remain.
    Single(errors, [&] { LimitErrorFiles(errors, limit); });
    entries.clear();
    ListDirectory(errors, entries);
    for (const TDirEntry& entry : entries) {
      // Links are skipped so that the deletion does not follow one out of the Errors folder.
      // Subfolders are handled one level deep.
      if (!entry.IsDir || entry.IsLink) continue;
      const std::string folder = ConcatPath(errors, entry.Name);
      Single(folder, [&] { LimitErrorFiles(folder, limit); });
    }

    // Possible here because StartSteps calls CleanUp after the metadata has been installed in the
    // constructor.
    if (userKind == kDesignerUserKind && info.GetDoSocketOptimization() && metaConstructorOwner_) {
      TLongJob optimisation("{8038AA0B-91D5-4C18-8980-08FF81ED843E}", "Оптимизация соединителей"_cp,
                            ljkUnknown, 0, 0);
      metaConstructorOwner_->OptimizeSockets();
    }
  } catch (const std::exception& e) {
    Log("Ошибка при зачистке мусора."_cp);
    Log(e.what());
  }
}

// --- Stop ------------------------------------------------------------------------------

void TDataStarter::Stop(bool stopEngineFirst) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Tested under the lock: of two threads stopping at once, the second finds the layer stopped and
  // raises.
  if (!isStarted_.load()) RaiseError("not isStarted");
  Shutdown(stopEngineFirst, true);
}

// Serves a running layer and a half-built one alike, so each part is tested before it is taken
// down. The order matters: users go before what they use, and the caller must hold lock_.
void TDataStarter::Shutdown(bool stopEngineFirst, bool stopGateway) {
  std::exception_ptr failure;
  // Runs one step and keeps the first exception, so that later parts are still freed. Later
  // exceptions are dropped without a log line.
  auto step = [&failure](auto&& f) {
    try {
      f();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (stopGateway)
    step([] {
      if (TWebGateway* gateway = gGateway.load()) gateway->StopListening();
    });
  step([this] {
    if (!metaConstructorOwner_) return;
    // Whoever holds the constructor's declaration without owning it lets go first.
    if (engine_) {
      // The cast gives null for a missing script store or one of another class; then there is no
      // pointer to clear.
      if (auto* scripts = dynamic_cast<TConstructorVFSLocalCS*>(engine_->OMScripts()))
        scripts->Constructor = nullptr;
      TMetaObjectRef* ref = engine_->GetMetaObjectRef();
      // True after a designer's start, where the engine borrows the constructor's object. If the
      // engine owns its metadata, it keeps it, since the constructor was only the borrower.
      if (ref != nullptr && !ref->OwnsMeta()) engine_->ShareMetadata(nullptr);
    }
    // Unpublished first, then moved into a local, so neither the accessors nor the member lead to
    // the constructor while it is being destroyed.
    metaConstructor_.store(nullptr);
    std::unique_ptr<TMetaConstructor> constructor = std::move(metaConstructorOwner_);
    constructor.reset();
  });
  if (engine_ && (startedParts_ & kStartedObjService) != 0 &&
      (mode_ == dsmServer || mode_ == dsmLocal)) {
    // Stop(true) stops the engine before its object service. Restart and the destructor pass
    // false, leaving just the service stop below.
    if (stopEngineFirst) step([this] { engine_->ZnBStop(); });
    step([this] {
      Log("  ObjSrvc deactivate begin...");
      engine_->ObjService()->Stop(1);
      Log("  ObjSrvc deactivate end");
    });
  }
  if (statisticsRegistered_) {
    // Cleared before the call, so a Remove that raises is not tried again by a later shutdown.
    statisticsRegistered_ = false;
    step([] {
      TDataStatisticsHooks hooks = StatisticsHooks();
      if (hooks.Remove) hooks.Remove();
    });
  }
  step([this] {
    // Cleared before the engine is freed, so GlobalTransactionEngine and the statistics callback
    // get null, not a dying object.
    gEngine.store(nullptr);
    std::unique_ptr<TTransactionEngineImpl> engine = std::move(engine_);
    engine.reset();
    Log("  TransactionEngine destoyed");
  });
  // Also runs after a start that failed before the matching Init calls, so these calls cannot
  // count on an earlier Init.
  step([] {
    PdoStoreDone();
    ValueStoreDone();
    MstDone();
  });
  startedParts_ = 0;
  isStarted_.store(false);
  // Moved out of the member first, so LocalBlobStore() gives null while the store is being
  // stopped; the local frees it even if stopping raises.
  if (localBlobStore_) {
    step([this] {
      std::unique_ptr<TObject> store = std::move(localBlobStore_);
      if (TStarterBlobStores* stores = gBlobStores.load()) stores->StopLocalBlobStore(*store);
    });
  }
  // Raised after the state has been reset: a Stop that raises still leaves the starter stopped and
  // ready for another Start.
  if (failure) std::rethrow_exception(failure);
}

// --- Module ------------------------------------------------------------------------------

void InstallDefaultStarterParts() {
  SetDataEngineFactory([](std::unique_ptr<TDataEngineParams> params) {
    return std::make_unique<TDataEngineImpl>(std::move(params));
  });
  SetPersonalServiceFactory([](std::unique_ptr<TObjServParams> params) {
    return CreatePersonalObjectService(std::move(params), GetStartDir());
  });
  // The inner callback looks the engine up each time it is called and captures none, so it follows
  // a restart to the new engine and gives null in between.
  SetDataStatisticsHooks({[] {
                            AddServiceStatistics([]() -> TCustomObjService* {
                              TTransactionEngineImpl* engine = gEngine.load();
                              return engine != nullptr ? engine->ObjService() : nullptr;
                            });
                          },
                          [] { RemoveServiceStatistics(); }});
}

void RegisterDataStarter() {
  gLog.Open();
  InstallDefaultStarterParts();
  gFileSystem = std::make_unique<TVFSFile>();
  gWorkSystem = std::make_unique<TVFSFile>(GetStartDir());
  gStarterOwner = std::make_unique<TDataStarter>();
  // Published last, when the log, the slots and the file systems it relies on are ready.
  gStarter.store(gStarterOwner.get());
}

void UnregisterDataStarter() {
  gStarter.store(nullptr);
  std::unique_ptr<TDataStarter> starter = std::move(gStarterOwner);
  // Destroying the starter stops a layer that is still running. That stop uses the statistics
  // hooks and the log, so the slots are emptied and the channel closed only afterwards.
  starter.reset();
  gWorkSystem.reset();
  gFileSystem.reset();
  // Empties the slots this unit filled itself; the blob stores and the gateway are left to whoever
  // installed them.
  SetDataStatisticsHooks({});
  SetPersonalServiceFactory(nullptr);
  SetDataEngineFactory(nullptr);
  gLog.Close();
}

}  // namespace zn
