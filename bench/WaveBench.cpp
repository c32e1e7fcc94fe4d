// The propagation of one change of a source value, the data engine against SQLite
// triggers, in the same run and the same folder:
//
//   chain  999 computed sums, each the sum over the one before, the first over the source
//          (the engine: attributes of one object, each fed by a main socket from the one
//          before; SQLite: rows 1..999 of a table, an AFTER UPDATE trigger that adds the
//          change of row n to row n + 1, with recursive triggers on);
//   fan    10,000 computed sums over the source (the engine: attributes of one object fed
//          by main sockets from the source; SQLite: one trigger that adds the change of the
//          source row to every row of the fan table).
//
// One transaction per change on both sides: the engine over the standard store, a modify
// transaction executing one set-value action, committed into the store's journal; SQLite
// in WAL mode with synchronous=FULL, BEGIN, one UPDATE of the source, COMMIT. Per shape
// one untimed change (the engine's sums are calculated in full then), then the timed ones;
// afterwards the chain's last sum and every fan sum are compared on both sides and a
// difference fails the run. The engine's sums are the functionals' own addition
// (TInFunc_NumAdditive, the source as its first parameter): a change of the source adds
// its new value less its old.
//
// SQLite nests at most SQLITE_LIMIT_TRIGGER_DEPTH trigger programs (1000 by default,
// checked at run time); the update of the chain's last row enters one more, whose WHEN
// clause ends the chain, so the chain is 999 levels deep.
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

#include "bench/BenchFunctionals.h"
#include "bench/BenchSupport.h"
#include "foundation/Foundation.h"
#include "foundation/LongJobMan.h"
#include "foundation/Signals.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/functionals/Functionals.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/Store.h"
#include "store/service/EnterpriseObjectService.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zn;

constexpr int32_t kChain = 999;
constexpr int32_t kFan = 10000;

[[noreturn]] void Fail(const std::string& text) { zn::bench::FailProgram("wave bench", text); }

using zn::bench::Median;

long double NumberOf(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  return atom != nullptr && !atom->IsNull() ? atom->GetAsFloat() : 0;
}

using zn::bench::AddClass;
using zn::bench::AddNumber;
using zn::bench::Feed;
using zn::bench::TBenchDataEngine;
using zn::bench::TBenchFuncManager;

// --- The engine's side -------------------------------------------------------------

class EngineSide {
 public:
  explicit EngineSide(const std::string& folder)
      : sum_(CreateInDecl<TInFunc_NumAdditive>()),
        functionals_({sum_.get()}, [this](int32_t) { return sum_->CreateFunc(); }) {
    SetFuncManager(&functionals_);
    auto params = std::make_unique<TObjServParams>();
    params->WorkFolder = FromOsPath(folder + "/W");
    params->RollbackFolder = FromOsPath(folder + "/R");
    engine_ = std::make_unique<TTransactionEngineImpl>(
        std::make_unique<TBenchDataEngine>(), nullptr, 0,
        std::make_unique<TEnterpriseObjectService>(std::move(params)));
    engine_->ZnBStart(false, false, nullptr, false);
    engine_->SetMetadataFromDeclaration(MakeDeclaration(), false);
    engine_->BeginModify(0, false, 0.0);
    for (TType* type : {chainType_, fanType_}) {
      TActionCreateNewObject create;
      create.SetTypeId(type->IDT);
      CurrentSessionContext()->ExecuteAction(create);
      (type == chainType_ ? chainIdo_ : fanIdo_) = create.Ido();
    }
    engine_->EndModify(true);
  }
  ~EngineSide() {
    engine_->ObjService()->Stop(0);
    engine_.reset();
    SetFuncManager(nullptr);
  }

