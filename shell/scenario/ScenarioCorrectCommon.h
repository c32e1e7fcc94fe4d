// The scenario run: what one conversion of a session opening works with (the run
// context), the walk over every form configuration it can reach, and the override map
// of the corrections.
//
// A run lives inside one TScenarioRun on the client's main thread. The context is one
// process-wide record, cleared when a run begins; the store object, the convert map and
// the override maps exist only during the run and are freed when it ends, also when a
// step raised. Nothing of a run is seen by the next one.
//
// The override map: the first conversion gave a form that a class overrides from an
// ancestor (a form slot in state 2) a GUID of its own; the current model names such a
// form by the ancestor form's GUID. A record maps the overriding form's GUID to the
// ancestor's; a form never maps onto itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Guid.h"
#include "objectmodel/access/omFormConf.h"
#include "shell/scenario/ScenarioConvertMap.h"

namespace zn {

class TDeclaration;
class TResource;
class TType;

struct TC2MapRec {
  TGUID OldGUID;
  TGUID NewGUID;
};

class TC2Map {
 public:
  int32_t Count() const { return static_cast<int32_t>(recs_.size()); }
  const TC2MapRec& GetRec(int32_t index) const { return recs_.at(static_cast<size_t>(index)); }
  void Add(const TC2MapRec& rec) { recs_.push_back(rec); }
  // The first record in list order; nil when none.
  const TC2MapRec* FindByOldGUID(const TGUID& guid) const;

 private:
  std::vector<TC2MapRec> recs_;
};

struct TCorrectGlobalConf {
  double StartTime = 0;     // local now when the run began: the date of its histories
  std::string UserName;     // the logged-on user: the author of its histories
  std::string OldScenarioFile;
  std::string OldRegistryKey;
  std::string StoreFile;
  std::unique_ptr<TFRStoreGPSS> Store;  // made on first use (RunStore)
  std::string FormsFolder;
  // The metadata in force for the whole run.
  TDeclaration* Declaration = nullptr;
  // Nil until GetConvertMap.
  std::unique_ptr<TConvertMap> ConvertMap;
  // Each correction's, built when it first meets a configuration at its input version.
  std::unique_ptr<TC2Map> Override2;
  std::unique_ptr<TC2Map> Override3;
  // Set once correction #2 has walked every configuration: whether it met one at
  // version 1 or 2, so one that correction #3 has to lift. When it met none (every
  // configuration current, as on every login after the first), correction #3 reads
  // nothing again.
  bool Correction2Walked = false;
  bool Version2Pending = false;
};

// The context of the running run; "Нет сеанса конвертации сценария" outside a run.
TCorrectGlobalConf& CorrectGlobalConf();

// Begins a run: clears the context, takes the start time and the user name, and fills
// the file names (the designer's set or the user's, in the folder of setting "scenario"
// / "path" resolved against the start folder). A declaration is required ("Нет
// метаданных"). The end frees the store, the convert map (unsaved) and the override
// maps. Runs do not nest.
class TScenarioRun {
 public:
  TScenarioRun(bool designer, TDeclaration* declaration);
  ~TScenarioRun();
  TScenarioRun(const TScenarioRun&) = delete;
  TScenarioRun& operator=(const TScenarioRun&) = delete;
};

// The run's store on its store file, opened on first use (creating the file and its
// folder).
TFRStoreGPSS& RunStore();
// Closes the run's store, so that the file can be renamed, deleted or opened again.
void CloseRunStore();

// Hands every configuration the run can reach to the callback, each a fresh object bound
// to its store and freed after the call: the run's store's configurations in list
// order, preceded by a base configuration made in memory when the store has no "Forms"
// (Name "Базовая конфигурация", Version 1, Type 0); then, for every "*.stg" file of the
// forms folder that is a structured storage, the configurations that it lists (files
// of other content are passed by).
void ForEachFormConfiguration(const std::function<void(TFRConfiguration&)>& callback);

// The "*.stg" files of the forms folder (not its sub-folders), full names in name order.
std::vector<std::string> FormsFolderStores();

// The form slot IDF of the type; nil for a hole and beyond the slots.
TResource* FormSlot(const TType& type, int32_t idf);
// The convert-map record of the form in the type's slot IDF: the record of the slot's
// UID; nil without a slot or a record.
const TCVMapRec* FindSlotRecord(const TConvertMap& map, const TType& type, int32_t idf);

// A new override map from the run's convert map against the run's declaration; logs the
// records it cannot place on "ScenarioCorrectCommon".
std::unique_ptr<TC2Map> BuildOverrideMap();

// Start-up of the unit: the log channel "ScenarioCorrectCommon".
void RegisterScenarioCorrectCommon();
void UnregisterScenarioCorrectCommon();

}  // namespace zn
