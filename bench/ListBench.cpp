// The cost of a grid over a long list: a client list source over N objects (default
// 100,000) of the class "Вещь" ("Имя" a string, "N" a number; the root's list of every
// object and its sorted variant by N), its server twin in a server session served on a
// thread of its own behind a TCP connection on 127.0.0.1, as the server host serves it.
// The window holds 30 rows and 3 columns ("Имя", "N" and the reference to the root). After
// one warm-up it prints the median of R runs (default 10), in milliseconds, of:
//
//   first window   a new source's first re-query (102): the list found and opened, the
//                  window built at the start of the sorted list;
//   scroll         the window scrolled to the middle (7, kind 3, by N / 2 rows), then 102;
//   search         a search of the value 3N / 4 on N (13: a keyed lookup in the sorted
//                  variant), then 102; and, as information, a search of "t<N / 2>*" on
//                  "Имя" (a mask: a linear walk that loads every object up to the middle
//                  of the root's list);
//   re-query       104 and 102 after a second connection changed "Имя" of an object in
//                  the window (its edit, untimed, through a client source of its own).
//
// In the same run SQLite (WAL mode, the same N rows, an index on N) answers the same
// reads in process: the first 30 rows by N, the 30 rows at offset N / 2, the 30 rows from
// the first N not below 3N / 4, and the window again after one UPDATE made on a second
// connection (untimed). Both medians are printed with their ratio; the goal is each of the
// engine's under 50 ms. The rows of every engine window are checked against SQLite's.
//
//   zn_list_bench [objects] [runs]
//
// The engine side is the session layer's test set-up (the list model of the meta
// constructor over the transaction engine on a store in memory, the test host and its
// login), so the program runs as one test of GoogleTest; it is not registered with ctest.
// The objects are written in one modify transaction directly into its write state, as the
// list tests write them, with the sorted variant's recalculation as the recorded action
// that makes the transaction stored; N is a permutation of the creation order, so the
// sorted variant differs from the root's list.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ListBenchModel.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvListCursor.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/datasource/tests/SrvListModelFixture.h"

namespace zn {
namespace {

using bench::Clock;
using bench::LoadAverage;
using bench::MsSince;

constexpr int32_t kWindowRows = 30;

int32_t gObjects = 100000;
int32_t gRuns = 10;

// --- SQLite's side ---------------------------------------------------------------------

class SqliteSide {
 public:
  SqliteSide(const std::string& path, const std::vector<int32_t>& numbers) {
    Open(path, db_);
    Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, "CREATE TABLE thing(id INTEGER PRIMARY KEY, name TEXT NOT NULL, n REAL NOT NULL)");
    Exec(db_, "BEGIN");
    sqlite3_stmt* insert = Prepare(db_, "INSERT INTO thing(id, name, n) VALUES(?1, ?2, ?3)");
    for (size_t i = 0; i < numbers.size(); ++i) {
      const std::string name = "t" + std::to_string(i);
      sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, numbers[i]);
      Step(insert, SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db_, "COMMIT");
    Exec(db_, "CREATE INDEX thing_n ON thing(n)");
    first_ = Prepare(db_, "SELECT id, name, n FROM thing ORDER BY n LIMIT 30");
    offset_ = Prepare(db_, "SELECT id, name, n FROM thing ORDER BY n LIMIT 30 OFFSET ?1");
    from_ = Prepare(db_, "SELECT id, name, n FROM thing WHERE n >= ?1 ORDER BY n LIMIT 30");
    // The UPDATE comes from a second connection, as the engine's change comes from a
    // second session.
    Open(path, writer_);
    update_ = Prepare(writer_, "UPDATE thing SET name = ?2 WHERE id = ?1");
  }
  ~SqliteSide() {
    for (sqlite3_stmt* statement : {first_, offset_, from_, update_}) sqlite3_finalize(statement);
    sqlite3_close(writer_);
    sqlite3_close(db_);
  }

