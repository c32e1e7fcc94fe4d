// Data start-up: the one starter that brings a program's data layer up from its settings
// and takes it down again.
//
// A start builds, in this order: the local blob store (modes 1 and 2); in modes 0 and 2
// the object service, the blob store, the data engine and the global transaction engine,
// and the data-service statistics group; then it marks itself started, makes the
// metadata keeper of the mode (1, 2) and the meta constructor, binds the engine's script
// store, starts the engine (0, 2), installs the metadata, ensures the default users, runs
// the metadata scripts and the data-version tasks, cleans up old files, points the value
// stores at their folders and starts the HTTP query gateway. A stop takes it down in
// reverse. Modes: 0 server, 1 network client, 2 local; user kind 2 is the designer.
//
// Invariants:
// - A start on a started starter raises "попытка повторного старта" before it builds
//   anything, so the running layer stays as it is.
// - A start that fails, before or after it marked itself started, frees whatever it had
//   built and leaves the starter stopped with its previous mode, user kind and options.
// - The metadata keeper stays until the next start or the starter's end.
//
// Threads: Start, Restart and Stop serialise on the starter's lock and run on the
// caller's thread; no other thread may use the engine meanwhile. The accessors of the
// global engine, the meta constructor and the current declaration read atomics and may
// be called from any thread.
//
// The parts that higher layers provide are reached through slots they fill at their
// registration: the data engine, the personal object service, the blob stores, the
// data-service statistics group and the HTTP query gateway. A start that needs a missing part fails
// with a clear error; a missing gateway is no gateway.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "script/values/ScriptValues.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TDeclaration;
class TFileMetaDeclKeeper;
class TMetaConstructor;
class TTransactionEngineImpl;
class TVFSFile;

// Modes and user kinds of a start.
enum : uint8_t { dsmServer = 0, dsmClient = 1, dsmLocal = 2 };
inline constexpr uint8_t kDesignerUserKind = 2;
// Bits of the options and of the started parts.
inline constexpr uint8_t kStartOptionClearData = 4;
inline constexpr uint8_t kStartedObjService = 1;
inline constexpr uint8_t kStartedMetadataManager = 2;

// --- Slots of the higher layers --------------------------------------------------------

// The personal object service over the parameters (taken over).
using TPersonalServiceFactory =
    std::function<std::unique_ptr<TCustomObjService>(std::unique_ptr<TObjServParams> params)>;
// Installs the factory (empty: none).
void SetPersonalServiceFactory(TPersonalServiceFactory factory);

class TDataEngineImpl;
class TDataEngineParams;
// The data engine over the parameters (taken over); the default makes the engine's own.
using TDataEngineFactory =
    std::function<std::unique_ptr<TDataEngineImpl>(std::unique_ptr<TDataEngineParams> params)>;
void SetDataEngineFactory(TDataEngineFactory factory);

// The blob stores. Installed (not owned) by the blob stores' unit.
class TStarterBlobStores {
 public:
  virtual ~TStarterBlobStores() = default;
  // The started document-based blob store on "znbdoc" inside the folder, with the old
  // file blob store of the folder imported into it when it holds more blobs (an import
  // failure is logged and the new store given anyway).
  virtual std::unique_ptr<TObject> CreateBlobStore(std::string_view blobsFolder) = 0;
  // The started local blob store of the users' working copies in the folder.
  virtual std::unique_ptr<TObject> CreateLocalBlobStore(std::string_view localFolder) = 0;
  // Stops a store that CreateLocalBlobStore made.
  virtual void StopLocalBlobStore(TObject& store) = 0;
};
void SetStarterBlobStores(TStarterBlobStores* stores);

// The data-service statistics group "Сервис данных". Register makes a group over the
// global engine (GlobalTransactionEngine) and adds it to the process-wide traced-values
// group; Remove takes the group of the last Register out again and frees it. A start
// with a global engine registers once; its stop removes, before the engine goes.
struct TDataStatisticsHooks {
  std::function<void()> Register;
  std::function<void()> Remove;
};
// Installs both (empty: none).
void SetDataStatisticsHooks(TDataStatisticsHooks hooks);

// The HTTP query gateway, made once per program by the session layer, which installs it
// (not owned). StartListening listens only when common\WebServerHost is set.
class TWebGateway {
 public:
  virtual ~TWebGateway() = default;
  virtual void StartListening() = 0;
  virtual void StopListening() = 0;
};
void SetWebGateway(TWebGateway* gateway);
TWebGateway* WebGateway();

// --- TDataStarter ----------------------------------------------------------------------

class TDataStarter : public TObject {
  ZN_CLASS(TDataStarter, TObject)

 public:
  TDataStarter();
  // Stops a started layer and frees the keeper.
  ~TDataStarter() override;
  TDataStarter(const TDataStarter&) = delete;
  TDataStarter& operator=(const TDataStarter&) = delete;

  // See the file comment; raises what a step raises.
  void Start(uint8_t mode, uint8_t userKind, uint8_t options);
  // Nothing when started with the same mode and options (the user kind is not compared);
  // otherwise Stop(false) when started, then Start.
  void Restart(uint8_t mode, uint8_t userKind, uint8_t options);
  // Raises "not isStarted" when stopped.
  void Stop(bool stopEngineFirst);