  // One transaction that sets the source of the shape.
  double Change(bool chain, long double value) {
    const auto start = Clock::now();
    engine_->BeginModify(0, false, 0.0);
    try {
      TDataEngineImpl& data = engine_->DataEngine();
      data.SetCurrentObject(TStructValImpl::CreateByIdo(chain ? chainIdo_ : fanIdo_));
      TActionSetAtomValue action;
      action.SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(chain ? chainSource_ : fanSource_)}, {}));
      std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(value);
      action.SetData(atom->GetData(), atom->GetDataSize());
      CurrentSessionContext()->ExecuteAction(action);
    } catch (...) {
      engine_->EndModify(false);
      throw;
    }
    engine_->EndModify(true);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The chain's last sum and the fan's sums, as a read transaction sees them.
  std::vector<long double> Values() {
    std::vector<long double> values;
    engine_->BeginRead(0, 0);
    std::unique_ptr<TStructValImpl> chain = TStructValImpl::CreateByIdo(chainIdo_);
    values.push_back(NumberOf(chain->GetAttrVal(chainLast_, 0).get()));
    std::unique_ptr<TStructValImpl> fan = TStructValImpl::CreateByIdo(fanIdo_);
    for (int32_t i = 0; i < kFan; ++i)
      values.push_back(NumberOf(fan->GetAttrVal(fanFirst_ + i, 0).get()));
    engine_->EndRead();
    return values;
  }

 private:
  std::unique_ptr<TDeclaration> MakeDeclaration() {
    auto decl = std::make_unique<TDeclaration>();
    TType* number = zn::bench::AddStandardTypes(*decl);
    chainType_ = AddClass(*decl, "Chain");
    fanType_ = AddClass(*decl, "Fan");
    for (TType* type : {chainType_, fanType_})
      for (const char* name : {"type", "deleted", "self"}) AddNumber(*type, number, name);
    TAttr* previous = AddNumber(*chainType_, number, "source");
    chainSource_ = previous->IDA;
    for (int32_t i = 1; i <= kChain; ++i) {
      TAttr* sum = AddNumber(*chainType_, number, "c" + std::to_string(i));
      sum->SetCalcFunc(sum_->CreateFunc());
      Feed(*previous, *sum);
      previous = sum;
    }
    chainLast_ = previous->IDA;
    TAttr* source = AddNumber(*fanType_, number, "source");
    fanSource_ = source->IDA;
    for (int32_t i = 1; i <= kFan; ++i) {
      TAttr* sum = AddNumber(*fanType_, number, "f" + std::to_string(i));
      if (i == 1) fanFirst_ = sum->IDA;
      sum->SetCalcFunc(sum_->CreateFunc());
      Feed(*source, *sum);
    }
    for (TType* type : {chainType_, fanType_}) {
      TAttr* attr = nullptr;
      while (type->NextAttr(attr)) attr->OrderSockets();
    }
    return decl;
  }

  std::unique_ptr<TInFuncDeclImpl> sum_;
  TBenchFuncManager functionals_;
  std::unique_ptr<TTransactionEngineImpl> engine_;
  TType* chainType_ = nullptr;
  TType* fanType_ = nullptr;
  int32_t chainSource_ = 0;
  int32_t chainLast_ = 0;
  int32_t fanSource_ = 0;
  int32_t fanFirst_ = 0;
  uint32_t chainIdo_ = 0;
  uint32_t fanIdo_ = 0;
};

// --- SQLite's side -----------------------------------------------------------------

class SqliteSide {
 public:
  explicit SqliteSide(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      Fail("sqlite: " + std::string(db_ ? sqlite3_errmsg(db_) : "cannot open"));
    const int depth = sqlite3_limit(db_, SQLITE_LIMIT_TRIGGER_DEPTH, -1);
    if (depth < kChain + 1)
      Fail("sqlite nests at most " + std::to_string(depth) + " triggers; the chain needs " +
           std::to_string(kChain + 1));
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA recursive_triggers=ON");
    Exec("CREATE TABLE chain(id INTEGER PRIMARY KEY, v REAL NOT NULL)");
    Exec("CREATE TABLE src(id INTEGER PRIMARY KEY, v REAL NOT NULL)");
    Exec("CREATE TABLE fan(id INTEGER PRIMARY KEY, v REAL NOT NULL)");
    Exec("BEGIN");
    for (int32_t i = 0; i <= kChain; ++i)
      Exec("INSERT INTO chain(id, v) VALUES(" + std::to_string(i) + ", 0)");
    Exec("INSERT INTO src(id, v) VALUES(0, 0)");
    for (int32_t i = 1; i <= kFan; ++i)
      Exec("INSERT INTO fan(id, v) VALUES(" + std::to_string(i) + ", 0)");
    Exec("COMMIT");
    Exec("CREATE TRIGGER chain_sum AFTER UPDATE OF v ON chain WHEN NEW.id < " +
         std::to_string(kChain) +
         " BEGIN UPDATE chain SET v = v + (NEW.v - OLD.v) WHERE id = NEW.id + 1; END");
    Exec("CREATE TRIGGER fan_sum AFTER UPDATE OF v ON src"
         " BEGIN UPDATE fan SET v = v + (NEW.v - OLD.v); END");
    Prepare("UPDATE chain SET v = ?1 WHERE id = 0", chain_);
    Prepare("UPDATE src SET v = ?1 WHERE id = 0", fan_);
  }
  ~SqliteSide() {
    sqlite3_finalize(chain_);
    sqlite3_finalize(fan_);
    sqlite3_close(db_);
  }

