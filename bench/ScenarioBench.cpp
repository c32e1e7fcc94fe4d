// zn_scenario_bench [R] [folder]: what the scenario conversion that every login runs costs
// on a current form store, against the same run on an empty one, in one process.
//
// In a fresh sub-folder of the folder (default "zn-scenario-bench" in the working
// folder; removed afterwards) two start folders are made:
//
//   current  "Scenario.stg" holding 20 configurations at version 3 ("Forms" and 19
//            below it), each with 250 forms (declaration, a resource of some 2 KB and a
//            history) over 10 classes of 25 form slots, and a convert map of the 250;
//   empty    "Scenario.stg" as the first run on a fresh folder leaves it: the base
//            configuration at version 3 and an empty convert map.
//
// The current store's base configuration is written through the store; the other 19
// are copies of its folder made in one transaction of the storage's database, since
// 15,000 durable writes would take minutes.
//
// R times (default 50), alternating, a run (ConvertScenario, the user's set of files) is
// timed on each, and so is what a run must do at least on the current store: open it,
// list its configurations and read each record. It prints the medians in milliseconds
// and the goal: current at most 1.5 x empty + list.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobMan.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Guid.h"
#include "objectmodel/access/Access.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "shell/scenario/ScenarioConvert.h"
#include "shell/scenario/ScenarioConvertMap.h"
#include "shell/scenario/ScenarioCorrect2.h"
#include "shell/scenario/ScenarioCorrectCommon.h"
#include "store/Store.h"

namespace zn::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kConfigurations = 20;
constexpr int32_t kClasses = 10;
constexpr int32_t kSlots = 25;  // per class: 250 forms a configuration

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "zn_scenario_bench: %s\n", text.c_str());
  std::exit(1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Millis(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Classes with form slots of their own, UIDs 1000 + n.
std::unique_ptr<TDeclaration> MakeDeclaration() {
  auto declaration = std::make_unique<TDeclaration>();
  int32_t uid = 1000;
  for (int32_t c = 0; c < kClasses; ++c) {
    auto* type = new TType(declaration.get());
    type->Name = "Class" + std::to_string(c);
    type->Kind = tkClass;
    declaration->Types().Add(type);
    for (int32_t s = 0; s < kSlots; ++s) {
      auto* slot = new TResource(declaration.get());
      slot->Name = "Form" + std::to_string(s);
      slot->UID = ++uid;
      type->Resources()->Add(rrsBase, slot);
    }
  }
  return declaration;
}

// A resource of some 2 KB: 64 text children.
PCell MakeResource(int32_t seed) {
  auto maker = TObjMaker::CreateNew();
  for (int32_t i = 1; i <= 64; ++i)
    maker->WriteStr(i, "value " + std::to_string(seed) + " of the form, child " +
                           std::to_string(i));
  return maker->ExtractObj(true);
}

void Write(TFRStoreGPSS& store, TFREntryKind kind, const TFormKey& key, const std::string& conf,
           PCell made) {
  TCellPtr cell(made);
  store.WriteEntry(kind, key, conf, cell.get());
}

// Runs SQL on the storage's database, with the configuration GUID bound to ?1.
void Sql(sqlite3* db, const char* sql, const std::string& guid) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
    Fail(std::string("SQLite: ") + sqlite3_errmsg(db));
  if (!guid.empty()) sqlite3_bind_text(statement, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) Fail(std::string("SQLite: ") + sqlite3_errmsg(db));
}

// The store: the base configuration's forms are written through the store, one durable
// write each; the other configurations get copies of its folder inside one transaction
// of the storage's database (its one table, StructuredStorage.h), since 15,000 durable
// writes would take minutes; then every record is saved through the store.
void MakeCurrentStore(const std::string& file, const TDeclaration& declaration) {
  std::vector<TCVMapRec> forms;
  for (TType* type = nullptr; declaration.NextType(type);)
    for (int32_t idf = 1; idf <= type->ResourceCount(); ++idf)
      forms.push_back({type->IDT, idf, type->Resources()->GetResource(idf)->UID, NewGUID()});
  const std::string baseGUID(kBaseConfGUID);
  {
    TFRStoreGPSS store(file);
    TConvertMap map;
    for (const TCVMapRec& rec : forms) map.Add(rec);
    TCellPtr cell(map.SaveToCell());
    store.WriteConvMap(cell.get());
    for (const TCVMapRec& rec : forms) {
      const TFormKey key = MakeFormKey(rec.IDT, rec.GUID);
      TFormDecl decl;
      decl.GUID = rec.GUID;
      decl.Caption = "Form";
      decl.Order = rec.IDF;
      Write(store, ekDecl, key, baseGUID, decl.SaveToCell());
      TCellPtr resource(MakeResource(rec.UID));
      store.WriteEntry(ekRes, key, baseGUID, resource.get());
      TFormHistory history;
      history.Add(TFormHistoryRec(
          "bench", BufferChecksum(resource.get(), CellGetSize(resource.get())), 45000.0));
      Write(store, ekHistory, key, baseGUID, history.SaveToCell());
    }
  }
  std::vector<std::string> guids{baseGUID};
  for (int32_t c = 1; c < kConfigurations; ++c) guids.push_back(NewGUIDHex());
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(ToOsPath(file).c_str(), &db) != SQLITE_OK) Fail("cannot open " + file);
    Sql(db, "BEGIN", "");
    for (std::size_t c = 1; c < guids.size(); ++c)
      Sql(db,
          "INSERT INTO storage(path, parent, kind, data) "
          "SELECT '\\' || ?1 || substr(path, 7), "
          "CASE WHEN path = '\\Forms' THEN parent ELSE '\\' || ?1 || substr(parent, 7) END, "
          "kind, data FROM storage WHERE path = '\\Forms' OR path LIKE '\\Forms\\%'",
          guids[c]);
    Sql(db, "COMMIT", "");
    sqlite3_close(db);
  }
  TFRStoreGPSS store(file);
  for (std::size_t c = 0; c < guids.size(); ++c) {
    TFRConfiguration conf;
    conf.GUID = guids[c];
    conf.Name = "Configuration " + std::to_string(c);
    conf.ParentGUID = c == 0 ? "" : baseGUID;
    conf.Type = c == 0 ? 0 : 1;
    conf.Version = 3;
    store.SaveConfiguration(conf);
  }
  // Every configuration holds the forms.
  for (const std::string& guid : guids) {
    std::vector<std::string> names;
    store.ListEntries(ekRes, forms.front().IDT, names, guid);
    if (names.size() != static_cast<std::size_t>(kSlots)) Fail("the copy of " + guid + " failed");
  }
}