  // The numbers of the rows read, in order.
  std::vector<int32_t> First() { return Rows(first_); }
  std::vector<int32_t> AtOffset(int32_t offset) {
    sqlite3_bind_int64(offset_, 1, offset);
    return Rows(offset_);
  }
  std::vector<int32_t> From(int32_t value) {
    sqlite3_bind_double(from_, 1, value);
    return Rows(from_);
  }
  void Rename(int64_t id, const std::string& name) {
    sqlite3_bind_int64(update_, 1, id);
    sqlite3_bind_text(update_, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    Step(update_, SQLITE_DONE);
    sqlite3_reset(update_);
  }
  // The name of the row with the id, read by the first connection.
  std::string NameOf(int64_t id) {
    sqlite3_stmt* query = Prepare(db_, "SELECT name FROM thing WHERE id = ?1");
    sqlite3_bind_int64(query, 1, id);
    Step(query, SQLITE_ROW);
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    sqlite3_finalize(query);
    return name;
  }

 private:
  [[noreturn]] static void Fail(sqlite3* db) {
    bench::FailProgram("list bench", "sqlite: " + std::string(db ? sqlite3_errmsg(db) : "error"));
  }
  static void Open(const std::string& path, sqlite3*& db) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      Fail(db);
  }
  static void Exec(sqlite3* db, const std::string& sql) {
    if (const std::string error = bench::SqliteExec(db, sql); !error.empty())
      bench::FailProgram("list bench", "sqlite: " + error);
  }
  static sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(db);
    return statement;
  }
  void Step(sqlite3_stmt* statement, int expected) {
    if (sqlite3_step(statement) != expected) Fail(sqlite3_db_handle(statement));
  }
  // Every row of the query; the names are read as a grid shows them.
  std::vector<int32_t> Rows(sqlite3_stmt* query) {
    std::vector<int32_t> numbers;
    int code = 0;
    while ((code = sqlite3_step(query)) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(query, 1);
      if (name == nullptr) Fail(db_);
      numbers.push_back(static_cast<int32_t>(sqlite3_column_double(query, 2)));
    }
    if (code != SQLITE_DONE) Fail(db_);
    sqlite3_reset(query);
    return numbers;
  }

  sqlite3* db_ = nullptr;
  sqlite3* writer_ = nullptr;
  sqlite3_stmt* first_ = nullptr;
  sqlite3_stmt* offset_ = nullptr;
  sqlite3_stmt* from_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
};

// --- The engine's side -----------------------------------------------------------------

// A connection logged in as "admin" and its client group.
struct TConnection {
  test::TTestClient Wire;
  std::unique_ptr<TDSClGroup> Group;
};

// A client list source of the class with its columns; the columns go before the source.
struct TGridSource {
  TClDataSource* Source = nullptr;
  std::vector<std::unique_ptr<TAttrSelectionContext>> Columns;

  TGridSource() = default;
  TGridSource(const TGridSource&) = delete;
  TGridSource& operator=(const TGridSource&) = delete;
  ~TGridSource() {
    Columns.clear();
    delete Source;  // its group tells the server to free the twin
  }
};

class ListBench : public bench::ListBenchModel {
 protected:
  // A store in memory large enough for the objects.
  std::unique_ptr<TObjServParams> ServiceParams() override {
    std::unique_ptr<TObjServParams> params = test::MemoryParams();
    SizeFor(*params, gObjects);
    return params;
  }
  void TearDown() override {
    connections_.clear();
    host_.reset();
    bench::ListBenchModel::TearDown();
  }