  double Change(bool chain, double value) {
    sqlite3_stmt* update = chain ? chain_ : fan_;
    const auto start = Clock::now();
    Exec("BEGIN");
    sqlite3_bind_double(update, 1, value);
    if (sqlite3_step(update) != SQLITE_DONE) Fail("sqlite: " + std::string(sqlite3_errmsg(db_)));
    sqlite3_reset(update);
    Exec("COMMIT");
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  std::vector<long double> Values() {
    std::vector<long double> values;
    sqlite3_stmt* query = nullptr;
    Prepare("SELECT v FROM chain WHERE id = " + std::to_string(kChain), query);
    if (sqlite3_step(query) != SQLITE_ROW) Fail("sqlite: no last row");
    values.push_back(sqlite3_column_double(query, 0));
    sqlite3_finalize(query);
    Prepare("SELECT v FROM fan ORDER BY id", query);
    while (sqlite3_step(query) == SQLITE_ROW) values.push_back(sqlite3_column_double(query, 0));
    sqlite3_finalize(query);
    return values;
  }

 private:
  void Exec(const std::string& sql) {
    if (const std::string error = zn::bench::SqliteExec(db_, sql); !error.empty())
      Fail("sqlite: " + error);
  }
  void Prepare(const std::string& sql, sqlite3_stmt*& statement) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      Fail("sqlite: " + std::string(sqlite3_errmsg(db_)));
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* chain_ = nullptr;
  sqlite3_stmt* fan_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int32_t timed = argc > 1 ? std::atoi(argv[1]) : 20;
  if (timed < 1) Fail("N must be a positive number of timed changes");
  const std::string base = argc > 2 ? argv[2] : "zn-wave-bench";
  std::error_code error;
  std::filesystem::create_directories(base, error);
  const std::string folder = base + "/run-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder, error);
  if (!std::filesystem::create_directories(folder + "/engine", error)) Fail("cannot create " + folder);
  std::vector<double> engineTimes[2];
  std::vector<double> sqliteTimes[2];
  try {
    SetLongJobManagerFolderForTests(folder);
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
    InitializeFunctionals();
    {
      EngineSide engine(folder + "/engine");
      SqliteSide sqlite(folder + "/wave.sqlite");
      for (int shape = 0; shape < 2; ++shape) {
        const bool chain = shape == 0;
        for (int32_t i = 0; i <= timed; ++i) {
          const double value = 1 + i;
          const double engineTime = engine.Change(chain, value);
          const double sqliteTime = sqlite.Change(chain, value);
          if (i == 0) continue;  // the untimed first change
          engineTimes[shape].push_back(engineTime);
          sqliteTimes[shape].push_back(sqliteTime);
        }
      }
      const std::vector<long double> engineValues = engine.Values();
      const std::vector<long double> sqliteValues = sqlite.Values();
      if (engineValues.size() != sqliteValues.size()) Fail("the two sides hold different counts");
      for (std::size_t i = 0; i < engineValues.size(); ++i)
        if (engineValues[i] != sqliteValues[i])
          Fail("value " + std::to_string(i) + " differs: engine " +
               std::to_string(static_cast<double>(engineValues[i])) + ", sqlite " +
               std::to_string(static_cast<double>(sqliteValues[i])));
      std::printf("values agree: chain's last sum %.0f, %d fan sums of %.0f\n",
                  static_cast<double>(engineValues[0]), kFan,
                  static_cast<double>(engineValues[1]));
    }
    FinalizeFunctionals();
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  const char* names[2] = {"chain of 999 sums", "fan of 10000 sums"};
  std::printf("%d timed changes per shape, one transaction each, folder %s\n", timed, base.c_str());
  for (int shape = 0; shape < 2; ++shape) {
    const double engineMs = Median(engineTimes[shape]) * 1000;
    const double sqliteMs = Median(sqliteTimes[shape]) * 1000;
    std::printf("%-18s engine %9.3f ms, sqlite %9.3f ms, engine / sqlite %.3f (goal: at most 1.0)%s\n",
                names[shape], engineMs, sqliteMs, engineMs / sqliteMs,
                engineMs <= sqliteMs ? "" : "  above the goal");
  }
  std::filesystem::remove_all(folder, error);
  return 0;
}