  bool IsStarted() const { return isStarted_.load(); }
  uint8_t Mode() const { return mode_; }
  uint8_t UserKind() const { return userKind_; }
  uint8_t Options() const { return options_; }
  uint8_t StartedParts() const { return startedParts_; }

  // The version of "MetaClient.xml" as its keeper reports it.
  std::string GetClientMetadataVersion();
  bool UseScenarioDesigner() const;
  // The file of the mode in the folder meta\path: "MetaClient.xml", "MetaLocal.xml";
  // empty for the server; another mode raises "CASE OUT OF RANGE: AMode".
  static std::string KeeperFileName(uint8_t mode);

  // Server program only: "MetaFly.xml" exists in the folder meta\path; its metadata is
  // applied and the file renamed.
  bool HasFlyMetadata() const;
  void ApplyMetadataOnTheFly();

  // Raises "Error <key>. Value must be  <min>..<max>" outside the range.
  static int32_t GetBoundedSetting(std::string_view section, std::string_view key, int32_t maximum,
                                   int32_t minimum, int32_t defaultValue);
  // The object service's parameters from the settings, with the three log lines.
  static std::unique_ptr<TObjServParams> CreateObjServParams();

  // The generated scripts.
  static std::string BuildDataVersionScript();
  static std::string BuildAltsScript();
  static std::string BuildPeriodicScript();

  TMetaConstructor* MetaConstructor() const { return metaConstructor_.load(); }
  TFileMetaDeclKeeper* Keeper() const { return keeper_.get(); }
  // The local blob store of the users' working copies (client and local modes); nil
  // otherwise and while stopped.
  TObject* LocalBlobStore() const { return localBlobStore_.get(); }

 private:
  // The steps of a start after the "already started" test.
  void StartSteps();
  // Frees whatever the started or half-started layer holds, in the order of a stop; goes
  // on after a failing step and raises the first failure at the end.
  void Shutdown(bool stopEngineFirst, bool stopGateway);
  std::unique_ptr<TObject> CreateBlobStore();
  void TransferData();
  void BuildGlobalEngine();
  void CreateScriptStore();
  bool IsNewData();
  void StartMetadataManager(bool newData);
  void InstallServerMetadata(bool saveClientFile);
  void InstallDesignerMetadata(bool newData);
  void ApplyKeeperMetadata(bool newData);
  void ApplyAutoFile();
  void PrepareScripts();
  void RunAutorunScripts();
  void CleanUp(uint8_t userKind);
  void LogMetadataInfo();
  // The engine takes the constructor's metadata object over, not owned.
  void ShareConstructorMetadata();
  // The constructor takes the engine's metadata object, not owned.
  void TakeEngineMetadata();

  // Guards Start, Restart and Stop.
  std::recursive_mutex lock_;
  // Guarded by lock_ (the atomics are read without it):
  std::atomic<bool> isStarted_{false};
  uint8_t mode_ = 0;
  uint8_t options_ = 0;
  uint8_t startedParts_ = 0;
  uint8_t userKind_ = 0;
  std::unique_ptr<TFileMetaDeclKeeper> keeper_;
  std::unique_ptr<TMetaConstructor> metaConstructorOwner_;
  std::atomic<TMetaConstructor*> metaConstructor_{nullptr};
  std::unique_ptr<TObject> localBlobStore_;
  std::unique_ptr<TTransactionEngineImpl> engine_;  // published as the global engine
  bool statisticsRegistered_ = false;
};

// --- Process-wide accessors ----------------------------------------------------------

// The global starter; nil outside the unit's life.
TDataStarter* DataStarter();
// The global transaction engine; nil while none is built (mode 1, stopped).
TTransactionEngineImpl* GlobalTransactionEngine();
// The global starter's meta constructor and its current declaration; nil when none.
TMetaConstructor* GetMetaConstructor();
TDeclaration* GetCurrentDeclaration();
// A new script context under the global script context holding "filestore": a root with
// "om" (the global engine's script store, when an engine exists), "file" (the whole disk)
// and "work" (the base folder).
std::unique_ptr<TContext> CreateScriptContext();
// Kind 0 the personal service (through its factory), kind 1 the enterprise service;
// another kind raises "CASE OUT OF RANGE: AServiceKind". The backup folder is "BackUp"
// under the base folder.
std::unique_ptr<TCustomObjService> CreateObjectService(int32_t kind,
                                                       std::unique_ptr<TObjServParams> params);

// Installs the parts the engine itself provides: the data engine, the personal object
// service (its folder "sdb" in the base folder) and the statistics group over the global
// engine's service.
void InstallDefaultStarterParts();

// The unit's start-up: the channel "DataStarter", the engine's own parts, the two file
// systems of the script contexts and the global starter; the shutdown frees them in
// reverse.
void RegisterDataStarter();
void UnregisterDataStarter();

// Test-only: the log channel of the unit.
void DataStarterLog(std::string_view text);

}  // namespace zn
