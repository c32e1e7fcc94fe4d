// zn_store_bench [N] [folder] [T]: the commit rate of the standard store, then the
// transaction engine's figures with T transactions per thread (default 500; see
// EngineBench.cpp).
//
// In one folder (default "zn-store-bench" in the working folder; a fresh sub-folder is
// made in it and removed afterwards) and in one run, five rounds of each, alternately:
//
//   store   N small transactions through the enterprise service over the standard store
//           (no reserve area): a write state, ObjPut of one object, Commit, and
//           CommitTransaction, which always asks the store for a flushed append;
//   loop    per commit only what the journal's protocol writes, with the sync call the
//           store uses: a record of the store's record size appended, its position
//           written at header offset 90, and the two synced at once (the store's one
//           sync per commit; its load falls back past a torn append);
//   sqlite  N one-row updates, each its own transaction, in WAL mode with
//           synchronous=FULL, through the SQLite C library.
//
// It prints the median rate of each in transactions per second and the ratios store /
// loop (the goal: at least 0.9) and store / SQLite WAL FULL (information; both sync once
// per commit). A folder on tmpfs is warned about: its syncs cost nothing.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statfs.h>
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

#include "bench/BenchSupport.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/LongJobMan.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "bench/EngineBench.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/functionals/Functionals.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "store/Store.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/standard/BankFormat.h"
#include "store/standard/ZnStoreBank.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr uint32_t kObjects = 10;
constexpr long kTmpfsMagic = 0x01021994;

[[noreturn]] void Fail(const std::string& text) { zn::bench::FailProgram("zn_store_bench", text); }

using zn::bench::Median;

// What every store transaction carries: the object's new text, and a record with the
// same text (the transaction engine's records are of this size).
std::string Text(int32_t id) {
  return "transaction " + std::to_string(id) + " sets object " + std::to_string(id % kObjects + 1);
}

zn::PCell Block(uint32_t object, int32_t id, uint32_t propsSize) {
  zn::PCell block = zn::CellObjCreate(static_cast<int32_t>(propsSize));
  zn::PutU32(zn::CellObjGetProps(block), object);
  zn::CellObjSetCell(block, zn::EmptyRoute, zn::StrToCell(Text(id)));
  return block;
}

// --- The store ---------------------------------------------------------------------------

class StoreRun {
 public:
  explicit StoreRun(const std::string& folder) {
    auto params = std::make_unique<zn::TObjServParams>();
    params->WorkFolder = folder + "/W";
    params->RollbackFolder = folder + "/R";
    service_ = std::make_unique<zn::TEnterpriseObjectService>(std::move(params));
    service_->Start();
  }
  ~StoreRun() { service_->Stop(0); }

  double Round(int32_t n) {
    const auto start = Clock::now();
    for (int32_t i = 0; i < n; ++i) Commit();
    return n / std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The bytes one commit appends to the journal: the prefix and the packed record.
  static int32_t RecordSize() {
    zn::TCellPtr record(Block(1, 1000000, 20));
    zn::TCellPtr packed(zn::CellObjCopy(record.get()));
    return zn::CellObjSize(packed.get()) + zn::kPrefixSize;
  }

 private:
  void Commit() {
    std::unique_ptr<zn::TWriteState2> state = service_->CreateWriteState();
    const int32_t id = state->GetDBVersion();
    const uint32_t object = static_cast<uint32_t>(id) % kObjects + 1;
    zn::TCellPtr block(Block(object, id, 32));
    state->ReserveObjIds(object);
    state->ObjPut(object, block.get());
    state->Commit();
    state.reset();
    zn::TCellPtr record(Block(object, id, 20));
    service_->CommitTransaction(id, record.get(), false);
  }

  std::unique_ptr<zn::TEnterpriseObjectService> service_;
};

// --- The bare loop -------------------------------------------------------------------------

class LoopRun {
 public:
  LoopRun(const std::string& path, int32_t recordSize) : path_(path), record_(recordSize, 'r') {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot create " + path);
    const std::string header(zn::kBankHeaderSize, ' ');
    if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
      Fail("cannot write " + path);
    }
    zn::SyncBankData(fd_, path_);
    end_ = zn::kBankHeaderSize;
  }
  ~LoopRun() { ::close(fd_); }

