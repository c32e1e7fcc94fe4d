#include "shell/scenario/ScenarioCorrectCommon.h"

#include <algorithm>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/platform/StructuredStorage.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ScenarioCorrectCommon");

TCorrectGlobalConf gConf;
bool gRunning = false;

}  // namespace

// --- TC2Map --------------------------------------------------------------------------

const TC2MapRec* TC2Map::FindByOldGUID(const TGUID& guid) const {
  auto it = std::find_if(recs_.begin(), recs_.end(),
                         [&](const TC2MapRec& r) { return r.OldGUID == guid; });
  return it != recs_.end() ? &*it : nullptr;
}

// --- The run -------------------------------------------------------------------------

TCorrectGlobalConf& CorrectGlobalConf() {
  if (!gRunning) RaiseError("Нет сеанса конвертации сценария"_cp);
  return gConf;
}

TScenarioRun::TScenarioRun(bool designer, TDeclaration* declaration) {
  if (gRunning) RaiseError("Конвертация сценария уже идёт"_cp);
  if (declaration == nullptr) RaiseError("Нет метаданных"_cp);
  gConf = TCorrectGlobalConf();
  gConf.StartTime = Now();
  gConf.UserName = GetCurrentUserName();
  gConf.Declaration = declaration;
  const std::string folder = ExpandStartPath(AppConfigValue("scenario", "path").ReadString(""));
  gConf.OldScenarioFile = ExpandStartPath(designer ? "Scenario.znr" : "ScenarioUser.znr");
  gConf.OldRegistryKey = designer ? "Scenario" : "ScenarioUser";
  gConf.StoreFile = ConcatPath(folder, designer ? "ScenarioDesigner.stg" : "Scenario.stg");
  gConf.FormsFolder = ConcatPath(folder, designer ? "FormsDesigner" : "Forms");
  gRunning = true;
}

TScenarioRun::~TScenarioRun() {
  gConf = TCorrectGlobalConf();  // closes the store
  gRunning = false;
}

TFRStoreGPSS& RunStore() {
  TCorrectGlobalConf& conf = CorrectGlobalConf();
  if (!conf.Store) {
    // A scenario folder named by the setting is made on first use, as the file is.
    const std::string folder = ExtractFileDir(conf.StoreFile);
    if (!folder.empty() && !ForceDirectories(folder))
      RaiseError(Format("Не удалось создать папку: %s"_cp, {folder}));
    conf.Store = std::make_unique<TFRStoreGPSS>(conf.StoreFile);
  }
  return *conf.Store;
}

void CloseRunStore() {
  CorrectGlobalConf().Store.reset();
}

std::vector<std::string> FormsFolderStores() {
  const std::string& folder = CorrectGlobalConf().FormsFolder;
  std::vector<std::string> files;
  if (!DirectoryExists(folder)) return files;
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder, entries))
    RaiseError(Format("Не удалось прочитать папку форм: %s"_cp, {folder}));
  for (const TDirEntry& entry : entries) {
    if (entry.IsDir || !MatchesFileMask(entry.Name, "*.stg")) continue;
    files.push_back(ConcatPath(folder, entry.Name));
  }
  return files;
}

void ForEachFormConfiguration(const std::function<void(TFRConfiguration&)>& callback) {
  TFRStoreGPSS& store = RunStore();
  std::vector<std::string> guids;
  store.ListConfigurations(guids);
  if (std::find(guids.begin(), guids.end(), kBaseConfGUID) == guids.end()) {
    TFRConfiguration base;
    base.GUID = kBaseConfGUID;
    base.Name = "Базовая конфигурация"_cp;
    base.Version = 1;
    base.Type = 0;
    base.Store = &store;
    callback(base);
  }
  for (const std::string& guid : guids) {
    std::unique_ptr<TFRConfiguration> conf = store.LoadConfiguration(guid);
    if (conf) callback(*conf);
  }
  for (const std::string& file : FormsFolderStores()) {
    // A file of other content is no configuration store; opening it would raise on
    // every session opening while it lies there.
    if (!TStructuredStorage::IsStructuredStorage(file)) continue;
    TFRStoreGPSS fileStore(file);
    std::vector<std::string> fileGuids;
    fileStore.ListConfigurations(fileGuids);
    for (const std::string& guid : fileGuids) {
      std::unique_ptr<TFRConfiguration> conf = fileStore.LoadConfiguration(guid);
      if (conf) callback(*conf);
    }
  }
}

// --- Slots ---------------------------------------------------------------------------

TResource* FormSlot(const TType& type, int32_t idf) {
  if (!type.HasIDF(idf)) return nullptr;
  const TResourcesRecord record = type.Resources()->GetRecord(idf);
  return record.State == rrsHole ? nullptr : record.Resource;
}

const TCVMapRec* FindSlotRecord(const TConvertMap& map, const TType& type, int32_t idf) {
  const TResource* slot = FormSlot(type, idf);
  return slot != nullptr ? map.FindByUID(slot->UID) : nullptr;
}

// --- Override map --------------------------------------------------------------------

std::unique_ptr<TC2Map> BuildOverrideMap() {
  const TDeclaration& declaration = *CorrectGlobalConf().Declaration;
  const TConvertMap& map = GetConvertMap();
  auto overrides = std::make_unique<TC2Map>();
  for (int32_t i = 0; i < map.Count(); ++i) {
    const TCVMapRec& rec = map.GetRec(i);
    const TType* type = declaration.Types().HasIDT(rec.IDT) ? declaration.GetType(rec.IDT)
                                                           : nullptr;
    // A record of a type or slot the metadata no longer has overrides nothing.
    if (type == nullptr || !type->HasIDF(rec.IDF)) continue;
    const uint8_t state = type->Resources()->GetState(rec.IDF);
    if (state == rrsInherited || state == rrsHole) {
      gLog.WriteOrByName(Format("Неожиданное состояние формы %d.%d"_cp, {rec.IDT, rec.IDF}));
      continue;
    }
    if (state != rrsRedefined) continue;
    // The walk up the ancestors that hand the slot down; it stops at a type that
    // declares the form (or whose slot is a hole).
    const TType* origin = type->ResourceOrigin(rec.IDF);
    const TCVMapRec* found = FindSlotRecord(map, *origin, rec.IDF);
    if (found == nullptr) {
      gLog.WriteOrByName(Format("Не найдена запись к карте конвертации формы %d.%d"_cp,
                                {origin->IDT, rec.IDF}));
      continue;
    }
    // A slot whose walk ends at its own type is its own origin: the form stays where it
    // is rather than moving onto itself (and being deleted with its old address).
    if (found->GUID == rec.GUID) continue;
    overrides->Add({rec.GUID, found->GUID});
  }
  return overrides;
}

void RegisterScenarioCorrectCommon() {
  gLog.Open();
}

void UnregisterScenarioCorrectCommon() {
  gLog.Close();
}

}  // namespace zn