  void StartHost() {
    host_ = std::make_unique<test::TTestServerHost>([this](TServerApplication& app) {
      app.Engine = &Engine();
      test::RegisterTestLogin(app);
    });
  }
  // A new connection logged in; its session's group and its client group look the model
  // up in the fixture's access object.
  TConnection& Connect() {
    connections_.push_back(std::make_unique<TConnection>());
    TConnection& connection = *connections_.back();
    connection.Wire.Transport->Connect(host_->Address());
    connection.Wire.Transport->Call("TestLogin", 1, {"admin", "p"});
    const bool served = host_->WithApp(connections_.size() - 1, [&](TServerApplication& app) {
      if (app.GetSession() != nullptr) app.GetSession()->GetDSGroup()->Global = global_.get();
    });
    if (!served) bench::FailProgram("list bench", "the host did not serve the connection");
    connection.Group = std::make_unique<TDSClGroup>();
    connection.Group->Global = global_.get();
    connection.Group->Sources().Owning = true;
    connection.Group->SetTransport(connection.Wire.Transport);
    return connection;
  }
  // A list source of the class sorted by N, with the window and the columns (command 100).
  std::unique_ptr<TGridSource> NewGrid(TConnection& connection, int32_t rows) {
    auto grid = std::make_unique<TGridSource>();
    TClDataSource* source = connection.Group->AddSource();
    grid->Source = source;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    source->SetIsList(true);
    source->SetRowCount(rows);
    source->SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, n_->IDA));
    // Grid columns: kind 1, read for every row (kind 0 reads the current row only).
    for (TAttr* attr : {name_, n_, holder_}) {
      grid->Columns.push_back(std::make_unique<TAttrSelectionContext>(
          source, std::make_unique<TOMAttrAddr>(type_->IDT, 0, attr->IDA)));
      grid->Columns.back()->SetKind(1);
    }
    return grid;
  }

  // The creation index of the object of each row of the source's last selection.
  std::vector<int32_t> RowIndexes(TClDataSource& source) {
    std::vector<int32_t> indexes;
    TDSSelection& selection = source.Selection();
    for (int32_t i = 0; i < selection.RowCount(); ++i) {
      TOMDObjAddr* addr = selection.GetRow(i).Main().ObjAddr();
      auto found = addr != nullptr ? indexOf_.find(addr->GetDataAddr().GetIdo()) : indexOf_.end();
      indexes.push_back(found != indexOf_.end() ? found->second : -1);
    }
    return indexes;
  }
  std::vector<int32_t> RowNumbers(TClDataSource& source) {
    std::vector<int32_t> numbers;
    for (int32_t i : RowIndexes(source))
      numbers.push_back(i >= 0 ? numbers_[static_cast<size_t>(i)] : -1);
    return numbers;
  }
  // The text of the string column in the row of the last selection, as the client
  // decodes it from the row's key block; "" when none.
  std::string TextAt(TClDataSource& source, const TAttrSelectionContext& column, int32_t row) {
    std::unique_ptr<TAtomValImpl> value =
        Value(TAtomString::CreateValue(""), model_->GetType(test::kStringIdt));
    // The values decode in a read transaction of this thread, as a client's do.
    Read([&] { source.ReadColumnValue(column, row, *value); });
    std::unique_ptr<TAtomValue> atom = AtomCopyOf(value.get());
    return atom != nullptr ? atom->GetAsString() : std::string();
  }
  // The current object's creation index; -1 when none.
  int32_t CurrentIndexOf(TClDataSource& source) {
    const TOMDObjAddr* addr = source.GetCurrentObjAddr();
    if (addr == nullptr) return -1;
    auto found = indexOf_.find(const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo());
    return found != indexOf_.end() ? found->second : -1;
  }

  std::unique_ptr<test::TTestServerHost> host_;
  std::vector<std::unique_ptr<TConnection>> connections_;
};

// One figure: the engine's and SQLite's times of each run (the warm-up not kept).
struct TFigure {
  const char* Name;
  std::vector<double> Engine;
  std::vector<double> Sqlite;
};

void Print(const TFigure& figure) {
  const double engine = bench::Median(figure.Engine);
  if (figure.Sqlite.empty()) {
    std::printf("%-28s engine %9.3f ms  (information)\n", figure.Name, engine);
    return;
  }
  const double sqlite = bench::Median(figure.Sqlite);
  std::printf("%-28s engine %9.3f ms, sqlite %8.3f ms, engine / sqlite %8.1f%s\n", figure.Name,
              engine, sqlite, engine / sqlite, engine < 50 ? "" : "  above the goal of 50 ms");
}