// One run in the start folder.
double TimedRun(const std::string& folder, TDeclaration& declaration) {
  if (!SetCurrentDir(folder)) Fail("cannot enter " + folder);
  RememberStartDir();
  const Clock::time_point start = Clock::now();
  ConvertScenario(false, &declaration);
  return Millis(start);
}

// The least a run does on the store: open it, list its configurations, read each record.
double TimedListing(const std::string& file) {
  const Clock::time_point start = Clock::now();
  TFRStoreGPSS store(file);
  std::vector<std::string> guids;
  store.ListConfigurations(guids);
  for (const std::string& guid : guids)
    if (!store.LoadConfiguration(guid)) Fail("a record went missing: " + guid);
  return Millis(start);
}

}  // namespace
}  // namespace zn::bench

int main(int argc, char** argv) {
  using namespace zn;
  using namespace zn::bench;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  if (rounds < 1) Fail("R must be a positive number of runs");
  const std::string base = argc > 2 ? argv[2] : "zn-scenario-bench";
  std::error_code error;
  std::filesystem::create_directories(base, error);
  const std::string folder =
      std::filesystem::absolute(base + "/run-" + std::to_string(::getpid())).string();
  std::filesystem::remove_all(folder, error);
  const std::string current = folder + "/current";
  const std::string empty = folder + "/empty";
  for (const std::string& dir : {current, empty})
    if (!std::filesystem::create_directories(dir, error)) Fail("cannot create " + dir);
  const std::string workingFolder = GetStartDir();
  std::vector<double> onCurrent, onEmpty, listing;
  try {
    SetLongJobManagerFolderForTests(folder);  // no job manager there
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeAccess();
    RegisterScenarioCorrectCommon();
    RegisterScenarioCorrect2();
    RegisterScenarioConvert();
    std::unique_ptr<TDeclaration> declaration = MakeDeclaration();

    const Clock::time_point made = Clock::now();
    MakeCurrentStore(FromOsPath(current) + "/Scenario.stg", *declaration);
    std::printf("current store: %d configurations x %d forms, %lld bytes, made in %.0f ms\n",
                kConfigurations, kClasses * kSlots,
                static_cast<long long>(FileSizeOf(FromOsPath(current) + "/Scenario.stg")),
                Millis(made));
    TimedRun(FromOsPath(empty), *declaration);  // the fresh folder gets its base store
    TimedRun(FromOsPath(current), *declaration);  // warm both once
    for (int i = 0; i < rounds; ++i) {
      onCurrent.push_back(TimedRun(FromOsPath(current), *declaration));
      onEmpty.push_back(TimedRun(FromOsPath(empty), *declaration));
      listing.push_back(TimedListing(FromOsPath(current) + "/Scenario.stg"));
    }

    UnregisterScenarioConvert();
    UnregisterScenarioCorrect2();
    UnregisterScenarioCorrectCommon();
    FinalizeAccess();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  } catch (const std::exception& e) {
    SetCurrentDir(workingFolder);
    std::filesystem::remove_all(folder, error);
    Fail(e.what());
  }
  SetCurrentDir(workingFolder);
  std::filesystem::remove_all(folder, error);

  const double c = Median(onCurrent), e = Median(onEmpty), l = Median(listing);
  std::printf("run on the current store  %8.2f ms (median of %d)\n", c, rounds);
  std::printf("run on the empty store    %8.2f ms\n", e);
  std::printf("listing the current store %8.2f ms (open, list, read every record)\n", l);
  std::printf("current / (1.5 x empty + listing) = %.2f (goal: at most 1.0)\n",
              c / (1.5 * e + l));
  return 0;
}