  double Round(int32_t n) {
    const auto start = Clock::now();
    for (int32_t i = 0; i < n; ++i) {
      if (::pwrite(fd_, record_.data(), record_.size(), end_) != static_cast<ssize_t>(record_.size())) {
        Fail("cannot append to " + path_);
      }
      std::string position = std::to_string(end_ - zn::kBankHeaderSize + 1);
      position.resize(8, ' ');
      if (::pwrite(fd_, position.data(), 8, 90) != 8) Fail("cannot write the header of " + path_);
      zn::SyncBankData(fd_, path_);
      end_ += static_cast<off_t>(record_.size());
    }
    return n / std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  const std::string path_;
  const std::string record_;
  int fd_ = -1;
  off_t end_ = 0;
};

// --- SQLite --------------------------------------------------------------------------------

class SqliteRun {
 public:
  explicit SqliteRun(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Fail("sqlite: " + std::string(db_ ? sqlite3_errmsg(db_) : "cannot open"));
    }
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE objects(id INTEGER PRIMARY KEY, content BLOB)");
    for (uint32_t i = 1; i <= kObjects; ++i) {
      Exec("INSERT INTO objects(id, content) VALUES(" + std::to_string(i) + ", '')");
    }
    if (sqlite3_prepare_v2(db_, "UPDATE objects SET content = ?1 WHERE id = ?2", -1, &update_,
                           nullptr) != SQLITE_OK) {
      Fail("sqlite: " + std::string(sqlite3_errmsg(db_)));
    }
  }
  ~SqliteRun() {
    sqlite3_finalize(update_);
    sqlite3_close(db_);
  }

  double Round(int32_t n) {
    const auto start = Clock::now();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t id = next_++;
      const std::string text = Text(id);
      sqlite3_bind_blob(update_, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(update_, 2, static_cast<int>(static_cast<uint32_t>(id) % kObjects + 1));
      if (sqlite3_step(update_) != SQLITE_DONE) Fail("sqlite: " + std::string(sqlite3_errmsg(db_)));
      sqlite3_reset(update_);
    }
    return n / std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  void Exec(const std::string& sql) {
    if (const std::string error = zn::bench::SqliteExec(db_, sql); !error.empty())
      Fail("sqlite: " + error);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  int32_t next_ = 1;
};

std::string Rates(const std::vector<double>& rates) {
  std::string text;
  for (double rate : rates) text += (text.empty() ? "" : " ") + std::to_string(static_cast<long>(rate));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t n = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (n < 1) Fail("N must be a positive number of transactions");
  const std::string base = argc > 2 ? argv[2] : "zn-store-bench";
  const int32_t perThread = argc > 3 ? std::atoi(argv[3]) : 500;
  if (perThread < 1) Fail("T must be a positive number of transactions per thread");
  std::error_code error;
  std::filesystem::create_directories(base, error);
  const std::string folder = base + "/run-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder, error);
  if (!std::filesystem::create_directories(folder, error)) Fail("cannot create " + folder);
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic) {
    std::printf("warning: %s is on tmpfs, where a sync costs nothing; the figures say little\n",
                folder.c_str());
  }
  std::vector<double> store, loop, sqlite;
  try {
    // The store's long jobs are shown by no job manager here (the foundation's start-up
    // makes the manager, so the folder goes first).
    zn::SetLongJobManagerFolderForTests(folder);
    zn::InitializeFoundation();
    zn::InitializeEngineValues();
    zn::InitializeDeclarations();
    zn::InitializeStore();
    zn::InitializeEngine();
    zn::InitializeFunctionals();
    {
      StoreRun storeRun(zn::FromOsPath(folder));
      LoopRun loopRun(folder + "/loop.znj", StoreRun::RecordSize());
      SqliteRun sqliteRun(folder + "/bench.sqlite");
      for (int round = 0; round < kRounds; ++round) {
        store.push_back(storeRun.Round(n));
        loop.push_back(loopRun.Round(n));
        sqlite.push_back(sqliteRun.Round(n));
      }
    }
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  const double storeRate = Median(store);
  const double loopRate = Median(loop);
  const double sqliteRate = Median(sqlite);
  std::printf("%d transactions per round, %d rounds, folder %s\n", n, kRounds, base.c_str());
  std::printf("store:  %8.0f tx/s  (rounds: %s)\n", storeRate, Rates(store).c_str());
  std::printf("loop:   %8.0f tx/s  (rounds: %s)\n", loopRate, Rates(loop).c_str());
  std::printf("sqlite: %8.0f tx/s  (rounds: %s)\n", sqliteRate, Rates(sqlite).c_str());
  std::printf("store / loop:   %.3f (goal: at least 0.9)%s\n", storeRate / loopRate,
              storeRate / loopRate >= 0.9 ? "" : "  below the goal");
  std::printf("store / sqlite WAL FULL: %.3f (information)\n", storeRate / sqliteRate);
  std::fflush(stdout);
  try {
    const std::string engineFolder = folder + "/engine";
    if (!std::filesystem::create_directories(engineFolder, error)) Fail("cannot create " + engineFolder);
    zn::bench::PrintEngineFigures(zn::FromOsPath(engineFolder), perThread);
    zn::FinalizeFunctionals();
    zn::FinalizeEngine();
    zn::FinalizeStore();
    zn::FinalizeDeclarations();
    zn::FinalizeEngineValues();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  std::filesystem::remove_all(folder, error);
  return 0;
}