TEST_F(ListBench, Figures) {
  const int32_t count = gObjects;
  const int32_t middle = count / 2;
  const int32_t sought = count * 3 / 4;
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  Clock::time_point start = Clock::now();
  Fill(count);
  if (HasFatalFailure()) return;
  std::printf("%d objects made in %.0f ms\n", count, MsSince(start));

  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error) /
                                       ("zn-list-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder, error);
  if (!std::filesystem::create_directories(folder, error))
    bench::FailProgram("list bench", "cannot create " + folder.string());
  start = Clock::now();
  SqliteSide sqlite((folder / "list.sqlite").string(), numbers_);
  std::printf("sqlite filled in %.0f ms\n", MsSince(start));

  StartHost();
  TConnection& user = Connect();
  TConnection& other = Connect();
  auto expectRows = [&](const char* what, TClDataSource& source, const std::vector<int32_t>& rows) {
    EXPECT_EQ(RowNumbers(source), rows) << what << ": the engine's window and SQLite's rows";
  };
  TFigure figures[] = {{"first window", {}, {}},
                       {"scroll to the middle", {}, {}},
                       {"search on N (keyed)", {}, {}},
                       {"search \"t<middle>*\" on the name", {}, {}},
                       {"re-query after a change", {}, {}}};
  auto timed = [](std::vector<double>& times, int32_t run, const std::function<void()>& body) {
    const Clock::time_point begin = Clock::now();
    body();
    const double ms = MsSince(begin);
    if (run > 0) times.push_back(ms);
  };

  // The first window of a new source, each run.
  for (int32_t run = 0; run <= gRuns; ++run) {
    std::unique_ptr<TGridSource> grid = NewGrid(user, kWindowRows);
    timed(figures[0].Engine, run, [&] { grid->Source->Requery(); });
    std::vector<int32_t> rows;
    timed(figures[0].Sqlite, run, [&] { rows = sqlite.First(); });
    expectRows("first window", *grid->Source, rows);
  }

  std::unique_ptr<TGridSource> grid = NewGrid(user, kWindowRows);
  TClDataSource& source = *grid->Source;
  source.Requery();
  auto toStart = [&] { source.Move(TDSMoveParam::ToEnd, 0); };
  const TOMAttrAddr nAddr(type_->IDT, 0, n_->IDA);
  const TOMAttrAddr nameAddr(type_->IDT, 0, name_->IDA);
  for (int32_t run = 0; run <= gRuns; ++run) {
    toStart();
    timed(figures[1].Engine, run, [&] { source.Move(TDSMoveParam::ScrollWindow, middle); });
    std::vector<int32_t> rows;
    timed(figures[1].Sqlite, run, [&] { rows = sqlite.AtOffset(middle); });
    expectRows("scroll", source, rows);

    toStart();
    bool ran = false;
    timed(figures[2].Engine, run, [&] { ran = source.Search(nAddr, std::to_string(sought)); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(CurrentIndexOf(source) >= 0 ? numbers_[CurrentIndexOf(source)] : -1, sought);
    timed(figures[2].Sqlite, run, [&] { rows = sqlite.From(sought); });
    expectRows("search", source, rows);

    toStart();
    timed(figures[3].Engine, run,
          [&] { ran = source.Search(nameAddr, "t" + std::to_string(middle) + "*"); });
    EXPECT_EQ(CurrentIndexOf(source), middle) << "the mask finds the middle object";
  }

  // The other connection edits "Имя" of the object in row 5 of the first window.
  toStart();
  const std::vector<int32_t> firstRows = RowIndexes(source);
  ASSERT_EQ(firstRows.size(), static_cast<size_t>(kWindowRows));
  const int32_t changed = firstRows[5];
  std::unique_ptr<TGridSource> editor = NewGrid(other, 1);
  editor->Source->Requery();
  const std::unique_ptr<TOMDObjAddr> changedAddr =
      TOMDObjAddr::CreateByID(idos_[static_cast<size_t>(changed)]);
  for (int32_t run = 0; run <= gRuns; ++run) {
    const std::string name = "renamed " + std::to_string(run);
    TClDataSource& edit = *editor->Source;
    edit.GoToObject(changedAddr.get());
    edit.BeginModify(kDSModifyEdit, nullptr, false);
    edit.SetAttrValue(nameAddr, PackAtomValue(*TAtomString::CreateValue(name)),
                      false, 0);
    edit.EndModify(true, false);
    const int32_t selections = source.SelectionCount;
    timed(figures[4].Engine, run, [&] { user.Group->RefreshAll(); });
    EXPECT_GT(source.SelectionCount, selections) << "the changed window is sent again";
    EXPECT_EQ(TextAt(source, *grid->Columns[0], 5), name) << "the window shows the new name";

    sqlite.Rename(changed, name);
    std::vector<int32_t> rows;
    timed(figures[4].Sqlite, run, [&] { rows = sqlite.First(); });
    EXPECT_EQ(sqlite.NameOf(changed), name);
    expectRows("re-query", source, rows);
  }
  editor.reset();
  grid.reset();

  std::printf("%d objects, a window of %d rows and 3 columns over TCP on 127.0.0.1; median of %d "
              "runs after one warm-up\n",
              count, kWindowRows, gRuns);
  for (const TFigure& figure : figures) Print(figure);
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(folder, error);
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) zn::gObjects = std::atoi(argv[1]);
  if (argc > 2) zn::gRuns = std::atoi(argv[2]);
  if (zn::gObjects < 100 || zn::gObjects > 1000000 || zn::gRuns < 1 || zn::gRuns > 1000 ||
      argc > 3) {
    std::fprintf(stderr, "usage: zn_list_bench [objects 100..1000000] [runs 1..1000]\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
